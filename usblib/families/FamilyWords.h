#pragma once
// The word reads and writes the families share: one value of a fixed width,
// copied as it lies on the wire (little-endian, as on every host the library
// builds for), on a vendor request or on the array system's command channel.
// The caller masks its value and index.

#include "usblib/RiviviUsbApi.h"
#include "usblib/UsbStatus.h"
#include "usblib/families/CoreServices.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wire values are copied as they lie");

namespace family {

// When a read's answer lands in the caller's place.
enum class Keep {
    OnSuccess, // only when the device answered; a null place is skipped
    Always,    // whatever the outcome; a null place is skipped
    AsReceived // the transfer writes the caller's place itself, null or not
};

// Through any transfer: `in(buffer, length)` and `out(bytes, length)` make it.
template <class W, class In>
uint32_t ReadThrough(In in, W* place, Keep keep)
{
    if (keep == Keep::AsReceived)
        return in(place, uint32_t(sizeof(W)));
    uint8_t b[sizeof(W)] = {};
    const uint32_t st = in(b, uint32_t(sizeof b));
    if (place && (st == 0 || keep == Keep::Always))
        std::memcpy(place, b, sizeof b);
    return st;
}

template <class W, class Out>
uint32_t WriteThrough(Out out, W word)
{
    uint8_t b[sizeof(W)];
    std::memcpy(b, &word, sizeof b);
    return out(b, uint32_t(sizeof b));
}

template <class W>
uint32_t ReadWord(void* h, uint8_t request, uint32_t value, uint32_t index, W* place, Keep keep)
{
    return ReadThrough(
        [&](void* b, uint32_t n) { return OvikUsb_VendorRequestIn(h, request, value, index, b, n, nullptr); }, place,
        keep);
}

// The same where a null place is refused (0xE0100300) before anything is sent.
template <class W>
uint32_t ReadRequiredWord(void* h, uint8_t request, uint32_t value, uint32_t index, W* place, Keep keep)
{
    return place ? ReadWord(h, request, value, index, place, keep) : usbstatus::kInvalidParameter;
}

template <class W>
uint32_t WriteWord(void* h, uint8_t request, uint32_t value, uint32_t index, W word)
{
    return WriteThrough(
        [&](const void* b, uint32_t n) { return OvikUsb_VendorRequestOut(h, request, value, index, b, n); }, word);
}

// On the array system's command channel; a null place is refused.
template <class W>
uint32_t ReadCommandWord(void* h, uint32_t command, uint32_t index, W* place, Keep keep)
{
    if (!place)
        return usbstatus::kInvalidParameter;
    return ReadThrough([&](void* b, uint32_t n) { return Rivivi_GetCommand(h, command, index, b, n, nullptr); },
                               place, keep);
}

template <class W>
uint32_t WriteCommandWord(void* h, uint32_t command, uint32_t index, W word)
{
    return WriteThrough([&](const void* b, uint32_t n) { return Rivivi_SetCommand(h, command, index, b, n); },
                                word);
}

// A command that carries no data stage: everything it says is in its value
// and index.
inline uint32_t SendCommand(void* h, uint8_t request, uint32_t value, uint32_t index)
{
    return OvikUsb_VendorRequestOut(h, request, value, index, nullptr, 0);
}

// What a raw buffer's transfer does with the caller's pointer when the length
// comes out 0: drop it (the core wants no buffer without a data stage), or
// pass it as given (the core refuses a buffer that does not match its length).
enum class EmptyBuffer { Dropped, AsGiven };

// A raw buffer of `count` elements of E (the count taken modulo 65536), copied
// as it lies, in either direction.
template <class E>
uint32_t BufferLength(uint32_t count)
{
    return uint32_t(sizeof(E)) * (count & 0xFFFF);
}

template <class E>
uint32_t ReadBuffer(void* h, uint8_t request, uint32_t value, uint32_t index, uint32_t count, E* buffer,
                    EmptyBuffer rule)
{
    const uint32_t length = BufferLength<E>(count);
    return OvikUsb_VendorRequestIn(h, request, value, index, length || rule == EmptyBuffer::AsGiven ? buffer : nullptr,
                                   length, nullptr);
}

template <class E>
uint32_t WriteBuffer(void* h, uint8_t request, uint32_t value, uint32_t index, uint32_t count, const E* buffer,
                     EmptyBuffer rule)
{
    const uint32_t length = BufferLength<E>(count);
    return OvikUsb_VendorRequestOut(h, request, value, index, length || rule == EmptyBuffer::AsGiven ? buffer : nullptr,
                                    length);
}

// A record of fields packed one after the other at their own widths, as the
// commands of several fields carry them; the caller gives each field its wire
// type.
template <class... T>
struct PackedFields {
    static_assert(sizeof...(T) > 0, "a record has fields");
    uint8_t bytes[(sizeof(T) + ...)];
    explicit PackedFields(T... fields)
    {
        size_t at = 0;
        ((std::memcpy(bytes + at, &fields, sizeof fields), at += sizeof fields), ...);
    }
};

// Such a record on a vendor request.
template <class... T>
uint32_t WriteFields(void* h, uint8_t request, uint32_t value, uint32_t index, T... fields)
{
    const PackedFields<T...> record(fields...);
    return OvikUsb_VendorRequestOut(h, request, value, index, record.bytes, uint32_t(sizeof record.bytes));
}

// Such a record on the array system's command channel.
template <class... T>
uint32_t WriteCommandFields(void* h, uint32_t command, uint32_t index, T... fields)
{
    const PackedFields<T...> record(fields...);
    return Rivivi_SetCommand(h, command, index, record.bytes, uint32_t(sizeof record.bytes));
}

// The fields of a record read back, each into its place; a null place is
// skipped. The record is stored when the device answered, or always
// (Keep::Always), from a buffer cleared before the transfer.
template <class... T>
uint32_t ReadFields(void* h, uint8_t request, uint32_t value, uint32_t index, Keep keep, T*... places)
{
    static_assert(sizeof...(T) > 0, "a record has fields");
    uint8_t bytes[(sizeof(T) + ...)] = {};
    const uint32_t st = OvikUsb_VendorRequestIn(h, request, value, index, bytes, uint32_t(sizeof bytes), nullptr);
    if (st == 0 || keep == Keep::Always) {
        size_t at = 0;
        ((places ? (void)std::memcpy(places, bytes + at, sizeof(T)) : (void)0, at += sizeof(T)), ...);
    }
    return st;
}

} // namespace family

#pragma once
// The word reads and writes the families share: one value of a fixed width on
// a vendor request, copied as it lies on the wire (little-endian, as on every
// host the library builds for). The caller masks its value and index.

#include "usblib/families/CoreServices.h"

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

template <class W>
uint32_t ReadWord(void* h, uint8_t request, uint32_t value, uint32_t index, W* place, Keep keep)
{
    if (keep == Keep::AsReceived)
        return OvikUsb_VendorRequestIn(h, request, value, index, place, sizeof(W), nullptr);
    uint8_t b[sizeof(W)] = {};
    const uint32_t st = OvikUsb_VendorRequestIn(h, request, value, index, b, sizeof b, nullptr);
    if (place && (st == 0 || keep == Keep::Always))
        std::memcpy(place, b, sizeof b);
    return st;
}

template <class W>
uint32_t WriteWord(void* h, uint8_t request, uint32_t value, uint32_t index, W word)
{
    uint8_t b[sizeof(W)];
    std::memcpy(b, &word, sizeof b);
    return OvikUsb_VendorRequestOut(h, request, value, index, b, sizeof b);
}

} // namespace family

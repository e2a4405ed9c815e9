/*
 * Turns calls on a device handle into USB vendor requests. The value field carries the command
 * number, the index field usually a channel or other selector, and the data stage 32-bit words or
 * a small packed block. Exports hand their arguments to GetWord, GetPair, SetWord or SetWords,
 * which go through In and Out to the hal layer, and the status travels back as the return value,
 * with 0 for success. Sample data takes a different route, through PulvarSendRawWords, and start
 * and stop go to OvikUsb_Start and OvikUsb_Stop. Nothing is cached here, so a getter that needs
 * the device asks it again on every call.
 */
#include "usblib/Pulvar50xApi.h"

#include "usblib/OvikUsbApi.h"
#include "usblib/StimulusMemory.h"
#include "usblib/UsbBytes.h"
#include "usblib/UsbEnum.h"
#include "usblib/UsbStatus.h"
#include "usblib/VendorRequest.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

using usbbytes::Le32;
using usbbytes::Put32;

namespace {

// Only a cast: it checks nothing about the handle. Code that must know it holds a device calls
// hal_IsObject first, as PULVAR50x_SetConfiguration does.
HalHandle* H(void* h) { return static_cast<HalHandle*>(h); }

// Reads up to n bytes into buf. Value and index are cut to 16 bits, the width of these fields in a
// USB setup packet, so larger selectors lose their upper bits without an error.
uint32_t In(void* h, uint32_t value, uint32_t index, void* buf, uint32_t n, uint32_t* got = nullptr)
{
    return hal_VendorRequestIn(H(h), kPulvarRequest, static_cast<uint16_t>(value), static_cast<uint16_t>(index), buf,
                               n, got);
}

// With the two defaults left out it sends a request without data, which is how pure commands such
// as PULVAR50x_DisableAutoReset work.
uint32_t Out(void* h, uint32_t value, uint32_t index, const void* buf = nullptr, uint32_t n = 0)
{
    return hal_VendorRequestOut(H(h), kPulvarRequest, static_cast<uint16_t>(value), static_cast<uint16_t>(index), buf,
                                n);
}

// The answer lands in a local buffer first, so a failed request leaves *out as the caller had it,
// or at 0 when zeroFirst is set. A null out is accepted: the request still runs and only its
// status is returned.
uint32_t GetWord(void* h, uint32_t value, uint32_t index, uint32_t* out, bool zeroFirst = false)
{
    if (out && zeroFirst)
        *out = 0;
    uint8_t b[4] = {};
    const uint32_t st = In(h, value, index, b, 4);
    if (st == 0 && out)
        *out = Le32(b);
    return st;
}

uint32_t SetWord(void* h, uint32_t value, uint32_t index, uint32_t v)
{
    uint8_t b[4];
    Put32(b, v);
    return Out(h, value, index, b, 4);
}

// Two 32-bit words answered; the caller's area holds both.
uint32_t GetPair(void* h, uint32_t value, uint32_t index, uint32_t out[2], bool zeroFirst = false)
{
    // Unlike GetWord, a null output is refused here before anything is sent.
    if (!out)
        return usbstatus::kInvalidParameter;
    if (zeroFirst)
        out[0] = 0;
    uint8_t b[8] = {};
    const uint32_t st = In(h, value, index, b, 8);
    if (st == 0) {
        out[0] = Le32(b);
        out[1] = Le32(b + 4);
    }
    return st;
}

// Sends count words as one block, so 3 values become 12 bytes. The vector forms of the electrode
// setters end up here.
uint32_t SetWords(void* h, uint32_t value, uint32_t index, const uint32_t* v, int count)
{
    // A negative count becomes 0 instead of a huge unsigned size. A count of 0 still sends the
    // request, with no data, and then v may be null.
    const uint32_t n = count > 0 ? static_cast<uint32_t>(count) : 0;
    if (n && !v)
        return usbstatus::kInvalidParameter;
    std::vector<uint8_t> b(n * 4);
    for (uint32_t k = 0; k < n; ++k)
        Put32(b.data() + 4 * k, v[k]);
    return Out(h, value, index, b.data(), n * 4);
}

// Packs hs into the top 4 bits and the index into the low 12, so hs 2 and index 5 give 0x2005. An
// hs above 15 would lose bits when In or Out narrows the result to 16 bits, and index bits above
// 0xFFF are masked so they cannot spill into hs.
uint32_t PerHs(uint32_t hs, uint32_t index) { return (hs << 12) | (index & 0xFFF); }

// Returns the address of the first endpoint that matches, or -1 when the listing fails or finds
// none. The codes are those of USB descriptors: type 1 is isochronous, type 2 is bulk, and
// direction 0x80 is towards the host.
int FindEndpoint(void* h, uint8_t type, uint8_t direction)
{
    uint32_t count = 0;
    uint8_t addresses[32];
    if (dev_ListEndpoints(h, type, direction, &count, addresses, sizeof addresses) != 0 || count == 0)
        return -1;
    return addresses[0];
}

// Voltage resolution: millivolts, or microvolts when bit 31 is set.
int VoltageResolutionUv(uint32_t word)
{
    // A word of 5 gives 5000, while 0x800001F4 has the flag set and gives 500 once the flag is
    // masked off.
    return (word & 0x80000000u) ? static_cast<int>(word & 0x7FFFFFFF) : static_cast<int>(word * 1000);
}

} // namespace

extern "C" {

// Turns five parallel arrays into one 20-byte record per trigger. A null array is allowed and
// leaves its column at 0; the others must hold count entries, with entry 0 belonging to trigger
// first.
uint32_t PULVAR50x_SetupTrigger(void* h, uint32_t first, uint32_t count, const uint32_t* channelMap,
                                const uint32_t* syncoutMap, const uint32_t* map3, const uint32_t* map4,
                                const uint32_t* repeats)
{
    std::vector<uint8_t> b;
    try {
        // The allocation failure is turned into a status because callers of this C interface
        // expect a return code, not an exception. The size is computed as size_t so that count *
        // 20 is not cut to 32 bits on a 64-bit build.
        b.assign(static_cast<size_t>(count) * 20, 0);
    } catch (const std::bad_alloc&) {
        return usbstatus::kOutOfMemory;
    }
    // Record order differs from parameter order: repeats comes third, before map3 and map4. For
    // the second trigger, repeats therefore starts at byte 20 + 8 = 28. PULVAR50x_GetTrigger must
    // use the same order.
    const uint32_t* arrays[5] = {channelMap, syncoutMap, repeats, map3, map4};
    for (uint32_t t = 0; t < count; ++t)
        for (int w = 0; w < 5; ++w)
            if (arrays[w])
                Put32(b.data() + 20 * t + 4 * w, arrays[w][t]);
    return Out(h, 17, first, b.data(), static_cast<uint32_t>(b.size()));
}

// Reads back the same 20-byte records, with index 0, so there is no first trigger to choose. Null
// arrays are skipped.
uint32_t PULVAR50x_GetTrigger(void* h, uint32_t count, uint32_t* channelMap, uint32_t* syncoutMap, uint32_t* map3,
                              uint32_t* map4, uint32_t* repeats)
{
    std::vector<uint8_t> b;
    try {
        b.assign(static_cast<size_t>(count) * 20, 0);
    } catch (const std::bad_alloc&) {
        return usbstatus::kOutOfMemory;
    }
    const uint32_t st = In(h, 69, 0, b.data(), static_cast<uint32_t>(b.size()));
    uint32_t* arrays[5] = {channelMap, syncoutMap, repeats, map3, map4};
    // This loop also runs after a failed request. The buffer began as zeros, so the arrays are
    // overwritten either way, and the status is what tells whether the contents count.
    for (uint32_t t = 0; t < count; ++t)
        for (int w = 0; w < 5; ++w)
            if (arrays[w])
                arrays[w][t] = Le32(b.data() + 20 * t + 4 * w);
    return st;
}

// The channel travels as a 16-bit number in the data stage, not in the index field that most
// per-channel requests use.
uint32_t PULVAR50x_ClearChannelData(void* h, uint32_t channel)
{
    uint8_t b[2];
    usbbytes::Put16(b, static_cast<uint16_t>(channel));
    return Out(h, 18, 0, b, 2);
}

uint32_t PULVAR50x_ClearSyncData(void* h, uint32_t channel)
{
    uint8_t b[2];
    usbbytes::Put16(b, static_cast<uint16_t>(channel));
    return Out(h, 20, 0, b, 2);
}

uint32_t PULVAR50x_SendChannelDataEP0(void* h, uint32_t index, const void* data, uint32_t size)
{
    return Out(h, 19, index, data, size);
}

uint32_t PULVAR50x_SendSyncDataEP0(void* h, uint32_t index, const void* data, uint32_t size)
{
    return Out(h, 21, index, data, size);
}

// The block starts with the number of entries, so two capacities are sent as three words: 2, then
// the first, then the second. capacities must hold count entries.
uint32_t PULVAR50x_SetStreamingCapacity(void* h, uint32_t count, const uint32_t* capacities)
{
    std::vector<uint32_t> w(1 + count);
    w[0] = count;
    std::copy(capacities, capacities + count, w.begin() + 1);
    return SetWords(h, 22, 0, w.data(), static_cast<int>(w.size()));
}

uint32_t PULVAR50x_GetStreamingCapacity(void* h, uint32_t count, uint32_t* capacities)
{
    // Cleared before the request, so entries the device does not report, and all of them on
    // failure, read as 0.
    std::fill(capacities, capacities + count, 0u);
    // Room for the leading count and at most 8 capacities: 4 + 8 * 4 = 36 bytes.
    uint8_t b[36] = {};
    const uint32_t st = In(h, 71, 0, b, sizeof b);
    if (st != 0)
        return st;
    const uint32_t n = Le32(b);
    // The count comes from the device, and a larger one would send the loop below past the end of
    // b.
    if (n > 8)
        return usbstatus::kBadArgument;
    // Bounded by both sides: with 8 reported and room for 4, four are copied; with 2 reported and
    // room for 4, the last two stay 0.
    for (uint32_t k = 0; k < std::min(n, count); ++k)
        capacities[k] = Le32(b + 4 + 4 * k);
    return 0;
}

uint32_t PULVAR50x_GetAvailableMemory(void* h, uint32_t* out) { return GetWord(h, 23, 0, out); }

uint32_t PULVAR50x_ResetStatus(void* h, uint32_t value)
{
    // Only the low byte of value is sent, and it sits in the second byte of the block, so SetWord
    // would not give the same layout.
    const uint8_t b[4] = {0, static_cast<uint8_t>(value), 0, 0};
    return Out(h, 32, 0, b, 4);
}

uint32_t PULVAR50x_SetOutputRate(void* h, uint32_t rate) { return SetWord(h, 35, 0, rate); }
uint32_t PULVAR50x_GetOutputRate(void* h, uint32_t* rate) { return GetWord(h, 70, 0, rate); }

uint32_t PULVAR50x_DisableTrigger(void* h, uint32_t value)
{
    // The second word is fixed at 0, which keeps the block at the 8 bytes that
    // PULVAR50x_EnableTrigger also sends.
    const uint32_t w[2] = {value, 0};
    return SetWords(h, 37, 0, w, 2);
}

uint32_t PULVAR50x_EnableTrigger(void* h, uint32_t a, uint32_t b)
{
    const uint32_t w[2] = {a, b};
    return SetWords(h, 38, 0, w, 2);
}

uint32_t PULVAR50x_DisableAutoReset(void* h) { return Out(h, 39, 0); }
uint32_t PULVAR50x_EnableAutoReset(void* h) { return Out(h, 40, 0); }

uint32_t PULVAR50x_GetUVal(void* h, uint32_t channel, uint32_t* range, uint32_t* resolution)
{
    // Reading into a local pair lets the caller pass null for the half it does not want and keeps
    // both outputs unchanged on failure. Word 0 is the range and word 1 the resolution;
    // PULVAR50x_GetIVal works the same way.
    uint32_t w[2] = {};
    const uint32_t st = GetPair(h, 48, channel, w);
    if (st == 0) {
        if (range)
            *range = w[0];
        if (resolution)
            *resolution = w[1];
    }
    return st;
}

uint32_t PULVAR50x_GetIVal(void* h, uint32_t channel, uint32_t* range, uint32_t* resolution)
{
    uint32_t w[2] = {};
    const uint32_t st = GetPair(h, 49, channel, w);
    if (st == 0) {
        if (range)
            *range = w[0];
        if (resolution)
            *resolution = w[1];
    }
    return st;
}

uint32_t PULVAR50x_GetDacResolution(void* h, uint32_t* bits) { return GetWord(h, 50, 0, bits); }

uint32_t PULVAR50x_GetTimeResolutionInNanoSeconds(void* h, uint32_t* ns)
{
    if (!ns)
        return usbstatus::kInvalidParameter;
    // Only the Aerim40Entries layout asks the device. The others answer a constant without any
    // request: 10000 ns for Words32Loops and 20000 ns for the rest, so success there says nothing
    // about the connection.
    switch (PulvarLayoutOf(h, nullptr)) {
    case PulvarMemoryLayout::Words32Loops:
        *ns = 10000;
        return 0;
    case PulvarMemoryLayout::Aerim40Entries:
        return GetWord(h, 51, 0, ns, true);
    default:
        *ns = 20000;
        return 0;
    }
}

uint32_t PULVAR50x_GetBoostPreTime(void* h, uint32_t* ns) { return GetWord(h, 52, 0, ns); }
uint32_t PULVAR50x_SetVoltageRange(void* h, uint32_t ch, uint32_t v) { return SetWord(h, 56, ch, v); }
uint32_t PULVAR50x_SetVoltageResolution(void* h, uint32_t ch, uint32_t v) { return SetWord(h, 57, ch, v); }
uint32_t PULVAR50x_SetCurrentRange(void* h, uint32_t ch, uint32_t v) { return SetWord(h, 58, ch, v); }
uint32_t PULVAR50x_SetCurrentResolution(void* h, uint32_t ch, uint32_t v) { return SetWord(h, 59, ch, v); }
uint32_t PULVAR50x_StoreResRange(void* h, uint32_t ch) { return Out(h, 60, ch); }

uint32_t PULVAR50x_GetProgramInfo(void* h, uint8_t block[512])
{
    if (!block)
        return usbstatus::kInvalidParameter;
    // Clears the block so that a failed or short read does not leave the caller's old bytes
    // looking like program information.
    std::memset(block, 0, pulvarinfo::kTransfer);
    return In(h, 65, 0, block, pulvarinfo::kTransfer);
}

uint32_t PULVAR50x_SetProgramInfo(void* h, const uint8_t block[512]) { return Out(h, 66, 0, block, 512); }

// Reads pairs of words and splits them into two arrays, both of which must hold count entries. All
// entries are written, whatever the outcome.
uint32_t PULVAR50x_GetSweepCount(void* h, uint32_t count, uint32_t* first, uint32_t* second)
{
    std::vector<uint8_t> b(static_cast<size_t>(count) * 8, 0);
    uint32_t got = 0;
    const uint32_t st = In(h, 68, 0, b.data(), static_cast<uint32_t>(b.size()), &got);
    // On failure no received bytes count, so the loop below writes zeros throughout.
    if (st != 0)
        got = 0;
    for (uint32_t k = 0; k < count; ++k) {
        // A pair is taken only when all 8 of its bytes arrived. With count 2 and 12 bytes
        // received, pair 0 passes (8 <= 12), while pair 1 fails (16 <= 12) and both its words
        // become 0.
        const bool have = (k + 1) * 8 <= got;
        first[k] = have ? Le32(b.data() + 8 * k) : 0;
        second[k] = have ? Le32(b.data() + 8 * k + 4) : 0;
    }
    return st;
}

// The trailing true clears the output first, so here and in the next two getters a failure reads
// as a count of 0.
uint32_t PULVAR50x_GetNumberOfAnalogChannels(void* h, uint32_t* out) { return GetWord(h, 72, 0, out, true); }
uint32_t PULVAR50x_GetNumberOfSyncoutChannels(void* h, uint32_t* out) { return GetWord(h, 73, 0, out, true); }
uint32_t PULVAR50x_GetNumberOfTriggerInputs(void* h, uint32_t* out) { return GetWord(h, 74, 0, out, true); }
uint32_t PULVAR50x_GetNumberOfHWDACPaths(void* h, uint32_t out[2]) { return GetPair(h, 76, 0, out); }
uint32_t PULVAR50x_GetNumberOfStimulationSourcesPerElectrode(void* h, uint32_t out[2])
{
    return GetPair(h, 77, 0, out);
}
uint32_t PULVAR50x_GetMemoryUsage_DAC(void* h, uint32_t ch, uint32_t* out) { return GetWord(h, 80, ch, out); }
uint32_t PULVAR50x_GetMemoryUsage_Syncout(void* h, uint32_t ch, uint32_t* out) { return GetWord(h, 81, ch, out); }
uint32_t PULVAR50x_EnableDownloadMode(void* h) { return Out(h, 97, 0); }
uint32_t PULVAR50x_EnableStreamingMode(void* h) { return Out(h, 98, 0); }
uint32_t PULVAR50x_DisableContinousMode(void* h) { return Out(h, 99, 0); }
uint32_t PULVAR50x_EnableContinousMode(void* h) { return Out(h, 100, 0); }
uint32_t PULVAR50x_DisableMultiFileMode(void* h) { return Out(h, 101, 0); }
uint32_t PULVAR50x_EnableMultiFileMode(void* h, uint32_t value) { return Out(h, 102, value & 0xFFFF); }
// The mode goes in the index field and no data follows, so only its low 16 bits reach the device.
// The next two exports do the same.
uint32_t PULVAR50x_SetVoltageMode(void* h, uint32_t mode) { return Out(h, 103, mode); }
uint32_t PULVAR50x_SetCurrentMode(void* h, uint32_t mode) { return Out(h, 104, mode); }
uint32_t PULVAR50x_SetMeasurementMode(void* h, uint32_t mode) { return Out(h, 105, mode); }

// Sends the size of each segment, but no more than the device's limit; sizes beyond it are dropped
// without an error. With 150 sizes and a limit of 100, 400 bytes go out.
uint32_t PULVAR50x_SegmentDefine(void* h, uint32_t count, const uint32_t* sizes)
{
    uint32_t maximum = 100;
    // Costs one extra request per call. If the limit cannot be read, 100 is used, the same number
    // PULVAR50x_GetMaxNumSegements gives for a stall.
    if (PULVAR50x_GetMaxNumSegements(h, &maximum) != 0)
        maximum = 100;
    return SetWords(h, 128, 0, sizes, static_cast<int>(std::min(count, maximum)));
}

uint32_t PULVAR50x_SegmentSelect(void* h, uint32_t segment, Pulvar50xSegmentFlagsEnum flags)
{
    // The flags take the index field and the segment is the data word, not the other way round as
    // the channel setters might suggest.
    return SetWord(h, 129, flags, segment);
}

uint32_t PULVAR50x_SegmentStart(void* h, uint32_t first, uint32_t second, Pulvar50xSegmentFlagsEnum flags)
{
    // A packed block of 5 bytes in reverse parameter order: second as a full word, then the low
    // byte of first. A first above 255 would be cut.
    uint8_t b[5];
    Put32(b, second);
    b[4] = static_cast<uint8_t>(first);
    return Out(h, 131, flags, b, 5);
}

uint32_t PULVAR50x_GetTotalMemory(void* h, uint32_t* out) { return GetWord(h, 132, 0, out); }

uint32_t PULVAR50x_GetMaxNumSegements(void* h, uint32_t* out)
{
    if (!out)
        return usbstatus::kInvalidParameter;
    const uint32_t st = GetWord(h, 133, 0, out);
    // A USB device stalls a control request it does not support, so this case becomes the default
    // of 100 and a success. Other errors are passed on, with *out left unchanged.
    if (st == usbstatus::kStall) {
        *out = 100;
        return 0;
    }
    return st;
}

uint32_t PULVAR50x_SetupRetriggerMode(void* h, int8_t trigger, RetriggerActionEnum a, RetriggerActionEnum b)
{
    const uint8_t t = static_cast<uint8_t>(trigger);
    const uint32_t w[2] = {a, b};
    // A trigger from 0 to 127 is sent with bit 15 set, so 3 becomes index 0x8003. A negative one,
    // such as -1 (0xFF as a byte), has bit 7 set and becomes index 0, which keeps it distinct from
    // trigger 0 at 0x8000.
    return SetWords(h, 134, (t & 0x80) ? 0 : 0x8000u + t, w, 2);
}

uint32_t PULVAR50x_GetStimMEMDest_RegisterAddress(void* h, uint32_t ch, PULVAR_DestinationEnum d, uint32_t* address)
{
    // The destination sits above the low 8 bits of the channel: destination 2 and channel 3 give
    // index 0x0203.
    return GetWord(h, 135, (d << 8) | (ch & 0xFF), address);
}

uint32_t PULVAR50x_GetStimMEMClear_RegisterAddress(void* h, uint32_t ch, PULVAR_DestinationEnum d, uint32_t* address)
{
    return GetWord(h, 136, (d << 8) | (ch & 0xFF), address);
}

// Setter and getter share command 137; the transfer direction tells them apart. Many of the pairs
// below follow this scheme, so changing a number means changing both sides.
uint32_t PULVAR50x_SetDigoutMode(void* h, Pulvar50xDigoutModeEnum mode) { return SetWord(h, 137, 0, mode); }
uint32_t PULVAR50x_GetDigoutMode(void* h, Pulvar50xDigoutModeEnum* mode) { return GetWord(h, 137, 0, mode); }
uint32_t PULVAR50x_SetDigoutValue(void* h, uint32_t value) { return SetWord(h, 138, 0, value); }
uint32_t PULVAR50x_GetDigoutValue(void* h, uint32_t* value) { return GetWord(h, 138, 0, value); }
uint32_t PULVAR50x_GetDiginValue(void* h, uint32_t* value) { return GetWord(h, 139, 0, value); }
uint32_t PULVAR50x_SetSyncoutMap(void* h, uint32_t ch, uint32_t map) { return SetWord(h, 140, ch, map); }
uint32_t PULVAR50x_GetSyncoutMap(void* h, uint32_t ch, uint32_t* map) { return GetWord(h, 140, ch, map); }
uint32_t PULVAR50x_DebugChannelData(void* h) { return Out(h, 144, 0); }
uint32_t PULVAR50x_GetEEpromID(void* h, uint32_t* id) { return GetWord(h, 145, 0, id, true); }

uint32_t PULVAR50x_QueryTriggerstatus(void* h, uint8_t packet[64], uint32_t* received)
{
    uint32_t got = 0;
    const uint32_t st = In(h, 160, 0, packet, 64, &got);
    // Reports 0 bytes on failure, so a caller that goes by the length alone does not read a packet
    // that never came. packet must have room for all 64 bytes.
    if (received)
        *received = st == 0 ? got : 0;
    return st;
}

uint32_t PULVAR50x_SetOutputMap(void* h, const uint32_t map[8]) { return SetWords(h, 161, 0, map, 8); }
uint32_t PULVAR50x_SetFAAmplification(void* h, uint32_t v) { return SetWord(h, 162, 0, v); }
uint32_t PULVAR50x_GetFAAmplification(void* h, uint32_t* v) { return GetWord(h, 162, 0, v); }
uint32_t PULVAR50x_SetAutocalibrationDisabled(void* h, uint32_t ch, uint32_t v) { return SetWord(h, 163, ch, v); }
uint32_t PULVAR50x_GetAutocalibrationDisabled(void* h, uint32_t ch, uint32_t* v) { return GetWord(h, 163, ch, v); }
uint32_t PULVAR50x_SetElectrodeMode(void* h, uint32_t ch, const ElectrodeModeEnum* v, int n)
{
    return SetWords(h, 164, ch, v, n);
}
uint32_t PULVAR50x_GetElectrodeMode(void* h, uint32_t ch, uint32_t* v) { return GetWord(h, 164, ch, v); }
uint32_t PULVAR50x_SetBlankingEnable(void* h, uint32_t ch, const uint32_t* v, int n)
{
    return SetWords(h, 165, ch, v, n);
}
uint32_t PULVAR50x_GetBlankingEnable(void* h, uint32_t ch, uint32_t* v) { return GetWord(h, 165, ch, v); }
uint32_t PULVAR50x_SetTriggerSource(void* h, uint32_t t, uint32_t source) { return SetWord(h, 166, t, source); }
uint32_t PULVAR50x_GetTriggerSource(void* h, uint32_t t, uint32_t* source) { return GetWord(h, 166, t, source); }
uint32_t PULVAR50x_SetEnableAmplifierProtectionSwitch(void* h, uint32_t ch, const uint32_t* v, int n)
{
    return SetWords(h, 167, ch, v, n);
}
uint32_t PULVAR50x_GetEnableAmplifierProtectionSwitch(void* h, uint32_t ch, uint32_t* v)
{
    return GetWord(h, 167, ch, v);
}
uint32_t PULVAR50x_GetNumberOfStimulationElectrodes(void* h, uint32_t* out) { return GetWord(h, 168, 0, out); }
uint32_t PULVAR50x_SetElectrodeModePerHS(void* h, uint32_t hs, uint32_t ch, const ElectrodeModeEnum* v, int n)
{
    // The PerHS variants have their own command numbers as well as the packed index, so a channel
    // request cannot be turned into one just by changing the index.
    return SetWords(h, 169, PerHs(hs, ch), v, n);
}
uint32_t PULVAR50x_GetElectrodeModePerHS(void* h, uint32_t hs, uint32_t ch, uint32_t* v)
{
    return GetWord(h, 169, PerHs(hs, ch), v);
}
uint32_t PULVAR50x_SetBlankingEnablePerHS(void* h, uint32_t hs, uint32_t ch, const uint32_t* v, int n)
{
    return SetWords(h, 170, PerHs(hs, ch), v, n);
}
uint32_t PULVAR50x_GetBlankingEnablePerHS(void* h, uint32_t hs, uint32_t ch, uint32_t* v)
{
    return GetWord(h, 170, PerHs(hs, ch), v);
}
uint32_t PULVAR50x_SetEnableAmplifierProtectionSwitchPerHS(void* h, uint32_t hs, uint32_t ch, const uint32_t* v,
                                                          int n)
{
    return SetWords(h, 171, PerHs(hs, ch), v, n);
}
uint32_t PULVAR50x_GetEnableAmplifierProtectionSwitchPerHS(void* h, uint32_t hs, uint32_t ch, uint32_t* v)
{
    return GetWord(h, 171, PerHs(hs, ch), v);
}
uint32_t PULVAR50x_GetModuleTemp(void* h, uint32_t module, uint32_t out[2]) { return GetPair(h, 176, module, out, true); }
uint32_t PULVAR50x_GetModuleCurrent(void* h, uint32_t module, uint32_t out[2])
{
    return GetPair(h, 177, module, out, true);
}
uint32_t PULVAR50x_Set_CanDisableCalibration(void* h, uint32_t ch, uint32_t v) { return SetWord(h, 192, ch, v); }
uint32_t PULVAR50x_Get_CanDisableCalibration(void* h, uint32_t ch, uint32_t* v) { return GetWord(h, 192, ch, v, true); }
uint32_t PULVAR50x_Set_HasLowCurrentswitchLatency(void* h, uint32_t ch, uint32_t v) { return SetWord(h, 193, ch, v); }
uint32_t PULVAR50x_Get_HasLowCurrentswitchLatency(void* h, uint32_t ch, uint32_t* v)
{
    return GetWord(h, 193, ch, v, true);
}
uint32_t PULVAR50x_Set_CanDisableCurrentswitch(void* h, uint32_t ch, uint32_t v) { return SetWord(h, 194, ch, v); }
uint32_t PULVAR50x_Get_CanDisableCurrentswitch(void* h, uint32_t ch, uint32_t* v)
{
    return GetWord(h, 194, ch, v, true);
}
uint32_t PULVAR50x_SetHeadstage(void* h, uint32_t hs) { return SetWord(h, 208, 0, hs); }
uint32_t PULVAR50x_GetHeadstage(void* h, uint32_t* hs) { return GetWord(h, 208, 0, hs); }

uint32_t PULVAR50x_SetListmodeIndexRange(void* h, uint32_t ch, uint32_t a, uint32_t b, uint32_t c)
{
    const uint32_t w[3] = {a, b, c};
    return SetWords(h, 224, ch, w, 3);
}

uint32_t PULVAR50x_GetListmodeIndexRange(void* h, uint32_t ch, uint32_t* a, uint32_t* b, uint32_t* c)
{
    // All three outputs are required, unlike in PULVAR50x_GetUVal. They are written together after
    // a successful request, so a caller never sees a half-updated range.
    if (!a || !b || !c)
        return usbstatus::kInvalidParameter;
    uint8_t buf[12] = {};
    const uint32_t st = In(h, 224, ch, buf, 12);
    if (st == 0) {
        *a = Le32(buf);
        *b = Le32(buf + 4);
        *c = Le32(buf + 8);
    }
    return st;
}

uint32_t PULVAR50x_SetListmodeTriggerSource(void* h, uint32_t ch, uint32_t s) { return SetWord(h, 225, ch, s); }
uint32_t PULVAR50x_GetListmodeTriggerSource(void* h, uint32_t ch, uint32_t* s) { return GetWord(h, 225, ch, s); }
uint32_t PULVAR50x_ListModeSendStart(void* h, uint32_t v) { return SetWord(h, 226, 0, v); }
uint32_t PULVAR50x_ListModeSendStop(void* h, uint32_t v) { return SetWord(h, 227, 0, v); }

uint32_t PULVAR50x_SetDacAmplificationFactor(void* h, uint32_t ch, double factor)
{
    // Truncated toward zero; values beyond the 32-bit range saturate rather than wrap.
    const double scaled = std::trunc(factor * 65536.0);
    // NaN is tested first because every comparison with it is false, and it would otherwise reach
    // the cast, which is undefined for it. In range, 1.5 becomes 98304 and -0.5 becomes -32768; a
    // factor of 32768 or more ends at INT32_MAX.
    const int32_t v = std::isnan(scaled)            ? 0
                      : scaled >= 2147483647.0       ? INT32_MAX
                      : scaled <= -2147483648.0      ? INT32_MIN
                                                     : static_cast<int32_t>(scaled);
    return SetWord(h, 240, ch, static_cast<uint32_t>(v));
}

uint32_t PULVAR50x_GetDacAmplificationFactor(void* h, uint32_t ch, double* factor)
{
    if (!factor)
        return usbstatus::kInvalidParameter;
    // Starts at 0 because the conversion below runs even after a failure, which then yields a
    // factor of 0.0. The word is read as signed: 0xFFFF8000 is -32768 and gives -0.5.
    uint32_t w = 0;
    const uint32_t st = GetWord(h, 240, ch, &w);
    *factor = static_cast<int32_t>(w) / 65536.0;
    return st;
}

uint32_t PULVAR50x_SetElectrodeDacMux(void* h, uint32_t b, uint32_t ch, const ElectrodeDacMuxEnum* v, int n)
{
    // Here the command is the high byte of the value field and b the low byte, so b = 1 gives
    // 0x201. The mask keeps a larger b from changing the command itself.
    return SetWords(h, 0x200 | (b & 0xFF), ch, v, n);
}
uint32_t PULVAR50x_GetElectrodeDacMux(void* h, uint32_t b, uint32_t ch, ElectrodeDacMuxEnum* v)
{
    return GetWord(h, 0x200 | (b & 0xFF), ch, v);
}
uint32_t PULVAR50x_SetElectrodeEnable(void* h, uint32_t b, uint32_t ch, const uint32_t* v, int n)
{
    return SetWords(h, 0x300 | (b & 0xFF), ch, v, n);
}
uint32_t PULVAR50x_GetElectrodeEnable(void* h, uint32_t b, uint32_t ch, uint32_t* v)
{
    return GetWord(h, 0x300 | (b & 0xFF), ch, v);
}
uint32_t PULVAR50x_SetExternalElectrodeEnable(void* h, uint32_t b, uint32_t ch, const uint32_t* v, int n)
{
    return SetWords(h, 0x700 | (b & 0xFF), ch, v, n);
}
uint32_t PULVAR50x_GetExternalElectrodeEnable(void* h, uint32_t b, uint32_t ch, uint32_t* v)
{
    return GetWord(h, 0x700 | (b & 0xFF), ch, v);
}
uint32_t PULVAR50x_SetElectrodeDacMuxPerHS(void* h, uint32_t hs, uint32_t b, uint32_t ch, const ElectrodeDacMuxEnum* v,
                                           int n)
{
    // Combines both packings: b = 2, hs = 1 and ch = 3 give value 0xA02 and index 0x1003.
    return SetWords(h, 0xA00 | (b & 0xFF), PerHs(hs, ch), v, n);
}
uint32_t PULVAR50x_GetElectrodeDacMuxPerHS(void* h, uint32_t hs, uint32_t b, uint32_t ch, ElectrodeDacMuxEnum* v)
{
    return GetWord(h, 0xA00 | (b & 0xFF), PerHs(hs, ch), v);
}
uint32_t PULVAR50x_SetElectrodeEnablePerHS(void* h, uint32_t hs, uint32_t b, uint32_t ch, const uint32_t* v, int n)
{
    return SetWords(h, 0xE00 | (b & 0xFF), PerHs(hs, ch), v, n);
}
uint32_t PULVAR50x_GetElectrodeEnablePerHS(void* h, uint32_t hs, uint32_t b, uint32_t ch, uint32_t* v)
{
    return GetWord(h, 0xE00 | (b & 0xFF), PerHs(hs, ch), v);
}
uint32_t PULVAR50x_SetStimulationPatternGlobalRepeat(void* h, uint32_t ch, uint32_t v) { return SetWord(h, 0x500, ch, v); }
uint32_t PULVAR50x_GetStimulationPatternGlobalRepeat(void* h, uint32_t ch, uint32_t* v)
{
    return GetWord(h, 0x500, ch, v);
}

uint32_t PULVAR50x_Start(void* h, uint32_t mask) { return OvikUsb_Start(h, 0, 1, mask); }
uint32_t PULVAR50x_Stop(void* h, uint32_t mask, int option) { return OvikUsb_Stop(h, 0, 1, mask, option); }

uint32_t PULVAR50x_SetConfiguration(void* h, uint32_t configuration)
{
    // The handle is tested before H casts it. The current configuration is then released, and a
    // failure of that step is ignored because the result of the new selection is what counts.
    if (!hal_IsObject(h, kHalDevice))
        return usbstatus::kInvalidParameter;
    (void)hal_ReleaseConfiguration(H(h));
    return hal_SetConfiguration(H(h), static_cast<uint8_t>(configuration));
}

// Avoids a needless switch of configuration, which would reset the state of the device's
// interfaces and endpoints.
uint32_t PULVAR50x_CheckAndSetConfiguration(void* h, uint32_t configuration, uint32_t force)
{
    uint8_t value = 0;
    if (!hal_IsObject(h, kHalDevice))
        return usbstatus::kInvalidParameter;
    const uint32_t st = hal_GetConfiguration(H(h), &value);
    // configuration counts from 0 while the device reports values from 1, so index 0 matches value
    // 1. A failed query also leads to a switch, since the current state is then unknown. Only the
    // low byte of force counts, so 0x100 does not force.
    if (st != 0 || value != configuration + 1 || (force & 0xFF) != 0)
        return PULVAR50x_SetConfiguration(h, configuration);
    return 0;
}

uint32_t PULVAR50x_InitDownloadMode(void* h)
{
    // Other products need no switch for this mode and get a success without a configuration
    // request.
    if (PulvarIsOlderProduct(h))
        return PULVAR50x_CheckAndSetConfiguration(h, 0, 0);
    return 0;
}

uint32_t PULVAR50x_InitStreamingMode(void* h) { return PULVAR50x_CheckAndSetConfiguration(h, 1, 0); }

uint32_t PULVAR50x_GetVoltageRangeAndResolutionInMicroVolt(void* h, uint32_t ch, int* range, int* res)
{
    uint32_t r = 0, s = 0;
    const uint32_t st = PULVAR50x_GetUVal(h, ch, &r, &s);
    if (st == 0) {
        // The range word is scaled by 1000, so 8 gives 8000, while the resolution needs its own
        // conversion because of its unit flag. Either output may be null.
        if (range)
            *range = static_cast<int>(r * 1000);
        if (res)
            *res = VoltageResolutionUv(s);
    }
    return st;
}

uint32_t PULVAR50x_GetCurrentRangeAndResolutionInNanoAmp(void* h, uint32_t ch, int* range, int* res)
{
    uint32_t r = 0, s = 0;
    const uint32_t st = PULVAR50x_GetIVal(h, ch, &r, &s);
    if (st == 0) {
        if (range)
            *range = static_cast<int>(r * 1000);
        if (res)
            *res = static_cast<int>(s);
    }
    return st;
}

uint32_t PULVAR50x_GetVoltageRangeInMicroVolt(void* h, uint32_t ch, int* out)
{
    // Null is refused here because the combined call accepts it and would succeed without
    // delivering anything. The other three single-value getters do the same.
    return out ? PULVAR50x_GetVoltageRangeAndResolutionInMicroVolt(h, ch, out, nullptr) : usbstatus::kBadArgument;
}
uint32_t PULVAR50x_GetVoltageResolutionInMicroVolt(void* h, uint32_t ch, int* out)
{
    return out ? PULVAR50x_GetVoltageRangeAndResolutionInMicroVolt(h, ch, nullptr, out) : usbstatus::kBadArgument;
}
uint32_t PULVAR50x_GetCurrentRangeInNanoAmp(void* h, uint32_t ch, int* out)
{
    return out ? PULVAR50x_GetCurrentRangeAndResolutionInNanoAmp(h, ch, out, nullptr) : usbstatus::kBadArgument;
}
uint32_t PULVAR50x_GetCurrentResolutionInNanoAmp(void* h, uint32_t ch, int* out)
{
    return out ? PULVAR50x_GetCurrentRangeAndResolutionInNanoAmp(h, ch, nullptr, out) : usbstatus::kBadArgument;
}

uint32_t PULVAR50x_SendChannelData(void* h, uint32_t ch, const uint16_t* words, const uint64_t* durations,
                                   uint32_t count)
{
    // The last argument picks the destination: 0 for channel data here and 2 for sync data in the
    // next export. The 32-bit variants pass the same two numbers.
    return PulvarSendRawWords(h, static_cast<int>(ch), words, durations, static_cast<int>(count), 0);
}

uint32_t PULVAR50x_SendSyncData(void* h, uint32_t ch, const uint16_t* words, const uint64_t* durations, uint32_t count)
{
    return PulvarSendRawWords(h, static_cast<int>(ch), words, durations, static_cast<int>(count), 2);
}

uint32_t PULVAR50x_SendData32(void* h, uint32_t ch, const uint16_t* words, const uint32_t* durations, uint32_t count,
                              PULVAR_DestinationEnum destination)
{
    // Needed before the copy below, which reads count entries from this pointer.
    if (!durations)
        return usbstatus::kBadArgument;
    // PulvarSendRawWords takes 64-bit durations, so the 32-bit ones are widened into a temporary
    // that lives until the send returns.
    const std::vector<uint64_t> wide(durations, durations + count);
    return PulvarSendRawWords(h, static_cast<int>(ch), words, wide.data(), static_cast<int>(count), destination);
}

uint32_t PULVAR50x_SendChannelData32(void* h, uint32_t ch, const uint16_t* words, const uint32_t* durations,
                                     uint32_t count)
{
    return PULVAR50x_SendData32(h, ch, words, durations, count, 0);
}

uint32_t PULVAR50x_SendSyncData32(void* h, uint32_t ch, const uint16_t* words, const uint32_t* durations,
                                  uint32_t count)
{
    return PULVAR50x_SendData32(h, ch, words, durations, count, 2);
}

uint32_t OvikMiscCommand_SerialSend(void* h, const void* data, int size)
{
    // Uses request 0x4A instead of kPulvarRequest, which is why it bypasses Out. A negative size
    // is sent as 0.
    return hal_VendorRequestOut(H(h), 0x4A, 1025, 0, data, size > 0 ? static_cast<uint32_t>(size) : 0);
}

uint32_t OvikMiscCommand_SerialReceive(void* h, void* data, int size, uint32_t* received)
{
    return hal_VendorRequestIn(H(h), 0x4A, 1026, 0, data, size > 0 ? static_cast<uint32_t>(size) : 0, received);
}

uint32_t OvikMiscCommand_GetBytesAvailable(void* h, uint32_t* count)
{
    uint8_t b[4] = {};
    const uint32_t st = hal_VendorRequestIn(H(h), 0x4A, 1027, 0, b, 4, nullptr);
    // A null count is accepted, and on failure the caller's value stays as it was, so the status
    // has to be checked before count is used.
    if (st == 0 && count)
        *count = Le32(b);
    return st;
}

} // extern "C"

// These three return an endpoint address, or -1 if there is none, so the result must be tested
// before it is used as an address.
int PulvarFindBulkOutEndpoint(void* h) { return FindEndpoint(h, 2, 0); }
int PulvarFindIsoInEndpoint(void* h) { return FindEndpoint(h, 1, 0x80); }
int PulvarFindIsoOutEndpoint(void* h) { return FindEndpoint(h, 1, 0); }

/*
 * Turns typed queries and settings into USB vendor requests and turns the replies back into
 * integers. In and Out are the two gateways to the transfer layer. Ask, InWord, OutWord, OutWords,
 * In16 and Out16 add the conversion of words to bytes, and the exported functions mostly just pick
 * request code, value and index. The last section combines such queries: it reads range index,
 * range list, gain and data mode in turn and computes zero point, limits and resolution from them.
 * No state is kept between calls, so a computed result costs several transfers and stops at the
 * first failing status. Status 0 means success throughout.
 */
#include "usblib/RiviviUsbApi.h"

#include "usblib/OvikUsbApi.h"
#include "usblib/UsbBytes.h"
#include "usblib/UsbStatus.h"
#include "usblib/UsbTypes.h"
#include "usblib/VendorRequest.h"

#include <cstring>
#include <limits>

namespace {

// A device can answer this word with status 0 in place of a value, so a successful transfer alone
// does not prove a valid result. Getters built directly on InWord hand it through to the caller
// unless they test for it themselves.
constexpr uint32_t kNotKnownWord = 0xDEADBEEF;
// Made up on this side when a result cannot be computed: a gain of 0 or a channel group without a
// gain query. No transfer needs to have failed.
constexpr uint32_t kRequestFailed = 0xE0100500;
// Assumed when the device cannot name its range. It is a multiple of 1000, so the millivolt
// variant gets exactly 4096 by division.
constexpr uint32_t kDefaultRangeUv = 4096000;

// Request codes. Most serve both directions, with the value field choosing the setting; only the
// sample rate has one code for writing and another for reading.
enum : uint8_t { kInfo = 0x4E, kArray = 0x2E, kGroups = 0x2D, kMisc = 0x25, kSetRate = 0x23, kGetRate = 0x46 };

// An unchecked cast. Code that reads fields through the result has to test the handle first, as
// RiviviUSB_GetAdapterType does with hal_IsObject.
HalHandle* H(void* h) { return static_cast<HalHandle*>(h); }

// Value and index are 16-bit fields in a USB control request, so higher bits are cut off here:
// 0x10001 goes out as 1. Callers that must not wrap check their range beforehand. got is optional
// and receives the number of bytes read.
uint32_t In(void* h, uint8_t r, uint32_t v, uint32_t i, void* buf, uint32_t n, uint32_t* got = nullptr)
{
    // A request without data stage carries no buffer either.
    return hal_VendorRequestIn(H(h), r, static_cast<uint16_t>(v), static_cast<uint16_t>(i), n ? buf : nullptr, n, got);
}

uint32_t Out(void* h, uint8_t r, uint32_t v, uint32_t i, const void* buf, uint32_t n)
{
    // As in In, a length of 0 drops the buffer; commands that consist of the request alone rely on
    // this.
    return hal_VendorRequestOut(H(h), r, static_cast<uint16_t>(v), static_cast<uint16_t>(i), n ? buf : nullptr, n);
}

// One 32-bit answer into *word (left alone on failure).
uint32_t Ask(void* h, uint8_t r, uint32_t v, uint32_t i, uint32_t* word)
{
    // Cleared first, so that a reply shorter than four bytes, if it is reported as success, reads
    // as zero in its missing bytes and not as stack content.
    uint8_t b[4] = {};
    const uint32_t st = In(h, r, v, i, b, 4);
    if (st == 0)
        *word = usbbytes::Le32(b);
    return st;
}

// Rejects a null target before anything is sent. Functions that accept a null target call Ask with
// a local word instead.
uint32_t InWord(void* h, uint8_t r, uint32_t v, uint32_t i, uint32_t* out)
{
    return out ? Ask(h, r, v, i, out) : usbstatus::kInvalidParameter;
}

uint32_t OutWord(void* h, uint8_t r, uint32_t v, uint32_t i, uint32_t word)
{
    uint8_t b[4];
    usbbytes::Put32(b, word);
    return Out(h, r, v, i, b, 4);
}

// Packs the words back to back in list order. The buffer holds four words, which
// RiviviUSB_SetNumberOfAnalogChannels uses up completely; a longer list needs a larger buffer.
uint32_t OutWords(void* h, uint8_t r, uint32_t v, uint32_t i, std::initializer_list<uint32_t> words)
{
    uint8_t b[16];
    uint32_t n = 0;
    for (uint32_t w : words) {
        usbbytes::Put32(b + n, w);
        n += 4;
    }
    return Out(h, r, v, i, b, n);
}

// The 16-bit counterpart of InWord: null is refused without a request, and *out changes only on
// success.
uint32_t In16(void* h, uint8_t r, uint32_t v, uint32_t i, uint16_t* out)
{
    if (!out)
        return usbstatus::kInvalidParameter;
    uint8_t b[2] = {};
    const uint32_t st = In(h, r, v, i, b, 2);
    if (st == 0)
        *out = usbbytes::Le16(b);
    return st;
}

uint32_t Out16(void* h, uint8_t r, uint32_t v, uint32_t i, uint16_t value)
{
    uint8_t b[2];
    usbbytes::Put16(b, value);
    return Out(h, r, v, i, b, 2);
}

// A stall is how a USB device refuses a control request it does not support, so many queries read
// it as "not known" and not as a broken connection.
bool Stalled(uint32_t st) { return st == usbstatus::kStall; }
bool Wireless(uint32_t st) { return st == usbstatus::kUnknownCommandWireless; }

// Puts the selector in the high byte and the sub-command in the low byte: selector 2 and sub 5
// give 0x0205. sub has to stay below 256 or it would change the selector.
uint32_t GroupValue(uint32_t selector, uint32_t sub) { return (selector & 0xFF) * 256 + sub; }

uint32_t GroupWord(void* h, uint32_t sub, uint32_t group, uint32_t* out, uint32_t selector)
{
    // Refused instead of being passed on, before the target pointer is looked at and without a
    // request.
    if (group >= 256)
        return usbstatus::kOutOfRange;
    return InWord(h, kGroups, GroupValue(selector, sub), group, out);
}

// The word counts only together with status 0; after a failure it is just the caller's initial
// value.
bool IsNotKnown(uint32_t st, uint32_t word) { return st == 0 && word == kNotKnownWord; }

// 16 or 24 data bits, the container and the zero of a data mode.
struct ModeInfo {
    // InfoOf fills these by position, so their order must match its initialisers. ModeQuery
    // selects one of them through a member pointer.
    int bits, format, zero;
};
ModeInfo InfoOf(uint32_t mode)
{
    // Modes 0, 2 and 3 have their zero at half scale: 0x8000 is half of the 65536 codes of 16
    // bits, 0x800000 half of the 24-bit codes. Modes 8, 10 and 11 have it at 0. The 24-bit modes
    // travel in 32-bit containers.
    switch (mode) {
    case 0: return {16, 16, 0x8000};
    case 8: return {16, 16, 0};
    case 2:
    case 3: return {24, 32, 0x800000};
    case 10:
    case 11: return {24, 32, 0};
    // An unlisted mode is treated like mode 8 and raises no error.
    default: return {16, 16, 0};
    }
}

// Asks for the range first and the gain second. *uv is filled even if the gain query fails, so the
// caller must check the status before using either value.
uint32_t RangeCommon(void* h, uint32_t stream, int group, uint64_t* uv, uint32_t* gain)
{
    uint32_t v = 0;
    uint32_t st = RiviviUSB_GetVoltageRangeInMicroVolt(h, stream, &v);
    if (st != 0)
        return st;
    st = RiviviUSB_GetGainForGroup(h, group, gain);
    *uv = v;
    return st;
}

// Divides the range by the gain to get the limit at the input, as mantissa times 10 to the minus
// exponent in volts. Gains are in thousandths, hence the factor 1000. With 4096000 microvolts and
// a gain of 1100000 (1100 times), m is 3723 and the exponent 6, so 3.723 mV.
uint32_t HardwareRange(void* h, uint32_t stream, int group, int* mantissa, int* exponent, bool negate)
{
    if (!mantissa || !exponent)
        return usbstatus::kInvalidParameter;
    uint64_t uv = 0;
    uint32_t gain = 0;
    const uint32_t st = RangeCommon(h, stream, group, &uv, &gain);
    if (st != 0)
        return st;
    // A device may report a gain of 0; this keeps it out of the division below and gives the
    // caller defined outputs along with the error.
    if (gain == 0) {
        *mantissa = 0;
        *exponent = 0;
        return kRequestFailed;
    }
    // In 64 bits: microvolts x 1000 leaves 32 bits above 4,294,967 microvolts.
    uint64_t m = uv * 1000 / gain;
    // Six decimal places, because m is in microvolts at this point.
    int e = 6;
    // Gives up decimal digits until the mantissa fits an int. 2000000000 microvolts at a gain of
    // 500 make 4000000000, which becomes 400000000 with exponent 5. Since m stays within the int
    // maximum, negating it cannot overflow.
    while (m > uint64_t(std::numeric_limits<int>::max())) {
        m /= 10;
        --e;
    }
    *mantissa = negate ? -int(m) : int(m);
    *exponent = e;
    return 0;
}

} // namespace

// ---- device information --------------------------------------------------------

uint32_t RiviviUSB_GetGain(void* h, uint32_t* gain)
{
    uint32_t w = 0;
    // The request goes out even for a null gain; the caller then gets the plain transfer status.
    const uint32_t st = Ask(h, kInfo, 17, 0, &w);
    if (!gain)
        return st;
    if (st != 0) {
        *gain = 0;
        return st;
    }
    // Must come before bit 31 is examined: the unknown word has that bit set and would otherwise
    // be decoded as a huge gain. With bit 31 set, the remaining bits are already thousandths, so
    // 0x8000044C gives 1100; without it the word is a whole factor, so 1100 gives 1100000.
    if (w == kNotKnownWord) {
        *gain = 0;
        return usbstatus::kStall;
    }
    *gain = (w & 0x80000000u) ? (w & 0x7FFFFFFFu) : w * 1000;
    return 0;
}

// Uses the same thousandths as RiviviUSB_GetGain but takes the word as it comes, without the bit
// 31 rule. Any failure turns into 1000, a factor of 1, and the status is 0 regardless, so callers
// cannot detect a lost device here.
uint32_t RiviviUSB_GetAnalogGain(void* h, uint32_t* gain)
{
    uint32_t w = 0;
    const uint32_t st = Ask(h, kInfo, 27, 0, &w);
    if (gain)
        *gain = (st != 0 || w == kNotKnownWord) ? 1000 : w;
    return 0;
}

// Only the low byte of channel is sent, so channel 257 asks for channel 1.
uint32_t RiviviUSB_GetAdcOffset(void* h, uint32_t channel, uint32_t* out) { return InWord(h, kInfo, 18, channel & 0xFF, out); }
uint32_t RiviviUSB_GetDacOffset(void* h, uint32_t channel, uint32_t* out) { return InWord(h, kInfo, 19, channel & 0xFF, out); }
uint32_t RiviviUSB_GetEnumerationSpeed(void* h, uint32_t* out) { return InWord(h, kInfo, 20, 0, out); }
// Sends the same query as the voltage range functions further down, but a stall or the unknown
// word reaches the caller here, while those functions replace it with the default range.
uint32_t RiviviUSB_GetVoltageRangeIndex(void* h, uint32_t stream, uint32_t* out) { return InWord(h, kInfo, 22, stream, out); }

namespace {
// A query the device may not know: a stall, the wireless system's answer (where
// `wirelessToo`) or the unknown word give `fallback` with success.
uint32_t AskOrDefault(void* h, uint32_t value, uint32_t index, uint32_t* out, uint32_t fallback, bool wirelessToo)
{
    if (!out)
        return usbstatus::kInvalidParameter;
    uint32_t w = 0;
    const uint32_t st = Ask(h, kInfo, value, index, &w);
    // Only answers that mean "not known" become the fallback. Other failures fall through with
    // *out untouched, so a transfer error is not mistaken for a default.
    if (Stalled(st) || (wirelessToo && Wireless(st)) || IsNotKnown(st, w)) {
        *out = fallback;
        return 0;
    }
    if (st == 0)
        *out = w;
    return st;
}
} // namespace

uint32_t RiviviUSB_GetDataMode(void* h, uint32_t stream, uint32_t* mode)
{
    // Falling back to mode 0 makes InfoOf report 16 bits with a zero of 0x8000 for devices that
    // cannot tell their mode.
    return AskOrDefault(h, 23, stream, mode, 0, true);
}

uint32_t RiviviUSB_GetAdcDataFormat(void* h, uint32_t stream, uint32_t* bits)
{
    uint32_t w = 0;
    const uint32_t st = Ask(h, kInfo, 26, stream, &w);
    if (!bits)
        return st;
    // Does not go through AskOrDefault, because here an answer of 0 also means unknown and becomes
    // 16 bits. The wireless status is not covered and is returned as an error.
    if (Stalled(st) || (st == 0 && (w == 0 || w == kNotKnownWord))) {
        *bits = 16;
        return 0;
    }
    if (st == 0)
        *bits = w;
    return st;
}

uint32_t RiviviUSB_GetMaxSamplingFrequency(void* h, uint32_t* hz, uint32_t index)
{
    // The wireless status is passed on as an error here, unlike in the data mode query.
    return AskOrDefault(h, 32, index, hz, 50000, false);
}

uint32_t RiviviUSB_GetBytesPerMicroframe(void* h, uint32_t* bytes)
{
    if (!bytes)
        return usbstatus::kInvalidParameter;
    uint32_t w = 0;
    // *bytes is written in every outcome: 50000 together with the error status if the request
    // fails, 0 with success for the unknown word, and the answer itself otherwise.
    const uint32_t st = Ask(h, kInfo, 33, 0, &w);
    *bytes = st != 0 ? 50000 : (w == kNotKnownWord ? 0 : w);
    return st;
}

uint32_t RiviviUSB_GetMinSamplingFrequencyStepsize(void* h, uint32_t* hz)
{
    return AskOrDefault(h, 35, 0, hz, 1000, false);
}

uint32_t RiviviUSB_HWInfo_GetNumberOfAnalogChannels(void* h, uint32_t* n) { return InWord(h, kInfo, 14, 0, n); }
uint32_t RiviviUSB_HWInfo_GetNumberOfDigitalChannels(void* h, uint32_t* n) { return InWord(h, kInfo, 15, 0, n); }
uint32_t RiviviUSB_HWInfo_GetNumberOfChannels(void* h, uint32_t* n) { return InWord(h, kInfo, 16, 0, n); }
// The stream number travels in the index field here, whereas the three HWInfo counts send 0 and
// take no stream.
uint32_t RiviviUSB_GetNumberOfAnalogChannels(void* h, uint32_t s, uint32_t* n) { return InWord(h, kInfo, 0x101, s, n); }
uint32_t RiviviUSB_GetNumberOfDigitalChannels(void* h, uint32_t s, uint32_t* n) { return InWord(h, kInfo, 0x102, s, n); }
uint32_t RiviviUSB_GetNumberOfChecksumChannels(void* h, uint32_t s, uint32_t* n) { return InWord(h, kInfo, 0x103, s, n); }

uint32_t RiviviUSB_GetNumberOfTimestampChannels(void* h, uint32_t s, uint32_t* n)
{
    const uint32_t st = InWord(h, kInfo, 0x104, s, n);
    // n can be read here because InWord returns 0 only after it has found the pointer non-null. A
    // stall is still reported as an error and does not become 0.
    if (st == 0 && *n == kNotKnownWord)
        *n = 0;
    return st;
}

uint32_t RiviviUSB_GetNumberOfChannelsInBlock(void* h, uint32_t s, uint32_t* n) { return InWord(h, kInfo, 0x10F, s, n); }

uint32_t dev_GetAudioChannelCount(void* h, uint32_t* n)
{
    const uint32_t st = InWord(h, kInfo, 0x120, 0, n);
    if (st == 0 && *n == kNotKnownWord)
        *n = 0;
    return st;
}

uint32_t RiviviUSB_HWInfo_GetVoltageRangeInMicroVoltByIndex(void* h, uint32_t index, uint32_t* uv)
{
    if (!uv)
        return usbstatus::kInvalidParameter;
    uint32_t w = 0;
    const uint32_t st = Ask(h, kInfo, 0x130, index, &w);
    // Makes a device without a range list look like a list of one entry: index 0 gives the default
    // range and later indices give the end mark, so a scan over the list still terminates.
    if (Stalled(st) || IsNotKnown(st, w)) {
        *uv = index == 0 ? kDefaultRangeUv : 0xFFFFFFFF;
        return 0;
    }
    if (st != 0)
        return st;
    // The end mark has to be tested first, since its bit 31 is set too and it would otherwise be
    // read as a microvolt value.
    if (w == 0xFFFFFFFF) {
        *uv = w; // end of the list
    } else if (w & 0x80000000u) {
        *uv = w & 0x7FFFFFFFu; // microvolts
    } else {
        // Both forms can express the same range: 4096 is in millivolts and 0x803E8000 in
        // microvolts, and each gives 4096000.
        const uint64_t v = uint64_t(w) * 1000; // millivolts
        // 2147483 millivolts is the largest value that passes; 2147484 is refused and leaves *uv
        // untouched.
        if (v >= 0x7FFFFFFF)
            return usbstatus::kOutOfRange; // no input range of this size: never a wrapped value
        *uv = uint32_t(v);
    }
    return 0;
}

uint32_t RiviviUSB_HWInfo_GetVoltageRangeInMilliVoltByIndex(void* h, uint32_t index, uint32_t* mv)
{
    if (!mv)
        return usbstatus::kInvalidParameter;
    uint32_t uv = 0;
    // The end mark is kept as it is so that list scans work in millivolts too. Other values are
    // rounded to the nearest millivolt by adding 500 first: 2499 microvolts give 2, and 2500 give
    // 3.
    const uint32_t st = RiviviUSB_HWInfo_GetVoltageRangeInMicroVoltByIndex(h, index, &uv);
    if (st != 0)
        return st;
    *mv = uv == 0xFFFFFFFF ? uv : uint32_t((int64_t(int32_t(uv)) + 500) / 1000);
    return 0;
}

uint32_t RiviviUSB_HWInfo_GetSampleRateByIndex(void* h, uint32_t index, uint32_t* hz)
{
    // Without a rate list, index 0 yields 0 and later indices yield the end mark, both with status
    // 0.
    return AskOrDefault(h, 0x131, index, hz, index == 0 ? 0u : 0xFFFFFFFFu, true);
}

uint32_t RiviviUSB_GetRFConnectionStatus(void* h, uint32_t* out) { return InWord(h, kInfo, 0x302, 0, out); }
// The six counters occupy consecutive values, 0xF001 to 0xF006, with the three pre counts first.
uint32_t RiviviUSB_GetFlagAPreCount(void* h, uint32_t* out) { return InWord(h, kInfo, 61441, 0, out); }
uint32_t RiviviUSB_GetFlagBPreCount(void* h, uint32_t* out) { return InWord(h, kInfo, 61442, 0, out); }
uint32_t RiviviUSB_GetFlagCPreCount(void* h, uint32_t* out) { return InWord(h, kInfo, 61443, 0, out); }
uint32_t RiviviUSB_GetFlagAPostCount(void* h, uint32_t* out) { return InWord(h, kInfo, 61444, 0, out); }
uint32_t RiviviUSB_GetFlagBPostCount(void* h, uint32_t* out) { return InWord(h, kInfo, 61445, 0, out); }
uint32_t RiviviUSB_GetFlagCPostCount(void* h, uint32_t* out) { return InWord(h, kInfo, 61446, 0, out); }

// ---- array settings ------------------------------------------------------------------

uint32_t RiviviUSB_EnableDigitalIn(void* h, uint32_t mode, uint32_t s) { return OutWord(h, kArray, 1, s, mode); }
uint32_t RiviviUSB_SetDigitalOut(void* h, uint32_t a, uint32_t b) { return OutWords(h, kArray, 2, 0, {a, b}); }
uint32_t RiviviUSB_SetNumberOfChannels(void* h, uint32_t count, uint32_t s) { return OutWord(h, kArray, 3, s, count); }
// Shares value 3 with RiviviUSB_SetNumberOfChannels. The payload length tells the two apart: 16
// bytes here, 4 there.
uint32_t RiviviUSB_SetNumberOfAnalogChannels(void* h, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t s)
{
    return OutWords(h, kArray, 3, s, {a, b, c, d});
}
uint32_t RiviviUSB_EnableTimestamp(void* h, uint32_t on, uint32_t s) { return OutWord(h, kArray, 4, s, on); }
uint32_t RiviviUSB_EnableChecksum(void* h, uint32_t on, uint32_t s) { return OutWord(h, kArray, 5, s, on); }

uint32_t RiviviUSB_SetAudioChannels(void* h, uint32_t count, const void* buffer, uint32_t index)
{
    if (count && !buffer)
        return usbstatus::kInvalidParameter;
    // An entry takes eight bytes, so a count of 3 sends 24 bytes. The matching read uses value 9,
    // not 6.
    return Out(h, kArray, 6, index, buffer, count * 8);
}

uint32_t RiviviUSB_GetAudioChannels(void* h, uint32_t count, void* buffer, uint32_t* countRead, uint32_t index)
{
    if ((count && !buffer) || !countRead)
        return usbstatus::kInvalidParameter;
    // Starts at 0, so that *countRead, which is written on failure as well, reports no entries
    // when no byte count was delivered. An incomplete entry is dropped: 20 bytes count as 2.
    uint32_t got = 0;
    const uint32_t st = In(h, kArray, 9, index, buffer, count * 8, &got);
    *countRead = got / 8;
    return st;
}

uint32_t RiviviUSB_ResetChannelmap(void* h, uint32_t index) { return Out(h, kArray, 7, index, nullptr, 0); }
uint32_t RiviviUSB_SetChannelmap(void* h, uint8_t a, uint8_t b, uint32_t index)
{
    const uint8_t d[2] = {a, b};
    return Out(h, kArray, 8, index, d, 2);
}

uint32_t RiviviUSB_SetHWSelectedChannels(void* h, uint32_t size, const void* buffer, uint32_t index)
{
    // size is in bytes here, not in entries, and a null buffer is accepted only with size 0.
    if (size && !buffer)
        return usbstatus::kInvalidParameter;
    return Out(h, kArray, 10, index, buffer, size);
}

uint32_t RiviviUSB_GetHWSelectedChannels(void* h, uint32_t size, void* buffer, uint32_t* bytesRead, uint32_t index)
{
    if ((size && !buffer) || !bytesRead)
        return usbstatus::kInvalidParameter;
    return In(h, kArray, 10, index, buffer, size, bytesRead);
}

uint32_t RiviviUSB_SetRFLostBehaviour(void* h, uint8_t value, uint32_t index) { return Out(h, kArray, 11, index, &value, 1); }
uint32_t RiviviUSB_SetHeadstageOnOff(void* h, uint16_t value, uint32_t index) { return Out16(h, kArray, 12, index, value); }
uint32_t RiviviUSB_GetHeadstageOnOff(void* h, uint16_t* value, uint32_t index)
{
    // Cleared before the request, so a failed read leaves 0 and not the caller's old value. In16
    // still reports the null pointer.
    if (value)
        *value = 0;
    return In16(h, kArray, 12, index, value);
}
// Expects a position in the device's range list. RiviviUSB_SetVoltageRangeInMicroVolt looks that
// position up and then ends here.
uint32_t RiviviUSB_SetVoltageRangeByIndex(void* h, uint32_t s, uint32_t range) { return OutWord(h, kArray, 13, s, range); }
uint32_t RiviviUSB_SetRFFrequencyHeadstage(void* h, uint32_t hs, uint16_t v) { return Out16(h, kArray, 14, hs & 0xFF, v); }
uint32_t RiviviUSB_GetRFFrequencyHeadstage(void* h, uint32_t hs, uint16_t* v) { return In16(h, kArray, 14, hs & 0xFF, v); }
uint32_t RiviviUSB_SetRFFrequencyReceiver(void* h, uint32_t a, uint32_t b, uint16_t v)
{
    // The index is built as b * 2 + a, plus 8 for this setter: a 1 and b 2 give 13 here and 5 in
    // the Eeprom setter and the getter. Pairs get distinct indices only while a is 0 or 1.
    return Out16(h, kArray, 15, (b & 0xFF) * 2 + (a & 0xFF) + 8, v);
}
uint32_t RiviviUSB_SetRFFrequencyReceiverEeprom(void* h, uint32_t a, uint32_t b, uint16_t v)
{
    return Out16(h, kArray, 15, (b & 0xFF) * 2 + (a & 0xFF), v);
}
uint32_t RiviviUSB_GetRFFrequencyReceiver(void* h, uint32_t a, uint32_t b, uint16_t* v)
{
    return In16(h, kArray, 15, (b & 0xFF) * 2 + (a & 0xFF), v);
}
uint32_t RiviviUSB_SetSerialNumberHeadstage(void* h, uint16_t v) { return Out16(h, kArray, 16, 0, v); }
uint32_t RiviviUSB_GetSerialNumberHeadstage(void* h, uint16_t* v) { return In16(h, kArray, 16, 0, v); }
uint32_t RiviviUSB_SetSelectedHeadstage(void* h, uint8_t v) { return Out(h, kArray, 17, 0, &v, 1); }
uint32_t RiviviUSB_GetSelectedHeadstage(void* h, uint8_t* v)
{
    return v ? In(h, kArray, 17, 0, v, 1) : usbstatus::kInvalidParameter;
}
// Only sends the command. The outcome is fetched by a separate request, value 19.
uint32_t RiviviUSB_ScanForHeadstages(void* h) { return Out(h, kArray, 18, 0, nullptr, 0); }
uint32_t RiviviUSB_GetScanHeadstagesResult(void* h, uint8_t* v)
{
    return v ? In(h, kArray, 19, 0, v, 1) : usbstatus::kInvalidParameter;
}
uint32_t RiviviUSB_SetFilterParametersHeadstage(void* h, uint32_t index, uint32_t count, const uint32_t* buffer)
{
    if (count && !buffer)
        return usbstatus::kInvalidParameter;
    // The words are sent as they lie in memory, without the Put32 conversion used elsewhere, so
    // their byte order is that of the host.
    return Out(h, kArray, 20, index, buffer, count * 4);
}
uint32_t RiviviUSB_GetFilterParametersHeadstage(void* h, uint32_t index, uint32_t count, uint32_t* buffer)
{
    if (count && !buffer)
        return usbstatus::kInvalidParameter;
    return In(h, kArray, 20, index, buffer, count * 4);
}
uint32_t RiviviUSB_SetHasChecksum(void* h, uint32_t v, uint32_t index) { return OutWord(h, kArray, 21, index, v); }
uint32_t RiviviUSB_GetHasChecksum(void* h, uint32_t* v, uint32_t index) { return InWord(h, kArray, 21, index, v); }
uint32_t RiviviUSB_SetResetFilter(void* h, uint32_t v, uint32_t index) { return OutWord(h, kArray, 22, index, v); }
uint32_t RiviviUSB_GetResetFilter(void* h, uint32_t* v, uint32_t index) { return InWord(h, kArray, 22, index, v); }
// Written through the array request but read back by RiviviUSB_GetDataMode through the information
// request; both use value 23.
uint32_t RiviviUSB_SetDataMode(void* h, uint32_t s, uint32_t mode) { return OutWord(h, kArray, 23, s, mode); }

bool dev_IsArrayAdapterProduct(uint16_t product)
{
    // The first six products of the array systems' list are the adapters.
    return product >= 0xC501 && product <= 0xC506;
}

uint32_t RiviviUSB_GetAdapterType(void* h, uint32_t* type)
{
    // Offsets 8 and 10 of a USB device descriptor hold the vendor and product id. hal_IsObject has
    // to stand first, because the later terms read fields through the handle. A match answers 9999
    // without any request.
    if (hal_IsObject(h, kHalDevice) && H(h)->hasDescriptor && usbbytes::Le16(H(h)->descriptor + 8) == OvikVendorId &&
        dev_IsArrayAdapterProduct(usbbytes::Le16(H(h)->descriptor + 10))) {
        if (type)
            *type = 9999;
        return 0;
    }
    uint32_t w = 0;
    const uint32_t st = Ask(h, kArray, 26, 0, &w);
    // Devices that do not know the query also count as type 9999. Other failures are returned with
    // *type untouched.
    if (Stalled(st) || Wireless(st)) {
        if (type)
            *type = 9999;
        return 0;
    }
    if (st == 0 && type)
        *type = w;
    return st;
}

uint32_t RiviviUSB_GetRiviviLayout(void* h, uint32_t* layout)
{
    uint32_t w = 0;
    const uint32_t st = Ask(h, kArray, 27, 0, &w);
    if (st == 0 && layout)
        *layout = w;
    return st;
}

uint32_t RiviviUSB_SetWPAType(void* h, uint16_t v, uint32_t index) { return Out16(h, kArray, 28, index, v); }
uint32_t RiviviUSB_GetWPAType(void* h, uint16_t* v, uint32_t index) { return In16(h, kArray, 28, index, v); }
uint32_t RiviviUSB_SetWPADebugMode(void* h, uint32_t v, uint32_t index) { return OutWord(h, kArray, 29, index, v); }
uint32_t RiviviUSB_GetWPADebugMode(void* h, uint32_t* v, uint32_t index) { return InWord(h, kArray, 29, index, v); }
uint32_t RiviviUSB_SetRFPower(void* h, uint16_t v, uint32_t index) { return Out16(h, kArray, 30, index, v); }
uint32_t RiviviUSB_GetRFPower(void* h, uint16_t* v, uint32_t index) { return In16(h, kArray, 30, index, v); }
uint32_t RiviviUSB_SetDigitalData(void* h, uint32_t a, uint32_t b) { return OutWords(h, kArray, 59, 0, {a, b}); }
uint32_t RiviviUSB_GetDigitalData(void* h, uint8_t data[8])
{
    // Fetches eight bytes unparsed under the value that RiviviUSB_SetDigitalData writes its two
    // words to.
    return data ? In(h, kArray, 59, 0, data, 8) : usbstatus::kInvalidParameter;
}

uint32_t RiviviUSB_GetFilterConfiguration(void* h, int group, uint32_t index, int* first, uint32_t* second)
{
    uint8_t b[8] = {};
    // The group sits in the high byte of the index field: group 2 with index 3 gives 515. index
    // has to stay below 256 to keep the group intact.
    const uint32_t st = In(h, kArray, 99, (uint32_t(group) & 0xFF) * 256 + index, b, 8);
    if (st == 0) {
        // Either output may be null, and both are written only on success.
        if (first)
            *first = int(usbbytes::Le32(b));
        if (second)
            *second = usbbytes::Le32(b + 4);
    }
    return st;
}

uint32_t RiviviUSB_GetFilterConfigurationStruct(void* h, int group, uint32_t index, FilterConfiguration_t* out)
{
    if (!out)
        return usbstatus::kInvalidParameter;
    // Start values for the failure case: the struct below is filled regardless of the status and
    // then holds zeros.
    int first = 0;
    uint32_t second = 0;
    const uint32_t st = RiviviUSB_GetFilterConfiguration(h, group, index, &first, &second);
    out->first = uint32_t(first);
    out->second = second;
    // Splits the second word into its byte fields, with the lowest byte divided once more into
    // seven bits and one. 0x12345679 gives 0x12, 0x34, 0x56, 0x3C and 1.
    out->bits24to31 = second >> 24;
    out->bits16to23 = (second >> 16) & 0xFF;
    out->bits8to15 = (second >> 8) & 0xFF;
    out->bits1to7 = (second >> 1) & 0x7F;
    out->bit0 = second & 1;
    return st;
}

uint32_t Rivivi_GetCommand(void* h, uint32_t value, uint32_t index, void* buffer, uint32_t size, uint32_t* bytesRead)
{
    if (size && !buffer)
        return usbstatus::kInvalidParameter;
    uint32_t got = 0;
    // Passes any value number of the array request through, so settings without a function of
    // their own can be reached. The data is not converted in either direction.
    const uint32_t st = In(h, kArray, value, index, buffer, size, &got);
    if (bytesRead)
        *bytesRead = got;
    return st;
}

uint32_t Rivivi_SetCommand(void* h, uint32_t value, uint32_t index, const void* data, uint32_t size)
{
    if (size && !data)
        return usbstatus::kInvalidParameter;
    return Out(h, kArray, value, index, data, size);
}

// ---- channel groups --------------------------------------------------------------------

uint32_t RiviviUSB_GetNumberOfSupportedGroups(void* h, uint32_t* n, uint32_t sel)
{
    return InWord(h, kGroups, GroupValue(sel, 1), 0, n);
}
uint32_t RiviviUSB_GetGroupID(void* h, uint32_t index, uint32_t* group, uint32_t sel)
{
    if (index >= 256)
        return usbstatus::kOutOfRange;
    // The list position goes into the high byte of the index field, so position 2 is sent as 512,
    // whereas group ids are sent in the low byte. The limit of 256 keeps the product within 16
    // bits.
    return InWord(h, kGroups, GroupValue(sel, 2), index * 256, group);
}
uint32_t RiviviUSB_GetGroupNumberOfChannels(void* h, uint32_t g, uint32_t* n, uint32_t sel) { return GroupWord(h, 3, g, n, sel); }
uint32_t RiviviUSB_GetGroupType(void* h, uint32_t g, uint32_t* t, uint32_t sel) { return GroupWord(h, 4, g, t, sel); }
uint32_t RiviviUSB_EnableChannelsInGroup(void* h, uint32_t g, const uint32_t* words, uint32_t count, uint32_t sel)
{
    if (g >= 256)
        return usbstatus::kOutOfRange;
    // 0x3FFF words are 65532 bytes, the most whole words that fit the 16-bit length field of a
    // control request; one more would need 65536.
    if ((count && !words) || count > 0x3FFF)
        return usbstatus::kInvalidParameter;
    return Out(h, kGroups, GroupValue(sel, 5), g, words, count * 4);
}
uint32_t RiviviUSB_GetEnabledChannelsInGroup(void* h, uint32_t g, uint32_t* words, uint32_t count, uint32_t* countRead,
                                             uint32_t sel)
{
    if (g >= 256)
        return usbstatus::kOutOfRange;
    if ((count && !words) || !countRead || count > 0x3FFF)
        return usbstatus::kInvalidParameter;
    // The count handed back is in whole words, and it is written even if the transfer fails.
    uint32_t got = 0;
    const uint32_t st = In(h, kGroups, GroupValue(sel, 5), g, words, count * 4, &got);
    *countRead = got / 4;
    return st;
}
uint32_t RiviviUSB_GetGroupSampleSize(void* h, uint32_t g, uint32_t* s, uint32_t sel) { return GroupWord(h, 7, g, s, sel); }
uint32_t CMOSRivivi_GetGroupResolutionPerDigit(void* h, uint32_t g, uint32_t* o, uint32_t sel) { return GroupWord(h, 10, g, o, sel); }
uint32_t CMOSRivivi_GetGroupUnit(void* h, uint32_t g, uint32_t* o, uint32_t sel) { return GroupWord(h, 11, g, o, sel); }
uint32_t CMOSRivivi_GetGroupDCOffset(void* h, uint32_t g, uint32_t* o, uint32_t sel) { return GroupWord(h, 13, g, o, sel); }
uint32_t CMOSRivivi_GetGroupADCBitWidth(void* h, uint32_t g, uint32_t* o, uint32_t sel) { return GroupWord(h, 14, g, o, sel); }

// ---- potentiometers, trigger generator, UART --------------------------------------------

uint32_t RiviviUSB_SetTriggerPeriod(void* h, uint32_t period, uint32_t trigger) { return OutWord(h, kMisc, 0, trigger, period); }
uint32_t RiviviUSB_SetTriggerMaskValue(void* h, uint32_t mask, uint32_t value, uint32_t trigger)
{
    // Mask and value go out in one request, so the device receives them as a pair.
    return OutWords(h, kMisc, 1, trigger, {mask, value});
}
uint32_t RiviviUSB_UartCommand(void* h, const char* text, uint32_t size)
{
    if (size && !text)
        return usbstatus::kInvalidParameter;
    // Sends exactly size bytes; no terminating zero is added.
    return Out(h, kMisc, 16, 0, text, size);
}
uint32_t RiviviUSB_DacqSetPoti(void* h, uint32_t index, uint32_t value, uint32_t flag)
{
    // Any nonzero flag is sent as 1. Reading a potentiometer back uses value 33, not 32.
    return OutWords(h, kMisc, 32, index, {value, flag ? 1u : 0u});
}
uint32_t RiviviUSB_DacqGetPoti(void* h, uint32_t index, uint32_t* value) { return InWord(h, kMisc, 33, index, value); }

// ---- sample rate, routing, start and stop ------------------------------------------------

uint32_t RiviviUSB_SetSamplerateEx(void* h, uint32_t rate, uint32_t factor, uint32_t s)
{
    return OutWords(h, kSetRate, 0, s, {rate, factor});
}
uint32_t RiviviUSB_SetSamplerate(void* h, uint32_t rate, uint32_t s) { return RiviviUSB_SetSamplerateEx(h, rate, 1, s); }
uint32_t RiviviUSB_GetSamplerate(void* h, uint32_t s, uint32_t* rate)
{
    if (!rate)
        return usbstatus::kInvalidParameter;
    // The reply has room for two words, as the set request has, but only the first one, the rate,
    // is handed out.
    uint8_t b[8] = {};
    const uint32_t st = In(h, kGetRate, 0, s, b, 8);
    if (st == 0)
        *rate = usbbytes::Le32(b);
    return st;
}
uint32_t RiviviUSB_SetDigitalSource(void* h, uint32_t target, uint32_t index, uint32_t value)
{
    // target packs the route to a setting: bits 16 to 23 are the request code and the low 16 bits
    // the value. 0x002E003B therefore means request 0x2E with value 0x3B. Bits 24 to 31 are
    // ignored.
    return OutWord(h, uint8_t((target >> 16) & 0xFF), target & 0xFFFF, index, value);
}
uint32_t RiviviUSB_GetDigitalSource(void* h, uint32_t target, uint32_t index, uint32_t* value)
{
    return InWord(h, uint8_t((target >> 16) & 0xFF), target & 0xFFFF, index, value);
}
uint32_t RiviviUSB_Start(void* h) { return OvikUsb_Start(h, 1, 0, 0); }
uint32_t RiviviUSB_Stop(void* h) { return OvikUsb_Stop(h, 1, 0, 0, 0); }

// ---- computed ----------------------------------------------------------------------------

uint32_t RiviviUSB_GetAnalogValueUnit(void*, uint32_t, int, int* unit)
{
    // Answers without touching the device. Volts are also the base that the exponents of the range
    // and resolution functions refer to.
    if (unit)
        *unit = AnalogUnitVolt;
    return 0;
}

uint32_t RiviviUSB_GetGainForGroup(void* h, int group, uint32_t* gain)
{
    // Only these two groups have a gain; any other one fails without a request.
    if (group == DacqGroupChannelElectrode)
        return RiviviUSB_GetGain(h, gain);
    if (group == DacqGroupChannelAnalog)
        return RiviviUSB_GetAnalogGain(h, gain);
    return kRequestFailed;
}

namespace {
// Serves three exported getters, with field naming the part of ModeInfo to return. The mode is
// asked anew on each call, so a changed data mode takes effect at once.
uint32_t ModeQuery(void* h, uint32_t stream, int* out, int ModeInfo::*field)
{
    if (!out)
        return usbstatus::kInvalidParameter;
    uint32_t mode = 0;
    const uint32_t st = RiviviUSB_GetDataMode(h, stream, &mode);
    if (st == 0)
        *out = InfoOf(mode).*field;
    return st;
}
} // namespace

uint32_t RiviviUSB_GetAdcZero(void* h, uint32_t s, int, int* zero) { return ModeQuery(h, s, zero, &ModeInfo::zero); }
uint32_t RiviviUSB_GetDataFormat(void* h, uint32_t s, int, int* bits) { return ModeQuery(h, s, bits, &ModeInfo::format); }
uint32_t RiviviUSB_GetNumberOfDataBits(void* h, uint32_t s, int, int* bits) { return ModeQuery(h, s, bits, &ModeInfo::bits); }

uint32_t RiviviUSB_GetVoltageRangeInMicroVolt(void* h, uint32_t stream, uint32_t* uv)
{
    if (!uv)
        return usbstatus::kInvalidParameter;
    uint32_t index = 0;
    const uint32_t st = Ask(h, kInfo, 22, stream, &index);
    // Without a range index there is nothing to look up, so the default is returned and the second
    // request is skipped.
    if (Stalled(st) || IsNotKnown(st, index)) {
        *uv = kDefaultRangeUv;
        return 0;
    }
    if (st != 0)
        return st;
    // Second request: the index just read selects the entry. An index behind the end of the list
    // returns the end mark with status 0.
    return RiviviUSB_HWInfo_GetVoltageRangeInMicroVoltByIndex(h, index, uv);
}

uint32_t RiviviUSB_GetVoltageRangeInMilliVolt(void* h, uint32_t stream, uint32_t* mv)
{
    if (!mv)
        return usbstatus::kInvalidParameter;
    uint32_t index = 0;
    const uint32_t st = Ask(h, kInfo, 22, stream, &index);
    if (Stalled(st) || IsNotKnown(st, index)) {
        *mv = kDefaultRangeUv / 1000;
        return 0;
    }
    if (st != 0)
        return st;
    return RiviviUSB_HWInfo_GetVoltageRangeInMilliVoltByIndex(h, index, mv);
}

uint32_t RiviviUSB_SetVoltageRangeInMicroVolt(void* h, uint32_t stream, uint32_t uv)
{
    // The device's list ends with -1; a list that never ends is not followed past 256 entries.
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t v = 0;
        // One request per entry. An entry that cannot be read, or is too large to express, ends
        // the search with its status.
        const uint32_t st = RiviviUSB_HWInfo_GetVoltageRangeInMicroVoltByIndex(h, i, &v);
        if (st != 0)
            return st;
        // The comparison is exact, so 4096001 does not select a 4096000 range. Without a match the
        // result is a stall status and no setting is sent.
        if (v == uv)
            return RiviviUSB_SetVoltageRangeByIndex(h, stream, i);
        if (v == 0xFFFFFFFF)
            return usbstatus::kStall;
    }
    return usbstatus::kStall;
}

uint32_t RiviviUSB_GetHardwareMaxRange(void* h, uint32_t s, int group, int* mantissa, int* exponent)
{
    return HardwareRange(h, s, group, mantissa, exponent, false);
}

// Takes the range as symmetric: the result is the maximum with its sign reversed.
uint32_t RiviviUSB_GetHardwareMinRange(void* h, uint32_t s, int group, int* mantissa, int* exponent)
{
    return HardwareRange(h, s, group, mantissa, exponent, true);
}

uint32_t RiviviUSB_GetResolutionPerDigit(void* h, uint32_t stream, int group, int* mantissa, int* exponent)
{
    if (!mantissa || !exponent)
        return usbstatus::kInvalidParameter;
    uint32_t uv = 0, gain = 0;
    int bits = 0;
    // The three queries run in sequence, and a failure skips the rest, so the outputs stay
    // untouched unless range, bits and gain have all arrived.
    uint32_t st = RiviviUSB_GetVoltageRangeInMicroVolt(h, stream, &uv);
    if (st == 0)
        st = RiviviUSB_GetNumberOfDataBits(h, stream, group, &bits);
    if (st == 0)
        st = RiviviUSB_GetGainForGroup(h, group, &gain);
    if (st != 0)
        return st;
    if (gain == 0) {
        *mantissa = 0;
        *exponent = 0;
        return kRequestFailed;
    }
    // 128 bits: the product of any 32-bit range and 10^12 fits.
    unsigned __int128 m = static_cast<unsigned __int128>(uv) * 1000000000000ULL;
    // bits is 16 or 24, so this divides by 2^15 or 2^23, the number of steps on one side of zero.
    // 4096000 microvolts at 16 bits give 125000000000000, and a gain of 1100000 then leaves
    // 113636363 with exponent 15, about 113.6 nV per step.
    m >>= (bits - 1);
    m /= gain;
    int e = 15;
    // Same reduction as in HardwareRange. At a gain of 1000 the example above gives 125000000000,
    // which becomes 1250000000 with exponent 13, or 125 microvolts.
    while (m > static_cast<unsigned __int128>(std::numeric_limits<int>::max())) {
        m /= 10;
        --e;
    }
    *mantissa = int(m);
    *exponent = e;
    return 0;
}

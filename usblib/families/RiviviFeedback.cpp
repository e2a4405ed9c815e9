#include "usblib/families/RiviviFeedback.h"

#include "usblib/MkFilter.h"
#include "usblib/UsbStatus.h"
#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/FamilyWords.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wire values are copied as they lie");

namespace {

// A packed payload built field by field, as long as a coefficient list.
class FeedbackPayload {
public:
    template <class T>
    FeedbackPayload& Put(T v)
    {
        uint8_t b[sizeof(T)];
        std::memcpy(b, &v, sizeof b);
        bytes_.insert(bytes_.end(), b, b + sizeof b);
        return *this;
    }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

uint32_t FeedbackOut(void* h, uint16_t command, const void* data, uint32_t length)
{
    return OvikUsb_VendorRequestOut(h, feedback::kRequest, command, 0, length ? data : nullptr, length);
}

// A word list must fit one transfer (16-bit length).
bool FeedbackWordsFit(int count, size_t width, const void* values)
{
    return count >= 0 && size_t(count) * width <= 0xFFFF && (count == 0 || values);
}

// Older products read the thresholds as 16-bit offset binary.
bool FeedbackNarrowThresholds(void* h)
{
    const uint8_t* d = OvikUsb_hal_GetDeviceDescriptor(h);
    if (!d)
        return false;
    const uint16_t vendor = uint16_t(d[8] | d[9] << 8), product = uint16_t(d[10] | d[11] << 8);
    return vendor == family::kProductRangeVendorId && (product == 0xC540 || (product >= 0xC504 && product <= 0xC508));
}

// Round half away from zero, as the device's fixed-point words are defined.
bool FeedbackRoundAway(double x, int64_t& out)
{
    const double r = std::trunc(x > 0 ? x + 0.5 : x - 0.5);
    if (!std::isfinite(r) || std::fabs(r) >= 9.2e18)
        return false;
    out = int64_t(r);
    return true;
}

// Largest magnitude, scaled just above it so that every word stays inside the
// signed range; false when the list gives nothing to scale by.
bool FeedbackNormaliser(int count, const double* values, double factor, double& m)
{
    m = 0;
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(values[i]))
            return false;
        m = std::fmax(m, std::fabs(values[i]));
    }
    m *= factor;
    return m > 0;
}

} // namespace

namespace feedback {

bool ConvertCoefficients(unsigned char n, int count, const double* values, std::vector<uint8_t>& payload,
                         bool& wide)
{
    if (count < 0 || count % 2 != 0 || (count > 0 && !values))
        return false;
    FeedbackPayload p;
    const int low7 = n & 0x7F;
    const bool narrow = low7 >= 8 && low7 <= 15;
    // The words must fit one transfer.
    if (size_t(count) * (narrow ? 2 : 4) > 0xFFFF)
        return false;
    if (narrow) {
        double m = 0;
        if (!FeedbackNormaliser(count, values, 1.000030517578125, m))
            return false;
        for (int i = 0; i < count; ++i)
            p.Put(int16_t(int32_t(std::rint(values[i] / m * 32768.0))));
        wide = false;
    } else if (n >= 16 && n <= 23) {
        double m = 0;
        if (!FeedbackNormaliser(count, values, 1.0000000004656613, m))
            return false;
        for (int i = 0; i < count; ++i)
            p.Put(int32_t(std::rint(values[i] / m * 2147483648.0)));
        wide = true;
    } else if (n >= 24 && n <= 31) {
        const int half = count / 2;
        for (int k = 0; k < count; ++k) {
            int64_t r = 0;
            uint32_t word = 0;
            if (k >= half) {
                if (!FeedbackRoundAway(values[k] * 1073741824.0, r))
                    return false;
                word = uint32_t(uint64_t(r));
            } else if (count == 6 && k == 1) {
                if (!FeedbackRoundAway(values[k] * 32768.0, r))
                    return false;
                word = (uint32_t(uint64_t(r)) & 0x1FFFFu) << 15;
            } else {
                if (!FeedbackRoundAway(values[k] * 65536.0, r))
                    return false;
                word = (uint32_t(uint64_t(r)) & 0x3FFFFu) << 14;
            }
            p.Put(word);
        }
        wide = true;
    } else {
        return false;
    }
    payload = p.Bytes();
    return true;
}

} // namespace feedback

extern "C" {

#define RIVIVI_FEEDBACK_RECORD_DEF(Name, Command, Parameters, Fields)                            \
    uint32_t RiviviUsb_Feedback##Name(void* h, RIVIVI_FEEDBACK_LIST Parameters)                  \
    {                                                                                            \
        return family::WriteFields(h, feedback::kRequest, Command, 0, RIVIVI_FEEDBACK_LIST Fields); \
    }
RIVIVI_FEEDBACK_RECORD_ROWS(RIVIVI_FEEDBACK_RECORD_DEF)
#undef RIVIVI_FEEDBACK_RECORD_DEF

uint32_t RiviviUsb_FeedbackGetSampleTimerCount(void* h, unsigned* first, unsigned* second, unsigned char* third)
{
    uint8_t b[12] = {};
    uint32_t got = 0;
    const uint32_t st = OvikUsb_VendorRequestIn(h, feedback::kRequest, feedback::kSampleTimer, 0, b, sizeof b, &got);
    if (got != sizeof b)
        return feedback::kRequestFailed;
    uint32_t w0 = 0, w1 = 0;
    std::memcpy(&w0, b, 4);
    std::memcpy(&w1, b + 4, 4);
    // The product is kept modulo 2^32 before the division, as the device's figures are.
    if (first)
        *first = uint32_t(w0 * 100u) / 48u;
    if (second)
        *second = uint32_t(w1 * 100u) / 48u;
    if (third)
        *third = b[8];
    return st;
}

uint32_t RiviviUsb_FeedbackSetFilterParameter(void* h, unsigned char n, int count, short* values)
{
    if (!FeedbackWordsFit(count, 2, values))
        return feedback::kRefused;
    return FeedbackOut(h, uint16_t(feedback::kFilterBase + n), values, uint32_t(count) * 2);
}

uint32_t RiviviUsb_FeedbackSetFilterParameter32(void* h, unsigned char n, int count, int* values)
{
    if (!FeedbackWordsFit(count, 4, values))
        return feedback::kRefused;
    return FeedbackOut(h, uint16_t(feedback::kFilterBase + n), values, uint32_t(count) * 4);
}

uint32_t RiviviUsb_FeedbackSetChannelFilter(void* h, short channel, char filter)
{
    return family::WriteFields(h, feedback::kRequest, feedback::kChannelFilter, 0, channel,
                               int16_t(static_cast<signed char>(filter)));
}

uint32_t RiviviUsb_FeedbackSetGlobalChannelFilter(void* h, char filter, unsigned short a, unsigned short b)
{
    return family::WriteFields(h, feedback::kRequest, feedback::kChannelFilter, 0, uint16_t(0xFFFF),
                               int16_t(static_cast<signed char>(filter)), a, b);
}

uint32_t RiviviUsb_FeedbackSetFilterOff(void* h) { return RiviviUsb_FeedbackSetChannelFilter(h, -1, char(-2)); }

uint32_t RiviviUsb_FeedbackSetSpikeDetectorThreshold(void* h, unsigned short a, unsigned short b, unsigned short c,
                                                     unsigned short d, unsigned short e, int low, int high, short f)
{
    if (!h)
        return usbstatus::kInvalidParameter;
    if (FeedbackNarrowThresholds(h))
        return family::WriteFields(h, feedback::kRequest, feedback::kSpikeThreshold, 0, a, b, c, d, e,
                                   uint16_t(uint32_t(low) + 0x8000u), uint16_t(uint32_t(high) + 0x8000u), f);
    return family::WriteFields(h, feedback::kRequest, feedback::kSpikeThreshold, 0, a, b, c, d, e, int32_t(low),
                               int32_t(high), f);
}

uint32_t RiviviUsb_FeedbackSetLogic(void* h, unsigned short a, unsigned short* terms, unsigned short c, unsigned d)
{
    if (!terms)
        return usbstatus::kInvalidParameter;
    return family::WriteFields(h, feedback::kRequest, feedback::kLogic, 0, a, terms[0], terms[1], terms[2], terms[3],
                               terms[4], c, uint32_t(d));
}

uint32_t RiviviUsb_FeedbackSetAnalogSource(void* h, AnalogSourceEnum source, unsigned a, unsigned b)
{
    return family::WriteFields(h, feedback::kRequest, uint16_t(feedback::kAnalogSourceBase + unsigned(source)), 0,
                               uint32_t(a), uint32_t(b));
}

} // extern "C"

// ---- the class members: the exports on the owner's handle, codes unchanged ----

#define RIVIVI_FEEDBACK_RECORD_MEMBER_DEF(Name, Command, Parameters, Fields)                                 \
    uint32_t CRiviviFeedbackFunction::Feedback##Name Parameters const                                       \
    {                                                                                                       \
        return family::Returning(RiviviUsb_Feedback##Name(GetDeviceHandle(), RIVIVI_FEEDBACK_LIST Fields)); \
    }
RIVIVI_FEEDBACK_RECORD_ROWS(RIVIVI_FEEDBACK_RECORD_MEMBER_DEF)
#undef RIVIVI_FEEDBACK_RECORD_MEMBER_DEF

uint32_t CRiviviFeedbackFunction::FeedbackGetSampleTimerCount(unsigned& first, unsigned& second,
                                                              unsigned char& third) const
{
    return family::Returning(RiviviUsb_FeedbackGetSampleTimerCount(GetDeviceHandle(), &first, &second, &third));
}
uint32_t CRiviviFeedbackFunction::FeedbackSetFilterParameter(unsigned char n, int count, short* values) const
{
    return family::Returning(RiviviUsb_FeedbackSetFilterParameter(GetDeviceHandle(), n, count, values));
}
uint32_t CRiviviFeedbackFunction::FeedbackSetFilterParameter32(unsigned char n, int count, int* values) const
{
    return family::Returning(RiviviUsb_FeedbackSetFilterParameter32(GetDeviceHandle(), n, count, values));
}
uint32_t CRiviviFeedbackFunction::FeedbackSetChannelFilter(short channel, char filter) const
{
    return family::Returning(RiviviUsb_FeedbackSetChannelFilter(GetDeviceHandle(), channel, filter));
}
uint32_t CRiviviFeedbackFunction::FeedbackSetGlobalChannelFilter(char filter, unsigned short a,
                                                                 unsigned short b) const
{
    return family::Returning(RiviviUsb_FeedbackSetGlobalChannelFilter(GetDeviceHandle(), filter, a, b));
}
uint32_t CRiviviFeedbackFunction::FeedbackSetFilterOff() const
{
    return family::Returning(RiviviUsb_FeedbackSetFilterOff(GetDeviceHandle()));
}
uint32_t CRiviviFeedbackFunction::FeedbackSetSpikeDetectorThreshold(unsigned short a, unsigned short b,
                                                                    unsigned short c, unsigned short d,
                                                                    unsigned short e, int low, int high,
                                                                    short f) const
{
    return family::Returning(
        RiviviUsb_FeedbackSetSpikeDetectorThreshold(GetDeviceHandle(), a, b, c, d, e, low, high, f));
}
uint32_t CRiviviFeedbackFunction::FeedbackSetLogic(unsigned short a, unsigned short* terms, unsigned short c,
                                                   unsigned d) const
{
    return family::Returning(RiviviUsb_FeedbackSetLogic(GetDeviceHandle(), a, terms, c, d));
}
uint32_t CRiviviFeedbackFunction::FeedbackSetAnalogSource(AnalogSourceEnum source, unsigned a, unsigned b) const
{
    return family::Returning(RiviviUsb_FeedbackSetAnalogSource(GetDeviceHandle(), source, a, b));
}

uint32_t CRiviviFeedbackFunction::FeedbackSetIIRFilterParameter(unsigned char n, int count, double* values) const
{
    std::vector<uint8_t> words;
    bool wide = false;
    if (!feedback::ConvertCoefficients(n, count, values, words, wide))
        return feedback::kRefused;
    // The words are already in wire order; both raw forms send them as they lie.
    return family::Returning(FeedbackOut(GetDeviceHandle(), uint16_t(feedback::kFilterBase + n),
                                         words.data(), uint32_t(words.size())));
}

uint32_t CRiviviFeedbackFunction::FeedbackSetMkFilter(unsigned char n, char* kind, double parameter, char* pass,
                                                      int order, double corner1, double corner2) const
{
    if (order < 1 || !kind || !pass)
        return feedback::kRefused;
    // No design holds more than 512 zeros, so no order needs longer arrays.
    const size_t room = size_t(std::min(order, 512)) * 2 + 1;
    std::vector<double> numerator(room), denominator(room);
    const int c = mkfilter(kind, parameter, pass, order, corner1, corner2, numerator.data(), denominator.data());
    if (c < 1 || size_t(c) > room)
        return feedback::kRefused;
    std::vector<double> list;
    list.reserve(2 * room);
    list.insert(list.end(), numerator.begin(), numerator.begin() + c);
    list.insert(list.end(), denominator.begin(), denominator.begin() + c);
    return FeedbackSetIIRFilterParameter(n, 2 * c, list.data());
}

#include "usblib/FilterConfiguration.h"

#include "usblib/RiviviUsbApi.h"
#include "usblib/UsbBytes.h"
#include "usblib/UsbStatus.h"

#include <cstring>
#include <initializer_list>

namespace {

enum Command : uint32_t {
    kSetParameter = 102,
    kMakePermanent = 103,
    kErasePermanent = 104,
    kHighpassEnable = 32,
    kHighpassReset = 62,
};

// Group and channel share the request index, a byte each.
bool IndexOf(int group, uint32_t channel, uint32_t& index)
{
    if (group < 0 || group >= 256 || channel >= 256)
        return false;
    index = (static_cast<uint32_t>(group) << 8) | channel;
    return true;
}

uint8_t* PutCoefficients(uint8_t* p, const FilterCoefficients_t& set)
{
    for (double v : set.c) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        usbbytes::Put32(p, static_cast<uint32_t>(bits));
        usbbytes::Put32(p + 4, static_cast<uint32_t>(bits >> 32));
        p += 8;
    }
    return p;
}

uint8_t* PutSettings(uint8_t* p, const FilterConfiguration_t& s)
{
    for (uint32_t w : {s.first, s.second, s.bits24to31, s.bits16to23, s.bits8to15, s.bits1to7, s.bit0}) {
        usbbytes::Put32(p, w);
        p += 4;
    }
    return p;
}

uint32_t SendParameters(void* h, int group, uint32_t channel, const FilterCoefficients_t* first,
                        const FilterCoefficients_t* second, const FilterConfiguration_t* settings)
{
    uint32_t index = 0;
    if (!IndexOf(group, channel, index))
        return usbstatus::kOutOfRange;
    if (!first || !settings)
        return usbstatus::kInvalidParameter;
    uint8_t data[2 * sizeof(FilterCoefficients_t) + sizeof(FilterConfiguration_t)];
    uint8_t* p = PutCoefficients(data, *first);
    if (second)
        p = PutCoefficients(p, *second);
    p = PutSettings(p, *settings);
    return Rivivi_SetCommand(h, kSetParameter, index, data, static_cast<uint32_t>(p - data));
}

uint32_t SendIndexOnly(void* h, uint32_t command, int group, uint32_t channel)
{
    uint32_t index = 0;
    if (!IndexOf(group, channel, index))
        return usbstatus::kOutOfRange;
    return Rivivi_SetCommand(h, command, index, nullptr, 0);
}

} // namespace

extern "C" {

uint32_t FilterConfiguration_SetFilterParameterOneSet(void* h, int group, uint32_t channel,
                                                      const FilterCoefficients_t* set,
                                                      const FilterConfiguration_t* settings)
{
    return SendParameters(h, group, channel, set, nullptr, settings);
}

uint32_t FilterConfiguration_SetFilterParameterTwoSets(void* h, int group, uint32_t channel,
                                                       const FilterCoefficients_t* first,
                                                       const FilterCoefficients_t* second,
                                                       const FilterConfiguration_t* settings)
{
    if (!second)
        return usbstatus::kInvalidParameter;
    return SendParameters(h, group, channel, first, second, settings);
}

uint32_t FilterConfiguration_SetFilterParameterPermanent(void* h, int group, uint32_t channel)
{
    return SendIndexOnly(h, kMakePermanent, group, channel);
}

uint32_t FilterConfiguration_EraseFilterParameterPermanent(void* h, int group, uint32_t channel)
{
    return SendIndexOnly(h, kErasePermanent, group, channel);
}

uint32_t FilterConfiguration_SetHighpassFilterEnable(void* h, bool enable)
{
    uint8_t word[4];
    usbbytes::Put32(word, enable ? 1u : 0u);
    return Rivivi_SetCommand(h, kHighpassEnable, 0, word, sizeof word);
}

uint32_t FilterConfiguration_GetHighpassFilterEnable(void* h, uint32_t* word)
{
    if (!word)
        return usbstatus::kInvalidParameter;
    uint8_t data[4] = {};
    uint32_t read = 0;
    const uint32_t status = Rivivi_GetCommand(h, kHighpassEnable, 0, data, sizeof data, &read);
    *word = usbbytes::Le32(data);
    return status;
}

uint32_t FilterConfiguration_ResetHighpassFilter(void* h)
{
    return Rivivi_SetCommand(h, kHighpassReset, 0, nullptr, 0);
}

} // extern "C"

CFilterConfiguration::CFilterConfiguration(COvikUsb* device) : COvikUsbFunction(device) {}
CFilterConfiguration::~CFilterConfiguration() = default;

void CFilterConfiguration::SetFilterParameter(DacqGroupChannelEnum group, uint32_t channel,
                                              const FilterCoefficients_t& set, const FilterConfiguration_t& settings)
{
    ThrowCUsbExceptionOnError(
        FilterConfiguration_SetFilterParameterOneSet(GetDeviceHandle(), group, channel, &set, &settings));
}

void CFilterConfiguration::SetFilterParameter(DacqGroupChannelEnum group, uint32_t channel,
                                              const FilterCoefficients_t& first, const FilterCoefficients_t& second,
                                              const FilterConfiguration_t& settings)
{
    ThrowCUsbExceptionOnError(FilterConfiguration_SetFilterParameterTwoSets(GetDeviceHandle(), group, channel, &first,
                                                                            &second, &settings));
}

void CFilterConfiguration::SetFilterParameterPermanent(DacqGroupChannelEnum group, uint32_t channel)
{
    ThrowCUsbExceptionOnError(FilterConfiguration_SetFilterParameterPermanent(GetDeviceHandle(), group, channel));
}

void CFilterConfiguration::EraseFilterParameterPermanent(DacqGroupChannelEnum group, uint32_t channel)
{
    ThrowCUsbExceptionOnError(FilterConfiguration_EraseFilterParameterPermanent(GetDeviceHandle(), group, channel));
}

void CFilterConfiguration::SetHighpassFilterEnable(bool enable)
{
    ThrowCUsbExceptionOnError(FilterConfiguration_SetHighpassFilterEnable(GetDeviceHandle(), enable));
}

bool CFilterConfiguration::GetHighpassFilterEnable()
{
    uint32_t word = 0;
    ThrowCUsbExceptionOnError(FilterConfiguration_GetHighpassFilterEnable(GetDeviceHandle(), &word));
    return (word & 1u) != 0;
}

void CFilterConfiguration::ResetHighpassFilter()
{
    ThrowCUsbExceptionOnError(FilterConfiguration_ResetHighpassFilter(GetDeviceHandle()));
}

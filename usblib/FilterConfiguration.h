#pragma once
// Hardware filters of the array devices: coefficient sets and filter settings are
// loaded into a channel's filter, made permanent or erased, and the device's
// high-pass filter is switched, each through one command of the array family.

#include "usblib/DacqTypes.h"
#include "usblib/OvikUsbExport.h"
#include "usblib/OvikUsbFunction.h"

#include <cstdint>

// The coefficients of one filter stage, sent to the device unchanged.
struct FilterCoefficients_t {
    double c[5];
};
static_assert(sizeof(FilterCoefficients_t) == 40, "five 64-bit values");

extern "C" {
OVIKUSB_API uint32_t FilterConfiguration_SetFilterParameterOneSet(void* h, int group, uint32_t channel,
                                                                  const FilterCoefficients_t* set,
                                                                  const FilterConfiguration_t* settings);
OVIKUSB_API uint32_t FilterConfiguration_SetFilterParameterTwoSets(void* h, int group, uint32_t channel,
                                                                   const FilterCoefficients_t* first,
                                                                   const FilterCoefficients_t* second,
                                                                   const FilterConfiguration_t* settings);
OVIKUSB_API uint32_t FilterConfiguration_SetFilterParameterPermanent(void* h, int group, uint32_t channel);
OVIKUSB_API uint32_t FilterConfiguration_EraseFilterParameterPermanent(void* h, int group, uint32_t channel);
OVIKUSB_API uint32_t FilterConfiguration_SetHighpassFilterEnable(void* h, bool enable);
OVIKUSB_API uint32_t FilterConfiguration_GetHighpassFilterEnable(void* h, uint32_t* word);
OVIKUSB_API uint32_t FilterConfiguration_ResetHighpassFilter(void* h);
}

class OVIKUSB_API CFilterConfiguration : public COvikUsbFunction {
public:
    explicit CFilterConfiguration(COvikUsb* device);
    CFilterConfiguration(const CFilterConfiguration&) = default;
    CFilterConfiguration& operator=(const CFilterConfiguration&) = default;
    ~CFilterConfiguration() override;

    void SetFilterParameter(DacqGroupChannelEnum group, uint32_t channel, const FilterCoefficients_t& set,
                            const FilterConfiguration_t& settings);
    void SetFilterParameter(DacqGroupChannelEnum group, uint32_t channel, const FilterCoefficients_t& first,
                            const FilterCoefficients_t& second, const FilterConfiguration_t& settings);
    void SetFilterParameterPermanent(DacqGroupChannelEnum group, uint32_t channel);
    void EraseFilterParameterPermanent(DacqGroupChannelEnum group, uint32_t channel);
    void SetHighpassFilterEnable(bool enable);
    bool GetHighpassFilterEnable();
    void ResetHighpassFilter();
};

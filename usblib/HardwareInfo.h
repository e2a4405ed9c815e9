#pragma once
// Hardware information of an acquisition device: channel counts, the sample
// rates and input voltage ranges it offers (the ranges also as display texts).
// The list and text operations sit on a few per-device primitives.

#include "usblib/OvikUsbExport.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class OVIKUSB_API CHWInfo {
public:
    virtual ~CHWInfo();
    virtual uint32_t GetNumberOfAnalogChannels(unsigned int& n) = 0;
    virtual uint32_t GetNumberOfDigitalChannels(unsigned int& n) = 0;
    virtual bool IsUsbHardware() = 0;
    virtual std::vector<int> GetSampleRates();
    virtual std::vector<int> GetVoltageRangesInMicroVolt();
    virtual std::vector<int> GetVoltageRangesInMilliVolt();
    virtual std::vector<std::string> GetVoltageRangeTexts();
    virtual std::vector<std::pair<int, std::string>> GetVoltageRanges();
    virtual int GetVoltageRangeInMilliVoltByIndex(int index) = 0;
    virtual bool HasSeveralVoltageRanges();
    virtual int GetVoltageRangeInMicroVoltByIndex(int index) = 0;
    virtual bool UsesLargestVoltageRangeOnly() = 0;
    virtual int GetSampleRateByIndex(int index) = 0;
};

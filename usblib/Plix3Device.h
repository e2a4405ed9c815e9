#pragma once
// The PLIX 3 acquisition interface: a USB acquisition device of the array
// family that answers device kind 8000, owns the stimulus function of its
// stimulus memory, and adds the interface's own operations (amplifier buses,
// clipping, amplifier EEPROMs, ADC offsets, digital ports, sample interval,
// DAC idle values), each raising a failing status.

#include "usblib/OvikUsbExport.h"
#include "usblib/Plix3Api.h"
#include "usblib/RiviviUsbDevice.h"

class CStimulusFunction;

class OVIKUSB_API CPLIX3Device : public CRiviviUSBDevice {
public:
    CPLIX3Device();
    // The stimulus function is owned: copies would release it twice.
    CPLIX3Device(const CPLIX3Device&) = delete;
    CPLIX3Device& operator=(const CPLIX3Device&) = delete;
    ~CPLIX3Device() override;

    DeviceEnum GetDeviceEnum() override { return 8000; }

    CStimulusFunction* StimulusFunction() { return Stimulus; }
    void DummyCommand(unsigned int value);
    unsigned int GetADCOffset(PLIX3_ADC_Channel_Enum channel);
    void SetADCOffset(PLIX3_ADC_Channel_Enum channel, unsigned int offset);
    int GetDacIdleValue(unsigned int channel);
    void SetDacIdleValue(unsigned int channel, int value);
    bool GetDacUseIdleValue(unsigned int channel);
    void SetDacUseIdleValue(unsigned int channel, bool use);
    unsigned short GetDacqRunStatus();
    unsigned short GetDigInState();
    void SetDigOutState(unsigned short state);
    unsigned int GetSampleInterval();
    void SetSampleInterval(unsigned int interval);
    unsigned int ReadClipping(PLIX3_KORV5_Bus_Enum bus);
    void SendCommand(PLIX3_KORV5_Bus_Enum bus, unsigned short word);
    void GetEEpromPage(unsigned int page, signed char* buffer, int length, unsigned int& bytesRead,
                       PLIX3_KORV5_Bus_Enum bus);
    void SetEEpromPage(unsigned int page, signed char* buffer, int length, PLIX3_KORV5_Bus_Enum bus);

private:
    CStimulusFunction* Stimulus;
};

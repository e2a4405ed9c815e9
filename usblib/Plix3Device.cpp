#include "usblib/Plix3Device.h"

#include "usblib/StimulusFunction.h"

#define HANDLE GetDeviceHandle()

CPLIX3Device::CPLIX3Device() : Stimulus(new CStimulusFunction(this)) {}

CPLIX3Device::~CPLIX3Device() { delete Stimulus; }

void CPLIX3Device::DummyCommand(unsigned int v) { ThrowCUsbExceptionOnError(PLIX3_DummyCommand(HANDLE, int(v))); }

unsigned int CPLIX3Device::GetADCOffset(PLIX3_ADC_Channel_Enum ch)
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(PLIX3_GetADCOffset(HANDLE, ch, &v));
    return v;
}

void CPLIX3Device::SetADCOffset(PLIX3_ADC_Channel_Enum ch, unsigned int offset)
{
    ThrowCUsbExceptionOnError(PLIX3_SetADCOffset(HANDLE, ch, int(offset)));
}

int CPLIX3Device::GetDacIdleValue(unsigned int ch)
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(PLIX3_GetDacIdleValue(HANDLE, int(ch), &v));
    return int(v);
}

void CPLIX3Device::SetDacIdleValue(unsigned int ch, int value)
{
    ThrowCUsbExceptionOnError(PLIX3_SetDacIdleValue(HANDLE, int(ch), value));
}

bool CPLIX3Device::GetDacUseIdleValue(unsigned int ch)
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(PLIX3_GetDacUseIdleValue(HANDLE, int(ch), &v));
    return v != 0;
}

void CPLIX3Device::SetDacUseIdleValue(unsigned int ch, bool use)
{
    ThrowCUsbExceptionOnError(PLIX3_SetDacUseIdleValue(HANDLE, int(ch), use ? 1 : 0));
}

unsigned short CPLIX3Device::GetDacqRunStatus()
{
    uint16_t v = 0;
    ThrowCUsbExceptionOnError(PLIX3_GetDacqRunStatus(HANDLE, &v));
    return v;
}

unsigned short CPLIX3Device::GetDigInState()
{
    uint16_t v = 0;
    ThrowCUsbExceptionOnError(PLIX3_GetDigInState(HANDLE, &v));
    return v;
}

void CPLIX3Device::SetDigOutState(unsigned short s) { ThrowCUsbExceptionOnError(PLIX3_SetDigOutState(HANDLE, s)); }

unsigned int CPLIX3Device::GetSampleInterval()
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(PLIX3_GetSampleInterval(HANDLE, &v));
    return v;
}

void CPLIX3Device::SetSampleInterval(unsigned int i) { ThrowCUsbExceptionOnError(PLIX3_SetSampleInterval(HANDLE, i)); }

unsigned int CPLIX3Device::ReadClipping(PLIX3_KORV5_Bus_Enum bus)
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(PLIX3_ReadClipping(HANDLE, bus, &v));
    return v;
}

void CPLIX3Device::SendCommand(PLIX3_KORV5_Bus_Enum bus, unsigned short word)
{
    ThrowCUsbExceptionOnError(PLIX3_SendCommand(HANDLE, bus, word));
}

void CPLIX3Device::GetEEpromPage(unsigned int page, signed char* buffer, int length, unsigned int& bytesRead,
                                 PLIX3_KORV5_Bus_Enum bus)
{
    uint32_t got = 0;
    ThrowCUsbExceptionOnError(PLIX3_GetEEpromPage(HANDLE, page, buffer, length, &got, bus));
    bytesRead = got;
}

void CPLIX3Device::SetEEpromPage(unsigned int page, signed char* buffer, int length, PLIX3_KORV5_Bus_Enum bus)
{
    ThrowCUsbExceptionOnError(PLIX3_SetEEpromPage(HANDLE, page, buffer, length, bus));
}

/*
 * Turns device operations into calls of the `RiviviUSB_` C functions, fetching the device handle
 * anew for each. In the device class, settings and their read-backs pass a failed status to
 * ThrowCUsbExceptionOnError, GetDataMode aside, while the stream-layout and trigger requests
 * return the status for the caller to check. The nested hardware-information class asks through
 * the same device and reports failure as a status or as -1. The constructor makes that object
 * first, then the six function objects, which the destructor frees.
 */
#include "usblib/RiviviUsbDevice.h"

#include "usblib/OvikCardEntry.h"
#include "usblib/RiviviFunctions.h"
#include "usblib/UsbStatus.h"

namespace {

// Takes the pointer by reference so that the member itself becomes null. Deleting null does
// nothing, so the constructor's cleanup can call this for objects not yet made.
template <typename T>
void Destroy(T*& p)
{
    delete p;
    p = nullptr;
}

bool Is24BitMode(int mode) { return mode == 2 || mode == 3 || mode == 10 || mode == 11; }

} // namespace

// ---- CRiviviDevice ------------------------------------------------------------------------

CRiviviDevice::CRiviviDevice() = default;
CRiviviDevice::~CRiviviDevice() = default; // the class that made the function objects frees them

DeviceEnum CRiviviDevice::GetDeviceEnum() { return 5; }

CRiviviDevice* CRiviviDevice::CreateInstance(OvikBusTypeEnum bus)
{
    if (bus == OvikBusPciCard)
        return dev_NewOvikCardDevice();
    return bus == OvikBusUsb ? new CRiviviUSBDevice : nullptr;
}

// ---- CRiviviUSBDevice ---------------------------------------------------------------------

CRiviviUSBDevice::CRiviviUSBDevice()
{
    // If something here throws, this class's destructor does not run, because the object never
    // finished construction, so the handler must free what exists. After a throw while making
    // Audio, the first three pointers are set and the other three still hold their initial null.
    try {
        SetHWInfo(new CHWInfo_RiviviUSBDevice(this));
        Trell = new CTrellFunction(this);
        AerimClassic = new CAerimClassicFunction(this);
        Aerim40 = new CAerim40_Function(this);
        Audio = new CRiviviAudioFunction(this);
        DigitalData = new CRiviviDigitalDataFunction(this);
        Feedback = new CRiviviFeedbackFunction(this);
    } catch (...) {
        Destroy(Trell);
        Destroy(AerimClassic);
        Destroy(Aerim40);
        Destroy(Audio);
        Destroy(DigitalData);
        Destroy(Feedback);
        throw; // the base parts (and the hardware information they own) are destroyed on the way out
    }
}

CRiviviUSBDevice::~CRiviviUSBDevice()
{
    Destroy(Trell);
    Destroy(AerimClassic);
    Destroy(Aerim40);
    Destroy(Audio);
    Destroy(DigitalData);
    Destroy(Feedback);
}

uint32_t CRiviviUSBDevice::GetDefaultLockMask() { return 2; }

// The C function takes the stream before the value, the reverse of this method's parameters. Both
// are unsigned, so a swap would compile unnoticed.
void CRiviviUSBDevice::SetVoltageRangeByIndex(unsigned int rangeIndex, unsigned int stream)
{
    ThrowCUsbExceptionOnError(RiviviUSB_SetVoltageRangeByIndex(GetDeviceHandle(), stream, rangeIndex));
}

// A negative value goes out as its 32-bit unsigned image, -1 as 4294967295; the getter's cast back
// to int undoes this.
void CRiviviUSBDevice::SetVoltageRangeInMicroVolt(int microvolts, unsigned int stream)
{
    ThrowCUsbExceptionOnError(RiviviUSB_SetVoltageRangeInMicroVolt(GetDeviceHandle(), stream, uint32_t(microvolts)));
}

unsigned int CRiviviUSBDevice::GetVoltageRangeIndex(unsigned int stream)
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(RiviviUSB_GetVoltageRangeIndex(GetDeviceHandle(), stream, &v));
    return v;
}

int CRiviviUSBDevice::GetVoltageRangeInMicroVolt(unsigned int stream)
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(RiviviUSB_GetVoltageRangeInMicroVolt(GetDeviceHandle(), stream, &v));
    return int(v);
}

int CRiviviUSBDevice::GetVoltageRangeInMilliVolt(unsigned int stream)
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(RiviviUSB_GetVoltageRangeInMilliVolt(GetDeviceHandle(), stream, &v));
    return int(v);
}

void CRiviviUSBDevice::SetDataMode(DataModeEnum mode, unsigned int stream)
{
    ThrowCUsbExceptionOnError(RiviviUSB_SetDataMode(GetDeviceHandle(), stream, uint32_t(mode)));
}

// Unlike the other stream getters, this one does not throw: a failed request gives 0, so 0 can
// mean either.
DataModeEnum CRiviviUSBDevice::GetDataMode(unsigned int stream)
{
    uint32_t mode = 0;
    return RiviviUSB_GetDataMode(GetDeviceHandle(), stream, &mode) == 0 ? DataModeEnum(mode) : DataModeEnum(0);
}

void CRiviviUSBDevice::SetDigitalSource(DigitalTargetEnum target, unsigned int index, allintType* table, int count,
                                        int source, int bit)
{
    // The explicit template arguments select the checking template in the header. Without them the
    // compiler would prefer this non-template method, which would then call itself without end.
    SetDigitalSource<int, allintType>(target, index, table, count, source, bit);
}

void CRiviviUSBDevice::GetDigitalSource(DigitalTargetEnum target, unsigned int index, allintType* table, int count,
                                        int& source, int& bit)
{
    uint32_t raw = 0;
    ThrowCUsbExceptionOnError(RiviviUSB_GetDigitalSource(GetDeviceHandle(), uint32_t(target), index, &raw));
    FindDigitalSourceEnumAndOffset(table, count, int(raw), source, bit);
}

AdapterTypeEnum CRiviviUSBDevice::GetAdapterType()
{
    // The starting value is what the caller gets if the request succeeds without writing a result;
    // likewise the 16 and 1000 further down.
    uint32_t v = 9999;
    ThrowCUsbExceptionOnError(RiviviUSB_GetAdapterType(GetDeviceHandle(), &v));
    return AdapterTypeEnum(v);
}

RiviviLayoutEnum CRiviviUSBDevice::GetRiviviLayout()
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(RiviviUSB_GetRiviviLayout(GetDeviceHandle(), &v));
    return RiviviLayoutEnum(v);
}

unsigned int CRiviviUSBDevice::GetAdcDataFormat(unsigned int stream)
{
    uint32_t v = 16;
    ThrowCUsbExceptionOnError(RiviviUSB_GetAdcDataFormat(GetDeviceHandle(), stream, &v));
    return v;
}

unsigned int CRiviviUSBDevice::GetGain()
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(RiviviUSB_GetGain(GetDeviceHandle(), &v));
    return v;
}

unsigned int CRiviviUSBDevice::GetAnalogGain()
{
    uint32_t v = 1000;
    ThrowCUsbExceptionOnError(RiviviUSB_GetAnalogGain(GetDeviceHandle(), &v));
    return v;
}

uint32_t CRiviviUSBDevice::EnableDigitalIn(DigitalDatastreamEnableEnum mode, unsigned int stream)
{
    return RiviviUSB_EnableDigitalIn(GetDeviceHandle(), uint32_t(mode), stream);
}

uint32_t CRiviviUSBDevice::EnableDigitalIn(bool on, unsigned int stream)
{
    return RiviviUSB_EnableDigitalIn(GetDeviceHandle(), on ? 1 : 0, stream);
}

uint32_t CRiviviUSBDevice::EnableTimestamp(bool on, unsigned int stream)
{
    return RiviviUSB_EnableTimestamp(GetDeviceHandle(), on ? 1 : 0, stream);
}

uint32_t CRiviviUSBDevice::EnableChecksum(bool on, unsigned int stream)
{
    return RiviviUSB_EnableChecksum(GetDeviceHandle(), on ? 1 : 0, stream);
}

void CRiviviUSBDevice::SetDigitalOut(unsigned int first, unsigned int second)
{
    ThrowCUsbExceptionOnError(RiviviUSB_SetDigitalOut(GetDeviceHandle(), first, second));
}

uint32_t CRiviviUSBDevice::SetNumberOfChannels(unsigned int count, unsigned int stream)
{
    return RiviviUSB_SetNumberOfChannels(GetDeviceHandle(), count, stream);
}

uint32_t CRiviviUSBDevice::SetNumberOfAnalogChannels(unsigned int a, unsigned int b, unsigned int c, unsigned int d,
                                                     unsigned int stream)
{
    return RiviviUSB_SetNumberOfAnalogChannels(GetDeviceHandle(), a, b, c, d, stream);
}

uint32_t CRiviviUSBDevice::SetTriggerPeriod(unsigned int period, unsigned int trigger)
{
    return RiviviUSB_SetTriggerPeriod(GetDeviceHandle(), period, trigger);
}

uint32_t CRiviviUSBDevice::SetTriggerMaskValue(unsigned int mask, unsigned int value, unsigned int trigger)
{
    return RiviviUSB_SetTriggerMaskValue(GetDeviceHandle(), mask, value, trigger);
}

// ---- hardware information ------------------------------------------------------------------

uint32_t CRiviviUSBDevice::CHWInfo_RiviviUSBDevice::GetNumberOfAnalogChannels(unsigned int& n)
{
    // Derives the analog count from the total: 61 gives 60, 60 stays 60, and a lone channel stays
    // 1. On a status other than stall or 0, n keeps the caller's value.
    uint32_t total = n;
    const uint32_t st = RiviviUSB_HWInfo_GetNumberOfChannels(Handle(), &total);
    // A stall is how a USB device refuses a control request it does not support, so the separate
    // analog request is tried instead.
    if (st == usbstatus::kStall)
        return RiviviUSB_HWInfo_GetNumberOfAnalogChannels(Handle(), &n);
    if (st == 0)
        n = total > 1 ? total & 0xFFFE : total; // an odd total counts one digital channel
    return st;
}

// Complements the analog count, so that for totals up to 65535 the two add up: 61 gives 1, 60
// gives 0, and 1 gives 0 because that channel counted as analog.
uint32_t CRiviviUSBDevice::CHWInfo_RiviviUSBDevice::GetNumberOfDigitalChannels(unsigned int& n)
{
    uint32_t total = 0;
    const uint32_t st = RiviviUSB_HWInfo_GetNumberOfChannels(Handle(), &total);
    if (st == usbstatus::kStall)
        return RiviviUSB_HWInfo_GetNumberOfDigitalChannels(Handle(), &n);
    if (st == 0)
        n = total < 2 ? 0 : total & 1;
    return st;
}

// A negative index is refused before the cast, which would turn -1 into 4294967295. A refused
// index and a failed request both give -1; the microvolt and sample-rate lookups work the same
// way.
int CRiviviUSBDevice::CHWInfo_RiviviUSBDevice::GetVoltageRangeInMilliVoltByIndex(int index)
{
    uint32_t v = 0;
    if (index < 0 || RiviviUSB_HWInfo_GetVoltageRangeInMilliVoltByIndex(Handle(), uint32_t(index), &v) != 0)
        return -1;
    return int(v);
}

int CRiviviUSBDevice::CHWInfo_RiviviUSBDevice::GetVoltageRangeInMicroVoltByIndex(int index)
{
    uint32_t v = 0;
    if (index < 0 || RiviviUSB_HWInfo_GetVoltageRangeInMicroVoltByIndex(Handle(), uint32_t(index), &v) != 0)
        return -1;
    return int(v);
}

// Looks at stream 0 only. If its mode cannot be read, GetDataMode gives 0, which is not among the
// modes tested, and the answer is false.
bool CRiviviUSBDevice::CHWInfo_RiviviUSBDevice::UsesLargestVoltageRangeOnly()
{
    return Is24BitMode(Device->GetDataMode(0));
}

int CRiviviUSBDevice::CHWInfo_RiviviUSBDevice::GetSampleRateByIndex(int index)
{
    uint32_t v = 0;
    if (index < 0 || RiviviUSB_HWInfo_GetSampleRateByIndex(Handle(), uint32_t(index), &v) != 0)
        return -1;
    return int(v);
}

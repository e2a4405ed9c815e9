/*
 * Splits the device into an abstract layer and a USB layer, and holds the table arithmetic for
 * digital routing. The abstract class exposes pointers that stay null until a derived constructor
 * fills them. The USB class contains a hardware-information class that points back to the device
 * and borrows its handle. The templates at the end convert between a source with a bit offset and
 * the single number the C API takes: the SetDigitalSource with a table checks the offset and hands
 * on to the plain one, and FindDigitalSourceEnumAndOffset goes the other way.
 */
#pragma once
// The microelectrode-array acquisition devices: `CRiviviDevice` fixes the kind
// and holds the family's function objects; `CRiviviUSBDevice` is the USB
// device, whose settings and stream-layout operations are requests of the
// array-family C API.

#include "usblib/OvikUsbDacq.h"
#include "usblib/RiviviUsbApi.h"

// Forward declarations are enough for pointers; code that creates or deletes these objects needs
// the full types, since `delete` must see the destructor.
class CTrellFunction;
class CAerimClassicFunction;
class CAerim40_Function;
class CRiviviAudioFunction;
class CRiviviDigitalDataFunction;
class CRiviviFeedbackFunction;

class OVIKUSB_API CRiviviDevice : public COvikUsbDacq {
public:
    CRiviviDevice(const CRiviviDevice&) = delete; // would share the function objects
    CRiviviDevice& operator=(const CRiviviDevice&) = delete;
    ~CRiviviDevice() override;

    DeviceEnum GetDeviceEnum() override;

    virtual unsigned int GetGain() = 0;
    virtual unsigned int GetAnalogGain() = 0;
    virtual uint32_t EnableDigitalIn(DigitalDatastreamEnableEnum mode, unsigned int stream) = 0;
    virtual uint32_t EnableDigitalIn(bool on, unsigned int stream) = 0;
    virtual uint32_t EnableTimestamp(bool on, unsigned int stream) = 0;
    virtual uint32_t EnableChecksum(bool on, unsigned int stream) = 0;
    virtual void SetDigitalOut(unsigned int first, unsigned int second) = 0;
    virtual uint32_t SetNumberOfChannels(unsigned int count, unsigned int stream) = 0;
    virtual uint32_t SetNumberOfAnalogChannels(unsigned int a, unsigned int b, unsigned int c, unsigned int d,
                                               unsigned int stream) = 0;
    virtual uint32_t SetTriggerPeriod(unsigned int period, unsigned int trigger) = 0;
    virtual uint32_t SetTriggerMaskValue(unsigned int mask, unsigned int value, unsigned int trigger) = 0;

    // 1: a new USB device; 2: a new PCI card device; any other bus: null (the caller owns the result).
    static CRiviviDevice* CreateInstance(OvikBusTypeEnum bus);

    // The accessors only lend the pointers: the objects stay with the device, so callers must not
    // delete them or use them after it is gone.
    CTrellFunction* TrellFunction() const { return Trell; }
    CAerimClassicFunction* AerimClassicFunction() const { return AerimClassic; }
    CAerim40_Function* Aerim40Function() const { return Aerim40; }
    CRiviviAudioFunction* AudioFunction() const { return Audio; }
    CRiviviDigitalDataFunction* DigitalDataFunction() const { return DigitalData; }
    CRiviviFeedbackFunction* FeedbackFunction() const { return Feedback; }

protected:
    CRiviviDevice();

    // The null initialisers run before the derived constructor's body, whose cleanup after an
    // exception relies on them: it deletes all six, made or not.
    CTrellFunction* Trell = nullptr;
    CAerimClassicFunction* AerimClassic = nullptr;
    CAerim40_Function* Aerim40 = nullptr;
    CRiviviAudioFunction* Audio = nullptr;
    CRiviviDigitalDataFunction* DigitalData = nullptr;
    CRiviviFeedbackFunction* Feedback = nullptr;
};

class OVIKUSB_API CRiviviUSBDevice : public CRiviviDevice {
public:
    // Created while the device is itself still under construction, so the constructor may store
    // the pointer but not use it.
    class OVIKUSB_API CHWInfo_RiviviUSBDevice : public CHWInfo {
    public:
        explicit CHWInfo_RiviviUSBDevice(CRiviviUSBDevice* device) : Device(device) {}
        uint32_t GetNumberOfAnalogChannels(unsigned int& n) override;
        uint32_t GetNumberOfDigitalChannels(unsigned int& n) override;
        bool IsUsbHardware() override { return true; }
        int GetVoltageRangeInMilliVoltByIndex(int index) override;
        int GetVoltageRangeInMicroVoltByIndex(int index) override;
        bool UsesLargestVoltageRangeOnly() override;
        int GetSampleRateByIndex(int index) override;

    private:
        // Asks the device on each call instead of keeping a copy, so a handle that changes between
        // calls is picked up.
        void* Handle() const { return Device->GetDeviceHandle(); }
        CRiviviUSBDevice* Device;
    };

    CRiviviUSBDevice();
    ~CRiviviUSBDevice() override;

    uint32_t GetDefaultLockMask() override;

    void SetVoltageRangeByIndex(unsigned int rangeIndex, unsigned int stream) override;
    void SetVoltageRangeInMicroVolt(int microvolts, unsigned int stream) override;
    unsigned int GetVoltageRangeIndex(unsigned int stream) override;
    int GetVoltageRangeInMicroVolt(unsigned int stream) override;
    int GetVoltageRangeInMilliVolt(unsigned int stream) override;
    void SetDataMode(DataModeEnum mode, unsigned int stream) override;
    DataModeEnum GetDataMode(unsigned int stream) override;
    void SetDigitalSource(DigitalTargetEnum target, unsigned int index, allintType* table, int count, int source,
                          int bit) override;
    void GetDigitalSource(DigitalTargetEnum target, unsigned int index, allintType* table, int count, int& source,
                          int& bit) override;
    AdapterTypeEnum GetAdapterType() override;
    RiviviLayoutEnum GetRiviviLayout() override;
    unsigned int GetAdcDataFormat(unsigned int stream) override;

    unsigned int GetGain() override;
    unsigned int GetAnalogGain() override;
    uint32_t EnableDigitalIn(DigitalDatastreamEnableEnum mode, unsigned int stream) override;
    uint32_t EnableDigitalIn(bool on, unsigned int stream) override;
    uint32_t EnableTimestamp(bool on, unsigned int stream) override;
    uint32_t EnableChecksum(bool on, unsigned int stream) override;
    void SetDigitalOut(unsigned int first, unsigned int second) override;
    uint32_t SetNumberOfChannels(unsigned int count, unsigned int stream) override;
    uint32_t SetNumberOfAnalogChannels(unsigned int a, unsigned int b, unsigned int c, unsigned int d,
                                       unsigned int stream) override;
    uint32_t SetTriggerPeriod(unsigned int period, unsigned int trigger) override;
    uint32_t SetTriggerMaskValue(unsigned int mask, unsigned int value, unsigned int trigger) override;

    // Digital routing: a source's code is its first bit number; a table lists
    // the sources in ascending order, the last row marks the end of the space.
    template <typename E>
    void SetDigitalSource(DigitalTargetEnum target, unsigned int index, E source, int bit)
    {
        // The code sent is the source's first bit number plus the offset: source 32 with bit 3
        // goes out as 35. This overload takes bit as given.
        ThrowCUsbExceptionOnError(
            RiviviUSB_SetDigitalSource(GetDeviceHandle(), uint32_t(target), index, uint32_t(int(source) + bit)));
    }

    template <typename E, typename Table>
    void SetDigitalSource(DigitalTargetEnum target, unsigned int index, Table* table, int count, E source, int bit)
    {
        // With rows (first 0, bits 32), (first 32, bits 16) and an end row at 48, source 32 has
        // width 16: bits 0 to 15 pass and 16 throws. A null table or a source at or past the end
        // has width 0, which refuses every bit.
        if (bit < 0 || bit >= FindDigitalSourceEnumMaxBitNumber(table, count, int(source)))
            throw CUsbException(int(kBitOutOfRange), GetErrorText(kBitOutOfRange));
        SetDigitalSource(target, index, source, bit);
    }

    // Walks to the first row that starts above value; the row before it is the source, which is
    // why ascending order is essential. With starts 0, 32 and an end at 48, value 35 stops at 48
    // and yields source 32, bit 3. A value of 48 or more, a null table or a count below 2 throws
    // and leaves source and bit untouched.
    template <typename E, typename Table>
    static void FindDigitalSourceEnumAndOffset(Table* table, int count, int value, E& source, int& bit)
    {
        // A value below the first source belongs to no source.
        for (int i = 1; table && i < count && value >= int(table[0].first); ++i) {
            if (value < int(table[i].first)) {
                source = E(table[i - 1].first);
                bit = value - int(table[i - 1].first);
                return;
            }
        }
        throw CUsbException(int(kCannotResolve), GetErrorText(kCannotResolve));
    }

    // Counts the bits from source to the end of its row, so a source inside a row gets the
    // remainder: in the row (first 32, bits 16), source 40 gives 32 + 16 - 40 = 8.
    template <typename Table>
    static int FindDigitalSourceEnumMaxBitNumber(Table* table, int count, int source)
    {
        for (int i = 1; table && i < count; ++i)
            if (source < int(table[i].first))
                return int(table[i - 1].first) + table[i - 1].bits - source;
        return 0;
    }

    static constexpr uint32_t kCannotResolve = 0xA010000F;
    static constexpr uint32_t kBitOutOfRange = 0xA0100010;
};

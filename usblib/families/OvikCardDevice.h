/*
 * Declares a device that owns one card context from construction to Destroy and passes its
 * operations on to it. A hardware information object reaches the same context through a pointer
 * back to the device. Connecting loads the driver, disconnecting closes it, and neither replaces
 * the context. Data does not come back through these methods: it reaches the handlers given to
 * Init, on the card's worker threads.
 */
#pragma once
// The PCI acquisition card behind the acquisition device interface of the
// USB devices, so that a program written against CRiviviDevice and
// COvikUsbDacq uses it unchanged: the device keeps a card context on its own
// acquisition record (channel blocks, selections and callbacks act on the
// card's stream) and forwards nearly every operation to the card functions.
// Checked members raise CUsbException with code 1 when the card refuses;
// the others return the card's own results.

#include "usblib/RiviviUsbDevice.h"
#include "usblib/families/OvikCard.h"

#include <string>
#include <vector>

// Where a method has a stream argument, the settings and the plain getters ignore it. The getters
// that also take a channel group pass both on to the card functions, except GetAnalogValueUnit,
// which gives the same unit for all of them.
class OVIKUSB_API COvik_CardDevice : public CRiviviDevice {
public:
    // Answers questions about ranges, rates and channel counts. It reads the device's Card anew at
    // each call, so it sees the null pointer after Destroy and keeps no context of its own.
    class OVIKUSB_API CHWInfo_Ovik_CardDevice : public CHWInfo {
    public:
        explicit CHWInfo_Ovik_CardDevice(COvik_CardDevice* device) : Device(device) {}
        uint32_t GetNumberOfAnalogChannels(unsigned int& n) override;
        uint32_t GetNumberOfDigitalChannels(unsigned int& n) override;
        bool IsUsbHardware() override { return false; }
        int GetVoltageRangeInMilliVoltByIndex(int index) override;
        int GetVoltageRangeInMicroVoltByIndex(int index) override;
        bool UsesLargestVoltageRangeOnly() override { return false; }
        int GetSampleRateByIndex(int index) override;

    private:
        // Not owned; the device has to outlive this object.
        COvik_CardDevice* Device;
    };

    // Throws CUsbException when no context can be created, so a constructed device starts out with
    // a context.
    COvik_CardDevice();
    // The device owns its card context: a copy would close the other's driver.
    COvik_CardDevice(const COvik_CardDevice&) = delete;
    COvik_CardDevice& operator=(const COvik_CardDevice&) = delete;
    ~COvik_CardDevice() override;

    bool IsConnected() const override;
    // lockMask has no effect for this card.
    uint32_t Connect(const COvikUsbListEntry& entry, uint32_t lockMask) override;
    uint32_t Connect(const COvikUsbListEntry& entry) override;
    // When a close runs inside a handler, the worker thread that called it is detached and not
    // joined, since a thread cannot join itself. It ends once the handler has returned.
    void Disconnect() override;
    uint32_t CypressFiforeset(int endpoint) override;
    uint32_t GetIdent(std::string& ident) const override;
    DriverVersion_t GetVersion(CFirmwareDestination destination) override;
    DriverVersion_t GetVersion() override;
    uint32_t GetVersionInfo(std::string& version, std::string& info) override;
    uint32_t GetDeviceId(DeviceId& id) override;

    void SetSamplerate(unsigned int rate, unsigned int factor, unsigned int stream) override;
    unsigned int GetSamplerate(unsigned int stream) override;
    unsigned int GetEnumerationSpeed() override;
    uint32_t GetMaxSamplingFrequency(unsigned int& hz, unsigned int index) override;
    unsigned int GetChannelsInBlock(unsigned int stream) override;
    uint32_t GetChannelLayout(unsigned int& analog, unsigned int& digital, unsigned int& checksum,
                              unsigned int& timestamp, unsigned int& channelsInBlock, unsigned int stream) override;
    void SetVoltageRangeByIndex(unsigned int rangeIndex, unsigned int stream) override;
    void SetVoltageRangeInMicroVolt(int microvolts, unsigned int stream) override;
    unsigned int GetVoltageRangeIndex(unsigned int stream) override;
    int GetVoltageRangeInMicroVolt(unsigned int stream) override;
    uint32_t GetAnalogValueUnit(unsigned int stream, DacqGroupChannelEnum group, AnalogUnitEnum& unit) override;
    uint32_t GetResolutionPerDigit(unsigned int stream, DacqGroupChannelEnum group, int& mantissa,
                                   int& exponent) override;
    uint32_t GetNumberOfDataBits(unsigned int stream, DacqGroupChannelEnum group, int& bits) override;
    uint32_t GetAdcZero(unsigned int stream, DacqGroupChannelEnum group, int& zero) override;
    uint32_t GetHardwareMinRange(unsigned int stream, DacqGroupChannelEnum group, int& mantissa,
                                 int& exponent) override;
    uint32_t GetHardwareMaxRange(unsigned int stream, DacqGroupChannelEnum group, int& mantissa,
                                 int& exponent) override;
    uint32_t GetDataFormat(unsigned int stream, DacqGroupChannelEnum group, int& bits) override;
    int GetVoltageRangeInMilliVolt(unsigned int stream) override;
    unsigned int GetAdcDataFormat(unsigned int stream) override;
    // The mask is not used: sampling starts for the card as a whole.
    uint32_t SendStartDacq(int mask) override;
    uint32_t SendStopDacq(int mask) override;
    uint32_t StartLoop(int timeoutMs, int outstandingReads, int bufferCount, int packetsPerRead,
                       unsigned int stream) override;
    uint32_t StopLoop() override;
    // The data handler runs on the data-available thread and is given the words in place in the
    // driver's segment memory. The segments are used in a ring, so a handler has to copy what it
    // wants to keep. A slow handler also holds up the next segment, because the same thread
    // fetches it.
    DRIVER_ERROR Init(DacqThresholdHandler threshold, DacqDataHandler data, DacqMessageHandler message,
                      void* user) override;
    uint32_t UartCommand(const std::string& text) override;

    unsigned int GetGain() override;
    unsigned int GetAnalogGain() override;
    uint32_t EnableDigitalIn(DigitalDatastreamEnableEnum mode, unsigned int stream) override;
    uint32_t EnableDigitalIn(bool on, unsigned int stream) override;
    uint32_t EnableTimestamp(bool on, unsigned int stream) override;
    uint32_t EnableChecksum(bool on, unsigned int stream) override;
    void SetDigitalOut(unsigned int value, unsigned int second) override;
    uint32_t SetNumberOfChannels(unsigned int count, unsigned int stream) override;
    uint32_t SetNumberOfAnalogChannels(unsigned int count, unsigned int b, unsigned int c, unsigned int d,
                                       unsigned int stream) override;
    uint32_t SetTriggerPeriod(unsigned int frames, unsigned int trigger) override;
    uint32_t SetTriggerMaskValue(unsigned int mask, unsigned int value, unsigned int trigger) override;

    // Leaves the device object without a context for good, since only the constructor creates one.
    // StartSampling then returns false.
    void Destroy();
    void CloseDriver();
    DRIVER_ERROR LoadDriver(const std::string& deviceName);
    // Does the same as SendStartDacq with the result turned round: true here is 0 there.
    bool StartSampling();
    bool StopSampling();
    bool GetCardInfo(SOvik_CardInfo* info);
    uint32_t GetMemInit(tag_MemInit* layout);
    uint32_t GetMaxNumberOfSegments(unsigned long* segments);
    uint32_t GetDriverVersionString(std::string& text);
    // Static, so cards can be listed before a device exists. The old contents of entries are
    // discarded.
    static void ScanDevices(std::vector<OvikCardListEntry>& entries);

    // The device keeps ownership: the pointer must not be destroyed by the caller and must not be
    // used after Destroy.
    OvikCardContext* CardContext() const { return Card; }

private:
    OVIKUSB_LOCAL bool LoadDriverFromSerialNumber(const std::string& serialNumber);
    OVIKUSB_LOCAL bool WriteParametersToOvikCard(const char* failureText);
    OVIKUSB_LOCAL uint32_t Ovik_CardChannelsFromDriver();
    OVIKUSB_LOCAL uint32_t Ovik_CardResolutionFromDriver();

    // Set by the constructor and changed only by Destroy, which makes it null.
    OvikCardContext* Card = nullptr;
};

#pragma once
// Base class of every device class of the library: one object is one device
// connection (or shares the connection of the object it is associated to).

#include "usblib/DeviceList.h"
#include "usblib/DriverVersion.h"
#include "usblib/OvikUsbExport.h"
#include "usblib/UsbTypes.h"

#include <string>
#include <vector>

class OVIKUSB_API CUsbException {
public:
    explicit CUsbException(int status);
    CUsbException(int status, const std::string& message);
    int GetStatus() const { return Status; }
    std::string GetExceptionMessage() const { return Message; }

    int Status;
    std::string Message;
};

class OVIKUSB_API COvikUsb {
public:
    COvikUsb();
    COvikUsb(const COvikUsb& other); // shares the other's open device
    COvikUsb& operator=(const COvikUsb&) = delete;
    virtual ~COvikUsb();

    virtual bool IsConnected() const;
    virtual uint32_t Connect(const COvikUsbListEntry& entry, uint32_t lockMask);
    virtual uint32_t Connect(const COvikUsbListEntry& entry);
    virtual uint32_t Connect(uint32_t lockMask);
    virtual uint32_t Connect();
    virtual void Disconnect();
    virtual uint32_t GetDefaultLockMask();
    virtual DeviceEnum GetDeviceEnum();
    virtual uint32_t ConnectAction();
    virtual void DisconnectAction();
    virtual uint32_t CypressFiforeset(int endpoint);
    virtual uint32_t GetIdent(std::string& ident) const;
    virtual DriverVersion_t GetVersion(CFirmwareDestination destination);
    virtual DriverVersion_t GetVersion();
    virtual uint32_t GetVersionInfo(std::string& firmware, std::string& hardware);
    virtual uint32_t GetDeviceId(DeviceId& id);

    static COvikUsb* CreateInstance(OvikBusTypeEnum bus);
    COvikUsbListEntry GetUsbListEntry() const { return UsbListEntry; }
    std::string GetSerialNumber() const { return UsbListEntry.SerialNumber; }
    void AssociateToThis(COvikUsb* other);
    void EnableExceptions(bool enable) { ExceptionsEnabled = enable; }
    bool IsExceptionsEnabled() const { return ExceptionsEnabled; }
    void ThrowCUsbExceptionOnError(uint32_t status);
    uint32_t GetStatusOfLastCommand() const { return StatusOfLastCommand; }
    void SetStatusOfLastCommand(uint32_t status) { StatusOfLastCommand = status; }
    static std::string GetErrorText(uint32_t status);

    // Driver lock bits
    uint32_t TryLock(uint32_t mask) const;
    uint32_t WaitLock(uint32_t mask) const;
    uint32_t Unlock(uint32_t mask) const;

    // Configuration
    void SetConfiguration(uint8_t index);
    void CheckAndSetConfiguration(uint8_t index, bool force);
    uint8_t GetConfiguration();
    uint8_t GetNumConfigurations() const;

    // Identification and versions
    std::string GetHardwareRevision() const;
    uint32_t GetFirmwareVersion(CFirmwareDestination destination, uint32_t& version) const;
    uint32_t GetFlashSize(CFirmwareDestination destination, uint32_t& size) const;
    uint32_t GetDestinationTargetAddress(CFirmwareDestination destination, uint32_t* address) const;
    uint32_t GetDriverVersion(uint8_t& major, uint8_t& minor) const;
    uint32_t GetStringDescriptor(uint8_t index, std::string& text) const;
    uint32_t GetBCDDevice(uint16_t& bcd) const;

    // Bus and port
    OvikUsbSpeedEnum GetDeviceSpeed() const;
    OvikUsbSpeedEnum GetDeviceCapableSpeed() const;
    uint32_t IsDeviceHighSpeed(uint8_t& out) const;
    uint32_t IsDeviceHighSpeedCapable(uint8_t& out) const;
    uint32_t GetDeviceRootHubVendorID() const;
    UsbVendorIdEnum GetDeviceRootHubVendorEnum() const;
    std::string GetDeviceRootHubVendorName() const;
    uint32_t CyclePort() const;
    uint32_t GetStatus(uint32_t& status) const;
    uint32_t GetDeviceCannotStallOutRequests(uint32_t& out) const;
    uint32_t GetLastUSBError(uint32_t& error) const;
    uint32_t GetRivivi9UsbPort();

    // Registers
    uint32_t ReadRegister(uint32_t addr);
    void ReadRegister(uint32_t addr, uint32_t* buf, int count);
    uint32_t ReadRegister32(uint32_t addr);
    uint32_t ReadRegisterTimeSlot(uint32_t addr, int slot);
    uint32_t ReadRegisterWithOutExceptionHandling(uint32_t addr) const;
    void ReadRegisterWithOutExceptionHandling(uint32_t addr, uint32_t* buf, int count) const;
    void WriteRegister(uint32_t addr, uint32_t value);
    void WriteRegister(uint32_t addr, uint32_t* buf, uint32_t count);
    void WriteRegister32(uint32_t addr, uint32_t value);
    void WriteRegisterTimeSlot(uint32_t addr, uint32_t value, int slot);
    void WriteRegisterTimeSlot(uint32_t addr, uint32_t* buf, uint32_t count, int slot);
    uint32_t WriteRegisterWithOutExceptionHandling(uint32_t addr, uint32_t value) const;
    uint32_t WriteRegisterWithOutExceptionHandling(uint32_t addr, uint32_t* buf, uint32_t count) const;

    // EEPROM record store behind a register window (control, address, data at base, +4, +8)
    bool SearchEepromRegister(uint32_t base, uint32_t key, uint32_t start, uint32_t& addr, uint32_t end);
    bool ReadEepromRegisterPreconfig(uint32_t base, uint32_t key, uint32_t& value, uint32_t end, uint32_t start);
    void WriteEepromRegisterPreconfig(uint32_t base, uint32_t key, uint32_t value, uint32_t end, uint32_t start);
    void EraseEepromRegisterPreconfig(uint32_t base, uint32_t key, uint32_t end, uint32_t start);
    void WriteEepromAddress(uint32_t base, uint32_t addr, uint32_t key, uint32_t value);

    // USB controller chip, serial-number transactions, headstages, multiboot, PIC
    uint32_t CypressBulkErase(uint16_t sector) const;
    uint32_t CypressGetBulkEraseAvail(uint32_t& out) const;
    uint32_t CypressInpktend(int endpoint) const;
    uint32_t CypressSetEP2ISOINPKTS(uint8_t value) const;
    uint32_t TxnGetSerialNumber(uint32_t& serial) const;
    uint32_t TxnSetSerialNumber(uint32_t serial) const;
    uint32_t TxnTestMemoryReadAndCheck(uint16_t address, uint32_t& result) const;
    uint32_t TxnTestMemoryWrite(uint16_t address, uint32_t& result) const;
    bool GetHeadstagePresent(uint32_t headstage);
    bool GetHeadstageActive(uint32_t headstage);
    HeadstageIdEnum GetHeadstageID(uint32_t headstage);
    void RescanHeadstage(uint32_t headstage);
    uint32_t MultibootGetCypressImageId(uint32_t image);
    void MultibootGetImageId(uint32_t image, char* text, uint32_t size);
    uint32_t MultibootGetSelectedImage();
    void MultibootSelectImage(uint32_t image);
    uint32_t PICReadAdc(int pic, int channel, int index, uint32_t& value) const;

    // How long the EEPROM store waits for a busy bit before giving up.
    static constexpr unsigned kEepromWaitMs = 1000;

protected:
    void* GetDeviceHandle() const;
    // For device classes that connect without the USB driver (the PCI card).
    void SetUsbListEntry(const COvikUsbListEntry& entry) { UsbListEntry = entry; }
    friend class COvikUsbFunction;

private:
    OVIKUSB_LOCAL const COvikUsb* Root() const;
    OVIKUSB_LOCAL bool WaitEepromIdle(uint32_t base, uint32_t bit);

    void* DeviceHandle = nullptr;
    bool ExceptionsEnabled = true;
    uint32_t StatusOfLastCommand = 0;
    COvikUsb* Parent = nullptr;
    std::vector<COvikUsb*> AssociatedDevices;
    COvikUsbListEntry UsbListEntry;
};

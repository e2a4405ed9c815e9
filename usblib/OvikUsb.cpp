#include "usblib/OvikUsb.h"

#include "usblib/OvikCardEntry.h"
#include "usblib/OvikUsbApi.h"
#include "usblib/RiviviUsbDevice.h"
#include "usblib/UsbEnum.h"
#include "usblib/UsbStatus.h"
#include "usblib/VendorRequest.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {
HalHandle* H(void* h) { return static_cast<HalHandle*>(h); }
} // namespace

// ---- exception ---------------------------------------------------------------

CUsbException::CUsbException(int status) : Status(status), Message(COvikUsb::GetErrorText(status)) {}
CUsbException::CUsbException(int status, const std::string& message) : Status(status), Message(message) {}

// ---- life cycle and connection ---------------------------------------------------

COvikUsb::COvikUsb() = default;

COvikUsb::COvikUsb(const COvikUsb& o)
    : DeviceHandle(o.DeviceHandle), ExceptionsEnabled(o.ExceptionsEnabled),
      StatusOfLastCommand(o.StatusOfLastCommand), Parent(o.Parent), AssociatedDevices(o.AssociatedDevices),
      UsbListEntry(o.UsbListEntry)
{
}

COvikUsb::~COvikUsb()
{
    if (Parent) {
        auto& list = Parent->AssociatedDevices;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    } else if (DeviceHandle) {
        OvikUsb_Disconnect(DeviceHandle);
    }
    for (COvikUsb* a : AssociatedDevices)
        if (a->Parent == this)
            a->Parent = nullptr;
}

const COvikUsb* COvikUsb::Root() const
{
    const COvikUsb* r = this;
    while (r->Parent)
        r = r->Parent;
    return r;
}

void* COvikUsb::GetDeviceHandle() const { return Root()->DeviceHandle; }

bool COvikUsb::IsConnected() const { return GetDeviceHandle() != nullptr; }

COvikUsb* COvikUsb::CreateInstance(OvikBusTypeEnum bus)
{
    if (bus == OvikBusPciCard)
        return dev_NewOvikCardDevice();
    return bus == OvikBusUsb ? new COvikUsb : nullptr;
}

uint32_t COvikUsb::GetDefaultLockMask() { return 0xFFFFFFFF; }
DeviceEnum COvikUsb::GetDeviceEnum() { return 2; }
uint32_t COvikUsb::ConnectAction() { return 0; }
void COvikUsb::DisconnectAction() {}

uint32_t COvikUsb::Connect(const COvikUsbListEntry& entry, uint32_t lockMask)
{
    if (Parent)
        return Parent->Connect(entry, lockMask);
    if (!entry.HasIdentifier()) {
        // An empty entry blames the device only when a transport could have found one.
        const uint32_t transport = hal_TransportStatus();
        return transport ? transport : usbstatus::kNotFound;
    }
    if (IsConnected())
        return usbstatus::kAlreadyConnected;
    uint32_t status = 0;
    DeviceHandle = OvikUsb_ConnectByIdentifier(entry.GetIdentifier(), &status, lockMask);
    if (status != 0) {
        DeviceHandle = nullptr;
        return status;
    }
    UsbListEntry = entry;
    auto undo = [this] {
        OvikUsb_Disconnect(DeviceHandle);
        DeviceHandle = nullptr;
        UsbListEntry = COvikUsbListEntry();
    };
    try {
        status = ConnectAction();
        for (size_t i = 0; status == 0 && i < AssociatedDevices.size(); ++i) {
            AssociatedDevices[i]->UsbListEntry = entry;
            status = AssociatedDevices[i]->ConnectAction();
        }
    } catch (...) {
        undo(); // a throwing set-up must not leave the device open
        throw;
    }
    if (status != 0)
        undo();
    return status;
}

uint32_t COvikUsb::Connect(const COvikUsbListEntry& entry) { return Connect(entry, GetDefaultLockMask()); }

uint32_t COvikUsb::Connect(uint32_t lockMask)
{
    return Connect(COvikUsbListEntry::GetEntry(GetDeviceEnum(), 0), lockMask);
}

uint32_t COvikUsb::Connect() { return Connect(GetDefaultLockMask()); }

void COvikUsb::Disconnect()
{
    if (Parent) {
        Parent->Disconnect();
        return;
    }
    if (!DeviceHandle)
        return;
    DisconnectAction();
    for (COvikUsb* a : AssociatedDevices)
        a->DisconnectAction();
    OvikUsb_Disconnect(DeviceHandle);
    DeviceHandle = nullptr;
    UsbListEntry = COvikUsbListEntry();
}

void COvikUsb::AssociateToThis(COvikUsb* other)
{
    if (Parent) {
        auto& list = Parent->AssociatedDevices;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        Parent = nullptr;
    } else if (IsConnected()) {
        Disconnect();
    }
    uint32_t status = 0;
    if (other) {
        // Depth-first search of our own association tree.
        std::vector<const COvikUsb*> todo{this};
        bool recursive = false;
        while (!todo.empty() && !recursive) {
            const COvikUsb* o = todo.back();
            todo.pop_back();
            if (o == other)
                recursive = true;
            for (auto it = o->AssociatedDevices.rbegin(); it != o->AssociatedDevices.rend(); ++it)
                todo.push_back(*it);
        }
        if (recursive) {
            status = usbstatus::kRecursiveAssociation;
        } else {
            Parent = other;
            other->AssociatedDevices.push_back(this);
        }
    }
    ThrowCUsbExceptionOnError(status);
}

void COvikUsb::ThrowCUsbExceptionOnError(uint32_t status)
{
    StatusOfLastCommand = status;
    if (status != 0 && ExceptionsEnabled)
        throw CUsbException(static_cast<int>(status));
}

std::string COvikUsb::GetErrorText(uint32_t status)
{
    char buf[256] = {};
    hal_GetErrorText(status, buf, sizeof buf);
    return buf;
}

// ---- driver lock ---------------------------------------------------------------------

uint32_t COvikUsb::TryLock(uint32_t mask) const { return hal_DriverLock(H(GetDeviceHandle()), 8, mask); }
uint32_t COvikUsb::WaitLock(uint32_t mask) const { return hal_DriverLock(H(GetDeviceHandle()), 1, mask); }
uint32_t COvikUsb::Unlock(uint32_t mask) const { return hal_DriverLock(H(GetDeviceHandle()), 2, mask); }

// ---- configuration -------------------------------------------------------------------

void COvikUsb::SetConfiguration(uint8_t index) { CheckAndSetConfiguration(index, true); }

void COvikUsb::CheckAndSetConfiguration(uint8_t index, bool force)
{
    HalHandle* h = H(GetDeviceHandle());
    uint32_t st = hal_LockRequestMutex(h);
    if (st == 0) {
        uint8_t value = 0;
        if (!force)
            st = hal_GetConfiguration(h, &value);
        if (st == 0 && (force || value != index + 1)) {
            st = hal_ReleaseConfiguration(h);
            if (st == 0)
                st = hal_SetConfiguration(h, index);
        }
        hal_UnlockRequestMutex(h);
    }
    ThrowCUsbExceptionOnError(st);
}

uint8_t COvikUsb::GetConfiguration()
{
    HalHandle* h = H(GetDeviceHandle());
    uint8_t value = 0;
    uint32_t st = hal_LockRequestMutex(h);
    if (st == 0) {
        st = hal_GetConfiguration(h, &value);
        hal_UnlockRequestMutex(h);
    }
    ThrowCUsbExceptionOnError(st);
    return value;
}

uint8_t COvikUsb::GetNumConfigurations() const { return hal_GetNumConfigurations(H(GetDeviceHandle())); }

// ---- identification and versions -------------------------------------------------------

uint32_t COvikUsb::GetDeviceId(DeviceId& id) { return OvikUsb_GetDeviceId(GetDeviceHandle(), &id); }

uint32_t COvikUsb::GetIdent(std::string& ident) const
{
    char text[100] = {};
    const uint32_t st = OvikUsb_GetIdent(GetDeviceHandle(), text, sizeof text);
    ident = st == 0 ? text : "";
    return st;
}

std::string COvikUsb::GetHardwareRevision() const
{
    char text[32] = {};
    if (OvikUsb_GetHardwareRevision(GetDeviceHandle(), reinterpret_cast<uint32_t*>(text), 31) != 0)
        return std::string();
    return std::string(text, strnlen(text, 31));
}

uint32_t COvikUsb::GetFirmwareVersion(CFirmwareDestination d, uint32_t& version) const
{
    return OvikUsb_GetFirmwareVersion(GetDeviceHandle(), static_cast<int>(d), &version);
}

uint32_t COvikUsb::GetFlashSize(CFirmwareDestination d, uint32_t& size) const
{
    return OvikUsb_GetFlashSize(GetDeviceHandle(), static_cast<int>(d), &size);
}

uint32_t COvikUsb::GetDestinationTargetAddress(CFirmwareDestination d, uint32_t* address) const
{
    return dev_GetTargetAddress(GetDeviceHandle(), static_cast<int>(d), address);
}

DriverVersion_t COvikUsb::GetVersion(CFirmwareDestination d)
{
    DriverVersion_t v;
    if (!IsConnected())
        return v;
    uint32_t value = 0;
    const uint32_t st = GetFirmwareVersion(d, value);
    char name[100] = {};
    dev_GetDestinationNameOfCode(GetDeviceHandle(), static_cast<int>(d), name, sizeof name);
    v.AddVersion(value, st, d, name);
    return v;
}

DriverVersion_t COvikUsb::GetVersion()
{
    DriverVersion_t v;
    if (!IsConnected())
        return v;
    void* h = GetDeviceHandle();
    const uint32_t count = dev_GetNumDestinations(h);
    for (uint32_t i = 0; i < count; ++i) {
        const auto code = static_cast<CFirmwareDestination>(dev_GetDestination(h, i));
        char name[100] = {};
        dev_GetDestinationName(h, i, name, sizeof name);
        uint32_t value = 0;
        const uint32_t st = GetFirmwareVersion(code, value);
        v.AddVersion(value, st, code, name);
    }
    return v;
}

uint32_t COvikUsb::GetVersionInfo(std::string& firmware, std::string& hardware)
{
    hardware = GetHardwareRevision();
    uint32_t value = 0;
    uint32_t st = GetFirmwareVersion(FirmwareDsp, value);
    if (st != 0)
        st = GetFirmwareVersion(FirmwareUsb, value);
    char text[32];
    std::snprintf(text, sizeof text, "%u.%02u", value >> 16, value & 0xFFFF);
    firmware = text;
    return st;
}

uint32_t COvikUsb::GetDriverVersion(uint8_t& major, uint8_t& minor) const
{
    return OvikUsb_GetDriverVersion(GetDeviceHandle(), &major, &minor);
}

uint32_t COvikUsb::GetStringDescriptor(uint8_t index, std::string& text) const
{
    char buf[256] = {};
    const uint32_t st = OvikUsb_GetStringDescriptor(GetDeviceHandle(), index, buf, sizeof buf);
    text = st == 0 ? buf : "";
    return st;
}

uint32_t COvikUsb::GetBCDDevice(uint16_t& bcd) const
{
    return OvikUsb_GetDeviceUsbReleaseNumber(GetDeviceHandle(), &bcd);
}

// ---- bus and port ------------------------------------------------------------------------

OvikUsbSpeedEnum COvikUsb::GetDeviceSpeed() const
{
    return static_cast<OvikUsbSpeedEnum>(OvikUsb_GetDeviceSpeed(GetDeviceHandle()));
}

OvikUsbSpeedEnum COvikUsb::GetDeviceCapableSpeed() const
{
    return static_cast<OvikUsbSpeedEnum>(OvikUsb_GetDeviceCapableSpeed(GetDeviceHandle()));
}

uint32_t COvikUsb::IsDeviceHighSpeed(uint8_t& out) const { return OvikUsb_IsDeviceHighSpeed(GetDeviceHandle(), &out); }

uint32_t COvikUsb::IsDeviceHighSpeedCapable(uint8_t& out) const
{
    return OvikUsb_IsDeviceHighSpeedCapable(GetDeviceHandle(), &out);
}

uint32_t COvikUsb::GetDeviceRootHubVendorID() const { return hal_GetHostControllerVendorId(H(GetDeviceHandle())); }

UsbVendorIdEnum COvikUsb::GetDeviceRootHubVendorEnum() const
{
    const uint32_t id = GetDeviceRootHubVendorID();
    return (id == UsbVendorRenesas || id == UsbVendorASMedia || id == UsbVendorIntel) ? static_cast<UsbVendorIdEnum>(id)
                                                                                      : UsbVendorUnknown;
}

std::string COvikUsb::GetDeviceRootHubVendorName() const
{
    switch (GetDeviceRootHubVendorEnum()) {
    case UsbVendorRenesas: return "Renesas";
    case UsbVendorASMedia: return "ASMedia";
    case UsbVendorIntel: return "Intel";
    default: return "Unknown";
    }
}

uint32_t COvikUsb::CyclePort() const { return hal_CyclePort(H(GetDeviceHandle())); }

uint32_t COvikUsb::GetStatus(uint32_t& status) const
{
    uint16_t w = 0;
    const uint32_t st = hal_GetStatus(H(GetDeviceHandle()), &w);
    status = w;
    return st;
}

uint32_t COvikUsb::GetDeviceCannotStallOutRequests(uint32_t& out) const
{
    return OvikUsb_GetDeviceCannotStallOutRequests(GetDeviceHandle(), &out);
}

uint32_t COvikUsb::GetLastUSBError(uint32_t& error) const { return OvikUsb_GetLastUSBError(GetDeviceHandle(), &error); }

uint32_t COvikUsb::GetRivivi9UsbPort()
{
    uint32_t port = 0;
    ThrowCUsbExceptionOnError(OvikUsb_GetRivivi9UsbPort(GetDeviceHandle(), &port));
    return port;
}

// ---- registers ----------------------------------------------------------------------------

uint32_t COvikUsb::ReadRegister(uint32_t addr)
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(OvikUsb_ReadRegister(GetDeviceHandle(), static_cast<int>(addr), &v, 1));
    return v;
}

void COvikUsb::ReadRegister(uint32_t addr, uint32_t* buf, int count)
{
    ThrowCUsbExceptionOnError(OvikUsb_ReadRegister(GetDeviceHandle(), static_cast<int>(addr), buf, count));
}

uint32_t COvikUsb::ReadRegister32(uint32_t addr)
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(OvikUsb_ReadRegister32(GetDeviceHandle(), addr, &v, 1));
    return v;
}

uint32_t COvikUsb::ReadRegisterTimeSlot(uint32_t addr, int slot)
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(
        OvikUsb_ReadRegisterTimeSlot(GetDeviceHandle(), static_cast<int>(addr), &v, 1, static_cast<uint32_t>(slot)));
    return v;
}

uint32_t COvikUsb::ReadRegisterWithOutExceptionHandling(uint32_t addr) const
{
    uint32_t v = 0;
    if (OvikUsb_ReadRegister(GetDeviceHandle(), static_cast<int>(addr), &v, 1) != 0)
        v = 0;
    return v;
}

void COvikUsb::ReadRegisterWithOutExceptionHandling(uint32_t addr, uint32_t* buf, int count) const
{
    OvikUsb_ReadRegister(GetDeviceHandle(), static_cast<int>(addr), buf, count);
}

void COvikUsb::WriteRegister(uint32_t addr, uint32_t value)
{
    ThrowCUsbExceptionOnError(OvikUsb_WriteRegister(GetDeviceHandle(), static_cast<int>(addr), &value, 1));
}

void COvikUsb::WriteRegister(uint32_t addr, uint32_t* buf, uint32_t count)
{
    ThrowCUsbExceptionOnError(
        OvikUsb_WriteRegister(GetDeviceHandle(), static_cast<int>(addr), buf, static_cast<int>(count)));
}

void COvikUsb::WriteRegister32(uint32_t addr, uint32_t value)
{
    ThrowCUsbExceptionOnError(OvikUsb_WriteRegister32(GetDeviceHandle(), addr, &value, 1));
}

void COvikUsb::WriteRegisterTimeSlot(uint32_t addr, uint32_t value, int slot)
{
    ThrowCUsbExceptionOnError(OvikUsb_WriteRegisterTimeSlot(GetDeviceHandle(), static_cast<int>(addr), &value, 1,
                                                            static_cast<uint32_t>(slot)));
}

void COvikUsb::WriteRegisterTimeSlot(uint32_t addr, uint32_t* buf, uint32_t count, int slot)
{
    ThrowCUsbExceptionOnError(OvikUsb_WriteRegisterTimeSlot(GetDeviceHandle(), static_cast<int>(addr), buf,
                                                            static_cast<int>(count), static_cast<uint32_t>(slot)));
}

uint32_t COvikUsb::WriteRegisterWithOutExceptionHandling(uint32_t addr, uint32_t value) const
{
    return OvikUsb_WriteRegister(GetDeviceHandle(), static_cast<int>(addr), &value, 1);
}

uint32_t COvikUsb::WriteRegisterWithOutExceptionHandling(uint32_t addr, uint32_t* buf, uint32_t count) const
{
    return OvikUsb_WriteRegister(GetDeviceHandle(), static_cast<int>(addr), buf, static_cast<int>(count));
}

// ---- EEPROM record store ----------------------------------------------------------------------

namespace {
constexpr uint32_t kTagBase = 0x01000000;
constexpr uint32_t kReset = 0x1FF;
constexpr uint32_t kReady = 0x400;
constexpr uint32_t kBusy = 0x100;
constexpr uint32_t kWriteBusy = 0x1;
// Failure status of a full record area: its message says what happened.
constexpr uint32_t kEepromFull = usbstatus::kOutOfRange;
} // namespace

// Polls the control register while `bit` is set, for at most kEepromWaitMs; a
// device that never clears it gets the request-timeout status.
bool COvikUsb::WaitEepromIdle(uint32_t base, uint32_t bit)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEepromWaitMs);
    for (;;) {
        const uint32_t control = ReadRegister(base);
        if (StatusOfLastCommand != 0)
            return false;
        if (!(control & bit))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
    }
    ThrowCUsbExceptionOnError(usbstatus::kTimeout);
    return false;
}

bool COvikUsb::SearchEepromRegister(uint32_t base, uint32_t key, uint32_t start, uint32_t& addr, uint32_t end)
{
    addr = start;
    WriteRegister(base, kReset);
    if (StatusOfLastCommand != 0)
        return false;
    while (addr < end) {
        const uint32_t control = ReadRegister(base);
        if (StatusOfLastCommand != 0)
            return false;
        if (control & kReady) {
            WriteRegister(base + 4, addr);
            WriteRegister(base, 3);
            if (StatusOfLastCommand != 0 || !WaitEepromIdle(base, kBusy))
                return false;
        }
        const uint32_t tag = ReadRegister(base + 8);
        ReadRegister(base + 8);
        ReadRegister(base);
        if (StatusOfLastCommand != 0)
            return false;
        if ((tag >> 24) == 0xFF)
            return false; // first unused record
        if (tag == key + kTagBase)
            return true;
        addr += 8;
    }
    // A caller that switched exceptions off handles statuses itself and may not
    // catch anything: record the failure for it instead of throwing.
    StatusOfLastCommand = kEepromFull;
    if (ExceptionsEnabled)
        throw CUsbException(static_cast<int>(kEepromFull), "Eeprom out of Memory");
    return false;
}

bool COvikUsb::ReadEepromRegisterPreconfig(uint32_t base, uint32_t key, uint32_t& value, uint32_t end, uint32_t start)
{
    uint32_t addr = 0;
    if (!SearchEepromRegister(base, key, start, addr, end))
        return false;
    WriteRegister(base, kReset);
    WriteRegister(base + 4, addr);
    WriteRegister(base, 3);
    if (StatusOfLastCommand != 0 || !WaitEepromIdle(base, kBusy))
        return false;
    ReadRegister(base + 8);
    value = ReadRegister(base + 8);
    return StatusOfLastCommand == 0;
}

void COvikUsb::WriteEepromAddress(uint32_t base, uint32_t addr, uint32_t key, uint32_t value)
{
    WriteRegister(base, kReset);
    WriteRegister(base + 4, addr);
    WriteRegister(base + 8, key + kTagBase);
    WriteRegister(base + 8, value);
    WriteRegister(base, 6);
    if (StatusOfLastCommand != 0 || !WaitEepromIdle(base, kBusy))
        return;
    WriteRegister(base, 2);
    if (StatusOfLastCommand != 0 || !WaitEepromIdle(base, kBusy))
        return;
    WriteRegister(base, 5);
    if (StatusOfLastCommand != 0)
        return;
    WaitEepromIdle(base, kWriteBusy);
}

void COvikUsb::WriteEepromRegisterPreconfig(uint32_t base, uint32_t key, uint32_t value, uint32_t end,
                                            uint32_t start)
{
    uint32_t addr = 0;
    if (!SearchEepromRegister(base, key, start, addr, end)) {
        if (StatusOfLastCommand != 0)
            return;
        SearchEepromRegister(base, 0, start, addr, end);
        if (StatusOfLastCommand != 0)
            return;
    }
    WriteEepromAddress(base, addr, key, value);
}

void COvikUsb::EraseEepromRegisterPreconfig(uint32_t base, uint32_t key, uint32_t end, uint32_t start)
{
    uint32_t addr = 0;
    if (SearchEepromRegister(base, key, start, addr, end))
        WriteEepromAddress(base, addr, 0, 0);
}

// ---- controller chip, transactions, headstages, multiboot, PIC ------------------------------------

uint32_t COvikUsb::CypressBulkErase(uint16_t sector) const { return Cypress_BulkErase(GetDeviceHandle(), sector); }
uint32_t COvikUsb::CypressFiforeset(int endpoint) { return Cypress_Fiforeset(GetDeviceHandle(), endpoint); }
uint32_t COvikUsb::CypressGetBulkEraseAvail(uint32_t& out) const
{
    return Cypress_GetBulkEraseAvail(GetDeviceHandle(), &out);
}
uint32_t COvikUsb::CypressInpktend(int endpoint) const { return Cypress_Inpktend(GetDeviceHandle(), endpoint); }
uint32_t COvikUsb::CypressSetEP2ISOINPKTS(uint8_t value) const
{
    return Cypress_SetEP2ISOINPKTS(GetDeviceHandle(), value);
}
uint32_t COvikUsb::TxnGetSerialNumber(uint32_t& serial) const
{
    return OvikUsb_TxnGetSerialNumber(GetDeviceHandle(), &serial);
}
uint32_t COvikUsb::TxnSetSerialNumber(uint32_t serial) const
{
    return OvikUsb_TxnSetSerialNumber(GetDeviceHandle(), serial);
}
uint32_t COvikUsb::TxnTestMemoryReadAndCheck(uint16_t address, uint32_t& result) const
{
    return OvikUsb_TxnTestMemoryReadAndCheck(GetDeviceHandle(), address, &result);
}
uint32_t COvikUsb::TxnTestMemoryWrite(uint16_t address, uint32_t& result) const
{
    return OvikUsb_TxnTestMemoryWrite(GetDeviceHandle(), address, &result);
}

bool COvikUsb::GetHeadstagePresent(uint32_t headstage)
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(dev_GetHeadstagePresent(GetDeviceHandle(), static_cast<int>(headstage), &v));
    return v != 0;
}

bool COvikUsb::GetHeadstageActive(uint32_t headstage)
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(dev_GetHeadstageActive(GetDeviceHandle(), static_cast<int>(headstage), &v));
    return v != 0;
}

HeadstageIdEnum COvikUsb::GetHeadstageID(uint32_t headstage)
{
    uint32_t id = 0;
    ThrowCUsbExceptionOnError(dev_GetHeadstageId(GetDeviceHandle(), headstage, &id));
    return static_cast<HeadstageIdEnum>(id);
}

void COvikUsb::RescanHeadstage(uint32_t headstage)
{
    ThrowCUsbExceptionOnError(dev_RescanHeadstage(GetDeviceHandle(), static_cast<int>(headstage)));
}

uint32_t COvikUsb::MultibootGetCypressImageId(uint32_t image)
{
    uint32_t id = 0;
    ThrowCUsbExceptionOnError(dev_MultibootGetCypressImageId(GetDeviceHandle(), static_cast<int>(image), &id));
    return id;
}

void COvikUsb::MultibootGetImageId(uint32_t image, char* text, uint32_t size)
{
    ThrowCUsbExceptionOnError(
        dev_MultibootGetImageId(GetDeviceHandle(), static_cast<int>(image), text, static_cast<int>(size)));
}

uint32_t COvikUsb::MultibootGetSelectedImage()
{
    uint32_t image = 0;
    ThrowCUsbExceptionOnError(dev_MultibootGetSelectedImage(GetDeviceHandle(), &image));
    return image;
}

void COvikUsb::MultibootSelectImage(uint32_t image)
{
    ThrowCUsbExceptionOnError(OvikUsb_Usb_MultibootSelectImage(GetDeviceHandle(), static_cast<int>(image)));
}

uint32_t COvikUsb::PICReadAdc(int pic, int channel, int index, uint32_t& value) const
{
    return OvikUsb_PicReadAdc(GetDeviceHandle(), pic, channel, index, &value);
}

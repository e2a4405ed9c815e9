#pragma once
// Device kinds, their identifier tables, and the list of present devices of a
// kind, which follows arrival and removal.

#include "usblib/OvikUsbExport.h"
#include "usblib/UsbTypes.h"

#include <cstddef>
#include <string>
#include <vector>

struct InterfacePath;

struct OVIKUSB_API DeviceId {
    VendorIdEnum VendorId;
    ProductIdEnum ProductId;
    int32_t DeviceRelease;
    OvikBusTypeEnum BusType;

    DeviceId();
    DeviceId(VendorIdEnum vendor, ProductIdEnum product, int32_t release, OvikBusTypeEnum bus);
};
static_assert(sizeof(DeviceId) == 16, "DeviceId is a 16-byte record");
static_assert(offsetof(DeviceId, ProductId) == 4 && offsetof(DeviceId, DeviceRelease) == 8 &&
                  offsetof(DeviceId, BusType) == 12,
              "DeviceId field offsets");

class OVIKUSB_API COvikUsbListEntry {
public:
    COvikUsbListEntry();
    // Entry of an open device: `identifier` is its InterfacePath, `device` the open device.
    COvikUsbListEntry(const void* identifier, void* device);
    COvikUsbListEntry(const COvikUsbListEntry& other);
    COvikUsbListEntry& operator=(const COvikUsbListEntry& other);
    ~COvikUsbListEntry();

    // Same device: identifier paths equal ignoring letter case (entries without
    // identifier equal only each other).
    bool operator==(const COvikUsbListEntry& other) const;
    bool operator!=(const COvikUsbListEntry& other) const { return !(*this == other); }

    bool HasIdentifier() const;
    const InterfacePath* GetIdentifier() const { return Identifier; }
    std::string GetIdentifierText() const;

    static COvikUsbListEntry GetEntry(DeviceEnum kind, unsigned index);
    static unsigned GetEntryCount(DeviceEnum kind);

    std::string Manufacturer;
    std::string Product;
    std::string DeviceName;
    std::string SerialNumber;
    std::string HardwareRevision;
    InterfacePath* Identifier = nullptr;
    DeviceId Id;
    // 0 for a device that was opened and read; else why the present device could not be
    // opened (usbstatus::kNoPermission without the udev rule): its texts are then "N/A", its
    // vendor and product those its path names, and connecting it fails with this status.
    uint32_t OpenStatus = 0;
};

using COvikUsbListCallback = void (*)(void* user, COvikUsbListEntry* entry);

class OVIKUSB_API COvikUsbList {
public:
    COvikUsbList(DeviceEnum kind, COvikUsbListCallback arrival = nullptr, COvikUsbListCallback removal = nullptr,
                 void* user = nullptr);
    COvikUsbList(const DeviceId* table, int count, COvikUsbListCallback arrival = nullptr,
                 COvikUsbListCallback removal = nullptr, void* user = nullptr);
    virtual ~COvikUsbList();
    COvikUsbList(const COvikUsbList&) = delete;
    COvikUsbList& operator=(const COvikUsbList&) = delete;

    unsigned GetNumberOfDevices() const;
    // An index at or past the end gives an empty entry.
    const COvikUsbListEntry& GetUsbListEntry(unsigned index) const;
    static bool IsDeviceTypeOf(const COvikUsbListEntry& entry, DeviceEnum kind);

    // Called by the device-change handler.
    OVIKUSB_LOCAL void OnArrival(const InterfacePath* path);
    OVIKUSB_LOCAL void OnRemoval(const InterfacePath* path);

private:
    OVIKUSB_LOCAL void Build(const DeviceId* table, int count);
    OVIKUSB_LOCAL void MatchAndAdd(const InterfacePath* path);
    // Lists a present device that could not be opened, with the status that says why.
    OVIKUSB_LOCAL void AddUnopened(const InterfacePath* path, uint32_t status);

    std::vector<COvikUsbListEntry> Entries;
    COvikUsbListCallback ArrivalCallback;
    COvikUsbListCallback RemovalCallback;
    void* UserData;
    const DeviceId* IdTable = nullptr;
    int IdCount = 0;
};

extern "C" OVIKUSB_API int OvikUsb_GetDeviceIdList(int kind, DeviceId** table);

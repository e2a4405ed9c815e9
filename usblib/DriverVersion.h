#pragma once
// Firmware versions of a device, one entry per firmware destination read.

#include "usblib/OvikUsbExport.h"
#include "usblib/UsbTypes.h"

#include <map>
#include <string>
#include <vector>

class OVIKUSB_API DriverVersion_t {
public:
    DriverVersion_t();
    ~DriverVersion_t();
    DriverVersion_t(const DriverVersion_t&);
    DriverVersion_t& operator=(const DriverVersion_t&);

    // Appends an entry and points the destination's index at it; returns 0.
    int AddVersion(uint32_t version, uint32_t status, CFirmwareDestination destination, const std::string& name);
    int GetNumEntries() const;

    uint32_t GetDestinationCode(int index) const;
    std::string GetDestinationName(int index) const;
    std::string GetDestinationName(CFirmwareDestination destination) const;
    uint32_t GetMajor(int index) const;
    uint32_t GetMajor(CFirmwareDestination destination) const;
    uint32_t GetMinor(int index) const;
    uint32_t GetMinor(CFirmwareDestination destination) const;
    uint32_t GetVersionInt(int index) const;
    uint32_t GetVersionInt(CFirmwareDestination destination) const;
    uint32_t GetStatus(int index) const;
    uint32_t GetStatus(CFirmwareDestination destination) const;
    std::string GetVersionString(int index) const;
    std::string GetVersionString(CFirmwareDestination destination) const;
    // Sign of (entry version - version): > 0 newer, 0 equal, < 0 older.
    int CompareVersion(int index, uint32_t version) const;
    int CompareVersion(CFirmwareDestination destination, uint32_t version) const;

private:
    struct Entry {
        uint32_t destination;
        std::string name;
        uint32_t status;
        uint32_t version;
    };
    OVIKUSB_LOCAL const Entry* At(int index) const;
    OVIKUSB_LOCAL const Entry* Of(CFirmwareDestination destination) const;
    OVIKUSB_LOCAL static int Compare(uint32_t entry, uint32_t version);
    OVIKUSB_LOCAL static std::string Text(const Entry* e);

    std::vector<Entry> entries_;
    std::map<uint32_t, size_t> index_;
};

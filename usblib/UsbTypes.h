#pragma once
// Value types shared by the device classes and the flat exports.

#include <cstdint>

enum OvikBusTypeEnum : uint32_t { OvikBusUsb = 1, OvikBusPciCard = 2 };

enum OvikUsbSpeedEnum : uint32_t {
    OvikUsbLowSpeed = 0,
    OvikUsbFullSpeed = 1,
    OvikUsbHighSpeed = 2,
    OvikUsbSuperSpeed = 3,
    OvikUsbSpeedUnknown = 255,
};

enum UsbVendorIdEnum : uint32_t {
    UsbVendorNone = 0,
    UsbVendorRenesas = 0x1912,
    UsbVendorASMedia = 0x1B21,
    UsbVendorIntel = 0x8086,
    UsbVendorUnknown = 0xFFFFFFFF,
};

// A programmable part of a device; devices report further codes of their own.
enum CFirmwareDestination : uint32_t {
    FirmwareDsp = 0,
    FirmwareUsb = 1,
    FirmwareMemory0 = 0x40,
    FirmwareMemory6 = 0x46,
    FirmwarePic = 0x82,
    FirmwarePic2 = 0x83,
};

enum HeadstageIdEnum : uint32_t { HeadstageNone = 0, HeadstageRegisterFallbackFailed = 0x1000 };

using VendorIdEnum = uint32_t;
using ProductIdEnum = uint32_t;
using DeviceEnum = int32_t;

// The maker's USB vendor id, as its devices carry it in their descriptors.
constexpr uint16_t OvikVendorId = 0x2F4E;

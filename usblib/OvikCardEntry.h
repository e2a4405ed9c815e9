#pragma once
// The PCI acquisition card as the core sees it: the device lists take their
// card entries from the card scan, and the device factories make the card's
// device class for bus type 2. Both are the card family's own
// (families/OvikCard.h, families/OvikCardDevice.h).

#include "usblib/OvikUsbExport.h"

#include <cstddef>
#include <cstdint>

// One card found by the scan; a 392-byte record that callers keep in arrays of 10.
struct OvikCardListEntry {
    uint16_t VendorId;
    uint16_t ProductId;
    char Model;            // 'A' + low byte of the model word
    char Revision;         // 'A' + low byte of the revision
    char Text[100];        // "Serial Number: %hu, Revision: %c"
    char SerialNumber[20]; // decimal
    char DeviceName[260];  // "\\.\Ovik_CardDevice<n>"
    uint8_t Padding[2];
    int32_t DeviceNumber;
};
static_assert(sizeof(OvikCardListEntry) == 392, "card list entry is a 392-byte record");
static_assert(offsetof(OvikCardListEntry, Model) == 4 && offsetof(OvikCardListEntry, Text) == 6 &&
                  offsetof(OvikCardListEntry, SerialNumber) == 106 &&
                  offsetof(OvikCardListEntry, DeviceName) == 126 && offsetof(OvikCardListEntry, DeviceNumber) == 388,
              "card list entry field offsets");

constexpr int kOvikCardScanEntries = 10;

extern "C" OVIKUSB_API int Ovik_Card_ScanDevices(OvikCardListEntry* entries);

class CRiviviDevice;
// A new card device object (the caller owns it).
CRiviviDevice* dev_NewOvikCardDevice();

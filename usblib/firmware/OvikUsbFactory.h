#pragma once
// The library's service device for firmware maintenance. Its static members
// inspect image files alone, touching no device: the version a file claims to
// hold, the microcontroller kind of a HEX image, the user code of an FPGA
// bitstream and the fields of a USB controller boot image.

#include "usblib/OvikUsb.h"
#include "usblib/OvikUsbExport.h"

#include <string>

namespace firmware {
struct Ecp5Scan;
}

// Where the version record of an Intel HEX image lies, by microcontroller kind.
enum PicType : int { PicTypeNone = 0, PicType200000 = 1, PicType400000 = 2, PicType1FC02FE0 = 3 };

class OVIKUSB_API COvikUsbFactory : public COvikUsb {
public:
    DeviceEnum GetDeviceEnum() override;

    // From the last '.' of the last path component on, in lower case; empty without one.
    static std::string GetExtensionLowercase(const std::string& name);
    // By extension: HEX version records, a byte-code note, a bitstream's user
    // code, an LZW image's first word; any other file is unpacked (gzip,
    // Huffman or as stored) and searched for its version text. True when a
    // version could be looked for; the version is 0 when none was found.
    static bool GetFirmwareVersionFromFile(const std::string& name, unsigned& version, unsigned& markerPosition);
    static bool GetFirmwareVersionFromFile(const std::string& name, unsigned& version);
    static bool GetFirmwareVersionFromHexFile(const std::string& name, unsigned& version);
    // User code 0x00FFFFFF when none was found.
    static bool GetUsercodeFromBitFile(const std::string& name, unsigned& userCode);
    static std::string FindFirmwareVersionMagicInBuffer(unsigned char* data, unsigned length,
                                                        unsigned* markerPosition);
    // 0 when not found.
    static unsigned GetChecksumFromFX3Image(const std::string& name);
    static unsigned GetUSBDeviceIDFromFX3Image(const std::string& name);

private:
    OVIKUSB_LOCAL static bool GetFirmwareVersionFromHexFileEx(const std::string& name, unsigned& version,
                                                              PicType& kind, int& recordCount);
    OVIKUSB_LOCAL static bool GetFirmwareVersionFromJbcFile(const std::string& name, unsigned& version);
    OVIKUSB_LOCAL static bool GetFirmwareVersionFromBitFile(const std::string& name, unsigned& version);
    OVIKUSB_LOCAL static bool GetFirmwareVersionFromLZWFile(const std::string& name, unsigned& version);
    OVIKUSB_LOCAL static bool FindXilinxUsercodeInMemblock(char* data, unsigned length, unsigned& userCode);
    OVIKUSB_LOCAL static unsigned char* FindEcp5HeaderInMemblock(unsigned char* data, unsigned length);
    // A bitstream read in pieces passes the same state to the scan of each piece.
    OVIKUSB_LOCAL static int FindEcp5UsercodeInMemblock(unsigned char* data, unsigned length, unsigned& userCode,
                                                        firmware::Ecp5Scan* state = nullptr);
};

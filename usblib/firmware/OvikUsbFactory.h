#pragma once
// The library's service device for firmware maintenance. Its static members
// inspect image files alone, touching no device: the version a file claims to
// hold, the microcontroller kind of a HEX image, the user code of an FPGA
// bitstream and the fields of a USB controller boot image. Its device members
// reach a connected device's programmable parts (destinations), their memories
// and flash, and update or compare a part against an image file.

#include "usblib/OvikUsb.h"
#include "usblib/OvikUsbExport.h"

#include <string>
#include <vector>

namespace firmware {
struct Ecp5Scan;
}

// Where the version record of an Intel HEX image lies, by microcontroller kind.
enum PicType : int { PicTypeNone = 0, PicType200000 = 1, PicType400000 = 2, PicType1FC02FE0 = 3 };

// The callbacks of the update and compare: one user pointer for both.
using FirmwareMessageCallback = void (*)(void* user, const char* text);
using FirmwareProgressCallback = void (*)(void* user, int percent);

class OVIKUSB_API COvikUsbFactory : public COvikUsb {
public:
    COvikUsbFactory();
    DeviceEnum GetDeviceEnum() override;

    // ---- requests of the connected device; each answers the driver status ----
    unsigned int ChangeSerialNumber(unsigned short* serial); // ten 16-bit characters
    unsigned int Coldstart(CFirmwareDestination destination);
    unsigned int EnterFlashmode(CFirmwareDestination destination);
    unsigned int PicEnterRelaymode();
    unsigned int GetConfig(unsigned char* buffer);          // 512 bytes
    unsigned int UploadConfig(const unsigned char* buffer); // 512 bytes
    unsigned int SendWriteEEPROM();
    unsigned int SendWriteFLASH(CFirmwareDestination destination, int length);
    unsigned int UploadFirmware(const unsigned char* data, unsigned length, unsigned destination, unsigned address,
                                FirmwareProgressCallback progress, void* user);
    unsigned int DownloadFirmware(CFirmwareDestination destination, unsigned address, unsigned char* buffer,
                                  unsigned length);
    unsigned int DownloadEEprom(unsigned destination, unsigned address, unsigned char* buffer, unsigned length);

    // ---- destinations (the name and serial-number members are checked) ----
    unsigned int GetNumDestinations();
    // 0xFFFFFFFF when out of range or unknown.
    CFirmwareDestination GetDestination(unsigned position);
    CFirmwareDestination GetDestination(const std::string& name); // ignoring case
    std::string GetDestinationName(unsigned position);
    std::string GetDestinationName(CFirmwareDestination destination);
    std::string GetDestinationSerialNumber(CFirmwareDestination destination);
    void SetDestinationSerialNumber(CFirmwareDestination destination, const std::string& text);
    // -1 from a device that does not know the request.
    int GetXilinxFlashOffset(CFirmwareDestination destination);
    unsigned int GetXilinxFlashReadCommand(CFirmwareDestination destination);

    // ---- raw pipes ----
    unsigned int OpenPipe(unsigned char endpoint, void** pipe);
    static unsigned int ClosePipe(void** pipe);
    // length: the buffer's size in, the bytes received out.
    static unsigned int ReadPipe(void* pipe, void* buffer, unsigned& length);
    static unsigned int WritePipe(void* pipe, void* buffer, unsigned length);
    static unsigned int ResetPipe(void* pipe);

    // ---- memories behind the register interface (command, address, data) ----
    // One 256-byte block in address order. The status of the first register
    // access that failed, or the time-out status when the memory stayed busy:
    // the buffer is then not to be trusted.
    unsigned int ReadBlockFromNVMEM(unsigned base, unsigned reg, unsigned address, unsigned char* buffer);
    unsigned int ReadBlockFromFlash(unsigned base, unsigned address, unsigned char* buffer);
    // Register 0x0F10 is held at 0 during the read and then restored.
    unsigned int ReadBlockFromIFBGlobalEEprom(unsigned address, unsigned char* buffer);
    // The user code of an FPGA bitstream stored in flash at `address`.
    bool GetUsercodeFromFlash(unsigned base, unsigned address, unsigned& userCode);

    // "%d" becomes the destination code, each "$(expression)" the value of its
    // postfix expression (nothing for -1234). The text is never used as a format.
    static std::string GetDestinationDisplayLabel(const std::string& text, CFirmwareDestination destination);

    // ---- update and compare ----
    // Writes the image file into the destination and, unless skipWait, waits
    // until the device runs again. True only when every step succeeded.
    bool UpdateFirmware(std::string& fileName, COvikUsbListEntry& device, CFirmwareDestination destination,
                        FirmwareMessageCallback message, FirmwareProgressCallback progress, void* user,
                        std::string& prefix, bool skipWait, unsigned lockMask);
    // True when the destination holds exactly the file's image. Both texts are appended to.
    bool CompareFirmware(std::string& fileName, COvikUsbListEntry& device, CFirmwareDestination destination,
                         FirmwareMessageCallback message, FirmwareProgressCallback progress, void* user,
                         std::string prefix, unsigned lockMask, std::string& errors, std::string& log);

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
    OVIKUSB_LOCAL unsigned int CypressFirmwareUploadData(unsigned address, unsigned char* data, unsigned length);
    OVIKUSB_LOCAL unsigned int CypressFirmwareDownloadData(unsigned address, unsigned char* buffer,
                                                           unsigned length);
    OVIKUSB_LOCAL unsigned int CypressFirmwareStart(unsigned address);

    OVIKUSB_LOCAL bool UpdateFirmwareBin(std::string& fileName, COvikUsbListEntry& device,
                                         CFirmwareDestination destination, FirmwareMessageCallback message,
                                         FirmwareProgressCallback progress, void* user, std::string& prefix,
                                         bool skipWait, unsigned lockMask);
    OVIKUSB_LOCAL bool UpdateFirmwareHex(std::string& fileName, COvikUsbListEntry& device,
                                         CFirmwareDestination destination, FirmwareMessageCallback message,
                                         FirmwareProgressCallback progress, void* user, std::string& prefix,
                                         bool skipWait, unsigned lockMask);
    OVIKUSB_LOCAL bool CypressFX2FirmwareUpload(std::string& fileName, COvikUsbListEntry& device,
                                                CFirmwareDestination destination, FirmwareMessageCallback message,
                                                FirmwareProgressCallback progress, void* user, std::string& prefix,
                                                bool skipWait, unsigned lockMask);
    OVIKUSB_LOCAL bool CypressFX3FirmwareUpload(std::string& fileName, COvikUsbListEntry& device,
                                                CFirmwareDestination destination, FirmwareMessageCallback message,
                                                FirmwareProgressCallback progress, void* user, std::string& prefix,
                                                bool skipWait, unsigned lockMask);
    OVIKUSB_LOCAL bool WaitForUpdateFinish(int firstPoll, int ticks, COvikUsbListEntry& device,
                                           CFirmwareDestination destination, FirmwareMessageCallback message,
                                           void* user, std::string& prefix, unsigned lockMask);
    OVIKUSB_LOCAL bool EraseFirstSectorOfRIVIVI900(COvikUsbListEntry& device, CFirmwareDestination destination,
                                                   FirmwareMessageCallback message, std::string& prefix, void* user,
                                                   FirmwareProgressCallback progress);
    OVIKUSB_LOCAL bool CompareFirmwareBin(std::string& fileName, COvikUsbListEntry& device,
                                          CFirmwareDestination destination, FirmwareMessageCallback message,
                                          FirmwareProgressCallback progress, void* user, std::string prefix,
                                          unsigned lockMask, std::string& errors, std::string& log);
    OVIKUSB_LOCAL bool CompareFirmwareHex(std::string& fileName, COvikUsbListEntry& device,
                                          CFirmwareDestination destination, FirmwareMessageCallback message,
                                          FirmwareProgressCallback progress, void* user, std::string prefix,
                                          unsigned lockMask, std::string& errors, std::string& log);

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

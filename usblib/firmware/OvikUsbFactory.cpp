#include "usblib/firmware/OvikUsbFactory.h"

#include "usblib/firmware/ImageInspection.h"
#include "usblib/firmware/PackedImages.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr unsigned kNoUserCode = 0x00FFFFFF;

// An unpacked image, released with the C heap that the unpackers use.
struct Unpacked {
    char* data = nullptr;
    unsigned length = 0;
    ~Unpacked() { std::free(data); }
};

} // namespace

DeviceEnum COvikUsbFactory::GetDeviceEnum() { return 2; }

std::string COvikUsbFactory::GetExtensionLowercase(const std::string& name)
{
    const size_t component = name.find_last_of("/\\");
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || (component != std::string::npos && dot < component))
        return std::string();
    std::string extension = name.substr(dot);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

bool COvikUsbFactory::GetFirmwareVersionFromFile(const std::string& name, unsigned& version, unsigned& markerPosition)
{
    const std::string extension = GetExtensionLowercase(name);
    if (extension == ".hex")
        return GetFirmwareVersionFromHexFile(name, version);
    if (extension == ".jbc")
        return GetFirmwareVersionFromJbcFile(name, version);
    if (extension == ".bit" || extension == ".xsvf")
        return GetFirmwareVersionFromBitFile(name, version);
    if (extension == ".lzw")
        return GetFirmwareVersionFromLZWFile(name, version);

    version = 0;
    std::vector<uint8_t> raw;
    if (!firmware::ReadWholeFile(name, raw))
        return false;
    Unpacked unpacked;
    bool packed = false;
    if (extension == ".gz" && raw.size() <= INT_MAX)
        packed = firmware::GunzipBuffer(raw.data(), static_cast<int>(raw.size()), &unpacked.data,
                                        &unpacked.length) == 0;
    if (!packed && raw.size() <= UINT_MAX)
        packed = firmware::HuffmanDecodeBuffer(reinterpret_cast<const char*>(raw.data()),
                                               static_cast<unsigned>(raw.size()), &unpacked.data,
                                               &unpacked.length) == 0;
    const uint8_t* image = packed ? reinterpret_cast<const uint8_t*>(unpacked.data) : raw.data();
    const size_t length = packed ? unpacked.length : raw.size();
    version = firmware::VersionFromText(firmware::VersionTextOfImage(image, length, &markerPosition));
    return true;
}

bool COvikUsbFactory::GetFirmwareVersionFromFile(const std::string& name, unsigned& version)
{
    unsigned position = 0;
    return GetFirmwareVersionFromFile(name, version, position);
}

bool COvikUsbFactory::GetFirmwareVersionFromHexFile(const std::string& name, unsigned& version)
{
    PicType kind = PicTypeNone;
    int records = 0;
    return GetFirmwareVersionFromHexFileEx(name, version, kind, records);
}

bool COvikUsbFactory::GetFirmwareVersionFromHexFileEx(const std::string& name, unsigned& version, PicType& kind,
                                                      int& recordCount)
{
    uint32_t v = 0;
    int k = 0;
    const bool found = firmware::HexFileVersion(name, v, k, recordCount);
    version = v;
    kind = static_cast<PicType>(k);
    return found;
}

bool COvikUsbFactory::GetFirmwareVersionFromJbcFile(const std::string& name, unsigned& version)
{
    version = 0;
    std::vector<uint8_t> bytes;
    uint32_t userCode = 0;
    if (!firmware::ReadWholeFile(name, bytes) || !firmware::FindJbcUserCode(bytes.data(), bytes.size(), userCode))
        return false;
    version = firmware::VersionFromUserCode(userCode);
    return true;
}

bool COvikUsbFactory::GetFirmwareVersionFromBitFile(const std::string& name, unsigned& version)
{
    unsigned userCode = 0;
    const bool found = GetUsercodeFromBitFile(name, userCode);
    version = found ? firmware::VersionFromUserCode(userCode) : 0;
    return found;
}

bool COvikUsbFactory::GetFirmwareVersionFromLZWFile(const std::string& name, unsigned& version)
{
    version = 0;
    std::vector<uint8_t> bytes;
    if (!firmware::ReadWholeFile(name, bytes) || bytes.size() < 4)
        return false;
    version = bytes[0] | static_cast<unsigned>(bytes[1]) << 8 | static_cast<unsigned>(bytes[2]) << 16 |
              static_cast<unsigned>(bytes[3]) << 24;
    return true;
}

bool COvikUsbFactory::GetUsercodeFromBitFile(const std::string& name, unsigned& userCode)
{
    userCode = kNoUserCode;
    std::vector<uint8_t> bytes;
    if (!firmware::ReadWholeFile(name, bytes) || bytes.size() > UINT_MAX)
        return false;
    const unsigned length = static_cast<unsigned>(bytes.size());
    if (FindXilinxUsercodeInMemblock(reinterpret_cast<char*>(bytes.data()), length, userCode))
        return true;
    unsigned char* header = FindEcp5HeaderInMemblock(bytes.data(), length);
    const unsigned rest = length - static_cast<unsigned>(header - bytes.data());
    unsigned code = 0;
    if (FindEcp5UsercodeInMemblock(header, rest, code) != -1)
        return false;
    userCode = code;
    return true;
}

std::string COvikUsbFactory::FindFirmwareVersionMagicInBuffer(unsigned char* data, unsigned length,
                                                               unsigned* markerPosition)
{
    return firmware::FindVersionMarker(data, length, markerPosition);
}

bool COvikUsbFactory::FindXilinxUsercodeInMemblock(char* data, unsigned length, unsigned& userCode)
{
    uint32_t code = 0;
    if (!firmware::FindXilinxUserCode(reinterpret_cast<const uint8_t*>(data), length, code))
        return false;
    userCode = code;
    return true;
}

unsigned char* COvikUsbFactory::FindEcp5HeaderInMemblock(unsigned char* data, unsigned length)
{
    return data + firmware::FindEcp5Header(data, length);
}

int COvikUsbFactory::FindEcp5UsercodeInMemblock(unsigned char* data, unsigned length, unsigned& userCode,
                                                firmware::Ecp5Scan* state)
{
    uint32_t code = 0;
    const int64_t answer = firmware::ScanEcp5UserCode(data, length, code, state);
    if (answer == -1)
        userCode = code;
    // An offset beyond what an int holds is no bitstream of a device's flash.
    return answer > INT_MAX ? 0 : static_cast<int>(answer);
}

unsigned COvikUsbFactory::GetChecksumFromFX3Image(const std::string& name)
{
    std::vector<uint8_t> bytes;
    return firmware::ReadWholeFile(name, bytes) ? firmware::Fx3Checksum(bytes.data(), bytes.size()) : 0;
}

unsigned COvikUsbFactory::GetUSBDeviceIDFromFX3Image(const std::string& name)
{
    std::vector<uint8_t> bytes;
    return firmware::ReadWholeFile(name, bytes) ? firmware::Fx3DeviceId(bytes.data(), bytes.size()) : 0;
}

// Defined here so that the library exports the constructor its callers use.
COvikUsbFactory::COvikUsbFactory() = default;

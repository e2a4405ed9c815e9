// The firmware compare: the versions of file and device first, and only when
// they agree the device's memory read back and compared byte by byte. Two
// texts go back to the caller: an error report and a log of what agreed.

#include "usblib/firmware/OvikUsbFactory.h"

#include "usblib/firmware/ImageInspection.h"
#include "usblib/firmware/ReadHexFile.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr int kMostDifferences = 10;
constexpr unsigned kReadBlock = 256;

std::string Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Formatted(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

unsigned Major(unsigned version) { return version >> 16; }
unsigned Minor(unsigned version) { return version & 0xFFFF; }

// What the compare writes: each line to the report, the log or both; the last
// one is what the caller's message callback receives at the end.
struct CompareTexts {
    std::string& errors;
    std::string& log;
    std::string last;
    int differences = 0;

    void Error(const std::string& text) { errors += text, last = text; }
    void Log(const std::string& text) { log += text, last = text; }
    void Both(const std::string& text) { errors += text, log += text, last = text; }
    // A difference; false once the comparison has to stop.
    bool Differs(unsigned address, unsigned fileByte, unsigned deviceByte)
    {
        Both(Formatted("Memory differs: Address: 0x%08X File: 0x%02X Device: 0x%02X\n", address, fileByte,
                       deviceByte));
        if (++differences < kMostDifferences)
            return true;
        Both("...\n");
        Both("Too many differences: stopped\n");
        return false;
    }
};

unsigned Le32Of(const unsigned char* b, int count, int at)
{
    unsigned v = 0;
    for (int i = 0; i < 4; ++i)
        if (at + i < count)
            v |= static_cast<unsigned>(b[at + i]) << (8 * i);
    return v;
}

} // namespace

bool COvikUsbFactory::CompareFirmware(std::string& fileName, COvikUsbListEntry& device,
                                      CFirmwareDestination destination, FirmwareMessageCallback message,
                                      FirmwareProgressCallback progress, void* user, std::string prefix,
                                      unsigned lockMask, std::string& errors, std::string& log)
{
    if (GetExtensionLowercase(fileName) == ".hex")
        return CompareFirmwareHex(fileName, device, destination, message, progress, user, prefix, lockMask, errors,
                                  log);
    return CompareFirmwareBin(fileName, device, destination, message, progress, user, prefix, lockMask, errors, log);
}

bool COvikUsbFactory::CompareFirmwareBin(std::string& fileName, COvikUsbListEntry& device,
                                         CFirmwareDestination destination, FirmwareMessageCallback message,
                                         FirmwareProgressCallback progress, void* user, std::string,
                                         unsigned lockMask, std::string& errors, std::string& log)
{
    CompareTexts t{errors, log, std::string()};
    if (Connect(device, lockMask) != 0) {
        t.Error("Could not connect to device\n");
        if (message)
            message(user, t.last.c_str());
        return false;
    }
    bool equal = false;
    unsigned fileVersion = 0, deviceVersion = 0;
    std::vector<uint8_t> image;
    if (!GetFirmwareVersionFromFile(fileName, fileVersion)) {
        t.Error("Could not read firmware version from file\n");
    } else if (GetFirmwareVersion(destination, deviceVersion) != 0) {
        t.Error("Could not get firmware version from device\n");
    } else if (fileVersion != deviceVersion) {
        t.Both(Formatted("Firmware versions differ between file (%d.%02d) and device (%d.%02d)\n", Major(fileVersion),
                         Minor(fileVersion), Major(deviceVersion), Minor(deviceVersion)));
    } else {
        t.Log(Formatted("Same firmware version in device and file: %d.%02d\n", Major(fileVersion),
                        Minor(fileVersion)));
        if (!firmware::ReadWholeFile(fileName, image) || image.size() > 0xFFFFFFFFu) {
            t.Error("Could not open firmware file\n");
        } else {
            const unsigned size = static_cast<unsigned>(image.size());
            std::vector<unsigned char> copy(size);
            const unsigned blocks = size / kReadBlock;
            bool read = true;
            // Under one block the divisor is 0: the progress goes from 0 to 100.
            if (progress && blocks == 0)
                progress(user, 0);
            for (unsigned address = 0, k = 0; address < size && read; address += kReadBlock, ++k) {
                if (progress && blocks > 0)
                    progress(user, static_cast<int>(100ull * k / blocks));
                const unsigned n = std::min(kReadBlock, size - address);
                read = DownloadFirmware(destination, address, copy.data() + address, n) == 0 ||
                       DownloadEEprom(destination, address, copy.data() + address, n) == 0;
            }
            if (progress && blocks == 0)
                progress(user, 100);
            if (!read) {
                t.Error("DownloadFirmware failed\n");
            } else {
                equal = true;
                for (unsigned i = 0; i < size; ++i)
                    if (image[i] != copy[i]) {
                        equal = false;
                        if (!t.Differs(i, image[i], copy[i]))
                            break;
                    }
                if (equal)
                    t.Log(Formatted("Firmware is equal, length = 0x%08X\n", size));
            }
        }
    }
    Disconnect();
    if (message)
        message(user, equal ? "Firmwares are equal between file and device" : t.last.c_str());
    return equal;
}

bool COvikUsbFactory::CompareFirmwareHex(std::string& fileName, COvikUsbListEntry& device,
                                         CFirmwareDestination destination, FirmwareMessageCallback message,
                                         FirmwareProgressCallback progress, void* user, std::string,
                                         unsigned lockMask, std::string& errors, std::string& log)
{
    CompareTexts t{errors, log, std::string()};
    if (Connect(device, lockMask) != 0) {
        t.Error("Could not connect to device\n");
        if (message)
            message(user, t.last.c_str());
        return false;
    }
    bool equal = false;
    unsigned fileVersion = 0, deviceVersion = 0;
    PicType kind = PicTypeNone;
    int records = 0;
    CReadHexFile hex;
    if (!GetFirmwareVersionFromHexFileEx(fileName, fileVersion, kind, records)) {
        t.Error("Could not read firmware version from file\n");
    } else if (GetFirmwareVersion(destination, deviceVersion) != 0) {
        t.Error("Could not get firmware version from device\n");
    } else if (fileVersion != deviceVersion) {
        t.Both(Formatted("Firmware versions differ between file (%d.%02d) and device (%d.%02d)\n", Major(fileVersion),
                         Minor(fileVersion), Major(deviceVersion), Minor(deviceVersion)));
    } else {
        t.Log(Formatted("Same firmware version in device and file: %d.%02d\n", Major(fileVersion),
                        Minor(fileVersion)));
        if (!hex.Open(fileName)) {
            t.Error("Could not open firmware file\n");
        } else {
            equal = true;
            bool runOpen = false;
            unsigned next = 0;
            auto closeRun = [&] {
                if (runOpen)
                    t.Log(Formatted("0x%08X are equal\n", next - 1));
                runOpen = false;
            };
            unsigned address = 0;
            int count = 0;
            unsigned char data[CReadHexFile::MaxDataBytes];
            unsigned char copy[CReadHexFile::MaxDataBytes];
            bool going = true;
            for (int k = 0; going && hex.ReadLine(address, count, data); ++k) {
                if (progress && records > 0)
                    progress(user, static_cast<int>(100LL * k / records));
                if (count <= 0)
                    continue;
                if (address == 0x200000 || address == 0x400000 || address == 0x1FC02FE0) {
                    closeRun();
                    t.Log(Formatted("Skipped address 0x%08X in file, it contains the version: %d.%02d\n", address,
                                    Le32Of(data, count, 0), Le32Of(data, count, 4)));
                    continue;
                }
                if (DownloadFirmware(destination, address, copy, static_cast<unsigned>(count)) != 0) {
                    t.Error("DownloadFirmware failed\n");
                    equal = false;
                    break;
                }
                for (int i = 0; i < count; ++i) {
                    const unsigned at = address + static_cast<unsigned>(i);
                    if (data[i] == copy[i]) {
                        if (!runOpen || at != next) {
                            closeRun();
                            t.Log(Formatted("Address: 0x%08X - ", at));
                            runOpen = true;
                        }
                        next = at + 1;
                    } else {
                        closeRun();
                        equal = false;
                        if (!t.Differs(at, data[i], copy[i])) {
                            going = false;
                            break;
                        }
                    }
                }
            }
            closeRun();
            hex.Close();
        }
    }
    Disconnect();
    if (message)
        message(user, equal ? "Firmwares are equal between file and device" : t.last.c_str());
    return equal;
}

// The firmware update: a binary image, a microcontroller HEX image or a USB
// controller boot image is written into one destination, then the update waits
// for the restarted device. An image is only ever started on the device when
// every part of it arrived, and success is only claimed when the device runs
// again (unless the caller asked not to wait).

#include "usblib/firmware/OvikUsbFactory.h"

#include "usblib/OvikUsbApi.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/firmware/ImageInspection.h"
#include "usblib/firmware/ReadHexFile.h"

#include <cstring>

namespace {

constexpr uint32_t kBootLoaderVendor = 0x04B4;
constexpr uint32_t kFx3Product = 0x00F3;
constexpr uint32_t kFx2Products[2] = {0x6473, 0x8613};
constexpr uint32_t kRivivi900Product = 0xC541;
constexpr unsigned kShadowLimit = 0x200000;
constexpr int kBusyReads = 1000;

// Sends prefix + text when the caller gave a message callback.
struct Reporter {
    FirmwareMessageCallback message;
    void* user;
    const std::string& prefix;
    void operator()(const std::string& text) const
    {
        if (message)
            message(user, (prefix + text).c_str());
    }
};

struct HexRecord {
    unsigned address;
    std::vector<unsigned char> data;
};

// Every data record of a sound HEX file, and the count of all its records.
// False for a file that cannot be opened; `damaged` for one that is not sound.
bool ReadHexRecords(const std::string& fileName, std::vector<HexRecord>& records, int& all, bool& damaged)
{
    records.clear();
    all = 0;
    damaged = false;
    CReadHexFile hex;
    if (!hex.Open(fileName))
        return false;
    unsigned address = 0;
    int count = 0;
    unsigned char data[CReadHexFile::MaxDataBytes];
    while (hex.ReadLine(address, count, data)) {
        ++all;
        if (count > 0)
            records.push_back({address, std::vector<unsigned char>(data, data + count)});
    }
    damaged = hex.IsDamaged();
    hex.Close();
    return true;
}

uint32_t Be16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint32_t>(b[at] << 8 | b[at + 1]); }
uint32_t Le32At(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
           static_cast<uint32_t>(b[at + 3]) << 24;
}

// One contiguous piece of a first-kind boot image: `widened` when it starts a
// byte below its first record, which is then read back from the controller.
struct BootRun {
    unsigned address;
    std::vector<unsigned char> data;
    bool widened;
};

// The runs of a first-kind boot image up to its last record; false for an
// image whose records run past the file or that has no record marked last.
bool Fx2Runs(const std::vector<uint8_t>& image, std::vector<BootRun>& runs)
{
    runs.clear();
    size_t at = 8;
    while (at + 4 <= image.size()) {
        const uint32_t word = Be16(image, at);
        const unsigned address = Be16(image, at + 2);
        const size_t n = word & 0x7FFF;
        if (at + 4 + n > image.size())
            return false;
        if (runs.empty() || runs.back().data.empty() || address != runs.back().address + runs.back().data.size()) {
            // An empty run sends nothing: the new one takes its place.
            if (!runs.empty() && runs.back().data.empty())
                runs.pop_back();
            const bool odd = (address & 1) != 0;
            runs.push_back({odd ? address - 1 : address, std::vector<unsigned char>(odd ? 1 : 0, 0), odd});
        }
        runs.back().data.insert(runs.back().data.end(), image.begin() + static_cast<long>(at + 4),
                                image.begin() + static_cast<long>(at + 4 + n));
        if (word & 0x8000)
            return true;
        at += 4 + n;
    }
    return false;
}

struct BootSection {
    uint32_t address;
    size_t offset; // of the data in the file
    size_t bytes;
};

// The data sections of a second-kind boot image and its entry address; false
// for an image whose sections run past the file or that has no end section.
bool Fx3Sections(const std::vector<uint8_t>& image, std::vector<BootSection>& sections, uint32_t& entry)
{
    sections.clear();
    size_t at = 4;
    while (at + 8 <= image.size()) {
        const uint64_t words = Le32At(image, at);
        const uint32_t address = Le32At(image, at + 4);
        if (words == 0) {
            entry = address;
            return true;
        }
        const uint64_t bytes = 4 * words;
        if (bytes > image.size() - at - 8)
            return false;
        sections.push_back({address, at + 8, static_cast<size_t>(bytes)});
        at += 8 + static_cast<size_t>(bytes);
    }
    return false;
}

} // namespace

bool COvikUsbFactory::UpdateFirmware(std::string& fileName, COvikUsbListEntry& device,
                                     CFirmwareDestination destination, FirmwareMessageCallback message,
                                     FirmwareProgressCallback progress, void* user, std::string& prefix,
                                     bool skipWait, unsigned lockMask)
{
    if (device.Id.VendorId == kBootLoaderVendor) {
        if (device.Id.ProductId == kFx3Product)
            return CypressFX3FirmwareUpload(fileName, device, destination, message, progress, user, prefix, skipWait,
                                            lockMask);
        for (uint32_t product : kFx2Products)
            if (device.Id.ProductId == product)
                return CypressFX2FirmwareUpload(fileName, device, destination, message, progress, user, prefix,
                                                skipWait, lockMask);
        return false;
    }
    if (GetExtensionLowercase(fileName) == ".hex")
        return UpdateFirmwareHex(fileName, device, destination, message, progress, user, prefix, skipWait, lockMask);
    return UpdateFirmwareBin(fileName, device, destination, message, progress, user, prefix, skipWait, lockMask);
}

bool COvikUsbFactory::UpdateFirmwareBin(std::string& fileName, COvikUsbListEntry& device,
                                        CFirmwareDestination destination, FirmwareMessageCallback message,
                                        FirmwareProgressCallback progress, void* user, std::string& prefix,
                                        bool skipWait, unsigned lockMask)
{
    const Reporter say{message, user, prefix};
    std::vector<uint8_t> image;
    if (!firmware::ReadWholeFile(fileName, image) || image.size() > 0x7FFFFFFF) {
        say("Could not open file: " + fileName);
        return false;
    }
    const uint32_t st = Connect(device, lockMask);
    if (st != 0) {
        say(GetErrorText(st));
        return false;
    }
    if (!EraseFirstSectorOfRIVIVI900(device, destination, message, prefix, user, progress)) {
        say("Upload failed.");
        Disconnect();
        return false;
    }
    say("Uploading.. please wait...");
    if (UploadFirmware(image.data(), static_cast<unsigned>(image.size()), destination, 0, progress, user) != 0) {
        say("Upload failed.");
        Disconnect();
        return false;
    }
    say("Flashing... please wait...");
    bool flashed = true;
    if (destination == FirmwareUsb) {
        Coldstart(FirmwareUsb);
    } else if (SendWriteFLASH(destination, static_cast<int>(image.size())) != 0) {
        // The image sits in the device's buffer only: the part was not programmed.
        say("Write to Flash failed.");
        flashed = false;
    }
    Disconnect();
    if (!flashed)
        return false;
    return skipWait || WaitForUpdateFinish(0, 100, device, destination, message, user, prefix, lockMask);
}

bool COvikUsbFactory::UpdateFirmwareHex(std::string& fileName, COvikUsbListEntry& device,
                                        CFirmwareDestination destination, FirmwareMessageCallback message,
                                        FirmwareProgressCallback progress, void* user, std::string& prefix,
                                        bool skipWait, unsigned lockMask)
{
    const Reporter say{message, user, prefix};
    unsigned version = 0;
    PicType kind = PicTypeNone;
    int recordCount = 0;
    GetFirmwareVersionFromHexFileEx(fileName, version, kind, recordCount);

    // The whole file is read and checked first: a damaged or cut image is
    // refused before a byte of it reaches the device.
    std::vector<HexRecord> records;
    int all = 0;
    bool damaged = false;
    if (!ReadHexRecords(fileName, records, all, damaged)) {
        say("Could not open file: " + fileName);
        return false;
    }
    if (damaged) {
        say("Upload failed.");
        return false;
    }
    if (Connect(device, lockMask) != 0) {
        say("Upload failed.");
        return false;
    }
    uint32_t flashSize = 0;
    const bool sized = GetFlashSize(destination, flashSize) == 0;
    EnterFlashmode(destination);
    // A shadow of the programmed flash yields the checksum the device checks at start.
    std::vector<unsigned char> shadow;
    if (sized && flashSize >= 4 && flashSize < kShadowLimit) {
        shadow.resize(flashSize);
        for (size_t i = 0; i < shadow.size(); ++i)
            shadow[i] = (i % 4 == 3 && kind != PicType1FC02FE0) ? 0x00 : 0xFF;
    }
    say("Uploading.. please wait...");
    if (progress)
        progress(user, 0);
    bool ok = true;
    int uploaded = 0;
    for (const HexRecord& r : records) {
        const unsigned n = static_cast<unsigned>(r.data.size());
        if (!shadow.empty()) {
            long long offset = r.address;
            if (r.address >= 0x1FC00000)
                offset = static_cast<long long>(flashSize) - (r.address & 0x3FFFFF) - n;
            else if (r.address >= 0x1D000000)
                offset = r.address & 0x3FFFFF;
            for (unsigned i = 0; i < n && ok; ++i) {
                const long long at = offset + i;
                if (at >= 0 && at < static_cast<long long>(shadow.size()))
                    shadow[static_cast<size_t>(at)] = r.data[i];
                else if (kind == PicType1FC02FE0)
                    ok = false;
            }
            if (!ok)
                break;
        }
        if (UploadFirmware(r.data.data(), n, destination, r.address, nullptr, user) != 0) {
            ok = false;
            break;
        }
        ++uploaded;
        if (progress && recordCount > 0)
            progress(user, static_cast<int>(100LL * uploaded / recordCount));
    }
    if (ok && !shadow.empty()) {
        const size_t end = kind == PicType1FC02FE0 ? shadow.size() : shadow.size() - 4;
        uint32_t sum = 0;
        for (size_t i = 0; i < end; ++i)
            sum += shadow[i];
        const unsigned char word[4] = {static_cast<unsigned char>(sum), static_cast<unsigned char>(sum >> 8),
                                       static_cast<unsigned char>(sum >> 16), static_cast<unsigned char>(sum >> 24)};
        ok = OvikUsb_UploadBlock(GetDeviceHandle(), static_cast<int>(destination),
                                 static_cast<int>(flashSize - 4), word, 4) == 0;
    }
    if (ok) {
        const unsigned char mark = 0;
        ok = OvikUsb_UploadBlock(GetDeviceHandle(), static_cast<int>(destination), static_cast<int>(0xFFFFFFFFu),
                                 &mark, 1) == 0;
        if (ok) {
            say("Flashing... please wait...");
            CyclePort();
        }
    }
    Disconnect();
    if (!ok) {
        say("Upload failed.");
        return false;
    }
    return skipWait || WaitForUpdateFinish(0, 100, device, destination, message, user, prefix, lockMask);
}

bool COvikUsbFactory::CypressFX2FirmwareUpload(std::string& fileName, COvikUsbListEntry& device,
                                               CFirmwareDestination destination, FirmwareMessageCallback message,
                                               FirmwareProgressCallback, void* user, std::string& prefix,
                                               bool skipWait, unsigned lockMask)
{
    const Reporter say{message, user, prefix};
    std::vector<uint8_t> image;
    if (!firmware::ReadWholeFile(fileName, image)) {
        say("Could not open file: " + fileName);
        return false;
    }
    std::vector<BootRun> runs;
    if (!Fx2Runs(image, runs))
        return false;
    if (Connect(device, lockMask) != 0)
        return false;
    say("Uploading.. please wait...");
    unsigned char hold = 0x01; // keeps the controller's CPU in reset while its RAM is written
    bool ok = CypressFirmwareUploadData(0xE600, &hold, 1) == 0;
    for (size_t i = 0; ok && i < runs.size(); ++i) {
        BootRun& run = runs[i];
        if (run.widened)
            ok = CypressFirmwareDownloadData(run.address, run.data.data(), 1) == 0;
        if (ok)
            ok = CypressFirmwareUploadData(run.address, run.data.data(), static_cast<unsigned>(run.data.size())) == 0;
    }
    Disconnect();
    if (!ok)
        return false;
    return skipWait || WaitForUpdateFinish(0, 20, device, destination, message, user, prefix, lockMask);
}

bool COvikUsbFactory::CypressFX3FirmwareUpload(std::string& fileName, COvikUsbListEntry& device,
                                               CFirmwareDestination destination, FirmwareMessageCallback message,
                                               FirmwareProgressCallback, void* user, std::string& prefix,
                                               bool skipWait, unsigned lockMask)
{
    const Reporter say{message, user, prefix};
    std::vector<uint8_t> image;
    if (!firmware::ReadWholeFile(fileName, image)) {
        say("Could not open file: " + fileName);
        return false;
    }
    std::vector<BootSection> sections;
    uint32_t entry = 0;
    if (image.size() < 2 || image[0] != 'C' || image[1] != 'Y' || !Fx3Sections(image, sections, entry))
        return false;
    if (Connect(device, lockMask) != 0)
        return false;
    say("Uploading.. please wait...");
    bool ok = true;
    for (size_t i = 0; ok && i < sections.size(); ++i)
        ok = CypressFirmwareUploadData(sections[i].address, image.data() + sections[i].offset,
                                       static_cast<unsigned>(sections[i].bytes)) == 0;
    // Only a complete image is started.
    if (ok)
        ok = CypressFirmwareStart(entry) == 0;
    Disconnect();
    if (!ok)
        return false;
    return skipWait || WaitForUpdateFinish(0, 20, device, destination, message, user, prefix, lockMask);
}

bool COvikUsbFactory::WaitForUpdateFinish(int firstPoll, int ticks, COvikUsbListEntry& device,
                                          CFirmwareDestination destination, FirmwareMessageCallback message,
                                          void* user, std::string& prefix, unsigned lockMask)
{
    const Reporter say{message, user, prefix};
    if (ticks < 1)
        return false;
    auto versionReads = [&](CFirmwareDestination d) {
        if (Connect(device, lockMask) != 0)
            return false;
        uint32_t version = 0;
        const bool read = GetFirmwareVersion(d, version) == 0;
        Disconnect();
        return read;
    };
    bool back = false;
    for (int i = 1; i < ticks && !back; ++i) {
        say("Please Wait ... " + std::to_string((i + 9) / 10) + " ...");
        family::SleepMs(100);
        if (i >= firstPoll && i % 10 == 0)
            back = versionReads(destination == 16 ? FirmwareDsp : destination);
    }
    if (!back) {
        if (Connect(device, lockMask) == 0) {
            CyclePort();
            Disconnect();
        }
        family::SleepMs(500);
        back = versionReads(destination);
    }
    if (back)
        say("Upgrade finished");
    return back;
}

bool COvikUsbFactory::EraseFirstSectorOfRIVIVI900(COvikUsbListEntry& device, CFirmwareDestination destination,
                                                  FirmwareMessageCallback message, std::string& prefix, void* user,
                                                  FirmwareProgressCallback progress)
{
    const Reporter say{message, user, prefix};
    uint32_t version = 0;
    if (device.Id.ProductId != kRivivi900Product || (destination & 0xFFF0) != 0x40 ||
        GetFirmwareVersion(destination, version) != 0 || version < 7 || version > 21)
        return true;
    say("Erasing Flash... please wait...");
    static const uint32_t kBlocks[7] = {0x0030, 0x8030, 0xC030, 0x9030, 0xA030, 0xD030, 0xE030};
    if (destination > 0x46)
        return true;
    const uint32_t block = kBlocks[destination - 0x40];
    void* h = GetDeviceHandle();
    // Any failure here leaves the flash unerased: the upload must not go on.
    uint32_t offset = 0;
    if (dev_GetXilinxFlashOffset(h, static_cast<int>(destination), &offset) != 0)
        return false;
    const unsigned char erased[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    if (UploadFirmware(erased, 4, destination, 0, progress, user) != 0)
        return false;
    uint32_t word = offset;
    if (OvikUsb_WriteRegister(h, static_cast<int>(block + 4), &word, 1) != 0)
        return false;
    word = 3;
    if (OvikUsb_WriteRegister(h, static_cast<int>(block), &word, 1) != 0)
        return false;
    bool idle = false;
    for (int i = 0; i < kBusyReads && !idle; ++i) {
        if (OvikUsb_ReadRegister(h, static_cast<int>(block), &word, 1) != 0)
            return false;
        idle = (word & 0x100) == 0;
    }
    if (!idle)
        return false;
    if (OvikUsb_ReadRegister(h, static_cast<int>(block + 8), &word, 1) != 0)
        return false;
    return word == 0xFFFFFFFF;
}

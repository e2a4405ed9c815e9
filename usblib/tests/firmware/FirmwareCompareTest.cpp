#include "FirmwareFixture.h"

namespace {

using fwtest::Bytes;
using fwtest::HexRecord;

// A binary image that claims version 1.03, padded to n bytes.
Bytes Versioned(size_t n)
{
    Bytes b = fwtest::Text("(>)1.03(");
    for (size_t i = b.size(); i < n; ++i)
        b.push_back(uint8_t(i * 13 + 1));
    return b;
}

constexpr uint32_t kVersion = 0x00010003;
const char* const kEqual = "Firmwares are equal between file and device";

std::string Upper(unsigned word) { return HexRecord(4, 0, {uint8_t(word >> 8), uint8_t(word)}); }

// HEX data records of `length` bytes from `address` on, 16 bytes a record.
std::string HexData(unsigned address, size_t length, const Bytes& bytes)
{
    std::string text;
    for (size_t at = 0; at < length; at += 16)
        text += HexRecord(0, address + unsigned(at), Bytes(bytes.begin() + long(at), bytes.begin() + long(at + 16)));
    return text;
}

} // namespace

TEST_F(FirmwareDeviceTest, ABinaryImageComparesEqualOnlyWhenEveryByteAgrees)
{
    const Bytes image = Versioned(600);
    Make().AddDestination(0x40, "FPGA", kVersion, std::nullopt);
    model->SetMemory(0x40, 0, image);
    const std::string file = scratch.Write("fpga.bin", image);
    EXPECT_TRUE(Compare(file, 0x40));
    EXPECT_EQ(errors, "");
    EXPECT_EQ(log, "Same firmware version in device and file: 1.03\nFirmware is equal, length = 0x00000258\n");
    EXPECT_EQ(messages, std::vector<std::string>{kEqual}) << "without the prefix";
    EXPECT_EQ(progress, (std::vector<int>{0, 50, 100}));
    EXPECT_EQ(model->Events(0x60).size(), 6u) << "three blocks, each an address and a read";

    // Twelve bytes differ: ten are reported, then the comparison stops.
    Bytes device = image;
    for (size_t i = 0; i < 12; ++i)
        device[100 + 10 * i] ^= 0xFF;
    model->SetMemory(0x40, 0, device);
    errors.clear(), log.clear(), messages.clear();
    EXPECT_FALSE(Compare(file, 0x40));
    std::string expected;
    for (unsigned i = 0; i < 10; ++i) {
        char line[100];
        std::snprintf(line, sizeof line, "Memory differs: Address: 0x%08X File: 0x%02X Device: 0x%02X\n", 100 + 10 * i,
                      image[100 + 10 * i], device[100 + 10 * i]);
        expected += line;
    }
    expected += "...\nToo many differences: stopped\n";
    EXPECT_EQ(errors, expected);
    EXPECT_EQ(log, "Same firmware version in device and file: 1.03\n" + expected);
    EXPECT_EQ(messages, std::vector<std::string>{"Too many differences: stopped\n"});
}

TEST_F(FirmwareDeviceTest, EachFailureOfABinaryCompareHasItsReport)
{
    const Bytes image = Versioned(40);
    struct Case {
        const char* what;
        std::optional<uint32_t> deviceVersion;
        bool readable;
        bool present;
        std::string errors;
        std::string log;
        size_t reads;
    } cases[] = {
        {"other version", 0x00010002, true, true,
         "Firmware versions differ between file (1.03) and device (1.02)\n",
         "Firmware versions differ between file (1.03) and device (1.02)\n", 0},
        {"version unknown", std::nullopt, true, true, "Could not get firmware version from device\n", "", 0},
        {"memory unreadable", kVersion, false, true, "DownloadFirmware failed\n",
         "Same firmware version in device and file: 1.03\n", 1},
        {"no device", kVersion, true, false, "Could not connect to device\n", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make().AddDestination(0x40, "FPGA", c.deviceVersion, std::nullopt);
        model->SetMemory(0x40, 0, image);
        if (!c.readable) {
            model->FailFrom(0x60, 0);
            model->FailFrom(0x61, 0);
        }
        if (!c.present)
            sim.Unplug(path);
        errors = "kept\n", log.clear(), messages.clear();
        EXPECT_FALSE(Compare(scratch.Write("fpga.bin", image), 0x40));
        EXPECT_EQ(errors, "kept\n" + c.errors) << "appended to";
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(model->Events(0x61).size(), c.reads) << "read back only for an equal version";
        EXPECT_EQ(messages, std::vector<std::string>{c.errors});
        model.reset();
    }
}

TEST_F(FirmwareDeviceTest, SmallBinaryImagesCompareWithoutDividingByZero)
{
    Make().AddDestination(0x40, "FPGA", 0, std::nullopt);
    EXPECT_TRUE(Compare(scratch.Write("empty.bin", Bytes()), 0x40));
    EXPECT_EQ(log, "Same firmware version in device and file: 0.00\nFirmware is equal, length = 0x00000000\n");
    EXPECT_EQ(progress, (std::vector<int>{0, 100}));

    model->SetVersion(0x40, kVersion);
    const Bytes image = Versioned(100);
    model->SetMemory(0x40, 0, image);
    progress.clear();
    EXPECT_TRUE(Compare(scratch.Write("small.bin", image), 0x40));
    EXPECT_EQ(progress, (std::vector<int>{0, 100}));
}

TEST_F(FirmwareDeviceTest, AHexImageLogsEachEqualStretchAndSkipsItsVersion)
{
    Bytes low(0x400), high(0x100);
    for (size_t i = 0; i < low.size(); ++i)
        low[i] = uint8_t(i * 3);
    for (size_t i = 0; i < high.size(); ++i)
        high[i] = uint8_t(i * 5 + 1);
    // The version record (kind 2) holds 1.03 in its first and third words.
    const std::string text = HexData(0, low.size(), low) + HexData(0x1000, high.size(), high) + Upper(0x40) +
                             HexRecord(0, 0, {1, 0, 0, 0, 3, 0, 0, 0}) + fwtest::HexEnd();
    const std::string file = scratch.Write("pic.hex", text);
    Make().AddDestination(0x82, "PIC", kVersion, std::nullopt);
    model->SetMemory(0x82, 0, low);
    model->SetMemory(0x82, 0x1000, high);
    EXPECT_TRUE(Compare(file, 0x82));
    EXPECT_EQ(errors, "");
    EXPECT_EQ(log, "Same firmware version in device and file: 1.03\n"
                   "Address: 0x00000000 - 0x000003FF are equal\n"
                   "Address: 0x00001000 - 0x000010FF are equal\n"
                   "Skipped address 0x00400000 in file, it contains the version: 1.03\n");
    EXPECT_EQ(messages, std::vector<std::string>{kEqual});
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0);
    EXPECT_LT(progress.back(), 100);

    // A byte that differs splits its stretch.
    Bytes changed = low;
    changed[0x200] ^= 0x80;
    model->SetMemory(0x82, 0, changed);
    errors.clear(), log.clear(), messages.clear();
    EXPECT_FALSE(Compare(file, 0x82));
    const std::string differs = "Memory differs: Address: 0x00000200 File: 0x00 Device: 0x80\n";
    EXPECT_EQ(errors, differs);
    EXPECT_EQ(log, "Same firmware version in device and file: 1.03\n"
                   "Address: 0x00000000 - 0x000001FF are equal\n" +
                       differs +
                       "Address: 0x00000201 - 0x000003FF are equal\n"
                       "Address: 0x00001000 - 0x000010FF are equal\n"
                       "Skipped address 0x00400000 in file, it contains the version: 1.03\n");
}

TEST_F(FirmwareDeviceTest, HexImagesThatCannotBeComparedSaySo)
{
    std::string damaged = HexRecord(0, 0, {1, 2, 3, 4});
    damaged[9] = 'G';
    const std::string version = Upper(0x40) + HexRecord(0, 0, {1, 0, 0, 0, 3, 0}); // a short version record
    struct Case {
        const char* what;
        std::string text;
        std::string errors;
        std::string log;
    } cases[] = {
        {"damaged", version + damaged + fwtest::HexEnd(), "Could not read firmware version from file\n", ""},
        {"cut", version + HexRecord(0, 0x10, {1}), "Could not read firmware version from file\n", ""},
        {"short version record", version + fwtest::HexEnd(), "",
         "Same firmware version in device and file: 1.03\n"
         "Skipped address 0x00400000 in file, it contains the version: 1.03\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make().AddDestination(0x82, "PIC", kVersion, std::nullopt);
        errors.clear(), log.clear();
        EXPECT_EQ(Compare(scratch.Write("a.hex", c.text), 0x82), c.errors.empty());
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(log, c.log);
        EXPECT_TRUE(model->Events(0x60).empty());
        model.reset();
    }
}

// The Intel HEX reader: load addresses of the address records, the records
// that carry nothing to load, and the refusal of every record that is not sound.
#include "FirmwareWriters.h"
#include "usblib/firmware/ReadHexFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace hexfile_test {
namespace {

using fwtest::Bytes;
using fwtest::HexEnd;
using fwtest::HexRecord;

struct Record {
    unsigned address;
    int count;
    Bytes data;
};

// Reads every record; the reader's buffer is primed with a pattern that a
// record of count 0 must leave alone.
std::vector<Record> ReadAll(CReadHexFile& hex)
{
    std::vector<Record> out;
    unsigned address = 0;
    int count = -1;
    unsigned char data[CReadHexFile::MaxDataBytes];
    while (hex.ReadLine(address, count, data)) {
        out.push_back({address, count, Bytes(data, data + count)});
        std::fill(std::begin(data), std::end(data), 0xEE);
    }
    return out;
}

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

TEST(ReadHexFile, AddressRecordsPlaceTheDataAndLoadNothingThemselves)
{
    const std::string file = HexRecord(4, 0, {0x00, 0x10}) + HexRecord(0, 0x0100, {0xDE, 0xAD, 0xBF}) +
                             HexRecord(5, 0, {0x00, 0x10, 0x01, 0x00}) + HexRecord(3, 0, {0x12, 0x34, 0x00, 0x10}) +
                             HexRecord(2, 0, {0x10, 0x00}) + HexRecord(0, 0x0020, {0x01, 0x02}) + "\r\n" +
                             HexRecord(4, 0, {0x00, 0x00}) + HexRecord(0, 0xFFF0, {0x55}) + HexEnd();
    const std::vector<Record> expected = {
        {0, 0, {}},          {0x00100100, 3, {0xDE, 0xAD, 0xBF}}, {0, 0, {}}, {0, 0, {}}, {0, 0, {}},
        {0x00010020, 2, {0x01, 0x02}}, {0, 0, {}},                {0x0000FFF0, 1, {0x55}}};
    fwtest::Scratch scratch;
    // Upper- and lower-case digits, and lines ended by CR LF, read alike.
    for (const std::string& text : {file, Lower(file)}) {
        CReadHexFile hex;
        ASSERT_TRUE(hex.Open(scratch.Write("image.hex", text)));
        const std::vector<Record> records = ReadAll(hex);
        ASSERT_EQ(records.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(records[i].address, expected[i].address) << "record " << i;
            EXPECT_EQ(records[i].count, expected[i].count) << "record " << i;
            EXPECT_EQ(records[i].data, expected[i].data) << "record " << i;
        }
        EXPECT_FALSE(hex.IsDamaged());
        hex.Close();
    }
}

// A record of every faulty kind, between a sound data record and the rest of
// the file: reading stops at it, damaged, with nothing handed out.
TEST(ReadHexFile, EveryRecordThatIsNotSoundEndsReadingDamaged)
{
    const std::string good = HexRecord(0, 0x10, {1, 2, 3, 4});
    std::string longLine = HexRecord(0, 0, Bytes(119, 0xAB));
    longLine.pop_back();
    longLine += std::string(10, ' ') + HexEnd();
    std::string wrongSum = HexRecord(0, 0x20, {9, 9});
    wrongSum[wrongSum.size() - 2] = wrongSum[wrongSum.size() - 2] == '0' ? '1' : '0';
    std::string badDigit = HexRecord(0, 0x20, {0x12});
    badDigit[9] = 'G';
    std::string shortLine = HexRecord(0, 0x20, {1, 2, 3, 4});
    shortLine.erase(9, 2);
    std::string extra = HexRecord(0, 0x20, {1});
    extra.insert(extra.size() - 1, "00");
    struct Case {
        const char* what;
        std::string line;
    } cases[] = {
        {"no start code", HexRecord(0, 0x20, {1}).substr(1)},
        {"checksum", wrongSum},
        {"a character that is no digit", badDigit},
        {"fewer bytes than announced", shortLine},
        {"characters after the checksum", extra},
        {"120 data bytes", HexRecord(0, 0, Bytes(120, 0x11))},
        {"200 data bytes", HexRecord(0, 0, Bytes(200, 0x11))},
        {"a line over 255 characters", longLine},
        {"an address record of one byte", HexRecord(4, 0, {0x10})},
        {"a start address of two bytes", HexRecord(5, 0, {0x10, 0})},
        {"an end record with data", HexRecord(1, 0, {0})},
        {"an unknown record type", HexRecord(6, 0, {1, 2})},
        {"a zero byte in the line", std::string(":0100200001DE\n").insert(5, 1, '\0')},
        {"a zero byte after the checksum", std::string(":0100200001DE\n").insert(13, 1, '\0')},
    };
    fwtest::Scratch scratch;
    for (const Case& c : cases) {
        CReadHexFile hex;
        ASSERT_TRUE(hex.Open(scratch.Write("damaged.hex", good + c.line + good + HexEnd())));
        unsigned address = 0;
        int count = -1;
        unsigned char data[CReadHexFile::MaxDataBytes];
        EXPECT_TRUE(hex.ReadLine(address, count, data)) << c.what;
        EXPECT_FALSE(hex.IsDamaged()) << c.what;
        EXPECT_FALSE(hex.ReadLine(address, count, data)) << c.what;
        EXPECT_EQ(count, 0) << c.what;
        EXPECT_TRUE(hex.IsDamaged()) << c.what;
        // Nothing after the damage is read, not even the sound record behind it.
        EXPECT_FALSE(hex.ReadLine(address, count, data)) << c.what;
        hex.Close();
    }
}

// A file cut at a line end holds only sound records; what tells it from a
// complete one is the missing end record.
TEST(ReadHexFile, AFileWithoutItsEndRecordEndsDamaged)
{
    fwtest::Scratch scratch;
    CReadHexFile hex;
    ASSERT_TRUE(hex.Open(scratch.Write("cut.hex", HexRecord(0, 0, {1}) + HexRecord(0, 1, {2}))));
    EXPECT_EQ(ReadAll(hex).size(), 2u);
    EXPECT_TRUE(hex.IsDamaged());
    hex.Close();
}

TEST(ReadHexFile, ASecondOpenKeepsTheFirstFileButForgetsItsUpperAddress)
{
    fwtest::Scratch scratch;
    const std::string first =
        scratch.Write("first.hex", HexRecord(4, 0, {0x00, 0x20}) + HexRecord(0, 0x0004, {7}) + HexEnd());
    const std::string second = scratch.Write("second.hex", HexRecord(0, 0x0100, {8}) + HexEnd());
    CReadHexFile hex;
    unsigned address = 0;
    int count = 0;
    unsigned char data[CReadHexFile::MaxDataBytes];
    EXPECT_FALSE(hex.ReadLine(address, count, data)) << "no file open";
    EXPECT_FALSE(hex.Open(scratch.Path("missing.hex")));
    ASSERT_TRUE(hex.Open(first));
    ASSERT_TRUE(hex.ReadLine(address, count, data));
    EXPECT_FALSE(hex.Open(second));
    ASSERT_TRUE(hex.ReadLine(address, count, data));
    EXPECT_EQ(address, 0x0004u) << "data of the first file, without the upper address";
    EXPECT_EQ(data[0], 7);
    EXPECT_FALSE(hex.ReadLine(address, count, data));
    EXPECT_FALSE(hex.IsDamaged());
    hex.Close();
    // Closed, the reader opens the next file afresh.
    ASSERT_TRUE(hex.Open(second));
    ASSERT_TRUE(hex.ReadLine(address, count, data));
    EXPECT_EQ(address, 0x0100u);
    hex.Close();
}

} // namespace
} // namespace hexfile_test

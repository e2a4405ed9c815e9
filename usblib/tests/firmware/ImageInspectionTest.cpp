// What the factory reads from image files alone: versions by extension, the
// marker search and its fallbacks, HEX version records, bitstream user codes
// and the fields of USB controller boot images.
#include "FirmwareWriters.h"
#include "usblib/firmware/ImageInspection.h"
#include "usblib/firmware/OvikUsbFactory.h"
#include "usblib/firmware/PackedImages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace inspection_test {
namespace {

using fwtest::Append;
using fwtest::Bytes;
using fwtest::HexEnd;
using fwtest::HexRecord;
using fwtest::Text;

// The bytes in a heap block of exactly their size, so that a read beyond
// them is caught by the address sanitizer.
struct Exact {
    // An empty b still gets a block of its own, since new uint8_t[0] returns a non-null pointer,
    // so a reader under test sees an address with size 0 rather than null.
    explicit Exact(const Bytes& b) : size(b.size()), data(new uint8_t[b.size()])
    {
        // The data() of an empty vector may be null, and memcpy must not be given a null pointer
        // even for a length of 0.
        if (!b.empty())
            std::memcpy(data.get(), b.data(), b.size());
    }
    size_t size;
    std::unique_ptr<uint8_t[]> data;
};

// Turns each character into two bytes, low byte first, so "(>" becomes 28 00 3E 00.
Bytes Wide(const std::string& s)
{
    Bytes out;
    for (char c : s)
        Append(out, {static_cast<uint8_t>(c), 0});
    return out;
}

// Takes its argument by value and reverses it in place, one group of four bytes at a time. The
// loop condition leaves a last group of fewer than four bytes as it is: 27 bytes give six reversed
// words and three untouched bytes.
Bytes Reversed(Bytes b)
{
    for (size_t i = 0; i + 4 <= b.size(); i += 4)
        std::reverse(b.begin() + static_cast<long>(i), b.begin() + static_cast<long>(i + 4));
    return b;
}

// Packs with the library's own encoder, so the cases built on it check that the version reader
// unpacks what that encoder writes. The encoder's buffer belongs to the caller and is released
// with free once it has been copied.
Bytes Huffman(const Bytes& plain)
{
    char* packed = nullptr;
    unsigned length = 0;
    EXPECT_EQ(firmware::HuffmanEncodeBuffer(plain.data(), static_cast<unsigned>(plain.size()), &packed, &length), 0);
    Bytes out(packed, packed + length);
    std::free(packed);
    return out;
}

// 0x5A is the letter Z: no bracket, digit, dot or 0 byte, so the filler can neither form part of a
// marker nor end a trailing text.
Bytes Junk(size_t n) { return Bytes(n, 0x5A); }

// The first argument is a copy, so an image such as marked can be extended for one case and used
// unchanged in the next.
Bytes With(Bytes a, const Bytes& b)
{
    Append(a, b);
    return a;
}

// A version text "major.minor" is read as two decimal numbers, major in the upper 16 bits and
// minor in the lower 16. "2.15" gives 0x0002000F and "10.123" gives 0x000A007B, as 123 is 0x7B.
TEST(FirmwareVersionFromFile, VersionTextsOfUnpackedImages)
{
    // The length is 9 + 8 + 7 = 24 bytes, a whole number of 4-byte words, so Reversed moves the
    // complete marker and leaves no tail.
    const Bytes marked = With(With(Junk(9), Text("(>)2.15(")), Junk(7));
    // The 16-bit marker starts at the odd offset 9, so a search that tried even offsets alone
    // would miss it.
    const Bytes wide = With(With(Junk(9), Wide("(>)2.15(")), Junk(6));
    // An image without a readable version text still answers true, with version 0; false is kept
    // for files that cannot be read or whose format has a required field missing. User codes are
    // hexadecimal and are split by byte: "0000020A" gives major 2 and minor 0x0A, hence
    // 0x0002000A. The LZW image begins with the minor number and then the major, both low byte
    // first, so 05 00 01 00 gives 0x00010005.
    struct Case {
        const char* what;
        const char* name;
        Bytes image;
        unsigned version;
    } cases[] = {
        {"8-bit marker", "a.bin", marked, 0x0002000F},
        {"16-bit marker", "a.bin", wide, 0x0002000F},
        {"byte-reversed words", "a.bin", Reversed(marked), 0x0002000F},
        {"byte-reversed words with a tail", "a.bin", Reversed(With(marked, {1, 2, 3})), 0x0002000F},
        {"eight digits refused, the search goes on", "a.bin",
         With(Text("(>)12345678(..(>)3.4(x"), Junk(4)), 0x00030004},
        {"six 8-bit characters at most", "a.bin", With(Text("(>)10.123(x"), Junk(4)), 0x000A007B},
        {"seven 8-bit characters refused", "a.bin", With(Text("(>)10.1234(x"), Junk(4)), 0},
        {"seven 16-bit characters", "a.bin", With(Wide("(>)10.1234(x"), Junk(4)), 0x000A04D2},
        {"no closing bracket at the end", "a.bin", With(Junk(5), Text("(>)2.15")), 0x0002000F},
        {"trailing text", "a.bin", With(With(Junk(30), {0}), Text(std::string("3.7\0", 4))), 0x00030007},
        {"trailing text of a short image", "a.bin", Text(std::string("4.2\0", 4)), 0x00040002},
        {"trailing text without a dot", "a.bin", With(Junk(3), Text(std::string("\0" "42\0", 4))), 0},
        {"no text at all", "a.bin", Junk(40), 0},
        {"gzip-packed", "a.tar.gz", fwtest::Gzip(marked), 0x0002000F},
        {"Huffman-packed under .gz", "a.gz", Huffman(wide), 0x0002000F},
        {"Huffman-packed", "a.img", Huffman(marked), 0x0002000F},
        {"as stored under .gz", "a.gz", marked, 0x0002000F},
        {"no extension", "firmware", marked, 0x0002000F},
        {"a dot in the folder only", "v1.0/firmware", marked, 0x0002000F},
        {"LZW image", "a.LZW", {0x05, 0x00, 0x01, 0x00, 0x77}, 0x00010005},
        {"byte-code note", "a.jbc", With(With(Junk(6), Text(std::string("\0USERCODE\0" "0000020A\0", 19))), Junk(3)),
         0x0002000A},
        {"bitstream user id", "a.bit", With(Text("xx;UserID=0x00000103;"), Junk(20)), 0x00010003},
        {"bitstream user id, svf", "a.xsvf", With(Text("UserID=00000204"), {0}), 0x00020004},
    };
    fwtest::Scratch scratch;
    // Write opens files but creates no folders, so this one must exist before the case
    // "v1.0/firmware" is written.
    scratch.Folder("v1.0");
    for (const Case& c : cases) {
        // Starts at a value no case expects, so a case with version 0 passes only if the function
        // really stores the 0.
        unsigned version = 0xDEAD;
        EXPECT_TRUE(COvikUsbFactory::GetFirmwareVersionFromFile(scratch.Write(c.name, c.image), version)) << c.what;
        EXPECT_EQ(version, c.version) << c.what;
    }
    // The overload with a third argument also reports the marker's offset in the file; marked has
    // nine filler bytes before it.
    unsigned position = 0;
    unsigned version = 0;
    EXPECT_TRUE(COvikUsbFactory::GetFirmwareVersionFromFile(scratch.Write("m.bin", marked), version, position));
    EXPECT_EQ(position, 9u) << "the marker's first byte";
    EXPECT_FALSE(COvikUsbFactory::GetFirmwareVersionFromFile("", version));
    EXPECT_FALSE(COvikUsbFactory::GetFirmwareVersionFromFile(scratch.Path("missing.bin"), version));
    // The variable held 0x0002000F from the successful call above, so the 0 shows that failure
    // clears the result.
    EXPECT_EQ(version, 0u);
}

TEST(FirmwareVersionFromFile, ExtensionsAreTakenFromTheLastPathComponent)
{
    // Both kinds of slash end a folder name, so a dot before the last one does not count. The
    // result keeps its dot, is cut at the last dot ("a.tar.gz" gives ".gz") and is "." for a name
    // that ends in one, which differs from the empty string for a name without a dot.
    const std::pair<const char*, const char*> cases[] = {
        {"image.HEX", ".hex"}, {"image.hex", ".hex"},     {"a.tar.gz", ".gz"}, {"firmware", ""},
        {"dir.v2/file", ""},   {"dir.v2\\file", ""},      {"dir/a.Bit", ".bit"}, {"", ""},
        {"archive.", "."},     {"/x.y/z.LzW", ".lzw"}};
    for (const auto& [name, extension] : cases)
        EXPECT_EQ(COvikUsbFactory::GetExtensionLowercase(name), extension) << name;
}

// Version records of HEX images at the three addresses of the kinds; a record
// too short for what its kind reads is none, and a damaged file claims none.
TEST(FirmwareVersionFromFile, HexVersionRecordsByKind)
{
    // A type 4 record supplies the upper 16 bits of the addresses that follow, so this data lies
    // at 0x00200000. Its halves are stored high byte first: 00 01 and 00 05 give 0x00010005.
    const std::string kind1 = HexRecord(4, 0, {0x00, 0x20}) + HexRecord(0, 0, {0x00, 0x01, 0x00, 0x05});
    // At 0x00400000 the halves are stored low byte first, at offsets 0 and 4. The 0xEE bytes
    // between them must not show up in the version, and six bytes are the least this kind needs.
    const std::string kind2 = HexRecord(4, 0, {0x00, 0x40}) + HexRecord(0, 0, {0x02, 0x00, 0xEE, 0xEE, 0x07, 0x00});
    // The full address is 0x1FC00000 + 0x2FE0 = 0x1FC02FE0. The halves lie as in kind 2, so 03 01
    // and 10 00 give 0x0103 and 0x0010.
    const std::string kind3 =
        HexRecord(4, 0, {0x1F, 0xC0}) + HexRecord(0, 0x2FE0, {0x03, 0x01, 0xEE, 0xEE, 0x10, 0x00});
    // The records column counts address and data records but not the end record, so kind 1 alone
    // gives 2. In the damaged case the line announces four data bytes and stops early: the two
    // records before it stay counted, while the version already seen is dropped.
    struct Case {
        const char* what;
        std::string text;
        bool found;
        uint32_t version;
        int kind;
        int records;
    } cases[] = {
        {"kind 1", kind1 + HexEnd(), true, 0x00010005, 1, 2},
        {"kind 2", HexRecord(0, 0, {1}) + kind2 + HexEnd(), true, 0x00020007, 2, 3},
        {"kind 3", kind3 + HexEnd(), true, 0x01030010, 3, 2},
        {"the last record wins", kind1 + kind2 + HexEnd(), true, 0x00020007, 2, 4},
        {"kind 1 of three bytes", HexRecord(4, 0, {0x00, 0x20}) + HexRecord(0, 0, {0, 1, 0}) + HexEnd(), false, 0, 0,
         2},
        {"kind 2 of five bytes", HexRecord(4, 0, {0x00, 0x40}) + HexRecord(0, 0, {2, 0, 0, 0, 7}) + HexEnd(), false,
         0, 0, 2},
        {"no version record", HexRecord(0, 0x10, {1, 2, 3, 4}) + HexEnd(), false, 0, 0, 1},
        {"damaged after the record", kind1 + ":0400000000\n" + HexEnd(), false, 0, 0, 2},
    };
    fwtest::Scratch scratch;
    for (const Case& c : cases) {
        // The mixed-case extension makes the call through the factory below depend on extensions
        // being compared in lower case.
        const std::string path = scratch.Write("v.Hex", c.text);
        // None of the three starting values is a valid answer for any case, so the checks also
        // prove that the outputs are written when no version is found.
        uint32_t version = 1;
        int kind = -1, records = -1;
        EXPECT_EQ(firmware::HexFileVersion(path, version, kind, records), c.found) << c.what;
        EXPECT_EQ(version, c.version) << c.what;
        EXPECT_EQ(kind, c.kind) << c.what;
        EXPECT_EQ(records, c.records) << c.what;
        unsigned viaFile = 1;
        EXPECT_EQ(COvikUsbFactory::GetFirmwareVersionFromFile(path, viaFile), c.found) << c.what;
        EXPECT_EQ(viaFile, c.version) << c.what;
    }
}

// Data shorter than what a reader reads at a fixed place: not found, and no
// byte outside the data touched.
TEST(ImageInspection, DataShorterThanAFixedReadIsNotFound)
{
    // A marker value: the failed lookups down to the check against 7 must leave the output alone.
    uint32_t code = 7;
    const Exact marker5(Text("(>)1("));
    EXPECT_EQ(firmware::FindVersionMarker(marker5.data.get(), marker5.size, nullptr), "");
    const Exact open(Text("ab1.2"));
    EXPECT_EQ(firmware::TrailingText(open.data.get(), open.size), "") << "no 0 byte at the end";
    const Exact one(Bytes{0});
    EXPECT_EQ(firmware::TrailingText(one.data.get(), one.size), "");
    // Ten bytes that end exactly where the value would begin.
    const Exact jbc(Text(std::string("\0USERCODE\0", 10)));
    EXPECT_FALSE(firmware::FindJbcUserCode(jbc.data.get(), jbc.size, code));
    // Here the name is followed by 0 bytes alone, so the value is an empty text and not a code of
    // 0.
    const Exact jbcNoValue(Text(std::string("\0\0USERCODE\0\0", 12)));
    EXPECT_FALSE(firmware::FindJbcUserCode(jbcNoValue.data.get(), jbcNoValue.size, code));
    const Exact userId(Text("junkUserID="));
    EXPECT_FALSE(firmware::FindXilinxUserCode(userId.data.get(), userId.size, code));
    const Exact userIdShort(Text("UserID"));
    EXPECT_FALSE(firmware::FindXilinxUserCode(userIdShort.data.get(), userIdShort.size, code));
    EXPECT_EQ(code, 7u);
    // Eleven bytes: the 4-byte head and seven of the eight bytes that hold a section's word count
    // and address.
    const Exact boot(Bytes{'C', 'Y', 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(firmware::Fx3Checksum(boot.data.get(), boot.size), 0u);
    EXPECT_EQ(firmware::Fx3DeviceId(boot.data.get(), boot.size), 0u);
    // One byte short of the full preamble. FindEcp5Header reports "not found" as the size of the
    // data, not as 0, which would be a valid position.
    const Exact preamble(Bytes{0xFF, 0xFF, 0xBD, 0xB3, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(firmware::FindEcp5Header(preamble.data.get(), preamble.size), preamble.size);
    // A user code command takes eight bytes and six are present. The answer is 0, as for a command
    // that is not known, and not a position to go on from.
    const Exact command(Bytes{0xC2, 0, 0, 0, 1, 2});
    EXPECT_EQ(firmware::ScanEcp5UserCode(command.data.get(), command.size, code), 0);

    fwtest::Scratch scratch;
    unsigned version = 9;
    EXPECT_FALSE(COvikUsbFactory::GetFirmwareVersionFromFile(scratch.Write("s.jbc", Text("USERCODE")), version));
    EXPECT_EQ(version, 0u);
    EXPECT_FALSE(COvikUsbFactory::GetFirmwareVersionFromFile(scratch.Write("s.lzw", Bytes{1, 2, 3}), version));
    EXPECT_EQ(COvikUsbFactory::GetChecksumFromFX3Image(scratch.Write("s.img", Bytes{'C', 'Y', 1})), 0u);
    EXPECT_EQ(COvikUsbFactory::GetChecksumFromFX3Image(scratch.Path("missing.img")), 0u);
}

// Each command of the chain with its step: the user code behind it is found
// only when the step is right. Frames are as wide as the device id says.
TEST(Ecp5Bitstream, CommandsStepAsTheirKindSays)
{
    // Puts the user code behind the commands, followed by eight 0 bytes. Since 0x00 is no known
    // command, a step that lands on them, or on the 0 bytes inside a command, ends the scan with 0
    // instead of -1.
    auto chain = [](std::initializer_list<Bytes> commands) {
        Bytes out;
        for (const Bytes& c : commands)
            Append(out, c);
        return With(With(out, fwtest::Ecp5UserCode(0x00C0FFEE)), Bytes(8, 0));
    };
    // The number of blocks stands in byte 3 and each block takes nine bytes, so the step is 6 + 3
    // * 9 = 33 bytes, which is no multiple of four.
    Bytes burst = fwtest::Ecp5Command(0xB2, 6 + 3 * 9);
    burst[3] = 3;
    const Bytes pad{0xFF, 0xFF, 0xFF, 0xFF};
    // Eight bytes of device id, then a 4-byte command with 500 frames of 592 / 8 + 3 = 77 bytes
    // each.
    const Bytes frames = With(fwtest::Ecp5DeviceId(0x10), fwtest::Ecp5Frames(500, 592));
    // The answer -1 means the code was found, 0 means the scan cannot go on, and a positive number
    // is the offset of the next command, counted from the start of the data. The last case holds
    // 100 bytes of a chain whose next command is at 8 + 4 + 38500 = 38512, so the answer may lie
    // far behind the data given.
    struct Case {
        const char* what;
        Bytes data;
        int64_t answer;
    } cases[] = {
        {"0x3B", chain({fwtest::Ecp5Command(0x3B, 4)}), -1},
        {"0x46", chain({fwtest::Ecp5Command(0x46, 4)}), -1},
        {"0xCE", chain({fwtest::Ecp5Command(0xCE, 4)}), -1},
        {"0x22", chain({fwtest::Ecp5Command(0x22, 8)}), -1},
        {"0xA2", chain({fwtest::Ecp5Command(0xA2, 8)}), -1},
        {"0xF6", chain({fwtest::Ecp5Command(0xF6, 8)}), -1},
        {"0xB2 with 3 blocks", chain({burst}), -1},
        {"frames of 592 bits", chain({fwtest::Ecp5DeviceId(0x10), fwtest::Ecp5Frames(2, 592)}), -1},
        {"frames of 848 bits", chain({fwtest::Ecp5DeviceId(0x20), fwtest::Ecp5Frames(2, 848)}), -1},
        {"frames of 1136 bits", chain({fwtest::Ecp5DeviceId(0x30), fwtest::Ecp5Frames(2, 1136)}), -1},
        {"an unknown width keeps the last", chain({fwtest::Ecp5DeviceId(0x10), fwtest::Ecp5DeviceId(0x40),
                                                   fwtest::Ecp5Frames(1, 592)}),
         -1},
        {"ten paddings", chain({pad, pad, pad, pad, pad, pad, pad, pad, pad, pad}), -1},
        {"eleven paddings", chain({pad, pad, pad, pad, pad, pad, pad, pad, pad, pad, pad}), 0},
        {"an unknown command", chain({fwtest::Ecp5Command(0x00, 4)}), 0},
        {"a step past the end", Bytes(frames.begin(), frames.begin() + 100), 8 + 4 + 500 * 77},
    };
    for (const Case& c : cases) {
        const Exact data(c.data);
        uint32_t code = 0;
        EXPECT_EQ(firmware::ScanEcp5UserCode(data.data.get(), data.size, code), c.answer) << c.what;
        if (c.answer == -1) {
            EXPECT_EQ(code, 0x00C0FFEEu) << c.what;
        }
    }
}

// A bitstream read in pieces, as from a device's flash: each answer says where
// the next piece starts, and the frame width found in one piece holds in the next.
TEST(Ecp5Bitstream, ScannedInPiecesTheUserCodeIsFoundAtTheEnd)
{
    // The odd amount of filler puts the preamble at offset 21, so the search for it cannot rely on
    // alignment.
    Bytes stream = With(Junk(21), fwtest::Ecp5Preamble());
    Append(stream, fwtest::Ecp5DeviceId(0x20));
    Append(stream, fwtest::Ecp5Frames(3, 848));
    Append(stream, fwtest::Ecp5Frames(1, 848));
    Append(stream, fwtest::Ecp5UserCode(0x0000AB07));
    Append(stream, Bytes(4, 0xFF));
    const size_t header = firmware::FindEcp5Header(stream.data(), stream.size());
    ASSERT_EQ(header, 21u);
    // Must outlive the loop: the device id is in the first piece alone, and the second piece needs
    // its width of 848 bits to step over the single frame.
    firmware::Ecp5Scan state;
    uint32_t code = 0;
    size_t at = header;
    std::vector<int64_t> answers;
    // With pieces of at most 64 bytes the answers are 347, 113 and -1, which moves the position
    // from 21 to 368 and then 481, where the user code stands. The check against the stream's size
    // ends the loop if an answer leads behind the end.
    for (int64_t answer = 1; answer > 0 && at < stream.size();) {
        const Exact piece(Bytes(stream.begin() + static_cast<long>(at),
                                stream.begin() + static_cast<long>(std::min(at + 64, stream.size()))));
        answer = firmware::ScanEcp5UserCode(piece.data.get(), piece.size, code, &state);
        answers.push_back(answer);
        // The answers -1 and 0 leave the position unchanged; a -1 cast to size_t would become a
        // huge number.
        at += static_cast<size_t>(std::max<int64_t>(answer, 0));
    }
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers.front(), 8 + 8 + 4 + 3 * 109) << "the command after the first frames";
    EXPECT_EQ(answers.back(), -1);
    EXPECT_EQ(code, 0x0000AB07u);

    fwtest::Scratch scratch;
    unsigned userCode = 0, version = 0;
    const std::string file = scratch.Write("fpga.bit", stream);
    EXPECT_TRUE(COvikUsbFactory::GetUsercodeFromBitFile(file, userCode));
    EXPECT_EQ(userCode, 0x0000AB07u);
    EXPECT_TRUE(COvikUsbFactory::GetFirmwareVersionFromFile(file, version));
    // The user code 0x0000AB07 is split by byte into major 0xAB and minor 0x07.
    EXPECT_EQ(version, 0x00AB0007u);
    EXPECT_FALSE(COvikUsbFactory::GetUsercodeFromBitFile(scratch.Write("none.bit", Junk(64)), userCode));
    // A bitstream without a user code yields this value along with false, not 0.
    EXPECT_EQ(userCode, 0x00FFFFFFu);
}

TEST(Fx3BootImage, ChecksumAndDeviceIdFromTheSectionChain)
{
    using fwtest::BootImage;
    // Sections are told apart by address: this one is plain data, while the one at 0x40037E00
    // carries the device id in its second word.
    const fwtest::BootSection code{0x40000000, {1, 2, 3}};
    const fwtest::BootSection id{0x40037E00, {0x11111111, 0x00F304B4, 0x22}};
    // The end section counts too, so nine data sections make a chain of ten, the longest that is
    // followed. With ten, both readers answer 0.
    std::vector<fwtest::BootSection> nine(9, code), ten(10, code);
    Bytes notBoot = BootImage({code}, 0x40000100, 0xC0DE);
    notBoot[1] = 'X';
    Bytes runaway = BootImage({code}, 0, 0xC0DE);
    // Losing one byte leaves three of the checksum's four, and the answer must be 0 rather than a
    // value made from the rest.
    Bytes cut = BootImage({code}, 1, 2);
    cut.pop_back();
    // Bytes 4 to 7 are the first section's word count, now 0xFFFFFFFF. Its size in bytes does not
    // fit in 32 bits, so a length check done in that width could wrap.
    runaway[4] = runaway[5] = runaway[6] = runaway[7] = 0xFF;
    // The two answers are independent: a device-id section with one word has no second word to
    // read, so the id is 0 while the checksum is still found.
    struct Case {
        const char* what;
        Bytes image;
        uint32_t checksum, deviceId;
    } cases[] = {
        {"third section ends the chain", BootImage({code, id}, 0x40000100, 0xC0DE), 0xC0DE, 0x00F304B4},
        {"nine data sections", BootImage(nine, 0x40000100, 0xBEEF), 0xBEEF, 0},
        {"ten data sections", BootImage(ten, 0x40000100, 0xBEEF), 0, 0},
        {"a device-id section of one word", BootImage({{0x40037E00, {5}}}, 0, 0xAB), 0xAB, 0},
        {"not a boot image", notBoot, 0, 0},
        {"a section longer than the file", runaway, 0, 0},
        {"cut behind the entry address", cut, 0, 0},
    };
    fwtest::Scratch scratch;
    for (const Case& c : cases) {
        const Exact data(c.image);
        EXPECT_EQ(firmware::Fx3Checksum(data.data.get(), data.size), c.checksum) << c.what;
        EXPECT_EQ(firmware::Fx3DeviceId(data.data.get(), data.size), c.deviceId) << c.what;
        const std::string file = scratch.Write("boot.img", c.image);
        EXPECT_EQ(COvikUsbFactory::GetChecksumFromFX3Image(file), c.checksum) << c.what;
        EXPECT_EQ(COvikUsbFactory::GetUSBDeviceIDFromFX3Image(file), c.deviceId) << c.what;
    }
}

} // namespace
} // namespace inspection_test

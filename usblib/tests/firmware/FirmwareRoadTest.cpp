// A firmware file from end to end, as a maintenance tool uses the factory:
// files written here, their versions read back, each uploaded to a simulated
// device, compared back with it, and the damaged ones kept away from it.
#include "FirmwareFixture.h"

#include "usblib/firmware/ImageInspection.h"

#include <set>

namespace firmware_road {

using fwtest::Bytes;
using fwtest::HexRecord;

// The major number sits in the upper half and the minor in the lower, so the text 1.03 in an image
// and the words 1 and 3 in the HEX version record must both be read as this value.
constexpr uint32_t kVersion103 = 0x00010003;
// The program must end below this size less four, because the last four bytes take the checksum;
// the highest program byte here is at 0x10FF.
constexpr uint32_t kPicFlash = 0x2000;
const char* const kEqual = "Firmwares are equal between file and device";

// A few kilobytes of image with the version text somewhere inside.
Bytes MarkedImage()
{
    Bytes image(3000);
    // The filler stays between 0x40 and 0x5C, which holds no bracket, angle sign, digit or dot, so
    // the marker copied in below is the only version text a reader can find.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(0x40 + (i * 7 + i / 13) % 29);
    const Bytes marker = fwtest::Text("(>)1.03(");
    std::copy(marker.begin(), marker.end(), image.begin() + 0x321);
    return image;
}

// The image packed with an eight-bit code per value that occurs.
Bytes HuffmanPacked(const Bytes& image)
{
    // Each value gets its own eight bits as its code, most significant first: 0x41 becomes
    // 01000001. Codes of equal length cannot be prefixes of one another, and a value that occurs
    // again just stores the same code.
    std::map<uint8_t, std::string> codes;
    for (uint8_t b : image) {
        std::string bits;
        for (int i = 7; i >= 0; --i)
            bits += (b >> i & 1) ? '1' : '0';
        codes[b] = bits;
    }
    return fwtest::HuffmanImage(codes, image);
}

// The microcontroller's program: two stretches below its flash size, as the
// HEX file carries it.
std::map<uint32_t, uint8_t> PicProgram()
{
    std::map<uint32_t, uint8_t> program;
    // The gap from 0x600 to 0x1000 stays out of the map on purpose: the HEX file skips it, and
    // PicChecksum has to fill it with the erased pattern.
    for (uint32_t a = 0; a < 0x600; ++a)
        program[a] = uint8_t(a * 5 + 3);
    for (uint32_t a = 0x1000; a < 0x1100; ++a)
        program[a] = uint8_t(a ^ 0x5A);
    return program;
}

// The word gives address bits 16 to 31 for the data records that follow, most significant byte
// first: 0x40 moves them to 0x400000.
std::string Upper(unsigned word) { return HexRecord(4, 0, {uint8_t(word >> 8), uint8_t(word)}); }

// Extended linear address records, data records of up to 32 bytes, the
// version record of the second kind at 0x400000 and the end record.
std::string PicHexFile(const std::map<uint32_t, uint8_t>& program)
{
    // This one upper address serves the whole program, so its addresses must stay below 0x10000;
    // the data records carry only a 16-bit offset.
    std::string text = Upper(0);
    Bytes run;
    uint32_t start = 0;
    auto flush = [&] {
        if (!run.empty())
            text += HexRecord(0, start, run);
        run.clear();
    };
    for (const auto& [address, byte] : program) {
        // The map runs in ascending order, so a record ends at a gap or when it is full: 32 bytes
        // if it starts below 0x1000, 24 above. That makes 48 records for the first stretch and 11
        // for the second, the last of them with 16 bytes.
        if (!run.empty() && (address != start + run.size() || run.size() == (start < 0x1000 ? 32u : 24u)))
            flush();
        // The start moves only after the flush, which still needs the old one for the record it
        // writes.
        if (run.empty())
            start = address;
        run.push_back(byte);
    }
    // Without this the last run, 0x10F0 to 0x10FF, would be missing, as the loop flushes only when
    // a further byte arrives.
    flush();
    return text + Upper(0x40) + HexRecord(0, 0, {1, 0, 0, 0, 3, 0, 0, 0}) + fwtest::HexEnd();
}

// What the device checks at start: the erased pattern of the second kind with
// the program laid in, summed up to the last word of the flash.
uint32_t PicChecksum(const std::map<uint32_t, uint8_t>& program)
{
    uint32_t sum = 0;
    // The last four bytes are left out because the sum itself goes there. For PicProgram the
    // program adds 228480 and the erased bytes 1223235, together 0x001626C3.
    for (uint32_t a = 0; a < kPicFlash - 4; ++a) {
        const auto at = program.find(a);
        sum += at != program.end() ? at->second : (a % 4 == 3 ? 0x00 : 0xFF);
    }
    return sum;
}

const fwtest::BootSection kCode{0x40000000, {0x11223344, 0x55667788, 0x99AABBCC}};
const fwtest::BootSection kData{0x40010000, {0xCAFEF00D}};
// The entry differs from both section addresses, so a start at a section's beginning would not
// pass for it.
constexpr uint32_t kEntry = 0x40000100;
// The plain sum of the section words is 0xCB3256A5, so a reader that answered such a sum instead
// of the stored word would be noticed.
constexpr uint32_t kBootChecksum = 0x0BADC0DE;

// Both helpers read the texts collected since the last clear, from their beginning. A test that
// runs several transfers therefore has to clear messages or errors before the one it examines.
class FirmwareRoad : public FirmwareDeviceTest {
protected:
    // The update's messages in order: upload, flash, the seconds of the wait
    // counted from 1, and the end when the device came back.
    void ExpectUpdateMessages(bool finished) const
    {
        ASSERT_GE(messages.size(), 2u);
        EXPECT_EQ(messages[0], "P: Uploading.. please wait...");
        EXPECT_EQ(messages[1], "P: Flashing... please wait...");
        int second = 1;
        size_t i = 2;
        for (; i < messages.size() && messages[i].rfind("P: Please Wait ... ", 0) == 0; ++i) {
            // The number begins at offset 19, right behind the prefix matched above, and stoi
            // stops at the blank after it.
            const int shown = std::stoi(messages[i].substr(19));
            // Several messages fall within one second, so a number may repeat or rise by one, but
            // never skip or go back.
            EXPECT_TRUE(shown == second || shown == second + 1) << messages[i];
            second = shown;
        }
        EXPECT_GT(i, 2u) << "the wait is counted";
        EXPECT_EQ(messages[2], "P: Please Wait ... 1 ...");
        if (finished) {
            // The end message must directly follow the last counted second and be the last message
            // of all.
            ASSERT_EQ(i + 1, messages.size());
            EXPECT_EQ(messages[i], "P: Upgrade finished");
        }
        EXPECT_EQ(std::count(messages.begin(), messages.end(), std::string("P: Upgrade finished")), finished ? 1 : 0);
    }

    // The errors' lines that report a differing byte.
    std::vector<std::string> Differences() const
    {
        std::vector<std::string> lines;
        size_t from = 0;
        // Only lines closed by a newline count, and they are kept without it. Other error lines
        // are passed over; 16 is the length of the prefix compared.
        for (size_t end; (end = errors.find('\n', from)) != std::string::npos; from = end + 1)
            if (errors.compare(from, 16, "Memory differs: ") == 0)
                lines.push_back(errors.substr(from, end - from));
        return lines;
    }
};

TEST_F(FirmwareRoad, EveryFileFormTellsItsVersionFromItsUnpackedData)
{
    // The same image goes through three forms, so a packed file can only give 1.03 if the reader
    // unpacks it before searching for the marker.
    const Bytes image = MarkedImage();
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"image.bin", image},
        {"image.gz", fwtest::Gzip(image)},
        {"image.pak", HuffmanPacked(image)},
    };
    for (const Case& c : cases) {
        unsigned version = 0;
        EXPECT_TRUE(COvikUsbFactory::GetFirmwareVersionFromFile(scratch.Write(c.name, c.bytes), version)) << c.name;
        EXPECT_EQ(version, kVersion103) << c.name;
    }
    const std::string hex = scratch.Write("pic.hex", PicHexFile(PicProgram()));
    unsigned version = 0;
    EXPECT_TRUE(COvikUsbFactory::GetFirmwareVersionFromHexFile(hex, version));
    EXPECT_EQ(version, kVersion103);
    uint32_t exact = 0;
    int kind = 0, records = 0;
    EXPECT_TRUE(firmware::HexFileVersion(hex, exact, kind, records));
    EXPECT_EQ(exact, kVersion103);
    EXPECT_EQ(kind, 2);
    const std::string boot = scratch.Write("fx3.img", fwtest::BootImage({kCode, kData}, kEntry, kBootChecksum));
    EXPECT_EQ(COvikUsbFactory::GetChecksumFromFX3Image(boot), kBootChecksum);
}

TEST_F(FirmwareRoad, ABinaryImageGoesInComesBackEqualAndOneChangedByteIsNamed)
{
    const Bytes image = MarkedImage();
    const std::string file = scratch.Write("fpga.bin", image);
    Make().AddDestination(0x40, "FPGA", kVersion103, std::nullopt);
    // The device stays away for 2.5 seconds, which gives the wait something to count;
    // ExpectUpdateMessages demands at least one counted second.
    model->SetReturnDelay(2500);
    EXPECT_TRUE(Update(file, 0x40));
    ExpectUpdateMessages(true);
    EXPECT_EQ(model->Memory(0x40, 0, uint32_t(image.size())), image);
    EXPECT_TRUE(model->Present()) << "enumerated again";

    // The old messages go first, so that the last one can only come from the comparison.
    messages.clear();
    EXPECT_TRUE(Compare(file, 0x40));
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), kEqual);
    EXPECT_EQ(errors, "");

    // This offset lies outside the version marker, so only a plain data byte changes: 0x4A in the
    // file against 0x6E in the device. The exact list below also proves that no other byte is
    // reported.
    model->SetMemory(0x40, 0x777, {uint8_t(image[0x777] ^ 0x24)});
    messages.clear();
    EXPECT_FALSE(Compare(file, 0x40));
    char line[100];
    std::snprintf(line, sizeof line, "Memory differs: Address: 0x%08X File: 0x%02X Device: 0x%02X", 0x777,
                  image[0x777], image[0x777] ^ 0x24);
    EXPECT_EQ(Differences(), std::vector<std::string>{line});
}

TEST_F(FirmwareRoad, AHexImageGoesInSealedWithItsChecksumAndComesBackEqual)
{
    const std::map<uint32_t, uint8_t> program = PicProgram();
    const std::string file = scratch.Write("pic.hex", PicHexFile(program));
    Make().AddDestination(0x82, "PIC", kVersion103, kPicFlash);
    // A HEX update brings the device back by a port cycle rather than by the flash command, so the
    // delay is set for the cycle here.
    model->SetCycleDelay(1500);
    EXPECT_TRUE(Update(file, 0x82));
    ExpectUpdateMessages(true);
    const std::map<uint32_t, uint8_t> received = model->Uploaded(0x82);
    // The device may have received more than the program, such as the version record and the
    // checksum, so the search goes from the program to the upload and not the other way.
    for (const auto& [address, byte] : program) {
        const auto at = received.find(address);
        ASSERT_NE(at, received.end()) << address;
        ASSERT_EQ(at->second, byte) << address;
    }
    const uint32_t sum = PicChecksum(program);
    // The checksum is stored least significant byte first from 0x1FFC on: C3 26 16 00 for this
    // program.
    for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_EQ(received.count(kPicFlash - 4 + i), 1u);
        EXPECT_EQ(received.at(kPicFlash - 4 + i), uint8_t(sum >> (8 * i))) << "checksum byte " << i;
    }
    EXPECT_TRUE(model->Present());

    // The microcontroller programs its flash from what it received.
    for (const auto& [address, byte] : program)
        model->SetMemory(0x82, address, {byte});
    messages.clear();
    EXPECT_TRUE(Compare(file, 0x82));
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), kEqual);

    // The byte lies in the second stretch, so the comparison has to get past the gap to find it:
    // 0x18 in the file, 0x19 in the device.
    model->SetMemory(0x82, 0x1042, {uint8_t(program.at(0x1042) + 1)});
    // Differences reads the whole error text, so lines from earlier steps must be gone.
    errors.clear(), log.clear(), messages.clear();
    EXPECT_FALSE(Compare(file, 0x82));
    char line[100];
    std::snprintf(line, sizeof line, "Memory differs: Address: 0x%08X File: 0x%02X Device: 0x%02X", 0x1042,
                  program.at(0x1042), uint8_t(program.at(0x1042) + 1));
    EXPECT_EQ(Differences(), std::vector<std::string>{line});
}

TEST_F(FirmwareRoad, AnUpdateWhoseDeviceDoesNotComeBackIsNoSuccess)
{
    struct Case {
        const char* name;
        std::string text;
        uint32_t destination;
        bool byCycle;
    } cases[] = {
        {"fpga.bin", std::string(), 0x40, false},
        {"pic.hex", PicHexFile(PicProgram()), 0x82, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make().AddDestination(c.destination, "target", kVersion103, kPicFlash);
        // A delay of -1 means the device never returns. It is set on the way back that the file's
        // form uses: the port cycle for HEX, the flash command for a binary image.
        if (c.byCycle)
            model->SetCycleDelay(-1);
        else
            model->SetReturnDelay(-1);
        messages.clear();
        const std::string file =
            c.text.empty() ? scratch.Write(c.name, MarkedImage()) : scratch.Write(c.name, c.text);
        EXPECT_FALSE(Update(file, c.destination));
        // The seconds must still be counted from 1, but no end message may appear.
        ExpectUpdateMessages(false);
        model.reset();
    }
}

TEST_F(FirmwareRoad, PackedImagesGoInAsStoredAndCompareBackEqual)
{
    const Bytes image = MarkedImage();
    struct Case {
        const char* name;
        Bytes packed;
        uint32_t destination;
    } cases[] = {
        {"image.gz", fwtest::Gzip(image), 0x41},
        {"image.pak", HuffmanPacked(image), 0x42},
    };
    // One device holds both destinations, so the second update meets a device that has already
    // gone away and come back once.
    Make();
    for (const Case& c : cases)
        model->AddDestination(c.destination, c.name, kVersion103, std::nullopt);
    model->SetReturnDelay(1200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // If packing left the bytes unchanged, the memory check below could not tell a stored
        // packed image from an unpacked one.
        ASSERT_NE(c.packed, image);
        const std::string file = scratch.Write(c.name, c.packed);
        messages.clear(), errors.clear(), log.clear();
        EXPECT_TRUE(Update(file, c.destination));
        EXPECT_EQ(model->Memory(c.destination, 0, uint32_t(c.packed.size())), c.packed);
        messages.clear();
        EXPECT_TRUE(Compare(file, c.destination));
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), kEqual);
        // The flash holds packed bytes, yet the file's version is found in the unpacked data. The
        // log was cleared before the update, so it covers both the update and the comparison.
        EXPECT_NE(log.find("Same firmware version in device and file: 1.03"), std::string::npos) << log;
    }
}

TEST_F(FirmwareRoad, ABootImageReachesTheControllersRamAndStartsIt)
{
    const std::string file = scratch.Write("fx3.img", fwtest::BootImage({kCode, kData}, kEntry, kBootChecksum));
    Make(0x04B4, 0x00F3).AddDestination(0, "DSP", kVersion103, std::nullopt);
    EXPECT_TRUE(Update(file, 0));
    // Each section word arrives least significant byte first: 0x11223344 lies in RAM as 44 33 22
    // 11.
    EXPECT_EQ(model->Ram(kCode.address, 12),
              (Bytes{0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0xCC, 0xBB, 0xAA, 0x99}));
    EXPECT_EQ(model->Ram(kData.address, 4), (Bytes{0x0D, 0xF0, 0xFE, 0xCA}));
    EXPECT_EQ(model->StartAddress(), kEntry);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "P: Upgrade finished");
}

TEST_F(FirmwareRoad, DamagedFilesLeaveTheDeviceUntouched)
{
    std::string hex = PicHexFile(PicProgram());
    // The last checksum digit of the first data record.
    const size_t second = hex.find('\n', hex.find('\n') + 1) + 1;
    const size_t digit = hex.find('\n', second) - 1;
    // The new character is still a valid hex digit, so the line keeps its form and only the
    // checksum no longer fits.
    hex[digit] = hex[digit] == '0' ? '1' : '0';
    Make().AddDestination(0x82, "PIC", kVersion103, kPicFlash);
    EXPECT_FALSE(Update(scratch.Write("bad.hex", hex), 0x82));
    // The failure is the only message: the file is checked before the upload is even announced.
    EXPECT_EQ(messages, std::vector<std::string>{"P: Upload failed."});
    EXPECT_TRUE(model->Events().empty());
    EXPECT_TRUE(model->Uploaded(0x82).empty());
    model.reset();

    Bytes boot = fwtest::BootImage({kCode, kData}, kEntry, kBootChecksum);
    // The count goes from 3 words to 255, or 1020 bytes, far more than the file holds.
    boot[4] = 0xFF; // the first section's word count runs past the end of the file
    Make(0x04B4, 0x00F3).AddDestination(0, "DSP", kVersion103, std::nullopt);
    messages.clear();
    EXPECT_FALSE(Update(scratch.Write("runaway.img", boot), 0));
    // Neither a RAM write nor a start may happen, even though the second section is unchanged.
    EXPECT_TRUE(model->Events(0xA0).empty());
    EXPECT_FALSE(model->StartAddress().has_value());
}

} // namespace firmware_road

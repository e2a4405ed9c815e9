/*
 * Each test plugs in a simulated device, runs one firmware update on it and checks the requests it
 * received, the messages shown and the time spent waiting. Binary images go up in blocks and are
 * then flashed or restarted, HEX files go up record by record and are sealed with a checksum and
 * an end block, and boot images are written straight to the controller's RAM. The model records
 * requests by their code, and the tests read them back in order of arrival. Tests that loop over
 * cases drop the model at the end of each round and clear the messages, so that nothing carries
 * over.
 */
#include "FirmwareFixture.h"

#include "usblib/UsbStatus.h"

namespace {

using fwtest::Bytes;
using fwtest::HexRecord;

// The factor is odd, so 256 bytes in a row are all different; from there on the pattern repeats.
Bytes Image(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 31 + 7);
    return b;
}

// Least significant byte first, the order in which checksums and register values are expected in
// the requests.
Bytes UpdateWord(uint32_t v)
{
    Bytes b;
    fwtest::Le(b, v, 4);
    return b;
}

std::string UpdateUpper(unsigned word) { return HexRecord(4, 0, {uint8_t(word >> 8), uint8_t(word)}); }

// HEX version records of the three kinds.
std::string Kind1Version() { return UpdateUpper(0x20) + HexRecord(0, 0, {0, 1, 0, 2}); }
// The words 1 and 2 lie at 0x400000, above the flash sizes used here, so this record is uploaded
// but adds nothing to the checksum.
std::string Kind2Version() { return UpdateUpper(0x40) + HexRecord(0, 0, {1, 0, 0, 0, 2, 0}); }
// Here the record lies at 0x1FC02FE0 and its bytes do count in the checksum, as the kind 3 cases
// below show.
std::string Kind3Version() { return UpdateUpper(0x1FC0) + HexRecord(0, 0x2FE0, {1, 0, 0, 0, 2, 0, 0, 0}); }

// An upload request carries the upper address half in its value and the lower half in its first
// two data bytes, low byte first. The payload therefore starts at data[2], and the event must hold
// at least two bytes.
uint32_t Address(const FirmwareDeviceModel::Event& e) { return uint32_t(e.value) << 16 | e.data[0] | e.data[1] << 8; }

} // namespace

TEST_F(FirmwareDeviceTest, ABinaryImageIsUploadedInBlocksFlashedAndWaitedFor)
{
    Make().AddDestination(0x40, "FPGA", 0x10002, std::nullopt);
    model->SetReturnDelay(2500);
    const Bytes image = Image(600);
    const std::string file = scratch.Write("fpga.bin", image);
    EXPECT_TRUE(Update(file, 0x40));

    const auto uploads = model->Events(0x50);
    ASSERT_EQ(uploads.size(), 3u) << "600 bytes in blocks of 256";
    // The blocks carry 256, 256 and 88 bytes, each behind its two address bytes, so the requests
    // are 258, 258 and 90 bytes long.
    for (size_t k = 0; k < uploads.size(); ++k) {
        EXPECT_EQ(uploads[k].index, 0x40);
        EXPECT_EQ(Address(uploads[k]), 256 * k);
        EXPECT_EQ(uploads[k].data.size(), 2 + std::min<size_t>(256, 600 - 256 * k));
    }
    const auto flash = model->Events(0x51);
    ASSERT_EQ(flash.size(), 1u);
    // The second word is the image length, 600 or 0x258, least significant byte first.
    EXPECT_EQ(Bytes(flash[0].data.begin(), flash[0].data.begin() + 8),
              (Bytes{0x00, 0x00, 0xF0, 0xFF, 0x58, 0x02, 0x00, 0x00}));
    EXPECT_EQ(model->Memory(0x40, 0, 600), image);
    EXPECT_EQ(Steps(), (std::vector<std::string>{"P: Uploading.. please wait...", "P: Flashing... please wait...",
                                                  "P: Upgrade finished"}));
    // The wait shows ten messages a second, one per tick of 100 ms, so three full seconds give 30.
    EXPECT_EQ(Waits(), 30u) << "back after 2.5 s: seen at the poll of the third second";
    EXPECT_EQ(progress.back(), 100);
}

TEST_F(FirmwareDeviceTest, TheWaitCountsSecondsPollsEverySecondAndAnswersWhetherTheDeviceCameBack)
{
    // The wait has at most 99 ticks and polls at every tenth. A device back after 9.5 s misses the
    // poll at 9 s and there is no tick 100, so only the last port cycle, with its sleep of 500 ms,
    // can find it.
    struct Case {
        int64_t returnDelay;
        size_t waits;
        bool back;
        uint32_t lastSleep;
    } cases[] = {
        {4000, 40, true, 100},  // seen at the poll of tick 40
        {4001, 50, true, 100},  // polls come only every tenth tick
        {9500, 99, true, 500},  // missed by the polls, found after the last port cycle
        {-1, 99, false, 500},   // never back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.returnDelay);
        Make().AddDestination(0x40, "FPGA", 0x10002, std::nullopt);
        model->SetReturnDelay(c.returnDelay);
        messages.clear();
        const std::string file = scratch.Write("a.bin", Image(10));
        EXPECT_EQ(Update(file, 0x40), c.back);
        ASSERT_EQ(Waits(), c.waits);
        // Two step messages come first, so wait number i is at index i + 1. The second is rounded
        // up: ticks 1 to 10 show 1, tick 11 shows 2 and tick 99 shows 10.
        for (size_t i = 1; i <= c.waits; ++i)
            ASSERT_EQ(messages[1 + i], "P: Please Wait ... " + std::to_string((i + 9) / 10) + " ...") << i;
        EXPECT_EQ(Steps().back() == "P: Upgrade finished", c.back);
        const auto sleeps = model->Clock().Sleeps();
        ASSERT_FALSE(sleeps.empty());
        EXPECT_EQ(sleeps.back(), c.lastSleep);
        // Every version query of the wait falls on a full second.
        for (const auto& e : model->Events(0x43)) {
            // Queries at tick 0 come before the wait and those from 9900 on belong to the last
            // port cycle, so neither has to fall on a full second.
            if (e.tick > 0 && e.tick < 9900) {
                EXPECT_EQ(e.tick % 1000, 0u) << e.tick;
            }
        }
        model.reset();
    }
}

TEST_F(FirmwareDeviceTest, WithoutWaitingNoSecondsAreCountedAndDestinationOneIsRestarted)
{
    Make().AddDestination(1, "USB", 0x10002, std::nullopt);
    const std::string file = scratch.Write("usb.bin", Image(300));
    // The third argument turns the waiting off; the update then succeeds without checking that the
    // device returns.
    EXPECT_TRUE(Update(file, 1, true));
    EXPECT_EQ(Waits(), 0u);
    EXPECT_TRUE(model->Clock().Sleeps().empty());
    EXPECT_TRUE(model->Events(0x51).empty()) << "restarted, not flashed";
    const auto restart = model->Events(0x53);
    ASSERT_EQ(restart.size(), 1u);
    EXPECT_EQ(restart[0].index, 1);
}

TEST_F(FirmwareDeviceTest, AFailedBinaryUpdateSaysSoAndIsNoSuccess)
{
    // A failing request is let through as many times as the after field says and refused from then
    // on. A refused command is still recorded, which is why the refused flash command counts as
    // one.
    struct Case {
        const char* what;
        uint8_t failing; // 0: none
        int after;
        bool present;
        std::string lastStep;
        size_t flashCommands;
    } cases[] = {
        {"second block refused", 0x50, 1, true, "P: Upload failed.", 0},
        {"flash command refused", 0x51, 0, true, "P: Write to Flash failed.", 1},
        {"no device", 0, 0, false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make().AddDestination(0x40, "FPGA", 0x10002, std::nullopt);
        messages.clear();
        if (c.failing)
            model->FailFrom(c.failing, c.after);
        std::string lastStep = c.lastStep;
        // The expected text comes from a probe that connects to the same unplugged entry, so the
        // test follows the library's own error wording.
        if (!c.present) {
            sim.Unplug(path);
            COvikUsb probe;
            lastStep = "P: " + COvikUsb::GetErrorText(probe.Connect(entry, 0xFFFFFFFF));
        }
        EXPECT_FALSE(Update(scratch.Write("a.bin", Image(600)), 0x40));
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), lastStep);
        EXPECT_EQ(model->Events(0x51).size(), c.flashCommands);
        EXPECT_EQ(Waits(), 0u);
        // Erased flash reads 0xFF, so even the block that was accepted before the failure must not
        // have reached the flash.
        EXPECT_EQ(model->Memory(0x40, 0, 4), Bytes(4, 0xFF)) << "nothing was programmed";
        model.reset();
    }
    // Both file forms must report a missing file by its full path, before any device matters.
    for (const char* missing : {"missing.bin", "missing.hex"}) {
        EXPECT_FALSE(Update(scratch.Path(missing), 0x40));
        EXPECT_EQ(messages.back(), "P: Could not open file: " + scratch.Path(missing));
    }
}

TEST_F(FirmwareDeviceTest, HexRecordsAreUploadedAtTheirAddressesAndSealedWithTheChecksum)
{
    Make().AddDestination(0x82, "PIC", 0x10002, 0x100);
    // The file has four records before its end. The upper address record causes no upload of its
    // own, so three data blocks, the checksum block and the end block make five requests.
    const std::string text = HexRecord(0, 0x0010, {1, 2, 3, 4}) + HexRecord(0, 0x0020, {5, 6}) + Kind2Version() +
                             fwtest::HexEnd();
    model->SetCycleDelay(300);
    EXPECT_TRUE(Update(scratch.Write("pic.HEX", text), 0x82));

    const auto uploads = model->Events(0x50);
    ASSERT_EQ(uploads.size(), 5u);
    EXPECT_EQ(Address(uploads[0]), 0x10u);
    EXPECT_EQ(Address(uploads[1]), 0x20u);
    EXPECT_EQ(Address(uploads[2]), 0x400000u);
    // The erased pattern of kind 2 (FF FF FF 00) with the records laid in, summed up to F - 4.
    Bytes shadow(0x100);
    // The sum over the first 0xFC bytes is 0xB75D: 63 groups of FF FF FF 00 give 48195, the record
    // at 0x10 lowers that by 755 and the one at 0x20 by 499.
    for (size_t i = 0; i < shadow.size(); ++i)
        shadow[i] = i % 4 == 3 ? 0 : 0xFF;
    for (int i = 0; i < 4; ++i)
        shadow[0x10 + i] = uint8_t(1 + i);
    shadow[0x20] = 5, shadow[0x21] = 6;
    uint32_t sum = 0;
    for (size_t i = 0; i < shadow.size() - 4; ++i)
        sum += shadow[i];
    EXPECT_EQ(Address(uploads[3]), 0xFCu);
    EXPECT_EQ(Bytes(uploads[3].data.begin() + 2, uploads[3].data.end()), UpdateWord(sum));
    // The end block has the value 0xFFFF and one byte behind the two address bytes. It must come
    // last, after the checksum.
    EXPECT_EQ(uploads[4].value, 0xFFFF);
    EXPECT_EQ(uploads[4].data.size(), 3u) << "the one-byte end block";
    EXPECT_EQ(model->Events(0x62).size(), 1u);
    EXPECT_EQ(model->Restarts(), 1) << "the port cycle";
    EXPECT_EQ(progress, (std::vector<int>{0, 25, 50, 75})) << "over all four records, the address record included";
    EXPECT_EQ(Steps(), (std::vector<std::string>{"P: Uploading.. please wait...", "P: Flashing... please wait...",
                                                  "P: Upgrade finished"}));
}

TEST_F(FirmwareDeviceTest, TheChecksumBlockFollowsTheKindAndTheFlashSize)
{
    // For kinds 1 and 2 with 16 bytes of flash the sum covers 12 bytes, nine of them 0xFF, which
    // gives 0x8F7. Kind 3 is erased to 0xFF throughout and summed over its full size: 0x2FF8
    // erased bytes plus 1 and 2 from the eight version bytes. With no flash size, or less than
    // four bytes, there is no place for a checksum and the update goes on without one.
    struct Case {
        const char* what;
        std::string text;
        std::optional<uint32_t> flash;
        bool ok;
        std::optional<uint32_t> checksum; // none: no checksum block
        std::optional<uint32_t> uploadedAt = std::nullopt; // a byte that must have reached the device
    } cases[] = {
        {"kind 2, nothing inside", Kind2Version(), 16, true, 0x8F7},
        {"kind 1, a byte beyond the flash left out", Kind1Version() + UpdateUpper(0) + HexRecord(0, 0x20, {9}), 16, true,
         0x8F7, 0x20},
        // Kind 3 keeps its version at the top: 8 bytes below F.
        {"kind 3, whole image", Kind3Version(), 0x3000, true, 0xFFu * (0x3000 - 8) + 3},
        {"kind 3, a byte beyond the flash", Kind3Version() + UpdateUpper(0) + HexRecord(0, 0x3000, {9}), 0x3000, false,
         std::nullopt},
        {"flash size unknown", Kind2Version(), std::nullopt, true, std::nullopt},
        {"flash under 4 bytes", Kind2Version(), 3, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make().AddDestination(0x82, "PIC", 0x10002, c.flash);
        messages.clear();
        EXPECT_EQ(Update(scratch.Write("a.hex", c.text + fwtest::HexEnd()), 0x82, true), c.ok);
        std::optional<uint32_t> sealed;
        bool ended = false;
        for (const auto& e : model->Events(0x50)) {
            // A checksum block is two address bytes and four of sum at the flash end less four.
            // For a flash of 3 bytes that address wraps to 0xFFFFFFFF; the end block has only
            // three bytes, so it cannot be mistaken for a checksum.
            if (c.flash && Address(e) == *c.flash - 4 && e.data.size() == 6)
                sealed = uint32_t(e.data[2] | e.data[3] << 8 | e.data[4] << 16 | uint32_t(e.data[5]) << 24);
            ended |= e.value == 0xFFFF && e.data.size() == 3;
        }
        EXPECT_EQ(sealed, c.checksum);
        // A byte beyond the flash is left out of the sum for kind 1 but still sent; for kind 3 it
        // makes the whole update fail.
        if (c.uploadedAt) {
            EXPECT_EQ(model->Uploaded(0x82).count(*c.uploadedAt), 1u);
        }
        // The end block may appear only after a complete upload, so a failed one must leave it
        // out.
        EXPECT_EQ(ended, c.ok);
        if (!c.ok) {
            EXPECT_EQ(messages.back(), "P: Upload failed.");
        }
        model.reset();
    }
}

TEST_F(FirmwareDeviceTest, ADamagedOrCutHexFileIsRefusedBeforeTheDeviceIsTouched)
{
    std::string damaged = HexRecord(0, 0, {1, 2, 3, 4});
    // Index 10 is the second digit of the first data byte, which turns from 01 to 00 while the
    // checksum stays as it was.
    damaged[10] = damaged[10] == '0' ? '1' : '0';
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"checksum", HexRecord(0, 0x10, {1}) + damaged + fwtest::HexEnd()},
        {"no end record", HexRecord(0, 0x10, {1, 2}) + HexRecord(0, 0x12, {3})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make().AddDestination(0x82, "PIC", 0x10002, 0x100);
        messages.clear();
        EXPECT_FALSE(Update(scratch.Write("bad.hex", c.text), 0x82));
        EXPECT_EQ(messages, (std::vector<std::string>{"P: Upload failed."}));
        EXPECT_TRUE(model->Events().empty());
        model.reset();
    }
}

TEST_F(FirmwareDeviceTest, AFirstKindBootImageIsWrittenInRunsIntoTheControllersRam)
{
    Make(0x04B4, 0x8613);
    model->AddDestination(0, "DSP", 0x10002, std::nullopt);
    // Header, then records of (length | last, address, data), both words most significant byte first.
    Bytes image(8, 0xEE);
    // The top bit of the length marks the last record, so the length itself has to stay below
    // 0x8000.
    auto record = [&](unsigned address, const Bytes& data, bool last) {
        fwtest::Be(image, data.size() | (last ? 0x8000 : 0), 2);
        fwtest::Be(image, address, 2);
        fwtest::Append(image, data);
    };
    record(0x0000, {1, 2, 3, 4}, false);
    record(0x0004, {5, 6, 7}, false);   // goes on the run above
    record(0x0101, {8, 9}, false);      // a run at an odd address starts a byte lower
    record(0xE600, {0x00}, true);       // lets the CPU run
    const std::string file = scratch.Write("fx2.iic", image);
    EXPECT_TRUE(Update(file, 0));

    const auto a0 = model->Events(0xA0);
    // Five requests are due: the CPU is halted, the joined run is written, one byte is read back,
    // the odd run is written and the CPU is let go. The halt must come first, since the code it
    // would be running is being replaced.
    ASSERT_EQ(a0.size(), 5u);
    EXPECT_EQ(a0[0].value, 0xE600);
    EXPECT_EQ(a0[0].data, Bytes{0x01});
    EXPECT_EQ(a0[1].value, 0x0000);
    EXPECT_EQ(a0[1].data, (Bytes{1, 2, 3, 4, 5, 6, 7}));
    // The run for 0x0101 starts at 0x0100, so the byte there is read first and written back
    // unchanged; here it is 0xFF.
    EXPECT_EQ(a0[2].value, 0x0100);
    EXPECT_TRUE(a0[2].data.empty()) << "the byte below read back";
    EXPECT_EQ(a0[3].value, 0x0100);
    EXPECT_EQ(a0[3].data, (Bytes{0xFF, 8, 9}));
    EXPECT_EQ(a0[4].data, Bytes{0x00});
    EXPECT_EQ(model->Ram(0, 7), (Bytes{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(model->Ram(0x101, 2), (Bytes{8, 9}));
    EXPECT_EQ(Steps(), (std::vector<std::string>{"P: Uploading.. please wait...", "P: Upgrade finished"}));
}

TEST_F(FirmwareDeviceTest, ASecondKindBootImageIsStartedOnlyWhenAllOfItArrived)
{
    const Bytes image =
        fwtest::BootImage({{0x40000000, {0x11111111, 0x22222222}}, {0x40008000, {0x33333333}}}, 0x40000010, 0x1234);
    Make(0x04B4, 0x00F3);
    model->AddDestination(0, "DSP", 0x10002, std::nullopt);
    EXPECT_TRUE(Update(scratch.Write("fx3.img", image), 0));
    EXPECT_EQ(model->Ram(0x40000000, 8), (Bytes{0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22}));
    EXPECT_EQ(model->Ram(0x40008000, 4), Bytes(4, 0x33));
    EXPECT_EQ(model->StartAddress(), 0x40000010u);
    EXPECT_EQ(Steps().back(), "P: Upgrade finished");
    model.reset();

    Make(0x04B4, 0x00F3);
    // The first section is accepted and the second refused, so RAM is only partly filled and the
    // start must not be sent.
    model->FailFrom(0xA0, 1);
    EXPECT_FALSE(Update(scratch.Write("fx3.img", image), 0, true));
    EXPECT_EQ(model->StartAddress(), std::nullopt);
    EXPECT_EQ(model->Events(0xA0).size(), 2u) << "stopped at the failing section";
}

TEST_F(FirmwareDeviceTest, BootImagesThatDoNotHoldTogetherAreRefusedBeforeAnyUpload)
{
    Bytes fx2(8, 0);
    fwtest::Be(fx2, 0x0004, 2), fwtest::Be(fx2, 0, 2), fwtest::Append(fx2, {1, 2, 3, 4});
    Bytes fx2Past = fx2;
    // This record is marked as the last and announces 16 bytes, but only two follow.
    fwtest::Be(fx2Past, 0x8010, 2), fwtest::Be(fx2Past, 0x10, 2), fwtest::Append(fx2Past, {1, 2});
    Bytes fx3Past{'C', 'Y', 0, 0};
    // The section announces four words and the file ends after one.
    fwtest::Le(fx3Past, 4, 4), fwtest::Le(fx3Past, 0x40000000, 4), fwtest::Le(fx3Past, 7, 4);
    Bytes fx3NoEnd{'C', 'Y', 0, 0};
    // This section is complete, but the file stops where the end section with the entry address
    // should be.
    fwtest::Le(fx3NoEnd, 1, 4), fwtest::Le(fx3NoEnd, 0x40000000, 4), fwtest::Le(fx3NoEnd, 7, 4);
    Bytes notCy = fwtest::BootImage({{0x40000000, {1}}}, 0x40000000, 0);
    notCy[0] = 'X';
    struct Case {
        const char* what;
        uint16_t product;
        Bytes image;
    } cases[] = {
        {"first kind without a last record", 0x8613, fx2},
        {"first kind record past the end", 0x6473, fx2Past},
        {"second kind section past the end", 0x00F3, fx3Past},
        {"second kind without its end section", 0x00F3, fx3NoEnd},
        {"second kind without its mark", 0x00F3, notCy},
        {"a controller of another product", 0x1234, fwtest::BootImage({{0x40000000, {1}}}, 0x40000000, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(0x04B4, c.product);
        messages.clear();
        EXPECT_FALSE(Update(scratch.Write("boot.img", c.image), 0));
        // Unlike a damaged HEX file, a boot image is refused without any message.
        EXPECT_TRUE(messages.empty());
        EXPECT_TRUE(model->Events().empty());
        model.reset();
    }
}

TEST_F(FirmwareDeviceTest, TheArrayFpgaFlashIsErasedBeforeItsUpload)
{
    // Of the versions tried only 10 erases first; with 6 and 22 the upload succeeds although the
    // sector reads 0x00, so its content is not looked at. A busy count of 3 clears after some
    // reads, while -1 never does.
    struct Case {
        const char* what;
        uint32_t version;
        uint8_t dataByte; // what the erased sector reads
        int busy;
        bool failOffset;
        bool erases;
        bool ok;
    } cases[] = {
        {"erased", 10, 0xFF, 3, false, true, true},
        {"not erased", 10, 0x00, 0, false, true, false},
        {"stays busy", 10, 0xFF, -1, false, true, false},
        {"offset unreadable", 10, 0xFF, 0, true, true, false},
        {"older firmware", 6, 0x00, 0, false, false, true},
        {"newer firmware", 22, 0x00, 0, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(OvikVendorId, 0xC541).AddDestination(0x41, "FPGA B", c.version, std::nullopt);
        model->SetFlashOffset(0x41, 0x200000);
        // These 256 bytes are what the update reads back from the sector after erasing; a single
        // value other than 0xFF has to stop it.
        model->AddRegisterMemory(0x8030, 0x200000, Bytes(256, c.dataByte));
        model->SetBusyReads(c.busy);
        model->SetReturnDelay(0);
        if (c.failOffset)
            model->FailFrom(0x4E, 0, 0xA0110001);
        messages.clear();
        EXPECT_EQ(Update(scratch.Write("fpga.bin", Image(20)), 0x41, true), c.ok);
        const auto steps = Steps();
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.front() == "P: Erasing Flash... please wait...", c.erases);
        const auto uploads = model->Events(0x50);
        if (c.erases && !c.failOffset) {
            ASSERT_FALSE(uploads.empty());
            // A small block of four 0xFF bytes at address 0 goes ahead of the image, so the first
            // upload seen is not yet image data.
            EXPECT_EQ(uploads[0].data, (Bytes{0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
            bool offsetWritten = false, commandWritten = false;
            // The flash offset must be written to 0x8034 and the value 3 to 0x8030. Other register
            // writes may lie between them, and their order is not checked here.
            for (const auto& e : model->Events(0x64)) {
                offsetWritten |= e.index == 0x8034 && e.data == UpdateWord(0x200000);
                commandWritten |= e.index == 0x8030 && e.data == UpdateWord(3);
            }
            EXPECT_TRUE(offsetWritten && commandWritten);
        }
        if (!c.ok) {
            EXPECT_EQ(steps.back(), "P: Upload failed.");
            // The one upload allowed is the four-byte block sent before the image.
            EXPECT_LE(uploads.size(), 1u) << "the image itself is not uploaded";
        }
        model.reset();
    }
}

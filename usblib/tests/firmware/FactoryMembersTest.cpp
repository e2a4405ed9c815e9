#include "FirmwareFixture.h"

#include "usblib/UsbStatus.h"

#include <functional>

namespace {

using fwtest::Bytes;

struct Wire {
    uint8_t request;
    uint16_t value;
    uint16_t index;
    Bytes data; // OUT: exactly these bytes; IN: none recorded
};

Bytes Word(uint32_t v)
{
    Bytes b;
    fwtest::Le(b, v, 4);
    return b;
}

Bytes Concat(Bytes a, const Bytes& b)
{
    fwtest::Append(a, b);
    return a;
}

} // namespace

TEST_F(FirmwareDeviceTest, EachMemberSendsItsRequest)
{
    Make().AddDestination(0, "DSP", 0x10002, 0x10000);
    model->AddDestination(0x40, "FPGA", 0x10002, 0x10000);
    ASSERT_EQ(factory.Connect(entry, 0xFFFFFFFF), 0u);
    unsigned short serial[10] = {'A', 'B', 'C', 0, 0, 0, 0, 0, 0, 0};
    Bytes config(512);
    for (size_t i = 0; i < config.size(); ++i)
        config[i] = uint8_t(i * 7);
    unsigned char buffer[512];
    Bytes serialBytes{'A', 0, 'B', 0, 'C', 0};
    serialBytes.resize(20, 0);
    Bytes firstHalf{0, 0}, secondHalf{0, 1};
    fwtest::Append(firstHalf, Bytes(config.begin(), config.begin() + 256));
    fwtest::Append(secondHalf, Bytes(config.begin() + 256, config.end()));

    struct Row {
        const char* what;
        std::function<unsigned()> call;
        std::vector<Wire> wire;
    } rows[] = {
        {"ChangeSerialNumber", [&] { return factory.ChangeSerialNumber(serial); }, {{0x55, 0, 0, serialBytes}}},
        {"Coldstart", [&] { return factory.Coldstart(FirmwareMemory0); }, {{0x53, 0, 0x40, {}}}},
        {"EnterFlashmode", [&] { return factory.EnterFlashmode(FirmwareMemory0); }, {{0x62, 0, 0x40, {}}}},
        {"PicEnterRelaymode", [&] { return factory.PicEnterRelaymode(); }, {{0x56, 33, 0, {}}}},
        {"GetConfig", [&] { return factory.GetConfig(buffer); }, {{0x75, 0, 0, {}}}},
        {"UploadConfig", [&] { return factory.UploadConfig(config.data()); },
         {{0x50, 0, 0, firstHalf}, {0x50, 0, 0, secondHalf}, {0x54, 0, 0, Concat(Concat(Word(0), Word(512)), {0, 0})}}},
        {"SendWriteFLASH", [&] { return factory.SendWriteFLASH(FirmwareMemory0, 300); },
         {{0x51, 0, 0x40, Concat(Concat(Word(0xFFF00000), Word(300)), {0, 0})}}},
        {"DownloadFirmware", [&] { return factory.DownloadFirmware(FirmwareMemory0, 0x123456, buffer, 16); },
         {{0x60, 0, 0x40, Word(0x123456)}, {0x60, 0, 0x40, {}}}},
        {"DownloadEEprom", [&] { return factory.DownloadEEprom(0x40, 0x012345, buffer, 8); },
         {{0x61, 0x2345, 0x0140, {}}}},
        {"GetDestinationSerialNumber", [&] { return factory.GetDestinationSerialNumber(FirmwareMemory0).size(); },
         {{0x41, 8, 0x40, {}}}},
        {"SetDestinationSerialNumber",
         [&] { return factory.SetDestinationSerialNumber(FirmwareMemory0, "XY-7"), 0u; },
         {{0x41, 8, 0x40, Bytes{'X', 'Y', '-', '7'}}}},
        {"GetXilinxFlashOffset", [&] { return unsigned(factory.GetXilinxFlashOffset(FirmwareMemory0)); },
         {{0x4E, 0x201, 0x40, {}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const size_t before = model->Events().size();
        row.call();
        const auto events = model->Events();
        ASSERT_EQ(events.size() - before, row.wire.size());
        for (size_t i = 0; i < row.wire.size(); ++i) {
            const auto& e = events[before + i];
            EXPECT_EQ(e.request, row.wire[i].request) << i;
            EXPECT_EQ(e.value, row.wire[i].value) << i;
            EXPECT_EQ(e.index, row.wire[i].index) << i;
            EXPECT_EQ(e.data, row.wire[i].data) << i;
        }
    }
    // What the device kept of them.
    EXPECT_EQ(model->Serial(0x40), "XY-7");
    EXPECT_EQ(model->Eeprom(), config);
    factory.Disconnect();
}

TEST_F(FirmwareDeviceTest, UsbControllerRequestsGoInPiecesOfAtMost4096Bytes)
{
    // The boot loader's RAM is written through the first-kind procedure; a 4400-byte
    // section of a second-kind image shows the pieces.
    Make(0x04B4, 0x00F3);
    std::vector<uint32_t> words(1100);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint32_t(0x01020304u * (i + 1));
    const std::string file = scratch.Write("big.img", fwtest::BootImage({{0x40001000, words}}, 0x40001000, 0));
    EXPECT_TRUE(Update(file, 0, true));
    const auto uploads = model->Events(0xA0);
    ASSERT_EQ(uploads.size(), 3u);
    EXPECT_EQ(uploads[0].data.size(), 4096u);
    EXPECT_EQ(uploads[0].value, 0x1000);
    EXPECT_EQ(uploads[0].index, 0x4000);
    EXPECT_EQ(uploads[1].data.size(), 304u);
    EXPECT_EQ(uploads[1].value, 0x2000);
    EXPECT_TRUE(uploads[2].data.empty());
}

TEST_F(FirmwareDeviceTest, DestinationsAreListedNamedAndLookedUp)
{
    Make().AddDestination(0, "DSP", 1, std::nullopt);
    model->AddDestination(0x41, "FPGA B", 1, std::nullopt);
    ASSERT_EQ(factory.Connect(entry, 0xFFFFFFFF), 0u);
    EXPECT_EQ(factory.GetNumDestinations(), 2u);
    EXPECT_EQ(factory.GetDestination(1u), 0x41u);
    EXPECT_EQ(factory.GetDestination(std::string("fpga b")), 0x41u);
    EXPECT_EQ(factory.GetDestination(std::string("none")), 0xFFFFFFFFu);
    EXPECT_EQ(factory.GetDestinationName(0u), "DSP");
    EXPECT_EQ(factory.GetDestinationName(static_cast<CFirmwareDestination>(0x41)), "FPGA B");
    EXPECT_THROW(factory.GetDestinationName(static_cast<CFirmwareDestination>(0x77)), CUsbException);

    // A device that does not know the offset request: -1 and nothing raised.
    EXPECT_EQ(factory.GetXilinxFlashOffset(static_cast<CFirmwareDestination>(0x41)), -1);
    model->SetFlashOffset(0x41, 0x300000);
    EXPECT_EQ(factory.GetXilinxFlashOffset(static_cast<CFirmwareDestination>(0x41)), 0x300000);
    factory.Disconnect();
}

TEST_F(FirmwareDeviceTest, BlockReadsTakeTheCommandOfTheAddressAndGiveTheBytesInOrder)
{
    Make();
    Bytes flash(256);
    for (size_t i = 0; i < flash.size(); ++i)
        flash[i] = uint8_t(i ^ 0x5A);
    struct Case {
        uint32_t address;
        uint32_t command;
    };
    ASSERT_EQ(factory.Connect(entry, 0xFFFFFFFF), 0u);
    for (Case c : {Case{0x1000000, 0x13}, Case{0xFFFFFF, 3}, Case{0, 3}}) {
        SCOPED_TRACE(c.address);
        model->AddRegisterMemory(0x8030, c.address, flash);
        const size_t before = model->Events().size();
        unsigned char block[256] = {};
        EXPECT_EQ(factory.ReadBlockFromFlash(0x8000, c.address, block), 0u);
        EXPECT_EQ(Bytes(block, block + 256), flash);
        const auto events = model->Events();
        ASSERT_GE(events.size() - before, 2u);
        EXPECT_EQ(events[before].index, 0x8034);
        EXPECT_EQ(events[before].data, Word(c.address));
        EXPECT_EQ(events[before + 1].index, 0x8030);
        EXPECT_EQ(events[before + 1].data, Word(c.command));
    }
    factory.Disconnect();
}

TEST_F(FirmwareDeviceTest, ABlockReadOfAMemoryThatStaysBusyOrFailsIsNoBlock)
{
    Make();
    model->AddRegisterMemory(0x0030, 0, Bytes(256, 0x11));
    ASSERT_EQ(factory.Connect(entry, 0xFFFFFFFF), 0u);
    unsigned char block[256];

    model->SetBusyReads(999); // ready at the last read it waits for
    EXPECT_EQ(factory.ReadBlockFromFlash(0, 0, block), 0u);
    EXPECT_EQ(block[255], 0x11);

    model->SetBusyReads(-1);
    const size_t before = model->Events().size();
    EXPECT_EQ(factory.ReadBlockFromFlash(0, 0, block), usbstatus::kTimeout);
    EXPECT_EQ(model->Events().size() - before, 2u + 1000u) << "address, command, then 1000 status reads";
    unsigned userCode = 0;
    EXPECT_FALSE(factory.GetUsercodeFromFlash(0, 0, userCode));

    model->SetBusyReads(0);
    model->FailFrom(0x64, 1); // the command write fails
    EXPECT_EQ(factory.ReadBlockFromFlash(0, 0, block), usbstatus::kStall);
    factory.Disconnect();
}

TEST_F(FirmwareDeviceTest, TheGlobalEepromReadRestoresItsGuardRegister)
{
    Make();
    Bytes eeprom(256);
    for (size_t i = 0; i < eeprom.size(); ++i)
        eeprom[i] = uint8_t(255 - i);
    model->AddRegisterMemory(0x0F00, 0x100, eeprom);
    sim.SetRegister(path, 0x0F10, 0x5A5A);
    ASSERT_EQ(factory.Connect(entry, 0xFFFFFFFF), 0u);
    unsigned char block[256];
    EXPECT_EQ(factory.ReadBlockFromIFBGlobalEEprom(0x100, block), 0u);
    EXPECT_EQ(Bytes(block, block + 256), eeprom);
    EXPECT_EQ(sim.Register(path, 0x0F10), 0x5A5Au);
    // The guard was 0 while the memory was read.
    bool zeroed = false;
    for (const auto& e : model->Events(0x64))
        if (e.index == 0x0F10 && e.data == Word(0))
            zeroed = true;
    EXPECT_TRUE(zeroed);
    factory.Disconnect();
}

TEST_F(FirmwareDeviceTest, TheUserCodeOfAStoredBitstreamIsFoundAcrossFlashBlocks)
{
    Make();
    // A preamble, then frames that reach past the first 512 bytes (the scan goes
    // on in later blocks with the frame width it learnt), then the user code.
    Bytes stream = fwtest::Ecp5Preamble();
    fwtest::Append(stream, fwtest::Ecp5DeviceId(0x20));
    fwtest::Append(stream, fwtest::Ecp5Frames(3, 848));
    fwtest::Append(stream, fwtest::Ecp5Frames(5, 848));
    fwtest::Append(stream, fwtest::Ecp5UserCode(0x00030007));
    fwtest::Append(stream, Bytes(4, 0xFF));
    ASSERT_GT(stream.size(), 900u);
    Bytes flash(16, 0x00);
    fwtest::Append(flash, stream);
    model->AddRegisterMemory(0xC030, 0x2000, flash);
    ASSERT_EQ(factory.Connect(entry, 0xFFFFFFFF), 0u);
    unsigned userCode = 0;
    EXPECT_TRUE(factory.GetUsercodeFromFlash(0xC000, 0x2000, userCode));
    EXPECT_EQ(userCode, 0x00030007u);
    // Nothing but erased flash: no bitstream.
    EXPECT_FALSE(factory.GetUsercodeFromFlash(0xC000, 0x9000, userCode));
    factory.Disconnect();
}

TEST(DestinationLabels, CodesAndExpressionsAreReplacedByText)
{
    struct Case {
        const char* text;
        uint32_t destination;
        const char* label;
    } cases[] = {
        {"FPGA %d", 65, "FPGA 65"},
        {"$(%d 64 -)", 66, "2"},
        {"$(3 0 <)", 1, "0"},
        {"$(4 !)", 1, "0"},
        {"A$(1 2 +)B$(%d 10 *)C", 3, "A3B30C"},
        {"x$(0 1234 -)y", 1, "xy"},
        {"$(1 0 /)", 1, "0"},
        {"$(0 5 -)", 1, "-5"},
        // A name from a device is text: conversions other than the code stay as they are.
        {"%s %n %x %d%%", 7, "%s %n %x 7%%"},
        {"$(1 2 +", 1, "$(1 2 +"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(COvikUsbFactory::GetDestinationDisplayLabel(c.text, static_cast<CFirmwareDestination>(c.destination)),
                  c.label)
            << c.text;
}

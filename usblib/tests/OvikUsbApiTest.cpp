#include "WireBytes.h"
#include "UsbSimFixture.h"

#include "usblib/DeviceList.h"
#include "usblib/OvikUsbApi.h"
#include "usblib/UsbStatus.h"

#include <functional>
#include <numeric>

namespace {

// One row of the request table: what a call must put on the wire.
struct Row {
    const char* name;
    std::function<uint32_t(void*)> call;
    bool in;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint32_t length;
    Bytes out; // OUT data stage (checked when the row is OUT)
};

uint32_t w[4];
uint8_t b8[8];
char text[256];

const Row kRows[] = {
    {"GetIdent", [](void* h) { return OvikUsb_GetIdent(h, text, 100); }, true, 0x40, 0, 0, 100, {}},
    {"GetHardwareRevision", [](void* h) { return OvikUsb_GetHardwareRevision(h, w, 16); }, true, 0x44, 0, 0, 16, {}},
    {"GetFirmwareVersion", [](void* h) { return OvikUsb_GetFirmwareVersion(h, 0x82, w); }, true, 0x43, 0, 0x82, 4, {}},
    {"GetFlashSize", [](void* h) { return OvikUsb_GetFlashSize(h, 1, w); }, true, 0x63, 0, 1, 4, {}},
    {"GetConfig", [](void* h) { static uint8_t c[512]; return OvikUsb_GetConfig(h, c); }, true, 0x75, 0, 0, 512, {}},
    {"GetRequiredAlternateSettings", [](void* h) { return OvikUsb_GetRequiredAlternateSettings(h, w, 2); }, true,
     0x4E, 0x303, 2, 4, {}},
    {"GetLastUSBError", [](void* h) { return OvikUsb_GetLastUSBError(h, w); }, true, 0x4E, 0x301, 0, 4, {}},
    {"Query_Uint32_by_Index", [](void* h) { return Query_Uint32_by_Index(h, 0x120, 3, w); }, true, 0x4E, 0x120, 3, 4,
     {}},
    {"Query_Uint32", [](void* h) { return Query_Uint32(h, 0x10005, w); }, true, 0x4E, 0x0005, 0, 4, {}},
    {"ReadRegister", [](void* h) { return OvikUsb_ReadRegister(h, 0x1234, w, 3); }, true, 0x64, 0x22, 0x1234, 12, {}},
    {"WriteRegister", [](void* h) { const uint32_t v[2] = {0x11223344, 5}; return OvikUsb_WriteRegister(h, 0x20, v, 2); },
     false, 0x64, 0x21, 0x20, 8, Cat(Le32(0x11223344), Le32(5))},
    {"ReadRegister32", [](void* h) { return OvikUsb_ReadRegister32(h, 0xABCD1234, w, 1); }, true, 0x6A, 0xABCD,
     0x1234, 4, {}},
    {"WriteRegister32", [](void* h) { const uint32_t v = 7; return OvikUsb_WriteRegister32(h, 0x00050006, &v, 1); },
     false, 0x6A, 0x0005, 0x0006, 4, Le32(7)},
    {"ReadRegisterTimeSlot", [](void* h) { return OvikUsb_ReadRegisterTimeSlot(h, 0x30, w, 2, 7); }, true, 0x64,
     0x43, 0x30, 8, {}},
    {"WriteRegisterTimeSlot",
     [](void* h) { const uint32_t v = 9; return OvikUsb_WriteRegisterTimeSlot(h, 0x30, &v, 1, 5); }, false, 0x64,
     0x31, 0x30, 4, Le32(9)},
    {"GetRivivi9UsbPort", [](void* h) { return OvikUsb_GetRivivi9UsbPort(h, w); }, true, 0x64, 0x22, 8, 4, {}},
    {"UploadBlock", [](void* h) { const uint8_t d[3] = {1, 2, 3}; return OvikUsb_UploadBlock(h, 4, 0x12345678, d, 3); },
     false, 0x50, 0x1234, 4, 5, {0x78, 0x56, 1, 2, 3}},
    {"DownloadBlock", [](void* h) { return OvikUsb_DownloadBlock(h, 2, 0x00AB1234, b8, 8); }, true, 0x61, 0x1234,
     0xAB02, 8, {}},
    {"DownloadBlockEx", [](void* h) { return OvikUsb_DownloadBlockEx(h, 3, b8, 6); }, true, 0x60, 0, 3, 6, {}},
    {"SetDownloadBlockAddressEx", [](void* h) { return OvikUsb_SetDownloadBlockAddressEx(h, 3, 0xCAFE); }, false,
     0x60, 0, 3, 4, Le32(0xCAFE)},
    {"EnterFlashmode", [](void* h) { return OvikUsb_EnterFlashmode(h, 6); }, false, 0x62, 0, 6, 0, {}},
    {"WriteEEPROM", [](void* h) { return OvikUsb_WriteEEPROM(h, 16, 512); }, false, 0x54, 0, 0, 10,
     Cat(Cat(Le32(16), Le32(512)), {0, 0})},
    {"WriteFLASH", [](void* h) { return OvikUsb_WriteFLASH(h, 0x82, 1, 2); }, false, 0x51, 0, 0x82, 10,
     Cat(Cat(Le32(1), Le32(2)), {0, 0})},
    {"ChangeSerialNumber",
     [](void* h) { const uint16_t s[10] = {'A', 'B', 0x263A}; return OvikUsb_ChangeSerialNumber(h, s); }, false,
     0x55, 0, 0, 20, Cat({'A', 0, 'B', 0, 0x3A, 0x26}, Bytes(14, 0))},
    {"Coldstart", [](void* h) { return OvikUsb_Coldstart(h, 1); }, false, 0x53, 0, 1, 0, {}},
    {"Start", [](void* h) { return OvikUsb_Start(h, 0x13, 1, 0xAA); }, false, 0x18, 7, 0, 4, Le32(0xAA)},
    {"Stop", [](void* h) { return OvikUsb_Stop(h, 2, 0, 0xBB, 9); }, false, 0x19, 4, 9, 4, Le32(0xBB)},
    {"Cypress_Fiforeset", [](void* h) { return Cypress_Fiforeset(h, 2); }, false, 0x58, 0x11, 2, 0, {}},
    {"Cypress_Inpktend", [](void* h) { return Cypress_Inpktend(h, 6); }, false, 0x58, 0x01, 6, 0, {}},
    {"Cypress_SetEP2ISOINPKTS", [](void* h) { return Cypress_SetEP2ISOINPKTS(h, 3); }, false, 0x58, 0x21, 3, 0, {}},
    {"Cypress_BulkErase", [](void* h) { return Cypress_BulkErase(h, 12); }, false, 0x58, 0x81, 12, 0, {}},
    {"Cypress_GetBulkEraseAvail", [](void* h) { return Cypress_GetBulkEraseAvail(h, w); }, true, 0x58, 0x80, 0, 4, {}},
    {"Cypress_Firmware_Download", [](void* h) { return OvikUsb_Cypress_Firmware_Download(h, 0x0001E000, b8, 8); },
     true, 0xA0, 0xE000, 0x0001, 8, {}},
    {"Cypress_Firmware_Start", [](void* h) { return OvikUsb_Cypress_Firmware_Start(h, 0x00020010); }, false, 0xA0,
     0x0010, 0x0002, 0, {}},
    {"TxnGetSerialNumber", [](void* h) { return OvikUsb_TxnGetSerialNumber(h, w); }, true, 0x64, 0x12, 0, 8, {}},
    {"TxnSetSerialNumber", [](void* h) { return OvikUsb_TxnSetSerialNumber(h, 0x12345678); }, false, 0x64, 0x11, 0, 8,
     Cat(Le32(0x12345678), Le32(~0x12345678u))},
    {"TxnTestMemoryWrite", [](void* h) { return OvikUsb_TxnTestMemoryWrite(h, 0x77, w); }, true, 0x64, 0x01, 0x77, 4,
     {}},
    {"TxnTestMemoryReadAndCheck", [](void* h) { return OvikUsb_TxnTestMemoryReadAndCheck(h, 0x78, w); }, true, 0x64,
     0x02, 0x78, 4, {}},
    {"PicReadAdc", [](void* h) { return OvikUsb_PicReadAdc(h, 1, 3, 5, w); }, true, 0x59, 0x84, 5, 4, {}},
    {"Pic2_SetTransformer", [](void* h) { return Pic2_SetTransformer(h, 2, 9); }, false, 0x5B, 0x30, 9, 0, {}},
    {"Pic_EnterRelaymode", [](void* h) { return Pic_EnterRelaymode(h); }, false, 0x56, 0x21, 0, 0, {}},
    {"HeadstagePresent", [](void* h) { return dev_GetHeadstagePresent(h, 1, w); }, true, 0x41, 34, 1, 4, {}},
    {"HeadstageActive", [](void* h) { return dev_GetHeadstageActive(h, 2, w); }, true, 0x41, 35, 2, 4, {}},
    {"RescanHeadstage", [](void* h) { return dev_RescanHeadstage(h, 3); }, false, 0x41, 36, 3, 0, {}},
    {"HeadstageId", [](void* h) { return dev_GetHeadstageId(h, 0, w); }, true, 0x41, 33, 0, 4, {}},
    {"MultibootGetImageId", [](void* h) { return dev_MultibootGetImageId(h, 1, text, 32); }, true, 0x41, 17, 1, 32, {}},
    {"MultibootGetSelectedImage", [](void* h) { return dev_MultibootGetSelectedImage(h, w); }, true, 0x41, 18, 0, 4,
     {}},
    {"MultibootSelectImage", [](void* h) { return OvikUsb_Usb_MultibootSelectImage(h, 2); }, false, 0x41, 19, 2, 0,
     {}},
    {"MultibootGetCypressImageId", [](void* h) { return dev_MultibootGetCypressImageId(h, 1, w); }, true, 0x41, 20, 1,
     4, {}},
    {"NumDestinations", [](void* h) { return dev_GetNumDestinations(h) * 0; }, true, 0x41, 0, 0, 4, {}},
    {"Destination", [](void* h) { return dev_GetDestination(h, 3) * 0; }, true, 0x41, 1, 3, 4, {}},
    {"DestinationName", [](void* h) { return dev_GetDestinationName(h, 1, text, 50); }, true, 0x41, 2, 1, 50, {}},
    {"DestinationNameOfCode", [](void* h) { return dev_GetDestinationNameOfCode(h, 0x82, text, 40); }, true, 0x41, 3,
     0x82, 40, {}},
    {"TargetAddress", [](void* h) { return dev_GetTargetAddress(h, 0x41, w); }, true, 0x41, 4, 0x41, 4, {}},
    {"GetDestinationSerialNumber", [](void* h) { return dev_GetDestinationSerialNumber(h, 1, text, 20); }, true, 0x41,
     8, 1, 20, {}},
    {"SetDestinationSerialNumber", [](void* h) { return dev_SetDestinationSerialNumber(h, 1, "SN42", 4); }, false,
     0x41, 8, 1, 4, {'S', 'N', '4', '2'}},
    {"XilinxFlashOffset", [](void* h) { return dev_GetXilinxFlashOffset(h, 2, w); }, true, 0x4E, 0x201, 2, 4, {}},
    {"XilinxFlashReadCommand", [](void* h) { return dev_GetXilinxFlashReadCommand(h, 2, w); }, true, 0x4E, 0x202, 2, 4,
     {}},
};

class RequestTable : public UsbSimTest {};

TEST_F(RequestTable, EveryFunctionSendsItsRequest)
{
    const std::string path = AddDevice("table");
    // The device answers every IN request with a full data stage.
    sim.SetVendorHandler(path, [](const platform::UsbDriverSim::Request& r, uint8_t* data,
                                  uint32_t* n) -> std::optional<uint32_t> {
        if (r.setup[2] & 0x80) {
            for (uint32_t k = 0; k < r.length; ++k)
                data[k] = 0;
            *n = r.length;
        } else {
            *n = r.length;
        }
        return 0u;
    });
    HalHandle* dev = Open(path);
    for (const Row& row : kRows) {
        sim.ClearRequests(path);
        EXPECT_EQ(row.call(dev), 0u) << row.name;
        const auto log = sim.Requests(path);
        ASSERT_EQ(log.size(), 1u) << row.name;
        EXPECT_EQ(log[0].setup, Setup(row.in, row.request, row.value, row.index)) << row.name;
        EXPECT_EQ(log[0].length, row.length) << row.name;
        if (!row.in) {
            EXPECT_EQ(log[0].data, row.out) << row.name;
        }
    }
    hal_CloseDevice(&dev);
}

TEST_F(RequestTable, NullAndForeignHandlesAreRefused)
{
    int notADevice = 0;
    for (void* h : {static_cast<void*>(nullptr), static_cast<void*>(&notADevice)}) {
        for (const Row& row : kRows) {
            if (std::string(row.name) == "NumDestinations" || std::string(row.name) == "Destination" ||
                std::string(row.name) == "HeadstageId" || std::string(row.name) == "TargetAddress")
                continue; // these answer with defaults rather than a status
            EXPECT_EQ(row.call(h), usbstatus::kInvalidParameter) << row.name;
        }
    }
    EXPECT_EQ(OvikUsb_Disconnect(nullptr), 0u);
    EXPECT_EQ(OvikUsb_Disconnect(&notADevice), usbstatus::kInvalidParameter);
    uint32_t st = 0;
    EXPECT_EQ(OvikUsb_ConnectByIdentifier(nullptr, &st, 0), nullptr);
    EXPECT_EQ(st, usbstatus::kInvalidParameter);
    EXPECT_EQ(OvikUsb_ConnectByIdentifier(&notADevice, &st, 0), nullptr);
    EXPECT_EQ(st, usbstatus::kInvalidParameter);
}

class CApi : public UsbSimTest {
protected:
    void SetUp() override
    {
        UsbSimTest::SetUp();
        path = AddDevice("capi");
        dev = Open(path);
        sim.ClearRequests(path);
    }
    void TearDown() override
    {
        hal_CloseDevice(&dev);
        UsbSimTest::TearDown();
    }
    std::string path;
    HalHandle* dev = nullptr;
};

TEST_F(CApi, ConnectTakesLockBitsAndDisconnectReleasesThem)
{
    InterfacePath* p = hal_MakeInterfacePath(path.c_str());
    uint32_t st = 1;
    void* a = OvikUsb_ConnectByIdentifier(p, &st, 0x5);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(st, 0u);
    EXPECT_EQ(sim.LockBits(path), 0x5u);
    EXPECT_EQ(OvikUsb_ConnectByIdentifier(p, &st, 0x4), nullptr); // bit 2 is taken
    EXPECT_EQ(st, usbstatus::kDeviceLocked);
    void* b = OvikUsb_ConnectByIdentifier(p, nullptr, 0x2);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(OvikUsb_Disconnect(a), 0u);
    EXPECT_EQ(sim.LockBits(path), 0x2u);
    EXPECT_EQ(OvikUsb_Disconnect(b), 0u);
    hal_FreeInterfacePath(p);
}

TEST_F(CApi, TxnSerialNeedsItsComplement)
{
    uint32_t serial = 1;
    sim.SetAnswer(path, 0x64, 0x12, 0, Cat(Le32(4711), Le32(~4711u)));
    EXPECT_EQ(OvikUsb_TxnGetSerialNumber(dev, &serial), 0u);
    EXPECT_EQ(serial, 4711u);
    sim.SetAnswer(path, 0x64, 0x12, 0, Cat(Le32(4711), Le32(4711)));
    EXPECT_EQ(OvikUsb_TxnGetSerialNumber(dev, &serial), 0u);
    EXPECT_EQ(serial, 0u);
}

TEST_F(CApi, PicOutOfRangeSendsNothing)
{
    uint32_t v;
    EXPECT_EQ(OvikUsb_PicReadAdc(dev, 2, 0, 0, &v), 0xFFFFFFFFu);
    EXPECT_EQ(OvikUsb_PicReadAdc(dev, -1, 0, 0, &v), 0xFFFFFFFFu);
    EXPECT_TRUE(sim.Requests(path).empty());
}

TEST_F(CApi, FirmwareUploadsInBlocksWithProgress)
{
    std::vector<char> image(600);
    std::iota(image.begin(), image.end(), 0);
    std::vector<uint32_t> progress;
    ASSERT_EQ(OvikUsb_UploadFirmware(dev, 3, image.data(), 600, 0x1FF00,
                                     [](void* u, uint32_t pct) { static_cast<std::vector<uint32_t>*>(u)->push_back(pct); },
                                     &progress),
              0u);
    EXPECT_EQ(progress, (std::vector<uint32_t>{0, 42, 85, 100}));
    auto log = sim.Requests(path);
    ASSERT_EQ(log.size(), 3u);
    const uint32_t addrs[3] = {0x1FF00, 0x20000, 0x20100};
    const uint32_t sizes[3] = {256, 256, 88};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(log[i].setup, Setup(false, 0x50, addrs[i] >> 16, 3));
        ASSERT_EQ(log[i].length, sizes[i] + 2);
        EXPECT_EQ(log[i].data[0] | (log[i].data[1] << 8), int(addrs[i] & 0xFFFF));
        EXPECT_EQ(log[i].data[2], uint8_t(image[i * 256]));
    }

    sim.ClearRequests(path);
    std::vector<char> big(10000, 'x');
    ASSERT_EQ(OvikUsb_Cypress_Firmware_Upload(dev, 0x0FFFF000, big.data(), 10000), 0u);
    log = sim.Requests(path);
    ASSERT_EQ(log.size(), 3u);
    const uint32_t chunk[3] = {4096, 4096, 1808};
    uint32_t a = 0x0FFFF000;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(log[i].setup, Setup(false, 0xA0, a & 0xFFFF, a >> 16));
        EXPECT_EQ(log[i].length, chunk[i]);
        a += chunk[i];
    }

    // A failing block stops the upload with its status.
    sim.ClearRequests(path);
    sim.SetStall(path, 0x50, 0, true);
    sim.SetLastUsbError(path, 0xA0110014);
    progress.clear();
    EXPECT_EQ(OvikUsb_UploadFirmware(dev, 3, image.data(), 600, 0, nullptr, nullptr), 0xA0110014u);
    EXPECT_EQ(OvikUsb_UploadBlock(dev, 0, 0, image.data(), 257), usbstatus::kInvalidParameter);
}

TEST_F(CApi, UploadConfigSendsTwoHalvesThenBurns)
{
    uint8_t config[512];
    for (int i = 0; i < 512; ++i)
        config[i] = uint8_t(i * 7);
    ASSERT_EQ(OvikUsb_UploadConfig(dev, config), 0u);
    const auto log = sim.Requests(path);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(Bytes(log[1].data.begin(), log[1].data.begin() + 2), Bytes({0, 1})); // address 256
    EXPECT_EQ(log[1].data[2], config[256]);
    EXPECT_EQ(log[2].setup[4], 0x54);
}

TEST_F(CApi, StringDescriptorsKeepTheLowBytes)
{
    auto spec = platform::UsbDriverSim::MakeDevice(PathFor("str"), OvikVendorId, 0xB101, 1, "m", "p", "s");
    spec.strings[7] = std::u16string(99, u'\x4142'); // 200-byte descriptor
    sim.AddDevice(spec);
    HalHandle* d = Open(spec.path);
    char buf[256];
    ASSERT_EQ(OvikUsb_GetStringDescriptor(d, 7, buf, sizeof buf), 0u);
    EXPECT_EQ(std::string(buf), std::string(99, 'B'));
    ASSERT_EQ(OvikUsb_GetStringDescriptor(d, 7, buf, 5), 0u);
    EXPECT_STREQ(buf, "BBBB");
    ASSERT_EQ(OvikUsb_GetSerialNumber(d, buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, "s");
    EXPECT_NE(OvikUsb_GetStringDescriptor(d, 9, buf, sizeof buf), 0u);
    hal_CloseDevice(&d);
}

TEST_F(CApi, IdentFallsBackToTheProductString)
{
    sim.SetAnswer(path, 0x40, 0, 0, {'I', 'D', '7', 0});
    char ident[100];
    ASSERT_EQ(OvikUsb_GetIdent(dev, ident, sizeof ident), 0u);
    EXPECT_STREQ(ident, "ID7");
    sim.SetStall(path, 0x40, 0, true);
    for (uint32_t reason : {0xA0110000u, 0xA0220000u}) {
        sim.SetLastUsbError(path, reason);
        ASSERT_EQ(OvikUsb_GetIdent(dev, ident, sizeof ident), 0u);
        EXPECT_STREQ(ident, "PLIX 3");
    }
    sim.SetLastUsbError(path, 0xA0110001);
    EXPECT_EQ(OvikUsb_GetIdent(dev, ident, sizeof ident), 0xA0110001u);
    EXPECT_STREQ(ident, "");
}

TEST_F(CApi, DefaultsForQueriesTheFirmwareLacks)
{
    // Stalls whose last-error query stalls as well arrive as the plain stall.
    sim.SetStall(path, 0x4E, 0x301, true);
    uint32_t v = 0;
    for (auto [dest, address] : {std::pair<int, uint32_t>{0x40, 0}, {0x43, 0x9000}, {0x46, 0xE000}, {0x143, 0x9000}}) {
        EXPECT_EQ(dev_GetTargetAddress(dev, dest, &v), 0u) << dest;
        EXPECT_EQ(v, address) << dest;
    }
    EXPECT_EQ(dev_GetTargetAddress(dev, 0x47, &v), usbstatus::kStall);
    EXPECT_EQ(dev_GetXilinxFlashOffset(dev, 0, &v), 0u);
    EXPECT_EQ(v, 0xFFFFFFFFu);
    uint32_t version = 0;
    EXPECT_EQ(OvikUsb_GetFirmwareVersion(dev, 0, &version), usbstatus::kStall);
    EXPECT_EQ(version, 0xFFFFFFFFu);
}

TEST_F(CApi, HeadstageIdFallsBackToRegisters)
{
    sim.SetStall(path, 0x41, 33, true);
    sim.SetRegister(path, 16, 0x2); // only headstage 1 present
    sim.SetRegister(path, 0xC000, 0x5151);
    uint32_t id = 9;
    EXPECT_EQ(dev_GetHeadstageId(dev, 1, &id), 0u);
    EXPECT_EQ(id, 0x5151u);
    EXPECT_EQ(dev_GetHeadstageId(dev, 0, &id), 0u);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(dev_GetHeadstageId(dev, 2, &id), 0u);
    EXPECT_EQ(id, 0x1000u);
    sim.SetAnswer(path, 0x41, 33, 3, Le32(0x77));
    sim.SetStall(path, 0x41, 33, false);
    EXPECT_EQ(dev_GetHeadstageId(dev, 3, &id), 0u);
    EXPECT_EQ(id, 0x77u);
}

TEST_F(CApi, DestinationsFromDeviceOrTable)
{
    sim.SetAnswer(path, 0x41, 0, 0, Le32(2));
    sim.SetAnswer(path, 0x41, 1, 0, Le32(0));
    sim.SetAnswer(path, 0x41, 1, 1, Le32(0x82));
    sim.SetAnswer(path, 0x41, 2, 0, {'D', 'S', 'P', 0});
    sim.SetAnswer(path, 0x41, 2, 1, {'P', 'i', 'C', 0});
    EXPECT_EQ(dev_GetNumDestinations(dev), 2u);
    EXPECT_EQ(dev_GetDestinationByName(dev, "pic"), 0x82u);
    EXPECT_EQ(dev_GetDestinationByName(dev, "USB"), 0xFFFFFFFFu);

    // A bare controller chip answers from the table.
    const std::string chip = AddDevice("chip", 0x04B4, 0x8613, "");
    HalHandle* c = Open(chip);
    EXPECT_EQ(dev_GetNumDestinations(c), 1u);
    EXPECT_EQ(dev_GetDestination(c, 0), 1u);
    EXPECT_EQ(dev_GetDestination(c, 1), 0xFFFFFFFFu);
    char name[16];
    EXPECT_EQ(dev_GetDestinationName(c, 0, name, sizeof name), 0u);
    EXPECT_STREQ(name, "USB");
    EXPECT_EQ(dev_GetDestinationName(c, 1, name, sizeof name), 22u);
    EXPECT_EQ(dev_GetDestinationNameOfCode(c, 0, name, sizeof name), 22u);
    EXPECT_EQ(dev_GetDestinationByName(c, "usb"), 1u);
    EXPECT_TRUE(sim.Requests(chip).empty());
    hal_CloseDevice(&c);
}

TEST_F(CApi, SpeedsFromDescriptorAndHub)
{
    uint8_t out = 9;
    EXPECT_EQ(OvikUsb_GetDeviceSpeed(dev), 2);
    EXPECT_EQ(OvikUsb_IsDeviceHighSpeed(dev, &out), 0u);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(OvikUsb_GetDeviceCapableSpeed(dev), 2); // bcdUSB 2.00
    EXPECT_EQ(OvikUsb_IsDeviceHighSpeedCapable(dev, &out), 0u);
    EXPECT_EQ(out, 1);
    DeviceId id;
    EXPECT_EQ(OvikUsb_GetDeviceId(dev, &id), 0u);
    EXPECT_EQ(id.ProductId, 0xB101u);
    EXPECT_EQ(id.BusType, OvikBusUsb);
    uint8_t major = 0, minor = 0;
    EXPECT_EQ(OvikUsb_GetDriverVersion(dev, &major, &minor), 0u);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 10);

    // Without a serial number the hub stack cannot find the device.
    const std::string anon = AddDevice("anon", OvikVendorId, 0xB101, "");
    HalHandle* a = Open(anon);
    EXPECT_EQ(OvikUsb_GetDeviceSpeed(a), 0xFF);
    EXPECT_EQ(OvikUsb_IsDeviceHighSpeed(a, &out), 0u);
    EXPECT_EQ(out, 0);
    hal_CloseDevice(&a);

    struct Bcd {
        uint16_t bcd;
        uint8_t capable;
    };
    for (Bcd c : {Bcd{0x0300, 3}, Bcd{0x0210, 3}, Bcd{0x0200, 2}, Bcd{0x0110, 1}, Bcd{0x0100, 0}, Bcd{0x0010, 255}}) {
        auto spec = platform::UsbDriverSim::MakeDevice(PathFor("bcd"), OvikVendorId, 0xB101, 1, "m", "p", "s");
        spec.descriptor[2] = uint8_t(c.bcd);
        spec.descriptor[3] = uint8_t(c.bcd >> 8);
        sim.AddDevice(spec);
        HalHandle* d = Open(spec.path);
        EXPECT_EQ(OvikUsb_GetDeviceCapableSpeed(d), c.capable) << std::hex << c.bcd;
        hal_CloseDevice(&d);
    }
    EXPECT_EQ(OvikUsb_GetDeviceCapableSpeed(nullptr), 255);
    EXPECT_EQ(OvikUsb_GetDeviceUsbReleaseNumber(nullptr, nullptr), 22u);
    EXPECT_EQ(OvikUsb_GetSerialNumber(nullptr, text, 10), 22u);
    EXPECT_EQ(OvikUsb_GetDeviceId(nullptr, &id), 0xFFFFFFFFu);
    EXPECT_EQ(id.VendorId, 0u);
}

TEST_F(CApi, ReadRegisterCompletesShortPasses)
{
    // A device that answers at most one word per pass.
    int passes = 0;
    sim.SetVendorHandler(path, [&](const platform::UsbDriverSim::Request& r, uint8_t* data,
                                   uint32_t* n) -> std::optional<uint32_t> {
        if (r.setup[4] != 0x64)
            return std::nullopt;
        ++passes;
        data[0] = uint8_t(passes);
        data[1] = data[2] = data[3] = 0;
        *n = 4;
        return 0u;
    });
    uint32_t words[3] = {};
    ASSERT_EQ(OvikUsb_ReadRegister(dev, 5, words, 3), 0u);
    EXPECT_EQ(passes, 3);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[2], 3u);
    for (const auto& r : sim.Requests(path))
        EXPECT_EQ(r.setup, Setup(true, 0x64, 0x22, 5)); // the same address every pass
    // A pass that moves nothing ends the read instead of spinning.
    sim.SetVendorHandler(path, [](const platform::UsbDriverSim::Request&, uint8_t*, uint32_t* n) -> std::optional<uint32_t> {
        *n = 0;
        return 0u;
    });
    EXPECT_EQ(OvikUsb_ReadRegister(dev, 5, words, 1), 0xE0100900u);
}

} // namespace

#include "UsbSimFixture.h"

#include "usblib/UsbEnum.h"
#include "usblib/UsbStatus.h"
#include "platform/MessageWindow.h"

namespace {

using Enumeration = UsbSimTest;

TEST_F(Enumeration, WalksThePresentDevicesInOrder)
{
    const std::string a = AddDevice("a"), b = AddDevice("b");
    sim.Unplug(b);
    const std::string c = AddDevice("c");
    HalInterfaceEnum* e = hal_OpenInterfaceEnum();
    std::vector<std::string> seen;
    while (InterfacePath* p = hal_NextInterfacePath(e)) {
        EXPECT_EQ(p->size, 8u);
        seen.push_back(hal_InterfacePathText(p));
        hal_FreeInterfacePath(p);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{a, c}));
    EXPECT_EQ(hal_NextInterfacePath(e), nullptr);
    InterfacePath* p = nullptr;
    EXPECT_EQ(hal_GetInterfacePath(e, 2, &p), usbstatus::kNotFound);
    EXPECT_EQ(p, nullptr);
    hal_CloseInterfaceEnum(e);
    EXPECT_EQ(hal_NextInterfacePath(nullptr), nullptr);

    InterfacePath* x = hal_MakeInterfacePath("\\\\?\\USB#Abc");
    InterfacePath* y = hal_MakeInterfacePath("\\\\?\\usb#aBC");
    InterfacePath* z = hal_MakeInterfacePath("\\\\?\\usb#abd");
    EXPECT_EQ(hal_CompareInterfacePaths(x, y), 0);
    EXPECT_LT(hal_CompareInterfacePaths(y, z), 0);
    EXPECT_GT(hal_CompareInterfacePaths(z, x), 0);
    for (InterfacePath* q : {x, y, z})
        hal_FreeInterfacePath(q);
}

TEST_F(Enumeration, EndpointsOfTheActiveSettings)
{
    const std::string path = AddDevice("ep");
    HalHandle* dev = Open(path);
    uint8_t addr[4] = {};
    uint32_t n = 0;
    ASSERT_EQ(hal_ListEndpoints(dev, 2, 0x80, &n, addr, 4), 0u); // bulk IN of alternate 0
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(addr[0], 0x81);
    ASSERT_EQ(hal_ListEndpoints(dev, 1, 0x80, &n, addr, 4), 0u); // no iso endpoint yet
    EXPECT_EQ(n, 0u);
    uint8_t intf = 9;
    EXPECT_EQ(hal_FindInterfaceOfEndpoint(dev, 0x82, &intf), usbstatus::kOutOfRange);

    ASSERT_EQ(hal_SetAlternateSetting(dev, 0, 1, 0), 0u);
    ASSERT_EQ(hal_ListEndpoints(dev, 1, 0x80, &n, addr, 4), 0u);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(addr[0], 0x82);
    ASSERT_EQ(hal_ListEndpoints(dev, 2, 0x00, &n, addr, 0), 0u); // no room
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(hal_FindInterfaceOfEndpoint(dev, 0x82, &intf), 0u);
    EXPECT_EQ(intf, 0);
    uint8_t alt = 0;
    EXPECT_EQ(hal_GetAlternateSetting(dev, 0, &alt), 0u);
    EXPECT_EQ(alt, 1);
    hal_CloseDevice(&dev);
}

TEST_F(Enumeration, AlternateSettingRequestsAndBandwidthFailures)
{
    struct Case {
        uint32_t driverError;
        bool force;
        uint8_t setting;
        uint32_t status;
        std::vector<uint32_t> ioctls; // after the query of the active setting
        uint8_t configAfter;
    };
    const Case cases[] = {
        {0, false, 0, 0, {}, 1},                                     // already active: nothing sent
        {0, true, 0, 0, {kIoctlSelectAlternate}, 1},                 // forced
        {0, false, 1, 0, {kIoctlSelectAlternate}, 1},
        {31, false, 1, 0xE0100700, {kIoctlSelectAlternate, kIoctlReleaseConfiguration, kIoctlSetConfiguration}, 1},
        {1450, false, 1, 0xE0100700, {kIoctlSelectAlternate}, 1},
        {0xE0100004, false, 1, 0xE0100004, {kIoctlSelectAlternate}, 1},
    };
    for (const Case& c : cases) {
        auto spec = platform::UsbDriverSim::MakeDevice(PathFor("alt"), OvikVendorId, 0xB101, 1, "m", "p", "s");
        spec.selectAltError = c.driverError;
        sim.AddDevice(spec);
        HalHandle* dev = Open(spec.path);
        sim.ClearRequests(spec.path);
        EXPECT_EQ(hal_SetAlternateSetting(dev, 0, c.setting, c.force), c.status) << c.driverError;
        auto codes = sim.IoctlCodes(spec.path);
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes[0], kIoctlInformation);
        EXPECT_EQ(std::vector<uint32_t>(codes.begin() + 1, codes.end()), c.ioctls) << c.driverError;
        EXPECT_EQ(sim.ActiveConfiguration(spec.path), c.configAfter);
        hal_CloseDevice(&dev);
    }
}

TEST_F(Enumeration, StandardRequests)
{
    const std::string path = AddDevice("std");
    HalHandle* dev = Open(path);
    uint8_t d[18] = {};
    ASSERT_EQ(hal_GetDeviceDescriptor(dev, d), 0u);
    EXPECT_EQ(d[1], 1);
    uint8_t head[10] = {};
    ASSERT_EQ(hal_GetConfigDescriptor(dev, 0, head, 10), 0u);
    EXPECT_EQ(head[1], 2);
    EXPECT_EQ(head[4], 1); // one interface
    uint8_t id[9] = {};
    ASSERT_EQ(hal_GetInterfaceDescriptor(dev, 0, 0, 1, id), 0u);
    EXPECT_EQ(id[3], 1);
    uint8_t ep[7] = {};
    ASSERT_EQ(hal_GetEndpointDescriptor(dev, 0, 0, 1, 0, ep), 0u);
    EXPECT_EQ(ep[2], 0x82);
    uint16_t status = 0;
    EXPECT_EQ(hal_GetStatus(dev, &status), 0u);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(hal_CyclePort(dev), 0u);
    EXPECT_EQ(hal_ReleaseConfiguration(dev), 0u);
    uint8_t value = 9;
    EXPECT_EQ(hal_GetConfiguration(dev, &value), 0u);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(hal_SetConfiguration(dev, 0), 0u);
    EXPECT_EQ(hal_GetConfiguration(dev, &value), 0u);
    EXPECT_EQ(value, 1);
    uint32_t high = 0, low = 0;
    EXPECT_EQ(hal_GetDllVersion(&high, &low), 0u);
    EXPECT_NE(high, 0u);
    hal_CloseDevice(&dev);
}

// A user message lands in the window's queue as WM_USER + offset; without a window nothing is posted.
TEST(UsbEnum, UserMessagesArePostedToTheWindow)
{
    platform::MessageWindow window;
    EXPECT_FALSE(hal_PostUserMessage(nullptr, 20, 1, 2));
    EXPECT_TRUE(hal_PostUserMessage(&window, 20, 7, -3));
    platform::MessageWindow::Message m{};
    ASSERT_TRUE(window.Take(&m));
    EXPECT_EQ(m.message, 0x414u);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(m.lParam, -3);
    EXPECT_FALSE(window.Take(&m));
}

} // namespace

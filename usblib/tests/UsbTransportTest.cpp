#include "UsbSimFixture.h"

#include "usblib/UsbEnum.h"
#include "usblib/UsbStatus.h"

#include <cstring>

namespace {

using Transport = UsbSimTest;

TEST_F(Transport, OpensByPathAndKeepsDescriptor)
{
    const std::string path = AddDevice("open");
    HalHandle* dev = Open(path);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(hal_OpenDeviceCount(), 1);
    EXPECT_TRUE(dev->hasDescriptor);
    EXPECT_EQ(dev->descriptor[8] | (dev->descriptor[9] << 8), OvikVendorId);
    EXPECT_EQ(hal_GetNumConfigurations(dev), 1);
    EXPECT_EQ(hal_CloseDevice(&dev), 0u);
    EXPECT_EQ(dev, nullptr);
    EXPECT_EQ(sim.OpenFiles(path), 0);

    InterfacePath* missing = hal_MakeInterfacePath("\\\\?\\usb#nothing-here");
    EXPECT_EQ(hal_OpenDevice(missing, &dev), usbstatus::kNotFound);
    EXPECT_EQ(dev, nullptr);
    hal_FreeInterfacePath(missing);
}

TEST_F(Transport, RefusesNullForeignAndClosedObjects)
{
    const std::string path = AddDevice("bad");
    HalHandle* dev = Open(path);
    HalHandle* pipe = nullptr;
    ASSERT_EQ(hal_OpenPipe(dev, 0x81, &pipe), 0u);

    HalHandle fake; // never opened: the layer must not follow it
    fake.kind = kHalDevice;
    uint32_t n = 0, len = 4;
    uint8_t buf[4];
    for (HalHandle* h : {static_cast<HalHandle*>(nullptr), &fake}) {
        EXPECT_EQ(hal_IoControl(h, kIoctlGetConfiguration, nullptr, 0, buf, 1, &n), usbstatus::kInvalidParameter);
        EXPECT_EQ(hal_CancelIo(h), usbstatus::kInvalidParameter);
        EXPECT_EQ(hal_ReadPipe(h, buf, &len, nullptr), usbstatus::kInvalidParameter);
        EXPECT_EQ(hal_VendorRequestIn(h, 0x40, 0, 0, buf, 4, &n), usbstatus::kInvalidParameter);
    }
    // Wrong kind: a device where a pipe is wanted and the other way round.
    EXPECT_EQ(hal_ReadPipe(dev, buf, &len, nullptr), usbstatus::kInvalidParameter);
    EXPECT_EQ(hal_ResetPipe(dev), usbstatus::kInvalidParameter);
    EXPECT_EQ(hal_OpenPipe(pipe, 0x81, &pipe), usbstatus::kInvalidParameter);
    EXPECT_EQ(pipe, nullptr); // the out pointer is cleared first
    HalHandle* stale = dev;
    ASSERT_EQ(hal_CloseDevice(&dev), 0u);
    EXPECT_EQ(hal_CloseDevice(&stale), usbstatus::kInvalidParameter);
    EXPECT_EQ(hal_LockRequestMutex(stale), usbstatus::kInvalidParameter);
}

TEST_F(Transport, PipeFilesAndPacketSizes)
{
    struct Case {
        uint8_t endpoint;
        uint16_t maxPacket;
        bool infoFails;
        uint16_t packet;
    };
    const Case cases[] = {
        {0x82, 0x1400, true, 3072}, // high bandwidth: 1024 x 3 transactions
        {0x82, 0x0200, true, 512},
        {0x82, 0x1400, false, 3072}, // from the driver's pipe information
        {0x81, 0x0200, false, 512},
    };
    for (const Case& c : cases) {
        auto spec = platform::UsbDriverSim::MakeDevice(PathFor("pk"), OvikVendorId, 0xB101, 1, "m", "p", "s");
        spec.pipeInfoFails = c.infoFails;
        // Patch the max packet size of the wanted endpoint in the configuration.
        for (size_t i = 0; i + 7 <= spec.config.size(); i += spec.config[i])
            if (spec.config[i + 1] == 5 && spec.config[i + 2] == c.endpoint) {
                spec.config[i + 4] = uint8_t(c.maxPacket);
                spec.config[i + 5] = uint8_t(c.maxPacket >> 8);
            }
        sim.AddDevice(spec);
        HalHandle* dev = Open(spec.path);
        if (c.endpoint == 0x82) {
            ASSERT_EQ(hal_SetAlternateSetting(dev, 0, 1, 0), 0u);
        }
        HalHandle* pipe = nullptr;
        ASSERT_EQ(hal_OpenPipe(dev, c.endpoint, &pipe), 0u) << int(c.endpoint);
        EXPECT_EQ(hal_GetPipePacketSize(pipe), c.packet) << int(c.endpoint) << " " << c.infoFails;
        uint8_t ep[7];
        ASSERT_EQ(hal_GetPipeEndpoint(pipe, ep), 0u);
        EXPECT_EQ(ep[2], c.endpoint);
        EXPECT_EQ(hal_GetPipeAttributes(pipe), c.endpoint == 0x82 ? 1 : 2);
        hal_CloseDevice(&dev);
    }
}

TEST_F(Transport, PipePathIsDevicePathBackslashDecimal)
{
    const std::string path = AddDevice("name");
    HalHandle* dev = Open(path);
    ASSERT_EQ(hal_SetAlternateSetting(dev, 0, 1, 0), 0u);
    platform::UsbDriver::File f;
    // The simulated driver knows only the pipe file named device path + "\130".
    ASSERT_EQ(sim.Open(path + "\\130", &f), 0u);
    sim.Close(f);
    EXPECT_NE(sim.Open(path + "\\0x82", &f), 0u);
    HalHandle* pipe = nullptr;
    ASSERT_EQ(hal_OpenPipe(dev, 0x82, &pipe), 0u);
    EXPECT_EQ(hal_OpenPipe(dev, 0x86, &pipe), platform::kErrFileNotFound); // no such endpoint
    EXPECT_EQ(pipe, nullptr);
    hal_CloseDevice(&dev);
}

TEST_F(Transport, PipeOnUnconfiguredDeviceFails)
{
    auto spec = platform::UsbDriverSim::MakeDevice(PathFor("unconf"), OvikVendorId, 0xB101, 1, "m", "p", "s");
    spec.activeConfig = 0;
    sim.AddDevice(spec);
    HalHandle* dev = Open(spec.path);
    HalHandle* pipe = reinterpret_cast<HalHandle*>(0x1);
    EXPECT_EQ(hal_OpenPipe(dev, 0x81, &pipe), usbstatus::kNotConfigured);
    EXPECT_EQ(pipe, nullptr);
    hal_CloseDevice(&dev);
}

TEST_F(Transport, ReadsAndWritesSynchronouslyAndWithCompletion)
{
    const std::string path = AddDevice("rw");
    sim.SetFrameGenerator(path, [](uint8_t ep, uint64_t frame, uint8_t* buf, uint32_t len) {
        for (uint32_t k = 0; k < len; ++k)
            buf[k] = static_cast<uint8_t>(ep + frame * 16 + k);
    });
    HalHandle* dev = Open(path);
    HalHandle *in = nullptr, *out = nullptr;
    ASSERT_EQ(hal_OpenPipe(dev, 0x81, &in), 0u);
    ASSERT_EQ(hal_OpenPipe(dev, 0x01, &out), 0u);
    EXPECT_EQ(hal_PipeCount(dev), 2);

    uint8_t buf[8] = {};
    uint32_t len = 8;
    ASSERT_EQ(hal_ReadPipe(in, buf, &len, nullptr), 0u);
    EXPECT_EQ(len, 8u);
    EXPECT_EQ(buf[0], 0x81);
    EXPECT_EQ(buf[7], 0x88);

    platform::UsbCompletion done;
    len = 4;
    EXPECT_EQ(hal_ReadPipe(in, buf, &len, &done), usbstatus::kPending);
    EXPECT_EQ(hal_ThreadLastError(), usbstatus::kPending);
    uint32_t bytes = 0;
    EXPECT_EQ(hal_WaitIo(in, &bytes, 100, &done), 0u);
    EXPECT_EQ(bytes, 4u);
    EXPECT_EQ(buf[0], 0x81 + 16); // the next frame

    platform::UsbCompletion never;
    EXPECT_EQ(hal_WaitIo(in, &bytes, 5, &never), usbstatus::kTimeout);

    const uint8_t data[3] = {1, 2, 3};
    EXPECT_EQ(hal_WritePipe(out, data, 3, nullptr), 0u);
    EXPECT_EQ(sim.Written(path, 0x01), std::vector<uint8_t>({1, 2, 3}));
    EXPECT_EQ(hal_ResetPipe(in), 0u);
    EXPECT_EQ(hal_ClosePipe(&in), 0u);
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(hal_PipeCount(dev), 1);
    hal_CloseDevice(&dev); // closes the other pipe too
    EXPECT_FALSE(hal_IsObject(out));
    EXPECT_EQ(sim.OpenFiles(path), 0);
}

TEST_F(Transport, UnplugMakesEveryCallFailAndReplugRevivesTheSameObjects)
{
    const std::string path = AddDevice("plug");
    HalHandle* dev = Open(path);
    ASSERT_EQ(hal_SetAlternateSetting(dev, 0, 1, 0), 0u);
    HalHandle *in = nullptr, *out = nullptr;
    ASSERT_EQ(hal_OpenPipe(dev, 0x82, &in), 0u);
    ASSERT_EQ(hal_OpenPipe(dev, 0x02, &out), 0u);

    struct Seen {
        int events = 0;
        uint32_t last = 0;
    } seen;
    hal_SetDeviceChangeHandler(
        [](void* user, uint32_t event, InterfacePath*) {
            auto* s = static_cast<Seen*>(user);
            ++s->events;
            s->last = event;
        },
        &seen);
    int& events = seen.events;
    uint32_t& lastEvent = seen.last;

    sim.Unplug(path);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(lastEvent, platform::kDeviceRemoval);
    EXPECT_EQ(dev->removed, 1);
    uint8_t buf[16];
    uint32_t n = 0, len = 16;
    EXPECT_EQ(hal_VendorRequestIn(dev, 0x40, 0, 0, buf, 4, &n), usbstatus::kRemoved);
    EXPECT_EQ(hal_IoControl(dev, kIoctlGetConfiguration, nullptr, 0, buf, 1, &n), usbstatus::kRemoved);
    EXPECT_EQ(hal_ReadPipe(in, buf, &len, nullptr), usbstatus::kRemoved);
    EXPECT_EQ(hal_WritePipe(out, buf, 4, nullptr), usbstatus::kRemoved);
    EXPECT_EQ(hal_ResetPipe(in), usbstatus::kRemoved);
    EXPECT_EQ(hal_CancelIo(dev), usbstatus::kRemoved);
    HalHandle* third = nullptr;
    EXPECT_EQ(hal_OpenPipe(dev, 0x81, &third), usbstatus::kRemoved);
    EXPECT_EQ(sim.OpenFiles(path), 0);

    // A notification whose name differs only in letter case still applies.
    std::string upper = path;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    sim.Replug(path);
    sim.Notify(platform::kDeviceRemoval, upper);
    EXPECT_EQ(dev->removed, 1);
    sim.Notify(platform::kDeviceArrival, upper);
    EXPECT_EQ(dev->removed, 0);
    EXPECT_EQ(lastEvent, platform::kDeviceArrival);
    EXPECT_EQ(hal_PipeCount(dev), 2);
    EXPECT_EQ(hal_VendorRequestIn(dev, 0x64, 0x22, 0, buf, 4, &n), 0u);
    len = 16;
    EXPECT_EQ(hal_ReadPipe(in, buf, &len, nullptr), 0u);
    EXPECT_EQ(hal_WritePipe(out, buf, 4, nullptr), 0u);
    hal_SetDeviceChangeHandler(nullptr, nullptr);
    hal_CloseDevice(&dev);
}

TEST_F(Transport, DriverLockFallsBackToTheShortForm)
{
    for (bool shortOnly : {false, true}) {
        auto spec = platform::UsbDriverSim::MakeDevice(PathFor(shortOnly ? "short" : "long"), OvikVendorId, 0xB101,
                                                       1, "m", "p", "s");
        spec.shortLockFormOnly = shortOnly;
        sim.AddDevice(spec);
        HalHandle* a = Open(spec.path);
        HalHandle* b = Open(spec.path);
        EXPECT_EQ(hal_DriverLock(a, 8, 0x3), 0u);
        EXPECT_NE(sim.LockBits(spec.path), 0u);
        EXPECT_EQ(hal_DriverLock(b, 8, 0x1), usbstatus::kDeviceLocked);
        EXPECT_EQ(hal_DriverLock(a, 2, 0xFFFFFFFF), 0u);
        EXPECT_EQ(hal_DriverLock(b, 8, 0x1), 0u);
        hal_CloseDevice(&a);
        hal_CloseDevice(&b);
        EXPECT_EQ(sim.LockBits(spec.path), 0u); // a closed handle drops its bits
    }
}

} // namespace

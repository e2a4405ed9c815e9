// The conventions every family follows, shown with a family written for the
// test on the simulated driver: the three ways a member handles a status, a
// function object whose owner has disconnected, and a device whose copy gets
// its own function object.
#include "UsbSimFixture.h"

#include "usblib/DeviceList.h"
#include "usblib/OvikUsb.h"
#include "usblib/OvikUsbFunction.h"
#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/OvikBus.h"

#include "usblib/OvikUsbApi.h"

#include <memory>

namespace {

constexpr uint32_t kStalledStatus = 0xA0110005, kNoHandleStatus = 0xE0100300;
constexpr uint16_t kTestQuery = family::CommandValue(0x70, 0x01);

class TestFamily : public COvikUsbFunction {
public:
    using COvikUsbFunction::COvikUsbFunction;
    uint32_t CheckedRead()
    {
        uint32_t word = 0;
        family::Checked(GetParent(), Read(&word));
        return word;
    }
    void RaisingRead()
    {
        uint32_t word = 0;
        family::Raising(Read(&word));
    }
    uint32_t ReturningRead()
    {
        uint32_t word = 0;
        return family::Returning(Read(&word));
    }

private:
    uint32_t Read(uint32_t* word)
    {
        return hal_VendorRequestIn(static_cast<HalHandle*>(GetDeviceHandle()), family::kCommandRequest, kTestQuery, 0,
                                   word, 4, nullptr);
    }
};

// A device that owns one function object.
class TestDevice : public COvikUsb {
public:
    TestDevice() : bus(this) {}
    TestDevice(const TestDevice& other) : COvikUsb(other), bus(this, other.bus) {}
    family::OwnedFunction<COvikBus> bus;
};

class FamilyConventions : public UsbSimTest {
protected:
    void SetUp() override
    {
        UsbSimTest::SetUp();
        path = AddDevice("family");
        list = std::make_unique<COvikUsbList>(8000);
        ASSERT_EQ(owner.Connect(list->GetUsbListEntry(0)), 0u);
        sim.SetStall(path, family::kCommandRequest, kTestQuery, true);
        sim.SetLastUsbError(path, kStalledStatus);
    }
    void TearDown() override
    {
        owner.Disconnect();
        UsbSimTest::TearDown();
    }
    std::string path;
    std::unique_ptr<COvikUsbList> list;
    COvikUsb owner;
};

TEST_F(FamilyConventions, EachStyleHandlesAStalledRequestItsOwnWay)
{
    TestFamily f(&owner);

    // Checked: raised while exceptions are on, recorded either way.
    try {
        f.CheckedRead();
        ADD_FAILURE() << "no exception";
    } catch (const CUsbException& e) {
        EXPECT_EQ(uint32_t(e.GetStatus()), kStalledStatus);
    }
    owner.EnableExceptions(false);
    owner.SetStatusOfLastCommand(0);
    EXPECT_NO_THROW(f.CheckedRead());
    EXPECT_EQ(owner.GetStatusOfLastCommand(), kStalledStatus);

    // Raising: thrown whatever the switch, the last status untouched.
    owner.SetStatusOfLastCommand(0x1234);
    for (bool enabled : {false, true}) {
        owner.EnableExceptions(enabled);
        try {
            f.RaisingRead();
            ADD_FAILURE() << "no exception";
        } catch (const CUsbException& e) {
            EXPECT_EQ(uint32_t(e.GetStatus()), kStalledStatus);
        }
        EXPECT_EQ(owner.GetStatusOfLastCommand(), 0x1234u);
    }

    // Returning: the code itself.
    EXPECT_EQ(f.ReturningRead(), kStalledStatus);
    EXPECT_EQ(owner.GetStatusOfLastCommand(), 0x1234u);

    // A successful request records 0.
    sim.SetStall(path, family::kCommandRequest, kTestQuery, false);
    sim.SetAnswer(path, family::kCommandRequest, kTestQuery, 0, {7, 0, 0, 0});
    EXPECT_EQ(f.CheckedRead(), 7u);
    EXPECT_EQ(owner.GetStatusOfLastCommand(), 0u);
}

TEST_F(FamilyConventions, FunctionObjectsOfADisconnectedOwnerSendNothing)
{
    TestFamily f(&owner);
    COvikBus bus(&owner);
    owner.Disconnect();
    sim.ClearRequests(path);
    EXPECT_EQ(f.ReturningRead(), kNoHandleStatus);
    try {
        bus.GetMode(0, 1);
        ADD_FAILURE() << "no exception";
    } catch (const CUsbException& e) {
        EXPECT_EQ(uint32_t(e.GetStatus()), kNoHandleStatus);
    }
    owner.EnableExceptions(false);
    bus.SetMode(0, 1, 2);
    EXPECT_EQ(owner.GetStatusOfLastCommand(), kNoHandleStatus);
    EXPECT_TRUE(sim.Requests(path).empty());
}

TEST_F(FamilyConventions, ACopiedDeviceOwnsItsOwnFunctionObject)
{
    auto device = std::make_unique<TestDevice>();
    EXPECT_EQ(device->bus->GetParent(), device.get());
    TestDevice copy(*device);
    EXPECT_NE(copy.bus.Get(), device->bus.Get());
    EXPECT_EQ(copy.bus->GetParent(), &copy);
    device.reset(); // the copy's object stays usable
    EXPECT_EQ(copy.bus->GetParent(), &copy);
}

// The core's services under the names the families use.
class CoreServiceNames : public UsbSimTest {};

TEST_F(CoreServiceNames, ReachTheCoresRequestsPipesAndDescriptor)
{
    const std::string path = AddDevice("services", family::kProductRangeVendorId, 0xB101);
    HalHandle* dev = Open(path);
    std::vector<uint8_t> written;
    sim.SetWriteHandler(path, [&](uint8_t endpoint, const uint8_t* data, uint32_t length) {
        if (endpoint == 0x01)
            written.assign(data, data + length);
    });
    sim.SetInterruptEndpoint(path, 0x81);
    sim.QueuePacket(path, 0x81, {9, 8, 7});
    sim.SetAnswer(path, 0x4A, 0x2345, 0x0001, {5, 6});

    // Value and index are cut to 16 bits; a length without buffer is refused unsent.
    const uint8_t out[2] = {1, 2};
    sim.ClearRequests(path);
    EXPECT_EQ(OvikUsb_VendorRequestOut(dev, 0x4A, 0x12345, 0x10001, out, 2), 0u);
    uint8_t in[4] = {};
    uint32_t got = 0;
    EXPECT_EQ(OvikUsb_VendorRequestIn(dev, 0x4A, 0x12345, 0x10001, in, 4, &got), 0u);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(in[1], 6);
    EXPECT_EQ(OvikUsb_VendorRequestOut(dev, 0x4A, 1, 0, nullptr, 2), 0xE0100300u);
    const auto requests = sim.Requests(path);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].setup, Setup(false, 0x4A, 0x2345, 0x0001));
    EXPECT_EQ(requests[1].setup, Setup(true, 0x4A, 0x2345, 0x0001));

    const uint8_t* descriptor = OvikUsb_hal_GetDeviceDescriptor(dev);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor[8] | descriptor[9] << 8, family::kProductRangeVendorId);
    EXPECT_EQ(descriptor[10] | descriptor[11] << 8, 0xB101);
    EXPECT_EQ(OvikUsb_hal_GetDeviceDescriptor(nullptr), nullptr);

    void* outPipe = nullptr;
    void* inPipe = nullptr;
    ASSERT_EQ(OvikUsb_hal_OpenPipe(dev, 0x101, &outPipe), 0u); // low 8 bits: endpoint 0x01
    ASSERT_EQ(OvikUsb_hal_OpenPipe(dev, 0x81, &inPipe), 0u);
    EXPECT_EQ(OvikUsb_hal_WritePipe(outPipe, out, 2), 0u);
    EXPECT_EQ(written, (std::vector<uint8_t>{1, 2}));
    uint8_t report[8] = {};
    got = 0;
    EXPECT_EQ(OvikUsb_hal_ReadPipe(inPipe, report, sizeof report, &got), 0u);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(report[2], 7);
    EXPECT_EQ(OvikUsb_hal_ResetPipe(outPipe), 0u);
    EXPECT_EQ(OvikUsb_hal_ClosePipe(&outPipe), 0u);
    EXPECT_EQ(outPipe, nullptr);
    EXPECT_EQ(OvikUsb_hal_ClosePipe(&outPipe), 0xE0100300u);
    EXPECT_EQ(OvikUsb_hal_ClosePipe(&inPipe), 0u);
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(OvikUsb_hal_OpenPipe(nullptr, 0x81, &none), 0xE0100300u);
    EXPECT_EQ(none, nullptr);

    // Destinations: the same answers as the core's own.
    const uint32_t count = OvikUsb_GetNumDestinations(dev);
    EXPECT_EQ(count, dev_GetNumDestinations(dev));
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(OvikUsb_GetDestinationByPosition(dev, i), dev_GetDestination(dev, i));
    EXPECT_EQ(OvikUsb_GetDestinationByPosition(dev, count), 0xFFFFFFFFu);
    hal_CloseDevice(&dev);
}

} // namespace

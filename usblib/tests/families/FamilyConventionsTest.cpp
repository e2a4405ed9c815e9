// The conventions every family follows, shown with a family written for the
// test on the simulated driver: the three ways a member handles a status, a
// function object whose owner has disconnected, and a device whose copy gets
// its own function object.
#include "UsbSimFixture.h"

#include "usblib/DeviceList.h"
#include "usblib/OvikUsb.h"
#include "usblib/OvikUsbFunction.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/OvikBus.h"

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

} // namespace

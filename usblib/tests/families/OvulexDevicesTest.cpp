// The automated instrument, clamp amplifier and Brelam classes: their kinds,
// the poll loop they start and stop with the connection, waits that end on a
// loop nobody bound, the members that decode, split or cut what the
// instrument answers, the reference check, and how a member reports a failure.
#include "families/OvulexSim.h"

#include "usblib/DeviceList.h"
#include "usblib/families/OvulexDacq.h"
#include "usblib/families/OvulexDevice.h"

#include <dirent.h>
#include <future>
#include <memory>

namespace ovulex_test {
namespace {

// Threads of this process.
size_t ThreadCount()
{
    size_t n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d))
            n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

// The threads once those that are ending (of an earlier command run on its
// own thread, or an earlier test) have gone: only the test's own is left.
bool OnlyTheTestRuns() { return WaitFor([] { return ThreadCount() == 1; }); }

// The devices disconnect when the test body ends them.
class OvulexDevices : public OvulexSim {
protected:
    static void Connect(COvikUsb& device) { ASSERT_EQ(device.Connect(), 0u); }
    // Waits for a member's wait to end; one that does not is ended by disconnecting.
    static void Ended(std::future<void>& f, COvikUsb& device)
    {
        if (f.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "the wait did not end";
            device.Disconnect();
        }
        EXPECT_NO_THROW(f.get());
    }
};

TEST_F(OvulexDevices, EachClassAnswersItsKind)
{
    COvulexDevice device;
    COvulexDacq amplifier;
    CBrelamDevice brelam;
    EXPECT_EQ(device.GetDeviceEnum(), 20);
    EXPECT_EQ(amplifier.GetDeviceEnum(), 20);
    EXPECT_EQ(brelam.GetDeviceEnum(), 23);
    EXPECT_EQ(brelam.GetOvulexDacq()->GetDeviceEnum(), 20);
    EXPECT_EQ(brelam.GetOvulexDacq()->GetLoopPointer(), brelam.GetLoopPointer());
}

// Nobody calls Init: the instrument's reports still end the waits that the
// members start without a timeout.
TEST_F(OvulexDevices, MembersWaitingForTheEndReturnWithTheReportOnALoopNobodyBound)
{
    AddInstrument(kOvulexProduct, false);
    COvulexDevice device;
    COvulexDacq amplifier;
    Connect(device);
    auto move = std::async(std::launch::async, [&] { device.MoveAbs(1, 3, 500, -2000); });
    ASSERT_TRUE(WaitFor([&] { return Commands(0x67).size() == 1; }));
    Push(Report(1, 0, 0));
    Ended(move, device);
    device.Disconnect();

    Connect(amplifier);
    auto table = std::async(std::launch::async, [&] { amplifier.RunTable(); });
    ASSERT_TRUE(WaitFor([&] { return Commands(0x69).size() == 1; }));
    Push(Report(0, 0, 1));
    Ended(table, amplifier);
}

TEST_F(OvulexDevices, TheBrelamPollsOnceForItselfAndItsAmplifier)
{
    AddInstrument(kBrelamProduct, false);
    CBrelamDevice brelam;
    ASSERT_TRUE(OnlyTheTestRuns());
    Connect(brelam);
    EXPECT_EQ(ThreadCount(), 2u);

    COvulexDacq& amplifier = *brelam.GetOvulexDacq();
    amplifier.SetUClamp(-50);
    ASSERT_EQ(Commands(0x69).size(), 1u) << "the amplifier shares the instrument's connection";
    auto table = std::async(std::launch::async, [&] { amplifier.RunTable(); });
    ASSERT_TRUE(WaitFor([&] { return Commands(0x69).size() == 2; }));
    Push(Report(0, 0, 1));
    Ended(table, brelam);

    brelam.Disconnect();
    EXPECT_TRUE(OnlyTheTestRuns()) << "the poll ended with the connection";
}

TEST_F(OvulexDevices, AnAmplifierOnADevicesLoopLeavesItToTheDevice)
{
    AddInstrument(kOvulexProduct, false);
    COvulexDevice device;
    auto* amplifier = new COvulexDacq(device.GetLoopPointer());
    amplifier->AssociateToThis(&device);
    ASSERT_TRUE(OnlyTheTestRuns());
    Connect(device);
    EXPECT_EQ(ThreadCount(), 2u);
    delete amplifier;

    device.MoveAbs(1, 1, 5, 0, 0);
    EXPECT_TRUE(device.GetInMovement());
    Push(Report(1, 0x0002, 0));
    ASSERT_TRUE(WaitFor([&] { return !device.GetInMovement(); })) << "the loop still polls";
    EXPECT_EQ(device.GetMovementError(), 0xA0110002u);
}

TEST_F(OvulexDevices, MembersDecodeSplitAndCutTheInstrumentsAnswers)
{
    AddInstrument(kBrelamProduct, false);
    CBrelamDevice brelam;
    Connect(brelam);
    COvulexDacq& amplifier = *brelam.GetOvulexDacq();

    Answer(0x67, 0x1232, {0x01, 0x02, 0x03, 0x04});
    uint16_t p = 0, q = 0;
    brelam.GetPhases(2, 3, p, q);
    EXPECT_EQ(p, 0x0201);
    EXPECT_EQ(q, 0x0403);
    Answer(0x67, 0x1002, W(100) + W(200));
    uint32_t low = 0, high = 0;
    brelam.GetVoltage12VLimit(low, high);
    EXPECT_EQ(low, 100u);
    EXPECT_EQ(high, 200u);
    Answer(0x67, 0x1121, {0x70, 0x11});
    EXPECT_EQ(brelam.GetSearchReferenceFastSpeed(1, 2), 0x1170);

    sim.ClearRequests(path);
    amplifier.SetConfigurationBitBlu_Led(true);
    Answer(0x69, 0x0176, {0x02});
    EXPECT_TRUE(amplifier.GetConfigurationBitSupply());
    Answer(0x69, 0x0800, {0, 0, 1, 0});
    EXPECT_TRUE(amplifier.GetDigout(3));
    amplifier.SetDisplayText(1, "");
    auto sent = Commands(0x69);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].setup, Setup(false, 0x69, 0x0176, 8));
    EXPECT_EQ(sent[0].data, std::vector<uint8_t>{0x01});
    EXPECT_EQ(sent[1].setup, Setup(true, 0x69, 0x0176, 0));
    EXPECT_EQ(sent[1].length, 1u);
    EXPECT_EQ(sent[2].setup, Setup(true, 0x69, 0x0800, 3));
    EXPECT_EQ(sent[3].setup, Setup(false, 0x69, 0x5001, 1));
    EXPECT_EQ(sent[3].length, 0u);

    // The display text: 257 bytes asked, at most 256 characters answered.
    struct Case {
        size_t length;
        size_t expected;
    } cases[] = {{5, 5}, {256, 256}, {300, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Answer(0x69, 0x5001, std::vector<uint8_t>(c.length, 'x'));
        sim.ClearRequests(path);
        EXPECT_EQ(amplifier.GetDisplayText(2), std::string(c.expected, 'x'));
        sent = Commands(0x69);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].setup, Setup(true, 0x69, 0x5001, 2));
        EXPECT_EQ(sent[0].length, 257u);
    }
}

TEST_F(OvulexDevices, HasRefAsksEachSelectedAxisOfTheController)
{
    AddInstrument(kOvulexProduct, false);
    COvulexDevice device;
    Connect(device);
    struct Case {
        uint8_t mask;
        std::deque<std::vector<uint8_t>> answers; // byte 1 carries the reference flag in bit 0
        int expected;
        size_t requests;
    } cases[] = {
        {0, {}, 1, 0},
        {1, {{0, 1}}, 1, 1},
        {1, {{1, 0}}, 0, 1},
        {2, {{0, 3}}, 1, 1},
        {3, {{0, 1}, {0, 1}}, 1, 2},
        {3, {{0, 1}, {0, 2}}, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mask " << int(c.mask) << " expects " << c.expected);
        BusAnswers(c.answers);
        sim.ClearRequests(path);
        EXPECT_EQ(device.HasRef(5, c.mask), c.expected);
        EXPECT_EQ(Commands(0x66).size(), c.requests);
        EXPECT_TRUE(Commands(0x67).empty());
    }
    EXPECT_THROW(device.HasRef(5, 4), CUsbException);
}

TEST_F(OvulexDevices, AFailingCommandRaisesOrLeavesItsStatus)
{
    AddInstrument(kOvulexProduct, false);
    COvulexDevice device;
    Connect(device);
    Fail(0x67, 0x0B00, 0xA0110014);
    try {
        device.GetMinPressure();
        ADD_FAILURE() << "no exception";
    } catch (const CUsbException& e) {
        EXPECT_EQ(uint32_t(e.GetStatus()), 0xA0110014u);
    }
    device.EnableExceptions(false);
    device.SetMaxNoPressure(3);
    EXPECT_EQ(device.GetStatusOfLastCommand(), 0xA0110014u);
    device.SetAirValve(1);
    EXPECT_EQ(device.GetStatusOfLastCommand(), 0u);
    device.MoveAbs(16, 1, 0, 0, 0);
    EXPECT_EQ(device.GetStatusOfLastCommand(), 0xA010000Du);
}

} // namespace
} // namespace ovulex_test

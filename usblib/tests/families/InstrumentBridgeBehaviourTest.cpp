// How the second set of automated instruments behaves beyond its requests:
// the bounded waits of the pump stop and the bridge's retry on the virtual
// clock, the Ovulex5 and the MARBO with the sub-devices that share their
// connection and poll loop, the raising valve members, the kinds of the
// classes, and what the members refuse.
#include "families/InstrumentBridgeSim.h"

#include "usblib/families/GenericDevice.h"
#include "usblib/families/OvulexFluid.h"
#include "usblib/families/OvulexInstruments.h"
#include "usblib/families/OvulexStator.h"
#include "usblib/families/PressureControllers.h"
#include "usblib/families/SerialSkavlin.h"
#include "usblib/families/TEERFunction.h"
#include "usblib/families/XELOR.h"

#include <dirent.h>
#include <future>

namespace instruments_test {
namespace {

constexpr uint32_t kInvalid = 0xE0100300;
// The pump's current speed (bus 1, address 2, axis 1) and its set speed.
constexpr uint16_t kCurrentSpeed = 0x5522, kPumpSpeed = 0x8442;

size_t ThreadsOfProcess()
{
    size_t n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d))
            n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

// Threads of an earlier test or command that are ending have gone.
bool OnlyTheTestThreadRuns() { return WaitFor([] { return ThreadsOfProcess() == 1; }); }

// The status a call raised; 0 when it returned.
template <class F>
uint32_t Raised(F f)
{
    try {
        f();
    } catch (const CUsbException& e) {
        return uint32_t(e.GetStatus());
    }
    return 0;
}

class InstrumentBehaviour : public InstrumentSim {
protected:
    // A sub-device on a plain connected owner, which has no poll loop: only
    // the member's own pauses move the clock.
    template <class D>
    D& OnPlainOwner()
    {
        COvikUsb& owner = Connected<COvikUsb>();
        auto* d = new D();
        objects.emplace_back(d);
        d->AssociateToThis(&owner);
        return *d;
    }
    // Waits for a member's wait to end; one that does not is ended by disconnecting.
    static uint32_t Outcome(std::future<uint32_t>& f, COvikUsb& device)
    {
        if (f.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "the wait did not end";
            device.Disconnect();
        }
        return f.get();
    }
    std::vector<uint16_t> Values(uint8_t code)
    {
        std::vector<uint16_t> out;
        for (const auto& r : Commands(code))
            out.push_back(uint16_t(r.setup[5] | r.setup[6] << 8));
        return out;
    }
};

TEST_F(InstrumentBehaviour, StopPumpReadsTheSpeedAtMostTwoHundredTimesAPauseApart)
{
    AddInstrument(FirstProductOf(21), false);
    COvulexFluidDevice& unit = OnPlainOwner<COvulexFluidDevice>();
    struct Case {
        const char* name;
        std::vector<uint8_t> currentSpeed;
        size_t reads;
        uint64_t ms;
    } cases[] = {
        {"never at rest", {5, 0}, 200, 20000},
        {"turning backwards", {0xFF, 0xFF}, 200, 20000},
        {"at rest", {0, 0}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer(kBus, kCurrentSpeed, c.currentSpeed);
        sim.ClearRequests(path);
        const uint64_t start = clock.TickMs();
        EXPECT_NO_THROW(unit.StopPump(1));
        EXPECT_EQ(clock.TickMs() - start, c.ms);
        const std::vector<uint16_t> sent = Values(kBus);
        ASSERT_EQ(sent.size(), c.reads + 3);
        EXPECT_EQ(sent.front(), kPumpSpeed);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), kCurrentSpeed), long(c.reads));
        const auto all = Sent();
        EXPECT_EQ(all[0].data, (std::vector<uint8_t>{0, 0})) << "speed 0 first";
        EXPECT_EQ(all[all.size() - 2].data, (std::vector<uint8_t>{0, 1})) << "then rotation 0";
        EXPECT_EQ(all.back().data, (std::vector<uint8_t>{0, 0})) << "then output off";
        EXPECT_EQ(sent.back(), 0x0502);
    }
}

TEST_F(InstrumentBehaviour, TheBridgeTriesABufferedCommandAgainWhileItIsRefused)
{
    AddInstrument(FirstProductOf(21), false);
    CGilsonDevice& bridge = OnPlainOwner<CGilsonDevice>();
    unsigned char command[2] = {0x12, 0x34};
    struct Case {
        const char* name;
        int refusals;
        bool exceptions;
        uint32_t raised;
        int attempts;
        uint64_t ms;
        uint32_t lastStatus;
    } cases[] = {
        {"refused 40 times", 40, true, 0xA0110011, 31, 3000, 0xA0110011},
        {"refused twice", 2, true, 0, 3, 200, 0},
        {"taken at once", 0, true, 0, 1, 0, 0},
        {"refused with the exceptions off", 40, false, 0, 1, 0, 0xA0110011},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bridge.EnableExceptions(c.exceptions);
        Refuse(kCommand, 0x0903, 0xA0110011, c.refusals);
        sim.ClearRequests(path);
        const uint64_t start = clock.TickMs();
        EXPECT_EQ(Raised([&] { bridge.SendBuffered(2, command); }), c.raised);
        EXPECT_EQ(clock.TickMs() - start, c.ms);
        EXPECT_EQ(int(Commands(kCommand).size()), c.attempts);
        EXPECT_EQ(bridge.GetStatusOfLastCommand(), c.lastStatus);
    }
}

TEST_F(InstrumentBehaviour, AReferenceSearchWithoutReportTimesOut)
{
    AddInstrument(FirstProductOf(20), false);
    auto& stator = Connected<COvulexStatorDevice>();
    const uint64_t start = clock.TickMs();
    EXPECT_EQ(Raised([&] { stator.FindReferenceI(200); }), 0xA0111001u);
    EXPECT_EQ(clock.TickMs() - start, 200u);
    EXPECT_EQ(Values(kInstrument), std::vector<uint16_t>{0x0122});
    EXPECT_TRUE(stator.GetInMovement()) << "the search goes on";
}

TEST_F(InstrumentBehaviour, AnOvulex5SharesItsConnectionAndPollWithItsSubDevices)
{
    AddInstrument(FirstProductOf(21), false);
    ASSERT_TRUE(OnlyTheTestThreadRuns());
    auto* ovulex5 = new COvulex5Device;
    ASSERT_EQ(ovulex5->Connect(), 0u);
    EXPECT_EQ(hal_OpenDeviceCount(), 1) << "one connection";
    EXPECT_EQ(ThreadsOfProcess(), 2u) << "one poll thread";
    COvulexDacq& amplifier = *ovulex5->GetOvulexDacq();
    EXPECT_EQ(amplifier.GetLoopPointer(), ovulex5->GetLoopPointer());
    for (COvikUsb* sub : {static_cast<COvikUsb*>(&amplifier), static_cast<COvikUsb*>(ovulex5->GetOvulexFluidDevice()),
                          static_cast<COvikUsb*>(ovulex5->GetGilsonDevice())})
        EXPECT_TRUE(sub->IsConnected());

    sim.ClearRequests(path);
    amplifier.SetUClamp(-50);
    ovulex5->GetOvulexFluidDevice()->SetValve(5);
    ovulex5->GetGilsonDevice()->ConnectSlave(3);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 3u) << "all three on the instrument's handle";
    EXPECT_EQ(sent[0].setup[4], 0x69);
    EXPECT_EQ(sent[1].setup, Setup(false, kFluid, 1, 0));
    EXPECT_EQ(sent[2].setup, Setup(false, kCommand, 0x0901, 0));

    // A table of the amplifier ends on the one loop.
    auto table = std::async(std::launch::async, [&] { return Raised([&] { amplifier.RunTable(); }); });
    ASSERT_TRUE(WaitFor([&] { return Commands(0x69).size() == 2; }));
    Push(Report(0, 0, 1));
    EXPECT_EQ(Outcome(table, *ovulex5), 0u);

    // Deleted while connected: the sub-devices go first, then the loop and the connection.
    delete ovulex5;
    EXPECT_EQ(hal_OpenDeviceCount(), 0);
    EXPECT_TRUE(OnlyTheTestThreadRuns()) << "the poll ended";
}

// The waits of the automated instruments hold on the Ovulex5: its loop sees
// reports without Init, a cancel-and-stop sends one stop, and a send that
// failed leaves no movement marked.
TEST_F(InstrumentBehaviour, TheOvulex5sMovementsEndCancelAndFailAsTheInstrumentsDo)
{
    AddInstrument(FirstProductOf(21), false);
    auto& ovulex5 = Connected<COvulex5Device>();
    auto move = std::async(std::launch::async, [&] { return Raised([&] { ovulex5.MoveAbsZ(5000); }); });
    ASSERT_TRUE(WaitFor([&] { return Commands(kInstrument).size() == 1; }));
    Push(Report(1, 0, 0));
    EXPECT_EQ(Outcome(move, ovulex5), 0u);

    sim.ClearRequests(path);
    auto canceled = std::async(std::launch::async, [&] { return Raised([&] { ovulex5.MoveAbsXY(1, 2); }); });
    ASSERT_TRUE(WaitFor([&] { return Commands(kInstrument).size() == 1; }));
    ovulex5.CancelPoolLoopAndStopMovement();
    EXPECT_EQ(Outcome(canceled, ovulex5), 0xA0111003u);
    EXPECT_EQ(Values(kInstrument), (std::vector<uint16_t>{0x0231, 0x0331})) << "one stop request";
    EXPECT_TRUE(ovulex5.GetInMovement()) << "the stop was sent without waiting";

    Refuse(kInstrument, 0x0212, 0xA0110014);
    EXPECT_EQ(Raised([&] { ovulex5.MoveAbsZ(1); }), 0xA0110014u);
    EXPECT_FALSE(ovulex5.GetInMovement());
}

TEST_F(InstrumentBehaviour, TheMarbosUnitsWorkOnItsConnection)
{
    AddInstrument(FirstProductOf(28), false);
    auto& marbo = Connected<CMARBODevice>();
    CMARBODacq& dacq = *marbo.GetMARBODacq();
    EXPECT_TRUE(dacq.IsConnected());
    sim.ClearRequests(path);
    EXPECT_EQ(dacq.EnableChecksum(true, 0), 0u);
    const unsigned char bytes[2] = {'o', 'k'};
    marbo.GetSerialPort()->Send(bytes, 2);
    ExpectSent({Out(0x2E, 5, 0, W(1)), Out(kCommand, 0x401, 0, {'o', 'k'})});
    EXPECT_EQ(hal_OpenDeviceCount(), 1);
    marbo.Disconnect();
    EXPECT_FALSE(dacq.IsConnected());
    EXPECT_FALSE(marbo.GetSerialPort()->IsConnected());
}

TEST_F(InstrumentBehaviour, ValveMembersRaiseWhateverTheSwitchAndPumpMembersAreChecked)
{
    AddInstrument(FirstProductOf(25), false);
    auto& encapsulator = Connected<CEncapsulatorDevice>();
    COvulexFluidDevice& unit = *encapsulator.GetOvulexFluidDevice();
    struct Case {
        std::vector<uint8_t> state;
        bool open;
    } cases[] = {{{1, 0}, true}, {{2, 0}, false}, {{0, 0}, false}, {{1, 1}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.state[0]) << " " << int(c.state[1]));
        Answer(kFluid, 0x84, c.state);
        EXPECT_EQ(unit.GetSingleValve(3), c.open);
    }

    encapsulator.EnableExceptions(false);
    unit.EnableExceptions(false);
    Refuse(kFluid, 0x84, 0xA0110012);
    Refuse(kFluid, 1, 0xA0110012);
    EXPECT_EQ(Raised([&] { unit.GetSingleValve(3); }), 0xA0110012u);
    EXPECT_EQ(Raised([&] { unit.SetValve(1); }), 0xA0110012u);
    EXPECT_EQ(unit.GetStatusOfLastCommand(), 0u) << "raised without touching the last status";

    Refuse(kBus, kPumpSpeed, 0xA0110004);
    EXPECT_EQ(Raised([&] { unit.SetPumpSpeed(1, 3); }), 0u);
    EXPECT_EQ(unit.GetStatusOfLastCommand(), 0xA0110004u);
    unit.EnableExceptions(true);
    EXPECT_EQ(Raised([&] { unit.SetPumpSpeed(1, 3); }), 0xA0110004u);
}

TEST(InstrumentKinds, EachClassAnswersItsKindAndOwnsWhatItShould)
{
    COvulex5Device ovulex5;
    CMARBODevice marbo;
    CTEERMachineDevice teerMachine;
    CEncapsulatorDevice encapsulator;
    CXELORDevice xelor;
    CMeasureTableDevice table;
    CVezovAvirerDevice patchServer;
    struct Case {
        const char* name;
        std::function<DeviceEnum()> kind;
        int expected;
    } cases[] = {
        {"generic device", [] { return CGenericDevelopDevice().GetDeviceEnum(); }, 1},
        {"Gilson bridge", [] { return CGilsonDevice().GetDeviceEnum(); }, 21},
        {"serial port", [] { return CSerialPort().GetDeviceEnum(); }, 2},
        {"Skavlin", [] { return CSkavlinDevice().GetDeviceEnum(); }, 13},
        {"pump-and-valve unit", [] { return COvulexFluidDevice().GetDeviceEnum(); }, 21},
        {"encapsulator", [&] { return encapsulator.GetDeviceEnum(); }, 25},
        {"stator", [] { return COvulexStatorDevice().GetDeviceEnum(); }, 20},
        {"TEER machine", [&] { return teerMachine.GetDeviceEnum(); }, 20},
        {"inject", [] { return COvulexInjectDevice().GetDeviceEnum(); }, 22},
        {"Ovulex5", [&] { return ovulex5.GetDeviceEnum(); }, 21},
        {"Ovulex5's clamp amplifier", [&] { return ovulex5.GetOvulexDacq()->GetDeviceEnum(); }, 20},
        {"XELOR", [&] { return xelor.GetDeviceEnum(); }, 27},
        {"measuring table", [&] { return table.GetDeviceEnum(); }, 26},
        {"patch server", [&] { return patchServer.GetDeviceEnum(); }, 24},
        {"TIRAX", [] { return CTIRAXDevice().GetDeviceEnum(); }, 29},
        {"MARBO", [&] { return marbo.GetDeviceEnum(); }, 28},
        {"MARBO's acquisition unit", [&] { return marbo.GetMARBODacq()->GetDeviceEnum(); }, 5},
        {"MARBO's serial port", [&] { return marbo.GetSerialPort()->GetDeviceEnum(); }, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(int(c.kind()), c.expected) << c.name;

    EXPECT_EQ(teerMachine.GetTEERFunction()->GetParent(), &teerMachine);
    EXPECT_EQ(encapsulator.GetOvulexFluidDevice()->GetOvikBus_MotorControl()->GetParent(),
              encapsulator.GetOvulexFluidDevice());
    EXPECT_EQ(xelor.GetXELORTemp()->GetParent(), &xelor);
    EXPECT_EQ(xelor.GetXELORProgram()->GetParent(), &xelor);
    EXPECT_EQ(xelor.GetSensor()->GetParent(), &xelor);
    EXPECT_EQ(table.GetSensor()->GetParent(), &table);
    EXPECT_EQ(patchServer.GetSensor(), nullptr);
    EXPECT_NE(ovulex5.GetGilsonDevice(), nullptr);
    EXPECT_NE(ovulex5.GetOvulexFluidDevice(), nullptr);
}

TEST_F(InstrumentBehaviour, WhatTheMembersRefuse)
{
    AddInstrument(FirstProductOf(20));
    // A chunk of no words is no transfer: refused, nothing sent, the count kept.
    CTEERFunction& teer = *Connected<CTEERMachineDevice>().GetTEERFunction();
    int32_t words[2] = {};
    uint32_t received = 7;
    sim.ClearRequests(path);
    EXPECT_EQ(TEER_GetSampleBufferChunk(dev, words, 0, &received), kInvalid);
    EXPECT_EQ(received, 7u);
    unsigned memberReceived = 7;
    EXPECT_EQ(Raised([&] { teer.GetSampleBufferChunk(words, 0, memberReceived); }), kInvalid);
    EXPECT_EQ(memberReceived, 7u);
    EXPECT_TRUE(Sent().empty());
    // The controller parameters are written also after a failed read.
    Refuse(kCommand, 0x3108, 0xA0110000);
    uint32_t a = 9, b = 9, c = 9;
    EXPECT_EQ(TEER_GetControllerParams(dev, &a, &b, &c), 0xA0110000u);
    EXPECT_EQ(std::vector<uint32_t>({a, b, c}), std::vector<uint32_t>({0, 0, 0}));
    EXPECT_EQ(TEER_GetControllerParams(dev, &a, nullptr, &c), kInvalid);

    // An association that would make a loop is refused and changes nothing.
    COvulex5Device ovulex5;
    EXPECT_EQ(Raised([&] { ovulex5.AssociateToThis(ovulex5.GetOvulexFluidDevice()); }), 0xA0100012u);
    EXPECT_EQ(Raised([&] { ovulex5.AssociateToThis(&ovulex5); }), 0xA0100012u);
    ovulex5.EnableExceptions(false);
    ovulex5.GetOvulexFluidDevice()->AssociateToThis(ovulex5.GetGilsonDevice());
    ovulex5.GetGilsonDevice()->EnableExceptions(false);
    ovulex5.GetGilsonDevice()->AssociateToThis(ovulex5.GetOvulexFluidDevice());
    EXPECT_EQ(ovulex5.GetGilsonDevice()->GetStatusOfLastCommand(), 0xA0100012u);
}

// The stator's members on a device that is not connected: the status of the
// missing handle, raised while the exceptions are on and kept when they are off.
TEST(InstrumentStator, MembersOfAnUnconnectedStatorReportTheMissingHandle)
{
    COvulexStatorDevice stator;
    int32_t p = 0, q = 0;
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"MoveAbsZ", [&] { stator.MoveAbsZ(5, 0); }},
        {"FindReferenceI", [&] { stator.FindReferenceI(); }},
        {"StopMovementXY", [&] { stator.StopMovementXY(); }},
        {"SetCurrentAndAirXY", [&] { stator.SetCurrentAndAirXY(1); }},
        {"GetCurrentPositionXY", [&] { stator.GetCurrentPositionXY(p, q); }},
        {"GetCurrentPositionI", [&] { stator.GetCurrentPositionI(p); }},
        {"HasRefZ", [&] { stator.HasRefZ(); }},
        {"SetSpeedXY", [&] { stator.SetSpeedXY(1234); }},
        {"SetAccelerationNativeI", [&] { stator.SetAccelerationNativeI(3); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        stator.EnableExceptions(true);
        EXPECT_EQ(Raised(call), kInvalid);
        stator.EnableExceptions(false);
        stator.SetStatusOfLastCommand(0);
        EXPECT_EQ(Raised(call), 0u);
        EXPECT_EQ(stator.GetStatusOfLastCommand(), kInvalid);
    }
    EXPECT_FALSE(stator.GetInMovement()) << "no failed send leaves a movement marked";
}

} // namespace
} // namespace instruments_test

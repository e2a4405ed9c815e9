// The Brasko valve controller and its tester: the request each export sends,
// written from the instrument's command list and checked against the request
// log, the table index and its refusals, names and flags, the members' status
// handling, and the state pushed on endpoint 0x81.
#include "families/ValveInstrumentSim.h"

#include "usblib/families/BraskoValveController.h"

#include <cstring>

namespace valves_test {
namespace {

constexpr uint16_t kAnyOfOurs = 0x1080; // kind 2 lists every device of the range

struct BrvcRow {
    const char* name;
    std::function<uint32_t()> call;
    Sent expected;
};

Sent BrvcIn(uint16_t value, uint16_t index, uint32_t length) { return {true, 0x4A, value, index, length, {}}; }
Sent BrvcOut(uint16_t value, uint16_t index, std::vector<uint8_t> data)
{
    const uint32_t n = uint32_t(data.size());
    return {false, 0x4A, value, index, n, std::move(data)};
}

class BraskoValveController : public ValveInstrumentSim {
protected:
    void SetUp() override
    {
        ValveInstrumentSim::SetUp();
        AddInstrument(kAnyOfOurs);
    }
    void ExpectRows(const std::vector<BrvcRow>& rows)
    {
        for (const BrvcRow& r : rows) {
            SCOPED_TRACE(r.name);
            sim.ClearRequests(path);
            EXPECT_EQ(r.call(), 0u);
            const auto sent = Log();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0], r.expected);
        }
    }
    unsigned int u = 0;
    int flag = 0;
    char name[40] = {};
};

#define VC(Fn, ...) [&] { return BraskoValveController_##Fn(dev, __VA_ARGS__); }
#define VC0(Fn) [&] { return BraskoValveController_##Fn(dev); }

TEST_F(BraskoValveController, EveryExportSendsItsOneRequest)
{
    const auto V = LE32(0x11223344);
    const int v = 0x11223344;
    ExpectRows({
        {"GetValveActive", VC(GetValveActive, 7, &u), BrvcIn(0x2001, 7, 4)},
        {"SetValveActive", VC(SetValveActive, 7, v), BrvcOut(0x2001, 7, V)},
        {"GetValveMode", VC(GetValveMode, 7, &u), BrvcIn(0x2002, 7, 4)},
        {"SetValveMode", VC(SetValveMode, 7, v), BrvcOut(0x2002, 7, V)},
        {"GetValvesActiveMap", VC(GetValvesActiveMap, &u), BrvcIn(0x2003, 0, 4)},
        {"SetValvesActiveMap", VC(SetValvesActiveMap, v), BrvcOut(0x2003, 0, V)},
        {"GetValveManualState", VC(GetValveManualState, 7, &u), BrvcIn(0x2004, 7, 4)},
        {"SetValveManualState", VC(SetValveManualState, 7, v), BrvcOut(0x2004, 7, V)},
        {"GetValvesManualStateMap", VC(GetValvesManualStateMap, &u), BrvcIn(0x2005, 0, 4)},
        {"SetValvesManualStateMap", VC(SetValvesManualStateMap, v), BrvcOut(0x2005, 0, V)},
        {"GetValveManualGroup", VC(GetValveManualGroup, 7, &u), BrvcIn(0x2006, 7, 4)},
        {"SetValveManualGroup", VC(SetValveManualGroup, 7, v), BrvcOut(0x2006, 7, V)},
        {"GetAnalogThresholdLow", VC(GetAnalogThresholdLow, 7, &u), BrvcIn(0x2008, 7, 4)},
        {"SetAnalogThresholdLow", VC(SetAnalogThresholdLow, 7, -2), BrvcOut(0x2008, 7, LE32(0xFFFFFFFE))},
        {"GetAnalogThresholdHigh", VC(GetAnalogThresholdHigh, 7, &u), BrvcIn(0x2009, 7, 4)},
        {"SetAnalogThresholdHigh", VC(SetAnalogThresholdHigh, 7, v), BrvcOut(0x2009, 7, V)},
        {"GetDigitalPortDirection", VC(GetDigitalPortDirection, 3, &u), BrvcIn(0x2010, 3, 4)},
        {"SetDigitalPortDirection", VC(SetDigitalPortDirection, 3, v), BrvcOut(0x2010, 3, V)},
        {"IsValveDigitalInInverted", VC(IsValveDigitalInInverted, 7, &u), BrvcIn(0x2011, 7, 4)},
        {"SetValveDigitalInInvert", VC(SetValveDigitalInInvert, 7, 5), BrvcOut(0x2011, 7, LE32(1))},
        {"GetValveDigitalInPort", VC(GetValveDigitalInPort, 7, &u), BrvcIn(0x2012, 7, 4)},
        {"SetValveDigitalInPort", VC(SetValveDigitalInPort, 7, v), BrvcOut(0x2012, 7, V)},
        {"IsDigitalOutPortInverted", VC(IsDigitalOutPortInverted, 3, &u), BrvcIn(0x2013, 3, 4)},
        {"SetDigitalOutPortInvert", VC(SetDigitalOutPortInvert, 3, 0), BrvcOut(0x2013, 3, LE32(0))},
        {"GetDigitalOutPortValve", VC(GetDigitalOutPortValve, 3, &u), BrvcIn(0x2014, 3, 4)},
        {"SetDigitalOutPortValve", VC(SetDigitalOutPortValve, 3, v), BrvcOut(0x2014, 3, V)},
        {"SetDefault", VC0(SetDefault), BrvcOut(0x2018, 0, {})},
        {"IsValveOpen", VC(IsValveOpen, 7, &u), BrvcIn(0x2020, 7, 4)},
        {"IsValveOpenInDigitalMode", VC(IsValveOpenInDigitalMode, 7, &u), BrvcIn(0x2021, 7, 4)},
        {"IsValveOpenInAnalogMode", VC(IsValveOpenInAnalogMode, 7, &u), BrvcIn(0x2022, 7, 4)},
        {"GetAnalogVoltage", VC(GetAnalogVoltage, &u), BrvcIn(0x2023, 0, 4)},
        {"GetValveTableEntry", VC(GetValveTableEntry, 2, 9, &u, &flag), BrvcIn(0x2030, 0x2009, 8)},
        {"SetValveTableEntry", VC(SetValveTableEntry, 1, 44, 0x11223344, 7), BrvcOut(0x2030, 0x102C, V + LE32(1))},
        {"ClearValveTable", VC(ClearValveTable, 15), BrvcOut(0x2031, 0xF000, {})},
        {"LoadValveTable", VC0(LoadValveTable), BrvcOut(0x2032, 0, {})},
        {"StoreValveTable", VC0(StoreValveTable), BrvcOut(0x2033, 0, {})},
        {"GetTableName", VC(GetTableName, name, 33), BrvcIn(0x2034, 0, 33)},
        {"ClearTableName", VC0(ClearTableName), BrvcOut(0x2034, 0, {})},
        {"SetTableName", VC(SetTableName, "Wash", 4), BrvcOut(0x2034, 0, {'W', 'a', 's', 'h'})},
        {"GetTableNamebyIndex", VC(GetTableNamebyIndex, 5, name, 33), BrvcIn(0x2036, 5, 33)},
        {"GetActiveRunningTableNumber", VC(GetActiveRunningTableNumber, &u), BrvcIn(0x2038, 0, 4)},
        {"SetActiveRunningTableNumber", VC(SetActiveRunningTableNumber, v), BrvcOut(0x2038, 0, V)},
        {"GetCurrentEditTableNumber", VC(GetCurrentEditTableNumber, &u), BrvcIn(0x2039, 0, 4)},
        {"SetCurrentEditTableNumber", VC(SetCurrentEditTableNumber, v), BrvcOut(0x2039, 0, V)},
        {"SetTableStep", VC(SetTableStep, 12, v), BrvcOut(0x2041, 12, V)},
        {"SetTableStepAll", VC(SetTableStepAll, v), BrvcOut(0x2042, 0, V)},
        {"GetTotalNumberOfValves", VC(GetTotalNumberOfValves, &u), BrvcIn(0x2050, 0, 4)},
        {"GetTotalNumberOfDigitalPorts", VC(GetTotalNumberOfDigitalPorts, &u), BrvcIn(0x2051, 0, 4)},
        {"GetTotalTableSize", VC(GetTotalTableSize, &u), BrvcIn(0x2052, 0, 4)},
        {"GetTotalNumberOfTables", VC(GetTotalNumberOfTables, &u), BrvcIn(0x2053, 0, 4)},
        {"GetCurrentNumberOfValves", VC(GetCurrentNumberOfValves, &u), BrvcIn(0x2058, 0, 4)},
        {"GetValveBoardRevision", VC(GetValveBoardRevision, &u), BrvcIn(0x2060, 0, 4)},
        {"GetDisplayMode", VC(GetDisplayMode, &u), BrvcIn(0x2081, 0, 4)},
        {"SetDisplayMode", VC(SetDisplayMode, 3, -1), BrvcOut(0x2081, 0, LE32(3) + LE32(0xFFFFFFFF))},
    });
}

#define VT(Fn, ...) [&] { return BraskoValveControllerDeviceTester_##Fn(dev, __VA_ARGS__); }

TEST_F(BraskoValveController, EveryTesterExportSendsItsOneRequest)
{
    const auto V = LE32(0x8899AABB);
    ExpectRows({
        {"SetADC", VT(SetADC, 0x8899AABBu), BrvcOut(0x20F1, 0, V)},
        {"GetSync", VT(GetSync, &u), BrvcIn(0x20F2, 0, 4)},
        {"SetTrigger", VT(SetTrigger, 0x8899AABBu), BrvcOut(0x20F2, 0, V)},
        {"SetTriggerSyncDirection", VT(SetTriggerSyncDirection, 0x8899AABBu), BrvcOut(0x20F3, 0, V)},
        {"GetIO", VT(GetIO, &u), BrvcIn(0x20F4, 0, 4)},
        {"SetIO", VT(SetIO, 0x8899AABBu), BrvcOut(0x20F4, 0, V)},
        {"SetIODirection", VT(SetIODirection, -3), BrvcOut(0x20F5, 0, LE32(0xFFFFFFFD))},
    });
}

// A table or entry number outside the index would overwrite another stored
// entry; it is refused before anything is sent.
TEST_F(BraskoValveController, TableNumbersOutsideTheIndexAreRefused)
{
    struct Case {
        const char* name;
        std::function<uint32_t()> call;
    } cases[] = {
        {"entry 300 of table 1", VC(SetValveTableEntry, 1, 300, 5, 1)},
        {"entry 256 read", VC(GetValveTableEntry, 0, 256, &u, &flag)},
        {"table 16 read", VC(GetValveTableEntry, 16, 3, &u, &flag)},
        {"table 16 written", VC(SetValveTableEntry, 16, 0, 5, 1)},
        {"table 16 cleared", VC(ClearValveTable, 16)},
    };
    sim.ClearRequests(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), usbstatus::kOutOfRange);
    }
    EXPECT_TRUE(Log().empty());
    // The edges themselves still have their place.
    EXPECT_EQ(BraskoValveController_SetValveTableEntry(dev, 15, 255, 5, 0), 0u);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].index, 0xF0FF);
}

TEST_F(BraskoValveController, TableEntryWordsAreCopiedAlsoAfterAFailure)
{
    Answer(0x4A, 0x2030, 0x1003, LE32(77) + LE32(2));
    EXPECT_EQ(BraskoValveController_GetValveTableEntry(dev, 1, 3, &u, &flag), 0u);
    EXPECT_EQ(u, 77u);
    EXPECT_EQ(flag, 2);

    Fail(0x4A, 0x2030, 0x1F);
    u = 12345;
    flag = 99;
    EXPECT_NE(BraskoValveController_GetValveTableEntry(dev, 1, 3, &u, &flag), 0u);
    EXPECT_NE(u, 12345u); // both words were written back
    EXPECT_NE(flag, 99);
}

TEST_F(BraskoValveController, EmptyTableNameIsRefusedAndNothingSent)
{
    sim.ClearRequests(path);
    EXPECT_EQ(BraskoValveController_SetTableName(dev, "", 0), usbstatus::kInvalidParameter);
    EXPECT_TRUE(Log().empty());
}

class BraskoValveControllerDevice : public BraskoValveController {
protected:
    void SetUp() override
    {
        BraskoValveController::SetUp();
        ASSERT_EQ(device.Connect(), 0u);
    }
    void TearDown() override
    {
        device.Disconnect();
        BraskoValveController::TearDown();
    }
    CBraskoValveControllerDevice device;
};

TEST_F(BraskoValveControllerDevice, MembersReadNamesFlagsAndWords)
{
    EXPECT_EQ(device.GetDeviceEnum(), 2);
    Answer(0x4A, 0x2034, 0, std::vector<uint8_t>(33, 'N'));
    EXPECT_EQ(device.GetTableName(), std::string(32, 'N'));
    Answer(0x4A, 0x2036, 4, {'R', 'i', 'n', 's', 'e', 0, 'x', 'y'});
    EXPECT_EQ(device.GetTableNamebyIndex(4), "Rinse");

    Answer(0x4A, 0x2020, 2, LE32(2));
    EXPECT_TRUE(device.IsValveOpen(2));
    Answer(0x4A, 0x2020, 3, LE32(0));
    EXPECT_FALSE(device.IsValveOpen(3));
    Answer(0x4A, 0x2008, 1, LE32(0xFFFFFF9C));
    EXPECT_EQ(device.GetAnalogThresholdLow(1), -100);
    Answer(0x4A, 0x2003, 0, LE32(0x80000001));
    EXPECT_EQ(device.GetValvesActiveMap(), 0x80000001u);

    Answer(0x4A, 0x2030, 0x102C, LE32(9) + LE32(0x100));
    unsigned int value = 0;
    bool on = false;
    device.GetValveTableEntry(1, 44, value, on);
    EXPECT_EQ(value, 9u);
    EXPECT_TRUE(on);
}

TEST_F(BraskoValveControllerDevice, MembersSendDisplayModeEntriesAndTheStatusTrigger)
{
    sim.ClearRequests(path);
    device.SetDisplayMode(static_cast<BrvcDisplayModeEnum>(4), 250);
    device.SetValveTableEntry(1, 44, 0xCAFE, true);
    device.ClearTableName();
    device.TriggerStatus();
    device.SetTableName("Flush");
    const std::vector<Sent> expected = {
        BrvcOut(0x2081, 0, LE32(4) + LE32(250)),
        BrvcOut(0x2030, 0x102C, LE32(0xCAFE) + LE32(1)),
        BrvcOut(0x2034, 0, {}),
        BrvcOut(0x1F00, 0, {}),
        BrvcOut(0x2034, 0, {'F', 'l', 'u', 's', 'h'}),
    };
    EXPECT_EQ(Log(), expected);
}

TEST_F(BraskoValveControllerDevice, FailuresReachTheStatusOfTheLastCommand)
{
    // Refusals before any transfer, raised while exceptions are on.
    try {
        device.SetValveTableEntry(1, 300, 1, true);
        ADD_FAILURE() << "no exception";
    } catch (const CUsbException& e) {
        EXPECT_EQ(static_cast<uint32_t>(e.GetStatus()), usbstatus::kOutOfRange);
    }
    EXPECT_THROW(device.SetTableName(""), CUsbException);
    EXPECT_EQ(device.GetStatusOfLastCommand(), usbstatus::kInvalidParameter);

    // With exceptions off a failed getter returns and the code is kept.
    device.EnableExceptions(false);
    Fail(0x4A, 0x2050, 0x1F);
    device.GetTotalNumberOfValves();
    EXPECT_NE(device.GetStatusOfLastCommand(), 0u);
    Answer(0x4A, 0x2058, 0, LE32(12));
    EXPECT_EQ(device.GetCurrentNumberOfValves(), 12);
    EXPECT_EQ(device.GetStatusOfLastCommand(), 0u);
}

TEST_F(BraskoValveControllerDevice, TesterFunctionUsesTheGivenDevicesConnection)
{
    CBraskoValveControllerDeviceTesterFunction tester(&device);
    Answer(0x4A, 0x20F4, 0, LE32(0x0F0F));
    EXPECT_EQ(tester.GetIO(), 0x0F0Fu);
    sim.ClearRequests(path);
    tester.SetIODirection(-1);
    EXPECT_EQ(Log(), std::vector<Sent>{BrvcOut(0x20F5, 0, LE32(0xFFFFFFFF))});
    Fail(0x4A, 0x20F2, 0x1F);
    EXPECT_THROW(tester.GetSync(), CUsbException);
    EXPECT_NE(device.GetStatusOfLastCommand(), 0u);
}

// ---- state push ----------------------------------------------------------------

struct BrvcReports {
    std::mutex m;
    std::vector<std::vector<uint8_t>> got;
    static void Receive(void* user, uint32_t length, uint8_t* bytes)
    {
        auto* self = static_cast<BrvcReports*>(user);
        std::lock_guard<std::mutex> g(self->m);
        self->got.emplace_back(bytes, bytes + length);
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> g(m);
        return got.size();
    }
    std::vector<uint8_t> At(size_t i)
    {
        std::lock_guard<std::mutex> g(m);
        return got.at(i);
    }
};

TEST_F(BraskoValveController, StateReportsReachTheCallbackOnlyWhileConnected)
{
    BrvcReports reports;
    CBraskoValveControllerDevice device;
    device.AddStatusCallback(&BrvcReports::Receive, &reports); // before the connection
    sim.QueuePacket(path, 0x81, {1, 2, 3});
    ASSERT_EQ(device.Connect(), 0u);
    ASSERT_TRUE(ValveWaitFor([&] { return reports.Count() == 1; }));
    EXPECT_EQ(reports.At(0), (std::vector<uint8_t>{1, 2, 3}));
    sim.QueuePacket(path, 0x81, {4, 5});
    ASSERT_TRUE(ValveWaitFor([&] { return reports.Count() == 2; }));
    EXPECT_EQ(reports.At(1), (std::vector<uint8_t>{4, 5}));

    device.Disconnect();
    sim.QueuePacket(path, 0x81, {6});
    // A new connection drains the queued report into a second device's loop, so
    // the first one's silence is seen without waiting for time to pass.
    BrvcReports other;
    CBraskoValveControllerDevice second;
    ASSERT_EQ(second.Connect(), 0u);
    second.AddStatusCallback(&BrvcReports::Receive, &other); // while connected: at once
    ASSERT_TRUE(ValveWaitFor([&] { return other.Count() == 1; }));
    EXPECT_EQ(other.At(0), (std::vector<uint8_t>{6}));
    EXPECT_EQ(reports.Count(), 2u);
    second.Disconnect();
}

} // namespace
} // namespace valves_test

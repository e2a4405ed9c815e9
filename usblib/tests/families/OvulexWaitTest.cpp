// How an automated instrument's commands learn that their operation ended:
// reports on endpoint 0x81 decoded by the status poll loop, the cancel
// requests its tick takes, stopping the poll, and the waiting rule with its
// timeouts, for movements and for clamp-amplifier tables alike.
#include "families/OvulexSim.h"

#include "usblib/families/ClampAmp.h"
#include "usblib/families/OvulexDevice.h"
#include "usblib/families/OvulexStatusPollLoop.h"

#include <future>

namespace ovulex_test {
namespace {

using Op = COvulexStatusPollLoop::Operation;

struct Seen {
    std::mutex m;
    std::vector<std::vector<uint8_t>> reports;
    size_t Count()
    {
        std::lock_guard<std::mutex> g(m);
        return reports.size();
    }
};

void Record(void* context, uint32_t length, uint8_t* bytes)
{
    auto* s = static_cast<Seen*>(context);
    std::lock_guard<std::mutex> g(s->m);
    s->reports.emplace_back(bytes, bytes + length);
}

class OvulexWait : public OvulexSim {
protected:
    void SetUp() override
    {
        OvulexSim::SetUp();
        AddInstrument();
        loop = Ovulex_CreateLoop(&seen, Record);
        ASSERT_NE(loop, nullptr);
        ASSERT_EQ(Ovulex_StartPoll(loop, dev), 0u);
    }
    void TearDown() override
    {
        Ovulex_DestroyLoop(loop);
        OvulexSim::TearDown();
    }
    // Runs a waiting command on its own thread once its request has been sent.
    std::future<uint32_t> Waiting(std::function<uint32_t()> command, uint8_t code, size_t requestsBefore = 0)
    {
        auto f = std::async(std::launch::async, std::move(command));
        EXPECT_TRUE(WaitFor([&] { return Commands(code).size() > requestsBefore; }));
        return f;
    }
    // The command's answer; one that does not come is ended by stopping the poll.
    uint32_t Result(std::future<uint32_t>& f)
    {
        if (f.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "the wait did not end";
            Ovulex_StopPoll(loop);
        }
        return f.get();
    }

    Seen seen;
    void* loop = nullptr;
};

TEST(OvulexLoop, ReportsAreDecodedFromTheBytesTheyHold)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> report;
        bool movementEnds;
        uint32_t movementResult;
        bool tableEnds;
    } cases[] = {
        {"movement ended with outcome 2", Report(1, 0x0002, 0), true, 0xA0110002, false},
        {"movement ended well", Report(1, 0, 0), true, 0, false},
        {"outcome with both bytes", Report(1, 0x013F, 0), true, 0xA011013F, false},
        {"byte 0 other than 1 is no news", Report(2, 0x0005, 0), false, 0, false},
        {"table ended, movement untouched", Report(0, 0x0005, 1), false, 0, true},
        {"both ended", Report(1, 0, 1), true, 0, true},
        {"three bytes: the outcome's high byte counts as 0", {1, 0, 5}, true, 0xA0110005, false},
        {"one byte", {1}, true, 0, false},
        {"32 bytes: no table flag", Report(0, 0, 0, 32), false, 0, false},
        {"33 bytes: the table flag is the last", Report(0, 0, 1, 33), false, 0, true},
        {"empty", {}, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        COvulexStatusPollLoop loop(&seen, Record);
        loop.MarkInProgress(Op::Movement);
        loop.MarkInProgress(Op::Table);
        // A buffer of exactly the transfer's bytes.
        std::vector<uint8_t> bytes = c.report;
        loop.OnReport(bytes.empty() ? nullptr : bytes.data(), uint32_t(bytes.size()));
        EXPECT_EQ(loop.InProgress(Op::Movement), !c.movementEnds);
        EXPECT_EQ(loop.Result(Op::Movement), c.movementResult);
        EXPECT_EQ(loop.InProgress(Op::Table), !c.tableEnds);
        EXPECT_EQ(loop.Result(Op::Table), 0u);
        ASSERT_EQ(seen.reports.size(), 1u) << "every report reaches the callback";
        EXPECT_EQ(seen.reports[0], c.report);
    }
}

TEST(OvulexLoop, TheTickTurnsCancelRequestsIntoResults)
{
    // Each operation has ended once before, the movement with the device's error 0x55.
    struct Case {
        Op op;
        int32_t request;
        uint32_t result;
    } cases[] = {
        {Op::Movement, 1, 0xA0111002}, {Op::Movement, 2, 0xA0111003}, {Op::Movement, 7, 0xA0110055},
        {Op::Table, 1, 0xA0112002},    {Op::Table, 2, 0xA0112003},    {Op::Table, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.op == Op::Movement ? "movement " : "table ") << c.request);
        COvulexStatusPollLoop loop(nullptr, nullptr);
        std::vector<uint8_t> before = Report(1, 0x55, 1);
        loop.OnReport(before.data(), uint32_t(before.size()));
        const Op other = c.op == Op::Movement ? Op::Table : Op::Movement;
        loop.MarkInProgress(c.op);
        loop.MarkInProgress(other);
        loop.RequestCancel(c.op, c.request);
        loop.OnTick();
        EXPECT_FALSE(loop.InProgress(c.op));
        EXPECT_EQ(loop.Result(c.op), c.result);
        EXPECT_TRUE(loop.InProgress(other)) << "no request was made for the other operation";
        // Taken once: a later tick finds nothing to do.
        loop.MarkInProgress(c.op);
        loop.OnTick();
        EXPECT_TRUE(loop.InProgress(c.op));
    }
}

TEST_F(OvulexWait, AMoveThatDoesNotWaitLearnsItsOutcomeFromTheNextReport)
{
    EXPECT_EQ(Ovulex_MoveAbs(loop, dev, 1, 3, 500, -2000, 0), 0u);
    const auto moves = Commands(0x67);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].setup, Setup(false, 0x67, 0x0231, 0));
    EXPECT_EQ(moves[0].data, (std::vector<uint8_t>{0xF4, 0x01, 0x00, 0x00, 0x30, 0xF8, 0xFF, 0xFF}));
    EXPECT_EQ(Ovulex_GetInMovement(loop), 1);

    Push(Report(0, 0, 0)); // no news: the movement goes on
    ASSERT_TRUE(WaitFor([&] { return seen.Count() == 1; }));
    EXPECT_EQ(Ovulex_GetInMovement(loop), 1);
    Push(Report(1, 0x0002, 0));
    ASSERT_TRUE(WaitFor([&] { return Ovulex_GetInMovement(loop) == 0; }));
    EXPECT_EQ(Ovulex_GetMovementError(loop), 0xA0110002u);
}

TEST_F(OvulexWait, AStopWithoutTimeoutReturnsWhenTheReportArrives)
{
    auto stop = Waiting([&] { return Ovulex_StopMovement(loop, dev, 2, 1, -1); }, 0x67);
    EXPECT_EQ(stop.wait_for(0s), std::future_status::timeout);
    Push(Report(1, 0, 0));
    EXPECT_EQ(Result(stop), 0u);
    const auto stops = Commands(0x67);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].setup, Setup(false, 0x67, 0x0312, 0));
    EXPECT_EQ(stops[0].length, 0u);
}

TEST_F(OvulexWait, TheTableEndsOnItsOwnFlagAndTheCallbackSeesEveryReport)
{
    Ovulex_SetInMovement(loop);
    EXPECT_EQ(ClampAmp_RunTable(loop, dev, 0), 0u);
    EXPECT_EQ(Ovulex_GetInTable(loop), 1);
    Push(Report(0, 0, 1));
    ASSERT_TRUE(WaitFor([&] { return Ovulex_GetInTable(loop) == 0; }));
    EXPECT_EQ(Ovulex_GetTableError(loop), 0u);
    EXPECT_EQ(Ovulex_GetInMovement(loop), 1);
    Push(Report(0, 0, 0));
    ASSERT_TRUE(WaitFor([&] { return seen.Count() == 2; }));
    std::lock_guard<std::mutex> g(seen.m);
    EXPECT_EQ(seen.reports[0], Report(0, 0, 1));
    EXPECT_EQ(seen.reports[1], Report(0, 0, 0));
}

// A cancel taken by the poll thread ends the wait; cancel-and-stop sends the
// stop once, without waiting for it.
TEST_F(OvulexWait, CancelRequestsEndAWaitingMoveOrTable)
{
    struct Case {
        const char* name;
        std::function<uint32_t(void*, HalHandle*)> command;
        uint8_t code;
        std::function<uint32_t(void*)> cancel;
        uint32_t result;
        std::vector<uint16_t> commands; // values sent, in order
    } cases[] = {
        {"move, cancel", [](void* l, HalHandle* d) { return Ovulex_MoveAbs(l, d, 1, 3, 500, -2000, -1); }, 0x67,
         Ovulex_CancelPoolLoop, 0xA0111002, {0x0231}},
        {"move, cancel and stop", [](void* l, HalHandle* d) { return Ovulex_MoveAbs(l, d, 1, 3, 500, -2000, -1); },
         0x67, Ovulex_CancelPoolLoopAndStopMovement, 0xA0111003, {0x0231, 0x0331}},
        {"reference search, cancel and stop",
         [](void* l, HalHandle* d) { return Ovulex_FindReference(l, d, 4, 2, 0, -1); }, 0x67,
         Ovulex_CancelPoolLoopAndStopMovement, 0xA0111003, {0x0124, 0x0324}},
        {"current and air, cancel and stop: no stop of its own",
         [](void* l, HalHandle* d) { return Ovulex_SetCurrentAndAir(l, d, 1, 1, 7, -1); }, 0x67,
         Ovulex_CancelPoolLoopAndStopMovement, 0xA0111003, {0x0411}},
        {"table, cancel", [](void* l, HalHandle* d) { return ClampAmp_RunTable(l, d, -1); }, 0x69,
         ClampAmp_CancelTableLoop, 0xA0112002, {0x0210}},
        {"table, cancel and stop", [](void* l, HalHandle* d) { return ClampAmp_RunTable(l, d, -1); }, 0x69,
         ClampAmp_CancelTableLoopAndStopTable, 0xA0112003, {0x0210, 0x0211}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.ClearRequests(path);
        auto f = Waiting([&] { return c.command(loop, dev); }, c.code);
        EXPECT_EQ(c.cancel(loop), 0u);
        EXPECT_EQ(Result(f), c.result);
        std::vector<uint16_t> sent;
        for (const auto& r : Commands(c.code)) {
            sent.push_back(uint16_t(r.setup[5] | r.setup[6] << 8));
            if (sent.size() > 1) {
                EXPECT_EQ(r.length, 0u) << "a stop carries no data";
            }
        }
        EXPECT_EQ(sent, c.commands);
        // The instrument reports the stop; the next case starts once the report is handled.
        const size_t handled = seen.Count();
        Push(Report(1, 0, 1));
        ASSERT_TRUE(WaitFor([&] { return seen.Count() > handled; }));
        EXPECT_EQ(Ovulex_GetInMovement(loop), 0);
    }
}

TEST_F(OvulexWait, StoppingThePollEndsEveryWait)
{
    auto move = Waiting([&] { return Ovulex_MoveAbs(loop, dev, 0, 1, 10, 0, -1); }, 0x67);
    auto table = Waiting([&] { return ClampAmp_RunTable(loop, dev, -1); }, 0x69);
    EXPECT_EQ(Ovulex_StopPoll(loop), 0u);
    EXPECT_EQ(Result(move), 0xE0100600u);
    EXPECT_EQ(Result(table), 0xE0100600u);
    EXPECT_EQ(Ovulex_GetInMovement(loop), 0);
    EXPECT_EQ(Ovulex_GetInTable(loop), 0);
    EXPECT_EQ(Ovulex_GetMovementError(loop), 0xE0100600u);
    EXPECT_EQ(Ovulex_GetTableError(loop), 0xE0100600u);
}

TEST_F(OvulexWait, AWaitWithoutReportTimesOutOnTheClockAndLeavesTheOperationRunning)
{
    struct Case {
        const char* name;
        std::function<uint32_t()> command;
        uint32_t code;
        std::function<uint8_t()> inProgress;
    } cases[] = {
        {"move", [&] { return Ovulex_MoveAbs(loop, dev, 1, 3, 500, -2000, 50); }, 0xA0111001,
         [&] { return Ovulex_GetInMovement(loop); }},
        {"table", [&] { return ClampAmp_RunTable(loop, dev, 50); }, 0xA0112001,
         [&] { return Ovulex_GetInTable(loop); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t start = clock.TickMs();
        EXPECT_EQ(c.command(), c.code);
        EXPECT_EQ(clock.TickMs() - start, 50u) << "five polls of 10 ms";
        EXPECT_EQ(c.inProgress(), 1);
    }
    EXPECT_EQ(Commands(0x67).size(), 1u) << "a timeout stops nothing";
    EXPECT_EQ(Commands(0x69).size(), 1u);
}

TEST_F(OvulexWait, ATableThatDoesNotWaitAnswersAtOnce)
{
    EXPECT_EQ(ClampAmp_RunTable(loop, dev, 0), 0u);
    const auto runs = Commands(0x69);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].setup, Setup(false, 0x69, 0x0210, 0));
    EXPECT_EQ(runs[0].length, 0u);
    EXPECT_EQ(Ovulex_GetInTable(loop), 1);
    EXPECT_EQ(clock.TickMs(), 0u);
}

// A command whose send failed started nothing: its flag is clear again and
// the result of the operation before it stays.
TEST_F(OvulexWait, AFailedSendLeavesNoOperationInProgress)
{
    Push(Report(1, 0x0005, 0));
    ASSERT_TRUE(WaitFor([&] { return Ovulex_GetMovementError(loop) == 0xA0110005; }));
    Fail(0x67, 0x0231, 0xA011000A);
    EXPECT_EQ(Ovulex_MoveAbs(loop, dev, 1, 3, 1, 2, -1), 0xA011000Au);
    EXPECT_EQ(Ovulex_GetInMovement(loop), 0);
    EXPECT_EQ(Ovulex_GetMovementError(loop), 0xA0110005u);
    Fail(0x69, 0x0210, 0xA0110014);
    EXPECT_EQ(ClampAmp_RunTable(loop, dev, -1), 0xA0110014u);
    EXPECT_EQ(Ovulex_GetInTable(loop), 0);
    EXPECT_EQ(Ovulex_GetTableError(loop), 0u);
}

TEST_F(OvulexWait, StoppingATableThatDoesNotRunMarksNothing)
{
    EXPECT_EQ(ClampAmp_StopTable(loop, dev, -1), 0u);
    EXPECT_EQ(Commands(0x69).size(), 1u);
    EXPECT_EQ(Ovulex_GetInTable(loop), 0);
}

// Addressing that would spill into the neighbouring bits of the value: a mask
// of 16 would turn a move into a stop.
TEST_F(OvulexWait, AddressingOutsideTheValueIsRefusedBeforeAnythingIsSent)
{
    int32_t a = 0, b = 0;
    uint8_t buffer[4] = {};
    uint32_t word = 0;
    uint16_t p = 0, q = 0;
    for (auto [controller, mask] : {std::pair<uint8_t, uint8_t>{16, 1}, {1, 4}, {1, 16}}) {
        SCOPED_TRACE(testing::Message() << int(controller) << "/" << int(mask));
        for (uint32_t st : {Ovulex_MoveAbs(loop, dev, controller, mask, 1, 2, -1),
                            Ovulex_FindReference(loop, dev, controller, mask, 1, -1),
                            Ovulex_StopMovement(loop, dev, controller, mask, -1),
                            Ovulex_SetCurrentAndAir(loop, dev, controller, mask, 1, -1),
                            Ovulex_GetCurrentPosition(dev, controller, mask, &a, &b),
                            Ovulex_GetParameterForAxes(dev, 0x1100, 0, controller, mask, buffer, 4),
                            Ovulex_SetParameterForAxes(dev, 0x1100, 0, controller, mask, buffer, 4),
                            Ovulex_GetSearchReferenceMethod(dev, controller, mask, &word),
                            Ovulex_SetAxisConfig(dev, controller, mask, 1), Ovulex_GetPhases(dev, controller, mask, &p, &q)})
            EXPECT_EQ(st, 0xA010000Du);
    }
    EXPECT_TRUE(Commands(0x67).empty());
    EXPECT_EQ(Ovulex_GetInMovement(loop), 0);
}

TEST_F(OvulexWait, GettersThatReadIntoTheCallersMemoryRefuseNullBeforeSending)
{
    for (uint32_t st :
         {ClampAmp_GetConfigurationBit(dev, 0, nullptr), ClampAmp_GetDigout(dev, 0, nullptr),
          ClampAmp_GetDisplayText(dev, 0, nullptr, 16), ClampAmp_GetFilterCoeffs(dev, 0, 2, nullptr),
          ClampAmp_GetScreen(dev, nullptr), ClampAmp_GetUpdateDisplay(dev, nullptr), ClampAmp_GetCommand(dev, 1, nullptr),
          ClampAmp_GetAllDigout(dev, nullptr), Ovulex_GetVoltage12V(dev, nullptr),
          Ovulex_GetAirpressureLimit(dev, nullptr, nullptr), Ovulex_GetSearchReferenceFastSpeed(dev, 0, 1, nullptr)})
        EXPECT_EQ(st, 0xE0100300u);
    EXPECT_TRUE(Commands(0x69).empty());
    EXPECT_TRUE(Commands(0x67).empty());
    // A simple getter reads and drops the word.
    EXPECT_EQ(ClampAmp_GetUClamp(dev, nullptr), 0u);
    EXPECT_EQ(Commands(0x69).size(), 1u);
}

TEST_F(OvulexWait, APointerThatIsNoLiveLoopIsRefused)
{
    int other = 0;
    for (void* bad : {static_cast<void*>(nullptr), static_cast<void*>(&other)}) {
        EXPECT_EQ(Ovulex_MoveAbs(bad, dev, 1, 1, 0, 0, 0), 0xE0100300u);
        EXPECT_EQ(ClampAmp_RunTable(bad, dev, 0), 0xE0100300u);
        EXPECT_EQ(Ovulex_Init(bad, nullptr, nullptr), 0xE0100300u);
        EXPECT_EQ(Ovulex_GetInMovement(bad), 0);
        EXPECT_EQ(Ovulex_DestroyLoop(bad), 0u);
    }
    EXPECT_TRUE(Commands(0x67).empty());
    EXPECT_TRUE(Commands(0x69).empty());
}

// The endpoint's packets are larger than the poll's buffer: each read asks
// for no more than the buffer holds (a read asking for the packet size would
// write past it, which the sanitizer build reports).
TEST_F(OvulexWait, AReportLongerThanThePollBufferIsCutToIt)
{
    std::vector<uint8_t> longReport = Report(0, 0, 0, 150);
    longReport[99] = 0x99;
    Push(longReport);
    ASSERT_TRUE(WaitFor([&] { return seen.Count() == 1; }));
    std::lock_guard<std::mutex> g(seen.m);
    EXPECT_EQ(seen.reports[0], std::vector<uint8_t>(longReport.begin(), longReport.begin() + 100));
}

TEST_F(OvulexWait, InitReplacesTheCallbackOfALoopThatAlreadySeesReports)
{
    Seen other;
    Ovulex_SetInMovement(loop);
    Push(Report(1, 0, 0));
    ASSERT_TRUE(WaitFor([&] { return seen.Count() == 1; }));
    EXPECT_EQ(Ovulex_GetInMovement(loop), 0);
    EXPECT_EQ(Ovulex_Init(loop, &other, Record), 0u);
    Push(Report(0, 0, 0));
    ASSERT_TRUE(WaitFor([&] { return other.Count() == 1; }));
    EXPECT_EQ(seen.Count(), 1u);
}

} // namespace
} // namespace ovulex_test

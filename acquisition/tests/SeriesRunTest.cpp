#include "SeriesTestKit.h"

#include "acquisition/SeriesInternal.h"
#include "acquisition/SimBoardDriver.h"
#include "acquisition/BoardDriver.h"

#include <csignal>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace SeriesTest;

namespace {

std::vector<std::tuple<int, int>> PhasesOf(const std::vector<PhaseEvent>& events, int sweep)
{
    std::vector<std::tuple<int, int>> out;
    for (const PhaseEvent& e : events)
        if (e.sweep == sweep)
            out.emplace_back(e.phase, e.leak);
    return out;
}

double StartOf(const std::vector<PhaseEvent>& events, int sweep, int phase, int leak)
{
    for (const PhaseEvent& e : events)
        if (e.sweep == sweep && e.phase == phase && e.leak == leak)
            return e.time;
    return -1;
}

} // namespace

using Series = SeriesFixture;

TEST_F(Series, LeakPulsesRunInOrderWithTheirPause)
{
    struct Case {
        double delay;
        std::vector<std::tuple<int, int>> phases;
    };
    const Case cases[] = {
        {-0.010, {{1, 1}, {1, 2}, {2, 0}}},
        {0.005, {{2, 0}, {3, 1}, {3, 2}}},
    };
    TreeNode ch = recordingChannel(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        leakPulses(ch, 2, c.delay);
        ASSERT_TRUE(run(3)) << why();
        const double phase = 101 * interval();
        for (int s = 1; s <= 3; ++s) {
            EXPECT_EQ(PhasesOf(events, s), c.phases) << "sweep " << s;
            // The pause lies between the last leak pulse and the main pulse, or the main pulse
            // and the first leak pulse.
            const double gap = c.delay < 0 ? StartOf(events, s, 2, 0) - StartOf(events, s, 1, 2)
                                           : StartOf(events, s, 3, 1) - StartOf(events, s, 2, 0);
            EXPECT_GE(gap, phase + std::fabs(c.delay) - 1e-3) << "sweep " << s;
        }
        EXPECT_EQ(Tree::childCount(lastSeries()), 3);
    }
}

TEST_F(Series, StoredSweepsAreTheScaledLeakSubtractedStimulusInTheFile)
{
    TreeNode ch = recordingChannel(200, 0.5);
    chanRec(ch)->compressFactor = 1;
    leakPulses(ch, 4, -0.002, -0.25, 2);
    ASSERT_TRUE(run(3)) << why();
    TreeNode series = lastSeries();
    ASSERT_EQ(Tree::childCount(series), 3);

    // Independent expectation: AD = DA code x |gain| on the current input; the summed leak is
    // divided by leak size x count (-0.25 x 4 = -1) and subtracted.
    const int16_t* main = StimGen::DaOut(0);
    const int16_t* leak = StimGen::DaLeak(0);
    ASSERT_TRUE(main && leak);
    const int points = 200;
    const double gain = 2.0;
    std::vector<double> expectedMain(points), expectedLeak(points);
    for (int i = 0; i < points; ++i) {
        expectedLeak[size_t(i)] = 4 * leak[i] * gain / (-0.25 * 4);
        expectedMain[size_t(i)] = main[i] * gain - expectedLeak[size_t(i)];
    }
    // A linear response cancels against its scaled leak pulses; the summed leak is the step.
    EXPECT_NE(expectedLeak[100], 0);

    const QString path = bundle->path().isEmpty() ? dir.filePath("series.dat") : bundle->filePath();
    bundle->close();
    const QByteArray file = ReadFile(dir.filePath("series.dat"));
    Bundle reopened(nullptr);
    ASSERT_TRUE(reopened.loadReview(dir.filePath("series.dat")));
    TreeNode root = reopened.pulsTree()->rootNode();
    TreeNode group = Tree::lastChild(root);
    ASSERT_TRUE(group);
    TreeNode stored = Tree::lastChild(group);
    ASSERT_EQ(Tree::childCount(stored), 3);
    for (int s = 1; s <= 3; ++s) {
        SCOPED_TRACE(s);
        TreeNode sweep = Tree::childNode(stored, s);
        ASSERT_EQ(Tree::childCount(sweep), 6);   // main, summed leak, 4 leaks
        const Puls::TraceRec* m = Puls::trace(Tree::childNode(sweep, 1));
        EXPECT_EQ(m->TraceCount, 1);
        EXPECT_EQ(std::string(m->YUnit), "A");
        EXPECT_DOUBLE_EQ(m->XInterval, interval());
        EXPECT_DOUBLE_EQ(m->YRange, 10.2396875);
        EXPECT_EQ(m->LeakTraceId, 2);
        ASSERT_EQ(m->DataPoints, points);
        const std::vector<int16_t> samples = FileSamples(file, m);
        ASSERT_EQ(int(samples.size()), points);
        for (int i = 0; i < points; ++i)
            ASSERT_NEAR(samples[size_t(i)], expectedMain[size_t(i)], 1.0) << i;
        const Puls::TraceRec* summed = Puls::trace(Tree::childNode(sweep, 2));
        EXPECT_EQ(summed->TraceCount, 2);
        const std::vector<int16_t> leakSamples = FileSamples(file, summed);
        ASSERT_EQ(int(leakSamples.size()), points);
        for (int i = 0; i < points; ++i)
            ASSERT_NEAR(leakSamples[size_t(i)], expectedLeak[size_t(i)], 1.0) << i;
        const char* labels[] = {"Adc-0", "Leak_1", "Leak1_1", "Leak2_1", "Leak3_1", "Leak4_1"};
        for (int k = 1; k <= 6; ++k) {
            const Puls::TraceRec* r = Puls::trace(Tree::childNode(sweep, k));
            EXPECT_EQ(std::string(r->Label, strnlen(r->Label, 32)), labels[k - 1]) << k;
            EXPECT_EQ(r->TraceCount, k);
        }
    }
    reopened.close();
}

// The monitor marks the series set-up leaves on a channel (the amplifier's answer) go into its
// recorded trace's data kind, as stored in the file: the current mark first, the voltage mark
// otherwise; never on a leak trace or on a computed trace, whatever its channel's marks say.
TEST_F(Series, TheRecordedTracesCarryTheMonitorMarksOfTheirInputs)
{
    struct Case {
        uint8_t adMode;
        bool current, voltage;
        int16_t kind;
        const char* what;
    } const cases[] = {
        {AnalogInput, true, false, Puls::KindWritten | Puls::KindCurrentMon, "current input"},
        {AnalogInput, false, true, Puls::KindWritten | Puls::KindVoltageMon, "voltage input"},
        {AnalogInput, false, false, Puls::KindWritten, "neither"},
        {AnalogInput, true, true, Puls::KindWritten | Puls::KindCurrentMon, "both: the current mark wins"},
        {VirtualTrace, true, false, Puls::KindWritten | Puls::KindVirtual, "computed trace"},
    };
    TreeNode first = recordingChannel(100);
    leakPulses(first, 2, -0.001, -0.25, 1);
    for (size_t k = 1; k < std::size(cases); ++k) {
        TreeNode ch = addChannel(0, NoStimulus);
        chanRec(ch)->adMode = cases[k].adMode;
        chanRec(ch)->adChannel = int16_t(k + 1);
        chanRec(ch)->linkedChannel = 1;
        chanRec(ch)->write = true;
        addSegment(ch, Constant, 0, 100);
    }
    for (size_t k = 0; k < std::size(cases); ++k) {
        chanRec(Tree::childNode(seq, int(k) + 1))->currentMonitor = cases[k].current;
        chanRec(Tree::childNode(seq, int(k) + 1))->voltageMonitor = cases[k].voltage;
    }
    ASSERT_TRUE(run(1)) << why();
    bundle->close();
    Bundle reopened(nullptr);
    ASSERT_TRUE(reopened.loadReview(dir.filePath("series.dat")));
    TreeNode group = Tree::lastChild(reopened.pulsTree()->rootNode());
    TreeNode sweep = group ? Tree::firstChild(Tree::lastChild(group)) : nullptr;
    ASSERT_TRUE(sweep);
    // The inputs in channel order, then the leak trace of the first.
    ASSERT_EQ(Tree::childCount(sweep), int(std::size(cases)) + 1);
    for (size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(Puls::trace(Tree::childNode(sweep, int(k) + 1))->DataKind, cases[k].kind) << cases[k].what;
    const Puls::TraceRec* leak = Puls::trace(Tree::lastChild(sweep));
    EXPECT_EQ(label(Tree::lastChild(sweep)), "Leak_1");
    EXPECT_EQ(leak->DataKind, Puls::KindWritten | Puls::KindLeak) << "the leak trace of the current input";
    reopened.close();
}

TEST_F(Series, UnstoredSeriesKeepsOneSweepAndHashLabels)
{
    TreeNode ch = recordingChannel(100);
    chanRec(ch)->write = false;
    leakPulses(ch, 3, -0.001, 1.0, 2);
    ASSERT_TRUE(run(3));
    TreeNode series = lastSeries();
    ASSERT_TRUE(series);
    EXPECT_EQ(Puls::series(series)->Label[0], '#');
    ASSERT_EQ(Tree::childCount(series), 1);
    TreeNode sweep = Tree::firstChild(series);
    EXPECT_EQ(Puls::sweep(sweep)->Label[0], '#');
    ASSERT_EQ(Tree::childCount(sweep), 2);   // the trace and its unstored leak trace
    EXPECT_EQ(label(Tree::childNode(sweep, 1)), "#Adc-0");
    EXPECT_EQ(label(Tree::childNode(sweep, 2)), "#Leak_1");
}

// A stored series with an input that is only shown: every sweep leaves an unstored trace that
// the next sweep clears. The tree work of a sweep must be the same late in a long series as
// early on, and the file must hold every sweep with its stored trace alone.
TEST_F(Series, ALongSeriesClearsEachSweepsUnstoredTraceAtTheSameCost)
{
    constexpr int kSweeps = 3000;
    seqRec(seq)->sampleInterval = 1e-5;
    recordingChannel(40);
    TreeNode shown = recordingChannel(40, 0.5, 1);
    chanRec(shown)->daChannel = 1;
    chanRec(shown)->write = false;
    std::vector<long> touches(kSweeps + 1, 0);
    long count = 0;
    const auto link = QObject::connect(bundle->pulsTree(), &Tree::sigTouch, [&](TreeNode, const void*) { ++count; });
    ASSERT_TRUE(run(kSweeps, true, nullptr, [&](int s) {
        touches[size_t(s)] = count;
        count = 0;
    })) << why();
    QObject::disconnect(link);
    EXPECT_GT(touches[10], 0);
    EXPECT_EQ(touches[kSweeps - 1], touches[10]);
    EXPECT_EQ(touches[300], touches[10]);

    TreeNode series = lastSeries();
    ASSERT_EQ(Tree::childCount(series), kSweeps);
    for (int s = 1; s < kSweeps; ++s) {
        TreeNode sweep = Tree::childNode(series, s);
        ASSERT_EQ(Tree::childCount(sweep), 1) << s;
        ASSERT_TRUE(Tree::nodeStoreFlag(Tree::firstChild(sweep))) << s;
    }
    bundle->close();
    Bundle reopened(nullptr);
    ASSERT_TRUE(reopened.loadReview(dir.filePath("series.dat")));
    TreeNode back = Tree::lastChild(Tree::lastChild(reopened.pulsTree()->rootNode()));
    ASSERT_EQ(Tree::childCount(back), kSweeps);
    for (int s = 1; s <= kSweeps; ++s) {
        TreeNode sweep = Tree::childNode(back, s);
        ASSERT_EQ(Tree::childCount(sweep), 1) << s;
        ASSERT_EQ(Puls::trace(Tree::firstChild(sweep))->DataPoints, 40) << s;
    }
}

TEST_F(Series, ThirtyTwoTracesPassAndAThirtyThirdFails)
{
    for (int total : {32, 33}) {
        SCOPED_TRACE(total);
        while (Tree::childCount(seq) > 0) {
            TreeNode last = Tree::lastChild(seq);
            tree->removeNode(last);
        }
        captured() = Captured();
        recordingChannel(100);
        for (int i = 1; i < total; ++i) {
            TreeNode v = addChannel(0, NoStimulus);
            chanRec(v)->adMode = VirtualTrace;
            chanRec(v)->write = true;
            addSegment(v, Constant, 0, 100);
        }
        seqRec(seq)->sweeps = 1;
        const bool ok = SeriesSetup::StartSweep("", 0, seq, true, 1, 1, true, false);
        if (total == 32) {
            ASSERT_TRUE(ok) << (captured().boxes.empty() ? "" : captured().boxes.back());
            EXPECT_EQ(Tree::childCount(SeriesSetup::CurrentSweep()), 32);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(captured().has(captured().boxes, "Too many Traces!"));
        }
        bool done = false;
        SeriesSetup::EndSeries(done, true);
    }
}

TEST_F(Series, TraceIdRulesRefuseDuplicatesAndLeakIdsBeyondThirtyTwo)
{
    struct Case {
        const char* first;
        const char* second;
        int leaks;
        const char* box;
    };
    const Case cases[] = {
        {"TCOUNT=3", "TCOUNT=3", 0, "Duplicated TraceID definition in build instruction!"},
        {"TCOUNT=33", "", 0, "TraceID value in build instruction too large!"},
        // Leak TraceID 31 with 3 per-pulse leak traces reaches 34.
        {"TCOUNT=30", "", 3, "TraceID for Leak Trace too large!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        while (Tree::childCount(seq) > 0) {
            TreeNode last = Tree::lastChild(seq);
            tree->removeNode(last);
        }
        captured() = Captured();
        TreeNode a = recordingChannel(100);
        TreeNode b = recordingChannel(100, 0.5, 1);
        chanRec(b)->daChannel = 1;
        std::snprintf(chanRec(a)->buildInstruction, 128, "%s", c.first);
        std::snprintf(chanRec(b)->buildInstruction, 128, "%s", c.second);
        if (c.leaks)
            leakPulses(a, c.leaks, -0.001, 1, 2);
        else
            seqRec(seq)->leaks = 0;
        EXPECT_FALSE(SeriesSetup::StartSweep("", 0, seq, true, 1, 1, true, false));
        EXPECT_TRUE(captured().has(captured().boxes, c.box));
        bool done = false;
        SeriesSetup::EndSeries(done, true);
    }
}

TEST_F(Series, StopStoresNothingWithoutSaveStopAndAShorterSweepWithIt)
{
    TreeNode ch = recordingChannel(3000);
    (void)ch;
    for (bool saveStop : {false, true}) {
        SCOPED_TRACE(saveStop);
        Settings::values().saveStop = saveStop;
        freshState();
        HoldingsSet().clear();
        captured() = Captured();
        double started = 0;
        const bool ok = run(1, true, [&](int, int phase, int) {
            if (phase == 2 && started == 0)
                started = DateTime::Now();
            return started > 0 && DateTime::Now() > started + 0.05;
        });
        TreeNode series = lastSeries();
        ASSERT_TRUE(series);
        SCOPED_TRACE(why());
        // The tree stays consistent: the series counts the sweeps it holds, no series runs.
        EXPECT_EQ(Puls::series(series)->NumberSweeps, Tree::childCount(series));
        EXPECT_EQ(SeriesSetup::CurrentSeries(), nullptr);
        // Outputs reset: the stimulated DA goes back to its holding.
        EXPECT_FALSE(HoldingsSet().empty());
        if (!saveStop) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(Tree::childCount(series), 0);
        } else {
            ASSERT_EQ(Tree::childCount(series), 1);
            const Puls::TraceRec* r = Puls::trace(Tree::firstChild(Tree::firstChild(series)));
            EXPECT_GT(r->DataPoints, 0);
            EXPECT_LT(r->DataPoints, 3000);
        }
    }
}

// A sweep read whole ends once its phase is in and the imaging program is done with it; a Stop
// ends the wait, and the sweep is stored whole either way.
TEST_F(Series, ASweepReadWholeWaitsForTheImagingProgramUntilItIsDoneOrStopped)
{
    static double readyAt = 0;
    SeriesSetup::links().imagingSweepDone = [] { return DateTime::Now() >= readyAt; };
    recordingChannel(100);
    const struct {
        const char* what;
        double ready;       // s after the start
        double stopAfter;   // 0: no Stop
        double atLeast;     // s the sweep takes
    } cases[] = {
        {"done at once", 0, 0, 0},
        {"done later", 0.3, 0, 0.3},
        {"never done, stopped", 1e9, 0.3, 0.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freshState();
        const double begun = DateTime::Now();
        readyAt = begun + c.ready;
        std::function<bool(int, int, int)> stop;
        if (c.stopAfter > 0)
            stop = [&](int, int, int) { return DateTime::Now() > begun + c.stopAfter; };
        EXPECT_TRUE(run(1, true, stop)) << why();
        const double took = DateTime::Now() - begun;
        EXPECT_GE(took, c.atLeast);
        TreeNode series = lastSeries();
        ASSERT_TRUE(series);
        ASSERT_EQ(Tree::childCount(series), 1);
        EXPECT_EQ(Puls::trace(Tree::firstChild(Tree::firstChild(series)))->DataPoints, 100);
    }
}

TEST_F(Series, APhaseEndsAtTheFirstCountAboveTheNeededPoints)
{
    recordingChannel(100);
    seqRec(seq)->sweeps = 1;
    ASSERT_TRUE(SeriesSetup::StartSweep("", 0, seq, true, 1, 1, true, false));
    const int32_t needed = SeriesSetup::PhasePoints() - SeriesSetup::AfterStimPoints();
    EXPECT_EQ(needed, 100);
    EXPECT_FALSE(SeriesSetup::detail::PhaseAcquired(needed));
    EXPECT_TRUE(SeriesSetup::detail::PhaseAcquired(needed + 1));
}

TEST_F(Series, ANotValidSequenceOrNoDataFileIsRefused)
{
    recordingChannel(100);
    seqRec(seq)->valid = 0;
    EXPECT_FALSE(SeriesSetup::StartSweep("", 0, seq, true, 1, 1, true, false));
    EXPECT_TRUE(captured().has(captured().boxes, "This stimulus template is not valid !"));
    seqRec(seq)->valid = 1;
    bundle.reset();
    captured() = Captured();
    EXPECT_FALSE(SeriesSetup::StartSweep("", 0, seq, true, 1, 1, true, false));
    EXPECT_TRUE(captured().has(captured().boxes, "Please open/create a data file !"));
}

// The lock-in's check runs for each input whose stimulus channel is used for lock-in, and its
// refusal stops the series before anything is added to the data tree.
TEST_F(Series, AnInputTheLockInRefusesStopsTheSeriesBeforeItIsAdded)
{
    TreeNode ch = recordingChannel(100);
    static std::vector<std::pair<TreeNode, TreeNode>> asked;
    asked.clear();
    const auto saved = SeriesSetup::links().checkLockInChannel;
    SeriesSetup::links().checkLockInChannel = [](TreeNode, TreeNode stim, TreeNode input) {
        asked.push_back({stim, input});
        return false;
    };
    // Not used for lock-in: the check is not asked.
    ASSERT_TRUE(run(1)) << why();
    EXPECT_TRUE(asked.empty());
    chanRec(ch)->flags |= ChannelFlag::LockIn;
    captured() = Captured();
    const int series = Tree::childCount(PulsTree::LastGroup());
    EXPECT_FALSE(SeriesSetup::StartSweep("", 0, seq, true, 1, 1, true, false));
    SeriesSetup::links().checkLockInChannel = saved;
    EXPECT_TRUE(captured().has(captured().boxes, "SetupSeries - illegal LockIn parameters."));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, ch);
    EXPECT_EQ(asked[0].second, ch);
    EXPECT_EQ(Tree::childCount(PulsTree::LastGroup()), series);
    EXPECT_GE(series, 1);
}

// ---- on the simulated board ----

// A computed trace whose instruction the trace math refuses stops the series before anything is
// added, with the trace and its instruction named, whether or not an earlier check in the editor
// cleared the sequence's valid byte; an instruction it reads lets the series run.
TEST_F(Series, AComputedTraceTheTraceMathRefusesStopsTheSeriesWithItsName)
{
    recordingChannel(100);
    TreeNode v = addChannel(0, NoStimulus);
    chanRec(v)->adMode = VirtualTrace;
    chanRec(v)->write = true;
    addSegment(v, Constant, 0, 100);
    const auto saved = AcqControl::links().checkTrace;
    AcqControl::links().checkTrace = [](const char* text, int, char* message, int bound) {
        if (!std::strstr(text, "COS"))
            return true;
        std::snprintf(message, size_t(bound), "Error parsing");
        return false;
    };
    std::snprintf(chanRec(v)->buildInstruction, sizeof chanRec(v)->buildInstruction, "%s", "\"tr[1]*COS\"");
    for (uint8_t valid : {1, 0}) {
        SCOPED_TRACE(int(valid));
        seqRec(seq)->valid = valid;
        captured() = Captured();
        const int series = Tree::childCount(PulsTree::LastGroup());
        EXPECT_FALSE(SeriesSetup::StartSweep("", 0, seq, true, 1, 1, true, false));
        EXPECT_TRUE(captured().has(captured().boxes, "channel-2: Computed trace 2 (\"tr[1]*COS\"): Error parsing"))
            << (captured().boxes.empty() ? "no box" : captured().boxes.back());
        EXPECT_TRUE(captured().has(captured().errors, "Computed trace 2 (\"tr[1]*COS\")"));
        EXPECT_EQ(Tree::childCount(PulsTree::LastGroup()), series);
    }
    seqRec(seq)->valid = 1;
    std::snprintf(chanRec(v)->buildInstruction, sizeof chanRec(v)->buildInstruction, "%s", "T1*2");
    captured() = Captured();
    EXPECT_TRUE(run(1)) << why();
    AcqControl::links().checkTrace = saved;
}

class SeriesOnBoard : public SeriesFixture
{
protected:
    void SetUp() override
    {
        BoardSeam::Install(&sim);
        SeriesFixture::SetUp();
        ASSERT_TRUE(Boards::Initialize(Boards::kPlix2));
    }
    void TearDown() override
    {
        SeriesFixture::TearDown();
        Boards::Close();
        BoardSeam::Install(nullptr);
        Boards::Reset();
    }
    SimBoardDriver sim;
};

TEST_F(SeriesOnBoard, RecordsTheLoopedBackStimulus)
{
    recordingChannel(200, 0.5);
    ASSERT_TRUE(run(2, false)) << why();
    TreeNode series = lastSeries();
    ASSERT_EQ(Tree::childCount(series), 2);
    const Puls::TraceRec* r = Puls::trace(Tree::firstChild(Tree::lastChild(series)));
    ASSERT_EQ(r->DataPoints, 200);
    const int16_t* main = StimGen::DaOut(0);
    // The simulated board loops DA 0 back to AD 0 unscaled.
    EXPECT_NEAR(r->SampleBuffer[100] / r->DataFactor, main[100], 1.0);
}

// A start due on the board's clock: the board starts on that moment and never before it,
// however much of the wall's time the wait took (this clock moves only when it is read, by a
// microsecond, not while the core sleeps); a clock that stands still holds the start up no
// longer than what lay ahead, instead of for ever.
TEST_F(SeriesOnBoard, AStartDueOnTheBoardsClockWaitsForThatClock)
{
    recordingChannel(200);
    const struct {
        bool moving;
        double ahead;  // of the due, when it is given
    } table[] = {{true, 0.04}, {true, 0.0002}, {false, 0.02}};
    for (const auto& row : table) {
        SCOPED_TRACE(testing::Message() << (row.moving ? "moving" : "standing") << " clock, due in " << row.ahead);
        double clock = 500.0;
        sim.setClock([&clock, moving = row.moving] { return moving ? clock += 1e-6 : clock; });
        const double due = clock + row.ahead;
        SeriesSetup::StartDue(due);
        const bool started = SeriesSetup::StartSweep("", 0, seq, true, 1, 1, false, false);
        const double began = sim.lastRunStart();
        bool done = false;
        SeriesSetup::EndSeries(done, true);
        sim.setClock(nullptr);
        ASSERT_TRUE(started) << why();
        if (row.moving) {
            EXPECT_GE(began, due);
            EXPECT_LE(began, due + 1e-4);
        } else {
            EXPECT_EQ(began, clock);
        }
    }
}

TEST_F(SeriesOnBoard, BoardErrorsEndTheSweepUnstoredWithTheBoardsText)
{
    recordingChannel(2000);
    struct Case {
        const char* call;
        bool stopSet;
    };
    for (const Case& c : {Case{"p2FifoCount", true}, Case{"p2ReadFrames", false}}) {
        SCOPED_TRACE(c.call);
        freshState();
        captured() = Captured();
        bool armed = false;
        const bool ok = run(1, false, [&](int, int phase, int) {
            if (phase == 2 && !armed) {
                armed = true;
                sim.failNext(c.call, -7);
            }
            return false;
        });
        EXPECT_FALSE(ok);
        EXPECT_EQ(PState::Stopped(), c.stopSet);
        // The board's text for the failed call, as an alert (polling) or an error line (reading).
        const std::vector<std::string>& shown = c.stopSet ? captured().boxes : captured().errors;
        EXPECT_TRUE(captured().has(shown, "PLIX 2")) << why();
        EXPECT_EQ(Tree::childCount(lastSeries()), 0);
        bool done = false;
        SeriesSetup::EndSeries(done, true);
        Boards::StopIfRunning();
    }
}

TEST_F(SeriesOnBoard, ASweepTheBoardCannotStartEndsTheSeriesWithTheBoardsText)
{
    recordingChannel(200, 0.5);
    // The board fails as the next sweep starts, or it failed a reading between sweeps (the
    // amplifier monitor's) and was shut down.
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "shut down between sweeps" : "failed start");
        freshState();
        captured() = Captured();
        const bool ok = run(3, false, nullptr, [&](int sweep) {
            if (sweep != 1)
                return;
            sim.failNext("p2Start", -7);
            if (closed) {
                double volts[Boards::kAdChannels] = {};
                uint16_t digital[2] = {};
                double interval = 1e-5;
                ASSERT_FALSE(Boards::ReadAllAdc(volts, 7, digital, interval));
                Boards::Close();
            }
        });
        EXPECT_FALSE(ok);
        EXPECT_TRUE(captured().has(captured().errors, "PLIX 2 error: ")) << why();
        bool done = false;
        SeriesSetup::EndSeries(done, true);
        EXPECT_EQ(Tree::childCount(lastSeries()), 1) << "the sweep stored before is kept";
        Boards::Close();
        Boards::Reset();
        ASSERT_TRUE(Boards::Initialize(Boards::kPlix2)) << why();
    }
}

// ---- a process killed in the middle of a stored series ----

TEST_F(Series, KilledWhileRecordingKeepsEveryReportedSweep)
{
    recordingChannel(200, 0.5);
    const QString path = dir.filePath("crash.dat");
    const std::set<int> reported = recordAndKill(path, 5, 20);
    ASSERT_GE(reported.size(), 5u);

    Bundle b(nullptr);
    ASSERT_TRUE(b.loadReview(path));
    const QByteArray file = ReadFile(path);
    std::set<int> found;
    TreeNode root = b.pulsTree()->rootNode();
    for (int g = 1; g <= Tree::childCount(root); ++g)
        for (int se = 1; se <= Tree::childCount(Tree::childNode(root, g)); ++se) {
            TreeNode series = Tree::childNode(Tree::childNode(root, g), se);
            for (int w = 1; w <= Tree::childCount(series); ++w) {
                TreeNode sweep = Tree::childNode(series, w);
                const Puls::TraceRec* r = Puls::trace(Tree::firstChild(sweep));
                const std::vector<int16_t> samples = FileSamples(file, r);
                ASSERT_EQ(int(samples.size()), 200);
                // The step: 0 for 10 samples, then 0.5 V x 3200 codes x gain 2.
                EXPECT_EQ(samples[5], 0);
                EXPECT_EQ(samples[100], 3200);
                found.insert(Puls::sweep(sweep)->SweepCount);
            }
        }
    for (int r : reported)
        EXPECT_TRUE(found.count(r)) << "sweep " << r << " lost";
    b.close();
}

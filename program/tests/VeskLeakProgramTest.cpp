// The two-electrode amplifier's hardware leak compensation in the started program: the Vesk 40
// on the simulated interface driver, clamping a cell in voltage clamp, a sequence of the pool
// set to subtract its two leak pulses in the amplifier, recorded from the Control window as a
// user does. The board's runs are watched as the simulated hardware sees them: the leak pulses
// read the current through the multiplexer, the main pulse puts the leak output on the leak
// DA. The parent works the leak output out from the recorded leak trace by the scaling of the
// compensation and compares it sample by sample, and finds the stored main-pulse current less
// the recorded leak. A leak size of 0 refuses the series with its error lines; the same
// sequence without the compensation runs as before, on its own channels.
#include "program/tests/AmplRunKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/TraceSamplesKit.h"

#include "acquisition/BoardDriver.h"
#include "acquisition/Boards.h"
#include "acquisition/SeriesSetup.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/sim/SimVeskAmplifier.h"
#include "amplifier/drivers/VekoControl.h"
#include "amplifier/drivers/VekoPanel.h"
#include "amplifier/drivers/VekoPanelItems.h"
#include "amplifier/drivers/VekoScale.h"
#include "settings/Settings.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QListView>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

using namespace AmplRunKit;
using namespace ProgramRunKit;
using namespace TraceSamplesKit;

constexpr double kInterval = 2e-5;
constexpr int kLeaks = 2;
constexpr double kLeakSize = -0.25;
constexpr int kLead = 50, kStep = 200, kTail = 50;

QString Dir() { return Env("QG_VESK_LEAK_DIR"); }
void Report(const QString& key, const QString& value) { AppendReport(Dir(), key, value); }
QString Num(double v) { return QString::number(v, 'g', 17); }

void Command(const char* event) { ProgramStart::program()->postEvent(QByteArray(event)); }

// What the board's runs showed while a series ran, seen from the core thread as each run is
// polled.
struct Runs {
    std::mutex lock;
    int leakRuns = 0, mainRuns = 0;
    bool leakOnMux = true, leakWithoutImon = true, leakMuxIcel = true;
    bool mainOnImon = true, mainMuxBack = true;
    bool anyMux = false, anyLeakDa = false;
    std::vector<int16_t> leakDa;   // the leak DA's samples of the last main pulse
    int lastRun = -1;   // the board's count of output runs at the last poll
};
Runs& TheRuns()
{
    static Runs r;
    return r;
}

void WatchTheRuns(int savedMux)
{
    {
        Runs& r = TheRuns();
        std::lock_guard<std::mutex> hold(r.lock);
        r.leakRuns = r.mainRuns = 0;
        r.leakOnMux = r.leakWithoutImon = r.leakMuxIcel = r.mainOnImon = r.mainMuxBack = true;
        r.anyMux = r.anyLeakDa = false;
        r.leakDa.clear();
        r.lastRun = -1;
    }
    SimBoardDriver& board = BoardSeam::Simulated();
    board.setPollHook([&board, savedMux] {
        const VekoStateRec& s = VekoControl::State();
        const std::vector<int16_t>& ad = board.lastAdList();
        const std::vector<int16_t>& da = board.lastDaList();
        const int phase = SeriesSetup::Phase();
        if (phase != 1 && phase != 2)
            return;  // a run of the amplifier's own or of the test pulse, not of the series
        const bool mux = std::find(ad.begin(), ad.end(), int16_t(s.MuxAdc)) != ad.end();
        const bool imon = std::find(ad.begin(), ad.end(), int16_t(s.ImonAdc)) != ad.end();
        const SimVeskAmplifier* amp = legacy::Amplifier::SimulatedVesk();
        const int muxChannel = amp ? amp->muxChannel() : -1;
        Runs& r = TheRuns();
        std::lock_guard<std::mutex> hold(r.lock);
        r.anyMux = r.anyMux || mux;
        const bool leakDa = std::find(da.begin(), da.end(), int16_t(s.LeakDac)) != da.end();
        r.anyLeakDa = r.anyLeakDa || leakDa;
        const bool newRun = board.outputRuns() != r.lastRun;
        r.lastRun = board.outputRuns();
        if (phase == 1) {
            r.leakRuns += newRun ? 1 : 0;
            r.leakOnMux = r.leakOnMux && mux;
            r.leakWithoutImon = r.leakWithoutImon && !imon;
            r.leakMuxIcel = r.leakMuxIcel && muxChannel == 2;
        } else {
            r.mainRuns += newRun ? 1 : 0;
            r.mainOnImon = r.mainOnImon && imon && !mux;
            r.mainMuxBack = r.mainMuxBack && muxChannel == savedMux;
            if (leakDa)
                r.leakDa = board.daOutput(s.LeakDac);
        }
    });
}

void ReportTheRuns(const QString& prefix)
{
    BoardSeam::Simulated().setPollHook(nullptr);
    Runs& r = TheRuns();
    std::lock_guard<std::mutex> hold(r.lock);
    Report(prefix + "leakRuns", QString::number(r.leakRuns));
    Report(prefix + "mainRuns", QString::number(r.mainRuns));
    Report(prefix + "leakOnMux", r.leakOnMux ? "1" : "0");
    Report(prefix + "leakWithoutImon", r.leakWithoutImon ? "1" : "0");
    Report(prefix + "leakMuxIcel", r.leakMuxIcel ? "1" : "0");
    Report(prefix + "mainOnImon", r.mainOnImon ? "1" : "0");
    Report(prefix + "mainMuxBack", r.mainMuxBack ? "1" : "0");
    Report(prefix + "anyMux", r.anyMux ? "1" : "0");
    Report(prefix + "anyLeakDa", r.anyLeakDa ? "1" : "0");
    QStringList codes;
    for (int16_t v : r.leakDa)
        codes << QString::number(v);
    Report(prefix + "leakDa", codes.join(' '));
}

// The pool's first sequence: channel 1 on the stimulus DA, recording I-mon, a 20 mV step with
// two leak pulses of a quarter before it, every segment stored; `hardware` asks the amplifier
// to subtract the leak. Channels after the first are removed.
TreeNode PrepareSequence(bool hardware, double leakSize)
{
    StimPool* pool = StimPool::current.data();
    TreeNode seq = pool ? pool->rootChild(1) : nullptr;
    if (!seq)
        return nullptr;
    const VekoStateRec& s = VekoControl::State();
    Stim::SequenceRec* q = Stim::seqRec(seq);
    q->sweeps = 1;
    q->sweepInterval = 0;
    q->startWaitOff = true;
    q->sampleInterval = kInterval;
    q->leaks = kLeaks;
    q->leakDelay = -0.005;
    q->spareByte = hardware ? 1 : 0;
    q->valid = 1;
    while (Tree::childCount(seq) > 1) {
        TreeNode last = Tree::lastChild(seq);
        pool->removeNode(last);
    }
    TreeNode channel = Tree::childNode(seq, 1);
    while (Tree::childCount(channel) > 3) {
        TreeNode last = Tree::lastChild(channel);
        pool->removeNode(last);
    }
    while (Tree::childCount(channel) < 3)
        pool->newSegment(channel);
    Stim::ChannelRec* c = Stim::chanRec(channel);
    c->daMode = Stim::AnalogOutput;
    c->daChannel = s.StimDac;
    // The step goes out in the board's volts, which the simulated amplifier's stimulus input
    // takes one to one as the clamp's command.
    c->flags = uint16_t(c->flags & ~Stim::ChannelFlag::StimScale);
    c->daTimeOffset = 0;
    c->adMode = Stim::AnalogInput;
    c->adChannel = s.ImonAdc;
    c->adTimeOffset = 0;
    c->write = true;
    c->linkedChannel = 1;
    c->holding = c->leakHolding = 0;
    c->leakPulsesOn = true;
    c->leakSize = leakSize;
    c->leakStore = 1;
    c->leakHoldMode = 0;
    c->leakAlternate = false;
    // The lead is the zero: the leak output leaves the holding current alone.
    c->zeroSegment = 1;
    c->compressFactor = 1;
    c->compressSkip = c->compressOffset = 0;
    c->compressFlags = 0;
    c->buildInstruction[0] = 0;
    const int lengths[] = {kLead, kStep, kTail};
    const double levels[] = {0, 0.02, 0};
    for (int i = 1; i <= 3; ++i) {
        auto* g = Stim::segRec(Tree::childNode(channel, i));
        g->segClass = Stim::Constant;
        g->storeKind = 1;
        g->voltage = levels[i - 1];
        g->voltSource = 0;
        g->voltIncMode = 0;
        g->voltInc = 0;
        g->voltIncFactor = 1;
        g->duration = lengths[i - 1] * kInterval;
        g->durSource = 0;
        g->durIncMode = 0;
        g->durInc = 0;
        g->durIncFactor = 1;
    }
    return seq;
}

// Samples as one report line.
QString Line(const std::vector<float>& samples)
{
    QStringList values;
    for (float v : samples)
        values << Num(v);
    return values.join(' ');
}

// The sweep's I-mon trace: its first trace that is not a leak trace.
TreeNode MainTrace(TreeNode sweep)
{
    for (int k = 1; k <= Tree::childCount(sweep); ++k)
        if (!(Puls::trace(Tree::childNode(sweep, k))->DataKind & Puls::KindLeak))
            return Tree::childNode(sweep, k);
    return nullptr;
}

TreeNode LastSeries()
{
    TreeNode group = PulsTree::LastGroup();
    return group && Tree::childCount(group) > 0 ? Tree::lastChild(group) : nullptr;
}

// A double click on the Control window's first sequence; true when the program began to
// acquire or recorded a new series.
bool StartTheFirstSequence()
{
    QListView* list = SequenceList();
    if (!list || !WaitFor([list] { return list->model() && list->model()->rowCount(list->rootIndex()) > 0; }))
        return false;
    const auto idle = [] { return !PState::Acquiring() && !PState::Executing(); };
    if (!WaitFor(idle, 60000))
        return false;
    DoubleClickRow(list, list->model()->index(0, 0, list->rootIndex()));
    return true;
}

// Records the first sequence and waits for its series; false when none came.
bool RecordIt()
{
    const TreeNode before = LastSeries();
    const auto idle = [] { return !PState::Acquiring() && !PState::Executing(); };
    for (int tries = 0; tries < 5 && LastSeries() == before; ++tries) {
        if (!StartTheFirstSequence())
            return false;
        if (WaitFor([before] { return PState::Acquiring() || LastSeries() != before; }, 4000))
            break;
    }
    return WaitFor([before, idle] { return LastSeries() && LastSeries() != before && idle(); }, 60000);
}

void WithTheCompensation()
{
    TreeNode seq = PrepareSequence(true, kLeakSize);
    ASSERT_NE(seq, nullptr) << "no sequence in the pool";
    // A model cell of low resistance: the leak pulses give currents well above the AD's step.
    if (SimVeskAmplifier* amp = legacy::Amplifier::SimulatedVesk())
        amp->plant().Rm = 1e4;
    const VekoStateRec& s = VekoControl::State();
    Report("savedMux", QString::number(s.Mux));
    WatchTheRuns(s.Mux);
    ASSERT_TRUE(RecordIt()) << "no series recorded";
    ReportTheRuns("");
    Report("channels", QString::number(Tree::childCount(seq)));
    const Stim::ChannelRec* leak = Tree::childCount(seq) >= 2 ? Stim::chanRec(Tree::childNode(seq, 2)) : nullptr;
    Report("leakChannelFreed", leak && leak->daMode == Stim::NoStimulus && leak->daChannel == s.LeakDac
                                   && (leak->flags & 0x8000) ? "1" : "0");
    Report("muxAfter", QString::number(s.Mux));

    // The stored stimulus of the series has the leak channel as it was output.
    TreeNode sweep = Tree::firstChild(LastSeries());
    ASSERT_NE(sweep, nullptr);
    const Puls::SweepRec* w = Puls::sweep(sweep);
    TreeNode stored = StimBndl::Sequence(w->StimCount);
    const Stim::ChannelRec* storedLeak = stored && Tree::childCount(stored) >= 2
                                             ? Stim::chanRec(Tree::childNode(stored, 2))
                                             : nullptr;
    Report("storedLeakChannel", storedLeak && storedLeak->daMode == Stim::AnalogOutput
                                    && storedLeak->daChannel == s.LeakDac ? "1" : "0");

    // The sweep: the I-mon trace and the summed leak trace, taken through the multiplexer.
    Report("traces", QString::number(Tree::childCount(sweep)));
    TreeNode leakTrace = nullptr;
    for (int k = 1; k <= Tree::childCount(sweep); ++k)
        if (Puls::trace(Tree::childNode(sweep, k))->DataKind & Puls::KindLeak)
            leakTrace = Tree::childNode(sweep, k);
    ASSERT_NE(leakTrace, nullptr) << "no leak trace";
    const Puls::TraceRec* r = Puls::trace(leakTrace);
    const std::vector<float> leakSamples = StoredSamples(leakTrace);
    ASSERT_FALSE(leakSamples.empty()) << "the leak trace's samples were not read";
    Report("leakTrace", Line(leakSamples));
    TreeNode main = MainTrace(sweep);
    ASSERT_NE(main, nullptr) << "no I-mon trace";
    Report("mainTrace", Line(StoredSamples(main)));
    Report("leakZero", Num(r->ZeroOffset));
    const VekoScaleRec& scale = VekoScale::Scale();
    Report("leakFactor", Num(r->DataFactor));
    Report("muxFactor", Num(1.0 / (VekoScale::Consts().SenseResistance * scale.IcelProbeGain * scale.MuxGain
                                   * Boards::AdcScale(s.MuxAdc))));
    Report("probeGain", Num(VekoScale::Consts().SenseResistance * scale.IcelProbeGain));
    Report("testDacGain", Num(scale.TestDacGain));
    Report("testDacOffset", Num(scale.TestDacOffset));
    Report("tcScale", Num(VekoPanel::Leak().TCScale));
    Report("tcShift", Num(VekoPanel::Leak().TCShift));
    Report("leakDaScale", Num(Boards::Params().daScale[s.LeakDac]));
}

void WithALeakSizeOfZero()
{
    TreeNode seq = PrepareSequence(true, 0);
    ASSERT_NE(seq, nullptr);
    const int channels = Tree::childCount(seq);
    const TreeNode before = LastSeries();
    static bool refused = false;
    Answer("SetupSeries - error expanding leak compensation stimulus.", "OK", &refused);
    WatchTheRuns(VekoControl::State().Mux);
    // A double click a busy machine did not take is given again, as a user would.
    for (int tries = 0; tries < 5 && !refused; ++tries) {
        ASSERT_TRUE(StartTheFirstSequence());
        WaitFor([] { return refused; }, 4000);
    }
    ASSERT_TRUE(WaitFor([] { return refused && !PState::Acquiring() && !PState::Executing(); }))
        << "the series was not refused";
    ReportTheRuns("zero.");
    Report("zero.newSeries", LastSeries() != before ? "1" : "0");
    Report("zero.channels", QString::number(Tree::childCount(seq) - channels));
    WaitFor([] { return ErrorLines().contains("error expanding leak compensation stimulus"); }, 5000);
    Report("zero.errors", ErrorLines());
}

void WithoutTheCompensation()
{
    TreeNode seq = PrepareSequence(false, kLeakSize);
    ASSERT_NE(seq, nullptr);
    // The current as the amplifier gave it: with "Subtract Leak Traces" off the oscilloscope
    // shows sweeps with their leak, so the sweep in memory gets it added back after storing.
    const ActionPtr leakSwitch = ProgramStart::program()->actionOf("Osci_SubtractLeakTraces");
    ASSERT_TRUE(leakSwitch && leakSwitch->triggerIfEnabled());
    ASSERT_TRUE(WaitFor([] { return !Settings::values().subtractLeak; }));
    WatchTheRuns(VekoControl::State().Mux);
    ASSERT_TRUE(RecordIt()) << "no series recorded";
    ReportTheRuns("plain.");
    Report("plain.channels", QString::number(Tree::childCount(seq)));
    TreeNode sweep = Tree::firstChild(LastSeries());
    ASSERT_NE(sweep, nullptr);
    bool leakOnImonScale = false;
    for (int k = 1; k <= Tree::childCount(sweep); ++k) {
        const Puls::TraceRec* r = Puls::trace(Tree::childNode(sweep, k));
        if (r->DataKind & Puls::KindLeak)
            leakOnImonScale = std::fabs(r->DataFactor - Puls::trace(Tree::firstChild(sweep))->DataFactor) < 1e-30;
    }
    Report("plain.leakOnImonScale", leakOnImonScale ? "1" : "0");
    TreeNode main = MainTrace(sweep);
    ASSERT_NE(main, nullptr) << "no I-mon trace";
    // The data file holds the main pulse less its leak: the current as the amplifier gave it is
    // the sweep in memory.
    Report("plain.mainTrace", Line(HeldSamples(main)));
}

}  // namespace

TEST(VeskLeakProgramRun, DISABLED_TheLeakSubtractedInTheAmplifier)
{
    RunWithAmplifierToNewFile("Vesk 40", Dir() + "/leak.dat", [] {
        Report("kind", QString::number(PState::AmplKind()));
        // Tune, voltage clamp and Clamp, as the panel's buttons set them: the sequence is a
        // voltage-clamp one, and the amplifier subtracts the leak only while it clamps.
        Command("Amplifier_ClampOff");
        ASSERT_TRUE(WaitFor([] { return !VekoPanel::State().Tune && !VekoPanel::State().Clamp; }));
        Command("Amplifier_TuneMode");
        ASSERT_TRUE(WaitFor([] { return VekoPanel::State().Tune; }));
        Command("Amplifier_VCMode");
        ASSERT_TRUE(WaitFor([] { return VekoPanel::State().VoltageClampType; }));
        // "Clamp": the amplifier clamps the cell in voltage clamp while the test pulse runs.
        Command("Amplifier_ClampMode");
        ASSERT_TRUE(WaitFor([] {
            const SimVeskAmplifier* amp = legacy::Amplifier::SimulatedVesk();
            return VekoPanel::State().Clamp && amp && amp->clampOn() && amp->voltageClamp();
        })) << "the amplifier was not brought into voltage clamp";
        WithTheCompensation();
        if (::testing::Test::HasFatalFailure())
            return;
        WithALeakSizeOfZero();
        if (::testing::Test::HasFatalFailure())
            return;
        WithoutTheCompensation();
        if (::testing::Test::HasFatalFailure())
            return;
        Report("done", "1");
    });
}

namespace {
std::vector<double> Numbers(const QString& text)
{
    std::vector<double> out;
    for (const QString& t : text.split(' ', Qt::SkipEmptyParts))
        out.push_back(t.toDouble());
    return out;
}
}  // namespace

TEST(VeskLeakProgram, LeakPulsesThroughTheMultiplexerBecomeTheLeakOutputOfTheMainPulse)
{
    ChildLife life("QG_VESK_LEAK_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("VeskLeakProgramRun.DISABLED_TheLeakSubtractedInTheAmplifier", 240000));
    const ChildLife& get = life;
    EXPECT_EQ(get("kind"), "3");

    // The leak pulses ran first, each reading I-mon's position through the multiplexer set to
    // I-cel; the main pulse read I-mon again with the multiplexer set back.
    EXPECT_EQ(get("leakRuns").toInt(), 2);
    EXPECT_EQ(get("mainRuns").toInt(), 1);
    EXPECT_EQ(get("leakOnMux"), "1");
    EXPECT_EQ(get("leakWithoutImon"), "1");
    EXPECT_EQ(get("leakMuxIcel"), "1");
    EXPECT_EQ(get("mainOnImon"), "1");
    EXPECT_EQ(get("mainMuxBack"), "1");
    EXPECT_EQ(get("muxAfter"), get("savedMux"));

    // The leak channel was made for the series, stored with it, and freed again.
    EXPECT_EQ(get("channels"), "2");
    EXPECT_EQ(get("leakChannelFreed"), "1");
    EXPECT_EQ(get("storedLeakChannel"), "1");
    EXPECT_EQ(get("traces"), "2") << "the I-mon trace and its summed leak trace, nothing recorded twice";
    EXPECT_DOUBLE_EQ(get("leakFactor").toDouble(), get("muxFactor").toDouble())
        << "the leak trace stores the multiplexer's samples";

    // The leak DA's samples of the main pulse, worked out from the recorded leak trace. The
    // stored summed trace is the response of both pulses times 1 / (size x count), and so is
    // its zero, the reference: the response and the reference are the trace and its zero times
    // size x count.
    const std::vector<double> trace = Numbers(get("leakTrace"));
    const std::vector<double> da = Numbers(get("leakDa"));
    ASSERT_EQ(trace.size(), size_t(kLead + kStep + kTail));
    ASSERT_GE(da.size(), trace.size());
    const double k = 1.0 / (kLeaks * kLeakSize);
    const double b = k * get("probeGain").toDouble();
    const double d = get("leakDaScale").toDouble();
    const double gain = -b / get("testDacGain").toDouble() * get("tcScale").toDouble() * d;
    const double reference = get("leakZero").toDouble() * kLeakSize * kLeaks;
    const double offset = (reference * b - get("testDacOffset").toDouble()) * d;
    // TCShift -5 µs at a 20 µs interval rounds to no shift.
    ASSERT_EQ(std::lround(get("tcShift").toDouble() / kInterval), 0);
    auto code = [](double x) { return double(std::clamp<long>(std::lround(x), -32768, 32767)); };
    int largest = 0;
    for (size_t i = 0; i < da.size(); ++i) {
        const double expected = i < trace.size() ? code(trace[i] * kLeakSize * kLeaks * gain + offset)
                                                 : code(-get("testDacOffset").toDouble() * d);
        ASSERT_NEAR(da[i], expected, 1.0) << "sample " << i;
        largest = std::max(largest, int(std::fabs(da[i] - code(offset))));
    }
    EXPECT_GT(largest, 10) << "the leak output follows the leak current, not only its zero";

    // The amplifier took the leak output off its current: the stored main pulse is the same
    // sequence's current without the compensation less the recorded leak (the leak trace from
    // its zero). The step the cell's leak made is gone from it. Samples just after a step edge
    // are left out: there the current monitor's filter still follows the edge, which the leak
    // trace, read through the multiplexer, does not.
    const std::vector<double> main = Numbers(get("mainTrace"));
    const std::vector<double> plain = Numbers(get("plain.mainTrace"));
    ASSERT_EQ(main.size(), trace.size());
    ASSERT_EQ(plain.size(), trace.size());
    const double zero = get("leakZero").toDouble();
    const double step = plain[kLead + kStep - 1] - plain[kLead - 1];
    ASSERT_GT(std::fabs(step), 1e-6) << "the cell's leak current of the step, without the compensation";
    // What the AD's and the leak DA's steps and the gain pot's realised gain leave over.
    const double tolerance = 0.02 * std::fabs(step);
    constexpr int kSettle = 40;
    for (int i = 0; i < int(main.size()); ++i) {
        const bool settling = (i >= kLead && i < kLead + kSettle) || (i >= kLead + kStep && i < kLead + kStep + kSettle);
        if (settling)
            continue;
        ASSERT_NEAR(main[i], plain[i] - (trace[i] - zero), tolerance) << "sample " << i;
        ASSERT_LT(std::fabs(main[i] - main[kLead - 1]), 0.05 * std::fabs(step)) << "sample " << i;
    }

    // Leak size 0: the series does not start; the error pane says why.
    EXPECT_EQ(get("zero.newSeries"), "0");
    EXPECT_EQ(get("zero.leakRuns"), "0");
    EXPECT_EQ(get("zero.mainRuns"), "0");
    EXPECT_EQ(get("zero.channels"), "0");
    const QString errors = get("zero.errors");
    EXPECT_TRUE(errors.contains(" ## Hardware leak compensation: leak size cannot be zero. ## ")) << errors.toStdString();
    EXPECT_TRUE(errors.contains("SetupSeries - error expanding leak compensation stimulus.")) << errors.toStdString();

    // Without the compensation nothing is taken over: no multiplexer, no leak DA, no channel.
    EXPECT_EQ(get("plain.leakRuns").toInt(), 2);
    EXPECT_EQ(get("plain.anyMux"), "0");
    EXPECT_EQ(get("plain.anyLeakDa"), "0");
    EXPECT_EQ(get("plain.channels"), "1");
    EXPECT_EQ(get("plain.leakOnImonScale"), "1");
}

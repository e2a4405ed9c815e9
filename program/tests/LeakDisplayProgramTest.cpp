// Leak pulses recorded in the started program, with the oscilloscope's "Subtract Leak Traces" on
// (as it starts) and then switched off from its menu. The simulated board loops the stimulus
// DA back to its AD, so every leak pulse repeats the stimulus around the leak holding and the
// sweep less its leak is flat. Whatever the switch says, the data file keeps the sweep less its
// leak; the oscilloscope shows it so while the switch is on, and the sweep as recorded once it
// is off. The oscilloscope draws into the one scene that its core dialog's view item holds.
// Its Y buttons then scale the sweep shown as recorded, whose main trace takes its scaling
// from its leak trace's slot.
#include "program/ProgramStart.h"
#include "program/Quellograph.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/RecordingRunKit.h"
#include "program/tests/StoredBundle.h"
#include "program/tests/TraceSamplesKit.h"

#include "acquisition/SimBoardDriver.h"
#include "acquisition/TraceTable.h"
#include "app/PState.h"
#include "display/OsciWindow.h"
#include "display/Oscilloscope.h"
#include "display/TraceCache.h"
#include "graphics/VectorItem.h"
#include "graphics/Viewport.h"
#include "protocol/ProtEditor.h"
#include "settings/Settings.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"
#include "trees/Tree.h"

#include <QtCore/QFile>
#include <QtCore/QMutexLocker>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace ProgramRunKit;
using namespace RecordingRunKit;
using namespace StoredBundle;
using TraceSamplesKit::HeldSamples;

constexpr double kInterval = 1e-4;
constexpr int kLeaks = 2;
constexpr double kLeakHolding = -0.1;
constexpr int kDa = 1;   // looped back to AD 1 by the simulated board
constexpr double kDaStep = 1.0 / 3200;   // volts per DA and AD code of the simulated board
const std::vector<std::pair<double, double>> kSegments = {{0.0, 0.010}, {0.4, 0.020}, {0.0, 0.010}};

QString Dir() { return Env("QG_LEAK_DISPLAY_DIR"); }
void Report(const QString& key, const QString& value) { AppendReport(Dir(), key, value); }

QString Numbers(const std::vector<float>& v)
{
    QStringList out;
    for (float x : v)
        out << QString::number(double(x), 'g', 9);
    return out.join(' ');
}

// The sequence "Leak": the stimulus step on DA 1 recorded from AD 1, two leak pulses before it
// around the leak holding, the summed leak trace stored with the sweep.
void BuildSequence()
{
    StimPool* pool = StimPool::current.data();
    ASSERT_NE(pool, nullptr);
    TreeNode seq = StimTree::addSequence(pool, pool, pool->rootNode());
    ASSERT_NE(seq, nullptr);
    pool->initSequence(seq, "Leak");
    BackToBack(seq, 1, kInterval);
    auto* q = static_cast<Stim::SequenceRec*>(seq);
    q->leaks = kLeaks;
    q->leakDelay = 0;
    q->dataStartSegment = 1;
    q->dataStartTime = 0;
    while (Tree::childCount(seq) > 1) {
        TreeNode last = Tree::lastChild(seq);
        pool->removeNode(last);
    }
    TreeNode ch = Tree::childNode(seq, 1);
    ASSERT_NE(ch, nullptr);
    auto* c = static_cast<Stim::ChannelRec*>(ch);
    StoredChannel(ch, 1);
    VoltsChannel(ch, kDa, kDa);
    c->leakPulsesOn = true;
    c->leakStore = 1;
    c->leakSize = 1;
    c->leakHolding = kLeakHolding;
    c->leakHoldMode = 0;
    c->leakAlternate = false;
    c->lastSegAmpl = false;
    std::memset(c->buildInstruction, 0, sizeof c->buildInstruction);
    ConstantSegments(ch, kSegments);
}

// The main trace of the last sweep recorded, and what the oscilloscope's plot of its slot
// holds once it shows that sweep.
TreeNode LastMainTrace()
{
    TreeNode group = PulsTree::LastGroup();
    TreeNode series = group && Tree::childCount(group) > 0 ? Tree::lastChild(group) : nullptr;
    TreeNode sweep = series && Tree::childCount(series) > 0 ? Tree::lastChild(series) : nullptr;
    for (int k = 1; sweep && k <= Tree::childCount(sweep); ++k)
        if (!(Puls::trace(Tree::childNode(sweep, k))->DataKind & Puls::KindLeak))
            return Tree::childNode(sweep, k);
    return nullptr;
}

std::vector<float> Shown(TreeNode trace)
{
    const int slot = Puls::trace(trace)->TraceSlot - 1;
    VectorItem* v = slot >= 0 ? TraceCache::Vector(slot) : nullptr;
    auto* osci = qobject_cast<Oscilloscope*>(Window("Oscilloscope"));
    if (!v || !osci || v->window != osci->graphicsWindow())
        return {};
    QMutexLocker lock(&v->pathMutex);
    const auto* f = static_cast<const float*>(v->samples);
    return f && v->count > 0 ? std::vector<float>(f, f + v->count) : std::vector<float>();
}

// Runs the sequence through a protocol and reports what the oscilloscope shows of it.
void RecordAndLook(const QString& prefix)
{
    const int before = SeriesInTree();
    ASSERT_TRUE(RunProtocolToEnd(ProtocolEditor()->findProtocol("PLeak"))) << "the run did not end";
    ASSERT_EQ(SeriesInTree(), before + 1) << "no series recorded";
    TreeNode main = LastMainTrace();
    ASSERT_NE(main, nullptr);
    // The display is handed the sweep in memory once it is stored; the plot takes it on the GUI
    // thread.
    // The sweep in memory is the core's: it is copied there.
    const bool shown = WaitFor([main] {
        const std::vector<float> s = Shown(main);
        if (TraceTable::CurrentSweep() != Tree::parentNode(main))
            return false;
        const std::vector<float> held = HeldSamples(main);
        if (held.empty())
            return s.size() == size_t(Puls::trace(main)->LoadedPoints);
        return s.size() == held.size() && std::memcmp(s.data(), held.data(), s.size() * sizeof(float)) == 0;
    });
    Report(prefix + "seen", shown ? "1" : "0");
    Report(prefix + "shown", Numbers(Shown(main)));
}

void SwitchLeakSubtractionOff()
{
    const ActionPtr a = ProgramStart::program()->actionOf("Osci_SubtractLeakTraces");
    ASSERT_TRUE(a) << "no Subtract Leak Traces";
    ASSERT_TRUE(a->triggerIfEnabled());
    ASSERT_TRUE(WaitFor([] { return !Settings::values().subtractLeak; }));
    // The menu's redraw of the shown sweep is the core's: done once the core has caught up with
    // the menu's command and is idle again.
    ASSERT_TRUE(CoreCaughtUp());
    ASSERT_TRUE(WaitFor([] { return !PState::Acquiring() && !PState::Executing(); }));
}

// The oscilloscope's Y buttons, clicked in this order as a user does on the sweep shown as
// recorded; after each the Y range that the plot of the main trace spans is reported.
const char* const kYButtons[] = {"Oscilloscope_AutoSweep", "Oscilloscope_ResetY", "Oscilloscope_YCenter",
                                 "Oscilloscope_ResetAllY"};

QString YRange(const VectorItem* v)
{
    return QString::number(v->ownRange.yMin, 'g', 9) + " " + QString::number(v->ownRange.yMax, 'g', 9);
}

void ClickTheYButtons()
{
    QWidget* osci = Window("Oscilloscope");
    TreeNode main = LastMainTrace();
    ASSERT_TRUE(osci && main);
    VectorItem* v = TraceCache::Vector(Puls::trace(main)->TraceSlot - 1);
    ASSERT_NE(v, nullptr);
    // The buttons are on the bar that the tweak button shows.
    auto* tweak = osci->findChild<QAbstractButton*>(QStringLiteral("Oscilloscope_Tweak"));
    ASSERT_NE(tweak, nullptr);
    if (!tweak->isChecked())
        QTest::mouseClick(tweak, Qt::LeftButton);
    Report("y.start", YRange(v));
    for (const char* key : kYButtons) {
        auto* b = osci->findChild<QAbstractButton*>(QString::fromLatin1(key));
        ASSERT_NE(b, nullptr) << key;
        ASSERT_TRUE(WaitFor([b] { return b->isVisible() && b->isEnabled(); })) << key << " is not there to click";
        QTest::mouseClick(b, Qt::LeftButton);
        // The core scales and draws the sweep again; the plot takes the new range on this thread.
        ASSERT_TRUE(CoreCaughtUp() && WindowsCaughtUp() && CoreCaughtUp() && WindowsCaughtUp());
        Report(QStringLiteral("y.") + key, YRange(v));
    }
}

// After the start on the simulated board, the test pulse off.
void Script()
{
    // The core's view item of the oscilloscope holds the scene the window draws into, and the
    // control of that item keeps the window's view.
    auto* osci = qobject_cast<Oscilloscope*>(Window("Oscilloscope"));
    ASSERT_NE(osci, nullptr);
    const bool sameScene = WaitFor([osci] { return OsciWindow::GraphicsWindow() == osci->graphicsWindow(); });
    Report("itemScene", !OsciWindow::GraphicsWindow() ? "none" : sameScene ? "window" : "another");
    const ActionPtr view = ProgramStart::program()->actionOf("Oscilloscope_OsciWindow");
    ASSERT_TRUE(view);
    const QList<QPointer<QWidget>> widgets = view->widgets();
    auto* vp = widgets.isEmpty() ? nullptr : qobject_cast<Viewport*>(widgets.first().data());
    Report("viewKept", vp && vp->graphicsWindow() == osci->graphicsWindow() ? "1" : "0");

    Report("switchAtStart", Settings::values().subtractLeak ? "1" : "0");
    ASSERT_NO_FATAL_FAILURE(BuildSequence());
    ASSERT_NE(LoadSweepProtocol(Dir() + "/leak.pro", "PLeak", "Leak"), nullptr);
    ASSERT_NO_FATAL_FAILURE(RecordAndLook("on."));
    ASSERT_NO_FATAL_FAILURE(SwitchLeakSubtractionOff());
    ASSERT_NO_FATAL_FAILURE(RecordAndLook("off."));
    // Any later redraw (a resize, another switch) loads the shown sweep again from the file,
    // where it is kept less its leak: the leak is added back while the switch is off.
    ASSERT_TRUE(OnCore([] { OsciWindow::Redraw(); }));
    Report("redrawn", Numbers(Shown(LastMainTrace())));
    ASSERT_NO_FATAL_FAILURE(ClickTheYButtons());
    Report("done", "1");
}

}  // namespace

TEST(LeakDisplayProgramRun, DISABLED_RecordsLeakPulsesWithTheSubtractionOnAndOff)
{
    RunOnTheSimulatedBoard(Dir() + "/leak.dat", Dir(), &Script);
}

namespace {

// The stimulus level at raw sample i, as the board puts it out.
double Level(int64_t i)
{
    int64_t end = 0;
    for (const auto& [value, duration] : kSegments) {
        end += std::llround(duration / kInterval);
        if (i < end)
            return value;
    }
    return kSegments.back().first;
}

int64_t Points()
{
    int64_t n = 0;
    for (const auto& s : kSegments)
        n += std::llround(s.second / kInterval);
    return n;
}

// How many samples are further than one DA step from what they should be; the first one is
// described in `first`.
template <class V>
int Off(const V& values, const std::function<double(int64_t)>& expected, std::string& first)
{
    return OffTheStimulus(values, Points(), expected, kDaStep, first);
}

std::vector<double> Parse(const QString& text)
{
    std::vector<double> out;
    for (const QString& t : text.split(' ', Qt::SkipEmptyParts))
        out.push_back(t.toDouble());
    return out;
}

}  // namespace

TEST(LeakDisplayProgram, TheFileKeepsTheSweepLessItsLeakAndTheOscilloscopeShowsWhatItsSwitchSays)
{
    ChildLife life("QG_LEAK_DISPLAY_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("LeakDisplayProgramRun.DISABLED_RecordsLeakPulsesWithTheSubtractionOnAndOff", 110000));
    auto& report = life.report;
    EXPECT_EQ(report["itemScene"], "window");
    EXPECT_EQ(report["viewKept"], "1");
    EXPECT_EQ(report["switchAtStart"], "1");

    // The summed leak of the pulses is the stimulus around the leak holding; the sweep less it
    // is flat at minus the leak holding.
    const auto flat = [](int64_t) { return -kLeakHolding; };
    const auto recorded = [](int64_t i) { return Level(i); };
    const auto leak = [](int64_t i) { return Level(i) + kLeakHolding; };

    const StoredFile file = ReadBundle(report["file"]);
    ASSERT_TRUE(file.why.isEmpty()) << file.why.toStdString();
    ASSERT_EQ(file.groups.size(), 1u);
    ASSERT_EQ(file.groups[0].size(), 2u) << "one series with the switch on, one with it off";
    const struct {
        const char* prefix;
        std::function<double(int64_t)> shown;
    } runs[] = {{"on.", flat}, {"off.", recorded}};
    for (size_t n = 0; n < 2; ++n) {
        SCOPED_TRACE(runs[n].prefix);
        const StoredSeries& series = file.groups[0][n];
        ASSERT_EQ(series.sweeps.size(), 1u);
        const std::vector<StoredTrace>& traces = series.sweeps[0].traces;
        ASSERT_EQ(traces.size(), 2u) << "the sweep and its summed leak";
        std::string first;
        EXPECT_EQ(Off(traces[0].values, flat, first), 0) << "stored sweep: " << first;
        EXPECT_EQ(Off(traces[1].values, leak, first), 0) << "stored leak: " << first;
        EXPECT_EQ(report[QString(runs[n].prefix) + "seen"], "1") << "the oscilloscope never showed the sweep";
        EXPECT_EQ(Off(Parse(report[QString(runs[n].prefix) + "shown"]), runs[n].shown, first), 0)
            << "shown: " << first;
    }
    std::string first;
    EXPECT_EQ(Off(Parse(report["redrawn"]), recorded, first), 0) << "shown after a redraw: " << first;

    // The Y buttons on the sweep as recorded, which the trace recorded with its leak trace
    // shows through that trace's scaling: the fit spans the stimulus levels and 5 % more on
    // either side, the centre is the mean over the sweep, a reset gives back the full range.
    const std::vector<double> start = Parse(report["y.start"]);
    ASSERT_EQ(start.size(), 2u) << life.lines();
    const double R = start[1];
    EXPECT_NEAR(start[0], -R, 1e-9 * R) << "the full range at gain 1";
    double low = kSegments[0].first, high = low, sum = 0, length = 0;
    for (const auto& [level, duration] : kSegments) {
        low = std::min(low, level);
        high = std::max(high, level);
        sum += level * duration;
        length += duration;
    }
    const double margin = 0.05 * (high - low), mean = sum / length;
    const struct {
        const char* key;
        double yMin, yMax, within;
    } scaled[] = {{"Oscilloscope_AutoSweep", low - margin, high + margin, 2 * kDaStep},
                  {"Oscilloscope_ResetY", -R, R, 1e-9 * R},
                  {"Oscilloscope_YCenter", mean - R, mean + R, 0.01 * (high - low)},
                  {"Oscilloscope_ResetAllY", -R, R, 1e-9 * R}};
    for (const auto& s : scaled) {
        const std::vector<double> y = Parse(report[QStringLiteral("y.") + s.key]);
        ASSERT_EQ(y.size(), 2u) << s.key;
        EXPECT_NEAR(y[0], s.yMin, s.within) << s.key;
        EXPECT_NEAR(y[1], s.yMax, s.within) << s.key;
    }
}

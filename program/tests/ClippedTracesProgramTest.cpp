// Traces recorded at and near both rails of the current input carry the clipped flag (0x20) in
// their stored record, and traces inside the range do not: a 5 MOhm resistor on the simulated
// KORV 5 USB amplifier, stepped from well below the negative rail to well above the positive
// one, sweep by sweep, once with a step that ends before the sweep and once with one that lasts
// to its end. The sequence is edited in the stimulus editor and recorded by a protocol; the flags
// are read from the data file by the tests' own reader, and whether a sweep had to clip comes
// from the resistor's closed form (V / R against the input's range). Nothing is linked by the
// test; the program lives in a child process.
#include "program/tests/AmplTablesKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/SequenceRunKit.h"
#include "program/tests/StoredBundle.h"

#include "amplifier/control/Amplifier.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/sim/SimKorvAmplifier.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"
#include "trees/Tree.h"
#include "trees/TreeBytes.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace ProgramRunKit;
using namespace SequenceRunKit;

QString ClipDir() { return Env("QG_CLIP_DIR"); }
void ClipReport(const QString& key, const QString& value) { AppendReport(ClipDir(), key, value); }

constexpr double kResistor = 5e6;
constexpr double kInterval = 2e-5;
constexpr int kSweeps = 28;
// The step's level from sweep to sweep, in units of the input's range times the resistor:
// -2.7 to +2.7 by 0.2, so that the sweeps nearest the rails lie 10 % inside and outside them.
constexpr double kFirstLevel = -2.7, kLevelStep = 0.2;
// The monitor's full scale (V) over the amplifier's gain is the input's range.
constexpr double kMonitorRange = 10.2396875;

// The editor's sequence made `name`: kSweeps sweeps of holding, a step to `first` growing by
// `increment` each sweep, and, unless `toTheEnd`, holding again after it.
QByteArray ShapeSteps(StimTree* pool, TreeNode seq, const char* name, double first, double increment, bool toTheEnd)
{
    Tree::setNodeLabel(seq, name);
    auto* q = static_cast<Stim::SequenceRec*>(seq);
    TreeBytes::SetChars(q->name, 32, name);
    q->sweeps = kSweeps;
    q->sweepInterval = 0;
    q->startWaitOff = true;
    q->sampleInterval = kInterval;
    q->leaks = 0;
    while (Tree::childCount(seq) > 1) {
        TreeNode last = Tree::lastChild(seq);
        pool->removeNode(last);
    }
    TreeNode channel = Tree::childNode(seq, 1);
    Stim::chanRec(channel)->holding = 0;
    Stim::chanRec(channel)->leakPulsesOn = false;
    const int segments = toTheEnd ? 2 : 3;
    while (Tree::childCount(channel) > segments) {
        TreeNode last = Tree::lastChild(channel);
        pool->removeNode(last);
    }
    while (Tree::childCount(channel) < segments)
        pool->newSegment(channel);
    const double durations[3] = {0.004, toTheEnd ? 0.012 : 0.008, 0.004};
    for (int i = 1; i <= segments; ++i) {
        auto* g = static_cast<Stim::SegmentRec*>(Tree::childNode(channel, i));
        g->segClass = Stim::Constant;
        g->voltage = i == 2 ? first : 0.0;
        g->duration = durations[i - 1];
        g->voltSource = g->durSource = 0;
        g->voltIncMode = g->durIncMode = 0;
        g->voltInc = i == 2 ? increment : 0.0;
        g->voltIncFactor = 1;
        g->durInc = 0;
        g->durIncFactor = 1;
        g->storeKind = 1;
    }
    return QByteArray(name);
}

void RailedTracesChild()
{
    ASSERT_NO_FATAL_FAILURE(StartOnTheSimulatedDriverAndStopTheTestPulse(ClipDir() + "/clipped.dat", ClipDir()));
    double gain = 0;
    ASSERT_TRUE(OnCore([&] { gain = KorvStorage::WorkingState().Gain; }));
    ASSERT_GT(gain, 0);
    // One unit of level: the voltage that drives the input's range through the resistor.
    const double unit = kMonitorRange / gain * kResistor;
    ASSERT_LT(std::fabs(kFirstLevel) * unit, 0.5) << "the gain " << gain << " needs more than the command has";
    ClipReport("unit", QString::number(unit, 'g', 17));
    QByteArray protocols = "PROTOCOL-FILE 1000\n\n";
    for (const bool toTheEnd : {false, true}) {
        const char* name = toTheEnd ? "ToTheEnd" : "Inside";
        const QByteArray pooled = EditAndPoolSequence(
            [&](StimTree* pool, TreeNode seq) {
                return ShapeSteps(pool, seq, name, kFirstLevel * unit, kLevelStep * unit, toTheEnd);
            },
            [](const Stim::SequenceRec* q) { return q->sweeps == kSweeps; }, "step sequence");
        ASSERT_EQ(pooled, QByteArray(name));
        protocols += QByteArray("PROTOCOL  \"") + name + "\"\nREPEAT: sweeps 0s\nSweep: \"" + name +
                     "\",\"\",\"\"\nEND_REPEAT\n\n";
    }
    ASSERT_NO_FATAL_FAILURE(LoadProtocolFile(ClipDir() + "/steps.pro", protocols));
    for (const char* name : {"Inside", "ToTheEnd"})
        ASSERT_NO_FATAL_FAILURE(RecordSeriesWith(name));
    ClipReport("errors", ErrorLines().simplified());
    ClipReport("done", "1");
}

}  // namespace

TEST(ClippedTracesRun, DISABLED_RailedTraces)
{
    AmplTablesKit::PutSimulatedAmplifierTables();
    BoardSeam::SelectSimulated(true);
    SimKorvAmplifier::Cell resistor;
    resistor.pipetteR = kResistor;
    legacy::Amplifier::SimulatedAmplifier()->setCell(resistor);
    RunProgram(&RailedTracesChild);
}

// Each sweep's current trace carries the clipped flag exactly when the resistor's current, V / R,
// lies beyond the input's range (its samples then sit at the converter's rail); the voltage
// trace never does. Both the step that ends inside the sweep and the one that lasts to its end.
TEST(ClippedTraces, EveryTraceAtARailIsFlaggedAndNoneInsideTheRange)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    QProcessEnvironment extra;
    extra.insert("QG_CLIP_DIR", dir.path());
    const Child run = RunChild("ClippedTracesRun.DISABLED_RailedTraces", home.path(), extra, 150000);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    const ReportFile report(dir.path());
    ASSERT_EQ(report("done"), "1") << run.output.toStdString();
    const double unit = report("unit").toDouble();
    ASSERT_GT(unit, 0);
    const StoredBundle::StoredFile file = StoredBundle::ReadBundle(report("file"));
    ASSERT_TRUE(file.why.isEmpty()) << file.why.toStdString();
    ASSERT_FALSE(file.groups.empty());
    ASSERT_GE(file.groups.back().size(), 2u);
    const auto& group = file.groups.back();
    for (size_t s = group.size() - 2; s < group.size(); ++s) {
        const StoredBundle::StoredSeries& series = group[s];
        SCOPED_TRACE(series.label.toStdString());
        ASSERT_EQ(series.sweeps.size(), size_t(kSweeps));
        int flagged = 0;
        for (int k = 0; k < kSweeps; ++k) {
            const double level = kFirstLevel + k * kLevelStep;   // in units of the range
            SCOPED_TRACE(testing::Message() << "sweep " << k + 1 << ", " << level * unit * 1e3 << " mV");
            const bool beyond = std::fabs(level) > 1.0;
            int currents = 0;
            for (const StoredBundle::StoredTrace& t : series.sweeps[size_t(k)].traces) {
                if (t.dataKind & 16) {
                    EXPECT_FALSE(t.dataKind & 0x20) << "a voltage trace flagged";
                }
                if (!(t.dataKind & 8))
                    continue;
                ++currents;
                int railed = 0;
                for (const int16_t x : t.samples)
                    railed += std::abs(int(x)) >= 32767;
                // The fixture: the samples reach the rail exactly where the closed form says.
                EXPECT_EQ(railed > 0, beyond) << railed << " samples at the rail";
                EXPECT_EQ((t.dataKind & 0x20) != 0, beyond) << "flags " << t.dataKind;
                flagged += (t.dataKind & 0x20) != 0;
            }
            EXPECT_EQ(currents, 1);
        }
        std::printf("%s: %d of %d sweeps flagged clipped\n", series.label.constData(), flagged, kSweeps);
    }
    EXPECT_EQ(report("errors"), "");
}

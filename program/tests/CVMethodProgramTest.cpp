// The cyclic-voltammetry step in the started program on the simulated driver: a protocol whose
// CV step ranges automatically records its voltammogram, and the step has the analysis editor
// write the method "CV" into the pool, last, and select it. The method's extremes of the current
// drive the auto-ranging: the simulated amplifier's gain goes down until the voltammogram of the
// open pipette fits the input. Nothing is linked by the test; the program lives in a child
// process.
#include "program/ProgramStart.h"
#include "program/Quellograph.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/SequenceRunKit.h"

#include "acquisition/AnalysisStore.h"
#include "acquisition/Boards.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/sim/SimKorvAmplifier.h"
#include "analysis/OnlEdit.h"
#include "analysis/OnlEditForm.h"
#include "app/PState.h"
#include "protocol/ProtEditor.h"
#include "settings/Settings.h"
#include "trees/OnlPool.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/Tree.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QListView>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

using namespace ProgramRunKit;
using namespace SequenceRunKit;

QString Dir() { return Env("QG_CV_METHOD_DIR"); }
void Report(const QString& key, const QString& value) { AppendReport(Dir(), key, value); }

const QByteArray kProtocol = "PROTOCOL-FILE 1000\n"
                             "\n"
                             "PROTOCOL  \"Voltammetry\"\n"
                             "REPEAT: CV\n"
                             "CV: Rev1=-0.2 V, Rev2=0.6 V, Rate=10 V, Range\n"
                             "END_REPEAT\n"
                             "\n";

// Per series of the run: its label and, for the current input's trace, the extremes of the
// recorded samples.
void ReportSeries()
{
    TreeNode group = PulsTree::LastGroup();
    ASSERT_NE(group, nullptr);
    QStringList labels;
    for (int i = 1; i <= Tree::childCount(group); ++i)
        labels << QString::fromLatin1(Tree::nodeLabel(Tree::childNode(group, i)));
    Report("series", labels.join(' '));
    TreeNode sweep = FirstSweepOfLastSeries();
    for (int i = 1; sweep && i <= Tree::childCount(sweep); ++i) {
        TreeNode trace = Tree::childNode(sweep, i);
        if (Puls::trace(trace)->AdcChannel != Settings::values().currentIn)
            continue;
        const std::vector<float> samples = StoredSamples(trace);
        ASSERT_FALSE(samples.empty()) << "the current trace has no samples";
        const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
        Report("current", Exact(*high) + " " + Exact(*low) + " " + QString::number(samples.size()));
    }
}

void ChildScript()
{
    const QString dir = Dir();
    ASSERT_NO_FATAL_FAILURE(StartOnTheSimulatedDriverAndStopTheTestPulse(dir + "/cv.dat", dir));
    ASSERT_NO_FATAL_FAILURE(LoadProtocolFile(dir + "/cv.pro", kProtocol));
    ProtEditor* editor = ProtocolEditor();
    SimKorvAmplifier* amplifier = legacy::Amplifier::SimulatedAmplifier();
    ASSERT_NE(amplifier, nullptr);
    Report("gainBefore", Exact(amplifier->gain()));
    // A series recorded at a gain that changed is discarded, and the step clears the graphs.
    static std::atomic<int> discarded;
    discarded = 0;
    QObject::connect(editor, &ProtEditor::sigOnlLayoutClear, editor, [] { ++discarded; }, Qt::DirectConnection);
    ASSERT_NO_FATAL_FAILURE(RunProtocolUntilEnd("Voltammetry"));
    Report("gainAfter", Exact(amplifier->gain()));
    Report("discarded", QString::number(discarded));
    Report("results", Exact(AnalysisStore::AnalysisValue(8)) + " " + Exact(AnalysisStore::AnalysisValue(9)));
    Report("fullScale", Exact(Boards::AdcMaxVolts()));
    ReportSeries();
    if (::testing::Test::HasFatalFailure())
        return;
    auto* onl = qobject_cast<OnlEdit*>(Window("OnlEdit"));
    ASSERT_NE(onl, nullptr);
    Report("selected", onl->form().methList->currentIndex().data().toString());
    Report("functions", QString::number(onl->model()->rowCount(onl->form().methList->currentIndex())));
    TreeNode cv = onl->pool()->findByLabel("CV");
    Report("poolFunctions", QString::number(cv ? Tree::childCount(cv) : -1));
    Report("lastInPool", QString::number(cv && onl->pool()->rootChild(onl->pool()->rootChildCount()) == cv));
    if (cv) {
        const Onl::FunctionRec* peak = Onl::functionRec(Tree::childNode(cv, 4));
        Report("anodic", Exact(peak->leftCursor) + " " + Exact(peak->rightCursor) + " " +
                             QString::number(peak->ySegOffset));
    }
    // The method the step wrote is the pool's change of this run: quitting drops it.
    Answer(QStringLiteral("The Analysis-Pool was modified:"), QStringLiteral("Don't Save"));
    Report("done", "1");
}

}  // namespace

TEST(CVMethodProgram, DISABLED_Child)
{
    BoardSeam::SelectSimulated(true);
    RunProgram([] { ChildScript(); });
}

TEST(CVMethodProgram, TheCVStepWritesAndSelectsItsMethod)
{
    ChildLife get("QG_CV_METHOD_DIR");
    ASSERT_NO_FATAL_FAILURE(get.RunToDone("CVMethodProgram.DISABLED_Child", 200000));
    EXPECT_EQ(get("selected"), "CV");
    EXPECT_EQ(get("functions"), "9");
    EXPECT_EQ(get("poolFunctions"), "9");
    EXPECT_EQ(get("lastInPool"), "1");
    // The step's default anodic window -0.1..0.9 V on the ramp from -0.2 to 0.6 V.
    const QStringList anodic = get("anodic").split(' ');
    ASSERT_EQ(anodic.size(), 3) << get("anodic").toStdString();
    EXPECT_NEAR(anodic[0].toDouble(), 0.125, 1e-9);
    EXPECT_NEAR(anodic[1].toDouble(), 1.0, 1e-9);
    EXPECT_EQ(anodic[2], "0");

    // The open pipette's current at the first gain clips the input: the gain went down, each
    // series recorded at a gain that changed was discarded, and the loop ended with the one
    // series whose gain stayed.
    const double before = get("gainBefore").toDouble(), after = get("gainAfter").toDouble();
    EXPECT_LT(after, before);
    EXPECT_GE(get("discarded").toInt(), 1);
    EXPECT_EQ(get("series"), "CV");
    // The method's results 8 and 9, which the ranging reads, are the extremes of the kept
    // series' current trace ...
    const QStringList current = get("current").split(' ');
    ASSERT_EQ(current.size(), 3) << get("current").toStdString();
    const double high = current[0].toDouble(), low = current[1].toDouble();
    EXPECT_GT(current[2].toInt(), 0);
    const QStringList results = get("results").split(' ');
    ASSERT_EQ(results.size(), 2) << get("results").toStdString();
    EXPECT_DOUBLE_EQ(results[0].toDouble(), high);
    EXPECT_DOUBLE_EQ(results[1].toDouble(), low);
    // ... and at the gain it kept, the larger extreme fills between a fifth and four fifths of
    // the input range, where the ranging leaves the gain alone.
    const double fill = std::max(std::fabs(high), std::fabs(low)) * after / get("fullScale").toDouble();
    EXPECT_GT(fill, 0.2);
    EXPECT_LT(fill, 0.8);
}

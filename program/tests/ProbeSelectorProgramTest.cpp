// A sequence run once per probe-selector position in the started program on the simulated
// driver (a simulated KORV 5 USB): with a selector of two positions the series keeps one
// amplifier state per probe, and each state holds the record of its own probe's amplifier.
// The selector's two positions are given as the Configuration window gives them, and the
// amplifier's start, run again from the Configuration window, reads the selector the simulated
// amplifier carries; the sequence is started from the Control window's list. Nothing is linked by the test; the program life runs in a child
// process.
#include "program/tests/AmplTablesKit.h"
#include "program/tests/ProbeSelectorKit.h"
#include "program/tests/ProgramRunKit.h"

#include "acquisition/BoardDriver.h"

#include "amplifier/control/AmplRecordSwap.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/control/ProbeTemplate.h"
#include "amplifier/sim/SimKorvAmplifier.h"
#include "app/PState.h"
#include "settings/Settings.h"
#include "trees/AmpTree.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QListView>

#include <gtest/gtest.h>


namespace {

using namespace ProgramRunKit;

void ProbeReport(const QString& key, const QString& value) { AppendReport(Env("QG_PROBES_DIR"), key, value); }

bool StartSequenceRow(QListView* view, const QString& text)
{
    QAbstractItemModel* m = view ? view->model() : nullptr;
    for (int r = 0; m && r < m->rowCount(view->rootIndex()); ++r) {
        const QModelIndex i = m->index(r, 0, view->rootIndex());
        if (i.data().toString() != text)
            continue;
        view->scrollTo(i);
        const QPoint at = view->visualRect(i).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        return true;
    }
    return false;
}

TreeNode LastSeries()
{
    TreeNode group = PulsTree::LastGroup();
    return group ? Tree::lastChild(group) : nullptr;
}

}  // namespace

TEST(ProbeSelectorProgramRun, DISABLED_RunASequencePerProbe)
{
    AmplTablesKit::PutSimulatedAmplifierTables();
    ProbeSelectorKit::PutTheSecondProbesTables();
    BoardSeam::SelectSimulated(true);
    RunProgram([] {
        StartWithAmplifierToNewFile("KORV 5 USB", Env("QG_PROBES_DIR") + "/probes.dat");
        if (::testing::Test::HasFatalFailure())
            return;
        // The simulated amplifier starts with a selector of one position. Two positions, as the
        // Configuration window's "Probe Selector" gives them; the user then picks the amplifier
        // again in the Configuration window, and its start reads the selector it carries.
        ProbeReport("positionsAtStart", QString::number(ProbeTemplate::PositionCount()));
        ProbeSelectorKit::UseTwoProbes();
        if (::testing::Test::HasFatalFailure())
            return;
        ProbeReport("selectorName", QString::fromLatin1(AmplTypes::Description().SelectorName));
        if (SimKorvAmplifier* amp = legacy::Amplifier::SimulatedAmplifier())
            ProbeReport("selectorStandsAt", QString::number(amp->selectorPosition(0)));
        ProbeTemplate::CloseDialog();
        ProbeTemplate::Reset();
        ProbeReport("dialog", QString::number(ProbeTemplate::SetUpDialog()));
        ProbeReport("amplifiers", QString::number(ProbeTemplate::AmplifierCount()));
        ProbeReport("positions", QString::number(ProbeTemplate::PositionCount()));
        ProbeReport("position", QString::number(KorvStorage::WorkingState().SelectorPosition));
        ProbeReport("active1", QString::number(ProbeTemplate::ProbeFlag(0, 0)));

        // The pool's first sequence runs once per position (HT-Template 1), one sweep.
        StimPool* pool = StimPool::current.data();
        ASSERT_TRUE(pool && pool->rootChildCount() >= 1);
        TreeNode sequence = pool->rootChild(1);
        Stim::SequenceRec* q = Stim::seqRec(sequence);
        q->htTemplate = 1;
        q->sweeps = 1;
        const QString name = QString::fromLatin1(Tree::nodeLabel(sequence));
        ASSERT_TRUE(WaitFor([] { return SequenceList() != nullptr; }));
        ASSERT_TRUE(StartSequenceRow(SequenceList(), name)) << "no row " << name.toStdString();
        // The new data file has no series before this one.
        const auto idle = [] { return !PState::Acquiring() && !PState::Executing() && !PState::Running(); };
        ASSERT_TRUE(WaitFor([idle] { return LastSeries() != nullptr && Tree::childCount(LastSeries()) > 0 && idle(); },
                            60000))
            << "no series recorded";

        TreeNode series = LastSeries();
        ProbeReport("sweeps", QString::number(Tree::childCount(series)));
        TreeNode sweep = Tree::firstChild(series);
        ProbeReport("sweepLabel", QString::fromLatin1(Tree::nodeLabel(sweep)));
        QStringList traces;
        for (int32_t k = 1; k <= Tree::childCount(sweep); ++k)
            traces << QString::fromLatin1(Tree::nodeLabel(Tree::childNode(sweep, k)));
        ProbeReport("traces", traces.join("|"));
        TreeNode states = AmpBndl::FindSeries(Puls::series(series)->AmplStateSeries);
        ASSERT_NE(states, nullptr);
        ProbeReport("states", QString::number(Tree::childCount(states)));
        for (int32_t k = 1; k <= Tree::childCount(states); ++k) {
            TreeNode st = Tree::childNode(states, k);
            // The amplifier whose record the state keeps, "-" for a state not kept.
            QString kept = "-";
            if (Tree::nodeStoreFlag(st)) {
                KorvState record;
                AmplRecordSwap::Read(Amp::state(st)->AmplBlock, Amp::kAmplBlockSize, record, false);
                kept = QString("%1;%2;%3").arg(record.AmplifierNumber).arg(record.AdCurrent).arg(record.StimDa);
            }
            ProbeReport(QString("state%1").arg(Amp::state(st)->StateNumber), kept);
        }
        ProbeReport("done", "1");
    });
}

TEST(ProbeSelectorProgram, ASequencePerProbeKeepsOneAmplifierStatePerProbe)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    QProcessEnvironment extra;
    extra.insert("QG_PROBES_DIR", dir.path());
    const Child run = RunChild("ProbeSelectorProgramRun.DISABLED_RunASequencePerProbe", home.path(), extra, 120000);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    auto r = ReadReport(dir.path());
    ASSERT_EQ(r["done"], "1") << run.output.toStdString();
    EXPECT_EQ(r["positionsAtStart"], "1");
    // The start read the selector's identification and left it at its first probe.
    EXPECT_EQ(r["selectorName"], "QSEL01");
    EXPECT_EQ(r["selectorStandsAt"], "0");
    EXPECT_EQ(r["dialog"], "1");
    EXPECT_EQ(r["amplifiers"], "1");
    EXPECT_EQ(r["positions"], "2");
    EXPECT_EQ(r["position"], "1");
    EXPECT_EQ(r["active1"], "1");
    // One state per probe (amplifiers x positions), not one per amplifier, and state 2 is the
    // one amplifier at its second position, not a second amplifier (which this set-up lacks:
    // its record is empty). A state reads "amplifier;current monitor AD;stimulus DA".
    EXPECT_EQ(r["states"], "2");
    // The traces are named by probe: the first is probe 1's current monitor.
    EXPECT_TRUE(r["traces"].startsWith("Imon-01")) << r["traces"].toStdString();
    EXPECT_TRUE(r["state1"].startsWith("0;")) << r["state1"].toStdString();
    EXPECT_NE(r["state1"], "0;0;0");
    EXPECT_EQ(r["state2"], r["state1"]);
}

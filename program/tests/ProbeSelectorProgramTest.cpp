// A sequence run once per probe-selector position in the started program on the simulated
// driver (a simulated KORV 5 USB): with a selector of two positions the series keeps one
// amplifier state per probe, and each state holds the record of its own probe's amplifier.
// The selector's two positions are given as the Configuration window gives them, and the
// amplifier's start, run again from the Configuration window, reads the selector the simulated
// amplifier carries; the sequence is started from the Control window's list. Then the Probe
// Selector window, chosen from the Windows menu: what it shows, and its switches, activity boxes,
// "Next Position", the two "All" buttons, "Do It" and the target parameter as a user clicks and
// types them while the test pulse runs, read back from the core, the simulated selector and the
// window; the pulse runs again afterwards and no refusal is logged. Nothing is linked
// by the test; the program life runs in a child process.
#include "program/tests/AmplTablesKit.h"
#include "program/tests/ProbeSelectorKit.h"
#include "program/tests/ProgramRunKit.h"

#include "acquisition/BoardDriver.h"
#include "acquisition/Boards.h"

#include "amplifier/control/AmplRecordSwap.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/control/ProbeTemplate.h"
#include "amplifier/sim/SimKorvAmplifier.h"
#include "app/DragBox.h"
#include "app/PState.h"
#include "app/ScreenFit.h"
#include "settings/Settings.h"
#include "trees/AmpTree.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLineEdit>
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

bool TestPulseOn()
{
    QWidget* pulse = Window("TestPulse");
    auto* toggle = pulse ? pulse->findChild<QAbstractButton*>("TestPulse_PulseOn") : nullptr;
    return toggle && toggle->isChecked();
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

        // The Probe Selector window, chosen from the Windows menu, and what a user does in it,
        // with the test pulse running as it does after the start: its run holds the board, which
        // takes no single digital word meanwhile, yet every switch must reach the selector.
        ProbeReport("pulseHoldsTheBoard",
                    QString::number(WaitFor([] { return TestPulseOn() && Boards::State() == Boards::kRunning; }, 20000)));
        QWidget* w = ProbeSelectorKit::OpenTheWindow("SetProbe102");
        ASSERT_NE(w, nullptr);
        using ProbeSelectorKit::Awaited;
        using ProbeSelectorKit::Click;
        ProbeReport("windowTitle", w->windowTitle());
        ProbeReport("controls", ProbeSelectorKit::ShownControls(w));
        // The window lays its controls out again as the core gives them their formats.
        ProbeReport("clipped", Awaited([w] { return ProbeSelectorKit::ClippedControls(w); }, ""));
        ProbeReport("onScreen", QString::number(ScreenFit::AreaOf(w).contains(w->frameGeometry())));
        w->grab().save(Env("QG_PROBES_DIR") + "/ProbeSelector.png");
        // The core and the window have taken in what the user did so far.
        const auto settled = [] { WindowsCaughtUp(); CoreCaughtUp(); WindowsCaughtUp(); };
        const auto standing = [w] { return ProbeSelectorKit::Standing(w); };
        const auto activity = [w] { return ProbeSelectorKit::Activity(w, 2); };
        // Positions: a probe's switch, and "Next Position" from the last position to the first.
        if (standing() != "1;0;SetProbe101;1")
            Click(w, "SetProbe101");
        ProbeReport("atFirst", Awaited(standing, "1;0;SetProbe101;1"));
        Click(w, "SetProbe102");
        ProbeReport("atSecond", Awaited(standing, "2;1;SetProbe102;2"));
        Click(w, "ColumnNext");
        ProbeReport("next", Awaited(standing, "1;0;SetProbe101;1"));
        // Activation: a probe switched off leaves its position out of the stepping; the two
        // "All" buttons switch every probe.
        Click(w, "ActProbe102");
        ProbeReport("secondOff", Awaited(activity, "10;10;10"));
        Click(w, "ColumnNext");
        settled();
        ProbeReport("nextWithOneActive", standing());
        Click(w, "AllDeactivate");
        ProbeReport("allDeactivated", Awaited(activity, "00;00;00"));
        Click(w, "AllActive");
        ProbeReport("allActive", Awaited(activity, "11;11;11"));
        // "Do It" does nothing while "For All Do" is empty; with a text it visits every active
        // probe and returns to the one it started at, which here is off: it stays at the last
        // active one.
        Click(w, "ForAllDoIt");
        settled();
        ProbeReport("doItWithoutText", standing());
        Click(w, "ActProbe101");
        Awaited(activity, "01;01;01");
        auto* text = ProbeSelectorKit::Control<QLineEdit>(w, "ForAllText");
        ASSERT_NE(text, nullptr);
        text->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(text, "visit");
        QTest::keyClick(text, Qt::Key_Return);
        settled();
        Click(w, "ForAllDoIt");
        ProbeReport("doIt", Awaited(standing, "2;1;SetProbe102;2"));
        // The probes' values of the target parameter take input only once a target is chosen.
        auto* value = ProbeSelectorKit::Control<DragBox>(w, "Param2");
        auto* target = ProbeSelectorKit::Control<DragBox>(w, "TargetParam");
        ASSERT_TRUE(value && target);
        const auto valueEnabled = [value] { return QString::number(value->isEnabled()); };
        ProbeReport("valueWithoutTarget", valueEnabled());
        TypeAsUser(target, "2");
        ProbeReport("valueWithTarget", Awaited(valueEnabled, "1"));
        // The pulse runs again after the switches, and nothing was refused.
        ProbeReport("pulseRunsAgain",
                    QString::number(WaitFor([] { return TestPulseOn() && Boards::State() == Boards::kRunning; }, 20000)));
        ProbeReport("errors", ErrorLines());
        StopTestPulse();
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
    EXPECT_EQ(r["pulseHoldsTheBoard"], "1");
    // One state per probe (amplifiers x positions), not one per amplifier, and state 2 is the
    // one amplifier at its second position, not a second amplifier (which this set-up lacks:
    // its record is empty). A state reads "amplifier;current monitor AD;stimulus DA".
    EXPECT_EQ(r["states"], "2");
    // The traces are named by probe: the first is probe 1's current monitor.
    EXPECT_TRUE(r["traces"].startsWith("Imon-01")) << r["traces"].toStdString();
    EXPECT_TRUE(r["state1"].startsWith("0;")) << r["state1"].toStdString();
    EXPECT_NE(r["state1"], "0;0;0");
    EXPECT_EQ(r["state2"], r["state1"]);

    // The Probe Selector window of one amplifier with two positions: the amplifier's heading is
    // the label "KORV", each probe has its activity box and its switch, the row that sets a
    // position for all amplifiers is left out with one amplifier; every control shows whole.
    EXPECT_EQ(r["windowTitle"].toStdString(), "Probe Selectors");
    EXPECT_EQ(r["controls"].toStdString(),
              "ActProbe101=|ActProbe102=|ActiveColumn=|ActiveColumnH=Position|AllActive=Activate All|"
              "AllDeactivate=Deactivate All|ColumnNext=Next Position|ForAllDoIt=Do It|ForAllText=|"
              "ForAllTextH=For All Do|Korv1=KORV|Param1=|Param2=|ParamH1=1|ParamH2=2|SetProbe101=Probe 1|"
              "SetProbe102=Probe 2|TargetParam=|TargetParamH=Target Param");
    EXPECT_EQ(r["clipped"].toStdString(), "");
    EXPECT_EQ(r["onScreen"].toStdString(), "1");
    // "position;selector position (0-based) on the simulated amplifier;switches on;position
    // field": the window's switches move the selector itself.
    EXPECT_EQ(r["atFirst"].toStdString(), "1;0;SetProbe101;1");
    EXPECT_EQ(r["atSecond"].toStdString(), "2;1;SetProbe102;2");
    EXPECT_EQ(r["next"].toStdString(), "1;0;SetProbe101;1");
    // "boxes;probe flags;position flags" of the two probes.
    EXPECT_EQ(r["secondOff"].toStdString(), "10;10;10");
    EXPECT_EQ(r["nextWithOneActive"].toStdString(), "1;0;SetProbe101;1");
    EXPECT_EQ(r["allDeactivated"].toStdString(), "00;00;00");
    EXPECT_EQ(r["allActive"].toStdString(), "11;11;11");
    EXPECT_EQ(r["doItWithoutText"].toStdString(), "1;0;SetProbe101;1");
    EXPECT_EQ(r["doIt"].toStdString(), "2;1;SetProbe102;2");
    EXPECT_EQ(r["valueWithoutTarget"].toStdString(), "0");
    EXPECT_EQ(r["valueWithTarget"].toStdString(), "1");
    EXPECT_EQ(r["pulseRunsAgain"].toStdString(), "1");
    EXPECT_EQ(r["errors"].toStdString(), "");
}

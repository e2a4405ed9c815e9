// The amplifier's "Initialize" in the running program on the simulated KORV 5 USB, as a user
// reaches it. Chosen in the amplifier menu while a series records, it asks whether to stop the
// run: "Cancel" lets the series record to its end; "Stop It" stops it, the data file keeps every
// sweep the series stored, and the amplifier is reset once the run has ended. The Amplifier
// window's "Initialize" clicked with a digital output bit and a DA voltage set by hand in the
// I/O control window: the reset brings the digital word back to 0 and clears the DA value, and
// afterwards the output limits and the channel table of the I/O control window are those of
// the amplifier found.
#include "program/tests/AmplMenuKit.h"
#include "program/tests/AmplRunKit.h"
#include "program/tests/AmplTablesKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/RecordingRunKit.h"
#include "program/tests/StoredBundle.h"

#include "acquisition/Boards.h"
#include "acquisition/BoardDriver.h"
#include "acquisition/SimBoardDriver.h"
#include "amplifier/control/Amplifier.h"
#include "app/DragBox.h"
#include "app/MultiCheck.h"
#include "app/PState.h"
#include "devices/IOControl.h"
#include "settings/SetupDialog.h"
#include "settings/Settings.h"
#include "trees/PulsTree.h"
#include "trees/StimPool.h"
#include "trees/Tree.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace {

using namespace RecordingRunKit;

constexpr int kSweeps = 100;  // 8 s: room for the clicks on a loaded machine
constexpr double kInterval = 1e-4;
constexpr double kLevel = 0.4;  // volts, looped back from DA-1 to AD-1

QString InitDir() { return Env("QG_INIT_DIR"); }
void InitReport(const QString& key, const QString& value) { AppendReport(InitDir(), key, value); }

int SweepsOfLastSeries()
{
    TreeNode s = LastSeries();
    return s ? Tree::childCount(s) : 0;
}

// One series of kSweeps sweeps started from the Control window, the amplifier menu's
// "Initialize" chosen once a few sweeps are in, and the run's question answered with `answer`.
// What was asked, the sweeps in the tree at the answer and at the end, and (for "Cancel")
// whether the run recorded on after the answer go into the report under `tag`.
void InitializeWhileRecording(const QString& tag, const QString& answer)
{
    static QString asked[2];
    static std::atomic<int> atAnswer[2];
    const int k = answer == "Stop It" ? 1 : 0;
    new Answerer([k, answer](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->text().startsWith("Initialize - "))
            return false;
        asked[k] = box->text();
        atAnswer[k] = SweepsOfLastSeries();
        return AmplRunKit::PressButton(box, {answer});
    });
    const int seriesBefore = SeriesInTree();
    ASSERT_NO_FATAL_FAILURE(DoubleClickSequence(0));
    ASSERT_TRUE(WaitFor([seriesBefore] { return SeriesInTree() > seriesBefore && SweepsOfLastSeries() >= 3; }))
        << "the series did not record";
    ASSERT_TRUE(PState::Acquiring()) << "the series ended before the click";
    ASSERT_NO_FATAL_FAILURE(AmplMenuKit::ChooseInitializeFromTheAmplifierMenu());
    ASSERT_TRUE(WaitFor([k] { return !asked[k].isEmpty(); })) << "no question while the series recorded";
    // Cancel: the run goes on after the answer (a stopped run is seen by its count at its end).
    const bool recordedOn = !k && WaitFor([k] { return SweepsOfLastSeries() > atAnswer[k] + 1; });
    ASSERT_TRUE(WaitFor([] { return !PState::Acquiring() && !PState::Executing(); }, 60000)) << "the run did not end";
    ASSERT_TRUE(CoreCaughtUp());
    InitReport(tag + "Question", asked[k]);
    InitReport(tag + "AtAnswer", QString::number(atAnswer[k]));
    InitReport(tag + "RecordedOn", recordedOn ? "1" : "0");
    InitReport(tag + "InTree", QString::number(SweepsOfLastSeries()));
}

// The sweeps of the last series in the data file, each trace's samples against the looped-back
// level: the count of sweeps read and of those whose samples all lie at the level.
void ReadTheFile(const QString& tag)
{
    const QString file = ReadReport(InitDir())["file"];
    const StoredBundle::StoredFile f = StoredBundle::ReadOpenBundle(file);
    InitReport(tag + "Why", f.why);
    if (!f.why.isEmpty() || f.groups.empty() || f.groups.back().empty())
        return;
    const StoredBundle::StoredSeries& series = f.groups.back().back();
    int atLevel = 0;
    for (const StoredBundle::StoredSweep& s : series.sweeps) {
        bool ok = !s.traces.empty() && !s.traces.front().values.empty();
        for (double v : ok ? s.traces.front().values : std::vector<double>())
            ok = ok && std::fabs(v - kLevel) < 0.01;
        atLevel += ok ? 1 : 0;
    }
    InitReport(tag + "InFile", QString::number(series.sweeps.size()));
    InitReport(tag + "AtLevel", QString::number(atLevel));
}

// The digital output bit 1 and 1.5 V on DA-1 set in the I/O control window, then "Initialize"
// with its reset answered Yes; the outputs, limits and channel names read back afterwards.
void InitializeAfterOutputsByHand()
{
    QAction* open = ProgramStart::program()->menuAction("Windows_IOControl");
    ASSERT_NE(open, nullptr);
    open->trigger();
    ASSERT_TRUE(WaitFor([] { return Shown("IOControl"); })) << "no I/O control window";
    auto* io = qobject_cast<IOControl*>(Window("IOControl"));
    ASSERT_NE(io, nullptr);
    io->raise();
    QApplication::setActiveWindow(io);
    WaitFor([io] { return QApplication::activeWindow() == io; });
    auto* bits = io->findChild<MultiCheck*>("IOControl_DigBitsOUT");
    auto* dac1 = io->findChild<DragBox*>("IOControl_Dac1");
    ASSERT_TRUE(bits && dac1);
    bits->widgets().at(1)->click();
    InitReport("wordBefore", WaitFor([] { return Boards::DigitalOutWord() == 2; }) ? "2" : QString::number(Boards::DigitalOutWord()));
    TypeAsUser(dac1, "1.5");
    InitReport("daBefore", WaitFor([] { return BoardSeam::Simulated().daLevel(1) == int16_t(1.5 * 3200); })
                               ? "1.5" : QString::number(BoardSeam::Simulated().daLevel(1)));

    static QString question;
    static bool startupShown = false;
    AmplRunKit::AnswerTheResetAndContinueTheStartup(&question, &startupShown);
    ASSERT_NO_FATAL_FAILURE(AmplRunKit::ClickInitialize());
    ASSERT_TRUE(WaitFor([] { return !question.isEmpty(); })) << "no reset question";
    ASSERT_TRUE(WaitFor([] { return Shown("Control") && !Shown("Startup"); }));
    ASSERT_TRUE(CoreCaughtUp());
    InitReport("resetQuestion", question);
    InitReport("wordAfter", QString::number(Boards::DigitalOutWord()));
    InitReport("bitsAfter", WaitFor([bits] { return bits->value() == 0; }) ? "0" : QString::number(bits->value()));
    InitReport("daBoardAfter", QString::number(BoardSeam::Simulated().daLevel(1)));
    InitReport("daShownAfter", WaitFor([dac1] { return std::fabs(dac1->value()) < 1e-9; }) ? "0" : QString::number(dac1->value()));
    OnCore([] {
        InitReport("highestOut", QString::number(legacy::Amplifier::HighestUserOutBit()));
        InitReport("highestIn", QString::number(legacy::Amplifier::HighestUserInBit()));
        const Settings::Values& v = Settings::values();
        const SetupDialog::IoChannel* io = SetupDialog::IoChannelTable();
        InitReport("stimDa", QString::fromLatin1(io[v.holdOut].title) + "/" + io[v.holdOut].unit);
        InitReport("vmonAd", QString::fromLatin1(io[Settings::kDacChannels + v.voltageIn].title) + "/" +
                                 io[Settings::kDacChannels + v.voltageIn].unit);
        InitReport("imonAd", QString::fromLatin1(io[Settings::kDacChannels + v.currentIn].title) + "/" +
                                 io[Settings::kDacChannels + v.currentIn].unit);
    });
}

}  // namespace

TEST(AmplifierInitializeRun, DISABLED_InitializeWhileRecordingAndAfterOutputsByHand)
{
    AmplTablesKit::PutSimulatedAmplifierTables();
    RunOnTheSimulatedBoard(InitDir() + "/init.dat", InitDir(), [] {
        TreeNode seq = StimPool::current ? StimPool::current->rootChild(1) : nullptr;
        ASSERT_NE(seq, nullptr);
        LoopBackSweeps(seq, kSweeps, kInterval, 1, {{kLevel, 0.08}});
        ASSERT_TRUE(CoreCaughtUp());
        ASSERT_NO_FATAL_FAILURE(InitializeWhileRecording("cancel", "Cancel"));

        static QString question;
        static bool startupShown = false, runOn = true;
        AmplRunKit::AnswerTheResetAndContinueTheStartup(&question, &startupShown, &runOn);
        ASSERT_NO_FATAL_FAILURE(InitializeWhileRecording("stop", "Stop It"));
        InitReport("stopReset", WaitFor([] { return !question.isEmpty(); }) ? question : QString());
        InitReport("runOnAtReset", runOn ? "1" : "0");
        ASSERT_TRUE(WaitFor([] { return Shown("Control") && !Shown("Startup"); }));
        ASSERT_TRUE(CoreCaughtUp());
        ReadTheFile("stop");
        InitReport("boardOpen", BoardSeam::Simulated().isOpen() ? "1" : "0");

        ASSERT_NO_FATAL_FAILURE(InitializeAfterOutputsByHand());
        InitReport("done", "1");
    });
}

TEST(AmplifierInitializeProgram, InitializeAsksBeforeItStopsARunAndResetsTheOutputsSetByHand)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    QProcessEnvironment extra;
    extra.insert("QG_INIT_DIR", dir.path());
    const Child run = RunChild("AmplifierInitializeRun.DISABLED_InitializeWhileRecordingAndAfterOutputsByHand",
                               home.path(), extra, 240000);
    ASSERT_EQ(run.exitCode, 0) << run.output.right(8000).toStdString();
    auto r = ReadReport(dir.path());
    ASSERT_EQ(r["done"], "1") << run.output.right(8000).toStdString();

    // Both answers to the question a running series brings.
    struct Case {
        const char* tag;
        bool recordsOn;
    };
    for (const Case& c : {Case{"cancel", true}, Case{"stop", false}}) {
        SCOPED_TRACE(c.tag);
        const QString tag = QString::fromLatin1(c.tag);
        EXPECT_EQ(r[tag + "Question"], "Initialize - A protocol is executing and a series is acquiring:");
        EXPECT_EQ(r[tag + "RecordedOn"], c.recordsOn ? "1" : "0");
        const int atAnswer = r[tag + "AtAnswer"].toInt(), inTree = r[tag + "InTree"].toInt();
        if (c.recordsOn) {
            EXPECT_EQ(inTree, kSweeps) << "the series did not record to its end";
        } else {
            // The sweep under way at the answer is broken off; those before it stay.
            EXPECT_GE(inTree, atAnswer - 1);
            EXPECT_LT(inTree, kSweeps) << "the series was not stopped";
        }
    }
    // The stopped series: every sweep the tree holds is in the file, at the level it recorded,
    // and the amplifier was reset after the run had ended.
    EXPECT_EQ(r["stopWhy"], "");
    EXPECT_EQ(r["stopInFile"], r["stopInTree"]);
    EXPECT_EQ(r["stopAtLevel"], r["stopInTree"]);
    EXPECT_EQ(r["stopReset"], "Reset the KORV5_USB ?");
    EXPECT_EQ(r["runOnAtReset"], "0") << "the reset came while the stopped run still ran";
    EXPECT_EQ(r["boardOpen"], "1");

    // The outputs set by hand, and what the reset leaves.
    EXPECT_EQ(r["wordBefore"], "2");
    EXPECT_EQ(r["daBefore"], "1.5");
    EXPECT_EQ(r["resetQuestion"], "Reset the KORV5_USB ?");
    EXPECT_EQ(r["wordAfter"], "0");
    EXPECT_EQ(r["bitsAfter"], "0");
    EXPECT_EQ(r["daBoardAfter"], "0");
    EXPECT_EQ(r["daShownAfter"], "0");
    // A KORV 5 USB on its interface: 16 digital outputs and inputs, none kept back.
    EXPECT_EQ(r["highestOut"], "15");
    EXPECT_EQ(r["highestIn"], "15");
    EXPECT_EQ(r["stimDa"], "Stim-out/V");
    EXPECT_EQ(r["vmonAd"], "V-mon/V");
    EXPECT_EQ(r["imonAd"], "I-mon/A");
}

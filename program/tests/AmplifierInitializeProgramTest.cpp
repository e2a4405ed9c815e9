// The amplifier's "Initialize" in the running program on the simulated KORV 5 USB, as a user
// reaches it. Chosen in the amplifier menu while a series records, it asks whether to stop the
// run: "Cancel" lets the series record to its end; "Stop It" stops it, the data file keeps every
// sweep the series stored, and the amplifier is reset once the run has ended. Clicked in the
// Amplifier window, and chosen in the amplifier menu, with a digital output bit and a DA voltage
// set by hand in the I/O control window, a holding typed into the Amplifier window and the test
// pulse's amplitude and overlay changed in its window: the reset brings the digital word back
// to 0 and clears the DA value, the holding stays as typed and is put out again, the test pulse
// starts afresh, and the output limits and the channel table of the I/O control window are
// those of the amplifier found.
#include "program/tests/AmplMenuKit.h"
#include "program/tests/AmplRunKit.h"
#include "program/tests/AmplTablesKit.h"
#include "program/tests/ConfigurationKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/RecordingRunKit.h"
#include "program/tests/StoredBundle.h"

#include "acquisition/Boards.h"
#include "acquisition/BoardDriver.h"
#include "acquisition/SimBoardDriver.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/windows/AmplifierForm.h"
#include "amplifier/windows/AmplifierWindow.h"
#include "app/DragBox.h"
#include "app/MultiCheck.h"
#include "app/PState.h"
#include "devices/IOControl.h"
#include "settings/SetupDialog.h"
#include "settings/Settings.h"
#include "trees/PulsTree.h"
#include "trees/StimPool.h"
#include "trees/Tree.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>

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

// The simulated amplifier takes a tenth of its stimulus input as its holding potential.
constexpr double kStimulusInputPerHolding = 10;
constexpr double kHolding = -0.040;  // volts, typed as "-40" in mV

// The stimulus DA's level on the simulated board when it holds `holding`, in board units.
int StimulusLevel(double holding)
{
    return int(std::lround(holding * kStimulusInputPerHolding * BoardSeam::Simulated().daUnitsPerVolt()));
}
bool HoldsOnTheBoard(int da, double holding)
{
    return std::abs(BoardSeam::Simulated().daLevel(da) - StimulusLevel(holding)) <= 1;
}

QWidget* TestPulseWindow()
{
    QAction* open = ProgramStart::program()->menuAction("Windows_TestPulse");
    if (open && !Shown("TestPulse"))
        open->trigger();
    return WaitFor([] { return Shown("TestPulse"); }) ? Window("TestPulse") : nullptr;
}

// The temperature table's file, in a folder of its own beside the report.
QString TemperatureTable() { return InitDir() + "/tables/Temperature.txt"; }

// A temperature table whose every row gives `celsius`: whatever the free AD channel reads, the
// temperature read through it is that value.
bool WriteTheTemperatureTable(double celsius)
{
    QDir().mkpath(InitDir() + "/tables");
    QFile f(TemperatureTable());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate))
        return false;
    f.write(QStringLiteral("9 %1\n-9 %1\n").arg(celsius).toLatin1());
    return true;
}

// The temperature the amplifier monitor reads through the table, once it is `celsius`, else
// what it is.
QString TemperatureRead(double celsius)
{
    const auto read = [] {
        double t = 0;
        OnCore([&t] { t = Settings::values().temperature.Value; });
        return t;
    };
    WaitFor([&read, celsius] { return std::fabs(read() - celsius) < 1e-9; }, 10000);
    return QString::number(read(), 'g', 6);
}

// The Configuration window's Temperature row read from a free AD channel through the table
// file, chosen as a user chooses it; the window closed again.
void ReadTheTemperatureThroughTheTable()
{
    ASSERT_TRUE(WriteTheTemperatureTable(30));
    Amplifier* amplifier = nullptr;
    ASSERT_NO_FATAL_FAILURE(AmplRunKit::OpenAmplifierWindow(amplifier));  // the monitor reads the AD channels
    ConfigurationForm* form = OpenConfiguration();
    ASSERT_NE(form, nullptr);
    const int row = ConfigurationKit::RowOf(form, "Temperature");
    ASSERT_GE(row, 0) << "no temperature row";
    ASSERT_GE(ConfigurationKit::ChooseAFreeAd(form, row), 0) << "no free AD channel";
    static bool asked = false;
    static QString title;
    ConfigurationKit::ChooseALookupTable(form, row, TemperatureTable(), &asked, &title);
    WaitFor([] { return !title.isEmpty() && !QApplication::activeModalWidget(); });
    InitReport("tableTitle", title);
    InitReport("temperatureThroughTable", TemperatureRead(30));
    Window("Configuration")->close();
    ASSERT_TRUE(WaitFor([] { return !Shown("Configuration"); }));
}

// Set by hand before the reset: the digital output bit 1 and 1.5 V on DA-1 in the I/O control
// window, the holding in the Amplifier window, the test pulse's amplitude and its overlay in
// the Test Pulse window, and the temperature table file edited to give `celsius` (`previous`
// in force). Then "Initialize" (the Amplifier window's button, or the entry of the
// amplifier menu) with its reset answered Yes; the outputs, the holding, the test pulse, the
// limits and the channel names read back afterwards, each key under `tag`.
void InitializeAfterOutputsByHand(const QString& tag, bool fromMenu, double previous, double celsius)
{
    const auto report = [&tag](const QString& key, const QString& value) { InitReport(tag + key, value); };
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
    report("wordBefore", WaitFor([] { return Boards::DigitalOutWord() == 2; }) ? "2" : QString::number(Boards::DigitalOutWord()));
    TypeAsUser(dac1, "1.5");
    report("daBefore", WaitFor([] { return BoardSeam::Simulated().daLevel(1) == int16_t(1.5 * 3200); })
                           ? "1.5" : QString::number(BoardSeam::Simulated().daLevel(1)));

    Amplifier* amplifier = nullptr;
    ASSERT_NO_FATAL_FAILURE(AmplRunKit::OpenAmplifierWindow(amplifier));
    DragBox* holding = amplifier->form()->Amplifier_VHold;
    ASSERT_TRUE(WaitFor([holding] { return holding->isVisible() && holding->isEnabled(); })) << "no holding box";
    int stimDa = -1;
    OnCore([&stimDa] { stimDa = Settings::values().holdOut; });
    TypeAsUser(holding, "-40");
    report("holdingBefore", WaitFor([stimDa] { return HoldsOnTheBoard(stimDa, kHolding); })
                                ? "held" : QString::number(BoardSeam::Simulated().daLevel(stimDa)));

    QWidget* pulse = TestPulseWindow();
    ASSERT_NE(pulse, nullptr) << "no Test Pulse window";
    auto* amplitude = pulse->findChild<DragBox*>("TestPulse_Amplitude1");
    auto* overlay = pulse->findChild<QAbstractButton*>("TestPulse_TestOverlay");
    ASSERT_TRUE(amplitude && overlay);
    const double fresh = amplitude->value();
    report("pulseAmplitudeFresh", QString::number(fresh, 'g', 6));
    TypeAsUser(amplitude, "20");
    WaitFor([amplitude, fresh] { return amplitude->value() != fresh; });
    report("pulseAmplitudeTyped", QString::number(amplitude->value(), 'g', 6));
    if (!overlay->isChecked())
        overlay->click();
    report("overlayBefore", WaitFor([overlay] { return overlay->isChecked(); }) ? "1" : "0");
    // The temperature table edited as a user edits its file: what is read keeps the table in
    // force until the tables are read again.
    ASSERT_TRUE(WriteTheTemperatureTable(celsius));
    report("temperatureBefore", TemperatureRead(previous));

    static QString question[2];
    static bool startupShown[2] = {};
    QString* asked = &question[fromMenu ? 1 : 0];
    AmplRunKit::AnswerTheResetAndContinueTheStartup(asked, &startupShown[fromMenu ? 1 : 0]);
    if (fromMenu)
        ASSERT_NO_FATAL_FAILURE(AmplMenuKit::ChooseInitializeFromTheAmplifierMenu());
    else
        ASSERT_NO_FATAL_FAILURE(AmplRunKit::ClickInitialize());
    ASSERT_TRUE(WaitFor([asked] { return !asked->isEmpty(); })) << "no reset question";
    ASSERT_TRUE(WaitFor([] { return Shown("Control") && !Shown("Startup"); }));
    ASSERT_TRUE(CoreCaughtUp());
    report("resetQuestion", *asked);
    report("wordAfter", QString::number(Boards::DigitalOutWord()));
    report("bitsAfter", WaitFor([bits] { return bits->value() == 0; }) ? "0" : QString::number(bits->value()));
    report("daBoardAfter", QString::number(BoardSeam::Simulated().daLevel(1)));
    report("daShownAfter", WaitFor([dac1] { return std::fabs(dac1->value()) < 1e-9; }) ? "0" : QString::number(dac1->value()));
    report("holdingAfter", WaitFor([stimDa] { return HoldsOnTheBoard(stimDa, kHolding); })
                               ? "held" : QString::number(BoardSeam::Simulated().daLevel(stimDa)));
    report("holdingShownAfter",
           WaitFor([holding] { return std::fabs(holding->value() - kHolding) < 1e-6; }) ? "held" : holding->text());
    report("pulseAmplitudeAfter",
           WaitFor([amplitude, fresh] { return amplitude->value() == fresh; }) ? QString::number(fresh, 'g', 6)
                                                                             : QString::number(amplitude->value(), 'g', 6));
    report("overlayAfter", WaitFor([overlay] { return !overlay->isChecked(); }) ? "0" : "1");
    report("temperatureAfter", TemperatureRead(celsius));
    OnCore([&report] {
        report("highestOut", QString::number(legacy::Amplifier::HighestUserOutBit()));
        report("highestIn", QString::number(legacy::Amplifier::HighestUserInBit()));
        const Settings::Values& v = Settings::values();
        const SetupDialog::IoChannel* io = SetupDialog::IoChannelTable();
        report("stimDa", QString::fromLatin1(io[v.holdOut].title) + "/" + io[v.holdOut].unit);
        report("vmonAd", QString::fromLatin1(io[Settings::kDacChannels + v.voltageIn].title) + "/" +
                             io[Settings::kDacChannels + v.voltageIn].unit);
        report("imonAd", QString::fromLatin1(io[Settings::kDacChannels + v.currentIn].title) + "/" +
                             io[Settings::kDacChannels + v.currentIn].unit);
    });
    // The holding goes back to 0 for the next round, as a user leaves it.
    TypeAsUser(holding, "0");
    WaitFor([stimDa] { return HoldsOnTheBoard(stimDa, 0); });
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

        ASSERT_NO_FATAL_FAILURE(ReadTheTemperatureThroughTheTable());
        ASSERT_NO_FATAL_FAILURE(InitializeAfterOutputsByHand("button.", false, 30, 40));
        ASSERT_NO_FATAL_FAILURE(InitializeAfterOutputsByHand("menu.", true, 40, 50));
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

    // The temperature read through a table file chosen in the Configuration window.
    EXPECT_EQ(r["tableTitle"], "Temperature Lookup Table");
    EXPECT_EQ(r["temperatureThroughTable"], "30");
    // What was set by hand, and what the reset leaves, from either place a user initialises;
    // the table file edited before each with a temperature of its own.
    struct Via {
        const char* tag;
        const char* edited;  // the temperature every row of the edited file gives
        const char* before;  // the temperature in force until the tables are read again
    };
    for (const Via& via : {Via{"button.", "40", "30"}, Via{"menu.", "50", "40"}}) {
        SCOPED_TRACE(via.tag);
        const auto at = [&r, &via](const char* key) { return r[QString::fromLatin1(via.tag) + key]; };
        EXPECT_EQ(at("temperatureBefore"), via.before);
        EXPECT_EQ(at("temperatureAfter"), via.edited) << "the edited table file was not read again";
        EXPECT_EQ(at("wordBefore"), "2");
        EXPECT_EQ(at("daBefore"), "1.5");
        EXPECT_EQ(at("holdingBefore"), "held");
        EXPECT_NE(at("pulseAmplitudeTyped"), at("pulseAmplitudeFresh"));
        EXPECT_EQ(at("overlayBefore"), "1");
        EXPECT_EQ(at("resetQuestion"), "Reset the KORV5_USB ?");
        EXPECT_EQ(at("wordAfter"), "0");
        EXPECT_EQ(at("bitsAfter"), "0");
        EXPECT_EQ(at("daBoardAfter"), "0");
        EXPECT_EQ(at("daShownAfter"), "0");
        // The holding survives the reset: shown as typed and put out again.
        EXPECT_EQ(at("holdingAfter"), "held");
        EXPECT_EQ(at("holdingShownAfter"), "held");
        // The test pulse starts afresh, as in a new window.
        EXPECT_EQ(at("pulseAmplitudeAfter"), at("pulseAmplitudeFresh"));
        EXPECT_EQ(at("overlayAfter"), "0");
        // A KORV 5 USB on its interface: 16 digital outputs and inputs, none kept back.
        EXPECT_EQ(at("highestOut"), "15");
        EXPECT_EQ(at("highestIn"), "15");
        EXPECT_EQ(at("stimDa"), "Stim-out/V");
        EXPECT_EQ(at("vmonAd"), "V-mon/V");
        EXPECT_EQ(at("imonAd"), "I-mon/A");
    }
}

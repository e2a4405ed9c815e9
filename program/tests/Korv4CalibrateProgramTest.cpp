// Calibrate in the started program, on the simulated KORV 5 USB with its service bench: a user
// chooses Calibrate in the amplifier menu's "Calibrate" submenu, answers the question, shields
// the probe, connects the model circuit when asked (the limits are the range file in the
// program's folder), and the run checks the head stage and goes through the unit's
// calibration. On a bench with
// one fault, the reference's gain, the step's failure is shown, the unit's lines say it failed,
// nothing of it is written, no temporary file is left, and the final message tells of the
// errors. On the healthy unit the whole calibration runs: the tables are written and read back
// with the bench's values, and the amplifier works on them. The wall and simulated times of the
// command go to the report.
#include "program/tests/AmplRunKit.h"
#include "program/tests/AmplTablesKit.h"
#include "program/tests/ProbeSelectorKit.h"
#include "program/tests/AmplMenuKit.h"
#include "program/tests/ProgramRunKit.h"

#include "acquisition/BoardDriver.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Korv4Scale.h"
#include "amplifier/service/Korv4TestWindow.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/sim/SimKorvAmplifier.h"
#include "base/DateTime.h"
#include "settings/Startup.h"
#include "tools/Notebook.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <cstring>
#include <vector>

namespace {

using namespace AmplMenuKit;
using namespace AmplRunKit;
using namespace ProgramRunKit;

QString CalibrateDir() { return Env("QG_CALIBRATE_DIR"); }
void CalibrateReport(const QString& key, const QString& value) { AppendReport(CalibrateDir(), key, value); }

// Every message box of the command: its text is kept, and it gets the answer a user gives.
std::vector<QString>& Boxes()
{
    static std::vector<QString> texts;
    return texts;
}

void AnswerTheCommand()
{
    new Answerer([](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        static QPointer<QMessageBox> last;
        if (!box || box == last)
            return false;
        last = box;
        const QString text = box->text();
        Boxes().push_back(text);
        QString button = "OK";
        if (text.startsWith("Calibrate the "))
            button = text.contains(" all or the active ") ? "All" : "Yes";
        else if (text.startsWith("It seems that there is something connected to the head stage"))
            button = "Abort";
        else if (text.startsWith("Please remove anything from the probe") ||
                 text.startsWith("Please remove anything from ALL probes")) {
            // The user shields the probe input.
            if (SimKorvAmplifier* amp = legacy::Amplifier::SimulatedAmplifier())
                amp->setCell(SimKorvAmplifier::ModelCircuit(2));
            button = "Continue";
        }
        else if (text.startsWith("Please connect the ")) {
            // The user connects the model circuit with its switch at 10 MOhm.
            if (SimKorvAmplifier* amp = legacy::Amplifier::SimulatedAmplifier())
                amp->setCell(SimKorvAmplifier::ModelCircuit(0));
            button = "Continue";
        }
        if (PressButton(box, {button}))
            return false;  // keep answering the command's next boxes
        // A box the user was not told about: its default button, so that the run goes on and
        // its end tells what happened.
        if (QAbstractButton* b = box->defaultButton() ? box->defaultButton() : box->buttons().value(0))
            b->click();
        return false;
    });
}

QByteArray ReadAll(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString NotebookText()
{
    Quellograph* p = ProgramStart::program();
    return p && p->notebook() ? p->notebook()->toPlainText() : QString();
}

}  // namespace

namespace {

QString TablesFolder() { return QDir::homePath() + "/Documents/YELM/Quellograph"; }

// The scale record and the C-fast table a file holds, read as the program reads them.
bool ReadScale(const QString& name, ScaleRecord& r)
{
    QByteArray bytes = ReadAll(name);
    char serial[16] = {};
    char letter = 0;
    return !bytes.isEmpty() &&
           Korv4Scale::ScaleFromFileImage(reinterpret_cast<uint8_t*>(bytes.data()), int32_t(bytes.size()), r,
                                          int32_t(sizeof r), "", 0, serial, letter);
}
bool ReadCFast(const QString& name, CFastTable& t)
{
    QByteArray bytes = ReadAll(name);
    return !bytes.isEmpty() && Korv4Scale::CFastFromFileImage(reinterpret_cast<uint8_t*>(bytes.data()),
                                                              int32_t(bytes.size()), t, int32_t(sizeof t));
}

// Calibrate chosen in the amplifier menu's "Test and Calibrate" submenu as a user chooses it, and
// waited for until it has run (up to `ms`); its wall and simulated time, the texts of its boxes,
// its last box, the notebook and any temporary file left go to the report.
void CalibrateAndReport(int ms)
{
    QElapsedTimer wall;
    wall.start();
    const double simulatedStart = DateTime::Now();
    ASSERT_NO_FATAL_FAILURE(ChooseAmplifierMenuEntry("Test and Calibrate/Calibrate"));
    ASSERT_TRUE(WaitFor([] { return Korv4TestWindow::CommandRunning(); }));
    ASSERT_TRUE(WaitFor([] { return !Korv4TestWindow::CommandRunning(); }, ms));
    CalibrateReport("wallSeconds", QString::number(wall.elapsed() / 1000.0, 'f', 2));
    CalibrateReport("simulatedSeconds", QString::number(DateTime::Now() - simulatedStart, 'f', 1));
    QStringList boxes;
    for (const QString& b : Boxes())
        boxes << b.left(100).replace('\n', ' ').replace('\r', ' ');
    CalibrateReport("boxes", boxes.join("|"));
    CalibrateReport("last", Boxes().empty() ? QString() : Boxes().back());
    QString lines = NotebookText();
    CalibrateReport("notebook", lines.replace('\n', '|'));
    CalibrateReport("temporaryFiles", QDir(TablesFolder()).entryList({"*_temp*"}, QDir::Files).join(","));
}

// The tables of a unit as its files hold them, under keys that begin with `prefix`.
void ReportTables(const QString& prefix, const ScaleRecord& scale, const CFastTable& cfast)
{
    CalibrateReport(prefix + "cfastDacScale", QString::number(scale.CFastDacScale, 'g', 9));
    CalibrateReport(prefix + "injection1pF", QString::number(scale.CSlowInjection[2], 'g', 9));
    CalibrateReport(prefix + "holdingDacScale", QString::number(scale.HoldingDacScale, 'g', 9));
    CalibrateReport(prefix + "scaleDate", QString::fromLatin1(scale.CalibDate));
    QStringList intervals;
    for (int x = 0; x < 3; ++x)
        intervals << QString::number(Korv4Scale::CFastValue(cfast, 769 * x) * 1e6, 'g', 6);
    CalibrateReport(prefix + "cfastIntervals", intervals.join(","));
}

// The command as a user runs it from the menu, on the simulated amplifier as setUp leaves it.
void CalibrateFromTheMenu(const std::function<void(SimKorvAmplifier&)>& setUp)
{
    RunOnTheSimulatedKorv5([setUp] {
        AnswerTheCommand();
        SimKorvAmplifier* amp = legacy::Amplifier::SimulatedAmplifier();
        ASSERT_NE(amp, nullptr);
        setUp(*amp);
        const QString tables = TablesFolder();
        const QByteArray scaleBefore = ReadAll(tables + "/SCALE-000001.KORV");
        const QByteArray cfastBefore = ReadAll(tables + "/CFAST-000001.KORV");
        ASSERT_NO_FATAL_FAILURE(CalibrateAndReport(600000));
        const bool same = !scaleBefore.isEmpty() && ReadAll(tables + "/SCALE-000001.KORV") == scaleBefore &&
                          ReadAll(tables + "/CFAST-000001.KORV") == cfastBefore;
        CalibrateReport("tablesAsBefore", same ? "1" : "0");
        CalibrateReport("tableFiles", QDir(tables).entryList({"*.KORV"}, QDir::Files).join(","));
        // The tables as the files hold them now, and whether the re-initialised amplifier works
        // on them.
        ScaleRecord scale{};
        CFastTable cfast{};
        if (ReadScale(tables + "/SCALE-000001.KORV", scale) && ReadCFast(tables + "/CFAST-000001.KORV", cfast)) {
            ReportTables("", scale, cfast);
            const ScaleRecord& working = KorvStorage::WorkingScale();
            const bool runsOnThem = std::memcmp(working.Label, scale.Label, sizeof scale.Label) == 0 &&
                                    working.CFastDacScale == scale.CFastDacScale &&
                                    std::memcmp(&KorvStorage::WorkingCFast(), &cfast, sizeof cfast) == 0;
            CalibrateReport("amplifierOnTheNewTables", runsOnThem ? "1" : "0");
        }
        ScaleRecord ext{};
        if (ReadScale(tables + "/SCALE-000001_Ext.KORV", ext))
            CalibrateReport("extCFastDacScale", QString::number(ext.CFastDacScale, 'g', 9));
        CalibrateReport("done", "1");
    });
}

}  // namespace

TEST(Korv4CalibrateRun, DISABLED_CalibrateTheSimulatedAmplifier)
{
    // One fault of the simulated amplifier: its reference follows the stimulus DA by a gain out
    // of its limits.
    CalibrateFromTheMenu([](SimKorvAmplifier& amp) { amp.commandBench.mux[SimKorvAmplifier::kVref].gain = 1.3; });
}

TEST(Korv4CalibrateRun, DISABLED_CalibrateTheHealthyUnit)
{
    CalibrateFromTheMenu([](SimKorvAmplifier&) {});
}

namespace {

// Calibrate for all units, from the menu as a user runs it, once setUp has made the started
// program's amplifier what the test needs; the tables of the units whose files end so are
// reported as the program reads them.
void CalibrateAllFromTheMenu(const QStringList& endings, const std::function<void()>& setUp)
{
    RunOnTheFirstAmplifierWithoutAFile([endings, setUp] {
        setUp();
        if (::testing::Test::HasFatalFailure())
            return;
        SimKorvAmplifier* amp = legacy::Amplifier::SimulatedAmplifier();
        ASSERT_NE(amp, nullptr);
        CalibrateReport("amplifiers", QString::number(AmplTypes::Description().AmplifierCount));
        CalibrateReport("probes", QString::number(AmplTypes::Description().ProbeCount));
        AnswerTheCommand();
        ASSERT_NO_FATAL_FAILURE(CalibrateAndReport(900000));
        const QString tables = TablesFolder();
        // The channels the command's runs played and read, and the runs at each probe.
        QStringList da, ad;
        int runsAt[2] = {0, 0};
        for (const SimKorvAmplifier::Run& r : amp->runs()) {
            for (int16_t c : r.daChannels)
                if (!da.contains(QString::number(c)))
                    da << QString::number(c);
            for (int16_t c : r.adChannels)
                if (!ad.contains(QString::number(c)))
                    ad << QString::number(c);
            if (r.probe == 0 || r.probe == 1)
                ++runsAt[r.probe];
        }
        CalibrateReport("daChannels", da.join(","));
        CalibrateReport("adChannels", ad.join(","));
        CalibrateReport("runsAtProbe1", QString::number(runsAt[0]));
        CalibrateReport("runsAtProbe2", QString::number(runsAt[1]));
        // Each unit's files as they are now, read as the program reads them.
        for (const QString& ending : endings) {
            ScaleRecord scale{}, ext{};
            CFastTable cfast{};
            if (!ReadScale(tables + "/SCALE-000001." + ending, scale) ||
                !ReadScale(tables + "/SCALE-000001_Ext." + ending, ext) ||
                !ReadCFast(tables + "/CFAST-000001." + ending, cfast))
                continue;
            CalibrateReport(ending + "label", QString::fromLatin1(scale.Label));
            CalibrateReport(ending + "extCFastDacScale", QString::number(ext.CFastDacScale, 'g', 9));
            ReportTables(ending, scale, cfast);
        }
        CalibrateReport("done", "1");
    });
}

}  // namespace

// A unit of two amplifiers, each with its tables of before in the settings folder.
TEST(Korv4CalibrateRun, DISABLED_CalibrateBothAmplifiers)
{
    AmplTablesKit::PutSimulatedAmplifierTables();
    const QString tables = TablesFolder();
    for (const char* word : {"SCALE", "CFAST"})
        ASSERT_TRUE(QFile::copy(tables + "/" + word + "-000001.KORV", tables + "/" + word + "-000001.KOR2"));
    legacy::Amplifier::UseSimulatedAmplifiers(2);
    BoardSeam::SelectSimulated(true);
    CalibrateAllFromTheMenu({"KORV", "KOR2"}, [] {});
}

// The amplifier with its probe selector of two probes in use, each probe with its tables.
TEST(Korv4CalibrateRun, DISABLED_CalibrateBothProbes)
{
    AmplTablesKit::PutSimulatedAmplifierTables();
    ProbeSelectorKit::PutTheSecondProbesTables();
    BoardSeam::SelectSimulated(true);
    CalibrateAllFromTheMenu({"KORV", "KORV_2"}, [] { ProbeSelectorKit::UseTwoProbes(); });
}

namespace {

// The child's report.
std::map<QString, QString> RunCalibrateChild(const char* child)
{
    QTemporaryDir home, tmp;
    EXPECT_TRUE(home.isValid() && tmp.isValid());
    const QString keep = Env("QG_CALIBRATE_KEEP");
    const QString dir = keep.isEmpty() ? tmp.path() : keep;
    QFile::remove(dir + "/report.txt");
    QProcessEnvironment extra;
    extra.insert("QG_CALIBRATE_DIR", dir);
    const Child run = RunChild(child, home.path(), extra, 600000);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    auto r = ReadReport(dir);
    EXPECT_EQ(r["done"], "1") << run.output.toStdString();
    std::printf("Calibrate: wall time %s s, simulated time %s s\n", r["wallSeconds"].toStdString().c_str(),
                r["simulatedSeconds"].toStdString().c_str());
    return r;
}

// The notebook lines of a calibration of every unit named in `units`: first each one's
// calibration and C-fast table, then each one's VpOffset of both stimulus ranges.
QStringList CalibrationOrder(const QStringList& units)
{
    QStringList order;
    for (const QString& unit : units)
        for (const char* line : {": Calibrating ...           |", ": Calibration successful!   |",
                                 ": Generating CFast Table ...|", ": Generating CFast Table successful!|"})
            order << unit + line;
    for (const QString& unit : units)
        for (const char* line : {": Calibrating VpOffset...|", ": Calibrating VpOffset successful.|",
                                 ": Calibrating VpOffset Ext.Stim.Range successful.|"})
            order << unit + line;
    return order;
}

// The tables of the unit whose files end in `ending` as the report holds them: dated, with the
// bench circuits' scales (the C-slow injection's too when `injection`) and C-fast intervals.
void ExpectTheBenchsTables(std::map<QString, QString>& r, const QString& e, bool injection)
{
    const SimKorvAmplifier::CalibrationCircuits truth{};
    ASSERT_FALSE(r[e + "scaleDate"].isEmpty()) << r["notebook"].toStdString();
    EXPECT_NEAR(r[e + "cfastDacScale"].toDouble(), truth.cfastAmpScale, 0.002 * truth.cfastAmpScale);
    EXPECT_NEAR(r[e + "extCFastDacScale"].toDouble(), truth.cfastAmpScale * truth.extRangeFactor,
                0.002 * truth.cfastAmpScale * truth.extRangeFactor);
    if (injection) {
        EXPECT_NEAR(r[e + "injection1pF"].toDouble(), truth.injection[0], 0.005 * truth.injection[0]);
    }
    EXPECT_NEAR(r[e + "holdingDacScale"].toDouble(), truth.vpScale, 0.002 * truth.vpScale);
    EXPECT_EQ(r[e + "cfastIntervals"], "15,5,5");
}

// The lines appear in the notebook in this order.
void ExpectInOrder(const QString& nb, const QStringList& order)
{
    int at = 0;
    for (const QString& line : order) {
        const int found = nb.indexOf(line, at);
        EXPECT_GE(found, 0) << line.toStdString() << " in " << nb.toStdString();
        if (found >= 0)
            at = found + line.size();
    }
}

}  // namespace

TEST(Korv4CalibrateProgram, CalibrateFromTheMenuRunsTheUnitAndWritesNothingOfAFailedOne)
{
    auto r = RunCalibrateChild("Korv4CalibrateRun.DISABLED_CalibrateTheSimulatedAmplifier");
    ASSERT_EQ(r["done"], "1");
    const QString boxes = r["boxes"];
    EXPECT_TRUE(boxes.contains("Calibrate the KORV5_USB.")) << boxes.toStdString();
    EXPECT_TRUE(boxes.contains("Please remove anything from the probe and shield the probe input"))
        << boxes.toStdString();
    EXPECT_TRUE(boxes.contains("Calibration failed - Error in InitialSetup: StimDac to Vref gain"))
        << boxes.toStdString();
    EXPECT_EQ(r["last"], "Some errors occurred during the calibration!") << boxes.toStdString();
    ExpectInOrder(r["notebook"], {"KORV5_USB: Calibrating ...           |", "KORV5_USB: Calibration failed!|",
                                  "No VpOffset Calibration performed."});
    // Nothing of the failed unit is written, and no temporary file is left.
    EXPECT_EQ(r["tablesAsBefore"], "1");
    EXPECT_EQ(r["temporaryFiles"], "");
}

// The healthy unit: the HF calibration, the C-fast table and the VpOffset of both stimulus
// ranges run to their end, and the amplifier starts again on the tables written.
TEST(Korv4CalibrateProgram, CalibrateFromTheMenuCalibratesAHealthyUnitAndWritesItsTables)
{
    auto r = RunCalibrateChild("Korv4CalibrateRun.DISABLED_CalibrateTheHealthyUnit");
    ASSERT_EQ(r["done"], "1");
    const QString boxes = r["boxes"];
    EXPECT_TRUE(boxes.contains("Please connect the ")) << boxes.toStdString();
    EXPECT_FALSE(boxes.contains("Calibration failed - ")) << boxes.toStdString();
    EXPECT_EQ(r["last"], "Calibration successful.") << boxes.toStdString() << r["notebook"].toStdString();
    ExpectInOrder(r["notebook"], {"KORV5_USB: Calibrating ...           |",
                                  "KORV5_USB: Calibration successful!   |",
                                  "KORV5_USB: Generating CFast Table ...|",
                                  "KORV5_USB: Generating CFast Table successful!|",
                                  "KORV5_USB: Calibrating VpOffset...|",
                                  "KORV5_USB: Calibrating VpOffset successful.|",
                                  "KORV5_USB: Calibrating VpOffset Ext.Stim.Range successful.|"});
    // The tables read back carry what the bench's circuits need, and the amplifier works on them.
    EXPECT_EQ(r["tablesAsBefore"], "0");
    const SimKorvAmplifier::CalibrationCircuits truth{};
    EXPECT_NEAR(r["cfastDacScale"].toDouble(), truth.cfastAmpScale, 0.002 * truth.cfastAmpScale);
    EXPECT_NEAR(r["injection1pF"].toDouble(), truth.injection[0], 0.005 * truth.injection[0]);
    EXPECT_NEAR(r["holdingDacScale"].toDouble(), truth.vpScale, 0.002 * truth.vpScale);
    EXPECT_NEAR(r["extCFastDacScale"].toDouble(), truth.cfastAmpScale * truth.extRangeFactor,
                0.002 * truth.cfastAmpScale * truth.extRangeFactor);
    EXPECT_EQ(r["cfastIntervals"], "15,5,5");
    EXPECT_EQ(r["amplifierOnTheNewTables"], "1");
    // The re-initialisation reports the date of the tables it loaded: the new ones.
    ASSERT_FALSE(r["scaleDate"].isEmpty());
    ExpectInOrder(r["notebook"], {"CFast Table saved.|", "Calibration date of KORV5_USB: " + r["scaleDate"]});
    EXPECT_EQ(r["temporaryFiles"], "") << r["tableFiles"].toStdString();
}

// A unit of two amplifiers: the calibration of each runs on the stimulus DA and monitor ADs of
// its own, and both amplifiers' tables are written and read back with the bench's values.
TEST(Korv4CalibrateProgram, CalibrateAllCalibratesBothAmplifiersOfAUnitAndWritesTheirTables)
{
    auto r = RunCalibrateChild("Korv4CalibrateRun.DISABLED_CalibrateBothAmplifiers");
    ASSERT_EQ(r["done"], "1");
    ASSERT_EQ(r["amplifiers"], "2") << r["notebook"].toStdString();
    const QString boxes = r["boxes"];
    EXPECT_TRUE(boxes.contains("This will take about 10 min for each amplifier.")) << boxes.toStdString();
    EXPECT_TRUE(boxes.contains("Please remove anything from ALL probes and shield ALL probe inputs"))
        << boxes.toStdString();
    EXPECT_FALSE(boxes.contains("Calibration failed - ")) << boxes.toStdString();
    EXPECT_EQ(r["last"], "Calibration successful.") << boxes.toStdString() << r["notebook"].toStdString();
    ExpectInOrder(r["notebook"], CalibrationOrder({"KORV5_USB/2, 1. amplifier", "KORV5_USB/2, 2. amplifier"}));
    // The second amplifier's stimulus DA and current monitor AD were used beside the first's.
    const QStringList da = r["daChannels"].split(','), ad = r["adChannels"].split(',');
    for (const char* c : {"3", "2"})
        EXPECT_TRUE(da.contains(c)) << c << " in " << r["daChannels"].toStdString();
    for (const char* c : {"6", "4"})
        EXPECT_TRUE(ad.contains(c)) << c << " in " << r["adChannels"].toStdString();
    for (const char* ending : {"KORV", "KOR2"}) {
        SCOPED_TRACE(ending);
        ASSERT_NO_FATAL_FAILURE(ExpectTheBenchsTables(r, ending, true));
    }
    // Each record is named after its amplifier.
    EXPECT_EQ(r["KORVlabel"], "KORV5_USB/0/0");
    EXPECT_EQ(r["KOR2label"], "KORV5_USB/1/0");
    EXPECT_EQ(r["temporaryFiles"], "");
}

// A probe selector of two probes: each probe is calibrated while the selector stands at it,
// and its tables go to the files of its position with the bench's values.
TEST(Korv4CalibrateProgram, CalibrateAllCalibratesEachProbeOfTheSelectorAndWritesItsTables)
{
    auto r = RunCalibrateChild("Korv4CalibrateRun.DISABLED_CalibrateBothProbes");
    ASSERT_EQ(r["done"], "1");
    ASSERT_EQ(r["probes"], "2") << r["notebook"].toStdString();
    const QString boxes = r["boxes"];
    EXPECT_TRUE(boxes.contains("This will take about 10 min for each probe.")) << boxes.toStdString();
    EXPECT_FALSE(boxes.contains("Calibration failed - ")) << boxes.toStdString();
    EXPECT_EQ(r["last"], "Calibration successful.") << boxes.toStdString() << r["notebook"].toStdString();
    ExpectInOrder(r["notebook"], CalibrationOrder({"KORV5_USB, 1. probe", "KORV5_USB, 2. probe"}));
    EXPECT_GT(r["runsAtProbe1"].toInt(), 100);
    EXPECT_GT(r["runsAtProbe2"].toInt(), 100);
    for (const char* ending : {"KORV", "KORV_2"}) {
        SCOPED_TRACE(ending);
        ASSERT_NO_FATAL_FAILURE(ExpectTheBenchsTables(r, ending, false));
    }
    EXPECT_EQ(r["KORVlabel"], "KORV5_USB/0/1");
    EXPECT_EQ(r["KORV_2label"], "KORV5_USB/0/2");
    EXPECT_EQ(r["temporaryFiles"], "");
}

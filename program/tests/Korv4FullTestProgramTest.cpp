// Full Test in the started program, on the simulated KORV 5 USB whose service bench is in place
// while the command runs: the user opens the Amplifier window, chooses Full Test in the
// Calibrate menu (the limits are the range file in the program's folder), wires the cables as the
// cable tests ask and removes them again, and the amplifier's mux gain lies out of its limits.
// The status says so with the maker's contact, the protocol is written where the user says and
// printed to a PDF file; Save Protocol and Print Protocol File then do the same from the menu.
// The Control window's Store, clicked while the test runs, is refused.
#include "program/tests/AmplMenuKit.h"
#include "program/tests/AmplRunKit.h"
#include "program/tests/ProgramRunKit.h"

#include "acquisition/BoardDriver.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/windows/AmplifierWindow.h"
#include "amplifier/service/Korv4TestMenu.h"
#include "amplifier/service/Korv4TestWindow.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/sim/SimKorvAmplifier.h"
#include "amplifier/service/tests/HealthyProtocol.h"
#include "amplifier/service/tests/Korv4CableList.h"
#include "base/DateTime.h"
#include "settings/Startup.h"
#include "program/ProgramStart.h"
#include "program/Quellograph.h"
#include "tools/Notebook.h"
#include "trees/Bundle.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QScreen>
#include <QtPrintSupport/QPageSetupDialog>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinter>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace AmplMenuKit;
using namespace AmplRunKit;
using namespace ProgramRunKit;

QString FullTestDir() { return Env("QG_FULLTEST_DIR"); }
void FullTestReport(const QString& key, const QString& value) { AppendReport(FullTestDir(), key, value); }

// What the user answered, in order, and what the run measured.
struct FullTestUser {
    QStringList asked;
    QString status;
    QString proposedSave;
    int printDialogs = 0;
    double simulatedStart = 0, simulatedEnd = 0;
    QElapsedTimer wall;
    qint64 wallMs = 0;
    QString saveAs;   // the file the user names in the save dialog
    QString printPdf; // the PDF file of the next print
    QString cables;   // the cables the question listed
};

FullTestUser& User()
{
    static FullTestUser user;
    return user;
}

// The user plugs the front cables the cable question lists, and removes them when asked.
void FullTestWire(const QString& list)
{
    legacy::Amplifier::SimulatedAmplifier()->setFrontCables(korv4cables::AsListed(list.toStdString()));
}

// The user at the program's questions until the timer goes.
QTimer* FullTestAnswerEverything()
{
    auto* timer = new QTimer();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        FullTestUser& u = User();
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            const QString text = box->text();
            u.asked << text.left(60).replace('\r', ' ').replace('\n', ' ');
            if (text.startsWith("Calibrate the ")) {
                PressButton(box, {"Yes"});
            } else if (text.startsWith("Test the ")) {
                u.wall.start();
                u.simulatedStart = DateTime::Now();
                PressButton(box, {"Yes"});
            } else if (text.startsWith("Please Connect:")) {
                u.cables = box->informativeText();
                FullTestWire(u.cables);
                PressButton(box, {"OK"});
            } else if (text.startsWith("Connect: Dac-")) {
                PressButton(box, {"Done"});
            } else if (text.startsWith("Please, remove now all BNC-cables.")) {
                FullTestWire(QString());
                PressButton(box, {"OK", "Ok"});
            } else if (text.startsWith("Status of ")) {
                u.simulatedEnd = DateTime::Now();
                u.wallMs = u.wall.elapsed();
                u.status = text;
                box->grab().save(FullTestDir() + "/status.png");
                const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
                FullTestReport("statusOnScreen", screen.contains(box->frameGeometry()) ? "1" : "0");
                FullTestReport("statusButtons", QString::number(box->buttons().size()));
                PressButton(box, {"Ok"});
            } else if (text.contains("shield")) {
                legacy::Amplifier::SimulatedAmplifier()->setCell(SimKorvAmplifier::ModelCircuit(2));
                PressButton(box, {"Continue"});
            } else if (text.contains("0.5 GOhm")) {
                legacy::Amplifier::SimulatedAmplifier()->setCell(SimKorvAmplifier::ModelCircuit(1));
                PressButton(box, {"Continue"});
            } else if (text.contains("10 MOhm")) {
                legacy::Amplifier::SimulatedAmplifier()->setCell(SimKorvAmplifier::ModelCircuit(0));
                PressButton(box, {"Continue"});
            } else if (text.startsWith("Do you want to print it now?")) {
                PressButton(box, {"Yes"});
            } else if (!PressButton(box, {"Continue", "OK", "Ok"})) {
                box->close();
            }
            return;
        }
        if (auto* d = qobject_cast<QFileDialog*>(w)) {
            const QString title = d->windowTitle();
            if (title.startsWith("File to load: ")) {
                // The program's folder holds the range file: the question is noted, not answered.
                u.asked << title;
                QMetaObject::invokeMethod(d, "reject");
            } else if (title == "Protocol file to write:") {
                if (u.proposedSave.isEmpty())
                    u.proposedSave = d->selectedFiles().value(0);
                ChooseInFileDialog(d, u.saveAs);
            } else if (title == "Protocol file to print:") {
                ChooseInFileDialog(d, u.saveAs);
            }
            return;
        }
        if (auto* d = qobject_cast<QPageSetupDialog*>(w)) {
            QMetaObject::invokeMethod(d, "accept");
            return;
        }
        if (auto* d = qobject_cast<QPrintDialog*>(w)) {
            if (auto* printers = d->findChild<QComboBox*>(QStringLiteral("printers")))
                for (int i = 0; i < printers->count(); ++i)
                    if (printers->itemText(i).contains(QStringLiteral("PDF")))
                        printers->setCurrentIndex(i);
            if (auto* name = d->findChild<QLineEdit*>(QStringLiteral("filename")))
                name->setText(u.printPdf);
            ++u.printDialogs;
            QMetaObject::invokeMethod(d, "accept");
            if (d->printer()->outputFileName().isEmpty())
                d->printer()->setOutputFileName(u.printPdf);
        }
    });
    timer->start();
    return timer;
}

bool FullTestIdle() { return !Korv4TestWindow::CommandRunning(); }

// The Amplifier window open, whose partner asks for the cables of the cable tests.
void ShowTheAmplifierWindow()
{
    Amplifier* window = nullptr;
    OpenAmplifierWindow(window);
}

// The user at the program's questions until the timer returned goes, naming Selftest.txt of the
// report folder in the save dialog and printing to its fulltest.pdf.
std::unique_ptr<QTimer> UserAtTheQuestions()
{
    FullTestUser& u = User();
    u.saveAs = FullTestDir() + "/Selftest.txt";
    u.printPdf = FullTestDir() + "/fulltest.pdf";
    return std::unique_ptr<QTimer>(FullTestAnswerEverything());
}

QString NotebookText()
{
    Notebook* n = ProgramStart::program()->notebook();
    return n ? n->toPlainText() : QString();
}

// The Control window's Store clicked while the command runs (the Control window shows it and no
// question of the test is up): the command is a running activity, Store is refused. Reported:
// whether the refusal (its text names the state at the click) reached the notebook, the check
// mark before and after the click, the error pane's new lines, and whether a data file was
// opened meanwhile (none was open).
void ClickStoreWhileTheCommandRuns(const QString& command)
{
    QWidget* control = Window("Control");
    auto* store = control ? control->findChild<QAbstractButton*>("Control_Store") : nullptr;
    auto* operation = control ? control->findChild<QLabel*>("Control_Operation") : nullptr;
    ASSERT_TRUE(store && operation) << "the Control window lacks Store or its operation text";
    ASSERT_TRUE(WaitFor([&] {
        return Korv4TestWindow::CommandRunning() && operation->text() == command && store->isEnabled() &&
               !QApplication::activeModalWidget();
    })) << "the Control window does not show " << command.toStdString() << ": " << operation->text().toStdString();
    const QString refusal = QStringLiteral("Operation impossible when running: Store Data");
    const int notes = NotebookText().count(refusal);
    const QString errors = ErrorLines();
    const bool before = store->isChecked();
    QTest::mouseClick(store, Qt::LeftButton);
    const bool noted = WaitFor([&] { return NotebookText().count(refusal) > notes; });
    FullTestReport("storeRefused", noted ? "1" : "0");
    FullTestReport("storeChecked", QStringLiteral("%1>%2").arg(before).arg(store->isChecked()));
    FullTestReport("storeErrors", ErrorLinesSince(errors));
    ASSERT_TRUE(WaitFor(FullTestIdle, 120000)) << command.toStdString() << " did not end";
    auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
    FullTestReport("storeFile", bundle && bundle->isOpen() ? bundle->filePath() : QString());
}

// The entry `command` of the amplifier menu's "Test and Calibrate" submenu chosen, seen to run,
// and waited for until it has ended (up to `ms`); `during` runs while it runs.
void RunFromTheMenu(const QString& command, int ms, const std::function<void()>& during = nullptr)
{
    ASSERT_NO_FATAL_FAILURE(ChooseAmplifierMenuEntry("Test and Calibrate/" + command));
    ASSERT_TRUE(WaitFor([] { return Korv4TestWindow::CommandRunning(); })) << command.toStdString();
    if (during) {
        ASSERT_NO_FATAL_FAILURE(during());
    }
    ASSERT_TRUE(WaitFor(FullTestIdle, ms)) << command.toStdString() << " did not end";
}

// Save Protocol from the menu, to the file the user names, waited for until written.
void SaveProtocolFromTheMenu()
{
    ASSERT_NO_FATAL_FAILURE(ChooseAmplifierMenuEntry("Test and Calibrate/Save Protocol"));
    ASSERT_TRUE(WaitFor([] { return QFileInfo(User().saveAs).size() > 0; })) << "Save Protocol wrote nothing";
    ASSERT_TRUE(WaitFor(FullTestIdle));
}

void FullTestScript()
{
    ShowTheAmplifierWindow();
    if (::testing::Test::HasFatalFailure())
        return;

    // The amplifier's mux passes 1.3 of the test DAC where 0.95 to 1.05 is allowed.
    SimKorvAmplifier* amp = legacy::Amplifier::SimulatedAmplifier();
    ASSERT_NE(amp, nullptr);
    amp->commandBench.mux[SimKorvAmplifier::kTestDac].gain = 1.3;

    FullTestUser& u = User();
    const std::unique_ptr<QTimer> user = UserAtTheQuestions();
    ASSERT_NO_FATAL_FAILURE(RunFromTheMenu("Full Test", 120000, [] { ClickStoreWhileTheCommandRuns("Full Test"); }));
    FullTestReport("asked", u.asked.join("|"));
    FullTestReport("status", QString(u.status).replace("\r\n", "/"));
    FullTestReport("proposedSave", QFileInfo(u.proposedSave).fileName());
    FullTestReport("protocolWritten", QFileInfo(u.saveAs).size() > 0 ? "1" : "0");
    FullTestReport("printed", WaitFor([&u] { return QFileInfo(u.printPdf).size() > 0; }) ? "1" : "0");
    FullTestReport("benchAfter", amp->hasServiceBench() ? "1" : "0");
    FullTestReport("cables", QString(u.cables).replace('\n', '|'));
    FullTestReport("wallMs", QString::number(u.wallMs));
    FullTestReport("simulatedS", QString::number(u.simulatedEnd - u.simulatedStart, 'f', 1));

    // Save Protocol and Print Protocol File from the menu.
    u.saveAs = FullTestDir() + "/again.txt";
    u.printPdf = FullTestDir() + "/again.pdf";
    ASSERT_NO_FATAL_FAILURE(SaveProtocolFromTheMenu());
    FullTestReport("saved", "1");
    ChooseAmplifierMenuEntry("Test and Calibrate/Print Protocol File");
    if (::testing::Test::HasFatalFailure())
        return;
    FullTestReport("printedAgain", WaitFor([&u] { return QFileInfo(u.printPdf).size() > 0; }) ? "1" : "0");
    ASSERT_TRUE(WaitFor(FullTestIdle));
    FullTestReport("done", "1");
}

// A fault-free unit as a service engineer meets it: calibrated from the same menu first, then
// tested.
void HealthyUnitScript()
{
    ShowTheAmplifierWindow();
    if (::testing::Test::HasFatalFailure())
        return;
    FullTestUser& u = User();
    const std::unique_ptr<QTimer> user = UserAtTheQuestions();
    for (const char* command : {"Calibrate", "Full Test"}) {
        ASSERT_NO_FATAL_FAILURE(RunFromTheMenu(command, 600000));
    }
    FullTestReport("asked", u.asked.join("|"));
    FullTestReport("status", QString(u.status).replace("\r\n", "/"));
    // A unit that passes is not asked to print: its protocol is saved from the menu.
    if (QFileInfo(u.saveAs).size() == 0) {
        ASSERT_NO_FATAL_FAILURE(SaveProtocolFromTheMenu());
    }
    FullTestReport("done", "1");
}

// The healthy unit but for its Filter 1, which stays at 30 kHz where 100 kHz is chosen: tested
// with the calibrated tables of the kit.
void Filter1At30kHzScript()
{
    ShowTheAmplifierWindow();
    if (::testing::Test::HasFatalFailure())
        return;
    SimKorvAmplifier* amp = legacy::Amplifier::SimulatedAmplifier();
    ASSERT_NE(amp, nullptr);
    amp->commandBench.filters.filter1Corner[0] = 30e3;
    FullTestUser& u = User();
    const std::unique_ptr<QTimer> user = UserAtTheQuestions();
    ASSERT_NO_FATAL_FAILURE(RunFromTheMenu("Full Test", 120000));
    FullTestReport("status", QString(u.status).replace("\r\n", "/"));
    FullTestReport("done", "1");
}

}  // namespace

TEST(Korv4FullTestRun, DISABLED_Filter1LeftAt30kHz)
{
    RunOnTheSimulatedKorv5(Filter1At30kHzScript);
}

TEST(Korv4FullTestRun, DISABLED_HealthyUnitCalibratedThenTested)
{
    RunOnTheSimulatedKorv5(HealthyUnitScript);
}

TEST(Korv4FullTestRun, DISABLED_FullTestOfTheSimulatedAmplifier)
{
    RunOnTheSimulatedKorv5(FullTestScript);
}

namespace {

// The child's report; its files stay in dir (a temporary folder unless QG_FULLTEST_KEEP names
// one) while the test runs.
std::map<QString, QString> RunFullTestChild(const char* child, int timeoutMs, QTemporaryDir& tmp, QString& dir)
{
    QTemporaryDir home;
    EXPECT_TRUE(home.isValid() && tmp.isValid());
    const QString keep = Env("QG_FULLTEST_KEEP");
    dir = keep.isEmpty() ? tmp.path() : keep;
    // A kept folder is made where missing, and starts empty of the last run's files: the file
    // dialog would ask before writing over its protocol.
    QDir kept(dir);
    kept.mkpath(".");
    for (const QString& name : kept.entryList({"report.txt", "Selftest*.txt", "*.pdf"}, QDir::Files))
        kept.remove(name);
    QProcessEnvironment extra;
    extra.insert("QG_FULLTEST_DIR", dir);
    const Child run = RunChild(child, home.path(), extra, timeoutMs);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    auto r = ReadReport(dir);
    EXPECT_EQ(r["done"], "1") << run.output.toStdString();
    return r;
}

// Each text was among the child's questions and messages, or with `was` false none was.
void ExpectAsked(const QString& asked, std::initializer_list<const char*> texts, bool was = true)
{
    for (const char* text : texts)
        EXPECT_EQ(asked.contains(text), was) << text << " in " << asked.toStdString();
}

}  // namespace

TEST(Korv4FullTestProgram, AGainOutOfItsLimitsIsReportedWrittenAndPrinted)
{
    QTemporaryDir tmp;
    QString dir;
    auto r = RunFullTestChild("Korv4FullTestRun.DISABLED_FullTestOfTheSimulatedAmplifier", 240000, tmp, dir);
    ASSERT_EQ(r["done"], "1");
    const QString asked = r["asked"];
    // The limits are those of the range file in the program's folder.
    ExpectAsked(asked, {"File to load: "}, false);
    ExpectAsked(asked, {"Please Connect:", "Please, remove now all BNC-cables.", "Do you want to print it now?",
                        "Amplifier re-initialized!"});
    const QString status = r["status"];
    EXPECT_TRUE(status.startsWith("Status of KORV5")) << status.toStdString();
    EXPECT_TRUE(status.contains("/    Amplifier:  NOT ok/")) << status.toStdString();
    EXPECT_TRUE(status.contains("/    Connections:  ")) << status.toStdString();
    EXPECT_TRUE(status.contains("Please, print now the protocol file(s), then contact Yelm or its local "
                                "representative./Support: "))
        << status.toStdString();
    EXPECT_EQ(r["statusButtons"], "1");
    EXPECT_EQ(r["statusOnScreen"], "1");
    EXPECT_EQ(r["proposedSave"], "Selftest.txt");
    EXPECT_EQ(r["protocolWritten"], "1");
    EXPECT_EQ(r["printed"], "1");
    EXPECT_EQ(r["benchAfter"], "0") << "the bench stays in place only while the command runs";
    EXPECT_EQ(r["saved"], "1");
    EXPECT_EQ(r["printedAgain"], "1");
    // Store clicked while the test ran: refused with a notebook line alone; the button keeps
    // showing that nothing is stored (no data file is open) and no data file is started.
    EXPECT_EQ(r["storeRefused"], "1");
    EXPECT_EQ(r["storeChecked"], "0>0");
    EXPECT_EQ(r["storeErrors"], "");
    EXPECT_EQ(r["storeFile"], "");
    // The protocol marks the mux transfer's row 3 as failed.
    QFile protocol(dir + "/Selftest.txt");
    ASSERT_TRUE(protocol.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(protocol.readAll());
    const int mux = text.indexOf("MuxTransfer");
    ASSERT_GE(mux, 0);
    const QStringList rows = text.mid(mux).split("\r\n");
    ASSERT_GE(rows.size(), 4);
    EXPECT_TRUE(rows[3].contains("FAILED")) << rows[3].toStdString();
    // The user plugged what the cable question listed, and the monitors' cables read each
    // monitor where its row says.
    EXPECT_EQ(r["cables"], "Dac-0 to Ext. Stim Input CC|Dac-1 to Ext. Stim Input VC|Adc-0 to V-Monitor|"
                           "Adc-1 to FILTER-1|Adc-2 to FILTER-2");
    for (const char* title : {"VMon to Adc-0", "IMon1 to Adc-1", "IMon2 to Adc-2"}) {
        const int at = text.indexOf(title);
        ASSERT_GE(at, 0) << title;
        const QString gain = text.mid(at).split("\r\n").value(1);
        EXPECT_TRUE(gain.contains(QRegularExpression("^ Gain +1\\.0")) && !gain.contains("GAIN"))
            << title << ": " << gain.toStdString();
    }
    // The printed protocol is the written one.
    QProcess pdf;
    pdf.start("pdftotext", {dir + "/fulltest.pdf", "-"});
    ASSERT_TRUE(pdf.waitForFinished(30000));
    const QString printed = QString::fromUtf8(pdf.readAllStandardOutput());
    EXPECT_TRUE(printed.contains("Test Protocol - Version 9.8")) << printed.left(200).toStdString();
    EXPECT_TRUE(printed.contains("KORV5_USB Serial # 000001")) << printed.left(200).toStdString();
    std::printf("Full Test on the bench: %s ms wall, %s s simulated\n", r["wallMs"].toLatin1().constData(),
                r["simulatedS"].toLatin1().constData());
}

// The healthy unit, calibrated and then tested from the menu on the limits of the range file in
// the program's folder: its probe tests and its connections pass, so do the sections of its
// protocol that pass on the unit in the module tests, and the status box has its single button.
TEST(Korv4FullTestProgram, AHealthyUnitCalibratedThenTestedPassesItsProbeTests)
{
    QTemporaryDir tmp;
    QString dir;
    auto r = RunFullTestChild("Korv4FullTestRun.DISABLED_HealthyUnitCalibratedThenTested", 600000, tmp, dir);
    ASSERT_EQ(r["done"], "1");
    const QString asked = r["asked"];
    ExpectAsked(asked, {"Calibration successful."});
    ExpectAsked(asked, {"File to load: ", "Connection test failed:"}, false);
    const QString status = r["status"];
    EXPECT_TRUE(status.startsWith("Status of KORV5_USB:/    Amplifier:  OK/")) << status.toStdString();
    EXPECT_TRUE(status.contains("/    Probe:  OK/")) << status.toStdString();
    EXPECT_TRUE(status.contains("/    Connections:  OK")) << status.toStdString();
    EXPECT_EQ(r["statusButtons"], "1");
    EXPECT_EQ(r["statusOnScreen"], "1");
    const std::string protocol = (dir + "/Selftest.txt").toStdString();
    ASSERT_TRUE(QFile::exists(dir + "/Selftest.txt"));
    healthyprotocol::ExpectSectionsPass(healthyprotocol::FailedRows(protocol),
                                        healthyprotocol::PassingSectionsWithChirps());
}

TEST(Korv4FullTestProgram, AFilter1LeftAt30kHzFailsTheRiseTimeRow)
{
    QTemporaryDir tmp;
    QString dir;
    auto r = RunFullTestChild("Korv4FullTestRun.DISABLED_Filter1LeftAt30kHz", 180000, tmp, dir);
    ASSERT_EQ(r["done"], "1");
    const QString status = r["status"];
    EXPECT_TRUE(status.startsWith("Status of KORV5_USB:/    Amplifier:  NOT ok/")) << status.toStdString();
    const std::string protocol = (dir + "/Selftest.txt").toStdString();
    ASSERT_TRUE(QFile::exists(dir + "/Selftest.txt"));
    const auto failed = healthyprotocol::FailedRows(protocol);
    const auto row = failed.find("Filter1 Response");
    ASSERT_NE(row, failed.end());
    EXPECT_NE(row->second, "") << "the rise-time row passed a 30 kHz Filter 1";
}

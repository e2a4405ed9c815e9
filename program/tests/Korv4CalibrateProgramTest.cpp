// Calibrate in the started program, on the simulated KORV 5 USB with its service bench: a user
// chooses Calibrate in the amplifier menu's "Calibrate" submenu, answers the question, shields
// the probe, chooses the range file where it is kept, and the run checks the head stage and
// goes through the unit's calibration steps. The bench carries one fault, the reference's gain:
// the step's failure is shown, the unit's lines say it failed, nothing of it is written, no
// temporary file is left, and the final message tells of the errors. The wall and simulated
// times of the command go to the report.
#include "program/tests/AmplTablesKit.h"
#include "program/tests/ProgramRunKit.h"

#include "acquisition/BoardDriver.h"
#include "amplifier/AmplTypes.h"
#include "amplifier/Amplifier.h"
#include "amplifier/Korv4Scale.h"
#include "amplifier/Korv4TestWindow.h"
#include "amplifier/SimKorvAmplifier.h"
#include "amplifier/tests/Korv4RangeText.h"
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
#include <string>
#include <vector>

namespace {

using namespace ProgramRunKit;

QString CalibrateDir() { return Env("QG_CALIBRATE_DIR"); }
void CalibrateReport(const QString& key, const QString& value) { AppendReport(CalibrateDir(), key, value); }

QAction* CalibrateItem()
{
    for (QWidget* w : QApplication::allWidgets())
        if (auto* m = qobject_cast<QMenu*>(w))
            for (QAction* a : m->actions())
                if (a->text() == "Test and Calibrate" && a->menu())
                    for (QAction* item : a->menu()->actions())
                        if (item->text() == "Calibrate")
                            return item;
    return nullptr;
}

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
            button = "Yes";
        else if (text.startsWith("It seems that there is something connected to the head stage"))
            button = "Abort";
        else if (text.startsWith("Please remove anything from the probe")) {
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
        for (QAbstractButton* b : box->buttons())
            if (b->text().remove('&').trimmed().compare(button, Qt::CaseInsensitive) == 0) {
                b->click();
                return false;  // keep answering the command's next boxes
            }
        // A box the user was not told about: its default button, so that the run goes on and
        // its end tells what happened.
        if (QAbstractButton* b = box->defaultButton() ? box->defaultButton() : box->buttons().value(0))
            b->click();
        return false;
    });
}

// The range file is not in the program's folder: the user chooses it where it is kept.
void ChooseTheRangeFile()
{
    new Answerer([](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        if (!d || !d->windowTitle().startsWith("File to load: "))
            return false;
        return ChooseInFileDialog(d, CalibrateDir() + "/limits/Selftest_9x8.KORV");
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

TEST(Korv4CalibrateRun, DISABLED_CalibrateTheSimulatedAmplifier)
{
    AmplTablesKit::PutSimulatedAmplifierTables();
    BoardSeam::SelectSimulated(true);
    RunProgram([] {
        StartOnTheFirstAmplifierWithoutAFile();
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE(WaitFor([] { return CalibrateItem() != nullptr; })) << "no Calibrate item";
        AnswerTheCommand();
        ChooseTheRangeFile();
        // One fault of the simulated amplifier: its reference follows the stimulus DA by a
        // gain out of its limits.
        SimKorvAmplifier* amp = legacy::Amplifier::SimulatedAmplifier();
        ASSERT_NE(amp, nullptr);
        amp->commandBench.mux[SimKorvAmplifier::kVref].gain = 1.3;
        const QString tables = QDir::homePath() + "/Documents/YELM/Quellograph";
        const QByteArray scaleBefore = ReadAll(tables + "/SCALE-000001.KORV");
        const QByteArray cfastBefore = ReadAll(tables + "/CFAST-000001.KORV");
        QElapsedTimer wall;
        wall.start();
        static double simulatedStart = 0;
        simulatedStart = DateTime::Now();
        CalibrateItem()->trigger();
        ASSERT_TRUE(WaitFor([] { return Korv4TestWindow::CommandRunning(); }));
        ASSERT_TRUE(WaitFor([] { return !Korv4TestWindow::CommandRunning(); }, 600000));
        CalibrateReport("wallSeconds", QString::number(wall.elapsed() / 1000.0, 'f', 2));
        CalibrateReport("simulatedSeconds", QString::number(DateTime::Now() - simulatedStart, 'f', 1));
        QStringList boxes;
        for (const QString& b : Boxes())
            boxes << b.left(100).replace('\n', ' ').replace('\r', ' ');
        CalibrateReport("boxes", boxes.join("|"));
        const bool same = !scaleBefore.isEmpty() && ReadAll(tables + "/SCALE-000001.KORV") == scaleBefore &&
                          ReadAll(tables + "/CFAST-000001.KORV") == cfastBefore;
        CalibrateReport("tablesAsBefore", same ? "1" : "0");
        CalibrateReport("temporaryFiles", QDir(tables).entryList({"*_temp"}, QDir::Files).join(","));
        CalibrateReport("last", Boxes().empty() ? QString() : Boxes().back());
        QString lines = NotebookText();
        CalibrateReport("notebook", lines.replace('\n', '|'));
        CalibrateReport("done", "1");
    });
}

TEST(Korv4CalibrateProgram, CalibrateFromTheMenuRunsTheUnitAndWritesNothingOfAFailedOne)
{
    QTemporaryDir home, tmp;
    ASSERT_TRUE(home.isValid() && tmp.isValid());
    const QString keep = Env("QG_CALIBRATE_KEEP");
    const QString dir = keep.isEmpty() ? tmp.path() : keep;
    QDir().mkpath(dir + "/limits");
    QFile::remove(dir + "/report.txt");
    // The self-test's limits, which every unit's results take; the simulated amplifier has the
    // 100 pF C-fast range too.
    std::ofstream(QString(dir + "/limits/Selftest_9x8.KORV").toStdString()) << korv4range::With100pFRange();
    QProcessEnvironment extra;
    extra.insert("QG_CALIBRATE_DIR", dir);
    const Child run = RunChild("Korv4CalibrateRun.DISABLED_CalibrateTheSimulatedAmplifier", home.path(), extra,
                               600000);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    auto r = ReadReport(dir);
    ASSERT_EQ(r["done"], "1") << run.output.toStdString();
    const QString boxes = r["boxes"];
    EXPECT_TRUE(boxes.contains("Calibrate the KORV5_USB.")) << boxes.toStdString();
    EXPECT_TRUE(boxes.contains("Please remove anything from the probe and shield the probe input"))
        << boxes.toStdString();
    EXPECT_TRUE(boxes.contains("Calibration failed - Error in InitialSetup: StimDac to Vref gain"))
        << boxes.toStdString();
    EXPECT_EQ(r["last"], "Some errors occurred during the calibration!") << boxes.toStdString();
    const QString nb = r["notebook"];
    const QStringList order = {"KORV5_USB: Calibrating ...           |",
                               "KORV5_USB: Calibration failed!|", "No VpOffset Calibration performed."};
    int at = 0;
    for (const QString& line : order) {
        const int found = nb.indexOf(line, at);
        EXPECT_GE(found, 0) << line.toStdString() << " in " << nb.toStdString();
        if (found >= 0)
            at = found + line.size();
    }
    // Nothing of the failed unit is written, and no temporary file is left.
    EXPECT_EQ(r["tablesAsBefore"], "1");
    EXPECT_EQ(r["temporaryFiles"], "");
    std::printf("Calibrate: wall time %s s, simulated time %s s\n", r["wallSeconds"].toStdString().c_str(),
                r["simulatedSeconds"].toStdString().c_str());
}

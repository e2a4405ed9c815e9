// Known cells on the simulated KORV 5 USB amplifier, measured through the program's own
// start-up as a user measures them: the test pulse's R-memb readout, C-slow Auto and C-fast
// Auto, and G-leak Auto and Rs Auto telling that they gave up on cells beyond them. The
// simulated cell answers as its continuous circuit, so each readout has a closed form to be
// held against. The pipette on cell and the cells after break-in each have a child
// program of their own; the cells follow one another in theirs, as on a rig.
#include "program/tests/AmplRunKit.h"
#include "program/tests/AmplTablesKit.h"
#include "program/tests/ProgramRunKit.h"

#include "amplifier/control/Amplifier.h"
#include "amplifier/windows/AmplifierForm.h"
#include "amplifier/windows/AmplifierWindow.h"
#include "acquisition/Boards.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv4Measure.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/sim/SimKorvAmplifier.h"
#include "app/Action.h"
#include "app/DragBox.h"
#include "app/PState.h"
#include "app/ToggleButton.h"
#include "protocol/ProtEditor.h"
#include "tools/ErrorLog.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

namespace {

using namespace ProgramRunKit;

QString CellDir() { return Env("QG_CELL_DIR"); }
void CellReport(const QString& key, const QString& value) { AppendReport(CellDir(), key, value); }
QString Number(double x) { return QString::number(x, 'g', 12); }

// The start on the simulated board with the simulated amplifier and a new data file.
void StartOnTheSimulatedAmplifier()
{
    StartOnTheSimulatedDriver(CellDir() + "/cell.dat", CellDir());
}

// The readout's text ("510 MΩ") in ohms; -1 while it shows none.
double Ohms(const QByteArray& shown)
{
    QByteArray text = shown;
    if (!text.endsWith("\xce\xa9"))
        return -1.0;
    text.chop(2);
    const QList<QByteArray> parts = text.trimmed().split(' ');
    if (parts.size() != 2)
        return -1.0;
    const double scale = parts[1] == "G" ? 1e9 : parts[1] == "M" ? 1e6 : parts[1] == "k" ? 1e3 : 1;
    return parts[0].toDouble() * scale;
}

// The pool's "SEAL" protocol sets the mode and the pulse; "SEAL" in the Test Pulse window runs
// it. The R-memb readout, once it shows a value other than `previous` (the last cell's), is
// reported as `key` and kept in `shown`.
void PulseAndReadRMemb(const char* mode, const QString& key, double& shown, double previous = -1)
{
    Quellograph* p = ProgramStart::program();
    const QString pro = CellDir() + "/cell.pro";
    {
        QFile f(pro);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
        f.write(QByteArray("PROTOCOL-FILE 1000\n\nPROTOCOL  \"SEAL\"\n"
                           "Amplifier: ") + mode + ", Vh= 0.0 mV\n"
                "TestPulseProps: PulseOn1, Double, Duration=5.00ms, Amplitude1=5.00mV\n\n");
    }
    ProtEditor* editor = ProtocolEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->loadProtocolFile(pro, false));
    for (const char* name : {"Windows_Amplifier", "Windows_TestPulse"})
        if (QAction* item = p->menuAction(name); item && !Shown(name + 8))
            item->trigger();
    ASSERT_TRUE(WaitFor([] { return Shown("Amplifier") && Shown("TestPulse"); }));
    auto* seal = Window("TestPulse")->findChild<QAbstractButton*>("TestPulse_Seal");
    ASSERT_NE(seal, nullptr);
    const ActionPtr readout = p->actionOf("Amplifier_Rmemb1");
    ASSERT_TRUE(readout);
    // "Pulse On" (on in a new program), switched off for a search on the last cell, is switched
    // on again.
    auto* on = Window("TestPulse")->findChild<QAbstractButton*>("TestPulse_PulseOn");
    ASSERT_NE(on, nullptr);
    if (!on->isChecked())
        QTest::mouseClick(on, Qt::LeftButton);
    ASSERT_TRUE(on->isChecked());
    QTest::mouseClick(seal, Qt::LeftButton);
    // The first pulses may still show the mode switch settling: the readout of a later one.
    shown = -1;
    int same = 0;
    WaitFor([&] {
        const double now = Ohms(readout->value().toByteArray());
        same = now > 0 && now != previous && now == shown ? same + 1 : 0;
        shown = now;
        return same >= 20;
    }, 20000);
    CellReport(key, Number(shown));
    WaitFor([] { return !PState::Executing(); }, 10000);
}

// "Pulse On" in the Test Pulse window switched off: the board is left to the search. (With the
// pulse on, the board refuses the search's runs while a pulse's run is going, state 23, an
// acquisition error; on a loaded machine the pulses follow one another without a pause.)
void StopThePulse()
{
    auto* on = Window("TestPulse")->findChild<QAbstractButton*>("TestPulse_PulseOn");
    ASSERT_NE(on, nullptr);
    if (on->isChecked())
        QTest::mouseClick(on, Qt::LeftButton);
    ASSERT_FALSE(on->isChecked());
    // The board seen idle once is enough: a pulse's run queued before the switch may still
    // start afterwards, and a search it refuses is pressed again.
    bool idle = false;
    WaitFor([&idle] {
        int32_t state = Boards::kRunning;
        idle = idle || (OnCore([&] { state = Boards::State(); }) && state != Boards::kRunning);
        return idle;
    }, 30000);
    ASSERT_TRUE(idle) << "the pulse's run did not end";
}

// Clicks the Amplifier window's "Auto" button `name`; the core runs the compensation as the
// click's event. It has ended once its `result` (0 in a new program) is set: that is reported,
// with the measurement state it ended in and the number of presses, under keys ending in
// `cell`. A search refused its board (state 23) is clicked again once the board is free, as a
// user does, at most three times.
// The error log's lines of presses that were refused their board and pressed again.
QStringList gRefusedLines;

void PressAuto(const char* name, uint8_t KorvState::*result, const QString& cell = QString())
{
    constexpr uint8_t kRefusedRun = 23;
    auto* amplifier = qobject_cast<Amplifier*>(Window("Amplifier"));
    ASSERT_NE(amplifier, nullptr);
    auto* button = amplifier->findChild<QToolButton*>(name);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(WaitFor([button] { return button->isVisible() && button->isEnabled(); })) << name;
    uint8_t got = 0, state = 0;
    ASSERT_TRUE(OnCore([&] { got = KorvStorage::WorkingState().*result; }));
    ASSERT_EQ(got, 0) << name << " already has a result";
    int presses = 0;
    QString lines;
    do {
        // A refused search may have let the test pulse take the board again: it is left to the
        // search before every press.
        StopThePulse();
        if (::testing::Test::HasFatalFailure())
            return;
        // What a refused press wrote to the error log is the refusal the user answers by
        // pressing again, not an error of the search.
        if (presses > 0)
            gRefusedLines << ErrorLogText().mid(lines.size());
        lines = ErrorLogText();
        QTest::mouseClick(button, Qt::LeftButton);
        ++presses;
        ASSERT_TRUE(WaitFor([&] {
            return OnCore([&] {
                got = KorvStorage::WorkingState().*result;
                state = Korv4Measure::State();
            }) && got != 0;
        }, 120000)) << name << " did not end";
        // The click's event has run on the core once the core has caught up.
        ASSERT_TRUE(CoreCaughtUp(120000)) << name;
        ASSERT_TRUE(OnCore([&] {
            got = KorvStorage::WorkingState().*result;
            state = Korv4Measure::State();
        }));
    } while (got == 2 && state == kRefusedRun && presses < 3);
    CellReport(QString(name) + "Result" + cell, QString::number(got));
    CellReport(QString(name) + "State" + cell, QString::number(state));
    CellReport(QString(name) + "Presses" + cell, QString::number(presses));
}

// The Amplifier window's own timeout of C-fast Auto, typed as a user does: the search counts the
// real time its runs take, which a loaded machine stretches.
void TypeTheCFastTimeout(const char* seconds)
{
    QWidget* window = Window("Amplifier");
    ASSERT_NE(window, nullptr);
    ASSERT_NO_FATAL_FAILURE(AmplRunKit::TypeTheCFastTimeout(window, QString::fromLatin1(seconds)));
    const double wanted = QByteArray(seconds).toDouble();
    ASSERT_TRUE(WaitFor([wanted] { return AmplTypes::Description().TimeoutCFast == wanted; }))
        << "the C-fast timeout stayed " << AmplTypes::Description().TimeoutCFast;
}

// The error log as the start left it: its own lines (no C-fast table, on purpose) are not the
// pulses' or the searches'.
QString gStartLines;

void StartLines() { gStartLines = ErrorLogText(); }

// The error log's lines of searches that gave up and said so, as they are meant to.
QStringList gToldLines;

// The Amplifier window's leak and Rs groups, hidden in a new program, shown as a user shows
// them: their switches on the window's options.
void ShowTheLeakAndRsGroups()
{
    Amplifier* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(AmplRunKit::OpenAmplifierWindow(window));
    AmplifierForm* ui = window->form();
    for (ToggleButton* show : {ui->Amplifier_ShowLeak, ui->Amplifier_ShowRs}) {
        ASSERT_NO_FATAL_FAILURE(AmplRunKit::ShowOptionPageOf(ui, show));
        if (!show->isChecked())
            QTest::mouseClick(show, Qt::LeftButton);
        ASSERT_TRUE(show->isChecked()) << show->objectName().toStdString();
    }
}

// Clicks the Amplifier window's "Auto" button `name` of a search that keeps no result of its
// own on `cell`, with the board left to it, and reports under `name` + "Told" the line the press wrote to
// the error log once it says that the search failed.
void PressAutoAndRead(const char* name, const QString& search, const SimKorvAmplifier::Cell& cell)
{
    auto* button = Window("Amplifier")->findChild<QToolButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(WaitFor([button] { return button->isVisible() && button->isEnabled(); })) << name;
    // The board is idle, so no run is reading the cell as it changes.
    StopThePulse();
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(OnCore([&] { legacy::Amplifier::SimulatedAmplifier()->setCell(cell); }));
    const QString before = ErrorLogText(), failed = search + " failed: ";
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(CoreCaughtUp(120000)) << name << " did not end";
    QString said;
    EXPECT_TRUE(WaitFor([&] {
        said = ErrorLogText().mid(before.size());
        return said.contains(failed);
    }, 10000)) << name << " wrote no line that it failed, only: " << said.toStdString();
    gToldLines << said;
    CellReport(QString(name) + "Told", said.simplified());
}

void Errors()
{
    QString text = ErrorLogText();
    if (text.startsWith(gStartLines))
        text = text.mid(gStartLines.size());
    for (const QString& refused : gRefusedLines + gToldLines)
        text.remove(refused);
    CellReport("errors", text.simplified());
    CellReport("refusedPresses", gRefusedLines.join(QString()).simplified());
}

// A pipette sealed on a cell: the seal and the pipette's capacitance.
constexpr double kSealR = 2e9, kPipetteC = 3e-12;

// Cells after break-in, one after the other on the same rig: a healthy small cell, a large one
// with a low series resistance, and a leaky one whose series resistance is a tenth of its
// membrane's, where the transient's single exponential is far from the membrane's own; then a
// very large cell and after it a very small one, which C-slow Auto cannot reach from the large
// one's values and measures from its own first estimate; then, small to large and large to
// small again, a large cell of 80 pF through 2 MOhm and a 1 pF one through 100 MOhm with a
// 5 GOhm membrane (its 1 pA through the pulse the R-memb readout gives to 5 %).
struct WholeCell {
    double rs, rm, cm;
    double rmembTolerance = 0.02;
};
constexpr WholeCell kCells[] = {{10e6, 500e6, 5e-12}, {5e6, 1e9, 20e-12}, {20e6, 200e6, 2e-12},
                                {1e6, 200e6, 100e-12}, {40e6, 500e6, 3e-12}, {2e6, 150e6, 80e-12},
                                {100e6, 5e9, 1e-12, 0.05}};

SimKorvAmplifier::Cell Circuit(const WholeCell& c)
{
    SimKorvAmplifier::Cell cell;
    cell.seriesR = c.rs;
    cell.membraneR = c.rm;
    cell.membraneC = c.cm;
    return cell;
}

}  // namespace

TEST(SimulatedCellRun, DISABLED_OnCell)
{
    // The amplifier's scaling, and no C-fast table: C-fast Auto computes its steps.
    AmplTablesKit::PutSimulatedAmplifierTables();
    ASSERT_TRUE(QFile::remove(QDir::homePath() + "/Documents/YELM/Quellograph/CFAST-000001.KORV"));
    BoardSeam::SelectSimulated(true);
    SimKorvAmplifier::Cell cell;
    cell.pipetteR = 10e6;
    cell.sealR = kSealR;
    cell.pipetteC = kPipetteC;
    legacy::Amplifier::SimulatedAmplifier()->setCell(cell);
    RunProgram([] {
        StartOnTheSimulatedAmplifier();
        StartLines();
        double seal = -1;
        PulseAndReadRMemb("OnCell", "seal", seal);
        if (::testing::Test::HasFatalFailure())
            return;
        TypeTheCFastTimeout("60");
        if (::testing::Test::HasFatalFailure())
            return;
        StopThePulse();
        if (::testing::Test::HasFatalFailure())
            return;
        PressAuto("Amplifier_AutoCFast", &KorvState::AutoCFastResult);
        if (::testing::Test::HasFatalFailure())
            return;
        double c1 = 0, c2 = 0, tau = 0;
        ASSERT_TRUE(OnCore([&] {
            c1 = KorvStorage::WorkingState().CFast1;
            c2 = KorvStorage::WorkingState().CFast2;
            tau = KorvStorage::WorkingState().CFastTau;
        }));
        CellReport("cfast", Number(c1 + c2));
        CellReport("cfastParts", Number(c1) + " " + Number(c2) + " " + Number(tau));
        Errors();
        CellReport("done", "1");
    });
}

TEST(SimulatedCellRun, DISABLED_WholeCells)
{
    AmplTablesKit::PutSimulatedAmplifierTables();
    BoardSeam::SelectSimulated(true);
    legacy::Amplifier::SimulatedAmplifier()->setCell(Circuit(kCells[0]));
    RunProgram([] {
        StartOnTheSimulatedAmplifier();
        StartLines();
        double rmemb = -1;
        for (size_t i = 0; i < std::size(kCells); ++i) {
            const QString n = QString::number(i);
            if (i > 0) {
                // The next cell: the board is idle, so no run is reading the cell as it
                // changes. The last cell's result is cleared, so that this press's own end shows.
                StopThePulse();
                if (::testing::Test::HasFatalFailure())
                    return;
                ASSERT_TRUE(OnCore([i] {
                    legacy::Amplifier::SimulatedAmplifier()->setCell(Circuit(kCells[i]));
                    KorvStorage::WriteLock lock;
                    KorvStorage::WorkingState().AutoCSlowResult = 0;
                }));
            }
            const double previous = rmemb;
            PulseAndReadRMemb("WholeCell", "rmemb" + n, rmemb, previous);
            if (::testing::Test::HasFatalFailure())
                return;
            StopThePulse();
            if (::testing::Test::HasFatalFailure())
                return;
            PressAuto("Amplifier_AutoCSlow", &KorvState::AutoCSlowResult, n);
            if (::testing::Test::HasFatalFailure())
                return;
            double cs = 0, gs = 0;
            ASSERT_TRUE(OnCore([&] {
                cs = KorvStorage::WorkingState().CSlow;
                gs = KorvStorage::WorkingState().GSeries;
            }));
            CellReport("cslow" + n, Number(cs));
            CellReport("gseries" + n, Number(gs));
        }
        // Two cells each search gives up on, and says so, G-leak's search with G-leak as it
        // was: a slope that falls with the potential, which the leak compensation cannot
        // follow (it stops at zero), and the bare 5 MOhm of the pipette drawn back into the
        // bath, whose response has no overshoot for the Rs search.
        double leak = 0;
        ASSERT_TRUE(OnCore([&] { leak = KorvStorage::WorkingState().GLeak; }));
        ShowTheLeakAndRsGroups();
        if (::testing::Test::HasFatalFailure())
            return;
        SimKorvAmplifier::Cell falling;
        falling.pipetteR = -4e7;
        PressAutoAndRead("Amplifier_AutoGLeak", "AutoGLeak", falling);
        if (::testing::Test::HasFatalFailure())
            return;
        bool kept = false;
        ASSERT_TRUE(OnCore([&] { kept = KorvStorage::WorkingState().GLeak == leak; }));
        CellReport("leakKept", QString::number(kept));
        PressAutoAndRead("Amplifier_AutoRsComp", "AutoRsComp", SimKorvAmplifier::Cell{});
        if (::testing::Test::HasFatalFailure())
            return;
        Errors();
        CellReport("done", "1");
    });
}

namespace {

std::map<QString, QString> RunCell(const char* test, QString& output)
{
    QTemporaryDir home, dir;
    QProcessEnvironment extra;
    extra.insert("QG_CELL_DIR", dir.path());
    const Child run = RunChild(QString("SimulatedCellRun.") + test, home.path(), extra, 150000);
    output = run.output;
    EXPECT_EQ(run.exitCode, 0) << output.toStdString();
    return ReadReport(dir.path());
}

}  // namespace

// On cell: the readout shows the seal. C-fast Auto, with no C-fast table, computes its steps,
// ends with success and gives back the pipette's capacitance.
TEST(SimulatedCell, OnCellTheReadoutShowsTheSealAndCFastAutoEnds)
{
    QString output;
    auto r = RunCell("DISABLED_OnCell", output);
    SCOPED_TRACE(output.toStdString());
    ASSERT_EQ(r["done"], "1");
    EXPECT_EQ(r["errors"], "");
    const double seal = r["seal"].toDouble(), cfast = r["cfast"].toDouble();
    std::printf("seal %.6g (truth %.6g), C-fast %.6g (truth %.6g) [C-fast 1, 2, tau: %s; presses %s]\n", seal,
                kSealR, cfast, kPipetteC, qPrintable(r["cfastParts"]), qPrintable(r["Amplifier_AutoCFastPresses"]));
    // The readout shows three digits.
    EXPECT_NEAR(seal, kSealR, 0.02 * kSealR);
    EXPECT_EQ(r["Amplifier_AutoCFastResult"].toStdString(), "1") << "state " << r["Amplifier_AutoCFastState"].toStdString();
    EXPECT_NEAR(cfast, kPipetteC, 0.02 * kPipetteC);
}

// Whole cell, three cells one after the other, one press of C-slow Auto each: R-memb is
// Rs + Rm (the membrane has charged long before the pulse's end), C-slow gives back the
// membrane's capacitance and R-series (1 / G-series) the series resistance, each within 2 %.
// After them G-leak Auto and Rs Auto, each on a cell it cannot compensate, write why they gave up.
TEST(SimulatedCell, WholeCellTheReadoutShowsTheMembraneAndCSlowAutoGivesBackCmAndRs)
{
    QString output;
    auto r = RunCell("DISABLED_WholeCells", output);
    SCOPED_TRACE(output.toStdString());
    ASSERT_EQ(r["done"], "1");
    EXPECT_EQ(r["errors"], "");
    for (size_t i = 0; i < std::size(kCells); ++i) {
        const WholeCell& c = kCells[i];
        const QString n = QString::number(i);
        SCOPED_TRACE("cell " + std::to_string(i));
        const double rmemb = r["rmemb" + n].toDouble(), cs = r["cslow" + n].toDouble();
        const double gs = r["gseries" + n].toDouble(), rs = gs > 0 ? 1 / gs : 0.0;
        const auto error = [](double value, double truth) { return 100 * (value / truth - 1); };
        std::printf("cell %zu (Rs %.3g, Rm %.3g, Cm %.3g): R-memb %.6g (truth %.6g, %+.2f %%), "
                    "C-slow %.6g (truth %.6g, %+.2f %%), R-series %.6g (truth %.6g, %+.2f %%) "
                    "[presses %s]\n",
                    i, c.rs, c.rm, c.cm, rmemb, c.rs + c.rm, error(rmemb, c.rs + c.rm), cs, c.cm,
                    error(cs, c.cm), rs, c.rs, error(rs, c.rs),
                    qPrintable(r["Amplifier_AutoCSlowPresses" + n]));
        EXPECT_NEAR(rmemb, c.rs + c.rm, c.rmembTolerance * (c.rs + c.rm));
        EXPECT_EQ(r["Amplifier_AutoCSlowResult" + n].toStdString(), "1")
            << "state " << r["Amplifier_AutoCSlowState" + n].toStdString();
        EXPECT_NEAR(cs, c.cm, 0.02 * c.cm);
        EXPECT_NEAR(rs, c.rs, 0.02 * c.rs);
    }
    // Each search that gave up says why.
    EXPECT_TRUE(r["Amplifier_AutoGLeakTold"].endsWith("AutoGLeak failed: no convergence"))
        << r["Amplifier_AutoGLeakTold"].toStdString();
    EXPECT_TRUE(r["Amplifier_AutoRsCompTold"].endsWith("AutoRsComp failed: no convergence"))
        << r["Amplifier_AutoRsCompTold"].toStdString();
    EXPECT_EQ(r["leakKept"], "1");
}

// Outputs a user sets while the test pulse runs, in the running program on the simulated
// driver: DA values typed into the I/O control window and the valves of an analog perfusion
// bank clicked in the perfusion window. The test pulse holds the board for most of each of its
// cycles; every value must still reach the board, and what the windows show must be what the
// board puts out once the value is set. The program lives in a child process.
#include "program/ProgramStart.h"
#include "program/tests/ProgramRunKit.h"

#include "acquisition/BoardDriver.h"
#include "acquisition/Boards.h"
#include "acquisition/SimBoardDriver.h"
#include "app/Action.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "devices/IOControl.h"
#include "devices/SolChanger.h"
#include "program/Quellograph.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace ProgramRunKit;

constexpr int kTypedDa = 1;
constexpr int kValveDa = 2;
constexpr double kCodesPerVolt = 3200;   // the simulated board's DA scale
// The analog bank's valve voltages (valve 1, 2, 3) and its closed level.
constexpr double kValveVolts[] = {1.0, 2.0, 3.0};
constexpr double kOffVolts = 0.0;

QString Dir() { return Env("QG_OUTPUTS_DIR"); }
void Report(const QString& key, const QString& value) { AppendReport(Dir(), key, value); }

int16_t Code(double volts) { return int16_t(std::lround(volts * kCodesPerVolt)); }

bool PulseOn()
{
    QWidget* pulse = Window("TestPulse");
    auto* toggle = pulse ? pulse->findChild<QAbstractButton*>("TestPulse_PulseOn") : nullptr;
    return toggle && toggle->isChecked();
}

// Once the board holds `volts` on `da` and the box shows it: "yes", else what each holds.
QString Agree(DragBox* box, int da, double volts)
{
    const bool held = WaitFor(
        [&] { return BoardSeam::Simulated().daLevel(da) == Code(volts) && std::fabs(box->value() - volts) < 1e-3; },
        10000);
    return held ? QStringLiteral("yes")
                : QStringLiteral("board %1 V, window %2 V")
                      .arg(BoardSeam::Simulated().daLevel(da) / kCodesPerVolt)
                      .arg(box->value());
}

} // namespace

TEST(OutputsDuringTestPulseRun, DISABLED_SetWhileThePulseRuns)
{
    BoardSeam::SelectSimulated(true);
    RunProgram([] {
        StartOnTheSimulatedDriver(Dir() + "/outputs.dat", Dir());
        if (::testing::Test::HasFatalFailure())
            return;
        // The start's own lines (the simulated amplifier has no tables) are not the outputs'.
        const QString startErrors = ErrorLines();
        Quellograph* p = ProgramStart::program();
        Report("pulseOn", WaitFor(PulseOn, 20000) ? "yes" : "no");
        // The test pulse holds the board between its pulses.
        Report("boardHeld", WaitFor([] { return Boards::State() == Boards::kRunning; }, 20000) ? "yes" : "no");

        if (QAction* open = p->menuAction("Windows_IOControl"))
            open->trigger();
        ASSERT_TRUE(WaitFor([] { return Shown("IOControl"); }));
        auto* io = qobject_cast<IOControl*>(Window("IOControl"));
        ASSERT_NE(io, nullptr);
        auto* typed = io->findChild<DragBox*>(QStringLiteral("IOControl_Dac%1").arg(kTypedDa));
        auto* valveBox = io->findChild<DragBox*>(QStringLiteral("IOControl_Dac%1").arg(kValveDa));
        ASSERT_TRUE(typed && valveBox);
        // Values typed one after another, each while the pulse runs.
        QStringList typedResults;
        for (const char* text : {"1.5", "-2.25", "0.75", "3"}) {
            TypeAsUser(typed, text);
            typedResults << QString(text) + ":" + Agree(typed, kTypedDa, QString(text).toDouble());
        }
        Report("typed", typedResults.join(' '));

        // The analog bank, chosen in the Configuration window's list.
        const ActionPtr list = p->actionOf("Configuration_Perfusion");
        auto* perfusion = list ? qobject_cast<ListBox*>(list->firstWidget()) : nullptr;
        ASSERT_NE(perfusion, nullptr);
        const int at = perfusion->findText(Env("QG_OUTPUTS_DEVICE"));
        ASSERT_GT(at, 0) << "the bank is not offered";
        perfusion->setCurrentIndex(at);
        if (QAction* open = p->menuAction("Windows_SolChanger"))
            open->trigger();
        ASSERT_TRUE(WaitFor([] { return Shown("SolChanger"); }));
        auto* changer = qobject_cast<SolChanger*>(Window("SolChanger"));
        ASSERT_NE(changer, nullptr);
        // Valves 1, 3, 2 opened in turn (one open at a time), then 2 closed again.
        QStringList valveResults;
        for (int valve : {1, 3, 2}) {
            changer->valveButton(valve)->click();
            valveResults << QString::number(valve) + ":" + Agree(valveBox, kValveDa, kValveVolts[valve - 1]);
        }
        changer->valveButton(2)->click();
        valveResults << "closed:" + Agree(valveBox, kValveDa, kOffVolts);
        Report("valves", valveResults.join(' '));
        Report("pulseStillOn", PulseOn() ? "yes" : "no");
        Report("errors", ErrorLinesSince(startErrors));
        StopTestPulse();
    });
}

TEST(OutputsDuringTestPulseProgram, DaValuesAndAnalogValvesSetWhileThePulseRunsReachTheBoard)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    // A bank of three valves on DA 2, in the program's own device folder.
    const QString device = QStringLiteral("Analog-%1").arg(QFileInfo(dir.path()).fileName());
    QString text;
    {
        QTextStream out(&text);
        out << "[Device]\nDeviceClass=Perfusion\nDeviceName=Analog Bank\nControlType=Analog\n"
               "[Outputs]\nValveCount=3\nAnalogOut="
            << kValveDa << "\nOffVoltage=" << kOffVolts << "\n";
        for (int n = 1; n <= 3; ++n)
            out << "ValveVolts/" << n << "=" << kValveVolts[n - 1] << "\n";
    }
    const PerfusionDeviceFile file(device, text);
    ASSERT_TRUE(file.written) << file.path.toStdString();
    QProcessEnvironment env;
    env.insert("QG_OUTPUTS_DIR", dir.path());
    env.insert("QG_OUTPUTS_DEVICE", device);
    const Child c = RunChild("OutputsDuringTestPulseRun.DISABLED_SetWhileThePulseRuns", home.path(), env, 120000);
    ASSERT_EQ(c.exitCode, 0) << c.output.right(6000).toStdString();
    auto r = ReadReport(dir.path());
    ASSERT_EQ(r["pulseOn"], "yes") << "the test pulse did not run";
    EXPECT_EQ(r["boardHeld"], "yes");
    EXPECT_EQ(r["pulseStillOn"], "yes") << "the values were not set while the pulse ran";
    EXPECT_EQ(r["typed"].toStdString(), "1.5:yes -2.25:yes 0.75:yes 3:yes");
    EXPECT_EQ(r["valves"].toStdString(), "1:yes 3:yes 2:yes closed:yes");
    EXPECT_TRUE(r["errors"].isEmpty()) << r["errors"].toStdString();
}

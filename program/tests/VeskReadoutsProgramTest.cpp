// The two-electrode amplifier's I-mon and V-mon readouts in the started program while the test
// pulse runs, as it does from the start: the user clamps the simulated Vesk 40 in current clamp
// and types a holding current; the readouts show the simulated cell's current and potential
// (within 1 % of what the test computes from the cell), follow the cell when it changes, and a
// monitor driven to its converter's rail (a holding of -2000 mV in voltage clamp, which the
// stimulus DA can put out) reads as out of range, not as a number. Without a board the readouts
// show no number. The interface pulled out in the session is told (a box, and the notebook with
// the board's reason), the program goes on without hardware and refuses it while it is out, and
// once plugged in again leaving "Run Without Hardware" brings the readouts back.
#include "program/tests/AmplRunKit.h"
#include "program/tests/VeskRunKit.h"

#include "acquisition/Boards.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/sim/SimVeskAmplifier.h"
#include "app/PState.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace AmplRunKit;
using namespace VeskRunKit;

QString Dir() { return Env("QG_VESK_READOUTS_DIR"); }
void Report(const QString& key, const QString& value) { AppendReport(Dir(), key, value); }
QString Num(double x) { return QString::number(x, 'g', 12); }

// The readouts against the cell: its current through the membrane resistance, its potential.
struct Readouts {
    QLabel* current;
    QLabel* potential;
    SimVeskAmplifier* amp;
    double cellCurrent() const { return (amp->membranePotential() - amp->plant().restingPotential) / amp->plant().Rm; }
    static bool Close(double shown, double truth)
    {
        return std::isfinite(shown) && std::fabs(shown - truth) <= 0.01 * std::fabs(truth);
    }
    bool followTheCell() const
    {
        return Close(ReadoutValue(current->text()), cellCurrent()) &&
               Close(ReadoutValue(potential->text()), amp->membranePotential());
    }
    void report(const QString& p) const
    {
        Report(p + "imon", current->text());
        Report(p + "vmon", potential->text());
        Report(p + "imonError", Num(ReadoutValue(current->text()) / cellCurrent() - 1));
        Report(p + "vmonError", Num(ReadoutValue(potential->text()) / amp->membranePotential() - 1));
    }
};

}  // namespace

TEST(VeskReadoutsProgramRun, DISABLED_ReadoutsWithTheTestPulseOn)
{
    RunWithAmplifierToNewFile("Vesk 40", Dir() + "/readouts.dat", [] {
        SimVeskAmplifier* amp = legacy::Amplifier::SimulatedVesk();
        amp->plant().Rm = 1e5;
        ASSERT_NO_FATAL_FAILURE(OpenTheAmplifierWindow());
        AmplifierForm* ui = AmplifierWindow()->form();
        const Readouts r{ui->Amplifier_Ipip[0], ui->Amplifier_Vmon[0], amp};
        const auto pulsing = [] {
            QWidget* pulse = Window("TestPulse");
            auto* toggle = pulse ? pulse->findChild<QAbstractButton*>("TestPulse_PulseOn") : nullptr;
            return toggle && toggle->isChecked();
        };
        Report("pulseOnAtStart", pulsing() ? "1" : "0");

        // Current clamp, 0.5 uA: the cell at +50 mV.
        ASSERT_NO_FATAL_FAILURE(ClampIn(false));
        Type(ui->Amplifier_IHold, "0.5");
        ASSERT_TRUE(WaitFor([] { return std::fabs(VekoControl::State().HoldingCurrent - 5e-7) < 1e-12; }));
        WaitFor([&r] { return r.followTheCell(); });
        r.report("held.");
        Report("held.pulseOn", pulsing() ? "1" : "0");

        // The cell changes (its membrane resistance halves): the readouts follow.
        const QString before = ui->Amplifier_Vmon[0]->text();
        amp->plant().Rm = 5e4;
        WaitFor([&r, &before] { return r.potential->text() != before && r.followTheCell(); });
        r.report("changed.");
        Report("changed.pulseOn", pulsing() ? "1" : "0");

        // Voltage clamp at -2000 mV: V-mon sits at its converter's rail.
        ASSERT_NO_FATAL_FAILURE(ClampIn(true));
        Type(ui->Amplifier_VHold, "-2000");
        ASSERT_TRUE(WaitFor([] { return std::fabs(VekoControl::State().HoldingVoltage + 2.0) < 1e-9; }));
        WaitFor([&r] { return r.potential->text().contains("overload"); });
        Report("rail.vmon", r.potential->text());
        Report("rail.cellPotential", Num(amp->membranePotential()));
        Report("rail.pulseOn", pulsing() ? "1" : "0");
        Window("Amplifier")->grab().save(Dir() + "/amplifier-vesk-readouts.png");
        // The interface pulled out during the session: the monitor's next reading fails, and the
        // program says so, shuts the board down and goes on without hardware.
        SimBoardDriver& board = BoardSeam::Simulated();
        TakeBox(Dir(), "failed to acquire", "lost", "OK", true);
        board.setUnplugged(true);
        WaitFor([&r] {
            return ReadReport(Dir()).count("lost") && Boards::State() == Boards::kClosed && r.current->text() == "---"
                   && r.potential->text() == "---";
        });
        Report("lost.imon", r.current->text());
        Report("lost.vmon", r.potential->text());
        Report("lost.withoutHardware", PState::VirtualHardware() ? "1" : "0");
        Report("lost.errors", ErrorLines());
        Window("Amplifier")->grab().save(Dir() + "/amplifier-vesk-unplugged.png");
        // While it is out, leaving "Run Without Hardware" in the Configuration window finds no
        // board: the program says why and goes on without it.
        ConfigurationForm* form = OpenConfiguration();
        ASSERT_NE(form, nullptr);
        QCheckBox* demo = form->Configuration_DemoMode;
        ASSERT_TRUE(WaitFor([demo] { return demo->isChecked(); })) << "the switch does not show the program without hardware";
        TakeBox(Dir(), "Unable to open the device", "refused", "Continue", true);
        QTest::mouseClick(demo, Qt::LeftButton);
        WaitFor([demo] {
            return ReadReport(Dir()).count("refused") && !QApplication::activeModalWidget() && PState::VirtualHardware()
                   && demo->isChecked();
        });
        Report("refused.imon", r.current->text());
        Report("refused.board", QString::number(Boards::State()));
        Report("refused.withoutHardware", PState::VirtualHardware() ? "1" : "0");
        Report("refused.switch", demo->isChecked() ? "on" : "off");
        // Plugged in again: leaving "Run Without Hardware" brings it back, its readouts reading
        // the cell.
        board.setUnplugged(false);
        QTest::mouseClick(demo, Qt::LeftButton);
        WaitFor([&r] {
            return Boards::State() != Boards::kClosed && !PState::VirtualHardware()
                   && std::isfinite(ReadoutValue(r.current->text())) && std::isfinite(ReadoutValue(r.potential->text()));
        });
        Report("back.imon", r.current->text());
        Report("back.vmon", r.potential->text());
        Report("back.withoutHardware", PState::VirtualHardware() ? "1" : "0");
        Report("back.board", Boards::State() == Boards::kClosed ? "closed" : "open");
        Report("done", "1");
    });
}

// Started with "Run Without Hardware": no board reads the Vesk 40's monitors (and no test pulse
// runs), so its readouts show no number at all, not the zero they were made with.
TEST(VeskReadoutsProgramRun, DISABLED_ReadoutsWithoutABoard)
{
    BoardSeam::SelectSimulated(true);
    RunProgram([] {
        ASSERT_NO_FATAL_FAILURE(ChooseAmplifierRow("Vesk 40", true));
        ASSERT_NO_FATAL_FAILURE(ContinueToNewFile(Dir() + "/noboard.dat"));
        ASSERT_NO_FATAL_FAILURE(OpenTheAmplifierWindow());
        AmplifierForm* ui = AmplifierWindow()->form();
        QLabel* current = ui->Amplifier_Ipip[0];
        QLabel* potential = ui->Amplifier_Vmon[0];
        WaitFor([current, potential] { return current->text() == "---" && potential->text() == "---"; });
        Report("noBoard.imon", current->text());
        Report("noBoard.vmon", potential->text());
        Window("Amplifier")->grab().save(Dir() + "/amplifier-vesk-no-board.png");
        Report("done", "1");
    });
}

TEST(VeskReadoutsProgram, WithoutABoardTheReadoutsShowNoNumber)
{
    ChildLife life("QG_VESK_READOUTS_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("VeskReadoutsProgramRun.DISABLED_ReadoutsWithoutABoard", 240000));
    const ChildLife& get = life;
    EXPECT_EQ(get("noBoard.imon"), "---");
    EXPECT_EQ(get("noBoard.vmon"), "---");
}

TEST(VeskReadoutsProgram, ReadoutsFollowTheCellWhileThePulseRunsAndARailReadsAsOutOfRange)
{
    ChildLife life("QG_VESK_READOUTS_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("VeskReadoutsProgramRun.DISABLED_ReadoutsWithTheTestPulseOn", 240000));
    const ChildLife& get = life;
    EXPECT_EQ(get("pulseOnAtStart"), "1");
    for (const char* step : {"held.", "changed."}) {
        SCOPED_TRACE(step);
        const QString p = QString::fromLatin1(step);
        EXPECT_EQ(get(p + "pulseOn"), "1");
        EXPECT_LE(std::fabs(get(p + "imonError").toDouble()), 0.01) << get(p + "imon").toStdString();
        EXPECT_LE(std::fabs(get(p + "vmonError").toDouble()), 0.01) << get(p + "vmon").toStdString();
    }
    // The cell really is beyond what V-mon can show (100 x its potential beyond 10.24 V).
    EXPECT_LT(get("rail.cellPotential").toDouble(), -0.1025);
    EXPECT_EQ(get("rail.vmon"), "-overload");
    EXPECT_EQ(get("rail.pulseOn"), "1");
    // The interface pulled out: the program says so in a box and in the notebook with the
    // board's reason, shuts the board down and runs without hardware; the readouts show no
    // number rather than the last ones.
    EXPECT_EQ(get("lost"), "The Vesk40 failed to acquire and was shutdown!");
    EXPECT_EQ(get("lostButtons"), "OK");
    EXPECT_EQ(get("lost.errors"), "The Vesk40 failed to acquire and was shutdown!|PLIX 2 error: An error occured "
                                  "communicating with the device. Make sure the device is plugged into the computer "
                                  "and turned on");
    EXPECT_EQ(get("lost.withoutHardware"), "1");
    EXPECT_EQ(get("lost.imon"), "---");
    EXPECT_EQ(get("lost.vmon"), "---");
    // Hardware asked for again while it is out: refused with the reason, nothing read.
    EXPECT_EQ(get("refused"), "PLIX 2 error: Unable to open the device. Make sure the device is on and plugged into "
                              "the computer");
    EXPECT_EQ(get("refusedButtons"), "Continue|Repeat");
    EXPECT_EQ(get("refused.board"), QString::number(Boards::kClosed));
    EXPECT_EQ(get("refused.imon"), "---");
    EXPECT_EQ(get("refused.withoutHardware"), "1");
    EXPECT_EQ(get("refused.switch"), "on");
    // Plugged in again and asked for: the board is open and the readouts read again.
    EXPECT_EQ(get("back.board"), "open");
    EXPECT_EQ(get("back.withoutHardware"), "0");
    EXPECT_TRUE(std::isfinite(ReadoutValue(get("back.imon")))) << get("back.imon").toStdString();
    EXPECT_TRUE(std::isfinite(ReadoutValue(get("back.vmon")))) << get("back.vmon").toStdString();
}

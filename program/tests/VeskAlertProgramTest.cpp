// The two-electrode amplifier's open-loop alert in the started program: a first start with the
// Vesk 40 on the simulated interface driver ("Simulate Amplifier" off), the Amplifier window
// opened from the Windows menu and the test pulse switched off (the panel watches the amplifier
// only then). The simulated amplifier, as a bench, then reports high voltage
// and has its loop open at the first reading and again 3 s later, with normal readings
// between: the panel's loop safety puts the controllers to P at their minimum gain and the
// "Vesk40 Clamp Control" window shows its items. Its Clamp, Tune and Off buttons are clicked,
// each after the bench closed the loop and opened it once more. Nothing is linked by the test;
// the program life runs in a child process, and a picture of the window goes to the report
// folder.
#include "program/tests/AmplRunKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/VeskRunKit.h"

#include "acquisition/BoardDriver.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/sim/SimVeskAmplifier.h"
#include "amplifier/windows/TestPulse.h"
#include "amplifier/drivers/VekoControl.h"
#include "amplifier/drivers/VekoPanel.h"
#include "amplifier/drivers/VekoScale.h"
#include "base/DateTime.h"
#include "settings/Startup.h"
#include "trees/Bundle.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace AmplRunKit;
using namespace ProgramRunKit;

void AlertReport(const QString& key, const QString& value) { AppendReport(Env("QG_VESK_ALERT_DIR"), key, value); }

// The bench at the simulated amplifier: it acts as each run starts, on the thread that runs
// the amplifier, so the plant is changed only there. Armed, it opens the loop for the first
// 0.3 s and again from 2.9 s on and reports high voltage throughout; disarmed, it closes the
// loop and clears the status.
class OpenLoopBench final : public SimVeskAmplifier::RunHook {
public:
    explicit OpenLoopBench(SimVeskAmplifier* amp) : m_amp(amp) {}
    void arm()
    {
        m_closedRuns = 0;
        m_generation.fetch_add(1);
        m_armed = true;
    }
    void disarm() { m_armed = false; }
    // Runs started while the loop was closed again between the two open readings.
    int closedRuns() const { return m_closedRuns.load(); }

    void runStarting(int32_t) override
    {
        const int generation = m_generation.load();
        if (!m_armed.load()) {
            m_amp->setStatusBits(0);
            m_amp->plant().loopOpen = false;
            return;
        }
        if (generation != m_seen) {
            m_seen = generation;
            m_start = DateTime::Now();
        }
        const double t = DateTime::Now() - m_start;
        const bool open = t < 0.3 || t >= 2.9;
        if (!open)
            ++m_closedRuns;
        m_amp->setStatusBits(uint16_t(1u << 9));
        m_amp->plant().loopOpen = open;
    }

private:
    SimVeskAmplifier* m_amp;
    std::atomic<bool> m_armed{false};
    std::atomic<int> m_generation{0};
    std::atomic<int> m_closedRuns{0};
    int m_seen = 0;
    double m_start = 0;
};

// The Startup dialog with the Vesk 40, on the simulated driver, to a new data file.
void StartTheVeskForTheAlert(const QString& file)
{
    StartWithAmplifierToNewFile("Vesk 40", file);
}

// Arms the bench and waits for the alert; the seconds from arming to the alert, or -1.
double OpenTheLoop(OpenLoopBench& bench)
{
    QElapsedTimer clock;
    clock.start();
    bench.arm();
    if (!WaitFor([] { return VekoPanel::State().LoopSafety && Shown("VeskAlert"); }, 30000))
        return -1;
    return clock.elapsed() / 1000.0;
}

QPushButton* AlertButton(const char* name)
{
    QWidget* w = Window("VeskAlert");
    return w ? w->findChild<QPushButton*>(name) : nullptr;
}

}  // namespace

TEST(VeskAlertProgramRun, DISABLED_AnOpenLoopShowsTheAlert)
{
    BoardSeam::SelectSimulated(true);
    SimVeskAmplifier* amp = legacy::Amplifier::SimulatedVesk();
    ASSERT_NE(amp, nullptr);
    static OpenLoopBench bench(amp);
    amp->setRunHook(&bench);
    RunProgram([] {
        StartTheVeskForTheAlert(Env("QG_VESK_ALERT_DIR") + "/alert.dat");
        if (::testing::Test::HasFatalFailure())
            return;
        // The Vesk panel comes up in Tune.
        ASSERT_NO_FATAL_FAILURE(VeskRunKit::OpenTheAmplifierWindow());
        AlertReport("alertHiddenAtStart", Shown("VeskAlert") ? "0" : "1");
        // The panel watches the amplifier only while the test pulse is off: the user switches it off.
        if (TestPulse::corePulseOn()) {
            if (!Shown("TestPulse"))
                ProgramStart::program()->menuAction("Windows_TestPulse")->trigger();
            ASSERT_TRUE(WaitFor([] { return Shown("TestPulse"); }));
            auto* pulse = Window("TestPulse")->findChild<QAbstractButton*>("TestPulse_PulseOn");
            ASSERT_NE(pulse, nullptr);
            QTest::mouseClick(pulse, Qt::LeftButton);
            ASSERT_TRUE(WaitFor([] { return !TestPulse::corePulseOn(); })) << "the test pulse stayed on";
        }
        const VekoStateRec& s = VekoControl::State();

        const double first = OpenTheLoop(bench);
        ASSERT_GE(first, 0) << "no alert for the open loop: safety " << VekoPanel::State().LoopSafety
                            << ", high voltage " << s.HighVoltage << ", detected at " << VekoPanel::State().LoopDetectTime
                            << ", closed runs " << bench.closedRuns() << ", test pulse " << TestPulse::corePulseOn();
        AlertReport("secondsToAlert", QString::number(first, 'f', 2));
        AlertReport("closedRunsBetween", QString::number(bench.closedRuns()));
        AlertReport("safeMode", QString::number(s.ClampCtrlMode));
        AlertReport("safeGainIsMinimum", s.ClampCtrlGain == VekoScale::Consts().MinClampCtrlGain ? "1" : "0");
        QWidget* window = Window("VeskAlert");
        ASSERT_NE(window, nullptr);
        AlertReport("title", window->windowTitle());
        QStringList items;
        for (const char* name : {"VeskAlert_TuneMode", "VeskAlert_ClampMode", "VeskAlert_OffMode"}) {
            auto* b = window->findChild<QPushButton*>(name);
            items << (b && b->isVisible() ? b->text() : QString("-"));
        }
        auto* show = window->findChild<QCheckBox*>("VeskAlert_ShowAlert");
        items << (show && show->isVisible() ? show->text() + (show->isChecked() ? "=on" : "=off") : QString("-"));
        // A line is shown whole when its label is at least as wide as the text needs.
        bool whole = true;
        for (const char* name : {"VeskAlert_Text1", "VeskAlert_Text2", "VeskAlert_Text3"}) {
            auto* l = window->findChild<QLabel*>(name);
            items << (l && l->isVisible() ? l->text() : QString("-"));
            whole = whole && l && l->width() >= l->fontMetrics().horizontalAdvance(l->text());
        }
        AlertReport("items", items.join("|"));
        AlertReport("linesWhole", whole ? "1" : "0");
        const QRect screen = window->screen()->availableGeometry();
        AlertReport("onScreen", screen.contains(window->frameGeometry()) ? "1" : "0");
        window->grab().save(Env("QG_VESK_ALERT_DIR") + "/vesk-alert.png");

        // Clamp from the alert runs the panel's Clamp.
        bench.disarm();
        QTest::mouseClick(AlertButton("VeskAlert_ClampMode"), Qt::LeftButton);
        ASSERT_TRUE(WaitFor([] { return VekoPanel::State().Clamp && !VekoPanel::State().LoopSafety; }))
            << "Clamp from the alert did not clamp";
        ASSERT_TRUE(WaitFor([] { return !Shown("VeskAlert"); })) << "the alert stayed up after Clamp";
        AlertReport("clamped", "1");

        ASSERT_GE(OpenTheLoop(bench), 0) << "no alert for the loop opened in Clamp";
        bench.disarm();
        QTest::mouseClick(AlertButton("VeskAlert_TuneMode"), Qt::LeftButton);
        ASSERT_TRUE(WaitFor([] { return VekoPanel::State().Tune && !VekoPanel::State().Clamp && !Shown("VeskAlert"); }))
            << "Tune from the alert";
        AlertReport("tuned", "1");

        ASSERT_GE(OpenTheLoop(bench), 0) << "no alert for the loop opened in Tune";
        bench.disarm();
        QTest::mouseClick(AlertButton("VeskAlert_OffMode"), Qt::LeftButton);
        ASSERT_TRUE(WaitFor([] {
            return !VekoPanel::State().Tune && !VekoPanel::State().Clamp && !VekoPanel::State().LoopSafety &&
                   !Shown("VeskAlert");
        })) << "Off from the alert";
        AlertReport("off", "1");
        AlertReport("done", "1");
    });
}

TEST(VeskAlertProgram, AnOpenLoopEngagesTheSafetyAndItsAlertChoosesTheMode)
{
    ChildLife life("QG_VESK_ALERT_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("VeskAlertProgramRun.DISABLED_AnOpenLoopShowsTheAlert", 200000));
    const ChildLife& get = life;
    EXPECT_EQ(get("alertHiddenAtStart"), "1");
    // Engaged only by the second open reading, 3 s after the first, with closed ones between.
    EXPECT_GE(get("secondsToAlert").toDouble(), 2.9);
    EXPECT_GT(get("closedRunsBetween").toInt(), 0);
    EXPECT_EQ(get("safeMode"), "0");
    EXPECT_EQ(get("safeGainIsMinimum"), "1");
    EXPECT_EQ(get("title"), "Vesk40 Clamp Control");
    EXPECT_EQ(get("items"), "Tune|Clamp|Off|Show Alert=on|Open feedback loop detected.|"
                            "To continue, insert pipettes into bath and|choose clamp mode:");
    EXPECT_EQ(get("linesWhole"), "1");
    EXPECT_EQ(get("onScreen"), "1");
    EXPECT_EQ(get("clamped"), "1");
    EXPECT_EQ(get("tuned"), "1");
    EXPECT_EQ(get("off"), "1");
}

// The current gain and the digital outputs as the amplifier leaves them to the user, in the
// started program. The telegraphing amplifier, run without hardware: a gain typed into the I/O
// control window's "Current Gain" is stored as its inverse in A/V, held to the range of the
// amplifier's gain table, and kept by the current input when the Amplifier window later
// rescales the monitor channels. The Vesk 40 on the simulated driver with the MORX7 option
// switch: the test trigger cannot take the two digital outputs the MORX7 uses. Nothing is
// linked by the test; each program life runs in a child process.
#include "program/tests/AmplRunKit.h"
#include "program/tests/ProgramRunKit.h"

#include "amplifier/control/Amplifier.h"
#include "amplifier/windows/AmplifierForm.h"
#include "amplifier/windows/AmplifierWindow.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "devices/IOControl.h"
#include "settings/Configuration.h"
#include "settings/ConfigurationForm.h"
#include "settings/Settings.h"
#include "settings/SetupDialog.h"
#include "settings/Startup.h"
#include "trees/Bundle.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace AmplRunKit;
using namespace ProgramRunKit;

void GainReport(const QString& key, const QString& value) { AppendReport(Env("QG_CURRENT_GAIN_DIR"), key, value); }

// Types into a value box as a user does and ends with Return.
void GainType(DragBox* box, const QString& text)
{
    QWidget* window = box->window();
    window->activateWindow();
    WaitFor([window] { return QApplication::activeWindow() == window; }, 5000);
    box->setFocus(Qt::MouseFocusReason);
    WaitFor([box] { return box->hasFocus(); }, 5000);
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

// The current input's scale as the recording reads it (A/V), and the stored current gain.
double CurrentInScale()
{
    const int ad = Settings::values().currentIn;
    return ad >= 0 && ad < 16 ? SetupDialog::IoChannelTable()[Settings::kDacChannels + ad].factor : 0.0;
}
double StoredGain() { return Settings::values().iGain.Value; }

bool Near(double a, double b) { return std::fabs(a - b) <= 1e-6 * std::fabs(b); }

}  // namespace

TEST(CurrentGainRun, DISABLED_TelegraphingAmplifier)
{
    RunProgram([] {
        // The built-in gain table has no file beside it: its entries are used all the same. The
        // answer waits before the row is chosen, whose table load may show its box at once.
        Answer("Error loading Lookup Table", "OK");
        ChooseAmplifierRow("Telegraphing Amplifier");
        if (::testing::Test::HasFatalFailure())
            return;
        auto* startup = qobject_cast<Startup*>(Window("Startup"));
        if (!startup->virtualBox->isChecked())
            QTest::mouseClick(startup->virtualBox, Qt::LeftButton);
        QTimer* answers = AnswerStartQuestions(Env("QG_CURRENT_GAIN_DIR") + "/gain.dat");
        QTest::mouseClick(startup->continueButton, Qt::LeftButton);
        const bool started = WaitFor([] { return Shown("Control"); });
        // The data-file dialog comes a second after the windows, so the answers go on until the
        // file is open: left alone, it waited for a user under the rest of the run.
        auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
        const bool open = bundle && WaitFor([bundle] { return bundle->isOpen(); });
        answers->stop();
        answers->deleteLater();
        ASSERT_TRUE(started) << "the program did not start";
        ASSERT_TRUE(open) << "no data file";
        GainReport("family", QString::number(PState::AmplKind()));

        if (QAction* a = ProgramStart::program()->menuAction("Windows_IOControl"))
            a->trigger();
        ASSERT_TRUE(WaitFor([] { return Shown("IOControl"); })) << "no I/O control window";
        auto* io = qobject_cast<IOControl*>(Window("IOControl"));
        ASSERT_NE(io, nullptr);
        io->raise();
        auto* box = io->findChild<DragBox*>("IOControl_CurrentGain");
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(WaitFor([box] { return !box->suffix().trimmed().isEmpty(); })) << "the gain box has no unit";
        GainReport("unit", box->suffix().trimmed());
        // Typed in the box's unit: one gain within the table's range and one below it.
        for (const char* typed : {"0.2", "5"}) {
            const double before = StoredGain();
            GainType(box, QString::fromLatin1(typed));
            WaitFor([before] { return StoredGain() != before; }, 10000);
            CoreCaughtUp();
            // The box shows the stored gain once the window has been told of it, after the core.
            const QString shown = QString::number(1e-9 / StoredGain(), 'f', 3);
            WaitFor([box, shown] { return box->text().startsWith(shown); }, 5000);
            GainReport(QString("stored") + typed, QString::number(StoredGain(), 'g', 6));
            GainReport(QString("shown") + typed, box->text());
        }
        GainReport("currentIn", QString::number(CurrentInScale(), 'g', 6));

        // The Amplifier window's recording mode: the monitor channels are set up again.
        Amplifier* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(OpenAmplifierWindow(window));
        ListBox* mode = window->form()->Amplifier_Mode;
        auto* combo = static_cast<QComboBox*>(mode);
        const int from = combo->currentIndex();
        int to = -1;
        for (int i = 0; i < combo->count() && to < 0; ++i)
            if (i != from && mode->isItemEnabled(i))
                to = i;
        ASSERT_GE(to, 0) << "no other recording mode";
        const uint8_t modeBefore = legacy::Amplifier::GetRecordingMode();
        ChooseEntry(mode, to);
        ASSERT_TRUE(WaitFor([modeBefore] { return legacy::Amplifier::GetRecordingMode() != modeBefore; }))
            << "the mode did not change";
        CoreCaughtUp();
        GainReport("storedAfterMode", QString::number(StoredGain(), 'g', 6));
        GainReport("currentInAfterMode", QString::number(std::fabs(CurrentInScale()), 'g', 6));
        GainReport("done", "1");
    });
}

TEST(CurrentGain, ATypedGainIsStoredAsItsInverseWithinTheTableAndTheCurrentInputKeepsIt)
{
    ChildLife life("QG_CURRENT_GAIN_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("CurrentGainRun.DISABLED_TelegraphingAmplifier", 100000));
    auto& r = life.report;
    EXPECT_EQ(r["family"].toStdString(), "4");
    // The window was set up before the gain table.
    EXPECT_EQ(r["unit"].toStdString(), "mV/pA");
    const struct {
        const char* typed;
        double stored;  // A/V
    } cases[] = {
        {"0.2", 1 / 5e8},  // below the table's smallest gain, 0.5 mV/pA: that gain
        {"5", 1 / 5e9},    // 5 mV/pA = 5e9 V/A
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Near(r[QString("stored") + c.typed].toDouble(), c.stored))
            << c.typed << ": " << r[QString("stored") + c.typed].toStdString();
    }
    EXPECT_TRUE(r["shown5"].startsWith("5.000")) << r["shown5"].toStdString();
    EXPECT_TRUE(Near(r["currentIn"].toDouble(), 2e-10)) << r["currentIn"].toStdString();
    EXPECT_TRUE(Near(r["storedAfterMode"].toDouble(), 2e-10)) << r["storedAfterMode"].toStdString();
    EXPECT_TRUE(Near(r["currentInAfterMode"].toDouble(), 2e-10)) << r["currentInAfterMode"].toStdString();
}

// The Vesk 40 on the simulated driver, with the MORX7 option switch in the program's folder.
TEST(CurrentGainRun, DISABLED_VeskWithMorx7)
{
    RunWithAmplifierToNewFile("Vesk 40", Env("QG_CURRENT_GAIN_DIR") + "/vesk.dat", [] {
        GainReport("family", QString::number(PState::AmplKind()));
        ConfigurationForm* form = OpenConfiguration();
        ASSERT_NE(form, nullptr) << "no Configuration window";
        // The trigger list's digital entries start at index 11 (Dig-0).
        ListBox* trigger = form->Configuration_TestTrig;
        WaitFor([trigger] { return !trigger->isItemEnabled(11 + 15); }, 5000);
        GainReport("triggerBits", HighTriggerBits(trigger));
        GainReport("done", "1");
    });
}

TEST(CurrentGain, TheVesk40KeepsTheTestTriggerOffTheMorx7Outputs)
{
    ChildLife life("QG_CURRENT_GAIN_DIR");
    ASSERT_TRUE(PutOptionSwitch(life.home, "MORX7.On"));
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("CurrentGainRun.DISABLED_VeskWithMorx7", 100000));
    auto& r = life.report;
    EXPECT_EQ(r["family"].toStdString(), "3");
    EXPECT_EQ(r["triggerBits"].toStdString(), "Dig-13,Dig-14(off),Dig-15(off)");
}

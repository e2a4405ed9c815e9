// The KORV 5 USB's service buttons in a program started without hardware: "Calibrate Amplifier"
// and "Amplifier Test", each asked for and answered Yes, refuse at once with the unit's failed
// initialisation in the notebook. Neither may ask the user to shield the probe input: with no
// amplifier the input can never be seen open, and the question would come back for ever. The
// program lives in a child process of the test.
#include "program/tests/AmplRunKit.h"
#include "program/tests/EditorRunKit.h"
#include "program/tests/ProgramRunKit.h"

#include "amplifier/windows/AmplifierForm.h"
#include "amplifier/windows/AmplifierWindow.h"
#include "amplifier/service/Korv4TestWindow.h"
#include "tools/Notebook.h"

#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace {

using namespace EditorRunKit;

QString Dir() { return Env("QG_NOAMPL_DIR"); }

const char kFailed[] = "Initialization of KORV5_USB FAILED !";

// Every shield question counted and aborted: the user gives up on it, as a user must today.
int& ShieldQuestions()
{
    static int count = 0;
    return count;
}

void AbortShieldQuestions()
{
    auto* look = new QTimer();
    look->setInterval(20);
    QObject::connect(look, &QTimer::timeout, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || !box->text().contains("probe input"))
            return;
        ++ShieldQuestions();
        ClickButton(box, "Abort");
    });
    look->start();
}

int FailedLines()
{
    Notebook* nb = Notebook::instance();
    return nb ? nb->toPlainText().count(QString::fromLatin1(kFailed)) : 0;
}

}  // namespace

TEST(Korv4WithoutAmplifierRun, DISABLED_ServiceButtonsWithoutHardware)
{
    RunProgram([] {
        ASSERT_NO_FATAL_FAILURE(StartWithoutHardwareTo(Dir() + "/none.dat"));
        Amplifier* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(AmplRunKit::OpenAmplifierWindow(window));
        AbortShieldQuestions();
        const struct {
            const char* key;
            QPushButton* button;
            const char* question;
        } buttons[] = {
            {"calibrate", window->form()->Amplifier_Calibrate, "Calibrate the KORV5"},
            {"test", window->form()->Amplifier_FullTest, "Test the KORV5"},
        };
        for (const auto& b : buttons) {
            static bool asked[2] = {};
            bool* seen = &asked[&b - buttons];
            const int before = FailedLines();
            const int shieldBefore = ShieldQuestions();
            Answer(QString::fromLatin1(b.question), "Yes", seen);
            ASSERT_NO_FATAL_FAILURE(AmplRunKit::ShowOptionPageOf(window->form(), b.button));
            ASSERT_TRUE(WaitFor([b] { return b.button->isVisible() && b.button->isEnabled(); }))
                << b.key << ": the button is not there to click (visible " << b.button->isVisible() << ", enabled "
                << b.button->isEnabled() << ")";
            QTest::mouseClick(b.button, Qt::LeftButton);
            ASSERT_TRUE(WaitFor([seen] { return *seen; })) << b.key << ": the question did not come";
            ASSERT_TRUE(WaitFor([before] { return FailedLines() > before && !Korv4TestWindow::CommandRunning(); }, 30000))
                << b.key << ": no refusal in the notebook within 30 s";
            AppendReport(Dir(), QString(b.key) + "Shield", QString::number(ShieldQuestions() - shieldBefore));
            AppendReport(Dir(), QString(b.key) + "Failed", QString::number(FailedLines() - before));
        }
        AppendReport(Dir(), "done", "1");
    });
}

TEST(Korv4WithoutAmplifierProgram, CalibrateAndTestRefuseAtOnceWithoutAnAmplifier)
{
    ChildLife life("QG_NOAMPL_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("Korv4WithoutAmplifierRun.DISABLED_ServiceButtonsWithoutHardware", 100000));
    for (const char* key : {"calibrate", "test"}) {
        EXPECT_EQ(life(QString(key) + "Shield"), "0") << key << ": the user was asked to shield a probe there is not";
        EXPECT_EQ(life(QString(key) + "Failed"), "1") << key << "\n" << life.lines();
    }
}

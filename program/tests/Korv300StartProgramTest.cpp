// The started program with the KORV 300 chosen at start-up, on the simulated board and with the
// simulated amplifier unplugged from its USB bus: the amplifier start-up reaches the KORV 300
// driver, whose port finds no device and asks whether to retry, and '"Demo" Mode' goes on
// without the amplifier. Nothing is linked by the test; the program life runs in a child
// process.
#include "program/tests/AmplRunKit.h"
#include "program/tests/ProgramRunKit.h"

#include "acquisition/BoardDriver.h"
#include "amplifier/drivers/Korv300Port.h"
#include "amplifier/sim/Korv300Sim.h"
#include "settings/Settings.h"
#include "settings/Startup.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace {

using namespace AmplRunKit;
using namespace ProgramRunKit;

void Korv300StartReport(const QString& key, const QString& value) { AppendReport(Env("QG_KORV300_START_DIR"), key, value); }

}  // namespace

TEST(Korv300StartRun, DISABLED_StartWithoutTheAmplifier)
{
    BoardSeam::SelectSimulated(true);
    // The simulated KORV 300 is not plugged in.
    Korv300Sim::Simulated().bus.Detach(Korv300Sim::kPath);
    RunProgram([] {
        ChooseAmplifierRow("KORV 300 remote");
        if (::testing::Test::HasFatalFailure())
            return;
        // The driver's question, as a user reads it: its text and buttons, then "Demo" mode.
        static bool asked = false;
        new Answerer([](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->text().contains("KORV300"))
                return false;
            asked = true;
            Korv300StartReport("question", box->text());
            QStringList labels;
            for (QAbstractButton* b : box->buttons())
                labels << b->text().trimmed();
            labels.sort();
            Korv300StartReport("buttons", labels.join("|"));
            for (QAbstractButton* b : box->buttons())
                if (b->text().trimmed() == "\"Demo\" Mode") {
                    b->click();
                    return true;
                }
            return false;
        });
        ASSERT_NO_FATAL_FAILURE(ContinueWithoutADataFile());
        Korv300StartReport("asked", asked ? "1" : "0");
        Korv300StartReport("type", QString::number(Settings::values().activeAmpl));
        Korv300StartReport("portMessage", QString::fromLatin1(Korv300Port::Message()));
        Korv300StartReport("portOpen", Korv300Port::IsOpen() ? "1" : "0");
        Korv300StartReport("errors", ErrorLines());
        Korv300StartReport("done", "1");
    });
}

TEST(Korv300Start, WithoutTheAmplifierTheDriverAsksAndDemoModeGoesOn)
{
    ChildLife life("QG_KORV300_START_DIR");
    life.exitStops = false;
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("Korv300StartRun.DISABLED_StartWithoutTheAmplifier", 100000));
    const ChildLife& get = life;
    EXPECT_EQ(get("asked"), "1");
    EXPECT_EQ(get("question"), "KORV300: USB communication failed!  Please, check power and connections.");
    EXPECT_TRUE(get("buttons").contains("\"Demo\" Mode")) << get("buttons").toStdString();
    EXPECT_TRUE(get("buttons").contains("Retry")) << get("buttons").toStdString();
    // The question's failure is also in the error pane, which keeps it after the box has gone.
    EXPECT_TRUE(get("errors").split('|').contains(get("question"))) << get("errors").toStdString();
    EXPECT_EQ(get("type"), "6");
    EXPECT_EQ(get("portMessage"), "KORV300: USB port initialization failed.");
    EXPECT_EQ(get("portOpen"), "0");
}

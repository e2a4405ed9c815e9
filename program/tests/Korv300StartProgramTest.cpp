// The started program with the KORV 300 chosen at start-up, on the simulated board and with the
// simulated amplifier unplugged from its USB bus: the amplifier start-up reaches the KORV 300
// driver, whose port finds no device and asks whether to retry, and '"Demo" Mode' goes on
// without the amplifier. Nothing is linked by the test; the program life runs in a child
// process.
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
        auto* startup = qobject_cast<Startup*>(Window("Startup"));
        new Answerer([](QWidget* w) {
            auto* d = qobject_cast<GetFile*>(w);
            if (!d)
                return false;
            QMetaObject::invokeMethod(d, "reject");
            return true;
        });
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
        QTest::mouseClick(startup->continueButton, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([] { return Shown("Control"); })) << "the program did not start";
        Korv300StartReport("asked", asked ? "1" : "0");
        Korv300StartReport("type", QString::number(Settings::values().activeAmpl));
        Korv300StartReport("portMessage", QString::fromLatin1(Korv300Port::Message()));
        Korv300StartReport("portOpen", Korv300Port::IsOpen() ? "1" : "0");
        Korv300StartReport("done", "1");
    });
}

TEST(Korv300Start, WithoutTheAmplifierTheDriverAsksAndDemoModeGoesOn)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    QProcessEnvironment extra;
    extra.insert("QG_KORV300_START_DIR", dir.path());
    const Child run = RunChild("Korv300StartRun.DISABLED_StartWithoutTheAmplifier", home.path(), extra, 100000);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    const std::map<QString, QString> r = ReadReport(dir.path());
    auto get = [&r](const char* key) {
        const auto it = r.find(key);
        return it == r.end() ? QString() : it->second;
    };
    ASSERT_EQ(get("done"), "1") << run.output.toStdString();
    EXPECT_EQ(get("asked"), "1");
    EXPECT_EQ(get("question"), "KORV300: USB communication failed!  Please, check power and connections.");
    EXPECT_TRUE(get("buttons").contains("\"Demo\" Mode")) << get("buttons").toStdString();
    EXPECT_TRUE(get("buttons").contains("Retry")) << get("buttons").toStdString();
    EXPECT_EQ(get("type"), "6");
    EXPECT_EQ(get("portMessage"), "KORV300: USB port initialization failed.");
    EXPECT_EQ(get("portOpen"), "0");
}

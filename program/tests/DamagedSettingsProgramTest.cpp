// A settings file with one damaged stored value (a list whose count is huge, which made every
// start abort before any window): the next start tells the user which file is damaged and
// where it was kept, keeps it byte for byte, starts as a first start with the default settings,
// and its quit writes a sound settings file again. The program lives in child processes.
#include "program/tests/ProgramRunKit.h"
#include "program/tests/RecordingRunKit.h"

#include "settings/Settings.h"

#include <QtCore/QFile>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

namespace {

using namespace ProgramRunKit;
using namespace RecordingRunKit;

QString Dir() { return Env("QG_SETTINGS_DIR"); }
void Report(const QString& key, const QString& value) { AppendReport(Dir(), key, value); }

const QByteArray kDamagedValue = "ADBoard_Setup=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)";

}  // namespace

// A first start on the simulated board and its quit, which stores the settings.
TEST(DamagedSettingsRun, DISABLED_FirstStart)
{
    RunOnTheSimulatedBoard(Dir() + "/first.dat", Dir(), [] { Report("settingsFile", Settings::folders().settingsFile); });
}

// The start after the file was damaged: the box it shows before any window is reported.
TEST(DamagedSettingsRun, DISABLED_StartWithTheDamagedFile)
{
    new Answerer([](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->text().contains(QLatin1String("is damaged")))
            return false;
        Report("box", box->text().simplified());
        return ClickButton(box, QStringLiteral("OK"));
    });
    RunOnTheSimulatedBoard(Dir() + "/second.dat", Dir(), [] {
        Report("settingsFileAgain", Settings::folders().settingsFile);
    });
}

TEST(DamagedSettingsProgram, ADamagedValueIsToldKeptAsideAndTheProgramStarts)
{
    ChildLife life("QG_SETTINGS_DIR");
    ASSERT_TRUE(life.valid());
    ASSERT_TRUE(life.Passes("DamagedSettingsRun.DISABLED_FirstStart", 150000));
    const QString file = life("settingsFile");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString() << life.lines();
    QByteArray text = f.readAll();
    f.close();
    const int at = text.indexOf("\nADBoard_Setup=");
    ASSERT_GT(at, 0) << text.toStdString();
    text.replace(at + 1, text.indexOf('\n', at + 1) - at - 1, kDamagedValue);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();

    ASSERT_TRUE(life.Passes("DamagedSettingsRun.DISABLED_StartWithTheDamagedFile", 150000));
    const QString box = life("box");
    std::printf("box: %s\n", box.toStdString().c_str());
    EXPECT_TRUE(box.contains(file) && box.contains("ADBoard_Setup") && box.contains(file + ".damaged"))
        << box.toStdString() << "\n" << life.lines();
    EXPECT_EQ(life("settingsFileAgain"), file);
    QFile kept(file + ".damaged");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), text) << "the damaged file was not kept as it was";
    // The quit stored the settings of this start in a sound file.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray again = f.readAll();
    EXPECT_TRUE(again.contains("\nADBoard_Setup=")) << again.left(400).toStdString();
    EXPECT_FALSE(again.contains(kDamagedValue));
}

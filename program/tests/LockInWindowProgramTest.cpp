// The lock-in configuration in the started program on "Run Without Hardware": the LockIn option
// switched on in the Configuration window builds the core's "LockIn" dialog and shows the
// Lock-In window; its lists reach the lock-in settings, a mode other than "Sine + DC" clears and
// disables the CM, GM, GS and DC switches, and "Compute LockIn of Marked Targets" with nothing
// marked says so. The window, open at quit, is stored as not to be shown at the next start.
// Nothing is linked by the test; the program lives in a child process.
#include "program/tests/ProgramRunKit.h"

#include "analysis/LockInRecord.h"
#include "analysis/LockInWindow.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "settings/Settings.h"

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QScreen>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLayout>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace ProgramRunKit;

QString LockInDir() { return Env("QG_LOCKIN_DIR"); }
void LockInReport(const QString& key, const QString& value) { AppendReport(LockInDir(), key, value); }

void PickEntry(ListBox* list, int index)
{
    static_cast<QComboBox*>(list)->setCurrentIndex(index);
    emit list->activated(index);
}

void StartWithoutHardware(const QString& file)
{
    ASSERT_TRUE(WaitFor([] { return Shown("Startup"); })) << "no hardware dialog";
    auto* startup = qobject_cast<Startup*>(Window("Startup"));
    ASSERT_NE(startup, nullptr);
    if (!startup->virtualBox->isChecked())
        startup->virtualBox->click();
    new Answerer([](QWidget* w) {
        auto* d = qobject_cast<GetFile*>(w);
        if (d)
            QTest::mouseClick(d->GetFile_Create, Qt::LeftButton);
        return d != nullptr;
    });
    AnswerFileDialog(file);
    QTest::mouseClick(startup->continueButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([] { return Shown("Control"); })) << "the program did not start";
    auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
    ASSERT_TRUE(bundle && WaitFor([bundle] { return bundle->isOpen(); })) << "no data file";
}

void SwitchLockInOn()
{
    QWidget* control = Window("Control");
    auto* button = control ? control->findChild<QAbstractButton*>("Control_Setup") : nullptr;
    ASSERT_NE(button, nullptr);
    if (!Shown("Configuration"))
        QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([] { return Shown("Configuration"); }));
    auto* list = Window("Configuration")->findChild<ListBox*>("Configuration_LockIn");
    ASSERT_NE(list, nullptr);
    const int on = list->findText("On");
    ASSERT_GE(on, 0) << list->count();
    PickEntry(list, on);
    ASSERT_TRUE(WaitFor([] { return Settings::values().lockInOn && Shown("LockIn"); })) << "no Lock-In window";
}

void WorkTheWindow(LockIn* w)
{
    const LockInCalc::LockInRecord& p = LockInCalc::Params();
    LockInReport("title", w->windowTitle());
    LockInReport("fixed", QString::number(w->layout() && w->layout()->sizeConstraint() == QLayout::SetFixedSize));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    LockInReport("onScreen", QString::number(screen.intersects(w->frameGeometry())));
    auto* mode = w->findChild<ListBox*>("LockIn_LockInMode");
    auto* cm = w->findChild<QCheckBox*>("LockIn_CreateCM");
    ASSERT_TRUE(mode && cm);
    LockInReport("modes", QString::number(mode->count()));
    PickEntry(mode, mode->findText("Sine + DC"));
    LockInReport("sineDC", QString::number(WaitFor([&] { return p.LMode == LockInCalc::SineDC && cm->isEnabled(); })));
    if (!cm->isChecked())
        QTest::mouseClick(cm, Qt::LeftButton);
    LockInReport("cmOn", QString::number(WaitFor([&] { return p.CreateCM == 1; })));
    w->grab().save(LockInDir() + "/lockin.png");
    PickEntry(mode, mode->findText("Basic Spectroscopy"));
    LockInReport("spectroscopy", QString::number(WaitFor([&] {
        return p.LMode == LockInCalc::BasicSpectroscopy && !cm->isEnabled() && !cm->isChecked();
    })));
    LockInReport("cmAfter", QString::number(p.CreateCM));
    // Nothing is marked in the new file's tree.
    static bool told = false;
    Answer("There are no marked targets in the tree!", "OK", &told);
    auto* compute = w->findChild<QToolButton*>("LockIn_Compute");
    ASSERT_NE(compute, nullptr);
    QTest::mouseClick(compute, Qt::LeftButton);
    LockInReport("noMarked", QString::number(WaitFor([] { return told && !QApplication::activeModalWidget(); })));
}

void LockInChild()
{
    StartWithoutHardware(LockInDir() + "/lockin.dat");
    if (::testing::Test::HasFatalFailure())
        return;
    LockInReport("settingsFile", Settings::folders().settingsFile);
    SwitchLockInOn();
    if (::testing::Test::HasFatalFailure())
        return;
    auto* w = qobject_cast<LockIn*>(Window("LockIn"));
    ASSERT_NE(w, nullptr);
    WorkTheWindow(w);
    LockInReport("done", "1");
}

} // namespace

TEST(LockInWindowRun, DISABLED_ConfigureTheLockIn)
{
    RunProgram([] { LockInChild(); });
}

TEST(LockInWindowProgram, TheOptionShowsTheLockInWindowWhoseControlsSetTheLockIn)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    QProcessEnvironment extra;
    extra.insert("QG_LOCKIN_DIR", dir.path());
    const Child run = RunChild("LockInWindowRun.DISABLED_ConfigureTheLockIn", home.path(), extra, 120000);
    const auto r = ReadReport(dir.path());
    auto get = [&r](const char* key) {
        const auto it = r.find(key);
        return it == r.end() ? QString() : it->second;
    };
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    ASSERT_EQ(get("done"), "1") << run.output.toStdString();
    EXPECT_EQ(get("title"), "Lock-In");
    EXPECT_EQ(get("fixed"), "1");
    EXPECT_EQ(get("onScreen"), "1");
    EXPECT_EQ(get("modes"), "5");
    EXPECT_EQ(get("sineDC"), "1");
    EXPECT_EQ(get("cmOn"), "1");
    EXPECT_EQ(get("spectroscopy"), "1");
    EXPECT_EQ(get("cmAfter"), "0");
    EXPECT_EQ(get("noMarked"), "1");
    QSettings s(get("settingsFile"), QSettings::IniFormat);
    EXPECT_TRUE(s.contains("LockIn/geometry")) << get("settingsFile").toStdString();
    EXPECT_EQ(s.value("LockIn/showDlg", true).toBool(), false);
}

#pragma once
// What the program tests of an amplifier or an acquisition interface share: an option switch in
// the program's folder of the child's home, a life on the simulated driver with a given amplifier,
// the start without a data file, the Amplifier window opened from the Windows menu, its option
// pages and its "Initialize", and a list entry as the user sees it.
#include "program/tests/AmplTablesKit.h"
#include "program/tests/ProgramRunKit.h"

#include "acquisition/BoardDriver.h"
#include "amplifier/windows/AmplifierForm.h"
#include "amplifier/windows/AmplifierWindow.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "display/GetFile.h"
#include "settings/Startup.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

namespace AmplRunKit {

using namespace ProgramRunKit;

// An option switch `name` holding `text` in the program's folder of the fresh home folder `home`,
// where the start-up looks for it.
inline bool PutOptionSwitch(const QTemporaryDir& home, const QString& name, const QByteArray& text = {})
{
    if (!home.isValid())
        return false;
    const QString folder = home.path() + "/Documents/YELM/Quellograph";
    QFile option(folder + "/" + name);
    return QDir().mkpath(folder) && option.open(QIODevice::WriteOnly | QIODevice::Text) &&
           option.write(text) == text.size();
}

// A life of the program on the simulated driver with the amplifier of that Startup row (say
// "Vesk 40") and its simulated amplifier, to the new data file `file`; then `script`.
inline void RunWithAmplifierToNewFile(const char* amplifier, const QString& file, std::function<void()> script)
{
    BoardSeam::SelectSimulated(true);
    RunProgram([amplifier, file, script] {
        StartWithAmplifierToNewFile(amplifier, file);
        if (::testing::Test::HasFatalFailure())
            return;
        script();
    });
}

// A life of the program started on the Startup dialog's first amplifier with no data file, then
// `script`.
inline void RunOnTheFirstAmplifierWithoutAFile(std::function<void()> script)
{
    RunProgram([script] {
        StartOnTheFirstAmplifierWithoutAFile();
        if (::testing::Test::HasFatalFailure())
            return;
        script();
    });
}

// The same on the simulated driver's KORV 5 USB, whose scale and C-fast tables are put where the
// start-up looks for them first.
inline void RunOnTheSimulatedKorv5(std::function<void()> script)
{
    AmplTablesKit::PutSimulatedAmplifierTables();
    BoardSeam::SelectSimulated(true);
    RunOnTheFirstAmplifierWithoutAFile(std::move(script));
}

// The data file the start asks for is declined: the user cancels its dialog.
inline void DeclineTheDataFile()
{
    new Answerer([](QWidget* w) {
        auto* d = qobject_cast<GetFile*>(w);
        if (!d)
            return false;
        QMetaObject::invokeMethod(d, "reject");
        return true;
    });
}

// The Startup dialog's Continue with the hardware chosen there, the data file declined, until the
// Control window is shown (within `ms`).
inline void ContinueWithoutADataFile(int ms = 20000)
{
    auto* startup = qobject_cast<Startup*>(Window("Startup"));
    ASSERT_NE(startup, nullptr);
    DeclineTheDataFile();
    QTest::mouseClick(startup->continueButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([] { return Shown("Control"); }, ms)) << "the program did not start";
}

// The first button of `box` whose text, without its shortcut mark and in any case, is one of
// `texts` (tried in that order) clicked; false when the box has none of them.
inline bool PressButton(QMessageBox* box, const QStringList& texts)
{
    for (const QString& t : texts)
        for (QAbstractButton* b : box->buttons())
            if (b->text().remove('&').trimmed().compare(t, Qt::CaseInsensitive) == 0) {
                b->click();
                return true;
            }
    return false;
}

// The Amplifier window opened from the Windows menu when it is not shown yet.
inline void OpenAmplifierWindow(Amplifier*& window)
{
    QAction* item = ProgramStart::program()->menuAction("Windows_Amplifier");
    ASSERT_NE(item, nullptr);
    if (!Shown("Amplifier"))
        item->trigger();
    ASSERT_TRUE(WaitFor([] { return Shown("Amplifier"); })) << "no Amplifier window";
    window = qobject_cast<Amplifier*>(Window("Amplifier"));
    ASSERT_NE(window, nullptr);
}

// The option page holding `control` shown as a user shows it: the options opened with Tweak,
// the page's tab clicked.
inline void ShowOptionPageOf(AmplifierForm* ui, QWidget* control)
{
    if (!ui->optionsTab->isVisible())
        QTest::mouseClick(ui->Amplifier_Tweak, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([ui] { return ui->optionsTab->isVisible(); })) << "Tweak shows no options";
    int page = -1;
    for (int i = 0; i < ui->optionsTab->count(); ++i)
        if (ui->optionsTab->widget(i)->isAncestorOf(control))
            page = i;
    ASSERT_GE(page, 0);
    QTabBar* tabs = ui->optionsTab->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(page).center());
    ASSERT_TRUE(WaitFor([control] { return control->isVisible(); })) << "the page does not show the control";
}

// The next reset question of the amplifier's initialisation ("Reset the ...") answered Yes, its
// text kept in `question`, and the amplifier's start-up dialog that follows continued as the
// first start continued it (`startupShown` set when it came); `runOn`, when given, tells whether
// a series or protocol still ran when the question came. All must live until the process ends:
// a question that comes late must not write into a finished function's stack.
inline void AnswerTheResetAndContinueTheStartup(QString* question, bool* startupShown, bool* runOn = nullptr)
{
    new Answerer([question, runOn](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->text().startsWith("Reset the"))
            return false;
        *question = box->text();
        if (runOn)
            *runOn = PState::Acquiring() || PState::Executing();
        return PressButton(box, {"Yes"});
    });
    auto* watch = new QTimer();
    watch->setInterval(20);
    QObject::connect(watch, &QTimer::timeout, [watch, startupShown] {
        auto* startup = qobject_cast<Startup*>(Window("Startup"));
        if (!startup || !startup->isVisible())
            return;
        *startupShown = true;
        watch->stop();
        watch->deleteLater();
        QTest::mouseClick(startup->continueButton, Qt::LeftButton);
    });
    watch->start();
}

// The Amplifier window's "Initialize" clicked as a user reaches it: the window opened, the
// option page that holds the button shown.
inline void ClickInitialize()
{
    Amplifier* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenAmplifierWindow(window));
    QPushButton* initialize = window->form()->Amplifier_Initialize;
    ASSERT_NO_FATAL_FAILURE(ShowOptionPageOf(window->form(), initialize));
    ASSERT_TRUE(WaitFor([initialize] { return initialize->isVisible() && initialize->isEnabled(); }));
    QTest::mouseClick(initialize, Qt::LeftButton);
}

// The C-fast timeout typed into the Amplifier window's options as a user types it: the options
// shown with Tweak, the box's text selected and replaced by `seconds`, then Return.
inline void TypeTheCFastTimeout(QWidget* window, const QString& seconds)
{
    if (auto* tweak = window->findChild<QToolButton*>("Amplifier_Tweak"); tweak && !tweak->isChecked())
        tweak->click();
    auto* box = window->findChild<DragBox*>("Amplifier_TO_AutoCFast");
    ASSERT_NE(box, nullptr);
    auto* edit = box->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, seconds);
    QTest::keyClick(edit, Qt::Key_Return);
}

// A list entry as the user sees it: its text, with "(off)" when it cannot be chosen.
inline QString EntryText(ListBox* list, int index)
{
    return list->itemText(index) + (list->isItemEnabled(index) ? "" : "(off)");
}

// The test trigger list's entries of the digital outputs 13, 14 and 15, which a MORX7 takes two
// of (the list's digital entries begin at index 11, Dig-0).
inline QString HighTriggerBits(ListBox* trigger)
{
    return EntryText(trigger, 11 + 13) + "," + EntryText(trigger, 11 + 14) + "," + EntryText(trigger, 11 + 15);
}

}  // namespace AmplRunKit

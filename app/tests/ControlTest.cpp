// The Control window: state display, Pause/Resume, the operation stack and its bridges, Store,
// the clock, the pool lists and their delegate. The window runs on the program's real functions
// data base, as in the program.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>
#include <QtCore/QStringListModel>
#include <QtCore/QTemporaryDir>
#include <QtGui/QPixmap>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include "app/Control.h"
#include "app/DragBox.h"
#include "app/ToggleButton.h"
#include "app/CoreProgram.h"
#include "app/ListViewHandler.h"
#include "app/PState.h"
#include "app/tests/ModalHelpers.h"
#include "base/DateTime.h"
#include "base/ServiceHooks.h"

namespace {

// Global because the hook is a plain function pointer and cannot carry a fixture. SetUp empties it
// for each test.
QStringList gControlLines;
void ControlCaptureLine(const char* t) { gControlLines << QString::fromLatin1(t); }

// Reached through a plain function as well; SetUp points it into the temporary directory, so no
// test touches the user's settings.
QString gSettingsFile;
QString SettingsFile() { return gSettingsFile; }

// The data file object as the Store button sees it.
class FakeBundle : public QObject {
    Q_OBJECT
public:
    // Storing needs both flags: the switch alone, without an open file, leaves canStore false.
    bool storeSwitch = false;
    bool fileOpen = false;
    // Counts every call, including one that sets the value already there, so a refusal can be told
    // from a call without effect.
    int setStoreCalls = 0;
    bool canStore() const { return storeSwitch && fileOpen; }
signals:
    void sigModify(bool writable);
};

// Builds a complete program with its window for each test. The order in SetUp matters: hooks and
// settings path first, then the program and its functions, then the window, and sigGuiReady last,
// when the menu and the store target are in place.
class ControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gControlLines.clear();
        DateTime::ResetModule();  // the clock on the wall-clock base, as start-up sets it
        ServiceHooks::Table t = {};
        t.writeLine = &ControlCaptureLine;
        ServiceHooks::Install(t);
        gSettingsFile = dir.filePath(QStringLiteral("Settings.ini"));
        CoreDialog::setSettingsFileOf(&SettingsFile);
        program.reset(new CoreProgram(QStringLiteral("QUELLOGRAPH")));
        QDir::setCurrent(dir.path());  // no table here: the built-in one is read
        program->loadFunctions("Quellograph.glp");
        state = program->pstate();
        control.reset(new Control(program.get(), state));
        program->registerDialog(control.get());
        StoreTarget target;
        target.object = &bundle;
        // The lambdas reach the bundle through the fixture. It is a member and outlives the
        // window, which TearDown destroys first.
        target.canStore = [this] { return bundle.canStore(); };
        target.setStore = [this](bool on) {
            ++bundle.setStoreCalls;
            bundle.storeSwitch = on;
        };
        control->setStoreTarget(target);
        // Counts the triggers of the pool's own action, which is how the Store tests notice the
        // start of a new data file.
        fileNew.reset(new QSignalSpy(program->actionOf("File_New"), &Action::sigTrigger));
        // The data-file layer's File menu, whose "File_New" starts a new data file.
        // (The pool's Actions own the menus they are bound to.)
        fileMenu = new QMenu(QStringLiteral("File"));
        fileMenu->setObjectName(QStringLiteral("File"));
        // The object name, not the visible text, equals the name of the pool action looked up
        // above.
        fileMenu->addAction(QStringLiteral("New"))->setObjectName(QStringLiteral("File_New"));
        program->registerMenu("File", fileMenu);
        program->registerDialog(fileMenu);
        program->primePool(true);
        emit program->sigGuiReady();  // settings, then initGUI, as at start
    }
    void TearDown() override
    {
        // The pointer is still null if SetUp ended before the functions were loaded.
        if (state)
            state->Idle();
        // The window was built with a bare pointer to the program, so it has to go before the
        // program does.
        control.reset();
        program.reset();
        // The guarded pointer turns null if the menu was already deleted together with the pool,
        // and deleting null does nothing.
        delete fileMenu.data();
        // Both hooks are global, so they are put back or a later test would still use this
        // fixture's functions.
        CoreDialog::setSettingsFileOf(nullptr);
        ServiceHooks::InstallDefault();
    }
    const Control::Form& f() const { return control->form(); }
    QString operation() const { return f().operation->text(); }

    QTemporaryDir dir;
    QPointer<QMenu> fileMenu;
    std::unique_ptr<CoreProgram> program;
    PState* state = nullptr;
    FakeBundle bundle;
    std::unique_ptr<Control> control;
    std::unique_ptr<QSignalSpy> fileNew;
};

// ---------------------------------------------------------------------------------------------
// State display

struct StateCase {
    const char* name;
    // A bare function pointer, so the lambdas in the table cannot capture; they work on the state
    // they are given.
    void (*apply)(PState&);
    // Whether each button is expected to be enabled, in the order used in the table rows.
    bool stop, halt, skip, pause;
    const char* text;
};

// Each row starts from idle. The rows also fix which text wins when several conditions hold, and
// that a control request changes the buttons but, apart from Pause, not the text.
const StateCase kStates[] = {
    {"Idle", [](PState&) {}, false, false, false, false, "idle"},
    {"Acquiring", [](PState& s) { s.setAcquiring(true); }, true, true, true, true, "acquiring"},
    {"WaitingForTrigger",
     [](PState& s) {
         // Both flags are set, and the trigger text has to win over "acquiring".
         s.setWaitingForTrigger(true);
         s.setAcquiring(true);
     },
     true, true, true, true, "wait for trigger"},
    {"Protocol", [](PState& s) { s.setExecuting(true); }, true, true, true, true, "running protocol"},
    {"Paused",
     [](PState& s) {
         s.setAcquiring(true);
         // Pausing blocks only Skip. The Pause button stays enabled, since it is also the way to
         // resume.
         s.Wait();
     },
     true, true, false, true, "pause"},
    {"Skipped",
     [](PState& s) {
         s.setRunning(true);
         s.Skip();
     },
     true, true, false, true, "running"},
    {"Halted",
     [](PState& s) {
         s.setExecuting(true);
         // A halt request disables Halt and Pause, while Stop and Skip remain available.
         s.Halt();
     },
     true, false, true, false, "running protocol"},
    {"Stopped",
     [](PState& s) {
         s.setExecuting(true);
         // After a stop request nothing more can be asked for, so all four buttons go off although
         // the text still names the protocol.
         s.Stop();
     },
     false, false, false, false, "running protocol"},
    {"Test", [](PState& s) { s.setTesting(true); }, false, false, false, false, "test"},
    {"RecordingMacro", [](PState& s) { s.setRecordingMacro(true); }, false, false, false, false,
     "recording macro"},
};

TEST_F(ControlTest, ButtonsAndOperationTextFollowTheProgramState)
{
    for (const StateCase& c : kStates) {
        SCOPED_TRACE(c.name);
        // The cases share one state object. The three flags below are cleared one by one in
        // addition to Idle, so that no case inherits them from the row before.
        state->Idle();
        state->setWaitingForTrigger(false);
        state->setRecordingMacro(false);
        state->setTesting(false);
        c.apply(*state);
        EXPECT_EQ(f().stop->isEnabled(), c.stop);
        EXPECT_EQ(f().halt->isEnabled(), c.halt);
        EXPECT_EQ(f().skip->isEnabled(), c.skip);
        EXPECT_EQ(f().wait->isEnabled(), c.pause);
        EXPECT_EQ(operation(), QString::fromLatin1(c.text));
        // The check mark has to follow the state, also where the wait was requested without a
        // click.
        EXPECT_EQ(f().wait->isChecked(), state->waiting());
    }
}

TEST_F(ControlTest, PauseRequestsWaitAndResumeClearsTheControlBits)
{
    state->setAcquiring(true);
    f().wait->click();
    EXPECT_TRUE(state->waiting());
    EXPECT_TRUE(f().wait->isChecked());
    EXPECT_EQ(f().wait->text(), QStringLiteral("Resume"));
    EXPECT_TRUE(f().stop->isEnabled() && f().halt->isEnabled() && f().wait->isEnabled());
    EXPECT_FALSE(f().skip->isEnabled());
    // The same button resumes. The whole control mask has to be empty afterwards, while the
    // acquiring flag survives and brings its text back.
    f().wait->click();
    EXPECT_FALSE(state->waiting());
    EXPECT_EQ(state->status() & PState::kControlMask, 0);
    EXPECT_EQ(f().wait->text(), QStringLiteral("Pause"));
    EXPECT_EQ(operation(), QStringLiteral("acquiring"));
}

TEST_F(ControlTest, StopWhileAProtocolRunsDisablesTheButtonsUntilIdle)
{
    state->setExecuting(true);
    // The click only files a request. The protocol still counts as executing until the flag is
    // cleared below, and that step is what makes the state idle.
    f().stop->click();
    EXPECT_TRUE(state->stopped());
    for (QToolButton* b : {f().stop, f().halt, f().skip, f().wait})
        EXPECT_FALSE(b->isEnabled());
    state->setExecuting(false);
    EXPECT_TRUE(state->idle());
    // The buttons look the same for stopped and idle, so the text check below is what tells the
    // two apart.
    for (QToolButton* b : {f().stop, f().halt, f().skip, f().wait})
        EXPECT_FALSE(b->isEnabled());
    EXPECT_EQ(operation(), QStringLiteral("idle"));
}

// ---------------------------------------------------------------------------------------------
// Operation stack

TEST_F(ControlTest, OperationStackShowsTheTopTextAndTheLastPopEndsRunning)
{
    // The stack holds A, then A and B, and shows B. The first pop uncovers A with the running bit
    // still set; the second empties the stack and clears the bit.
    Control::PushOperation("A");
    Control::PushOperation("B");
    EXPECT_EQ(operation(), QStringLiteral("B"));
    Control::PopOperation();
    EXPECT_EQ(operation(), QStringLiteral("A"));
    EXPECT_TRUE(state->running());
    Control::PopOperation();
    EXPECT_FALSE(state->running());
    EXPECT_EQ(operation(), QStringLiteral("idle"));
    Control::PopOperation();  // on an empty stack: clears the running bit, nothing else
    EXPECT_TRUE(control->operations().empty());
    EXPECT_FALSE(state->running());
}

// A push from the core thread reaches the window in order: the state's text, then the pushed one.
TEST_F(ControlTest, PushFromTheCoreThreadShowsThePushedText)
{
    RunOffGuiThread([] { Control::PushOperation("Exporting"); });
    // Runs the event loop for a moment, so that updates queued from the other thread arrive before
    // the text is read.
    QTest::qWait(20);
    EXPECT_EQ(operation(), QStringLiteral("Exporting"));
    EXPECT_TRUE(state->running());
    RunOffGuiThread([] { Control::PopOperation(); });
    QTest::qWait(20);
    EXPECT_EQ(operation(), QStringLiteral("idle"));
}

TEST_F(ControlTest, BridgesAnswerTheWindowsValuesAndDefaultsWithoutIt)
{
    // Any value other than the default 1 would do; it shows that the bridge reads the window.
    f().average->setValue(8);
    EXPECT_EQ(Control::GetAverage(), 8);
    Control::SetWaitingForTrigger(true);
    EXPECT_TRUE(Control::WaitingForTrigger());
    EXPECT_TRUE(state->waitingForTrigger());
    Control::SetWaitingForTrigger(false);
    EXPECT_GT(Control::GetTimerStart(), 0.0);
    // The bridges are static and can be called without a window. From here on they have to answer
    // 1, 0.0 and false instead of reaching for the destroyed object.
    control.reset();
    EXPECT_EQ(Control::GetAverage(), 1);
    EXPECT_EQ(Control::GetTimerStart(), 0.0);
    EXPECT_FALSE(Control::WaitingForTrigger());
    Control::PushOperation("lost");  // no window: nothing happens
    EXPECT_FALSE(state->running());
}

// ---------------------------------------------------------------------------------------------
// Store

TEST_F(ControlTest, StoreWithoutAnOpenFileSwitchesTheBundleOnAndStartsANewFile)
{
    // The file is not open, so canStore stays false even with the switch on. The button still
    // shows the check mark and File_New is triggered exactly once.
    f().store->click();
    EXPECT_TRUE(bundle.storeSwitch);
    EXPECT_TRUE(f().store->isChecked());
    EXPECT_EQ(fileNew->count(), 1);
    // A file opened read-only switches Store off.
    bundle.fileOpen = true;
    // With the switch on and the file now marked open, canStore would be true, so it is the
    // signal's false that has to turn Store off.
    emit bundle.sigModify(false);
    EXPECT_FALSE(bundle.storeSwitch);
    EXPECT_FALSE(f().store->isChecked());
}

struct RefusalCase {
    const char* name;
    void (*apply)(PState&);
    // The words expected in the refusal line, as in "Operation impossible when acquiring: Store
    // Data".
    const char* what;
};

const RefusalCase kRefusals[] = {
    {"Acquiring", [](PState& s) { s.setAcquiring(true); }, "acquiring"},
    {"Running", [](PState& s) { s.setRunning(true); }, "running"},
    {"Macro", [](PState& s) { s.setRunningMacro(true); }, "running macro"},
};

// Refused while busy: the refusal line, no change of the bundle, no new file, and the button
// does not keep a check mark that would claim the data are stored.
TEST_F(ControlTest, StoreWhileBusyIsRefusedAndLeavesNoFalseCheckMark)
{
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.name);
        // Without this, a line from the previous case could satisfy the check.
        gControlLines.clear();
        state->Idle();
        state->setRunningMacro(false);
        c.apply(*state);
        f().store->click();
        EXPECT_TRUE(gControlLines.contains(QStringLiteral("Operation impossible when %1: Store Data").arg(QLatin1String(c.what))));
        // The counters are not reset between the cases, so zero means that none of the clicks so
        // far got through.
        EXPECT_EQ(bundle.setStoreCalls, 0);
        EXPECT_EQ(fileNew->count(), 0);
        EXPECT_FALSE(f().store->isChecked());
    }
    // TearDown calls only Idle, so the macro flag is cleared here, as it is before each case.
    state->setRunningMacro(false);
}

TEST_F(ControlTest, StoreIsDisabledWhileAProtocolExecutes)
{
    state->setExecuting(true);
    EXPECT_FALSE(f().store->isEnabled());
    // Sequences are locked together with Store while the protocol executes, and ending it has to
    // release the controls again.
    EXPECT_FALSE(f().sequList->isEnabled());
    state->setExecuting(false);
    EXPECT_TRUE(f().store->isEnabled());
    EXPECT_TRUE(f().protList->isEnabled());
}

// ---------------------------------------------------------------------------------------------
// Clock, settings, lists

TEST_F(ControlTest, ClockShowsTheTimeOfDayAndTheStopwatchRestartsAtReset)
{
    QTest::qWait(450);  // two ticks of the 200 ms clock
    // The hour may have one or two digits, minutes and seconds have two: "9:05:07" matches,
    // "9:5:7" does not.
    const QRegularExpression timeOfDay(QStringLiteral("^\\d{1,2}:\\d\\d:\\d\\d$"));
    EXPECT_TRUE(timeOfDay.match(f().time->text()).hasMatch()) << f().time->text().toStdString();
    const double before = Control::GetTimerStart();
    // Leaves a gap, so that the new start time can be strictly greater than the old one.
    QTest::qWait(5);
    f().timerSet->click();
    EXPECT_GT(Control::GetTimerStart(), before);
    // No event loop runs between the click and this check, so the click itself has to write the
    // "0" and cannot leave it to the next clock tick.
    EXPECT_EQ(f().timer->text(), QStringLiteral("0"));
}

TEST_F(ControlTest, TweakPanelAndRowTogglesPersistInTheSettings)
{
    // The window is not shown in this test, so isVisible would be false for everything.
    // isVisibleTo tells whether the panel would appear along with the window.
    EXPECT_FALSE(f().tweaks->isVisibleTo(control.get()));
    f().tweak->click();
    EXPECT_TRUE(f().tweaks->isVisibleTo(control.get()));
    f().showSequ->click();
    EXPECT_FALSE(f().sequGrp->isVisibleTo(control.get()));
    control->writeSettings();
    // Read through a separate settings object, so the values come from what was written and not
    // from the window's members.
    QSettings s(gSettingsFile, QSettings::IniFormat);
    EXPECT_TRUE(s.value(QStringLiteral("Control/showTweaks")).toBool());
    EXPECT_FALSE(s.value(QStringLiteral("Control/showSequ")).toBool());
    // The protocol row was not toggled and has to keep its value, so a click on one row must not
    // spill over to the other.
    EXPECT_TRUE(s.value(QStringLiteral("Control/showProt")).toBool());
}

// In a list with the focus, Left and Right move along the strip, Return activates the current
// item and any other key (the Stop shortcut S) goes to the window.
TEST_F(ControlTest, ListKeepsArrowsActivatesOnReturnAndForwardsOtherKeys)
{
    QStringListModel model({QStringLiteral("IV"), QStringLiteral("CC"), QStringLiteral("Test")});
    ListViewHandler* list = f().sequList;
    list->setModel(&model);
    list->setCurrentIndex(model.index(0));
    // Activation by Return is reported through the double-click signal, so both ways reach the
    // same receivers.
    QSignalSpy activated(list, &QAbstractItemView::doubleClicked);
    struct KeySpy : QObject {
        QList<int> keys;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress)
                keys << static_cast<QKeyEvent*>(e)->key();
            // The filter only records; returning false lets the window handle the key as usual.
            return false;
        }
    } windowKeys;
    control->installEventFilter(&windowKeys);
    QTest::keyClick(list, Qt::Key_Right);
    EXPECT_EQ(list->currentIndex().row(), 1);
    QTest::keyClick(list, Qt::Key_Return);
    // Ends the test if the signal is missing, because the next line reads the first recorded
    // emission.
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).value<QModelIndex>().row(), 1);
    QTest::keyClick(list, Qt::Key_S);
    // Delivers a forwarded key that is still waiting in the event queue, before the record is
    // compared.
    QCoreApplication::sendPostedEvents();
    // Exactly one key: Right and Return were used up by the list and must not reach the window as
    // well.
    EXPECT_EQ(windowKeys.keys, QList<int>{Qt::Key_S});
    EXPECT_EQ(list->currentIndex().row(), 1);
    // Sequence selection from the stimulus editor follows into the list.
    control->syncSequence(model.index(2), QModelIndex());
    EXPECT_EQ(list->currentIndex().row(), 2);
    // The model is a local object, so the list lets go of it before the test returns.
    list->setModel(nullptr);
}

// A pool's names shown whole on their buttons, also after a name changed or the pool was
// read anew while the window was shown: the button's width leaves the eliding, which measures
// to a fraction of a pixel, no reason to cut a name.
TEST_F(ControlTest, PoolButtonsShowTheirNamesWhole)
{
    QStringListModel model({QStringLiteral("Test")});
    ListViewHandler* list = f().sequList;
    list->setModel(&model);
    control->show();
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
    // Returns the names that the delegate would shorten at the present button widths, so an empty
    // list means success. Pending events are handled first, because the view may put off its new
    // layout until then.
    auto cut = [&] {
        QApplication::processEvents();
        QStringList found;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            const QString text = index.data().toString();
            if (ListViewDelegate::buttonText(ListViewDelegate::buttonFont(), text,
                                             ListViewDelegate::buttonRect(list->visualRect(index)).width()) != text)
                found << text;
        }
        return found;
    };
    // The three steps take different routes through the model: changed data in one row, a reset of
    // the whole list, and an inserted row that is empty at first and named afterwards. The widths
    // have to be measured anew after each.
    model.setData(model.index(0), QStringLiteral("StepRamp Long"));
    EXPECT_EQ(cut(), QStringList());
    model.setStringList({QStringLiteral("StepRamp Longer"), QStringLiteral("IV"), QStringLiteral("Test")});
    EXPECT_EQ(cut(), QStringList());
    model.insertRows(0, 1);
    model.setData(model.index(0), QStringLiteral("A First Long Name"));
    EXPECT_EQ(cut(), QStringList());
    list->setModel(nullptr);
}

TEST(ListViewDelegate, LongNamesAreElidedToKeepTheMargin)
{
    const QFont font;
    const QRect button = ListViewDelegate::buttonRect(QRect(0, 0, 100, 28));
    // The button starts 4 pixels in from the left and top, and is 2 narrower and 4 lower than the
    // item: 100 by 28 becomes 98 by 24.
    EXPECT_EQ(button, QRect(4, 4, 98, 24));
    const QString shown = ListViewDelegate::buttonText(font, QStringLiteral("A very long sequence name"), button.width());
    // U+2026 is the single ellipsis character, not three full stops.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    // The shortened text, ellipsis included, has to leave the margin free, so it is measured
    // against the button width less that margin.
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(shown), button.width() - ListViewDelegate::kElideMargin);
    EXPECT_EQ(ListViewDelegate::buttonText(font, QStringLiteral("IV"), button.width()), QStringLiteral("IV"));
}

// For a person to look at: the window as it starts.
// The form's pictures are the resources of the names the program uses for them.
TEST_F(ControlTest, FormIconsAreTheNamedResources)
{
    const char* const names[] = {
        "toolbutton_exit",    "toolbutton_win",       "toolbutton_win_down",   "toolbutton_test",
        "toolbutton_test_down", "toolbutton_protocol", "toolbutton_stimulus",  "toolbutton_analysis",
        "toolbutton_solution", "toolbutton_spec",      "toolbutton_spec_down", "toolbutton_phot",
        "toolbutton_phot_down", "toolbutton_imag",     "toolbutton_imag_down", "toolbutton_config",
        "toolbutton_config_down", "toolbutton_tweak",  "toolbutton_tweak_down", "toolbutton_help",
        "timer", "stop", "player_stop", "player_next", "player_pause", "interrupt", "recording_off",
        "recording_on"};
    for (const char* name : names) {
        const QString path = QStringLiteral(":/%1.png").arg(QLatin1String(name));
        // A pixmap is null if its resource is absent or cannot be decoded. The check does not end
        // the loop, so one run names every picture that fails.
        EXPECT_FALSE(QPixmap(path).isNull()) << path.toStdString();
    }
}

TEST_F(ControlTest, Screenshot)
{
    control->showFront();
    // Lets the window be laid out and painted before it is grabbed.
    QTest::qWait(250);
    const QPixmap shot = control->grab();
    ASSERT_FALSE(shot.isNull());
    // The directory can be set through the environment; otherwise the picture goes to the system's
    // temporary directory and replaces the one from an earlier run.
    const QString path = qEnvironmentVariable("QG_SCREENSHOT_DIR", QDir::tempPath()) + QStringLiteral("/control-window.png");
    ASSERT_TRUE(shot.save(path));
}

}  // namespace

#include "ControlTest.moc"

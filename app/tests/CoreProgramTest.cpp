// The program object: the quit question and what it does with the settings file, refusal
// while busy, the close of the Control window, the front order and arrangement of the windows,
// the Edit menu, the blocking hand-over and the bug report link.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMap>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrlQuery>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtGui/QClipboard>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "app/Alert.h"
#include "app/CoreProgram.h"
#include "app/PState.h"
#include "app/WindowPlace.h"
#include "app/tests/ModalHelpers.h"
#include "app/tests/PoolTestSupport.h"
#include "base/ServiceHooks.h"

namespace {

QStringList gLines, gErrors;
void CoreProgramCaptureLine(const char* t) { gLines << QString::fromLatin1(t); }
void CaptureError(const char* t) { gErrors << QString::fromLatin1(t); }

// A program object whose Control window and tiled windows the test chooses.
class TestProgram : public CoreProgram {
public:
    TestProgram() : CoreProgram(QStringLiteral("QUELLOGRAPH")) {}
    using CoreProgram::registerWindow;
    using CoreProgram::setControlWindow;
    using CoreProgram::setTiledWindows;
};

// Answers the next message box with the button whose text (without padding) is `label`.
ModalAnswerer* Answer(const QString& label)
{
    return new ModalAnswerer([label](QWidget* w) {
        for (QPushButton* b : w->findChildren<QPushButton*>()) {
            if (b->text().trimmed() == label.trimmed()) {
                b->click();
                return;
            }
        }
        w->close();
    });
}

class CoreProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Alert::Create();
        gLines.clear();
        gErrors.clear();
        ServiceHooks::Table t = {};
        t.writeLine = &CoreProgramCaptureLine;
        t.writeError = &CaptureError;
        ServiceHooks::Install(t);
        file = dir.filePath(QStringLiteral("Settings.ini"));
        program.reset(new TestProgram);
        ProgramSettings s;
        s.file = [this] { return file; };
        s.storeOnQuit = [this] { return storeOnQuit; };
        s.verifyQuit = [this] { return verifyQuit; };
        s.neverStored = [this] { return neverStored; };
        s.store = [this] {
            ++stores;
            QSettings(file, QSettings::IniFormat).setValue(QStringLiteral("Stored"), true);
            return true;
        };
        program->setSettings(s);
    }
    void TearDown() override
    {
        program.reset();
        ServiceHooks::InstallDefault();
    }
    void writeFile(const QByteArray& text)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    QByteArray readFile() const
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // The session changes the file after the snapshot, as windows and settings would.
    void changeFile() { QSettings(file, QSettings::IniFormat).setValue(QStringLiteral("Changed/key"), 42); }

    QTemporaryDir dir;
    QString file;
    bool storeOnQuit = true, verifyQuit = true, neverStored = false;
    int stores = 0;
    std::unique_ptr<TestProgram> program;
};

// ---------------------------------------------------------------------------------------------
// The quit question

struct QuitCase {
    const char* name;
    bool verify;
    bool storeSetting;
    const char* answer;   // button clicked; nullptr when nothing is asked
    bool cancelInSave;    // a receiver of sigSaveFiles cancels
    bool quits;
    bool stored;          // the settings are written
    bool restored;        // the file is back as at start
};

class QuitQuestion : public CoreProgramTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitQuestion, StoresRestoresOrKeepsRunning)
{
    const QuitCase& c = GetParam();
    verifyQuit = c.verify;
    storeOnQuit = c.storeSetting;
    writeFile("MaxSamplePoints_Setup=1000\n[Control]\nshowTweaks=true\n");
    program->takeSettingsSnapshot();
    changeFile();
    const QByteArray changed = readFile();
    int saveFilesAsked = 0;
    QObject::connect(program.get(), &CoreProgram::sigSaveFiles, [&](bool* cancel) {
        ++saveFilesAsked;
        if (c.cancelInSave)
            *cancel = true;
    });
    std::unique_ptr<ModalAnswerer> answerer(c.answer ? Answer(QString::fromLatin1(c.answer)) : nullptr);
    EXPECT_EQ(program->askQuit(), c.quits);
    if (answerer) {
        EXPECT_TRUE(answerer->done());
    }
    EXPECT_EQ(saveFilesAsked, c.verify && c.answer && QByteArray(c.answer).trimmed() != "Cancel" ? 1 : 0);
    EXPECT_EQ(stores, c.stored ? 1 : 0);
    QSettings back(file, QSettings::IniFormat);
    if (c.restored) {
        EXPECT_FALSE(back.contains(QStringLiteral("Changed/key")));
        EXPECT_EQ(back.value(QStringLiteral("MaxSamplePoints_Setup")).toInt(), 1000);
        EXPECT_TRUE(back.value(QStringLiteral("Control/showTweaks")).toBool());
    } else if (!c.stored) {
        EXPECT_EQ(readFile(), changed);  // cancelled: nothing touched
    }
    EXPECT_EQ(program->storeOnQuit(), c.stored || (!c.restored && c.storeSetting && !c.verify));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuitQuestion,
    ::testing::Values(
        QuitCase{"UnaskedStore", false, true, nullptr, false, true, true, false},
        QuitCase{"UnaskedRestore", false, false, nullptr, false, true, false, true},
        QuitCase{"SaveAndExit", true, true, "Save and Exit", false, true, true, false},
        QuitCase{"ExitRestores", true, true, " Exit ", false, true, false, true},
        QuitCase{"Cancel", true, true, " Cancel ", false, false, false, false},
        QuitCase{"EditorCancels", true, false, " Exit ", true, false, false, false}),
    [](const ::testing::TestParamInfo<QuitCase>& i) { return std::string(i.param.name); });

// Exit without saving puts every key back with its own value, also when one value of the file
// could not be read at start (it used to shift the later values onto the wrong keys).
TEST_F(CoreProgramTest, ExitRestoresEachKeyWithItsOwnValue)
{
    writeFile("A_Setup=1\nB_Setup=@Invalid()\nC_Setup=3\nD_Setup=4\n");
    program->takeSettingsSnapshot();
    ASSERT_EQ(program->settingsSnapshot().size(), 3);
    changeFile();
    ASSERT_TRUE(program->restoreSettingsSnapshot());
    QSettings back(file, QSettings::IniFormat);
    EXPECT_EQ(back.value(QStringLiteral("A_Setup")).toInt(), 1);
    EXPECT_EQ(back.value(QStringLiteral("C_Setup")).toInt(), 3);
    EXPECT_EQ(back.value(QStringLiteral("D_Setup")).toInt(), 4);
    EXPECT_FALSE(back.contains(QStringLiteral("Changed/key")));
}

// The settings file as the snapshot found it decides what "Exit" may do with it.
TEST_F(CoreProgramTest, ExitRemovesOnlyAFileThatDidNotExistAndLeavesAnUnreadableOne)
{
    // Absent at start, written during the session: removed.
    program->takeSettingsSnapshot();
    changeFile();
    EXPECT_TRUE(program->restoreSettingsSnapshot());
    EXPECT_FALSE(QFile::exists(file));

    // Present but empty at start: it stays (empty), the user's file is not deleted.
    writeFile("");
    program->takeSettingsSnapshot();
    EXPECT_TRUE(program->settingsSnapshot().isEmpty());
    changeFile();
    EXPECT_TRUE(program->restoreSettingsSnapshot());
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_FALSE(QSettings(file, QSettings::IniFormat).contains(QStringLiteral("Changed/key")));

    // Not readable at start (here: a folder in its place): left untouched.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Settings.ini")));
    program->takeSettingsSnapshot();
    EXPECT_FALSE(program->restoreSettingsSnapshot());
    EXPECT_TRUE(QFileInfo(file).isDir());
}

TEST_F(CoreProgramTest, QuitWhileBusyIsRefusedWithoutAQuestion)
{
    verifyQuit = true;
    QSignalSpy quits(program.get(), &CoreProgram::sigGuiQuits);
    program->pstate()->setAcquiring(true);
    EXPECT_FALSE(program->queryQuit());
    EXPECT_TRUE(gLines.contains(QString::fromLatin1(CoreProgram::kBusyText)));
    EXPECT_TRUE(gErrors.contains(QString::fromLatin1(CoreProgram::kBusyText)));
    EXPECT_FALSE(QApplication::activeModalWidget());
    EXPECT_EQ(stores, 0);
    EXPECT_EQ(quits.count(), 0);

    // Interrupted (Stop requested) is not busy: the question is asked (and cancelled here;
    // a granted quit ends the event loop, which a test cannot run again).
    program->pstate()->Stop();
    std::unique_ptr<ModalAnswerer> cancel(Answer(QStringLiteral("Cancel")));
    EXPECT_FALSE(program->queryQuit());
    EXPECT_TRUE(cancel->done());
    EXPECT_EQ(quits.count(), 0);
    program->pstate()->setAcquiring(false);
}

// Closing the Control window asks the quit question; while busy the window stays open.
TEST_F(CoreProgramTest, ClosingTheControlWindowWhileBusyKeepsItOpen)
{
    QDialog control;
    control.setObjectName(QStringLiteral("Control"));
    program->setControlWindow(&control);
    control.show();
    program->pstate()->setAcquiring(true);
    EXPECT_FALSE(control.close());
    EXPECT_TRUE(control.isVisible());
    EXPECT_TRUE(gLines.contains(QString::fromLatin1(CoreProgram::kBusyText)));

    // Cancelled question: still open, and a later close asks again.
    program->pstate()->setAcquiring(false);
    std::unique_ptr<ModalAnswerer> cancel(Answer(QStringLiteral("Cancel")));
    EXPECT_FALSE(control.close());
    EXPECT_TRUE(cancel->done());
    EXPECT_TRUE(control.isVisible());
    EXPECT_FALSE(program->quitQueryOpen());
}

// Without an alert service nobody can be asked: quitting goes on as if no question were set.
TEST_F(CoreProgramTest, QuitWithoutAlertServiceProceedsUnasked)
{
    verifyQuit = true;
    storeOnQuit = true;
    int saveFilesAsked = 0;
    QObject::connect(program.get(), &CoreProgram::sigSaveFiles, [&](bool*) { ++saveFilesAsked; });
    Alert::Destroy();
    EXPECT_TRUE(program->askQuit());
    Alert::Create();
    EXPECT_EQ(stores, 1);
    EXPECT_EQ(saveFilesAsked, 0);
    EXPECT_TRUE(program->storeOnQuit());
}

// ---------------------------------------------------------------------------------------------
// Windows

class WindowsTest : public CoreProgramTest {
protected:
    CoreDialog* window(const char* name)
    {
        auto* w = new CoreDialog(program.get());
        w->setName(name);
        w->resize(300, 200);
        windows.emplace_back(w);
        program->registerWindow(w, false);
        return w;
    }
    std::vector<std::unique_ptr<CoreDialog>> windows;
};

TEST_F(WindowsTest, FrontOrderFollowsShowActivateAndClose)
{
    CoreDialog* a = window("Alpha");
    CoreDialog* b = window("Beta");
    QShowEvent show;
    QEvent activate(QEvent::WindowActivate);
    QCloseEvent close;
    a->show();
    b->show();
    program->listDialog("Alpha", &show);
    program->listDialog("Beta", &show);
    program->listDialog("Alpha", &activate);
    EXPECT_EQ(program->frontWindows(), (QList<QByteArray>{"Alpha", "Beta"}));
    EXPECT_EQ(program->frontWindow(), QByteArray("Alpha"));
    program->listDialog("Alpha", &close);
    EXPECT_EQ(program->frontWindows(), QList<QByteArray>{"Beta"});
    EXPECT_EQ(program->frontWindow(), QByteArray("Beta"));
    program->listDialog("Beta", &close);
    EXPECT_TRUE(program->frontWindow().isEmpty());
    QEvent other(QEvent::Resize);
    program->listDialog("Beta", &other);
    EXPECT_TRUE(program->frontWindows().isEmpty());
}

// The window system may report an activation after the window was closed: the closed window
// stays out of the front order, and raising the windows does not bring it back.
TEST_F(WindowsTest, ALateActivationOfAClosedWindowDoesNotBringItBack)
{
    CoreDialog* a = window("Alpha");
    CoreDialog* b = window("Beta");
    b->showFront();
    a->showFront();
    ASSERT_EQ(program->frontWindows(), (QList<QByteArray>{"Alpha", "Beta"}));
    a->close();
    QEvent activate(QEvent::WindowActivate);
    program->listDialog("Alpha", &activate);
    EXPECT_EQ(program->frontWindows(), QList<QByteArray>{"Beta"});
    program->raiseAll();
    EXPECT_FALSE(a->isVisible());
    EXPECT_TRUE(b->isVisible());
}

// Minimising the Control window hides the other normal windows; restoring shows them again.
TEST_F(WindowsTest, MinimisedControlHidesTheOthersAndRestoringShowsThem)
{
    CoreDialog* control = window("Control");
    CoreDialog* scope = window("Scope");
    CoreDialog* tree = window("Tree");
    program->setControlWindow(control);
    for (CoreDialog* w : {tree, scope, control})
        w->showFront();  // through their show events the front order is Control, Scope, Tree
    ASSERT_EQ(program->frontWindows(), (QList<QByteArray>{"Control", "Scope", "Tree"}));
    control->setWindowState(Qt::WindowMinimized);
    program->showApp();
    EXPECT_FALSE(scope->isVisible());
    EXPECT_FALSE(tree->isVisible());
    EXPECT_EQ(program->hiddenWindows(), (QList<QByteArray>{"Control", "Scope", "Tree"}));
    control->setWindowState(Qt::WindowNoState);
    program->showApp();
    EXPECT_TRUE(scope->isVisible());
    EXPECT_TRUE(tree->isVisible());
    EXPECT_TRUE(control->isVisible());
}

TEST_F(WindowsTest, DefaultArrangementStacksTheColumnsAndStopsAtAMissingWindow)
{
    const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
    program->setTiledWindows({"Amplifier", "Control", "Oscilloscope", "TreeDlg", "Notebook", "TestPulse"});
    CoreDialog* control = window("Control");
    CoreDialog* scope = window("Oscilloscope");
    control->move(a.left() + 500, a.top() + 300);
    neverStored = true;
    program->placeDialogs();  // "Amplifier" is listed but missing: nothing is arranged
    EXPECT_EQ(control->pos(), QPoint(a.left() + 500, a.top() + 300));
    EXPECT_FALSE(scope->isVisible());

    CoreDialog* amplifier = window("Amplifier");
    CoreDialog* tree = window("TreeDlg");
    amplifier->resize(250, 400);
    control->resize(400, 150);  // the two columns fit the test's screen
    program->placeDialogs();  // stops at the missing notebook: the data tree keeps its place
    const QRect ampFrame = amplifier->frameGeometry();
    EXPECT_EQ(ampFrame.topLeft(), a.topLeft());
    EXPECT_EQ(control->frameGeometry().topLeft(), QPoint(a.left() + ampFrame.width() + 2, a.top()));
    EXPECT_EQ(scope->frameGeometry().topLeft(),
              QPoint(a.left() + ampFrame.width() + 2, a.top() + control->frameGeometry().height() + 2));
    EXPECT_EQ(scope->width(), control->width());
    EXPECT_FALSE(tree->isVisible());

    neverStored = false;  // stored settings: the windows keep their places
    control->move(a.left() + 400, a.top() + 100);
    program->placeDialogs();
    EXPECT_EQ(control->pos(), QPoint(a.left() + 400, a.top() + 100));
}

// A screen too small for the columns: a window whose place would lie over another's controls
// goes to a free place where there is one, and is closed where there is none; opened again, it
// comes where it hides the fewest controls. No shown window lies over another's button.
TEST_F(WindowsTest, DefaultArrangementPutsAwayAWindowWithoutAFreePlace)
{
    const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
    program->setTiledWindows({"Amplifier", "Control", "Oscilloscope", "Notebook", "TreeDlg", "TestPulse"});
    // Each window a button filling it at its smallest size: what the arrangement may not cover.
    auto filled = [this](const char* name, QSize least) {
        CoreDialog* w = window(name);
        auto* layout = new QVBoxLayout(w);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* button = new QPushButton(QString::fromLatin1(name), w);
        button->setMinimumSize(least);
        layout->addWidget(button);
        w->resize(least);
        return w;
    };
    // Two columns as wide as the screen, but for room for the frames and gaps, and the second
    // as high: no room is left over.
    const int left = a.width() / 3, right = a.width() - left - 30;
    CoreDialog* amplifier = filled("Amplifier", QSize(left, a.height() * 2 / 3));
    CoreDialog* control = filled("Control", QSize(right, a.height() / 3));
    CoreDialog* scope = filled("Oscilloscope", QSize(right, a.height() / 2));
    CoreDialog* notebook = filled("Notebook", QSize(right, a.height() / 4));
    CoreDialog* tree = filled("TreeDlg", QSize(left, a.height() / 2));
    CoreDialog* testPulse = filled("TestPulse", QSize(left, a.height() / 3));
    // The Data Tree, made small, fits below the Amplifier window.
    tree->findChild<QPushButton*>()->setMinimumSize(left / 2, a.height() / 4);
    tree->resize(left / 2, a.height() / 4);
    // On an interface, where the test pulse runs (and goes on while its window is closed): the
    // Test Pulse window goes as the others do.
    ASSERT_FALSE(PState::VirtualHardware());
    // What shows a window's state (the Control window's toggle of the Test Pulse window) hears
    // of every open and close: the last it heard is the window's state.
    QMap<CoreDialog*, bool> heardOpen;
    for (CoreDialog* w : {amplifier, control, scope, notebook, tree, testPulse}) {
        QObject::connect(w, &CoreDialog::sigDlgOpened, w, [&heardOpen, w] { heardOpen[w] = true; });
        QObject::connect(w, &CoreDialog::sigDlgClosed, w, [&heardOpen, w] { heardOpen[w] = false; });
    }
    neverStored = true;
    program->placeDialogs();
    struct Expect {
        CoreDialog* w;
        bool shown;
    };
    for (const Expect& e : {Expect{amplifier, true}, Expect{control, true}, Expect{scope, true}, Expect{notebook, false},
                            Expect{tree, true}, Expect{testPulse, false}}) {
        SCOPED_TRACE(e.w->name().constData());
        EXPECT_EQ(e.w->isVisible(), e.shown);
        EXPECT_EQ(e.w->isPutAway(), !e.shown);
        EXPECT_FALSE(e.w->isShown() && !e.shown) << "stored as shown";
        EXPECT_EQ(heardOpen.value(e.w, false), e.shown) << "told another state";
        if (e.shown) {
            EXPECT_TRUE(a.contains(e.w->frameGeometry())) << e.w->frameGeometry().x() << "," << e.w->frameGeometry().y();
        }
    }
    auto clashes = [&] {
        QStringList found;
        for (CoreDialog* over : {amplifier, control, scope, notebook, tree, testPulse})
            for (CoreDialog* under : {amplifier, control, scope, notebook, tree, testPulse})
                if (over != under && over->isVisible() && under->isVisible())
                    for (const QRect& c : ControlsOf(under))
                        if (over->frameGeometry().intersects(c))
                            found << over->name() + " over " + under->name();
        return found.join("; ").toStdString();
    };
    EXPECT_EQ(clashes(), "");
    // Chosen from the Windows menu, the window comes where it hides the fewest controls, wholly
    // on the screen.
    notebook->showFront();
    EXPECT_TRUE(notebook->isVisible());
    EXPECT_FALSE(notebook->isPutAway());
    EXPECT_TRUE(a.contains(notebook->frameGeometry()));
    QVector<QRect> others;
    for (CoreDialog* w : {amplifier, control, scope, tree})
        others << ControlsOf(w);
    int covered = 0;
    for (const QRect& c : others)
        covered += c.intersects(notebook->frameGeometry()) ? 1 : 0;
    EXPECT_EQ(covered, FindClearPlace(a.adjusted(0, 0, -4, -4), notebook->frameGeometry().size(), others, {}).covered);
}

// The Edit menu acts on the notebook while it is in front; in any other window only Copy is
// enabled, and it copies that window as a picture.
TEST_F(WindowsTest, EditMenuFollowsTheActivatedWindow)
{
    ASSERT_TRUE(ReadTable(*program,
                          "      Edit_Undo  \"Undo\"\n      Edit_Redo  \"Redo\"\n      Edit_Cut  \"Cut\"\n"
                          "      Edit_Copy  \"Copy\"\n      Edit_Paste  \"Paste\"\n      Edit_Clear  \"Clear\"\n"
                          "      Edit_SelectAll  \"SelectAll\"\n      Notebook_Undo  \"Undo\"\n"
                          "      Notebook_Copy  \"Copy\"\n"));
    QMenu notebookMenu(QStringLiteral("Notebook"));
    notebookMenu.setObjectName(QStringLiteral("Notebook"));
    notebookMenu.addAction(QStringLiteral("Undo"))->setObjectName(QStringLiteral("Notebook_Undo"));
    notebookMenu.addAction(QStringLiteral("Copy"))->setObjectName(QStringLiteral("Notebook_Copy"));
    program->registerMenu("Notebook", &notebookMenu);
    program->registerDialog(&notebookMenu);
    program->registerEditMenu();
    window("Notebook");
    CoreDialog* other = window("Other");
    program->primePool(true);
    QAction* undo = program->menuAction("Edit_Undo");
    QAction* copy = program->menuAction("Edit_Copy");
    ASSERT_TRUE(undo && copy);

    // Nothing selected in the notebook: its Copy is disabled, and so is the Edit menu's while
    // the notebook is in front; a selection made there enables both.
    program->setEnabled("Notebook_Copy", false);
    program->adjustMenus("Notebook");
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_FALSE(program->menuAction("Notebook_Copy")->isEnabled()) << "the Edit menu changed the notebook's own Copy";
    program->actionOf("Notebook_Copy")->setEnabled(true);
    program->adjustEditMenu();
    EXPECT_TRUE(copy->isEnabled());
    QSignalSpy notebookCopy(program->actionOf("Notebook_Copy"), &Action::sigTrigger);
    copy->trigger();
    EXPECT_EQ(notebookCopy.count(), 1);

    program->adjustMenus("Other");
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(copy->isEnabled());
    QGuiApplication::clipboard()->clear();
    other->showFront();
    copy->trigger();
    EXPECT_EQ(notebookCopy.count(), 1);
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), other->size());
}

// ---------------------------------------------------------------------------------------------
// Services

// A receiver that must finish before the sender goes on: called directly on its own thread
// (a blocking queued connection would wait there for ever), handed over from another thread.
struct WaitedReceiver : QObject {
    std::vector<QThread*> ranOn;
    void act(bool* flag)
    {
        ranOn.push_back(QThread::currentThread());
        *flag = true;
    }
};

TEST_F(CoreProgramTest, BlockingLinkCallsDirectlyOnTheReceiversThreadAndWaitsAcross)
{
    WaitedReceiver receiver;
    CoreProgram::connectBlocking(program.get(), &CoreProgram::sigSaveFiles, &receiver, &WaitedReceiver::act);
    bool here = false;
    emit program->sigSaveFiles(&here);
    EXPECT_TRUE(here);
    bool across = false;
    bool seenRightAfterEmit = false;
    RunOffGuiThread([&] {
        emit program->sigSaveFiles(&across);
        seenRightAfterEmit = across;
    });
    EXPECT_TRUE(seenRightAfterEmit);
    ASSERT_EQ(receiver.ranOn.size(), 2u);
    EXPECT_EQ(receiver.ranOn[0], QThread::currentThread());
    EXPECT_EQ(receiver.ranOn[1], QThread::currentThread());
}

TEST_F(CoreProgramTest, BugReportLinkCarriesSubjectAndBodyLines)
{
    const QUrl url(program->bugReportLink());
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(), QString::fromLatin1(CoreProgram::kSupportMail));
    const QUrlQuery q(url);
    EXPECT_EQ(q.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("QLGN Bug Report"));
    const QString body = q.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
    const QStringList lines = body.split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 11);
    EXPECT_EQ(lines[0], QStringLiteral("QUELLOGRAPH Version: %1 %2")
                            .arg(QString::fromLatin1(PState::versionText()), QString::fromLatin1(PState::buildText())));
    EXPECT_EQ(lines[1], QStringLiteral("Windows:"));
    EXPECT_EQ(lines[2], QStringLiteral("Used Hardware: "));
    EXPECT_EQ(lines[4], QStringLiteral("Bug Title: "));
    EXPECT_EQ(lines[6], QStringLiteral("Bug Description: "));
    EXPECT_EQ(lines[9], QStringLiteral("Add Screenshots whenever possible."));
    EXPECT_EQ(lines[10], QStringLiteral("Reassure we have your full contact data."));
}

// Tool tips are switched from the Help menu and blocked while the program is busy; the block is
// lifted only once the program is no longer busy.
TEST_F(CoreProgramTest, ToolTipSwitchAndBlockWhileBusy)
{
    QMenu help(QStringLiteral("Help"));
    help.setObjectName(QStringLiteral("Help"));
    program->registerMenu("Help", &help);
    program->toggleToolTip(false);
    EXPECT_FALSE(program->toolTipsShown());
    EXPECT_FALSE(help.toolTipsVisible());
    program->toggleToolTip(true);
    EXPECT_TRUE(help.toolTipsVisible());

    program->pstate()->setAcquiring(true);
    program->blockToolTips(true);
    EXPECT_TRUE(program->toolTipsBlocked());
    program->blockToolTips(false);  // still busy: stays blocked
    EXPECT_TRUE(program->toolTipsBlocked());
    program->pstate()->setAcquiring(false);
    program->blockToolTips(false);
    EXPECT_FALSE(program->toolTipsBlocked());
}

// The about box shows the boot time; a click hides it.
TEST_F(CoreProgramTest, AboutBoxShowsBootTimeAndHidesOnClick)
{
    program->about();
    ASSERT_TRUE(program->logoBox());
    EXPECT_TRUE(program->logoBox()->isVisible());
    EXPECT_EQ(program->logoBox()->objectName(), QStringLiteral("aboutDlg"));
    EXPECT_TRUE(program->logoText()->text().startsWith(QStringLiteral("Boot time: ")));
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(program->logoBox(), &release);
    EXPECT_FALSE(program->logoBox()->isVisible());
    CoreProgram::LogoText("Initializing GUI ... ");
    EXPECT_EQ(program->logoText()->text(), QStringLiteral("Initializing GUI ... "));
    EXPECT_TRUE(program->logoBox()->isVisible());
}

// Where a window opens beside others: the frame found for each case, in a 1000 x 800 area.
TEST(ClearPlace, TheFirstPlaceHidesNoControlOrTheFewest)
{
    const QRect area(0, 0, 1000, 800);
    struct Case {
        const char* what;
        QSize size;
        QVector<QRect> controls, windows;
        QRect frame;
        int covered;
    };
    const QRect busyLeft(0, 0, 690, 800), quietLeft(0, 0, 500, 800);
    const Case cases[] = {
        {"flush in the gap beside a window", {300, 400}, {busyLeft}, {busyLeft}, {690, 0, 300, 400}, 0},
        {"empty screen before a window's quiet part", {400, 300}, {{0, 0, 500, 100}}, {quietLeft},
         {500, 0, 400, 300}, 0},
        {"the quiet part where the screen has no room", {600, 300}, {{0, 0, 500, 100}}, {quietLeft},
         {400, 104, 600, 300}, 0},
        {"the fewest hidden where every place hides one", {800, 800},
         {{100, 100, 10, 10}, {900, 100, 10, 10}, {900, 700, 10, 10}}, {}, {0, 0, 800, 800}, 1},
        {"cut to the area", {1200, 900}, {}, {}, {0, 0, 1000, 800}, 0},
    };
    for (const Case& c : cases) {
        const WindowPlace p = FindClearPlace(area, c.size, c.controls, c.windows);
        EXPECT_EQ(p.frame, c.frame) << c.what;
        EXPECT_EQ(p.covered, c.covered) << c.what;
    }
}

// A closed window's controls where it lies are those it shows there once opened: every button
// its layout places, none hidden by its parents (a scroll area's view cuts one off), each cut
// to what its parents show of it.
TEST(ClearPlace, AClosedWindowsControlsAreThoseItShowsOnceOpened)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    for (int i = 0; i < 3; ++i)
        layout->addWidget(new QPushButton(QStringLiteral("Button %1").arg(i), &window));
    auto* scroll = new QScrollArea(&window);
    scroll->setFixedHeight(60);
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    for (int i = 0; i < 4; ++i) {
        auto* b = new QPushButton(QStringLiteral("Scrolled %1").arg(i), inner);
        b->setMinimumHeight(40);
        column->addWidget(b);
    }
    scroll->setWidget(inner);
    scroll->setWidgetResizable(true);
    layout->addWidget(scroll);
    auto* hidden = new QPushButton(QStringLiteral("Hidden"), &window);
    layout->addWidget(hidden);
    hidden->hide();
    // Placed and sized as the program places its windows before they open.
    window.move(140, 90);
    window.resize(330, 260);
    const QVector<QRect> closed = ControlsOnceShown(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto sorted = [](QVector<QRect> v) {
        std::sort(v.begin(), v.end(), [](const QRect& a, const QRect& b) {
            return std::make_tuple(a.y(), a.x(), a.height(), a.width()) < std::make_tuple(b.y(), b.x(), b.height(), b.width());
        });
        return v;
    };
    const QVector<QRect> open = ControlsOf(&window);
    EXPECT_FALSE(open.isEmpty());
    // A window system that frames the window moves its client part by the frame once shown.
    QVector<QRect> moved;
    for (const QRect& c : closed)
        moved << c.translated(window.geometry().topLeft() - QPoint(140, 90));
    // The scroll area settles its bars only once shown: each control shown is counted, and
    // nothing is counted where no control shows (the hidden button, one scrolled out of view).
    auto meets = [](const QRect& r, const QVector<QRect>& in) {
        return std::any_of(in.begin(), in.end(), [&r](const QRect& c) { return c.intersects(r); });
    };
    for (const QRect& c : open)
        EXPECT_TRUE(meets(c, moved)) << "not counted: " << c.x() << "," << c.y() << " " << c.width() << "x" << c.height();
    for (const QRect& c : moved)
        EXPECT_TRUE(meets(c, open)) << "no control: " << c.x() << "," << c.y() << " " << c.width() << "x" << c.height();
    EXPECT_EQ(sorted(ControlsOnceShown(&window)), sorted(open));
}

}  // namespace

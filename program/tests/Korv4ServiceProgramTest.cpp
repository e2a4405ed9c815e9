// The KORV 4 family's service in the started program, on the simulated KORV 5 USB: the amplifier
// menu's "Test and Calibrate" item carries the "Calibrate" menu, its commands ask their
// questions (a user declines or cancels each), and the Amplifier window's six service buttons
// reach the same commands. Pictures of the open menu and of the gain correction dialog go to the
// report folder.
#include "program/tests/AmplTablesKit.h"
#include "program/tests/AmplMenuKit.h"
#include "program/tests/AmplRunKit.h"
#include "program/tests/ProgramRunKit.h"

#include "acquisition/BoardDriver.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/windows/AmplifierForm.h"
#include "amplifier/windows/AmplifierWindow.h"
#include "amplifier/control/Korv4Scale.h"
#include "amplifier/control/Korv4State.h"
#include "amplifier/service/Korv4TestMenu.h"
#include "amplifier/service/Korv4TestWindow.h"
#include "app/PState.h"
#include "base/MenuTable.h"
#include "settings/Startup.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QCheckBox>
#include <QtGui/QScreen>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using namespace ProgramRunKit;
using namespace AmplMenuKit;

// The parent test sets this variable for the child process only, so the report and the pictures of
// one run land in the same folder.
QString ServiceDir() { return Env("QG_SERVICE_DIR"); }
void ServiceReport(const QString& key, const QString& value) { AppendReport(ServiceDir(), key, value); }

// A command still counts as running while it unwinds from its declined question. Each step waits
// for this before the next command is chosen, so that two commands never overlap.
bool ServiceIdle() { return !Korv4TestWindow::CommandRunning(); }

// The next dialog whose window title or first label holds `text` is pictured and cancelled.
void ServiceCancelDialog(const QString& text, const QString& picture, bool* seen)
{
    // The callback returns false for a window that is not the wanted one and true once it has
    // dealt with it. It writes through `seen` later, after this function has returned, which is
    // why the callers pass the address of a static flag.
    new Answerer([text, picture, seen](QWidget* w) {
        auto* d = qobject_cast<QDialog*>(w);
        // A QMessageBox is a QDialog too, so the first cast alone would let it through; message
        // boxes are left to Answer.
        if (!d || qobject_cast<QMessageBox*>(w))
            return false;
        bool match = d->windowTitle().contains(text);
        // Labels at any depth are searched, and one that holds the text is enough.
        for (QLabel* l : d->findChildren<QLabel*>())
            match = match || l->text().contains(text);
        if (!match)
            return false;
        // The picture has to be taken before reject() closes the dialog. An empty name leaves it
        // out.
        if (!picture.isEmpty())
            d->grab().save(ServiceDir() + "/" + picture);
        *seen = true;
        d->reject();
        return true;
    });
}

// A failed ASSERT leaves only the function it stands in, so this one checks for a fatal failure
// after each helper, and its own caller does the same.
void UseTheMenu()
{
    // The amplifier menu and its "Test and Calibrate" submenu, as the Amplifier window's menu
    // bar shows them: opened with the mouse, pictured and closed.
    QStringList amplifierItems;
    ChooseAmplifierMenuEntry(QString(), &amplifierItems);
    if (::testing::Test::HasFatalFailure())
        return;
    ServiceReport("menuTitle", AmplifierMenuTitle());
    ServiceReport("amplifierItems", amplifierItems.join("|"));
    QWidget* window = Window("Amplifier");
    QMenuBar* bar = window->findChild<QMenuBar*>();
    QMenu* amplifierMenu = bar->actions().first()->menu();
    QMenu* menu = nullptr;
    // An item with the right text but no submenu gives a null menu as well, so the assertion below
    // covers both cases.
    for (QAction* a : amplifierMenu->actions())
        if (a->text() == "Test and Calibrate")
            menu = a->menu();
    ASSERT_NE(menu, nullptr) << "no Calibrate menu under Test and Calibrate";
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << (a->isSeparator() ? QString("-") : a->text());
    ServiceReport("items", texts.join("|"));
    // Counted in the menu table rather than in the QMenu. Separators count on both sides: eight
    // commands and two separators make the 10 that the parent test expects.
    ServiceReport("coreItems", QString::number(MenuTable::ItemCount(Korv4TestMenu::Menu())));
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(bar->actions().first()).center());
    // The submenu's entry can be clicked only once its parent menu is on screen.
    ASSERT_TRUE(WaitFor([amplifierMenu] { return amplifierMenu->isVisible(); }));
    for (QAction* a : amplifierMenu->actions())
        if (a->menu() == menu)
            QTest::mouseClick(amplifierMenu, Qt::LeftButton, Qt::NoModifier, amplifierMenu->actionGeometry(a).center());
    WaitFor([menu] { return menu->isVisible(); });
    // Room for the window with the submenu's width beside it and the amplifier menu's height
    // below. A 600 x 400 window with a 200 x 250 submenu and an amplifier menu 300 high gives 800
    // x 700.
    QPixmap shot(window->width() + menu->width(), std::max(window->height(), menu->height()) + amplifierMenu->height());
    shot.fill(Qt::white);
    {
        // Open menus are windows of their own and are missing from the window's grab, so each is
        // painted in separately. The block ends the painter before the pixmap is saved.
        QPainter painter(&shot);
        painter.drawPixmap(0, 0, window->grab());
        painter.drawPixmap(0, bar->height(), amplifierMenu->grab());
        painter.drawPixmap(amplifierMenu->width(), bar->height(), menu->grab());
    }
    shot.save(ServiceDir() + "/service-menu.png");
    // Asked while the submenu is still open; its whole rectangle must lie within the usable part
    // of the screen.
    ServiceReport("menuOnScreen", QGuiApplication::primaryScreen()->availableGeometry().contains(menu->geometry()) ? "1" : "0");
    menu->hide();
    amplifierMenu->hide();

    // Full Test: the question, declined.
    static bool fullAsked = false;
    // The answer is set up before the command is chosen, so it is already waiting when the
    // question opens.
    Answer("Test the KORV5", "No", &fullAsked);
    ChooseAmplifierMenuEntry("Test and Calibrate/Full Test");
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(WaitFor([] { return fullAsked; })) << "Full Test asked nothing";
    // The flag only tells that the question was met; the command still has to return from it.
    ASSERT_TRUE(WaitFor(ServiceIdle));
    ServiceReport("fullTestAsked", "1");

    // External Gain Calibration: the dialog with its three factors, cancelled.
    static bool gainShown = false;
    ServiceCancelDialog("External Gain Correction Factors:", "external-gain.png", &gainShown);
    ChooseAmplifierMenuEntry("Test and Calibrate/External Gain Calibration");
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(WaitFor([] { return gainShown; })) << "no gain dialog";
    ASSERT_TRUE(WaitFor(ServiceIdle));
    ServiceReport("gainDialog", "1");
}

void UseTheButtons()
{
    Amplifier* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(AmplRunKit::OpenAmplifierWindow(window));
    AmplifierForm* ui = window->form();

    // One flag for each button, so an earlier answer cannot satisfy a later wait.
    static bool calibrateAsked = false, testAsked = false, saveAsked = false, printAsked = false,
                joinAsked = false, splitAsked = false;
    Answer("Calibrate the KORV5", "No", &calibrateAsked);
    // click() does nothing on a disabled button; that case shows up as the failed wait on the
    // flag.
    ui->Amplifier_Calibrate->click();
    ASSERT_TRUE(WaitFor([] { return calibrateAsked; })) << "Calibrate";
    ASSERT_TRUE(WaitFor(ServiceIdle));
    Answer("Test the KORV5", "No", &testAsked);
    ui->Amplifier_FullTest->click();
    ASSERT_TRUE(WaitFor([] { return testAsked; })) << "Full Test";
    ASSERT_TRUE(WaitFor(ServiceIdle));
    ServiceCancelDialog("Protocol file to write:", "", &saveAsked);
    ui->Amplifier_SaveTest->click();
    ASSERT_TRUE(WaitFor([] { return saveAsked; })) << "Save Protocol";
    ASSERT_TRUE(WaitFor(ServiceIdle));
    ServiceCancelDialog("Protocol file to print:", "", &printAsked);
    ui->Amplifier_PrintTest->click();
    ASSERT_TRUE(WaitFor([] { return printAsked; })) << "Print Protocol";
    ASSERT_TRUE(WaitFor(ServiceIdle));
    Answer("Connect both units to the USB input", "Abort", &joinAsked);
    ui->Amplifier_JoinUnits->click();
    ASSERT_TRUE(WaitFor([] { return joinAsked; })) << "Join Units";
    ASSERT_TRUE(WaitFor(ServiceIdle));
    Answer("Connect any unit to be split", "Abort", &splitAsked);
    ui->Amplifier_SplitUnits->click();
    ASSERT_TRUE(WaitFor([] { return splitAsked; })) << "Split Units";
    ASSERT_TRUE(WaitFor(ServiceIdle));
    // Reached only when all six waits above have passed, since a failed one returns early.
    ServiceReport("buttons", "6");
    ServiceReport("boardOpen", BoardSeam::Simulated().isOpen() ? "1" : "0");
}

}  // namespace

// The DISABLED_ prefix keeps this out of a normal run; the test below starts it by name in a child
// process.
TEST(Korv4ServiceRun, DISABLED_TheServiceOfTheSimulatedAmplifier)
{
    // The tables and the choice of the simulated board must be in place before the program starts.
    AmplTablesKit::PutSimulatedAmplifierTables();
    BoardSeam::SelectSimulated(true);
    RunProgram([] {
        StartOnTheFirstAmplifierWithoutAFile();
        if (::testing::Test::HasFatalFailure())
            return;
        UseTheMenu();
        if (::testing::Test::HasFatalFailure())
            return;
        UseTheButtons();
        if (::testing::Test::HasFatalFailure())
            return;
        // Written last, so its absence tells the parent that a step gave up early.
        ServiceReport("done", "1");
    });
}

TEST(Korv4ServiceProgram, TheCalibrateMenuAndTheServiceButtonsReachTheirCommands)
{
    QTemporaryDir home, tmp;
    ASSERT_TRUE(home.isValid() && tmp.isValid());
    // With QG_SERVICE_KEEP set, the report and pictures go to that folder and outlive the test;
    // otherwise they vanish with the temporary one.
    const QString keep = Env("QG_SERVICE_KEEP");
    const QString dir = keep.isEmpty() ? tmp.path() : keep;
    QDir().mkpath(dir);
    // Reports are appended to, so a kept folder could otherwise offer the "done" of an earlier
    // run.
    QFile::remove(dir + "/report.txt");
    QProcessEnvironment extra;
    extra.insert("QG_SERVICE_DIR", dir);
    const Child run = RunChild("Korv4ServiceRun.DISABLED_TheServiceOfTheSimulatedAmplifier", home.path(), extra,
                               180000);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    auto r = ReadReport(dir);
    ASSERT_EQ(r["done"], "1") << run.output.toStdString();
    EXPECT_EQ(r["items"], "Calibrate|Full Test|External Gain Calibration|External Zero Calibration|-|"
                          "Scale from/to EEPROM|Scale from/to Disk|-|Save Protocol|Print Protocol File");
    EXPECT_EQ(r["coreItems"], "10");
    // The amplifier menu is on the Amplifier window's menu bar, under the amplifier's name,
    // with the service submenu, the amplifier's initialisation and its info as its last entries.
    EXPECT_EQ(r["menuTitle"], "KORV5_USB");
    // The leading bar demands at least one entry before the submenu, and the text stops short of
    // the serial number, which is left open.
    EXPECT_TRUE(r["amplifierItems"].contains("|Test and Calibrate|Initialize KORV5_USB|KORV5_USB, Serial No "))
        << r["amplifierItems"].toStdString();
    EXPECT_EQ(r["menuOnScreen"], "1");
    EXPECT_EQ(r["fullTestAsked"], "1");
    EXPECT_EQ(r["gainDialog"], "1");
    EXPECT_EQ(r["buttons"], "6");
    EXPECT_EQ(r["boardOpen"], "1") << "the declined commands leave the hardware as it was";
    // The child does not look at the result of its saves, so a picture that could not be written
    // is noticed here.
    EXPECT_TRUE(QFile::exists(dir + "/service-menu.png"));
    EXPECT_TRUE(QFile::exists(dir + "/external-gain.png"));
}

// The Configuration window's amplifier and hardware choices in the started program on the
// simulated board: choosing another amplifier type re-initialises the amplifier layer, and the
// Amplifier window shows the new amplifier without a restart; switching "Run Without Hardware"
// off after a start without hardware opens the board. Nothing is linked by the test; each
// program life runs in a child process (the program object exists once per process).
#include "program/tests/AmplMenuKit.h"
#include "program/tests/AmplRunKit.h"
#include "program/tests/ConfigurationKit.h"
#include "program/tests/ProgramRunKit.h"

#include "acquisition/BoardDriver.h"
#include "acquisition/Boards.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/windows/AmplifierWindow.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "base/MenuTable.h"
#include "base/RegistryLock.h"
#include "display/GetFile.h"
#include "settings/Configuration.h"
#include "settings/ConfigurationForm.h"
#include "settings/Settings.h"
#include "settings/Startup.h"
#include "trees/Bundle.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace AmplRunKit;
using namespace ProgramRunKit;

void ConfigurationAmplifierReport(const QString& key, const QString& value) { AppendReport(Env("QG_CONFIG_AMPL_DIR"), key, value); }

// Start-up with the KORV 5 USB: on the simulated board, or without hardware (the virtual
// amplifier). The data file dialog is cancelled; the simulated amplifier's missing calibration
// tables are passed over as a user does, at the start and at each later initialisation.
void StartWith(bool withoutHardware, const QString& dataFile = QString())
{
    ASSERT_NO_FATAL_FAILURE(ChooseAmplifierRow("KORV 5 USB"));
    auto* startup = qobject_cast<Startup*>(Window("Startup"));
    if (withoutHardware)
        QTest::mouseClick(startup->virtualBox, Qt::LeftButton);
    ASSERT_EQ(startup->virtualBox->isChecked(), withoutHardware);
    new Answerer([dataFile](QWidget* w) {
        auto* d = qobject_cast<GetFile*>(w);
        if (!d)
            return false;
        if (dataFile.isEmpty())
            QMetaObject::invokeMethod(d, "reject");
        else
            QTest::mouseClick(d->GetFile_Create, Qt::LeftButton);
        return true;
    });
    if (!dataFile.isEmpty())
        new Answerer([dataFile](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (!d || d->windowTitle().startsWith("Find"))
                return false;
            if (!ChooseInFileDialog(d, dataFile))
                return false;
            return true;
        });
    auto* tables = new QTimer();
    tables->setInterval(10);
    QObject::connect(tables, &QTimer::timeout, [] {
        QWidget* w = QApplication::activeModalWidget();
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible() && d->windowTitle().startsWith("Find")) {
            QMetaObject::invokeMethod(d, "reject");
        } else if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text().startsWith("No ")) {
            for (QAbstractButton* b : box->buttons())
                if (b->text().trimmed() == "Continue")
                    b->click();
        }
    });
    // Every initialisation of the run asks for them again.
    tables->start();
    QTest::mouseClick(startup->continueButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([] { return Shown("Control"); })) << "the program did not start";
}

QString AmplifierTitle()
{
    QAction* item = ProgramStart::program()->menuAction("Windows_Amplifier");
    if (item && !Shown("Amplifier"))
        item->trigger();
    if (!WaitFor([] { return Shown("Amplifier"); }))
        return QStringLiteral("(no Amplifier window)");
    return Window("Amplifier")->windowTitle();
}

// The entries of the amplifier menu on the Amplifier window's menu bar, the menu left closed.
QStringList AmplifierMenuEntries()
{
    QWidget* window = Window("Amplifier");
    QMenuBar* bar = window ? window->findChild<QMenuBar*>() : nullptr;
    QMenu* menu = bar && !bar->actions().isEmpty() ? bar->actions().first()->menu() : nullptr;
    QStringList entries;
    if (menu)
        for (QAction* a : menu->actions())
            entries << a->text();
    return entries;
}

void ReportAmplifier(const QString& when)
{
    ConfigurationAmplifierReport(when + "Type", QString::number(Settings::values().activeAmpl));
    ConfigurationAmplifierReport(when + "Name", QString::fromLatin1(PState::instance() ? PState::instance()->amplifierName() : QByteArray()));
    ConfigurationAmplifierReport(when + "Title", AmplifierTitle());
    ConfigurationAmplifierReport(when + "Board", QString::number(Boards::State()));
    ConfigurationAmplifierReport(when + "Virtual", PState::VirtualHardware() ? "1" : "0");
    // The amplifier menu on the window's menu bar, under the amplifier's name, opened by a click.
    ConfigurationAmplifierReport(when + "MenuTitle", AmplMenuKit::AmplifierMenuTitle());
    QStringList entries;
    AmplMenuKit::ChooseAmplifierMenuEntry(QString(), &entries);
    ConfigurationAmplifierReport(when + "MenuInitialize", entries.filter("Initialize ").join('|'));
    // Every entry of the core's amplifier menu as it stands now, and what the opened menu shows.
    ConfigurationAmplifierReport(when + "MenuEntries", entries.join('|'));
    QStringList core;
    {
        RegistryLock::Guard lock;
        const int32_t slot = MenuTable::FindMenu("AmplMenu", 79, MenuTable::kFirstMenuSlot, MenuTable::kLastSlot);
        if (const MenuTable::MenuSlot* s = slot != 0 ? MenuTable::Slot(slot) : nullptr)
            for (int i = 1; i <= s->itemCount && i <= MenuTable::kMaxItems; ++i) {
                const QString text = QString::fromLatin1(s->texts[i], int(qstrnlen(s->texts[i], 80))).simplified();
                if (text != "-")
                    core << text;
            }
    }
    ConfigurationAmplifierReport(when + "CoreMenuEntries", core.join('|'));
}

}  // namespace

TEST(ConfigurationAmplifierRun, DISABLED_ChooseAnotherAmplifier)
{
    BoardSeam::SelectSimulated(true);
    RunProgram([] {
        StartWith(false);
        if (::testing::Test::HasFatalFailure())
            return;
        ReportAmplifier("before");
        ConfigurationForm* form = OpenConfiguration();
        ASSERT_NE(form, nullptr);
        ListBox* list = form->Configuration_Amplifier;
        // The entries reach the list from the dialog's record once the window is shown.
        int usb3 = -1;
        WaitFor([list, &usb3] { return (usb3 = list->findText("KORV 5 USB 3.0 Amplifier")) >= 0; });
        ConfigurationAmplifierReport("entryEnabled", usb3 >= 0 && list->isItemEnabled(usb3) ? "1" : "0");
        ASSERT_GE(usb3, 0);
        // A user picks the entry. The simulated amplifier is a KORV 5 USB: the new
        // type finds no hardware, and the user goes on without it.
        static bool asked = false;
        Answer("Cannot read from KORV5_USB_3!", "Run Without Hardware", &asked);
        ChooseEntry(list, usb3);
        WaitFor([] {
            return asked && Settings::values().activeAmpl == 2 && !QApplication::activeModalWidget() &&
                   AmplifierTitle().contains("KORV5_USB_3");
        });
        // The title is renamed at once; the menu's texts follow with the next pass over the
        // core's menu records.
        EXPECT_TRUE(WaitFor([] { return AmplifierMenuEntries().contains("Initialize KORV5_USB_3"); }))
            << "the amplifier menu did not come to name the KORV5_USB_3: " << AmplifierMenuEntries().join('|').toStdString();
        ConfigurationAmplifierReport("asked", asked ? "1" : "0");
        ReportAmplifier("after");
        ConfigurationAmplifierReport("listShows", list->currentText());
        ConfigurationAmplifierReport("done", "1");
    });
}

TEST(ConfigurationAmplifierRun, DISABLED_KeepTheAmplifierWhileRecording)
{
    BoardSeam::SelectSimulated(true);
    RunProgram([] {
        StartWith(false, Env("QG_CONFIG_AMPL_DIR") + "/recording.dat");
        if (::testing::Test::HasFatalFailure())
            return;
        auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
        ASSERT_TRUE(bundle && WaitFor([bundle] { return bundle->isOpen(); })) << "no data file";
        ConfigurationAmplifierReport("writable", bundle->isReadOnly() ? "0" : "1");
        ConfigurationForm* form = OpenConfiguration();
        ASSERT_NE(form, nullptr);
        ListBox* list = form->Configuration_Amplifier;
        WaitFor([list] { return list->currentIndex() == 0; }, 5000);
        const int usb3 = list->findText("KORV 5 USB 3.0 Amplifier");
        ASSERT_GE(usb3, 0);
        static bool refused = false;
        Answer("Amplifier cannot be changed while a data file is open for writing!", "OK", &refused);
        ChooseEntry(list, usb3);
        WaitFor([list] { return refused && !QApplication::activeModalWidget() && list->currentIndex() == 0; });
        ConfigurationAmplifierReport("refused", refused ? "1" : "0");
        ConfigurationAmplifierReport("afterType", QString::number(Settings::values().activeAmpl));
        ConfigurationAmplifierReport("afterBoard", QString::number(Boards::State()));
        ConfigurationAmplifierReport("listShows", list->currentText());
        ConfigurationAmplifierReport("done", "1");
    });
}

TEST(ConfigurationAmplifierRun, DISABLED_LeaveRunWithoutHardware)
{
    BoardSeam::SelectSimulated(true);
    RunProgram([] {
        StartWith(true);
        if (::testing::Test::HasFatalFailure())
            return;
        ConfigurationForm* form = OpenConfiguration();
        ASSERT_NE(form, nullptr);
        QCheckBox* demo = form->Configuration_DemoMode;
        ReportAmplifier("before");
        // The window shows the switch on once its values arrived from the core.
        WaitFor([demo] { return demo->isChecked(); }, 5000);
        ConfigurationAmplifierReport("demoBefore", demo->isChecked() ? "1" : "0");
        if (demo->isChecked())
            QTest::mouseClick(demo, Qt::LeftButton);
        WaitFor([demo] {
            return Boards::State() != 0 && !PState::VirtualHardware() && !demo->isChecked() &&
                   !QApplication::activeModalWidget();
        });
        ReportAmplifier("after");
        ConfigurationAmplifierReport("demoAfter", demo->isChecked() ? "1" : "0");
        ConfigurationAmplifierReport("done", "1");
    });
}

// The Files tab's "Data Path" button and the DA scale's "Scaling" choice in the started program:
// each opens its dialog, and what the user chooses there is kept.
TEST(ConfigurationAmplifierRun, DISABLED_ChooseTheDataPathAndADacScale)
{
    RunProgram([] {
        StartWith(true);
        if (::testing::Test::HasFatalFailure())
            return;
        ConfigurationForm* form = OpenConfiguration();
        ASSERT_NE(form, nullptr);
        const QString folder = Env("QG_CONFIG_AMPL_DIR") + "/chosen";
        ASSERT_TRUE(QDir().mkpath(folder));
        static QString folderTitle;
        new Answerer([folder](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (!d)
                return false;
            folderTitle = d->windowTitle();
            ConfigurationAmplifierReport("folderOnly", d->testOption(QFileDialog::ShowDirsOnly) ? "1" : "0");
            d->setDirectory(folder);
            if (!ChooseInFileDialog(d, folder))
                return false;
            return true;
        });
        QTest::mouseClick(form->Configuration_DataPath, Qt::LeftButton);
        WaitFor([folder] { return QDir(Settings::Path(Settings::PathKey::DataPath)) == QDir(folder); });
        ConfigurationAmplifierReport("folderTitle", folderTitle);
        ConfigurationAmplifierReport("dataPath", Settings::Path(Settings::PathKey::DataPath));

        static bool asked = false;
        Answer("Scale Dac output using:", "Scaling", &asked);
        static QString caption;
        new Answerer([](QWidget* w) {
            auto* box = w->findChild<QDoubleSpinBox*>("input0");
            if (!box)
                return false;
            if (auto* label = w->findChild<QLabel*>("caption0"))
                caption = label->text().trimmed();
            box->setValue(0.5);
            QMetaObject::invokeMethod(w, "accept");
            return true;
        });
        ConfigurationAmplifierReport("dacBefore", QString::number(Settings::values().dacTheo[0].Factor, 'g', 10));
        QTest::mouseClick(form->scaleRows[2].scale, Qt::LeftButton);
        WaitFor([] { return asked && !QApplication::activeModalWidget(); });
        WaitFor([] { return Settings::values().dacTheo[0].Factor == 0.5; }, 5000);
        ConfigurationAmplifierReport("asked", asked ? "1" : "0");
        ConfigurationAmplifierReport("factorCaption", caption);
        ConfigurationAmplifierReport("dacFactor", QString::number(Settings::values().dacTheo[0].Factor, 'g', 10));

        // The temperature row read from an AD channel the amplifier leaves free (its monitor
        // inputs cannot be chosen there), scaled by a factor and an offset in counts.
        const int row = ConfigurationKit::RowOf(form, "Temperature");
        ASSERT_GE(row, 0) << "no temperature row";
        ASSERT_GE(ConfigurationKit::ChooseAFreeAd(form, row), 0) << "no free AD channel";
        static bool scalingAsked = false;
        Answer("Use Scaling factors or Lookup table?", "Scaling", &scalingAsked);
        static QString offsetCaption;
        new Answerer([](QWidget* w) {
            auto* factor = w->findChild<QDoubleSpinBox*>("input0");
            auto* counts = w->findChild<QDoubleSpinBox*>("input1");
            if (!factor || !counts)
                return false;
            if (auto* label = w->findChild<QLabel*>("caption1"))
                offsetCaption = label->text().trimmed();
            factor->setValue(2);
            counts->setValue(640);
            QMetaObject::invokeMethod(w, "accept");
            return true;
        });
        QTest::mouseClick(form->scaleRows[row].scale, Qt::LeftButton);
        WaitFor([] { return Settings::values().temperature.Factor == 2; }, 5000);
        ConfigurationAmplifierReport("rowAsked", scalingAsked ? "1" : "0");
        ConfigurationAmplifierReport("rowOffsetCaption", offsetCaption);
        ConfigurationAmplifierReport("rowFactor", QString::number(Settings::values().temperature.Factor, 'g', 10));
        ConfigurationAmplifierReport("rowOffset", QString::number(Settings::values().temperature.Offset, 'g', 10));

        // The same row read through a lookup table instead: the monitor takes the output of the
        // first row whose input lies below the reading (0 V without hardware at holding 0).
        const QString table = Env("QG_CONFIG_AMPL_DIR") + "/Temperature.txt";
        {
            QFile f(table);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
            f.write("2 10\n0.5 20 ; the reading lies below this row\n-3 30\n");
        }
        static bool lookupAsked = false;
        static QString tableTitle;
        AmplifierTitle();  // the monitor runs while the Amplifier window is open
        ConfigurationKit::ChooseALookupTable(form, row, table, &lookupAsked, &tableTitle);
        WaitFor([] { return Settings::values().temperature.Value == 30; }, 10000);
        ConfigurationAmplifierReport("tableTitle", tableTitle);
        ConfigurationAmplifierReport("rowThroughTable", QString::number(Settings::values().temperature.Value, 'g', 10));

        // Another equations file, chosen with the Files page's button, is taken and loaded.
        const QString equations = Env("QG_CONFIG_AMPL_DIR") + "/Chosen.txt";
        ASSERT_TRUE(QFile::copy(Settings::Path(Settings::PathKey::EquaPool), equations))
            << Settings::Path(Settings::PathKey::EquaPool).toStdString();
        static QString equationsTitle;
        new Answerer([equations](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (!d)
                return false;
            equationsTitle = d->windowTitle();
            return ChooseInFileDialog(d, equations);
        });
        QTest::mouseClick(form->Configuration_EquationsFile, Qt::LeftButton);
        WaitFor([equations] { return Settings::Path(Settings::PathKey::EquaPool) == equations; }, 5000);
        ConfigurationAmplifierReport("equationsTitle", equationsTitle);
        ConfigurationAmplifierReport("equationsFile", Settings::Path(Settings::PathKey::EquaPool));
        ConfigurationAmplifierReport("done", "1");
    });
}

namespace {

// The life `test` of ConfigurationAmplifierRun in a child, which must write "done" into its report.
void RunLife(ChildLife& life, const std::string& test)
{
    life.exitStops = false;
    life.RunToDone(("ConfigurationAmplifierRun." + test).c_str(), 100000);
}

}  // namespace

TEST(ConfigurationAmplifier, AnotherAmplifierTypeReachesTheAmplifierWindowWithoutARestart)
{
    ChildLife get("QG_CONFIG_AMPL_DIR");
    ASSERT_NO_FATAL_FAILURE(RunLife(get, "DISABLED_ChooseAnotherAmplifier"));
    EXPECT_EQ(get("beforeType"), "1");
    EXPECT_EQ(get("beforeTitle"), "KORV5_USB Amplifier");
    EXPECT_EQ(get("entryEnabled"), "1");
    EXPECT_EQ(get("afterType"), "2");
    EXPECT_EQ(get("listShows"), "KORV 5 USB 3.0 Amplifier");
    EXPECT_EQ(get("afterName"), "KORV5_USB_3");
    EXPECT_EQ(get("afterTitle"), "KORV5_USB_3 Amplifier");
    // The window's menu bar follows: its amplifier menu is that of the new amplifier.
    EXPECT_EQ(get("beforeMenuTitle"), "KORV5_USB");
    EXPECT_EQ(get("afterMenuTitle"), "KORV5_USB_3");
    EXPECT_EQ(get("beforeMenuInitialize"), "Initialize KORV5_USB");
    EXPECT_EQ(get("afterMenuInitialize"), "Initialize KORV5_USB_3");
    // The opened menu holds the entries the core's menu has, before and after.
    EXPECT_FALSE(get("beforeCoreMenuEntries").isEmpty());
    EXPECT_EQ(get("beforeMenuEntries").toStdString(), get("beforeCoreMenuEntries").toStdString());
    EXPECT_EQ(get("afterMenuEntries").toStdString(), get("afterCoreMenuEntries").toStdString());
    EXPECT_TRUE(get("afterMenuEntries").contains("|Search Mode Delay|Minimum Test Pulse Interval|Test and Calibrate|"))
        << get("afterMenuEntries").toStdString();
    // The layer re-initialised for the new type at once: it looked for a KORV 5 USB 3.0 on the
    // board, found the KORV 5 USB there, and runs without hardware as the user chose.
    EXPECT_NE(get("beforeBoard"), "0");
    EXPECT_EQ(get("beforeVirtual"), "0");
    EXPECT_EQ(get("asked"), "1");
    EXPECT_EQ(get("afterBoard"), "0");
    EXPECT_EQ(get("afterVirtual"), "1");
}

TEST(ConfigurationAmplifier, LeavingRunWithoutHardwareOpensTheBoard)
{
    ChildLife get("QG_CONFIG_AMPL_DIR");
    ASSERT_NO_FATAL_FAILURE(RunLife(get, "DISABLED_LeaveRunWithoutHardware"));
    EXPECT_EQ(get("beforeVirtual"), "1");
    EXPECT_EQ(get("beforeBoard"), "0");
    EXPECT_EQ(get("demoBefore"), "1");
    EXPECT_NE(get("afterBoard"), "0");
    EXPECT_EQ(get("afterVirtual"), "0");
    EXPECT_EQ(get("demoAfter"), "0");
    EXPECT_EQ(get("afterMenuEntries").toStdString(), get("afterCoreMenuEntries").toStdString());
}

TEST(ConfigurationAmplifier, TheAmplifierStaysWhileADataFileIsOpenForWriting)
{
    ChildLife get("QG_CONFIG_AMPL_DIR");
    ASSERT_NO_FATAL_FAILURE(RunLife(get, "DISABLED_KeepTheAmplifierWhileRecording"));
    EXPECT_EQ(get("writable"), "1");
    EXPECT_EQ(get("refused"), "1");
    EXPECT_EQ(get("afterType"), "1");
    EXPECT_NE(get("afterBoard"), "0");
    EXPECT_EQ(get("listShows"), "KORV 5 USB Amplifier");
}

TEST(ConfigurationAmplifier, TheDataPathButtonOpensAFolderDialogAndTheDacScaleAsksForItsFactor)
{
    ChildLife get("QG_CONFIG_AMPL_DIR");
    ASSERT_NO_FATAL_FAILURE(RunLife(get, "DISABLED_ChooseTheDataPathAndADacScale"));
    EXPECT_EQ(get("folderTitle"), "Select Common Path:");
    EXPECT_EQ(get("folderOnly"), "1");
    EXPECT_TRUE(get("dataPath").endsWith("/chosen/")) << get("dataPath").toStdString();
    EXPECT_EQ(get("asked"), "1");
    EXPECT_EQ(get("factorCaption"), "Scale Factor");
    EXPECT_NE(get("dacBefore"), "0.5");
    EXPECT_EQ(get("dacFactor"), "0.5");
    EXPECT_EQ(get("rowAsked"), "1");
    EXPECT_EQ(get("rowOffsetCaption"), "Scale Offset");
    EXPECT_EQ(get("rowFactor"), "2");
    EXPECT_EQ(get("rowOffset"), "0.1");
    EXPECT_EQ(get("tableTitle"), "Temperature Lookup Table");
    EXPECT_EQ(get("rowThroughTable"), "30");
    EXPECT_EQ(get("equationsTitle"), "Equations file: Select existing");
    EXPECT_TRUE(get("equationsFile").endsWith("/Chosen.txt"))
        << get("equationsFile").toStdString();
}

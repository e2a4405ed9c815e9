// The I/O control and perfusion control windows in the running program on the simulated driver,
// as a user works with them: the Windows menu opens the I/O control window, whose DA keys are
// bound only for the board's channels; a voltage typed into a DA box reaches the board, the
// notebook and, looped back, the AD label; the single-bit mode keeps one digital bit. A
// perfusion device file in the program's folder is offered in the Configuration window, its
// choice enables the Windows menu entry, and its valves switch the board's digital bits, also
// from the core thread. The program lives in a child process; pictures go to QG_IOCONTROL_SHOTS.
#include "program/ProgramStart.h"
#include "program/tests/ProgramRunKit.h"

#include "acquisition/Boards.h"
#include "app/Action.h"
#include "app/DragBox.h"
#include "app/IOFiles.h"
#include "app/LegacyGlue.h"
#include "app/LegacyItem.h"
#include "app/ListBox.h"
#include "app/MultiCheck.h"
#include "app/ToggleButton.h"
#include "devices/IOControl.h"
#include "devices/SolChanger.h"
#include "program/Quellograph.h"
#include "tools/Notebook.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>
#include <QtCore/QThread>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace ProgramRunKit;

QString IoDir() { return Env("QG_IOCONTROL_DIR"); }
void IoReport(const QString& key, const QString& value) { AppendReport(IoDir(), key, value); }

void Picture(QWidget* w, const QString& name)
{
    const QString dir = Env("QG_IOCONTROL_SHOTS");
    if (!dir.isEmpty())
        w->grab().save(dir + "/" + name + ".png");
}

bool BoundToCore(const char* key)
{
    const ActionPtr a = ProgramStart::program()->actionOf(key);
    return a && a->legacyItem() && a->legacyItem()->isValid();
}

QString NotebookText()
{
    Notebook* n = ProgramStart::program()->notebook();
    return n ? n->toPlainText() : QString();
}

void Trigger(const char* key)
{
    if (QAction* a = ProgramStart::program()->menuAction(key))
        a->trigger();
}

}  // namespace

TEST(IOControlRun, DISABLED_WindowsOnTheSimulatedDriver)
{
    // A normal start without interface hardware: the simulated board stands in for it.
    BoardSeam::SelectSimulated(true);
    RunProgram([] {
        StartOnTheSimulatedDriver(IoDir() + "/io.dat", IoDir());
        if (::testing::Test::HasFatalFailure())
            return;
        Quellograph* p = ProgramStart::program();
        // The test pulse of the start acquires; the outputs are set by hand once it is off.
        StopTestPulse();
        ASSERT_TRUE(WaitFor([] { return !PState::Acquiring() && Boards::State() != 2; })) << "the test pulse runs on";
        Trigger("Windows_IOControl");
        ASSERT_TRUE(WaitFor([] { return Shown("IOControl"); })) << "the Windows menu opened no I/O control window";
        auto* io = qobject_cast<IOControl*>(Window("IOControl"));
        ASSERT_NE(io, nullptr);
        IoReport("title", io->windowTitle());
        // The user works in the window: it is the active one.
        io->raise();
        QApplication::setActiveWindow(io);
        WaitFor([io] { return QApplication::activeWindow() == io; }, 30000);
        const int das = int(Boards::DacCount());
        IoReport("das", QString::number(das));
        QStringList bound;
        for (int k = 0; k < 8; ++k)
            if (BoundToCore(QByteArray("IOControl_Dac") + QByteArray::number(k)))
                bound << QString::number(k);
        IoReport("boundDas", bound.join(','));

        // 1.5 V on DA 1: the board, the notebook and the AD input it loops back to.
        auto* dac1 = io->findChild<DragBox*>("IOControl_Dac1");
        // What the board is given to put out: runs with DA samples, FIFO refills and digital
        // words (counted for the refreshes below).
        auto outputs = [] {
            const SimBoardDriver& board = BoardSeam::Simulated();
            return board.outputRuns() + board.calls("p2AppendFifo") + board.calls("p3AppendFifo") +
                   board.calls("p3SetDigitalOut");
        };
        const int outputsBeforeDa = outputs();
        TypeAsUser(dac1, "1.5", 30000);
        const bool set = WaitFor([] { return BoardSeam::Simulated().daLevel(1) == int16_t(1.5 * 3200); }, 30000);
        IoReport("daOutputs", QString::number(outputs() - outputsBeforeDa));
        IoReport("daSet", set ? "yes" : "no");
        IoReport("daLine", WaitFor([] { 
            // The notebook window draws a run of blanks as one.
            return NotebookText().simplified().contains(QStringLiteral("DA-1 = 1.500 V."));
        }, 30000)
                               ? "yes" : NotebookText().right(300).simplified());
        auto* ad1 = io->findChild<QLabel*>("IOControl_AD1");
        IoReport("adShown", WaitFor([ad1] { return ad1->text().contains("1.5"); }, 30000) ? "yes" : ad1->text());

        // Refreshes in which nothing changed: the board is read at each, but nothing is put out
        // on it and nothing goes to the window.
        {
            const SimBoardDriver& board = BoardSeam::Simulated();
            auto reads = [&board] { return board.calls("p2Start") + board.calls("p3Start"); };
            // The refresh that shows the new AD value has passed.
            const int first = reads();
            WaitFor([&] { return reads() >= first + 2; }, 20000);
            int updates = 0;
            const QMetaObject::Connection counting = QObject::connect(
                p->legacyGlue(), &LegacyGlue::sigUpdateDlg, [&updates](const QByteArray& name) {
                    if (name == "IOControl")
                        ++updates;
                });
            const int readsBefore = reads(), outputsBefore = outputs();
            WaitFor([&] { return reads() >= readsBefore + 4; }, 20000);
            QObject::disconnect(counting);
            IoReport("unchangedRefreshes", QString::number(reads() - readsBefore));
            IoReport("unchangedUpdates", QString::number(updates));
            IoReport("unchangedOutputs", QString::number(outputs() - outputsBefore));
        }

        // Single-bit mode: a newly checked bit replaces the others; a typed word keeps its highest bit.
        auto* bits = io->findChild<MultiCheck*>("IOControl_DigBitsOUT");
        auto* word = io->findChild<DragBox*>("IOControl_DigWordOUT");
        auto* mode = io->findChild<QCheckBox*>("IOControl_DigMode");
        IoReport("singleBitAtStart", mode->isChecked() ? "yes" : "no");
        bits->widgets().at(1)->click();
        WaitFor([] { return Boards::DigitalOutWord() == 2; }, 30000);
        bits->widgets().at(3)->click();
        WaitFor([] { return Boards::DigitalOutWord() == 8; }, 30000);
        IoReport("afterBit3", QString::number(Boards::DigitalOutWord()));
        TypeAsUser(word, "6", 30000);
        WaitFor([] { return Boards::DigitalOutWord() == 4; }, 30000);
        IoReport("typed6", QString::number(Boards::DigitalOutWord()));
        mode->click();
        WaitFor([mode] { return !mode->isChecked(); }, 30000);
        TypeAsUser(word, "6", 30000);
        WaitFor([] { return Boards::DigitalOutWord() == 6; }, 30000);
        mode->click();
        WaitFor([] { return Boards::DigitalOutWord() == 4; }, 30000);
        IoReport("modeOn6", QString::number(Boards::DigitalOutWord()));
        // A click on a bit box is read with the boxes the window shows: the next click waits
        // until the window shows the board's bits, as a user sees them before clicking.
        IoReport("boxesModeOn", WaitFor([bits] { return bits->value() == Boards::DigitalOutWord(); }, 30000)
                                    ? "yes" : QString::number(bits->value()));

        // The settings tab with the solutions shown.
        io->tweakButton()->click();
        if (!io->solutionsShow()->isChecked())
            QTest::mouseClick(io->solutionsShow(), Qt::LeftButton);
        QApplication::processEvents();
        Picture(io, "iocontrol-settings");
        IoReport("settingsTab", io->settingsTab()->isVisible() ? "yes" : "no");

        // The perfusion device, chosen in the Configuration window's list.
        const QString device = Env("QG_IOCONTROL_DEVICE");
        const ActionPtr list = p->actionOf("Configuration_Perfusion");
        auto* perfusion = list ? qobject_cast<ListBox*>(list->firstWidget()) : nullptr;
        ASSERT_NE(perfusion, nullptr);
        const ActionPtr menuKey = p->actionOf("Windows_SolChanger");
        IoReport("menuBefore", menuKey && menuKey->isEnabled() ? "on" : "off");
        const int at = perfusion->findText(device);
        IoReport("listed", at > 0 ? "yes" : "no");
        ASSERT_GT(at, 0);
        perfusion->setCurrentIndex(at);
        IoReport("menuAfter", menuKey && menuKey->isEnabled() ? "on" : "off");
        Trigger("Windows_SolChanger");
        ASSERT_TRUE(WaitFor([] { return Shown("SolChanger"); })) << "the Windows menu opened no perfusion control";
        auto* changer = qobject_cast<SolChanger*>(Window("SolChanger"));
        IoReport("changerTitle", changer->windowTitle());
        Boards::DigitalOutWord();
        changer->valveButton(2)->click();
        IoReport("valve2", WaitFor([] { return (Boards::DigitalOutWord() & 0x0200) != 0; }, 30000)
                               ? "yes" : QString::number(Boards::DigitalOutWord()));
        // The protocol's valve step, from the core thread: as a click, one valve at a time.
        QThread* core = QThread::create([p] { p->fastUpdate("SolChanger_Sol3", true); });
        core->start();
        WaitFor([core] { return core->isFinished(); }, 30000);
        delete core;
        IoReport("valve3", WaitFor([] { return Boards::DigitalOutWord() == 0x0400; }, 30000)
                               ? "yes" : QString::number(Boards::DigitalOutWord()) + " after " + NotebookText().right(900).simplified());
        IoReport("open", QString::number(changer->openValves().value(0)));
        Picture(changer, "perfusion-normal");
        changer->resizeButton()->click();
        QApplication::processEvents();
        Picture(changer, "perfusion-compact");
        changer->rotateButton()->click();
        QApplication::processEvents();
        Picture(changer, "perfusion-rotated");
        IoReport("rotated", changer->isRotated() ? "yes" : "no");
    });
}

TEST(IOControlProgram, IOControlAndPerfusionWindowsWorkInTheRunningProgram)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    // A bank of four valves on the digital bits 8 to 11, in the program's own device folder.
    const QString device = QStringLiteral("Bank-%1").arg(QFileInfo(dir.path()).fileName());
    const PerfusionDeviceFile file(device, "[Device]\nDeviceClass=Perfusion\nDeviceName=Upper Bank\nControlType=Digital\n"
                                           "[Outputs]\nValveCount=4\nFirstBit=8\nMaxOpenValves=2\n");
    ASSERT_TRUE(file.written) << file.path.toStdString();
    QProcessEnvironment env;
    env.insert("QG_IOCONTROL_DIR", dir.path());
    env.insert("QG_IOCONTROL_DEVICE", device);
    env.insert("QG_IOCONTROL_SHOTS", Env("QG_IOCONTROL_SHOTS"));
    const Child c = RunChild("IOControlRun.DISABLED_WindowsOnTheSimulatedDriver", home.path(), env, 100000);
    ASSERT_EQ(c.exitCode, 0) << c.output.right(6000).toStdString();
    auto r = ReadReport(dir.path());
    EXPECT_EQ(r["title"], "IO Control");
    QStringList expected;
    for (int k = 0; k < qMin(8, r["das"].toInt()); ++k)
        expected << QString::number(k);
    // The core defines its DA items for all eight channels; those of the board are bound.
    EXPECT_TRUE(r["boundDas"].startsWith(expected.join(','))) << r["boundDas"].toStdString();
    EXPECT_FALSE(r["boundDas"].isEmpty());
    EXPECT_EQ(r["daSet"], "yes");
    EXPECT_EQ(r["daLine"], "yes");
    EXPECT_EQ(r["adShown"], "yes");
    EXPECT_GE(r["unchangedRefreshes"].toInt(), 4) << "the monitor did not refresh";
    EXPECT_EQ(r["unchangedUpdates"], "0") << "an unchanged refresh sent the window items";
    EXPECT_GT(r["daOutputs"].toInt(), 0) << "a DA value set is counted as put out";
    EXPECT_EQ(r["unchangedOutputs"], "0") << "an unchanged refresh put something out on the board";
    EXPECT_EQ(r["singleBitAtStart"], "yes");
    EXPECT_EQ(r["afterBit3"], "8");
    EXPECT_EQ(r["typed6"], "4");
    EXPECT_EQ(r["modeOn6"], "4");
    EXPECT_EQ(r["boxesModeOn"].toStdString(), "yes") << "the window's bits are not the board's";
    EXPECT_EQ(r["settingsTab"], "yes");
    EXPECT_EQ(r["listed"], "yes");
    EXPECT_EQ(r["menuBefore"], "off");
    EXPECT_EQ(r["menuAfter"], "on");
    EXPECT_EQ(r["changerTitle"], "Perfusion Control: Upper Bank");
    EXPECT_EQ(r["valve2"], "yes") << "valve 2 of a bank from bit 8 drives bit 9";
    EXPECT_EQ(r["valve3"].toStdString(), "yes");
    EXPECT_EQ(r["open"], "3");
    EXPECT_EQ(r["rotated"], "yes");
}

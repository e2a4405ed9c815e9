// The hand-operated road to the board, as the experimenter uses it while another program records:
// on the simulated board (which loops every DA channel back to the AD channel of its number)
// an analog valve bank on DA-2 is chosen in the Configuration window, its valves are given
// solutions, DA-0 is typed in the I/O control window and read back at AD-0, valve 2 puts its
// voltage out on DA-2 (seen in the DA box and, looped back, the AD label) and makes its solution
// the bath solution; while a gap-free recording runs a valve click is refused; a digital bank
// switches the bits of the I/O control window's output strip. The program lives in a child
// process; pictures go to QG_PERFUSION_SHOTS.
#include "program/ProgramStart.h"
#include "program/tests/ProgramRunKit.h"

#include "acquisition/AcqControl.h"
#include "acquisition/Boards.h"
#include "app/Action.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/MultiCheck.h"
#include "app/ToggleButton.h"
#include "devices/IOControl.h"
#include "devices/SolChanger.h"
#include "devices/SolEdit.h"
#include "devices/SolModel.h"
#include "program/Quellograph.h"
#include "tools/Notebook.h"
#include "trees/StimRecords.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace ProgramRunKit;

QString PerfusionDir() { return Env("QG_PERFUSION_DIR"); }
void PerfusionReport(const QString& key, const QString& value) { AppendReport(PerfusionDir(), key, value); }

void PerfusionPicture(QWidget* w, const QString& name)
{
    const QString dir = Env("QG_PERFUSION_SHOTS");
    if (!dir.isEmpty() && w)
        w->grab().save(dir + "/" + name + ".png");
}

void PerfusionTrigger(const char* key)
{
    if (QAction* a = ProgramStart::program()->menuAction(key))
        a->trigger();
}

QString PerfusionNotebook()
{
    Notebook* n = ProgramStart::program()->notebook();
    return n ? n->toPlainText() : QString();
}

// The device of that name chosen in the Configuration window's perfusion list.
bool ChooseDevice(const QString& device)
{
    const ActionPtr list = ProgramStart::program()->actionOf("Configuration_Perfusion");
    auto* perfusion = list ? qobject_cast<ListBox*>(list->firstWidget()) : nullptr;
    const int at = perfusion ? perfusion->findText(device) : -1;
    if (at <= 0)
        return false;
    perfusion->setCurrentIndex(at);
    return true;
}

// The "Test" sequence as a gap-free recording: one long sweep whose last segment goes on until
// it is stopped.
void MakeGapFree()
{
    TreeNode seq = StimPool::current ? StimPool::current->rootChild(1) : nullptr;
    ASSERT_NE(seq, nullptr);
    auto* q = static_cast<Stim::SequenceRec*>(seq);
    q->sweeps = 1;
    q->sweepInterval = 0;
    q->sampleInterval = 1e-4;
    q->contAcqOff = false;
    TreeNode ch = Tree::childNode(seq, 1);
    TreeNode last = Tree::lastChild(ch);
    ASSERT_NE(last, nullptr);
    auto* g = static_cast<Stim::SegmentRec*>(last);
    g->segClass = Stim::Continuous;
    g->duration = 60;
}

QString Bits(MultiCheck* strip)
{
    QStringList on;
    for (int k = 0; strip && k < strip->widgets().size(); ++k)
        if (strip->widgets().at(k)->isChecked())
            on << QString::number(k);
    return on.join(',');
}

}  // namespace

TEST(PerfusionAcceptanceRun, DISABLED_HandOperatedRoad)
{
    BoardSeam::SelectSimulated(true);
    RunProgram([] {
        StartOnTheSimulatedDriver(PerfusionDir() + "/hand.dat", PerfusionDir());
        if (::testing::Test::HasFatalFailure())
            return;
        StopTestPulse();
        ASSERT_TRUE(WaitFor([] { return !PState::Acquiring() && Boards::State() != 2; })) << "the test pulse runs on";
        Quellograph* p = ProgramStart::program();

        // Three solutions besides "No Solution": two added to the first start's one.
        PerfusionTrigger("Windows_SolEdit");
        ASSERT_TRUE(WaitFor([] { return Shown("SolEdit"); }, 30000));
        auto* editor = qobject_cast<SolEdit*>(Window("SolEdit"));
        const int rows = editor->model()->rowCount();
        for (int k = rows; k < 4; ++k) {
            QTest::mouseClick(editor->form().addSol, Qt::LeftButton);
            ASSERT_TRUE(WaitFor([editor, k] { return editor->model()->rowCount() == k + 1; }, 30000));
        }

        // The analog bank, chosen in the Configuration window; its valves get the solutions.
        ASSERT_TRUE(ChooseDevice(Env("QG_PERFUSION_ANALOG"))) << "the analog bank is not offered";
        PerfusionTrigger("Windows_SolChanger");
        ASSERT_TRUE(WaitFor([] { return Shown("SolChanger"); })) << "the Windows menu opened no perfusion control";
        auto* changer = qobject_cast<SolChanger*>(Window("SolChanger"));
        ASSERT_NE(changer, nullptr);
        PerfusionReport("analogTitle", changer->windowTitle());
        QStringList names;
        for (int n = 1; n <= 3; ++n) {
            ListBox* box = changer->nameBox(n);
            ASSERT_NE(box, nullptr);
            ASSERT_GT(box->count(), n);
            box->setCurrentIndex(n);
            names << box->currentText();
        }
        PerfusionReport("valveSolutions", names.join('|'));

        // 0.5 V typed into DA-0 is read back at AD-0.
        PerfusionTrigger("Windows_IOControl");
        ASSERT_TRUE(WaitFor([] { return Shown("IOControl"); }));
        auto* io = qobject_cast<IOControl*>(Window("IOControl"));
        ASSERT_NE(io, nullptr);
        if (!io->solutionsShow()->isChecked()) {
            io->tweakButton()->click();
            QTest::mouseClick(io->solutionsShow(), Qt::LeftButton);
            WaitFor([io] { return io->solutionsShow()->isChecked(); }, 30000);
            io->tweakButton()->click();
        }
        auto* da0 = io->findChild<DragBox*>("IOControl_Dac0");
        auto* ad0 = io->findChild<QLabel*>("IOControl_AD0");
        ASSERT_TRUE(da0 && ad0);
        TypeAsUser(da0, "0.5", 30000);
        PerfusionReport("ad0", WaitFor([ad0] { return ad0->text().contains("0.500"); }, 30000) ? "shown" : ad0->text());

        // Valve 2 puts its 2 V out on DA-2 and makes its solution the bath solution.
        auto* da2 = io->findChild<DragBox*>("IOControl_Dac2");
        auto* ad2 = io->findChild<QLabel*>("IOControl_AD2");
        auto* bath = io->findChild<ListBox*>("IOControl_ExtSolList");
        ASSERT_TRUE(da2 && ad2 && bath);
        changer->valveButton(2)->click();
        PerfusionReport("da2", WaitFor([da2] { return std::abs(da2->value() - 2.0) < 1e-9; }, 30000)
                                   ? "2" : QString::number(da2->value()));
        const int16_t code2 = int16_t(std::lround(2.0 * Boards::Params().daScale[2]));
        PerfusionReport("board2", WaitFor([code2] { return BoardSeam::Simulated().daLevel(2) == code2; }, 30000)
                                      ? "2" : QString::number(BoardSeam::Simulated().daLevel(2)));
        PerfusionReport("ad2", WaitFor([ad2] { return ad2->text().contains("2.000"); }, 30000) ? "shown" : ad2->text());
        PerfusionReport("bath", bath->currentText());
        // The settings tab of the I/O control window beside the perfusion window.
        io->tweakButton()->click();
        QApplication::processEvents();
        PerfusionReport("settingsTab", io->settingsTab()->isVisible() ? "yes" : "no");
        PerfusionPicture(io, "iocontrol-settings-valve2");
        PerfusionPicture(changer, "perfusion-valve2");
        if (QScreen* screen = QGuiApplication::primaryScreen(); screen && !Env("QG_PERFUSION_SHOTS").isEmpty())
            screen->grabWindow(0).save(Env("QG_PERFUSION_SHOTS") + "/screen-valve2.png");
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const auto rect = [](const QRect& g) {
            return QStringLiteral("%1,%2 %3x%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
        };
        PerfusionReport("screen", QStringLiteral("%1 %2").arg(screen.width()).arg(screen.height()));
        PerfusionReport("onScreen", screen.contains(io->frameGeometry()) && screen.contains(changer->frameGeometry())
                                        ? "yes"
                                        : rect(screen) + " io " + rect(io->frameGeometry()) + " perfusion " +
                                              rect(changer->frameGeometry()));
        io->tweakButton()->click();

        // While a gap-free recording runs, a valve click is refused and its button goes back.
        MakeGapFree();
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(DoubleClickSequence(0));
        ASSERT_TRUE(WaitFor([] { return PState::Acquiring(); })) << "the recording did not start";
        PerfusionReport("gapFree", WaitFor([] { return AcqControl::Continuous(); }, 30000) ? "yes" : "no");
        QToolButton* valve3 = changer->valveButton(3);
        const bool before = valve3->isChecked();
        valve3->click();
        PerfusionReport("refused", WaitFor([] {
            return PerfusionNotebook().contains("Cannot change solutions while acquiring!");
        }, 30000) ? "yes" : "no");
        PerfusionReport("valve3Back", WaitFor([valve3, before] { return valve3->isChecked() == before; }, 30000)
                                          ? "yes" : "no");
        PerfusionReport("stillOpen", QString::number(changer->openValves().value(0)));
        PerfusionReport("da2During", QString::number(da2->value()));
        PerfusionReport("bathDuring", bath->currentText());
        const ActionPtr stop = p->actionOf("Control_Stop");
        auto* stopButton = stop ? qobject_cast<QAbstractButton*>(stop->firstWidget()) : nullptr;
        ASSERT_NE(stopButton, nullptr);
        stopButton->click();
        ASSERT_TRUE(WaitFor([] { return !PState::Acquiring() && !PState::Executing(); }, 30000))
            << "the recording did not stop";

        // The digital bank switches the output strip's bits from its first bit on.
        ASSERT_TRUE(ChooseDevice(Env("QG_PERFUSION_DIGITAL"))) << "the digital bank is not offered";
        ASSERT_TRUE(WaitFor([changer] { return changer->controlType() == SolChanger::kDigital; }, 30000));
        PerfusionReport("digitalTitle", changer->windowTitle());
        // The analog bank's open valve went off with it: DA-2 is back at the bank's off voltage.
        PerfusionReport("da2Off", WaitFor([da2] { return da2->value() == 0; }, 30000) ? "0" : QString::number(da2->value()));
        PerfusionReport("board2Off", WaitFor([] { return BoardSeam::Simulated().daLevel(2) == 0; }, 30000)
                                         ? "0" : QString::number(BoardSeam::Simulated().daLevel(2)));
        auto* strip = io->findChild<MultiCheck*>("IOControl_DigBitsOUT");
        ASSERT_NE(strip, nullptr);
        changer->valveButton(1)->click();
        WaitFor([strip] { return Bits(strip) == "4"; }, 30000);
        PerfusionReport("bitsValve1", Bits(strip));
        changer->valveButton(8)->click();
        WaitFor([strip] { return Bits(strip) == "11"; }, 30000);
        PerfusionReport("bitsValve8", Bits(strip));
        WaitFor([] { return Boards::DigitalOutWord() == 1 << 11; }, 30000);
        PerfusionReport("word", QString::number(Boards::DigitalOutWord()));
    });
}

TEST(PerfusionAcceptance, ValvesAndOutputsDriveTheSimulatedBoardByHand)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    // The program's device folder is shared by every run: names of this run's own, removed
    // whatever the outcome.
    const QString tag = QFileInfo(dir.path()).fileName();
    const QString analog = "Bath-" + tag, digital = "Rack-" + tag;
    const QString folder = QCoreApplication::applicationDirPath() + "/Devices/Perfusion";
    QDir().mkpath(folder);
    struct Remove {
        QStringList paths;
        ~Remove()
        {
            for (const QString& p : paths)
                QFile::remove(p);
        }
    } remove{{folder + "/" + analog + ".ddt", folder + "/" + digital + ".ddt"}};
    {
        QSettings s(remove.paths[0], QSettings::IniFormat);
        s.setValue("Device/DeviceClass", "Perfusion");
        s.setValue("Device/DeviceName", "Bath Valves");
        s.setValue("Device/ControlType", "Analog");
        s.setValue("Outputs/ValveCount", 3);
        s.setValue("Outputs/AnalogOut", 2);
        s.setValue("Outputs/OffVoltage", 0.0);
        for (int n = 1; n <= 3; ++n)
            s.setValue(QString("Outputs/ValveVolts/%1").arg(n), double(n));
    }
    {
        QSettings s(remove.paths[1], QSettings::IniFormat);
        s.setValue("Device/DeviceClass", "Perfusion");
        s.setValue("Device/DeviceName", "Valve Rack");
        s.setValue("Device/ControlType", "Digital");
        s.setValue("Outputs/ValveCount", 8);
        s.setValue("Outputs/FirstBit", 4);
        s.setValue("Outputs/MaxOpenValves", 1);
    }
    QProcessEnvironment env;
    env.insert("QG_PERFUSION_DIR", dir.path());
    env.insert("QG_PERFUSION_ANALOG", analog);
    env.insert("QG_PERFUSION_DIGITAL", digital);
    env.insert("QG_PERFUSION_SHOTS", Env("QG_PERFUSION_SHOTS"));
    const Child c = RunChild("PerfusionAcceptanceRun.DISABLED_HandOperatedRoad", home.path(), env, 200000);
    ASSERT_EQ(c.exitCode, 0) << c.output.right(6000).toStdString();
    auto r = ReadReport(dir.path());
    EXPECT_EQ(r["analogTitle"].toStdString(), "Perfusion Control: Bath Valves");
    const QStringList names = r["valveSolutions"].split('|');
    ASSERT_EQ(names.size(), 3);
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 3) << "the valves share a solution";
    EXPECT_EQ(r["ad0"].toStdString(), "shown") << "DA-0 at 0.5 V is not read back";
    EXPECT_EQ(r["da2"].toStdString(), "2") << "valve 2 did not set the DA-2 box";
    EXPECT_EQ(r["board2"].toStdString(), "2") << "valve 2 did not reach the board's DA-2";
    EXPECT_EQ(r["ad2"].toStdString(), "shown") << "the looped-back DA-2 is not shown";
    EXPECT_EQ(r["bath"].toStdString(), names[1].toStdString()) << "the bath solution is not valve 2's";
    EXPECT_EQ(r["settingsTab"].toStdString(), "yes");
    // On a desktop of a lab PC's size (the offscreen test screen is smaller) both windows fit.
    const QStringList screen = r["screen"].split(' ');
    if (screen.size() == 2 && screen[0].toInt() >= 1024 && screen[1].toInt() >= 768) {
        EXPECT_EQ(r["onScreen"].toStdString(), "yes");
    }
    EXPECT_EQ(r["gapFree"].toStdString(), "yes");
    EXPECT_EQ(r["refused"].toStdString(), "yes");
    EXPECT_EQ(r["valve3Back"].toStdString(), "yes");
    EXPECT_EQ(r["stillOpen"].toStdString(), "2");
    EXPECT_EQ(r["da2During"].toStdString(), "2");
    EXPECT_EQ(r["bathDuring"].toStdString(), names[1].toStdString());
    EXPECT_EQ(r["digitalTitle"].toStdString(), "Perfusion Control: Valve Rack");
    EXPECT_EQ(r["da2Off"].toStdString(), "0") << "the analog bank's valve stayed open on DA-2";
    EXPECT_EQ(r["board2Off"].toStdString(), "0");
    EXPECT_EQ(r["bitsValve1"].toStdString(), "4");
    EXPECT_EQ(r["bitsValve8"].toStdString(), "11") << "one valve at a time: valve 8 replaces valve 1";
    EXPECT_EQ(r["word"].toStdString(), "2048");
}

// A valve bank chosen in the Configuration window's Extensions page, the program quit with the
// settings kept without the Perfusion window ever opened: the next start shows all the bank's
// valves, as the first would have.
TEST(PerfusionAcceptanceRun, DISABLED_ChooseTheBankOnly)
{
    RunAgain(PerfusionDir() + "/choose.dat", [] {
        ConfigurationForm* form = OpenConfiguration();
        ASSERT_NE(form, nullptr);
        QTabBar* tabs = form->tabWidget->tabBar();
        int extensions = -1;
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == "Extensions")
                extensions = i;
        ASSERT_GE(extensions, 0) << "no Extensions page";
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(extensions).center());
        ASSERT_TRUE(WaitFor([form] { return form->Configuration_Perfusion->isVisible(); })) << "no perfusion list";
        const int at = form->Configuration_Perfusion->findText(Env("QG_PERFUSION_DIGITAL"));
        ASSERT_GT(at, 0) << "the bank is not offered";
        ASSERT_NO_FATAL_FAILURE(PickInPopup(form->Configuration_Perfusion, at));
        QAction* open = ProgramStart::program()->menuAction("Windows_SolChanger");
        ASSERT_TRUE(open && WaitFor([open] { return open->isEnabled(); })) << "the Windows menu offers no perfusion";
        ASSERT_FALSE(Shown("SolChanger"));
        PerfusionReport("chosen", "1");
    });
}

TEST(PerfusionAcceptanceRun, DISABLED_ShowTheBank)
{
    RunAgain(PerfusionDir() + "/show.dat", [] {
        PerfusionTrigger("Windows_SolChanger");
        ASSERT_TRUE(WaitFor([] { return Shown("SolChanger"); })) << "the Windows menu opened no perfusion control";
        auto* changer = qobject_cast<SolChanger*>(Window("SolChanger"));
        ASSERT_NE(changer, nullptr);
        QStringList shown;
        for (int n = 1; n <= 8; ++n)
            if (changer->valveButton(n) && changer->valveButton(n)->isVisible())
                shown << QString::number(n);
        PerfusionReport("title", changer->windowTitle());
        PerfusionReport("shown", shown.join(','));
        PerfusionReport("shownSols", QString::number(changer->shownSolsBox()->value()));
        PerfusionReport("looked", "1");
    });
}

TEST(PerfusionAcceptance, ABankChosenWithoutOpeningItsWindowShowsAllItsValvesAfterARestart)
{
    ChildLife life("QG_PERFUSION_DIR");
    ASSERT_TRUE(life.valid());
    const QString tag = QFileInfo(life.dir.path()).fileName();
    const PerfusionDeviceFile bank("Trio-" + tag, "[Device]\nDeviceClass=Perfusion\nDeviceName=Trio\n"
                                                  "ControlType=Digital\n[Outputs]\nValveCount=3\nFirstBit=0\n"
                                                  "MaxOpenValves=1\n");
    ASSERT_TRUE(bank.written);
    life.extra.insert("QG_PERFUSION_DIGITAL", "Trio-" + tag);
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("PerfusionAcceptanceRun.DISABLED_ChooseTheBankOnly", 60000, "chosen"));
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("PerfusionAcceptanceRun.DISABLED_ShowTheBank", 50000, "looked"));
    EXPECT_EQ(life("title"), "Perfusion Control: Trio");
    EXPECT_EQ(life("shown"), "1,2,3") << life.lines();
    EXPECT_EQ(life("shownSols"), "3");
}

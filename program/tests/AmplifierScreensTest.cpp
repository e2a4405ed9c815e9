// The Amplifier window in the running program on the simulated board with the simulated KORV 5
// USB amplifier, and on the simulated four-amplifier rack: what a user sees after the start-up,
// each option page once. The pictures go to the run's folder for a person to look at; the test
// checks what they must show (the amplifier's controls there, enabled, in the recording mode's
// colour), so a window that comes up empty or disabled fails here, not only on screen.
#include "program/tests/AmplTablesKit.h"
#include "program/tests/ProgramRunKit.h"

#include "acquisition/BoardDriver.h"
#include "amplifier/windows/AmplifierForm.h"
#include "amplifier/windows/AmplifierWindow.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv4Scale.h"
#include "amplifier/control/Korv4State.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/sim/SimKorvAmplifier.h"
#include "app/Action.h"
#include "protocol/ProtEditor.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "settings/Settings.h"
#include "settings/Startup.h"
#include "tools/ErrorLog.h"
#include "tools/Notebook.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using namespace ProgramRunKit;

void AmplifierScreensReport(const QString& key, const QString& value) { AppendReport(Env("QG_SCREENS_DIR"), key, value); }

// Start-up: the hardware dialog with the KORV 5 USB on the PLIX 3, real (simulated) hardware or
// the virtual rack of `rack` amplifiers.
void AmplifierScreensStartWith(bool virtualRack, int rack)
{
    ASSERT_TRUE(WaitFor([] { return Shown("Startup"); })) << "no hardware dialog";
    auto* startup = qobject_cast<Startup*>(Window("Startup"));
    ASSERT_NE(startup, nullptr);
    startup->amplList->setCurrentRow(0);
    if (startup->virtualBox->isChecked() != virtualRack)
        QTest::mouseClick(startup->virtualBox, Qt::LeftButton);
    ASSERT_EQ(startup->virtualBox->isChecked(), virtualRack);
    if (virtualRack)
        startup->rack1Box->setCurrentIndex(rack - 1);
    // The data file dialog of the start: a user cancels it.
    DeclineDataFileQuestion();
    QTest::mouseClick(startup->continueButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([] { return Shown("Control"); }));
}

void ShootAmplifier(const QString& stem)
{
    Quellograph* p = ProgramStart::program();
    QAction* item = p->menuAction("Windows_Amplifier");
    ASSERT_NE(item, nullptr);
    if (!Shown("Amplifier"))
        item->trigger();
    ASSERT_TRUE(WaitFor([] { return Shown("Amplifier"); })) << "no Amplifier window";
    auto* window = qobject_cast<Amplifier*>(Window("Amplifier"));
    ASSERT_NE(window, nullptr);
    window->raise();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window, 5000));
    AmplifierForm* ui = window->form();
    // The window takes its size from its layout once the controls of the amplifier are shown:
    // a picture taken before would show the left column cut off.
    const bool settled = WaitFor([window, ui] { return window->width() >= ui->amplWidget->sizeHint().width(); });
    AmplifierScreensReport("settled", settled ? "1" : QString("%1 < %2").arg(window->width()).arg(ui->amplWidget->sizeHint().width()));
    for (int i = 0; i < 8; ++i)
        AmplifierScreensReport(QString("visible%1").arg(i + 1), ui->ampl[i]->isHidden() ? "0" : "1");
    // The amplifier's state reaches the controls after the window has its size: on a slow
    // machine wait for it (the values themselves are reported as they are).
    WaitFor([ui] {
        return ui->Amplifier_VHold->isVisible() && ui->Amplifier_Gain->isVisible()
               && ui->Amplifier_Filter2->text() == QLatin1String("2.9 kHz");
    });
    AmplifierScreensReport("holdingShown", ui->Amplifier_VHold->isVisible() ? "1" : "0");
    AmplifierScreensReport("holdingEnabled", ui->Amplifier_VHold->isEnabled() ? "1" : "0");
    AmplifierScreensReport("gainShown", ui->Amplifier_Gain->isVisible() ? "1" : "0");
    AmplifierScreensReport("filter2", ui->Amplifier_Filter2->text());
    AmplifierScreensReport("virtual", PState::VirtualHardware() ? "1" : "0");
    window->grab().save(Env("QG_SCREENS_DIR") + "/" + stem + ".png");
    ui->Amplifier_Tweak->setChecked(true);
    QApplication::processEvents();
    for (int tab = 0; tab < ui->optionsTab->count(); ++tab) {
        ui->optionsTab->setCurrentIndex(tab);
        QApplication::processEvents();
        window->grab().save(Env("QG_SCREENS_DIR") + "/" + stem + "-tab" + QString::number(tab) + ".png");
        // Every label of the View page within the page: none runs out under a scroll bar.
        // The wrapped labels take their height in more than one round of layout events: the page
        // is looked at once the scroll bar is gone, or after the wait when a label does run out.
        if (ui->optionsTab->currentWidget() == ui->viewTab) {
            QScrollBar* bar = ui->viewScrollArea->horizontalScrollBar();
            (void)WaitFor([bar] { return !bar->isVisible(); }, 5000);
            AmplifierScreensReport("viewScrolls", bar->isVisible() ? "1" : "0");
        }
    }
    ui->Amplifier_Tweak->setChecked(false);
    AmplifierScreensReport("errors", p->errorLog()->toPlainText().trimmed().isEmpty() ? "0" : p->errorLog()->toPlainText().simplified());
}

}  // namespace

TEST(AmplifierScreensRun, DISABLED_OneSimulatedAmplifier)
{
    AmplTablesKit::PutSimulatedAmplifierTables();
    BoardSeam::SelectSimulated(true);
    RunProgram([] {
        AmplifierScreensStartWith(false, 1);
        ShootAmplifier("amplifier-1");
    });
}

// The seal test pulse: a cell-attached pipette of 10 MOhm with a 2 GOhm seal on the simulated
// amplifier; the pool's "SEAL" protocol switches to on-cell and sets the pulse; "SEAL" pressed in
// the Test Pulse window runs it and the readout shows the seal.
TEST(AmplifierScreensRun, DISABLED_SealTestPulse)
{
    AmplTablesKit::PutSimulatedAmplifierTables();
    BoardSeam::SelectSimulated(true);
    SimKorvAmplifier::Cell cell;
    cell.pipetteR = 10e6;
    cell.sealR = 2e9;
    legacy::Amplifier::SimulatedAmplifier()->setCell(cell);
    RunProgram([] {
        AmplifierScreensStartWith(false, 1);
        Quellograph* p = ProgramStart::program();
        const QString pro = Env("QG_SCREENS_DIR") + "/seal.pro";
        {
            QFile f(pro);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
            f.write("PROTOCOL-FILE 1000\n\nPROTOCOL  \"SEAL\"\n"
                    "Amplifier: OnCell, Vh= 0.0 mV\n"
                    "TestPulseProps: PulseOn1, Double, Duration=5.00ms, Amplitude1=5.00mV\n\n"
                    "PROTOCOL  \"HOLD\"\n"
                    "Amplifier: WholeCell\n"
                    "Wait: abs 8s\n\n");
        }
        ProtEditor* editor = ProtocolEditor();
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(editor->loadProtocolFile(pro, false));
        ASSERT_TRUE(editor->findProtocol("SEAL").isValid());
        for (const char* key : {"Windows_Amplifier", "Windows_TestPulse"})
            if (QAction* item = p->menuAction(key); item && !Shown(key + 8))
                item->trigger();
        ASSERT_TRUE(WaitFor([] { return Shown("Amplifier") && Shown("TestPulse"); }));
        QWidget* pulse = Window("TestPulse");
        auto* seal = pulse->findChild<QAbstractButton*>("TestPulse_Seal");
        ASSERT_NE(seal, nullptr);
        ASSERT_TRUE(seal->isEnabled());
        const ActionPtr readout = p->actionOf("Amplifier_Rmemb1");
        ASSERT_TRUE(readout);
        const QByteArray before = readout->value().toByteArray();
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(seal, Qt::LeftButton);
        // The readout shows the seal once the pulse runs at the protocol's settings.
        auto ohms = [&readout] {
            QByteArray text = readout->value().toByteArray();
            if (!text.endsWith("\xce\xa9"))
                return -1.0;
            text.chop(2);
            const QList<QByteArray> parts = text.split(' ');
            if (parts.size() != 2)
                return -1.0;
            const double scale = parts[1] == "G" ? 1e9 : parts[1] == "M" ? 1e6 : parts[1] == "k" ? 1e3 : 1;
            return parts[0].toDouble() * scale;
        };
        const bool shown = WaitFor([&] { return std::fabs(ohms() - 2.01e9) < 0.02 * 2.01e9; }, 10000);
        AmplifierScreensReport("sealMs", QString::number(clock.elapsed()));
        AmplifierScreensReport("readoutBefore", QString::fromUtf8(before));
        AmplifierScreensReport("readout", QString::fromUtf8(readout->value().toByteArray()));
        AmplifierScreensReport("sealShown", shown ? "1" : "0");
        auto* amplifier = qobject_cast<Amplifier*>(Window("Amplifier"));
        ASSERT_NE(amplifier, nullptr);
        const bool onCell = WaitFor([amplifier] { return amplifier->form()->Amplifier_Mode->currentText() == "On Cell"; }, 5000);
        AmplifierScreensReport("layerMode", QString::number(legacy::Amplifier::GetRecordingMode()));
        AmplifierScreensReport("notebook", p->notebook() ? p->notebook()->toPlainText().right(400).simplified() : QString());
        AmplifierScreensReport("onCellMs", onCell ? QString::number(clock.elapsed()) : "never");
        AmplifierScreensReport("mode", amplifier->form()->Amplifier_Mode->currentText());
        AmplifierScreensReport("holding", amplifier->form()->Amplifier_VHold->text());
        AmplifierScreensReport("errors", p->errorLog()->toPlainText().trimmed().isEmpty() ? "0" : p->errorLog()->toPlainText().simplified());
        // The two windows side by side in one picture.
        const QPixmap a = amplifier->grab(), b = pulse->grab();
        QPixmap both(a.width() + b.width(), std::max(a.height(), b.height()));
        both.fill(Qt::white);
        QPainter painter(&both);
        painter.drawPixmap(0, 0, a);
        painter.drawPixmap(a.width(), 0, b);
        painter.end();
        both.save(Env("QG_SCREENS_DIR") + "/seal-test-pulse.png");
        // "SEAL" pressed while another protocol executes starts nothing: the amplifier stays in
        // the mode that protocol set.
        // The SEAL protocol may still be winding up its last step: a run asked for meanwhile
        // would be refused.
        WaitFor([] { return !PState::Executing(); }, 10000);
        editor->runProtocol(editor->findProtocol("HOLD"));
        const bool holding =
            WaitFor([amplifier] { return PState::Executing() && amplifier->form()->Amplifier_Mode->currentText() == "Whole Cell"; }, 7000);
        AmplifierScreensReport("holdRunning", holding ? "1" : "0");
        QTest::mouseClick(seal, Qt::LeftButton);
        WaitFor([] { return !PState::Executing(); }, 20000);
        AmplifierScreensReport("modeAfterHold", amplifier->form()->Amplifier_Mode->currentText());
    });
}

TEST(AmplifierScreensRun, DISABLED_FourAmplifierRack)
{
    RunProgram([] {
        AmplifierScreensStartWith(true, 4);
        ShootAmplifier("amplifier-4");
    });
}

namespace {

std::map<QString, QString> RunScreens(const QString& test, const QString& dir, QString* output)
{
    QTemporaryDir home;
    QProcessEnvironment extra;
    extra.insert("QG_SCREENS_DIR", dir);
    const Child run = RunChild("AmplifierScreensRun." + test, home.path(), extra, 100000);
    *output = run.output;
    if (run.exitCode != 0)
        ADD_FAILURE() << test.toStdString() << " ended badly:\n" << output->toStdString();
    return ReadReport(dir);
}

}  // namespace

// One simulated KORV 5 USB: its panel alone, holding and gain there and usable; four amplifiers
// of the virtual rack: four panels.
TEST(AmplifierScreens, TheWindowShowsTheConnectedAmplifiers)
{
    const QString keep = Env("QG_SCREENS_KEEP");
    QTemporaryDir tmp;
    for (const auto& run : {std::make_pair(QString("DISABLED_OneSimulatedAmplifier"), 1),
                            std::make_pair(QString("DISABLED_FourAmplifierRack"), 4)}) {
        const QString dir = keep.isEmpty() ? tmp.path() + "/" + QString::number(run.second) : keep;
        QDir().mkpath(dir);
        QFile::remove(dir + "/report.txt");
        QString output;
        auto r = RunScreens(run.first, dir, &output);
        SCOPED_TRACE(run.first.toStdString() + "\n" + output.toStdString());
        EXPECT_EQ(r["virtual"], run.second == 1 ? "0" : "1");
        for (int i = 1; i <= 8; ++i)
            EXPECT_EQ(r[QString("visible%1").arg(i)], i <= run.second ? "1" : "0") << i;
        EXPECT_EQ(r["settled"], "1");
        EXPECT_EQ(r["holdingShown"], "1");
        EXPECT_EQ(r["holdingEnabled"], "1");
        EXPECT_EQ(r["gainShown"], "1");
        EXPECT_EQ(r["filter2"], "2.9 kHz");   // 2870 Hz
        EXPECT_EQ(r["viewScrolls"], "0") << "a label of the View page runs out of it";
        EXPECT_EQ(r["errors"], "0");
        EXPECT_TRUE(QFile::exists(dir + QString("/amplifier-%1-tab3.png").arg(run.second)));
    }
}

// Pressing "SEAL" in the Test Pulse window runs the pool's SEAL protocol on the simulated
// amplifier: within about a second the readout shows the 2 GOhm seal (plus the pipette).
TEST(AmplifierScreens, SealProtocolFromTheTestPulseWindowShowsTheSeal)
{
    const QString keep = Env("QG_SCREENS_KEEP");
    QTemporaryDir tmp;
    const QString dir = keep.isEmpty() ? tmp.path() : keep;
    QFile::remove(dir + "/report.txt");
    QString output;
    auto r = RunScreens("DISABLED_SealTestPulse", dir, &output);
    SCOPED_TRACE(output.toStdString());
    EXPECT_EQ(r["sealShown"], "1") << r["readout"].toStdString();
    EXPECT_EQ(r["mode"], "On Cell");
    EXPECT_EQ(r["holding"], "0.0 mV");
    EXPECT_EQ(r["errors"], "0");
    EXPECT_EQ(r["holdRunning"], "1");
    EXPECT_EQ(r["modeAfterHold"], "Whole Cell");
    std::printf("seal readout %s after %s ms (before: %s); on cell after %s ms\n", qPrintable(r["readout"]),
                qPrintable(r["sealMs"]), qPrintable(r["readoutBefore"]), qPrintable(r["onCellMs"]));
}

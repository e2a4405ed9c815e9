// The amplifier settings a user sets are what "Save and Exit" stores for the next start: the
// C-fast timeout typed into the Amplifier window, and the search mode delay, the monitor
// refresh interval and the C-slow cycles asked by the amplifier menu. The program lives in a
// child process of this test and reports what the amplifier holds; the settings file is read
// here from the documented layout of the block.
#include "program/ProgramStart.h"
#include "program/Quellograph.h"
#include "program/tests/AmplRunKit.h"
#include "program/tests/ProgramRunKit.h"

#include "acquisition/AmplSettingsBlock.h"
#include "acquisition/BoardDriver.h"
#include "acquisition/SimBoardDriver.h"
#include "amplifier/control/AmplDefs.h"
#include "amplifier/control/AmplParams.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/KorvStorage.h"
#include "app/DragBox.h"
#include "app/WinMain.h"
#include "display/GetFile.h"
#include "settings/Startup.h"
#include "trees/Bundle.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace AmplRunKit;
using namespace ProgramRunKit;

QString Dir() { return Env("QG_RESTART_DIR"); }
void AmplSettingsRestartReport(const QString& key, const QString& value) { AppendReport(Dir(), key, value); }


// `answers`: the start-up's questions are already being answered.
void Start(const QString& file, QTimer* answers = nullptr)
{
    if (!answers)
        answers = AnswerStartQuestions(file);
    if (WaitFor([] { return Shown("Startup") || Shown("Control"); }) && Shown("Startup")) {
        ASSERT_NO_FATAL_FAILURE(ChooseAmplifierRow("KORV 5 USB"));
        QTest::mouseClick(qobject_cast<Startup*>(Window("Startup"))->continueButton, Qt::LeftButton);
    }
    const bool started = WaitFor([] { return Shown("Control"); }, 30000);
    QWidget* modal = QApplication::activeModalWidget();
    if (!started)
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                std::fprintf(stderr, "shown: %s %s %s\n", w->metaObject()->className(), qPrintable(w->objectName()), qPrintable(w->findChildren<QWidget*>().size() ? w->findChildren<QWidget*>().first()->objectName() : QString()));
    ASSERT_TRUE(started) << "the program did not start; waiting in "
                         << (modal ? modal->metaObject()->className() + std::string(" ")
                                         + modal->windowTitle().toStdString()
                                   : std::string("no window"))
                         << (Shown("Startup") ? "; the hardware dialog is still shown" : "");
    auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
    ASSERT_TRUE(bundle && WaitFor([bundle] { return bundle->isOpen(); }, 60000)) << "no data file";
    answers->stop();
    answers->deleteLater();
}

// What the amplifier holds, read as the core keeps it.
void ReportValues(const QString& prefix)
{
    KorvState s;
    ASSERT_TRUE(KorvStorage::CopyAmplifier(0, s));
    AmplSettingsRestartReport(prefix + "CFastTimeout", QString::number(AmplTypes::Description().TimeoutCFast, 'g', 10));
    AmplSettingsRestartReport(prefix + "SearchDelay", QString::number(s.SearchDelay, 'g', 10));
    AmplSettingsRestartReport(prefix + "CSlowCycles", QString::number(s.CSlowCycles));
    AmplSettingsRestartReport(prefix + "Refresh", QString::number(legacy::Amplifier::MonitorRefreshInterval(), 'g', 10));
}

// A menu item of the amplifier menu, answered in its value dialog with `values`.
void AskThroughMenu(const char* key, std::vector<double> values)
{
    QAction* item = ProgramStart::program()->menuAction(key);
    ASSERT_NE(item, nullptr) << "no menu item " << key;
    static bool answered;
    answered = false;
    new Answerer([values](QWidget* w) {
        // One value: a question box with its number line.
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            auto* edit = box->findChild<QLineEdit*>();
            if (!edit)
                return false;
            edit->setText(QString::number(values.front()));
            for (QAbstractButton* b : box->buttons())
                if (b->text().trimmed() == "OK")
                    b->click();
            answered = true;
            return true;
        }
        auto* d = qobject_cast<QDialog*>(w);
        if (!d || d->objectName() != "QueryVarDlg")
            return false;
        for (size_t i = 0; i < values.size(); ++i)
            if (auto* in = d->findChild<QDoubleSpinBox*>(QString("input%1").arg(i)))
                in->setValue(values[i]);
        auto* buttons = d->findChild<QDialogButtonBox*>();
        if (buttons && buttons->button(QDialogButtonBox::Ok))
            buttons->button(QDialogButtonBox::Ok)->click();
        else
            d->accept();
        answered = true;
        return true;
    });
    item->trigger();
    ASSERT_TRUE(WaitFor([] { return answered; })) << "no value dialog for " << key;
}

void FirstLife()
{
    Start(Dir() + "/first.dat");
    if (::testing::Test::HasFatalFailure())
        return;
    // Nothing stored yet: the amplifier keeps its own defaults.
    ReportValues("start1");
    // The C-fast timeout in the Amplifier window's options, typed as a user does.
    Amplifier* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenAmplifierWindow(window));
    ASSERT_NO_FATAL_FAILURE(TypeTheCFastTimeout(window, "25"));
    ASSERT_TRUE(WaitFor([] { return AmplTypes::Description().TimeoutCFast == 25; }))
        << "the C-fast timeout stayed " << AmplTypes::Description().TimeoutCFast;
    AskThroughMenu("AmplMenu_SearchModeDelay", {5});
    AskThroughMenu("AmplMenu_MonitorRefreshInterval", {0.7});
    AskThroughMenu("AmplMenu_AutoC-slowSettings", {5, 20, 8});
    ASSERT_TRUE(WaitFor([] {
        KorvState s;
        return KorvStorage::CopyAmplifier(0, s) && s.CSlowCycles == 20 && s.SearchDelay == 5;
    }));
    ReportValues("set1");
    AmplSettingsRestartReport("done1", "1");
}

// The next start: what "Save and Exit" stored is applied before anyone touches the amplifier.
// The stored amplifier is started at once and asks for its tables before the program's loop
// runs, so the questions are answered from the beginning.
void SecondLife(QTimer* answers)
{
    Start(Dir() + "/second.dat", answers);
    if (::testing::Test::HasFatalFailure())
        return;
    ReportValues("start2");
    // The Amplifier window's box shows the timeout the amplifier works with.
    Amplifier* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenAmplifierWindow(window));
    auto* box = window->findChild<DragBox*>("Amplifier_TO_AutoCFast");
    ASSERT_NE(box, nullptr);
    AmplSettingsRestartReport("start2CFastBox", QString::number(box->value(), 'g', 10));
    AmplSettingsRestartReport("done2", "1");
}

}  // namespace

TEST(AmplSettingsRun, DISABLED_Life)
{
    BoardSeam::SelectSimulated(true);
    RunProgram([] { FirstLife(); });
}

TEST(AmplSettingsRun, DISABLED_NextLife)
{
    BoardSeam::SelectSimulated(true);
    QTimer* answers = AnswerStartQuestions(Dir() + "/second.dat");
    RunProgram([answers] { SecondLife(answers); });
}

// The amplifier settings block as "Save and Exit" stored it: 1024 bytes under the keys
// "AmplParams_Setup/0" .. "/1023" of the settings file in the home folder.
QByteArray StoredBlock(const QString& home)
{
    QDirIterator files(home, {"*.ini"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QSettings ini(files.next(), QSettings::IniFormat);
        QByteArray block(1024, 0);
        int found = 0;
        for (const QString& key : ini.allKeys()) {
            const int at = key.indexOf("AmplParams_Setup/");
            if (at < 0)
                continue;
            const int index = key.mid(at + 17).toInt();
            if (index >= 0 && index < 1024) {
                block[index] = char(ini.value(key).toInt());
                ++found;
            }
        }
        if (found == 1024)
            return block;
    }
    return {};
}

TEST(AmplSettingsRestart, ValuesSetInOneRunAreStoredBySaveAndExitAndAppliedAtTheNextStart)
{
    ChildLife life("QG_RESTART_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("AmplSettingsRun.DISABLED_Life", 120000, "done1"));
    auto& r = life.report;
    // A first start has no stored block: the amplifier's own defaults, nothing applied.
    EXPECT_EQ(r["start1CFastTimeout"], "8");
    EXPECT_EQ(r["start1SearchDelay"], "2");
    EXPECT_EQ(r["start1CSlowCycles"], "10");
    EXPECT_EQ(r["start1Refresh"], "0.3");
    EXPECT_EQ(r["set1CFastTimeout"], "25");
    EXPECT_EQ(r["set1SearchDelay"], "5");
    EXPECT_EQ(r["set1CSlowCycles"], "20");
    EXPECT_EQ(r["set1Refresh"], "0.7");
    // The block written at quit, read from its documented layout.
    const QByteArray b = StoredBlock(life.home.path());
    ASSERT_EQ(b.size(), 1024) << "no amplifier settings block in the settings file";
    EXPECT_EQ(qFromLittleEndian<double>(b.constData() + 0), 0.7);    // monitor refresh interval
    EXPECT_EQ(qFromLittleEndian<double>(b.constData() + 16), 25.0);  // C-fast timeout
    EXPECT_EQ(qFromLittleEndian<double>(b.constData() + 56), 5.0);   // search delay
    EXPECT_EQ(qFromLittleEndian<qint32>(b.constData() + 64), 20);    // C-slow cycles
    // The next start on the same settings applies them before anyone touches the amplifier.
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("AmplSettingsRun.DISABLED_NextLife", 120000, "done2"));
    EXPECT_EQ(r["start2CFastTimeout"], "25");
    EXPECT_EQ(r["start2CFastBox"], "25");
    EXPECT_EQ(r["start2SearchDelay"], "5");
    EXPECT_EQ(r["start2CSlowCycles"], "20");
    EXPECT_EQ(r["start2Refresh"], "0.7");
}

// What the amplifier control model gives the rest of the started program on a two-amplifier
// rack of the simulated KORV 5 USB: the per-amplifier monitor names of the trace labels, and
// the Configuration window's test trigger refused on the second amplifier's stimulus output. Nothing is linked by the test; the
// program life runs in a child process (the program object exists once per process).
#include "program/tests/ProgramRunKit.h"

#include "amplifier/Amplifier.h"
#include "amplifier/KorvStorage.h"
#include "app/ListBox.h"
#include "display/GetFile.h"
#include "settings/Configuration.h"
#include "settings/ConfigurationForm.h"
#include "settings/Settings.h"
#include "settings/Startup.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>

#include <gtest/gtest.h>

namespace {

using namespace ProgramRunKit;

void AmplifierModelReport(const QString& key, const QString& value)
{
    AppendReport(Env("QG_AMPL_MODEL_DIR"), key, value);
}

// The KORV 5 USB simulated as a double rack, to a new data file; missing calibration tables
// are passed over as a user does.
void AmplifierModelStartOnADoubleRack(const QString& file)
{
    ASSERT_TRUE(WaitFor([] { return Shown("Startup"); })) << "no hardware dialog";
    auto* startup = qobject_cast<Startup*>(Window("Startup"));
    ASSERT_NE(startup, nullptr);
    startup->amplList->setCurrentRow(0);
    if (!startup->virtualBox->isChecked())
        QTest::mouseClick(startup->virtualBox, Qt::LeftButton);
    ASSERT_TRUE(startup->virtualBox->isChecked());
    startup->rack1Box->setCurrentIndex(1);
    QTimer* answers = AnswerStartQuestions(file);
    QTest::mouseClick(startup->continueButton, Qt::LeftButton);
    const bool started = WaitFor([] { return Shown("Control"); });
    auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
    const bool open = bundle && WaitFor([bundle] { return bundle->isOpen(); });
    answers->stop();
    answers->deleteLater();
    ASSERT_TRUE(started) << "the program did not start";
    ASSERT_TRUE(open) << "no data file";
}

ConfigurationForm* AmplifierModelOpenConfiguration()
{
    QWidget* control = Window("Control");
    auto* button = control ? control->findChild<QAbstractButton*>("Control_Setup") : nullptr;
    if (!button)
        return nullptr;
    if (!Shown("Configuration"))
        QTest::mouseClick(button, Qt::LeftButton);
    if (!WaitFor([] { return Shown("Configuration"); }))
        return nullptr;
    auto* window = qobject_cast<Configuration*>(Window("Configuration"));
    return window ? window->form() : nullptr;
}

}  // namespace

TEST(AmplifierModelRun, DISABLED_DoubleRack)
{
    RunProgram([] {
        AmplifierModelStartOnADoubleRack(Env("QG_AMPL_MODEL_DIR") + "/double.dat");
        if (::testing::Test::HasFatalFailure())
            return;
        AmplifierModelReport("multi", legacy::Amplifier::MultiAmplifier() ? "1" : "0");

        // The labels the data tree and the slot lists give monitor and AD traces.
        QStringList monitors;
        for (int i = 0; i < 4; ++i)
            monitors << PulsTree::traceLabel(1, i);
        AmplifierModelReport("monitorLabels", monitors.join(','));
        const KorvState* second = KorvStorage::GetAmplifier(1);
        ASSERT_NE(second, nullptr) << "no second amplifier";
        AmplifierModelReport("secondCurrentAd", PulsTree::traceLabel(2, second->AdCurrent));
        AmplifierModelReport("secondVoltageAd", PulsTree::traceLabel(2, second->AdVoltage));

        // The test trigger put on the second amplifier's stimulus output.
        ConfigurationForm* form = AmplifierModelOpenConfiguration();
        ASSERT_NE(form, nullptr) << "no Configuration window";
        const int stimDa = second->StimDa;
        AmplifierModelReport("secondStimIsHoldOut", stimDa == Settings::values().holdOut ? "1" : "0");
        static bool refused = false;
        Answer("Conflicting Test Trigger settings. Trigger disabled.", "OK", &refused);
        ListBox* trigger = form->Configuration_TestTrig;
        static_cast<QComboBox*>(trigger)->setCurrentIndex(stimDa);
        emit trigger->activated(stimDa);
        WaitFor([] { return refused && !QApplication::activeModalWidget(); }, 10000);
        AmplifierModelReport("triggerRefused", refused ? "1" : "0");
        AmplifierModelReport("triggerMode", QString::number(Settings::values().testTrigMode));
        AmplifierModelReport("triggerShows", trigger->currentText());
        AmplifierModelReport("done", "1");
    });
}

TEST(AmplifierModel, ADoubleRackNamesItsAmplifiersAndKeepsTheTestTriggerOffTheirOutputs)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    QProcessEnvironment extra;
    extra.insert("QG_AMPL_MODEL_DIR", dir.path());
    const Child run = RunChild("AmplifierModelRun.DISABLED_DoubleRack", home.path(), extra, 120000);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    auto r = ReadReport(dir.path());
    ASSERT_EQ(r["done"], "1") << run.output.toStdString();
    EXPECT_EQ(r["multi"], "1");
    EXPECT_EQ(r["monitorLabels"], "Imon-1,Vmon-1,Imon-2,Vmon-2");
    EXPECT_EQ(r["secondCurrentAd"], "Imon-2");
    EXPECT_EQ(r["secondVoltageAd"], "Vmon-2");
    // Only the amplifier knows the second output: the plain check sees the first one alone.
    EXPECT_EQ(r["secondStimIsHoldOut"], "0");
    EXPECT_EQ(r["triggerRefused"], "1");
    EXPECT_EQ(r["triggerMode"], "0");
}

// What the amplifier control model gives the rest of the started program: on a two-amplifier
// rack of the simulated KORV 5 USB the per-amplifier monitor names of the trace labels and of
// the Configuration window's channel lists, whose test trigger cannot take an amplifier's
// stimulus output; on one simulated KORV 5 USB whose board carries a MORX7, the channel lists'
// names of its inputs and output, no AD channel the board lacks and no test trigger on the
// digital bits the MORX7 uses; without hardware, a current input that records the stimulus
// through the panel's gain. Nothing is linked by the test; each program life runs in a child
// process (the program object exists once per process).
#include "program/tests/AmplRunKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/StoredBundle.h"

#include "acquisition/BoardDriver.h"
#include "acquisition/Boards.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/windows/AmplifierForm.h"
#include "amplifier/windows/AmplifierWindow.h"
#include "amplifier/control/KorvStorage.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "display/GetFile.h"
#include "settings/Configuration.h"
#include "settings/ConfigurationForm.h"
#include "settings/Settings.h"
#include "settings/Startup.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QListView>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace AmplRunKit;
using namespace ProgramRunKit;
using namespace StoredBundle;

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

        // The Configuration window's lists: each amplifier's stimulus output is named and kept
        // from the test trigger; the AD scale's source list reserves the monitor inputs, the
        // current input's list offers them.
        ConfigurationForm* form = OpenConfiguration();
        ASSERT_NE(form, nullptr) << "no Configuration window";
        const KorvState* first = KorvStorage::GetAmplifier(0);
        ASSERT_NE(first, nullptr) << "no first amplifier";
        const int stimDa = second->StimDa;
        AmplifierModelReport("secondStimIsHoldOut", stimDa == Settings::values().holdOut ? "1" : "0");
        ListBox* trigger = form->Configuration_TestTrig;
        WaitFor([trigger, stimDa] { return trigger->itemText(stimDa) == "Stim-2"; }, 5000);
        AmplifierModelReport("triggerEntries", EntryText(trigger, first->StimDa) + "," + EntryText(trigger, stimDa));
        AmplifierModelReport("adcScaleEntries", EntryText(form->Configuration_AdcScale, first->AdCurrent) + ","
                                                    + EntryText(form->Configuration_AdcScale, second->AdVoltage));
        AmplifierModelReport("currentInEntries", EntryText(form->Configuration_CurrentIn, first->AdCurrent) + ","
                                                     + EntryText(form->Configuration_CurrentIn, second->AdVoltage));
        AmplifierModelReport("triggerMode", QString::number(Settings::values().testTrigMode));
        AmplifierModelReport("done", "1");
    });
}

TEST(AmplifierModel, ADoubleRackNamesItsAmplifiersAndKeepsTheTestTriggerOffTheirOutputs)
{
    ChildLife life("QG_AMPL_MODEL_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("AmplifierModelRun.DISABLED_DoubleRack", 120000));
    auto& r = life.report;
    EXPECT_EQ(r["multi"], "1");
    EXPECT_EQ(r["monitorLabels"], "Imon-1,Vmon-1,Imon-2,Vmon-2");
    EXPECT_EQ(r["secondCurrentAd"], "Imon-2");
    EXPECT_EQ(r["secondVoltageAd"], "Vmon-2");
    // Only the amplifier knows the second output: the plain list knows the first one alone.
    EXPECT_EQ(r["secondStimIsHoldOut"], "0");
    EXPECT_EQ(r["triggerEntries"], "Stim-1(off),Stim-2(off)");
    EXPECT_EQ(r["adcScaleEntries"], "Imon-1(off),Vmon-2(off)");
    EXPECT_EQ(r["currentInEntries"], "Imon-1,Vmon-2");
    EXPECT_EQ(r["triggerMode"], "0");
}

// One KORV 5 USB on the simulated board, with the MORX7 option switch in the program's folder:
// the MORX7 takes the two highest digital outputs.
TEST(AmplifierModelRun, DISABLED_SingleWithMorx7)
{
    RunOnTheSimulatedKorv5([] {
        AmplifierModelReport("boardOpen", Boards::State() != 0 ? "1" : "0");
        AmplifierModelReport("adCount", QString::number(Boards::AdcCount()));
        ConfigurationForm* form = OpenConfiguration();
        ASSERT_NE(form, nullptr) << "no Configuration window";
        const KorvState& s = KorvStorage::WorkingState();
        ListBox* output = form->Configuration_VmembOut;
        WaitFor([output, &s] { return output->itemText(s.StimDa) == "Stim-DA"; }, 5000);
        AmplifierModelReport("stimulusEntry", EntryText(output, s.StimDa));
        ListBox* input = form->Configuration_CurrentIn;
        AmplifierModelReport("testInputEntry", EntryText(input, s.AdTest));
        // Entries 0..15 are AD-0..AD-15: those the board does not have cannot be chosen.
        QStringList missing;
        for (int ad = Boards::AdcCount(); ad < 16; ++ad)
            if (input->isItemEnabled(ad))
                missing << QString::number(ad);
        AmplifierModelReport("offeredAdsBeyondTheBoard", missing.join(','));
        AmplifierModelReport("triggerBits", HighTriggerBits(form->Configuration_TestTrig));
        AmplifierModelReport("done", "1");
    });
}

TEST(AmplifierModel, OneAmplifierOnAMorx7BoardNamesItsChannelsAndKeepsTheTriggerOffTheMorx7Bits)
{
    ChildLife life("QG_AMPL_MODEL_DIR");
    ASSERT_TRUE(PutOptionSwitch(life.home, "MORX7.On"));
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("AmplifierModelRun.DISABLED_SingleWithMorx7", 120000));
    auto& r = life.report;
    ASSERT_EQ(r["boardOpen"], "1");
    EXPECT_EQ(r["stimulusEntry"], "Stim-DA");
    EXPECT_EQ(r["testInputEntry"], "Imon1");
    EXPECT_LT(r["adCount"].toInt(), 16);
    EXPECT_EQ(r["offeredAdsBeyondTheBoard"], "");
    EXPECT_EQ(r["triggerBits"], "Dig-13,Dig-14(off),Dig-15(off)");
}

namespace {

// The pool's first sequence started from the Control window's list, as a user double-clicks
// it, up to its series in the data tree.
bool AmplifierModelRecordTheFirstSequence(int seriesBefore)
{
    StimPool* pool = StimPool::current.data();
    if (!pool || pool->rootChildCount() < 1)
        return false;
    TreeNode sequence = pool->rootChild(1);
    Stim::seqRec(sequence)->sweeps = 1;
    // Its segments step from the holding to 50 mV and back: the middle one at a constant 50 mV,
    // as the stimulus editor's segment table sets it.
    TreeNode channel = Tree::firstChild(sequence);
    if (!channel || Tree::childCount(channel) < 2)
        return false;
    Stim::SegmentRec* step = Stim::segRec(Tree::childNode(channel, 2));
    step->voltSource = 0;
    step->voltage = 0.05;
    step->voltInc = 0;
    step->voltIncFactor = 1;
    const QString name = QString::fromLatin1(Tree::nodeLabel(sequence));
    if (!WaitFor([] { return SequenceList() != nullptr; }))
        return false;
    // The Control window greys its lists while the program is busy and gives them back a moment
    // after a series has ended: a double click before that starts nothing.
    if (!WaitFor([] { return TakesClicks(SequenceList()); }))
        return false;
    DoubleClickSequence(name);
    if (::testing::Test::HasFatalFailure())
        return false;
    const auto idle = [] { return !PState::Acquiring() && !PState::Executing() && !PState::Running(); };
    return WaitFor([idle, seriesBefore] { return SeriesInTree() > seriesBefore && idle(); }, 60000);
    return false;
}

}  // namespace

// Without hardware, one KORV 5 USB: the same 50 mV step recorded at the panel's gains 0.5 and
// 1 mV/pA.
TEST(AmplifierModelRun, DISABLED_RecordWithoutHardwareAtTwoGains)
{
    RunProgram([] {
        StartWithoutHardwareToNewFile(Env("QG_AMPL_MODEL_DIR") + "/gains.dat");
        if (::testing::Test::HasFatalFailure())
            return;
        AmplifierModelReport("family", QString::number(PState::AmplKind()));
        Amplifier* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(OpenAmplifierWindow(window));
        ListBox* gain = window->form()->Amplifier_Gain;
        // Without a board the first run offers demo data, which is what it records.
        Answer("Acquire demo data?", "Yes");
        // The medium range's entries 0.5 and 1 mV/pA (range 1, steps 0 and 1).
        for (int entry : {7, 8}) {
            ChooseEntry(gain, entry);
            const int step = entry - 7;
            ASSERT_TRUE(WaitFor([step] {
                const KorvState& s = KorvStorage::WorkingState();
                return s.GainRange == 1 && s.GainStep == step;
            })) << "the gain did not follow entry " << entry;
            const int before = SeriesInTree();
            ASSERT_TRUE(AmplifierModelRecordTheFirstSequence(before)) << "no series at entry " << entry;
            AmplifierModelReport("gain" + QString::number(entry), gain->currentText());
        }
        auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
        AmplifierModelReport("file", bundle ? bundle->filePath() : QString());
        AmplifierModelReport("done", "1");
    });
}

TEST(AmplifierModel, WithoutHardwareTheCurrentInputRecordsTheStimulusThroughThePanelsGain)
{
    ChildLife life("QG_AMPL_MODEL_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("AmplifierModelRun.DISABLED_RecordWithoutHardwareAtTwoGains", 100000));
    auto& r = life.report;
    ASSERT_EQ(r["family"], "0");
    const StoredFile stored = ReadBundle(r["file"]);
    ASSERT_TRUE(stored.why.isEmpty()) << stored.why.toStdString();
    ASSERT_EQ(stored.groups.size(), 1u);
    ASSERT_EQ(stored.groups[0].size(), 2u);
    // The first trace of each series is the current input; its largest current and its
    // largest AD sample.
    double current[2] = {}, counts[2] = {};
    for (int s = 0; s < 2; ++s) {
        const StoredSeries& series = stored.groups[0][size_t(s)];
        ASSERT_EQ(series.sweeps.size(), 1u);
        ASSERT_FALSE(series.sweeps[0].traces.empty());
        const StoredTrace& t = series.sweeps[0].traces[0];
        for (size_t k = 0; k < t.values.size(); ++k) {
            current[s] = std::max(current[s], std::fabs(t.values[k]));
            counts[s] = std::max(counts[s], std::fabs(double(t.samples[k])));
        }
    }
    ASSERT_GT(counts[0], 10) << "no stimulus reached the current input";
    // Twice the gain, twice the AD counts (within an AD count), as at a real amplifier's output;
    // the closed board scales its current input by a fixed factor, so the current read doubles
    // too.
    EXPECT_NEAR(counts[1], 2 * counts[0], 1.0);
    EXPECT_NEAR(current[1] / current[0], counts[1] / counts[0], 1e-9);
}

// The program on the PLIX 2: a user chooses the interface in the hardware dialog of the start,
// the program finds the (emulated) interface volume through the board library, opens it
// through the driver binding and records a series of sweeps whose inputs are the units'
// loopback of the outputs; the data file is read back here with the tests' own reader and
// every sample is compared with the stimulus.
#include "program/ProgramStart.h"
#include "program/Quellograph.h"
#include "program/tests/AmplRunKit.h"
#include "program/tests/InterfaceRunKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/StoredBundle.h"

#include "acquisition/BoardDriver.h"
#include "acquisition/Boards.h"
#include "app/PState.h"
#include "interfaces/PLIX2Access.h"
#include "interfaces/PLIX2Emulator.h"
#include "interfaces/PLIX2Registers.h"
#include "protocol/ProtEditor.h"
#include "tools/ErrorLog.h"
#include "trees/PulsTree.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"
#include "trees/Tree.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAction>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QListWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace ProgramRunKit;
using namespace AmplRunKit;
using namespace InterfaceRunKit;
using namespace StoredBundle;

constexpr double kInterval = 1e-4;
constexpr int kSweeps = 8;
constexpr int kDa = 0, kAd = 0;  // DA 0 is unit 0's output 1, AD 0 its input 1
const std::vector<std::pair<double, double>> kSegments = {{0.0, 0.010}, {0.5, 0.020}, {-0.3, 0.010}};
// The longer continuous sweep of the kit's (135,000 samples, over twice the FIFO) with no output.
const ContinuousSweep kUnfed = {"ContUnfed", {{0.4, 0.1}, {-0.25, 2.6}}};

PLIX2Emulator* gEmu = nullptr;

QString Dir() { return Env("QG_PLIX2_DIR"); }
void Report(const QString& key, const QString& value) { AppendReport(Dir(), key, value); }


// The start: the telegraphing amplifier (it takes no commands) on the PLIX 2, a new data file.
void Start(const QString& file)
{
    StartTelegraphingToNewFile("PLIX 2", file);
    if (::testing::Test::HasFatalFailure())
        return;
    Report("file", qobject_cast<Bundle*>(ProgramStart::program()->bundle())->filePath());
}

// The user switches the test pulse's sound on: the tone of the measured resistance (full
// volume: the level output at 0 V) reaches unit 0's control outputs between the pulses, and a
// few seconds of pulses later the unit has lost no input sample.
void ToneAndTestPulse()
{
    Quellograph* p = ProgramStart::program();
    if (QAction* item = p->menuAction("Windows_TestPulse"); item && !Shown("TestPulse"))
        item->trigger();
    ASSERT_TRUE(WaitFor([] { return Shown("TestPulse"); }));
    auto* pulseOn = Window("TestPulse")->findChild<QAbstractButton*>("TestPulse_PulseOn");
    auto* soundOn = Window("TestPulse")->findChild<QAbstractButton*>("TestPulse_SoundOn");
    ASSERT_TRUE(pulseOn && soundOn);
    Report("pulseOn", pulseOn->isChecked() ? "1" : "0");
    PLIX2EmuUnit& unit = gEmu->Unit(0);
    Report("silentWord", QString::number(unit.ControlOutputWord()));
    if (!soundOn->isChecked())
        soundOn->click();
    constexpr uint16_t kFullVolume = 0x1000;  // output 1 (level) at 0 V
    Report("toneWritten", WaitFor([&unit] { return unit.ControlOutputWord() == kFullVolume; }, 20000) ? "1" : "0");
    const int64_t from = gEmu->Clock().NowMicros();
    const QString before = ErrorLines();
    Report("pulsedSeconds", WaitFor([from] { return gEmu->Clock().NowMicros() - from >= 5000000; }, 60000) ? "5" : "0");
    Report("overflow", (unit.StatusBits() & PLIX2Reg::kStatusOverflow) ? "1" : "0");
    Report("pulseErrors", ErrorLinesSince(before));
    soundOn->click();
    Report("silenced", WaitFor([&unit] { return unit.ControlOutputWord() == 0x1000 + 4095; }, 20000) ? "1" : "0");
}

void ChildScript()
{
    // The telegraphing amplifier's gain table is not installed here: the user goes on without.
    Answer("Error loading Lookup Table", "OK");
    Start(Dir() + "/plix2.dat");
    if (::testing::Test::HasFatalFailure())
        return;
    Report("kind", QString::number(Boards::BoardKind()));
    Report("state", QString::number(Boards::State()));
    Report("open", PLIX2Access::IsOpen() ? "1" : "0");
    Report("callSets", BoardSeam::CallSetsInForce() ? "1" : "0");
    Report("startErrors", ErrorLines());
    ToneAndTestPulse();
    BuildSequence("P2Test", kSweeps, kInterval, kDa, kAd, kSegments);
    if (::testing::Test::HasFatalFailure())
        return;
    const QString pro = Dir() + "/plix2.pro";
    {
        QFile f(pro);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
        QByteArray text = "PROTOCOL-FILE 1000\n\n" + ProtocolOf("P2Test");
        for (const ContinuousSweep& s : ContinuousSweeps())
            text += ProtocolOf(s.name);
        text += ProtocolOf(kUnfed.name);
        f.write(text);
    }
    ASSERT_TRUE(ProtocolEditor() && ProtocolEditor()->loadProtocolFile(pro, false));
    const QString before = ErrorLines();
    const int series = SeriesInTree();
    Report("testEnded", Run("P2Test") ? "1" : "0");
    Report("testSeries", QString::number(SeriesInTree() - series));
    Report("testErrors", ErrorLinesSince(before));
    RecordContinuousSweeps(kDa, kAd, Report);
    // The long continuous sweep again without stimulus output: nothing feeds the board while it
    // runs, and the board takes no more than its FIFO in one run.
    BuildSequence(kUnfed.name, 1, kContinuousInterval, kDa, kAd, kUnfed.segments, true, false);
    if (::testing::Test::HasFatalFailure())
        return;
    const QString unfedBefore = ErrorLines();
    const int unfedSeries = SeriesInTree();
    Report("unfedEnded", Run(kUnfed.name) ? "1" : "0");
    Report("unfedSeries", QString::number(SeriesInTree() - unfedSeries));
    Report("unfedErrors", ErrorLinesSince(unfedBefore));
    Report("done", "1");
}

}  // namespace

TEST(Plix2Run, DISABLED_RecordOnThePlix2)
{
    // The interface, plugged in before the program starts: one unit, nominal scales, equal DA
    // and AD offsets that cancel on the loopback. Like the library's threads it stays until
    // the process ends.
    auto* emu = gEmu = new PLIX2Emulator;
    PLIX2EmuIdentity id = NominalUnit("PX2DEVICE0001", "PX2A00000001");
    for (double& o : id.adcOffset)
        o = 0.01;
    for (double& o : id.dacOffset)
        o = 0.01;
    emu->AddUnit(id);
    emu->Install();
    auto* pace = new RealTime(emu->Clock());
    RunProgram([] { ChildScript(); });
    delete pace;
}

TEST(Plix2Program, ASeriesRecordedOnThePlix2StoresTheLoopedBackStimulus)
{
    ChildLife life("QG_PLIX2_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("Plix2Run.DISABLED_RecordOnThePlix2", 200000));
    SCOPED_TRACE(life.lines());
    const ChildLife& report = life;
    EXPECT_EQ(report("kind"), "3");
    EXPECT_EQ(report("open"), "1");
    EXPECT_EQ(report("startErrors"), "");
    EXPECT_EQ(report("pulseOn"), "1");
    EXPECT_EQ(report("silentWord"), QString::number(0x1000 + 4095)) << "level output at 5 V";
    EXPECT_EQ(report("toneWritten"), "1");
    EXPECT_EQ(report("pulsedSeconds"), "5");
    EXPECT_EQ(report("overflow"), "0");
    EXPECT_EQ(report("pulseErrors"), "");
    EXPECT_EQ(report("silenced"), "1");
    EXPECT_EQ(report("testEnded"), "1");
    EXPECT_EQ(report("testSeries"), "1");
    EXPECT_EQ(report("testErrors"), "");
    EXPECT_EQ(report("callSets"), "1") << "the interface driver, not the simulated board";
    const StoredFile file = ReadBundle(report("file"));
    ASSERT_TRUE(file.why.isEmpty()) << file.why.toStdString();
    ASSERT_EQ(file.groups.size(), 1u);
    const std::vector<StoredSeries>& series = file.groups[0];
    ASSERT_EQ(series.size(), 2u + ContinuousSweeps().size());
    const StoredSeries& test = series[0];
    EXPECT_EQ(test.label, QByteArray("P2Test"));
    ASSERT_EQ(test.sweeps.size(), size_t(kSweeps));
    ASSERT_NO_FATAL_FAILURE(HoldsTheStimulus(test, kSegments, kInterval));
    // Continuous sweeps shorter than the FIFO and longer than twice it: the output is fed while
    // they run, never runs dry, and each stores every sample of the level it played.
    HoldsTheContinuousSweeps(life, series);
    // The long one without stimulus output is refused before it records: the user is told why
    // (the PLIX 2 takes 65,535 samples in one run), the board's own refusal (-12) follows, and
    // its series keeps no sweep rather than the part the board took.
    long samples = 0;
    for (const auto& segment : kUnfed.segments)
        samples += std::lround(segment.second / kContinuousInterval);
    EXPECT_EQ(report("unfedEnded"), "1");
    EXPECT_EQ(report("unfedSeries"), "1");
    EXPECT_EQ(report("unfedErrors").toStdString(),
              "A continuous sweep of " + std::to_string(samples) + " samples is longer than the 65535 the board takes in "
              "one run, and without stimulus output it cannot be fed while it runs.|PLIX 2 error: FIFO overflow.");
    EXPECT_EQ(series.back().label, QByteArray(kUnfed.name));
    EXPECT_TRUE(series.back().sweeps.empty());
}

// What is recorded is right, for every kind of channel a user can choose: the program runs on
// the simulated board with the simulated KORV 5 USB amplifier and records a pool of sequences
// (a voltage-clamp step on the amplifier's stimulus DA, 2-byte and 4-byte stored channels with
// compression 1 and 2, a computed trace, leak pulses, a current-clamp channel, a switch of the
// clamp mode inside a sweep); the data file is read back here with the tests' own reader and
// every sample is compared with the stimulus recomputed from the segments. The simulated board
// loops each DA channel back to the AD channel of the same number, so a trace of that AD
// channel holds the DA output in volts; the amplifier's stimulus input divides by 10, so a
// level on its stimulus DA leaves the board 10 times larger.
#include "program/ProgramStart.h"
#include "program/Quellograph.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/RecordingRunKit.h"
#include "program/tests/StoredBundle.h"

#include "acquisition/SimBoardDriver.h"
#include "app/PState.h"
#include "protocol/ProtEditor.h"
#include "tools/ErrorLog.h"
#include "tools/Notebook.h"
#include "trees/PulsTree.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"
#include "trees/Tree.h"
#include "amplifier/control/Amplifier.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <cstring>
#include <map>
#include <vector>

namespace {

using namespace ProgramRunKit;
using namespace RecordingRunKit;
using namespace StoredBundle;

constexpr double kRecordingAcceptanceInterval = 1e-4;   // 10 kHz
constexpr double kDaStep = 1.0 / 3200;  // volts per DA and AD code of the simulated board
constexpr double kStimFactor = 10;   // the amplifier divides its stimulus input by 10
constexpr int kStimDa = 3;           // the simulated amplifier's stimulus DA
constexpr int kRecordingAcceptanceSweeps = 2;

// One recorded channel of the pool: DA n looped back to AD n.
struct Channel {
    int da;
    bool stimulusDa;       // the amplifier's stimulus output: levels leave the board x kStimFactor
    bool currentClamp;     // levels stored x 1e9 in the channel's unit "A"
    bool fourBytes;
    int factor;            // compression factor
    std::vector<std::pair<double, double>> segments;   // level, duration
};

struct Sequence {
    const char* name;
    std::vector<Channel> channels;
    const char* computed = nullptr;   // build instruction of a computed trace after the channels
    const char* instruction = nullptr;   // build instruction of the first channel
    bool wordOutput = false;   // a digital-word output channel at the end
    int leaks = 0;
    double leakHolding = 0;
};

const std::vector<std::pair<double, double>> kRecordingAcceptanceStep = {{0.0, 0.010}, {0.08, 0.020}, {-0.04, 0.010}};

const std::vector<Sequence>& Pool()
{
    static const std::vector<Sequence> pool = {
        {"RecVC",
         {{kStimDa, true, false, false, 1, kRecordingAcceptanceStep},
          {1, false, false, false, 2, {{0.0, 0.010}, {0.5, 0.020}, {-0.3, 0.010}}},
          {2, false, false, true, 1, {{0.0, 0.010}, {-0.7, 0.020}, {0.2, 0.010}}},
          {0, false, false, true, 2, {{0.0, 0.010}, {0.25, 0.020}, {-0.6, 0.010}}}},
         "T1*2"},
        {"RecLeak", {{1, false, false, false, 1, {{0.0, 0.010}, {0.4, 0.020}, {0.0, 0.010}}}}, nullptr, nullptr,
         false, 2, -0.1},
        {"RecCC", {{kStimDa, true, true, true, 1, {{0.0, 0.010}, {0.05, 0.020}, {-0.08, 0.010}}}}},
        {"RecSwitch", {{kStimDa, true, true, true, 1, {{0.0, 0.010}, {0.03, 0.020}, {0.03, 0.010}}}}, nullptr,
         "VC-SWITCH=2", true},
        // Refused: a switch needs a digital-word output.
        {"RecBad", {{1, false, false, false, 1, kRecordingAcceptanceStep}}, nullptr, "VC-SWITCH=2"},
    };
    return pool;
}

QString RecordingAcceptanceDir() { return Env("QG_RECORD_DIR"); }
void RecordingAcceptanceReport(const QString& key, const QString& value) { AppendReport(RecordingAcceptanceDir(), key, value); }

// The pool's sequences as a user sets them up in the stimulus editor.
void BuildPool()
{
    StimPool* pool = StimPool::current.data();
    ASSERT_NE(pool, nullptr);
    for (const Sequence& s : Pool()) {
        TreeNode seq = StimTree::addSequence(pool, pool, pool->rootNode());
        ASSERT_NE(seq, nullptr);
        pool->initSequence(seq, s.name);
        BackToBack(seq, kRecordingAcceptanceSweeps, kRecordingAcceptanceInterval);
        auto* q = static_cast<Stim::SequenceRec*>(seq);
        q->leaks = s.leaks;
        q->leakDelay = 0;
        q->dataStartSegment = 1;
        q->dataStartTime = 0;
        const int total = int(s.channels.size()) + (s.computed ? 1 : 0) + (s.wordOutput ? 1 : 0);
        while (Tree::childCount(seq) < total)
            pool->newChannel(seq);
        for (int k = 1; k <= total; ++k) {
            TreeNode ch = Tree::childNode(seq, k);
            auto* c = static_cast<Stim::ChannelRec*>(ch);
            StoredChannel(ch, k);
            c->leakPulsesOn = false;
            c->leakStore = 0;
            c->leakSize = 1;
            c->leakHolding = 0;
            c->leakHoldMode = 0;
            c->lastSegAmpl = false;
            std::memset(c->buildInstruction, 0, sizeof c->buildInstruction);
            if (k <= int(s.channels.size())) {
                const Channel& x = s.channels[size_t(k - 1)];
                c->daMode = Stim::AnalogOutput;
                c->daChannel = int16_t(x.da);
                c->adMode = Stim::AnalogInput;
                c->adChannel = int16_t(x.da);
                c->amplMode = x.currentClamp ? 2 : 1;
                // The stimulus editor's choice of a DA: the amplifier's output is scaled by
                // the amplifier, any other DA by its own table.
                c->flags = uint16_t(x.stimulusDa ? (c->flags | Stim::ChannelFlag::StimScale) & ~Stim::ChannelFlag::DaScaling
                                                 : (c->flags | Stim::ChannelFlag::DaScaling) & ~Stim::ChannelFlag::StimScale);
                std::memcpy(c->daUnit, x.currentClamp ? "A" : "V", 2);
                std::memcpy(c->adUnit, "V", 2);
                c->compressFactor = x.factor;
                c->compressFlags = x.fourBytes ? 1 : 0;
                if (s.leaks > 0) {
                    c->leakPulsesOn = true;
                    c->leakStore = 2;   // the summed leak and every pulse's leak trace stored
                    c->leakHolding = s.leakHolding;
                }
                if (k == 1 && s.instruction)
                    std::strcpy(c->buildInstruction, s.instruction);
                ConstantSegments(ch, x.segments);
            } else if (s.computed && k == int(s.channels.size()) + 1) {
                c->daMode = Stim::NoStimulus;
                c->adMode = Stim::VirtualTrace;
                c->adChannel = 0;
                c->linkedChannel = 1;
                c->compressFlags = 1;
                std::memcpy(c->adUnit, "V", 2);
                std::strcpy(c->buildInstruction, s.computed);
                ConstantSegments(ch, s.channels[0].segments);
            } else {
                c->daMode = Stim::DigitalWordOut;
                c->daChannel = 0;
                c->adMode = Stim::AdOff;
                c->write = false;
                ConstantSegments(ch, s.channels[0].segments);
                for (int i = 1; i <= Tree::childCount(ch); ++i)
                    static_cast<Stim::SegmentRec*>(Tree::childNode(ch, i))->voltage = 0;
            }
        }
    }
}

QByteArray RecordingAcceptanceProtocolFile()
{
    QByteArray text = "PROTOCOL-FILE 1000\n\n";
    for (const Sequence& s : Pool())
        text += QByteArray("PROTOCOL  \"P") + s.name + "\"\nREPEAT: sweeps 0s\nSweep: \"" + s.name +
                "\",\"\",\"\"\nEND_REPEAT\n\n";
    return text;
}

// Runs protocol "P" + sequence as a double click in the protocol list does; waits for its end.
void RecordingAcceptanceRun(const char* sequence)
{
    ProtEditor* editor = ProtocolEditor();
    ASSERT_NE(editor, nullptr);
    const QModelIndex protocol = editor->findProtocol(QByteArray("P") + sequence);
    ASSERT_TRUE(protocol.isValid()) << sequence;
    const int before = SeriesInTree();
    const bool ended = RunProtocolToEnd(protocol);
    ASSERT_TRUE(ended) << sequence << " did not end: status " << PState::instance()->status() << ", step "
                       << editor->stepRequest << ", to end " << editor->runningToEnd << ", sequence "
                       << editor->sequenceRunning << ", syncs " << editor->legacySyncCount << ", paced "
                       << editor->acquisitionPaced;
    RecordingAcceptanceReport(QString(sequence) + "Series", QString::number(SeriesInTree() - before));
    RecordingAcceptanceReport(QString(sequence) + "Mode", QString::number(legacy::Amplifier::GetRecordingMode()));
}

// The amplifier window's mode list set to current clamp, as a user does before a
// current-clamp sequence.
void CurrentClamp()
{
    QComboBox* mode = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (!mode)
            mode = top->findChild<QComboBox*>("Amplifier_Mode");
    ASSERT_NE(mode, nullptr) << "no recording mode list";
    const int clamp = mode->findText("C-Clamp");
    ASSERT_GE(clamp, 0);
    ChooseEntry(mode, clamp);
    ASSERT_TRUE(WaitFor([] { return legacy::Amplifier::GetRecordingMode() == legacy::Amplifier::CClamp; }))
        << "the amplifier stayed in mode " << int(legacy::Amplifier::GetRecordingMode());
}

// After the start on the simulated board, the test pulse off.
void RecordingAcceptanceChildScript()
{
    RecordingAcceptanceReport("startErrors", ErrorLines());
    BuildPool();
    if (::testing::Test::HasFatalFailure())
        return;
    const QString pro = RecordingAcceptanceDir() + "/record.pro";
    {
        QFile f(pro);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
        f.write(RecordingAcceptanceProtocolFile());
    }
    ASSERT_TRUE(ProtocolEditor() && ProtocolEditor()->loadProtocolFile(pro, false));
    const QString startErrors = ErrorLines();
    for (const char* s : {"RecVC", "RecLeak"}) {
        ASSERT_NO_FATAL_FAILURE(RecordingAcceptanceRun(s));
    }
    static bool refused;   // outlives the answerer
    refused = false;
    Answer("Mode switch error:", "OK", &refused);
    RecordingAcceptanceRun("RecBad");
    RecordingAcceptanceReport("badRefused", refused ? "1" : "0");
    CurrentClamp();
    if (::testing::Test::HasFatalFailure())
        return;
    for (const char* s : {"RecCC", "RecSwitch"}) {
        ASSERT_NO_FATAL_FAILURE(RecordingAcceptanceRun(s));
    }
    RecordingAcceptanceReport("runErrors", ErrorLinesSince(startErrors));
    // The notebook's error lines (" ## ... ## "): a channel the board cannot play, for one.
    QStringList faults;
    for (const QString& line : ProgramStart::program()->notebook()->toPlainText().split('\n'))
        if (line.contains("##"))
            faults << line.trimmed();
    RecordingAcceptanceReport("notebookErrors", faults.join('|'));
    RecordingAcceptanceReport("done", "1");
}

}  // namespace

TEST(ProtocolRun, DISABLED_RecordThePool)
{
    RunOnTheSimulatedBoard(RecordingAcceptanceDir() + "/record.dat", RecordingAcceptanceDir(),
                           &RecordingAcceptanceChildScript);
}

// ---------------------------------------------------------------- the test's side

namespace {

// The level of a sequence channel at raw sample i: the segment it falls in, as the board
// puts it out in volts.
double Expected(const Channel& c, int64_t i)
{
    int64_t end = 0;
    double level = c.segments.back().first;
    for (const auto& [value, duration] : c.segments) {
        end += std::llround(duration / kRecordingAcceptanceInterval);
        if (i < end) {
            level = value;
            break;
        }
    }
    return c.stimulusDa ? level * kStimFactor : level;
}

int64_t RawPoints(const Channel& c)
{
    int64_t n = 0;
    for (const auto& s : c.segments)
        n += std::llround(s.second / kRecordingAcceptanceInterval);
    return n;
}

// Points further than one DA step from what they should be; the first one is described.
int Off(const StoredTrace& t, const std::function<double(int64_t)>& expected, int64_t points, std::string& first)
{
    return OffTheStimulus(t.values, points, expected, kDaStep, first);
}

}  // namespace

TEST(ProtocolRunAcceptance, EverySampleIsStoredAsTheStimulusInEveryFormatAndMode)
{
    ChildLife life("QG_RECORD_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("ProtocolRun.DISABLED_RecordThePool", 200000));
    auto& report = life.report;
    // The one error of the run is the refusal of the series with a switch but no word output.
    EXPECT_EQ(report["runErrors"], "Mode switch error: switch instruction requires \"Dig-out (word)\".");
    EXPECT_TRUE(report["notebookErrors"].isEmpty()) << report["notebookErrors"].toStdString();

    // The refused series wrote nothing and said why.
    EXPECT_EQ(report["badRefused"], "1");
    EXPECT_EQ(report["RecBadSeries"], "0");
    // The switch in the sweep left the amplifier in voltage clamp (3, "WholeCell").
    EXPECT_EQ(report["RecCCMode"], "4");
    EXPECT_EQ(report["RecSwitchMode"], "3");

    const StoredFile file = ReadBundle(report["file"]);
    ASSERT_TRUE(file.why.isEmpty()) << file.why.toStdString();
    ASSERT_EQ(file.groups.size(), 1u);
    const std::vector<StoredSeries>& series = file.groups[0];
    std::map<QByteArray, const StoredSeries*> byName;
    for (const StoredSeries& s : series)
        byName[s.label] = &s;
    for (const char* name : {"RecVC", "RecLeak", "RecCC", "RecSwitch"})
        ASSERT_EQ(report[QString(name) + "Series"], "1") << name;
    EXPECT_EQ(byName.count("RecBad"), 0u);

    for (const Sequence& s : Pool()) {
        if (!byName.count(s.name))
            continue;
        SCOPED_TRACE(s.name);
        const StoredSeries& ser = *byName[s.name];
        ASSERT_EQ(ser.sweeps.size(), size_t(kRecordingAcceptanceSweeps));
        for (const StoredSweep& w : ser.sweeps) {
            const size_t leakTraces = s.leaks > 0 ? size_t(1 + s.leaks) : 0;
            ASSERT_EQ(w.traces.size(), s.channels.size() + (s.computed ? 1 : 0) + leakTraces);
            for (size_t k = 0; k < s.channels.size(); ++k) {
                SCOPED_TRACE(k + 1);
                const Channel& c = s.channels[k];
                const StoredTrace& t = w.traces[k];
                EXPECT_EQ(t.format, c.fourBytes ? 2 : 0);
                EXPECT_NEAR(t.interval, kRecordingAcceptanceInterval * c.factor, 1e-12);
                const int64_t points = RawPoints(c) / c.factor;
                std::string first;
                if (s.leaks == 0) {
                    EXPECT_EQ(Off(t, [&](int64_t g) { return Expected(c, g * c.factor); }, points, first), 0) << first;
                    continue;
                }
                // Each leak pulse repeats the stimulus around the leak holding; the stored main
                // trace is the stimulus less the averaged leak.
                EXPECT_EQ(Off(t, [&](int64_t) { return -s.leakHolding; }, points, first), 0) << first;
                for (size_t j = 0; j < leakTraces; ++j) {
                    SCOPED_TRACE("leak trace " + std::to_string(j));
                    EXPECT_EQ(Off(w.traces[s.channels.size() + j],
                                  [&](int64_t g) { return Expected(c, g) + s.leakHolding; }, points, first),
                              0)
                        << first;
                }
            }
            if (s.computed) {
                // "T1*2": twice the first trace, point by point.
                const StoredTrace& t = w.traces[s.channels.size()];
                const StoredTrace& source = w.traces[0];
                EXPECT_EQ(t.format, 2);
                std::string first;
                EXPECT_EQ(Off(t, [&](int64_t g) { return 2 * source.values[size_t(g)]; }, int64_t(source.values.size()),
                              first),
                          0)
                    << first;
            }
        }
    }
}

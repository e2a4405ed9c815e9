#pragma once
// What the start-up tests on an acquisition interface (PLIX 2, PLIX 3) share: the start with the
// telegraphing amplifier, an emulated unit's identity, the error log's lines, the series of the
// data tree, the emulated PLIX 2's real-time clock, a sequence built as a user builds it in the
// stimulus editor, a protocol run from the protocol list, and the check that a stored series holds
// that stimulus.
#include "program/ProgramStart.h"
#include "program/Quellograph.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/RecordingRunKit.h"
#include "program/tests/StoredBundle.h"
#include "app/PState.h"
#include "interfaces/PLIX2Access.h"
#include "interfaces/PLIX2Emulator.h"
#include "protocol/ProtEditor.h"
#include "tools/ErrorLog.h"
#include "trees/PulsTree.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"
#include "trees/Tree.h"

#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace InterfaceRunKit {

using namespace ProgramRunKit;

// The emulated units' clock follows real time, as a real interface's does.
class RealTime {
public:
    explicit RealTime(PLIX2EmuClock& clock) : m_clock(clock), m_thread([this] { run(); }) {}
    ~RealTime()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    void run()
    {
        const auto start = std::chrono::steady_clock::now();
        const int64_t base = m_clock.NowMicros();
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const int64_t real =
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
            const int64_t behind = base + real - m_clock.NowMicros();
            if (behind > 0)
                m_clock.Advance(behind);
        }
    }
    PLIX2EmuClock& m_clock;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// An emulated PLIX 2 unit as the interface tests plug it in: firmware 8, FPGA 16, nominal AD and
// DA scales, the given serial numbers.
inline PLIX2EmuIdentity NominalUnit(const std::string& deviceSerial, const std::string& unitSerial)
{
    PLIX2EmuIdentity id;
    id.deviceSerial = deviceSerial;
    id.unitSerial = unitSerial;
    id.firmwareVersion = 8;
    id.fpgaVersion = 16;
    for (double& scale : id.adcScale)
        scale = PLIX2Access::kNominalScale;
    for (double& scale : id.dacScale)
        scale = PLIX2Access::kNominalScale;
    return id;
}

// The start on the interface of that row ("PLIX 2", "PLIX 3") with the telegraphing amplifier,
// which takes no commands, with "Simulate Amplifier" off, to the new data file `file`.
inline void StartTelegraphingToNewFile(const char* interfaceRow, const QString& file)
{
    ASSERT_NO_FATAL_FAILURE(ChooseAmplifierRow("Telegraphing Amplifier"));
    auto* startup = qobject_cast<Startup*>(Window("Startup"));
    ASSERT_TRUE(startup->addaList->isEnabled());
    const QList<QListWidgetItem*> plix =
        startup->addaList->findItems(QString::fromLatin1(interfaceRow), Qt::MatchExactly);
    ASSERT_EQ(plix.size(), 1) << interfaceRow;
    startup->addaList->setCurrentItem(plix.first());
    ContinueToNewFile(file);
}

// Every sweep of the stored series holds, on its one trace, the stimulus of `segments` (level,
// duration) sampled at `interval`: each sample within one DA step of its segment's level.
inline void HoldsTheStimulus(const StoredBundle::StoredSeries& stored,
                             const std::vector<std::pair<double, double>>& segments, double interval)
{
    int64_t points = 0;
    for (const auto& s : segments)
        points += std::llround(s.second / interval);
    for (const StoredBundle::StoredSweep& w : stored.sweeps) {
        ASSERT_EQ(w.traces.size(), 1u);
        const StoredBundle::StoredTrace& t = w.traces[0];
        ASSERT_EQ(int64_t(t.values.size()), points);
        int off = 0;
        int64_t end = 0, k = 0;
        for (const auto& [level, duration] : segments) {
            end += std::llround(duration / interval);
            for (; k < end; ++k)
                if (std::fabs(t.values[size_t(k)] - level) > 1.001 / 3200)
                    ++off;
        }
        EXPECT_EQ(off, 0) << stored.label.toStdString() << " first value " << t.values[0];
    }
}

// The sequence as a user sets it up in the stimulus editor: one channel from output `da` to
// input `ad` of constant segments (level, duration), sampled at `interval`; with
// `continuousLast` the last segment is a Continuous one at its level; without `output` the
// channel plays no stimulus and only samples its input. The pool is the
// core's: the sequence is added there, between two of the core's events, since a pool load on
// the core frees the sequences a reader on this thread would still hold.
inline void BuildSequence(const char* name, int sweeps, double interval, int da, int ad,
                          const std::vector<std::pair<double, double>>& segments, bool continuousLast = false,
                          bool output = true)
{
    struct Built {
        bool pool = false, sequence = false;
    };
    auto built = std::make_shared<Built>();
    const QByteArray label(name);
    ASSERT_TRUE(OnCore([=] {
        StimPool* pool = StimPool::current.data();
        built->pool = pool != nullptr;
        TreeNode seq = pool ? StimTree::addSequence(pool, pool, pool->rootNode()) : nullptr;
        built->sequence = seq != nullptr;
        if (!seq)
            return;
        pool->initSequence(seq, label);
        RecordingRunKit::BackToBack(seq, sweeps, interval);
        auto* q = static_cast<Stim::SequenceRec*>(seq);
        q->leaks = 0;
        q->dataStartSegment = 1;
        q->dataStartTime = 0;
        while (Tree::childCount(seq) < 1)
            pool->newChannel(seq);
        TreeNode ch = Tree::childNode(seq, 1);
        auto* c = static_cast<Stim::ChannelRec*>(ch);
        RecordingRunKit::StoredChannel(ch, 1);
        c->leakPulsesOn = false;
        std::memset(c->buildInstruction, 0, sizeof c->buildInstruction);
        RecordingRunKit::VoltsChannel(ch, da, ad);
        RecordingRunKit::ConstantSegments(ch, segments);
        if (!output)
            c->daMode = Stim::NoStimulus;
        if (continuousLast) {
            q->contAcqOff = false;
            static_cast<Stim::SegmentRec*>(Tree::lastChild(ch))->segClass = Stim::Continuous;
        }
    })) << "the core did not catch up";
    ASSERT_TRUE(built->pool) << "no stimulus pool";
    ASSERT_TRUE(built->sequence) << "no sequence added to the pool";
}

// Continuous sweeps an interface records whole, each a Constant step and then a Continuous
// level: one shorter than the PLIX 2's FIFO of 65,536 samples, and one longer than twice that,
// which the board cannot take at its start.
constexpr double kContinuousInterval = 2e-5;
struct ContinuousSweep {
    const char* name;
    std::vector<std::pair<double, double>> segments;
};
inline const std::vector<ContinuousSweep>& ContinuousSweeps()
{
    static const std::vector<ContinuousSweep> sweeps = {
        {"ContShort", {{0.4, 0.1}, {-0.25, 0.5}}},  // 30,000 samples
        {"ContLong", {{0.4, 0.1}, {-0.25, 2.6}}},   // 135,000 samples
    };
    return sweeps;
}

// A protocol "P" + sequence that records one series of that sequence.
inline QByteArray ProtocolOf(const char* sequence)
{
    return QByteArray("PROTOCOL  \"P") + sequence + "\"\nREPEAT: sweeps 0s\nSweep: \"" + sequence
           + "\",\"\",\"\"\nEND_REPEAT\n\n";
}

// Runs protocol "P" + sequence as a double click in the protocol list does; waits for its end.
inline bool Run(const char* sequence)
{
    ProtEditor* editor = ProtocolEditor();
    const QModelIndex protocol = editor ? editor->findProtocol(QByteArray("P") + sequence) : QModelIndex();
    if (!protocol.isValid())
        return false;
    return RunProtocolToEnd(protocol);
}

// In the child: each continuous sweep built from output `da` to input `ad` and recorded by its
// protocol (of the protocol file loaded); the report says whether each ended and what the
// error log gained meanwhile.
inline void RecordContinuousSweeps(int da, int ad, const std::function<void(const QString&, const QString&)>& report)
{
    for (const ContinuousSweep& s : ContinuousSweeps()) {
        BuildSequence(s.name, 1, kContinuousInterval, da, ad, s.segments, true);
        if (::testing::Test::HasFatalFailure())
            return;
        const QString before = ErrorLines();
        report(QString(s.name) + "Ended", Run(s.name) ? "1" : "0");
        report(QString(s.name) + "Errors", ErrorLinesSince(before));
    }
}

// In the parent: every continuous sweep stored whole, each sample the level its output played.
inline void HoldsTheContinuousSweeps(const ProgramRunKit::ChildLife& report, const std::vector<StoredBundle::StoredSeries>& series)
{
    for (const ContinuousSweep& s : ContinuousSweeps()) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(report(QString(s.name) + "Ended"), "1");
        EXPECT_EQ(report(QString(s.name) + "Errors"), "");
        const auto stored = std::find_if(series.begin(), series.end(),
                                         [&s](const StoredBundle::StoredSeries& x) { return x.label == s.name; });
        ASSERT_NE(stored, series.end()) << "no series stored";
        ASSERT_EQ(stored->sweeps.size(), 1u);
        HoldsTheStimulus(*stored, s.segments, kContinuousInterval);
    }
}

}  // namespace InterfaceRunKit

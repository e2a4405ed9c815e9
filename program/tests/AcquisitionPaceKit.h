#pragma once
// What the program's pace test and its pace benchmark share: a tap in front of the device on
// the simulated board's channels that notes every run the board starts, the pool's first
// sequence shaped to a number of inputs and a sweep length, the protocol that runs it as a
// Sweep step in a REPEAT loop, and the wait until neither runs any more.
#include "program/tests/ProgramRunKit.h"
#include "program/tests/StimSetupKit.h"

#include "acquisition/SimBoardDriver.h"
#include "app/PState.h"
#include "protocol/ProtEditor.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <QtCore/QFile>
#include <QtCore/QString>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace AcquisitionPaceKit {

inline double Seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Notes each run the board starts of a sweep's points and sample interval (its start and its
// length; the test pulse's and the amplifier's own runs are left out) and passes everything on to the device that was on the
// board's channels before (the simulated amplifier).
struct BoardTap : SimDevice {
    explicit BoardTap(SimDevice* next) : next(next) {}
    void runStarted(const SimBoardDriver& board, int32_t samples, double interval) override
    {
        // A sweep's run lasts its sweep and the few samples the stimulus adds at its end, at
        // the interval asked for or the longer one the board grants.
        const double length = samples * interval, wanted = sweepPoints.load() * sampleInterval.load();
        if (interval >= sampleInterval.load() && length > wanted - 0.5 * interval && length < wanted + 64 * interval) {
            {
                std::lock_guard<std::mutex> g(lock);
                // The board's own stamp of the start (the monotonic clock, as Seconds).
                runs.push_back({board.lastRunStart(), samples * interval});
            }
            ++count;
        }
        if (next)
            next->runStarted(board, samples, interval);
    }
    bool adSample(int32_t channel, int32_t k, int16_t& value) const override
    {
        return next && next->adSample(channel, k, value);
    }
    uint16_t readClipping() override { return next ? next->readClipping() : 0; }
    std::vector<std::pair<double, double>> take()
    {
        std::lock_guard<std::mutex> g(lock);
        count = 0;
        return std::move(runs);
    }

    SimDevice* next;
    std::mutex lock;
    std::vector<std::pair<double, double>> runs;  // start, length
    std::atomic<int> count{0};
    std::atomic<int> sweepPoints{0};
    std::atomic<double> sampleInterval{0};
};

// Put in front of the simulated board's device for the tap's life.
struct TapOnBoard {
    TapOnBoard(int points, double interval) : tap(BoardSeam::Simulated().device())
    {
        tap.sweepPoints = points;
        tap.sampleInterval = interval;
        BoardSeam::Simulated().attachDevice(&tap);
    }
    ~TapOnBoard() { BoardSeam::Simulated().attachDevice(tap.next); }
    TapOnBoard(const TapOnBoard&) = delete;
    TapOnBoard& operator=(const TapOnBoard&) = delete;
    BoardTap tap;
};

// The shaping itself, on the core thread, of the pool's sequence `seq`.
inline void ShapeOnCore(StimPool* pool, TreeNode seq, int inputs, int points, double interval, int sweeps,
                        double sweepInterval)
{
    auto* q = static_cast<Stim::SequenceRec*>(seq);
    q->sweeps = sweeps;
    q->sweepInterval = sweepInterval;
    q->startWaitOff = true;
    q->sampleInterval = interval;
    q->leaks = 0;
    while (Tree::childCount(seq) > inputs) {
        TreeNode last = Tree::lastChild(seq);
        pool->removeNode(last);
    }
    while (Tree::childCount(seq) < inputs)
        pool->newChannel(seq);
    const auto* first = static_cast<const Stim::ChannelRec*>(Tree::childNode(seq, 1));
    std::set<int> used = {first->adChannel};
    int next = 0;
    for (int k = 1; k <= inputs; ++k) {
        TreeNode ch = Tree::childNode(seq, k);
        auto* c = static_cast<Stim::ChannelRec*>(ch);
        if (k > 1) {
            while (used.count(next))
                ++next;
            used.insert(next);
            c->daMode = Stim::NoStimulus;
            StimSetupKit::RecordInput(ch, next);
        }
        c->write = true;
        c->separateTiming = false;
        c->leakPulsesOn = false;
        c->compressFactor = 1;
        std::memset(c->buildInstruction, 0, sizeof c->buildInstruction);
        while (Tree::childCount(ch) < 3)
            pool->newSegment(ch);
        while (Tree::childCount(ch) > 3) {
            TreeNode last = Tree::lastChild(ch);
            pool->removeNode(last);
        }
        const int lengths[] = {points / 10, points - 2 * (points / 10), points / 10};
        for (int i = 1; i <= 3; ++i)
            StimSetupKit::PlainSegment(Tree::childNode(ch, i), Stim::Constant, i == 2 ? 0.01 : 0.0,
                                       lengths[i - 1] * interval);
    }
}

// The pool's first sequence records `inputs` analog inputs (the first channel keeps the
// amplifier's output and input), `sweeps` sweeps of `points` samples at `interval`,
// `sweepInterval` apart (0: one after the other), the first at once. The sequence as it was.
// The pool is the core's: it is shaped there, between two of the core's events, since a pool
// load on the core frees the sequences a reader on this thread would still hold.
inline void ShapeSequence(int inputs, int points, double interval, int sweeps, double sweepInterval)
{
    auto found = std::make_shared<bool>(false);
    ASSERT_TRUE(ProgramRunKit::OnCore([=] {
        StimPool* pool = StimPool::current.data();
        TreeNode seq = pool ? pool->rootChild(1) : nullptr;
        *found = seq != nullptr;
        if (seq)
            ShapeOnCore(pool, seq, inputs, points, interval, sweeps, sweepInterval);
    })) << "the core did not catch up";
    ASSERT_TRUE(*found) << "no sequence in the pool";
}

// Neither a series nor the executor runs any more (a run's step or its run to the end).
inline bool Idle()
{
    const ProtEditor* editor = ProgramRunKit::ProtocolEditor();
    return !PState::Executing() && !PState::Acquiring() &&
           !(editor && (editor->stepRequest || editor->runningToEnd || editor->sequenceRunning));
}

// Loads the protocol "Pace", a Sweep step of the pool's first sequence in a REPEAT loop, from
// the file it writes to `dir`.
inline void LoadPaceProtocol(const QString& dir)
{
    auto name = std::make_shared<QByteArray>();
    ASSERT_TRUE(ProgramRunKit::OnCore([name] {
        StimPool* pool = StimPool::current.data();
        if (TreeNode seq = pool ? pool->rootChild(1) : nullptr)
            *name = QByteArray(static_cast<const Stim::SequenceRec*>(seq)->name);
    })) << "the core did not catch up";
    ASSERT_FALSE(name->isEmpty()) << "no sequence in the pool";
    const QString pro = dir + "/pace.pro";
    {
        QFile f(pro);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
        f.write("PROTOCOL-FILE 1000\n\nPROTOCOL  \"Pace\"\nREPEAT: sweeps 0s\nSweep: \"" + *name +
                "\",\"\",\"\"\nEND_REPEAT\n\n");
    }
    ProtEditor* editor = ProgramRunKit::ProtocolEditor();
    ASSERT_TRUE(editor && editor->loadProtocolFile(pro, false));
}

}  // namespace AcquisitionPaceKit

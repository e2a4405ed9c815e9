#pragma once
// A data bundle in a temporary folder, a stimulus pool with one recording channel, and a small
// driver on the test's (core) thread that plays the protocol's part: StartSweep for each sweep
// after the sweep interval, PollSweep every cycle, EndSeries when asked to abort.
#include "StimTestKit.h"

#include "acquisition/AcqBuffers.h"
#include "acquisition/Boards.h"
#include "acquisition/GapFree.h"
#include "acquisition/SeriesSetup.h"
#include "app/PState.h"
#include "base/DateTime.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <csignal>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace SeriesTest {

using namespace Stim;
using namespace StimTest;

struct PhaseEvent {
    int sweep;
    int phase;
    int leak;
    double time;
};

inline double& GainValue()
{
    static double g = -2.0;
    return g;
}

inline std::vector<std::pair<int, double>>& HoldingsSet()
{
    static std::vector<std::pair<int, double>> v;
    return v;
}

class SeriesFixture : public StimFixture
{
public:
    void SetUp() override
    {
        StimFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        Settings::Values& v = Settings::values();
        v.maxSamplePoints = 20000;
        v.maxFileBytes = int64_t(1) << 40;
        v.shownTraces = 8;
        v.notebookStore = false;
        v.saveStop = false;
        v.subtractZero = false;
        v.currentIn = 0;
        v.probes = 0;
        std::snprintf(v.tempPath, sizeof v.tempPath, "%s", dir.path().toLocal8Bit().constData());
        state.reset(new PState(nullptr, QByteArray("SeriesTest")));
        Bundle::links() = Bundle::Links();
        Bundle::links().note = Bundle::links().error = Bundle::links().critical = [](const QString&) {};
        bundle.reset(new Bundle(nullptr));
        ASSERT_TRUE(bundle->createFile(dir.filePath("series.dat")));
        Boards::InitModule();
        Boards::Reset();
        SeriesSetup::InitModule();
        Boards::LinkStimulusGenerator();
        GapFree::LinkNeighbours();
        GapFree::ResetModule();
        SeriesSetup::links() = SeriesSetup::Links();
        GainValue() = -2.0;
        HoldingsSet().clear();
        SeriesSetup::links().gainValue = [] { return GainValue(); };
        SeriesSetup::links().setDacHolding = [](int da, double value) { HoldingsSet().push_back({da, value}); };
        seqRec(seq)->valid = 1;
    }
    void TearDown() override
    {
        bool done = false;
        SeriesSetup::EndSeries(done, true);
        GapFree::ResetModule();
        bundle.reset();
        state.reset();
        SeriesSetup::links() = SeriesSetup::Links();
        StimFixture::TearDown();
    }

    // Channel 1: DA 0 with a step (10 intervals at 0, `points` - 20 at `level`, 10 at 0), recorded
    // on AD 0 (the current input) and stored.
    TreeNode recordingChannel(int points = 200, double level = 0.5, int ad = 0)
    {
        TreeNode ch = addChannel(0);
        ChannelRec* c = chanRec(ch);
        c->adMode = AnalogInput;
        c->adChannel = int16_t(ad);
        c->write = true;
        std::memcpy(c->adUnit, "A", 2);
        addSegment(ch, Constant, 0, 10);
        addSegment(ch, Constant, level, points - 20);
        addSegment(ch, Constant, 0, 10);
        return ch;
    }
    // Leak pulses: count, delay in seconds, leak size and storage mode.
    void leakPulses(TreeNode ch, int count, double delay, double size = -0.25, uint8_t mode = 2)
    {
        seqRec(seq)->leaks = count;
        seqRec(seq)->leakDelay = delay;
        chanRec(ch)->leakPulsesOn = true;
        chanRec(ch)->leakSize = size;
        chanRec(ch)->leakHolding = 0;
        chanRec(ch)->leakStore = mode;
    }

    // A recording killed part-way: a child process records the sequence into a bundle of its
    // own at `path`, reporting each stored sweep through a pipe; once `count` sweeps are reported
    // (or `seconds` pass) and `settle` seconds more, it is killed with -9. Gives every sweep the
    // child reported; empty when the child could not be started or was not killed. With
    // `killWhen` the child is killed once that holds instead (checked for at most `seconds`).
    std::set<int> recordAndKill(const QString& path, size_t count, double seconds, double settle = 0,
                                std::function<bool()> killWhen = nullptr)
    {
        bundle.reset();  // the child records into a bundle of its own
        int fds[2];
        if (pipe(fds) != 0) {
            ADD_FAILURE() << "no pipe";
            return {};
        }
        const pid_t pid = fork();
        if (pid < 0) {
            ADD_FAILURE() << "no child";
            return {};
        }
        if (pid == 0) {
            ::close(fds[0]);
            Bundle own(nullptr);
            if (!own.createFile(path))
                _exit(2);
            run(100000, true, nullptr, [&](int s) {
                const int32_t reported = s;
                if (write(fds[1], &reported, sizeof reported) != sizeof reported)
                    _exit(3);
            });
            _exit(0);
        }
        ::close(fds[1]);
        std::set<int> reported;
        int32_t s = 0;
        const double deadline = DateTime::Now() + seconds;
        if (killWhen) {
            while (!killWhen() && DateTime::Now() < deadline)
                QThread::msleep(5);
        } else {
            while (reported.size() < count && DateTime::Now() < deadline && read(fds[0], &s, sizeof s) == sizeof s)
                reported.insert(s);
        }
        if (settle > 0)
            DateTime::Wait(settle);
        const bool killed = kill(pid, SIGKILL) == 0;
        int status = 0;
        waitpid(pid, &status, 0);
        while (read(fds[0], &s, sizeof s) == sizeof s)
            reported.insert(s);
        ::close(fds[0]);
        if (!killed || !WIFSIGNALED(status)) {
            ADD_FAILURE() << "the child was not killed; exit status " << WEXITSTATUS(status);
            return {};
        }
        return reported;
    }

    // Runs the series; stop(sweep, phase, leak) may ask to stop during a phase.
    bool run(int sweeps, bool simulated = true, std::function<bool(int, int, int)> stop = nullptr,
             std::function<void(int)> afterSweep = nullptr)
    {
        seqRec(seq)->sweeps = sweeps;
        events.clear();
        for (int s = 1; s <= sweeps; ++s) {
            if (s > 1) {
                const double due = lastStart + seqRec(seq)->sweepInterval;
                const double wait = due - DateTime::Now();
                if (wait > 0)
                    DateTime::Wait(wait);
            }
            lastStart = DateTime::Now();
            if (!SeriesSetup::StartSweep("", 0, seq, s == 1, s, 1, simulated, false))
                return false;
            note(s);
            const double deadline = DateTime::Now() + 20;
            for (;;) {
                double now = 0;
                bool busy = false;
                const bool ok = SeriesSetup::PollSweep(now, busy, s == sweeps, false);
                if (!ok)
                    return false;
                note(s);
                if (!busy)
                    break;
                if (stop && stop(s, SeriesSetup::Phase(), SeriesSetup::LeakIndex()))
                    PState::SetStop();
                if (DateTime::Now() > deadline)
                    return false;
                QThread::usleep(200);
            }
            if (afterSweep)
                afterSweep(s);
        }
        return true;
    }
    void note(int s)
    {
        const int phase = SeriesSetup::Phase(), leak = SeriesSetup::LeakIndex();
        if (phase == 0)
            return;
        if (events.empty() || events.back().sweep != s || events.back().phase != phase || events.back().leak != leak)
            events.push_back({s, phase, leak, DateTime::Now()});
    }

    // A fresh program state (Stop cleared); the old one takes the scratch buffer with it.
    void freshState()
    {
        state.reset();
        state.reset(new PState(nullptr, QByteArray("SeriesTest")));
        ScratchBufferFree();
        ScratchBufferAlloc((int64_t(Settings::values().maxStimPoints) + 64) * 16);
    }
    static std::string why()
    {
        std::string out;
        for (const std::string& t : captured().errors)
            out += "[error] " + t + "\n";
        for (const std::string& t : captured().boxes)
            out += "[box] " + t + "\n";
        return out;
    }
    TreeNode lastSeries() const
    {
        TreeNode group = PulsTree::LastGroup();
        return group ? Tree::lastChild(group) : nullptr;
    }
    static std::string label(TreeNode node)
    {
        const char* l = Puls::trace(node)->Label;
        return std::string(l, strnlen(l, 32));
    }

    QTemporaryDir dir;
    std::unique_ptr<PState> state;
    std::unique_ptr<Bundle> bundle;
    std::vector<PhaseEvent> events;
    double lastStart = 0;
};

// The stored int16 samples of a trace, read straight from the file's bytes.
inline std::vector<int16_t> FileSamples(const QByteArray& file, const Puls::TraceRec* r)
{
    std::vector<int16_t> out;
    for (int k = 0; k < r->DataPoints; ++k) {
        const int64_t at = int64_t(r->FileOffset) + 2 * k;
        if (at + 2 > file.size())
            break;
        out.push_back(qFromLittleEndian<qint16>(file.constData() + at));
    }
    return out;
}

inline QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace SeriesTest

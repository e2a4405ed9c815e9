// The series run: starting each sweep, polling its phases (leak pulses before, main pulse, leak
// pulses after) on the board layer, simulated or through gap-free recording, storing it, and
// ending the series.
#include "acquisition/SeriesInternal.h"

#include "acquisition/AcqBuffers.h"
#include "acquisition/AcqControl.h"
#include "acquisition/AnalysisStore.h"
#include "acquisition/Boards.h"
#include "acquisition/GapFree.h"
#include "acquisition/IOPorts.h"
#include "acquisition/StimGen.h"
#include "acquisition/StimLinks.h"
#include "acquisition/StimSweep.h"
#include "app/Control.h"
#include "app/PState.h"
#include "base/ArrayPrims.h"
#include "base/DateTime.h"
#include "base/LinkRegister.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Stim;

namespace SeriesSetup {

using detail::C;
using detail::Context;

namespace {

bool gInitialised = false;
bool gSweepAborted = false;
double gNextStartDue = 0;  // for the next StartSweep (StartDue)
Links gLinks;
TemplateLinks gTemplate;
AmplLinks gAmpl;

const SequenceRec* Seq() { return seqRec(C().pool); }

// Holds the core until `due` on the board's clock, at most kLongest ahead: sleeps to just
// before it and looks at the clock for the rest, as close as the board's start can be put to
// its moment. The wait ends on the board's clock, never on the wall's: a thread held longer
// than the wait had left (a loaded machine) must still not start the board before its moment.
// Only a clock that stands still (a board that does not run it) is given up on, once it has
// stood for as long as the wait had left when asked.
void WaitForBoardClock(double due)
{
    using Steady = std::chrono::steady_clock;
    double seen = Boards::ClockSeconds();
    const double ahead = due - seen;
    if (!(ahead > 0))
        return;
    constexpr double kLongest = 0.05;  // a due further ahead is not what the caller meant
    const double wait = std::min(ahead, kLongest);
    const double until = ahead <= kLongest ? due : seen + kLongest;
    const Steady::duration standing = std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(wait));
    Steady::time_point moved = Steady::now();
    constexpr double kLookLast = 300e-6;
    if (wait > kLookLast)
        std::this_thread::sleep_for(std::chrono::duration<double>(wait - kLookLast));
    for (;;) {
        const double now = Boards::ClockSeconds();
        if (now >= until)
            return;
        const Steady::time_point t = Steady::now();
        if (now != seen) {
            seen = now;
            moved = t;
        } else if (t - moved >= standing) {
            return;
        }
    }
}

bool Stopped() { return PState::Stopped(); }

void SetDacHolding(int da)
{
    const double holding = StimLinks::DacHolding(da);
    if (gLinks.setDacHolding)
        gLinks.setDacHolding(da, holding);
    else
        Boards::SetDacVolts(da, holding);
}

void StopBoard()
{
    Boards::StopIfRunning();
    C().boardRunning = false;
}

double GainFactorForSimulation()
{
    const double g = gLinks.gainValue ? gLinks.gainValue() : -1.0;
    return g == 0 ? 1.0 : std::fabs(g);
}

// The samples a continuous sweep takes from the board: the whole sweep with its Continuous
// segments, which the stimulus template (the phase points) leaves out, so that the board keeps
// sampling after the stimulus has been played; at most what the acquisition buffers hold per
// input, but never fewer than the phase points.
int32_t ContinuousAdSamples()
{
    Context& c = C();
    const Settings::Values& v = Settings::values();
    const Puls::SweepRec* sweep = c.sweep ? Puls::sweep(c.sweep) : nullptr;
    TreeNode seq = c.bundleSeq ? c.bundleSeq : c.pool;
    const int n = sweep ? sweep->SweepCount : c.sweepNumber;
    const int64_t whole = StimSweep::SweepPointsAll(n, seq);
    const int64_t capacity = int64_t(std::max(v.maxStimPoints - c.afterStimPoints, 0)) * std::max(v.maxStimTraces, 0)
                             / std::max(c.adCount, 1);
    return int32_t(std::clamp<int64_t>(std::min(whole, capacity), c.phasePoints, INT32_MAX));
}

// A continuous sweep plays its stimulus template and then holds each output at the level the
// template ends on (a Continuous segment's own level) for as long as the sweep samples. The
// board is given that whole output, not only the template: an output that runs dry plays 0 V
// on some boards. A sweep longer than the board's FIFO starts with a FIFO's worth and is fed
// while it runs, as the gap-free transfer is: each read makes room for as many further DA
// samples, so the output stays a FIFO ahead of the samples read, and it is fed a FIFO beyond
// the sweep's end, so it never runs dry before the board is stopped.
struct Feed {
    int64_t given = 0;  // DA samples per channel the board has had
    int64_t total = 0;  // all it is to have (0: the run is not fed)
    int64_t ahead = 0;  // how far they may run ahead of the samples read
    std::vector<std::vector<int16_t>> start;  // the run's first DA samples, where padded
    std::vector<std::vector<int16_t>> rest;   // a block of each output's resting level
};
Feed gFeed;

int16_t RestLevel(int i)
{
    const Context& c = C();
    const int16_t* src = i < c.daCount ? c.daBuffers[i] : nullptr;
    return src && c.phasePoints > 0 ? src[c.phasePoints - 1] : 0;
}

bool StartContinuousRun(double& interval)
{
    Context& c = C();
    const SequenceRec* q = Seq();
    const int64_t total = ContinuousAdSamples();
    const bool output = (c.acqFlags & Boards::kOutputDa) && c.daCount > 0 && c.phasePoints > 0;
    // The FIFO in the sweep's samples: an interval longer than the board's longest repeats each.
    const int64_t repeat = q->sampleInterval > Boards::kMaxHardwareInterval
                               ? std::max<int64_t>(1, std::llround(q->sampleInterval / Boards::kMaxHardwareInterval))
                               : 1;
    const int64_t fifo = Boards::Params().fifoCapacity > 0 ? Boards::Params().fifoCapacity / repeat : total;
    const bool fed = total > fifo && output && Boards::AppendsOutput();
    if (total > fifo && !fed) {
        // The board would record a FIFO's worth and no more: the sweep is refused before it
        // plays anything (the board's own refusal follows).
        const std::string text = "A continuous sweep of " + std::to_string(total) + " samples is longer than the "
                                 + std::to_string(fifo) + " the board takes in one run"
                                 + (output ? "." : ", and without stimulus output it cannot be fed while it runs.");
        detail::ErrorLine(text.c_str());
    }
    const int64_t first = fed ? fifo : total;
    int32_t daSamples = c.phasePoints;
    int16_t* da[kListSize] = {};
    for (int i = 0; i < c.daCount && i < kListSize; ++i)
        da[i] = c.daBuffers[i];
    if (output && first > c.phasePoints) {
        gFeed.start.assign(size_t(c.daCount), {});
        for (int i = 0; i < c.daCount && i < kListSize; ++i) {
            std::vector<int16_t>& v = gFeed.start[size_t(i)];
            v.assign(size_t(first), RestLevel(i));
            if (c.daBuffers[i])
                std::copy(c.daBuffers[i], c.daBuffers[i] + c.phasePoints, v.begin());
            da[i] = v.data();
        }
        daSamples = int32_t(first);
    }
    if (!Boards::StartAcquisition(c.daCount, c.adCount, daSamples, int32_t(first), c.acqFlags, c.daList, c.adList,
                                  interval, da, c.adBuffers, c.complete))
        return false;
    if (fed) {
        gFeed.given = first;
        gFeed.ahead = fifo;
        gFeed.total = total + fifo;
        const size_t block = size_t(std::min<int64_t>(fifo, 4096));
        gFeed.rest.assign(size_t(c.daCount), {});
        for (int i = 0; i < c.daCount && i < kListSize; ++i)
            gFeed.rest[size_t(i)].assign(block, RestLevel(i));
    }
    return true;
}

// Feeds the running board after `read` samples per input have been read from it.
bool FeedBoard(int64_t read)
{
    if (gFeed.given >= gFeed.total)
        return true;
    Context& c = C();
    int16_t* table[kListSize] = {};
    for (size_t i = 0; i < gFeed.rest.size() && i < size_t(kListSize); ++i)
        table[i] = gFeed.rest[i].data();
    const int64_t block = gFeed.rest.empty() ? 0 : int64_t(gFeed.rest[0].size());
    const int64_t target = std::min(gFeed.total, read + gFeed.ahead);
    while (gFeed.given < target && block > 0) {
        const int32_t n = int32_t(std::min(target - gFeed.given, block));
        if (!Boards::AppendToFIFO(c.daCount, n, 0, table)) {
            char text[Boards::kErrorTextSize] = {};
            Boards::AppendErrorText(text, sizeof text);
            detail::ErrorLine(("The board could not be fed the rest of the continuous sweep: " + std::string(text)).c_str());
            gFeed.total = 0;
            return false;
        }
        gFeed.given += n;
    }
    return true;
}

bool StartAcquisition(double now, double due)
{
    Context& c = C();
    const SequenceRec* q = Seq();
    c.acqFlags = (q->outputCount > 0 || c.daCount > 0 ? Boards::kOutputDa : 0) | (c.triggerWait ? Boards::kTriggered : 0);
    const bool gapFree = GapFree::IsRunning();
    now = DateTime::Now();
    if (!c.triggerWait && !(gapFree && c.sweepNumber > 1) && due > now) {
        DateTime::Wait(due - now);
        now = DateTime::Now();
    }
    // The amplifier's hardware leak compensation may take an input over for this phase (and
    // writes the leak output of a main pulse); the board takes its lists at the start.
    c.leakPosition = gAmpl.seriesPrepare ? gAmpl.seriesPrepare() : -1;
    struct GiveBack {
        ~GiveBack()
        {
            if (gAmpl.seriesChannel)
                gAmpl.seriesChannel(C().leakPosition);
        }
    } giveBack;
    // The sweep's start on its grid: what the sweep prepared before is done by now.
    if (c.prepared > 0) {
        c.preparation = Boards::ClockSeconds() - c.prepared;
        c.prepared = 0;
    }
    if (c.startDue > 0 && !c.triggerWait && !gapFree)
        WaitForBoardClock(c.startDue);
    c.startDue = 0;
    if (c.simulated) {
        c.boardStart = Boards::ClockSeconds();
        c.simOrigin = now;
        c.consumed = 0;
        c.boardRunning = true;
        return true;
    }
    const bool continuous = AcqControl::Continuous();
    c.complete = !continuous && !c.triggerWait && !q->gapFree && StimGen::ShortADWait(c.duration);
    gFeed = Feed{};
    bool ok = false;
    if (gapFree) {
        double start = 0;
        c.boardStart = Boards::ClockSeconds();
        ok = GapFree::StartStimulus(start);
    } else {
        double interval = q->sampleInterval;
        ok = continuous ? StartContinuousRun(interval)
                        : Boards::StartAcquisition(c.daCount, c.adCount, c.phasePoints, c.phasePoints, c.acqFlags,
                                                   c.daList, c.adList, interval, c.daBuffers, c.adBuffers, c.complete);
        c.boardStart = Boards::LastRunStart();
    }
    if (!ok) {
        // The sweep cannot start on the board: its driver failed now, or it failed between
        // sweeps and the board was shut down. The series ends with the board's text, the
        // gap-free run's start as well as a plain sweep's.
        // A gap-free start that failed before the board was asked has said why itself.
        char text[Boards::kErrorTextSize] = {};
        if (!gapFree || Boards::LastError() != 0)
            Boards::AppendErrorText(text, sizeof text);
        if (text[0])
            detail::ErrorLine(text);
        return false;
    }
    c.boardRunning = true;
    return true;
}

} // namespace

namespace detail {
void FinishLeakCompensation()
{
    Context& c = C();
    TreeNode seq = c.leakSeq;
    c.leakSeq = nullptr;
    c.leakPosition = -1;
    c.leakResponsePoints = 0;
    if (seq && gAmpl.seriesFinished)
        gAmpl.seriesFinished(seq);
}
} // namespace detail

void SetAdListEntry(int position, int16_t channel)
{
    Context& c = C();
    if (position >= 0 && position < c.adCount)
        c.adList[position] = channel;
}

const float* LeakResponse(int32_t& points, double& reference)
{
    const Context& c = C();
    points = c.leakResponsePoints;
    reference = c.leakReference;
    return points > 0 ? c.leakResponse.data() : nullptr;
}

void SimulatedBlock(int16_t* const* buffers, int adCount, int64_t from, int32_t count)
{
    // The simulated board loops the stimulus back: the current input scaled by the amplifier's
    // gain as in a normal sweep, inputs without a DA channel of their list position read 0.
    // Past the end of its buffer a DA channel holds its last value, as a real one does while a
    // continuous segment is recorded.
    Context& c = C();
    const int currentIn = Settings::values().currentIn;
    const double gain = GainFactorForSimulation();
    for (int i = 0; i < adCount && i < kListSize; ++i) {
        int16_t* dst = buffers[i];
        if (!dst || count <= 0)
            continue;
        const int16_t* src = i < c.daCount ? c.daBuffers[i] : nullptr;
        const bool scaled = c.adList[i] == currentIn;
        auto loop = [scaled, gain](int16_t v) {
            return scaled ? int16_t(std::clamp(std::lround(v * gain), -32768L, 32767L)) : v;
        };
        const int64_t have = src ? std::clamp<int64_t>(int64_t(c.phasePoints) - from, 0, count) : 0;
        if (have < count)
            FillInt16(dst + have, int32_t(count - have), src && c.phasePoints > 0 ? loop(src[c.phasePoints - 1]) : 0);
        if (have <= 0)
            continue;
        if (scaled)
            for (int64_t k = 0; k < have; ++k)
                dst[k] = loop(src[from + k]);
        else
            std::memcpy(dst, src + from, size_t(have) * sizeof(int16_t));
    }
}

bool ReadBlock(int16_t* const* buffers, int adCount, int64_t from, int32_t count, bool final)
{
    if (C().simulated) {
        SimulatedBlock(buffers, adCount, from, count);
        return true;
    }
    if (!Boards::ReadStimAndSample(adCount, count, final, buffers))
        return false;
    return final || FeedBoard(from + count);
}

namespace {

// The simulated board of a continuous sweep: the AD ring holds the looped-back stimulus from
// the sweep's start; each block read refreshes its part of the ring.
void SimulatedRing()
{
    Context& c = C();
    int16_t* buffers[kListSize] = {};
    int32_t n = c.phasePoints;
    for (int i = 0; i < c.adCount && i < kListSize; ++i) {
        buffers[i] = AcqBuffers::AdcBuffer(i);
        n = std::min(n, AcqBuffers::AdcSamples(i));
    }
    SimulatedBlock(buffers, c.adCount, 0, n);
}

bool StartPhase(int leakIndex, int phase, bool first, double now, double due)
{
    Context& c = C();
    c.leakIndex = leakIndex;
    c.phase = phase;
    c.doneGuard = false;
    c.timedOut = false;
    const bool ok = PrepareChannels(first, phase)
                    && FillSweepRecords(first) && CheckSolutions();
    if (!ok) {
        c.pool = nullptr;
        return false;
    }
    // What a new series refers to reaches the disk before its board starts, not while its
    // first sweep is stored, between the first two sweeps.
    if (first && c.store && c.htMode == 0 && c.sweepNumber == 1) {
        const double before = Boards::ClockSeconds();
        Bundle::PrepareSeries(c.group, c.series);
        // That is the first sweep's work alone: the preparation later sweeps are called ahead
        // by leaves it out.
        if (c.prepared > 0)
            c.prepared += Boards::ClockSeconds() - before;
    }
    const SequenceRec* q = Seq();
    c.moreSweeps = c.notTestPulse && c.sweepNumber < q->sweeps && (c.triggerWait || q->sweepInterval >= q->sampleInterval);
    if (!StartAcquisition(now, due))
        return false;
    if (!AcqControl::StartContinuousSweep(c.series, c.sweep)) {
        StopBoard();
        return false;
    }
    if (AcqControl::Continuous() && c.simulated)
        SimulatedRing();
    Control::SetWaitingForTrigger(c.triggerWait);
    now = DateTime::Now();
    c.phaseStart = now;
    c.acqEnd = now + c.duration;
    c.nextDue = now + q->sweepInterval;
    c.repeatWait = 0;
    return true;
}

bool StartSweepAcquisition(bool first, double now, double due)
{
    Context& c = C();
    if (!c.pool || !c.sweep)
        return false;
    c.stored = false;
    const SequenceRec* q = Seq();
    if (q->leaks > 0 && q->leakDelay < 0)
        return StartPhase(1, 1, first, now, due);
    return StartPhase(0, 2, first, now, due);
}

bool Available(int32_t& count, double now, bool& running, bool& timedOut)
{
    Context& c = C();
    if (GapFree::IsRunning())
        return GapFree::AvailableSamples(count, running, timedOut);
    if (c.simulated) {
        if (c.triggerWait) {
            StimLinks::Beep();
            c.simOrigin = now - 1.5 * Seq()->sampleInterval;
        }
        running = true;
        timedOut = false;
        const double dt = Seq()->sampleInterval;
        count = int32_t(std::clamp<double>(std::floor((now - c.simOrigin) / dt) - double(c.consumed), 0, INT32_MAX));
        return true;
    }
    if (c.complete) {
        count = c.phasePoints;
        running = true;
        timedOut = false;
        return true;
    }
    return Boards::Available(count, running, timedOut);
}

void TriggerArrived(double& now, int32_t count)
{
    Context& c = C();
    if (count > 0) {
        c.triggerWait = false;
        if (Control::WaitingForTrigger())
            Control::SetWaitingForTrigger(false);
    }
    c.acqEnd = now + c.duration;
}

// True: poll again.
bool CheckProgress(double& now, bool& running, int32_t& count)
{
    Context& c = C();
    running = true;
    now = DateTime::Now();
    if (!c.sweep) {
        running = false;
        return false;
    }
    if (c.repeatWait > 0) {
        if (now >= c.nextDue + 0.1 && !StartSweepAcquisition(false, now, c.nextDue)) {
            running = false;
            return false;
        }
        return true;
    }
    bool timedOut = false;
    count = 0;
    if (!Available(count, now, running, timedOut)) {
        running = false;
        StimLinks::Beep();
        char text[Boards::kErrorTextSize] = {};
        Boards::AppendErrorText(text, sizeof text);
        StimLinks::Ok(text);
        PState::SetStop();
        return false;
    }
    Puls::SweepRec* w = Puls::sweep(c.sweep);
    if (count > 0 && w->Time <= 0) {
        double t = now - count * Seq()->sampleInterval;
        if (GapFree::IsRunning())
            GapFree::SweepStartTime(t);
        w->Time = t;
        if (c.sweepNumber <= 1)
            Puls::series(c.series)->Time = t;
        w->Timer = t - Control::GetTimerStart();
        c.nextDue = t + Seq()->sweepInterval;
    }
    if (c.triggerWait)
        TriggerArrived(now, count);
    if (AcqControl::Continuous()) {
        // Each poll takes the samples that are in; the simulated clock counts what was taken.
        const int64_t before = AcqControl::ConsumedSamples();
        const bool done = AcqControl::ContinuousStep(count);
        if (c.simulated)
            c.consumed += AcqControl::ConsumedSamples() - before;
        return !done;
    }
    // The phase is in; the sweep also waits for the imaging program's values of it.
    if (detail::PhaseAcquired(count) && (!gLinks.imagingSweepDone || gLinks.imagingSweepDone()))
        return false;
    if (timedOut) {
        c.timedOut = true;
        detail::ErrorLine(" ## Read Timeout! ## ");
        return false;
    }
    return !Stopped();
}

bool ReadSamples(int32_t count, bool final)
{
    Context& c = C();
    bool ok = true;
    if (count > 0) {
        if (!c.complete) {
            if (GapFree::IsRunning())
                ok = GapFree::ReadSamples(count, c.adBuffers, kListSize - 1);
            else
                ok = Boards::ReadStimAndSample(c.adCount, count, final, c.adBuffers);
        }
    } else if (final) {
        StopBoard();
    }
    if (final)
        c.boardRunning = false;
    c.complete = false;
    return ok;
}

// Each AD list position receives the stimulus of the DA list position with the same index; the
// current input channel is scaled by the amplifier's gain.
void SimulatedSamples(int32_t count, double now)
{
    Context& c = C();
    const int currentIn = Settings::values().currentIn;
    const double gain = GainFactorForSimulation();
    for (int i = 0; i < c.adCount; ++i) {
        int16_t* dst = c.adBuffers[i];
        const int16_t* src = i < c.daCount ? c.daBuffers[i] : nullptr;
        const int32_t n = std::min(count, AcqBuffers::AdcSamples(i) > 0 ? AcqBuffers::AdcSamples(i) : count);
        if (!dst)
            continue;
        if (!src) {
            FillInt16(dst, n, 0);
            continue;
        }
        if (c.adList[i] == currentIn)
            for (int32_t k = 0; k < n; ++k)
                dst[k] = int16_t(std::clamp(std::lround(src[k] * gain), -32768L, 32767L));
        else
            std::memcpy(dst, src, size_t(n) * sizeof(int16_t));
    }
    c.consumed += count;
}

bool ReadInput(int32_t count, double now)
{
    Context& c = C();
    if (!c.simulated)
        return ReadSamples(count, true);
    if (GapFree::IsRunning())
        return GapFree::ReadSamples(count, c.adBuffers, kListSize - 1);
    SimulatedSamples(count, now);
    c.boardRunning = false;
    return true;
}

void SetFinalOutputs()
{
    Context& c = C();
    if (!c.bundleSeq)
        return;
    bool reapply = false;
    for (int k = 1; k <= Tree::childCount(c.bundleSeq); ++k) {
        TreeNode ch = Tree::childNode(c.bundleSeq, k);
        const ChannelRec* cr = chanRec(ch);
        TreeNode last = Tree::lastChild(ch);
        if (last && segRec(last)->segClass == Continuous) {
            if (cr->daMode == AnalogOutput && cr->daChannel >= 0 && cr->daChannel < 8 && !GapFree::IsRunning())
                SetDacHolding(cr->daChannel);
            else if (IsDigital(cr))
                reapply = true;
        }
    }
    if (reapply && !GapFree::IsRunning())
        IOPorts::ReapplyDigitalOut();
}

void AfterAcquisition()
{
    if (GapFree::IsRunning()) {
        SetFinalOutputs();
        return;
    }
    if (C().boardRunning)
        StopBoard();
    SetFinalOutputs();
    if (gAmpl.markTraces && C().sweep)
        gAmpl.markTraces(C().sweep);
    // The sweep's command words switched the amplifier: its recording mode follows.
    if (C().switchSegment != 0 && gLinks.setRecordingMode)
        gLinks.setRecordingMode(C().switchSegment > 0 ? 3 : 4);
}

bool ReadAndStore(bool final, double now)
{
    Context& c = C();
    if (!c.pool || !c.sweep)
        return false;
    c.stored = final;
    c.boardRunning = c.boardRunning && !c.simulated;
    if (AcqControl::Continuous()) {
        // The data is in the file already; a stop without SaveStop keeps nothing.
        AfterAcquisition();
        const bool kept = !Stopped() || AcqControl::EndFlag() || !c.store;
        AcqControl::EndContinuousSweep();
        c.stored = kept;
        return kept;
    }
    int32_t need = detail::NeededPoints();
    if (Stopped()) {
        int32_t count = 0;
        bool running = false, timedOut = false;
        Available(count, now, running, timedOut);
        if (count < need) {
            if (!Settings::values().saveStop) {
                c.stored = false;
                return false;
            }
            c.phasePoints = need = std::max(count, 0);
        }
    }
    if (!ReadInput(need, now)) {
        // A failed read leaves stale samples: the sweep ends unstored with the board's text.
        char text[Boards::kErrorTextSize] = {};
        Boards::AppendErrorText(text, sizeof text);
        detail::ErrorLine(text);
        c.stored = false;
        return false;
    }
    AfterAcquisition();
    if (!MakeTraces(need)) {
        c.stored = false;
        return false;
    }
    if (final) {
        if (!AverageLeaks() || !SubtractLeaks() || !ComputedTraces()) {
            c.stored = false;
            return false;
        }
        if (c.averageCount > 1 && c.notTestPulse && gLinks.averageSweep)
            gLinks.averageSweep(c.sweep, Stopped());
        if (!StoreTraces()) {
            c.stored = false;
            return false;
        }
        RestoreLeaks();
        if (!FinishTraces())
            return false;
        if (!c.notTestPulse && gLinks.testPulseSweep)
            gLinks.testPulseSweep(c.sweep);
    }
    return true;
}

// Every stored sweep of the cycle that is not in the file yet goes there, in order: the merged
// sweeps of a finished or stopped cycle, and the first series of a series-per-position cycle.
void AppendTemplateData()
{
    Context& c = C();
    if (!c.store || !c.group)
        return;
    for (TreeNode series : {c.htTarget, c.series == c.htTarget ? nullptr : c.series}) {
        if (!series)
            continue;
        for (int k = 1; k <= Tree::childCount(series); ++k)
            Bundle::AppendSweep(c.group, series, Tree::childNode(series, k), false);
    }
}

// The end of a sweep of a sweep-per-position cycle: the sweep of a later position is merged into
// the sweep before, the selectors step on, and while positions remain the same sweep is built
// again and acquired there.
bool TemplateSweepDone(double now, bool& busy)
{
    Context& c = C();
    if (c.htMode != 1 || !gTemplate.endOfSweep || !c.sweep)
        return true;
    TreeNode sweep = c.sweep;
    TreeNode before = Tree::childNode(c.series, Tree::nodeIndex(sweep) - 1);
    bool more = false;
    if (!gTemplate.endOfSweep(c.pool, c.bundleSeq, c.series, sweep, c.htRun, more))
        return false;
    if (!sweep)
        c.sweep = before;
    // The sweep's traces, unstored ones too, may have gone into the sweep before.
    c.unclearedFrom = c.sweep;
    if (!more) {
        // The sweep has every position's traces now: it goes to the file at once.
        return StoreTemplateSweep(c.sweep);
    }
    if (c.sweep)
        Puls::sweep(c.sweep)->SweepWord &= ~1;   // shown once, when the cycle is done
    c.htRepeat = true;
    const bool ok = StartSweep(nullptr, 0, c.pool, false, c.sweepNumber, c.averageCount, c.simulated, !c.notTestPulse);
    c.htRepeat = false;
    if (!ok)
        return false;
    busy = true;
    return true;
}

bool NextPhase(double now, bool& busy, bool finish, bool lastOrStop)
{
    Context& c = C();
    const SequenceRec* q = Seq();
    int next = c.phase;
    int leak = c.leakIndex;
    bool store = false;
    if (!c.doneGuard) {
        switch (c.phase) {
        case 1:
            if (leak < q->leaks) {
                ++leak;
                store = true;
            } else if (c.acqEnd + std::fabs(q->leakDelay) > now && !finish) {
                busy = true;
            } else {
                next = 2;
                leak = 0;
                store = true;
            }
            break;
        case 2:
            if (q->leaks <= 0 || q->leakDelay < 0) {
                next = 0;
                store = true;
            } else if (c.acqEnd + q->leakDelay > now && !finish) {
                busy = true;
            } else {
                next = 3;
                leak = 1;
                store = true;
            }
            break;
        case 3:
            if (leak < q->leaks)
                ++leak;
            else
                next = 0;
            store = true;
            break;
        default:
            break;
        }
        if (store && !c.stored && !ReadAndStore(next == 0 || finish, now))
            return false;
    }
    if (!c.doneGuard && !finish && !busy) {
        if (next >= 1 && next <= 3) {
            if (!StartPhase(leak, next, c.sweepNumber <= 1, now, 0))
                return false;
            busy = true;
        } else if (gLinks.moreRepeats && gLinks.moreRepeats()) {
            if (q->sweepInterval > 0) {
                c.repeatWait = c.phaseStart;
            } else if (!StartSweepAcquisition(false, now, 0)) {
                return false;
            }
            busy = true;
        } else {
            c.phase = 0;
            if (!TemplateSweepDone(now, busy))
                return false;
        }
    }
    return true;
}

void FinishSweep(bool lastOrStop)
{
    Context& c = C();
    Puls::series(c.series)->NumberSweeps = Puls::sweep(c.sweep)->SweepCount;
    if (AcqControl::ShowContinuousSweep())
        return;
    // The replay display shows the sweep and runs the online analysis on it; without a display
    // the analysis still runs, so its results and graphs follow every recorded sweep.
    if (gLinks.showSweep)
        gLinks.showSweep(c.group, c.series, c.sweep, lastOrStop);
    else
        AnalysisStore::AnalyseAcquiredSweep(c.sweep, Puls::sweep(c.sweep)->SweepCount <= 1, true);
    if (gLinks.sweepRecorded)
        gLinks.sweepRecorded();
}

void AppendSweepToFile()
{
    Context& c = C();
    if (c.store)
        Bundle::AppendSweep(c.group, c.series, c.sweep, false);
}

// A write of the series' sweeps failed (a full disk): the series has stopped there, and the
// user learns how many of its sweeps are in the file and how many were recorded in vain.
void TellWriteFailure(int recordedSweeps)
{
    int stored = 0;
    const QString why = Bundle::TakeWriteFailure(&stored);
    if (why.isEmpty())
        return;
    const int lost = std::max(recordedSweeps - stored, 0);
    const QString text = QStringLiteral("The series was stopped: %1. %2 of its sweeps are stored in the file, %3 %4 lost.")
                             .arg(why)
                             .arg(stored)
                             .arg(lost)
                             .arg(lost == 1 ? QStringLiteral("sweep is") : QStringLiteral("sweeps are"));
    detail::ErrorLine(text.toLocal8Bit().constData());
    StimLinks::Ok(text.toLocal8Bit().constData());
}

void ResetOutputs()
{
    Context& c = C();
    const bool abnormal = Boards::State() == Boards::kRunning || c.phase == 1 || c.phase == 3 || Stopped();
    c.boardRunning = false;
    if (!abnormal || !c.pool)
        return;
    StopBoard();
    bool digital = false;
    for (int k = 1; k <= Tree::childCount(c.pool); ++k) {
        const ChannelRec* cr = chanRec(Tree::childNode(c.pool, k));
        if (cr->daMode == AnalogOutput && cr->daChannel >= 0 && cr->daChannel < 8)
            SetDacHolding(cr->daChannel);
        digital = digital || IsDigital(cr);
    }
    if (digital)
        IOPorts::ReapplyDigitalOut();
}

} // namespace

Links& links() { return gLinks; }
TemplateLinks& templateLinks() { return gTemplate; }
QG_LINK_TABLE("SeriesTemplate", &templateLinks(),
              startSeries, fillProbeTable, labelSweep, endOfSweep, endOfSeries, buildChannels, traceValues,
              removeChannels);
QG_LINK_TABLE("SeriesSetup", &links(),
              showSweep, gainValue, channelGainFactor, channelScaling, setRecordingMode, startAverage, moreRepeats,
              averagedCount, averageSweep, averageReplaces, endAverage, traceDirectives, displaySubtractsLeak, testPulseSweep, setDacHolding,
              sweepRecorded, seriesEnding, storeAnalysisMethod, computeSweepTraces,
              expandPhotoStimulus, checkLockInChannel, setupLockInTrace, setupPhotoTrace,
              imagingSweepDone,
              imagingSweepValues, imagingSeriesEnd, lockInSeriesFinished);
AmplLinks& amplLinks() { return gAmpl; }
QG_LINK_TABLE("SeriesSetupAmpl", &amplLinks(), checkChannels, newAmplifierState, takeSequence, fillTraceFields,
              markTraces, checkSolutions,
              checkSeriesStart, seriesPrepare, seriesChannel, traceScaling, traceScalingFactors, seriesFinished);

int TemplateModeOf(TreeNode sequence)
{
    if (!sequence)
        return 0;
    // The byte holds 0, 1 or 2.
    uint8_t mode = 0;
    std::memcpy(&mode, &seqRec(sequence)->htTemplate, 1);
    return mode <= 2 ? mode : 0;
}

int TemplateMode() { return C().htMode; }

bool StoreTemplateSweep(TreeNode sweep)
{
    Context& c = C();
    if (c.store && c.group && c.series && sweep)
        Bundle::AppendSweep(c.group, c.series, sweep, false);
    return true;
}

void InitModule()
{
    if (gInitialised)
        return;
    gInitialised = true;
    StimGen::InitModule();
    StimSweep::InitModule();
    AcqBuffers::InitModule();
    GapFree::InitModule();
    Boards::InitModule();
    Boards::LinkStimulusGenerator();
    GapFree::LinkNeighbours();
}

bool SweepAborted() { return gSweepAborted; }
TreeNode CurrentSeries() { return C().pool ? C().series : nullptr; }
TreeNode CurrentSweep() { return C().sweep; }
TreeNode BundleSequence() { return C().bundleSeq; }
TreeNode PoolSequence() { return C().pool; }
int32_t Phase() { return C().phase; }
int32_t LeakIndex() { return C().leakIndex; }
int32_t SweepNumber() { return C().sweepNumber; }
int32_t AverageCount() { return C().averageCount; }
bool TriggerWait() { return C().triggerWait; }
bool Simulated() { return C().simulated; }
uint16_t AcquisitionFlags() { return C().acqFlags; }
int DaCount() { return C().daCount; }
int AdCount() { return C().adCount; }
const int16_t* DaList() { return C().daList; }
const int16_t* AdList() { return C().adList; }
int16_t* const* DaBuffers() { return C().daBuffers; }
int16_t* const* AdBuffers() { return C().adBuffers; }
const int16_t* DaHoldList() { return C().daHold; }
int32_t PhasePoints() { return C().phasePoints; }
int32_t MainPoints() { return C().mainPoints; }
int32_t LeakPoints() { return C().leakPoints; }
int32_t AfterStimPoints() { return C().afterStimPoints; }
void SetAfterStimPoints(int32_t points) { C().afterStimPoints = points; }

void SetPendingSweepLabel(const char* text)
{
    std::strncpy(C().pendingSweepLabel, text ? text : "", sizeof C().pendingSweepLabel - 1);
}

bool StartSweep(const char* label, int labelBound, TreeNode poolSequence, bool first, int32_t sweepNumber,
                int32_t averageCount, bool simulated, bool testPulseOn)
{
    InitModule();
    Context& c = C();
    if (first)
        gSweepAborted = false;
    c.pool = nullptr;
    c.sweep = nullptr;
    c.doneGuard = false;
    c.phaseStart = c.nextDue = c.acqEnd = 0;
    c.boardStart = c.sweepStart = c.preparation = 0;
    c.startDue = gNextStartDue;
    gNextStartDue = 0;
    c.prepared = Boards::ClockSeconds();
    c.averageCount = std::max(averageCount, 1);
    // The cycle starts at the first active position: with every sweep of a sweep-per-position
    // cycle, with every series of a series-per-position one.
    c.htMode = gTemplate.startSeries && gTemplate.endOfSweep && gTemplate.endOfSeries ? TemplateModeOf(poolSequence) : 0;
    if ((c.htMode == 1 && !c.htRepeat) || (c.htMode == 2 && first)) {
        if (!c.htRerun) {
            c.htRun = TemplateRun{};
            c.htTarget = nullptr;
            std::memset(c.htLabel, 0, sizeof c.htLabel);
            if (label && labelBound > 0)
                std::strncpy(c.htLabel, label, std::min<size_t>(sizeof c.htLabel - 1, size_t(labelBound)));
        }
        bool ok = gTemplate.startSeries(poolSequence, c.htRun);
        if (ok && first && Tree::childCount(poolSequence) == 1 && gTemplate.buildChannels)
            ok = gTemplate.buildChannels(poolSequence, c.htRun.store);
        if (!ok) {
            if (gTemplate.removeChannels)
                gTemplate.removeChannels(poolSequence, c.htRun.store);
            c.htMode = 0;
            c.htRerun = false;
            return false;
        }
    }
    if (!BuildSweep(label, labelBound, poolSequence, first, sweepNumber, !testPulseOn, first, simulated)) {
        detail::FinishLeakCompensation();
        if (c.htMode != 0 && gTemplate.removeChannels)
            gTemplate.removeChannels(poolSequence, c.htRun.store);
        if (c.group && c.series && c.store && c.sweep && !c.stored) {
            TreeNode s = c.sweep;
            PulsTree::RemoveNode(s);
            c.sweep = nullptr;
        }
        c.pool = nullptr;
        return false;
    }
    double now = DateTime::Now();
    if (GapFree::IsRunning())
        GapFree::WaitBeforeSweep(now);
    if (StartSweepAcquisition(first, now, c.nextDue)) {
        c.sweepStart = c.boardStart;
        return true;
    }
    detail::FinishLeakCompensation();
    return false;
}

bool PollSweep(double& now, bool& busy, bool lastOrStop, bool finish)
{
    Context& c = C();
    busy = false;
    if (!c.pool)
        return false;
    now = DateTime::Now();
    bool running = true;
    int32_t count = 0;
    const bool inProgress = CheckProgress(now, running, count);
    if (inProgress) {
        if (!finish) {
            busy = true;
            return true;
        }
        // Finish asks to end the sweep now: what was acquired is kept only when SaveStop allows.
        gSweepAborted = true;
    } else if (Stopped()) {
        finish = true;
    }
    if (!running && !c.pool)
        return false;
    if (finish || !c.pool || PState::Halted())
        lastOrStop = true;
    if (!NextPhase(now, busy, finish, lastOrStop)) {
        gSweepAborted = true;
        bool done = false;
        if (lastOrStop || Stopped())
            EndSeries(done, finish);
        return false;
    }
    if (!finish && busy)
        return true;
    Puls::SweepRec* w = Puls::sweep(c.sweep);
    if (c.sweep && (w->SweepWord & 1)) {
        w->SweepWord &= ~1;
        FinishSweep(lastOrStop);
    }
    if (c.htRerun) {
        // A series run again at the next position advances its own sweeps: the caller is still
        // at its last sweep.
        const bool last = finish || Stopped() || PState::Halted() || c.sweepNumber >= Seq()->sweeps;
        if (!last) {
            if (!StartSweep(nullptr, 0, c.pool, false, c.sweepNumber + 1, c.averageCount, c.simulated, !c.notTestPulse)) {
                bool done = false;
                EndSeries(done, true);
                return false;
            }
            busy = true;
            return true;
        }
        lastOrStop = true;
    }
    if (lastOrStop) {
        TreeNode pool = c.pool;
        const bool simulated = c.simulated, testPulse = !c.notTestPulse;
        const int32_t average = c.averageCount;
        bool templateDone = false;
        if (!EndSeries(templateDone, finish))
            return false;
        if (templateDone) {
            c.htRerun = true;
            if (!StartSweep(c.htLabel, int(sizeof c.htLabel), pool, true, 1, average, simulated, testPulse)) {
                c.htRerun = false;
                bool done = false;
                EndSeries(done, true);
                return false;
            }
            busy = true;
            return true;
        }
    }
    c.doneGuard = c.moreSweeps;
    return true;
}

double SweepStarted() { return C().sweepStart; }

void StartDue(double boardTime) { gNextStartDue = boardTime; }

double StartPreparation() { return C().preparation; }

double PollDue()
{
    Context& c = C();
    if (!c.pool || !c.sweep || c.triggerWait || AcqControl::Continuous() || GapFree::IsRunning())
        return -1;
    if (c.repeatWait > 0)
        return c.nextDue + 0.1;
    if (c.complete)
        return 0;
    const SequenceRec* q = Seq();
    // Once the phase's data is in, a leak phase may still pause before the next one.
    if (q->leaks > 0 && DateTime::Now() >= c.acqEnd)
        return c.acqEnd + std::fabs(q->leakDelay);
    return c.acqEnd;
}

bool EndSeries(bool& templateDone, bool abort)
{
    Context& c = C();
    templateDone = false;
    bool result = true;
    bool morePositions = false;
    const bool recorded = c.series != nullptr;
    int shownSweeps = 0;
    if (c.series && c.sweep && gLinks.seriesEnding)
        gLinks.seriesEnding();
    // Asked before an unstored last sweep leaves the tree: whether the series is complete
    // depends on that sweep's number.
    if (c.pool && gLinks.imagingSeriesEnd)
        gLinks.imagingSeriesEnd();
    if (c.sweep && gLinks.endAverage)
        gLinks.endAverage(c.sweep, abort || Stopped());
    if (c.series && c.sweep) {
        if (c.htMode != 0) {
            TreeNode series = c.series;
            // Only a later position's series merges, into the cycle's first one.
            TreeNode target = c.htMode == 2 && c.htRun.mergeCounter > 1 ? c.htTarget : nullptr;
            bool finished = false;
            if (!gTemplate.endOfSeries(c.pool, c.bundleSeq, series, target, c.sweep, c.htRun, abort || Stopped(),
                                       morePositions, finished))
                result = false;
            if (c.htMode == 2 && !c.htTarget)
                c.htTarget = series;
            if (!series)
                c.sweep = nullptr;
            c.series = series;
        }
        shownSweeps = c.series ? Tree::childCount(c.series) : 0;
        if (c.sweep && !c.stored) {
            TreeNode s = c.sweep;
            PulsTree::RemoveNode(s);
            c.sweep = nullptr;
            PulsTree::UpdateRawDataEnd();
        }
        if (c.series)
            Puls::series(c.series)->NumberSweeps = Tree::childCount(c.series);
        if (c.htMode == 0 && c.sweep)
            AppendSweepToFile();
        // The series is on the disk once it has ended, not only when the next one begins: a
        // power cut after the day's last series must not lose it.
        if (c.store)
            Bundle::SyncSeries();
        TellWriteFailure(shownSweeps);
    }
    templateDone = result && morePositions && !abort;
    if (c.htMode != 0 && !templateDone)
        AppendTemplateData();
    if (c.htMode != 0 && c.pool && gTemplate.removeChannels)
        gTemplate.removeChannels(c.pool, c.htRun.store);
    if (GapFree::IsRunning()) {
        GapFree::EndOfSeries();
        AfterAcquisition();
    }
    ResetOutputs();
    detail::FinishLeakCompensation();
    AcqControl::ContinuousOff();
    // Once the online computation has ended too; a series run again at its next position has
    // not ended.
    if (recorded && !templateDone && gLinks.lockInSeriesFinished)
        gLinks.lockInSeriesFinished(!abort && !Stopped() && !PState::Halted());
    c.series = c.sweep = nullptr;
    c.pool = c.bundleSeq = nullptr;
    c.phase = 0;
    if (!templateDone) {
        c.htMode = 0;
        c.htRerun = false;
        c.htTarget = nullptr;
    }
    Control::SetWaitingForTrigger(false);
    return result;
}

void Reset()
{
    AcqControl::Reset();
    C().boardRunning = false;
    C().pendingSweepLabel[0] = 0;
    AcqBuffers::Reset();
}

void FreeBuffers()
{
    AcqBuffers::Release();
    StimGen::FreeBuffers();
}

} // namespace SeriesSetup

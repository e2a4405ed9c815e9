// The running sweep average: each repetition of a sweep is folded into the running mean of its
// traces, the traces' samples are replaced by the mean and stored again over their previous
// version. The means have memory of their own: averaging must not overwrite what the user
// keeps in the trace buffers.
#include "analysis/TraceBuffer.h"
#include "analysis/TraceBufferInternal.h"

#include "app/Alert.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/Tree.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace TraceBuffer {

using Puls::TraceRec;

namespace {

constexpr int kAveraged = 4;

// The count decides whether a mean holds anything. ResetAverage zeroes the numbers but keeps the
// memory, which the next StartAverage reuses when it is large enough.
struct AverageEntry {
    std::unique_ptr<float[]> memory;
    int32_t capacity = 0;
    int32_t last = 0;
    int32_t longest = 0;
    int32_t count = 0;  // traces folded into this mean
    double zeroMean = 0;
};

struct AverageState {
    AverageEntry entry[kAveraged];
    bool active = false;
    // The repetitions wanted; `averaged` counts those begun, and only trace 1 of a sweep moves it.
    int32_t target = 0;
    int32_t traces = 0;
    int32_t averaged = 0;
};
AverageState gAverage;

// Memory is replaced only when it is missing or too small, and is zeroed in either case. The
// nothrow form turns a lack of memory into a false result instead of an exception.
bool Allocate(AverageEntry& e)
{
    const int32_t size = detail::Capacity();
    if (!e.memory || e.capacity < size) {
        e.memory.reset(new (std::nothrow) float[size_t(std::max(size, 1))]);
        e.capacity = e.memory ? size : 0;
    }
    if (!e.memory)
        return false;
    std::fill(e.memory.get(), e.memory.get() + e.capacity, 0.0f);
    return true;
}

// The trace's number in its sweep.
int NumberOf(TreeNode trace) { return Tree::nodeIndex(trace); }

}  // namespace

void ResetAverage()
{
    gAverage.target = 0;
    gAverage.averaged = 0;
    gAverage.traces = 0;
    for (AverageEntry& e : gAverage.entry) {
        e.last = e.longest = e.count = 0;
        e.zeroMean = 0;
    }
}

bool StartAverage(int32_t sweeps, int32_t traces, bool off)
{
    // Cleared first, so each early return below leaves averaging off, also the one that reports
    // true because no average is wished.
    gAverage.active = false;
    ResetAverage();
    if (off || sweeps <= 1)
        return true;
    if (traces < 1 || traces > kAveraged) {
        Alert::Ok("Running Average cannot handle more than 4 traces and leaks!");
        return false;
    }
    gAverage.target = sweeps;
    gAverage.traces = traces;
    for (int k = 0; k < traces; ++k)
        if (!Allocate(gAverage.entry[k])) {
            detail::ErrorLine("## Average buffer could not be allocated! ##");
            return false;
        }
    gAverage.active = true;
    return true;
}

void AverageTrace(TreeNode trace, bool stopping)
{
    if (!trace || !gAverage.active)
        return;
    const int k = NumberOf(trace);
    if (k < 1 || k > gAverage.traces)
        return;
    AverageEntry& e = gAverage.entry[k - 1];
    TraceRec* r = Puls::trace(trace);
    float* s = r->SampleBuffer;
    const int32_t room = r->BufferBytes > 0 ? r->BufferBytes / 4 : r->LoadedPoints;
    // The smallest of three lengths bounds both the trace's samples and the mean: with 1000 points
    // loaded, a capacity of 800 and room for 1200, 800 samples are folded in.
    const int32_t m = std::min({r->LoadedPoints > 0 ? r->LoadedPoints : r->DataPoints, e.capacity, room});
    // Counted before the check for samples, so a repetition whose first trace is empty still
    // counts towards the target and the series can end.
    if (k == 1)
        ++gAverage.averaged;
    if (!s || m <= 0)
        return;
    if (stopping && e.count > 0 && m < e.longest) {
        // Broken off: the trace takes the mean of the complete repetitions over its whole
        // length, so that no sample beyond its own points shows stale data.
        const int32_t n = std::min(e.longest, room);
        std::memcpy(s, e.memory.get(), size_t(n) * sizeof(float));
        r->DataPoints = r->LoadedPoints = n;
        r->ZeroOffset = e.zeroMean;
        r->AverageCount = e.count;
        return;
    }
    e.longest = std::max(e.longest, m);
    e.last = m;
    ++e.count;
    float* mean = e.memory.get();
    // The first trace is copied as it is and gives the mean its first zero offset; there is
    // nothing yet to weigh it against.
    if (e.count == 1) {
        std::memcpy(mean, s, size_t(m) * sizeof(float));
        e.zeroMean = r->ZeroOffset;
    } else {
        // The old mean weighs (n-1)/n and the new sample 1/n, so no sum has to be kept. For the
        // third trace, a mean of 2.0 and a sample of 5.0 give 2.0 * 2/3 + 5.0 / 3 = 3.0.
        const double n = e.count, f = (n - 1) / n;
        e.zeroMean = e.zeroMean * f + r->ZeroOffset / n;
        for (int32_t i = 0; i < m; ++i)
            mean[i] = float(double(mean[i]) * f + double(s[i]) / n);
        std::memcpy(s, mean, size_t(m) * sizeof(float));
        r->ZeroOffset = e.zeroMean;
    }
    r->AverageCount = e.count;
}

bool AverageSweep(TreeNode sweep, bool stopping)
{
    if (!gAverage.active || !sweep)
        return false;
    for (int k = 1; k <= std::min(gAverage.traces, Tree::childCount(sweep)); ++k)
        AverageTrace(Tree::childNode(sweep, k), stopping);
    return gAverage.averaged < gAverage.target;
}

bool AverageStoredTrace(TreeNode trace)
{
    (void)trace;
    // `averaged` reaches 2 when trace 1 of the second repetition is folded in, so the answer is
    // right only after AverageTrace has run for that repetition.
    return gAverage.active && gAverage.averaged >= 2;
}

bool EndAverage(TreeNode sweep, bool stopping)
{
    // A series that ran to its end needs no check of its counts and is accepted as it stands.
    if (!gAverage.active || !stopping || gAverage.target <= 1 || !sweep) {
        gAverage.active = false;
        return true;
    }
    bool accept = true;
    const int traces = std::min(gAverage.traces, Tree::childCount(sweep));
    for (int k = 1; k <= traces; ++k)
        accept = accept && gAverage.entry[k - 1].count > 1;
    if (accept)
        for (int k = 1; k <= traces; ++k) {
            TraceRec* r = Puls::trace(Tree::childNode(sweep, k));
            const int32_t room = r->BufferBytes > 0 ? r->BufferBytes / 4 : r->LoadedPoints;
            r->DataPoints = r->LoadedPoints = std::min(gAverage.entry[k - 1].longest, room);
        }
    gAverage.active = false;
    return accept;
}

int32_t AverageCount() { return gAverage.averaged; }
bool AverageActive() { return gAverage.active; }

const float* AverageSamples(int k)
{
    // The index is checked before the entry is touched. Memory left from an earlier average does
    // not count: without a folded trace the result is null.
    return k >= 1 && k <= kAveraged && gAverage.entry[k - 1].count > 0 ? gAverage.entry[k - 1].memory.get() : nullptr;
}

}  // namespace TraceBuffer

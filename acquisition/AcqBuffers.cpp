#include "acquisition/AcqBuffers.h"

#include "acquisition/StimGen.h"
#include "acquisition/StimLinks.h"
#include "acquisition/StimSweep.h"
#include "base/Runtime.h"
#include "settings/Settings.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <algorithm>
#include <cstring>

using namespace Stim;

namespace AcqBuffers {

namespace {

struct Block {
    uint8_t* data = nullptr;
    int64_t bytes = 0;
};

struct State {
    bool initialised = false;
    Block ad, trace;
    int32_t adCount = 0;
    int32_t traceCount = 0;
    int32_t adSamples[kAdSlots] = {};
    int32_t tracePoints[kTraceSlots] = {};
    void* table[kTableSize] = {};   // AD pointers 0..21, trace slot pointers 22..53
};

State g;

void ClearLayout()
{
    g.adCount = g.traceCount = 0;
    std::fill(std::begin(g.adSamples), std::end(g.adSamples), 0);
    std::fill(std::begin(g.tracePoints), std::end(g.tracePoints), 0);
    std::fill(std::begin(g.table), std::end(g.table), nullptr);
}

void Free(Block& b)
{
    FreeMem(b.data);
    b.data = nullptr;
    b.bytes = 0;
}

// Makes the block at least `bytes` long. A block that is large enough keeps its contents; a
// smaller one is freed and allocated anew, zero-filled, with exactly that size. Sizes are
// 64-bit: a size the allocator cannot take is refused like a failed allocation.
bool Ensure(Block& b, int64_t bytes, const char* failure)
{
    if (b.data && b.bytes >= bytes)
        return true;
    Free(b);
    void* p = bytes > 0 && bytes <= int64_t(UINT32_MAX) ? AllocZeroed(uint32_t(bytes)) : nullptr;
    if (!p) {
        StimLinks::WriteError(failure);
        return false;
    }
    b.data = static_cast<uint8_t*>(p);
    b.bytes = bytes;
    return true;
}

bool HasInput(const ChannelRec* c) { return c->adMode >= AnalogInput && c->adMode <= VirtualTrace; }
bool DigitalIn(const ChannelRec* c) { return c->adMode == DigitalWordIn || c->adMode == DigitalInput; }
bool LeakTraces(const ChannelRec* c) { return c->adMode == AnalogInput && (c->leakStore == 1 || c->leakStore == 2); }

void Record(int32_t* counts, int32_t capacity, int32_t& n, int64_t& sum, int32_t value)
{
    if (counts && n < capacity)
        counts[n] = value;
    ++n;
    sum += value;
}

void LayOut(uint8_t* base, int count, const int32_t* sizes, int64_t perItem, int64_t overhead, void** table)
{
    uint8_t* p = base;
    for (int i = 0; i < count; ++i) {
        table[i] = p;
        p += perItem * sizes[i] + overhead;
    }
}

// The most samples a sweep of the sequence hands each AD buffer: the board, and gap-free
// recording from its file, fill every listed input with the sweep's whole point count, the
// after-stimulus points included, however short the input's own stimulus channel is.
int32_t LargestRead(TreeNode seq)
{
    // Without varying durations only segments kept for the first or the last sweep alone make
    // one sweep longer than another.
    const int last = std::max<int>(seqRec(seq)->sweeps, 1);
    const bool varies = StimSweep::AnyDurationVaries(seq);
    int32_t most = 0;
    for (int n = 1; n <= last; n = varies || n == last ? n + 1 : last)
        most = std::max(most, StimSweep::SweepPoints(n, seq));
    return most + std::max(StimGen::AfterStimPoints(), 0);
}

} // namespace

void InitModule()
{
    if (g.initialised)
        return;
    g.initialised = true;
    StimSweep::InitModule();
    ClearLayout();
}

int64_t MinAdcBytes()
{
    const Settings::Values& v = Settings::values();
    return int64_t(std::max(v.maxStimPoints, 0)) * std::max(v.maxStimTraces, 0) * 2;
}

int64_t MinTraceBytes() { return int64_t(std::max(Settings::values().maxSamplePoints, 0)) * 128; }

int64_t CountAdcSamples(TreeNode seq, int32_t* counts, int32_t capacity, int32_t& n)
{
    n = 0;
    int64_t sum = 0;
    if (!seq)
        return 0;
    // The digital input that counts is the sequence's first one, whichever pass it falls in.
    TreeNode firstDigital = nullptr;
    for (int k = 1; k <= Tree::childCount(seq) && !firstDigital; ++k)
        if (DigitalIn(chanRec(Tree::childNode(seq, k))))
            firstDigital = Tree::childNode(seq, k);
    for (int pass = 0; pass < 2; ++pass) {
        const bool stored = pass == 0;
        for (int k = 1; k <= Tree::childCount(seq); ++k) {
            TreeNode ch = Tree::childNode(seq, k);
            const ChannelRec* c = chanRec(ch);
            if (c->write != stored)
                continue;
            if (!(c->adMode == AnalogInput || ch == firstDigital))
                continue;
            TreeNode stim = StimSweep::ChannelStimChannel(ch, seq);
            if (!stim)
                continue;
            Record(counts, capacity, n, sum, StimSweep::MaxChannelPoints(seq, stim));
        }
    }
    return sum;
}

int64_t CountTracePoints(TreeNode seq, int32_t* counts, int32_t capacity, int32_t& n)
{
    n = 0;
    int64_t sum = 0;
    if (!seq)
        return 0;
    const int32_t leaks = std::max(seqRec(seq)->leaks, 0);
    const int count = Tree::childCount(seq);
    auto points = [&](TreeNode ch) {
        TreeNode stim = StimSweep::ChannelStimChannel(ch, seq);
        return stim ? StimSweep::MaxTracePoints(seq, stim, ch) : 0;
    };
    for (int pass = 1; pass <= 4; ++pass) {
        for (int k = 1; k <= count; ++k) {
            TreeNode ch = Tree::childNode(seq, k);
            const ChannelRec* c = chanRec(ch);
            int entries = 0;
            switch (pass) {
            case 1:
                entries = HasInput(c) && c->write ? 1 : 0;
                break;
            case 2:
                if (c->write && LeakTraces(c))
                    entries = 1 + (c->leakStore == 2 ? leaks : 0);
                break;
            case 3:
                entries = HasInput(c) && !c->write ? 1 : 0;
                break;
            case 4:
                if (c->adMode == AnalogInput && c->leakStore != 0 && (!c->write || c->leakStore == 3))
                    entries = 1 + (c->leakStore == 2 ? leaks : 0);
                break;
            }
            if (entries == 0)
                continue;
            const int32_t p = points(ch);
            for (int e = 0; e < entries; ++e)
                Record(counts, capacity, n, sum, p);
        }
    }
    return sum;
}

bool Setup(TreeNode seq)
{
    InitModule();
    int32_t adCounts[kAdSlots + 1] = {};
    int32_t traceCounts[kTraceSlots + 1] = {};
    int32_t nAd = 0, nTrace = 0;
    CountAdcSamples(seq, adCounts, kAdSlots + 1, nAd);
    if (nAd > kAdSlots) {
        StimLinks::Ok("Too many AD-Channels!");
        return false;
    }
    CountTracePoints(seq, traceCounts, kTraceSlots + 1, nTrace);
    if (nTrace > kTraceSlots) {
        StimLinks::Ok("Too many Traces!");
        return false;
    }
    // Each slot holds the whole read: a read past the channel's own points would spill into the
    // next slot and, from the last one, past the block.
    const int32_t read = nAd > 0 ? LargestRead(seq) : 0;
    for (int i = 0; i < nAd; ++i)
        adCounts[i] = std::max(adCounts[i], read);
    int64_t adBytes = 0, traceBytes = 0;
    for (int i = 0; i < nAd; ++i)
        adBytes += 2 * int64_t(adCounts[i]);
    for (int i = 0; i < nTrace; ++i)
        traceBytes += 4 * int64_t(traceCounts[i]) + kTraceOverhead;
    adBytes = std::max(adBytes, MinAdcBytes());
    traceBytes = std::max(traceBytes, MinTraceBytes());

    ClearLayout();
    if (!Ensure(g.ad, adBytes, "Adc Buffers could not be allocated."))
        return false;
    if (!Ensure(g.trace, traceBytes, "Trace Buffers could not be allocated."))
        return false;
    g.adCount = nAd;
    g.traceCount = nTrace;
    std::copy(adCounts, adCounts + nAd, g.adSamples);
    std::copy(traceCounts, traceCounts + nTrace, g.tracePoints);
    // Slot 0 always has a buffer: the board records into it even when no channel asks.
    g.table[0] = g.ad.data;
    LayOut(g.ad.data, nAd, g.adSamples, 2, 0, g.table);
    g.table[kAdSlots] = g.trace.data;
    LayOut(g.trace.data, nTrace, g.tracePoints, 4, kTraceOverhead, g.table + kAdSlots);
    if (nAd == 0)
        g.adSamples[0] = int32_t(std::min<int64_t>(g.ad.bytes / 2, INT32_MAX));
    return true;
}

bool SetupContinuous(int32_t t, int32_t a, int32_t p, int32_t s)
{
    InitModule();
    if (t <= 0)
        return false;
    t = std::min(t, kTraceSlots);
    a = std::clamp(a, 0, kAdSlots);
    p = std::max(p, 0);
    s = std::max(s, 0);
    const int64_t adBytes = std::max(int64_t(a) * s * 2, MinAdcBytes());
    const int64_t traceBytes = std::max(int64_t(t) * (4 * int64_t(p) + kTraceOverhead), MinTraceBytes());
    ClearLayout();
    if (!Ensure(g.ad, adBytes, "Continuous Adc Buffers could not be allocated."))
        return false;
    if (!Ensure(g.trace, traceBytes, "Continuous Trace Buffers could not be allocated."))
        return false;
    g.adCount = a;
    g.traceCount = t;
    std::fill(g.adSamples, g.adSamples + a, s);
    std::fill(g.tracePoints, g.tracePoints + t, p);
    g.table[0] = g.ad.data;
    LayOut(g.ad.data, a, g.adSamples, 2, 0, g.table);
    LayOut(g.trace.data, t, g.tracePoints, 4, kTraceOverhead, g.table + kAdSlots);
    return true;
}

int16_t* AdcBuffer(int slot)
{
    return slot >= 0 && slot < kAdSlots ? static_cast<int16_t*>(g.table[slot]) : nullptr;
}

float* TraceData(int trace)
{
    if (trace < 1 || trace > kTraceSlots || !g.table[kAdSlots + trace - 1])
        return nullptr;
    return reinterpret_cast<float*>(static_cast<uint8_t*>(g.table[kAdSlots + trace - 1]) + kTraceDataOffset);
}

int32_t TraceBytes(int trace) { return trace >= 1 && trace <= kTraceSlots ? g.tracePoints[trace - 1] * 4 : 0; }
int32_t TracePoints(int trace) { return trace >= 1 && trace <= kTraceSlots ? g.tracePoints[trace - 1] : 0; }
int32_t AdcSamples(int slot) { return slot >= 0 && slot < kAdSlots ? g.adSamples[slot] : 0; }
void* const* BufferTable() { return g.table; }
int16_t* const* AdcTable() { return reinterpret_cast<int16_t* const*>(g.table); }
int32_t AdcChannelCount() { return g.adCount; }
int32_t TraceCount() { return g.traceCount; }
int64_t AdcBlockBytes() { return g.ad.bytes; }
int64_t TraceBlockBytes() { return g.trace.bytes; }

void Reset()
{
    // The blocks stay owned here (freed by Release), so that a reset never leaks them.
    ClearLayout();
}

void Release()
{
    Free(g.ad);
    Free(g.trace);
    ClearLayout();
}

} // namespace AcqBuffers

// Continuous acquisition: set-up for a series, the start of each sweep and one step per poll
// (read a block into the AD ring, compress each trace's new samples segment by segment, write
// them to the file, update the display).
#include "acquisition/AcqControlInternal.h"

#include "acquisition/AcqBuffers.h"
#include "acquisition/AnalysisStore.h"
#include "acquisition/ArithParse.h"
#include "acquisition/Boards.h"
#include "acquisition/SeqCheck.h"
#include "acquisition/SeriesSetup.h"
#include "acquisition/StimLinks.h"
#include "acquisition/StimSweep.h"
#include "app/PState.h"
#include "base/LinkRegister.h"
#include "base/Runtime.h"
#include "settings/Settings.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

using namespace Stim;

namespace AcqControl {

namespace detail {

Context& C()
{
    static Context c;
    return c;
}

void ErrorLine(const char* text) { StimLinks::WriteError(text); }
void NoteLine(const char* text) { StimLinks::WriteLine(text); }

} // namespace detail

using detail::C;
using detail::Context;
using detail::ErrorLine;
using detail::TraceState;

namespace {

Links gLinks;
bool gInitialised = false;

bool IsInput(const ChannelRec* c) { return c->adMode >= AnalogInput && c->adMode <= DigitalInput; }

double ScopeWidth() { return gLinks.scopeWidth ? gLinks.scopeWidth() : 0.4; }
bool FixedXWidth() { return gLinks.scopeFixedXWidth && gLinks.scopeFixedXWidth(); }

// The AD channel an input channel reads: analog inputs their own, digital ones channel 16.
int16_t AdChannelOf(const ChannelRec* c) { return c->adMode == AnalogInput ? c->adChannel : 16; }

// The AD list of the running series, or the sequence's inputs in channel order.
void TakeAdList(TreeNode seq)
{
    Context& c = C();
    c.adCount = 0;
    if (SeriesSetup::CurrentSeries() && SeriesSetup::AdCount() > 0) {
        c.adCount = std::min(SeriesSetup::AdCount(), 22);
        std::copy(SeriesSetup::AdList(), SeriesSetup::AdList() + c.adCount, c.adList);
        return;
    }
    for (int k = 1; k <= Tree::childCount(seq) && c.adCount < 22; ++k) {
        const ChannelRec* ch = chanRec(Tree::childNode(seq, k));
        if (!IsInput(ch))
            continue;
        const int16_t ad = AdChannelOf(ch);
        if (std::find(c.adList, c.adList + c.adCount, ad) == c.adList + c.adCount)
            c.adList[c.adCount++] = ad;
    }
}

// The raw segments of a stimulus channel in this sweep, from the data start.
std::vector<detail::RawSegment> RawSegments(int n, TreeNode seq, TreeNode stim, double interval, int64_t startOffset)
{
    std::vector<detail::RawSegment> v;
    double t = 0;
    for (int k = 1; k <= Tree::childCount(stim); ++k) {
        TreeNode seg = Tree::childNode(stim, k);
        const double d = StimSweep::SegmentDuration(n, seq, stim, seg);
        const int64_t a = RoundReal(t / interval) - startOffset;
        t += d;
        const int64_t b = RoundReal(t / interval) - startOffset;
        if (b > 0)
            v.push_back({std::max<int64_t>(a, 0), b, segRec(seg)->storeKind == 1, k});
    }
    return v;
}

// The trace's raw samples [from, from + count) out of the AD ring, in one piece.
const int16_t* RingSamples(const TraceState& t, int64_t from, int32_t count, std::vector<int16_t>& scratch)
{
    Context& c = C();
    int16_t* base = AcqBuffers::AdcBuffer(t.adIndex);
    if (!base || c.ringSize <= 0)
        return nullptr;
    const int64_t pos = from % c.ringSize;
    if (pos + count <= c.ringSize)
        return base + pos;
    scratch.resize(size_t(count));
    const int64_t first = c.ringSize - pos;
    std::memcpy(scratch.data(), base + pos, size_t(first) * sizeof(int16_t));
    std::memcpy(scratch.data() + first, base, size_t(count - first) * sizeof(int16_t));
    return scratch.data();
}

// Adds the trace's raw samples [from, from + count) that lie in its zero window to the window's
// sum; the zero offset is the sum over the whole window's length, so each part counts by its
// share of the window.
void AccumulateZero(TraceState& t, int64_t from, int64_t count, std::vector<int16_t>& scratch)
{
    const int64_t a = std::max(from, t.zeroFrom), b = std::min(from + count, t.zeroTo);
    if (b <= a || t.adIndex < 0)
        return;
    std::vector<int16_t> own;
    const int16_t* p = RingSamples(t, a, int32_t(b - a), own);
    if (!p)
        return;
    (void)scratch;
    double sum = 0;
    for (int64_t i = 0; i < b - a; ++i)
        sum += p[i];
    t.zeroSum += sum * t.scale + double(b - a) * t.valueOffset;
    Puls::trace(t.trace)->ZeroOffset = t.zeroSum / double(t.zeroTo - t.zeroFrom);
}

// The parts of an input trace's new points in this step, one per segment, for the lock-in.
struct LockInPart {
    int segment;
    int32_t first, count;
    bool stored;
};
std::vector<LockInPart> gLockInParts;

// Compresses the trace's new raw samples up to `available` (raw samples of the sweep consumed
// so far), part by part along its segments; non-stored segments only advance the skipped count.
// Returns the points made; they land at the buffer's write position.
int32_t CompressBySegments(TraceState& t, int64_t available, float* out, int32_t room)
{
    std::vector<int16_t> scratch;
    int32_t made = 0;
    for (;;) {
        const int64_t next = t.acquired * t.factor + t.skipped;   // the trace's next raw sample
        if (next >= available || made >= room)
            break;
        const detail::RawSegment* seg = nullptr;
        for (const auto& s : t.segments)
            if (next >= s.start && next < s.end) {
                seg = &s;
                break;
            }
        if (!seg) {
            // Beyond the trace's segments (a data start inside a segment leaves a gap before it).
            bool ahead = false;
            for (const auto& s : t.segments)
                if (s.start > next) {
                    t.skipped += s.start - next;
                    ahead = true;
                    break;
                }
            if (!ahead)
                break;
            continue;
        }
        int64_t end = std::min(seg->end, available);
        if (!seg->stored) {
            AccumulateZero(t, next, end - next, scratch);
            if (C().lockInOnline)
                gLockInParts.push_back({seg->index, made, int32_t((end - next) / t.factor), false});
            t.skipped += end - next;
            continue;
        }
        const int64_t groups = std::min<int64_t>((end - next) / t.factor, room - made);
        if (groups <= 0)
            break;   // the remainder waits for the next block
        const int32_t raw = int32_t(groups * t.factor);
        AccumulateZero(t, next, raw, scratch);
        const int16_t* src = RingSamples(t, next, raw, scratch);
        if (!src)
            break;
        // Each point starts skip + offset samples into its group, as in a sweep read whole;
        // with the offset at most 0 its samples stay inside the group.
        const int32_t first = std::clamp(t.skip + t.offset, 0, t.factor - 1);
        SeriesSetup::Compress(src + first, out + made, raw, t.factor, t.skip, t.scale, t.valueOffset, t.mask, 0,
                              false, t.averaging, false);
        if (C().lockInOnline)
            gLockInParts.push_back({seg->index, made, int32_t(groups), true});
        made += int32_t(groups);
        t.acquired += groups;
        if (t.acquired >= t.points)
            break;
    }
    return made;
}

void ExtendY(TraceState& t, const float* p, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        if (!std::isfinite(p[i]))
            continue;
        t.yMin = std::min(t.yMin, double(p[i]));
        t.yMax = std::max(t.yMax, double(p[i]));
    }
}

bool IsLockIn(const TraceState& t) { return links().isLockInTrace && links().isLockInTrace(t.trace); }
int32_t PhotoMode(const TraceState& t) { return t.channel ? chanRec(t.channel)->photoTrace : 0; }
// Photometry traces (modes 1..5) and the imaging program's ROI traces (11..15).
bool IsPhoto(const TraceState& t) { return PhotoMode(t) >= 1 && PhotoMode(t) <= 5; }
bool IsRoi(const TraceState& t) { return t.adIndex < 0 && PhotoMode(t) >= 11 && PhotoMode(t) <= 15; }

// The points made in this step go to the file after the range of the trace is extended.
void TakeNewPoints(TraceState& t, float* at, int32_t made)
{
    const int64_t before = t.acquired;
    if (links().photometryConvert && IsPhoto(t) && t.adIndex >= 0)
        made = links().photometryConvert(t.trace, at, made);
    if (made <= 0)
        return;
    ExtendY(t, at, made);
    WriteNewPoints(t.trace, at, made);
    if (t.acquired != before + made) {
        // A write that did not go through: the points are made again with the next block.
        t.acquired = before;
        return;
    }
    t.inMemory += made;
    t.newPoints = made;
    Puls::trace(t.trace)->LoadedPoints = t.inMemory;
}

int32_t PageRoom(const TraceState& t)
{
    const int32_t limit = t.pagePoints > 0 ? std::min(t.pagePoints, t.capacity) : t.capacity;
    return limit - t.inMemory;
}

// The input trace's parts of this step go to the lock-in: the not-stored ones always, the
// stored ones once their points are in the file (a write that failed makes them again).
void FeedLockIn(const TraceState& t, int32_t at, bool written)
{
    Context& c = C();
    for (const LockInPart& p : gLockInParts) {
        if (p.stored && !written)
            continue;
        TreeNode seg = p.segment >= 1 && p.segment <= Tree::childCount(t.stim) ? Tree::childNode(t.stim, p.segment)
                                                                               : nullptr;
        if (seg)
            gLinks.lockInChunk(c.sequence, seg, at + p.first, p.count, t.trace);
    }
    gLockInParts.clear();
}

bool ProcessTraces()
{
    Context& c = C();
    for (TraceState& t : c.traces) {
        t.newPoints = 0;
        if (t.wholeTrace || t.acquired >= t.points)
            continue;
        if (t.adIndex < 0)
            continue;   // lock-in traces take the new points below, computed ones after
        const int32_t room = PageRoom(t);
        if (room <= 0) {
            // The page is full and not shown yet: the samples wait in the ring.
            c.lag = true;
            continue;
        }
        float* at = t.buffer + t.inMemory;
        const int64_t before = t.acquired;
        const int32_t position = t.inMemory;
        gLockInParts.clear();
        const int32_t made = CompressBySegments(t, c.consumed, at, room);
        t.acquired = before;   // WriteNewPoints advances it once the points are in the file
        if (made > 0)
            TakeNewPoints(t, at, made);
        if (c.lockInOnline && gLinks.lockInChunk)
            FeedLockIn(t, position, made > 0 && t.acquired == before + made);
    }
    // The lock-in's points come from the input points just taken.
    for (TraceState& t : c.traces) {
        if (t.wholeTrace || t.acquired >= t.points || t.adIndex >= 0 || !IsLockIn(t))
            continue;
        const int32_t room = PageRoom(t);
        if (room <= 0) {
            c.lag = true;
            continue;
        }
        float* at = t.buffer + t.inMemory;
        const int32_t made = links().lockInPoints ? links().lockInPoints(t.trace, at, room) : 0;
        if (made > 0)
            TakeNewPoints(t, at, made);
    }
    c.firstCycle = false;
    if (PState::Skipped() && seqRec(c.sequence)->breakNext)
        c.stop = true;
    return !c.error;
}

// A source trace of a build instruction: count points from point first of the sweep, while
// they are held in its buffer.
const float* TraceLookup(int traceCount, int64_t first, int32_t count)
{
    for (const TraceState& s : C().traces)
        if (s.slot == traceCount) {
            if (first < s.pageFirst || first + count > s.pageFirst + s.inMemory)
                return nullptr;
            return s.buffer + (first - s.pageFirst);
        }
    return nullptr;
}

// The expression of a build instruction: its items are separated by ";", and the items that
// set the trace's name, count, kind, range, units or X trace are not part of it.
std::string Expression(const char* instruction)
{
    static const char* const kSettings[] = {"NAME", "TCOUNT", "TCKIND", "XTRACE", "YRANGE", "UNITS", "NOCONT"};
    const std::string text(instruction);
    size_t from = 0;
    while (from <= text.size()) {
        size_t to = text.find(';', from);
        if (to == std::string::npos)
            to = text.size();
        std::string item = text.substr(from, to - from);
        const size_t b = item.find_first_not_of(' ');
        item = b == std::string::npos ? std::string() : item.substr(b);
        bool setting = item.empty();
        for (const char* k : kSettings)
            setting = setting || item.compare(0, std::strlen(k), k) == 0;
        if (!setting)
            return item;
        from = to + 1;
    }
    return std::string();
}

// The least trace math: the expression read as arithmetic point by point, "Trace-n" naming
// point i of the trace with TraceCount n.
bool ArithmeticTrace(const char* instruction, int64_t first, int32_t count, float* out,
                     const float* (*lookup)(int traceCount, int64_t first, int32_t count), char* message, int bound)
{
    const std::string expr = Expression(instruction);
    if (expr.empty()) {
        std::snprintf(message, size_t(bound), "Math. Error: no expression in \"%s\"", instruction);
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        std::string missing;
        const ArithParse::Outcome r = ArithParse::Evaluate(
            expr.c_str(), [&](const char* text, int& pos, double& value, const char*& error) {
                static const char kTrace[] = "Trace-";
                if (std::strncmp(text + pos, kTrace, sizeof kTrace - 1) != 0) {
                    error = "unknown name";
                    return false;
                }
                int p = pos + int(sizeof kTrace - 1), n = 0;
                if (text[p] < '0' || text[p] > '9') {
                    error = "trace number expected";
                    return false;
                }
                while (text[p] >= '0' && text[p] <= '9')
                    n = n * 10 + (text[p++] - '0');
                const float* src = lookup(n, first + i, 1);
                if (!src) {
                    missing = "Trace-" + std::to_string(n) + " not found";
                    error = "trace not found";
                    return false;
                }
                value = *src;
                pos = p;
                return true;
            });
        if (!missing.empty()) {
            std::snprintf(message, size_t(bound), "%s", missing.c_str());
            return false;
        }
        if (!r.ok) {
            std::snprintf(message, size_t(bound), "%s at position %d", r.error, r.position);
            return false;
        }
        out[i] = float(r.value);
    }
    return true;
}

} // namespace

// Some lock-in points are known only when the sweep has ended (its average cycle): they are
// asked for once more then. A lock-in trace then says as many points as its file room holds
// from its module: the points of a last part-block, which no block completes, are not claimed.
void detail::TakeLockInResults()
{
    for (TraceState& t : C().traces) {
        if (t.wholeTrace || t.adIndex >= 0 || !IsLockIn(t))
            continue;
        const int32_t room = std::min<int64_t>(PageRoom(t), t.points - t.acquired);
        if (room > 0 && t.buffer && links().lockInPoints) {
            float* at = t.buffer + t.inMemory;
            const int32_t made = links().lockInPoints(t.trace, at, room);
            if (made > 0)
                TakeNewPoints(t, at, made);
        }
        Puls::TraceRec* r = Puls::trace(t.trace);
        if (r->DataPoints > t.acquired)
            r->DataPoints = int32_t(t.acquired);
    }
}

bool EvaluateInstruction(const char* instruction, int slot, int64_t first, int32_t count, float* out,
                         const float* (*lookup)(int traceCount, int64_t first, int32_t count), char* message,
                         int bound)
{
    // The build instruction field is fixed-length and need not end in a zero.
    char text[sizeof(ChannelRec::buildInstruction) + 1] = {};
    std::memcpy(text, instruction, sizeof text - 1);
    const bool ok = links().computeTrace ? links().computeTrace(text, slot, first, count, out, lookup, message, bound)
                                         : ArithmeticTrace(text, first, count, out, lookup, message, bound);
    if (!ok)
        NameTheTrace(slot, text, message, bound);
    return ok;
}

void NameTheTrace(int slot, const char* instruction, char* message, int bound)
{
    if (!message || bound <= 0)
        return;
    // A bare "Error parsing" in the error log does not say which of the traces failed.
    const std::string said = message;
    std::snprintf(message, size_t(bound), "Computed trace %d (%s): %s", slot, instruction, said.c_str());
}

bool CheckInstruction(const char* instruction, int slot, char* message, int bound)
{
    if (message && bound > 0)
        message[0] = 0;
    char text[sizeof(ChannelRec::buildInstruction) + 1] = {};
    std::memcpy(text, instruction, sizeof text - 1);
    if (!text[0] || !links().checkTrace || links().checkTrace(text, slot, message, bound))
        return true;
    NameTheTrace(slot, text, message, bound);
    return false;
}

namespace {

bool Evaluate(TraceState& t, int64_t first, int32_t count, float* out)
{
    char message[256] = {};
    const bool ok = EvaluateInstruction(chanRec(t.channel)->buildInstruction, t.slot, first, count, out, TraceLookup,
                                        message, int(sizeof message));
    if (!ok)
        ErrorLine(message);
    return ok;
}

bool HasInstruction(const TraceState& t) { return t.channel && chanRec(t.channel)->buildInstruction[0] != 0; }

// Computed traces take as many new points as the master made, from their own write position.
bool ComputeTraces()
{
    Context& c = C();
    if (c.master < 0)
        return true;
    const int32_t fresh = c.traces[size_t(c.master)].newPoints;
    for (TraceState& t : c.traces) {
        if (t.adIndex >= 0 || t.wholeTrace || IsLockIn(t) || !HasInstruction(t) || t.acquired >= t.points)
            continue;
        const int32_t n =
            int32_t(std::min<int64_t>({int64_t(fresh), int64_t(PageRoom(t)), t.points - t.acquired}));
        if (n <= 0)
            continue;
        float* at = t.buffer + t.inMemory;
        if (!Evaluate(t, t.acquired, n, at))
            return false;
        TakeNewPoints(t, at, n);
    }
    return true;
}

// The wavelength traces were converted with their points in ProcessTraces; ratio and calcium
// follow them here, as far as both wavelengths reach.
void PhotometryStep()
{
    Context& c = C();
    if (!gLinks.photometryConvert)
        return;
    for (TraceState& t : c.traces) {
        if (t.adIndex >= 0 || t.wholeTrace || !IsPhoto(t) || HasInstruction(t) || t.acquired >= t.points)
            continue;
        const int32_t room = int32_t(std::min<int64_t>(PageRoom(t), t.points - t.acquired));
        if (room <= 0 || !t.buffer)
            continue;
        float* at = t.buffer + t.inMemory;
        const int32_t made = gLinks.photometryConvert(t.trace, at, room);
        if (made > 0)
            TakeNewPoints(t, at, std::min(made, room));
    }
}

// The imaging program's values that came for this sweep go into its ROI traces, all of them
// alike: each takes as many as the copy wrote.
void ImagingStep()
{
    Context& c = C();
    if (!gLinks.imagingChunk)
        return;
    float* positions[kMaxTraces] = {};
    int64_t room = std::numeric_limits<int32_t>::max();
    bool any = false;
    for (size_t i = 0; i < c.traces.size(); ++i) {
        TraceState& t = c.traces[i];
        if (!IsRoi(t) || t.wholeTrace || !t.buffer)
            continue;
        room = std::min<int64_t>(room, std::min<int64_t>(PageRoom(t), t.points - t.acquired));
        positions[i] = t.buffer + t.inMemory;
        any = true;
    }
    if (!any || room <= 0)
        return;
    const int32_t made = std::min<int32_t>(gLinks.imagingChunk(positions, int32_t(room)), int32_t(room));
    if (made <= 0)
        return;
    for (size_t i = 0; i < c.traces.size(); ++i)
        if (positions[i])
            TakeNewPoints(c.traces[i], positions[i], made);
}

// Whether the imaging program is done with the sweep; once it is, it stays so for the sweep.
bool ImagingDone()
{
    Context& c = C();
    if (!c.imagingDone)
        c.imagingDone = !gLinks.imagingSweepDone || gLinks.imagingSweepDone();
    return c.imagingDone;
}

// A step of the sweep's end: the values that came are copied first, so that they count.
bool ImagingWait()
{
    ImagingStep();
    return ImagingDone();
}

// Zero subtraction of the new points once the zero window has passed; the points made before
// wait for it.
void SubtractZero()
{
    Context& c = C();
    const bool subtract = links().subtractsZero ? links().subtractsZero() : Settings::values().subtractZero;
    for (TraceState& t : c.traces) {
        if (t.newPoints <= 0)
            continue;
        const int64_t taken = t.acquired * t.factor + t.skipped;
        if (t.adIndex >= 0 && taken <= c.zeroWindowPoints) {
            t.pending += t.newPoints;
            continue;
        }
        const int32_t n = std::min(t.pending + t.newPoints, t.inMemory);
        t.pending = 0;
        const double zero = Puls::trace(t.trace)->ZeroOffset;
        if (!subtract || zero == 0)
            continue;
        float* p = t.buffer + (t.inMemory - n);
        for (int32_t i = 0; i < n; ++i)
            p[i] = float(p[i] - zero);
    }
}

// The raw span of a channel's zero segment from the data start, and the window of it that
// gives the zero offset (empty when it gives none).
void ZeroWindowOf(int n, TreeNode seq, TreeNode stim, int zero, int64_t startOffset, int64_t& from, int64_t& to)
{
    from = to = 0;
    const SequenceRec* q = seqRec(seq);
    const double dt = q->sampleInterval;
    if (zero < 1 || zero > Tree::childCount(stim) || dt <= 0)
        return;
    double t0 = 0;
    for (int k = 1; k < zero; ++k)
        t0 += StimSweep::SegmentDuration(n, seq, stim, Tree::childNode(stim, k));
    const double d = StimSweep::SegmentDuration(n, seq, stim, Tree::childNode(stim, zero));
    const int64_t a = RoundReal(t0 / dt) - startOffset, b = RoundReal((t0 + d) / dt) - startOffset;
    if (zero == q->dataStartSegment && q->dataStartTime > 0) {
        from = std::max<int64_t>(a, 0);
        to = b;
    } else if (zero > q->dataStartSegment) {
        from = a + (b - a) / 2;
        to = b;
    }
    if (to <= from)
        from = to = 0;
}

// Reads count samples per AD channel into the ring at the consumed position; from is the
// first one's sample number from the sweep start.
bool ReadBlock(int32_t count, bool final, int64_t from)
{
    Context& c = C();
    int16_t* buffers[22] = {};
    const int64_t pos = c.consumed % std::max(c.ringSize, 1);
    for (int i = 0; i < c.adCount; ++i) {
        int16_t* b = AcqBuffers::AdcBuffer(i);
        buffers[i] = b ? b + pos : nullptr;
    }
    return (gLinks.readBlock ? gLinks.readBlock : &SeriesSetup::ReadBlock)(buffers, c.adCount, from, count, final);
}

} // namespace

Links& links() { return gLinks; }
QG_LINK_TABLE("AcqControl", &links(),
              scopeWidth, scopeFixedXWidth, subtractsReference, disableReference, subtractsTraceBuffers,
              disableTraceBuffers, readBlock, showTrace, filterSetting, setFilterSetting, stopBoard,
              selectedSlot, centreTrace, setYRange, beep, subtractsZero, disableZeroSubtraction, traceShown,
              traceCentred, drawAxes, overlayPages, overlaySweeps, overlayAll, setPage, clearDisplay,
              keepShownPage, computeTrace, checkTrace, isLockInTrace, isChirpTrace, isPhotoTrace, lockInPoints,
              chirpPage, photometryConvert, imagingSweepDone, lockInSeries, lockInSweep, lockInChunk,
              lockInSweepEnd, lockInSeriesEnd, imagingChunk);

void InitModule()
{
    if (gInitialised)
        return;
    gInitialised = true;
    StimSweep::InitModule();
    AcqBuffers::InitModule();
    GaussFilter::InitModule();
}

void BreakOptions(TreeNode seq, double& length, bool& possible, bool& required)
{
    length = 0;
    possible = required = false;
    if (!seq)
        return;
    const SequenceRec* q = seqRec(seq);
    length = StimSweep::MaxStoredSweepDuration(seq);
    bool leakSwitch = false;
    for (int k = 1; k <= Tree::childCount(seq); ++k)
        leakSwitch = leakSwitch || chanRec(Tree::childNode(seq, k))->leakPulsesOn;
    required = !q->contAcqOff && SeqCheck::HasContinuousChannel(seq);
    possible = !q->contAcqOff && !required && length >= 1.0 && !(q->leaks > 0 && leakSwitch);
}

void ContinuousPossible(TreeNode seq, double& duration, bool& possible, bool& required)
{
    BreakOptions(seq, duration, possible, required);
    if (!seq)
        return;
    if (gLinks.subtractsReference && gLinks.subtractsReference()) {
        possible = false;
        if (required) {
            if (gLinks.disableReference)
                gLinks.disableReference();
            ErrorLine("## Subtraction of Reference Series disabled for continuous acquisition! ##");
        }
    }
    if (gLinks.subtractsTraceBuffers && gLinks.subtractsTraceBuffers()) {
        possible = false;
        if (required) {
            if (gLinks.disableTraceBuffers)
                gLinks.disableTraceBuffers();
            ErrorLine("## Subtraction of Trace Buffers disabled for continuous acquisition! ##");
        }
    }
}

bool CompressionMultiple(TreeNode seq, int32_t& multiple)
{
    multiple = 1;
    for (int k = 1; k <= Tree::childCount(seq); ++k) {
        const ChannelRec* ch = chanRec(Tree::childNode(seq, k));
        const int32_t f = ch->compressFactor;
        if (!IsInput(ch) || f <= 1)
            continue;
        if (ch->compressSkip < 0 || ch->compressSkip >= f) {
            ErrorLine("## CompressionSkip must be >= 0 and < CompressionFactor! ##");
            return false;
        }
        if (ch->compressOffset > 0 || ch->compressOffset < -ch->compressSkip) {
            ErrorLine("## CompressionOffset must be <= 0 and >= -CompressionSkip! ##");
            return false;
        }
        if (multiple % f != 0)
            multiple *= f;
    }
    return true;
}

int64_t ZeroWindowPoints(TreeNode seq, bool& present)
{
    present = false;
    if (!seq)
        return 0;
    const SequenceRec* q = seqRec(seq);
    const double dt = q->sampleInterval;
    int64_t points = 0;
    bool any = false, ok = true;
    for (int k = 1; k <= Tree::childCount(seq); ++k) {
        TreeNode ch = Tree::childNode(seq, k);
        const ChannelRec* c = chanRec(ch);
        if (!IsInput(c) || c->zeroSegment < 1)
            continue;
        any = true;
        TreeNode stim = StimSweep::ChannelStimChannel(ch, seq);
        if (!stim || c->zeroSegment > Tree::childCount(stim)) {
            ok = false;
            continue;
        }
        for (int j = 1; j < c->zeroSegment; ++j)
            ok = ok && !StimSweep::IsStoredSegment(Tree::childNode(stim, j));
        TreeNode zs = Tree::childNode(stim, c->zeroSegment);
        // The largest end of the zero segment over the sweeps (its duration may change).
        const int sweeps = std::max<int>(q->sweeps, 1);
        int64_t end = 0;
        for (int n = 1; n <= sweeps; ++n) {
            double t = 0;
            for (int j = 1; j <= c->zeroSegment; ++j)
                t += StimSweep::SegmentDuration(n, seq, stim, Tree::childNode(stim, j));
            end = std::max<int64_t>(end, RoundReal(t / dt));
            if (c->sameEverySweep)
                break;
        }
        if (c->zeroSegment == q->dataStartSegment)
            end -= RoundReal(StimSweep::DataStartTime(1, seq) / dt);
        if (StimSweep::IsStoredSegment(zs) && end > RoundReal(0.1 / dt))
            ok = false;
        points = std::max(points, end);
    }
    present = any && ok && points > 1;
    return present ? points : 0;
}

bool detail::ComputeWholeTraces()
{
    Context& c = C();
    for (TraceState& t : c.traces) {
        if (!t.wholeTrace || !HasInstruction(t))
            continue;
        const int32_t n = int32_t(std::min<int64_t>({t.points, int64_t(t.capacity),
                                                     c.masterPagePoints > 0 ? c.masterPagePoints : t.points}));
        if (n <= 0)
            continue;
        t.inMemory = 0;
        if (!Evaluate(t, 0, n, t.buffer))
            return false;
        t.inMemory = n;
        t.acquired = n;
        ExtendY(t, t.buffer, n);
        Puls::trace(t.trace)->LoadedPoints = n;
    }
    return true;
}

bool SetupContinuous(TreeNode seq, bool store, bool simulated)
{
    InitModule();
    Context& c = C();
    c = Context();
    c.sequence = seq;
    c.store = store;
    c.simulated = simulated;
    double duration = 0;
    bool possible = false, required = false;
    ContinuousPossible(seq, duration, possible, required);
    if (!possible && !required)
        return false;
    const Settings::Values& v = Settings::values();
    c.interval = seqRec(seq)->sampleInterval;
    c.zeroWindowPoints = ZeroWindowPoints(seq, c.zeroWindow);
    if (!CompressionMultiple(seq, c.multiple))
        return false;

    // The page width: at least what a page of MaxSamplePoints holds, at most 0.4 s of minimum.
    // A sweep that is continuous only for its length is shown whole once it runs.
    c.wholeWidth = !required;
    c.width = ScopeWidth();
    const double smallestWidth = std::min(v.maxSamplePoints * c.interval, 0.4);
    if (c.width < smallestWidth - 0.001) {
        c.width = smallestWidth;
        char text[96];
        std::snprintf(text, sizeof text, "## Page width increased to minimum of %6.3f s! ##", c.width);
        ErrorLine(text);
    }
    if (c.width > duration && !FixedXWidth())
        c.width = duration;

    c.total = StimSweep::MaxSweepPointsAll(seq);
    c.fixedPage = required && v.maxSamplePoints < c.total;
    const int32_t traceBuffer = c.fixedPage ? v.maxSamplePoints : StimSweep::MaxSeriesTracePoints(seq);
    c.largestDisplay = c.fixedPage ? traceBuffer : int32_t(std::min<int64_t>(c.total, INT32_MAX));
    c.smallestDisplay = RoundReal(smallestWidth / c.interval);
    if (c.smallestDisplay < c.multiple) {
        c.smallestDisplay = c.multiple;
        if (c.largestDisplay < c.smallestDisplay) {
            ErrorLine("## Channel compression(s) too extreme for continuous operation! ##");
            return false;
        }
    }
    if (c.fixedPage) {
        c.largestDisplay -= c.largestDisplay % c.multiple;
        c.smallestDisplay -= c.smallestDisplay % c.multiple;
    }
    c.displayPoints = RoundReal(c.width / c.interval);
    if (!c.fixedPage && !FixedXWidth())
        c.displayPoints = std::clamp(c.displayPoints, c.smallestDisplay, c.largestDisplay);

    if (c.fixedPage) {
        const int32_t quotient = v.maxSamplePoints / c.multiple;
        if (quotient < 1) {
            ErrorLine("## Channel compression(s) too extreme for continuous operation! ##");
            c.failed = true;
            return true;
        }
        c.ringSize = (quotient + 1) * c.multiple;
    } else {
        c.ringSize = int32_t(std::min<int64_t>(c.total + c.multiple, INT32_MAX));
    }
    TakeAdList(seq);
    int traces = 0;
    for (int k = 1; k <= Tree::childCount(seq); ++k)
        traces += IsInput(chanRec(Tree::childNode(seq, k))) || chanRec(Tree::childNode(seq, k))->adMode == VirtualTrace;
    if (!AcqBuffers::SetupContinuous(std::max(traces, 1), c.adCount, traceBuffer, c.ringSize)) {
        c.failed = true;
        return true;
    }
    c.continuous = true;
    c.width = c.displayPoints * c.interval;
    c.onlineActive = AnalysisStore::AnyTraceGraph();
    c.lockInOnline = gLinks.lockInSeries && gLinks.lockInSeries(seq);
    if (!(gLinks.overlayAll && gLinks.overlayAll()) && gLinks.clearDisplay)
        gLinks.clearDisplay();
    return true;
}

bool Continuous() { return C().continuous; }
bool Failed() { return C().failed; }

bool StartContinuousSweep(TreeNode series, TreeNode sweep)
{
    Context& c = C();
    c.endFlag = false;
    if (!c.continuous)
        return true;
    c.series = series;
    c.sweep = sweep;
    c.interleaved = false;
    c.warningTime = 0;
    const int n = Puls::sweep(sweep)->SweepCount;
    TreeNode seq = c.sequence;
    c.startOffset = RoundReal(StimSweep::DataStartTime(n, seq) / c.interval);
    c.total = c.remaining = StimSweep::SweepPointsAll(n, seq) - c.startOffset;
    c.consumed = 0;
    c.offsetDropped = false;
    c.units = 0;
    c.lastBlock = c.lag = c.stop = c.error = false;
    c.firstCycle = true;
    c.displayUpdates = 0;
    c.analyses = 0;
    c.pageAnalysed = false;
    c.axesPending = true;
    c.imagingDone = c.fixedPage || !gLinks.imagingSweepDone || gLinks.imagingSweepDone();
    c.page = 1;
    if (gLinks.setPage)
        gLinks.setPage(c.page);
    const bool overlay = (gLinks.overlaySweeps && gLinks.overlaySweeps()) || (gLinks.overlayAll && gLinks.overlayAll());
    if (!overlay && gLinks.clearDisplay)
        gLinks.clearDisplay();
    TakeAdList(seq);

    // The sweep's traces in their order; each keeps its display slot (its position without one).
    c.traces.clear();
    const int count = Tree::childCount(sweep);
    for (int k = 1; k <= count; ++k) {
        TreeNode tr = Tree::childNode(sweep, k);
        const int32_t shown = Puls::trace(tr)->TraceSlot;
        const int slot = shown >= 1 && shown <= kMaxTraces ? shown : k;
        if (c.traces.size() >= size_t(kMaxTraces - 1)) {
            ErrorLine("This sweep has too many traces. ");
            return false;
        }
        TraceState t;
        t.trace = tr;
        t.slot = slot;
        t.channel = StimSweep::TraceChannel(tr, seq);
        t.stim = StimSweep::TraceStimChannel(tr, seq);
        if (!t.channel) {
            ErrorLine("Parent AD-channel not found. ");
            return false;
        }
        if (!t.stim) {
            ErrorLine("Parent DA-channel not found. ");
            return false;
        }
        const ChannelRec* ch = chanRec(t.channel);
        t.factor = std::max(ch->compressFactor, 1);
        t.averaging = (ch->compressFlags & 0x2) != 0;
        t.skip = ch->compressSkip;
        t.offset = ch->compressOffset;
        if (IsInput(ch)) {
            const int16_t ad = AdChannelOf(ch);
            const int16_t* at = std::find(c.adList, c.adList + c.adCount, ad);
            if (at == c.adList + c.adCount) {
                ErrorLine("## AD-channel not found in input data! ##");
                return false;
            }
            t.adIndex = int(at - c.adList);
            // Analog samples become physical values as in a normal sweep, whatever the stored format.
            t.scale = 1.0;
            t.valueOffset = 0.0;
            if (ch->adMode == AnalogInput)
                SeriesSetup::AnalogScaling(tr, ad, t.scale, t.valueOffset);
        }
        t.points = StimSweep::TracePoints(n, seq, t.stim, t.channel);
        t.segments = RawSegments(n, seq, t.stim, c.interval, c.startOffset);
        // A photometry point averages one step of its excitation cycle: its group spans the
        // cycle's segments, so adjacent stored segments count as one.
        if (IsPhoto(t) && t.adIndex >= 0) {
            for (size_t i = 1; i < t.segments.size();) {
                detail::RawSegment& before = t.segments[i - 1];
                if (t.segments[i].stored && before.stored && t.segments[i].start == before.end) {
                    before.end = t.segments[i].end;
                    t.segments.erase(t.segments.begin() + long(i));
                } else {
                    ++i;
                }
            }
        }
        t.wholeTrace = t.adIndex < 0 && std::strstr(ch->buildInstruction, "NOCONT") != nullptr;
        if (c.zeroWindow && t.adIndex >= 0)
            ZeroWindowOf(n, seq, t.stim, ch->zeroSegment, c.startOffset, t.zeroFrom, t.zeroTo);
        Puls::trace(tr)->ZeroOffset = 0;
        t.buffer = AcqBuffers::TraceData(int(c.traces.size()) + 1);
        t.capacity = AcqBuffers::TracePoints(int(c.traces.size()) + 1);
        t.yMin = 1e300;
        t.yMax = -1e300;
        c.traces.push_back(t);
    }
    if (c.traces.empty()) {
        ErrorLine("This sweep has no traces. ");
        return false;
    }
    // Zero subtraction needs the zero window: without it the oscilloscope's is switched off.
    bool zeroSegments = false;
    for (const TraceState& t : c.traces)
        zeroSegments = zeroSegments || (t.adIndex >= 0 && chanRec(t.channel)->zeroSegment > 0);
    const bool subtracts = gLinks.subtractsZero ? gLinks.subtractsZero() : Settings::values().subtractZero;
    if (subtracts && !c.zeroWindow && zeroSegments) {
        ErrorLine("## \"Zero Subtraction\" disabled:                    ##");
        detail::NoteLine("## Conditions not met for continuous acquisition ! ##");
        if (gLinks.disableZeroSubtraction)
            gLinks.disableZeroSubtraction();
        else
            Settings::values().subtractZero = false;
    }
    // The lock-in sets its traces up before their room in the file is laid out.
    if (c.lockInOnline && gLinks.lockInSweep && !gLinks.lockInSweep(series, sweep))
        c.lockInOnline = false;
    SizeTraces();
    InterleaveLargeTraces();
    const double width = c.displayPoints * c.interval;
    for (TraceState& t : c.traces) {
        t.pagePoints = std::min<int32_t>(c.displayPoints / t.factor, t.capacity);
        const double xi = Puls::trace(t.trace)->XInterval;
        t.zeroLinePoints = 0;
        if (gLinks.traceCentred && gLinks.traceCentred(t.slot) && xi > 0)
            t.zeroLinePoints = std::max(4, RoundReal(std::min(0.1 * width, 0.2) / c.interval / t.factor));
        if (t.adIndex < 0 && t.buffer)
            std::fill(t.buffer, t.buffer + t.capacity, std::numeric_limits<float>::quiet_NaN());
        RestartFilter(t.slot);
        Puls::TraceRec* r = Puls::trace(t.trace);
        r->SampleBuffer = t.buffer;
        r->LoadedFirst = 0;
        r->LoadedPoints = 0;
        if (n == 1 || !C().filters[t.slot].on)
            SetupFilter(t.slot, r->XInterval);
        // The filtered page is made while the sweep runs: its room is taken now.
        if (C().filters[t.slot].on)
            t.shown.assign(size_t(std::max(t.capacity, 1)), 0.0f);
    }
    // The master: the acquired trace with the most raw samples drives paging and the display
    // pace (a computed one only when nothing is acquired).
    c.master = 0;
    auto weight = [&](size_t i) {
        const TraceState& t = c.traces[i];
        return (t.adIndex >= 0 ? int64_t(1) << 62 : 0) + std::min<int64_t>(t.points * t.factor, (int64_t(1) << 61));
    };
    for (size_t i = 1; i < c.traces.size(); ++i)
        if (weight(i) > weight(size_t(c.master)))
            c.master = int(i);
    const int32_t b = c.traces[size_t(c.master)].factor;
    c.pointsPerUpdate = std::max(1, RoundReal(1.0 / (c.interval * b * kUpdatesPerSecond)));
    c.masterPagePoints = c.traces[size_t(c.master)].pagePoints;
    detail::KeepRunningSweep(true);
    // Simulated: the board loops the stimulus back.
    if (c.simulated)
        for (int i = 0; i < c.adCount && i < SeriesSetup::DaCount(); ++i) {
            int16_t* dst = AcqBuffers::AdcBuffer(i);
            const int16_t* src = SeriesSetup::DaBuffers()[i];
            if (dst && src)
                std::memcpy(dst, src, size_t(std::min<int64_t>(c.total + c.startOffset, c.ringSize)) * 2);
        }
    return true;
}

bool ContinuousStep(int32_t available)
{
    Context& c = C();
    if (!c.continuous)
        return true;
    const bool stop = PState::Stopped() || c.stop;
    if (stop && c.lastBlock)
        return true;
    // With every sample in, the sweep still waits for the imaging program's values of it.
    if (!stop && available <= 0)
        return c.remaining < c.multiple && ImagingWait();
    if (!c.lag) {
        if (!c.lastBlock && c.remaining - available <= 0 && !c.firstCycle)
            c.lastBlock = ImagingDone();
        if (!c.offsetDropped && c.startOffset > 0) {
            // Samples before the data start are read into the ring and dropped.
            if (available <= c.startOffset)
                return stop;
            for (int64_t left = c.startOffset; left > 0;) {
                const int32_t part = int32_t(std::min<int64_t>(left, c.ringSize));
                const int64_t keep = c.consumed;
                c.consumed = 0;
                const bool ok = ReadBlock(part, false, c.startOffset - left);
                c.consumed = keep;
                if (!ok)
                    return true;
                left -= part;
            }
            available -= int32_t(c.startOffset);
        }
        c.offsetDropped = true;
        int64_t n = c.lastBlock ? std::max<int64_t>(c.remaining, 0) : std::min<int64_t>(available, c.remaining);
        const int64_t pos = c.consumed % c.ringSize;
        n = std::min<int64_t>(n, c.ringSize - pos);
        // Never overwrite samples in the ring that a trace has not taken yet.
        int64_t oldest = c.consumed;
        for (const TraceState& t : c.traces)
            if (t.adIndex >= 0 && t.acquired < t.points)
                oldest = std::min(oldest, t.acquired * t.factor + t.skipped);
        n = std::min<int64_t>(n, c.ringSize - (c.consumed - oldest));
        if (n <= 0) {
            c.lag = true;
            n = 0;
        }
        if (n > 0 && !ReadBlock(int32_t(n), c.lastBlock, c.startOffset + c.consumed))
            return true;
        c.consumed += n;
    }
    c.lag = false;
    if (!ProcessTraces() || !ComputeTraces())
        return true;
    detail::KeepRunningSweep(false);
    PhotometryStep();
    if (c.zeroWindow)
        SubtractZero();
    c.remaining = c.total - c.consumed;
    AnalyseStep();
    AutoYRange();
    UpdateDisplay();
    if (stop) {
        if (Settings::values().saveStop || double(c.consumed) * c.interval >= SeriesSetup::SweepDuration(c.sequence)) {
            c.endFlag = true;
            c.lastBlock = true;
        }
        if (Settings::values().saveStop && !c.pageAnalysed)
            AnalysePage();
        return true;
    }
    ImagingStep();
    return c.remaining <= 0 && !c.lag && ImagingDone();
}

int64_t ConsumedSamples() { return C().consumed + (C().offsetDropped ? C().startOffset : 0); }

bool StopFlag() { return C().stop; }
bool ErrorFlag() { return C().error; }
bool EndFlag() { return C().endFlag; }

void ContinuousOff()
{
    if (C().lockInOnline && gLinks.lockInSeriesEnd)
        gLinks.lockInSeriesEnd();
    C().lockInOnline = false;
    C().continuous = false;
    C().traces.clear();
}

void Reset()
{
    if (C().lockInOnline && gLinks.lockInSeriesEnd)
        gLinks.lockInSeriesEnd();
    C() = Context();
}

int64_t PointsAcquired(int slot)
{
    if (slot < 1 || slot > kMaxTraces) {
        ErrorLine("illegal Trace or TraceCount");
        return 0;
    }
    for (const TraceState& t : C().traces)
        if (t.slot == slot)
            return t.acquired;
    return 0;
}

int64_t PointsSkipped(int slot)
{
    if (slot < 1 || slot > kMaxTraces) {
        ErrorLine("illegal Trace or TraceCount");
        return 0;
    }
    for (const TraceState& t : C().traces)
        if (t.slot == slot)
            return t.skipped;
    return 0;
}

} // namespace AcqControl

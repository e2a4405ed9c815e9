// Trace data and sweep storage: the raw AD samples of each phase become the float data of the
// sweep's traces (picked per channel, compressed, scaled, summed over leak pulses, given a zero
// offset); at the end of the sweep leaks are averaged and subtracted, Y ranges set, and the
// traces stored into the bundle's raw data.
#include "acquisition/SeriesInternal.h"

#include "acquisition/AcqBuffers.h"
#include "acquisition/AcqControl.h"
#include "acquisition/StimGen.h"
#include "acquisition/StimLinks.h"
#include "acquisition/StimSweep.h"
#include "base/ArrayPrims.h"
#include "base/GaussFilter.h"
#include "base/Runtime.h"
#include "base/ScalarMath.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace Stim;

namespace SeriesSetup {

using detail::C;
using detail::Context;

namespace {

// Bits of a channel's compressFlags as CompressSegment reads them: 0x2 averages the samples of a
// group into its point, 0x4 runs the Gauss filter first. They combine freely, but a digital mask
// overrides both and the filter has no effect at factor 1.
constexpr uint16_t kAverageFlag = 0x2;
constexpr uint16_t kFilterFlag = 0x4;

// TraceInt1 holds the 1-based position of the trace's channel in the bundle sequence, not a node.
// Without a sequence or with a position outside it the answer is null, which callers must test
// before chanRec.
TreeNode ChannelOf(TreeNode t)
{
    const int pos = Puls::trace(t)->TraceInt1;
    TreeNode seq = C().bundleSeq;
    return seq && pos >= 1 && pos <= Tree::childCount(seq) ? Tree::childNode(seq, pos) : nullptr;
}

bool IsLeak(const Puls::TraceRec* r) { return (r->DataKind & Puls::KindLeak) != 0; }

// The leak flag has to match as well as the number, so a recorded trace is not taken for the leak
// trace sought. The first match in child order wins; null when there is none.
TreeNode TraceById(TreeNode sweep, int32_t id, bool leak)
{
    for (int k = 1; k <= Tree::childCount(sweep); ++k) {
        TreeNode t = Tree::childNode(sweep, k);
        if (Puls::trace(t)->TraceCount == id && IsLeak(Puls::trace(t)) == leak)
            return t;
    }
    return nullptr;
}

// The trace's place in the sweep picks its sample buffer. Leak pulses are summed over several
// MakeTraces calls, so the order of the sweep's traces must stay fixed between them, or a pulse
// would be added to another trace's sum.
int BufferIndex(TreeNode t) { return Tree::nodeIndex(t); }

template <typename T>
inline float Value(const T* s, int64_t i) { return float(s[i]); }

// The compression of one stretch from a source of type T.
template <typename T>
void CompressFrom(const T* src, float* dst, int64_t points, int32_t factor, int32_t skip, double scale, double offset,
                  bool accumulate, bool averaging)
{
    // Averaging takes factor - skip samples, because CompressSegment has already moved the source
    // on by skip. With factor 10 and skip 3 the source starts at sample 3 and the first point is
    // the mean of samples 3 to 9, so the group does not reach into the next one. Without averaging
    // a point is the one sample at the group's start.
    const int32_t width = averaging ? factor - skip : 1;
    if (width <= 1) {
        for (int64_t g = 0; g < points; ++g) {
            const double v = double(src[g * factor]) * scale + offset;
            dst[g] = accumulate ? float(dst[g] + v) : float(v);
        }
        return;
    }
    // The division by the width is folded into the scale; the offset is added once per point,
    // after the mean.
    const double f = scale / width;
    for (int64_t g = 0; g < points; ++g) {
        const T* p = src + g * factor;
        double sum = 0;
        for (int32_t j = 0; j < width; ++j)
            sum += double(p[j]);
        const double v = sum * f + offset;
        dst[g] = accumulate ? float(dst[g] + v) : float(v);
    }
}

struct FilterDesign {
    int32_t factor = 0;
    GaussFilterRec rec{};
    int32_t halfWidth = 0;
};

// Keeps one design and recomputes it when the factor changes; the initial factor 0 forces the
// first computation. The returned reference is to shared static state, so a call with another
// factor changes what an earlier caller still holds.
FilterDesign& Design(int32_t factor)
{
    static FilterDesign d;
    if (d.factor != factor) {
        d.factor = factor;
        // The cutoff falls as the factor rises, for example 0.25 for factor 4, so that what the
        // reduced point rate cannot carry is damped before samples are dropped.
        double fc = 1.0 / factor;
        d.halfWidth = GaussFilter::Design(d.rec, fc, 0, false);
        // These settings belong to the buffer layout in FilteredCompress, which places the history
        // samples directly before the input pointer it passes to the filter.
        d.rec.historyBefore = 1;
        d.rec.mirrorEnd = 0;
        d.rec.skipEnd = 0;
    }
    return d;
}

float SourceValue(const void* source, int format, int64_t i)
{
    return format == 0 ? float(static_cast<const int16_t*>(source)[i]) : static_cast<const float*>(source)[i];
}

// The compression of one stretch from a 16-bit (format 0) or float source.
void CompressSource(const void* source, int format, float* dst, int64_t points, int32_t factor, int32_t skip,
                    double scale, double offset, bool accumulate, bool averaging)
{
    if (format == 0)
        CompressFrom(static_cast<const int16_t*>(source), dst, points, factor, skip, scale, offset, accumulate,
                     averaging);
    else
        CompressFrom(static_cast<const float*>(source), dst, points, factor, skip, scale, offset, accumulate,
                     averaging);
}

// Filters and compresses in chunks that fit the shared scratch buffer: each chunk takes the
// filter's half-width of history before it (zeros before the first sample) and of look-ahead
// after it, so the result equals filtering the whole stretch at once.
void FilteredCompress(const void* source, float* dst, int64_t points, int64_t available, int32_t factor,
                      int32_t skip, double scale, double offset, int format, bool accumulate, bool averaging)
{
    FilterDesign& fd = Design(factor);
    const int64_t d = fd.halfWidth;
    // Without a usable half-width there is nothing to filter with, and the stretch is compressed
    // as it is.
    if (d < 1 || points <= 0) {
        CompressSource(source, format, dst, points, factor, skip, scale, offset, accumulate, averaging);
        return;
    }
    const int64_t capacity = ScratchBuffer() ? ScratchBufferSize() / int64_t(sizeof(float)) : 0;
    // Input and output share the buffer: d + len + d floats for the input with its margins, then
    // up to len + d for the output, so 2 * len + 3 * d in all. Rounding down to a multiple of
    // factor keeps each group within one chunk. With 10000 floats, d = 20 and factor 8 the chunk
    // is 4968, which takes 9996 floats.
    int64_t chunk = (capacity - 3 * d) / 2 / factor * factor;
    std::vector<float> own;
    float* space = static_cast<float*>(ScratchBuffer());
    // A missing or too small scratch buffer gives a chunk below one group, even a negative one. A
    // private buffer then serves, about 65536 samples per chunk but at least one whole group.
    if (chunk < factor) {
        chunk = std::max<int64_t>(factor, (int64_t(1) << 16) / factor * factor);
        own.resize(size_t(2 * chunk + 3 * d));
        space = own.data();
    }
    const int64_t used = points * factor;
    for (int64_t a = 0; a < used; a += chunk) {
        const int64_t len = std::min(chunk, used - a);
        // Look-ahead shrinks near the end of the source and is 0 once the chunk reaches it. The
        // chunk itself can run past the readable samples: CompressSegment starts reading at an
        // offset but still asks for whole groups, so 100 samples may be wanted where only 97 can
        // be read.
        const int64_t look = std::clamp<int64_t>(available - (a + len), 0, d);
        float* in = space;
        float* out = space + d + len + d;
        for (int64_t i = 0; i < d; ++i)
            in[i] = a - d + i >= 0 ? SourceValue(source, format, a - d + i) : 0.0f;
        // Past the readable samples the last one is held.
        for (int64_t i = 0; i < len + look; ++i)
            in[d + i] = SourceValue(source, format, std::min(a + i, available - 1));
        // If the filter fails, the unfiltered samples take the place of its output, so the trace
        // still gets its data.
        if (!GaussFilter::Filter(fd.rec, in + d, out, int32_t(len + look)))
            std::memcpy(out, in + d, size_t(len) * sizeof(float));
        // a is a multiple of factor, so a / factor is exactly the index of this chunk's first
        // point.
        CompressFrom(out, dst + a / factor, len / factor, factor, skip, scale, offset, accumulate, averaging);
    }
}

// count / factor points from a source of which `available` samples may be read.
void CompressBounded(const void* source, float* destination, int32_t count, int64_t available, int32_t factor,
                     int32_t skip, double scale, double offset, int32_t mask, int sourceFormat, bool accumulate,
                     bool averaging, bool filter)
{
    // On these inputs the destination is left as it was, not cleared. A skip as large as the
    // factor would leave no sample of a group to use.
    if (!source || !destination || count <= 0 || factor <= 0 || skip >= factor || available <= 0)
        return;
    if (sourceFormat != 0 && sourceFormat != 2) {
        StimLinks::Ok("Compress: illegal data format");
        return;
    }
    // A remainder smaller than one group yields no point: 103 samples at factor 10 make 10 points.
    const int64_t points = count / factor;
    // Digital samples are bit patterns, so scale, offset, averaging and filter do not apply; the
    // first sample of each group is taken and masked. The bit keeps its place value: mask 8 turns
    // the word 44 into 8, not 1. When accumulating, the bits are ORed with those of earlier
    // pulses, since adding them would carry into other bits.
    if (mask != 0) {
        const uint16_t m = uint16_t(mask);
        for (int64_t g = 0; g < points; ++g) {
            const uint16_t raw = sourceFormat == 0 ? uint16_t(static_cast<const int16_t*>(source)[g * factor])
                                                   : uint16_t(int32_t(static_cast<const float*>(source)[g * factor]));
            const uint16_t bits = raw & m;
            destination[g] = accumulate ? float(uint16_t(int32_t(destination[g])) | bits) : float(bits);
        }
        return;
    }
    if (filter && factor > 1) {
        FilteredCompress(source, destination, points, available, factor, skip, scale, offset, sourceFormat, accumulate,
                         averaging);
        return;
    }
    CompressSource(source, sourceFormat, destination, points, factor, skip, scale, offset, accumulate, averaging);
}

} // namespace

// Passes count as the number of readable samples too, so the source must hold at least count
// samples from its first one on.
void Compress(const void* source, float* destination, int32_t count, int32_t factor, int32_t skip, double scale,
              double offset, int32_t mask, int sourceFormat, bool accumulate, bool averaging, bool filter)
{
    CompressBounded(source, destination, count, count, factor, skip, scale, offset, mask, sourceFormat, accumulate,
                    averaging, filter);
}

// Shifts the start of the groups by skip plus compressionOffset and gives up as many points at the
// end as the offset costs, so that the groups stay within the count samples. The trace keeps its
// full number of points; those given up become zeros.
void CompressSegment(TreeNode channel, TreeNode trace, const int16_t* samples, float* destination, double scale,
                     double offset, int32_t count, int32_t factor, int32_t skip, int32_t compressionOffset,
                     uint16_t flags, int32_t mask, bool accumulate)
{
    if (!samples || !destination || factor <= 0)
        return;
    const int32_t kept = count / factor;
    // The offset is rounded up to whole groups. With count 100, factor 10, skip 2 and offset 5 one
    // group is dropped: 90 samples make 9 points read from sample 7 on, and the tenth point is set
    // to 0. A zero or negative offset drops none.
    const int32_t dropped = compressionOffset <= 0 ? 0 : (compressionOffset + factor - 1) / factor;
    count -= factor * dropped;
    if (count >= factor) {
        // The clamp keeps the start inside the samples, for instance when a negative offset
        // outweighs the skip.
        const int32_t first = std::clamp(skip + compressionOffset, 0, count - 1);
        CompressBounded(samples + first, destination, count, count - first, factor, skip, scale, offset, mask, 0,
                        accumulate, (flags & kAverageFlag) != 0, (flags & kFilterFlag) != 0);
    }
    // The tail is cleared in the first pass only; a later leak pulse must leave the points already
    // there alone. If the offset used up every group, this clears the whole stretch.
    if (!accumulate)
        for (int32_t i = std::max(kept - dropped, 0); i < kept; ++i)
            destination[i] = 0;
}

// Takes the mean of the raw samples in the channel's zero segment and stores it, scaled, in the
// trace's ZeroOffset. Wherever the segment is out of range or leaves no samples to average, it
// returns and ZeroOffset keeps its former value.
void ZeroFromSegment(int32_t count, double scale, double offset, const int16_t* samples, TreeNode channel,
                     TreeNode stimChannel, TreeNode trace, bool accumulate, bool leakPhase)
{
    const ChannelRec* c = chanRec(channel);
    TreeNode seq = C().bundleSeq;
    const SequenceRec* q = seqRec(seq);
    const double dt = q->sampleInterval;
    const int zero = c->zeroSegment;
    if (zero < 1 || zero > Tree::childCount(stimChannel))
        return;
    // Time ahead of the zero segment. In a leak phase only the stored segments count towards it,
    // so the others must not shift the window; for the same reason a zero segment that is not
    // stored gives no zero value there.
    double before = 0;
    for (int k = 1; k < zero; ++k) {
        TreeNode seg = Tree::childNode(stimChannel, k);
        if (!leakPhase || StimSweep::IsStoredSegment(seg))
            before += StimSweep::SegmentDuration(C().sweepNumber, seq, stimChannel, seg);
    }
    TreeNode zs = Tree::childNode(stimChannel, zero);
    if (leakPhase && !StimSweep::IsStoredSegment(zs))
        return;
    const double e = StimSweep::SegmentDuration(C().sweepNumber, seq, stimChannel, zs);
    double begin = 0, length = 0;
    // When the data start inside the zero segment, by more than half a sample interval, the window
    // runs from there to the segment's end. Otherwise it is the segment's second half, which
    // leaves out the settling after the step: a zero segment of 40 samples after 100 others is
    // averaged over samples 120 to 139.
    if (zero == q->dataStartSegment && q->dataStartTime > dt / 2) {
        begin = before + q->dataStartTime;
        length = e - q->dataStartTime;
    } else {
        begin = before + e / 2;
        length = e / 2;
    }
    const int64_t start = int64_t(begin / dt);
    int64_t n = int64_t(length / dt);
    if (start < 0 || n < 1)
        return;
    // The window is cut at the end of the samples read, so a short phase is averaged over what it
    // has.
    n = std::min<int64_t>(n, count - start);
    if (n < 1)
        return;
    double sum = 0;
    for (int64_t i = 0; i < n; ++i)
        sum += samples[start + i];
    const double value = sum / double(n) * scale + offset;
    Puls::TraceRec* r = Puls::trace(trace);
    // Over several leak pulses this becomes a sum of offsets, matching the summed samples;
    // AverageLeaks removes it with the same divisor.
    r->ZeroOffset = accumulate ? r->ZeroOffset + value : value;
}

// Turns one phase's samples into the points of one trace and enters them in its record. False
// means only that the channel has no stimulus channel; a trace without points or buffer is passed
// over with true and its record untouched. Null samples mark a trace that is computed later.
bool MakeTrace(int32_t count, double scale, double offset, const int16_t* samples, TreeNode channel, TreeNode trace,
               int slot, int32_t mask, bool accumulate, bool leakPhase)
{
    Context& c = C();
    TreeNode seq = c.bundleSeq;
    const SequenceRec* q = seqRec(seq);
    const ChannelRec* ch = chanRec(channel);
    TreeNode stim = StimSweep::ChannelStimChannel(channel, seq);
    if (!stim)
        return false;
    Puls::TraceRec* r = Puls::trace(trace);
    const double dt = q->sampleInterval;
    const int32_t factor = std::max(ch->compressFactor, 1);
    int32_t start = RoundReal(r->XStart / dt);
    // The smallest of three limits counts: the points the stimulus asks for, what the samples can
    // fill, and the room in the buffer.
    int64_t points = std::min<int64_t>(StimSweep::TracePoints(c.sweepNumber, seq, stim, channel), count / factor);
    points = std::min<int64_t>(points, AcqBuffers::TracePoints(slot));
    float* dst = AcqBuffers::TraceData(slot);
    if (points <= 0 || !dst)
        return true;
    int64_t made = points;
    // Zeros stand in until ComputedTraces fills the trace; the record below still gets its buffer
    // and length, which the computation relies on.
    if (!samples) {
        FillFloat(dst, int32_t(points), 0.0);
    } else {
        if (ch->zeroSegment > 0 && ch->adMode < VirtualTrace)
            ZeroFromSegment(count, scale, offset, samples, channel, stim, trace, accumulate, leakPhase);
        // With hardware leak compensation the amplifier makes the main pulse's leak output from
        // the summed response on the input it took over; it is kept for the main pulse.
        if (leakPhase && q->spareByte == 1 && r->LeakTraces == 0 && c.leakPosition >= 0
            && c.leakPosition < c.adCount && samples == c.adBuffers[c.leakPosition] && count > 0) {
            if (c.leakResponse.size() < size_t(count))
                c.leakResponse.resize(size_t(count));
            // The first pulse, or one with a different number of samples than the sum so far,
            // starts the sum anew; otherwise it is added. Factor 1 keeps every raw sample, since
            // the response goes back out at the sample rate and not at the trace's.
            const bool add = c.leakIndex > 1 && c.leakResponsePoints == count;
            Compress(samples, c.leakResponse.data(), count, 1, 0, scale, offset, 0, 0, add, false, false);
            c.leakResponsePoints = count;
            // This must come after ZeroFromSegment, which has just added this pulse to ZeroOffset,
            // so that reference and response cover the same pulses.
            c.leakReference = ch->zeroSegment > 0 && ch->adMode < VirtualTrace ? r->ZeroOffset : 0;
        }
        // Equal point counts mean that the main pulse has no non-stored segments, and leak phases
        // contain none, so here the trace data are one unbroken stretch of samples.
        if (c.leakPoints == c.mainPoints || leakPhase) {
            // XStart counts the main pulse's time, including its non-stored segments. A leak phase
            // lacks them, so the start is taken again without that time: data starting at 30 ms
            // with 10 ms not stored begin at 20 ms.
            if (leakPhase && c.leakPoints != c.mainPoints) {
                double nonStored = 0;
                const double dataStart = StimSweep::DataStartTime(c.sweepNumber, seq, &nonStored);
                start = std::max(RoundReal((dataStart - nonStored) / dt), 0);
            }
            start = std::clamp(start, 0, count);
            const int64_t raw = std::min<int64_t>(points * factor, count - start);
            made = raw / factor;
            CompressSegment(channel, trace, samples + start, dst, scale, offset, int32_t(raw), factor,
                            ch->compressSkip, ch->compressOffset, ch->compressFlags, mask, accumulate);
        } else {
            // Main pulse with non-stored segments: only the stored segments become trace data.
            int64_t at = 0, out = 0, carry = 0;
            for (int k = 1; k <= Tree::childCount(stim) && out < points; ++k) {
                TreeNode seg = Tree::childNode(stim, k);
                if (!StimSweep::SegmentInSweep(c.sweepNumber, seq, seg))
                    continue;
                int64_t length = RoundReal(StimSweep::SegmentDuration(c.sweepNumber, seq, stim, seg) / dt);
                if (!StimSweep::IsStoredSegment(seg)) {
                    at += length;
                    continue;
                }
                length += carry;
                // Samples too few for a last group are handed on to the next stored segment, so
                // the point grid runs on across the boundary. At factor 4, two adjoining segments
                // of 10 samples give 2 points with 2 samples carried, then 12 samples and 3
                // points, 5 in all instead of 4.
                carry = factor > 1 ? length % factor : 0;
                const int64_t from = std::max<int64_t>(at, start);
                // A segment lying wholly before the trace's start gives a negative value here,
                // which the test against factor below passes over.
                int64_t raw = std::min<int64_t>(length - carry - (from - at), count - from);
                // Limits the stretch to the points still free in the destination.
                raw = std::min<int64_t>(raw, (points - out) * factor);
                if (raw >= factor) {
                    CompressSegment(channel, trace, samples + from, dst + out, scale, offset, int32_t(raw), factor,
                                    ch->compressSkip, ch->compressOffset, ch->compressFlags, mask, accumulate);
                    out += raw / factor;
                }
                at += length - carry;
            }
            made = out;
        }
    }
    // The record only borrows the buffer, which belongs to AcqBuffers. The lengths are the points
    // really made, which can be fewer than the room allowed.
    r->SampleBuffer = dst;
    r->BufferBytes = AcqBuffers::TraceBytes(slot);
    r->DataPoints = r->LoadedPoints = int32_t(made);
    r->LoadedFirst = 0;
    return true;
}

// Handles the phase that has just been read: leakIndex 0 is the main pulse and fills the traces
// that are not leaks, leakIndex n is the nth leak pulse and fills leak traces only. A failure part
// way leaves the earlier traces of the sweep already made.
bool MakeTraces(int32_t count)
{
    Context& c = C();
    if (!c.sweep || !c.bundleSeq)
        return false;
    const bool leakPhase = c.leakIndex > 0;
    for (int k = 1; k <= Tree::childCount(c.sweep); ++k) {
        TreeNode t = Tree::childNode(c.sweep, k);
        Puls::TraceRec* r = Puls::trace(t);
        TreeNode ch = ChannelOf(t);
        if (!ch || chanRec(ch)->adMode == AdOff)
            continue;
        const ChannelRec* cr = chanRec(ch);
        bool accumulate = false;
        if (!leakPhase) {
            if (IsLeak(r))
                continue;
        } else {
            if (!IsLeak(r))
                continue;
            // A leak trace with LeakTraces 0 sums all pulses: the first one overwrites what an
            // earlier sweep left in the buffer, later ones add. Any other value keeps that one
            // pulse alone, so LeakTraces 2 is filled only while leakIndex is 2.
            if (r->LeakTraces == 0)
                accumulate = c.leakIndex > 1;
            else if (r->LeakTraces != c.leakIndex)
                continue;
        }
        double scale = 1, offset = 0;
        int32_t mask = 0;
        // Both digital modes keep this number, so they read the same entry of the AD list and
        // differ only in their mask.
        int input = 16;
        bool computed = false;
        switch (cr->adMode) {
        case DigitalWordIn:
            mask = -1;
            break;
        case DigitalInput:
            // The clamp keeps the bit within the 16-bit word; bit 3 gives the mask 8.
            mask = 1 << std::clamp<int>(cr->digOutBit, 0, 15);
            break;
        case AnalogInput:
            input = cr->adChannel;
            AnalogScaling(t, input, scale, offset);
            if (amplLinks().traceScalingFactors)
                amplLinks().traceScalingFactors(c.bundleSeq, t, input, scale, offset);
            break;
        default:
            computed = true;
        }
        // Only the scale changes sign, not the offset. It has to happen before MakeTrace, so that
        // samples, zero offset and the kept leak response all get the same sign.
        if (leakPhase) {
            TreeNode stim = StimSweep::ChannelStimChannel(ch, c.bundleSeq);
            if (stim && InvertLeak(stim))
                scale = -scale;
        }
        const int16_t* samples = nullptr;
        if (!computed) {
            const int16_t* at = std::find(c.adList, c.adList + c.adCount, int16_t(input));
            if (at == c.adList + c.adCount) {
                detail::ErrorLine("AD-channel not found in input data!");
                return false;
            }
            samples = c.adBuffers[at - c.adList];
        }
        if (!MakeTrace(count, scale, offset, samples, ch, t, BufferIndex(t), mask, accumulate, leakPhase))
            return false;
    }
    return true;
}

// Turns each summed leak trace into the mean response, scaled up to the full pulse. Must run once
// per sweep, after the last leak pulse, as a second pass would divide again; traces of single
// pulses stay as recorded.
bool AverageLeaks()
{
    Context& c = C();
    const int32_t leaks = std::max(seqRec(c.bundleSeq)->leaks, 0);
    if (leaks <= 0)
        return true;
    for (int k = 1; k <= Tree::childCount(c.sweep); ++k) {
        TreeNode t = Tree::childNode(c.sweep, k);
        Puls::TraceRec* r = Puls::trace(t);
        if (!IsLeak(r) || r->LeakTraces != 0 || !r->SampleBuffer)
            continue;
        TreeNode ch = ChannelOf(t);
        TreeNode stim = ch ? StimSweep::ChannelStimChannel(ch, c.bundleSeq) : nullptr;
        const double size = stim ? chanRec(stim)->leakSize : 0;
        // With 4 leaks of size 0.25 the factor is 1 / (0.25 * 4) = 1: four quarter-size responses
        // add up to one full response. A negative size also turns the sign. Size 0 counts as 1 and
        // leaves the plain mean.
        const double b = size != 0 ? 1.0 / (size * leaks) : 1.0 / leaks;
        ScaleOffsetFloat(r->SampleBuffer, r->SampleBuffer, r->LoadedPoints, b, -r->ZeroOffset * b);
        // The summed offset has just been taken out of the samples; cleared, it cannot be
        // subtracted a second time in FinishTraces.
        r->ZeroOffset = 0;
    }
    return true;
}

// Works in place and needs the leak traces already averaged by AverageLeaks. With spareByte 1 the
// amplifier compensates the leak itself, so subtracting here would remove it twice. A missing leak
// trace ends the pass, with the traces before it already subtracted.
bool SubtractLeaks()
{
    Context& c = C();
    if (seqRec(c.bundleSeq)->spareByte == 1)
        return true;
    for (int k = 1; k <= Tree::childCount(c.sweep); ++k) {
        TreeNode t = Tree::childNode(c.sweep, k);
        Puls::TraceRec* r = Puls::trace(t);
        if (IsLeak(r) || r->LeakTraceId == 0 || !r->SampleBuffer)
            continue;
        TreeNode leak = TraceById(c.sweep, r->LeakTraceId, true);
        if (!leak || !Puls::trace(leak)->SampleBuffer) {
            detail::ErrorLine("leak trace missing!");
            return false;
        }
        const Puls::TraceRec* l = Puls::trace(leak);
        SubFloat(r->SampleBuffer, l->SampleBuffer, r->SampleBuffer, std::min(r->LoadedPoints, l->LoadedPoints));
        TreeNode ch = ChannelOf(t);
        // Without the link RestoreLeaks passes the trace over, so for leakStore 3 the subtraction
        // is final.
        if (!ch || chanRec(ch)->leakStore == 3)
            r->LeakTraceId = 0;
    }
    return true;
}

// Undoes SubtractLeaks by adding the same leak samples back over the same number of points, so the
// leak traces must not change in between. A leak trace that is missing is passed over without an
// error.
void RestoreLeaks()
{
    Context& c = C();
    if (links().displaySubtractsLeak && links().displaySubtractsLeak())
        return;
    if (seqRec(c.bundleSeq)->spareByte == 1)
        return;
    for (int k = 1; k <= Tree::childCount(c.sweep); ++k) {
        TreeNode t = Tree::childNode(c.sweep, k);
        Puls::TraceRec* r = Puls::trace(t);
        if (IsLeak(r) || r->LeakTraceId == 0 || !r->SampleBuffer)
            continue;
        TreeNode leak = TraceById(c.sweep, r->LeakTraceId, true);
        if (leak && Puls::trace(leak)->SampleBuffer)
            AddFloat(r->SampleBuffer, Puls::trace(leak)->SampleBuffer, r->SampleBuffer,
                     std::min(r->LoadedPoints, Puls::trace(leak)->LoadedPoints));
    }
}

namespace {

// The display slot by which build instructions name a trace of the current sweep (its
// position when it has none), as continuous acquisition numbers them.
int SlotOf(TreeNode t, int position)
{
    const int32_t shown = Puls::trace(t)->TraceSlot;
    return shown >= 1 && shown <= kMaxTraces ? shown : position;
}

const float* SweepTraceLookup(int slot, int64_t first, int32_t count)
{
    TreeNode sweep = C().sweep;
    for (int k = 1; k <= Tree::childCount(sweep); ++k) {
        TreeNode t = Tree::childNode(sweep, k);
        const Puls::TraceRec* r = Puls::trace(t);
        if (SlotOf(t, k) != slot)
            continue;
        // The whole stretch must lie within the loaded points: of 1000 points, 100 from 900 on are
        // given, 101 are refused with null.
        if (!r->SampleBuffer || first < 0 || first + count > r->LoadedPoints)
            return nullptr;
        return r->SampleBuffer + first;
    }
    return nullptr;
}

// The link kinds (a computed channel's AD number) of the traces the lock-in and the chirp
// analysis make from their stimulus channel.
constexpr int kLockInKinds[2] = {1, 14};
constexpr int kChirpKinds[2] = {21, 28};

// A computed trace made by its build instruction. Lock-in and chirp traces (their link kinds
// on a stimulus channel used for that) have their own computation; any other computed trace
// is made here, whatever its stimulus channel is used for: left alone it would be stored as
// zeros.
bool IsComputed(TreeNode t)
{
    TreeNode ch = ChannelOf(t);
    if (!ch || chanRec(ch)->adMode != VirtualTrace || chanRec(ch)->buildInstruction[0] == 0 || IsLeak(Puls::trace(t)))
        return false;
    TreeNode stim = StimSweep::ChannelStimChannel(ch, C().bundleSeq);
    if (!stim)
        return true;
    const int kind = chanRec(ch)->adChannel;
    const auto within = [kind](const int (&range)[2]) { return kind >= range[0] && kind <= range[1]; };
    const uint32_t flags = chanRec(stim)->flags;
    // Both the flag and the kind range, ends included, must match: kind 5 is left to the lock-in
    // on a channel flagged for it, but is made from its instruction on any other.
    return !((flags & ChannelFlag::LockIn) && within(kLockInKinds)) && !((flags & ChannelFlag::Chirp) && within(kChirpKinds));
}

// A computed trace stored as 16-bit samples keeps its values only under a factor that fits
// them: whole numbers within the 16-bit range keep the factor 1, anything else gets the factor
// that spreads the largest magnitude over the 16-bit range, so fractions are not rounded away
// and large values are not clipped.
void FitStoredFactor(Puls::TraceRec* r)
{
    if (r->DataFormat != 0 || !r->SampleBuffer || r->LoadedPoints <= 0)
        return;
    double largest = 0;
    bool whole = true;
    for (int32_t i = 0; i < r->LoadedPoints; ++i) {
        const double v = r->SampleBuffer[i];
        // Infinite or undefined values do not count, as one of them would spoil the factor for the
        // whole trace.
        if (!std::isfinite(v))
            continue;
        largest = std::max(largest, std::fabs(v));
        whole = whole && v == std::nearbyint(v);
    }
    // A trace of zeros keeps its factor, since a factor of 0 could not be divided by. Whole
    // numbers up to 32767 keep theirs too; a largest value of 0.5 gives 0.5 / 32767, about
    // 0.0000153.
    if (largest == 0 || (whole && largest <= 32767))
        return;
    r->DataFactor = r->ScaleFactor = largest / 32767;
}

} // namespace

// Evaluates the instruction over all loaded points straight into the trace's own buffer. The trace
// must have a channel, which IsComputed has made sure of for ComputedTraces. Without samples it
// returns true and leaves the message as it was.
bool ComputeTrace(TreeNode trace, char* message, int bound)
{
    Puls::TraceRec* r = Puls::trace(trace);
    if (!r->SampleBuffer || r->LoadedPoints <= 0)
        return true;
    const int slot = SlotOf(trace, Tree::nodeIndex(trace));
    return AcqControl::EvaluateInstruction(chanRec(ChannelOf(trace))->buildInstruction, slot, 0, r->LoadedPoints,
                                           r->SampleBuffer, SweepTraceLookup, message, bound);
}

// The photometry traces of a sweep read at once get their points as a continuous sweep's get
// them step by step: the wavelength traces lose their background, then ratio and calcium
// are made from them. Its ROI traces take the imaging program's values that came.
static void PhotometryTraces()
{
    Context& c = C();
    const auto convert = AcqControl::links().photometryConvert;
    bool rois = false;
    for (int k = 1; k <= Tree::childCount(c.sweep); ++k) {
        TreeNode ch = ChannelOf(Tree::childNode(c.sweep, k));
        rois = rois || (ch && chanRec(ch)->photoTrace >= 11 && chanRec(ch)->photoTrace <= 15);
    }
    // The imaging values are fetched even when no photometry conversion is linked, hence before
    // the test on convert.
    if (rois && links().imagingSweepValues)
        links().imagingSweepValues();
    if (!convert)
        return;
    // Modes 1 to 3 are corrected in the first pass and modes 4 and 5 made in the second, so the
    // derived traces find corrected sources wherever they stand in the sweep.
    for (int pass = 0; pass < 2; ++pass)
        for (int k = 1; k <= Tree::childCount(c.sweep); ++k) {
            TreeNode t = Tree::childNode(c.sweep, k);
            Puls::TraceRec* r = Puls::trace(t);
            TreeNode ch = ChannelOf(t);
            const int32_t mode = ch ? chanRec(ch)->photoTrace : 0;
            if (mode < 1 || mode > 5 || (pass == 0) != (mode <= 3) || !r->SampleBuffer || IsLeak(r))
                continue;
            if (mode <= 3) {
                convert(t, r->SampleBuffer, r->LoadedPoints);
                continue;
            }
            const int32_t room = std::max(r->DataPoints, 0);
            // During the conversion the trace counts as empty. Afterwards its length is the number
            // of points the conversion reports, held between 0 and the room it was given.
            r->LoadedPoints = 0;
            r->LoadedPoints = std::clamp(convert(t, r->SampleBuffer, room), 0, room);
            r->DataPoints = r->LoadedPoints;
        }
}

// The order matters: photometry and chirp results come first, so build instructions can use them.
// Instructions then run in trace order, so one that reads a computed trace placed after it finds
// that trace not yet made. Errors are reported but do not stop the sweep, and the answer is true
// regardless.
bool ComputedTraces()
{
    Context& c = C();
    PhotometryTraces();
    if (links().computeSweepTraces)
        links().computeSweepTraces(c.sweep, c.bundleSeq);
    for (int k = 1; k <= Tree::childCount(c.sweep); ++k) {
        TreeNode t = Tree::childNode(c.sweep, k);
        Puls::TraceRec* r = Puls::trace(t);
        if (IsComputed(t)) {
            char message[256] = {};
            if (!ComputeTrace(t, message, int(sizeof message)))
                detail::ErrorLine(message);
            FitStoredFactor(r);
        }
        // The Y range is taken after the computation, as the range of the zeros filled in earlier
        // would be useless. The directives follow it, so a range they set is not overwritten.
        r->YRangeValid = 0;
        PulsTree::SetTraceYRange(t, r->SampleBuffer, r->LoadedPoints);
        TreeNode ch = ChannelOf(t);
        if (ch && chanRec(ch)->buildInstruction[0] != 0 && links().traceDirectives) {
            // The copy has one byte more than the field and starts zeroed, so the text ends
            // properly even when the instruction fills the field completely.
            char text[sizeof(ChannelRec::buildInstruction) + 1] = {};
            std::memcpy(text, chanRec(ch)->buildInstruction, sizeof text - 1);
            char message[128] = {};
            if (!links().traceDirectives(t, text, message, int(sizeof message)))
                detail::ErrorLine(message);
        }
    }
    return true;
}

// Writes the samples of each trace that has any and then appends the sweep. With no file open or a
// read-only one there is nothing to do, which counts as success.
bool StoreTraces()
{
    Context& c = C();
    if (!Bundle::IsFileOpen() || Bundle::IsReadOnly())
        return true;
    const bool seriesStored = c.store;
    int64_t restoreTo = -1;
    int replaced = 0;
    // In a series that is not stored the samples are still written, but the end of the raw data is
    // remembered here and set back afterwards, so the next write uses the same space again.
    if (!seriesStored)
        restoreTo = PulsTree::RawDataEnd();
    for (int k = 1; k <= Tree::childCount(c.sweep); ++k) {
        TreeNode t = Tree::childNode(c.sweep, k);
        Puls::TraceRec* r = Puls::trace(t);
        if (!r->SampleBuffer || r->LoadedPoints <= 0)
            continue;
        if (restoreTo < 0 && !Tree::nodeStoreFlag(t))
            restoreTo = PulsTree::RawDataEnd();
        // A repetition of an averaged sweep writes the mean over the trace's stored samples.
        const bool replace = links().averageReplaces && links().averageReplaces(t);
        if (replace) {
            if (!PulsTree::StoreTrace(t, true)) {
                detail::ErrorLine("Storing traces failed.");
                return false;
            }
            // A sweep already in the file gets its records anew; one that is not yet goes
            // there whole when the series appends it.
            if (Tree::isStored(t))
                Bundle::ReplaceTrace(t);
            ++replaced;
            continue;
        }
        // On failure the trace is taken out of the sweep, which is why the loop cannot go on from
        // here, and the raw data end goes back to its mark if there is one.
        if (!PulsTree::StoreTrace(t, false)) {
            detail::ErrorLine("Storing traces failed.");
            Bundle::NoteWriteFailure(c.sweep, QStringLiteral("the samples could not be stored"));
            PulsTree::RemoveNode(t);
            if (restoreTo >= 0)
                PulsTree::SetRawDataEnd(restoreTo);
            return false;
        }
    }
    if (restoreTo >= 0)
        PulsTree::SetRawDataEnd(restoreTo);
    // A repetition replaced the sweep that is in the file already.
    if (replaced == 0 && !AppendStoredSweep()) {
        detail::ErrorLine("Storing traces failed.");
        return false;
    }
    return true;
}

// True means that nothing failed, not that a sweep was written. The last sweep is not appended
// here: with 10 sweeps in the pool sequence, sweepNumber 9 is written and 10 is not. The pool test
// must stand before seqRec reads from it.
bool AppendStoredSweep()
{
    Context& c = C();
    // A sweep of an HT-Template cycle grows by the later positions' traces: it goes to the file
    // once the cycle has merged them (StoreTemplateSweep), never before. After the series has
    // ended (no pool sequence) there is no sweep of it left to append.
    if (c.store && c.pool && c.htMode == 0 && c.sweepNumber < seqRec(c.pool)->sweeps)
        return Bundle::AppendSweep(c.group, c.series, c.sweep, false);
    return true;
}

// Covers leak traces as well; the averaged ones arrive with a ZeroOffset of 0 because AverageLeaks
// has already removed theirs.
bool FinishTraces()
{
    Context& c = C();
    for (int k = 1; k <= Tree::childCount(c.sweep); ++k)
        PulsTree::SubtractZeroOffset(Tree::childNode(c.sweep, k));
    return true;
}

} // namespace SeriesSetup

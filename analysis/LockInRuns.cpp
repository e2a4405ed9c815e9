// The lock-in computation runs: one sweep after acquisition or in a recalculation (with the
// module's static context), the online list of contexts during continuous acquisition, the
// walk over the lock-in segments of a sweep with its skipped blocks, and the way results become
// lock-in trace records of the recording tree. Core thread only.
#include "analysis/LockInCalc.h"

#include "acquisition/StimSweep.h"
#include "analysis/LockInTraces.h"
#include "app/Alert.h"
#include "base/ServiceHooks.h"
#include "trees/AmpTree.h"
#include "trees/NodeAccess.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace LockInCalc {

namespace {

using namespace Stim;

// Quiet NaN stands for a point without a computed value. Output buffers start filled with it and
// skipped blocks are marked with it, so such a point can't be mistaken for a measured zero.
const float kNaNf = std::numeric_limits<float>::quiet_NaN();

// One context is reused by every ComputeSweep call. Its output buffers are freed at the start and
// on both ways out, so no results are carried in it from one sweep to the next.
LockInContext gStatic;
// Head of a singly linked list chained through Next. The contexts are owned here: PrepareOnline
// creates them and FreeContexts deletes them.
LockInContext* gOnline = nullptr;
// Borrowed from the caller of PrepareOnline and never freed here. It is indexed by TraceSlot - 1
// and must stay valid until FreeContexts sets it back to null.
int32_t* gCounters = nullptr;

void WriteError(const char* text) { ServiceHooks::Get().writeError(text); }

Puls::TraceRec* T(TreeNode t) { return Puls::trace(t); }

// Whether any of the n samples at x sits at the rail of the converter the trace was recorded
// through: the current there is not the cell's.
bool AtTheRail(const Puls::TraceRec* t, const float* x, int64_t n)
{
    if (!t || !x || n <= 0)
        return false;
    const double limit = Puls::RailOf(*t);
    // The comparison includes the limit itself, and one sample is enough. A NaN sample compares
    // false and so does not count as clipped.
    for (int64_t i = 0; i < n; ++i)
        if (std::fabs(double(x[i])) >= limit)
            return true;
    return false;
}

// One step of the converter the trace was recorded through, in its units; 0 when its samples
// are not the converter's.
double SourceStepOf(const Puls::TraceRec* t)
{
    // A missing trace is given an infinite rail, so it takes the same way out as a trace without a
    // finite rail and yields 0. A rail of 32.76 gives a step of 0.001.
    const double rail = t ? Puls::RailOf(*t) : HUGE_VAL;
    return std::isfinite(rail) ? rail / 32760.0 : 0.0;
}

// Sweep numbers passed to StimSweep start at 1, so a missing sweep or a SweepCount of 0 is treated
// as the first one.
int32_t SweepNumber(TreeNode sweep) { return sweep ? std::max(Puls::sweep(sweep)->SweepCount, 1) : 1; }

// Channel numbers are 1-based positions among the sequence's children. 0 means not found or no
// sequence, and ChannelAt turns that 0 back into a null node.
int32_t ChannelIndex(TreeNode sequence, TreeNode channel)
{
    for (int32_t i = 1; sequence && i <= Tree::childCount(sequence); ++i)
        if (Tree::childNode(sequence, i) == channel)
            return i;
    return 0;
}

TreeNode ChannelAt(TreeNode sequence, int32_t index)
{
    return sequence && index >= 1 && index <= Tree::childCount(sequence) ? Tree::childNode(sequence, index) : nullptr;
}

// Samples a trace holds in memory, from its first sample.
int64_t HeldSamples(TreeNode trace)
{
    const Puls::TraceRec* r = T(trace);
    // Callers index SampleBuffer from 0 as the trace's first sample, so a buffer whose loaded part
    // begins later in the trace counts as holding nothing.
    if (!r || !r->SampleBuffer || r->LoadedFirst != 0)
        return 0;
    int64_t n = std::max(r->LoadedPoints, 0);
    // The larger of the loaded points and the buffer's capacity counts, so a trace laid out but
    // not yet filled still offers its room. With 100 loaded points and a 4096 byte buffer the
    // result is 1024.
    if (r->BufferBytes > 0)
        n = std::max<int64_t>(n, r->BufferBytes / int64_t(sizeof(float)));
    return n;
}

// The lock-in trace channel of a kind that takes its input from the sequence channel `source`.
TreeNode LockInChannelOf(TreeNode sequence, int32_t source, int32_t kind)
{
    for (int32_t i = 1; sequence && i <= Tree::childCount(sequence); ++i) {
        TreeNode q = Tree::childNode(sequence, i);
        if (LockInTraces::IsLockInChannel(q) && chanRec(q)->linkedChannel == source && chanRec(q)->adChannel == kind)
            return q;
    }
    return nullptr;
}

bool LinkedTo(TreeNode trace, int32_t source)
{
    return LockInTraces::IsLockInTrace(trace) && T(trace)->SourceChannel == source;
}

// Kind 7, the average cycle, has no range of its own and falls to 0.0 with unknown kinds.
// SetDefaultYRange leaves kind 7 alone so that this 0.0 does not replace the range copied from the
// source.
double YRangeOf(int32_t kind)
{
    const LockInRecord& p = Params();
    switch (kind) {
    case 1: return p.YRange_CM;
    case 2: return p.YRange_GM;
    case 3: return p.YRange_GS;
    case 4: return p.YRange_RealY;
    case 5: return p.YRange_ImagY;
    case 6: return p.YRange_DC;
    case 8: return p.YRange_CV;
    case 9: return p.YRange_GP;
    case 10: return p.YRange_AdmitY;
    case 11: return p.YRange_Phase;
    case 12: return p.YRange_RealZ;
    case 13: return p.YRange_ImagZ;
    case 14: return p.YRange_ImpZ;
    default: return 0.0;
    }
}

// Marks e points as NaN in every output buffer, starting at NextPoint but without moving it; the
// caller advances NextPoint afterwards. NextPoint is taken modulo OutputPoints.
void MarkPoints(LockInContext& c, int32_t e)
{
    if (e <= 0 || c.OutputPoints <= 0)
        return;
    const int32_t b = c.NextPoint % c.OutputPoints;
    // A run that would pass the buffer's end is dropped whole, not shortened: with 100 output
    // points and NextPoint at 95, e = 10 marks nothing. This keeps the fill below inside the
    // allocation.
    if (int64_t(b) + e > c.OutputPoints)
        return;
    for (float* o : c.Output)
        if (o)
            std::fill(o + b, o + b + e, kNaNf);
}

// The zero offset of a point kind: the mean over its lock-in channel's zero segment.
void SetTraceZeroOffset(LockInContext& c, TreeNode trace)
{
    TreeNode q = LockInChannelOf(c.Sequence, c.SourceChannel, T(trace)->AdcChannel);
    if (q && chanRec(q)->zeroSegment > 0)
        PulsTree::ZeroOffsetFromSegment(c.Sweep, trace, c.Sequence, chanRec(q)->zeroSegment, 0.0, 1.0);
}

bool DataFileReadOnly()
{
    const PulsTree::Links& l = PulsTree::links();
    return l.bundleReadOnly && l.bundleReadOnly();
}

} // namespace

// The walk's own search for the next stored segment with points, after acquisition.
bool FindLockInSegment(LockInContext& c)
{
    TreeNode timing = StimSweep::TimingChannel(c.SineChannel);
    if (!timing)
        return false;
    // SegmentIndex is where the search resumes, not the segment found last. A later
    // dataStartSegment moves the start forward, so segments before the stored data are not looked
    // at.
    int32_t k = std::max(c.SegmentIndex, 1);
    const int32_t start = seqRec(c.Sequence)->dataStartSegment;
    if (start > 0 && start >= k)
        k = start;
    // The span must be counted in samples of the recorded trace, so the sequence's interval is
    // stretched by the input channel's compression. An interval of 10 us with a factor of 4 gives
    // 40 us per sample.
    const double interval =
        seqRec(c.Sequence)->sampleInterval * std::max(c.AdChannel ? chanRec(c.AdChannel)->compressFactor : 1, 1);
    for (; k <= Tree::childCount(timing); ++k) {
        TreeNode seg = Tree::childNode(timing, k);
        if (!StimSweep::IsStoredSegment(seg))
            continue;
        int32_t first = 0, points = 0;
        StimSweep::SegmentSpan(SweepNumber(c.Sweep), c.Sequence, c.SineChannel, interval, k, first, points);
        if (points <= 0)
            continue;
        c.Segment = seg;
        c.CurrentClass = segRec(seg)->segClass;
        c.SegmentStart = first;
        c.SegmentPoints = points;
        // The next call goes on behind this segment. Without the + 1 the loop in ComputeSweep
        // would find the same segment forever.
        c.SegmentIndex = k + 1;
        return true;
    }
    return false;
}

namespace {

// Stores one result by lending the caller's buffer to the trace record for the duration of the
// write. The buffer stays the caller's, so the record's own pointer is put back whether or not the
// write succeeded.
bool StoreTrace(LockInContext& c, TreeNode trace, const float* buffer, int32_t kind)
{
    // An average trace is one sine cycle long; the other kinds have one point per block walked so
    // far, skipped blocks included.
    const int32_t n = kind == 7 ? c.PointsPerCycle : c.NextPoint;
    bool flag = false;
    const bool readOnly = DataFileReadOnly();
    // The traces of a read-only data file go to the scratch file, which must be open for them.
    if (!PulsTree::OpenScratchFile(flag) || (readOnly && !PulsTree::ScratchFileOpen()))
        return false;
    bool replace = !readOnly || (trace && T(trace)->InScratchFile);
    if (trace) {
        // Old data may be replaced only if it lies in the file being written and is at least as
        // long as the new. A trace of 500 points can take 480 in place, but not 520. The old
        // DataPoints must be read here, before it is overwritten with n below.
        replace = replace && T(trace)->DataPoints >= n;
        PulsTree::FreeTraceData(trace);
    } else {
        trace = PulsTree::NewTrace(c.Sweep, 0);
        if (!trace) {
            WriteError("LockIn: could not create Trace");
            return false;
        }
        PulsTree::assignSlot(trace);
        T(trace)->Mark = Puls::sweep(c.Sweep)->Mark;
        replace = false;
    }
    FillTraceHeader(c, trace, kind);
    Puls::TraceRec* r = T(trace);
    float* saved = r->SampleBuffer;
    r->SampleBuffer = const_cast<float*>(buffer);
    r->DataPoints = r->LoadedPoints = n;
    r->LoadedFirst = 0;
    r->BufferBytes = int32_t(int64_t(n) * int64_t(sizeof(float)));
    r->InScratchFile = readOnly ? 1 : 0;
    SetDefaultYRange(trace);
    ResetYRange(trace);
    if (kind != 7)
        SetTraceZeroOffset(c, trace);
    const bool ok = PulsTree::StoreTrace(trace, replace);
    // The lent buffer belongs to the context or to a local vector and is freed soon after. Leaving
    // it in the record would leave a dangling pointer, and the loaded counts are cleared because
    // these samples are no longer attached.
    r->SampleBuffer = saved;
    r->LoadedPoints = 0;
    r->BufferBytes = 0;
    if (!ok)
        WriteError("LockIn: could not store Trace");
    return ok;
}

TreeNode FirstOfKind(LockInContext& c, int32_t kind)
{
    for (int32_t i = 1; i <= Tree::childCount(c.Sweep); ++i) {
        TreeNode t = Tree::childNode(c.Sweep, i);
        if (LinkedTo(t, c.SourceChannel) && T(t)->AdcChannel == kind)
            return t;
    }
    return nullptr;
}

// Stores every kind that is switched on or already has a trace in the sweep, so an existing trace
// is refreshed even when its create flag is off. New traces are appended in the order of the
// table. The first failure ends the loop, and traces stored before it stay stored.
bool StoreAllTraces(LockInContext& c)
{
    const LockInRecord& p = Params();
    const struct {
        int32_t kind;
        uint8_t create;
    } order[14] = {{4, p.CreateRealY}, {5, p.CreateImagY}, {10, p.CreateAdmitY}, {11, p.CreatePhase},
                   {12, p.CreateRealZ}, {13, p.CreateImagZ}, {14, p.CreateImpZ}, {1, p.CreateCM},
                   {2, p.CreateGM},    {3, p.CreateGS},    {6, p.CreateDC},     {7, p.CreateAvg},
                   {8, p.CreateCV},    {9, p.CreateGP}};
    // Declared outside the loop because StoreTrace works on its memory through a plain pointer. It
    // holds the scaled copy, so the sums in AvgCycle remain unscaled.
    std::vector<float> avg;
    for (const auto& o : order) {
        TreeNode existing = FirstOfKind(c, o.kind);
        if (!existing && !o.create)
            continue;
        const float* buffer;
        if (o.kind == 7) {
            avg.assign(c.AvgCycle.begin(), c.AvgCycle.end());
            // AvgCycle is divided by TotalCycles to give the mean cycle. With no cycles the factor
            // is NaN, which makes the whole trace NaN instead of a flat zero line.
            const float f = c.TotalCycles > 0 ? float(1.0 / c.TotalCycles) : kNaNf;
            for (float& v : avg)
                v *= f;
            buffer = avg.data();
        } else {
            // Kind 7 is the one kind in the table without an output buffer and is handled above,
            // so OutputOfKind does not return -1 here.
            buffer = c.Output[OutputOfKind(o.kind)];
        }
        if (!buffer || !StoreTrace(c, existing, buffer, o.kind))
            return false;
    }
    return true;
}

// Copies the context's results into the buffer the trace already has in memory. Callers check
// HeldSamples first, since the code writes through SampleBuffer without testing it.
void CopyTraceData(LockInContext& c, TreeNode trace)
{
    Puls::TraceRec* r = T(trace);
    if (r->AdcChannel == 7) {
        const int32_t n = std::min<int64_t>(c.PointsPerCycle, HeldSamples(trace));
        const float f = c.TotalCycles > 0 ? float(1.0 / c.TotalCycles) : kNaNf;
        for (int32_t i = 0; i < n; ++i)
            r->SampleBuffer[i] = c.AvgCycle[size_t(i)] * f;
        r->DataPoints = r->LoadedPoints = n;
        r->BufferBytes = int32_t(n * int32_t(sizeof(float)));
        return;
    }
    const int k = OutputOfKind(r->AdcChannel);
    const int64_t held = HeldSamples(trace);
    const int64_t n = std::min<int64_t>(std::max(c.NextPoint, 0), held);
    // Skips the copy when the trace already uses the output buffer itself, and never reads past
    // OutputPoints.
    if (k >= 0 && c.Output[k] && c.Output[k] != r->SampleBuffer)
        std::copy(c.Output[k], c.Output[k] + std::min<int64_t>(n, c.OutputPoints), r->SampleBuffer);
    // Room behind the last point reached is zeroed. With NextPoint at 90 and 100 samples held, 90
    // points are copied and the last 10 are set to 0.
    std::fill(r->SampleBuffer + n, r->SampleBuffer + held, 0.0f);
}

// Counterpart of StoreAllTraces for a sweep just acquired: nothing is created or written to a
// file. All linked traces held in memory are filled, not just the first of each kind.
bool UpdateTraces(LockInContext& c)
{
    for (int32_t i = 1; i <= Tree::childCount(c.Sweep); ++i) {
        TreeNode t = Tree::childNode(c.Sweep, i);
        if (!LinkedTo(t, c.SourceChannel) || !HeldSamples(t))
            continue;
        FillTraceHeader(c, t, T(t)->AdcChannel);
        CopyTraceData(c, t);
        SetDefaultYRange(t);
        ResetYRange(t);
        // The average cycle keeps the offset FillTraceHeader copied from the source. The other
        // kinds get theirs from the zero segment of their own channel, which needs the points
        // already copied.
        if (T(t)->AdcChannel != 7)
            SetTraceZeroOffset(c, t);
    }
    return true;
}

void WriteSourceResults(LockInContext& c)
{
    Puls::TraceRec* s = T(c.SourceTrace);
    s->TraceValue1 = c.SumCM;
    s->TraceValue2 = c.SumGM;
    s->TraceValue3 = c.SumGS;
    s->TraceValue4 = c.MeanPhase;
}

// Used at the end of an online sweep. Point traces get their headers here but no samples, because
// the acquisition has been collecting those through TakeOnlinePoints; only an average trace with a
// buffer of its own is filled.
void WriteResults(LockInContext& c)
{
    if (!c.SourceTrace) {
        const ServiceHooks::Table& nb = ServiceHooks::Get();
        nb.writeLine("LockIn Error: The selected Parent Trace is not valid.");
        nb.writeLine("Please check your settings in the LockIn Configuration dialog");
        nb.writeLine("");
        return;
    }
    WriteSourceResults(c);
    for (int32_t i = 1; i <= Tree::childCount(c.Sweep); ++i) {
        TreeNode t = Tree::childNode(c.Sweep, i);
        // The online average trace holds nothing yet: the acquisition takes its cycle next.
        if (t == c.AvgTrace && LinkedTo(t, c.SourceChannel) && !HeldSamples(t)) {
            FillTraceHeader(c, t, T(t)->AdcChannel);
            continue;
        }
        if (!LinkedTo(t, c.SourceChannel) || !HeldSamples(t))
            continue;
        FillTraceHeader(c, t, T(t)->AdcChannel);
        if (T(t)->AdcChannel == 7)
            CopyTraceData(c, t);
    }
}

// The sweep's lock-in traces of the context's source, the first of each kind, are filled
// from the context's own output buffers: the acquisition asks for their new points and keeps
// them in its page buffers. Their headers are set before anything is written, so the file
// gets float points at the lock-in's X axis.
bool AttachOnlineTraces(LockInContext& c)
{
    if (!AllocOutputs(c))
        return false;
    for (int32_t i = 1; i <= Tree::childCount(c.Sweep); ++i) {
        TreeNode t = Tree::childNode(c.Sweep, i);
        if (!LinkedTo(t, c.SourceChannel))
            continue;
        // A negative index means a kind with no per-point buffer, so the trace becomes the
        // context's AvgTrace instead of entering OutputTrace.
        const int k = OutputOfKind(T(t)->AdcChannel);
        if (k < 0) {
            // Its header before the file is laid out, as for the point traces: its cycle is
            // written at the sweep's end in the float format.
            if (!c.AvgTrace) {
                c.AvgTrace = t;
                FillTraceHeader(c, t, T(t)->AdcChannel);
            }
            continue;
        }
        if (c.OutputTrace[k])
            continue;   // the first trace of a kind
        c.OutputTrace[k] = t;
        FillTraceHeader(c, t, T(t)->AdcChannel);
        SetDefaultYRange(t);
    }
    return true;
}

// For a segment that is not stored no output points are made, but the slot counters still move on,
// in source samples: 3 blocks of 200 samples add 600 to the counter of each attached output trace
// with a slot of 1 or more.
void AdvanceUnstored(LockInContext& c, int32_t d)
{
    if (!gCounters)
        return;
    for (TreeNode t : c.OutputTrace) {
        const int32_t slot = t ? T(t)->TraceSlot : 0;
        if (slot >= 1)
            gCounters[slot - 1] += d * c.PointsPerBlock;
    }
}

// Samples an online input holds in its buffer: the acquisition's page buffer holds its
// points from the page's first one.
int64_t InputHeld(TreeNode trace)
{
    const Puls::TraceRec* r = T(trace);
    return r && r->SampleBuffer ? std::max(r->LoadedPoints, 0) : 0;
}

// One block made of the carried samples: detected, skipped or passed over as its segment is.
void TakeCarriedBlock(LockInContext& c)
{
    if (!StimSweep::IsStoredSegment(c.Segment)) {
        AdvanceUnstored(c, 1);
        return;
    }
    const size_t block = size_t(c.PointsPerBlock);
    // The carry must be exactly one block long, or the detection would read past it. A block of
    // the wrong length or of another segment class is marked as skipped, yet still takes up one
    // point so that later points keep their place in time.
    if (c.CurrentClass == c.SegmentClass && c.CarrySource.size() == block) {
        int64_t offset = 0;
        DetectBlock(c, c.CarrySource.data(), c.VmonTrace && c.CarryVmon.size() == block ? c.CarryVmon.data() : nullptr,
                    offset);
        ComputePoint(c, c.NextPoint);
    } else {
        SkipSegmentPoints(c, 1);
    }
    ++c.NextPoint;
}

// The four setup steps run in this order and the first failure skips the rest. The zero offsets
// are taken from the trace records once here, so a later change of a record does not reach the
// running sweep.
bool SetupForSweep(LockInContext& c)
{
    if (!SetupContext(c) || !UseMeasuredCalibration(c) || !UseCalculatedCalibration(c) || !SetupPLPhase(c))
        return false;
    c.ZeroOffsetOn = links().subtractZeroOffset && links().subtractZeroOffset();
    c.SourceZero = c.SourceTrace ? T(c.SourceTrace)->ZeroOffset : 0.0;
    c.VmonZero = c.VmonTrace ? T(c.VmonTrace)->ZeroOffset : 0.0;
    return true;
}

void FreeContexts()
{
    while (gOnline) {
        // Next must be read before the context is deleted. The output buffers need their own call
        // because they are freed through FreeOutputs.
        LockInContext* next = gOnline->Next;
        FreeOutputs(*gOnline);
        delete gOnline;
        gOnline = next;
    }
    gCounters = nullptr;
}

// Accepts a real input channel whose linked channel is an analog output used for the lock-in.
// Several lock-in channels may name the same input; the search through the list lets only the
// first create a context, so the input is not detected twice.
bool IsNewSourceChannel(TreeNode sequence, TreeNode t)
{
    if (!t || chanRec(t)->adMode == VirtualTrace)
        return false;
    TreeNode s = ChannelAt(sequence, chanRec(t)->linkedChannel);
    if (!s || !LockInTraces::UseForLockIn(s) || chanRec(s)->daMode != AnalogOutput)
        return false;
    for (LockInContext* c = gOnline; c; c = c->Next)
        if (c->AdChannel == t)
            return false;
    return true;
}

} // namespace

int OutputOfKind(int32_t kind)
{
    switch (kind) {
    case 1: return OutCM;
    case 2: return OutGM;
    case 3: return OutGS;
    case 4: return OutRealY;
    case 5: return OutImagY;
    case 6: return OutDC;
    case 8: return OutCV;
    case 9: return OutGP;
    case 10: return OutAdmitY;
    case 11: return OutPhase;
    case 12: return OutRealZ;
    case 13: return OutImagZ;
    case 14: return OutImpZ;
    default: return -1;
    }
}

bool AllocOutputs(LockInContext& c)
{
    FreeOutputs(c);
    const int32_t points = c.Sequence ? StimSweep::MaxSweepPoints(c.Sequence) : 0;
    // One output point stands for one block: 10000 sweep samples at 200 per block give 50 points.
    // A remainder shorter than a block gets no point.
    c.OutputPoints = c.PointsPerBlock > 0 ? points / c.PointsPerBlock : 0;
    // At least one element is allocated so that every output has a valid pointer, while
    // OutputPoints may still be 0 and is what the users of the buffers go by.
    const size_t n = size_t(std::max(c.OutputPoints, 1));
    for (float*& o : c.Output) {
        o = new (std::nothrow) float[n];
        if (!o) {
            // Nothing half-made is stored: what was had goes back at once.
            FreeOutputs(c);
            WriteError("LockIn: could not create Trace");
            return false;
        }
        std::fill(o, o + n, kNaNf);
    }
    return true;
}

// Pointers are set to null after deletion, so it can be called repeatedly and on a partly
// allocated context, as AllocOutputs does when an allocation fails.
void FreeOutputs(LockInContext& c)
{
    for (float*& o : c.Output) {
        delete[] o;
        o = nullptr;
    }
    c.OutputPoints = 0;
}

void SetDefaultYRange(TreeNode trace)
{
    if (!trace || T(trace)->AdcChannel == 7)
        return;
    T(trace)->YRange = YRangeOf(T(trace)->AdcChannel);
}

// The old range is invalid as soon as the data changes. It is worked out anew only when samples
// are in memory; otherwise the trace stays marked as having no valid range.
void ResetYRange(TreeNode trace)
{
    Puls::TraceRec* r = T(trace);
    if (!r)
        return;
    r->YRangeValid = 0;
    if (r->SampleBuffer && r->LoadedPoints > 0)
        PulsTree::SetTraceYRange(trace, r->SampleBuffer, r->LoadedPoints);
}

// Turns a trace record into a lock-in trace of the given kind. SourceChannel and AdcChannel set
// here are what LinkedTo and FirstOfKind later use to find it again. Without a source record
// nothing is changed.
void FillTraceHeader(LockInContext& c, TreeNode trace, int32_t kind)
{
    const Puls::TraceRec* s = T(c.SourceTrace);
    Puls::TraceRec* t = T(trace);
    if (!s || !t)
        return;
    t->AdcMode = VirtualTrace;
    t->AdcChannel = int16_t(kind);
    t->DataFormat = 2;
    t->RecordingMode = s->RecordingMode;
    t->AmplifierIndex = s->AmplifierIndex;
    t->SourceChannel = c.SourceChannel;
    t->TraceInt1 = c.SourceChannel;
    t->DataKind = int16_t(t->DataKind | Puls::KindVirtual);
    Puls::CopyAmplifierFields(t, s);
    // Sweeps averaged in the source multiply the cycles averaged by the lock-in: 4 cycles per
    // block on a source averaged 10 times gives an AverageCount of 40.
    const int32_t average = std::max(s->AverageCount, 1);
    if (kind == 7) {
        t->AverageCount = c.TotalCycles * average;
        // The average cycle is sampled like the source, so it takes over the source's X axis and
        // scaling. The point kinds below have one sample per block instead.
        t->XInterval = s->XInterval;
        t->XStart = s->XStart;
        t->ZeroOffset = s->ZeroOffset;
        t->YRange = s->YRange;
        t->YOffset = s->YOffset;
        t->YMin = s->YMin;
        t->YMax = s->YMax;
        t->YRangeValid = s->YRangeValid;
        t->DataFactor = 1.0;
        t->RawOffset = 0.0;
    } else {
        t->AverageCount = c.CyclesPerBlock * average;
        // The spacing is one block of whole sine cycles. A 1 ms period with 4 cycles per block
        // gives 4 ms, and the first point then lies 2 ms after the source's start.
        t->XInterval = LockInTraces::SinePeriod(c.SineChannel) * c.CyclesPerBlock;
        // A point stands at the middle of its block.
        t->XStart = s->XStart + 0.5 * t->XInterval;
        t->DataFactor = 1.0;
        t->RawOffset = 0.0;
    }
    LockInTraces::LabelTrace(trace, kind);
}

// Moves the context to a segment in one of two ways. With a segment given, online, false also
// means that the chunk continues the current segment; with null, the stored segments are searched
// and false ends the walk. SegmentIndex is accordingly the current segment online and the next one
// to look at otherwise.
bool NextSegment(LockInContext& c, TreeNode segment)
{
    if (segment) {
        const int32_t index = Tree::nodeIndex(segment);
        if (index == c.SegmentIndex)
            return false;
        c.Segment = segment;
        c.SegmentIndex = index;
        c.CurrentClass = segRec(segment)->segClass;
        StimSweep::SegmentSpan(SweepNumber(c.Sweep), c.Sequence, c.SineChannel,
                               c.SourceTrace ? T(c.SourceTrace)->XInterval : seqRec(c.Sequence)->sampleInterval,
                               index, c.SegmentStart, c.SegmentPoints);
    } else if (!FindLockInSegment(c)) {
        return false;
    }
    // Online contexts are Prepared and skip this, as their samples are still arriving and
    // TakeSamples applies the limit chunk by chunk.
    if (!c.Prepared) {
        // Never beyond the samples held: the source's and, with a second input, the V-monitor's.
        int64_t held = std::min<int64_t>(T(c.SourceTrace)->DataPoints, HeldSamples(c.SourceTrace));
        if (c.VmonTrace)
            held = std::min(held, HeldSamples(c.VmonTrace));
        const int64_t room = std::max<int64_t>(held - c.SegmentStart, 0);
        int64_t points = std::min<int64_t>(c.SegmentPoints, room);
        // Only whole blocks are kept. With 1050 samples held, a start at 200 and a block of 100, a
        // segment of 1000 samples is cut to 850 and then to 800.
        points -= points % std::max(c.PointsPerBlock, 1);
        c.SegmentPoints = int32_t(points);
        if (c.SegmentStart < 0 || c.SegmentPoints < c.PointsPerBlock || c.PointsPerBlock <= 0)
            return false;
    }
    const ChannelRec* sine = chanRec(c.SineChannel);
    // The level of the segment is taken relative to lockInVRev: a level of -80 with lockInVRev at
    // -10 gives -70. The scaling for amplMode 2 below applies to this difference, so both terms
    // must be in the same unit.
    c.DriveVoltage =
        StimSweep::SegmentVoltage(SweepNumber(c.Sweep), c.Sequence, c.SineChannel, c.Segment, sine->holding) -
        sine->lockInVRev;
    // A current-clamp channel holds its levels in nA, as it holds its sine amplitude: the DC
    // value is then the cell's resistance in Ohm, not a billionth of it.
    if (sine->amplMode == 2)
        c.DriveVoltage *= 1e-9;
    if (c.DriveVoltage == 0.0 && Run().externalRunning) {
        Alert::Beep();
        Alert::Ok("External Calibration not successful! V-Membrane cannot be zero.");
        return false;
    }
    return true;
}

void SkipInitialCycles(LockInContext& c)
{
    const int32_t s = chanRec(c.SineChannel)->lockInSkip;
    // Cycles are rounded up to whole blocks, since a block is skipped or used as a whole: 5 cycles
    // at 2 per block skip 3 blocks.
    c.BlocksToSkip = s > 0 ? (s + c.CyclesPerBlock - 1) / c.CyclesPerBlock : 0;
    MarkPoints(c, c.BlocksToSkip);
    // The points are marked before NextPoint moves, because MarkPoints starts at NextPoint.
    // BlocksToSkip is kept: the points are now accounted for, but the caller still has to step
    // over the samples.
    c.NextPoint += c.BlocksToSkip;
}

void SkipSegmentPoints(LockInContext& c, int32_t e)
{
    if (!Run().externalRunning)
        MarkPoints(c, e);
}

// Works out which samples of a chunk form whole blocks, counting those left from the chunk before.
// On return count is a multiple of the block length, offset is the first sample relative to a, and
// Leftover is the part-block at the end. It returns false when there is no block to process.
bool TakeSamples(LockInContext& c, const float* a, int32_t& count, int64_t& offset)
{
    const int32_t ppb = c.PointsPerBlock;
    if (ppb <= 0 || !c.SourceTrace) {
        count = 0;
        return false;
    }
    const int64_t carried = c.Leftover;
    int64_t available = int64_t(count) + carried;
    int64_t front = -carried;   // first sample to use, relative to a
    // Block 100, 2 blocks to skip, chunks of 150: the first chunk leaves Leftover 50 and one block
    // to skip. The second has 200 available from -50; skipping 100 gives offset 50 and count 100,
    // so exactly 200 samples were passed over. NextPoint is not touched, as SkipInitialCycles has
    // already moved it.
    if (c.BlocksToSkip > 0) {
        const int64_t skip = int64_t(c.BlocksToSkip) * ppb;
        if (available <= skip) {
            count = 0;
            c.Leftover = int32_t(available % ppb);
            c.BlocksToSkip -= int32_t(available / ppb);
            return false;
        }
        c.BlocksToSkip = 0;
        front += skip;
        available -= skip;
    }
    c.Leftover = int32_t(available % ppb);
    int64_t use = available - c.Leftover;
    if (use == 0) {
        count = 0;
        return false;
    }
    if (c.Segment && StimSweep::IsStoredSegment(c.Segment)) {
        const float* base = T(c.SourceTrace)->SampleBuffer;
        // The position is taken relative to the start of the source buffer, so a must point into
        // that buffer. A negative position would mean reading before its first sample.
        const int64_t first = (a - base) + front;
        if (!base || first < 0) {
            WriteError("LockInCalc: illegal data address for LockIn trace!");
            count = 0;
            return false;
        }
        int64_t held = InputHeld(c.SourceTrace);
        if (c.VmonTrace)
            held = std::min(held, InputHeld(c.VmonTrace));
        const int64_t room = std::max<int64_t>(held - first, 0);
        // Samples beyond what both inputs hold are not used, and the cut is again made to whole
        // blocks.
        if (use > room)
            use = room - room % ppb;
    }
    count = int32_t(use);
    offset = front;
    return count > 0;
}

// Computes one complete sweep from the samples in memory. With recalc the results are stored as
// traces in a file; otherwise they go into the lock-in traces the acquisition laid out. Either way
// the four summary values are written to the source trace.
bool ComputeSweep(TreeNode sequence, TreeNode sineChannel, TreeNode adChannel, TreeNode series, TreeNode sweep,
                  TreeNode sourceTrace, bool recalc)
{
    LockInContext& c = gStatic;
    FreeOutputs(c);
    ResetContext(c, true);
    c.Sequence = sequence;
    c.SineChannel = sineChannel;
    c.AdChannel = adChannel;
    c.Series = series;
    c.Sweep = sweep;
    c.SourceTrace = sourceTrace;
    c.SourceStep = SourceStepOf(T(sourceTrace));
    c.Recalc = recalc;
    c.Prepared = false;
    c.SourceChannel = ChannelIndex(sequence, adChannel);
    if (!sequence || !sineChannel || !sweep || !sourceTrace || !SetupForSweep(c) || !AllocOutputs(c)) {
        FreeOutputs(c);
        // The sweep's lock-in traces of this source (laid out by the acquisition) hold no number
        // rather than the zeros they were laid out with: nothing was computed.
        for (int32_t i = 1; sweep && !recalc && c.SourceChannel > 0 && i <= Tree::childCount(sweep); ++i) {
            TreeNode t = Tree::childNode(sweep, i);
            if (LinkedTo(t, c.SourceChannel) && HeldSamples(t) > 0)
                std::fill(T(t)->SampleBuffer, T(t)->SampleBuffer + HeldSamples(t), kNaNf);
        }
        return false;
    }
    c.SegmentIndex = 1;
    const float* src = T(sourceTrace)->SampleBuffer;
    const float* vmon = c.VmonTrace ? T(c.VmonTrace)->SampleBuffer : nullptr;
    c.SumI = c.SumQ = c.SumDC = 0.0;
    c.RawSumI = c.RawSumQ = 0.0;
    while (NextSegment(c, nullptr)) {
        int32_t e;
        if (c.CurrentClass == c.SegmentClass) {
            BuildReference(c);
            SkipInitialCycles(c);
            int64_t offset = int64_t(c.BlocksToSkip) * c.PointsPerBlock + c.SegmentStart;
            // May be negative when the skip is longer than the segment. With 3 blocks and 5 to
            // skip, NextPoint has moved by 5, e is -2 and the loop does not run; adding e
            // afterwards leaves NextPoint 3 further on, in step with the segment's length.
            e = c.SegmentPoints / c.PointsPerBlock - c.BlocksToSkip;
            if (e > 0 && AtTheRail(T(sourceTrace), src + offset, int64_t(e) * c.PointsPerBlock))
                c.Clipped = true;
            for (int32_t k = c.NextPoint; k < c.NextPoint + e; ++k) {
                // The offset is passed by reference and is not stepped by this loop itself, so the
                // blocks must be detected in order.
                DetectBlock(c, src, vmon, offset);
                ComputePoint(c, k);
            }
            c.NextPoint += e;
            // An external calibration uses the first segment of the lock-in class only.
            if (Run().externalRunning)
                break;
            continue;
        }
        e = c.SegmentPoints / c.PointsPerBlock;
        // Segments of another class are not detected, but their blocks are counted so that the
        // points of later segments fall at the right time.
        SkipSegmentPoints(c, e);
        c.NextPoint += e;
    }
    if (c.Clipped) {
        // Said once for the sweep; an external calibration refuses such a sweep in FinishAverages.
        const QByteArray line = "LockIn: trace \"" + Puls::FieldText(T(sourceTrace)->Label) + "\" of sweep " +
                                QByteArray::number(Tree::nodeIndex(sweep)) +
                                " reaches the input's range: its lock-in values are not the cell's.";
        WriteError(line.constData());
    }
    FinishAverages(c);
    WriteSourceResults(c);
    bool ok;
    if (recalc) {
        ok = StoreAllTraces(c);
        for (int32_t i = 1; i <= Tree::childCount(sequence); ++i) {
            TreeNode q = Tree::childNode(sequence, i);
            // A point trace now has one sample per block of the source, and its channel must say
            // so. The average cycle keeps the source's sampling and is left out.
            if (LockInTraces::IsLockInChannel(q) && chanRec(q)->adChannel != 7)
                chanRec(q)->compressFactor = c.PointsPerBlock;
        }
    } else {
        ok = UpdateTraces(c);
    }
    FreeOutputs(c);
    return ok;
}

// Decides whether a recorded trace may serve as lock-in input. An explicit ParentTrace slot takes
// precedence, then current monitor traces for any calibration but Manual, and last the traces
// whose channel a lock-in channel names. Lock-in traces are refused first, so results are never
// fed back as input.
bool UsesTrace(TreeNode sequence, TreeNode trace)
{
    if (!trace || LockInTraces::IsLockInTrace(trace))
        return false;
    const LockInRecord& p = Params();
    if (p.ParentTrace != 0)
        return T(trace)->TraceSlot == p.ParentTrace;
    if (p.Calibration != Manual)
        return (T(trace)->DataKind & Puls::KindCurrentMon) != 0;
    for (int32_t i = 1; sequence && i <= Tree::childCount(sequence); ++i) {
        TreeNode q = Tree::childNode(sequence, i);
        if (LockInTraces::IsLockInChannel(q) && chanRec(q)->linkedChannel == T(trace)->TraceInt1)
            return true;
    }
    return false;
}

// Builds one context per distinct input channel, in channel order, replacing any earlier list. It
// settles only the channels; traces and output buffers are attached for each sweep by
// StartOnlineSweep. False means that there is no online lock-in and the list is empty.
bool PrepareOnline(TreeNode sequence, int32_t* slotCounters)
{
    FreeContexts();
    if (Params().LMode == Off || !sequence)
        return false;
    LockInContext* last = nullptr;
    for (int32_t i = 1; i <= Tree::childCount(sequence); ++i) {
        TreeNode q = Tree::childNode(sequence, i);
        TreeNode t = ChannelAt(sequence, chanRec(q)->linkedChannel);
        if (!t) {
            FreeContexts();
            return false;
        }
        if (!LockInTraces::IsLockInChannel(q) || !IsNewSourceChannel(sequence, t))
            continue;
        LockInContext* c = new (std::nothrow) LockInContext;
        if (!c) {
            FreeContexts();
            return false;
        }
        c->Sequence = sequence;
        c->SineChannel = ChannelAt(sequence, chanRec(t)->linkedChannel);
        c->AdChannel = t;
        c->SourceChannel = ChannelIndex(sequence, t);
        (last ? last->Next : gOnline) = c;
        last = c;
    }
    if (!gOnline)
        return false;
    gCounters = slotCounters;
    return true;
}

// Must run for each sweep before its first chunk. Each context takes the first suitable input
// trace; one without such a trace is passed over. If a setup fails, all contexts are freed, so
// OnlineActive is false afterwards.
bool StartOnlineSweep(TreeNode series, TreeNode sweep)
{
    for (LockInContext* c = gOnline; c; c = c->Next) {
        FreeOutputs(*c);
        ResetContext(*c, false);
        c->Series = series;
        c->Sweep = sweep;
        c->SourceTrace = nullptr;
        c->SourceChannel = ChannelIndex(c->Sequence, c->AdChannel);
        for (int32_t i = 1; sweep && i <= Tree::childCount(sweep); ++i) {
            TreeNode t = Tree::childNode(sweep, i);
            if (StimSweep::TraceChannel(t, c->Sequence) == c->AdChannel && T(t)->AdcMode == AnalogInput &&
                UsesTrace(c->Sequence, t)) {
                c->SourceTrace = t;
                c->SourceStep = SourceStepOf(T(t));
                break;
            }
        }
        // Its amplifier fields are the current amplifier's: the acquisition filled them when
        // it laid out the sweep's records, just before.
        if (!c->SourceTrace)
            continue;
        if (!SetupForSweep(*c) || !AttachOnlineTraces(*c)) {
            FreeContexts();
            return false;
        }
        c->Prepared = true;
    }
    return true;
}

// Takes newly acquired samples of one input trace, from first on in its page buffer, and turns
// them into points. Blocks need not match the chunks: a part-block is carried over from one call
// to the next within a segment.
void ProcessChunk(TreeNode sequence, TreeNode segment, int32_t first, int32_t count, TreeNode trace)
{
    LockInContext* c = gOnline;
    while (c && c->SourceTrace != trace && !(c->VmonTrace && c->VmonTrace == trace))
        c = c->Next;
    if (!c || !trace)
        return;
    if (c->FirstTraceCount == -1)
        c->FirstTraceCount = T(trace)->TraceCount;
    if (!UsesTrace(sequence, trace) && trace != c->VmonTrace)
        return;
    // With a V-monitor the same stretch is announced twice, once per input. The trace seen first
    // is remembered and its calls do no work; the other one triggers the detection, when both
    // inputs have been delivered.
    if (c->VmonTrace && T(trace)->TraceCount == c->FirstTraceCount)
        return;
    if (!c->Prepared || !c->SourceTrace || !T(c->SourceTrace)->SampleBuffer || count <= 0)
        return;
    const float* src = T(c->SourceTrace)->SampleBuffer + first;
    const float* vmon = c->VmonTrace && T(c->VmonTrace)->SampleBuffer ? T(c->VmonTrace)->SampleBuffer + first : nullptr;
    if (NextSegment(*c, segment)) {
        // A block never spans two segments, so a part-block left from the segment before is
        // dropped.
        c->Leftover = 0;
        if (c->CurrentClass == c->SegmentClass) {
            BuildReference(*c);
            SkipInitialCycles(*c);
        }
    }
    if (!c->Segment)
        return;
    const bool stored = StimSweep::IsStoredSegment(c->Segment);
    const int32_t ppb = c->PointsPerBlock;
    if (ppb <= 0)
        return;
    // A part-block carried from the chunk before is completed from this chunk's first samples.
    // While blocks are still skipped the carried samples are never read.
    if (c->Leftover > 0 && c->BlocksToSkip == 0) {
        // Block 100, Leftover 30, chunk 250: 70 samples complete the carried block, 180 remain, of
        // which 100 are taken below and 80 are carried on.
        const int32_t need = std::min(ppb - c->Leftover, count);
        if (stored) {
            c->CarrySource.insert(c->CarrySource.end(), src, src + need);
            if (vmon)
                c->CarryVmon.insert(c->CarryVmon.end(), vmon, vmon + need);
        }
        c->Leftover += need;
        src += need;
        if (vmon)
            vmon += need;
        count -= need;
        // The chunk was too short to fill the block. The carry is kept as it is and the next chunk
        // adds to it.
        if (c->Leftover < ppb)
            return;
        c->Leftover = 0;
        TakeCarriedBlock(*c);
        c->CarrySource.clear();
        c->CarryVmon.clear();
        if (count <= 0)
            return;
    }
    int32_t n = count;
    int64_t offset = 0;
    // TakeSamples changes n but count keeps the chunk's full length, which the copy of the tail
    // needs. That copy comes before the return for no whole block, or a chunk shorter than a block
    // would be lost.
    const bool taken = TakeSamples(*c, src, n, offset);
    // What is left of a block waits, copied, for the next chunk.
    if (c->BlocksToSkip == 0 && c->Leftover > 0 && stored) {
        const int32_t tail = std::min(c->Leftover, count);
        c->CarrySource.assign(src + count - tail, src + count);
        if (vmon)
            c->CarryVmon.assign(vmon + count - tail, vmon + count);
        else
            c->CarryVmon.clear();
    }
    if (!taken)
        return;
    int32_t d = n / ppb;
    if (!stored) {
        // Nothing of this segment is kept, so the slot counters advance in place of NextPoint, and
        // d is cleared to leave NextPoint unchanged.
        AdvanceUnstored(*c, d);
        d = 0;
    } else if (c->CurrentClass == c->SegmentClass) {
        for (int32_t k = c->NextPoint; k < c->NextPoint + d; ++k) {
            DetectBlock(*c, src, vmon, offset);
            ComputePoint(*c, k);
        }
    } else {
        SkipSegmentPoints(*c, d);
    }
    c->NextPoint += d;
}

// The acquisition collects new points here. Delivered remembers per output how far it has come, so
// repeated calls continue without gaps or repeats: with 120 points ready, 100 delivered and room
// for 16, the call returns 16 and the next one 4.
int32_t TakeOnlinePoints(TreeNode trace, float* out, int32_t room)
{
    for (LockInContext* c = gOnline; c && trace && out; c = c->Next) {
        if (!c->Prepared)
            continue;
        if (trace == c->AvgTrace) {
            // The cycle is still being summed until FinishOnlineSweep sets AvgReady, and a mean
            // taken earlier would cover only part of the sweep.
            if (!c->AvgReady)
                return 0;
            const int32_t n = std::clamp(c->PointsPerCycle - c->AvgDelivered, 0, std::max(room, 0));
            const float f = c->TotalCycles > 0 ? float(1.0 / c->TotalCycles) : kNaNf;
            for (int32_t i = 0; i < n; ++i)
                out[i] = c->AvgCycle[size_t(c->AvgDelivered + i)] * f;
            c->AvgDelivered += n;
            return n;
        }
        for (int k = 0; k < kOutputs; ++k) {
            if (c->OutputTrace[k] != trace || !c->Output[k])
                continue;
            // NextPoint includes skipped blocks, so their NaN points are handed out as well and
            // the trace keeps its time axis.
            const int32_t ready = std::min(std::max(c->NextPoint, 0), c->OutputPoints);
            const int32_t n = std::clamp(ready - c->Delivered[k], 0, std::max(room, 0));
            std::copy(c->Output[k] + c->Delivered[k], c->Output[k] + c->Delivered[k] + n, out);
            c->Delivered[k] += n;
            return n;
        }
    }
    return 0;
}

void ClearOnlineTraces()
{
    if (!gOnline || !gOnline->Prepared)
        return;
    for (LockInContext* c = gOnline; c; c = c->Next) {
        c->SourceChannel = ChannelIndex(c->Sequence, c->AdChannel);
        for (int32_t i = 1; c->Sweep && i <= Tree::childCount(c->Sweep); ++i) {
            TreeNode t = Tree::childNode(c->Sweep, i);
            if (!LinkedTo(t, c->SourceChannel))
                continue;
            // Limited by the room in the trace as well as by the number of points the sweep can
            // produce; samples beyond that are left as they are.
            const int64_t n = std::min<int64_t>(HeldSamples(t), std::max(c->OutputPoints, 0));
            if (n > 0)
                std::fill(T(t)->SampleBuffer, T(t)->SampleBuffer + n, kNaNf);
        }
    }
}

void FinishOnlineSweep()
{
    for (LockInContext* c = gOnline; c; c = c->Next) {
        // ResultsPending lets each context be finished once, so a second call, as after a break,
        // does not finish the averages again.
        if (!c->ResultsPending)
            continue;
        FinishAverages(*c);
        WriteResults(*c);
        // Set last, once the sums are final. The size check matters because TakeOnlinePoints
        // indexes AvgCycle up to PointsPerCycle without a check of its own.
        c->AvgReady = c->AvgTrace && c->PointsPerCycle > 0 && size_t(c->PointsPerCycle) <= c->AvgCycle.size();
        c->ResultsPending = false;
    }
}

void FinishOnlineAfterBreak() { FinishOnlineSweep(); }

// With the list empty, ProcessChunk and TakeOnlinePoints find no context and do nothing until
// PrepareOnline is called again.
void EndOnline() { FreeContexts(); }

bool OnlineActive() { return gOnline != nullptr; }

} // namespace LockInCalc

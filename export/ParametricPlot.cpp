/*
 * Computes the X and Y arrays of parametric curves from recorded traces, then draws them in the
 * analysis graphs or writes them as Igor waves, ASCII tables or MAT matrices. Drawing and export
 * both go through ComputePair, which evaluates one stored sweep per axis with ComputeAxis and
 * ComputeCurve and, for trace arrays, averages long results in blocks. The results lie in one set
 * of shared buffers, so a pair must be copied or written out before the next one is computed.
 * AllocDrawBuffer has to succeed before any computation, and on an update the axis range is
 * settled before the curve is drawn.
 */
#include "export/ParametricPlot.h"

#include "export/AsciiExport.h"
#include "export/ExportUtil.h"
#include "export/MatFile.h"
#include "export/OnlineExport.h"

#include "acquisition/StimSweep.h"
#include "acquisition/TraceTable.h"
#include "analysis/measure/AnalysisUtil.h"
#include "analysis/measure/Spectrum.h"
#include "app/Alert.h"
#include "app/CoreProgram.h"
#include "base/ArrayPrims.h"
#include "graphics/Graph.h"
#include "graphics/GraphicsWindow.h"
#include "settings/Settings.h"
#include "trees/OnlRecords.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QThread>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace ParametricPlot {

namespace {

using AnalysisStore::kCurves;
using AnalysisStore::kGraphs;

// Marks points without a value: StimulusValues fills its output with it first, and the MAT export
// pads short columns with it.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kHuge = std::numeric_limits<double>::max();

struct Buffers {
    // X, Y and the samples loaded for a computation; each of MaxSamplePoints 32-bit values, or
    // half as many doubles for a spectrum.
    float* x = nullptr;
    float* y = nullptr;
    float* load = nullptr;
    // Size of each of the three buffers, not their sum. It is zero while nothing is allocated,
    // which makes Capacity() zero as well.
    int64_t bytes = 0;
    // Largest half range seen so far for each graph and curve, used to place histogram bins. It
    // outlives FreeBuffers; only ClearBuffers resets it.
    double halfRange[kGraphs][kCurves] = {};
};

Buffers& B()
{
    static Buffers b;
    return b;
}

// Counted in 32-bit values. Spectrum results are doubles in the same memory, so only half as many
// of them fit.
int32_t Capacity() { return int32_t(B().bytes / 4); }

// Null when there is no current method or the graph index is out of range; callers must test it
// before reading entries.
Onl::MethodGraph* Setting(int g)
{
    TreeNode m = AnalysisStore::CurrentMethod();
    return m && g >= 0 && g < kGraphs ? &Onl::methodRec(m)->graphs[g] : nullptr;
}

// An index below 1 falls back to function 1, so a graph entry whose function was left unset still
// resolves to something.
TreeNode Function(int16_t index) { return AnalysisStore::MethodFunction(index < 1 ? 1 : index); }

// A missing function gives -1, which FunctionKind classes as scalar, so it never counts as
// parametric.
int CodeOf(TreeNode f) { return f ? Onl::functionRec(f)->code : -1; }

// Functions giving about one value per sample, whose result ComputeCurve can cut down to ramp
// segments afterwards. Code 25 is a trace array too but is left out here, because StimulusValues
// already applies the ramp option itself.
bool IsTraceCode(int code) { return (code >= 39 && code <= 47) || code == 70 || code == 78; }

// The loaded copy of a trace whose samples were not in memory: put back when the computation ends.
struct LoadedTrace {
    TreeNode trace = nullptr;
    Puls::TraceRec kept{};
    // The order matters: the trace data is freed while the record still describes the loaded
    // state, and only then does the saved record return with its former buffer pointer and counts.
    // Restoring first would aim the free at the trace's former buffer.
    ~LoadedTrace()
    {
        // Stays null when the samples were already in memory, and then nothing is undone.
        if (!trace)
            return;
        PulsTree::FreeTraceData(trace);
        *Puls::trace(trace) = kept;
    }
};

// True only for the last sweep of the last series of the last group, so an earlier series' final
// sweep does not qualify.
bool LatestSweep(TreeNode sweep)
{
    TreeNode group = sweep ? Tree::lastChild(PulsTree::Root()) : nullptr;
    TreeNode series = group ? Tree::lastChild(group) : nullptr;
    return series && Tree::lastChild(series) == sweep;
}

// The latest sweep of the recording while acquisition runs.
bool BeingAcquired(TreeNode sweep)
{
    const auto acquiring = PulsTree::links().acquiring;
    return acquiring && acquiring() && LatestSweep(sweep);
}

// The trace's buffer holds this trace's samples: a buffer of its own, or the recording's
// buffer, which a recorded trace keeps pointing at after its sweep although every sweep fills
// it again; it is the trace's only while no later sweep has been recorded. A display slot's
// buffer is the trace's while the slot shows it, which TraceTable tells.
bool OwnSamples(TreeNode sweep, const Puls::TraceRec* t)
{
    // The buffer must start at the first point of the trace, because callers index the samples by
    // absolute point number.
    if (!t->SampleBuffer || t->LoadedFirst != 0 || t->LoadedPoints <= 0)
        return false;
    if (t->BufferLoaded)
        return true;
    return LatestSweep(sweep) && t->SampleBuffer != TraceTable::Buffer(t->TraceSlot);
}

// The samples of a trace in memory, or loaded into the loading buffer.
const float* Samples(TreeNode sweep, TreeNode trace, int32_t& inMemory, LoadedTrace& loaded)
{
    Puls::TraceRec* t = Puls::trace(trace);
    // The samples the analysis itself read: the trace's own buffer from its first point.
    if (OwnSamples(sweep, t)) {
        inMemory = t->LoadedPoints;
        return t->SampleBuffer;
    }
    // The second choice is the buffer that TraceTable knows for this trace. When the record gives
    // no loaded count, the trace's full point count is taken.
    if (const float* p = TraceTable::TraceData(trace, false)) {
        inMemory = t->LoadedPoints > 0 ? t->LoadedPoints : t->DataPoints;
        return p;
    }
    // The sweep being recorded is not in the data file yet: loading it would read what lies
    // there before the sweep is written.
    if (!B().load || BeingAcquired(sweep))
        return nullptr;
    // From here on every return path restores the record through the destructor of loaded,
    // including the failure below. The copy has to be taken before the buffer fields are changed.
    loaded.trace = trace;
    loaded.kept = *t;
    // The load writes into the trace's own buffer: lend it the loading buffer.
    t->SampleBuffer = B().load;
    // The record keeps the size in 32 bits, so a larger buffer is declared as the 32-bit maximum.
    t->BufferBytes = int32_t(std::min<int64_t>(B().bytes, std::numeric_limits<int32_t>::max()));
    const int64_t count = std::min<int64_t>(Capacity(), t->DataPoints);
    // A load that succeeded but left the record pointing at another buffer counts as failed too,
    // since the samples would not be in the loading buffer that is returned.
    if (!PulsTree::LoadLeakCorrectedTrace(trace, count, 0) || t->SampleBuffer != B().load)
        return nullptr;
    inMemory = int32_t(std::min<int64_t>(count, t->LoadedPoints > 0 ? t->LoadedPoints : count));
    return B().load;
}

// Walks the stimulus segments of the trace: for each stored segment its class, value, previous
// value, and the span of points in memory [start, start + points).
template <class F>
bool ForSegments(TreeNode sweep, TreeNode trace, int32_t inMemory, F f)
{
    // Without a stimulus channel for the trace there are no segments to walk; f is not called and
    // the result is false.
    TreeNode seq = AnalysisStore::SeriesSequence(Tree::parentNode(sweep));
    TreeNode ch = seq ? StimSweep::TraceStimChannel(trace, seq) : nullptr;
    if (!ch)
        return false;
    const int n = Puls::sweep(sweep)->SweepCount;
    const double dt = Puls::trace(trace)->XInterval;
    double previous = 0;
    for (int k = 1; k <= Tree::childCount(ch); ++k) {
        TreeNode seg = Tree::childNode(ch, k);
        const double value = AnalysisUtil::TraceValue(sweep, trace, seq, seg);
        int32_t start = 0, points = 0;
        StimSweep::SegmentSpan(n, seq, ch, dt, k, start, points);
        // Segments without points in the sweep are passed over. The end is cut to the points in
        // memory and can then lie before start, so the callers' loops simply do not run.
        if (start >= 0 && points > 0) {
            const int32_t end = std::min(start + points, inMemory);
            f(Stim::segRec(seg)->segClass, value, previous, start, points, end);
        }
        // Updated for skipped segments as well, because a ramp starts from the value of the
        // segment before it even if that one has no points here.
        previous = value;
    }
    return true;
}

// Writes the stimulus value at each point from rangeStart on, packed from the start of out, and
// returns how many were written. With the option set only ramp segments contribute.
int32_t StimulusValues(TreeNode sweep, TreeNode trace, const AnalysisStore::FunctionDescriptor& d, int32_t inMemory,
                       float* out)
{
    std::fill(out, out + inMemory, float(kNaN));
    int32_t count = 0;
    const bool rampsOnly = d.option != 0;
    ForSegments(sweep, trace, inMemory, [&](uint8_t cls, double value, double previous, int32_t start, int32_t length,
                                            int32_t end) {
        for (int32_t i = std::max(start, d.rangeStart); i < end; ++i) {
            // A ramp runs linearly from the previous segment's value. From -80 to 20 over 100
            // points, point 25 gets -80 + 100 * 25 / 100 = -55; the last point gets 19, and the
            // target itself is not reached within the segment.
            if (cls == Stim::Ramp)
                out[count++] = float(previous + (value - previous) * double(i - start) / double(length));
            else if (!rampsOnly)
                out[count++] = float(value);
        }
    });
    return count;
}

// Keeps the points inside ramp segments (index into the trace = first point + array index).
int32_t KeepRampPoints(TreeNode sweep, TreeNode trace, int32_t first, int32_t inMemory, float* values, int32_t n)
{
    // The values are packed in place. With segments in ascending order, kept never passes the
    // index being read, so no value is overwritten before it is used.
    int32_t kept = 0;
    ForSegments(sweep, trace, inMemory, [&](uint8_t cls, double, double, int32_t start, int32_t, int32_t end) {
        if (cls != Stim::Ramp)
            return;
        // The limit on n matters because an integral or derivative has one value fewer than the
        // samples it came from.
        for (int32_t i = std::max(start, first); i < end && i - first < n; ++i)
            values[kept++] = values[i - first];
    });
    return kept;
}

// Evaluates one function on one trace of the sweep and writes to out: doubles for spectra (codes
// 48 and 49), floats for the rest. True with a count of zero is possible, for example for an empty
// range, so callers must check the count too.
bool ComputeCurve(int g, int curve, void* out, int32_t& count, TreeNode sweep,
                  const AnalysisStore::FunctionDescriptor& d, TreeNode& trace)
{
    count = 0;
    trace = nullptr;
    if (!PulsTree::TraceBySlot(sweep, d.traceNumber, trace) || !trace)
        return false;
    TreeNode f = AnalysisStore::MethodFunction(d.function);
    if (!f)
        return false;
    const Onl::FunctionRec* fr = Onl::functionRec(f);
    const Puls::TraceRec* t = Puls::trace(trace);
    // Has to live as long as the samples and the trace record are in use; its destructor puts the
    // record back when this function returns.
    LoadedTrace loaded;
    int32_t inMemory = 0;
    const float* samples = Samples(sweep, trace, inMemory, loaded);
    if (!samples)
        return false;
    // Output arrays are as large as the loading buffer, so this cut keeps a long trace already in
    // memory from writing past the end of out.
    inMemory = std::min(inMemory, Capacity());
    float* dst = static_cast<float*>(out);
    const int code = fr->code;
    // The analysis range is cut to the points in memory. With 1000 points, a start of 900 and a
    // count of 300, first is 900 and n is 100.
    const int32_t first = std::clamp(d.rangeStart, 0, inMemory);
    const int32_t n = std::clamp(d.rangeCount, 0, inMemory - first);
    switch (code) {
    case 25: count = StimulusValues(sweep, trace, d, inMemory, dst); return true;
    case 47:
        // Times are those of the absolute point, so the first value already includes the offset of
        // the analysis range.
        for (int32_t k = 0; k < n; ++k)
            dst[k] = float(t->TimeOffset + double(first + k) * t->XInterval + (t->UseXStart ? t->XStart : 0.0));
        count = n;
        break;
    case 48:
    case 49: {
        auto* dd = static_cast<double*>(out);
        const bool compress = Settings::values().spectrumLogCompr;
        count = code == 48 ? Spectrum::LogFrequencies(dd, samples + first, n, t->XInterval, compress)
                           : Spectrum::LogPower(dd, samples + first, n, t->XInterval, compress);
        return count > 0;
    }
    case 51: {
        // The bin positions need no samples, only the half range. It comes from the same stored
        // value as for the counts of code 50, so both axes of a curve describe the same bins.
        const double h = HistogramHalfRange(g, curve, t->YRange);
        if (!Transform(code, nullptr, 0, t->XInterval, d.operandA, h, dst, count))
            return false;
        return true;
    }
    default: {
        if (n < 1)
            return true;
        std::vector<float> copy(samples + first, samples + first + n);
        double h = 0;
        if (code == 50)
            h = HistogramHalfRange(g, curve, t->YRange);
        if (code == 78) {
            char err[128] = {};
            std::memcpy(dst, copy.data(), size_t(n) * 4);
            const double x0 = t->XStart + double(first) * t->XInterval;
            // The equation works in place on the samples already copied to dst. A result of 0
            // means failure; a message is shown only if one was filled in.
            if (AnalysisUtil::ApplyEquation(sweep, x0, t->XInterval, n, first, dst, fr->equation, 64, nullptr, nullptr,
                                            err, int32_t(sizeof err)) == 0) {
                if (err[0])
                    CoreProgram::error(QString::fromLatin1(err));
                return false;
            }
            count = n;
        } else if (!Transform(code, copy.data(), n, t->XInterval, d.operandA, h, dst, count)) {
            return false;
        }
    }
    }
    // Applied after the transform, so an integral or derivative is still formed over the whole
    // range and only then reduced to the ramp points.
    if (d.option && IsTraceCode(code))
        count = KeepRampPoints(sweep, trace, first, inMemory, dst, count);
    return true;
}

// Like AllocDrawBuffer, but reports the failure to the user.
bool Buffered()
{
    if (AllocDrawBuffer())
        return true;
    CoreProgram::error(QStringLiteral("ParametricPlot: draw buffer could not be allocated."));
    return false;
}

// One axis of a stored sweep into dst; kind of its function.
bool ComputeAxis(int g, int curve, int32_t entry, bool yAxis, void* dst, int32_t& count, TreeNode& sweep,
                 TreeNode& trace, int& code)
{
    AnalysisStore::FunctionDescriptor d{};
    if (!AnalysisStore::StoredDescriptor(entry, g, curve, yAxis, d, sweep) || d.traceNumber <= 0)
        return false;
    // Set before the computation because the caller needs the function's code to know whether dst
    // holds floats or doubles.
    code = CodeOf(AnalysisStore::MethodFunction(d.function));
    return ComputeCurve(g, curve, dst, count, sweep, d, trace);
}

// Widens min and max by the finite values only. The reciprocal of a zero sample is infinite and
// would otherwise ruin an automatic range.
template <class T>
void Widen(const T* v, int32_t n, double& min, double& max)
{
    for (int32_t i = 0; i < n; ++i) {
        const double x = double(v[i]);
        if (!std::isfinite(x))
            continue;
        min = std::min(min, x);
        max = std::max(max, x);
    }
}

// The histogram's occupied bins: the lower edge of the first bin holding counts, and of the last.
bool HistogramRange(const float* bins, const float* counts, int32_t n, double& min, double& max)
{
    // Bins hold whole counts stored as floats, so a threshold of 0.1 separates empty bins from
    // occupied ones.
    int32_t first = -1;
    for (int32_t i = 0; i <= n - 3; ++i)
        if (counts[i] > 0.1f) {
            first = i;
            break;
        }
    if (first >= 0)
        min = std::min(min, double(bins[first]));
    for (int32_t i = n - 1; i >= std::max(first, 0); --i)
        if (counts[i] > 0.1f) {
            max = std::max(max, double(bins[i]));
            return true;
        }
    return false;
}

// Automatic range of one axis over all active curves and all stored sweeps. Everything is
// recomputed, so the contents of the X and Y buffers are lost; changed stays false if no value was
// found.
void ValueRange(int g, const Onl::MethodGraph& s, bool yAxis, double& min, double& max, bool& changed)
{
    min = kHuge;
    max = -kHuge;
    for (int c = 0; c < kCurves; ++c) {
        if (!s.entries[c].active)
            continue;
        int32_t index = 0, state = 0;
        while (AnalysisStore::NextStoredEntry(g, true, index, state)) {
            TreeNode sweep = nullptr, trace = nullptr;
            int32_t n = 0;
            int code = 0;
            if (!ComputeAxis(g, c, index, yAxis, yAxis ? B().y : B().x, n, sweep, trace, code))
                continue;
            const void* v = yAxis ? B().y : B().x;
            // For the axis of bin positions the counts are computed into the other buffer, so that
            // only occupied bins set the range. Taking all positions would always give the full
            // span from -h upwards.
            if (code == 51) {
                int32_t m = 0;
                int other = 0;
                if (ComputeAxis(g, c, index, !yAxis, yAxis ? B().x : B().y, m, sweep, trace, other))
                    HistogramRange(static_cast<const float*>(v), yAxis ? B().x : B().y, std::min(n, m), min, max);
            } else if (FunctionKind(code) == kSpectrum) {
                Widen(static_cast<const double*>(v), n, min, max);
            } else {
                Widen(static_cast<const float*>(v), n, min, max);
            }
        }
    }
    // Still the inverted start values, so no usable point was found and the caller keeps its
    // range.
    if (min > max)
        return;
    changed = true;
    const Onl::GraphAxis& a = yAxis ? s.y : s.x;
    // Extends the range to zero without shrinking it: 5 to 20 becomes 0 to 20, and -30 to -10
    // becomes -30 to 0.
    if (a.inclZero) {
        min = std::min(min, 0.0);
        max = std::max(max, 0.0);
    }
}

// Keeps the width of the axis and moves its middle to the mean of the first points of stored entry
// 0. The first active curve that has points decides. With a half width of 50 and a mean of 10 the
// range becomes -40 to 60.
bool CenterRange(int g, const Onl::MethodGraph& s, bool yAxis, double half, double& min, double& max)
{
    for (int c = 0; c < kCurves; ++c) {
        if (!s.entries[c].active)
            continue;
        TreeNode sweep = nullptr, trace = nullptr;
        int32_t n = 0;
        int code = 0;
        void* v = yAxis ? B().y : B().x;
        if (!ComputeAxis(g, c, 0, yAxis, v, n, sweep, trace, code))
            return false;
        if (n <= 0)
            continue;
        // At most 100 points enter the mean, so the centre follows the beginning of the curve and
        // not its whole course.
        const int32_t m = std::min<int32_t>(n, 100);
        double sum = 0;
        for (int32_t i = 0; i < m; ++i)
            sum += FunctionKind(code) == kSpectrum ? static_cast<double*>(v)[i] : double(static_cast<float*>(v)[i]);
        const double mean = sum / m;
        min = mean - half;
        max = mean + half;
        return true;
    }
    return false;
}

// The new range of one axis: automatic, centred on the first points, or the fixed limits.
bool AxisRange(int g, const Onl::MethodGraph& s, bool yAxis, bool redraw, double current[2], double& min, double& max)
{
    // True means min and max are to be taken over; on false the caller leaves the stored range
    // alone.
    const Onl::GraphAxis& a = yAxis ? s.y : s.x;
    bool changed = false;
    if (a.autoRange) {
        ValueRange(g, s, yAxis, min, max, changed);
        return changed;
    }
    if (a.centered)
        return CenterRange(g, s, yAxis, (current[1] - current[0]) / 2, min, max);
    min = yAxis ? a.curMin : a.min;
    max = yAxis ? a.curMax : a.max;
    // Written as negated equalities so that a current limit that is NaN also counts as different.
    const bool differ = !(min == current[0]) || !(max == current[1]);
    return redraw && differ;
}

// Hands a curve to the graph, directly on the application's thread and otherwise through its event
// queue. The arrays are taken by value because the queued call runs later, when the shared buffers
// already hold other data.
void PostCurve(void* graph, int curve, std::vector<double> x, std::vector<double> y, bool keep)
{
    auto* gr = static_cast<Graph*>(graph);
    if (!gr)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    auto set = [curve, keep](Graph* g, const std::vector<double>& xs, const std::vector<double>& ys) {
        Graph::coreSetData(g, curve, xs.data(), ys.data(), int(xs.size()), keep);
    };
    if (!app || QThread::currentThread() == app->thread()) {
        set(gr, x, y);
        return;
    }
    // The graph can be deleted before the queued call runs; the guarded pointer is then null and
    // the curve is dropped.
    QPointer<Graph> guarded(gr);
    QMetaObject::invokeMethod(app, [guarded, x = std::move(x), y = std::move(y), set] {
        if (guarded)
            set(guarded.data(), x, y);
    }, Qt::QueuedConnection);
}

// Rows and bytes for one curve: the largest point count over its stored sweeps.
void MaxPoints(int g, int curve, bool yAxis, int64_t& rows)
{
    // An upper estimate from the point counts alone, without computing a curve. It ignores block
    // averaging and the analysis range, so the real arrays can be shorter; rows is only ever
    // raised.
    int32_t index = 0, state = 0;
    while (AnalysisStore::NextStoredEntry(g, true, index, state)) {
        AnalysisStore::FunctionDescriptor d{};
        TreeNode sweep = nullptr, trace = nullptr;
        if (!AnalysisStore::StoredDescriptor(index, g, curve, yAxis, d, sweep) || d.traceNumber <= 0)
            continue;
        const int code = CodeOf(AnalysisStore::MethodFunction(d.function));
        int64_t n = 0;
        if (FunctionKind(code) == kHistogram)
            n = kMaxBins;
        else if (PulsTree::TraceBySlot(sweep, d.traceNumber, trace) && trace)
            n = FunctionKind(code) == kSpectrum ? Spectrum::PointCount(Puls::trace(trace)->DataPoints)
                                                : Puls::trace(trace)->DataPoints;
        rows = std::max(rows, n);
    }
}

struct Columns {
    int64_t columns = 0, rows = 0;
};

Columns TableSize(const Selection& sel)
{
    Columns c;
    for (int g = 0; g < kGraphs; ++g)
        for (int k = 0; k < kCurves; ++k)
            if (sel[g][k]) {
                // max is the highest stored index, hence the + 1: a graph with max 4 has up to 5
                // sweeps and so 10 columns per curve.
                c.columns += 2 * (AnalysisStore::Graph(g).max + 1);
                MaxPoints(g, k, false, c.rows);
                MaxPoints(g, k, true, c.rows);
            }
    c.rows = std::min<int64_t>(c.rows, Settings::values().maxSamplePoints);
    return c;
}

const Onl::MethodGraph* SettingOf(int g) { return Setting(g); }

} // namespace

// Besides telling parametric functions from scalars, the kind fixes how a result is read from the
// buffers: a spectrum as doubles, the other arrays as floats.
int FunctionKind(int code)
{
    if (code == 25 || IsTraceCode(code))
        return kTraceArray;
    if (code == 48 || code == 49)
        return kSpectrum;
    if (code == 50 || code == 51)
        return kHistogram;
    return kScalar;
}

bool IsParametricFunction(TreeNode function) { return function && FunctionKind(CodeOf(function)) != kScalar; }

// Both axes must be of the same kind so that their values belong together point by point. A
// histogram needs bin positions on one axis and counts on the other, so 50 pairs with 51 but not
// with itself.
bool PairCompatible(const Onl::MethodGraph& graph, int curve)
{
    const Onl::GraphEntry& e = graph.entries[curve];
    TreeNode fx = Function(e.xFunction), fy = Function(e.yFunction);
    if (!fx || !fy)
        return false;
    const Onl::FunctionRec* x = Onl::functionRec(fx);
    const Onl::FunctionRec* y = Onl::functionRec(fy);
    const int kind = FunctionKind(x->code);
    if (kind != FunctionKind(y->code))
        return false;
    // Trace arrays must also agree in noFit; two scalars or two spectra always pass.
    if (kind == kTraceArray)
        return x->noFit == y->noFit;
    if (kind == kHistogram)
        return x->code != y->code;
    return true;
}

bool HasUsableCurve(const Onl::MethodGraph& graph)
{
    for (int c = 0; c < kCurves; ++c)
        if (graph.entries[c].active && PairCompatible(graph, c))
            return true;
    return false;
}

bool IsParametricGraph(const Onl::MethodGraph& graph)
{
    if (!graph.enabled || !HasUsableCurve(graph))
        return false;
    return GraphWithParametricCurve(graph);
}

// Only the X functions of active curves are looked at. An X function that cannot be found ends the
// search with false, even if a later curve is parametric.
bool GraphWithParametricCurve(const Onl::MethodGraph& graph)
{
    for (int c = 0; c < kCurves; ++c) {
        if (!graph.entries[c].active)
            continue;
        TreeNode fx = Function(graph.entries[c].xFunction);
        if (!fx)
            return false;
        if (IsParametricFunction(fx))
            return true;
    }
    return false;
}

// The half range only grows: after a trace with a range of 10, one with 5 still gets 10, so the
// bins of successive sweeps stay aligned. A range that is not finite leaves the stored value
// alone.
double HistogramHalfRange(int g, int curve, double yRange)
{
    if (g < 0 || g >= kGraphs || curve < 0 || curve >= kCurves)
        return yRange;
    double& h = B().halfRange[g][curve];
    if (std::isfinite(yRange))
        h = std::max(h, std::fabs(yRange));
    return h;
}

// Works in two steps: samples, integral or derivative first, then reciprocal or logarithm of that
// result for the codes that ask for it. Histograms return early and skip the second step. out must
// hold n values, or bins values for a histogram.
bool Transform(int code, const float* y, int32_t n, double dt, int32_t bins, double h, float* out, int32_t& count)
{
    count = 0;
    switch (code) {
    case 39: case 41: case 43: case 45:
        std::memmove(out, y, size_t(std::max(n, 0)) * 4);
        count = n;
        break;
    case 40: case 42: case 44: case 46: {
        double q = 0;
        // Running integral by the trapezoid rule, one value fewer than the input. With dt 1 the
        // samples 2, 4, 6 give 3 and 8.
        for (int32_t k = 0; k + 1 < n; ++k) {
            q += dt * (double(y[k]) + double(y[k + 1])) / 2;
            out[k] = float(q);
        }
        count = std::max(n - 1, 0);
        break;
    }
    case 70:
        // Differences between neighbours, again one value fewer: 2, 4, 7 with dt 0.5 give 4 and 6.
        for (int32_t k = 0; k + 1 < n; ++k)
            out[k] = float((double(y[k + 1]) - double(y[k])) / dt);
        count = std::max(n - 1, 0);
        break;
    case 50:
    case 51: {
        // The work area holds kMaxBins counts: more bins would write past it.
        if (bins > kMaxBins) {
            CoreProgram::error(QStringLiteral("Histogram: more than %1 bins are not possible.").arg(kMaxBins));
            return false;
        }
        if (bins <= 0 || h <= 0)
            return false;
        // The bins cover -h to h evenly and each position is the lower edge. With h = 100 and 50
        // bins the width is 4 and the positions run from -100 to 96.
        const double w = 2 * h / bins;
        if (code == 51) {
            for (int32_t k = 0; k < bins; ++k)
                out[k] = float(k * w - h);
            count = bins;
            return true;
        }
        if (n <= 0)
            return false;
        int32_t below = 0, above = 0;
        std::fill(out, out + bins, 0.0f);
        HistogramFloat(y, n, h, w, out, bins, &below, &above);
        count = bins;
        return true;
    }
    default: return true;
    }
    // Codes 39, 40 and 70 match no branch and keep their values. Logarithms are taken of the
    // magnitude, and a value of practically zero gets a fixed substitute instead of minus
    // infinity.
    for (int32_t k = 0; k < count; ++k) {
        const double v = out[k];
        if (code == 43 || code == 44)
            out[k] = std::fabs(v) <= 1e-32 ? kLnOfZero : float(std::log(std::fabs(v)));
        else if (code == 45 || code == 46)
            out[k] = std::fabs(v) <= 1e-32 ? kLogOfZero : float(std::log10(std::fabs(v)));
        else if (code == 41 || code == 42)
            out[k] = float(1.0 / v);
    }
    return true;
}

namespace {

// Long recorded traces are averaged in blocks of m points, m a power of two, so that a sweep
// gives about 1200 points: drawing and exporting hundreds of thousands per sweep is slow and
// shows nothing more. Computed traces keep their points. A range much shorter than the sweep
// keeps at least two points rather than losing its curve.
int32_t CompressionFactor(const Pair& p)
{
    if (!Settings::values().compressVectors || !p.xTrace || !p.yTrace || !p.sweep)
        return 1;
    const Puls::TraceRec* x = Puls::trace(p.xTrace);
    // The negated comparison also turns away a NaN interval, so the division below always has a
    // positive divisor.
    if (x->Abscissa != 1 || Puls::trace(p.yTrace)->Abscissa != 1 || !(x->XInterval > 0))
        return 1;
    TreeNode series = Tree::parentNode(p.sweep);
    if (!series)
        return 1;
    const double duration = Puls::series(series)->SeriesParam / x->XInterval;
    if (!(duration > 1200))
        return 1;
    // Limited before the conversion, since a double too large for 64 bits has no defined integer
    // value.
    int64_t r = duration < 1e18 ? int64_t(duration) : int64_t(1e18);
    int32_t m = 1;
    // 10000 points are halved to 5000, 2500, 1250 and 625, giving m = 16 and 625 points per sweep.
    while (r > 1200 && m < (1 << 30)) {
        r /= 2;
        m *= 2;
    }
    // With 20 points in the range, m = 16 would leave one point, so it drops to 8, which leaves
    // two.
    while (m > 1 && p.count / m < 2)
        m /= 2;
    return m;
}

} // namespace

// The result points into the shared X and Y buffers and is valid only until the next computation
// or until the buffers are freed. It is false when an axis cannot be computed or has fewer than
// two points.
bool ComputePair(int g, int curve, int32_t entry, Pair& out)
{
    out = Pair{};
    if (!Buffered())
        return false;
    int32_t nx = 0, ny = 0;
    int cx = 0, cy = 0;
    TreeNode sy = nullptr;
    if (!ComputeAxis(g, curve, entry, false, B().x, nx, out.sweep, out.xTrace, cx)
        || !ComputeAxis(g, curve, entry, true, B().y, ny, sy, out.yTrace, cy) || nx <= 1 || ny <= 1)
        return false;
    out.x = B().x;
    out.y = B().y;
    // The axes can differ in length, as when an integral is plotted against its samples, so the
    // shorter one sets the count. Only trace arrays go on to the averaging.
    switch (FunctionKind(cx)) {
    case kSpectrum: out.doubles = true; out.count = std::min(nx, ny); return true;
    case kHistogram: out.count = std::min(nx, ny); return true;
    case kTraceArray: out.count = std::min(nx, ny); break;
    default: return false;
    }
    const int32_t m = CompressionFactor(out);
    if (m > 1) {
        // Only whole blocks are averaged: 1003 points with m = 4 give 250 values from the first
        // 1000 points, and the last 3 are dropped.
        out.count /= m;
        VecBlockAverage(B().x, B().x, out.count * m, m, 1, 0);
        VecBlockAverage(B().y, B().y, out.count * m, m, 1, 0);
    }
    return true;
}

// Settles both axes and stores new limits in the graph record and in the method's current limits.
// The window is told only if at least one axis changed.
void UpdateGraphRange(int g, bool redraw)
{
    Onl::MethodGraph* s = Setting(g);
    if (!s || !Buffered())
        return;
    AnalysisStore::GraphRecord& r = AnalysisStore::Graph(g);
    double xr[2] = {r.xMin, r.xMax}, yr[2] = {r.yMin, r.yMax};
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    const bool xc = AxisRange(g, *s, false, redraw, xr, x0, x1);
    if (xc) {
        r.xMin = s->x.curMin = x0;
        r.xMax = s->x.curMax = x1;
    }
    const bool yc = AxisRange(g, *s, true, redraw, yr, y0, y1);
    if (yc) {
        r.yMin = s->y.curMin = y0;
        r.yMax = s->y.curMax = y1;
    }
    if ((xc || yc) && r.graph && AnalysisStore::links().setRange)
        AnalysisStore::links().setRange(r.graph, r.xMin, r.yMin, r.xMax, r.yMax);
}

namespace {

// Draws the active curves of one stored sweep. A curve that cannot be computed is left out without
// stopping the others.
void DrawEntry(int g, int32_t entry, bool keep)
{
    const Onl::MethodGraph* s = Setting(g);
    AnalysisStore::GraphRecord& r = AnalysisStore::Graph(g);
    for (int c = 0; c < kCurves; ++c) {
        if (!s->entries[c].active)
            continue;
        Pair p;
        if (!ComputePair(g, c, entry, p))
            continue;
        // Copied out at once, because the next curve of the loop is computed into the same
        // buffers.
        std::vector<double> x(size_t(p.count)), y(size_t(p.count));
        for (int32_t i = 0; i < p.count; ++i) {
            x[size_t(i)] = p.X(i);
            y[size_t(i)] = p.Y(i);
        }
        PostCurve(r.graph, c, std::move(x), std::move(y), keep);
    }
}

// The greyed curves of the overlay are painted again from the store, the replaced sweep's
// last: its earlier curve must not stay in the picture beside the new one.
void RedrawOverlay(int g, int32_t replaced)
{
    auto* gr = static_cast<Graph*>(AnalysisStore::Graph(g).graph);
    if (!gr)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    QPointer<Graph> guarded(gr);
    const auto clear = [guarded] {
        if (guarded && guarded->window)
            guarded->window->clearBackground();
    };
    // Clearing takes the same route as the curves posted afterwards. Off the application's thread
    // both are queued there in order, so the background is cleared before the first curve is drawn
    // again.
    if (!app || QThread::currentThread() == app->thread())
        clear();
    else
        QMetaObject::invokeMethod(app, clear, Qt::QueuedConnection);
    int32_t index = 0, state = 0;
    while (AnalysisStore::NextStoredEntry(g, true, index, state))
        if (index != replaced)
            DrawEntry(g, index, true);
    DrawEntry(g, replaced, true);
}

} // namespace

void DrawGraph(int g)
{
    const Onl::MethodGraph* s = Setting(g);
    AnalysisStore::GraphRecord& r = AnalysisStore::Graph(g);
    if (!s || r.last < 0)
        return;
    // Earlier sweeps stay in the picture only with both axes off automatic range, since an
    // automatic range can shift with each sweep and the old curves would no longer match the axes.
    const bool keep = s->overlaySweeps && !s->x.autoRange && !s->y.autoRange;
    // When a sweep took the place of an earlier entry, that entry is the one to draw; r.last would
    // show a different sweep.
    const int32_t replaced = AnalysisStore::TakeReplacedTraceEntry(g);
    if (replaced >= 0) {
        if (keep)
            RedrawOverlay(g, replaced);
        else
            DrawEntry(g, replaced, false);
        return;
    }
    DrawEntry(g, r.last, keep);
}

// Called for a graph with new results. The graph object is fetched on first use, and the range is
// set before the curve is posted so that the curve is drawn to the new limits.
void Update(int g)
{
    AnalysisStore::GraphRecord& r = AnalysisStore::Graph(g);
    if (!r.graph && AnalysisStore::links().graphObject)
        r.graph = AnalysisStore::links().graphObject(g);
    UpdateGraphRange(g, true);
    DrawGraph(g);
}

bool WriteIgorWaves(int g, int curve, int32_t entry, TreeNode xFunction, TreeNode yFunction, const std::string& xName,
                    const std::string& yName)
{
    // A sweep without a computable pair writes nothing and still returns true, so the rest of the
    // export goes on.
    Pair p;
    if (!ComputePair(g, curve, entry, p))
        return true;
    // WriteLine takes its text from this shared line, so each output line is built here and the
    // line is reset before the next one.
    std::string& line = ExportUtil::state().line;
    for (int axis = 0; axis < 2; ++axis) {
        line = "WAVES ";
        line += axis ? yName : xName;
        AsciiExport::WriteLine();
        line = "BEGIN";
        AsciiExport::WriteLine();
        for (int32_t i = 0; i < p.count; ++i) {
            line.clear();
            ExportUtil::AppendScientific(line, axis ? p.Y(i) : p.X(i), 16);
            AsciiExport::WriteLine();
        }
        OnlineExport::EndWave(axis ? yFunction : xFunction, axis ? yName : xName);
    }
    return ExportUtil::state().ok;
}

bool WriteAsciiTable(const Selection& sel)
{
    const Columns size = TableSize(sel);
    if (size.columns == 0 || size.rows == 0)
        return true;
    // Each curve's table shows only its own sweeps' columns.
    const int64_t rows = std::max<int64_t>(size.rows, kMaxBins);
    const Settings::Values& v = Settings::values();
    const std::string separator = ExportUtil::FieldText(v.asciiSeparator, 4);
    std::string& line = ExportUtil::state().line;
    for (int g = 0; g < kGraphs; ++g) {
        const Onl::MethodGraph* s = SettingOf(g);
        for (int c = 0; c < kCurves; ++c) {
            if (!sel[g][c] || !s)
                continue;
            if (v.asciiHeaders) {
                line = "Parametric";
                line += separator;
                AsciiExport::AppendPadded(line, ExportUtil::FieldText(s->header, 32), 16, true);
                line += separator;
                OnlineExport::AppendFunctionTitle(line, Function(s->entries[c].xFunction));
                line += separator;
                OnlineExport::AppendFunctionTitle(line, Function(s->entries[c].yFunction));
                AsciiExport::WriteLine();
            }
            // A row holds one point from every sweep, so all sweeps of the curve are collected
            // first. The copies are needed in any case, as each ComputePair reuses the shared
            // buffers.
            std::vector<std::vector<float>> columns;
            try {
                int32_t index = 0, state = 0;
                while (AnalysisStore::NextStoredEntry(g, true, index, state)) {
                    Pair p;
                    if (!ComputePair(g, c, index, p))
                        continue;
                    const int32_t n = int32_t(std::min<int64_t>(p.count, rows));
                    std::vector<float> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
                    for (int32_t i = 0; i < n; ++i) {
                        x[size_t(i)] = float(p.X(i));
                        y[size_t(i)] = float(p.Y(i));
                    }
                    columns.push_back(std::move(x));
                    columns.push_back(std::move(y));
                }
            } catch (const std::bad_alloc&) {
                Alert::Ok("Temp. buffer for export of parametric data could not be allocated.");
                return false;
            }
            for (int64_t row = 0; row < rows && ExportUtil::state().ok; ++row) {
                line.clear();
                ExportUtil::AppendInteger(line, row, 7);
                for (const std::vector<float>& col : columns) {
                    line += separator;
                    // Sweeps shorter than the table are filled up with 16 blanks, the width of a
                    // number, so that later columns stay aligned. A sweep of 3 points is blank
                    // from row 3 on.
                    if (row < int64_t(col.size()))
                        ExportUtil::AppendScientific(line, col[size_t(row)], 16);
                    else
                        line.append(16, ' ');
                }
                AsciiExport::WriteLine();
            }
        }
    }
    return ExportUtil::state().ok;
}

bool WriteMatMatrices(TreeNode series, const Selection& sel)
{
    const Columns size = TableSize(sel);
    if (size.columns == 0 || size.rows == 0)
        return true;
    for (int g = 0; g < kGraphs; ++g) {
        // The matrix is declared with the columns written: two per computable sweep of its curves.
        int32_t columns = 0;
        // The header needs the column count before any data, so the pairs are computed once for
        // counting and again for writing. Both passes must accept the same pairs, or the values
        // would not match the declared size.
        for (int c = 0; c < kCurves; ++c) {
            if (!sel[g][c])
                continue;
            int32_t index = 0, state = 0;
            while (AnalysisStore::NextStoredEntry(g, true, index, state)) {
                Pair p;
                if (ComputePair(g, c, index, p))
                    columns += 2;
            }
        }
        if (columns == 0)
            continue;
        std::string name;
        OnlineExport::MatName(series, g, name);
        MatFile::WriteMatrixHeader(int32_t(size.rows), columns, name);
        for (int c = 0; c < kCurves; ++c) {
            if (!sel[g][c])
                continue;
            int32_t index = 0, state = 0;
            while (AnalysisStore::NextStoredEntry(g, true, index, state)) {
                Pair p;
                if (!ComputePair(g, c, index, p))
                    continue;
                // Each column must have exactly size.rows values: longer curves are cut, shorter
                // ones are filled with NaN. The X column of a sweep is written in full before its
                // Y column.
                const int64_t n = std::min<int64_t>(p.count, size.rows);
                for (int axis = 0; axis < 2; ++axis) {
                    for (int64_t i = 0; i < n; ++i)
                        MatFile::WriteDouble(axis ? p.Y(int32_t(i)) : p.X(int32_t(i)));
                    for (int64_t i = n; i < size.rows; ++i)
                        MatFile::WriteDouble(kNaN);
                }
            }
        }
        MatFile::Flush();
        MatFile::MarkComplete();
    }
    return !MatFile::Failed();
}

// Existing buffers are kept at their size, so a changed maxSamplePoints takes effect only after
// FreeBuffers.
bool AllocDrawBuffer()
{
    Buffers& b = B();
    if (b.x && b.y && b.load)
        return true;
    // Never fewer than kMaxBins places, so that a full histogram fits even with a small sample
    // limit.
    const int64_t points = std::max<int64_t>(Settings::values().maxSamplePoints, kMaxBins);
    // A spectrum keeps doubles in the same buffers: two 32-bit places per value.
    const int64_t bytes = points * 4;
    b.x = static_cast<float*>(PulsTree::AllocZeroed(bytes));
    b.y = static_cast<float*>(PulsTree::AllocZeroed(bytes));
    b.load = static_cast<float*>(PulsTree::AllocZeroed(bytes));
    // If one of the three allocations fails, the others are given back, so the buffers exist
    // either all together or not at all.
    if (!b.x || !b.y || !b.load) {
        FreeBuffers();
        return false;
    }
    b.bytes = bytes;
    return true;
}

// Can be called repeatedly and after a partial allocation, since each pointer is tested and then
// set to null. Pairs still pointing into the buffers become invalid.
void FreeBuffers()
{
    Buffers& b = B();
    for (float** p : {&b.x, &b.y, &b.load}) {
        void* block = *p;
        if (block)
            PulsTree::FreeBlock(block);
        *p = nullptr;
    }
    b.bytes = 0;
}

// Also forgets the histogram half ranges, so the next trace sets the bins anew instead of
// inheriting a wider span.
void ClearBuffers()
{
    FreeBuffers();
    for (auto& g : B().halfRange)
        for (double& h : g)
            h = 0;
}

} // namespace ParametricPlot

// The online-analysis run and the stores of the method's 12 analysis graphs: one 248-byte
// entry per analysed sweep (four curve blocks), ring stores that grow or wrap, per-curve
// normalisation, automatic, centred and paged ranges, the common x axis of a layout, and the
// latest points handed to the graph objects.
#include "acquisition/AnalysisStore.h"

#include "base/DateTime.h"
#include "settings/Settings.h"
#include "trees/OnlRecords.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/Tree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

using Onl::MethodGraph;

namespace AnalysisStore {

namespace {

// Marks a value that is not there. Readers test with isfinite, so a missing entry, an unwritten
// curve and a failed analysis all take the same path.
const double kGraphNaN = std::numeric_limits<double>::quiet_NaN();
// The largest finite double. Minimum and maximum searches start crossed, with the minimum at
// +kHuge and the maximum at -kHuge, so the first real value replaces both.
constexpr double kHuge = 1.7976931348623157e308;

struct GraphState {
    GraphRecord graphs[kGraphs];
    // Set by CommonXRange, cleared at the start of RefreshGraphs, and read by UpdateGraph to range
    // the graphs again.
    bool commonChanged = false;
    // The entry being written when it is not the newest (a sweep analysed again), else -1.
    int32_t writing = -1;
    // A graph whose stored entry of a sweep was replaced: its curves are drawn again whole.
    bool redrawWhole[kGraphs] = {};
    // A trace graph's entry that a sweep analysed again rewrote, else -1.
    int32_t replacedTrace[kGraphs] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    // Per trace-graph entry the recording time and number of its sweep: a node can be
    // reused for another sweep, as the value graphs' entries know.
    std::vector<std::pair<double, int32_t>> traceSweeps[kGraphs];
};

GraphState& G()
{
    static GraphState s;
    return s;
}

// Offsets inside a curve block.
constexpr int kXValue = 0, kYValue = 8;
// A trace graph's block holds a node and two descriptors in the same bytes where a value graph's
// block holds its x and y. Which reading applies follows from IsTraceGraph, so StoredX and StoredY
// make sense for value graphs only.
constexpr int kSweepRef = 0, kXDescriptor = 8, kYDescriptor = 36;
// A value graph's entry names its sweep (the node, its recording time and its number) after
// the values of its first curve block, so that the sweep analysed again replaces its own point.
constexpr int kValueSweep = 16, kValueSweepTime = 24, kValueSweepCount = 32;
constexpr int kDescriptorBytes = 25;

// Points into the record of the current method, so changes made through it change the method
// itself. It is null without a method or for a graph number out of range. It is looked up again on
// each call and should not be kept across a change of method.
MethodGraph* Setting(int g)
{
    TreeNode m = CurrentMethod();
    return m && g >= 0 && g < kGraphs ? &Onl::methodRec(m)->graphs[g] : nullptr;
}

int Layout(int g)
{
    TreeNode m = CurrentMethod();
    TreeNode root = m ? Tree::parentNode(m) : nullptr;
    // A method whose parent is missing, or whose parent has a parent itself, has no layout record
    // to read, and its graphs count as layout 1.
    if (!root || Tree::parentNode(root))   // only the tree's root record carries the layouts
        return 1;
    return Onl::onlRoot(root)->graphLayouts[g];
}

// Does no bounds check: the caller must know that the store exists and that the entry lies in it.
// The product is formed in 64 bits so that a large store doesn't overflow.
uint8_t* EntryAt(int g, int32_t e) { return G().graphs[g].store + int64_t(e) * kEntryBytes; }

double ReadDouble(const uint8_t* p)
{
    // Copied rather than read through a double pointer, since a position in the byte store need
    // not be aligned for a double.
    double v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void WriteDouble(uint8_t* p, double v) { std::memcpy(p, &v, sizeof v); }

// Uses 25 bytes: five 4-byte numbers, four zero bytes, then the option at 24. The x descriptor at
// 8 thus ends before the y descriptor at 36. ReadDescriptor has to keep the same positions.
void WriteDescriptor(uint8_t* p, const FunctionDescriptor& d)
{
    std::memcpy(p, &d.traceNumber, 4);
    std::memcpy(p + 4, &d.operandA, 4);
    std::memcpy(p + 8, &d.rangeStart, 4);
    std::memcpy(p + 12, &d.rangeCount, 4);
    std::memcpy(p + 16, &d.function, 4);
    std::memset(p + 20, 0, 4);
    p[24] = d.option;
}

FunctionDescriptor ReadDescriptor(const uint8_t* p)
{
    FunctionDescriptor d{};
    std::memcpy(&d.traceNumber, p, 4);
    std::memcpy(&d.operandA, p + 4, 4);
    std::memcpy(&d.rangeStart, p + 8, 4);
    std::memcpy(&d.rangeCount, p + 12, 4);
    std::memcpy(&d.function, p + 16, 4);
    d.option = p[24];
    return d;
}

// A number below 1 means the first function, so an unset 0 in a curve's settings still finds one.
int32_t FunctionNumber(int16_t n) { return n < 1 ? 1 : n; }

// Tells whether a new series adds to the stored points or starts the store again. A trace graph
// needs both overlay switches for that, a value graph only the first.
bool Keeps(int g)
{
    const MethodGraph* s = Setting(g);
    if (!s)
        return false;
    return IsTraceGraph(g) ? s->overlay && s->overlaySweeps : s->overlay;
}

bool AutoAxis(const Onl::GraphAxis& a) { return a.autoRange; }

void Note(const char* text) { detail::ErrorLine(text); }
void Box(const char* text) { detail::AlertBox(text); }

// Rescales the stored y values of curve c in every written entry but the newest one.
template <typename F>
void ForStoredY(int g, int c, F f)
{
    GraphRecord& r = G().graphs[g];
    const int32_t writing = G().writing >= 0 ? G().writing : r.last;
    // Runs to max and not to last, so that the older part of a wrapped ring is rescaled as well.
    for (int32_t e = 0; e <= r.max; ++e) {
        if (e == writing)
            continue;
        uint8_t* p = EntryAt(g, e) + kCurveBytes * c + kYValue;
        const double y = ReadDouble(p);
        if (std::isfinite(y))
            WriteDouble(p, f(y));
    }
}

// The range of the finite stored values (x or y) of the used curves, in stored order.
bool StoredRange(int g, bool y, double& lo, double& hi)
{
    const MethodGraph* s = Setting(g);
    // With nothing finite stored these crossed limits are what the caller gets back, so they may
    // be used only when the result is true.
    lo = kHuge;
    hi = -kHuge;
    bool found = false;
    int32_t index = 0, state = 0;
    while (NextStoredEntry(g, true, index, state)) {
        for (int c = 0; c < kCurves; ++c) {
            if (!s->entries[c].active)
                continue;
            const double v = y ? StoredY(index, g, c) : StoredX(index, g, c);
            if (!std::isfinite(v))
                continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            found = true;
        }
    }
    return found;
}

// Sets one axis of the graph record in one of four ways: from the stored data, centred, left to
// the paging, or from fixed limits. The flag changed is only ever set here, never cleared, so a
// change found earlier by the normalisation or the other axis survives.
void AutoRange(int g, bool y, bool newSeries, bool& changed)
{
    const MethodGraph* s = Setting(g);
    GraphRecord& r = G().graphs[g];
    Onl::GraphAxis a = y ? s->y : s->x;
    double& rMin = y ? r.yMin : r.xMin;
    double& rMax = y ? r.yMax : r.xMax;
    double lo = rMin, hi = rMax;
    bool apply = false;
    if (AutoAxis(a)) {
        double fl = 0, fh = 0;
        const bool found = StoredRange(g, y, fl, fh);
        bool zeroChanged = false;
        if (found) {
            lo = fl;
            hi = fh;
        }
        // Stretches the range to zero but never cuts it: 3 to 9 becomes 0 to 9, -9 to -3 becomes
        // -9 to 0, and a range already holding zero stays.
        if (a.inclZero && found) {
            if (lo > 0) {
                lo = 0;
                zeroChanged = true;
            } else if (hi < 0) {
                hi = 0;
                zeroChanged = true;
            }
        }
        apply = found || zeroChanged;
    } else if (a.centered) {
        // Keeps the present width and puts the middle on the first active curve with a finite
        // value in entry 0. With a range of 0 to 10 and a value of 3 the axis becomes -2 to 8.
        for (int c = 0; c < kCurves; ++c) {
            if (!s->entries[c].active)
                continue;
            const double v = y ? StoredY(0, g, c) : StoredX(0, g, c);
            if (std::isfinite(v)) {
                const double half = 0.5 * (rMax - rMin);
                lo = v - half;
                hi = v + half;
                apply = true;
                break;
            }
        }
    } else if (!y && s->wrapMode > 0) {
        // The x range of a paged graph belongs to PageChanged and InitRange. Applying the fixed
        // limits here would throw the graph back to its first page.
        apply = false;
    } else {
        // Fixed limits are taken over only at a new series, so a range set on the graph record
        // during the series is left alone. The y axis takes its current limits, the x axis its set
        // ones.
        lo = y ? a.curMin : a.min;
        hi = y ? a.curMax : a.max;
        apply = newSeries;
    }
    if (apply && (lo != rMin || hi != rMax)) {
        rMin = lo;
        rMax = hi;
        changed = true;
    }
    // A range without width can't be drawn, so it is opened: around 5 it becomes 4.5 to 5.5, and
    // at zero y gets -0.1 to 0.1 and x gets 0 to 1.
    if (rMin == rMax) {
        changed = true;
        if (rMin == 0) {
            rMin = y ? -0.1 : 0;
            rMax = y ? 0.1 : 1;
        } else {
            const double d = 0.1 * std::fabs(rMin);
            rMin -= d;
            rMax += d;
        }
    }
    if (AutoAxis(a) && changed) {
        // The result goes back into the method's own axis, because InitRange starts from these
        // current limits. The local copy above would lose it.
        Onl::GraphAxis& axis = y ? Setting(g)->y : Setting(g)->x;
        axis.curMin = rMin;
        axis.curMax = rMax;
    }
}

void SetGraphRange(int g)
{
    GraphRecord& r = G().graphs[g];
    if (r.graph && links().setRange)
        links().setRange(r.graph, r.xMin, r.yMin, r.xMax, r.yMax);
}

} // namespace

// A graph number out of range is clamped to the first or last graph, so the reference is always
// valid; Setting answers the same number with null.
GraphRecord& Graph(int g) { return G().graphs[std::clamp(g, 0, kGraphs - 1)]; }

// Leaves the counters at 0, not -1: entry 0 counts as taken at once, and StoreEntry fills it next
// without counting up. The memory itself stays. An empty graph, as FreeGraphStore leaves it, has
// -1.
void ResetGraph(int g)
{
    GraphRecord& r = Graph(g);
    r.last = 0;
    r.max = 0;
    for (int c = 0; c < kCurves; ++c) {
        r.curveMax[c] = -kHuge;
        r.curveMin[c] = kHuge;
    }
}

void InitRange(int g, bool apply)
{
    const MethodGraph* s = Setting(g);
    GraphRecord& r = Graph(g);
    if (!s)
        return;
    r.graph = links().graphObject ? links().graphObject(g) : nullptr;
    const double width = s->x.max - s->x.min;
    if (s->wrapMode > 0 && r.page > 0 && std::isfinite(width) && width != 0) {
        // The page number shifts the set limits by whole widths: with limits of 0 to 10, page 2
        // shows 20 to 30. Page 0 takes the current limits instead.
        r.xMin = r.page * width + s->x.min;
        r.xMax = r.xMin + width;
    } else {
        r.xMin = s->x.curMin;
        r.xMax = s->x.curMax;
    }
    r.yMin = s->y.curMin;
    r.yMax = s->y.curMax;
    if (apply)
        SetGraphRange(g);
}

// Sorts function codes into groups. The x and y function of a curve must be of the same group; 0
// stands for a single value per sweep, and the other groups make a graph a trace graph. Code 42
// gives 1, for example, and 49 gives 2.
int FunctionKind(int code)
{
    if (code == 25 || (code >= 39 && code <= 47) || code == 70 || code == 78)
        return 1;
    if (code == 48 || code == 49)
        return 2;
    if (code == 50 || code == 51)
        return 3;
    return 0;
}

bool IsTraceGraphCode(int code) { return FunctionKind(code) != 0; }

bool IsValidCurve(int g, int c)
{
    MethodGraph* s = Setting(g);
    if (!s || !s->entries[c].active)
        return false;
    TreeNode fx = MethodFunction(FunctionNumber(s->entries[c].xFunction));
    TreeNode fy = MethodFunction(FunctionNumber(s->entries[c].yFunction));
    if (!fx || !fy)
        return false;
    const Onl::FunctionRec* x = Onl::functionRec(fx);
    const Onl::FunctionRec* y = Onl::functionRec(fy);
    const int kind = FunctionKind(x->code);
    if (kind != FunctionKind(y->code))
        return false;
    // In group 1 both functions must also agree in their noFit setting.
    if (kind == 1 && x->noFit != y->noFit)
        return false;
    // Group 3 has two codes, 50 and 51, and a curve needs one of each.
    if (kind == 3 && x->code == y->code)
        return false;
    return true;
}

// The first curve that is active and valid decides for the whole graph, by its x function. A
// disabled graph, or one without a valid curve, counts as a value graph.
bool IsTraceGraph(int g)
{
    const MethodGraph* s = Setting(g);
    if (!s || !s->enabled)
        return false;
    for (int c = 0; c < kCurves; ++c) {
        if (!s->entries[c].active)
            continue;
        if (!IsValidCurve(g, c))
            continue;
        TreeNode fx = MethodFunction(FunctionNumber(s->entries[c].xFunction));
        // Spectra and histograms are curves per sweep too: their entries keep the references.
        return IsTraceGraphCode(Onl::functionRec(fx)->code);
    }
    return false;
}

bool AnyTraceGraph()
{
    for (int g = 0; g < kGraphs; ++g)
        if (IsTraceGraph(g))
            return true;
    return false;
}

double StoredX(int32_t entry, int g, int curve)
{
    const GraphRecord& r = Graph(g);
    // The bound is max and not last, so entries of a wrapped ring behind the newest one can be
    // read too. Anything outside gives NaN, the same answer as for a curve that was never written.
    if (!r.store || entry < 0 || entry > r.max || curve < 0 || curve >= kCurves)
        return kGraphNaN;
    return ReadDouble(EntryAt(g, entry) + kCurveBytes * curve + kXValue);
}

double StoredY(int32_t entry, int g, int curve)
{
    const GraphRecord& r = Graph(g);
    if (!r.store || entry < 0 || entry > r.max || curve < 0 || curve >= kCurves)
        return kGraphNaN;
    return ReadDouble(EntryAt(g, entry) + kCurveBytes * curve + kYValue);
}

bool StoredDescriptor(int32_t entry, int g, int curve, bool yFunction, FunctionDescriptor& out, TreeNode& sweep)
{
    const GraphRecord& r = Graph(g);
    // Both results are cleared first, so a rejected entry leaves no old sweep or descriptor with
    // the caller.
    out = FunctionDescriptor{};
    sweep = nullptr;
    if (!r.store || entry < 0 || entry > r.max || curve < 0 || curve >= kCurves)
        return false;
    const uint8_t* p = EntryAt(g, entry) + kCurveBytes * curve;
    std::memcpy(&sweep, p + kSweepRef, sizeof sweep);
    out = ReadDescriptor(p + (yFunction ? kYDescriptor : kXDescriptor));
    return sweep != nullptr;
}

// Steps through the store one call at a time, oldest entry first. The caller starts with index and
// state at 0 and calls until the result is false, leaving both alone in between. With last 2 and
// max 4 the order is 3, 4, 0, 1, 2; before a wrap it is simply 0 to last. Without all only the
// newest entry comes.
bool NextStoredEntry(int g, bool all, int32_t& index, int32_t& state)
{
    const GraphRecord& r = Graph(g);
    if (r.last < 0 || !r.store)
        return false;
    switch (state) {
    case 0:
        if (!all) {
            index = r.last;
            state = 4;
            return true;
        }
        // A newest entry below the highest one written means that the ring has wrapped, and the
        // oldest entry is the one right behind the newest.
        if (r.last < r.max) {
            index = r.last + 1;
            state = 1;
        } else {
            index = 0;
            state = 2;
        }
        return true;
    case 1:   // the older part of a wrapped ring: last + 1 .. max
        if (index < r.max) {
            ++index;
            return true;
        }
        index = 0;
        state = 2;
        return true;
    case 2:
        if (index < r.last) {
            ++index;
            return true;
        }
        state = 4;
        return false;
    default:
        return false;
    }
}

void FreeGraphStore(int g)
{
    GraphRecord& r = Graph(g);
    void* block = r.store;
    PulsTree::FreeBlock(block);
    r.store = nullptr;
    r.storeBytes = 0;
    // Minus one means empty: StoreEntry counts up first and so begins at entry 0.
    r.last = -1;
    r.max = -1;
    // No entry is left to draw again: the next store's first point is drawn as a new one.
    G().redrawWhole[g] = false;
    // The running extremes describe the freed entries only.
    for (int c = 0; c < kCurves; ++c) {
        r.curveMax[c] = -kHuge;
        r.curveMin[c] = kHuge;
    }
}

void FreeGraphStores()
{
    for (int g = 0; g < kGraphs; ++g)
        FreeGraphStore(g);
}

// Analyse puts this and RestoreCounters around a display-only pass, so that the entries made for
// it don't count. Only the counters are kept, not the bytes written in between. Both arrays need
// room for all graphs.
void SaveCounters(int32_t* last, int32_t* max)
{
    for (int g = 0; g < kGraphs; ++g) {
        last[g] = G().graphs[g].last;
        max[g] = G().graphs[g].max;
    }
}

void RestoreCounters(const int32_t* last, const int32_t* max)
{
    for (int g = 0; g < kGraphs; ++g) {
        G().graphs[g].last = last[g];
        G().graphs[g].max = max[g];
    }
}

bool CommonRangeChanged() { return G().commonChanged; }

bool EnsureGraphStore(int g, int32_t n, bool expand)
{
    GraphRecord& r = Graph(g);
    // Asks whether entry last begins inside the block. With room for 100 entries, last 99 passes
    // and last 100 goes on to a larger block.
    if (r.store && int64_t(kEntryBytes) * r.last < r.storeBytes)
        return true;
    // When expanding, n counts the entries to add: 1024 on a store of 1000 asks for 2024.
    if (expand)
        n += int32_t(r.storeBytes / kEntryBytes);
    // Trace graphs use the same store as a ring of onlineMaxSwp entries, so a smaller block could
    // not hold that ring.
    if (n < Settings::values().onlineMaxSwp) {
        Box("\"Analysis Sweeps\" must be >= \"Max. Sweep Redrawn\"");
        return false;
    }
    const int64_t bytes = int64_t(kEntryBytes) * n;
    uint8_t* fresh = n > 0 ? static_cast<uint8_t*>(PulsTree::AllocZeroed(bytes)) : nullptr;
    if (!fresh) {
        // The old store is still in place at this point, so a failed expansion loses no points.
        if (r.store)
            Note("Allocating Analysis expansion storage failed");
        else
            Box("Allocating Analysis storage failed");
        return false;
    }
    if (r.store) {
        std::memcpy(fresh, r.store, size_t(std::min(bytes, r.storeBytes)));
        // If the new block is smaller, the counters are cut to its last entry, since they would
        // otherwise point behind its end.
        if (bytes < r.storeBytes) {
            r.last = std::min(r.last, n - 1);
            r.max = std::min(r.max, n - 1);
        }
        void* old = r.store;
        PulsTree::FreeBlock(old);
    }
    r.store = fresh;
    r.storeBytes = bytes;
    return true;
}

// Expects last to be counted up already and makes that entry usable, by creating the store,
// enlarging it or wrapping round. It may therefore change last, and StoreEntry reads the entry
// number only afterwards.
bool ReserveEntry(int g)
{
    GraphRecord& r = Graph(g);
    const Settings::Values& v = Settings::values();
    if (!r.store && !EnsureGraphStore(g, v.onlineSweeps, false)) {
        Note("Analysis storage: out of memory");
        return false;
    }
    const bool traceGraph = IsTraceGraph(g);
    if (!traceGraph && r.last < v.onlineSweeps)
        return true;
    // An extending value graph grows by 1024 entries whenever its block is full. Until then
    // EnsureGraphStore returns at once.
    if (!traceGraph && v.onlineExtend)
        return EnsureGraphStore(g, 1024, true);
    const int32_t capacity = traceGraph ? v.onlineMaxSwp : v.onlineSweeps;
    // The ring starts over and overwrites its oldest entry, while max stays. With a capacity of 3
    // the entries run 0, 1, 2, 0, and last below max is how NextStoredEntry knows of the wrap.
    if (r.last >= capacity)
        r.last = 0;
    return true;
}

void InitEntry(int g, int32_t entry)
{
    uint8_t* p = EntryAt(g, entry);
    std::memset(p, 0, kEntryBytes);
    for (int c = 0; c < kCurves; ++c) {
        // A value graph's curve that gets no result must read as missing; the zeros alone would
        // make it a point at 0, 0.
        WriteDouble(p + kCurveBytes * c + kXValue, kGraphNaN);
        WriteDouble(p + kCurveBytes * c + kYValue, kGraphNaN);
    }
}

// Scales y by the running extremes of its curve. Entries already stored are in the old scale, so
// when an extreme moves they are first turned back with the old extremes and then scaled with the
// new ones. The value must be finite, and the entry being written is left out by ForStoredY.
void Normalise(int g, int c, double& y, bool& changed)
{
    const MethodGraph* s = Setting(g);
    GraphRecord& r = Graph(g);
    double& M = r.curveMax[c];
    double& m = r.curveMin[c];
    changed = false;
    if (s->normalize == 2) {
        if (y > M || y < m) {
            const double oldM = M, oldm = m;
            // A single value so far has equal extremes and was stored unscaled, so there is
            // nothing to turn back.
            const bool oldValid = oldM > oldm;
            // With extremes of 2 and 4 and a new value of 6, a stored 1 turns back to 4 and
            // becomes 0.5 in the new scale, while the new value becomes 1.
            if (oldValid)
                ForStoredY(g, c, [&](double v) { return v * (oldM - oldm) + oldm; });
            M = std::max(M, y);
            m = std::min(m, y);
            if (M > m)
                ForStoredY(g, c, [&](double v) { return (v - m) / (M - m); });
            changed = true;
        }
        // The first value of a curve has no range yet: it is stored as it came.
        if (M > m)
            y = (y - m) / (M - m);
        return;
    }
    // The other mode divides by the largest value only. With a maximum of 10 a stored 0.5 stands
    // for 5; a new value of 20 makes it 0.25.
    if (y > M) {
        const double oldM = M;
        // Under a maximum of zero, or with none yet, values were stored undivided and must not be
        // multiplied back.
        if (oldM != 0 && oldM > -kHuge)
            ForStoredY(g, c, [&](double v) { return v * oldM; });
        M = y;
        if (M != 0)
            ForStoredY(g, c, [&](double v) { return v / M; });
        changed = true;
    }
    if (M != 0 && M > -kHuge)
        y /= M;
}

namespace {

double EntrySweepTime(TreeNode sweep) { return sweep ? Puls::sweep(sweep)->Time : 0; }
int32_t EntrySweepCount(TreeNode sweep) { return sweep ? Puls::sweep(sweep)->SweepCount : 0; }

// Goes into bytes of the first block that a value graph does not use otherwise. It must follow
// InitEntry, which clears them.
void NameSweep(uint8_t* entry, TreeNode sweep)
{
    const int32_t count = EntrySweepCount(sweep);
    std::memcpy(entry + kValueSweep, &sweep, sizeof sweep);
    WriteDouble(entry + kValueSweepTime, EntrySweepTime(sweep));
    std::memcpy(entry + kValueSweepCount, &count, sizeof count);
}

// The stored entry of a value graph that holds this sweep's point, -1 when none does.
int32_t EntryOfSweep(int g, TreeNode sweep)
{
    const GraphRecord& r = Graph(g);
    if (!sweep || !r.store || r.last < 0)
        return -1;
    const double time = EntrySweepTime(sweep);
    const int32_t count = EntrySweepCount(sweep);
    int32_t index = 0, state = 0;
    while (NextStoredEntry(g, true, index, state)) {
        const uint8_t* p = EntryAt(g, index);
        TreeNode stored = nullptr;
        int32_t storedCount = 0;
        std::memcpy(&stored, p + kValueSweep, sizeof stored);
        std::memcpy(&storedCount, p + kValueSweepCount, sizeof storedCount);
        // The times can be compared exactly, because the stored one is a plain copy of the sweep's
        // own value. The node alone would not do, as it may since stand for another sweep.
        if (stored == sweep && ReadDouble(p + kValueSweepTime) == time && storedCount == count)
            return index;
    }
    return -1;
}

// The stored entry of a trace graph whose curves are this sweep's, -1 when none is.
int32_t EntryOfTraceSweep(int g, TreeNode sweep)
{
    const GraphRecord& r = Graph(g);
    const MethodGraph* s = Setting(g);
    if (!sweep || !s || !r.store || r.last < 0)
        return -1;
    int32_t index = 0, state = 0;
    while (NextStoredEntry(g, true, index, state))
        for (int c = 0; c < kCurves; ++c) {
            TreeNode stored = nullptr;
            std::memcpy(&stored, EntryAt(g, index) + kCurveBytes * c + kSweepRef, sizeof stored);
            const auto& keys = G().traceSweeps[g];
            // Only active curves are compared, since StoreEntry writes the node for those alone.
            // The size test covers entries for which no time and number were noted.
            if (s->entries[c].active && stored == sweep && size_t(index) < keys.size()
                && keys[size_t(index)] == std::make_pair(EntrySweepTime(sweep), EntrySweepCount(sweep)))
                return index;
        }
    return -1;
}

} // namespace

// Hands out the number once and clears it, so that a rewritten entry is reported for one drawing
// only.
int32_t TakeReplacedTraceEntry(int g)
{
    if (g < 0 || g >= kGraphs)
        return -1;
    const int32_t e = G().replacedTrace[g];
    G().replacedTrace[g] = -1;
    return e;
}

// Writes one sweep into a graph's store in one of three ways: over the value entry that already
// holds the sweep, over its trace entry, or as a new entry, which is entry 0 after a restart.
// Values come from AnalysisValue, so the functions must have been evaluated first. The flag
// rangeChanged is set when normalising moved an extreme and is never cleared here.
bool StoreEntry(TreeNode sweep, int g, bool restart, bool& rangeChanged)
{
    MethodGraph* s = Setting(g);
    GraphRecord& r = Graph(g);
    if (!s)
        return false;
    // A sweep analysed again (a replay) gets its point replaced, not a second one.
    const int32_t again = !restart && !IsTraceGraph(g) ? EntryOfSweep(g, sweep) : -1;
    if (again >= 0) {
        InitEntry(g, again);
        uint8_t* entry = EntryAt(g, again);
        NameSweep(entry, sweep);
        // Tells ForStoredY to skip this entry instead of the newest one while Normalise rescales
        // the others. It has to go back to -1 afterwards, or later sweeps would leave out the
        // wrong entry.
        G().writing = again;
        bool written = false;
        for (int c = 0; c < kCurves; ++c) {
            if (!s->entries[c].active)
                continue;
            const double e = AnalysisValue(FunctionNumber(s->entries[c].xFunction));
            double f = AnalysisValue(FunctionNumber(s->entries[c].yFunction));
            if (s->normalize != 0 && std::isfinite(f)) {
                bool changed = false;
                Normalise(g, c, f, changed);
                rangeChanged = rangeChanged || changed;
            }
            // The first curve with a finite x and y opens the entry; the active curves after it
            // are then stored as they come, NaN included.
            if (written || (std::isfinite(e) && std::isfinite(f))) {
                WriteDouble(entry + kCurveBytes * c + kXValue, e);
                WriteDouble(entry + kCurveBytes * c + kYValue, f);
                written = true;
            }
        }
        G().writing = -1;
        G().redrawWhole[g] = true;
        return true;
    }
    // A sweep analysed again keeps its one curve in a trace graph too: its entry is rewritten.
    const int32_t againTrace = !restart && IsTraceGraph(g) ? EntryOfTraceSweep(g, sweep) : -1;
    if (restart) {
        // The drawn curves start again with the store: a series replayed after another (or
        // after itself) would otherwise add its points to those the graph still shows.
        const bool shown = !IsTraceGraph(g) && r.last >= 0;
        // Sets last to 0 itself, which is why the count goes up only in the other branch.
        ResetGraph(g);
        G().redrawWhole[g] = G().redrawWhole[g] || shown;
    } else if (againTrace < 0) {
        ++r.last;
    }
    if (againTrace < 0 && !ReserveEntry(g)) {
        // Takes the count back. After a restart this gives -1, so the graph is empty again.
        --r.last;
        return false;
    }
    const int32_t at = againTrace >= 0 ? againTrace : r.last;
    InitEntry(g, at);
    uint8_t* entry = EntryAt(g, at);
    bool written = false;
    if (IsTraceGraph(g)) {
        for (int c = 0; c < kCurves; ++c) {
            uint8_t* p = entry + kCurveBytes * c;
            if (!s->entries[c].active) {
                WriteDescriptor(p + kXDescriptor, FunctionDescriptor{});
                WriteDescriptor(p + kYDescriptor, FunctionDescriptor{});
                continue;
            }
            const int32_t nx = FunctionNumber(s->entries[c].xFunction);
            const int32_t ny = FunctionNumber(s->entries[c].yFunction);
            TreeNode fx = MethodFunction(nx), fy = MethodFunction(ny);
            if (!fx || !fy)
                return false;
            Onl::FunctionRec* x = Onl::functionRec(fx);
            Onl::FunctionRec* y = Onl::functionRec(fy);
            // In a pair of codes 50 and 51 the function with 51 leads: its left operand is written
            // into the partner's record in the method before the descriptors are made, so both
            // describe the same operand.
            if (x->code == 51 && y->code == 50)
                y->leftOperand = x->leftOperand;
            else if (y->code == 51 && x->code == 50)
                x->leftOperand = y->leftOperand;
            // Keeps the trace, operand, range and fit setting as they are now, so a curve stored
            // earlier keeps its own description. The ranges depend on PrepareRanges, which Analyse
            // calls beforehand.
            auto describe = [](TreeNode f, int32_t number) {
                const Onl::FunctionRec* fr = Onl::functionRec(f);
                return FunctionDescriptor{fr->traceSlot, fr->leftOperand, RangeStart(f), RangeCount(f), number,
                                          uint8_t(fr->noFit)};
            };
            std::memcpy(p + kSweepRef, &sweep, sizeof sweep);
            WriteDescriptor(p + kXDescriptor, describe(fx, nx));
            WriteDescriptor(p + kYDescriptor, describe(fy, ny));
            written = true;
        }
    } else {
        for (int c = 0; c < kCurves; ++c) {
            if (!s->entries[c].active)
                continue;
            const double e = AnalysisValue(FunctionNumber(s->entries[c].xFunction));
            double f = AnalysisValue(FunctionNumber(s->entries[c].yFunction));
            if (s->normalize != 0 && std::isfinite(f)) {
                bool changed = false;
                Normalise(g, c, f, changed);
                rangeChanged = rangeChanged || changed;
            }
            if (written || (std::isfinite(e) && std::isfinite(f))) {
                WriteDouble(entry + kCurveBytes * c + kXValue, e);
                WriteDouble(entry + kCurveBytes * c + kYValue, f);
                written = true;
            }
        }
        // An entry without a finite pair gets no name, so EntryOfSweep can't find it as this
        // sweep's point.
        if (written)
            NameSweep(entry, sweep);
    }
    if (IsTraceGraph(g)) {
        auto& keys = G().traceSweeps[g];
        // The list grows with the entries and is indexed like them, so a wrapped ring simply
        // overwrites the old time and number.
        if (keys.size() <= size_t(at))
            keys.resize(size_t(at) + 1);
        keys[size_t(at)] = {EntrySweepTime(sweep), EntrySweepCount(sweep)};
    }
    if (againTrace >= 0) {
        // The counters stay as they are, since no entry was added. The drawing side fetches the
        // number through TakeReplacedTraceEntry.
        G().replacedTrace[g] = againTrace;
        return true;
    }
    // Nothing was stored, so the count goes back and the next sweep uses the same entry.
    if (!written)
        --r.last;
    r.max = std::max(r.max, r.last);
    return true;
}

void AutoRangeX(int g, bool newSeries, bool& changed) { AutoRange(g, false, newSeries, changed); }
void AutoRangeY(int g, bool newSeries, bool& changed) { AutoRange(g, true, newSeries, changed); }

// Looks at the newest entry for an active curve whose x lies outside the shown range, and notes
// the page it belongs to. It sets only the page number; the caller must run InitRange to move the
// range.
bool PageChanged(int g)
{
    const MethodGraph* s = Setting(g);
    GraphRecord& r = Graph(g);
    if (!s || !s->enabled || r.last < 0)
        return false;
    const double span = s->x.max - s->x.min;
    // Paging divides by the limits' span: a zero or unbounded span gives no page.
    if (span == 0 || !std::isfinite(span))
        return false;
    for (int c = 0; c < kCurves; ++c) {
        if (!s->entries[c].active)
            continue;
        const double x = StoredX(r.last, g, c);
        if (!std::isfinite(x) || (x >= r.xMin && x <= r.xMax))
            continue;
        // With limits of 0 to 10 an x of 25 gives page 2. The small addition lifts a quotient such
        // as 2.9999999, left by rounding at a page border, to page 3.
        const double p = std::trunc(x / span + 1e-6);
        // Keeps the conversion to a 32-bit number within its range; beyond it the result would be
        // undefined.
        if (!std::isfinite(p) || std::fabs(p) > 2.0e9)
            continue;
        if (int32_t(p) != r.page) {
            r.page = int32_t(p);
            return true;
        }
    }
    return false;
}

// Gives all enabled graphs of a layout the x range of the first one, provided that one ranges
// itself automatically. It runs before the graphs take the new sweep, so it spreads the range
// found at the previous sweep.
void CommonXRange(int layout)
{
    int first = -1;
    for (int g = 0; g < kGraphs; ++g) {
        const MethodGraph* s = Setting(g);
        if (!s || !s->enabled || Layout(g) != layout)
            continue;
        if (first < 0) {
            if (!AutoAxis(s->x))
                return;
            first = g;
            continue;
        }
        const GraphRecord& a = Graph(first);
        const GraphRecord& b = Graph(g);
        if (a.xMin != b.xMin || a.xMax != b.xMax)
            G().commonChanged = true;
    }
    if (first < 0 || !G().commonChanged)
        return;
    const GraphRecord a = Graph(first);
    for (int g = first; g < kGraphs; ++g) {
        // Can't be null here: the first graph's settings were found above under the same current
        // method.
        MethodGraph* s = Setting(g);
        if (!s->enabled || Layout(g) != layout)
            continue;
        Graph(g).xMin = a.xMin;
        Graph(g).xMax = a.xMax;
        // The current limits are set along with the record, so that a later InitRange starts from
        // the common range too.
        s->x.curMin = a.xMin;
        s->x.curMax = a.xMax;
    }
}

// Stores the sweep, then fits the axes, then turns the page. The order matters, because the ranges
// are read from the store and the page check compares the newest stored x with the range just set.
void UpdateGraph(TreeNode sweep, int g, bool newSeries, bool redrawWanted)
{
    MethodGraph* s = Setting(g);
    GraphRecord& r = Graph(g);
    if (!s)
        return;
    r.graph = links().graphObject ? links().graphObject(g) : nullptr;
    const bool keep = Keeps(g);
    const bool noAuto = !AutoAxis(s->x) && !AutoAxis(s->y);
    const bool restart = newSeries && !keep;
    const int level = links().currentLevel ? links().currentLevel() : 0;
    // A replay ranges the graph at its series' start, which begins the store again, and at
    // its last sweep, so that the range fits the series' points once they are all there.
    const bool redraw = noAuto ? (newSeries || s->x.centered || s->y.centered)
                               : (IsBusy() || level > 2 || redrawWanted || restart);
    bool rangeChanged = false;
    if (!StoreEntry(sweep, g, restart, rangeChanged))
        return;
    if (IsTraceGraph(g)) {
        // The range and drawing of a trace graph are left to the linked procedure, so the axis and
        // paging steps below are for value graphs only.
        if (links().traceGraphUpdate)
            links().traceGraphUpdate(g);
        return;
    }
    if (redraw || rangeChanged || G().commonChanged) {
        AutoRangeX(g, newSeries, rangeChanged);
        AutoRangeY(g, newSeries, rangeChanged);
        // Without automatic axes the range may be unchanged at a new series but is still sent to
        // the graph object, so that the series starts with the set limits.
        if (rangeChanged || (noAuto && newSeries))
            SetGraphRange(g);
    }
    if (!AutoAxis(s->x) && s->wrapMode > 0 && PageChanged(g)) {
        // Mode 2 greys the drawn curves and keeps the store. The other modes begin a new page with
        // the point that opened it: that point moves to entry 0 and the older ones are dropped.
        if (s->wrapMode == 2) {
            if (r.graph && links().grey)
                links().grey(r.graph);
        } else {
            std::memcpy(EntryAt(g, 0), EntryAt(g, r.last), kEntryBytes);
            r.last = r.max = 0;
        }
        InitRange(g, true);
    }
}

// Normally adds just the newest stored point to each active curve, so it is to be called once
// after each stored sweep. A trace graph is passed to its linked procedure instead.
void DrawGraph(int g, bool traceOnly)
{
    const MethodGraph* s = Setting(g);
    GraphRecord& r = Graph(g);
    if (!s || !s->enabled)
        return;
    bool valid = false;
    for (int c = 0; c < kCurves; ++c)
        valid = valid || IsValidCurve(g, c);
    if (!valid)
        return;
    const bool traceGraph = IsTraceGraph(g);
    if (traceOnly && !traceGraph)
        return;
    if (traceGraph) {
        if (links().traceGraphUpdate)
            links().traceGraphUpdate(g);
        return;
    }
    if (r.last < 0 || !r.store)
        return;
    r.graph = links().graphObject ? links().graphObject(g) : nullptr;
    if (!r.graph)
        return;
    if (G().redrawWhole[g]) {
        // A point was replaced: the curves are drawn again from the store, oldest first.
        G().redrawWhole[g] = false;
        if (links().setPoints)
            for (int c = 0; c < kCurves; ++c) {
                if (!s->entries[c].active)
                    continue;
                std::vector<double> xs, ys;
                int32_t index = 0, state = 0;
                while (NextStoredEntry(g, true, index, state)) {
                    const double x = StoredX(index, g, c), y = StoredY(index, g, c);
                    if (std::isfinite(x) && std::isfinite(y)) {
                        xs.push_back(x);
                        ys.push_back(y);
                    }
                }
                // The two lists end with this pass of the loop, so their pointers are good for the
                // duration of the call only. A curve without finite points is passed with a count
                // of 0.
                links().setPoints(r.graph, c, xs.data(), ys.data(), int(xs.size()));
            }
        return;
    }
    // Analyse sets this flag for the first sweep of a series only, so that its point isn't joined
    // by a line to the last point of the series before.
    auto add = NotebookFlag() ? links().addUnjoined : links().addJoined;
    if (!add)
        return;
    for (int c = 0; c < kCurves; ++c)
        if (s->entries[c].active)
            add(r.graph, StoredX(r.last, g, c), StoredY(r.last, g, c), c);
}

void DrawGraphs(bool traceOnly)
{
    for (int g = 0; g < kGraphs; ++g)
        if (Layout(g) != 0)
            DrawGraph(g, traceOnly);
}

// Runs one sweep through the graphs: common x ranges first, then storing and ranging for each
// enabled graph, then the drawing. The flag last asks automatic axes to fit the data again.
void RefreshGraphs(TreeNode sweep, bool newSeries, bool last, bool displayOnly)
{
    TreeNode m = CurrentMethod();
    if (!m)
        return;
    G().commonChanged = false;
    if (Onl::methodRec(m)->sharedX1)
        CommonXRange(1);
    if (Onl::methodRec(m)->sharedX2)
        CommonXRange(2);
    if (newSeries && links().refreshLayout)
        links().refreshLayout();
    for (int g = 0; g < kGraphs; ++g) {
        const MethodGraph* s = Setting(g);
        if (!s->enabled)
            continue;
        // A display-only pass evaluates no functions, so value graphs have nothing new to store;
        // only at a new series do they take part.
        if (displayOnly && !newSeries && !IsTraceGraph(g))
            continue;
        UpdateGraph(sweep, g, newSeries, last);
    }
    DrawGraphs(displayOnly);
}

// The common path of recording, preview and replay: prepares the ranges, evaluates the functions,
// then stores and draws. With displayOnly the evaluation is left out and the counters are put back
// at the end.
void Analyse(TreeNode sweep, bool first, bool last, bool keepIndex, bool displayOnly, bool notebook)
{
    struct Hold {
        // The destructor releases the method on each of the early returns below as well.
        Hold() { if (links().lockMethod) links().lockMethod(true); }
        ~Hold() { if (links().lockMethod) links().lockMethod(false); }
    } hold;
    const bool treeExists = links().analysisTreeExists ? links().analysisTreeExists() : CurrentMethod() != nullptr;
    if (!treeExists || !sweep || !CurrentMethod())
        return;
    TreeNode series = Tree::parentNode(sweep);
    if (!series)
        return;
    TreeNode seq = SeriesSequence(series);
    if (!seq)
        return;
    const bool run = first && notebook;
    SetNotebookFlag(run);
    if (run) {
        bool anyStored = false, anyKeeps = false;
        for (int g = 0; g < kGraphs; ++g) {
            anyStored = anyStored || Graph(g).last >= 0;
            const MethodGraph* s = Setting(g);
            anyKeeps = anyKeeps || (s->enabled && Keeps(g));
        }
        // The time axis and the index start again unless points are stored and at least one
        // enabled graph keeps them; in that case the new series continues the old count.
        if (!anyStored || !anyKeeps) {
            SetSeriesStartTime(DateTime::TimeOfDay(Puls::sweep(sweep)->Time));
            SetAnalysisIndex(0);
        }
    }
    PrepareRanges(sweep, seq);
    int32_t lastSaved[kGraphs], maxSaved[kGraphs];
    if (displayOnly) {
        SaveCounters(lastSaved, maxSaved);
    } else {
        // Counted up before the evaluation, so that the functions work with this sweep's own
        // index. Without keepIndex the step is taken back at the end.
        SetAnalysisIndex(AnalysisIndex() + 1);
        EvaluateAll(sweep, seq);
    }
    RefreshGraphs(sweep, run, last, displayOnly);
    if (displayOnly)
        RestoreCounters(lastSaved, maxSaved);
    else if (!keepIndex && AnalysisIndex() > 0)
        SetAnalysisIndex(AnalysisIndex() - 1);
}

void AnalyseSweepFinal(TreeNode sweep, bool first, bool last)
{
    // While busy is set UpdateGraph fits automatic axes at each sweep; a replay through
    // AnalyseSweep does so only at certain sweeps.
    SetBusy(true);
    Analyse(sweep, first, last, true, false, true);
    SetBusy(false);
}

void AnalyseAcquiredSweep(TreeNode sweep, bool first, bool draw)
{
    // The draw flag goes in as the last-sweep flag, which makes UpdateGraph fit the axes.
    AnalyseSweepFinal(sweep, first, draw);
}

// Shows a sweep without evaluating it or counting it: the index stays and the store's counters are
// restored. A new series begins only when the first flag meets a sweep with the number 1.
void AnalysePreview(TreeNode sweep, bool first)
{
    SetBusy(true);
    Analyse(sweep, first && sweep && Puls::sweep(sweep)->SweepCount == 1, false, false, true, first);
    SetBusy(false);
}

void AnalyseSweep(TreeNode sweep, bool first, bool keepIndex)
{
    // The sweep's lines were written when it was recorded; these say that they come again.
    struct Replayed {
        Replayed() { SetReplayedFlag(true); }
        ~Replayed() { SetReplayedFlag(false); }
    } replayed;
    TreeNode series = sweep ? Tree::parentNode(sweep) : nullptr;
    // The first and last sweep are found from the tree, so a replay of a whole series starts and
    // closes its graphs without the caller marking the ends.
    Analyse(sweep, first || IsFirstSweep(series, sweep), IsLastSweep(series, sweep), keepIndex, false, true);
}

// When only marked sweeps are in use, the unmarked ones are passed over: with four sweeps of which
// 2 and 3 are marked, 2 is the first. If none qualifies the answer is false.
bool IsFirstSweep(TreeNode series, TreeNode sweep)
{
    if (!series || !sweep)
        return false;
    for (int i = 1; i <= Tree::childCount(series); ++i) {
        TreeNode w = Tree::childNode(series, i);
        if (!PulsTree::MarkedOnly() || PulsTree::IsIncluded(w))
            return w == sweep;
    }
    return false;
}

bool IsLastSweep(TreeNode series, TreeNode sweep)
{
    if (!series || !sweep)
        return false;
    // The same search from the end; in that example sweep 3 is the last.
    for (int i = Tree::childCount(series); i >= 1; --i) {
        TreeNode w = Tree::childNode(series, i);
        if (!PulsTree::MarkedOnly() || PulsTree::IsIncluded(w))
            return w == sweep;
    }
    return false;
}

} // namespace AnalysisStore

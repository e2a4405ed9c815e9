/*
 * Turns the samples of a trace segment into single results (extremum, automatic peak, sums, level
 * crossings, action-potential times) and runs an equation over a row of samples. FillAnalysisLinks
 * hands most of these functions to AnalysisStore as callbacks, so the evaluator there picks the
 * range and passes in samples, counts and start indices. A result code in the function record then
 * decides whether a found position is returned as a value, as a time through TimeOfIndex, or as
 * the level of another trace or the stimulus through SourceValueAt. NaN mostly stands for no
 * result. The scratch buffer is shared by several steps, and the automatic peak keeps its last
 * smoothing between calls.
 */
#include "analysis/measure/AnalysisUtil.h"

#include "acquisition/AnalysisStore.h"
#include "acquisition/StimLinks.h"
#include "acquisition/StimSweep.h"
#include "acquisition/TraceTable.h"
#include "base/ArrayPrims.h"
#include "base/EquationFunctions.h"
#include "base/ExprEval.h"
#include "base/GaussFilter.h"
#include "base/LinkRegister.h"
#include "base/PolyFit.h"
#include "settings/Settings.h"
#include "trees/OnlRecords.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/SolTree.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

using Onl::functionRec;

namespace AnalysisUtil {

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
bool gInitialised = false;
// Callbacks filled in from outside through links(). TraceValue tests each one before calling it,
// so an empty table is allowed.
Links gLinks;

bool InSet(int code, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), code) != set.end(); }

// Codes 7, 14 and 53 stand in neither the maximum nor the minimum set. For them the sign of the
// peak is taken from the data: FitExtremum compares magnitudes, AutoPeak compares the levels at
// the two ends of the segment.
bool TakesMaximum(int code) { return InSet(code, {8, 76, 104}); }
bool TakesMinimum(int code) { return InSet(code, {9, 75, 103}); }
bool IsTimeCode(int code) { return InSet(code, {14, 75, 76}); }
bool IsAmplitudeCode(int code) { return InSet(code, {53, 103, 104}); }
bool IsValueCode(int code) { return InSet(code, {7, 8, 9}); }

// The scratch buffer as floats when it holds at least `floats` of them.
float* Scratch(int64_t floats)
{
    // The caller gets the shared buffer itself, not a private copy, so the result of one use lasts
    // only until the next one writes there. The size is compared in bytes and in 64 bits, so a
    // large count cannot wrap.
    if (floats < 0 || !ScratchBuffer() || ScratchBufferSize() < floats * int64_t(sizeof(float)))
        return nullptr;
    return static_cast<float*>(ScratchBuffer());
}

double Dx(TreeNode trace) { return Puls::trace(trace)->XInterval; }

int SweepNumber(TreeNode sweep) { return sweep ? Puls::sweep(sweep)->SweepCount : 0; }

// The samples of a trace from its first point: those it holds, or loaded through the trace table.
const float* TraceSamples(TreeNode t)
{
    // The held buffer is taken directly only when it begins at point 0, because callers index the
    // result with point numbers of the whole trace.
    const Puls::TraceRec* r = Puls::trace(t);
    if (r->SampleBuffer && r->LoadedPoints > 0 && r->LoadedFirst == 0)
        return r->SampleBuffer;
    return TraceTable::TraceData(t, true);
}

// Horner form. In FitExtremum x counts samples from the start of the fitted window, not from the
// start of the range.
double Cubic(const double c[4], double x) { return c[0] + x * (c[1] + x * (c[2] + x * c[3])); }

// One end of the fitted window: value and position relative to the range.
struct Point {
    double value;
    double position;
};

void CopyUnit(char* unit, int bound, const char* text, size_t length)
{
    if (!unit || bound <= 0)
        return;
    // The source text may fill its field without a terminating zero, so strnlen bounds the read.
    // snprintf cuts the copy to the caller's size and terminates it.
    std::snprintf(unit, size_t(bound), "%.*s", int(strnlen(text, length)), text);
}

}  // namespace

Links& links() { return gLinks; }
QG_LINK_TABLE("AnalysisUtil", &links(), applyTraceValue, isPhotoTrace, photoTraceValue);

void InitModule()
{
    if (gInitialised)
        return;
    // Set before the other modules are started, so a call that comes back here during their start
    // returns at once.
    gInitialised = true;
    GaussFilter::InitModule();
    PolyFit::InitModule();
    AnalysisStore::InitModule();
    StimSweep::InitModule();
}

// ---- extremum ----

void FitExtremum(int code, uint8_t fitByte, const float* samples, int32_t segPoints, int32_t left, int32_t right,
                 double& value, double& position)
{
    // The range includes both ends, and samples points at its first one, so position counts from
    // left. The raw extremum is found first and is the answer when fitByte is not 0. Otherwise a
    // cubic is fitted around it and the extremum of that curve replaces it.
    const int32_t n = right - left + 1;
    value = kNaN;
    position = 0;
    if (n < 1 || !samples)
        return;
    double mn = 0, mx = 0;
    int32_t imn = 0, imx = 0;
    VecMinMaxFloat(samples, n, &mn, &mx, &imn, &imx, true);
    // For codes that fix no sign the larger magnitude wins: with -3 and 2 the minimum is taken,
    // and on a tie the maximum.
    const bool takeMin = TakesMinimum(code) || (!TakesMaximum(code) && std::fabs(mn) > std::fabs(mx));
    const int32_t i = takeMin ? imn : imx;
    value = takeMin ? mn : mx;
    position = i;
    if (fitByte != 0)
        return;

    // Half the width of the fit window is a twentieth of the segment, at most the range, then held
    // between 5 and 40 samples. A segment of 200 points gives 10, one of 1000 points gives 50 and
    // so 40. The lower limit of 5 can exceed a short range, which is why lo and hi are clipped to
    // it next.
    int32_t h = segPoints / 20;
    if (h > n)
        h = n;
    h = std::min(std::max(h, 5), 40);
    const int32_t lo = i - h > 0 ? i - h : 0;
    const int32_t hi = i + h < n ? i + h : n - 1;
    const int32_t m = hi - lo;
    // A cubic needs four points: a shorter window keeps the raw extremum.
    if (m + 1 < 4)
        return;
    double c[4] = {};
    // The coefficients belong to x = 0 at lo, so positions from the polynomial need lo added and
    // Cubic needs it subtracted. A failed fit discards the raw extremum too.
    if (!PolyFit::Fit(samples + lo, m + 1, 3, c)) {
        position = 0;
        value = kNaN;
        return;
    }
    // Coefficients this small against the spread of the data count as zero. That keeps the
    // divisions by c[2] and c[3] below away from terms that are only rounding noise.
    const double tau = 1e-15 * std::fabs(mx - mn);
    const double yStart = c[0], yEnd = Cubic(c, m);
    const Point atLo{yStart, double(lo)}, atHi{yEnd, double(hi)};
    Point pmin{}, pmax{};
    if (std::fabs(c[2]) <= tau && std::fabs(c[3]) <= tau) {
        // A straight line: its ends.
        const Point end{c[1] * m + c[0], double(hi)};
        if (c[1] > 0) {
            pmin = atLo;
            pmax = end;
        } else {
            pmax = atLo;
            pmin = end;
        }
    } else if (std::fabs(c[3]) <= tau) {
        // The vertex of the parabola, held inside the window. For y = 4x - x*x the vertex lies 2
        // samples after lo, and since c[2] is negative it is the maximum, with the lower of the
        // two ends as the minimum.
        const double xv = std::min(std::max(lo - c[1] / (2 * c[2]), double(lo)), double(hi));
        const Point vertex{Cubic(c, xv - lo), xv};
        if (c[2] < 0) {
            pmax = vertex;
            pmin = yStart > yEnd ? atHi : atLo;
        } else {
            pmin = vertex;
            pmax = yEnd > yStart ? atHi : atLo;
        }
    } else {
        // Discriminant of the slope 3*c3*x*x + 2*c2*x + c1. It decides whether the cubic has two
        // turning points or runs one way throughout.
        const double d = 4 * c[2] * c[2] - 4 * (3 * c[3]) * c[1];
        if (d <= 0) {
            // No turning point: the ends, by the sign of the cubic term.
            pmin = c[3] >= 0 ? atLo : atHi;
            pmax = c[3] >= 0 ? atHi : atLo;
        } else {
            // At the root with the plus sign the second derivative equals +sqrt(d), so this is the
            // minimum whatever the sign of c[3]. For y = x*x*x - 3x, d is 36, the minimum lies at
            // 1 and the maximum at -1, both counted from lo.
            const double xmin = lo + (-2 * c[2] + std::sqrt(d)) / (6 * c[3]);
            const double xmax = lo + (-2 * c[2] - std::sqrt(d)) / (6 * c[3]);
            // A turning point inside the window is taken even if an end of the window lies lower.
            // The ends serve only when the turning point falls outside.
            if (xmin >= lo && xmin <= hi)
                pmin = Point{Cubic(c, xmin - lo), xmin};
            else
                pmin = yEnd > yStart ? atLo : atHi;
            if (xmax >= lo && xmax <= hi)
                pmax = Point{Cubic(c, xmax - lo), xmax};
            else
                pmax = yStart > yEnd ? atLo : atHi;
        }
    }
    // The sign is decided again from the fitted values, so for codes that go by magnitude the
    // curve may choose the other side than the raw samples did.
    const bool finalMin = TakesMinimum(code) || (!TakesMaximum(code) && std::fabs(pmin.value) > std::fabs(pmax.value));
    const Point& chosen = finalMin ? pmin : pmax;
    value = chosen.value;
    position = chosen.position;
}

const float* SubtractBaseline(const float* samples, int32_t n)
{
    // Two samples are the least that define a line, and they keep the divisor n - 1 above zero.
    // The result lies in the scratch buffer, so it must be read before anything else uses that
    // buffer.
    if (!samples || n < 2)
        return nullptr;
    float* out = Scratch(n);
    if (!out)
        return nullptr;
    // The line runs through the means of the first and last k samples. With 101 samples and end
    // means of 2 and 4, sample 50 is lowered by 3.
    const int32_t k = n >= 100 ? 5 : n >= 50 ? 3 : 1;
    const double a = MeanFloat(samples, k, true);
    const double b = MeanFloat(samples + (n - k), k, true);
    for (int32_t j = 0; j < n; ++j)
        out[j] = float(samples[j] - (a + j * (b - a) / (n - 1)));
    return out;
}

double Extremum(TreeNode function, TreeNode sweep, TreeNode trace, TreeNode sequence, const float* samples,
                int32_t segStart, int32_t segPoints, int32_t left, int32_t right)
{
    Onl::FunctionRec* f = functionRec(function);
    const int code = f->code;
    const int32_t n = right - left + 1;
    if (n < 1 || !samples)
        return kNaN;
    // Only the amplitude codes read rightOperand as a slot. Slot 0 leads to the stimulus in
    // SourceValueAt.
    const int32_t slot = IsAmplitudeCode(code) ? f->rightOperand : 0;
    const float* y = samples;
    if (f->baselineMode != 0 && n >= 2) {
        y = SubtractBaseline(samples, n);
        if (!y)
            return kNaN;
    }
    double v = 0, p = 0;
    FitExtremum(code, f->noFit, y, segPoints, left, right, v, p);
    // The stored time counts from the start of the range, whereas the time returned for a time
    // code goes through TimeOfIndex and has the range start and trace options added.
    AnalysisStore::SetResultTime(function, p * Dx(trace));
    if (IsValueCode(code))
        return v;
    if (IsTimeCode(code))
        return TimeOfIndex(p, trace, segStart, left, f->cursorKind);
    // p counts from the range, so left is added to get a point of the whole trace, which
    // SourceValueAt expects.
    if (IsAmplitudeCode(code))
        return SourceValueAt(sequence, sweep, trace, left + p, slot, 1, nullptr, 0);
    return kNaN;
}

// ---- auto peak ----

namespace {

// The level of the source at position x: the stimulus (slot <= 0) or the mean of w samples of
// the trace in that slot.
double EndLevel(TreeNode sequence, TreeNode sweep, TreeNode trace, double x, int32_t slot, int32_t w)
{
    if (slot <= 0)
        return SourceValueAt(sequence, sweep, trace, x, slot, 1, nullptr, 0);
    TreeNode source = nullptr;
    const float* data = nullptr;
    double q = 0;
    // The position is converted to the source trace's own sampling, and the w samples from there
    // must all be loaded. A segment that reaches past the source therefore gives NaN, and AutoPeak
    // gives up.
    if (!LocateSourceTrace(sweep, trace, x, slot, source, data, q))
        return kNaN;
    const int64_t first = int64_t(std::trunc(q));
    if (first < 0 || first + w > Puls::trace(source)->LoadedPoints)
        return kNaN;
    return MeanFloat(data + first, w, false);
}

}  // namespace

namespace AutoSmoothing {
namespace {

// A 10 Hz corner at the usual sampling rates asks for far more coefficients than the filter
// holds (4637 a side at 100 kHz), so the design is clipped to the longest filter, 249 a side:
// every smoothed point costs 499 products. The design is made again only when the corner
// changes, so that its message about the clipping comes once. The search of the bounds reads
// the smoothing from the segment's start and mostly stops soon after the peak, so the
// smoothing is made as far as it is read; the functions of a sweep that find their bounds on
// the same segment share it.
struct State {
    // No real corner is negative, so the first Design always builds the filter.
    double corner = -1;
    int32_t halfWidth = 0;
    GaussFilterRec rec{};
    std::vector<float> in, out;   // the segment and its smoothing, made up to `done`
    int32_t done = 0;
    // True while in and out belong together under the present design and edge options. Whatever
    // changes either of them must clear it, or Begin would hand out an old smoothing.
    bool kept = false;
};

State& S()
{
    // One state for the whole program. Design, Begin and Upto must be called in that order, and a
    // Begin with other samples replaces the segment that earlier pointers from Upto refer to.
    static State s;
    return s;
}

}  // namespace

int32_t Design(double corner)
{
    State& a = S();
    // The corner is compared with the one asked for last time. A design that gave no positive half
    // width is tried again at the next call rather than remembered.
    if (corner != a.corner || a.halfWidth <= 0) {
        double fc = corner;
        a.halfWidth = GaussFilter::Setup(fc, 0, false);
        a.corner = corner;
        a.rec = GaussFilter::ModuleRecord();
        a.kept = false;
    }
    return a.halfWidth;
}

bool Begin(const float* samples, int32_t n)
{
    State& a = S();
    if (!samples || n <= 0)
        return false;
    // The module's edge options apply as they stand now.
    const GaussFilterRec& module = GaussFilter::ModuleRecord();
    // The record was copied when the filter was designed, so edge options changed since then must
    // be carried over. They alter the smoothed values near the ends, hence the kept smoothing is
    // dropped.
    if (a.rec.historyBefore != module.historyBefore || a.rec.mirrorEnd != module.mirrorEnd ||
        a.rec.skipEnd != module.skipEnd) {
        a.rec.historyBefore = module.historyBefore;
        a.rec.mirrorEnd = module.mirrorEnd;
        a.rec.skipEnd = module.skipEnd;
        a.kept = false;
    }
    // Samples read before the segment (the history option) are not part of what is kept.
    if (a.kept && !a.rec.historyBefore && int64_t(a.in.size()) == n &&
        std::memcmp(a.in.data(), samples, size_t(n) * sizeof(float)) == 0)
        return true;
    // A copy is kept because Upto smooths later and piece by piece, and because the next Begin
    // compares its samples with these. The comparison is by bytes, so a segment with NaN samples
    // can still match itself.
    a.in.assign(samples, samples + n);
    a.out.assign(size_t(n), 0.0f);
    a.done = 0;
    a.kept = true;
    return true;
}

// The smoothing of the segment of the last Begin, made at least up to index end - 1.
const float* Upto(int32_t end)
{
    State& a = S();
    const int32_t n = int32_t(a.in.size());
    // Work goes ahead in blocks of at least 8192 samples, cut at n. For 20000 samples the first
    // call makes indices 0 to 8191, a request for index 8192 makes the next block, and a third
    // block ends at 19999. After a failure done stays put, so unfinished values are never counted
    // as made.
    if (end > a.done) {
        const int32_t to = std::min(n, std::max(end, a.done + 8192));
        if (!GaussFilter::FilterPart(a.rec, a.in.data(), a.out.data(), n, a.done, to))
            return nullptr;
        a.done = to;
    }
    return a.out.data();
}

}  // namespace AutoSmoothing

double AutoPeak(TreeNode function, TreeNode sweep, TreeNode trace, TreeNode sequence, const float* samples,
                int32_t segStart, int32_t segPoints)
{
    // Three searches follow one another on the smoothed steps: the steepest rise r, the first step
    // after it that no longer rises (k, the peak), and the steepest fall after that. All three
    // must succeed before the cursors in the function record are written.
    Onl::FunctionRec* f = functionRec(function);
    const int code = f->code;
    const int32_t n = segPoints;
    if (n < 4 || !samples)
        return kNaN;
    // The averaging width is about a tenth of the segment: 100 points give 11, and from 500 points
    // on it stays at 51.
    const int32_t w = std::min(std::max(n / 10 + 1, 1), 51);
    const int32_t slot = IsAmplitudeCode(code) ? f->rightOperand : 0;
    const double yA = EndLevel(sequence, sweep, trace, segStart, slot, w);
    const double yB = EndLevel(sequence, sweep, trace, double(segStart) + n - w, slot, w);
    // Both end levels must be finite for every code, although only codes 7, 14 and 53 take the
    // sign of the peak from them. A level that falls from start to end makes the search look for a
    // downward peak.
    if (!std::isfinite(yA) || !std::isfinite(yB))
        return kNaN;
    const bool invert = TakesMinimum(code) || (InSet(code, {7, 14, 53}) && yA > yB);

    // Smooth with a 10 Hz corner into the scratch buffer, behind room for the padded input.
    const int32_t g = AutoSmoothing::Design(10 * Dx(trace));
    // Limits the segment length by the scratch size at 8 bytes, or two floats, per sample. With
    // 100000 samples and a half width of 249 that asks for 801992 bytes. The smoothed values
    // themselves are held by AutoSmoothing.
    if (int64_t(ScratchBufferSize()) < 8 * (int64_t(n) + g)) {
        StimLinks::WriteError("Auto Peak: data exceed allocated scratch memory.");
        return kNaN;
    }
    // Asking for the first sample makes the first block now, so a filter that fails at once is
    // noticed before the search begins.
    if (g <= 0 || !AutoSmoothing::Begin(samples, n) || !AutoSmoothing::Upto(1))
        return kNaN;
    // The steps of the smoothing, each made when the search reaches it.
    bool failed = false;
    // Step from sample j to j + 1, negated for a downward peak so that the searches below deal
    // with a rise followed by a fall. A failed smoothing reads as a zero step and sets failed,
    // which is tested before any result is used.
    const auto d = [&](int32_t j) -> float {
        const float* s = AutoSmoothing::Upto(j + 2);
        if (!s) {
            failed = true;
            return 0.0f;
        }
        return invert ? -(s[j + 1] - s[j]) : s[j + 1] - s[j];
    };

    // The steepest rise: the largest step, confirmed by three later steps below 99 % of it.
    double h = -DBL_MAX;
    int32_t c = 0, r = 0;
    bool stopped = false;
    // The count starts at 1 with each new largest step, so the third later step below 99 % of it
    // ends the search. Those steps need not be adjacent, and steps between 99 % and 100 % neither
    // count nor reset. The search thus settles on the first confirmed rise, not on the steepest of
    // the whole segment.
    for (int32_t j = 0; j <= n - 2; ++j) {
        if (d(j) > h) {
            h = d(j);
            c = 1;
            r = j;
        } else if (d(j) < 0.99 * h) {
            if (c >= 3) {
                stopped = true;
                break;
            }
            ++c;
        }
    }
    if (!stopped || h <= 0)
        return kNaN;
    int32_t k = -1;
    // k is the sample at the end of the first step that does not rise. Smoothed values 0, 2, 5, 6,
    // 5 have their steepest step at r = 1, and the step from 6 to 5 gives k = 4.
    for (int32_t j = r + 1; j <= n - 2; ++j)
        if (d(j - 1) <= 0) {
            k = j;
            break;
        }
    if (k < 0)
        return kNaN;
    double t = 0;
    int32_t fall = 0;
    c = 0;
    stopped = false;
    // The same search for the most negative step after the peak. Only falling steps weaker than 99
    // % of the steepest one confirm it; level or rising steps are passed over. A segment that ends
    // before the confirmation has no result.
    for (int32_t l = k + 1; l <= n - 2; ++l) {
        const double v = d(l - 1);
        if (v < t) {
            t = v;
            c = 1;
            fall = l;
        } else if (v > 0.99 * t && v < 0) {
            if (c >= 3) {
                stopped = true;
                break;
            }
            ++c;
        }
    }
    if (!stopped || failed)
        return kNaN;
    // The flanks found are written back as fractions of the segment: with 1000 points, r = 200 and
    // fall = 450 give cursors of 0.2 and 0.45. The earlier returns leave the old cursors in place.
    f->leftCursor = double(r) / n;
    f->rightCursor = double(fall) / n;

    if (IsValueCode(code)) {
        // The value is a mean of the raw samples, not of the smoothed ones. With n = 1000, w = 51
        // and k = 300 it covers samples 251 to 301. Near the ends the window is moved so that all
        // w samples lie inside the segment.
        int32_t start = k <= w / 2 ? 0 : k >= n - w ? n - w : k - w + 2;
        start = std::min(std::max(start, 0), n - w);
        return MeanFloat(samples + start, w, false);
    }
    if (IsTimeCode(code))
        return TimeOfIndex(k, trace, segStart, segStart, f->cursorKind);
    if (IsAmplitudeCode(code))
        return SourceValueAt(sequence, sweep, trace, double(segStart) + k, slot, w, nullptr, 0);
    return kNaN;
}

// ---- sums ----

double PositiveSum(const float* samples, int32_t n)
{
    // Null samples give 0, and a NaN sample is passed over because it compares as not greater than
    // 0.
    double sum = 0;
    for (int32_t i = 0; samples && i < n; ++i)
        if (samples[i] > 0)
            sum += samples[i];
    return sum;
}

double NegativeSum(const float* samples, int32_t n)
{
    // The sum comes back as a positive amount: samples 1, -2 and -3 give 5.
    double sum = 0;
    for (int32_t i = 0; samples && i < n; ++i)
        if (samples[i] < 0)
            sum -= samples[i];
    return sum;
}

// ---- crossings ----

double FindCrossing(double level, const float* samples, int32_t n, int32_t width, bool countMode, int direction,
                    bool finiteOnly)
{
    // The search runs on the means of windows of width samples, and i is the start of a window.
    // The last start at which a whole window still fits is n - width.
    const auto mean = [&](int32_t i) { return width < 1 ? 0.0 : MeanFloat(samples + i, width, finiteOnly); };
    const int32_t last = n - std::max(width, 0);
    int32_t i = 0, count = 0;
    // A mean that is not a number never ends a search.
    while (i <= last && (mean(i) == level || std::isnan(mean(i))))
        ++i;
    // A trace that never leaves the level has no side to start from. The answer is then 0
    // crossings, or -1 as a position, which the callers reject.
    if (i > last || !samples)
        return countMode ? 0 : -1;
    double prev = mean(i);
    bool up = false, once = false;
    // Direction 0 takes the first crossing either way, judged from the side the samples start on.
    // Directions 1 (rising) and 2 (falling) set once, so the search first goes to the side the
    // crossing must come from. A trace that starts above the level must therefore drop to it
    // before a rising crossing can be found.
    switch (direction) {
    case 0: up = level > prev; break;
    case 1: up = true; once = true; break;
    case 2: up = false; once = true; break;
    default: return -1;
    }
    const auto nearSide = [&](double m) {
        // Treating NaN as still on the near side lets a gap in the data be passed over without
        // being taken for a crossing.
        if (std::isnan(m))
            return true;
        return (up != once) ? m < level : m > level;
    };
    for (;;) {
        if (width > 1 && n > 10 * width)
            while (i <= last && nearSide(mean(i))) {
                prev = mean(i);
                i += width;
            }
        while (i <= last && nearSide(mean(i))) {
            prev = mean(i);
            ++i;
        }
        if (i > last)
            break;
        const double m = mean(i);
        // The starting side has been reached, which is no crossing yet. From here nearSide means
        // the opposite comparison, and the search for the real crossing starts at the next window.
        if (once) {
            once = false;
            prev = m;
            ++i;
            continue;
        }
        // Linear interpolation back from the window that reached the level. With width 1, a 2 at
        // index 4, a 6 at index 5 and level 3, the result is 5 - 3/4 = 4.25. Half the width moves
        // the position from the start of the window to its middle.
        if (!countMode)
            return i + width / 2 - (m - level) / (m - prev);
        // The side flips at each crossing, counted or not. Samples 0, 2, 0, 2 at level 1 count 3
        // for direction 0, 2 for direction 1 and 1 for direction 2.
        if (direction == 0 || (direction == 1 && up) || (direction == 2 && !up))
            ++count;
        up = !up;
        prev = m;
        ++i;
    }
    // n + 1 lies beyond any valid position, so the test p <= n in TimeToThreshold and
    // ValueAtCrossing turns it into NaN.
    return countMode ? count : n + 1;
}

double TimeToThreshold(TreeNode function, TreeNode trace, double level, const float* samples, int32_t n,
                       int32_t width, int32_t segStart, int32_t left)
{
    const Onl::FunctionRec* f = functionRec(function);
    const double p = FindCrossing(level, samples, n, width, false, f->searchDir, true);
    // Written as a negated test so that a NaN position is rejected along with -1, 0 and n + 1.
    if (!(p > 0 && p <= n))
        return kNaN;
    AnalysisStore::SetResultTime(function, p * Dx(trace));
    return TimeOfIndex(p, trace, segStart, left, f->cursorKind);
}

double CountCrossings(double level, const float* samples, int32_t n, int32_t width, int direction)
{
    return FindCrossing(level, samples, n, width, true, direction, true);
}

double ValueAtCrossing(TreeNode function, TreeNode sequence, TreeNode sweep, TreeNode trace, int32_t sourceSlot,
                       double level, const float* samples, int32_t n, int32_t width, int32_t left, char* unit,
                       int unitBound)
{
    const Onl::FunctionRec* f = functionRec(function);
    const double p = FindCrossing(level, samples, n, width, false, f->searchDir, true);
    // The test comes before SetResultTime, so a crossing that was not found leaves the stored time
    // alone.
    if (!(p > 0 && p <= n))
        return kNaN;
    AnalysisStore::SetResultTime(function, p * Dx(trace));
    return SourceValueAt(sequence, sweep, trace, left + p, sourceSlot, width, unit, unitBound);
}

// ---- positions and source values ----

double TimeOfIndex(double position, TreeNode trace, int32_t segStart, int32_t left, int cursorKind)
{
    const Puls::TraceRec* t = Puls::trace(trace);
    // position counts from left. With position 10, left 200 and segment start 150 the time is 210
    // intervals for cursor kind 1, counted from the start of the trace, and 60 for the others,
    // counted from the segment.
    double time = (cursorKind == 1 ? position + left : position + left - segStart) * t->XInterval;
    if (t->UseXStart)
        time += t->XStart;
    return time;
}

bool LocateSourceTrace(TreeNode sweep, TreeNode trace, double position, int32_t slot, TreeNode& source,
                       const float*& sourceSamples, double& sourcePosition)
{
    source = nullptr;
    sourceSamples = nullptr;
    if (!sweep || !trace || !PulsTree::TraceBySlot(sweep, slot, source) || !source)
        return false;
    sourceSamples = TraceSamples(source);
    const Puls::TraceRec* s = Puls::trace(source);
    // The position computed below is used as an index into the samples, so these must begin at
    // point 0, and the interval is a divisor.
    if (!sourceSamples || s->LoadedFirst != 0 || s->XInterval <= 0)
        return false;
    const Puls::TraceRec* t = Puls::trace(trace);
    // Finds the same moment in the source trace. Point 100 at 0.1 ms with an offset of 2 ms is 12
    // ms, which is point 60 of a source sampled at 0.2 ms with no offset. The result may be
    // fractional, negative or past the end, so callers must check it.
    sourcePosition = (position * t->XInterval + t->TimeOffset - s->TimeOffset) / s->XInterval;
    return true;
}

double SourceValueAt(TreeNode sequence, TreeNode sweep, TreeNode trace, double position, int32_t sourceSlot,
                     int32_t width, char* unit, int unitBound)
{
    if (!trace || !std::isfinite(position))
        return kNaN;
    // A positive slot reads another trace, interpolated between two points. Any other slot reads
    // the stimulus at the whole point below the position.
    if (sourceSlot > 0) {
        TreeNode source = nullptr;
        const float* data = nullptr;
        double q = 0;
        if (!LocateSourceTrace(sweep, trace, position, sourceSlot, source, data, q))
            return kNaN;
        const Puls::TraceRec* s = Puls::trace(source);
        CopyUnit(unit, unitBound, s->YUnit, 7);
        // Both neighbours must exist: the source may be shorter or start later.
        const double qf = std::floor(q);
        if (!(qf >= 0 && qf <= double(s->LoadedPoints) - 2))
            return kNaN;
        const int32_t q0 = int32_t(qf);
        // With width 2 or more, the two neighbours become means of windows shifted by one sample.
        // Width 5 at q0 = 10 averages points 8 to 12 and 9 to 13. Where either window would leave
        // the loaded points, the single samples are used instead.
        const int32_t r = (width - 1) / 2;
        double y0 = data[q0], y1 = data[q0 + 1];
        if (width >= 2 && q0 >= r && q0 - r + 1 + width <= s->LoadedPoints) {
            y0 = MeanFloat(data + (q0 - r), width, true);
            y1 = MeanFloat(data + (q0 - r + 1), width, true);
        }
        return y0 + (q - q0) * (y1 - y0);
    }
    TreeNode stim = StimSweep::TraceStimChannel(trace, sequence);
    if (!stim || position < 0)
        return kNaN;
    double v = kNaN;
    StimSweep::StimulusValueAt(Dx(trace), stim, sequence, SweepNumber(sweep), int32_t(std::trunc(position)), v, unit,
                               unitBound);
    return v;
}

// ---- action-potential kinetics ----

double ApKinetics(TreeNode sequence, TreeNode sweep, TreeNode trace, TreeNode function)
{
    const Onl::FunctionRec* f = functionRec(function);
    const int code = f->code;
    TreeNode found = nullptr, stim = nullptr, channel = nullptr, segment = nullptr;
    int32_t seg = 0;
    // The function must lead to this very trace, since the segment number found belongs to it.
    // Segments count from 1, and the one before supplies the baseline, so at least the second is
    // needed.
    if (!AnalysisStore::FindTrace(function, sweep, sequence, found, stim, channel, segment, seg) || found != trace)
        return kNaN;
    const Puls::TraceRec* t = Puls::trace(trace);
    const float* data = TraceSamples(trace);
    const double dx = t->XInterval;
    const int32_t points = t->LoadedPoints;
    if (!data || dx <= 0 || seg < 2)
        return kNaN;
    const int n = SweepNumber(sweep);

    int32_t baseStart = 0, segStart = 0, nextStart = 0;
    double baseLength = 0, segLength = 0, nextLength = 0;
    StimSweep::SegmentStart(n, sequence, stim, dx, seg - 1, baseStart, baseLength);
    StimSweep::SegmentStart(n, sequence, stim, dx, seg, segStart, segLength);
    // The last segment has no successor. nextLength then stays 0 and the analysis window covers
    // one segment only.
    if (seg < Tree::childCount(stim))
        StimSweep::SegmentStart(n, sequence, stim, dx, seg + 1, nextStart, nextLength);
    const int32_t baseCount = int32_t(baseLength / dx);
    if (baseStart < 0 || baseCount < 0 || int64_t(baseStart) + baseCount > points)
        return kNaN;
    const double b0 = MeanFloat(data + baseStart, baseCount, true);
    if (code == 84)
        return b0;

    // The cursors are fractions of this segment and the next together, so a repolarisation after
    // the stimulus step is still covered. If that is 200 points from segment start 500, cursors
    // 0.25 and 0.75 select points 550 up to but not including 650.
    const double window = segLength + nextLength;
    const int32_t lo = std::max(segStart + int32_t(std::lround(f->leftCursor * window / dx)), 0);
    const int32_t hi = std::min(segStart + int32_t(std::trunc(f->rightCursor * window / dx)), points);
    const int32_t count = hi - lo;
    if (count < 2)
        return kNaN;
    // Indices into a count from lo. Adding off makes the reported times count from the start of
    // the segment.
    const int32_t off = lo - segStart;
    float* a = Scratch(count);
    if (!a)
        return kNaN;
    for (int32_t j = 0; j < count; ++j)
        a[j] = float(data[lo + j] - b0);
    double vmin = 0, vmax = 0;
    int32_t imin = 0, imax = 0;
    VecMinMaxFloat(a, count, &vmin, &vmax, &imin, &imax, true);
    // With no minimum after the peak, the last sample of the window takes its place.
    if (imin <= imax) {
        // The repolarisation minimum must follow the peak.
        imin = count - 1;
        vmin = a[count - 1];
    }
    switch (code) {
    case 85: return vmax;
    case 86: return (off + imax) * dx;
    case 87: return vmin;
    case 88: return (off + imin) * dx;
    default: break;
    }
    const double c = f->constant;
    // Levels as fractions of the peak above the baseline: a constant of 0.1 and a peak of 100 give
    // 10, 90 and 50. The scans below look for l1 and l2 in turn without going back, which relies
    // on l1 not lying above l2, so on a constant of at most 0.5 for a positive peak.
    const double l1 = c * vmax, l2 = (1 - c) * vmax, lh = 0.5 * vmax;
    // The interpolated time where the samples reach y between j - 1 and j; a flat step is
    // taken at j.
    const auto crossing = [&](int32_t j, double y) {
        if (j <= 0)
            return 0.0;
        const double step = double(a[j]) - a[j - 1];
        // With 8 before, 12 at j = 5 and level 9, the time is 4.25 intervals from the start of the
        // window.
        return step == 0 ? j * dx : (j - 1 + (y - a[j - 1]) / step) * dx;
    };

    // Rising side. Both scans stop at the peak at the latest, and the second goes on from the
    // sample where the first ended.
    if (code >= 89 && code <= 91) {
        int32_t j = 0;
        while (j < count && j < imax && a[j] < l1)
            ++j;
        const double t1 = crossing(j, l1);
        while (j < count && j < imax && a[j] < l2)
            ++j;
        const double t2 = crossing(j, l2);
        if (code == 89)
            return t2 - t1;
        if (code == 90)
            return (l2 - l1) / (t2 - t1);
        return t1 + off * dx;
    }

    // NaN marks a level not reached. It passes through the subtraction into decay, so an
    // incomplete fall gives NaN without a separate test.
    double t3 = kNaN, t4 = kNaN, th = kNaN;
    int32_t j = imax + 1;
    for (; j < count; ++j)
        if (a[j] <= l2) {
            t3 = crossing(j, l2);
            break;
        }
    for (; std::isfinite(t3) && j < count; ++j) {
        // The half level is recorded only if a sample lies between l1 and lh. A fall from 80
        // straight to 5, with levels 50 and 10, skips it, and code 95 then answers with the whole
        // decay time.
        if (std::isnan(th) && a[j] > l1 && a[j] <= lh)
            th = crossing(j, lh);
        if (a[j] <= l1) {
            t4 = crossing(j, l1);
            break;
        }
    }
    const double decay = t4 - t3;
    switch (code) {
    case 92: return decay;
    case 93: return (l1 - l2) / decay;
    case 94: return t3 + off * dx;
    case 95: return std::isfinite(th) ? th - t3 : decay;
    default: return kNaN;
    }
}

// ---- equations over samples ----

namespace {

// What the resolver knows about the current point. q is the running integral of the samples by
// trapezoids, dt the slope from the point before, and tracesFirst the index at which the caller's
// own trace data begin.
struct PointContext {
    TreeNode sweep = nullptr;
    Accessor accessor = nullptr;
    void* accessorContext = nullptr;
    EquationFunctions::TraceAccessor traces = nullptr;
    int64_t tracesFirst = 0;
    double x = 0, y = 0, q = 0, dt = 0;
    int32_t index = 0;
};

// The point's own variables, in the order an equation program takes their values.
constexpr int32_t kPointVariables = 5;
const char* const kPointNames[kPointVariables] = {"X", "Y", "Q", "DT", "I"};

// The point's variables (X, Y, Q, DT, I) first, then the operands the caller's accessor
// answers; every other name (traces, buffers, results, parameters) goes to the standard
// resolver in trace mode.
bool ResolvePoint(bool lookup, const char* name, int32_t nameHigh, const char* text, int32_t textHigh,
                  int32_t* position, double argument, bool* isValue, double* value, char* err, int32_t errHigh,
                  void* context)
{
    PointContext& c = *static_cast<PointContext*>(context);
    if (lookup) {
        // The point's own variables need nothing installed; names arrive in upper case.
        const struct { const char* name; double value; } own[] = {
            {"X", c.x}, {"Y", c.y}, {"Q", c.q}, {"DT", c.dt}, {"I", double(c.index)}};
        for (const auto& v : own)
            if (std::strcmp(name, v.name) == 0) {
                *isValue = true;
                *value = v.value;
                return true;
            }
    }
    if (lookup && c.accessor) {
        // The accessor answers its names, or fails with a message; without one the name is not its own.
        if (err && errHigh >= 0)
            err[0] = 0;
        // The message decides what a refusal means: text in err ends the evaluation, an empty err
        // passes the name on to the standard resolver. That is why err is emptied before the call.
        // errHigh is the last index, hence the added 1 for a size.
        if (c.accessor(c.accessorContext, c.sweep, c.index, name, nullptr, 0, value, err, errHigh + 1)) {
            *isValue = true;
            return true;
        }
        if (err && errHigh >= 0 && err[0])
            return false;
    }
    EquationFunctions::EquationContext e;
    EquationFunctions::InitContext(e);
    e.traceMode = true;
    e.sweep = c.sweep;
    e.x = c.x;
    e.y = c.y;
    e.Q = c.q;
    e.dt = c.dt;
    e.index = c.index;
    if (c.traces) {
        e.accessor = c.traces;
        // The caller's trace accessor counts from its own first point, so the index is shifted to
        // match.
        e.index = int32_t(c.index - c.tracesFirst);
    }
    return EquationFunctions::Resolve(lookup, name, nameHigh, text, textHigh, position, argument, isValue, value,
                                      err, errHigh, &e);
}

// tr[n] read as its array while the caller's accessor answers no names (it is asked at each
// point and might answer TR).
bool TraceArray(const char* name, double argument, ExprEval::ArrayAnswer* answer, void* context)
{
    PointContext& c = *static_cast<PointContext*>(context);
    const auto array = EquationFunctions::procs().traceArray;
    if (std::strcmp(name, "TR") != 0 || c.accessor || !array)
        return false;
    answer->indexSlot = 4;   // I
    answer->first = c.traces ? c.tracesFirst : 0;
    return array(c.sweep, c.traces, argument, &answer->samples, &answer->count, answer->overflow,
                 int32_t(sizeof answer->overflow) - 1);
}

bool Overlaps(const float* a, int64_t na, const void* b, int64_t bytes)
{
    // Both ranges exclude their end, so buffers that merely touch do not overlap.
    const char* p = reinterpret_cast<const char*>(a);
    const char* q = static_cast<const char*>(b);
    return p < q + bytes && q < p + na * int64_t(sizeof(float));
}

}  // namespace

int32_t ApplyEquation(TreeNode sweep, double x0, double dx, int32_t n, int32_t i0, float* samples,
                      const char* equation, int32_t bound, Accessor accessor, void* accessorContext, char* err,
                      int32_t errBound, EquationFunctions::TraceAccessor traces, int64_t tracesFirst)
{
    float cell = 0;
    // Without samples a single evaluation is still allowed, as long as no sweep is given. With n
    // of 0 or less the equation is only evaluated and err tells the outcome; with n = 1 it runs on
    // a local zero sample and its result is dropped.
    if (!samples) {
        if (sweep || n > 1) {
            if (err && errBound > 0)
                std::snprintf(err, size_t(errBound), "Equation: calling with illegal parameters");
            return 0;
        }
        samples = &cell;
        if (n <= 0) {
            PointContext c;
            double result = 0;
            int32_t position = 0;
            ExprEval::Evaluate(equation, bound - 1, &result, err, errBound - 1, &position, &ResolvePoint, &c);
            return 0;
        }
    }
    if (n <= 0)
        return 0;
    // The results wait in a copy until every point has succeeded, so that a failure halfway
    // leaves the caller's samples as they were.
    std::vector<float> own;
    float* out = Scratch(n);
    // The caller's samples may themselves lie in the scratch buffer. Writing results there would
    // overwrite samples that Q and DT of later points still need, so a separate vector is used
    // then.
    if (!out || Overlaps(samples, n, ScratchBuffer(), ScratchBufferSize())) {
        own.resize(size_t(n));
        out = own.data();
    }
    PointContext c;
    c.sweep = sweep;
    c.accessor = accessor;
    c.accessorContext = accessorContext;
    c.traces = traces;
    c.tracesFirst = tracesFirst;
    c.x = x0;
    c.index = i0;
    // The text is read once, at the first point; the further points run its steps. Names the
    // program cannot repeat exactly (a point the resolver answers otherwise) are evaluated
    // from the text again, so every point gets what Evaluate of the text gives it.
    ExprEval::Program program;
    // Moves the variables on to point k + 1 and must run while c.y still holds sample k. With dx =
    // 0.5 and samples 2 and 4, Q grows by 1.5 and DT becomes 4. A dx of 0 gives DT 0.
    auto next = [&](int32_t k) {
        ++c.index;
        if (k + 1 < n) {
            const double following = samples[k + 1];
            c.x += dx;
            c.q += (c.y + following) * dx / 2;
            c.dt = dx != 0 ? (following - c.y) / dx : 0;
        }
    };
    {
        // The first point starts with Q and DT at 0, having no point before it. Compile also
        // delivers its result, so the loops below begin at point 1.
        c.y = samples[0];
        const double values[] = {c.x, c.y, c.q, c.dt, double(c.index)};
        double result = 0;
        int32_t position = 0;
        if (!program.Compile(equation, bound - 1, kPointNames, kPointVariables, values, &result, err, errBound - 1,
                             &position, &ResolvePoint, &c, &TraceArray))
            return 0;
        out[0] = float(result);
        next(0);
    }
    if (program.Pure() && n > 1) {
        // Every point's variables in columns, built with the same sums as point by point.
        constexpr int32_t kBlock = 4096;
        bool used[kPointVariables];
        for (int32_t v = 0; v < kPointVariables; ++v)
            used[v] = program.UsesVariable(v);
        std::vector<double> columns(size_t(kPointVariables) * kBlock), results(kBlock);
        const double* column[kPointVariables];
        for (int32_t v = 0; v < kPointVariables; ++v)
            column[v] = used[v] ? columns.data() + size_t(v) * kBlock : nullptr;
        double* xs = columns.data();
        double* ys = xs + kBlock;
        double* qs = ys + kBlock;
        double* dts = qs + kBlock;
        double* is = dts + kBlock;
        // Only the variables the equation reads are built; each with the operations the
        // point-by-point road uses (X and Q as running sums, DT from the point before).
        double x = c.x, q = c.q;
        // x and q start from what next(0) left for point 1 and carry over from block to block.
        for (int32_t first = 1; first < n; first += kBlock) {
            const int32_t m = std::min(kBlock, n - first);
            if (used[1])
                VecFloatToDouble(samples + first, ys, m);
            if (used[0])
                for (int32_t i = 0; i < m; ++i) {
                    // Summed step by step rather than computed as x0 + k * dx, because rounding
                    // would make the two differ from the other road.
                    xs[i] = x;
                    x += dx;
                }
            if (used[2])
                for (int32_t i = 0; i < m; ++i) {
                    const int32_t k = first + i;
                    // The value is stored before the sum moves on, so it holds the integral up to
                    // point k. The last point has no following sample to add.
                    qs[i] = q;
                    if (k + 1 < n)
                        q += (double(samples[k]) + double(samples[k + 1])) * dx / 2;
                }
            if (used[3])
                for (int32_t i = 0; i < m; ++i) {
                    const int32_t k = first + i;
                    // Point k - 1 exists because the blocks start at 1. It still holds its
                    // original value, since results go to out.
                    dts[i] = dx != 0 ? (double(samples[k]) - double(samples[k - 1])) / dx : 0;
                }
            if (used[4])
                for (int32_t i = 0; i < m; ++i)
                    is[i] = double(int32_t(c.index + i));
            c.index += m;
            if (!program.RunColumns(column, m, results.data(), err, errBound - 1))
                return 0;
            VecDoubleToFloat(results.data(), out + first, m);
        }
    } else {
        for (int32_t k = 1; k < n; ++k) {
            c.y = samples[k];
            const double values[] = {c.x, c.y, c.q, c.dt, double(c.index)};
            double result = 0;
            int32_t position = 0;
            const auto run = program.Usable() ? program.Run(values, &result, err, errBound - 1, &ResolvePoint, &c)
                                              : ExprEval::Program::kDiverged;
            if (run == ExprEval::Program::kFailed)
                return 0;
            if (run == ExprEval::Program::kDiverged &&
                !ExprEval::Evaluate(equation, bound - 1, &result, err, errBound - 1, &position, &ResolvePoint, &c))
                return 0;
            out[k] = float(result);
            next(k);
        }
    }
    // Reached only when all points have succeeded; the returned count n tells the caller so, and 0
    // means nothing was changed.
    std::memcpy(samples, out, size_t(n) * sizeof(float));
    return n;
}

// ---- trace and solution values ----

double TraceValue(TreeNode sweep, TreeNode trace, TreeNode sequence, TreeNode segment)
{
    // A missing trace, sweep, stimulus channel or segment gives 0 here, not NaN.
    if (!trace || !sweep)
        return 0;
    const Links& l = gLinks;
    if (l.isPhotoTrace && l.isPhotoTrace(trace))
        return l.photoTraceValue ? l.photoTraceValue(trace, SweepNumber(sweep), sequence) : kNaN;
    TreeNode stim = StimSweep::TraceStimChannel(trace, sequence);
    if (!stim || !segment)
        return 0;
    Stim::ChannelRec* c = Stim::chanRec(stim);
    // The trace of one probe among several on one channel must see the holding its probe had,
    // not the one the channel was left with; the channel itself keeps its own.
    const double holding = c->holding;
    if (l.applyTraceValue)
        l.applyTraceValue(trace, sequence, stim);
    const double value = StimSweep::SegmentVoltage(SweepNumber(sweep), sequence, stim, segment, c->holding);
    c->holding = holding;
    return value;
}

double SolutionValue(TreeNode trace, bool internal)
{
    if (!trace)
        return kNaN;
    const Puls::TraceRec* t = Puls::trace(trace);
    const int32_t number = internal ? t->InternalSolution : t->ExternalSolution;
    // A solution found in the open pool takes precedence over the value stored with the trace. A
    // number the pool does not know falls back to the stored value.
    if (Settings::values().solPoolOn && SolPool::current)
        if (TreeNode s = SolTree::solutionByNumber(SolPool::current->rootNode(), number))
            return Sol::solutionRec(s)->concentration;
    return internal ? t->InternalSolutionValue : t->ExternalSolutionValue;
}

// ---- the evaluation's links ----

void FillAnalysisLinks()
{
    InitModule();
    AnalysisStore::Links& l = AnalysisStore::links();
    l.extremum = [](TreeNode f, TreeNode sweep, TreeNode trace, TreeNode seq, TreeNode, int, const float* samples,
                    int32_t count, int32_t segStart, int32_t segPoints, int32_t rangeStart) {
        // The evaluator passes a count, while Extremum wants the last index included: start 200
        // and count 50 give 249.
        return Extremum(f, sweep, trace, seq, samples, segStart, segPoints, rangeStart, rangeStart + count - 1);
    };
    // The evaluator hands over the segment as far as the trace holds it.
    l.autoPeak = [](TreeNode f, TreeNode sweep, TreeNode trace, TreeNode seq, const float* samples, int32_t count,
                    int32_t segStart, int32_t segPoints) {
        return AutoPeak(f, sweep, trace, seq, samples, segStart, std::min(segPoints, count));
    };
    l.timeToThreshold = [](TreeNode f, TreeNode trace, double level, const float* samples, int32_t count,
                           int32_t width, int32_t segStart, int32_t rangeStart) {
        return TimeToThreshold(f, trace, level, samples, count, width, segStart, rangeStart);
    };
    l.thresholdValue = [](TreeNode f, TreeNode seq, TreeNode sweep, TreeNode trace, int32_t second, double level,
                          const float* samples, int32_t count, int32_t width, int32_t rangeStart, char* unit,
                          int unitBound) {
        return ValueAtCrossing(f, seq, sweep, trace, second, level, samples, count, width, rangeStart, unit,
                               unitBound);
    };
    l.thresholdCrossings = [](double level, const float* samples, int32_t count, int32_t width, int direction) {
        // The count is returned as a double, because FindCrossing shares its return with
        // fractional positions; it is a whole number here.
        return int32_t(CountCrossings(level, samples, count, width, direction));
    };
    l.waveformValue = [](TreeNode seq, TreeNode sweep, TreeNode trace, TreeNode f) {
        return ApKinetics(seq, sweep, trace, f);
    };
    l.solutionValue = &SolutionValue;
    l.traceValue = &TraceValue;
}

}  // namespace AnalysisUtil

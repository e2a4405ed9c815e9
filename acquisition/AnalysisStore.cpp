// Evaluation of the current method's functions for one sweep, the results array, the notebook
// lines and the I/O values.
#include "acquisition/AnalysisStore.h"

#include "acquisition/ArithParse.h"

#include "acquisition/IOPorts.h"
#include "acquisition/StimLinks.h"
#include "acquisition/StimSweep.h"
#include "base/DateTime.h"
#include "base/LinkRegister.h"
#include "base/NumberFormat.h"
#include "base/Regression.h"
#include "base/Runtime.h"
#include "settings/Settings.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

using Onl::FunctionRec;
using Onl::functionRec;

namespace AnalysisStore {

namespace {

// NaN stands for "no result" throughout: results slots start with it, failed evaluations store it,
// and it passes through later arithmetic without being mistaken for a measured zero.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The module's single set of working data. `next` is the 1-based results position that StoreResult
// fills next; `header` and `values` gather the two notebook lines while EvaluateAll walks the
// method.
struct State {
    Links links;
    TreeNode method = nullptr;
    std::vector<double> results;
    int32_t next = 0;
    bool notebook = true;
    bool replayed = false;
    double seriesStart = 0;
    int32_t analysisIndex = 0;
    bool busy = false;
    char header[kLineBound] = {};
    char values[kLineBound] = {};
    bool initialised = false;
};

// A function-local static is built on first use, so code that runs during static initialisation in
// other modules can already reach the links.
State& S()
{
    static State s;
    return s;
}

using detail::AlertBox;
using detail::ErrorLine;
using detail::NoteLine;

// Adds text to a line buffer of kLineBound characters and cuts what does not fit, without a
// report. The line must already be terminated and within its bound, otherwise `room` would wrap
// around to a huge value.
void Append(char* line, const char* text)
{
    const size_t have = std::strlen(line);
    const size_t room = kLineBound - 1 - have;
    const size_t n = std::min(room, std::strlen(text));
    std::memcpy(line + have, text, n);
    line[have + n] = 0;
}

// Copies a fixed-width record field. Such a field may fill its whole width without a terminating
// zero, so the length is bounded before the string is built.
std::string Field(const char* text, size_t bound)
{
    return std::string(text, strnlen(text, bound));
}

bool InSet(int code, std::initializer_list<int> set)
{
    return std::find(set.begin(), set.end(), code) != set.end();
}

// These codes take their segment from the channel's X segment setting; FindTrace uses the Y
// segment for the other codes as long as there is a method.
bool UsesStimulusSegment(int code) { return InSet(code, {4, 5, 6, 26, 54, 116}); }

// The run-time bytes of a function record: result time, range start, range count.
struct RunTime {
    double resultTime;
    int32_t rangeStart;
    int32_t rangeCount;
};
// Run and SetRun copy sizeof(RunTime) bytes to and from the record, so a field added to RunTime
// beyond the space of `runTime` would overwrite its neighbours; this stops the build instead.
static_assert(sizeof(RunTime) <= sizeof(FunctionRec::runTime), "run-time fields fit");

// The fields are copied out with memcpy because `runTime` is raw storage in the record, which need
// not be aligned for a double.
RunTime Run(TreeNode f)
{
    RunTime r;
    std::memcpy(&r, functionRec(f)->runTime, sizeof r);
    return r;
}

void SetRun(TreeNode f, const RunTime& r) { std::memcpy(functionRec(f)->runTime, &r, sizeof r); }

// Reads the run-time bytes first and changes two of them, so the result time stored by an earlier
// step survives.
void SetRange(TreeNode f, int32_t start, int32_t count)
{
    RunTime r = Run(f);
    r.rangeStart = start;
    r.rangeCount = count;
    SetRun(f, r);
}

std::string ShownName(TreeNode f) { return Field(functionRec(f)->label, 32); }

// ---- least kernels of the analysis routines ----

double StimulusAt(TreeNode trace, TreeNode stim, TreeNode seq, int n, int32_t sample)
{
    // Starts as NaN, so a lookup that leaves `v` untouched is reported as no result.
    double v = kNaN;
    StimSweep::StimulusValueAt(Puls::trace(trace)->XInterval, stim, seq, n, sample, v, nullptr, 0);
    return v;
}

int SweepCount(TreeNode sweep) { return sweep ? Puls::sweep(sweep)->SweepCount : 0; }

// One scan finds the indices of the smallest and largest finite sample; the code then decides
// which one counts and whether its value, its time or the stimulus at that point is returned. The
// time is stored in the record in each of these cases, because other functions may anchor their
// cursors to it.
double LeastExtremum(TreeNode f, TreeNode sweep, TreeNode trace, TreeNode seq, TreeNode stim, int, const float* y,
                     int32_t count, int32_t segStart, int32_t, int32_t rangeStart)
{
    int32_t lo = -1, hi = -1;
    for (int32_t i = 0; i < count; ++i) {
        if (!std::isfinite(y[i]))
            continue;
        // The strict comparison keeps the first of several equal samples, here and for the
        // maximum.
        if (lo < 0 || y[i] < y[lo])
            lo = i;
        if (hi < 0 || y[i] > y[hi])
            hi = i;
    }
    // No finite sample was seen, or the range was empty. The result time then keeps the zero that
    // EvaluateAll put there.
    if (lo < 0)
        return kNaN;
    const int code = functionRec(f)->code;
    // The maximum is the default (codes 8, 76, 104); 9, 75 and 103 take the minimum, and 7, 14 and
    // 53 the larger magnitude. With extremes of -5 and 3 the last group picks -5; equal magnitudes
    // go to the maximum.
    int32_t at = hi;
    if (InSet(code, {9, 75, 103}))
        at = lo;
    else if (InSet(code, {7, 14, 53}))
        at = std::fabs(y[lo]) > std::fabs(y[hi]) ? lo : hi;
    const double xi = Puls::trace(trace)->XInterval;
    // `at` counts from the start of the range, the time from the start of the segment. With
    // rangeStart 120, at 5, segStart 100 and an interval of 0.001 the time is 25 * 0.001 = 0.025.
    const double time = (rangeStart + at - segStart) * xi;
    SetResultTime(f, time);
    if (InSet(code, {14, 75, 76}))
        return time;
    if (InSet(code, {53, 103, 104}))
        return StimulusAt(trace, stim, seq, SweepCount(sweep), rangeStart + at);
    return y[at];
}

double LeastAutoPeak(TreeNode f, TreeNode sweep, TreeNode trace, TreeNode seq, const float* y, int32_t count,
                     int32_t segStart, int32_t segPoints)
{
    if (count <= 3)
        return kNaN;
    TreeNode stim = Tree::childNode(seq, Puls::trace(trace)->SourceChannel);
    return LeastExtremum(f, sweep, trace, seq, stim, 0, y, count, segStart, segPoints, segStart);
}

// The first index at which the samples cross the threshold (either way), -1 when none.
int32_t FirstCrossing(double threshold, const float* y, int32_t count)
{
    // Starts at 1 because a crossing needs a pair, and returns the later sample of that pair. A
    // sample equal to the threshold counts as not below it: with threshold 2, the samples 1, 2, 3
    // cross at index 1.
    for (int32_t i = 1; i < count; ++i)
        if ((y[i - 1] < threshold) != (y[i] < threshold))
            return i;
    return -1;
}

double LeastTimeToThreshold(TreeNode f, TreeNode trace, double threshold, const float* y, int32_t count, int32_t,
                            int32_t segStart, int32_t rangeStart)
{
    const int32_t i = FirstCrossing(threshold, y, count);
    if (i < 0)
        return kNaN;
    // Converts the crossing from range index to time since the segment start, as LeastExtremum
    // does, so both kinds of result can serve as a cursor anchor.
    const double t = (rangeStart + i - segStart) * Puls::trace(trace)->XInterval;
    SetResultTime(f, t);
    return t;
}

// Finds the crossing in the function's own trace and returns the sample there, or the sample of
// the trace in slot `second` at the same moment when that trace exists and has its data loaded.
double LeastThresholdValue(TreeNode f, TreeNode, TreeNode sweep, TreeNode trace, int32_t second, double threshold,
                           const float* y, int32_t count, int32_t, int32_t rangeStart, char* unit, int unitBound)
{
    const int32_t i = FirstCrossing(threshold, y, count);
    if (i < 0)
        return kNaN;
    SetResultTime(f, i * Puls::trace(trace)->XInterval);
    TreeNode other = nullptr;
    if (second >= 1 && PulsTree::TraceBySlot(sweep, second, other) && Puls::trace(other)->SampleBuffer) {
        const Puls::TraceRec* o = Puls::trace(other);
        // The index is relative to the range, the other buffer to its own first loaded point. With
        // rangeStart 100, i 5 and LoadedFirst 50 the sample is at 55; an index outside the loaded
        // part gives NaN.
        const int32_t k = rangeStart + i - o->LoadedFirst;
        if (k < 0 || k >= o->LoadedPoints)
            return kNaN;
        // The unit is written just for a second trace. The caller recognises an empty buffer and
        // then keeps the function's own unit.
        if (unit && unitBound > 0)
            std::snprintf(unit, size_t(unitBound), "%s", Field(o->YUnit, 8).c_str());
        return o->SampleBuffer[k];
    }
    return y[i];
}

// Direction 1 counts rising crossings, 2 falling ones, and other values count both. A NaN sample
// fails each comparison, so a pair that contains one is not counted.
int32_t LeastCrossings(double threshold, const float* y, int32_t count, int32_t, int direction)
{
    int32_t n = 0;
    for (int32_t i = 1; i < count; ++i) {
        const bool up = y[i - 1] < threshold && y[i] >= threshold;
        const bool down = y[i - 1] >= threshold && y[i] < threshold;
        if ((up && direction != 2) || (down && direction != 1))
            ++n;
    }
    return n;
}

// ---- least equation evaluator: numbers, "Analysis-n", + - * / ^ and parentheses ----
bool LeastEquation(const char* text, double& result, char* message, int bound, int& errorPosition, int& referred)
{
    referred = 0;
    // Called by the parser for a name at `pos`. On success it moves `pos` past the digits and
    // delivers the result stored so far at that position; on failure it leaves `pos` alone, so
    // that the error points at the start of the name.
    const auto name = [&referred](const char* s, int& pos, double& v, const char*& error) {
        static const char kName[] = "Analysis-";
        if (strncasecmp(s + pos, kName, sizeof kName - 1) != 0) {
            error = "unknown name";
            return false;
        }
        int e = pos + int(sizeof kName - 1);
        if (!std::isdigit(static_cast<unsigned char>(s[e]))) {
            error = "function number expected";
            return false;
        }
        int n = 0;
        // The limit stops the number at six digits, so it cannot overflow an int. A number beyond
        // the results array yields NaN through AnalysisValue rather than a parse error.
        while (std::isdigit(static_cast<unsigned char>(s[e])) && n < 100000)
            n = n * 10 + (s[e++] - '0');
        pos = e;
        v = AnalysisValue(n);
        // Each name overwrites the one before, so after "Analysis-2 + Analysis-5" the caller gets
        // 5 and takes the trace number from that function.
        referred = n;
        return true;
    };
    const ArithParse::Outcome o = ArithParse::Evaluate(text, name);
    if (!o.ok) {
        std::snprintf(message, size_t(bound), "%s", o.error);
        errorPosition = o.position;
        result = kNaN;
        return false;
    }
    result = o.value;
    errorPosition = 0;
    return true;
}

// ---- the notebook entries ----

const char* Separator()
{
    // Holds at most three characters of the setting. The buffer is shared and rewritten on each
    // call, so the pointer must be used or copied before the setting can change.
    static char sep[4];
    std::snprintf(sep, sizeof sep, "%s", Settings::values().asciiSeparator);
    return sep;
}

// Adds one column title to the header line. The flag is tested here but not in AppendValue, so
// switching the notebook off drops the header while the values are still gathered.
void AppendHeader(const char* name, const char* unit)
{
    State& s = S();
    if (!s.notebook)
        return;
    if (!s.header[0])
        Append(s.header, "Sweep #");
    Append(s.header, Separator());
    int width = int(std::strlen(name));
    // The 2 accounts for the brackets around the unit.
    if (unit && unit[0])
        width += int(std::strlen(unit)) + 2;
    // Pads on the left up to nine characters. "Peak" with unit "mV" has width 4 + 2 + 2 = 8 and
    // gets one space; a longer title is not cut and widens its column.
    for (int w = width; w <= 8; ++w)
        Append(s.header, " ");
    Append(s.header, name);
    if (unit && unit[0]) {
        Append(s.header, "[");
        Append(s.header, unit);
        Append(s.header, "]");
    }
}

void AppendValue(double x, bool integer)
{
    State& s = S();
    // No separator precedes the first value, because EvaluateAll later puts the sweep number and a
    // separator in front of the whole line.
    if (s.values[0])
        Append(s.values, Separator());
    Append(s.values, " ");
    char num[64] = {};
    if (integer) {
        // An integer column has no form for NaN or infinity, so these are printed as 0; the
        // results array still receives the original value.
        AppendInt(num, sizeof num, std::isfinite(x) ? RoundReal(x) : 0, 8);
    } else if (Settings::values().scientUnits) {
        AppendScientific(num, sizeof num, x, 8);
    } else {
        AppendEngineering(num, sizeof num, x, 8);
        // A number without a prefix letter can end in a blank. Moving that blank to the front
        // keeps the text at the same width and the figures at the right edge.
        const size_t n = std::strlen(num);
        if (n > 0 && num[n - 1] == ' ') {
            num[n - 1] = 0;
            Append(s.values, " ");
        }
    }
    Append(s.values, num);
}

// ---- evaluation by code ----

struct Found {
    TreeNode trace = nullptr, stim = nullptr, channel = nullptr, segment = nullptr;
    int32_t segIndex = 0;
};

bool Find(TreeNode f, TreeNode sweep, TreeNode seq, Found& r)
{
    return FindTrace(f, sweep, seq, r.trace, r.stim, r.channel, r.segment, r.segIndex);
}

std::string WithNumber(const std::string& name, int32_t n) { return name + std::to_string(n); }

// Loads the samples when they are missing and tells whether they can be used. The buffer must
// begin at the trace's first point, because the evaluators index it with positions counted from
// there.
bool SampleData(TreeNode trace)
{
    Puls::TraceRec* t = Puls::trace(trace);
    if (!t->SampleBuffer && t->DataPoints > 0)
        PulsTree::LoadTrace(trace);
    return t->SampleBuffer && t->LoadedFirst == 0;
}

// Chooses the X data for a fit. An explicit slot wins, and gives null when the sweep has no such
// trace; parameter traces are paired with their X trace; otherwise the trace itself comes back,
// which the caller reads as "fit against the sample index".
TreeNode SecondTrace(TreeNode f, TreeNode sweep, TreeNode trace)
{
    const FunctionRec* r = functionRec(f);
    TreeNode other = nullptr;
    if (r->rightOperand >= 1) {
        PulsTree::TraceBySlot(sweep, r->rightOperand, other);
        return other;
    }
    if (PulsTree::IsParamXTrace(trace))
        return PulsTree::ParamXTraceIn(sweep, trace);
    if (PulsTree::IsParamYTrace(trace))
        return PulsTree::ParamXTraceOf(sweep, trace);
    return trace;
}

// Evaluates one function that works on samples: find the trace, load it, derive the sample range
// from the cursors, then compute by code. A failing step leaves the result at NaN, and StoreResult
// is still called at the end so that the following functions keep their positions.
void EvaluateTrace(TreeNode f, TreeNode sweep, TreeNode seq)
{
    State& s = S();
    FunctionRec* r = functionRec(f);
    const int code = r->code;
    const Links& l = s.links;
    double result = kNaN;
    std::string unit;
    Found fd;
    if (Find(f, sweep, seq, fd) && SampleData(fd.trace)) {
        Puls::TraceRec* t = Puls::trace(fd.trace);
        const double xi = t->XInterval;
        const std::string y = Field(t->YUnit, 8), x = Field(t->XUnit, 8);
        int32_t l0 = 0, rr = 0, s0 = 0;
        double m = 0;
        int32_t count = 1;
        const float* data = t->SampleBuffer;
        // Code 98 reads one sample at a given x position, so the cursors play no part and `data`
        // stays at the start of the buffer; `count` is left at 1 to pass the test below.
        if (code == 98) {
            SetRange(f, 0, 1);
        } else {
            FunctionRange(f, sweep, fd.trace, fd.channel, seq, fd.segIndex, s0, m, l0, rr);
            count = rr - l0 + 1;
            SetRange(f, l0, count);
            // From here `data[i]` is sample l0 + i of the trace. FunctionRange limits both ends to
            // the loaded points, so indices below `count` stay inside the buffer.
            data += l0;
        }
        // Cursors that cross or lie outside the trace give a count of zero or less, and the result
        // stays NaN.
        if (count > 0) {
            const int32_t mi = RoundReal(m);
            // The threshold or x position comes from an I/O value if one is selected, otherwise
            // from the function's constant.
            const double value = ThresholdSource(r->sourceValue, r->constant);
            switch (code) {
            case 7: case 8: case 9: case 14: case 53: case 75: case 76: case 103: case 104:
                if (IsAutoPeak(f))
                    result = l.autoPeak ? l.autoPeak(f, sweep, fd.trace, seq, data, count, s0, mi)
                                        : LeastAutoPeak(f, sweep, fd.trace, seq, data, count, s0, mi);
                else
                    result = l.extremum ? l.extremum(f, sweep, fd.trace, seq, fd.stim, fd.segIndex, data, count, s0,
                                                     mi, l0)
                                        : LeastExtremum(f, sweep, fd.trace, seq, fd.stim, fd.segIndex, data, count,
                                                        s0, mi, l0);
                // The unit follows what the kernel returns: a time for 14, 75 and 76, a stimulus
                // level for 53, 103 and 104, and a sample value for the rest.
                unit = InSet(code, {14, 75, 76}) ? x
                       : InSet(code, {53, 103, 104}) ? Field(Stim::chanRec(fd.stim)->daUnit, 8)
                                                     : y;
                break;
            case 10:
                result = PulsTree::MeanValid(data, count);
                unit = y;
                break;
            // Area under the samples: code 11 sums them all, 15 the positive ones, and 16 the
            // magnitudes of the negative ones. Samples that are not finite are left out.
            case 11: case 15: case 16: {
                double sum = 0;
                for (int32_t i = 0; i < count; ++i) {
                    const double v = data[i];
                    if (!std::isfinite(v))
                        continue;
                    if (code == 11 || (code == 15 && v > 0))
                        sum += v;
                    else if (code == 16 && v < 0)
                        sum += -v;
                }
                const double base = TrapezoidBaseline(data, count, r->baselineMode);
                // For code 16 the sum has its sign turned, so the baseline is added instead of
                // subtracted. Five samples of -2 give a sum of 10 and a baseline of -10, hence 0.
                // The interval turns the sum over samples into an area.
                result = (code == 16 ? sum + base : sum - base) * xi;
                unit = y + x;
                break;
            }
            // Variance in two passes, first the mean and then the squared deviations divided by n
            // - 1. With fewer than two finite samples the result is 0, not NaN.
            case 12: {
                double mean = 0;
                int32_t n = 0;
                for (int32_t i = 0; i < count; ++i)
                    if (std::isfinite(data[i])) {
                        mean += data[i];
                        ++n;
                    }
                double ss = 0;
                if (n >= 2) {
                    mean /= n;
                    for (int32_t i = 0; i < count; ++i)
                        if (std::isfinite(data[i]))
                            ss += (data[i] - mean) * (data[i] - mean);
                    ss /= (n - 1);
                }
                result = ss;
                unit = y + "^2";
                break;
            }
            case 13: case 102: case 105: {
                TreeNode second = SecondTrace(f, sweep, fd.trace);
                if (!second) {
                    ErrorLine("Second trace not found!");
                    break;
                }
                RegressionResults rr2{};
                // No separate X trace: the fit runs over sample indices, and the results must be
                // converted to the trace's x unit.
                if (second == fd.trace) {
                    int32_t n = count;
                    if (code == 105)
                        Regression::ExpIndex(data, n, count, 0, &rr2);
                    else
                        Regression::LinearIndex(data, n, count, &rr2);
                    const double x0 = t->UseXStart ? t->XStart / xi : 0;
                    // The fit gives the slope per sample, so dividing by xi makes it per x unit.
                    // Its offset belongs to sample l0 and is carried back to x = 0: slope 2,
                    // offset 10, l0 3 and no XStart give 10 - 2 * 3 = 4. For 105 the constant is
                    // xi / slope, taken without its sign.
                    result = code == 13    ? rr2.slope / xi
                             : code == 102 ? rr2.offset - rr2.slope * (x0 + l0)
                                           : std::fabs(xi / rr2.slope);
                    unit = code == 13 ? y + "/" + x : code == 102 ? y : x;
                } else {
                    const Puls::TraceRec* o = Puls::trace(second);
                    // The second trace must be loaded before its LoadedPoints is read below, since
                    // loading can change that count.
                    if (!SampleData(second))
                        break;
                    // The traces may differ in length; the last index present in both bounds the
                    // fit. These calls take the whole buffers with l0 as start, not the shifted
                    // `data` pointer.
                    const int32_t last = std::min(t->LoadedPoints, o->LoadedPoints) - 1;
                    int32_t n = count;
                    if (code == 105)
                        Regression::Exp(o->SampleBuffer, t->SampleBuffer, l0, n, last, &rr2);
                    else
                        Regression::Linear(o->SampleBuffer, t->SampleBuffer, l0, n, last, &rr2);
                    result = code == 13 ? rr2.slope : code == 102 ? rr2.offset : std::fabs(1 / rr2.slope);
                    const std::string oy = Field(o->YUnit, 8), ox = Field(o->XUnit, 8);
                    unit = code == 13 ? y + "/" + oy : code == 102 ? y : ox;
                }
                break;
            }
            case 66: case 79: {
                char u[16] = {};
                // Code 66 looks for a crossing of zero, 79 for one of the chosen threshold; the
                // rest of the work is the same.
                const double threshold = code == 66 ? 0.0 : value;
                result = l.thresholdValue ? l.thresholdValue(f, seq, sweep, fd.trace, r->rightOperand, threshold,
                                                             data, count, r->leftOperand, l0, u, sizeof u)
                                          : LeastThresholdValue(f, seq, sweep, fd.trace, r->rightOperand, threshold,
                                                                data, count, r->leftOperand, l0, u, sizeof u);
                unit = u[0] ? std::string(u) : Field(r->unit, 8);
                break;
            }
            case 77:
                result = l.timeToThreshold
                             ? l.timeToThreshold(f, fd.trace, value, data, count, r->leftOperand, s0, l0)
                             : LeastTimeToThreshold(f, fd.trace, value, data, count, r->leftOperand, s0, l0);
                unit = Field(r->unit, 8);
                break;
            case 98: {
                double xv = value;
                if (t->UseXStart)
                    xv -= t->XStart;
                // The given x position becomes a sample index. For x 0.5, XStart 0.1 and interval
                // 0.01 it is 40. A position outside the loaded points leaves NaN and the range set
                // earlier.
                const int32_t i = RoundReal(xv / xi);
                if (i >= 0 && i < t->LoadedPoints) {
                    SetRange(f, i, 1);
                    result = t->SampleBuffer[i];
                }
                unit = y;
                break;
            }
            case 99:
                result = l.thresholdCrossings
                             ? l.thresholdCrossings(value, data, count, r->leftOperand, r->searchDir)
                             : LeastCrossings(value, data, count, r->leftOperand, r->searchDir);
                unit = Field(r->unit, 8);
                break;
            // These values come from the linked waveform routine; without that link the result is
            // NaN, though the unit is still set.
            default:   // 84 .. 95
                result = l.waveformValue ? l.waveformValue(seq, sweep, fd.trace, f) : kNaN;
                unit = InSet(code, {84, 85, 87}) ? y : InSet(code, {90, 93}) ? y + "/" + x : x;
                break;
            }
        }
    }
    // Units are taken over only by runs that write to the notebook.
    if (s.notebook)
        std::snprintf(r->unit, sizeof r->unit, "%s", unit.c_str());
    StoreResult(f, result, code == 99, ShownName(f).c_str(), Field(r->unit, 8).c_str());
}

// The function at a results position of the current method, or null.
TreeNode Operand(int n) { return n >= 1 ? MethodFunction(n) : nullptr; }

// Lets a computed function carry the trace number of its operand. A function with code 28 delivers
// a constant and belongs to no trace, so nothing is taken from it.
void TakeTraceNumber(TreeNode f, TreeNode from)
{
    if (from && functionRec(from)->code != 28)
        functionRec(f)->traceSlot = functionRec(from)->traceSlot;
}

// Combines results already stored in this pass. EvaluateAll clears the array first, so an operand
// must stand before this function in the method; a reference to itself or to a later one reads
// NaN, and so does the result.
void EvaluateArithmetic(TreeNode f)
{
    FunctionRec* r = functionRec(f);
    const int code = r->code;
    const double a = AnalysisValue(r->leftOperand);
    const double b = AnalysisValue(r->rightOperand);
    double result = kNaN;
    if (code <= 32 || code == 65) {
        if (std::isfinite(a) && std::isfinite(b)) {
            switch (code) {
            case 29: result = a + b; break;
            case 30: result = a - b; break;
            case 31: result = a * b; break;
            case 32: result = a / b; break;
            default: {
                // A non-negative bit number below 64, shifted in 64 bits: a negative A or a bit
                // above 31 must not shift out of range.
                const int64_t bit = ((int64_t(RoundReal(a)) % 64) + 64) % 64;
                // Keeps the low 16 bits of B, also for a negative value: -1 becomes 0xFFFF. Bit 3
                // of 8 gives 1, while a bit number from 16 to 63 gives 0.
                const uint64_t word = uint64_t(int64_t(RoundReal(b))) & 0xFFFFu;
                result = ((word >> bit) & 1u) ? 1.0 : 0.0;
                break;
            }
            }
        }
        // The trace number comes from the right operand; if that function has slot 0, the
        // two-operand arithmetic codes turn to the left one. For code 65 the right operand is the
        // word being tested, so there is no such fallback.
        TreeNode source = Operand(r->rightOperand);
        if (code <= 32 && source && functionRec(source)->traceSlot == 0)
            source = Operand(r->leftOperand);
        TakeTraceNumber(f, source);
    } else {
        // The one-operand functions use the right operand; the left one is ignored.
        const double x = b;
        if (std::isfinite(x)) {
            switch (code) {
            case 33: result = std::fabs(x); break;
            case 34: result = std::log10(x); break;
            case 35: result = std::sqrt(x); break;
            case 36: result = 1 / x; break;
            case 37: result = 1 / std::log10(x); break;
            case 38: result = 1 / std::sqrt(x); break;
            case 73: result = std::atan(x); break;
            default: result = 1 / std::atan(x); break;   // 74
            }
        }
        TakeTraceNumber(f, Operand(r->rightOperand));
    }
    r->unit[0] = 0;
    StoreResult(f, result, false, ShownName(f).c_str(), "");
}

// Handles the codes that need no samples, in three groups: values of a stimulus segment, fields of
// the trace record, and values of the sweep, the series or an equation. Each path ends in exactly
// one StoreResult call.
void EvaluateOther(TreeNode f, TreeNode sweep, TreeNode seq)
{
    State& s = S();
    FunctionRec* r = functionRec(f);
    const int code = r->code;
    const Puls::SweepRec* w = Puls::sweep(sweep);
    TreeNode series = Tree::parentNode(sweep);
    const Puls::SeriesRec* sr = series ? Puls::series(series) : nullptr;
    std::string name = ShownName(f);
    std::string unit = Field(r->unit, 8);
    double x = kNaN;
    bool integer = false;
    const int n = w->SweepCount;

    if (InSet(code, {4, 5, 6, 26, 54, 68, 107, 116, 117})) {
        Found fd;
        if (!Find(f, sweep, seq, fd)) {
            // The segment is unknown here, so the name goes out without its number.
            StoreResult(f, kNaN, false, name.c_str(), unit.c_str());
            return;
        }
        const Stim::ChannelRec* c = Stim::chanRec(fd.stim);
        const double xi = Puls::trace(fd.trace)->XInterval;
        // Level of a segment in this sweep. Levels and durations can change from sweep to sweep,
        // which is why the sweep number `n` goes into both calculations.
        auto level = [&](TreeNode seg) {
            return s.links.traceValue ? s.links.traceValue(sweep, fd.trace, seq, seg)
                                      : StimSweep::SegmentVoltage(n, seq, fd.stim, seg, c->holding);
        };
        const double d = StimSweep::SegmentDuration(n, seq, fd.stim, fd.segment);
        switch (code) {
        case 4:
            x = level(fd.segment);
            unit = Field(c->daUnit, 8);
            break;
        case 5: x = d; break;
        case 6:
            // Slope of a ramp: the change from the previous segment's level, or from the holding
            // level for the first segment, divided by the duration. From -80 to 20 in 0.5 this is
            // 200. Other segment classes and a zero duration leave NaN.
            if (Stim::segRec(fd.segment)->segClass == Stim::Ramp && d != 0) {
                TreeNode prev = fd.segIndex > 1 ? Tree::childNode(fd.stim, fd.segIndex - 1) : nullptr;
                x = (level(fd.segment) - (prev ? level(prev) : c->holding)) / d;
            }
            break;
        case 26: case 54: {
            int32_t start = 0, points = 0;
            StimSweep::SegmentSpan(n, seq, fd.stim, xi, fd.segIndex, start, points);
            x = start * xi;
            // Code 54 stays relative to the start of the stimulus; 26 adds the trace's own
            // offsets.
            if (code == 26)
                x += Puls::trace(fd.trace)->TimeOffset + Puls::trace(fd.trace)->XStart;
            break;
        }
        case 116: {
            const int cls = Stim::segRec(fd.segment)->segClass;
            double period = 0;
            if (cls == Stim::SineWave)
                period = StimLinks::SinePeriod(fd.stim, d);
            else if (cls == Stim::SquareWave)
                period = StimLinks::SquarePeriod(fd.stim, d);
            // The frequency is the reciprocal of the period. Segments that are neither sine nor
            // square wave keep period 0 and give NaN.
            x = period > 0 ? 1 / period : kNaN;
            break;
        }
        case 117:
            x = Puls::trace(fd.trace)->Holding;
            unit = Field(c->daUnit, 8);
            break;
        case 68: {
            const double p = s.links.lockInPeriod ? s.links.lockInPeriod(fd.stim) : StimLinks::SinePeriod(fd.stim, d);
            x = p != 0 ? 1 / p : kNaN;
            break;
        }
        default:   // 107
            x = s.links.lockInAmplitude ? s.links.lockInAmplitude(fd.stim) : StimLinks::SineAmplitude(fd.stim);
            break;
        }
        // The number tells equal names apart: the trace slot for 116, the segment for the others,
        // as in "Duration2" for segment 2. Code 117 describes the whole trace and gets none.
        if (code == 116)
            name = WithNumber(name, r->traceSlot);
        else if (code != 117)
            name = WithNumber(name, fd.segIndex);
        StoreResult(f, x, false, name.c_str(), unit.c_str());
        return;
    }

    if (InSet(code, {17, 18, 21, 22, 23, 55, 56, 57, 58, 59, 62, 63, 67, 71, 72, 80, 81, 82, 83, 106})) {
        TreeNode trace = nullptr;
        // This group needs just the trace record, so it is looked up directly; the stimulus and
        // the samples may be absent.
        if (!PulsTree::TraceBySlot(sweep, r->traceSlot, trace)) {
            StoreResult(f, kNaN, false, name.c_str(), unit.c_str());
            return;
        }
        const Puls::TraceRec* t = Puls::trace(trace);
        switch (code) {
        case 17: x = t->CSlow; break;
        // A series conductance of zero or below is reported as resistance 0, which avoids a
        // division by zero.
        case 18: x = t->GSeries > 0 ? 1 / t->GSeries : 0; break;
        case 55: x = t->CellPotential; break;
        case 56: x = t->SealResistance; break;
        case 57: x = t->RsValue; break;
        case 58: x = t->LeakComp; break;
        case 59: x = t->MConductance; break;
        case 62: x = t->InternalSolution; integer = true; break;
        case 63: x = t->ExternalSolution; integer = true; break;
        case 71: case 72:
            x = s.links.solutionValue ? s.links.solutionValue(trace, code == 71)
                                      : (code == 71 ? t->InternalSolutionValue : t->ExternalSolutionValue);
            break;
        case 80: x = t->XPosition; break;
        case 81: x = t->YPosition; break;
        case 82: x = t->ZPosition; break;
        case 83: x = t->TraceSlot; integer = true; break;
        case 106: x = t->ZeroOffset; break;
        default: break;   // the lock-in values (21, 22, 23, 67) have no field in the trace record
        }
        StoreResult(f, x, integer, name.c_str(), unit.c_str());
        return;
    }

    switch (code) {
    case 0: x = n; integer = true; break;
    case 1: x = DateTime::TimeOfDay(w->Time) - s.seriesStart; break;
    case 2: x = DateTime::TimeOfDay(w->Timer); break;
    case 3: x = DateTime::TimeOfDay(w->Time); break;
    case 24: x = sr ? DateTime::TimeOfDay(w->Time) - DateTime::TimeOfDay(sr->Time) : kNaN; break;
    case 19: case 20: case 108: case 109: case 110: case 111: case 112: case 113: case 114: case 115: {
        // Maps the two code ranges onto one array: 19 and 20 become 0 and 1, 108 to 115 become 2
        // to 9.
        const int k = code <= 20 ? code - 19 : code - 106;
        x = w->UserValue[k];
        if (sr)
            unit = Field(sr->UserParamDescr[k].Unit, 8);
        break;
    }
    case 60: x = w->Temperature; break;
    case 61: x = w->UserValue[2]; break;
    // The cast reads the port word as unsigned, so a word with all bits set shows as 65535 and not
    // as -1.
    case 64: x = uint16_t(w->DigitalIn); integer = true; break;
    case 96: x = sr ? sr->Scan.MatrixXIndex : kNaN; integer = true; break;
    case 97: x = sr ? sr->Scan.MatrixYIndex : kNaN; integer = true; break;
    case 100: case 101: break;
    case 52: x = s.analysisIndex; integer = true; break;
    case 28: x = ThresholdSource(r->sourceValue, r->constant); break;
    case 27: {
        char message[80] = {};
        int position = 0, referred = 0;
        char text[64] = {};
        // Copies one byte less than the buffer holds, so the text stays terminated even if the
        // equation fills its field.
        std::memcpy(text, r->equation, 63);
        const bool ok = s.links.evaluateEquation
                            ? s.links.evaluateEquation(text, x, message, sizeof message, position, referred)
                            : LeastEquation(text, x, message, sizeof message, position, referred);
        if (ok) {
            TakeTraceNumber(f, Operand(referred));
        } else {
            x = kNaN;
            // The position counts from 0 and is shown counting from 1.
            const std::string line = std::string(message) + " at position " + std::to_string(position + 1);
            ErrorLine(line.c_str());
        }
        break;
    }
    default: break;
    }
    StoreResult(f, x, integer, name.c_str(), unit.c_str());
}

bool IsTraceFunctionCode(int code)
{
    return (code >= 7 && code <= 16) || InSet(code, {53, 66, 75, 76, 77, 79, 98, 99, 102, 103, 104, 105}) ||
           (code >= 84 && code <= 95);
}

bool IsArithmetic(int code) { return (code >= 29 && code <= 38) || InSet(code, {65, 73, 74}); }

bool IsUnknown(int code) { return code == 25 || (code >= 39 && code <= 51) || InSet(code, {69, 70, 78}) || code > 117; }

// Sends a function to the evaluator for its code; what is neither unknown, trace function nor
// arithmetic goes to EvaluateOther. Each branch stores exactly one result, which keeps results
// positions equal to function positions.
void Evaluate(TreeNode f, TreeNode sweep, TreeNode seq)
{
    FunctionRec* r = functionRec(f);
    const int code = r->code;
    if (IsUnknown(code)) {
        // An unknown code is taken out of the notebook in the record itself, and its label is
        // overwritten, so the change lasts beyond this sweep. StoreResult still runs to use up its
        // position.
        r->toNotebook = false;
        std::snprintf(r->label, sizeof r->label, "unknown");
        r->unit[0] = 0;
        StoreResult(f, kNaN, false, "unknown", "");
    } else if (IsTraceFunctionCode(code)) {
        EvaluateTrace(f, sweep, seq);
    } else if (IsArithmetic(code)) {
        EvaluateArithmetic(f);
    } else {
        EvaluateOther(f, sweep, seq);
    }
}

} // namespace

namespace detail {
// Messages go to the linked routine if one is set and to the StimLinks default otherwise; the two
// functions below work the same way.
void ErrorLine(const char* text)
{
    if (S().links.writeError)
        S().links.writeError(text);
    else
        StimLinks::WriteError(text);
}

void NoteLine(const char* text)
{
    if (S().links.writeLine)
        S().links.writeLine(text);
    else
        StimLinks::WriteLine(text);
}

void AlertBox(const char* text)
{
    if (S().links.alert)
        S().links.alert(text);
    else
        StimLinks::Ok(text);
}
} // namespace detail

// Gives direct access to the live table, so an assignment takes effect with the next call that
// looks at the link.
Links& links() { return S().links; }
QG_LINK_TABLE("AnalysisStore", &links(),
              currentMethod, analysisTreeExists, seriesSequence, extremum, autoPeak, timeToThreshold,
              thresholdValue, thresholdCrossings, waveformValue, solutionValue, traceValue, lockInPeriod,
              lockInAmplitude, evaluateEquation, writeLine, writeError, alert, countLine, showIOValue, graphObject,
              addJoined, addUnjoined, setRange, grey, setPoints, refreshLayout, traceGraphUpdate, currentLevel, lockMethod);

TreeNode SeriesSequence(TreeNode series)
{
    if (!series)
        return nullptr;
    if (S().links.seriesSequence)
        return S().links.seriesSequence(series);
    const auto& l = PulsTree::links();
    return l.stimEntry ? l.stimEntry(Puls::series(series)->StimIndex) : nullptr;
}

void SetCurrentMethod(TreeNode method) { S().method = method; }

// A linked source of the method takes precedence; the node given to SetCurrentMethod counts just
// while that link is unset.
TreeNode CurrentMethod() { return S().links.currentMethod ? S().links.currentMethod() : S().method; }

// Functions are numbered from 1. Null past the last one is what ends the loops in EvaluateAll and
// PrepareRanges, and a method that is not set looks like an empty one.
TreeNode MethodFunction(int n)
{
    TreeNode m = CurrentMethod();
    if (!m || n < 1 || n > Tree::childCount(m))
        return nullptr;
    return Tree::childNode(m, n);
}

void InitModule()
{
    if (S().initialised)
        return;
    // Set before the two calls below, so a call that leads back here returns at once.
    S().initialised = true;
    Regression::InitModule();
    StimSweep::InitModule();
}

// Returns the run state to its defaults and allocates the results array anew at the size in the
// settings. The links, the current method and the initialised mark are kept.
void ResetModule()
{
    State& s = S();
    s.results.clear();
    s.results.shrink_to_fit();
    s.next = 0;
    s.notebook = true;
    s.replayed = false;
    s.seriesStart = 0;
    s.analysisIndex = 0;
    s.busy = false;
    FreeGraphStores();
    AllocCurrentResults();
}

// Builds the new array aside and swaps it in once it is complete, so a failure leaves the old
// results and the setting as they were. On success all entries are NaN.
bool AllocResults(int32_t count)
{
    State& s = S();
    const bool existed = !s.results.empty();
    std::vector<double> fresh;
    try {
        if (count < 0)
            throw std::bad_alloc();
        fresh.assign(size_t(count), kNaN);
    } catch (const std::bad_alloc&) {
        // With results already in place the failure goes to the error line and work continues with
        // the old array; with none it is raised as an alert.
        if (existed)
            ErrorLine("Allocating Analysis storage failed");
        else
            AlertBox("Allocating Analysis storage failed");
        return false;
    }
    s.results.swap(fresh);
    Settings::values().onlineResults = count;
    return true;
}

bool AllocCurrentResults() { return AllocResults(Settings::values().onlineResults); }

void ClearResults() { std::fill(S().results.begin(), S().results.end(), kNaN); }

void FreeResults()
{
    S().results.clear();
    S().results.shrink_to_fit();
}

int32_t ResultCount() { return int32_t(S().results.size()); }

// Positions count from 1, so position 1 is element 0. Zero, negative and too large numbers give
// NaN, which lets callers pass an unset operand without a test.
double AnalysisValue(int32_t n)
{
    const auto& r = S().results;
    return n >= 1 && n <= int32_t(r.size()) ? r[size_t(n - 1)] : kNaN;
}

// Does work just where a size differs, so a call with unchanged sizes keeps results and graph
// stores. If the results cannot be allocated, the sweep count is left alone.
bool PrepareStorage(int32_t sweeps, int32_t results)
{
    if (results != ResultCount() && !AllocResults(results))
        return false;
    if (sweeps != Settings::values().onlineSweeps) {
        FreeGraphStores();
        Settings::values().onlineSweeps = sweeps;
    }
    return true;
}

void FreeAll()
{
    FreeGraphStores();
    FreeResults();
}

namespace {

// A notebook line within its bound; a replay's line keeps its mark even when its values are cut.
std::string Marked(std::string text)
{
    const std::string mark = S().replayed ? std::string(Separator()) + kReplayedMark : std::string();
    // The room for the mark is set aside first and the text is cut to the rest, so the whole line
    // still fits a buffer of kLineBound.
    const size_t room = size_t(kLineBound - 1) - mark.size();
    if (text.size() > room)
        text.resize(room);
    return text + mark;
}

} // namespace

// Evaluates the current method once for a sweep. The functions run in method order, because later
// ones may use the results, result times and I/O values of earlier ones; afterwards the gathered
// lines go to the notebook.
void EvaluateAll(TreeNode sweep, TreeNode sequence)
{
    State& s = S();
    ClearResults();
    s.header[0] = s.values[0] = 0;
    s.next = 1;
    bool anyNotebook = false;
    for (int n = 1;; ++n) {
        TreeNode f = MethodFunction(n);
        if (!f)
            break;
        // Clears the time of the previous sweep, so a function that finds nothing shifts no
        // cursors anchored to it. A reference to a later function still reads that function's time
        // from the previous evaluation.
        SetResultTime(f, 0.0);
        Evaluate(f, sweep, sequence);
        // Read after Evaluate, which can switch the flag off for an unknown code.
        anyNotebook = anyNotebook || functionRec(f)->toNotebook;
    }
    if (!anyNotebook)
        return;
    if (s.notebook && s.header[0]) {
        NoteLine(Marked(s.header).c_str());
        if (s.links.countLine)
            s.links.countLine();
    }
    if (s.values[0]) {
        char line[kLineBound + 16] = {};
        AppendInt(line, sizeof line, sweep ? Puls::sweep(sweep)->SweepCount : 0, 7);
        const std::string text = Marked(std::string(line) + Separator() + s.values);
        // The finished line, with sweep number and mark, goes back into the state so that
        // ValueLine returns what was written to the notebook.
        std::snprintf(s.values, sizeof s.values, "%s", text.c_str());
        NoteLine(s.values);
        if (s.links.countLine)
            s.links.countLine();
    }
}

// Hands a value to its up to three destinations: the notebook lines, an I/O value and the results
// array. It must be called once per function, because each call moves on to the next results
// position.
void StoreResult(TreeNode function, double value, bool integer, const char* name, const char* unit)
{
    State& s = S();
    const FunctionRec* r = functionRec(function);
    if (r->toNotebook) {
        AppendHeader(name ? name : "", unit);
        AppendValue(value, integer);
    }
    const int k = r->targetValue;
    if (k >= 1 && k <= kIOValues) {
        // Takes effect at once, so a later function in the same pass can use it as its threshold
        // through ThresholdSource. NaN is passed on as well.
        Settings::values().value[k - 1] = value;
        if (s.links.showIOValue)
            s.links.showIOValue(k);
        else
            IOPorts::ShowValue(k);
    }
    // Outside an array of this size the value is not stored and the position stays put, so a
    // method with more functions than results still runs to its end.
    if (s.next >= 1 && s.next <= int32_t(s.results.size())) {
        s.results[size_t(s.next - 1)] = value;
        ++s.next;
    }
}

bool FindTrace(TreeNode f, TreeNode sweep, TreeNode seq, TreeNode& trace, TreeNode& stim, TreeNode& channel,
               TreeNode& segment, int32_t& segmentIndex)
{
    // The outputs are cleared first so that no handle from an earlier call survives a failure.
    trace = stim = channel = segment = nullptr;
    segmentIndex = 0;
    if (!f || !sweep || !seq)
        return false;
    const FunctionRec* r = functionRec(f);
    if (!PulsTree::TraceBySlot(sweep, r->traceSlot, trace) || !trace)
        return false;
    const Puls::TraceRec* t = Puls::trace(trace);
    if (t->LoadedFirst != 0)
        return false;
    stim = StimSweep::TraceStimChannel(trace, seq);
    channel = StimSweep::TraceChannel(trace, seq);
    if (!stim || !channel)
        return false;
    const Stim::ChannelRec* c = Stim::chanRec(channel);
    // The X segment is used for the stimulus codes, and for all codes when there is no method.
    const bool useStim = UsesStimulusSegment(r->code) ||
                         !(S().links.analysisTreeExists ? S().links.analysisTreeExists() : CurrentMethod() != nullptr);
    // The function's offset is added to the channel's relevant segment: segment 2 with offset 1
    // gives 3. The sum can leave the stimulus at either end, so it is checked before the child is
    // fetched.
    segmentIndex = useStim ? c->relXSegment + r->xSegOffset : c->relYSegment + r->ySegOffset;
    if (segmentIndex < 1 || segmentIndex > Tree::childCount(stim))
        return false;
    segment = Tree::childNode(stim, segmentIndex);
    return segment != nullptr;
}

// Turns the cursors, given as fractions of a segment or of the whole trace, into sample indices.
// `l` and `r` are both inclusive, `s0` is the start of the reference span and `m` its length in
// samples. It may also change the function record.
void FunctionRange(TreeNode f, TreeNode sweep, TreeNode trace, TreeNode, TreeNode seq, int32_t segmentIndex,
                   int32_t& s0, double& m, int32_t& l, int32_t& r)
{
    FunctionRec* fr = functionRec(f);
    const Puls::TraceRec* t = Puls::trace(trace);
    // Guards the divisions below against an interval of zero.
    const double xi = t->XInterval > 0 ? t->XInterval : 1;
    if (fr->cursorKind == 1 && IsTraceGraphCode(fr->code))
        fr->noFit = false;
    double duration = 0;
    if (fr->cursorKind == 1) {
        // With the whole trace as reference, result times also count from its first sample.
        s0 = 0;
        duration = t->LoadedPoints * xi;
    } else {
        TreeNode stim = StimSweep::TraceStimChannel(trace, seq);
        StimSweep::SegmentStart(Puls::sweep(sweep)->SweepCount, seq, stim, xi, segmentIndex, s0, duration);
    }
    m = duration / xi;
    if (IsAutoPeak(f)) {
        // An auto-peak covers the whole segment; its cursors are set to match and a cursor anchor
        // is ignored.
        fr->leftCursor = 0.0;
        fr->rightCursor = 1.0;
        l = s0;
        r = s0 + int32_t(m) - 1;
    } else {
        // With s0 200, m 1000 and cursors at 0.25 and 0.75 the range is 450 to 949, which is 500
        // samples. The -1 makes the right end inclusive, so ranges that share a cursor do not
        // overlap.
        l = s0 + RoundReal(fr->leftCursor * m);
        r = s0 + int32_t(fr->rightCursor * m) - 1;
        if (fr->cursorAnchor > 0) {
            TreeNode ref = MethodFunction(fr->cursorAnchor);
            if (ref) {
                // Moves both ends by the result time of the anchor function: 0.025 at an interval
                // of 0.001 shifts them by 25 samples and keeps the width.
                const int32_t shift = RoundReal(ResultTime(ref) / xi);
                l += shift;
                r += shift;
            }
        }
    }
    // Each end is limited on one side, so a range outside the trace ends with r below l; callers
    // see this as a count of zero or less.
    l = std::max(l, 0);
    r = std::min(r, t->LoadedPoints - 1);
}

// Stores the sample ranges of the trace graph functions without evaluating them. Anchored cursors
// use the result times already in the records; a function whose trace or segment is not found
// keeps its old range.
void PrepareRanges(TreeNode sweep, TreeNode seq)
{
    for (int n = 1;; ++n) {
        TreeNode f = MethodFunction(n);
        if (!f)
            break;
        if (!IsTraceGraphCode(functionRec(f)->code))
            continue;
        Found fd;
        if (!Find(f, sweep, seq, fd))
            continue;
        int32_t s0 = 0, l = 0, r = 0;
        double m = 0;
        FunctionRange(f, sweep, fd.trace, fd.channel, seq, fd.segIndex, s0, m, l, r);
        SetRange(f, l, r - l + 1);
    }
}

// The mode field has a second meaning for these codes: 2 selects the auto-peak here, while 1
// selects the trapezoid baseline in the area functions. The codes must match the extremum case in
// EvaluateTrace.
bool IsAutoPeak(TreeNode f)
{
    const FunctionRec* r = functionRec(f);
    return InSet(r->code, {7, 8, 9, 14, 53, 75, 76, 103, 104}) && r->baselineMode == 2;
}

bool IsBusy() { return S().busy; }
void SetBusy(bool on) { S().busy = on; }

// Sum that a straight line from the first to the last sample contributes over n samples. Ends of 1
// and 3 with n 4 give 2 * 4 = 8. The caller multiplies by the interval together with its own sum.
double TrapezoidBaseline(const float* samples, int32_t n, int mode)
{
    return mode == 1 && n >= 2 ? 0.5 * (double(samples[0]) + double(samples[n - 1])) * n : 0.0;
}

// Sources count from 1; a number outside the I/O values means that the given constant applies.
double ThresholdSource(int32_t source, double value)
{
    return source >= 1 && source <= kIOValues ? Settings::values().value[source - 1] : value;
}

// Both pointers lead into the live buffers, whose text is replaced by the next EvaluateAll; copy
// it to keep it.
const char* HeaderLine() { return S().header; }
const char* ValueLine() { return S().values; }
void SetNotebookFlag(bool on) { S().notebook = on; }
bool NotebookFlag() { return S().notebook; }
void SetReplayedFlag(bool on) { S().replayed = on; }
// This number is the value reported by function code 52.
int32_t AnalysisIndex() { return S().analysisIndex; }
void SetAnalysisIndex(int32_t n) { S().analysisIndex = n; }
// Code 1 subtracts this from the sweep's time of day, so it has to be on the same scale.
double SeriesStartTime() { return S().seriesStart; }
void SetSeriesStartTime(double t) { S().seriesStart = t; }

double ResultTime(TreeNode f) { return Run(f).resultTime; }
void SetResultTime(TreeNode f, double t)
{
    // Reads the bytes, changes one field and writes them back, so the stored range is kept.
    RunTime r = Run(f);
    r.resultTime = t;
    SetRun(f, r);
}
int32_t RangeStart(TreeNode f) { return Run(f).rangeStart; }
int32_t RangeCount(TreeNode f) { return Run(f).rangeCount; }

} // namespace AnalysisStore

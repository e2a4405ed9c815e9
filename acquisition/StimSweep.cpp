/*
 * Works out, from the records of a sequence, what level and duration each segment has in a given
 * sweep and where its samples lie. Levels and durations pass through IncrementValue: StepCount
 * picks the step that the sweep plays and StepValue gives that step its size. Durations are then
 * summed per channel, and Points turns a sum into samples. Positions in the stored data come from
 * the same durations, less what lies before the data start and the segments that are not stored.
 * Nothing is cached, so a changed record takes effect at the next call. Sweeps, channels and
 * segments count from 1.
 */
#include "acquisition/StimSweep.h"

#include "acquisition/StimLinks.h"
#include "base/Runtime.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

using namespace Stim;

namespace StimSweep {

namespace {

bool gInitialised = false;

// At least 1, so a loop over the sweeps runs once even for a record with 0 sweeps or a null
// sequence.
int Sweeps(TreeNode seq) { return seq ? std::max(seqRec(seq)->sweeps, 1) : 1; }
double Interval(TreeNode seq) { return seq ? seqRec(seq)->sampleInterval : 0; }
TreeNode Seg(TreeNode ch, int k) { return Tree::childNode(ch, k); }
int SegCount(TreeNode ch) { return ch ? Tree::childCount(ch) : 0; }

// Codes in which the factor multiplies the increment instead of the base. StepValue turns each
// into the plain code with the same sweep order.
bool IsExponential(int code)
{
    return code == 5 || code == 6 || code == 7 || code == 8 || code == 9 || code == 11 || code == 13 || code == 15;
}

// x^p for x >= 0 with x^0 = 1 and 0^p = 0 for p > 0; a logarithm of 0 never enters a level.
double Power(double x, double p)
{
    if (p == 0)
        return 1;
    if (x == 0)
        return p > 0 ? 0 : std::numeric_limits<double>::infinity();
    return std::pow(x, p);
}

// Source 1 takes the holding and ignores the increments. When this is false the segment's own
// level is the same in every sweep, so callers can look at sweep 1 alone.
bool VoltageVaries(const SegmentRec* s)
{
    return s->voltSource != 1 && (s->voltIncFactor != 1 || s->voltInc != 0);
}

// The duration a segment takes in sweep n: 0 when it is not part of that sweep.
double PlayedDuration(int n, TreeNode seq, TreeNode ch, TreeNode seg)
{
    return SegmentInSweep(n, seq, seg) ? SegmentDuration(n, seq, ch, seg) : 0;
}

// The level from the segment's own fields, without the holding. Callers deal with source 1
// themselves and add the holding where the channel asks for it.
double OwnLevel(int n, TreeNode seq, const SegmentRec* s)
{
    double v = s->voltage;
    return IncrementValue(n, seq, StimPool::SourceValue(v, s->voltSource), s->voltInc, s->voltIncFactor,
                          s->voltIncMode);
}

} // namespace

void InitModule()
{
    if (gInitialised)
        return;
    gInitialised = true;
}

// Gives the number of increments between the base and sweep i of n; subtract tells that they go
// downwards. Code 1 counts down to the base, so 5 sweeps take 4, 3, 2, 1, 0 steps, and the default
// counts up from it.
int StepCount(int i, int n, int code, bool& subtract)
{
    subtract = false;
    switch (code) {
    case 1:
        return n - i;
    case 2: {
        // Interleaved: j runs 1, 3, 2, 5, 4, ...
        const int j = i <= 1 ? 1 : i % 2 != 0 ? i - 1 : i < n ? i + 1 : n;
        // Five sweeps take 0, 2, 1, 4, 3 steps. With 6 sweeps the last one has no partner to swap
        // with and takes 5.
        return j - 1;
    }
    case 3: {
        // The interleaved order played backwards: sweep i plays what sweep n + 1 - i of
        // code 2 plays.
        int j;
        // Whether n is odd decides which sweeps are swapped in pairs: 5 sweeps take 3, 4, 1, 2, 0
        // steps and 4 sweeps take 3, 1, 2, 0.
        if (n % 2 != 0)
            j = i == n ? n : i % 2 != 0 ? i + 1 : i - 1;
        else
            j = i <= 1 ? 1 : i == n ? n : i % 2 != 0 ? i - 1 : i + 1;
        return n - j;
    }
    case 4:
        // Alternates between the two ends and closes in on the middle: 5 sweeps take 0, 4, 1, 3, 2
        // steps.
        return i % 2 != 0 ? i / 2 : n - i / 2;
    case 10:
        // Moves away from the base on alternating sides: 5 sweeps take 0, +1, -1, +2, -2 steps.
        subtract = i % 2 != 0;
        return i / 2;
    case 12: {
        // Comes in from both sides and ends on the base: 5 sweeps take -2, +2, -1, +1, 0 steps.
        // The shift by one for an odd n makes the last sweep land on 0; 4 sweeps take +2, -1, +1,
        // 0.
        const int l = n % 2 == 0 ? i : i - 1;
        subtract = l % 2 == 0;
        return n / 2 - l / 2;
    }
    case 14: {
        // Starts in the middle and works outwards: 5 sweeps take 2, 3, 1, 4, 0 steps and 4 sweeps
        // take 2, 1, 3, 0.
        const int l = n % 2 == 0 ? i : i - 1;
        return l % 2 != 0 ? (l + n) / 2 : (n - l) / 2;
    }
    default:
        return i - 1;
    }
}

// After k steps a plain code gives x * f^k + k * inc and an exponential one x + inc * f^(k - 1).
// With x = 10, inc = 5, f = 2 and k = 2 that is 50 and 20. With f = 1 both are x + k * inc.
double StepValue(int i, int n, double x, double inc, double f, int code)
{
    bool negated = false;
    // A negative factor alternates between two values and does not grow over the sweeps. Without
    // an increment they are x and -x. With one, the sweep number is folded to 1 or 2 and the step
    // is subtracted: x = 10, inc = 5, f = -1 and code 0 give 10, 5, 10, 5.
    if (f < 0) {
        if (inc == 0)
            return i % 2 != 0 ? x : -x;
        negated = true;
        f = -f;
        i = i % 2 != 0 ? 1 : 2;
    }
    const bool exponential = IsExponential(code);
    // Exponential codes 5 to 9 share the order of 0 to 4, and 11, 13 and 15 that of 10, 12 and 14.
    if (exponential)
        code = code == 11 ? 10 : code == 13 ? 12 : code == 15 ? 14 : code - 5;
    bool subtract = false;
    const int k = StepCount(i, n, code, subtract);
    double o = 0;
    // No step means the base itself. Without this test an exponential code would add inc / f to
    // it.
    if (k != 0) {
        if (f == 1)
            o = k * inc;
        else if (exponential)
            o = inc * Power(f, k - 1);
        else
            o = (Power(f, k) - 1) * x + k * inc;
    }
    // The two reasons to subtract do not cancel each other: when both hold, the step is still
    // subtracted once.
    return subtract || negated ? x - o : x + o;
}

double IncrementValue(int n, TreeNode seq, double base, double increment, double factor, int mode)
{
    if (!seq)
        return 0;
    return StepValue(n, Sweeps(seq), base, increment, factor, mode);
}

// With scan rates on, the duration increments of a ramp step its rate, and its length follows from
// the voltage step: 100 units at a rate of 50 last 2. The ramp's length can then change with the
// voltage increments too.
double SegmentDuration(int n, TreeNode seq, TreeNode ch, TreeNode seg)
{
    if (!seq || !seg)
        return 0;
    SegmentRec* s = segRec(seg);
    if (!seqRec(seq)->useScanRates)
        return IncrementValue(n, seq, StimPool::DurationSourceValue(s->duration, s->durSource), s->durInc,
                              s->durIncFactor, s->durIncMode);
    // The factor belongs to the scan rate here, so a segment that is not a ramp steps its duration
    // with a factor of 1.
    if (s->segClass != Ramp)
        return IncrementValue(n, seq, StimPool::DurationSourceValue(s->duration, s->durSource), s->durInc, 1,
                              s->durIncMode);
    const double rate = IncrementValue(n, seq, StimPool::DurationSourceValue(s->scanRate, s->durSource),
                                       s->durInc, s->durIncFactor, s->durIncMode);
    // A ramp with no rate has no length, which also avoids the division by 0 below.
    if (rate == 0)
        return 0;
    TreeNode owner = Tree::parentNode(seg);
    if (!ch)
        ch = owner;
    const int k = Tree::nodeIndex(seg);
    const double holding = ChainedHolding(n, seq, ch, chanRec(ch)->holding);
    double start = holding;
    // A ramp starts from the level of the segment before it. The first segment, or one that
    // follows a segment on the holding, starts from the holding.
    if (k > 1) {
        TreeNode prev = Seg(owner, k - 1);
        if (!prev)
            return 0;
        if (segRec(prev)->voltSource != 1)
            start = OwnLevel(n, seq, segRec(prev));
    }
    const double end = s->voltSource == 1 ? holding : OwnLevel(n, seq, s);
    // The rate's sign tells the ramp's direction (the editor and the voltammetry builder sign it
    // in opposite ways); the length is the step over the rate's size either way.
    return std::fabs(end - start) / std::fabs(rate);
}

// noChain says that the holding passed in is already the one of sweep n. ChainedHolding calls it
// that way while it builds the chain; otherwise the two would call each other again for each
// earlier sweep.
double SegmentVoltageCore(int n, TreeNode seq, TreeNode ch, TreeNode seg, double holding, bool noChain)
{
    if (!seq || !ch || !seg)
        return holding;
    // A sweep left out by the channel's sweep list plays the first segment's level throughout.
    if (!SweepSelected(n, ch) && Seg(ch, 1))
        seg = Seg(ch, 1);
    const double h = noChain ? holding : ChainedHolding(n, seq, ch, holding);
    const SegmentRec* s = segRec(seg);
    if (s->voltSource == 1)
        return h;
    double v = OwnLevel(n, seq, s);
    // Flag 0x2 makes the level an offset from the holding: a holding of -80 and a level of 20 play
    // -60.
    if (chanRec(ch)->flags & 0x2)
        v += h;
    return v;
}

double SegmentVoltage(int n, TreeNode seq, TreeNode ch, TreeNode seg, double holding)
{
    return SegmentVoltageCore(n, seq, ch, seg, holding, false);
}

double SegmentVoltageWithChain(int n, TreeNode seq, TreeNode ch, TreeNode seg, double holding, bool chain)
{
    return SegmentVoltageCore(n, seq, ch, seg, holding, !chain);
}

// With lastSegAmpl set, a sweep's holding is the level at which the sweep before it ended, so the
// chain is replayed from sweep 1. On a relative channel with holding -80 and a last segment of
// +10, sweep 2 starts from -70 and sweep 3 from -60.
double ChainedHolding(int n, TreeNode seq, TreeNode ch, double holding)
{
    if (!ch)
        ch = seq ? Tree::childNode(seq, 1) : nullptr;
    if (!ch || !chanRec(ch)->lastSegAmpl || n <= 1)
        return holding;
    double h = holding;
    for (int i = 1; i < n; ++i) {
        TreeNode last = nullptr;
        for (int k = SegCount(ch); k >= 1 && !last; --k)
            if (SegmentInSweep(n, seq, Seg(ch, k)))
                last = Seg(ch, k);
        // A last segment on the holding would return h itself, so the chain passes it unchanged.
        if (last && segRec(last)->voltSource != 1)
            h = SegmentVoltageCore(i, seq, ch, last, h, true);
    }
    return h;
}

// Finds the direction by stepping a base of 0 by 1. A negative voltage factor with code 0 gives 1
// in odd sweeps and -1 in even ones. No step at all counts as 1.
int IncrementSign(int n, TreeNode seq, TreeNode seg)
{
    const SegmentRec* s = segRec(seg);
    return IncrementValue(n, seq, 0, 1, s->voltIncFactor, s->voltIncMode) >= 0 ? 1 : -1;
}

// Reads a sweep list such as STIMSWP(1,3-5), in either letter case, which selects sweeps 1, 3, 4
// and 5. A channel without the list plays in every sweep, while a list without its closing bracket
// selects none.
bool SweepSelected(int n, TreeNode ch)
{
    if (!ch)
        return true;
    char text[129];
    std::memcpy(text, chanRec(ch)->buildInstruction, 128);
    text[128] = 0;
    for (char* p = text; *p; ++p)
        *p = char(std::toupper(static_cast<unsigned char>(*p)));
    const char* p = std::strstr(text, "STIMSWP(");
    if (!p)
        return true;
    p += 8;
    if (!std::strchr(p, ')'))
        return false;
    auto number = [&](long& v) {
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            return false;
        v = 0;
        while (std::isdigit(static_cast<unsigned char>(*p)) && v < 1000000000)
            v = v * 10 + (*p++ - '0');
        return true;
    };
    auto ender = [](char c) { return c == ' ' || c == ',' || c == ')'; };
    for (;;) {
        while (*p == ' ' || *p == ',')
            ++p;
        if (*p == ')' || !*p)
            return false;
        long a = 0;
        // A malformed entry ends the search, but the entries before it have already counted:
        // STIMSWP(2,x) still selects sweep 2.
        if (!number(a))
            return false;
        if (*p == '-') {
            ++p;
            long b = 0;
            if (!number(b) || !ender(*p))
                return false;
            if (a <= n && n <= b)
                return true;
        } else {
            if (!ender(*p))
                return false;
            if (a == n)
                return true;
        }
    }
}

bool IsStoredSegment(TreeNode seg) { return seg && segRec(seg)->storeKind == 1; }

// Store kind 2 plays in the first sweep only and kind 3 in the last only. A sequence of one sweep
// plays both.
bool SegmentInSweep(int n, TreeNode seq, TreeNode seg)
{
    if (!seg)
        return false;
    switch (segRec(seg)->storeKind) {
    case 2:
        return n == 1;
    case 3:
        return n == Sweeps(seq);
    default:
        return true;
    }
}

// Channels share the durations of channel 1 unless they have their own timing, so the duration
// sums must walk the segments of the channel returned here.
TreeNode TimingChannel(TreeNode ch)
{
    if (!ch || chanRec(ch)->separateTiming || Tree::nodeIndex(ch) == 1)
        return ch;
    return Tree::childNode(Tree::parentNode(ch), 1);
}

bool DurationVaries(TreeNode seq, TreeNode ch)
{
    TreeNode t = TimingChannel(ch);
    for (int k = 1; k <= SegCount(t); ++k) {
        const SegmentRec* s = segRec(Seg(t, k));
        if (s->durIncFactor != 1 || s->durInc != 0)
            return true;
        // Under scan rates a ramp's length is its voltage step over the rate, so a stepped level
        // changes the duration although the duration fields are constant.
        if (seqRec(seq)->useScanRates && s->segClass == Ramp && (s->voltIncFactor != 1 || s->voltInc != 0))
            return true;
    }
    return false;
}

bool AnyDurationVaries(TreeNode seq)
{
    for (int c = 1; c <= Tree::childCount(seq); ++c)
        if (DurationVaries(seq, Tree::childNode(seq, c)))
            return true;
    return false;
}

double ToSIUnits(TreeNode ch, double x)
{
    const ChannelRec* c = chanRec(ch);
    return c->amplMode == 2 && c->daMode == AnalogOutput && (c->flags & 0x1) ? x * 1e-9 : x;
}

// A duration of 0.01 at an interval of 0.00005 is 200 points. An interval of 0 gives no points
// instead of a division by 0.
int32_t Points(double duration, double interval)
{
    return interval > 0 ? RoundReal(duration / interval) : 0;
}

// Sums the segments of the timing channel. A Continuous segment is counted only on request.
double ChannelDuration(int n, TreeNode seq, TreeNode ch, bool inSweep, bool withContinuous)
{
    TreeNode t = TimingChannel(ch);
    double sum = 0;
    for (int k = 1; k <= SegCount(t); ++k) {
        TreeNode seg = Seg(t, k);
        const SegmentRec* s = segRec(seg);
        if (!withContinuous && s->segClass == Continuous)
            continue;
        // Outside a particular sweep the whole template is measured: every segment with a store
        // kind other than 0 counts, including those of the first or last sweep alone.
        if (inSweep ? !SegmentInSweep(n, seq, seg) : s->storeKind == 0)
            continue;
        sum += SegmentDuration(n, seq, t, seg);
    }
    return sum;
}

double SweepDuration(int n, TreeNode seq)
{
    double d = 0;
    for (int c = 1; c <= Tree::childCount(seq); ++c)
        d = std::max(d, ChannelDuration(n, seq, Tree::childNode(seq, c), true, false));
    return d;
}

int32_t SweepPoints(int n, TreeNode seq) { return Points(SweepDuration(n, seq), Interval(seq)); }

int32_t SweepPointsAll(int n, TreeNode seq)
{
    double d = 0;
    for (int c = 1; c <= Tree::childCount(seq); ++c)
        d = std::max(d, ChannelDuration(n, seq, Tree::childNode(seq, c), true, true));
    return Points(d, Interval(seq));
}

int32_t MaxSweepPointsAll(TreeNode seq)
{
    int32_t m = 0;
    for (int n = 1; n <= Sweeps(seq); ++n)
        m = std::max(m, SweepPointsAll(n, seq));
    return m;
}

namespace {

// The largest f(n) over the sweeps that can differ: every sweep when the durations vary,
// else sweep 1 alone.
template <class T, class F>
T MaxOverSweeps(TreeNode seq, bool varies, F f)
{
    const int last = varies ? Sweeps(seq) : 1;
    T m = 0;
    // The maximum starts at 0, so a negative duration never comes out as the result.
    for (int n = 1; n <= last; ++n)
        m = std::max(m, f(n));
    return m;
}

} // namespace

double MaxChannelDuration(TreeNode seq, TreeNode ch)
{
    return MaxOverSweeps<double>(seq, DurationVaries(seq, ch),
                                 [&](int n) { return ChannelDuration(n, seq, ch, true, false); });
}

// The longest duration is rounded once as a whole. Rounding segment by segment, as the waveform
// builder does, can differ from it by a point or two.
int32_t MaxChannelPoints(TreeNode seq, TreeNode ch) { return Points(MaxChannelDuration(seq, ch), Interval(seq)); }

double MinChannelDuration(TreeNode seq, TreeNode ch)
{
    const int last = DurationVaries(seq, ch) ? Sweeps(seq) : 1;
    // Seeded with sweep 1, since a start at 0 would always be the smallest.
    double d = ChannelDuration(1, seq, ch, true, false);
    for (int n = 2; n <= last; ++n)
        d = std::min(d, ChannelDuration(n, seq, ch, true, false));
    return d;
}

int32_t MinChannelPoints(TreeNode seq, TreeNode ch) { return Points(MinChannelDuration(seq, ch), Interval(seq)); }

double MaxSweepDuration(TreeNode seq)
{
    double d = 0;
    for (int c = 1; c <= Tree::childCount(seq); ++c)
        d = std::max(d, MaxChannelDuration(seq, Tree::childNode(seq, c)));
    return d;
}

int32_t MaxSweepPoints(TreeNode seq) { return Points(MaxSweepDuration(seq), Interval(seq)); }

double MinSweepDuration(TreeNode seq)
{
    double d = 0;
    for (int c = 1; c <= Tree::childCount(seq); ++c) {
        const double m = MinChannelDuration(seq, Tree::childNode(seq, c));
        d = c == 1 ? m : std::min(d, m);
    }
    return d;
}

int32_t MinSweepPoints(TreeNode seq) { return Points(MinSweepDuration(seq), Interval(seq)); }

// Segments of the first and of the last sweep count together here, so the result can exceed the
// longest sweep: one of each kind plus a common one, 10 long each, make 30, while no sweep of a
// longer series exceeds 20.
double MaxTemplateDuration(TreeNode seq)
{
    double d = 0;
    for (int c = 1; c <= Tree::childCount(seq); ++c) {
        TreeNode ch = Tree::childNode(seq, c);
        d = std::max(d, MaxOverSweeps<double>(seq, DurationVaries(seq, ch),
                                              [&](int n) { return ChannelDuration(n, seq, ch, false, false); }));
    }
    return d;
}

// Time that sweep n plays without storing it, which includes store kinds 2 and 3 when they are
// part of the sweep.
int32_t NonStoredPoints(int n, TreeNode seq, TreeNode ch)
{
    TreeNode t = TimingChannel(ch);
    double sum = 0;
    for (int k = 1; k <= SegCount(t); ++k) {
        TreeNode seg = Seg(t, k);
        if (segRec(seg)->storeKind != 1)
            sum += PlayedDuration(n, seq, t, seg);
    }
    return Points(sum, Interval(seq));
}

int32_t MaxNonStoredPoints(int n, TreeNode seq)
{
    int32_t m = 0;
    for (int c = 1; c <= Tree::childCount(seq); ++c)
        m = std::max(m, NonStoredPoints(n, seq, Tree::childNode(seq, c)));
    return m;
}

double SeriesDuration(TreeNode seq)
{
    double d = 0;
    for (int n = 1; n <= Sweeps(seq); ++n)
        d += SweepDuration(n, seq);
    // The interval is a gap between sweeps, so there is one fewer than there are sweeps: 3 sweeps
    // of 1 with an interval of 2 last 7.
    return d + (Sweeps(seq) - 1) * seqRec(seq)->sweepInterval;
}

double MinSweepInterval(TreeNode seq)
{
    // No sweep follows the last one, so its length puts no demand on the interval. A single sweep
    // is still measured.
    const int last = Sweeps(seq) > 1 ? Sweeps(seq) - 1 : 1;
    int32_t m = 0;
    for (int n = 1; n <= last; ++n)
        m = std::max(m, SweepPointsAll(n, seq));
    return Interval(seq) * m;
}

int32_t DisplayTimeScale(TreeNode seq)
{
    int32_t factor = 1;
    for (int c = 1; c <= Tree::childCount(seq); ++c)
        factor = std::max(factor, chanRec(Tree::childNode(seq, c))->compressFactor);
    // The scale is the first power of ten that is not below this value: an interval of 0.002 with
    // a compression of 4 gives 8 and so a scale of 10. Larger values stay at 10000.
    const double v = 1000 * Interval(seq) * factor;
    for (int32_t s : {1, 10, 100, 1000, 10000})
        if (s >= v)
            return s;
    return 10000;
}

// The time within sweep n at which the data start, measured on channel 1: the played durations
// before the start segment plus the offset into it. Start segment 0 means the beginning of the
// sweep, and the offset is then ignored.
double DataStartTime(int n, TreeNode seq, double* nonStoredBefore)
{
    if (nonStoredBefore)
        *nonStoredBefore = 0;
    const SequenceRec* q = seqRec(seq);
    TreeNode first = Tree::childNode(seq, 1);
    if (q->dataStartSegment == 0 || !first)
        return 0;
    double sum = 0, nonStored = 0;
    for (int k = 1; k < q->dataStartSegment && k <= SegCount(first); ++k) {
        TreeNode seg = Seg(first, k);
        const double d = PlayedDuration(n, seq, first, seg);
        sum += d;
        if (segRec(seg)->storeKind != 1)
            nonStored += d;
    }
    sum += q->dataStartTime;
    // A start of less than one sample counts as no offset at all.
    if (sum < q->sampleInterval)
        sum = 0;
    if (nonStoredBefore)
        *nonStoredBefore = nonStored;
    return sum;
}

// Gives segment k's start in played time and splits the unstored time in front of it at the data
// start. The length is 0 for a segment that is not stored, though its start is still given.
void SegmentTiming(int n, TreeNode seq, TreeNode ch, int k, double dataStart, double& start, double& length,
                   double& nonStoredBefore, double& nonStoredAfter)
{
    start = length = nonStoredBefore = nonStoredAfter = 0;
    if (!Seg(ch, k))
        return;
    double t = 0;
    for (int i = 1; i < k; ++i) {
        TreeNode seg = Seg(ch, i);
        const double d = PlayedDuration(n, seq, ch, seg);
        if (segRec(seg)->storeKind != 1) {
            // The part of the unstored segment in front of the data start: with a start at 5, a
            // segment from 3 to 7 has 2 before and 2 after. The upper bound is held at 0 or more
            // because std::clamp needs ordered bounds.
            const double before = std::clamp(dataStart - t, 0.0, std::max(d, 0.0));
            nonStoredBefore += before;
            nonStoredAfter += d - before;
        }
        t += d;
    }
    start = t;
    TreeNode seg = Seg(ch, k);
    length = segRec(seg)->storeKind == 1 ? PlayedDuration(n, seq, ch, seg) : 0;
}

void StoredSegmentSpan(int n, TreeNode seq, TreeNode ch, int k, double& start, double& length)
{
    start = length = 0;
    if (k < seqRec(seq)->dataStartSegment)
        return;
    const double ds = DataStartTime(n, seq);
    double before = 0, after = 0;
    SegmentTiming(n, seq, ch, k, ds, start, length, before, after);
    // Moves from played time to stored time by dropping what precedes the data start and the
    // unstored time after it. With the data start at 5, a segment at 10 with 2 unstored in between
    // begins at 3.
    start = start - ds - after;
    // A segment that straddles the data start loses its front: a start of -2 and a length of 4
    // become 0 and 2. One that lies wholly before it ends with a negative length and is emptied
    // below.
    if (start < 0) {
        length += start;
        start = 0;
    }
    if (length < 0)
        start = length = 0;
}

double StoredDuration(int n, TreeNode seq, TreeNode ch, bool withContinuous)
{
    TreeNode t = TimingChannel(ch);
    double sum = 0;
    for (int k = 1; k <= SegCount(t); ++k) {
        if (!withContinuous && segRec(Seg(t, k))->segClass == Continuous)
            continue;
        double start = 0, length = 0;
        // The spans are asked of the timing channel, so a channel without its own timing gets the
        // stored time of channel 1.
        StoredSegmentSpan(n, seq, t, k, start, length);
        sum += length;
    }
    return sum;
}

double MaxStimDuration(TreeNode seq)
{
    double d = 0;
    for (int c = 1; c <= Tree::childCount(seq); ++c) {
        TreeNode ch = Tree::childNode(seq, c);
        d = std::max(d, MaxOverSweeps<double>(seq, DurationVaries(seq, ch),
                                              [&](int n) { return StoredDuration(n, seq, ch, false); }));
    }
    return d;
}

double StoredSweepDuration(int n, TreeNode seq)
{
    double d = 0;
    for (int c = 1; c <= Tree::childCount(seq); ++c)
        d = std::max(d, StoredDuration(n, seq, Tree::childNode(seq, c), true));
    return d;
}

double MaxStoredSweepDuration(TreeNode seq)
{
    return MaxOverSweeps<double>(seq, AnyDurationVaries(seq), [&](int n) { return StoredSweepDuration(n, seq); });
}

// Only the start is rounded to a sample index; the length stays a duration.
void SegmentStart(int n, TreeNode seq, TreeNode ch, double interval, int k, int32_t& startIndex, double& length)
{
    double start = 0;
    StoredSegmentSpan(n, seq, ch, k, start, length);
    startIndex = Points(start, interval);
}

// Walks the stored segments up to k and stops with true at the first whose rounded end lies beyond
// maxPoints. Otherwise it returns false, with start and points describing segment k. Both are
// samples, not yet rounded. A position is a sample index: if the first segment has 100 points,
// sample 99 is inside it and sample 100 is in the next.
bool LocateStoredSegment(int n, TreeNode seq, TreeNode ch, double interval, int k, double maxPoints,
                         double& start, double& points, TreeNode& seg)
{
    start = points = 0;
    seg = nullptr;
    if (k < seqRec(seq)->dataStartSegment || interval <= 0)
        return false;
    const double ds = DataStartTime(n, seq);
    double stored = 0, t = 0, part = 0;
    for (int i = 1; i <= k; ++i) {
        TreeNode s = Seg(ch, i);
        if (!s)
            break;
        const double d = PlayedDuration(n, seq, ch, s);
        t += d;
        part = 0;
        // Stored time counts from the data start only: with the start at 5, a segment from 3 to 9
        // gives 4, and one that ends before 5 gives nothing.
        if (segRec(s)->storeKind == 1)
            part = t < ds ? 0 : (t - d < ds ? t - ds : d);
        start = stored / interval;
        points = part / interval;
        if (part > 0 && RoundReal((stored + part) / interval) > maxPoints) {
            seg = s;
            return true;
        }
        if (i < k)
            stored += part;
    }
    return false;
}

void SegmentSpan(int n, TreeNode seq, TreeNode ch, double interval, int k, int32_t& start, int32_t& points)
{
    double s = 0, p = 0;
    TreeNode seg = nullptr;
    // With no limit the search never stops early, so the result is always false and the values of
    // segment k are the ones wanted.
    LocateStoredSegment(n, seq, ch, interval, k, std::numeric_limits<double>::infinity(), s, p, seg);
    start = RoundReal(s);
    points = RoundReal(p);
}

int32_t TracePoints(int n, TreeNode seq, TreeNode ch, TreeNode adChannel)
{
    if (!seq || !ch || !adChannel)
        return 0;
    // Compression widens the interval between stored points: 1000 samples at a factor of 4 make a
    // trace of 250 points.
    const double interval = Interval(seq) * std::max(chanRec(adChannel)->compressFactor, 1);
    double start = 0, points = 0;
    TreeNode seg = nullptr;
    LocateStoredSegment(n, seq, ch, interval, SegCount(ch), std::numeric_limits<double>::infinity(), start,
                        points, seg);
    // The start of the last segment plus its own points is the whole trace. Adding before rounding
    // avoids two rounding errors.
    return RoundReal(start + points);
}

int32_t MaxTracePoints(TreeNode seq, TreeNode ch, TreeNode adChannel)
{
    return MaxOverSweeps<int32_t>(seq, DurationVaries(seq, ch),
                                  [&](int n) { return TracePoints(n, seq, ch, adChannel); });
}

int32_t MaxTracePointsInSweep(int n, TreeNode seq)
{
    int32_t m = 0;
    for (int c = 1; c <= Tree::childCount(seq); ++c) {
        TreeNode ch = Tree::childNode(seq, c);
        TreeNode link = Tree::childNode(seq, chanRec(ch)->linkedChannel);
        if (!link)
            break;
        m = std::max(m, TracePoints(n, seq, link, ch));
    }
    return m;
}

int32_t MaxSeriesTracePoints(TreeNode seq)
{
    return MaxOverSweeps<int32_t>(seq, AnyDurationVaries(seq), [&](int n) { return MaxTracePointsInSweep(n, seq); });
}

TreeNode ChannelStimChannel(TreeNode ch, TreeNode seq)
{
    if (!ch || !seq)
        return nullptr;
    TreeNode link = Tree::childNode(seq, chanRec(ch)->linkedChannel);
    const ChannelRec* c = chanRec(ch);
    // A virtual trace keeps its kind number where an input keeps its AD number.
    const bool virtualKind = c->adMode == VirtualTrace &&
                             ((c->adChannel >= 1 && c->adChannel <= 14) || (c->adChannel >= 21 && c->adChannel <= 28));
    // A virtual trace links to an input channel, so the stimulus is found one link further on.
    if (virtualKind && link)
        link = Tree::childNode(seq, chanRec(link)->linkedChannel);
    return link;
}

TreeNode TraceChannel(TreeNode trace, TreeNode seq)
{
    if (!trace || !seq)
        return nullptr;
    const int32_t k = Puls::trace(trace)->TraceInt1;   // the channel position the trace was built from
    // The position comes from the trace's record and may not fit this sequence, in which case
    // there is no channel.
    return k >= 1 && k <= Tree::childCount(seq) ? Tree::childNode(seq, k) : nullptr;
}

TreeNode TraceStimChannel(TreeNode trace, TreeNode seq)
{
    if (!trace || !seq)
        return nullptr;
    const int32_t k = Puls::trace(trace)->SourceChannel;
    return k >= 1 && k <= Tree::childCount(seq) ? Tree::childNode(seq, k) : nullptr;
}

void VoltageRange(TreeNode seq, TreeNode ch, double holding, double& min, double& max)
{
    const ChannelRec* c = chanRec(ch);
    const int sweeps = Sweeps(seq);
    min = max = ChainedHolding(1, seq, ch, holding);
    double high = 0, lowest = 0;
    bool sine = false, chirp = false;
    for (int k = 1; k <= SegCount(ch); ++k) {
        TreeNode seg = Seg(ch, k);
        const SegmentRec* s = segRec(seg);
        sine = sine || s->segClass == SineWave;
        chirp = chirp || s->segClass == Chirp;
        // With chained holdings even a segment without increments can shift from sweep to sweep,
        // so every sweep has to be looked at.
        const int last = c->lastSegAmpl || VoltageVaries(s) ? sweeps : 1;
        for (int n = 1; n <= last; ++n) {
            const double g = SegmentVoltage(n, seq, ch, seg, holding);
            min = std::min(min, g);
            max = std::max(max, g);
            if (s->segClass != SquareWave)
                continue;
            const double d = SegmentDuration(n, seq, ch, seg);
            const double period = StimLinks::SquarePeriod(ch, d);
            const int cycles = period > 0 ? RoundReal(d / period) : 0;
            const double pos = StimLinks::SquarePosAmplitude(ch);
            const double neg = StimLinks::SquareNegAmplitude(ch);
            // A negative factor only alternates the sign, so sweeps 1 and 2 show both directions
            // of the staircase.
            const int stepSweeps = s->voltIncFactor < 0 && sweeps > 1 ? 2 : 1;
            for (int m = 1; m <= stepSweeps; ++m) {
                // The staircase's full height: 5 cycles with an increment of 2 add 10, on the high
                // side or, for a negative sign, on the low side.
                const double step = cycles * c->squareBaseIncr * IncrementSign(m, seq, seg);
                double low = neg;
                if (step >= 0) {
                    high = std::max(high, pos + step);
                } else {
                    high = std::max(high, pos);
                    low = neg + step;
                }
                lowest = std::min(lowest, low);
                min = std::min(min, g - std::fabs(lowest));
                max = std::max(max, g + std::fabs(high));
            }
        }
    }
    // The amplitude is added to the range of all segments and not only to those that swing, so the
    // result may be wider than the waveform: levels from -80 to 20 with a sine of 10 give -90 to
    // 30.
    if (sine || chirp) {
        if (sine) {
            high = StimLinks::SineAmplitude(ch);
            lowest = -high;
        }
        if (chirp) {
            const double a = std::fabs(StimLinks::ChirpAmplitude(ch));
            high = std::max(high, a);
            lowest = std::min(lowest, -a);
        }
        max = std::max(max, max + high);
        min = std::min(min, min + lowest);
    }
    // The holding carried into the last sweep may lie outside the levels met so far.
    const double last = ChainedHolding(sweeps, seq, ch, holding);
    min = std::min(min, last);
    max = std::max(max, last);
}

// Leak pulses are the stimulus scaled about the holding and moved to the leak holding: from a
// holding of -80, a level of 20 at size 0.25 becomes a step of 25.
void LeakRange(TreeNode seq, TreeNode ch, double& low, double& high)
{
    const ChannelRec* c = chanRec(ch);
    double smallest = c->holding, largest = c->holding;
    bool any = false;
    for (int k = 1; k <= SegCount(ch); ++k) {
        TreeNode seg = Seg(ch, k);
        const SegmentRec* s = segRec(seg);
        if (s->voltSource == 1)
            continue;
        const int last = VoltageVaries(s) ? Sweeps(seq) : 1;
        for (int n = 1; n <= last; ++n) {
            const double g = SegmentVoltage(n, seq, ch, seg, c->holding);
            // The first level replaces the holding as the seed, so the holding widens the range
            // only when no segment has a level of its own.
            smallest = any ? std::min(smallest, g) : g;
            largest = any ? std::max(largest, g) : g;
            any = true;
        }
    }
    const double l = c->leakHoldMode == 1 ? c->holding + c->leakHolding : c->leakHolding;
    double d = (largest - c->holding) * c->leakSize;
    double e = (smallest - c->holding) * c->leakSize;
    // Alternating leaks also play the mirrored pulse, so the range becomes symmetric: 25 and -5
    // turn into 25 and -25. A single leak has nothing to alternate with.
    if (c->leakAlternate && seqRec(seq)->leaks > 1) {
        d = std::max(d, -e);
        e = std::min(e, -d);
    }
    high = d + l;
    low = e + l;
}

void RampSlopeRange(TreeNode seq, TreeNode ch, double holding, double& min, double& max)
{
    const ChannelRec* c = chanRec(ch);
    bool any = false;
    min = max = 0;
    for (int k = 1; k <= SegCount(ch); ++k) {
        TreeNode seg = Seg(ch, k);
        const SegmentRec* s = segRec(seg);
        if (s->segClass != Ramp)
            continue;
        const int last = c->lastSegAmpl || VoltageVaries(s) ? Sweeps(seq) : 1;
        for (int n = 1; n <= last; ++n) {
            const double d = SegmentDuration(n, seq, ch, seg);
            // A segment with no duration has no slope and would divide by 0.
            if (d == 0)
                continue;
            const double prev = k == 1 ? ChainedHolding(n, seq, ch, holding)
                                       : SegmentVoltage(n, seq, ch, Seg(ch, k - 1), holding);
            const double slope = (SegmentVoltage(n, seq, ch, seg, holding) - prev) / d;
            // Seeded with the first slope found, since a start at 0 would pull a range of purely
            // positive slopes down to 0.
            min = any ? std::min(min, slope) : slope;
            max = any ? std::max(max, slope) : slope;
            any = true;
        }
    }
}

bool StimulusValueAt(double dt, TreeNode ch, TreeNode seq, int n, int sample, double& value, char* unit,
                     int unitBound)
{
    // Set before the checks, so a caller that ignores a false result finds NaN and an empty unit.
    value = std::numeric_limits<double>::quiet_NaN();
    if (unit && unitBound > 0)
        unit[0] = 0;
    if (!ch || !seq || chanRec(ch)->daMode == NoStimulus)
        return false;
    const ChannelRec* c = chanRec(ch);
    if (unit && unitBound > 0) {
        const int m = std::min(unitBound - 1, 8);
        std::memcpy(unit, c->daUnit, size_t(m));
        unit[m] = 0;
    }
    double s = 0, p = 0;
    TreeNode seg = nullptr;
    if (!LocateStoredSegment(n, seq, ch, dt, SegCount(ch), sample, s, p, seg) || !seg)
        return false;
    double v = SegmentVoltageCore(n, seq, ch, seg, c->holding, false);
    const SegmentRec* g = segRec(seg);
    const double d = SegmentDuration(n, seq, ch, seg);
    // Time since the segment began, counted back from its end, which stays right when the data
    // start cut off its front. For points 100 to 150 with dt = 1 and a duration of 50, sample 110
    // gives 50 - 40 = 10.
    const double r = d - dt * (s + p - sample);
    if (g->segClass == Ramp) {
        const int k = Tree::nodeIndex(seg);
        const double u = k > 1 ? SegmentVoltageCore(n, seq, ch, Seg(ch, k - 1), c->holding, false) : 0;
        if (d > 0)
            v = u + r / d * (v - u);
    } else if (g->segClass == SineWave) {
        const int32_t period = RoundReal(StimLinks::SinePeriod(ch, d) / dt);
        if (period > 0) {
            const int32_t j = ModPositive(RoundReal(r / dt), period);
            v += StimLinks::SineAmplitude(ch) * std::sin(2 * M_PI * j / period);
        }
    } else if (g->segClass == SquareWave) {
        const int32_t period = RoundReal(StimLinks::SquarePeriod(ch, d) / dt);
        if (period > 0) {
            // The number of whole cycles already finished, each of which moved the level by one
            // increment.
            const double cycle = std::floor(std::trunc(r / dt) / period);
            const int32_t j = ModPositive(RoundReal(r / dt), period);
            const int sign = IncrementSign(n, seq, seg);
            const double stair = cycle * sign * c->squareBaseIncr;
            const double duty = StimLinks::SquareDutyFraction(ch);
            // The same split as in the generated wave: the first part of a cycle is high and the
            // rest low. At a duty of 1 or more it is never low.
            if (duty < 1 && j >= RoundReal(period * duty))
                v += stair + sign * StimLinks::SquareNegAmplitude(ch);
            else
                v += stair + sign * StimLinks::SquarePosAmplitude(ch);
        }
    }
    value = ToSIUnits(ch, v);
    return true;
}

} // namespace StimSweep

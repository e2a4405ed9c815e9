/*
 * Builds photometry and imaging stimuli as repeated cycles of segments and derives trace timing
 * from them. ExpandSequence is the way in, and imaging takes precedence: RefreshImaging copies the
 * first cycle over the segments already present and sets the compression of the ROI channels. With
 * photometry alone, ExpandPhotometry checks the first cycle, works out how many are needed and
 * resizes the channel to fit. Segments count from 1, and imaging puts one lead segment before the
 * first cycle, so the code that checks or copies cycles shifts by LeadSegments. Role flags decide
 * which channel supplies the wavelengths or the images.
 */
#include "analysis/PhotoStim.h"

#include "acquisition/StimLinks.h"
#include "acquisition/StimSweep.h"
#include "analysis/PhotoImaging.h"
#include "base/Runtime.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"
#include "trees/Tree.h"

#include <cmath>

namespace PhotoStim {
namespace {

using namespace Stim;

// Gives null for a null channel or a number outside 1 to the child count. The loops below rely on
// that null to find the end of a channel.
TreeNode Segment(TreeNode ch, int32_t k) { return ch && k >= 1 && k <= Tree::childCount(ch) ? Tree::childNode(ch, k) : nullptr; }

double Interval(TreeNode seq) { return seq ? seqRec(seq)->sampleInterval : 0.0; }

void ErrorLine(const char* text)
{
    if (PhotoImaging::links().writeError)
        PhotoImaging::links().writeError(text);
}

void Box(const char* text)
{
    if (PhotoImaging::links().ok)
        PhotoImaging::links().ok(text);
}

} // namespace

// A hook that is not set counts as switched off, here and in ImagingOn.
bool PhotometryOn() { return PhotoImaging::links().photoKind && PhotoImaging::links().photoKind() != 0; }
bool ImagingOn() { return PhotoImaging::links().imagingKind && PhotoImaging::links().imagingKind() != 0; }
int32_t LeadSegments() { return ImagingOn() ? 1 : 0; }
bool IsAdaptive(TreeNode ch) { return ch && chanRec(ch)->photoAdapt; }

bool FindRoleChannel(TreeNode seq, uint16_t role, TreeNode& ch, int32_t& index)
{
    ch = nullptr;
    index = 0;
    for (int32_t i = 1; seq && i <= Tree::childCount(seq); ++i) {
        TreeNode c = Tree::childNode(seq, i);
        // Any shared bit of `role` is enough, and the first match wins. Channels without a
        // stimulus are passed over even if they carry the flag.
        if (chanRec(c)->daMode != NoStimulus && (chanRec(c)->flags & role)) {
            ch = c;
            index = i;
            return true;
        }
    }
    return false;
}

bool SegmentHasDuration(TreeNode ch, int32_t k)
{
    TreeNode s = Segment(ch, k);
    return s && segRec(s)->duration > 0;
}

// Uses the durations of sweep 1 and stops at the first missing segment, so `last` may lie beyond
// the end. A range with last below first gives 0, which SegmentMidTime needs for segment 1.
double SumDurations(TreeNode seq, TreeNode ch, int32_t first, int32_t last)
{
    double sum = 0;
    for (int32_t k = first; k <= last; ++k) {
        TreeNode s = Segment(ch, k);
        if (!s)
            break;
        sum += StimSweep::SegmentDuration(1, seq, ch, s);
    }
    return sum;
}

double SegmentMidTime(TreeNode seq, TreeNode ch, int32_t k)
{
    TreeNode s = Segment(ch, k);
    // For durations of 10, 20 and 30, the middle of segment 3 is 10 + 20 + 15 = 45. A missing
    // segment gives 0.
    return s ? SumDurations(seq, ch, 1, k - 1) + segRec(s)->duration / 2 : 0.0;
}

// Segment 1 is the lead segment, so the cycle is the nine segments 2 to 10, the same nine that
// RefreshImaging repeats.
double CycleTime(TreeNode seq, TreeNode ch) { return SumDurations(seq, ch, 2, 10); }

int32_t WavelengthCount(TreeNode seq, TreeNode ch)
{
    int32_t n = 0;
    // The cycle has three groups of three segments, 2-4, 5-7 and 8-10, and these are the middle
    // ones. One lasting no more than half a sample interval counts as unused.
    for (int32_t k : {3, 6, 9}) {
        TreeNode s = Segment(ch, k);
        if (!s)
            break;
        if (segRec(s)->duration > Interval(seq) / 2)
            ++n;
    }
    return n;
}

int32_t TraceWavelength(TreeNode seq, int32_t kind)
{
    TreeNode w = nullptr;
    int32_t index = 0;
    if ((PhotoImaging::links().imagingKind && PhotoImaging::links().imagingKind() == 5) || kind < 11 || kind > 13 ||
        !FindRoleChannel(seq, kWavelengthRole, w, index))
        return 0;
    // Kinds 11, 12 and 13 lead to segments 3, 6 and 9; for 12 this is 3 * (12 - 10) = 6.
    TreeNode s = Segment(w, 3 * (kind - 10));
    const double v = s ? std::trunc(segRec(s)->voltage) : 0.0;
    // The range test comes before the cast because converting a double that does not fit into
    // int32_t is undefined.
    return std::isfinite(v) && std::fabs(v) < 2147483647.0 ? int32_t(v) : 0;
}

bool CheckCycleSegments(TreeNode seq, TreeNode ch, bool report, double& cycleDuration)
{
    cycleDuration = 0;
    const int32_t lead = LeadSegments();
    const int32_t perCycle = chanRec(ch)->photoSegments;
    const double dead = PhotoImaging::Params().DeadTime;
    for (int32_t i = lead + 1; i <= lead + perCycle; ++i) {
        TreeNode s = Segment(ch, i);
        if (!s) {
            if (report)
                Box("Photometry stimulus: too few segments.");
            return false;
        }
        SegmentRec* r = segRec(s);
        // `report` does more than allow messages: only with it are increments and scan rates reset
        // to 0 in the record. A silent check leaves the stimulus unchanged.
        if (r->durInc != 0 && report) {
            r->durInc = 0;
            ErrorLine("Photometry stimulus: no segment duration increment allowed!");
        }
        if (r->scanRate != 0 && report) {
            r->scanRate = 0;
            ErrorLine("Photometry stimulus: scan rate not allowed!");
        }
        const double d = StimSweep::SegmentDuration(1, seq, ch, s);
        // With a dead time of 2 and an interval of 1, a duration of 3 is still refused, as it must
        // be greater than the sum. Only segments 1 and 2 are held to this.
        if (PhotometryOn() && i <= 2 && !(d > dead + Interval(seq))) {
            if (report)
                Box("Photometry stimulus: segment must be longer than dead time!");
            return false;
        }
        cycleDuration += d;
    }
    return true;
}

bool CheckSegmentCount(TreeNode ch)
{
    if (!ch || Tree::childCount(ch) < chanRec(ch)->photoSegments)
        return false;
    if (ImagingOn() && chanRec(ch)->photoSegments < 2)
        chanRec(ch)->photoSegments = 2;
    return true;
}

double LongestOtherStimulus(TreeNode seq)
{
    double longest = 0;
    for (int32_t i = 1; seq && i <= Tree::childCount(seq); ++i) {
        TreeNode c = Tree::childNode(seq, i);
        const ChannelRec* r = chanRec(c);
        if (r->daMode == NoStimulus)
            continue;
        // The length of these adaptive channels is itself derived from this result, so counting
        // them would let a channel's present length determine its new one.
        if (r->photoAdapt && ((r->flags & kWavelengthRole) || (ImagingOn() && (r->flags & kImagingRole))))
            continue;
        longest = std::max(longest, StimSweep::MaxChannelDuration(seq, c));
    }
    return longest;
}

int32_t CycleCount(TreeNode seq, TreeNode ch)
{
    double cycle = 0;
    if (!ch || !CheckCycleSegments(seq, ch, true, cycle))
        return 0;
    ChannelRec* r = chanRec(ch);
    // A channel that does not adapt keeps its set number of cycles; an adaptive one has that
    // number overwritten below.
    if (!r->photoAdapt)
        return r->photoMaxCycles;
    if (!(cycle > 0))
        return 0;
    // Only whole cycles count: a longest stimulus of 1050 with a cycle of 100 gives 10.
    const double n = std::trunc(LongestOtherStimulus(seq) / cycle);
    // Beyond the engine's segment limit the channel cannot be built: the caller refuses it.
    const double limit = double(kMaxSegments) + 1;
    const int32_t cycles = std::isfinite(n) && n < limit ? int32_t(n) : int32_t(limit);
    r->photoMaxCycles = cycles;
    return cycles;
}

void RepeatCycle(TreeNode ch, int32_t count, int32_t perCycle)
{
    const int32_t lead = LeadSegments();
    // Each segment is copied from the one a cycle earlier, so the order must ascend. With a lead
    // of 1 and 9 per cycle, segment 11 comes from 2, and 20 comes from 11, itself already a copy.
    for (int32_t k = 1; lead + perCycle + k <= count; ++k) {
        TreeNode to = Segment(ch, lead + perCycle + k);
        TreeNode from = Segment(ch, lead + k);
        if (!to || !from)
            return;
        *segRec(to) = *segRec(from);
    }
}

bool ResizeChannel(StimTree& tree, TreeNode ch, int32_t total, int32_t perCycle)
{
    // Segments are removed from the end, so the first cycle, the pattern for all others, survives
    // as long as `total` covers it.
    while (Tree::childCount(ch) > total) {
        TreeNode last = Tree::childNode(ch, Tree::childCount(ch));
        tree.removeNode(last);
    }
    while (Tree::childCount(ch) < total)
        if (!tree.newSegment(ch))
            return false;
    RepeatCycle(ch, total, perCycle);
    return true;
}

bool ExpandChannel(StimTree& tree, TreeNode seq, TreeNode ch, std::string& message)
{
    const int32_t perCycle = chanRec(ch)->photoSegments;
    if (perCycle <= 0) {
        message = "Expand Photo/Imaging channel: number of segments is zero.";
        return false;
    }
    const int32_t cycles = CycleCount(seq, ch);
    // Zero also stands for a cycle that failed its check, in which case CycleCount may already
    // have shown a message of its own.
    if (cycles <= 0) {
        message = "Expand Photo/Imaging channel: too few cycles defined.";
        return false;
    }
    // Computed in 64 bits so that a large cycle count cannot overflow before the limit is tested.
    const int64_t total = int64_t(cycles) * perCycle + LeadSegments();
    if (total > kMaxSegments) {
        message = "Expand Photo/Imaging channel: too many cycles.";
        return false;
    }
    if (!ResizeChannel(tree, ch, int32_t(total), perCycle)) {
        message = "Expand Photo/Imaging channel: failed to expand channel.";
        return false;
    }
    return true;
}

bool ExpandPhotometry(StimTree& tree, TreeNode seq, std::string& message)
{
    TreeNode w = nullptr;
    int32_t index = 0;
    if (!FindRoleChannel(seq, kWavelengthRole, w, index))
        return true;
    if (!ExpandChannel(tree, seq, w, message))
        return false;
    for (int32_t i = 1; i <= Tree::childCount(seq); ++i) {
        TreeNode c = Tree::childNode(seq, i);
        if (!PhotoImaging::HasLightSource(chanRec(c)->photoTrace))
            continue;
        char text[256] = {};
        if (!StimLinks::CheckTraceChannel(seq, c, true, text, int(sizeof text))) {
            message = text;
            return false;
        }
        // The link is the wavelength channel's position in the sequence, counted from 1, and is
        // set only after the trace channel passed its check.
        chanRec(c)->linkedChannel = index;
    }
    return true;
}

double TraceValue(int32_t kind, int32_t sweep, TreeNode seq)
{
    TreeNode ch = nullptr;
    int32_t index = 0;
    // Kind 47 gives (47 - 31) % 5 = 1 and so segment 6. Ratio and calcium kinds give 3 and 4,
    // belong to no single segment and return NaN.
    const int32_t k = (kind - 31) % 5;
    if (kind < 31 || kind > 80 || k > 2 || !FindRoleChannel(seq, kWavelengthRole, ch, index))
        return std::nan("");
    TreeNode s = Segment(ch, 3 * (k + 1));
    return s ? StimSweep::SegmentDuration(sweep, seq, ch, s) : std::nan("");
}

void RoiCompression(TreeNode seq, TreeNode imaging, double cycleTime, int32_t kind, int32_t& factor, int32_t& offset)
{
    double m = 0;
    switch (kind) {
    case 11: m = SegmentMidTime(seq, imaging, 3); break;
    case 12: m = SegmentMidTime(seq, imaging, 6); break;
    case 13: m = SegmentMidTime(seq, imaging, 9); break;
    // Ratio and calcium use two wavelengths, so their time is the mean of both middles.
    default: m = (SegmentMidTime(seq, imaging, 3) + SegmentMidTime(seq, imaging, 6)) / 2; break;
    }
    const double dt = Interval(seq);
    // The factor is the number of samples in one cycle and the offset the negated sample position
    // of the segment's middle. With an interval of 0.001, a cycle of 0.09 and a middle at 0.025
    // give 90 and -25.
    factor = dt > 0 ? RoundReal(cycleTime / dt) : 0;
    offset = dt > 0 ? -RoundReal(m / dt) : 0;
}

void SetRoiCompression(TreeNode seq, TreeNode imaging, TreeNode roi, double cycleTime)
{
    int32_t factor = 0, offset = 0;
    RoiCompression(seq, imaging, cycleTime, chanRec(roi)->photoTrace, factor, offset);
    ChannelRec* r = chanRec(roi);
    r->compressFactor = factor;
    r->compressOffset = offset;
    // The skip is the same distance as a positive count: an offset of -25 skips 25.
    r->compressSkip = -offset;
    r->compressFlags = 1;
}

bool RefreshImaging(TreeNode seq, std::string& message)
{
    TreeNode imaging = nullptr;
    int32_t index = 0;
    if (!seq || !FindRoleChannel(seq, kImagingRole, imaging, index))
        return true;
    RepeatCycle(imaging, Tree::childCount(imaging), 9);
    const double cycle = CycleTime(seq, imaging);
    for (int32_t i = 1; i <= Tree::childCount(seq); ++i) {
        TreeNode c = Tree::childNode(seq, i);
        if (PhotoImaging::IsImagingChannel(chanRec(c)->photoTrace))
            SetRoiCompression(seq, imaging, c, cycle);
    }
    // With this imaging kind no wavelength channel is required, so its absence is not an error.
    if (PhotoImaging::links().imagingKind && PhotoImaging::links().imagingKind() == 5)
        return true;
    TreeNode w = nullptr;
    if (!FindRoleChannel(seq, kWavelengthRole, w, index)) {
        message = "Imaging: wavelength channel not found.";
        return false;
    }
    RepeatCycle(w, Tree::childCount(w), 9);
    return true;
}

bool ExpandSequence(StimTree& tree, TreeNode seq, std::string& message)
{
    if (ImagingOn())
        return RefreshImaging(seq, message);
    if (PhotometryOn())
        return ExpandPhotometry(tree, seq, message);
    return true;
}

}  // namespace PhotoStim

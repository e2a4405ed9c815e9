// Channel checks of a sequence and the duration grid with its fixes.
#include "acquisition/SeqCheck.h"
#include "acquisition/SeqCheckText.h"

#include "acquisition/StimGen.h"
#include "acquisition/StimLinks.h"
#include "acquisition/StimSweep.h"
#include "base/DateTime.h"
#include "base/NumberFormat.h"
#include "base/Runtime.h"
#include "settings/Settings.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <algorithm>
#include <cmath>

using namespace Stim;

namespace SeqCheck {

namespace {

// The zeroed buffer gives AppendScientific an empty string to append to, and passing one byte less
// than its size keeps the last zero as terminator.
std::string Sci(double value, int width)
{
    char text[64] = {};
    AppendScientific(text, sizeof text - 1, value, width);
    return text;
}

// Returns false unconditionally so that a check can report and refuse in one return statement.
bool Fail(TreeNode seq, TreeNode ch, const std::string& text, bool interactive)
{
    ReportError(seq, ch, text, interactive);
    return false;
}

// Only a result of 1 counts as consent. Any other answer leaves the caller on its refusal path.
bool Ask(const std::string& text, const char* yes, int defaultButton)
{
    StimLinks::Beep();
    return StimLinks::Choice(text.c_str(), yes, "Cancel", "", defaultButton) == 1;
}

// The duration grid of a channel for a grid step; see SegmentGrid.
void Grid(TreeNode seq, TreeNode ch, double step, bool lockInRounding, int32_t& points, int& firstSegment,
          bool& offGrid, int& conflicts)
{
    ChannelRec* c = chanRec(ch);
    // Durations are read from, and written to, the timing channel, while the segment classes come
    // from the channel itself. The two are paired by segment index.
    TreeNode t = StimSweep::TimingChannel(ch);
    const double interval = seqRec(seq)->sampleInterval;
    points = 0;
    offGrid = false;
    double period = 0;
    // Lock-in rounding changes the records. The first segment that follows a lock-in cycle decides
    // which cycle field becomes the period, and the search stops there.
    if (lockInRounding && (c->flags & ChannelFlag::LockIn)) {
        for (int k = 1; k <= Tree::childCount(ch); ++k) {
            const uint8_t cls = segRec(Tree::childNode(ch, k))->segClass;
            const bool sine = cls == SineWave && c->sineKind == 2;
            const bool square = cls == SquareWave && c->squareKind == 2;
            if (!sine && !square)
                continue;
            // A square segment uses the sine cycle when the sine kind is 2 as well, so both wave
            // forms then share one period.
            double& field = square && c->sineKind != 2 ? c->squareCycle : c->sineCycle;
            // The cycle becomes a whole number of samples, at least 4. With a 20 us interval,
            // 1.004 ms is 50.2 samples and becomes 1.000 ms, while 0.04 ms is 2 samples and is
            // raised to 0.08 ms. An interval of zero or less leaves the field unchanged and avoids
            // the division.
            if (interval > 0)
                field = std::max(4, RoundReal(field / interval)) * interval;
            period = field;
            break;
        }
    }
    double sum = 0;
    int32_t summedPoints = 0;
    for (int k = 1; k <= Tree::childCount(t) && Tree::childNode(ch, k); ++k) {
        // A continuous segment ends the grid, so the point count covers only the segments before
        // it.
        if (segRec(Tree::childNode(ch, k))->segClass == Continuous)
            break;
        // The index is set only while it is still zero or less, so callers must pass in 0 to get
        // this channel's first segment.
        if (firstSegment <= 0)
            firstSegment = k;
        SegmentRec* s = segRec(Tree::childNode(t, k));
        if (period > 0) {
            // Each duration is brought to whole lock-in cycles. A channel that owns its timing is
            // rounded in place and raises the conflict count to at least 1. With borrowed timing
            // nothing is written, and a difference of half a sample or more adds one conflict.
            const double rounded = RoundReal(s->duration / period) * period;
            if (t == ch) {
                s->duration = rounded;
                conflicts = std::max(conflicts, 1);
            } else if (std::fabs(rounded - s->duration) >= interval / 2) {
                ++conflicts;
            }
        }
        const double d = s->duration;
        // A duration that is not practically zero but shorter than one step cannot be represented
        // on the grid. The factor 0.9999 keeps a duration of one step from failing through
        // floating point error.
        if (d > 1e-15 && d < step * 0.9999)
            offGrid = true;
        sum += d;
        summedPoints += StimSweep::Points(d, step);
        // Comparing the points added per segment with the points of the running sum exposes
        // fractions that rounding would hide. Two segments of 1.5 steps sum to 3 points, but
        // rounded separately they give 2 or 4.
        if (summedPoints != StimSweep::Points(sum, step))
            offGrid = true;
    }
    points = StimSweep::Points(sum, step);
}

// Non-finite levels or durations never reach a DA buffer.
bool FiniteSegment(TreeNode seq, TreeNode ch, TreeNode seg, bool& finiteLevel)
{
    // The return value covers durations and finiteLevel covers amplitudes, so that the caller can
    // report them with different messages.
    finiteLevel = true;
    // At least one sweep is examined, even when the sequence has a sweep count of zero.
    const int sweeps = std::max(seqRec(seq)->sweeps, 1);
    for (int n = 1; n <= sweeps; ++n) {
        if (!std::isfinite(StimSweep::SegmentDuration(n, seq, StimSweep::TimingChannel(ch),
                                                      Tree::childNode(StimSweep::TimingChannel(ch),
                                                                      Tree::nodeIndex(seg)))))
            return false;
        // Amplitudes matter only for a channel with an output. The loop goes on after a bad level
        // because a later sweep may still have a bad duration, which takes precedence.
        if (chanRec(ch)->daMode != NoStimulus &&
            !std::isfinite(StimSweep::SegmentVoltage(n, seq, ch, seg, chanRec(ch)->holding)))
            finiteLevel = false;
    }
    return true;
}

} // namespace

// Both comparisons are negated so that NaN counts as exceeding the limit and as too large. With a
// limit of 10, -12 returns true with tooLarge false, and 12 returns true with tooLarge true.
bool Exceeds(double value, double limit, bool& tooLarge)
{
    tooLarge = !(value <= limit);
    return !(std::fabs(value) <= limit);
}

// Builds the two-line message from the requested count x and the allowed count a.
std::string FormatPointLimit(const std::string& text, double x, double a)
{
    std::string s = text + "\r\nmax:";
    // The limit is truncated to its unit: 100000000 prints as 100 M, 99999999 as 99999 k and 99999
    // in full.
    if (a >= 100000000)
        s += std::to_string(int64_t(a / 1000000)) + " M";
    else if (a >= 100000)
        s += std::to_string(int64_t(a / 1000)) + " k";
    else
        s += std::to_string(int64_t(a)) + " ";
    s += "samples\r\n      requesting:";
    // The request is biased upwards before rounding, so that one just above the limit does not
    // print as the same number. With a limit of 128000, a request of 128001 gives 129 k against
    // 128 k. Below 1e8 the unit follows the size of the limit, not of the request, which keeps the
    // two lines comparable.
    if (x >= 1e8)
        s += std::to_string(int64_t(std::llround(x / 1000000 + 0.9999))) + " M";
    else if (a < 100000)
        s += std::to_string(int64_t(std::llround(x))) + " ";
    else
        s += std::to_string(int64_t(std::llround(x / 1000 + 0.9999))) + " k";
    return s + "samples";
}

// Only reports, so the caller decides whether the channel fails. The tooLarge value must come from
// the Exceeds call that found the problem, since it selects both the wording and the sign.
void ReportAmplitude(TreeNode seq, TreeNode ch, const std::string& text, double limit, bool tooLarge, bool current,
                     bool digital, bool interactive)
{
    std::string s = text;
    if (digital) {
        s += "Amplitude too large, maximum is 65535";
    } else {
        s += current ? "Current" : "Voltage";
        s += tooLarge ? " too large, maximum is:" : " too low, minimum is:";
        // A current limit is held in nanoamperes and is scaled to amperes here, so that Eng can
        // choose the prefix. A voltage limit is already in volts.
        s += Br(interactive) + (tooLarge ? "+ " : "- ") + Eng(current ? limit * 1e-9 : limit, 7) +
             (current ? "A" : "V");
    }
    ReportError(seq, ch, s, interactive);
}

// Evaluates the segment in every sweep, because increments can move the extreme to any of them.
// The first sweep seeds both results, and without sweeps both stay 0. The channel and segment
// passed in must be those that hold the timing.
void DurationRange(TreeNode seq, TreeNode ch, TreeNode seg, double& shortest, double& longest)
{
    shortest = longest = 0;
    const int sweeps = seqRec(seq)->sweeps;
    for (int n = 1; n <= sweeps; ++n) {
        const double d = StimSweep::SegmentDuration(n, seq, ch, seg);
        shortest = n == 1 ? d : std::min(shortest, d);
        longest = n == 1 ? d : std::max(longest, d);
    }
}

// Changes records as well as comparing them: the first digital bit channel sets the leak setting
// and the others are made to match. False means that at least one was changed, so a second call on
// the same sequence returns true.
bool SameDigitalBitLeaks(TreeNode seq)
{
    bool same = true, found = false, value = false;
    for (int i = 1; i <= Tree::childCount(seq); ++i) {
        ChannelRec* c = chanRec(Tree::childNode(seq, i));
        if (c->daMode != DigitalOutput)
            continue;
        if (!found) {
            found = true;
            value = c->leakPulsesOn;
        } else if (c->leakPulsesOn != value) {
            same = false;
            c->leakPulsesOn = value;
        }
    }
    return same;
}

// The byte count is set before any limit is tested, so it is valid on refusal too. Sample points
// are tested before stimulus points, and only the first excess is described in the message.
bool CheckPointLimits(TreeNode seq, TreeNode ch, TreeNode timing, int64_t& bytes, std::string& message)
{
    const Settings::Values& v = Settings::values();
    const double interval = seqRec(seq)->sampleInterval;
    // An interval of zero or less yields 0 points, which avoids the division and passes the
    // limits.
    const double p = interval > 0 ? StimSweep::MaxChannelDuration(seq, timing) / interval : 0;
    // A point takes 2 bytes, or 4 when the lowest compression flag is set. A 2 s channel at 20 us
    // has 100000 points and so takes 200000 or 400000 bytes.
    bytes = int64_t(((chanRec(ch)->compressFlags & 0x1) ? 4 : 2) * p);
    // With stimulus ranging on, neither limit applies, but the caller still gets the byte count.
    if (v.stimRanging)
        return true;
    // Compression reduces the stored samples but not the stimulus points. The factor is raised to
    // at least 1 because CheckChannel validates it only after this call.
    const double samples =
        interval > 0 ? StimSweep::MaxStimDuration(seq) / interval / std::max(chanRec(ch)->compressFactor, 1) : 0;
    if (samples > v.maxSamplePoints) {
        message = FormatPointLimit("Too many sample points:", samples, v.maxSamplePoints);
        return false;
    }
    if (p > v.maxStimPoints) {
        message = FormatPointLimit("Too many stimulus points:", p, v.maxStimPoints);
        return false;
    }
    return true;
}

// Validates one channel and normalises its record on the way. Hard errors return false at once and
// keep the changes made so far, whereas some problems are only reported or repaired. The freeDa
// table and amplitudeReport are shared by the calls for one sequence, so the caller sets them up
// before the first channel. The fix argument permits repairs that would otherwise be refusals.
bool CheckChannel(TreeNode seq, TreeNode ch, bool* freeDa, ChannelResult& result, bool& amplitudeReport,
                  bool interactive, bool fix)
{
    SequenceRec* q = seqRec(seq);
    ChannelRec* c = chanRec(ch);
    TreeNode t = StimSweep::TimingChannel(ch);
    result = ChannelResult();
    const int index = Tree::nodeIndex(ch);
    if (Tree::childCount(ch) < 1)
        return Fail(seq, ch, "A channel must have at least 1 segment.", interactive);
    std::string message;
    if (!CheckPointLimits(seq, ch, t, result.bytes, message))
        return Fail(seq, ch, message, interactive);
    char text[256] = {};
    if (!StimLinks::CheckTraceChannel(seq, ch, true, text, sizeof text))
        return Fail(seq, ch, text, interactive);
    if (!Tree::childNode(ch, 1))
        return Fail(seq, ch, "First segment not found.", interactive);

    // Input side.
    if (c->adMode != AdOff) {
        // The input takes its segments from the linked output channel. The zero, X and Y segment
        // numbers below are therefore indices into that channel, not into this one.
        TreeNode link = Tree::childNode(seq, c->linkedChannel);
        if (!link)
            return Fail(seq, ch, "LINK channel does not exist.", interactive);
        const ChannelRec* l = chanRec(link);
        if (c->adMode == AnalogInput) {
            if (c->adChannel < 0 || c->adChannel >= StimLinks::AdChannelCount())
                return Fail(seq, ch, "Illegal ADC.", interactive);
            // Compression on an input linked to a lock-in output is reset to 1 when repairs are
            // allowed and refused otherwise. The chirp rule that follows works in the same way.
            if (c->compressFactor > 1 && (l->flags & ChannelFlag::LockIn)) {
                if (!fix)
                    return Fail(seq, ch, "Compression Factor must be = 1 for a LockIn AD-channel.", interactive);
                c->compressFactor = 1;
            }
            if (c->compressFactor > 1 && (l->flags & ChannelFlag::Chirp)) {
                if (!fix)
                    return Fail(seq, ch, "Compression Factor must be = 1 for an AD-channel linked to a Chirp-DA.",
                                interactive);
                c->compressFactor = 1;
            }
        } else if (c->adMode == VirtualTrace) {
            // A virtual trace keeps its kind number where an input keeps its AD number.
            const int kind = c->adChannel;
            if (kind >= 1 && kind <= 14 && !StimLinks::CheckLockInLink(seq, ch, fix))
                return false;
            if (kind >= 21 && kind <= 28 && !StimLinks::CheckChirpLink(seq, ch, fix, text, sizeof text))
                return Fail(seq, ch, text, interactive);
        } else if (c->adMode != DigitalWordIn && c->adMode != DigitalInput) {
            return Fail(seq, ch, "Illegal ADC mode.", interactive);
        }
        if (c->compressFactor < 1)
            return Fail(seq, ch, "Compression Factor must be >= 1.", interactive);
        if ((c->compressFlags & 0x4) && c->compressFactor > 249)
            return Fail(seq, ch, "Compression Factor must be <= " + std::to_string(249) +
                                     " when using the digital filter.",
                        interactive);
        // Storing leak data needs the whole chain: leak pulses in the sequence, an analog input,
        // an analog output on the linked channel, and a zero segment that exists there and is
        // stored.
        if (c->leakStore != 0) {
            if (q->leaks <= 0)
                return Fail(seq, ch, "Leak correction requires activation of Leak Pulses.", interactive);
            if (c->adMode != AnalogInput)
                return Fail(seq, ch, "Leak correction requires an analog ADC.", interactive);
            if (l->daMode != AnalogOutput)
                return Fail(seq, ch, "Leak correction requires an analog DAC (see DAC of LINK channel).",
                            interactive);
            if (c->zeroSegment <= 0)
                return Fail(seq, ch, "Zero Offset Segment must exist for a leak pulse.", interactive);
            TreeNode zero = Tree::childNode(link, c->zeroSegment);
            if (!zero)
                return Fail(seq, ch, "Zero Offset Segment out of range.", interactive);
            if (segRec(zero)->storeKind != 1)
                return Fail(seq, ch, "Zero Offset Segment cannot be not-stored for a leak pulse.", interactive);
        }
        if (!Tree::childNode(link, c->relXSegment))
            return Fail(seq, ch, "Relevant X-Segment out of range.", interactive);
        TreeNode relY = Tree::childNode(link, c->relYSegment);
        if (!relY)
            return Fail(seq, ch, "Relevant Y-Segment out of range.", interactive);
        if (segRec(relY)->storeKind != 1)
            return Fail(seq, ch, "Relevant Y-Segment cannot be in a non-stored Segment.", interactive);
    }

    // Output side.
    double limit = 65535;
    // The starting limit of 65535 remains in force for digital outputs and for analog camera
    // outputs. The other analog branches replace it.
    bool current = false;
    const bool digital = IsDigital(c);
    if (c->daMode == AnalogOutput) {
        const int d = c->daChannel;
        // Outputs 10 and 13 are accepted whatever the board's channel count. The bound against the
        // table size must come before freeDa is indexed with this number.
        if (!((d >= 0 && d < StimLinks::DaChannelCount()) || d == 10 || d == 13) || d >= StimGen::kDaTable) {
            Fail(seq, ch, "Illegal DAC.", interactive);
            // The user is told which output the board lacks when a start is refused for it.
            const int count = StimLinks::DaChannelCount();
            // The refusal note is cut to 255 characters. A board with 4 outputs is described as
            // having DA-0 to DA-3, and the range is left out when the count is not positive.
            NoteRefusal(seq, (ErrorPrefix(seq, ch, false) + "Illegal DAC. The board has no DA-" + std::to_string(d) +
                              (count > 0 ? " (it has DA-0 to DA-" + std::to_string(count - 1) + ")." : "."))
                                 .substr(0, 255));
            return false;
        }
        if (!freeDa[d])
            return Fail(seq, ch, "DAC is already used.", interactive);
        // The output is claimed here, before the remaining checks, so it stays taken even if this
        // channel is refused later on.
        freeDa[d] = false;
        if (c->flags & ChannelFlag::StimScale) {
            current = c->amplMode == 2;
            limit = StimLinks::MaxOutput(d, current);
        } else if (c->flags & ChannelFlag::Wavelength) {
            // A photometry output that is not the first channel gets its own timing, which also
            // makes CheckSegmentDurations examine it separately.
            if (index > 1)
                c->separateTiming = true;
            if (!StimLinks::CheckPhotoChannel(ch, text, sizeof text))
                return Fail(seq, ch, text, interactive);
            limit = StimLinks::DacMaxVolts();
        } else if (!(c->flags & ChannelFlag::Camera)) {
            // The limit is converted from volts at the output to units before scaling. With 10 V
            // and a scale of -2 it is 5, and a scale of zero counts as 1 to avoid dividing by
            // zero.
            const double scale = std::fabs(StimLinks::DacStimScale(d));
            limit = StimLinks::DacMaxVolts() / (scale > 0 ? scale : 1.0);
        }
        // The kind of output decides between the two scaling flags, so an analog channel leaves
        // here with exactly one of them set.
        if (StimLinks::IsStimDac(d))
            c->flags = uint16_t((c->flags | ChannelFlag::StimScale) & ~ChannelFlag::DaScaling);
        else
            c->flags = uint16_t((c->flags & ~ChannelFlag::StimScale) | ChannelFlag::DaScaling);
    } else if (digital) {
        // Holding and leak parameters are set to neutral values for digital outputs, so the
        // amplitude checks below work with a holding of 0 and a leak size of 1.
        c->holding = 0;
        c->leakHolding = 0;
        c->leakAlternate = false;
        c->leakSize = 1;
        c->flags &= uint16_t(~(ChannelFlag::StimScale | ChannelFlag::DaScaling));
        if (c->daMode == DigitalOutput) {
            if (c->daChannel < 0 || c->daChannel > 15)
                return Fail(seq, ch, "Illegal digital port.", interactive);
            if (c->flags & ChannelFlag::FileTemplate)
                return Fail(seq, ch, "File Template cannot be used with Digital-Bit channels.", interactive);
            // A mismatch is reported without refusing the channel, because the helper has already
            // made the settings equal. This also means that one pass over the channels reports it
            // once.
            if (!SameDigitalBitLeaks(seq))
                ReportError(seq, ch, "Leak pulses must be the same for all Digital-Bit channels.", interactive);
        }
    } else if (c->daMode != NoStimulus) {
        return Fail(seq, ch, "Illegal DAC mode.", interactive);
    }

    // Flag combinations.
    if ((c->flags & ChannelFlag::StimScale) && (c->flags & ChannelFlag::Wavelength))
        return Fail(seq, ch, "Stim scale cannot be used with photometry.", interactive);
    if ((c->flags & ChannelFlag::StimScale) && (c->flags & ChannelFlag::DaScaling))
        return Fail(seq, ch, "Stim scale cannot be used with lookup table or equation.", interactive);
    if (c->flags & ChannelFlag::DaScaling) {
        if (digital)
            return Fail(seq, ch, "Lookup table or equation cannot be used with digital I/O.", interactive);
        if (c->flags & ChannelFlag::FileTemplate)
            return Fail(seq, ch, "Lookup table cannot be used with file templates.", interactive);
        if (c->flags & ChannelFlag::Relative)
            return Fail(seq, ch, "Lookup table cannot be relative.", interactive);
        if (c->flags & ChannelFlag::StimScale)
            return Fail(seq, ch, "Lookup table cannot use stim scale.", interactive);
    }

    // Holding and leak holding.
    bool tooLarge = false;
    if (c->daMode != NoStimulus) {
        if (Exceeds(c->holding, limit, tooLarge)) {
            ReportAmplitude(seq, ch, "Holding ", limit, tooLarge, current, digital, interactive);
            return false;
        }
        if (c->leakPulsesOn) {
            if (q->leaks <= 0)
                return Fail(seq, ch, "Leak correction requires activation of Leak Pulses.", interactive);
            if (c->flags & ChannelFlag::FileTemplate)
                return Fail(seq, ch, "Leak not allowed when loading template from file.", interactive);
            // In mode 1 the leak holding is an offset to the holding, so -0.08 and -0.02 give
            // -0.1. In other modes it is taken as an absolute level.
            const double leakHolding = c->leakHoldMode == 1 ? c->holding + c->leakHolding : c->leakHolding;
            if (Exceeds(leakHolding, limit, tooLarge)) {
                ReportAmplitude(seq, ch, "Leak-Holding ", limit, tooLarge, current, digital, interactive);
                return false;
            }
            result.leakPulsesFound = true;
        }
    }

    // Segments.
    bool storedFound = false, sine = false, square = false, chirp = false;
    const int segments = Tree::childCount(ch);
    // The loop runs as long as both the channel and its timing channel have a segment at the
    // index. Duration and store kind come from the timing segment, the class from the channel's
    // own.
    for (int i = 1; Tree::childNode(ch, i) && Tree::childNode(t, i); ++i) {
        TreeNode seg = Tree::childNode(ch, i);
        TreeNode tseg = Tree::childNode(t, i);
        SegmentRec* ts = segRec(tseg);
        const SegmentRec* s = segRec(seg);
        // A segment may hold at most 1e9 samples, which is 20000 s at 20 us. The comparison allows
        // one part in a million above that for rounding error.
        const double maxDuration = 1e9 * q->sampleInterval;
        if (ts->duration > 1.000001 * maxDuration) {
            char timeText[64] = {};
            DateTime::TimeText(maxDuration, timeText, sizeof timeText - 1, false);
            const std::string text = "Too many points per segment:" + Sci(ts->duration / q->sampleInterval, 16) +
                                     Br(interactive) + "   max is 1'000'000'000, i.e., 1.0E+09 samples." +
                                     Br(interactive) + "   max seg. duration: " + Eng(maxDuration, 7) + "s  (" +
                                     timeText + ")";
            if (!interactive)
                return Fail(seq, ch, text, false);
            if (!Ask(ErrorPrefix(seq, ch, true) + text, "Set Max.", 2))
                return false;
            // The cut is written to the timing segment, so it affects every channel that uses this
            // timing.
            ts->duration = maxDuration;
        }
        // A stored segment before the data start does not satisfy the rule tested after the loop.
        if (ts->storeKind == 1 && i >= q->dataStartSegment)
            storedFound = true;
        if (ts->storeKind != 1)
            result.nonStoredDuration += ts->duration;
        switch (s->segClass) {
        case Continuous:
            if (i < segments)
                return Fail(seq, ch, "Only last segment can be continuous.", interactive);
            if (i == q->dataStartSegment)
                return Fail(seq, ch, "The DataStartSegment cannot be continuous.", interactive);
            // Increments are refused only when the duration is not zero.
            if (ts->duration != 0 && (ts->durIncFactor != 1 || ts->durInc != 0))
                return Fail(seq, ch, "A continuous segment cannot have a variable duration.", interactive);
            if (ts->storeKind != 1)
                return Fail(seq, ch, "A continuous segment must be stored.", interactive);
            if (i == 1 && c->daMode != NoStimulus)
                return Fail(seq, ch, "There must be at least one non-continuous segment to output to a DAC.",
                            interactive);
            result.continuousFound = true;
            break;
        case SineWave:
            sine = true;
            break;
        case SquareWave:
            square = true;
            break;
        case Chirp:
            if (!StimLinks::CheckChirpSequence(ch, fix))
                return false;
            chirp = true;
            break;
        default:
            break;
        }
        double shortest = 0, longest = 0;
        // A duration that starts positive can become negative in a later sweep through its
        // increments, so the range over the sweeps is tested and not the entered value.
        DurationRange(seq, t, tseg, shortest, longest);
        if (shortest < 0)
            return Fail(seq, ch, "Segment with negative time encountered.", interactive);
        bool finiteLevel = true;
        // This test is needed besides the one for negative time, since a comparison of NaN with
        // zero is false and would let it pass.
        if (!FiniteSegment(seq, ch, seg, finiteLevel))
            return Fail(seq, ch, "Segment with a duration that is not a number encountered.", interactive);
        if (!finiteLevel)
            return Fail(seq, ch, "Segment with an amplitude that is not a number encountered.", interactive);
    }
    if (!storedFound)
        return Fail(seq, ch, "There must be at least one stored Segment at or after the Start Segment.", interactive);
    // A kind of 2 without a segment of that wave form is set to 0, so the flags derived below
    // agree with the segments that really exist.
    if (c->sineKind == 2 && !sine)
        c->sineKind = 0;
    if (c->squareKind == 2 && !square)
        c->squareKind = 0;
    // The lock-in flag is dropped silently only when wave segments exist. A lock-in channel
    // without any is handled further down, with a message.
    if ((sine || square) && c->sineKind != 2 && c->squareKind != 2)
        c->flags &= uint16_t(~ChannelFlag::LockIn);
    c->sineLockIn = sine && c->sineKind == 2;
    c->squareLockIn = square && c->squareKind == 2;
    c->chirpPresent = chirp && c->chirpKind == 2;
    // The sequence-wide marks are only raised here and not cleared, so they collect over the
    // channels and must be reset before a new pass.
    if (c->sineLockIn || c->squareLockIn)
        q->lockInUsed = true;
    if (c->chirpPresent)
        q->chirpUsed = true;

    // Output amplitude over the series.
    if (c->daMode != NoStimulus) {
        double min = 0, max = 0;
        StimSweep::VoltageRange(seq, ch, c->holding, min, max);
        // Testing the end with the larger magnitude covers both ends. A range of -12 to 8 against
        // a limit of 10 tests -12 and is reported as too low.
        const double extreme = std::fabs(min) > std::fabs(max) ? min : max;
        if (amplitudeReport && Exceeds(extreme, limit, tooLarge)) {
            ReportAmplitude(seq, ch, "Segment ", limit, tooLarge, current, digital, interactive);
            // Clearing the flag limits the caller to one amplitude report. An excessive segment
            // amplitude does not make the function return false.
            amplitudeReport = false;
        }
        if (c->leakPulsesOn) {
            double lo = c->leakSize * (min - c->holding);
            double hi = c->leakSize * (max - c->holding);
            // Alternating leak pulses occur with both signs, so the range is made symmetric around
            // zero by its larger magnitude: -7.5 to 25 becomes -25 to 25.
            if (c->leakAlternate) {
                const double v = std::max(std::fabs(lo), std::fabs(hi));
                hi = v;
                lo = -v;
            }
            hi += c->leakHolding;
            lo += c->leakHolding;
            if (amplitudeReport && Exceeds(hi, limit, tooLarge)) {
                ReportAmplitude(seq, ch, "Segment Leak-", limit, tooLarge, current, digital, interactive);
                amplitudeReport = false;
            }
        }
    }

    // Lock-in and chirp rules.
    if (StimLinks::ProgramKind() != 1 && (interactive || fix)) {
        if ((c->sineLockIn || c->squareLockIn) && Settings::values().lockInOn && !StimLinks::CheckSinePoints(ch, fix))
            return false;
        // The stale flag is reported and then cleared, and the channel still passes. The chirp
        // flag gets the same treatment.
        if ((c->flags & ChannelFlag::LockIn) && !sine && !square) {
            ReportError(seq, ch, "A LockIn Channel must have at least one segment of type Sine or Square.",
                        interactive);
            c->flags &= uint16_t(~ChannelFlag::LockIn);
        }
        if ((c->flags & ChannelFlag::Chirp) && !chirp) {
            ReportError(seq, ch, "A Chirp Channel must have at least one segment of type Chirp.", interactive);
            c->flags &= uint16_t(~ChannelFlag::Chirp);
        }
    }

    // Compression normalisation.
    if (c->compressFactor < 1)
        c->compressFactor = 1;
    // The skip is held between 0 and one less than the factor, and the offset is kept from going
    // below the negative skip. A factor of 4 with skip 6 and offset -5 ends as skip 3 and offset
    // -3. The order matters because each bound depends on the value before it.
    if (c->compressSkip < 0)
        c->compressSkip = 0;
    if (c->compressSkip >= c->compressFactor)
        c->compressSkip = c->compressFactor - 1;
    if (c->compressOffset < -c->compressSkip)
        c->compressOffset = -c->compressSkip;
    // With the input off, its settings return to neutral values and the segment and link numbers
    // to 1, so that no old index is left behind.
    if (c->adMode == AdOff) {
        c->compressFactor = 1;
        c->compressSkip = 0;
        c->compressOffset = 0;
        c->leakStore = 0;
        c->relXSegment = 1;
        c->relYSegment = 1;
        c->linkedChannel = 1;
    }
    if (c->daMode == NoStimulus) {
        // The mask keeps the stimulus scale flag and clears all the others, lock-in and chirp
        // included.
        c->flags &= ChannelFlag::StimScale;
        c->holding = 0;
        c->leakHolding = 0;
        c->leakPulsesOn = false;
        c->lastSegAmpl = false;
        for (int k = 1; k <= segments; ++k)
            segRec(Tree::childNode(ch, k))->voltage = 0;
    }
    return true;
}

// Measures the channel at the plain sample interval. With lockInRounding it may also change the
// cycle and the durations. The conflict count is added to, not reset, so it can run over several
// channels.
void SegmentGrid(TreeNode seq, TreeNode ch, bool lockInRounding, int32_t& points, int& firstSegment,
                 bool& offGrid, int& conflicts)
{
    Grid(seq, ch, seqRec(seq)->sampleInterval, lockInRounding, points, firstSegment, offGrid, conflicts);
}

// Writes to the timing channel, with x as the grid step. A step of zero or less changes nothing.
// The point repair runs first, and its two steps remain unchanged by the alignment that follows.
void FixDurations(TreeNode seq, TreeNode ch, double x, int firstSegment, bool fixPoints, bool align)
{
    TreeNode t = StimSweep::TimingChannel(ch);
    if (x <= 0)
        return;
    if (fixPoints)
        if (TreeNode seg = Tree::childNode(t, firstSegment))
            segRec(seg)->duration = 2 * x;
    if (!align)
        return;
    double sum = 0;
    TreeNode firstStored = nullptr;
    for (int k = 1; k <= Tree::childCount(t); ++k) {
        SegmentRec* s = segRec(Tree::childNode(t, k));
        const int32_t steps = RoundReal(s->duration / x);
        // A duration that rounds to zero steps becomes one full step unless it is negligible. With
        // a step of 20 us and a minimum interval of 1 us, 5 us becomes 20 us, while 0.005 us is
        // below the 0.01 us threshold and becomes 0.
        if (steps == 0)
            s->duration = s->duration >= 0.01 * StimLinks::MinSampleInterval() ? x : 0;
        else
            s->duration = steps * x;
        sum += s->duration;
        if (!firstStored && s->storeKind == 1)
            firstStored = Tree::childNode(t, k);
    }
    // If alignment leaves less than one step in total, the first stored segment is given one, so
    // the channel still yields a point.
    if (sum < x && firstStored)
        segRec(firstStored)->duration = x;
}

// Works in two passes, first outputs on the sample interval, then inputs on the compressed
// interval. If accepted is true on entry, repairs are made without a question in non-interactive
// use; if it is false there, a needed repair is a refusal. The changed flag tells the caller that
// durations were rewritten, and it can be set even when a later channel is refused.
bool CheckSegmentDurations(TreeNode seq, bool interactive, bool& accepted, bool& changed)
{
    changed = false;
    const double interval = seqRec(seq)->sampleInterval;
    int conflicts = 0;
    bool asked = false;
    for (int i = 1; i <= Tree::childCount(seq); ++i) {
        TreeNode ch = Tree::childNode(seq, i);
        const ChannelRec* c = chanRec(ch);
        // The first channel is always examined. Later ones count only if they have an output and
        // their own timing.
        if (i > 1 && !(c->separateTiming && c->daMode != NoStimulus))
            continue;
        int32_t points = 0;
        int first = 0;
        bool offGrid = false;
        SegmentGrid(seq, ch, true, points, first, offGrid, conflicts);
        bool fixPoints = false;
        if (c->daMode != NoStimulus && points < 2) {
            if (!accepted) {
                const std::string text = ErrorPrefix(seq, nullptr, interactive) +
                                         "There must be at least 2 points per DA channel: " + Br(interactive) +
                                         "fix  " + std::to_string(first) + ". segment ?";
                if (!interactive || !Ask(text, "Fix", 2)) {
                    ReportError(seq, nullptr,
                                "There must be at least 2 points per DA channel: fix  " + std::to_string(first) +
                                    ". segment ?",
                                false);
                    return false;
                }
                accepted = true;
            }
            fixPoints = true;
        } else if (offGrid) {
            // The alignment question is put once per call. The answer then serves for the later
            // channels and for the second pass.
            if (interactive && !asked) {
                asked = true;
                accepted = Ask("Durations must be multiple of Sample Interval. Change durations accordingly?",
                               "Change", 1);
            }
            if (!accepted) {
                ReportError(seq, nullptr, "Durations must be multiple of Sample Interval. ", false);
                return false;
            }
        }
        if (fixPoints || offGrid) {
            changed = true;
            FixDurations(seq, ch, interval, first, fixPoints, offGrid);
        }
    }
    // Conflicting lock-in periods are only logged and do not refuse the sequence. A count of 1
    // just means that durations were rounded in place.
    if (conflicts > 1)
        StimLinks::WriteError("There are multiple LockIn Channels with conflicting Segment durations. ");
    for (int i = 1; i <= Tree::childCount(seq); ++i) {
        const ChannelRec* c = chanRec(Tree::childNode(seq, i));
        // Virtual traces and inputs that are off take no part in the second pass.
        if (c->adMode != AnalogInput && c->adMode != DigitalWordIn && c->adMode != DigitalInput)
            continue;
        TreeNode link = Tree::childNode(seq, c->linkedChannel);
        if (!link)
            continue;
        const int factor = std::max(c->compressFactor, 1);
        // Durations must also fit the compressed samples. At 20 us and factor 4 the step is 80 us,
        // so a segment of 100 us, though on the sample grid, is rounded to 80 us.
        const double step = interval * factor;
        int32_t points = 0;
        int first = 0;
        bool offGrid = false;
        // Lock-in rounding is off here, so this measurement leaves the records as they are and
        // adds no conflicts.
        Grid(seq, link, step, false, points, first, offGrid, conflicts);
        const ChannelRec* l = chanRec(link);
        bool fixPoints = false;
        // A missing point is tolerated if the linked channel has no output or is a photometry
        // channel. For these only the alignment matters.
        if (points > 0 || l->daMode == NoStimulus || (l->flags & ChannelFlag::Wavelength)) {
            if (offGrid && interactive && !asked) {
                asked = true;
                accepted = Ask("Durations should be multiple of Sample-Interval * Compression. "
                               "Change durations accordingly?",
                               "Change", 1);
            }
            if (offGrid && !accepted) {
                ReportError(seq, nullptr, "Durations should be multiple of Sample-Interval * Compression. ", false);
                return false;
            }
        } else if (!accepted) {
            const std::string text = "There must be at least 1 point per trace: " + Br(interactive) + "fix  " +
                                     std::to_string(first) + ". segment ?";
            if (!interactive || !Ask(text, "Fix", 2))
                return false;
            accepted = true;
            fixPoints = true;
        } else {
            // Consent given earlier covers this repair too, so the segment is lengthened without
            // another question.
            fixPoints = true;
        }
        if (fixPoints || offGrid) {
            changed = true;
            // The linked channel's timing is changed, not the input's own, because the input takes
            // its segments from there.
            FixDurations(seq, link, step, first, fixPoints, offGrid);
        }
    }
    return true;
}

} // namespace SeqCheck

/*
 * Decides whether a stimulus sequence can run and corrects its records on the way. Check wraps the
 * caller's error hook to keep the last message, runs CheckRules and notes the reason of a refusal.
 * CheckRules clears the valid mark, tests the sequence as a whole, takes each channel through its
 * input, output, segment, kind and amplitude rules, and sets the mark only after everything has
 * passed. Some rules repair a field and go on, others repair it and still refuse, so a second run
 * can get further than the first. Channels without timing of their own take their durations from
 * channel 1, paired by segment number.
 */
#include "StimEditor/SeqRules.h"

#include "acquisition/GapFree.h"
#include "acquisition/SeqCheck.h"
#include "acquisition/StimLinks.h"
#include "acquisition/StimSweep.h"
#include "base/NumberFormat.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

using namespace Stim;
using namespace Stim::ChannelFlag;

namespace SeqRules {

namespace {

// Size of the table of DACs in use: numbers 0 to 13, which includes the 10 and 13 that checkOutput
// admits whatever the board's count.
constexpr int kDaNumbers = 14;

QString eng(double value, int width)
{
    // The zero fill gives the append an empty string to start from, and the byte held back keeps
    // the result terminated.
    char text[64] = {};
    AppendEngineering(text, sizeof text - 1, value, width);
    return QString::fromLatin1(text);
}

void error(const Hooks& h, const QString& text)
{
    if (h.error)
        h.error(text);
}

// Returns false whatever the text, so that a rule can report and refuse in one statement. An empty
// text refuses without calling the hook.
bool fail(const Hooks& h, const QString& text)
{
    if (!text.isEmpty())
        error(h, text);
    return false;
}

// Whether a duration can differ between sweeps. Where it cannot, checkSegments uses the plain
// duration and saves the walk over the sweeps.
bool varies(const SequenceRec* q, const SegmentRec* s)
{
    return q->useScanRates || s->durIncFactor != 1 || s->durInc != 0;
}

// Segment numbers count from 1; a null channel has no segments.
bool segmentExists(TreeNode ch, int k) { return ch && k >= 1 && k <= Tree::childCount(ch); }

// The input side of channel c (1-based): link, AD number, compression and leak store.
bool checkInput(TreeNode seq, TreeNode ch, int c, const Limits& lim, const Hooks& h)
{
    SequenceRec* q = seqRec(seq);
    ChannelRec* r = chanRec(ch);
    // Numbers below 1 are not looked up. Setting the link to channel 1, which exists in any
    // sequence that gets here, still refuses this run; the next one finds a link.
    TreeNode link = r->linkedChannel >= 1 ? Tree::childNode(seq, r->linkedChannel) : nullptr;
    if (!link) {
        r->linkedChannel = 1;
        return fail(h, QStringLiteral("Link channel does not exist for channel %1. Channel 1 was set as link.").arg(c));
    }
    const ChannelRec* l = chanRec(link);
    if (r->adMode == AnalogInput) {
        if (r->adChannel < 0 || r->adChannel >= lim.adcCount)
            return fail(h, QStringLiteral("Invalid ADC."));
        // A correction, not a refusal: the check goes on with factor 1. Both messages appear when
        // the link carries both flags.
        if (r->compressFactor > 1 && (l->flags & (LockIn | ChannelFlag::Chirp))) {
            r->compressFactor = 1;
            if (l->flags & LockIn)
                error(h, QStringLiteral("Compression Factor was set to 1 for AD-channel %1. It is linked to a LockIn-DA")
                             .arg(c));
            if (l->flags & ChannelFlag::Chirp)
                error(h, QStringLiteral("Compression Factor was set to 1 for AD-channel %1. It is linked to a Chirp-DA.")
                             .arg(c));
        }
    }
    if (r->adMode == VirtualTrace) {
        // For a virtual trace adChannel holds a code instead of an ADC number: 1 to 14 are the
        // lock-in traces, 21 to 28 the chirp traces. Unlike the lock-in link, a chirp link that
        // fails its check refuses the sequence.
        const int code = r->adChannel;
        if (code >= 1 && code <= 14) {
            // The link may be corrected; its verdict does not stop the check.
            StimLinks::CheckLockInLink(seq, ch, true);
            SetupLockInInput(seq, ch, lim.waveKind);
        } else if (code >= 21 && code <= 28) {
            char message[256] = {};
            if (!StimLinks::CheckChirpLink(seq, ch, true, message, sizeof message))
                return fail(h, QString::fromLatin1(message));
            StimLinks::SetupChirpChannel(seq, ch);
        }
    }
    {
        std::string message;
        if (!SeqCheck::CheckTraceInstruction(seq, c, message))
            return fail(h, QString::fromStdString(message));
    }
    // A factor of 249 passes with the filter on; 250 is set to 1 and the check goes on.
    if ((r->compressFlags & 0x4) && r->compressFactor > 249) {
        r->compressFactor = 1;
        error(h, QStringLiteral("Compression Factor must be <= %1 when using the digital filter. Was set to 1.").arg(249));
    }
    // Storing leaks needs, in this order, at least one leak pulse, an analog input, an analog
    // output on the linked channel, and a stored zero segment there. Where a field can be repaired
    // it is set before the refusal, so that the next run reaches the following rule.
    if (r->leakStore != 0) {
        if (q->leaks < 1) {
            q->leaks = 1;
            return fail(h, QStringLiteral("Leak correction requires activation of Leak Pulses. # Leak Pulses set to 1."));
        }
        if (r->adMode != AnalogInput)
            return fail(h, QStringLiteral("Leak correction requires an analog ADC."));
        if (l->daMode != AnalogOutput)
            return fail(h, QStringLiteral("Leak correction requires an analog DAC (see DAC of Link channel)."));
        if (!segmentExists(link, r->zeroSegment)) {
            QString text = QStringLiteral("Zero Offset Segment must exist for a leak pulse.");
            // A link without segments offers nothing to choose, and zeroSegment then keeps its
            // number.
            if (Tree::childCount(link) > 0) {
                r->zeroSegment = 1;
                text += QStringLiteral(" 1st segment was set as Zero Offset Segment.");
            }
            return fail(h, text);
        }
        SegmentRec* zero = segRec(Tree::childNode(link, r->zeroSegment));
        if (zero->storeKind != 1) {
            zero->storeKind = 1;
            return fail(h, QStringLiteral(
                               "Zero Offset Segment cannot be non-stored for a leak pulse. Segment was set to be stored."));
        }
    }
    // Both numbers count the segments of the linked channel, not of this one. The X segment need
    // only exist; the Y segment must also be stored.
    if (!segmentExists(link, r->relXSegment))
        return fail(h, QStringLiteral("Relevant X-Segment out of range."));
    if (!segmentExists(link, r->relYSegment))
        return fail(h, QStringLiteral("Relevant Y-Segment out of range."));
    SegmentRec* relY = segRec(Tree::childNode(link, r->relYSegment));
    if (relY->storeKind != 1) {
        relY->storeKind = 1;
        return fail(h,
                    QStringLiteral("Relevant Y-Segment cannot be in a non-stored Segment. Segment was set to be stored"));
    }
    return true;
}

// The output side: DA number, digital clean-up, scaling bits and leak pulses.
bool checkOutput(TreeNode seq, TreeNode ch, int c, double limit, bool* daTaken, bool& leakUsed, const Limits& lim,
                 const Hooks& h)
{
    SequenceRec* q = seqRec(seq);
    ChannelRec* r = chanRec(ch);
    if (r->daMode == AnalogOutput) {
        const int da = r->daChannel;
        if (!((da >= 0 && da < lim.dacCount) || da == 10 || da == 13))
            return fail(h, QStringLiteral("Invalid DAC."));
        // The table lasts for the whole run, so the second channel on the same DAC is refused. The
        // bound keeps the index inside it.
        if (da >= 0 && da < kDaNumbers) {
            if (daTaken[da])
                return fail(h, QStringLiteral("DAC %1 is already used.").arg(da));
            daTaken[da] = true;
        }
        if ((r->flags & Wavelength) && !(r->flags & StimScale)) {
            // Channel 1 is left out because its timing is the one the others share.
            if (c > 1)
                r->separateTiming = true;
            char message[256] = {};
            if (!StimLinks::CheckPhotoChannel(ch, message, sizeof message))
                return fail(h, QString::fromLatin1(message));
        }
    } else if (IsDigital(r)) {
        // Neutral values replace what belongs to analog outputs. With leakSize 1 and both holdings
        // 0, the leak amplitude worked out later equals the plain level.
        r->holding = 0;
        r->leakSize = 1;
        r->leakAlternate = false;
        r->leakHolding = 0;
        r->flags &= uint16_t(~(StimScale | DaScaling));
        if (r->daMode == DigitalOutput) {
            // The bit lives in digOutBit; daChannel is kept 0 for bit outputs.
            if (r->digOutBit < 0 || r->digOutBit > std::min(15, lim.maxDigOutBit))
                return fail(h, QStringLiteral("Invalid digital port."));
            if (r->flags & FileTemplate)
                return fail(h, QStringLiteral("File Template cannot be used with Digital-Bit channels."));
            // The first bit channel reached passes its leak setting to all others, so the later
            // calls find nothing left to change.
            SyncDigitalLeakPulses(seq, ch, h);
        }
    }
    // This and the next two rules each need a scaling bit that was cleared above for digital
    // channels, so they cannot refuse those.
    if ((r->flags & DaScaling) && (r->flags & StimScale)) {
        r->flags &= uint16_t(~StimScale);
        return fail(h, QStringLiteral("Stim scale cannot be used with lookup table or equation."));
    }
    if ((r->flags & DaScaling) && (r->flags & Relative))
        return fail(h, QStringLiteral("Lookup table cannot be relative."));
    if ((r->flags & StimScale) && (r->flags & Wavelength))
        return fail(h, QStringLiteral("Stim scale cannot be used with photometry."));
    const bool current = r->amplMode == 2, digital = IsDigital(r);
    // CheckAmplitude returns true for a violation it has already reported, hence the plain false.
    // Without the range hook the limit is 0 and would reject any holding but 0, so the hook is
    // tested first.
    if (h.outputRange && CheckAmplitude(QStringLiteral("Holding"), r->holding, limit, current, digital, h))
        return false;
    if (r->leakPulsesOn) {
        if (q->leaks < 1) {
            q->leaks = 1;
            return fail(h, QStringLiteral("Leak correction requires activation of Leak Pulses. # Leak Pulses set to 1."));
        }
        if (r->flags & FileTemplate)
            return fail(h, QStringLiteral("Leak not allowed when loading template from file."));
        // In mode 1 the leak holding is an offset from the holding: -0.08 with an offset of -0.02
        // is tested as -0.1.
        const double leakHolding = r->leakHolding + (r->leakHoldMode == 1 ? r->holding : 0);
        if (h.outputRange && CheckAmplitude(QStringLiteral("Leak-Holding"), leakHolding, limit, current, digital, h))
            return false;
        // Collected over all channels; CheckRules reads it after the loop to refuse leaks together
        // with a continuous segment.
        leakUsed = true;
    }
    return true;
}

// Which wave classes occur in one channel: filled by checkSegments, then turned into channel flags
// by deriveKinds.
struct SegmentKinds {
    bool sine = false, square = false, chirp = false;
};

// Timing segments are shared by the channels that follow them; their shortest duration over
// the sweeps is computed once per run.
using ShortestCache = std::unordered_map<TreeNode, double>;

// Walks the channel's segments side by side with those of its timing channel: class and storage
// come from the channel's own segment, the duration from the timing one. For a channel with its
// own timing the two are the same record.
bool checkSegments(TreeNode seq, TreeNode ch, TreeNode timing, SegmentKinds& kinds, bool& continuous,
                   ShortestCache& shortestOf, const Hooks& h)
{
    SequenceRec* q = seqRec(seq);
    const ChannelRec* r = chanRec(ch);
    const int count = Tree::childCount(ch);
    // The duration of 1e9 samples in seconds: 10000 s at an interval of 10 µs.
    const double dmax = q->sampleInterval * 1e9;
    bool storedAfterStart = false;
    for (int i = 1; i <= count; ++i) {
        TreeNode own = Tree::childNode(ch, i);
        TreeNode tseg = Tree::childNode(timing, i);
        // A segment with no partner in the timing channel ends the check without a message of its
        // own.
        if (!own || !tseg)
            return false;
        SegmentRec* s = segRec(own);
        SegmentRec* t = segRec(tseg);
        // The factor lets rounding errors pass. The cut is written to the timing segment, so it
        // reaches all channels that share it, and the check goes on.
        if (t->duration > dmax * 1.000001) {
            char points[64] = {};
            std::snprintf(points, sizeof points, "%16.9E", t->duration / q->sampleInterval);
            error(h, QStringLiteral("Too many points per segment: ") + QString::fromLatin1(points) +
                         QStringLiteral(" and max is 1.0E+09 samples.") + QStringLiteral(" Max seg. duration: ") +
                         eng(dmax, 7) + QStringLiteral("s."));
            t->duration = dmax;
        }
        if (s->storeKind == 1 && i >= q->dataStartSegment)
            storedAfterStart = true;
        if (s->segClass == SineWave)
            kinds.sine = true;
        else if (s->segClass == SquareWave)
            kinds.square = true;
        else if (s->segClass == Stim::Chirp) {
            // The chirp rules look at the whole channel: once is enough.
            if (!kinds.chirp && !StimLinks::CheckChirpSequence(ch, false))
                return false;
            kinds.chirp = true;
        }
        else if (s->segClass == Continuous) {
            // A continuous segment must come last, after the data start segment, and be stored. It
            // may carry duration increments only while its duration is 0, and cannot be the sole
            // segment of a channel with an output.
            if (i != count)
                return fail(h, QStringLiteral("Only last segment can be continuous."));
            if (i == q->dataStartSegment)
                return fail(h, QStringLiteral("The DataStartSegment cannot be continuous."));
            if (t->duration != 0 && (t->durIncFactor != 1 || t->durInc != 0))
                return fail(h, QStringLiteral("A continuous segment cannot have a variable duration."));
            if (s->storeKind != 1) {
                s->storeKind = 1;
                return fail(h, QStringLiteral("A continuous segment must be stored."));
            }
            if (i == 1 && r->daMode != NoStimulus)
                return fail(h, QStringLiteral("There must be at least one non-continuous segment to output to a DAC."));
            continuous = true;
        }
        // The shortest duration over the sweeps counts, not the first: 10 ms shrinking by 3 ms a
        // sweep would reach -2 ms in the fifth. The walk that finds it is cached by timing
        // segment, since several channels may ask for the same one.
        double shortest = t->duration;
        if (varies(q, t)) {
            const auto cached = shortestOf.find(tseg);
            if (cached != shortestOf.end()) {
                shortest = cached->second;
            } else {
                double longest = 0;
                SeqCheck::DurationRange(seq, timing, tseg, shortest, longest);
                shortestOf.emplace(tseg, shortest);
            }
        }
        if (shortest < 0)
            return fail(h, QStringLiteral("Segment with negative time encountered."));
    }
    // Storage is judged by the channel's own segments, and those before dataStartSegment do not
    // count.
    if (!storedAfterStart)
        return fail(h, QStringLiteral("There must be at least one stored Segment at or after the Start Segment."));
    return true;
}

bool deriveKinds(TreeNode seq, TreeNode ch, const SegmentKinds& k, const Limits& lim, const Hooks& h)
{
    ChannelRec* r = chanRec(ch);
    SequenceRec* q = seqRec(seq);
    // Kind 2 is dropped when no segment of that class is left, so that a stale setting cannot mark
    // the channel as lock-in below.
    if (!k.sine && r->sineKind == 2)
        r->sineKind = 0;
    if (!k.square && r->squareKind == 2)
        r->squareKind = 0;
    r->sineLockIn = k.sine && r->sineKind == 2;
    r->squareLockIn = k.square && r->squareKind == 2;
    // Waves are present but none is of kind 2, so the flag goes without a message. A flag on a
    // channel with no sine or square at all is removed further down, with one.
    if ((k.sine || k.square) && !r->sineLockIn && !r->squareLockIn)
        r->flags &= uint16_t(~LockIn);
    r->chirpPresent = k.chirp && r->chirpKind == 2;
    // These marks are only raised here. CheckRules clears them before its loop, so at the end they
    // tell whether any channel uses the feature.
    if (r->sineLockIn || r->squareLockIn)
        q->lockInUsed = true;
    if (r->chirpPresent)
        q->chirpUsed = true;
    if ((r->flags & LockIn) && (k.sine || k.square)) {
        if (lim.lockInOn && !StimLinks::CheckSinePoints(ch, false))
            return false;
    } else if (r->flags & LockIn) {
        error(h, QStringLiteral("A LockIn Channel must have at least one segment of type Sine or Square."));
        r->flags &= uint16_t(~LockIn);
    }
    if ((r->flags & ChannelFlag::Chirp) && !k.chirp) {
        error(h, QStringLiteral("A Chirp Channel must have at least one segment of type Chirp."));
        r->flags &= uint16_t(~ChannelFlag::Chirp);
    }
    // Called last, so that the hook sees the channel's flags as this function leaves them.
    if ((r->sineLockIn || r->squareLockIn || r->chirpPresent) && h.kindsDerived)
        h.kindsDerived(ch);
    return true;
}

// The extremes of the channel's stimulus over all sweeps, and of its leak pulses.
bool checkAmplitudes(TreeNode seq, TreeNode ch, double limit, const Hooks& h)
{
    const ChannelRec* r = chanRec(ch);
    // Without an output there is nothing to test, and without the hook there is no real limit to
    // test against.
    if (r->daMode == NoStimulus || !h.outputRange)
        return true;
    const bool current = r->amplMode == 2, digital = IsDigital(r);
    double lowest = 0, highest = 0;
    StimSweep::VoltageRange(seq, ch, r->holding, lowest, highest);
    // The extreme of larger size decides, so that a level far below -limit is caught too.
    const double extreme = std::fabs(lowest) > std::fabs(highest) ? lowest : highest;
    if (CheckAmplitude(QStringLiteral("Segment"), extreme, limit, current, digital, h))
        return false;
    if (r->leakPulsesOn) {
        // Extremes are taken as steps from the holding and then scaled: a holding of -80 mV, a
        // highest level of 20 mV and leakSize 0.25 give 25 mV, to which the leak holding is added.
        const double a = (highest - r->holding) * r->leakSize;
        const double b = (lowest - r->holding) * r->leakSize;
        const double leak = (r->leakAlternate ? std::max(std::fabs(a), std::fabs(b)) : a) + r->leakHolding;
        if (CheckAmplitude(QStringLiteral("Segment Leak-"), leak, limit, current, digital, h))
            return false;
    }
    return true;
}

// Needs a factor of at least 1, which CheckRules has made sure of. The skip is settled before the
// offset, whose lower bound depends on it: factor 4, skip 6 and offset -5 become skip 3 and offset
// -3. With factor 1 the skip is 0.
void limitCompression(ChannelRec* r)
{
    if (r->compressSkip < 0)
        r->compressSkip = 1;
    if (r->compressSkip >= r->compressFactor)
        r->compressSkip = r->compressFactor - 1;
    if (r->compressOffset < -r->compressSkip)
        r->compressOffset = -r->compressSkip;
}

void clearUnusedSides(TreeNode ch)
{
    ChannelRec* r = chanRec(ch);
    // Link and segment numbers go back to 1 and not 0, as they count from 1.
    if (r->adMode == AdOff) {
        r->compressFactor = 1;
        r->compressSkip = 0;
        r->compressOffset = 0;
        r->leakStore = 0;
        r->relXSegment = 1;
        r->relYSegment = 1;
        r->linkedChannel = 1;
    }
    // Leak storage is cleared here as well, even if the input is on, since a channel without an
    // output sends no leak pulses.
    if (r->daMode == NoStimulus) {
        r->flags = 0;
        r->holding = 0;
        r->leakPulsesOn = false;
        r->leakStore = 0;
        r->leakHolding = 0;
        r->lastSegAmpl = false;
        const int count = Tree::childCount(ch);
        for (int i = 1; i < count; ++i)
            segRec(Tree::childNode(ch, i))->voltage = 0;
    }
}

// Marks the channels whose stimulus does not change from sweep to sweep or depends on p1.
void markInvariance(TreeNode seq)
{
    const SequenceRec* q = seqRec(seq);
    for (int c = 1; c <= Tree::childCount(seq); ++c) {
        TreeNode ch = Tree::childNode(seq, c);
        ChannelRec* r = chanRec(ch);
        r->usesParam1 = false;
        r->sameEverySweep = false;
        // A channel with this flag counts as changing: both marks stay false.
        if (r->lastSegAmpl)
            continue;
        bool all = true;
        for (int i = 1; i <= Tree::childCount(ch); ++i) {
            const SegmentRec* s = segRec(Tree::childNode(ch, i));
            // Level increments are ignored for source 1, whose level comes from the holding.
            if (q->useScanRates || s->durIncFactor != 1 || s->durInc != 0 ||
                (s->voltSource != 1 && (s->voltInc != 0 || s->voltIncFactor != 1))) {
                all = false;
                break;
            }
            if (s->durSource == 2 || (s->voltSource == 2 && r->daMode != NoStimulus))
                r->usesParam1 = true;
        }
        r->sameEverySweep = all;
    }
}

}  // namespace

// The channel whose segment durations apply: the channel itself if it is the first or has separate
// timing, otherwise the first channel of its sequence. Null is passed back, and is tested before
// the record is read.
TreeNode TimingChannel(TreeNode ch)
{
    if (!ch || chanRec(ch)->separateTiming || Tree::nodeIndex(ch) == 1)
        return ch;
    return Tree::childNode(Tree::parentNode(ch), 1);
}

// Returns true when the value lies outside the limit on either side, after reporting it; callers
// treat true as a refusal.
bool CheckAmplitude(const QString& label, double value, double limit, bool currentClamp, bool digital,
                    const Hooks& h)
{
    // NaN fails this comparison and goes on to be reported. The negated test further down then
    // calls it too large.
    if (std::fabs(value) <= limit)
        return false;
    if (digital) {
        error(h, label + QStringLiteral(": Amplitude too large, maximum is 65535."));
        return true;
    }
    const bool tooLarge = !(value <= limit);
    QString text = label + (currentClamp ? QStringLiteral(": Current") : QStringLiteral(": Voltage"));
    text += tooLarge ? QStringLiteral(" too large, maximum is: + ") : QStringLiteral(" too low, minimum is: - ");
    // The comparison used the raw numbers; only the text is scaled. In current clamp a limit of
    // 200 is printed from 2e-7 with the unit A.
    text += eng(currentClamp ? limit * 1e-9 : limit, 7).remove(QLatin1Char(' '));
    text += currentClamp ? QStringLiteral("A") : QStringLiteral("V");
    error(h, text);
    return true;
}

// The largest word with all bits up to highestBit set: 7 gives 255 and 15 gives 65535. The clamp
// keeps the result inside an int, since bit 30 gives 2147483647, and negative input counts as bit
// 0, giving 1.
int MaxDigitalWord(int highestBit)
{
    const int bits = std::clamp(highestBit, 0, 30) + 1;
    return int((1u << bits) - 1);
}

// An active input takes one trace, an analog one that stores leaks a second, and one that is
// written with leakStore 2 a further trace for each leak pulse: with 4 leaks that makes 6.
int CountTraces(TreeNode seq)
{
    const int leaks = seqRec(seq)->leaks;
    int count = 0;
    for (int c = 1; c <= Tree::childCount(seq); ++c) {
        const ChannelRec* r = chanRec(Tree::childNode(seq, c));
        if (r->adMode == AdOff)
            continue;
        ++count;
        if (r->adMode == AnalogInput && r->leakStore != 0) {
            ++count;
            if (r->write && r->leakStore == 2)
                count += leaks;
        }
    }
    return count;
}

// Copies the current channel's leak setting to the other bit channels, with one message for each
// that changes. Word outputs are left alone.
void SyncDigitalLeakPulses(TreeNode seq, TreeNode current, const Hooks& h)
{
    const bool on = chanRec(current)->leakPulsesOn;
    for (int c = 1; c <= Tree::childCount(seq); ++c) {
        TreeNode ch = Tree::childNode(seq, c);
        ChannelRec* r = chanRec(ch);
        if (ch == current || r->daMode != DigitalOutput || r->leakPulsesOn == on)
            continue;
        error(h, QStringLiteral("Leak pulses must be the same for all Digital-Bit channels."));
        r->leakPulsesOn = on;
    }
}

// Brings a digital channel's segments into the form that a bit or word output can have; other
// channels return untouched. Within CheckRules a bad bit number has been refused by checkOutput
// before this runs, so the bit test matters to direct callers.
void NormalizeDigitalChannel(TreeNode ch, const Limits& lim, const Hooks& h)
{
    ChannelRec* r = chanRec(ch);
    if (!IsDigital(r))
        return;
    r->flags &= uint16_t(~(StimScale | Relative | LockIn | ChannelFlag::Chirp));
    const bool bitOutOfRange =
        r->daMode == DigitalOutput && (r->digOutBit < 0 || r->digOutBit > std::min(15, lim.maxDigOutBit));
    const double maxWord = MaxDigitalWord(std::min(15, lim.maxDigOutBit));
    for (int i = 1; i <= Tree::childCount(ch); ++i) {
        SegmentRec* s = segRec(Tree::childNode(ch, i));
        if (s->segClass != Constant && s->segClass != Continuous)
            s->segClass = Constant;
        // With source 0 the segment's own voltage counts, which is the value adjusted below.
        if (s->voltSource == 1)
            s->voltSource = 0;
        if (r->daMode == DigitalWordOut) {
            // Rounded before it is limited: with bits up to 7, 300.4 becomes 300 and then 255 with
            // a message, while -3 becomes 0 without one.
            double v = std::round(s->voltage);
            if (v > maxWord) {
                error(h, QStringLiteral("Digital word out of range."));
                v = maxWord;
            }
            s->voltage = std::max(0.0, v);
        } else if (bitOutOfRange) {
            error(h, QStringLiteral("Digital bit out of range."));
            s->voltage = 0;
        } else {
            // Only the sign of a bit level survives: 5 becomes 1 and -0.2 becomes -1.
            s->voltage = s->voltage > 0 ? 1 : s->voltage < 0 ? -1 : 0;
        }
        s->voltIncMode = 0;
        s->voltInc = 0;
        s->voltIncFactor = 1;
    }
}

namespace {

bool CheckRules(Tree* tree, TreeNode seq, const Limits& lim, const Hooks& h)
{
    if (!seq)
        return false;
    SequenceRec* q = seqRec(seq);
    // Cleared first, so that each early return below leaves the sequence marked as not runnable.
    q->valid = 0;
    const int channels = Tree::childCount(seq);
    if (channels < 1)
        return fail(h, QStringLiteral("A Sequence must have at least 1 Channel."));

    // Analog outputs take a stimulus slot each, while all digital channels share one: three analog
    // and two digital channels need four.
    int outputs = 0;
    bool digital = false;
    for (int c = 1; c <= channels; ++c) {
        const ChannelRec* r = chanRec(Tree::childNode(seq, c));
        outputs += r->daMode == AnalogOutput ? 1 : 0;
        digital = digital || IsDigital(r);
    }
    // Stimulus slots past MaxStimTraces do not exist: the sequence cannot run.
    if (outputs + (digital ? 1 : 0) > lim.maxStimTraces)
        return fail(h, QStringLiteral("Asking for more DAC channels than what is supported."));

    // Without probes the template setting is switched off silently; with them, channel 1 must not
    // store each leak.
    if (q->htTemplate && lim.probes <= 0)
        q->htTemplate = false;
    else if (q->htTemplate && chanRec(Tree::childNode(seq, 1))->leakStore == 2)
        return fail(h, QStringLiteral("A HT-Template cannot store each leak."));

    double tmin = 0;
    int inputs = 0;
    if (!SeqCheck::SampleIntervalLimits(seq, false, tmin, inputs))
        return fail(h, QString::fromStdString(SeqCheck::Message()));
    // The factor lets an interval pass that misses the minimum only by rounding. Answer 1, the
    // first button, accepts the correction; another answer, or no hook to ask, refuses without an
    // error line.
    if (q->sampleInterval < tmin * 0.99999) {
        const QString text = QStringLiteral("Sample interval too short, minimum is %1 µs for %2 input channels.")
                                 .arg(tmin * 1e6, 0, 'g')
                                 .arg(inputs);
        if (!h.choice || h.choice(text, QStringLiteral("Set Min."), QStringLiteral("Cancel")) != 1)
            return false;
        q->sampleInterval = tmin;
    } else if (q->sampleInterval > 1.00001) {
        const QString text =
            QStringLiteral("Sample interval too long, maximum is %1s for %2 input channels.").arg(1).arg(inputs);
        if (!h.choice || h.choice(text, QStringLiteral("Set Max."), QStringLiteral("Cancel")) != 1)
            return false;
        q->sampleInterval = 1;
    }

    // Channel 1 is the time base of the others, so it cannot be separate from it.
    chanRec(Tree::childNode(seq, 1))->separateTiming = false;
    // Only amplifier family 3 subtracts leaks itself.
    if (q->spareByte == 1 && StimLinks::AmplKind() != 3)
        q->spareByte = 0;
    q->lockInUsed = false;
    q->chirpUsed = false;
    bool daTaken[kDaNumbers] = {};
    // Kept as a double, so that the sum can pass 2^31 - 1 and still be compared.
    double bytes = 0;
    bool continuous = false, leakUsed = false;
    // The longest stored stimulus never exceeds the longest channel: the costly stored-duration
    // walk is only needed when the channels alone could exceed the sample limit.
    std::unordered_map<TreeNode, double> channelPoints;
    // Channels with shared timing have the same length, so it is worked out once for each timing
    // channel.
    auto pointsOf = [&](TreeNode timing) {
        const auto found = channelPoints.find(timing);
        if (found != channelPoints.end())
            return found->second;
        const double p = std::round(StimSweep::MaxChannelDuration(seq, timing) / q->sampleInterval);
        channelPoints.emplace(timing, p);
        return p;
    };
    double longestPoints = 0;
    for (int c = 1; c <= channels; ++c)
        longestPoints = std::max(longestPoints, pointsOf(TimingChannel(Tree::childNode(seq, c))));
    const double longest = longestPoints > lim.maxSamplePoints ? StimSweep::MaxStimDuration(seq)
                                                               : longestPoints * q->sampleInterval;
    ShortestCache shortestOf;

    for (int c = 1; c <= channels; ++c) {
        TreeNode ch = Tree::childNode(seq, c);
        ChannelRec* r = chanRec(ch);
        TreeNode timing = TimingChannel(ch);
        const double limit = h.outputRange ? h.outputRange(ch) : 0;
        if (Tree::childCount(ch) < 1)
            return fail(h, QStringLiteral("A channel must have at least 1 segment."));
        // The sample count follows the longest stimulus of the sequence, the stimulus points this
        // channel's own timing. Compression divides only the samples: 100000 with factor 10 count
        // as 10000.
        double samples = std::round(longest / q->sampleInterval);
        if (r->compressFactor > 1)
            samples = std::round(samples / r->compressFactor);
        const double points = pointsOf(timing);
        if (samples > lim.maxSamplePoints)
            return fail(h, QStringLiteral("Too many sample points."));
        if (points > lim.maxStimPoints)
            return fail(h, QStringLiteral("Too many stimulus points."));
        // A point takes 4 bytes when bit 0 of compressFlags is set, otherwise 2. The sum runs over
        // the channels and is tested at the end of each pass.
        bytes += points * ((r->compressFlags & 0x1) ? 4 : 2);

        if (r->photoTrace >= 1 && r->photoTrace <= 5) {
            QString message;
            if (!CheckPhotoChannel(seq, ch, true, true, message, lim, h))
                return fail(h, message);
        }
        if (r->adMode != AdOff && !checkInput(seq, ch, c, lim, h))
            return false;
        if (r->daMode != NoStimulus && !checkOutput(seq, ch, c, limit, daTaken, leakUsed, lim, h))
            return false;

        SegmentKinds kinds;
        // The order of the next calls matters: checkSegments finds the kinds that deriveKinds
        // needs, and may shorten durations before the amplitudes over the sweeps are worked out.
        if (!checkSegments(seq, ch, timing, kinds, continuous, shortestOf, h))
            return false;
        if (!deriveKinds(seq, ch, kinds, lim, h))
            return false;
        if (!checkAmplitudes(seq, ch, limit, h))
            return false;

        if (r->compressFactor < 1) {
            r->compressFactor = 1;
            return fail(h, QStringLiteral("Compression factor must be >= 1. Was set to 1."));
        }
        // Comes after the factor test, as the skip is limited to the factor minus 1.
        limitCompression(r);
        clearUnusedSides(ch);
        if (bytes > 2147483647.0)
            return fail(h, QStringLiteral("Total size of stimulus = ") + eng(bytes, 6) + QStringLiteral("Bytes.") +
                               QStringLiteral("It exceeds the maximum of 2 GBytes."));
    }

    // Can only be judged here, as the continuous segment and the leak pulses may be in different
    // channels.
    if (continuous) {
        if (leakUsed)
            return fail(h, QStringLiteral("No P/n leak correction during continuous acquisition."));
        q->contAcqOff = false;
    }
    char gapFree[128] = {};
    if (!GapFree::CheckSequence(seq, gapFree, sizeof gapFree))
        return fail(h, QString::fromLatin1(gapFree));
    for (int c = 1; c <= channels; ++c)
        NormalizeDigitalChannel(Tree::childNode(seq, c), lim, h);

    // Slots past maxTraces belong to the trace buffers: more traces cannot be acquired.
    const int traces = CountTraces(seq);
    if (traces > lim.maxTraces)
        return fail(h, QStringLiteral("Too many traces: %1 while maximum is %2.").arg(traces).arg(lim.maxTraces));

    if (tree)
        SeqCheck::SynchronizeSegments(tree, seq, false);
    // Runs after the digital channels are normalised, which sets their level increments to zero:
    // they then no longer count as changing because of those.
    markInvariance(seq);
    q->valid = 1;
    return true;
}

} // namespace

bool Check(Tree* tree, TreeNode seq, const Limits& lim, const Hooks& h)
{
    // The last error line of a refusal is its reason: a start refused later repeats it.
    QString last;
    // A copy, so that the caller's hooks stay as they are. The lambda refers to locals of this
    // call and must not outlive it.
    Hooks noting = h;
    noting.error = [&last, &h](const QString& text) {
        last = text;
        if (h.error)
            h.error(text);
    };
    const bool ok = CheckRules(tree, seq, lim, noting);
    // A pass, or a refusal without an error line such as a cancelled choice, hands over an empty
    // reason. Otherwise it is the prefix and the last message, cut to 255 bytes.
    if (seq)
        SeqCheck::NoteRefusal(seq, ok || last.isEmpty()
                                       ? std::string()
                                       : (SeqCheck::ErrorPrefix(seq, nullptr, false) + last.toStdString()).substr(0, 255));
    return ok;
}

}  // namespace SeqRules

/*
 * Connects the lock-in calculation with the stimulus, sweep and amplifier trees. The check
 * functions test a sequence and may repair its records in place, the preparation and label
 * functions fill in channels and traces, and the wave functions read cycle and amplitude for both.
 * ComputeSweep walks the traces of a sweep and gives them to ComputeTrace, which filters them and
 * passes the rest with their stimulus and input channels to LockInCalc. The settings are one
 * record shared with LockInCalc, so a change there counts at the next call. Questions, amplifier
 * tests and dialogs go through a table of function pointers whose slots may stay null.
 */
#include "analysis/LockInTraces.h"

#include "acquisition/StimSweep.h"
#include "amplifier/control/AmplChannels.h"
#include "analysis/LockInCalc.h"
#include "analysis/LockInDerived.h"
#include "analysis/LockInRecord.h"
#include "analysis/TraceMath.h"
#include "trees/PulsTree.h"
#include "app/Alert.h"
#include "base/LinkRegister.h"
#include "base/Runtime.h"
#include "trees/AmpTree.h"
#include "trees/NodeAccess.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace LockInTraces {

using namespace Stim;
using NodeAccess::NodeChild;
using NodeAccess::NodeChildCount;

namespace {
// Callers fill this through the reference from links(). A slot is tested before it is called, so a
// new slot needs its own fallback for null.
Links gLinks;
// ResetModule leaves this set, so a reset does not make InitModule run again.
bool gInit = false;

// An entry's position is its kind number minus one. Channel and trace records hold that number, so
// reordering the table would change the meaning of existing records.
struct KindInfo {
    const char* label;
    const char* unitVoltageClamp;
    const char* unitCurrentClamp;
};
// In current clamp the detected pair is an impedance: the kinds computed from it as it comes
// (GM, GS, DC, GP) are resistances there. The admittance and impedance kinds are turned into
// what their names say in either clamp mode, so they keep their units.
const KindInfo kKinds[14] = {
    {"CM", "F", "F"},           {"GM", "S", "Ohm"},         {"GS", "S", "Ohm"},          {"Real(Y)", "S", "S"},
    {"Imag(Y)", "S", "S"},      {"DC", "S", "Ohm"},         {"Avg", "A", "V"},           {"CV", "F", "F"},
    {"GP", "S", "Ohm"},         {"Admit(Y)", "S", "S"},     {"Phase", "\xB0", "\xB0"},   {"Real(Z)", "Ohm", "Ohm"},
    {"Imag(Z)", "Ohm", "Ohm"},  {"Imp|Z|", "Ohm", "Ohm"},
};

// Guards the kKinds[kind - 1] lookups: 0 would read before the table and 15 behind it.
bool IsKind(int32_t kind) { return kind >= 1 && kind <= 14; }

// high is the last index that may be written, not the size, so the buffer needs high + 1 bytes.
// With high = 3, "Phase" becomes "Pha" and the zero goes to text[3]. Callers therefore pass sizeof
// - 1.
void CopyText(const char* from, char* text, int32_t high)
{
    if (!text || high < 0)
        return;
    const size_t n = std::min(std::strlen(from), size_t(high));
    std::memcpy(text, from, n);
    text[n] = 0;
}

void Beep()
{
    if (gLinks.beep)
        gLinks.beep();
    else
        Alert::Beep();
}

void Show(const char* text)
{
    if (gLinks.ok)
        gLinks.ok(text);
    else
        Alert::Ok(text);
}

// "Adjust it" only when the first button was pressed.
bool AskAdjust(const char* text)
{
    const int answer = gLinks.choice ? gLinks.choice(text, "Adjust it", "", "Cancel", 1)
                                     : Alert::Choice(text, 0, "Adjust it", 0, "", 0, "Cancel", 0, 1);
    return answer == 1;
}

// Positions count from 1. A link of 0 or one past the last channel gives null, so callers can pass
// a stored link unchecked and test only the result.
TreeNode ChannelAt(TreeNode sequence, int32_t position)
{
    if (!sequence || position < 1 || position > NodeChildCount(sequence))
        return nullptr;
    return NodeChild(sequence, position);
}

// nearest(x) with x already known to fit; whole multiples are counted on the double.
double Nearest(double x) { return x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5); }

double SourceValue(double value, uint8_t source)
{
    // Sources 0 and 1 both mean the value stored in the channel. From 2 on the pool supplies it,
    // numbered one lower: source 3 asks for entry 2.
    if (source < 2)
        return value;
    double v = value;
    return StimPool::SourceValue(v, int32_t(source) - 1);
}

const LockInCalc::LockInRecord& P() { return LockInCalc::Params(); }
} // namespace

// The stimulus channel's second input ("Stimulus trace") is the int32 stored after its
// average cycles.
int32_t StimulusTraceSlot(TreeNode channel) { return channel ? chanRec(channel)->spareInt : 0; }

// ResetAmplStates copies bytes between these two types. Equal size is all that is tested here, so
// the order and types of the fields must be kept the same by hand.
static_assert(sizeof(LockInCalc::AmpLockIn) == sizeof(Amp::LockInBlock), "AmpLockIn is the state's lock-in block");

Links& links() { return gLinks; }
QG_LINK_TABLE("LockInTraces", &gLinks, choice, ok, beep, isCurrentChannel, isVoltageChannel, selectedAmplifier,
              checkSeries, setupDialog, showDialog, closeDialog);

// Kind 4 gives "LockIn_Real(Y)". A number outside 1 to 14 gives an empty text, so the buffer is
// set in either case.
void KindName(int32_t kind, char* text, int32_t high)
{
    if (!IsKind(kind)) {
        CopyText("", text, high);
        return;
    }
    char name[40];
    std::snprintf(name, sizeof name, "LockIn_%s", kKinds[kind - 1].label);
    CopyText(name, text, high);
}

void KindUnit(int32_t kind, bool currentClamp, char* text, int32_t high)
{
    // Outside 1 to 14 the buffer stays as it was, unlike in KindName, so a caller that may pass
    // such a number must fill it first.
    if (IsKind(kind))
        CopyText(currentClamp ? kKinds[kind - 1].unitCurrentClamp : kKinds[kind - 1].unitVoltageClamp, text, high);
}

const char* KindLabel(int32_t kind) { return IsKind(kind) ? kKinds[kind - 1].label : ""; }

bool IsLockInChannel(TreeNode channel)
{
    const ChannelRec* c = chanRec(channel);
    // In a virtual trace channel adChannel holds the lock-in kind. In other modes a number from 1
    // to 14 there does not count as one.
    return c && c->adMode == VirtualTrace && IsKind(c->adChannel);
}

bool IsLockInTrace(TreeNode trace)
{
    const Puls::TraceRec* t = static_cast<const Puls::TraceRec*>(trace);
    // A number from 1 to 14 in AdcChannel is not enough: without bit value 4 in DataKind it is not
    // taken as a lock-in kind.
    return t && (t->DataKind & 4) && IsKind(int16_t(t->AdcChannel));
}

bool IsLockInAvgTrace(TreeNode trace)
{
    return IsLockInTrace(trace) && static_cast<const Puls::TraceRec*>(trace)->AdcChannel == 7;
}

bool UseForLockIn(TreeNode channel) { return channel && (chanRec(channel)->flags & ChannelFlag::LockIn); }

bool LockInModeOff() { return P().LMode == LockInCalc::Off; }

TreeNode FindSourceChannel(TreeNode trace, TreeNode sequence)
{
    const Puls::TraceRec* t = static_cast<const Puls::TraceRec*>(trace);
    if (!t || !sequence)
        return nullptr;
    // A stored position decides alone. If it lies past the end of the sequence the result is null,
    // and the search below is not tried.
    if (t->SourceChannel > 0)
        return ChannelAt(sequence, t->SourceChannel);
    // Without a stored position the channel is found by input number, mode and DA link together.
    // When several channels match, the first one wins.
    for (int32_t i = 1; i <= NodeChildCount(sequence); ++i) {
        const ChannelRec* c = chanRec(ChannelAt(sequence, i));
        if (c->adChannel == t->AdcChannel && c->adMode == t->AdcMode && c->linkedChannel == t->DAChannel)
            return ChannelAt(sequence, i);
    }
    return nullptr;
}

// Kind 2 in both waves makes the square wave follow the sine: its cycle and both amplitudes are
// then taken from the sine fields. The channel must not be null, here and in the wave functions
// below.
bool BothLockInWaves(TreeNode channel)
{
    const ChannelRec* c = chanRec(channel);
    return c->sineKind == 2 && c->squareKind == 2;
}

double SinePeriod(TreeNode channel)
{
    const ChannelRec* c = chanRec(channel);
    // Unless the sine has kind 2 the period is that of the square wave, so the point count and the
    // duration checks serve both waves.
    return c->sineKind == 2 ? c->sineCycle : c->squareCycle;
}

double SineAmplitude(TreeNode channel)
{
    const ChannelRec* c = chanRec(channel);
    return SourceValue(c->sineAmpl, c->sineSource);
}

double LockInAmplitude(TreeNode channel)
{
    // Makes the same choice as SinePeriod, so that amplitude and period describe the same wave.
    return chanRec(channel)->sineKind == 2 ? SineAmplitude(channel) : SquarePosAmplitude(channel);
}

double SquarePosAmplitude(TreeNode channel)
{
    if (BothLockInWaves(channel))
        return SineAmplitude(channel);
    const ChannelRec* c = chanRec(channel);
    return SourceValue(c->squarePosAmpl, c->squarePosSource);
}

// Three cases, tested in this order. A square that follows the sine gets the negated sine
// amplitude, and an asymmetric one gets its own stored value with its sign unchanged. Otherwise
// the positive value is mirrored: 0.01 with a source below 2 gives -0.01.
double SquareNegAmplitude(TreeNode channel)
{
    if (BothLockInWaves(channel))
        return -SineAmplitude(channel);
    const ChannelRec* c = chanRec(channel);
    if (IsAsymmetricSquare(channel))
        return SourceValue(c->squareNegAmpl, c->squareNegSource);
    return -SourceValue(c->squarePosAmpl, c->squareNegSource);
}

bool IsAsymmetricSquare(TreeNode channel)
{
    const ChannelRec* c = chanRec(channel);
    // A duration factor below 0.001 counts as not set. With square kind 1, 0.3 makes the wave
    // asymmetric with a duty factor of 0.3, while 0.0005 leaves it symmetric with 0.5. Kind 2 is
    // symmetric whatever the factor.
    return c->squareKind != 2 && c->squareDurFactor >= 0.001;
}

double SquareDutyFactor(TreeNode channel)
{
    return IsAsymmetricSquare(channel) ? chanRec(channel)->squareDurFactor : 0.5;
}

double SineCycle(TreeNode channel, double segmentCycle)
{
    const ChannelRec* c = chanRec(channel);
    // Kinds 0 and 2 use the cycle stored in the channel; the others take the cycle the caller
    // gives for the segment.
    return (c->sineKind != 0 && c->sineKind != 2) ? segmentCycle : c->sineCycle;
}

double SquareCycle(TreeNode channel, double segmentCycle)
{
    const ChannelRec* c = chanRec(channel);
    // Must come before the test of squareKind, which is also 2 here and would return the square's
    // own cycle.
    if (BothLockInWaves(channel))
        return c->sineCycle;
    return (c->squareKind != 0 && c->squareKind != 2) ? segmentCycle : c->squareCycle;
}

// A period of 1 ms sampled every 10 us gives 100 points. A negative period also returns true, with
// a negative count, so callers must test for points <= 0 as well.
bool PointsPerCycle(double period, double dt, int32_t& points)
{
    points = 0;
    // Written as a negation so that NaN is refused along with zero and negative intervals. The
    // range test below does the same for NaN and infinity, before the ratio is made an integer.
    if (!(dt > 0.0))
        return false;
    const double r = period / dt;
    if (!(std::fabs(r) < 2147483647.0))
        return false;
    points = RoundReal(r);
    return true;
}

// Makes segment durations, increments and factors fit whole lock-in periods. With quiet the
// misfits are repaired without a question; otherwise the user is asked once and a refusal makes
// the result false. Changes go straight into the records and are not taken back when the call ends
// with false.
bool CheckSinePoints(TreeNode sequence, TreeNode channel, bool quiet)
{
    if (!UseForLockIn(channel))
        return true;
    // The segments come from the timing channel, while cycle and average stay those of the channel
    // being checked.
    const TreeNode timing = StimSweep::TimingChannel(channel);
    if (!timing || !sequence)
        return false;
    ChannelRec* c = chanRec(channel);
    const double dt = seqRec(sequence)->sampleInterval;
    int32_t points = 0;
    // A period shorter than the sample interval can end up here: 4 us at 10 us is a ratio of 0.4,
    // which gives 0 points.
    if (!PointsPerCycle(SinePeriod(channel), dt, points) || points <= 0) {
        if (!quiet) {
            Beep();
            Show("LockIn: zero points per cycle!");
        }
        return false;
    }
    // The average multiplies the period further down, so 0 would make the length that durations
    // are divided by zero.
    if (c->lockInAverage < 1)
        c->lockInAverage = 1;

    // ask tells that the one question is still open, answer holds what the user chose, and result
    // turns false once a needed change was refused.
    bool result = true, ask = true, answer = false;
    char text[256];
    if (!quiet && points > kMaxPoints) {
        std::snprintf(text, sizeof text,
                      "Too many sine points per cycle for Lock In! Max = %d points. Do you want to adjust it?",
                      int(kMaxPoints));
        // This question uses up the single one allowed, so its answer also decides about the
        // segments below.
        ask = false;
        if (AskAdjust(text)) {
            const double period = SinePeriod(channel) * points / kMaxPoints;
            PointsPerCycle(period, dt, points);
            if (points > kMaxPoints)
                points = kMaxPoints;
            // Built from whole samples, so that the new cycle is an exact multiple of the sample
            // interval. At the limit of 100000 points and 10 us it is 1 s.
            const double adjusted = dt * points;
            if (c->squareLockIn)
                c->squareCycle = adjusted;
            else
                c->sineCycle = adjusted;
            answer = true;
        } else {
            answer = false;
            result = false;
        }
    }

    // One question per call: the first answer holds for every later item.
    auto settle = [&](const char* question, auto adjust) {
        if (quiet) {
            adjust();
        } else if (ask) {
            Beep();
            ask = false;
            answer = AskAdjust(question);
            if (answer)
                adjust();
            else
                result = false;
        } else if (answer) {
            adjust();
        } else {
            result = false;
        }
    };

    for (int32_t k = 1; k <= NodeChildCount(timing); ++k) {
        SegmentRec* s = segRec(NodeChild(timing, k));
        if (s->segClass == Continuous)
            continue;
        // Read only now, since the cycle may have been changed above. This is the length that
        // durations must be a multiple of: a 1 ms period with an average of 5 gives 5 ms.
        const double lock = SinePeriod(channel) * c->lockInAverage;
        if (!(lock > 0.0)) {
            Beep();
            Show("Duration must be > 0s for a Sine-Cycle.");
            return false;
        }
        const double rd = s->duration / lock;
        // The tolerance applies to the ratio, not to seconds. With 5 ms, a duration of 12.3 ms
        // gives 2.46 and is adjusted to 10 ms. The lower bound turns 2 ms into 5 ms, where
        // rounding alone would give 0.
        if (std::fabs(rd - Nearest(rd)) >= 2e-5) {
            std::snprintf(text, sizeof text, "Segment Duration is not an integer multiple of the sine cycle%s. Do you want to adjust it?",
                          c->lockInAverage > 1 ? " * average" : "");
            settle(text, [&] { s->duration = std::max(Nearest(rd) * lock, lock); });
        }
        const double ri = s->durInc / lock;
        // An increment of 0 is a whole multiple and passes untouched. One of 1 ms with a 5 ms
        // length rounds to 0 and is raised to 5 ms.
        if (std::fabs(ri - Nearest(ri)) >= 1e-5)
            settle("Delta t-Increment is not an integer multiple of the sine cycle. Do you want to adjusted it?",
                   [&] { s->durInc = std::max(Nearest(ri) * lock, lock); });
        // This factor has no unit and is compared with whole numbers directly: 1.4 becomes 1, and
        // 0.3 is raised to 1.
        if (std::fabs(s->durIncFactor - Nearest(s->durIncFactor)) >= 1e-5)
            settle("Delta t-Factor is not an integer multiple of the sine cycle. Do you want to adjusted it?",
                   [&] { s->durIncFactor = std::max(Nearest(s->durIncFactor), 1.0); });
    }
    return result;
}

// Follows two links: from the lock-in channel to its input, and from there to the stimulus. The
// first failure shows its message and ends the check.
bool CheckLinkChannel(TreeNode sequence, TreeNode channel)
{
    const TreeNode input = ChannelAt(sequence, chanRec(channel)->linkedChannel);
    const LockInCalc::LockInRecord& p = P();
    // The kind of input matters only when the amplifier's lock-in is available, calibration is not
    // manual and no parent trace is set. Current clamp (mode 2) needs a voltage input, the other
    // modes a current input.
    if (LockInCalc::LockInAvailable() && p.Calibration != LockInCalc::Manual && p.ParentTrace == 0) {
        if (chanRec(channel)->amplMode == 2) {
            bool flag = false;
            const bool voltage = input && (gLinks.isVoltageChannel ? gLinks.isVoltageChannel(input)
                                                                   : AmplChannels::MarkVoltageMonitor(*chanRec(input), flag));
            if (!voltage) {
                Show("The LINK channel of LockIn trace must point to a voltage channel!");
                return false;
            }
        } else {
            bool flag = false;
            const bool current = input && (gLinks.isCurrentChannel ? gLinks.isCurrentChannel(input)
                                                                   : AmplChannels::MarkCurrentMonitor(*chanRec(input), flag));
            if (!current) {
                Show("The LINK channel of a LockIn trace must point to a current channel!");
                return false;
            }
        }
    }
    // A missing input gives no stimulus either, so a broken first link that passed the block above
    // is still refused here.
    const TreeNode stimulus = input ? ChannelAt(sequence, chanRec(input)->linkedChannel) : nullptr;
    if (!stimulus || !UseForLockIn(stimulus)) {
        Show("\"use for LockIn\" is not set in LINK channel of the ADC channel!");
        return false;
    }
    const ChannelRec* s = chanRec(stimulus);
    // A second input trace needs manual calibration and a skip count above 0; either one missing
    // refuses the sequence.
    if (StimulusTraceSlot(stimulus) > 0) {
        if (p.Calibration == LockInCalc::Manual) {
            if (s->lockInSkip <= 0) {
                Show("\"LockIn_Skip\" must be > 0 when using second input trace.");
                return false;
            }
        } else {
            Show("\"Stimulus trace\" allowed only with manual calibration.");
            return false;
        }
    }
    return true;
}

bool CheckSeriesChannel(TreeNode sequence, TreeNode stimulusChannel, TreeNode inputChannel)
{
    ChannelRec* s = chanRec(stimulusChannel);
    LockInCalc::LockInRecord& p = LockInCalc::Params();
    // Tested before the overrides are written, so a refused combination leaves the stimulus record
    // unchanged.
    if (s->amplMode == 2 && p.Calibration == LockInCalc::Calculated) {
        Beep();
        Show("LockIn: \"Calculated Calibration\" not allowed in current clamp mode.");
        return false;
    }
    // Written before the amplifier's check, so that it sees the values that will be used.
    if (p.SetVrev)
        s->lockInVRev = p.Vrev;
    if (p.SetSkip)
        s->lockInSkip = p.Skip;
    if (!gLinks.checkSeries)
        return true;
    // The settings are handed over before the check and fetched back after it. The result is held
    // in ok so that the fetch also happens when the check fails.
    LockInCalc::ShareWithAmplifier();
    const bool ok = gLinks.checkSeries(sequence, stimulusChannel, inputChannel);
    LockInCalc::TakeFromAmplifier();
    return ok;
}

// Reduces the input to one point per averaged group of periods: 100 points per period with an
// average of 5 gives a factor of 500. The averaged sine, kind 7, keeps its full number of points.
void SetCompression(TreeNode sequence, TreeNode channel)
{
    ChannelRec* c = chanRec(channel);
    if (c->lockInAverage < 1)
        c->lockInAverage = 1;
    if (c->adChannel == 7) {
        c->compressFactor = 1;
        return;
    }
    const TreeNode stimulus = StimSweep::ChannelStimChannel(channel, sequence);
    int32_t points = 0;
    // Without a stimulus, or when the points cannot be counted, points stays 0 and the factor ends
    // as 1.
    if (stimulus)
        PointsPerCycle(SinePeriod(stimulus), seqRec(sequence)->sampleInterval, points);
    // Multiplied in 64 bits because the product can exceed 32: 100000 points times 30000 is
    // 3000000000, which is then replaced by 1.
    const int64_t factor = stimulus ? int64_t(points) * chanRec(stimulus)->lockInAverage : 0;
    c->compressFactor = (factor <= 0 || factor > std::numeric_limits<int32_t>::max()) ? 1 : int32_t(factor);
}

void PrepareTraceChannel(TreeNode sequence, TreeNode channel)
{
    ChannelRec* c = chanRec(channel);
    c->leakStore = 0;
    c->compressFlags = 1;
    c->compressSkip = 0;
    c->compressOffset = 0;
    if (c->adChannel == 7)
        c->compressFactor = 1;
    else
        SetCompression(sequence, channel);
    KindUnit(c->adChannel, c->amplMode == 2, c->adUnit, int32_t(sizeof c->adUnit) - 1);
    char* text = c->buildInstruction;
    // The field may be filled to its last byte. Ending it here keeps strchr and strlen inside the
    // array.
    text[sizeof c->buildInstruction - 1] = 0;
    const char* semi = std::strchr(text, ';');
    // Drops what stands before the first semicolon and keeps the semicolon: "abc;def" becomes
    // ";def". Source and target overlap, hence memmove, and the + 1 moves the final zero along.
    if (semi && semi != text)
        std::memmove(text, semi, std::strlen(semi) + 1);
}

void LabelTrace(TreeNode trace, int32_t kind)
{
    if (!IsKind(kind))
        return;
    Puls::TraceRec* t = static_cast<Puls::TraceRec*>(trace);
    char label[40];
    // Kind 4 on amplifier 2 becomes "Real(Y)_2"; an index below 1 gives the plain "Real(Y)".
    if (t->AmplifierIndex >= 1)
        std::snprintf(label, sizeof label, "%s_%d", KindLabel(kind), int(t->AmplifierIndex));
    else
        std::snprintf(label, sizeof label, "%s", KindLabel(kind));
    CopyText(label, t->Label, int32_t(sizeof t->Label) - 1);
    KindUnit(kind, t->RecordingMode == 4, t->YUnit, int32_t(sizeof t->YUnit) - 1);
}

bool LabelTraceFromChannel(TreeNode trace, TreeNode channel)
{
    LabelTrace(trace, chanRec(channel)->adChannel);
    // Looks at the trace, not the channel, so AdcChannel must be set before the call, as
    // SetupAcquiredTrace does.
    return static_cast<Puls::TraceRec*>(trace)->AdcChannel == 7;
}

bool SetupAcquiredTrace(TreeNode trace, TreeNode channel)
{
    const ChannelRec* c = channel ? chanRec(channel) : nullptr;
    Puls::TraceRec* t = static_cast<Puls::TraceRec*>(trace);
    // All refusals come before the first write, so a trace that is turned down keeps its contents.
    if (!t || !c || c->adMode != VirtualTrace || !IsKind(c->adChannel))
        return false;
    t->AdcMode = VirtualTrace;
    t->AdcChannel = c->adChannel;
    // FindSourceChannel goes straight to this position, without comparing input numbers.
    t->SourceChannel = c->linkedChannel;
    t->DataKind = int16_t(t->DataKind | Puls::KindVirtual);
    t->DataFormat = 2;
    // A series that is not stored keeps its mark in front of the label.
    const bool unstored = t->Label[0] == '#';
    // Overwrites Label, which is why the mark had to be read before this call.
    LabelTraceFromChannel(trace, channel);
    if (unstored) {
        // The rest of the array is zero. Two bytes fewer than the size are copied, one for the
        // mark and one for the final zero, so a label that fills the field loses its last
        // character.
        char label[sizeof t->Label] = "#";
        std::memcpy(label + 1, t->Label, sizeof t->Label - 2);
        std::memcpy(t->Label, label, sizeof t->Label);
    }
    return true;
}

// Calibration and piecewise values are stored as 0 when their flag is not set, so that old numbers
// cannot pass for a valid calibration. The total phase shift and attenuation are stored in either
// case.
void StoreAmplState(LockInCalc::AmpLockIn& part)
{
    const LockInCalc::LockInCalState& cal = LockInCalc::CalState();
    const LockInCalc::LockInRecord& p = P();
    part.CalValid = cal.CalValid;
    part.CalPhase = cal.CalValid ? p.IntPhase : 0.0;
    part.CalAttenuation = cal.CalValid ? p.IntAttenuation : 0.0;
    // Must be set before the three lines below, which read it from part. A valid piecewise result
    // counts only while that mode is selected.
    part.PLValid = cal.PLValid && p.LMode == LockInCalc::PiecewiseLinear;
    part.PLPhase = part.PLValid ? LockInCalc::PLPhaseValue() : 0.0;
    part.PLY1 = part.PLValid ? cal.PLY1 : 0.0;
    part.PLY2 = part.PLValid ? cal.PLY2 : 0.0;
    part.UsedPhaseShift = p.TotPhaseShift;
    part.UsedAttenuation = p.TotAttenuation;
    part.Mode = p.LMode;
    part.CalibrationMode = p.Calibration;
}

void ResetAmplStates(int32_t ampSeries)
{
    // Every state of the series, up to the first missing number: the number of amplifier
    // series says nothing about how many states one series holds.
    for (int32_t n = 1;; ++n) {
        TreeNode state = AmpBndl::FindState(ampSeries, n);
        if (!state)
            break;
        Amp::StateRec* s = static_cast<Amp::StateRec*>(state);
        LockInCalc::AmpLockIn part;
        // The block is read first, so bytes that StoreAmplState does not set survive the write
        // back. Copying through a local variable avoids treating one type as the other.
        std::memcpy(&part, &s->LockIn, sizeof part);
        StoreAmplState(part);
        std::memcpy(&s->LockIn, &part, sizeof part);
    }
}

// Changes the stimulus record itself. Without its flag set, a value stays as the channel has it.
void ApplyOverrides(TreeNode stimulusChannel)
{
    ChannelRec* s = chanRec(stimulusChannel);
    if (P().SetVrev)
        s->lockInVRev = P().Vrev;
    if (P().SetSkip)
        s->lockInSkip = P().Skip;
}

// True also means that there was nothing to do, so a sweep goes on past unsuitable traces. False
// comes from a missing amplifier state or from the calculation itself.
bool ComputeTrace(TreeNode series, TreeNode sweep, TreeNode trace, TreeNode sequence, bool applyOverrides)
{
    if (LockInModeOff() || !series || !sweep || !trace || !sequence || !seqRec(sequence)->lockInUsed)
        return true;
    if (!PulsTree::IsIncluded(trace) || !LockInCalc::UsesTrace(sequence, trace))
        return true;
    const Puls::TraceRec* t = static_cast<const Puls::TraceRec*>(trace);
    if (LockInCalc::LockInAvailable()) {
        TreeNode state = AmpBndl::FindState(static_cast<const Puls::SeriesRec*>(series)->AmplStateSeries,
                                            t->AmplifierIndex);
        if (!state)
            return false;
        // A bit mask of amplifiers, the lowest bit being amplifier 1: a mask of 5 selects 1 and 3.
        // With 0, only traces of the amplifier selected in the state are computed. The index range
        // is tested first, so the shift stays within 16 bits.
        const uint16_t set = P().AmplifierSet;
        if (set == 0) {
            if (gLinks.selectedAmplifier && gLinks.selectedAmplifier(state) != t->AmplifierIndex)
                return true;
        } else if (t->AmplifierIndex < 1 || t->AmplifierIndex > 16 || !(set & (1u << (t->AmplifierIndex - 1)))) {
            return true;
        }
    }
    TreeNode stimulus = StimSweep::TraceStimChannel(trace, sequence);
    TreeNode input = StimSweep::TraceChannel(trace, sequence);
    if (!stimulus || !input || chanRec(stimulus)->daMode != AnalogOutput || !UseForLockIn(stimulus) ||
        !(chanRec(stimulus)->sineLockIn || chanRec(stimulus)->squareLockIn) ||
        !TraceMath::LockInAllowed(chanRec(input)->buildInstruction) || !t->SampleBuffer || t->LoadedPoints <= 0)
        return true;
    // Has to precede the computation, which receives this same stimulus record.
    if (applyOverrides)
        ApplyOverrides(stimulus);
    return LockInCalc::ComputeSweep(sequence, stimulus, input, series, sweep, trace, applyOverrides);
}

bool ComputeSweep(TreeNode series, TreeNode sweep, TreeNode sequence, bool applyOverrides, bool derivedOnly)
{
    if (LockInModeOff() || !series || !sweep || !sequence || !seqRec(sequence)->lockInUsed)
        return true;
    // Computes CV and GP again for the sweep without visiting the source traces.
    if (derivedOnly) {
        LockInDerived::ComputeCVGP(series, sweep, sequence);
        return true;
    }
    int32_t slot = 0;
    TreeNode trace = nullptr;
    // The first failing trace ends the walk, so the traces after it are not computed.
    while (PulsTree::NextTraceBySlot(sweep, slot, trace))
        if (!ComputeTrace(series, sweep, trace, sequence, applyOverrides))
            return false;
    return true;
}

bool OpenLockInDialog(bool interactive)
{
    // Runs even when no dialog is linked, in which case the result is false.
    LockInCalc::Activate(interactive);
    return gLinks.setupDialog ? gLinks.setupDialog() : false;
}

void ShowLockInDialog()
{
    if (gLinks.showDialog)
        gLinks.showDialog();
}

void CloseLockInDialog()
{
    if (gLinks.closeDialog)
        gLinks.closeDialog();
}

void ResetModule() { LockInCalc::ResetModule(); }

void InitModule()
{
    if (gInit)
        return;
    // Set before the call, so that a nested call to InitModule returns at once.
    gInit = true;
    LockInCalc::InitModule();
}

} // namespace LockInTraces

// Segment waveforms of the stimulus generator and the conversions every analog level
// passes before it becomes a DA sample.
#include "acquisition/StimGen.h"
#include "acquisition/StimSweep.h"

#include "base/ArrayPrims.h"
#include "base/Runtime.h"
#include "settings/Settings.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Stim;

namespace StimGen {

namespace {

// Goes false when a DA formula fails in DacConvert and stays false until ResetConversions. The
// flag is shared by the channels, so after one failure every conversion in DacMode 2 gives 0,
// whatever its channel.
bool gConversionsOk = true;
// Keeps the illegal-table message to one per build, since LookupValue runs for each sample. Unlike
// a formula failure, an illegal table leaves gConversionsOk untouched.
bool gLookupReported = false;

// Channel flag tested by Segment: such a channel plays its holding in place of its segments' own
// levels.
constexpr uint16_t kInactiveInTemplate = 0x4000;


// The conversion of one channel, resolved once per waveform: the factor kind stays a plain
// multiplication in the sample loops.
struct Conversion {
    enum Kind { None, Photo, Factor, Table } kind = None;
    double factor = 1;
    int da = 0;

    explicit Conversion(TreeNode ch)
    {
        const ChannelRec* c = chanRec(ch);
        da = c->daChannel;
        // The wavelength flag is tested first, so a channel that also has DA scaling takes the
        // photo conversion alone. DacValue looks at the scaling flag only and can therefore give
        // another result for the same channel.
        if (c->flags & ChannelFlag::Wavelength) {
            kind = Photo;
        } else if ((c->flags & ChannelFlag::DaScaling) && da >= 0 && da < Settings::kDacChannels) {
            const Settings::DacTheoRec& d = Settings::values().dacTheo[da];
            // Both modes depend on the sample's value, so they go through DacConvert per sample;
            // any other mode is one factor, read here once. A DA number out of range leaves the
            // kind at None and the level unchanged.
            if (d.DacMode == 1 || d.DacMode == 2) {
                kind = Table;
            } else {
                kind = Factor;
                factor = d.Factor;
            }
        }
    }
    double operator()(double x) const
    {
        switch (kind) {
        case Photo:
            return StimLinks::PhotoConvertOutput(x);
        case Factor:
            return x * factor;
        case Table:
            return DacConvert(x, da, true);
        default:
            return x;
        }
    }
};

} // namespace

bool ConversionsOk() { return gConversionsOk; }

void ResetConversions()
{
    gConversionsOk = true;
    gLookupReported = false;
}

// Returns the value one place after the first threshold that lies below x, so the thresholds must
// descend. With thresholds 10, 5, 0 and count 2, x = 7 passes at i = 1 and gives value[2]; x = 5
// does not exceed 5 and gives value[3]; x = -1 passes nowhere and gives value[4].
double LookupValue(double x, const StimLinks::LookupTable& t)
{
    if (!t.valid)
        return 0;
    // Pair c + 2 is read, so a table of more than 58 pairs has no room for its answer.
    if (t.count < 0 || t.count + 2 >= StimLinks::kLookupPairs) {
        if (!gLookupReported) {
            gLookupReported = true;
            StimLinks::WriteError("StimGen.LookupValue: lookup table has an illegal number of pairs.");
        }
        return 0;
    }
    for (int i = 0; i <= t.count; ++i)
        if (x > t.threshold[i])
            return t.value[i + 1];
    return t.value[t.count + 2];
}

double DacConvert(double x, int da, bool enabled)
{
    if (!enabled || da < 0 || da > 7)
        return x;
    const Settings::DacTheoRec& d = Settings::values().dacTheo[da];
    if (d.DacMode == 1)
        return LookupValue(x, StimLinks::Lookup(da));
    if (d.DacMode == 2) {
        // After the first failure of a build every further sample fails the same way: the
        // build is refused, so nothing is evaluated again.
        if (!gConversionsOk)
            return 0;
        // The record's text may fill its 256 bytes without a terminator, so it is copied and
        // closed before it is evaluated.
        char text[257];
        std::memcpy(text, d.TextBuffer, 256);
        text[256] = 0;
        double result = 0;
        char message[256] = {};
        int position = 0;
        if (StimLinks::Evaluate(text, x, result, message, sizeof message, position))
            return result;
        gConversionsOk = false;
        const std::string line = std::string(message) + " at position " + std::to_string(position + 1);
        StimLinks::WriteError(line.c_str());
        return 0;
    }
    return x * d.Factor;
}

double DacValue(double level, TreeNode ch)
{
    const ChannelRec* c = chanRec(ch);
    return DacConvert(level, c->daChannel, (c->flags & ChannelFlag::DaScaling) != 0);
}

double Converted(TreeNode ch, double level) { return Conversion(ch)(level); }

void Constant(TreeNode ch, double level, int32_t count, float* samples)
{
    FillFloat(samples, count, Converted(ch, level));
}

// Each step is added before its sample is written, so the ramp leaves out its start and reaches
// its end: from 0 to 10 in 5 samples gives 2, 4, 6, 8, 10. Note that the end comes before the
// start in the arguments.
void Ramp(TreeNode ch, double end, double start, int32_t count, float* samples)
{
    if (count <= 0)
        return;
    const Conversion conv(ch);
    const double step = (end - start) / count;
    double x = start;
    for (int32_t i = 0; i < count; ++i) {
        x += step;
        // The conversion is applied to each point and not to the two ends, because a table or
        // formula need not be linear.
        samples[i] = float(conv(x));
    }
}

// Expects the first cycle to be in the buffer already and copies it forward, cycle j being shifted
// by (j - 1) * step. With cycle 4 and total 10, samples 4 to 7 are one full copy and samples 8 and
// 9 come from the start of the first cycle.
void RepeatCycle(double step, int32_t cycle, int32_t total, float* samples)
{
    if (cycle <= 0 || total <= 0)
        return;
    const int32_t m = total / cycle;
    for (int32_t j = 2; j <= m; ++j) {
        float* dst = samples + int64_t(j - 1) * cycle;
        if (step == 0) {
            std::memcpy(dst, samples, size_t(cycle) * sizeof(float));
        } else {
            const double shift = (j - 1) * step;
            for (int32_t i = 0; i < cycle; ++i)
                dst[i] = float(samples[i] + shift);
        }
    }
    const int32_t rest = total % cycle;
    if (m > 0 && rest > 0)
        std::memcpy(samples + int64_t(m) * cycle, samples, size_t(rest) * sizeof(float));
}

// The period is rounded to whole samples so that one computed cycle can be copied: a period of
// 0.01 at an interval of 0.00005 is 200 samples. The phase starts at 0 in each segment.
void Sine(TreeNode seq, TreeNode ch, double base, double duration, int32_t count, float* samples)
{
    const double dt = seqRec(seq)->sampleInterval;
    const double a = StimLinks::SineAmplitude(ch);
    const int32_t c = dt > 0 ? RoundReal(StimLinks::SinePeriod(ch, duration) / dt) : 0;
    const Conversion conv(ch);
    if (c <= 0) {
        // No cycle to play: the segment rests at its level instead of keeping stale samples.
        FillFloat(samples, count, conv(base));
        return;
    }
    const int32_t first = std::min(count, c);
    for (int32_t i = 0; i < first; ++i)
        samples[i] = float(conv(base + a * std::sin(2 * M_PI * i / c)));
    if (c < count)
        RepeatCycle(0, c, count, samples);
}

void Square(TreeNode seq, TreeNode ch, TreeNode seg, int n, double base, double duration, int32_t count,
            float* samples)
{
    const double dt = seqRec(seq)->sampleInterval;
    const Conversion conv(ch);
    int32_t c = dt > 0 ? RoundReal(StimLinks::SquarePeriod(ch, duration) / dt) : 0;
    // A period longer than the segment is cut to it, so the fill below stays within count. The
    // duty is then taken of the cut cycle: 100 samples at a fraction of 0.25 are 25 high and 75
    // low.
    c = std::min(c, count);
    const int32_t k = RoundReal(c * StimLinks::SquareDutyFraction(ch));
    if (c <= 0 || k > count) {
        FillFloat(samples, count, conv(base));
        return;
    }
    // In a sweep whose increment is negative the sign mirrors the whole wave: both amplitudes and
    // the staircase from cycle to cycle change direction.
    const int s = StimSweep::IncrementSign(n, seq, seg);
    const double step = s * chanRec(ch)->squareBaseIncr;
    const float high = float(conv(base + s * StimLinks::SquarePosAmplitude(ch)));
    const float low = float(conv(base + s * StimLinks::SquareNegAmplitude(ch)));
    for (int32_t i = 0; i < c; ++i)
        samples[i] = i < k ? high : low;
    RepeatCycle(step, c, count, samples);
}

// The wave may begin before its segment: up to preRoom samples in front of samples[0] are
// overwritten with the lead-in. The caller must pass no more room than the buffer holds before
// this segment.
void Chirp(TreeNode seq, TreeNode ch, TreeNode seg, int n, double base, double duration, int32_t count,
           float* samples, int32_t preRoom)
{
    const double a = StimLinks::ChirpAmplitude(ch);
    const Conversion conv(ch);
    if (a == 0) {
        FillFloat(samples, count, conv(base));
        return;
    }
    std::vector<float> pre(size_t(std::max(preRoom, 0)));
    int q = 0;
    StimLinks::ChirpWave(seq, ch, seg, n, duration, count, samples, pre.data(), std::max(preRoom, 0), q);
    for (int32_t i = 0; i < count; ++i)
        samples[i] = float(conv(base + a * samples[i]));
    // The lead-in keeps its time order, with pre[q - 1] landing directly before samples[0].
    for (int i = 0; i < q; ++i)
        samples[i - q] = float(conv(base + a * pre[size_t(i)]));
}

// Changes only the bits it owns and keeps the rest of each word, so several channels can share one
// buffer. For a single-bit channel a positive level sets the bit, a negative one clears it and 0
// leaves it as it is.
void DigitalValues(TreeNode ch, double level, int32_t count, uint16_t* words)
{
    if (!words || count <= 0)
        return;
    const ChannelRec* c = chanRec(ch);
    const int b = std::clamp(StimLinks::MaxDigitalBit(), 0, 15);
    const uint16_t mask = uint16_t((1u << (b + 1)) - 1);
    uint16_t keep = 0xFFFF, set = 0;
    if (c->daMode == DigitalOutput) {
        const int bit = c->digOutBit;
        if (bit < 0 || bit > 15 || level == 0)
            return;
        // A bit above the highest usable one gives an empty mask, and the words then stay
        // unchanged for either sign.
        const uint16_t m = uint16_t((1u << bit) & mask);
        if (level > 0)
            set = m;
        else
            keep = uint16_t(~m);
    } else {
        keep = uint16_t(~mask);
        // The level is cut to the usable bits: with highest bit 7, level 300 (0x12C) writes 0x2C.
        // Going through uint32_t keeps the bit pattern of a negative level, so -1 sets every
        // usable bit.
        set = uint16_t(uint32_t(RoundReal(level)) & mask);
    }
    for (int32_t i = 0; i < count; ++i)
        words[i] = uint16_t((words[i] & keep) | set);
}

// Writes one segment at position and moves position on by the points it covers. The buffer holds
// words for a digital channel and floats otherwise. False is returned for an illegal segment class
// alone; an empty segment or a full buffer counts as success.
bool Segment(TreeNode seq, TreeNode ch, TreeNode seg, int n, void* buffer, int32_t capacity, double holding,
             double& running, int32_t& position, bool& continuousMark, bool continuing)
{
    const ChannelRec* c = chanRec(ch);
    const SegmentRec* s = segRec(seg);
    const bool digital = IsDigital(c);
    const double e = StimSweep::SegmentVoltageWithChain(n, seq, ch, seg, holding, continuing);
    const double f = running;
    // Updated before the sweep test, so a segment left out of this sweep still hands its level to
    // a following ramp as its start.
    running = e;
    if (!StimSweep::SegmentInSweep(n, seq, seg))
        return true;
    const double duration = StimSweep::SegmentDuration(n, seq, ch, seg);
    int32_t h = StimSweep::Points(duration, seqRec(seq)->sampleInterval);
    if (h <= 0)
        return true;
    // Per-segment rounding may exceed the sweep's rounded length by a point or two.
    h = std::min(h, capacity - position);
    if (h <= 0)
        return true;
    float* samples = digital ? nullptr : static_cast<float*>(buffer) + position;
    uint16_t* words = digital ? static_cast<uint16_t*>(buffer) + position : nullptr;

    if (c->flags & kInactiveInTemplate) {
        running = holding;
        if (s->segClass == Stim::Continuous) {
            continuousMark = true;
            return true;
        }
        if (digital)
            DigitalValues(ch, holding, h, words);
        else
            Constant(ch, holding, h, samples);
        position += h;
        return true;
    }
    // The samples were put into the buffer beforehand, so they are kept and only raised by the
    // holding on a relative analog channel. This comes before the class checks, so the class does
    // not matter here.
    if (c->flags & ChannelFlag::FileTemplate) {
        if (!digital && (c->flags & ChannelFlag::Relative))
            for (int32_t i = 0; i < h; ++i)
                samples[i] = float(samples[i] + holding);
        position += h;
        return true;
    }
    if (s->segClass == Stim::Continuous) {
        continuousMark = true;
        return true;
    }
    // Relies on Chirp being the highest class, which also lets the default case below stand for
    // it.
    if (s->segClass > Stim::Chirp) {
        StimLinks::WriteError("StimGen.Segment: illegal segment class.");
        return false;
    }
    if (digital) {
        double level = e;
        if (c->flags & ChannelFlag::Wavelength) {
            level = Converted(ch, e);
            running = level;
        }
        DigitalValues(ch, level, h, words);
    } else {
        switch (s->segClass) {
        case Stim::Constant:
            StimGen::Constant(ch, e, h, samples);
            break;
        case Stim::Ramp:
            StimGen::Ramp(ch, e, f, h, samples);
            break;
        case Stim::SineWave:
            Sine(seq, ch, e, duration, h, samples);
            break;
        case Stim::SquareWave:
            Square(seq, ch, seg, n, e, duration, h, samples);
            break;
        default:
            // The samples already written are the room for the lead-in, which keeps it from
            // reaching in front of the buffer.
            StimGen::Chirp(seq, ch, seg, n, e, duration, h, samples, position);
            break;
        }
    }
    position += h;
    return true;
}

} // namespace StimGen

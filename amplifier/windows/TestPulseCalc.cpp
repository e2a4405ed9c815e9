/*
 * Pure arithmetic behind the test pulse, its readouts and the zap, working on arguments alone with
 * no state between calls. For a pulse, GeometryOf picks divisions and point limits, TimingOf turns
 * them into whole samples, and the resulting segment length drives both FillWaveform and
 * WindowsOf, so stimulus and measuring windows stay aligned. Averages over those windows are the
 * base and level that ComputeRmemb turns into a resistance. PlanZap must likewise come before
 * FillZap, which relies on its limited sample count.
 */
#include "amplifier/windows/TestPulseCalc.h"

#include "base/Decode.h"
#include "base/NumberParse.h"
#include "base/ScalarMath.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>

#include <algorithm>
#include <cmath>

namespace TestPulseCalc {

const char* const kNoValue = "---";

// Inverse of ModeOfRow for the four listed shapes. Any other mode lands on row 0, so ModeNone does
// not survive a round trip: it comes back as ModeDouble.
int32_t RowOfMode(int32_t mode) {
    switch (mode) {
    case ModeDouble: return 0;
    case ModeSingle: return 1;
    case ModeRamp: return 2;
    case ModeSeries: return 3;
    default: return 0;
    }
}

int32_t ModeOfRow(int32_t row) {
    switch (row) {
    case 0: return ModeDouble;
    case 1: return ModeSingle;
    case 2: return ModeRamp;
    case 3: return ModeSeries;
    default: return ModeNone;
    }
}

// Range check before narrowing: a stored 256 would otherwise wrap to 0 in the uint8_t and pass for
// a valid shape.
uint8_t ClampShape(int32_t stored) {
    return stored >= ModeNone && stored <= ModeSeries ? uint8_t(stored) : uint8_t(ModeNone);
}

Geometry GeometryOf(bool noise, int32_t shape, bool withDa, double pulseDuration) {
    Geometry g;
    if (noise) {
        g.divisions = 1;
        g.pointsAsked = 500;
        g.pointsKept = kMaxPoints;
        g.duration = 0.05;
        g.daOutput = false;
        return g;
    }
    g.daOutput = withDa;
    switch (shape) {
    case ModeSingle:
        g.divisions = 3;
        g.pointsAsked = kMaxPoints;
        // 750 divides evenly by the three divisions, giving 250 points each when the limit is
        // reached.
        g.pointsKept = 750;
        g.duration = 3 * pulseDuration;
        break;
    case ModeDouble:
    case ModeRamp:
        g.divisions = 4;
        g.pointsAsked = kMaxPoints;
        g.pointsKept = kMaxPoints;
        g.duration = 4 * pulseDuration;
        break;
    default:
        // No shape chosen yet: the caller keeps its points and duration.
        g.divisions = 1;
        g.pointsAsked = 0;
        g.pointsKept = kMaxPoints;
        g.duration = 0;
        g.daOutput = false;
        break;
    }
    return g;
}

Timing TimingOf(const Geometry& g, double interval) {
    Timing t;
    // Written as negated comparisons so that NaN is refused too. The zero duration of a missing
    // shape also ends here, with the default Timing.
    if (!(interval > 0) || !(g.duration > 0))
        return t;
    const double n = RoundHalfAway(g.duration / interval);
    // The limit is applied while the value is still a double, so a huge quotient never reaches the
    // integer cast.
    t.points = int32_t(std::min<double>(std::max(0.0, n), g.pointsKept));
    t.points = std::min(t.points, kMaxPoints);
    // Duration follows the points really kept. A single pulse of 3 x 5 ms at 20 us gives 750
    // points and 15 ms; at 10 us the 1500 points are cut to 750, leaving 7.5 ms.
    t.duration = t.points * interval;
    t.segment = g.divisions > 0 ? t.points / g.divisions : t.points;
    return t;
}

// Samples from points onward are left untouched. Without DA output, or with no segment, the buffer
// is a flat line at base. Points left over by the division into segments also stay at base, at the
// end.
void FillWaveform(int16_t* buffer, int32_t points, int32_t segment, int32_t shape, int16_t base,
                  int16_t high, int16_t low, bool daOutput) {
    points = std::max(0, std::min(points, kMaxPoints));
    std::fill(buffer, buffer + points, base);
    if (!daOutput || segment <= 0)
        return;
    const int32_t w = segment;
    auto put = [&](int32_t from, int32_t to, int16_t v) {
        for (int32_t i = std::max(0, from); i < std::min(to, points); ++i)
            buffer[i] = v;
    };
    switch (shape) {
    case ModeSingle:
        put(w, 2 * w, high);
        break;
    case ModeDouble:
        put(w, 2 * w, high);
        put(2 * w, 3 * w, low);
        break;
    case ModeRamp: {
        const double s = double(high - base) / w;
        double v = base;
        for (int32_t i = 0; i < 2 * w; ++i) {
            // The step is added before storing, so the peak falls on the last sample of the rising
            // half. With base 0, high 100 and w 4, samples 4 to 11 are 25, 50, 75, 100, 75, 50,
            // 25, 0. The sum is kept as a double, so truncation errors do not add up.
            v += i < w ? s : -s;
            const int32_t at = w + i;
            if (at < points)
                buffer[at] = int16_t(std::trunc(v));
        }
        break;
    }
    default:
        break;
    }
}

void ConvertResponses(const int16_t* samples, float* responses, int32_t n, double factor,
                      double offsetCounts) {
    for (int32_t i = 0; i < n; ++i)
        responses[i] = float((double(samples[i]) + offsetCounts) * factor);
}

// The base window stops short of the step at one segment; the level window is the last third of
// the second segment, away from the onset and ending before the third begins. Segment 250 gives
// samples 0 to 224 and 417 to 499.
Windows WindowsOf(int32_t segment) {
    Windows w;
    w.baseFirst = 0;
    w.baseCount = int32_t(0.9 * segment);
    w.levelFirst = 2 * segment - segment / 3;
    w.levelCount = 2 * segment - w.levelFirst;
    return w;
}

double Mean(const float* data, int32_t first, int32_t count) {
    if (count <= 0)
        return 0;
    double sum = 0;
    for (int32_t i = first; i < first + count; ++i)
        sum += data[i];
    return sum / count;
}

// Unlike Mean, an empty or wholly non-finite range gives NaN rather than 0, so "no data" stays
// distinct from a true zero.
double MeanFinite(const float* data, int32_t first, int32_t count) {
    double sum = 0;
    int32_t n = 0;
    for (int32_t i = first; i < first + count; ++i)
        if (std::isfinite(data[i])) {
            sum += data[i];
            ++n;
        }
    return n > 0 ? sum / n : std::nan("");
}

// Base b and level l are voltages in current clamp and currents in voltage clamp, while amplitude
// is the other quantity. On every false return r is 0.
bool ComputeRmemb(double b, double l, double amplitude, double leak, int32_t measured,
                  int32_t voltageAd, int32_t currentAd, bool mainCurrent, bool currentClamp,
                  uint8_t family, double& r) {
    r = 0;
    if (amplitude == 0)
        return false;
    if (currentClamp) {
        if (measured != voltageAd)
            return false;
        r = (l - b) / amplitude;
        if (family == 0 && leak > 0) {
            // Leak is a conductance, so it is added to 1/r and not to r. A 10 mV response to 100
            // pA is 10 nS; with 1 nS leak, 11 nS or about 90.9 MOhm. Without a response the leak
            // alone counts.
            const double g = l != b ? amplitude / (l - b) + leak : leak;
            if (g == 0)
                return false;
            r = 1 / g;
        }
    } else if (family != 0) {
        // Here leak and mainCurrent play no part, and equal levels must be refused because their
        // difference is the divisor.
        if (measured != currentAd || l == b)
            return false;
        r = amplitude / (l - b);
    } else {
        if (measured != currentAd && !mainCurrent)
            return false;
        if (l == b && leak == 0)
            return false;
        const double g = (l - b) / amplitude + leak;
        if (g == 0)
            return false;
        r = 1 / g;
    }
    // Catches negative results, as from a response opposite in sign to the amplitude, along with
    // NaN and infinity.
    if (!(r > 0) || !std::isfinite(r)) {
        r = 0;
        return false;
    }
    return true;
}

QByteArray ReadoutText(double value, const char* unit) {
    if (!(value > 0) || !std::isfinite(value))
        return kNoValue;
    return (Decode::engineering(value, 6, true) + unit).simplified();
}

QByteArray ResistanceText(double ohms) { return ReadoutText(ohms, "\xce\xa9"); }

QByteArray NoiseText(double amperes) { return ReadoutText(amperes, "A"); }

// The -1 marks combinations for which TriggerChannelFree finds no channel either. An empty list
// means nothing is switched off; otherwise each false entry lowers n by one.
int16_t AmplifierChannels(int32_t n, int32_t m, const std::vector<bool>& enabled) {
    if (n - m >= 4 && (m < 1 || m > 3))
        return -1;
    if (enabled.empty())
        return int16_t(n);
    int32_t off = 0;
    for (bool e : enabled)
        if (!e)
            ++off;
    return int16_t(n - off);
}

// The difference n - m decides channels 0 to 2 and m decides 4 to 6; 3 and 7 are never free. With
// n 3 and m 1, channels 0, 1, 4, 5 and 6 are free.
bool TriggerChannelFree(int32_t n, int32_t m, int16_t t) {
    // A negative channel names no output at all.
    if (t < 0)
        return false;
    const int32_t k = n - m;
    if ((k == 1 && t < 3) || (k == 2 && t < 2) || (k == 3 && t < 1))
        return true;
    if (m == 1 && t >= 4 && t <= 6)
        return true;
    if (m == 2 && (t == 4 || t == 5))
        return true;
    if (m == 3 && t == 4)
        return true;
    return false;
}

int16_t DigitalTriggerValue(uint16_t word, uint16_t bit, double amplitude) {
    // Zero amplitude takes the subtracting branch. The sum is kept to 16 bits, so 0x8000 plus 1 is
    // returned as -32767, the same bit pattern.
    const uint16_t v = amplitude > 0 ? uint16_t(word + bit) : uint16_t(word - bit);
    return int16_t(v);
}

// One millisecond in samples, 50 at 20 us, limited to the pulse's points. Shorter pulses, or
// intervals so long that the count rounds to 0, still get one sample.
int32_t TriggerActiveLength(double pulseDuration, double interval, int32_t points) {
    if (pulseDuration >= 0.001 && interval > 0) {
        const int32_t n = int32_t(RoundHalfAway(0.001 / interval));
        if (n > 0)
            return std::min(points, n);
    }
    return 1;
}

ZapPlan PlanZap(double duration, double minInterval, double maxInterval) {
    ZapPlan p;
    p.interval = duration / 50;
    // If fifty samples would need a faster rate than allowed, the interval is raised and the count
    // lowered: 1 ms with a 50 us minimum becomes 20 samples.
    if (minInterval > p.interval) {
        p.interval = minInterval;
        p.zapSamples = int32_t(RoundHalfAway(duration / minInterval));
    } else {
        p.zapSamples = 50;
        if (maxInterval > 0 && p.interval > maxInterval)
            p.interval = maxInterval;
    }
    p.zapSamples = std::max(0, std::min(p.zapSamples, kZapSamples));
    return p;
}

void FillZap(int16_t* buffer, const ZapPlan& plan, int16_t zapLevel, int16_t holdingLevel) {
    std::fill(buffer, buffer + plan.zapSamples, zapLevel);
    // The remainder returns the output to holding; without it the buffer would keep old values
    // after the zap.
    std::fill(buffer + plan.zapSamples, buffer + kZapSamples, holdingLevel);
}

QByteArray LastWord(const QByteArray& eventText) {
    const QList<QByteArray> words = eventText.simplified().split(' ');
    return words.isEmpty() ? QByteArray() : words.last();
}

bool SoundValue(const QByteArray& eventText, int32_t& value) {
    const QByteArray word = LastWord(eventText);
    int32_t pos = 0, length = 0;
    double v = 0;
    if (word.isEmpty() || !ParseReal(word.constData(), word.size(), &pos, &length, true, &v))
        return false;
    // Checked before the cast, since converting an out-of-range double to an integer is undefined.
    // On failure value is left as it was; 440.9 yields 440.
    if (!std::isfinite(v) || v < 0 || v > 2147483647.0)
        return false;
    value = int32_t(std::trunc(v));
    return true;
}

// Only the final character is read, so the result is a single digit from 1 to n, and 0 means no
// amplifier.
int32_t TrailingAmplifier(const QByteArray& name, int32_t n) {
    if (name.isEmpty())
        return 0;
    const char c = name.at(name.size() - 1);
    if (c < '0' || c > '9')
        return 0;
    const int32_t k = c - '0';
    return k >= 1 && k <= n ? k : 0;
}

}  // namespace TestPulseCalc

#include "analysis/Chirp.h"

#include "acquisition/Boards.h"
#include "amplifier/service/TestPlot.h"
#include "base/ArrayPrims.h"
#include "base/FFT.h"
#include "base/Runtime.h"
#include "interfaces/ADMeasure.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace legacy {
namespace Chirp {

namespace {

bool gInitDone = false;
float* gResponse = nullptr;
float* gImaginary = nullptr;
float* gTemplate = nullptr;
float* gStimulus = nullptr;

constexpr double kRadToDeg = 180.0 / M_PI;

// Input and output filter time constants of the board in use. Only the known interface kinds
// are asked: the corrections end the program for any other kind.
void FilterConstants(double& tauIn, double& tauOut)
{
    tauIn = tauOut = 0;
    const int32_t kind = Boards::BoardKind();
    if (kind != 3 && kind != 4)
        return;
    double offset = 0, sign = 1;
    ADMeasure::GetCorrections(kind, offset, tauIn, tauOut, sign);
}

// Index the finders start from: the bin of the start frequency, at most n/4, at least 1.
int32_t StartIndex(double f, double dt, int32_t n)
{
    const double x = f * dt;
    int32_t s = n / 4;
    if (x < 0.25 && std::isfinite(x))
        s = x * n >= 1 ? int32_t(std::trunc(x * n)) : 0;
    return std::max(s, 1);
}

// Bracketing search from index s over 1 .. n/2 - 1 for the last index k whose condition is
// false while that of k + 1 is true: a walk in steps of max(s div 2, 1) until the condition
// changes, then halving from the false end. False, with k at the limit, when it never changes.
template <typename Cond> bool Bracket(int32_t n, int32_t s, Cond cond, int32_t& k)
{
    const int32_t lower = 1, upper = n / 2 - 1;
    const int32_t step = std::max(s / 2, 1);
    int32_t x = std::clamp(s, lower, upper);
    int32_t lo, hi;   // condition false at lo, true at hi
    if (cond(x)) {
        hi = x;
        for (;;) {
            if (x == lower) {
                k = lower;
                return false;
            }
            x = std::max(x - step, lower);
            if (!cond(x))
                break;
            hi = x;
        }
        lo = x;
    } else {
        lo = x;
        for (;;) {
            if (x == upper) {
                k = upper;
                return false;
            }
            x = std::min(x + step, upper);
            if (cond(x))
                break;
            lo = x;
        }
        hi = x;
    }
    while (hi - lo > 1) {
        const int32_t mid = lo + (hi - lo) / 2;
        (cond(mid) ? hi : lo) = mid;
    }
    k = lo;
    return true;
}

} // namespace

void InitModule()
{
    if (gInitDone)
        return;
    gInitDone = true;
    FFT::InitModule();
    ADMeasure::InitModule();
}

bool ValidPoints(int32_t n) { return n >= 4 && (n & (n - 1)) == 0; }

void LayoutWorkArrays(int32_t n, float* work)
{
    gResponse = work;
    gImaginary = work ? work + n : nullptr;
    gTemplate = work ? work + 2 * size_t(n) : nullptr;
    gStimulus = work ? work + 3 * size_t(n) : nullptr;
}
float* ResponseQuarter() { return gResponse; }
float* ImaginaryQuarter() { return gImaginary; }
float* TemplateQuarter() { return gTemplate; }
float* StimulusQuarter() { return gStimulus; }

bool MakeChirpTemplate(int32_t n, float* work, int32_t workHigh)
{
    if (!work || !ValidPoints(n) || int64_t(workHigh) + 1 < 4 * int64_t(n))
        return false;
    LayoutWorkArrays(n, work);
    std::memset(work, 0, 4 * size_t(n) * sizeof(float));
    float* re = gTemplate;
    float* im = gStimulus;
    int64_t c = 1;
    for (int32_t k = 1; k <= n / 2 - 1; ++k) {
        const double a = 2 * M_PI * double(c) / n;
        re[k] = float(std::cos(a));
        im[k] = float(-std::sin(a));
        re[n - k] = re[k];
        im[n - k] = -im[k];
        c += 2 * int64_t(k) + 1;
        while (c >= n)
            c -= n;
    }
    re[n / 2] = 1;
    FFT::Inverse(n, re, im);
    const double scale = std::sqrt(0.5 / n);
    for (int32_t i = 0; i < n; ++i)
        re[i] = float(re[i] * scale);
    return true;
}

bool AcquireAverage(int32_t da, int32_t ad, double volts, double& dt, int32_t n, int32_t repeats,
                    int32_t acquisitions, float* work, int32_t workHigh, int16_t* samples, int32_t samplesHigh,
                    double& daAmplitude)
{
    daAmplitude = 0;
    if (!work || !samples || !ValidPoints(n) || repeats < 1 || acquisitions < 1 ||
        int64_t(workHigh) + 1 < 4 * int64_t(n))
        return false;
    const int64_t total = int64_t(n) * (repeats + 1);
    if (total > samplesHigh + int64_t(1) || total > std::numeric_limits<int32_t>::max())
        return false;
    LayoutWorkArrays(n, work);
    std::fill(gResponse, gResponse + n, 0.0f);
    double v = volts;
    const int16_t code = Boards::VoltsToDac(da, v);
    daAmplitude = code;
    for (int32_t i = 0; i < n; ++i)
        gStimulus[i] = float(gTemplate[i] * daAmplitude);
    const int32_t t = int32_t(total);
    for (int32_t a = 0; a < acquisitions; ++a) {
        FloatToInt16(gStimulus, samples, n);
        for (int32_t j = 1; j <= repeats; ++j)
            std::memcpy(samples + int64_t(j) * n, samples, size_t(n) * sizeof(int16_t));
        if (!Boards::AcquireOneChannel(da, ad, dt, samples, samplesHigh, samples, samplesHigh, t)) {
            Boards::SetDacVolts(da, 0);
            return false;
        }
        Boards::SetDacVolts(da, 0);
        const int32_t s = ADMeasure::SampleShift(dt);
        if (s < 1) {
            const int32_t by = 1 - s;
            if (by < t)
                std::memmove(samples + by, samples, size_t(t - by) * sizeof(int16_t));
        } else if (s > 1) {
            const int32_t from = s - 1;
            if (from < t)
                std::memmove(samples, samples + from, size_t(t - from) * sizeof(int16_t));
        }
        for (int32_t j = 1; j <= repeats; ++j) {
            const int16_t* p = samples + int64_t(j) * n;
            for (int32_t i = 0; i < n; ++i)
                gResponse[i] += p[i];
        }
    }
    const double divisor = double(repeats) * acquisitions;
    double lo = std::numeric_limits<double>::max(), hi = -lo;
    for (int32_t i = 0; i < n; ++i) {
        gResponse[i] = float(gResponse[i] / divisor);
        if (std::isfinite(gResponse[i])) {
            lo = std::min(lo, double(gResponse[i]));
            hi = std::max(hi, double(gResponse[i]));
        }
    }
    return !(lo < -32000 || hi > 32000);
}

void AnalyseResponse(int32_t n, double amplitude, double phaseRef, int32_t da, int32_t ad, double dt, float* work,
                     int32_t workHigh)
{
    if (!work || !ValidPoints(n) || int64_t(workHigh) + 1 < 4 * int64_t(n))
        return;
    LayoutWorkArrays(n, work);
    GainPhaseSpectrum(n, amplitude, phaseRef, da, ad, dt, gResponse, gImaginary, gResponse, gImaginary, 2);
}

void GainPhaseSpectrum(int32_t n, double amplitude, double phaseRef, int32_t da, int32_t ad, double dt, float* re,
                       float* im, float* gain, float* phase, int32_t d)
{
    const int32_t p = d / 2;
    if (!re || !im || !gain || !phase || !ValidPoints(n) || p < 1 || amplitude == 0 || !(dt > 0))
        return;
    const double scale = std::sqrt(2.0) / (amplitude * std::sqrt(double(n)));
    for (int32_t i = 0; i < n; ++i) {
        re[i] = float(re[i] * scale);
        im[i] = 0;
    }
    FFT::Forward(n, re, im);
    double tauIn = 0, tauOut = 0;
    FilterConstants(tauIn, tauOut);
    const double delay = ADMeasure::DaAdDelay(da, ad, dt) / p;
    const int32_t l = n / p;
    const double step = 2 * M_PI / (dt * l);
    const double norm = 1 / std::sqrt(double(p));
    const bool squared = Boards::BoardKind() == 3;
    // q is i squared; only its remainder by l matters for the phase.
    int64_t q = 1;
    double phi = 0;
    for (int32_t i = 1; i <= l / 2 - 1; ++i) {
        double m = 0;
        MagnitudeAndPhase(re[i], im[i], m, phi);
        const double w = step * i;
        const double x = M_PI * i / n;
        double f = FirstOrderGain(tauIn, w);
        if (squared)
            f *= f;
        double ph = phi + 360.0 * double(q) / l + 180.0 * i / n - w * delay * kRadToDeg +
                    kRadToDeg * std::atan(w * tauIn) + kRadToDeg * std::atan(w * tauOut);
        const double g = m * norm * (x / std::sin(x)) / f / FirstOrderGain(tauOut, w);
        WrapPhase(ph, phaseRef);
        gain[i] = float(g);
        phase[i] = float(ph);
        q = (q + 2 * int64_t(i) + 1) % l;
    }
}

void DivideByReference(int32_t n, float* gain, float* phase, const float* refGain, const float* refPhase,
                       double phaseRef)
{
    if (!gain || !phase || !refGain || !refPhase || n < 0)
        return;
    for (int32_t i = 0; i <= n / 2; ++i) {
        gain[i] = float(double(gain[i]) / double(refGain[i]));
        double p = double(phase[i]) - double(refPhase[i]);
        WrapPhase(p, phaseRef);
        phase[i] = float(p);
    }
}

void RelativeToReference(int32_t n, float* work, const float* reference, double phaseRef)
{
    if (!work || !reference)
        return;
    DivideByReference(n, work, work + n, reference, reference + n, phaseRef);
}

void MagnitudeAndPhase(double a, double b, double& magnitude, double& phase)
{
    magnitude = std::sqrt(a * a + b * b);
    if (magnitude == 0)
        return;
    double angle;
    if (std::fabs(a) > 0.001 * std::fabs(b)) {
        const double t = std::atan(b / a);
        angle = a < 0 ? M_PI + t : b > 0 ? t : 2 * M_PI + t;
    } else {
        angle = b > 0 ? M_PI / 2 - a / b : 2 * M_PI - a / b - M_PI / 2;
    }
    phase = angle * kRadToDeg - 360;
}

void WrapPhase(double& phase, double lower)
{
    if (!std::isfinite(phase) || !std::isfinite(lower))
        return;
    if (lower > phase)
        phase += 360 * std::ceil((lower - phase) / 360);
    if (phase >= lower + 360)
        phase -= 360 * std::floor((phase - lower) / 360);
    // Rounding of the jumps above may land on the upper end.
    while (lower > phase)
        phase += 360;
    while (phase >= lower + 360)
        phase -= 360;
}

bool FindCornerFrequencyAndQ(double dt, int32_t n, const float* work, double seekPhase, double startFrequency,
                             double& frequency, double& q)
{
    frequency = q = 0;
    if (!work || !ValidPoints(n) || !(dt > 0))
        return false;
    const float* gain = work;
    const float* phase = work + n;
    const auto cond = [&](int32_t k) {
        double p = phase[k];
        WrapPhase(p, seekPhase - 180);
        return seekPhase > p;
    };
    int32_t k = 1;
    const bool found = Bracket(n, StartIndex(startFrequency, dt, n), cond, k);
    const double g0 = gain[1];
    double index = k;
    double g = gain[k];
    if (k + 1 <= n / 2 - 1) {
        const double p0 = phase[k], p1 = phase[k + 1];
        if (std::fabs(p1 - p0) > 0.01) {
            const double u = (seekPhase - p0) / (p1 - p0);
            if (u > 0 && u < 1) {
                index = k + u;
                g = (1 - u) * gain[k] + u * gain[k + 1];
            }
        }
    }
    frequency = index / (dt * n);
    q = std::fabs(g0) > 1e-6 * g ? g / g0 : 0;
    return found;
}

bool FindFrequency(double level, double dt, int32_t n, const float* work, double startFrequency, double& frequency)
{
    frequency = 0;
    if (!work || !ValidPoints(n) || !(dt > 0))
        return false;
    const float* gain = work;
    const double g0 = gain[1];
    const auto cond = [&](int32_t k) { return level * g0 > gain[k]; };
    int32_t k = 1;
    const bool found = Bracket(n, StartIndex(startFrequency, dt, n), cond, k);
    double index = k;
    if (k + 1 <= n / 2 - 1) {
        const double delta = double(gain[k + 1]) - gain[k];
        if (g0 != 0 && std::fabs(delta / g0) > 0.01) {
            const double u = (level * g0 - gain[k]) / delta;
            if (u > 0 && u < 1)
                index = k + u;
        }
    }
    frequency = index / (dt * n);
    return found;
}

bool Find3dBFrequency(double dt, int32_t n, const float* work, double startFrequency, double& frequency)
{
    return FindFrequency(0.707, dt, n, work, startFrequency, frequency);
}

void FindFrequencyAtMaximum(double dt, int32_t n, const float* work, double startFrequency, int32_t width,
                            double& frequency)
{
    frequency = 0;
    if (!work || !ValidPoints(n) || !(dt > 0))
        return;
    // A window must end at the last bin with a result.
    const int32_t w = std::max(width, 0);
    const int32_t last = w > 0 ? n / 2 - w : n / 2 - 1;
    double best = -1.797693134862314e308;
    int32_t bestK = -1;
    for (int32_t k = StartIndex(startFrequency, dt, n); k <= last; ++k) {
        const double mean = w > 0 ? MeanFloat(work + k, w, false) : 0;
        if (mean > best) {
            best = mean;
            bestK = k;
        }
    }
    if (bestK >= 0)
        frequency = bestK / (dt * n);
}

bool FindGainFromFreq(double dt, int32_t n, const float* work, double frequency, double& gain)
{
    gain = 0;
    if (!work || !ValidPoints(n))
        return false;
    const double x = frequency * dt * n;
    if (!std::isfinite(x) || x < 0.5 || x >= n / 2 - 0.5)
        return false;
    const int32_t k = RoundReal(x);
    if (k < 1 || k > n / 2 - 1)
        return false;
    gain = work[k];
    return true;
}

void FillServiceLinks()
{
    TestPlot::Links& l = TestPlot::links();
    l.initChirp = &InitModule;
    l.acquireAverage = &AcquireAverage;
    l.makeChirpTemplate = &MakeChirpTemplate;
    l.analyseResponse = &AnalyseResponse;
    l.relativeToReference = &RelativeToReference;
    l.findCornerFrequencyAndQ = &FindCornerFrequencyAndQ;
    l.find3dBFrequency = &Find3dBFrequency;
    l.findGainFromFreq = &FindGainFromFreq;
}
} // namespace Chirp
} // namespace legacy

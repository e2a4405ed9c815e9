// The service bench's high-frequency plant: the current the test integrator injects through
// the injection capacitors, the current monitor's main pole and its two droops, and the six
// compensation DACs that flatten them. Every step that measures the injected current (the
// injection capacitors, the HF calibration) sees it through this one path.
#include <algorithm>
#include <cmath>

#include "amplifier/sim/SimKorvAmplifier.h"

namespace {

constexpr double kHfMainRef = 22e-6, kHfMainRefHigh = 330e-6;
constexpr double kHfRangeGain[3] = {5e6, 5e8, 5e10};  // V/A at output gain 1

// The range by its range switch alone (switch register 40 bits 2, 3): the calibration sets the
// tau range bits and the HF switch bits, which the other answers also read, on their own.
int32_t HfRangeOf(const uint16_t* r) {
  switch ((r[40] >> 2) & 3) {
    case 2: return 1;
    case 3: return 2;
    default: return 0;
  }
}

double HfAlpha(double dt, double tau) { return tau > 0 ? 1 - std::exp(-dt / tau) : 0.0; }

// One pair of feedback compensation DACs (feedback, series) on its tau range's reference: the
// time constant and the amplitude of the low pass it adds. A feedback DAC at 0 adds nothing.
struct FeedbackPair {
  double tau = 0, amp = 0;
};
FeedbackPair FeedbackOf(double reference, int32_t feedback, int32_t series) {
  if (feedback <= 0) return {};
  return {reference * 256 / feedback, 0.3 * (128.0 - series) / feedback};
}
double FastReference(const uint16_t* r) { return (r[26] & 4) ? 58e-6 : 8.2e-6; }
double SlowReference(const uint16_t* r) { return (r[26] & 8) ? 1e-3 : 100e-6; }

}  // namespace

double SimKorvAmplifier::HfMainTau(const ServiceBench::HfPlant& plant, int32_t range) {
  const int32_t r = std::clamp(range, 0, 2);
  return (r == 2 ? kHfMainRefHigh : kHfMainRef) * 4096 / plant.range[r].hfComp;
}

double SimKorvAmplifier::injectedCurrent(double test, const uint16_t* r) const {
  const bool tenPf = (r[42] & 8) != 0;
  // The calibration circuits carry the capacitors' true values; a plant alone has 1 pF and ten
  // times that.
  const double c = m_calOn ? m_cal.injection[tenPf ? 1 : 0]
                           : m_bench.hfPlant.injectionC * (tenPf ? 10.0 : 1.0);
  // The extended stimulus range scales the test DA's reference like the stimulus DA's.
  const double range = m_calOn && (r[29] & 8) ? m_cal.extRangeFactor : 1.0;
  return -c * m_bench.integratorRate[0] * test * range;
}

double SimKorvAmplifier::hfAlpha(int32_t stage, double dt, double tau) {
  HfLowPass& a = m_hfAlpha[stage];
  if (dt != a.dt || tau != a.tau) {
    a.dt = dt;
    a.tau = tau;
    a.alpha = HfAlpha(dt, tau);
  }
  return a.alpha;
}

double SimKorvAmplifier::hfPlantSample(double test, int32_t board, double dt) {
  const uint16_t* r = registers(board);
  const int32_t range = HfRangeOf(r);
  const ServiceBench::HfPlant& plant = m_bench.hfPlant;
  const ServiceBench::HfPlant::Range& p = plant.range[range];
  double& droopFast = m_hfState[0];
  double& droopSlow = m_hfState[1];
  double& mainPole = m_hfState[2];
  double& compFast = m_hfState[3];
  double& compSlow = m_hfState[4];
  if (m_hfRun != m_runs.size()) {
    // A new run: the plant starts at rest and the run's DACs are recorded.
    m_hfRun = m_runs.size();
    std::fill(std::begin(m_hfState), std::end(m_hfState), 0.0);
    HfRun run;
    const int32_t dacs[6] = {r[18], r[19], r[1], r[3], r[0], r[2]};
    std::copy(dacs, dacs + 6, run.dacs);
    run.tauBits = (r[26] >> 2) & 3;
    run.hfSwitch = r[27] & 3;
    run.range = range;
    run.samples = m_runs.empty() ? 0 : m_runs.back().samples;
    m_hfRuns.push_back(run);
  }
  // The current monitor's ideal answer to the injected current, in volts.
  const double x = injectedCurrent(test, r) * kHfRangeGain[range] * gainStepFactor(board);

  // The plant's droops: x is x' + fastAmp LP(x') + slowAmp LP(x').
  const double a1 = hfAlpha(0, dt, p.fastTau), a2 = hfAlpha(1, dt, p.slowTau);
  const double xd = (x - p.fastAmp * (1 - a1) * droopFast - p.slowAmp * (1 - a2) * droopSlow) /
                    (1 + p.fastAmp * a1 + p.slowAmp * a2);
  droopFast += a1 * (xd - droopFast);
  droopSlow += a2 * (xd - droopSlow);

  // The main pole, the plain path weighted by the HF compensation DAC, the HF branch, and the
  // gain trim.
  const double mainTau = HfMainTau(plant, range);
  mainPole += hfAlpha(2, dt, mainTau) * (xd - mainPole);
  const double branch = p.gainTrim / 4095;
  const double plain = branch * 2048 / p.hfComp;
  const bool branchOn = (r[27] & (range == 2 ? 2 : 1)) != 0;
  const double trim = r[19] > 0 ? 4095.0 / r[19] : 4095.0;
  const double v =
      trim * (r[18] / 2048.0 * plain * mainPole + (branchOn ? branch * (xd - mainPole) : 0.0));

  // The fast and the slow compensation add a low pass of their own.
  double out = v;
  const FeedbackPair fast = FeedbackOf(FastReference(r), r[0], r[1]);
  const FeedbackPair slow = FeedbackOf(SlowReference(r), r[2], r[3]);
  if (fast.tau > 0) {
    compFast += hfAlpha(3, dt, fast.tau) * (v - compFast);
    out += fast.amp * compFast;
  }
  if (slow.tau > 0) {
    compSlow += hfAlpha(4, dt, slow.tau) * (v - compSlow);
    out += slow.amp * compSlow;
  }
  return out;
}

double SimKorvAmplifier::mvpaCompensation(double v, double dt, const uint16_t* r) {
  // A run starts from the level the DA held: no step at its first sample.
  if (m_mvpaRun != m_benchRun) {
    m_mvpaRun = m_benchRun;
    m_mvpaLast = v;
  }
  const double trim = std::max<double>(r[19], 1);
  const double plain = v * r[18] / trim;
  const double step = v - m_mvpaLast;
  m_mvpaLast = v;
  if (!(dt > 0)) return plain;
  const int32_t bits = r[27] & 3;
  const double reference = ((bits & 1) ? kHfMainRef : 0.0) + ((bits & 2) ? kHfMainRefHigh : 0.0);
  // The differentiator sees the DA's course between its updates as a straight line: the step
  // to this sample spread over the sample before it.
  return plain + 4096 * reference / trim * step / dt;
}

double SimKorvAmplifier::feedbackCompensation(double x, double dt, const uint16_t* r) {
  // The signal enters behind the probe's feedback resistor, so there is no plant to flatten:
  // what the DACs add shows as it is. The lags run on between runs and are read where the
  // interface takes the AD sample.
  const FeedbackPair fast = FeedbackOf(FastReference(r), r[0], r[1]);
  const FeedbackPair slow = FeedbackOf(SlowReference(r), r[2], r[3]);
  double out = x;
  out += fast.amp * lagSample(m_fastFeedback, x, fast.tau, dt);
  out += slow.amp * lagSample(m_slowFeedback, x, slow.tau, dt);
  return out;
}

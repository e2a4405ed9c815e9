// The head stage's current noise on the service bench of the simulated KORV 4 amplifier. A
// real head stage has two sources: the thermal noise of its feedback resistor, white with a
// density of 4kT/R, and its input stage's voltage noise across the input capacitance, whose
// current density rises with frequency (2 pi f en C), and the thermal noise of what is connected
// to the input. What reaches the current monitor is their
// sum within the bandwidth Filter 1 leaves, times the transimpedance and the output gain. So
// the noise grows with the bandwidth and falls, in amperes, with the range's feedback resistor,
// as the C-fast noise limits of each configuration assume.
#include <cmath>

#include "amplifier/sim/SimKorvAmplifier.h"

namespace {

constexpr double kNoisePi = 3.14159265358979323846;
constexpr double kBoltzmann = 1.380649e-23;

}  // namespace

double SimKorvAmplifier::HeadStageCurrentNoise(const ServiceBench::HeadStageNoise& noise,
                                               double feedbackR, double sourceR,
                                               double bandwidth) {
  if (feedbackR <= 0 || bandwidth <= 0) return 0;
  // What is connected to the input adds its own thermal current: a 10 MOhm model circuit far
  // more than the feedback resistor of any range but the low one, the open shield nothing.
  const double conductance = 1 / feedbackR + (sourceR > 0 ? 1 / sourceR : 0);
  const double white = 4 * kBoltzmann * noise.temperature * conductance;  // A^2/Hz
  const double slope = 2 * kNoisePi * noise.voltageNoise * noise.inputC;  // A/sqrt(Hz) per Hz
  // The white part grows with the bandwidth, the capacitive part with its cube.
  return std::sqrt(white * bandwidth + slope * slope * bandwidth * bandwidth * bandwidth / 3);
}

double SimKorvAmplifier::headStageVolts(int32_t board, double feedbackR, double dt) {
  const ServiceBench::HeadStageNoise& h = m_bench.headStage;
  const double corner = filter1(board) > 0 ? filter1(board) : h.openBandwidth;
  const Cell& c = m_cell;
  // In current clamp the amplifier forces the current through what is connected: its thermal
  // noise shows on the potential, not on the current monitor.
  const double sourceR =
      clampMode(board) == 2 ? 0.0
      : c.sealR > 0         ? c.sealR
                            : (c.seriesR > 0 ? c.seriesR : c.pipetteR) + c.membraneR;
  const double sigma = HeadStageCurrentNoise(h, feedbackR, sourceR, corner) * feedbackR;
  const double z = std::normal_distribution<double>(0, 1)(m_headNoise);
  // Band-limited noise keeps its course from sample to sample within a run (a first-order
  // process at the filter's corner, exact for any sample interval); a run after the interface's
  // turnaround starts from a fresh draw, the course having long forgotten the last one.
  if (m_headRun != m_benchRun) {
    m_headRun = m_benchRun;
    m_headState = sigma * z;
  } else {
    const double a = std::exp(-2 * kNoisePi * corner * dt);
    m_headState = a * m_headState + sigma * std::sqrt(1 - a * a) * z;
  }
  return m_headState;
}

// The service's chirp acquisition with the amplifier's measurement switches set, and the close
// of its test control window. The chirp acquisition itself belongs to the analysis layer above
// this one: the program hands it over at start-up through the link table below.
#pragma once

#include <cstdint>

namespace TestPlot {

// The chirp acquisition (legacy::Chirp): its initialiser and AcquireAverage, with the same
// arguments. Unset: no initialiser to run, and no chirp acquisition, which then fails (false,
// amplitude 0) like an acquisition that could not run.
struct Links {
  void (*initChirp)();
  bool (*acquireAverage)(int32_t da, int32_t ad, double volts, double& dt, int32_t n,
                         int32_t repeats, int32_t acquisitions, float* work, int32_t workHigh,
                         int16_t* samples, int32_t samplesHigh, double& daAmplitude);
  // The chirp analysis (legacy::Chirp) over the work array the acquisition filled: the
  // template, the gain and phase spectrum, the division by a reference spectrum and the
  // finders, with the same arguments. Unset: no template and no spectrum; the finders fail
  // with their outputs not a number, so that a value they should have given fails its limits.
  bool (*makeChirpTemplate)(int32_t n, float* work, int32_t workHigh);
  void (*analyseResponse)(int32_t n, double amplitude, double phaseRef, int32_t da, int32_t ad,
                          double dt, float* work, int32_t workHigh);
  void (*relativeToReference)(int32_t n, float* work, const float* reference, double phaseRef);
  bool (*findCornerFrequencyAndQ)(double dt, int32_t n, const float* work, double seekPhase,
                                  double startFrequency, double& frequency, double& q);
  bool (*find3dBFrequency)(double dt, int32_t n, const float* work, double startFrequency,
                           double& frequency);
  bool (*findGainFromFreq)(double dt, int32_t n, const float* work, double frequency,
                           double& gain);
};
Links& links();

// Once: the chirp acquisition and KorvControl.
void InitModule();
// The chirp acquisition's initialiser (through the link).
void InitChirp();

// Closes the service's test control window. The service never opens it (its run control has
// no panel), so this changes nothing.
void CloseTestWindow();

// legacy::Chirp::AcquireAverage with the test-DAC hold switch set to `hold` and the measurement
// switch to `measure` first (each only when it changes): true when the averaged response stayed
// within range.
bool AcquireChirpAverage(int32_t da, int32_t ad, double volts, double& dt, int32_t n,
                         int32_t repeats, int32_t acquisitions, float* work, int32_t workHigh,
                         int16_t* samples, int32_t samplesHigh, double& daAmplitude, bool hold,
                         bool measure);

// The chirp analysis through the link. Chirp buffers hold 4 n + 1 floats (high bound 4 n):
// after AnalyseResponse element i is the gain and element n + i the phase of bin i.
bool MakeChirpTemplate(int32_t n, float* work, int32_t workHigh);
void AnalyseResponse(int32_t n, double amplitude, double phaseRef, int32_t da, int32_t ad,
                     double dt, float* work, int32_t workHigh);
// Gain divided by the reference's gain and phase less the reference's phase (wrapped about
// phaseRef), bins 0 to n/2.
void RelativeResponse(int32_t n, float* work, const float* reference, double phaseRef);
// Each is false when nothing was found or the analysis is not linked; the outputs are then
// what the finder left (not a number without the analysis).
bool FindCornerFrequencyAndQ(double dt, int32_t n, const float* work, double seekPhase,
                             double startFrequency, double& frequency, double& q);
bool Find3dBFrequency(double dt, int32_t n, const float* work, double startFrequency,
                      double& frequency);
bool FindGainFromFreq(double dt, int32_t n, const float* work, double frequency, double& gain);

}  // namespace TestPlot

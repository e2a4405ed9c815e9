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

}  // namespace TestPlot

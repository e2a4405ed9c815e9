/*
 * Holds the measuring helpers of the self-tests: averaged noise spectra, a register write timed
 * inside an acquisition, a square wave generator and the slope of a square wave response. The
 * generator remembers its two DA channels so that StopGenerator can set them to zero later. The
 * slope run has its own static buffers, so two runs must not overlap.
 */
#include "amplifier/service/TestMath.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "acquisition/Boards.h"
#include "base/ArrayPrims.h"
#include "graphics/GraphicsWindow.h"
#include "interfaces/ADMeasure.h"
#include "interfaces/QUIBCache.h"

namespace TestMath {
namespace {

bool gInitialised = false;
int32_t gGenerator[2] = {-1, -1};
// The slope run's stimulus/response buffer and its block sums.
int16_t gSlopeBuffer[kSlopeSamples + 1];
int32_t gSlopeSums[100];

// A power of two shares no bit with its predecessor: 1024 & 1023 is 0, while 1000 & 999 is not.
// Values below 2 are refused.
bool PowerOfTwo(int32_t n) { return n >= 2 && (n & (n - 1)) == 0; }

}  // namespace

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  ADMeasure::InitModule();
  QUIBCache::InitModule();
  TestSpectra::InitModule();
}

void AccumulateSpectrum(const int16_t* samples, float* re, float* im, double gain, double dt,
                        int32_t n, const float* window, double meanSquare, double& offsetSum,
                        float* spectrum) {
  if (!samples || !re || !im || !window || !spectrum || !PowerOfTwo(n)) return;
  double sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    re[i] = float(samples[i]);
    sum += re[i];
  }
  const double mean = sum / n;
  // The mean is removed before gain and window, so the offset does not leak into the low bins.
  // Samples 1 and 3 have the mean 2 and become -gain and +gain.
  for (int32_t i = 0; i < n; ++i) re[i] = float((re[i] - mean) * gain);
  MulFloat(re, window, re, n);
  TestSpectra::PowerSpectrum(re, im, dt, n, re);
  const double e = meanSquare != 0 ? 1.0 / meanSquare : 1.0;
  // Adds to what the caller's spectrum holds, so it must be zeroed before the first pass. A mean
  // square of 0 leaves the power unscaled.
  for (int32_t k = 0; k < n / 2; ++k) spectrum[k] += float(re[k] * e);
  offsetSum += mean;
}

// The address is added above the low data byte: address 2 with data 5 gives 0xC205 here and 0x8205
// in LatchWord, which differs only by the cleared bit 14.
uint16_t HoldWord(int32_t address, int32_t data) {
  return uint16_t((uint32_t(data) | 0xC000u) + uint32_t(address) * 256u);
}
uint16_t LatchWord(int32_t address, int32_t data) {
  return uint16_t(((uint32_t(data) | 0x8000u) & ~0x4000u) + uint32_t(address) * 256u);
}

bool AcquireWithRegisterStep(int32_t address, int32_t stepIndex, int32_t data, int32_t adChannel,
                             double interval, int32_t count, int16_t* buffer, int32_t high) {
  // high is the last index of the buffer, so count may be at most high + 1.
  if (!buffer || count < 1 || count > high + 1 || stepIndex < 0 || stepIndex >= count)
    return false;
  std::fill(buffer, buffer + count, int16_t(HoldWord(address, data)));
  buffer[stepIndex] = int16_t(LatchWord(address, data));
  double dt = interval;
  // One buffer serves as stimulus and response, so the words are replaced by the samples read.
  return Boards::AcquireOneChannel(kControlDa, adChannel, dt, buffer, high, buffer, high, count);
}

bool RunSquareGenerator(int32_t da, int32_t triggerDa, int32_t ad, double amplitude,
                        int32_t half, double interval) {
  if (half < 1) return false;
  // Noted before the acquisition, so StopGenerator also zeroes the channels when the start fails.
  gGenerator[0] = da;
  gGenerator[1] = triggerDa;
  double volts = amplitude, five = 5.0;
  const int16_t code = Boards::VoltsToDac(da, volts);
  const int16_t trigger = Boards::VoltsToDac(triggerDa, five);
  const int32_t n = 4 * half;
  std::vector<int16_t> wave(size_t(n), 0), pulse(size_t(n), 0), response(size_t(n), 0);
  // Two full periods: with half = 3, samples 0 to 2 and 6 to 8 hold code, 3 to 5 and 9 to 11 hold
  // -code. The trigger pulse covers sample 0 alone.
  for (int32_t i = 0; i < n; ++i) wave[size_t(i)] = (i / half) % 2 == 0 ? code : int16_t(-code);
  pulse[0] = trigger;
  const int16_t daList[2] = {int16_t(da), int16_t(triggerDa)};
  const int16_t adList[1] = {int16_t(ad)};
  int16_t* daBuffers[2] = {wave.data(), pulse.data()};
  int16_t* adBuffers[1] = {response.data()};
  double dt = interval;
  return Boards::Acquire(2, 1, n, n, 0, daList, adList, dt, daBuffers, adBuffers);
}

void StopGenerator() {
  Boards::StopIfRunning();
  for (int32_t ch : gGenerator)
    if (ch >= 0) Boards::SetDac(ch, 0);
}

void ForgetGeneratorChannels() { gGenerator[0] = gGenerator[1] = -1; }
int32_t GeneratorChannel(int32_t i) { return i == 0 || i == 1 ? gGenerator[i] : -1; }

double SquareWaveSlope(int32_t daChannel, int32_t adChannel, double amplitude) {
  if (amplitude == 0) return 1e-10;
  // The amplitude the DA really plays: a value below one DA step plays nothing.
  double volts = amplitude;
  const int16_t code = Boards::VoltsToDac(daChannel, volts);
  if (volts == 0) return 1e-10;
  ADMeasure::BuildSquareWave(code, 50, 10, gSlopeBuffer, kSlopeSamples);
  double dt = kSlopeInterval;
  Boards::AcquireOneChannel(daChannel, adChannel, dt, gSlopeBuffer, kSlopeSamples, gSlopeBuffer,
                            kSlopeSamples, kSlopeSamples);
  Boards::SetDacVolts(daChannel, 0.0);
  ADMeasure::AverageBlocks(50, 10, gSlopeBuffer, kSlopeSamples, gSlopeSums, 99, nullptr);
  // The block sums over 10 periods keep the fraction that whole-unit averages would drop.
  const auto a = [](int32_t i) { return gSlopeSums[i] / 10.0; };
  // Subtracts the change over the second half from that over the first, which cancels a constant
  // offset and a steady drift. Values 10, 35, 40 and 15 at 12, 37, 62 and 87 give 35 - 10 - 15 +
  // 40 = 50.
  const double e = a(37) - a(12) - a(87) + a(62);
  return Boards::AdcToVolts(e, adChannel) / (volts * 10 * 0.0001 * 50);
}

void PlotSpectrum(GraphicsWindow* window, const TestSpectra::BandSpectrumRec& rec) {
  if (!window || rec.bandCount < 1) return;
  double centres[TestSpectra::kBandTable] = {};
  TestSpectra::BandFrequencies(rec, centres);
  GraphicsWindow::coreSetMarker(window, 1);
  // The axes are in decades, so 1000 Hz lies at 3. Bands that are zero or negative have no
  // logarithm and are left out.
  for (int32_t i = 0; i < rec.bandCount; ++i)
    if (centres[i] > 0 && rec.bands[i] > 0)
      GraphicsWindow::coreMarker(window, std::log10(centres[i]), std::log10(rec.bands[i]));
}

}  // namespace TestMath

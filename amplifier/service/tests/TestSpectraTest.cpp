// The noise spectra of the service: the band table, the power density against a transform the
// test computes itself, the data window, and white noise of known variance through the whole
// accumulation and band averaging.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "amplifier/service/TestMath.h"
#include "amplifier/service/TestSpectra.h"
#include "base/ServiceHooks.h"

namespace {

std::vector<int32_t> SpectraWidths() {
  std::vector<int32_t> w;
  for (int32_t i = 0; i < TestSpectra::BandCount(); ++i) w.push_back(TestSpectra::BandWidth(i));
  return w;
}

struct BandCase {
  int32_t n, divisor;
  std::vector<int32_t> widths;
  int32_t recordedDivisor;
};

const std::vector<int32_t> kBands1024 = {1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  2,  2,  2,  2,  2, 3,
                                    3,  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  9,  10, 11, 12,
                                    13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 22};

TEST(TestSpectra, BandTables) {
  TestSpectra::InitModule();
  const BandCase cases[] = {
      {1024, 10, kBands1024, 10},
      {1024, 0, kBands1024, 10},   // a divisor of 0 builds with 10 and records 10
      {1024, -3, kBands1024, 10},
      {2, 10, {1}, 10},
      {1, 10, {}, 10},
      {0, 10, {}, 10},
      {16, 2, {1, 1, 2, 3, 1}, 2},  // the last band is cut to end at bin 7
  };
  for (const BandCase& c : cases) {
    TestSpectra::BuildBands(c.n, c.divisor);
    EXPECT_EQ(SpectraWidths(), c.widths) << c.n << "/" << c.divisor;
    EXPECT_EQ(TestSpectra::BandDivisor(), c.recordedDivisor);
  }
  TestSpectra::BuildBands(1024, 10);
  EXPECT_EQ(TestSpectra::BandCount(), 47);
  const std::vector<int32_t> w = SpectraWidths();
  EXPECT_EQ(std::accumulate(w.begin(), w.end(), 0), 512);
  // A divisor so large that 63 one-bin bands do not reach half: the table stops at 63.
  TestSpectra::BuildBands(1024, 1000);
  EXPECT_EQ(TestSpectra::BandCount(), 63);
  EXPECT_EQ(TestSpectra::BandWidth(62), 1);
  EXPECT_EQ(TestSpectra::BandWidth(63), 0);
  TestSpectra::ResetBandDivisor();
  EXPECT_EQ(TestSpectra::BandDivisor(), 10);
}

TEST(TestSpectra, PowerSpectrumIsTheOneSidedDensityOfTheTransform) {
  const int32_t n = 64;
  const double dt = 1e-4;
  std::vector<float> re(n), im(n, 7.0f), out(n / 2 + 1);
  std::mt19937 rng(3);
  std::normal_distribution<double> g(0.0, 1.0);
  for (float& x : re) x = float(0.3 * g(rng) + 0.1);
  const std::vector<float> x = re;
  ASSERT_TRUE(TestSpectra::PowerSpectrum(re.data(), im.data(), dt, n, out.data()));
  for (int32_t k = 0; k <= n / 2; ++k) {
    std::complex<double> X = 0;
    for (int32_t j = 0; j < n; ++j) X += double(x[j]) * std::polar(1.0, -2 * M_PI * k * j / n);
    EXPECT_NEAR(out[k], 2 * dt / n * std::norm(X), 1e-6 + 1e-4 * out[k]) << "bin " << k;
  }
  // In place (the output over the samples) gives the same.
  std::vector<float> again = x, work(n);
  ASSERT_TRUE(TestSpectra::PowerSpectrum(again.data(), work.data(), dt, n, again.data()));
  for (int32_t k = 0; k <= n / 2; ++k) EXPECT_FLOAT_EQ(again[k], out[k]);
}

std::string gSpectraErrors;

TEST(TestSpectra, ANonPowerOfTwoIsRefusedAndLogged) {
  ServiceHooks::Table hooks{};
  hooks.writeError = [](const char* t) { gSpectraErrors += t; };
  ServiceHooks::Install(hooks);
  for (int32_t n : {0, 1, 48, 1000}) {
    gSpectraErrors.clear();
    std::vector<float> re(1024, 1.5f), im(1024, 2.5f), out(1024, -1.0f);
    EXPECT_FALSE(TestSpectra::PowerSpectrum(re.data(), im.data(), 1e-4, n, out.data()));
    EXPECT_EQ(re, std::vector<float>(1024, 1.5f));
    EXPECT_EQ(im, std::vector<float>(1024, 2.5f));
    EXPECT_EQ(out, std::vector<float>(1024, -1.0f));
    EXPECT_EQ(gSpectraErrors, "TestSpectra.PowerSpectrum: " + std::to_string(n) +
                           " points is no power of two.");
  }
  ServiceHooks::InstallDefault();
}

TEST(TestSpectra, DataWindow) {
  std::vector<float> w(1024, 0.0f);
  EXPECT_DOUBLE_EQ(TestSpectra::MakeWindow(1024, 0, w.data()), 1.0);
  EXPECT_EQ(w, std::vector<float>(1024, 1.0f));
  const double ms = TestSpectra::MakeWindow(1024, 128, w.data());
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_EQ(w[1023], 0.0f);
  EXPECT_FLOAT_EQ(w[64], 1.0f);   // 1 - cos(pi/2)
  EXPECT_GT(w[127], 1.99f);       // the taper runs up to almost 2
  EXPECT_EQ(w[128], 1.0f);
  EXPECT_EQ(w[1023 - 127], w[127]);
  double sum = 0;
  for (float v : w) sum += double(v) * v;
  EXPECT_NEAR(ms, sum / 1024, 1e-12);
}

// White noise of variance s^2 sampled at dt has the one-sided density 2 s^2 dt at every
// frequency: accumulated over records and band-averaged, every band comes out near it.
TEST(TestSpectra, WhiteNoiseGivesItsDensityInEveryBand) {
  TestSpectra::InitModule();
  TestMath::InitModule();
  const int32_t n = 1024, records = 64;
  const double dt = 1e-4, sigmaUnits = 200.0, gain = 1.0 / 3200.0, offsetUnits = 40.0;
  std::vector<float> window(n), re(n), im(n), spectrum(n / 2 + 1);
  const double ms = TestSpectra::MakeWindow(n, 128, window.data());
  TestSpectra::ClearSpectrum(spectrum.data(), n / 2);
  std::mt19937 rng(11);
  std::normal_distribution<double> g(offsetUnits, sigmaUnits);
  std::vector<int16_t> samples(n);
  double offsetSum = 0;
  for (int32_t r = 0; r < records; ++r) {
    for (int16_t& s : samples) s = int16_t(std::lround(g(rng)));
    TestMath::AccumulateSpectrum(samples.data(), re.data(), im.data(), gain, dt, n, window.data(),
                                 ms, offsetSum, spectrum.data());
  }
  EXPECT_EQ(spectrum[n / 2], 0.0f);  // bin n/2 is not accumulated
  TestSpectra::BuildBands(n, 10);
  TestSpectra::BandSpectrumRec rec;
  TestSpectra::AverageBands(spectrum.data(), offsetSum, dt, n, records, rec);
  const double density = 2 * (sigmaUnits * gain) * (sigmaUnits * gain) * dt;
  ASSERT_EQ(rec.bandCount, 47);
  EXPECT_EQ(rec.points, n);
  EXPECT_EQ(rec.averages, records);
  EXPECT_EQ(rec.bandDivisor, 10);
  EXPECT_NEAR(rec.freqStep, 1 / (n * dt), 1e-9);
  EXPECT_NEAR(rec.offset, offsetUnits, 1.0);
  // Bin 0 carries what is left of the mean; from bin 1 on every band is the noise's density,
  // within the scatter of its bins' averages (wider bands scatter less).
  for (int32_t i = 1; i < rec.bandCount; ++i)
    EXPECT_NEAR(rec.bands[i], density, density * 0.45) << "band " << i;
  double mean = 0;
  for (int32_t i = 20; i < rec.bandCount; ++i) mean += rec.bands[i];
  EXPECT_NEAR(mean / (rec.bandCount - 20), density, density * 0.06);

  // No averages: the bands are the bins' plain means, undivided, and so is the offset.
  TestSpectra::BandSpectrumRec plain;
  TestSpectra::AverageBands(spectrum.data(), offsetSum, dt, n, 0, plain);
  EXPECT_EQ(plain.averages, 0);
  EXPECT_DOUBLE_EQ(plain.offset, offsetSum);
  for (int32_t i = 0; i < plain.bandCount; ++i)
    EXPECT_NEAR(plain.bands[i], rec.bands[i] * records, 1e-6 * plain.bands[i]);
  EXPECT_EQ(plain.bands[0], spectrum[0]);
}

}  // namespace

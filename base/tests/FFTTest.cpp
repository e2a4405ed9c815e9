#include "base/FFT.h"
#include "base/SpectrumFFT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace {

TEST(FFT, EightPointExampleAndRoundTrip) {
  FFT::InitModule();
  float re[8] = {1, 2, 3, 4, 0, 0, 0, 0}, im[8] = {};
  FFT::Forward(8, re, im);
  const double wantRe[8] = {10, -0.4142, -2, 2.4142, -2, 2.4142, -2, -0.4142};
  const double wantIm[8] = {0, -7.2426, 2, -1.2426, 0, 1.2426, -2, 7.2426};
  for (int k = 0; k < 8; ++k) {
    EXPECT_NEAR(re[k], wantRe[k], 1e-4) << k;
    EXPECT_NEAR(im[k], wantIm[k], 1e-4) << k;
  }
  FFT::Inverse(8, re, im);
  const float x[8] = {1, 2, 3, 4, 0, 0, 0, 0};
  for (int k = 0; k < 8; ++k) {
    EXPECT_NEAR(re[k], 8 * x[k], 1e-5);
    EXPECT_NEAR(im[k], 0, 1e-5);
  }
}

// Direct DFT in long double as the reference (exact twiddles from a table of n angles).
void Dft(const std::vector<double>& re, const std::vector<double>& im, int sign,
         std::vector<long double>& outRe, std::vector<long double>& outIm) {
  const size_t n = re.size();
  const long double pi = 3.141592653589793238462643383279L;
  std::vector<long double> c(n), s(n);
  for (size_t m = 0; m < n; ++m) {
    c[m] = std::cos(2 * pi * m / n);
    s[m] = sign * std::sin(2 * pi * m / n);
  }
  outRe.assign(n, 0);
  outIm.assign(n, 0);
  for (size_t k = 0; k < n; ++k) {
    long double sr = 0, si = 0;
    for (size_t t = 0; t < n; ++t) {
      const size_t m = (k * t) & (n - 1);
      sr += re[t] * c[m] - im[t] * s[m];
      si += re[t] * s[m] + im[t] * c[m];
    }
    outRe[k] = sr;
    outIm[k] = si;
  }
}

TEST(FFT, MatchesADirectTransformOnRandomData) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int32_t n = 2; n <= 4096; n *= 2) {
    std::vector<double> re(n), im(n);
    for (int32_t i = 0; i < n; ++i) {
      re[i] = u(gen);
      im[i] = u(gen);
    }
    for (int sign : {-1, 1}) {
      std::vector<long double> wr, wi;
      Dft(re, im, sign, wr, wi);
      std::vector<double> dr = re, di = im;
      ASSERT_EQ((sign < 0 ? SpectrumFFT::Forward : SpectrumFFT::Inverse)(n, dr.data(), di.data()), n);
      std::vector<float> fr(re.begin(), re.end()), fi(im.begin(), im.end());
      (sign < 0 ? FFT::Forward : FFT::Inverse)(n, fr.data(), fi.data());
      // Error bounds scale with the size of the result (about sqrt(n) for random data).
      const double scale = std::sqrt(double(n)) * std::log2(double(n) + 1);
      for (int32_t k = 0; k < n; ++k) {
        ASSERT_NEAR(dr[k], double(wr[k]), 2e-14 * scale) << n << " " << k;
        ASSERT_NEAR(di[k], double(wi[k]), 2e-14 * scale) << n << " " << k;
        ASSERT_NEAR(fr[k], double(wr[k]), 4e-7 * scale) << n << " " << k;
        ASSERT_NEAR(fi[k], double(wi[k]), 4e-7 * scale) << n << " " << k;
      }
    }
  }
}

// The float transform computes in float throughout, so its error is a float rounding error
// that grows with the number of stages: measured against the largest error any bin may have
// relative to the spectrum's root-mean-square magnitude (a twiddle from a lower-precision
// recurrence, a permutation slip or a wrong sign shows up far above it).
TEST(FFT, FloatMatchesADirectTransformWithinFloatRounding) {
  std::mt19937 gen(29);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int32_t n = 2; n <= 4096; n *= 2) {
    std::vector<float> re(n), im(n);
    for (int32_t i = 0; i < n; ++i) {
      re[i] = static_cast<float>(u(gen));
      im[i] = static_cast<float>(u(gen));
    }
    // The reference starts from the same float values.
    const std::vector<double> dre(re.begin(), re.end()), dim(im.begin(), im.end());
    for (int sign : {-1, 1}) {
      std::vector<long double> wr, wi;
      Dft(dre, dim, sign, wr, wi);
      long double power = 0;
      for (int32_t k = 0; k < n; ++k) power += wr[k] * wr[k] + wi[k] * wi[k];
      const double rms = std::sqrt(double(power / n));
      std::vector<float> fr = re, fi = im;
      (sign < 0 ? FFT::Forward : FFT::Inverse)(n, fr.data(), fi.data());
      double worst = 0;
      for (int32_t k = 0; k < n; ++k)
        worst = std::max(worst, std::hypot(fr[k] - double(wr[k]), fi[k] - double(wi[k])));
      EXPECT_LE(worst / rms, 4e-7 * std::log2(double(n))) << n << " sign " << sign;
    }
  }
}

// Sizes beyond the direct comparison, where the early stages run block by block and the
// permutation runs in tiles: a sum of tones must come out as spikes of n times each tone's
// amplitude in its own bin and nothing elsewhere. Sizes with an odd power of two end on a
// single stage.
TEST(FFT, TonesLandInTheirBinsAtLargeSizes) {
  struct Tone {
    int32_t bin;  // for the largest size; smaller sizes take it modulo n
    double amplitude, phase;
  };
  const Tone tones[] = {{1, 1.0, 0.3}, {777, 0.5, -2.0}, {12345, 0.25, 1.1}, {65537, 2.0, 2.9}};
  const long double pi = 3.141592653589793238462643383279L;
  for (int32_t n : {1 << 13, 1 << 14, 1 << 15, 1 << 16, 1 << 17}) {
    std::vector<long double> xr(n), xi(n), want(2 * size_t(n));
    for (const Tone& t : tones) {
      const int32_t bin = t.bin & (n - 1);
      for (int32_t i = 0; i < n; ++i) {
        const long double a = 2 * pi * ((int64_t(bin) * i) & (n - 1)) / n + t.phase;
        xr[i] += t.amplitude * std::cos(a);
        xi[i] += t.amplitude * std::sin(a);
      }
      want[2 * bin] += n * t.amplitude * std::cos(static_cast<long double>(t.phase));
      want[2 * bin + 1] += n * t.amplitude * std::sin(static_cast<long double>(t.phase));
    }
    std::vector<double> dr(xr.begin(), xr.end()), di(xi.begin(), xi.end());
    std::vector<float> fr(xr.begin(), xr.end()), fi(xi.begin(), xi.end());
    ASSERT_EQ(SpectrumFFT::Forward(n, dr.data(), di.data()), n);
    FFT::Forward(n, fr.data(), fi.data());
    double worstD = 0, worstF = 0;
    for (int32_t k = 0; k < n; ++k) {
      const double wr = double(want[2 * k]), wi = double(want[2 * k + 1]);
      worstD = std::max(worstD, std::hypot(dr[k] - wr, di[k] - wi));
      worstF = std::max(worstF, std::hypot(fr[k] - wr, fi[k] - wi));
    }
    // Relative to n, the height of a unit tone's spike.
    EXPECT_LE(worstD / n, 1e-14) << n;
    EXPECT_LE(worstF / n, 2e-8 * std::log2(double(n))) << n;
    // And back: the inverse gives n times the tones.
    FFT::Inverse(n, fr.data(), fi.data());
    SpectrumFFT::Inverse(n, dr.data(), di.data());
    double backD = 0, backF = 0;
    for (int32_t i = 0; i < n; ++i) {
      backD = std::max(backD, std::hypot(dr[i] / n - double(xr[i]), di[i] / n - double(xi[i])));
      backF = std::max(backF, std::hypot(fr[i] / n - double(xr[i]), fi[i] / n - double(xi[i])));
    }
    EXPECT_LE(backD, 2e-14) << n;
    EXPECT_LE(backF, 4e-7 * std::log2(double(n))) << n;
  }
}

// The twiddle and permutation tables are built on first use: threads that start transforms of
// sizes not seen before at the same moment must all get the results of a lone transform.
TEST(FFT, ThreadsTransformingNewSizesAtOnceAgree) {
  const int32_t sizes[] = {1 << 13, 1 << 14, 1 << 15, 1 << 13, 1 << 14, 1 << 15};
  std::vector<std::vector<double>> re(6), im(6);
  for (int t = 0; t < 6; ++t) {
    re[t].resize(sizes[t]);
    im[t].resize(sizes[t]);
    for (int32_t i = 0; i < sizes[t]; ++i) {
      re[t][i] = std::sin(0.001 * i * (t + 1));
      im[t][i] = std::cos(0.003 * i);
    }
  }
  const auto wantRe = re, wantIm = im;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] { SpectrumFFT::Forward(sizes[t], re[t].data(), im[t].data()); });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 6; ++t) {
    std::vector<double> r = wantRe[t], i = wantIm[t];
    SpectrumFFT::Forward(sizes[t], r.data(), i.data());
    EXPECT_EQ(r, re[t]) << t;
    EXPECT_EQ(i, im[t]) << t;
  }
}

TEST(FFT, CountsThatAreNoPowerOfTwoLeaveTheDataAlone) {
  for (int32_t n : {0, -8, 3, 12, 1000}) {
    std::vector<double> re(16, 1.5), im(16, -2.5);
    EXPECT_EQ(SpectrumFFT::Forward(n, re.data(), im.data()), 0) << n;
    std::vector<float> fr(16, 1.5f), fi(16, -2.5f);
    FFT::Forward(n, fr.data(), fi.data());
    EXPECT_EQ(re, std::vector<double>(16, 1.5));
    EXPECT_EQ(fr, std::vector<float>(16, 1.5f));
  }
  std::vector<double> re(4, 1);
  EXPECT_EQ(SpectrumFFT::Inverse(4, re.data(), nullptr), 0);
  EXPECT_EQ(re, std::vector<double>(4, 1));
  double one = 3, zero = 0;
  EXPECT_EQ(SpectrumFFT::Forward(1, &one, &zero), 1);
  EXPECT_EQ(one, 3);
}

}  // namespace

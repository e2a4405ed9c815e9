#include "base/FFT.h"
#include "base/SpectrumFFT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <type_traits>
#include <utility>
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

// ---------------------------------------------------------------- the transform's bits

// Every result of the transform is pinned bit for bit, forward and inverse, in both precisions,
// at every size from 1 to 2^21 points: a faster way of computing it must give exactly these
// numbers (the spectra, filters and fits that users compare from one version to the next are
// built on them). Each pinned value is a 64-bit FNV-1a hash of the bit patterns of the result's
// real parts, then its imaginary parts; the inverse transforms the forward result.
uint64_t Fnv(uint64_t h, uint64_t word, int bytes) {
  for (int b = 0; b < bytes; ++b) {
    h ^= (word >> (8 * b)) & 0xff;
    h *= 0x100000001b3ull;
  }
  return h;
}

template <typename T>
uint64_t BitsHash(const T* re, const T* im, int32_t n) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (const T* p : {re, im})
    for (int32_t i = 0; i < n; ++i) {
      typename std::conditional<sizeof(T) == 8, uint64_t, uint32_t>::type w;
      std::memcpy(&w, &p[i], sizeof w);
      h = Fnv(h, w, sizeof w);
    }
  return h;
}

// Both parts spread around zero with a few widths of magnitude, signed zeros and numbers below
// the normal range among them: a slip in the order of the additions or a lost sign shows.
template <typename T>
void PinInput(int32_t n, T* re, T* im) {
  uint64_t s = 0x9e3779b97f4a7c15ull ^ uint64_t(n);
  const auto next = [&s] {
    s += 0x9e3779b97f4a7c15ull;
    uint64_t z = s;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  };
  for (int32_t i = 0; i < 2 * n; ++i) {
    const uint64_t r = next();
    T v = static_cast<T>(double(r >> 11) * (1.0 / 9007199254740992.0) - 0.5);
    v = std::ldexp(v, int(r % 7) * 3 - 9);
    if (i % 97 == 5) v = -T(0);
    if (i % 101 == 7) v = std::numeric_limits<T>::denorm_min() * T(1 + int(r % 5));
    (i < n ? re[i] : im[i - n]) = v;
  }
}

struct Pin {
  int log2n;
  uint64_t forwardDouble, inverseDouble, forwardFloat, inverseFloat;
};

const Pin kPins[] = {
    {0, 0xb75f22210b97ea50ull, 0xb75f22210b97ea50ull, 0xa25267db0b02bfd5ull, 0xa25267db0b02bfd5ull},
    {1, 0x48fbe79d132167c5ull, 0x592eda2769bd41c2ull, 0x0a35ac3c56cac97eull, 0x1a7a1377dc4afee6ull},
    {2, 0x248dfebea064a786ull, 0x65ffed858847f225ull, 0x22aa336ae957f2bbull, 0x03ac680b6bbf694eull},
    {3, 0x4c7065ccf64597c1ull, 0x182fbec21753f4ddull, 0xb81059f3ac6fed90ull, 0xc8359a50b6a2ea5full},
    {4, 0xd0faf28051720b47ull, 0x44d848e4c6691776ull, 0xa56622ceae2d9fe4ull, 0x391b9b75a3abe74cull},
    {5, 0x39628ce628160557ull, 0x46e5219f8227ec68ull, 0x0492f6b1bb0ae0f1ull, 0xcefd5352809dbaf9ull},
    {6, 0x9ca98902f297d4c9ull, 0x8efce662f1a16679ull, 0xb08b3a28c076dc19ull, 0xfebae550956fdf0cull},
    {7, 0x6627923d71ce8d99ull, 0xe0f66ed8eb093d77ull, 0x4d24e72cd8521743ull, 0xf457f720949445e0ull},
    {8, 0x44752b358f9918f0ull, 0x58c5db9a68d55d44ull, 0xb23accb9ef9b6aedull, 0xddd987355ab14109ull},
    {9, 0xc7cd988a6d569452ull, 0x4765f50c59c823c5ull, 0xbfab06626074fceaull, 0x31129fe7bf1c083aull},
    {10, 0xe68ce12c29d5a16eull, 0xa6ad4ee6b20bb9efull, 0xd85db9ce5019039dull, 0xedb42bcab8c2c54bull},
    {11, 0x0a278c5c69a7c0bcull, 0xc19a88bbb2ccfcaeull, 0x7c7c45315dafb340ull, 0x435763dabaf40236ull},
    {12, 0xf81b53e7a348225bull, 0x442104e2f773feb5ull, 0x599711d6d8275130ull, 0xe92e6ba7ba047ed3ull},
    {13, 0x31cd122c4978a287ull, 0xd98111ffe02aeba3ull, 0x38a26df3e9fd9087ull, 0x69245edffc0eaafcull},
    {14, 0xfc4f80cd825eff8bull, 0xe977c65adb1444acull, 0x9a29aaa5197144a6ull, 0x2eab6e0773dcf93cull},
    {15, 0xa6896ddb195738dbull, 0x5e2e7821d3b21facull, 0x6ae6de98b7b06df5ull, 0x93133e5f7bdc7fadull},
    {16, 0xd62342677d5721daull, 0x3fd91f7098e368a0ull, 0x6ad485871ca0ad82ull, 0xde16aced989c79efull},
    {17, 0x98aef2eee62a1424ull, 0xf4ebc87eae014735ull, 0x2947c4d51f68f24dull, 0xc94d5acf8273145full},
    {18, 0x001f664d5840ccfeull, 0x0ea6b8efb8ac0e49ull, 0x2e1dac50c303dacdull, 0x05d382a3d85a8d63ull},
    {19, 0xa262b12fb3206752ull, 0x9011029564eb546dull, 0xd6beec529f93bb22ull, 0x14fbd7e0d0574ab6ull},
    {20, 0xcbcdb8363bfa24d2ull, 0x4ef6a539c53902f1ull, 0xac536e5a9a223406ull, 0x62c8d99481336002ull},
    {21, 0x2067a1d70ef26237ull, 0xf159815617d9d835ull, 0x97653c05c1da6d2eull, 0x679703234b21c851ull},
};

template <typename T>
void Run(int32_t n, T* re, T* im, int sign) {
  if constexpr (sizeof(T) == 8)
    (sign < 0 ? SpectrumFFT::Forward : SpectrumFFT::Inverse)(n, re, im);
  else
    (sign < 0 ? FFT::Forward : FFT::Inverse)(n, re, im);
}

// The two hashes of one size; the arrays start `shift` elements into their blocks, so that
// sizes are also seen at addresses that are no multiple of a vector's width.
template <typename T>
std::pair<uint64_t, uint64_t> PinHashes(int32_t n, int shift) {
  std::vector<T> re(size_t(n) + 8), im(size_t(n) + 8);
  T* r = re.data() + shift;
  T* i = im.data() + shift;
  PinInput(n, r, i);
  Run(n, r, i, -1);
  const uint64_t forward = BitsHash(r, i, n);
  Run(n, r, i, 1);
  return {forward, BitsHash(r, i, n)};
}

TEST(FFT, ResultsKeepTheirBitsAtEverySize) {
  for (const Pin& pin : kPins) {
    const int32_t n = int32_t(1) << pin.log2n;
    for (int shift : {0, 1 + pin.log2n % 3}) {
      const auto d = PinHashes<double>(n, shift);
      const auto f = PinHashes<float>(n, shift);
      EXPECT_EQ(d.first, pin.forwardDouble) << "double forward 2^" << pin.log2n << " shift " << shift;
      EXPECT_EQ(d.second, pin.inverseDouble) << "double inverse 2^" << pin.log2n << " shift " << shift;
      EXPECT_EQ(f.first, pin.forwardFloat) << "float forward 2^" << pin.log2n << " shift " << shift;
      EXPECT_EQ(f.second, pin.inverseFloat) << "float inverse 2^" << pin.log2n << " shift " << shift;
    }
  }
}

// An infinity and a NaN in the input: which bins come out infinite (and of which sign), which
// NaN and which finite is pinned too, at sizes of the transform's paths (the four-point loop,
// the single final stage, the blocks, the tiled permutation). Beyond a few points every bin is
// NaN, and must stay so: a way that dropped one would give a finite spectrum from a broken
// input. A NaN's sign and payload are no result, so every NaN counts as one.
template <typename T>
uint64_t SpecialHash(int32_t n, int sign) {
  std::vector<T> re(n), im(n);
  PinInput(n, re.data(), im.data());
  re[n / 3] = std::numeric_limits<T>::infinity();
  im[n - 1] = -std::numeric_limits<T>::infinity();
  if (n > 4) re[n / 2 + 1] = std::numeric_limits<T>::quiet_NaN();
  Run(n, re.data(), im.data(), sign);
  for (std::vector<T>* v : {&re, &im})
    for (T& x : *v)
      if (std::isnan(x)) x = std::numeric_limits<T>::quiet_NaN();
  return BitsHash(re.data(), im.data(), n);
}

TEST(FFT, InfinitiesAndNaNsSpreadAsBefore) {
  struct SpecialPin {
    int log2n;
    uint64_t forwardDouble, inverseDouble, forwardFloat, inverseFloat;
  };
  const SpecialPin pins[] = {
      {2, 0xef8355450d018da5ull, 0x201c66cafd4075a5ull, 0x9d87a23f49878a65ull, 0x54c71f2f05239265ull},
      {7, 0xe87aab347958db25ull, 0xe87aab347958db25ull, 0x583acb2cf6d74b25ull, 0x583acb2cf6d74b25ull},
      {13, 0x26d84d86f1d02325ull, 0x26d84d86f1d02325ull, 0xbdb32056e16c2325ull, 0xbdb32056e16c2325ull},
      {16, 0x4b792a37f1922325ull, 0x4b792a37f1922325ull, 0x1a9c20d76e722325ull, 0x1a9c20d76e722325ull},
  };

  for (const SpecialPin& pin : pins) {
    const int32_t n = int32_t(1) << pin.log2n;
    EXPECT_EQ(SpecialHash<double>(n, -1), pin.forwardDouble) << "double forward 2^" << pin.log2n;
    EXPECT_EQ(SpecialHash<double>(n, 1), pin.inverseDouble) << "double inverse 2^" << pin.log2n;
    EXPECT_EQ(SpecialHash<float>(n, -1), pin.forwardFloat) << "float forward 2^" << pin.log2n;
    EXPECT_EQ(SpecialHash<float>(n, 1), pin.inverseFloat) << "float inverse 2^" << pin.log2n;
  }
}

}  // namespace

// The in-place radix-2 complex FFT shared by FFT (float) and SpectrumFFT (double). The twiddle
// factors advance by a trigonometric recurrence and all butterfly arithmetic is done in double.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>

namespace FFTCore {

inline bool PowerOfTwo(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

// sign -1: X[k] = sum x[t] exp(-2 pi i k t / n); +1 the inverse without scaling. Does nothing
// unless n is a power of two and both arrays are given.
template <typename T>
bool Transform(int32_t n, T* re, T* im, int sign) {
  if (!re || !im || !PowerOfTwo(n)) return false;
  int32_t j = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
    int32_t m = n / 2;
    while (m > 1 && m <= j) {
      j -= m;
      m /= 2;
    }
    j += m;
  }
  const double pi = 3.14159265358979323846;
  for (int32_t h = 1; h < n; h *= 2) {
    const double theta = sign * pi / h;
    const double sHalf = std::sin(theta / 2);
    const double alpha = -2 * sHalf * sHalf;
    const double beta = std::sin(theta);
    double wr = 1, wi = 0;
    for (int32_t m = 0; m < h; ++m) {
      for (int32_t i = m; i < n; i += 2 * h) {
        const int32_t k = i + h;
        const double tr = wr * re[k] - wi * im[k];
        const double ti = wr * im[k] + wi * re[k];
        const double ar = re[i], ai = im[i];
        re[k] = static_cast<T>(ar - tr);
        im[k] = static_cast<T>(ai - ti);
        re[i] = static_cast<T>(ar + tr);
        im[i] = static_cast<T>(ai + ti);
      }
      const double oldWr = wr;
      wr = wr + wr * alpha - wi * beta;
      wi = wi + wi * alpha + oldWr * beta;
    }
  }
  return true;
}

}  // namespace FFTCore

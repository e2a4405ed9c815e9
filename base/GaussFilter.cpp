#include "base/GaussFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "base/ArrayKernels.h"
#include "base/NumericsLog.h"

namespace GaussFilter {
namespace {

bool gInitialized = false;
GaussFilterRec gRecord{};

// Outputs lo .. hi - 1 of the whole filtering (all of them, with the delay, when the range is
// the whole data).
template <typename T>
bool FilterT(const GaussFilterRec& rec, const T* src, T* dst, int32_t count, int32_t lo = 0, int32_t hi = -1) {
  const int32_t n = rec.halfWidth;
  if (!src || !dst || n < 1 || n > kMaxHalfWidth || count <= 0) return false;
  if (hi < 0) hi = count;
  const bool whole = lo <= 0 && hi >= count;
  lo = std::max(lo, 0);
  hi = std::min(hi, count);
  if (count < n) {
    NumericsLog::WriteLine("GaussFilter: More Filter Coefficients than Data Points.");
    return false;
  }
  const bool history = rec.historyBefore != 0;

  // The filter reads earlier source samples after it has written later outputs, so filtering
  // in place works on a copy of the source (with its history when that is read).
  std::vector<T> copy;
  const T* x = src;
  const T* first = history ? src - n : src;
  const T* end = src + count;
  if (dst < end && first < dst + count) {
    copy.assign(first, end);
    x = copy.data() + (src - first);
  }

  const int32_t L = count - 1;
  const int32_t s = std::max(0, std::min(rec.lookAhead, n));  // later samples with a weight
  const double* w = rec.coefficients;
  auto earlier = [&](int32_t i, int32_t j) -> double {
    return (i - j >= 0 || history) ? double(x[i - j]) : double(x[0]);
  };

  // Head. Every output sums the whole window, its indices held inside the data, so that a
  // constant stays constant even when the data are no longer than the window.
  const int32_t m = std::min(n, L);
  for (int32_t i = lo; i <= m && i < hi; ++i) {
    double acc = w[n] * x[i];
    for (int32_t j = 1; j <= n; ++j) {
      acc += w[n + j] * earlier(i, j);
      if (j <= s) acc += w[n - j] * double(x[std::min(i + j, L)]);
    }
    dst[i] = static_cast<T>(acc);
  }

  // Body: the full window inside the data, summed by the wide-lane kernel (every output the
  // single sum in window order, so the bits do not depend on the processor).
  int32_t i = std::max(m + 1, lo);
  const int32_t bodyEnd = std::min(L - n, hi);
  if (i < bodyEnd) {
    ArrayKernels::WindowSums(x, dst, i, bodyEnd, w, n, s);
    i = bodyEnd;
  }

  // Tail: the window reaches beyond the last sample.
  if (!rec.skipEnd) {
    const bool mirror = rec.mirrorEnd != 0;
    for (i = std::max({i, lo, L - n}); i <= L && i < hi; ++i) {
      double acc = w[n] * x[i];
      for (int32_t j = 1; j <= n; ++j) {
        acc += w[n + j] * earlier(i, j);
        if (j > s) continue;
        double later;
        if (i + j <= L)
          later = x[i + j];
        else if (mirror)
          later = x[std::max<int64_t>(0, int64_t(2) * L - i - j)];  // short data: a mirror reaching past 0 stops at 0
        else
          later = x[L];
        acc += w[n - j] * later;
      }
      dst[i] = static_cast<T>(acc);
    }
  }

  // Delay: the output moves s samples later; a shift longer than the data fills all of it.
  if (rec.useDelay && whole) {
    const int32_t shift = std::min<int64_t>(std::max(0, rec.lookAhead), count);
    for (int32_t k = L; k >= shift && shift > 0; --k) dst[k] = dst[k - shift];
    const T first = dst[0];
    for (int32_t k = 0; k < shift; ++k) dst[k] = first;
  }
  return true;
}

void Normalise(double* w, int32_t count) {
  double sum = 0;
  for (int32_t i = 0; i < count; ++i) sum += w[i];
  for (int32_t i = 0; i < count; ++i) w[i] /= sum;
}

}  // namespace

void InitModule() {
  if (gInitialized) return;
  gInitialized = true;
}

int32_t Design(GaussFilterRec& rec, double& fc, double delayFactor, bool useDelay) {
  if (!(fc > 0) || !std::isfinite(fc)) return 0;
  if (useDelay && !(delayFactor > 0)) {
    NumericsLog::WriteLine("GaussFilter: Illegal DelayFactor.");
    return 0;
  }
  // Designed into a copy so that a refused design leaves the record as it was.
  GaussFilterRec r = rec;
  r.useDelay = useDelay;
  r.delayFactor = useDelay ? delayFactor : 0;
  r.lookAhead = 0;
  double* w = r.coefficients;
  double fcNew = fc;

  double sigma = 0.132505 / fcNew;
  double c = sigma * sigma;
  int32_t n;
  if (sigma < 0.62) {
    n = 1;
    w[0] = c / 2;
    w[1] = 1 - c;
    w[2] = c / 2;
    r.useDelay = false;  // such a short filter is always symmetric
    r.delayFactor = 0;
  } else {
    const double want = std::trunc(3.5 * sigma);
    if (want >= 250) {
      char line[64];
      std::snprintf(line, sizeof line, "Filter: Too many coefficients: %6.0f", want);
      NumericsLog::WriteLine(line);
      n = kMaxHalfWidth;
      fcNew = 0.004216;
      sigma = 0.132505 / fcNew;
      c = sigma * sigma;
    } else {
      n = static_cast<int32_t>(want);
    }
    w[n] = 1;
    for (int32_t i = 1; i <= n; ++i) w[n - i] = w[n + i] = std::exp(-double(i) * i / (2 * c));
    Normalise(w, 2 * n + 1);
  }

  if (r.useDelay) {
    const double sWant = std::trunc(1 / (delayFactor * fcNew));
    if (!(sWant <= std::numeric_limits<int32_t>::max())) {
      // The look-ahead would not fit the record: the delay factor is unusable for this fc.
      NumericsLog::WriteLine("GaussFilter: Illegal DelayFactor.");
      return 0;
    }
    const int32_t s = static_cast<int32_t>(sWant);
    const int32_t d = n - s;
    if (d > 0) {
      for (int32_t i = 0; i < d; ++i) w[i] = 0;
      if (d == 1)
        w[1] *= 0.5;
      else
        for (int32_t i = 0; i < d; ++i) w[d + i] *= 0.5 - 0.5 * std::cos(i * 3.14159 / (d - 1));
    }
    Normalise(w, 2 * n + 1);
    r.lookAhead = s;
  } else {
    r.lookAhead = n;
  }
  for (int32_t i = 2 * n + 1; i < 499; ++i) w[i] = 0;
  r.halfWidth = n;
  rec = r;
  fc = fcNew;
  return n;
}

bool Filter(const GaussFilterRec& rec, const float* src, float* dst, int32_t count) {
  return FilterT(rec, src, dst, count);
}

bool FilterDouble(const GaussFilterRec& rec, const double* src, double* dst, int32_t count) {
  return FilterT(rec, src, dst, count);
}

bool FilterPart(const GaussFilterRec& rec, const float* src, float* dst, int32_t count, int32_t first,
                int32_t end) {
  if (rec.useDelay || first < 0 || end < first || end > count) return false;
  return FilterT(rec, src, dst, count, first, end);
}

int32_t Setup(double& fc, double delayFactor, bool useDelay) {
  return Design(gRecord, fc, delayFactor, useDelay);
}

bool Apply(const float* src, float* dst, int32_t count) { return Filter(gRecord, src, dst, count); }

bool ApplyDouble(const double* src, double* dst, int32_t count) {
  return FilterDouble(gRecord, src, dst, count);
}

void ResetOptions() {
  gRecord.historyBefore = 0;
  gRecord.mirrorEnd = 0;
  gRecord.skipEnd = 0;
}

GaussFilterRec& ModuleRecord() { return gRecord; }

}  // namespace GaussFilter

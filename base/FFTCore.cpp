#include "base/FFTCore.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

// The butterflies are built for any x86-64, for AVX2 and for AVX-512; the loader picks the
// widest the processor has. The file is built without multiply-add contraction, so that every
// build rounds alike.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__)
#define QG_KERNEL __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define QG_KERNEL
#endif
#define QG_INLINE inline __attribute__((always_inline))

namespace FFTCore {
namespace {

constexpr int kStages = 31;  // h = 2^0 .. 2^30

// The twiddles of the stage whose butterflies span 2h points (h = 2^log2h): cos(pi m / h) and
// sin(pi m / h) for m = 0 .. h-1, built on first use and kept (safe from any thread). The float
// transform gets the same values rounded to float, so that its butterflies never widen.
//
// The butterflies walk the cosines, the sines and four quarters of each array side by side, at
// distances of a power of two that put them all on the same few sets of the first-level cache,
// more than its ways can hold. The tables keep theirs off those sets: the cosines start
// kTableLead bytes into their block and the sines kSineGap bytes after the cosines' end.
constexpr int64_t kTableLead = 320;  // five cache lines
constexpr int64_t kSineGap = 192;    // three cache lines

template <typename T>
constexpr int64_t kLeadOf = kTableLead / int64_t(sizeof(T));
template <typename T>
constexpr int64_t kGapOf = kSineGap / int64_t(sizeof(T));

// The sines of a stage of h cosines at wc.
template <typename T>
QG_INLINE const T* Sines(const T* wc, int64_t h) {
  return wc + h + kGapOf<T>;
}

struct Stage {
  std::once_flag built;
  std::unique_ptr<double[]> values;  // the lead, h cosines, the gap, h sines
  std::unique_ptr<float[]> floats;   // the same, rounded
};

Stage gStages[kStages];

// Each angle pi m / h is reduced to the first octant before the sine and cosine see it, so that
// the table is symmetric and the quarter turns are exact (cos(pi/2) is 0, not a rounding
// residue): the entries m + h/2 are exactly -sin and cos of the entries m, which the
// butterflies rely on to load only half of a table.
void Build(Stage& stage, int log2h) {
  const int64_t h = int64_t(1) << log2h;
  stage.values.reset(new double[size_t(kLeadOf<double> + 2 * h + kGapOf<double>)]());
  double* c = stage.values.get() + kLeadOf<double>;
  double* s = c + h + kGapOf<double>;
  const long double quarter = 3.14159265358979323846264338327950288L / 2;
  for (int64_t m = 0; m < h; ++m) {
    // The angle is 2m / h quarter turns: `turn` whole ones (0 or 1) and num / h of one more.
    int64_t num = 2 * m;
    const int turn = num >= h ? 1 : 0;
    num -= turn * h;
    const bool upper = 2 * num > h;
    const int64_t k = upper ? h - num : num;
    const long double a = quarter * static_cast<long double>(k) / static_cast<long double>(h);
    double cr = static_cast<double>(std::cos(a)), sr = static_cast<double>(std::sin(a));
    if (upper) std::swap(cr, sr);  // cos(pi/2 - x) = sin(x)
    if (turn == 0) {
      c[m] = cr;
      s[m] = sr;
    } else {  // a quarter turn more: cos(x + pi/2) = -sin(x), sin(x + pi/2) = cos(x)
      c[m] = -sr;
      s[m] = cr;
    }
  }
  stage.floats.reset(new float[size_t(kLeadOf<float> + 2 * h + kGapOf<float>)]());
  float* fc = stage.floats.get() + kLeadOf<float>;
  float* fs = fc + h + kGapOf<float>;
  for (int64_t m = 0; m < h; ++m) {
    fc[m] = static_cast<float>(c[m]);
    fs[m] = static_cast<float>(s[m]);
  }
}

const Stage& BuiltStage(int log2h) {
  Stage& stage = gStages[log2h];
  std::call_once(stage.built, Build, std::ref(stage), log2h);
  return stage;
}

// The cosines of a stage; its sines follow at Sines().
template <typename T>
const T* Twiddles(int log2h);
template <>
const double* Twiddles<double>(int log2h) {
  return BuiltStage(log2h).values.get() + kLeadOf<double>;
}
template <>
const float* Twiddles<float>(int log2h) {
  return BuiltStage(log2h).floats.get() + kLeadOf<float>;
}

int Log2(int32_t n) {
  int log2n = 0;
  while ((int32_t(1) << log2n) < n) ++log2n;
  return log2n;
}

int32_t Reversed(int32_t i, int bits) {
  int32_t j = 0;
  for (int b = 0; b < bits; ++b) j |= ((i >> b) & 1) << (bits - 1 - b);
  return j;
}

// The index pairs (i, j), i < j, that the bit-reversal permutation of n points swaps, built on
// first use for sizes up to kMaxPairLog2: a walk over them has no branches to mispredict.
constexpr int kMaxPairLog2 = 20;

struct Pairs {
  std::once_flag built;
  std::unique_ptr<int32_t[]> values;  // i0, j0, i1, j1, ...
  int32_t count = 0;
};

Pairs gPairs[kMaxPairLog2 + 1];

void BuildPairs(Pairs& pairs, int log2n) {
  const int32_t n = int32_t(1) << log2n;
  std::unique_ptr<int32_t[]> v(new int32_t[size_t(n)]);
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t j = Reversed(i, log2n);
    if (i < j) {
      v[2 * count] = i;
      v[2 * count + 1] = j;
      ++count;
    }
  }
  pairs.values = std::move(v);
  pairs.count = count;
}

const Pairs* SwapPairs(int32_t n) {
  const int log2n = Log2(n);
  if (log2n > kMaxPairLog2) return nullptr;
  Pairs& pairs = gPairs[log2n];
  std::call_once(pairs.built, BuildPairs, std::ref(pairs), log2n);
  return &pairs;
}

// Four elements side by side, for moving points between rows and columns without arithmetic
// (the float ones are half a register wide on AVX2, still four points per move).
template <typename T>
struct Quad;
template <>
struct Quad<double> {
  typedef double V __attribute__((vector_size(32)));
};
template <>
struct Quad<float> {
  typedef float V __attribute__((vector_size(16)));
};

template <typename V>
QG_INLINE void LoadQuad(V& v, const void* p) {
  std::memcpy(&v, p, sizeof v);
}
template <typename V>
QG_INLINE void StoreQuad(void* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}

// Rows 0..3 of four elements each become the columns, in place.
template <typename V>
QG_INLINE void Transpose4(V& r0, V& r1, V& r2, V& r3) {
  const V t0 = __builtin_shufflevector(r0, r1, 0, 4, 2, 6), t1 = __builtin_shufflevector(r0, r1, 1, 5, 3, 7);
  const V t2 = __builtin_shufflevector(r2, r3, 0, 4, 2, 6), t3 = __builtin_shufflevector(r2, r3, 1, 5, 3, 7);
  r0 = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  r1 = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  r2 = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  r3 = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

template <typename T>
QG_INLINE void FirstStages(int32_t n, T* re, T* im);
template <typename T>
QG_INLINE void ButterflyPairs(int32_t n, int32_t h, T* re, T* im, const T* __restrict w1c,
                              const T* __restrict w2c);

// The stages that stay inside a row of a tile, w points (below): the first two, and for float
// rows (16 points) the next two as well. They run on the tile in the permutation's buffer,
// which spares the early stages a walk over the arrays; the early stages go on from span
// 2^kRowStagesLog2h. A plain function, not a lambda: it must be inlined into every
// instruction-set build of Transform, or its vector types leave the registers.
template <typename T>
constexpr int kRowStagesLog2h = sizeof(T) == 4 ? 4 : 2;

template <typename T>
QG_INLINE void RowStages(int32_t n, T* re, T* im, const T* w4, const T* w8) {
  FirstStages(n, re, im);
  if (kRowStagesLog2h<T> > 2) ButterflyPairs(n, 4, re, im, w4, w8);
}

// The bit-reversal permutation in tiles. An index is split into a high field a and a low field c
// of q bits each and a middle field b; reversal maps (a, b, c) to (rev c, rev b, rev a). The
// tile of a middle b is w rows of w contiguous points (w = 2^q, one cache line), and it trades
// places, transposed, with the tile of rev b. Each row is read and written whole, so the
// permutation streams over the arrays instead of swapping single points at power-of-two
// distances (which keeps evicting the lines it is about to use). The source rows are taken in
// reversed order and transposed four by four into a buffer whose row rev a is the result's
// row a: only whole rows and whole quads move. The stages within a row (kRowStagesLog2h) run
// on the buffer before it is stored.
template <typename T>
QG_INLINE bool BitReverseTiled(int32_t n, T* re, T* im) {
  typedef typename Quad<T>::V V;
  constexpr int q = sizeof(T) == 4 ? 4 : 3;
  constexpr int32_t w = 1 << q;
  const int log2n = Log2(n);
  if (log2n < 2 * q + 2) return false;
  const int mid = log2n - 2 * q;
  const int32_t stride = n >> q;  // from one row of a tile to the next
  int32_t rq[w];
  for (int32_t k = 0; k < w; ++k) rq[k] = Reversed(k, q);
  T xr[w * w], xi[w * w], yr[w * w], yi[w * w];
  // Buffer row j, column k: source row rev k, column j.
  const auto load = [&](const T* p, T* buffer) {
    for (int32_t k = 0; k < w; k += 4)
      for (int32_t j = 0; j < w; j += 4) {
        V r0, r1, r2, r3;
        LoadQuad(r0, p + rq[k] * stride + j);
        LoadQuad(r1, p + rq[k + 1] * stride + j);
        LoadQuad(r2, p + rq[k + 2] * stride + j);
        LoadQuad(r3, p + rq[k + 3] * stride + j);
        Transpose4(r0, r1, r2, r3);
        StoreQuad(buffer + j * w + k, r0);
        StoreQuad(buffer + (j + 1) * w + k, r1);
        StoreQuad(buffer + (j + 2) * w + k, r2);
        StoreQuad(buffer + (j + 3) * w + k, r3);
      }
  };
  const T* const w4 = kRowStagesLog2h<T> > 2 ? Twiddles<T>(2) : nullptr;
  const T* const w8 = kRowStagesLog2h<T> > 2 ? Twiddles<T>(3) : nullptr;
  const auto store = [&](T* p, const T* buffer) {
    for (int32_t a = 0; a < w; ++a) std::memcpy(p + a * stride, buffer + rq[a] * w, sizeof(T) * w);
  };
  for (int32_t b = 0; b < (int32_t(1) << mid); ++b) {
    const int32_t rb = Reversed(b, mid);
    if (rb < b) continue;
    load(re + b * w, xr);
    load(im + b * w, xi);
    RowStages(w * w, xr, xi, w4, w8);
    if (rb == b) {
      store(re + b * w, xr);
      store(im + b * w, xi);
    } else {
      load(re + rb * w, yr);
      load(im + rb * w, yi);
      RowStages(w * w, yr, yi, w4, w8);
      store(re + b * w, yr);
      store(im + b * w, yi);
      store(re + rb * w, xr);
      store(im + rb * w, xi);
    }
  }
  return true;
}

// The permutation; true when the stages within a row ran with it (the tiled way).
template <typename T>
QG_INLINE bool BitReverse(int32_t n, T* re, T* im) {
  if (BitReverseTiled(n, re, im)) return true;
  if (const Pairs* pairs = SwapPairs(n)) {
    const int32_t* p = pairs->values.get();
    for (int32_t k = 0; k < pairs->count; ++k) {
      const int32_t i = p[2 * k], j = p[2 * k + 1];
      const T r = re[i], m = im[i];
      re[i] = re[j];
      im[i] = im[j];
      re[j] = r;
      im[j] = m;
    }
    return false;
  }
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
  return false;
}

// The first two stages together (twiddles 1 and -i only), four points at a time.
template <typename T>
QG_INLINE void FirstStages(int32_t n, T* re, T* im) {
  if (n == 2) {
    const T ar = re[0], ai = im[0], br = re[1], bi = im[1];
    re[0] = ar + br;
    im[0] = ai + bi;
    re[1] = ar - br;
    im[1] = ai - bi;
    return;
  }
  // Sixteen points at a time: four groups of four, transposed so that each quad holds the same
  // point of the four groups, go through the additions of the four-point loop below, lane by
  // lane; that loop takes what is left (4 or 8 points).
  typedef typename Quad<T>::V V;
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    V x0r, x1r, x2r, x3r, x0i, x1i, x2i, x3i;
    LoadQuad(x0r, re + i);
    LoadQuad(x1r, re + i + 4);
    LoadQuad(x2r, re + i + 8);
    LoadQuad(x3r, re + i + 12);
    LoadQuad(x0i, im + i);
    LoadQuad(x1i, im + i + 4);
    LoadQuad(x2i, im + i + 8);
    LoadQuad(x3i, im + i + 12);
    Transpose4(x0r, x1r, x2r, x3r);
    Transpose4(x0i, x1i, x2i, x3i);
    const V a0r = x0r + x1r, a0i = x0i + x1i;
    const V a1r = x0r - x1r, a1i = x0i - x1i;
    const V a2r = x2r + x3r, a2i = x2i + x3i;
    const V a3r = x2r - x3r, a3i = x2i - x3i;
    const V t3r = a3i, t3i = -a3r;
    V y0r = a0r + a2r, y0i = a0i + a2i;
    V y2r = a0r - a2r, y2i = a0i - a2i;
    V y1r = a1r + t3r, y1i = a1i + t3i;
    V y3r = a1r - t3r, y3i = a1i - t3i;
    Transpose4(y0r, y1r, y2r, y3r);
    Transpose4(y0i, y1i, y2i, y3i);
    StoreQuad(re + i, y0r);
    StoreQuad(re + i + 4, y1r);
    StoreQuad(re + i + 8, y2r);
    StoreQuad(re + i + 12, y3r);
    StoreQuad(im + i, y0i);
    StoreQuad(im + i + 4, y1i);
    StoreQuad(im + i + 8, y2i);
    StoreQuad(im + i + 12, y3i);
  }
  for (; i < n; i += 4) {
    // First stage: (0,1) and (2,3).
    const T x0r = re[i], x0i = im[i], x1r = re[i + 1], x1i = im[i + 1];
    const T x2r = re[i + 2], x2i = im[i + 2], x3r = re[i + 3], x3i = im[i + 3];
    const T a0r = x0r + x1r, a0i = x0i + x1i;
    const T a1r = x0r - x1r, a1i = x0i - x1i;
    const T a2r = x2r + x3r, a2i = x2i + x3i;
    const T a3r = x2r - x3r, a3i = x2i - x3i;
    // Second stage: twiddle 1 for (0,2) and -i for (1,3).
    const T t3r = a3i, t3i = -a3r;
    re[i] = a0r + a2r;
    im[i] = a0i + a2i;
    re[i + 2] = a0r - a2r;
    im[i + 2] = a0i - a2i;
    re[i + 1] = a1r + t3r;
    im[i + 1] = a1i + t3i;
    re[i + 3] = a1r - t3r;
    im[i + 3] = a1i - t3i;
  }
}

// The twiddle of index m is cos - i sin (the forward sign). Each group's butterflies run over
// two contiguous halves with a contiguous twiddle table, so the inner loop vectorises and walks
// memory in order.
template <typename T>
QG_INLINE void Butterflies(int32_t n, int32_t h, T* re, T* im, const T* __restrict wc) {
  const T* __restrict ws = Sines(wc, h);
  for (int32_t i = 0; i < n; i += 2 * h) {
    T* __restrict aRe = re + i;
    T* __restrict aIm = im + i;
    T* __restrict bRe = re + i + h;
    T* __restrict bIm = im + i + h;
#pragma omp simd
    for (int32_t m = 0; m < h; ++m) {
      const T wr = wc[m], s = ws[m];
      const T xr = bRe[m], xi = bIm[m];
      const T tr = wr * xr + s * xi;
      const T ti = wr * xi - s * xr;
      const T ar = aRe[m], ai = aIm[m];
      bRe[m] = ar - tr;
      bIm[m] = ai - ti;
      aRe[m] = ar + tr;
      aIm[m] = ai + ti;
    }
  }
}

// Two stages in one pass (spans 2h and 4h): each point is loaded and stored once for both,
// which halves the walks over the arrays. The arithmetic is that of the two radix-2 stages.
template <typename T>
QG_INLINE void ButterflyPairs(int32_t n, int32_t h, T* re, T* im, const T* __restrict w1c,
                              const T* __restrict w2c) {
  const T* __restrict w1s = Sines(w1c, h);
  const T* __restrict w2s = Sines(w2c, 2 * h);
  for (int32_t i = 0; i < n; i += 4 * h) {
    T* __restrict aRe = re + i;
    T* __restrict aIm = im + i;
    T* __restrict bRe = re + i + h;
    T* __restrict bIm = im + i + h;
    T* __restrict cRe = re + i + 2 * h;
    T* __restrict cIm = im + i + 2 * h;
    T* __restrict dRe = re + i + 3 * h;
    T* __restrict dIm = im + i + 3 * h;
#pragma omp simd
    for (int32_t m = 0; m < h; ++m) {
      // Stage of span 2h: (a, b) and (c, d) with the twiddle m of that stage.
      const T ur = w1c[m], us = w1s[m];
      const T br = bRe[m], bi = bIm[m], dr = dRe[m], di = dIm[m];
      const T tbr = ur * br + us * bi, tbi = ur * bi - us * br;
      const T tdr = ur * dr + us * di, tdi = ur * di - us * dr;
      const T ar = aRe[m], ai = aIm[m], cr = cRe[m], ci = cIm[m];
      const T a1r = ar + tbr, a1i = ai + tbi, b1r = ar - tbr, b1i = ai - tbi;
      const T c1r = cr + tdr, c1i = ci + tdi, d1r = cr - tdr, d1i = ci - tdi;
      // Stage of span 4h: (a, c) with its twiddle m, (b, d) with its twiddle m + h. That one is
      // a quarter turn on, and Build makes the table's entries there exactly -sin and cos of
      // the entry m (a negation is exact), so they come from the same two loads: the walk
      // reads half of this stage's table.
      const T vr = w2c[m], vs = w2s[m];
      const T xr = -vs, xs = vr;
      const T tcr = vr * c1r + vs * c1i, tci = vr * c1i - vs * c1r;
      const T tdr2 = xr * d1r + xs * d1i, tdi2 = xr * d1i - xs * d1r;
      aRe[m] = a1r + tcr;
      aIm[m] = a1i + tci;
      cRe[m] = a1r - tcr;
      cIm[m] = a1i - tci;
      bRe[m] = b1r + tdr2;
      bIm[m] = b1i + tdi2;
      dRe[m] = b1r - tdr2;
      dIm[m] = b1i - tdi2;
    }
  }
}

// Points per block for the early stages: the stages whose butterflies stay inside a block run
// block by block while the block is still in the first-level cache, so only the later stages
// walk the whole arrays. The stages pair up as without blocks: every butterfly does the same
// arithmetic in a different order, and the results do not depend on the block size.
template <typename T>
constexpr int32_t kBlock = sizeof(T) == 4 ? 4096 : 2048;

template <typename T>
QG_INLINE void EarlyStages(int32_t n, T* re, T* im, bool rowsDone, int32_t& h, int& log2h) {
  if (rowsDone) {
    log2h = kRowStagesLog2h<T>;
  } else {
    FirstStages(n, re, im);
    log2h = 2;
  }
  h = int32_t(1) << log2h;
  for (; 4 * int64_t(h) <= n; h *= 4, log2h += 2)
    ButterflyPairs(n, h, re, im, Twiddles<T>(log2h), Twiddles<T>(log2h + 1));
}

// The forward transform; the inverse is the forward one on the swapped arrays, as swapping the
// real and imaginary parts conjugates both input and output (bit for bit the same as a
// transform with the opposite sign).
template <typename T>
QG_INLINE void ForwardT(int32_t n, T* re, T* im) {
  const bool rowsDone = BitReverse(n, re, im);
  int32_t h = 4;
  int log2h = 2;
  if (n <= kBlock<T>) {
    EarlyStages(n, re, im, rowsDone, h, log2h);
  } else {
    for (int32_t b = 0; b < n; b += kBlock<T>) EarlyStages(kBlock<T>, re + b, im + b, rowsDone, h, log2h);
    for (; 4 * int64_t(h) <= n; h *= 4, log2h += 2)
      ButterflyPairs(n, h, re, im, Twiddles<T>(log2h), Twiddles<T>(log2h + 1));
  }
  if (h < n) Butterflies(n, h, re, im, Twiddles<T>(log2h));
}

template <typename T>
QG_INLINE bool TransformT(int32_t n, T* re, T* im, int sign) {
  if (!re || !im || !PowerOfTwo(n)) return false;
  if (n == 1) return true;
  if (sign < 0)
    ForwardT(n, re, im);
  else
    ForwardT(n, im, re);
  return true;
}

}  // namespace

QG_KERNEL bool Transform(int32_t n, float* re, float* im, int sign) {
  return TransformT(n, re, im, sign);
}

QG_KERNEL bool Transform(int32_t n, double* re, double* im, int sign) {
  return TransformT(n, re, im, sign);
}

}  // namespace FFTCore

/*
 * Narrows an integer bracket from signs alone, one Step per measurement. While both ends share a
 * sign it walks by a fixed step; once they differ, A is the negative end and each trial lies a
 * halved step above it, but never less than the tolerance. The search ends on the bracket's width
 * or at a limit, and a success returns A.
 */
#include "base/ZeroSearchInt.h"

#include <algorithm>

namespace ZeroSearchInt {
namespace {
bool gInitialized = false;
}  // namespace

void InitModule() { gInitialized = true; }

void Init(int32_t lower, int32_t upper, int32_t step, int32_t tolerance, ZeroSearchIntRec& rec) {
  rec = ZeroSearchIntRec{};
  rec.lower = lower;
  rec.upper = upper;
  rec.step = step;
  // A tolerance below 1 would let the bisection step shrink to 0 and propose the same
  // setting for ever.
  rec.tolerance = std::max(tolerance, 1);
}

void Step(int32_t& x, bool positive, ZeroSearchIntRec& rec) {
  if (rec.done) return;
  if (!rec.started) {
    rec.xA = rec.xB = x;
    rec.positiveA = rec.positiveB = positive;
    rec.started = true;
  } else if (rec.positiveA == rec.positiveB) {
    if (rec.positiveA && x < rec.xA) {
      rec.xB = rec.xA;
      rec.positiveB = rec.positiveA;
      rec.xA = x;
      rec.positiveA = positive;
    } else if (!rec.positiveA && x > rec.xB) {
      rec.xA = rec.xB;
      rec.positiveA = rec.positiveB;
      rec.xB = x;
      rec.positiveB = positive;
    }
  } else if (positive == rec.positiveA && x > rec.xA) {
    rec.xA = x;
  } else if (positive == rec.positiveB && x < rec.xB) {
    rec.xB = x;
  }

  if (rec.positiveA == rec.positiveB) {
    const int32_t from = rec.positiveA ? rec.xA : rec.xB;
    // 64 bits, as xA - step may pass the int32 range; the clamp to the limit makes the cast back
    // fit.
    const int64_t want = rec.positiveA ? int64_t(rec.xA) - rec.step : int64_t(rec.xB) + rec.step;
    const int32_t next = static_cast<int32_t>(rec.positiveA ? std::max<int64_t>(want, rec.lower)
                                                            : std::min<int64_t>(want, rec.upper));
    x = next;
    if (next == from) {
      rec.done = true;
      rec.failed = true;
    }
    return;
  }
  // With step 8, tolerance 1, the bracket 0 to 8 and the sign change between 5 and 6, the trials
  // are 4, 6 and 5, and the result is 5.
  if (int64_t(rec.xB) - rec.xA > rec.tolerance) {
    rec.step = std::max(rec.step / 2, rec.tolerance);
    x = static_cast<int32_t>(std::min<int64_t>(int64_t(rec.xA) + rec.step, INT32_MAX));
  } else {
    rec.done = true;
    rec.failed = false;
    x = rec.xA;
  }
}

}  // namespace ZeroSearchInt

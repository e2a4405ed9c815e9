/*
 * Finds the setting where y changes sign, one measurement per call, with all state in the caller's
 * record. After Init, Step walks down from positive values or up from negative ones until the
 * signs differ, then interpolates inside the bracket. From then on A is the negative end and B the
 * positive one.
 */
#include "base/ZeroSearch.h"

#include <algorithm>

namespace ZeroSearch {
namespace {

bool gInitialized = false;

void SetA(ZeroSearchRec& r, double x, double y, bool s) {
  r.xA = x;
  r.yA = y;
  r.positiveA = s;
}

void SetB(ZeroSearchRec& r, double x, double y, bool s) {
  r.xB = x;
  r.yB = y;
  r.positiveB = s;
}

}  // namespace

void InitModule() { gInitialized = true; }

void Init(double lower, double upper, double step, double tolerance, double maxStep,
          ZeroSearchRec& rec) {
  rec = ZeroSearchRec{};
  rec.lower = lower;
  rec.upper = upper;
  rec.step = step;
  rec.tolerance = tolerance;
  rec.maxStep = maxStep;
  rec.grow = true;
}

void Step(double& x, double y, ZeroSearchRec& rec) {
  if (rec.done) return;
  // x stays at the exact zero, and failed stays false.
  if (y == 0) {
    rec.done = true;
    return;
  }
  const bool s = y > 0;
  if (!rec.started) {
    // One point serves as both ends; equal signs mean no bracket yet.
    SetA(rec, x, y, s);
    SetB(rec, x, y, s);
    rec.started = true;
  } else if (rec.positiveA == rec.positiveB) {
    if (rec.positiveA && x < rec.xA) {
      SetB(rec, rec.xA, rec.yA, rec.positiveA);
      SetA(rec, x, y, s);
    } else if (!rec.positiveA && x > rec.xB) {
      SetA(rec, rec.xB, rec.yB, rec.positiveB);
      SetB(rec, x, y, s);
    }
  } else if (s == rec.positiveA && x < rec.xB) {
    SetA(rec, x, y, s);
  } else if (s == rec.positiveB && x > rec.xA) {
    SetB(rec, x, y, s);
  }

  if (rec.positiveA == rec.positiveB) {
    // Doubled before the first move too: step 1 and maxStep 5 give moves of 2, 4, 5, 5.
    if (rec.grow) rec.step = std::min(2 * rec.step, rec.maxStep);
    rec.grow = true;
    const double from = rec.positiveA ? rec.xA : rec.xB;
    const double next = rec.positiveA ? std::max(rec.xA - rec.step, rec.lower)
                                      : std::min(rec.xB + rec.step, rec.upper);
    x = next;
    // The limit itself has been measured and shows the same sign.
    if (next == from) {
      rec.done = true;
      rec.failed = true;
    }
    return;
  }
  rec.grow = false;
  // Zero of the straight line through both ends: (1, -2) and (3, 2) give 2.
  x = rec.yB == rec.yA ? rec.xA : rec.xA - rec.yA * (rec.xB - rec.xA) / (rec.yB - rec.yA);
  if (rec.xB - rec.xA <= rec.tolerance) {
    rec.done = true;
    rec.failed = false;
  }
}

}  // namespace ZeroSearch

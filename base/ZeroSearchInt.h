// Zero search on an integer setting, given only the sign of each measurement: a walk in
// constant steps until the sign changes, then a bisection from the negative end.
#pragma once

#include <cstdint>

struct ZeroSearchIntRec {
  bool done;
  bool failed;
  bool started;
  int32_t xA;
  bool positiveA;
  int32_t xB;
  bool positiveB;
  int32_t lower, upper;
  int32_t step;
  int32_t tolerance;  // at least 1: a bisection cannot narrow a bracket below one unit
};

namespace ZeroSearchInt {

void InitModule();
void Init(int32_t lower, int32_t upper, int32_t step, int32_t tolerance, ZeroSearchIntRec& rec);
// Takes the sign of the measurement at x and writes the next setting into x.
void Step(int32_t& x, bool positive, ZeroSearchIntRec& rec);

}  // namespace ZeroSearchInt

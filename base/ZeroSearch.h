// Zero search on a real setting: the caller sets the hardware to x, measures y (which must
// increase with x) and calls Step, which proposes the next x, until done.
#pragma once

#include <cstdint>

struct ZeroSearchRec {
  bool done;       // the search has ended
  bool failed;     // it ended at a limit without finding a sign change
  bool started;    // the first measurement has been taken
  bool grow;       // the next step while unbracketed is doubled
  double xA, yA;   // end point A of the bracket and its measurement
  bool positiveA;  // yA > 0
  double xB, yB;   // end point B and its measurement
  bool positiveB;  // yB > 0
  double lower, upper;  // limits of the setting
  double step;          // current step
  double tolerance;     // bracket width at which the search ends
  double maxStep;       // largest step while unbracketed
};

namespace ZeroSearch {

void InitModule();
void Init(double lower, double upper, double step, double tolerance, double maxStep,
          ZeroSearchRec& rec);
// Takes the measurement y at x and writes the next setting into x.
void Step(double& x, double y, ZeroSearchRec& rec);

}  // namespace ZeroSearch

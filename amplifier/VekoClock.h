// The one clock every wait of the two-electrode amplifier's layer goes through, so that the
// settling times of its measurements can run on a clock of the caller's (the tests' virtual
// one) instead of the wall clock.
#pragma once

namespace VekoClock {

struct Procs {
  double (*now)();
  void (*wait)(double seconds);
  // Sends the collected command words, then waits.
  void (*flushAndWait)(double seconds);
};

// Null entries take the program's clock, wait and command-cache flush.
void SetProcs(const Procs& procs);
void UseProgramClock();
double Now();
void Wait(double seconds);
void FlushAndWait(double seconds);

}  // namespace VekoClock

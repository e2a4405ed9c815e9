// The one clock every wait of the two-electrode amplifier's layer goes through, so that the
// settling times of its measurements can run on a clock of the caller's (the tests' virtual
// one) instead of the wall clock.
#pragma once

namespace VekoClock {

using NowProc = double (*)();
using WaitProc = void (*)(double seconds);

// A clock of the caller's: now, wait, and flushAndWait (sends the collected command words,
// then waits). Null ones take the program's clock, wait and command-cache flush.
void SetClock(NowProc now, WaitProc wait, WaitProc flushAndWait);
void UseProgramClock();
double Now();
void Wait(double seconds);
void FlushAndWait(double seconds);

}  // namespace VekoClock

#pragma once
// The software lock-in in the program: the core's module reset, the sequence check's lock-in
// channel and sine-point rules, and the lock-in part of the amplifier states of a new series.

namespace LockInLinks {

// Fills the tables; once, at start-up.
void Install();

} // namespace LockInLinks

// Module state of the board layer, shared by its three source files (lifecycle, runs,
// single values). Nothing outside Boards*.cpp includes this.
#pragma once

#include "acquisition/BoardDriver.h"
#include "acquisition/Boards.h"

namespace Boards {
namespace detail {

BoardParams& P();
BoardState& S();
BoardDriver& Drv();

bool IsPlix2();
bool IsPlix3();
// For an operation that would really drive the board: true for kinds 3 and 4; any other
// kind ends the program (false only when the fatal-error service returns).
bool DrivenKind();
// Before each hardware operation: sends the cached amplifier control words when armed,
// else arms.
void FlushOrArm();
// Sets the layer's own error (-1) with its text.
void Fail(const char* message);
// A driver status other than 0 becomes the last error with the driver's text.
bool DriverOk(int32_t status);
// The no-progress rule of a running acquisition for the count c just read; true when the
// run has made no progress for more than the timeout.
bool TimedOut(int32_t c);
// Single-value operations refuse while a run is going on (state 2).
bool RefuseWhileRunning();
void FreeScratch();
// The DA values queued while a run held the board go out once it is idle (before the next
// run starts, or when the run is given up); ForgetQueuedDacs drops them (the board closes or
// is reset).
void PutOutQueuedDacs();
void ForgetQueuedDacs();

}  // namespace detail
}  // namespace Boards

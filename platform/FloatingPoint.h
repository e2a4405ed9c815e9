#pragma once
// The floating-point mode the core expects: every exception of the calling
// thread masked (invalid operation, denormal operand, division by zero,
// overflow, underflow, inexact), so that bad arithmetic gives NaN or infinity
// instead of a trap.
namespace platform {

// Masks every floating-point exception of the calling thread.
void MaskFloatingPointExceptions();

// True when no floating-point exception of the calling thread traps.
bool FloatingPointExceptionsMasked();

}  // namespace platform

#pragma once
// The Data Parameters window's core module in the program: the core's start, reset and teardown
// of the "Parameters" dialog, and the amplifier-state listing printed through its flags.

namespace ParametersLinks {

// Fills the tables; once, at start-up.
void Install();

} // namespace ParametersLinks

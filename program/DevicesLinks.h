#pragma once

namespace DevicesLinks {
// The Configuration window's changes reach the core's I/O control dialog, and the valve changer
// learns the board's DA channels and the amplifier's stimulus output; the solutions a series
// names are copied from the solution pool into the data file.
void Install();
}  // namespace DevicesLinks

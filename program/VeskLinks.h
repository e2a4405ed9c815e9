#pragma once

namespace VeskLinks {
// Makes the two-electrode amplifier's stored state the one the amplifier-state records read
// and write for its family, and its current filter the bandwidth the monitor shows.
void Install();
}  // namespace VeskLinks

// Fills the amplifier layer's table of simulated amplifiers (AmplDrivers::simulated) with the
// ones of this folder, for a run without hardware. The table is filled as soon as this module is
// loaded, too: a program that links the start-up (AmplLayers) has its simulated amplifiers
// before the start-up runs.
#pragma once

namespace SimLinks {

void Install();

}  // namespace SimLinks

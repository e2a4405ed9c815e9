// Fills the amplifier layer's tables of the folders above it: the drivers, the service menu
// and the simulated amplifiers (AmplDrivers). The program calls it at start-up, before the
// amplifier layer is first reset; the amplifier tests call it before their first test.
#pragma once

namespace AmplLayers {

void Install();

}  // namespace AmplLayers

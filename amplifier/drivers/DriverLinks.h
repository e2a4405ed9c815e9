// Fills the amplifier layer's tables of the Vesk 40 panel and of the KORV 3 / KORV 300 dispatch
// (AmplDrivers::vesk, AmplDrivers::remote) and the KORV 300 debug aid's driver entries with the
// drivers of this folder.
#pragma once

namespace DriverLinks {

void Install();

}  // namespace DriverLinks

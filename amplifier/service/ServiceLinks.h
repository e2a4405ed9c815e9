// Fills the amplifier layer's table of the KORV 4 service menu (AmplDrivers::serviceMenu) with
// the menu of this folder.
#pragma once

namespace ServiceLinks {

void Install();

}  // namespace ServiceLinks

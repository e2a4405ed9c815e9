// Joins the protocol's amplifier and test-pulse steps with the amplifier layer: the amplifier
// in use, the recording mode and its panel, the holding with its current-clamp scale and the
// holding control's clamp, the automatic compensations, the monitor refresh and the mode of
// each amplifier. The steps keep their least forms until this is called.
#pragma once

namespace ProtAmplLinks {

void Install();
// Takes back what Install filled (tests).
void Uninstall();

}  // namespace ProtAmplLinks

#pragma once

namespace VekoSelfTestLinks {
// Gives the two-electrode amplifier's self-test and calibration the periodic-chirp frequency
// response of the analysis layer, for the stimulus-filter and current-filter corners.
void Install();
}  // namespace VekoSelfTestLinks

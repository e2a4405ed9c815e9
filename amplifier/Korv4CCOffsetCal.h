// Calibration of the current-clamp stimulus offset of the KORV 4 family (the debug window's
// "CCStimDacOffset" button): searches the value of the CC offset DAC (12-bit DAC 15) at which the
// second current monitor reads 0 V, logs every step on the notebook and keeps the value as the
// CC offset of the current CC gain. Core thread; the amplifier must be in current clamp.
#pragma once

namespace Korv4CCOffsetCal {

void Run();

}  // namespace Korv4CCOffsetCal

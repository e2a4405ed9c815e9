// Calibration of the current-clamp stimulus offset of the KORV 4 family (the debug window's
// "CCStimDacOffset" button): searches the value of the CC offset DAC (12-bit DAC 15) at which the
// second current monitor reads 0 V, logs every step on the notebook and keeps the value as the
// CC offset of the current CC gain. Core thread; the amplifier must be in current clamp.
#pragma once

#include <cstdint>

namespace Korv4CCOffsetCal {

void Run();

// The search both the button and the current-clamp calibration make: from start, the CC offset
// DAC value at which the mean of adChannel (read with the measure switch at routeB) equals
// target volts, within at most 26 readings. The DAC is left at the value found, which is
// answered; rounds gets the readings made. log: each step on the notebook.
int32_t Search(int32_t adChannel, bool routeB, double target, double start, int32_t& rounds,
               bool log);

}  // namespace Korv4CCOffsetCal

// The AD measurement module's board corrections: the delay and the two time constants of the
// interface's AD path, which measured delays and phases are corrected with.
#pragma once

#include <cstdint>

namespace ADMeasure {

void InitModule();

// PLIX 2 (3): time offset -4.65e-6 s; PLIX 3 (4): 0; both tau1 1.5e-7 s, tau2 4e-7 s and
// sign -1. Without an AD board (5) there is no AD path to correct: all zero, sign 1. Any
// other kind ends the program with "ADMeasure.GetCorrections() - unknown AD-board.".
void GetCorrections(int32_t kind, double& timeOffset, double& tau1, double& tau2, double& sign);
void Reset();

}  // namespace ADMeasure

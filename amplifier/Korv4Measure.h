// The measurement state that the KORV 4 control model shares with the automatic measurements:
// 0 no error, 18 timeout, 19 no convergence, 25 range error.
#pragma once

#include <cstdint>

namespace Korv4Measure {

constexpr uint8_t kNoError = 0;
constexpr uint8_t kTimeout = 18;
constexpr uint8_t kNoConvergence = 19;
constexpr uint8_t kRangeError = 25;

void InitModule();
uint8_t State();
void SetState(uint8_t state);
// The measurement reset of an amplifier seen for the first time: state 0.
void Reset();

}  // namespace Korv4Measure

#include "amplifier/Korv4Measure.h"

namespace Korv4Measure {

namespace {
uint8_t gState = kNoError;
}  // namespace

void InitModule() {}
uint8_t State() { return gState; }
void SetState(uint8_t state) { gState = state; }
void Reset() { gState = kNoError; }

}  // namespace Korv4Measure

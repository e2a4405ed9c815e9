/*
 * Holds the selector state in file-wide variables that the setters change and the getters return,
 * without touching hardware.
 */
#include "amplifier/KorvSelector.h"

#include <algorithm>
#include <cmath>

namespace KorvSelector {

namespace {
int32_t gPosition = 0;
int32_t gBoard = 0;
int32_t gDac = 0;
bool gEeprom = false;
}  // namespace

void InitModule() {}

void SetPosition(int32_t position) { gPosition = std::max(0, position); }
int32_t Position() { return gPosition; }
int32_t Board() { return gBoard; }
int32_t DacValue() { return gDac; }
bool EepromLine() { return gEeprom; }

void FollowHolding(double volts) {
  // 12-bit DAC around its mid code, 1 mV per unit.
  if (!std::isfinite(volts)) volts = 0;
  // 0.5 V gives 2548; below -2.048 V the value stays at 0, above 2.047 V at 4095.
  gDac = int32_t(std::clamp(std::lround(2048.0 + volts * 1000.0), 0L, 4095L));
}

void Reset() {
  gPosition = gBoard = gDac = 0;
  gEeprom = false;
}

}  // namespace KorvSelector

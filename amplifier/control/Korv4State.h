// The default SCALE table and the two range-table lookups that turn a physical value into a
// DAC code plus a range code of the KORV 4-family board.
#pragma once

#include "amplifier/control/AmplDefs.h"

namespace Korv4State {

void InitModule();

// Resets the working scale table to its defaults and clears the scale-loaded flag.
void DefaultScale();
void DefaultScale(ScaleRecord& scale);

// value x scale is placed in the range whose offset leaves it inside 0..MaxDac (MinDac gives
// the hysteresis for stepping down); ChosenDac, ChosenCode and CurrentIndex are set and the
// realised value replaces the request. The tables come from calibration files and the
// amplifier's EEPROM: a zero or non-finite scale (or factor) is refused with the measurement
// state 25, leaving value and table unchanged; indices are kept inside the table.
bool OffsetLookup(double& value, double scale, OffsetRangeTable& table);
bool FactorLookup(double& value, double scale, FactorRangeTable& table);

}  // namespace Korv4State

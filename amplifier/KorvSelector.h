// The probe selector's position as the control model and the register dump see it: the
// position (0 none), the board of the position, the selector's holding DAC value and its
// EEPROM line. The selector's own hardware words are not sent from here.
#pragma once

#include <cstdint>

namespace KorvSelector {

void InitModule();
void SetPosition(int32_t position);
int32_t Position();
int32_t Board();
int32_t DacValue();
bool EepromLine();
// The selector's DAC follows the holding potential (volts) of the selected probe.
void FollowHolding(double volts);
// Position, board, DAC value and EEPROM line back to 0.
void Reset();

}  // namespace KorvSelector

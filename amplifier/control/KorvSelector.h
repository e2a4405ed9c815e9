// The probe selector of the KORV 4 family: up to 16 probes per amplifier, switched through a
// digital output port of the interface (not through amplifier command words). One 16-bit word
// selects board and probe, writes a nibble of the selector's 12-bit holding DAC, or drives the
// line of the selector's EEPROM, whose 12-character identification tells how many amplifier
// blocks share the selector and how many probes it has.
#pragma once

#include <cstdint>

namespace KorvSelector {

void InitModule();

// Sends the word for a position (1-based) of the current amplifier.
void SetProbe(int32_t position);
// 1 <= position <= ProbeCount: switches the stored probe entry, then SetProbe; else nothing.
void SetPosition(int32_t position);
// The selector EEPROM line (the line procedure of the EEPROM reader).
void SetEepromLine(bool level);
// The selector's DAC follows the holding (volts) of the selected probe; nothing without one.
void SetDac(double volts);
void ClampHolding(double& volts);
bool ReadIdentification(int32_t& blocks, int32_t& probes, char* msg, int32_t high);
bool ReadSelectors(char* msg, int32_t high);
void LogWord(uint16_t word, int32_t value);

// What was last sent: 0-based probe index, board, DAC code, EEPROM line level.
int32_t Position();
int32_t Board();
int32_t DacValue();
bool EepromLine();
bool Log();
// Kept for the clamp module: the same as SetDac.
void FollowHolding(double volts);
// Position, board, DAC value and EEPROM line back to 0.
void Reset();

}  // namespace KorvSelector

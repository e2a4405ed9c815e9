// Bringing the two-electrode amplifier into use: the interface board opened, every register
// at rest, the description and calibration read from the amplifier's EEPROM and the whole
// control state written. Also the module reset of the amplifier's layer.
#pragma once

#include <cstdint>

#include "amplifier/drivers/VekoScale.h"

namespace VekoInit {

enum Result : uint8_t { kOk = 0, kBoardFailed = 1, kDescrFailed = 2, kScaleFailed = 3 };

// Known revisions "A"; then the board, control and scale modules reset.
void Reset();
// initHardware false: only the records are set up, nothing is accessed. msg holds msgHigh + 1
// characters.
uint8_t InitDevice(bool initHardware, bool clampOn, char* msg, int32_t msgHigh);
// Reads the description and, once it is accepted, takes it over.
bool ApplyAmplDescr(char* msg, int32_t msgHigh);
bool KnownRevision(char letter);
void SetKnownRevisions(const char* letters);
// The description the last accepted read gave.
const AmplDescr& Description();
// The AD measurement corrections of the board kind in use.
struct Corrections {
  double timeOffset = 0, tau1 = 0, tau2 = 0, sign = 1;
};
const Corrections& MeasureCorrections();

}  // namespace VekoInit

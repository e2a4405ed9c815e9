#include "amplifier/Korv4TestMenu.h"

namespace Korv4TestMenu {

const char* CalibrationMessage(const CalibrationOutcome& outcome) {
  // The switch file leaves the amplifier's real calibration in place: say that nothing of the
  // run was written, or the user takes the defaults for a calibration.
  if (outcome.measurementsOff)
    return "\"KorvTest.Off\" is present: the calibration measured nothing and wrote no tables.";
  if (outcome.aborted) return "Calibration aborted.";
  if (outcome.failed) return "Some errors occurred during the calibration!";
  return "Calibration successful.";
}

const char* CFastTableFailure(int32_t code) {
  switch (code) {
    case 1: return "Noise suspiciously low";
    case 2: return "Noise was high";
    case 3: return "Saturation occurred";
    default: return "Unknown error";
  }
}

}  // namespace Korv4TestMenu

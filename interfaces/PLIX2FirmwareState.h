// The state that the parts of the PLIX 2 service module share: the unit record half
// (PLIX2Firmware.cpp), the uploads (PLIX2Upload.cpp) and the calibration file (PLIX2Calib.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "interfaces/PLIX2Firmware.h"

namespace PLIX2Firmware {
namespace detail {

struct ModuleState {
  DeviceInfo info;
  std::string error;    // at most 127 characters
  std::string compare;  // the record check that failed
  bool debug = false;   // EEPROM debug files
  int32_t counter = 0;  // debug file number 0..999
};

ModuleState& M();
void ResetFpgaUpload();
// The notebook's plain and error lines, and the choice dialog (answer 1..3, 0 without one).
void Log(const std::string& text);
void LogError(const std::string& text);
int Ask(const std::string& text, const char* l1, const char* l2, const char* l3, int def);

}  // namespace detail
}  // namespace PLIX2Firmware

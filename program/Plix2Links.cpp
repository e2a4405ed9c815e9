#include "program/Plix2Links.h"

#include <cstdio>
#include <string>

#include "acquisition/BoardDriver.h"
#include "amplifier/control/AmplServices.h"
#include "interfaces/PLIX2Access.h"
#include "interfaces/PLIX2BoardDriver.h"
#include "interfaces/PLIX2Firmware.h"
#include "platform/BoardSound.h"

namespace Plix2Links {
namespace {

PLIX2BoardDriver gDriver;

// While a simulated board or a test's driver stands in for the interface, the binding has
// no unit to open: the start-up goes on as without the unit access.
std::string DeviceText(int32_t unit) {
  if (!BoardSeam::CallSetsInForce()) return std::string();
  char text[80] = {};
  PLIX2Access::GetDeviceText(unit, text, 79);
  return text;
}

int32_t OpenDevice(const char* name, std::string& errorText) {
  errorText.clear();
  if (!BoardSeam::CallSetsInForce()) return 0;
  PLIX2Access::InitModule();
  char buffer[80] = {};
  if (name) std::snprintf(buffer, sizeof buffer, "%s", name);
  char text[128] = {};
  const int32_t rc = PLIX2Access::OpenDevice(buffer, 79, text, 127);
  errorText = text;
  return rc;
}

bool SoundOpen() { return PLIX2Access::IsOpen(); }
int32_t SetSound(double pitch, double level) { return PLIX2Access::SetSoundOutputs(pitch, level); }
int32_t StopSound() { return PLIX2Access::ResetSoundOutputs(); }
const BoardSound::Outputs kOutputs{&SoundOpen, &SetSound, &StopSound};

}  // namespace

void Install() {
  PLIX2Access::InitModule();
  // The service module tells the binding which unit of a device that will not open is missing.
  PLIX2Firmware::InitModule();
  BoardSeam::InstallCallSet(3, &gDriver);
  PLIX2Access::SetProcs(&DeviceText, &OpenDevice);
  BoardSound::UseOutputs(&kOutputs);
}

}  // namespace Plix2Links

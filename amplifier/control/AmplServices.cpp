#include "amplifier/control/AmplServices.h"

#include "acquisition/Boards.h"
#include "amplifier/control/KorvInit.h"
#include "app/PState.h"
#include "base/LinkRegister.h"

namespace AmplServices {
namespace {
std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}
}  // namespace
const std::vector<std::string>& Requests() { return Log(); }
void ClearRequests() { Log().clear(); }
void Record(const std::string& request) { Log().push_back(request); }
}  // namespace AmplServices

using AmplServices::Record;

namespace PLIX2Access {
namespace {
DeviceTextProc gDeviceText = nullptr;
OpenDeviceProc gOpenDevice = nullptr;
}  // namespace
void SetProcs(DeviceTextProc deviceText, OpenDeviceProc openDevice) {
  gDeviceText = deviceText;
  gOpenDevice = openDevice;
}
QG_LINK_ENTRIES("PLIX2Access", gDeviceText, gOpenDevice);
std::string GetDeviceText(int32_t unit) { return gDeviceText ? gDeviceText(unit) : std::string(); }
int32_t OpenDevice(const char* name, std::string& errorText) {
  if (gOpenDevice) return gOpenDevice(name, errorText);
  // Without the unit access the board layer opens the one interface present.
  errorText.clear();
  return 0;
}
}  // namespace PLIX2Access

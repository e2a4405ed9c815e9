/*
 * Logs requests for amplifier services as text and forwards unit access to replaceable procedures.
 * The Korv4Tests entries that do anything just append their name to one shared log, which Requests
 * shows and ClearRequests empties.
 */
#include "amplifier/AmplServices.h"

#include "acquisition/Boards.h"
#include "amplifier/KorvInit.h"
#include "app/PState.h"
#include "base/LinkRegister.h"

namespace AmplServices {
namespace {
// Created on first use, so Record works even when called during static initialisation.
std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}
}  // namespace
// Refers to the live log, so later requests show up in it; copy it to keep a state.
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
// Either pointer may be null: the text is then empty, and opening clears the error text and
// returns 0.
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




namespace Korv4Tests {
void BuildMenu(bool show, RefreshProc) {
  Record(show ? "Korv4Tests.BuildMenu shown" : "Korv4Tests.BuildMenu hidden");
}
void Calibrate() { Record("Korv4Tests.Calibrate"); }
void FullTest() { Record("Korv4Tests.FullTest"); }
void JoinUnits() { Record("Korv4Tests.JoinUnits"); }
void SplitUnits() { Record("Korv4Tests.SplitUnits"); }
void WriteTestProtocols() { Record("Korv4Tests.WriteTestProtocols"); }
void PrintTestProtocol() { Record("Korv4Tests.PrintTestProtocol"); }
void Reset() {}
void Close() {}
}  // namespace Korv4Tests

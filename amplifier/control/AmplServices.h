// What amplifier start-up needs of the interface access, in the least form that keeps start-up
// whole without it, and the record of what start-up asked of the amplifier drivers: every
// request is recorded (Requests) so that it stays visible. The drivers themselves are reached
// through AmplDrivers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace AmplServices {
// The requests made since the last ClearRequests, one text each ("Korv3Board.Shutdown" ...).
const std::vector<std::string>& Requests();
void ClearRequests();
void Record(const std::string& request);
}  // namespace AmplServices

// The PLIX 2 unit access. The interface driver fills the procedures; unfilled, no unit has a
// description text and opening a named unit succeeds only when a board is already open.
namespace PLIX2Access {
using DeviceTextProc = std::string (*)(int32_t unit);
using OpenDeviceProc = int32_t (*)(const char* name, std::string& errorText);
void SetProcs(DeviceTextProc deviceText, OpenDeviceProc openDevice);
// The description text of unit 1 or 2 (0: the default entry); empty when there is none.
std::string GetDeviceText(int32_t unit);
// 0 when the unit of that name is open; otherwise errorText says why.
int32_t OpenDevice(const char* name, std::string& errorText);
}  // namespace PLIX2Access

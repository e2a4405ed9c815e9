// What amplifier start-up needs of the interface access, the remote and two-electrode
// amplifier drivers and the self-test service, in the least form that keeps start-up whole
// until those drivers exist: every request is recorded (Requests) so that what start-up asked
// of them stays visible, and each answers as a device that is not there would.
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


// The KORV 3 / KORV 300 board module and its start-up entries.
#include "amplifier/drivers/Korv3Board.h"

// What the amplifier layer calls of the two-electrode (Vesk 40) panel. Reset, Close,
// PeriodicUpdate, SetCurrentClamp and the holding-output flag are the panel's own
// (amplifier/drivers/VekoPanel), its start-up and channels are amplifier/drivers/VekoMenu and
// VekoChannels, its series hooks of the hardware leak compensation amplifier/drivers/VekoLeak.
namespace VekoPanel {
void Reset();
void Close();
void PeriodicUpdate();
void SetCurrentClamp(bool on);
bool HoldingOutput();
void SetHoldingOutput(bool on);
}  // namespace VekoPanel

// The KORV 300 driver as the dialog sees it, in the simulated form that stands in for the USB
// text-command driver: every command goes to a command log (AmplServices::Requests, prefixed
// "Korv300: "), and the simulated amplifier reports back what it was last told (mode, gain,
// bandwidth, C-slow, series resistance, Rs value), with a clipping flag a test can set.
#pragma once

#include <cstdint>
#include <string>

namespace Korv300Ampl {

void InitModule();
void Reset();

void SendText(const char* text, int32_t high);
void SendHoldingPotential();
void SendHoldingCurrent();
void SendPipetteOffset();
void SendMode();
void ShowMode();
void AutoOffset();
void ShowFilter();
void SetFilter();
void SetGain();
void SetMode();
void SetCFast();
void SetCFastTau();
void SetCSlow();
void SetCSlowRange();
void SetRSeries();
void SetRsComp();
void SetRsRange();
void SetExtStim();
void SetLFVCMode();
void SetLFVC();
void SoftReset();
void AutoCFast();
void AutoCSlow();
void UpdateBandwidthParam();
void UpdateCSlowParam();
void UpdateRSeriesParam();
void UpdateRsValueParam();
void ReadGain();
bool IsClipping();
void SendAllSettings();
void CheckRemote();
void ReadOptions();
// USB start-up. When the amplifier cannot be reached: a beep and the choice between the
// caller's text (false), the button text (true, going on without the amplifier) and "Retry".
bool Initialize(bool remote, const char* name, int32_t high, const char* buttonText,
                int32_t buttonHigh);
void Close();

// The link's debug settings, the variables of the debug window's items: the debug level (0 none,
// 1 changes, 2 all; 0 after Reset) and whether problems are asked (true after Reset) or only
// logged.
uint8_t& DebugLevel();
bool& ShowAlerts();
// The delay between two commands, in seconds (0.05 s after Reset).
void SetSendDelay(double seconds);
double SendDelay();

// The simulated device.
struct Reported {
  double bandwidth = 0, gain = 0, cslow = 0, rseries = 0, rsValue = 0, ccStimScale = 0;
  std::string mode = "vc";
  bool clipping = false;
  bool connected = false;
  bool reachable = true;  // false: the amplifier does not answer on the USB port
};
Reported& Device();

}  // namespace Korv300Ampl

// The KORV 300's USB port.
namespace Korv300Port {
// On: the port logs every line it exchanges, not only the changes (off after Korv300Ampl::Reset).
void SetLogAll(bool on);
bool LogAll();
}  // namespace Korv300Port

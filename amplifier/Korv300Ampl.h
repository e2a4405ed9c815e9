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
bool Initialize(bool remote, const char* name, int32_t high, const char* buttonText,
                int32_t buttonHigh);
void Close();

// The simulated device.
struct Reported {
  double bandwidth = 0, gain = 0, cslow = 0, rseries = 0, rsValue = 0, ccStimScale = 0;
  std::string mode = "vc";
  bool clipping = false;
  bool connected = false;
};
Reported& Device();

}  // namespace Korv300Ampl

// The KORV 3 / Omra3 driver as the dialog sees it, in the simulated form that stands in for the
// digital-word driver on the AD board's digital port: every word goes to the command log
// (AmplServices::Requests, prefixed "Korv3: "), and the simulated amplifier's status word
// answers with the filter, gain and mode it was last sent.
#pragma once

#include <cstdint>

namespace Korv3Ampl {

void InitModule();
void Reset();

void ShowFilter();
void ReadStatus();
void SetFilter();
void ReadGain();
void SetGain();
void SetMode();
void CheckRemote();
void SendAllSettings();
void ReadOptions();
bool Initialize(bool remote, const char* name, int32_t high);
void Close();
void Shutdown();

// The simulated device: what its status word reports, and whether the link is on.
struct Status {
  int32_t filterCode = 5;
  int32_t gainEntry = 8;
  int32_t mode = 3;
  bool linkOn = false;
  bool refuseMode = false;  // a test makes the status word deny the next mode
};
Status& Device();

}  // namespace Korv3Ampl

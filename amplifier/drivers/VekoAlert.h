// The two-electrode amplifier's alert window: the core dialog "VeskAlert" that the panel shows
// when it has found the feedback loop open and has put the controllers into their safe
// settings. It asks for the pipettes in the bath and a mode; its three buttons choose Tune,
// Clamp or Off, and its "Show Alert" switch turns the open-loop detection off. Core thread.
#pragma once

#include "base/ModDialog.h"

namespace VekoAlert {

constexpr int16_t kItems = 7;
enum Item : int16_t {
  kTuneMode = 1,
  kClampMode,
  kOffMode,
  kShowAlert,
  kText1,
  kText2,
  kText3
};

void InitModule();
bool Open();
// Shown and raised with a beep; nothing while "Show Alert" is off.
void Show();
void Hide();
void Close();
void Reset();
bool ShowAlertOn();
bool IsShown();
ModDialog::DialogRecType& Dialog();

}  // namespace VekoAlert

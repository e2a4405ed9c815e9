// Service aid of the remote-controlled KORV 300, present only with the option file
// "Korv300Debug.On": raw commands, the link's logging level, its alerts, the send delay and the
// firmware text. Core thread only; every procedure except CheckOption, Reset and SetFirmware
// does nothing while disabled.
#pragma once

#include <cstdint>

namespace Korv300Debug {

// The KORV 300 driver's entries (unset: a driver that keeps the delay and drops the text).
struct Links {
  uint8_t (*amplKind)() = nullptr;                 // PState::AmplKind
  void (*sendText)(const char* text) = nullptr;    // one command of up to 63 characters
  void (*setSendDelay)(double seconds) = nullptr;
  double (*sendDelay)() = nullptr;
};
Links& links();

void CheckOption();
void Reset();
bool Enabled();

// "Send to KORV300": sends the text, cut to 63 characters.
void Send(const char* text);
// "Send Delay": stored in seconds within 0.001..1 s and shown in milliseconds.
void SetSendDelay(double seconds);
double SendDelay();
double ShownSendDelay();   // the item's number: the delay times its display factor 1000
// The firmware text (79 characters); the driver sets it whether or not the items exist.
void SetFirmware(const char* text);
const char* Firmware();

}  // namespace Korv300Debug

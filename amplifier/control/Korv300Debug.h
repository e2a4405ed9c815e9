// Service aid of the remote-controlled KORV 300, present only with the option file
// "Korv300Debug.On": raw commands, the link's logging level, its alerts, the send delay, the
// firmware text and a connect switch, as items of the "Amplifier" dialog. Core thread only;
// every procedure except CheckOption, Reset and SetFirmware does nothing while disabled.
#pragma once

#include <cstdint>

namespace Korv300Debug {

// Item numbers in the "Amplifier" dialog.
enum Item : int32_t {
  kSend = 190, kSendH = 191, kDebugWrite = 192, kShowAlerts = 193, kConnect = 194,
  kSendDelay = 195, kSendDelayH = 196, kFirmware = 197, kFirmwareH = 198
};

// The program state and the KORV 300 driver's entries, filled by the drivers' start-up
// (unset: no driver; nothing is sent, and the level, switch and delay are this module's own).
struct Links {
  uint8_t (*amplKind)() = nullptr;                 // PState::AmplKind
  void (*sendText)(const char* text) = nullptr;    // one command of up to 63 characters
  void (*setSendDelay)(double seconds) = nullptr;
  double (*sendDelay)() = nullptr;
  uint8_t& (*debugLevel)() = nullptr;              // the link's logging level
  bool& (*showAlerts)() = nullptr;
  bool (*connect)(bool remote) = nullptr;          // (re)connects; true when the driver goes on
  void (*setLog)(bool on) = nullptr;               // the port logs every line
};
Links& links();

void CheckOption();
void Reset();
bool Enabled();

// The items in the "Amplifier" dialog. DefineItems places them from the caller's left edge and
// running top on and advances the top past them (by 153); FillLists gives the "Debug Write"
// list its entries; BindItems binds the items: "Debug Write" to the driver's debug level (the
// port logs every line at level 2), "Show Alerts" to its show-alerts switch, and "Connect"
// (re)connects the amplifier, remotely when the active amplifier type is 6, and then shows
// whether the driver goes on. Refresh redraws the items that follow the driver.
void DefineItems(int32_t left, int32_t& top);
void FillLists();
void BindItems();
void Refresh();

// Where DefineItems put an item: false for an item it did not define.
struct Place {
  int32_t left, top, width, height;
};
bool PlaceOf(int32_t item, Place& place);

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

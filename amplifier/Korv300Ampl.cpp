/*
 * Turns the dialog's items and the settings into text commands for a simulated amplifier. The
 * senders build a line and pass it to SendText, which logs it and stores the values it knows in
 * gDevice. The way back is separate: ShowMode copies the reported mode to the dialog, and ReadGain
 * and the Update functions copy reported values to the settings, so a sent value reaches the
 * settings only when one of these is called. Initialize and Close keep the connected flag.
 */
#include "amplifier/Korv300Ampl.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "amplifier/AmplAlert.h"
#include "amplifier/AmplServices.h"
#include "amplifier/AmplWindow.h"
#include "amplifier/Amplifier.h"
#include "amplifier/Korv3Board.h"
#include "settings/Settings.h"

namespace Korv300Ampl {
namespace {

using namespace AmplItem;
namespace W = AmplWindow;

Reported gDevice{};
bool gRemote = false;
uint8_t gDebugLevel = 0;
bool gShowAlerts = true;
double gSendDelay = 0.05;

Settings::Values& V() { return Settings::values(); }

// A caller's text of high + 1 characters at most, up to its terminating zero.
std::string Text(const char* text, int32_t high) {
  std::string t;
  for (int32_t i = 0; text && i <= high && text[i]; ++i) t += text[i];
  return t;
}

// %g keeps six significant digits and uses an exponent for small values, so 0.00002 is sent as
// "2e-05".
std::string Number(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", x);
  return text;
}

// Sends one command line; the simulated device takes what it understands.
void Send(const std::string& command) { SendText(command.c_str(), int32_t(command.size()) - 1); }
void SendValue(const char* command, double x) { Send(std::string(command) + " " + Number(x)); }
int32_t Entry(int32_t item) { return int32_t(W::Value(item)); }

// The gain list's entries in mV/pA (separators 0).
constexpr double kGain[20] = {0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0, 0.5, 1, 2,
                              5, 10, 20, 0, 50, 100, 200, 500, 1000, 2000};

// Entries 2 to 6 choose an lfvc mode; any other entry gives "cc".
std::string LfvcMode() {
  switch (Entry(LFVCVmembTau)) {
    case 2: return "lfvc100";
    case 3: return "lfvc30";
    case 4: return "lfvc10";
    case 5: return "lfvc3";
    case 6: return "lfvc1";
    default: return "cc";
  }
}

}  // namespace

void InitModule() {}
// Also turns off the port's full logging, which is kept outside this namespace.
void Reset() {
  gDevice = Reported{};
  gRemote = false;
  gDebugLevel = 0;
  gShowAlerts = true;
  gSendDelay = 0.05;
  Korv300Port::SetLogAll(false);
}
// The reference is writable, so a caller can change what the device reports.
Reported& Device() { return gDevice; }

// high is the index of the last character, so Send passes size - 1. The line is cut at 63
// characters and split at its first blank: "set_gain 1e-18" gives the command set_gain and the
// value 1e-18. A known numeric command without an argument stores 0; an unknown command is only
// logged.
void SendText(const char* text, int32_t high) {
  std::string line;
  for (int32_t i = 0; text && i <= high && i < 63 && text[i]; ++i) line += text[i];
  AmplServices::Record("Korv300: " + line);
  const size_t blank = line.find(' ');
  const std::string command = line.substr(0, blank);
  const std::string arg = blank == std::string::npos ? "" : line.substr(blank + 1);
  const double x = std::atof(arg.c_str());
  if (command == "set_mode") gDevice.mode = arg;
  if (command == "set_gain") gDevice.gain = x;
  if (command == "set_filter") gDevice.bandwidth = x;
  if (command == "set_cslowvalue") gDevice.cslow = x;
  if (command == "set_rseries") gDevice.rseries = x;
  if (command == "set_rscomp") gDevice.rsValue = x;
}

void SendHoldingPotential() { SendValue("set_vhold", legacy::Amplifier::GetHolding()); }
void SendHoldingCurrent() { SendValue("set_ihold", W::Value(IHold)); }
void SendPipetteOffset() { SendValue("set_vp", W::Value(Vzero)); }
// Sends the entry picked in the Mode item, whereas SetMode goes by the recording mode. The names
// must keep the same order as in ShowMode, or a mode sent here would be shown as another entry.
void SendMode() {
  static const char* const kModes[] = {"vc", "cc", "lfvc100", "lfvc30", "lfvc10", "lfvc3", "lfvc1"};
  const int32_t e = Entry(Mode);
  Send(std::string("set_mode ") + (e >= 0 && e < 7 ? kModes[e] : "vc"));
}
// A reported mode that is not in the list leaves the item unchanged.
void ShowMode() {
  static const char* const kModes[] = {"vc", "cc", "lfvc100", "lfvc30", "lfvc10", "lfvc3", "lfvc1"};
  for (int32_t e = 0; e < 7; ++e)
    if (gDevice.mode == kModes[e]) W::SetValue(Mode, e);
}
void AutoOffset() { Send("auto_offset on"); }
// Picks the first band that is not below the bandwidth: 2900 gives entry 5 (3000). The factor
// 1.0001 lets a value slightly above a band, such as 3000.1, still count as that band. Anything
// beyond the last one gives entry 10.
void ShowFilter() {
  static constexpr double kBands[] = {100, 300, 500, 700, 1000, 3000, 5000, 7000, 10000, 30000};
  const double b = V().bandwidth.Value;
  int32_t code = 10;
  for (int32_t e = 0; e < 10; ++e)
    if (b <= kBands[e] * 1.0001) {
      code = e;
      break;
    }
  W::SetValue(Filter2, code);
}
void SetFilter() { SendValue("set_filter", V().bandwidth.Value); }
// 1 mV/pA is 1e9 V/A, so entry 8 is sent as 1e-9 / 1e9 = 1e-18. The separators at entries 6 and 13
// hold 0 and send nothing, which also avoids a division by zero.
void SetGain() {
  const int32_t e = Entry(Gain);
  if (e >= 0 && e < 20 && kGain[e] > 0) SendValue("set_gain", 1e-9 / (kGain[e] * 1e9));
}
// Only recording mode 4 uses the LFVCVmembTau item; all others send "vc".
void SetMode() {
  Send("set_mode " + std::string(legacy::Amplifier::GetRecordingMode() == 4 ? LfvcMode() : "vc"));
}
void SetCFast() { SendValue("set_cfast", W::Value(CFastTot)); }
void SetCFastTau() { SendValue("set_tfast", W::Value(CFastTau)); }
void SetCSlow() { SendValue("set_cslowvalue", W::Value(CSlow)); }
// The entry is an index into the ranges; one outside the list sends "0".
void SetCSlowRange() {
  static const char* const kRanges[] = {"0", "30e-12", "100e-12", "1000e-12"};
  const int32_t e = Entry(CSlowRange);
  Send(std::string("set_cslowrange ") + (e >= 0 && e < 4 ? kRanges[e] : "0"));
}
void SetRSeries() { SendValue("set_rseries", W::Value(RSeries)); }
void SetRsComp() { SendValue("set_rscomp", W::Value(RsComp)); }
void SetRsRange() {
  static const char* const kRanges[] = {"0", "100e-6", "10e-6", "2e-6"};
  const int32_t e = Entry(RsMode);
  Send(std::string("set_rsrange ") + (e >= 0 && e < 4 ? kRanges[e] : "0"));
}
void SetExtStim() {
  // Without AD board the list starts with "Off".
  const bool withOff = V().adBoard == 5;
  int32_t e = Entry(StimFilter);
  // Brings both lists to one numbering: in the list without "Off", entry 0 becomes 1 and sends
  // 2e-6, entry 1 becomes 2 and sends 20e-6.
  if (!withOff) ++e;
  Send(std::string("set_extstim ") + (e == 1 ? "2e-6" : e == 2 ? "20e-6" : "off"));
}
void SetLFVCMode() { Send("set_mode " + LfvcMode()); }
void SetLFVC() { SendValue("set_lfvc", W::Value(LFVCVmemb)); }
// The stimulus filter sent after the reset is a fixed value, not the one chosen in the dialog.
void SoftReset() {
  Send("soft_reset");
  Send("set_extstim 20e-6");
}
void AutoCFast() { Send("auto_cfast on"); }
void AutoCSlow() { Send("auto_cslow on"); }
// 0 means nothing reported yet, so this and the next three functions take over positive values
// only and otherwise keep the setting.
void UpdateBandwidthParam() {
  if (gDevice.bandwidth > 0) V().bandwidth.Value = gDevice.bandwidth;
}
void UpdateCSlowParam() {
  if (gDevice.cslow > 0) V().cSlow.Value = gDevice.cslow;
}
void UpdateRSeriesParam() {
  if (gDevice.rseries > 0) V().rSeries.Value = gDevice.rseries;
}
void UpdateRsValueParam() {
  if (gDevice.rsValue > 0) V().rsValue.Value = gDevice.rsValue;
}
// Reverses SetGain: a reported 1e-18 gives 1e-9 / 1e-18 = 1e9. The test for a positive gain also
// prevents a division by zero.
void ReadGain() {
  if (gDevice.gain > 0) V().iGain.Value = 1e-9 / gDevice.gain;
  if (gDevice.ccStimScale > 0) V().ccStimScale = gDevice.ccStimScale;
}
bool IsClipping() { return gDevice.clipping; }
// Does nothing unless activeAmpl is 6. The holding values and the pipette offset are not part of
// the set and have to be sent separately.
void SendAllSettings() {
  if (V().activeAmpl != 6) return;
  SetMode();
  SetExtStim();
  SetGain();
  SetFilter();
  SetCFast();
  SetCFastTau();
  SetCSlowRange();
  SetCSlow();
  SetRSeries();
  SetRsRange();
  SetRsComp();
  SetLFVCMode();
  SetLFVC();
}
void CheckRemote() {}
// amplVersion keeps its value when no option letter can be read.
void ReadOptions() {
  char letter = 0;
  if (Korv3Board::OptionLetterFromFile(letter)) V().amplVersion = int8_t(letter);
}
// Asks again until the device is reachable or the user gives up. Choice 2 returns true with
// connected still false, so the result alone does not tell whether there is a link.
bool Initialize(bool remote, const char* name, int32_t high, const char* buttonText,
                int32_t buttonHigh) {
  while (!gDevice.reachable) {
    AmplAlert::Beep();
    const std::string first = Text(name, high), second = Text(buttonText, buttonHigh);
    switch (AmplAlert::Choice("KORV300: USB communication failed!  Please, check power and connections.",
                              first.c_str(), second.c_str(), "Retry", 3)) {
      case 1: return false;
      case 2: return true;
      case 3: break;
      default: return false;
    }
  }
  gRemote = remote;
  gDevice.connected = true;
  AmplServices::Record(remote ? "Korv300: connect remote" : "Korv300: connect local");
  return true;
}
// Logs only if there was a connection, so a second call adds no entry.
void Close() {
  if (gDevice.connected) AmplServices::Record("Korv300: close");
  gDevice.connected = false;
}
uint8_t& DebugLevel() { return gDebugLevel; }
bool& ShowAlerts() { return gShowAlerts; }
void SetSendDelay(double seconds) { gSendDelay = seconds; }
double SendDelay() { return gSendDelay; }

}  // namespace Korv300Ampl

namespace Korv300Port {
namespace {
bool gLogAll = false;
}  // namespace
void SetLogAll(bool on) { gLogAll = on; }
bool LogAll() { return gLogAll; }
}  // namespace Korv300Port

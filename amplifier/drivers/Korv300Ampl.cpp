/*
 * Drives the KORV300 over a USB link by text commands and keeps a copy of its settings, built from
 * its replies. Setters turn panel items into commands, Append queues them, and Exchange pumps the
 * port and hands replies to ParseReply, which updates gState and the seen flags in gVars. Code
 * that needs an answer clears a flag, queues a command and lets WaitFor run Exchange until the
 * flag is set. Initialize and Connect come first, since Exchange does nothing while linkActive is
 * false. Synchronize polls, reconciles the clamp modes and refreshes the panel.
 */
#include "amplifier/drivers/Korv300Ampl.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplPanel.h"
#include "amplifier/control/AmplWindow.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/AmplMeasure.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv300Debug.h"
#include "amplifier/drivers/Korv3Board.h"
#include "amplifier/control/KorvInit.h"
#include "acquisition/Boards.h"
#include "app/Mouse.h"
#include "app/PState.h"
#include "base/TellTaleFile.h"
#include "platform/Hid.h"
#include "base/DateTime.h"
#include "base/ModDialog.h"
#include "base/NumberParse.h"
#include "base/Runtime.h"
#include "base/ServiceHooks.h"
#include "settings/Settings.h"
#include "settings/Setup.h"

namespace Korv300Ampl {
namespace {

using namespace AmplItem;
namespace W = AmplWindow;

// The amplifier's settings as last reported. With a link, a setter does not write here: the value
// changes when the reply to its command is parsed.
Korv300State gState{};
// The state at the last log line or reset; LogChanges compares against it to skip replies that
// changed nothing.
Korv300State gLogged{};
Vars gVars{};
std::deque<std::string> gHistory;  // oldest first
// 0 logs nothing. 1 logs appended commands, changed replies and errors, and keeps the history. 2
// logs errors and turns on the port's own log when it is opened.
uint8_t gDebugLevel = 0;
// When false, Synchronize follows the amplifier's mode without asking, and CheckExtStim writes its
// message to the error pane and goes on.
bool gShowAlerts = true;
double gSendInterval = 0.05;

constexpr size_t kHistory = 10;

Settings::Values& V() { return Settings::values(); }
bool NoBoard() { return V().adBoard == Setup::kNoADBoard; }
bool RemoteType() { return V().activeAmpl == 6; }
// The Set operations act only for the remote type with the window open.
bool RemoteOnly() { return W::IsOpen() && RemoteType(); }
int32_t Entry(int32_t item) { return int32_t(W::Value(item)); }

void WriteLine(const std::string& text) { ServiceHooks::Get().writeLine(text.c_str()); }
void WriteError(const char* text) { ServiceHooks::Get().writeError(text); }

std::string DateAndTime() {
  char text[32] = {};
  DateTime::DateText(DateTime::NowAbs(), text, 31, true, false);
  return text;
}

// At most 63 characters of a text that need not end within its bound.
std::string Cut(const char* text, int32_t high) {
  // The bound high is the index of the last character, not a length: 62 allows 63 characters. A
  // null text gives an empty string.
  std::string t;
  for (int32_t i = 0; text && i <= high && i < 63 && text[i]; ++i) t += text[i];
  return t;
}

void AddHistory(const std::string& command) {
  // Level 2 logs errors too, but keeps no history, so DumpHistory prints nothing there.
  if (gDebugLevel != 1) return;
  if (gHistory.size() == kHistory) gHistory.pop_front();
  gHistory.push_back(command);
}

void DumpHistory() {
  int32_t position = -1;
  // Walks from the newest command to the oldest, numbering them -1, -2 and so on down to -10 at
  // most.
  for (auto it = gHistory.rbegin(); it != gHistory.rend(); ++it, --position) {
    char line[96];
    std::snprintf(line, sizeof line, "%5d: \"%s\" ", int(position), it->c_str());
    WriteLine(line);
  }
}

// Appends and runs the one exchange pass of an operation.
void Send(const std::string& command) {
  Append(command.c_str());
  Exchange(false);
}
void SendValue(const char* word, double x) { Send(std::string(word) + " " + Number(x)); }

const char* const kModeCommands[7] = {"set_mode vc",     "set_mode cc",    "set_mode lfvc100",
                                      "set_mode lfvc30", "set_mode lfvc10", "set_mode lfvc3",
                                      "set_mode lfvc1"};

// The text for clamp mode 4: the LFVC mode item 2..6, any other value current clamp.
const char* LfvcModeCommand() {
  // The item's values 2 to 6 index kModeCommands directly: 3 gives "set_mode lfvc30". Entries 0
  // and 1 of that table are the plain modes and are not taken from this item.
  const int32_t e = Entry(LFVCVmembTau);
  return e >= 2 && e <= 6 ? kModeCommands[e] : "set_mode cc";
}

// The gain index of a current scale s (A/V): thresholds on 1/s.
int32_t GainIndexOfScale(double s) {
  static constexpr struct {
    double upTo;
    int32_t index;
  } kSteps[] = {{5.5e6, 0},  {1.1e7, 1},  {2.2e7, 2},  {5.5e7, 3},   {1.1e8, 4},   {2.2e8, 5},
                {5.5e8, 7},  {1.1e9, 8},  {2.2e9, 9},  {5.5e9, 10},  {1.1e10, 11}, {2.2e10, 12},
                {5.5e10, 14}, {1.1e11, 15}, {2.2e11, 16}, {5.5e11, 17}, {1.1e12, 18}};
  // Each threshold lies about 10 percent above a nominal gain, so rounding in the scale does no
  // harm. Gain 1 has the scale 1e-9, so x is 1e9, which is within 1.1e9 and gives index 8, the
  // "set_gain 1.0" of GainCommand. Indices 6 and 13 do not occur because the list has separators
  // there.
  const double x = 1.0 / s;
  for (const auto& step : kSteps)
    if (x <= step.upTo) return step.index;
  // Anything above the last threshold is the highest gain. A NaN scale ends here too, as it fails
  // every comparison.
  return 19;
}

// An item takes a value only when it differs (a NaN differs from everything) and the user is
// not editing that item right now.
void Put(int32_t item, double value) {
  // An item that is not defined in the window is passed over, so UpdateItems can offer values
  // without checking which items exist.
  if (!W::Defined(item) || ModDialog::CurrentItem() == item) return;
  const double old = W::Value(item);
  if (old == value && !std::isnan(old) && !std::isnan(value)) return;
  W::SetValue(item, value);
  W::Redraw(item);
}

bool ReadNumber(const std::string& arg, double& value) {
  int32_t pos = 0;
  return !arg.empty() && ReadRealPlainAt(arg.c_str(), int32_t(arg.size()), &pos, &value);
}

void SetText(char (&field)[16], const std::string& arg) {
  size_t from = 0;
  while (from < arg.size() && arg[from] == ' ') ++from;
  // Clearing the whole field and copying one character less than its size leaves a terminating
  // zero even when the text is cut to 15 characters.
  std::memset(field, 0, sizeof field);
  std::strncpy(field, arg.c_str() + from, sizeof field - 1);
}

// On/off replies: exact, case-sensitive matches of the whole argument.
bool OnOff(const std::string& arg, bool& flag) {
  // On any other text the flag keeps its old value, and the caller decides whether that is an
  // error or a number.
  if (arg == "on") flag = true;
  else if (arg == "off") flag = false;
  else return false;
  return true;
}

// One value reply ("get_" or "set_" + name); false when it was refused.
bool ValueReply(const std::string& name, const std::string& arg) {
  // Replies to "get_" and "set_" commands are handled alike, so the confirmation of a set updates
  // the state just as a query does. The name comes without its four-character prefix.
  Korv300State& s = gState;
  double* numberField = nullptr;
  if (name == "cfast") numberField = &s.CFast;
  else if (name == "cslowrange") numberField = &s.CSlowRange;
  else if (name == "cslowvalue") numberField = &s.CSlow;
  else if (name == "filter") numberField = &s.Filter;
  else if (name == "gain") numberField = &s.Gain;
  else if (name == "ihold") numberField = &s.IHold;
  else if (name == "imon") numberField = &s.IMon;
  else if (name == "lfvc") numberField = &s.Lfvc;
  else if (name == "noise") numberField = &s.Noise;
  else if (name == "rseries") numberField = &s.RSeries;
  else if (name == "rsrange") numberField = &s.RsRange;
  else if (name == "tfast") numberField = &s.TauFast;
  else if (name == "vhold") numberField = &s.VHold;
  else if (name == "vmon") numberField = &s.VMon;
  else if (name == "vp") numberField = &s.Vp;
  double x = 0;
  // Number fields share one path. The compensation is handled apart because the amplifier speaks
  // in percent and the state holds a fraction: a reply of 70 is stored as 0.7, and SetRsComp
  // multiplies by 100 on the way out.
  if (numberField || name == "rscomp") {
    if (!ReadNumber(arg, x)) {
      // Code 2 is a parameter error: the name was known but its argument could not be read. The
      // old value stays in the state.
      gVars.errorCode = 2;
      return false;
    }
    if (numberField) *numberField = x;
    else s.RsComp = x * 0.01;
    return true;
  }
  if (name == "clipping" || name == "remote") {
    bool on = false;
    if (!OnOff(arg, on)) {
      gVars.errorCode = 2;
      return false;
    }
    if (name == "clipping") {
      s.Clipping = on;
    } else {
      s.Remote = on;
      // SetRemote waits for this flag, which tells that a reply came, whether it said on or off.
      gVars.remoteSeen = true;
    }
    return true;
  }
  if (name == "extstim") {
    // The state keeps a code, not the number: 0 for off, 1 below 1e-5 and 2 from there up. So 2e-6
    // is stored as 1 and 20e-6 as 2.
    if (arg == "off") s.ExtStim = 0;
    else if (ReadNumber(arg, x)) s.ExtStim = x < 1e-5 ? 1 : 2;
    else {
      gVars.errorCode = 2;
      return false;
    }
    gVars.extStimSeen = true;
    return true;
  }
  if (name == "mode") {
    static const char* const kNames[7] = {"vc", "cc", "lfvc100", "lfvc30", "lfvc10", "lfvc3", "lfvc1"};
    // The position in kNames is the mode number, in the same order as kModeCommands: 0 is vc, 1 is
    // cc and 2 to 6 are the LFVC modes. A new mode must be added to both tables at the same place.
    for (uint8_t m = 0; m < 7; ++m)
      if (arg == kNames[m]) {
        s.Mode = m;
        gVars.modeSeen = true;
        return true;
      }
    gVars.errorCode = 2;
    return false;
  }
  if (name == "revision") {
    SetText(s.Revision, arg);
    return true;
  }
  if (name == "serialno") {
    SetText(s.SerialNumber, arg);
    gVars.serialSeen = true;
    return true;
  }
  // No name matched. Code 1 makes LogError print the reply as an unknown command together with the
  // command history.
  gVars.errorCode = 1;
  return false;
}

bool Changed(const Korv300State& a, const Korv300State& b) {
  // Written as a negated equality so that a NaN counts as a change.
  auto differ = [](double x, double y) { return !(x == y); };
  bool d = differ(a.Gain, b.Gain) || a.Mode != b.Mode || differ(a.VHold, b.VHold) ||
           differ(a.IHold, b.IHold) || differ(a.Lfvc, b.Lfvc) || a.ExtStim != b.ExtStim ||
           differ(a.CFast, b.CFast) || differ(a.TauFast, b.TauFast) || a.AutoCFast != b.AutoCFast ||
           differ(a.CSlowRange, b.CSlowRange) || differ(a.CSlow, b.CSlow) ||
           a.AutoCSlow != b.AutoCSlow || differ(a.RSeries, b.RSeries) || differ(a.RsComp, b.RsComp) ||
           differ(a.RsRange, b.RsRange) || differ(a.Vp, b.Vp) || differ(a.Filter, b.Filter) ||
           a.Clipping != b.Clipping || a.Remote != b.Remote;
  // The monitor values are compared just in the case without a board, where PollCommand asks for
  // them and UpdateItems shows them.
  if (NoBoard()) d = d || differ(a.VMon, b.VMon) || differ(a.IMon, b.IMon) || differ(a.Noise, b.Noise);
  return d;
}

void LogChanges(const char* reply) {
  if (!Changed(gState, gLogged)) return;
  WriteLine("received : " + DateAndTime() + " - \"" + reply + "\"");
  // Taking over the whole state makes the next reply compare with this one, not with an older line
  // of the log.
  gLogged = gState;
}

void LogError(const char* reply) {
  std::string line = "KORV300 error - " + DateAndTime() + ": ";
  switch (gVars.errorCode) {
    case 1:
      line += "unknown command: ";
      line += reply && reply[0] ? "\" " + std::string(reply) + "\" " : std::string("empty");
      WriteLine(line);
      // An unknown command is best explained by what was sent shortly before, so the recent
      // commands follow the message.
      DumpHistory();
      return;
    case 2:
      line += "parameter error: \"" + std::string(reply ? reply : "") + "\"";
      break;
    // A timeout code is set after a wait has ended, so it is the next exchange pass that logs it,
    // unless a new inquiry has reset the code first.
    case 5:
      line += "timeout";
      break;
    default:
      return;
  }
  WriteLine(line);
}

}  // namespace

Vars& Variables() { return gVars; }
Korv300State& State() { return gState; }
const Korv300State& LoggedState() { return gLogged; }

void SetDefaultState() {
  // Sets the values that hold after a soft reset. Holding potential, holding current, pipette
  // offset, LFVC value and the remote flag are left as they are; ClearState zeroes those first.
  Korv300State& s = gState;
  s.Gain = 1;
  s.Mode = 0;
  s.Filter = 3000;
  s.ExtStim = 2;
  s.CFast = s.TauFast = 0;
  s.AutoCFast = false;
  s.CSlowRange = s.CSlow = 0;
  s.RSeries = 5000000;
  s.RsComp = s.RsRange = 0;
  s.AutoCSlow = s.AutoOffset = s.Clipping = false;
  // Copied so that the reset itself does not show up in the log as a change.
  gLogged = gState;
}

void ClearState() {
  // Also zeroes the knob references, so that they agree with holding values of zero. The raw
  // memset needs Korv300State to stay a plain struct without members that manage memory.
  std::memset(&gState, 0, sizeof gState);
  SetDefaultState();
  gLogged = gState;
}

void ClearFlags() {
  // Clears what belongs to one dialogue with the amplifier. The link itself, the polling scheme
  // and the user's choices ignoreMode and alwaysSync are not touched, so this can run in the
  // middle of a connection.
  gVars.waitKind = 0;
  gVars.unitBusy = gVars.appendedSinceBusy = false;
  gVars.remoteSeen = gVars.modeSeen = gVars.extStimSeen = gVars.serialSeen = false;
  gVars.errorCode = 0;
  gVars.pollCounter = 0;
}

void InitModule() {}

void Reset() {
  // A fresh Vars also drops linkActive, so from here on Exchange returns at once until Connect
  // sets the flag again.
  gVars = Vars{};
  gHistory.clear();
  gDebugLevel = 0;
  gShowAlerts = true;
  gSendInterval = 0.05;
  ClearFlags();
  ClearState();
  Korv300Port::Forget();
  Korv300Port::SetLog(false);
}

std::string Number(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*E", 3, x);
  // A three-digit exponent that begins with 0 is cut to two digits.
  std::string t = text;
  // Some C libraries write three exponent digits. "7.000E-002" has five characters from the E on
  // and a 0 after the sign, so that 0 goes and "7.000E-02" remains. A real three-digit exponent
  // such as E+100 is kept.
  const size_t e = t.find('E');
  if (e != std::string::npos && t.size() - e == 5 && t[e + 2] == '0') t.erase(e + 2, 1);
  // Pads on the left to ten characters: 0.07 becomes " 7.000E-02", while -0.07 already fills the
  // width.
  if (t.size() < 10) t.insert(0, 10 - t.size(), ' ');
  return t;
}

std::string GainCommand(int32_t index) {
  static const char* const kTexts[20] = {
      "set_gain 0.005", "set_gain 0.010", "set_gain 0.020", "set_gain 0.050", "set_gain 0.100",
      "set_gain 0.200", nullptr,          "set_gain 0.500", "set_gain 1.0",   "set_gain 2.0",
      "set_gain 5.0",   "set_gain 10.0",  "set_gain 20.0",  nullptr,          "set_gain 50.0",
      "set_gain 100.0", "set_gain 200.0", "set_gain 500.0", "set_gain 1000",  "set_gain 2000"};
  // An empty result stands for a separator or an index outside the list. SetGain relies on it to
  // send nothing.
  return index >= 0 && index < 20 && kTexts[index] ? kTexts[index] : "";
}

// Queues without an exchange; the text goes out with a later Exchange.
void SendText(const char* text, int32_t high) { Append(Cut(text, high).c_str()); }

void SendHoldingPotential() {
  if (RemoteOnly()) SendValue("set_vhold", W::Value(VHold));
}
void SendHoldingCurrent() {
  // The item counts in nA and the command in A, so an entry of 0.05 is sent as 5.000E-11.
  // UpdateItems divides by the same factor on the way back.
  if (RemoteOnly()) SendValue("set_ihold", W::Value(IHold) * 1e-9);
}
void SendPipetteOffset() {
  if (RemoteOnly()) SendValue("set_vp", W::Value(Vzero));
}
void SendMode() {
  if (!RemoteOnly()) return;
  const int32_t e = Entry(Mode);
  // Without a link nothing can be sent and no reply will come, so in operation without a board the
  // state takes the chosen mode directly. With a board the choice is then left without effect.
  if (!gVars.linkActive) {
    if (NoBoard() && e >= 0 && e <= 255) gState.Mode = uint8_t(e);
    return;
  }
  if (e >= 0 && e <= 6) Append(kModeCommands[e]);
  // Runs even when the entry names no mode, which still moves other queued commands along.
  Exchange(false);
}
void AutoOffset() {
  if (RemoteOnly()) Send("auto_offset on");
}
void SetFilter() {
  // Needs just the remote type, not an open window, because the value comes from the settings and
  // not from an item. A bandwidth of 3000 gives "set_filter 3000".
  if (RemoteType()) Send("set_filter " + std::to_string(RoundReal(V().bandwidth.Value)));
}
void SetGain() {
  if (!RemoteOnly()) return;
  const int32_t e = Entry(Gain);
  const std::string command = GainCommand(e);
  if (command.empty()) {
    // A separator or an index past the list names no gain: sending the highest gain instead
    // would change the recording's scale behind the user's back.
    const double inForce = gState.Gain > 0 ? 1e-9 / gState.Gain : V().iGain.Value;
    if (inForce > 0) W::SetValue(Gain, GainIndexOfScale(inForce));
    W::Redraw(Gain);
    WriteError(("KORV300: gain index " + std::to_string(e) + " names no gain; nothing sent.").c_str());
    return;
  }
  Send(command);
  // Without a link no reply arrives from which AdoptGain could set the stimulus scale, so it is
  // derived here from the item just chosen.
  if (!gVars.linkActive) V().ccStimScale = CCGain();
}
void SetMode() {
  if (!gVars.linkActive || !RemoteOnly()) return;
  const uint8_t m = legacy::Amplifier::GetRecordingMode();
  // Recording modes below 4 are voltage clamp and 4 is current clamp, where the LFVC item picks
  // the exact command. Other modes send nothing.
  if (m < 4) Send("set_mode vc");
  else if (m == 4) Send(LfvcModeCommand());
}
void SetCFast() {
  if (RemoteOnly()) SendValue("set_cfast", W::Value(CFastTot));
}
void SetCFastTau() {
  if (RemoteOnly()) SendValue("set_tfast", W::Value(CFastTau));
}
void SetCSlow() {
  if (RemoteOnly()) SendValue("set_cslowvalue", W::Value(CSlow));
}
void SetCSlowRange() {
  if (!RemoteOnly()) return;
  static const char* const kRanges[] = {"set_cslowrange 0", "set_cslowrange 30e-12",
                                        "set_cslowrange 100e-12", "set_cslowrange 1000e-12"};
  const int32_t e = Entry(CSlowRange);
  // The items are numbered 1 to 3 for the ranges and 0 for none; any other entry falls back to 0.
  // UpdateItems holds the reverse mapping, and the two must change together.
  Send(kRanges[e >= 1 && e <= 3 ? e : 0]);
}
void SetRSeries() {
  if (RemoteOnly()) SendValue("set_rseries", W::Value(RSeries));
}
void SetRsComp() {
  if (RemoteOnly()) SendValue("set_rscomp", W::Value(RsComp) * 100);
}
void SetRsRange() {
  if (!RemoteOnly()) return;
  static const char* const kRanges[] = {"set_rsrange 0", "set_rsrange 100e-6", "set_rsrange 10e-6",
                                        "set_rsrange 2e-6"};
  const int32_t e = Entry(RsMode);
  // Here the order is descending: 1 is the slowest range, 100e-6, and 3 the fastest, 2e-6.
  Send(kRanges[e >= 1 && e <= 3 ? e : 0]);
}
void SetExtStim() {
  if (!RemoteOnly()) return;
  const int32_t e = Entry(StimFilter);
  // The item has different lists with and without a board. With a board there is no "off": entry 1
  // is 20e-6 and any other is 2e-6. Without one the entries equal the state's codes 0, 1 and 2.
  if (!NoBoard()) Send(e == 1 ? "set_extstim 20e-6" : "set_extstim 2e-6");
  else Send(e == 2 ? "set_extstim 20e-6" : e == 1 ? "set_extstim 2e-6" : "set_extstim off");
}
void SetLFVCMode() {
  if (RemoteOnly() && legacy::Amplifier::GetRecordingMode() == 4) Send(LfvcModeCommand());
}
void SetLFVC() {
  if (RemoteOnly()) SendValue("set_lfvc", W::Value(LFVCVmemb));
}
void SoftReset() {
  if (!RemoteOnly()) return;
  // With neither board nor link the reset is played on the state alone, and the panel is refreshed
  // by hand because no reply will do it.
  if (NoBoard() && !gVars.linkActive) {
    SetDefaultState();
    UpdateItems();
    return;
  }
  Append("soft_reset");
  // With a board the stimulus comes in through the external input, and CheckExtStim does not
  // accept that input being off, so it is set again right behind the reset.
  if (!NoBoard()) Append("set_extstim 20e-6");
  Exchange(false);
}
void AutoCFast() {
  if (RemoteOnly()) Send("auto_cfast on");
}
void AutoCSlow() {
  if (RemoteOnly()) Send("auto_cslow on");
}
void SendAllSettings() {
  // Each step below runs its own exchange pass. The mode goes first, and both ranges go ahead of
  // the values that belong to them, so a value meets the range it was chosen for.
  if (!RemoteType()) return;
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

void ShowFilter() {
  if (W::IsOpen()) W::SetValue(Filter2, FilterCode(V().bandwidth.Value));
}
void ShowMode() { W::SetValue(Mode, gState.Mode); }
void AdoptFilter() {
  // The Adopt functions copy the amplifier's value into the settings just when it is positive, so
  // a zeroed state does not overwrite a usable setting.
  if (gState.Filter > 0) V().bandwidth.Value = gState.Filter;
}
void AdoptCSlow() {
  if (gState.CSlow > 0) V().cSlow.Value = gState.CSlow;
}
void AdoptRSeries() {
  if (gState.RSeries > 0) V().rSeries.Value = gState.RSeries;
}
void AdoptRsComp() {
  if (gState.RsComp > 0) V().rsValue.Value = gState.RsComp;
}
void AdoptGain() {
  // The negated test also turns away a NaN. It protects the division below from a gain of zero.
  if (!(gState.Gain > 0)) return;
  // Converts to the scale used by the settings: a gain of 0.5 becomes 2e-9.
  V().iGain.Value = 1e-9 / gState.Gain;
  V().ccStimScale = CCGain();
}
bool IsClipping() { return gState.Clipping; }

void UpdateItems() {
  if (!W::IsOpen()) return;
  const Korv300State& s = gState;
  // Without a board the amplifier's replies are the source for monitors, mode, gain and holding
  // values, so these items are filled here too. With a board just the LFVC mode is added to the
  // common items below.
  if (NoBoard()) {
    Put(Vmon1, s.VMon);
    Put(Ipip1, s.IMon);
    Put(Noise, s.Noise);
    if (gVars.forceModeItem || W::Value(Mode) != s.Mode) {
      gVars.forceModeItem = false;
      Put(Mode, s.Mode);
    }
    AdoptGain();
    if (V().iGain.Value > 0) Put(Gain, GainIndexOfScale(V().iGain.Value));
    Put(VHold, s.VHold);
    // From A back to the nA of the item.
    Put(IHold, s.IHold / 1e-9);
    Put(Vzero, s.Vp);
  } else {
    // Modes 0 and 1 have no entry of their own in this item and show as 0.
    Put(LFVCVmembTau, s.Mode >= 2 && s.Mode <= 6 ? s.Mode : 0);
  }
  Put(CFastTot, s.CFast);
  Put(CFastTau, s.TauFast);
  Put(CSlow, s.CSlow);
  Put(RSeries, s.RSeries);
  Put(RsComp, s.RsComp);
  Put(LFVCVmemb, s.Lfvc);
  Put(Filter2, FilterCode(s.Filter));
  // The limits lie between the values that SetCSlowRange sends: 30e-12 is below 5e-11 and gives 1,
  // 100e-12 is below 5e-10 and gives 2, and 1000e-12 gives 3.
  Put(CSlowRange, s.CSlowRange < 1e-12 ? 0 : s.CSlowRange < 5e-11 ? 1 : s.CSlowRange < 5e-10 ? 2 : 3);
  // Reverse of SetRsRange: 100e-6 gives 1, 10e-6 gives 2, 2e-6 gives 3 and 0 stays 0.
  Put(RsMode, s.RsRange > 5e-5 ? 1 : s.RsRange > 5e-6 ? 2 : s.RsRange > 1e-6 ? 3 : 0);
  // With a board, state code 2 (20e-6) is entry 1 of the item and everything else entry 0,
  // matching the list in SetExtStim.
  Put(StimFilter, NoBoard() ? s.ExtStim : s.ExtStim == 2 ? 1 : 0);
}

int32_t FilterCode(double hz) {
  static constexpr double kBelow[] = {200, 400, 600, 800, 2000, 4000, 6000, 8000, 15000, 50000};
  // Returns the position of the first limit above the frequency: 3000 passes 2000 and stops at
  // 4000, giving 5. A frequency equal to a limit belongs to the next code, and 50000 and above
  // give 10.
  for (int32_t i = 0; i < 10; ++i)
    if (hz < kBelow[i]) return i;
  return 10;
}
bool LowGainRange() {
  // The limit sits just above 0.2, so a reported 0.200 still counts as low despite rounding.
  // Without a link the item decides: entries up to 5 are 0.2 or less, 6 is a separator and 7 is
  // 0.5.
  if (gVars.linkActive) return gState.Gain <= 0.201;
  return W::IsOpen() && W::Value(Gain) < 7;
}
double CCGain() { return LowGainRange() ? 1e-8 : 1e-10; }
bool ModesAgree() {
  // Without a board the amplifier's mode is simply displayed, so there is nothing to disagree
  // with.
  if (NoBoard()) return true;
  const uint8_t m = legacy::Amplifier::GetRecordingMode();
  if (m < 4) return gState.Mode == 0;
  // Any mode but vc is good enough for current clamp; cc and the five LFVC modes are not told
  // apart here.
  if (m == 4) return gState.Mode != 0;
  return true;
}

void Append(const char* command) {
  // Cut before it is logged, queued and remembered, so that all three show the same text.
  const std::string c = Cut(command, 62);
  if (gDebugLevel == 1) WriteLine("appending: " + DateAndTime() + " - \"" + c + "\"");
  // If the amplifier is busy, Exchange uses this mark to warn that a change was requested at the
  // wrong time.
  gVars.appendedSinceBusy = true;
  Korv300Port::Queue(c.c_str());
  AddHistory(c);
}

std::string PollCommand(bool poll) {
  static const char* const kWaits[3] = {"get_mode", "get_extstim", "get_remote"};
  // Outside polling, an idle line repeats the question whose answer is awaited, so a lost reply
  // does not by itself end a wait. With no wait in progress the idle command is empty.
  if (!poll) {
    if (gVars.waitKind >= 1 && gVars.waitKind <= 3) return kWaits[gVars.waitKind - 1];
    if (gVars.waitKind == 4) return kWaits[gVars.pollCounter % 3];
    return "";
  }
  static const char* const kParameters[15] = {
      "get_cfast", "get_cslowrange", "get_cslowvalue", "get_extstim", "get_filter",
      "get_gain",  "get_lfvc",       "get_mode",       "get_rscomp",  "get_rseries",
      "get_rsrange", "get_tfast",    "get_ihold",      "get_vhold",   "get_vp"};
  // An index past the list becomes "get_change", so a counter at the end of the cycle is harmless.
  auto parameter = [](int32_t i) { return i >= 0 && i < 15 ? kParameters[i] : "get_change"; };
  const int32_t p = gVars.pollCounter;
  // Every other step asks for changes and the steps between walk through the parameters. With 32
  // steps, counter 1 asks for "get_cfast", 29 for "get_vp", and 31 gives index 15 and so
  // "get_change".
  if (!gVars.changePolling) return p % 2 == 0 ? "get_change" : parameter(p / 2);
  // Here a cycle of three is used: changes, a fast-moving value, one parameter. With 47 steps the
  // parameter turns fall on 2, 5 and so on to 44, which gives the indices 0 to 14, the whole list
  // once.
  switch (p % 3) {
    case 0: return "get_change";
    case 1:
      if (!NoBoard()) return "get_clipping";
      switch (p / 4) {
        case 0: return "get_vmon";
        case 1: return "get_imon";
        case 2: return "get_noise";
        default: return "get_clipping";
      }
    default: return parameter(p / 3);
  }
}

bool Exchange(bool poll) {
  // Returns false on every path, so the result says nothing about success. Callers look at
  // linkActive or at a seen flag instead.
  if (!gVars.linkActive) return false;
  for (;;) {
    // Asked anew on each round, because the counter or the state may have moved with the previous
    // reply.
    const std::string idle = PollCommand(poll);
    const Korv300Port::PumpResult r = Korv300Port::Pump(idle.c_str());
    if (r.detached) {
      static const char kDetached[] = " ## The KORV300 was detached from the USB bus! ## ";
      WriteError(kDetached);
      AmplAlert::Ok(kDetached);
      // The port is closed: every wait would run into its timeout and ask again. A new
      // connection starts from Initialize.
      gVars.linkActive = false;
      break;
    }
    if (r.overflow) WriteError(" ## KORV300 input buffer overflow! ## ");
    // The counter moves on just when the port really took the idle command; otherwise the same
    // question is offered again. The guard keeps the modulus from being zero.
    if (r.idleQueued) {
      AddHistory(idle);
      gVars.pollCounter = (gVars.pollCounter + 1) % (gVars.pollModulus > 0 ? gVars.pollModulus : 1);
    }
    const bool got = r.reply[0] != 0;
    // Parsing comes first, since LogChanges and the error log work on what it leaves in gState and
    // errorCode.
    if (got) {
      ParseReply(r.reply);
      if (gDebugLevel == 1) LogChanges(r.reply);
    }
    if ((gDebugLevel == 1 || gDebugLevel == 2) && gVars.errorCode != 0) LogError(got ? r.reply : nullptr);
    // Cleared in each round so that one bad reply is logged once.
    gVars.errorCode = 0;
    // The amplifier reported busy and a command was queued meanwhile. The mark is cleared
    // afterwards so that the same request does not warn on every round.
    if (gVars.unitBusy && gVars.appendedSinceBusy) {
      WriteError("## KORV300 is busy performing a prolonged action!  ## ");
      WriteError("## KORV300 parameters can presently not be changed ## ");
      DumpHistory();
      gVars.appendedSinceBusy = false;
    }
    // The loop goes on as long as replies arrive, so one call handles everything that is already
    // waiting.
    if (!got) break;
  }
  // Requests made before this point do not count against a busy report that arrives in a later
  // call.
  gVars.appendedSinceBusy = false;
  return false;
}

void ParseReply(const char* reply) {
  const std::string text = Cut(reply, 62);
  // The keyword ends at the first blank or semicolon, the argument at the next semicolon.
  // "get_rscomp 70;" gives "get_rscomp" and "70"; a keyword followed directly by a semicolon has
  // no argument.
  const size_t sep = text.find_first_of(" ;");
  const std::string keyword = text.substr(0, sep);
  std::string arg;
  if (sep != std::string::npos && text[sep] == ' ') {
    size_t from = sep;
    while (from < text.size() && text[from] == ' ') ++from;
    arg = text.substr(from, text.find(';', from) == std::string::npos ? std::string::npos
                                                                       : text.find(';', from) - from);
  }
  // Guards the access to the first character below.
  if (keyword.empty()) return;
  const bool getOrSet = keyword.rfind("get_", 0) == 0 || keyword.rfind("set_", 0) == 0;
  switch (keyword[0]) {
    case 'a': {
      // Other words with this first letter are ignored without an error.
      if (keyword.rfind("auto_", 0) != 0) return;
      bool applied = false;
      if (keyword == "auto_cfast") {
        applied = OnOff(arg, gState.AutoCFast);
      } else if (keyword == "auto_cslow") {
        applied = OnOff(arg, gState.AutoCSlow);
      } else if (keyword == "auto_offset") {
        double x = 0;
        // This reply has two forms: on or off for the running action, or a number, which is the
        // offset found and becomes the new pipette offset.
        applied = OnOff(arg, gState.AutoOffset);
        if (!applied && ReadNumber(arg, x)) {
          gState.Vp = x;
          applied = true;
        }
      } else {
        gVars.errorCode = 1;
        return;
      }
      // A valid answer to an automatic action means that the prolonged action is over.
      if (applied) gVars.unitBusy = false;
      else gVars.errorCode = 2;
      return;
    }
    case 'h':
      if (keyword != "hard_reset") {
        gVars.errorCode = 1;
        return;
      }
      {
        // Must be read before ClearState, which zeroes the flag.
        const bool wasRemote = gState.Remote;
        ClearState();
        // The amplifier came back in local operation: ask for remote operation again.
        if (wasRemote) Append("set_remote on");
      }
      return;
    case 's':
      if (keyword == "soft_reset") {
        SetDefaultState();
        if (W::IsOpen() && RemoteType()) {
          // The reset put the amplifier in voltage clamp, so the program follows with recording
          // mode 3 and the panel is brought in line.
          legacy::Amplifier::SetRecordingModeQuiet(3);
          AmplPanel::SyncPanelState();
        }
        return;
      }
      [[fallthrough]];
    case 'g':
      // The prefix test must come first: substr(4) throws on a keyword shorter than four
      // characters. Any valid value reply also ends the busy state.
      if (getOrSet && ValueReply(keyword.substr(4), arg)) gVars.unitBusy = false;
      return;
    case 'u':
      if (keyword != "unit_busy") {
        gVars.errorCode = 1;
        return;
      }
      gVars.unitBusy = true;
      // The busy report carries the command that was refused. A setting is queued again so that it
      // is not lost; a query, starting with g, is dropped.
      if (RemoteType() && !arg.empty() && arg[0] != 'g') {
        const bool appended = gVars.appendedSinceBusy;
        Append(arg.c_str());
        // Append sets the mark, but this command is a repeat and not a new request, so the old
        // value is put back to avoid a false busy warning.
        gVars.appendedSinceBusy = appended;
      }
      return;
    default:
      gVars.errorCode = 1;
  }
}

void ReadOptions() {
  char letter = 0;
  // Without an option letter the stored version stays as it was.
  if (Korv3Board::OptionLetterFromFile(letter)) V().amplVersion = int8_t(letter);
}

namespace {

// The option switches' contents.
bool OptionNumber(const char* name, double& value) {
  const int32_t high = int32_t(std::strlen(name));
  // A missing switch file leaves the value untouched and returns false, so callers can tell "not
  // set" from zero.
  if (!TellTaleFile::Exists(name, high)) return false;
  value = TellTaleFile::ReadReal(name, high);
  return true;
}
bool DelayOption() {
  double ignored = 0;
  return OptionNumber("Korv300Delay.On", ignored);
}

bool DebugOn() { return gDebugLevel == 1 || gDebugLevel == 2; }
double Clock() { return platform::HidNow(); }

// Runs exchange passes until `done` or the timeout; sleeps between passes.
template <typename Done>
bool WaitFor(Done done, double timeout) {
  const double start = Clock();
  for (;;) {
    // At least one pass runs before the condition and the clock are checked, so a very short
    // timeout still gets one try.
    Exchange(false);
    if (done()) return true;
    if (Clock() - start >= timeout) return false;
    platform::HidSleep(kPassPause);
  }
}

// Answers of the three-button questions; a box closed without a button is the first button.
int Ask(const std::string& text, const char* b1, const char* b2, const char* b3) {
  const int answer = AmplAlert::Choice(text.c_str(), b1, b2, b3, 3);
  return answer >= 1 && answer <= 3 ? answer : 1;
}

std::string ProgramName() {
  PState* p = PState::instance();
  return p ? p->name().toStdString() : std::string("Quellograph");
}

std::string Fixed(double x, int width, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%*.*f ", width, decimals, x);
  return text;
}

bool gKorv3BoardLetter = false;  // "Korv3Board.On" gave the version letter
// Kept here because starting the board may reset the description; Initialize then writes the
// letter again from this copy.
char gLetter = 'C';

void SetVersionLetter(char letter) {
  gLetter = letter;
  AmplTypes::Description().OptionLetter = letter;
  V().amplVersion = int8_t(letter);
}

}  // namespace

void PrepareInit() {
  gVars.linkActive = false;
  AmplDescription& d = AmplTypes::Description();
  d.Type = 1;
  d.CurrentSerial[6] = 0;
  char letter = 'C';
  gHistory.clear();
  gDebugLevel = 0;
  double x = 0;
  if (OptionNumber("Korv300Debug.On", x)) {
    const long r = std::lround(x);
    // The number in the switch file is rounded: 2 selects level 2, 3 turns logging off, and
    // anything else means level 1.
    gDebugLevel = r == 3 ? 0 : r == 2 ? 2 : 1;
  }
  if (OptionNumber("Korv300Delay.On", x)) SetSendDelay(x);
  char option = 0;
  gKorv3BoardLetter = Korv3Board::OptionLetterFromFile(option);
  // A letter from the file wins over the default and, in Initialize, over the one in the serial
  // number.
  if (gKorv3BoardLetter) letter = option;
  SetVersionLetter(letter);
  // Flags and state left from an earlier connection must go, or an old seen flag could end a wait
  // before the amplifier has answered.
  ClearFlags();
  ClearState();
}

bool Initialize(bool remote, const char* firstButton, const char* secondButton) {
  // The return value tells whether to go on, not whether the amplifier is there: true with
  // linkActive false means operation without it.
  if (!gVars.linkActive) legacy::Amplifier::RestartRemoteAmplifiers();
  PrepareInit();
  Korv300Debug::SetFirmware("");
  gVars.forceModeItem = false;
  // The cycle length has to suit the scheme in PollCommand, so that each parameter gets its turn.
  gVars.pollModulus = gVars.changePolling ? 47 : 32;
  if (NoBoard()) {
    gVars.forceModeItem = V().activeAmpl == 7;
    Boards::SelectBoardKind(Setup::kNoADBoard);
  }
  while (!Korv300Port::Open(gSendInterval, 0, gDebugLevel == 2)) {
    gVars.linkActive = false;
    AmplAlert::Beep();
    // The error pane keeps the failure once its box is answered.
    const char* failed = "KORV300: USB communication failed!  Please, check power and connections.";
    WriteError(failed);
    switch (Ask(failed, firstButton, secondButton, "Retry")) {
      // The second button goes on without a link, the third tries the port again, and the first
      // gives up.
      case 2: return true;
      case 3: break;
      default: return false;
    }
  }
  const uint8_t kind = V().adBoard;
  if (kind != 3 && kind != 4 && kind != Setup::kNoADBoard) {
    ServiceHooks::Get().fatalError("Korv300Ampl.Initialize() - unknown AD-board.");
    return false;
  }
  if (kind != Setup::kNoADBoard) {
    bool virtualHw = false, failed = false;
    KorvInit::InitializeInterface(1, kind, true, firstButton, virtualHw, failed);
    // A board that failed ends the start, while a virtual or missing one continues without the
    // amplifier. Either way the link stays off.
    if (failed || virtualHw || Boards::State() < 1) {
      gVars.linkActive = false;
      return !failed;
    }
  }
  // The board start may have reset the description.
  AmplTypes::Description().Type = 1;
  SetVersionLetter(gLetter);
  if (!Connect(remote, firstButton)) return false;
  // No serial number was received, for instance because demo mode was chosen at the first
  // question, so there is nothing to store or report.
  if (!gVars.serialSeen) return true;
  AmplDescription& d = AmplTypes::Description();
  std::memset(d.CurrentSerial, 0, sizeof d.CurrentSerial);
  std::memcpy(d.CurrentSerial, gState.SerialNumber, strnlen(gState.SerialNumber, sizeof d.CurrentSerial - 1));
  // The seventh character of the serial number is the version letter, used if no file gave one:
  // 123456D yields the letter D. It is then cut off the stored number, which keeps six characters.
  if (!gKorv3BoardLetter && std::strlen(gState.SerialNumber) > 6) SetVersionLetter(gState.SerialNumber[6]);
  d.CurrentSerial[6] = 0;
  ServiceHooks::Get().writeLn();
  WriteLine(std::string("KORV300 serial number:      ") + gState.SerialNumber);
  WriteLine(std::string("KORV300 firmware revision:  ") + gState.Revision);
  Korv300Debug::SetFirmware(gState.Revision);
  // A delay set by the switch file was applied in PrepareInit and is not overruled here.
  if (!DelayOption()) {
    const char* rev = gState.Revision;
    const char* dot = std::strchr(rev, '.');
    // A revision counts as recent if it has a dot that is not its first character, as in 2.1, or
    // else if it reads as a date later than the one below. Recent firmware takes commands at 0.01
    // s spacing, others get 0.05 s.
    bool recent = dot && dot != rev;
    if (!recent) {
      const double when = DateTime::ParseDate(rev, int32_t(std::strlen(rev)) - 1);
      const double since = DateTime::ParseDate("01-Aug-2012", 10);
      recent = when > 0 && when > since;
    }
    SetSendDelay(recent ? 0.01 : 0.05);
  }
  return true;
}

bool Connect(bool remote, const char* firstButton) {
  if (DebugOn()) WriteLine(std::string(63, '-'));
  gVars.ignoreMode = NoBoard();
  // Has to be set before anything is sent, as Exchange returns at once without it.
  gVars.linkActive = true;
  bool result = false;
  ClearFlags();
  // Drops what the port still holds from earlier, so the first reply belongs to this connection.
  Korv300Port::Clear();
  Mouse::SetWait();
  for (;;) {
    platform::HidSleep(kConnectDelay);
    if (DebugOn()) WriteLine("Initialize KORV300");
    if (SetRemote(remote)) {
      result = true;
      break;
    }
    AmplAlert::Beep();
    const int answer = Ask("KORV300 communication failed!  Please, check power and connections.",
                           firstButton, "\"Demo\" Mode", "Retry");
    if (answer == 3) continue;
    gVars.linkActive = false;
    // Demo mode counts as success with the link off; the first button counts as failure.
    result = answer == 2;
    break;
  }
  while (result && gVars.linkActive) {
    std::string message;
    if (ReadState(remote, message)) break;
    // ReadState failed without a message: the user already chose to abort in one of its own
    // questions, so no further box is shown.
    if (message.empty()) {
      result = false;
      break;
    }
    AmplAlert::Beep();
    const int answer = Ask(message, firstButton, "\"Demo\" Mode", "Retry");
    if (answer == 3) continue;
    gVars.linkActive = false;
    result = answer == 2;
  }
  // Reached on every path, so the wait cursor does not stay behind after a failure.
  Mouse::PopLast();
  return result;
}

bool SetRemote(bool on) {
  // Cleared before the command is queued, so that just a reply parsed from now on can end the
  // wait.
  gVars.remoteSeen = false;
  gVars.errorCode = 0;
  Append(on ? "set_remote on" : "set_remote off");
  // Kind 3 makes idle passes ask "get_remote"; an answer to that sets the same flag as the reply
  // to the command.
  gVars.waitKind = 3;
  const bool ok = WaitFor([] { return gVars.remoteSeen; }, kReplyTimeout);
  gVars.waitKind = 0;
  if (!ok) {
    gVars.errorCode = 5;
    WriteError("## KORV300 communication error: timeout while setting remote mode! ## ");
  }
  return ok;
}

bool InquireMode() {
  // Same pattern as SetRemote. The mode itself arrives in gState.Mode; the result tells just
  // whether an answer came in time.
  gVars.modeSeen = false;
  gVars.errorCode = 0;
  Append("get_mode");
  gVars.waitKind = 1;
  const bool ok = WaitFor([] { return gVars.modeSeen; }, kReplyTimeout);
  gVars.waitKind = 0;
  if (!ok) {
    gVars.errorCode = 5;
    WriteError("## KORV300 communication error: timeout while inquiring mode! ## ");
  }
  return ok;
}

bool InquireExtStim(std::string& message) {
  gVars.extStimSeen = false;
  gVars.errorCode = 0;
  Append("get_extstim");
  gVars.waitKind = 1;
  const bool ok = WaitFor([] { return gVars.extStimSeen; }, kReplyTimeout);
  gVars.waitKind = 0;
  if (!ok) {
    gVars.errorCode = 5;
    // The text is handed back instead of written out, so that CheckExtStim can put it into a box
    // with a Retry button.
    message = "KORV300 communication error: timeout while inquiring EXT. STIM.!";
  }
  return ok;
}

bool SoftResetAndWait(std::string& message) {
  // Commands queued before a reset would be pointless after it.
  Korv300Port::Clear();
  Append("soft_reset");
  if (!NoBoard()) Append("set_extstim 20e-6");
  message.clear();
  Mouse::SetWatch();
  gVars.waitKind = 1;
  bool ok = false;
  // The reply timeout is split in four. After each of the first three quarters without an answer
  // the command is sent again, as it may have been lost during the reset. The flag is not cleared
  // here; ReadState does that just before.
  for (int stage = 0; stage < 4 && !ok; ++stage) {
    ok = WaitFor([] { return gVars.extStimSeen; }, kReplyTimeout / 4);
    if (!ok && stage < 3) Append("set_extstim 20e-6");
  }
  gVars.waitKind = 0;
  Mouse::PopLast();
  if (!ok) {
    gVars.errorCode = 5;
    message = "KORV300 communication error: timeout while waiting for KORV300 reset!";
  }
  return ok;
}

bool ReadState(bool remote, std::string& message) {
  ClearFlags();
  // In local operation the knobs determine the holding values, so these are read. In remote
  // operation the amplifier is reset to a known state instead.
  if (!remote) {
    Append("get_vhold");
    Append("get_ihold");
    Append("get_vp");
  } else if (!SoftResetAndWait(message)) {
    return false;
  }
  Append("get_revision");
  Append("get_mode");
  Append("get_extstim");
  Append("get_serialno");
  message.clear();
  Mouse::SetWatch();
  gVars.waitKind = 1;
  // All three replies must be in; their order does not matter.
  const bool ok = WaitFor([] { return gVars.modeSeen && gVars.extStimSeen && gVars.serialSeen; },
                          kReplyTimeout);
  gVars.waitKind = 0;
  Mouse::PopLast();
  if (!ok) {
    gVars.errorCode = 5;
    message = "KORV300 communication error: timeout while reading from KORV300!";
    return false;
  }
  if (!remote) {
    // The values found now become the reference from which Synchronize detects that a knob was
    // turned.
    gState.KnobVHold = gState.VHold;
    gState.KnobIHold = gState.IHold;
    gState.KnobVp = gState.Vp;
    if (DebugOn()) LogHolding();
    // From here on a failure leaves the message empty, which tells Connect that the user has
    // already been asked.
    if (!RequireVC()) return false;
  }
  if (!CheckExtStim(true)) return false;
  if (remote) {
    // These are queued without waiting for replies, so they go out with the next exchange.
    Append("set_vhold 0.0");
    Append("set_ihold 0.0");
    Append("set_vp 0.0");
  }
  return true;
}

bool RequireVC() {
  if (NoBoard()) return true;
  while (gState.Mode != 0) {
    AmplAlert::Beep();
    // The first label is empty, and any answer but Abort, a closed box included, asks the
    // amplifier again.
    if (Ask("Please switch the KORV300 to VC-mode.", "", "Abort", "Retry") == 2) {
      gVars.linkActive = false;
      return false;
    }
    InquireMode();
  }
  return true;
}

bool CheckExtStim(bool measure) {
  if (NoBoard()) return true;
  for (;;) {
    std::string message;
    if (gState.ExtStim != 0) {
      // A board busy with a run (the test pulse) refuses the measurement and would report
      // the wiring as broken: then only the switch is checked.
      if (!measure || Boards::State() == Boards::kRunning) return true;
      const Settings::Values& v = V();
      // Drives the holding output and reads the voltage input; a gain near 1 shows that both
      // cables are in place. The switch alone could be right while the wiring is not.
      const double gain = AmplMeasure::MeasureGain(v.holdOut, v.voltageIn, 0.1, false, false);
      if (gain < 0.9 || gDebugLevel != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "gain [V-monitor] = %11.2E", gain);
        WriteLine(text);
      }
      if (gain > 0.9) return true;
      message = "The stimulus output DAC[" + std::to_string(v.holdOut) +
                "] is not connected to \"EXTERNAL INPUT\"; or\r\nthe voltage input ADC[" +
                std::to_string(v.voltageIn) + "] is not connected to \"VOLTAGE MONITOR\".";
    } else if (V().activeAmpl == 7) {
      message = "The \"EXT. STIM\" switch cannnot be \"off\".Please switch it to an active position.";
    }
    if (!message.empty()) {
      if (!gShowAlerts) {
        WriteError(message.c_str());
        return true;
      }
      AmplAlert::Beep();
      if (Ask(message, "", "Abort", "Retry") == 2) {
        gVars.linkActive = false;
        return false;
      }
    }
    if (V().activeAmpl == 6 && gState.ExtStim == 0 && !gVars.unitBusy) SetExtStim();
    std::string failure;
    // After an answer from the amplifier the loop starts over with the new state. The function
    // therefore ends just by a passed check, muted alerts or an abort.
    if (InquireExtStim(failure)) continue;
    AmplAlert::Beep();
    if (Ask(failure, "", "Abort", "Retry") == 2) {
      gVars.linkActive = false;
      return false;
    }
  }
}

void Synchronize() {
  // The polling pass comes first so that all decisions below use current values. During an
  // acquisition nothing more is done, which keeps boxes and mode changes out of a recording.
  Exchange(true);
  if (!gVars.linkActive || PState::Acquiring()) return;
  // Someone has taken the amplifier out of remote operation. Giving up, accepting it, or
  // connecting again with a reset are the three ways on.
  if (RemoteType() && !gState.Remote) {
    AmplAlert::Beep();
    switch (Ask("The KORV300 is not in REMOTE mode anymore!", "Deactivate", "Set Local", "Set Remote")) {
      case 1:
        gVars.linkActive = false;
        return;
      case 2:
        Connect(false, "");
        return;
      default:
        if (!Connect(true, "") || !gVars.linkActive) return;
    }
  }
  if (NoBoard()) {
    UpdateItems();
    return;
  }
  if (gVars.ignoreMode) return;
  if (Boards::State() < 1) {
    gVars.linkActive = false;
    return;
  }
  // True means that the program follows the amplifier without a question.
  bool decided = gVars.alwaysSync || !gShowAlerts;
  while (!decided && !ModesAgree()) {
    // In remote operation the amplifier may still be carrying out a mode command, so it gets some
    // time before the user is bothered.
    if (RemoteType()) {
      const double start = Clock();
      while (!ModesAgree() && Clock() - start < kModeSwitchWait) {
        Exchange(false);
        if (!ModesAgree()) platform::HidSleep(kPassPause);
      }
    }
    if (ModesAgree()) break;
    AmplAlert::Beep();
    // 0 means that the box could not be opened, 1 leads to the question below, and 2 makes the
    // program follow. Any other result checks the modes again.
    const int r = ModeMismatchAlert();
    if (r == 0) {
      AmplAlert::Ok("An unexpected error occurred.");
      gVars.linkActive = false;
      break;
    }
    if (r == 1) {
      const std::string question = "Do you want to:\r\n    - Ignore KORV300 mode settings; or \r\n"
                                   "    - Always syncronize " + ProgramName() + " to KORV300.";
      const int answer = AmplAlert::Choice(question.c_str(), "Ignore", "Always Sync", "Cancel", 3);
      if (answer == 1) {
        gVars.ignoreMode = true;
        break;
      }
      if (answer == 2) {
        gVars.alwaysSync = true;
        decided = true;
        break;
      }
      continue;
    }
    if (r == 2) {
      decided = true;
      break;
    }
  }
  if (!gVars.linkActive) return;
  if (decided) {
    const uint8_t clamp = legacy::Amplifier::GetRecordingMode();
    uint8_t follow = clamp;
    // Current clamp is entered for any amplifier mode but vc, and left for mode 3. If the two
    // already match, the present recording mode stays, so modes 0 to 2 are not replaced by 3.
    if (gState.Mode != 0 && clamp != 4) follow = 4;
    else if (gState.Mode == 0 && clamp == 4) follow = 3;
    if (follow != clamp) {
      legacy::Amplifier::SetRecordingModeQuiet(follow);
      AmplPanel::SyncPanelState();
    }
  }
  // Checks just the switch, without a measurement that would drive the holding output.
  CheckExtStim(false);
  // The allowed drift in holding current depends on the gain range: 0.5 nA in the low range, 5 pA
  // otherwise. Potentials may drift by 5 mV, so -70 mV against a reference of -64 mV gives the
  // warning.
  const double iTolerance = LowGainRange() ? 5e-10 : 5e-12;
  Korv300State& st = gState;
  const bool moved = std::fabs(st.VHold - st.KnobVHold) > 0.005 ||
                     std::fabs(st.IHold - st.KnobIHold) > iTolerance ||
                     std::fabs(st.Vp - st.KnobVp) > 0.005;
  if (moved && Clock() > gVars.nextKnobWarning) {
    LogHolding();
    AmplAlert::Beep();
    AmplAlert::Choice("The 3 knobs for VHold, IHold, and VP should not be used!", "", "", "Ok", 3);
    // The new positions become the reference, so one turn of a knob is reported once; the time
    // limit below also spaces out warnings while it is being turned.
    st.KnobVHold = st.VHold;
    st.KnobIHold = st.IHold;
    st.KnobVp = st.Vp;
    gVars.nextKnobWarning = Clock() + kKnobWarningInterval;
  }
  // The checks above may have dropped the link.
  if (gVars.linkActive) UpdateItems();
}

int ModeMismatchAlert() {
  static const char* const kNames[7] = {"VC", "CC", "LFVC-100", "LFVC-30", "LFVC-10", "LFVC-3", "LFVC-1"};
  const std::string amplifier = gState.Mode < 7 ? std::string("\"") + kNames[gState.Mode] + "\"" : " Unknown";
  const uint8_t clamp = legacy::Amplifier::GetRecordingMode();
  const std::string program = clamp < 4 ? "voltage clamp" : clamp == 4 ? "current clamp" : " Unknown";
  const bool remoteType = RemoteType();
  std::string prompt = "Waiting for KORV300 to switch mode...", extra;
  int defaultButton = 3;
  if (!remoteType) {
    prompt = ("You must set either the KORV300 or " + ProgramName() + ":").substr(0, 79);
    extra = ("set " + ProgramName()).substr(0, 15);
    defaultButton = 2;
  }
  if (!AmplAlert::Open()) return 0;
  // Makes the passes that CheckModeSwitch runs ask for the mode while the box is open.
  gVars.waitKind = 1;
  const int r = AmplAlert::WaitForMode(amplifier.c_str(), program.c_str(), prompt.c_str(), "Break",
                                       extra.c_str(), defaultButton, remoteType, &CheckModeSwitch, 2);
  gVars.waitKind = 0;
  return r;
}

bool CheckModeSwitch() {
  Exchange(false);
  // For the local type the user switches the amplifier by hand, and the program follows at once.
  // The remote type is left to carry out its own command.
  if (V().activeAmpl == 7 && !NoBoard() && !ModesAgree()) {
    legacy::Amplifier::SetRecordingModeQuiet(gState.Mode != 0 ? 4 : 3);
    AmplPanel::SyncPanelState();
  }
  return ModesAgree();
}

void LogHolding() {
  const Korv300State& st = gState;
  // Each pair is the present value and its knob reference, in mV and pA.
  WriteLine("VHold= " + Fixed(st.VHold * 1e3, 7, 1) + "mV/" + Fixed(st.KnobVHold * 1e3, 7, 3) +
            "mV, IHold= " + Fixed(st.IHold * 1e12, 7, 1) + "pA/" + Fixed(st.KnobIHold * 1e12, 7, 1) +
            "pA, Vp= " + Fixed(st.Vp * 1e3, 7, 1) + "mV/" + Fixed(st.KnobVp * 1e3, 7, 1) + "mV");
}

void Close() {
  if (gVars.linkActive && gState.Remote && Korv300Port::Attached()) {
    // Voltage clamp is restored while the link still works. SetRemote then waits for its answer,
    // and its exchange also carries this command, so the port must not be closed earlier.
    if (gState.Mode != 0) Append("set_mode vc");
    SetRemote(false);
  }
  Korv300Port::Close();
  gVars.linkActive = false;
}

void Dispose() {}

uint8_t& DebugLevel() { return gDebugLevel; }
bool& ShowAlerts() { return gShowAlerts; }
void SetSendDelay(double seconds) {
  // Stored as well as passed on, because the port is opened with this value: PrepareInit may set
  // the delay before there is an open port.
  gSendInterval = seconds;
  Korv300Port::SetInterval(seconds);
}
double SendDelay() { return gSendInterval; }

}  // namespace Korv300Ampl

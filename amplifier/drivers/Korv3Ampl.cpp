#include "amplifier/drivers/Korv3Ampl.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "acquisition/Boards.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplMeasure.h"
#include "amplifier/control/AmplMonitor.h"
#include "amplifier/control/AmplPanel.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/AmplWindow.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/drivers/Korv3Bits.h"
#include "amplifier/drivers/Korv3Board.h"
#include "amplifier/control/KorvInit.h"
#include "amplifier/control/MonitorUnits.h"
#include "amplifier/windows/TestPulse.h"
#include "app/PState.h"
#include "base/DateTime.h"
#include "base/LinkRegister.h"
#include "base/ServiceHooks.h"
#include "base/TellTaleFile.h"
#include "interfaces/QUIBCache.h"
#include "settings/Settings.h"

namespace Korv3Ampl {
namespace {

using namespace AmplItem;
namespace W = AmplWindow;

Flags gFlags;
Clock gClock{&DateTime::Now, &QUIBCache::FlushAndWait};
std::FILE* gLog = nullptr;
constexpr char kLogName[] = "Korv3Protocol.txt";

Settings::Values& V() { return Settings::values(); }
bool RemoteType() { return V().activeAmpl == 6; }
bool Omra() { return char(V().amplVersion) == 'D'; }

double Now() { return gClock.now ? gClock.now() : DateTime::Now(); }
void FlushAndWait(double seconds) {
  if (gClock.flushAndWait)
    gClock.flushAndWait(seconds);
  else
    QUIBCache::FlushAndWait(seconds);
}

void WriteLine(const std::string& text) { ServiceHooks::Get().writeLine(text.c_str()); }
void WriteError(const std::string& text) { ServiceHooks::Get().writeError(text.c_str()); }

std::string Bits(uint16_t word) {
  std::string s(16, '0');
  for (int i = 0; i < 16; ++i)
    if (word & (1u << (15 - i))) s[size_t(i)] = '1';
  return s;
}

void DebugSet(const char* label, uint16_t word) {
  if (gFlags.debug) WriteLine(label + Bits(word));
}
void DebugGet(const char* label, uint16_t status, uint16_t mask) {
  if (gFlags.debug) WriteLine(label + Bits(status) + " -> " + Bits(uint16_t(status & mask)));
}

std::string ProgramName() {
  PState* p = PState::instance();
  return p ? p->name().toStdString() : std::string("Quellograph");
}

bool Search() { return AmplPanel::GetState().korv3SearchMode != 0; }
void SetSearch(bool on) { AmplPanel::GetState().korv3SearchMode = on ? 1 : 0; }
bool CcFast() { return AmplPanel::GetState().korv3CCSpeed != 0; }
void SetCcFast(bool on) { AmplPanel::GetState().korv3CCSpeed = on ? 1 : 0; }

void SetLetter(char letter) {
  V().amplVersion = int8_t(letter);
  AmplTypes::Description().OptionLetter = letter;
}

void ProtocolError() { WriteError(std::string("Korv3Protocol error: ") + std::strerror(errno)); }

// The answer of a three-button question; a box closed without a button is the first button.
int Ask(const std::string& text, const char* b1, const char* b2, const char* b3, int def) {
  const int answer = AmplAlert::Choice(text.c_str(), b1, b2, b3, def);
  return answer >= 1 && answer <= 3 ? answer : 1;
}

// Set by EstablishRemote when the user chose to go on without the amplifier.
bool gDemo = false;

}  // namespace

const Flags& State() { return gFlags; }
Clock& WaitClock() { return gClock; }
QG_LINK_TABLE("Korv3Ampl", &WaitClock(), now, flushAndWait);

void InitModule() {}

void Reset() {
  CloseProtocol();
  gFlags = Flags{};
  gDemo = false;
}

void WriteWord(uint16_t word) {
  if (PState::AmplKind() == 1) Korv3Bits::PortWrite(word);
}

uint16_t ReadStatus() {
  AmplMonitor::Refresh();
  return AmplMonitor::DigitalIn();
}

void SetFilter(int32_t code) {
  const uint16_t word = Korv3Bits::FilterWord(code);
  WriteWord(word);
  DebugSet("KORV3 - SetFilter: ", word);
}

void SetGain(int32_t code) {
  uint16_t step = 0, range = 0;
  if (!Korv3Bits::GainWords(code, step, range)) {
    // A step word 0 would give the amplifier a gain that nobody chose.
    WriteError("KORV3 - gain code " + std::to_string(code) + " names no gain; nothing sent.");
    return;
  }
  WriteWord(step);
  WriteWord(range);
  if (gFlags.debug) WriteLine("KORV3 - SetGain  : " + Bits(step) + " - " + Bits(range));
}

void SetMode(int32_t mode) {
  uint16_t word = 0;
  if (!Korv3Bits::ModeWord(mode, word)) {
    WriteError("KORV3 - mode " + std::to_string(mode) + " names no mode; nothing sent.");
    return;
  }
  WriteWord(word);
  DebugSet("KORV3 - SetMode  : ", word);
}

bool SetRemote(bool on) {
  const uint16_t word = Korv3Bits::RemoteWord(on);
  WriteWord(word);
  DebugSet("KORV3 - SetRemote: ", word);
  FlushAndWait(0.1);
  return Korv3Bits::RemoteFromStatus(ReadStatus()) == on;
}

bool GetFilter(uint16_t status, int32_t& code) {
  DebugGet("KORV3 - GetFilter: ", status, Korv3Bits::kFilterMask);
  code = Korv3Bits::FilterCodeFromStatus(status);
  V().bandwidth.Value = Korv3Bits::FilterHz(code);
  return true;
}

void GetGain(uint16_t status, double& scale) {
  DebugGet("KORV3 - GetGain  : ", status, Korv3Bits::kGainMask);
  const int32_t code = Korv3Bits::GainCodeFromStatus(status);
  scale = 1.0 / Korv3Bits::Gain(code);
  V().ccStimScale = Korv3Bits::CcStimScale(code);
}

int32_t GetMode(uint16_t status) {
  DebugGet("KORV3 - GetMode  : ", status, Korv3Bits::kModeMask);
  return Korv3Bits::ModeFromStatus(status);
}

bool GetRemote(uint16_t status) {
  DebugGet("KORV3 - GetRemote: ", status, Korv3Bits::kRemoteBit);
  return gFlags.remoteActive ? Korv3Bits::RemoteFromStatus(status) : RemoteType();
}

void Prepare() {
  gFlags.remoteActive = false;
  gFlags.debug = TellTaleFile::Exists("Korv3Debug.On", 13);
  gFlags.protocolOn = TellTaleFile::Exists("Korv3Protocol.On", 16);
  char letter = 0;
  SetLetter(Korv3Board::OptionLetterFromFile(letter) ? letter : 'B');
  Boards::Close();
}

bool Initialize(bool remote, const char* msg, int32_t msgHigh) {
  Prepare();
  ProtocolLine("KORV3 initialization...");
  const uint8_t kind = V().adBoard;
  if (kind != 3 && kind != 4) {
    ServiceHooks::Get().fatalError("Korv3Ampl.Initialize() - unknown AD-board.");
    return false;
  }
  const std::string exitLabel = msg && msgHigh >= 0 ? std::string(msg, strnlen(msg, size_t(msgHigh) + 1)) : "";
  bool virtualHw = false, failed = false;
  KorvInit::InitializeInterface(1, kind, true, exitLabel.c_str(), virtualHw, failed);
  if (failed) {
    gFlags.remoteActive = false;
    ProtocolLine("AD-board initialization -> exit");
    return false;
  }
  if (virtualHw || Boards::State() < 1) {
    gFlags.remoteActive = false;
    ProtocolLine("AD-board initialization -> failed");
    return true;
  }
  KorvInit::AmplifierLongName();
  ProtocolLine("KORV3 initialization");
  gDemo = false;
  if (!EstablishRemote(remote)) return false;
  // Without the amplifier there is no version to determine and no stimulus to measure.
  if (gDemo) return true;
  SetLetter(DetermineVersion());
  const Settings::Values& v = V();
  for (;;) {
    const double g = AmplMeasure::MeasureGain(v.holdOut, v.voltageIn, 1, false, false);
    if (g > 0.9) break;
    std::string message;
    if (g < -0.9) {
      message = "Stimulus Scaling is set to -0.1.\r\nPlease switch it to +0.1 !";
    } else {
      char line[64];
      std::snprintf(line, sizeof line, "gain [V-monitor] = %11.3E", g);
      WriteLine(line);
      message = "Either STIM SCALING is set to OFF; or\r\nDAC[" + std::to_string(v.holdOut) +
                "] is not connected to STIM-INPUT; or\r\nADC[" + std::to_string(v.voltageIn) +
                "] is not connected to \"Vcomm MONITOR\".";
    }
    ProtocolLine(message);
    AmplAlert::Beep();
    if (AmplAlert::Choice(message.c_str(), "", "Continue", "Retry", 3) == 2) break;
  }
  legacy::Amplifier::UpdateHolding();
  return true;
}

bool EstablishRemote(bool remote) {
  for (;;) {
    gFlags.remoteActive = true;
    gFlags.ignoreMode = gFlags.alwaysSync = false;
    const uint16_t status = ReadStatus();
    if (gFlags.debug) WriteLine("KORV3 - In status: " + Bits(status));
    bool ok = SetRemote(true);
    ok = SetRemote(false) && ok;
    ok = SetRemote(true) && ok;
    ok = SetRemote(remote) && ok;
    if (ok) break;
    const std::string message = VariantText("KORV3 communication failed!  Please, check power and connections.");
    ProtocolLine(message);
    AmplAlert::Beep();
    const int answer = Ask(message, "Exit", "\"Demo\" Mode", "Retry", 3);
    if (answer == 1) {
      gFlags.remoteActive = false;
      return false;
    }
    if (answer == 2) {
      gFlags.remoteActive = false;
      gDemo = true;
      break;
    }
    FlushAndWait(2);
  }
  if (remote) SetMode(2);
  return true;
}

char DetermineVersion() {
  char option = 0;
  if (Korv3Board::OptionLetterFromFile(option)) return option;
  const uint16_t before = ReadStatus();
  const int32_t mode = Korv3Bits::ModeFromStatus(before);
  const int32_t gain = Korv3Bits::GainCodeFromStatus(before);
  const bool remote = Korv3Bits::RemoteFromStatus(before);
  if (!SetRemote(true)) {
    const char text[] = "Cannot determine version: remote cannot be set.";
    ProtocolLine(text);
    AmplAlert::Ok(text);
    return 'B';
  }
  // Only bit 8 (and the strobe) changes: the other users' bits stay, and the word comes back.
  const uint16_t saved = Boards::DigitalOutWord();
  const uint16_t base = uint16_t(saved & ~0x0100);
  Boards::SetDigital(uint16_t(base | 0x4000));
  const uint16_t e = ReadStatus();
  Boards::SetDigital(uint16_t(base | 0x4100));
  const uint16_t f = ReadStatus();
  Boards::SetDigital(uint16_t(base | 0x4000));
  const uint16_t g = ReadStatus();
  Boards::SetDigital(saved);
  char letter = 'B';
  if (!(e & Korv3Bits::kMirrorBit) && (f & Korv3Bits::kMirrorBit) && !(g & Korv3Bits::kMirrorBit)) {
    letter = 'D';
  } else {
    uint16_t step = 0, range = 0;
    Korv3Bits::GainWords(0, step, range);
    WriteWord(0x2E00);
    WriteWord(step);
    WriteWord(range);
    FlushAndWait(0.1);
    letter = Korv3Bits::GainCodeFromStatus(ReadStatus()) != 0 ? 'A' : 'B';
  }
  uint16_t word = 0;
  if (Korv3Bits::ModeWord(mode, word)) WriteWord(word);
  uint16_t step = 0, range = 0;
  if (Korv3Bits::GainWords(gain, step, range)) {
    WriteWord(step);
    WriteWord(range);
  }
  SetRemote(remote);
  return letter;
}

int32_t FilterCodeFromHz() {
  const double f = V().bandwidth.Value;
  if (f < 800) return f < 200 ? 0 : f < 400 ? 1 : f < 600 ? 2 : 3;
  if (f < 8000) return f < 2000 ? 4 : f < 4000 ? 5 : f < 6000 ? 6 : 7;
  return f < 15000 ? 8 : f < 25000 ? 9 : f < 50000 ? 10 : 11;
}

void ShowFilterItem() {
  if (W::IsOpen()) W::SetValue(Filter2, FilterCodeFromHz());
}

void TakeFilterAndCheck(uint16_t status) {
  int32_t code = 0;
  GetFilter(status, code);
  if (W::IsOpen() && W::Value(Filter2) != code) {
    W::SetValue(Filter2, code);
    W::Redraw(Filter2);
  }
  if (legacy::Amplifier::GetRecordingMode() == 4 && V().activeAmpl == 7 && code > 6 && Boards::State() >= 1)
    WriteError("Please reduce the KORV3 current bandwidth to 5kHz or lower in CC-mode!");
}

void TakeFilter() { TakeFilterAndCheck(AmplMonitor::DigitalIn()); }

void ApplyFilter() {
  if (!gFlags.remoteActive || !RemoteType()) return;
  SetFilter(FilterCodeFromHz());
  int32_t code = 0;
  GetFilter(ReadStatus(), code);
}

void TakeGain() {
  double scale = 0;
  GetGain(AmplMonitor::DigitalIn(), scale);
  V().iGain.Value = scale;
}

void ApplyGain() {
  if (!W::IsOpen()) return;
  if (RemoteType()) {
    const int32_t code = int32_t(W::Value(Gain));
    if (gFlags.remoteActive) {
      SetGain(code);
      double scale = 0;
      GetGain(ReadStatus(), scale);
      V().iGain.Value = scale;
    } else {
      V().ccStimScale = Korv3Bits::CcStimScale(code);
    }
  }
  MonitorUnits::ShowGain();
}

void ApplyMode() {
  if (!gFlags.remoteActive || !RemoteType()) return;
  const uint8_t m = legacy::Amplifier::GetRecordingMode();
  int32_t mode = 0;
  if (m <= 3) {
    mode = Search() ? 1 : 2;
  } else if (m == 4) {
    if (Omra()) {
      const char text[] = "Error: Omra3 cannot be set to CC-mode.";
      ProtocolLine(text);
      WriteError(text);
      return;
    }
    SetSearch(false);
    SetMode(3);
    Boards::SetDacVolts(V().holdOut, 0.0);
    FlushAndWait(0.1);
    mode = CcFast() ? 5 : 4;
  } else {
    return;
  }
  SetMode(mode);
  if (Korv3Bits::ModeFromStatus(ReadStatus()) != mode) {
    const char text[] = "Error in KORV3 - Mode could not be set.";
    ProtocolLine(text);
    WriteError(text);
  }
}

void ApplyAll() {
  ApplyFilter();
  double scale = 0;
  GetGain(ReadStatus(), scale);
  V().iGain.Value = scale;
  ApplyGain();
}

bool ModeMatches(uint16_t status, int32_t& mode) {
  SetSearch(false);
  SetCcFast(false);
  mode = Korv3Bits::ModeFromStatus(status);
  const uint8_t m = legacy::Amplifier::GetRecordingMode();
  if (m <= 3) {
    if (mode == 1) {
      SetSearch(true);
      return true;
    }
    return mode == 2;
  }
  if (m == 4) {
    if (mode == 5) {
      SetCcFast(true);
      return true;
    }
    return mode == 4;
  }
  return true;
}

bool AdoptMode(int32_t mode) {
  if (mode == 1 || mode == 2) {
    legacy::Amplifier::SetRecordingModeQuiet(3);
    return true;
  }
  if (mode >= 3 && mode <= 5) {
    legacy::Amplifier::SetRecordingModeQuiet(4);
    return true;
  }
  return false;
}

std::string VariantText(const std::string& text) {
  if (!Omra()) return text;
  std::string t = text;
  const size_t at = t.find("KORV3");
  if (at != std::string::npos) t.replace(at, 5, "Omra3");
  return t;
}

int ModeMismatchDialog(int32_t& mode) {
  static const char* const kAmplifier[6] = {"\"TEST\"", "\"SEARCH\"", "\"VC\"",
                                           "\"CC\" (should be \"CC+Comm\")", "\"CC+Comm\"", "\"CCFast\""};
  const std::string amplifier = mode >= 0 && mode <= 5 ? kAmplifier[mode] : " Unknown";
  const uint8_t m = legacy::Amplifier::GetRecordingMode();
  const std::string program = m <= 3 ? "voltage clamp" : m == 4 ? "\"C-Clamp\"" : " Unknown";
  const std::string name = ProgramName();
  std::string second, hint;
  int def = 0;
  if (mode == 1 || mode == 2 || mode == 4 || mode == 5) {
    gFlags.waitForValidMode = false;
    second = ("set " + name).substr(0, 15);
    def = 2;
    hint = "You must set either the KORV3 or " + name + ":";
  } else {
    gFlags.waitForValidMode = true;
    hint = "You must set the KORV3 to \"VC\" or \"CC_Comm\"";
  }
  const std::string message = VariantText("KORV3 is set to:  " + amplifier + "\r\n" + name +
                                          " is set to:  " + program + "\r\n    " + hint);
  ProtocolLine(message);
  TestPulse::coreStopPulse();
  if (AmplAlert::Open())
    return AmplAlert::WaitForMode(amplifier.c_str(), program.c_str(), VariantText(hint).c_str(), "Break",
                                  second.c_str(), def, false, &ModeAcceptable, 3);
  return Ask(message, "Break", second.c_str(), "Read again", def);
}

bool ModeAcceptable() {
  const uint16_t status = ReadStatus();
  const int32_t mode = Korv3Bits::ModeFromStatus(status);
  if (mode == 0 || mode == 3 || mode == Korv3Bits::kUnknownMode) return !gFlags.waitForValidMode;
  if (gFlags.waitForValidMode) return true;
  int32_t ignored = 0;
  return ModeMatches(status, ignored);
}

void CheckRemoteAndMode() {
  if (gFlags.ignoreMode || !gFlags.remoteActive || PState::RunningMacro()) return;
  const int32_t board = Boards::State();
  if (board == Boards::kClosed) {
    gFlags.remoteActive = false;
    return;
  }
  if (board != Boards::kIdle) return;
  uint16_t status = AmplMonitor::DigitalIn();
  if (RemoteType() && !Korv3Bits::RemoteFromStatus(status)) {
    const std::string message = VariantText("The KORV3 is not in REMOTE mode anymore!");
    ProtocolLine(message);
    AmplAlert::Beep();
    switch (Ask(message, "Deactivate", "Set Local", "Set Remote", 3)) {
      case 1:
        gFlags.remoteActive = false;
        return;
      case 2:
        EstablishRemote(false);
        return;
      default:
        if (!EstablishRemote(true) || !gFlags.remoteActive) return;
        status = ReadStatus();
    }
  }
  const uint8_t clamp = legacy::Amplifier::GetRecordingMode();
  const bool search = Search(), ccFast = CcFast();
  int32_t mode = 0;
  while (!ModeMatches(status, mode)) {
    FlushAndWait(0.1);
    if (gFlags.debug) AmplAlert::Beep();
    status = ReadStatus();
    if (ModeMatches(status, mode)) break;
    if (mode == Korv3Bits::kUnknownMode) {
      const double start = Now();
      bool matched = false;
      while (Now() - start < 1.0) {
        status = ReadStatus();
        if ((matched = ModeMatches(status, mode))) break;
        if (mode != Korv3Bits::kUnknownMode) break;
        FlushAndWait(0.01);
      }
      if (matched) break;
    }
    if (gFlags.alwaysSync && AdoptMode(mode)) break;
    AmplAlert::Beep();
    const int answer = ModeMismatchDialog(mode);
    if (answer == 1) {
      const std::string question = "Do you want to:\r\n    - Ignore KORV3 mode settings; or \r\n"
                                   "    - Always syncronize " + ProgramName() + " to KORV3.";
      const int choice = Ask(question, "Ignore", "Always Sync", "Cancel", 3);
      if (choice == 1) {
        gFlags.ignoreMode = true;
        status = ReadStatus();
        break;
      }
      if (choice == 2) {
        gFlags.alwaysSync = true;
        gFlags.ignoreMode = false;
      }
      continue;
    }
    if (answer == 2) {
      status = ReadStatus();
      if (AdoptMode(Korv3Bits::ModeFromStatus(status))) {
        status = ReadStatus();
        break;
      }
      continue;
    }
    status = ReadStatus();
  }
  if (CcFast() != ccFast) W::Redraw(CCSpeed);
  if (Search() != search) W::Redraw(SearchMode);
  if (legacy::Amplifier::GetRecordingMode() != clamp) AmplPanel::SyncPanelState();
}

void ReleaseRemote() {
  if (gFlags.remoteActive) SetRemote(false);
}

void ProtocolLine(const std::string& text) {
  if (!gFlags.protocolOn) return;
  if (!gFlags.logOpen) {
    std::FILE* existing = std::fopen(kLogName, "rb");
    const bool exists = existing != nullptr;
    if (existing) std::fclose(existing);
    gLog = std::fopen(kLogName, exists ? "ab" : "wb");
    if (!gLog) {
      ProtocolError();
      return;
    }
    // The placeholder of a checksum over the other lines: an appended log keeps it as it is.
    if (!exists && std::fputs((std::string("CRC") + std::string(12, ' ') + "\r\n").c_str(), gLog) < 0)
      ProtocolError();
    gFlags.logOpen = true;
  }
  char when[32] = {};
  DateTime::DateText(DateTime::NowAbs(), when, 31, true, false);
  const std::string line = std::string(when) + "   " + text + "\r\n";
  if (std::fputs(line.c_str(), gLog) < 0 || std::fflush(gLog) != 0) ProtocolError();
}

void CloseProtocol() {
  if (gLog) std::fclose(gLog);
  gLog = nullptr;
  gFlags.logOpen = false;
}

void Close() { CloseProtocol(); }

void ReadOptions() {
  char letter = 0;
  if (Korv3Board::OptionLetterFromFile(letter)) V().amplVersion = int8_t(letter);
}

}  // namespace Korv3Ampl

#include "amplifier/control/AmplStartup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "acquisition/Boards.h"
#include "amplifier/control/AmplParams.h"
#include "amplifier/control/AmplServices.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv4Init.h"
#include "amplifier/control/KorvStorage.h"
#include "app/FileSelect.h"
#include "base/ServiceHooks.h"
#include "interfaces/PLIX2Firmware.h"
#include "interfaces/QUIBCache.h"
#include "settings/Settings.h"

namespace {

constexpr int32_t kBufferLead = 255;
constexpr int32_t kTooLong = 16;

AmplDescription& D() { return AmplTypes::Description(); }
KorvState& S() { return KorvStorage::WorkingState(); }
bool BoardOpen() { return Boards::State() != 0; }
bool SelfTestRunning() { return D().AltCompensation != 0; }

void Write(const std::string& text) { ServiceHooks::Get().writeString(text.c_str()); }
// A failure shown in a box at start is also kept in the notebook's error pane: the box is gone
// once answered, and the start may run before the notebook's window is up.
void WriteError(const std::string& text) { ServiceHooks::Get().writeError(text.c_str()); }
void LineEnd() { ServiceHooks::Get().writeLn(); }
int Ask(const std::string& text, const char* a, const char* b, const char* c, int def) {
  return ServiceHooks::Get().choice(text.c_str(), a, b, c, def);
}

std::string Fixed(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

std::vector<uint8_t>& FileBuffer() {
  static std::vector<uint8_t> buffer(size_t(kBufferLead + AmplStartup::kMaxTableFile), 0);
  return buffer;
}

// AmplDefaults values.
std::string gVersion;
bool gTracking = true, gBatch = false;

}  // namespace

namespace AmplStartup {

void InitModule() { Korv4Init::InitModule(); }

void Reset() {
  AmplDefaults::Reset();
  Korv4Init::Reset();
}

void StartupDialog(int32_t model, bool keep, bool secondUnitAllowed, bool loadTables,
                   bool exitAllowed, bool& virtualHardware, bool& failed) {
  virtualHardware = failed = false;
  for (;;) {
    std::string message;
    uint8_t first = 0, code = 0;
    code = Korv4Init::InitializeAndReport(message, first, code, model, keep, secondUnitAllowed,
                                          loadTables, &LoadScaleProc, &LoadCFastProc);
    if (code == 0) break;
    const bool tablesOnly = code == Korv4Init::kNoScale || code == Korv4Init::kNoCFast;
    const char* second = SelfTestRunning() ? "Cancel"
                         : tablesOnly      ? "Continue"
                                           : "Run Without Hardware";
    WriteError(message);
    const int answer = Ask(message, exitAllowed ? "Exit" : "", second, "Try Again", 2);
    if (answer == 2) {
      if (tablesOnly) break;
      virtualHardware = true;
      if (!SelfTestRunning()) Korv4Init::ReleaseHardware();
      break;
    }
    if (answer == 3) continue;
    failed = virtualHardware = true;
    break;
  }
  if (Korv4Init::ScaleTableLoaded()) {
    const AmplDescription& d = D();
    const std::string type = Fixed(d.TypeName, sizeof d.TypeName);
    Write("Calibration date of " + type);
    bool ok = true;
    const KorvState& s = S();
    if (d.AmplifierCount <= 1 && d.ProbeCount <= 1) {
      ok = ReportCalibrationDate(Fixed(s.CalibrationDate, sizeof s.CalibrationDate).c_str());
    } else if (keep) {
      Write("_" + std::to_string(s.AmplifierNumber + 1));
      if (s.SelectorPosition > 0) Write("_" + std::to_string(s.SelectorPosition));
      ok = ReportCalibrationDate(Fixed(s.CalibrationDate, sizeof s.CalibrationDate).c_str());
    } else {
      Write(": ");
      auto check = [&](const KorvState* state, const std::string& label) {
        if (!state) return;
        LineEnd();
        Write("   " + type + label);
        if (!ReportCalibrationDate(
                Fixed(state->CalibrationDate, sizeof state->CalibrationDate).c_str()))
          ok = false;
      };
      for (int32_t i = 0; i < d.AmplifierCount; ++i) {
        if (d.ProbeCount < 2) {
          check(KorvStorage::GetAmplifier(i), "_" + std::to_string(i + 1));
        } else {
          for (int32_t j = 1; j <= d.ProbeCount; ++j)
            check(KorvStorage::GetEntry(i, j),
                  "_" + std::to_string(i + 1) + "_" + std::to_string(j));
        }
      }
    }
    LineEnd();
    if (!ok)
      Ask(std::string(d.MultiAmplifier ? "At least one" : "The") +
              " calibration file is outdated. The amplifier should be recalibrated.",
          "", "", "OK", 3);
  }
  if (!virtualHardware) CheckFirmware(virtualHardware, failed);
}

bool ReportCalibrationDate(const char* date) {
  if (date && date[0]) {
    Write(std::string(": ") + date);
    return true;
  }
  Write(" unavailable - should be recalibrated.");
  return false;
}

bool OpenInterface(int32_t model, uint8_t boardKind, std::string& text) {
  const bool plix2 = model == 5 || boardKind == Boards::kPlix2;
  if (!plix2 || (BoardOpen() && Boards::BoardKind() != Boards::kPlix2)) return true;
  Korv4Init::ReleaseHardware();
  return PLIX2Access::OpenDevice(D().DeviceNumber, text) == 0;
}

void InterfaceDialog(int32_t model, uint8_t boardKind, bool secondUnitAllowed, bool showDialog,
                     const char* exitLabel, bool& virtualHardware, bool& failed) {
  virtualHardware = failed = false;
  for (;;) {
    Korv4Init::Wait(2.0);
    std::string text;
    if (!OpenInterface(model, boardKind, text)) {
      char board[256] = {};
      Boards::AppendErrorText(board, int32_t(sizeof board) - 1);
      text = "PLIX 2 error: " + (text.empty() ? std::string(board) : text);
    } else if (Korv4Init::InitializeInterface(model, boardKind, secondUnitAllowed)) {
      break;
    } else {
      char board[256] = {};
      Boards::AppendErrorText(board, int32_t(sizeof board) - 1);
      text = board;
    }
    if (!showDialog) break;
    WriteError(text);
    const char* second = model >= 3 ? "" : SelfTestRunning() ? "Cancel" : "\"Demo\" Mode";
    const int answer = Ask(text, exitLabel ? exitLabel : "", second, "Try Again", 3);
    if (answer == 2) {
      virtualHardware = true;
      if (!SelfTestRunning()) Korv4Init::ReleaseHardware();
      break;
    }
    if (answer == 3) continue;
    failed = virtualHardware = true;
    break;
  }
  if (!virtualHardware) CheckFirmware(virtualHardware, failed);
}

void CheckFirmware(bool& virtualHardware, bool& failed) {
  PLIX2Firmware::InitModule();
  if (!PLIX2Firmware::UpdateNeeded()) return;
  // The unit's calibration is kept in the home folder before its EEPROM is rewritten.
  PLIX2Firmware::SaveCalibFile("", false);
  std::string message;
  bool powerCycle = false;
  if (PLIX2Firmware::AutoUpdate(message, powerCycle)) return;
  if (powerCycle)
    message += std::string("\r\n\r\n") + "You now have to power the PLIX 2 off," +
               "then on again!" + "\r\n" + "Program will now quit.";
  Ask(message, "", "", "OK", 3);
  failed = virtualHardware = powerCycle;
}

void ReleaseAll() {
  Korv4Init::ReleaseHardware();
  KorvStorage::Dispose();
}

void ApplyConfiguration(bool keep, char letter, int32_t unit1Count, int32_t unit2Count) {
  Korv4Init::ApplyAmplifierConfiguration(keep, letter, unit1Count, unit2Count);
}

int32_t ReadTableFile(char* name, uint8_t*& content, int32_t& length) {
  std::vector<uint8_t>& buffer = FileBuffer();
  content = buffer.data() + kBufferLead;
  length = 0;
  const std::string path = name;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return errno ? errno : ENOENT;
  std::string message;
  int32_t code = 0;
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
    message = "Loading " + path;
    code = errno ? errno : EIO;
  } else if (size > kMaxTableFile) {
    message = std::string("This is not a SCALE file") + " (file too long): " + path;
    code = kTooLong;
  } else {
    length = int32_t(size);
    if (length > 0 &&
        std::fread(buffer.data() + kBufferLead, 1, size_t(length), f) != size_t(length)) {
      message = "Reading " + path;
      code = errno ? errno : EIO;
    }
  }
  std::fclose(f);
  if (code != 0) {
    length = 0;
    Ask(message, "", "", "OK", 3);
    return code;
  }
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (!ec) std::snprintf(name, size_t(Korv4Init::kNameHigh) + 1, "%s", absolute.c_str());
  return 0;
}

int32_t LoadScaleProc(char* name, uint8_t*& content, int32_t& length, bool ask) {
  if (ask && !AskTableFile(name, Korv4Init::kNameHigh)) return 3;
  return ReadTableFile(name, content, length);
}

int32_t LoadCFastProc(char* name, uint8_t*& content, int32_t& length, bool) {
  return ReadTableFile(name, content, length);
}

bool AskTableFile(char* name, int32_t high) {
  char file[Korv4Init::kNameHigh + 1] = {};
  Korv4Init::ScaleFileName(file, Korv4Init::kNameHigh, false);
  const std::string prompt = "Find \"" + std::string(file).substr(0, 31) + "\" to load:";
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(name, ec);
  std::vector<char> buffer(size_t(high) + 1, 0);
  std::snprintf(buffer.data(), buffer.size(), "%s", ec ? name : absolute.c_str());
  const char* filter = Korv4Init::ScalePattern();
  if (!FileSelect::SelectFile(buffer.data(), int(buffer.size()) - 1, filter,
                              int(std::strlen(filter)), 1, prompt.c_str()))
    return false;
  std::snprintf(name, size_t(high) + 1, "%s", buffer.data());
  return true;
}

}  // namespace AmplStartup

namespace AmplDefaults {

void Reset() {
  gVersion = "9.8";
  legacy::Amplifier::MonitorRefreshInterval() = 0.3;
  legacy::Amplifier::LogTracking() = false;
  gTracking = true;
  gBatch = false;
}
const char* VersionText() { return gVersion.c_str(); }
double MonitorInterval() { return legacy::Amplifier::MonitorRefreshInterval(); }
bool TrackingModeSwitch() { return gTracking; }
void SetTrackingModeSwitch(bool on) { gTracking = on; }
bool LogTracking() { return legacy::Amplifier::LogTracking(); }
bool BatchControl() { return gBatch; }
void SetBatchControl(bool on) { gBatch = on; }

}  // namespace AmplDefaults

namespace ImagingStub {
bool Start() { return true; }
}  // namespace ImagingStub

namespace ScannerStub {
namespace {
uint8_t gScanner[64] = {};
}  // namespace

bool Start() {
  Settings::values().secmOn = false;
  return true;
}
void Open() {
  Settings::values().secmOn = false;
  ServiceHooks::Get().choice("Not implemented in this version.", "", "", "OK", 3);
}
bool GetPosition(int32_t, double& value) {
  value = 0;
  return false;
}
void Reset() { std::memset(gScanner, 0, sizeof gScanner); }
}  // namespace ScannerStub

#include "amplifier/Korv3Ampl.h"

#include <string>

#include "amplifier/AmplServices.h"
#include "amplifier/AmplTypes.h"
#include "amplifier/AmplWindow.h"
#include "amplifier/Amplifier.h"
#include "amplifier/Korv3Board.h"
#include "base/ServiceHooks.h"
#include "settings/Settings.h"

namespace Korv3Ampl {
namespace {

using namespace AmplItem;
namespace W = AmplWindow;

Status gDevice{};
Settings::Values& V() { return Settings::values(); }
void Log(const std::string& text) { AmplServices::Record("Korv3: " + text); }
bool Remote() { return V().activeAmpl == 6; }

constexpr double kGain[20] = {0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0, 0.5, 1, 2,
                              5, 10, 20, 0, 50, 100, 200, 500, 1000, 2000};

}  // namespace

void InitModule() {}
void Reset() { gDevice = Status{}; }
Status& Device() { return gDevice; }

void ShowFilter() { W::SetValue(Filter2, gDevice.filterCode); }
void ReadStatus() { Log("read status"); }
void SetFilter() {
  if (!Remote() || !gDevice.linkOn) return;
  static constexpr double kBands[] = {100, 300, 500, 700, 1000, 3000, 5000, 7000, 10000, 20000, 30000};
  const double b = V().bandwidth.Value;
  int32_t code = 11;
  for (int32_t e = 0; e < 11; ++e)
    if (b <= kBands[e] * 1.0001) {
      code = e;
      break;
    }
  gDevice.filterCode = code;
  Log("filter " + std::to_string(code));
}
void ReadGain() {
  const int32_t e = gDevice.gainEntry;
  if (e >= 0 && e < 20 && kGain[e] > 0) V().iGain.Value = kGain[e] * 1e9;
}
void SetGain() {
  if (!Remote()) return;
  if (gDevice.linkOn) {
    gDevice.gainEntry = int32_t(W::Value(Gain));
    Log("gain " + std::to_string(gDevice.gainEntry));
  }
}
void SetMode() {
  if (!Remote() || !gDevice.linkOn) return;
  const uint8_t mode = legacy::Amplifier::GetRecordingMode();
  if (mode == 4 && AmplTypes::Korv3Variant(char(V().amplVersion)) == 3) {
    ServiceHooks::Get().writeError("Error: Omra3 cannot be set to CC-mode.");
    return;
  }
  Log("mode " + std::to_string(mode));
  if (gDevice.refuseMode) {
    gDevice.refuseMode = false;
    ServiceHooks::Get().writeError("Error in KORV3 - Mode could not be set.");
    return;
  }
  gDevice.mode = mode;
}
void CheckRemote() { Log("check remote"); }
void SendAllSettings() {
  SetFilter();
  ReadGain();
  SetGain();
}
void ReadOptions() {
  char letter = 0;
  if (Korv3Board::OptionLetterFromFile(letter)) V().amplVersion = int8_t(letter);
}
bool Initialize(bool remote, const char* name, int32_t high) {
  (void)name, (void)high;
  gDevice.linkOn = remote;
  Log(remote ? "connect remote" : "connect local");
  return true;
}
void Close() {
  if (gDevice.linkOn) Log("local");
  gDevice.linkOn = false;
}
void Shutdown() { Log("protocol file closed"); }

}  // namespace Korv3Ampl

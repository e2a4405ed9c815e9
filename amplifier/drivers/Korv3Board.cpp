#include "amplifier/drivers/Korv3Board.h"

#include <cctype>
#include <cstring>
#include <string>

#include "acquisition/Boards.h"
#include "amplifier/control/AmplServices.h"
#include "amplifier/control/AmplWindow.h"
#include "amplifier/drivers/Korv300Ampl.h"
#include "amplifier/drivers/Korv3Ampl.h"
#include "amplifier/control/KorvInit.h"
#include "app/PState.h"
#include "base/ServiceHooks.h"
#include "base/TellTaleFile.h"

namespace Korv3Board {
namespace {

bool gInitialised = false;
uint8_t Family() { return PState::AmplKind(); }
bool Korv300() { return Family() == 2; }

}  // namespace

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  Korv300Ampl::InitModule();
  Korv3Ampl::InitModule();
  TellTaleFile::InitModule();
}

bool OptionLetterFromFile(char& letter) {
  char text[32] = {};
  if (!TellTaleFile::ReadText("Korv3Board.On", 12, text, 31)) return false;
  int32_t n = int32_t(std::strlen(text));
  // An editor ends the file with a line end or blanks: the letter is the last visible one.
  while (n > 0 && std::isspace(static_cast<unsigned char>(text[n - 1]))) --n;
  if (n == 0) return false;
  const char c = text[n - 1];
  if (c < 'A' || c > 'Z') {
    const std::string line = std::string("Korv3Board.On: no option letter A-Z at its end (\"") +
                             std::string(text, size_t(n)) + "\"), file ignored.";
    ServiceHooks::Get().writeLine(line.c_str());
    return false;
  }
  letter = c;
  return true;
}

bool LowGainRange() {
  return AmplWindow::IsOpen() && AmplWindow::IsList(AmplItem::Gain) &&
         AmplWindow::Value(AmplItem::Gain) < 7;
}

void ShowFilter() { Korv300() ? Korv300Ampl::ShowFilter() : Korv3Ampl::ShowFilterItem(); }
void UpdateBandwidthParam() {
  Korv300() ? Korv300Ampl::AdoptFilter() : Korv3Ampl::TakeFilter();
}
void SetFilter() { Korv300() ? Korv300Ampl::SetFilter() : Korv3Ampl::ApplyFilter(); }
void ReadGain() { Korv300() ? Korv300Ampl::AdoptGain() : Korv3Ampl::TakeGain(); }
void SetGain() { Korv300() ? Korv300Ampl::SetGain() : Korv3Ampl::ApplyGain(); }
void SetMode() { Korv300() ? Korv300Ampl::SetMode() : Korv3Ampl::ApplyMode(); }
void SendAllSettings() { Korv300() ? Korv300Ampl::SendAllSettings() : Korv3Ampl::ApplyAll(); }
void CheckRemote() {
  if (Korv300())
    Korv300Ampl::Synchronize();
  else if (Family() == 1)
    Korv3Ampl::CheckRemoteAndMode();
}
void ReadOptions() { Korv300() ? Korv300Ampl::ReadOptions() : Korv3Ampl::ReadOptions(); }
bool Initialize(bool remote, const char* name, int32_t high) {
  if (Korv300()) {
    const std::string first = name && high >= 0 ? std::string(name, strnlen(name, size_t(high) + 1)) : "";
    return Korv300Ampl::Initialize(remote, first.c_str(), "\"Demo\" Mode");
  }
  return Korv3Ampl::Initialize(remote, name, high);
}
void Close() {
  Korv3Ampl::ReleaseRemote();
  Korv300Ampl::Close();
}
void Shutdown() {
  Close();
  Korv3Ampl::Close();
  AmplServices::Record("Korv3Board.Shutdown");
}
void Reset() {
  Korv300Ampl::Reset();
  Korv3Ampl::Reset();
}

#define QG_KORV300_ONLY(name, call)   \
  int32_t name() {                    \
    if (!Korv300()) return Family();  \
    call();                           \
    return 2;                         \
  }                                   \
  void name##Item() { name(); }
QG_KORV300_ONLY(SendCFast, Korv300Ampl::SetCFast)
QG_KORV300_ONLY(SendCFastTau, Korv300Ampl::SetCFastTau)
QG_KORV300_ONLY(SendCSlow, Korv300Ampl::SetCSlow)
QG_KORV300_ONLY(SendCSlowRange, Korv300Ampl::SetCSlowRange)
QG_KORV300_ONLY(SendRSeries, Korv300Ampl::SetRSeries)
QG_KORV300_ONLY(SendRsComp, Korv300Ampl::SetRsComp)
QG_KORV300_ONLY(SendRsRange, Korv300Ampl::SetRsRange)
QG_KORV300_ONLY(SendExtStim, Korv300Ampl::SetExtStim)
QG_KORV300_ONLY(SendLFVCMode, Korv300Ampl::SetLFVCMode)
QG_KORV300_ONLY(SendLFVC, Korv300Ampl::SetLFVC)
QG_KORV300_ONLY(SoftReset, Korv300Ampl::SoftReset)
QG_KORV300_ONLY(AutoCFast, Korv300Ampl::AutoCFast)
QG_KORV300_ONLY(AutoCSlow, Korv300Ampl::AutoCSlow)
#undef QG_KORV300_ONLY

int32_t UpdateCSlowParam() {
  if (!Korv300()) return Family();
  Korv300Ampl::AdoptCSlow();
  return 2;
}
int32_t UpdateRSeriesParam() {
  if (!Korv300()) return Family();
  Korv300Ampl::AdoptRSeries();
  return 2;
}
int32_t UpdateRsValueParam() {
  if (!Korv300()) return Family();
  Korv300Ampl::AdoptRsComp();
  return 2;
}
bool IsClipping() { return Korv300() && Korv300Ampl::IsClipping(); }

// Start-up entries.

bool Initialize(bool remote, const char* exitLabel) {
  AmplServices::Record(remote ? "Korv3Board.Initialize remote" : "Korv3Board.Initialize local");
  // Both drivers start and check the board themselves.
  const char* label = exitLabel ? exitLabel : "";
  if (Korv300()) return Korv300Ampl::Initialize(remote, label, "\"Demo\" Mode");
  return Initialize(remote, label, int32_t(std::strlen(label)) - 1);
}
void StartWithoutHardware() { AmplServices::Record("Korv3Board.StartWithoutHardware"); }
void AfterInitHook() {
  AmplServices::Record("Korv3Board.AfterInitHook");
  SendAllSettings();
}
void DialogHook() { AmplServices::Record("Korv3Board.DialogHook"); }
void PollRemote() { CheckRemote(); }
bool GainInFirstGroup() { return LowGainRange(); }

}  // namespace Korv3Board

#include "amplifier/control/AmplSettings.h"

#include <string>

#include "acquisition/Boards.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplMenu.h"
#include "amplifier/control/AmplParams.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/KorvInit.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/control/MonitorUnits.h"
#include "app/PState.h"
#include "base/LinkRegister.h"
#include "base/MenuTable.h"
#include "base/ServiceHooks.h"
#include "settings/Settings.h"

namespace AmplSettings {
namespace {

Procs gProcs;
bool gInitialised = false;
std::string gTitle;

Settings::Values& V() { return Settings::values(); }
KorvState& S() { return KorvStorage::WorkingState(); }
uint8_t Family() { return PState::AmplKind(); }
std::string Bounded(std::string text, size_t high) {
  if (text.size() > high) text.resize(high);
  return text;
}

void OnExtCFast(int32_t) { ExtendedCFastChanged(); }
void OnExtStim(int32_t) { ExtendedStimChanged(); }
void OnRsComp(int32_t) { EditAutoRsComp(); }
void OnTestPulse(int32_t) { EditTestPulseInterval(); }
void OnInitialize(int32_t item) {
  if (gProcs.reinitialize)
    gProcs.reinitialize(item);
  else
    AmplMenu::AskReinitialize();
}

std::string AmplifierName() {
  char name[32] = {};
  PState::CopyAmplifierName(name, 31);
  return name;
}

}  // namespace

Procs& procs() { return gProcs; }
QG_LINK_TABLE("AmplSettings", &procs(),
              dialogOpen, setDialogTitle, updateDialogState, refreshDialog, setupChannels, afterReset,
              setupServiceMenu, reinitialize, stepGain, setGainItem, veskInstall, veskRemove, veskMarks,
              veskTexts);

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  AmplMenu::InitModule();
  MonitorUnits::InitModule();
}

const char* Title() { return gTitle.c_str(); }

void InstallMenu() {
  UpdateMenuTexts();
  if (Family() == 3) {
    if (gProcs.veskInstall) gProcs.veskInstall();
    return;
  }
  const AmplDescription& d = AmplTypes::Description();
  AmplMenu::BuildMenu(d.TypeName, d.Type, true, true, true, true,
                      V().adBoard != Boards::kNoBoard, false);
  const int32_t menu = AmplMenu::Menu();
  if (!menu) return;
  if (gProcs.setupServiceMenu) gProcs.setupServiceMenu();
  const struct {
    AmplMenu::Entry entry;
    MenuTable::ItemHandler handler;
  } handlers[] = {{AmplMenu::kExtCFast, &OnExtCFast},
                  {AmplMenu::kExtStim, &OnExtStim},
                  {AmplMenu::kRsCompSettings, &OnRsComp},
                  {AmplMenu::kMinTestPulse, &OnTestPulse},
                  {AmplMenu::kInitialize, &OnInitialize}};
  for (const auto& h : handlers)
    if (const int32_t item = AmplMenu::Item(h.entry)) MenuTable::SetItemHandler(menu, item, h.handler);
  for (AmplMenu::Entry e : {AmplMenu::kTestCalibrate, AmplMenu::kInitialize})
    if (const int32_t item = AmplMenu::Item(e)) MenuTable::EnableItem(menu, item, true);
  UpdateMenuMarks();
}

void RemoveMenu() {
  if (Family() == 3) {
    if (gProcs.veskRemove) gProcs.veskRemove();
    return;
  }
  AmplMenu::Remove();
}

void UpdateMenuTexts() {
  gTitle = Bounded(KorvInit::AmplifierLongName(), 79);
  if (gProcs.dialogOpen && gProcs.dialogOpen() && gProcs.setDialogTitle)
    gProcs.setDialogTitle(gTitle.c_str());
  if (Family() == 3) {
    if (gProcs.veskTexts) gProcs.veskTexts();
    return;
  }
  const int32_t menu = AmplMenu::Menu();
  const int32_t init = AmplMenu::Item(AmplMenu::kInitialize);
  if (!menu || !init) return;
  const std::string name = Family() == 0 ? AmplifierName()
                                         : legacy::Amplifier::GetBoardName(V().adBoard);
  MenuTable::SetItemText(menu, init, Bounded("Initialize " + name, 79).c_str());
  if (const int32_t info = AmplMenu::Item(AmplMenu::kInfo))
    MenuTable::SetItemText(menu, info, AmplMenu::Description().c_str());
}

void UpdateMenuMarks() {
  if (Family() == 3) {
    if (gProcs.veskMarks) gProcs.veskMarks();
    return;
  }
  AmplMenu::UpdateMarks();
}

void ShowInfo() { AmplMenu::ShowInfo(); }

void EditMonitorRefresh() { AmplMenu::EditMonitorRefresh(); }

void EditTestPulseInterval() {
  double& interval = V().amplParams.Ampl_TestPulseInt;
  const double answer = AmplAlert::Fixed("Min. Test Pulse Interval [s]:", interval, 3);
  interval = answer < 0 ? 0.3 : answer;
}

bool EditAutoRsComp() {
  Settings::AmplParams& p = V().amplParams;
  const char* const labels[3] = {"Overshoot Threshold [%]:", "Backoff from Crossing [%]:",
                                 "Timeout [s] (min=1s, def=8s)"};
  double values[3] = {100 * p.Ampl_RsCompOvershoot, 100 * p.Ampl_RsCompBackoff,
                      AmplTypes::Description().TimeoutRsComp};
  const bool integer[3] = {false, false, false};
  if (!AmplAlert::QueryThree("Auto Rs-Comp Settings:", labels, values, integer)) return false;
  p.Ampl_RsCompOvershoot = 0.01 * values[0];
  p.Ampl_RsCompBackoff = 0.01 * values[1];
  const double timeout = values[2] >= 1 ? values[2] : 1.0;
  AmplTypes::Description().TimeoutRsComp = timeout;
  p.Ampl_TimeoutRsComp = timeout;
  return true;
}

void CheckHighGainRange() {
  const KorvState& s = S();
  if (!(s.CFastExtended || s.ExtStimRangeOn) || s.GainRange != 2) return;
  // The first gain of the high range; one step down is the top of the medium range.
  if (gProcs.setGainItem)
    gProcs.setGainItem(14);
  else
    MonitorUnits::SetGainItem(14);
  if (gProcs.stepGain)
    gProcs.stepGain(true);
  else
    MonitorUnits::StepGain(true);
  ServiceHooks::Get().writeError("No high gain range in extended C-fast mode!");
}

void ExtendedCFastChanged() {
  AmplMenu::ToggleExtendedCFast();
  if (gProcs.updateDialogState) gProcs.updateDialogState();
  CheckHighGainRange();
  if (gProcs.refreshDialog) gProcs.refreshDialog();
  UpdateMenuMarks();
}

void ExtendedStimChanged() {
  if (!S().ExtStimRangeOn) ExtendedCFastChanged();
  AmplMenu::ToggleExtendedStim();
  if (gProcs.setupChannels) gProcs.setupChannels();
  if (gProcs.afterReset) gProcs.afterReset();
  legacy::Amplifier::UpdateHolding();
}

}  // namespace AmplSettings

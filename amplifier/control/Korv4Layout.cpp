/*
 * Fills the amplifier dialog with its items, choosing them from the amplifier kind, the settings
 * and the capability flags of the working state. DefineItems works out a few gates once and then
 * runs through blocks of definitions that depend on them, while DefineStatusItems adds the
 * readings of one amplifier at a time, with ShownAmplifiers as the bound for the loop. No state is
 * kept here: each call reads the settings and the working state afresh, so a changed setting shows
 * only once the items are defined again.
 */
#include "amplifier/control/Korv4Layout.h"

#include "amplifier/control/AmplPanelLinks.h"

#include <algorithm>
#include <string>

#include "amplifier/control/AmplDrivers.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/AmplWindow.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "app/PState.h"
#include "settings/Settings.h"

namespace Korv4Layout {
namespace {

using namespace ModDialog;
using namespace AmplItem;

Settings::Values& V() { return Settings::values(); }
const KorvState& S() { return KorvStorage::WorkingState(); }

// The dialog is looked up on every call rather than cached, so the items go to whichever one
// AmplWindow holds at that moment.
void Def(int32_t i, int32_t kind, const char* name, bool macro, const char* caption = "") {
  ModDialog::DefineItem(AmplWindow::Dialog(), i, kind, name, macro, caption);
}

bool Several() { return legacy::Amplifier::MultiAmplifier(); }
bool Korv5Plus() { return V().activeAmpl == 3; }

}  // namespace

// A setting of 0 gives 1 and one of 12 gives 8, so amplifier indices below the result stay in the
// 0..7 that DefineStatusItems accepts.
int32_t ShownAmplifiers() { return std::clamp<int32_t>(V().amplBoards, 1, 8); }

bool HasVmonX100() { return PState::AmplKind() != 3 && S().HasVmon100 != 0; }

// The index counts from 0 but the item names from 1: amplifier 2 defines "Ipip3" under the number
// Ipip1 + 2. This relies on the eight numbers of each group being consecutive. An index outside
// 0..7 defines nothing.
void DefineStatusItems(int32_t amplifier) {
  if (amplifier < 0 || amplifier > 7) return;
  const int32_t n = amplifier + 1;
  const std::string number = std::to_string(n);
  if (Several()) {
    if (!Korv5Plus()) {
      Def(Clipping1 + amplifier, kFramedBool, ("Clipping" + number).c_str(), false);
      // DefineItems disables the clipping items from Clipping2 on before it calls this, so each
      // one that is really defined has to be enabled again.
      AmplWindow::SetEnabled(Clipping1 + amplifier, true);
    }
    Def(Ampl1 + amplifier, kSwitch, ("Ampl" + number).c_str(), true);
  }
  Def(Ipip1 + amplifier, kFramedNumber, ("Ipip" + number).c_str(), false);
  Def(Vmon1 + amplifier, kFramedNumber, ("Vmon" + number).c_str(), false);
}

void DefineItems() {
  const bool k4 = PState::AmplKind() == 0;
  // Gates the C-fast, C-slow and leak items; the Rs items below need this and the absence of
  // option Y as well.
  const bool comp = k4 && !V().hideCompItems;
  const bool rs = comp && !KorvControl::IsOptionY();
  const KorvState& s = S();

  // For family 0 this is the counterpart of the test in DefineStatusItems: with several amplifiers
  // and activeAmpl other than 3, Clipping1 comes from there, otherwise from here, so it is defined
  // exactly once.
  if (k4 && (!Several() || Korv5Plus())) Def(Clipping1, kFramedBool, "Clipping1", false);
  if (k4) Def(Gain, kList, "Gain", true);
  Def(VHold, kDrag, "VHold", true);
  Def(IHold, kDrag, "IHold", true);
  // Both holding items are defined, but only VHold is left showing to begin with.
  AmplWindow::SetVisible(IHold, false);
  Def(VHoldH, kLabel, "VHoldH", false, "V-Membrane");
  // This has to run before the status items are defined; afterwards it would disable the clipping
  // items that DefineStatusItems has just enabled.
  for (int32_t i = Clipping2; i < Clipping1 + 8; ++i) AmplWindow::SetEnabled(i, false);
  // The first amplifier gets its readings even on a single-amplifier system; the loop adds the
  // others only when there are several.
  DefineStatusItems(0);
  if (Several())
    for (int32_t a = 1; a < ShownAmplifiers(); ++a) DefineStatusItems(a);
  Def(AmplItem::Setup, kButton, "Setup", false, V().startupName);
  Def(Seal, kButton, "Seal", false, V().oncellName);
  Def(WholeCell, kButton, "WholeCell", false, V().wholeCellName);
  if (k4) {
    Def(Mode, kList, "Mode", true);
    Def(Ljunc, kDrag, "Ljunc", true);
    Def(Vzero, kDrag, "Vzero", true);
    Def(AutoZero, kButton, "AutoZero", true, "Auto");
    Def(SearchMode, kSwitch, "SearchMode", true, "Track");
  }
  if (comp) {
    Def(CFastTot, kDrag, "CFastTot", true);
    Def(CFastTau, kDrag, "CFastTau", true);
    Def(AutoCFast, kButton, "AutoCFast", true, "Auto");
    Def(CFastError, kFramedBool, "CFastError", false);
    Def(CSlowRange, kList, "CSlowRange", true);
    Def(CSlow, kDrag, "CSlow", true);
    Def(RSeries, kDrag, "RSeries", true);
    if (V().showCSlow2) {
      Def(SubtractCSlow2, kCheckBox, "SubtractCSlow2", true, "Sub. Slow2");
      Def(CSlow2, kDrag, "CSlow2", true);
      Def(RSeries2, kDrag, "RSeries2", true);
      Def(GetCSlow2, kSwitch, "GetCSlow2", true, "Get Slow2");
    }
    Def(AutoCSlow, kButton, "AutoCSlow", true, "Auto");
    Def(CSlowError, kFramedBool, "CSlowError", false);
    if (V().showCapTrack) {
      Def(CapTrack, kSwitch, "CapTrack", true, "Cap Track");
      Def(Delay, kDrag, "Delay", true);
    }
  }
  if (rs) {
    Def(RsCompH, kLabel, "RsCompH", false, "Rs Comp");
    Def(RsComp, kDrag, "RsComp", true);
    Def(RsMode, kList, "RsMode", true);
    Def(AutoRsComp, kButton, "AutoRsComp", true, "Auto");
    Def(RsOff, kButton, "RsOff", true, "Off");
    Def(RsPredictOn, kCheckBox, "RsPredictOn", true, "Prediction");
    Def(RsPrediction, kDrag, "RsPrediction", true);
  }
  if (k4) {
    Def(Filter2H, kLabel, "Filter2H", false, "Filter2");
    Def(Filter2, kDrag, "Filter2", true);
    Def(F2Response, kList, "F2Response", true);
    Def(Filter1, kList, "Filter1", true);
  }
  if (comp) {
    Def(GLeak, kDrag, "GLeak", true);
    Def(AutoGLeak, kButton, "AutoGLeak", true, "Auto");
    Def(TrackGLeak, kSwitch, "TrackGLeak", true, "Track");
  }
  if (k4) {
    Def(StimFilter, kList, "StimFilter", true);
    Def(ExtScale, kDrag, "ExtScale", true);
    if (Several()) {
      Def(GapJuncMode, kSwitch, "GapJuncMode", true, "Gap Junction Mode");
      Def(ExtStimInput, kSwitch, "ExtStimInput", true, "External Stim. Input");
    }
    if (s.HasElectrodeMode) Def(ElectrMode, kList, "ElectrMode", true);
    Def(AmplItem::Reset, kButton, "Reset", true, "Reset");
    Def(AmplInfo, kButton, "AmplInfo", true, "Amplifier Info");
    Def(Initialize, kButton, "Initialize", true, "Re-Initialize Amplifier");
    Def(Calibrate, kButton, "Calibrate", true, "Calibrate Amplifier");
    Def(FullTest, kButton, "FullTest", true, "Amplifier Test");
    Def(SaveTest, kButton, "SaveTest", true, "Save Test Protocol");
    Def(PrintTest, kButton, "PrintTest", true, "Print Test Protocol");
    Def(JoinUnits, kButton, "JoinUnits", true, "Join Units");
    Def(SplitUnits, kButton, "SplitUnits", true, "Split Units");
    // The state report is bound to item 182 by the common control; it needs an item to be
    // reachable from a key or a macro.
    Def(StateReport, kButton, "StateReport", true, "State Report");
    if (s.HasTrueCc) {
      Def(LFVCVmemb, kDrag, "LFVCVmemb", true);
      Def(VmembToLFVCVmemb, kButton, "VmembToLFVCVmemb", true, "<- V-memb");
      Def(VmonToLFVCVmemb, kButton, "VmonToLFVCVmemb", true, "<- V-mon");
      Def(LFVCVmembTau, kList, "LFVCVmembTau", true);
    }
    Def(SaveRpip, kButton, "SaveRpip", true, "Copy R-membrane to R-pip");
    Def(CCGain, kList, "CCGain", true);
    Def(GentleSwitch, kCheckBox, "GentleSwitch", true);
  }
  if (V().activeAmpl == 5) Def(CCSpeed, kSwitch, "CCSpeed", true, "CC Fast Speed");
  if (HasVmonX100()) Def(VmonX100, kCheckBox, "VmonX100", true);
  if (k4) Def(LastVHold, kButton, "LastVHold", true, "Last V-memb");
  // The Vesk driver adds its own items after the shared ones, since most blocks above are skipped
  // for family 3.
  if (PState::AmplKind() == 3) AmplDrivers::Do(AmplDrivers::vesk().defineItems);
  // The debug aid's items, when its option file is present.
  if (PState::AmplKind() == 0 && AmplPanelLinks::Get().debugDefineItems) AmplPanelLinks::Get().debugDefineItems();
}

}  // namespace Korv4Layout

/*
 * Chooses which items the amplifier dialog gets from the amplifier family, the active amplifier
 * type and a few settings. DefineItems defines a common set and adds groups by family, but hands a
 * family 2 amplifier without AD board to DefineItemsNoBoard, which has a complete list of its own.
 * Both lists end with the debug items.
 */
#include "amplifier/control/Korv3Layout.h"

#include "amplifier/control/AmplPanelLinks.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/AmplWindow.h"
#include "app/PState.h"
#include "settings/Settings.h"
#include "settings/Setup.h"

namespace Korv3Layout {
namespace {

using namespace ModDialog;
using namespace AmplItem;

Settings::Values& V() { return Settings::values(); }

void Def(int32_t i, int32_t kind, const char* name, bool macro, const char* caption = "") {
  ModDialog::DefineItem(AmplWindow::Dialog(), i, kind, name, macro, caption);
}

// Type 6 gets buttons that make the amplifier act, such as Reset. Type 7 gets framed, display-only
// versions of many value items. Other types get neither.
bool Remote() { return V().activeAmpl == 6; }
bool Local() { return V().activeAmpl == 7; }
// A front-panel-operated amplifier only shows its values.
int32_t ValueKind() { return Local() ? kFramedNumber : kDrag; }

void DebugItems() {
  // The link is optional; without it the dialog has no debug items.
  if (AmplPanelLinks::Get().debugDefineItems) AmplPanelLinks::Get().debugDefineItems();
}

}  // namespace

void DefineItems() {
  const uint8_t family = PState::AmplKind();
  const bool noBoard = V().adBoard == Setup::kNoADBoard;
  // Returns before the first definition, so the two lists never mix and no item is defined twice.
  if (family == 2 && noBoard) return DefineItemsNoBoard();
  // The setting hides the compensation items in this layout; DefineItemsNoBoard does not look at
  // it.
  const bool comp = family == 2 && !V().hideCompItems;
  const bool omra3 = family == 1 && AmplTypes::Korv3Variant(char(V().amplVersion)) == 3;
  const int32_t value = ValueKind();

  Def(Gain, kList, "Gain", true);
  if (family == 2) Def(Clipping1, kFramedBool, "Clipping1", false);
  Def(VHold, kDrag, "VHold", true);
  Def(IHold, kDrag, "IHold", true);
  // Both holding items exist from the start and IHold begins hidden. It has to be defined before
  // it can be hidden.
  AmplWindow::SetVisible(IHold, false);
  Def(VHoldH, kLabel, "VHoldH", false, "V-Membrane");
  Def(Ipip1, kFramedNumber, "Ipip1", false);
  Def(Vmon1, kFramedNumber, "Vmon1", false);
  // Qualified because Setup is also the namespace that holds kNoADBoard.
  Def(AmplItem::Setup, kButton, "Setup", false, V().startupName);
  Def(Seal, kButton, "Seal", false, V().oncellName);
  Def(WholeCell, kButton, "WholeCell", false, V().wholeCellName);
  Def(Mode, kList, "Mode", true);
  Def(Ljunc, kDrag, "Ljunc", true);
  Def(Vzero, kDrag, "Vzero", true);
  Def(AutoZero, kButton, "AutoZero", true, "Auto");
  if (family == 2) Def(SearchMode, kSwitch, "SearchMode", true, "Zero Tracking");
  if (comp) {
    Def(CFastTot, value, "CFastTot", true);
    Def(CFastTau, value, "CFastTau", true);
    if (Remote()) Def(AutoCFast, kButton, "AutoCFast", true, "Auto");
    Def(CSlowRange, kList, "CSlowRange", true);
    Def(CSlow, value, "CSlow", true);
    Def(RSeries, value, "RSeries", true);
    if (Remote()) Def(AutoCSlow, kButton, "AutoCSlow", true, "Auto");
    Def(RsCompH, kLabel, "RsCompH", false, "Rs Comp");
    Def(RsMode, kList, "RsMode", true);
    Def(RsComp, value, "RsComp", true);
  }
  if (family == 1 && !omra3)
    Def(CCSpeed, Local() ? kFramedBool : kSwitch, "CCSpeed", true, "CC Fast Speed");
  // SearchMode is defined in three places, for families 2, 1 and 4. A family matches one of them,
  // so the item is defined at most once, with the caption and kind of that family.
  if (family == 1) Def(SearchMode, Local() ? kFramedBool : kSwitch, "SearchMode", true, "Search Mode");
  if (family == 1 || family == 2) {
    Def(StimFilter, kList, "StimFilter", true);
    Def(Filter2H, kLabel, "Filter2H", false, "Filter");
    Def(Filter2, kList, "Filter2", true);
  }
  if (family == 4) {
    Def(SearchMode, kSwitch, "SearchMode", true, "Zero Tracking");
    // Family 4 has no Filter2 list, so the label that reads "Filter" for families 1 and 2 serves
    // the stimulus filter here.
    Def(Filter2H, kLabel, "Filter2H", false, "StimFilter");
    Def(StimFilter, kList, "StimFilter", true);
  }
  if (family == 2) {
    if (Remote()) Def(AmplItem::Reset, kButton, "Reset", true, "Reset");
    // The LFVC items do not depend on comp, so they stay when the compensation items are hidden.
    Def(LFVCVmemb, value, "LFVCVmemb", true);
    if (Remote()) {
      Def(VmembToLFVCVmemb, kButton, "VmembToLFVCVmemb", true, "<- V-memb");
      Def(VmonToLFVCVmemb, kButton, "VmonToLFVCVmemb", true, "<- V-mon");
    }
    Def(LFVCVmembTau, kList, "LFVCVmembTau", true);
  }
  Def(SaveRpip, kButton, "SaveRpip", true, "Copy R-membrane to R-pip");
  DebugItems();
}

void DefineItemsNoBoard() {
  const int32_t value = ValueKind();
  Def(Vmon1, kFramedNumber, "Vmon1", false);
  Def(Ipip1, kFramedNumber, "Ipip1", false);
  Def(Noise, kFramedNumber, "Noise", false);
  Def(VHoldH, kLabel, "VHoldH", false, "V-Membrane");
  // Here the holding and zero items follow the value kind, so type 7 shows them as framed numbers,
  // while DefineItems makes them drags for every type.
  Def(VHold, value, "VHold", true);
  Def(IHold, value, "IHold", true);
  Def(Gain, kList, "Gain", true);
  Def(Clipping1, kFramedBool, "Clipping1", false, "Clip");
  Def(LFVCVmemb, value, "LFVCVmemb", true);
  Def(Mode, kList, "Mode", true);
  if (Remote()) Def(AmplItem::Reset, kButton, "Reset", true, "Reset");
  Def(Vzero, value, "Vzero", true);
  // Unlike in DefineItems, the automatic zero button is kept for type 6.
  if (Remote()) Def(AutoZero, kButton, "AutoZero", true, "Auto");
  Def(CFastTot, value, "CFastTot", true);
  Def(CFastTau, value, "CFastTau", true);
  if (Remote()) Def(AutoCFast, kButton, "AutoCFast", true, "Auto");
  Def(CSlowRange, kList, "CSlowRange", true);
  Def(CSlow, value, "CSlow", true);
  Def(RSeries, value, "RSeries", true);
  if (Remote()) Def(AutoCSlow, kButton, "AutoCSlow", true, "Auto");
  Def(RsCompH, kLabel, "RsCompH", false, "Rs Comp");
  Def(RsMode, kList, "RsMode", true);
  Def(RsComp, value, "RsComp", true);
  Def(StimFilter, kList, "StimFilter", true);
  Def(Filter2H, kLabel, "Filter2H", false, "Filter");
  Def(Filter2, kList, "Filter2", true);
  DebugItems();
}

}  // namespace Korv3Layout

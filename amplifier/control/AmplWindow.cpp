/*
 * Keeps one dialog record with its item table and fits both to the amplifier family that PState
 * reports. OpenDialog hands DefineItems and FillLists to ModDialog::Open, then binds the items,
 * selects the monitor and ends in UpdateDialogState, which derives the enable states from the
 * recording mode and the working state. The fill and format helpers pass over an item that the
 * family's layout did not define, so one sequence of calls serves several families. InstallHooks
 * stores function pointers to this dialog and its panel in the initialisation and amplifier
 * layers, which reach the dialog through them.
 */
#include "amplifier/control/AmplWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "acquisition/Boards.h"
#include "amplifier/control/AmplCommon.h"
#include "amplifier/control/AmplDrivers.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplPanel.h"
#include "amplifier/control/AmplPanelLinks.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Korv3Layout.h"
#include "amplifier/control/Korv4Layout.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvInit.h"
#include "amplifier/control/KorvStorage.h"
#include "app/PState.h"
#include "base/CoreEntries.h"
#include "base/RegistryLock.h"
#include "settings/Settings.h"
#include "settings/Setup.h"

namespace AmplWindow {
namespace {

using namespace ModDialog;
using namespace AmplItem;

bool gInitialised = false;
DialogRecType gDialog{};
// Items are numbered from 1, so the table has one slot more than Count and Item never hands out
// slot 0.
ItemRecType* gItems[Count + 1] = {};

Settings::Values& V() { return Settings::values(); }
// Read-only here: the window takes capabilities and ranges from the working state and writes none
// of its fields.
const KorvState& S() { return KorvStorage::WorkingState(); }
uint8_t Family() { return PState::AmplKind(); }
// Family 2 with no AD board set. The stimulus filter list then starts with "Off", the mode list
// names the LFVC speeds, and FormatItems formats only the first pair of readouts and Noise.
bool NoBoardKorv300() { return Family() == 2 && V().adBoard == Setup::kNoADBoard; }

// Clears before appending, so that a second fill replaces the entries and does not add to them. An
// item that is not a list is skipped.
void Fill(int32_t i, const char* shortCaption, std::initializer_list<const char*> entries) {
  if (!IsList(i)) return;
  ModDialog::ClearList(gDialog, i, shortCaption);
  for (const char* e : entries) ModDialog::AppendListEntry(gDialog, i, e);
}
void Append(int32_t i, const char* entry) {
  if (IsList(i)) ModDialog::AppendListEntry(gDialog, i, entry);
}

// Each number item formatted here is declared kLongReal, so its bound variable must be a double.
// Step, minimum and maximum are in stored units and factor leads to the shown unit: a holding of
// 0.07 V with factor 1000 appears as 70.0 mV.
void Format(int32_t i, const char* unit, int32_t mode, int32_t width, int32_t digits,
            double step, double minimum, double maximum, double factor, bool fine,
            int32_t zero) {
  if (!Defined(i)) return;
  ModDialog::SetItemNumber(gDialog, i, unit, mode, kLongReal, width, digits, step, minimum,
                           maximum, factor, fine, zero);
}
void FormatReadout(int32_t i, const char* unit, int32_t mode, int32_t width, int32_t digits,
                   double factor) {
  Format(i, unit, mode, width, digits, 0, 0, 0, factor, false, 0);
}

// The monitor readouts: a readout whose monitor gives no reading holds no value and shows
// "---"; any other value is shown as every number item shows it.
void ReadoutFrame(int16_t i) {
  {
    // The guard covers only the look at the item and the writing of its text. The block ends
    // before NumberFrame is called, so that call runs without this guard.
    RegistryLock::Guard lock;
    // A frame procedure receives just an item number, so the dialog comes from CurrentDialog and
    // the number is checked against that dialog's count before it indexes the table.
    DialogRecType* d = ModDialog::CurrentDialog();
    ItemRecType* item = d && i >= 1 && i <= d->ItemCount && d->Items ? d->Items[i] : nullptr;
    if (!item || !item->LRealPtr) return;
    // A pointer kind other than the two floating types gives 0.0, which is not NaN, so such an
    // item goes on to NumberFrame.
    const double value = item->PointerKind == kLongReal ? *static_cast<const double*>(item->LRealPtr)
                         : item->PointerKind == kReal   ? *static_cast<const float*>(item->LRealPtr)
                                                        : 0.0;
    if (std::isnan(value)) {
      std::snprintf(item->Text, sizeof item->Text, "---");
      return;
    }
  }
  ModDialog::NumberFrame(i);
}

// Must run after ModDialog::Open, because it tests the item kinds that the layout sets. It covers
// items 17 to 24 and 25 to 32 and leaves alone those that are not framed numbers.
void UseReadoutFrames() {
  RegistryLock::Guard lock;
  for (int32_t a = 0; a < 8; ++a)
    for (int32_t i : {Ipip1 + a, Vmon1 + a})
      if (ItemRecType* item = Item(i); item && item->ItemKind == kFramedNumber) item->FrameProc = &ReadoutFrame;
}

// Sets the item's flag and the dialog's flag together. The callers in this module hold the
// RegistryLock while they change the item and call this.
void Touch(ItemRecType& item) {
  item.ItemChanged = true;
  gDialog.Changed = true;
}

// The gain list's entry groups: low, medium, high range.
void ApplyGainGroups(bool group1, bool group2, bool group3) {
  if (!IsList(Gain)) return;
  const int32_t n = EntryCount(Gain);
  for (int32_t e = 1; e <= n; ++e) {
    // Entries 7 and 14 are the "-" separators and keep their state. Entries 1 to 6 follow group1,
    // 8 to 13 group2 and those from 15 on group3, so "0.5", entry 8, is the first of the medium
    // range and an appended "2000", entry 20, belongs to the high one.
    if (e == 7 || e == 14) continue;
    const bool on = e < 7 ? group1 : (e < 14 ? group2 : group3);
    ModDialog::EnableListEntry(gDialog, Gain, e, on);
  }
}

// A close of the window hides the dialog: without it the next synchronisation shows the
// window again at once.
bool HideOnClose(bool) {
  ModDialog::Hide(gDialog);
  return true;
}

}  // namespace

void InitModule() {
  if (gInitialised) return;
  // Set before the calls below, so that a call that leads back here returns at once.
  gInitialised = true;
  ModDialog::InitModule();
  legacy::Amplifier::InitModule();
  KorvControl::InitModule();
}

DialogRecType& Dialog() { return gDialog; }
bool IsOpen() { return gDialog.IsOpen; }

// A number outside 1 to ItemCount gives null, as does a missing table. Kind turns that null into
// kNone, so Defined, IsList, Value and SetValue treat an absent item and an undefined one alike.
ItemRecType* Item(int32_t i) {
  if (i < 1 || i > gDialog.ItemCount || !gDialog.Items) return nullptr;
  return gDialog.Items[i];
}
bool Defined(int32_t i) { return Kind(i) != kNone; }
int32_t Kind(int32_t i) {
  const ItemRecType* item = Item(i);
  return item ? int32_t(item->ItemKind) : int32_t(kNone);
}
bool IsList(int32_t i) { return Kind(i) == kList; }
int32_t EntryCount(int32_t i) {
  const ItemRecType* item = Item(i);
  return item && item->ItemKind == kList ? item->v.list.MaxSelection : 0;
}

double Value(int32_t i) {
  const ItemRecType* item = Item(i);
  if (!item || item->ItemKind == kNone || !item->LRealPtr) return 0;
  const void* p = item->LRealPtr;
  switch (item->PointerKind) {
    case kLongReal: return *static_cast<const double*>(p);
    case kReal: return *static_cast<const float*>(p);
    case kInteger: return *static_cast<const int32_t*>(p);
    case kShortInt: return *static_cast<const int16_t*>(p);
    case kSet16: return *static_cast<const uint16_t*>(p);
    case kBoolean:
    case kByte: return *static_cast<const uint8_t*>(p);
    default: return 0;
  }
}

void SetValue(int32_t i, double value) {
  ItemRecType* item = Item(i);
  if (!item || item->ItemKind == kNone || !item->LRealPtr) return;
  void* p = item->LRealPtr;
  // The pointer kind must match the type of the bound variable, since it alone decides how many
  // bytes are written. Integer kinds drop the fraction, so 2.9 is stored as 2, and the caller must
  // pass a value that fits; only kByte is limited, 300 becoming 255.
  switch (item->PointerKind) {
    case kLongReal: *static_cast<double*>(p) = value; break;
    case kReal: *static_cast<float*>(p) = float(value); break;
    case kInteger: *static_cast<int32_t*>(p) = int32_t(value); break;
    case kShortInt: *static_cast<int16_t*>(p) = int16_t(value); break;
    case kSet16: *static_cast<uint16_t*>(p) = uint16_t(value); break;
    case kBoolean: *static_cast<uint8_t*>(p) = value != 0 ? 1 : 0; break;
    case kByte: *static_cast<uint8_t*>(p) = uint8_t(std::clamp(value, 0.0, 255.0)); break;
    default: break;
  }
}

void SetVisible(int32_t i, bool on) {
  RegistryLock::Guard lock;
  ItemRecType* item = Item(i);
  // An unchanged state returns before Touch, so repeating UpdateDialogState does not mark items as
  // changed when nothing differs.
  if (!item || item->ItemKind == kNone || item->Visible == on) return;
  item->Visible = on;
  Touch(*item);
}

void SetEnabled(int32_t i, bool on) {
  RegistryLock::Guard lock;
  ItemRecType* item = Item(i);
  if (!item) return;
  const bool want = on && item->ItemKind != kNone;
  if (item->Enabled == want) return;
  item->Enabled = want;
  Touch(*item);
}

void SetCaption(int32_t i, const char* text) {
  RegistryLock::Guard lock;
  ItemRecType* item = Item(i);
  if (!item || item->ItemKind == kNone) return;
  // strncpy leaves no terminator when the text fills the space it is given, so the next line sets
  // the last byte. A longer caption is cut.
  std::strncpy(item->Text, text, sizeof item->Text - 1);
  item->Text[sizeof item->Text - 1] = 0;
  Touch(*item);
}

void Redraw(int32_t i) {
  if (gDialog.IsOpen && Defined(i)) ModDialog::RefreshItem(gDialog, i);
}

// Set-up procedures.

void DefineItems() {
  const uint8_t family = Family();
  // Families 0 and 3 share one layout. The compensation formats are set here for these two;
  // families 1 and 2 get them from UpdateDialogState at the end of opening.
  if (family == 0 || family == 3) {
    Korv4Layout::DefineItems();
    FormatCompensationItems();
  } else {
    Korv3Layout::DefineItems();
  }
  FormatItems();
  if (AmplPanelLinks::Get().updateUnits) AmplPanelLinks::Get().updateUnits();
}

// The order of the entries is part of the contract: a list's value is its entry position, and the
// enable calls in this module address entries by number. A new entry in the middle would shift
// both.
void FillLists() {
  const uint8_t family = Family();
  const bool optionY = KorvControl::IsOptionY();
  const KorvState& s = S();
  if (family == 0 || family == 2) Fill(LFVCVmembTau, "", {"Off", "-", "100", "30", "10", "3", "1"});
  if (family == 0) Fill(CCGain, "", {"0.1 pA/mV", "1.0 pA/mV", "10 pA/mV", "100 pA/mV"});
  if (family != 3) {
    Fill(CSlowRange, "", {"    Off", "    30 pF", "  100 pF", "1000 pF"});
    Fill(Gain, " mV/pA", {"0.005", "0.010", "0.020", "0.050", "0.1", "0.2", "-", "0.5", "1", "2",
                          "5", "10", "20", "-", "50", "100", "200", "500", "1000"});
    if (family == 0 || family == 2) Append(Gain, "2000");
    // The leading "Off" moves the other entries by one: "20 \xB5s" has value 2 in this list and
    // value 1 in the other.
    if (NoBoardKorv300())
      Fill(StimFilter, "", {"Off", "2 \xB5s", "20 \xB5s"});
    else
      Fill(StimFilter, "", {"2 \xB5s", "20 \xB5s"});
  } else {
    AmplDrivers::Do(AmplDrivers::vesk().fillLists);
  }
  Fill(Filter1, "", {"Bessel 100 kHz", "Bessel 30 kHz", "Bessel 10 kHz",
                     optionY ? "Bessel 15 Hz" : "HQ 30 kHz"});
  // "Bypass" has value 2 in the long list and in the short one, so the first three positions mean
  // the same filter shapes with or without the extended range.
  if (s.HasExtStimRange) {
    Fill(F2Response, "", {"I_Bessel", "I_Butterworth", "Bypass", "V_Bessel", "V_Butterworth"});
  } else {
    Fill(F2Response, "", {"Bessel", "Butterworth"});
    if (s.HasVFilter) Append(F2Response, "Bypass");
  }
  if (!optionY) {
    Fill(RsMode, "", {"Off", "100 \xB5s", "10 \xB5s"});
    // Without this entry in family 2, "2 \xB5s" is entry 4 there and entry 5 elsewhere.
    // UpdateListEntries addresses entries 2 to 5 and does so for family 0 only.
    if (family != 2) Append(RsMode, "5 \xB5s");
    Append(RsMode, "2 \xB5s");
  } else if (IsList(RsMode)) {
    // With option Y the list stays defined but holds no entries, matching FormatCompensationItems,
    // which then leaves out the formats of the Rs items.
    ModDialog::ClearList(gDialog, RsMode, "");
  }
  // Filter2 is a list for these two families. Family 0 enters it as a number, formatted in
  // FormatCompensationItems.
  if (family == 1 || family == 2) {
    Fill(Filter2, "", {"100 Hz", "300 Hz", "500 Hz", "700 Hz", "  1 kHz", "  3 kHz", "  5 kHz",
                       "  7 kHz", "10 kHz"});
    if (family == 2) {
      Append(Filter2, "30 kHz");
      Append(Filter2, "100 kHz");
    } else {
      Append(Filter2, "20 kHz");
      Append(Filter2, "30 kHz");
      Append(Filter2, "Full Bandwidth");
    }
  }
  if (NoBoardKorv300()) {
    Fill(Mode, "", {"VC", "CC", "LFVC 100", "LFVC 30", "LFVC 10", "LFVC 3", "LFVC 1"});
  } else {
    Fill(Mode, "", {"In Out", "On Cell", "Out Out", "Whole Cell"});
    // Version letter 'D' gives variant 3. The list then ends with "Whole Cell", so value 4 cannot
    // be chosen from it.
    const bool omra3 = family == 1 && AmplTypes::Korv3Variant(char(V().amplVersion)) == 3;
    if (!omra3) Append(Mode, "C-Clamp");
  }
  Fill(ElectrMode, "", {"2 Electrode Mode", "3 Electrode Mode"});
  if (AmplPanelLinks::Get().debugFillLists) AmplPanelLinks::Get().debugFillLists();
}

// With several probes the limit is fixed at 2.048 V. Otherwise it is the converter's range times
// the stimulus scale: a scale of 0.1 and a range of 10 V would give 1 V, so the item accepts -1000
// to 1000 mV.
double VHoldLimit() {
  if (V().probes > 1) return 2.048;
  return V().vcStimScale * Boards::DacMaxVolts();
}

// The limit is read at the time of the call, so a change of the probe count or of vcStimScale
// reaches the item's range only with another call.
void FormatVHold() {
  if (Family() == 3) {
    AmplDrivers::Do(AmplDrivers::vesk().formatHoldingItems);
    return;
  }
  const double l = VHoldLimit();
  Format(VHold, "mV", 1, 10, 1, 0.001, -l, l, 1000, false, 0);
}

void FormatItems() {
  FormatVHold();
  if (Family() != 3) Format(IHold, "pA", 1, 10, 1, 0.001, -1, 1, 1000, false, 0);
  Format(LFVCVmemb, "mV", 1, 10, 1, 0.0001, -0.2047, 0.2047, 1000, false, 0);
  Format(Delay, "s", 1, 8, 2, 0.1, 0, 3600, 1, true, 1);
  Format(Ljunc, "mV", 1, 9, 1, 0.0001, -0.2, 0.2, 1000, false, 0);
  Format(Vzero, "mV", 1, 9, 1, 0.0001, -0.2, 0.2, 1000, false, 0);
  // This set-up has no row of amplifiers: it formats the first readout of each kind and Noise, and
  // returns before the loop over the shown amplifiers.
  if (NoBoardKorv300()) {
    FormatReadout(Ipip1, "A", 3, 6, 6, 1);
    FormatReadout(Noise, "A", 3, 6, 6, 1);
    FormatReadout(Vmon1, " mV", 1, 9, 1, 1000);
    return;
  }
  for (int32_t a = 0; a < Korv4Layout::ShownAmplifiers(); ++a) {
    FormatReadout(Ipip1 + a, "A", 3, 6, 6, 1);
    FormatReadout(Vmon1 + a, " mV", 0, 7, 0, 1000);
  }
}

void FormatCompensationItems() {
  const uint8_t family = Family();
  if (family == 2)
    Format(RSeries, "MOhm", 1, 10, 1, 1e5, 1e5, 1e10 - 1e5, 1e-6, true, 0);
  else
    Format(RSeries, "MOhm", 1, 10, 1, 0.1, 1e5, 1e10, 1e-6, true, 0);
  if (family != 2) Format(RSeries2, "MOhm", 1, 10, 1, 1e5, 0, 1e10 - 1e5, 1e-6, true, 0);
  if (!KorvControl::IsOptionY()) {
    Format(RsComp, "%", 0, 9, 5, 0.01, 0, 0.99, 100, false, 1);
    Format(RsPrediction, "%", 0, 9, 5, 0.01, 0, 0.99, 100, false, 1);
  }
  // Capacitances are stored in farads: the maximum of 9.999e-10 appears as 999.90 pF. CFastTot
  // below starts at 1e-14, or 0.01 pF, not at zero.
  Format(CSlow, "pF", 1, 10, 2, 1e-13, 0, 9.999e-10, 1e12, true, 0);
  Format(CSlow2, "pF", 1, 10, 2, 1e-13, 0, 9.999e-10, 1e12, true, 0);
  Format(CFastTot, "pF", 1, 9, 2, 1e-14, 1e-14, 2e-10, 1e12, true, 0);
  Format(GLeak, "S", 3, 9, 6, 1e-13, 0, 2e-5, 1, true, 1);
  if (family != 3) {
    Format(CFastTau, "\xB5s", 1, 8, 2, 1e-8, 0, 8e-6, 1e6, true, 0);
    Format(ExtScale, "x", 1, 6, 3, 0.01, -1, 1, 1, true, 0);
  }
  // Stored in hertz and shown in kilohertz: 3000 appears as 3.0.
  if (family == 0) Format(Filter2, "kHz", 1, 9, 1, 1, 1, 100000, 0.001, true, 0);
}

// Opening and state.

bool OpenDialog() {
  InitModule();
  if (!ModDialog::Init(gDialog, gItems, "", "Amplifier", int16_t(Count))) {
    CoreEntries::Get().beep();
    CoreEntries::Get().alertOk("Amplifier Dialog could not be initialized!");
    return false;
  }
  if (!ModDialog::Open(gDialog, &DefineItems, &FillLists, false)) {
    CoreEntries::Get().beep();
    CoreEntries::Get().alertOk("Amplifier Dialog could not be opened!");
    return false;
  }
  // The item kinds exist from here on, and the frame procedures must be in place before the first
  // RefreshAll below.
  UseReadoutFrames();
  const uint8_t family = Family();
  AmplPanel::State& p = AmplPanel::GetState();
  if (family == 0) {
    AmplCommon::BindItems();
  } else if (family != 3) {
    p.monitorSelection = p.monitorSelectionVC = p.monitorSelectionCC = V().currentIn;
    AmplPanel::SetupGainItem();
  }
  p.monitorSelectionLast = p.monitorSelection;
  p.softwareControl = family == 0 || family == 3;
  BindAmplSelectors();
  AmplPanel::BindCommonItems();
  AmplPanel::BindKindItems();
  if (family == 0) {
    AmplPanel::SelectMonitor(p.monitorSelection, false);
  } else if (family == 3) {
    AmplDrivers::Do(AmplDrivers::vesk().setNumberFormats);
    AmplDrivers::Do(AmplDrivers::vesk().panelOpened);
  } else {
    // For type 6 the dialog opens with a bandwidth of 3000 and with gain value 8. List values
    // count from 0, so that is entry 9, "1" mV/pA.
    if (V().activeAmpl == 6) {
      AmplCommon::SetFilterForBandwidth(3000, false, true, false);
      SetValue(Gain, 8);
    }
    const auto monitorAd = AmplPanelLinks::Get().monitorAd;
    AmplPanel::SelectMonitor(monitorAd ? monitorAd() : V().currentIn, false);
  }
  if (AmplPanelLinks::Get().updateSettings) AmplPanelLinks::Get().updateSettings(false);
  // Comes after the bindings and the choice of monitor, because the enabling of Filter2 depends on
  // the monitor selection.
  UpdateDialogState();
  ModDialog::RefreshAll(gDialog);
  return true;
}

bool OpenWithGuard() {
  if (!OpenDialog()) return false;
  // Handlers are set only after a successful opening. HideOnClose takes the close event, so the
  // user's close hides the window, while CloseDialog really closes the record.
  ModDialog::SetHandlers(gDialog, &AmplPanel::RefuseDuringAcquisition, nullptr, nullptr, nullptr,
                         &HideOnClose);
  return true;
}

void CloseDialog() { ModDialog::Close(gDialog); }

void RefreshDialog() {
  if (IsOpen()) ModDialog::RefreshAll(gDialog);
}

bool UpdateDialogState() {
  const uint8_t family = Family();
  const bool k4 = family == 0, k300 = family == 2;
  const uint8_t mode = legacy::Amplifier::GetRecordingMode();
  const bool vc = mode != 4;
  // Stands before the test for an open dialog, so a new recording mode is applied to the panel
  // even while the window is closed.
  if (mode != AmplPanel::GetState().modeLastApplied) AmplPanel::ApplyMode(mode);
  if (!IsOpen()) return false;
  if (family == 3) {
    AmplDrivers::Do(AmplDrivers::vesk().updateEnabling);
    AmplDrivers::Do(AmplDrivers::vesk().setNumberFormats);
  } else {
    AmplCommon::ClearClipping();
    bool ccFastAllowed = false;
    const KorvState& s = S();
    if (k4) {
      ccFastAllowed = s.TypeCode == AmplDefs::kKorv4 && s.HasCcFast;
      if (!KorvControl::IsOptionY()) {
        SetVisible(RsPredictOn, vc);
        SetVisible(RsPrediction, vc);
        SetVisible(RsOff, vc);
        SetEnabled(RsPrediction, AmplCommon::GetState().predictionOn != 0);
      }
      // Called with false, since the RefreshAll at the end draws every item once.
      UpdateListEntries(false);
      UpdateCSlowRangeEntries();
      UpdateFilter2Enable(false);
    } else if (family == 1) {
      ccFastAllowed = true;
    }
    AmplPanel::GetState().softwareControl = k4;
    const bool sv = k4 && vc;
    FormatCompensationItems();
    // Four groups follow: voltage clamp in any of these families, voltage clamp with family 0,
    // family 0 alone, and families 0 and 2. Family 2 in voltage clamp thus has AutoZero and CSlow
    // enabled, but Filter1 and GLeak disabled.
    for (int32_t i : {SearchMode, AutoCFast, AutoCSlow, CSlow2, GetCSlow2, SubtractCSlow2,
                      AutoRsComp, AutoZero})
      SetEnabled(i, vc);
    for (int32_t i : {Filter1, AutoGLeak, TrackGLeak, CapTrack, CFastError, CSlowError})
      SetEnabled(i, sv);
    for (int32_t i : {GLeak, RSeries2, ExtScale}) SetEnabled(i, k4);
    for (int32_t i : {CSlow, CSlowRange, LFVCVmembTau, AmplItem::Reset}) SetEnabled(i, k4 || k300);
    SetEnabled(StimFilter, k4 ? vc : true);
    SetEnabled(Ipip1, true);
    SetEnabled(Vmon1, true);
    SetEnabled(CCSpeed, ccFastAllowed);
    if ((k4 && !KorvControl::IsOptionY()) || k300)
      SetCaption(RsCompH, vc ? "Rs Comp" : "Bridge");
  }
  if (AmplPanelLinks::Get().enableZap) AmplPanelLinks::Get().enableZap();
  AmplCommon::UpdateGainEntries();
  AmplCommon::ExtScaleRefresh();
  return ModDialog::RefreshAll(gDialog);
}

void UpdateFilter2Enable(bool refresh) {
  if (!IsOpen() || Family() != 0) return;
  const KorvState& s = S();
  bool allowed = false;
  // Kinds 0 and 1 need a Filter1 other than 3, kinds 3 and 4 do not depend on it, and any other
  // kind, "Bypass" with its 2 included, disables the item. Monitor selection -3 disables it in
  // every case.
  switch (s.Filter2Kind) {
    case 0:
    case 1: allowed = s.Filter1 != 3; break;
    case 3:
    case 4: allowed = true; break;
    default: allowed = false; break;
  }
  SetEnabled(Filter2, allowed && AmplPanel::GetState().monitorSelection != -3);
  if (refresh) Redraw(Filter2);
}

void UpdateListEntries(bool refresh) {
  const uint8_t family = Family();
  if (family == 3) return;
  const KorvState& s = S();
  if (family != 0) {
    SetEnabled(CCGain, false);
  } else if (s.Mode == 2) {
    SetEnabled(CCGain, false);
  } else {
    SetEnabled(CCGain, true);
    if (IsList(CCGain)) {
      ModDialog::EnableListEntry(gDialog, CCGain, 1, s.HasCc01 != 0);
      ModDialog::EnableListEntry(gDialog, CCGain, 2, s.HasCc1 != 0);
      ModDialog::EnableListEntry(gDialog, CCGain, 3, s.HasCc10 != 0);
      ModDialog::EnableListEntry(gDialog, CCGain, 4, s.HasCc10 != 0);
    }
  }
  if (family == 0 && !KorvControl::IsOptionY() && IsList(RsMode)) {
    const bool hi = s.GainRange == 2;
    const bool vc = legacy::Amplifier::GetRecordingMode() != 4;
    const bool big = s.CcGainIndex == 2 || s.CcGainIndex == 3;
    // In gain range 2 all four times are off and only "Off" can be chosen. Below that, voltage
    // clamp allows all four. In mode 4 a CcGainIndex of 3 leaves entries 4 and 5, while an index
    // of 0 leaves entries 2, 3 and 5.
    ModDialog::EnableListEntry(gDialog, RsMode, 2, !hi && (vc || !big));
    ModDialog::EnableListEntry(gDialog, RsMode, 3, !hi && (vc || !big));
    ModDialog::EnableListEntry(gDialog, RsMode, 4, !hi && (vc || big));
    ModDialog::EnableListEntry(gDialog, RsMode, 5, !hi);
  }
  if (refresh) {
    Redraw(CCGain);
    Redraw(LFVCVmembTau);
    Redraw(RsMode);
  }
}

void UpdateCSlowRangeEntries() {
  if (!IsList(CSlowRange)) return;
  const KorvState& s = S();
  // The 30 and 100 pF ranges need both the normal C-fast range and the normal stimulus range; 1000
  // pF depends only on the gain range. Entry 1, "Off", is never touched here.
  const bool normal = !s.CFastExtended && !s.ExtStimRangeOn;
  ModDialog::EnableListEntry(gDialog, CSlowRange, 2, normal);
  ModDialog::EnableListEntry(gDialog, CSlowRange, 3, normal);
  ModDialog::EnableListEntry(gDialog, CSlowRange, 4, s.GainRange != 2);
}

void BindAmplSelectors() {
  if (Family() != 0) return;
  for (int32_t n = 1; n <= Korv4Layout::ShownAmplifiers(); ++n) {
    ItemRecType* item = Item(Ampl1 + n - 1);
    if (item && item->ItemKind != kNone) item->FrameProc = &ShowAmplSelector;
  }
}

void ShowAmplSelector(int16_t item) {
  const int32_t n = item - Ampl1 + 1;
  if (n < 1 || n > 8) return;
  // AmplifierNumber counts from 0 and the selectors from 1, so number 2 lights selector 3. The
  // value is derived anew at each drawing, so a redraw is enough after another amplifier is
  // selected.
  SetValue(item, n == S().AmplifierNumber + 1 ? 1 : 0);
  if (Value(Clipping1 + n - 1) != 0) Redraw(Clipping1 + n - 1);
}

void InstallHooks() {
  // Starts from the current hooks, so that entries filled by other modules survive when the whole
  // table is written back. The second table below is handled in the same way.
  AmplInit::Hooks a = AmplInit::CurrentHooks();
  a.openDialog = &OpenWithGuard;
  a.closeDialog = &CloseDialog;
  a.refreshDialog = [] { ModDialog::RefreshAll(gDialog); };
  a.setCurrentInput = [](int32_t ad) { AmplPanel::SelectMonitor(ad, true); };
  a.setPanelMode = &AmplPanel::ApplyMode;
  AmplInit::SetHooks(a);

  legacy::Amplifier::Hooks h = legacy::Amplifier::CurrentHooks();
  h.stepGain = &AmplPanel::StepGain;
  // The 0-based list value, and 0 when the dialog has no gain item.
  h.gainIndex = [] { return uint8_t(Value(Gain)); };
  h.dialogOpen = &IsOpen;
  h.syncPanelState = [](bool) { AmplPanel::SyncPanelState(); };
  h.changeHolding = &AmplPanel::StepHolding;
  h.selectCcGain = &AmplCommon::SetCCGain;
  h.autoCFast = &AmplCommon::RetryAutoCFast;
  h.autoCSlow = &AmplCommon::RetryAutoCSlow;
  h.autoRsComp = &AmplCommon::AutoRsComp;
  h.refreshItem = &Redraw;
  h.selectMonitor = [](int32_t ad) { AmplPanel::SelectMonitor(ad, true); };
  h.recomputeHoldingDa = &AmplPanel::UpdateVzeroDac;
  h.periodicMeasurement = [] {
    AmplCommon::CapTrackTick();
    AmplPanel::TrackZeroIfDue();
  };
  legacy::Amplifier::SetHooks(h);

  KorvInit::SetGainListProc(&IsOpen, &ApplyGainGroups);
}

}  // namespace AmplWindow

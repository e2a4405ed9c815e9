/*
 * Fills the Amplifier dialog with this amplifier's controls and connects them to the state record,
 * the panel core and VekoControl. DefineItems comes first, because binding, list filling and
 * number formats skip items that are not defined. Most controls are bound to a field of the state
 * record, and their procedure then passes the new value on; controls without a field keep a value
 * of their own, which a show procedure sets from the current state. UpdateEnabling and
 * ShowCompItems decide from the mode and the compensation electrode what can be used and seen.
 */
#include "amplifier/drivers/VekoPanelItems.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "acquisition/Boards.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplWindow.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/drivers/VekoAlert.h"
#include "amplifier/drivers/VekoBoard.h"
#include "amplifier/drivers/VekoChannels.h"
#include "amplifier/drivers/VekoControl.h"
#include "amplifier/drivers/VekoInit.h"
#include "amplifier/drivers/VekoMenu.h"
#include "amplifier/drivers/VekoPanel.h"
#include "amplifier/drivers/VekoScale.h"
#include "amplifier/drivers/VekoStateText.h"
#include "base/ModDialog.h"
#include "base/ServiceHooks.h"

namespace VekoPanel {
namespace {

using ModDialog::kButton;
using ModDialog::kCheckBox;
using ModDialog::kFramedBool;
using ModDialog::kFramedNumber;
using ModDialog::kDrag;
using ModDialog::kLabel;
using ModDialog::kList;
using ModDialog::kSwitch;

// Bound directly to the dialog's TC items, which have no change procedure: an edit lands here and
// nothing is sent. Leak() hands the same record to other code.
LeakTiming gLeak;
// Taken from BoardOption when the items are defined, so that lists and enabling agree with the
// items that exist even if the option changes later.
bool gOption = false;

VekoStateRec& ItemsState() { return VekoControl::State(); }
ModDialog::DialogRecType& D() { return AmplWindow::Dialog(); }

void Def(int32_t i, int32_t kind, const char* name, const char* label = "") {
  // Labels and framed displays cannot be operated by the user, so the macro argument is false for
  // them and true for the other kinds.
  const bool macro = kind != kLabel && kind != kFramedNumber && kind != kFramedBool;
  ModDialog::DefineItem(D(), i, kind, name, macro, label);
}

void Bind(int32_t i, void* variable, uint8_t pointerKind, ModDialog::Proc change,
          ModDialog::Proc update = nullptr) {
  // Lets BindItems name the option items without testing for the option: one that was not defined
  // is passed over.
  if (!AmplWindow::Defined(i)) return;
  ModDialog::BindItem(D(), i, variable, change, update);
  // The pointer kind tells the dialog the type behind the pointer, so it must match the variable.
  // Without a variable the item uses its own long real buffer, hence that kind.
  if (ModDialog::ItemRecType* item = AmplWindow::Item(i))
    item->PointerKind = variable ? pointerKind : uint8_t(ModDialog::kLongReal);
}
void BindByte(int32_t i, uint8_t* v, ModDialog::Proc change) { Bind(i, v, ModDialog::kByte, change); }
void BindReal(int32_t i, double* v, ModDialog::Proc change) { Bind(i, v, ModDialog::kLongReal, change); }
void BindOwn(int32_t i, ModDialog::Proc change, ModDialog::Proc update = nullptr) {
  Bind(i, nullptr, ModDialog::kLongReal, change, update);
}
double ItemValue(int32_t i) { return AmplWindow::Value(i); }
// Writes the item's own buffer, for items bound to no variable; nothing is redrawn here.
void Own(int32_t i, double v) {
  if (ModDialog::ItemRecType* item = AmplWindow::Item(i)) item->LRealBuffer = v;
}
void RefreshItems(int32_t i) {
  if (D().IsOpen) ModDialog::RefreshItem(D(), i);
}
// Looks at the panel's flag, not at TuneMode in the record, which a measurement switches on for a
// moment even while the panel is in Clamp.
bool Tuning() { return State().Tune; }
bool Active() { return State().Tune || State().Clamp; }

void Fill(int32_t i, const char* caption, std::initializer_list<const char*> entries) {
  if (!AmplWindow::Defined(i)) return;
  ModDialog::ClearList(D(), i, caption);
  for (const char* e : entries) ModDialog::AppendListEntry(D(), i, e);
}

// The item procedures.
void OnGain() { SetGain(); }
void OnTune() { Tune(); }
void OnClamp() { Clamp(); }
void OnOff() { Off(); }
void OnVC() { SetVoltageClamp(); }
void OnCC() { SetCurrentClamp(); }
// The switches take their display from the panel state and not from the click, so after a refused
// Clamp the Clamp switch shows off again.
void ShowTune() { Own(kItemTuneMode, State().Tune); }
void ShowClamp() { Own(kItemClampMode, State().Clamp); }
void ShowVC() { Own(kItemVCMode, State().VoltageClampType); }
void ShowCC() { Own(kItemCCMode, !State().VoltageClampType); }
void OnStimFilter() {
  // The item is bound to this field, so the record already holds the user's choice when the
  // procedure runs; the call passes it on.
  VekoControl::SetStimFilter(ItemsState().StimFilter);
  legacy::Amplifier::UpdateMonitorChannels();
}
void OnVpel() {
  VekoControl::SetVpelOffset(ItemsState().VpelOffset);
  RefreshItems(kItemVpel);
}
void OnVcel() {
  VekoControl::SetVcelOffset(ItemsState().VcelOffset);
  RefreshItems(kItemVcel);
}
void OnVcomp() {
  VekoControl::SetVcompOffset(ItemsState().VcompOffset);
  RefreshItems(kItemVcomp);
}
// The numbers are those of SetTracking, where R-cel is 0 and R-pel is 1, the reverse of their
// order in the dialog.
void OnRpelTrack() { SetTracking(1, ItemValue(kItemRpelTrack) != 0); }
void OnRcelTrack() { SetTracking(0, ItemValue(kItemRcelTrack) != 0); }
void OnRcompTrack() { SetTracking(2, ItemValue(kItemRcompTrack) != 0); }
void OnClampCtrlOffset() { VekoControl::SetClampCtrlOffset(ItemValue(kItemClampCtrlOffset)); }
void ShowClampCtrlOffset() {
  // One control stands for two stored offsets, so it cannot be bound to either; the controller
  // type picks the one shown.
  Own(kItemClampCtrlOffset,
      VekoControl::ClampCtrlIsP() ? ItemsState().PClampCtrlOffset : ItemsState().PIClampCtrlOffset);
}
// In Tune the controller settings only change the state record; leaving Tune sends them.
void OnClampCtrlMode() {
  if (!ItemsState().TuneMode) VekoControl::SetClampCtrlMode(ItemsState().ClampCtrlMode);
  // The time constant is usable with a controller other than P, so a change of mode has to renew
  // the enabling.
  UpdateEnabling();
}
void OnClampCtrlGain() {
  // A live clamp gets its new gain through the ramp, not in one jump.
  if (!ItemsState().TuneMode) RampClampCtrlGain(ItemsState().ClampCtrlGain);
}
void OnClampCtrlTau() {
  if (!ItemsState().TuneMode) VekoControl::SetClampCtrlTau(ItemsState().ClampCtrlTau);
}
void OnEnableVcel() { VekoControl::EnableVcel(); }
// Inverted: the switch is on while V-cel is disabled.
void ShowEnableVcel() { Own(kItemEnableVcel, !ItemsState().VcelEnabled); }
void OnCompCtrlGain() { VekoControl::SetCompCtrlGain(ItemsState().CompCtrlGain); }
void OnCompCtrlTau() { VekoControl::SetCompCtrlTau(ItemsState().CompCtrlTau); }
void OnEnableVcomp() { VekoControl::EnableVcomp(); }
void OnCompScale() { VekoControl::SetCompScale(ItemsState().CompScale); }
void OnCompScaleOffset() { VekoControl::SetCompScaleOffset(ItemValue(kItemCompScaleOffset)); }
void OnCompSource() { VekoControl::SetCompSource(ItemsState().CompSource); }
void OnCompCtrlOffset() { VekoControl::SetCompCtrlOffset(ItemValue(kItemCompCtrlOffset)); }
void ShowCompCtrlOffset() {
  Own(kItemCompCtrlOffset,
      VekoControl::CompCtrlIsP() ? ItemsState().PCompCtrlOffset : ItemsState().PICompCtrlOffset);
}
void OnReset() { Initialize(); }
void OnClear() { ClearOffsets(); }
void OnMux() { VekoControl::SetMuxChannel(ItemsState().Mux); }
void OnTestStim() { VekoControl::SetTestStim(ItemsState().TestStim); }

void SetItemEnabled(int32_t i, bool on) {
  ModDialog::ItemRecType* item = AmplWindow::Item(i);
  // Hidden items are passed over and keep their old enabling, so items must be made visible before
  // this is called for them.
  if (!item || item->ItemKind == ModDialog::kNone || !item->Visible) return;
  // Without this test each call of UpdateEnabling would redraw all its items, changed or not.
  if (item->Enabled == on) return;
  AmplWindow::SetEnabled(i, on);
  RefreshItems(i);
}

// Step and limits are given in the unit of the variable, and the factor leads to the displayed
// one: for the offsets a step of 0.0001 with a factor of 1000 is 0.1 mV, which suits the single
// decimal.
void Format(int32_t i, const char* unit, int32_t mode, int32_t width, int32_t digits,
            double step, double minimum, double maximum, double factor, int32_t zeroMode = 0) {
  if (!AmplWindow::Defined(i)) return;
  ModDialog::SetItemNumber(D(), i, unit, mode, ModDialog::kLongReal, width, digits, step,
                           minimum, maximum, factor, true, zeroMode);
}

// The position is the filter code kept in CurrentFilter, from 0 for 1 Hz to 21 for 20 kHz.
// Reordering or inserting an entry would make stored codes select another filter than the text
// says.
const char* const kCurrentFilters[] = {
    "1 Hz",   "2 Hz",   "3 Hz",    "5 Hz",    "7 Hz",    "10 Hz",   "20 Hz",   "30 Hz",
    "50 Hz",  "70 Hz",  "100 Hz",  "200 Hz",  "300 Hz",  "500 Hz",  "700 Hz",  "1.0 kHz",
    "2.0 kHz", "3.0 kHz", "5.0 kHz", "7.0 kHz", "10 kHz", "20 kHz"};

}  // namespace

LeakTiming& Leak() { return gLeak; }

void DefineItems() {
  // Read once here. FillLists and UpdateEnabling use the stored value, so they have to run after
  // this.
  gOption = BoardOption();
  const bool o = gOption;
  Def(kItemModeH, kLabel, "ModeH", "V Monitor");
  Def(kItemHighVoltage, kFramedBool, "HighVoltage", "HV");
  Def(kItemGain, kList, "Gain");
  Def(kItemVcompMon, kList, "VcompMon");
  Def(kItemTuneMode, kSwitch, "TuneMode", "Tune");
  Def(kItemClampMode, kSwitch, "ClampMode", "Clamp");
  Def(kItemClampOff, kButton, "ClampOff", "Off");
  Def(kItemVCMode, kSwitch, "VCMode", "Voltage Clamp");
  Def(kItemCCMode, kSwitch, "CCMode", "Current Clamp");
  Def(kItemCurrFilterH, kLabel, "CurrFilterH", "Current Filter");
  Def(kItemCurrFilter, kList, "CurrFilter");
  Def(kItemStimFilter, kList, "StimFilter");
  Def(kItemZeroVpel, kButton, "ZeroVpel", "V-pel");
  Def(kItemVpel, kDrag, "Vpel");
  Def(kItemRpel, kButton, "Rpel", "R-pel");
  Def(kItemRpelValue, kFramedNumber, "RpelValue");
  Def(kItemRpelTrack, kCheckBox, "RpelTrack", "Track");
  // The controller offset, the Auto button and the mux, test stimulus, TC and debug items exist
  // with the option only; code that touches them elsewhere must go through a check that they are
  // defined.
  if (o) Def(kItemClampCtrlOffset, kDrag, "ClampCtrlOffset");
  Def(kItemClampCtrlMode, kList, "ClampCtrlMode");
  Def(kItemClampCtrlGain, kDrag, "ClampCtrlGain");
  Def(kItemClampCtrlTau, kDrag, "ClampCtrlTau");
  Def(kItemZeroVcel, kButton, "ZeroVcel", "V-cel");
  Def(kItemVcel, kDrag, "Vcel");
  Def(kItemEnableVcel, kSwitch, "EnableVcel", "E");
  if (o) Def(kItemClampAuto, kButton, "ClampAuto", "Auto");
  Def(kItemRcel, kButton, "Rcel", "R-cel");
  Def(kItemRcelValue, kFramedNumber, "RcelValue");
  Def(kItemRcelTrack, kCheckBox, "RcelTrack", "Track");
  Def(kItemCompCtrlH, kLabel, "CompCtrlH", "Comp. Controller");
  Def(kItemCompCtrlMode, kList, "CompCtrlMode");
  Def(kItemCompCtrlGainH, kLabel, "CompCtrlGainH", "Gain");
  Def(kItemCompCtrlGain, kDrag, "CompCtrlGain");
  Def(kItemCompCtrlTauH, kLabel, "CompCtrlTauH", "Tau");
  Def(kItemCompCtrlTau, kDrag, "CompCtrlTau");
  Def(kItemZeroVcomp, kButton, "ZeroVcomp", "V-comp");
  Def(kItemVcomp, kDrag, "Vcomp");
  Def(kItemEnableVcomp, kButton, "EnableVcomp", "E");
  Def(kItemRcomp, kButton, "Rcomp", "R-comp");
  Def(kItemRcompValue, kFramedNumber, "RcompValue");
  Def(kItemRcompTrack, kCheckBox, "RcompTrack", "Track");
  Def(kItemCompScaleH, kLabel, "CompScaleH", "Scale");
  Def(kItemCompScale, kDrag, "CompScale");
  Def(kItemCompScaleOffset, kDrag, "CompScaleOffset");
  Def(kItemCompSourceH, kLabel, "CompSourceH", "Source");
  Def(kItemCompSource, kList, "CompSource");
  Def(kItemCompCtrlOffsetH, kLabel, "CompCtrlOffsetH", "Ctrl. Offset");
  Def(kItemCompCtrlOffset, kDrag, "CompCtrlOffset");
  Def(kItemReset, kButton, "VekoReset", "Reset");
  Def(kItemClear, kButton, "Clear", "Clear");
  // The state print: the panel's own "State" button reaches it.
  Def(kItemPrintState, kButton, "PrintState", "State");
  if (o) {
    Def(kItemMuxList, kList, "MuxList");
    Def(kItemTestStim, kList, "TestStim");
    Def(kItemTCShiftH, kLabel, "TCShiftH", "Shift");
    Def(kItemTCScaleH, kLabel, "TCScaleH", "Scale");
    Def(kItemTCShift, kDrag, "TCShift");
    Def(kItemTCScale, kDrag, "TCScale");
    Def(kItemTCAmp1, kDrag, "TCAmp1");
    Def(kItemTCTau1, kDrag, "TCTau1");
    Def(kItemTCAmp2, kDrag, "TCAmp2");
    Def(kItemTCTau2, kDrag, "TCTau2");
    Def(kItemDebugWrite, kCheckBox, "DebugWrite", "Debug Write");
  }
  // These three buttons are not defined in this method; they just get their captions for this
  // amplifier.
  AmplWindow::SetCaption(kItemSetup, "Set-up");
  AmplWindow::SetCaption(kItemNewCell, "New Cell");
  AmplWindow::SetCaption(kItemZeroOffsets, "Zero Offsets");
}

// The dialog keeps pointers into the state record and into gLeak, so both have to stay at their
// address while the items are bound. BindByte and BindReal must match the type of the field, since
// the dialog writes through the pointer.
void BindItems() {
  BindByte(kItemGain, &ItemsState().GainIndex, &OnGain);
  BindByte(kItemVcompMon, &ItemsState().VcSource, &ApplyVcSource);
  BindOwn(kItemTuneMode, &OnTune, &ShowTune);
  BindOwn(kItemClampMode, &OnClamp, &ShowClamp);
  BindOwn(kItemClampOff, &OnOff);
  BindOwn(kItemVCMode, &OnVC, &ShowVC);
  BindOwn(kItemCCMode, &OnCC, &ShowCC);
  BindByte(kItemCurrFilter, &ItemsState().CurrentFilter, &SetCurrentFilterCode);
  BindByte(kItemStimFilter, &ItemsState().StimFilter, &OnStimFilter);
  BindOwn(kItemZeroVpel, &ZeroVpel);
  BindReal(kItemVpel, &ItemsState().VpelOffset, &OnVpel);
  BindOwn(kItemRpel, &MeasureRpel);
  // The resistance values have no change procedure: the measurements write the field and refresh
  // the item.
  BindReal(kItemRpelValue, &ItemsState().Rpel, nullptr);
  BindOwn(kItemRpelTrack, &OnRpelTrack);
  BindOwn(kItemClampCtrlOffset, &OnClampCtrlOffset, &ShowClampCtrlOffset);
  BindByte(kItemClampCtrlMode, &ItemsState().ClampCtrlMode, &OnClampCtrlMode);
  BindReal(kItemClampCtrlGain, &ItemsState().ClampCtrlGain, &OnClampCtrlGain);
  BindReal(kItemClampCtrlTau, &ItemsState().ClampCtrlTau, &OnClampCtrlTau);
  BindOwn(kItemZeroVcel, &ZeroVcel);
  BindReal(kItemVcel, &ItemsState().VcelOffset, &OnVcel);
  BindOwn(kItemEnableVcel, &OnEnableVcel, &ShowEnableVcel);
  BindOwn(kItemClampAuto, &ClampAutoTestStim);
  BindOwn(kItemRcel, &MeasureRcel);
  BindReal(kItemRcelValue, &ItemsState().Rcel, nullptr);
  BindOwn(kItemRcelTrack, &OnRcelTrack);
  BindByte(kItemCompCtrlMode, &ItemsState().CompCtrlMode, &CompCtrlModeChanged);
  BindReal(kItemCompCtrlGain, &ItemsState().CompCtrlGain, &OnCompCtrlGain);
  BindReal(kItemCompCtrlTau, &ItemsState().CompCtrlTau, &OnCompCtrlTau);
  BindOwn(kItemZeroVcomp, &ZeroVcomp);
  BindReal(kItemVcomp, &ItemsState().VcompOffset, &OnVcomp);
  BindOwn(kItemEnableVcomp, &OnEnableVcomp);
  BindOwn(kItemRcomp, &MeasureRcomp);
  BindReal(kItemRcompValue, &ItemsState().Rcomp, nullptr);
  BindOwn(kItemRcompTrack, &OnRcompTrack);
  BindReal(kItemCompScale, &ItemsState().CompScale, &OnCompScale);
  BindOwn(kItemCompScaleOffset, &OnCompScaleOffset);
  BindByte(kItemCompSource, &ItemsState().CompSource, &OnCompSource);
  BindOwn(kItemCompCtrlOffset, &OnCompCtrlOffset, &ShowCompCtrlOffset);
  BindOwn(kItemReset, &OnReset);
  BindOwn(kItemClear, &OnClear);
  BindByte(kItemMuxList, &ItemsState().Mux, &OnMux);
  BindByte(kItemTestStim, &ItemsState().TestStim, &OnTestStim);
  BindReal(kItemTCShift, &gLeak.TCShift, nullptr);
  BindReal(kItemTCScale, &gLeak.TCScale, nullptr);
  BindReal(kItemTCAmp1, &gLeak.TCAmp1, nullptr);
  BindReal(kItemTCTau1, &gLeak.TCTau1, nullptr);
  BindReal(kItemTCAmp2, &gLeak.TCAmp2, nullptr);
  BindReal(kItemTCTau2, &gLeak.TCTau2, nullptr);
  Bind(kItemDebugWrite, VekoBoard::DebugWriteVariable(), ModDialog::kBoolean, nullptr);
  Bind(kItemPrintState, nullptr, ModDialog::kLongReal, &PrintState);
  // Runs after the bindings because it reads the monitor source back through its item. The two
  // calls after it give the offset items, which have no variable, their first value.
  ShowCompItems();
  ShowClampCtrlOffset();
  ShowCompCtrlOffset();
  VekoAlert::Open();
}

// The argument high is the last usable index of text, so the size passed on is one more: 31 for a
// buffer of 32. A factor of 10 with a sense resistance of 100000 gives 1.0 with one decimal; with
// 10000 it gives 0.100 with three.
void GainEntryText(int32_t index, char* text, int32_t high) {
  uint16_t code = 0;
  double factor = 0;
  VekoScale::GainTableEntry(index, code, factor);
  const double sense = VekoScale::Consts().SenseResistance;
  std::snprintf(text, size_t(high) + 1, "%7.*f", sense >= 95000 ? 1 : 3, factor * sense * 1e-6);
}

void FillLists() {
  const bool o = gOption;
  if (AmplWindow::Defined(kItemGain)) {
    // The literal is split because a hex escape takes in all hex digits that follow, and the A
    // would otherwise become part of the escape.
    ModDialog::ClearList(D(), kItemGain, " V/\xB5" "A");
    // One entry for each gain index in rising order, because the item stores the position chosen
    // as GainIndex.
    for (int32_t g = 0; g <= VekoControl::kMaxGainIndex; ++g) {
      char text[32];
      GainEntryText(g, text, 31);
      ModDialog::AppendListEntry(D(), kItemGain, text);
    }
  }
  if (AmplWindow::Defined(kItemCurrFilter)) {
    ModDialog::ClearList(D(), kItemCurrFilter, "");
    for (const char* f : kCurrentFilters) ModDialog::AppendListEntry(D(), kItemCurrFilter, f);
  }
  Fill(kItemMuxList, "",
       {"Mux: SETP", "Mux: VPEL", "Mux: ICEL", "Mux: OS_VPEL", "Mux: OS_ICEL", "Mux: OS_VCEL",
        "Mux: ERR_CTRL_A", "Mux: CTRL_A", "Mux: FILTER_SECT1", "Mux: IM_FILTER", "Mux: ICOMP",
        "Mux: OS_ICOMP", "Mux: OS_VCOMP", "Mux: ERR_CTRL_B", "Mux: CTRL_B", "Mux: TEST_STIM"});
  Fill(kItemTestStim, "",
       {"TestStim: Ext_Int", "TestStim: Int_Ext", "TestStim: Int_Int", "TestStim: Ext_Ext",
        "TestStim: Ground_Int", "TestStim: Ground_Ext"});
  // The test modes stand at the end, so P and PI keep the same codes with and without the option.
  // In the clamp list P is 0, while the compensation list begins with Off and has P at 1.
  if (o) {
    Fill(kItemClampCtrlMode, "", {"P", "PI", "P test", "PI test"});
    Fill(kItemCompCtrlMode, "", {"Off", "P", "PI", "P test", "PI test"});
  } else {
    Fill(kItemClampCtrlMode, "", {"P", "PI"});
    Fill(kItemCompCtrlMode, "", {"Off", "P", "PI"});
  }
  Fill(kItemCompSource, "", {"TEST_STIM", "I-cel"});
  Fill(kItemStimFilter, "",
       {"Off", "50 \xB5s", "70 \xB5s", "100 \xB5s", "150 \xB5s", "200 \xB5s", "300 \xB5s",
        "500 \xB5s", "700 \xB5s", "1 ms", "3 ms"});
  // The order gives the source code: 0 is V-cel and 1 is V-comp, as DetectOpenLoop and PrintState
  // read it.
  Fill(kItemVcompMon, "", {"Monitor V-cel", "Monitor V-comp"});
}

void SetNumberFormats() {
  const VekoScale::Constants& c = VekoScale::Consts();
  // All offsets share one format; the limits of 0.512 either way show as 512 mV.
  for (int32_t i : {kItemVpel, kItemVcel, kItemVcomp, kItemClampCtrlOffset, kItemCompCtrlOffset,
                    kItemCompScaleOffset})
    Format(i, "mV", 1, 9, 1, 0.0001, -0.512, 0.512, 1000);
  // The lower limit is the gain Clamp starts with from Off, so the user cannot enter less than the
  // start of the ramp.
  Format(kItemClampCtrlGain, "", 1, 9, 1, 0.1, c.MinClampCtrlGain, 256, 1);
  // Stored in seconds and shown in microseconds: the step of 4e-5 is 40 and the upper limit of
  // 0.01 is 10000.
  Format(kItemClampCtrlTau, "\xB5s", 1, 9, 0, 4e-5, 0, 0.01, 1e6);
  Format(kItemCompCtrlTau, "\xB5s", 1, 9, 0, 4e-5, 0, 0.01, 1e6);
  Format(kItemCompScale, "", 1, 9, 3, 0.005, 0.1, 1000, 1);
  Format(kItemCompCtrlGain, "", 1, 9, 1, 0.1, c.MinCompCtrlGain, 255, 1);
  Format(kItemTCShift, "\xB5s", 1, 9, 0, 1e-6, -10, 10, 1e6);
  Format(kItemTCScale, "", 1, 9, 3, 0.001, -100000, 100000, 1);
  Format(kItemTCAmp1, "", 1, 9, 3, 0.001, -10, 10, 1);
  Format(kItemTCAmp2, "", 1, 9, 3, 0.001, -10, 10, 1);
  Format(kItemTCTau1, "ms", 1, 9, 1, 0.0001, 0, 999, 1000);
  Format(kItemTCTau2, "ms", 1, 9, 1, 0.0001, 0, 999, 1000);
  for (int32_t i : {kItemRpelValue, kItemRcelValue, kItemRcompValue}) SetValueFormats(i);
}

// The layer's amplifier count is 1 for this amplifier: only the first item gets the format.
void SetValueFormats(int32_t firstItem) {
  // The limits are the range of a single-precision number, so in practice they leave a measured
  // resistance unbounded.
  Format(firstItem, "O", 3, 6, 6, 1, -3.402823466385288e38, 3.402823466385288e38, 1, 2);
}

// Offsets are adjustable in Tune, the controllers and measurements in Tune and Clamp, and in Off
// all of these are disabled. It has to be called again after a change of mode, controller type or
// compensation electrode.
void UpdateEnabling() {
  const bool t = Tuning(), a = Active(), comp = ItemsState().CompElectrode;
  const bool p = VekoControl::ClampCtrlIsP(), pc = VekoControl::CompCtrlIsP();
  for (int32_t i : {kItemZeroVpel, kItemVpel, kItemZeroVcel, kItemVcel, kItemZeroVcomp, kItemClear})
    SetItemEnabled(i, t);
  // With the option the controller offset can also be changed while clamped; without it the item
  // is not defined and the call does nothing.
  SetItemEnabled(kItemClampCtrlOffset, t || (a && gOption));
  for (int32_t i : {kItemClampAuto, kItemRpel, kItemRcel, kItemRpelValue, kItemRcelValue,
                    kItemRpelTrack, kItemRcelTrack, kItemEnableVcel, kItemClampCtrlMode,
                    kItemClampCtrlGain, kItemStimFilter, kItemCurrFilter})
    SetItemEnabled(i, a);
  // A purely proportional controller has no integral part, so its time constant is disabled.
  SetItemEnabled(kItemClampCtrlTau, a && !p);
  if (!comp) return;
  SetItemEnabled(kItemVcomp, t);
  for (int32_t i : {kItemRcomp, kItemRcompValue, kItemRcompTrack, kItemCompCtrlMode,
                    kItemCompCtrlGain, kItemCompScale, kItemCompCtrlOffset, kItemCompScaleOffset})
    SetItemEnabled(i, a);
  SetItemEnabled(kItemCompCtrlTau, a && !pc);
}

void ShowCompItems() {
  const bool comp = ItemsState().CompElectrode;
  // Relies on the item numbers: whatever is defined between these two is shown or hidden as one
  // block, so a new item numbered in this range disappears with the compensation electrode.
  for (int32_t i = kItemRcomp; i <= kItemCompCtrlH; ++i)
    if (AmplWindow::Defined(i)) AmplWindow::SetVisible(i, comp);
  if (AmplWindow::Defined(kItemModeH)) AmplWindow::SetVisible(kItemModeH, comp);
  // Without the electrode the compensation controller is switched off too, so it cannot go on
  // running behind hidden controls.
  if (!comp) VekoControl::SetCompCtrlMode(0);
  ApplyVcSource();
}

void CompElectrodeChanged(bool on) {
  ItemsState().CompElectrode = on;
  // With the dialog closed the record is enough, because BindItems calls ShowCompItems for the new
  // state.
  if (!D().IsOpen) return;
  // Must come before UpdateEnabling, which passes over items that are still hidden.
  ShowCompItems();
  UpdateEnabling();
  NameChannels();
}

void CompCtrlModeChanged() {
  // The item has already written the new mode into the record. A refusal sets it back to 0 before
  // it is sent below, so choosing PI without an electrode ends as Off. With no board open neither
  // check is made.
  if (ItemsState().CompCtrlMode != 0 && Boards::State() != 0) {
    if (!ItemsState().CompElectrode) {
      AmplAlert::Ok("Cannot be activated: no compensation electrode detected!");
      ItemsState().CompCtrlMode = 0;
    } else if (!VekoScale::Scale().HasCompElectrode) {
      ItemsState().CompCtrlMode = 0;
      AmplAlert::Choice(
          "Scale parameters for compensation electrode are invalid.\r\nThe amplifier has to be "
          "re-calibrated.",
          "OK", "", "", 1);
    }
  }
  VekoControl::SetCompCtrlMode(ItemsState().CompCtrlMode);
  UpdateEnabling();
  // Brings the list back to Off when the choice was refused above.
  RefreshItems(kItemCompCtrlMode);
}

void ApplyVcSource() {
  const int32_t shown = AmplWindow::Defined(kItemVcompMon) ? int32_t(ItemValue(kItemVcompMon))
                                                           : int32_t(ItemsState().VcSource);
  // Without a compensation electrode the source is 0, V-cel, whatever the list says.
  VekoControl::SetVcSource(ItemsState().CompElectrode ? shown : 0);
}

void SetCurrentFilterCode() {
  // The list gives a code while the control call takes a frequency, so the code is translated
  // first.
  VekoControl::SetCurrentFilter(VekoControl::FilterFrequency(ItemsState().CurrentFilter));
  legacy::Amplifier::UpdateMonitorChannels();
  // Redraws the list from the record after the call.
  RefreshItems(kItemCurrFilter);
}

// The internal test stimulus reaches the hardware even in Tune.
void ClampAutoTestStim() {
  // Both values are borrowed and must be put back as they were. TuneMode is cleared in the record
  // alone, because going through SetTuneState or Off would change the panel's mode.
  const bool tune = ItemsState().TuneMode;
  const bool output = HoldingOutput();
  ItemsState().TuneMode = false;
  SetHoldingOutput(true);
  // Position 2 of the test stimulus list, Int_Int; the refresh makes the list show it.
  VekoControl::SetTestStim(2);
  RefreshItems(kItemTestStim);
  ItemsState().TuneMode = tune;
  SetHoldingOutput(output);
  // The record says Tune again at this point; the call applies the tune state once more after the
  // stimulus was set outside it.
  if (tune) VekoControl::SetTuneMode(true);
}

void PrintState() {
  // Without the option the ordinary state text is printed. The option is asked for afresh here,
  // not taken from gOption, so this works before the items are defined.
  if (!BoardOption()) {
    VekoStateText::PrintCurrent();
    return;
  }
  const ServiceHooks::Table& n = ServiceHooks::Get();
  auto line = [&n](const std::string& t) { n.writeLine(t.c_str()); };
  auto number = [&n](const char* label, double v) {
    char text[64];
    // Twelve places with four decimals keep the numbers in one column: 0.01 prints as 1.0000E-02
    // after two spaces. The labels are padded to equal length for the same reason.
    std::snprintf(text, sizeof text, "%s%12.4E", label, v);
    n.writeLine(text);
  };
  const VekoStateRec& s = ItemsState();
  static const char* const kClamp[] = {"P", "PI", "P-test", "PI-test"};
  static const char* const kComp[] = {"off", "P", "PI", "P-test", "PI-test"};
  line("Software state: ");
  // The mode is checked against the table length before it is used as an index, so a value of 4 or
  // more prints as unknown instead of reading past the end.
  line(std::string("ClampCtrlMode:      ") + (s.ClampCtrlMode < 4 ? kClamp[s.ClampCtrlMode] : "unknown"));
  line(std::string("Active:  Clamp      ") + (s.ClampActive ? " TRUE" : "FALSE"));
  line(std::string("High Voltage:       ") + (s.HighVoltage ? " TRUE" : "FALSE"));
  line(std::string("Vcel is enabled:    ") + (s.VcelEnabled ? " TRUE" : "FALSE"));
  line(std::string("VC source:          ") +
       (s.VcSource == 0 ? "V-cel" : s.VcSource == 1 ? "V-comp" : "unknown"));
  number("P-ClampCtrlOffset:  ", s.PClampCtrlOffset);
  number("PI-ClampCtrlOffset: ", s.PIClampCtrlOffset);
  number("ClampCtrlGain:      ", s.ClampCtrlGain);
  number("ClampCtrlTau:       ", s.ClampCtrlTau);
  // The remaining lines describe the compensation controller and are left out when there is no
  // electrode for it.
  if (!s.CompElectrode) return;
  line(std::string("CompCtrlMode:      ") + (s.CompCtrlMode < 5 ? kComp[s.CompCtrlMode] : "unknown"));
  number("CompCtrlGain:       ", s.CompCtrlGain);
  number("CompCtrlTau:        ", s.CompCtrlTau);
  number("CompScale:          ", s.CompScale);
}

}  // namespace VekoPanel

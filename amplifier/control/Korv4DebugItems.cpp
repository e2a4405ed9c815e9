// The KORV 4 debug aid's items in the core "Amplifier" dialog. The amplifier window's form has
// no controls for them: they are reached by their control keys ("Amplifier_Korv4_IC12A"), as
// macros and protocols reach every item of the dialog.
#include <cstdint>

#include "amplifier/control/AmplWindow.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/control/Korv4Debug.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/control/MonitorUnits.h"
#include "base/ModDialog.h"
#include "interfaces/QUIBCache.h"

namespace Korv4Debug {
namespace {

using namespace ModDialog;

// Item numbers within the shared "Amplifier" dialog. Together with those in kRows they fill 190 to
// 225 without a gap, so a further item needs a number outside that span.
constexpr int32_t kTestMode = 190, kCCStimDacOffs = 225, kForceVrefX2 = 218, kInitHardware = 219,
                  kListState = 220, kIC2c = 209, kIC2d = 210, kIC45c = 211, kDebugWrite = 217,
                  kMuxChannel = 214, kTestDacPath = 215, kF2Source = 216, kAddress = 221, kAddressH = 222,
                  kSwitchItem = 223, kSwitchH = 224;

// The DAC rows: number item, its caption item (the number + 1, except RefGain), name, caption.
struct RowItem {
  int32_t item, caption;
  const char* name;
  const char* captionName;
  const char* text;
};
// Entries must stand in the order of DacRow, because the same index picks the item here and the
// DAC in WriteDacRow. The compiler does not check the order: swapping two lines would make one
// chip's item drive another chip.
constexpr RowItem kRows[kDacRows] = {
    {191, 192, "Korv4_IC12A", "Korv4_IC12AH", "IC12A - HFCompDac"},
    {193, 194, "Korv4_IC12B", "Korv4_IC12BH", "IC12B - GainTrimDac"},
    {195, 196, "Korv4_IC7A", "Korv4_IC7AH", "IC7A - FastFeedback"},
    {197, 198, "Korv4_IC7B", "Korv4_IC7BH", "IC7B - FastSeries"},
    {199, 200, "Korv4_IC8A", "Korv4_IC8AH", "IC8A - SlowFeedback"},
    {201, 202, "Korv4_IC8B", "Korv4_IC8BH", "IC8B - SlowSeries"},
    {203, 204, "Korv4_IC77B", "Korv4_IC77BH", "IC77B - CCOffsetDac"},
    {205, 206, "Korv4_IC25B", "Korv4_IC25BH", "IC25B - CSlowFracDac"},
    {207, 208, "Korv4_IC41B", "Korv4_IC41BH", "IC41B - RsCompDac"},
    {212, 213, "Korv4_RefGain", "Korv4_RefGainH", "RefGainTrimDac"},
};

// The items are bound to these variables: a change procedure carries an edited value to the model,
// and a show procedure copies the model's value back. 16 bits are enough for the largest row
// value, 4095.
int16_t gRow[kDacRows];
bool gTestMode = false, gDebugWrite = false, gForceVrefX2 = false, gIC2c = false, gIC2d = false,
     gIC45c = false;
int32_t gAddressItem = 0;
int32_t gSwitchValue = 0;
uint8_t gMux = 0, gTestDac = 0, gF2Source = 0;

DialogRecType& D() { return AmplWindow::Dialog(); }
void Def(int32_t i, int32_t kind, const char* name, bool macro, const char* caption = "") {
  DefineItem(D(), i, kind, name, macro, caption);
}
// DefineItems defines either all the items or none, so kAddress stands for the whole set. The
// second test matters when the aid was enabled only after the dialog had been defined.
bool Shown() { return Enabled() && AmplWindow::Defined(kAddress); }

void Number(int32_t item, int32_t pointerKind, int32_t width, int32_t digits, double minimum, double maximum) {
  SetItemNumber(D(), item, "", kIntegerMode, pointerKind, width, digits, 1.0, minimum, maximum, 1.0, false, 0);
}

// What the items show, from the model.
void ShowSwitchValue() {
  const int32_t a = Address();
  // The shadow has 48 words but Address has no upper limit, so the test prevents a read past the
  // end; address 60 shows 0.
  gSwitchValue = a < 48 ? KorvStorage::Registers()[a] : 0;
}
void ShowTestMode() { gTestMode = TestModeOn(); }
void ShowDebugWrite() { gDebugWrite = Korv4Board::DebugLog(); }
void ShowForceVrefX2() { gForceVrefX2 = KorvControl::ForceVrefX2(); }
void ShowGainFlags() {
  const int32_t f = GainSwitchFlags();
  gIC2c = (f & 1) != 0;
  gIC2d = (f & 2) != 0;
}
void ShowIC45c() { gIC45c = IC45c(); }
// Dialog procedures take no arguments, so the row is a template parameter and each row gets a
// function of its own.
template <int32_t R>
void ShowRow() {
  gRow[R] = int16_t(DacRowValue(DacRow(R)));
}

// Changes.
void OnTestMode() { SetTestMode(gTestMode); }
void OnDebugWrite() {
  Korv4Board::SetDebugLog(gDebugWrite);
  Refresh();
}
void OnCCStimDacOffs() { CalibrateCCStimDacOffs(); }
void OnForceVrefX2() { KorvControl::SetForceVrefX2(gForceVrefX2); }
void OnInitHardware() { InitHardware(); }
void OnListState() { ListState(); }
template <int32_t R>
void OnRow() {
  WriteDacRow(DacRow(R), gRow[R]);
  // Reading back shows what was stored after limiting: 300 for IC7A would come back as 255.
  ShowRow<R>();
}
void OnGainFlags() {
  // Both check boxes share this procedure and are sent together: IC2c off and IC2d on give 0 | 2 =
  // 2.
  SetGainSwitchFlags((gIC2c ? 1 : 0) | (gIC2d ? 2 : 0));
  ShowGainFlags();
}
void OnIC45c() { SetIC45c(gIC45c); }
void OnAddress() {
  SetAddress(gAddressItem);
  ShowSwitchValue();
  // The edit was made in the address item, so the value item has to be redrawn explicitly.
  AmplWindow::Redraw(kSwitchItem);
}
void OnSwitch() {
  WriteRegister(gSwitchValue);
  // WriteRegister may have limited the value: 40 for switch register 30 reads back as 15.
  ShowSwitchValue();
}
void OnMux() {
  KorvControl::SetMux(gMux);
  QUIBCache::Flush();
  // The monitor channel follows the multiplexer (named "Mux" unless it shows IMON).
  MonitorUnits::UpdateMonitorChannels();
}
void OnTestDac() {
  KorvControl::SetTestMode(gTestDac);
  QUIBCache::Flush();
}
void OnF2Source() {
  KorvControl::SetStimPath(gF2Source);
  QUIBCache::Flush();
}

// Expands the row numbers into two tables of function pointers, so that loops can pick a row's
// procedures by index. A new DacRow entry needs its number added to Rows, or the assertion below
// stops the build.
template <int32_t... R>
struct RowProcs {
  static constexpr Proc change[] = {&OnRow<R>...};
  static constexpr Proc show[] = {&ShowRow<R>...};
};
using Rows = RowProcs<0, 1, 2, 3, 4, 5, 6, 7, 8, 9>;
static_assert(sizeof Rows::change / sizeof(Proc) == kDacRows, "one procedure per DAC row");

}  // namespace

void DefineItems() {
  if (!Enabled())
    return;
  gDebugWrite = false;
  Def(kTestMode, kSwitch, "Korv4_TestMode", true, "Test Mode");
  Def(kDebugWrite, kSwitch, "Korv4_DebugWrite", true, "Debug Write");
  Def(kCCStimDacOffs, kButton, "Korv4_CCStimDacOffs", true, "CCStimDacOffset");
  Def(kForceVrefX2, kSwitch, "Korv4_ForceVrefX2", true, "Force VrefX2");
  Def(kInitHardware, kButton, "Korv4_InitHardware", true, "Init Hardware");
  Def(kListState, kButton, "Korv4_ListState", true, "List State");
  for (const RowItem& r : kRows) {
    Def(r.caption, kLabel, r.captionName, false, r.text);
    Def(r.item, kDrag, r.name, true);
  }
  Def(kIC2c, kCheckBox, "Korv4_IC2c", true, "IC2c");
  Def(kIC2d, kCheckBox, "Korv4_IC2d", true, "IC2d");
  Def(kIC45c, kCheckBox, "Korv4_IC45c", true, "IC45c");
  Def(kAddress, kDrag, "Korv4_Address", true);
  Def(kAddressH, kLabel, "Korv4_AddressH", false, "Switch Address");
  Def(kSwitchItem, kDrag, "Korv4_Switch", true);
  Def(kSwitchH, kLabel, "Korv4_SwitchH", false, "Switch State");
  Def(kMuxChannel, kList, "Korv4_MuxChannel", true);
  Def(kTestDacPath, kList, "Korv4_TestDacPath", true);
  Def(kF2Source, kList, "Korv4_F2Source", true);
}

void FillLists() {
  if (!Enabled() || !AmplWindow::Defined(kMuxChannel))
    return;
  // Emptied first so that a repeated call does not add the entries twice.
  ClearList(D(), kMuxChannel, "");
  // An entry's position, counted from 0, is the channel number handed to SetMux: IMON is the
  // fifteenth entry and so 14, the value of kImonChannel. Reordering the names would select other
  // channels than those shown.
  for (const char* t : {"VREF", "CSEEPROM", "PF10", "CSLOW", "PF1", "GND", "PROBEOUT", "FILTER1", "F2POL1", "CCAMP",
                        "VMON", "STIMBUF", "GSERIES", "TSTDAC", "IMON", "MVPA05"})
    AppendListEntry(D(), kMuxChannel, t);
  ClearList(D(), kTestDacPath, "");
  for (const char* t : {"TestDA Off", "TestDA ProbeOut", "TestDA OutAmp", "TestDA StimIn", "TestDA TestInt"})
    AppendListEntry(D(), kTestDacPath, t);
  ClearList(D(), kF2Source, "");
  for (const char* t : {"F2 from IMon", "F2 from Mux", "F2 from VMon"})
    AppendListEntry(D(), kF2Source, t);
}

// Fills the variables without redrawing anything, so it does not need the items to be defined;
// Refresh adds the redrawing.
void BindGainRows() {
  if (!Enabled())
    return;
  // The rows are read afresh: they belong to the gain range and CC gain in force now.
  for (int32_t r = 0; r < kDacRows; ++r)
    Rows::show[r]();
  ShowGainFlags();
}

void BindItems() {
  if (!Shown())
    return;
  Number(kTestMode, kBoolean, 1, 1, 0, 1);
  BindItem(D(), kTestMode, &gTestMode, &OnTestMode, &ShowTestMode);
  Number(kDebugWrite, kBoolean, 1, 1, 0, 1);
  BindItem(D(), kDebugWrite, &gDebugWrite, &OnDebugWrite, &ShowDebugWrite);
  BindItem(D(), kCCStimDacOffs, nullptr, &OnCCStimDacOffs, nullptr);
  Number(kForceVrefX2, kBoolean, 1, 1, 0, 1);
  BindItem(D(), kForceVrefX2, &gForceVrefX2, &OnForceVrefX2, &ShowForceVrefX2);
  BindItem(D(), kInitHardware, nullptr, &OnInitHardware, nullptr);
  BindItem(D(), kListState, nullptr, &OnListState, nullptr);
  for (int32_t r = 0; r < kDacRows; ++r) {
    Number(kRows[r].item, kShortInt, 5, 5, 0, DacRowMaximum(DacRow(r)));
    BindItem(D(), kRows[r].item, &gRow[r], Rows::change[r], Rows::show[r]);
  }
  BindItem(D(), kIC2c, &gIC2c, &OnGainFlags, &ShowGainFlags);
  BindItem(D(), kIC2d, &gIC2d, &OnGainFlags, &ShowGainFlags);
  BindItem(D(), kIC45c, &gIC45c, &OnIC45c, &ShowIC45c);
  Number(kAddress, kInteger, 4, 4, 0, 47);
  // This item has no show procedure, so its variable is loaded before binding.
  gAddressItem = Address();
  BindItem(D(), kAddress, &gAddressItem, &OnAddress, nullptr);
  // The limit is that of the free address 47, the widest class; WriteRegister narrows it to 15,
  // 255 or 4095 for the others.
  Number(kSwitchItem, kInteger, 5, 5, 0, 65535);
  BindItem(D(), kSwitchItem, &gSwitchValue, &OnSwitch, &ShowSwitchValue);
  const KorvState& s = KorvStorage::WorkingState();
  // The three lists have no show procedures either, so the model's values are copied here.
  gMux = s.Mux;
  gTestDac = s.TestMode;
  gF2Source = s.StimPath;
  Number(kMuxChannel, kByte, 79, 1, 0, 15);
  BindItem(D(), kMuxChannel, &gMux, &OnMux, nullptr);
  Number(kTestDacPath, kByte, 79, 1, 0, 4);
  BindItem(D(), kTestDacPath, &gTestDac, &OnTestDac, nullptr);
  Number(kF2Source, kByte, 79, 1, 0, 2);
  BindItem(D(), kF2Source, &gF2Source, &OnF2Source, nullptr);
  BindGainRows();
  ShowTestMode();
  ShowDebugWrite();
  ShowForceVrefX2();
  ShowIC45c();
  ShowSwitchValue();
  // Outside current clamp CalibrateCCStimDacOffs returns without a message, so the button is
  // disabled there.
  AmplWindow::SetEnabled(kCCStimDacOffs, KorvStorage::WorkingState().Mode == 2);
}

void Refresh() {
  if (!Shown())
    return;
  BindGainRows();
  AmplWindow::SetEnabled(kCCStimDacOffs, KorvStorage::WorkingState().Mode == 2);
  // The bare numbers are the DAC rows' items from kRows, so a row added there must be added here
  // too. Captions are fixed texts and are left out.
  for (int32_t i : {kCCStimDacOffs, 191, 193, 195, 197, 199, 201, kIC2c, kIC2d, kIC45c, 203, 205, 207, 212, kAddress,
                    kSwitchItem, kTestMode, kDebugWrite})
    AmplWindow::Redraw(i);
}

}  // namespace Korv4Debug

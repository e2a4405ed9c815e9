// The service items of the KORV 300 and KORV 4 debug aids in the "Amplifier" dialog. They are
// defined only when their option file is present for the active family, at the end of the
// family's panel layout. The KORV 4 items have no control in the amplifier window's form: they
// are reached by their control keys ("Amplifier_Korv4_Address"), as macros and protocols reach
// every item of the dialog.
#include "amplifier/KorvDebugItems.h"

#include <cstring>

#include "amplifier/AmplPanelLinks.h"
#include "amplifier/AmplWindow.h"
#include "amplifier/Korv300Debug.h"
#include "amplifier/Korv4Board.h"
#include "amplifier/Korv4Debug.h"
#include "amplifier/KorvControl.h"
#include "amplifier/KorvStorage.h"
#include "base/ModDialog.h"
#include "interfaces/QUIBCache.h"

namespace KorvDebugItems {
namespace {

using namespace ModDialog;

// KORV 4 items.
constexpr int32_t kDebugWrite = 217, kMuxChannel = 214, kTestDacPath = 215, kF2Source = 216, kAddress = 221,
                  kAddressH = 222, kSwitch = 223, kSwitchH = 224;

bool gDebugWrite = false;
int32_t gAddress = 0;
int32_t gSwitchValue = 0;
uint8_t gMux = 0, gTestDac = 0, gF2Source = 0;

DialogRecType& D() { return AmplWindow::Dialog(); }
void Def(int32_t i, int32_t kind, const char* name, bool macro, const char* caption = "") {
  DefineItem(D(), i, kind, name, macro, caption);
}
bool Has(int32_t i) { return AmplWindow::Defined(i); }

void OnDebugWrite() {
  Korv4Board::SetDebugLog(gDebugWrite);
  Refresh();
}
void OnAddress() {
  Korv4Debug::SetAddress(gAddress);
  const int32_t a = Korv4Debug::Address();
  gSwitchValue = a < 48 ? KorvStorage::Registers()[a] : 0;
  AmplWindow::Redraw(kSwitch);
}
void OnSwitch() {
  Korv4Debug::WriteRegister(gSwitchValue);
  const int32_t a = Korv4Debug::Address();
  if (a < 48)
    gSwitchValue = KorvStorage::Registers()[a];
}
void OnMux() {
  KorvControl::SetMux(gMux);
  QUIBCache::Flush();
}
void OnTestDac() {
  KorvControl::SetTestMode(gTestDac);
  QUIBCache::Flush();
}
void OnF2Source() {
  KorvControl::SetStimPath(gF2Source);
  QUIBCache::Flush();
}

void Number(int32_t item, int32_t pointerKind, int32_t width, int32_t digits, double minimum, double maximum,
            const char* unit = "", double scaler = 1.0, int32_t mode = kIntegerMode) {
  SetItemNumber(D(), item, unit, mode, pointerKind, width, digits, 1.0, minimum, maximum, scaler, false, 0);
}

}  // namespace

void DefineItems() {
  Korv300Debug::CheckOption();
  Korv4Debug::CheckOption();
  gDebugWrite = false;
  int32_t top = 0;  // the window's form places the widgets; the dialog only keeps the places
  Korv300Debug::DefineItems(0, top);
  if (Korv4Debug::Enabled()) {
    Def(kDebugWrite, kSwitch, "Korv4_DebugWrite", true, "Debug Write");
    Def(kAddress, kDrag, "Korv4_Address", true);
    Def(kAddressH, kLabel, "Korv4_AddressH", false, "Switch Address");
    Def(kSwitch, kDrag, "Korv4_Switch", true);
    Def(kSwitchH, kLabel, "Korv4_SwitchH", false, "Switch State");
    Def(kMuxChannel, kList, "Korv4_MuxChannel", true);
    Def(kTestDacPath, kList, "Korv4_TestDacPath", true);
    Def(kF2Source, kList, "Korv4_F2Source", true);
  }
}

void FillLists() {
  Korv300Debug::FillLists();
  if (Korv4Debug::Enabled() && Has(kMuxChannel)) {
    ClearList(D(), kMuxChannel, "");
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
}

void BindItems() {
  Korv300Debug::BindItems();
  if (Korv4Debug::Enabled() && Has(kAddress)) {
    Number(kDebugWrite, kBoolean, 1, 1, 0, 1);
    BindItem(D(), kDebugWrite, &gDebugWrite, &OnDebugWrite, nullptr);
    Number(kAddress, kInteger, 4, 4, 0, 47);
    BindItem(D(), kAddress, &gAddress, &OnAddress, nullptr);
    Number(kSwitch, kInteger, 5, 5, 0, 65535);
    BindItem(D(), kSwitch, &gSwitchValue, &OnSwitch, nullptr);
    KorvState& s = KorvStorage::WorkingState();
    gMux = s.Mux;
    gTestDac = s.TestMode;
    gF2Source = s.StimPath;
    Number(kMuxChannel, kByte, 79, 1, 0, 15);
    BindItem(D(), kMuxChannel, &gMux, &OnMux, nullptr);
    Number(kTestDacPath, kByte, 79, 1, 0, 4);
    BindItem(D(), kTestDacPath, &gTestDac, &OnTestDac, nullptr);
    Number(kF2Source, kByte, 79, 1, 0, 2);
    BindItem(D(), kF2Source, &gF2Source, &OnF2Source, nullptr);
  }
}

void Refresh() {
  Korv300Debug::Refresh();
  if (!Korv4Debug::Enabled() || !Has(kAddress))
    return;
  gDebugWrite = Korv4Board::DebugLog();
  const int32_t a = Korv4Debug::Address();
  gSwitchValue = a < 48 ? KorvStorage::Registers()[a] : 0;
  for (int32_t i : {kDebugWrite, kAddress, kSwitch})
    AmplWindow::Redraw(i);
}

void Install() {
  AmplPanelLinks::Table& t = AmplPanelLinks::Get();
  t.debugDefineItems = &DefineItems;
  t.debugBindItems = &BindItems;
  t.debugFillLists = &FillLists;
  t.debugRefresh = &Refresh;
}

}  // namespace KorvDebugItems

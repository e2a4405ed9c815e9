// The service items of the KORV 300 and KORV 4 debug aids in the "Amplifier" dialog. They are
// defined only when their option file is present for the active family, at the end of the
// family's panel layout. The KORV 4 items are the debug aid's own (Korv4Debug).
#include "amplifier/KorvDebugItems.h"

#include <cstring>

#include "amplifier/AmplPanelLinks.h"
#include "amplifier/AmplWindow.h"
#include "amplifier/Korv300Debug.h"
#include "amplifier/Korv4Debug.h"
#include "amplifier/MonitorUnits.h"
#include "base/ModDialog.h"

namespace KorvDebugItems {
namespace {

using namespace ModDialog;

// KORV 300 items.
constexpr int32_t kSend = 190, kSendH = 191, kSendDelay = 195, kSendDelayH = 196, kFirmware = 197,
                  kFirmwareH = 198;

// The dialog is bound to these three variables by address, so they have to outlive it.
char gSendText[64];
char gFirmware[80];
double gSendDelay = 0.0;

DialogRecType& D() { return AmplWindow::Dialog(); }
void Def(int32_t i, int32_t kind, const char* name, bool macro, const char* caption = "") {
  DefineItem(D(), i, kind, name, macro, caption);
}
bool Has(int32_t i) { return AmplWindow::Defined(i); }

void OnSend() { Korv300Debug::Send(gSendText); }
void OnSendDelay() { Korv300Debug::SetSendDelay(gSendDelay); }
void ShowSendDelay() { gSendDelay = Korv300Debug::SendDelay(); }
// Copies at most 79 characters. The copy does not reach the last byte, which keeps its initial
// zero, so a longer firmware text is cut but still terminated.
void ShowFirmware() { std::strncpy(gFirmware, Korv300Debug::Firmware(), sizeof gFirmware - 1); }

void Number(int32_t item, int32_t pointerKind, int32_t width, int32_t digits, double minimum, double maximum,
            const char* unit = "", double scaler = 1.0, int32_t mode = kIntegerMode) {
  SetItemNumber(D(), item, unit, mode, pointerKind, width, digits, 1.0, minimum, maximum, scaler, false, 0);
}

}  // namespace

// The options are checked first because Enabled decides here, and again in BindItems and Refresh,
// whether the KORV 300 items take part.
void DefineItems() {
  Korv300Debug::CheckOption();
  Korv4Debug::CheckOption();
  if (Korv300Debug::Enabled()) {
    Def(kSendH, kLabel, "Korv300_SendH", false, "Send to KORV300");
    Def(kSend, kEditText, "Korv300_Send", true);
    Def(kSendDelayH, kLabel, "Korv300_SendDelayH", false, "Send Delay");
    Def(kSendDelay, kDrag, "Korv300_SendDelay", true);
    Def(kFirmwareH, kLabel, "Korv300_FirmwareItemH", false, "Firmware");
    Def(kFirmware, kLabel, "Korv300_Firmware", false);
  }
  Korv4Debug::DefineItems();
}

void FillLists() { Korv4Debug::FillLists(); }

void BindItems() {
  // Testing one item is enough, as DefineItems creates the six KORV 300 items together.
  if (Korv300Debug::Enabled() && Has(kSend)) {
    SetItemBuffer(D(), kSend, gSendText, int32_t(sizeof gSendText) - 1);
    BindItem(D(), kSend, gSendText, &OnSend, nullptr);
    // Seconds, shown in milliseconds.
    Number(kSendDelay, kLongReal, 8, 0, 0.001, 1.0, "ms", 1000.0, kFixedMode);
    BindItem(D(), kSendDelay, &gSendDelay, &OnSendDelay, &ShowSendDelay);
    ShowSendDelay();
    ShowFirmware();
    SetItemBuffer(D(), kFirmware, gFirmware, int32_t(sizeof gFirmware) - 1);
  }
  Korv4Debug::BindItems();
}

void Refresh() {
  // Both variables are fetched again before the redraw, so the dialog shows what the debug aid
  // holds now and not the values from binding.
  if (Korv300Debug::Enabled() && Has(kSendDelay)) {
    ShowSendDelay();
    ShowFirmware();
    AmplWindow::Redraw(kSendDelay);
    AmplWindow::Redraw(kFirmware);
  }
  Korv4Debug::Refresh();
}

void Install() {
  // Once these pointers are set, the panel can reach the items through the table; the mux name
  // goes to Korv4Debug directly.
  AmplPanelLinks::Table& t = AmplPanelLinks::Get();
  t.debugDefineItems = &DefineItems;
  t.debugBindItems = &BindItems;
  t.debugFillLists = &FillLists;
  t.debugRefresh = &Refresh;
  MonitorUnits::procs().debugMuxName = &Korv4Debug::MuxMonitor;
}

}  // namespace KorvDebugItems

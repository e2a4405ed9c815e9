/*
 * Keeps one core dialog record and the flag that decides whether the alert may appear. Opening
 * builds the items and binds them; each mode button hides the window and then calls the panel.
 * Closing leaves the flag alone, while a reset also turns it back on.
 */
#include "amplifier/drivers/VekoAlert.h"

#include "amplifier/control/AmplAlert.h"
#include "amplifier/drivers/VekoPanel.h"

namespace VekoAlert {
namespace {

ModDialog::DialogRecType gDialog;
// Item numbers run from 1 to kItems, so the array needs one element more than there are items.
ModDialog::ItemRecType* gItems[kItems + 1];
bool gShowAlert = true;
bool gInitialised = false;

void DefineItems() {
  using namespace ModDialog;
  InitItem(gDialog, kTuneMode, kButton, "TuneMode", false, "Tune");
  InitItem(gDialog, kClampMode, kButton, "ClampMode", false, "Clamp");
  InitItem(gDialog, kOffMode, kButton, "OffMode", false, "Off");
  InitItem(gDialog, kShowAlert, kCheckBox, "ShowAlert", false, "Show Alert");
  InitItem(gDialog, kText1, kLabel, "Text1", false, "Open feedback loop detected.");
  InitItem(gDialog, kText2, kLabel, "Text2", false, "To continue, insert pipettes into bath and");
  InitItem(gDialog, kText3, kLabel, "Text3", false, "choose clamp mode:");
}

// Hiding comes first, so an alert raised again during the panel's own work stays visible.
void TunePressed() {
  Hide();
  VekoPanel::Tune();
}
void ClampPressed() {
  Hide();
  VekoPanel::Clamp();
}
void OffPressed() {
  Hide();
  VekoPanel::Off();
}

}  // namespace

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  ModDialog::InitModule();
  ModDialog::Reset(gDialog);
}

ModDialog::DialogRecType& Dialog() { return gDialog; }

bool Open() {
  if (gDialog.IsOpen) return true;
  if (!ModDialog::Init(gDialog, gItems, "Vesk40 Clamp Control", "VeskAlert", kItems))
    return false;
  if (!ModDialog::Open(gDialog, &DefineItems, nullptr, false)) return false;
  ModDialog::BindItem(gDialog, kTuneMode, nullptr, &TunePressed, nullptr);
  ModDialog::BindItem(gDialog, kClampMode, nullptr, &ClampPressed, nullptr);
  ModDialog::BindItem(gDialog, kOffMode, nullptr, &OffPressed, nullptr);
  // The check box works on gShowAlert through this pointer, so Show sees the user's choice without
  // a handler.
  ModDialog::BindItem(gDialog, kShowAlert, &gShowAlert, nullptr, nullptr);
  return true;
}

void Show() {
  // The flag is tested before Open, so a switched-off alert does not even open the dialog.
  if (!gShowAlert || !Open()) return;
  ModDialog::Show(gDialog);
  ModDialog::Raise(gDialog);
  ModDialog::RefreshAll(gDialog);
  AmplAlert::Beep();
}

void Hide() {
  if (gDialog.IsOpen && gDialog.Shown) ModDialog::Hide(gDialog);
}

void Close() {
  if (gDialog.IsOpen) ModDialog::Close(gDialog);
}

void Reset() {
  gShowAlert = true;
  // An open record is in the registry's list: it leaves that list before it is cleared.
  Close();
  ModDialog::Reset(gDialog);
}

bool ShowAlertOn() { return gShowAlert; }
bool IsShown() { return gDialog.IsOpen && gDialog.Shown; }

}  // namespace VekoAlert

// The service items of the KORV 300 and KORV 4 debug aids in the "Amplifier" dialog. They are
// defined only when their option file is present for the active family, at the end of the
// family's panel layout. The items are each debug aid's own (Korv300Debug, Korv4Debug); the
// KORV 4 items have no control in the amplifier window's form: they are reached by their
// control keys ("Amplifier_Korv4_Address"), as macros and protocols reach every item of the
// dialog.
#include "amplifier/control/KorvDebugItems.h"

#include "amplifier/control/AmplPanelLinks.h"
#include "amplifier/control/Korv300Debug.h"
#include "amplifier/control/Korv4CCOffsetCal.h"
#include "amplifier/control/Korv4Debug.h"
#include "amplifier/control/MonitorUnits.h"
#include "app/PState.h"

namespace KorvDebugItems {

void DefineItems() {
  Korv300Debug::CheckOption();
  Korv4Debug::CheckOption();
  int32_t top = 0;  // the window's form places the widgets; the dialog only keeps the places
  Korv300Debug::DefineItems(0, top);
  Korv4Debug::DefineItems();
}

void FillLists() {
  Korv300Debug::FillLists();
  Korv4Debug::FillLists();
}

void BindItems() {
  Korv300Debug::BindItems();
  Korv4Debug::BindItems();
}

void Refresh() {
  Korv300Debug::Refresh();
  Korv4Debug::Refresh();
}

void Install() {
  AmplPanelLinks::Table& t = AmplPanelLinks::Get();
  t.debugDefineItems = &DefineItems;
  t.debugBindItems = &BindItems;
  t.debugFillLists = &FillLists;
  t.debugRefresh = &Refresh;
  MonitorUnits::procs().debugMuxName = &Korv4Debug::MuxMonitor;
  Korv4Debug::SetCCStimDacOffsAction(&Korv4CCOffsetCal::Run);
  Korv4Debug::links().amplKind = &PState::AmplKind;
  Korv300Debug::links().amplKind = &PState::AmplKind;
}

}  // namespace KorvDebugItems

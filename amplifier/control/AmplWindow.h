// The core's "Amplifier" dialog: its record of 240 items, the opening with the item
// definitions of the panel layouts, the list texts, the number formats, the first bindings and
// the enable states that follow the amplifier family, the recording mode, the gain range and
// the amplifier's capabilities. The Qt amplifier window shows each item under the control key
// "Amplifier_" + item name. Core thread.
#pragma once

#include <cstdint>

#include "base/ModDialog.h"

// Item numbers of the "Amplifier" dialog: fixed, the same for every family that defines the
// item. Per amplifier n = 1..8: Ampl n, Clipping 8 + n, Ipip 16 + n, Vmon 24 + n.
namespace AmplItem {
enum : int32_t {
  Ampl1 = 1, Clipping1 = 9, Clipping2 = 10, Ipip1 = 17, Vmon1 = 25, Noise = 41,
  RsMode = 105, RsOff = 106, RsPrediction = 107, RsPredictOn = 108, AutoGLeak = 109,
  TrackGLeak = 110, GLeak = 111, VmonX100 = 112, Filter1 = 113, StimFilter = 114,
  ExtScale = 115, GapJuncMode = 116, ExtStimInput = 117, CCSpeed = 118, Gain = 119,
  IHold = 120, VHold = 121, VHoldH = 122, Mode = 123, Setup = 125, Seal = 126,
  WholeCell = 127, Delay = 129, Ljunc = 136, AutoZero = 137, SearchMode = 138, Vzero = 139,
  CFastError = 140, AutoCFast = 141, CFastTau = 142, CFastTot = 143, CSlowError = 145,
  AutoCSlow = 146, CapTrack = 147, CSlowRange = 148, RSeries = 149, CSlow = 150,
  RSeries2 = 152, CSlow2 = 153, GetCSlow2 = 154, SubtractCSlow2 = 155, AutoRsComp = 156,
  RsComp = 157, RsCompH = 158, F2Response = 159, Filter2 = 160, Filter2H = 161,
  VmembToLFVCVmemb = 166, VmonToLFVCVmemb = 167, LFVCVmemb = 168, LFVCVmembTau = 169,
  SaveRpip = 170, GentleSwitch = 171, ElectrMode = 172, Reset = 173, AmplInfo = 174,
  Initialize = 175, Calibrate = 176, FullTest = 177, SaveTest = 178, PrintTest = 179,
  JoinUnits = 180, SplitUnits = 181, StateReport = 182, CCGain = 183, LastVHold = 184,
  Count = 240
};
}  // namespace AmplItem

namespace AmplWindow {

void InitModule();

ModDialog::DialogRecType& Dialog();
bool IsOpen();
// The item record, or null when the dialog holds no such item.
ModDialog::ItemRecType* Item(int32_t i);
bool Defined(int32_t i);  // kind not 0
int32_t Kind(int32_t i);
bool IsList(int32_t i);
int32_t EntryCount(int32_t i);

// The value of an item through its bound variable, read and written by its pointer kind
// (a list's value is its 0-based entry). Nothing for an undefined item.
double Value(int32_t i);
void SetValue(int32_t i, double value);
void SetVisible(int32_t i, bool on);
// On only when the item is defined: an undefined item is never enabled.
void SetEnabled(int32_t i, bool on);
void SetCaption(int32_t i, const char* text);
void Redraw(int32_t i);  // nothing while the dialog is closed

// The two set-up procedures handed to ModDialog::Open.
void DefineItems();
void FillLists();
void FormatItems();
void FormatVHold();
void FormatCompensationItems();
double VHoldLimit();

// Opening: false after the beep and message box when the record cannot be prepared or opened.
bool OpenDialog();
// The opening as the amplifier initialisation does it: OpenDialog, then the dialog's handlers
// with the acquisition guard as item-event procedure.
bool OpenWithGuard();
void CloseDialog();
bool UpdateDialogState();
// Every item redrawn from its variables; nothing while the dialog is closed.
void RefreshDialog();
void UpdateFilter2Enable(bool refresh);
void UpdateListEntries(bool refresh);
void UpdateCSlowRangeEntries();
void BindAmplSelectors();
void ShowAmplSelector(int16_t item);

// Fills the amplifier initialisation's and the amplifier layer's entries that this dialog and
// its panel serve (opening, closing, refresh, panel mode, gain steps, holding steps).
void InstallHooks();

}  // namespace AmplWindow

// The two-electrode amplifier's items of the "Amplifier" dialog: their definitions, number
// formats and list entries, the variables and procedures bound to them, and the rules that
// enable and hide them. The compensation electrode's items exist always and show only while
// the amplifier has that electrode. Core thread only.
#pragma once

#include <cstdint>

namespace VekoPanel {

// Items of the "Amplifier" dialog.
enum PanelItem : int32_t {
  kItemHighVoltage = 43, kItemVCMode = 44, kItemCCMode = 45, kItemTuneMode = 46,
  kItemClampMode = 47, kItemClampOff = 48, kItemRpel = 49, kItemRpelValue = 50,
  kItemRpelTrack = 51, kItemVpel = 52, kItemZeroVpel = 53, kItemRcel = 54, kItemRcelValue = 55,
  kItemRcelTrack = 56, kItemVcel = 57, kItemZeroVcel = 58, kItemEnableVcel = 59,
  kItemClampCtrlMode = 60, kItemClampCtrlGain = 61, kItemClampCtrlTau = 62,
  kItemClampCtrlOffset = 63, kItemClampAuto = 64, kItemRcomp = 69, kItemRcompValue = 70,
  kItemRcompTrack = 71, kItemVcomp = 72, kItemVcompMon = 73, kItemZeroVcomp = 74,
  kItemEnableVcomp = 75, kItemCompScale = 76, kItemCompScaleOffset = 77, kItemCompSource = 78,
  kItemCompCtrlOffset = 79, kItemCompCtrlMode = 80, kItemCompCtrlGain = 81,
  kItemCompCtrlTau = 82, kItemCompScaleH = 83, kItemCompSourceH = 85,
  kItemCompCtrlOffsetH = 86, kItemCompCtrlGainH = 87, kItemCompCtrlTauH = 88,
  kItemCompCtrlH = 89, kItemClear = 91, kItemReset = 94, kItemMuxList = 95,
  kItemTestStim = 96, kItemTCShift = 97, kItemTCShiftH = 98, kItemTCScale = 99,
  kItemTCScaleH = 100, kItemTCAmp1 = 101, kItemTCTau1 = 102, kItemTCAmp2 = 103,
  kItemTCTau2 = 104, kItemStimFilter = 114, kItemGain = 119, kItemModeH = 124,
  kItemSetup = 125, kItemNewCell = 126, kItemZeroOffsets = 127, kItemCurrFilter = 160,
  kItemCurrFilterH = 161, kItemPrintState = 182, kItemDebugWrite = 190
};

// The hardware leak compensation's shift (s) and scale, and the shown time-course values.
struct LeakTiming {
  double TCShift = -5e-6;
  double TCScale = 1;
  double TCAmp1 = 0, TCTau1 = 0.001, TCAmp2 = 0, TCTau2 = 0.01;
};
LeakTiming& Leak();

void DefineItems();
void BindItems();
void FillLists();
void SetNumberFormats();
void SetValueFormats(int32_t firstItem);
void UpdateEnabling();
void ShowCompItems();
void CompElectrodeChanged(bool on);
void CompCtrlModeChanged();
void ApplyVcSource();
void SetCurrentFilterCode();
void ClampAutoTestStim();
void PrintState();
// The gain list's text for a gain index under " V/µA".
void GainEntryText(int32_t index, char* text, int32_t high);

}  // namespace VekoPanel

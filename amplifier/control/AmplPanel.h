// The panel layer of the "Amplifier" dialog: the guard that keeps amplifier items still while a
// series or gap-free recording is acquired, the bindings of the items every family shares and
// of the KORV 3 and KORV 300 items, and what follows a change: the recording mode, the holding
// value, the gain list, the pipette offset and its search, the KORV 3 rules, the test-pulse
// amplitude format and the monitor readouts after each sweep. Core thread.
#pragma once

#include <cstdint>

namespace AmplPanel {

// The panel's part of the amplifier layer's state.
struct State {
  double pipetteOffset = 0;      // V, the value of Vzero
  int32_t pipetteOffsetDa = 0;   // DA code of the offset on the holding DA channel
  uint8_t searchMode = 0;        // SearchMode for families 0, 2 and 4
  uint8_t korv3SearchMode = 0;   // SearchMode of the KORV 3
  uint8_t korv3CCSpeed = 0;      // CCSpeed of the KORV 3
  double lastReadoutTime = -1e30;
  double lastTrackTime = -1e30;
  uint8_t modeLastApplied = 2;
  int32_t monitorSelection = 0;  // AD channel, -2 V-monitor, -3 multiplexer
  int32_t monitorSelectionVC = 0, monitorSelectionCC = 0, monitorSelectionLast = 0;
  bool softwareControl = false;
  bool previousModeCC = false;
};
State& GetState();
void Reset();

bool RefuseDuringAcquisition(int16_t item);
// The guard's error line for a change of an item in that state; null: the change may go on.
const char* GuardLine(bool guarded, bool gapFree, bool acquiring, bool macroRunning);
void BindCommonItems();
void BindKindItems();
void SetupGainItem();
int32_t SyncPanelState();
void ApplyMode(uint8_t mode);
void ApplyModeItems();
void SelectMonitor(int32_t selection, bool refresh);
void SelectMonitorAd(int32_t adChannel);
void SelectMuxForMonitor();
void StepHolding(double delta);
void StepGain(bool up);
void StepGainList(bool up);
void SetCCPulseFormat();
void UpdateVzeroDac();
void VzeroChanged();
void TrackZero();
// The idle routine's share: one tracking step while the search-mode switch is on, at most once
// per search-mode delay.
void TrackZeroIfDue();
void Filter2Changed();
void SearchVzero();

// Item procedures.
void ModeChanged();
void ShowMode();
void HoldingChanged();
void RestoreLastVHold();
void LjuncChanged();
void AutoZero();
void GainChanged();
void ShowGainNumber();
void SearchModeChanged();
void CCSpeedChanged();
void CopyRmembToRpip();
void CopyVmembToLFVC();
void CopyVmonToLFVC();

// The readouts after a sweep. The channel entry and trace fields the update reads.
struct ReadoutChannel {
  int16_t adChannel = 0;
  bool readout = true;
  double clipThreshold = 0;
  uint8_t clipMode = 0;  // 1 above, 2 below, 3 magnitude above, other: no test
};
struct ReadoutTrace {
  uint8_t amplifier = 0;  // 1-based, 0 none
  double zeroOffset = 0;
};
// True when not clipped.
bool UpdateReadoutsFromTrace(const ReadoutChannel& channel, const ReadoutTrace& trace,
                             const float* samples, int32_t count, bool remember, bool useMean,
                             bool& request, bool& refresh);

}  // namespace AmplPanel

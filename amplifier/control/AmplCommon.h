// The common control of the KORV 4-family amplifiers in the "Amplifier" dialog: the item
// bindings to the control model, the recording and clamp mode switch, the gain list, the filter
// choice for a bandwidth, the external stimulus, Rs compensation and prediction, the automatic
// C-fast, C-slow and G-leak compensations with their error indicators, the capacitance
// tracking raster with its notebook line, clipping, reset and the amplifier labels. Core
// thread; every dialog operation returns at once while the dialog is closed.
#pragma once

#include <cstdint>

struct KorvState;

namespace AmplCommon {

// Module state outside the control model.
struct State {
  uint8_t gentleSwitch = 1;
  uint8_t predictionOn = 0;
  uint8_t ccSpeed = 0;
  uint8_t ccGain = 0;
  uint8_t electrodeMode = 0;
  uint8_t cslowRange = 0;
  uint8_t filter1 = 0;
  uint8_t f2Response = 0;
  uint8_t preferredResponse = 0;
  double rsFraction = 0, rsPrediction = 0;
  double cslow = 0, gleak = 0, lfvc = 0;
  double ccExtScale = 0, vcExtScale = 0, gapScale = 0;
  double nextTrackTime = 0;
  double heldVc = 0;  // the holding shown when voltage clamp was left
  int32_t lfvcAmplifier = 0;
  uint16_t clippingBits = 0;
};
State& GetState();
void Reset();

void BindItems();
void SetRecordingMode(uint8_t mode);
void SetClampMode(int32_t mode);
void UpdateAmplLabel(int32_t amplifier, bool force);
void UpdateAmplLabels();
void SetFilterForBandwidth(double bandwidth, bool selectMonitor, bool force, bool refresh);
void SetVFilterForBandwidth(double bandwidth, int32_t amplifier, const KorvState& record,
                            bool refresh);
bool FilterChangeNeeded(const KorvState& record, double bandwidth);
bool BandwidthChanged(double bandwidth);
void SelectAmplifierAndProbe(int32_t amplifier, int32_t probe);
void StepGain(bool up);
void GainUp();
void ApplyGainItem(bool up, bool fromList);
void SetGain(int32_t range, int32_t index);
void GainItemValue();
void UpdateGainEntries();
void SetCCGain(int32_t code);
void UpdateClipping();
void ClearClipping();
void ApplyExtScale();
void ExtScaleRefresh();
void ApplyExtStimOutput(int32_t state);
void SetCommonStim(int32_t state);
// The entered external scale brought to the values the amplifier takes.
double NormalizeExtScale(double value);
void CSlowRangeChanged();
double StimFilterChanged();
void VmonX100Changed();
void CapTrackTick();
bool StartCapTrackTimer();
void AutoCFast();
void AutoCSlow();
bool AutoGLeak();
bool MeasureGLeak();
void AutoRsComp();
void RetryAutoCFast();
void RetryAutoCSlow();
void ResetAmplifier();
void AfterReset();
void SetCFastError(bool flag);
void SetCSlowError(bool flag);
void ApplyRsSettings();
void SetRsBindings();

}  // namespace AmplCommon

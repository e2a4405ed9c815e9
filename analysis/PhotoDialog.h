#pragma once
// The core dialog "Photometry": the light source's settings, the excitation wavelength, the
// shutter and resting wavelength, the emission values, the grating calibration and the
// commands that recompute and reload the traces of marked targets. The Photometry window
// (PhotoWindow.h) shows its items by their control keys; the procedures run on the core thread.
#include "base/ModDialog.h"

#include <cstdint>

namespace PhotoImaging {

enum DialogItem : int32_t {
    kScanWindow = 1, kDegOffs, kFSlope, kFOffset, kScan1, kScan2, kLamda1, kVolt1, kLamda2, kVolt2,
    kComputeFactors, kMinVolt, kMaxVolt, kFOffsetH, kFSlopeH, kLamda1H, kLamda2H, kMinVoltH, kMaxVoltH, kDegOffsH,
    kUndo = 25, kDefaults, kResting, kCameraTrigger, kCameraTriggerH, kAdc1Value, kAdc1Signal, kAdc1Text,
    kAdc2Value, kAdc2Signal, kAdc2Text, kDacFilter, kDacText, kFilterDac, kWavelength, kSetRest, kDeadTime, kRmax,
    kRmin, kKd, kBackground1, kBackground2, kBackground3, kCompute, kReloadROI, kImagingHisto, kShutterType,
    kShutterOpen, kFilterPos, kSpeed, kCreateW1, kCreateW2, kCreateW3, kCreateRatio, kCreateCa, kCreateH,
    kFilterPosH, kSpeedH, kRestingWLH, kDeadTimeH,
    kDialogItems = 72
};

// Opens the core dialog once (true when it is open).
bool Start();
// Goes to rest while the dialog is open and releases the imaging scratch buffer.
void Stop();
void CloseDialog();
ModDialog::DialogRecType& Dialog();

// Shows the item groups of the configured light source and binds the items for it.
void UpdateDialogForDevice();
// The dialog's title: the module title and the light-source suffix.
void DialogTitle(char* text, int32_t size);

// ---- the light source's outputs
void WriteFilterOutput();
void OutputWavelength();
void ShowWavelengthOfOutput();
void OutputResting();
void GoToRest();
void ApplyFilterPosition();
void ApplyShutter();
void CloseShutter();
void UpdateEmissionValues(bool live);
void SnapshotForUndo();
void RestoreUndo();

// The excitation output value (V) and the shutter state of the dialog.
double& ExcitationOutput();
uint8_t& ShutterState();

// The item procedures of the lists whose change is checked against the other outputs.
void ExcitationChannelChanged();
void ShutterTypeChanged();
void CameraTriggerChanged();
void Adc2SignalChanged();

}  // namespace PhotoImaging

namespace PhotoImaging {

// The window asks from the GUI thread; the core thread's idle pass runs the update.
void RequestDeviceUpdate();
void TakeDeviceUpdate();

}  // namespace PhotoImaging

namespace PhotoImaging {

// The monochromator scan of calibration point 1 (which 0) or 2 (which 1): 400 steps from
// MinVolt up to MaxVolt, each held for 5 ms on the excitation DA channel while the emission is
// sampled. On success `volt` becomes the output of the step with the highest emission; the
// scan window shows the emission and where its maximum lies. False, with `volt` kept, when the
// scan cannot run (an error line says why) or finds no maximum (the scan window says so).
constexpr int32_t kScanSamples = 2005;
constexpr int32_t kScanSteps = 400;
bool ScanMonochromator(int which, double& volt);
// The DA codes the last scan played (2,001 of them) and the emission of each of its steps.
const int16_t* ScanStimulus();
const int16_t* ScanValues();

}  // namespace PhotoImaging

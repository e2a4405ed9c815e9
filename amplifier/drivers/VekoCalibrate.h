// The two-electrode amplifier's calibration against the model cell: a fixed sequence of 25
// steps that rebuilds the scale record from its defaults (offset DACs, zero corrections,
// stimulus-filter, gain and current-filter tables, controller characteristics), with the
// prompts that have the user set the model cell's switches between its phases. The first step
// that fails ends it with "Calibration failed in " and the step's name. Writing the record
// into the amplifier is the caller's, after a true result. Core thread only.
#pragma once

#include <cstdint>

namespace VekoCalibrate {

// Initialises the modules the calibration uses, once.
void InitModule();

bool Calibrate();
bool ConfirmModelCell();
void BeginStep(const char* name, int32_t high);
// The name of the step running or last run.
const char* CurrentStep();

// Steps 1 to 5: the code that nulls the path at the multiplexer (b) and the path's span (k).
bool CalibrateOffsetDac(const char* name, int32_t mux, void (*setDac)(uint16_t), double& b,
                        double& k);

// The steps, in the order of the sequence.
bool VpelOffset();
bool IcelOffset();
bool IcompOffset();
bool VcelOffset();
bool VcompOffset();
bool StimFilter();
bool ClampCtrlTauOffset();
bool ClampCtrlErrorAmp();
bool ClampPCtrlGain();
bool CompCtrlTauOffset();
bool CompPCtrlGain();
bool PClampCtrlZeroCorrection();
bool PCompCtrlZeroCorrection();
bool IcelProbeGain();
bool IcelGain();
bool GainOffsets();
bool IcelFilter();
bool StimFilterOffsets();
bool VpelZeroCorrection();
bool VcelZeroCorrection();
bool IcelZeroCorrection();
bool VcompZeroCorrection();
bool IcompZeroCorrection();
bool VpelFilterGainAndOffset();
bool FixupClampCtrlOffsets();

// The potentiometer code of a stimulus-filter time constant on the line code = k f + b
// (f = 1 / (2 pi tau)), at least 1, at most 255; realised the time constant it gives.
uint16_t StimFilterCode(double tau, double b, double k, double& realised);

}  // namespace VekoCalibrate

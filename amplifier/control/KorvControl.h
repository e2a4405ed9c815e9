// The control model of the current KORV 4-family amplifier: its settings in the working
// KorvState (KorvStorage::WorkingState), turned into register operations (Korv4Board) so that
// record and hardware always agree. Values the hardware can only approximate are written back
// as realised. A code outside its range sets the measurement state 25 and changes nothing,
// unless an operation says otherwise. Core thread only; every operation that writes the
// working records holds the state store's write lock, so that the GUI thread's copies
// (KorvStorage::CopyAmplifier) never see a record half changed.
#pragma once

#include <cstdint>
#include <string>

#include "amplifier/control/AmplDefs.h"

namespace KorvControl {

void InitModule();

// Option letter derivations and channels.
void DeriveType(KorvState& s);
uint8_t LetterClassOf(char letter);
bool IsOptionY();
void AssignChannels(KorvState& s, int32_t local, bool second);

// Addressing and selection.
int32_t UnitLocalIndex(int32_t a);
int32_t UnitAmplCount();
int32_t BoardNumber(int32_t local);
void AddressBoard(int32_t a);
void SelectAmplifier(int32_t a);
void ReaddressCurrent();
void SetSpecialAdc(bool on);
void SelectProbe(int32_t p);
bool UnitOptionOfSelected();
bool NoUnitOptions();
void SetRouteAOff(bool off);
void SetRouteB(bool on);
void ResetRoutes();

// Status.
uint16_t ReadClipping();
// The amplifiers that clipped during a sweep: every read of the latched clipping word adds to
// it (a monitor refresh in the middle of the sweep, a read while the status bits are held after
// a board change), so none is lost to the sweep's traces. Started before each acquisition
// (what the latch held before is dropped), taken once after it (one more read, then cleared).
void StartSweepClipping();
uint16_t TakeSweepClipping();
bool IsClipping();
void RearmStatus(int32_t key);

// Records and whole-state operations.
void InitState(KorvState& s, int32_t amplifier, int32_t eepromKind, int32_t selectorPosition,
               bool extStimRange, bool cfastExtended, bool optionYSwitch);
void DeriveFields(KorvState& s);
void ReinitState();
void ClearState();
void FreshAmplifier();
void ApplyDescription();
void ApplyAll(bool select);
void ApplyAllAndRoute();
void ResetKeepingMeasured();

// Conversions.
int32_t ToDac(int32_t bits, double& value, double scale);
double GainOf(int32_t range, int32_t step);
double Filter1Freq(int32_t code);
double RsTauOf(bool on, bool slow, int32_t filter1);
int16_t DaOffsetFor();
int32_t AdOffsetCorrection();
double CcScale();
double StimScaleDefault();
double RangeFactor(bool on);
uint8_t ExtStimStateOf();
void UpdateCcGainIndex();

// Clamp mode and gain.
void SetModeInputs(int32_t range, int32_t mode);
void SetClampMode(bool cc);
void SetMode(int32_t mode);
void SetGainRange(int32_t r);
void SetGainStep(int32_t s);

// Filters.
void SetFilter1(int32_t code);
void ResolveFilter2Kind(int32_t& kind, int32_t& effective, int32_t& voltageKind);
void ProgramFilter2(double& frequency, int32_t kind);
void SetFilter2Frequency(double f);
void SetFilter2Kind(int32_t kind);
void SetVFilterFrequency(double f);
void SetBandwidth(double b);
void UpdateBandwidth();
void UpdateVFilterBandwidth();
void SetStimFilter(bool on);

// Stimulus.
void ProgramExtStim(double& x);
void SetExtStimScale(double x);
void SetCcExtStimScale(double x);
void SetExternalStimulus(double x, int32_t kind);
void SetTestMode(int32_t t);
void SetTestCap(int32_t c);
void SetStimPath(int32_t p);
void SetExtStimRange(bool on);
// loadScale loads the scale table of the new range (null: nothing to load).
bool ToggleExtStimRange(bool (*loadScale)());
void SetVmon100(bool on);
double UpdateVmonFactors();
void SetMux(int32_t code);
void SetOption0Switch(bool on);
void SetOptionY(bool on, int32_t dac);
void SetElectrodeMode(bool on);
// The service switch that forces the reference voltage times 2 (shown by the debug aid).
bool ForceVrefX2();
void SetForceVrefX2(bool on);
// Volts per volt of the monitor multiplexer's output, as last measured; 1 until a measurement
// gave a positive finite value.
double MuxGain();
void SetMuxGain(double gain);

// Holding and offset.
void ProgramHolding(double& x);
void SetHolding(double x);
void SetOffset(double x);
void SetLiquidJunction(double x);

// Current clamp.
void SetCcRange(int32_t high, bool withHold);
void SetCcGain(int32_t g);
void SetCcHold(double i);

// C-fast.
double CFastInjection();
void ProgramCFast1(double& c);
void ProgramCFast2(double& c);
void ProgramCFast(double a, double b);
void SetCFast1(double c);
void SetCFast2(double c);
double CFastTauOf(double a, double b, double t);
int32_t TauStep(double t);
void SetCFastTau(double t);
void SetCFastFromTau(double te);
void SetCFastTotal(double x);
void SetCFastRange(bool on);
void ToggleCFastRange();
void SetCFastInCc(bool on);
void SetCcFast(bool on);

// C-slow and series conductance.
void SetCSlowRange(int32_t r);
void SetCSlow(double c);
void SetGSeries(double g);
void ProgramGSeries(double& g);
void CSlowLimits(int32_t range, double& lower, double& gmax);

// Series-resistance compensation.
void SetRsFractionDac(double f);
void SetRsResistance(double r);
void SetRsOn(bool on);
void SetRsSlow(bool on);
double SetRsCompensation(double f, double fr, bool follow);
void SetRsFraction(double f);
int32_t TauClass(double t);
void SetRsSpeed(int32_t kind);

// Leak and low-frequency voltage clamp.
void ProgramLeak(double& g);
void SetLeak(double g);
void SetLfvcTarget(double v);
void SetLfvc(int32_t level);

// Mode-switch command streams: the words that switch the clamp mode, placed at offset
// (minus the latency of the switch) in a stream of length samples filled with the rest level.
bool CheckModeSwitch(std::string& msg);
bool CopyModeStream(uint16_t* stream, int32_t offset, int32_t length, std::string& msg,
                    int32_t latency);
bool BuildSwitchToVC(uint16_t* stream, int32_t offset, int32_t length, std::string& msg);
bool BuildSwitchToCC(uint16_t* stream, int32_t offset, int32_t length, std::string& msg);

}  // namespace KorvControl

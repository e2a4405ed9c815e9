// The amplifier channel table: for every amplifier and probe-selector position the recording
// values of the cell on it (holding, recording mode, cell potential, seal and pipette
// resistance), saved and restored when the user switches amplifiers; the acquisition's
// questions about channels (stimulus DA channels and their scales, current and voltage
// monitors, the clamp-mode checks of a series); the amplifier values written into each trace;
// the amplifier states stored with a new series; the automatic filter of a sequence and the
// automatic gain ranging. Core thread only, no locks.
#pragma once

#include <cstdint>

#include "trees/TreeNode.h"

struct KorvState;
namespace Puls {
struct TraceRec;
}
namespace Stim {
struct ChannelRec;
}

namespace AmplChannels {

constexpr int32_t kAmplifiers = 8;
constexpr int32_t kPositions = 16;
constexpr int32_t kTableSize = kAmplifiers * kPositions;
// SwitchAmplifier's position that stands for the amplifier's stored position.
constexpr int32_t kStoredPosition = 173;
constexpr uint8_t kNoRecordingMode = 6;

struct Entry {
  double holdingShown;
  double holdingApplied;
  double cellPotential;
  double sealResistance;
  double pipetteResistance;
  uint8_t mode;
  uint8_t valid;
};

// What the table needs of the modules beside and above it: the common control, the panel,
// the probe selector, the test-pulse window, the lock-in traces and the solution pool. Each
// unset entry falls back to the least behaviour named beside it.
struct Procs {
  // Makes amplifier a (0..7) and its probe position current. Unset: the state store switches
  // amplifier and probe.
  void (*selectAmplifierAndProbe)(int32_t a, int32_t position) = nullptr;
  // The amplifier dialog is open; switching needs it (unset: taken as open).
  bool (*dialogOpen)() = nullptr;
  // The panel: its monitor selection (AD channel, -2 V-monitor, -3 multiplexer), its
  // re-application of that selection and its state. Unset: kept here, nothing to re-apply.
  void (*setPanelMonitorSelection)(int32_t selection) = nullptr;
  void (*reapplyMonitorSelection)() = nullptr;
  void (*syncPanelState)() = nullptr;
  void (*updateGainList)() = nullptr;
  void (*redrawDialog)() = nullptr;
  // The test-pulse window takes the new series entry (unset: nothing).
  void (*testPulseSeriesEntry)() = nullptr;
  // The probe selector: whether a position is active for a sequence (unset: every one is),
  // the trace number of an amplifier (unset: amplifier + 1), the state count of a sequence
  // (unset: AmplBoards_Setup) and the amplifier and position of state node n (unset: state n
  // is amplifier n - 1 at its stored position).
  bool (*probeActive)(TreeNode sequence, int32_t amplifier, int32_t position) = nullptr;
  int32_t (*traceNumber)(int32_t amplifier) = nullptr;
  int32_t (*stateCount)(TreeNode sequence) = nullptr;
  bool (*stateOfNode)(int32_t state, int32_t& amplifier, int32_t& position) = nullptr;
  // The lock-in amplifier states of a series are reset before storing (unset: nothing).
  void (*resetLockInStates)(int32_t series) = nullptr;
  // Solution indices usable (unset: they are).
  bool (*useSolutions)(int32_t internal, int32_t external) = nullptr;
  // The common control's filter operations (unset: nothing is changed).
  bool (*filterChangeNeeded)(const KorvState& record, double bandwidth) = nullptr;
  void (*setFilterForBandwidth)(double bandwidth, bool a, bool b, bool wasCurrent) = nullptr;
  void (*setVFilterForBandwidth)(double bandwidth, int32_t amplifier, const KorvState& record,
                                 bool wasCurrent) = nullptr;
  // The AD reading of the current input in volts for gain ranging (unset: the last monitor
  // reading) and the monitor refresh (unset: the I/O refresh).
  double (*currentInputVolts)() = nullptr;
  void (*refreshMonitors)() = nullptr;
  // The remote amplifiers' low gain range (Korv3Board::LowGainRange; unset: the Gain item
  // value is taken as below 7).
  bool (*lowGainRange)() = nullptr;
};
Procs& procs();

void InitModule();

// Table and amplifier switching.
int32_t TableIndex(int32_t amplifier, int32_t position);
int32_t TableIndexOf(int32_t amplifier);
const Entry& EntryAt(int32_t index);
void ClearTable();
void SwitchAmplifier(int32_t amplifier, int32_t position);
// The state store makes amplifier a current, then its probe position (from 1).
void SelectAmplifierAndProbe(int32_t a, int32_t position);
void RestoreAmplifierState(bool refreshAll);
void SetSealResistance(double value, int32_t amplifier);
double SealResistance(int32_t amplifier);
double PipetteHolding(int32_t amplifier);
void SetHolding(double value, int32_t dac);
void SyncSetupChannels();
void SetMonitorAd(int32_t ad);
int32_t MonitorAd();
// After the current gain ("Current Gain", A/V) changed: the current input of an amplifier whose
// gain is not set by its control model takes it, and the monitor channels' units, scales and the
// Amplifier window's gain follow.
void GainChanged();
// The panel's monitor selection as kept here when no panel is linked.
int32_t PanelMonitorSelection();

// Channel questions.
bool IsStimDac(int32_t dac);
double ScaleOfDac(int32_t dac);
double StimScaleFactor();
double CCGainFactor(int32_t code);
double DacLimit(int32_t dac, bool currentClamp);
bool StimDacConversion(int32_t dac, double& factor, double& offset);
// The DA channel table's entry of DA 0..7 as the amplifier layer keeps it: the holding it
// outputs on that DA and the DA's stimulus scale and offset. False for other channels.
bool DacEntry(int32_t dac, double& holding, double& scale, double& offset);
void ChannelScaling(bool hasContext, int32_t ad, double& factor, double& offset, bool raw);
double CurrentMonitorScale(int32_t amplifier);
bool MarkCurrentMonitor(const Stim::ChannelRec& channel, bool& flag);
bool MarkVoltageMonitor(const Stim::ChannelRec& channel, bool& flag);
// The stimulus DA and the current and voltage monitor ADs of amplifier `a` (0-based) of a
// set-up with several amplifiers; false for a single amplifier and beyond the last.
bool AmplifierChannels(int32_t a, int32_t& stimDa, int32_t& adCurrent, int32_t& adVoltage);

// Series set-up. The roles of a sequence's channels (one per channel record, in order).
struct ChannelRole {
  uint8_t recordingMode = kNoRecordingMode;
  bool currentMonitor = false;
  bool voltageMonitor = false;
};
constexpr int32_t kMaxRoles = 64;
bool CheckChannelModes(TreeNode sequence, ChannelRole* roles = nullptr, int32_t roleCount = 0);
bool CheckChannelMode(uint8_t requirement, bool currentClamp);
bool CheckSolutions();
int32_t AppendAmpSeries(TreeNode sequence, int32_t series);
bool StoreAmpState(int32_t series, int32_t state);
bool StoreAmplStates(int32_t series);
void FillTraceAmplInfo(TreeNode sequence, Puls::TraceRec& trace, const Stim::ChannelRec* channel,
                       int32_t ad);
void FillTraceFromAmplifier(TreeNode sequence, Puls::TraceRec& trace, int32_t ad, int32_t amplifier);
void DefaultTraceMode(Puls::TraceRec& trace, const KorvState& record);
void MarkClippedTraces(TreeNode sweep);
void AutoFilterForSequence(TreeNode sequence);
bool AutoRangeLoop();
// direction: 0 none yet, 1 down, 2 up.
bool AutoRangeStep(double value, int32_t& direction, bool& started);
bool AmpTreeExists();

}  // namespace AmplChannels

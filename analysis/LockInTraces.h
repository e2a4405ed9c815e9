// The stimulus side of the software lock-in: the fourteen lock-in trace kinds with their names,
// labels and units, the tests that tell lock-in channels and traces, the sine and square wave
// parameters, the checks a lock-in sequence must pass (with their questions), the preparation
// and labelling of lock-in traces, and the copy of the lock-in state into the amplifier states.
// Core thread, and the stimulus editor's slots on its own copy of the sequence.
#pragma once

#include "trees/TreeNode.h"

#include <cstdint>

namespace LockInCalc {
struct AmpLockIn;
}

namespace LockInTraces {

constexpr int32_t kMaxPoints = 100000;

// The questions and boxes (unset: the Alert service; without it every question is "Cancel").
struct Links {
    int (*choice)(const char* text, const char* l1, const char* l2, const char* l3, int def) = nullptr;
    void (*ok)(const char* text) = nullptr;
    void (*beep)() = nullptr;
    // The amplifier's monitor tests of an input channel (unset: the amplifier channel table).
    bool (*isCurrentChannel)(TreeNode channel) = nullptr;
    bool (*isVoltageChannel)(TreeNode channel) = nullptr;
    // The amplifier an amplifier state had selected (unset: every amplifier's traces are computed
    // with "Active Amplifier Only").
    int32_t (*selectedAmplifier)(TreeNode state) = nullptr;
    // The amplifier's own lock-in checks of a series' channels (unset: passed).
    bool (*checkSeries)(TreeNode sequence, TreeNode stimulusChannel, TreeNode inputChannel) = nullptr;
    // The lock-in dialog (unset: none is built).
    bool (*setupDialog)() = nullptr;
    void (*showDialog)() = nullptr;
    void (*closeDialog)() = nullptr;
};
Links& links();

// Kinds and classification.
void KindName(int32_t kind, char* text, int32_t high);
void KindUnit(int32_t kind, bool currentClamp, char* text, int32_t high);
const char* KindLabel(int32_t kind);   // "" outside 1..14
bool IsLockInChannel(TreeNode channel);
bool IsLockInTrace(TreeNode trace);
bool IsLockInAvgTrace(TreeNode trace);
bool UseForLockIn(TreeNode channel);
bool LockInModeOff();
TreeNode FindSourceChannel(TreeNode trace, TreeNode sequence);
// The stimulus channel's second-input trace slot ("Stimulus trace"); 0: none.
int32_t StimulusTraceSlot(TreeNode channel);

// Wave parameters of a DA channel.
bool BothLockInWaves(TreeNode channel);
double SinePeriod(TreeNode channel);
double LockInAmplitude(TreeNode channel);
double SineAmplitude(TreeNode channel);
double SquarePosAmplitude(TreeNode channel);
double SquareNegAmplitude(TreeNode channel);
bool IsAsymmetricSquare(TreeNode channel);
double SquareDutyFactor(TreeNode channel);
double SineCycle(TreeNode channel, double segmentCycle);
double SquareCycle(TreeNode channel, double segmentCycle);

// Samples per lock-in period at the sample interval; false (points 0) when dt <= 0 or the
// ratio does not fit a 32-bit count.
bool PointsPerCycle(double period, double dt, int32_t& points);

// Checks; each true when the sequence may run.
bool CheckSinePoints(TreeNode sequence, TreeNode channel, bool quiet);
bool CheckLinkChannel(TreeNode sequence, TreeNode channel);
bool CheckSeriesChannel(TreeNode sequence, TreeNode stimulusChannel, TreeNode inputChannel);

// Preparation and labelling.
void PrepareTraceChannel(TreeNode sequence, TreeNode channel);
void SetCompression(TreeNode sequence, TreeNode channel);
void LabelTrace(TreeNode trace, int32_t kind);
// LabelTrace with the channel's kind; returns the own-length flag (kind 7).
bool LabelTraceFromChannel(TreeNode trace, TreeNode channel);
// A trace of a lock-in channel in a sweep being built: its kind, the channel it is computed
// from, float samples and its label; false (nothing changed) for a channel of no lock-in kind.
bool SetupAcquiredTrace(TreeNode trace, TreeNode channel);

// The computation drivers: every source trace of a sweep (derivedOnly: only CV and GP again
// from the stored Real(Y) and Imag(Y) traces), and one trace; true without work when lock-in is
// off, a record is missing or the sequence uses no lock-in.
bool ComputeSweep(TreeNode series, TreeNode sweep, TreeNode sequence, bool applyOverrides, bool derivedOnly);
bool ComputeTrace(TreeNode series, TreeNode sweep, TreeNode trace, TreeNode sequence, bool applyOverrides);
// The settings' V-rev and skip overrides applied to a stimulus channel.
void ApplyOverrides(TreeNode stimulusChannel);

// The dialog entry points.
bool OpenLockInDialog(bool interactive);
void ShowLockInDialog();
void CloseLockInDialog();

// The amplifier states of an amplifier series.
void StoreAmplState(LockInCalc::AmpLockIn& part);
void ResetAmplStates(int32_t ampSeries);

// Entry points of start-up, reset and teardown.
void ResetModule();
void InitModule();

}  // namespace LockInTraces

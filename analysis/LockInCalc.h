// The phase-sensitive computation of the software lock-in: one context per computation, the
// reference waveforms of a lock-in segment, the detection of admittance and DC conductance in
// blocks of whole sine cycles, the point values of the thirteen point kinds, the final means
// with their notebook report, and the calibration rules and PL phase. Core thread only.
#pragma once

#include "amplifier/control/LockInAmplCalc.h"
#include "analysis/LockInRecord.h"
#include "trees/TreeNode.h"

#include <cstdint>
#include <string>
#include <vector>

namespace LockInCalc {

constexpr int32_t kMaxCyclePoints = 100000;
constexpr int32_t kMinCyclePoints = 4;
// An external calibration is refused when the response's amplitude is below this many steps of
// the converter: the sine's quantisation (the same in every cycle, so not averaged away) would
// turn its phase by more than half a degree.
constexpr double kMinCalibrationSteps = 50.0;

// The point kinds in the order of the output buffers.
enum OutputKind {
    OutRealY, OutImagY, OutAdmitY, OutPhase, OutRealZ, OutImagZ, OutImpZ, OutCM, OutGM, OutGS, OutDC, OutCV, OutGP,
    kOutputs
};

struct LockInContext {
    LockInContext* Next = nullptr;
    TreeNode Sequence = nullptr, SineChannel = nullptr, AdChannel = nullptr;
    TreeNode Series = nullptr, Sweep = nullptr;
    TreeNode SourceTrace = nullptr, VmonTrace = nullptr;
    int32_t SourceChannel = 0;
    int32_t FirstTraceCount = -1;
    bool Recalc = false, UseLeak = false, Prepared = false, ResultsPending = true;
    bool ResultComputed = false;   // FinishAverages took the means of at least one block
    bool Clipped = false;   // samples the blocks used sit at the converter's rail
    double SourceStep = 0;  // one step of the converter in the source's units (0: not known)
    int32_t AmplifierNumber = 0;
    double Cslow = 0, Gseries = 0, Gcomp = 0, RsFraction = 0, CompReal = 0, CompImag = 0;
    bool CslowRangeHigh = false, CslowOn = false, RsCompOn = false, CurrentClamp = false;
    AmpLockIn* AmplLockIn = nullptr;
    double PLPhase = 0, CalAttenuation = 0, CalPhase = 0, PLY1 = 0, PLY2 = 0;
    double DriveVoltage = 0;
    double MeanPhase = 0;
    double OmegaC = 0, Omega = 0;
    double BlockI = 0, BlockQ = 0, BlockDC = 0;
    double SumI = 0, SumQ = 0, SumDC = 0;
    // The block pairs as detected, before their phase is folded into the cell's quadrant: an
    // external calibration takes the path's phase from them over the whole circle.
    double RawSumI = 0, RawSumQ = 0;
    double SumCM = 0, SumGM = 0, SumGS = 0;
    int32_t PointsPerCycle = 0;
    int32_t CyclesPerBlock = 1;
    int32_t PointsPerBlock = 0;
    int32_t NextPoint = 0;
    int32_t TotalCycles = 0;
    int32_t BlocksToSkip = 0;
    int32_t Leftover = 0;
    uint8_t SegmentClass = 3;   // 3 sine wave, 4 square wave
    // The oscilloscope's zero-offset subtraction and the zero offsets it took from the traces.
    bool ZeroOffsetOn = false;
    double SourceZero = 0, VmonZero = 0;
    double SineAmplitude = 0;   // of the sine channel, in its units
    bool SineCurrentClamp = false;   // the sine channel's clamp mode is current clamp
    std::vector<double> SinRef, CosRef;
    std::vector<float> AvgCycle;
    int32_t OutputPoints = 0;
    float* Output[kOutputs] = {};
    // Online: the lock-in trace whose samples are the output buffer of each kind.
    TreeNode OutputTrace[kOutputs] = {};
    TreeNode AvgTrace = nullptr;
    // Online: the points of each kind already handed to the acquisition, and the samples of a
    // part-block carried to the next chunk (copied: the acquisition reuses its buffers for the
    // next page and may change the points it shows).
    int32_t Delivered[kOutputs] = {};
    // Online: the average cycle, complete once the sweep has ended, and its samples handed over.
    bool AvgReady = false;
    int32_t AvgDelivered = 0;
    std::vector<float> CarrySource, CarryVmon;
    // The segment walk.
    TreeNode Segment = nullptr;
    int32_t SegmentIndex = 0;
    uint8_t CurrentClass = 0;
    int32_t SegmentStart = 0, SegmentPoints = 0;
};

// The amplifier values a computation needs (unset: no compensation, amplifier number 1).
struct Links {
    void (*compensation)(LockInContext& ctx) = nullptr;
    // The amplifier checks of CheckCalibration (unset: passed).
    bool (*checkAmplifier)(int32_t readChannel, bool quiet, int32_t amplifier) = nullptr;
    bool (*stopped)() = nullptr;   // the series ended with Stop (unset: PState::Stopped)
    // The amplifier's estimate of the "Calculated" calibration for a context: fills CalState's
    // Attenuation and Phase, false (with its own message) when refused (unset: the runtime
    // values loaded with the settings are used).
    bool (*estimateCalibration)(LockInContext& ctx) = nullptr;
    // The same estimate's phase (degrees) alone, asked without a word and keeping nothing;
    // false when none can be made (unset: none).
    bool (*pathEstimate)(LockInContext& ctx, double& phase) = nullptr;
    // The amplifier's preparation for an external calibration (C-slow off, monitor check) and
    // the storing of its settings with the calibration (unset: agreed, nothing stored).
    bool (*prepareExternalCalibration)() = nullptr;
    void (*storeAmplifierSettings)() = nullptr;
    // The questions of the calibration start (unset: the Alert service).
    bool (*askYesNo)(const char* text) = nullptr;
    // The oscilloscope's "Subtract Zero Offset" switch (unset: off).
    bool (*subtractZeroOffset)() = nullptr;
    // Asks the configuration dialog, from which a calibration or a PL-phase computation was
    // started, to close once the series that ran it has ended (unset: nothing).
    void (*closeDialog)() = nullptr;
};
Links& links();

void ResetContext(LockInContext& ctx, bool full);
// Fills the context from its records; false (with an error line where one is due) when the
// amplifier state is missing or the cycle does not fit the reference tables.
bool SetupContext(LockInContext& ctx);
// The same from plain values, for callers that hold no trees (the tests, the benchmark).
bool SetupCycle(LockInContext& ctx, double period, double dt, int32_t cyclesPerBlock);
void BuildReference(LockInContext& ctx);
// Detects one block at the sample offset (in samples) of src; vmon may be null. The V-monitor
// sample a quarter cycle earlier is taken within the same cycle, so nothing before vmon is read.
void DetectBlock(LockInContext& ctx, const float* src, const float* vmon, int64_t& offset);
void ComputePoint(LockInContext& ctx, int32_t index);
void CorrectForRs(const LockInContext& ctx, double& i, double& q, double& dc);
void FoldPhase(double& phase, double re, double& im);
void FinishAverages(LockInContext& ctx);
// The report lines FinishAverages writes (with WriteFlag), without writing them.
std::vector<std::string> ReportLines(const LockInContext& ctx);

// Calibration.
// The amplifier's lock-in checks compare with their own copy of the calibrated settings: it
// is brought up to date before every check, and the calibration mode and lock-in mode they
// switch come back after it.
void ShareWithAmplifier();
void TakeFromAmplifier();
bool CheckCalibration(TreeNode sequence, TreeNode sineChannel, TreeNode adChannel, bool checkFlag, bool quiet,
                      int32_t amplifier);
// The PL phase of a context (degrees, in [0, 360]) and its two scale factors.
double ComputePLPhase(const LockInContext& ctx, double& ply1, double& ply2);
bool SetupPLPhase(LockInContext& ctx);
void StartPLPhaseComputation();
// The end of every recorded series: an armed external calibration whose series computed its
// result is taken when the series ran through its sweeps or was stopped by the user; one broken
// off otherwise is dropped. A taken calibration and an armed PL-phase computation whose series
// ran through or was stopped ask the dialog to close. Either way nothing stays armed.
void EndCalibration(bool completed);
// The calibration steps of a computation, after SetupContext; false stops it.
bool UseMeasuredCalibration(LockInContext& ctx);
bool UseCalculatedCalibration(LockInContext& ctx);
bool IsCalibrationSequence(TreeNode sequence, bool tell);
void StartExternalCalibration(TreeNode sequence);
void ShowCalibrationAdvice();

// ---- runs and trace storage (LockInRuns.cpp) ----
// The output buffer of a lock-in kind (1..14; -1 for Avg and outside).
int OutputOfKind(int32_t kind);
// One sweep after acquisition (recalc false: fills the lock-in traces it holds) or in a
// recalculation (creates or replaces the traces whose create flag is set).
bool ComputeSweep(TreeNode sequence, TreeNode sineChannel, TreeNode adChannel, TreeNode series, TreeNode sweep,
                  TreeNode sourceTrace, bool recalc);
// Continuous acquisition: one context per AD channel for the whole series.
bool PrepareOnline(TreeNode sequence, int32_t* slotCounters);
bool StartOnlineSweep(TreeNode series, TreeNode sweep);
void ProcessChunk(TreeNode sequence, TreeNode segment, int32_t first, int32_t count, TreeNode trace);
// The lock-in points of an online trace computed since it was last asked, at most room of
// them, copied to out; 0 for a trace no context fills.
int32_t TakeOnlinePoints(TreeNode trace, float* out, int32_t room);
void ClearOnlineTraces();
void FinishOnlineSweep();
void FinishOnlineAfterBreak();
void EndOnline();
bool OnlineActive();
// Whether a trace is an input of the lock-in under the current settings.
bool UsesTrace(TreeNode sequence, TreeNode trace);
void SetDefaultYRange(TreeNode trace);
void ResetYRange(TreeNode trace);
// The walk's pieces (for the drivers and the tests).
bool AllocOutputs(LockInContext& ctx);
void FreeOutputs(LockInContext& ctx);
bool NextSegment(LockInContext& ctx, TreeNode segment);
// The next stored segment with points of the sine channel from SegmentIndex (sweep 1 without a sweep).
bool FindLockInSegment(LockInContext& ctx);
void SkipInitialCycles(LockInContext& ctx);
void SkipSegmentPoints(LockInContext& ctx, int32_t e);
bool TakeSamples(LockInContext& ctx, const float* a, int32_t& count, int64_t& offset);
void FillTraceHeader(LockInContext& ctx, TreeNode trace, int32_t kind);

}  // namespace LockInCalc

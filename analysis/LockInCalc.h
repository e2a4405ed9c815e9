// The phase-sensitive computation of the software lock-in: one context per computation, the
// reference waveforms of a lock-in segment, the detection of admittance and DC conductance in
// blocks of whole sine cycles, the point values of the thirteen point kinds, the final means
// with their notebook report, and the calibration rules and PL phase. Core thread only.
#pragma once

#include "amplifier/LockInAmplCalc.h"
#include "analysis/LockInRecord.h"
#include "trees/TreeNode.h"

#include <cstdint>
#include <string>
#include <vector>

namespace LockInCalc {

constexpr int32_t kMaxCyclePoints = 100000;
constexpr int32_t kMinCyclePoints = 4;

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
    double SumCM = 0, SumGM = 0, SumGS = 0;
    int32_t PointsPerCycle = 0;
    int32_t CyclesPerBlock = 1;
    int32_t PointsPerBlock = 0;
    int32_t NextPoint = 0;
    int32_t TotalCycles = 0;
    int32_t BlocksToSkip = 0;
    int32_t Leftover = 0;
    uint8_t SegmentClass = 3;   // 3 sine wave, 4 square wave
    double SineAmplitude = 0;   // of the sine channel, in its units
    bool SineCurrentClamp = false;   // the sine channel's clamp mode is current clamp
    std::vector<double> SinRef, CosRef;
    std::vector<float> AvgCycle;
    int32_t OutputPoints = 0;
    float* Output[kOutputs] = {};
};

// The amplifier values a computation needs (unset: no compensation, amplifier number 1).
struct Links {
    void (*compensation)(LockInContext& ctx) = nullptr;
    // The amplifier checks of CheckCalibration (unset: passed).
    bool (*checkAmplifier)(int32_t readChannel, bool quiet, int32_t amplifier) = nullptr;
    bool (*stopped)() = nullptr;   // the series ended with Stop (unset: PState::Stopped)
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
bool CheckCalibration(TreeNode sequence, TreeNode sineChannel, TreeNode adChannel, bool checkFlag, bool quiet,
                      int32_t amplifier);
// The PL phase of a context (degrees, in [0, 360]) and its two scale factors.
double ComputePLPhase(const LockInContext& ctx, double& ply1, double& ply2);
bool SetupPLPhase(LockInContext& ctx);
void StartPLPhaseComputation();
void EndCalibration();

}  // namespace LockInCalc

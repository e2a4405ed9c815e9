#pragma once
// The measurement routines of the online analysis that are more than a sum or a mean: the
// extremum family (raw, refined by a cubic fit, or found automatically), threshold crossings,
// action-potential kinetics and charge sums; an equation applied to every sample of an array;
// and two values of a trace's context (a segment's stimulus amplitude, a solution value).
// Every measurement answers one double, NaN when nothing could be measured. Core thread only:
// work copies go to the core's shared scratch buffer, valid until its next user.
#include "base/EquationFunctions.h"

#include <cstdint>

typedef void* TreeNode;

namespace AnalysisUtil {

void InitModule();

// Samples start at the range's first sample (left); segStart and segPoints are the segment
// the cursors count from. The function's result position is written (seconds from left).
double Extremum(TreeNode function, TreeNode sweep, TreeNode trace, TreeNode sequence, const float* samples,
                int32_t segStart, int32_t segPoints, int32_t left, int32_t right);
// "Auto Bounds": samples start at the segment's first sample; the function's cursors get the
// bounds found.
double AutoPeak(TreeNode function, TreeNode sweep, TreeNode trace, TreeNode sequence, const float* samples,
                int32_t segStart, int32_t segPoints);
// The extreme value of the range, refined by a cubic through its neighbourhood unless fitByte
// is set; position relative to left.
void FitExtremum(int code, uint8_t fitByte, const float* samples, int32_t segPoints, int32_t left, int32_t right,
                 double& value, double& position);
// The range less the straight line through its end levels, in the scratch buffer (null when
// the buffer cannot hold it).
const float* SubtractBaseline(const float* samples, int32_t n);
double PositiveSum(const float* samples, int32_t n);
double NegativeSum(const float* samples, int32_t n);

// The position where the block means of `width` samples cross `level` (direction 0 either
// way, 1 upwards, 2 downwards), or with countMode the number of crossings. -1 for an unknown
// direction or when every block equals the level, n + 1 when no crossing follows.
double FindCrossing(double level, const float* samples, int32_t n, int32_t width, bool countMode, int direction,
                    bool finiteOnly);
double TimeToThreshold(TreeNode function, TreeNode trace, double level, const float* samples, int32_t n,
                       int32_t width, int32_t segStart, int32_t left);
double CountCrossings(double level, const float* samples, int32_t n, int32_t width, int direction);
double ValueAtCrossing(TreeNode function, TreeNode sequence, TreeNode sweep, TreeNode trace, int32_t sourceSlot,
                       double level, const float* samples, int32_t n, int32_t width, int32_t left, char* unit,
                       int unitBound);

// The value of another trace (slot > 0) or of the stimulus (slot <= 0) at a position of the
// analysed trace, in samples of that trace.
double SourceValueAt(TreeNode sequence, TreeNode sweep, TreeNode trace, double position, int32_t sourceSlot,
                     int32_t width, char* unit, int unitBound);
bool LocateSourceTrace(TreeNode sweep, TreeNode trace, double position, int32_t slot, TreeNode& source,
                       const float*& sourceSamples, double& sourcePosition);
// Seconds of a range position: from the trace start (cursor kind 1) or the segment start.
double TimeOfIndex(double position, TreeNode trace, int32_t segStart, int32_t left, int cursorKind);

// Codes 84..95 on the function's Y segment.
double ApKinetics(TreeNode sequence, TreeNode sweep, TreeNode trace, TreeNode function);

// Reads a name the per-point variables do not answer (trace and buffer samples at `index`).
using Accessor = bool (*)(void* context, TreeNode sweep, int32_t index, const char* name, const double* args,
                          int32_t argCount, double* value, char* err, int32_t errBound);
// Replaces each of the n samples by the equation's value there, with x, y, Q (running
// integral), dt (derivative) and I (index) as variables. n on success; 0 on failure with the
// message in err, the samples untouched. tr[i] reads through `traces` when given (else the
// loading accessor), whose samples begin at point `tracesFirst` of the sweep: a caller that
// holds the running sweep's samples passes its own.
int32_t ApplyEquation(TreeNode sweep, double x0, double dx, int32_t n, int32_t i0, float* samples,
                      const char* equation, int32_t bound, Accessor accessor, void* accessorContext, char* err,
                      int32_t errBound, EquationFunctions::TraceAccessor traces = nullptr,
                      int64_t tracesFirst = 0);

// What a segment's value for a trace depends on outside the stimulus (unset: the least form
// named).
struct Links {
    // Puts the probe template's holding for the trace into the channel's holding when its
    // series ran the template (unset: the holding stays).
    void (*applyTraceValue)(TreeNode trace, TreeNode sequence, TreeNode stimChannel) = nullptr;
    // Photometry and imaging computed traces and their value for a sweep (unset: no trace is
    // one).
    bool (*isPhotoTrace)(TreeNode trace) = nullptr;
    double (*photoTraceValue)(TreeNode trace, int32_t sweepNumber, TreeNode sequence) = nullptr;
};
Links& links();

// The value of a segment for the trace in that sweep: a photometry or imaging trace's own
// value, else the segment's stimulus amplitude on the trace's channel (0 without trace, sweep,
// channel or segment). The probe template's holding for the trace counts, and the channel's
// holding is put back afterwards.
double TraceValue(TreeNode sweep, TreeNode trace, TreeNode sequence, TreeNode segment);
// Gives the per-sweep evaluation of the analysis these routines in place of its least forms.
void FillAnalysisLinks();

// The internal or external solution's value: from the solution pool when it is switched on
// and holds that solution, else the value stored with the trace.
double SolutionValue(TreeNode trace, bool internal);

}  // namespace AnalysisUtil

#pragma once
// Sweep values of a stimulus sequence: how long each segment lasts in a sweep, which level
// it outputs, where it lies in the stored part of the sweep and which extremes a channel
// reaches over a series. Pure computation on the stimulus records; the only write is a
// duration taken from a stimulus parameter, which goes back into its segment.
#include <cstdint>

typedef void* TreeNode;

namespace StimSweep {

void InitModule();

// The step order shared by the stimulus generator and the stimulus editor's preview: the
// value of sweep i of n for start value x, increment inc, factor f and increment-mode code.
double StepValue(int i, int n, double x, double inc, double f, int code);
// The step number k of sweep i of n and whether the change is subtracted (codes without
// their exponential flag).
int StepCount(int i, int n, int code, bool& subtract);

double IncrementValue(int n, TreeNode seq, double base, double increment, double factor, int mode);
double SegmentDuration(int n, TreeNode seq, TreeNode ch, TreeNode seg);
double SegmentVoltage(int n, TreeNode seq, TreeNode ch, TreeNode seg, double holding);
double SegmentVoltageCore(int n, TreeNode seq, TreeNode ch, TreeNode seg, double holding, bool noChain);
double SegmentVoltageWithChain(int n, TreeNode seq, TreeNode ch, TreeNode seg, double holding, bool chain);
double ChainedHolding(int n, TreeNode seq, TreeNode ch, double holding);
int IncrementSign(int n, TreeNode seq, TreeNode seg);
bool SweepSelected(int n, TreeNode ch);
bool IsStoredSegment(TreeNode seg);
bool SegmentInSweep(int n, TreeNode seq, TreeNode seg);
TreeNode TimingChannel(TreeNode ch);
bool DurationVaries(TreeNode seq, TreeNode ch);
bool AnyDurationVaries(TreeNode seq);
double ToSIUnits(TreeNode ch, double x);
int32_t Points(double duration, double interval);

double ChannelDuration(int n, TreeNode seq, TreeNode ch, bool inSweep, bool withContinuous);
double SweepDuration(int n, TreeNode seq);
int32_t SweepPoints(int n, TreeNode seq);
int32_t SweepPointsAll(int n, TreeNode seq);
int32_t MaxSweepPointsAll(TreeNode seq);
double MaxChannelDuration(TreeNode seq, TreeNode ch);
int32_t MaxChannelPoints(TreeNode seq, TreeNode ch);
double MinChannelDuration(TreeNode seq, TreeNode ch);
int32_t MinChannelPoints(TreeNode seq, TreeNode ch);
double MaxSweepDuration(TreeNode seq);
int32_t MaxSweepPoints(TreeNode seq);
double MinSweepDuration(TreeNode seq);
int32_t MinSweepPoints(TreeNode seq);
double MaxTemplateDuration(TreeNode seq);
int32_t NonStoredPoints(int n, TreeNode seq, TreeNode ch);
int32_t MaxNonStoredPoints(int n, TreeNode seq);
double SeriesDuration(TreeNode seq);
double MinSweepInterval(TreeNode seq);
int32_t DisplayTimeScale(TreeNode seq);

double DataStartTime(int n, TreeNode seq, double* nonStoredBefore = nullptr);
void SegmentTiming(int n, TreeNode seq, TreeNode ch, int k, double dataStart, double& start, double& length,
                   double& nonStoredBefore, double& nonStoredAfter);
void StoredSegmentSpan(int n, TreeNode seq, TreeNode ch, int k, double& start, double& length);
double StoredDuration(int n, TreeNode seq, TreeNode ch, bool withContinuous);
double MaxStimDuration(TreeNode seq);
double StoredSweepDuration(int n, TreeNode seq);
double MaxStoredSweepDuration(TreeNode seq);
void SegmentStart(int n, TreeNode seq, TreeNode ch, double interval, int k, int32_t& startIndex, double& length);
// Segment at stored sample maxPoints (or segment k): start and points unrounded; false and
// seg null when none.
bool LocateStoredSegment(int n, TreeNode seq, TreeNode ch, double interval, int k, double maxPoints,
                         double& start, double& points, TreeNode& seg);
void SegmentSpan(int n, TreeNode seq, TreeNode ch, double interval, int k, int32_t& start, int32_t& points);

// Stored points of the trace that input channel adChannel records from ch in sweep n.
int32_t TracePoints(int n, TreeNode seq, TreeNode ch, TreeNode adChannel);
int32_t MaxTracePoints(TreeNode seq, TreeNode ch, TreeNode adChannel);
int32_t MaxTracePointsInSweep(int n, TreeNode seq);
int32_t MaxSeriesTracePoints(TreeNode seq);
// The channel at ch's LINK index; for a virtual lock-in or chirp channel the LINK channel of that one.
TreeNode ChannelStimChannel(TreeNode ch, TreeNode seq);
// The recording channel and the stimulus channel of a trace in its sequence; null when missing.
TreeNode TraceChannel(TreeNode trace, TreeNode seq);
TreeNode TraceStimChannel(TreeNode trace, TreeNode seq);

void VoltageRange(TreeNode seq, TreeNode ch, double holding, double& min, double& max);
void LeakRange(TreeNode seq, TreeNode ch, double& low, double& high);
void RampSlopeRange(TreeNode seq, TreeNode ch, double holding, double& min, double& max);
// The stimulus at stored sample i of sweep n for a trace (sample interval, stimulus channel
// index); false and NaN past the stored samples.
bool StimulusValueAt(double traceInterval, TreeNode stimChannel, TreeNode seq, int n, int sample, double& value,
                     char* unit, int unitBound);

} // namespace StimSweep

#pragma once
// Sequence checks: validate a stimulus sequence before it runs or after it was edited or
// loaded, repairing what may be repaired (sample interval, digital levels, compression,
// segment timing) and reporting the rest with "Error in sequence ..." messages.
#include <cstdint>
#include <string>

typedef void* TreeNode;
class Tree;

namespace SeqCheck {

void InitModule();

bool CheckSequence(Tree* tree, TreeNode seq, bool& amplitudeReport, bool interactive, bool fix);
bool CheckSampleInterval(TreeNode seq);
bool CheckDacAssignment(TreeNode seq, bool interactive);
bool SynchronizeSegments(Tree* tree, TreeNode seq, bool interactive);
int CountTraces(TreeNode seq);
// The position the trace of channel c (1-based) takes in a recorded sweep.
int TraceSlotOf(TreeNode seq, int c);
// The build instruction of computed-trace channel c read by the trace math without a sweep;
// false with a message that names the trace and its instruction (other channels pass).
bool CheckTraceInstruction(TreeNode seq, int c, std::string& message);
bool SampleIntervalLimits(TreeNode seq, bool interactive, double& minInterval, int& slotCount);
bool HasContinuousChannel(TreeNode seq);
bool EndsContinuous(TreeNode ch);
void ComputeConstancy(TreeNode seq);
void ComputePoolConstancy(TreeNode root);
void ReportError(TreeNode seq, TreeNode ch, const std::string& text, bool interactive);
std::string ErrorPrefix(TreeNode seq, TreeNode ch, bool interactive);
bool ClearIdleLeaks(TreeNode seq, bool clear);
void SetDigitalBitLeaks(TreeNode seq, bool value, bool interactive);

// The text of the last error (the shared message buffer, at most 255 characters).
const std::string& Message();
// Why the last check of `seq` refused it ("Error in sequence ..."); empty when that check
// passed or the sequence was never checked here. A refused start tells the user this.
std::string RefusalOf(TreeNode seq);
// Keeps `text` as the reason `seq` was refused for; an empty text forgets it.
void NoteRefusal(TreeNode seq, const std::string& text);
// The sequence asks the amplifier to subtract its leaks in hardware (its hardware-leak byte is 1).
bool UsesHardwareLeak(TreeNode seq);

// ---- channel checks and duration fixes ----
struct ChannelResult {
    double nonStoredDuration = 0;
    bool continuousFound = false;
    bool leakPulsesFound = false;
    int64_t bytes = 0;
};
bool CheckChannel(TreeNode seq, TreeNode ch, bool* freeDa, ChannelResult& result, bool& amplitudeReport,
                  bool interactive, bool fix);
bool CheckPointLimits(TreeNode seq, TreeNode ch, TreeNode timing, int64_t& bytes, std::string& message);
bool CheckSegmentDurations(TreeNode seq, bool interactive, bool& accepted, bool& changed);
void SegmentGrid(TreeNode seq, TreeNode ch, bool lockInRounding, int32_t& points, int& firstSegment,
                 bool& offGrid, int& conflicts);
void FixDurations(TreeNode seq, TreeNode ch, double step, int firstSegment, bool fixPoints, bool align);
void DurationRange(TreeNode seq, TreeNode ch, TreeNode seg, double& shortest, double& longest);
void ReportAmplitude(TreeNode seq, TreeNode ch, const std::string& text, double limit, bool tooLarge, bool current,
                     bool digital, bool interactive);
bool Exceeds(double value, double limit, bool& tooLarge);
std::string FormatPointLimit(const std::string& text, double requested, double maximum);
bool SameDigitalBitLeaks(TreeNode seq);

} // namespace SeqCheck

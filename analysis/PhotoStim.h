#pragma once
// The stimulus of photometry and ratio imaging: the user writes one cycle of segments on the
// wavelength channel (and, for imaging, on the camera's channel); here the cycle is checked, the
// number of cycles that fit is worked out, the cycle is repeated over the channel, the
// photometry traces are linked to their wavelength channel, and the imaging ROI channels get the
// compression that picks one value per imaging cycle.
#include <cstdint>
#include <string>

typedef void* TreeNode;
class StimTree;

namespace PhotoStim {

// The stimulus engine's segment limit: no expansion makes a channel longer.
constexpr int32_t kMaxSegments = 9999;
constexpr uint16_t kWavelengthRole = 0x10;   // bit 4
constexpr uint16_t kImagingRole = 0x80;      // bit 7

bool PhotometryOn();
bool ImagingOn();
int32_t LeadSegments();
bool IsAdaptive(TreeNode ch);

bool FindRoleChannel(TreeNode seq, uint16_t role, TreeNode& ch, int32_t& index);
bool SegmentHasDuration(TreeNode ch, int32_t k);
double SumDurations(TreeNode seq, TreeNode ch, int32_t first, int32_t last);
double SegmentMidTime(TreeNode seq, TreeNode ch, int32_t k);
double CycleTime(TreeNode seq, TreeNode ch);
int32_t WavelengthCount(TreeNode seq, TreeNode ch);
int32_t TraceWavelength(TreeNode seq, int32_t photoKind);

// The cycle's segments: no increments, no scan rates (cleared with their error lines when
// `report`), the first two longer than the dead time plus one interval while photometry is on.
bool CheckCycleSegments(TreeNode seq, TreeNode ch, bool report, double& cycleDuration);
bool CheckSegmentCount(TreeNode ch);
double LongestOtherStimulus(TreeNode seq);
// Cycles of the channel; with "Adapt to Sweep Length" as many as fit beside the longest other
// stimulus, stored into the channel. 0 when none or when the check fails.
int32_t CycleCount(TreeNode seq, TreeNode ch);

void RepeatCycle(TreeNode ch, int32_t count, int32_t perCycle);
bool ResizeChannel(StimTree& tree, TreeNode ch, int32_t total, int32_t perCycle);
bool ExpandChannel(StimTree& tree, TreeNode seq, TreeNode ch, std::string& message);
bool ExpandPhotometry(StimTree& tree, TreeNode seq, std::string& message);
bool RefreshImaging(TreeNode seq, std::string& message);
bool ExpandSequence(StimTree& tree, TreeNode seq, std::string& message);

// The exposure behind a computed photometry or imaging trace of kind 31..80 in `sweep`: the
// duration of segment 3, 6 or 9 of the photometry channel for the first, second or third
// wavelength; NaN for ratio and calcium, a missing segment or no photometry channel.
double TraceValue(int32_t kind, int32_t sweep, TreeNode seq);

void RoiCompression(TreeNode seq, TreeNode imaging, double cycleTime, int32_t photoKind, int32_t& factor,
                    int32_t& offset);
void SetRoiCompression(TreeNode seq, TreeNode imaging, TreeNode roi, double cycleTime);

}  // namespace PhotoStim

#pragma once
// Photometry traces of the recording tree: the six photometry parameters a series keeps (the
// backgrounds and calcium constants its traces were computed with), the header of a new photo
// trace and its points while the sweep is recorded, the recompute of the stored photometry and
// imaging traces of the marked targets with the current backgrounds and constants, and the
// replayed target told to the imaging program. Everything here runs on the core thread.
#include <cstdint>

typedef void* TreeNode;

namespace PhotoImaging {

// Series parameter slots 1..6: the three backgrounds, Kd, Rmin and Rmax.
constexpr int32_t kSeriesParamSlots = 6;
extern const char* const kSeriesParamNames[kSeriesParamSlots];

// Writes the six slots of `series` from the current settings (empty units).
void StoreSeriesParams(TreeNode series);
// The three backgrounds the series' traces were computed with; false when its slots 1..4 do
// not carry the photometry names (another use of the slots, or never computed).
bool StoredBackgrounds(TreeNode series, double backgrounds[3]);

// The header of a new trace of `channel` in `seq`: imaging channels get the ROI trace header,
// photometry channels their label ("W340", "Ratio", "Ca"), Y range and time offset; computed
// photo traces keep their values as 4-byte reals, which a ratio or a calcium value needs.
void SetupPhotoTrace(TreeNode series, TreeNode sweep, TreeNode trace, TreeNode seq, TreeNode channel);

// A photometry trace while its sweep is recorded (photo modes 1..5 of `channel`; others are
// left alone and give 0). A wavelength trace: its `count` new points at `points` lose their
// background; count is returned. A ratio or calcium trace: its next points, from the points the
// sweep's W1 and W2 traces hold (their LoadedPoints) beyond the LoadedPoints of this one, at
// most `count`, are written at `points`; their number is returned. The series records the
// parameters the points were computed with.
int32_t ComputePhotoTrace(TreeNode seq, TreeNode channel, TreeNode series, TreeNode sweep, TreeNode trace,
                          float* points, int32_t count);

// 0..4 (W1, W2, W3, ratio, calcium) for a photometry or imaging trace of `seq`, else -1.
int32_t PhotoTraceIndex(TreeNode trace, TreeNode seq);

// The "Compute" command of the Photometry dialog.
void ComputeMarked();
bool RecomputeRoot();
bool RecomputeGroup(TreeNode group);
bool RecomputeSeries(TreeNode group, TreeNode series);

// The replayed target told to the imaging program ("ImagingTargetSelected"); false when there
// is nothing to tell (imaging off, no current series, no imaging channel, no cycle).
bool ImagingTargetSelected(TreeNode trace, double time);
// A replay may run on any thread while the core thread changes the tree: it only asks, and the
// core thread's idle pass tells the imaging program.
void RequestTargetSelected();
void TakeTargetSelected();

}  // namespace PhotoImaging

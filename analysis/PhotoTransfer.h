#pragma once
// The data side of the imaging link: ROI values that the imaging program delivers are copied
// into the ROI traces of the recording tree (while recording, and into stored series), the ROI
// traces a stored series lacks are made first, and the offline ROI reload and histogram runs
// walk the marked series of a selection one idle step at a time. The value buffer and its
// counters are the link's (PhotoLink.h); everything here runs on the core thread.
#include <cstdint>
#include <string>

typedef void* TreeNode;

namespace PhotoImaging {

constexpr int32_t kMaxRoiCycles = 256;
constexpr int32_t kPlaneCount = 5;
constexpr int32_t kScratchBytesPerPoint = 4 * kPlaneCount;
constexpr int32_t kStartScratchPoints = 1024;
// A run whose imaging program stays silent ends after this many wait periods per series.
constexpr int32_t kAnswerPeriods = 10;

enum TransferState : int32_t { kDone = 0, kStart = 1, kWait = 2, kNext = 3 };
enum TransferKind : int32_t { kRoiReload = 0, kHistograms = 1 };

struct TransferLinks {
    // A question with Yes and No; true for Yes (unset: the default).
    bool (*yesNo)(const char* text, bool defaultYes) = nullptr;
    double (*now)() = nullptr;   // s (unset: the system clock)
    // The sweep the acquisition is filling (unset: none), the open data file and the marks
    // below the current node (unset: the data file's own answers).
    TreeNode (*acquiredSweep)() = nullptr;
    bool (*fileOpen)() = nullptr;
    bool (*anyMarked)() = nullptr;
};
TransferLinks& transferLinks();

// ---- the scratch buffer of stored traces: five float32 planes of n points
bool EnsureScratchBuffer(int32_t points);
void ReleaseScratchBuffer();
int32_t ScratchCapacity();
float* ScratchPlane(int32_t k);

// ---- ROI traces
// Link kind 31 + 5 x (roi - 1) + k of a ROI trace, roi 1..10, k 0..4 (W1, W2, W3, ratio, Ca).
int32_t RoiLinkKind(int32_t roi, int32_t k);
void SetupRoiTrace(TreeNode sweep, TreeNode trace, TreeNode seq, TreeNode channel, int32_t roi, int32_t photoMode,
                   double xStart, double xInterval, int32_t linkKind);
void PrepareRoiTrace(TreeNode sweep, TreeNode trace, TreeNode seq, TreeNode channel, int32_t position, int32_t roi,
                     int32_t k);
bool CreateRoiTrace(TreeNode sweep, TreeNode trace, TreeNode seq, TreeNode channel, int32_t position, int32_t roi,
                    int32_t k, std::string& answer);
bool CreateRoiTraces(TreeNode series, TreeNode seq, TreeNode channel, int32_t position, int32_t rois,
                     std::string& answer);
bool StoreTraceData(TreeNode trace, bool replace, std::string& answer);

// The pending values of the link copied into the ROI traces of `series`, whole cycle blocks
// only (a remainder stays pending). Live: into the traces' own buffers, or with positionsGiven
// at positions[k - 1] of the trace at position k of the sweep; written tells how many values
// each trace received (none when they went to an earlier sweep's stored traces). Stored: each
// trace loaded into the scratch buffer, filled and stored in place.
bool CopyImagingData(TreeNode series, TreeNode seq, TreeNode channel, int32_t position, int32_t rois, bool live,
                     bool positionsGiven, float* const* positions, int32_t& written, std::string& answer);

// The series of a delivery by its group's and its own number, with its sequence and imaging
// channel; false with the refusal ("group not found", "series not found", "stimulus not found",
// "imaging channel not found").
bool FindSeriesImaging(int32_t group, int32_t series, TreeNode& seriesNode, TreeNode& seq, TreeNode& channel,
                       int32_t& position, std::string& refusal);
// The link's copy: the delivery's series found, then CopyImagingData.
bool CopyDelivered(int32_t group, int32_t series, bool live, int32_t rois, float* const* positions, int32_t& written,
                   std::string& answer);

// A histogram delivery (index 0 the first histogram of a series), stored as sweeps of the series a
// histogram run asked it for; refused while no run asks.
bool ImagingSetHisto(int32_t group, int32_t series, int32_t total, int32_t index, int32_t perSweep, int32_t count,
                     int32_t bins, double range, const int32_t* values, int32_t valueCount, std::string& answer);

// ---- the runs over marked series
// The guard shared with the recompute of photometry traces. The recompute stores in place, so
// it refuses a read-only file where the reload asks to go on with a scratch file.
bool CheckTransferAllowed(bool refuseReadOnly = false);
void ReloadROI();
void GetHistograms();
void PeriodicTask();
bool GetNextSeries();
bool RequestSeriesROI(TreeNode series, int32_t& images);
bool RequestHistograms(TreeNode series, int32_t& images);
void TerminateTransfer();
void ResetTransfer();

int32_t State();
const char* StateName(int32_t state);
TreeNode TransferTarget();
TreeNode HistogramSeries();
int32_t SeriesImages();

// The imaging channel of a sequence (a channel with "use for Imaging") and its position.
TreeNode ImagingChannelOf(TreeNode seq, int32_t* position = nullptr);
// The stimulus sequence a stored series was recorded with.
TreeNode SequenceOfSeries(TreeNode series);

}  // namespace PhotoImaging

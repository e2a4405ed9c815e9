#pragma once
// The continuous context shared by the set-up and step (AcqControl.cpp), the file writers
// (AcqControlFile.cpp) and the display (AcqControlDisplay.cpp).
#include "acquisition/AcqControl.h"
#include "base/GaussFilter.h"

#include <vector>

namespace AcqControl {
namespace detail {

// A segment of a trace's stimulus channel in raw samples counted from the data start.
struct RawSegment {
    int64_t start, end;
    bool stored;
    int index;                   // in the stimulus channel
};

struct TraceState {
    TreeNode trace = nullptr, channel = nullptr, stim = nullptr;
    int slot = 0;
    int adIndex = -1;            // position in the AD list, -1 for a computed trace
    int32_t factor = 1, skip = 0, offset = 0;
    double scale = 1, valueOffset = 0;
    int32_t mask = 0;
    bool averaging = false;
    int64_t points = 0;          // points of this sweep
    int64_t acquired = 0;        // points written
    int64_t skipped = 0;         // raw samples of non-stored segments passed over
    int64_t pageFirst = 0;       // first point held in the trace buffer
    int32_t inMemory = 0;        // points held in the trace buffer
    int32_t capacity = 0;        // trace buffer points
    int32_t pagePoints = 0;
    float* buffer = nullptr;
    std::vector<RawSegment> segments;
    double yMin = 0, yMax = 0;
    // Computed traces: evaluated per step from the build instruction, or over the first page
    // when the instruction asks for the whole trace ("NOCONT").
    bool wholeTrace = false;
    int32_t newPoints = 0;       // points made in this step, ending at inMemory
    // Zero offset from the channel's zero segment, accumulated while its samples pass: the
    // window in raw samples from the data start, the sum of its scaled samples so far.
    int64_t zeroFrom = 0, zeroTo = 0;
    double zeroSum = 0;
    int32_t pending = 0;         // points held back until the zero window has passed
    // Zero line of a centred trace: its first points' mean centres the display once.
    int32_t zeroLinePoints = 0;
    bool zeroLineDrawn = false;
    // The display: filtered points of the page and how many buffer points were filtered.
    // From the second page on the previous page's last shown point is carried in front
    // (lead 1), so that the drawn line runs on across the page border; shown then holds the
    // carried point and the page's points also without a filter.
    std::vector<float> shown;
    int32_t shownPoints = 0;
    int64_t fed = 0;
    int32_t lead = 0;
    int32_t copied = 0;          // unfiltered page points copied behind the carried point
};

// The display filter of a slot runs block by block: the output lags the input by the filter's
// half-width, and the inputs still needed (up to 249 before the next output and the ones not
// filtered yet) are carried to the next block.
struct FilterState {
    GaussFilterRec rec{};
    double corner = 0;           // normalised; 0: no filter
    bool on = false;
    std::vector<float> carry;    // inputs from done - half-width to got
    int64_t done = 0;            // outputs made
    int64_t got = 0;             // inputs taken
};

struct Context {
    bool continuous = false, failed = false, endFlag = false, lastBlock = false, stop = false, error = false;
    bool store = false, simulated = false, fixedPage = false, wholeWidth = false, firstCycle = true;
    bool interleaved = false, lag = false, offsetDropped = false;
    bool zeroWindow = false, onlineActive = false, pageAnalysed = false, imagingDone = true;
    bool lockInOnline = false;   // the lock-in computes its traces from the new points
    int64_t zeroWindowPoints = 0;
    int32_t analyses = 0;        // intermediate analyses of the first page
    bool axesPending = true;     // the axes are drawn before the next update
    TreeNode sequence = nullptr, series = nullptr, sweep = nullptr;
    double interval = 0;         // raw sample interval
    double width = 0.4;
    int32_t multiple = 1;
    int32_t displayPoints = 0, largestDisplay = 0, smallestDisplay = 0;
    int32_t ringSize = 0, pointsPerUpdate = 1, units = 0, displayUpdates = 0, page = 1;
    int64_t total = 0, remaining = 0, consumed = 0, startOffset = 0;
    int64_t masterPagePoints = 0;
    int master = -1;             // index into traces
    double warningTime = 0;
    // The running sweep's records are in the side file (kept on the disk while it runs), and
    // when they went there last.
    bool onDisk = false;
    double keptAt = 0;
    std::vector<TraceState> traces;
    FilterState filters[kMaxTraces + 1];
    int adCount = 0;
    int16_t adList[22] = {};
};

Context& C();
void ErrorLine(const char* text);
void NoteLine(const char* text);
// Computes the whole-trace computed traces over the first page (AcqControl.cpp).
bool ComputeWholeTraces();
// Writes a whole-trace trace's points in memory from its offset (AcqControlFile.cpp).
void WriteWholeTrace(TraceState& t);
// Takes the lock-in points known only at the sweep end (AcqControl.cpp).
void TakeLockInResults();
// The stored running sweep on the disk as far as its samples are: at its start and then at
// most a second apart while it runs (AcqControlFile.cpp).
void KeepRunningSweep(bool start);

} // namespace detail
} // namespace AcqControl

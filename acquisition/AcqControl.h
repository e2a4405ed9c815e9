#pragma once
// Continuous acquisition: a sweep that is read in blocks while the board runs, through a ring
// of AD buffers, compressed into its traces as the samples arrive, written straight to each
// trace's reserved place in the data file and shown page by page. Used for sweeps whose last
// segment is Continuous and for sweeps of 1 s and more. Core thread only.
#include <cstdint>

typedef void* TreeNode;

namespace AcqControl {

constexpr int kMaxTraces = 32;
constexpr int kUpdatesPerSecond = 20;
constexpr int32_t kLargeTracePoints = 500000;
constexpr int kFilterCarry = 249;

// What continuous acquisition needs of the oscilloscope, the board and the series run; an unset
// entry falls back to the least behaviour named beside it.
struct Links {
    // The oscilloscope's display width in seconds and its fixed-X-width switch (unset: 0.4 s,
    // off); whether it subtracts a reference series or trace buffers (unset: no), and how it is
    // told to stop doing so.
    double (*scopeWidth)() = nullptr;
    bool (*scopeFixedXWidth)() = nullptr;
    bool (*subtractsReference)() = nullptr;
    void (*disableReference)() = nullptr;
    bool (*subtractsTraceBuffers)() = nullptr;
    void (*disableTraceBuffers)() = nullptr;
    // Reads count samples of every AD channel, the first one sample `from` of the sweep, into
    // the buffers (already at the ring position) (unset: the series run's block read).
    bool (*readBlock)(int16_t* const* buffers, int adCount, int64_t from, int32_t count, bool final) = nullptr;
    // The display: shows count points of a trace slot starting at the page's first point
    // (unset: nothing shown); the display filter setting of a slot in Hz and its update
    // (unset: no filter).
    void (*showTrace)(int slot, const float* points, int32_t count, double xStart, double xInterval) = nullptr;
    double (*filterSetting)(int slot) = nullptr;
    void (*setFilterSetting)(int slot, double hz) = nullptr;
    // Stops the board (unset: the board layer's stop).
    void (*stopBoard)() = nullptr;
    // The oscilloscope's selected trace slot (unset: the master trace's), its centring on a
    // value and its Y range (unset: nothing changes).
    int (*selectedSlot)() = nullptr;
    void (*centreTrace)(int slot, double value) = nullptr;
    void (*setYRange)(int slot, double min, double max) = nullptr;
    void (*beep)() = nullptr;
    // The oscilloscope's zero subtraction and how it is switched off (unset: the
    // "SubtractZero" setting, cleared); whether a slot is shown (unset: yes) and centred on its
    // zero line (unset: no); its axes for a slot's X and Y range (unset: nothing drawn).
    bool (*subtractsZero)() = nullptr;
    void (*disableZeroSubtraction)() = nullptr;
    bool (*traceShown)(int slot) = nullptr;
    bool (*traceCentred)(int slot) = nullptr;
    void (*drawAxes)(int slot, double xMin, double xMax, double yMin, double yMax) = nullptr;
    // The oscilloscope's overlay switches for pages, sweeps and all (unset: off); its page, the
    // X scale factor (unset: nothing); the clearing of its display (unset: nothing); and, when
    // overlaying, a slot's shown page kept in the background while the next one is drawn
    // (unset: nothing kept).
    bool (*overlayPages)() = nullptr;
    bool (*overlaySweeps)() = nullptr;
    bool (*overlayAll)() = nullptr;
    void (*setPage)(int32_t page) = nullptr;
    void (*clearDisplay)() = nullptr;
    void (*keepShownPage)(int slot) = nullptr;
    // The trace math: computes count points of a computed trace from its build instruction,
    // starting at point first of the sweep, with lookup answering for source traces (unset:
    // the instruction read as arithmetic over "Trace-n", point by point). False with a message.
    bool (*computeTrace)(const char* instruction, int slot, int64_t first, int32_t count, float* out,
                         const float* (*lookup)(int traceCount, int64_t first, int32_t count), char* message,
                         int bound) = nullptr;
    // Reads a computed trace's build instruction without a sweep, as the sequence's check does
    // before it records (unset: every instruction is taken). False with a message.
    bool (*checkTrace)(const char* instruction, int slot, char* message, int bound) = nullptr;
    // Lock-in, chirp and photometry on-line computation (unset: none of the series' traces is
    // one of theirs, and there is nothing to compute): which traces they fill, the lock-in's
    // new points of a trace, the chirp analysis of the first page, the photometry conversion
    // of new points, and whether the imaging sweep is done.
    bool (*isLockInTrace)(TreeNode trace) = nullptr;
    bool (*isChirpTrace)(TreeNode trace) = nullptr;
    bool (*isPhotoTrace)(TreeNode trace) = nullptr;
    int32_t (*lockInPoints)(TreeNode trace, float* out, int32_t room) = nullptr;
    void (*chirpPage)(TreeNode sweep) = nullptr;
    // A sampled photometry trace's count new points at points are converted in place; a
    // computed one (ratio, calcium) makes up to count points at points from its sources; the
    // number of points made.
    int32_t (*photometryConvert)(TreeNode trace, float* points, int32_t count) = nullptr;
    bool (*imagingSweepDone)() = nullptr;
    // The imaging program's pending values copied into the sweep's ROI traces: positions[k - 1]
    // is where trace k of the sweep (its position) takes its next values, each with room for
    // at least `room`; the number of values each ROI trace received (unset: none).
    int32_t (*imagingChunk)(float* const* positions, int32_t room) = nullptr;
    // The lock-in's feed (unset: no online lock-in): whether the series computes lock-in
    // traces while it records, the start of each sweep (false ends that for the series), each
    // part of an input trace's new points that lies in one segment of its stimulus channel
    // (first: index into the trace's buffer; count: points; a part of a segment that is not
    // stored holds no points and only says how many passed), the end of a sweep and the end
    // of the series.
    bool (*lockInSeries)(TreeNode sequence) = nullptr;
    bool (*lockInSweep)(TreeNode series, TreeNode sweep) = nullptr;
    void (*lockInChunk)(TreeNode sequence, TreeNode segment, int32_t first, int32_t count, TreeNode trace) = nullptr;
    void (*lockInSweepEnd)() = nullptr;
    void (*lockInSeriesEnd)() = nullptr;
};
Links& links();

// The trace math of a computed trace, for continuous and normal sweeps alike: count points
// of trace slot from point first of the sweep, the source traces answered by lookup
// (Links::computeTrace, or the instruction's arithmetic over "Trace-n"). False with a message.
bool EvaluateInstruction(const char* instruction, int slot, int64_t first, int32_t count, float* out,
                         const float* (*lookup)(int traceCount, int64_t first, int32_t count), char* message,
                         int bound);
// The instruction of the computed trace at slot read without a sweep (Links::checkTrace);
// false with a message that names the trace and its instruction.
bool CheckInstruction(const char* instruction, int slot, char* message, int bound);
// message becomes "Computed trace <slot> (<instruction>): " followed by what it said.
void NameTheTrace(int slot, const char* instruction, char* message, int bound);

void InitModule();

// ---- set-up ----
// The sweep length and whether the sequence may run continuously (possible) or must (required);
// either lets the user break a sweep. No side effects: the stimulus editor asks while editing.
void BreakOptions(TreeNode sequence, double& length, bool& possible, bool& required);
void ContinuousPossible(TreeNode sequence, double& duration, bool& possible, bool& required);
// The compression multiple of the sequence's input channels: the product of the distinct
// factors that do not divide it; false (with the error line) for a bad skip or offset.
bool CompressionMultiple(TreeNode sequence, int32_t& multiple);
// From the series set-up: true when the series runs continuously (see Failed for a refusal).
bool SetupContinuous(TreeNode sequence, bool store, bool simulated);
bool Continuous();
// A refused continuous set-up (buffers, or compression too extreme for a fixed page): the
// series must not run.
bool Failed();
bool StartContinuousSweep(TreeNode series, TreeNode sweep);

// The zero window: the raw samples from the data start that the zero segments of the
// recording channels span (0 without one).
int64_t ZeroWindowPoints(TreeNode sequence, bool& present);

// ---- stepping ----
// available: samples per AD channel the board has ready; true when the sweep is done.
bool ContinuousStep(int32_t available);
// Samples per AD channel taken from the board in this sweep, the dropped ones before the data
// start included.
int64_t ConsumedSamples();
bool StopFlag();
bool ErrorFlag();
bool EndFlag();
void ContinuousOff();
void Reset();

// ---- the file (AcqControlFile.cpp) ----
// The layout of the sweep's traces from the raw-data end: contiguous, or interleaved chunks
// for two or more traces above 500000 points. Chunk bytes are ceil(bytes / (blocks x sample
// size)) x sample size, so every chunk holds whole samples.
void SizeTraces();
void InterleaveLargeTraces();
int32_t ChunkBytes(int64_t bytes, int32_t blocks, int32_t sampleSize);
int32_t InterleaveBlocks(int64_t largest, int64_t smallest);
// Appends the trace's next count points to the file.
void WriteNewPoints(TreeNode trace, const float* points, int32_t count);
// The warning of a file beyond MaxFileBytes_Setup for a file end in bytes.
void SizeWarningText(int64_t end, char* text, int bound);
bool EndContinuousSweep();

// ---- the display (AcqControlDisplay.cpp) ----
// The pacing rule: whether an update is due for the master's points in memory (units counter
// updated when it is).
bool UpdateDue(int32_t pointsInMemory, int32_t pointsPerUpdate, bool masterComplete, int32_t& unitsCounter);
// The display filter of a slot: SetupFilter designs it for its setting; FilterTrace takes the
// next count input points and gives the outputs that are ready (all of them with last), in
// order, returning their count; they lag the input by the filter's half-width.
bool SetupFilter(int slot, double xInterval);
void RestartFilter(int slot);
int32_t FilterTrace(int slot, const float* points, int32_t count, float* out, bool last);
void UpdateDisplay();
// The running sweep's series and the trace it shows in a slot (null when none runs).
TreeNode Series();
TreeNode SlotTrace(int slot);
bool AdjustWidth();
void DrawAxes();
void AutoYRange();
// The online analysis of the first page: final once the master has its page, a preview
// every other display update before.
void AnalyseStep();
void AnalysePage();
int32_t IntermediateAnalyses();
double DisplayWidth();
bool CentreSelected(bool all);
bool FitSelected();
bool ShowContinuousSweep();
int32_t DisplayUpdates();
int32_t PointsPerUpdate();
int32_t PageNumber();
// Where the page being shown begins, in seconds of the sweep (its first point; a carried point
// of the previous page lies one sample interval before it).
double PageStartTime();

// Per trace slot 1..32 (outside: the error line "illegal Trace or TraceCount" and 0).
int64_t PointsAcquired(int slot);
int64_t PointsSkipped(int slot);

} // namespace AcqControl

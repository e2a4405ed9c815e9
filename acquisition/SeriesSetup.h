#pragma once
// Running a stimulus sequence as a series of sweeps: the series, sweep and trace records, the
// acquisition of each sweep's phases (leak pulses before, main pulse, leak pulses after) on the
// board layer or simulated, the trace data made from the samples, and their storage in the
// open data bundle. Core thread only; one series runs at a time.
//
// A protocol's sweep event drives it: StartSweep once per sweep, PollSweep once per pump cycle
// while the sweep runs, EndSeries when the series ends or is abandoned.
#include <cstdint>

typedef void* TreeNode;

namespace SeriesSetup {

constexpr int kMaxTraces = 32;
constexpr int kListSize = 22;

// Answers of modules that live above this folder or have not arrived yet; an unset entry falls
// back to the least behaviour named beside it. Filled by the program at start-up.
struct Links {
    // The replay display shows a finished sweep (unset: nothing is shown).
    bool (*showSweep)(TreeNode group, TreeNode series, TreeNode sweep, bool last) = nullptr;
    // The current amplifier's gain value (unset: -1, an amplifier without one).
    double (*gainValue)() = nullptr;
    // Gain factor of an AD channel's amplifier channel (unset: 1).
    double (*channelGainFactor)(int ad) = nullptr;
    // Scale and offset of an analog trace for its AD channel: physical units per AD count
    // (unset: the channel's gain factor over the board's AD scale, 0).
    void (*channelScaling)(TreeNode trace, int ad, double& scale, double& offset) = nullptr;
    // The amplifier takes the clamp mode a mode switch left it in: 3 voltage clamp, 4 current
    // clamp (unset: nothing).
    void (*setRecordingMode)(int mode) = nullptr;
    // Running average: prepares count repetitions of traces (unset: nothing to prepare),
    // whether another repetition is wanted (unset: no), the sweeps averaged so far (unset: 0).
    bool (*startAverage)(int count, int traces) = nullptr;
    bool (*moreRepeats)() = nullptr;
    int (*averagedCount)() = nullptr;
    // Each repetition's traces join the running mean before they are stored (stopping: the
    // program is stopping); whether a trace is stored over its stored version; a stopped
    // series ends the average (unset: no average is kept, every trace is stored anew).
    void (*averageSweep)(TreeNode sweep, bool stopping) = nullptr;
    bool (*averageReplaces)(TreeNode trace) = nullptr;
    void (*endAverage)(TreeNode sweep, bool stopping) = nullptr;
    // The directives of a channel's trace-math text for its trace: range, label, x trace and
    // kind (unset: none are read). False with the message.
    bool (*traceDirectives)(TreeNode trace, const char* text, char* message, int bound) = nullptr;
    // The oscilloscope subtracts leaks itself (unset: no).
    bool (*displaySubtractsLeak)() = nullptr;
    // The test-pulse window takes a sweep (unset: nothing).
    void (*testPulseSweep)(TreeNode sweep) = nullptr;
    // Sets a DA channel (0..7) to its holding value (unset: the board's DA output).
    void (*setDacHolding)(int da, double value) = nullptr;
    // After each recorded sweep and when a recorded series ends: the protocol's range checks
    // of a running cyclic voltammetry (unset: none).
    void (*sweepRecorded)() = nullptr;
    void (*seriesEnding)() = nullptr;
    // A recorded series has ended (after its last computation): completed when it ran through
    // its sweeps, not broken off by a failure, a Stop or a Halt (unset: nothing to end).
    void (*lockInSeriesFinished)(bool completed) = nullptr;
    // A new series appends a copy of the analysis method to the data file's analysis tree
    // (unset: no copy is kept).
    bool (*storeAnalysisMethod)(bool store) = nullptr;
    // The chirp analysis of a sweep just read, before its traces are stored: it fills the
    // sweep's chirp traces from its responses (unset: they stay as built).
    void (*computeSweepTraces)(TreeNode sweep, TreeNode sequence) = nullptr;
    // The photometry and imaging stimulus expanded over its cycles before the series is set
    // up; false with the reason (unset: the sequence is taken as it is).
    bool (*expandPhotoStimulus)(TreeNode sequence, char* message, int bound) = nullptr;
    // The lock-in's check of an input channel whose stimulus channel is used for lock-in,
    // before the series is added; false refuses the series (unset: every channel passes).
    bool (*checkLockInChannel)(TreeNode sequence, TreeNode stimulusChannel, TreeNode inputChannel) = nullptr;
    // A trace of a virtual channel whose stimulus channel is used for lock-in, once it is made:
    // the lock-in gives it its kind, link, format and label (unset: it stays a plain virtual
    // trace).
    void (*setupLockInTrace)(TreeNode trace, TreeNode channel) = nullptr;
    // A trace of a photometry or imaging channel (a photo mode), once it is made: the
    // photometry module gives it its label, range, format and, for a ROI, its kind (unset: it
    // stays as built).
    void (*setupPhotoTrace)(TreeNode sequence, TreeNode trace, TreeNode channel) = nullptr;
    // A sweep read whole with ROI traces: the imaging program's values that came for it go
    // into their buffers before they are stored (unset: they wait for the idle copy).
    void (*imagingSweepValues)() = nullptr;
    // A phase read whole that is in waits until the imaging program is done with the sweep:
    // whether the sweep may end (unset: at once). Stop or a read time-out ends the wait too.
    bool (*imagingSweepDone)() = nullptr;
    // The end of a series, while its last sweep is still current: the imaging program's values
    // that are still pending are dropped unless the series was complete (unset: they are kept).
    void (*imagingSeriesEnd)() = nullptr;
};
Links& links();

// The HT-Template cycle of a probe selector: a sequence whose HT-Template byte is 1 runs each
// sweep once per active selector position and merges the later positions' traces into the
// first one's sweep; with byte 2 the whole series is run per position and merged into the
// first. The run values live in the run context between the calls. Filled by the program;
// unset entries: no sequence runs such a cycle.
struct TemplateRun {
    bool store = false;
    int32_t start = 0, flag = 0, sweepCount = 0, seriesCount = 0, mergeCounter = 1;
};
struct TemplateLinks {
    bool (*startSeries)(TreeNode pool, TemplateRun& run) = nullptr;
    int (*fillProbeTable)(TreeNode pool, TreeNode bundleSeq, bool store) = nullptr;
    void (*labelSweep)(TreeNode pool, char* label, int bound, bool store, int32_t start) = nullptr;
    bool (*endOfSweep)(TreeNode pool, TreeNode bundleSeq, TreeNode series, TreeNode& sweep, TemplateRun& run,
                       bool& morePositions) = nullptr;
    bool (*endOfSeries)(TreeNode pool, TreeNode bundleSeq, TreeNode& series, TreeNode target, TreeNode sweep,
                        TemplateRun& run, bool stop, bool& morePositions, bool& seriesFinished) = nullptr;
    // A one-channel sequence gets a channel per amplifier for its series; they go again when
    // the series ends or fails to start.
    bool (*buildChannels)(TreeNode pool, bool store) = nullptr;
    // The probe's values of a trace of the cycle: its probe number, label and solutions.
    void (*traceValues)(TreeNode pool, TreeNode trace, TreeNode channel) = nullptr;
    void (*removeChannels)(TreeNode pool, bool store) = nullptr;
};
TemplateLinks& templateLinks();

// The amplifier channel table's part in a series, filled by the program; unset entries: no
// amplifier takes part (nothing is checked, no amplifier state is stored with the series).
struct AmplLinks {
    // The clamp-mode requirements of the sequence's stimulus channels; a refusal has shown why.
    bool (*checkChannels)(TreeNode sequence) = nullptr;
    // Makes and fills the amplifier-state series of a new series: its number, 0 for none.
    int32_t (*newAmplifierState)(TreeNode sequence, bool store) = nullptr;
    // The amplifier takes the sequence before it is acquired (automatic filter and ranging).
    void (*takeSequence)(TreeNode sequence) = nullptr;
    // The amplifier fields of a trace recorded from an AD channel of the sequence's channel.
    void (*fillTraceFields)(TreeNode sequence, TreeNode trace, TreeNode channel, int ad) = nullptr;
    // Marks the traces of an acquired sweep that the amplifier clipped.
    void (*markTraces)(TreeNode sweep) = nullptr;
    // The series' solutions are usable and reach the data file; a refusal has said why.
    bool (*checkSolutions)() = nullptr;
    // The amplifier's hardware leak compensation, for a sequence whose hardware-leak byte is 1
    // (every other sequence passes each entry unchanged). Series start, after the sequence
    // checks: the sequence made ready (false: the series must not start, the refusal has
    // said why).
    bool (*checkSeriesStart)(TreeNode sequence) = nullptr;
    // Before each phase's acquisition starts: the AD list position the amplifier took over
    // for the phase (SetAdListEntry), or -1; after the start that position reads its own
    // channel again.
    int32_t (*seriesPrepare)() = nullptr;
    void (*seriesChannel)(int32_t position) = nullptr;
    // A trace record of the sweep has been built (leak: a leak trace).
    void (*traceScaling)(TreeNode sequence, TreeNode trace, bool leak) = nullptr;
    // The scale and offset of an analog trace's samples from AD channel ad, changed where the
    // amplifier took the samples through another path.
    void (*traceScalingFactors)(TreeNode sequence, TreeNode trace, int ad, double& scale, double& offset) = nullptr;
    // The series has ended (or did not start after checkSeriesStart had passed).
    void (*seriesFinished)(TreeNode sequence) = nullptr;
};
AmplLinks& amplLinks();
// Writes a finished merged sweep of the cycle into the data file (the template's storeSweep).
bool StoreTemplateSweep(TreeNode sweep);
// The HT-Template mode of the running series (0 none).
int TemplateMode();

void InitModule();

// ---- the run (protocol entries) ----
bool StartSweep(const char* label, int labelBound, TreeNode poolSequence, bool first, int32_t sweepNumber,
                int32_t averageCount, bool simulated, bool testPulseOn);
bool PollSweep(double& now, bool& busy, bool lastOrStop, bool finish);
// When the sweep StartSweep last started began sampling, on the board's clock
// (Boards::ClockSeconds): the board's own moment, ahead of StartSweep's return by what the
// start did after it. 0 before a sweep started.
double SweepStarted();
// The next StartSweep starts its board no earlier than `boardTime` on the board's clock (0, the
// default: at once), so that a caller keeping sweeps on a grid can call it ahead of the moment
// and the sweep's preparation does not make its start late. A triggered or gap-free sweep does
// not wait. StartPreparation: how long the last StartSweep worked before its board could
// start, in seconds of that clock.
void StartDue(double boardTime);
double StartPreparation();
// When the next PollSweep can take the running sweep further (DateTime::Now's clock): at once
// for a sweep the board completed inside its start, the end of its data or of the pause after
// it, the due start of a repeat. Negative when no such moment is known (no sweep, a trigger
// awaited, continuous and gap-free recording): then the usual pace holds.
double PollDue();
bool EndSeries(bool& templateDone, bool abort);
// Whether the last sweep was broken off (Stop or Skip during the sweep, or its processing
// failed); cleared when a series starts.
bool SweepAborted();
TreeNode CurrentSeries();
TreeNode CurrentSweep();
TreeNode BundleSequence();
TreeNode PoolSequence();
int32_t Phase();
int32_t LeakIndex();
int32_t SweepNumber();
int32_t AverageCount();
bool TriggerWait();
bool Simulated();
uint16_t AcquisitionFlags();
// Leaves a sweep label for the next sweep built.
void SetPendingSweepLabel(const char* text);

// ---- set-up and trace records ----
bool BuildSweep(const char* label, int labelBound, TreeNode poolSequence, bool first, int32_t sweepNumber,
                bool notTestPulse, bool firstAgain, bool simulated);
bool SetupSeries(const char* label, int labelBound, bool first);
bool CopySequenceToBundle();
bool LinkChannels(bool& lockInUsed);
bool AssignTraceIDs(int32_t* ids, int32_t* leakIds);   // 33 entries each, indexed by channel position
bool HasTraceID(int32_t id, const int32_t* ids);
bool PrepareChannels(bool first, int phase);
bool ValidDAChannel(int channel);
bool InvertLeak(TreeNode channel);
bool FillSweepRecords(bool first);
bool CheckSolutions();
double SweepDuration(TreeNode sequence);
void Fail(const char* text);
// The mode switch a channel's build instruction asks for ("VC-SWITCH=n" or "CC-SWITCH=n"):
// channel is the position of the linked stimulus channel, segment n (negated for a switch to
// current clamp); both 0 without one. False with the refusal in message.
bool FindModeSwitch(TreeNode sequence, int32_t& channel, int32_t& segment, char* message, int bound);
// Physical units per AD count of an analog trace of AD channel ad, and the offset.
void AnalogScaling(TreeNode trace, int ad, double& scale, double& offset);
// A computed trace's samples from its build instruction, the way continuous acquisition
// computes them, with source traces looked up in the current sweep.
bool ComputeTrace(TreeNode trace, char* message, int bound);

// The run's channel lists and buffers of the current phase.
int DaCount();
int AdCount();
const int16_t* DaList();
const int16_t* AdList();
int16_t* const* DaBuffers();
int16_t* const* AdBuffers();
// The amplifier takes AD list position `position` for the phase about to start.
void SetAdListEntry(int position, int16_t channel);
// The response to the leak pulses of the running sweep's hardware leak compensation (their
// sum, in the units of the trace) with its points and reference (zero) value; null when the
// sweep has none.
const float* LeakResponse(int32_t& points, double& reference);
// The simulated board's samples [from, from + count) of the phase for each AD list position,
// into buffers (the stimulus looped back).
void SimulatedBlock(int16_t* const* buffers, int adCount, int64_t from, int32_t count);
// One block of a continuous sweep, count samples per AD list position from sample `from` of the
// phase, into buffers: the simulated board's loop-back while the run is simulated, else the
// board's read (final: the board stops after it). False when the board's read failed.
bool ReadBlock(int16_t* const* buffers, int adCount, int64_t from, int32_t count, bool final);
const int16_t* DaHoldList();
int32_t PhasePoints();
int32_t MainPoints();
int32_t LeakPoints();
int32_t AfterStimPoints();
void SetAfterStimPoints(int32_t points);

// ---- trace data ----
bool MakeTraces(int32_t count);
bool MakeTrace(int32_t count, double scale, double offset, const int16_t* samples, TreeNode channel,
               TreeNode trace, int slot, int32_t mask, bool accumulate, bool leakPhase);
void CompressSegment(TreeNode channel, TreeNode trace, const int16_t* samples, float* destination, double scale,
                     double offset, int32_t count, int32_t factor, int32_t skip, int32_t compressionOffset,
                     uint16_t flags, int32_t mask, bool accumulate);
// Source format 0 int16, 2 float; count raw samples become count / factor points.
void Compress(const void* source, float* destination, int32_t count, int32_t factor, int32_t skip, double scale,
              double offset, int32_t mask, int sourceFormat, bool accumulate, bool averaging, bool filter);
void ZeroFromSegment(int32_t count, double scale, double offset, const int16_t* samples, TreeNode channel,
                     TreeNode stimChannel, TreeNode trace, bool accumulate, bool leakPhase);
bool AverageLeaks();
bool SubtractLeaks();
bool ComputedTraces();
bool StoreTraces();
// False when the sweep could not be written to the file.
bool AppendStoredSweep();
void RestoreLeaks();
bool FinishTraces();

// ---- module lifetime ----
void Reset();
void FreeBuffers();

} // namespace SeriesSetup

#pragma once
// The run context of SeriesSetup, shared by its source files (set-up, trace data, run) and by
// gap-free recording, which reads the run's lists, holding values and phase. Nothing outside
// the acquisition folder includes this.
#include "acquisition/SeriesSetup.h"

#include <vector>

namespace SeriesSetup {
namespace detail {

struct Context {
    TreeNode pool = nullptr;        // the stimulus-pool sequence (null: no series runs)
    TreeNode bundleSeq = nullptr;   // its copy in the bundle's stimulus tree
    TreeNode group = nullptr, series = nullptr, sweep = nullptr;
    // The series' first sweep that may hold unstored nodes since the last sweep was built: the
    // one built last, or the sweep it was merged into. Only compared, never followed: a sweep
    // removed since is not found and the whole series is cleared instead.
    TreeNode unclearedFrom = nullptr;
    int32_t sweepNumber = 1;
    int32_t phase = 0;              // 0 none, 1 leaks before, 2 main, 3 leaks after
    int32_t leakIndex = 0;
    int32_t averageCount = 1;
    int32_t mainPoints = 0, leakPoints = 0, phasePoints = 0;
    int32_t afterStimPoints = 0;

    int16_t daList[kListSize] = {}, adList[kListSize] = {};
    int daCount = 0, adCount = 0;
    int16_t* daBuffers[kListSize] = {};
    int16_t* adBuffers[kListSize] = {};
    int16_t daHold[kListSize] = {};

    double phaseStart = 0, acqEnd = 0, duration = 0, nextDue = 0, repeatWait = 0, simOrigin = 0;
    // When the last phase and the sweep's first phase began sampling, on the board's clock;
    // the moment the sweep's board may start at the earliest (0: at once); when StartSweep
    // began (0 once its board start came) and how long it worked before its board could start.
    double boardStart = 0, sweepStart = 0, startDue = 0, preparation = 0, prepared = 0;
    int64_t consumed = 0;   // simulated samples already handed out

    bool store = false, simulated = false, triggerWait = false, complete = false, timedOut = false;
    bool stored = false, notTestPulse = true, moreSweeps = false, doneGuard = false;
    bool lockIn = false, chirp = false, boardRunning = false;
    int32_t switchChannel = 0, switchSegment = 0;
    uint16_t acqFlags = 0;
    double firstYRange[kMaxTraces + 1] = {};   // full-scale ranges of the series' first sweep
    char pendingSweepLabel[32] = {};
    int64_t rawEndBefore = 0;

    // The HT-Template cycle (mode 0: none). repeat: the sweep being built repeats a sweep at
    // the next position; rerun: a mode-2 series is being run again at the next position, its
    // sweeps advanced here; target: the cycle's first series, into which later ones merge.
    int htMode = 0;
    TemplateRun htRun;
    bool htRepeat = false, htRerun = false;
    TreeNode htTarget = nullptr;
    char htLabel[32] = {};

    // Hardware leak compensation: the sequence the amplifier made ready at series start (to be
    // handed back at its end), the AD list position it took over for the phase, and the
    // leak pulses' summed response on that input with its zero value.
    TreeNode leakSeq = nullptr;
    int32_t leakPosition = -1;
    std::vector<float> leakResponse;
    int32_t leakResponsePoints = 0;
    double leakReference = 0;
};

// The HT-Template byte of a sequence (0 none, 1 sweep per position, 2 series per position).
int TemplateModeOf(TreeNode sequence);

Context& C();

// Hands the sequence the amplifier made ready for hardware leak compensation back to it
// (nothing when there is none).
void FinishLeakCompensation();

// Notebook and alert routes of the folder.
void ErrorLine(const char* text);
void NoteLine(const char* text);

// The phase is over when more than this many samples per channel are in.
inline int32_t NeededPoints() { return C().phasePoints - C().afterStimPoints; }
inline bool PhaseAcquired(int32_t count) { return C().complete || count > NeededPoints(); }

} // namespace detail
} // namespace SeriesSetup

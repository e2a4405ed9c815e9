#pragma once
// The online analysis of a sweep: every function of the current analysis method gives one
// number (by its function code 0..117), kept in the results array that later functions,
// equations and graphs read back by position; the results also go to the notebook as a header
// and a value line, and to the I/O values. The run feeds the method's 12 analysis graphs, each
// with a store of one 248-byte entry per analysed sweep (AnalysisGraphs.cpp). Core thread only.
#include <cstdint>

typedef void* TreeNode;

namespace AnalysisStore {

constexpr int kGraphs = 12;
constexpr int kCurves = 4;
constexpr int32_t kEntryBytes = 248;
constexpr int32_t kCurveBytes = 62;
constexpr int kIOValues = 32;
constexpr int kLineBound = 1024;

// What the analysis needs of the analysis windows, the numeric kernels and the graph objects,
// which live above this folder or have not arrived yet. The program fills the table; an unset
// entry falls back to the least behaviour named beside it.
struct Links {
    // The analysis editor's current method (unset: the method set with SetCurrentMethod).
    TreeNode (*currentMethod)() = nullptr;
    // Whether an analysis tree exists (unset: a current method exists).
    bool (*analysisTreeExists)() = nullptr;
    // The stimulus sequence a series was recorded with (unset: the recording tree's stimulus
    // entry of the series).
    TreeNode (*seriesSequence)(TreeNode series) = nullptr;

    // Numeric kernels of the analysis routines; each answers NaN when it finds nothing. The
    // samples start at the range start; count is the range's point count, segStart and
    // segPoints the segment's first sample and point count (unset: the plain searches of this
    // module: the extreme sample, the first crossing, the crossings counted).
    double (*extremum)(TreeNode function, TreeNode sweep, TreeNode trace, TreeNode sequence, TreeNode stimChannel,
                       int segment, const float* samples, int32_t count, int32_t segStart, int32_t segPoints,
                       int32_t rangeStart) = nullptr;
    double (*autoPeak)(TreeNode function, TreeNode sweep, TreeNode trace, TreeNode sequence, const float* samples,
                       int32_t count, int32_t segStart, int32_t segPoints) = nullptr;
    double (*timeToThreshold)(TreeNode function, TreeNode trace, double threshold, const float* samples,
                              int32_t count, int32_t operandA, int32_t segStart, int32_t rangeStart) = nullptr;
    double (*thresholdValue)(TreeNode function, TreeNode sequence, TreeNode sweep, TreeNode trace, int32_t second,
                             double threshold, const float* samples, int32_t count, int32_t operandA,
                             int32_t rangeStart, char* unit, int unitBound) = nullptr;
    int32_t (*thresholdCrossings)(double threshold, const float* samples, int32_t count, int32_t operandA,
                                  int direction) = nullptr;
    // Waveform measures of codes 84..95 (unset: NaN, the waveform routines have not arrived).
    double (*waveformValue)(TreeNode sequence, TreeNode sweep, TreeNode trace, TreeNode function) = nullptr;
    // Solution value of a trace (unset: the value stored in the trace record).
    double (*solutionValue)(TreeNode trace, bool internal) = nullptr;
    // A segment's value for a trace in a sweep (unset: the segment's level at the channel's
    // holding).
    double (*traceValue)(TreeNode sweep, TreeNode trace, TreeNode sequence, TreeNode segment) = nullptr;
    // Lock-in sine period and amplitude of a stimulus channel (unset: the channel's sine
    // parameters as the stimulus generator reads them).
    double (*lockInPeriod)(TreeNode stimChannel) = nullptr;
    double (*lockInAmplitude)(TreeNode stimChannel) = nullptr;
    // Evaluates an equation; referred is the analysis function the expression used (0 none)
    // (unset: the arithmetic evaluator of this module with the names "Analysis-n").
    bool (*evaluateEquation)(const char* text, double& result, char* message, int bound, int& errorPosition,
                             int& referred) = nullptr;

    // Notebook, line count of the ASCII export and the I/O control window (unset: the
    // notebook hooks of the folder, nothing counted, the I/O control window's redraw).
    void (*writeLine)(const char* text) = nullptr;
    void (*writeError)(const char* text) = nullptr;
    void (*alert)(const char* text) = nullptr;
    void (*countLine)() = nullptr;
    void (*showIOValue)(int n) = nullptr;

    // Graph windows. The graph object of graph g 0..11 (unset: none, nothing is drawn);
    // the drawing entries take that object (unset: nothing drawn).
    void* (*graphObject)(int g) = nullptr;
    void (*addJoined)(void* graph, double x, double y, int curve) = nullptr;
    void (*addUnjoined)(void* graph, double x, double y, int curve) = nullptr;
    void (*setRange)(void* graph, double left, double top, double right, double bottom) = nullptr;
    void (*grey)(void* graph) = nullptr;
    // Replaces the points of one curve of a graph, all joined (a sweep analysed again).
    void (*setPoints)(void* graph, int curve, const double* x, const double* y, int count) = nullptr;
    void (*refreshLayout)() = nullptr;
    // The parametric plot draws a trace graph (unset: trace graphs keep their entries only).
    void (*traceGraphUpdate)(int g) = nullptr;
    // The tree window's current level (unset: 0).
    int (*currentLevel)() = nullptr;
    // Holds (true) and releases (false) the method the analysis evaluates, so that the editor
    // does not change it during a sweep's evaluation (unset: nothing held).
    void (*lockMethod)(bool hold) = nullptr;
};
Links& links();

TreeNode SeriesSequence(TreeNode series);

// The least form of the analysis editor's current method: the method the analysis runs.
void SetCurrentMethod(TreeNode method);
TreeNode CurrentMethod();
// Function n (1-based) of the current method; null when missing.
TreeNode MethodFunction(int n);

void InitModule();
void ResetModule();

// ---- results (evaluation) ----
bool AllocResults(int32_t count);
bool AllocCurrentResults();
void ClearResults();
void FreeResults();
int32_t ResultCount();
double AnalysisValue(int32_t n);
bool PrepareStorage(int32_t sweeps, int32_t results);
void FreeAll();

void EvaluateAll(TreeNode sweep, TreeNode sequence);
void StoreResult(TreeNode function, double value, bool integer, const char* name, const char* unit);
void PrepareRanges(TreeNode sweep, TreeNode sequence);
bool FindTrace(TreeNode function, TreeNode sweep, TreeNode sequence, TreeNode& trace, TreeNode& stimChannel,
               TreeNode& channel, TreeNode& segment, int32_t& segmentIndex);
void FunctionRange(TreeNode function, TreeNode sweep, TreeNode trace, TreeNode channel, TreeNode sequence,
                   int32_t segmentIndex, int32_t& segStart, double& segPoints, int32_t& left, int32_t& right);
bool IsAutoPeak(TreeNode function);
bool IsBusy();
void SetBusy(bool on);
double TrapezoidBaseline(const float* samples, int32_t n, int mode);
double ThresholdSource(int32_t source, double value);

// The texts of the last evaluation and the run's notebook flag.
const char* HeaderLine();
const char* ValueLine();
void SetNotebookFlag(bool on);
bool NotebookFlag();
// A run over a stored sweep again (a replay): its notebook lines end with the separator and
// kReplayedMark, so that they cannot be read as a sweep recorded once more.
constexpr const char* kReplayedMark = "replayed";
void SetReplayedFlag(bool on);
int32_t AnalysisIndex();
void SetAnalysisIndex(int32_t n);
double SeriesStartTime();
void SetSeriesStartTime(double t);

// The run-time fields a function record carries beside its stored ones.
double ResultTime(TreeNode function);
void SetResultTime(TreeNode function, double t);
int32_t RangeStart(TreeNode function);
int32_t RangeCount(TreeNode function);

// ---- the run and the graph stores (AnalysisGraphs.cpp) ----
// The runtime record of a graph (the least form of the analysis graph window's record).
struct GraphRecord {
    void* graph = nullptr;
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    double curveMax[kCurves] = {};
    double curveMin[kCurves] = {};
    uint8_t* store = nullptr;
    int64_t storeBytes = 0;
    int32_t last = -1;
    int32_t max = -1;
    int32_t page = 0;
};
GraphRecord& Graph(int g);
void ResetGraph(int g);
void InitRange(int g, bool apply);

void AnalyseSweepFinal(TreeNode sweep, bool first, bool last);
// The sweep just acquired, from the replay display or the series run: analysed as final.
void AnalyseAcquiredSweep(TreeNode sweep, bool first, bool draw);
void AnalysePreview(TreeNode sweep, bool first);
void AnalyseSweep(TreeNode sweep, bool first, bool keepIndex);
void Analyse(TreeNode sweep, bool first, bool last, bool keepIndex, bool displayOnly, bool notebook);
void RefreshGraphs(TreeNode sweep, bool newSeries, bool last, bool displayOnly);
void UpdateGraph(TreeNode sweep, int g, bool newSeries, bool redrawWanted);
bool StoreEntry(TreeNode sweep, int g, bool restart, bool& rangeChanged);
bool ReserveEntry(int g);
bool EnsureGraphStore(int g, int32_t n, bool expand);
void InitEntry(int g, int32_t entry);
void Normalise(int g, int curve, double& y, bool& changed);
void AutoRangeX(int g, bool newSeries, bool& changed);
void AutoRangeY(int g, bool newSeries, bool& changed);
bool PageChanged(int g);
void CommonXRange(int layout);
void DrawGraphs(bool traceOnly);
void DrawGraph(int g, bool traceOnly);

bool AnyTraceGraph();
bool IsTraceGraph(int g);
bool IsValidCurve(int g, int curve);
int FunctionKind(int code);
// Trace, spectrum and histogram codes: a curve per sweep rather than one value.
bool IsTraceGraphCode(int code);
double StoredX(int32_t entry, int g, int curve);
double StoredY(int32_t entry, int g, int curve);
// The descriptor of a trace-graph curve: function numbers, not pointers, so that editing the
// method never leaves an entry pointing at a deleted function.
struct FunctionDescriptor {
    int32_t traceNumber, operandA, rangeStart, rangeCount, function;
    uint8_t option;
};
bool StoredDescriptor(int32_t entry, int g, int curve, bool yFunction, FunctionDescriptor& out, TreeNode& sweep);
bool NextStoredEntry(int g, bool all, int32_t& index, int32_t& state);
// The entry of trace graph g that a sweep analysed again rewrote since the last call, else -1.
int32_t TakeReplacedTraceEntry(int g);
void FreeGraphStore(int g);
void FreeGraphStores();
void SaveCounters(int32_t* last, int32_t* max);
void RestoreCounters(const int32_t* last, const int32_t* max);
bool IsFirstSweep(TreeNode series, TreeNode sweep);
bool IsLastSweep(TreeNode series, TreeNode sweep);
bool CommonRangeChanged();

namespace detail {
// The notebook and alert routes of the analysis (the links or the folder's hooks).
void ErrorLine(const char* text);
void NoteLine(const char* text);
void AlertBox(const char* text);
} // namespace detail

} // namespace AnalysisStore

#pragma once
// The core's replay module: replays stored data from the recording tree's current node and shows
// each sweep just acquired, keeps the "Data" menu and its export options, edits node comments and
// labels, deletes nodes, exports the current trace, and runs the operations on a marked target
// (zero offset, compression, averages, duplicate, collapse). Plain procedures on the core thread;
// the data tree window is reached through its bridges.
#include "trees/TreeNode.h"

#include <cstdint>
#include <vector>

namespace Replay {

// Services of other modules. Unset entries take the least behaviour named beside them.
struct Links {
    void (*writeError)(const char* text) = nullptr;   // the core's notebook error line
    void (*alertOk)(const char* text) = nullptr;      // Alert::Ok
    // Value dialogs: true on OK; the values are shown and returned in place (QueryVal).
    bool (*queryFour)(const char* title, const char* const labels[4], int values[4]) = nullptr;
    bool (*queryTwo)(const char* title, const char* const labels[2], int values[2]) = nullptr;
    // Text dialogs (Alert::EditString / EditBig); true when the user confirmed.
    bool (*editText)(const char* prompt, char* buffer, int size, bool big) = nullptr;
    void (*showText)(const char* prompt, const char* text, int size, bool big) = nullptr;
    // Trace table and oscilloscope (unset: nothing to reset, every trace shown).
    void (*resetAndRedraw)() = nullptr;
    void (*resetTraceTable)() = nullptr;
    bool (*isTraceShown)(TreeNode trace) = nullptr;
    // The oscilloscope's "Subtract Leak Traces" and "Subtract Zero Offset" switches.
    void (*getSubtractSwitches)(bool& leak, bool& zero) = nullptr;
    void (*setSubtractSwitches)(bool leak, bool zero) = nullptr;
    // The export module's commands (unset: nothing is exported or printed).
    void (*startExport)(bool fullSweep) = nullptr;
    void (*printTarget)() = nullptr;
    // The online analysis of a replayed or acquired sweep (unset: analysis off).
    bool (*analysisOff)() = nullptr;
    void (*analyseStoredSweep)(TreeNode sweep, bool newSeries, bool draw) = nullptr;
    void (*analyseAcquiredSweep)(TreeNode sweep, bool firstSweep, bool draw) = nullptr;
    // The imaging link is told the replayed target (unset: nothing).
    void (*sendImagingTarget)() = nullptr;
    // Question, file dialog for a new file and I/O error box (unset: Alert::YesNo,
    // Bundle::SelectFile, Alert::IoError). The dialog shows and returns the path in place.
    bool (*yesNo)(const char* text, bool defaultYes) = nullptr;
    bool (*selectFile)(char* path, int32_t size, const char* title, const char* extension) = nullptr;
    void (*ioError)(const char* text) = nullptr;
    // The stimulus channel of a trace in its series' sequence (unset: the recording tree's link).
    TreeNode (*traceChannel)(TreeNode trace, TreeNode sequence) = nullptr;
    // LockIn and chirp traces keep their channel's compression factor (unset: none is).
    bool (*isLockInOrChirp)(TreeNode trace) = nullptr;
};
Links& links();
// The value questions of "Recompute Zero Offset" and "Compress Target" in the value dialogs.
bool AskZeroOffsetValues(const char* title, const char* const labels[4], int values[4]);
bool AskCompressValues(const char* title, const char* const labels[2], int values[2]);

void InitModule();
int Reset();
// Gives the series run its display of finished sweeps and the tree walks the program state's
// Wait, Skip, Stop and Halt (where nothing else gave them yet). Called once at start-up.
void InstallLinks();

// ---- replay and the data tree window ----
bool Replay(bool draw);
bool ReplayTarget(int32_t group, int32_t series, int32_t sweep);
// Shows the sweep just acquired; ShowSweep is the series run's entry after each sweep.
bool ReplayAcquiredSweep(TreeNode group, TreeNode series, TreeNode sweep, bool draw);
bool ShowSweep(TreeNode group, TreeNode series, TreeNode sweep, bool last);
void SelectTreeNode(TreeNode node);
void AdjustTreeLevel(int32_t level);
void AdjustTreeLevelToCurrent();
bool AnyMarked();
bool AnyMarkedScratchTrace();
bool IsReplaying();

// ---- the "Data" menu ----
bool BuildMenus();
bool BuildMenu();   // the same, under the name the core's start-up uses
void UpdateMenu();
// Menu-table slots of the "Data" menu and its submenus (0 before BuildMenus).
struct Menus {
    int32_t data = 0, refSeries = 0, exportTarget = 0, exportMode = 0, asciiForm = 0, import = 0,
            exportTrace = 0;
};
const Menus& menus();
// Item numbers of the "Data" menu.
enum DataItem : int32_t {
    kReplay = 1, kShowStimulus, kCopyStimulus, kReferenceSeries, kSep1, kDelete, kSep2, kExport,
    kExportFullSweep, kExportFormat, kExportMode, kAsciiFormat, kSep3, kImportTrace, kExportTrace, kSep4,
    kMarkedHeading, kReplayTarget, kPrintTarget, kExportTarget, kExportFullTarget, kRecomputeZeroOffset,
    kAverageSweep, kAverageSeries, kDuplicateTarget, kCompressTarget, kCollapseTarget, kDeleteTarget,
    kDataItems = kDeleteTarget
};
// Runs an action with the recording tree's marked-only mode on, when anything is marked.
void RunMarkedOnly(void (*action)());

// ---- deleting and exporting ----
void Delete();
// The current trace as a file: 1 ASCII, 2 binary, 3 Igor wave, 4 stimulus template.
void ExportTrace(int32_t kind);
// The float samples of a trace within the X range its display slot shows; false when none.
bool VisibleSamples(TreeNode trace, std::vector<float>& samples);

// ---- comments and labels ----
bool EditRootText(TreeNode root);
bool EditGroupText(TreeNode group);
bool EditSeriesText(TreeNode series);
bool EditNodeText();
bool EditNodeLabel();

// ---- target operations ----
void RecomputeZeroOffset();
void CompressTarget();
void AverageSweep();
void AverageSeries();
void DuplicateTarget();
void CollapseTarget();

// Shared steps of the target operations.
bool PrepareTargetOperation();
void FinishTargetOperation();
bool NewResultSeries(TreeNode source, int32_t sweeps, const char* name, bool newGroup,
                     TreeNode& group, TreeNode& series, TreeNode& sequence);
bool BuildResultSeries(TreeNode source, const char* name, bool newGroup, bool allSweeps, bool store,
                       bool reset, TreeNode& series);
bool CopyTrace(TreeNode source, TreeNode sweep, bool store, bool reset, TreeNode& copy);
bool AccumulateTrace(TreeNode source, TreeNode result);

// The zero-offset dialog's entry rules in their order: the first broken rule's message, or null.
const char* CheckZeroOffsetEntries(int target, int leftPercent, int rightPercent);
// The compression of a slot: ceiling(maximum / channel factor) with a maximum above 0, else the
// plain factor.
int32_t SlotCompression(int32_t maximum, int32_t channelFactor, int32_t factor);

// The module's parameters (for the dialogs and tests).
struct Params {
    double zeroLeft = 0.1;
    double zeroRight = 0.9;
    int16_t zeroSegment = 0;
    int16_t zeroTarget = 1;
    int16_t compressFactor = 2;
    int16_t maxCompression = 0;
};
Params& params();

// The group label of result series.
constexpr const char* kResultGroupLabel = "TempData";

} // namespace Replay

#pragma once
// The core's replay module: replays stored data from the recording tree's current node, edits
// node comments and labels, and runs the operations on a marked target (zero offset, compression,
// averages, duplicate, collapse). Plain procedures on the core thread; the data tree window is
// reached through its bridges.
#include "trees/TreeNode.h"

#include <cstdint>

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
    // Draws one stored sweep (unset: nothing drawn, the sweep counts as replayed).
    bool (*drawSweep)(TreeNode sweep, bool draw) = nullptr;
    // The stimulus channel of a trace in its series' sequence (unset: the recording tree's link).
    TreeNode (*traceChannel)(TreeNode trace, TreeNode sequence) = nullptr;
    // LockIn and chirp traces keep their channel's compression factor (unset: none is).
    bool (*isLockInOrChirp)(TreeNode trace) = nullptr;
};
Links& links();

void InitModule();
int Reset();

// ---- replay and the data tree window ----
bool Replay(bool draw);
bool ReplayTarget(int32_t group, int32_t series, int32_t sweep);
void SelectTreeNode(TreeNode node);
void AdjustTreeLevel(int32_t level);
void AdjustTreeLevelToCurrent();
bool AnyMarked();
bool AnyMarkedScratchTrace();
bool IsReplaying();
void UpdateMenu();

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

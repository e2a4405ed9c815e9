/*
 * Replays recorded data from the current tree node downwards, shows sweeps as they are acquired,
 * edits comments and labels, and deletes branches. A replay descends from group to series to sweep
 * to trace; a step returns false to end the replay and true to go on, so a skip counts as success.
 * Stored and acquired sweeps share ReplaySweep, where g_storedData picks between loading samples
 * and copying them to the slot. g_replaying keeps Replay and ReplayTarget from starting inside
 * another replay and has to be cleared on the way out. Functions set in g_links take precedence
 * over the built-in dialogs and error line.
 */
#include "display/Replay.h"
#include "display/ReplayInternal.h"

#include "app/Alert.h"
#include "app/Control.h"
#include "app/PState.h"
#include "app/QueryVal.h"
#include "base/LinkRegister.h"
#include "base/ServiceHooks.h"
#include "acquisition/SeriesSetup.h"
#include "acquisition/TraceTable.h"
#include "display/TreeDlg.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/TreeWalk.h"

#include <QByteArray>

using namespace Puls;

namespace Replay {

namespace {

bool g_initialised = false;
Links g_links;
Params g_params;
bool g_replaying = false;
bool g_acquisitionReplay = false;
// True except while ReplayAcquiredSweep is at work. Replay and ReplayTarget rely on finding it
// true; they do not set it themselves.
bool g_storedData = true;
int32_t g_replayLevel = 0;

bool FileOpen() { return Bundle::IsFileOpen(); }

// A stored-data replay step gives way once a sweep just acquired is being shown.
bool Interrupted()
{
    // The replay of the acquired sweep itself gets past this test, because it runs with
    // g_storedData false.
    if (g_storedData && g_acquisitionReplay) {
        WriteError("Interrupting replay for acquisition... ");
        return true;
    }
    return false;
}

// Carries the parents of a trace to ReplayTrace through the walk's untyped context pointer. It
// lives on the stack of ReplaySweep, so the pointer must not be kept after the walk returns.
struct SweepContext {
    TreeNode group;
    TreeNode series;
    TreeNode sweep;
};

bool ReplayTrace(void* context, void*, TreeNode, TreeNode trace)
{
    // After a skip the remaining traces are passed over with true; false would end the whole
    // replay instead of this part of it.
    if (PState::Skipped())
        return true;
    const SweepContext& c = *static_cast<const SweepContext*>(context);
    // Traces that are not drawn still get their samples into the slot: the analysis reads them.
    if (!TraceTable::IsTraceShown(trace))
        return g_storedData ? TraceTable::LoadTrace(trace) : TraceTable::CopyToSlot(trace);
    return TraceTable::SelectTrace(c.group, c.series, c.sweep, trace, g_storedData);
}

bool ReplaySweep(TreeNode group, TreeNode series, TreeNode sweep, bool draw)
{
    if (Interrupted())
        return false;
    const bool newSeries = TraceTable::NotCurrentSeries(series);
    if (PState::Skipped())
        return true;
    // Runs before the trace walk; if the sweep cannot be prepared, no trace is selected and the
    // enclosing loops end too.
    if (!TraceTable::PrepareSweep(sweep, g_storedData, true))
        return false;
    SweepContext c{group, series, sweep};
    if (!TreeWalk::ForEachWithContext(&c, nullptr, sweep, &ReplayTrace, 0))
        return false;
    // An unset analysisOff link counts as analysis off. The two analyse links are tested
    // separately below, since either may be missing while analysisOff is set.
    const bool analysisOn = g_links.analysisOff ? !g_links.analysisOff() : false;
    if (analysisOn && PulsTree::IsIncluded(sweep)) {
        if (g_storedData) {
            if (g_links.analyseStoredSweep)
                g_links.analyseStoredSweep(sweep, newSeries, draw);
        } else if (g_links.analyseAcquiredSweep) {
            // The first-sweep flag comes from the record's SweepCount being 1, not from the
            // position of the sweep in the tree.
            g_links.analyseAcquiredSweep(sweep, Puls::sweep(sweep)->SweepCount == 1, draw);
        }
    }
    // A stop request gives false even though this sweep has been shown, which keeps the enclosing
    // loops from going on to the next one.
    return !PState::StopWhileRunning();
}

// The walk passes only series and sweep, so ReplaySeries hands the group over as the context.
// Drawing is off here, which means the draw argument of Replay matters only when a single sweep is
// selected.
bool ReplaySweepStep(void* context, TreeNode series, TreeNode sweep, uint8_t)
{
    return ReplaySweep(static_cast<TreeNode>(context), series, sweep, false);
}

bool ReplaySeries(TreeNode group, TreeNode series)
{
    if (Interrupted())
        return false;
    SelectTreeNode(series);
    // Between sweeps the walk waits while Wait is set and ends on Stop or Halt.
    if (!TreeWalk::ForEachAbortable(group, series, &ReplaySweepStep, 0))
        return false;
    // Skip passed over the rest of this series only.
    if (PState::Skipped()) {
        // The request is reset here so that it does not carry over to the next series; the skipped
        // series still counts as replayed.
        if (PState* state = PState::instance())
            state->resetCtrl(true);
    }
    return true;
}

bool ReplaySeriesStep(TreeNode group, TreeNode series, uint8_t)
{
    // Exclusion is tested in this step and not in ReplaySeries, so a series that is itself the
    // current node is replayed even when excluded. An excluded one yields true and the group goes
    // on.
    return PulsTree::IsExcluded(series) || ReplaySeries(group, series);
}

bool ReplayGroup(TreeNode group)
{
    if (Interrupted())
        return false;
    SelectTreeNode(group);
    return TreeWalk::ForEachWithParent(group, &ReplaySeriesStep, 0);
}

// Searches depth first and stops at the first hit. With scratchTraceOnly, a mark on a group,
// series or sweep does not count by itself: a marked series whose traces are unmarked gives false,
// and so does a marked trace outside the scratch file.
bool MarkedBelow(TreeNode node, bool scratchTraceOnly)
{
    if (!node)
        return false;
    const bool isTrace = Tree::nodeLevel(node) == 4;
    if (Tree::nodeMarked(node) && (!scratchTraceOnly || (isTrace && trace(node)->InScratchFile)))
        return true;
    if (isTrace)
        return false;
    for (int32_t i = 1; i <= Tree::childCount(node); ++i)
        if (MarkedBelow(Tree::childNode(node, i), scratchTraceOnly))
            return true;
    return false;
}

// A read-only file still allows editing when a marked scratch trace lies at or below the current
// node.
bool Editable() { return !Bundle::IsReadOnly() || AnyMarkedScratchTrace(); }

// Edits a fixed-size text field of a tree record, or only shows it when not editable. Returns true
// only if the user confirmed, so false covers both a cancelled edit and a read-only display.
bool EditComment(char* field, int size, const char* editPrompt, const char* readOnlyPrompt, bool editable,
                 bool big)
{
    if (!editable) {
        if (g_links.showText)
            g_links.showText(readOnlyPrompt, field, size, big);
        else if (big)
            Alert::ShowBig(readOnlyPrompt, 0, field, size);
        else
            Alert::ShowString(readOnlyPrompt, 0, field, size);
        return false;
    }
    // The extra byte guarantees a terminator even when the field is full: an 80-byte comment gets
    // an 81-byte buffer. Working on a copy also leaves the record untouched if the dialog is
    // cancelled.
    QByteArray buffer(size + 1, '\0');
    memcpy(buffer.data(), field, size_t(size));
    bool ok;
    if (g_links.editText)
        ok = g_links.editText(editPrompt, buffer.data(), size, big);
    else if (big)
        ok = Alert::EditBig(editPrompt, 0, buffer.data(), size, false);
    else
        ok = Alert::EditString(editPrompt, 0, buffer.data(), size);
    // Wrapping constData() in a new QByteArray cuts the text at its first zero byte, so leftovers
    // behind a shortened comment are not passed on.
    if (ok)
        SetField(field, size, QByteArray(buffer.constData()));
    return ok;
}

} // namespace

bool TreeWalkAbort() { return TreeWalk::AbortRequested(); }

Links& links() { return g_links; }
QG_LINK_TABLE("Replay", &links(),
              writeError, alertOk, queryFour, queryTwo, editText, showText, resetAndRedraw, resetTraceTable,
              isTraceShown, getSubtractSwitches, setSubtractSwitches, startExport, printTarget, analysisOff,
              analyseStoredSweep, analyseAcquiredSweep, sendImagingTarget, yesNo, selectFile, ioError,
              traceChannel, isLockInOrChirp);
Params& params() { return g_params; }

void WriteError(const char* text)
{
    if (g_links.writeError)
        g_links.writeError(text);
    else
        ServiceHooks::Get().writeError(text);
}

void AlertOk(const char* text)
{
    if (g_links.alertOk)
        g_links.alertOk(text);
    else
        Alert::Ok(text);
}

// Only the first call resets the module, so calling it again does not discard the parameters or
// the replay state.
void InitModule()
{
    if (g_initialised)
        return;
    g_initialised = true;
    Reset();
}

// Puts the replay state, parameters, target state and export state back to their defaults. The
// functions installed in g_links are kept.
int Reset()
{
    g_replaying = false;
    g_acquisitionReplay = false;
    g_storedData = true;
    g_replayLevel = 0;
    g_params = Params();
    ResetTargetState();
    ResetExportState();
    return 0;
}

bool IsReplaying() { return g_replaying; }

bool Replay(bool draw)
{
    if (g_replaying) {
        WriteError("Cannot replay while replaying... ");
        return false;
    }
    if (!FileOpen())
        return false;
    g_replayLevel = PulsTree::CurrentLevel();
    g_replaying = true;
    g_acquisitionReplay = false;
    // Only replays of the root, a group or a series are announced as an operation; a single sweep
    // or trace is not. The push needs its PopOperation at the end.
    if (g_replayLevel <= 2)
        Control::PushOperation("replaying");
    bool ok = true;
    // The cases leave by break and not by return, so that the code after the switch can clear
    // g_replaying; a return from here would block later replays.
    switch (g_replayLevel) {
    case 0: {
        TreeNode root = PulsTree::Root();
        // Children are numbered from 1. The loop ends at the first group that fails, while
        // excluded groups are passed over. A group selected directly in case 1 is not tested for
        // exclusion.
        for (int32_t i = 1; ok && i <= Tree::childCount(root); ++i) {
            TreeNode group = Tree::childNode(root, i);
            if (!PulsTree::IsExcluded(group))
                ok = ReplayGroup(group);
        }
        break;
    }
    case 1: ok = ReplayGroup(PulsTree::CurrentGroup()); break;
    case 2: ok = ReplaySeries(PulsTree::CurrentGroup(), PulsTree::CurrentSeries()); break;
    case 3: ok = ReplaySweep(PulsTree::CurrentGroup(), PulsTree::CurrentSeries(), PulsTree::CurrentSweep(), draw); break;
    case 4:
        AdjustTreeLevelToCurrent();
        // A single trace goes straight to its slot, bypassing ReplaySweep and with it the online
        // analysis.
        ok = TraceTable::SelectTrace(PulsTree::CurrentGroup(), PulsTree::CurrentSeries(), PulsTree::CurrentSweep(),
                                     PulsTree::CurrentTrace(), g_storedData);
        break;
    default: ok = false; break;
    }
    if (ok && g_links.sendImagingTarget)
        g_links.sendImagingTarget();
    g_replaying = false;
    if (g_replayLevel <= 2)
        Control::PopOperation();
    return ok;
}

// Replays one sweep given by its positions in the tree, counted from 1, with drawing on. It
// neither selects a tree node nor informs the imaging link, and a sweep that does not exist
// returns false before g_replaying is set.
bool ReplayTarget(int32_t group, int32_t series, int32_t sweep)
{
    if (g_replaying) {
        WriteError("Cannot replay while replaying... ");
        return false;
    }
    TreeNode g = Tree::childNode(PulsTree::Root(), group);
    TreeNode s = Tree::childNode(g, series);
    TreeNode w = Tree::childNode(s, sweep);
    if (!w)
        return false;
    g_replaying = true;
    g_acquisitionReplay = false;
    const bool ok = ReplaySweep(g, s, w, true);
    g_replaying = false;
    return ok;
}

bool ReplayAcquiredSweep(TreeNode group, TreeNode series, TreeNode sweep, bool draw)
{
    if (!sweep)
        return false;
    // The series must be filled in before the group, because a missing group is looked up as the
    // parent of the series.
    if (!series)
        series = Tree::parentNode(sweep);
    if (!group)
        group = Tree::parentNode(series);
    g_replayLevel = 2;
    // With automatic Y each trace takes the range over the whole series; a slot whose range
    // changed makes the picture of the earlier sweeps stale.
    bool changed = false;
    if (Settings::values().autoYScaling && Tree::childCount(series) > 1) {
        for (int32_t i = 1; i <= Tree::childCount(sweep); ++i) {
            TreeNode t = Tree::childNode(sweep, i);
            PulsTree::SetSeriesYRange(series, t);
            // The loop does not stop at the first change, since each remaining trace still needs
            // its own range and scaling.
            if (TraceTable::AutoScaleY(t))
                changed = true;
        }
    }
    if (changed)
        TraceTable::ClearDisplay();
    if (Tree::nodeIndex(sweep) == 1)
        g_replayLevel = 3;
    g_acquisitionReplay = true;
    g_replaying = true;
    // Makes ReplaySweep copy the samples to the slots and call analyseAcquiredSweep.
    g_storedData = false;
    if (changed) {
        // Rebuilds the cleared picture in order. If sweep 4 changed the range, sweeps 1 to 3 are
        // shown again here and sweep 4 follows through ReplaySweep.
        for (int32_t i = 1; i < Tree::nodeIndex(sweep); ++i)
            TraceTable::ShowSweep(group, series, Tree::childNode(series, i), true, false, false);
    }
    const bool ok = ReplaySweep(group, series, sweep, draw);
    // Has to be restored whether or not the sweep succeeded; otherwise the next Replay would treat
    // stored data as just acquired.
    g_storedData = true;
    g_replaying = false;
    g_acquisitionReplay = false;
    return ok;
}

bool ShowSweep(TreeNode group, TreeNode series, TreeNode sweep, bool)
{
    return ReplayAcquiredSweep(group, series, sweep, true);
}

// Fills only entries that are still empty, so functions installed earlier keep their place.
void InstallLinks()
{
    InitModule();
    TraceTable::InitModule();
    SeriesSetup::Links& run = SeriesSetup::links();
    if (!run.showSweep)
        run.showSweep = &ShowSweep;
    // Unlike the run links above, which are changed through a reference, this is a copy and takes
    // effect only through SetStateProcs below.
    TreeWalk::StateProcs walk = TreeWalk::stateProcs();
    if (!walk.isSkipped)
        walk.isSkipped = &PulsTree::IsSkipped;
    if (!walk.waiting)
        walk.waiting = &PState::Waiting;
    if (!walk.stopWhileRunning)
        walk.stopWhileRunning = &PState::StopWhileRunning;
    if (!walk.halted)
        walk.halted = &PState::Halted;
    if (!walk.stopped)
        walk.stopped = &PState::Stopped;
    TreeWalk::SetStateProcs(walk);
}

void SelectTreeNode(TreeNode node)
{
    if (node)
        TreeDlg::NewSelect(node);
}

void AdjustTreeLevel(int32_t level) { TreeDlg::AdjLevel(level); }

void AdjustTreeLevelToCurrent() { AdjustTreeLevel(PulsTree::CurrentLevel()); }

bool AnyMarked() { return MarkedBelow(PulsTree::CurrentNode(), false); }

bool AnyMarkedScratchTrace() { return MarkedBelow(PulsTree::CurrentNode(), true); }

bool EditRootText(TreeNode node)
{
    if (!node)
        return false;
    // The root comment depends on the file alone: marked scratch traces do not unlock it, as they
    // do for group and series comments.
    return EditComment(root(node)->Comment, 400, "Enter the Root Comment:", "Root Text (read only):",
                       !Bundle::IsReadOnly(), true);
}

bool EditGroupText(TreeNode node)
{
    if (!node)
        return false;
    return EditComment(group(node)->Comment, 80, "Enter Group Comment:", "Group Text (read only):", Editable(),
                       false);
}

bool EditSeriesText(TreeNode node)
{
    if (!node)
        return false;
    return EditComment(series(node)->Comment, 80, "Enter Series Comment:", "Series Comment (read only):",
                       Editable(), false);
}

bool EditNodeText()
{
    if (!PulsTree::CurrentNodeStored())
        return false;
    switch (PulsTree::CurrentLevel()) {
    case 0: return EditRootText(PulsTree::Root());
    case 1: return EditGroupText(PulsTree::CurrentGroup());
    case 2: return EditSeriesText(PulsTree::CurrentSeries());
    default: WriteError("This Level does not have a Text."); return false;
    }
}

bool EditNodeLabel()
{
    if (!PulsTree::CurrentNodeStored())
        return false;
    const int32_t level = PulsTree::CurrentLevel();
    static const char* const kNames[] = {"", "Group", "Series", "Sweep", "Trace"};
    TreeNode node = nullptr;
    switch (level) {
    case 1: node = PulsTree::CurrentGroup(); break;
    case 2: node = PulsTree::CurrentSeries(); break;
    case 3: node = PulsTree::CurrentSweep(); break;
    case 4: node = PulsTree::CurrentTrace(); break;
    default: WriteError("This Level does not have a Label."); return false;
    }
    if (!node)
        return false;
    const bool editable = Editable();
    // One prompt serves both cases. A series gives "Enter Series Label:" when editable and "Series
    // Label (read only):" otherwise. Level 0 has already returned, so the blank first name is not
    // used.
    const QByteArray prompt = (editable ? QByteArray("Enter ") : QByteArray()) + kNames[level]
                              + (editable ? " Label:" : " Label (read only):");
    // The label sits at the same byte offset in the record of each of these levels, so one address
    // calculation serves groups, series, sweeps and traces.
    char* field = static_cast<char*>(node) + TreeNodes::kLabelOffset;
    return EditComment(field, TreeNodes::kLabelSize, prompt.constData(), prompt.constData(), editable, false);
}

// ---------------------------------------------------------------------------------------------
// Deleting

namespace {

bool AskYesNo(const char* text, bool defaultYes)
{
    return g_links.yesNo ? g_links.yesNo(text, defaultYes) : Alert::YesNo(text, 0, defaultYes);
}

// A node the data file never holds: it or one of its parents is not to be stored (the results
// made in a read-only file).
bool NeverStored(TreeNode node)
{
    // Climbs from the node towards the root and stops before level 0, so the root's own flag is
    // not consulted. A trace with its flag set still counts as never stored if its series has the
    // flag cleared.
    for (TreeNode n = node; n && Tree::nodeLevel(n) > 0; n = Tree::parentNode(n))
        if (!Tree::nodeStoreFlag(n))
            return true;
    return false;
}

// Removes the traces of a branch that may go (marked ones in marked-only mode, and only those
// the file never holds when it is read-only), then the sweeps, series and groups left empty by
// it. Stored nodes of a read-only file stay.
void RemoveQualified(PulsTree* tree, TreeNode node, bool unstoredOnly)
{
    const int32_t level = Tree::nodeLevel(node);
    if (level == 4) {
        if (PulsTree::MarkedOnly() && !Tree::nodeMarked(node))
            return;
        if (unstoredOnly && !NeverStored(node))
            return;
        tree->remTrace(node);
        return;
    }
    // Remembered before the recursion to tell a node emptied by this call from one that was
    // already empty, which stays.
    const bool hadChildren = Tree::childCount(node) > 0;
    // Counts down because removing a child shifts the ones behind it. Going up, removal of child 1
    // would move child 2 into its place and the loop would miss it.
    for (int32_t i = Tree::childCount(node); i >= 1; --i)
        RemoveQualified(tree, Tree::childNode(node, i), unstoredOnly);
    // Runs after the children are done, so removal spreads upwards: a series whose sweeps have all
    // been emptied goes too. The root matches no level below and remains.
    if (!hadChildren || Tree::childCount(node) > 0)
        return;
    if (level == 3)
        tree->remEmptySweep(node);
    else if (level == 2)
        tree->remEmptySeries(node);
    else if (level == 1)
        tree->remEmptyGroup(node);
}

} // namespace

void Delete()
{
    if (!FileOpen()) {
        AlertOk("No open data file!");
        return;
    }
    if (PState::Running() || PState::Acquiring() || PState::Executing()) {
        WriteError("Cannot delete while performing another task such as acquiring! ");
        return;
    }
    const bool scratch = AnyMarkedScratchTrace();
    const bool readOnly = Bundle::IsReadOnly();
    // In a read-only file, a marked scratch trace below the current node is what allows deletion
    // to go on.
    if (readOnly && !scratch) {
        AlertOk("Cannot delete: Data file is opend for read-only!");
        return;
    }
    // Asked also when marked traces lie in the scratch file: the branch may hold stored data.
    static const char* const kWhat[] = {"complete file?", "Group?", "Series?", "Sweep?", "Trace?"};
    const int32_t level = PulsTree::CurrentLevel();
    // Keeps the level within the five entries of kWhat before it is used as an index.
    if (level < 0 || level > 4)
        return;
    QByteArray question = QByteArray("Really delete ") + kWhat[level] + "\r\n";
    // Level 3 asks "Really delete Sweep?" with this warning on a second line; the complete file is
    // asked about without it.
    if (level >= 1)
        question += "Data in file will be modified.";
    if (!AskYesNo(question.constData(), false))
        return;
    PulsTree* tree = PulsTree::instance();
    TreeNode node = PulsTree::CurrentNode();
    if (!tree || !node)
        return;
    // The whole branch goes at once only if the file is writable and marked-only mode is off.
    // Otherwise each trace has to be checked by RemoveQualified.
    if (!readOnly && !PulsTree::MarkedOnly()) {
        PulsTree::RemoveCurrentAll();
    } else {
        // The slots must not keep pointers to removed traces.
        TraceTable::Reset();
        RemoveQualified(tree, node, readOnly);
        tree->keepCurrent(Tree::lastChild(PulsTree::Root()));
        emit tree->sigFlushBndl();
        // In a read-only file only never-stored traces were removed, so the end of its raw data
        // has not moved.
        if (!readOnly)
            tree->updateRawDataEnd();
    }
    TraceTable::ClearDisplay();
}

// The action takes no arguments and learns of the restriction from the mode itself; Delete, for
// example, then takes its filtered path. Nothing runs unless something at or below the current
// node is marked. The mode is off afterwards, whatever it was before.
void RunMarkedOnly(void (*action)())
{
    if (!action || !AnyMarked())
        return;
    PulsTree::SetMarkedOnly(true);
    action();
    PulsTree::SetMarkedOnly(false);
}

} // namespace Replay

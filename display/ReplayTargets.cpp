// The operations on a marked target: zero offsets, compression, averages, duplicates and the
// collapse of one-sweep series. Results are new series of the data file; compression and zero
// offsets change the traces in place.
#include "display/Replay.h"
#include "display/ReplayInternal.h"

#include "app/Control.h"
#include "app/QueryVal.h"
#include "settings/Settings.h"
#include "trees/AmpTree.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"

#include <QFileDevice>
#include <QPointer>
#include <QSet>

#include <cmath>
#include <cstring>
#include <vector>

using namespace Puls;

namespace Replay {

namespace {

// Carries what a target operation must remember from one visited trace to the next. EachTrace
// hands its visitor single traces, so the visitors compare their parents with the nodes kept here
// to notice when a new series or sweep begins. PrepareTargetOperation clears it before each
// operation. The nodes belong to the tree, and newSeries changes its role: the copy when
// duplicating, the source series when compressing, the collecting series when collapsing.
struct TargetState {
    TreeNode resultSeries = nullptr;
    TreeNode resultSweep = nullptr;
    TreeNode lastSourceGroup = nullptr;
    TreeNode lastSourceSeries = nullptr;
    TreeNode lastSourceSweep = nullptr;
    TreeNode resultGroup = nullptr;
    TreeNode newSeries = nullptr;
    TreeNode newSweep = nullptr;
    TreeNode newSequence = nullptr;
};

TargetState g_state;
// Compression factor for each trace slot, indexed 1 to 32 with entry 0 unused. CompressTarget
// refills it at the first visited trace of each series.
int32_t g_slotFactors[33] = {};
// The result series this module made and that still exist; only these are cleared before the
// next target operation, so acquired but unsaved series are never touched.
QSet<TreeNode> g_results;
// A QPointer turns null when the tree is destroyed, so a later tree is recognised as new even if
// it lies at the same address.
QPointer<PulsTree> g_watchedTree;
// Source and result need a buffer each, because AccumulateTrace holds the samples of both at once.
std::vector<float> g_sourceBuffer;
std::vector<float> g_resultBuffer;
std::vector<float> g_slotBuffers[33];

void WatchRemovals()
{
    PulsTree* tree = PulsTree::instance();
    if (!tree || g_watchedTree == tree)
        return;
    g_watchedTree = tree;
    // The remembered nodes belonged to the former tree and mean nothing in the new one.
    g_results.clear();
    // The direct connection drops the pointer while the signal is still being sent. Otherwise a
    // freed address could be reused by a new series and taken for one of our results.
    QObject::connect(tree, &PulsTree::sigRemTreeNode, tree, [](TreeNode node) { g_results.remove(node); },
                     Qt::DirectConnection);
}

TreeNode SequenceOf(TreeNode seriesNode)
{
    if (!seriesNode)
        return nullptr;
    // The first sweep's StimCount decides; the series' own StimIndex serves when there is no sweep
    // yet.
    TreeNode first = Tree::firstChild(seriesNode);
    const int32_t index = first ? sweep(first)->StimCount : series(seriesNode)->StimIndex;
    return StimBndl::Sequence(index);
}

TreeNode ChannelOf(TreeNode trace, TreeNode sequence)
{
    // The choice depends on which link is set, not on what it returns: a null channel from the
    // first link is passed on without asking the second.
    if (links().traceChannel)
        return links().traceChannel(trace, sequence);
    return PulsTree::links().traceStimChannel ? PulsTree::links().traceStimChannel(trace, sequence) : nullptr;
}

// The channel that stimulated a trace; where none is known, the channel that recorded it.
TreeNode StimChannelOf(TreeNode trace, TreeNode sequence)
{
    if (PulsTree::links().traceStimChannel)
        return PulsTree::links().traceStimChannel(trace, sequence);
    return links().traceChannel ? links().traceChannel(trace, sequence) : nullptr;
}

bool TraceShown(TreeNode trace)
{
    if (links().isTraceShown)
        return links().isTraceShown(trace);
    return PulsTree::links().isTraceShown ? PulsTree::links().isTraceShown(trace) : true;
}

// Loads n samples of a trace as floats into a buffer of our own; the record keeps its own buffer.
bool LoadSamples(TreeNode t, std::vector<float>& buffer, int64_t n)
{
    PulsTree* tree = PulsTree::instance();
    if (!tree || n <= 0)
        return false;
    buffer.assign(size_t(n), 0.0f);
    TraceRec* r = trace(t);
    // The whole record is saved, the loader is pointed at the foreign buffer, and the record is
    // put back whether the load worked or not. Without that the trace would go on pointing into a
    // buffer that the next load overwrites. BufferBytes is n * 4 because a float sample takes four
    // bytes.
    const TraceRec saved = *r;
    r->SampleBuffer = buffer.data();
    r->BufferBytes = int32_t(n * 4);
    r->LoadedPoints = 0;
    // A short read counts as a failure, so callers never mix real samples with the zeros the
    // buffer was filled with.
    const bool ok = tree->loadRaw(t, n, 0) && r->LoadedPoints >= n;
    *r = saved;
    return ok;
}

float* SlotBuffer(int32_t slot, int64_t points)
{
    // Slots outside 1 to 32 share buffer 0. A buffer grows but never shrinks, and growing may move
    // it, so a pointer holds only until a larger request for the same slot.
    std::vector<float>& b = g_slotBuffers[slot >= 1 && slot <= 32 ? slot : 0];
    if (int64_t(b.size()) < points)
        b.assign(size_t(points), 0.0f);
    return b.data();
}

// Removes a node the way the recording tree does (its signals, its stimulus entry), whatever
// marked-only mode says, so the window drops its rows before the node goes.
void RemoveNode(TreeNode& node)
{
    PulsTree* tree = PulsTree::instance();
    if (!tree || !node)
        return;
    auto contains = [](TreeNode parent, TreeNode child) {
        for (int32_t i = 1; parent && i <= Tree::childCount(parent); ++i)
            if (Tree::childNode(parent, i) == child)
                return true;
        return false;
    };
    // Only pointers are compared after the removal: the parent may have gone with the node.
    TreeNode parent = Tree::parentNode(node);
    TreeNode grand = Tree::parentNode(parent);
    // The mode is saved and put back because RemoveNode may run within or outside a marked-only
    // operation.
    const bool markedOnly = PulsTree::MarkedOnly();
    PulsTree::SetMarkedOnly(false);
    g_results.remove(node);
    // Not removeNodeAndEmpty: that also clears every unsaved node of the last group.
    TreeNode removed = node;
    // Level 3 is a sweep and level 2 a series. A series that loses its last sweep goes as well,
    // which CollapseGroup counts on.
    if (Tree::nodeLevel(removed) == 3) {
        tree->remSweep(removed);
        if (Tree::childCount(parent) == 0)
            tree->remEmptySeries(parent);
    } else if (Tree::nodeLevel(removed) == 2) {
        tree->remSeries(removed);
    }
    PulsTree::SetMarkedOnly(markedOnly);
    // Fallback for a node the calls above left in place. The parent is looked for below its own
    // parent first, because contains reads the children of its first argument and must not be
    // given a node that is gone.
    if ((!grand || contains(grand, parent)) && contains(parent, node))
        PulsTree::RemoveNode(node);
    // The caller's variable is cleared through the reference; Average relies on this when it tests
    // resultSeries after a removal.
    node = nullptr;
}

void Push() { Control::PushOperation("computing"); }
void Pop() { Control::PopOperation(); }

int32_t CurrentLevel() { return PulsTree::CurrentLevel(); }

// Visits every included trace below the current node at its level (root, group, series, sweep
// or trace); stops at the first false.
template <class F>
bool EachTrace(TreeNode node, F&& visit)
{
    // An excluded node is skipped with everything below it and counts as success, so the walk goes
    // on with its neighbours. A false result may mean a failed visit or a stop by the user; the
    // callers cannot tell which.
    if (!node || PulsTree::IsExcluded(node))
        return true;
    const int32_t level = Tree::nodeLevel(node);
    // Level 4 is a trace. Its sweep, series and group are found through the parents, so a walk may
    // start at any level and the visitor still gets all four nodes.
    if (level == 4) {
        TreeNode w = Tree::parentNode(node);
        TreeNode s = Tree::parentNode(w);
        return visit(Tree::parentNode(s), s, w, node);
    }
    for (int32_t i = 1; i <= Tree::childCount(node); ++i) {
        // The abort test runs before each sweep of a series, not for each trace, so a sweep that
        // was begun is not interrupted by it.
        if (level == 2 && TreeWalkAbort())
            return false;
        if (!EachTrace(Tree::childNode(node, i), visit))
            return false;
    }
    return true;
}

TreeNode CurrentTargetNode()
{
    switch (CurrentLevel()) {
    case 0: return PulsTree::Root();
    case 1: return PulsTree::CurrentGroup();
    case 2: return PulsTree::CurrentSeries();
    case 3: return PulsTree::CurrentSweep();
    case 4: return PulsTree::CurrentTrace();
    default: return nullptr;
    }
}

void InsertLabelPrefix(char* label, const QByteArray& prefix)
{
    const QByteArray text = FieldText(label, 32);
    // A label that already starts with the prefix's first character stays as it is, so repeated
    // operations do not pile up marks: "IV" becomes "*IV", and "*IV" remains "*IV".
    if (prefix.isEmpty() || (!text.isEmpty() && text[0] == prefix[0]))
        return;
    SetField(label, 32, prefix + text);
}

} // namespace

void ResetTargetState()
{
    g_state = TargetState();
    std::memset(g_slotFactors, 0, sizeof g_slotFactors);
}

// Returns the message for the first broken rule, or null when all entries are good. Bounds are
// whole percentages: 0 and 100 pass, 50 and 50 fail at the last test because the range would be
// empty.
const char* CheckZeroOffsetEntries(int target, int left, int right)
{
    if (target < 1)
        return "Index of Target Trace must be >= 1 !";
    if (target > 32)
        return "Index of Target Trace must be <= 32 !";
    if (left < 0)
        return "Left bound must be >= 0 % !";
    if (left >= 100)
        return "Left bound must be <= 99 % !";
    if (right <= 0)
        return "Right bound must be >= 1 % !";
    if (right > 100)
        return "Right bound must be <= 100 % !";
    if (left >= right)
        return "Left bound must be < right bound!";
    return nullptr;
}

int32_t SlotCompression(int32_t maximum, int32_t channelFactor, int32_t factor)
{
    // With a maximum set, the factor is what the channel still lacks to reach it, rounded up: a
    // maximum of 10 on a channel already compressed by 4 gives (10 + 3) / 4 = 3. A channel at or
    // beyond the maximum gets 1. A channel factor of 0 or less would spoil the division, so the
    // maximum itself is used. Without a maximum the entered factor applies.
    if (maximum > 0)
        return channelFactor > 0 ? (maximum + channelFactor - 1) / channelFactor : maximum;
    return factor;
}

// A true result obliges the caller to run FinishTargetOperation, which pops the operation and
// leaves marked-only mode. Both false returns come before Push, so nothing has to be undone after
// them.
bool PrepareTargetOperation()
{
    if (!AnyMarked())
        return false;
    g_state = TargetState();
    WatchRemovals();
    TreeNode last = PulsTree::LastGroup();
    if (!last) {
        WriteError("No Group found!");
        return false;
    }
    Push();
    if (links().resetAndRedraw)
        links().resetAndRedraw();
    // Earlier results of ours that were never stored go; everything else of the group stays.
    for (int32_t i = Tree::childCount(last); i >= 1; --i) {
        // The loop runs from the last child to the first, so a removal shifts only positions that
        // were already visited.
        TreeNode s = Tree::childNode(last, i);
        if (g_results.contains(s) && !Tree::isStored(s)) {
            RemoveNode(s);
        }
    }
    // Taken anew after the removals, because DuplicateTarget appends its samples at this end.
    PulsTree::UpdateRawDataEnd();
    PulsTree::SetMarkedOnly(true);
    return true;
}

void FinishTargetOperation()
{
    PulsTree::SetMarkedOnly(false);
    if (links().resetTraceTable)
        links().resetTraceTable();
    PulsTree::UpdateBundle();
    Pop();
}

// May fail after the series was added; seriesNode is then set and the caller has to remove it, as
// BuildResultSeries and DuplicateTarget do.
bool NewResultSeries(TreeNode source, int32_t sweeps, const char* name, bool newGroup, TreeNode& groupNode,
                     TreeNode& seriesNode, TreeNode& sequence)
{
    seriesNode = nullptr;
    sequence = nullptr;
    groupNode = PulsTree::LastGroup();
    bool g = newGroup;
    // A last group that has series gets a successor only if the file is writable and no marked
    // trace lies in the scratch file; otherwise the result joins that last group. An empty last
    // group is taken over further down instead of adding another.
    if (g && groupNode && Tree::childCount(groupNode) > 0)
        g = !Bundle::IsReadOnly() && !AnyMarkedScratchTrace();
    if (g) {
        const int32_t exp = Tree::parentNode(source) ? group(Tree::parentNode(source))->ExpNumber : 0;
        groupNode = (groupNode && Tree::childCount(groupNode) == 0) ? groupNode : PulsTree::NewGroup(exp);
        if (!groupNode) {
            WriteError("No Group added!");
            return false;
        }
        SetField(group(groupNode)->Label, kResultGroupLabel);
        PulsTree::UpdateNode(groupNode);
    }
    if (!groupNode) {
        WriteError("No Group found!");
        return false;
    }
    // Sweep and stimulation of the source are checked before the series is added, so these two
    // failures leave no half-made series.
    if (!Tree::firstChild(source)) {
        WriteError("No Sweep found!");
        return false;
    }
    TreeNode sourceSequence = SequenceOf(source);
    if (!sourceSequence) {
        WriteError("No Stimulation found!");
        return false;
    }
    seriesNode = PulsTree::NewSeries(groupNode, Bundle::CanStore());
    if (!seriesNode) {
        WriteError("No Series added!");
        return false;
    }
    g_results.insert(seriesNode);
    const int32_t position = StimBndl::SequenceCount() + 1;
    if (!StimBndl::AddSequence(sourceSequence, position)) {
        WriteError("Allocation of sequence in StimTree failed");
        return false;
    }
    sequence = StimBndl::Sequence(position);
    if (!sequence) {
        WriteError("No Stimulation added");
        return false;
    }
    SeriesRec* r = series(seriesNode);
    // The copy below overwrites the whole record, so the number given to the new series is read
    // first. It is put back if the group has other series; as the only one, the result keeps the
    // source's number.
    const int32_t number = r->SeriesCount;
    const SeriesRec* from = series(source);
    std::memcpy(static_cast<void*>(r), from, sizeof(SeriesRec));
    r->Mark = 0;
    r->StimIndex = position;
    r->NumberSweeps = sweeps;
    if (Tree::childCount(groupNode) > 1)
        r->SeriesCount = number;
    InsertLabelPrefix(r->Label, QByteArray(name ? name : ""));
    if (from->AmplStateSeries > 0) {
        TreeNode amp = AmpBndl::FindSeries(from->AmplStateSeries);
        if (amp && !AmpBndl::CopySeries(amp, AmpBndl::SeriesCount() + 1)) {
            WriteError("Allocation of amplifier records failed");
            return false;
        }
    }
    g_state.resultGroup = groupNode;
    return true;
}

bool CopyTrace(TreeNode source, TreeNode sweepNode, bool store, bool reset, TreeNode& copy)
{
    copy = nullptr;
    const TraceRec* from = trace(source);
    const int32_t slot = from->TraceSlot;
    // Only a trace that starts anew is cut to the sample limit of the settings; a plain copy keeps
    // its full length, since its data are copied in the file.
    const int64_t points = reset ? qMin<int64_t>(from->DataPoints, Settings::values().maxSamplePoints)
                                 : from->DataPoints;
    float* buffer = SlotBuffer(slot, qMax<int64_t>(points, 1));
    copy = PulsTree::NewTrace(sweepNode, from->TraceCount);
    if (!copy) {
        WriteError("No Trace added");
        return false;
    }
    TraceRec* r = trace(copy);
    std::memcpy(static_cast<void*>(r), from, sizeof(TraceRec));
    // A read-only data file takes no new samples: the copies go to the scratch file.
    r->InScratchFile = Bundle::IsReadOnly() ? 1 : 0;
    if (r->InScratchFile && !PulsTree::ScratchFileOpen())
        return false;
    r->Mark = 0;
    // The record copy also brought the source's buffer pointers. They are cleared so that two
    // traces never share one sample buffer.
    r->LoadedFirst = 0;
    r->BufferLoaded = nullptr;
    r->SampleBuffer = nullptr;
    r->LoadedPoints = 0;
    r->BufferBytes = 0;
    if (reset) {
        r->DataPoints = int32_t(points);
        r->FileOffset = 0;
        r->InterleaveSize = 0;
        r->InterleaveSkip = 0;
        // A count of 0 tells AccumulateTrace that nothing was added yet, so the first source
        // replaces the zeros instead of being averaged with them.
        r->AverageCount = 0;
        r->DataFormat = 2;
        r->ZeroOffset = 0.0;
        r->DataFactor = 1.0;
        r->ScaleFactor = 1.0;
        r->ScaleOffset = 0.0;
        r->SampleBuffer = buffer;
        r->BufferBytes = int32_t(qMax<int64_t>(points, 1) * 4);
        r->LoadedPoints = int32_t(points);
        std::fill(buffer, buffer + points, 0.0f);
    }
    // AccumulateTrace reads the result back through the tree before adding to it, so the zeroed
    // samples have to be stored here first.
    if (store && !PulsTree::StoreTrace(copy, false)) {
        WriteError("Storing trace failed.");
        return false;
    }
    return true;
}

bool BuildResultSeries(TreeNode source, const char* name, bool newGroup, bool allSweeps, bool store, bool reset,
                       TreeNode& seriesNode)
{
    const int32_t n = allSweeps ? Tree::childCount(source) : 1;
    TreeNode groupNode = nullptr;
    TreeNode sequence = nullptr;
    // Every failure takes the partly built series out again; seriesNode may still be null at that
    // point, which RemoveNode accepts.
    auto fail = [&seriesNode] {
        RemoveNode(seriesNode);
        return false;
    };
    if (!NewResultSeries(source, n, name, newGroup, groupNode, seriesNode, sequence))
        return fail();
    for (int32_t i = 1; i <= n; ++i) {
        TreeNode from = Tree::childNode(source, i);
        if (!from) {
            WriteError("Sweep not found!");
            return fail();
        }
        TreeNode w = PulsTree::NewSweep(seriesNode, i);
        if (!w)
            return fail();
        std::memcpy(static_cast<void*>(sweep(w)), sweep(from), sizeof(SweepRec));
        sweep(w)->Mark = 0;
        // Sweeps are renumbered from 1 and tied to the copied sequence, since the copied record
        // still names the source's stimulation. Average later finds its sweeps by these numbers.
        sweep(w)->SweepCount = i;
        sweep(w)->StimCount = Tree::nodeIndex(sequence);
        for (int32_t k = 1; k <= Tree::childCount(from); ++k) {
            TreeNode copy = nullptr;
            if (!CopyTrace(Tree::childNode(from, k), w, store, reset, copy))
                return fail();
        }
    }
    return true;
}

// Keeps a running weighted mean in the stored result, so sources can be added one after another
// without holding them all in memory.
bool AccumulateTrace(TreeNode source, TreeNode result)
{
    TraceRec* t = trace(source);
    TraceRec* r = trace(result);
    // Where the lengths differ, only the points both traces have are averaged. An empty trace is
    // passed over without being counted.
    const int64_t n = qMin(t->DataPoints, r->DataPoints);
    if (n <= 0)
        return true;
    // A trace that cannot be read would silently drop out of the average: refuse instead.
    if (!LoadSamples(source, g_sourceBuffer, n) || !LoadSamples(result, g_resultBuffer, n)) {
        WriteError("Loading trace for averaging failed.");
        return false;
    }
    // A source that is itself an average counts with its number of sweeps, a plain one as 1. For
    // example, a result at 3.0 from two sweeps and a new sample of 6.0 give (3.0 * 2 + 6.0 * 1) /
    // 3 = 4.0, and the count becomes 3.
    const double w = t->AverageCount > 0 ? t->AverageCount : 1;
    const double W = r->AverageCount > 0 ? r->AverageCount : 0;
    float* R = g_resultBuffer.data();
    const float* T = g_sourceBuffer.data();
    if (W <= 0) {
        std::copy(T, T + n, R);
    } else {
        for (int64_t i = 0; i < n; ++i)
            R[i] = float((double(R[i]) * W + double(T[i]) * w) / (w + W));
    }
    // StoreTrace takes the samples from the record, so the record points at the mean just for that
    // call. The kept values return even if storing fails.
    float* keptBuffer = r->SampleBuffer;
    const int32_t keptBytes = r->BufferBytes;
    const int32_t keptPoints = r->LoadedPoints;
    r->SampleBuffer = R;
    r->BufferBytes = int32_t(n * 4);
    r->LoadedPoints = int32_t(n);
    const bool stored = PulsTree::StoreTrace(result, true);
    r->SampleBuffer = keptBuffer;
    r->BufferBytes = keptBytes;
    r->LoadedPoints = keptPoints;
    if (!stored) {
        WriteError("Storing traces failed.");
        return false;
    }
    // The zero offset is averaged with the same weights. With W at 0 this is simply the source's
    // offset. Offset and count change only once the samples are stored.
    r->ZeroOffset = (t->ZeroOffset * w + r->ZeroOffset * W) / (w + W);
    r->AverageCount = int32_t(W + w);
    return true;
}

// The zero-offset question: the target and the segment as short, the bounds as long numbers.
bool AskZeroOffsetValues(const char* title, const char* const labels[4], int values[4])
{
    // The query writes through untyped pointers, so each variable must have the size its VarShort
    // or VarLong names. The values are copied back even after a cancel; the caller then ignores
    // them.
    int16_t target = int16_t(values[0]), segment = int16_t(values[3]);
    int32_t left = values[1], right = values[2];
    const bool ok = QueryVal::QueryFour(title, 0, labels[0], 0, &target, VarShort, labels[1], 0, &left, VarLong,
                                        labels[2], 0, &right, VarLong, labels[3], 0, &segment, VarShort) != 0;
    values[0] = target;
    values[1] = left;
    values[2] = right;
    values[3] = segment;
    return ok;
}

// The compression question: factor and maximum as short numbers.
bool AskCompressValues(const char* title, const char* const labels[2], int values[2])
{
    int16_t f = int16_t(values[0]), m = int16_t(values[1]);
    const bool ok = QueryVal::QueryTwo(title, 0, labels[0], 0, &f, VarShort, labels[1], 0, &m, VarShort) != 0;
    values[0] = f;
    values[1] = m;
    return ok;
}

void RecomputeZeroOffset()
{
    if (!AnyMarked())
        return;
    Params& p = params();
    // Bounds are kept as fractions and shown as percentages. Rounding matters: 0.29 * 100 is
    // slightly below 29 in floating point, and cutting it off would show 28.
    int values[4] = {p.zeroTarget, int(std::lround(p.zeroLeft * 100)), int(std::lround(p.zeroRight * 100)),
                     p.zeroSegment};
    static const char* const kLabels[4] = {"target trace (1..32)", "left bound [%] (0..99)",
                                           "right bound [%] (1..100)", "segment (0 = use zero seg.)"};
    // Asks again with the entries just made until they pass or the user cancels. The parameters
    // are written after the loop, so a cancel leaves them unchanged.
    for (;;) {
        bool ok;
        ok = links().queryFour ? links().queryFour("Recompute zero offset of visible traces:", kLabels, values)
                               : AskZeroOffsetValues("Recompute zero offset of visible traces:", kLabels, values);
        if (!ok)
            return;
        const char* message = CheckZeroOffsetEntries(values[0], values[1], values[2]);
        if (!message)
            break;
        AlertOk(message);
    }
    p.zeroTarget = int16_t(values[0]);
    p.zeroLeft = values[1] * 0.01;
    p.zeroRight = values[2] * 0.01;
    p.zeroSegment = int16_t(values[3]);

    // The present switches are read, both are turned off for the replay, and they are put back
    // after the walk. The walk's result is not used for leaving early, so a stop by the user
    // restores them too.
    bool leak = false, zero = false;
    if (links().getSubtractSwitches)
        links().getSubtractSwitches(leak, zero);
    if (links().setSubtractSwitches)
        links().setSubtractSwitches(false, false);
    Push();
    const int32_t startLevel = CurrentLevel();
    AdjustTreeLevelToCurrent();

    TreeNode lastSweep = nullptr;
    bool sweepReplayed = false;
    auto recompute = [&](TreeNode g, TreeNode s, TreeNode w, TreeNode t) {
        // The visitor sees single traces, but a sweep is replayed once, at its first trace; the
        // outcome is kept for its other traces.
        if (w != lastSweep) {
            lastSweep = w;
            if (Tree::nodeLevel(CurrentTargetNode()) <= 2)
                SelectTreeNode(s);
            sweepReplayed = ReplayTarget(Tree::nodeIndex(g), Tree::nodeIndex(s), Tree::nodeIndex(w));
        }
        // A sweep that could not be replayed is skipped, and the walk goes on with the next one.
        if (!sweepReplayed)
            return true;
        TraceRec* r = trace(t);
        if (!TraceShown(t) || r->TraceSlot != p.zeroTarget || r->LoadedFirst != 0)
            return true;
        TreeNode sequence = SequenceOf(s);
        TreeNode channel = ChannelOf(t, sequence);
        if (!channel)
            return true;
        // An entered segment wins; 0 falls back to the channel's own zero segment. The one used is
        // written to the channel, so after a run with 3 a later run with 0 uses 3 again. If
        // neither names a segment, the offset is set to 0.
        const int32_t segment = p.zeroSegment != 0 ? p.zeroSegment : Stim::chanRec(channel)->zeroSegment;
        if (segment > 0) {
            PulsTree::ZeroOffsetFromSegment(w, t, sequence, segment, p.zeroLeft, p.zeroRight);
            Stim::chanRec(channel)->zeroSegment = segment;
        } else {
            r->ZeroOffset = 0.0;
        }
        return true;
    };
    // Every shown trace of the target slot counts here, marked or not.
    EachTrace(CurrentTargetNode(), recompute);

    if (links().setSubtractSwitches)
        links().setSubtractSwitches(leak, zero);
    if (links().resetAndRedraw)
        links().resetAndRedraw();
    AdjustTreeLevel(startLevel);
    Pop();
}

void CompressTarget()
{
    Params& p = params();
    int values[2] = {p.compressFactor, p.maxCompression};
    static const char* const kLabels[2] = {"factor:", "max. compression (0: off):"};
    bool ok;
    ok = links().queryTwo ? links().queryTwo("Compress marked traces:", kLabels, values)
                          : AskCompressValues("Compress marked traces:", kLabels, values);
    if (!ok)
        return;
    p.compressFactor = int16_t(values[0]);
    p.maxCompression = int16_t(values[1]);
    TreeNode target = CurrentTargetNode();
    if (!PrepareTargetOperation())
        return;
    auto compress = [&](TreeNode g, TreeNode s, TreeNode w, TreeNode t) {
        TraceRec* r = trace(t);
        // In a read-only data file only traces in the scratch file can be changed in place. The
        // first other trace stops the whole walk, and the message names it.
        if (Bundle::IsReadOnly() && !r->InScratchFile) {
            const QByteArray line = "Trace is read-only: TRACE_" + QByteArray::number(group(g)->GroupCount) + "_"
                                    + QByteArray::number(series(s)->SeriesCount) + "_"
                                    + QByteArray::number(sweep(w)->SweepCount) + "_"
                                    + QByteArray::number(r->TraceSlot) + " - Series: " + FieldText(series(s)->Label);
            WriteError(line.constData());
            return false;
        }
        // Done once for each series, not for each sweep: the channel factors are multiplied here,
        // and repeating that for every sweep would raise them again and again. The table then
        // serves all sweeps of the series.
        if (s != g_state.newSeries) {
            g_state.newSeries = s;
            g_state.newSequence = SequenceOf(s);
            std::memset(g_slotFactors, 0, sizeof g_slotFactors);
            for (int32_t k = 1; k <= Tree::childCount(w); ++k) {
                TreeNode other = Tree::childNode(w, k);
                const int32_t slot = trace(other)->TraceSlot;
                if (slot < 1 || slot > 32)
                    continue;
                TreeNode channel = ChannelOf(other, g_state.newSequence);
                if (!channel || PulsTree::IsExcluded(other))
                    continue;
                Stim::ChannelRec* c = Stim::chanRec(channel);
                g_slotFactors[slot] = SlotCompression(p.maxCompression, c->compressFactor, p.compressFactor);
                // Without a maximum the channel's own factor grows along, for example from 2 to 10
                // when compressing by 5. With a maximum set, or for a lock-in or chirp trace, it
                // stays.
                if (p.maxCompression <= 0 && !(links().isLockInOrChirp && links().isLockInOrChirp(other)))
                    c->compressFactor *= p.compressFactor;
            }
        }
        const int32_t slot = r->TraceSlot;
        if (slot < 1 || slot > 32)
            return true;
        return PulsTree::CompressTrace(t, g_slotFactors[slot]);
    };
    EachTrace(target, compress);
    if (g_state.newSeries)
        PulsTree::UpdateNode(g_state.newSeries);
    FinishTargetOperation();
}

namespace {

bool AverageLevelAllowed(const char* message)
{
    if (CurrentLevel() >= 3) {
        AlertOk(message);
        return false;
    }
    return true;
}

// The first visited trace builds the result from its series, and every visited trace is then added
// into it. For a sweep average all go into the one result sweep; for a series average each goes
// into the result sweep with its own sweep number.
void Average(bool wholeSeries)
{
    const char* message = wholeSeries ? "The selection in the tree must be a series, group, or root!"
                                      : "The selection in the tree must be a series or group!";
    TreeNode target = CurrentTargetNode();
    if (!AverageLevelAllowed(message))
        return;
    if (!PrepareTargetOperation())
        return;
    auto accumulate = [&](TreeNode, TreeNode s, TreeNode w, TreeNode t) {
        // The result cannot be built earlier, because only the walk tells which series is the
        // first to take part.
        if (!g_state.resultSeries) {
            TreeNode built = nullptr;
            if (!BuildResultSeries(s, "*", true, wholeSeries, true, true, built))
                return false;
            g_state.resultSeries = built;
            g_state.resultSweep = Tree::firstChild(built);
        }
        TreeNode resultSweep = g_state.resultSweep;
        if (wholeSeries) {
            const int32_t number = sweep(w)->SweepCount;
            // The sweep at the same position is tried first, and the others are searched by number
            // only if that one does not match. A sweep without a counterpart is left out: if the
            // first series has five sweeps, sweeps numbered 6 to 8 of a later one add nothing.
            resultSweep = Tree::childNode(g_state.resultSeries, Tree::nodeIndex(w));
            if (!resultSweep || sweep(resultSweep)->SweepCount != number) {
                resultSweep = nullptr;
                for (int32_t i = 1; i <= Tree::childCount(g_state.resultSeries); ++i)
                    if (sweep(Tree::childNode(g_state.resultSeries, i))->SweepCount == number)
                        resultSweep = Tree::childNode(g_state.resultSeries, i);
            }
            if (!resultSweep)
                return true;
        }
        TreeNode resultTrace = nullptr;
        if (!PulsTree::TraceBySlot(resultSweep, trace(t)->TraceSlot, resultTrace) || !resultTrace)
            return true;
        return AccumulateTrace(t, resultTrace);
    };
    const bool ok = EachTrace(target, accumulate);
    // A stop by the user ends here as well, so an average of only part of the target is discarded.
    if (g_state.resultSeries && !ok) {
        RemoveNode(g_state.resultSeries);
        g_state.resultSweep = nullptr;
    }
    if (g_state.resultSeries)
        PulsTree::UpdateNode(wholeSeries ? g_state.resultSeries : g_state.resultSweep);
    FinishTargetOperation();
}

} // namespace

void AverageSweep() { Average(false); }

void AverageSeries() { Average(true); }

void DuplicateTarget()
{
    if (CurrentLevel() >= 3) {
        AlertOk("The selection in the tree must be a series or group!");
        return;
    }
    TreeNode target = CurrentTargetNode();
    if (!PrepareTargetOperation())
        return;
    auto duplicate = [&](TreeNode g, TreeNode s, TreeNode w, TreeNode t) {
        if (g != g_state.lastSourceGroup) {
            g_state.lastSourceGroup = g;
            g_state.lastSourceSeries = nullptr;
        }
        // A new source series starts a new result series. Forgetting the last sweep along with it
        // makes the next test open a sweep in that series.
        if (s != g_state.lastSourceSeries) {
            TreeNode groupNode = nullptr, seriesNode = nullptr, sequence = nullptr;
            if (!NewResultSeries(s, Tree::childCount(s), "", true, groupNode, seriesNode, sequence)) {
                RemoveNode(seriesNode);
                return false;
            }
            g_state.newSeries = seriesNode;
            g_state.newSequence = sequence;
            g_state.lastSourceSeries = s;
            g_state.lastSourceSweep = nullptr;
        }
        if (w != g_state.lastSourceSweep) {
            // Unlike in BuildResultSeries, the sweep keeps its source number, so a selection of
            // sweeps 2 and 5 is still numbered 2 and 5.
            TreeNode nw = PulsTree::NewSweep(g_state.newSeries, sweep(w)->SweepCount);
            if (!nw)
                return false;
            std::memcpy(static_cast<void*>(sweep(nw)), sweep(w), sizeof(SweepRec));
            sweep(nw)->Mark = 0;
            sweep(nw)->StimCount = Tree::nodeIndex(g_state.newSequence);
            g_state.newSweep = nw;
            g_state.lastSourceSweep = w;
        }
        TreeNode copy = nullptr;
        if (!CopyTrace(t, g_state.newSweep, false, false, copy))
            return false;
        // The copy reads from where the source lies and writes behind the end of its own file.
        TraceRec* c = trace(copy);
        // Until the samples are copied, the new record serves as the reading address: it holds the
        // source's file offset and, for the length of the copy, the source's scratch flag. Its own
        // flag is put back even if the copy fails.
        const uint8_t copyInScratch = c->InScratchFile;
        c->InScratchFile = trace(t)->InScratchFile;
        QFileDevice* target = copyInScratch ? PulsTree::scratchFile() : PulsTree::TraceFile(t);
        // The source's file is the wrong target when the source lies in the scratch file but the
        // copy belongs in the data file, so the data file is taken from the tree.
        if (!copyInScratch && trace(t)->InScratchFile) {
            PulsTree* tree = PulsTree::instance();
            target = tree ? tree->dataFile : nullptr;
        }
        // Scratch data are appended at the file's size, data file samples at the raw data end. A
        // missing target gives -1 and stops the walk.
        int64_t start = target ? (copyInScratch ? target->size() : PulsTree::RawDataEnd()) : -1;
        if (start < 0)
            return false;
        int32_t position = int32_t(start);
        const bool ok = PulsTree::CopyTraceData(copy, position, nullptr, target);
        c->InScratchFile = copyInScratch;
        if (!ok)
            return false;
        // Set only now, because CopyTraceData needed the source's offset in this field. The start
        // is used, since position has moved past the samples and becomes the new raw data end.
        c->FileOffset = int32_t(start);
        if (!copyInScratch)
            PulsTree::SetRawDataEnd(position);
        return true;
    };
    EachTrace(target, duplicate);
    if (g_state.resultGroup)
        PulsTree::UpdateNode(g_state.resultGroup);
    FinishTargetOperation();
}

namespace {

// One series into the collecting series; moved is set when the series went away.
bool CollapseSeries(TreeNode s, bool& moved)
{
    moved = false;
    if (PulsTree::IsExcluded(s))
        return true;
    // The collecting series gains one sweep for each series, so a series with none or several is
    // refused, and that ends the operation.
    if (Tree::childCount(s) != 1) {
        WriteError("Only Series with 1 sweep can be collapsed.");
        return false;
    }
    TreeNode w = Tree::firstChild(s);
    if (PulsTree::IsExcluded(w))
        return true;
    TreeNode sequence = SequenceOf(s);
    // The channels of all traces are found before anything is changed, so a missing one leaves
    // this series as it was.
    std::vector<TreeNode> channels;
    for (int32_t k = 1; k <= Tree::childCount(w); ++k) {
        TreeNode channel = StimChannelOf(Tree::childNode(w, k), sequence);
        if (!channel) {
            WriteError("Source stimulus channel not found.");
            return false;
        }
        channels.push_back(channel);
    }
    bool increments = false;
    for (TreeNode channel : channels)
        for (int32_t i = 1; i <= Tree::childCount(channel); ++i) {
            const Stim::SegmentRec* seg = Stim::segRec(Tree::childNode(channel, i));
            increments = increments || seg->voltInc != 0.0 || seg->durInc != 0.0;
        }
    if (increments) {
        // Increments are accepted only in a sweep numbered 1 or lower, and are then cleared in
        // every segment. A sweep with a higher number is refused.
        if (sweep(w)->SweepCount > 1) {
            WriteError("Only Series without stimulus increments can be collapsed.");
            return false;
        }
        for (TreeNode channel : channels)
            for (int32_t i = 1; i <= Tree::childCount(channel); ++i) {
                Stim::segRec(Tree::childNode(channel, i))->voltInc = 0.0;
                Stim::segRec(Tree::childNode(channel, i))->durInc = 0.0;
            }
    }
    // The first accepted series is not copied; it becomes the collecting series in place, and its
    // sequence starts to count the sweeps from 1.
    if (!g_state.newSeries) {
        g_state.newSeries = s;
        g_state.newSweep = w;
        g_state.newSequence = sequence;
        if (sequence)
            Stim::seqRec(sequence)->sweeps = 1;
        InsertLabelPrefix(series(s)->Label, "*");
    } else {
        TreeNode collecting = g_state.newSeries;
        const int32_t position = Tree::childCount(collecting) + 1;
        if (!PulsTree::InsertCopyAt(w, collecting, position)) {
            WriteError("Moving Sweep failed.");
            return false;
        }
        TreeNode inserted = Tree::childNode(collecting, position);
        SweepRec* r = sweep(inserted);
        r->SweepShort |= 1;
        r->Mark = 0;
        // The sweep takes over the stimulation of the sweep before it, because its own series is
        // about to go, and continues the numbering: after sweep 1 it becomes 2.
        r->StimCount = sweep(g_state.newSweep)->StimCount;
        r->SweepCount = sweep(g_state.newSweep)->SweepCount + 1;
        g_state.newSweep = inserted;
        if (g_state.newSequence)
            ++Stim::seqRec(g_state.newSequence)->sweeps;
        series(collecting)->NumberSweeps = Tree::childCount(collecting);
        // The original goes only after its copy is in place. As it was the only sweep, its series
        // goes with it, and moved reports that to CollapseGroup.
        RemoveNode(w);
        moved = true;
    }
    InsertLabelPrefix(sweep(g_state.newSweep)->Label, "*");
    return true;
}

bool CollapseGroup(TreeNode g)
{
    if (PulsTree::IsExcluded(g))
        return true;
    // The index advances only if the series stayed. With series A, B and C, A collects; once B at
    // position 2 has moved, C is at position 2 and is handled by the same index.
    for (int32_t b = 1; b <= Tree::childCount(g);) {
        bool moved = false;
        if (!CollapseSeries(Tree::childNode(g, b), moved))
            return false;
        if (!moved)
            ++b;
    }
    return true;
}

} // namespace

void CollapseTarget()
{
    const int32_t level = CurrentLevel();
    if (level >= 3) {
        AlertOk("The selection in the tree must be a series, group, or root!");
        return;
    }
    TreeNode target = CurrentTargetNode();
    if (!PrepareTargetOperation())
        return;
    bool moved = false;
    switch (level) {
    case 0:
        // The collecting series is kept in g_state across groups, so from the root the sweeps of
        // later groups join the series found first. A failure in one group ends the loop.
        for (int32_t i = 1; i <= Tree::childCount(target); ++i)
            if (!CollapseGroup(Tree::childNode(target, i)))
                break;
        break;
    case 1: CollapseGroup(target); break;
    // A single series has nothing to join: it becomes the collecting series, so its increments are
    // cleared and its labels are marked, and moved stays false.
    default: CollapseSeries(target, moved); break;
    }
    if (g_state.newSeries)
        PulsTree::UpdateNode(g_state.newSeries);
    FinishTargetOperation();
}

} // namespace Replay

// The plain entries through which the core reads and extends the recording tree. Each finds
// the one tree first and answers a neutral value when there is none.
#include "trees/PulsTree.h"

#include "base/ArrayPrims.h"
#include "base/GaussFilter.h"
#include "settings/Settings.h"
#include "trees/TreeInfo.h"

#include <QDir>
#include <QFileDevice>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

using namespace Puls;

namespace {
PulsTree* T() { return PulsTree::instance(); }

// Looks for a trace by its TraceCount, the number other traces refer to, and not by its position
// in the sweep. The first match wins; null means the sweep has no such trace.
TreeNode TraceByCount(TreeNode sweep, int32_t count)
{
    for (int32_t i = 1; i <= Tree::childCount(sweep); ++i)
        if (trace(Tree::childNode(sweep, i))->TraceCount == count)
            return Tree::childNode(sweep, i);
    return nullptr;
}
} // namespace

// ---- node creation and current nodes ----

TreeNode PulsTree::NewGroup(int32_t expNumber)
{
    return T() ? T()->appendGroup(expNumber) : nullptr;
}

TreeNode PulsTree::NewSeries(TreeNode g, bool store, const QByteArray& label)
{
    PulsTree* t = T();
    if (!t || !g)
        return nullptr;
    TreeNode s = t->newNode(g);
    if (!s)
        return nullptr;
    // The count already includes the new node, so a first series gets 1 and a later one continues
    // from its predecessor's number. After series numbered 1, 2 and 5 the new one gets 6, not 4.
    const int32_t n = childCount(g);
    series(s)->SeriesCount = n > 1 ? series(childNode(g, n - 1))->SeriesCount + 1 : n;
    SetField(series(s)->UserName, QByteArray(Settings::values().username).left(79));
    if (!label.isEmpty())
        SetField(series(s)->Label, label);
    // The record is completed before the signals go out, so that a receiver reading the node finds
    // its number, names and store flag in place.
    t->setStoreFlag(s, store);
    emit t->sigAddTreeNode(g, s);
    emit t->sigAddedSeries(g);
    return s;
}

TreeNode PulsTree::NewSweep(TreeNode s, int32_t count)
{
    PulsTree* t = T();
    if (!t || !s)
        return nullptr;
    // The predecessor must be fetched before newNode, since the new sweep is itself a child of the
    // series afterwards. Without a given count the sweep takes the predecessor's number plus 1, or
    // 1 as the first sweep.
    TreeNode previous = lastChild(s);
    TreeNode w = t->newNode(s);
    if (!w)
        return nullptr;
    if (count < 1)
        count = previous ? sweep(previous)->SweepCount + 1 : childCount(s);
    sweep(w)->SweepCount = count;
    emit t->sigAddTreeNode(s, w);
    return w;
}

TreeNode PulsTree::NewTrace(TreeNode w, int32_t number)
{
    PulsTree* t = T();
    if (!t || !w)
        return nullptr;
    // A free number lies above the largest in the sweep, whatever the order: traces numbered 1, 4
    // and 2 lead to 5. LeakTraceId and XTraceId refer to traces by this number, so a repeated one
    // would make TraceByCount stop at the wrong trace. A number of 1 or more is taken as given.
    if (number < 1) {
        int32_t largest = 0;
        for (int32_t i = 1; i <= childCount(w); ++i)
            largest = qMax(largest, trace(childNode(w, i))->TraceCount);
        number = largest + 1;
    }
    TreeNode tr = t->newNode(w);
    if (!tr)
        return nullptr;
    initTrace(tr, number);
    emit t->sigAddTreeNode(w, tr);
    return tr;
}

void PulsTree::InitSweep(TreeNode w, int32_t count)
{
    if (!T() || !w)
        return;
    // The count is set after the record is initialised, so that the initialisation cannot replace
    // it.
    T()->level(3)->initRecord(w);
    sweep(w)->SweepCount = count;
}

void PulsTree::InitTrace(TreeNode tr, int32_t number)
{
    if (T())
        initTrace(tr, number);
}

// Takes the stimulus sequence from the StimIndex of the trace's series, and goes on with null when
// there is no series or no stimEntry link. The slot is assigned anew in every case, unlike in
// SetupTrace, which keeps a slot above 0 unless forced.
void PulsTree::SetupTraceSource(TreeNode tr)
{
    if (!T() || !tr)
        return;
    TreeNode s = seriesOf(tr);
    TreeNode sequence = s && links().stimEntry ? links().stimEntry(series(s)->StimIndex) : nullptr;
    upgradeTraceSource(tr, sequence);
    assignSlot(tr);
}

void PulsTree::SetupTrace(TreeNode tr, TreeNode sequence, bool force)
{
    if (!tr)
        return;
    // The source is upgraded before the slot is looked at, so the test below judges the trace as
    // the upgrade left it.
    upgradeTraceSource(tr, sequence);
    if (trace(tr)->TraceSlot <= 0 || force)
        assignSlot(tr);
}

void PulsTree::AssignMissingSlots(TreeNode w) { assignMissingSlots(w); }

TreeNode PulsTree::Root() { return T() ? T()->rootNode() : nullptr; }
TreeNode PulsTree::LastGroup() { return T() ? lastChild(T()->rootNode()) : nullptr; }
TreeNode PulsTree::CurrentGroup() { return T() ? currentGroup : nullptr; }
TreeNode PulsTree::CurrentSeries() { return T() ? currentSeries : nullptr; }
TreeNode PulsTree::CurrentSweep() { return T() ? currentSweep : nullptr; }
TreeNode PulsTree::CurrentTrace() { return T() ? currentTrace : nullptr; }
TreeNode PulsTree::CurrentNode() { return T() ? currentNode : nullptr; }

int32_t PulsTree::CurrentGroupCount()
{
    return T() && currentGroup ? group(currentGroup)->GroupCount : 0;
}

int32_t PulsTree::CurrentSeriesCount()
{
    return T() && currentSeries ? series(currentSeries)->SeriesCount : 0;
}

int32_t PulsTree::CurrentLevel()
{
    // Level 0 is the root itself, so having no current node needs the separate answer -1.
    return T() && currentNode ? nodeLevel(currentNode) : -1;
}

bool PulsTree::CurrentNodeStored()
{
    return T() && currentNode && nodeStoreFlag(currentNode);
}

bool PulsTree::CurrentPathIncomplete()
{
    if (!T())
        return true;
    // keepCurrent runs first, so that the group, series, sweep and trace tested below are those
    // that hold after it. A stimulus link that is not set counts as a missing part of the path.
    T()->keepCurrent(currentNode);
    const bool stim = links().stimHasCurrent && links().stimHasCurrent();
    return !(currentGroup && currentSeries && currentSweep && currentTrace && stim);
}

void PulsTree::SetReferenceSeries()
{
    PulsTree* t = T();
    if (!t)
        return;
    if (referenceSeries)
        emit t->sigUpdTreeNode(referenceSeries);
    // With no current series the reference becomes null, which is the same as having none.
    // PulsInfo compares nodes with this pointer to colour their rows, hence the update signals for
    // both the old and the new series.
    referenceSeries = currentSeries;
    if (referenceSeries)
        emit t->sigUpdTreeNode(referenceSeries);
}

void PulsTree::ClearReferenceSeries()
{
    PulsTree* t = T();
    if (!t)
        return;
    if (referenceSeries)
        emit t->sigUpdTreeNode(referenceSeries);
    referenceSeries = nullptr;
    if (currentSeries)
        emit t->sigUpdTreeNode(currentSeries);
}

bool PulsTree::NoReferenceSeries() { return referenceSeries == nullptr; }

void PulsTree::UpdateNode(TreeNode node)
{
    if (T() && node)
        emit T()->sigUpdTreeNode(node);
}

void PulsTree::UpdateBundle()
{
    if (T())
        emit T()->sigUpdateBndl();
}

// ---- trace lookup ----

bool PulsTree::TraceBySlot(TreeNode w, int32_t slot, TreeNode& tr)
{
    tr = nullptr;
    // Slots above 32 are not looked up in the sweep but asked of the trace buffer link, so w plays
    // no part for them. In both branches tr is null when the answer is false.
    if (slot > 32) {
        tr = links().traceBufferRecord ? static_cast<TreeNode>(links().traceBufferRecord(slot)) : nullptr;
        return tr != nullptr;
    }
    for (int32_t i = 1; i <= childCount(w); ++i)
        if (trace(childNode(w, i))->TraceSlot == slot) {
            tr = childNode(w, i);
            return true;
        }
    return false;
}

// Steps through the traces of a sweep in slot order, with slot as the cursor. A caller starts at 0
// and repeats until false: with slots 1 and 3 in use, the calls stop at 1, then at 3 after passing
// 2, and then end. A sweep holding a slot above 32 is not stepped through at all.
bool PulsTree::NextTraceBySlot(TreeNode w, int32_t& slot, TreeNode& tr)
{
    int32_t largest = 0;
    for (int32_t i = 1; i <= childCount(w); ++i)
        largest = qMax(largest, trace(childNode(w, i))->TraceSlot);
    if (largest > 32)
        return false;
    while (slot < largest) {
        ++slot;
        if (TraceBySlot(w, slot, tr))
            return true;
    }
    return false;
}

// Follows LeakTraceId to the trace of the same sweep that has this number as its TraceCount. Only
// a trace of DataKind 1 with an id from 1 to 32 has such a link.
TreeNode PulsTree::LinkedTrace(TreeNode tr)
{
    if (!tr || trace(tr)->DataKind != 1 || trace(tr)->LeakTraceId < 1 || trace(tr)->LeakTraceId > 32)
        return nullptr;
    return TraceByCount(parentNode(tr), trace(tr)->LeakTraceId);
}

// A linked trace answers with the slot of the trace it belongs to, so the filter and the series
// range treat both alike. The link is followed one step only.
int32_t PulsTree::TraceSlot(TreeNode tr)
{
    if (!tr)
        return 0;
    TreeNode linked = LinkedTrace(tr);
    return linked ? trace(linked)->TraceSlot : trace(tr)->TraceSlot;
}

bool PulsTree::IsParamXTrace(TreeNode tr) { return tr && trace(tr)->Abscissa == 0 && trace(tr)->XTraceId == 0; }
bool PulsTree::IsParamYTrace(TreeNode tr) { return tr && trace(tr)->Abscissa == 0 && trace(tr)->XTraceId != 0; }

// Finds the X partner of a Y trace: a trace with Abscissa 0 and XTraceId 3 leads to the trace
// whose TraceCount is 3 in sweep w. ParamXTraceIn instead finds the counterpart of an X trace in
// w, by the X trace's own TraceCount.
TreeNode PulsTree::ParamXTraceOf(TreeNode w, TreeNode tr)
{
    return IsParamYTrace(tr) ? TraceByCount(w, trace(tr)->XTraceId) : nullptr;
}

TreeNode PulsTree::ParamXTraceIn(TreeNode w, TreeNode tr)
{
    return IsParamXTrace(tr) ? TraceByCount(w, trace(tr)->TraceCount) : nullptr;
}

int32_t PulsTree::SampleBytes(TreeNode tr) { return sampleSize(tr); }
QByteArray PulsTree::traceXUnit(TreeNode tr) { return tr ? FieldText(trace(tr)->XUnit) : QByteArray(); }
QByteArray PulsTree::traceYUnit(TreeNode tr) { return tr ? FieldText(trace(tr)->YUnit) : QByteArray(); }

// ---- marked-only mode ----

bool PulsTree::MarkedOnly() { return T() && T()->markedOnly; }

void PulsTree::SetMarkedOnly(bool on)
{
    // Both flags change together. Once the mode is switched on here, IsIncluded and IsExcluded go
    // by the marks, while IsSkipped answers false for every node because the override is set.
    if (T())
        T()->markedOnly = T()->markedOnlyOverride = on ? 1 : 0;
}

bool PulsTree::IsIncluded(TreeNode node)
{
    return T() && (!T()->markedOnly || nodeMarked(node));
}

bool PulsTree::IsSkipped(TreeNode node)
{
    return T() && T()->markedOnly && !T()->markedOnlyOverride && !nodeMarked(node);
}

// The exact opposite of IsIncluded, also without a tree, where nothing is included and everything
// is excluded. IsSkipped is not interchangeable with it: without a tree it answers false.
bool PulsTree::IsExcluded(TreeNode node)
{
    return !T() || (T()->markedOnly && !nodeMarked(node));
}

// ---- removal ----

// The windows showing the tree hear of the removal before the node is freed: a data tree
// window would otherwise keep a row, or its current node, for a sweep that is gone.
void PulsTree::RemoveNode(TreeNode& node)
{
    if (T() && node)
        T()->removeWithSignal(node);
}

void PulsTree::RemoveBranch(TreeNode node, bool keep)
{
    if (T())
        T()->removeEmptyBranch(node, keep);
}

void PulsTree::RemoveUnstoredTail(TreeNode parent, TreeNode through)
{
    if (T())
        T()->removeUnstoredTail(parent, through);
}

void PulsTree::RemoveChild(TreeNode& parent, TreeNode& child)
{
    PulsTree* t = T();
    if (!t)
        return;
    TreeNode grand = parentNode(parent);
    // The positions are noted while both nodes surely exist, because the removal can take the
    // emptied parent along with the child.
    const int32_t parentPos = nodeIndex(parent);
    const int32_t childPos = nodeIndex(child);
    t->removeNodeAndEmpty(child, true, true);
    // The caller's pointers are only compared with what now stands at the old positions, and not
    // followed until they match. If a sibling has moved into the child's place the comparison
    // fails and child becomes null; if the parent is gone, both do.
    if (parent && childNode(grand, parentPos) == parent) {
        if (childNode(parent, childPos) != child)
            child = nullptr;
    } else {
        parent = nullptr;
        child = nullptr;
    }
}

void PulsTree::RemoveCurrent()
{
    if (T())
        T()->removeNodeAndEmpty(currentNode, true, false);
}

void PulsTree::RemoveCurrentAll()
{
    PulsTree* t = T();
    if (!t)
        return;
    TreeNode root = t->rootNode();
    if (!root || currentNode != root) {
        t->removeNodeAndEmpty(currentNode, false, true);
        return;
    }
    // The whole file: every group with everything in it goes. The file itself stays open and
    // keeps the one empty group a new file starts with, ready for the next series.
    if (links().resetTraceTable)
        links().resetTraceTable();
    // Counting down keeps the remaining positions valid while groups disappear; counting up would
    // skip the group that moves into a freed place.
    for (int32_t i = childCount(root); i >= 1; --i) {
        TreeNode g = childNode(root, i);
        t->remGroup(g);
    }
    if (TreeNode first = firstChild(root)) {
        // The group left over is reset to number 1 but keeps its ExpNumber, which is read before
        // initGroup runs.
        t->initGroup(first, 1, group(first)->ExpNumber);
        emit t->sigUpdTreeNode(first);
    }
    t->changed = 1;
    t->keepCurrent(root);
    emit t->sigFlushBndl();
    // The end of the raw data is worked out last, when the removed groups no longer belong to the
    // tree.
    t->updateRawDataEnd();
}

bool PulsTree::InsertCopy(TreeNode source, TreeNode parent, int32_t position)
{
    return T() && T()->insertCopy(source, parent, position);
}

bool PulsTree::InsertCopyAt(TreeNode source, TreeNode parent, int32_t position)
{
    return T() && T()->insertCopy(source, parent, position) && childNode(parent, position);
}

bool PulsTree::ReplaceStored(TreeNode node)
{
    return T() && node && T()->replace(node);
}

// ---- raw data ----

bool PulsTree::StoreTrace(TreeNode tr, bool replace) { return T() && T()->storeTrace(tr, replace); }
bool PulsTree::LoadTrace(TreeNode tr) { return T() && tr && T()->loadRaw(tr, trace(tr)->DataPoints, 0); }

bool PulsTree::LoadTraceToBuffer(TreeNode tr, int32_t index, float*& buffer, int64_t count)
{
    return T() && T()->loadTemp(tr, index, buffer, count, 0, false);
}

bool PulsTree::CompressTrace(TreeNode tr, int32_t factor) { return T() && T()->compressTrace(tr, factor); }

bool PulsTree::CopyTraceData(TreeNode tr, int32_t& position, QFileDevice* source, QFileDevice* target)
{
    if (!T())
        return false;
    // The copy counts in 64 bits while the caller holds 32, so a position beyond 2147483647 is
    // handed back as that value instead of wrapping to a negative one. The position is also
    // updated when the copy fails.
    int64_t p = position;
    const bool ok = T()->copyTrace(tr, p, source, target);
    position = int32_t(qMin<int64_t>(p, std::numeric_limits<int32_t>::max()));
    return ok;
}

bool PulsTree::AnyNeedsDeinterleave()
{
    PulsTree* t = T();
    if (!t)
        return false;
    // The flag is shared by all levels of the recursion, so the first trace found ends every loop
    // that is still open. Nodes of level 4 are traces and are tested; others are descended into.
    bool found = false;
    std::function<void(TreeNode)> walk = [&](TreeNode n) {
        for (int32_t i = 1; !found && i <= childCount(n); ++i) {
            TreeNode c = childNode(n, i);
            if (nodeLevel(c) == 4)
                found = needsDeinterleave(c);
            else
                walk(c);
        }
    };
    walk(t->rootNode());
    return found;
}

bool PulsTree::ConvertSamples(int s, int tf, const void* source, void* target, int64_t count,
                              double factor, double offset, bool keepFloat)
{
    return convertSamples(s, tf, source, target, count, factor, offset, keepFloat);
}

bool PulsTree::ConvertTraceSamples(TreeNode tr, int s, int tf, const void* source, void* target,
                                   int64_t count, bool toValue)
{
    return T() && convertWithTraceScale(tr, s, tf, source, target, count, toValue);
}

void PulsTree::SubtractZeroOffset(TreeNode tr)
{
    if (T())
        subtractZeroOffset(tr);
}

void PulsTree::SetTraceYRange(TreeNode tr, const float* values, int64_t count)
{
    if (T())
        setTraceYRange(tr, values, count);
}

// Gives the traces of one slot a common display range over all sweeps of the series. The first
// pass collects the limits from traces with a valid range, and the second writes them to every
// trace of the slot, including those without a valid range of their own.
void PulsTree::SetSeriesYRange(TreeNode s, TreeNode tr)
{
    if (!T() || !s || !tr)
        return;
    const int32_t slot = TraceSlot(tr);
    const bool zero = Settings::values().subtractZero;
    double lo = std::numeric_limits<double>::max();
    double hi = -1.7976931348623157e308;
    bool any = false;
    TreeNode first = nullptr;
    for (int32_t i = 1; i <= childCount(s); ++i) {
        TreeNode t = nullptr;
        if (!TraceBySlot(childNode(s, i), slot, t))
            continue;
        if (!first)
            first = t;
        const TraceRec* r = trace(t);
        if (!r->YRangeValid)
            continue;
        // When the zero offset is subtracted, the limits must move with the samples: YMin -2 and
        // YMax 6 with an offset of 1 count as -3 and 5.
        const double off = zero ? r->ZeroOffset : 0;
        lo = qMin(lo, r->YMin - off);
        hi = qMax(hi, r->YMax - off);
        any = true;
    }
    if (!any)
        return;
    // Equal limits would span no height, so a small range from the first matching trace replaces
    // them: a YRange of 10 gives -0.01 to 0.01.
    if (lo == hi && first && trace(first)->YRangeValid) {
        lo = -trace(first)->YRange / 1000;
        hi = trace(first)->YRange / 1000;
    }
    for (int32_t i = 1; i <= childCount(s); ++i) {
        TreeNode t = nullptr;
        if (TraceBySlot(childNode(s, i), slot, t)) {
            trace(t)->DisplayYMin = lo;
            trace(t)->DisplayYMax = hi;
        }
    }
}

double PulsTree::MeanValid(const float* values, int32_t count)
{
    // No values at all: no finite one either (the primitive answers 0 for an empty array).
    if (!values || count <= 0)
        return std::nan("");
    return MeanFloat(values, count, true);
}

void PulsTree::ZeroOffsetFromSegment(TreeNode sweep, TreeNode tr, TreeNode sequence,
                                     int32_t segment, double from, double to)
{
    if (!T() || !sweep || !tr || segment <= 0)
        return;
    // The links find the stimulus channel and the segment's span in samples. If either is not set
    // or finds nothing, the trace keeps its offset.
    const Links& l = links();
    TreeNode channel = l.traceStimChannel ? l.traceStimChannel(tr, sequence) : nullptr;
    int64_t first = 0, c = 0;
    if (!channel || !l.segmentSpan
        || !l.segmentSpan(sweep, sequence, channel, trace(tr)->XInterval, segment, first, c))
        return;
    TraceRec* r = trace(tr);
    // from and to are fractions of the segment. A segment starting at sample 100 with 200 samples,
    // taken from 0.25 to 0.75, gives start 150 and 100 samples; with only 200 points loaded, 50 of
    // them remain.
    const int64_t start = first + int64_t(double(c) * from);
    int64_t n = int64_t((to - from) * double(c));
    n = qMin<int64_t>(n, int64_t(r->LoadedPoints) - start);
    // A window before the buffer, or one without a finite sample, leaves the offset as it was:
    // a NaN offset would wipe every sample it is subtracted from.
    if (n <= 0 || start < 0 || !r->SampleBuffer)
        return;
    const double mean = MeanValid(r->SampleBuffer + start, int32_t(n));
    if (std::isfinite(mean))
        r->ZeroOffset = mean;
}

bool PulsTree::FilterTraceBySlot(TreeNode tr)
{
    if (!T() || !tr)
        return false;
    const int32_t slot = TraceSlot(tr);
    TraceRec* r = trace(tr);
    if (slot >= 0 && slot < Settings::kSlots) {
        const double corner = Settings::values().digBandwidth[slot];
        // The corner is passed as a fraction of the sample rate: a bandwidth of 1000 at an
        // interval of 0.0001 gives 0.1. A bandwidth of 0 or a slot outside the table leaves the
        // samples as they are, and the answer is still true.
        if (corner > 0)
            FilterTrace(r->SampleBuffer, r->SampleBuffer, r->LoadedPoints, corner * r->XInterval);
    }
    return true;
}

void PulsTree::FilterTrace(const float* source, float* target, int32_t count, double corner)
{
    PulsTree* t = T();
    if (!t || !source || !target || count <= 0)
        return;
    GaussFilterRec rec{};
    // The design returns the filter's half-width in samples, which sets the padding below. A
    // result of 0 or less ends the call with the target untouched.
    const int32_t p = GaussFilter::Design(rec, corner, 0, false);
    if (p <= 0)
        return;
    // The work area holds p copies of the first sample, the samples and p copies of the last,
    // so that the filter sees a steady level beyond both ends.
    const int64_t length = int64_t(count) + 2 * int64_t(p);
    // The padded length must fit into the shared scratch buffer, whose contents are overwritten:
    // 1000 samples with a half-width of 12 need 1024 floats.
    float* work = reinterpret_cast<float*>(scratchBuffer());
    if (!work || length * int64_t(sizeof(float)) > scratchCapacity()) {
        t->report(QStringLiteral("FilterTrace: %1 samples exceed the transfer buffer!").arg(count));
        return;
    }
    FillFloat(work, p, source[0]);
    // The samples are copied away before anything is written to the target, which lets source and
    // target be the same array, as FilterTraceBySlot passes them.
    VecMove32(source, work + p, count);
    FillFloat(work + p + count, p, source[count - 1]);
    if (count >= p) {
        rec.historyBefore = 1;   // the leading copies are the history of the first sample
        GaussFilter::Filter(rec, work + p, target, count);
    } else {
        // Fewer samples than the filter's half-width: filter the whole work area (the filter
        // copies it first) and take the middle.
        GaussFilter::Filter(rec, work, work, int32_t(length));
        VecMove32(work + p, target, count);
    }
}

QFileDevice* PulsTree::TraceFile(TreeNode tr) { return T() ? T()->traceFile(tr) : nullptr; }
int64_t PulsTree::AppendOffset(TreeNode tr) { return T() ? T()->appendOffset(tr) : -1; }

void PulsTree::UpdateRawDataEnd()
{
    if (T())
        T()->updateRawDataEnd();
}

int32_t PulsTree::RawDataEnd()
{
    // The tree keeps the end in 64 bits; only this answer is limited to 2147483647, so an end
    // beyond that cannot be told from it here.
    return T() ? int32_t(qMin<int64_t>(T()->rawDataEnd, std::numeric_limits<int32_t>::max())) : 0;
}

void PulsTree::SetRawDataEnd(int64_t n)
{
    if (T())
        T()->rawDataEnd = n;
}

void PulsTree::AddRawDataEnd(int64_t n)
{
    if (T())
        T()->rawDataEnd += n;
}

int32_t PulsTree::AddChecksum(TreeNode tr, const void* bytes, int64_t count)
{
    return T() ? addChecksum(tr, bytes, count) : 0;
}

bool PulsTree::OpenScratchFile(bool& flag)
{
    // With a read-only bundle the answer is true although no scratch file is opened. A caller that
    // needs the file itself has to ask ScratchFileOpen, which tries to open it.
    flag = false;
    if (links().bundleReadOnly && links().bundleReadOnly())
        return true;
    return openScratchFile();
}

bool PulsTree::ScratchFileOpen()
{
    return openScratchFile();
}

void PulsTree::ScratchFolder(char* buffer, int32_t size)
{
    openScratchFile();
    if (buffer && size > 0)
        SetField(buffer, size, QDir::tempPath().toLatin1());
}

void* PulsTree::AllocZeroed(int64_t n)
{
    // The block comes from calloc and therefore has to go back through FreeBlock, not through
    // delete. A size of 0 or less gives null, which FreeBlock accepts.
    return n > 0 ? std::calloc(size_t(n), 1) : nullptr;
}

void PulsTree::FreeBlock(void*& block)
{
    std::free(block);
    // Clearing the caller's pointer makes a second call on it do nothing.
    block = nullptr;
}

void PulsTree::FreeTraceData(TreeNode) {}

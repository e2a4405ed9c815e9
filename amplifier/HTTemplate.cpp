/*
 * Runs a recording over several probe positions and merges what they yield into one sweep (mode 1)
 * or one series (mode 2); mode 0 turns this off. StartSeries sets the start position and counters
 * in RunValues, and FillProbeTable marks the channels for the current position and notes each
 * probe's holding in gTable for TraceHolding. EndOfSweep and EndOfSeries then merge, step to the
 * next position and tell the caller whether to go on. They rely on the counters StartSeries left,
 * so it must run first.
 */
#include "amplifier/HTTemplate.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/PState.h"
#include "base/ServiceHooks.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

namespace ProbeTemplate {
namespace {

// An entry whose probe is 0 is free. The table outlives a single sweep; StartSeries empties it
// unless a cycle of two or more series is running.
ProbeEntry gTable[kProbeTable];
// Replacements for the tree access. An empty entry falls back to the tree modules, but storeSweep,
// reloadSweep and resetTraceTable have no fallback: they are skipped when empty, and that counts
// as success.
TreeOps gOps;

void Error(const char* text) { ServiceHooks::Get().writeError(text); }

bool InsertCopy(TreeNode source, TreeNode parent, int32_t position) {
  return gOps.insertCopy ? gOps.insertCopy(source, parent, position)
                         : PulsTree::InsertCopyAt(source, parent, position);
}
void Remove(TreeNode& node) {
  if (gOps.removeNode)
    gOps.removeNode(node);
  else
    PulsTree::RemoveNode(node);
}
bool Stored(TreeNode n) { return gOps.stored ? gOps.stored(n) : Tree::nodeStoreFlag(n); }
// With neither a replacement nor a tree instance the flag stays as it is.
void SetStored(TreeNode n, bool on) {
  if (gOps.setStored) {
    gOps.setStored(n, on);
  } else if (PulsTree* t = PulsTree::instance()) {
    t->setStoreFlag(n, on);
  }
}
// The node must be a trace, because the fallback casts it to TraceRec unchecked.
bool IsLeak(TreeNode t) {
  return gOps.isLeak ? gOps.isLeak(t) : (static_cast<Puls::TraceRec*>(t)->DataKind & Puls::KindLeak) != 0;
}
bool InFile(TreeNode n) { return gOps.inFile ? gOps.inFile(n) : Tree::isStored(n); }
QByteArray LabelOf(TreeNode n) { return gOps.label ? QByteArray(gOps.label(n)) : Tree::nodeLabel(n); }
void SetLabel(TreeNode n, const QByteArray& l) {
  if (gOps.setLabel)
    gOps.setLabel(n, l.constData());
  else
    Tree::setNodeLabel(n, l);
}

// Not stored: store flag cleared and "#" in front of the label.
void MarkNotStored(TreeNode node) {
  if (!node)
    return;
  SetStored(node, false);
  // The limit of 31 includes the "#", so a label of 31 characters loses its last one.
  SetLabel(node, ("#" + LabelOf(node)).left(31));
}

// Reverses MarkChannel once positions are merged: write returns to the given setting and bit
// 0x4000 is cleared, with the other flag bits kept. The file sequence's child count sets the
// range.
void MarkChannels(TreeNode fileSeq, TreeNode poolSeq, bool store) {
  for (int32_t i = 1; i <= Tree::childCount(fileSeq); ++i) {
    for (TreeNode n : {Tree::childNode(fileSeq, i), Tree::childNode(poolSeq, i)}) {
      if (!n)
        continue;
      auto* ch = static_cast<Stim::ChannelRec*>(n);
      ch->write = store;
      ch->flags &= uint16_t(~0x4000u);
    }
  }
}

// Active positions count from 0 but start counts from 1, hence the + 2: start 2 and last active
// position 3 give 3, for positions 2, 3 and 4. Inactive positions in between count too. 0 means
// another mode or no probes set up.
int32_t Positions(TreeNode sequence, int32_t start, uint8_t mode) {
  if (ProbesSetup() > 0 && HtMode(sequence) == mode)
    return LastActivePosition() - start + 2;
  return 0;
}

// Copies the stored traces of source that are (leak) or are not leak traces into dest from
// position a on; the copies made are remembered so that a failure can take them back.
bool CopyTraces(TreeNode source, TreeNode dest, int32_t& a, bool leak, std::vector<TreeNode>& copies,
                std::vector<TreeNode>& copied) {
  for (int32_t i = 1; i <= Tree::childCount(source); ++i) {
    TreeNode t = Tree::childNode(source, i);
    if (!Stored(t) || IsLeak(t) != leak)
      continue;
    // An insert counts only if a node is then found at position a, since that node is what a
    // failed merge has to remove.
    if (!InsertCopy(t, dest, a) || !Tree::childNode(dest, a)) {
      Error(" ## HT-Template: Error merging traces to preceding sweep. ## ");
      return false;
    }
    copies.push_back(Tree::childNode(dest, a));
    copied.push_back(t);
    ++a;
  }
  return true;
}

}  // namespace

TreeOps& treeOps() { return gOps; }

void ClearProbeTable() {
  for (ProbeEntry& e : gTable)
    e = ProbeEntry{};
}

int32_t FreeProbeSlot() {
  for (int32_t i = 0; i < kProbeTable; ++i)
    if (gTable[i].probe == 0)
      return i;
  return -1;
}

// Probe 0 is not found even in an empty table, because 0 marks the free entries.
int32_t FindProbeSlot(int32_t probe) {
  for (int32_t i = 0; i < kProbeTable; ++i)
    if (gTable[i].probe != 0 && gTable[i].probe == probe)
      return i;
  return -1;
}

// An index outside the table gives a static empty entry, so the reference stays valid.
const ProbeEntry& ProbeSlot(int32_t i) {
  static const ProbeEntry none{};
  return (i >= 0 && i < kProbeTable) ? gTable[i] : none;
}

namespace {
void MarkChannel(Stim::ChannelRec* ch, bool active, bool store) {
  if (!ch)
    return;
  if (active) {
    ch->write = store;
    ch->flags &= uint16_t(~0x4000u);
  } else {
    ch->write = false;
    ch->flags |= 0x4000;
  }
}
}  // namespace

// Returns 0 if the mode is off, there are fewer than two amplifiers or there is no position;
// otherwise 1, even when a missing channel ends the walk early. The file channel's daChannel picks
// the amplifier, and its probe is entered whether active or not.
int32_t FillProbeTable(TreeNode sequence, Stim::ChannelRec* const* pool, Stim::ChannelRec* const* file,
                       int32_t count, bool store) {
  if (HtMode(sequence) == 0 || AmplifierCount() < 2 || PositionCount() < 1)
    return 0;
  for (int32_t i = 0; i < count; ++i) {
    Stim::ChannelRec* p = pool[i];
    Stim::ChannelRec* q = file[i];
    if (!p || !q)
      return 1;
    for (int32_t a = 0; a < AmplifierCount(); ++a) {
      const AmplSettingsRec* s = AmplifierState(a);
      if (!s || s->StimDa != q->daChannel)
        continue;
      // CurrentPosition counts from 1, the position given to ProbeFlag from 0.
      const bool active = AmplifierFlag(a) && ProbeFlag(a, CurrentPosition() - 1);
      MarkChannel(p, active, store);
      MarkChannel(q, active, store);
      q->holding = AmplifierHolding(*s);
      // A probe met again (the next sweep of the cycle) keeps its one entry, with the
      // holding it has now.
      const uint8_t probe = uint8_t(ProbeNumber(s->AmplifierNumber, s->SelectorPosition));
      int32_t slot = FindProbeSlot(probe);
      if (slot < 0)
        slot = FreeProbeSlot();
      // When the table is full a new probe gets no entry, and TraceHolding then returns false for
      // it.
      if (slot >= 0)
        gTable[slot] = ProbeEntry{q->holding, q->daChannel, q->adChannel, probe};
    }
  }
  return 1;
}

int32_t FillProbeTable(TreeNode poolSeq, TreeNode fileSeq, bool store) {
  std::vector<Stim::ChannelRec*> pool, file;
  for (int32_t i = 1;; ++i) {
    TreeNode p = Tree::childNode(poolSeq, i), q = Tree::childNode(fileSeq, i);
    pool.push_back(static_cast<Stim::ChannelRec*>(p));
    file.push_back(static_cast<Stim::ChannelRec*>(q));
    // The pair with the missing channel is pushed before the loop ends, so the arrays hold at
    // least one pair and the other overload stops there.
    if (!p || !q)
      break;
  }
  return FillProbeTable(poolSeq, pool.data(), file.data(), int32_t(pool.size()), store);
}

// Looks the trace number up as a probe number. holding is written only on success.
bool TraceHolding(TreeNode sequence, int32_t traceNumber, double& holding) {
  if (HtMode(sequence) != 1)
    return false;
  const int32_t slot = FindProbeSlot(traceNumber);
  if (slot < 0)
    return false;
  holding = gTable[slot].holding;
  return true;
}

int32_t SweepPositions(TreeNode sequence, int32_t start) { return Positions(sequence, start, 1); }
int32_t SeriesPositions(TreeNode sequence, int32_t start) { return Positions(sequence, start, 2); }

bool StartSeries(TreeNode sequence, RunValues& run) {
  TreeNode first = Tree::childNode(sequence, 1);
  // Kept because FillProbeTable clears write on inactive channels; after a merge EndOfSweep puts
  // this value back.
  run.store = first && static_cast<Stim::ChannelRec*>(first)->write;
  run.flag = 1;
  const uint8_t mode = HtMode(sequence);
  if (mode == 0) {
    run.start = run.sweepCount = run.mergeCounter = run.seriesCount = 0;
    return true;
  }
  // In mode 2 a series count above 1 means a cycle is under way. Its start must stay, or each
  // further series would be sent back to the first position.
  if (mode == 1 || run.seriesCount <= 1) {
    const int32_t a = FirstActivePosition();
    run.start = a + 1;
    if (a + 1 > PositionCount()) {
      Error(" ## HT-Template: ProbeSelector start position could not be set. ## ");
      return false;
    }
    if (CurrentPosition() != run.start)
      SetPosition(a);
  }
  run.sweepCount = SweepPositions(sequence, run.start);
  run.seriesCount = SeriesPositions(sequence, run.start);
  // A running series cycle keeps the probe table and takes its counter from the position: start 1
  // and position 3 give 3.
  if (run.seriesCount < 2) {
    run.mergeCounter = 1;
    ClearProbeTable();
  } else {
    run.mergeCounter = CurrentPosition() - run.start + 1;
  }
  return true;
}

// bound includes the terminating zero, and a label that already fills it is left alone. 7 after
// "Imon-" gives "Imon-07"; a negative number is written as 00.
void AppendProbeNumber(char* label, int32_t bound, int32_t number) {
  const size_t n = std::strlen(label);
  if (int32_t(n) < bound - 1)
    std::snprintf(label + n, size_t(bound) - n, "%02d", number < 0 ? 0 : number);
}

// Fills only an empty label. The range runs from the first probe of the start position to the last
// of the current one: 8 amplifiers, start 2 and position 3 give "9-24", or "#9-24" when not
// stored.
void LabelSweep(TreeNode sequence, char* label, int32_t bound, bool store, int32_t start) {
  if (HtMode(sequence) == 0 || label[0] != 0 || PositionCount() == 0)
    return;
  const int32_t n = AmplifierCount();
  std::snprintf(label, size_t(bound), "%s%d-%d", store ? "" : "#", (start - 1) * n + 1, n * CurrentPosition());
}

// Leak wins over Vmon, and Vmon over Imon. A trace that is none of these gets no number, just "#"
// or an empty label.
void LabelTrace(TreeNode sequence, char* label, int32_t bound, bool channelStored, bool leak, bool vmon,
                bool imon, int32_t number) {
  if (HtMode(sequence) == 0)
    return;
  const char* head = channelStored ? "" : "#";
  const char* name = leak ? "Leak-" : vmon ? "Vmon-" : imon ? "Imon-" : nullptr;
  std::snprintf(label, size_t(bound), "%s%s", head, name ? name : "");
  if (name)
    AppendProbeNumber(label, bound, number);
}

// Keeps leak traces behind the others. With I1 I2 L1 L2 in dest and I3 L3 in source, the first
// walk stops at 3 and I3 goes there; the second passes L1 and L2 and L3 goes to 6, giving I1 I2 I3
// L1 L2 L3. Traces that are not stored end either walk.
bool MergeSweep(TreeNode source, TreeNode dest) {
  if (!source || !dest)
    return false;
  int32_t a = 1;
  while (TreeNode t = Tree::childNode(dest, a)) {
    if (!Stored(t) || IsLeak(t))
      break;
    ++a;
  }
  std::vector<TreeNode> copies, copied;
  bool ok = CopyTraces(source, dest, a, false, copies, copied);
  if (ok) {
    while (TreeNode t = Tree::childNode(dest, a)) {
      if (!Stored(t))
        break;
      ++a;
    }
    ok = CopyTraces(source, dest, a, true, copies, copied);
  }
  if (!ok) {
    for (TreeNode c : copies)
      Remove(c);
    return false;
  }
  SetLabel(dest, LabelOf(source));
  // Cleared only after both passes succeeded, so a failed merge leaves the source's flags as they
  // were.
  for (TreeNode t : copied)
    SetStored(t, false);
  return true;
}

// On success the sweep is removed and the caller's pointer is null; on failure both stay.
bool MergeIntoPrecedingSweep(TreeNode series, TreeNode& sweep, TreeNode target) {
  (void)series;
  if (!MergeSweep(sweep, target))
    return false;
  Remove(sweep);
  sweep = nullptr;
  if (gOps.resetTraceTable)
    gOps.resetTraceTable();
  return true;
}

// With start 1 and three active positions sweepCount is 3. The first sweep ends with counter 1 and
// is left alone, the second is merged into it at counter 2, the third at counter 3, which equals
// sweepCount and triggers storeSweep. When NextPosition then comes back to 1, morePositions is
// false and the counter becomes 4.
bool EndOfSweep(TreeNode poolSeq, TreeNode fileSeq, TreeNode series, TreeNode& sweep, RunValues& run,
                bool& morePositions) {
  morePositions = false;
  if (!poolSeq || !fileSeq || !series || !sweep || HtMode(poolSeq) != 1 || PositionCount() <= 1)
    return true;
  TreeNode target = nullptr;
  if (run.mergeCounter >= 2) {
    target = Tree::childNode(series, Tree::nodeIndex(sweep) - 1);
    if (!target) {
      Error(" ## HT-Template: TargetSweep = NIL. ## ");
      return false;
    }
  }
  if (run.mergeCounter > 1) {
    // A sweep already in the file cannot grow there: writing it again in place would
    // overwrite the records after it. The cycle's sweep is written once, after its last
    // position.
    if (InFile(target)) {
      Error(" ## HT-Template: Error merging traces to preceding sweep. ## ");
      return false;
    }
    if (!MergeIntoPrecedingSweep(series, sweep, target))
      return false;
    if (run.mergeCounter == run.sweepCount && gOps.storeSweep && !gOps.storeSweep(target))
      return false;
    if (gOps.markChannelsActive)
      gOps.markChannelsActive(fileSeq, poolSeq, run.store);
    else
      MarkChannels(fileSeq, poolSeq, run.store);
  }
  NextPosition();
  run.sweepCount = SweepPositions(poolSeq, run.start);
  const int32_t current = CurrentPosition();
  morePositions = run.start < current && FirstActivePosition() + 1 < current;
  if (morePositions) {
    run.mergeCounter = current - run.start + 1;
  } else {
    run.mergeCounter = run.sweepCount + 1;
    if (target && gOps.reloadSweep && !gOps.reloadSweep(target))
      return false;
  }
  return true;
}

// In mode 1 the sweeps are already merged, so only the store mark is left to do. In mode 2 the
// series is merged into target, removed and set to null for the caller.
bool EndOfSeries(TreeNode poolSeq, TreeNode fileSeq, TreeNode& series, TreeNode target, TreeNode sweep,
                 RunValues& run, bool stop, bool& morePositions, bool& seriesFinished,
                 bool (*mergeSeries)(TreeNode, TreeNode)) {
  morePositions = false;
  seriesFinished = false;
  const uint8_t mode = HtMode(poolSeq);
  if (!poolSeq || !fileSeq || !series || !sweep || mode == 0 || PositionCount() == 0)
    return true;
  // A halt only sets the flag; in mode 2 the merge and the position step below still take place.
  if (PState::Halted())
    seriesFinished = true;
  if (mode == 1) {
    if (!run.store)
      MarkNotStored(series);
    return true;
  }
  bool merged = false;
  if (run.seriesCount > 1 && target) {
    // A series already in the file cannot be taken back out of it: refuse rather than leave
    // the data twice in the file.
    if (InFile(series)) {
      Error(" ## HT-Template: Error merging traces to preceding sweep. ## ");
      return false;
    }
    if (mergeSeries) {
      if (!mergeSeries(series, target))
        return false;
    } else {
      // Without mergeSeries the sweeps are paired by index until one of the two series runs out.
      for (int32_t k = 1; Tree::childNode(series, k) && Tree::childNode(target, k); ++k)
        if (!MergeSweep(Tree::childNode(series, k), Tree::childNode(target, k)))
          return false;
    }
    seriesFinished = true;
    Remove(series);
    series = nullptr;
    merged = true;
    if (gOps.resetTraceTable)
      gOps.resetTraceTable();
  }
  NextPosition();
  run.seriesCount = SeriesPositions(poolSeq, run.start);
  const int32_t current = CurrentPosition();
  // stop ends the cycle only after the position has moved on.
  morePositions = !stop && run.start < current && FirstActivePosition() + 1 < current;
  // After a merge series is null, so the mark must go to target; series takes it only when there
  // is no target.
  if (!morePositions && !run.store)
    MarkNotStored(merged ? target : (target ? target : series));
  return true;
}

}  // namespace ProbeTemplate

#include "amplifier/control/HTTemplate.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "app/PState.h"
#include "base/LinkRegister.h"
#include "base/ServiceHooks.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

namespace ProbeTemplate {
namespace {

ProbeEntry gTable[kProbeTable];
TreeOps gOps;

void Error(const char* text) { ServiceHooks::Get().writeError(text); }

// The recording tree's own operations, which the entries fall back to.
void TreeSetStored(TreeNode n, bool on) {
  if (PulsTree* t = PulsTree::instance())
    t->setStoreFlag(n, on);
}
bool TraceIsLeak(TreeNode t) { return (static_cast<Puls::TraceRec*>(t)->DataKind & Puls::KindLeak) != 0; }
QByteArray TreeLabel(TreeNode n) { return Tree::nodeLabel(n); }
void TreeSetLabel(TreeNode n, const char* label) { Tree::setNodeLabel(n, QByteArray(label)); }

bool InsertCopy(TreeNode source, TreeNode parent, int32_t position) {
  return (gOps.insertCopy ? gOps.insertCopy : &PulsTree::InsertCopyAt)(source, parent, position);
}
void Remove(TreeNode& node) { (gOps.removeNode ? gOps.removeNode : &PulsTree::RemoveNode)(node); }
bool Stored(TreeNode n) { return (gOps.stored ? gOps.stored : &Tree::nodeStoreFlag)(n); }
void SetStored(TreeNode n, bool on) { (gOps.setStored ? gOps.setStored : &TreeSetStored)(n, on); }
bool IsLeak(TreeNode t) { return (gOps.isLeak ? gOps.isLeak : &TraceIsLeak)(t); }
bool InFile(TreeNode n) { return (gOps.inFile ? gOps.inFile : &Tree::isStored)(n); }
QByteArray LabelOf(TreeNode n) { return (gOps.label ? gOps.label : &TreeLabel)(n); }
void SetLabel(TreeNode n, const QByteArray& l) { (gOps.setLabel ? gOps.setLabel : &TreeSetLabel)(n, l.constData()); }

// Not stored: store flag cleared and "#" in front of the label.
void MarkNotStored(TreeNode node) {
  if (!node)
    return;
  SetStored(node, false);
  SetLabel(node, ("#" + LabelOf(node)).left(31));
}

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

std::set<TreeNode> gChannelsAdded;   // pool sequences whose amplifier channels were added

bool CopyPoolChannel(TreeNode ch, TreeNode seq, int32_t position) {
  return (gOps.copyPoolChannel ? gOps.copyPoolChannel : &StimPool::CopyInto)(ch, seq, position);
}
void RemovePoolChannel(TreeNode& ch) { (gOps.removePoolChannel ? gOps.removePoolChannel : &StimPool::RemoveNode)(ch); }
bool CopyFileChannel(TreeNode ch, TreeNode seq, int32_t position) {
  return (gOps.copyFileChannel ? gOps.copyFileChannel : &StimBndl::CopyInto)(ch, seq, position);
}
// The data file's stimulus sequence of a series (its stimulus index) or of a sweep (the count
// of the file's sequences when it was built).
TreeNode BundleSequenceOf(TreeNode node, bool series) {
  if (!node)
    return nullptr;
  return StimBndl::Sequence(series ? static_cast<Puls::SeriesRec*>(node)->StimIndex
                                   : static_cast<Puls::SweepRec*>(node)->StimCount);
}
TreeNode FileSequence(TreeNode node, bool series) {
  return (gOps.fileSequence ? gOps.fileSequence : &BundleSequenceOf)(node, series);
}

Stim::ChannelRec* Chan(TreeNode n) { return static_cast<Stim::ChannelRec*>(n); }

void SetChannelRefs(TreeNode trace, int32_t channel) {
  auto* r = static_cast<Puls::TraceRec*>(trace);
  r->SourceChannel = channel;
  r->TraceInt1 = channel;
}

// The trace of the same sweep that a leak trace belongs to: its XTraceId names that trace's
// TraceCount.
TreeNode ReferencedTrace(TreeNode sweep, TreeNode trace) {
  const auto* r = static_cast<Puls::TraceRec*>(trace);
  if (!IsLeak(trace) || r->XTraceId < 1 || r->XTraceId > 32)
    return nullptr;
  for (int32_t i = 1; i <= Tree::childCount(sweep); ++i) {
    TreeNode t = Tree::childNode(sweep, i);
    if (t != trace && !IsLeak(t) && static_cast<Puls::TraceRec*>(t)->TraceCount == r->XTraceId)
      return t;
  }
  return nullptr;
}

}  // namespace

TreeOps& treeOps() { return gOps; }
QG_LINK_TABLE("HTTemplate", &treeOps(),
              insertCopy, removeNode, stored, setStored, isLeak, setLabel, label, inFile, storeSweep,
              resetTraceTable, markChannelsActive, reloadSweep, copyPoolChannel, removePoolChannel,
              copyFileChannel, fileSequence);

void InstallTreeServices() {
  gOps.insertCopy = &PulsTree::InsertCopyAt;
  gOps.removeNode = &PulsTree::RemoveNode;
  gOps.stored = &Tree::nodeStoreFlag;
  gOps.setStored = &TreeSetStored;
  gOps.isLeak = &TraceIsLeak;
  gOps.setLabel = &TreeSetLabel;
  gOps.label = &TreeLabel;
  gOps.inFile = &Tree::isStored;
  gOps.markChannelsActive = &MarkChannels;
  gOps.copyPoolChannel = &StimPool::CopyInto;
  gOps.removePoolChannel = &StimPool::RemoveNode;
  gOps.copyFileChannel = &StimBndl::CopyInto;
  gOps.fileSequence = &BundleSequenceOf;
}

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

int32_t FindProbeSlot(int32_t probe) {
  for (int32_t i = 0; i < kProbeTable; ++i)
    if (gTable[i].probe != 0 && gTable[i].probe == probe)
      return i;
  return -1;
}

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
    if (!p || !q)
      break;
  }
  return FillProbeTable(poolSeq, pool.data(), file.data(), int32_t(pool.size()), store);
}

bool TraceHolding(TreeNode sequence, int32_t traceNumber, double& holding) {
  if (HtMode(sequence) != 1)
    return false;
  const int32_t slot = FindProbeSlot(traceNumber);
  if (slot < 0)
    return false;
  holding = gTable[slot].holding;
  return true;
}

void TraceHolding(TreeNode trace, TreeNode sequence, TreeNode channel) {
  double holding = 0.0;
  if (trace && channel &&
      TraceHolding(sequence, static_cast<const Puls::TraceRec*>(trace)->AmplifierIndex, holding))
    static_cast<Stim::ChannelRec*>(channel)->holding = holding;
}

int32_t SweepPositions(TreeNode sequence, int32_t start) { return Positions(sequence, start, 1); }
int32_t SeriesPositions(TreeNode sequence, int32_t start) { return Positions(sequence, start, 2); }

bool StartSeries(TreeNode sequence, RunValues& run) {
  TreeNode first = Tree::childNode(sequence, 1);
  run.store = first && static_cast<Stim::ChannelRec*>(first)->write;
  run.flag = 1;
  const uint8_t mode = HtMode(sequence);
  if (mode == 0) {
    run.start = run.sweepCount = run.mergeCounter = run.seriesCount = 0;
    return true;
  }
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
  if (run.seriesCount < 2) {
    run.mergeCounter = 1;
    ClearProbeTable();
  } else {
    run.mergeCounter = CurrentPosition() - run.start + 1;
  }
  return true;
}

void AppendProbeNumber(char* label, int32_t bound, int32_t number) {
  const size_t n = std::strlen(label);
  if (int32_t(n) < bound - 1)
    std::snprintf(label + n, size_t(bound) - n, "%02d", number < 0 ? 0 : number);
}

void LabelSweep(TreeNode sequence, char* label, int32_t bound, bool store, int32_t start) {
  if (HtMode(sequence) == 0 || label[0] != 0 || PositionCount() == 0)
    return;
  const int32_t n = AmplifierCount();
  std::snprintf(label, size_t(bound), "%s%d-%d", store ? "" : "#", (start - 1) * n + 1, n * CurrentPosition());
}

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
  for (TreeNode t : copied)
    SetStored(t, false);
  return true;
}

bool MergeIntoPrecedingSweep(TreeNode series, TreeNode& sweep, TreeNode target) {
  (void)series;
  if (!FileSequence(target, false)) {
    Error(" ## HT-Template: Target sequence is NIL. ## ");
    return false;
  }
  if (!MergeSweep(sweep, target))
    return false;
  Remove(sweep);
  sweep = nullptr;
  if (gOps.resetTraceTable)
    gOps.resetTraceTable();
  return true;
}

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
    (gOps.markChannelsActive ? gOps.markChannelsActive : &MarkChannels)(fileSeq, poolSeq, run.store);
  }
  NextPosition();
  run.sweepCount = SweepPositions(poolSeq, run.start);
  const int32_t current = CurrentPosition();
  morePositions = run.start < current && FirstActivePosition() + 1 < current;
  if (morePositions) {
    run.mergeCounter = current - run.start + 1;
  } else {
    run.mergeCounter = run.sweepCount + 1;
    if (target && !ReloadSweep(target))
      return false;
  }
  return true;
}

bool EndOfSeries(TreeNode poolSeq, TreeNode fileSeq, TreeNode& series, TreeNode target, TreeNode sweep,
                 RunValues& run, bool stop, bool& morePositions, bool& seriesFinished,
                 bool (*mergeSeries)(TreeNode, TreeNode)) {
  morePositions = false;
  seriesFinished = false;
  const uint8_t mode = HtMode(poolSeq);
  if (!poolSeq || !fileSeq || !series || !sweep || mode == 0 || PositionCount() == 0)
    return true;
  if (PState::Halted())
    seriesFinished = true;
  if (mode == 1) {
    if (run.mergeCounter > 1 && !AssignProbeChannels(poolSeq, fileSeq, series, run.store))
      return false;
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
    if (mergeSeries ? !mergeSeries(series, target) : !MergeSeries(fileSeq, series, target))
      return false;
    RenumberChannelRefs(target);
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
  morePositions = !stop && run.start < current && FirstActivePosition() + 1 < current;
  if (!morePositions && !run.store)
    MarkNotStored(merged ? target : (target ? target : series));
  return true;
}

// ---- amplifier channels

bool AmplifierChannelsAdded(TreeNode sequence) { return gChannelsAdded.count(sequence) != 0; }

bool SetUpAmplifierChannel(TreeNode sequence, TreeNode first, const AmplSettingsRec& state, bool currentMonitors,
                           bool isFirst) {
  TreeNode ch = first;
  if (!isFirst) {
    const int32_t position = Tree::childCount(sequence) + 1;
    if (!CopyPoolChannel(first, sequence, position)) {
      Error(" ## HT-Template: Copying channel failed. ## ");
      return false;
    }
    ch = Tree::childNode(sequence, position);
    if (!ch) {
      Error(" ## HT-Template: New channel is NIL. ## ");
      return false;
    }
  }
  Stim::ChannelRec* c = Chan(ch);
  c->daMode = Stim::AnalogOutput;
  c->adMode = Stim::AnalogInput;
  c->write = true;
  c->daChannel = state.StimDa;
  c->holding = AmplifierHolding(state);
  c->adChannel = currentMonitors ? state.AdTest : state.AdVoltage;
  return true;
}

bool BuildAmplifierChannels(TreeNode sequence, bool store) {
  if (!sequence || HtMode(sequence) == 0)
    return true;
  if (AmplifierChannelsAdded(sequence))
    RemoveAmplifierChannels(sequence, store);
  TreeNode first = Tree::childNode(sequence, 1);
  if (!first)
    return true;
  // The monitor kind the first channel records decides for all amplifiers.
  bool current = true;
  for (int32_t a = 0; a < kMaxAmplifiers; ++a) {
    const AmplSettingsRec* s = AmplifierState(a);
    if (!s)
      continue;
    if (Chan(first)->adChannel == s->AdTest) {
      current = true;
      break;
    }
    if (Chan(first)->adChannel == s->AdVoltage) {
      current = false;
      break;
    }
  }
  bool any = false;
  for (int32_t a = 0; a < AmplifierCount(); ++a) {
    const AmplSettingsRec* s = AmplifierState(a);
    if (!s)
      continue;
    // Marked before the first copy, so that a failure half-way still takes the copies out.
    gChannelsAdded.insert(sequence);
    if (!SetUpAmplifierChannel(sequence, first, *s, current, !any))
      return false;
    any = true;
  }
  gChannelsAdded.insert(sequence);
  if (!any) {
    Error(" ## HT-Template: all ProbeSelector positions are inactive! ## ");
    return false;
  }
  return true;
}

void RemoveAmplifierChannels(TreeNode sequence, bool store) {
  if (!sequence || HtMode(sequence) == 0 || !AmplifierChannelsAdded(sequence))
    return;
  gChannelsAdded.erase(sequence);
  for (int32_t k = Tree::childCount(sequence); k >= 2; --k) {
    TreeNode ch = Tree::childNode(sequence, k);
    RemovePoolChannel(ch);
  }
  if (TreeNode first = Tree::childNode(sequence, 1))
    Chan(first)->write = store;
}

// ---- channels of merged traces

void SelfChannelRefs(TreeNode trace) {
  if (trace)
    SetChannelRefs(trace, Tree::nodeIndex(trace));
}

void CopyLeakChannelRefs(TreeNode sweep) {
  for (int32_t i = 1; i <= Tree::childCount(sweep); ++i) {
    TreeNode t = Tree::childNode(sweep, i);
    if (TreeNode main = ReferencedTrace(sweep, t)) {
      const auto* m = static_cast<Puls::TraceRec*>(main);
      auto* r = static_cast<Puls::TraceRec*>(t);
      r->SourceChannel = m->SourceChannel;
      r->TraceInt1 = m->TraceInt1;
    }
  }
}

void RenumberChannelRefs(TreeNode series) {
  for (int32_t w = 1; w <= Tree::childCount(series); ++w) {
    TreeNode sweep = Tree::childNode(series, w);
    for (int32_t i = 1; i <= Tree::childCount(sweep); ++i)
      if (!IsLeak(Tree::childNode(sweep, i)))
        SelfChannelRefs(Tree::childNode(sweep, i));
    CopyLeakChannelRefs(sweep);
  }
}

void PropagateChannelRefs(TreeNode series, TreeNode sweep) {
  for (int32_t k = 1; k <= Tree::childCount(sweep); ++k) {
    const auto* from = static_cast<Puls::TraceRec*>(Tree::childNode(sweep, k));
    for (int32_t w = 2; w <= Tree::childCount(series); ++w) {
      TreeNode t = Tree::childNode(Tree::childNode(series, w), k);
      if (!t)
        break;
      auto* r = static_cast<Puls::TraceRec*>(t);
      r->SourceChannel = from->SourceChannel;
      r->TraceInt1 = from->TraceInt1;
    }
  }
}

bool AssignProbeChannels(TreeNode poolSeq, TreeNode fileSeq, TreeNode series, bool store) {
  TreeNode s = Tree::childNode(series, 1);
  if (!s)
    return false;
  int32_t c = 1;
  TreeNode previous = nullptr;
  for (int32_t i = 1; i <= Tree::childCount(s); ++i) {
    TreeNode t = Tree::childNode(s, i);
    if (IsLeak(t))
      continue;
    TreeNode ch = Tree::childNode(fileSeq, c);
    if (!ch) {
      if (!previous || !CopyFileChannel(previous, fileSeq, c) || !(ch = Tree::childNode(fileSeq, c))) {
        Error(" ## HT-Template: Copying channel failed. ## ");
        return false;
      }
    }
    const int32_t slot = FindProbeSlot(static_cast<Puls::TraceRec*>(t)->AmplifierIndex);
    if (slot >= 0) {
      Stim::ChannelRec* r = Chan(ch);
      r->holding = gTable[slot].holding;
      r->daChannel = int16_t(gTable[slot].da);
      r->adChannel = int16_t(gTable[slot].ad);
      MarkChannel(r, true, store);
      MarkChannel(Chan(Tree::childNode(poolSeq, c)), true, store);
      SetChannelRefs(t, c);
    }
    previous = ch;
    ++c;
  }
  CopyLeakChannelRefs(s);
  PropagateChannelRefs(series, s);
  return true;
}

bool MergeSeries(TreeNode fileSeq, TreeNode series, TreeNode target) {
  if (!Tree::childNode(target, 1)) {
    Error(" ## HT-Template: Target sweep is NIL. ## ");
    return false;
  }
  TreeNode targetSeq = FileSequence(target, true);
  if (!targetSeq) {
    Error(" ## HT-Template: Target sequence is NIL. ## ");
    return false;
  }
  for (int32_t i = 1; i <= Tree::childCount(fileSeq); ++i) {
    TreeNode ch = Tree::childNode(fileSeq, i);
    if (!Chan(ch)->write)
      continue;
    const int32_t position = Tree::childCount(targetSeq) + 1;
    if (!CopyFileChannel(ch, targetSeq, position)) {
      Error(" ## HT-Template: Copying channel failed. ## ");
      return false;
    }
    if (!Tree::childNode(targetSeq, position)) {
      Error(" ## HT-Template: Target channel is NIL. ## ");
      return false;
    }
  }
  for (int32_t k = 1; Tree::childNode(series, k) && Tree::childNode(target, k); ++k)
    if (!MergeSweep(Tree::childNode(series, k), Tree::childNode(target, k)))
      return false;
  return true;
}

bool ReloadSweep(TreeNode sweep) { return gOps.reloadSweep ? gOps.reloadSweep(sweep) : true; }

void TraceValues(TreeNode sequence, TreeNode trace, TreeNode channel) {
  if (HtMode(sequence) == 0 || !trace || !channel)
    return;
  auto* r = static_cast<Puls::TraceRec*>(trace);
  const Stim::ChannelRec* ch = Chan(channel);
  const int32_t probe = ChannelProbeNumber(sequence, channel, 0);
  if (probe > 0)
    r->AmplifierIndex = uint8_t(probe);
  for (int32_t a = 0; a < AmplifierCount(); ++a) {
    const AmplSettingsRec* s = AmplifierState(a);
    if (!s || s->StimDa != ch->daChannel)
      continue;
    const bool leak = IsLeak(trace);
    const bool vmon = r->AdcChannel == s->AdVoltage;
    const bool imon = !vmon && (r->AdcChannel == s->AdCurrent || r->AdcChannel == s->AdTest);
    if (leak || vmon || imon) {
      char label[32] = {};
      LabelTrace(sequence, label, int32_t(sizeof label), ch->write, leak, vmon, imon, r->AmplifierIndex);
      std::memcpy(r->Label, label, sizeof r->Label);
    }
    break;
  }
  ApplySolutions(trace, r->TraceCount);
}

}  // namespace ProbeTemplate

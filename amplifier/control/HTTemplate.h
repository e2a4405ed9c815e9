// The HT-Template run of a stimulus sequence: the sequence is run once for every active
// probe-selector position and the data of the later positions are merged into the sweep
// (mode 1) or series (mode 2) recorded at the first one, so that one sweep holds one trace
// per probe. Operations of ProbeTemplate that the series set-up calls; core thread only.
// A false result comes after an error line in the notebook, unless noted.
#pragma once

#include <QByteArray>

#include <cstdint>

#include "amplifier/control/ProbeTemplate.h"

namespace Stim {
struct ChannelRec;
}

namespace ProbeTemplate {

// One probe-table entry per probe: amplifiers x positions, so that every probe of a full
// set-up keeps its own holding and channels.
struct ProbeEntry {
  double holding = 0.0;
  int32_t da = 0;
  int32_t ad = 0;
  uint8_t probe = 0;   // 0: free slot
};
constexpr int32_t kProbeTable = kProbes;
void ClearProbeTable();
int32_t FreeProbeSlot();              // -1 when full
int32_t FindProbeSlot(int32_t probe); // -1 when none
const ProbeEntry& ProbeSlot(int32_t i);

// When the tree of a new series is built: marks the channels of active and inactive probes
// (inactive: store flag 0 and flags bit 14), gives each channel its amplifier's holding and
// records the probe in the probe table. 1 when it applied (HT-Template on, at least two
// amplifiers and one position), else 0.
int32_t FillProbeTable(TreeNode poolSeq, TreeNode fileSeq, bool store);
int32_t FillProbeTable(TreeNode sequence, Stim::ChannelRec* const* pool, Stim::ChannelRec* const* file,
                       int32_t count, bool store);
// The holding of a trace's probe in a mode-1 run (false: no entry, the holding stays).
bool TraceHolding(TreeNode sequence, int32_t traceNumber, double& holding);
// For the analysis of a trace: in a mode-1 run the channel takes the holding of the trace's
// probe (its amplifier number), as the probe had it when the series was built; otherwise the
// channel keeps its own. The caller puts the channel's holding back afterwards.
void TraceHolding(TreeNode trace, TreeNode sequence, TreeNode channel);

// The recording-tree operations the merging uses (unset: the data file's recording tree).
struct TreeOps {
  bool (*insertCopy)(TreeNode source, TreeNode parent, int32_t position) = nullptr;
  void (*removeNode)(TreeNode& node) = nullptr;
  bool (*stored)(TreeNode node) = nullptr;                 // the node's store flag
  void (*setStored)(TreeNode node, bool on) = nullptr;
  bool (*isLeak)(TreeNode trace) = nullptr;                // kind bit 1
  void (*setLabel)(TreeNode node, const char* label) = nullptr;
  QByteArray (*label)(TreeNode node) = nullptr;
  // Whether the node was already written into the data file.
  bool (*inFile)(TreeNode node) = nullptr;
  // Writes a finished merged sweep into the data file (unset: the series end appends it).
  bool (*storeSweep)(TreeNode sweep) = nullptr;
  void (*resetTraceTable)() = nullptr;
  // Marks every channel of the data file's sequence and the pool's active with the store flag
  // (unset: through the stimulus trees' channel records).
  void (*markChannelsActive)(TreeNode fileSeq, TreeNode poolSeq, bool store) = nullptr;
  bool (*reloadSweep)(TreeNode sweep) = nullptr;
  // Channel copies and removals in the stimulus pool's sequences and in the data file's
  // (unset: StimPool and StimBndl).
  bool (*copyPoolChannel)(TreeNode channel, TreeNode sequence, int32_t position) = nullptr;
  void (*removePoolChannel)(TreeNode& channel) = nullptr;
  bool (*copyFileChannel)(TreeNode channel, TreeNode sequence, int32_t position) = nullptr;
  // The data file's stimulus sequence of a series or sweep (unset: StimBndl::Sequence of its
  // stimulus index).
  TreeNode (*fileSequence)(TreeNode node, bool series) = nullptr;
};
TreeOps& treeOps();
// Fills the tree operations with the recording tree's, the stimulus pool's and the data file's
// own (what the unset entries fall back to).
void InstallTreeServices();

// Joins the cycle to the series set-up of the acquisition engine: its template links, and the
// writing of merged sweeps, the trace-table reset and reload here.
void InstallSeriesHooks();

// The amplifier channels of a cycle: every amplifier with a stored state gets its own channel
// in the pool's sequence, a copy of the first channel, with its stimulus DA, holding and its
// current (or voltage) monitor as input; the monitor kind is the one the first channel records.
// The copies are taken out again at the end of every series.
bool BuildAmplifierChannels(TreeNode sequence, bool store);
bool SetUpAmplifierChannel(TreeNode sequence, TreeNode first, const AmplSettingsRec& state, bool currentMonitors,
                           bool isFirst);
void RemoveAmplifierChannels(TreeNode sequence, bool store);
bool AmplifierChannelsAdded(TreeNode sequence);

// Gives every recorded trace of the merged first sweep its own channel of the data file's
// sequence, taking DA, AD and holding from the probe table; false without a sweep.
bool AssignProbeChannels(TreeNode poolSeq, TreeNode fileSeq, TreeNode series, bool store);
// Merges a series into the target series sweep by sweep, after copying the stored channels of
// the data file's sequence to the end of the target's sequence.
bool MergeSeries(TreeNode fileSeq, TreeNode series, TreeNode target);
// The channel references of traces: the channel position and stimulus channel index.
void SelfChannelRefs(TreeNode trace);
void CopyLeakChannelRefs(TreeNode sweep);
void RenumberChannelRefs(TreeNode series);
void PropagateChannelRefs(TreeNode series, TreeNode sweep);
bool ReloadSweep(TreeNode sweep);

// Position counts of a cycle from the start position (1-based) through the last active one.
int32_t SweepPositions(TreeNode sequence, int32_t start);
int32_t SeriesPositions(TreeNode sequence, int32_t start);

// The cycle's run values, kept by the series set-up between the calls.
struct RunValues {
  bool store = false;
  int32_t start = 0;        // 1-based start position
  int32_t flag = 0;
  int32_t sweepCount = 0;
  int32_t seriesCount = 0;
  int32_t mergeCounter = 1;
};
bool StartSeries(TreeNode sequence, RunValues& run);

// "1-6": the probe range of a sweep of the cycle, "#" in front when it is not stored.
void LabelSweep(TreeNode sequence, char* label, int32_t bound, bool store, int32_t start);
// "Vmon-03", "Imon-03", "#Leak-12": the trace label of probe `number`.
void LabelTrace(TreeNode sequence, char* label, int32_t bound, bool channelStored, bool leak, bool vmon,
                bool imon, int32_t number);
void AppendProbeNumber(char* label, int32_t bound, int32_t number);
// The probe's values of a trace the series set-up fills in a cycle: the probe number of its
// channel as amplifier number, the label of a monitor or leak trace of the probe's amplifier
// ("Imon-03") and the solutions of its target trace.
void TraceValues(TreeNode sequence, TreeNode trace, TreeNode channel);

// Merges the stored traces of source into destination: recorded traces after the
// destination's own recorded ones, leak traces after its own leak traces. All copies are made
// first; only when every copy succeeded are the source's store flags cleared, and a failed copy
// removes the copies made so far, so either both sweeps are as before or the merge is complete.
bool MergeSweep(TreeNode source, TreeNode destination);
bool MergeIntoPrecedingSweep(TreeNode series, TreeNode& sweep, TreeNode target);

// After each sweep of a mode-1 cycle: merges into the sweep before, steps to the next
// position and says whether the same sweep is to be acquired again.
bool EndOfSweep(TreeNode poolSeq, TreeNode fileSeq, TreeNode series, TreeNode& sweep, RunValues& run,
                bool& morePositions);
// At the end of a series: mode 1 marks a not-stored series; mode 2 merges the series into the
// one before and says whether the series is to be run again. `target` is the series before in
// mode 2 (null when none); a cycle that stores nothing marks the target, or the current series
// when no target is known.
bool EndOfSeries(TreeNode poolSeq, TreeNode fileSeq, TreeNode& series, TreeNode target, TreeNode sweep,
                 RunValues& run, bool stop, bool& morePositions, bool& seriesFinished,
                 bool (*mergeSeries)(TreeNode series, TreeNode target) = nullptr);

}  // namespace ProbeTemplate

// The HT-Template cycle joined to the series set-up: the set-up's run values are this module's
// run values, and the merged sweeps reach the data file and the trace table through the set-up.
#include "acquisition/SeriesSetup.h"
#include "acquisition/TraceTable.h"
#include "amplifier/control/HTTemplate.h"
#include "trees/Tree.h"

namespace ProbeTemplate {
namespace {

// In and Out copy the same six values in opposite directions. A run value added to one struct
// needs a line in both, or it is lost between two calls of the cycle.
RunValues In(const SeriesSetup::TemplateRun& r) {
  RunValues v;
  v.store = r.store;
  v.start = r.start;
  v.flag = r.flag;
  v.sweepCount = r.sweepCount;
  v.seriesCount = r.seriesCount;
  v.mergeCounter = r.mergeCounter;
  return v;
}

void Out(const RunValues& v, SeriesSetup::TemplateRun& r) {
  r.store = v.store;
  r.start = v.start;
  r.flag = v.flag;
  r.sweepCount = v.sweepCount;
  r.seriesCount = v.seriesCount;
  r.mergeCounter = v.mergeCounter;
}

bool Start(TreeNode pool, SeriesSetup::TemplateRun& r) {
  RunValues v = In(r);
  const bool ok = StartSeries(pool, v);
  // The values go back whatever ok says, so the set-up also sees what a failed start changed.
  Out(v, r);
  return ok;
}

bool SweepEnd(TreeNode pool, TreeNode file, TreeNode series, TreeNode& sweep, SeriesSetup::TemplateRun& r,
              bool& more) {
  RunValues v = In(r);
  const bool ok = EndOfSweep(pool, file, series, sweep, v, more);
  Out(v, r);
  return ok;
}

bool SeriesEnd(TreeNode pool, TreeNode file, TreeNode& series, TreeNode target, TreeNode sweep,
               SeriesSetup::TemplateRun& r, bool stop, bool& more, bool& finished) {
  RunValues v = In(r);
  // The optional merge function is left out here, so EndOfSeries gets its null default.
  const bool ok = EndOfSeries(pool, file, series, target, sweep, v, stop, more, finished);
  Out(v, r);
  return ok;
}

}  // namespace

void InstallSeriesHooks() {
  SeriesSetup::TemplateLinks& t = SeriesSetup::templateLinks();
  t.startSeries = &Start;
  // The lambda picks the three-argument overload and converts its result to the int it returns.
  t.fillProbeTable = [](TreeNode pool, TreeNode file, bool store) { return int(FillProbeTable(pool, file, store)); };
  t.labelSweep = [](TreeNode pool, char* label, int bound, bool store, int32_t start) {
    LabelSweep(pool, label, bound, store, start);
  };
  t.endOfSweep = &SweepEnd;
  t.endOfSeries = &SeriesEnd;
  t.buildChannels = &BuildAmplifierChannels;
  t.removeChannels = &RemoveAmplifierChannels;
  t.traceValues = &TraceValues;
  InstallTreeServices();
  // These three entries are set after InstallTreeServices has filled the table, so its defaults
  // cannot replace them.
  TreeOps& ops = treeOps();
  ops.storeSweep = &SeriesSetup::StoreTemplateSweep;
  ops.resetTraceTable = [] { TraceTable::Reset(); };
  ops.reloadSweep = [](TreeNode sweep) {
    // Children count from 1. The first trace that fails to load ends the loop with false, and the
    // traces before it stay loaded; a sweep without traces gives true.
    for (int32_t k = 1; k <= Tree::childCount(sweep); ++k)
      if (!TraceTable::LoadTrace(Tree::childNode(sweep, k)))
        return false;
    return true;
  };
}

}  // namespace ProbeTemplate

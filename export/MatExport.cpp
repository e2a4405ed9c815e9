/*
 * Writes the chosen part of the recording tree as matrices into a single MATLAB file. Export opens
 * the file, then the group, series and sweep functions call one another down to ExportTrace, and a
 * false result travels back up and ends the walk. Online analysis matrices follow the traces in
 * the same file, and the shown trace buffers come last. Trace, analysis and buffer names are drawn
 * from one set, which MatFile::Open empties, so a name must be asked for after the file is open.
 */
#include "export/MatExport.h"

#include "export/AsciiExport.h"
#include "export/ExportUtil.h"
#include "export/MatFile.h"
#include "export/OnlineExport.h"

#include "analysis/TraceBuffer.h"
#include "app/Control.h"
#include "display/Replay.h"
#include "settings/Settings.h"
#include "trees/IgorWaveWriter.h"
#include "trees/PulsTree.h"
#include "trees/TreeWalk.h"

#include <set>
#include <string>

namespace MatExport {

namespace {

using ExportUtil::state;
using ExportUtil::State;

const Settings::Values& V() { return Settings::values(); }

// Names given in this file, so that a trace buffer never takes a name already used.
std::set<std::string> g_names;

bool ExportTrace(TreeNode group, TreeNode series, TreeNode sweep, TreeNode trace)
{
    // A trace that is not wanted counts as success, because false would end the whole export.
    if (!V().exportSweep || PulsTree::IsExcluded(trace))
        return true;
    std::string name = "Trace_";
    ExportUtil::AppendPathNumbers(name, group, series, sweep, trace);
    return MatFile::WriteTrace(UniqueName(name.substr(0, 31)), group, series, sweep, trace);
}

bool ExportSweep(TreeNode group, TreeNode series, TreeNode sweep)
{
    if (PulsTree::IsSkipped(sweep))
        return true;
    AsciiExport::ResetPaging();
    if (!Replay::ReplayTarget(Tree::nodeIndex(group), Tree::nodeIndex(series), Tree::nodeIndex(sweep)))
        return false;
    for (int32_t k = 1; k <= Tree::childCount(sweep); ++k) {
        TreeNode t = Tree::childNode(sweep, k);
        if (AsciiExport::IsExportable(t) && !ExportTrace(group, series, sweep, t))
            return false;
    }
    return true;
}

// The group travels as the untyped context, since the callback is handed just the series and the
// sweep.
bool SweepStep(void* context, TreeNode series, TreeNode sweep, uint8_t)
{
    // Stop and halt end the export between sweeps.
    if (TreeWalk::AbortRequested())
        return false;
    return ExportSweep(static_cast<TreeNode>(context), series, sweep);
}

bool ExportSeries(TreeNode group, TreeNode series)
{
    Replay::SelectTreeNode(series);
    bool ok = TreeWalk::ForEachAbortable(group, series, &SweepStep, 0);
    if (ok && OnlineExport::HasAnalysis(series, 1))
        ok = OnlineExport::ExportAnalysis(series, 1);
    return ok;
}

bool SeriesStep(TreeNode group, TreeNode series, uint8_t) { return ExportSeries(group, series); }

bool ExportGroup(TreeNode group)
{
    Replay::SelectTreeNode(group);
    return TreeWalk::ForEachWithParent(group, &SeriesStep, 0);
}

bool GroupStep(TreeNode group, uint8_t) { return ExportGroup(group); }

bool ExportSweepLevel(TreeNode group, TreeNode series, TreeNode sweep)
{
    if (PulsTree::IsSkipped(series))
        return true;
    bool ok = ExportSweep(group, series, sweep);
    // At sweep level the analysis is added only if the method has a parametric function, which is
    // what AnyMethodPlotted tests.
    if (ok && V().exportOnline == 1 && OnlineExport::AnyMethodPlotted())
        ok = OnlineExport::ExportAnalysis(series, 0);
    return ok;
}

// The shown trace buffers, named by their labels made legal and unique. Their failures do not
// fail the export.
void ExportTraceBuffers()
{
    for (int k = 0; k < TraceBuffer::kBuffers; ++k) {
        const int32_t code = TraceBuffer::kFirstCode + k;
        // A failure left by the tree export skips the buffers altogether; one caused by a buffer
        // is cleared below, so the next buffer still gets its turn.
        if (MatFile::Failed() || !TraceBuffer::IsShown(code) || !TraceBuffer::RefreshData(code))
            continue;
        TreeNode record = TraceBuffer::GetBuffer(k);
        if (!record)
            continue;
        const QByteArray label = QByteArray(ExportUtil::FieldText(Puls::trace(record)->Label, 32).c_str());
        const std::string name = UniqueName(Igor::LegalWaveName(label).toStdString());
        if (!MatFile::WriteTrace(name, PulsTree::CurrentGroup(), PulsTree::CurrentSeries(), PulsTree::CurrentSweep(),
                                 record)) {
            // A buffer that could not be written leaves the file as it was before it.
            MatFile::Reset();
            MatFile::CutToLastComplete();
            // CutToLastComplete raises the failure flag itself. Left standing, it would make Close
            // discard the whole file because of one buffer.
            MatFile::Reset();
        }
    }
}

} // namespace

std::string UniqueName(const std::string& legal)
{
    std::string name = legal.substr(0, 31);
    // Numbers start at 2 and the stem is cut again from the wanted name, so endings never pile up:
    // a second "Trace_1" becomes "Trace_1_2", a third "Trace_1_3". A 31-character name keeps its
    // first 29 characters before "_2" and 28 before "_10".
    for (int k = 2; g_names.count(name); ++k) {
        const std::string suffix = "_" + std::to_string(k);
        name = legal.substr(0, 31 - suffix.size()) + suffix;
    }
    g_names.insert(name);
    return name;
}

void ClearNames() { g_names.clear(); }

bool Export()
{
    State& s = state();
    if (!AsciiExport::ChooseExportFile("MAT file", ".mat"))
        return false;
    if (!MatFile::Open(s.path.constData())) {
        ExportUtil::Message("Opening MAT-file", true, true);
        return false;
    }
    // From here on there is no early return, so the matching PopOperation at the end is reached on
    // failure too.
    Control::PushOperation("exporting");
    Replay::AdjustTreeLevelToCurrent();
    bool ok = false;
    switch (s.level) {
    case 0: ok = TreeWalk::ForEach(PulsTree::Root(), &GroupStep, 0); break;
    case 1: ok = ExportGroup(PulsTree::CurrentGroup()); break;
    case 2: ok = ExportSeries(PulsTree::CurrentGroup(), PulsTree::CurrentSeries()); break;
    case 3: ok = ExportSweepLevel(PulsTree::CurrentGroup(), PulsTree::CurrentSeries(), PulsTree::CurrentSweep()); break;
    case 4:
        ok = ExportTrace(PulsTree::CurrentGroup(), PulsTree::CurrentSeries(), PulsTree::CurrentSweep(),
                         PulsTree::CurrentTrace());
        break;
    default: ExportUtil::Message("illegal Tree level.", false, false); break;
    }
    // Overlaid graphs belong to no single series, so they are written once, after the tree, and
    // not for a lone sweep or trace.
    if (ok && s.level >= 0 && s.level <= 2 && OnlineExport::HasAnalysis(nullptr, 2))
        ok = OnlineExport::ExportAnalysis(nullptr, 2);
    // The verdict is settled before the trace buffers are written, which keeps their failures out
    // of it.
    ok = ok && !MatFile::Failed();
    ExportTraceBuffers();
    if (MatFile::IsOpen())
        ok = MatFile::Close(ok) && ok;
    if (ok)
        Replay::AdjustTreeLevel(s.level);
    else
        ExportUtil::Message("Problems generating MAT-file.", false, true);
    Control::PopOperation();
    return ok;
}

} // namespace MatExport

/*
 * Runs an export from start to end: it checks settings and target, prepares the shared export
 * state, calls the writer for the chosen format and cleans up. The state outlives a run, so path,
 * overwrite and full-sweep choices set beforehand apply to the next StartExport. While a run is
 * busy, a second one is refused.
 */
#include "export/Export.h"

#include "export/AsciiExport.h"
#include "export/ExportUtil.h"
#include "export/IgorExport.h"
#include "export/MatExport.h"
#include "export/MatFile.h"
#include "export/OnlineExport.h"

#include "acquisition/TraceTable.h"
#include "app/CoreProgram.h"
#include "display/OsciWindow.h"
#include "settings/Settings.h"
#include "trees/PulsTree.h"

namespace Export {

namespace {

using ExportUtil::state;

// Level 3 is the sweep level, so a sweep or a trace passes at once. Higher nodes are searched
// depth first until one sweep is found.
bool HasSweep(TreeNode node, int32_t level)
{
    if (level >= 3)
        return true;
    for (int32_t k = 1; k <= Tree::childCount(node); ++k)
        if (HasSweep(Tree::childNode(node, k), level + 1))
            return true;
    return false;
}

// No current node, a level whose path is not complete, or no sweep below the node.
bool NoValidTarget()
{
    TreeNode root = PulsTree::Root();
    const int32_t level = PulsTree::CurrentLevel();
    if (!root || !PulsTree::CurrentNode() || level < 0 || level > 4)
        return true;
    if (!HasSweep(PulsTree::CurrentNode(), level))
        return true;
    if (level == 0)
        return false;
    TreeNode path[] = {PulsTree::CurrentGroup(), PulsTree::CurrentSeries(), PulsTree::CurrentSweep(),
                       PulsTree::CurrentTrace()};
    // Only the nodes down to the current level must exist: at level 2 these are group and series.
    for (int k = 0; k < level; ++k)
        if (!path[k])
            return true;
    return false;
}

} // namespace

QString Path() { return QString::fromLocal8Bit(state().path); }

bool SetPath(const QString& path)
{
    const QByteArray bytes = path.toLocal8Bit();
    // The limit applies to the encoded bytes, not the characters. A path that is too long leaves
    // the old one in place.
    if (bytes.size() > kMaxPath)
        return false;
    state().path = bytes;
    return true;
}

bool Overwrite() { return state().overwrite; }
void SetOverwrite(bool on) { state().overwrite = on; }
bool FullSweep() { return state().fullSweeps; }
void SetFullSweep(bool on) { state().fullSweeps = on; }

bool StartExport()
{
    ExportUtil::State& s = state();
    s.message.clear();
    if (s.busy)
        return ExportUtil::Message("Cannot export while exporting... ", false, true);
    s.referenceTime = 0;
    Settings::Values& v = Settings::values();
    if (!v.exportSweep && v.exportOnline == 0)
        return ExportUtil::Message("Neither Traces nor Analysis to export!", false, true);
    if (NoValidTarget())
        return ExportUtil::Message(" ## No valid Target selected for export ## ", false, false);
    s.methodName.clear();
    // These values are taken before anything is changed: the time range is widened for full sweeps
    // and must be put back afterwards.
    const bool full = s.fullSweeps;
    const uint8_t kind = v.exportTarget;
    const double startTime = v.startTime, endTime = v.endTime;
    if (full) {
        if (kind == ExportUtil::kMetafile)
            return ExportUtil::Message("\"Export Full Sweeps\" not available for Metafile !", false, true);
        v.startTime = 0.0;
        v.endTime = 1.0;
        // Overlay is switched on for the remaining formats unless a single trace is exported, and
        // it stays on after the run.
        if (!OsciWindow::OverlayTraces() && PulsTree::CurrentLevel() < 4 && kind != ExportUtil::kAscii
            && kind != ExportUtil::kMatlab) {
            CoreProgram::error(QStringLiteral("\"Export Full Sweeps\" requires \"Overlay Traces\" on."));
            OsciWindow::SetOverlayTraces(true);
        }
    }
    // From here on there must be no early return, or busy would stay set and block later exports,
    // and the saved time range would not come back.
    s.busy = true;
    // The level is kept in the state because the writers move through the tree while they work.
    s.level = PulsTree::CurrentLevel();
    s.ok = true;
    s.firstBlock = true;
    TraceTable::ResetAndRedraw();
    OnlineExport::ArmNoDataMessage();
    ExportUtil::ClearLeftOut();
    bool written = true;
    switch (kind) {
    case ExportUtil::kAscii: written = AsciiExport::Export(); break;
    case ExportUtil::kIgor: written = IgorExport::Export(); break;
    case ExportUtil::kMatlab: written = MatExport::Export(); break;
    case ExportUtil::kPrint:
        CoreProgram::error(QStringLiteral("Print Target: no printed output of data targets yet; nothing was printed."));
        break;
    case ExportUtil::kMetafile: break;
    default:
        CoreProgram::error(QStringLiteral("Export: no writer for this export format yet; nothing was exported."));
        written = false;
        break;
    }
    CloseFile();
    // Reported before the list is cleared, and only if traces were to be exported at all.
    if (const int32_t left = ExportUtil::LeftOutCount(); left > 0 && v.exportSweep)
        CoreProgram::error(QStringLiteral("Export: %1 trace(s) not shown in the oscilloscope were left out; only the "
                                          "shown traces are exported.")
                               .arg(left));
    ExportUtil::ClearLeftOut();
    if (full) {
        v.startTime = startTime;
        v.endTime = endTime;
    }
    s.busy = false;
    return written;
}

void PrintTarget()
{
    // StartExport reads its target from the settings, so three of them are replaced for this one
    // run and restored whatever its result.
    Settings::Values& v = Settings::values();
    const uint8_t target = v.exportTarget, online = v.exportOnline;
    const bool sweep = v.exportSweep;
    v.exportTarget = ExportUtil::kPrint;
    v.exportOnline = 1;
    v.exportSweep = true;
    StartExport();
    v.exportTarget = target;
    v.exportOnline = online;
    v.exportSweep = sweep;
}

void CloseFile()
{
    // The writers close what they wrote whole; a file still open here was not finished.
    ExportUtil::CloseFile(false);
    if (MatFile::IsOpen())
        MatFile::Close(false);
}

void Reset() { ExportUtil::ResetState(); }

} // namespace Export

/*
 * Writes recorded sweeps as text columns, one block per sweep, or one block for a single trace.
 * Export chooses and opens the file, then walks the tree from the level held in the export state
 * down to ExportSweep or ExportTrace. These collect the columns in a Block, write the titles and
 * leave it to WriteRows to alternate between writing rows and turning display pages. The steps
 * share the State from ExportUtil: its line is the buffer that must be filled before WriteLine,
 * and once its ok flag is false WriteLine writes nothing more.
 */
#include "export/AsciiExport.h"

#include "export/ExportUtil.h"
#include "export/OnlineExport.h"

#include "acquisition/StimSweep.h"
#include "acquisition/TraceTable.h"
#include "analysis/TraceBuffer.h"
#include "app/Control.h"
#include "app/PState.h"
#include "base/DateTime.h"
#include "display/OsciWindow.h"
#include "display/Replay.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/StimPool.h"
#include "trees/TreeWalk.h"

#include <QtCore/QFileInfo>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

namespace AsciiExport {

using ExportUtil::state;
using ExportUtil::State;
using ExportUtil::State;

namespace {

// Titles, numbers and the blanks of missing cells share this width, which keeps the columns
// aligned.
constexpr int kField = 16;
// The title "Index" with its quotes is also seven characters long, so the header lines up with the
// row numbers.
constexpr int kRowWidth = 7;

const Settings::Values& V() { return Settings::values(); }

std::string Separator() { return ExportUtil::FieldText(V().asciiSeparator, int(sizeof V().asciiSeparator)); }

// A title of an exported column: the text, padded with blanks on the right to 16 characters.
void AppendTitle(std::string& line, const std::string& sep, const std::string& text)
{
    // Text longer than the field stays whole, and the size check keeps the unsigned subtraction
    // from wrapping. "Time[s]" with its quotes has 9 characters and gets 7 blanks.
    line += sep;
    line += text;
    if (text.size() < size_t(kField))
        line.append(size_t(kField) - text.size(), ' ');
}

// Adds two titles, or three with stimulus, and so has to match the number of cells AppendTraceCell
// or AppendBufferCells writes for the same column. A null trace, as from a buffer without a
// record, gets the default pair of titles.
void AppendTraceTitles(std::string& line, const std::string& sep, TreeNode trace, bool stimulus)
{
    if (!trace) {
        AppendTitle(line, sep, "\"Time[s]\"");
        AppendTitle(line, sep, "\"data\"");
        return;
    }
    const Puls::TraceRec* r = Puls::trace(trace);
    const std::string xUnit = ExportUtil::FieldText(r->XUnit, int(sizeof r->XUnit));
    const std::string yUnit = ExportUtil::FieldText(r->YUnit, int(sizeof r->YUnit));
    // For a parametric trace the first column holds the samples of another trace, so the time,
    // distance and frequency titles do not apply even if the unit would match. It gets the X-Axis
    // title with its unit, for instance "X-Axis[V]".
    const bool parametric = PulsTree::IsParamYTrace(trace);
    if (!parametric && xUnit == "s")
        AppendTitle(line, sep, "\"Time[s]\"");
    else if (!parametric && xUnit == "m")
        AppendTitle(line, sep, "\"Distance[m]\"");
    else if (!parametric && xUnit == "Hz")
        AppendTitle(line, sep, "\"Frequency[Hz]\"");
    else
        AppendTitle(line, sep, "\"X-Axis" + (xUnit.empty() ? std::string() : "[" + xUnit + "]") + "\"");
    AppendTitle(line, sep, "\"" + ExportUtil::FieldText(r->Label, int(sizeof r->Label))
                               + (yUnit.empty() ? std::string() : "[" + yUnit + "]") + "\"");
    if (stimulus)
        AppendTitle(line, sep, "\"Stimulus\"");
}

// One exported trace on the current page.
struct Column {
    // Prepare fills in everything here except trace and nextDue. The sample pointers belong to the
    // loaded page and have to be fetched again after each page turn.
    TreeNode trace = nullptr;
    const float* samples = nullptr;
    const float* xSamples = nullptr;   // the parametric X trace's samples
    int32_t xCount = 0;
    // Both count within the loaded samples: start is the index of the first displayed one, so
    // sample number loadedFirst + start of the sweep is the page's first row.
    int32_t start = 0, count = 0;
    int64_t loadedFirst = 0;
    double x0 = 0, dx = 0;
    TreeNode stimChannel = nullptr;
    // False when the trace has nothing on this page; its cells are then blank.
    bool has = false;
    int64_t nextDue = 0;   // the trace's first sample not written yet
};

struct Block {
    TreeNode group = nullptr, series = nullptr, sweep = nullptr;
    // Null when the stimulus is not exported.
    TreeNode sequence = nullptr;
    std::vector<Column> columns;
    std::string sep;
};

// Refreshes a column for the page on display. It leaves nextDue alone, because WriteRows needs
// that value from the page before to find where the new page goes on. A parametric trace whose X
// samples are missing counts as having no data on the page.
void Prepare(Block& b, Column& c)
{
    c.has = TraceRange(b.series, b.sweep, c.trace, c.samples, c.start, c.count);
    const Puls::TraceRec* r = Puls::trace(c.trace);
    c.loadedFirst = std::max<int64_t>(0, r->LoadedFirst);
    c.dx = r->XInterval;
    c.x0 = ExportUtil::TraceXOrigin(b.series, b.sweep, c.trace) + r->TimeOffset;
    c.xSamples = nullptr;
    c.xCount = 0;
    if (c.has && PulsTree::IsParamYTrace(c.trace)) {
        c.xSamples = ParamXSamples(b.sweep, c.trace, c.xCount);
        // The Y trace's samples may have moved while its X trace was loaded.
        c.has = c.xSamples && TraceRange(b.series, b.sweep, c.trace, c.samples, c.start, c.count);
    }
    c.stimChannel = V().exportStimulus && b.sequence ? StimSweep::TraceStimChannel(c.trace, b.sequence) : nullptr;
}

// Writes the cells of one trace for a row of the page and returns whether there was a sample. A
// trace shorter than its neighbours gets blanks of the same width, so the columns to its right
// stay in place.
bool AppendTraceCell(const Block& b, const Column& c, int32_t row, std::string& line)
{
    const bool stimulus = V().exportStimulus;
    if (!c.has || row >= c.count) {
        line += b.sep;
        line.append(size_t(kField), ' ');
        line += b.sep;
        line.append(size_t(kField), ' ');
        if (stimulus) {
            line += b.sep;
            line.append(size_t(kField), ' ');
        }
        return false;
    }
    // The row counts from the left edge of the display, the sample pointer from the first loaded
    // sample. With loadedFirst 1000, start 50 and row 2, idx is 52, and x is taken for sample 1052
    // of the sweep, which is x0 + 1.052 at an interval of 0.001.
    const int32_t idx = row + c.start;
    double x;
    if (c.xSamples)
        x = idx < c.xCount ? double(c.xSamples[idx]) : std::numeric_limits<double>::quiet_NaN();
    else
        x = c.x0 + c.dx * double(c.loadedFirst + idx);
    line += b.sep;
    ExportUtil::AppendScientific(line, x, kField);
    line += b.sep;
    ExportUtil::AppendScientific(line, double(c.samples[idx]), kField);
    if (stimulus) {
        double value = 0;
        char unit[8] = {};
        // The count is raised to at least 1 before the lookup. No stimulus channel, a failed
        // lookup or a value that is not finite all put 0 in the stimulus column, not blanks.
        const int n = std::max(1, Puls::sweep(b.sweep)->SweepCount);
        if (!c.stimChannel
            || !StimSweep::StimulusValueAt(c.dx, c.stimChannel, b.sequence, n, int(c.loadedFirst + idx), value, unit,
                                           int(sizeof unit) - 1)
            || !std::isfinite(value))
            value = 0;
        line += b.sep;
        ExportUtil::AppendScientific(line, value, kField);
    }
    return true;
}

// Appends an x and a y cell for each shown trace buffer, in the order in which WriteHeader adds
// their titles. Buffers do not decide whether a row is written: WriteRows calls this only once
// some trace had a sample.
void AppendBufferCells(const Block& b, int32_t row, std::string& line)
{
    for (int k = 0; k < TraceBuffer::kBuffers; ++k) {
        const int32_t code = TraceBuffer::kFirstCode + k;
        if (!TraceBuffer::IsShown(code))
            continue;
        TreeNode record = TraceBuffer::Record(k);
        const double dx = record ? Puls::trace(record)->XInterval : 0.0;
        double xMin = 0, xMax = 0;
        TraceTable::GetXRange(code, xMin, xMax);
        // The buffer is indexed from the left edge of its own displayed range: with xMin 0.1 and
        // an interval of 0.001, first is 100 and row 5 reads sample 105. Without a valid interval
        // it starts at 0. Past the end of the buffer the value becomes NaN, while x keeps
        // counting.
        const int64_t first = dx > 0 ? std::max<int64_t>(0, std::llround(xMin / dx)) : 0;
        const int64_t idx = first + row;
        const float* samples = TraceBuffer::Samples(k);
        const double value = samples && idx < TraceBuffer::PointCount(k) ? double(samples[idx]) : std::numeric_limits<double>::quiet_NaN();
        line += b.sep;
        ExportUtil::AppendScientific(line, double(idx) * dx, kField);
        line += b.sep;
        ExportUtil::AppendScientific(line, value, kField);
    }
}

void AppendSweepTime(const Block& b, std::string& line)
{
    TreeNode first = Tree::firstChild(b.sweep);
    if (!first)
        return;
    const Puls::TraceRec* r = Puls::trace(first);
    double x = DateTime::TimeOfDay(Puls::sweep(b.sweep)->Time);
    if (!r->UseXStart)
        x += r->XStart;
    line += b.sep;
    ExportUtil::AppendScientific(line, x, kField);
    line += b.sep;
    // The same time goes out twice, as a number and as readable text.
    char text[40] = {};
    DateTime::TimeText(x, text, int32_t(sizeof text) - 1, true);
    line += text;
}

// Writes up to four lines: the series path if asked for, the sweep or trace path with its time and
// user name, the series comment if there is one, and the column titles. The titles must follow the
// order of the cells in WriteRows, traces first and then the shown buffers.
void WriteHeader(const Block& b, TreeNode trace, bool seriesLine)
{
    if (!V().asciiHeaders)
        return;
    std::string& line = state().line;
    if (seriesLine) {
        line = "Series_";
        ExportUtil::AppendPathNumbers(line, b.group, b.series, nullptr, nullptr);
        WriteLine();
    }
    line = trace ? "Trace_" : "Sweep_";
    ExportUtil::AppendPathNumbers(line, b.group, b.series, b.sweep, trace);
    AppendSweepTime(b, line);
    const Puls::SeriesRec* s = Puls::series(b.series);
    const std::string user = ExportUtil::FieldText(s->UserName, int(sizeof s->UserName));
    if (!user.empty())
        line += b.sep + "\"" + user + "\"";
    WriteLine();
    const std::string comment = ExportUtil::FieldText(s->Comment, int(sizeof s->Comment));
    if (!comment.empty()) {
        line = "\"" + comment + "\"";
        WriteLine();
    }
    line = "\"Index\"";
    for (const Column& c : b.columns)
        AppendTraceTitles(line, b.sep, c.trace, V().exportStimulus);
    // Buffers are titled without a stimulus column, since AppendBufferCells writes two cells for
    // each.
    for (int k = 0; k < TraceBuffer::kBuffers; ++k)
        if (TraceBuffer::IsShown(TraceBuffer::kFirstCode + k))
            AppendTraceTitles(line, b.sep, TraceBuffer::Record(k), false);
    WriteLine();
}

void WriteSeriesName(TreeNode group, TreeNode series)
{
    // With sweeps exported, WriteHeader has already put the series line in front of the first
    // block, so it is written here only when the analysis stands alone.
    if (!V().asciiHeaders || V().exportSweep)
        return;
    std::string& line = state().line;
    line = "Series_";
    ExportUtil::AppendPathNumbers(line, group, series, nullptr, nullptr);
    WriteLine();
}

// The rows of the block, page after page. A new page goes on with the first sample not yet
// written of the first trace that has samples there, so that pages which share their border
// sample neither repeat nor drop it.
bool WriteRows(Block& b, TreeNode pagingTrace)
{
    std::string& line = state().line;
    for (Column& c : b.columns)
        Prepare(b, c);
    // Here i is the row within the page and restarts on a page turn, while r is the row number in
    // the file and runs on through the block.
    int32_t i = 0;
    int64_t r = 0;
    for (;;) {
        line.clear();
        ExportUtil::AppendInteger(line, r, kRowWidth);
        bool any = false;
        for (const Column& c : b.columns)
            any = AppendTraceCell(b, c, i, line) || any;
        if (any) {
            AppendBufferCells(b, i, line);
            WriteLine();
            // Remembers the sweep's sample number, which stays valid across pages. If page one
            // ends with sample 100, nextDue is 101; if the next page begins at sample 100, i
            // starts at 1 and sample 100 is not written twice.
            for (Column& c : b.columns)
                if (c.has && i < c.count)
                    c.nextDue = c.loadedFirst + c.start + i + 1;
            ++i;
            ++r;
            continue;
        }
        // A row without any sample ends the page, and the line built for it is dropped.
        if (!state().ok || !NextPage(b.sweep, pagingTrace))
            return state().ok;
        // NextPage only moves the display range. The data of the new page must be loaded before
        // Prepare asks for its samples.
        const bool loaded = pagingTrace
                                ? TraceTable::SelectTrace(b.group, b.series, b.sweep, pagingTrace, true)
                                : TraceTable::ShowSweep(b.group, b.series, b.sweep, true, true, false);
        if (!loaded || (pagingTrace && PState::StopWhileRunning()))
            return false;
        i = 0;
        for (Column& c : b.columns) {
            Prepare(b, c);
            if (c.has && i == 0)
                i = int32_t(std::max<int64_t>(0, c.nextDue - (c.loadedFirst + c.start)));
        }
        if (std::none_of(b.columns.begin(), b.columns.end(), [](const Column& c) { return c.has; }))
            return state().ok;
    }
}

TreeNode SequenceOf(TreeNode series)
{
    // The first sweep's StimCount is preferred for the lookup; a series without sweeps falls back
    // to its own StimIndex.
    TreeNode first = Tree::firstChild(series);
    const int32_t index = first ? Puls::sweep(first)->StimCount : Puls::series(series)->StimIndex;
    return StimBndl::Sequence(index);
}

Block MakeBlock(TreeNode group, TreeNode series, TreeNode sweep)
{
    Block b;
    b.group = group;
    b.series = series;
    b.sweep = sweep;
    b.sequence = V().exportStimulus ? SequenceOf(series) : nullptr;
    b.sep = Separator();
    return b;
}

bool Replayed(TreeNode group, TreeNode series, TreeNode sweep)
{
    return Replay::ReplayTarget(Tree::nodeIndex(group), Tree::nodeIndex(series), Tree::nodeIndex(sweep));
}

bool ExportSweep(TreeNode group, TreeNode series, TreeNode sweep)
{
    if (PulsTree::IsSkipped(sweep))
        return state().ok;
    // The sweep before may have left the display on its last page, so paging goes back to the
    // start before this one is replayed. The replay takes place even when the traces themselves
    // are not exported.
    ResetPaging();
    if (!Replayed(group, series, sweep))
        return false;
    if (!V().exportSweep)
        return state().ok;
    Block b = MakeBlock(group, series, sweep);
    for (int32_t k = 1; k <= Tree::childCount(sweep); ++k) {
        TreeNode t = Tree::childNode(sweep, k);
        if (IsExportable(t) && !PulsTree::IsExcluded(t)) {
            Column c;
            c.trace = t;
            b.columns.push_back(c);
        }
    }
    // Nothing is written for a sweep without columns, and firstBlock stays set, so the series line
    // moves on to the next sweep that has some.
    if (b.columns.empty())
        return state().ok;
    WriteHeader(b, nullptr, state().firstBlock);
    const bool ok = WriteRows(b, nullptr);
    if (V().asciiHeaders)
        WriteEmptyLine();
    state().firstBlock = false;
    return ok && state().ok;
}

bool ExportTrace(TreeNode group, TreeNode series, TreeNode sweep, TreeNode trace)
{
    ResetPaging();
    // The trace has to be selected first, because the column is prepared from what is loaded and
    // displayed.
    if (!TraceTable::SelectTrace(group, series, sweep, trace, true))
        return false;
    Block b = MakeBlock(group, series, sweep);
    Column c;
    c.trace = trace;
    b.columns.push_back(c);
    WriteHeader(b, trace, false);
    return WriteRows(b, trace);
}

bool SweepStep(void* context, TreeNode series, TreeNode sweep, uint8_t)
{
    // Stop and halt end the export between sweeps.
    if (TreeWalk::AbortRequested())
        return false;
    // The context is the group that ExportSeries handed to the walk.
    return ExportSweep(static_cast<TreeNode>(context), series, sweep);
}

// Replays and writes the sweeps first, then the analysis of the series, which is left out if a
// sweep failed or the walk was stopped. Setting firstBlock makes the first written sweep carry the
// series line.
bool ExportSeries(TreeNode group, TreeNode series)
{
    State& s = state();
    s.firstBlock = true;
    ClearLineCount();
    Replay::SelectTreeNode(series);
    bool ok = TreeWalk::ForEachAbortable(group, series, &SweepStep, 0);
    if (ok && V().exportOnline != 2 && OnlineExport::HasAnalysis(series, 1)) {
        WriteSeriesName(group, series);
        ok = OnlineExport::ExportAnalysis(series, 1);
        if (ok && V().asciiHeaders)
            WriteEmptyLine();
    }
    return ok && s.ok;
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
    // A skipped series counts as success, with nothing written for it.
    if (PulsTree::IsSkipped(series))
        return true;
    state().firstBlock = true;
    bool ok = ExportSweep(group, series, sweep);
    if (ok && V().exportOnline != 0 && OnlineExport::AnyMethodPlotted())
        ok = OnlineExport::ExportAnalysis(series, 0);
    return ok;
}

bool IsOpenDataFile(const QByteArray& path)
{
    if (!Bundle::IsFileOpen())
        return false;
    char data[256] = {};
    Bundle::GetFilePath(data, int32_t(sizeof data));
    // Canonical paths resolve links and relative parts, so the same file is recognised under
    // another spelling. Qt returns an empty path for a file that does not exist, hence the check
    // before comparing.
    const QString open = QFileInfo(QString::fromLocal8Bit(data)).canonicalFilePath();
    return !open.isEmpty() && QFileInfo(QString::fromLocal8Bit(path)).canonicalFilePath() == open;
}

} // namespace

bool ChooseExportFile(const char* title, const char* extension)
{
    State& s = state();
    if (s.path.isEmpty()) {
        char data[256] = {};
        Bundle::GetFilePath(data, int32_t(sizeof data));
        s.path = data[0] ? QByteArray(data) : QByteArray("No Data");
    }
    // The extension of the last export (or of the data file) gives way to this one.
    const int dot = s.path.lastIndexOf('.');
    const int slash = std::max(s.path.lastIndexOf('/'), s.path.lastIndexOf('\\'));
    // A dot counts as the start of an extension only after the last slash: "/data/cell.dat" loses
    // ".dat", while "/data.v1/cell" is kept whole. Both kinds of slash are looked for.
    if (dot > slash)
        s.path.truncate(dot);
    s.path += extension;
    char chosen[256] = {};
    qstrncpy(chosen, s.path.constData(), sizeof chosen);
    // A path the caller made and allowed to be replaced (a protocol's export step) is taken
    // as it is.
    bool picked;
    if (state().overwrite)
        picked = true;
    else if (Replay::links().selectFile)
        picked = Replay::links().selectFile(chosen, int32_t(sizeof chosen), title, extension);
    else
        picked = Bundle::SelectFile(chosen, int32_t(sizeof chosen), title, nullptr, extension, 0, false);
    if (!picked) {
        s.path.clear();
        return false;
    }
    if (!state().overwrite)
        s.path = QByteArray(chosen);
    // The writers truncate the file they open: the open data file chosen as the export file
    // (its name is the first proposal) would lose the recording and leave an export that
    // refers to data no longer there.
    if (IsOpenDataFile(s.path)) {
        s.path.clear();
        return ExportUtil::Message("The data file itself cannot be the export file; nothing was exported.", false,
                                   true);
    }
    s.ok = true;
    // Drops the directory and the last extension, so "cell.v2.asc" gives "cell.v2", cut to 31
    // bytes.
    s.baseName = QFileInfo(QString::fromLocal8Bit(s.path)).completeBaseName().toLocal8Bit().left(31);
    return true;
}

void WriteLine()
{
    State& s = state();
    if (!s.ok)
        return;
    // The line is not cleared after writing, so the next writer has to assign or clear it before
    // appending.
    ExportUtil::WriteBytes(s.line.data(), s.line.size());
    ExportUtil::WriteBytes("\r\n", 2);
}

void WriteEmptyLine()
{
    state().line.clear();
    WriteLine();
}

void AppendPadded(std::string& line, const std::string& text, int width, bool quoted)
{
    // The padding goes in front of the opening quote. With width 10 and quotes, "abc" gets 5
    // blanks, two quotes and its 3 characters.
    const int n = quoted ? width - 2 : width;
    if (n >= int(text.size()))
        line.append(size_t(n) - text.size(), ' ');
    if (quoted)
        line += '"';
    line += text;
    if (quoted)
        line += '"';
}

void ResetPaging()
{
    // Without full sweeps the user's display range is the one to export and stays untouched. The
    // limit just above 1 lets a scale factor with rounding error pass as the first page.
    if (!state().fullSweeps || OsciWindow::XScaleFactor() < 1.0000001)
        return;
    OsciWindow::SetXScaleFactor(1);
    OsciWindow::NormalizeXRange();
    OsciWindow::RefreshRangeItems();
}

bool HasMorePages(TreeNode sweep, TreeNode trace)
{
    if (!state().fullSweeps)
        return false;
    // A trace goes on while the right edge of the display lies before its last point: at an
    // interval of 0.001 and xMax 0.5, sample 500 of 1000 is reached and more follows. The negated
    // comparison also turns away a NaN interval, which would otherwise reach the division.
    const auto more = [](TreeNode t) {
        const Puls::TraceRec* r = Puls::trace(t);
        if (!(r->XInterval > 0))
            return false;
        double xMin = 0, xMax = 0;
        TraceTable::GetXRange(r->TraceSlot, xMin, xMax);
        return std::llround(xMax / r->XInterval) < r->DataPoints;
    };
    if (trace)
        return more(trace);
    // One trace with samples left is enough to turn the page for the whole sweep.
    for (int32_t k = 1; sweep && k <= Tree::childCount(sweep); ++k) {
        TreeNode t = Tree::childNode(sweep, k);
        if (IsExportable(t) && more(t))
            return true;
    }
    return false;
}

bool NextPage(TreeNode sweep, TreeNode trace)
{
    if (!HasMorePages(sweep, trace))
        return false;
    if (trace) {
        const double dx = Puls::trace(trace)->XInterval;
        double a = 0, b = 0;
        OsciWindow::GetXRange(a, b);
        // Trims the page width to a whole number of sample intervals: a width of 0.1005 at 0.001
        // becomes 100 intervals.
        const double n = std::trunc((b - a) / dx);
        OsciWindow::SetXRange(0, n * dx);
    }
    OsciWindow::SetXScaleFactor(std::max(1.0, OsciWindow::XScaleFactor() + 1));
    OsciWindow::RefreshRangeItems();
    return true;
}

bool TraceRange(TreeNode, TreeNode, TreeNode trace, const float*& samples, int32_t& start, int32_t& count)
{
    start = count = 0;
    samples = trace ? TraceTable::TraceData(trace, true) : nullptr;
    if (!samples)
        return false;
    const Puls::TraceRec* r = Puls::trace(trace);
    const double dx = r->XInterval;
    if (!(dx > 0))
        return false;
    const int64_t first = std::max<int64_t>(0, r->LoadedFirst);
    const int64_t loaded = std::max<int64_t>(0, r->LoadedPoints);
    double xMin = 0, xMax = 0;
    TraceTable::GetXRange(r->TraceSlot, xMin, xMax);
    // Converts the display edge to a sample number and then to an index in the loaded part. With
    // first 1000, interval 0.001 and a display from 1.2 to 1.3, s is 200, end is 300 and count
    // becomes 100, provided that many samples are loaded.
    const int64_t s = std::max<int64_t>(0, std::llround(xMin / dx) - first);
    if (s >= loaded)
        return false;
    int64_t end = std::min<int64_t>(std::llround(xMax / dx) - first, loaded);
    int64_t n = end - s;
    n = std::min<int64_t>(n, int64_t(r->DataPoints) - first);
    n = std::min<int64_t>(n, loaded);
    start = int32_t(s);
    count = int32_t(std::max<int64_t>(0, n));
    return true;
}

// More than a query: a trace that is included but not shown is also noted as left out, which
// StartExport reports at the end.
bool IsExportable(TreeNode trace)
{
    if (!trace)
        return false;
    if (!TraceTable::IsTraceShown(trace)) {
        // A trace of the sweep the oscilloscope does not show is left out: said at the end.
        if (PulsTree::IsIncluded(trace) && !PulsTree::IsParamXTrace(trace) && !PulsTree::IsExcluded(trace))
            ExportUtil::NoteLeftOut(trace);
        return false;
    }
    return TraceTable::TraceData(trace, false) != nullptr;
}

const float* ParamXSamples(TreeNode sweep, TreeNode yTrace, int32_t& count)
{
    count = 0;
    TreeNode x = PulsTree::ParamXTraceOf(sweep, yTrace);
    // The X trace is no shown trace: selecting the Y trace for the next page leaves it on the
    // page before unless it is loaded for the page on display here.
    if (!x || !TraceTable::LoadTrace(x))
        return nullptr;
    const float* data = TraceTable::TraceData(x, false);
    if (!data)
        return nullptr;
    const Puls::TraceRec* xr = Puls::trace(x);
    const Puls::TraceRec* yr = Puls::trace(yTrace);
    // Aligns the two loaded parts. If Y starts at sample 100 and X at 80, shift is 20 and the
    // returned pointer begins at X sample 100. An X part that starts later than Y cannot serve Y's
    // first samples and gives null.
    const int64_t shift = std::max<int64_t>(0, yr->LoadedFirst) - std::max<int64_t>(0, xr->LoadedFirst);
    if (shift < 0 || shift >= xr->LoadedPoints)
        return nullptr;
    count = int32_t(std::min<int64_t>(xr->LoadedPoints - shift, yr->LoadedPoints));
    return data + shift;
}

bool Export()
{
    State& s = state();
    if (!ChooseExportFile("ASCII export file", ".asc"))
        return false;
    if (!ExportUtil::OpenFile()) {
        ExportUtil::Message("Opening ASCII file", true, true);
        return false;
    }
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
    // The analysis over all series follows once, after the whole walk, and only for exports of a
    // series or higher.
    if (ok && s.level >= 0 && s.level <= 2 && OnlineExport::HasAnalysis(nullptr, 2))
        ok = OnlineExport::ExportAnalysis(nullptr, 2);
    // CloseFile stands before the "&&" so that the file is closed after a failure too; its
    // argument tells whether the content is complete.
    ok = ExportUtil::CloseFile(ok && s.ok) && ok;
    if (ok && s.ok)
        Replay::AdjustTreeLevel(s.level);
    else
        ExportUtil::Message("Problems generating ASCII data.", false, true);
    Control::PopOperation();
    return ok && s.ok;
}

namespace {
// Written by the analysis and cleared by the exports, both on the core thread; atomic so that
// a look from elsewhere reads a whole value.
std::atomic<int64_t> gAnalysisLines{0};
} // namespace

void CountLine() { ++gAnalysisLines; }
void ClearLineCount() { gAnalysisLines = 0; }
int64_t LineCount() { return gAnalysisLines; }

} // namespace AsciiExport

/*
 * Collects matrix bytes in a memory buffer and passes them to a file that replaces an earlier one
 * only when Close commits it. A matrix is a header that declares its size, followed by exactly
 * rows times columns doubles, column after column; then come Flush and MarkComplete. The first
 * failed write sets a flag that turns later writes into no-ops until Reset, so callers may write
 * freely and ask Failed at the end. WriteTrace follows this order for one trace and cuts the file
 * back when a column comes out short.
 */
#include "export/MatFile.h"

#include "export/AsciiExport.h"
#include "export/ExportUtil.h"
#include "export/MatExport.h"

#include "acquisition/StimSweep.h"
#include "acquisition/TraceTable.h"
#include "base/DateTime.h"
#include "settings/Settings.h"
#include "trees/PulsTree.h"
#include "trees/StimPool.h"

#include "base/ReplacingFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace MatFile {

namespace {

// The writer's own buffer: trace loading between two flushes cannot touch the bytes waiting
// in it.
constexpr size_t kBufferSize = 1 << 16;
std::vector<char> g_buffer;
// Bytes waiting in g_buffer; they are not yet counted in g_flushed.
size_t g_fill = 0;
bool g_failed = false;
ReplacingFile g_file;   // replaces an earlier file of its name only when closed whole
int64_t g_flushed = 0;        // bytes in the file
int64_t g_lastComplete = 0;   // end of the last complete matrix

template <class T>
void WriteLittle(T value)
{
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    // The file is little-endian whatever the machine.
    const uint16_t probe = 1;
    // The first byte of the 16-bit value 1 is 1 on a little-endian machine; anything else means
    // the bytes must be turned round.
    if (*reinterpret_cast<const unsigned char*>(&probe) != 1)
        std::reverse(bytes, bytes + sizeof(T));
    WriteBytes(bytes, sizeof(T));
}

TreeNode SequenceOf(TreeNode series)
{
    TreeNode first = Tree::firstChild(series);
    // The first sweep's own stimulus index has priority; the series' index serves when there are
    // no sweeps yet.
    const int32_t index = first ? Puls::sweep(first)->StimCount : Puls::series(series)->StimIndex;
    return StimBndl::Sequence(index);
}

// Selects the trace on the first page and gives its displayed samples.
bool FirstPage(TreeNode group, TreeNode series, TreeNode sweep, TreeNode trace, const float*& samples, int32_t& f,
               int32_t& c)
{
    // The X column and the value column each page through the trace, so paging must restart or the
    // second column would begin where the first one stopped.
    AsciiExport::ResetPaging();
    return TraceTable::SelectTrace(group, series, sweep, trace, true)
           && AsciiExport::TraceRange(series, sweep, trace, samples, f, c);
}

// The rows of a trace matrix and the first point and count of its first page.
void RowCount(TreeNode trace, int32_t& c, int32_t& f, int32_t& rows)
{
    if (!ExportUtil::state().fullSweeps) {
        rows = c;
        return;
    }
    const Puls::TraceRec* r = Puls::trace(trace);
    // In full-sweep mode the displayed range is widened to start at the first loaded sample. With
    // f = 100, c = 900 and 5000 data points on a partly loaded trace, c becomes 1000, f becomes 0
    // and rows 5000; the remaining 4000 come from later pages.
    if (r->LoadedPoints < r->DataPoints)
        c += f;
    else
        c = r->DataPoints;
    f = 0;
    rows = r->DataPoints;
}

// The values of a trace (or of the parametric X trace of yTrace), page after page in
// full-sweep mode; false unless exactly rows values were written.
bool WriteTraceColumn(TreeNode group, TreeNode series, TreeNode sweep, TreeNode trace, bool xOfParametric,
                      int32_t rows)
{
    const float* samples = nullptr;
    int32_t f = 0, c = 0;
    if (!FirstPage(group, series, sweep, trace, samples, f, c))
        return false;
    int32_t unused = 0;
    RowCount(trace, c, f, unused);
    int64_t due = rows;
    for (;;) {
        const float* values = samples;
        int32_t available = c;
        if (xOfParametric) {
            int32_t xCount = 0;
            values = AsciiExport::ParamXSamples(sweep, trace, xCount);
            if (!values)
                return false;
            // The X trace may hold fewer samples than the page. With c = 1000, f = 0 and xCount =
            // 800, n is 800, which is less than c, so the loop ends with values still due and the
            // result is false.
            available = std::min(c, std::max(0, xCount - f));
        }
        const int32_t n = int32_t(std::min<int64_t>(available, due));
        for (int32_t k = 0; k < n; ++k)
            WriteDouble(double(values[f + k]));
        due -= n;
        // Without full sweeps rows equals c, so nothing is due after the first page and NextPage
        // is not called.
        if (g_failed || due <= 0 || n < c || !AsciiExport::NextPage(sweep, trace))
            break;
        Flush();
        if (!TraceTable::SelectTrace(group, series, sweep, trace, true)
            || !AsciiExport::TraceRange(series, sweep, trace, samples, f, c))
            break;
    }
    return !g_failed && due == 0;
}

} // namespace

bool Open(const char* path)
{
    if (!g_file.open(QString::fromLocal8Bit(path))) {
        ExportUtil::SetFileError(g_file.errorString());
        return false;
    }
    g_buffer.resize(kBufferSize);
    g_flushed = g_lastComplete = 0;
    // Names must be unique within one file only, so the set is emptied for each new file.
    MatExport::ClearNames();
    Reset();
    WriteHeader();
    Flush();
    // The mark now stands behind the 128-byte file header (124 + 2 + 2), so a cut during the first
    // matrix still leaves that header.
    MarkComplete();
    return true;
}

void Reset()
{
    g_fill = 0;
    g_failed = false;
}

bool Failed() { return g_failed; }
bool IsOpen() { return g_file.isOpen(); }

void WriteHeader()
{
    char text[124];
    std::memset(text, ' ', sizeof text);
    char date[40] = {};
    DateTime::DateText(DateTime::Now(), date, int32_t(sizeof date) - 1, true, true);
    const std::string head = std::string("MATLAB 5.0 MAT-file, Created by Yelm on: ") + date;
    std::memcpy(text, head.data(), std::min(head.size(), sizeof text));
    WriteBytes(text, sizeof text);
    WriteInt16(256);
    // 19785 is 0x4D49, the letters "MI"; stored low byte first they read "IM", which tells a
    // MAT-file reader that the file is little-endian.
    WriteInt16(19785);
}

void WriteMatrixHeader(int32_t rows, int32_t columns, const std::string& name)
{
    const int32_t n = int32_t(name.size());
    const int32_t p = PadTo8(n);
    const int32_t d = rows * 8 * columns;
    // The second number is the size of all that follows it: 48 bytes of flags, dimensions and
    // tags, the padded name and the data. For 1000 rows, 2 columns and a 13-letter name, p is 3, d
    // is 16000 and the size 16064. Doubles end on an 8-byte boundary, so the data needs no
    // padding.
    for (int32_t v : {14, 48 + n + p + d, 6, 8, 6, 0, 5, 8, rows, columns, 1, n})
        WriteInt32(v);
    WriteBytes(name.data(), size_t(n));
    static const char zeros[8] = {};
    WriteBytes(zeros, size_t(p));
    WriteInt32(9);
    WriteInt32(d);
}

void WriteDouble(double value) { WriteLittle(value); }
void WriteInt32(int32_t value) { WriteLittle(value); }
void WriteInt16(int16_t value) { WriteLittle(value); }

void WriteBytes(const void* source, size_t count)
{
    if (g_failed || count == 0)
        return;
    if (g_buffer.size() < kBufferSize)
        g_buffer.resize(kBufferSize);
    // The bytes are copied in one piece after the flush, so count must not exceed kBufferSize.
    if (g_buffer.size() < g_fill + count) {
        Flush();
        if (g_failed)
            return;
    }
    std::memcpy(g_buffer.data() + g_fill, source, count);
    g_fill += count;
}

// Bytes needed to reach the next multiple of 8: 13 gives 3, while 16, zero and negative lengths
// give 0.
int PadTo8(int64_t length) { return length % 8 <= 0 ? 0 : int(8 - length % 8); }

void Flush()
{
    if (g_failed || g_fill == 0)
        return;
    // A partial write counts as a failure, since the rest of the matrix would land at the wrong
    // offset.
    if (!g_file.isOpen() || g_file.write(g_buffer.data(), qint64(g_fill)) != qint64(g_fill)) {
        ExportUtil::SetFileError(g_file.errorString());
        g_failed = true;
        return;
    }
    g_flushed += int64_t(g_fill);
    Reset();
}

bool Close(bool whole)
{
    if (!g_file.isOpen())
        return true;
    // A cut file (a stop, a failed write) is never committed: the earlier file stays.
    if (whole) {
        Flush();
        whole = !g_failed;
    }
    if (!ExportUtil::CommitExportFile(g_file, whole)) {
        // The message is for a commit that was wanted and went wrong; a discarded export is
        // reported by the caller.
        if (whole)
            ExportUtil::Message("Closing MATH file", true, true);
        return false;
    }
    return true;
}

void MarkComplete()
{
    if (!g_failed)
        g_lastComplete = g_flushed + int64_t(g_fill);
}

bool CutToLastComplete()
{
    g_fill = 0;
    g_failed = true;   // nothing more of this export is written
    if (!g_file.isOpen())
        return false;
    // The seek is needed because shrinking the file does not by itself put the write position at
    // the new end.
    return g_file.resize(g_lastComplete) && g_file.seek(g_lastComplete);
}

bool WriteTrace(const std::string& name, TreeNode group, TreeNode series, TreeNode sweep, TreeNode trace)
{
    const float* samples = nullptr;
    int32_t f = 0, c = 0, rows = 0;
    // Failing here, before the matrix header, leaves nothing to cut.
    if (!FirstPage(group, series, sweep, trace, samples, f, c))
        return false;
    RowCount(trace, c, f, rows);
    const Puls::TraceRec* r = Puls::trace(trace);
    const bool stimulus = Settings::values().exportStimulus;
    const bool parametric = PulsTree::IsParamYTrace(trace);
    const int64_t s = std::max<int64_t>(0, r->LoadedFirst);
    const double dx = r->XInterval;
    const double x0 = ExportUtil::TraceXOrigin(series, sweep, trace) + r->TimeOffset;
    const int n = std::max(1, Puls::sweep(sweep)->SweepCount);
    WriteMatrixHeader(rows, stimulus ? 3 : 2, name);
    bool ok = true;
    if (parametric)
        ok = WriteTraceColumn(group, series, sweep, trace, true, rows);
    else
        for (int32_t k = 0; k < rows; ++k)
            WriteDouble(x0 + dx * double(s + f + k));
    ok = ok && WriteTraceColumn(group, series, sweep, trace, false, rows);
    if (ok && stimulus) {
        TreeNode sequence = SequenceOf(series);
        TreeNode channel = sequence ? StimSweep::TraceStimChannel(trace, sequence) : nullptr;
        for (int32_t k = 0; k < rows; ++k) {
            double value = 0;
            char unit[8] = {};
            // A point without a usable stimulus value is written as 0 and not skipped, so the
            // third column keeps its declared length.
            if (!channel
                || !StimSweep::StimulusValueAt(dx, channel, sequence, n, int(s + f + k), value, unit,
                                               int(sizeof unit) - 1)
                || !std::isfinite(value))
                value = 0;
            WriteDouble(value);
        }
    }
    if (!ok) {
        // A matrix shorter than its header makes the whole file unreadable.
        CutToLastComplete();
        return false;
    }
    // Flushing first means the mark moves only when the matrix has reached the file.
    Flush();
    MarkComplete();
    return !g_failed;
}

} // namespace MatFile

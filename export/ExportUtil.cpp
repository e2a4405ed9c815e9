/*
 * Carries what the export writers share: one state object, a buffered output file, the message
 * line, number formatting and the time origin of a trace. Bytes collect in g_pending until 64 KiB
 * are there, then FlushFile passes them to the open file; the first failed write clears ok, and
 * from then on WriteBytes drops what it is given. The usual order is OpenFile, many WriteBytes,
 * then CloseFile, which either commits the new file or discards it. The ok flag has to be set
 * before the first write, since OpenFile does not set it.
 */
#include "export/ExportUtil.h"

#include "app/Alert.h"
#include "app/CoreProgram.h"
#include "base/DateTime.h"
#include "settings/Settings.h"
#include "trees/RecordingRecords.h"
#include "trees/TreeWalk.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

namespace ExportUtil {

namespace {

QString g_fileError;
std::string g_pending;
constexpr size_t kBlock = 1 << 16;

} // namespace

State& state()
{
    static State s;
    return s;
}

// Leaves ok false, so nothing can be written until a caller sets it again. The overwrite switch is
// not touched and keeps the caller's choice.
void ResetState()
{
    State& s = state();
    s.file.discard();
    s.referenceTime = 0;
    s.level = 0;
    s.path.clear();
    s.baseName.clear();
    s.igorPathName.clear();
    s.methodName.clear();
    s.line.clear();
    s.message.clear();
    s.graphCount = 0;
    s.busy = s.ok = s.rawAccess = s.fullSweeps = false;
    s.firstBlock = true;
}

void SetFileError(const QString& text) { g_fileError = text; }

bool OpenFile()
{
    State& s = state();
    g_pending.clear();
    g_pending.reserve(kBlock);
    if (!s.file.open(QString::fromLocal8Bit(s.path))) {
        SetFileError(s.file.errorString());
        return false;
    }
    return true;
}

void WriteBytes(const char* bytes, size_t count)
{
    State& s = state();
    if (!s.ok)
        return;
    g_pending.append(bytes, count);
    if (g_pending.size() >= kBlock)
        FlushFile();
}

bool FlushFile()
{
    State& s = state();
    if (!s.ok) {
        g_pending.clear();
        return false;
    }
    if (g_pending.empty())
        return true;
    // A short write counts as a failure, like a file that is not open. The buffer is emptied in
    // either case, so the same bytes are never sent twice.
    if (!s.file.isOpen() || s.file.write(g_pending.data(), qint64(g_pending.size())) != qint64(g_pending.size())) {
        SetFileError(s.file.errorString());
        s.ok = false;
    }
    g_pending.clear();
    return s.ok;
}

bool CloseFile(bool whole)
{
    State& s = state();
    if (!s.file.isOpen()) {
        g_pending.clear();
        return true;
    }
    // When the export is not whole, the comma expression empties the buffer and yields false, so
    // the remaining bytes are not written to a file that is about to be discarded.
    const bool flushed = whole ? FlushFile() : (g_pending.clear(), false);
    return CommitExportFile(s.file, flushed);
}

bool CommitExportFile(ReplacingFile& file, bool whole)
{
    // With no file open there is nothing to commit or discard, so the caller's verdict is passed
    // back unchanged.
    if (!file.isOpen())
        return whole;
    const QString path = QString::fromLocal8Bit(state().path);
    if (!whole) {
        file.discard();
        SayNotWritten(path);
        return false;
    }
    if (!file.commit()) {
        SetFileError(file.errorString());
        SayNotWritten(path);
        return false;
    }
    return true;
}

void SayNotWritten(const QString& path)
{
    const QString why = TreeWalk::AbortRequested() ? QStringLiteral("stopped") : QStringLiteral("failed");
    CoreProgram::error(QStringLiteral("Export %1: \"%2\" was not written; an earlier file of that name is kept as it was.")
                           .arg(why, path));
}

void DiscardFile()
{
    g_pending.clear();
    state().file.discard();
}

bool Message(const char* text, bool withFileError, bool critical)
{
    State& s = state();
    s.message = QByteArray(text ? text : "");
    if (withFileError)
        s.message += ": " + g_fileError.toLatin1();
    const QString m = QString::fromLatin1(s.message);
    // A critical message is one critical entry of the error log, not an error line as well.
    if (critical) {
        CoreProgram::critical(m);
        Alert::Beep();
    } else {
        CoreProgram::error(m);
    }
    return false;
}

void AppendScientific(std::string& line, double value, int w)
{
    // Seven characters go to the sign, the leading digit, the point and an exponent such as E+00.
    // Width 16 thus leaves 9 decimals: -1.5 becomes "-1.500000000E+00", exactly 16 characters.
    if (w <= 6) {
        line.append(size_t(std::max(w, 0)), '*');
        return;
    }
    // Built in place: a line of numbers allocates nothing beyond the line's own growth.
    // Finite values take the shortest route to the correctly rounded digits (the same digits
    // the C library prints, at a fraction of its cost); NaN and infinities keep its texts.
    char raw[64];
    int n = -1;
    if (std::isfinite(value)) {
        const std::to_chars_result r =
            std::to_chars(raw, raw + sizeof raw - 1, value, std::chars_format::scientific, w - 7);
        if (r.ec == std::errc()) {
            n = int(r.ptr - raw);
            raw[n] = 0;
        }
    }
    if (n < 0)
        n = std::snprintf(raw, sizeof raw, "%.*E", w - 7, value);
    // snprintf returns the length it wanted, which can exceed the buffer; the clamp keeps n within
    // what raw really holds.
    n = std::max(0, std::min(n, int(sizeof raw) - 1));
    // The exponent (its letter is a few characters from the end) as two digits at least and
    // without further leading zeros, whatever width the C library gives it.
    int e = n - 1;
    while (e > 0 && e > n - 8 && raw[e] != 'e' && raw[e] != 'E')
        --e;
    if (e > 0 && (raw[e] == 'e' || raw[e] == 'E')) {
        raw[e] = 'E';
        // Skips the exponent letter and its sign. Of "E+005" the three digits lose one zero and
        // become "E+05"; the loop stops at two digits, so "E+00" stays.
        char* digits = raw + e + 2;
        while (raw + n - digits > 2 && *digits == '0') {
            std::memmove(digits, digits + 1, size_t(raw + n - digits));
            --n;
        }
    }
    if (n < w)
        line.append(size_t(w - n), ' ');
    line.append(raw, size_t(n));
}

void AppendInteger(std::string& line, int64_t value, int w)
{
    char digits[32];
    const int n = int(std::to_chars(digits, digits + sizeof digits, static_cast<long long>(value)).ptr - digits);
    if (n < w)
        line.append(size_t(w - n), ' ');
    line.append(digits, size_t(n));
}

// Uses the numbers stored in the records, not the positions in the tree: group 2, series 5, sweep
// 1 and trace slot 3 give "2_5_1_3", and a null series gives just "2".
void AppendPathNumbers(std::string& line, TreeNode group, TreeNode series, TreeNode sweep, TreeNode trace)
{
    if (!group)
        return;
    AppendInteger(line, Puls::group(group)->GroupCount, 0);
    if (!series)
        return;
    line += '_';
    AppendInteger(line, Puls::series(series)->SeriesCount, 0);
    if (!sweep)
        return;
    line += '_';
    AppendInteger(line, Puls::sweep(sweep)->SweepCount, 0);
    if (!trace)
        return;
    line += '_';
    AppendInteger(line, Puls::trace(trace)->TraceSlot, 0);
}

double TraceStartTime(TreeNode series, TreeNode sweep, TreeNode trace)
{
    if (!sweep)
        return 0;
    const Puls::SweepRec* w = Puls::sweep(sweep);
    double t = 0;
    switch (Settings::values().exportTime) {
    case 1:
        t = DateTime::TimeOfDay(w->Time) - (series ? DateTime::TimeOfDay(Puls::series(series)->Time) : 0.0);
        break;
    case 2: t = DateTime::TimeOfDay(w->Timer); break;
    case 3: {
        State& s = state();
        // The first sweep asked for becomes the zero point, so its own time is 0 and later sweeps
        // count from it for as long as referenceTime stays above zero.
        if (s.referenceTime <= 0)
            s.referenceTime = w->Time;
        t = DateTime::TimeOfDay(w->Time) - DateTime::TimeOfDay(s.referenceTime);
        break;
    }
    default: return 0;
    }
    if (trace && !Puls::trace(trace)->UseXStart)
        t += Puls::trace(trace)->XStart;
    return t;
}

double TraceXOrigin(TreeNode series, TreeNode sweep, TreeNode trace)
{
    const Puls::TraceRec* r = Puls::trace(trace);
    if (!r->UseXStart)
        return TraceStartTime(series, sweep, trace);
    // Every recorded trace carries the flag with its data start as X-start; its axis is still
    // the sweep's time, in seconds.
    if (FieldText(r->XUnit, int(sizeof r->XUnit)) != "s")
        return r->XStart;
    // The null trace asks for the sweep's time alone. With an X-start of 0.2 s in a sweep that
    // begins at 3 s, the origin is 3.2 s.
    return r->XStart + TraceStartTime(series, sweep, nullptr);
}

namespace {
// A set, because the walk over several pages can note the same trace repeatedly while it must
// count once.
std::set<TreeNode> g_leftOut;
} // namespace

void NoteLeftOut(TreeNode trace)
{
    if (trace)
        g_leftOut.insert(trace);
}

void ClearLeftOut() { g_leftOut.clear(); }

int32_t LeftOutCount() { return int32_t(g_leftOut.size()); }

std::string FieldText(const char* field, int capacity)
{
    // A field filled to its capacity has no NUL, so the search is bounded and the whole field is
    // then taken.
    const void* end = std::memchr(field, 0, size_t(capacity));
    return std::string(field, end ? size_t(static_cast<const char*>(end) - field) : size_t(capacity));
}

} // namespace ExportUtil

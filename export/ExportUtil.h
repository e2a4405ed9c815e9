#pragma once
// The state every export writer shares (busy, level, ok, the open export file, its path and
// the line being built), the export's message line, the number fields of export files,
// numbered node names and the X origin of an exported trace. Core thread only.
#include "base/ReplacingFile.h"
#include "trees/TreeNode.h"

#include <QtCore/QByteArray>

#include <cstdint>
#include <string>

namespace ExportUtil {

// Kinds of ExportTarget_Setup.
enum Kind : uint8_t { kAscii = 0, kIgor = 1, kMatlab = 2, kMetafile = 3, kPrint = 4 };

struct State {
    bool busy = false;
    bool fullSweeps = false;
    // Set by the caller (a protocol's export step): the path was made for this export and may
    // replace an existing file, so no file dialog is shown.
    bool overwrite = false;
    bool firstBlock = true;
    bool ok = false;
    int32_t level = 0;
    ReplacingFile file;        // the export file while a writer has it open
    QByteArray path;           // 8-bit path of the export file, kept from one export to the next
    QByteArray baseName;       // file name without folder and extension
    QByteArray igorPathName;
    QByteArray methodName;
    // The line being built. It grows as a line needs (a sweep with many traces makes long
    // lines) and keeps its capacity, so building lines allocates nothing once it has grown.
    std::string line;
    QByteArray message;
    int32_t graphCount = 0;
    bool rawAccess = false;
    double referenceTime = 0;
};
State& state();

void ResetState();

// Writes text (with ": " and the last file error when asked) to the notebook's error pane;
// a critical message also becomes a critical entry and sounds the beep. Always false.
bool Message(const char* text, bool withFileError, bool critical);
// The text of the last error of the export file.
void SetFileError(const QString& text);

// The export file of the text writers: bytes are collected and written in large blocks; a
// failed write clears ok, and nothing is written after it. The file replaces an earlier one of
// its name only when it is closed whole; until then, and after a failed write, the earlier
// file stays as it was.
bool OpenFile();
void WriteBytes(const char* bytes, size_t count);
bool FlushFile();
// Flushes the file and, when the export ran `whole`, puts it in place of the earlier one;
// false when the export was not whole or a write or the replacement failed: the earlier file
// is then kept as it was and the error log says that the new one was not written.
bool CloseFile(bool whole);
// Drops the file being written; the earlier file stays.
void DiscardFile();
// The one ending of every export file (the text writers' and the MAT-file): a whole export
// replaces the earlier file of its name, a stopped or failed one is thrown away with a line
// that names it as not written. False unless the new file is in place.
bool CommitExportFile(ReplacingFile& file, bool whole);
// The line of an export file that was not written: stopped by the user or failed.
void SayNotWritten(const QString& path);

// Number fields. Scientific: "%.*E" with w - 7 digits, the exponent of at least two digits
// whatever the C library prints, right-aligned in w; longer texts whole; w <= 6 gives w '*'.
void AppendScientific(std::string& line, double value, int w);
// Integer: right-aligned in w characters; w = 0 just the digits.
void AppendInteger(std::string& line, int64_t value, int w);

// "g_s_w_t" of the counts along the path (each node may be null and ends the list).
void AppendPathNumbers(std::string& line, TreeNode group, TreeNode series, TreeNode sweep, TreeNode trace);

// The X value of the trace's first sample before its sample offset, by ExportTime_Setup.
double TraceStartTime(TreeNode series, TreeNode sweep, TreeNode trace);
// The X origin the writers give a trace: its X-start where that is an axis of its own (a
// spectrum), else the time base's start (TraceStartTime). A recorded trace keeps its X-start
// as its place in the sweep and still follows the time base.
double TraceXOrigin(TreeNode series, TreeNode sweep, TreeNode trace);

// Traces of the exported sweeps that the oscilloscope does not show and that the writers
// therefore leave out: noted while they walk, said once when the export ends.
void NoteLeftOut(TreeNode trace);
void ClearLeftOut();
int32_t LeftOutCount();

// Latin-1 text of a stored field (labels, units): its bytes up to the first NUL.
std::string FieldText(const char* field, int capacity);

} // namespace ExportUtil

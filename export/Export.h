#pragma once
// The export command: checks the request, prepares the export state (level, full sweeps, the
// displayed range) and hands the recording tree's current node to the writer of the
// configured kind (ASCII, Igor text, MATLAB). Also the state its callers set: the path of the next export
// file and the overwrite and full-sweep switches. Core thread only.
#include <QtCore/QString>

namespace Export {

// The path buffer holds 255 characters; a longer path is refused when set.
constexpr int kMaxPath = 255;

QString Path();
bool SetPath(const QString& path);
// With overwrite set (a protocol's export step) the path is taken without a file dialog.
bool Overwrite();
void SetOverwrite(bool on);
bool FullSweep();
void SetFullSweep(bool on);

// Runs one export with the current settings; true when the writer wrote its file (the
// metafile and print kinds write none and answer true after their checks).
bool StartExport();
// StartExport as the print kind, with traces and analysis graphs on for the one call.
void PrintTarget();
// Closes the export file when it is still open (teardown).
void CloseFile();
// Clears the export state (start-up).
void Reset();

} // namespace Export

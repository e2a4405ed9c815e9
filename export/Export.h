#pragma once
// The export module's entry and state: the path of the next export file, the overwrite and
// full-sweep switches, and StartExport, which checks the request and hands the selected
// node to the writer of the configured format.
#include <QtCore/QString>

#include <functional>

typedef void* TreeNode;

namespace Export {

// The path buffer holds 255 characters; a longer path is refused when set.
constexpr int kMaxPath = 255;

QString Path();
bool SetPath(const QString& path);
bool Overwrite();
void SetOverwrite(bool on);
bool FullSweep();
void SetFullSweep(bool on);
// Whether the oscilloscope overlays its traces (full sweeps are exported only then).
void SetOverlayTraces(bool on);

// Writes node to path in the configured format; true when the file was written.
using Writer = std::function<bool(const QString& path, TreeNode node, bool fullSweep, bool overwrite)>;
// The writer of the configured export formats; unset, nothing can be written.
void SetWriter(Writer writer);

// Exports the recording tree's current node to the export path. Refuses, with the message
// shown, while an export runs, when neither traces nor analysis are to be exported, without
// a current node, for full sweeps to a metafile or without overlaid traces.
bool StartExport();

} // namespace Export

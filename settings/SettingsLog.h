#pragma once
// Where the settings layer sends its notebook lines. The notebook is a higher
// layer; until it installs its own sink the lines go to the debug output.
#include <QString>
#include <functional>

namespace SettingsLog {

enum class Level { Plain, Error, Critical };
using Sink = std::function<void(Level, const QString&)>;

// Replaces the sink; an empty sink restores the debug output.
void SetSink(Sink sink);
void Note(const QString& line);
void Error(const QString& line);

} // namespace SettingsLog

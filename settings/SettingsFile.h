#pragma once
// The program settings group of the settings INI file: writer and reader.
#include "settings/SettingsRecords.h"

#include <QString>

class QSettings;

namespace Settings {

// Writes every program setting into the application group of file, replacing
// the group's keys and keeping every other group. False (with an error line)
// when the group cannot be named or the file cannot be written.
bool StoreSettings(const QString& file);

enum class LoadResult {
    Loaded,     // the application group was read
    NoSettings, // missing file or no keys of the group: every setting kept
    Failed,     // the file could not be read: every setting kept, error line written
    Damaged     // the file holds a value that cannot be read safely: it is moved aside under a
                // name of its own, every setting kept, error line written
};

// Reads every program setting from file. A missing key, or a value that does
// not fit its setting, keeps the setting's current value. Values that size
// buffers or index fixed tables are clamped afterwards, one line each.
// A damaged file: `damage`, when given, gets the line for the user, naming the file and
// where it was kept.
LoadResult LoadSettings(const QString& file, QString* damage = nullptr);

// One user-parameter record as a group of ten keys.
void WriteUserParam(QSettings& settings, const QString& group, const UserParamRec& rec);
void ReadUserParam(QSettings& settings, const QString& group, UserParamRec& rec);

} // namespace Settings

#pragma once
// Looks at the bytes of a settings file before QSettings reads it. QSettings turns a value
// written as "@Variant(...)" (or "@DateTime(...)") into a QVariant by reading the bytes as a data
// stream, trusting every count in them: one damaged count makes it allocate gigabytes (and
// throw), other damage makes it read types that cannot be read from a file at all. Every such
// value in the file, in every group, is read here first by the rules QSettings unescapes a
// value by, and is sound only if it holds types that can be stored with counts that fit in the
// bytes that follow them.
#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace Settings {

// Empty when every stored value of the file can be read safely; otherwise what is damaged
// (the key and why), for the user.
QString SettingsFileDamage(const QByteArray& file);

} // namespace Settings

#pragma once
// Pushing written bytes through to the disk: an experimenter's recording must survive a power
// cut, not only a crash of the program, once the bundle says it is stored.
#include <QString>

class QFileDevice;

namespace DiskSync {

// Flushes the device's buffer and the system's cache of the file. True for a null or closed
// device (nothing to push).
bool file(QFileDevice* device);
// Makes renames and new entries in the folder durable.
bool folder(const QString& path);

} // namespace DiskSync

#pragma once
// The folder of a batch link the program obeys. Whoever can write the folder, or rename a
// folder above it, drives the program: the link's messages carry no proof of their sender.
// The folder is checked from the root down, one open folder at a time, and the link's files
// are then opened relative to the checked folder, never through its path again.
#include <QtCore/QString>

namespace Batch {

// Opens `path` (absolute, or relative to the working folder) and returns its descriptor, or -1
// with the reason in `why`. Refused: a folder that is missing, is reached through a symbolic
// link, is not the user's, or that others can write; and one inside a folder that others can
// write (unless that one is sticky) or that belongs to someone but the user or root.
int OpenLinkFolder(const QString& path, QString& why);

}  // namespace Batch

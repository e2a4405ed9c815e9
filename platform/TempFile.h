// A private scratch file that lives while its handle is open.
#pragma once

namespace platform {

constexpr int kInvalidFile = -1;

// Creates (or takes over) the file `name` inside the user's own temporary folder
// ($TMPDIR or /tmp, sub-folder "quellograph-<uid>", mode 0700, owned by the user).
// The file is created exclusively and locked; a file left behind by a process that
// ended is unlocked and is taken over and emptied. Writes go straight to the disk.
// Returns an open descriptor, or kInvalidFile when the folder is unsafe, the name holds
// a folder separator or another process holds the file.
int OpenPrivateTempFile(const char* name);

// Removes the file and closes the descriptor; kInvalidFile is ignored.
void ClosePrivateTempFile(int file);

// The user's private temporary folder with its trailing '/', created on demand; empty
// when it cannot be made safely.
const char* PrivateTempFolder();

}  // namespace platform

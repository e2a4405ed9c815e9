// Loading a shared library by name at run time and looking up its entry points.
#pragma once

namespace platform {

// Opaque handle of a loaded library; null when nothing is loaded.
using LibraryHandle = void*;

// Loads the library known by the bare name (no folder, no ending), e.g. "PLIX2Lattice".
// The program's own folder is searched first, then the system's library path; the
// current directory is never searched, so a file dropped there cannot be loaded instead.
// Returns null when the name is empty, holds a folder separator or cannot be loaded.
LibraryHandle LoadLibraryByName(const char* name);

// The address of an exported symbol, or null.
void* FindSymbol(LibraryHandle library, const char* symbol);

// Releases a library loaded by LoadLibraryByName; null is ignored.
void FreeLibrary(LibraryHandle library);

}  // namespace platform

// Operating-system routines of the core: the driver binding's private scratch file and the
// interface board's FPGA programming library, loaded by name at run time.
#pragma once

#include <cstdint>

// The scratch file's handle type and its invalid value.
using TempFileHandle = int;
constexpr TempFileHandle kInvalidTempFile = -1;

// Creates the scratch file (always the same name, in the user's own temporary folder),
// exclusively, written through, removed when closed. The invalid value when it cannot be
// made or another process holds it.
TempFileHandle CreateTempFile();
void CloseTempFile(TempFileHandle file);

// 0 when the library is loaded (or already was); -1 when it cannot be loaded; -2 when it
// lacks its entry point (the library is released again).
int32_t LoadFpgaLibrary();
// Calls the entry point with the arguments unchanged; -3 when the library is not loaded.
int32_t CallFpgaLibrary(int32_t a0, int32_t a1, void* block1, int32_t length1, void* block2,
                        int32_t length2, char* text, int32_t textSize);
void FreeFpgaLibrary();

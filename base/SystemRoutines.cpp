#include "base/SystemRoutines.h"

#include "platform/Library.h"
#include "platform/TempFile.h"

namespace {

// The system's temporary-file name for the prefix "YELM" and the unique number 123.
constexpr const char* kTempName = "YEL7B.tmp";
constexpr const char* kFpgaLibrary = "PLIX2Lattice";
constexpr const char* kFpgaEntry = "PLIX2Lattice";

using FpgaEntry = int32_t (*)(int32_t, int32_t, void*, int32_t, void*, int32_t, char*, int32_t);

platform::LibraryHandle g_library = nullptr;
FpgaEntry g_entry = nullptr;

}  // namespace

TempFileHandle CreateTempFile() { return platform::OpenPrivateTempFile(kTempName); }

void CloseTempFile(TempFileHandle file) {
  if (file != kInvalidTempFile) platform::ClosePrivateTempFile(file);
}

int32_t LoadFpgaLibrary() {
  if (g_library) return 0;
  platform::LibraryHandle library = platform::LoadLibraryByName(kFpgaLibrary);
  if (!library) return -1;
  void* entry = platform::FindSymbol(library, kFpgaEntry);
  if (!entry) {
    platform::FreeLibrary(library);
    return -2;
  }
  g_library = library;
  g_entry = reinterpret_cast<FpgaEntry>(entry);
  return 0;
}

int32_t CallFpgaLibrary(int32_t a0, int32_t a1, void* block1, int32_t length1, void* block2,
                        int32_t length2, char* text, int32_t textSize) {
  if (!g_library || !g_entry) return -3;
  return g_entry(a0, a1, block1, length1, block2, length2, text, textSize);
}

void FreeFpgaLibrary() {
  if (!g_library) return;
  platform::FreeLibrary(g_library);
  g_library = nullptr;
  g_entry = nullptr;
}

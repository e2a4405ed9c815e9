/*
 * Loads shared libraries by bare name, trying the program's own folder before the system's library
 * search, and wraps symbol lookup and unloading with null checks.
 */
#include "platform/Library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

namespace platform {
namespace {

std::string ProgramFolder() {
  char path[PATH_MAX];
  // readlink adds no terminator, so one byte is kept free for it.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  path[n] = '\0';
  const char* slash = std::strrchr(path, '/');
  // The slash stays on: "/opt/app/run" gives "/opt/app/".
  return slash ? std::string(path, static_cast<size_t>(slash - path + 1)) : std::string();
}

}  // namespace

LibraryHandle LoadLibraryByName(const char* name) {
  if (!name || !*name || std::strchr(name, '/')) return nullptr;
  const std::string file = std::string("lib") + name + ".so";
  const std::string folder = ProgramFolder();
  if (!folder.empty()) {
    const std::string beside = folder + file;
    if (access(beside.c_str(), R_OK) == 0) {
      // A file that is there but fails to load falls through to the search below.
      if (void* h = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
    }
  }
  // A bare file name makes dlopen search the library path only, never the current directory.
  return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindSymbol(LibraryHandle library, const char* symbol) {
  if (!library || !symbol) return nullptr;
  return dlsym(library, symbol);
}

void FreeLibrary(LibraryHandle library) {
  if (library) dlclose(library);
}

}  // namespace platform

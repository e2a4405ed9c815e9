#include "platform/TempFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {
namespace {

std::string g_folder;

bool MakeFolder(std::string& folder) {
  const char* base = std::getenv("TMPDIR");
  if (!base || base[0] != '/') base = "/tmp";
  std::string dir = base;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  dir += "/quellograph-" + std::to_string(static_cast<unsigned long>(getuid()));
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // Someone else may have made the folder first: only our own, private, real folder will do.
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 077) != 0)
    return false;
  folder = dir + "/";
  return true;
}

}  // namespace

const char* PrivateTempFolder() {
  if (g_folder.empty() && !MakeFolder(g_folder)) g_folder.clear();
  return g_folder.c_str();
}

int OpenPrivateTempFile(const char* name) {
  if (!name || !*name || std::strchr(name, '/')) return kInvalidFile;
  const std::string folder = PrivateTempFolder();
  if (folder.empty()) return kInvalidFile;
  const std::string path = folder + name;
  const int flags = O_RDWR | O_SYNC | O_CLOEXEC | O_NOFOLLOW;
  int fd = open(path.c_str(), flags | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    if (errno != EEXIST) return kInvalidFile;
    fd = open(path.c_str(), flags);  // left behind, or in use by another process
    if (fd < 0) return kInvalidFile;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return kInvalidFile;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid() ||
      ftruncate(fd, 0) != 0) {
    close(fd);
    return kInvalidFile;
  }
  return fd;
}

void ClosePrivateTempFile(int file) {
  if (file == kInvalidFile) return;
  // Remove the name while the lock is still held, so that nobody takes over a file being closed.
  char link[64];
  char path[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", file);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n > 0) {
    path[n] = '\0';
    if (std::strncmp(path, g_folder.c_str(), g_folder.size()) == 0) unlink(path);
  }
  close(file);
}

}  // namespace platform

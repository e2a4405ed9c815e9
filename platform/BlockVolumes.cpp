/*
 * Lists the mounted volumes with their labels, and reads and writes blocks at given offsets past
 * the page cache. A volume gets its label by matching the resolved device path from the mount
 * table with the resolved links in the label directory. BlockFile holds one locked descriptor and
 * one aligned buffer, through which its transfers are copied. Open must succeed before Read or
 * Write, which otherwise return -1.
 */
#include "platform/BlockVolumes.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>

namespace platform {

namespace {

// udev writes bytes outside a safe set as "\xHH" in link names.
std::string DecodeHexEscapes(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      char hex[3] = {s[i + 2], s[i + 3], 0};
      char* end = nullptr;
      long v = strtol(hex, &end, 16);
      // Both characters must have been used as digits: \x20 becomes a blank, while \x4g stops at
      // the g and is copied unchanged.
      if (end == hex + 2) {
        out.push_back(char(v));
        i += 3;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// The mount table writes blanks and a few other bytes as three-digit octal escapes.
std::string DecodeOctalEscapes(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7' &&
        s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
      // For example \040 gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
      out.push_back(char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
      i += 3;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

// A name that cannot be resolved comes back as it is, so a lookup with it simply finds no label.
std::string RealPath(const std::string& p) {
  char buf[PATH_MAX];
  if (realpath(p.c_str(), buf) == nullptr) return p;
  return buf;
}

std::map<std::string, std::string> LabelsByDevice() {
  std::map<std::string, std::string> labels;
  const char* dir = "/dev/disk/by-label";
  DIR* d = opendir(dir);
  if (d == nullptr) return labels;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    labels[RealPath(std::string(dir) + "/" + e->d_name)] = DecodeHexEscapes(e->d_name);
  }
  closedir(d);
  return labels;
}

}  // namespace

std::vector<MountedVolume> MountedVolumes() {
  std::vector<MountedVolume> out;
  std::map<std::string, std::string> labels = LabelsByDevice();
  FILE* f = fopen("/proc/self/mounts", "r");
  if (f == nullptr) return out;
  char line[4096];
  while (fgets(line, sizeof line, f) != nullptr) {
    char dev[2048], dir[2048];
    // Splitting at blanks works because blanks inside a path are still escaped here; decoding has
    // to come afterwards.
    if (sscanf(line, "%2047s %2047s", dev, dir) != 2) continue;
    MountedVolume v;
    v.root = DecodeOctalEscapes(dir);
    // Roots end in exactly one added slash at most: /mnt/a becomes /mnt/a/, and / stays.
    if (v.root.empty() || v.root.back() != '/') v.root.push_back('/');
    auto it = labels.find(RealPath(DecodeOctalEscapes(dev)));
    if (it != labels.end()) v.label = it->second;
    out.push_back(v);
  }
  fclose(f);
  return out;
}

BlockFile::~BlockFile() {
  Close();
  free(aligned_);
}

// Closes the former file first, so a failed open leaves the object closed. A lock conflict fails
// at once instead of waiting.
bool BlockFile::Open(const std::string& path, bool exclusive) {
  Close();
  int fd = ::open(path.c_str(), O_RDWR | O_DIRECT | O_SYNC | O_CLOEXEC);
  if (fd < 0) return false;
  // Shared opens take a shared lock, so that an exclusive open waits for none of them.
  if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

// Closing the descriptor also gives up its lock. The buffer is kept for the next file.
void BlockFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// The buffer only grows. The new block is obtained before the old one is freed, so a failure
// leaves the old one usable; its contents are not carried over.
bool BlockFile::Reserve(uint32_t count) {
  if (count <= alignedSize_) return true;
  void* p = nullptr;
  if (posix_memalign(&p, 512, count) != 0) return false;
  free(aligned_);
  aligned_ = p;
  alignedSize_ = count;
  return true;
}

// Unbuffered transfers need 512-byte aligned memory; callers' buffers need not be.
int64_t BlockFile::Read(uint64_t offset, void* data, uint32_t count) {
  if (fd_ < 0 || !Reserve(count)) return -1;
  // Only the memory is aligned here; offset and count are passed on as given. The result may be
  // less than count, and just that many bytes are copied out.
  ssize_t n = pread(fd_, aligned_, count, off_t(offset));
  if (n < 0) return -1;
  memcpy(data, aligned_, size_t(n));
  return n;
}

int64_t BlockFile::Write(uint64_t offset, const void* data, uint32_t count) {
  if (fd_ < 0 || !Reserve(count)) return -1;
  memcpy(aligned_, data, count);
  ssize_t n = pwrite(fd_, aligned_, count, off_t(offset));
  return n < 0 ? -1 : n;
}

}  // namespace platform

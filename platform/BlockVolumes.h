#pragma once
// Mounted volumes with their labels, and unbuffered write-through files read and
// written in whole 512-byte blocks: what an interface that presents itself as a
// removable drive needs of the system.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct MountedVolume {
  std::string root;   // mount point with a trailing '/'
  std::string label;  // file-system label, empty when it has none
};

// The mounted file systems in mount-table order. A volume's label is taken from the
// system's by-label links of block devices; the others get an empty label.
std::vector<MountedVolume> MountedVolumes();

// A file opened for reading and writing, existing file only, without system
// buffering and with every write carried through to the device. Transfers must be
// whole 512-byte blocks at 512-byte offsets; the file aligns its own buffers.
class BlockFile {
 public:
  BlockFile() = default;
  ~BlockFile();
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;

  // exclusive: fails while anyone else holds the file open through this class, and
  // keeps them out meanwhile (advisory locks). False when the file cannot be opened.
  bool Open(const std::string& path, bool exclusive);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Bytes moved, or -1 when positioning or the transfer failed.
  int64_t Read(uint64_t offset, void* data, uint32_t count);
  int64_t Write(uint64_t offset, const void* data, uint32_t count);

 private:
  bool Reserve(uint32_t count);

  int fd_ = -1;
  void* aligned_ = nullptr;
  uint32_t alignedSize_ = 0;
};

}  // namespace platform

// Where the PLIX 2 board library meets the machine: the volumes present (each with its
// root path and label), the register file of a unit read and written in whole 512-byte
// blocks, and the pauses of the transfer thread. The system's backend uses the mounted
// volumes and unbuffered write-through files; the unit emulator (PLIX2Emulator.h) stands in
// for both volumes and time, so that the library runs without an interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct PLIX2Volume {
  std::string root;   // ends with the path separator
  std::string label;
};

// One open file of a volume. Read and Write return the bytes moved, or -1 when
// positioning or the transfer failed.
class PLIX2BlockFile {
 public:
  virtual ~PLIX2BlockFile() = default;
  // exclusive: nobody else may have the file open meanwhile.
  virtual bool Open(const std::string& path, bool exclusive) = 0;
  virtual void Close() = 0;
  virtual int64_t Read(uint64_t offset, void* data, uint32_t count) = 0;
  virtual int64_t Write(uint64_t offset, const void* data, uint32_t count) = 0;
};

class PLIX2VolumeSource {
 public:
  virtual ~PLIX2VolumeSource() = default;
  // The volumes in the system's order (drive order).
  virtual std::vector<PLIX2Volume> Volumes() = 0;
  virtual std::unique_ptr<PLIX2BlockFile> NewFile() = 0;
};

// The transfer thread's clock.
class PLIX2TimeSource {
 public:
  virtual ~PLIX2TimeSource() = default;
  // Waits ms milliseconds of this source's time, or less once stop() is true after a Wake().
  virtual void Pause(int ms, const std::function<bool()>& stop) = 0;
  // Makes every Pause look at its stop condition again.
  virtual void Wake() = 0;
  // Called by a thread that paused here, as its last act.
  virtual void ThreadEnds() {}
};

// Null selects the system's volumes and clock. The sources must outlive their use; switch
// them only while no device is open.
void PLIX2_UseVolumes(PLIX2VolumeSource* source);
void PLIX2_UseTime(PLIX2TimeSource* source);
PLIX2VolumeSource& PLIX2_Volumes();
PLIX2TimeSource& PLIX2_Time();

// The file below a volume's root that is the unit's register map.
extern const char* const kPLIX2RegisterFileName;

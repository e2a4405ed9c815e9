#include "interfaces/PLIX2Volumes.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/BlockVolumes.h"

const char* const kPLIX2RegisterFileName = "DAQM/YELM/DATA";

namespace {

class SystemFile : public PLIX2BlockFile {
 public:
  bool Open(const std::string& path, bool exclusive) override { return file_.Open(path, exclusive); }
  void Close() override { file_.Close(); }
  int64_t Read(uint64_t offset, void* data, uint32_t count) override {
    return file_.Read(offset, data, count);
  }
  int64_t Write(uint64_t offset, const void* data, uint32_t count) override {
    return file_.Write(offset, data, count);
  }

 private:
  platform::BlockFile file_;
};

class SystemVolumes : public PLIX2VolumeSource {
 public:
  std::vector<PLIX2Volume> Volumes() override {
    std::vector<PLIX2Volume> out;
    for (const platform::MountedVolume& v : platform::MountedVolumes()) out.push_back({v.root, v.label});
    return out;
  }
  std::unique_ptr<PLIX2BlockFile> NewFile() override { return std::make_unique<SystemFile>(); }
};

class SystemTime : public PLIX2TimeSource {
 public:
  void Pause(int ms, const std::function<bool()>& stop) override {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(ms), stop);
  }
  void Wake() override {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
};

SystemVolumes gSystemVolumes;
SystemTime gSystemTime;
PLIX2VolumeSource* gVolumes = nullptr;
PLIX2TimeSource* gTime = nullptr;

}  // namespace

void PLIX2_UseVolumes(PLIX2VolumeSource* source) { gVolumes = source; }
void PLIX2_UseTime(PLIX2TimeSource* source) { gTime = source; }
PLIX2VolumeSource& PLIX2_Volumes() { return gVolumes ? *gVolumes : gSystemVolumes; }
PLIX2TimeSource& PLIX2_Time() { return gTime ? *gTime : gSystemTime; }

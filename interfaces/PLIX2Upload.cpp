// The uploads of the PLIX 2 service module: upload files read into the transfer buffer and
// checked, the FPGA configuration through the FPGA programming library on a worker thread,
// firmware images into the units' EEPROM, and the automatic update at hardware start.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "acquisition/Boards.h"
#include "base/ArrayPrims.h"
#include "base/DateCheck.h"
#include "base/DateTime.h"
#include "base/FileHeader.h"
#include "base/FileHooks.h"
#include "base/TellTaleFile.h"
#include "interfaces/PLIX2Access.h"
#include "interfaces/PLIX2Firmware.h"
#include "interfaces/PLIX2FirmwareState.h"
#include "interfaces/PLIX2Image.h"
#include "platform/Library.h"

namespace PLIX2Firmware {
namespace {

uint8_t gBuffer[kBufferSize];

bool Fail(const std::string& text) {
  SetErrorText(text);
  return false;
}

// --- upload files ---

struct Section {
  uint8_t* data = nullptr;
  int32_t length = 0;
  uint16_t version = 0;
  bool swapped = false;
};

struct HeaderTexts {
  const char* identifier;
  const char* notKind;
  const char* sum;
  const char* other;
};
constexpr HeaderTexts kFpgaTexts{"PLIX2-FPGA", "Not a FPGA file.", "CRC error in FPGA header.",
                                 "Error in FPGA header."};
constexpr HeaderTexts kFirmwareTexts{"PLIX2-Firmware", "Not a firmware file.",
                                     "CRC error in firmware header.", "Error in firmware header."};

// Reads the file into the transfer buffer and checks its header with the checksum test on
// and the age test off; the checker's own settings are put back afterwards.
bool ReadUploadFile(const char* path, const HeaderTexts& texts, Section& section) {
  int32_t length = 0;
  if (!ReadWholeFile(path, length)) return false;
  const bool sumWas = DateCheck::ChecksumCheck();
  const double ageWas = DateCheck::MaxAge();
  DateCheck::SetChecksumCheck(true);
  DateCheck::SetMaxAge(0);
  char date[16] = {};
  int32_t offset = 0, dataLength = 0;
  const int32_t rc = FileHeader::Check(gBuffer, length, texts.identifier, date, 15, offset,
                                       dataLength, section.version, section.swapped);
  DateCheck::SetChecksumCheck(sumWas);
  DateCheck::SetMaxAge(ageWas);
  if (rc == FileHeader::kOtherKind) return Fail(texts.notKind);
  if (rc == FileHeader::kSumWrong) return Fail(texts.sum);
  // The checker keeps the data section inside the bytes read (offset and length compared in
  // 64 bits), so no pointer below can leave the buffer.
  if (rc != FileHeader::kValid || offset < FileHeader::kSize ||
      int64_t{offset} + dataLength > int64_t{length})
    return Fail(texts.other);
  section.data = gBuffer + offset;
  section.length = dataLength;
  return true;
}

uint32_t Get32(const uint8_t* p, bool swapped) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(p[swapped ? 3 - i : i]) << (8 * i);
  return v;
}

// --- FPGA upload ---

using EntryPoint = int (*)(int, int, void*, int, void*, int, char*, int);

enum State : int { kIdle = 0, kPrepared = 1, kRunning = 2, kFinished = 3 };

// What a worker needs; a worker left running after an abort owns it and unloads the
// library when the library call returns.
struct Upload {
  std::mutex mutex;
  std::condition_variable ended;
  platform::LibraryHandle library = nullptr;
  EntryPoint entry = nullptr;
  uint8_t* block1 = nullptr;
  uint8_t* block2 = nullptr;
  int32_t length1 = 0, length2 = 0;
  char text[128] = {};
  int result = 0;
  bool orphaned = false;
  std::atomic<int> state{kIdle};
};

Upload* gUpload = new Upload;  // replaced while an orphaned worker runs, which then frees the old one
std::thread gWorker;
bool gHaveWorker = false;
double gStart = 0, gEnd = 0;
std::string gLibraryName = "PLIX2Lattice";
double gAbortWait = 2.0;

void Worker(Upload* u) {
  {
    std::lock_guard<std::mutex> lock(u->mutex);
    u->state = kRunning;
  }
  const int result = u->entry ? u->entry(0, 0, u->block1, u->length1, u->block2, u->length2,
                                         u->text, int(sizeof u->text))
                              : -3;
  bool orphaned = false;
  {
    std::lock_guard<std::mutex> lock(u->mutex);
    u->result = result;
    u->state = kFinished;
    u->ended.notify_all();
    orphaned = u->orphaned;
    if (orphaned && u->library) {
      platform::FreeLibrary(u->library);
      u->library = nullptr;
    }
  }
  // Nobody else refers to an orphaned upload any more: its worker ends it.
  if (orphaned) delete u;
}

void UnloadLibrary() {
  if (gUpload->library) platform::FreeLibrary(gUpload->library);
  gUpload->library = nullptr;
  gUpload->entry = nullptr;
}

}  // namespace

namespace detail {
void ResetFpgaUpload() {
  // A running worker is left alone: only the state is made idle.
  if (gHaveWorker) {
    std::unique_lock<std::mutex> lock(gUpload->mutex);
    if (gUpload->state == kFinished) {
      // Already out of the library call: nothing is left running to own the upload.
      lock.unlock();
      gWorker.join();
    } else {
      gUpload->orphaned = true;
      gWorker.detach();
      gUpload = new Upload;
    }
    gHaveWorker = false;
  }
  gUpload->state = kIdle;
}
}  // namespace detail

uint8_t* TransferBuffer() { return gBuffer; }

bool ReadWholeFile(const char* path, int32_t& length) {
  length = 0;
  const FileHooks::Table& files = FileHooks::Get();
  int32_t size = 0;
  if (!path || !files.fileLength(path, size)) {
    SetError(path && path[0] ? files.lastError() : FileHooks::kEmptyName, true);
    return false;
  }
  const int64_t raised = (int64_t{size} + 63) / 64 * 64;
  if (raised > kBufferSize) return Fail("Temp. Buffer too small.");
  std::memset(gBuffer, 0, size_t(raised));
  FileHooks::Handle file = files.open(path, FileHooks::kRead);
  if (!file) {
    SetError(files.lastError(), true);
    return false;
  }
  int32_t actual = 0;
  bool ok = files.getSize(file, actual);
  if (!ok)
    Fail("Error getting file length.");
  else if (actual != size)
    ok = Fail("Error: BytesToRead <> FileSize.");
  int32_t count = size;
  if (ok && !files.read(file, count, gBuffer)) ok = Fail("Error reading file.");
  if (ok && count != size) ok = Fail("Error reading all bytes.");
  files.close(file);
  if (ok) length = size;
  return ok;
}

void SetFpgaLibraryName(const char* name) { gLibraryName = name ? name : ""; }
void SetFpgaAbortWait(double seconds) { gAbortWait = seconds; }

bool PrepareFpgaUpload(const char* path) {
  PLIX2Access::Shutdown();
  Section section;
  if (!ReadUploadFile(path, kFpgaTexts, section)) return false;
  if (section.length < 8) return Fail(kFpgaTexts.other);
  const uint32_t l1 = Get32(section.data, section.swapped);
  const uint32_t l2 = Get32(section.data + 4, section.swapped);
  // Both blocks go to the library as they are: they must lie inside the data section.
  if (8 + uint64_t{l1} + uint64_t{l2} > uint64_t(section.length)) return Fail(kFpgaTexts.other);
  bool ok = false;
  if (!gUpload->library) gUpload->library = platform::LoadLibraryByName(gLibraryName.c_str());
  if (!gUpload->library) {
    SetErrorText("Error loading PLIX2Lattice.dll.");
  } else {
    gUpload->entry =
        reinterpret_cast<EntryPoint>(platform::FindSymbol(gUpload->library, "PLIX2Lattice"));
    if (!gUpload->entry) {
      UnloadLibrary();
      SetErrorText("PLIX2Lattice.dll not found.");
    } else {
      SetErrorText("Uploading successful.");
      ok = true;
    }
  }
  gUpload->block1 = section.data + 8;
  gUpload->length1 = int32_t(l1);
  gUpload->block2 = section.data + 8 + l1;
  gUpload->length2 = int32_t(l2);
  std::memset(gUpload->text, 0, sizeof gUpload->text);
  gUpload->result = 0;
  gStart = gEnd = 0;
  gUpload->state = kPrepared;
  return ok;
}

bool StartFpgaUpload() {
  if (gUpload->state != kPrepared || gHaveWorker) return false;
  gStart = DateTime::Now();
  gWorker = std::thread(Worker, gUpload);
  gHaveWorker = true;
  return true;
}

bool FpgaUploadStarted() { return gUpload->state == kRunning || gUpload->state == kFinished; }
bool FpgaUploadDone() { return gUpload->state == kFinished; }

bool FpgaUploadResult() {
  const int state = gUpload->state;
  if (state == kIdle) return false;
  if (state == kPrepared && !gHaveWorker) {
    FinishFpgaUpload(false);
    return false;
  }
  if (gHaveWorker) {
    gWorker.join();
    gHaveWorker = false;
  }
  bool ok = false;
  if (gUpload->result == -3) {
    SetErrorText("Function pointer is nil.");
  } else if (gUpload->result == 0) {
    SetErrorText("Uploading successful.");
    ok = true;
  } else {
    gUpload->text[sizeof gUpload->text - 1] = '\0';
    SetErrorText(gUpload->text);
  }
  FinishFpgaUpload(false);
  return ok;
}

void StopFpgaUpload() { FinishFpgaUpload(!FpgaUploadDone()); }

void FinishFpgaUpload(bool abort) {
  if (gUpload->state == kIdle) return;
  bool keepLibrary = false;
  if (gHaveWorker) {
    if (abort) {
      // The library offers no way to stop it: wait a bounded time, and if it is still inside,
      // let it finish on its own with the library kept loaded until then.
      std::unique_lock<std::mutex> lock(gUpload->mutex);
      const bool ended = gUpload->ended.wait_for(
          lock, std::chrono::duration<double>(gAbortWait),
          [] { return gUpload->state == kFinished; });
      if (!ended) {
        gUpload->orphaned = true;
        keepLibrary = true;
      }
      lock.unlock();
      SetErrorText("Uploading aborted.");
    }
    if (keepLibrary) {
      gWorker.detach();
    } else {
      gWorker.join();
    }
    gHaveWorker = false;
    gEnd = DateTime::Now();
    char text[64];
    std::snprintf(text, sizeof text, "FPGA upload time: %.3f s", gEnd - gStart);
    detail::Log(text);
  }
  if (keepLibrary) {
    gUpload = new Upload;
  } else {
    UnloadLibrary();
  }
  gUpload->state = kIdle;
}

// --- firmware ---

bool UploadFirmwareFile(const char* path, int32_t unit) {
  Section section;
  if (!ReadUploadFile(path, kFirmwareTexts, section)) return false;
  return UploadFirmwareToUnits(section.data, section.length, section.version, unit);
}

bool UploadFirmwareToUnits(const uint8_t* image, int32_t length, int32_t version, int32_t unit) {
  if (unit >= 0) return UploadFirmware(image, length, version, unit);
  if (!UploadFirmware(image, length, version, 0)) return false;
  if (Current().unitCount >= 2) return UploadFirmware(image, length, version, 1);
  return true;
}

bool UploadFirmware(const uint8_t* image, int32_t length, int32_t version, int32_t unit) {
  // The image lies below the unit record: a longer one would overwrite it.
  if (!image || length <= 0 || length > kRecordAddress) return Fail(kFirmwareTexts.other);
  if (!PLIX2Access::ServiceOpen()) {
    if (const int32_t rc = PLIX2Access::OpenService()) {
      SetError(rc, false);
      return false;
    }
  }
  if (!ReadDeviceInformation(unit)) return false;
  bool wrote = false;
  const int32_t rc = WriteEepromRetry(unit, image, 0, length, wrote);
  if (rc != 0) {
    const std::string compare = CompareWord();
    if (wrote) {
      // No partial image may stay behind for the unit to start from.
      const uint8_t zeros[kBlock] = {};
      bool any = false;
      WriteEepromRetry(unit, zeros, 0, kBlock, any);
    }
    detail::M().compare = compare;
    SetError(rc, false);
    return false;
  }
  DeviceInfo& r = Current();
  r.firmware = version;
  SetVersionDigits();
  if (std::string(r.eepromVersion, strnlen(r.eepromVersion, 4)) == "v01") UpgradeFifoSize(r);
  return WriteDeviceInfo("UploadFirmware", unit);
}

// --- automatic update ---

bool CheckForUpdate(std::string& message, const uint8_t*& image, int32_t& length, uint32_t& sum,
                    int32_t& version, int32_t& lowest, bool& firmware, bool& eeprom) {
  firmware = eeprom = false;
  lowest = 0;
  if (Boards::BoardKind() != Boards::kPlix2 || Boards::State() == 0 ||
      TellTaleFile::Exists("PLIX2AutoFirmware.Off", 21))
    return true;
  PLIX2Image::GetImage(image, length, sum, version);
  // The records are read from the device the board runs on, or from the first one found.
  if (!EnsureDeviceOpen()) {
    message = ErrorText();
    return false;
  }
  bool first = true;
  for (int32_t unit = 0; first || unit < Current().unitCount; ++unit) {
    first = false;
    if (!ReadDeviceInformation(unit)) {
      message = ErrorText();
      return false;
    }
    const DeviceInfo& r = Current();
    if (unit == 0 || r.firmware < lowest) lowest = r.firmware;
    if (r.firmware < version) firmware = true;
    if (std::string(r.eepromVersion, strnlen(r.eepromVersion, 4)) == "v01") eeprom = true;
  }
  return true;
}

bool UpdateNeeded() {
  std::string message;
  const uint8_t* image = nullptr;
  int32_t length = 0, version = 0, lowest = 0;
  uint32_t sum = 0;
  bool firmware = false, eeprom = false;
  CheckForUpdate(message, image, length, sum, version, lowest, firmware, eeprom);
  return firmware || eeprom;
}

bool UpdateFirmware(std::string& message, bool& updated, const uint8_t* image, int32_t length,
                    uint32_t sum, int32_t version, int32_t lowest) {
  if (!image || length <= 0 || length > kBufferSize) {
    message = "PLIX2 update: allocation error.";
    return false;
  }
  std::memcpy(gBuffer, image, size_t(length));
  if (SumBytes(gBuffer, length) != sum) {
    message = "PLIX2 firmware version v" + std::to_string(lowest) + " < current version v" +
              std::to_string(version) + ": CRC of stored firmware incorrect!";
    return false;
  }
  updated = true;
  bool ok = true;
  bool first = true;
  for (int32_t unit = 0; first || unit < Current().unitCount; ++unit) {
    first = false;
    if (!ReadDeviceInformation(unit) || Current().firmware >= version) continue;
    if (UploadFirmwareToUnits(gBuffer, PLIX2Image::kLength, PLIX2Image::kVersion, unit)) {
      if (ok) message = "PLIX2 Firmware has been updated.";
    } else if (ok) {
      message = ErrorText();
      ok = false;
    }
  }
  return ok;
}

bool UpdateFifoSize(std::string& message, bool& updated) {
  bool ok = true;
  bool first = true;
  for (int32_t unit = 0; first || unit < Current().unitCount; ++unit) {
    first = false;
    if (!ReadDeviceInformation(unit)) continue;
    DeviceInfo& r = Current();
    if (std::string(r.eepromVersion, strnlen(r.eepromVersion, 4)) != "v01") continue;
    updated = true;
    UpgradeFifoSize(r);
    if (WriteDeviceInfo("UpdateFifoSize", unit)) {
      if (ok) message = "PLIX2 EEPROM has been updated.";
    } else if (ok) {
      message = ErrorText();
      ok = false;
    }
  }
  return ok;
}

bool AutoUpdate(std::string& message, bool& updated) {
  message.clear();
  updated = false;
  const uint8_t* image = nullptr;
  int32_t length = 0, version = 0, lowest = 0;
  uint32_t sum = 0;
  bool firmware = false, eeprom = false;
  CheckForUpdate(message, image, length, sum, version, lowest, firmware, eeprom);
  if (!firmware && !eeprom) return true;
  bool done = false;
  if (firmware) done = UpdateFirmware(message, updated, image, length, sum, version, lowest);
  if (eeprom && !done) {
    // A refused or failed firmware update stays in the message, followed by the record's
    // outcome: the user who is told to power-cycle must also learn the firmware is still old.
    std::string fifo;
    UpdateFifoSize(fifo, updated);
    if (!fifo.empty()) message = firmware && !message.empty() ? message + "\r\n" + fifo : fifo;
  }
  Boards::Close();
  PLIX2Access::Close();
  return false;
}

}  // namespace PLIX2Firmware

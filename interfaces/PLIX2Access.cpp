#include "interfaces/PLIX2Access.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/Buffer.h"
#include "base/DateTime.h"
#include "base/ServiceHooks.h"
#include "base/Strings.h"
#include "base/SystemRoutines.h"
#include "base/TellTaleFile.h"
#include "interfaces/PLIX2AccessState.h"
#include "interfaces/PLIX2DeviceHandle.h"
#include "interfaces/PLIX2Service.h"

namespace PLIX2Access {
namespace detail {

namespace {
State gState;
bool gInitialised = false;
VersionProc gVersion = nullptr;
UnitReadyProc gUnitReady = nullptr;

// The sample cache is the Buffer heap's entry "PLIX2Cache".
constexpr char kCacheName[] = "/PLIX2Cache";
Buffer::BufferEntry* gCacheEntry = nullptr;
int16_t* gCache = nullptr;
int64_t gCacheSamples = 0;
int64_t gCacheFrames = 0;
}  // namespace

State& S() { return gState; }

int32_t Failed(int32_t code) {
  if (code == PLIX2Service_StatusCommunicationError()) gState.reconnect = true;
  return code;
}

void ResetUnitTables(bool clearTexts) {
  for (Unit& u : gState.unit) {
    if (clearTexts) u.text[0] = 0;
    for (int k = 0; k < 5; ++k) {
      u.dacScale[k] = kNominalScale;
      u.dacOffset[k] = 0;
    }
    for (int k = 0; k < 9; ++k) {
      u.adcScale[k] = kNominalScale;
      u.adcOffset[k] = 0;
    }
    u.fifoInput = u.fifoOutput = 0;
    u.available = u.outputFree = u.error = 0;
    u.clipping = 0;
    u.ended = false;
  }
}

int32_t EnsureCache(int32_t daCount, int64_t frames) {
  // One block per converted DA channel and one more for inputs nobody asked for, so that
  // such reads never overwrite stimulus a unit has not been sent yet.
  frames = std::max<int64_t>(frames, 1);
  const int64_t blocks = int64_t(std::max(daCount, 0)) + 1;
  const int64_t needed = std::max<int64_t>(frames * blocks, 65536);
  if (gCache && gCacheSamples >= needed) {
    gCacheFrames = gCacheSamples / blocks;
    return 0;
  }
  // The heap hands out blocks of 32-bit sizes.
  if (needed > (int64_t(INT32_MAX) - 4096) / 2) return kAllocation;
  FreeCache();
  gCacheEntry = Buffer::NewEntry(kCacheName, int32_t(sizeof kCacheName) - 2,
                                 Buffer::BufferKind::Block);
  void* address = nullptr;
  if (!gCacheEntry || !Buffer::Allocate(gCacheEntry, int32_t(needed * 2), address)) {
    FreeCache();
    return kAllocation;
  }
  gCache = static_cast<int16_t*>(address);
  std::memset(gCache, 0, size_t(needed) * 2);
  gCacheSamples = needed;
  gCacheFrames = needed / blocks;
  return 0;
}

int16_t* Cache() { return gCache; }
int64_t CacheFrames() { return gCacheFrames; }

void FreeCache() {
  if (gCacheEntry) Buffer::DisposeEntry(gCacheEntry);
  gCacheEntry = nullptr;
  gCache = nullptr;
  gCacheSamples = gCacheFrames = 0;
}

}  // namespace detail

using detail::Failed;
using detail::S;

namespace {

constexpr int kTextHigh = 127;

void Assign(char* text, int32_t high, const std::string& value) {
  if (!text || high < 0) return;
  const size_t n = std::min(value.size(), size_t(high));
  std::memcpy(text, value.data(), n);
  text[n] = 0;
}

std::string Bounded(const char* text, int32_t high) {
  if (!text || high < 0) return std::string();
  size_t n = 0;
  while (n <= size_t(high) && n < 79 && text[n]) ++n;
  return std::string(text, n);
}

void Version(PLIX2ServiceToken* service, int* major, int* minor) {
  char text[80] = {};
  if (detail::gVersion)
    detail::gVersion(service, major, minor, text, int(sizeof text));
  else
    PLIX2Service_GetVersion(service, major, minor, text, int(sizeof text));
}

bool UnitReady(int unit) {
  if (detail::gUnitReady) return detail::gUnitReady(unit);
  int state = -1;
  return PLIX2Service_GetUnitState(S().service, S().deviceNumber, unit, &state) == 0 && state == 0;
}

// The binding's scratch file exists only while the volumes are rescanned.
struct TempMarker {
  TempFileHandle file = CreateTempFile();
  ~TempMarker() {
    if (file != kInvalidTempFile) CloseTempFile(file);
  }
};

int32_t Scan() {
  TempMarker marker;
  return Failed(PLIX2Service_Scan(S().service));
}

void CloseDeviceObject() {
  detail::State& s = S();
  if (s.device) {
    ResetSoundOutputs();
    // A transfer thread that does not end in time keeps the handle valid: ask once more.
    if (PLIX2Service_CloseDevice(s.device) != 0) PLIX2Service_CloseDevice(s.device);
  }
  s.device = nullptr;
  s.soundActive = s.soundPending = false;
  s.reconnect = false;
  s.acquisition = 0;
}

// Calibration pairs from a unit's EEPROM are used only when they can be right: a scale of 0
// or NaN would divide by zero, an offset above 1 V is no offset.
bool Plausible(double scale, double offset) {
  return std::isfinite(scale) && scale > 0 && scale < 1 && std::isfinite(offset) &&
         std::fabs(offset) <= 1.0;
}

void WarnCalibration(int unit, const char* kind, int number) {
  char text[128];
  std::snprintf(text, sizeof text,
                "PLIX 2 unit %d: calibration of %s %d is not plausible, nominal values used.",
                unit + 1, kind, number);
  ServiceHooks::Get().writeError(text);
}

void AppendNumber(std::string& text, int value) { text += std::to_string(value); }

}  // namespace

void InitModule() {
  if (detail::gInitialised) return;
  detail::gInitialised = true;
  DateTime::InitModule();
  Strings::InitModule();
  Buffer::InitModule();
  TellTaleFile::InitModule();
  Reset();
}

void Reset() {
  detail::State& s = S();
  if (s.device || s.service) Close();
  s.service = nullptr;
  s.device = nullptr;
  s.deviceNumber = 0;
  s.wanted[0] = s.lastSeen[0] = 0;
  s.major = s.minor = 0;
  s.units = 1;
  s.fifoSize = 65536;
  s.fifoInputMax = s.fifoOutputMax = 0;
  s.daCount = s.adCount = 0;
  s.special[0] = s.special[1] = -1;
  s.acquisition = 0;
  s.readable = 0;
  s.versionText = s.reconnect = s.masterMissing = s.slaveMissing = s.soundActive = false;
  s.scaleMode = 1;
  s.delayMode = s.delay = 0;
  s.soundPending = false;
  s.pendingPitch = 0;
  s.pendingLevel = 5.0;
  s.entries = 0;
  s.callerAd = nullptr;
  std::memset(s.slots, 0, sizeof s.slots);
  std::memset(&s.maps, 0, sizeof s.maps);
  detail::ResetUnitTables(true);
}

bool ServiceOpen() { return S().service != nullptr; }
bool IsOpen() { return S().device != nullptr; }
bool ReconnectNeeded() { return S().reconnect; }
int32_t ScaleMode() { return S().scaleMode; }
int32_t UnitCount() { return S().units; }
const int16_t* SampleCache() { return detail::Cache(); }
int64_t SampleCacheSize() { return detail::gCacheSamples; }
void SetVersionProc(VersionProc proc) { detail::gVersion = proc; }
void SetUnitReadyProc(UnitReadyProc proc) { detail::gUnitReady = proc; }

int32_t OpenService() {
  detail::State& s = S();
  Close();
  detail::ResetUnitTables(true);
  s.major = s.minor = 0;
  s.versionText = s.reconnect = s.masterMissing = s.slaveMissing = false;
  const int32_t rc = PLIX2Service_Open(&s.service, 0);
  const bool rescan = !TellTaleFile::Exists("PLIX2_Refresh.Off", 16);
  int major = 0, minor = 0;
  Version(s.service, &major, &minor);
  s.major = major;
  s.minor = minor;
  if (rc != 0) {
    s.versionText = true;
    return Failed(rc);
  }
  if (s.major < 7 || (s.major == 7 && s.minor < 8)) return kOldDriver;
  if (rescan) {
    if (const int32_t scan = Scan()) return scan;
  }
  int count = 0;
  if (const int32_t r = PLIX2Service_GetDeviceCount(s.service, &count)) return Failed(r);
  return count == 0 ? kNoDevice : 0;
}

int32_t FindDevice(char* name, int32_t high, int32_t start, int32_t match) {
  detail::State& s = S();
  const std::string wanted = Bounded(name, high);
  if (wanted.empty()) match = 0;
  int count = 0;
  if (const int32_t r = PLIX2Service_GetDeviceCount(s.service, &count)) return Failed(r);
  for (int d = std::max(start, 0); d < count; ++d) {
    int state = 0;
    if (const int32_t r = PLIX2Service_GetDeviceInfo(s.service, d, &state, s.lastSeen,
                                                     int(sizeof s.lastSeen)))
      return Failed(r);
    const bool hit = match == 0 || (match == 2 && wanted == s.lastSeen) ||
                     (match != 2 && SameUnit(wanted.c_str(), 79, s.lastSeen, 79));
    if (hit) {
      s.deviceNumber = d;
      Assign(name, high, s.lastSeen);
      return 0;
    }
  }
  return count == 0 ? kNoDevice : kNotFound;
}

int32_t OpenDeviceObject() {
  detail::State& s = S();
  s.fifoInputMax = s.fifoOutputMax = 0;
  PLIX2DeviceHandle* device = nullptr;
  int32_t rc = PLIX2Service_OpenDevice(s.service, s.deviceNumber, s.fifoSize + 8, &device);
  if (rc != 0) {
    if (rc == PLIX2Service_StatusNotAvailable()) {
      s.masterMissing = !UnitReady(0);
      s.slaveMissing = !UnitReady(1);
    }
    Failed(rc);
    Close();
    return rc;
  }
  s.device = device;
  int count = 1;
  device->UnitCount(&count);
  s.units = std::clamp(count, 1, 2);
  for (int u = 0; u < s.units; ++u) {
    detail::Unit& unit = s.unit[u];
    rc = device->UnitInfo(u, unit.text, int(sizeof unit.text), &unit.fifoInput, &unit.fifoOutput);
    for (int k = 0; rc == 0 && k < 5; ++k) {
      double scale = 0, offset = 0;
      rc = device->DacCalibration(u, k + 1, &scale, &offset);
      if (rc != 0) break;
      if (Plausible(scale, offset)) {
        unit.dacScale[k] = scale;
        unit.dacOffset[k] = offset;
      } else {
        WarnCalibration(u, "output", k + 1);
      }
    }
    for (int k = 0; rc == 0 && k < 9; ++k) {
      double scale = 0, offset = 0;
      rc = device->AdcCalibration(u, k + 1, &scale, &offset);
      if (rc != 0) break;
      if (Plausible(scale, offset)) {
        unit.adcScale[k] = scale;
        unit.adcOffset[k] = offset;
      } else {
        WarnCalibration(u, "input", k + 1);
      }
    }
    if (rc != 0) {
      Failed(rc);
      Close();
      return rc;
    }
    s.fifoInputMax = std::max(s.fifoInputMax, unit.fifoInput / 8);
    s.fifoOutputMax = std::max(s.fifoOutputMax, unit.fifoOutput / 8);
  }
  device->SetControlVoltage(0, 0, 0.0);
  rc = device->SetControlVoltage(0, 1, 5.0);
  if (rc != 0) {
    Failed(rc);
    Close();
    return rc;
  }
  s.soundActive = false;
  return 0;
}

int32_t OpenDevice(char* name, int32_t nameHigh, char* text, int32_t textHigh) {
  detail::State& s = S();
  Assign(text, textHigh, "");
  auto fail = [&](int32_t rc) {
    ErrorText(rc, text, textHigh);
    Close();
    return rc;
  };
  int32_t rc = OpenService();
  if (rc != 0) return fail(rc);
  if (!Bounded(name, nameHigh).empty()) {
    rc = FindDevice(name, nameHigh, 0, 1);
    if (rc == 0) {
      Close();
      SetDeviceName(name, nameHigh);
      return 0;
    }
    if (rc == kNotFound) {
      Assign(text, textHigh,
             "Device \"" + Bounded(name, nameHigh) + "\" not found, last was \"" + s.lastSeen +
                 "\".");
      Close();
      return rc;
    }
    return fail(rc);
  }
  for (;;) {
    char first[80] = {};
    rc = FindDevice(first, 79, s.deviceNumber, 0);
    if (rc != 0) return fail(rc);
    const int firstNumber = s.deviceNumber;
    char second[80] = {};
    if (FindDevice(second, 79, firstNumber + 1, 0) != 0) {
      s.deviceNumber = firstNumber;
      Assign(name, nameHigh, first);
      Close();
      SetDeviceName(first, 79);
      return 0;
    }
    std::string question = std::string("Multiple PLIX 2 Devices found.") + "\r\n\r\n" +
                           "To identify the correct PLIX 2 device, " +
                           "power off or disconnect all other PLIX 2 devices.";
    question.resize(std::min<size_t>(question.size(), kTextHigh));
    if (ServiceHooks::Get().choice(question.c_str(), "Abort", "", "Repeat", 3) != 3) {
      Assign(text, textHigh, "Multiple Devices found.");
      Close();
      return kGaveUp;
    }
    s.deviceNumber = 0;
    DateTime::Wait(1.0);
    rc = Rescan();
    if (rc != 0) return fail(rc);
  }
}

int32_t OpenDeviceAt(int32_t start, int32_t match) {
  detail::State& s = S();
  int32_t rc = OpenService();
  if (rc == 0) rc = FindDevice(s.wanted, 79, start, match);
  if (rc == 0) rc = OpenDeviceObject();
  if (rc != 0) Close();
  return rc;
}

int32_t Rescan() {
  const bool wasOpen = IsOpen();
  CloseDeviceObject();
  if (!ServiceOpen()) return kNotOpened;
  if (const int32_t rc = Scan()) return rc;
  return wasOpen ? OpenDeviceObject() : 0;
}

void Close() {
  detail::State& s = S();
  CloseDeviceObject();
  if (s.service) PLIX2Service_Close(s.service);
  s.service = nullptr;
  s.deviceNumber = 0;
  detail::ResetUnitTables(false);
}

void Shutdown() {
  Close();
  detail::FreeCache();
}

void SetDeviceName(const char* name, int32_t high) { Assign(S().wanted, 79, Bounded(name, high)); }
std::string DeviceName() { return S().wanted; }

bool SameUnit(const char* a, int32_t aHigh, const char* b, int32_t bHigh) {
  std::string x = Bounded(a, aHigh), y = Bounded(b, bHigh);
  for (std::string* t : {&x, &y})
    for (size_t i : {size_t(8), size_t(9), size_t(14)})
      if (i < t->size()) (*t)[i] = '0';
  return x == y;
}

void GetDeviceText(int32_t unit, char* text, int32_t high) {
  if (unit == 0) unit = 1;
  Assign(text, high, unit >= 1 && unit <= S().units ? S().unit[unit - 1].text : "");
}

int32_t QueryUnit(int32_t unit, int32_t& driverMajor, int32_t& firmware, int32_t& fpga) {
  detail::State& s = S();
  driverMajor = s.major;
  firmware = fpga = 0;
  if (!s.device) return 0;
  int fw = 0, fp = 0;
  if (const int32_t rc =
          PLIX2Service_GetUnitVersions(s.service, s.deviceNumber, unit, &fw, &fp))
    return Failed(rc);
  firmware = fw;
  fpga = fp == 255 ? 0 : fp;
  return 0;
}

bool CheckVersions(char* text, int32_t high) {
  Assign(text, high, "");
  int32_t major = 0, firmware = 0, fpga = 0;
  if (const int32_t rc = QueryUnit(0, major, firmware, fpga)) {
    ErrorText(rc, text, high);
    return false;
  }
  if (fpga == 0) return true;
  std::string t;
  if (fpga == 16) {
    if (firmware >= 8) return true;
    t = "Firmware (";
    AppendNumber(t, firmware);
    t += ") incompatible with FPGA";
    AppendNumber(t, fpga);
    t += ")";
  } else {
    t = "PLIX2: incorrect FPGA version (";
    AppendNumber(t, fpga);
    t += ")";
  }
  Assign(text, high, t);
  return false;
}

void ErrorText(int32_t code, char* text, int32_t high) {
  const detail::State& s = S();
  std::string t;
  switch (code) {
    case -14: t = "Internal error."; break;
    case -13: t = "Allocation error."; break;
    case -12: t = "FIFO overflow."; break;
    case -11: t = "Slot configuration error."; break;
    case -10:
      t = "PLIX2 driver (v";
      AppendNumber(t, s.major);
      t += "/";
      AppendNumber(t, s.minor);
      t += ") must be at least v7/8.";
      break;
    case -9: t = "Device not found."; break;
    case -8: t = "Device is not available."; break;
    case -7: t = "No Device."; break;
    case -6: t = "Driver not opened."; break;
    case -5: t = "Function not supported."; break;
    case -4: t = "PLIX2Driver.dll too old."; break;
    case -3: t = "PLIX2Driver.dll not loaded."; break;
    case -2: t = "Function not found in PLIX2Driver.dll."; break;
    case -1: t = "PLIX2Driver.dll not found."; break;
    default:
      if (code == PLIX2Service_StatusNotAvailable() && s.masterMissing) {
        t = "Slave unit found, Master unit not available";
      } else if (code == PLIX2Service_StatusNotAvailable() && s.slaveMissing) {
        t = "Master unit found, Slave unit not available";
      } else {
        char library[256] = {};
        PLIX2Service_StatusText(code, library, int(sizeof library));
        t = library;
      }
  }
  if (s.versionText) {
    t += " (v";
    AppendNumber(t, s.major);
    t += "/";
    AppendNumber(t, s.minor);
    t += ")";
  }
  if (code == kNoDevice || code == kNotAvailable) t += " Please, check power and connections.";
  Assign(text, high, t);
}

int32_t SetFifoSize(int32_t frames) {
  // A setting whose sample cache the heap can never hold would fail every start later.
  if (int64_t(frames) * (kListRoom + 1) * 2 > INT32_MAX) return kAllocation;
  S().fifoSize = frames < 65537 ? 65536 : frames;
  return S().fifoSize;
}

int32_t GetChannelCounts(int32_t& fifoSize, int32_t& daCount, int32_t& adCount, int32_t& units) {
  const detail::State& s = S();
  fifoSize = s.fifoSize;
  daCount = 4 * s.units;
  adCount = 8 * s.units;
  units = s.units;
  return 0;
}

void SetSpecialAdcChannels(int32_t first, int32_t second) {
  S().special[0] = first;
  S().special[1] = second;
}

void SetOutputCalibration(int32_t unit, int32_t slot, double scale, double offset) {
  if (unit < 0 || unit > 1 || slot < 0 || slot > 4) return;
  S().unit[unit].dacScale[slot] = scale;
  S().unit[unit].dacOffset[slot] = offset;
}

void SetInputCalibration(int32_t unit, int32_t slot, double scale, double offset) {
  if (unit < 0 || unit > 1 || slot < 0 || slot > 8) return;
  S().unit[unit].adcScale[slot] = scale;
  S().unit[unit].adcOffset[slot] = offset;
}

void GetScales(int32_t& mode, double* daTable, double* adTable) {
  detail::State& s = S();
  s.scaleMode = mode;
  if (mode == 1) return;
  auto da = [&](int c) {
    int unit = 0, output = 0;
    DecodeDaChannel(c, unit, output);
    if (daTable && unit < s.units)
      daTable[c] = s.unit[unit].dacScale[output - 1] / kNominalScale * 3200.0;
  };
  auto ad = [&](int c) {
    int unit = 0, input = 0;
    DecodeAdChannel(c, unit, input);
    if (adTable && unit < s.units) adTable[c] = 1.0 / s.unit[unit].adcScale[input - 1];
  };
  for (int c = 0; c < 4 * s.units; ++c) da(c);
  da(10);
  da(13);
  for (int c = 0; c < 8 * s.units; ++c) ad(c);
  ad(18);
  ad(21);
}

int32_t PollStatus(int32_t& available, bool& ended) {
  detail::State& s = S();
  available = 0;
  ended = false;
  if (!s.device) return kNotOpened;
  if (s.acquisition == 0) return 0;
  s.acquisition = 2;
  for (int u = 0; u < s.units; ++u) {
    detail::Unit& unit = s.unit[u];
    int error = 0, inputFrames = 0, outputFree = 0;
    uint8_t clip = 0;
    if (const int32_t rc = s.device->UnitStatus(u, 0xFF, &error, &clip, &inputFrames, &outputFree))
      return Failed(rc);
    unit.available = inputFrames;
    unit.outputFree = outputFree;
    unit.error = error;
    if (error != 0) {
      if (error != PLIX2Service_StatusInputOverflow()) return Failed(error);
      unit.ended = true;
      if (s.slots[u].active) ended = true;
    }
    unit.clipping = uint16_t(unit.clipping | clip);
  }
  for (int u = 0; u < s.units; ++u)
    if (s.delayMode == 2 || (s.delayMode == 1 && u == 0))
      s.unit[u].available = std::max(0, s.unit[u].available - s.delay);
  bool any = false;
  int least = 0;
  for (int u = 0; u < s.units; ++u) {
    if (!s.slots[u].active) continue;
    least = any ? std::min(least, s.unit[u].available) : s.unit[u].available;
    any = true;
  }
  available = least;
  s.readable = least;
  return 0;
}

int32_t ReadSamples(int32_t frames, int16_t* const* adBuffers, int32_t high) {
  detail::State& s = S();
  if (frames <= 0) return 0;
  if (!s.device) return kNotOpened;
  int16_t* const cache = detail::Cache();
  int64_t chunk = frames;
  int16_t* base[kListRoom] = {};
  bool toCache[kListRoom] = {};
  for (int i = 0; i < s.adCount; ++i) {
    const int b = s.adBufferIndex[i];
    int16_t* caller = b >= 0 && b <= high && adBuffers ? adBuffers[b] : nullptr;
    toCache[i] = caller == nullptr;
    base[i] = caller;
    if (toCache[i]) {
      if (!cache) return kInternal;
      // Inputs nobody asked for go to the cache's last block, chunk by chunk.
      base[i] = cache + (detail::CacheFrames() * s.daCount);
      chunk = std::min<int64_t>(chunk, detail::CacheFrames());
    }
  }
  if (chunk <= 0) return kInternal;
  for (int32_t done = 0; done < frames;) {
    const int32_t n = int32_t(std::min<int64_t>(chunk, frames - done));
    int16_t* pointers[kListRoom] = {};
    for (int i = 0; i < s.adCount; ++i) pointers[i] = toCache[i] ? base[i] : base[i] + done;
    for (int u = 0; u < s.units; ++u) {
      if (s.slots[u].adCount == 0) continue;
      int16_t* unitPointers[kMapRoom] = {};
      int k = 0;
      for (int m = 0; m < s.maps.adUsed; ++m)
        if (s.maps.ad[m].unit == u) unitPointers[k++] = pointers[s.maps.ad[m].index];
      if (s.delayMode == 2 && u != 0 && s.delay > 0) {
        if (const int32_t rc = s.device->ReadInput(u, s.delay, unitPointers)) return Failed(rc);
      }
      if (const int32_t rc = s.device->ReadInput(u, n, unitPointers)) return Failed(rc);
      s.unit[u].available -= n;
    }
    if (s.delayMode > 1) s.delayMode = 1;
    int16_t* convert[kListRoom] = {};
    for (int i = 0; i < s.adCount; ++i) convert[i] = toCache[i] ? nullptr : pointers[i];
    detail::ConvertAdData(n, convert);
    s.readable -= n;
    done += n;
  }
  return 0;
}

int32_t StopAcquisition() {
  detail::State& s = S();
  int32_t rc = 0;
  if (s.device) rc = s.device->Stop();
  if (s.acquisition != 0) s.acquisition = 3;
  if (rc == 0 && s.device && s.soundPending) {
    s.soundPending = false;
    s.device->SetControlVoltage(0, 0, s.pendingPitch);
    rc = s.device->SetControlVoltage(0, 1, s.pendingLevel);
  }
  return Failed(rc);
}

int32_t ReadClipping(uint16_t& bits) {
  detail::State& s = S();
  bits = 0;
  if (!s.device) return kNotOpened;
  for (int u = 0; u < s.units; ++u) {
    int clip = 0;
    if (const int32_t rc = s.device->Clipping(u, &clip)) return Failed(rc);
    s.unit[u].clipping = uint16_t(s.unit[u].clipping | (clip & 0xFF));
    bits = uint16_t(bits | ((s.unit[u].clipping & 0xF) << (4 * u)));
    s.unit[u].clipping = 0;
  }
  return 0;
}

bool HasSoundOutputs() { return true; }
bool SoundOutputsActive() { return S().device && S().soundActive; }

namespace {

// While a continuous recording runs, its transfer thread owns the device and the library
// refuses every other call: the voltages wait for the recording's stop, which the test pulse
// reaches with every cycle.
bool DeferSound(double pitchVolts, double levelVolts) {
  detail::State& s = S();
  if (s.acquisition != 1 && s.acquisition != 2) return false;
  s.soundPending = true;
  s.pendingPitch = pitchVolts;
  s.pendingLevel = levelVolts;
  return true;
}

}  // namespace

int32_t SetSoundOutputs(double pitch, double volume) {
  detail::State& s = S();
  if (!s.device) return kNotOpened;
  auto limit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 5.0) : 0.0; };
  const double pitchVolts = limit((pitch - 200.0) / 3800.0 * 5.0);
  const double levelVolts = limit(5.0 - 5.0 * volume);
  if (DeferSound(pitchVolts, levelVolts)) {
    s.soundActive = true;
    return 0;
  }
  int32_t rc = s.device->SetControlVoltage(0, 0, pitchVolts);
  if (rc != 0) return Failed(rc);
  rc = s.device->SetControlVoltage(0, 1, levelVolts);
  if (rc != 0) return Failed(rc);
  s.soundActive = true;
  return 0;
}

int32_t ResetSoundOutputs() {
  detail::State& s = S();
  if (!s.soundActive) return 0;
  if (!s.device) {
    s.soundActive = false;
    return 0;
  }
  if (DeferSound(0.0, 5.0)) {
    s.soundActive = false;
    return 0;
  }
  s.device->SetControlVoltage(0, 0, 0.0);
  const int32_t rc = s.device->SetControlVoltage(0, 1, 5.0);
  if (rc == 0) s.soundActive = false;
  return Failed(rc);
}

}  // namespace PLIX2Access

// The unit record of the PLIX 2 service module: the current record, its checks, the EEPROM
// access with read-back, and joining and splitting units.
#include "interfaces/PLIX2Firmware.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "acquisition/Boards.h"
#include "base/ArrayPrims.h"
#include "base/DateTime.h"
#include "base/FileHooks.h"
#include "base/ServiceHooks.h"
#include "base/TellTaleFile.h"
#include "interfaces/PLIX2Access.h"
#include "interfaces/PLIX2AccessState.h"
#include "interfaces/PLIX2DeviceHandle.h"
#include "interfaces/PLIX2FirmwareState.h"
#include "interfaces/PLIX2Image.h"
#include "interfaces/PLIX2Service.h"
#include "interfaces/QUIBCache.h"

namespace PLIX2Firmware {
namespace detail {
namespace {
ModuleState gState;
}  // namespace
ModuleState& M() { return gState; }

void Log(const std::string& text) { ServiceHooks::Get().writeLine(text.c_str()); }
void LogError(const std::string& text) { ServiceHooks::Get().writeError(text.c_str()); }
int Ask(const std::string& text, const char* l1, const char* l2, const char* l3, int def) {
  return ServiceHooks::Get().choice(text.c_str(), l1, l2, l3, def);
}
}  // namespace detail

using detail::M;

namespace {

bool gInitialised = false;
constexpr const char* kDescription = "YELM PLIX2";
constexpr const char* kCrLf = "\r\n";

PLIX2ServiceToken* Service() { return PLIX2Access::detail::S().service; }
int Device() { return PLIX2Access::detail::S().deviceNumber; }

void Copy(char* dst, size_t size, const std::string& text) {
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(dst, text.data(), n);
  std::memset(dst + n, 0, size - n);
}

std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

bool Digits(const std::string& text) {
  return text.size() == 15 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The descriptor of a text, as the unit's USB string descriptor holds it.
void Descriptor(const std::string& text, uint8_t* d) {
  std::memset(d, 0, 32);
  const size_t n = std::min<size_t>(text.size(), 15);
  d[0] = uint8_t(2 + 2 * n);
  d[1] = 3;
  for (size_t i = 0; i < n; ++i) d[2 + 2 * i] = uint8_t(text[i]);
}

bool Fail(const std::string& text) {
  SetErrorText(text);
  return false;
}

bool Rejected() {
  return Fail(std::string("Compare failed (") + M().compare + ").");
}

}  // namespace

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  PLIX2Image::InitModule();
  PLIX2Access::InitModule();
  QUIBCache::InitModule();
  TellTaleFile::InitModule();
  // The binding asks which unit of a device that will not open is missing.
  PLIX2Access::SetUnitReadyProc([](int32_t unit) { return UnitReady(unit); });
  Reset();
}

void Reset() {
  M().error.clear();
  M().compare.clear();
  detail::ResetFpgaUpload();
  M().debug = TellTaleFile::Exists("PLIX2EEPROMDebug.On", 19);
  M().counter = 0;
  InitDeviceInfo(0, 1, 0, 0, 0, "");
  PLIX2Image::FillImage();
}

DeviceInfo& Current() { return M().info; }
const char* ErrorText() { return M().error.c_str(); }
const char* CompareWord() { return M().compare.c_str(); }
void SetErrorText(const std::string& text) { M().error = text.substr(0, 127); }

void SetError(int32_t code, bool fileError) {
  char text[128] = {};
  if (fileError) {
    const FileHooks::Table& files = FileHooks::Get();
    files.errorText(code, text, int32_t(sizeof text));
    SetErrorText(text);
  } else if (code == kCompareFailed) {
    Rejected();
  } else {
    PLIX2Access::ErrorText(code, text, int32_t(sizeof text) - 1);
    SetErrorText(text);
  }
}

// --- record fields ---------------------------------------------------------------------

void DefaultCalibration(DeviceInfo& info) {
  for (double& s : info.inputScale) s = kDefaultScale;
  for (double& s : info.outputScale) s = kDefaultScale;
  for (double& o : info.inputOffset) o = 0;
  for (double& o : info.outputOffset) o = 0;
}

int32_t InputCalibSlot(int32_t input) { return input == 18 ? 8 : input; }
int32_t OutputCalibSlot(int32_t output) { return output == 10 ? 4 : output; }

void SetUnitSerial(const char* text) { SetUnitSerial(Current(), text); }
void SetUnitSerial(DeviceInfo& info, const char* text) {
  std::string s = text ? std::string(text).substr(0, 15) : std::string();
  s.resize(15, '0');
  Descriptor(s, info.unitSerial);
}

std::string GetUnitSerial(const DeviceInfo& info) {
  if (info.unitSerial[0] <= 2) return std::string();
  const size_t n = std::min<size_t>((info.unitSerial[0] - 2) / 2, 15);
  std::string s;
  for (size_t i = 0; i < n; ++i) s += char(info.unitSerial[2 + 2 * i]);
  return s;
}

void SetSerialDigit(int32_t value, int32_t position, int32_t index) {
  if (index < 0 || index > 14) return;
  int64_t v = int64_t(value) + 100000000;
  for (int32_t i = 0; i < position; ++i) v /= 10;
  const int64_t digit = ((v % 10) + 10) % 10;
  Current().unitSerial[2 + 2 * index] = uint8_t('0' + digit);
  Current().unitSerial[3 + 2 * index] = 0;
}

void SetUnitTypeDigit() {
  const DeviceInfo& r = Current();
  const int32_t type = r.unitCount <= 1 ? 0 : r.unitIndex == 0 ? 1 : 2;
  SetSerialDigit(type, 0, 14);
}

void SetVersionDigits() {
  DeviceInfo& r = Current();
  SetSerialDigit(r.revision, 1, 6);
  SetSerialDigit(r.revision, 0, 7);
  SetSerialDigit(r.firmware, 1, 8);
  SetSerialDigit(r.firmware, 0, 9);
  for (int32_t i = 0; i < 4; ++i) SetSerialDigit(r.production, 3 - i, 10 + i);
  r.pipelineLength = 0;
}

void UpgradeFifoSize(DeviceInfo& info) {
  Copy(info.eepromVersion, sizeof info.eepromVersion, "v03");
  info.inputFifoSize = info.outputFifoSize = 262136;
}

void InitDeviceInfo(int32_t index, int32_t count, int32_t revision, int32_t firmware,
                    int32_t production, const char* serial) {
  DeviceInfo& r = Current();
  std::memset(&r, 0, sizeof r);
  Copy(r.description, sizeof r.description, kDescription);
  r.model = 1;
  r.unitIndex = index;
  r.unitCount = count;
  r.inputFifoSize = r.outputFifoSize = 262136;
  r.sequenceCounterDelay = 2;
  Copy(r.eepromVersion, sizeof r.eepromVersion, "v03");
  r.revision = revision;
  r.firmware = firmware;
  r.production = production;
  DefaultCalibration(r);
  SetUnitSerial(serial);
  SetUnitTypeDigit();
  SetVersionDigits();
  if (index == 0) Copy(r.deviceSerial, sizeof r.deviceSerial, GetUnitSerial(r));
  for (int32_t unit = 0; unit < 2; ++unit) {
    ApplyOutputCalibration(unit);
    ApplyInputCalibration(unit);
  }
}

void InitDeviceInfoDefault(int32_t index, int32_t count, const char* serial) {
  InitDeviceInfo(index, count, 0, 0, 0, serial);
}

uint32_t RecordSum(const DeviceInfo& info) {
  DeviceInfo copy = info;
  copy.checksum = 0;
  return SumBytes(&copy, int32_t(sizeof copy));
}

bool CheckDeviceInfo(const DeviceInfo& info) {
  const std::string serial = GetUnitSerial(info);
  uint8_t rebuilt[32];
  Descriptor(serial, rebuilt);
  const char* word = nullptr;
  if (std::memcmp(rebuilt, info.unitSerial, 32) != 0)
    word = "unit_serial_number_1";
  else if (!Digits(serial))
    word = "unit_serial_number_2";
  else if (!Digits(Field(info.deviceSerial, sizeof info.deviceSerial)))
    word = "device_serial_number";
  else if (Field(info.description, sizeof info.description) != kDescription)
    word = "description";
  else {
    const std::string v = Field(info.eepromVersion, sizeof info.eepromVersion);
    if (v != "v03" && v != "v02" && v != "v01") word = "EEPROM_version";
  }
  if (!word) return true;
  M().compare = word;
  return false;
}

bool CheckDeviceInfoSum(DeviceInfo& info) {
  const uint32_t sum = RecordSum(info);
  if (Field(info.eepromVersion, sizeof info.eepromVersion) == "v03") {
    if (info.checksum != 0 && info.checksum != sum) {
      M().compare = "EEPROM_CRC";
      return false;
    }
    return true;
  }
  info.checksum = sum;
  return true;
}

// --- EEPROM -----------------------------------------------------------------------------

int32_t ReadEeprom(int32_t unit, uint8_t* buffer, int32_t address, int32_t count) {
  if (!buffer || count <= 0) return 0;
  std::memset(buffer, 0, size_t(count));
  for (int32_t done = 0; done < count; done += kBlock) {
    uint8_t block[kBlock];
    const int rc = PLIX2Service_ReadEeprom(Service(), Device(), unit, address + done, kBlock, block);
    if (rc != 0) return rc;
    std::memcpy(buffer + done, block, size_t(std::min(kBlock, count - done)));
  }
  return 0;
}

int32_t WriteEepromVerified(int32_t unit, const uint8_t* data, int32_t address, int32_t count,
                            bool& wrote) {
  wrote = false;
  if (const int rc = PLIX2Service_SetEepromUnlock(Service(), Device(), unit, true)) return rc;
  auto block = [&](int32_t at, uint8_t* out) {
    std::memset(out, 0, kBlock);
    std::memcpy(out, data + at, size_t(std::min(kBlock, count - at)));
  };
  int32_t rc = 0;
  for (int32_t at = 0; at < count && rc == 0; at += kBlock) {
    uint8_t out[kBlock];
    block(at, out);
    rc = PLIX2Service_WriteEeprom(Service(), Device(), unit, address + at, kBlock, out);
    if (rc == 0) wrote = true;
  }
  for (int32_t at = 0; at < count && rc == 0; at += kBlock) {
    uint8_t out[kBlock], back[kBlock];
    block(at, out);
    rc = PLIX2Service_ReadEeprom(Service(), Device(), unit, address + at, kBlock, back);
    if (rc == 0 && std::memcmp(out, back, kBlock) != 0) {
      M().compare = "EEPROM_compare";
      rc = kCompareFailed;
    }
  }
  PLIX2Service_SetEepromUnlock(Service(), Device(), unit, false);
  return rc;
}

int32_t WriteEepromRetry(int32_t unit, const uint8_t* data, int32_t address, int32_t count,
                         bool& wrote) {
  int32_t rc = 0;
  bool any = false;
  for (int32_t attempt = 0; attempt < kAttempts; ++attempt) {
    rc = WriteEepromVerified(unit, data, address, count, wrote);
    any = any || wrote;
    if (rc == 0 || !wrote) break;
  }
  wrote = any;
  return rc;
}

bool ReadDeviceInfo(const char* label, int32_t unit) {
  DeviceInfo read{};
  const int32_t rc = ReadEeprom(unit, reinterpret_cast<uint8_t*>(&read), kRecordAddress, 512);
  if (rc != 0) {
    SetError(rc, false);
    return false;
  }
  if (!CheckDeviceInfo(read) || !CheckDeviceInfoSum(read)) {
    Rejected();
    LogDeviceInfo(label, read, ErrorText());
    return false;
  }
  LogDeviceInfo(label, read, "");
  M().info = read;
  ApplyOutputCalibration(unit);
  ApplyInputCalibration(unit);
  return true;
}

bool WriteDeviceInfo(const char* label, int32_t unit) {
  DeviceInfo& r = Current();
  Copy(r.eepromVersion, sizeof r.eepromVersion, "v03");
  if (r.unitIndex == 0) Copy(r.deviceSerial, sizeof r.deviceSerial, GetUnitSerial(r));
  char date[40] = {};
  DateTime::DateText(DateTime::NowAbs(), date, int32_t(sizeof date) - 1, true, false);
  Copy(r.writeDate, sizeof r.writeDate, date);
  r.checksum = RecordSum(r);
  LogDeviceInfo(label, r, "");
  bool wrote = false;
  const int32_t rc =
      WriteEepromRetry(unit, reinterpret_cast<const uint8_t*>(&r), kRecordAddress, 512, wrote);
  if (rc != 0) {
    SetError(rc, false);
    return false;
  }
  return true;
}

bool ReadDeviceInformation(int32_t unit) { return ReadDeviceInfo("ReadDeviceInformation", unit); }
bool WriteDeviceInformation(int32_t unit) {
  return WriteDeviceInfo("WriteDeviceInformation", unit);
}

// --- devices and units --------------------------------------------------------------------

bool EnsureDeviceOpen() {
  if (!PLIX2Access::ServiceOpen()) {
    if (const int32_t rc = PLIX2Access::OpenService()) {
      SetError(rc, false);
      return false;
    }
  }
  if (!PLIX2Access::IsOpen()) {
    if (const int32_t rc = PLIX2Access::OpenDeviceAt(0, 0)) {
      SetError(rc, false);
      return false;
    }
  }
  return true;
}

bool DeviceCount(int32_t& count) {
  int n = 0;
  const int rc = PLIX2Service_GetDeviceCount(Service(), &n);
  count = rc == 0 ? n : 0;
  if (rc != 0) SetError(rc, false);
  return rc == 0;
}

int32_t UnitCount() {
  PLIX2DeviceHandle* device = PLIX2Access::detail::S().device;
  if (!device) return 0;
  int count = 0;
  device->UnitCount(&count);
  return count;
}

bool RescanDevices() {
  if (const int32_t rc = PLIX2Access::Rescan()) {
    SetError(rc, false);
    return false;
  }
  return true;
}

bool UnitReady(int32_t unit) {
  const std::string n = std::to_string(unit + 1);
  int count = 0;
  int state = 19;
  if (PLIX2Service_GetUnitCount(Service(), Device(), &count) == 0 && unit >= 0 && unit < count) {
    const int rc = PLIX2Service_GetUnitState(Service(), Device(), unit, &state);
    if (rc != 0) state = rc;
  }
  if (state == 0) return true;
  if (state == 19) return Fail("Unit " + n + " is not ready.");
  return Fail("Unit status error " + std::to_string(state) + " on unit " + n + ".");
}

bool InitEeprom(const char* root, const char* calibrationFile) {
  Boards::Close();
  PLIX2Access::Close();
  if (!calibrationFile || !calibrationFile[0]) {
    InitDeviceInfoDefault(0, 1, "123456789012345");
  } else {
    int32_t missing = 0;
    if (!ReadCalibFile(calibrationFile, true, missing)) return false;
  }
  DeviceInfo& r = Current();
  r.checksum = RecordSum(r);
  int rc = PLIX2Service_WriteEepromDirect(root, kRecordAddress, 512,
                                          reinterpret_cast<const uint8_t*>(&r));
  if (rc != 0) {
    SetError(rc, false);
    return false;
  }
  if (!TellTaleFile::Exists("PLIX2_Init_EEPROM_and_Firmware.On", 33)) return true;
  const uint8_t* image = nullptr;
  int32_t length = 0, version = 0;
  uint32_t sum = 0;
  PLIX2Image::GetImage(image, length, sum, version);
  std::string padded(size_t((length + kBlock - 1) / kBlock * kBlock), '\0');
  std::memcpy(&padded[0], image, size_t(length));
  rc = PLIX2Service_WriteEepromDirect(root, 0, int(padded.size()),
                                      reinterpret_cast<const uint8_t*>(padded.data()));
  if (rc != 0) SetError(rc, false);
  return rc == 0;
}

// --- join and split -----------------------------------------------------------------------

namespace {

bool OnlyUnit(const char* none, const char* more) {
  const int32_t units = UnitCount();
  if (units == 0) return Fail(none);
  if (units > 1) return Fail(more);
  return true;
}

std::string DeviceText() {
  char text[32] = {};
  PLIX2Access::GetDeviceText(1, text, 31);
  return text;
}

bool PowerOnSlave() {
  const std::string question = std::string("Master unit identified and on-line.") + kCrLf + kCrLf +
                               "Now, power ON the slave unit" + kCrLf +
                               "and leave the master unit powered on:";
  return detail::Ask(question, "Cancel", "", "Continue", 3) == 3;
}

// Makes the current record a member of a pair.
void MakePairMember(int32_t index, const std::string& deviceSerial) {
  DeviceInfo& r = Current();
  r.unitIndex = index;
  r.unitCount = 2;
  SetUnitTypeDigit();
  if (!deviceSerial.empty()) Copy(r.deviceSerial, sizeof r.deviceSerial, deviceSerial);
}

}  // namespace

bool JoinUnits(bool& cancelled) {
  cancelled = false;
  if (!EnsureDeviceOpen()) return false;
  int32_t count = 0;
  if (!DeviceCount(count)) return false;
  if (count == 0) return Fail("Error: no devices to join!");
  if (count > 1) return Fail("Error: Remove all devices but the Master device!");
  if (!OnlyUnit("Error: no unit found in this device!",
                "Error: this device has more than one unit. Split it first!"))
    return false;
  if (!ReadDeviceInfo("JoinUnits-Read-1", 0)) return false;
  const std::string masterName = DeviceText();
  MakePairMember(0, "");
  const std::string masterSerial = GetUnitSerial(Current());
  if (!ReadDeviceInfo("JoinUnits-Read-2", 0)) return false;

  for (;;) {
    if (!PowerOnSlave()) {
      cancelled = true;
      return true;
    }
    bool two = false;
    for (int pass = 0; pass < 5 && !two; ++pass) {
      QUIBCache::FlushAndWait(1.0);
      if (!RescanDevices() || !DeviceCount(count)) return false;
      if (count == 0) return Fail("Error: no devices to join!");
      if (count >= 3) return Fail("Error: More than 2 devices found!");
      two = count == 2;
    }
    if (two) break;
  }

  bool found = false;
  for (int32_t d = 0; d < count && !found; ++d) {
    PLIX2Access::SetDeviceName("", 0);
    if (const int32_t rc = PLIX2Access::OpenDeviceAt(d, 0)) {
      SetError(rc, false);
      return false;
    }
    const std::string text = DeviceText();
    if (PLIX2Access::SameUnit(text.c_str(), 31, masterName.c_str(), 31)) continue;
    found = true;
  }
  if (!found) return Fail("Error: no unit found in the slave device!");
  if (!OnlyUnit("Error: no unit found in the slave device!",
                "Error: slave device has more than one unit. Split it first!"))
    return false;
  if (!ReadDeviceInfo("JoinUnits-Read-3", 0)) return false;
  MakePairMember(1, masterSerial);
  if (!WriteDeviceInfo("JoinUnits-Write-1", 0)) return false;

  PLIX2Access::SetDeviceName(masterName.c_str(), 31);
  if (const int32_t rc = PLIX2Access::OpenDeviceAt(0, 2)) {
    SetError(rc, false);
    return false;
  }
  if (!ReadDeviceInfo("JoinUnits-Read-4", 0)) return false;
  MakePairMember(0, masterSerial);
  if (!WriteDeviceInfo("JoinUnits-Write-2", 0)) return false;
  PLIX2Access::Close();
  return true;
}

bool SplitUnits() {
  if (!EnsureDeviceOpen()) return false;
  bool ok = true;
  for (int32_t unit = 0; unit < 2; ++unit) {
    if (!UnitReady(unit)) continue;
    bool done = ReadDeviceInfo("SplitUnits-Read", unit);
    if (done) {
      DeviceInfo& r = Current();
      r.unitIndex = 0;
      r.unitCount = 1;
      SetUnitTypeDigit();
      done = WriteDeviceInfo("SplitUnits-Write", unit);
    }
    if (!done) {
      detail::LogError(ErrorText());
      ok = false;
    }
  }
  if (!RescanDevices()) ok = false;
  return ok;
}

bool JoinUnitsDialog(bool& cancelled, bool quiet) {
  cancelled = false;
  const std::string q = "\"";
  if (!quiet) {
    const std::string text = std::string("Connect both units to the USB input of the computer.") +
                             kCrLf + "Power ON the unit which will be the master unit." + kCrLf +
                             "Power OFF the unit which will be the slave unit.";
    if (detail::Ask(text, "Abort", "", "OK", 3) != 3) {
      cancelled = true;
      return false;
    }
  }
  const bool ok = JoinUnits(cancelled);
  if (quiet) return ok;
  if (!ok) {
    detail::Ask(ErrorText(), "", "", "OK", 3);
  } else if (!cancelled) {
    detail::Ask(std::string("Now, power both units off, then both on again.") + kCrLf + kCrLf +
                    "Make sure the " + q + "Master Sync" + q + " of the master unit " +
                    "is connected to the " + q + "Slave Sync" + q + " of the slave " +
                    "unit with an Ethernet cable.",
                "", "", "OK", 3);
  }
  return ok;
}

bool SplitUnitsDialog(bool quiet) {
  const std::string q = "\"";
  if (!quiet && detail::Ask(std::string("Connect any unit to be split to the USB input of ") +
                                "the computer, and power all ON.",
                            "Abort", "", "OK", 3) != 3)
    return false;
  const bool ok = SplitUnits();
  if (quiet) return ok;
  if (!ok)
    detail::Ask(ErrorText(), "", "", "OK", 3);
  else
    detail::Ask(std::string("Now, power all units off.") + kCrLf + kCrLf +
                    "Make sure that any cable in the " + q + "Master Sync" + q + " " +
                    "as well as the " + q + "Slave Sync" + q + " connectors are removed.",
                "", "", "OK", 3);
  return ok;
}

void WriteDeviceInfoReport() {
  const DeviceInfo& r = Current();
  auto n = [](int32_t v) { return std::to_string(v); };
  detail::Log("                      nnnnnnrrffddddt");
  detail::Log("unit serial number:   " + GetUnitSerial(r));
  detail::Log("device serial number: " + Field(r.deviceSerial, sizeof r.deviceSerial));
  detail::Log("index: " + n(r.unitIndex) + ", count: " + n(r.unitCount) + ", model: " +
              n(r.model) + ", counter_delay: " + n(r.sequenceCounterDelay) +
              ", pipeline_length: " + n(r.pipelineLength));
  const std::string date = Field(r.writeDate, sizeof r.writeDate);
  detail::Log("write_date: " + (date.empty() ? std::string("n.a.") : date));
  detail::Log("input_fifo_size:  " + n(r.inputFifoSize));
  detail::Log("output_fifo_size: " + n(r.outputFifoSize));
  detail::Log("EEPROM_version: \"" + Field(r.eepromVersion, sizeof r.eepromVersion) +
              "\", revision: " + n(r.revision) + ", firmware: " + n(r.firmware) +
              ", production: " + n(r.production));
  auto pairs = [](const char* title, const double* scale, const double* offset, int count) {
    std::string line = title;
    for (int i = 0; i < count; ++i) {
      char text[64];
      std::snprintf(text, sizeof text, " %9.3e/%8.1e", scale[i], offset[i]);
      line += text;
      if (i % 3 == 2 && i + 1 < count) {
        detail::Log(line);
        line = std::string(15, ' ');
      }
    }
    detail::Log(line);
  };
  pairs("input scaling: ", r.inputScale, r.inputOffset, 9);
  pairs("output scaling:", r.outputScale, r.outputOffset, 5);
}

}  // namespace PLIX2Firmware

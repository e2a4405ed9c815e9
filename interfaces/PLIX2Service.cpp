/*
 * Holds one service state for the whole process, which owns the handle tokens, the devices and
 * their sessions, and gives callers access to units by device and unit index. A scan walks the
 * volumes, opens the register file of those with the right label, reads signature and EEPROM
 * record, resets the recording and files the unit under the device with its serial. A handle must
 * be opened before a scan, and a scan must run before a device can be found. Scan and close both
 * discard the whole device list, and both are refused while a transfer thread is counted as live.
 */
#include "interfaces/PLIX2Service.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

#include "interfaces/PLIX2Internal.h"

// Carries no data: the address of a token is the handle, and it is checked against the service's
// token list.
struct PLIX2ServiceToken {
  int unused = 0;
};

namespace {

const char* const kLabel = "YELM PLIX2";
constexpr size_t kMaxPath = 260;

// Null until the first open and again after a close, so code that reaches it through a handle has
// to pass the handle check first.
std::unique_ptr<PLIX2ServiceState> gService;

// Indexed by status code, so the position of a text is its meaning and an inserted line would
// shift the codes after it. The null entries read as "Unknown status".
const char* const kTexts[51] = {
    "No error",
    "The device driver version is incompatible",
    "The channel sequence contains conflicting AD7 channels",
    "The device driver is missing. Please install the device driver",
    "The device is busy performing a different operation",
    "Unable to open the device. Make sure the device is on and plugged into the computer",
    "The requested device is in use by another session",
    "The device is not available or ready to be opened",
    "Unabled to access the requested unit",
    "The driver has not been initialized",
    "The driver is already in use",
    nullptr,
    "EEPROM offset must be a multiple of PLIX2_SERVICE_EEPROM_BLOCK_SIZE",
    "EEPROM size must be a multiple of PLIX2_SERVICE_EEPROM_BLOCK_SIZE",
    "Error allocating acquisition memory buffers",
    "The input FIFO has overflowed",
    "The output FIFO has underflowed",
    "The input FIFO has overflowed",
    "An error occured communicating with the device. Make sure the device is plugged into the "
    "computer and turned on",
    "Device error. Read not completed",
    "Device error. Write not completed",
    "The required allocation size is too large",
    "Invalid channel specified",
    "Unknown connection. The unit may have been unplugged",
    "Invalid schedule decimation",
    "Invalid device specified",
    "The device handle is invalid",
    "Invalid sequence interval",
    "Invalid unit acquisition sequence. All units must acquire on the same number of channels",
    "Unknown session. The unit may have been unplugged",
    "Invalid character string",
    "Invalid trigger mode",
    "Invalid device unit specified",
    nullptr,
    "Out of memory",
    "Error creating a MUTEX for internal use",
    "The continuous acquisition resources have not been allocated",
    "The device is not armed. It must be armed before starting acquisition and writing data",
    "The operation can be performed only by the master application",
    "The operation can be performed only by a slave application",
    "Input buffer must be supplied when an input channel is enabled",
    "Output data must be supplied when an output channel is enabled",
    "Unable to perform OpenProcess",
    "Invalid read count in pulse mode. The hardware FIFO is not large enough to store the "
    "requested amount of data",
    "Invalid write count in pulse mode. The hardware FIFO is not large enough to hold the "
    "supplied amount of data",
    "Invalid read count. The requested amount of data is not available",
    "The device is recording, parameters cannot be modified",
    "An error occured communicating to the service",
    "Error creating a thread",
    "The requested unit is missing",
    "Invalid write count. There is not space available to receive the amount of data supplied",
};

// Cuts the text to capacity - 1 characters and terminates it: "No error" with capacity 5 becomes
// "No e". A null destination or a capacity of 0 or less writes nothing.
void CopyText(const char* src, char* dst, int capacity) {
  if (dst == nullptr || capacity <= 0) return;
  size_t n = std::min(strlen(src), size_t(capacity - 1));
  memcpy(dst, src, n);
  dst[n] = 0;
}

// Assembled unsigned and converted at the end, so a set top bit comes out as a negative number,
// which the range checks on the device information then refuse.
int32_t Get32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                 uint32_t(p[3]) << 24);
}
int Get16(const uint8_t* p) { return p[0] | p[1] << 8; }
// Collects the bytes from the highest down and copies the bit pattern into the double, which needs
// neither alignment of p nor a little-endian host.
double GetDouble(const uint8_t* p) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = bits << 8 | p[i];
  double d;
  memcpy(&d, &bits, sizeof d);
  return d;
}

// Compares the pointer without reading through it, so an unknown handle is refused rather than
// dereferenced.
bool Open(PLIX2ServiceHandle handle) {
  return gService && handle != nullptr &&
         std::find(gService->tokens.begin(), gService->tokens.end(), handle) !=
             gService->tokens.end();
}

// A service call's device, or the status that refuses it.
int FindDevice(PLIX2ServiceHandle handle, int device, PLIX2Device** out) {
  if (!Open(handle)) return 9;
  if (device < 0 || device >= int(gService->devices.size())) return 25;
  *out = gService->devices[size_t(device)].get();
  return 0;
}

// An index outside the device gives 32, while a valid slot that no scanned unit has filled gives
// 49 and a null unit. Callers that treat an absent unit as an answer have to test for 49.
int FindUnit(PLIX2ServiceHandle handle, int device, int unit, PLIX2Unit** out) {
  PLIX2Device* d = nullptr;
  if (int rc = FindDevice(handle, device, &d)) return rc;
  if (unit < 0 || unit >= d->unitCount) return 32;
  *out = d->units[size_t(unit)].get();
  return *out ? 0 : 49;
}

// Address 128 with count 64 passes, address 100 gives 12 and count 100 gives 13. A count of 0 is
// accepted and makes the block loops do nothing.
int CheckEepromRange(int address, int count) {
  if (address < 0 || address % PLIX2_SERVICE_EEPROM_BLOCK_SIZE != 0) return 12;
  if (count < 0 || count % PLIX2_SERVICE_EEPROM_BLOCK_SIZE != 0) return 13;
  return 0;
}

// Moves 64 bytes per round: the transfer-size write selects the EEPROM address, and the window
// read that follows returns the bytes there, so the two must stay paired and in this order. The
// count must be a multiple of 64, because a full block is copied in each round. An error ends the
// loop with the earlier blocks already in data.
int ReadEepromBlocks(PLIX2Unit& u, int address, int count, uint8_t* data) {
  uint8_t window[PLIX2Reg::kBlock];
  for (int k = 0; k < count; k += PLIX2Reg::kEepromBlock) {
    int rc = PLIX2_WriteTransferSize(u, 0, uint16_t(address + k), u.info.eepromUnlocked,
                                     u.info.portE);
    if (rc == 0) rc = u.file.ReadBlock(PLIX2Reg::kEepromWindow, PLIX2Reg::kBlock, window);
    if (rc) return rc;
    memcpy(data + k, window, PLIX2Reg::kEepromBlock);
  }
  return 0;
}

// Uses the same address-then-window pairs as the read. With a unit, its stored unlock and port E
// flags go out with the address; without one, the block is built here with unlock set and port E
// off. A failure part way leaves the blocks before it written.
int WriteEepromBlocks(PLIX2RegisterFile& file, int address, int count, const uint8_t* data,
                      PLIX2Unit* unit) {
  uint8_t window[PLIX2Reg::kBlock] = {};
  for (int k = 0; k < count; k += PLIX2Reg::kEepromBlock) {
    int rc;
    if (unit) {
      rc = PLIX2_WriteTransferSize(*unit, 0, uint16_t(address + k), unit->info.eepromUnlocked,
                                   unit->info.portE);
    } else {
      uint8_t size[PLIX2Reg::kBlock] = {};
      size[0] = PLIX2Reg::kEepromBlock;
      size[4] = uint8_t(address + k);
      size[5] = uint8_t((address + k) >> 8);
      size[6] = 1;
      rc = file.WriteBlock(PLIX2Reg::kTransferSize, PLIX2Reg::kBlock, size);
    }
    memcpy(window, data + k, PLIX2Reg::kEepromBlock);
    if (rc == 0) rc = file.WriteBlock(PLIX2Reg::kEepromWindow, PLIX2Reg::kBlock, window);
    if (rc) return rc;
  }
  return 0;
}

bool SerialChar(int c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

// Stops at a zero byte, at the end of the source field or one short of the capacity, so a field
// that fills its 32 bytes without a terminator still ends up as a terminated string.
void CopyField(char* dst, size_t capacity, const uint8_t* src, size_t srcBytes) {
  size_t n = 0;
  while (n < srcBytes && n + 1 < capacity && src[n] != 0) ++n;
  memcpy(dst, src, n);
  dst[n] = 0;
}

// The device-information checks; the first that fails gives the unit state.
int ParseDeviceInfo(const uint8_t* r, PLIX2UnitInfo& info) {
  int len = r[0];
  if (len < 26) return 4;
  if (len > 32) return 5;
  if (len % 2) return 6;
  if (r[1] != 3) return 8;
  // The length counts its own two header bytes and two bytes per character, so 26 gives 12
  // characters and the maximum of 32 gives 15, for which unitSerial needs 16 bytes with the
  // terminator.
  int chars = len / 2 - 1;
  for (int i = 0; i < chars; ++i) {
    if (!SerialChar(r[2 + 2 * i]) || r[3 + 2 * i] != 0) return 9;
    info.unitSerial[i] = char(r[2 + 2 * i]);
  }
  info.unitSerial[chars] = 0;
  CopyField(info.deviceSerial, sizeof info.deviceSerial, r + 32, 32);
  CopyField(info.description, sizeof info.description, r + 64, 32);
  info.model = Get32(r + 96);
  if (info.model < 0) return 10;
  if (info.model > 1) return 11;
  info.deviceUnitCount = Get32(r + 100);
  // The count sizes the device's slot list and the index picks a slot in it, so both are bounded
  // before a unit can count as valid. A return at one of these checks leaves the later fields as
  // they were.
  if (info.deviceUnitCount <= 0) return 12;
  info.unitIndex = Get32(r + 104);
  if (info.unitIndex < 0) return 13;
  if (info.unitIndex >= info.deviceUnitCount) return 14;
  info.fifoInputSamples = Get32(r + 108);
  if (info.fifoInputSamples <= 0) return 15;
  info.fifoOutputSamples = Get32(r + 112);
  if (info.fifoOutputSamples <= 0) return 16;
  info.sequenceCounterDelay = Get32(r + 116);
  if (info.sequenceCounterDelay < 0) return 17;
  if (info.sequenceCounterDelay > 100) return 18;
  // Nine input and five output pairs follow one another without gaps; the last ends at 312 + 40 =
  // 352, which is kDeviceInfoBytes. Extending the record here means raising that constant too.
  for (int i = 0; i < 9; ++i) info.adcScale[i] = GetDouble(r + 128 + 8 * i);
  for (int i = 0; i < 9; ++i) info.adcOffset[i] = GetDouble(r + 200 + 8 * i);
  for (int i = 0; i < 5; ++i) info.dacScale[i] = GetDouble(r + 272 + 8 * i);
  for (int i = 0; i < 5; ++i) info.dacOffset[i] = GetDouble(r + 312 + 8 * i);
  return 0;
}

// The five bytes compared include the string's terminating zero, so the byte after the letters,
// which is also the low byte of the information location, has to be zero.
bool MagicOk(const uint8_t* sig) { return memcmp(sig, "YELM", 5) == 0; }

// Reads a unit's identity; false when the unit is to be left out.
bool ReadUnit(PLIX2Unit& u) {
  uint8_t sig[PLIX2Reg::kBlock];
  if (u.file.ReadBlock(PLIX2Reg::kSignature, PLIX2Reg::kBlock, sig)) return false;
  PLIX2UnitInfo& info = u.info;
  info.infoLocation = Get16(sig + 4);
  info.infoLength = Get16(sig + 6);
  info.timerUnit = Get16(sig + 8);
  info.firmwareVersion = sig[10];
  info.fpgaVersion = sig[11];
  // A unit with the wrong signature stays in the list with state 2, so callers can see it. Its
  // record is not read, because the location and length come from that same block.
  if (!MagicOk(sig)) {
    info.state = 2;
    return true;
  }
  // Both values are rounded down to whole EEPROM blocks, and the length is capped at the size of
  // the local record. A length of 400 reads 384 bytes and a length of 600 reads 512.
  int location = info.infoLocation & ~63;
  int length = std::min(info.infoLength & ~63, int(PLIX2Reg::kBlock));
  uint8_t record[PLIX2Reg::kBlock] = {};
  if (ReadEepromBlocks(u, location, length, record)) return false;
  // A record shorter than its parsed part would be read from bytes never fetched.
  info.state = length < PLIX2Reg::kDeviceInfoBytes ? 3 : ParseDeviceInfo(record, info);
  return true;
}

// The first unit with a given serial creates the device and fixes its slot count; later ones are
// fitted into it. The unit moves into its slot, or is destroyed on return when it has none.
void AttachUnit(std::unique_ptr<PLIX2Unit> u, std::vector<std::unique_ptr<PLIX2Device>>& list) {
  PLIX2Device* d = nullptr;
  for (auto& dev : list) {
    if (strcmp(dev->serial, u->info.deviceSerial) == 0) {
      d = dev.get();
      break;
    }
  }
  if (d == nullptr) {
    list.push_back(std::make_unique<PLIX2Device>());
    d = list.back().get();
    // A unit whose record failed its checks may carry a count of 0 or less; one slot is the least
    // a device can have.
    d->unitCount = std::max(1, u->info.deviceUnitCount);
    d->units.resize(size_t(d->unitCount));
    memcpy(d->serial, u->info.deviceSerial, sizeof d->serial);
  }
  int index = u->info.unitIndex;
  // A unit index the first unit's count has no slot for, or a slot taken twice.
  if (index < 0 || index >= d->unitCount || d->units[size_t(index)]) {
    d->state = 5;
    return;
  }
  if (u->info.state != 0) d->state = 3;
  d->units[size_t(index)] = std::move(u);
  // Only states 2 and 4 are worked out again here, so a later valid unit does not clear a 3 or a
  // 5. A two-unit device in one of those states becomes 4 with one slot filled and 0 with both.
  if (d->state == 2 || d->state == 4) {
    bool missing = std::any_of(d->units.begin(), d->units.end(), [](auto& p) { return !p; });
    d->state = missing ? 4 : 0;
  }
}

// A volume that cannot be opened, read or reset is left out without an error, so one bad unit does
// not fail the scan. The reset comes before the unit is attached, so a listed unit has accepted
// it.
void AddUnit(const std::string& root, std::vector<std::unique_ptr<PLIX2Device>>& list) {
  std::string path = root + kPLIX2RegisterFileName;
  if (path.size() > kMaxPath) return;
  auto u = std::make_unique<PLIX2Unit>();
  if (u->file.Open(path)) return;
  if (!ReadUnit(*u)) return;
  if (PLIX2_WriteControl(*u, PLIX2Reg::kOpReset, 0)) return;
  AttachUnit(std::move(u), list);
}

// Sessions go first because their transfers point at units that the devices own.
void FreeDevices() {
  gService->sessions.clear();
  gService->devices.clear();
}

}  // namespace

PLIX2ServiceState* PLIX2_ServiceState() { return gService.get(); }

// A file already open is closed first. After a failed open there is no file, and later block calls
// return 18.
int PLIX2RegisterFile::Open(const std::string& path, bool exclusive) {
  Close();
  path_ = path.substr(0, kMaxPath - 1);
  file_ = PLIX2_Volumes().NewFile();
  if (!file_ || !file_->Open(path_, exclusive)) {
    file_.reset();
    return 5;
  }
  return 0;
}

// 18 means the read failed outright, 19 that it came back short, such as 300 of 512 bytes.
// WriteBlock makes the same distinction with 18 and 20.
int PLIX2RegisterFile::ReadBlock(uint32_t offset, uint32_t count, void* buffer) {
  if (!file_) return 18;
  int64_t n = file_->Read(offset, buffer, count);
  if (n < 0) return 18;
  return n < int64_t(count) ? 19 : 0;
}

int PLIX2RegisterFile::WriteBlock(uint32_t offset, uint32_t count, const void* buffer) {
  if (!file_) return 18;
  int64_t n = file_->Write(offset, buffer, count);
  if (n < 0) return 18;
  return n < int64_t(count) ? 20 : 0;
}

void PLIX2RegisterFile::Close() {
  if (file_) file_->Close();
  file_.reset();
}

// One block carries the size, the EEPROM address and both flags, so each write sets all four. A
// caller interested in just one of them still has to pass the unit's current flags, or it would
// change them on the board.
int PLIX2_WriteTransferSize(PLIX2Unit& unit, uint32_t size, uint16_t address, uint8_t unlock,
                            uint8_t portE) {
  uint8_t b[PLIX2Reg::kBlock] = {};
  for (int i = 0; i < 4; ++i) b[i] = uint8_t(size >> (8 * i));
  b[4] = uint8_t(address);
  b[5] = uint8_t(address >> 8);
  b[6] = unlock ? 1 : 0;
  b[7] = portE ? 1 : 0;
  return unit.file.WriteBlock(PLIX2Reg::kTransferSize, PLIX2Reg::kBlock, b);
}

int PLIX2_WriteControl(PLIX2Unit& unit, uint8_t operation, uint8_t controlByte) {
  uint8_t b[PLIX2Reg::kBlock] = {};
  b[0] = operation;
  b[1] = controlByte;
  return unit.file.WriteBlock(PLIX2Reg::kRecording, PLIX2Reg::kBlock, b);
}

// Each call adds a token to the same service, so several handles share one device list. The handle
// is nulled before anything can fail, and a failed allocation gives 34.
int PLIX2Service_Open(PLIX2ServiceHandle* handle, int /*flag*/) {
  if (handle == nullptr) return 34;
  *handle = nullptr;
  if (!gService) {
    gService.reset(new (std::nothrow) PLIX2ServiceState);
    if (!gService) return 34;
  }
  PLIX2ServiceToken* t = new (std::nothrow) PLIX2ServiceToken;
  if (t == nullptr) return 34;
  gService->tokens.push_back(t);
  *handle = t;
  return 0;
}

// Handles are not counted: closing one deletes the tokens of them all and ends the service for
// every holder.
int PLIX2Service_Close(PLIX2ServiceHandle handle) {
  if (!Open(handle)) return 0;
  // Freeing the rings under a running transfer thread would let it write into freed memory.
  if (gService->liveThreads > 0) return 4;
  FreeDevices();
  for (PLIX2ServiceToken* t : gService->tokens) delete t;
  gService.reset();
  return 0;
}

void PLIX2Service_GetVersion(PLIX2ServiceHandle handle, int* major, int* minor, char* text,
                             int capacity) {
  bool open = Open(handle);
  if (major) *major = 7;
  if (minor) *minor = open ? 8 : 0;
  CopyText(open ? "" : "Service not open", text, capacity);
}

// Discards the sessions and the old list before it opens units again, so a device index from an
// earlier scan may afterwards name another device or none.
int PLIX2Service_Scan(PLIX2ServiceHandle handle) {
  if (!Open(handle)) return 9;
  if (gService->liveThreads > 0) return 4;
  FreeDevices();
  std::vector<std::unique_ptr<PLIX2Device>> list;
  for (const PLIX2Volume& v : PLIX2_Volumes().Volumes()) {
    if (v.root.size() + 1 > kMaxPath) continue;
    if (v.label == kLabel) AddUnit(v.root, list);
  }
  gService->devices = std::move(list);
  // Sessions and devices share their index, so the two lists must keep the same length.
  gService->sessions.resize(gService->devices.size());
  return 0;
}

int PLIX2Service_GetDeviceCount(PLIX2ServiceHandle handle, int* count) {
  if (!Open(handle)) return 9;
  if (count) *count = int(gService->devices.size());
  return 0;
}

int PLIX2Service_GetDeviceInfo(PLIX2ServiceHandle handle, int device, int* state, char* name,
                               int capacity) {
  PLIX2Device* d = nullptr;
  if (int rc = FindDevice(handle, device, &d)) return rc;
  int s = d->state;
  // Open is not stored in the device: it is reported for a state 0 device that has a session, and
  // states 3 to 5 show through unchanged.
  if (s == 0 && gService->sessions[size_t(device)]) s = 1;
  if (state) *state = s;
  CopyText(d->serial, name, capacity);
  return 0;
}

int PLIX2Service_GetUnitCount(PLIX2ServiceHandle handle, int device, int* count) {
  PLIX2Device* d = nullptr;
  if (int rc = FindDevice(handle, device, &d)) return rc;
  if (count) *count = d->unitCount;
  return 0;
}

int PLIX2Service_GetUnitState(PLIX2ServiceHandle handle, int device, int unit, int* state) {
  PLIX2Unit* u = nullptr;
  int rc = FindUnit(handle, device, unit, &u);
  // A missing unit is an answer here, not an error: state 19 with status 0.
  if (rc == 49) {
    if (state) *state = 19;
    return 0;
  }
  if (rc) return rc;
  if (state) *state = u->info.state;
  return 0;
}

int PLIX2Service_GetUnitVersions(PLIX2ServiceHandle handle, int device, int unit, int* firmware,
                                 int* fpga) {
  PLIX2Unit* u = nullptr;
  if (int rc = FindUnit(handle, device, unit, &u)) return rc;
  if (firmware) *firmware = u->info.firmwareVersion;
  if (fpga) *fpga = u->info.fpgaVersion;
  return 0;
}

// Only changes the stored flag; the board learns of it with the next transfer-size block, such as
// the one before an EEPROM block.
int PLIX2Service_SetEepromUnlock(PLIX2ServiceHandle handle, int device, int unit, bool on) {
  PLIX2Unit* u = nullptr;
  if (int rc = FindUnit(handle, device, unit, &u)) return rc;
  u->info.eepromUnlocked = on ? 1 : 0;
  return 0;
}

// The checks run before the unit is touched, and a count of 0 succeeds without any transfer, even
// with null data.
int PLIX2Service_ReadEeprom(PLIX2ServiceHandle handle, int device, int unit, int address,
                            int count, uint8_t* data) {
  PLIX2Unit* u = nullptr;
  if (int rc = FindUnit(handle, device, unit, &u)) return rc;
  if (int rc = CheckEepromRange(address, count)) return rc;
  if (count > 0 && data == nullptr) return 13;
  return ReadEepromBlocks(*u, address, count, data);
}

int PLIX2Service_WriteEeprom(PLIX2ServiceHandle handle, int device, int unit, int address,
                             int count, const uint8_t* data) {
  PLIX2Unit* u = nullptr;
  if (int rc = FindUnit(handle, device, unit, &u)) return rc;
  if (int rc = CheckEepromRange(address, count)) return rc;
  if (count > 0 && data == nullptr) return 13;
  return WriteEepromBlocks(u->file, address, count, data, u);
}

// The checks go from cheap to intrusive: path, range, label, exclusive open, signature, and the
// first EEPROM write comes after them. The root must equal the listed volume's root character for
// character. A signature block that cannot be read returns its own code, 18 or 19, instead of 5.
int PLIX2Service_WriteEepromDirect(const char* root, int address, int count,
                                   const uint8_t* data) {
  if (root == nullptr) return 30;
  std::string r = root;
  std::string path = r + kPLIX2RegisterFileName;
  if (path.size() > kMaxPath) return 30;
  // A partial block would be filled from beyond the caller's data.
  if (int rc = CheckEepromRange(address, count)) return rc;
  if (count > 0 && data == nullptr) return 13;
  // Only a volume that is an interface unit gets EEPROM blocks written to it.
  bool labelled = false;
  for (const PLIX2Volume& v : PLIX2_Volumes().Volumes())
    if (v.root == r && v.label == kLabel) labelled = true;
  if (!labelled) return 5;
  PLIX2RegisterFile file;
  if (file.Open(path, true)) return 5;
  uint8_t sig[PLIX2Reg::kBlock];
  int rc = file.ReadBlock(PLIX2Reg::kSignature, PLIX2Reg::kBlock, sig);
  if (rc == 0 && !MagicOk(sig)) rc = 5;
  if (rc == 0) rc = WriteEepromBlocks(file, address, count, data, nullptr);
  file.Close();
  return rc;
}

void PLIX2Service_StatusText(int code, char* text, int capacity) {
  // The bound has to follow the last index of the text table.
  const char* t = code >= 0 && code <= 50 ? kTexts[code] : nullptr;
  CopyText(t ? t : "Unknown status", text, capacity);
}

void PLIX2Service_Wait(double seconds) {
  // Written as a negation so that a NaN returns at once as well. Rounding up keeps short waits
  // from vanishing: 0.0012 seconds sleeps 2 ms.
  if (!(seconds > 0)) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(int64_t(std::ceil(seconds * 1000))));
}

int PLIX2Service_StatusNotAvailable() { return 7; }
int PLIX2Service_StatusInputOverflow() { return 15; }
int PLIX2Service_StatusCommunicationError() { return 18; }

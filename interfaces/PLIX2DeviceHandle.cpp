// The device handle's unit calls and session, and the service calls that open and close it.
#include "interfaces/PLIX2DeviceHandle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "interfaces/PLIX2Internal.h"
#include "interfaces/PLIX2Service.h"
#include "platform/Threads.h"

namespace {

// Opens and closes PLIX 2 devices and carries out calls on their single units. The service state
// owns the sessions, one place per device, while a handle keeps only the device index and the
// session's id. The unit calls go through UnitCall, which checks for a running recording, finds
// the session by that id and validates the unit before any register or calibration value is
// touched. A handle whose session has gone therefore gets an error code and never reaches the data
// of a later session.
uint64_t gNextSessionId = 1;

// Room in the input ring for the frames a pulse fetches beyond those asked for.
constexpr int kMaxDelay = 100;
constexpr int kMaxChannels = 16;

}  // namespace

// Puts everything a session transfers into one block: the headers of all units first, then per
// unit an input ring, a command area and an output ring. The size computed in the first loop must
// equal the steps of at in the second, or the last ring would run past the end. Returns null when
// memory runs out.
std::unique_ptr<PLIX2Session> PLIX2_NewSession(PLIX2Device& device, int frames) {
  auto s = std::unique_ptr<PLIX2Session>(new (std::nothrow) PLIX2Session);
  if (!s) return nullptr;
  s->device = &device;
  // Each session gets a new number, which is how a handle tells its own session from a later one
  // on the same device.
  s->id = gNextSessionId++;
  const int units = device.unitCount;
  const size_t headers = sizeof(PLIX2RingHeader) * size_t(units);
  std::vector<size_t> inSamples(static_cast<size_t>(units)), outSamples(static_cast<size_t>(units));
  size_t total = headers;
  for (int u = 0; u < units; ++u) {
    const PLIX2UnitInfo& info = device.units[size_t(u)]->info;
    // The 0 in the list keeps a negative frame count from turning into a huge size_t.
    size_t b = size_t(std::max({frames, info.fifoInputSamples, info.fifoOutputSamples, 0}));
    outSamples[size_t(u)] = b;
    // Adds 16 * 104 = 1664 samples to the input ring. With b = 8192 the ring holds 9856 samples,
    // and the unit takes 2 * 9856 + 2 * 8192 + 3 * 512 = 37632 bytes besides its header.
    inSamples[size_t(u)] = b + size_t(kMaxChannels) * (kMaxDelay + 4);
    total += 2 * inSamples[size_t(u)] + 512 + 512 + 2 * b + 512;
  }
  s->block.reset(new (std::nothrow) uint8_t[total]);
  if (!s->block) return nullptr;
  s->blockSize = total;
  size_t at = headers;
  for (int u = 0; u < units; ++u) {
    PLIX2UnitTransfer t;
    t.unit = device.units[size_t(u)].get();
    t.header = new (s->block.get() + sizeof(PLIX2RingHeader) * size_t(u)) PLIX2RingHeader();
    // Entries 0, 3 and 5 are byte offsets from the start of the block, while 1 and 6 are ring
    // lengths in samples of two bytes.
    t.header->layout[0] = int32_t(at);
    t.header->layout[1] = int32_t(inSamples[size_t(u)]);
    t.header->layout[2] = 256;
    t.inputRing = s->block.get() + at;
    at += 2 * inSamples[size_t(u)] + 512;
    t.header->layout[3] = int32_t(at);
    t.header->layout[4] = 512;
    t.commandArea = s->block.get() + at;
    at += 512;
    t.header->layout[5] = int32_t(at);
    t.header->layout[6] = int32_t(outSamples[size_t(u)]);
    t.outputRing = s->block.get() + at;
    at += 2 * outSamples[size_t(u)] + 512;
    s->units.push_back(t);
  }
  return s;
}

// Clears the result first, so after a failure the caller holds null. The session enters the table
// as the last step, and until then a failure only has the new handle to delete. On success the
// caller owns the handle and must give it to PLIX2Service_CloseDevice.
int PLIX2Service_OpenDevice(PLIX2ServiceHandle handle, int device, int frames,
                            PLIX2DeviceHandle** deviceHandle) {
  if (deviceHandle) *deviceHandle = nullptr;
  int count = 0;
  if (int rc = PLIX2Service_GetDeviceCount(handle, &count)) return rc;
  if (device < 0 || device >= count) return 25;
  PLIX2ServiceState* svc = PLIX2_ServiceState();
  PLIX2Device& d = *svc->devices[size_t(device)];
  if (d.state != 0) return 7;
  if (svc->sessions[size_t(device)]) return 6;
  if (deviceHandle == nullptr) return 34;
  PLIX2DeviceHandle* h = new (std::nothrow) PLIX2DeviceHandle;
  if (h == nullptr) return 34;
  std::unique_ptr<PLIX2Session> s = PLIX2_NewSession(d, frames);
  if (!s) {
    delete h;
    return 14;
  }
  h->frames_ = frames;
  h->device_ = device;
  h->unitCount_ = d.unitCount;
  h->sessionId_ = s->id;
  svc->sessions[size_t(device)] = std::move(s);
  *deviceHandle = h;
  return 0;
}

int PLIX2Service_CloseDevice(PLIX2DeviceHandle* h) {
  if (h == nullptr) return 0;
  // When Stop returns 4 the handle and its session stay alive, so the caller must keep the handle
  // and try again. Other results of Stop do not hinder closing.
  if (h->state_.load() != PLIX2DeviceHandle::kNoThread && h->Stop() == 4) return 4;
  // Session() is null when the place holds another session, so closing an old handle cannot free a
  // newer one.
  if (h->Session()) PLIX2_ServiceState()->sessions[size_t(h->device_)].reset();
  delete h;
  return 0;
}

PLIX2DeviceHandle::~PLIX2DeviceHandle() {
  // CloseDevice only frees a handle whose thread has ended.
}

// The id comparison matters because the place in the table can be used again: the same device may
// since have been opened with a new session.
PLIX2Session* PLIX2DeviceHandle::Session() const {
  PLIX2ServiceState* svc = PLIX2_ServiceState();
  if (svc == nullptr || device_ < 0 || device_ >= int(svc->sessions.size())) return nullptr;
  PLIX2Session* s = svc->sessions[size_t(device_)].get();
  return s && s->id == sessionId_ ? s : nullptr;
}

// Returns 4 while busy, 29 without a session, 32 for a unit out of range and 49 for a place
// without a unit. session is written only on success, so callers return at once on any other
// result.
int PLIX2DeviceHandle::UnitCall(int unit, PLIX2Session** session, bool busyChecked) {
  if (busyChecked && Busy()) return 4;
  PLIX2Session* s = Session();
  if (s == nullptr) return 29;
  if (unit < 0 || unit >= unitCount_) return 32;
  if (s->units[size_t(unit)].unit == nullptr) return 49;
  *session = s;
  return 0;
}

// The header lies inside the session's block, so the pointer is valid only as long as the session.
const PLIX2RingHeader* PLIX2DeviceHandle::RingHeader(int unit) const {
  PLIX2Session* s = Session();
  if (s == nullptr || unit < 0 || unit >= unitCount_) return nullptr;
  return s->units[size_t(unit)].header;
}

void PLIX2DeviceHandle::UnitCount(int* count) const {
  if (count) *count = unitCount_;
}

int PLIX2DeviceHandle::UnitInfo(int unit, char* serial, int capacity, int* fifoInput,
                                int* fifoOutput) {
  PLIX2Session* s = nullptr;
  if (int rc = UnitCall(unit, &s, true)) return rc;
  const PLIX2UnitInfo& info = s->units[size_t(unit)].unit->info;
  if (serial && capacity > 0) {
    // A serial too long for the buffer is cut and still terminated: a capacity of 8 gives at most
    // seven characters.
    size_t n = std::min(strlen(info.unitSerial), size_t(capacity - 1));
    memcpy(serial, info.unitSerial, n);
    serial[n] = 0;
  }
  if (fifoInput) *fifoInput = info.fifoInputSamples;
  if (fifoOutput) *fifoOutput = info.fifoOutputSamples;
  return 0;
}

int PLIX2DeviceHandle::Clipping(int unit, int* bits) {
  PLIX2Session* s = nullptr;
  if (int rc = UnitCall(unit, &s, true)) return rc;
  // The registers are read as a whole block, of which only byte 9 is used here.
  uint8_t b[PLIX2Reg::kBlock];
  if (int rc = s->units[size_t(unit)].unit->file.ReadBlock(PLIX2Reg::kRecording,
                                                           PLIX2Reg::kBlock, b))
    return rc;
  if (bits) *bits = b[9];
  return 0;
}

// Voltages are limited to 0 to 5. For 3 the value is 2457.6, truncated to 2457 or 0x999; output 1
// adds 0x1000, which makes 0x1999, sent high byte first as 0x19 and 0x99. At 5 the product reaches
// 4096, so the limit of 4095 keeps it from spilling into the output bit.
int PLIX2DeviceHandle::SetControlVoltage(int unit, int output, double volts) {
  PLIX2Session* s = nullptr;
  if (int rc = UnitCall(unit, &s, true)) return rc;
  if (output != 0 && output != 1) return 22;
  if (!(volts > 0)) volts = 0;  // NaN as well
  if (volts > 5) volts = 5;
  int value = std::min(4095, int(std::trunc(volts * 819.2)));
  int word = value + (output ? 0x1000 : 0);
  uint8_t b[PLIX2Reg::kBlock] = {};
  b[0] = uint8_t(word >> 8);
  b[1] = uint8_t(word);
  return s->units[size_t(unit)].unit->file.WriteBlock(PLIX2Reg::kControlOutput,
                                                      PLIX2Reg::kBlock, b);
}

// Inputs count from 1, as DecodeAdChannel delivers them. Digital inputs 10 and 11 have no
// calibration and give 22. Either result pointer may be null.
int PLIX2DeviceHandle::AdcCalibration(int unit, int input, double* scale, double* offset) {
  PLIX2Session* s = nullptr;
  if (int rc = UnitCall(unit, &s, true)) return rc;
  if (input < 1 || input > 9) return 22;
  const PLIX2UnitInfo& info = s->units[size_t(unit)].unit->info;
  if (scale) *scale = info.adcScale[input - 1];
  if (offset) *offset = info.adcOffset[input - 1];
  return 0;
}

// Covers the outputs 1 to 5; the digital outputs 6 and 7 of DecodeDaChannel are refused with 22.
int PLIX2DeviceHandle::DacCalibration(int unit, int output, double* scale, double* offset) {
  PLIX2Session* s = nullptr;
  if (int rc = UnitCall(unit, &s, true)) return rc;
  if (output < 1 || output > 5) return 22;
  const PLIX2UnitInfo& info = s->units[size_t(unit)].unit->info;
  if (scale) *scale = info.dacScale[output - 1];
  if (offset) *offset = info.dacOffset[output - 1];
  return 0;
}

// The driver seam and the driver in force while no interface driver is installed: it finds
// no device, so opening a board fails with the driver's "no device" status.
#include "acquisition/BoardDriver.h"
#include "acquisition/SimBoardDriver.h"

#include <algorithm>
#include <cstdio>

namespace {

class NoDeviceDriver final : public BoardDriver {
 public:
  void p2Reset() override {}
  int32_t p2SetFifoSize(int32_t samples) override { return samples <= 65536 ? 65536 : samples; }
  int32_t p2Open() override { return kNoDevice; }
  bool p2CheckVersion(char* text, int32_t capacity) override {
    if (text && capacity > 0) text[0] = 0;
    return false;
  }
  int32_t p2QueryCounts(int32_t&, int32_t&, int32_t&, int32_t&) override { return kNoDevice; }
  bool p2MapChannels(int32_t, int32_t, const int16_t*, const int16_t*, int32_t*, int32_t*,
                     int32_t&) override {
    return false;
  }
  bool p2UnitHasDac(int32_t, int32_t, const int16_t*) override { return false; }
  int32_t p2Start(const StartArgs&) override { return kNoDevice; }
  int32_t p2FifoCount(int32_t& count, bool& ended) override {
    count = 0;
    ended = false;
    return kNoDevice;
  }
  int32_t p2ReadFrames(int32_t, int16_t* const*, int32_t) override { return kNoDevice; }
  int32_t p2AppendFifo(int32_t, int16_t* const*) override { return kNoDevice; }
  int32_t p2Stop() override { return 0; }
  int32_t p2ReadClipping(uint16_t& mask) override {
    mask = 0;
    return kNoDevice;
  }
  void p2LoadCalibratedScales(bool& nominal, double*, double*) override { nominal = true; }
  void p2Close() override {}
  void p2Release() override {}
  void p2ErrorText(int32_t status, char* text, int32_t capacity) override {
    if (!text || capacity <= 0) return;
    if (status == kNoDevice)
      std::snprintf(text, size_t(capacity), "no interface driver installed");
    else
      std::snprintf(text, size_t(capacity), "status %d", int(status));
  }
  void p3Connect() override {}
  int32_t p3Start(const StartArgs&) override { return kNoDevice; }
  int32_t p3AvailableFrames(int32_t& count, bool& ended) override {
    count = 0;
    ended = false;
    return kNoDevice;
  }
  int32_t p3ReadFrames(int32_t, int16_t* const*) override { return kNoDevice; }
  int32_t p3AppendFifo(int32_t, int16_t* const*) override { return 0; }
  int32_t p3Stop() override { return 0; }
  void p3Close() override {}
  void p3SetDigitalOut(uint16_t) override {}
  uint16_t p3ReadDigitalIn() override { return 0; }
  uint16_t p3ReadClipping() override { return 0; }
};

NoDeviceDriver gNoDevice;
BoardDriver* gDriver = nullptr;

}  // namespace

namespace {
constexpr int32_t kStoreBytes = 1 << 16;
bool StoreRange(int32_t address, int32_t length) {
  return address >= 0 && length >= 0 && length <= 256 && address + length <= kStoreBytes;
}
}  // namespace

bool BoardDriver::p3EepromWritePage(int32_t address, const uint8_t* data, int32_t length,
                                    int32_t, int32_t) {
  if (!StoreRange(address, length) || (length > 0 && !data)) return false;
  if (m_eepromStore.empty()) m_eepromStore.assign(size_t(kStoreBytes), 0xFF);
  std::copy(data, data + length, m_eepromStore.begin() + address);
  return true;
}

bool BoardDriver::p3EepromReadPage(int32_t address, uint8_t* data, int32_t length, int32_t,
                                   int32_t) {
  if (!StoreRange(address, length) || (length > 0 && !data)) return false;
  if (m_eepromStore.empty()) m_eepromStore.assign(size_t(kStoreBytes), 0xFF);
  std::copy(m_eepromStore.begin() + address, m_eepromStore.begin() + address + length, data);
  return true;
}

namespace BoardSeam {

namespace {
bool gSimulated = false;
}  // namespace

SimBoardDriver& Simulated() {
  static SimBoardDriver board;
  return board;
}

BoardDriver& Driver() {
  if (gDriver) return *gDriver;
  return Fallback();
}
BoardDriver& Fallback() {
  if (gSimulated) return Simulated();
  return gNoDevice;
}
void Install(BoardDriver* driver) { gDriver = driver; }
void SelectSimulated(bool on) { gSimulated = on; }
bool SimulatedSelected() { return gSimulated; }

}  // namespace BoardSeam

// The driver seam and the driver in force while no interface driver is installed: it finds
// no device, so opening a board fails with the driver's "no device" status.
#include "acquisition/BoardDriver.h"

#include <atomic>

#include "acquisition/Boards.h"
#include "acquisition/SimBoardDriver.h"

#include <algorithm>
#include <chrono>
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
  int32_t p3Connect() override { return kNoDevice; }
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
BoardDriver* gPlix2 = nullptr;
BoardDriver* gPlix3 = nullptr;

BoardDriver& P2() { return gPlix2 ? *gPlix2 : gNoDevice; }
BoardDriver& P3() { return gPlix3 ? *gPlix3 : gNoDevice; }

// Each call set goes to its own interface driver.
class CallSets final : public BoardDriver {
 public:
  void p2Reset() override { P2().p2Reset(); }
  int32_t p2SetFifoSize(int32_t samples) override { return P2().p2SetFifoSize(samples); }
  int32_t p2Open() override { return P2().p2Open(); }
  bool p2CheckVersion(char* text, int32_t capacity) override {
    return P2().p2CheckVersion(text, capacity);
  }
  int32_t p2QueryCounts(int32_t& f, int32_t& d, int32_t& a, int32_t& u) override {
    return P2().p2QueryCounts(f, d, a, u);
  }
  bool p2MapChannels(int32_t daCount, int32_t adCount, const int16_t* daList,
                     const int16_t* adList, int32_t* daSlots, int32_t* adSlots,
                     int32_t& frameSize) override {
    return P2().p2MapChannels(daCount, adCount, daList, adList, daSlots, adSlots, frameSize);
  }
  bool p2UnitHasDac(int32_t unit, int32_t daCount, const int16_t* daList) override {
    return P2().p2UnitHasDac(unit, daCount, daList);
  }
  int32_t p2Start(const StartArgs& args) override { return P2().p2Start(args); }
  int32_t p2FifoCount(int32_t& count, bool& ended) override {
    return P2().p2FifoCount(count, ended);
  }
  int32_t p2ReadFrames(int32_t n, int16_t* const* d, int32_t high) override {
    return P2().p2ReadFrames(n, d, high);
  }
  int32_t p2AppendFifo(int32_t n, int16_t* const* s) override { return P2().p2AppendFifo(n, s); }
  int32_t p2Stop() override { return P2().p2Stop(); }
  int32_t p2ReadClipping(uint16_t& mask) override { return P2().p2ReadClipping(mask); }
  void p2LoadCalibratedScales(bool& nominal, double* da, double* ad) override {
    P2().p2LoadCalibratedScales(nominal, da, ad);
  }
  void p2Close() override { P2().p2Close(); }
  void p2Release() override { P2().p2Release(); }
  // The board layer asks this one entry for the status texts of both kinds.
  void p2ErrorText(int32_t status, char* text, int32_t capacity) override {
    if (Boards::BoardKind() == Boards::kPlix3 && gPlix3)
      gPlix3->p2ErrorText(status, text, capacity);
    else
      P2().p2ErrorText(status, text, capacity);
  }
  int32_t p3Connect() override { return P3().p3Connect(); }
  int32_t p3Start(const StartArgs& args) override { return P3().p3Start(args); }
  int32_t p3AvailableFrames(int32_t& count, bool& ended) override {
    return P3().p3AvailableFrames(count, ended);
  }
  int32_t p3ReadFrames(int32_t n, int16_t* const* d) override { return P3().p3ReadFrames(n, d); }
  int32_t p3AppendFifo(int32_t n, int16_t* const* s) override { return P3().p3AppendFifo(n, s); }
  int32_t p3Stop() override { return P3().p3Stop(); }
  void p3Close() override { P3().p3Close(); }
  void p3SetDigitalOut(uint16_t word) override { P3().p3SetDigitalOut(word); }
  uint16_t p3ReadDigitalIn() override { return P3().p3ReadDigitalIn(); }
  uint16_t p3ReadClipping() override { return P3().p3ReadClipping(); }
  void p3WriteAmplifierWord(uint16_t word) override { P3().p3WriteAmplifierWord(word); }
  bool p3EepromWritePage(int32_t address, const uint8_t* data, int32_t length, int32_t in,
                         int32_t out) override {
    return P3().p3EepromWritePage(address, data, length, in, out);
  }
  bool p3EepromReadPage(int32_t address, uint8_t* data, int32_t length, int32_t in,
                        int32_t out) override {
    return P3().p3EepromReadPage(address, data, length, in, out);
  }
};

CallSets gCallSets;

}  // namespace

namespace {
constexpr int32_t kStoreBytes = 1 << 16;
bool StoreRange(int32_t address, int32_t length) {
  return address >= 0 && length >= 0 && length <= 256 && address + length <= kStoreBytes;
}
}  // namespace

double BoardDriver::clockSeconds() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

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
std::atomic<void (*)()> gRunEnded{nullptr};
}  // namespace

void OnRunEnded(void (*notice)()) { gRunEnded = notice; }
bool RunEndedListened() { return gRunEnded.load() != nullptr; }
void NotifyRunEnded() {
  if (void (*notice)() = gRunEnded.load()) notice();
}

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
  return gCallSets;
}
void Install(BoardDriver* driver) { gDriver = driver; }
bool CallSetsInForce() { return !gDriver && !gSimulated; }
void InstallCallSet(uint8_t kind, BoardDriver* driver) {
  if (kind == 3) gPlix2 = driver;
  if (kind == 4) gPlix3 = driver;
}
void SelectSimulated(bool on) { gSimulated = on; }
bool SimulatedSelected() { return gSimulated; }

}  // namespace BoardSeam

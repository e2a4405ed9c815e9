// Board layer: parameters, state, opening, start-up test, closing, scales and error texts.
#include "acquisition/Boards.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "acquisition/BoardsInternal.h"
#include "base/DateTime.h"
#include "base/LinkRegister.h"
#include "base/Runtime.h"
#include "base/ScalarMath.h"
#include "base/ServiceHooks.h"
#include "base/Strings.h"

namespace Boards {

namespace {

BoardParams gParams{};
BoardState gState{};
CacheProcs gCache;
bool gInitialised = false;

constexpr double kDefaultScale = 3200.0;
constexpr double kRangeMax = 32767.0 / 3200.0;
constexpr double kRangeMin = -32768.0 / 3200.0;

void CopyText(char* text, int32_t capacity, const char* source) {
  if (!text || capacity <= 0) return;
  const size_t n = std::min(std::strlen(source), size_t(capacity - 1));
  std::memcpy(text, source, n);
  text[n] = 0;
}

void AppendText(char* text, int32_t capacity, const char* source) {
  if (!text || capacity <= 0) return;
  const size_t used = strnlen(text, size_t(capacity));
  if (used >= size_t(capacity)) return;
  const size_t n = std::min(std::strlen(source), size_t(capacity) - 1 - used);
  std::memcpy(text + used, source, n);
  text[used + n] = 0;
}

const char* KindName(uint8_t kind) {
  switch (kind) {
    case kQuib4: return "QUIB-4";
    case kQuib5: return "QUIB-5";
    case kPlix1: return "PLIX 1";
    case kPlix2: return "PLIX 2";
    case kPlix3: return "PLIX 3";
    case kNoBoard: return "No AD-Board";
    default: return "???";
  }
}

void SetScales() {
  for (double& s : gParams.adScale) s = kDefaultScale;
  for (double& s : gParams.daScale) s = kDefaultScale;
}

}  // namespace

namespace detail {

BoardParams& P() { return gParams; }
BoardState& S() { return gState; }
BoardDriver& Drv() { return BoardSeam::Driver(); }
bool IsPlix2() { return gParams.kind == kPlix2; }
bool IsPlix3() { return gParams.kind == kPlix3; }

bool DrivenKind() {
  if (IsPlix2() || IsPlix3()) return true;
  ServiceHooks::Get().fatalError("Boards: Unknown AD/DA-board. ");
  return false;
}

void FlushOrArm() {
  if (gState.flushArmed) {
    if (gCache.flush) gCache.flush();
  } else {
    gState.flushArmed = true;
  }
}

void Fail(const char* message) {
  gState.lastError = -1;
  SetErrorText(message);
}

bool DriverOk(int32_t status) {
  if (status == 0) return true;
  gState.lastError = status;
  SetDriverErrorText();
  return false;
}

bool RefuseWhileRunning() {
  if (gState.state != kRunning) return false;
  Fail("single-value input and output refused while an acquisition runs.");
  return true;
}

void FreeScratch() {
  FreeMem(gState.daScratch);
  FreeMem(gState.adScratch);
  gState.daScratch = nullptr;
  gState.adScratch = nullptr;
  gState.daScratchCapacity = 0;
  gState.adScratchCapacity = 0;
}

}  // namespace detail

using namespace detail;

const BoardParams& Params() { return gParams; }
const BoardState& Status() { return gState; }
CacheProcs& cacheProcs() { return gCache; }
QG_LINK_TABLE("BoardsCache", &cacheProcs(), flush, clear);

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  DateTime::InitModule();
  Strings::InitModule();
  Reset();
}

void Reset() {
  ForgetQueuedDacs();
  FreeScratch();
  SetScales();
  gParams.adMax = gParams.daMax = kRangeMax;
  gParams.adMin = gParams.daMin = kRangeMin;
  gParams.timeBase = gParams.minInterval = 5e-6;
  gParams.maxInterval = kMaxHardwareInterval;
  gParams.daCount = 4;
  gParams.adCount = 8;
  gParams.fifoCapacity = 65535;
  gParams.digitalOut = 0;
  gParams.strobeWord = 0;
  gParams.kind = kPlix2;
  gParams.secondUnitSerial = false;
  gParams.errorText[0] = 0;
  Drv().p2Reset();
  BoardState fresh{};
  fresh.units = 1;
  fresh.activeDa = fresh.activeAd = 1;
  fresh.multiplier = 1;
  fresh.flushArmed = true;
  // The runs keep counting across a reset: a number taken before it never names a later run.
  fresh.runNumber = gState.runNumber;
  gState = fresh;
  LoadScales();
}

void SetKindDefaults(uint8_t kind) {
  gParams.kind = kind;
  gParams.adMax = gParams.daMax = kRangeMax;
  gParams.adMin = gParams.daMin = kRangeMin;
  const bool plix3 = kind == kPlix3;
  gParams.timeBase = gParams.minInterval = plix3 ? 1e-6 : 5e-6;
  if (kind == kPlix2 || plix3) gParams.maxInterval = kMaxHardwareInterval;
  gParams.daCount = plix3 ? 7 : 4;
  gParams.adCount = plix3 ? 13 : 8;
  gParams.fifoCapacity = plix3 ? kPlix3QueueFrames : 65535;
  gState.units = 1;
  if (kind == kPlix2 || plix3) LoadScales();
}

void SelectBoardKind(uint8_t kind) {
  if (gState.state == kClosed) SetKindDefaults(kind);
}

bool Initialize(uint8_t kind) {
  if (gState.state > kClosed) Close();
  if (gCache.clear) gCache.clear();
  if (gParams.secondUnitSerial) {
    FlushOrArm();
    gParams.secondUnitSerial = false;
  }
  if (gState.state == kClosed) SetKindDefaults(kind);
  if (!OpenDriver()) return false;
  if (IsPlix3()) {
    LoadScales();
    ResetOutputs();
    return gState.state == kIdle;
  }
  switch (CheckFifoCounter(2)) {
    case 1:
      Fail("illegal FIFO counter. Please, check power and connections.");
      break;
    case 2:
      Fail("not incrementing. Please, check power and connections.");
      break;
    case 3:
      if (gState.units == 1 || CheckFifoCounter(gState.units) == 3) {
        LoadScales();
        ResetOutputs();
        return gState.state == kIdle;
      }
      Fail(IsPlix2() ? "- 2. unit not incrementing. Please, check SYNC connection."
                     : "- 2. unit not incrementing.");
      break;
    default:
      if (gState.lastError == 0) gState.lastError = -1;
      SetDriverErrorText();
      break;
  }
  Stop();
  CloseDriver();
  return false;
}

bool OpenDriver() {
  if (!DrivenKind()) return false;
  const int32_t remembered = gParams.fifoCapacity;
  gParams.digitalOut = 0;
  gParams.strobeWord = 0;
  if (gState.fifoOverride > 0) gState.fifoOverride = Drv().p2SetFifoSize(gState.fifoOverride);
  int32_t driverFifo = remembered;
  if (IsPlix2()) {
    const int32_t status = Drv().p2Open();
    if (status != 0) {
      gState.lastError = status;
      SetDriverErrorText();
      gState.state = kClosed;
      return false;
    }
  } else {
    gState.lastError = 0;
  }
  gState.state = kIdle;
  if (IsPlix2()) {
    char text[kErrorTextSize] = {};
    if (!Drv().p2CheckVersion(text, kErrorTextSize)) {
      CopyText(gParams.errorText, kErrorTextSize, "PLIX 2 error: ");
      AppendText(gParams.errorText, kErrorTextSize, text);
      gState.lastError = -1;
      CloseDriver();
      return false;
    }
    int32_t da = 0, ad = 0, units = 1;
    gState.lastError = Drv().p2QueryCounts(driverFifo, da, ad, units);
    if (gState.lastError == 0) {
      gParams.daCount = da;
      gParams.adCount = ad;
      gState.units = units < 1 ? 1 : units;
    }
  } else {
    gState.lastError = Drv().p3Connect();
  }
  if (gState.lastError != 0) {
    if (gState.lastError != -1) SetDriverErrorText();
    CloseDriver();
    return false;
  }
  const int32_t limit = gState.fifoOverride > 0 ? gState.fifoOverride : remembered;
  gParams.fifoCapacity = std::min(driverFifo, limit);
  return true;
}

int32_t CheckFifoCounter(int32_t n) {
  if (gState.state > kClosed) {
    Stop();
    gState.state = kIdle;
  }
  const int16_t daList[1] = {0};
  int16_t adList[2] = {0, 0};
  int32_t adCount = 1;
  if (n > 1) {
    adList[1] = int16_t(gParams.adCount / std::max(gState.units, 1));
    adCount = 2;
  }
  double interval = 1e-4;
  bool complete = false;
  int16_t* const adBuffers[2] = {nullptr, nullptr};
  if (!StartAcquisition(0, adCount, 0, 16000, 0, daList, adList, interval, nullptr, adBuffers,
                        complete))
    return 0;
  const double deadline = DateTime::Now() + 1.0;
  int32_t first = 0;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int32_t c = FifoCount();
    if (c > gParams.fifoCapacity) return 1;
    if (c > 0 && first == 0) {
      first = c;
    } else if (first > 0 && c > first) {
      if (gState.state > kIdle) Stop();
      return 3;
    }
    if (DateTime::Now() > deadline) return 2;
  }
}

void Close() {
  ForgetQueuedDacs();
  if (gCache.clear) gCache.clear();
  if (gState.state > kClosed) {
    Stop();
    ResetOutputs();
    if (DrivenKind()) {
      if (IsPlix2())
        Drv().p2Close();
      else
        Drv().p3Close();
    }
    gState.state = kClosed;
    FreeScratch();
    Drv().p2Release();
  }
  // A closed board has nothing to close: only the state is reset.
  gState.state = kClosed;
}

void CloseDriver() {
  if (IsPlix2())
    Drv().p2Close();
  else if (IsPlix3())
    Drv().p3Close();
  gState.state = kClosed;
}

void Stop() {
  if (gState.state < kIdle) return;
  if (DrivenKind()) gState.lastError = IsPlix2() ? Drv().p2Stop() : Drv().p3Stop();
  gState.state = kIdle;
}

void StopIfRunning() {
  if (gState.state <= kIdle) return;
  Stop();
  // The run's samples are given up: what a user set while it held the board goes out now.
  PutOutQueuedDacs();
}

int32_t State() { return gState.state; }
uint8_t BoardKind() { return gParams.kind; }
bool AppendsOutput() { return !IsPlix3(); }
int32_t UnitCount() { return gState.units; }
int32_t DacCount() { return gParams.daCount; }
int32_t AdcCount() { return gParams.adCount; }
void SetFifoSizeOverride(int32_t samples) { gState.fifoOverride = samples; }

void SetSecondUnitSerial(bool on) {
  if (on != gParams.secondUnitSerial) FlushOrArm();
  gParams.secondUnitSerial = on;
}

void DisarmCacheFlush() { gState.flushArmed = false; }

double DacMaxVolts() { return gParams.daMax; }
double AdcMaxVolts() { return gParams.adMax; }
double MinSampleInterval() { return gParams.minInterval; }
double MaxSampleInterval() { return gParams.maxInterval; }

double RoundSampleInterval(double x) {
  if (!(x >= gParams.minInterval)) x = gParams.minInterval;
  if (x > gParams.maxInterval) x = gParams.maxInterval;
  return TruncReal(RoundHalfAway(x / gParams.timeBase)) * gParams.timeBase;
}

double AdcScale(int32_t channel) {
  if (channel < 0 || channel >= kAdChannels) return kDefaultScale;
  return gParams.adScale[channel];
}

void LoadScales() {
  SetScales();
  // A closed board has no calibration to ask for; the nominal switch is kept for the open.
  if (gState.state == kClosed) return;
  if (!DrivenKind()) return;
  bool nominal = gState.nominalScales;
  Drv().p2LoadCalibratedScales(nominal, gParams.daScale, gParams.adScale);
  gState.nominalScales = nominal;
}

void SetNominalScales(bool on) {
  FlushOrArm();
  gState.nominalScales = on;
  LoadScales();
}

bool NominalScales() { return gState.nominalScales; }

void BoardName(uint8_t kind, char* text, int32_t capacity) {
  if (!text || capacity <= 0) return;
  text[0] = 0;
  AppendText(text, capacity, KindName(kind));
}

void SetErrorText(const char* message) {
  CopyText(gParams.errorText, kErrorTextSize, KindName(gParams.kind));
  AppendText(gParams.errorText, kErrorTextSize, " error: ");
  AppendText(gParams.errorText, kErrorTextSize, message ? message : "");
}

void SetDriverErrorText() {
  char text[kErrorTextSize] = {};
  Drv().p2ErrorText(gState.lastError, text, kErrorTextSize);
  text[kErrorTextSize - 1] = 0;
  SetErrorText(text);
}

void AppendErrorText(char* text, int32_t capacity) {
  AppendText(text, capacity, gParams.errorText);
}

int32_t LastError() { return gState.lastError; }

}  // namespace Boards

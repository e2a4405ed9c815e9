#include "amplifier/control/YelmEEPROM.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "acquisition/BoardDriver.h"
#include "acquisition/Boards.h"
#include "base/ServiceHooks.h"
#include "interfaces/QUIBCache.h"

namespace YelmEEPROM {

namespace {

constexpr int32_t kMaxSamplesPerCycle = 4;
constexpr uint16_t kAlwaysOn = 0x4000;
constexpr uint16_t kChipSelect = 0x400;
constexpr int32_t kSlowFactor = 4;

struct State {
  std::vector<uint16_t> words = std::vector<uint16_t>(size_t(kMaxSamples), 0);
  std::vector<int16_t> input = std::vector<int16_t>(size_t(kMaxSamples), 0);
  int32_t filled = 0;
  bool ran = true;
  double interval = 1e-5;
  int32_t pointsPerCycle = 2;
  int32_t step = 4;
  uint16_t clock = 0x200;
  uint16_t data = 0x100;
  int32_t inputBit = 0;
  int32_t readOffset = 0;
  int32_t inputChannel = 0;
  int32_t outputChannel = 0;
  uint8_t error = 0;
  // Chip-select bit of the small EEPROM's command words (0 when the select procedure alone
  // enables the chip) and the sample interval's multiple for the slow speed.
  uint16_t chipSelect = kChipSelect;
  int32_t slowFactor = 1;
};

State& S() {
  static State s;
  return s;
}

bool gInitialised = false;

void Wait(double seconds) { QUIBCache::FlushAndWait(seconds); }

void SetError(uint8_t code) {
  if (S().error == 0) S().error = code;
}

// Small EEPROM: one command bit with the chip select held.
void PutBit(bool one) {
  const uint16_t d = one ? S().data : 0;
  Put(uint16_t(S().chipSelect | d));
  Put(uint16_t(S().chipSelect | d | S().clock));
}

void PutBits(uint32_t value, int32_t count) {
  for (int32_t n = count - 1; n >= 0; --n) PutBit((value >> n) & 1u);
}

// Page EEPROM: most significant bit first, chip select left to the select procedure.
void SendByte(uint8_t b) {
  for (int32_t n = 7; n >= 0; --n) {
    const uint16_t d = ((b >> n) & 1) ? S().data : 0;
    Put(d);
    Put(uint16_t(d | S().clock));
  }
}

void Decode(uint8_t* data, int32_t count, int32_t start) {
  State& s = S();
  std::memset(data, 0, size_t(count));
  for (int32_t i = 0; i < count; ++i)
    for (int32_t n = 7; n >= 0; --n) {
      const int32_t k = start + s.readOffset + s.step * (8 * i + 7 - n);
      if (k >= 0 && k < kMaxSamples && (uint16_t(s.input[size_t(k)]) >> s.inputBit) & 1u)
        data[i] = uint8_t(data[i] | (1u << n));
    }
}

bool Compare(const uint8_t* written, const uint8_t* read, int32_t count) {
  return std::memcmp(written, read, size_t(count)) == 0;
}

bool ReadyBit() {
  Wait(0.01);
  return (Boards::ReadDigitalChannel(S().inputChannel) >> S().inputBit) & 1u;
}

bool WaitReady() {
  if (S().error != 0) return false;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (ReadyBit()) return true;
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(100)) {
      SetError(1);
      return false;
    }
  }
}

void WriteByte(uint8_t value, int32_t address, SelectProc select) {
  if (S().error != 0) return;
  select(true);
  Wait(0.001);
  // Write enable: start bit, opcode 00, address 11xxxxx.
  Clear();
  Put(S().chipSelect);
  PutBits(0x13u << 5, 10);
  Put(S().chipSelect);
  Run();
  select(false);
  Wait(0.001);
  select(true);
  Wait(0.001);
  // Write: start bit, opcode 01, 7 address bits, 8 data bits.
  Clear();
  Put(S().chipSelect);
  PutBits(0x5u, 3);
  PutBits(uint32_t(address) & 0x7Fu, 7);
  PutBits(value, 8);
  Put(S().chipSelect);
  Put(0);
  Run();
  select(false);
  Wait(0.001);
  select(true);
  Wait(0.001);
  if (WaitReady()) {
    // Write disable: start bit, opcode 00, address 00xxxxx.
    Clear();
    Put(S().chipSelect);
    PutBits(0x4u << 7, 10);
    Put(S().chipSelect);
    Run();
  }
  select(false);
  Wait(0.001);
}

void ReadBlock(uint8_t* data, int32_t count) {
  State& s = S();
  Clear();
  PutBits(0x6u << 7, 10);  // start bit, opcode 10, address 0
  Put(S().chipSelect);  // the EEPROM's leading dummy bit
  Put(uint16_t(S().chipSelect | s.clock));
  const int32_t start = s.filled;
  for (int32_t i = 0; i < 8 * count; ++i) {
    Put(S().chipSelect);
    Put(uint16_t(S().chipSelect | s.clock));
  }
  Put(0);
  Put(s.clock);
  Put(0);
  if (s.error == 0) Run();
  if (s.error == 0) Decode(data, count, start);
}

// Reads count characters (at most high + 1 and 127) from address 0 and ends the text after
// them when the array has room.
bool ReadString(char* data, int32_t high, SelectProc select, int32_t count, int32_t chipType,
                int32_t inputChannel, int32_t outputChannel) {
  S().error = 0;
  Setup(false, chipType, inputChannel, outputChannel);
  if (high < count) count = high + 1;
  if (count > kMaxText) count = kMaxText;
  if (count < 0) count = 0;
  select(true);
  Wait(0.001);
  std::vector<uint8_t> buffer(size_t(count) + 1, 0);
  ReadBlock(buffer.data(), count);
  select(false);
  Wait(0.001);
  std::memcpy(data, buffer.data(), size_t(count));
  if (high >= count) data[count] = 0;
  return S().error == 0;
}

void SetText(char* text, int32_t high, const char* a, int32_t code) {
  if (!text || high < 0) return;
  std::snprintf(text, size_t(high) + 1, "%s%d", a, code);
}

void SetText(char* text, int32_t high, const char* a) {
  if (!text || high < 0) return;
  std::snprintf(text, size_t(high) + 1, "%s", a);
}

// Whole pages in a buffer of length bytes, first page not negative.
bool CheckPages(int32_t firstPage, int32_t length) {
  if (firstPage < 0) {
    S().error = 7;
    return false;
  }
  if (length <= 0 || length % kPageSize != 0) {
    S().error = 8;
    return false;
  }
  return true;
}

bool CheckPage(int32_t address, int32_t length) {
  if (address < 0 || address % kPageSize != 0) {
    S().error = 7;
    return false;
  }
  if (length > kPageSize || length < 0) {
    S().error = 8;
    return false;
  }
  return true;
}

}  // namespace

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  Boards::InitModule();
  QUIBCache::InitModule();
}

uint8_t ErrorCode() { return S().error; }

void Reset() {
  State& s = S();
  s.error = 0;
  s.interval = 1e-5;
  s.ran = true;
  s.filled = 0;
  s.inputBit = 0;
  s.inputChannel = 0;
  s.outputChannel = 0;
  s.chipSelect = kChipSelect;
  s.slowFactor = 1;
}

void SetLineMode(bool chipSelectMode, bool slow) {
  S().chipSelect = chipSelectMode ? kChipSelect : 0;
  S().slowFactor = slow ? kSlowFactor : 1;
}

double SampleInterval() { return S().interval; }

void Setup(bool pageMode, int32_t chipType, int32_t inputChannel, int32_t outputChannel) {
  State& s = S();
  s.clock = 0x200;
  s.data = 0x100;
  s.interval = Boards::MinSampleInterval() * s.slowFactor;
  s.pointsPerCycle = 2;
  s.step = 4;
  s.readOffset = pageMode ? (Boards::BoardKind() == 1 ? 2 : 1) : 0;
  const uint8_t kind = Boards::BoardKind();
  s.inputBit = (kind == Boards::kPlix2 || kind == Boards::kPlix3) ? 12 : 0;
  if (chipType == 2) {
    s.clock = 2;
    s.data = 1;
  } else if (chipType == 3) {
    s.inputBit = 14;
  }
  s.inputChannel = inputChannel;
  s.outputChannel = outputChannel;
  if (2 * s.pointsPerCycle > kMaxSamplesPerCycle) {
    ServiceHooks::Get().writeLn();
    ServiceHooks::Get().writeLine(
        "Fatal error in YelmEEPROM: 2 * PointsPerCycle > MaxSamplesPerCycle!");
  }
}

void Clear() {
  S().filled = 0;
  S().ran = false;
}

void Put(uint16_t word) {
  State& s = S();
  if (s.error != 0) return;
  if (s.ran) {
    s.error = 2;
    return;
  }
  if (s.filled + s.pointsPerCycle > kMaxSamples) return;
  for (int32_t i = 0; i < s.pointsPerCycle; ++i) s.words[size_t(s.filled++)] = word | kAlwaysOn;
}

void Run() {
  State& s = S();
  if (s.error != 0) return;
  if (s.ran || s.filled <= 0 || s.filled > kMaxSamples) {
    s.error = 2;
    return;
  }
  if (Boards::State() == 0) {
    s.error = 3;
    return;
  }
  const int16_t daList[1] = {int16_t(s.outputChannel)};
  const int16_t adList[1] = {int16_t(s.inputChannel)};
  int16_t* da[1] = {reinterpret_cast<int16_t*>(s.words.data())};
  int16_t* ad[1] = {s.input.data()};
  double interval = s.interval;
  if (!Boards::Acquire(1, 1, s.filled, s.filled, Boards::kOutputDa, daList, adList, interval, da,
                       ad))
    s.error = 4;
  s.ran = true;
}

int32_t SampleCount() { return S().filled; }
const uint16_t* Samples() { return S().words.data(); }

bool ReadText(char* text, int32_t high, SelectProc select, int32_t chipType,
              int32_t inputChannel, int32_t outputChannel) {
  return ReadString(text, high, select, 2147483647, chipType, inputChannel, outputChannel);
}

bool ReadName(char* name, int32_t high, SelectProc select, int32_t chipType,
              int32_t inputChannel, int32_t outputChannel) {
  char buffer[10] = {};
  const bool ok = ReadString(buffer, 9, select, 9, chipType, inputChannel, outputChannel);
  if (high >= 0) {
    const int32_t n = std::min<int32_t>(int32_t(std::strlen(buffer)), high);
    std::memcpy(name, buffer, size_t(n));
    if (n <= high) name[n] = 0;
  }
  return ok;
}

bool ReadVersion(char* dst, int32_t high, SelectProc select, bool chipSelectMode, bool slow,
                 int32_t chipType, int32_t inputChannel, int32_t outputChannel) {
  if (!dst || high < 0) return false;
  dst[0] = 0;
  const uint16_t chipSelect = S().chipSelect;
  const int32_t slowFactor = S().slowFactor;
  SetLineMode(chipSelectMode, slow);
  char name[10] = {};
  const bool ok = ReadName(name, 9, select, chipType, inputChannel, outputChannel);
  S().chipSelect = chipSelect;
  S().slowFactor = slowFactor;
  if (!ok) return false;
  // An erased chip (or one that does not answer) reads as 0xFF bytes: no text.
  if (static_cast<uint8_t>(name[0]) != 0xFF) {
    const int32_t n = std::min<int32_t>(int32_t(strnlen(name, 9)), high);
    std::memcpy(dst, name, size_t(n));
    dst[n] = 0;
  }
  return true;
}

bool WriteText(const char* text, int32_t high, SelectProc select, bool oneZero, int32_t chipType,
               int32_t inputChannel, int32_t outputChannel) {
  S().error = 0;
  int32_t n = 0;
  while (n <= high && text[n] != 0) ++n;
  Setup(false, chipType, inputChannel, outputChannel);
  const bool fills = n > high;
  if (n < kMaxText && !oneZero && !fills) ++n;
  if (n >= kMaxText) n = kMaxText;
  // Bytes 0..n; a byte beyond the caller's array is written as 0 rather than read from it.
  for (int32_t j = 0; j <= n; ++j) WriteByte(j <= high ? uint8_t(text[j]) : 0, j, select);
  if (S().error != 0) return false;
  char back[kMaxText + 1] = {};
  if (!ReadString(back, kMaxText, select, n, chipType, inputChannel, outputChannel)) return false;
  const int32_t given = std::min(fills ? high + 1 : int32_t(std::strlen(text)), kMaxText);
  if (int32_t(std::strlen(back)) != given || std::memcmp(back, text, size_t(given)) != 0) {
    S().error = 6;
    return false;
  }
  return true;
}

bool WritePage(int32_t address, const uint8_t* data, int32_t length, SelectProc select,
               int32_t chipType, int32_t inputChannel, int32_t outputChannel) {
  if (!CheckPage(address, length)) return false;
  if (Boards::BoardKind() == Boards::kPlix3)
    return BoardSeam::Driver().p3EepromWritePage(address, data, length, inputChannel,
                                                 outputChannel);
  S().error = 0;
  Setup(true, chipType, inputChannel, outputChannel);
  auto command = [&](uint8_t code) {
    select(true);
    Wait(0.001);
    Clear();
    Put(0);
    SendByte(code);
    Put(0);
    Run();
    select(false);
    Wait(0.001);
  };
  command(0x06);
  select(true);
  Wait(0.001);
  Clear();
  Put(0);
  SendByte(0x02);
  SendByte(uint8_t(address >> 16));
  SendByte(uint8_t(address >> 8));
  SendByte(uint8_t(address));
  for (int32_t i = 0; i < length; ++i) SendByte(data[i]);
  Put(0);
  Run();
  select(false);
  Wait(0.006);
  command(0x04);
  return S().error == 0;
}

bool ReadPage(int32_t address, uint8_t* data, int32_t length, SelectProc select,
              int32_t chipType, int32_t inputChannel, int32_t outputChannel) {
  if (!CheckPage(address, length)) return false;
  if (Boards::BoardKind() == Boards::kPlix3)
    return BoardSeam::Driver().p3EepromReadPage(address, data, length, inputChannel,
                                                outputChannel);
  S().error = 0;
  Setup(true, chipType, inputChannel, outputChannel);
  select(true);
  Wait(0.001);
  Clear();
  Put(0);
  SendByte(0x03);
  SendByte(uint8_t(address >> 16));
  SendByte(uint8_t(address >> 8));
  SendByte(uint8_t(address));
  const int32_t start = S().filled;
  for (int32_t i = 0; i < length; ++i) SendByte(0);
  Put(0);
  Run();
  select(false);
  Wait(0.001);
  if (S().error == 0) Decode(data, length, start);
  return S().error == 0;
}

bool WritePages(int32_t firstPage, const uint8_t* data, int32_t length, SelectProc select,
                int32_t chipType, int32_t inputChannel, int32_t outputChannel, char* errorText,
                int32_t errorHigh) {
  SetText(errorText, errorHigh, "");
  if (!CheckPages(firstPage, length)) return false;
  const int32_t pages = length / kPageSize;
  for (int32_t p = 0; p < pages; ++p)
    if (!WritePage((firstPage + p) * kPageSize, data + p * kPageSize, kPageSize, select,
                   chipType, inputChannel, outputChannel)) {
      SetText(errorText, errorHigh, "Writing to EEPROM.failed, error: ", S().error);
      return false;
    }
  uint8_t page[kPageSize];
  if (length <= kPageSize) {
    // Reading another page first makes sure the verify below reads the chip, not a latch.
    const int32_t other = firstPage <= 0 ? kPageSize : 0;
    if (!ReadPage(other, page, kPageSize, select, chipType, inputChannel, outputChannel)) {
      SetText(errorText, errorHigh, "Reading from EEPROM.failed, error: ", S().error);
      return false;
    }
  }
  for (int32_t p = 0; p < pages; ++p) {
    if (!ReadPage((firstPage + p) * kPageSize, page, kPageSize, select, chipType, inputChannel,
                  outputChannel)) {
      SetText(errorText, errorHigh, "Reading from EEPROM.failed, error: ", S().error);
      return false;
    }
    if (!Compare(data + p * kPageSize, page, kPageSize)) {
      S().error = 5;
      SetText(errorText, errorHigh, "Content read back is NOT equal to the written one.");
      return false;
    }
  }
  return true;
}

bool ReadPages(int32_t firstPage, uint8_t* data, int32_t length, SelectProc select,
               int32_t chipType, int32_t inputChannel, int32_t outputChannel, char* errorText,
               int32_t errorHigh) {
  SetText(errorText, errorHigh, "");
  if (!CheckPages(firstPage, length)) return false;
  std::memset(data, 0, size_t(length));
  for (int32_t p = 0; p < length / kPageSize; ++p)
    if (!ReadPage((firstPage + p) * kPageSize, data + p * kPageSize, kPageSize, select,
                  chipType, inputChannel, outputChannel)) {
      SetText(errorText, errorHigh, "Reading from EEPROM failed, error: ", S().error);
      return false;
    }
  return true;
}

}  // namespace YelmEEPROM

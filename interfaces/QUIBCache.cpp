#include "interfaces/QUIBCache.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "acquisition/Boards.h"
#include "app/Alert.h"
#include "base/DateTime.h"
#include "base/ServiceHooks.h"
#include "base/TellTaleFile.h"

namespace QUIBCache {

namespace {

bool gInitialised = false;
bool gCacheMode = false;
bool gTracking = false;
int32_t gPort = -1;
double gInterval = 0;
std::vector<uint16_t> gWords;  // the cache; its size is the fill level in cache mode
// In direct mode nothing stays in the cache, but the fill level still counts what went out
// since the last flush, for the tracking line.
int32_t gFill = 0;
int32_t gWrites = 0;
int32_t gMaxFill = 0;

// One output run on the port: the words, then the rest level so that the port idles
// without latching anything.
void Output(int32_t port, double interval, const uint16_t* words, int32_t count) {
  if (count <= 0 || port < 0) return;
  std::vector<int16_t> samples;
  samples.reserve(size_t(count) + 1);
  for (int32_t i = 0; i < count; ++i) samples.push_back(int16_t(words[i]));
  samples.push_back(int16_t(kRestWord));
  Boards::DisarmCacheFlush();
  Boards::OutputDac(port, interval, samples.data(), int32_t(samples.size()) - 1,
                    int32_t(samples.size()));
}

void Line(const std::string& text) { ServiceHooks::Get().writeLine(text.c_str()); }

void TrackingLine() {
  char time[32];
  DateTime::TimeText(DateTime::TimeOfDay(DateTime::NowAbs()), time, int32_t(sizeof time) - 1,
                     false);
  char counts[40];
  std::snprintf(counts, sizeof counts, "%9d%9d%9d", int(gWrites), int(gFill), int(gMaxFill));
  Line(std::string(gCacheMode ? "CACHE: " : "cache: ") + time + counts);
}

}  // namespace

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  Boards::InitModule();
  TellTaleFile::InitModule();
  Boards::cacheProcs().flush = &Flush;
  Boards::cacheProcs().clear = &Clear;
  Reset();
}

int32_t WriteCommand(int32_t port, uint16_t value, bool writeMode) {
  return OutputWord(uint16_t((value & 0x3FFF) | kLatchBit), port, kDigitalWordInterval, writeMode);
}

int32_t WriteWord(int32_t port, uint16_t value) {
  return OutputWord(value, port, kDigitalWordInterval, false);
}

int32_t OutputWord(uint16_t word, int32_t port, double interval, bool /*writeMode*/) {
  if (Boards::State() == 0) return 0;
  // The PLIX 3 sends amplifier commands itself: it takes the strobed word, not a DA pattern.
  if (Boards::BoardKind() == Boards::kPlix3) {
    Boards::WriteAmplifierWord(uint16_t(word | kRestWord));
    return 0;
  }
  const uint16_t pattern[4] = {uint16_t(word | 0x4000), uint16_t(word & ~0x4000), uint16_t(word | 0x4000), 0x4000};
  return CacheOutput(port, interval, pattern, 4, 0, 1);
}

void SendControlGroup(int32_t port) {
  for (uint16_t w : {0x2D10, 0x2D20, 0x2D40, 0x2D80}) WriteCommand(port, w, false);
}

int32_t CacheOutput(int32_t port, double interval, const uint16_t* words, int32_t count,
                    int32_t skip, int32_t overlap) {
  if (count > 0 && port != gPort) {
    Flush();
    // The words kept for the other port while an acquisition runs keep the cache.
    if (!gWords.empty()) {
      Alert::Ok("QUIB-Cache overflow!");
      return gFill;
    }
  }
  if (gFill + count > kMaxBlock) {
    Flush();
    // Still full: the board runs an acquisition and keeps the cache waiting.
    if (gFill + count > kMaxBlock) {
      Alert::Ok("QUIB-Cache overflow!");
      return gFill;
    }
  }
  if (count <= 0) return gFill;
  gPort = port;
  gInterval = interval;
  if (gCacheMode) {
    if (!gWords.empty() && int32_t(gWords.size()) >= count) {
      skip = std::min(std::max(skip, 0), count);
      overlap = std::min(std::max(overlap, 0), int32_t(gWords.size()));
      gWords.resize(gWords.size() - size_t(overlap));
      words += skip;
      count -= skip;
    }
    gWords.insert(gWords.end(), words, words + count);
    gFill = int32_t(gWords.size());
  } else {
    Output(port, interval, words, count);
    gFill += count;
  }
  ++gWrites;
  gMaxFill = std::max(gMaxFill, gFill);
  return gFill;
}

void Flush() {
  if (gWrites == 0) return;
  // While an acquisition runs the board refuses every other output, and words sent now would
  // be lost: the amplifier would never take them. They wait for the flush the board layer
  // makes before its next operation, when the run has been stopped.
  if (!gWords.empty() && Boards::State() == Boards::kRunning) return;
  if (gTracking) TrackingLine();
  // Taken out first: the output below must not find them again.
  std::vector<uint16_t> words;
  words.swap(gWords);
  gFill = 0;
  gWrites = 0;
  // Only cache mode fills the cache; words kept over a switch to direct mode go out as well.
  if (!words.empty()) Output(gPort, gInterval, words.data(), int32_t(words.size()));
}

void FlushAndWait(double seconds) {
  Flush();
  DateTime::Sleep(seconds);
}

void Clear() {
  gWords.clear();
  gFill = 0;
  gWrites = 0;
}

void SetMode(bool cache, bool tracking) {
  if (!cache && gCacheMode) Flush();
  // What direct mode counted never entered the cache: cache mode starts empty.
  if (cache && !gCacheMode) Clear();
  gCacheMode = cache;
  const bool start = tracking && !gTracking;
  gTracking = tracking;
  if (start) StartTracking();
}

void StartTracking() {
  gMaxFill = 0;
  if (!gTracking) return;
  ServiceHooks::Get().writeLn();
  ServiceHooks::Get().writeLn();
  Line("StartTracking ");
}

bool CacheMode() { return gCacheMode; }
bool Tracking() { return gTracking; }

Counts GetCounts() { return Counts{gFill, gWrites, gMaxFill}; }

int32_t CachedPort() { return gPort; }
double CachedInterval() { return gInterval; }

int32_t GetCache(int32_t& count, const uint16_t*& words, uint16_t& rest) {
  count = int32_t(gWords.size());
  words = gWords.data();
  rest = kRestWord;
  return count;
}

bool WriteDigitalOut(int32_t port, uint16_t word) {
  constexpr uint16_t kStrobe = 0x4000;
  const uint16_t strobe = uint16_t((Boards::StrobeWord() & 0x7FFF) | kStrobe);
  Boards::SetStrobeWord(strobe);
  if (Boards::State() == 0) return false;
  // The board sends the words cached before this one first.
  const int16_t pattern[4] = {int16_t((word & 0x7FFF) | kStrobe), int16_t(word & 0x3FFF),
                              int16_t((word & 0x7FFF) | kStrobe), int16_t(strobe)};
  double interval = kDigitalWordInterval;
  return Boards::OutputDac(port, interval, pattern, 3, 4);
}

namespace {

bool Morx7File() {
  const char name[] = "MORX7.On";
  return TellTaleFile::Exists(name, int32_t(sizeof name) - 2);
}

}  // namespace

bool MORX7Present() {
  if (Morx7File()) return true;
  if (Boards::State() == 0) return false;
  const uint16_t kept = Boards::DigitalOutWord();
  Boards::SetDigital(uint16_t(kept | 0x8000));
  const bool first = Boards::ReadDigital() & 0x4000;
  Boards::SetDigital(uint16_t(kept & 0x7FFF));
  const bool second = Boards::ReadDigital() & 0x4000;
  return first && !second;
}

bool MORX7Init() {
  if (Boards::State() == 0) return Morx7File();
  const uint16_t kept = Boards::DigitalOutWord();
  const uint16_t b = (kept & 0x4000) ? 0x40C0 : 0x00C0;
  Boards::SetDigital(uint16_t(b | 0x8000));
  Boards::SetDigital(b);
  Boards::SetDigital(uint16_t(kept & 0x7FFF));
  return MORX7Present();
}

void Reset() {
  gWords.clear();
  gPort = -1;
  gInterval = 0;
  gFill = 0;
  gWrites = 0;
  gMaxFill = 0;
  gCacheMode = false;
  gTracking = false;
}

}  // namespace QUIBCache

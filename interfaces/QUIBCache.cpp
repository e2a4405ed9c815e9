#include "interfaces/QUIBCache.h"

#include <chrono>
#include <thread>
#include <vector>

#include "acquisition/Boards.h"
#include "base/TellTaleFile.h"
#include "interfaces/PLIX3Driver.h"

namespace QUIBCache {

namespace {

bool gInitialised = false;
bool gCacheMode = true;
bool gTracking = false;
int32_t gPort = -1;
std::vector<uint16_t> gWords;

// One output run on the port: the words, then the rest level so that the port idles
// without latching anything.
void Output(int32_t port, const uint16_t* words, int32_t count) {
  if (count <= 0 || port < 0) return;
  std::vector<int16_t> samples;
  samples.reserve(size_t(count) + 1);
  for (int32_t i = 0; i < count; ++i) samples.push_back(int16_t(words[i]));
  samples.push_back(int16_t(kRestWord));
  double interval = Boards::MinSampleInterval();
  Boards::DisarmCacheFlush();
  Boards::OutputDac(port, interval, samples.data(), int32_t(samples.size()) - 1,
                    int32_t(samples.size()));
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

void WriteCommand(int32_t port, uint16_t word, bool /*writeMode*/) {
  // The PLIX 3 sends amplifier commands itself: it takes the strobed word, not a DA pattern.
  if (Boards::BoardKind() == Boards::kPlix3) {
    if (Boards::State() == 0) return;
    PLIX3::Entries().writeAmplifierWord(uint16_t((word & 0x3FFF) | kLatchBit | kRestWord));
    return;
  }
  const uint16_t w = uint16_t((word & 0x3FFF) | kLatchBit);
  if (!gCacheMode) {
    Flush();
    Output(port, &w, 1);
    return;
  }
  if (!gWords.empty() && (port != gPort || int32_t(gWords.size()) >= kCapacity)) Flush();
  gPort = port;
  gWords.push_back(w);
}

void Flush() {
  if (gWords.empty()) return;
  // Taken out first: the output below must not find them again.
  std::vector<uint16_t> words;
  words.swap(gWords);
  Output(gPort, words.data(), int32_t(words.size()));
}

void FlushAndWait(double seconds) {
  Flush();
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void Clear() { gWords.clear(); }

void SetMode(bool cache, bool tracking) {
  if (!cache) Flush();
  gCacheMode = cache;
  gTracking = tracking;
}

bool CacheMode() { return gCacheMode; }
bool Tracking() { return gTracking; }

int32_t GetCommandStream(int32_t& count, const uint16_t*& words, uint16_t& rest) {
  count = int32_t(gWords.size());
  words = gWords.data();
  rest = kRestWord;
  return count;
}

bool WriteDigitalOut(int32_t /*port*/, uint16_t word) {
  Flush();
  return Boards::SetDigital(word);
}

bool DetectMorx7() {
  const char name[] = "MORX7.On";
  return TellTaleFile::Exists(name, int32_t(sizeof name) - 2);
}

bool ConfirmMorx7() { return DetectMorx7(); }

void Reset() {
  gWords.clear();
  gPort = -1;
  gCacheMode = true;
  gTracking = false;
}

}  // namespace QUIBCache

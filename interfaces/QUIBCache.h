// The amplifier command-word cache of the interface. Amplifier command words (14 bits of
// address and data) travel on a command port, a DA channel of the interface: a sample with
// bit 15 set and bit 14 clear latches its low 14 bits into the amplifier; the rest level
// 0x4000 latches nothing. While cache mode is on, words are collected and sent in one output
// when flushed (the board layer flushes before any other output); with cache mode off every
// word goes out at once. Core thread only.
#pragma once

#include <cstdint>

namespace QUIBCache {

constexpr uint16_t kRestWord = 0x4000;
constexpr uint16_t kLatchBit = 0x8000;
// The cache array; one word of it stays free, so a block holds at most kCapacity - 1 words.
constexpr int32_t kCapacity = 2048;
constexpr int32_t kMaxBlock = kCapacity - 1;

// Control words go out at the board layer's digital-word interval.
constexpr double kDigitalWordInterval = 5e-6;

void InitModule();

// Sends one command word (the cache sets bit 15; 14 bits of data travel) to the interface
// port at the digital-word interval; queued while cache mode is on. Answers OutputWord's.
int32_t WriteCommand(int32_t port, uint16_t value, bool writeMode);
// The same for a word that is no amplifier command: bit 15 stays as given.
int32_t WriteWord(int32_t port, uint16_t value);
// Nothing with the board closed (0). On a PLIX 3 the interface itself sends the command: the
// word with bit 14 set goes to the driver, not a port (0). Otherwise the word's port samples
// go to CacheOutput; answers its fill level.
int32_t OutputWord(uint16_t word, int32_t port, double interval, bool writeMode);
// The four control words 0x2D10, 0x2D20, 0x2D40, 0x2D80 in this order.
void SendControlGroup(int32_t port);
// Caches (or, in direct mode, outputs) a block of port samples played at `interval` seconds.
// A block for another port than the queued ones flushes the queue first. With words already
// cached, `skip` words are dropped from the front of the block and the block starts `overlap`
// words before the end of the cache. A block longer than kMaxBlock, or one that does not fit
// beside words kept while an acquisition runs, is refused with "QUIB-Cache overflow!" and
// nothing is output. Answers the fill level.
int32_t CacheOutput(int32_t port, double interval, const uint16_t* words, int32_t count,
                    int32_t skip, int32_t overlap);
// Sends the cached words on their port at their interval; while an acquisition runs they stay
// cached (the board would refuse them) until a flush after it. With tracking on, logs the mode,
// the time and the write count, the fill level and the highest fill level; then the counts
// start again.
void Flush();
// Flushes, then waits the given seconds on the program clock (DateTime::Sleep).
void FlushAndWait(double seconds);
// Empties the cache and its counts without sending.
void Clear();
// Switching cache mode off flushes first; switching it on starts from an empty cache.
// Switching tracking on starts a new maximum (StartTracking).
void SetMode(bool cache, bool tracking);
void StartTracking();
bool CacheMode();
bool Tracking();
// Fill level, writes since the last flush and the highest fill level since tracking started.
struct Counts {
  int32_t fill = 0;
  int32_t writes = 0;
  int32_t maxFill = 0;
};
Counts GetCounts();
// The cached port: -1 while nothing was cached since the last reset.
int32_t CachedPort();
double CachedInterval();
// The number of cached words, the words themselves (valid until the next cache operation)
// and the rest level of the command port.
int32_t GetCache(int32_t& count, const uint16_t*& words, uint16_t& rest);
inline int32_t GetCommandStream(int32_t& count, const uint16_t*& words, uint16_t& rest) {
  return GetCache(count, words, rest);
}
// Plays a word outside the cache at once on DA channel `port`, framed by the board's strobe
// (bit 14): set, cleared, set, then the strobe word, which stays on the channel. The digital
// output word is left as it is. False when the board is closed (nothing goes out).
bool WriteDigitalOut(int32_t port, uint16_t word);
// Whether a MORX7 box is attached: "MORX7.On" exists, or, with the board open, the box
// answers on digital input bit 14 to output bit 15 (set, then clear). The output word ends
// with bit 15 clear and its other bits as they were.
bool MORX7Present();
// The box's start sequence on the digital output, then MORX7Present. With the board closed
// only "MORX7.On" tells.
bool MORX7Init();
// The amplifier start asks under these names.
inline bool DetectMorx7() { return MORX7Present(); }
inline bool ConfirmMorx7() { return MORX7Init(); }
// Interval 0, no port, cache emptied, counts 0, cache mode and tracking off.
void Reset();

}  // namespace QUIBCache

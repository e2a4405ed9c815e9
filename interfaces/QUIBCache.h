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
constexpr int32_t kCapacity = 4096;

void InitModule();

// Sends one command word to the interface port (the cache sets bit 15); queued while cache
// mode is on. A word for another port than the queued ones flushes the queue first.
void WriteCommand(int32_t port, uint16_t word, bool writeMode);
// Sends the cached words.
void Flush();
// Flushes, then waits the given seconds.
void FlushAndWait(double seconds);
// Empties the cache without sending.
void Clear();
void SetMode(bool cache, bool tracking);
bool CacheMode();
bool Tracking();
// The number of cached words, the words themselves (valid until the next cache operation)
// and the rest level of the command port.
int32_t GetCommandStream(int32_t& count, const uint16_t*& words, uint16_t& rest);
// Sets the interface's digital-output word and outputs it at once.
bool WriteDigitalOut(int32_t port, uint16_t word);
// A MORX7 box answers: "MORX7.On" exists. The second test after a board open confirms it.
bool DetectMorx7();
bool ConfirmMorx7();
// Cache emptied, cache mode on, tracking off.
void Reset();

}  // namespace QUIBCache

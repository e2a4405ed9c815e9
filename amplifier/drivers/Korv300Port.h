// The KORV 300's USB port: one connection to the amplifier's HID device, a queue of commands
// waiting to be sent, a queue of replies waiting to be read, and the pacing that lets at most one
// command go out per send interval. The driver pumps it in every exchange pass; the HID layer
// calls back into it with each input report and when the device goes away, always on the thread
// that waits in the layer (the core thread). Texts are at most 63 characters. Core thread only.
#pragma once

#include <cstdint>
#include <string>

namespace Korv300Port {

// The amplifier's USB ids.
constexpr uint16_t KorvVendorId = 0x2F3D;
constexpr uint16_t KorvProductId = 0x0300;
constexpr int32_t kQueueLength = 50;
constexpr int32_t kTextBytes = 64;

// True when the port is (already or now) open and the amplifier took the first command
// ("get_revision") within 5 s. interval: seconds between two commands (0.05 when 0 or less);
// index: the index-th (from 0) amplifier; log: a notebook line for every line exchanged.
bool Open(double interval, int32_t index, bool log);
void Close();
// The handle forgotten without closing anything (module reset); no detach or overflow pending.
void Forget();
bool IsOpen();
bool Attached();  // open and not detached

// The queue rules: a full queue drops the command; a command whose word equals the last entry's
// replaces it; any command but a "get_" one goes before the run of "get_" commands at the tail.
void Queue(const char* command);
// At the head, unless the head already equals it or the queue is full.
void QueueFirst(const char* command);

struct PumpResult {
  bool detached = false, overflow = false, idleQueued = false;
  char reply[kTextBytes] = {};
};
// Reports a detach or overflow once; when the interval has passed, queues `idle` into an empty
// queue (empty text: nothing) and sends the oldest command; hands out the oldest reply.
PumpResult Pump(const char* idle);

void SetInterval(double seconds);  // moves the next send time by the change
void SetLog(bool on);
bool Log();
// Current command and message empty, both queues empty, no overflow, both counters 0.
void Clear();

// Callbacks of the HID layer; `port` is the port's address.
void OnReport(const uint8_t* report, void* port);
void OnDetach(void* port);

// The port's state as the driver and its tests read it.
const char* Message();  // the last status text, empty after Clear and Open
const char* Current();  // the command being or last sent
int32_t CommandCount();
std::string Command(int32_t i);  // 0 the oldest
int32_t ReplyCount();
uint16_t SentCount();
uint16_t ReceivedCount();
double Interval();
double NextSend();  // on the clock of the HID layer (platform::HidNow)

}  // namespace Korv300Port

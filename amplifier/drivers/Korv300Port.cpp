/*
 * Passes text commands to a HID device and collects its text replies, with one queue for each
 * direction in a single module-wide record. Callers fill the command queue at any time, but
 * commands leave it only through Pump, which must be called repeatedly and per pass sends at most
 * one command and hands back at most one reply. Replies and the loss of the device arrive through
 * callbacks that merely store them for a later Pump. Open comes first and empties both queues, so
 * commands queued before it are lost.
 */
#include "amplifier/drivers/Korv300Port.h"

#include <cstdio>
#include <cstring>

#include "base/DateTime.h"
#include "base/ServiceHooks.h"
#include "platform/Hid.h"

namespace Korv300Port {
namespace {

using Text = char[kTextBytes];

// Entries 0 to count - 1 of each queue are valid, oldest first. The overflow and detached flags
// stay set until Pump reports them or the port is opened or forgotten.
struct PortRec {
  platform::HidHandle device = nullptr;
  Text current = {};
  Text message = {};
  double interval = 0.05;
  double nextSend = 0;
  Text commands[kQueueLength] = {};
  int32_t commandCount = 0;
  Text replies[kQueueLength] = {};
  int32_t replyCount = 0;
  uint16_t sentCount = 0;
  uint16_t receivedCount = 0;
  bool overflow = false;
  bool detached = false;
  bool log = false;
};
PortRec gPort;

// At most 63 characters of a text that need not end in a NUL within its 64 bytes.
void Copy(Text& to, const char* from) {
  // The zero fill leaves byte 63 as the terminator whatever the source holds; a null source gives
  // an empty text.
  std::memset(to, 0, sizeof to);
  if (!from) return;
  for (int32_t i = 0; i < kTextBytes - 1 && from[i]; ++i) to[i] = from[i];
}

bool BeginsWithGet(const char* text) { return std::strncmp(text, "get_", 4) == 0; }

// "sending:  " / "received: " + count (6) + " - " + hh:mm:ss.mmm + " - " + the text in quotes.
void LogLine(const char* what, uint16_t count, const char* text) {
  char time[16] = {};
  DateTime::TimeText(DateTime::Now(), time, 15, true);
  char line[160];
  std::snprintf(line, sizeof line, "%s%6u - %s - \"%s\"", what, unsigned(count), time, text);
  ServiceHooks::Get().writeLine(line);
}

}  // namespace

// On a port that is already open, the arguments are ignored and the queues stay as they are.
bool Open(double interval, int32_t index, bool log) {
  if (IsOpen()) return true;
  Clear();
  gPort.interval = interval > 0 ? interval : 0.05;
  gPort.nextSend = 0;
  gPort.detached = false;
  gPort.log = log;
  // Must follow Clear, which wipes this text. It is written directly below, bypassing the queue
  // and the sent count.
  Copy(gPort.current, "get_revision");
  gPort.device = platform::HidOpen(KorvVendorId, KorvProductId, index + 1);
  if (!gPort.device) {
    Copy(gPort.message, "KORV300: USB port initialization failed.");
    return false;
  }
  uint8_t report[platform::kHidReportBytes] = {};
  std::memcpy(report, gPort.current, sizeof gPort.current);
  if (platform::HidWriteTimed(gPort.device, report, 5.0) != 0) {
    // Close leaves the message alone, so the text set next remains readable after the failure.
    Close();
    Copy(gPort.message, "KORV300: USB port not responding.");
    return false;
  }
  platform::HidSetDetachCallback(gPort.device, &OnDetach, &gPort);
  platform::HidSetReportCallback(gPort.device, &OnReport, &gPort);
  return true;
}

void Close() {
  if (gPort.device) platform::HidClose(gPort.device);
  gPort.device = nullptr;
}

// Drops the handle without closing the device, unlike Close; queued texts remain.
void Forget() {
  gPort.device = nullptr;
  gPort.detached = false;
  gPort.overflow = false;
}

bool IsOpen() { return gPort.device != nullptr; }
bool Attached() { return IsOpen() && !gPort.detached; }

// A full queue drops the command silently, even one that could have replaced the last entry.
void Queue(const char* command) {
  Text c;
  Copy(c, command);
  const int32_t n = gPort.commandCount;
  if (n >= kQueueLength) return;
  // Only the last entry is compared, by the text before the first blank: a repeated setting with a
  // new value overwrites the waiting one, so just the latest value is sent. A command without a
  // blank must match entirely.
  if (n > 0) {
    const char* blank = std::strchr(c, ' ');
    const size_t p = blank ? size_t(blank - c) : 0;
    const bool same = p > 0 ? std::strncmp(c, gPort.commands[n - 1], p) == 0
                            : std::strcmp(c, gPort.commands[n - 1]) == 0;
    if (same) {
      std::memcpy(gPort.commands[n - 1], c, sizeof c);
      return;
    }
  }
  // A setting moves ahead of the inquiries at the tail, so their answers are requested after it.
  // With one setting followed by two inquiries, at falls from 3 to 1 and both inquiries shift back
  // one place.
  int32_t at = n;
  if (!BeginsWithGet(c))
    while (at > 0 && BeginsWithGet(gPort.commands[at - 1])) --at;
  for (int32_t i = n; i > at; --i) std::memcpy(gPort.commands[i], gPort.commands[i - 1], sizeof c);
  std::memcpy(gPort.commands[at], c, sizeof c);
  gPort.commandCount = n + 1;
}

// Goes ahead of everything waiting, without the merging Queue does; a command already at the front
// is not doubled.
void QueueFirst(const char* command) {
  Text c;
  Copy(c, command);
  const int32_t n = gPort.commandCount;
  if (n >= kQueueLength || (n > 0 && std::strcmp(gPort.commands[0], c) == 0)) return;
  for (int32_t i = n; i > 0; --i) std::memcpy(gPort.commands[i], gPort.commands[i - 1], sizeof c);
  std::memcpy(gPort.commands[0], c, sizeof c);
  gPort.commandCount = n + 1;
}

PumpResult Pump(const char* idle) {
  PumpResult r;
  // Both flags are reported once, and before the open check, because OnDetach has already closed
  // the port by then.
  if (gPort.detached) {
    gPort.detached = false;
    r.detached = true;
  }
  if (gPort.overflow) {
    gPort.overflow = false;
    r.overflow = true;
  }
  if (!IsOpen()) return r;
  const double now = platform::HidNow();
  if (now >= gPort.nextSend) {
    // The idle command is used only when a send is due and nothing else waits, so it goes out in
    // this same pass.
    if (gPort.commandCount == 0 && idle && idle[0]) {
      Queue(idle);
      r.idleQueued = true;
    }
    if (gPort.commandCount > 0) {
      std::memcpy(gPort.current, gPort.commands[0], sizeof gPort.current);
      ++gPort.sentCount;
      if (gPort.log) LogLine("sending:  ", gPort.sentCount, gPort.current);
      for (int32_t i = 1; i < gPort.commandCount; ++i)
        std::memcpy(gPort.commands[i - 1], gPort.commands[i], sizeof gPort.current);
      // The entry leaves the queue before the write, whose result is not checked, so a failed
      // command is not repeated.
      --gPort.commandCount;
      std::memset(gPort.commands[gPort.commandCount], 0, sizeof gPort.current);
      gPort.nextSend = now + gPort.interval;
      uint8_t report[platform::kHidReportBytes] = {};
      std::memcpy(report, gPort.current, sizeof gPort.current);
      // Replies that arrive while the write waits go to OnReport on this thread.
      platform::HidWrite(gPort.device, report);
    }
  }
  // Tested after the write, so a reply that arrived during it can be returned in this pass.
  if (gPort.replyCount > 0) {
    std::memcpy(r.reply, gPort.replies[0], sizeof r.reply);
    for (int32_t i = 1; i < gPort.replyCount; ++i)
      std::memcpy(gPort.replies[i - 1], gPort.replies[i], sizeof r.reply);
    --gPort.replyCount;
  }
  return r;
}

void SetInterval(double seconds) {
  // Recovers the time of the last send and adds the new delay: sent at 10.00 with 0.05 gives
  // 10.05, and a change to 0.20 makes it 10.20.
  gPort.nextSend = gPort.nextSend - gPort.interval + seconds;
  gPort.interval = seconds;
}
void SetLog(bool on) { gPort.log = on; }
bool Log() { return gPort.log; }

void Clear() {
  std::memset(gPort.current, 0, sizeof gPort.current);
  std::memset(gPort.message, 0, sizeof gPort.message);
  std::memset(gPort.commands, 0, sizeof gPort.commands);
  std::memset(gPort.replies, 0, sizeof gPort.replies);
  gPort.commandCount = gPort.replyCount = 0;
  gPort.overflow = false;
  gPort.sentCount = gPort.receivedCount = 0;
}

void OnReport(const uint8_t* report, void*) {
  // Counts every report, including the empty ones and those dropped below.
  ++gPort.receivedCount;
  // The report is 64 bytes that need not hold a NUL: only 63 characters are read, as queued.
  Text text;
  Copy(text, reinterpret_cast<const char*>(report));
  if (gPort.log) LogLine("received: ", gPort.receivedCount, text);
  if (!text[0]) return;
  // When the queue is full the newest reply is lost and the older ones are kept.
  if (gPort.replyCount >= kQueueLength) {
    gPort.overflow = true;
    return;
  }
  std::memcpy(gPort.replies[gPort.replyCount++], text, sizeof text);
}

// Replies still queued are not delivered after this, since Pump returns early on a closed port and
// the next Open clears them.
void OnDetach(void*) {
  Close();
  gPort.detached = true;
}

const char* Message() { return gPort.message; }
const char* Current() { return gPort.current; }
int32_t CommandCount() { return gPort.commandCount; }
std::string Command(int32_t i) { return i >= 0 && i < gPort.commandCount ? gPort.commands[i] : ""; }
int32_t ReplyCount() { return gPort.replyCount; }
uint16_t SentCount() { return gPort.sentCount; }
uint16_t ReceivedCount() { return gPort.receivedCount; }
double Interval() { return gPort.interval; }
double NextSend() { return gPort.nextSend; }

}  // namespace Korv300Port

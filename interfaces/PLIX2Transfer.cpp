// Acquisitions of an open device: the channel sequence of each unit, pulse recordings,
// and continuous recordings with their rings and the transfer thread.
#include <algorithm>
#include <cstring>
#include <system_error>

#include "interfaces/PLIX2DeviceHandle.h"
#include "interfaces/PLIX2Internal.h"
#include "platform/Threads.h"

namespace {

// Pause between two passes of the transfer thread. The board's FIFOs have to bridge it, so a
// longer pause brings them closer to overflow and underflow.
constexpr int kPeriodMs = 80;
constexpr int kStopWaitMs = 1000;

// 0 stays 0, 512 stays 512 and 513 becomes 1024. A buffer handed over with a rounded size needs up
// to 511 bytes beyond its data.
uint32_t RoundUp512(uint32_t n) { return (n + 511u) & ~511u; }

uint64_t Get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Turns an index difference into a frame count: write 4 minus read 10 in a ring of 100 gives 94. A
// side without channels has capacity 0 and gives 0.
int32_t Wrap(int32_t v, int32_t capacity) {
  if (capacity <= 0) return 0;
  v %= capacity;
  return v < 0 ? v + capacity : v;
}

// Derives the ring geometry from the stored sequence and empties both rings. It moves the read and
// the write index of each, so neither the caller nor the transfer thread may be using them.
void ResetRings(PLIX2UnitTransfer& t) {
  PLIX2RingHeader& h = *t.header;
  const PLIX2UnitInfo& info = t.unit->info;
  h.outputUnderflow = 0;
  h.inputOverflow = 0;
  h.error = 0;
  h.outputChannels = info.sequence.outputChannels;
  h.outputFrameBytes = 2 * h.outputChannels;
  // Capacities are whole groups of 4 frames, so a transfer up to the ring's end leaves no partial
  // group. 65536 samples with 3 channels give 21845 frames, cut to 21844.
  h.outputCapacity = h.outputChannels ? (h.layout[6] / h.outputChannels) & ~3 : 0;
  h.inputChannels = info.sequence.inputChannels;
  h.inputFrameBytes = 2 * h.inputChannels;
  h.inputCapacity = h.inputChannels ? (h.layout[1] / h.inputChannels) & ~3 : 0;
  // Frames that cover at least 512 bytes, the most a rounded-up read can spill over. With 3
  // channels, 86 frames are 516 bytes.
  h.inputReserve = h.inputChannels ? 256 / h.inputChannels + 1 : 0;
  memset(h.channelRecords, 0, sizeof h.channelRecords);
  h.outputRead = 0;
  h.outputWrite = 0;
  h.inputWrite = 0;
  h.inputRead = 0;
  t.lastCounter = t.framesWritten = t.framesRead = 0;
  t.outputRoom = t.inputPending = 0;
}

int Encode(PLIX2UnitTransfer& t, int entries, const int* inA, const int* inB, const int* outA,
           const int* outB, int interval, int trigger) {
  if (!inA || !inB || !outA || !outB) return 28;
  PLIX2Sequence seq;
  if (int rc = PLIX2EncodeSequence(entries, inA, inB, outA, outB, interval, trigger, &seq))
    return rc;
  PLIX2UnitInfo& info = t.unit->info;
  // Stored once the encoding has succeeded, so a refused sequence leaves the old one and its rings
  // in force. It must be in place before ResetRings, which reads the channel counts from it.
  info.sequence = seq;
  info.inputFifoFrames = seq.inputChannels ? info.fifoInputSamples / seq.inputChannels : 0;
  info.outputFifoFrames = seq.outputChannels ? info.fifoOutputSamples / seq.outputChannels : 0;
  ResetRings(t);
  return 0;
}

// Moves frames between a ring and the data port in chunks of whole groups of 4 frames; each
// chunk is announced in the transfer-size block and moved rounded up to 512 bytes.
int DataPort(PLIX2UnitTransfer& t, uint8_t* ring, int64_t frames, int channels, bool send) {
  PLIX2Unit& u = *t.unit;
  // 4000 frames of 3 channels are 24000 bytes: a chunk of 16368 moved as 16384, then 7632 moved as
  // 7680. The ring pointer advances by the exact size, so on input the next chunk overwrites the
  // padding of the one before.
  const uint32_t chunk = uint32_t(PLIX2ChunkBytes(channels));
  uint64_t left = uint64_t(frames) * uint64_t(channels) * 2;
  while (left > 0) {
    uint32_t n = uint32_t(std::min<uint64_t>(left, chunk));
    int rc = PLIX2_WriteTransferSize(u, n, 0, u.info.eepromUnlocked, u.info.portE);
    if (rc == 0) {
      rc = send ? u.file.WriteBlock(PLIX2Reg::kDataPort, RoundUp512(n), ring)
                : u.file.ReadBlock(PLIX2Reg::kDataPort, RoundUp512(n), ring);
    }
    if (rc) return rc;
    ring += n;
    left -= n;
  }
  return 0;
}

// Sends queued frames in whole groups of 4, limited by outputRoom; up to 3 frames stay queued
// until more arrive. With capacity 100, read 92, write 12 and room for 50, it sends 8 frames up to
// the ring's end, then 12 from its start.
int OutputStep(PLIX2UnitTransfer& t) {
  PLIX2RingHeader& h = *t.header;
  const int32_t cap = h.outputCapacity;
  for (;;) {
    int32_t r = h.outputRead.load(std::memory_order_relaxed);
    // The acquire pairs with the release in WriteOutput, so the samples before this index are
    // visible. The read index is advanced on this side alone and needs no ordering.
    int32_t w = h.outputWrite.load(std::memory_order_acquire);
    bool toEnd = w < r;
    int64_t n = (toEnd ? cap - r : w - r) & ~3;
    if (n <= 0) return 0;
    // Tested after the queue, so an underflow gives 16 when there are frames left to send and 0
    // when there are none.
    if (h.outputUnderflow) return 16;
    n = std::min<int64_t>(n, t.outputRoom) & ~3;
    if (n <= 0) return 0;
    if (int rc = DataPort(t, t.outputRing + size_t(r) * size_t(h.outputFrameBytes), n,
                          h.outputChannels, true))
      return rc;
    t.framesWritten += uint64_t(n);
    r += int32_t(n);
    if (r >= cap) r = 0;
    // Stored after the transfer succeeded: a failure leaves the frames queued, and WriteOutput's
    // side does not see the space as free while it is still being sent.
    h.outputRead.store(r, std::memory_order_release);
    t.outputRoom -= n;
    if (!(toEnd && r == 0 && t.outputRoom > 0)) return 0;
  }
}

// The counterpart of OutputStep: here the board fills the ring and ReadInput's release of the read
// index frees space. A failed transfer leaves the write index and the pending count unchanged.
int InputStep(PLIX2UnitTransfer& t) {
  PLIX2RingHeader& h = *t.header;
  const int32_t cap = h.inputCapacity;
  for (;;) {
    int32_t w = h.inputWrite.load(std::memory_order_relaxed);
    int32_t rd = h.inputRead.load(std::memory_order_acquire);
    int64_t space;
    bool second = false;
    if (rd > w) {
      // The reserve keeps the rounded-up read away from input not yet taken.
      space = std::max<int64_t>(0, int64_t(rd) - h.inputReserve - 1 - w);
    } else {
      // With the reader at 0, filling up to the end would wrap the write index onto it and make a
      // full ring look empty, so a frame stays free. With capacity 100 and write 96, 3 frames
      // remain, less than a group, and nothing moves.
      space = cap - w - (rd == 0 ? 1 : 0);
      second = rd > 0;
    }
    // With read 500, write 100 and a reserve of 129, the space is 270 frames and at most 268 are
    // taken.
    int64_t n = std::min(space & ~3, t.inputPending & ~int64_t(3));
    if (n <= 0) return 0;
    if (int rc = DataPort(t, t.inputRing + size_t(w) * size_t(h.inputFrameBytes), n,
                          h.inputChannels, false))
      return rc;
    t.framesRead += uint64_t(n);
    w += int32_t(n);
    if (w >= cap) w = 0;
    h.inputWrite.store(w, std::memory_order_release);
    t.inputPending -= n;
    if (!(second && t.inputPending > 0)) return 0;
  }
}

// One transfer of a unit: status, then output, then input. The first failure is kept in
// the header and returned.
int Transfer(PLIX2UnitTransfer& t, uint8_t clearMask, uint8_t* clipping) {
  PLIX2RingHeader& h = *t.header;
  const PLIX2UnitInfo& info = t.unit->info;
  uint8_t b[PLIX2Reg::kBlock];
  int rc = t.unit->file.ReadBlock(PLIX2Reg::kRecording, PLIX2Reg::kBlock, b);
  if (rc == 0) {
    const uint64_t counter = Get64(b);
    const uint8_t status = b[8];
    t.lastCounter = counter;
    // Clipping bits collect over passes until a caller clears them. The mask names the bits to
    // keep: the thread passes 0xFF and loses none, while a status call with 0 clears them after
    // they have been handed out.
    t.clippingBits |= b[9];
    if (clipping) *clipping = t.clippingBits;
    t.clippingBits &= clearMask;
    if (status & PLIX2Reg::kStatusOverflow) {
      h.inputOverflow = 1;
      h.error = 15;
    }
    if (status & PLIX2Reg::kStatusUnderflow) h.outputUnderflow = 1;
    // A side without channels has no FIFO to overflow or run dry.
    if (h.inputChannels > 0 && !h.inputOverflow) {
      // Frames the board has counted and this side has not yet read. A backlog that reaches the
      // FIFO size counts as an overflow even without the status bit, and the amount is capped at
      // what the FIFO can hold.
      int64_t waiting = int64_t(counter - t.framesRead);
      if (waiting >= info.inputFifoFrames) {
        h.inputOverflow = 1;
        waiting = info.inputFifoFrames;
      }
      // The newest sequenceCounterDelay frames are held back for a later pass: with 300 waiting
      // and a delay of 12, 288 are read.
      t.inputPending = std::max<int64_t>(0, waiting - info.sequenceCounterDelay);
    }
    if (h.outputChannels > 0) {
      if (h.outputUnderflow) {
        t.outputRoom = 0;
      } else {
        // Frames sent but not yet counted as played. 5000 written at counter 4200 are 800 ahead,
        // which leaves 223 free in a FIFO of 1023. The signed conversion makes a counter that has
        // passed the written frames negative, which is an underflow.
        int64_t ahead = int64_t(t.framesWritten - counter);
        if (ahead <= 0) {
          h.outputUnderflow = 1;
          t.outputRoom = 0;
        } else {
          t.outputRoom = info.outputFifoFrames - ahead;
        }
      }
    }
  }
  if (rc == 0 && h.outputChannels > 0) rc = OutputStep(t);
  if (rc == 0 && h.inputChannels > 0) rc = InputStep(t);
  // Kept in the header because the thread drops the return value; the error is also returned for a
  // direct caller.
  if (rc) h.error = rc;
  return rc;
}

}  // namespace

int PLIX2DeviceHandle::SetupUnit(int unit, int entries, const int inputsA[8],
                                 const int inputsB[8], const int outputsA[8],
                                 const int outputsB[8], int interval, int trigger) {
  PLIX2Session* s = nullptr;
  if (int rc = UnitCall(unit, &s, true)) return rc;
  return Encode(s->units[size_t(unit)], entries, inputsA, inputsB, outputsA, outputsB, interval,
                trigger);
}

// Clears the counters and sends each unit its sequence with count 0, then starts a thread that
// idles until Start. The ring indexes are left alone, so output written before arming is still
// queued.
int PLIX2DeviceHandle::Arm() {
  if (Busy()) return 4;
  PLIX2Session* s = Session();
  if (s == nullptr) return 29;
  for (PLIX2UnitTransfer& t : s->units) {
    const PLIX2UnitInfo& info = t.unit->info;
    t.lastCounter = t.framesWritten = t.framesRead = 0;
    t.inputPending = 0;
    t.clippingBits = 0;
    // Start sends the first output before a status has been read, so the room is set here to a
    // nearly empty FIFO; without output channels it is 0.
    t.outputRoom = std::max(0, info.outputFifoFrames - 1);
    uint8_t block[PLIX2Reg::kBlock];
    PLIX2BuildCommandBlock(block, 0, 0, info.sequence, 0);
    if (int rc = t.unit->file.WriteBlock(PLIX2Reg::kSettings, PLIX2Reg::kBlock, block))
      return rc;
  }
  // Set before the thread exists, so its loop does not begin with the state left from before.
  state_ = kArmed;
  thread_ = platform::ThreadStart(ThreadMain, this, platform::ThreadPriority::TimeCritical);
  if (thread_ == nullptr) {
    state_ = kNoThread;
    return 48;
  }
  // Blocks scans and service closes until Stop takes the count back.
  PLIX2_ServiceState()->liveThreads++;
  return 0;
}

int PLIX2DeviceHandle::Start() {
  PLIX2Session* s = Session();
  if (s == nullptr) return 29;
  const int n = int(s->units.size());
  // With a thread running, a status call can transfer on the same rings, so the start holds the
  // mutex. Without one there is nothing to lock against here.
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  if (Busy()) lock.lock();
  // Goes from the last unit down, so unit 0 starts last, after the others are already running.
  // Each unit's output FIFO is filled before its start command. When a unit fails, those above it,
  // already started, are stopped again and its code is returned.
  for (int u = n - 1; u >= 0; --u) {
    PLIX2UnitTransfer& t = s->units[size_t(u)];
    int rc = t.header->outputChannels > 0 ? OutputStep(t) : 0;
    if (rc == 0)
      rc = PLIX2_WriteControl(*t.unit, PLIX2Reg::kOpStart, t.unit->info.sequence.controlByte);
    if (rc) {
      for (int k = u + 1; k < n; ++k) {
        PLIX2UnitTransfer& started = s->units[size_t(k)];
        PLIX2_WriteControl(*started.unit, PLIX2Reg::kOpStop,
                           started.unit->info.sequence.controlByte);
      }
      return rc;
    }
  }
  // Lets the thread begin its transfers. Without an armed thread the state stays as it is, and
  // data moves through UnitStatus calls.
  if (state_.load() == kArmed) state_ = kRunning;
  return 0;
}

// Ends the thread first and then stops the units, so none of its transfers overlaps the stop
// commands. After a timeout the state stays at stop requested, no unit has been stopped, and a
// further call waits again.
int PLIX2DeviceHandle::Stop() {
  if (state_.load() != kNoThread) {
    state_ = kStopRequested;
    // Cuts the thread's pause short; otherwise the request could go unseen for a full period.
    PLIX2_Time().Wake();
    // The thread is asked to end, never ended by force: it may hold the library mutex or
    // be inside a block transfer.
    // A thread that does not end keeps the rings, the register files and the handle.
    if (!platform::ThreadWait(thread_, kStopWaitMs)) return 4;
    platform::ThreadClose(thread_);
    thread_ = nullptr;
    state_ = kNoThread;
    if (PLIX2ServiceState* svc = PLIX2_ServiceState()) svc->liveThreads--;
  }
  // Reached without a thread too, so units started without arming are stopped as well. The results
  // of the stop commands are not reported.
  PLIX2Session* s = Session();
  if (s == nullptr) return 29;
  for (PLIX2UnitTransfer& t : s->units)
    PLIX2_WriteControl(*t.unit, PLIX2Reg::kOpStop, t.unit->info.sequence.controlByte);
  return 0;
}

void PLIX2DeviceHandle::ThreadMain(void* self) {
  PLIX2DeviceHandle* h = static_cast<PLIX2DeviceHandle*>(self);
  PLIX2TimeSource& time = PLIX2_Time();
  while (h->state_.load() != kStopRequested) {
    // The state is tested again after the pause because a stop or a start may have come during it;
    // while armed, the loop just pauses again.
    time.Pause(kPeriodMs, [h] { return h->state_.load() == kStopRequested; });
    if (h->state_.load() == kRunning) h->TransferAll();
  }
  time.ThreadEnds();
}

void PLIX2DeviceHandle::TransferAll() {
  // A scan or a service close is refused while this thread exists, so the session stays.
  PLIX2Session* s = Session();
  if (s == nullptr) return;
  bool locked = false;
  try {
    // A lock can throw, and an exception leaving the thread function would end the process. It is
    // turned into error 35 in the headers instead.
    mutex_.lock();
    locked = true;
  } catch (const std::system_error&) {
  }
  if (!locked) {
    // Reported through every unit's header so that the caller sees the skipped transfer.
    for (PLIX2UnitTransfer& t : s->units) t.header->error = 35;
    return;
  }
  // Results are dropped here; a failed unit does not keep the others from their transfer, and its
  // error waits in its header for UnitStatus.
  for (PLIX2UnitTransfer& t : s->units) Transfer(t, 0xFF, nullptr);
  mutex_.unlock();
}

// Runs a full transfer before it reports, so polling moves data as well. When that transfer fails
// its code is returned and the output parameters stay unset.
int PLIX2DeviceHandle::UnitStatus(int unit, uint8_t clearMask, int* error,
                                  uint8_t* clippingBits, int* inputFrames, int* outputFree) {
  PLIX2Session* s = nullptr;
  if (int rc = UnitCall(unit, &s, false)) return rc;
  PLIX2UnitTransfer& t = s->units[size_t(unit)];
  uint8_t clip = 0;
  int rc;
  if (Busy()) {
    try {
      std::lock_guard<std::mutex> lock(mutex_);
      rc = Transfer(t, clearMask, &clip);
    } catch (const std::system_error&) {
      t.header->error = 35;
      return 35;
    }
  } else {
    rc = Transfer(t, clearMask, &clip);
  }
  if (rc) return rc;
  const PLIX2RingHeader& h = *t.header;
  if (clippingBits) *clippingBits = clip;
  // The differences wrap: equal output indexes give -1, which in a ring of 100 means 99 free
  // frames, the one missing frame keeping full apart from empty.
  if (inputFrames) *inputFrames = Wrap(h.inputWrite.load() - h.inputRead.load(), h.inputCapacity);
  if (outputFree)
    *outputFree = Wrap(h.outputRead.load() - h.outputWrite.load() - 1, h.outputCapacity);
  if (error) *error = h.error;
  return 0;
}

// Splits the interleaved ring into one buffer per channel. The frame count is not compared with
// the write index, so the caller must ask for no more than UnitStatus reported.
int PLIX2DeviceHandle::ReadInput(int unit, int frames, int16_t* const buffers[]) {
  PLIX2Session* s = nullptr;
  if (int rc = UnitCall(unit, &s, false)) return rc;
  PLIX2UnitTransfer& t = s->units[size_t(unit)];
  PLIX2RingHeader& h = *t.header;
  const int ch = h.inputChannels, cap = h.inputCapacity;
  if (frames <= 0 || ch == 0 || cap == 0) return 0;
  int32_t r = h.inputRead.load(std::memory_order_relaxed);
  const int16_t* ring = reinterpret_cast<const int16_t*>(t.inputRing);
  int done = 0;
  while (done < frames) {
    // One stretch ends at the ring's end: 30 frames from index 90 of 100 are copied as 10 and then
    // 20.
    int n = std::min(frames - done, cap - r);
    for (int c = 0; c < ch; ++c) {
      // A channel without a buffer is skipped, but its samples still count as taken.
      if (buffers == nullptr || buffers[c] == nullptr) continue;
      const int16_t* src = ring + size_t(r) * size_t(ch) + size_t(c);
      int16_t* dst = buffers[c] + done;
      for (int i = 0; i < n; ++i) dst[i] = src[size_t(i) * size_t(ch)];
    }
    done += n;
    r += n;
    if (r >= cap) r = 0;
  }
  // Released after the last copy, since InputStep may overwrite these frames as soon as it sees
  // the new index.
  h.inputRead.store(r, std::memory_order_release);
  return 0;
}

// Mirrors ReadInput with the same split at the ring's end. The caller must stay within the free
// frames UnitStatus reported, and a channel without a buffer keeps what the ring held there.
int PLIX2DeviceHandle::WriteOutput(int unit, int frames, const int16_t* const buffers[]) {
  PLIX2Session* s = nullptr;
  if (int rc = UnitCall(unit, &s, false)) return rc;
  PLIX2UnitTransfer& t = s->units[size_t(unit)];
  PLIX2RingHeader& h = *t.header;
  const int ch = h.outputChannels, cap = h.outputCapacity;
  if (frames <= 0 || ch == 0 || cap == 0) return 0;
  int32_t w = h.outputWrite.load(std::memory_order_relaxed);
  int16_t* ring = reinterpret_cast<int16_t*>(t.outputRing);
  int done = 0;
  while (done < frames) {
    int n = std::min(frames - done, cap - w);
    for (int c = 0; c < ch; ++c) {
      if (buffers == nullptr || buffers[c] == nullptr) continue;
      const int16_t* src = buffers[c] + done;
      int16_t* dst = ring + size_t(w) * size_t(ch) + size_t(c);
      for (int i = 0; i < n; ++i) dst[size_t(i) * size_t(ch)] = src[i];
    }
    done += n;
    w += n;
    if (w >= cap) w = 0;
  }
  // Publishes the frames in one step after they are all in place, so OutputStep cannot send
  // half-written ones.
  h.outputWrite.store(w, std::memory_order_release);
  return 0;
}

int PLIX2DeviceHandle::RunPulse(int unit, int entries, const int inputsA[8],
                                const int inputsB[8], const int outputsA[8],
                                const int outputsB[8], int interval, int writeFrames,
                                const int16_t* const outputBuffers[], int readFrames,
                                int16_t* const inputBuffers[]) {
  PLIX2Session* s = nullptr;
  if (int rc = UnitCall(unit, &s, true)) return rc;
  PLIX2UnitTransfer& t = s->units[size_t(unit)];
  if (int rc = Encode(t, entries, inputsA, inputsB, outputsA, outputsB, interval, 0)) return rc;
  const PLIX2UnitInfo& info = t.unit->info;
  const PLIX2RingHeader& h = *t.header;
  const int inputs = h.inputChannels, outputs = h.outputChannels;
  const int delay = info.sequenceCounterDelay;
  // The board fetches the counter delay beyond the frames asked for: all of them must fit
  // its input FIFO and the ring.
  if (inputs > 0) {
    if (readFrames <= 0 || inputBuffers == nullptr) return 40;
    // Summed in 64 bits so that a very large readFrames cannot wrap around and pass.
    if (int64_t(readFrames) + delay > info.inputFifoFrames ||
        int64_t(readFrames) + delay > h.inputCapacity)
      return 43;
  }
  if (outputs > 0) {
    if (writeFrames <= 0 || outputBuffers == nullptr) return 41;
    if (writeFrames > info.outputFifoFrames || writeFrames > h.outputCapacity) return 44;
    // Encode has just reset the ring, so these frames begin at its start, directly behind the
    // command area that is written with them.
    WriteOutput(unit, writeFrames, outputBuffers);
  } else {
    writeFrames = 0;
  }
  // 100 frames of 2 inputs with a delay of 12 fetch 112 frames, 448 bytes, read as one block of
  // 512. The sequence count is the larger of both sides, so with 200 output frames the board runs
  // 200.
  const int fetched = inputs > 0 ? readFrames + delay : 0;
  const uint32_t writeBytes = uint32_t(writeFrames) * uint32_t(outputs) * 2;
  const uint32_t readBytes = uint32_t(fetched) * uint32_t(inputs) * 2;
  PLIX2BuildCommandBlock(t.commandArea, readBytes, writeBytes, info.sequence,
                         uint32_t(std::max(fetched, writeFrames)));
  // The command area lies right before the output ring: one write carries both.
  if (int rc = t.unit->file.WriteBlock(PLIX2Reg::kAcquisitionCommand,
                                       PLIX2Reg::kBlock + RoundUp512(writeBytes), t.commandArea))
    return rc;
  if (fetched > 0) {
    if (int rc = t.unit->file.ReadBlock(PLIX2Reg::kDataPort, RoundUp512(readBytes), t.inputRing))
      return rc;
    // A full ring wraps the index to 0. ReadInput starts at 0 and hands out the first readFrames;
    // the delay frames behind them stay unread until the next reset.
    t.header->inputWrite = fetched >= h.inputCapacity ? 0 : fetched;
    ReadInput(unit, readFrames, inputBuffers);
  }
  return 0;
}

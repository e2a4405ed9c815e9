// Board layer: stimulate-and-sample runs, the sample multiplier and the frame timing.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "acquisition/Boards.h"
#include "acquisition/BoardsInternal.h"
#include "app/PState.h"
#include "base/ArrayPrims.h"
#include "base/DateTime.h"
#include "base/Runtime.h"
#include "base/ScalarMath.h"

namespace Boards {

using namespace detail;

namespace {

// The smallest scratch request, in samples, so that a series of short runs does not allocate again
// each time the run length grows a little.
constexpr int32_t kMinScratch = 16384;
int32_t gLastCount = 0;  // the count of the last poll, for the no-progress rule

// Grows a scratch region to hold at least needed samples (a few spare ones beyond);
// false when memory is exhausted.
bool Reserve(int16_t*& region, int32_t& capacity, int64_t needed) {
  // Growing does not keep the old samples, so callers reserve first and fill afterwards.
  if (needed <= capacity && region) return true;
  // Keeps the byte count of the allocation, two per sample with the spare ones included, within 32
  // bits.
  if (needed > INT32_MAX / 2 - kDaChannels) return false;
  const int32_t size = int32_t(needed) + kDaChannels;
  void* block = AllocZeroed(uint32_t(size) * uint32_t(sizeof(int16_t)));
  if (!block) return false;
  // The old region goes only after the new one exists, so a failed allocation leaves region and
  // capacity as they were.
  FreeMem(region);
  region = static_cast<int16_t*>(block);
  capacity = int32_t(needed);
  return true;
}

// The PLIX 2 frame without a driver to ask (a closed board): one slot per list position.
bool LocalFrame(int32_t daCount, int32_t adCount, int32_t* daSlots, int32_t* adSlots,
                int32_t& frame) {
  // Slots count from 1, as ChannelTimeOffsets expects; 0 would mean no delay information.
  for (int32_t i = 0; i < daCount; ++i)
    if (daSlots) daSlots[i] = i + 1;
  for (int32_t i = 0; i < adCount; ++i)
    if (adSlots) adSlots[i] = i + 1;
  // DA and AD share the frame, so the longer list sets its length: 2 DA and 3 AD give 3, which
  // ComputeTiming then widens to 4. Empty lists still give 1, which keeps the minimum interval
  // above zero.
  frame = std::max({daCount, adCount, int32_t(1)});
  return true;
}

// Stopping stores the driver's stop status as the last error: an error already pending
// must survive it.
void StopKeepingError(bool onlyWhenRunning) {
  // A run that has ended by itself (state 3) is still stopped; only closed and idle boards are
  // skipped.
  if (onlyWhenRunning && S().state <= kIdle) return;
  const int32_t pending = S().lastError;
  Stop();
  if (S().lastError == 0) S().lastError = pending;
}

void StopWhenRunning() { StopKeepingError(true); }

// Thins the first samples of every m-th hardware sample into the caller's buffers.
void Thin(int32_t channels, int32_t samples, int32_t m, int16_t* const* buffers) {
  // Channels lie one after the other in the scratch region, samples * m apart. With 4 samples and
  // m = 3, channel 1 starts at 12 and its samples come from 12, 15, 18 and 21. The stride must
  // match the one the read used. Channels without a buffer are skipped.
  for (int32_t i = 0; i < channels; ++i) {
    int16_t* dst = buffers ? buffers[i] : nullptr;
    if (!dst) continue;
    const int16_t* src = S().adScratch + int64_t(i) * samples * m;
    for (int32_t k = 0; k < samples; ++k) dst[k] = src[int64_t(k) * m];
  }
}

}  // namespace

namespace detail {

// Must be polled with counts of the same kind throughout a run, since any change to a positive
// count is taken as progress and restarts the time.
bool TimedOut(int32_t c) {
  BoardState& s = S();
  if (s.state != kRunning) return false;
  const double now = DateTime::Now();
  if (c != gLastCount && c > 0) {
    gLastCount = c;
    s.progressTime = now;
    s.waitFirstSamples = false;
    return false;
  }
  // A triggered run may wait for its trigger without limit; the timeout applies only once the
  // first samples have arrived.
  if (s.waitFirstSamples) return false;
  // If the clock was set back, the wait starts anew from the present time.
  if (now < s.progressTime) s.progressTime = now;
  return now - s.progressTime > kTimeout;
}

}  // namespace detail

// The counterpart of Thin: 5, 7 with m = 3 becomes 5, 5, 5, 7, 7, 7. The destination must hold
// samples * m values.
void RepeatSamples(const int16_t* source, int16_t* destination, int32_t samples, int32_t m) {
  if (!source || !destination) return;
  for (int32_t k = 0; k < samples; ++k)
    for (int32_t j = 0; j < m; ++j) destination[int64_t(k) * m + j] = source[k];
}

// Rounds the larger count up to 1, 2, 4, 5, 8, 10, 16 or 20, so 3 DA and 7 AD give 8. Negative
// counts and counts above 20 come back unchanged. ComputeTiming has its own rounding, which leaves
// frames above 10 as they are.
int32_t RoundChannelCount(int32_t a, int32_t b) {
  const int32_t n = std::max(a, b);
  if (n <= 1 && n >= 0) return 1;
  if (n == 2) return 2;
  if (n == 3 || n == 4) return 4;
  if (n == 5) return 5;
  if (n >= 6 && n <= 8) return 8;
  if (n == 9 || n == 10) return 10;
  if (n >= 11 && n <= 16) return 16;
  if (n >= 17 && n <= 20) return 20;
  return n;
}

// The interval goes in as requested and comes back as the one really used, a whole number of ticks
// times the multiplier. The slot arrays must have room for the counts given, since nothing is
// clamped here.
bool ComputeTiming(int32_t daCount, int32_t adCount, const int16_t* daList,
                   const int16_t* adList, int32_t* daSlots, int32_t* adSlots, double& interval,
                   double& hardwareInterval, double& minInterval, uint32_t& ticks,
                   int32_t& multiplier) {
  const BoardParams& p = P();
  multiplier = 1;
  // Slot 0 marks channels without a time offset of their own, so ChannelTimeOffsets reports 0 for
  // all of them on this board.
  if (p.kind == kPlix3) {
    minInterval = p.timeBase;
    for (int32_t i = 0; i < daCount; ++i)
      if (daSlots) daSlots[i] = 0;
    for (int32_t i = 0; i < adCount; ++i)
      if (adSlots) adSlots[i] = 0;
  } else {
    int32_t frame = 1;
    const bool mapped =
        S().state > kClosed
            ? Drv().p2MapChannels(daCount, adCount, daList, adList, daSlots, adSlots, frame)
            : LocalFrame(daCount, adCount, daSlots, adSlots, frame);
    if (!mapped) return false;
    // Only the frame length grows; the slots already assigned stay where they are.
    if (frame == 3) frame = 4;
    if (frame == 6 || frame == 7) frame = 8;
    if (frame == 9) frame = 10;
    minInterval = frame * p.timeBase;
  }
  const double requested = interval;
  hardwareInterval = requested;
  // Written as a negation so that a NaN interval also falls back to the minimum.
  if (!(hardwareInterval >= minInterval)) {
    hardwareInterval = minInterval;
  } else if (hardwareInterval > kMaxHardwareInterval) {
    hardwareInterval = kMaxHardwareInterval;
    // The board runs at 0.05 and each sample is repeated or thinned to make up the rest. A request
    // of 0.2 gives a multiplier of 4; 0.12 gives 2.4, rounded to 2, so the interval returned is
    // near 0.1.
    multiplier = int32_t(TruncReal(RoundHalfAway(requested / kMaxHardwareInterval)));
    if (multiplier < 1) multiplier = 1;
  }
  // With a minimum of 20 us, a request of 55 us is 2.75 ticks, rounded to 3, and runs at 60 us.
  ticks = uint32_t(TruncReal(RoundHalfAway(hardwareInterval / minInterval)));
  hardwareInterval = ticks * minInterval;
  interval = multiplier * hardwareInterval;
  return true;
}

bool SampleTiming(int32_t daCount, int32_t adCount, const int16_t* daList,
                  const int16_t* adList, double& interval, double& minInterval,
                  int32_t& multiplier) {
  int32_t daSlots[kDaChannels], adSlots[kAdChannels];
  double hardware = 0.0;
  uint32_t ticks = 0;
  // Clamped to the size of the local slot arrays, which ComputeTiming fills without a check.
  daCount = std::clamp(daCount, 0, kDaChannels);
  adCount = std::clamp(adCount, 0, kAdChannels);
  return ComputeTiming(daCount, adCount, daList, adList, daSlots, adSlots, interval, hardware,
                       minInterval, ticks, multiplier);
}

bool ChannelTimeOffsets(int32_t daCount, int32_t adCount, const int16_t* daList,
                        const int16_t* adList, double& interval, double* daOffsets,
                        double* adOffsets) {
  int32_t daSlots[kDaChannels], adSlots[kAdChannels];
  double hardware = 0.0, minimum = 0.0;
  uint32_t ticks = 0;
  int32_t m = 1;
  daCount = std::clamp(daCount, 0, kDaChannels);
  adCount = std::clamp(adCount, 0, kAdChannels);
  if (!ComputeTiming(daCount, adCount, daList, adList, daSlots, adSlots, interval, hardware,
                     minimum, ticks, m))
    return false;
  // A slot lasts 5 us and the first has no delay, so slot 3 lies 10 us after the start of the
  // frame. Entries past the clamped count are not written.
  for (int32_t i = 0; i < daCount; ++i)
    if (daOffsets) daOffsets[i] = daSlots[i] < 1 ? 0.0 : (daSlots[i] - 1) * 5e-6;
  for (int32_t i = 0; i < adCount; ++i)
    if (adOffsets) adOffsets[i] = adSlots[i] < 1 ? 0.0 : (adSlots[i] - 1) * 5e-6;
  return interval > 0.0;
}

// On entry complete asks the driver to finish the whole run inside this call; on return it tells
// whether that happened. If not, the run goes on and the caller polls it with Available or
// FifoCount, then fetches the data with ReadStimAndSample. On success interval holds the one
// really used.
bool StartAcquisition(int32_t daCount, int32_t adCount, int32_t daSamples, int32_t adSamples,
                      uint16_t flags, const int16_t* daList, const int16_t* adList,
                      double& interval, int16_t* const* daBuffers, int16_t* const* adBuffers,
                      bool& complete) {
  BoardState& s = S();
  if (s.state < kIdle) return false;
  // Comes first because single DA values are refused while a run is going on, and the queued ones
  // go out next.
  Stop();
  // DA values a user set while the last run held the board go out before the next run.
  PutOutQueuedDacs();
  FlushOrArm();
  // Cleared at once so that every early return reports an incomplete run; the wish is put back
  // just before the driver starts.
  const bool wantComplete = complete;
  complete = false;
  // The counts as the caller gave them. ReadStimAndSample and AppendToFIFO check their arguments
  // against these, while activeDa and activeAd hold what the driver got after trimming.
  s.requestedDa = daCount;
  s.requestedAd = adCount;
  if (daCount < 0 || daCount > kDaChannels || adCount < 0 || adCount > kAdChannels ||
      (daCount > 0 && !daList) || (adCount > 0 && !adList)) {
    Fail("StartAcquisition: illegal channel list.");
    return false;
  }
  // Working copies, since the lists are changed below. Trailing entries that repeat the first
  // channel are dropped: 2, 5, 2, 2 runs as 2, 5.
  int16_t das[kDaChannels] = {}, ads[kAdChannels] = {};
  if (daCount > 0) std::memcpy(das, daList, size_t(daCount) * sizeof(int16_t));
  if (adCount > 0) std::memcpy(ads, adList, size_t(adCount) * sizeof(int16_t));
  if (!DrivenKind()) return false;
  if (int64_t(daCount) * daSamples <= 0) {
    daCount = 0;
    das[0] = 0;
  }
  while (daCount > 1 && das[daCount - 1] == das[0]) --daCount;
  while (adCount > 1 && ads[adCount - 1] == ads[0]) --adCount;
  // Without AD data to record, one AD channel is sampled anyway, for as long as the stimulus
  // lasts, so that Acquire has a count by which to follow the run.
  const bool dummy = int64_t(adCount) * adSamples <= 0;
  if (dummy) {
    adCount = 1;
    adSamples = daSamples;
    ads[0] = 0;
    // The channel is the first AD of the first unit that owns one of the DAs: with 16 AD on 2
    // units, unit 1 gives AD 8.
    for (int32_t j = 0; j < s.units; ++j)
      if (Drv().p2UnitHasDac(j, daCount, das)) {
        ads[0] = int16_t(j * P().adCount / s.units);
        break;
      }
  }
  int32_t daSlots[kDaChannels], adSlots[kAdChannels];
  double hardware = 0.0, minimum = 0.0;
  uint32_t ticks = 0;
  int32_t m = 1;
  if (!ComputeTiming(daCount, adCount, das, ads, daSlots, adSlots, interval, hardware, minimum,
                     ticks, m))
    return false;
  // RepeatSamples and Thin work in the caller's samples, the driver in hardware samples, so both
  // counts are needed from here on.
  const int32_t callerDaSamples = daSamples;
  const int32_t callerAdSamples = adSamples;
  if (int64_t(daSamples) * m > INT32_MAX || int64_t(adSamples) * m > INT32_MAX) {
    Fail("StartAcquisition: too many samples.");
    return false;
  }
  daSamples *= m;
  adSamples *= m;
  // The PLIX 3 takes a run's stimulus whole at its start and queues its frames: a run its
  // queues cannot hold is refused before anything is played.
  if (IsPlix3() && std::max(daSamples, adSamples) > P().fifoCapacity) {
    Fail("StartAcquisition: more samples than the PLIX 3 holds in one run.");
    return false;
  }
  if (int64_t(daSamples) * daCount <= 0) flags &= uint16_t(~kOutputDa);
  // DA channels that are listed but not put out still shaped the timing above; the driver is just
  // given none of them.
  const int32_t started = (flags & kOutputDa) ? daCount : 0;
  s.multiplier = m;
  if (m > 1) {
    // Two DA channels of 10000 samples with a multiplier of 4 need 80000 values. Both regions are
    // sized for the larger of the two needs.
    const int64_t needed = std::max<int64_t>(
        {int64_t(daSamples) * started, int64_t(adSamples) * adCount, kMinScratch});
    // DA and AD keep separate regions: a read must never overwrite stimulus the board may
    // still be streaming.
    if (!Reserve(s.daScratch, s.daScratchCapacity, needed) ||
        !Reserve(s.adScratch, s.adScratchCapacity, needed)) {
      Fail("StartAcquisition: out of memory.");
      return false;
    }
  }
  int16_t* daTable[kDaBufferTable] = {};
  for (int32_t i = 0; i < started; ++i) {
    int16_t* source = daBuffers ? daBuffers[i] : nullptr;
    if (m == 1) {
      daTable[i] = source;
    } else {
      daTable[i] = s.daScratch + int64_t(i) * daSamples;
      RepeatSamples(source, daTable[i], callerDaSamples, m);
    }
  }
  // The caller's AD buffers hold the requested samples; with a multiplier the hardware
  // samples go to the AD region and are thinned afterwards.
  int16_t* adTable[kAdChannels] = {};
  // The entry of the substitute channel stays null, as the caller has no buffer for it.
  for (int32_t i = 0; i < adCount; ++i) {
    if (dummy) break;
    adTable[i] = m == 1 ? (adBuffers ? adBuffers[i] : nullptr)
                        : s.adScratch + int64_t(i) * adSamples;
  }
  // Done after trimming and timing, which therefore see the caller's channel numbers; only the
  // driver gets the changed ones.
  if (P().secondUnitSerial) {
    for (int32_t i = 0; i < started; ++i)
      if (das[i] == 9) das[i] = 12;
    for (int32_t i = 0; i < adCount; ++i)
      if (ads[i] == 17) ads[i] = 20;
  }
  complete = wantComplete;
  s.daStartSamples = daSamples;
  // The interval passed is the hardware one, without the multiplier. The lists and tables are
  // locals and end with this call.
  BoardDriver::StartArgs args{started, adCount, daSamples, adSamples, das, ads,
                              ticks * minimum, daTable, adTable, &complete,
                              (flags & kTriggered) != 0, (flags & kOutputDa) != 0};
  // Read before the start, so that a stamp left by an earlier run can be told from the new one.
  const double called = Drv().clockSeconds();
  const int32_t status = IsPlix2() ? Drv().p2Start(args) : Drv().p3Start(args);
  if (status != 0) {
    complete = false;
    s.lastError = status;
    SetDriverErrorText();
    return false;
  }
  // An error left standing would make FifoCount declare the new run ended at its first poll.
  s.lastError = 0;
  ++s.runNumber;
  s.activeDa = started;
  s.activeAd = adCount;
  s.state = complete ? kIdle : kRunning;
  // A run finished inside the start call is not read again by Acquire, so its samples are thinned
  // here.
  if (complete && m > 1 && !dummy) Thin(std::min(adCount, s.requestedAd), callerAdSamples, m, adBuffers);
  s.progressTime = DateTime::Now();
  // A stamp from before this call is the driver's last run, not this one.
  const double stamp = Drv().lastRunStart();
  s.runStart = stamp >= called ? stamp : called;
  s.waitFirstSamples = (flags & kTriggered) != 0;
  gLastCount = 0;
  return complete || s.state == kRunning;
}

double ClockSeconds() { return Drv().clockSeconds(); }

double LastRunStart() { return S().runStart; }

uint64_t RunNumber() { return S().runNumber; }

// Runs from start to data in one blocking call. It asks the driver to complete the run at once and
// otherwise polls until enough samples are there, the run fails or times out, or the user stops
// it.
bool Acquire(int32_t daCount, int32_t adCount, int32_t daSamples, int32_t adSamples,
             uint16_t flags, const int16_t* daList, const int16_t* adList, double& interval,
             int16_t* const* daBuffers, int16_t* const* adBuffers) {
  bool complete = true;
  if (!StartAcquisition(daCount, adCount, daSamples, adSamples, flags, daList, adList, interval,
                        daBuffers, adBuffers, complete))
    return false;
  const bool withAd = int64_t(adCount) * adSamples > 0;
  if (!complete) {
    const int32_t target = withAd ? adSamples : daSamples;
    const int32_t m = std::max(S().multiplier, 1);
    for (;;) {
      // FifoCount gives hardware samples; dividing by the multiplier makes them comparable with
      // the caller's target.
      const int32_t c = std::max(FifoCount(), 0) / m;
      const bool timedOut = TimedOut(c);
      // Must precede the count check: on a failure FifoCount returns the full capacity, which
      // would pass for a finished run.
      if (S().lastError != 0) {
        StopWhenRunning();
        return false;
      }
      if (c >= target) break;
      if (S().state == kRunning && !timedOut) {
        // A stop request ends a wait that no trigger may ever end.
        if (PState::Stopped()) {
          // Stop goes before Fail, here and below, because it stores the driver's stop status as
          // the last error and would replace the one set by Fail.
          Stop();
          Fail("Acquisition stopped.");
          return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      // Still running at this point means timed out; any other state means the run ended short of
      // its target.
      if (S().state == kRunning) {
        Stop();
        Fail("Acquisition Timeout.");
      } else {
        StopWhenRunning();
        Fail("Acquisition Failed.");
      }
      return false;
    }
  }
  // Either the start call already delivered the samples or there are none to deliver.
  if (complete || !withAd) {
    StopWhenRunning();
    return true;
  }
  return ReadStimAndSample(adCount, adSamples, true, adBuffers);
}

// Counts hardware samples per channel, multiplier included. With a closed board or after an error
// it returns the full capacity so that waiting loops end; callers must check the last error before
// trusting the count.
int32_t FifoCount() {
  BoardState& s = S();
  if (s.state == kClosed) return P().fifoCapacity;
  if (s.lastError != 0) {
    s.state = kEnded;
    return P().fifoCapacity;
  }
  if (!DrivenKind()) return P().fifoCapacity;
  int32_t count = 0;
  bool ended = false;
  const int32_t status =
      IsPlix2() ? Drv().p2FifoCount(count, ended) : Drv().p3AvailableFrames(count, ended);
  if (ended) s.state = kEnded;
  if (status != 0) {
    s.lastError = status;
    SetDriverErrorText();
    s.state = kEnded;
    return P().fifoCapacity;
  }
  return count;
}

bool Available(int32_t& count, bool& running, bool& timedOut) {
  // FifoCount comes first because it may move the state to ended, which the next line reads.
  count = std::max(FifoCount(), 0) / std::max(S().multiplier, 1);
  running = S().state == kRunning;
  // Only reports the timeout; stopping the run is left to the caller.
  timedOut = running && TimedOut(count);
  return S().lastError == 0;
}

bool ReadStimAndSample(int32_t adCount, int32_t samples, bool stopFirst,
                       int16_t* const* adBuffers) {
  BoardState& s = S();
  // On a closed board this succeeds without touching the buffers.
  if (s.state < kIdle || samples <= 0) return true;
  // A count of 0 skips the check and takes the channels of the last start.
  if (adCount != 0 && adCount != s.requestedAd) {
    Fail("ReadStimAndSample: conflicting numbers of ADC.");
    return false;
  }
  if (stopFirst && s.state > kIdle) Stop();
  const int32_t m = std::max(s.multiplier, 1);
  const int32_t requested = std::clamp(s.requestedAd, 0, kAdChannels);
  const int64_t perChannel = int64_t(samples) * m;
  if (perChannel > INT32_MAX) {
    Fail("ReadStimAndSample: too many samples.");
    return false;
  }
  // The region may be replaced here, which loses nothing, as the driver fills it only afterwards.
  if (m > 1 && !Reserve(s.adScratch, s.adScratchCapacity, perChannel * std::max(requested, 1))) {
    Fail("ReadStimAndSample: out of memory.");
    return false;
  }
  int16_t* table[kAdChannels] = {};
  for (int32_t i = 0; i < requested; ++i)
    table[i] = m == 1 ? (adBuffers ? adBuffers[i] : nullptr) : s.adScratch + i * perChannel;
  if (!DrivenKind()) return false;
  const int32_t status = IsPlix2()
                             ? Drv().p2ReadFrames(int32_t(perChannel), table, kAdChannels - 1)
                             : Drv().p3ReadFrames(int32_t(perChannel), table);
  // A failed read leaves the caller's buffers stale: the caller must not store them.
  if (!DriverOk(status)) return false;
  // Goes no further than the channels really sampled; entries trimmed from the list at the start
  // have no data of their own.
  if (m > 1) Thin(std::min(requested, s.activeAd), samples, m, adBuffers);
  return true;
}

bool AppendToFIFO(int32_t daCount, int32_t samples, int32_t, int16_t* const* daBuffers) {
  BoardState& s = S();
  if (s.state < kIdle) return false;
  if (s.activeDa == 0) {
    Fail("No active DAC.");
    return false;
  }
  // A count of 0 means the channels of the running output.
  if (daCount != 0 && daCount != s.requestedDa) {
    Fail("AppendToFIFO: conflicting numbers of DAC.");
    return false;
  }
  if (!DrivenKind()) return false;
  // The PLIX 3 cannot take further samples into a running output: saying so is better than
  // playing one block and then silence while the recording goes on.
  if (IsPlix3()) {
    Fail("AppendToFIFO: cannot append stimulus samples on this board.");
    return false;
  }
  if (samples <= 0) return true;
  const int32_t m = std::max(s.multiplier, 1);
  const int64_t perChannel = int64_t(samples) * m;
  int16_t* table[kDaBufferTable] = {};
  if (m > 1) {
    // The region is not grown here, since that would free memory the board may still be streaming
    // from. The block must fit what the start reserved: 16384 values hold 2048 samples for 2 DA at
    // a multiplier of 4.
    if (perChannel * s.activeDa > s.daScratchCapacity) {
      Fail("AppendToFIFO: more samples than the stimulus buffer holds.");
      return false;
    }
    for (int32_t i = 0; i < s.activeDa; ++i) {
      table[i] = s.daScratch + i * perChannel;
      RepeatSamples(daBuffers ? daBuffers[i] : nullptr, table[i], samples, m);
    }
  } else {
    for (int32_t i = 0; i < s.activeDa; ++i) table[i] = daBuffers ? daBuffers[i] : nullptr;
  }
  return DriverOk(Drv().p2AppendFifo(int32_t(perChannel), table));
}

// Plays a single sample on every DA and control channel in one run, so the outputs change
// together. The remembered digital word is cleared even when the board is closed and the result is
// false.
bool ResetOutputs() {
  BoardParams& p = P();
  BoardState& s = S();
  p.digitalOut = 0;
  double interval = p.minInterval;
  if (s.state == kClosed) return false;
  // Control channels are 8..10 on one unit and 8..13 on several, which leaves room for at most 11
  // or 8 plain DA channels in the list.
  const int32_t controls = s.units > 1 ? 6 : 3;
  if (p.daCount + controls > kDaChannels) {
    // More joined units than the DA list can address: refuse rather than overrun it.
    Fail("ResetOutputs: too many DA channels.");
    return false;
  }
  int16_t daList[kDaChannels];
  int16_t values[kDaChannels];
  int16_t* daTable[kDaBufferTable] = {};
  int32_t n = 0;
  for (int32_t c = 0; c < p.daCount; ++c) daList[n++] = int16_t(c);
  for (int32_t c = 8; c < 8 + controls; ++c) daList[n++] = int16_t(c);
  for (int32_t i = 0; i < n; ++i) {
    values[i] = (daList[i] == 9 || daList[i] == 11) ? 0x4000 : 0;
    daTable[i] = &values[i];
  }
  // One AD channel from the start of each of the first two units: 16 AD on 2 units gives 0 and 8.
  const int16_t adList[2] = {0, int16_t(p.adCount / std::max(s.units, 1))};
  const int32_t adCount = s.units > 1 ? 2 : 1;
  int16_t* adTable[2] = {s.single[0], s.single[1]};
  return Acquire(n, adCount, 1, 1, kOutputDa, daList, adList, interval, daTable, adTable);
}

}  // namespace Boards

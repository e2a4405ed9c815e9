// Board layer: single-value input and output and the volt conversions. Each operation has
// a defined result with no board open: DA writes are dropped, digital writes remembered, AD
// reads give 0, the digital input reads back the digital output word and a stimulus-and-
// response pair returns the stimulus as its response.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "acquisition/Boards.h"
#include "acquisition/BoardsInternal.h"
#include "base/ArrayPrims.h"
#include "base/ScalarMath.h"

namespace Boards {

using namespace detail;

namespace {

constexpr double kSingleInterval = 1e-5;
// One lead sample that SumOfBlock skips plus 16 that it adds. The divisions by 16 in ReadAdcRaw
// and ReadAllAdc rest on this count, so they must change together.
constexpr int32_t kSingleSamples = 17;

bool Closed() { return S().state == kClosed; }

// DA values set while a run held the board, in the order they came; one per DA.
struct QueuedValue {
  int32_t channel;
  int16_t code;
};
// The rule of one entry per DA is kept by the search in SetDacVoltsWhenFree, not by the container.
std::vector<QueuedValue> gQueued;

// Samples 2..17 of a single-value block, summed.
int32_t SumOfBlock(const int16_t* block) {
  // Sixteen 16-bit samples add up to at most 16 * 32768 = 524288 in magnitude, so the sum cannot
  // overflow.
  int32_t sum = 0;
  for (int32_t k = 1; k < kSingleSamples; ++k) sum += block[k];
  return sum;
}

}  // namespace

double AdcToVolts(double value, int32_t channel) { return value / AdcScale(channel); }

double AdcIntToVolts(int32_t value, int32_t channel) { return double(value) / AdcScale(channel); }

// volts is read and written back: on return it holds the voltage that the code stands for. With a
// scale of 3200, 1.0001 V gives 3200.32, code 3200 and 1.0 V. The channel is clamped only to pick
// a scale, so callers that must reject a bad channel test it first.
int16_t VoltsToDac(int32_t channel, double& volts) {
  const BoardParams& p = P();
  const double scale = p.daScale[std::clamp(channel, 0, kDaChannels - 1)];
  // NaN would fail both range tests below and has no defined integer conversion. Infinities also
  // become 0 V, not the end of the range.
  if (!std::isfinite(volts)) volts = 0.0;
  int32_t code;
  if (volts >= 0.0 && volts >= p.daMax) {
    code = 32767;
  } else if (volts < 0.0 && volts <= p.daMin) {
    code = -32768;
  } else {
    // A calibrated scale above the nominal one would carry a voltage inside the range past
    // 16 bits, where it would wrap to the other sign: the code is limited as well.
    code = int32_t(std::clamp(RoundHalfAway(volts * scale), -32768.0, 32767.0));
  }
  // Taken from the limited code: with a scale of 3210 and a daMax of 10.24, 10.22 V computes to
  // 32806, is held at 32767 and comes back as about 10.208 V.
  volts = code / scale;
  return int16_t(code);
}

bool SetDacVolts(int32_t channel, double volts) {
  if (channel < 0 || channel >= kDaChannels) return false;
  return SetDac(channel, VoltsToDac(channel, volts));
}

bool SetDac(int32_t channel, int16_t value) {
  if (channel < 0 || channel >= kDaChannels) return false;
  if (Closed()) return true;
  if (RefuseWhileRunning()) return false;
  FlushOrArm();
  int16_t samples[8];
  std::fill(samples, samples + 8, value);
  // The interval is passed on by reference, so a local copy keeps the board parameter from being
  // changed.
  double interval = P().minInterval;
  return OutputDac(channel, interval, samples, 7, 8);
}

// Queues only while a run is in progress; otherwise the value goes straight to SetDac. The code is
// computed at once, with the scale valid at the time of the call. For a queued value, true means
// accepted, not yet put out.
bool SetDacVoltsWhenFree(int32_t channel, double volts) {
  if (channel < 0 || channel >= kDaChannels) return false;
  const int16_t code = VoltsToDac(channel, volts);
  if (S().state != kRunning) return SetDac(channel, code);
  for (QueuedValue& q : gQueued)
    if (q.channel == channel) {
      q.code = code;
      return true;
    }
  gQueued.push_back({channel, code});
  return true;
}

bool QueuedDac(int32_t channel, int16_t& value) {
  for (const QueuedValue& q : gQueued)
    if (q.channel == channel) {
      value = q.code;
      return true;
    }
  return false;
}

namespace detail {

void PutOutQueuedDacs() {
  // During a run SetDac would refuse the values and with no board it would drop them, so the queue
  // is kept until the board is idle.
  if (gQueued.empty() || S().state != kIdle) return;
  // Each output is a short run of its own, which ends with a stop: the queue is taken first.
  std::vector<QueuedValue> queued;
  // With gQueued empty, a nested call returns at once, and a value queued meanwhile cannot disturb
  // the loop below.
  queued.swap(gQueued);
  for (const QueuedValue& q : queued) SetDac(q.channel, q.code);
}

void ForgetQueuedDacs() { gQueued.clear(); }

}  // namespace detail

bool OutputDac(int32_t channel, double& interval, const int16_t* samples, int32_t high,
               int32_t count) {
  if (Closed()) return true;
  if (RefuseWhileRunning()) return false;
  if (channel < 0 || channel >= kDaChannels || !samples) return false;
  // high is the last valid index and count the number wanted; the smaller extent wins, so high 7
  // with count 20 puts out 8 samples.
  const int32_t n = std::min(count, high + 1);
  if (n <= 0) return true;
  const int16_t daList[1] = {int16_t(channel)};
  const int16_t adList[1] = {0};
  int16_t* daTable[1] = {const_cast<int16_t*>(samples)};
  return Acquire(1, 0, n, 0, kOutputDa, daList, adList, interval, daTable, nullptr);
}

bool SetDigital(uint16_t word) {
  if (RefuseWhileRunning()) return false;
  // Stored before the board is looked at, so the word is remembered even if sending it fails; a
  // refusal during a run keeps the old word.
  P().digitalOut = word;
  if (Closed()) return true;
  FlushOrArm();
  if (!DrivenKind()) return false;
  if (IsPlix3()) {
    Drv().p3SetDigitalOut(word);
    return true;
  }
  // The cast keeps the bit pattern: 0x8001 is passed on as -32767.
  return SetDac(8, int16_t(word));
}

uint16_t DigitalOutWord() { return P().digitalOut; }

void KeepDigitalWord(uint16_t word) { P().digitalOut = word; }

uint16_t StrobeWord() { return P().strobeWord; }

void SetStrobeWord(uint16_t word) { P().strobeWord = word; }

// A result of 0 can mean that all inputs are low or that the read was refused or failed. The value
// passes through the first shared single-value block and overwrites what was there.
uint16_t ReadDigitalChannel(int32_t channel) {
  if (Closed()) return 0;
  if (RefuseWhileRunning()) return 0;
  FlushOrArm();
  if (!DrivenKind()) return 0;
  int16_t* block = S().single[0];
  if (IsPlix3()) {
    block[0] = int16_t(Drv().p3ReadDigitalIn());
  } else {
    double interval = kSingleInterval;
    if (!SampleAdc(channel, interval, block, kSingleBlockSamples - 1, 1)) return 0;
  }
  return uint16_t(block[0]);
}

uint16_t ReadDigital() {
  if (Closed()) return P().digitalOut;
  return ReadDigitalChannel(16);
}

// Does not call FlushOrArm itself; ReadAdc and ReadAdcVolts do so before they come here.
int32_t ReadAdcRaw(int32_t channel) {
  int16_t* block = S().single[0];
  if (Closed()) {
    std::fill(block, block + kSingleSamples, int16_t(0));
    return 0;
  }
  if (RefuseWhileRunning()) return 0;
  const int16_t daList[1] = {0};
  const int16_t adList[1] = {int16_t(channel)};
  int16_t* adTable[1] = {block};
  double interval = kSingleInterval;
  // A failed run leaves whatever the block held before: no value, and the error stays set.
  if (!Acquire(1, 1, 0, kSingleSamples, 0, daList, adList, interval, nullptr, adTable))
    return 0;
  // Integer division drops the fraction toward zero: a sum of 40 gives 2, and -15 gives 0.
  return SumOfBlock(block) / 16;
}

int32_t ReadAdc(int32_t channel) {
  if (Closed()) return 0;
  if (RefuseWhileRunning()) return 0;
  FlushOrArm();
  return ReadAdcRaw(channel);
}

double ReadAdcVolts(int32_t channel) {
  if (Closed()) return 0.0;
  if (RefuseWhileRunning()) return 0.0;
  FlushOrArm();
  return ReadAdcRaw(channel) / AdcScale(channel);
}

bool ReadAllAdc(double* volts, int32_t high, uint16_t* digital, double& interval) {
  if (RefuseWhileRunning()) return false;
  // n is the last analog channel to read, and two table places stay free for the digital inputs.
  // With high 15 and adCount 8, n is 7 and the digital words land in blocks 8 and 9.
  int32_t n = std::min(high, int32_t(kAdChannels - 1));
  if (n >= P().adCount) n = P().adCount - 1;
  n = std::min(n, int32_t(kAdChannels - 3));
  for (int32_t i = 0; i <= n; ++i)
    if (volts) volts[i] = 0.0;
  // Cleared before the run, so a failed acquisition leaves zeros; a refusal above leaves the
  // caller's values untouched.
  if (digital) digital[0] = digital[1] = 0;
  if (Closed()) {
    if (digital) digital[0] = P().digitalOut;
    return true;
  }
  Stop();
  FlushOrArm();
  int16_t adList[kAdChannels];
  int16_t* adTable[kAdChannels];
  int32_t count = 0;
  for (int32_t c = 0; c <= n; ++c) adList[count++] = int16_t(c);
  adList[count++] = 16;
  adList[count++] = 17;
  for (int32_t i = 0; i < count; ++i) adTable[i] = S().single[i];
  const int16_t daList[1] = {0};
  if (!Acquire(0, count, 0, kSingleSamples, 0, daList, adList, interval, nullptr, adTable))
    return false;
  // Dividing by 16.0 keeps sixteenths of a count, which ReadAdcVolts loses: a sum of 40 is 2.5
  // counts here and 2 there.
  for (int32_t i = 0; i <= n; ++i)
    if (volts) volts[i] = (SumOfBlock(S().single[i]) / 16.0) / AdcScale(i);
  if (digital) {
    // Bit patterns cannot be averaged, so one sample of each digital block is taken.
    digital[0] = uint16_t(S().single[n + 1][0]);
    digital[1] = uint16_t(S().single[n + 2][0]);
  }
  return true;
}

bool SampleAdc(int32_t channel, double& interval, int16_t* buffer, int32_t high,
               int32_t count) {
  const int32_t n = std::min(count, high + 1);
  // Tested before the board state, so an empty request succeeds even during a run.
  if (!buffer || n <= 0) return true;
  if (Closed()) {
    std::fill(buffer, buffer + n, int16_t(0));
    return true;
  }
  if (RefuseWhileRunning()) return false;
  const int16_t daList[1] = {0};
  const int16_t adList[1] = {int16_t(channel)};
  int16_t* adTable[1] = {buffer};
  return Acquire(1, 1, 0, n, 0, daList, adList, interval, nullptr, adTable);
}

bool AcquireChannelPair(int32_t daChannel, int32_t adChannel, uint16_t flags, bool withAd,
                        double& interval, const int16_t* stimulus, int32_t stimulusHigh,
                        int16_t* response, int32_t responseHigh, int32_t daSamples,
                        int32_t adSamples) {
  const int32_t n = std::max(0, std::min(adSamples, responseHigh + 1));
  daSamples = std::max(0, std::min(daSamples, stimulusHigh + 1));
  if (Closed()) {
    if (!response) return true;
    if ((flags & kOutputDa) && stimulus) {
      // With 60 stimulus samples and room for 100 responses, 60 are copied and the last 40 set to
      // 0. withAd plays no part here: a response buffer is filled whenever one is given.
      const int32_t copied = std::min(n, daSamples);
      VecMove16(stimulus, response, copied);
      std::fill(response + copied, response + n, int16_t(0));
    } else {
      std::fill(response, response + n, int16_t(0));
    }
    return true;
  }
  if (RefuseWhileRunning()) return false;
  const int16_t daList[1] = {int16_t(daChannel)};
  const int16_t adList[1] = {int16_t(adChannel)};
  int16_t* daTable[1] = {const_cast<int16_t*>(stimulus)};
  int16_t* adTable[1] = {response};
  return Acquire(1, withAd ? 1 : 0, daSamples, withAd ? n : 0, flags, daList, adList, interval,
                 daTable, adTable);
}

bool AcquireOneChannel(int32_t daChannel, int32_t adChannel, double& interval,
                       const int16_t* stimulus, int32_t stimulusHigh, int16_t* response,
                       int32_t responseHigh, int32_t samples) {
  return AcquireChannelPair(daChannel, adChannel, kOutputDa, true, interval, stimulus,
                            stimulusHigh, response, responseHigh, samples, samples);
}

void WriteAmplifierWord(uint16_t word) {
  // Unlike the digital and DA writes, this one is not refused during a run.
  if (Closed() || !IsPlix3()) return;
  Drv().p3WriteAmplifierWord(word);
}

uint16_t ReadClippingAndClear() {
  if (Closed()) return 0;
  if (RefuseWhileRunning()) return 0;
  FlushOrArm();
  if (!DrivenKind()) return 0;
  if (IsPlix3()) return Drv().p3ReadClipping();
  uint16_t mask = 0;
  // This driver call returns an error code and delivers the bits through mask. A success stores 0
  // and so clears an earlier error.
  S().lastError = Drv().p2ReadClipping(mask);
  if (S().lastError != 0) SetDriverErrorText();
  return mask;
}

}  // namespace Boards

// The recording half of the PLIX 2 driver binding: program channel numbers onto units and
// sequence places, sample conversion with the units' calibration, and the start of a
// recording in pulse or continuous mode.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/ArrayPrims.h"
#include "base/Runtime.h"
#include "interfaces/PLIX2Access.h"
#include "interfaces/PLIX2AccessState.h"
#include "interfaces/PLIX2DeviceHandle.h"

namespace PLIX2Access {

using detail::Failed;
using detail::S;

namespace {

// Turns lists of program channels into per-unit sequence places, converts samples with the units'
// calibration and starts recordings. StartAcquisition checks the request, extends the input list
// where the mode needs it, lays out the slots, and collects buffer pointers in hardware order. A
// pulse then runs to its end within the call, while a continuous recording is set up, armed, given
// its first output and started. The lists, slots, maps and pointers stay in the state returned by
// S(), where WriteOutputAll and AppendOutput pick them up, so those two depend on an earlier
// start.
bool DigitalDa(int c) { return c == 8 || c == 9 || c == 11 || c == 12; }
bool DigitalAd(int c) { return c == 16 || c == 17 || c == 19 || c == 20; }

void ClearSlots(SlotRecord units[2], SlotMaps& maps) {
  for (int u = 0; u < 2; ++u) {
    SlotRecord& r = units[u];
    std::memset(&r, 0, sizeof r);
    // List index 0 is a valid channel, so the zeros from memset would look like occupied places;
    // -1 marks a free one. Converter numbers start at 1, so a 0 left in the input and output
    // arrays means unused.
    for (int e = 0; e < 8; ++e) r.daIndexA[e] = r.daIndexB[e] = r.adIndexA[e] = r.adIndexB[e] = -1;
  }
  for (int m = 0; m < kMapRoom; ++m) maps.da[m] = maps.ad[m] = MapEntry{-1, -1};
  maps.daUsed = maps.adUsed = 0;
}

// Appends every occupied place in hardware order; false when the map has no room.
bool BuildMap(const SlotRecord units[2], const int counters[2], bool da, MapEntry* map,
              int& used) {
  used = 0;
  for (int u = 0; u < 2; ++u)
    for (int e = 0; e <= counters[u]; ++e)
      for (int slot = 0; slot < 2; ++slot) {
        const int index = da ? (slot ? units[u].daIndexB[e] : units[u].daIndexA[e])
                             : (slot ? units[u].adIndexB[e] : units[u].adIndexA[e]);
        if (index < 0) continue;
        if (used >= kMapRoom) return false;
        map[used++] = MapEntry{u, index};
      }
  return true;
}

// The working AD entries: per entry its buffer pointer.
void AdBufferPointers(int16_t* const* adBuffers, int32_t high) {
  detail::State& s = S();
  // One block behind the daCount output blocks takes the samples of channels that have no caller
  // buffer. All such channels share it, and ConvertAdData recognises its address and skips it.
  int16_t* const block = detail::Cache() ? detail::Cache() + detail::CacheFrames() * s.daCount
                                         : nullptr;
  for (int i = 0; i < s.adCount; ++i) {
    const int b = s.adBufferIndex[i];
    int16_t* caller = b >= 0 && b <= high && adBuffers ? adBuffers[b] : nullptr;
    s.adPointers[i] = caller ? caller : block;
  }
}

// Reads s.adList, so the caller's channels must be stored there first. The extra delay matters
// only with an external trigger, two units and an input on the second unit; StartAcquisition then
// lengthens the input by s.delay frames.
void SetupUnitDelay(bool externalTrigger) {
  detail::State& s = S();
  s.delayMode = 0;
  s.delay = externalTrigger ? 1 : 0;
  bool onSecond = false;
  for (int i = 0; i < s.adCount; ++i) {
    int unit = 0, input = 0;
    DecodeAdChannel(s.adList[i], unit, input);
    if (unit == 1) onSecond = true;
  }
  if (s.delay > 0 && s.units > 1 && onSecond) s.delayMode = 2;
}

// The working AD list with the channels a recording needs added; false when they do not fit.
bool PrepareAdList(int32_t adCount, const int16_t* adList, int16_t* const* adBuffers,
                   int32_t adBuffersHigh, int32_t daFrames, int32_t adFrames, double duration,
                   bool& pulse) {
  detail::State& s = S();
  if (adCount > kListRoom) return false;
  s.adCount = adCount;
  for (int i = 0; i < adCount; ++i) {
    s.adList[i] = adList[i];
    s.adBufferIndex[i] = i;
  }
  if (adCount == 1 && (!adBuffers || adBuffersHigh < 0 || !adBuffers[0])) s.adBufferIndex[0] = -1;
  for (SlotRecord& r : s.slots) {
    r.daCount = r.adCount = r.adCountAnalog = 0;
    r.active = false;
  }
  for (int i = 0; i < s.daCount; ++i) {
    int unit = 0, output = 0;
    DecodeDaChannel(s.daList[i], unit, output);
    if (unit < 0 || unit > 1) return false;
    ++s.slots[unit].daCount;
  }
  for (int i = 0; i < s.adCount; ++i) {
    int unit = 0, input = 0;
    DecodeAdChannel(s.adList[i], unit, input);
    if (unit < 0 || unit > 1) return false;
    ++s.slots[unit].adCount;
    if (input != 9) ++s.slots[unit].adCountAnalog;
  }
  // A pulse must fit every unit's FIFOs with that unit's own inputs and outputs per frame;
  // the board fetches its counter delay beyond the frames, and that delay can be up to 100.
  if (pulse) {
    constexpr int kCounterMargin = 100;
    // From here pulse is a wish that the duration and every unit's FIFOs can refuse; refusal is no
    // error, the recording just runs in continuous mode.
    pulse = duration <= 0.2;
    for (int u = 0; pulse && u < s.units; ++u) {
      const SlotRecord& r = s.slots[u];
      const detail::Unit& unit = s.unit[u];
      // Dividing the FIFO size avoids a product of frames and channels that could overflow. With a
      // FIFO of 8192 and 3 outputs, 2730 frames still fit and 2731 do not; with 2 inputs the limit
      // is 4096 - 100 = 3996.
      if (r.daCount > 0 && daFrames > unit.fifoOutput / r.daCount) pulse = false;
      if (r.adCount > 0 && adFrames > unit.fifoInput / r.adCount - kCounterMargin) pulse = false;
    }
  }
  auto add = [&](int channel) {
    if (s.adCount >= kListRoom) return false;
    s.adList[s.adCount] = int16_t(channel);
    s.adBufferIndex[s.adCount] = -1;
    ++s.adCount;
    return true;
  };
  bool any = false;
  for (int u = 0; u < s.units; ++u) {
    SlotRecord& r = s.slots[u];
    if (r.daCount == 0 && r.adCount == 0) continue;
    r.active = any = true;
    // In continuous mode a unit that only has outputs is given an input as well: channel 0 on unit
    // 0, channel 8 on unit 1.
    if (!pulse && r.adCount == 0) {
      if (!add(8 * u)) return false;
      ++r.adCount;
      ++r.adCountAnalog;
    }
  }
  // A continuous recording always includes unit 0, the one to which StartAcquisition passes the
  // trigger flag. A request for channel 8 alone thus becomes the list 8, 0. An empty request gets
  // channel 0 in either mode.
  if (!any || (!pulse && !s.slots[0].active)) {
    s.slots[0].active = true;
    if (!add(0)) return false;
    ++s.slots[0].adCount;
    ++s.slots[0].adCountAnalog;
  }
  return true;
}

}  // namespace

namespace detail {

// Fills s.daConverted with one pointer per output. Analog samples are converted into the cache, so
// the caller's buffers stay unchanged, but digital channels point straight at the caller's memory.
// A missing buffer leaves a null pointer, which the callers turn into kInternal. EnsureCache must
// have made room for these frames beforehand.
void ConvertDaData(int32_t frames, int16_t* const* daBuffers, int32_t high) {
  detail::State& s = S();
  int block = 0;
  for (int i = 0; i < s.daCount; ++i) {
    const int c = s.daList[i];
    const int16_t* src = i <= high && daBuffers ? daBuffers[i] : nullptr;
    if (DigitalDa(c) || !src || !detail::Cache()) {
      s.daConverted[i] = src;
      continue;
    }
    // Blocks are numbered by converted channels, not by list position, so digital channels leave
    // no gaps in the cache.
    int16_t* dst = detail::Cache() + detail::CacheFrames() * block++;
    int unit = 0, output = 0;
    DecodeDaChannel(c, unit, output);
    const detail::Unit& u = s.unit[std::clamp(unit, 0, 1)];
    const double scale = u.dacScale[output - 1], offset = u.dacOffset[output - 1];
    // Offsets and gains saturate at the rails: a wrapped full-scale command would flip its
    // polarity.
    if (s.scaleMode == 1)
      ScaleOffsetInt16(src, dst, frames, scale * 3200.0, -offset * 3200.0, true);
    else
      OffsetInt16(src, dst, frames, int16_t(std::clamp(-std::trunc(offset * 3200.0), -32768.0, 32767.0)),
                  true);
    s.daConverted[i] = dst;
  }
}

// Works in place, so each frame may pass through here only once or its calibration is applied
// twice. The pointers must be parallel to s.adList.
void ConvertAdData(int32_t frames, int16_t* const* pointers) {
  State& s = S();
  for (int i = 0; i < s.adCount; ++i) {
    int16_t* p = pointers[i];
    const int c = s.adList[i];
    // Digital channels hold bits, which scaling would destroy, and their input numbers 10 and 11
    // lie beyond the nine calibrated inputs.
    if (!p || p == Cache() + CacheFrames() * s.daCount || DigitalAd(c)) continue;
    int unit = 0, input = 0;
    DecodeAdChannel(c, unit, input);
    const Unit& u = s.unit[std::clamp(unit, 0, 1)];
    const double scale = u.adcScale[input - 1], offset = u.adcOffset[input - 1];
    if (s.scaleMode == 1)
      ScaleOffsetInt16(p, p, frames, scale * 3200.0, offset * 3200.0, true);
    else
      OffsetInt16(p, p, frames, int16_t(std::clamp(std::trunc(offset / scale), -32768.0, 32767.0)),
                  true);
  }
}

}  // namespace detail

// Outputs count from 1: channel 6 is unit 1, output 3. Channels above 13 yield a unit above 1, for
// example 14 / 4 = 3, and the callers that lay out channels refuse those.
void DecodeDaChannel(int32_t channel, int32_t& unit, int32_t& output) {
  switch (channel) {
    case 8: unit = 0; output = 6; return;
    case 9: unit = 0; output = 7; return;
    case 10: unit = 0; output = 5; return;
    case 11: unit = 1; output = 6; return;
    case 12: unit = 1; output = 7; return;
    case 13: unit = 1; output = 5; return;
    default:
      unit = channel / 4;
      output = channel % 4 + 1;
  }
}

void DecodeAdChannel(int32_t channel, int32_t& unit, int32_t& input) {
  switch (channel) {
    case 16: unit = 0; input = 10; return;
    case 17: unit = 0; input = 11; return;
    case 18: unit = 0; input = 9; return;
    case 19: unit = 1; input = 10; return;
    case 20: unit = 1; input = 11; return;
    case 21: unit = 1; input = 9; return;
    default:
      unit = channel / 8;
      input = channel % 8 + 1;
      // A channel listed in special is read through input 9 in place of its regular input.
      // Negative channels are excluded, so they cannot match a negative entry in special.
      if (channel >= 0 && (channel == S().special[0] || channel == S().special[1])) input = 9;
  }
}

// Distributes the channels over at most eight entries per unit, each with a slot A and a slot B,
// and records list positions for the maps. It clears all of units first, including counts and
// activity, so a caller that needs those must fill them in again afterwards.
bool ConfigureSlots(int32_t daCount, const int16_t* daList, int32_t adCount,
                    const int16_t* adList, SlotRecord units[2], SlotMaps& maps, int32_t& entries) {
  ClearSlots(units, maps);
  entries = 0;
  if (daCount < 0 || adCount < 0 || daCount > kListRoom || adCount > kListRoom) return false;
  int counter[2] = {0, 0};
  for (int i = 0; i < daCount; ++i) {
    int unit = 0, output = 0;
    DecodeDaChannel(daList[i], unit, output);
    if (unit < 0 || unit > 1) return false;
    SlotRecord& r = units[unit];
    int& e = counter[unit];
    // Outputs fill slot A, then slot B, then open the next entry: three outputs on one unit occupy
    // A and B of entry 0 and A of entry 1.
    if (r.daIndexA[e] < 0) {
      r.daIndexA[e] = i;
      r.outputsA[e] = output;
    } else if (r.daIndexB[e] < 0) {
      r.daIndexB[e] = i;
      r.outputsB[e] = output;
    } else {
      if (++e > 7) return false;
      r.daIndexA[e] = i;
      r.outputsA[e] = output;
    }
  }
  if (!BuildMap(units, counter, true, maps.da, maps.daUsed)) return false;
  // Saved before the counters restart for the inputs. The added 1 turns a last index into a count,
  // so even empty lists yield one entry.
  const int daEntries = std::max(counter[0], counter[1]) + 1;
  counter[0] = counter[1] = 0;
  for (int i = 0; i < adCount; ++i) {
    const int c = adList[i];
    int unit = 0, input = 0;
    DecodeAdChannel(c, unit, input);
    if (unit < 0 || unit > 1) return false;
    SlotRecord& r = units[unit];
    int& e = counter[unit];
    bool slotB;
    // Channels 16 and 17 take whichever slot is free in the current entry, unlike the others,
    // whose slot is fixed.
    if (c == 16 || c == 17) {
      if (r.adIndexA[e] < 0) {
        slotB = false;
      } else if (r.adIndexB[e] < 0) {
        slotB = true;
      } else {
        if (++e > 7) return false;
        slotB = false;
      }
    } else {
      // Even channels belong to slot A, odd ones and input 9 to slot B. The list 0, 2, 1 puts 0 in
      // A of entry 0, 2 in A of entry 1 and 1 in B of entry 1: filling only moves forward, so B of
      // entry 0 stays free.
      slotB = input == 9 || (c % 2) != 0;
      // The entry advances only when the wanted slot is taken, and the entries beyond it are still
      // empty, so the store below never replaces a channel.
      if ((slotB ? r.adIndexB[e] : r.adIndexA[e]) >= 0 && ++e > 7) return false;
    }
    (slotB ? r.adIndexB : r.adIndexA)[e] = i;
    (slotB ? r.inputsB : r.inputsA)[e] = input;
  }
  if (!BuildMap(units, counter, false, maps.ad, maps.adUsed)) return false;
  entries = std::max(daEntries, std::max(counter[0], counter[1]) + 1);
  return true;
}

bool MapChannels(int32_t daCount, int32_t adCount, const int16_t* daList, int32_t daHigh,
                 const int16_t* adList, int32_t adHigh, int32_t* daEntries, int32_t* adEntries,
                 int32_t& entries) {
  (void)daHigh;
  (void)adHigh;
  // Scratch records only: the board layer asks for timings of other lists while a
  // recording runs, and that recording reads and writes its buffers through its own maps.
  SlotRecord scratch[2];
  SlotMaps maps;
  if (!ConfigureSlots(daCount, daList, adCount, adList, scratch, maps, entries)) return false;
  // Returns the entry number counted from 1, or 0 when the converter is not in the sequence. A
  // converter listed twice reports its first place both times.
  auto firstEntry = [&](int unit, const int* a, const int* b, int number) {
    for (int e = 0; e < entries && e < 8; ++e)
      if (a[e] == number || b[e] == number) return e + 1;
    (void)unit;
    return 0;
  };
  for (int i = 0; i < daCount; ++i) {
    int unit = 0, output = 0;
    DecodeDaChannel(daList[i], unit, output);
    if (daEntries)
      daEntries[i] = firstEntry(unit, scratch[unit].outputsA, scratch[unit].outputsB, output);
  }
  for (int i = 0; i < adCount; ++i) {
    int unit = 0, input = 0;
    DecodeAdChannel(adList[i], unit, input);
    if (adEntries)
      adEntries[i] = firstEntry(unit, scratch[unit].inputsA, scratch[unit].inputsB, input);
  }
  return true;
}

bool DaOnUnit(int32_t unit, int32_t daCount, const int16_t* daList) {
  for (int i = 0; i < daCount; ++i) {
    int u = 0, output = 0;
    DecodeDaChannel(daList[i], u, output);
    if (u == unit) return true;
  }
  return false;
}

// Order matters throughout: the delay fixes the frame count, the frame count sizes the cache, and
// the cache must exist before pointers are taken or outputs converted. The channel list must be
// complete before the slots are laid out. pulse is both the wish of the caller and, on return, the
// mode actually chosen.
int32_t StartAcquisition(int32_t daCount, int32_t adCount, int32_t daFrames, int32_t adFrames,
                         const int16_t* daList, int32_t daHigh, const int16_t* adList,
                         int32_t adHigh, double interval, int16_t* const* daBuffers,
                         int32_t daBuffersHigh, int16_t* const* adBuffers, int32_t adBuffersHigh,
                         bool& pulse, bool externalTrigger, bool daPresent) {
  (void)daHigh;
  (void)adHigh;
  detail::State& s = S();
  if (!s.device) return kNotOpened;
  if (s.reconnect) {
    if (const int32_t rc = OpenDeviceAt(0, 3)) return rc;
  }
  // Lists beyond the working room are refused before anything is written.
  if (adCount < 0 || adCount > kListRoom || daCount < 0 || (daPresent && daCount > kListRoom))
    return kSlotConfig;
  s.adCount = adCount;
  for (int i = 0; i < adCount; ++i) s.adList[i] = adList[i];
  SetupUnitDelay(externalTrigger);
  // The longer input counts toward the FIFO check and the cache size below: 1000 frames with a
  // delay of 1 become 1001.
  if (s.delayMode == 2) adFrames += s.delay;
  int32_t frames;
  if (daPresent) {
    s.daCount = daCount;
    for (int i = 0; i < daCount; ++i) s.daList[i] = daList[i];
    frames = std::max(daFrames, adFrames);
  } else {
    s.daCount = 0;
    daFrames = 0;
    frames = adFrames;
  }
  if (frames > s.fifoSize) return kFifoOverflow;
  if (const int32_t rc = detail::EnsureCache(s.daCount, frames)) return rc;
  // An externally triggered recording runs in continuous mode, so the delay frames added above
  // never reach RunPulse.
  if (externalTrigger) pulse = false;
  if (!PrepareAdList(adCount, adList, adBuffers, adBuffersHigh, daFrames, adFrames,
                     double(frames) * interval, pulse))
    return kSlotConfig;
  s.callerAd = adBuffers;
  AdBufferPointers(adBuffers, adBuffersHigh);
  if (daPresent) detail::ConvertDaData(daFrames, daBuffers, daBuffersHigh);
  int32_t entries = 0;
  if (!ConfigureSlots(s.daCount, s.daList, s.adCount, s.adList, s.slots, s.maps, entries))
    return kSlotConfig;
  // ConfigureSlots clears the records: the counts and activity of this recording again.
  for (int i = 0; i < s.daCount; ++i) {
    int u = 0, o = 0;
    DecodeDaChannel(s.daList[i], u, o);
    ++s.slots[u].daCount;
  }
  for (int i = 0; i < s.adCount; ++i) {
    int u = 0, in = 0;
    DecodeAdChannel(s.adList[i], u, in);
    ++s.slots[u].adCount;
    if (in != 9) ++s.slots[u].adCountAnalog;
  }
  for (int u = 0; u < 2; ++u) s.slots[u].active = s.slots[u].daCount + s.slots[u].adCount > 0;
  s.entries = entries;
  s.acquisition = 0;
  // The interval is counted in steps of 0.000005: 0.0001 gives 20. Rounding absorbs the binary
  // error of the division, which truncation could turn into 19.
  const int ticks = RoundReal(interval / 0.000005);
  for (int u = 0; u < s.units; ++u) {
    SlotRecord& r = s.slots[u];
    // k packs the pointers of one unit without gaps while m walks the map of both units, which
    // keeps hardware order within the unit.
    int k = 0;
    for (int m = 0; m < s.maps.daUsed; ++m) {
      if (s.maps.da[m].unit != u) continue;
      const int16_t* p = s.daConverted[s.maps.da[m].index];
      if (!p) return kInternal;
      r.daPointers[k++] = p;
    }
    k = 0;
    for (int m = 0; m < s.maps.adUsed; ++m) {
      if (s.maps.ad[m].unit != u) continue;
      int16_t* p = s.adPointers[s.maps.ad[m].index];
      if (!p) return kInternal;
      r.adPointers[k++] = p;
    }
  }
  for (int u = 0; u < s.units; ++u) {
    SlotRecord& r = s.slots[u];
    if (r.daCount == 0 && r.adCount == 0) continue;
    int32_t rc;
    // A pulse delivers its samples within RunPulse, one unit after the other. In continuous mode
    // this loop only prepares the units, and no unit starts before all are set up.
    if (pulse) {
      rc = s.device->RunPulse(u, entries, r.inputsA, r.inputsB, r.outputsA, r.outputsB, ticks,
                              r.daCount > 0 ? daFrames : 0, r.daPointers,
                              r.adCount > 0 ? adFrames : 0, r.adPointers);
    } else {
      rc = s.device->SetupUnit(u, entries, r.inputsA, r.inputsB, r.outputsA, r.outputsB, ticks,
                               u == 0 && externalTrigger ? 1 : 0);
      s.acquisition = 1;
    }
    if (rc != 0) return Failed(rc);
  }
  if (pulse) {
    // The pulse samples are complete at this point, so they are converted here, and the recording
    // needs no later reads.
    detail::ConvertAdData(adFrames, s.adPointers);
    s.delayMode = 0;
    return 0;
  }
  if (const int32_t rc = s.device->Arm()) return Failed(rc);
  // Outputs are written between Arm and Start so that the first samples are waiting when the units
  // begin to run.
  if (daPresent && daFrames > 0) {
    if (const int32_t rc = WriteOutputAll(daFrames)) return rc;
  }
  return Failed(s.device->Start());
}

// Sends what r.daPointers refer to, so these must have been filled for at least this many frames.
// An error ends the loop, with the units before it already written.
int32_t WriteOutputAll(int32_t frames) {
  detail::State& s = S();
  if (!s.device) return kNotOpened;
  for (int u = 0; u < s.units; ++u) {
    const SlotRecord& r = s.slots[u];
    if (r.daCount == 0) continue;
    if (const int32_t rc = s.device->WriteOutput(u, frames, r.daPointers)) return Failed(rc);
  }
  return 0;
}

// daBuffers must follow the order of the output list given at the start. Nothing to append counts
// as success.
int32_t AppendOutput(int32_t frames, int16_t* const* daBuffers, int32_t high) {
  detail::State& s = S();
  if (!s.device) return kNotOpened;
  if (frames <= 0 || s.daCount == 0) return 0;
  if (const int32_t rc = detail::EnsureCache(s.daCount, frames)) return rc;
  detail::ConvertDaData(frames, daBuffers, high);
  for (int u = 0; u < s.units; ++u) {
    // The pointers are gathered anew for each append, because digital channels refer to the
    // buffers passed in this time.
    SlotRecord& r = s.slots[u];
    int k = 0;
    for (int m = 0; m < s.maps.daUsed; ++m) {
      if (s.maps.da[m].unit != u) continue;
      const int16_t* p = s.daConverted[s.maps.da[m].index];
      if (!p) return kInternal;
      r.daPointers[k++] = p;
    }
  }
  return WriteOutputAll(frames);
}

// A unit outside 0 and 1 yields the nearest one, so the reference is valid for any argument.
const SlotRecord& UnitSlots(int32_t unit) { return S().slots[std::clamp(unit, 0, 1)]; }
int32_t WorkingAdCount() { return S().adCount; }
// The working list includes channels added by PrepareAdList, so it can be longer than the
// caller's; positions outside it give -1.
int32_t WorkingAdChannel(int32_t i) { return i >= 0 && i < S().adCount ? S().adList[i] : -1; }

}  // namespace PLIX2Access

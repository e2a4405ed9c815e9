/*
 * Plays a range change as one run with two outputs: register words go to the command port and a
 * voltage to the external-stimulus DA, both stepped by the same sample clock. TimedRangeSwitch
 * first turns test modes off and settles which voltage the DA must return to, then has
 * BuildStreams fill both streams and sends them. Afterwards the DA, route, mux and test modes are
 * put back.
 */
#include "amplifier/control/Korv4Registers.h"

#include <algorithm>
#include <cmath>

#include "acquisition/Boards.h"
#include "amplifier/control/ADInit.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvControlInternal.h"
#include "interfaces/QUIBCache.h"

namespace Korv4Registers {

namespace {

using KorvControl::detail::Desc;
using KorvControl::detail::S;

// Writes the switch pair of reg at sample k: bit 14 low for one sample latches the word.
void Place(std::vector<int16_t>& command, int32_t k, int32_t reg) {
  // The word is fetched at this moment, so SetBit has to come before Place. The data bits stay the
  // same over all three samples and only bit 14 moves.
  const uint16_t w = Korv4Board::SwitchPairWord(reg);
  command[size_t(k)] = int16_t(w | 0xC000);
  command[size_t(k + 1)] = int16_t((w & 0x3FFF) | 0x8000);
  command[size_t(k + 2)] = int16_t(w | 0xC000);
}

double MeanVolts(int32_t channel) {
  int16_t samples[16] = {};
  double interval = 1e-4;
  if (!ADInit::SampleAdc(channel, samples, 16, interval, false)) return 0;
  double sum = 0;
  for (int16_t v : samples) sum += v;
  return Boards::AdcToVolts(sum / 16, channel);
}

}  // namespace

void InitModule() {}

void BuildStreams(int32_t flags, int16_t minusSix, std::vector<int16_t>& command,
                  std::vector<int16_t>& da) {
  command.assign(kSamples, int16_t(0xC000));
  command[kSamples - 1] = int16_t(0x4000);
  da.assign(kSamples, 0);
  Korv4Board::SetBit(42, 2, true);
  Place(command, 5, 42);
  Korv4Board::SetBit(39, 2, true);
  Korv4Board::SetBit(39, 3, false);
  Place(command, 8, 39);
  // Each -6 V stretch starts on the latch sample of the word placed before it: Place at 8 latches
  // at 9, Place at 1013 latches at 1014. These numbers have to move together.
  std::fill(da.begin() + 9, da.begin() + 1009, minusSix);
  Korv4Board::SetBit(40, 2, flags & 4);
  Korv4Board::SetBit(40, 3, flags & 8);
  Place(command, 1010, 40);
  Korv4Board::SetBit(42, 2, false);
  Place(command, 1013, 42);
  std::fill(da.begin() + 1014, da.begin() + 2019, minusSix);
  Korv4Board::SetBit(39, 2, false);
  Place(command, 2015, 39);
}

bool TimedRangeSwitch(int32_t range) {
  KorvState& s = S();
  const ScaleRange& r = KorvControl::detail::Scale().Ranges[std::clamp(range, 0, 2)];
  // Only the low two bits count, moved to the flag values BuildStreams tests: SwitchBitsB 3 gives
  // 4 + 8 = 12.
  const int32_t flags = ((r.SwitchBitsB & 1) ? 4 : 0) | ((r.SwitchBitsB & 2) ? 8 : 0);
  const int32_t current = s.AmplifierNumber;
  const int32_t extDa = s.ExtStimDa;

  // Test stimuli off everywhere; an amplifier whose stimulus DA is the one driven here
  // gives its holding voltage.
  int32_t testModes[8] = {};
  bool haveHolding = false;
  double holding = 0;
  for (int32_t a = 0; a < 8; ++a) {
    if (a != current && (!s.MultiAmplifier || a >= Desc().AmplifierCount)) continue;
    if (a != current) KorvControl::SelectAmplifier(a);
    KorvState& t = S();
    testModes[a] = t.TestMode;
    KorvControl::SetTestMode(0);
    if (t.StimDa == extDa) {
      haveHolding = true;
      holding = t.VHold * t.StimScale;
    }
  }
  // The loop leaves the last visited amplifier selected: with three amplifiers and current 1, it
  // ends on 2.
  if (S().AmplifierNumber != current) KorvControl::SelectAmplifier(current);
  const int32_t mux = s.Mux;
  const bool routeAOff = s.RouteAOff;
  if (!haveHolding) {
    KorvControl::SetMux(13);
    holding = MeanVolts(s.AdTest);
  }
  double minus = -6.0;
  const int16_t minusSix = Boards::VoltsToDac(extDa, minus);
  KorvControl::SetMux(6);
  KorvControl::SetRouteAOff(true);

  std::vector<int16_t> command, da;
  BuildStreams(flags, minusSix, command, da);
  QUIBCache::Flush();
  std::vector<int16_t> current1(kSamples), voltage(kSamples);
  const int16_t daList[2] = {int16_t(s.CommandPort), int16_t(extDa)};
  const int16_t adList[2] = {int16_t(s.AdCurrent), int16_t(s.AdVoltage)};
  int16_t* daTable[2] = {command.data(), da.data()};
  int16_t* adTable[2] = {current1.data(), voltage.data()};
  double interval = kInterval;
  // The result is only kept here, so a failed run still passes through the restore steps below.
  const bool ok = Boards::Acquire(2, 2, kSamples, kSamples, Boards::kOutputDa, daList, adList,
                                  interval, daTable, adTable);

  Korv4Board::SetTestCapBitsA(0);
  QUIBCache::Flush();
  // The DA gets its holding level before the route switch is restored, because the stream itself
  // ends at 0.
  ADInit::SetDacVolts(extDa, holding, false);
  KorvControl::SetRouteAOff(routeAOff);
  QUIBCache::Flush();
  if (!haveHolding) {
    const double again = MeanVolts(s.AdTest);
    if (std::fabs(again - holding) >= 0.001) ADInit::SetDacVolts(extDa, holding - (again - holding), false);
  }
  KorvControl::SetMux(mux);
  // Uses the same skip condition as the first loop, so exactly the amplifiers whose mode was saved
  // get it back.
  for (int32_t a = 0; a < 8; ++a) {
    if (a != current && (!s.MultiAmplifier || a >= Desc().AmplifierCount)) continue;
    if (a != current) KorvControl::SelectAmplifier(a);
    KorvControl::SetTestMode(testModes[a]);
  }
  if (S().AmplifierNumber != current) KorvControl::SelectAmplifier(current);
  return ok;
}

}  // namespace Korv4Registers

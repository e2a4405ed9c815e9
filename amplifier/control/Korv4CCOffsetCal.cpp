#include "amplifier/control/Korv4CCOffsetCal.h"

#include <cstdint>

#include "amplifier/control/AmplMeasure.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/control/KorvStorage.h"
#include "base/ServiceHooks.h"
#include "base/ZeroSearch.h"
#include "interfaces/QUIBCache.h"

namespace Korv4CCOffsetCal {
namespace {

// The search covers the whole 12-bit range; the upper limit lies two doubles above 4095 so that a
// search stuck at the limit still truncates to 4095.
constexpr double kLower = 0.0;
constexpr double kUpper = 4095.000000000001;
constexpr double kStep = 256.0;
constexpr double kTolerance = 16.0;
constexpr int32_t kMaxRounds = 26;
constexpr int32_t kSamples = 1000;
constexpr double kSettle = 0.1;  // s after the DAC write
// The DAC's mid-scale is no offset; one count is 0.15 mV of stimulus offset.
constexpr double kMidScale = 2048.0;
constexpr double kMilliVoltsPerCount = 0.15;

const char* RangeName(int32_t ccGain) {
  static const char* const kNames[4] = {"CC1pA", "CC10pA", "CC100pA", "CC1000pA"};
  return kNames[ccGain & 3];
}

// " = <offset> mV" after the DAC value.
void WriteOffset(const ServiceHooks::Table& n, double v) {
  n.writeString(" = ");
  n.writeFixed((v - kMidScale) * kMilliVoltsPerCount, 10, 1);
  n.writeString(" mV");
}

}  // namespace

void Run() {
  KorvState& s = KorvStorage::WorkingState();
  // Outside current clamp the monitor does not show the stimulus offset: the search would store
  // a value that has nothing to do with it.
  if (s.Mode != 2) return;
  const int32_t ccGain = s.CcGainIndex & 3;
  const ServiceHooks::Table& n = ServiceHooks::Get();
  n.writeLn();
  n.writeLine(RangeName(ccGain));

  const double v = KorvStorage::WorkingScale().CCGainDac[ccGain];
  n.writeString("                  ");
  n.writeInt(int32_t(v), 6);
  WriteOffset(n, v);

  int32_t rounds = 0;
  const int32_t result = Search(s.AdCurrent, false, 0.0, v, rounds, true);
  n.writeString("iterations: ");
  n.writeInt(rounds, 2);
  n.writeString(" -> ");
  n.writeInt(result, 6);
  WriteOffset(n, result);
  const KorvStorage::WriteLock lock;
  KorvStorage::WorkingScale().CCGainDac[ccGain] = uint16_t(result);
}

int32_t Search(int32_t adChannel, bool routeB, double target, double start, int32_t& rounds,
               bool log) {
  const ServiceHooks::Table& n = ServiceHooks::Get();
  ZeroSearchRec search{};
  ZeroSearch::Init(kLower, kUpper, kStep, kTolerance, kStep, search);
  double v = start;
  rounds = 0;
  while (rounds < kMaxRounds && !search.done) {
    ++rounds;
    const int32_t used = int32_t(v);
    Korv4Board::SetCcGainDac(used);
    QUIBCache::FlushAndWait(kSettle);
    double mean = 0, noise = 0;
    AmplMeasure::MeanAndNoise(adChannel, kSamples, mean, noise, routeB);
    ZeroSearch::Step(v, mean - target, search);
    if (log) {
      n.writeString("   ");
      n.writeInt(used, 6);
      n.writeLn();
    }
  }
  const int32_t result = int32_t(v);
  Korv4Board::SetCcGainDac(result);
  QUIBCache::Flush();
  return result;
}

}  // namespace Korv4CCOffsetCal

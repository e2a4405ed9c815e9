// The Filter 2 test of the self-test and the kind of the amplifier's Filter 2: its sources
// (the mux, the voltage monitor), its two sections' corners and Q at two bandwidths with the
// kind switch off and on, and its offset DAC.
#include <algorithm>
#include <cmath>
#include <limits>

#include "amplifier/control/AmplMeasure.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/service/Korv4Calibrate.h"
#include "amplifier/service/Korv4SelfTest.h"
#include "amplifier/service/Korv4SelfTestChirp.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/service/TestPlot.h"
#include "interfaces/QUIBCache.h"
#include "interfaces/TestReport.h"

namespace Korv4SelfTest {

namespace {

constexpr int32_t kF2Points = 256;
constexpr int32_t kF2Periods = 15;
constexpr double kF2Volts = 3.0;
constexpr uint16_t kOptionVmonFilter = 1u << 14;
// The control model's Filter 2 sources.
constexpr int32_t kF2FromImon = 0, kF2FromMux = 1, kF2FromVmon = 2;
// The Filter 2 kind the scale record keeps (its conversion of a bandwidth into the DACs).
constexpr uint8_t kOldF2Filter = 1, kNewF2Filter = 2;

void F2Wait(double seconds) { QUIBCache::FlushAndWait(seconds); }

void F2Dacs(int32_t value) {
  Korv4Board::SetFilter2DacsA(value);
  Korv4Board::SetFilter2DacsB(value);
}

// The reference on the mux output after the first section, into the small buffer.
void F2Reference(int32_t testDa, int32_t muxAd, double dt) {
  using namespace ChirpStep;
  Measure(testDa, muxAd, kF2Volts, dt, kF2Points, kF2Periods, Small(), kSmallHigh, true, true,
          false, -270);
}

// The whole filter on the IMon2 AD (which inverts), relative to the last reference.
void F2Relative(int32_t testDa, int32_t imon2Ad, double dt) {
  using namespace ChirpStep;
  Measure(testDa, imon2Ad, kF2Volts, dt, kF2Points, kF2Periods, Large(), kLargeHigh, true, false,
          true, -90);
  TestPlot::RelativeResponse(kF2Points, Large(), Small(), -270);
}

void F2Rest(int32_t ad, double& mean, double& noise) {
  if (!AmplMeasure::MeanAndNoise(ad, 512, mean, noise, false))
    mean = noise = std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

bool HasOldF2Filter(double& q) {
  using namespace ChirpStep;
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();
  Korv4Board::Reset();
  Template(kF2Points, Small(), kSmallHigh);
  Template(kF2Points, Large(), kLargeHigh);
  KorvControl::SetGainStep(0);
  F2Dacs(100);
  Korv4Board::SetButterworth(true);
  KorvControl::SetStimPath(kF2FromImon);
  KorvControl::SetTestMode(2);  // OutAmp
  KorvControl::SetFilter1(0);
  KorvControl::SetMux(kMuxF2Pol1);
  F2Wait(1.0);

  constexpr double dt = 1e-5;
  double fo = 0;
  F2Reference(ch.testDa, ch.muxAd, dt);
  CornerAndQ(dt, kF2Points, Small(), -90, 6000, fo, q);
  F2Relative(ch.testDa, ch.imon2Ad, dt);
  CornerAndQ(dt, kF2Points, Large(), -90, 6000, fo, q);
  return q < 1.0;
}

bool TestF2(F2TestBlock& f2) {
  using namespace ChirpStep;
  double q = 0;
  const bool old = HasOldF2Filter(q);
  KorvStorage::WorkingScale().FilterCalKind = old ? kOldF2Filter : kNewF2Filter;
  Korv4Board::Reset();
  if (!CheckMux()) return false;
  const Korv4Calibrate::Channels ch = Korv4Calibrate::Roles();

  Template(kF2Points, Small(), kSmallHigh);
  Template(kF2Points, Large(), kLargeHigh);
  KorvControl::SetMux(kMuxTstDac);
  KorvControl::SetTestMode(0);
  KorvControl::SetStimPath(kF2FromMux);
  F2Wait(1.0);
  MeasureGainOffsetNoise(ch.testDa, ch.imon2Ad, f2.MuxSource, true, false);
  if (!StepDone()) return false;

  if (AmplTypes::Description().OptionBits & kOptionVmonFilter) {
    KorvControl::SetMux(kMuxVmon);
    KorvControl::SetTestMode(0);
    KorvControl::SetStimPath(kF2FromVmon);
    MeasureGainOffsetNoise(ch.stimDa, ch.muxAd, f2.VmonFilter, false, true);
    if (!StepDone()) return false;
  }

  KorvControl::SetGainStep(0);
  F2Dacs(5);
  Korv4Board::SetButterworth(false);
  KorvControl::SetStimPath(kF2FromImon);
  KorvControl::SetTestMode(2);  // OutAmp
  KorvControl::SetFilter1(0);
  KorvControl::SetMux(kMuxF2Pol1);
  F2Wait(1.0);
  for (int32_t i = 0; i < 6; ++i) {
    const bool high = i >= 3;
    const double f = high ? 5000 : 500;
    const double dt = high ? 2e-5 : 2e-4;
    if (i == 3) F2Dacs(50);
    FoQ& row = f2.F2Response[i];
    const int32_t section = i % 3;
    if (section == 0) {
      F2Reference(ch.testDa, ch.muxAd, dt);
      CornerAndQ(dt, kF2Points, Small(), -90, 0.6 * f, row.Fo.value, row.Q.value);
    } else {
      Korv4Board::SetButterworth(section == 2);
      F2Relative(ch.testDa, ch.imon2Ad, dt);
      CornerAndQ(dt, kF2Points, Large(), -90, 0.6 * f, row.Fo.value, row.Q.value);
    }
    TestReport::WriteFoQ(row.Fo, row.Q);
    if (!StepDone()) return false;
  }

  // The offset DAC at its calibrated value for the mux source and at both ends.
  Korv4Board::SetButterworth(false);
  MinMaxOffsetNoise& od = f2.OffsetDac;
  KorvControl::SetMux(kMuxGnd);
  KorvControl::SetStimPath(kF2FromMux);
  F2Wait(1.0);
  F2Wait(1.0);
  double noise = 0, n = 0;
  F2Rest(ch.imon2Ad, od.Offset.value, noise);
  Korv4Board::SetStimPathDac(0);
  F2Wait(1.0);
  F2Wait(1.0);
  F2Rest(ch.imon2Ad, od.Min.value, n);
  noise = std::isnan(n) ? n : std::max(noise, n);
  Korv4Board::SetStimPathDac(255);
  F2Wait(2.0);
  F2Rest(ch.imon2Ad, od.Max.value, n);
  noise = std::isnan(n) ? n : std::max(noise, n);
  od.Noise.value = noise;
  Korv4Board::SetStimPathDac(128);
  TestReport::WriteMinMaxOffsetNoise(od.Max, od.Min, od.Offset, od.Noise);
  return true;
}

}  // namespace Korv4SelfTest

// The filter steps of the calibration: the Filter 2 version, the offsets of the Filter 2 path
// for the current and the voltage monitor, Filter 2's section constants, and the -3 dB
// frequency of every Filter 1 setting, the last two from chirp responses.
#include <cmath>

#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv4Board.h"
#include "amplifier/service/Korv4Calibrate.h"
#include "amplifier/service/Korv4CalibrateLog.h"
#include "amplifier/service/Korv4SelfTest.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/service/TestPlot.h"
#include "base/ZeroSearch.h"
#include "interfaces/QUIBCache.h"

namespace Korv4Calibrate {

using namespace Steps;

namespace {

constexpr int32_t kFiltMuxGnd = 5, kFiltMuxFilter1 = 7, kFiltMuxF2Pol1 = 8;
constexpr int32_t kFiltTestOff = 0, kFiltProbeOut = 1, kFiltOutAmp = 2;
constexpr uint16_t kFiltOptionVmon = 1u << 14;
constexpr int32_t kChirpPoints = 256;
constexpr double kChirpVolts = 3.0;
constexpr double kFilterSettle = 2.0;  // s after each change of the Filter 2 path
constexpr int32_t kOffsetRoundsLeast = 6, kOffsetRoundsMost = 21;

// The module's chirp buffers (4 n + 1 floats each) and its sample buffer.
float gChirpA[4 * kChirpPoints + 1];
float gChirpB[4 * kChirpPoints + 1];
int16_t gChirpSamples[1280];
// The Filter 1 bandwidths' place in the scale record.
double* Filter1Bandwidths() { return Scale().SpareTable.Factors; }

// One chirp of kChirpPoints on the test DA, four periods averaged after one lead-in, into
// buffer (its template must be there); false when the response left the range.
bool Chirp(int32_t ad, double& dt, float* buffer, bool hold, bool measure, double& amplitude) {
  return TestPlot::AcquireChirpAverage(Roles().testDa, ad, kChirpVolts, dt, kChirpPoints, 4, 1,
                                       buffer, 4 * kChirpPoints, gChirpSamples,
                                       int32_t(sizeof gChirpSamples / sizeof gChirpSamples[0]) - 1,
                                       amplitude, hold, measure);
}

void Template(float* buffer) { TestPlot::MakeChirpTemplate(kChirpPoints, buffer, 4 * kChirpPoints); }

// A Filter 2 offset search: at least kOffsetRoundsLeast rounds, at most kOffsetRoundsMost, of
// the offset DAC against the reading's distance from its target (reading - target when up,
// target - reading otherwise).
bool OffsetSearch(int32_t ad, double target, bool up, uint16_t& field) {
  ZeroSearchRec search{};
  ZeroSearch::Init(0, 255, 32, 4, 32, search);
  double x = 90;
  int32_t rounds = 0;
  do {
    ++rounds;
    LogFixed(x, 10, 1);
    field = uint16_t(std::isfinite(x) ? std::trunc(x) : 0);
    Korv4Board::SetStimPathDac(field);
    QUIBCache::FlushAndWait(kFilterSettle);
    const double m = Mean(ad, 512, false);
    const double y = up ? m - target : target - m;
    LogFixed(y * 1000, 10, 2);
    Log(" mV");
    Ln();
    ZeroSearch::Step(x, y, search);
  } while ((rounds < kOffsetRoundsLeast || !search.done) && rounds < kOffsetRoundsMost);
  return !search.failed;
}

}  // namespace

void CalibrateFilter2() {
  ScaleRecord& sc = Scale();
  double q = 0;
  const bool old = Korv4SelfTest::HasOldF2Filter(q);
  sc.FilterCalKind = old ? 1 : 2;
  const int32_t dac = old ? 5 : 50;

  Korv4Board::Reset();
  Korv4Board::SetFilter2DacsA(dac);
  Korv4Board::SetFilter2DacsB(dac);
  Korv4Board::SetButterworth(true);
  KorvControl::SetTestMode(kFiltTestOff);
  KorvControl::SetMux(kFiltMuxGnd);
  Korv4Board::SetStimPathBits(false, true, false);  // Filter 2 fed from the mux
  QUIBCache::FlushAndWait(kFilterSettle);

  const Channels c = Roles();
  Log("Filter2 Offset Dac Imon:");
  Ln();
  if (!OffsetSearch(c.imon2Ad, MuxOffset(), true, sc.CFastDac8Normal)) {
    Log(" no convergence of F2Offset_Imon. Final value:");
    LogInt(sc.CFastDac8Normal, 4);
    Ln();
    Ln();
  }
  if (AmplTypes::Description().OptionBits & kFiltOptionVmon) {
    const double ref = Mean(c.vmonAd, 512, false);
    Korv4Board::SetStimPathBits(false, false, true);
    QUIBCache::FlushAndWait(kFilterSettle);
    Log("Filter2 Offset Dac Vmon:");
    Ln();
    if (!OffsetSearch(c.vmonAd, ref, false, sc.CFastDac8Mode2)) {
      Ln();
      Log(" no convergence of F2Offset_Vmon. Final value:");
      LogInt(sc.CFastDac8Mode2, 4);
      Ln();
    }
    Korv4Board::SetStimPathBits(true, false, false);
    QUIBCache::FlushAndWait(kFilterSettle);
  } else {
    sc.CFastDac8Mode2 = sc.CFastDac8Normal;
  }

  // The section constants, from the corners with the kind switch on (entry 1); entry 0's are
  // its fixed multiples.
  KorvControl::SetGainStep(0);
  KorvControl::SetStimPath(0);  // IMon, with the offset just found
  KorvControl::SetTestMode(kFiltOutAmp);
  KorvControl::SetFilter1(0);
  KorvControl::SetMux(kFiltMuxF2Pol1);
  QUIBCache::Flush();
  Template(gChirpA);
  Template(gChirpB);
  double dt = 2e-5, amplitude = 0;
  if (!Chirp(c.muxAd, dt, gChirpA, true, true, amplitude)) {
    Log("Error acquiring signal OutAmp to Filter 2 Pol 1");
    Ln();
    return;
  }
  TestPlot::AnalyseResponse(kChirpPoints, amplitude, -270, c.testDa, c.muxAd, dt, gChirpA,
                            4 * kChirpPoints);
  double corner = 0;
  if (TestPlot::FindCornerFrequencyAndQ(dt, kChirpPoints, gChirpA, -90, 3000, corner, q)) {
    if (StoreFinite(sc.Filter2Cal[1].FactorA, dac / corner, "Filter 2 kSection1")) {
      sc.Filter2Cal[0].FactorA = sc.Filter2Cal[1].FactorA * 1.417;
    }
    Log("Filter 2: kSection1 = ");
    LogSci(sc.Filter2Cal[1].FactorA, 20, 10);
    Ln();
  } else {
    Log("Error in FindCornerFrequency for Filter 2 section 1");
    Ln();
  }
  double dt2 = 2e-5;
  if (!Chirp(c.imon2Ad, dt2, gChirpB, true, false, amplitude)) {
    Log("Error acquiring signal OutAmp to Filter 2");
    Ln();
    return;
  }
  for (int32_t i = 0; i < kChirpPoints; ++i) gChirpB[i] = -gChirpB[i];
  TestPlot::AnalyseResponse(kChirpPoints, amplitude, -270, c.testDa, c.muxAd, dt2, gChirpB,
                            4 * kChirpPoints);
  TestPlot::RelativeResponse(kChirpPoints, gChirpB, gChirpA, -270);
  if (TestPlot::FindCornerFrequencyAndQ(dt2, kChirpPoints, gChirpB, -90, 3000, corner, q)) {
    if (StoreFinite(sc.Filter2Cal[1].FactorB, dac / corner, "Filter 2 kSection2")) {
      sc.Filter2Cal[0].FactorB = sc.Filter2Cal[1].FactorB * 1.589;
    }
    Log("          kSection2 = ");
    LogSci(sc.Filter2Cal[1].FactorB, 20, 10);
    Ln();
  } else {
    Log("Error in FindCornerFrequency for Filter 2 section 2");
    Ln();
  }
}

void MeasureFilter1Bandwidths() {
  Log("Filter 1 Bandwidth:");
  Ln();
  Korv4Board::Reset();
  KorvControl::SetTestMode(kFiltProbeOut);
  KorvControl::SetMux(kFiltMuxFilter1);
  QUIBCache::Flush();
  Template(gChirpA);
  const Channels c = Roles();
  const int32_t last = Korv4SelfTest::LastFilter1Setting();
  for (int32_t s = 0; s <= last && s < 4; ++s) {
    Filter1Bandwidths()[s] = 0;
    double dt = 5e-6, amplitude = 0;
    KorvControl::SetFilter1(s);
    QUIBCache::Flush();
    if (Chirp(c.muxAd, dt, gChirpA, true, true, amplitude)) {
      TestPlot::AnalyseResponse(kChirpPoints, amplitude, -270, c.testDa, c.muxAd, dt, gChirpA,
                                4 * kChirpPoints);
      double f = 0;
      if (!TestPlot::Find3dBFrequency(dt, kChirpPoints, gChirpA, 5000, f) ||
          !StoreFinite(Filter1Bandwidths()[s], f, "Filter1Bandwidth")) {
        Filter1Bandwidths()[s] = 0;
        Log("Error in FindMinus3db for Filter1");
        Ln();
      }
      LogFixed(Filter1Bandwidths()[s], 10, 2);
      Log(" kHz");
      Ln();
    }
  }
}

}  // namespace Korv4Calibrate

// The C-fast table on the service bench: the inversion it rests on against the test's own, the
// dual property of the filters it generates against rows the test measures itself, the noise
// check at its limits, saturation, and rows that cannot be inverted; and the current clamp's
// tracking test against the bench's tracking.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "amplifier/sim/tests/ServiceBenchFixture.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/service/Korv4CalCFast.h"
#include "amplifier/service/Korv4SelfTest.h"
#include "amplifier/control/Korv4Scale.h"
#include "amplifier/service/KorvTest.h"
#include "interfaces/TestReport.h"

namespace {

namespace CF = Korv4CalCFast;
using FastMx = SimKorvAmplifier;

// The test's own inverse and determinant: elimination in double with partial pivoting.
bool ReferenceInverse(std::vector<double> a, int n, std::vector<double>& inv, double& det) {
  inv.assign(size_t(n * n), 0);
  for (int i = 0; i < n; ++i) inv[size_t(i * n + i)] = 1;
  det = 1;
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(a[size_t(r * n + c)]) > std::fabs(a[size_t(p * n + c)])) p = r;
    if (a[size_t(p * n + c)] == 0) return false;
    if (p != c) {
      det = -det;
      for (int k = 0; k < n; ++k) {
        std::swap(a[size_t(p * n + k)], a[size_t(c * n + k)]);
        std::swap(inv[size_t(p * n + k)], inv[size_t(c * n + k)]);
      }
    }
    const double pivot = a[size_t(c * n + c)];
    det *= pivot;
    for (int k = 0; k < n; ++k) {
      a[size_t(c * n + k)] /= pivot;
      inv[size_t(c * n + k)] /= pivot;
    }
    for (int r = 0; r < n; ++r) {
      if (r == c) continue;
      const double factor = a[size_t(r * n + c)];
      for (int k = 0; k < n; ++k) {
        a[size_t(r * n + k)] -= factor * a[size_t(c * n + k)];
        inv[size_t(r * n + k)] -= factor * inv[size_t(c * n + k)];
      }
    }
  }
  return true;
}

double Norm(const float* v) { return std::sqrt(CF::Dot(v, v, CF::kPoints)); }

class CalCFast : public ServiceBenchFixture {
 protected:
  void SetUp() override {
    ServiceBenchFixture::SetUp();
    CF::InitModule();
    amp->setCell(SimKorvAmplifier::ModelCircuit(2));  // the shield: no DC path
    bench.cc.cfast = true;
    bench.cc.pipetteC = 1.2e-12;
    SetBench(bench);
    OpenLimits();
  }
  static void OpenLimits() {
    for (int x = 0; x < CF::kEntries; ++x) {
      TestValue& v = KorvTest::CFastNoiseLimits()[x];
      v.lower = 0;
      v.upper = 1;
    }
  }
  float Filter(int x, int f, int t, int i) const {
    return Korv4Scale::CFastValue(KorvStorage::WorkingCFast(), CF::FilterIndex(x, f, t) + i);
  }
  SimKorvAmplifier::ServiceBench bench;
};

TEST_F(CalCFast, InversionMatchesTheTestsOwnAndRefusesAZeroPivot) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> value(-2, 2);
  struct Case {
    const char* name;
    int n;
    std::vector<double> m;  // empty: random
    bool invertible;
  };
  const std::vector<Case> cases = {
      {"random 3x3", 3, {}, true},
      {"random 4x4", 4, {}, true},
      {"random 4x4 again", 4, {}, true},
      // The largest element off the diagonal makes both pivot swaps.
      {"off-diagonal pivots", 3, {0, 0, 5, 1, 0, 0, 0, 2, 0}, true},
      {"identity", 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, true},
      {"dependent rows", 3, {1, 2, 3, 2, 4, 6, 1, 0, 1}, false},
      {"all zero", 4, std::vector<double>(16, 0.0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> a = c.m;
    if (a.empty())
      for (int i = 0; i < c.n * c.n; ++i) a.push_back(value(random));
    std::vector<float> m(a.begin(), a.end());
    double det = 0;
    const bool ok = CF::InvertMatrix(m.data(), c.n, det);
    EXPECT_EQ(ok, c.invertible);
    if (!c.invertible) {
      EXPECT_EQ(det, 0);
      continue;
    }
    std::vector<double> inv;
    double expectedDet = 0;
    ASSERT_TRUE(ReferenceInverse(a, c.n, inv, expectedDet));
    EXPECT_NEAR(det, expectedDet, 1e-5 * std::fabs(expectedDet));
    for (int i = 0; i < c.n * c.n; ++i)
      EXPECT_NEAR(m[size_t(i)], inv[size_t(i)], 1e-4 * (1 + std::fabs(inv[size_t(i)]))) << i;
  }
  // The identity comes back unchanged with determinant 1.
  float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double det = 0;
  ASSERT_TRUE(CF::InvertMatrix(identity, 3, det));
  EXPECT_EQ(det, 1);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(identity[i], i % 4 == 0 ? 1.0f : 0.0f) << i;
}

TEST_F(CalCFast, GramOfRowsThatAreDependentAsFarAsFloatsGoIsRefused) {
  std::mt19937 random(3);
  std::normal_distribution<float> noise(0, 1);
  CF::Row rows[3];
  for (int i = 0; i < CF::kPoints; ++i) {
    rows[0][i] = noise(random);
    rows[1][i] = noise(random);
  }
  struct Case {
    const char* name;
    float spread;  // row 2 = row 0 + row 1 + spread x noise
    bool ok;
  };
  for (const Case& c : {Case{"independent", 1.0f, true}, Case{"exactly dependent", 0.0f, false},
                        Case{"dependent below float precision", 1e-6f, false}}) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < CF::kPoints; ++i)
      rows[2][i] = rows[0][i] + rows[1][i] + c.spread * noise(random);
    float work[9];
    bool ok = true;
    CF::InvertGram(rows, 3, work, ok);
    EXPECT_EQ(ok, c.ok);
    if (!c.ok) continue;
    // The inverse of the Gram matrix: back to the identity.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double sum = 0;
        for (int k = 0; k < 3; ++k) sum += work[i * 3 + k] * CF::Dot(rows[k], rows[j], CF::kPoints);
        EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-4) << i << j;
      }
  }
}

TEST_F(CalCFast, IntegrateIsTheRunningTrapezoidFromZero) {
  float in[CF::kPoints], out[CF::kPoints];
  for (int i = 0; i < CF::kPoints; ++i) in[i] = float(i * i - 3 * i + 1);
  CF::Integrate(in, out, 0.25);
  double area = 0;
  for (int i = 0; i < CF::kPoints; ++i) {
    if (i > 0) area += 0.5 * (in[i - 1] + in[i]);
    EXPECT_NEAR(out[i], 0.25 * area, 1e-4) << i;
  }
}

TEST_F(CalCFast, NoiseLimitsArePresetWithTheirExactValues) {
  CF::InitNoiseLimits();
  const TestValue* limits = KorvTest::CFastNoiseLimits();
  const double high[3] = {4.5e-12, 6.000000000000001e-12, 2.4e-12};
  for (int x = 0; x < 3; ++x) {
    EXPECT_EQ(limits[x].value, 0) << x;
    EXPECT_EQ(limits[x].upper, high[x]) << x;
    EXPECT_EQ(limits[x].lower, high[x] / 9) << x;
  }
  EXPECT_NE(limits[1].upper, 6e-12);
}

TEST_F(CalCFast, GeneratedFiltersAreTheDualsOfTheRowsOfEveryTau) {
  const KorvState before = S();
  ASSERT_EQ(CF::GenerateTable(false), CF::kOk);
  // The control state is given back as found.
  EXPECT_EQ(S().GainRange, before.GainRange);
  EXPECT_EQ(S().Mux, before.Mux);
  EXPECT_EQ(S().CFast1, before.CFast1);
  EXPECT_EQ(S().GainStep, before.GainStep);

  const double intervals[3] = {15e-6, 5e-6, 5e-6};
  for (int x = 0; x < CF::kEntries; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(Korv4Scale::CFastValue(KorvStorage::WorkingCFast(), CF::kEntryValues * x),
              float(intervals[x]));
    // The rows again, measured at the table's own settings.
    Korv4Board::Reset();
    KorvControl::SetStimFilter(false);
    KorvControl::SetMux(14);
    KorvControl::SetCFast1(0.5e-12);
    KorvControl::SetCFast2(0.4e-12);
    KorvControl::SetFilter2Frequency(25000);
    KorvControl::SetFilter2Kind(1);
    double dt = 0, f = 0;
    CF::SetConfiguration(x, dt, f);
    for (int t = 2; t < 16; ++t) {
      SCOPED_TRACE(t);
      KorvControl::SetCFastTau((t + 1) * 0.5e-6);
      CF::Row rows[CF::kRows] = {};
      ASSERT_TRUE(CF::MeasureDerivatives(dt, f, rows));
      // The tau row at the table's ends too: one setting either side, never a zero step.
      EXPECT_GT(Norm(rows[3]), 0);
      const struct {
        int filter, target, count;
      } duals[3] = {{0, 1, 3}, {1, 2, 3}, {2, 3, 4}};
      for (const auto& d : duals) {
        float c[CF::kPoints];
        for (int i = 0; i < CF::kPoints; ++i) c[i] = Filter(x, d.filter, t, i);
        for (int r = 0; r < d.count; ++r) {
          const double dot = CF::Dot(c, rows[r], CF::kPoints);
          const double scale = Norm(c) * Norm(rows[r]);
          EXPECT_NEAR(dot, r == d.target ? 1 / f : 0.0, 1e-5 * scale)
              << "filter " << d.filter << " row " << r;
        }
      }
    }
    // Tau indices 0 and 1 are copies of index 2.
    for (int fi = 0; fi < 3; ++fi)
      for (int t = 0; t < 2; ++t)
        for (int i = 0; i < CF::kPoints; ++i)
          EXPECT_EQ(Filter(x, fi, t, i), Filter(x, fi, 2, i)) << fi << " " << t << " " << i;
  }
}

TEST_F(CalCFast, NoiseEqualToALimitIsInside) {
  bench.imonNoise[1] = 2e-3;
  bench.imonNoise[2] = 2e-3;
  SetBench(bench);
  ASSERT_EQ(CF::GenerateTable(false), CF::kOk);
  const double noise = KorvTest::CFastNoiseLimits()[0].value;
  ASSERT_GT(noise, 0);
  struct Case {
    const char* name;
    double lower, upper;
    int32_t code;
  };
  const Case cases[] = {
      {"at both limits", noise, noise, CF::kOk},
      {"just above the high limit", 0, std::nextafter(noise, 0.0), CF::kNoiseHigh},
      {"just below the low limit", std::nextafter(noise, 1.0), 1, CF::kNoiseLow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same bench again gives the same noise.
    SetBench(bench);
    OpenLimits();
    KorvTest::CFastNoiseLimits()[0].lower = c.lower;
    KorvTest::CFastNoiseLimits()[0].upper = c.upper;
    EXPECT_EQ(CF::GenerateTable(false), c.code);
    EXPECT_EQ(KorvTest::CFastNoiseLimits()[0].value, noise);
  }
}

TEST_F(CalCFast, AResponseAboveTheLimitAtEveryAmplitudeIsSaturation) {
  bench.mux[FastMx::kImon].offset = 7.0;
  SetBench(bench);
  KorvControl::SetMux(14);
  double amplitude = 0.1;
  EXPECT_FALSE(CF::AcquireAutoAmplitude(amplitude, 5e-6));
  // Halved down to the smallest step the stimulus DA plays: halving that once more rounds back
  // to the same step, where the search ends instead of going on for ever.
  EXPECT_EQ(amplitude * S().StimScale, 1 / Boards::Params().daScale[S().StimDa]);
  EXPECT_EQ(CF::GenerateTable(false), CF::kSaturation);
}

TEST_F(CalCFast, RowsThatCannotBeInvertedKeepThePreviousTable) {
  bench.cc.cfast = false;  // the response does not depend on C-fast: every row is zero
  SetBench(bench);
  CFastTable& table = KorvStorage::WorkingCFast();
  for (int i = 0; i < Korv4Scale::kCFastValues; ++i)
    Korv4Scale::SetCFastValue(table, i, float(i % 97) * 0.5f);
  const CFastTable before = table;
  EXPECT_EQ(CF::GenerateTable(false), CF::kSingular);
  EXPECT_EQ(std::memcmp(&before, &KorvStorage::WorkingCFast(), sizeof before), 0);
}

}  // namespace

namespace {

// The tracking test of a TrueCC amplifier on the bench's tracking, with the model circuit at
// 0.5 GOhm and every prompt answered by the scripted button.
class CcTracking : public ServiceBenchFixture {
 protected:
  void SetUp() override {
    ServiceBenchFixture::SetUp();
    CF::InitModule();
    Korv4SelfTest::InitModule();
    TestReport::Reset();
    AmplTypes::Description().OptionBits = 1u << 8;
    KorvControl::InitState(KorvStorage::WorkingState(), 0, 0, 0, false, false, false);
    KorvControl::ApplyAll(true);
    Flush();
    SimKorvAmplifier::ProbeInputBench probe;
    probe.on = true;
    amp->setProbeInputBench(probe);
    amp->setCell(SimKorvAmplifier::ModelCircuit(1));
    bench.cc.lfvc = true;
    // Setting 1 also settles the tracking between the steps: fast enough to start each from 0.
    const double taus[6] = {0, 0.3, 1, 3, 10, 1000};
    for (int s = 0; s < 6; ++s) bench.cc.lfvcTau[s] = taus[s];
    SetBench(bench);
    Answer() = 3;
    Prompts() = 0;
    AmplAlert::prompts().choice = [](const char*, const char*, const char*, const char*, int) {
      ++Prompts();
      return Answer();
    };
  }
  void TearDown() override {
    AmplAlert::prompts().choice = nullptr;
    ServiceBenchFixture::TearDown();
  }
  static int& Answer() {
    static int button = 3;
    return button;
  }
  static int& Prompts() {
    static int count = 0;
    return count;
  }
  // The slope the bench's tracking shows: the VMON code follows lfvcGain x 0.1 V with the
  // setting's tau, read until it moved by dV or dT passed. The readings come about every 10 ms
  // of the program clock, which the tolerance allows for.
  double ExpectedSlope(int s) const {
    const double tau = bench.cc.lfvcTau[s];
    if (tau <= 0) return 0;
    // The first reading comes 10 ms after the target's step: the rest of the way is left.
    const double full = bench.cc.lfvcGain * 0.1 * std::exp(-0.01 / tau);
    const double reach = -tau * std::log(1 - CF::kTrackingDV[s] / full);
    const double t = std::min(reach, CF::kTrackingDT[s]);
    return full * (1 - std::exp(-t / tau)) / t;
  }
  SimKorvAmplifier::ServiceBench bench;
};

TEST_F(CcTracking, SettingsUpToCCTrackMaxEachGiveTheirSlope) {
  for (int trackMax : {0, 5}) {
    SCOPED_TRACE(trackMax);
    StimTestBlock st{};
    st.CCTrackMax = uint8_t(trackMax);
    for (TestValue& v : st.CCTracking) v.value = 42;
    EXPECT_TRUE(CF::TestCCTracking(st));
    EXPECT_EQ(Prompts(), 1);
    Prompts() = 0;
    for (int s = 0; s < 6; ++s) {
      if (s > trackMax) {
        EXPECT_EQ(st.CCTracking[s].value, 42) << s;
        continue;
      }
      // Setting 5 never moves by its dV: it ends after its 40 s with dv / dT.
      EXPECT_NEAR(st.CCTracking[s].value, ExpectedSlope(s), 0.03 * ExpectedSlope(s) + 1e-6)
          << s;
    }
    // It ends in voltage clamp, the tracking off, the mux on GND.
    EXPECT_EQ(S().Mode, 1);
    EXPECT_EQ(S().Mux, 5);
    EXPECT_EQ(S().Lfvc, 0);
  }
}

TEST_F(CcTracking, ARefusedPromptOrAnAbortEndsIt) {
  StimTestBlock st{};
  st.CCTrackMax = 5;
  for (TestValue& v : st.CCTracking) v.value = 42;
  Answer() = 1;
  EXPECT_FALSE(CF::TestCCTracking(st));
  EXPECT_EQ(st.CCTracking[0].value, 42);
  Answer() = 3;
  Korv4TestWindow::RaiseAbort();
  EXPECT_FALSE(CF::TestCCTracking(st));
  EXPECT_NE(st.CCTracking[0].value, 42);
  EXPECT_EQ(st.CCTracking[1].value, 42);
}

TEST_F(CcTracking, WithoutTrueCcNothingIsAskedOrMeasured) {
  AmplTypes::Description().OptionBits = 0;
  StimTestBlock st{};
  st.CCTracking[0].value = 42;
  EXPECT_TRUE(CF::TestCCTracking(st));
  EXPECT_EQ(Prompts(), 0);
  EXPECT_EQ(st.CCTracking[0].value, 42);
}

}  // namespace

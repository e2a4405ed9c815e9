// The cable tests on the service bench: which DA and AD channels each place of an amplifier in
// its unit drives and reads (as the bench recorded them), the rows that are not measured there,
// and an unplugged cable failing the rows of that cable only.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "amplifier/sim/tests/ServiceBenchFixture.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/service/Korv4Connect.h"
#include "amplifier/service/Korv4SelfTest.h"
#include "interfaces/TestReport.h"

namespace {

using ConnMx = SimKorvAmplifier;

class CableTests : public ServiceBenchFixture {
 protected:
  void SetUp() override {
    ServiceBenchFixture::SetUp();
    Korv4Connect::InitModule();
    TestReport::Reset();
    TestReport::SetLimitCheck(true);
    TestReport::SetFailedCount(0);
    bench.testDacTap = true;
    SetBench(bench);
  }
  void Apply() { SetBench(bench); }
  // The amplifier's place: model, unit sizes and its system number; the roles as configured.
  void Place(uint8_t model, int32_t unit1, int32_t unit2, int32_t number) {
    // An amplifier of as many boards as the system holds, so that every board select answers.
    sim.attachDevice(nullptr);
    amp = std::make_unique<SimKorvAmplifier>('T', std::max(1, unit1 + unit2));
    sim.attachDevice(amp.get());
    AmplDescription& d = AmplTypes::Description();
    d.Type = model;
    d.Unit1Count = unit1;
    d.Unit2Count = unit2;
    d.AmplifierCount = std::max(unit1 + unit2, number + 1);
    d.SecondUnitSelected = number >= unit1 ? 1 : 0;
    S().AmplifierNumber = uint8_t(number);
  }
  // The bench's cables as the control model assigns the roles for the place (the board reset
  // assigns them); the monitors may be rewired to the channels a test reads.
  SimKorvAmplifier::Channels Wire() {
    Korv4Board::Reset();
    SimKorvAmplifier::Channels ch;
    ch.testDa = S().ExtStimDa;
    ch.stimDa = S().StimDa;
    ch.adVoltage = S().AdVoltage;
    ch.adTest = S().AdTest;
    ch.adCurrent = S().AdCurrent;
    amp->setChannels(ch);
    return ch;
  }
  std::set<int32_t> Driven(bool da) const {
    std::set<int32_t> out;
    for (const SimKorvAmplifier::Run& r : amp->runs())
      for (int16_t c : da ? r.daChannels : r.adChannels) out.insert(c);
    return out;
  }
  SimKorvAmplifier::ServiceBench bench;
};

TEST_F(CableTests, EachPlaceInItsUnitDrivesAndReadsItsChannels) {
  struct Case {
    const char* name;
    uint8_t model;
    bool multiBoard;
    int32_t unit1, unit2, number;
    bool passes;
    std::vector<int32_t> da, ad;  // channels that must be driven and read; empty ad: the roles
    bool vmonMeasured;
    double extCCGain;  // 0: measured
  };
  const Case cases[] = {
      {"single board", AmplDefs::kKorv5, false, 1, 0, 0, true, {0, 1}, {0, 1, 2}, true, 0},
      {"KORV 5, second unit", AmplDefs::kKorv5, true, 2, 2, 2, true, {5, 4}, {13, 8, 14}, true,
       0},
      // Neither DA input nor VMon is measured in a unit of four; the monitors are read on the
      // configured channels, which the second unit's roles already place above 7.
      {"KORV 5, unit of four, second unit: ADs above 7 keep their values", AmplDefs::kKorv5,
       true, 4, 4, 5, true, {}, {}, false, 0.1},
      {"KORV 5 Plus, unit of three", AmplDefs::kKorv5Plus, true, 3, 0, 0, true, {0}, {0, 6},
       false, 0.1},
      {"KORV 4, amplifier 2 of 2", AmplDefs::kKorv4, true, 2, 0, 1, true, {1, 3}, {2, 6, 3},
       true, 0.1},
      {"KORV 4, third place in a unit of two", AmplDefs::kKorv4, true, 2, 0, 2, false, {}, {},
       false, 42},
      {"KORV 5, five amplifiers in a unit", AmplDefs::kKorv5, true, 5, 0, 1, false, {}, {},
       false, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Place(c.model, c.unit1, c.unit2, c.number);
    Wire();
    Apply();
    std::vector<int32_t> expectAd = c.ad;
    if (expectAd.empty() && c.passes) {
      for (int32_t role : {int32_t(S().AdTest), int32_t(S().AdCurrent)}) {
        ASSERT_GT(role, 7);
        expectAd.push_back(role);
      }
    }
    Korv4TestRecord record{};
    record.Header.MultiBoardUnit = c.multiBoard;
    ConnectionTestBlock& x = record.ConnectionTests;
    for (GainOffsetNoise* row : {&x.DacToTestInput, &x.VMonToAdc, &x.ExtCCStim})
      row->Gain.value = 42;
    if (c.unit2 > 0 && c.number >= c.unit1) {
      // The bench's interface has one unit, whose mux the second unit's amplifier cannot
      // reach: its two parts run on their own with the plan of its place.
      const Korv4Connect::ChannelPlan plan = Korv4Connect::PlanChannels(
          true, c.model, c.unit2, c.number - c.unit1, S().AdVoltage, S().AdTest, S().AdCurrent);
      ASSERT_TRUE(plan.valid);
      EXPECT_TRUE(Korv4Connect::TestDacsToInputs(plan.testDa, plan.stimDa, x));
      EXPECT_TRUE(Korv4Connect::TestMonitorsToAdc(plan.vmonAd, plan.imon1Ad, plan.imon2Ad, x));
      x.ExtCCStim.Gain.value = 0;
      KorvControl::SetTestCap(0);
      EXPECT_TRUE(Korv4Connect::TestExtCCStim(x.ExtCCStim, plan.extCCSlot));
    } else {
      EXPECT_EQ(Korv4Connect::TestConnections(record), c.passes);
    }
    const std::set<int32_t> da = Driven(true), ad = Driven(false);
    for (int32_t ch : c.da) EXPECT_TRUE(da.count(ch)) << "DA " << ch;
    for (int32_t ch : expectAd) EXPECT_TRUE(ad.count(ch)) << "AD " << ch;
    if (!c.passes) {
      // Outside the table nothing of the part is measured.
      EXPECT_EQ(x.DacToTestInput.Gain.value, 42);
      EXPECT_EQ(x.VMonToAdc.Gain.value, 42);
      continue;
    }
    if (c.vmonMeasured)
      EXPECT_NE(x.VMonToAdc.Gain.value, 42);
    else
      EXPECT_EQ(x.VMonToAdc.Gain.value, 1);
    if (c.extCCGain > 0) {
      EXPECT_EQ(x.ExtCCStim.Gain.value, c.extCCGain);
      EXPECT_EQ(x.ExtCCStim.Offset.value, 0);
    } else {
      EXPECT_NE(x.ExtCCStim.Gain.value, 42);
    }
  }
}

TEST_F(CableTests, AnUnpluggedCableFailsTheRowsOfThatCableOnly) {
  // A single-board unit reads VMon on AD 0 and IMon2 on AD 2: the bench's monitors are wired
  // there, the mux and the DA inputs stay on the control model's channels.
  Place(AmplDefs::kKorv5, 1, 0, 0);
  SimKorvAmplifier::Channels ch = Wire();
  ch.adVoltage = 0;
  ch.adCurrent = 2;
  amp->setChannels(ch);
  Apply();
  Korv4TestRecord healthy{};
  ASSERT_TRUE(Korv4Connect::TestConnections(healthy));
  struct Row {
    const char* name;
    GainOffsetNoise ConnectionTestBlock::*row;
  };
  const Row rows[] = {{"TestIn", &ConnectionTestBlock::DacToTestInput},
                      {"StimIn", &ConnectionTestBlock::DacToStimInput},
                      {"VMonAdc", &ConnectionTestBlock::VMonToAdc},
                      {"IMon1Adc", &ConnectionTestBlock::IMon1ToAdc},
                      {"IMon2Adc", &ConnectionTestBlock::IMon2ToAdc}};
  // Limits around what the healthy bench gave, on the gains.
  for (const Row& r : rows) {
    TestValue& g = (healthy.ConnectionTests.*r.row).Gain;
    g.lower = g.value - 0.1 * std::fabs(g.value) - 0.01;
    g.upper = g.value + 0.1 * std::fabs(g.value) + 0.01;
  }
  ASSERT_GT(std::fabs(healthy.ConnectionTests.VMonToAdc.Gain.value), 0.05);
  ASSERT_GT(std::fabs(healthy.ConnectionTests.IMon2ToAdc.Gain.value), 0.05);
  struct Case {
    bool da;
    int32_t channel;
    std::set<std::string> failing;
  };
  const Case cases[] = {{false, 0, {"VMonAdc"}},
                        {false, 2, {"IMon2Adc"}},
                        {true, ch.stimDa, {"VMonAdc"}},
                        {false, 11, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.da ? "DA " : "AD ") << c.channel);
    bench.unpluggedDa.clear();
    bench.unpluggedAd.clear();
    (c.da ? bench.unpluggedDa : bench.unpluggedAd).push_back(c.channel);
    Apply();
    Korv4TestRecord record = healthy;
    EXPECT_TRUE(Korv4Connect::TestConnections(record));
    std::set<std::string> failing;
    for (const Row& r : rows)
      if (TestReport::Fails((record.ConnectionTests.*r.row).Gain)) failing.insert(r.name);
    EXPECT_EQ(failing, c.failing);
  }
}

TEST_F(CableTests, SampleHoldRowsByModel) {
  // Only the KORV 5 and KORV 5 Plus have the stage; the others get fixed rows, unmeasured.
  Place(AmplDefs::kKorv4, 1, 0, 0);
  Wire();
  Apply();
  Korv4TestRecord record{};
  EXPECT_TRUE(Korv4Connect::TestSampleHold(record));
  const SampleHoldTestBlock& s = record.SampleHoldTests;
  EXPECT_EQ(s.Held.Gain.value, 0);
  EXPECT_EQ(s.Held.Offset.value, 5.0);
  EXPECT_EQ(s.Tracking.Gain.value, 1);
  EXPECT_EQ(s.Range1.Max.value, 10);
  EXPECT_EQ(s.Range2.Min.value, -10);
  EXPECT_TRUE(amp->runs().empty());

  // A KORV 5 reads the user's cable on AD 0 (AD 8 on the second unit) and the mux on IMon1.
  Place(AmplDefs::kKorv5, 1, 0, 0);
  Wire();
  bench.mux[ConnMx::kTestDac] = {1.0, 0, 0, 0, 0};
  Apply();
  EXPECT_TRUE(Korv4Connect::TestSampleHold(record));
  std::set<int32_t> ad = Driven(false);
  EXPECT_TRUE(ad.count(0));
  EXPECT_TRUE(ad.count(S().AdTest));
  // The DA range through the mux: +-32000 units are +-10 V.
  EXPECT_NEAR(s.Range2.Max.value, 10.0, 0.05);
  EXPECT_NEAR(s.Range2.Min.value, -10.0, 0.05);

  Place(AmplDefs::kKorv5, 1, 1, 1);
  Wire();
  Apply();
  EXPECT_TRUE(Korv4Connect::TestSampleHold(record));
  ad = Driven(false);
  EXPECT_TRUE(ad.count(8));
}

}  // namespace

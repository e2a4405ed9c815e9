// The simulated amplifier as a device: the cell answers at the gain and bandwidth the words
// select, its compensations act on the current, and it can stop answering.
#include <cmath>
#include <numeric>

#include "amplifier/control/tests/KorvFixture.h"
#include "amplifier/control/Korv4Registers.h"
#include "interfaces/ADMeasure.h"

class SimAmplifier : public KorvFixture {
 protected:
  void SetUp() override {
    KorvFixture::SetUp();
    KorvControl::ApplyAll(true);
    Words();
  }
  // One stimulate-and-sample run of the stimulus DA and the current monitor.
  std::vector<int16_t> Run(const std::vector<int16_t>& stimulus) {
    std::vector<int16_t> stim = stimulus, current(stimulus.size(), 0);
    const int16_t daList[1] = {3};
    const int16_t adList[1] = {6};
    int16_t* da[1] = {stim.data()};
    int16_t* ad[1] = {current.data()};
    double interval = 1e-5;
    const int32_t n = int32_t(stimulus.size());
    EXPECT_TRUE(Boards::Acquire(1, 1, n, n, Boards::kOutputDa, daList, adList, interval, da, ad));
    return current;
  }
};

TEST_F(SimAmplifier, PipetteCurrentAtTheSelectedGain) {
  SimKorvAmplifier::Cell cell;
  cell.pipetteR = 5e6;
  amp->setCell(cell);
  KorvControl::SetHolding(0.01);
  // 10 mV over 5 MOhm at 1 mV/pA: 2 V on the current monitor, 10 x 10 mV on the voltage one.
  EXPECT_NEAR(Boards::ReadAdcVolts(6), 2.0, 0.01);
  EXPECT_NEAR(Boards::ReadAdcVolts(5), 0.1, 0.001);
  KorvControl::SetGainStep(2);
  EXPECT_NEAR(Boards::ReadAdcVolts(6), 4.0, 0.02);
  KorvControl::SetHolding(-0.004);
  EXPECT_NEAR(Boards::ReadAdcVolts(6), -1.6, 0.01);

  amp->setAnswering(false);
  KorvControl::SetGainStep(1);
  EXPECT_EQ(Boards::ReadAdcVolts(6), 0.0);
  EXPECT_FALSE(amp->words().empty());  // the words were on the wire
  EXPECT_EQ(amp->gainStepFactor(), 4);  // but not taken
  EXPECT_FALSE(ImageMatchesShadow());
  amp->setAnswering(true);
  KorvControl::ApplyAll(true);
  EXPECT_TRUE(ImageMatchesShadow());
  EXPECT_NEAR(Boards::ReadAdcVolts(6), -0.8, 0.01);
}

TEST_F(SimAmplifier, WholeCellTransientAndItsCSlowCompensation) {
  SimKorvAmplifier::Cell cell;
  cell.sealR = 2e9;
  cell.membraneC = 20e-12;
  cell.membraneR = 500e6;
  cell.seriesR = 8e6;
  amp->setCell(cell);
  std::vector<int16_t> step(3000, 0);
  std::fill(step.begin() + 500, step.end(), int16_t(320));  // +10 mV at the pipette
  const std::vector<int16_t> plain = Run(step);
  // Steady state: 10 mV over Rs + Rm and the seal, at 1e9 V/A and 3200 units per volt.
  const double steady = (0.01 / 508e6 + 0.01 / 2e9) * 1e9 * 3200;
  EXPECT_NEAR(plain[2990], steady, 0.1 * steady);
  auto transient = [&](const std::vector<int16_t>& r) {
    double area = 0;
    for (size_t k = 500; k < 2000; ++k) area += r[k] - steady;
    return area;
  };
  const double uncompensated = transient(plain);
  // The charge of 20 pF moved by the membrane's share of 10 mV, in units x samples.
  const double charge = 20e-12 * 0.01 * 500 / 508 * 1e9 * 3200 / 1e-5;
  EXPECT_NEAR(uncompensated, charge, 0.15 * charge);
  const auto peak = *std::max_element(plain.begin() + 500, plain.begin() + 600);
  EXPECT_GT(peak, 20 * steady);

  // A wider filter 1 sharpens the peak.
  KorvControl::SetFilter2Kind(2);
  KorvControl::SetFilter1(0);
  const std::vector<int16_t> wide = Run(step);
  EXPECT_GT(*std::max_element(wide.begin() + 500, wide.begin() + 600), peak);

  KorvControl::SetCSlowRange(3);
  KorvControl::SetCSlow(20e-12);
  KorvControl::SetGSeries(1 / 8e6);
  const std::vector<int16_t> compensated = Run(step);
  EXPECT_LT(std::fabs(transient(compensated)), 0.2 * uncompensated);
  EXPECT_NEAR(compensated[2990], steady, 0.1 * steady);
}

// The cell is read where the board kind takes its AD samples: a PLIX 2 takes AD sample k
// 4.65 us before DA sample k goes out, so a step at DA sample 500 first shows at AD 501 and a
// full sample interval less 4.65 us into its charging; a board without DA-to-AD delay reads
// AD 500 at the end of DA sample 500. Both agree with the circuit of the amplifier's settings
// read at those instants (the current monitor behind the old filter 2 its lead later) (the circuit's own answers are held against its closed form in
// SimKorvCircuitTest).
TEST_F(SimAmplifier, TheCellIsReadWhereTheBoardKindTakesItsSamples) {
  SimKorvAmplifier::Cell cell;
  cell.pipetteR = 5e6;
  amp->setCell(cell);
  KorvControl::SetHolding(0);
  std::vector<int16_t> step(800, 0);
  std::fill(step.begin() + 500, step.end(), int16_t(320));  // +10 mV at the pipette
  const ADMeasure::CorrectionValues kept = ADMeasure::Corrections();
  ASSERT_GT(amp->filter1(), 0);
  int16_t at505[2] = {};
  for (const int32_t kind : {3, 0}) {
    SCOPED_TRACE(kind);
    ADMeasure::CorrectionValues none{};
    if (kind == 3) {
      double t, a, b, s;
      ADMeasure::GetCorrections(3, t, a, b, s);
    } else {
      ADMeasure::SetCorrections(none);
    }
    const std::vector<int16_t> r = Run(step);
    const double read = kind == 3 ? -4.65e-6 : 1e-5;  // from the start of DA sample k
    SimKorvCircuit circuit;
    circuit.setParams(amp->circuitParams());
    circuit.begin(0, 1e-5, read, true);
    // The old filter 2's output is read its lead later: in the reading that many samples on.
    ASSERT_GT(amp->circuitParams().filter2Lead, 0);
    std::vector<double> lead;
    for (int32_t k = 0; k < 506 + circuit.leadSamples(); ++k)
      lead.push_back(circuit.next(step[size_t(k)] / 32000.0).imonLead * 3200);
    for (int32_t k = 498; k < 506; ++k)
      EXPECT_NEAR(r[size_t(k)], lead[size_t(k + circuit.leadSamples())], 0.6) << k;
    at505[kind == 3 ? 0 : 1] = r[505];
  }
  // Read 14.65 us later into the charging without the board's delay.
  EXPECT_LT(at505[0] + 5, at505[1]);
  ADMeasure::SetCorrections(kept);
}

TEST_F(SimAmplifier, CurrentClampAnswersOnTheVoltageMonitor) {
  Start('T', (1 << 4) | (1 << 5));
  KorvControl::ApplyAll(true);
  SimKorvAmplifier::Cell cell;
  cell.membraneC = 10e-12;
  cell.membraneR = 200e6;
  cell.seriesR = 10e6;
  amp->setCell(cell);
  KorvControl::SetMode(2);
  // 50 pA into 200 MOhm: 10 mV at the membrane plus 0.5 mV over Rs.
  KorvControl::SetCcHold(50e-12);
  double v = 0;
  for (int32_t i = 0; i < 50; ++i) v = Boards::ReadAdcVolts(5);  // let the membrane charge
  EXPECT_NEAR(v, 10 * 0.0105, 0.002);
  EXPECT_EQ(amp->clampMode(), 2);
}

TEST_F(SimAmplifier, TimedRangeSwitchLatchesTheRangeBitsAtTheirSamples) {
  std::vector<int16_t> command, da;
  const uint16_t r40 = Shadow(40);
  Korv4Registers::BuildStreams(12, -19200, command, da);
  EXPECT_EQ(Shadow(40) & 0xC, 12);
  EXPECT_EQ(Shadow(40) & 3, r40 & 3);
  int32_t latches = 0;
  for (int32_t k = 0; k < Korv4Registers::kSamples; ++k) {
    const uint16_t c = uint16_t(command[size_t(k)]);
    if ((c & 0xC000) == 0x8000) {
      ++latches;
      EXPECT_TRUE(k == 6 || k == 9 || k == 1011 || k == 1014 || k == 2016) << k;
    }
  }
  EXPECT_EQ(latches, 5);
  EXPECT_EQ(uint16_t(command.back()), 0x4000);
  EXPECT_EQ(da[8], 0);
  EXPECT_EQ(da[9], -19200);
  EXPECT_EQ(da[1009], 0);
  EXPECT_EQ(da[2018], -19200);
  EXPECT_EQ(da[2019], 0);

  Korv4Board::SetRangeSwitchB(0);
  Words();
  ASSERT_TRUE(Korv4Registers::TimedRangeSwitch(2));
  EXPECT_EQ(Shadow(40) & 0xC, 12);
  EXPECT_EQ(Shadow(42) & 4, 0);
  EXPECT_EQ(Shadow(39) & 0xC, 0);
  EXPECT_TRUE(ImageMatchesShadow());
  const std::vector<uint16_t> w = Words();
  // The new range bits travel inside the run, then once more with the restored multiplexer
  // (register 40 shares its word with 41).
  EXPECT_EQ(std::count_if(w.begin(), w.end(),
                          [](uint16_t x) { return (x >> 8) == 40 && (x & 0xC) == 0xC; }),
            2);
  EXPECT_EQ(sim.daLevel(S().ExtStimDa), 0);  // back at the holding
}

// The test input carries what the selected board's monitor multiplexer selects.
TEST_F(SimAmplifier, TestInputFollowsTheMultiplexer) {
  SimKorvAmplifier::Cell cell;
  cell.pipetteR = 5e6;
  amp->setCell(cell);
  KorvControl::SetHolding(0.01);
  const int32_t test = SimKorvAmplifier::Channels{}.adTest;
  struct Case {
    int32_t mux;
    double volts;
  } const cases[] = {
      {14, 2.0},   // the current monitor: 10 mV over 5 MOhm at 1 mV/pA
      {10, 0.1},   // the stimulus DA: 10 x the holding
      {5, 0.0},
  };
  for (const Case& c : cases) {
    KorvControl::SetMux(c.mux);
    Flush();
    EXPECT_NEAR(Boards::ReadAdcVolts(test), c.volts, 0.01) << c.mux;
  }
  EXPECT_NEAR(Boards::ReadAdcVolts(6), 2.0, 0.01);
}

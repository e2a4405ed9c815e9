// The two-electrode amplifier's measurements on the simulated amplifier: the offset loops and
// their 27-setting limit, the panel entries' messages, the stimulate-and-sample geometry and
// its refusals, the acceptance window of the resistances, the three resistances measured on
// the model cell's electrodes, and R-cel outside tune mode.
#include <cmath>
#include <cstring>
#include <string>

#include "VekoFixture.h"
#include "amplifier/drivers/VekoMeasure.h"

using VekoControl::State;

namespace {
// Loads of the 12-bit DAC that holds register 11 (the V-pel offset): the odd half of the chip
// at address 10, load form.
int32_t DacLoads(const std::vector<uint16_t>& words, int32_t chip, bool odd) {
  int32_t n = 0;
  for (uint16_t w : words) {
    const int32_t address = (w >> 8) & 0x3F, data = w & 0xFF;
    if (address == chip && ((data >> 4) & 3) == 3 && ((data & 0x40) != 0) == odd) ++n;
  }
  return n;
}
}  // namespace

class VekoMeasureTest : public VekoFixture {
 protected:
  void SetUp() override {
    VekoFixture::SetUp();
    // Clamp off: no electrode current, the membrane rests at 0 V.
    Enable(false);
    UseStateChannels();
  }
  void TearDown() override {
    OnRun(nullptr);
    VekoFixture::TearDown();
  }
};

TEST_F(VekoMeasureTest, OffsetLoopStopsAtItsTwentySeventhSetting) {
  // The V-pel reading stays at 10 mV for the first `late` readings, then is 0: a loop is
  // within tolerance at reading late + 1.
  struct Case {
    int32_t late;
    bool converged;
    int32_t settings;
  } cases[] = {{0, true, 1}, {25, true, 26}, {26, false, 27}, {1000, false, 27}};
  for (const Case& c : cases) {
    int32_t readings = 0;
    amp->plant().vpelOffsetDac = {0, 0};
    OnRun([&](int32_t samples) {
      if (samples != 512) return;
      amp->plant().mux[1].offset = readings < c.late ? 0.01 : 0;
      ++readings;
    });
    amp->clearWords();
    double v = 0, r = 0;
    EXPECT_EQ(VekoMeasure::VpelOffset(v, r), c.converged) << c.late;
    EXPECT_EQ(readings, c.settings) << c.late;
    EXPECT_EQ(DacLoads(amp->words(), 10, true), c.settings) << c.late;
  }
}

TEST_F(VekoMeasureTest, LoopsNullTheOffsetAndRestoreTheMultiplexer) {
  // The DAC path cancels the electrode's offset one to one: the loop lands on it.
  amp->plant().pelOffset = 0.1;
  amp->plant().vpelOffsetDac = {-1, 0};
  VekoControl::SetMuxChannel(5);
  char msg[80] = "untouched";
  EXPECT_TRUE(VekoMeasure::ZeroVpelOffset(msg, 79));
  EXPECT_EQ(State().VpelZeroed, 1);
  EXPECT_NEAR(State().VpelOffset, 0.1, 5e-4);
  EXPECT_STREQ(msg, "untouched");
  QUIBCache::Flush();
  EXPECT_EQ(amp->muxChannel(), 5);
  EXPECT_EQ(State().Mux, 5);

  // V-cel through its own monitor, with a 1 s mean.
  amp->plant().celOffset = -0.05;
  amp->plant().vcelOffsetDac = {-1, 0};
  EXPECT_TRUE(VekoMeasure::ZeroVcelOffset(msg, 79));
  EXPECT_NEAR(State().VcelOffset, -0.05, 2e-3);
  EXPECT_EQ(State().VcelZeroed, 1);
}

TEST_F(VekoMeasureTest, FailedNullingSaysWhatItReached) {
  // No DAC path at all: the residual never changes.
  amp->plant().pelOffset = 0.0123;
  amp->plant().vpelOffsetDac = {0, 0};
  State().VpelZeroed = 1;
  char msg[80] = {};
  EXPECT_FALSE(VekoMeasure::ZeroVpelOffset(msg, 79));
  EXPECT_EQ(State().VpelZeroed, 0);
  EXPECT_STREQ(msg, "VpelOffset failed:  0.012 V");

  // I-cel reports the offset the loop reached (26 additions of the reading), not the
  // residual.
  amp->plant().icelOffsetDac = {0, 0.0123};
  Notebook().clear();
  EXPECT_FALSE(VekoMeasure::ZeroIcelOffset(msg, 79));
  EXPECT_EQ(State().IcelZeroed, 0);
  const double reading = std::lround(0.0123 * 3200) / 3200.0;
  char expected[80];
  std::snprintf(expected, sizeof expected, "IcelOffset failed: %6.2f V", 26 * reading);
  EXPECT_STREQ(msg, expected);
  EXPECT_STREQ(msg, "IcelOffset failed:   0.32 V");
  EXPECT_NE(Notebook().find("IcelOffset: too many iterations."), std::string::npos);
}

TEST_F(VekoMeasureTest, StimAndSampleGeometryAndRefusals) {
  struct Case {
    int32_t cycles;
    double fraction;
    bool ok;
    int32_t half, points, average;
    const char* msg;
  } cases[] = {
      {10, 0.5, true, 50, 1200, 25, ""},
      {100, 1.0, true, 5, 1020, 5, ""},
      {148, 0.5, false, 0, 0, 0, "Parameter error: less than 4 points to average"},
      {10, 0.005, false, 0, 0, 0, "Parameter error: fraction must be >= 0.01 and <= 1.0"},
      {10, 1.5, false, 0, 0, 0, "Parameter error: fraction must be >= 0.01 and <= 1.0"},
      {10, NAN, false, 0, 0, 0, "Parameter error: fraction must be >= 0.01 and <= 1.0"},
      // From an edited settings file: -2 would divide by zero.
      {-2, 0.5, false, 0, 0, 0, "Parameter error: cycle count must be >= 1"},
      {0, 0.5, false, 0, 0, 0, "Parameter error: cycle count must be >= 1"},
  };
  for (const Case& c : cases) {
    VekoMeasure::StimGeometry g;
    char msg[80] = {};
    EXPECT_EQ(VekoMeasure::StimAndSampleGeometry(c.cycles, c.fraction, g, msg, 79), c.ok)
        << c.cycles << " " << c.fraction;
    EXPECT_STREQ(msg, c.msg) << c.cycles;
    if (!c.ok) {
      // Refused before any output.
      sim.resetCalls();
      double r1 = 1, r2 = 1;
      EXPECT_FALSE(VekoMeasure::StimAndSample(3, 6, 7, 1, 0, 0.02, c.cycles, c.fraction, r1,
                                              r2, msg, 79));
      EXPECT_EQ(sim.totalCalls(), 0) << c.cycles;
      continue;
    }
    EXPECT_EQ(g.half, c.half);
    EXPECT_EQ(g.points, c.points);
    EXPECT_EQ(g.average, c.average);
  }
  // A real run: 1200 points per channel at a cycle length of 20 ms over 100 points.
  double r1 = 0, r2 = 0;
  char msg[80] = {};
  ASSERT_TRUE(VekoMeasure::StimAndSample(3, 6, 7, 1e-6 * 51000, 0, 0.02, 10, 0.5, r1, r2, msg,
                                         79));
  EXPECT_EQ(sim.lastAdSamples(), 1200);
  EXPECT_NEAR(sim.lastInterval(), Boards::RoundSampleInterval(2e-4), 1e-12);
}

TEST_F(VekoMeasureTest, ResistanceWindowIsOpenAndTheResponseMustBeUsable) {
  const double top = 0.9 * Boards::AdcMaxVolts();
  struct Case {
    double v, r;
    bool accepted;
  } cases[] = {
      {1, 300000, false}, {1, 1500000, false}, {1, 300001, true}, {1, 1499999, true},
      {0.09, 1e6, false}, {0.1, 1e6, true},    {top, 1e6, true},  {top * 1.001, 1e6, false},
      {NAN, 1e6, false},  {1, NAN, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VekoMeasure::Plausible(c.v, c.r, 300000, 1500000), c.accepted) << c.v << " " << c.r;
}

TEST_F(VekoMeasureTest, ResistancesRecoverTheModelCellsElectrodes) {
  // The electrodes in the bath; the amplifier's description and scale match its hardware.
  enum Which { kPel, kCel, kComp };
  struct Case {
    Which which;
    double R;         // the plant's electrode
    double vmonGain;  // V-mon volts per potential-electrode volt (R-pel)
    double step;      // step current (R-cel, R-comp)
    bool valid;
    const char* why;
  } cases[] = {
      {kPel, 1e6, 20, 0, true, "R-pel"},
      {kPel, 4e5, 20, 0, true, "R-pel near the lower limit"},
      {kPel, 2e6, 20, 0, false, "R-pel above its window"},
      {kPel, 1e6, 2, 0, false, "V-mon response below 0.1 V"},
      {kCel, 1e6, 0, 1e-6, true, "R-cel"},
      {kCel, 5e5, 0, 1e-6, true, "R-cel, smaller"},
      {kCel, 2e6, 0, 1e-6, false, "R-cel above its window"},
      {kCel, 2e5, 0, 1e-6, false, "R-cel below its window"},
      {kCel, 1e6, 0, 4e-8, false, "V-cel response below 0.1 V"},
      {kCel, 1e6, 0, 1e-5, false, "V-cel response above 0.9 of full scale"},
      {kComp, 1.2e5, 0, 1e-6, true, "R-comp"},
      {kComp, 5e4, 0, 2e-6, true, "R-comp, smaller"},
      {kComp, 2e5, 0, 1e-6, false, "R-comp above its window"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Enable(true);
    SimVeskAmplifier::Plant plant;
    plant.bath = true;
    plant.vmon = {c.vmonGain, 0};
    plant.icelProbeGain = 0.97;
    (c.which == kPel ? plant.Rpel : c.which == kCel ? plant.Rcel : plant.Rcomp) = c.R;
    amp->setPlant(plant);
    amp->setSwitches({true, true});
    VekoScale::Constants& k = VekoScale::Consts();
    k.SenseResistance = plant.senseResistance;
    k.RcelShunt = plant.celShunt;
    k.RcelFactor = plant.celFeedFactor;
    k.CompResistance = plant.compSenseResistance;
    VekoScale::Scale().IcelProbeGain = plant.icelProbeGain;
    State().VmonScale = c.vmonGain > 0 ? 1 / c.vmonGain : 1;
    State().CompElectrode = true;
    VekoControl::Measure().RcelStep = VekoControl::Measure().RcompStep = c.step;
    VekoControl::SetClampActive(true);
    VekoControl::SetTuneMode(true);
    VekoControl::SetMuxChannel(5);
    State().ClampCtrlGain = 7;
    double measured = 0;
    uint8_t valid = 0;
    if (c.which == kPel) {
      VekoMeasure::Rpel();
      measured = State().Rpel;
      valid = State().RpelValid;
    } else if (c.which == kCel) {
      VekoMeasure::Rcel();
      measured = State().Rcel;
      valid = State().RcelValid;
    } else {
      VekoMeasure::Rcomp();
      measured = State().Rcomp;
      valid = State().RcompValid;
    }
    EXPECT_EQ(valid, c.valid ? 1 : 0);
    if (c.valid) EXPECT_NEAR(measured, c.R, 0.01 * c.R);
    else EXPECT_TRUE(std::isnan(measured)) << measured;
    // What the measurement changed is back; the user's clamp gain survives the tune settings.
    QUIBCache::Flush();
    EXPECT_EQ(amp->muxChannel(), 5);
    EXPECT_EQ(amp->reg(2) & 2, 0) << "probe capacitor left connected";
    EXPECT_TRUE(State().TuneMode);
    EXPECT_EQ(State().ClampCtrlGain, 7);
  }
  VekoControl::Measure() = VekoControl::MeasureSettings{};
}

TEST_F(VekoMeasureTest, RcelAndRcompOutsideTuneModeChangeNothing) {
  State().TuneMode = false;
  State().Rcel = 123;
  State().RcelValid = 1;
  const VekoStateRec before = State();
  amp->clearWords();
  Notebook().clear();
  VekoMeasure::Rcel();
  QUIBCache::Flush();
  EXPECT_EQ(std::memcmp(&before, &State(), sizeof before), 0);
  EXPECT_TRUE(amp->words().empty());
  EXPECT_EQ(Notebook(), "VekoMeasure.Rcel: not in \"save mode\"!\n");
  Notebook().clear();
  VekoMeasure::Rcomp();
  EXPECT_EQ(Notebook(), "VekoMeasure.Rcomp: not in \"save mode\"!\n");
  EXPECT_EQ(std::memcmp(&before, &State(), sizeof before), 0);
}

TEST_F(VekoMeasureTest, EditedCycleCountIsRefusedWithItsSettingName) {
  // Values an edited settings file can hold; each is refused before anything is played.
  struct Case {
    bool comp;
    double step, cycle;
    int16_t cycles;
    const char* line;
  } cases[] = {
      {false, 1e-6, 0.02, -2, "Ampl_RcelCycleCount -2 out of range"},
      {true, 1e-6, 0.02, 101, "Ampl_RcompCycleCount 101 out of range"},
      {false, 1e-3, 0.02, 10, "Ampl_RcelStepCurrent 0.001 out of range"},
      {true, -1e-6, 0.02, 10, "Ampl_RcompStepCurrent -1e-06 out of range"},
      {false, NAN, 0.02, 10, "Ampl_RcelStepCurrent nan out of range"},
      {false, 1e-6, 0, 10, "Ampl_RcelCycleLength 0 out of range"},
      {true, 1e-6, 5, 10, "Ampl_RcompCycleLength 5 out of range"},
  };
  VekoControl::SetTuneMode(true);
  State().CompElectrode = true;
  for (const Case& c : cases) {
    VekoControl::MeasureSettings m;
    (c.comp ? m.RcompStep : m.RcelStep) = c.step;
    (c.comp ? m.RcompCycle : m.RcelCycle) = c.cycle;
    (c.comp ? m.RcompCycles : m.RcelCycles) = c.cycles;
    VekoControl::Measure() = m;
    sim.resetCalls();
    Notebook().clear();
    if (c.comp) VekoMeasure::Rcomp();
    else VekoMeasure::Rcel();
    EXPECT_EQ(c.comp ? State().RcompValid : State().RcelValid, 0) << c.line;
    EXPECT_NE(Notebook().find(c.line), std::string::npos) << Notebook();
    EXPECT_EQ(sim.calls("p2Start"), 0) << c.line;
  }
  VekoControl::Measure() = VekoControl::MeasureSettings{};
}

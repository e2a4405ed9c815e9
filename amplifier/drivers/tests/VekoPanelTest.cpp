// The two-electrode panel on the simulated amplifier, with the layer's clock replaced by a
// virtual one: the ways into Clamp and their refusals, the gain ramp, the clamp sets, the
// measurements' mode guard, and the monitor (high voltage, V-cel re-enable, CLAMP OFF,
// open feedback loop with its alert window, resistance tracking).
#include <cmath>
#include <string>
#include <vector>

#include "VekoFixture.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/drivers/VekoAlert.h"
#include "amplifier/drivers/VekoClock.h"
#include "amplifier/drivers/VekoPanel.h"
#include "interfaces/ADMeasure.h"

using VekoControl::State;

namespace {
double gNow = 0;
std::vector<double> gWaits;
// The clamp-controller pot code at each 1 ms wait.
std::vector<uint16_t> gCodesAtWaits;
SimVeskAmplifier* gAmp = nullptr;
int gBeeps = 0;
}  // namespace

class VekoPanelTest : public VekoFixture {
 protected:
  void SetUp() override {
    VekoFixture::SetUp();
    gNow = 100;
    gWaits.clear();
    gCodesAtWaits.clear();
    gBeeps = 0;
    gAmp = amp.get();
    VekoPanel::Reset();
    AmplAlert::prompts().beep = [] { ++gBeeps; };
    AmplAlert::prompts().ok = [](const char* text) { Notebook() += std::string("OK box: ") + text + "\n"; };
    VekoClock::SetClock([] { return gNow; }, [](double s) { gNow += s; },
                        [](double s) {
                          QUIBCache::Flush();
                          gWaits.push_back(s);
                          gCodesAtWaits.push_back(gAmp->reg(33));
                          gNow += s;
                        });
    Enable(false);
    UseStateChannels();
    // A calm cell: no current to speak of, a fast current filter.
    amp->plant().Rm = 1e12;
    VekoControl::SetCurrentFilterCode(21);
    VekoPanel::State().VcSet.CurrentFilter = VekoPanel::State().CcSet.CurrentFilter = 21;
    QUIBCache::Flush();
    amp->clearWords();
    Notebook().clear();
  }
  void TearDown() override {
    VekoAlert::Close();
    AmplAlert::prompts() = AmplAlert::Prompts{};
    VekoClock::UseProgramClock();
    VekoFixture::TearDown();
  }
  // The clamp-controller pot codes sent since the last call, repeats of one code merged.
  std::vector<uint16_t> GainCodes() {
    QUIBCache::Flush();
    std::vector<uint16_t> codes;
    for (uint16_t w : amp->words())
      if (((w >> 8) & 0x3F) == 33 && (codes.empty() || codes.back() != (w & 0xFF)))
        codes.push_back(uint16_t(w & 0xFF));
    amp->clearWords();
    return codes;
  }
  // Running without hardware: no board open, the register words go nowhere.
  void CloseBoard() {
    sim.attachDevice(nullptr);
    Boards::Close();
  }
  static uint16_t CodeOf(double gain) { return uint16_t(std::lround(255 / gain)); }
  void Mode(bool tune, bool clamp) {
    EXPECT_EQ(VekoPanel::State().Tune, tune);
    EXPECT_EQ(VekoPanel::State().Clamp, clamp);
  }
};

TEST_F(VekoPanelTest, ClampRampsTheGainInDoublingSteps) {
  State().ClampCtrlGain = 100;
  VekoPanel::Clamp();
  Mode(false, true);
  const std::vector<uint16_t> codes = GainCodes();
  const std::vector<uint16_t> expected = {CodeOf(1),  CodeOf(2),  CodeOf(4),  CodeOf(8),
                                          CodeOf(16), CodeOf(32), CodeOf(64), CodeOf(100)};
  EXPECT_EQ(codes, expected);
  // One 1 ms wait after each doubling step, with that step's code on the amplifier.
  EXPECT_EQ(gWaits, std::vector<double>(6, 0.001));
  const std::vector<uint16_t> steps(expected.begin() + 1, expected.end() - 1);
  EXPECT_EQ(gCodesAtWaits, steps);
  // The state holds what the pot realises of 100.
  EXPECT_DOUBLE_EQ(State().ClampCtrlGain, 255.0 / CodeOf(100));

  // From Tune the user's gain goes out at once: no ramp from the minimum.
  VekoPanel::Tune();
  GainCodes();
  gWaits.clear();
  VekoPanel::Clamp();
  const std::vector<uint16_t> fromTune = GainCodes();
  ASSERT_FALSE(fromTune.empty());
  EXPECT_EQ(fromTune.front(), CodeOf(100));
  EXPECT_EQ(fromTune.back(), CodeOf(100));
  EXPECT_TRUE(gWaits.empty());
}

TEST_F(VekoPanelTest, RampFromNoGainEnds) {
  // A sent gain of 0, below 0 or NaN cannot double its way up: the target goes out at once.
  for (double start : {0.0, -5.0, double(NAN), double(INFINITY)}) {
    State().ClampCtrlGainSent = start;
    gWaits.clear();
    VekoPanel::RampClampCtrlGain(50);
    EXPECT_TRUE(gWaits.empty()) << start;
    EXPECT_EQ(GainCodes().back(), CodeOf(50)) << start;
  }
  // A tiny positive start stays within the step cap.
  State().ClampCtrlGainSent = 1e-300;
  gWaits.clear();
  VekoPanel::RampClampCtrlGain(50);
  EXPECT_LE(gWaits.size(), 32u);
}

TEST_F(VekoPanelTest, AutoShutoffAtTheLimitsAndOnlyInVoltageClamp) {
  amp->plant().icelOffsetDac = {0, 0.05};
  VekoPanel::ApplyClampType(true, false);
  VekoPanel::Clamp();
  Mode(false, true);
  // The panel's own reading of the current now.
  bool wasTune = false;
  ASSERT_TRUE(VekoPanel::BeginMeasurement(wasTune));
  VekoPanel::EndMeasurement(wasTune);
  VekoPanel::Off();
  double mean = 0, noise = 0;
  ADMeasure::MeanAndNoise(State().ImonAdc, 11, mean, noise);
  const double current = mean / State().Gain;
  ASSERT_GT(current, 0);
  struct Case {
    double upper, lower;
    bool voltageClamp;
    bool clamped;
  } cases[] = {
      {current, -1, true, true},
      {std::nextafter(current, 0.0), -1, true, false},
      {1, current, true, true},
      {1, std::nextafter(current, 1.0), true, false},
      {current / 2, -1, false, true},  // current clamp: no check at all
  };
  for (const Case& c : cases) {
    VekoPanel::Off();
    VekoPanel::ApplyClampType(c.voltageClamp, false);
    VekoPanel::State().ShutoffUpper = c.upper;
    VekoPanel::State().ShutoffLower = c.lower;
    Notebook().clear();
    VekoPanel::Clamp();
    EXPECT_EQ(VekoPanel::State().Clamp, c.clamped) << c.upper << " " << c.lower;
    EXPECT_EQ(State().ClampActive, c.clamped);
    EXPECT_EQ(Notebook().find("Current exceeds auto shutoff limit.") != std::string::npos,
              !c.clamped);
  }
}

TEST_F(VekoPanelTest, ClampOffButtonRefusesTuneAndClamp) {
  const std::string refused =
      "\"Clamp\" state cannot be set: \"CLAMP OFF\" button is engaged on Vesk40 amplifier.\n";
  amp->setStatusBits(1u << 10);
  VekoPanel::Clamp();
  Mode(false, false);
  EXPECT_FALSE(State().ClampActive);
  EXPECT_EQ(Notebook(), refused);
  Notebook().clear();
  VekoPanel::Tune();
  Mode(false, false);
  EXPECT_EQ(Notebook(), refused);
  QUIBCache::Flush();
  EXPECT_FALSE(amp->clampOn());
}

TEST_F(VekoPanelTest, CurrentClampWhileClampedPassesThroughTune) {
  VekoPanel::ApplyClampType(true, false);
  VekoPanel::State().ShutoffUpper = 1;
  VekoPanel::State().ShutoffLower = -1;
  VekoPanel::Clamp();
  Mode(false, true);
  VekoPanel::SetCurrentClamp();
  Mode(false, true);
  EXPECT_FALSE(VekoPanel::State().VoltageClampType);
  EXPECT_FALSE(State().VoltageClamp);
  EXPECT_EQ(VekoPanel::State().ClampModeCode, 4);

  // CLAMP OFF pressed while it passes through Tune: the way back into Clamp refuses.
  VekoPanel::SetVoltageClamp();
  EXPECT_EQ(VekoPanel::State().ClampModeCode, 3);
  int32_t runs = 0;
  OnRun([&](int32_t) {
    if (++runs == 1) amp->setStatusBits(1u << 10);
  });
  // The button is read only after the tune step has flushed.
  VekoPanel::SetCurrentClamp();
  OnRun(nullptr);
  Mode(false, false);
  EXPECT_FALSE(State().ClampActive);
}

TEST_F(VekoPanelTest, ClampSetsAreKeptApart) {
  VekoPanel::ApplyClampType(true, false);
  VekoControl::SetClampCtrlGain(20);
  const double vcGain = State().ClampCtrlGain;
  VekoPanel::ApplyClampType(false, false);
  EXPECT_NE(State().ClampCtrlGain, vcGain);
  VekoControl::SetClampCtrlGain(3);
  const double ccGain = State().ClampCtrlGain;
  VekoPanel::ApplyClampType(true, false);
  EXPECT_DOUBLE_EQ(State().ClampCtrlGain, vcGain);
  VekoPanel::ApplyClampType(false, true);
  EXPECT_DOUBLE_EQ(State().ClampCtrlGain, ccGain);
}

TEST_F(VekoPanelTest, MeasuringKeepsTheModeAndNeedsOne) {
  CloseBoard();
  // Off: nothing measured.
  State().RcelValid = 0;
  VekoPanel::MeasureRcel();
  EXPECT_EQ(Notebook(), "Cannot measure: neither in \"Clamp\" nor \"Tune\" mode.\n");
  EXPECT_EQ(State().RcelValid, 0);
  struct Case {
    void (*enter)();
    bool tune, clamp;
  } cases[] = {{&VekoPanel::Clamp, false, true}, {&VekoPanel::Tune, true, false}};
  for (const Case& c : cases) {
    c.enter();
    State().RcelValid = State().RpelValid = State().RcompValid = 0;
    State().VpelZeroed = 0;
    VekoPanel::MeasureRcel();
    VekoPanel::MeasureRpel();
    VekoPanel::MeasureRcomp();
    VekoPanel::ZeroVpel();
    Mode(c.tune, c.clamp);
    EXPECT_EQ(State().TuneMode, c.tune);
    // Without a board: 10 kOhm, valid; zeroing only marks the offset.
    EXPECT_EQ(State().Rcel, 10000);
    EXPECT_EQ(State().Rpel, 10000);
    EXPECT_EQ(State().Rcomp, 10000);
    EXPECT_EQ(State().RcelValid + State().RpelValid + State().RcompValid, 3);
    EXPECT_EQ(State().VpelZeroed, 1);
    EXPECT_EQ(State().VpelOffset, 0);
  }
}

TEST_F(VekoPanelTest, FailedNullingShowsItsMessage) {
  amp->plant().pelOffset = 0.0123;
  amp->plant().vpelOffsetDac = {0, 0};
  VekoPanel::Tune();
  VekoPanel::ZeroVpel();
  EXPECT_NE(Notebook().find("OK box: VpelOffset failed:  0.012 V"), std::string::npos);
  Mode(true, false);
  EXPECT_TRUE(State().TuneMode);
}

TEST_F(VekoPanelTest, OpeningTheDialogStartsInTuneWithCurrentClamp) {
  VekoPanel::ApplyClampType(true, false);
  VekoPanel::Clamp();
  VekoPanel::PanelOpened();
  Mode(true, false);
  EXPECT_FALSE(VekoPanel::State().VoltageClampType);
  EXPECT_FALSE(VekoPanel::State().HoldingOutput);
  EXPECT_TRUE(State().ClampActive);
}

TEST_F(VekoPanelTest, HighVoltageBlinksAndVcelComesBackWithABeep) {
  VekoPanel::Tune();
  VekoAlert::Reset();
  VekoAlert::Close();
  amp->setStatusBits(1u << 9);
  std::vector<bool> shown;
  for (int i = 0; i < 6; ++i) {
    VekoPanel::Monitor();
    shown.push_back(VekoPanel::State().HighVoltageShown);
    gNow += 0.25;
  }
  // Toggled every 0.5 s, checked every 0.25 s.
  EXPECT_EQ(shown, (std::vector<bool>{true, true, false, false, true, true}));
  EXPECT_FALSE(State().VcelEnabled);
  const double lastSeen = gNow - 0.25;
  amp->setStatusBits(0);
  VekoPanel::Monitor();
  EXPECT_FALSE(VekoPanel::State().HighVoltageShown);
  EXPECT_EQ(VekoPanel::State().HvBlinkTime, 0);
  gNow = lastSeen + VekoPanel::State().VcelReenableInterval - 0.01;
  VekoPanel::Monitor();
  EXPECT_FALSE(State().VcelEnabled);
  EXPECT_EQ(gBeeps, 0);
  gNow = lastSeen + VekoPanel::State().VcelReenableInterval;
  VekoPanel::Monitor();
  EXPECT_TRUE(State().VcelEnabled);
  EXPECT_EQ(gBeeps, 1);
}

TEST_F(VekoPanelTest, ClampOffPressedWhileClampedSwitchesOff) {
  VekoPanel::Clamp();
  Mode(false, true);
  amp->setStatusBits(1u << 10);
  VekoPanel::Monitor();
  Mode(false, false);
  EXPECT_FALSE(State().ClampActive);
  EXPECT_EQ(Notebook(), "\"CLAMP OFF\" button has been engaged on Vesk40 amplifier.\n");
}

TEST_F(VekoPanelTest, OpenLoopForThreeSecondsEngagesTheSafety) {
  VekoPanel::Clamp();
  VekoControl::SetClampCtrlMode(1);
  VekoControl::SetClampCtrlGain(50);
  const double gain = State().ClampCtrlGain;
  amp->setStatusBits(1u << 9);
  // V-cel is disabled by high voltage: the reading counts fifteen-fold.
  auto reading = [&](double volts) {
    amp->plant().vcel.offset = volts;
    VekoPanel::Monitor();
    gNow += 0.5;
  };
  const double t0 = gNow;
  reading(3);  // 45 V: open
  reading(0);
  VekoPanel::Tune();  // a mode change before the safety: the detection time stays
  EXPECT_EQ(VekoPanel::State().LoopDetectTime, t0);
  VekoPanel::Clamp();
  VekoControl::SetClampCtrlMode(1);
  VekoControl::SetClampCtrlGain(50);
  while (gNow < t0 + 3) reading(0);
  EXPECT_FALSE(VekoPanel::State().LoopSafety);
  EXPECT_FALSE(VekoAlert::IsShown());
  const int beeps = gBeeps;
  reading(3);
  EXPECT_TRUE(VekoPanel::State().LoopSafety);
  EXPECT_EQ(State().ClampCtrlMode, 0);
  EXPECT_DOUBLE_EQ(State().ClampCtrlGain, 1);
  EXPECT_TRUE(VekoAlert::IsShown());
  EXPECT_EQ(gBeeps, beeps + 1);
  // Showing it again only raises it and beeps.
  VekoAlert::Show();
  EXPECT_TRUE(VekoAlert::IsShown());
  EXPECT_EQ(gBeeps, beeps + 2);

  // The alert's Tune button: safety released, controller settings back, window hidden.
  amp->setStatusBits(0);
  VekoAlert::Dialog().Items[VekoAlert::kTuneMode]->DoProc();
  EXPECT_FALSE(VekoPanel::State().LoopSafety);
  EXPECT_EQ(VekoPanel::State().LoopDetectTime, 0);
  EXPECT_EQ(State().ClampCtrlMode, 1);
  EXPECT_DOUBLE_EQ(State().ClampCtrlGain, gain);
  EXPECT_FALSE(VekoAlert::IsShown());
  Mode(true, false);
}

TEST_F(VekoPanelTest, ShowAlertOffDetectsNothingUntilReset) {
  VekoPanel::Clamp();
  amp->setStatusBits(1u << 9);
  ASSERT_TRUE(VekoAlert::Open());
  *static_cast<bool*>(VekoAlert::Dialog().Items[VekoAlert::kShowAlert]->LRealPtr) = false;
  amp->plant().vcel.offset = 3;
  for (int i = 0; i < 10; ++i) {
    VekoPanel::Monitor();
    gNow += 0.5;
  }
  EXPECT_FALSE(VekoPanel::State().LoopSafety);
  EXPECT_EQ(VekoPanel::State().LoopDetectTime, 0);
  EXPECT_FALSE(VekoAlert::IsShown());
  VekoPanel::Reset();
  EXPECT_TRUE(VekoAlert::ShowAlertOn());
}

TEST_F(VekoPanelTest, TrackingMeasuresOnlyWhatIsSwitchedOn) {
  CloseBoard();
  // Every switch off: never measured, however late.
  VekoPanel::Tune();
  State().RcelValid = 0;
  gNow += 100;
  VekoPanel::Monitor();
  EXPECT_EQ(State().RcelValid, 0);
  // On, but Off mode: the guard fails and the next time still advances.
  VekoPanel::Off();
  VekoPanel::State().TrackRcel = true;
  const double now = gNow;
  VekoPanel::Monitor();
  EXPECT_EQ(State().RcelValid, 0);
  EXPECT_EQ(VekoPanel::State().NextTrackTime, now + VekoPanel::State().TrackingInterval);
  // In Tune it measures when due.
  VekoPanel::Tune();
  VekoPanel::State().TrackRcel = true;
  gNow = VekoPanel::State().NextTrackTime;
  VekoPanel::Monitor();
  EXPECT_EQ(State().RcelValid, 1);
  EXPECT_EQ(State().RpelValid, 0);
}

TEST_F(VekoPanelTest, AlertWindowItemsAndTheClampButton) {
  ASSERT_TRUE(VekoAlert::Open());
  const ModDialog::DialogRecType& d = VekoAlert::Dialog();
  EXPECT_STREQ(d.Name, "VeskAlert");
  EXPECT_STREQ(d.Items[0]->Text, "Vesk40 Clamp Control");
  ASSERT_EQ(d.ItemCount, 7);
  struct Item {
    const char* key;
    int kind;
    const char* text;
  } items[] = {
      {"VeskAlert_TuneMode", 1, "Tune"},
      {"VeskAlert_ClampMode", 1, "Clamp"},
      {"VeskAlert_OffMode", 1, "Off"},
      {"VeskAlert_ShowAlert", 4, "Show Alert"},
      {"VeskAlert_Text1", 6, "Open feedback loop detected."},
      {"VeskAlert_Text2", 6, "To continue, insert pipettes into bath and"},
      {"VeskAlert_Text3", 6, "choose clamp mode:"},
  };
  for (int i = 0; i < 7; ++i) {
    EXPECT_STREQ(d.Items[i + 1]->ItemName, items[i].key);
    EXPECT_EQ(d.Items[i + 1]->ItemKind, items[i].kind) << items[i].key;
    EXPECT_STREQ(d.Items[i + 1]->Text, items[i].text);
    EXPECT_FALSE(d.Items[i + 1]->MacroEnabled);
  }
  // "Clamp" runs the whole procedure, refusal included.
  amp->setStatusBits(1u << 10);
  d.Items[VekoAlert::kClampMode]->DoProc();
  Mode(false, false);
  EXPECT_NE(Notebook().find("\"Clamp\" state cannot be set"), std::string::npos);
  amp->setStatusBits(0);
  d.Items[VekoAlert::kClampMode]->DoProc();
  Mode(false, true);
}

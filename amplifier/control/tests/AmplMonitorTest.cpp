// The amplifier monitor and the monitor units on the simulated board: the gain-code tables,
// the names, units and signs of the monitor channels, the parameter sources, the lookup of a
// value past every row, "Monitor.Off", and the shutdown after a failed board reading.
#include <QDir>
#include <QTemporaryDir>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "acquisition/AmplLink.h"
#include "acquisition/Boards.h"
#include "acquisition/IOPorts.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplChannels.h"
#include "amplifier/control/AmplMonitor.h"
#include "amplifier/control/AmplParams.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/KorvStateText.h"
#include "amplifier/control/MonitorUnits.h"
#include "amplifier/control/tests/KorvFixture.h"
#include "app/PState.h"
#include "base/ServiceHooks.h"
#include "settings/Settings.h"
#include "settings/SetupDialog.h"

namespace {

namespace Ampl = legacy::Amplifier;

// The list is a function static, so the prompt lambda in SetUp can reach it without a capture. It
// outlives a single test, and SetUp empties it for that reason.
std::vector<std::string>& AmplMonitorBoxes() {
  static std::vector<std::string> boxes;
  return boxes;
}

// The channel table holds the DA channels first, so AD input n sits at kDacChannels + n, while
// DaIo indexes the same table directly.
SetupDialog::IoChannel& AdIo(int32_t ad) {
  return SetupDialog::IoChannelTable()[Settings::kDacChannels + ad];
}
SetupDialog::IoChannel& DaIo(int32_t da) { return SetupDialog::IoChannelTable()[da]; }

class AmplMonitorTest : public KorvFixture {
 protected:
  // Much of what these tests touch is global state, so each part is put back to its defaults
  // before the fixture's own values go in. The settings must be cleared before the channel numbers
  // are copied from S(), or the clearing would wipe them.
  void SetUp() override {
    KorvFixture::SetUp();
    AmplMonitorBoxes().clear();
    AmplAlert::prompts() = AmplAlert::Prompts{};
    AmplAlert::prompts().ok = [](const char* t) { AmplMonitorBoxes().push_back(t); };
    AmplAlert::prompts().beep = [] {};
    AmplMonitor::procs() = AmplMonitor::Procs{};
    MonitorUnits::procs() = MonitorUnits::Procs{};
    Settings::Values& v = Settings::values();
    v = Settings::Values{};
    v.currentIn = S().AdCurrent;
    v.voltageIn = S().AdVoltage;
    v.holdOut = S().StimDa;
    // Source 16 keeps the value a parameter already has, so with a factor of 1 these AD parameters
    // stay put until a test picks another source.
    for (auto& d : v.adcTheo) d.Source = 16, d.Factor = d.Default = 1;
    v.vcStimScale = 0.1;
    v.ccStimScale = 1e-9;
    // With the outputs disabled, AmplMonitor::Refresh does not read the board, so the tests that
    // expect a reading depend on this flag.
    AmplLink::vars().outputsEnabled = true;
    Ampl::SetRecordingMode(Ampl::WholeCell);
    Ampl::SetHolding(0);
  }
  void TearDown() override {
    AmplLink::vars().outputsEnabled = false;
    AmplAlert::prompts() = AmplAlert::Prompts{};
    Settings::values() = Settings::Values{};
    KorvFixture::TearDown();
  }
};

TEST(MonitorUnits, GainCodesOfSensitivitiesAndBack) {
  const struct {
    double gain;  // V/A
    int32_t code;
  } cases[] = {{5.5e6, 0},  {5.6e6, 1},  {5e6, 0},    {1e7, 1},   {2.2e7, 2},  {2.3e7, 3},
               {2.2e8, 5},  {2.3e8, 7},  {5.5e8, 7},  {1.1e9, 8}, {5.5e10, 14}, {1.1e12, 18},
               {1.2e12, 19}, {2e12, 19}};
  // The gain goes in as its reciprocal, a sensitivity in A/V. A gain up to 10 % above a nominal
  // one still gets that one's code: 5.5e6 is 5e6 plus 10 % and gives 0, while 5.6e6 gives 1. From
  // 2.2e8 to 2.3e8 the code jumps from 5 to 7, because 6 is a separator of the gain list.
  for (const auto& c : cases)
    EXPECT_EQ(c.code, MonitorUnits::GainCodeOfSensitivity(1 / c.gain)) << c.gain;
  // Entries 6 and 13 are the separators. They hold 2e12, the gain that the last code 19 has and
  // that the out-of-range code -1 gives as well.
  const double gains[20] = {5e6,  1e7,  2e7,  5e7,  1e8,  2e8,  2e12, 5e8,  1e9,  2e9,
                            5e9,  1e10, 2e10, 2e12, 5e10, 1e11, 2e11, 5e11, 1e12, 2e12};
  for (int32_t code = 0; code < 20; ++code)
    EXPECT_DOUBLE_EQ(1 / gains[code], MonitorUnits::SensitivityOfGainCode(code)) << code;
  EXPECT_DOUBLE_EQ(1 / 2e12, MonitorUnits::SensitivityOfGainCode(-1));
  // A sensitivity of zero or below has no usable reciprocal and ends at the last code instead of
  // failing.
  EXPECT_EQ(19, MonitorUnits::GainCodeOfSensitivity(0));
  EXPECT_EQ(19, MonitorUnits::GainCodeOfSensitivity(-1e-9));
}

TEST(AmplMonitor, LookupTakesTheFirstRowBelowAndTheLastCountedRowPastAll) {
  AmplMonitor::LookupTable t;
  t.enabled = true;
  t.count = 3;
  const double in[] = {5, 3, 1}, out[] = {50, 30, 10};
  for (int k = 0; k < 3; ++k) t.input[k] = in[k], t.output[k] = out[k];
  // This row would catch -50, since -100 lies below it, and the result would be 999. The expected
  // 10 shows that the search ends at count and falls back to the last counted row.
  t.input[3] = -100, t.output[3] = 999;  // beyond the counted rows
  const struct {
    double value, result;
  } cases[] = {{6, 50}, {4, 30}, {2, 10}, {1, 10}, {0.5, 10}, {-50, 10}};
  for (const auto& c : cases) EXPECT_EQ(c.result, AmplMonitor::Lookup(t, c.value)) << c.value;
  Settings::UserParamRec r{};
  r.Value = 4;
  // ApplyLookupTable replaces the record's value in place. The disabled table must leave the 4
  // alone; enabled, it passes the row with input 5, stops at input 3 and gives 30.
  t.enabled = false;
  AmplMonitor::ApplyLookupTable(r, &t);
  EXPECT_EQ(4, r.Value);
  t.enabled = true;
  AmplMonitor::ApplyLookupTable(r, &t);
  EXPECT_EQ(30, r.Value);
}

TEST_F(AmplMonitorTest, ParameterSources) {
  AmplLink::vars().adMonitor[3] = 0.25;
  S().Gain = 5e9;
  S().VHoldInverted = 1;
  const struct {
    uint8_t source;
    double value;
  } cases[] = {{3, 0.25 * 4 + 1}, {16, 7}, {17, 0}, {18, 1}, {19, -1 / 5e9}, {27, 0}, {200, 0}};
  for (const auto& c : cases) {
    Settings::UserParamRec r{};
    r.Source = c.source;
    r.Factor = 4;
    r.Offset = 1;
    r.Value = 7;
    // No case can produce this old value, so it cannot be mistaken for a result.
    r.OldValue = -DBL_MAX;
    AmplMonitor::EvaluateParameter(r, nullptr);
    EXPECT_DOUBLE_EQ(c.value, r.Value) << int(c.source);
  }
  // A scale of 0 never reaches a parameter as an infinity.
  S().Gain = 0;
  Settings::UserParamRec r{};
  r.Source = 19;
  AmplMonitor::EvaluateParameter(r, nullptr);
  EXPECT_TRUE(std::isfinite(r.Value));
}

TEST_F(AmplMonitorTest, OnCellNegatesStimulusAndBothInputScales) {
  Settings::Values& v = Settings::values();
  S().Gain = 1e9;
  S().StimScale = 0.1;
  S().VmonScale = 0.1;
  for (uint8_t mode : {Ampl::WholeCell, Ampl::OnCell, Ampl::InOut}) {
    Ampl::SetRecordingMode(mode);
    // The recording mode is set first because the signs of the channel factors are worked out in
    // this call from the mode in force.
    MonitorUnits::UpdateMonitorChannels();
    const bool inverted = mode != Ampl::WholeCell;
    EXPECT_EQ(inverted, DaIo(v.holdOut).factor < 0) << int(mode);
    EXPECT_EQ(inverted, AdIo(v.currentIn).factor < 0) << int(mode);
    EXPECT_EQ(inverted, AdIo(v.voltageIn).factor < 0) << int(mode);
    EXPECT_DOUBLE_EQ(1e-9, std::fabs(AdIo(v.currentIn).factor));
    EXPECT_STREQ("A", AdIo(v.currentIn).unit);
    EXPECT_STREQ("V", AdIo(v.voltageIn).unit);
    // The inversion goes into the channel factors and not into the gain parameter, which stays at
    // +1e-9 in all three modes.
    EXPECT_DOUBLE_EQ(1e-9, v.iGain.Value);
  }
}

TEST_F(AmplMonitorTest, Imon1IsNamedByTheMonitorSelection) {
  // The selection is static so that the captureless lambda can read it and the test can change it
  // between two updates.
  static int32_t selection = 0;
  MonitorUnits::procs().monitorSelection = [] { return selection; };
  Settings::Values& v = Settings::values();
  S().Gain = 2e9;
  S().VmonScale = 0.1;
  S().AdTest = 7;
  const int32_t m = S().AdTest;
  ASSERT_TRUE(m >= 0 && m < 16);
  selection = -2;
  MonitorUnits::UpdateMonitorChannels();
  EXPECT_STREQ("V-mon", AdIo(m).title);
  EXPECT_STREQ("V", AdIo(m).unit);
  // The V-mon factor has the opposite sign of VmonScale, even though SetUp chose the whole-cell
  // mode: 0.1 becomes -0.1.
  EXPECT_DOUBLE_EQ(-0.1, AdIo(m).factor);
  selection = v.currentIn;
  MonitorUnits::UpdateMonitorChannels();
  EXPECT_STREQ("Imon1", AdIo(m).title);
  EXPECT_STREQ("A", AdIo(m).unit);
  EXPECT_DOUBLE_EQ(1 / 2e9, AdIo(m).factor);
  // A quadro set-up on the PLIX 2 has no Imon1 channel: it is left alone.
  v.isQuadro = true;
  // The title serves as a marker. The selection of -2 would otherwise rename the channel to
  // "V-mon", as it did at the start of this test.
  std::strcpy(AdIo(m).title, "mine");
  selection = -2;
  MonitorUnits::UpdateMonitorChannels();
  EXPECT_STREQ("mine", AdIo(m).title);
}

TEST_F(AmplMonitorTest, AGainListStepsOverTheSeparatorsAndScalesTheCurrentInput) {
  PState state(nullptr, QByteArray("AmplMonitorTest"));
  PState::SetAmplKind(2);
  Settings::Values& v = Settings::values();
  v.iGain.Source = 16;
  const struct {
    int32_t item;
    bool down;
    int32_t next;
  } cases[] = {{8, false, 9}, {5, false, 7}, {7, true, 5}, {12, false, 14}, {0, true, 0},
               {19, false, 19}};
  for (const auto& c : cases) {
    // Items 6 and 13 are separators, so 5 goes up to 7, 7 goes down to 5 and 12 goes up to 14. At
    // the ends, 0 and 19, the item stays.
    MonitorUnits::SetGainItem(c.item);
    MonitorUnits::StepGain(c.down);
    EXPECT_EQ(c.next, MonitorUnits::GainItem()) << c.item;
    // At an end of the list no step takes place, so there is no new gain to look for. After 8 to 9
    // the gain is 2e9, and the parameter's two values and the current input's factor all hold 1 /
    // 2e9 = 5e-10.
    if (c.next != c.item) {
      EXPECT_DOUBLE_EQ(MonitorUnits::SensitivityOfGainCode(c.next), v.iGain.OldValue) << c.item;
      EXPECT_DOUBLE_EQ(v.iGain.OldValue, AdIo(v.currentIn).factor) << c.item;
      EXPECT_DOUBLE_EQ(v.iGain.OldValue, v.iGain.Value) << c.item;
    }
  }
  // A gain read from an AD channel is not stepped.
  v.iGain.Source = 3;
  // The same step from item 8 went to 9 above, where the source was 16.
  MonitorUnits::SetGainItem(8);
  MonitorUnits::StepGain(false);
  EXPECT_EQ(8, MonitorUnits::GainItem());
  PState::SetAmplKind(0);
}

// A gain entered as a number steps through the current-gain table, which holds sensitivities:
// a step down is the next higher sensitivity, and the current input takes the new gain.
TEST_F(AmplMonitorTest, ANumberGainStepsThroughTheSensitivitiesOfTheGainTable) {
  PState state(nullptr, QByteArray("AmplMonitorTest"));
  PState::SetAmplKind(4);
  Settings::Values& v = Settings::values();
  v.iGain.Source = 16;
  static double shown = 0;
  static double asked = 0;
  static bool askedUp = false;
  MonitorUnits::procs().gainIsNumber = [] { return true; };
  MonitorUnits::procs().gainNumber = [] { return shown; };
  MonitorUnits::procs().setGainNumber = [](double g) { shown = g; };
  // Ranges of twice and half the sensitivity.
  MonitorUnits::procs().nextGainRange = [](double s, bool up) {
    asked = s;
    askedUp = up;
    return up ? 2 * s : s / 2;
  };
  const struct {
    bool down;
    double gain;  // V/A after the step from 1e9
    bool up;      // the sensitivity's direction
  } cases[] = {{true, 5e8, true}, {false, 2e9, false}};
  for (const auto& c : cases) {
    // The step writes the new gain back through setGainNumber, so each case starts again from 1e9.
    // Stepping down asks for the range above 1e-9, gets 2e-9 and stores its reciprocal, 5e8;
    // stepping up gets 5e-10 and stores 2e9.
    shown = 1e9;
    MonitorUnits::StepGain(c.down);
    EXPECT_DOUBLE_EQ(1e-9, asked) << c.down;
    EXPECT_EQ(c.up, askedUp) << c.down;
    EXPECT_DOUBLE_EQ(c.gain, shown) << c.down;
    EXPECT_DOUBLE_EQ(1 / c.gain, v.iGain.OldValue) << c.down;
    EXPECT_DOUBLE_EQ(1 / c.gain, std::fabs(AdIo(v.currentIn).factor)) << c.down;
  }
  PState::SetAmplKind(0);
}

TEST_F(AmplMonitorTest, AGainOfZeroLeavesTheScalesFinite) {
  Settings::Values& v = Settings::values();
  S().Gain = 1e9;
  MonitorUnits::UpdateMonitorChannels();
  // A gain of 0 has no reciprocal, so the update keeps the factor found with the gain of 1e9. The
  // comparison below is exact because the old factor must stay untouched.
  const double before = AdIo(v.currentIn).factor;
  S().Gain = 0;
  S().StimScale = 0;
  MonitorUnits::UpdateMonitorChannels();
  EXPECT_EQ(before, AdIo(v.currentIn).factor);
  EXPECT_TRUE(std::isfinite(DaIo(v.holdOut).factor));
  EXPECT_TRUE(std::isfinite(v.vcStimScale));
}

TEST_F(AmplMonitorTest, ATickReadsTheBoardAndUpdatesTheParameters) {
  Settings::Values& v = Settings::values();
  // Source 17 takes the value from the amplifier's state. The series resistance is the reciprocal
  // of the conductance there: 1 / 1e-7 S = 1e7 ohm.
  v.cSlow.Source = 17;
  v.rSeries.Source = 17;
  S().Mode = 1;
  S().CSlowRange = 1;
  S().CSlow = 12e-12;
  S().GSeries = 1e-7;
  AmplMonitor::Reset();
  ASSERT_TRUE(AmplMonitor::MonitorOn());
  int readouts = 0;
  static int* counter = nullptr;
  // The hook has no capture and counts through this static pointer. It points at a local, so the
  // hook may run only while this test does.
  counter = &readouts;
  AmplMonitor::procs().testPulseReadouts = [](double, bool, bool) { ++*counter; };
  AmplMonitor::RefreshDisplays(0, true, true, false);
  EXPECT_DOUBLE_EQ(12e-12, v.cSlow.Value);
  EXPECT_DOUBLE_EQ(1e7, v.rSeries.Value);
  EXPECT_EQ(1, readouts);
  // The reading has to end its own run and leave the board idle for whoever uses it next.
  EXPECT_EQ(Boards::kIdle, Boards::State());
}

// The layer's reset switches the outputs on for the I/O ports and the monitor as well: a DA
// value typed in the I/O control reaches the board, and the idle refresh reads it back on
// the AD input of the same number. Switched off, neither happens.
TEST_F(AmplMonitorTest, TheLayerResetEnablesTheIOOutputsAndTheMonitorReading) {
  AmplLink::vars().outputsEnabled = false;
  Ampl::Reset();  // as at the program's start, before the board opens
  EXPECT_TRUE(AmplLink::vars().outputsEnabled);
  if (Boards::State() == Boards::kClosed) {
    ASSERT_TRUE(Boards::Initialize(Boards::kPlix2));
  }
  IOPorts::SetDac(0, 0.5);
  // The DA takes 3200 counts per volt, so 0.5 V is 1600. The reading back may differ by one count,
  // 1 / 3200 V.
  EXPECT_EQ(sim.daLevel(0), 1600);
  AmplMonitor::Refresh();
  EXPECT_NEAR(AmplLink::vars().adMonitor[0], 0.5, 1.0 / 3200);
  Ampl::SetOutputEnabled(false);
  EXPECT_FALSE(AmplLink::vars().outputsEnabled);
  IOPorts::SetDac(0, 1.0);
  EXPECT_EQ(sim.daLevel(0), 1600);
  // The DA still stands at 0.5 V, so a reading would replace this -1 with about 0.5.
  AmplLink::vars().adMonitor[0] = -1;
  AmplMonitor::Refresh();
  EXPECT_EQ(AmplLink::vars().adMonitor[0], -1);
}

TEST_F(AmplMonitorTest, MonitorOffChangesNothingWhileIdle) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString home = QDir::currentPath();
  QDir::setCurrent(dir.path());
  std::ofstream("Monitor.Off") << "off\n";
  // Reset looks for the file in the current folder, so the folder is changed just around this call
  // and restored at once, before the temporary folder is removed.
  AmplMonitor::Reset();
  QDir::setCurrent(home);
  EXPECT_FALSE(AmplMonitor::MonitorOn());
  Settings::Values& v = Settings::values();
  v.cSlow.Source = 17;
  v.cSlow.Value = 3e-12;
  // Each value set here is one that a tick would overwrite: source 17 would bring the 40e-12 from
  // the amplifier's state, and source 19 a factor made from the gain. The exact comparisons after
  // three ticks show that none ran.
  v.adcTheo[2].Source = 19;
  AdIo(2).factor = 5;
  S().CSlow = 40e-12;
  S().Mode = 1;
  S().CSlowRange = 1;
  AmplLink::vars().adMonitor[0] = 1.5;
  AmplMonitor::procs().testPulseReadouts = [](double, bool, bool) { ADD_FAILURE() << "readout"; };
  for (int k = 0; k < 3; ++k) AmplMonitor::RefreshDisplays(0, true, true, false);
  EXPECT_EQ(3e-12, v.cSlow.Value);
  EXPECT_EQ(5, AdIo(2).factor);
  EXPECT_EQ(1.5, AmplLink::vars().adMonitor[0]);
  AmplMonitor::Reset();  // the file is not in this folder
  EXPECT_TRUE(AmplMonitor::MonitorOn());
}

TEST_F(AmplMonitorTest, AFailedReadingClosesTheBoardAndSwitchesToVirtualHardware) {
  PState state(nullptr, QByteArray("AmplMonitorTest"));
  // The notebook keeps the message and the board's reason.
  static std::string errors;
  // The hooks are global. The saved table goes back at the end, so later tests do not write into
  // this test's list.
  const ServiceHooks::Table saved = ServiceHooks::Get();
  ServiceHooks::Table hooks = saved;
  hooks.writeError = [](const char* t) { errors += std::string(t) + "\n"; };
  ServiceHooks::Install(hooks);
  PState::SetAmplifierName("KORV5");
  const struct {
    uint8_t family;
    std::string message;
  } cases[] = {
      {0, "The KORV5 failed to acquire and was shutdown!"},
      {2, "The " + Ampl::GetBoardName(Boards::kPlix2) + " failed to acquire and was shutdown!"},
  };
  for (const auto& c : cases) {
    // The failure in the first case closes the board and switches to virtual hardware, so both are
    // undone before the second case.
    if (Boards::State() == Boards::kClosed) {
      ASSERT_TRUE(Boards::Initialize(Boards::kPlix2));
    }
    PState::SetAmplKind(c.family);
    PState::SetVirtualHardware(false);
    AmplMonitorBoxes().clear();
    errors.clear();
    // The board's cable pulled: its driver cannot reach it.
    sim.failNext("p2Start", SimBoardDriver::kCommunicationError);
    AmplMonitor::Refresh();
    EXPECT_EQ(Boards::kClosed, Boards::State());
    EXPECT_TRUE(PState::VirtualHardware());
    ASSERT_EQ(1u, AmplMonitorBoxes().size());
    // The message names the amplifier for kind 0 and the board for kind 2. The box shows this line
    // alone, while the notebook also gets the driver's reason.
    EXPECT_EQ(c.message, AmplMonitorBoxes()[0]);
    EXPECT_EQ(c.message + "\nPLIX 2 error: An error occured communicating with the device. Make sure the device is "
              "plugged into the computer and turned on\n", errors);
  }
  ServiceHooks::Install(saved);
  PState::SetAmplKind(0);
}

}  // namespace

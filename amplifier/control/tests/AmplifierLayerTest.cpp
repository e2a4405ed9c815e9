// The amplifier layer: family derivation, monitor kinds, the holding's DA conversion,
// automatic gain ranging, the configuration list entries, the test-trigger check and the
// idle work.
#include <cmath>
#include <string>
#include <vector>

#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplRecord.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Korv4Init.h"
#include "amplifier/control/tests/KorvFixture.h"
#include "app/PState.h"
#include "settings/SetupDialog.h"
#include "settings/Settings.h"
#include "trees/AmpTree.h"
#include "trees/RecordingRecords.h"

namespace {

namespace LegacyAmp = legacy::Amplifier;

// Drives the amplifier layer on the fixture's simulated setup and checks what it returns, stores
// and calls. Its outward calls land in hooks that bump the counters here or append a text entry to
// a shared log, so a test can compare calls and their order as one string. The setup puts back
// default settings, resets the layer and installs the hooks; tests that need other answers replace
// hooks afterwards. Cases that differ just in numbers sit in tables run by a loop, which sets
// again whatever the layer rewrites.
int gGain = 0;
int gSteps = 0;
double gStepFactor = 1.5;
bool gDialog = false, gPulseOn = false;
int gPulseSteps = 0, gMeasurements = 0;

// Inputs follow the kDacChannels outputs in one table, so input 6 sits at kDacChannels + 6. The
// entry is returned by reference: the gain hook changes its factor and the layer reads the changed
// scale.
SetupDialog::IoChannel& CurrentInput() {
  return SetupDialog::IoChannelTable()[Settings::kDacChannels + Settings::values().currentIn];
}

// One list serves the whole process. Tests clear it right before the step they check, because
// preparing calls such as a mode change can log too.
std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}
// A semicolon closes each entry, so an empty log gives an empty string and a repeated or misplaced
// call changes the text.
std::string Joined() {
  std::string all;
  for (const std::string& s : Log()) all += s + ";";
  return all;
}

class AmplifierLayerTest : public KorvFixture {
 protected:
  void SetUp() override {
    KorvFixture::SetUp();
    // Must come before the two channel numbers below, which it would wipe. CurrentInput() also
    // depends on currentIn being set by then.
    Settings::values() = Settings::Values{};
    Settings::values().currentIn = 6;
    Settings::values().holdOut = 3;
    LegacyAmp::InitModule();
    LegacyAmp::Reset();
    gGain = gSteps = gPulseSteps = gMeasurements = 0;
    gDialog = gPulseOn = false;
    LegacyAmp::Hooks hooks{};
    hooks.gainIndex = [] { return uint8_t(gGain); };
    // Models an amplifier whose input scale follows its gain. A step up divides the factor by 1.5,
    // so the same current reads 1.5 times larger in volts; a step down does the reverse.
    hooks.stepGain = [](bool up) {
      // Counts calls, not moves: at either end of the gain range the gain and the factor stay
      // while the count still rises.
      ++gSteps;
      // The highest gain index is 10: there the gain stays.
      if (up && gGain < 10) ++gGain, CurrentInput().factor /= gStepFactor;
      // Index 0 is the lower end; a step down from there leaves the scale alone.
      if (!up && gGain > 0) --gGain, CurrentInput().factor *= gStepFactor;
    };
    hooks.dialogOpen = [] { return gDialog; };
    hooks.testPulseOn = [] { return gPulseOn; };
    hooks.testPulseStep = [] { ++gPulseSteps; };
    hooks.periodicMeasurement = [] { ++gMeasurements; };
    hooks.syncPanelState = [](bool keep) { Log().push_back(keep ? "sync keep" : "sync"); };
    hooks.changeHolding = [](double step) { Log().push_back("holding " + std::to_string(step)); };
    hooks.selectCcGain = [](int32_t g) { Log().push_back("ccgain " + std::to_string(g)); };
    hooks.autoCFast = [] { Log().push_back("cfast"); };
    hooks.autoCSlow = [] {
      Log().push_back("cslow");
      const KorvStorage::WriteLock lock;
      S().GLeak = 5e-9;  // the search moves the leak
    };
    hooks.extraMeasurement = [] { Log().push_back("measure"); };
    LegacyAmp::SetHooks(hooks);
    // Drops whatever the setup itself logged, so a test starts with an empty list.
    Log().clear();
    CurrentInput().factor = 1e-9;
    CurrentInput().offset = 0;
    // Outputs come first in the table, so entry 3 is the DA that holdOut names. Factor 1 and
    // offset 0 make a holding value equal to the volts at the output.
    SetupDialog::IoChannel& da = SetupDialog::IoChannelTable()[3];
    da.factor = 1;
    da.offset = 0;
  }
  // Both hook sets are emptied before the base fixture goes down, so that hooks of this test,
  // including those the dialog test installs, do not carry over into the next.
  void TearDown() override {
    LegacyAmp::SetHooks({});
    AmplInit::SetHooks({});
    KorvFixture::TearDown();
  }
};

TEST_F(AmplifierLayerTest, MonitorKindNamesUnitsAndRange) {
  // A unit of "keep" means the call must leave the caller's unit alone. That holds for the refused
  // kinds and also for kind 6, which is accepted but has no unit.
  struct Case {
    int32_t kind;
    bool ok;
    const char* name;
    const char* unit;
  } const cases[] = {{24, true, "Seal Resistance", "Ohm "}, {23, true, "Timer", "s"},
                     {11, true, "Temperature", "\xB0"},     {6, true, "Clipping", "keep"},
                     {0, true, "I-mon", "A"},               {30, false, "???", "keep"},
                     {26, false, "X-position", "keep"}};
  for (const Case& c : cases) {
    double value = 1;
    std::string name, unit = "keep";
    EXPECT_EQ(LegacyAmp::MonitorValueText(c.kind, value, name, unit), c.ok) << c.kind;
    // The row for kind 26 checks the return value and the unit; its name is left out of the
    // comparison.
    if (c.kind != 26) {
      EXPECT_EQ(name, c.name) << c.kind;
    }
    EXPECT_EQ(unit, c.unit) << c.kind;
  }
  std::string shortName;
  LegacyAmp::AppendMonitorKindShortName(24, shortName);
  EXPECT_EQ(shortName, "SealRes");
  // Kind 15 takes its title, unit and value from this settings entry, so the texts are whatever
  // the user entered.
  Settings::UserParamRec& user = Settings::values().userParams[2];
  std::strcpy(user.Title, "Osmolarity");
  std::strcpy(user.YUnit, "mOsm");
  user.Value = 290;
  double value = 0;
  std::string name, unit;
  EXPECT_TRUE(LegacyAmp::MonitorValueText(15, value, name, unit));
  EXPECT_EQ(name, "Osmolarity");
  EXPECT_EQ(unit, "mOsm");
  EXPECT_EQ(value, 290);
  // 0.5 V on input 6, the current input, times its factor of 1e-9 gives 0.5e-9 A for kind 0.
  LegacyAmp::SetMonitorReading(6, 0.5);
  EXPECT_TRUE(LegacyAmp::MonitorValue(0, value));
  EXPECT_DOUBLE_EQ(value, 0.5e-9);
  // Counted from 0, 25 kinds make 24, the seal resistance, the last one; 26 and 30 in the table
  // above lie past it.
  EXPECT_EQ(LegacyAmp::MonitorKindCount(), 25);
  // p[1..30] of an equation: the scanner positions need the SECM; past 29 nothing.
  const bool secm = Settings::values().secmOn;
  Settings::values().secmOn = false;
  EXPECT_TRUE(LegacyAmp::ParameterValue(0, value));
  EXPECT_DOUBLE_EQ(value, 0.5e-9);
  EXPECT_FALSE(LegacyAmp::ParameterValue(26, value));
  EXPECT_FALSE(LegacyAmp::ParameterValue(29, value));
  EXPECT_FALSE(LegacyAmp::ParameterValue(30, value));
  EXPECT_FALSE(LegacyAmp::ParameterValue(-1, value));
  Settings::values().secmOn = true;
  double position = 0;
  // With the SECM on, parameter 26 must give the same yes or no as the monitor kind of that
  // number, whichever it is. The values themselves are not compared.
  EXPECT_EQ(LegacyAmp::ParameterValue(26, value), LegacyAmp::MonitorValue(26, position));
  Settings::values().secmOn = secm;
}

TEST_F(AmplifierLayerTest, HoldingToDacClipsAndWritesBack) {
  // The expected numbers below rest on 3200 counts per volt, so the test stops here if the board
  // has another scale.
  ASSERT_EQ(Boards::Params().daScale[3], 3200);
  struct Case {
    double in, limit;
    int16_t dac;
    double out;
  } const cases[] = {{12, 100, 32767, 10.2396875},
                     {-12, 100, -32767, -10.2396875},
                     {5, 1, 3200, 1},
                     {0.5, 100, 1600, 0.5}};
  // Static, so the hook can read it without a capture while the loop changes it from row to row.
  static double limit = 0;
  LegacyAmp::Hooks hooks{};
  hooks.holdingLimit = [](int32_t, bool) { return limit; };
  LegacyAmp::SetHooks(hooks);
  for (const Case& c : cases) {
    limit = c.limit;
    // HoldingToDac takes this by reference and overwrites it with the value really put out, so the
    // row's input is copied first.
    double value = c.in;
    EXPECT_EQ(LegacyAmp::HoldingToDac(value, 3), c.dac) << c.in;
    EXPECT_DOUBLE_EQ(value, c.out) << c.in;
  }
}

TEST_F(AmplifierLayerTest, AutoRangeStepsByTheLargerMagnitude) {
  const double range = Boards::AdcMaxVolts();
  // The steps follow from the factor of 1.5. From 0.9 of the range, three steps down give 0.6, 0.4
  // and 0.27. From 0.1, two steps up give 0.15 and 0.225, which is no longer below 0.2. At gain 10
  // the reading stays at 0.01, so the loop ends by its pass limit and reports that nothing moved.
  struct Case {
    const char* name;
    double maximum, minimum;
    int gain, steps;
    bool moved;
  } const cases[] = {
      {"0.9 of the range: three down steps", 0.9 * range, 0, 5, 3, true},
      {"large inward current steps down too", 0.01 * range, -0.9 * range, 5, 3, true},
      {"0.1 of the range: up while below 0.2", 0.1 * range, 0, 0, 2, true},
      {"in the window nothing moves", 0.5 * range, -0.3 * range, 5, 0, false},
      {"gain at its end: at most 16 passes", 0.01 * range, 0, 10, 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gGain = c.gain;
    gSteps = 0;
    // The steps of the row before have scaled this factor; without the reset the next row would
    // start from another gain scale.
    CurrentInput().factor = 1e-9;
    EXPECT_EQ(LegacyAmp::AutoRange(c.maximum, c.minimum, true, false, true, 3), c.moved);
    EXPECT_EQ(gSteps, c.steps);
  }
  // Physical values: amperes through the current input's scale.
  gGain = 5;
  gSteps = 0;
  CurrentInput().factor = 1e-9;
  // Here the fifth argument is false and the extremes are in amperes: -9e-9 A over 1e-9 A per volt
  // is -9 V. The negative peak is the larger one and decides, again with three steps down.
  EXPECT_TRUE(LegacyAmp::AutoRange(1e-10, -9e-9, true, false, false, 3));
  EXPECT_EQ(gSteps, 3);
}

TEST_F(AmplifierLayerTest, ConfigurationListEntries) {
  Settings::Values& v = Settings::values();
  // The lookup is not one to one: type 6 with 'B' and type 10 share entry 5, and types 1 and 9
  // share entry 0. An entry therefore cannot be turned back into the exact type it came from.
  struct Case {
    uint8_t type;
    char letter;
    uint8_t index;
  } const cases[] = {{6, 'C', 2}, {6, 'B', 5}, {7, 'C', 3}, {7, 'A', 6},
                     {0, 'A', 4}, {1, 'T', 0}, {2, 'X', 1}, {10, 0, 5}, {9, 0, 0}};
  for (const Case& c : cases) {
    v.activeAmpl = c.type;
    v.amplVersion = c.letter;
    EXPECT_EQ(LegacyAmp::SetupListIndex(), c.index) << int(c.type) << c.letter;
  }
  // Entry 4 is expected to answer with this letter. The call for entry 3 leaves 'C' in the
  // variable, so a call that did not write the letter would show.
  v.amplVersion = 'B';
  uint8_t type = 0;
  char letter = 0;
  LegacyAmp::SetupListType(3, type, letter);
  EXPECT_EQ(type, 7);
  EXPECT_EQ(letter, 'C');
  LegacyAmp::SetupListType(4, type, letter);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(letter, 'B');
  // Entry 9, which none of the rows above yields, comes back as type 1.
  LegacyAmp::SetupListType(9, type, letter);
  EXPECT_EQ(type, 1);

  // For types 6 and 7 the family checks pass the version letter as well; the other three types are
  // asked with letter 0.
  EXPECT_EQ(LegacyAmp::FamilyOf(7, 'C'), LegacyAmp::Korv300Remote);
  EXPECT_EQ(LegacyAmp::FamilyOf(6, 'D'), LegacyAmp::Korv3Remote);
  EXPECT_EQ(LegacyAmp::FamilyOf(0, 0), LegacyAmp::VeskFamily);
  EXPECT_EQ(LegacyAmp::FamilyOf(3, 0), LegacyAmp::KorvFamily);
  EXPECT_EQ(LegacyAmp::FamilyOf(8, 0), LegacyAmp::OtherAmplifier);
  PState state(nullptr, QByteArray("AmplifierLayerTest"));
  v.activeAmpl = 6;
  v.amplVersion = 'D';
  // Derives the family from the type and letter just set and stores it in PState, where the
  // current clamp question below finds it.
  LegacyAmp::SetFamilyFromConfiguration();
  EXPECT_EQ(PState::AmplKind(), LegacyAmp::Korv3Remote);
  EXPECT_FALSE(LegacyAmp::CurrentClampAvailable());
}

TEST_F(AmplifierLayerTest, TestTriggerCheck) {
  Settings::Values& v = Settings::values();
  // A refusal returns false and sets the mode to 0. The two rows with mode 3 keep their channel,
  // while the other refused rows also lose it to 0. Channel 3 is the holding output from the
  // setup: types 1 and 5 refuse it, type 9 takes it.
  struct Case {
    uint8_t type, mode;
    int16_t channel;
    bool multi, ok;
    uint8_t modeAfter;
    int16_t channelAfter;
  } const cases[] = {
      {1, 1, 3, false, false, 0, 0},  // KORV 5 USB: trigger on the holding DA
      {1, 1, 2, false, true, 1, 2},
      {5, 3, 2, false, false, 0, 2},
      {5, 2, 2, true, false, 0, 0},
      {5, 1, 3, false, false, 0, 0},
      {6, 3, 1, false, false, 0, 1},
      {9, 1, 3, false, true, 1, 3},
  };
  for (const Case& c : cases) {
    // The check corrects these settings in place, so they are written afresh for each row.
    v.activeAmpl = c.type;
    v.testTrigMode = c.mode;
    v.testTrigChannel = c.channel;
    v.testTrigBit = 4;
    LegacyAmp::SetMultiAmplifier(c.multi);
    EXPECT_EQ(LegacyAmp::ValidateTestTrigger(), c.ok) << int(c.type) << " " << int(c.mode);
    EXPECT_EQ(v.testTrigMode, c.modeAfter) << int(c.type);
    EXPECT_EQ(v.testTrigChannel, c.channelAfter) << int(c.type);
  }
}

TEST_F(AmplifierLayerTest, MonitorTracesLinkToTheirAmplifierAndProbe) {
  Settings::values().activeAmpl = 1;
  // The index is 2 * (probe - 1), plus 1 for kind 16. Probe 3 with kind 8 gives 4, and probe 1
  // with kind 16 gives 1. Kind 1 and the AdTest input are not linked.
  struct Case {
    int16_t ad, kind;
    int32_t probe;
    bool linked;
    uint8_t index;
  } const cases[] = {{6, 8, 1, true, 0}, {5, 16, 1, true, 1}, {6, 8, 3, true, 4},
                     {5, 24, 2, true, 2}, {2, 1, 1, false, 99}, {S().AdTest, 8, 1, false, 99}};
  for (const Case& c : cases) {
    // 99 is no index a row expects from a link, so a refused trace that still wrote its index
    // would be noticed.
    uint8_t flag = 0, index = 99;
    EXPECT_EQ(LegacyAmp::LinkTraceToAmplifier(c.ad, c.kind, c.probe, flag, index), c.linked) << c.ad;
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(flag, c.linked ? 1 : 0);
  }
}

TEST_F(AmplifierLayerTest, AMonitorTraceOfAnOlderFileTakesTheMonitorKindOfItsAmplifierChannel) {
  Settings::values().activeAmpl = 1;
  // The numbering is that of the link test, 2 * (amplifier - 1) plus 1 for kind 16: amplifier 2
  // gives 3. A stored amplifier of 0 counts as the first, so it gives 1 with kind 16.
  struct Case {
    int16_t kind;
    uint8_t amplifier;
    int16_t ad;
    bool handled;
    int32_t enumerator;
  } const cases[] = {{8, 1, 6, true, 0}, {16, 0, 5, true, 1}, {24, 3, 6, true, 4},
                     {16, 2, 5, true, 3}, {0, 1, 6, false, 7}, {8, 1, S().AdTest, false, 7}};
  for (const Case& c : cases) {
    Puls::TraceRec trace{};
    trace.DataKind = c.kind;
    trace.AmplifierIndex = c.amplifier;
    trace.AdcChannel = c.ad;
    // Starting values that differ from a handled result: success sets the kind to 1 and writes the
    // enumerator, while a refused trace must keep 2 and 7.
    trace.TcKind = 2;
    trace.TcEnumerator = 7;
    Puls::SeriesRec series{};
    EXPECT_EQ(LegacyAmp::MonitorTraceKind(&series, &trace), c.handled) << c.kind << " " << int(c.amplifier);
    EXPECT_EQ(trace.TcKind, c.handled ? 1 : 2);
    EXPECT_EQ(trace.TcEnumerator, c.enumerator);
  }
}

TEST_F(AmplifierLayerTest, GainCodeAndIdentity) {
  // The code is the negative of 6 * range + step, here -(6 * 1 + 4) = -10.
  S().GainRange = 1;
  S().GainStep = 4;
  EXPECT_EQ(LegacyAmp::GainCode(), -10);
  PState state(nullptr, QByteArray("AmplifierLayerTest"));
  PState::SetAmplifierName("KORV5_USB");
  // An empty serial number is shown as six zeros, so the identity text keeps its serial part.
  std::strcpy(AmplTypes::Description().CurrentSerial, "");
  EXPECT_EQ(LegacyAmp::AmplifierIdText(), "KORV5_USB_000000");
  std::strcpy(AmplTypes::Description().CurrentSerial, "123456");
  EXPECT_EQ(LegacyAmp::AmplifierIdText(), "KORV5_USB_123456");
  // This family has no gain code from range and step: the answer is -1 although the record still
  // holds 1 and 4.
  PState::SetAmplKind(LegacyAmp::VeskFamily);
  EXPECT_EQ(LegacyAmp::GainCode(), -1);
  std::string text;
  EXPECT_FALSE(LegacyAmp::AutoSample(text));
  EXPECT_EQ(text, "\"Auto Sample\" not implemented");
}

TEST_F(AmplifierLayerTest, IdleWorkRunsOnlyWithTheDialogOpen) {
  LegacyAmp::IdleWork();
  EXPECT_EQ(gMeasurements + gPulseSteps, 0);
  gDialog = true;
  LegacyAmp::IdleWork();
  EXPECT_EQ(gMeasurements, 1);
  // A running test pulse takes the place of the periodic measurement: the pulse count goes to 1
  // and the measurement count stays at 1.
  gPulseOn = true;
  LegacyAmp::IdleWork();
  EXPECT_EQ(gPulseSteps, 1);
  EXPECT_EQ(gMeasurements, 1);
}

// A stored amplifier that does not answer: the start asks once, and "Run Without Hardware"
// goes on without it.
TEST_F(AmplifierLayerTest, StartWithoutTheStoredAmplifierAsksOnce) {
  PState state(nullptr, QByteArray("AmplifierLayerTest"));
  // The start's waits just flush the cached commands, so the test spends no real time in them.
  Korv4Init::SetWaitProc([](double) { QUIBCache::Flush(); });
  ServiceHooks::Table hooks = ServiceHooks::Get();
  hooks.choice = [](const char* text, const char*, const char* b, const char* c, int) {
    Log().push_back(std::string(text) + "|" + b + "|" + c);
    // Without this way out, a start that repeats its question would loop forever instead of
    // failing the count below.
    if (Log().size() > 4) return 1;  // a question that keeps coming: leave
    return std::string(b) == "Run Without Hardware" ? 2 : 3;
  };
  ServiceHooks::Install(hooks);
  Settings::Values& v = Settings::values();
  v.adBoard = Boards::kPlix2;
  v.activeAmpl = 1;
  v.amplBoards = 1;
  v.maxStimTraces = 1;
  // The device is taken away and the board closed before the start, so that opening it again finds
  // nothing to answer.
  sim.attachDevice(nullptr);
  Boards::Close();
  PState::SetAmplKind(LegacyAmp::KorvFamily);
  const bool ok = LegacyAmp::InitializeForBoard(true, false);
  // Put back ahead of the checks, because the ASSERT below can leave the test early.
  Korv4Init::SetWaitProc(nullptr);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(PState::VirtualHardware());
  // The questions only: the start also puts the holding out again through the panel.
  std::vector<std::string> questions;
  // The choice hook puts a bar between text and buttons, which the panel entries do not have.
  for (const std::string& line : Log())
    if (line.find('|') != std::string::npos) questions.push_back(line);
  ASSERT_EQ(questions.size(), 1u) << Joined();
  EXPECT_NE(questions[0].find("|Run Without Hardware|Try Again"), std::string::npos) << questions[0];
}

TEST_F(AmplifierLayerTest, SetOcpAndHoldingValue) {
  PState state(nullptr, QByteArray("AmplifierLayerTest"));
  PState::SetAmplKind(LegacyAmp::KorvFamily);
  S().CcGainIndex = 2;
  LegacyAmp::SetRecordingMode(LegacyAmp::WholeCell);
  LegacyAmp::SetHolding(-0.07);
  Log().clear();
  EXPECT_TRUE(LegacyAmp::SetOCP());
  EXPECT_EQ(LegacyAmp::GetRecordingMode(), LegacyAmp::CClamp);
  EXPECT_EQ(LegacyAmp::GetHolding(), 0.0);
  // The current clamp gain drops from 2 to 0 before the panel syncs. The holding entry shows the
  // step passed to the hook, not the holding itself: a step of 0 puts the present value out again.
  EXPECT_EQ(Joined(), "ccgain 0;sync;holding 0.000000;");

  // Leaving current clamp for a holding value: the panel syncs with the mode kept.
  Log().clear();
  LegacyAmp::SetHoldingValue(-0.05);
  EXPECT_EQ(LegacyAmp::GetHolding(), -0.05);
  EXPECT_EQ(Joined(), "sync keep;holding 0.000000;");

  // An OMRA3 has no current clamp.
  static std::string box;
  ServiceHooks::Table hooks = ServiceHooks::Get();
  hooks.choice = [](const char* text, const char*, const char*, const char*, int) {
    box = text;
    return 3;
  };
  ServiceHooks::Install(hooks);
  // Family and letter are changed together to an amplifier without current clamp; the refusal must
  // leave the whole-cell mode in force.
  PState::SetAmplKind(LegacyAmp::Korv3Remote);
  Settings::values().amplVersion = 'D';
  LegacyAmp::SetRecordingMode(LegacyAmp::WholeCell);
  EXPECT_FALSE(LegacyAmp::SetOCP());
  EXPECT_EQ(box, "Set OCP: cannot set current clamp mode.");
  EXPECT_EQ(LegacyAmp::GetRecordingMode(), LegacyAmp::WholeCell);
}

TEST_F(AmplifierLayerTest, AmplifierCommandRecord) {
  PState state(nullptr, QByteArray("AmplifierLayerTest"));
  PState::SetAmplKind(LegacyAmp::KorvFamily);
  Settings::values().ccStimScale = 1e-9;
  Settings::values().autoFilter = true;
  {
    const KorvStorage::WriteLock lock;
    S().GLeak = 1e-9;
  }
  LegacyAmp::AmplifierCommand c;
  c.setMode = 1;
  c.mode = LegacyAmp::CClamp;
  c.setHolding = 1;
  c.holding = 2e-10;
  c.autoCSlow = 1;
  c.keepLeak = 1;
  // 2 switches the automatic filter off; it was turned on above so that the change is visible.
  c.autoFilter = 2;
  LegacyAmp::ApplyAmplifierRecord(c);
  EXPECT_EQ(LegacyAmp::GetRecordingMode(), LegacyAmp::CClamp);
  EXPECT_DOUBLE_EQ(LegacyAmp::GetHolding(), 2e-10);
  EXPECT_FALSE(Settings::values().autoFilter);
  // Mode and holding are in force before the measurement and the C-slow search run. Six decimals
  // would print 2e-10 as zero too, so the holding is verified by the comparison above, not by this
  // text.
  EXPECT_EQ(Joined(), "sync;holding 0.000000;measure;cslow;");
  // The leak the search moved is put back.
  EXPECT_NEAR(S().GLeak, 1e-9, 1e-10);
  EXPECT_EQ(LegacyAmp::LastAmplifierCommand().holding, 2e-10);

  // Every probe: one step per probe position.
  AmplTypes::Description().ProbeCount = 3;
  Settings::values().probes = 3;
  LegacyAmp::AmplifierCommand each;
  each.selection = 2;
  each.autoCFast = 1;
  Log().clear();
  LegacyAmp::ApplyAmplifierRecord(each);
  EXPECT_EQ(Joined(), "cfast;cfast;cfast;");
  // The two-electrode family has no compensation of its own here.
  PState::SetAmplKind(LegacyAmp::VeskFamily);
  Log().clear();
  LegacyAmp::ApplyAmplifierRecord(each);
  EXPECT_EQ(Joined(), "");
}

TEST_F(AmplifierLayerTest, GainCodeAndProbeOfAStoredSeries) {
  PState state(nullptr, QByteArray("AmplifierLayerTest"));
  PState::SetAmplKind(LegacyAmp::KorvFamily);
  AmpBndl tree{"Amp Bndl"};
  tree.newNode(nullptr);
  ASSERT_EQ(1, AmpBndl::NewSeries(true, 1));
  S().GainRange = 2;
  S().GainStep = 1;
  // Amplifier numbers count from 0 and probes from 1, so this record belongs to probe 2, as
  // ProbeOfTrace(1) reports below.
  S().AmplifierNumber = 1;
  ASSERT_TRUE(AmplRecord::StoreLiveRecord(1));
  // The live record now differs from the stored one: live gives -(0 + 3) = -3, series 1 still
  // gives -(6 * 2 + 1) = -13.
  S().GainRange = 0;
  S().GainStep = 3;
  EXPECT_EQ(LegacyAmp::GainCode(), -3);
  EXPECT_EQ(LegacyAmp::GainCode(1), -13);
  EXPECT_EQ(LegacyAmp::GainCode(2), -1);  // no such series
  ASSERT_NE(LegacyAmp::StateOfSeries(1, 1), nullptr);
  EXPECT_EQ(LegacyAmp::StateOfSeries(1, 1)->GainRange, 2);
  EXPECT_EQ(LegacyAmp::ProbeOfTrace(1), 2);
  EXPECT_EQ(LegacyAmp::ProbeOfTrace(2), 0);
  // In this family a trace without a stored record falls to probe 1 instead of 0, and a stored
  // series has no gain code either.
  PState::SetAmplKind(LegacyAmp::VeskFamily);
  EXPECT_EQ(LegacyAmp::ProbeOfTrace(2), 1);
  EXPECT_EQ(LegacyAmp::GainCode(1), -1);
}

TEST_F(AmplifierLayerTest, AmplifierDialogOpensAndReinitialises) {
  AmplInit::Hooks hooks{};
  static bool opens = true;
  // The initialiser of a static runs once per process, and the test ends with false, so a repeated
  // run needs this assignment.
  opens = true;
  hooks.openDialog = [] {
    Log().push_back("open");
    return opens;
  };
  hooks.closeDialog = [] { Log().push_back("close"); };
  hooks.refreshDialog = [] { Log().push_back("refresh"); };
  hooks.setCurrentInput = [](int32_t ad) { Log().push_back("input " + std::to_string(ad)); };
  hooks.setPanelMode = [](uint8_t m) { Log().push_back("mode " + std::to_string(m)); };
  AmplInit::SetHooks(hooks);
  Settings::values().currentIn = 6;
  Settings::values().elec3Mode = true;
  LegacyAmp::SetRecordingMode(LegacyAmp::OnCell);
  Log().clear();
  EXPECT_TRUE(LegacyAmp::OpenAmplifierDialog());
  EXPECT_EQ(Joined(), "open;input 6;mode 1;refresh;");
  EXPECT_EQ(LegacyAmp::ElectrodeMode(), 1);
  Log().clear();
  LegacyAmp::Reinitialize();
  // The dialog is closed, goes through the full opening sequence and is then refreshed once more.
  EXPECT_EQ(Joined(), "close;open;input 6;mode 1;refresh;refresh;");
  opens = false;
  Log().clear();
  EXPECT_FALSE(LegacyAmp::OpenAmplifierDialog());
  // When the dialog fails to open, the input, mode and refresh calls must not follow.
  EXPECT_EQ(Joined(), "open;");
}

}  // namespace

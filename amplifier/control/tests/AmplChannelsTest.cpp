// The amplifier channel table on the simulated board: entry indexes (probe positions below 1
// never reach a neighbour's entry), switching amplifiers with save and restore and the
// settings that follow, the clamp-mode check of a series, the amplifier states stored with a
// new series in their 400-byte form, the trace scaling and the automatic gain ranging.
#include <cmath>
#include <string>
#include <vector>

#include "acquisition/Boards.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplChannels.h"
#include "amplifier/control/AmplRecordSwap.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/MonitorUnits.h"
#include "app/PState.h"
#include "amplifier/control/tests/KorvFixture.h"
#include "base/DateTime.h"
#include "settings/Settings.h"
#include "settings/SetupDialog.h"
#include "trees/AmpTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

namespace {

namespace Ampl = legacy::Amplifier;

// Collects the texts passed to the AmplAlert ok prompt, which SetUp replaces with a recorder. It
// lives in a static because that lambda captures nothing. The list grows until it is cleared, so a
// loop that checks one box per case must empty it first.
std::vector<std::string>& Boxes() {
  static std::vector<std::string> boxes;
  return boxes;
}
// Counts the calls of syncPanelState, the hook SetUp installs. A test compares the count before
// and after a switch to tell a full refresh from a skipped one.
int& Syncs() {
  static int n = 0;
  return n;
}

// Amplifier 1 of the test unit has channels of its own.
void SelectForTest(int32_t a, int32_t position) {
  // Must be read before the switch, because afterwards the amplifier's record exists. It limits
  // the test channels to the first visit, so later visits keep what the record holds.
  const bool fresh = !KorvStorage::GetAmplifier(a);
  KorvStorage::SwitchAmplifier(a, nullptr);
  if (fresh && a == 1) {
    KorvState& s = KorvStorage::WorkingState();
    // These numbers are relied on further down: after a switch to amplifier 1 the settings must
    // show current input 4, voltage input 3 and holding output 2, and a sequence or trace on input
    // 3 or 4 belongs to this amplifier.
    s.AdCurrent = 4, s.AdVoltage = 3, s.StimDa = 2, s.AdTest = 9;
  }
  // A position below 1 leaves the selector position as it was.
  if (position >= 1) KorvStorage::WorkingState().SelectorPosition = uint8_t(position);
}

// Each test starts from an empty channel table, amplifier 0 in whole cell with a holding of 0, and
// hooks that record instead of opening boxes or touching a panel. The table, hooks and settings
// are global, so whatever a test changes beyond these it has to put back itself.
class AmplChannelsTest : public KorvFixture {
 protected:
  void SetUp() override {
    KorvFixture::SetUp();
    Settings::Values& v = Settings::values();
    // One probe makes all selector positions of an amplifier share one table entry. Tests that
    // need separate positions change this value.
    v.probes = 1;
    v.amplBoards = 2;
    v.cellPotential.Value = 0;
    v.sealResistance.Value = 0;
    v.pipetteResistance.Value = 0;
    v.cellPotential.Source = v.sealResistance.Source = v.pipetteResistance.Source = 16;
    AmplChannels::InitModule();
    // Leaves no entry valid, so an amplifier not yet left in a test restores as zeros and whole
    // cell.
    AmplChannels::ClearTable();
    // The whole set is emptied before two hooks are installed, so that a filter or auto-range hook
    // from another test cannot stay active.
    AmplChannels::procs() = AmplChannels::Procs{};
    AmplChannels::procs().selectAmplifierAndProbe = &SelectForTest;
    AmplChannels::procs().syncPanelState = [] { ++Syncs(); };
    Syncs() = 0;
    Boxes().clear();
    AmplAlert::prompts() = AmplAlert::Prompts{};
    AmplAlert::prompts().ok = [](const char* t) { Boxes().push_back(t); };
    AmplAlert::prompts().beep = [] {};
    Ampl::SetRecordingMode(Ampl::WholeCell);
    Ampl::SetHolding(0);
  }
  void TearDown() override {
    // The hooks go first, so that nothing in the rest of the teardown calls back into this test's
    // functions. The base fixture is taken down last, the reverse of SetUp.
    AmplChannels::procs() = AmplChannels::Procs{};
    AmplAlert::prompts() = AmplAlert::Prompts{};
    Settings::values() = Settings::Values{};
    KorvFixture::TearDown();
  }
};

// With two probes the index is amplifier * 16 + position - 1, the position being clamped to 1..16:
// amplifier 2 at position 3 gives 32 + 2 = 34, and position 99 of amplifier 1 gives 16 + 15 = 31.
// With 0 or 1 probes the position is ignored, so amplifier 3 at position 9 gives 48. An amplifier
// outside 0..7 gives -1.
TEST_F(AmplChannelsTest, EntryIndexesStayInsideTheAmplifiersEntries) {
  struct Case {
    int16_t probes;
    int32_t amplifier, position, index;
  } const cases[] = {
      {1, 0, 5, 0},   {1, 3, 9, 48},  {0, 7, 16, 112}, {2, 0, 1, 0},   {2, 2, 3, 34},
      {2, 0, 0, 0},   {2, 1, 0, 16},  {2, 1, 99, 31},  {2, 7, 16, 127}, {2, 8, 1, -1},
      {2, -1, 1, -1}, {1, 8, 1, -1},
  };
  for (const Case& c : cases) {
    // Set inside the loop because TableIndex reads the probe count at each call.
    Settings::values().probes = c.probes;
    EXPECT_EQ(c.index, AmplChannels::TableIndex(c.amplifier, c.position))
        << "probes " << c.probes << " amplifier " << c.amplifier << " position " << c.position;
  }
}

TEST_F(AmplChannelsTest, AmplifiersEightAndAboveReadZeroAndAreNotWritten) {
  AmplChannels::SetSealResistance(3e9, 0);
  EXPECT_EQ(3e9, AmplChannels::SealResistance(0));
  // Both writes must vanish without an error: amplifier 8 lies just above the valid numbers and -1
  // just below them.
  AmplChannels::SetSealResistance(5e9, 8);
  AmplChannels::SetSealResistance(5e9, -1);
  EXPECT_EQ(0.0, AmplChannels::SealResistance(8));
  EXPECT_EQ(0.0, AmplChannels::PipetteHolding(9));
  // Starts at 1 because entry 0 holds the 3e9 written above. The other entries must still be zero,
  // which shows that the refused writes did not land in a neighbour.
  for (int32_t i = 1; i < AmplChannels::kTableSize; ++i)
    EXPECT_EQ(0.0, AmplChannels::EntryAt(i).sealResistance) << i;
  // The highest index of 8 amplifiers with 16 positions is 127, so 128 is the first one outside;
  // it reads as a zero entry.
  EXPECT_EQ(0.0, AmplChannels::EntryAt(128).sealResistance);
}

TEST_F(AmplChannelsTest, SwitchingSavesAndRestoresTheEntryAndTheSettingsFollow) {
  Settings::Values& v = Settings::values();
  // These are only live values. Nothing stores them explicitly: leaving amplifier 0 must write
  // them to its entry.
  Ampl::SetHolding(-0.07);
  v.sealResistance.Value = 2e9;
  v.pipetteResistance.Value = 4e6;
  // Noted before the switch, since S() then gives the state of amplifier 1.
  const int16_t ownCurrent = S().AdCurrent, ownVoltage = S().AdVoltage, ownStim = S().StimDa;

  AmplChannels::SwitchAmplifier(1, AmplChannels::kStoredPosition);
  EXPECT_EQ(1, S().AmplifierNumber);
  // Amplifier 1 was never saved: zeros and whole cell.
  EXPECT_EQ(0.0, Ampl::GetHolding());
  EXPECT_EQ(0.0, v.sealResistance.Value);
  EXPECT_EQ(Ampl::WholeCell, Ampl::GetRecordingMode());
  // The input and output settings follow the working state of the new amplifier, here the numbers
  // SelectForTest gave it.
  EXPECT_EQ(4, v.currentIn);
  EXPECT_EQ(3, v.voltageIn);
  EXPECT_EQ(2, v.holdOut);
  EXPECT_EQ(1, Syncs());

  Ampl::SetRecordingMode(Ampl::CClamp);
  Ampl::SetHolding(0.2);
  // Differs from amplifier 0's 2e9, so that a value restored from the wrong entry shows up at
  // once.
  v.sealResistance.Value = 7e9;
  AmplChannels::SwitchAmplifier(0, AmplChannels::kStoredPosition);
  EXPECT_EQ(0, S().AmplifierNumber);
  EXPECT_EQ(-0.07, Ampl::GetHolding());
  EXPECT_EQ(2e9, v.sealResistance.Value);
  EXPECT_EQ(4e6, v.pipetteResistance.Value);
  EXPECT_EQ(Ampl::WholeCell, Ampl::GetRecordingMode());
  EXPECT_EQ(ownCurrent, v.currentIn);
  EXPECT_EQ(ownVoltage, v.voltageIn);
  EXPECT_EQ(ownStim, v.holdOut);
  // Amplifier 0 is current here, so this and the next check read amplifier 1's values from the
  // table, where the second switch saved them.
  EXPECT_EQ(7e9, AmplChannels::SealResistance(1));
  EXPECT_EQ(Ampl::CClamp, AmplChannels::EntryAt(AmplChannels::TableIndexOf(1)).mode);

  // The current amplifier with the mode of its own entry: no full refresh.
  const int before = Syncs();
  AmplChannels::SwitchAmplifier(0, AmplChannels::kStoredPosition);
  EXPECT_EQ(before, Syncs());
  // With Probes_Setup 1 every position of an amplifier is the one entry.
  EXPECT_EQ(AmplChannels::TableIndex(1, 1), AmplChannels::TableIndex(1, 12));
}

TEST_F(AmplChannelsTest, HoldingForAnotherAmplifierNeedsItsSavedEntry) {
  // A global switch, turned off again at the end of the test.
  Ampl::SetMultiAmplifier(true);
  // Going there and back is what prepares amplifier 1: the visit creates its record and leaving it
  // saves its entry. SetHolding needs that entry to reach an amplifier that is not current.
  AmplChannels::SwitchAmplifier(1, AmplChannels::kStoredPosition);
  AmplChannels::SwitchAmplifier(0, AmplChannels::kStoredPosition);
  ASSERT_NE(nullptr, KorvStorage::GetAmplifier(1));
  // Amplifier 1's entry was saved when it was left; set a holding on its DA (2).
  AmplChannels::SetHolding(0.05, 2);
  EXPECT_EQ(0.05, AmplChannels::EntryAt(AmplChannels::TableIndexOf(1)).holdingShown);
  EXPECT_NEAR(0.05, KorvStorage::GetAmplifier(1)->VHold, 1e-3);

  // Invalidates the entry while the amplifier's record remains. The next SetHolding uses the same
  // output, so its being ignored comes from the missing entry alone.
  AmplChannels::ClearTable();
  AmplChannels::SetHolding(0.09, 2);
  EXPECT_EQ(0.0, AmplChannels::EntryAt(AmplChannels::TableIndexOf(1)).holdingShown);
  EXPECT_FALSE(AmplChannels::EntryAt(AmplChannels::TableIndexOf(1)).valid);
  Ampl::SetMultiAmplifier(false);
}

TEST_F(AmplChannelsTest, ChannelModeRequirementsRefuseTheSeries) {
  StimTree tree("Stim");
  TreeNode root = tree.newNode(nullptr);
  TreeNode seq = tree.newNode(root);
  tree.initSequence(seq, "Seq1");
  TreeNode ch = tree.newChannel(seq);
  Stim::ChannelRec* c = Stim::chanRec(ch);
  c->daMode = Stim::AnalogOutput;
  // The chained assignment gives the channel and the holdOut setting the same output. The input
  // below is tied to currentIn in the same way, which is what makes it a current monitor in the
  // expected roles.
  c->daChannel = int16_t(Settings::values().holdOut = S().StimDa);
  c->adMode = Stim::AnalogInput;
  c->adChannel = Settings::values().currentIn = S().AdCurrent;
  Settings::values().voltageIn = S().AdVoltage;

  // A requirement of 2 accepts current clamp, 1 accepts the voltage-clamp modes (on cell and whole
  // cell here), and 0 accepts either. clamp is the amplifier's own Mode that goes with the
  // recording mode: 2 for current clamp, 1 for the others.
  struct Case {
    uint8_t requirement, mode, clamp;
    bool passes;
    const char* box;
  } const cases[] = {
      {2, Ampl::WholeCell, 1, false, "Channel is for CC-Mode only !"},
      {2, Ampl::CClamp, 2, true, nullptr},
      {1, Ampl::CClamp, 2, false, "Channel is for VC-Mode only !"},
      {1, Ampl::OnCell, 1, true, nullptr},
      {0, Ampl::CClamp, 2, true, nullptr},
      {0, Ampl::WholeCell, 1, true, nullptr},
  };
  for (const Case& k : cases) {
    Boxes().clear();
    c->amplMode = k.requirement;
    Ampl::SetRecordingMode(k.mode);
    // Set together with the recording mode, so that the amplifier state and the program's mode
    // agree in each case.
    S().Mode = k.clamp;
    AmplChannels::ChannelRole roles[2];
    EXPECT_EQ(k.passes, AmplChannels::CheckChannelModes(seq, roles, 2))
        << int(k.requirement) << " in mode " << int(k.mode);
    if (k.box) {
      // An assertion that ends the test, because the next line reads the first box and would index
      // an empty list.
      ASSERT_EQ(1u, Boxes().size());
      EXPECT_EQ(k.box, Boxes()[0]);
    } else {
      EXPECT_TRUE(Boxes().empty());
      EXPECT_EQ(k.mode, roles[0].recordingMode);
      EXPECT_TRUE(roles[0].currentMonitor);
      EXPECT_FALSE(roles[0].voltageMonitor);
      // The channel record keeps the marks its recorded trace is flagged by.
      EXPECT_TRUE(c->currentMonitor);
      EXPECT_FALSE(c->voltageMonitor);
    }
  }
  // An input that is neither an input setting nor a monitor has no role.
  c->amplMode = 0;
  // Input 15 matches neither input setting. The channel record still carries the current-monitor
  // mark from the loop, so this also tests that old marks are cleared.
  c->adChannel = 15;
  AmplChannels::ChannelRole role;
  EXPECT_TRUE(AmplChannels::CheckChannelModes(seq, &role, 1));
  EXPECT_EQ(AmplChannels::kNoRecordingMode, role.recordingMode);
  EXPECT_FALSE(role.currentMonitor || role.voltageMonitor);
  EXPECT_FALSE(c->currentMonitor || c->voltageMonitor) << "the marks of the earlier input are cleared";
}

// Codes 0 to 3 divide by ten per step, from 1 down to 0.001. A code outside that range, negative
// or large, gives 1, which leaves a value unscaled.
TEST_F(AmplChannelsTest, GainFactorsOfTheCCGainCodes) {
  const struct {
    int32_t code;
    double factor;
  } cases[] = {{0, 1}, {1, 0.1}, {2, 0.01}, {3, 0.001}, {4, 1}, {-1, 1}, {200, 1}};
  for (const auto& c : cases) EXPECT_EQ(c.factor, AmplChannels::CCGainFactor(c.code)) << c.code;
}

TEST_F(AmplChannelsTest, StoreAmplStatesWritesOneBlockPerStateNode) {
  // The store functions get no tree argument and find this one through static calls, so the object
  // has to live to the end of the test.
  AmpBndl tree{"Amp Bndl"};
  tree.newNode(nullptr);
  EXPECT_FALSE(AmplChannels::StoreAmplStates(1));  // no such series
  EXPECT_TRUE(AmplChannels::StoreAmpState(1, 2));  // only state 1 stores anything
  AmplChannels::SwitchAmplifier(1, AmplChannels::kStoredPosition);
  // Written to amplifier 1's working state; the switch back must keep it, since the store below
  // runs with amplifier 0 current.
  S().VHold = 0.031;
  AmplChannels::SwitchAmplifier(0, AmplChannels::kStoredPosition);
  S().VHold = -0.044;
  const int32_t series = AmplChannels::AppendAmpSeries(nullptr, 1);
  ASSERT_GT(series, 0);
  TreeNode node = AmpBndl::FindSeries(series);
  ASSERT_EQ(2, Tree::childCount(node));
  // Wipes both blocks after the series was appended, so the values read back can only come from
  // the StoreAmpState call below.
  for (int32_t k = 1; k <= 2; ++k) std::memset(Amp::state(Tree::childNode(node, k))->AmplBlock, 0, 400);
  ASSERT_TRUE(AmplChannels::StoreAmpState(series, 1));
  const double expected[2] = {-0.044, 0.031};
  for (int32_t k = 1; k <= 2; ++k) {
    const Amp::StateRec* st = Amp::state(Tree::childNode(node, k));
    KorvState back{};
    ASSERT_TRUE(AmplRecordSwap::Read(st->AmplBlock, Amp::kAmplBlockSize, back, false)) << k;
    // The state number, counted from 1, picks the expected value: state 1 is amplifier 0 with
    // -0.044 and state 2 is amplifier 1 with 0.031. The order of the child nodes is not assumed.
    EXPECT_EQ(expected[st->StateNumber - 1], back.VHold) << k;
    // Compares exactly four bytes, so the tag needs no terminating zero.
    EXPECT_EQ(0, std::memcmp(back.Tag, "KORV", 4));
  }
  // Without an amplifier tree no series is made.
}

TEST_F(AmplChannelsTest, TracesTakeTheValuesOfTheAmplifierWhoseMonitorTheyRecord) {
  Settings::Values& v = Settings::values();
  AmplTypes::Description().AmplifierCount = 2;
  // Amplifier 1 in current clamp with its own seal; amplifier 0 in whole cell.
  AmplChannels::SwitchAmplifier(1, AmplChannels::kStoredPosition);
  Ampl::SetRecordingMode(Ampl::CClamp);
  v.sealResistance.Value = 8e9;
  v.pipetteResistance.Value = 6e6;
  S().Mode = 2;
  // In current clamp (Mode 2) the trace's holding is taken from CcHold, while in Mode 1 it is
  // taken from VHold. The two amplifiers are set up to cover one case each.
  S().CcHold = 2e-11;
  S().Filter2Bandwidth = 3000;
  S().GSeries = 1e-7;
  S().RsOn = 0;
  // A non-zero resistance with RsOn at 0, so the trace's RsValue of 0 proves that the switch
  // decides and not the stored number.
  S().RsResistance = 5e6;
  AmplChannels::SwitchAmplifier(0, AmplChannels::kStoredPosition);
  S().Mode = 1;
  S().VHold = -0.06;
  S().VFilterBandwidth = 10000;
  S().CSlowRange = 1;
  S().CSlow = 15e-12;
  // Set after the switch back, so it is a live setting that amplifier 0's table entry does not
  // hold. The last two traces tell the two sources apart by it.
  v.sealResistance.Value = 1e9;
  v.rSeries.Value = 0;  // a series resistance of 0 gives a conductance of 0, not infinity

  Puls::TraceRec trace{};
  AmplChannels::FillTraceAmplInfo(nullptr, trace, nullptr, 4);  // amplifier 1's Imon2
  // The trace counts amplifiers from 1, so amplifier 1 appears as 2. Its values come from its
  // saved state although amplifier 0 is current.
  EXPECT_EQ(2, trace.AmplifierIndex);
  EXPECT_EQ(Ampl::CClamp, trace.RecordingMode);
  EXPECT_EQ(2e-11, trace.Holding);
  EXPECT_EQ(3000, trace.Bandwidth);
  EXPECT_EQ(8e9, trace.SealResistance);
  EXPECT_EQ(6e6, trace.PipetteResistance);
  EXPECT_EQ(1e-7, trace.GSeries);
  EXPECT_EQ(0.0, trace.RsValue);  // Rs compensation off

  trace = Puls::TraceRec{};
  AmplChannels::FillTraceAmplInfo(nullptr, trace, nullptr, S().AdVoltage);  // amplifier 0's Vmon
  EXPECT_EQ(1, trace.AmplifierIndex);
  // A voltage monitor takes the bandwidth of the voltage filter, whereas the current monitor above
  // took Filter2Bandwidth.
  EXPECT_EQ(10000, trace.Bandwidth);
  EXPECT_EQ(-0.06, trace.Holding);
  EXPECT_EQ(15e-12, trace.CSlow);
  // Amplifier 0's entry as saved when it was left: whole cell, no seal measured yet.
  EXPECT_EQ(Ampl::WholeCell, trace.RecordingMode);
  EXPECT_EQ(0.0, trace.SealResistance);

  trace = Puls::TraceRec{};
  // An input that no amplifier owns falls back to the current amplifier and the live settings: the
  // seal is the 1e9 set above, not the 0 in the table entry.
  AmplChannels::FillTraceAmplInfo(nullptr, trace, nullptr, 15);  // no amplifier's monitor
  EXPECT_EQ(1, trace.AmplifierIndex);
  EXPECT_EQ(0.0, trace.GSeries);
  EXPECT_EQ(1e9, trace.SealResistance);
  AmplTypes::Description().AmplifierCount = 1;
}

TEST_F(AmplChannelsTest, AutoFilterSetsTheFiltersOfTheMonitorsASequenceRecords) {
  struct Call {
    double bandwidth;
    int32_t amplifier;
    bool voltage;
  };
  // Static so that the captureless hooks below can reach it, and therefore cleared by hand.
  static std::vector<Call> calls;
  calls.clear();
  AmplChannels::procs().filterChangeNeeded = [](const KorvState& r, double b) {
    return r.Filter2Bandwidth != b;
  };
  AmplChannels::procs().setFilterForBandwidth = [](double b, bool, bool, bool) {
    // This hook gets no amplifier number, so it records the one in the working state. The check on
    // it shows which amplifier was current at the moment of the call.
    calls.push_back({b, KorvStorage::WorkingState().AmplifierNumber, false});
  };
  AmplChannels::procs().setVFilterForBandwidth = [](double b, int32_t a, const KorvState&, bool) {
    calls.push_back({b, a, true});
  };
  AmplTypes::Description().AmplifierCount = 2;
  AmplChannels::SwitchAmplifier(1, AmplChannels::kStoredPosition);  // Imon2 4, Vmon 3
  S().Filter2Kind = 3;  // a voltage filter response
  AmplChannels::SwitchAmplifier(0, AmplChannels::kStoredPosition);
  S().Filter2Kind = 0;
  // Differs from the 2000 Hz the sequence asks for, so filterChangeNeeded reports a change for
  // this amplifier.
  S().Filter2Bandwidth = 1000;

  StimTree tree("Stim");
  TreeNode root = tree.newNode(nullptr);
  TreeNode seq = tree.newNode(root);
  tree.initSequence(seq, "Seq1");
  Stim::seqRec(seq)->sampleInterval = 1e-4;
  // The bandwidth is the sample rate divided by the factor: 1 / 1e-4 s = 10 kHz, and 10 kHz / 5 =
  // 2 kHz.
  Stim::seqRec(seq)->filterFactor = 5;  // 2 kHz
  // Three inputs but two expected calls: amplifier 0's current monitor, amplifier 1's voltage
  // monitor (3), and 15, which belongs to no amplifier and sets no filter.
  for (int16_t ad : {S().AdCurrent, int16_t(3), int16_t(15)}) {
    Stim::ChannelRec* c = Stim::chanRec(tree.newChannel(seq));
    c->adMode = Stim::AnalogInput;
    c->adChannel = ad;
  }
  AmplChannels::AutoFilterForSequence(seq);
  ASSERT_EQ(2u, calls.size());
  EXPECT_DOUBLE_EQ(2000, calls[0].bandwidth);
  EXPECT_EQ(0, calls[0].amplifier);
  EXPECT_FALSE(calls[0].voltage);
  EXPECT_EQ(1, calls[1].amplifier);
  EXPECT_TRUE(calls[1].voltage);
  EXPECT_EQ(0, S().AmplifierNumber);  // the amplifier current at the start is current again

  calls.clear();
  Stim::seqRec(seq)->filterFactor = 0;  // no filter factor: nothing
  AmplChannels::AutoFilterForSequence(seq);
  EXPECT_TRUE(calls.empty());
  AmplTypes::Description().AmplifierCount = 1;
}

TEST_F(AmplChannelsTest, SettingsFollowTheAmplifierAfterItsStart) {
  PState state(nullptr, QByteArray("AmplChannelsTest"));
  Settings::Values& v = Settings::values();
  const struct {
    uint8_t family;
    bool multi;
    int16_t boards;
    // True where the settings must take over the amplifier's channels. In the cases below that
    // holds for family 0; family 2 keeps its zeros and counts one board even with three
    // amplifiers.
    bool channelsTaken;
  } cases[] = {{0, false, 1, true}, {0, true, 3, true}, {2, true, 1, false}};
  for (const auto& c : cases) {
    PState::SetAmplKind(c.family);
    AmplDescription& d = AmplTypes::Description();
    d.MultiAmplifier = c.multi;
    d.AmplifierCount = c.multi ? 3 : 1;
    v.header.NeverStored = true;
    // Zeroed in each round, so that channels taken in an earlier case cannot pass for a result of
    // this one. The 7 boards below likewise match none of the expected counts.
    v.currentIn = v.voltageIn = v.holdOut = 0;
    v.amplBoards = 7;
    S().StimScale = 0.05;
    S().VmonScale = 0.1;
    v.testTrigMode = 1;
    // Puts the test trigger on the stimulus output on purpose; SyncSetupChannels must then turn
    // the trigger mode off.
    v.testTrigChannel = S().StimDa;
    AmplChannels::SyncSetupChannels();
    EXPECT_EQ(c.boards, v.amplBoards) << int(c.family);
    EXPECT_EQ(c.multi && c.family == 0, Ampl::MultiAmplifier()) << int(c.family);
    EXPECT_EQ(c.channelsTaken ? S().AdCurrent : 0, v.currentIn) << int(c.family);
    EXPECT_EQ(c.channelsTaken ? S().StimDa : 0, v.holdOut) << int(c.family);
    EXPECT_EQ(v.currentIn, AmplChannels::MonitorAd());
    if (c.family == 0) {
      // The setting is the reciprocal of the amplifier's scale: 1 / 0.05 = 20.
      EXPECT_DOUBLE_EQ(20, v.vcStimScale);
      EXPECT_EQ(1e-9, v.ccStimScale);
      EXPECT_EQ(0.1, v.vmonInScale);
      EXPECT_EQ(0, v.testTrigMode);  // the test trigger may not use the stimulus output
    }
  }
  PState::SetAmplKind(0);
  AmplTypes::Description().MultiAmplifier = 0;
  AmplTypes::Description().AmplifierCount = 1;
  Ampl::SetMultiAmplifier(false);
}

TEST_F(AmplChannelsTest, TraceScalingWithTheBoardClosedAndOpen) {
  Settings::Values& v = Settings::values();
  v.currentIn = 6;
  v.vmonInScale = 0.1;
  // The table lists the output channels first, so input 6 sits at kDacChannels + 6.
  SetupDialog::IoChannel& io = SetupDialog::IoChannelTable()[Settings::kDacChannels + 6];
  io.factor = 2e-9;
  io.offset = 0.5;
  const double c = Boards::AdcScale(6);
  double factor = 0, offset = 0;
  AmplChannels::ChannelScaling(true, 6, factor, offset, false);
  // The first call divides the factor by the converter's scale and multiplies the offset by the
  // channel factor: 0.5 * 2e-9 = 1e-9. The second call, with both flags reversed, leaves the
  // factor at 2e-9 and multiplies the offset by the converter's scale instead.
  EXPECT_DOUBLE_EQ(2e-9 / c, factor);
  EXPECT_DOUBLE_EQ(0.5 * 2e-9, offset);
  AmplChannels::ChannelScaling(false, 6, factor, offset, true);
  EXPECT_DOUBLE_EQ(2e-9, factor);
  EXPECT_DOUBLE_EQ(0.5 * c, offset);
  Boards::Close();
  AmplChannels::ChannelScaling(true, 6, factor, offset, false);
  // With the board closed the channel table no longer counts: neither its 2e-9 nor its 0.5
  // appears, and the factor is built from vmonInScale. The converter's scale is read again here
  // rather than taken from c, which was read with the board open.
  EXPECT_DOUBLE_EQ(1e-8 * 0.1 / Boards::AdcScale(6), factor);
  EXPECT_EQ(0.0, offset);
}

TEST_F(AmplChannelsTest, AutoRangeStepsDownAboveEightyAndUpBelowTenPercent) {
  KorvControl::SetGainRange(1);
  KorvControl::SetGainStep(2);
  Flush();
  // The input that just fills the converter at this gain. Each case below sets the same range and
  // step again, so its fraction refers to this one limit.
  const double limit = Boards::AdcMaxVolts() / S().Gain;
  struct Case {
    double fraction;
    // 0 means no step taken yet, 1 going down, 2 going up. Once a direction is set the loop may
    // not reverse, which stops it from swinging between two gains.
    int32_t direction;
    bool started;
    int32_t itemChange;
    int32_t directionAfter;
  } const cases[] = {
      {0.9, 0, false, -1, 1},   // first step down
      {0.9, 1, true, -1, 1},    // keeps going down
      {0.9, 2, true, 0, 2},     // a loop that went up never comes down
      {0.05, 0, false, +1, 2},  // first step up
      {0.05, 1, true, 0, 1},    // a loop that went down never goes up again
      {0.5, 0, false, 0, 0},    // in range: nothing
  };
  for (const Case& c : cases) {
    KorvControl::SetGainRange(1);
    KorvControl::SetGainStep(2);
    const int32_t before = MonitorUnits::GainItem();
    // AutoRangeStep changes both by reference, so each case works on copies.
    int32_t direction = c.direction;
    bool started = c.started;
    const bool changed = AmplChannels::AutoRangeStep(c.fraction * limit, direction, started);
    EXPECT_EQ(c.itemChange != 0, changed) << c.fraction << " " << c.direction;
    EXPECT_EQ(before + c.itemChange, MonitorUnits::GainItem()) << c.fraction << " " << c.direction;
    EXPECT_EQ(c.directionAfter, direction);
    // Set even when the gain stays, as in the case at half the limit: it tells that a step was
    // judged, not that the gain moved.
    EXPECT_TRUE(started);
  }
  // A gain of 0 gives no limit: nothing changes, nothing is stored.
  S().Gain = 0;
  int32_t direction = 0;
  bool started = false;
  EXPECT_FALSE(AmplChannels::AutoRangeStep(1e-9, direction, started));
  EXPECT_FALSE(started);
  EXPECT_EQ(0, direction);
}

TEST_F(AmplChannelsTest, AutoRangeLoopEndsAtOnceInRangeAndWithinItsTimeWhenStepping) {
  // Static because the captureless hook reads it; the test changes it between the two runs to move
  // the simulated input.
  static double current = 0;
  AmplChannels::procs().currentInputVolts = [] { return current; };
  AmplChannels::procs().refreshMonitors = [] {};
  Settings::Values& v = Settings::values();
  v.currentIn = 6;
  SetupDialog::IoChannel& io = SetupDialog::IoChannelTable()[Settings::kDacChannels + 6];
  io.offset = 0;
  io.factor = 1;  // the reading is taken as amperes
  KorvControl::SetGainRange(1);
  KorvControl::SetGainStep(2);
  // Half the limit lies between the 10 and 80 percent bounds, so the loop must leave the gain
  // alone and return before a first 0.2 s wait.
  current = 0.5 * Boards::AdcMaxVolts() / S().Gain;
  const int32_t item = MonitorUnits::GainItem();
  double start = DateTime::Now();
  EXPECT_TRUE(AmplChannels::AutoRangeLoop());
  EXPECT_EQ(item, MonitorUnits::GainItem());
  EXPECT_LT(DateTime::Now() - start, 0.2);

  // A reading far above every range: the gain keeps stepping down, each step waiting 0.2 s,
  // until the loop's 0.6 s are over.
  KorvControl::SetGainRange(2);
  // Starts from a higher gain than the first run, so that there are several steps below it to go
  // down through.
  KorvControl::SetGainStep(5);
  current = 1.0;
  const int32_t high = MonitorUnits::GainItem();
  start = DateTime::Now();
  EXPECT_TRUE(AmplChannels::AutoRangeLoop());
  // Counted in items of the gain list, where a step across the separator moves by two.
  const int32_t steps = high - MonitorUnits::GainItem();
  EXPECT_GE(steps, 1);
  EXPECT_LE(steps, 5);  // 4 steps plus the separator entry skipped
  // At least one step's 0.2 s, read on the program's clock: whole milliseconds on a large base,
  // so a difference of exactly 0.2 s may come out a rounding below it.
  EXPECT_GE(DateTime::Now() - start, 0.2 - 1e-6);
}

}  // namespace

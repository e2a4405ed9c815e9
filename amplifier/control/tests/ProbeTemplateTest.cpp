// The probe selector template: numbering of probes and dialog items, activity flags, stepping
// through positions, the visit order of ForAllProbes, the per-probe stimulus parameter and the
// solution data, on a small stand-in for the amplifier layer's state store.
#include "amplifier/control/ProbeTemplate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "base/ServiceHooks.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"

namespace {

// The amplifiers' stored states and the switching the channel table would do.
struct ProbeTemplateAmps {
  // The links index this array with the amplifier number. Eight entries match the count that
  // CountsAreLimitedToTheItemNumbering expects the template to stop at.
  AmplSettingsRec state[8] = {};
  int32_t current = 0;
  int32_t probes = 4, amplifiers = 2;
  bool acquiring = false;
  // Indexed directly by parameter number, with no range check in the links, so a test may use
  // targets 0 to 10 only.
  double pool[11] = {};
  std::vector<std::pair<int, int>> visits;
};
// The links and hooks set up below are lambdas without captures, so they can reach the amplifiers'
// state only through an accessor like this one, not through the fixture object.
ProbeTemplateAmps& ProbeTemplateA() {
  static ProbeTemplateAmps a;
  return a;
}
std::string& ProbeTemplateErrors() {
  static std::string e;
  return e;
}

class ProbeTemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The static state outlives a test. Assigning a fresh struct brings back 4 positions, 2
    // amplifiers, amplifier 0 current, not acquiring and a zeroed pool.
    ProbeTemplateA() = ProbeTemplateAmps{};
    ProbeTemplateErrors().clear();
    ServiceHooks::Table t{};
    // Messages are joined with a newline after each, so one string comparison checks their text,
    // number and order.
    t.writeError = [](const char* s) { ProbeTemplateErrors() += std::string(s) + "\n"; };
    ServiceHooks::Install(t);
    for (int a = 0; a < 8; ++a) {
      ProbeTemplateA().state[a].AmplifierNumber = uint8_t(a);
      // Gives each amplifier a DA number of its own. A channel record with daChannel 0 therefore
      // belongs to amplifier 0, which ProbeParameterReplacesTheTargetOnlyWhileGenerated relies on.
      ProbeTemplateA().state[a].StimDa = int16_t(a);
    }
    ProbeTemplate::Links& l = ProbeTemplate::links();
    // Emptying the table first also removes links that are not set again below, such as the
    // solutionPoolOpen that SolutionTargets installs.
    l = ProbeTemplate::Links{};
    l.probesSetup = [] { return ProbeTemplateA().probes; };
    l.amplifiersSetup = [] { return ProbeTemplateA().amplifiers; };
    l.amplifierState = [](int32_t a) -> AmplSettingsRec* { return a < ProbeTemplateA().amplifiers ? &ProbeTemplateA().state[a] : nullptr; };
    l.currentAmplifier = [] { return ProbeTemplateA().current; };
    l.currentSelectorPosition = [] { return int32_t(ProbeTemplateA().state[ProbeTemplateA().current].SelectorPosition); };
    // Moves one amplifier only; the others keep their stored position. A test can thus tell
    // whether the template switched every amplifier or just the current one.
    l.switchAmplifier = [](int32_t a, int32_t p) {
      ProbeTemplateA().current = a;
      ProbeTemplateA().state[a].SelectorPosition = uint8_t(p);
    };
    l.acquiring = [] { return ProbeTemplateA().acquiring; };
    l.paramValue = [](int32_t n) { return ProbeTemplateA().pool[n]; };
    l.setParamValue = [](int32_t n, double v) { ProbeTemplateA().pool[n] = v; };
    // Comes after the links are filled, so that whatever InitModule and Reset ask for is answered
    // by this test's state.
    ProbeTemplate::InitModule();
    ProbeTemplate::Reset();
  }
  void TearDown() override {
    ProbeTemplate::links() = ProbeTemplate::Links{};
    ProbeTemplate::Reset();
    ServiceHooks::InstallDefault();
  }
  // The counts must be stored before SetUp, which reads them through the links. A failing
  // ASSERT_TRUE leaves this helper only; the calling test would still run on.
  static void SetUpWith(int amplifiers, int probes) {
    ProbeTemplateA().amplifiers = amplifiers;
    ProbeTemplateA().probes = probes;
    ASSERT_TRUE(ProbeTemplate::SetUp());
  }
  Stim::SequenceRec seq{};
  // Writes just the first byte of htTemplate and leaves the rest of the zeroed record alone. The
  // tests that expect probe handling on a sequence pass 1.
  void Mode(uint8_t m) { std::memcpy(&seq.htTemplate, &m, 1); }
};

TEST_F(ProbeTemplateTest, ItemNumbersLabelsAndKeys) {
  SetUpWith(2, 4);
  // Amplifiers count from 0 here and positions from 1, so (1, 3) is the second amplifier at its
  // third position.
  EXPECT_EQ(ProbeTemplate::SetProbeItem(1, 3), 181);
  char text[64];
  ProbeTemplate::SetProbeLabel(1, 3, text, sizeof text);
  // Probe numbers run over the amplifiers first, then over the positions: (3 - 1) * 2 amplifiers +
  // 1 + 1 = 6.
  EXPECT_STREQ(text, "Probe 6");
  char name[32];
  ProbeTemplate::ProbeItemName("SetProbe", 1, 3, name, sizeof name);
  ProbeTemplate::ItemKey(name, text, sizeof text);
  // The key's digits are the amplifier counted from 1 and the position in two digits: amplifier 1
  // at position 3 gives 203, amplifier 0 at position 16 gives 116.
  EXPECT_STREQ(text, "ProbeSelector_SetProbe203");
  ProbeTemplate::ProbeItemName("ActProbe", 0, 16, name, sizeof name);
  EXPECT_STREQ(name, "ActProbe116");
  EXPECT_EQ(ProbeTemplate::ActProbeItem(0, 1), 3);
  EXPECT_EQ(ProbeTemplate::ParamItem(7, 16), 442);   // the last Param before the ParamH items
  // Lies 128 above the last Param item, one ParamH item for each of the 8 * 16 possible probes.
  EXPECT_EQ(ProbeTemplate::ParamHItem(7, 16), 570);
  EXPECT_TRUE(ProbeTemplate::ShowsAmplifierBoxes());
  EXPECT_EQ(ProbeTemplate::KorvItem(1), 148);
}

TEST_F(ProbeTemplateTest, OneAmplifierShowsTheLabelAndHidesTheColumnItems) {
  SetUpWith(1, 4);
  EXPECT_FALSE(ProbeTemplate::ShowsAmplifierBoxes());
  EXPECT_FALSE(ProbeTemplate::ShowsPositionRow());
  // A single amplifier is shown by the label item 155, whereas with two amplifiers KorvItem(1) is
  // 148. The item number therefore depends on the count given to SetUp.
  EXPECT_EQ(ProbeTemplate::KorvItem(0), 155);
  EXPECT_EQ(ProbeTemplate::ProbeNumber(0, 3), 3);   // probe numbers equal positions
}

TEST_F(ProbeTemplateTest, CountsAreLimitedToTheItemNumbering) {
  // The links report 12 and 40 unchanged; the template itself cuts them to 8 and 16. The highest
  // probe number is then (16 - 1) * 8 + 7 + 1 = 128.
  SetUpWith(12, 40);
  EXPECT_EQ(ProbeTemplate::AmplifierCount(), 8);
  EXPECT_EQ(ProbeTemplate::PositionCount(), 16);
  EXPECT_EQ(ProbeTemplate::ProbeNumber(7, 16), 128);
}

TEST_F(ProbeTemplateTest, WithoutAProbeSelectorEveryProbeIsActiveAndNothingIsReplaced) {
  // SetUp still returns true with no positions, as SetUpWith asserts; only IsSetUp tells that
  // there is no selector.
  SetUpWith(2, 0);
  Mode(1);
  EXPECT_FALSE(ProbeTemplate::IsSetUp());
  EXPECT_TRUE(ProbeTemplate::ProbeActive(&seq, 1, 3));
  ProbeTemplate::SetTargetParam(2);
  ProbeTemplate::SetParamValue(1, 0.05);
  Stim::ChannelRec ch{};
  ProbeTemplateA().pool[2] = 0.01;
  // A target and a probe value are both set, yet the callback's own 0.01 comes back, because
  // without a selector nothing is put in place of the pool value.
  const double v = ProbeTemplate::SegmentValue(&seq, &ch, 3, [](void*) { return ProbeTemplateA().pool[2]; }, nullptr);
  EXPECT_DOUBLE_EQ(v, 0.01);
  Puls::TraceRec trace{};
  ProbeTemplate::ApplySolutions(&trace, 1);
  EXPECT_EQ(trace.InternalSolution, 0);
}

TEST_F(ProbeTemplateTest, ActivityFlagsStayConsistent) {
  SetUpWith(2, 4);
  Mode(1);
  // The flag calls take the position as an index from 0, while ProbeActive takes it from 1. Index
  // 2 here is the position 3 asked for below.
  ProbeTemplate::SetProbeFlag(0, 2, false);
  // Amplifier 1 still has its probe on at this position. The position goes off only when the last
  // of its probes does.
  EXPECT_TRUE(ProbeTemplate::PositionFlag(2));
  ProbeTemplate::SetProbeFlag(1, 2, false);
  EXPECT_FALSE(ProbeTemplate::PositionFlag(2));
  EXPECT_FALSE(ProbeTemplate::ProbeActive(&seq, 1, 3));
  // Switching the amplifier off clears its probe flags and disables its probes at all four
  // positions, not only the one cleared above.
  ProbeTemplate::AmplifierFlagChanged(1, false);
  for (int j = 0; j < 4; ++j) {
    EXPECT_FALSE(ProbeTemplate::ProbeFlag(1, j));
    EXPECT_FALSE(ProbeTemplate::ProbeEnabled(1, j));
  }
  ProbeTemplate::SetAllProbes(true);
  EXPECT_TRUE(ProbeTemplate::ProbeFlag(0, 2));
  EXPECT_FALSE(ProbeTemplate::ProbeFlag(1, 0));   // its amplifier is off
  // Clearing all probes does not lock amplifier 0 out: the next SetAllProbes(true) turns its
  // probes on again.
  ProbeTemplate::SetAllProbes(false);
  ProbeTemplate::SetAllProbes(true);
  EXPECT_TRUE(ProbeTemplate::ProbeFlag(0, 0));
}

TEST_F(ProbeTemplateTest, NextPositionWrapsToTheFirstActivePosition) {
  SetUpWith(2, 4);
  EXPECT_EQ(ProbeTemplate::CurrentPosition(), 1);
  ProbeTemplate::SetPositionFlag(0, false);
  // SetPosition takes an index from 0 and the stored SelectorPosition counts from 1, so 3 becomes
  // 4, on both amplifiers.
  ProbeTemplate::SetPosition(3);
  EXPECT_EQ(ProbeTemplateA().state[0].SelectorPosition, 4);
  EXPECT_EQ(ProbeTemplateA().state[1].SelectorPosition, 4);
  // From position 4 the search wraps round, passes position 1, which was switched off above, and
  // stops at 2.
  ProbeTemplate::NextPosition();
  EXPECT_EQ(ProbeTemplate::CurrentPosition(), 2);
  for (int j = 0; j < 4; ++j)
    if (j != 1)
      ProbeTemplate::SetPositionFlag(j, false);
  ProbeTemplate::NextPosition();   // only the current one is active: set again
  EXPECT_EQ(ProbeTemplate::CurrentPosition(), 2);
  ProbeTemplate::SetPositionFlag(1, false);
  ProbeTemplate::NextPosition();   // none active: nothing changes
  EXPECT_EQ(ProbeTemplate::CurrentPosition(), 2);
  // With every position off there is nowhere to move to, so the call reports false.
  EXPECT_FALSE(ProbeTemplate::PositionEntered(1));
  ProbeTemplate::SetPositionFlag(2, true);
  EXPECT_TRUE(ProbeTemplate::PositionEntered(1));   // an inactive position moves on
  EXPECT_EQ(ProbeTemplate::CurrentPosition(), 3);
}

TEST_F(ProbeTemplateTest, ForAllProbesVisitOrder) {
  SetUpWith(2, 3);
  ProbeTemplate::SetPosition(1);
  // The visit order depends on the amplifier that is current at the start, so it is fixed here
  // after SetPosition may have changed it.
  ProbeTemplateA().current = 0;
  ProbeTemplateA().visits.clear();
  ProbeTemplate::ForAllProbes([] { ProbeTemplateA().visits.emplace_back(ProbeTemplateA().current, ProbeTemplateA().state[ProbeTemplateA().current].SelectorPosition); });
  // The starting amplifier first visits its other positions, 1 and 3. Amplifier 1 then goes
  // through 1 to 3 and returns to its start position 2, and amplifier 0 at position 2 comes last.
  // The callback therefore runs seven times for six probes, with (1, 2) met twice.
  const std::vector<std::pair<int, int>> expected = {{0, 1}, {0, 3}, {1, 1}, {1, 2}, {1, 3}, {1, 2}, {0, 2}};
  EXPECT_EQ(ProbeTemplateA().visits, expected);
}

TEST_F(ProbeTemplateTest, ItemsFrom162AreRefusedWhileAcquiring) {
  SetUpWith(2, 4);
  ProbeTemplateA().acquiring = true;
  // True means refused. Item 3 is an activity box and stays usable, so it adds no message; the two
  // refused items write one each.
  EXPECT_FALSE(ProbeTemplate::ItemGuard(3));
  EXPECT_TRUE(ProbeTemplate::ItemGuard(181));
  EXPECT_TRUE(ProbeTemplate::ItemGuard(307));
  EXPECT_EQ(ProbeTemplateErrors(), " ## Cannot set Probe Selector while acquiring. ## \n"
                      " ## Cannot set Probe Selector while acquiring. ## \n");
}

TEST_F(ProbeTemplateTest, ProbeParameterReplacesTheTargetOnlyWhileGenerated) {
  SetUpWith(2, 4);
  Mode(1);
  ProbeTemplate::SetPosition(1);   // probe 3 is amplifier 0 at position 2
  ProbeTemplate::SetTargetParam(2);
  ProbeTemplate::SetParamValue(3, 0.05);
  ProbeTemplateA().pool[2] = -0.07;
  Stim::ChannelRec ch{};
  ch.daChannel = 0;
  // Reads the pool at the moment it is called, so its result shows what the pool held while the
  // segment was being generated.
  auto compute = [](void*) { return ProbeTemplateA().pool[2]; };
  // Segment parameter 3 stands for target parameter 2, one higher. The probe's 0.05 is in the pool
  // during the callback, and the line below finds the old -0.07 back.
  EXPECT_DOUBLE_EQ(ProbeTemplate::SegmentValue(&seq, &ch, 3, compute, nullptr), 0.05);
  EXPECT_DOUBLE_EQ(ProbeTemplateA().pool[2], -0.07);
  EXPECT_DOUBLE_EQ(ProbeTemplate::SegmentValue(&seq, &ch, 2, compute, nullptr), -0.07);   // parameter 1
  // Target 0 means no parameter is replaced, although probe 3 still has its value.
  ProbeTemplate::SetTargetParam(0);
  EXPECT_DOUBLE_EQ(ProbeTemplate::SegmentValue(&seq, &ch, 3, compute, nullptr), -0.07);
}

TEST_F(ProbeTemplateTest, SolutionTargets) {
  SetUpWith(2, 4);
  char msg[80] = {};
  struct Case {
    // Target 0 addresses several probes at once, 1 to 128 a single one; 129 and -1 lie just
    // outside.
    int target;
    bool ok;
  } cases[] = {{0, true}, {128, true}, {129, false}, {-1, false}};
  for (const Case& c : cases) {
    // Emptied in each round, so that a refusal's text from an earlier case cannot pass for this
    // one's.
    msg[0] = 0;
    EXPECT_EQ(ProbeTemplate::SetSolutionIndex(c.target, 5, true, msg, sizeof msg), c.ok) << c.target;
    EXPECT_STREQ(msg, c.ok ? "" : "Target-Trace of Solution-Index out-of-bounds");
    EXPECT_EQ(ProbeTemplate::SetSolutionValue(c.target, 0.1, false, "KCl", msg, sizeof msg), c.ok);
  }
  EXPECT_STREQ(msg, "Target-Trace of Solution-Value out-of-bounds");
  EXPECT_EQ(ProbeTemplate::SolutionIndex(4, true), 5);   // target 0 set 1..4
  EXPECT_EQ(ProbeTemplate::SolutionIndex(5, true), 0);
  Puls::TraceRec trace{};
  ProbeTemplate::ApplySolutions(&trace, 2);
  // Index 5 was stored with the flag true and arrives as the internal solution; the value 0.1 and
  // the name were stored with false and arrive as the external one.
  EXPECT_EQ(trace.InternalSolution, 5);
  EXPECT_DOUBLE_EQ(trace.ExternalSolutionValue, 0.1);
  EXPECT_STREQ(trace.ExternalSolutionName, "KCl");
  ProbeTemplate::links().solutionPoolOpen = [] { return true; };
  // Target 1 is in range, so the refusal can come only from the open pool.
  EXPECT_FALSE(ProbeTemplate::SetSolutionValue(1, 0.2, true, "x", msg, sizeof msg));
  EXPECT_STREQ(msg, "Solution-Value not allowed when Solution-Base is open");
}

}  // namespace

// The HT-Template run: merging a later position's sweep into the one before (on the tree
// engine with a small test tree: its groups stand for sweeps, its sweeps for traces, a
// negative value marking a leak trace), the counters of a mode-1 cycle, and the labels.
#include "amplifier/control/HTTemplate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/ServiceHooks.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"
#include "trees/tests/TestTree.h"

namespace {

using testtree::TestTree;

// The hooks set in SetUp() are lambdas without captures, so they reach the running test's tree
// through this pointer. It is valid between SetUp() and TearDown() and null otherwise.
TestTree*& Current() {
  static TestTree* t = nullptr;
  return t;
}
// Countdown for the insertCopy hook: 0 lets each copy through, n makes the nth call from now fail.
// With 2, the first call lowers it to 1 and copies, the second lowers it to 0 and returns false;
// later calls copy again.
int& FailAt() {
  static int n = 0;
  return n;
}
std::string& HTTemplateErrors() {
  static std::string e;
  return e;
}

struct HTTemplateAmps {
  AmplSettingsRec state[8] = {};
  int32_t current = 0;
};
HTTemplateAmps& HTTemplateA() {
  static HTTemplateAmps a;
  return a;
}

// Runs the template engine with one amplifier and three positions by default. SetUp() wires the
// engine's tree hooks to the test tree and its amplifier links to HTTemplateA(), then sets mode 1.
// A test that needs other counts changes the links and repeats Reset() and SetUp().
class HTTemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Current() = &tree;
    FailAt() = 0;
    HTTemplateErrors().clear();
    // The records and counters are function statics that outlive a test, so each test starts them
    // afresh.
    HTTemplateA() = HTTemplateAmps{};
    ServiceHooks::Table t{};
    t.writeError = [](const char* s) { HTTemplateErrors() += std::string(s) + "\n"; };
    ServiceHooks::Install(t);
    ProbeTemplate::TreeOps& o = ProbeTemplate::treeOps();
    // Back to the defaults first, so that a hook left from an earlier test cannot stay in force.
    o = ProbeTemplate::TreeOps{};
    o.insertCopy = [](TreeNode s, TreeNode p, int32_t i) {
      // The test for > 0 comes first and keeps the countdown from running below zero when no
      // failure is wanted.
      if (FailAt() > 0 && --FailAt() == 0)
        return false;
      return Current()->insertCopy(s, p, i);
    };
    o.removeNode = [](TreeNode& n) { Current()->removeNode(n); };
    o.setStored = [](TreeNode n, bool on) { Current()->setStoreFlag(n, on); };
    o.isLeak = [](TreeNode n) { return testtree::sweep(n)->value < 0; };
    o.inFile = [](TreeNode) { return false; };
    o.markChannelsActive = [](TreeNode, TreeNode, bool) {};
    o.fileSequence = [](TreeNode node, bool) -> TreeNode { return node; };
    ProbeTemplate::Links& l = ProbeTemplate::links();
    l = ProbeTemplate::Links{};
    l.probesSetup = [] { return 3; };
    l.amplifiersSetup = [] { return 1; };
    // Only amplifier 0 exists here; a higher index gives null.
    l.amplifierState = [](int32_t a) -> AmplSettingsRec* { return a < 1 ? &HTTemplateA().state[a] : nullptr; };
    l.currentAmplifier = [] { return HTTemplateA().current; };
    l.currentSelectorPosition = [] { return int32_t(HTTemplateA().state[0].SelectorPosition); };
    l.switchAmplifier = [](int32_t a, int32_t p) { HTTemplateA().state[a].SelectorPosition = uint8_t(p); };
    ProbeTemplate::InitModule();
    ProbeTemplate::Reset();
    // The links must be in place by now, as the probe and amplifier counts are given through them.
    ASSERT_TRUE(ProbeTemplate::SetUp());
    Mode(1);
    series = tree.addGroup("S", 1);
  }
  void TearDown() override {
    // The hooks lead to the fixture's tree, which is destroyed after this, so they are taken out
    // first.
    ProbeTemplate::treeOps() = ProbeTemplate::TreeOps{};
    ProbeTemplate::links() = ProbeTemplate::Links{};
    ProbeTemplate::Reset();
    ServiceHooks::InstallDefault();
    Current() = nullptr;
  }
  // Writes the mode as a raw byte, whatever type the field is declared with.
  void Mode(uint8_t m) { std::memcpy(&seq.htTemplate, &m, 1); }
  // A sweep (a group of the test tree) with traces: id > 0 recorded, id < 0 leak.
  TreeNode Sweep(const char* label, std::vector<int> ids) {
    TreeNode s = tree.addGroup(label, 0);
    tree.setStoreFlag(s, true);
    for (int id : ids) {
      // The id becomes the trace's count and its sign the value: -12 gives count 12 with value
      // -1.0, which the isLeak hook reads as a leak.
      TreeNode t = tree.addSweep(s, id < 0 ? -id : id, id < 0 ? -1.0 : 1.0);
      tree.setStoreFlag(t, true);
    }
    return s;
  }
  // Names the traces of a sweep in tree order, so that one comparison checks order, identity and
  // store flags. Count 1 gives "A" and 12 gives "L"; a "#" in front means not stored. The letters
  // hold for counts 1 to 26.
  static std::vector<std::string> Traces(TreeNode s) {
    std::vector<std::string> out;
    for (int i = 1; i <= Tree::childCount(s); ++i) {
      TreeNode t = Tree::childNode(s, i);
      std::string name(1, char('A' + testtree::sweep(t)->count - 1));
      if (!Tree::nodeStoreFlag(t))
        name = "#" + name;
      out.push_back(name);
    }
    return out;
  }
  TestTree tree{4};
  TreeNode series = nullptr;
  Stim::SequenceRec seq{};
};

// A = 1, B = 2, C = 3, L = 12, M = 13.
TEST_F(HTTemplateTest, MergeSweepKeepsRecordedBeforeLeakTraces) {
  TreeNode src = Sweep("src", {1, 2, -12});
  TreeNode dst = Sweep("dst", {3, -13});
  ASSERT_TRUE(ProbeTemplate::MergeSweep(src, dst));
  // A and B go in behind C but ahead of the leak M, and the leak L goes to the end. The recorded
  // traces of both sweeps so stay together in front of the leaks.
  EXPECT_EQ(Traces(dst), (std::vector<std::string>{"C", "A", "B", "M", "L"}));
  // The source keeps its traces; they only lose their store flag, since the copies now count.
  EXPECT_EQ(Traces(src), (std::vector<std::string>{"#A", "#B", "#L"}));
  EXPECT_EQ(Tree::nodeLabel(dst), QByteArray("src"));
}

TEST_F(HTTemplateTest, AFailedMergeLeavesBothSweepsAsTheyWere) {
  TreeNode src = Sweep("src", {1, 2, -12});
  TreeNode dst = Sweep("dst", {3, -13});
  // Three traces mean three copies, so each possible point of failure is tried. With 3, A and B
  // are already in the destination and must be taken out again. The same two sweeps serve all
  // passes, so an incomplete undo would also upset the next pass.
  for (int failAt : {1, 2, 3}) {
    FailAt() = failAt;
    HTTemplateErrors().clear();
    EXPECT_FALSE(ProbeTemplate::MergeSweep(src, dst)) << failAt;
    EXPECT_EQ(HTTemplateErrors(), " ## HT-Template: Error merging traces to preceding sweep. ## \n");
    EXPECT_EQ(Traces(dst), (std::vector<std::string>{"C", "M"})) << failAt;
    EXPECT_EQ(Traces(src), (std::vector<std::string>{"A", "B", "L"})) << failAt;
    EXPECT_EQ(Tree::nodeLabel(dst), QByteArray("dst"));
  }
}

TEST_F(HTTemplateTest, ModeOneCycleOverThreePositions) {
  ProbeTemplate::RunValues run;
  ASSERT_TRUE(ProbeTemplate::StartSeries(&seq, run));
  EXPECT_EQ(run.start, 1);
  EXPECT_EQ(run.sweepCount, 3);
  EXPECT_EQ(run.mergeCounter, 1);
  Stim::SequenceRec file = seq;
  std::vector<TreeNode> sweeps;
  bool more = false;
  // Expected state after each sweep. The position moves to 2, then 3, then back to 1, where the
  // cycle ends and no further sweep is asked for.
  struct Step {
    int counter;
    bool more;
    int sweeps;
    int position;
  } steps[] = {{2, true, 1, 2}, {3, true, 1, 3}, {4, false, 1, 1}};
  // Counts up with the sweeps, so the traces are named A, B and C in the final check.
  int id = 1;
  for (const Step& st : steps) {
    TreeNode sw = nullptr;
    {
      TreeNode s = tree.newNode(series);
      tree.setStoreFlag(s, true);
      TreeNode t = tree.addSweep(s, id++, 1.0);
      tree.setStoreFlag(t, true);
      sw = s;
    }
    ASSERT_TRUE(ProbeTemplate::EndOfSweep(&seq, &file, series, sw, run, more));
    EXPECT_EQ(run.mergeCounter, st.counter);
    EXPECT_EQ(more, st.more);
    // The new sweep was added to the series just before, so a count of 1 after the second and
    // third pass shows that it was merged into the first and removed.
    EXPECT_EQ(Tree::childCount(series), st.sweeps);
    EXPECT_EQ(ProbeTemplate::CurrentPosition(), st.position);
  }
  EXPECT_EQ(Traces(Tree::childNode(series, 1)), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(HTTemplateTest, OtherModesAndOnePositionDoNothing) {
  ProbeTemplate::RunValues run;
  // A value other than the start value 1, so that both a reset and a further step would show.
  run.mergeCounter = 2;
  TreeNode sw = Sweep("x", {1});
  // Starts true so that the first pass shows EndOfSweep() clearing it.
  bool more = true;
  for (uint8_t m : {uint8_t(0), uint8_t(2)}) {
    Mode(m);
    EXPECT_TRUE(ProbeTemplate::EndOfSweep(&seq, &seq, series, sw, run, more));
    EXPECT_FALSE(more);
    EXPECT_EQ(run.mergeCounter, 2);
  }
}

TEST_F(HTTemplateTest, NotStoredSeriesWithoutTargetMarksTheCurrentSeries) {
  Mode(2);
  ProbeTemplate::RunValues run;
  run.store = false;
  run.start = 1;
  run.seriesCount = 1;
  TreeNode s = series;
  tree.setNodeLabel(s, "Ser");
  bool more = true, finished = true;
  TreeNode sw = Sweep("x", {1});
  ProbeTemplate::SetPosition(2);   // the last position: the cycle ends here
  // With nullptr for the target, the not-stored mark falls on the series itself: "#" in front of
  // its label and its store flag cleared.
  ASSERT_TRUE(ProbeTemplate::EndOfSeries(&seq, &seq, s, nullptr, sw, run, false, more, finished));
  EXPECT_FALSE(more);
  EXPECT_EQ(Tree::nodeLabel(series), QByteArray("#Ser"));
  EXPECT_FALSE(Tree::nodeStoreFlag(series));
}

TEST_F(HTTemplateTest, Labels) {
  char label[32] = {};
  // Numbers are padded to two digits, 3 to "03", while 123 is kept whole. The "#" appears where
  // the first flag is false.
  ProbeTemplate::LabelTrace(&seq, label, sizeof label, true, false, true, false, 3);
  EXPECT_STREQ(label, "Vmon-03");
  ProbeTemplate::LabelTrace(&seq, label, sizeof label, false, true, false, true, 12);
  EXPECT_STREQ(label, "#Leak-12");
  ProbeTemplate::LabelTrace(&seq, label, sizeof label, true, false, false, true, 123);
  EXPECT_STREQ(label, "Imon-123");
  // Two amplifiers started at position 1, now at position 3.
  ProbeTemplate::Reset();
  ProbeTemplate::links().amplifiersSetup = [] { return 2; };
  ProbeTemplate::links().amplifierState = [](int32_t) -> AmplSettingsRec* { return nullptr; };
  ASSERT_TRUE(ProbeTemplate::SetUp());
  ProbeTemplate::SetPosition(2);
  // LabelSweep() fills only an empty label, so the trace label left from above has to go first.
  label[0] = 0;
  // Three positions with two amplifiers cover the probes 1 to 3 * 2 = 6.
  ProbeTemplate::LabelSweep(&seq, label, sizeof label, true, 1);
  EXPECT_STREQ(label, "1-6");
  ProbeTemplate::LabelSweep(&seq, label, sizeof label, false, 1);
  EXPECT_STREQ(label, "1-6");   // a labelled sweep keeps its label
}

TEST_F(HTTemplateTest, ProbeTableHoldsEveryProbe) {
  // Eight amplifiers at position 5 of 16: every channel keeps its own probe entry, also past
  // the 32nd probe number.
  ProbeTemplate::Reset();
  static AmplSettingsRec states[8] = {};
  for (int a = 0; a < 8; ++a) {
    states[a] = AmplSettingsRec{};
    states[a].AmplifierNumber = uint8_t(a);
    states[a].StimDa = int16_t(a);
    // Each amplifier gets its own holding, -0.01 to -0.08, so an entry mixed up between channels
    // shows.
    states[a].VHold = -0.01 * (a + 1);
  }
  ProbeTemplate::links().probesSetup = [] { return 16; };
  ProbeTemplate::links().amplifiersSetup = [] { return 8; };
  ProbeTemplate::links().amplifierState = [](int32_t a) -> AmplSettingsRec* { return &states[a]; };
  ProbeTemplate::links().currentAmplifier = [] { return HTTemplateA().current; };
  ProbeTemplate::links().currentSelectorPosition = [] { return int32_t(states[HTTemplateA().current].SelectorPosition); };
  ProbeTemplate::links().switchAmplifier = [](int32_t a, int32_t p) {
    // The current amplifier moves along with the switch, because the selector-position hook reads
    // the record of the current one.
    HTTemplateA().current = a;
    states[a].SelectorPosition = uint8_t(p);
  };
  ASSERT_TRUE(ProbeTemplate::SetUp());
  ProbeTemplate::SetPosition(4);
  // Amplifier 3 at position index 4, which is probe 4 * 8 + 3 + 1 = 36.
  ProbeTemplate::SetProbeFlag(3, 4, false);
  Stim::ChannelRec pool[8] = {}, file[8] = {};
  Stim::ChannelRec* pp[8];
  Stim::ChannelRec* fp[8];
  for (int i = 0; i < 8; ++i) {
    pool[i].daChannel = file[i].daChannel = int16_t(i);
    // The AD number differs from the DA number by 8, so exchanged fields would be noticed.
    file[i].adChannel = int16_t(i + 8);
    pool[i].write = file[i].write = true;
    pp[i] = &pool[i];
    fp[i] = &file[i];
  }
  ProbeTemplate::ClearProbeTable();
  EXPECT_EQ(ProbeTemplate::FillProbeTable(&seq, pp, fp, 8, true), 1);
  for (int a = 0; a < 8; ++a) {
    const int probe = 4 * 8 + a + 1;   // 33..40
    const int slot = ProbeTemplate::FindProbeSlot(probe);
    // Stops here if the probe has no entry, as the slot is used as an index below. The inactive
    // probe 36 is expected to have one too.
    ASSERT_GE(slot, 0) << probe;
    EXPECT_EQ(ProbeTemplate::ProbeSlot(slot).da, a);
    EXPECT_EQ(ProbeTemplate::ProbeSlot(slot).ad, a + 8);
    double h = 0;
    EXPECT_TRUE(ProbeTemplate::TraceHolding(&seq, probe, h));
    EXPECT_DOUBLE_EQ(h, -0.01 * (a + 1));
  }
  // A trace analysed on its channel: its probe's holding while the probe has an entry, else
  // the channel keeps its own.
  for (const auto& [probe, holding] : {std::pair<int, double>{35, -0.03}, {34, -0.02}, {5, 0.07}}) {
    Puls::TraceRec trace{};
    trace.AmplifierIndex = uint8_t(probe);
    Stim::ChannelRec channel{};
    // None of the amplifiers has this holding. Probe 35 is amplifier 2 and replaces it with -0.03,
    // while probe 5 has no entry and leaves it.
    channel.holding = 0.07;
    ProbeTemplate::TraceHolding(&trace, &seq, &channel);
    EXPECT_DOUBLE_EQ(channel.holding, holding) << probe;
  }
  EXPECT_FALSE(file[3].write);   // the inactive probe's channel
  EXPECT_TRUE(file[3].flags & 0x4000);
  EXPECT_TRUE(file[2].write);
  EXPECT_FALSE(file[2].flags & 0x4000);
  // One amplifier: nothing applies.
  ProbeTemplate::Reset();
  ProbeTemplate::links().amplifiersSetup = [] { return 1; };
  ASSERT_TRUE(ProbeTemplate::SetUp());
  EXPECT_EQ(ProbeTemplate::FillProbeTable(&seq, pp, fp, 8, true), 0);
}

}  // namespace

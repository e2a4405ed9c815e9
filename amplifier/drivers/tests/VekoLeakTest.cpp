// The two-electrode amplifier's hardware leak compensation: the leak DA samples against
// vectors worked out by hand from the scaling, for no shift, a delay and an advance, with
// segments that are not stored before and after the stored one; a shift that would run past
// the buffer and a response shorter than the sweep; and the leak channel's set-up and
// release in a stimulus sequence.
#include "amplifier/drivers/tests/VekoFixture.h"

#include <string>
#include <vector>

#include "acquisition/Boards.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/drivers/VekoLeak.h"
#include "amplifier/drivers/VekoPanel.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

namespace {

using VekoPanel::LeakScaling;
using VekoPanel::LeakSegment;

// k = 1 / (1 x -1) = -1, B = -1, gain = 1 / 1 x 1 x 1000 = 1000 codes per response unit,
// offset = (0 - 0.001) x 1000 = -1, the zero sample -1: response value i/1000 gives i - 1.
LeakScaling Scaling(double shift) {
  // The doubles are picked so the expected vectors can be worked out by hand. A shift is given in
  // seconds and counted in samples of 1e-5 s, so 2e-5 moves the response by two samples.
  LeakScaling s;
  s.leakCount = 1;
  s.leakSize = -1;
  s.probeGain = 1;
  s.testDacGain = 1;
  s.testDacOffset = 0.001;
  s.tcScale = 1;
  s.tcShift = shift;
  s.sampleInterval = 1e-5;
  s.dacPerVolt = 1000;
  return s;
}

// Runs one conversion over a fixed sweep of 2 samples not stored, 3 stored and 2 not stored. That
// makes 7 samples, so with 8 points the last sample lies behind every segment and must still be
// filled.
std::vector<int16_t> Write(const LeakScaling& s, int32_t responseLength, int32_t points) {
  const std::vector<LeakSegment> segments = {{2, false}, {3, true}, {2, false}};
  std::vector<float> response(static_cast<size_t>(responseLength));
  // Response value i is i/1000, which converts to code i - 1. The three stored samples therefore
  // read -1, 0, 1 when nothing cuts them off.
  for (int32_t i = 0; i < responseLength; ++i) response[size_t(i)] = float(i) / 1000;
  // The fill value 12345 can't come out of this scaling, so a sample left unwritten shows up in
  // the comparison just as an overrun shows up in the two guards.
  std::vector<int16_t> buffer(size_t(points) + 2, 12345);  // two guard samples
  VekoPanel::WriteLeakSamples(s, segments, response.data(), responseLength, buffer.data(), points);
  EXPECT_EQ(buffer[size_t(points)], 12345) << "written past the buffer";
  EXPECT_EQ(buffer[size_t(points) + 1], 12345) << "written past the buffer";
  // The guards are dropped so that callers compare the sweep's own points only.
  buffer.resize(size_t(points));
  return buffer;
}

// The stored segment starts at index 2. Without a shift, codes -1, 0, 1 land on indexes 2 to 4;
// two samples later they land on 4 to 6. Three samples earlier the first one would fall on index
// -1 and is lost, so the buffer begins with 0, 1. With 6 points and the delay of two, the code 1
// would fall on index 6 and is dropped. With a response of 2 values, index 4 has no source and
// takes the zero code.
TEST(VekoLeak, LeakSamplesFollowTheShiftAndTheStoredSegments) {
  const struct {
    const char* label;
    double shift;
    int32_t response, points;
    std::vector<int16_t> expected;
  } cases[] = {
      // Not stored before: the first converted value; after: the zero of the leak DA.
      {"no shift", 0, 10, 8, {-1, -1, -1, 0, 1, -1, -1, -1}},
      {"half a sample back rounds to none", -5e-6, 10, 8, {-1, -1, -1, 0, 1, -1, -1, -1}},
      {"two samples later", 2e-5, 10, 8, {-1, -1, -1, -1, -1, 0, 1, -1}},
      {"one sample earlier, from a segment not stored", -1e-5, 10, 8, {-1, -1, 0, 1, -1, -1, -1, -1}},
      {"three samples earlier, into the stored one", -3e-5, 10, 8, {0, 1, -1, -1, -1, -1, -1, -1}},
      {"a delay that runs past the sweep", 2e-5, 10, 6, {-1, -1, -1, -1, -1, 0}},
      {"a response shorter than the stored segment", 0, 2, 8, {-1, -1, -1, 0, -1, -1, -1, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Write(Scaling(c.shift), c.response, c.points), c.expected);
  }
  // Minus half a sample must come out as 0 and not -1. It is checked on the shift itself as well
  // as through the samples above.
  EXPECT_EQ(VekoPanel::LeakShift(Scaling(-5e-6)), 0);
}

// The response is divided by leak count times leak size, so a zero in either leaves nothing to
// divide by. The whole sweep must then hold the zero code, (0 - 0.001) x 1000 = -1, whatever the
// response contains.
TEST(VekoLeak, NoLeakProductGivesTheZeroOfTheLeakDa) {
  for (const auto& [count, size] : {std::pair<int32_t, double>{0, -0.25}, {1, 0.0}}) {
    LeakScaling s = Scaling(0);
    s.leakCount = count;
    s.leakSize = size;
    const std::vector<int16_t> v = Write(s, 10, 8);
    EXPECT_EQ(v, std::vector<int16_t>(8, -1)) << count << " " << size;
  }
}

// Adds a stimulus tree with one sequence to the simulated amplifier. Tests fill the sequence
// through AddChannel and read it back through Ch.
class VekoLeakSequenceTest : public VekoFixture {
 protected:
  void SetUp() override {
    VekoFixture::SetUp();
    VekoControl::Reset();
    VekoScale::Defaults();
    // A non-zero offset makes the correction visible: the leak channel's segment has to hold
    // -0.002 V to give zero output.
    VekoScale::Scale().TestDacOffset = 0.002;
    tree.reset(new StimTree("Stim"));
    TreeNode root = tree->newNode(nullptr);
    seq = tree->newNode(root);
    tree->initSequence(seq, "Leak");
    // The leak count must not be 0, or PrepareLeakComp refuses the sequence before it looks at
    // anything a test wants to see.
    Stim::seqRec(seq)->leaks = 4;
  }
  // The defaults describe a channel that can be compensated; a test changes one argument to make
  // it unsuitable.
  TreeNode AddChannel(int16_t da, uint8_t mode, double leakSize = -0.25) {
    TreeNode ch = tree->newChannel(seq);
    Stim::ChannelRec* c = Stim::chanRec(ch);
    c->daChannel = da;
    c->daMode = mode;
    c->leakSize = leakSize;
    // The time offset and the 0.03 V below differ from what a leak channel should hold, so a copy
    // that kept them is noticed.
    c->daTimeOffset = 1e-4;
    tree->newSegment(ch);
    Stim::segRec(Tree::childNode(ch, 1))->voltage = 0.03;
    return ch;
  }
  // Children are counted from 1, so Ch(1) is the first channel added and Ch(2) the second or the
  // copy.
  Stim::ChannelRec* Ch(int32_t i) { return Stim::chanRec(Tree::childNode(seq, i)); }
  std::unique_ptr<StimTree> tree;
  // Points at a node inside the tree, so it is of use only as long as this tree exists.
  TreeNode seq = nullptr;
};

// Prepare adds a second channel on the leak DA and marks it with the flag; End uses that mark to
// tell its own channel from the user's and switches the stimulus off. The copy must not inherit
// the recording settings of its source.
TEST_F(VekoLeakSequenceTest, AChannelIsCopiedForTheLeakDaAndFreedAtTheEnd) {
  const VekoStateRec& s = VekoControl::State();
  AddChannel(s.StimDac, Stim::AnalogOutput);
  // Recording, writing and leak storage are switched on at the source so that the checks on the
  // copy prove they were cleared, not merely never set.
  Ch(1)->adMode = Stim::AnalogInput;
  Ch(1)->write = true;
  Ch(1)->leakStore = 1;
  EXPECT_TRUE(VekoPanel::PrepareLeakComp(*tree, seq, false)) << "without leak mode";
  EXPECT_EQ(Tree::childCount(seq), 1);
  ASSERT_TRUE(VekoPanel::PrepareLeakComp(*tree, seq, true)) << Notebook();
  ASSERT_EQ(Tree::childCount(seq), 2);
  EXPECT_EQ(Ch(2)->daChannel, s.LeakDac);
  EXPECT_EQ(Ch(2)->daMode, Stim::AnalogOutput);
  EXPECT_EQ(Ch(2)->daTimeOffset, 0);
  EXPECT_STREQ(Ch(2)->daUnit, "V");
  EXPECT_NE(Ch(2)->flags & VekoPanel::kLeakChannelFlag, 0);
  const Stim::SegmentRec* seg = Stim::segRec(Tree::childNode(Tree::childNode(seq, 2), 1));
  // The 0.03 V of the source is replaced by the negated leak DA offset, 0.002 V here, so the
  // channel rests at a true zero until the leak samples are written.
  EXPECT_DOUBLE_EQ(seg->voltage, -0.002);
  EXPECT_EQ(seg->voltSource, 0);
  EXPECT_EQ(Ch(1)->daChannel, s.StimDac) << "the stimulus channel is left alone";
  EXPECT_EQ(Ch(2)->adMode, Stim::AdOff) << "the copy records nothing";
  EXPECT_FALSE(Ch(2)->write);
  EXPECT_EQ(Ch(2)->leakStore, 0);
  EXPECT_EQ(Ch(1)->adMode, Stim::AnalogInput);
  VekoPanel::EndLeakComp(seq, true);
  EXPECT_EQ(Ch(2)->daMode, Stim::NoStimulus);
}

// The user's own channel on the leak DA is used as it is, with no copy. A flag left over from an
// earlier run has to be cleared, because EndLeakComp would otherwise turn off a channel the user
// set up.
TEST_F(VekoLeakSequenceTest, AChannelAlreadyOnTheLeakDaIsKept) {
  const VekoStateRec& s = VekoControl::State();
  AddChannel(s.StimDac, Stim::AnalogOutput);
  AddChannel(s.LeakDac, Stim::AnalogOutput);
  Ch(2)->flags = VekoPanel::kLeakChannelFlag;
  ASSERT_TRUE(VekoPanel::PrepareLeakComp(*tree, seq, true));
  EXPECT_EQ(Tree::childCount(seq), 2);
  EXPECT_EQ(Ch(2)->flags & VekoPanel::kLeakChannelFlag, 0);
  VekoPanel::EndLeakComp(seq, true);
  EXPECT_EQ(Ch(2)->daMode, Stim::AnalogOutput);
}

// Each row breaks one condition and keeps the others valid, so the exact notebook line shows which
// check refused the series.
TEST_F(VekoLeakSequenceTest, SeriesThatCannotBeCompensatedAreRefused) {
  const VekoStateRec& s = VekoControl::State();
  const struct {
    const char* label;
    int16_t da;
    double leakSize;
    int32_t leaks;
    const char* line;
  } cases[] = {
      {"no stimulus on the stimulus DA", int16_t(s.StimDac + 1), -0.25, 4,
       " ## Hardware leak compensation: no stimulation on stimulus DAC. ## "},
      {"leak size 0", s.StimDac, 0, 4, " ## Hardware leak compensation: leak size cannot be zero. ## "},
      {"no leak pulses", s.StimDac, -0.25, 0,
       " ## Hardware leak compensation: leak count cannot be zero. ## "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The channels of the case before are freed, not only taken out of the sequence.
    for (int32_t i = 1; i <= Tree::childCount(seq); ++i) tree->freeBranch(Tree::childNode(seq, i));
    Tree::clearChildren(seq);
    Notebook().clear();
    AddChannel(c.da, Stim::AnalogOutput, c.leakSize);
    Stim::seqRec(seq)->leaks = c.leaks;
    EXPECT_FALSE(VekoPanel::PrepareLeakComp(*tree, seq, true));
    EXPECT_EQ(Notebook(), std::string(c.line) + "\n");
    // Only the channel added by the case itself remains; a refusal must come before the sequence
    // is changed.
    EXPECT_EQ(Tree::childCount(seq), 1) << "nothing added";
  }
}

// LeakSweep returns the index of the I-mon trace it redirected to the multiplexer input, or -1
// when it redirected none. The caller hands that index to SetLeakTraceChannel to put the I-mon
// channel back in the list. Phase 1 is a leak pulse; phase 2 is the main sweep, where the old
// multiplexer setting returns.
TEST_F(VekoLeakSequenceTest, TheLeakSweepReadsTheCurrentThroughTheMultiplexer) {
  VekoStateRec& s = VekoControl::State();
  // Any setting other than 2, the I-cel one, would do; it makes both the switch and the way back
  // visible.
  s.Mux = 10;
  VekoPanel::LeakSweepContext c;
  c.adChannels = {s.VmonAdc, s.ImonAdc, s.VcelAdc};
  c.phase = 1;
  EXPECT_EQ(VekoPanel::LeakSweep(c, false), -1) << "without leak mode";
  EXPECT_EQ(c.adChannels[1], s.ImonAdc);
  const int32_t trace = VekoPanel::LeakSweep(c, true);
  ASSERT_EQ(trace, 1);
  EXPECT_EQ(c.adChannels[1], s.MuxAdc);
  EXPECT_EQ(s.Mux, 2) << "the multiplexer on I-cel";
  VekoPanel::SetLeakTraceChannel(c, trace);
  EXPECT_EQ(c.adChannels[1], s.ImonAdc);
  c.phase = 2;
  EXPECT_EQ(VekoPanel::LeakSweep(c, true), -1);
  EXPECT_EQ(s.Mux, 10) << "set back for the main sweep";

  // Every leak pulse of a sweep reads through the multiplexer; the setting to go back to is the
  // one before the first pulse, not the I-cel setting the later ones find.
  s.Mux = 10;
  c.phase = 1;
  c.firstPulse = true;
  ASSERT_EQ(VekoPanel::LeakSweep(c, true), 1);
  VekoPanel::SetLeakTraceChannel(c, 1);
  // The multiplexer now stands at 2. Saving the setting again here would make the main sweep
  // return to 2 and not to 10.
  c.firstPulse = false;
  ASSERT_EQ(VekoPanel::LeakSweep(c, true), 1);
  EXPECT_EQ(c.adChannels[1], s.MuxAdc);
  VekoPanel::SetLeakTraceChannel(c, 1);
  c.phase = 2;
  VekoPanel::LeakSweep(c, true);
  EXPECT_EQ(s.Mux, 10) << "set back after two leak pulses";

  // A sweep without an I-mon trace redirects nothing.
  c.phase = 1;
  c.firstPulse = true;
  c.adChannels = {s.VmonAdc};
  EXPECT_EQ(VekoPanel::LeakSweep(c, true), -1);
  EXPECT_EQ(c.adChannels[0], s.VmonAdc);
}

// The current is the multiplexer voltage divided by the probe's volts per ampere and by the
// multiplexer gain. With gains 2 and 4 that is 8 times the sense resistance, and the factor is
// also divided by the AD scale handed in.
TEST_F(VekoLeakSequenceTest, StoredLeakTracesAreScaledByTheProbeAndMultiplexerGains) {
  VekoScaleRec& r = VekoScale::Scale();
  r.IcelProbeGain = 2;
  r.MuxGain = 4;
  r.MuxOffset = 0.01;
  const double probe = VekoScale::Consts().SenseResistance * 2;
  double factor = 0, offset = 0;
  ASSERT_TRUE(VekoPanel::ImonTraceScales(true, VekoControl::State().ImonAdc, 3.2e-4, factor, offset));
  EXPECT_DOUBLE_EQ(factor, 1 / probe / 4 / 3.2e-4);
  EXPECT_DOUBLE_EQ(offset, 0.01 / probe / 4);
  EXPECT_FALSE(VekoPanel::ImonTraceScales(false, VekoControl::State().ImonAdc, 3.2e-4, factor, offset));
  EXPECT_FALSE(VekoPanel::ImonTraceScales(true, VekoControl::State().VmonAdc, 3.2e-4, factor, offset));
  r.MuxGain = 0;
  EXPECT_FALSE(VekoPanel::ImonTraceScales(true, VekoControl::State().ImonAdc, 3.2e-4, factor, offset))
      << "an uncalibrated multiplexer gain gives no scale";
}

// The record says I-mon, but its samples came through the multiplexer, so the factor uses the
// multiplexer input's AD scale while the range stays that of I-mon. A float trace gets the range
// but keeps its factor.
TEST_F(VekoLeakSequenceTest, LeakTraceRecordsOnImonStoreTheMultiplexersSamples) {
  const VekoStateRec& s = VekoControl::State();
  VekoScaleRec& r = VekoScale::Scale();
  r.IcelProbeGain = 2;
  r.MuxGain = 4;
  const double probe = VekoScale::Consts().SenseResistance * 2;
  const struct {
    const char* label;
    bool leak;
    int16_t ad;
    uint8_t format;
    bool scaled;
    double factor;
  } cases[] = {
      {"a 16-bit leak trace on I-mon", true, s.ImonAdc, 0, true, 1 / probe / 4 / Boards::AdcScale(s.MuxAdc)},
      {"a float leak trace keeps its factor", true, s.ImonAdc, 2, true, 7},
      {"a main trace on I-mon", false, s.ImonAdc, 0, false, 7},
      {"a leak trace on V-mon", true, s.VmonAdc, 0, false, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Puls::TraceRec record{};
    record.AdcChannel = c.ad;
    record.DataFormat = c.format;
    // The 7 and the 3 are markers: a record that must be left alone still holds them afterwards.
    record.DataFactor = 7;
    record.YRange = 3;
    EXPECT_EQ(VekoPanel::ScaleImonTrace(&record, c.leak), c.scaled);
    EXPECT_DOUBLE_EQ(record.DataFactor, c.factor);
    EXPECT_DOUBLE_EQ(record.YRange, c.scaled ? legacy::Amplifier::AdRange(s.ImonAdc) : 3);
  }
  Puls::TraceRec record{};
  record.AdcChannel = s.ImonAdc;
  record.DataFactor = 7;
  r.MuxGain = 0;
  EXPECT_FALSE(VekoPanel::ScaleImonTrace(&record, true)) << "no gain, no scale";
  EXPECT_DOUBLE_EQ(record.DataFactor, 7);
}

}  // namespace

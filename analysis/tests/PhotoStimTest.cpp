// The photometry and imaging stimulus: the cycle checks, the number of cycles, the repetition of
// the cycle over a channel and the compression of the imaging ROI channels.
#include "analysis/PhotoStim.h"

#include "analysis/PhotoImaging.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"
#include "trees/Tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Stim;

// Kinds of photometry and imaging that the link functions report. Tests switch them in the middle,
// because they decide which rules a stimulus is held to.
int gStimPhoto = 1;
int gStimImaging = 0;
std::vector<std::string> gStimErrors, gStimBoxes;

// Gives each test its own tree with one empty sequence at a 1 ms sample interval, and parameters
// with known defaults. The links and parameters are shared by the whole process and are therefore
// set again each time.
class PhotoStimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gStimPhoto = 1;
        gStimImaging = 0;
        gStimErrors.clear();
        gStimBoxes.clear();
        PhotoImaging::Links& l = PhotoImaging::links();
        l = PhotoImaging::Links();
        l.photoKind = [] { return gStimPhoto; };
        l.imagingKind = [] { return gStimImaging; };
        l.writeError = [](const char* t) { gStimErrors.push_back(t); };
        l.ok = [](const char* t) { gStimBoxes.push_back(t); };
        PhotoImaging::PhotoParams p;
        PhotoImaging::SetDefaults(p, 1, false);   // dead time 2 ms
        PhotoImaging::Params() = p;
        tree = std::make_unique<StimTree>("Stim");
        root = tree->newNode(nullptr);
        seq = tree->newNode(root);
        tree->initSequence(seq, "Seq1");
        // The times in the tests are multiples of this interval or are compared with it: the dead
        // time check adds one interval, and the ROI compression is counted in samples.
        seqRec(seq)->sampleInterval = 1e-3;
        seqRec(seq)->sweeps = 1;
    }

    // A DA channel with segments of these durations (s); segment i has voltage i.
    TreeNode addChannel(const std::vector<double>& durations, uint16_t flags)
    {
        TreeNode ch = tree->newChannel(seq);
        ChannelRec* c = chanRec(ch);
        c->daMode = AnalogOutput;
        c->flags = flags;
        c->photoAdapt = false;
        // A new channel may come with segments of its own. They are removed from the end, and
        // child numbers start at 1, so the last child has the number childCount.
        while (Tree::childCount(ch) > 0) {
            TreeNode last = Tree::childNode(ch, Tree::childCount(ch));
            tree->removeNode(last);
        }
        for (size_t i = 0; i < durations.size(); ++i) {
            SegmentRec* s = segRec(tree->newSegment(ch));
            s->segClass = Constant;
            s->duration = durations[i];
            // Increments and the scan rate are neutral, so the cycle check has nothing to report
            // or clear unless a test sets them itself.
            s->durIncMode = 0;
            s->durIncFactor = 1;
            s->durInc = 0;
            s->durSource = 0;
            // The voltage marks a segment: after an expansion it tells which original segment a
            // copy was made from.
            s->voltage = double(i + 1);
            s->voltSource = 0;
            s->scanRate = 0;
        }
        return ch;
    }
    static double Voltage(TreeNode ch, int k) { return segRec(Tree::childNode(ch, k))->voltage; }

    // Owns the nodes that root, seq and the tests' channels refer to. They are valid until the
    // next SetUp replaces the tree.
    std::unique_ptr<StimTree> tree;
    TreeNode root = nullptr;
    TreeNode seq = nullptr;
};

TEST_F(PhotoStimTest, TheCycleIsRepeatedOverTheChannel)
{
    // Five segments with three in the cycle: segments 4 and 5 lie beyond the cycle and have to be
    // overwritten, not kept or counted as a start of the repetition.
    TreeNode w = addChannel({0.01, 0.01, 0.01, 0.01, 0.01}, PhotoStim::kWavelengthRole);
    chanRec(w)->photoSegments = 3;
    chanRec(w)->photoMaxCycles = 4;
    std::string message;
    ASSERT_TRUE(PhotoStim::ExpandSequence(*tree, seq, message)) << message;
    ASSERT_EQ(12, Tree::childCount(w));
    // With three segments per cycle the marks run 1, 2, 3, 1 and so on. Segment 4 had voltage 4
    // and must now read 1, and segment 12 reads 11 % 3 + 1 = 3.
    for (int k = 1; k <= 12; ++k)
        EXPECT_EQ(double((k - 1) % 3 + 1), Voltage(w, k)) << k;
    // Fewer cycles shrink it again.
    chanRec(w)->photoMaxCycles = 2;
    ASSERT_TRUE(PhotoStim::ExpandSequence(*tree, seq, message));
    EXPECT_EQ(6, Tree::childCount(w));
}

TEST_F(PhotoStimTest, AdaptingToTheSweepFitsTheCyclesBesideTheLongestOtherStimulus)
{
    // This channel has no wavelength role and sets the length to fill: 1 s holds 25 cycles of 2 x
    // 20 ms.
    addChannel({1.0}, 0);
    TreeNode w = addChannel({0.02, 0.02}, PhotoStim::kWavelengthRole);
    chanRec(w)->photoSegments = 2;
    chanRec(w)->photoAdapt = true;
    chanRec(w)->photoMaxCycles = 1;
    EXPECT_EQ(25, PhotoStim::CycleCount(seq, w));
    // CycleCount also stores its result in the channel, replacing the 1 set above. Calling it is
    // therefore not a pure query while adapting is on.
    EXPECT_EQ(25, chanRec(w)->photoMaxCycles);
    std::string message;
    ASSERT_TRUE(PhotoStim::ExpandSequence(*tree, seq, message)) << message;
    EXPECT_EQ(50, Tree::childCount(w));

    // A cycle of microseconds beside a long stimulus would make millions of segments.
    gStimPhoto = 0;
    // Photometry is off here, since segments of 2 µs would otherwise fail against the 2 ms dead
    // time before the cycles are counted. Beside 1 s, a cycle of 4 µs would fit 250,000 times.
    seqRec(seq)->sampleInterval = 1e-6;
    TreeNode fast = addChannel({2e-6, 2e-6}, PhotoStim::kWavelengthRole);
    chanRec(fast)->photoSegments = 2;
    chanRec(fast)->photoAdapt = true;
    const int before = Tree::childCount(fast);
    EXPECT_FALSE(PhotoStim::ExpandChannel(*tree, seq, fast, message));
    EXPECT_EQ("Expand Photo/Imaging channel: too many cycles.", message);
    // The refusal comes before the channel is changed, so its segments are as they were.
    EXPECT_EQ(before, Tree::childCount(fast));
}

TEST_F(PhotoStimTest, TheExpansionIsRefusedWithItsReason)
{
    struct Case {
        std::vector<double> durations;
        int perCycle, cycles;
        const char* message;
        const char* box;
    };
    // The first two rows fail on the numbers alone and show no box. In the last two the cycle
    // check shows its own box, and the expansion then reports too few cycles.
    const Case cases[] = {
        {{0.01, 0.01}, 0, 1, "Expand Photo/Imaging channel: number of segments is zero.", nullptr},
        {{0.01, 0.01}, 2, 0, "Expand Photo/Imaging channel: too few cycles defined.", nullptr},
        {{0.01}, 2, 3, "Expand Photo/Imaging channel: too few cycles defined.", "Photometry stimulus: too few segments."},
        // Segment 2 no longer than dead time (2 ms) plus one interval (1 ms).
        {{0.01, 0.003}, 2, 3, "Expand Photo/Imaging channel: too few cycles defined.",
         "Photometry stimulus: segment must be longer than dead time!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        gStimBoxes.clear();
        // Each case adds a further wavelength channel to the same sequence, so the channel is
        // expanded by itself and not through ExpandSequence.
        TreeNode w = addChannel(c.durations, PhotoStim::kWavelengthRole);
        chanRec(w)->photoSegments = c.perCycle;
        chanRec(w)->photoMaxCycles = c.cycles;
        std::string message;
        EXPECT_FALSE(PhotoStim::ExpandChannel(*tree, seq, w, message));
        EXPECT_EQ(c.message, message);
        EXPECT_EQ(c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{}, gStimBoxes);
        EXPECT_EQ(int(c.durations.size()), Tree::childCount(w));
    }
    // Segment 3 of that length is no settling segment and passes.
    TreeNode w = addChannel({0.01, 0.0031, 0.003}, PhotoStim::kWavelengthRole);
    // Segment 2 has 3.1 ms and is just above the limit of 3 ms. The cycle is the sum of all three,
    // 10 + 3.1 + 3 = 16.1 ms.
    chanRec(w)->photoSegments = 3;
    double cycle = 0;
    EXPECT_TRUE(PhotoStim::CheckCycleSegments(seq, w, true, cycle));
    EXPECT_NEAR(0.0161, cycle, 1e-12);
    // Without a wavelength channel the sequence stays as it is.
    std::string message;
    TreeNode other = tree->newNode(root);
    tree->initSequence(other, "Plain");
    EXPECT_TRUE(PhotoStim::ExpandSequence(*tree, other, message));
}

TEST_F(PhotoStimTest, IncrementsAndScanRatesAreClearedOnlyWhenTheCheckReports)
{
    TreeNode w = addChannel({0.01, 0.01}, PhotoStim::kWavelengthRole);
    chanRec(w)->photoSegments = 2;
    segRec(Tree::childNode(w, 1))->durInc = 0.001;
    segRec(Tree::childNode(w, 2))->scanRate = 5;
    double cycle = 0;
    // Without reporting, the check passes and leaves the increment and the scan rate in the
    // records, so a caller that merely asks does not alter the stimulus.
    ASSERT_TRUE(PhotoStim::CheckCycleSegments(seq, w, false, cycle));
    EXPECT_EQ(0.001, segRec(Tree::childNode(w, 1))->durInc);
    EXPECT_EQ(5, segRec(Tree::childNode(w, 2))->scanRate);
    EXPECT_TRUE(gStimErrors.empty());
    // With reporting, the result is still true: both settings are set to 0 and logged, but they do
    // not make the cycle invalid.
    ASSERT_TRUE(PhotoStim::CheckCycleSegments(seq, w, true, cycle));
    EXPECT_EQ(0, segRec(Tree::childNode(w, 1))->durInc);
    EXPECT_EQ(0, segRec(Tree::childNode(w, 2))->scanRate);
    const std::vector<std::string> lines = {"Photometry stimulus: no segment duration increment allowed!",
                                            "Photometry stimulus: scan rate not allowed!"};
    EXPECT_EQ(lines, gStimErrors);
}

TEST_F(PhotoStimTest, ImagingRepeatsNineSegmentCyclesAfterItsLeadAndSamplesTheROIsInTheMiddle)
{
    gStimImaging = 1;
    gStimPhoto = 0;
    // One lead segment and two cycles of nine: 1 + 2 x 9 = 19.
    std::vector<double> d(19, 0.004);
    d[2] = 0.010;   // segment 3
    d[5] = 0.020;   // segment 6
    TreeNode camera = addChannel(d, PhotoStim::kImagingRole);
    TreeNode w = addChannel(d, PhotoStim::kWavelengthRole);
    TreeNode roi = tree->newChannel(seq);
    chanRec(roi)->daMode = NoStimulus;
    chanRec(roi)->photoTrace = 14;
    EXPECT_EQ(1, PhotoStim::LeadSegments());
    // The cycle is segments 2 to 10. Segments 11 to 19 become its copies, so 11 takes voltage 2
    // and 19 takes 10, while the lead segment keeps 1.
    PhotoStim::RepeatCycle(camera, 19, 9);
    EXPECT_EQ(1.0, Voltage(camera, 1));
    EXPECT_EQ(2.0, Voltage(camera, 11));
    EXPECT_EQ(10.0, Voltage(camera, 19));
    std::string message;
    ASSERT_TRUE(PhotoStim::ExpandSequence(*tree, seq, message)) << message;
    EXPECT_EQ(2.0, Voltage(w, 11));
    // Middles: segment 3 at 8 ms + 5 ms, segment 6 at 8 + 10 + 8 = 26 ms + 10 ms.
    const double m3 = 0.008 + 0.005, m6 = 0.026 + 0.010;
    // The lead segment is not part of the cycle: 7 x 4 + 10 + 20 = 58 ms, which is 58 samples per
    // compressed value.
    const double cycle = 0.004 * 7 + 0.010 + 0.020;
    const ChannelRec* r = chanRec(roi);
    EXPECT_EQ(int(std::lround(cycle / 1e-3)), r->compressFactor);
    EXPECT_EQ(-int(std::lround((m3 + m6) / 2 / 1e-3)), r->compressOffset);
    // The same distance is stored twice, negative as the offset and positive as the number of
    // samples to skip.
    EXPECT_EQ(-r->compressOffset, r->compressSkip);
    EXPECT_EQ(1, r->compressFlags);
    EXPECT_EQ(3, PhotoStim::WavelengthCount(seq, camera));

    // The exposure of a trace is its wavelength's segment of the photometry channel.
    struct Case {
        int32_t kind;
        double value;   // NaN: no value
    };
    // Kinds 31 and 32 give the lengths of segments 3 and 6, set to 10 and 20 ms above so that they
    // can be told apart from the 4 ms of the rest. Kind 37 gives the same value as 32.
    for (const Case& c : {Case{31, 0.010}, Case{32, 0.020}, Case{37, 0.020}, Case{33, 0.004}, Case{34, NAN},
                          Case{35, NAN}, Case{30, NAN}}) {
        SCOPED_TRACE(c.kind);
        const double v = PhotoStim::TraceValue(c.kind, 1, seq);
        // NaN needs its own branch, because it compares unequal to everything and a check for
        // nearness would fail even where NaN is expected.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(v));
        else
            EXPECT_NEAR(c.value, v, 1e-12);
    }
}

}  // namespace

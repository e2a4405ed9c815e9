/*
 * Checks the sequence checker by spoiling a valid one-channel stimulus sequence in one way at a
 * time, running the check and reading back its result, message and repairs. A large table covers
 * conditions that refuse a sequence; the other tests cover reports that let the check go on,
 * silent repairs, limits on traces and sample interval, the duration grid, the run-time flags and
 * computed traces. Questions to the user are answered through captured(), which holds the chosen
 * button and keeps the boxes, labels and error lines. Settings and hooks are changed directly by
 * the tests, so they depend on the fixture's set-up for a known start.
 */
#include "StimTestKit.h"

#include "acquisition/AcqControl.h"
#include "acquisition/SeqCheck.h"
#include "trees/Tree.h"

#include <cstring>
#include <utility>
#include <vector>

using namespace StimTest;

// Holds a sequence that passes the check as it stands, so that a failure can be put down to the
// one thing a test changed.
class Checks : public StimFixture
{
public:
    TreeNode ch = nullptr;
    // Some tests call this again themselves to get a fresh sequence in mid-test; ch then refers to
    // the new channel.
    void SetUp() override
    {
        StimFixture::SetUp();
        ch = addInputChannel(0);
    }
    // A channel playing on a DA and recording from an AD, with three stored segments.
    TreeNode addInputChannel(int da, uint8_t daMode = AnalogOutput)
    {
        // Link and both relevant segments point at number 1, which exists once the first channel
        // has its segments. The last argument of addSegment is a length in sample intervals, so
        // the channel is 10 + 20 + 10 = 40 points long.
        TreeNode c = addChannel(da, daMode);
        chanRec(c)->adMode = AnalogInput;
        chanRec(c)->adChannel = 0;
        chanRec(c)->linkedChannel = 1;
        chanRec(c)->relXSegment = 1;
        chanRec(c)->relYSegment = 1;
        addSegment(c, Constant, 0, 10);
        addSegment(c, Constant, 0.01, 20);
        addSegment(c, Constant, 0, 10);
        return c;
    }
    // Segments count from 1, as the numbers stored in the channel records do.
    TreeNode seg(TreeNode c, int k) const { return Tree::childNode(c, k); }
    double minInterval() const { return StimLinks::MinSampleInterval(); }
    // t replaces the tree handed to the checker while seq stays in the fixture's own tree; this is
    // how a failing tree operation is provoked.
    bool check(bool interactive = false, bool fix = false, Tree* t = nullptr)
    {
        bool report = true;
        return SeqCheck::CheckSequence(t ? t : tree.get(), seq, report, interactive, fix);
    }
};

TEST_F(Checks, MessagesForTheirConditions)
{
    static Tree bare("bare");   // a tree without levels: appending a segment fails
    // The channel number is the one expected in the message prefix. Where it is 2, the first
    // channel must pass and the one added by prepare must fail.
    struct Case {
        const char* text;
        int channel;   // 0: the sequence
        std::function<void(Checks&)> prepare;
        Tree* tree = nullptr;
    } cases[] = {
        {"A Sequence must have at least 1 Channel.", 0, [](Checks& t) { t.tree->removeNode(t.ch); }},
        {"Too many DAC channels:", 0,
         [](Checks& t) {
             // Together with DA 0 of the fixture this makes six different outputs.
             for (int d = 1; d <= 5; ++d)
                 t.addInputChannel(d);
         }},
        {"A HT-Template cannot store each leak.", 1,
         [](Checks& t) {
             Settings::values().probes = 1;
             seqRec(t.seq)->htTemplate = true;
             chanRec(t.ch)->leakStore = 2;
         }},
        {"Sample interval too short, minimum is:  ", 0,
         [](Checks& t) { seqRec(t.seq)->sampleInterval = 0.995 * t.minInterval(); }},
        {"Sample interval too long, maximum is:  ", 0, [](Checks& t) { seqRec(t.seq)->sampleInterval = 1.1; }},
        {"Negative number of sweeps.", 0, [](Checks& t) { seqRec(t.seq)->sweeps = 0; }},
        {"Negative DataStartSegment.", 0, [](Checks& t) { seqRec(t.seq)->dataStartSegment = -1; }},
        {"Negative DataStartTime.", 0, [](Checks& t) { seqRec(t.seq)->dataStartTime = -1; }},
        {"DataStartSegment does not exist.", 0, [](Checks& t) { seqRec(t.seq)->dataStartSegment = 4; }},
        {"DataStartTime begins after DataStartSegment.", 0,
         [](Checks& t) {
             // Segment 2 starts after the 10 points of segment 1, so a start time of 20 intervals
             // lies behind its beginning.
             seqRec(t.seq)->dataStartSegment = 2;
             seqRec(t.seq)->dataStartTime = 20 * t.interval();
         }},
        {"It exceeds the maximum of 2 GBytes.", 2,
         [](Checks& t) {
             // The added channel has no timing of its own and takes over the first one's long
             // segment. One channel of 0.6e9 points passes and two do not, which is why the
             // message names channel 2.
             Settings::values().stimRanging = true;
             segRec(t.seg(t.ch, 2))->duration = 0.6e9 * t.interval();
             t.addInputChannel(1);
         }},
        {"No P/n leak correction during continuous acquisition.", 0,
         [](Checks& t) {
             seqRec(t.seq)->leaks = 1;
             chanRec(t.ch)->leakPulsesOn = true;
             segRec(t.seg(t.ch, 3))->segClass = Continuous;
         }},
        {"Hardware leak correction requires Leak Delay to be negative.", 0,
         [](Checks& t) {
             // A positive leak delay is what gets refused here; the other lines bring the hardware
             // leak correction into play.
             StimLinks::procs().amplKind = [] { return 3; };
             seqRec(t.seq)->spareByte = 1;
             seqRec(t.seq)->leaks = 1;
             seqRec(t.seq)->leakDelay = 0.01;
             chanRec(t.ch)->leakPulsesOn = true;
         }},
        {"Segments could not be synchronized.", 2,
         [](Checks& t) {
             // One segment against the first channel's three, so the checker has to append two.
             // Appending fails in the tree without levels.
             TreeNode c = t.addChannel(1);
             t.addSegment(c, Constant, 0, 40);
         },
         &bare},
        {"A channel must have at least 1 segment.", 2, [](Checks& t) { t.addChannel(1); }},
        {"Too many stimulus points:", 1, [](Checks& t) { Settings::values().maxStimPoints = 30; }},
        {"Too many sample points:", 1, [](Checks& t) { Settings::values().maxSamplePoints = 30; }},
        {"LINK channel does not exist.", 1, [](Checks& t) { chanRec(t.ch)->linkedChannel = 3; }},
        {"Illegal ADC.", 1, [](Checks& t) { chanRec(t.ch)->adChannel = 16; }},
        {"Compression Factor must be = 1 for a LockIn AD-channel.", 1,
         [](Checks& t) {
             chanRec(t.ch)->compressFactor = 2;
             chanRec(t.ch)->flags |= 0x8;
         }},
        {"Compression Factor must be = 1 for an AD-channel linked to a Chirp-DA.", 1,
         [](Checks& t) {
             chanRec(t.ch)->compressFactor = 2;
             chanRec(t.ch)->flags |= 0x40;
         }},
        {"Illegal ADC mode.", 1, [](Checks& t) { chanRec(t.ch)->adMode = 5; }},
        {"Compression Factor must be >= 1.", 1, [](Checks& t) { chanRec(t.ch)->compressFactor = 0; }},
        {"Compression Factor must be <= 249 when using the digital filter.", 1,
         [](Checks& t) {
             // 250 is the first factor over the limit that comes with the digital filter flag.
             chanRec(t.ch)->compressFlags = 0x4;
             chanRec(t.ch)->compressFactor = 250;
         }},
        {"Leak correction requires activation of Leak Pulses.", 1, [](Checks& t) { chanRec(t.ch)->leakStore = 1; }},
        {"Leak correction requires an analog ADC.", 1,
         [](Checks& t) {
             seqRec(t.seq)->leaks = 1;
             chanRec(t.ch)->leakStore = 1;
             chanRec(t.ch)->adMode = DigitalInput;
         }},
        {"Leak correction requires an analog DAC (see DAC of LINK channel).", 2,
         [](Checks& t) {
             seqRec(t.seq)->leaks = 1;
             // The channel is linked to itself and plays nothing, so the DAC looked up through the
             // link is not an analog one.
             TreeNode c = t.addInputChannel(1, NoStimulus);
             chanRec(c)->linkedChannel = 2;
             chanRec(c)->leakStore = 1;
         }},
        {"Zero Offset Segment must exist for a leak pulse.", 1,
         [](Checks& t) {
             // zeroSegment is left as the fixture made it; the next case gives it a number, 4,
             // beyond the three segments.
             seqRec(t.seq)->leaks = 1;
             chanRec(t.ch)->leakStore = 1;
         }},
        {"Zero Offset Segment out of range.", 1,
         [](Checks& t) {
             seqRec(t.seq)->leaks = 1;
             chanRec(t.ch)->leakStore = 1;
             chanRec(t.ch)->zeroSegment = 4;
         }},
        {"Zero Offset Segment cannot be not-stored for a leak pulse.", 1,
         [](Checks& t) {
             seqRec(t.seq)->leaks = 1;
             chanRec(t.ch)->leakStore = 1;
             chanRec(t.ch)->zeroSegment = 1;
             segRec(t.seg(t.ch, 1))->storeKind = 0;
         }},
        {"Relevant X-Segment out of range.", 1, [](Checks& t) { chanRec(t.ch)->relXSegment = 4; }},
        {"Relevant Y-Segment out of range.", 1, [](Checks& t) { chanRec(t.ch)->relYSegment = 4; }},
        {"Relevant Y-Segment cannot be in a non-stored Segment.", 1,
         [](Checks& t) { segRec(t.seg(t.ch, 1))->storeKind = 0; }},
        {"Illegal DAC.", 1, [](Checks& t) { chanRec(t.ch)->daChannel = 8; }},
        {"DAC is already used.", 2, [](Checks& t) { t.addInputChannel(0); }},
        {"Illegal digital port.", 1,
         [](Checks& t) {
             chanRec(t.ch)->daMode = DigitalOutput;
             chanRec(t.ch)->daChannel = 16;
         }},
        {"File Template cannot be used with Digital-Bit channels.", 1,
         [](Checks& t) {
             chanRec(t.ch)->daMode = DigitalOutput;
             chanRec(t.ch)->flags = 0x4;
         }},
        {"Stim scale cannot be used with photometry.", 1,
         [](Checks& t) {
             StimLinks::procs().isStimDac = [](int) { return true; };
             chanRec(t.ch)->flags = 0x10;
         }},
        {"Lookup table cannot be used with file templates.", 1, [](Checks& t) { chanRec(t.ch)->flags = 0x4; }},
        {"Lookup table cannot be relative.", 1, [](Checks& t) { chanRec(t.ch)->flags = 0x2; }},
        {"Holding Voltage too large, maximum is:", 1, [](Checks& t) { chanRec(t.ch)->holding = 11; }},
        {"Leak-Holding Voltage too low, minimum is:", 1,
         [](Checks& t) {
             seqRec(t.seq)->leaks = 1;
             chanRec(t.ch)->leakPulsesOn = true;
             chanRec(t.ch)->leakHolding = -11;
         }},
        {"Leak not allowed when loading template from file.", 1,
         [](Checks& t) {
             // Flag 0x4 appears in three cases with different messages: on a digital channel, on a
             // plain analog one, and here with leak pulses on a stimulus DAC. The surrounding
             // settings decide which rule is met first.
             StimLinks::procs().isStimDac = [](int) { return true; };
             seqRec(t.seq)->leaks = 1;
             chanRec(t.ch)->leakPulsesOn = true;
             chanRec(t.ch)->flags = 0x4;
         }},
        {"Too many points per segment:", 1,
         [](Checks& t) {
             Settings::values().stimRanging = true;
             // A single segment of 1.1e9 points is over the limit per segment, while 0.6e9 in the
             // 2 GByte case is not.
             segRec(t.seg(t.ch, 2))->duration = 1.1e9 * t.interval();
         }},
        {"Only last segment can be continuous.", 1, [](Checks& t) { segRec(t.seg(t.ch, 2))->segClass = Continuous; }},
        {"The DataStartSegment cannot be continuous.", 1,
         [](Checks& t) {
             // Segment 3 is the last one and may be continuous, so the start segment is the sole
             // reason for the refusal.
             segRec(t.seg(t.ch, 3))->segClass = Continuous;
             seqRec(t.seq)->dataStartSegment = 3;
         }},
        {"A continuous segment cannot have a variable duration.", 1,
         [](Checks& t) {
             segRec(t.seg(t.ch, 3))->segClass = Continuous;
             segRec(t.seg(t.ch, 3))->durInc = 0.001;
         }},
        {"A continuous segment must be stored.", 1,
         [](Checks& t) {
             segRec(t.seg(t.ch, 3))->segClass = Continuous;
             segRec(t.seg(t.ch, 3))->storeKind = 0;
         }},
        {"There must be at least one non-continuous segment to output to a DAC.", 2,
         [](Checks& t) {
             TreeNode c = t.addChannel(1);
             // Separate timing keeps the checker from filling the channel up with segments after
             // the first channel's pattern, which would give it a non-continuous one.
             chanRec(c)->separateTiming = true;
             t.addSegment(c, Continuous, 0, 10);
         }},
        {"Segment with negative time encountered.", 1,
         [](Checks& t) { segRec(t.seg(t.ch, 2))->duration = -t.interval(); }},
        {"There must be at least one stored Segment at or after the Start Segment.", 2,
         [](Checks& t) {
             TreeNode c = t.addChannel(1);
             chanRec(c)->separateTiming = true;
             // The final 0 marks the segment as not stored. With separate timing it remains the
             // channel's sole segment, so there is nothing to record.
             t.addSegment(c, Constant, 0, 10, 0);
         }},
        {"Segment with an amplitude that is not a number encountered.", 1,
         [](Checks& t) { segRec(t.seg(t.ch, 2))->voltage = std::nan(""); }},
        {"Segment with a duration that is not a number encountered.", 1,
         [](Checks& t) {
             // Two sweeps are set so that the increment comes into play; a duration increment has
             // no effect on the first sweep.
             seqRec(t.seq)->sweeps = 2;
             segRec(t.seg(t.ch, 2))->durInc = std::nan("");
         }},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case starts from a fresh sequence, since prepare changes records, settings and
        // hooks that would otherwise spoil the next case.
        SetUp();
        c.prepare(*this);
        EXPECT_FALSE(check(false, false, c.tree));
        std::string prefix = "Error in sequence \"Seq1\"";
        // Errors of the sequence as a whole carry no channel part: "Error in sequence "Seq1": "
        // against "Error in sequence "Seq1", channel-2: ".
        if (c.channel)
            prefix += ", channel-" + std::to_string(c.channel);
        prefix += ": ";
        // rfind with position 0 can match at the very start alone, so this tests for a prefix.
        EXPECT_EQ(SeqCheck::Message().rfind(prefix, 0), 0u) << SeqCheck::Message();
        EXPECT_NE(SeqCheck::Message().find(c.text), std::string::npos) << SeqCheck::Message();
        // Without interaction the message has to fit on one line; the line breaks belong to the
        // boxes.
        EXPECT_EQ(SeqCheck::Message().find("\r\n"), std::string::npos);
        // A refused sequence must also be marked as not valid, besides the result being false.
        EXPECT_EQ(seqRec(seq)->valid, 0);
        TearDown();
    }
}

TEST_F(Checks, InteractiveMessagesAndReportsThatDoNotStop)
{
    // Shows that the fixture's sequence passes unchanged, on which the refusals in the table above
    // rest.
    ASSERT_TRUE(check());
    EXPECT_EQ(seqRec(seq)->valid, 1);

    chanRec(ch)->daMode = 4;   // always shown in a box
    EXPECT_FALSE(check());
    ASSERT_EQ(captured().boxes.size(), 1u);
    EXPECT_EQ(captured().boxes[0], "Error in sequence \"Seq1\", channel-1: \r\nillegal DAC assignment.");
    chanRec(ch)->daMode = AnalogOutput;

    // An amplitude beyond the limit and a lock-in channel without sine segments are reported,
    // and the check goes on.
    segRec(seg(ch, 2))->voltage = 11;
    chanRec(ch)->flags = 0x8;
    // Drops the box of the check before, so that the count of two below holds for the next call
    // alone.
    captured() = Captured();
    EXPECT_TRUE(check(true, true));
    ASSERT_EQ(captured().boxes.size(), 2u);
    EXPECT_NE(captured().boxes[0].find("Segment Voltage too large, maximum is:\r\n+ "), std::string::npos);
    EXPECT_NE(captured().boxes[1].find("A LockIn Channel must have at least one segment of type Sine or Square."),
              std::string::npos);
    // The report is joined by a repair: the lock-in flag is removed from the channel that has no
    // sine or square segment.
    EXPECT_EQ(chanRec(ch)->flags & 0x8, 0);

    // Digital-bit channels take the first one's leak flag.
    captured() = Captured();
    // The channel without leak pulses is added first, so its setting wins and the second one,
    // child 3 of the sequence, loses its flag.
    for (bool leak : {false, true}) {
        TreeNode b = addChannel(leak ? 1 : 2, DigitalOutput);
        chanRec(b)->leakPulsesOn = leak;
        addSegment(b, Constant, 1, 40);
    }
    seqRec(seq)->leaks = 1;
    EXPECT_TRUE(check());
    EXPECT_NE(SeqCheck::Message().find("Leak pulses must be the same for all Digital-Bit channels."),
              std::string::npos);
    ASSERT_EQ(Tree::childCount(seq), 3);
    EXPECT_FALSE(chanRec(Tree::childNode(seq, 3))->leakPulsesOn);
}

TEST_F(Checks, Repairs)
{
    TreeNode bit = addChannel(1, DigitalOutput);
    // A digital bit is reduced to its sign: 0.3 becomes 1 and -2 becomes -1. Words are held to 0
    // to 65535, so 65535.6 ends at 65535 and -5 at 0.
    addSegment(bit, Constant, 0.3, 20);
    addSegment(bit, Constant, -2, 20);
    TreeNode word = addChannel(2, DigitalWordOut);
    addSegment(word, Constant, 65535.6, 20);
    addSegment(word, Constant, -5, 20);
    chanRec(ch)->compressFactor = 4;
    // A skip of 5 with factor 4 comes back as 3, one less than the factor.
    chanRec(ch)->compressSkip = 5;
    TreeNode in = addInputChannel(3);
    chanRec(in)->compressFactor = 5;
    chanRec(in)->compressSkip = 3;
    // With a skip of 3 the offset of -7 is pulled back to -3.
    chanRec(in)->compressOffset = -7;
    ASSERT_TRUE(check());
    EXPECT_EQ(segRec(seg(bit, 1))->voltage, 1);
    EXPECT_EQ(segRec(seg(bit, 2))->voltage, -1);
    EXPECT_EQ(segRec(seg(word, 1))->voltage, 65535);
    EXPECT_EQ(segRec(seg(word, 2))->voltage, 0);
    // Two words were changed, yet one error line is expected, so the list is compared as a whole.
    EXPECT_EQ(captured().errors, std::vector<std::string>{"Digital word out of range."});
    EXPECT_EQ(chanRec(ch)->compressSkip, 3);
    EXPECT_EQ(chanRec(in)->compressOffset, -3);

    // A digital bit above the highest bit is silenced, one line per segment (the channel got
    // the first channel's three segments).
    captured() = Captured();
    chanRec(bit)->digOutBit = 14;
    // Bit 14 is the first one beyond the highest bit, 13. The check still passes: the channel is
    // silenced, not refused.
    StimLinks::procs().maxDigitalBit = [] { return 13; };
    ASSERT_TRUE(check());
    EXPECT_EQ(segRec(seg(bit, 1))->voltage, 0);
    EXPECT_EQ(std::count(captured().errors.begin(), captured().errors.end(), "Digital bit out of range."), 3);

    // Timing of channels without separate timing follows the first channel, missing
    // segments are appended at the holding.
    TreeNode short1 = addChannel(4);
    addSegment(short1, Constant, 0.02, 5);
    ASSERT_TRUE(check());
    ASSERT_EQ(Tree::childCount(short1), 3);
    // The segment's own length of 5 intervals is lost; it takes the 10 of the first channel's
    // segment 1.
    EXPECT_DOUBLE_EQ(segRec(seg(short1, 1))->duration, 10 * interval());
    EXPECT_EQ(segRec(seg(short1, 3))->voltSource, 1);
}

TEST_F(Checks, TraceCountAndSampleIntervalLimits)
{
    // Adds 31 traces to the fixture's one, which reaches the limit of 32 exactly. They play
    // nothing, so sharing DA 0 is no conflict, and the AD channels repeat after 16.
    for (int i = 2; i <= 32; ++i) {
        TreeNode c = addInputChannel(0, NoStimulus);
        chanRec(c)->adChannel = int16_t(i % 16);
    }
    EXPECT_TRUE(check());
    addInputChannel(0, NoStimulus);
    EXPECT_FALSE(check());
    EXPECT_NE(SeqCheck::Message().find("Too many Traces:   required: 33   maximum:  32"), std::string::npos);
    // Replaces the overfull sequence by a fresh one with a single channel.
    SetUp();

    const double m = minInterval();
    struct Case {
        // answer is the number of the button pressed: 1 takes the offered limit, 2 declines and
        // leaves the interval as it was. after is the interval expected when the check returns.
        double interval;
        bool interactive;
        int answer;
        bool ok;
        double after;
    } cases[] = {
        {0.995 * m, false, 0, false, 0.995 * m},
        {0.999995 * m, false, 0, true, 0.999995 * m},
        {0.995 * m, true, 1, true, m},       // "Set Min."
        {0.995 * m, true, 2, false, 0.995 * m},
        {1.5, true, 1, true, 1.0},           // "Set Max."
    };
    for (const Case& c : cases) {
        captured() = Captured();
        captured().answer = c.answer;
        // Lengths are given as 40 of the interval under test, so they lie on its grid and the
        // interval itself is what is out of range.
        for (int k = 1; k <= 3; ++k)
            segRec(seg(ch, k))->duration = 40 * c.interval;
        seqRec(seq)->sampleInterval = c.interval;
        EXPECT_EQ(check(c.interactive), c.ok) << c.interval;
        EXPECT_DOUBLE_EQ(seqRec(seq)->sampleInterval, c.after);
        if (c.interactive) {
            EXPECT_EQ(captured().labels.at(0), c.interval > 1 ? "Set Max." : "Set Min.");
        }
    }

    // The board's interval replaces the sequence's when they differ by 0.5 µs or more.
    StimLinks::procs().channelTimeOffsets = [](const int16_t*, int, const int16_t*, int, double& interval, double*,
                                               double*) { interval = 1e-4; };
    // 0.4 µs away is tolerated. 0.6 µs away makes the call return false although it has already
    // put the board's interval into the sequence.
    seqRec(seq)->sampleInterval = 1e-4 + 4e-7;
    EXPECT_TRUE(SeqCheck::CheckSampleInterval(seq));
    seqRec(seq)->sampleInterval = 1e-4 + 6e-7;
    EXPECT_FALSE(SeqCheck::CheckSampleInterval(seq));
    EXPECT_DOUBLE_EQ(seqRec(seq)->sampleInterval, 1e-4);
    EXPECT_TRUE(captured().has(captured().errors, "  ## Sampling Interval changed from "));
}

TEST_F(Checks, DurationGridAndFixes)
{
    // A segment of 0.7 sample intervals is off the grid; "Change" makes it one interval.
    segRec(seg(ch, 2))->duration = 0.7 * interval();
    bool accepted = false, changed = false;
    // Without interaction nobody can agree to a change, so the same duration is refused here and
    // corrected in the interactive call below.
    EXPECT_FALSE(SeqCheck::CheckSegmentDurations(seq, false, accepted, changed));
    EXPECT_NE(SeqCheck::Message().find("Durations must be multiple of Sample Interval. "), std::string::npos);
    captured().answer = 1;
    EXPECT_TRUE(SeqCheck::CheckSegmentDurations(seq, true, accepted, changed));
    EXPECT_TRUE(accepted && changed);
    EXPECT_DOUBLE_EQ(segRec(seg(ch, 2))->duration, interval());
    EXPECT_EQ(captured().labels.at(0), "Change");

    // Too few points on a DA channel: "Fix" gives the first segment two intervals.
    for (int k = 1; k <= 3; ++k)
        segRec(seg(ch, k))->duration = k == 1 ? 1e-3 * interval() : 0;
    // The previous call left accepted true; it is put back so that this call starts without an
    // agreement.
    accepted = false;
    captured() = Captured();
    captured().answer = 1;
    EXPECT_TRUE(SeqCheck::CheckSegmentDurations(seq, true, accepted, changed));
    EXPECT_NE(captured().boxes.at(0).find("There must be at least 2 points per DA channel: \r\nfix  1. segment ?"),
              std::string::npos);
    EXPECT_DOUBLE_EQ(segRec(seg(ch, 1))->duration, 2 * interval());

    // Aligning: a segment far below the board's interval becomes 0, not one step.
    segRec(seg(ch, 2))->duration = 0.004 * minInterval();
    SeqCheck::FixDurations(seq, ch, interval(), 1, false, true);
    EXPECT_EQ(segRec(seg(ch, 2))->duration, 0);

    // A lock-in period of 3.3 intervals becomes 4 intervals.
    ChannelRec* c = chanRec(ch);
    c->flags |= 0x8;
    c->sineKind = 2;
    // The period is rounded up: the nearest whole number would be 3.
    c->sineCycle = 3.3 * interval();
    segRec(seg(ch, 2))->segClass = SineWave;
    int32_t points = 0;
    int first = 0, conflicts = 0;
    bool offGrid = false;
    // Points, first segment, grid state and conflicts come back through the arguments; this test
    // needs just the corrected period.
    SeqCheck::SegmentGrid(seq, ch, true, points, first, offGrid, conflicts);
    EXPECT_DOUBLE_EQ(c->sineCycle, 4 * interval());
}

// The pool pass over a stimulus tree sets each channel's two run-time flags: whether it plays
// the same in every sweep, and whether a segment up to the first changing one reads parameter 1.
TEST_F(Checks, PoolPassSetsTheRunTimeFlagsOfEachChannel)
{
    struct Case {
        const char* name;
        std::function<void()> prepare;
        bool same;
        bool usesParam1;
    };
    // Pairs of cases separate the rules. A source or increment on the voltage counts if the
    // voltage is really played: without output, or at the holding, it is ignored. A duration
    // source counts unless a changing segment comes before it, as in "p1 after a duration
    // increment", where segment 1 changes and segment 2 is no longer looked at.
    const Case cases[] = {
        {"plain", [] {}, true, false},
        {"duration from p1", [&] { segRec(seg(ch, 2))->durSource = 2; }, true, true},
        {"voltage from p1", [&] { segRec(seg(ch, 3))->voltSource = 2; }, true, true},
        {"voltage from p1 without output",
         [&] {
             chanRec(ch)->daMode = NoStimulus;
             segRec(seg(ch, 3))->voltSource = 2;
         },
         true, false},
        {"p1 after a duration increment",
         [&] {
             segRec(seg(ch, 1))->durInc = 0.001;
             segRec(seg(ch, 2))->durSource = 2;
         },
         false, false},
        {"voltage increment", [&] { segRec(seg(ch, 2))->voltInc = 0.01; }, false, false},
        {"voltage increment at the holding",
         [&] {
             segRec(seg(ch, 2))->voltInc = 0.01;
             segRec(seg(ch, 2))->voltSource = 1;
         },
         true, false},
        {"factor 0 with scan rates",
         [&] {
             // Factor 0 is harmless with scan rates on, while the case after this one has it
             // without them and is no longer the same in every sweep.
             seqRec(seq)->useScanRates = true;
             segRec(seg(ch, 1))->durIncFactor = 0;
         },
         true, false},
        {"factor 0 without scan rates", [&] { segRec(seg(ch, 1))->durIncFactor = 0; }, false, false},
        {"last segment amplitude",
         [&] {
             // Segment 1 reads parameter 1 and still the second flag stays false, so this channel
             // setting counts as a change before the first segment.
             chanRec(ch)->lastSegAmpl = true;
             segRec(seg(ch, 1))->durSource = 2;
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one sequence, so whatever a prepare function may have touched is put
        // back by hand.
        seqRec(seq)->useScanRates = false;
        chanRec(ch)->daMode = AnalogOutput;
        chanRec(ch)->lastSegAmpl = false;
        for (int k = 1; k <= 3; ++k) {
            SegmentRec* s = segRec(seg(ch, k));
            s->durSource = 0;
            s->voltSource = 0;
            s->durInc = 0;
            s->durIncFactor = 1;
            s->voltInc = 0;
            s->voltIncFactor = 1;
        }
        // Both flags start as the opposite of what is expected, so a pass that failed to write one
        // of them would be noticed.
        chanRec(ch)->sameEverySweep = !c.same;
        chanRec(ch)->usesParam1 = !c.usesParam1;
        c.prepare();
        // The pass starts from the root of the tree, not from the one sequence.
        SeqCheck::ComputePoolConstancy(root);
        EXPECT_EQ(bool(chanRec(ch)->sameEverySweep), c.same);
        EXPECT_EQ(bool(chanRec(ch)->usesParam1), c.usesParam1);
    }
}

// What the trace math is asked by the check: the instruction and the trace's place in a sweep.
std::vector<std::pair<std::string, int>>& askedTraces()
{
    static std::vector<std::pair<std::string, int>> v;
    return v;
}

TEST_F(Checks, AComputedTraceTheTraceMathRefusesStopsTheCheckWithItsTraceAndInstruction)
{
    AcqControl::links().checkTrace = [](const char* text, int slot, char* message, int bound) {
        askedTraces().emplace_back(text, slot);
        // The search is case-sensitive: "COS" is refused and "cos" accepted, which lets the test
        // switch the outcome through the text alone.
        if (!std::strstr(text, "COS"))
            return true;
        std::snprintf(message, size_t(bound), "Error parsing");
        return false;
    };
    // Trace 1 the input not written (it comes after the written ones), 2 the computed one.
    chanRec(ch)->write = false;
    // For a computed trace adChannel holds the kind and not an input number; 0 and 3 are used
    // below. snprintf keeps the text within the record's fixed field.
    auto computed = [this](int16_t kind, const char* text) {
        TreeNode c = addInputChannel(0, NoStimulus);
        chanRec(c)->adMode = VirtualTrace;
        chanRec(c)->adChannel = kind;
        chanRec(c)->write = true;
        std::snprintf(chanRec(c)->buildInstruction, sizeof chanRec(c)->buildInstruction, "%s", text);
        return c;
    };
    TreeNode plain = computed(0, "\"tr[2]*COS\"");
    // A lock-in trace is the lock-in's: its text holds only directives.
    computed(3, ";COS");
    // The list outlives a test, so it is emptied before the call whose questions are compared.
    askedTraces().clear();
    EXPECT_FALSE(check());
    EXPECT_NE(SeqCheck::Message().find("Computed trace 1 (\"tr[2]*COS\"): Error parsing"), std::string::npos)
        << SeqCheck::Message();
    // Slot 1 although the trace belongs to the second channel: the first one is not written and is
    // placed behind the written traces.
    EXPECT_EQ(askedTraces(), (std::vector<std::pair<std::string, int>>{{"\"tr[2]*COS\"", 1}}));
    std::snprintf(chanRec(plain)->buildInstruction, sizeof chanRec(plain)->buildInstruction, "%s", "\"tr[2]*cos(x)\"");
    // The lock-in trace still holds ";COS", which the hook would refuse. That the check passes
    // shows the trace is not put to the trace math.
    EXPECT_TRUE(check()) << SeqCheck::Message();
    // Removes the hook so that checks in later tests are not answered by it.
    AcqControl::links().checkTrace = nullptr;
}

/*
 * Checks the stimulus generator at two levels. The Waveforms tests call single shape, digital and
 * table functions on small local arrays, while the Generation tests put channels and segments into
 * a sequence, build it and read the finished output codes back through Codes. The expected codes
 * are recomputed in the tests and compared exactly, so rounding matters as much as shape.
 * Settings, DAC holdings and the replaceable procedures are shared state, which a test has to set
 * before the build that should see it.
 */
#include "StimTestKit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace StimTest;

namespace {

std::vector<int16_t> Codes(int da, int32_t n)
{
    // The table is missing after a refused build or freed buffers, and the result is then empty.
    // Callers that index into it therefore assert the build first, and n must stay within the
    // points that were built.
    const int16_t* p = StimGen::DaOut(da);
    return p ? std::vector<int16_t>(p, p + n) : std::vector<int16_t>();
}

} // namespace

class Waveforms : public StimFixture
{
protected:
    TreeNode ch = nullptr;
    void SetUp() override
    {
        StimFixture::SetUp();
        ch = addChannel();
    }
};

TEST_F(Waveforms, RampSineSquareAndChirpShapes)
{
    float s[32] = {};
    // The ramp leaves out its start and lands on its end: sample i is (i + 1) / 4, so four samples
    // from 0 to 1 begin at 0.25 and finish at exactly 1.
    StimGen::Ramp(ch, 1, 0, 4, s);
    EXPECT_EQ(std::vector<float>(s, s + 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));

    ChannelRec* c = chanRec(ch);
    c->sineCycle = 10 * interval();
    c->sineAmpl = 1;
    // 25 samples are two and a half cycles of 10, so the comparison covers the wrap into a new
    // cycle as well as a cycle that is cut short.
    StimGen::Sine(seq, ch, 0.5, 25 * interval(), 25, s);
    for (int i = 0; i < 25; ++i)
        EXPECT_FLOAT_EQ(s[i], float(0.5 + std::sin(2 * M_PI * (i % 10) / 10))) << i;

    // Square: 3 high and 7 low per cycle, each cycle one base increment up; the trailing part
    // cycle repeats the first cycle unshifted.
    c->squareCycle = 10 * interval();
    c->squareDurFactor = 0.3;
    c->squarePosAmpl = 1;
    c->squareNegAmpl = -1;
    c->squareBaseIncr = 1;
    TreeNode seg = addSegment(ch, SquareWave, 0, 25);
    StimGen::Square(seq, ch, seg, 1, 0, 25 * interval(), 25, s);
    std::vector<float> expected;
    for (int i = 0; i < 25; ++i) {
        // With 25 samples, points 10 to 19 are cycle 1 and 20 to 24 are the part cycle. Point 10
        // is 1 + 1 = 2, point 13 is -1 + 1 = 0, and point 20 is back at 1.
        const int cycle = i < 20 ? i / 10 : 0;
        expected.push_back(float((i % 10 < 3 ? 1 : -1) + cycle));
    }
    EXPECT_EQ(std::vector<float>(s, s + 25), expected);
    c->squareDurFactor = 0;   // an even square wave
    StimGen::Square(seq, ch, seg, 1, 0, 10 * interval(), 10, s);
    // A duration factor of 0 gives 5 high and 5 low points. One cycle only, so the base increment
    // doesn't show.
    EXPECT_EQ(std::vector<float>(s, s + 10), (std::vector<float>{1, 1, 1, 1, 1, -1, -1, -1, -1, -1}));

    c->chirpAmpl = 0;
    c->chirpStartFreq = 100;
    c->chirpEndFreq = 1000;
    // Without amplitude the frequencies have no effect, and every sample is the segment's level.
    StimGen::Chirp(seq, ch, seg, 1, 0.2, 10 * interval(), 10, s, 0);
    EXPECT_EQ(std::vector<float>(s, s + 10), std::vector<float>(10, 0.2f));
}

TEST_F(Waveforms, DigitalWordsAndBits)
{
    uint16_t words[3] = {0x00F0, 0x00F0, 0x00F0};
    chanRec(ch)->daMode = DigitalWordOut;
    StimGen::DigitalValues(ch, 70000, 3, words);
    // The word takes the low 16 bits, 70000 - 65536 = 4464, and replaces the old content; merging
    // it with 0x00F0 would give another value.
    EXPECT_EQ(words[0], 70000 & 0xFFFF);

    chanRec(ch)->daMode = DigitalOutput;
    chanRec(ch)->digOutBit = 3;
    // Bit 3 is the mask 0x0008. A positive level sets it, a negative one clears it (0x00FF becomes
    // 0x00F7), and zero leaves the word as it was, whether the bit is set or not.
    struct Case {
        double level;
        uint16_t before, after;
    } bits[] = {{1, 0x0000, 0x0008}, {0, 0x0008, 0x0008}, {0, 0x0000, 0x0000}, {-1, 0x00FF, 0x00F7}};
    for (const Case& b : bits) {
        uint16_t w = b.before;
        StimGen::DigitalValues(ch, b.level, 1, &w);
        EXPECT_EQ(w, b.after) << "level " << b.level;
    }
}

TEST_F(Waveforms, LookupTables)
{
    StimLinks::LookupTable t;
    t.valid = true;
    t.count = 2;
    // Five pairs are filled for a count of 2 because the lookup can reach index count + 2, here 4.
    for (int i = 0; i < 5; ++i) {
        t.value[i] = 10 + i;
        t.threshold[i] = 5;
    }
    EXPECT_EQ(StimGen::LookupValue(1, t), 14);   // below every threshold: pair c + 2
    t.threshold[1] = 0;
    // Threshold 0 is still 5 and is passed over; threshold 1 is the first below 1, so the answer
    // is value[2].
    EXPECT_EQ(StimGen::LookupValue(1, t), 12);   // first threshold below x: the pair after it
    t.valid = false;
    EXPECT_EQ(StimGen::LookupValue(1, t), 0);

    // Tables that would read past their 60 pairs are invalid, with one error line per build.
    StimGen::ResetConversions();
    // A count of 58 would reach index 58 + 2 = 60, one past the last of 60 pairs, so it is the
    // smallest count refused for its size.
    for (int count : {58, 59, -1}) {
        t.valid = true;
        t.count = count;
        EXPECT_EQ(StimGen::LookupValue(1, t), 0) << count;
    }
    EXPECT_EQ(captured().errors.size(), 1u);
}

// Adds no channel of its own, unlike Waveforms, because these tests depend on exactly which
// outputs the sequence holds.
class Generation : public StimFixture
{
};

TEST_F(Generation, CodesOfEachClassMatchARecomputation)
{
    const double dt = interval();
    TreeNode c0 = addChannel(0);
    addSegment(c0, Constant, 0.5, 10);
    addSegment(c0, Constant, 20, 5);    // beyond 16 bits
    addSegment(c0, Constant, -20, 5);
    TreeNode c1 = addChannel(1);
    // The holding is where the ramp starts and where the output rests once its segment is over.
    StimLinks::Dac(1).present = -0.07;
    addSegment(c1, Ramp, 0.03, 10);
    TreeNode c2 = addChannel(2);
    chanRec(c2)->sineCycle = 10 * dt;
    chanRec(c2)->sineAmpl = 0.4;
    addSegment(c2, SineWave, 0.1, 20);
    TreeNode c3 = addChannel(3);
    ChannelRec* sq = chanRec(c3);
    sq->squareCycle = 10 * dt;
    sq->squareDurFactor = 0.3;
    sq->squarePosAmpl = 0.2;
    sq->squareNegAmpl = -0.2;
    sq->squareBaseIncr = 0.1;
    addSegment(c3, SquareWave, 0, 20);
    TreeNode c4 = addChannel(4);
    chanRec(c4)->chirpAmpl = 0.5;
    chanRec(c4)->chirpStartFreq = 100;
    chanRec(c4)->chirpEndFreq = 400;
    addSegment(c4, Chirp, 0.1, 20);

    int32_t total = 0, stored = 0;
    ASSERT_TRUE(build(1, total, stored));
    // The longest channel has 20 points, and 8 resting points follow it. Channel 1 has only 10
    // points of its own and rests for the other 18.
    ASSERT_EQ(total, 20 + 8);
    EXPECT_EQ(stored, total);
    const double k = codesPerVolt();
    std::vector<int16_t> e0, e1, e2, e3, e4;
    for (int i = 0; i < total; ++i) {
        e0.push_back(ExpectedCode(i < 10 ? 0.5 : i < 15 ? 20 : i < 20 ? -20 : 0, k));
        // From -0.07 to 0.03 in ten steps of 0.01: the first point is -0.06, the tenth 0.03, then
        // the holding again. The casts to float repeat the single precision of the generator's
        // samples; without them a code could differ by one.
        e1.push_back(ExpectedCode(i < 10 ? float(-0.07 + (i + 1) * 0.01) : float(-0.07), k));
        e2.push_back(ExpectedCode(i < 20 ? float(0.1 + 0.4 * std::sin(2 * M_PI * (i % 10) / 10)) : 0, k));
        const float level = (i % 10 < 3 ? 0.2f : -0.2f);
        // The second cycle lies one base increment higher: 0.3 for its high points and -0.1 for
        // its low ones.
        e3.push_back(ExpectedCode(i < 10 ? level : i < 20 ? float(level + 0.1) : 0, k));
        // The factor 0.5 belongs to a linear sweep whose phase is f * t. At the end of the segment
        // f is 250, but the rate at which the phase grows has reached 100 + 300 = 400, the end
        // frequency.
        const double t = (i % 20) * dt, f = 100 + 0.5 * (300 / (20 * dt)) * t;
        e4.push_back(ExpectedCode(i < 20 ? float(0.1 + 0.5 * float(std::sin(2 * M_PI * f * t))) : 0, k));
    }
    EXPECT_EQ(Codes(0, total), e0);
    EXPECT_EQ(Codes(1, total), e1);
    EXPECT_EQ(Codes(2, total), e2);
    EXPECT_EQ(Codes(3, total), e3);
    EXPECT_EQ(Codes(4, total), e4);
    EXPECT_EQ(StimGen::HoldCode(1), ExpectedCode(-0.07, k));
    EXPECT_EQ(StimGen::CurStim(2), StimGen::DaOut(2));

    // A holding beyond 16 bits rests at the limit instead of wrapping.
    StimLinks::Dac(0).present = 15;
    ASSERT_TRUE(build(1, total, stored));
    EXPECT_EQ(StimGen::HoldCode(0), 32767);
}

TEST_F(Generation, ScaledOutputsRestWhereTheirSamplesEnd)
{
    Settings::DacTheoRec& d = Settings::values().dacTheo[4];
    d.DacMode = 2;
    std::strcpy(d.TextBuffer, "AMPL*2+0.1");
    TreeNode ch = addChannel(4);
    chanRec(ch)->flags = 0x20;
    StimLinks::Dac(4).present = 0.1;
    addSegment(ch, Constant, 0.2, 10);
    int32_t total = 0, stored = 0;
    ASSERT_TRUE(build(1, total, stored));
    // The equation is applied to the level: 0.2 * 2 + 0.1 = 0.5.
    EXPECT_EQ(Codes(4, 1)[0], ExpectedCode(0.5, codesPerVolt()));
    // The rest goes through the same equation, 0.1 * 2 + 0.1 = 0.3, and the hold code must agree
    // with it; an unscaled holding would make the output jump after the last sample.
    EXPECT_EQ(Codes(4, total).back(), ExpectedCode(0.3, codesPerVolt()));
    EXPECT_EQ(StimGen::HoldCode(4), ExpectedCode(0.3, codesPerVolt()));

    // A failing equation refuses the build with one error line, not one per sample.
    std::strcpy(d.TextBuffer, "AMPL*");
    EXPECT_FALSE(build(1, total, stored));
    EXPECT_EQ(captured().errors.size(), 1u);
    EXPECT_TRUE(captured().has(captured().errors, " at position "));
    // The table of the earlier, successful build is gone too, so a refused build can't leave old
    // samples to be played.
    EXPECT_EQ(StimGen::DaOut(4), nullptr);
}

TEST_F(Generation, DigitalChannelsShareOneSlot)
{
    // Room for a single trace: the build passes only if the word and both bits count as one
    // output.
    Settings::values().maxStimTraces = 1;
    TreeNode word = addChannel(0, DigitalWordOut);
    addSegment(word, Constant, 0x10, 10);
    for (int bit : {0, 2}) {
        TreeNode b = addChannel(bit, DigitalOutput);
        chanRec(b)->digOutBit = int16_t(bit);
        addSegment(b, Constant, 1, 10);
    }
    int32_t total = 0, stored = 0;
    ASSERT_TRUE(build(1, total, stored));
    // The word gives 0x10, bit 0 adds 0x01 and bit 2 adds 0x04.
    EXPECT_EQ(uint16_t(Codes(StimGen::kDigitalDa, 1)[0]), 0x15);
    EXPECT_EQ(StimGen::HoldCode(StimGen::kDigitalDa), Codes(StimGen::kDigitalDa, total).back());
}

TEST_F(Generation, LeakPulses)
{
    // Has to be set before the build. The levels below are whole numbers, so at one code per unit
    // they turn into codes without rounding.
    codesPerVolt() = 1;   // codes in the channel's units
    seqRec(seq)->leaks = 1;
    TreeNode ch = addChannel(0);
    ChannelRec* c = chanRec(ch);
    StimLinks::Dac(0).present = -70;
    c->leakPulsesOn = true;
    c->leakSize = 0.25;
    c->leakHoldMode = 1;
    c->leakHolding = -50;
    c->leakAlternate = true;
    addSegment(ch, Constant, -70, 5, 0);   // not stored
    addSegment(ch, Constant, -10, 10);
    addSegment(ch, Constant, -70, 5);
    int32_t total = 0, stored = 0;
    ASSERT_TRUE(build(1, total, stored));
    // Only the first segment's 5 points are dropped; the resting points after the stimulus count
    // as stored.
    EXPECT_EQ(stored, total - 5);
    const std::vector<int16_t> main = Codes(0, total);
    const int16_t* leak = StimGen::CurLeak(0);
    const int16_t* alt = StimGen::CurAltLeak(0);
    ASSERT_TRUE(leak && alt);
    // The leak pulse is the main stimulus without its non-stored points, scaled around L.
    for (int i = 0; i < stored; ++i) {
        // The offset of 5 skips the points that aren't stored. L is -120, the holding of -70 plus
        // the leak holding of -50. For the first stored point, -10, this gives 0.25 * 60 - 120 =
        // -105, and the alternate pulse mirrors it around L to -240 + 105 = -135.
        const double x = 0.25 * (main[size_t(i + 5)] + 70) - 120;
        EXPECT_EQ(leak[i], int16_t(x)) << i;
        EXPECT_EQ(alt[i], int16_t(-240 - x)) << i;
    }
    EXPECT_EQ(leak[0], -105);
    EXPECT_EQ(StimGen::LeakHoldCode(0), -120);

    c->leakPulsesOn = false;
    ASSERT_TRUE(build(1, total, stored));
    // With leak pulses off there is still a leak table, and it ends at the normal hold code
    // instead of L.
    EXPECT_EQ(StimGen::CurLeak(0)[stored - 1], StimGen::HoldCode(0));
}

TEST_F(Generation, PreChirpStaysInsideTheBuffer)
{
    // Static, so that the procedure below can set it without a capture. The start value of -1
    // tells a call that never came from a capacity of 0.
    static int lastCapacity = -1;
    StimLinks::procs().chirpWave = [](TreeNode, TreeNode, TreeNode, int, double, int count, float* samples,
                                      float* pre, int capacity, int& preCount) {
        lastCapacity = capacity;
        for (int i = 0; i < count; ++i)
            samples[i] = 0.5f;
        // Asks for three samples ahead of the chirp but takes no more than it is offered, as
        // writing past capacity would overrun pre.
        preCount = std::min(3, capacity);
        for (int i = 0; i < preCount; ++i)
            pre[i] = 1.0f;
    };
    TreeNode ch = addChannel(0);
    chanRec(ch)->chirpAmpl = 1;
    TreeNode first = addSegment(ch, Chirp, 0, 5);
    int32_t total = 0, stored = 0;
    ASSERT_TRUE(build(1, total, stored));
    // The chirp is the first segment, so there are no points before it to overwrite.
    EXPECT_EQ(lastCapacity, 0);
    EXPECT_EQ(Codes(0, 5), std::vector<int16_t>(5, ExpectedCode(0.5, codesPerVolt())));

    segRec(first)->segClass = Constant;
    addSegment(ch, Chirp, 0, 5);
    ASSERT_TRUE(build(1, total, stored));
    // The five constant points are now the room ahead of the chirp. The three extra samples lie
    // directly before it, on points 2 to 4, and point 1 keeps the constant 0.
    EXPECT_EQ(lastCapacity, 5);
    const std::vector<int16_t> codes = Codes(0, 10);
    EXPECT_EQ(codes[1], 0);
    EXPECT_EQ(codes[2], ExpectedCode(1, codesPerVolt()));
    EXPECT_EQ(codes[5], ExpectedCode(0.5, codesPerVolt()));
}

TEST_F(Generation, RefusedBuilds)
{
    int32_t total = 0, stored = 0;
    TreeNode ch = addChannel(0);
    TreeNode seg = addSegment(ch, Constant, 0, 20000);
    ASSERT_TRUE(build(1, total, stored));   // exactly MaxStimPoints

    struct Case {
        // Each case spoils one thing in an otherwise good sequence and names the error line or the
        // message box it expects; a null pointer means that this kind isn't checked.
        const char* name;
        std::function<void()> prepare;
        int sweep;
        const char* error;
        const char* box;
    } cases[] = {
        {"no sweep 0", [] {}, 0, "StimGen.Stimulus: illegal parameters.", nullptr},
        {"no sweep 2", [] {}, 2, "StimGen.Stimulus: illegal parameters.", nullptr},
        {"too long", [&] { segRec(seg)->duration = 20001 * interval(); }, 1, nullptr, "Stim. template too long:"},
        {"segment class", [&] { segRec(seg)->segClass = 6; }, 1, "StimGen.Segment: illegal segment class.",
         nullptr},
        {"DA mode", [&] { chanRec(ch)->daMode = 4; }, 1, nullptr, "illegal DAC assignment."},
        {"buffers", [] { Settings::values().maxStimPoints = 1100000000; }, 1, "Stimulus buffers could not be allocated.",
         nullptr},
        {"DA count",
         [&] {
             // These channels stay in the tree, and the loop's reset doesn't remove them, so this
             // case must remain the last.
             for (int d = 1; d <= 5; ++d)
                 addSegment(addChannel(d), Constant, 0, 10);
         },
         1, nullptr, "Too many DAC channels:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages pile up from build to build; without this a case could pass on the text of an
        // earlier one.
        captured() = Captured();
        Settings::values().maxStimPoints = 20000;
        segRec(seg)->duration = 10 * interval();
        segRec(seg)->segClass = Constant;
        chanRec(ch)->daMode = AnalogOutput;
        c.prepare();
        EXPECT_FALSE(build(c.sweep, total, stored));
        if (c.error) {
            EXPECT_TRUE(captured().has(captured().errors, c.error));
        }
        if (c.box) {
            EXPECT_TRUE(captured().has(captured().boxes, c.box));
        }
        if (c.sweep == 1) {
            EXPECT_EQ(StimGen::DaOut(0), nullptr);   // no table refers to a half-built buffer
        }
    }
    EXPECT_FALSE(StimGen::Stimulus(nullptr, 1, total, stored, 0, 0, false));
}

TEST_F(Generation, ReusesAConstantSequenceWithNegativeHoldings)
{
    seqRec(seq)->sweeps = 3;
    TreeNode ch = addChannel(0);
    StimLinks::Dac(0).present = -0.07;
    TreeNode hold = addSegment(ch, Constant, 0, 5);
    segRec(hold)->voltSource = 1;   // "Holding"
    addSegment(ch, Constant, -0.03, 10);
    // Constancy has to be worked out before the build, since reuse for another sweep rests on
    // sameEverySweep.
    SeqCheck::ComputeConstancy(seq);
    ASSERT_TRUE(chanRec(ch)->sameEverySweep);
    int32_t total = 0, stored = 0;
    ASSERT_TRUE(build(1, total, stored));
    EXPECT_TRUE(chanRec(ch)->relativeToHolding);
    EXPECT_TRUE(StimGen::CanReuse(seq, 2));
    StimLinks::Dac(0).present = -0.06;   // the holding moved: rebuild
    EXPECT_FALSE(StimGen::CanReuse(seq, 2));
    // Puts the holding back, so that the next refusal comes from the sweep number alone: 4 is
    // beyond the 3 sweeps.
    StimLinks::Dac(0).present = -0.07;
    EXPECT_FALSE(StimGen::CanReuse(seq, 4));
    StimGen::ForgetLastSequence();
    EXPECT_FALSE(StimGen::CanReuse(seq, 2));
}

TEST_F(Generation, ChannelListsAndTiming)
{
    TreeNode a = addChannel(3);
    chanRec(a)->adMode = AnalogInput;
    chanRec(a)->adChannel = 5;
    chanRec(a)->compressFactor = 4;
    chanRec(a)->compressSkip = 1;
    chanRec(a)->compressOffset = 2;
    chanRec(a)->compressFlags = 0x2;   // stores the mean of each group
    for (int i = 0; i < 2; ++i) {
        TreeNode d = addChannel(i, DigitalOutput);
        chanRec(d)->adMode = DigitalInput;
    }
    TreeNode b = addChannel(1);
    chanRec(b)->adMode = AnalogInput;
    chanRec(b)->adChannel = 5;   // the same AD again
    StimGen::ChannelLists lists;
    StimGen::BuildChannelLists(seq, lists);
    // The lists follow the order of the channels and hold each output or input once. Both digital
    // channels share entry 8 for output and 16 for input, and AD 5 appears once though two
    // channels record it.
    EXPECT_EQ(std::vector<int16_t>(lists.da, lists.da + lists.daCount), (std::vector<int16_t>{3, 8, 1}));
    EXPECT_EQ(std::vector<int16_t>(lists.ad, lists.ad + lists.adCount), (std::vector<int16_t>{5, 16}));
    EXPECT_EQ(lists.slotCount, 4);

    // The board's delays per list entry reach the channels; compression adds its offset.
    StimLinks::procs().channelTimeOffsets = [](const int16_t*, int daCount, const int16_t*, int adCount,
                                               double& interval, double* da, double* ad) {
        // Each entry gets a delay of its own, so a channel matched to the wrong entry shows up. DA
        // 3 gets 1 us, the digital entry 2 us and DA 1 3 us.
        for (int i = 0; i < daCount; ++i)
            da[i] = 1e-6 * (i + 1);
        for (int i = 0; i < adCount; ++i)
            ad[i] = 1e-5 * (i + 1);
        // The board proposes another interval. It is written into the sequence only when the
        // second argument of SetupChannelTiming is true, as in the last call.
        interval = 2e-4;
    };
    double minInterval = 0;
    EXPECT_EQ(StimGen::SetupChannelTiming(seq, false, minInterval), 4);
    EXPECT_DOUBLE_EQ(seqRec(seq)->sampleInterval, 1e-4);   // not accepted
    EXPECT_DOUBLE_EQ(minInterval, 4 * StimLinks::MinSampleInterval());
    EXPECT_DOUBLE_EQ(chanRec(a)->daTimeOffset, 1e-6);
    EXPECT_DOUBLE_EQ(chanRec(b)->daTimeOffset, 3e-6);
    EXPECT_DOUBLE_EQ(chanRec(Tree::childNode(seq, 2))->daTimeOffset, 2e-6);
    EXPECT_DOUBLE_EQ(chanRec(Tree::childNode(seq, 3))->adTimeOffset, 2e-5);
    // The board's 1e-5, then 2 + 1 intervals for offset and skip, then the middle of the group of
    // four. (4 - 1) / 2 is an integer division giving 1, so the sum is 1e-5 + 4e-4.
    EXPECT_DOUBLE_EQ(chanRec(a)->adTimeOffset, 1e-5 + 1e-4 * (2 + 1) + 1e-4 * ((4 - 1) / 2));
    EXPECT_EQ(seqRec(seq)->outputCount, 3);
    EXPECT_EQ(seqRec(seq)->inputCount, 2);
    StimGen::SetupChannelTiming(seq, true, minInterval);
    EXPECT_DOUBLE_EQ(seqRec(seq)->sampleInterval, 2e-4);
}

TEST_F(Generation, OptionFilesAndReset)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The option files are looked up in the current folder. The old one is restored before home
    // goes out of scope and is deleted, so later tests don't run in a folder that no longer
    // exists.
    const QString before = QDir::currentPath();
    QDir::setCurrent(home.path());
    auto option = [&](const char* name, const QByteArray& text) {
        QFile f(home.filePath(name));
        // A failed assertion leaves only this lambda; the test itself goes on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    // 12 points are taken as given, 30 are held to 16, and without a file there are 8. A wait of
    // 0.05 counts as short against 0.1 but not against 0.01 or without a file.
    struct Case {
        QByteArray after, wait;
        int32_t points;
        bool shortWait;
    } cases[] = {{"12", "0.1", 12, true}, {"30", "0.01", 16, false}, {"", "", 8, false}};
    for (const Case& c : cases) {
        QFile::remove(home.filePath("AfterStimPoints.On"));
        QFile::remove(home.filePath("ADWait.On"));
        if (!c.after.isEmpty()) {
            option("AfterStimPoints.On", c.after);
            option("ADWait.On", c.wait);
        }
        StimGen::Reset();
        EXPECT_EQ(StimGen::AfterStimPoints(), c.points);
        EXPECT_EQ(StimGen::ShortADWait(0.05), c.shortWait);
    }
    QDir::setCurrent(before);

    TreeNode ch = addChannel(0);
    addSegment(ch, Constant, 0.1, 10);
    int32_t total = 0, stored = 0;
    ASSERT_TRUE(build(1, total, stored));
    // The last case ran without files, so its 8 points follow the segment's 10.
    EXPECT_EQ(total, 18);
    ASSERT_NE(StimGen::FloatScratch(), nullptr);
    StimGen::FreeBuffers();
    EXPECT_EQ(StimGen::DaOut(0), nullptr);
    EXPECT_FALSE(StimGen::CanReuse(seq, 1));
    ASSERT_TRUE(build(1, total, stored));   // the buffers come back
    EXPECT_EQ(Codes(0, 1)[0], ExpectedCode(0.1, codesPerVolt()));
}

TEST_F(Generation, ModeSwitchFromItsSegment)
{
    StimLinks::procs().scaleOfDac = [](int) { return 4.0; };
    static int split = -1;
    StimLinks::procs().writeModeSwitch = [](bool toVc, uint16_t*, int value, int at, int, char* message,
                                            int bound) {
        // Notes the switch point only for the expected direction and value, so -1 stands for a
        // wrong call as well as for the other direction.
        split = toVc && value == 8000 ? at : -1;
        std::snprintf(message, size_t(bound), "Starting mode must be CC-mode.");
        // A switch to voltage clamp is accepted anywhere, one to current clamp only before point
        // 5.
        return toVc || at < 5;
    };
    TreeNode ch = addChannel(0);
    addSegment(ch, Constant, 0.4, 10);
    addSegment(ch, Constant, 0.8, 10);
    TreeNode word = addChannel(1, DigitalWordOut);
    addSegment(word, Constant, 1, 10);
    addSegment(word, Constant, 2, 10);
    int32_t total = 0, stored = 0;
    // Switch to voltage clamp from segment 2: the analog levels from there are divided by
    // the stimulus scale, and the digital word carries the switch from the same point.
    ASSERT_TRUE(StimGen::Stimulus(seq, 1, total, stored, 1, 2, false));
    const std::vector<int16_t> codes = Codes(0, total);
    EXPECT_EQ(codes[9], ExpectedCode(0.4, codesPerVolt()));
    // Point 10 is the first of segment 2: 0.8 / 4 = 0.2. The level is rounded to float before it
    // is scaled and again after, as the exact comparison needs.
    EXPECT_EQ(codes[10], ExpectedCode(float(float(0.8) * (1 / 4.0)), codesPerVolt()));
    EXPECT_EQ(split, 10);
    // Switch to current clamp: the levels are multiplied; a refused switch refuses the build.
    ASSERT_FALSE(StimGen::Stimulus(seq, 1, total, stored, 1, -2, false));
    EXPECT_TRUE(captured().has(captured().boxes, "Starting mode must be CC-mode."));
    // Shortens the first segment of both channels to 4 points, which moves the switch from point
    // 10, where it was refused, to point 4 and keeps the two channels in step.
    segRec(Tree::childNode(word, 1))->duration = 4 * interval();
    segRec(Tree::childNode(ch, 1))->duration = 4 * interval();
    ASSERT_TRUE(StimGen::Stimulus(seq, 1, total, stored, 1, -2, false));
    // Point 4 now opens segment 2, at 0.8 * 4 = 3.2.
    EXPECT_EQ(Codes(0, 5)[4], ExpectedCode(float(float(0.8) * 4.0), codesPerVolt()));
}

// The stimulus editor's sequence rules: one small sequence per rule, with the exact message
// and the repair it leaves in the records.
#include "interfaces/HwInfo.h"
#include "StimEditor/SeqRules.h"
#include "StimEditor/StimEdit.h"
#include "acquisition/SeqCheck.h"
#include "acquisition/StimLinks.h"
#include "base/LegacyText.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

#include <gtest/gtest.h>

#include <QtCore/QStringList>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

using namespace Stim;
using namespace Stim::ChannelFlag;

namespace {

// Each test builds a small sequence in a fresh tree, adjusts limits or hooks, and runs the check.
// The hooks write messages and questions into lists, so a test can compare the exact text without
// any dialog.
class SeqRulesTest : public ::testing::Test {
public:
    // The table tests call this again for every row, so it has to reset everything itself.
    // Replacing the tree makes nodes and record pointers from before the call unusable, and
    // assigning default hooks drops any hook a test has added.
    void SetUp() override
    {
        limits = SeqRules::Limits();
        hooks = SeqRules::Hooks();
        errors.clear();
        questions.clear();
        buttons.clear();
        answer = 1;
        tree.reset(new StimTree("Stim"));
        root = tree->newNode(nullptr);
        seq = tree->newNode(root);
        tree->initSequence(seq, "Seq1");
        seqRec(seq)->sampleInterval = 1e-4;
        seqRec(seq)->sweeps = 1;
        seqRec(seq)->dataStartSegment = 1;
        hooks.error = [this](const QString& t) { errors << t; };
        // Stands in for a dialog: the question and the caption of the first button are kept, and
        // the answer comes from the fixture. 1 presses the first button, 2 cancels.
        hooks.choice = [this](const QString& t, const QString& first, const QString&) {
            questions << t;
            buttons << first;
            return answer;
        };
    }
    // An analog output on DA `da` with one stored constant segment of 100 samples.
    TreeNode addChannel(int da, uint8_t daMode = AnalogOutput)
    {
        TreeNode ch = tree->newChannel(seq);
        ChannelRec* c = chanRec(ch);
        c->daChannel = int16_t(da);
        c->daMode = daMode;
        c->flags = 0;
        c->adMode = AdOff;
        c->leakSize = 1;
        c->linkedChannel = 1;
        c->compressFactor = 1;
        c->leakStore = 0;
        c->leakPulsesOn = false;
        // A new channel may already have a segment; the loop adds one only if it is missing, so
        // that exactly the first segment can be filled in below.
        while (Tree::childCount(ch) < 1)
            tree->newSegment(ch);
        SegmentRec* s = segRec(Tree::childNode(ch, 1));
        s->segClass = Constant;
        s->storeKind = 1;
        // The length is worked out once from the current interval: 100 * 0.1 ms = 10 ms. A test
        // that changes the interval afterwards has to set the duration itself if the sample count
        // matters.
        s->duration = 100 * seqRec(seq)->sampleInterval;
        s->durIncFactor = 1;
        s->durInc = 0;
        s->voltIncFactor = 1;
        s->voltInc = 0;
        return ch;
    }
    // An input is a channel with no stimulus, so its DA number 0 does not clash with an output on
    // DA 0. It keeps the one segment from addChannel, which is why all its segment references are
    // 1.
    TreeNode addInput(int ad)
    {
        TreeNode ch = addChannel(0, NoStimulus);
        chanRec(ch)->adMode = AnalogInput;
        chanRec(ch)->adChannel = int16_t(ad);
        chanRec(ch)->relXSegment = 1;
        chanRec(ch)->relYSegment = 1;
        chanRec(ch)->zeroSegment = 1;
        return ch;
    }
    // The check repairs the records in place, so a second call in the same test starts from what
    // the first one left. Messages also pile up until the test clears them.
    bool check() { return SeqRules::Check(tree.get(), seq, limits, hooks); }
    double minInterval()
    {
        double tmin = 0;
        int inputs = 0;
        // The limit is asked for and not written down here, so the tests below hold whatever its
        // value is. The number of inputs is returned as well but not needed.
        SeqCheck::SampleIntervalLimits(seq, false, tmin, inputs);
        return tmin;
    }

    std::unique_ptr<StimTree> tree;
    TreeNode root = nullptr;
    TreeNode seq = nullptr;
    SeqRules::Limits limits;
    SeqRules::Hooks hooks;
    QStringList errors, questions, buttons;
    int answer = 1;
};

TEST_F(SeqRulesTest, PlainSequencePassesAndIsMarkedValid)
{
    addChannel(0);
    addInput(0);
    EXPECT_TRUE(check()) << errors.join('|').toStdString();
    EXPECT_EQ(seqRec(seq)->valid, 1);
    EXPECT_TRUE(errors.isEmpty());
    // With a single sweep, factors of 1 and zero increments the stimulus cannot differ between
    // sweeps.
    EXPECT_TRUE(chanRec(Tree::childNode(seq, 1))->sameEverySweep);
}

TEST_F(SeqRulesTest, SampleIntervalAtTheMinimumPassesAndBelowAsks)
{
    addChannel(0);
    addInput(0);
    const double tmin = minInterval();
    ASSERT_GT(tmin, 0);
    // A hair below the minimum, by 0.001 %, is within the tolerance and must not raise a question.
    seqRec(seq)->sampleInterval = tmin * 0.99999;
    EXPECT_TRUE(check());
    EXPECT_TRUE(questions.isEmpty());

    seqRec(seq)->sampleInterval = tmin * 0.9;
    // Cancelling has to fail the check and leave the short interval as it was entered.
    answer = 2;  // "Cancel"
    EXPECT_FALSE(check());
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith(QStringLiteral("Sample interval too short, minimum is ")));
    EXPECT_TRUE(questions[0].endsWith(QStringLiteral(" input channels."))) << questions[0].toStdString();
    EXPECT_EQ(buttons[0], QStringLiteral("Set Min."));
    EXPECT_DOUBLE_EQ(seqRec(seq)->sampleInterval, tmin * 0.9);

    // The interval is still too short from the cancelled run, so the same question comes up again;
    // this time the first button puts in the minimum and the check passes.
    answer = 1;  // "Set Min."
    EXPECT_TRUE(check());
    EXPECT_DOUBLE_EQ(seqRec(seq)->sampleInterval, tmin);
}

TEST_F(SeqRulesTest, SampleIntervalAboveOneSecondAsksSetMax)
{
    addChannel(0);
    seqRec(seq)->sampleInterval = 1.2;
    chanRec(Tree::childNode(seq, 1))->flags = 0;
    // The interval was changed after the channel was built, so its 10 ms segment would be shorter
    // than one sample. 12 s is a whole number of samples both before and after the repair: 10 at
    // 1.2 s and 12 at 1 s.
    segRec(Tree::childNode(Tree::childNode(seq, 1), 1))->duration = 12;
    EXPECT_TRUE(check()) << errors.join('|').toStdString();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith(QStringLiteral("Sample interval too long, maximum is 1s for ")));
    EXPECT_EQ(buttons[0], QStringLiteral("Set Max."));
    EXPECT_DOUBLE_EQ(seqRec(seq)->sampleInterval, 1.0);
}

// One rule each: the set-up, whether the check passes, and the one message it writes.
struct RuleCase {
    const char* name;
    // Receives the fixture after it has been reset, so a row can build channels and change limits
    // without seeing anything from the row before.
    std::function<void(SeqRulesTest&)> setUp;
    // Independent of the message: a rule may repair a value, report it and still let the sequence
    // pass.
    bool passes;
    const char* message;  // empty: no message
};

TEST_F(SeqRulesTest, RuleTable)
{
    const RuleCase cases[] = {
        {"two channels on DA 0", [](SeqRulesTest& t) { t.addChannel(0); t.addChannel(0); }, false,
         "DAC 0 is already used."},
        {"DA 10 and 13 exist on any board", [](SeqRulesTest& t) { t.addChannel(10); t.addChannel(13); }, true, ""},
        {"DA beyond the board", [](SeqRulesTest& t) { t.addChannel(7); }, false, "Invalid DAC."},
        {"AD beyond the board", [](SeqRulesTest& t) { t.addChannel(0); t.addInput(8); }, false, "Invalid ADC."},
        {"missing link", [](SeqRulesTest& t) { t.addChannel(0); chanRec(t.addInput(0))->linkedChannel = 5; }, false,
         "Link channel does not exist for channel 2. Channel 1 was set as link."},
        {"filter factor 250",
         [](SeqRulesTest& t) {
             t.addChannel(0);
             ChannelRec* c = chanRec(t.addInput(0));
             c->compressFlags = 0x4;
             // One above the largest factor allowed with the filter bit set. The value is put back
             // to 1 with a message, yet the sequence passes.
             c->compressFactor = 250;
         },
         true, "Compression Factor must be <= 249 when using the digital filter. Was set to 1."},
        {"filter factor 249",
         [](SeqRulesTest& t) {
             t.addChannel(0);
             ChannelRec* c = chanRec(t.addInput(0));
             c->compressFlags = 0x4;
             // The largest factor allowed with the filter, which must go through silently.
             c->compressFactor = 249;
         },
         true, ""},
        {"compression factor 0",
         [](SeqRulesTest& t) {
             t.addChannel(0);
             // Also repaired to 1, but unlike the filter limit this one fails the run.
             chanRec(t.addInput(0))->compressFactor = 0;
         },
         false, "Compression factor must be >= 1. Was set to 1."},
        {"continuous not last",
         [](SeqRulesTest& t) {
             TreeNode ch = t.addChannel(0);
             segRec(Tree::childNode(ch, 1))->segClass = Continuous;
             // The new segment takes over the whole record of the first, so it has a valid
             // duration and is stored. That copies the Continuous class too, so it must be set
             // back to Constant afterwards; a continuous segment is then followed by another one.
             SegmentRec* s = segRec(t.tree->newSegment(ch));
             *s = *segRec(Tree::childNode(ch, 1));
             s->segClass = Constant;
         },
         false, "Only last segment can be continuous."},
        {"no sequence channel", [](SeqRulesTest&) {}, false, "A Sequence must have at least 1 Channel."},
        {"more DA outputs than stimulus slots",
         [](SeqRulesTest& t) {
             // Raising the DA count makes DA 0 to 5 valid, so the row fails on the number of
             // outputs and not on a DA number.
             t.limits.dacCount = 8;
             for (int d = 0; d < 6; ++d)
                 t.addChannel(d);
         },
         false, "Asking for more DAC channels than what is supported."},
        {"digital bit from a file beyond line 15",
         [](SeqRulesTest& t) {
             ChannelRec* c = chanRec(t.addChannel(0, DigitalOutput));
             c->digOutBit = 16;
         },
         false, "Invalid digital port."},
        {"digital bit beyond the amplifier's lines",
         [](SeqRulesTest& t) {
             // Bit 8 would be accepted with the default limit, as the row with bit 15 shows; only
             // the lowered limit rejects it.
             t.limits.maxDigOutBit = 7;
             chanRec(t.addChannel(0, DigitalOutput))->digOutBit = 8;
         },
         false, "Invalid digital port."},
        {"digital bit 15", [](SeqRulesTest& t) { chanRec(t.addChannel(0, DigitalOutput))->digOutBit = 15; }, true, ""},
        {"negative duration",
         [](SeqRulesTest& t) { segRec(Tree::childNode(t.addChannel(0), 1))->duration = -1e-3; }, false,
         "Segment with negative time encountered."},
        {"nothing stored after the start segment",
         [](SeqRulesTest& t) { segRec(Tree::childNode(t.addChannel(0), 1))->storeKind = 0; }, false,
         "There must be at least one stored Segment at or after the Start Segment."},
        {"lock-in usage without a sine",
         [](SeqRulesTest& t) { chanRec(t.addChannel(0))->flags = LockIn; }, true,
         "A LockIn Channel must have at least one segment of type Sine or Square."},
    };
    for (const RuleCase& rc : cases) {
        // All rows share the same assertions, so a failure can be told apart only by this name.
        SCOPED_TRACE(rc.name);
        SetUp();
        errors.clear();
        rc.setUp(*this);
        EXPECT_EQ(check(), rc.passes) << errors.join('|').toStdString();
        // Looks at the first character, which is the terminator for a row without a message.
        if (*rc.message) {
            // Guards the access to the first entry below. When it fails it leaves the whole test,
            // so later rows are not run.
            ASSERT_EQ(errors.size(), 1) << errors.join('|').toStdString();
            EXPECT_EQ(errors[0].toStdString(), std::string(rc.message));
        } else {
            EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
        }
        // The mark in the record has to follow the verdict in both directions.
        EXPECT_EQ(seqRec(seq)->valid, rc.passes ? 1 : 0);
    }
}

TEST_F(SeqRulesTest, RepairsStayInTheRecords)
{
    addChannel(0);
    ChannelRec* in = chanRec(addInput(0));
    in->compressFlags = 0x4;
    in->compressFactor = 250;
    EXPECT_TRUE(check());
    // The pointer taken before the check still leads to the channel's record, since repairs are
    // written into it and no new record is made.
    EXPECT_EQ(in->compressFactor, 1);

    // A leak store needs leak pulses: the first run sets one and fails, the second passes.
    in->leakStore = 1;
    seqRec(seq)->leaks = 0;
    // The compression message from the first run has to go, because the whole list is compared
    // next.
    errors.clear();
    EXPECT_FALSE(check());
    EXPECT_EQ(errors, QStringList{QStringLiteral(
                          "Leak correction requires activation of Leak Pulses. # Leak Pulses set to 1.")});
    EXPECT_EQ(seqRec(seq)->leaks, 1);
    EXPECT_TRUE(check()) << errors.join('|').toStdString();
}

TEST_F(SeqRulesTest, MoreThanThirtyTwoTracesFail)
{
    addChannel(0);
    // AD numbers up to 32 must exist here, otherwise the check would stop at an invalid ADC before
    // counting traces.
    limits.adcCount = 64;
    for (int i = 0; i < 32; ++i)
        addInput(i);
    // 33 channels pass, since the output is not counted as a trace: 32 inputs are exactly the
    // limit.
    EXPECT_TRUE(check()) << errors.join('|').toStdString();
    addInput(32);
    EXPECT_FALSE(check());
    EXPECT_EQ(errors.last(), QStringLiteral("Too many traces: 33 while maximum is 32."));
    // The run before marked the sequence valid, so this shows that a failing check takes the mark
    // away.
    EXPECT_EQ(seqRec(seq)->valid, 0);
}

TEST_F(SeqRulesTest, DigitalOutputsAreCleaned)
{
    TreeNode word = addChannel(0, DigitalWordOut);
    // Too large and not a whole number; the repair has to leave exactly 65535.
    segRec(Tree::childNode(word, 1))->voltage = 70000.4;
    segRec(Tree::childNode(word, 1))->voltInc = 3;
    chanRec(word)->flags = StimScale | Relative;
    chanRec(word)->holding = 5;
    // No outputRange hook is set here, so the oversized word is clipped and reported but does not
    // fail. In AmplitudeTable, which sets the hook, 70000 fails.
    EXPECT_TRUE(check());
    EXPECT_EQ(segRec(Tree::childNode(word, 1))->voltage, 65535);
    EXPECT_EQ(segRec(Tree::childNode(word, 1))->voltInc, 0);
    EXPECT_EQ(chanRec(word)->flags & (StimScale | Relative), 0);
    EXPECT_EQ(chanRec(word)->holding, 0);
    EXPECT_TRUE(errors.contains(QStringLiteral("Digital word out of range.")));
    // The argument is the highest bit, not the number of bits: bit 15 gives 2^16 - 1 = 65535 and
    // bit 7 gives 2^8 - 1 = 255.
    EXPECT_EQ(StimEdit::maxDigitalWord(15), 65535);
    EXPECT_EQ(SeqRules::MaxDigitalWord(7), 255);
}

TEST_F(SeqRulesTest, ClosedBoardOffersFourOutputsAndEightInputs)
{
    // The counts are taken from the hardware layer in place of the default limits, and every
    // output and input up to them is then used at once.
    limits.dacCount = HwInfo::dacCount();
    limits.adcCount = HwInfo::adcCount();
    limits.maxStimTraces = 5;
    for (int d = 0; d < 4; ++d)
        addChannel(d);
    for (int a = 0; a < 8; ++a)
        addInput(a);
    EXPECT_TRUE(check()) << errors.join('|').toStdString();
}

TEST_F(SeqRulesTest, ChannelWithoutOutputKeepsOnlyTheLastVoltage)
{
    addChannel(0);
    TreeNode in = addInput(0);
    // The second segment starts as a copy of the first, so the two differ only in the voltages set
    // next.
    SegmentRec* second = segRec(tree->newSegment(in));
    *second = *segRec(Tree::childNode(in, 1));
    segRec(Tree::childNode(in, 1))->voltage = 0.5;
    second->voltage = 0.7;
    chanRec(in)->separateTiming = true;
    EXPECT_TRUE(check()) << errors.join('|').toStdString();
    // The first voltage is cleared and the last one stays at 0.7, although the channel puts out no
    // stimulus.
    EXPECT_EQ(segRec(Tree::childNode(in, 1))->voltage, 0);
    EXPECT_EQ(segRec(Tree::childNode(in, 2))->voltage, 0.7);
}

}  // namespace

namespace {

// Amplitudes are checked against the output's limit: holding, leak holding, the stimulus
// extremes over all sweeps and the leak pulses derived from them.
TEST_F(SeqRulesTest, AmplitudeTable)
{
    const RuleCase cases[] = {
        {"holding above the limit", [](SeqRulesTest& t) { chanRec(t.addChannel(0))->holding = 12; }, false,
         "Holding: Voltage too large, maximum is: + 10.00V"},
        {"holding at the limit", [](SeqRulesTest& t) { chanRec(t.addChannel(0))->holding = -10; }, true, ""},
        {"leak holding relative to the holding",
         [](SeqRulesTest& t) {
             ChannelRec* c = chanRec(t.addChannel(0));
             seqRec(t.seq)->leaks = 1;
             c->leakPulsesOn = true;
             c->holding = 6;
             c->leakHolding = 5;
             // In this mode the leak holding is added to the holding: 6 + 5 = 11 is beyond 10,
             // though each value alone is within the limit.
             c->leakHoldMode = 1;
         },
         false, "Leak-Holding: Voltage too large, maximum is: + 10.00V"},
        {"segment far below the limit",
         [](SeqRulesTest& t) { segRec(Tree::childNode(t.addChannel(0), 1))->voltage = -15; }, false,
         "Segment: Voltage too low, minimum is: - 10.00V"},
        {"segment reaching it by its increment",
         [](SeqRulesTest& t) {
             SegmentRec* s = segRec(Tree::childNode(t.addChannel(0), 1));
             seqRec(t.seq)->sweeps = 5;
             s->voltage = 6;
             // The levels are 6, 7.5, 9, 10.5 and 12 over five sweeps, so the limit is first
             // passed in the fourth. Checking only the first sweep would miss it.
             s->voltInc = 1.5;
         },
         false, "Segment: Voltage too large, maximum is: + 10.00V"},
        {"leak pulses scaled past the limit",
         [](SeqRulesTest& t) {
             ChannelRec* c = chanRec(t.addChannel(0));
             seqRec(t.seq)->leaks = 1;
             c->leakPulsesOn = true;
             // The 8 V segment is allowed by itself; its leak pulse, scaled by 2, reaches 16 V and
             // fails.
             c->leakSize = 2;
             segRec(Tree::childNode(Tree::childNode(t.seq, 1), 1))->voltage = 8;
         },
         false, "Segment Leak-: Voltage too large, maximum is: + 10.00V"},
        {"current clamp holding in nA",
         [](SeqRulesTest& t) {
             ChannelRec* c = chanRec(t.addChannel(0));
             // With this mode the same limit of 10 is read as a current, so the wording and the
             // unit of the message change.
             c->amplMode = 2;
             c->holding = 12;
         },
         false, "Holding: Current too large, maximum is: + 10.00nA"},
        {"digital word above the largest word",
         [](SeqRulesTest& t) {
             segRec(Tree::childNode(t.addChannel(0, DigitalWordOut), 1))->voltage = 70000;
         },
         false, "Segment: Amplitude too large, maximum is 65535."},
        {"digital word 65535", [](SeqRulesTest& t) {
             // The limit itself is still a valid word.
             segRec(Tree::childNode(t.addChannel(0, DigitalWordOut), 1))->voltage = 65535;
         },
         true, ""},
    };
    for (const RuleCase& rc : cases) {
        SCOPED_TRACE(rc.name);
        SetUp();
        // Has to be set after SetUp, which puts the default hooks back, and before the check. The
        // limit depends on the channel: 65535 for digital outputs, 10 for the others.
        hooks.outputRange = [](TreeNode ch) {
            return IsDigital(chanRec(ch)) ? double(SeqRules::MaxDigitalWord(15)) : 10.0;
        };
        rc.setUp(*this);
        EXPECT_EQ(check(), rc.passes) << errors.join('|').toStdString();
        if (*rc.message) {
            ASSERT_EQ(errors.size(), 1) << errors.join('|').toStdString();
            EXPECT_EQ(errors[0].toStdString(), std::string(rc.message));
        } else {
            EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
        }
    }
}

TEST(SeqRulesUnits, LockInUnitsFollowTheCodeAndTheClamp)
{
    // Built from code points, so the expected text does not depend on the encoding of the source.
    const QString ohm(QChar(0x03A9)), degree(QChar(0x00B0));
    // Codes 1 to 14 appear once each, with the unit in voltage clamp and then in current clamp.
    // Codes 2, 3, 6 and 9 turn from "S" into an omega and code 7 from "A" into "V"; the others are
    // the same in both.
    const struct {
        int code;
        QString vc, cc;
    } rows[] = {{1, "F", "F"},   {8, "F", "F"},   {7, "A", "V"},   {11, degree, degree}, {12, ohm, ohm},
                {13, ohm, ohm},  {14, ohm, ohm},  {2, "S", ohm},   {3, "S", ohm},        {6, "S", ohm},
                {9, "S", ohm},   {4, "S", "S"},   {5, "S", "S"},   {10, "S", "S"}};
    for (const auto& r : rows) {
        EXPECT_EQ(SeqRules::LockInUnit(r.code, true), r.vc) << r.code;
        EXPECT_EQ(SeqRules::LockInUnit(r.code, false), r.cc) << r.code;
    }
}

// Restores the lock-in and chirp entries a test replaced.
struct LinkProcs {
    // The table is shared by the whole program, so a replaced entry would reach later tests. The
    // copy is taken on construction and must therefore be made before the first replacement; the
    // destructor puts it back even if an assertion leaves the test early.
    StimLinks::Procs saved = StimLinks::procs();
    ~LinkProcs() { StimLinks::procs() = saved; }
};

TEST_F(SeqRulesTest, LockInTraceTakesItsCompressionAndUnitFromTheStimulusChannel)
{
    LinkProcs restore;
    // The lambda captures nothing, so what it counts has to be static. The counter is set to 0
    // separately because a static keeps its value when the test is repeated in one process.
    static int linkChecks = 0;
    linkChecks = 0;
    // The link check's verdict does not stop the sequence check.
    StimLinks::procs().checkLockInLink = [](TreeNode, TreeNode, bool) {
        ++linkChecks;
        return false;
    };
    ChannelRec* stim = chanRec(addChannel(0));
    // A cycle of 1 ms at 0.1 ms per sample is 10 samples; averaged over 3 cycles this gives the
    // compression factor of 30 expected below.
    stim->sineCycle = 1e-3;
    stim->lockInAverage = 3;
    // Inputs made by the fixture link to channel 1, here the stimulus channel just set up, so its
    // cycle and averaging are the ones used.
    TreeNode in = addInput(0);
    ChannelRec* c = chanRec(in);
    c->adMode = VirtualTrace;
    c->adChannel = 12;
    // Set on purpose: the check has to clear it for a lock-in trace.
    c->leakStore = 1;
    std::strcpy(c->buildInstruction, "x;abc");
    EXPECT_TRUE(check()) << errors.join('|').toStdString();
    EXPECT_EQ(linkChecks, 1);
    EXPECT_EQ(c->compressFactor, 10 * 3);
    EXPECT_EQ(c->compressFlags, 1);
    EXPECT_EQ(c->leakStore, 0);
    // The omega reads back as an omega through the core's legacy conversion.
    EXPECT_EQ(LegacyTextToString(QByteArray(c->adUnit)), QString(QChar(0x03A9)));
    // The part before the semicolon is dropped, while the semicolon and what follows stay.
    EXPECT_STREQ(c->buildInstruction, ";abc");
    // In current clamp an impedance kind keeps its unit; a kind taken from the detected pair as
    // it is (there an impedance) takes the omega, and "S" again in voltage clamp.
    const QString ohm(QChar(0x03A9));
    c->amplMode = 2;
    EXPECT_TRUE(check());
    EXPECT_EQ(LegacyTextToString(QByteArray(c->adUnit)), ohm);
    // A kind whose unit depends on the clamp. The unit is derived anew in each check, so changing
    // only the clamp mode of the same record is enough to change it.
    c->adChannel = 2;
    EXPECT_TRUE(check());
    EXPECT_EQ(LegacyTextToString(QByteArray(c->adUnit)), ohm);
    c->amplMode = 1;
    EXPECT_TRUE(check());
    EXPECT_STREQ(c->adUnit, "S");
}

TEST_F(SeqRulesTest, ChirpTraceFailsWithTheLinkMessageOrIsSetUpByTheChirpModule)
{
    LinkProcs restore;
    // Both statics are shared with the lambdas below, which capture nothing. The test changes
    // linkOk between two checks to get both verdicts from one replaced entry.
    static bool linkOk = false;
    static TreeNode setUp = nullptr;
    setUp = nullptr;
    // The link check writes its own text into the buffer it is given, within the bound. That text
    // must arrive unchanged as the error of the sequence check.
    StimLinks::procs().checkChirpLink = [](TreeNode, TreeNode, bool, char* message, int bound) {
        if (!linkOk)
            std::snprintf(message, size_t(bound), "%s", "Chirp: there is no LINK channel.");
        return linkOk;
    };
    StimLinks::procs().setupChirpChannel = [](TreeNode, TreeNode ch) { setUp = ch; };
    chanRec(addChannel(0))->compressFactor = 1;
    TreeNode in = addInput(0);
    ChannelRec* c = chanRec(in);
    c->adMode = VirtualTrace;
    c->adChannel = 22;
    // An arbitrary value that nothing in the test's setup entry touches, so any change to it would
    // come from the editor's check.
    c->compressFactor = 7;
    linkOk = false;
    EXPECT_FALSE(check());
    EXPECT_EQ(errors, QStringList{"Chirp: there is no LINK channel."});
    EXPECT_EQ(setUp, nullptr) << "a trace whose link fails is not set up";
    linkOk = true;
    errors.clear();
    EXPECT_TRUE(check()) << errors.join('|').toStdString();
    EXPECT_EQ(setUp, in);
    // The editor keeps no rule of its own: what the chirp module set stays.
    EXPECT_EQ(c->compressFactor, 7);
}

TEST_F(SeqRulesTest, ChirpAndSinePointChecksFailTheSequence)
{
    LinkProcs restore;
    // Both entries refuse everything, so whether a run passes shows whether the check asked them
    // and used the answer.
    StimLinks::procs().checkChirpSequence = [](TreeNode, bool) { return false; };
    StimLinks::procs().checkSinePoints = [](TreeNode, bool) { return false; };
    TreeNode ch = addChannel(0);
    segRec(Tree::childNode(ch, 1))->segClass = Stim::Chirp;
    EXPECT_FALSE(check());
    segRec(Tree::childNode(ch, 1))->segClass = SineWave;
    chanRec(ch)->flags = LockIn;
    // With lock-in off the refusal of the sine points does not count and the sequence passes.
    limits.lockInOn = false;
    EXPECT_TRUE(check()) << errors.join('|').toStdString();
    // Set again so that the last run does not depend on what the check left in the flags.
    chanRec(ch)->flags = LockIn;
    chanRec(ch)->sineKind = 2;
    limits.lockInOn = true;
    EXPECT_FALSE(check());
}

TEST_F(SeqRulesTest, LockInKindsAskTheWindowToShowTheirPageAgain)
{
    QList<TreeNode> shown;
    // Captures the local list by reference, so it may be called only while this test is running.
    hooks.kindsDerived = [&](TreeNode ch) { shown << ch; };
    TreeNode plain = addChannel(0);
    TreeNode sine = addChannel(1);
    segRec(Tree::childNode(sine, 1))->segClass = SineWave;
    chanRec(sine)->sineKind = 2;
    chanRec(sine)->separateTiming = true;
    EXPECT_TRUE(check()) << errors.join('|').toStdString();
    // The whole list is compared: the hook must be called once, for the sine channel, and not for
    // the plain one.
    EXPECT_EQ(shown, QList<TreeNode>{sine});
    EXPECT_TRUE(chanRec(sine)->sineLockIn);
    EXPECT_FALSE(chanRec(plain)->sineLockIn);
}

// Photometry inputs need the light source's DA channel and, for ratio and calcium, the
// wavelength channels before them.
TEST_F(SeqRulesTest, PhotometryInputsFindTheirLightSource)
{
    // Photometry traces are moved to this input, so w2 ends up on AD 3 although it was created on
    // AD 1.
    limits.photoAdc = 3;
    TreeNode light = addChannel(0);
    SegmentRec* first = segRec(Tree::childNode(light, 1));
    first->duration = 40 * seqRec(seq)->sampleInterval;
    *segRec(tree->newSegment(light)) = *first;   // a cycle of two segments, 80 samples
    TreeNode w1 = addInput(0);
    TreeNode w2 = addInput(1);
    // The inputs get a second segment too, so that they have as many as the light source.
    for (TreeNode ch : {w1, w2}) {
        *segRec(tree->newSegment(ch)) = *segRec(Tree::childNode(ch, 1));
        chanRec(ch)->linkedChannel = 1;
    }
    chanRec(w1)->photoTrace = 1;
    chanRec(w2)->photoTrace = 2;
    EXPECT_FALSE(check());
    // Only the first message matters, as more may follow. Reading it with value gives an empty
    // string when the list is empty, so a missing message is a plain mismatch.
    EXPECT_EQ(errors.value(0).toStdString(), std::string("DA channel with activated \"use for Wavelength\" not found!"));

    // Clears the first obstacle only; the number of segments in the cycle is still undefined,
    // which brings up the next message.
    chanRec(light)->flags = Wavelength;
    errors.clear();
    EXPECT_FALSE(check());
    EXPECT_EQ(errors.value(0).toStdString(), std::string("Photometry Properties of the DA-channel are not defined!"));

    chanRec(light)->photoSegments = 2;
    errors.clear();
    EXPECT_TRUE(check()) << errors.join('|').toStdString();
    const ChannelRec* c = chanRec(w2);
    // The cycle of 40 + 40 samples is compressed to one point.
    EXPECT_EQ(c->compressFactor, 80);
    EXPECT_EQ(c->compressFlags, 3);
    EXPECT_EQ(c->adMode, AnalogInput);
    EXPECT_EQ(c->adChannel, 3);
    // The offset may pull the averaged samples back from the end of the cycle, at most by the
    // number skipped, and never push them past it.
    EXPECT_GE(c->compressOffset, -c->compressSkip);
    EXPECT_LE(c->compressOffset, 0);

    // A ratio needs W2 and W1 before it.
    TreeNode ratio = addInput(2);
    *segRec(tree->newSegment(ratio)) = *segRec(Tree::childNode(ratio, 1));
    chanRec(ratio)->photoTrace = 4;
    // Takes W2 out of the row of traces to provoke the message; it is put back before the run that
    // has to pass.
    chanRec(w2)->photoTrace = 0;
    errors.clear();
    EXPECT_FALSE(check());
    EXPECT_EQ(errors.value(0).toStdString(), std::string("Preceding \"Photo_W2\" channel not found!"));
    chanRec(w2)->photoTrace = 2;
    errors.clear();
    EXPECT_TRUE(check()) << errors.join('|').toStdString();
    // The ratio is turned into a virtual trace, so its AD 2 from the fixture is given up.
    EXPECT_EQ(chanRec(ratio)->adMode, VirtualTrace);
    EXPECT_EQ(chanRec(ratio)->adChannel, 0);
}

// A cycle of two 5 ms segments sampled every 1 ms with 2 ms of dead time: each wavelength
// trace averages the end of its own segment, one point per cycle; a ratio needs W1 before W2.
TEST_F(SeqRulesTest, PhotometryTracesSampleTheirSegmentAfterTheDeadTime)
{
    limits.photometry = true;
    limits.photoDeadTime = 0.002;
    seqRec(seq)->sampleInterval = 1e-3;
    TreeNode light = addChannel(0);
    chanRec(light)->flags = Wavelength;
    chanRec(light)->photoSegments = 2;
    segRec(Tree::childNode(light, 1))->duration = 0.005;
    *segRec(tree->newSegment(light)) = *segRec(Tree::childNode(light, 1));
    // W2 is added before W1 on purpose: the ratio finds both but in the wrong order.
    TreeNode w2 = addInput(0);
    TreeNode w1 = addInput(1);
    TreeNode ratio = addInput(2);
    for (TreeNode ch : {w1, w2, ratio})
        chanRec(ch)->linkedChannel = 1;
    chanRec(w2)->photoTrace = 2;
    chanRec(w1)->photoTrace = 1;
    chanRec(ratio)->photoTrace = 4;
    QString message;
    // Calls the rule for a single channel directly, so the text comes back in message and the rest
    // of the sequence is not checked.
    EXPECT_FALSE(SeqRules::CheckPhotoChannel(seq, ratio, true, true, message, limits, hooks));
    EXPECT_EQ(message.toStdString(), std::string("\"Photo_W1\" channel must precede \"Photo_W2\"!"));
    struct Case {
        TreeNode ch;
        int skip, offset;
    };
    // A segment has 5 samples, 2 of them dead time, so 3 of the 10 in a cycle are averaged and 7
    // skipped. The segment of W2 ends with the cycle, hence offset 0; that of W1 ends 5 samples
    // earlier, hence -5.
    for (const Case& c : {Case{w1, 7, -5}, Case{w2, 7, 0}}) {
        ASSERT_TRUE(SeqRules::CheckPhotoChannel(seq, c.ch, true, true, message, limits, hooks)) << message.toStdString();
        EXPECT_EQ(chanRec(c.ch)->compressFactor, 10);
        EXPECT_EQ(chanRec(c.ch)->compressSkip, c.skip);
        EXPECT_EQ(chanRec(c.ch)->compressOffset, c.offset);
    }
    // Turns the first trace into the third wavelength, for which a cycle of two segments is too
    // short.
    chanRec(w1)->photoTrace = 3;
    EXPECT_FALSE(SeqRules::CheckPhotoChannel(seq, w1, true, true, message, limits, hooks));
    EXPECT_EQ(message.toStdString(), std::string("The stimulus has 2 segments but \"Photo_W3\" requires at least 3."));
}

TEST_F(SeqRulesTest, DataStartTimeIsMovedIntoTheStartSegment)
{
    addChannel(0);   // 100 samples of 0.1 ms
    // 5 ms lies inside the 10 ms segment, so nothing is changed; the return value tells whether a
    // correction was made.
    seqRec(seq)->dataStartTime = 5e-3;
    EXPECT_FALSE(SeqRules::FixDataStartTime(seq, hooks));
    EXPECT_TRUE(errors.isEmpty());
    // The end of the segment already counts as outside. The time is moved to the last sample: 10
    // ms - 0.1 ms = 9.9 ms.
    seqRec(seq)->dataStartTime = 10e-3;
    EXPECT_TRUE(SeqRules::FixDataStartTime(seq, hooks));
    EXPECT_EQ(errors, QStringList{"DataStartTime was corrected because it began after DataStartSegment."});
    EXPECT_NEAR(seqRec(seq)->dataStartTime, 9.9e-3, 1e-12);
}

}  // namespace

TEST_F(SeqRulesTest, HardwareLeakNeedsAmplifierFamilyThree)
{
    // The board keeps the byte only for an analog output with leak pulses before a negative delay.
    chanRec(addChannel(0))->leakPulsesOn = true;
    addInput(0);
    seqRec(seq)->leaks = 1;
    seqRec(seq)->leakDelay = -0.01;
    // Saved by hand and put back at the end; the loop uses only EXPECT, which does not leave the
    // test early.
    int (*const saved)() = StimLinks::procs().amplKind;
    struct Case {
        int family;
        uint8_t kept;
    };
    static int family = 0;
    StimLinks::procs().amplKind = [] { return family; };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{3, 1}}) {
        family = c.family;
        // Has to be set before every check, because a family that does not keep the byte clears it
        // and the next round would start from 0.
        seqRec(seq)->spareByte = 1;
        // The verdict is ignored on purpose; only the byte left in the record is tested.
        check();
        EXPECT_EQ(seqRec(seq)->spareByte, c.kept) << "family " << c.family;
    }
    StimLinks::procs().amplKind = saved;
}

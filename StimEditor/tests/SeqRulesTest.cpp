// The stimulus editor's sequence rules: one small sequence per rule, with the exact message
// and the repair it leaves in the records.
#include "StimEditor/HwInfo.h"
#include "StimEditor/SeqRules.h"
#include "StimEditor/StimEdit.h"
#include "acquisition/SeqCheck.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

#include <gtest/gtest.h>

#include <QtCore/QStringList>

#include <functional>
#include <memory>

using namespace Stim;
using namespace Stim::ChannelFlag;

namespace {

class SeqRulesTest : public ::testing::Test {
public:
    void SetUp() override
    {
        limits = SeqRules::Limits();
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
        while (Tree::childCount(ch) < 1)
            tree->newSegment(ch);
        SegmentRec* s = segRec(Tree::childNode(ch, 1));
        s->segClass = Constant;
        s->storeKind = 1;
        s->duration = 100 * seqRec(seq)->sampleInterval;
        s->durIncFactor = 1;
        s->durInc = 0;
        s->voltIncFactor = 1;
        s->voltInc = 0;
        return ch;
    }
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
    bool check() { return SeqRules::Check(tree.get(), seq, limits, hooks); }
    double minInterval()
    {
        double tmin = 0;
        int inputs = 0;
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
    EXPECT_TRUE(chanRec(Tree::childNode(seq, 1))->sameEverySweep);
}

TEST_F(SeqRulesTest, SampleIntervalAtTheMinimumPassesAndBelowAsks)
{
    addChannel(0);
    addInput(0);
    const double tmin = minInterval();
    ASSERT_GT(tmin, 0);
    seqRec(seq)->sampleInterval = tmin * 0.99999;
    EXPECT_TRUE(check());
    EXPECT_TRUE(questions.isEmpty());

    seqRec(seq)->sampleInterval = tmin * 0.9;
    answer = 2;  // "Cancel"
    EXPECT_FALSE(check());
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith(QStringLiteral("Sample interval too short, minimum is ")));
    EXPECT_TRUE(questions[0].endsWith(QStringLiteral(" input channels."))) << questions[0].toStdString();
    EXPECT_EQ(buttons[0], QStringLiteral("Set Min."));
    EXPECT_DOUBLE_EQ(seqRec(seq)->sampleInterval, tmin * 0.9);

    answer = 1;  // "Set Min."
    EXPECT_TRUE(check());
    EXPECT_DOUBLE_EQ(seqRec(seq)->sampleInterval, tmin);
}

TEST_F(SeqRulesTest, SampleIntervalAboveOneSecondAsksSetMax)
{
    addChannel(0);
    seqRec(seq)->sampleInterval = 1.2;
    chanRec(Tree::childNode(seq, 1))->flags = 0;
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
    std::function<void(SeqRulesTest&)> setUp;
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
             c->compressFactor = 250;
         },
         true, "Compression Factor must be <= 249 when using the digital filter. Was set to 1."},
        {"filter factor 249",
         [](SeqRulesTest& t) {
             t.addChannel(0);
             ChannelRec* c = chanRec(t.addInput(0));
             c->compressFlags = 0x4;
             c->compressFactor = 249;
         },
         true, ""},
        {"compression factor 0",
         [](SeqRulesTest& t) {
             t.addChannel(0);
             chanRec(t.addInput(0))->compressFactor = 0;
         },
         false, "Compression factor must be >= 1. Was set to 1."},
        {"continuous not last",
         [](SeqRulesTest& t) {
             TreeNode ch = t.addChannel(0);
             segRec(Tree::childNode(ch, 1))->segClass = Continuous;
             SegmentRec* s = segRec(t.tree->newSegment(ch));
             *s = *segRec(Tree::childNode(ch, 1));
             s->segClass = Constant;
         },
         false, "Only last segment can be continuous."},
        {"no sequence channel", [](SeqRulesTest&) {}, false, "A Sequence must have at least 1 Channel."},
        {"more DA outputs than stimulus slots",
         [](SeqRulesTest& t) {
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
        SCOPED_TRACE(rc.name);
        SetUp();
        errors.clear();
        rc.setUp(*this);
        EXPECT_EQ(check(), rc.passes) << errors.join('|').toStdString();
        if (*rc.message) {
            ASSERT_EQ(errors.size(), 1) << errors.join('|').toStdString();
            EXPECT_EQ(errors[0], QString::fromUtf8(rc.message));
        } else {
            EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
        }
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
    EXPECT_EQ(in->compressFactor, 1);

    // A leak store needs leak pulses: the first run sets one and fails, the second passes.
    in->leakStore = 1;
    seqRec(seq)->leaks = 0;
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
    limits.adcCount = 64;
    for (int i = 0; i < 32; ++i)
        addInput(i);
    EXPECT_TRUE(check()) << errors.join('|').toStdString();
    addInput(32);
    EXPECT_FALSE(check());
    EXPECT_EQ(errors.last(), QStringLiteral("Too many traces: 33 while maximum is 32."));
    EXPECT_EQ(seqRec(seq)->valid, 0);
}

TEST_F(SeqRulesTest, DigitalOutputsAreCleaned)
{
    TreeNode word = addChannel(0, DigitalWordOut);
    segRec(Tree::childNode(word, 1))->voltage = 70000.4;
    segRec(Tree::childNode(word, 1))->voltInc = 3;
    chanRec(word)->flags = StimScale | Relative;
    chanRec(word)->holding = 5;
    EXPECT_TRUE(check());
    EXPECT_EQ(segRec(Tree::childNode(word, 1))->voltage, 65535);
    EXPECT_EQ(segRec(Tree::childNode(word, 1))->voltInc, 0);
    EXPECT_EQ(chanRec(word)->flags & (StimScale | Relative), 0);
    EXPECT_EQ(chanRec(word)->holding, 0);
    EXPECT_TRUE(errors.contains(QStringLiteral("Digital word out of range.")));
    EXPECT_EQ(StimEdit::maxDigitalWord(15), 65535);
    EXPECT_EQ(SeqRules::MaxDigitalWord(7), 255);
}

TEST_F(SeqRulesTest, ClosedBoardOffersFourOutputsAndEightInputs)
{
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
    SegmentRec* second = segRec(tree->newSegment(in));
    *second = *segRec(Tree::childNode(in, 1));
    segRec(Tree::childNode(in, 1))->voltage = 0.5;
    second->voltage = 0.7;
    chanRec(in)->separateTiming = true;
    EXPECT_TRUE(check()) << errors.join('|').toStdString();
    EXPECT_EQ(segRec(Tree::childNode(in, 1))->voltage, 0);
    EXPECT_EQ(segRec(Tree::childNode(in, 2))->voltage, 0.7);
}

}  // namespace

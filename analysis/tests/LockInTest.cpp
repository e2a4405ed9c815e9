/*
 * Tests the lock-in analysis from its settings block up to the report it prints, mostly on
 * synthetic sines whose admittance is known in advance. A fixture replaces the dialogs and the
 * notebook with a script that gives the answers and records the texts, and builds a small stimulus
 * sequence. The numeric tests follow one path: a context is reset, its cycle set up and its
 * reference built, blocks of samples are detected, points computed and the averages finished.
 * Parameters, run state and calibration state are process-wide, so the order of these steps and of
 * the settings before them matters.
 */
#include "analysis/LockInCalc.h"
#include "analysis/LockInRecord.h"
#include "analysis/LockInTraces.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/LockInAmpl.h"
#include "base/ServiceHooks.h"
#include "settings/Settings.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <complex>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Stim;
using LockInCalc::LockInContext;

namespace {

// What the hooks were told, split by the way it reaches the user: questions with buttons, plain
// boxes, error lines and notebook lines. A test fills answers before the call that asks.
struct Scripted {
    std::vector<std::string> questions, boxes, errors, lines;
    std::vector<int> answers;   // consumed in order; none left: "Cancel"
};
// A static behind a function, since the hooks are lambdas without captures and have no other way
// to the script.
Scripted& scripted()
{
    static Scripted s;
    return s;
}

// Starts every test with default parameters, no calibration and a sequence at 50 us without
// segments. Tests link channels by number and count on the first channel they add being number 1.
class LockIn : public ::testing::Test
{
public:
    void SetUp() override
    {
        // Many tests call SetUp again for each case, so everything here is assigned anew and
        // nothing is added to what the case before left.
        scripted() = Scripted();
        LockInTraces::Links& l = LockInTraces::links();
        l = LockInTraces::Links();
        l.choice = [](const char* t, const char* l1, const char* l2, const char* l3, int) {
            // The button texts are checked at each question, whichever test asks it.
            EXPECT_STREQ(l1, "Adjust it");
            EXPECT_STREQ(l2, "");
            EXPECT_STREQ(l3, "Cancel");
            scripted().questions.push_back(t);
            Scripted& s = scripted();
            if (s.answers.empty())
                return 3;
            const int a = s.answers.front();
            s.answers.erase(s.answers.begin());
            return a;
        };
        l.ok = [](const char* t) { scripted().boxes.push_back(t); };
        l.beep = [] {};
        ServiceHooks::Table t{};
        t.writeError = [](const char* x) { scripted().errors.push_back(x); };
        t.writeLine = [](const char* x) { scripted().lines.push_back(x); };
        ServiceHooks::Install(t);
        LockInCalc::identity() = LockInCalc::AmplifierIdentity();
        LockInCalc::SetDefaults(LockInCalc::Params(), true);
        LockInCalc::Run() = LockInCalc::CalibrationRun();
        LockInCalc::CalState() = LockInCalc::LockInCalState();
        LockInCalc::links() = LockInCalc::Links();

        tree.reset(new StimTree("Stim"));
        root = tree->newNode(nullptr);
        seq = tree->newNode(root);
        tree->initSequence(seq, "Seq1");
        // At 50 us a cycle of 10 ms has 200 points; several expected values below rest on this.
        seqRec(seq)->sampleInterval = 50e-6;
    }
    void TearDown() override
    {
        // Only the service hooks and the trace links are put back here. The hooks of LockInCalc
        // stay until the next SetUp clears them.
        ServiceHooks::InstallDefault();
        LockInTraces::links() = LockInTraces::Links();
    }

    // A lock-in sine DA channel with "use for LockIn".
    TreeNode sineChannel(double cycle, int average = 1)
    {
        TreeNode ch = tree->newChannel(seq);
        ChannelRec* c = chanRec(ch);
        c->daMode = AnalogOutput;
        c->flags = ChannelFlag::LockIn;
        c->sineKind = 2;
        c->sineLockIn = true;
        c->sineCycle = cycle;
        c->sineAmpl = 0.01;
        c->lockInAverage = average;
        c->linkedChannel = 1;
        return ch;
    }
    // Increment 0 and factor 1 keep the duration the same in every sweep; tests of the timing
    // overwrite them.
    TreeNode segment(TreeNode ch, uint8_t cls, double duration)
    {
        TreeNode s = tree->newSegment(ch);
        segRec(s)->segClass = cls;
        segRec(s)->duration = duration;
        segRec(s)->durInc = 0;
        segRec(s)->durIncFactor = 1;
        return s;
    }

    std::unique_ptr<StimTree> tree;
    TreeNode root = nullptr, seq = nullptr;
};

// ---- settings record ----

TEST_F(LockIn, RecordLayoutMatchesTheStoredBlock)
{
    // The stored layout, written down independently of the record.
#pragma pack(push, 1)
    struct Stored {
        // The struct is packed, so each gap has to be written out. Eight bytes of ID, 32 of
        // CalibSequence and six doubles bring ReadChannel to offset 88, and the single bytes
        // behind it put Calibration at 93 and LMode at 94, which the block test uses as plain
        // numbers.
        char ID[8];
        char CalibSequence[32];
        double IntAttenuation, IntPhase, ManualPhaseShift, Cycle, Interval, SamplingOffset;
        int32_t ReadChannel;
        uint8_t WriteFlag, Calibration, LMode, AmplType;
        double KorvF2Bandw, KorvF2Freq;
        // The two pad bytes bring the Y ranges from 118 to 120, a multiple of 8, as the alignment
        // of doubles asks.
        uint8_t KorvStimFiltOn, KorvAmpl, KorvF2Resp, KorvF1, KorvMux, KorvGain, pad[2];
        double YRanges[10];
        // Thirteen flags from offset 200 end at 212; the pad byte puts the 16-bit AmplifierSet at
        // the even offset 214.
        uint8_t Create[13], pad2;
        uint16_t AmplifierSet;
        double Vrev;
        int16_t Skip;
        uint8_t SetVrev, SetSkip, CreateAdmitY, PhaseRange180, Variant, ParentTrace;
        double ManualAttenuation, TotPhaseShift, TotAttenuation, YRange_CV, YRange_GP, YRange_AdmitY;
        char Name[32];
        int16_t PointsToAverage;
    };
#pragma pack(pop)
    using R = LockInCalc::LockInRecord;
    EXPECT_EQ(offsetof(R, CalibSequence), offsetof(Stored, CalibSequence));
    EXPECT_EQ(offsetof(R, ReadChannel), offsetof(Stored, ReadChannel));
    EXPECT_EQ(offsetof(R, Calibration), offsetof(Stored, Calibration));
    EXPECT_EQ(offsetof(R, KorvF2Bandw), offsetof(Stored, KorvF2Bandw));
    EXPECT_EQ(offsetof(R, KorvGain), offsetof(Stored, KorvGain));
    EXPECT_EQ(offsetof(R, YRange_CM), offsetof(Stored, YRanges));
    // The ten ranges are separate members in the record but one array here, so the first and the
    // last are compared: the last lies nine doubles further. The create flags are compared in the
    // same way.
    EXPECT_EQ(offsetof(R, YRange_Phase), offsetof(Stored, YRanges) + 9 * 8);
    EXPECT_EQ(offsetof(R, CreateCM), offsetof(Stored, Create));
    EXPECT_EQ(offsetof(R, CreatePhase), offsetof(Stored, Create) + 12);
    EXPECT_EQ(offsetof(R, AmplifierSet), offsetof(Stored, AmplifierSet));
    EXPECT_EQ(offsetof(R, Vrev), offsetof(Stored, Vrev));
    EXPECT_EQ(offsetof(R, Skip), offsetof(Stored, Skip));
    EXPECT_EQ(offsetof(R, ParentTrace), offsetof(Stored, ParentTrace));
    EXPECT_EQ(offsetof(R, ManualAttenuation), offsetof(Stored, ManualAttenuation));
    EXPECT_EQ(offsetof(R, YRange_AdmitY), offsetof(Stored, YRange_AdmitY));
    EXPECT_EQ(offsetof(R, AmplName), offsetof(Stored, Name));
    EXPECT_EQ(offsetof(R, PointsToAverage), offsetof(Stored, PointsToAverage));
    // Fixed numbers guard the written-down layout itself: a change made alike in both structs
    // would pass the comparisons above but not these.
    EXPECT_EQ(offsetof(Stored, PointsToAverage), 312u);
    EXPECT_EQ(offsetof(Stored, ManualAttenuation), 232u);
}

TEST_F(LockIn, BlockRoundTripsAndBadBlocksAreRefusedOrMended)
{
    // A sound block with other values: the record from the defaults, the rest of the block bytes
    // that are not the record's.
    uint8_t block[1024];
    // A pattern without meaning fills the whole block, so bytes behind the record can be
    // recognised later.
    for (int i = 0; i < 1024; ++i)
        block[i] = uint8_t(i * 7 + 3);
    LockInCalc::SetDefaults(LockInCalc::Params(), true);
    LockInCalc::Params().ManualAttenuation = 0.75;
    LockInCalc::Params().YRange_CM = 2e-11;
    LockInCalc::StoreBlock(block);
    // Bytes 93 and 94 get modes that are in range, and 39 and 311 are the last bytes of the two
    // 32-byte names. With these the block needs no mending, which the comparison below depends on.
    block[93] = 1;   // Calibration
    block[94] = 2;   // LMode
    block[8 + 31] = 0;
    block[280 + 31] = 0;
    ASSERT_TRUE(LockInCalc::LoadBlock(block, sizeof block));
    EXPECT_EQ(LockInCalc::Params().LMode, 2);
    uint8_t back[1024];
    std::memcpy(back, block, sizeof back);
    // Only the part of the record is zeroed before it is stored again. The comparison over all
    // 1024 bytes then shows that StoreBlock writes every byte of the record back and spoils none
    // behind it.
    std::memset(back, 0, sizeof(LockInCalc::LockInRecord));
    LockInCalc::StoreBlock(back);
    EXPECT_EQ(std::memcmp(back, block, sizeof block), 0) << "the block round-trips unchanged";

    // Unterminated names and modes out of range.
    std::memset(block + 8, 'x', 32);
    block[94] = 200;
    block[93] = 9;
    ASSERT_TRUE(LockInCalc::LoadBlock(block, sizeof block));
    // The full 32 bytes were x; the last one is given up for the terminator, which leaves 31.
    EXPECT_EQ(std::strlen(LockInCalc::Params().CalibSequence), 31u);
    EXPECT_EQ(LockInCalc::Params().LMode, 4);
    EXPECT_EQ(LockInCalc::Params().Calibration, 2);

    // Mending touches only what is out of range. The other values of the block stay, unlike with a
    // damaged block below.
    EXPECT_EQ(LockInCalc::Params().ManualAttenuation, 0.75);
    EXPECT_EQ(LockInCalc::Params().YRange_CM, 2e-11);

    // A value of the wrong size: defaults and a notebook line.
    EXPECT_FALSE(LockInCalc::LoadBlock(block, 1000));
    EXPECT_EQ(std::string(LockInCalc::Params().ID), "LockIn2");
    EXPECT_EQ(LockInCalc::Params().ManualAttenuation, 1.0);
    // Nothing cleared the list since the start, so this also proves that the mended block wrote no
    // error line.
    EXPECT_EQ(scripted().errors.size(), 1u);

    // A block of the right size that fails its checks: the defaults and a notebook line, not
    // its values one by one.
    struct Damage {
        const char* name;
        size_t at;        // offset of the double that is damaged
        double value;
    } damages[] = {
        {"manual attenuation 0", offsetof(LockInCalc::LockInRecord, ManualAttenuation), 0.0},
        {"Y range of CM 0", offsetof(LockInCalc::LockInRecord, YRange_CM), 0.0},
        {"negative Y range of GP", offsetof(LockInCalc::LockInRecord, YRange_GP), -1.0},
        {"phase not a number", offsetof(LockInCalc::LockInRecord, IntPhase), std::nan("")},
    };
    LockInCalc::SetDefaults(LockInCalc::Params(), true);
    uint8_t sound[1024] = {};
    LockInCalc::StoreBlock(sound);
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        scripted().errors.clear();
        uint8_t bad[1024];
        std::memcpy(bad, sound, sizeof bad);
        // The double is copied in as bytes at its offset in the record, which goes round every
        // check that the members might pass through.
        std::memcpy(bad + d.at, &d.value, sizeof d.value);
        // A value that is neither the default nor in the block: finding 1.0 afterwards means that
        // the defaults were set and not that the old parameters were left alone.
        LockInCalc::Params().ManualAttenuation = 0.25;
        EXPECT_FALSE(LockInCalc::LoadBlock(bad, sizeof bad));
        EXPECT_EQ(LockInCalc::Params().ManualAttenuation, 1.0);
        EXPECT_EQ(LockInCalc::Params().YRange_CM, 4e-11);
        EXPECT_EQ(LockInCalc::Params().YRange_GP, 4e-7);
        EXPECT_EQ(LockInCalc::Params().IntPhase, 0.0);
        ASSERT_EQ(scripted().errors.size(), 1u);
        EXPECT_EQ(scripted().errors[0], "LockIn: settings block damaged, defaults are used.");
    }
    // Another program's block under the name is not taken either.
    scripted().errors.clear();
    uint8_t foreign[1024];
    std::memcpy(foreign, sound, sizeof foreign);
    // The literal has five letters, two written zeros and the closing one, together the 8 bytes of
    // ID.
    std::memcpy(foreign, "Other\0\0", 8);
    EXPECT_FALSE(LockInCalc::LoadBlock(foreign, sizeof foreign));
    EXPECT_EQ(std::string(LockInCalc::Params().ID), "LockIn2");
    EXPECT_EQ(scripted().errors.size(), 1u);

    // A block of zeros, as a settings file without the value leaves it: the defaults, quietly.
    scripted().errors.clear();
    std::memset(block, 0, sizeof block);
    // A zeroed block has an attenuation of 0 too, which alone counts as damage above. It has to be
    // recognised as a whole before the single values are judged, for it returns true and writes no
    // line.
    EXPECT_TRUE(LockInCalc::LoadBlock(block, sizeof block));
    EXPECT_EQ(std::string(LockInCalc::Params().ID), "LockIn2");
    EXPECT_EQ(LockInCalc::Params().YRange_CM, 4e-11);
    EXPECT_EQ(LockInCalc::Params().CreateCM, 1);
    EXPECT_TRUE(scripted().errors.empty());
}

// The record is kept when its ID is known and its amplifier type is the one in use, here 3;
// otherwise it goes back to the defaults. An attenuation that is not positive is mended to 1
// without the rest being lost, as IntPhase 12.5 shows.
TEST_F(LockIn, CheckParamsKeepsOrResetsByAmplifierType)
{
    static uint8_t type = 3;
    LockInCalc::identity().type = [] { return type; };
    struct Case {
        const char* id;
        uint8_t amplType;
        double manual;
        bool kept;
        double manualAfter;
    } cases[] = {
        {"LockIn2", 3, 0.5, true, 0.5},
        {"LockIn2", 3, -2.0, true, 1.0},
        {"LockIn2", 3, 0.0, true, 1.0},
        {"LOCK9.15", 3, 0.7, true, 0.7},
        {"LockIn2", 4, 0.5, false, 1.0},
        {"Other", 3, 0.5, false, 1.0},
    };
    for (const Case& c : cases) {
        LockInCalc::LockInRecord& p = LockInCalc::Params();
        LockInCalc::SetDefaults(p, true);
        // Copies the terminator only if it fits. "LOCK9.15" fills all 8 bytes and has none, so the
        // ID cannot be handled as an ordinary string.
        std::memcpy(p.ID, c.id, std::min<size_t>(8, std::strlen(c.id) + 1));
        p.AmplType = c.amplType;
        p.ManualAttenuation = c.manual;
        p.IntPhase = 12.5;
        EXPECT_EQ(LockInCalc::CheckParams(false), c.kept) << c.id << int(c.amplType);
        EXPECT_EQ(p.ManualAttenuation, c.manualAfter) << c.id;
        EXPECT_EQ(p.IntPhase, c.kept ? 12.5 : 0.0) << c.id;
        // The type is that of the amplifier in use after every case, also after a reset from type
        // 4.
        EXPECT_EQ(p.AmplType, 3);
    }
    // The partial defaults keep the calibration and the modes.
    LockInCalc::LockInRecord& p = LockInCalc::Params();
    p.IntPhase = 3;
    p.LMode = 2;
    p.Calibration = 2;
    p.YRange_CM = 1;
    p.CreateGM = 1;
    // More than the Y ranges goes back: CreateGM is cleared as well, while the measured phase and
    // both modes stay.
    LockInCalc::ResetYRanges();
    EXPECT_EQ(p.IntPhase, 3);
    EXPECT_EQ(p.LMode, 2);
    EXPECT_EQ(p.Calibration, 2);
    EXPECT_EQ(p.YRange_CM, 4e-11);
    EXPECT_EQ(p.CreateGM, 0);
}

// ---- kinds ----

TEST_F(LockIn, KindsNamesLabelsAndUnits)
{
    // The units depend on the clamp: conductances turn from S to Ohm in current clamp, the average
    // current from A to V, but Real(Y) stays S and the impedances stay Ohm.
    struct Case {
        int kind;
        const char* name;
        const char* vc;
        const char* cc;
    } cases[] = {
        {1, "LockIn_CM", "F", "F"},          {2, "LockIn_GM", "S", "Ohm"},        {3, "LockIn_GS", "S", "Ohm"},
        {4, "LockIn_Real(Y)", "S", "S"},     {6, "LockIn_DC", "S", "Ohm"},        {7, "LockIn_Avg", "A", "V"},
        {11, "LockIn_Phase", "\xB0", "\xB0"}, {12, "LockIn_Real(Z)", "Ohm", "Ohm"}, {14, "LockIn_Imp|Z|", "Ohm", "Ohm"},
        {0, "", "keep", "keep"},             {15, "", "keep", "keep"},
    };
    for (const Case& c : cases) {
        char name[32] = "junk", unit[8];
        LockInTraces::KindName(c.kind, name, 31);
        EXPECT_STREQ(name, c.name);
        // The two functions treat an unknown kind differently. KindName empties the buffer, while
        // KindUnit leaves it as it was, so kinds 0 and 15 keep the text put in here.
        std::strcpy(unit, "keep");
        LockInTraces::KindUnit(c.kind, false, unit, 7);
        EXPECT_STREQ(unit, c.vc) << c.kind;
        std::strcpy(unit, "keep");
        LockInTraces::KindUnit(c.kind, true, unit, 7);
        EXPECT_STREQ(unit, c.cc) << c.kind;
    }
    char cut[16];
    // The limit counts characters without the terminator: 8 lets "LockIn_A" through and needs a
    // buffer of 9 at least.
    LockInTraces::KindName(10, cut, 8);
    EXPECT_STREQ(cut, "LockIn_A");
}

TEST_F(LockIn, ChannelAndTraceClassificationAndLabels)
{
    TreeNode ch = tree->newChannel(seq);
    ChannelRec* c = chanRec(ch);
    c->adMode = VirtualTrace;
    // Kinds run from 1 to 14; both neighbours and a negative number are refused.
    for (int ad : {0, 15, -1, 1, 14}) {
        c->adChannel = int16_t(ad);
        EXPECT_EQ(LockInTraces::IsLockInChannel(ch), ad >= 1 && ad <= 14) << ad;
    }
    c->adMode = AnalogInput;
    c->adChannel = 3;
    // 3 is a valid kind, but on an analog input it is just the number of the input.
    EXPECT_FALSE(LockInTraces::IsLockInChannel(ch));

    Puls::TraceRec t{};
    // A trace is recognised by DataKind together with the kind in AdcChannel. The average, kind 7,
    // is one of the lock-in traces and also has a test of its own.
    t.DataKind = 4;
    t.AdcChannel = 14;
    EXPECT_TRUE(LockInTraces::IsLockInTrace(&t));
    EXPECT_FALSE(LockInTraces::IsLockInAvgTrace(&t));
    t.AdcChannel = 7;
    EXPECT_TRUE(LockInTraces::IsLockInAvgTrace(&t));
    t.DataKind = 0;
    EXPECT_FALSE(LockInTraces::IsLockInTrace(&t));

    struct Case {
        int amplifier;
        uint8_t mode;
        int kind;
        const char* label;
        const char* unit;
    } cases[] = {{2, 3, 1, "CM_2", "F"}, {0, 3, 1, "CM", "F"}, {0, 4, 2, "GM", "Ohm"}, {1, 3, 12, "Real(Z)_1", "Ohm"}};
    // Amplifier 0 gives a label without a number. The recording mode chooses the unit: GM is Ohm
    // in mode 4, while Real(Z) is Ohm in mode 3 as well.
    for (const Case& k : cases) {
        Puls::TraceRec r{};
        r.AmplifierIndex = uint8_t(k.amplifier);
        r.RecordingMode = k.mode;
        LockInTraces::LabelTrace(&r, k.kind);
        EXPECT_STREQ(r.Label, k.label);
        EXPECT_STREQ(r.YUnit, k.unit);
    }
}

TEST_F(LockIn, FindSourceChannelBySelfChannelOrByLinks)
{
    TreeNode a = tree->newChannel(seq), b = tree->newChannel(seq), c = tree->newChannel(seq);
    (void)a;
    chanRec(b)->adMode = VirtualTrace, chanRec(b)->adChannel = 2, chanRec(b)->linkedChannel = 1;
    chanRec(c)->adMode = AnalogInput, chanRec(c)->adChannel = 9, chanRec(c)->linkedChannel = 1;
    Puls::TraceRec t{};
    t.SourceChannel = 3;
    t.AdcChannel = 2;
    t.AdcMode = VirtualTrace;
    t.DAChannel = 1;
    // A SourceChannel that is set leads straight to the channel, although channel 3 has another
    // input mode and number than the trace.
    EXPECT_EQ(LockInTraces::FindSourceChannel(&t, seq), c);
    t.SourceChannel = 0;
    // With SourceChannel 0 the channel is searched by input mode, input number and linked DA
    // channel together. Only b agrees in all three; after DAChannel becomes 2 none does.
    EXPECT_EQ(LockInTraces::FindSourceChannel(&t, seq), b);
    t.DAChannel = 2;
    EXPECT_EQ(LockInTraces::FindSourceChannel(&t, seq), nullptr);
    t.SourceChannel = 7;
    EXPECT_EQ(LockInTraces::FindSourceChannel(&t, seq), nullptr);
}

// ---- sine points ----

TEST_F(LockIn, SinePointsLimitAsksOnceAndAdjusts)
{
    // At 1 us the limit of 100,000 points is a cycle of 0.1 s. Exactly the limit passes without a
    // question, one point more asks.
    seqRec(seq)->sampleInterval = 1e-6;
    TreeNode ch = sineChannel(0.1);   // 100,000 points
    segment(ch, SineWave, 0.2);
    EXPECT_TRUE(LockInTraces::CheckSinePoints(seq, ch, false));
    EXPECT_TRUE(scripted().questions.empty());

    chanRec(ch)->sineCycle = 0.100001;   // 100,001 points
    scripted().answers = {1};
    EXPECT_TRUE(LockInTraces::CheckSinePoints(seq, ch, false));
    ASSERT_EQ(scripted().questions.size(), 1u);
    EXPECT_EQ(scripted().questions[0],
              "Too many sine points per cycle for Lock In! Max = 100000 points. Do you want to adjust it?");
    // The cycle is cut to the limit. The segment of 0.2 s is then two whole cycles again, so no
    // second question comes.
    EXPECT_NEAR(chanRec(ch)->sineCycle, 0.1, 1e-12);
    EXPECT_NEAR(segRec(Tree::childNode(ch, 1))->duration, 0.2, 1e-12);

    chanRec(ch)->sineCycle = 0.15;   // quiet: no limit, no change, no question
    segRec(Tree::childNode(ch, 1))->duration = 0.3;
    EXPECT_TRUE(LockInTraces::CheckSinePoints(seq, ch, true));
    EXPECT_EQ(chanRec(ch)->sineCycle, 0.15);
    EXPECT_EQ(scripted().questions.size(), 1u);
}

TEST_F(LockIn, SinePointsSegmentTimingAndAnswers)
{
    // 50 us, 10 ms cycles, 2 averages: one lock period is 0.02 s.
    struct Case {
        const char* what;
        double duration, increment, factor;
        std::vector<int> answers;
        bool result;
        double durationAfter, incrementAfter, factorAfter;
        size_t questions;
    } cases[] = {
        {"whole", 0.04, 0, 1, {}, true, 0.04, 0, 1, 0},
        {"duration up", 0.05, 0, 1, {1}, true, 0.06, 0, 1, 1},
        {"short duration", 0.004, 0, 1, {1}, true, 0.02, 0, 1, 1},
        {"factor 1.5", 0.04, 0, 1.5, {1}, true, 0.04, 0, 2, 1},
        {"factor 0.4", 0.04, 0, 0.4, {1}, true, 0.04, 0, 1, 1},
        {"increment", 0.04, 0.03, 1, {1}, true, 0.04, 0.04, 1, 1},
        {"cancel leaves all", 0.05, 0.03, 1.5, {3}, false, 0.05, 0.03, 1.5, 1},
        {"one answer for all", 0.05, 0.03, 1.5, {1}, true, 0.06, 0.04, 2, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        TreeNode ch = sineChannel(0.01, 2);
        TreeNode s = segment(ch, SineWave, c.duration);
        segRec(s)->durInc = c.increment;
        segRec(s)->durIncFactor = c.factor;
        // 0.0123 s is no multiple of 0.02 s, so a check that included this segment would ask or
        // change it.
        TreeNode cont = segment(ch, Continuous, 0.0123);
        scripted().answers = c.answers;
        EXPECT_EQ(LockInTraces::CheckSinePoints(seq, ch, false), c.result) << c.what;
        EXPECT_NEAR(segRec(s)->duration, c.durationAfter, 1e-12) << c.what;
        EXPECT_NEAR(segRec(s)->durInc, c.incrementAfter, 1e-12) << c.what;
        EXPECT_NEAR(segRec(s)->durIncFactor, c.factorAfter, 1e-12) << c.what;
        EXPECT_EQ(segRec(cont)->duration, 0.0123) << "continuous segments are skipped";
        EXPECT_EQ(scripted().questions.size(), c.questions) << c.what;
        // The text is compared only where the duration was adjusted; cases with a wrong factor or
        // increment alone are about another value.
        if (!scripted().questions.empty() && c.duration != c.durationAfter) {
            EXPECT_EQ(scripted().questions[0], "Segment Duration is not an integer multiple of the sine cycle * "
                                               "average. Do you want to adjust it?");
        }
    }
}

TEST_F(LockIn, SinePointsRefusals)
{
    TreeNode ch = sineChannel(0.0);
    segment(ch, SineWave, 0.01);
    EXPECT_FALSE(LockInTraces::CheckSinePoints(seq, ch, false));
    ASSERT_EQ(scripted().boxes.size(), 1u);
    EXPECT_EQ(scripted().boxes[0], "LockIn: zero points per cycle!");
    // Quiet suppresses the box, not the refusal: the result is still false.
    EXPECT_FALSE(LockInTraces::CheckSinePoints(seq, ch, true));
    EXPECT_EQ(scripted().boxes.size(), 1u) << "quiet";

    // A sample interval of 0 is refused instead of dividing by it.
    chanRec(ch)->sineCycle = 0.01;
    seqRec(seq)->sampleInterval = 0.0;
    EXPECT_FALSE(LockInTraces::CheckSinePoints(seq, ch, true));
    int32_t points = 7;
    // The quotient is beyond the range of double. It has to be caught before it is turned into an
    // integer, which C++ leaves undefined, and points is set to 0 rather than left at 7.
    EXPECT_FALSE(LockInTraces::PointsPerCycle(1e300, 1e-300, points));
    EXPECT_EQ(points, 0);

    // Without "use for LockIn" nothing is checked.
    chanRec(ch)->flags = 0;
    // The sample interval is still 0 from above, so true can only come from the flag being looked
    // at first.
    EXPECT_TRUE(LockInTraces::CheckSinePoints(seq, ch, false));
}

// ---- link channel ----

TEST_F(LockIn, LinkChannelMessages)
{
    // Each row breaks one rule and meets those checked before it. amplMode 1 asks for a current
    // input and 2 for a voltage input. A stimTrace above 0 means a second input, which needs both
    // a skip of at least one cycle and calibration 2, the manual one.
    struct Case {
        const char* message;
        uint8_t amplMode;
        bool inputIsMonitor;
        bool useForLockIn;
        int stimTrace;
        uint8_t calibration;
        int skip;
    } cases[] = {
        {"The LINK channel of a LockIn trace must point to a current channel!", 1, false, true, 0, 0, 0},
        {"The LINK channel of LockIn trace must point to a voltage channel!", 2, false, true, 0, 0, 0},
        {"\"use for LockIn\" is not set in LINK channel of the ADC channel!", 1, true, false, 0, 0, 0},
        {"\"LockIn_Skip\" must be > 0 when using second input trace.", 1, true, true, 3, 2, 0},
        {"\"Stimulus trace\" allowed only with manual calibration.", 1, true, true, 3, 1, 2},
        {"", 1, true, true, 3, 2, 2},
        {"", 2, true, true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        LockInCalc::Activate(false);
        static bool monitor;
        monitor = c.inputIsMonitor;
        // Both hooks give the same answer, so the text of the box shows which of them the
        // amplifier mode made decisive.
        LockInTraces::links().isCurrentChannel = [](TreeNode) { return monitor; };
        LockInTraces::links().isVoltageChannel = [](TreeNode) { return monitor; };
        LockInCalc::Params().Calibration = c.calibration;
        // The channels get the numbers 1 to 3 in this order, and the links follow them: the trace
        // points to input 2, which points to stimulus 1.
        TreeNode stim = sineChannel(0.01);
        if (!c.useForLockIn)
            chanRec(stim)->flags = 0;
        chanRec(stim)->spareInt = c.stimTrace;
        chanRec(stim)->lockInSkip = c.skip;
        TreeNode input = tree->newChannel(seq);
        chanRec(input)->adMode = AnalogInput;
        chanRec(input)->linkedChannel = 1;
        TreeNode trace = tree->newChannel(seq);
        chanRec(trace)->adMode = VirtualTrace;
        chanRec(trace)->adChannel = 1;
        chanRec(trace)->linkedChannel = 2;
        chanRec(trace)->amplMode = c.amplMode;
        EXPECT_EQ(LockInTraces::CheckLinkChannel(seq, trace), *c.message == 0) << c.message;
        if (*c.message) {
            ASSERT_EQ(scripted().boxes.size(), 1u);
            EXPECT_EQ(scripted().boxes[0], c.message);
        } else {
            EXPECT_TRUE(scripted().boxes.empty());
        }
    }
}

TEST_F(LockIn, PrepareTraceChannelAndCompression)
{
    TreeNode stim = sineChannel(0.01, 3);   // 200 points at 50 us
    TreeNode input = tree->newChannel(seq);
    chanRec(input)->adMode = AnalogInput;
    chanRec(input)->linkedChannel = 1;
    TreeNode trace = tree->newChannel(seq);
    ChannelRec* t = chanRec(trace);
    t->adMode = VirtualTrace;
    t->linkedChannel = 2;
    // A lock-in trace holds one point per block, so its factor is 200 points * 3 averages = 600;
    // the average, kind 7, keeps every sample with factor 1. Text before the semicolon of the
    // build instruction is removed, and an instruction without one stays.
    struct Case {
        int kind;
        const char* instruction;
        int factor;
        const char* after;
    } cases[] = {{1, "abc;Trace-1", 600, ";Trace-1"}, {7, ";x", 1, ";x"}, {11, "none", 600, "none"}};
    for (const Case& c : cases) {
        t->adChannel = int16_t(c.kind);
        std::strcpy(t->buildInstruction, c.instruction);
        t->leakStore = 2;
        LockInTraces::PrepareTraceChannel(seq, trace);
        EXPECT_EQ(t->compressFactor, c.factor) << c.kind;
        EXPECT_STREQ(t->buildInstruction, c.after);
        EXPECT_EQ(t->leakStore, 0);
        EXPECT_EQ(t->compressFlags, 1);
    }
    (void)stim;
}

// ---- computation ----

// A context of n points per cycle with the reference built for amplitude v.
void Prepare(LockInContext& ctx, int n, int cycles, double v, uint8_t mode)
{
    LockInCalc::ResetContext(ctx, true);
    LockInCalc::Params().LMode = mode;
    LockInCalc::Params().Calibration = LockInCalc::Manual;
    ctx.Gseries = 1e-15;
    ctx.SineAmplitude = v;
    ctx.SegmentClass = SineWave;
    // The sample interval is always 1e-5 s, so n sets the frequency: 100 points are 1 kHz, 20
    // points are 5 kHz.
    ASSERT_TRUE(LockInCalc::SetupCycle(ctx, n * 1e-5, 1e-5, cycles));
    LockInCalc::BuildReference(ctx);
}

// The current that a stimulus of amplitude v drives through conductance g and susceptance b: g
// goes with the sine, b with the cosine, and dc is added on top. The shift is counted in samples.
std::vector<float> Wave(int n, int cycles, double v, double g, double b, double dc, int phaseShift = 0)
{
    std::vector<float> x(size_t(n * cycles));
    for (int i = 0; i < n * cycles; ++i) {
        const double th = 6.283185307179586 * (i + phaseShift) / n;
        x[size_t(i)] = float(v * (g * std::sin(th) + b * std::cos(th)) + dc);
    }
    return x;
}

TEST_F(LockIn, DetectsAdmittanceOfASyntheticSine)
{
    struct Case {
        int n, cycles;
        double g, b;
    } cases[] = {{100, 1, 2e-9, 5e-10}, {64, 2, 1e-9, -3e-10}, {20, 3, -4e-9, 1e-9}, {400, 1, 3e-9, 0}};
    for (const Case& c : cases) {
        LockInContext ctx;
        Prepare(ctx, c.n, c.cycles, 0.01, LockInCalc::OnCell);
        ctx.DriveVoltage = -0.05;
        const std::vector<float> x = Wave(c.n, c.cycles, 0.01, c.g, c.b, 1e-11);
        int64_t offset = 0;
        LockInCalc::DetectBlock(ctx, x.data(), nullptr, offset);
        // DetectBlock moves the offset on by the samples it used, so repeated calls walk through
        // the data block by block.
        EXPECT_EQ(offset, c.n * c.cycles);
        EXPECT_EQ(ctx.TotalCycles, c.cycles);
        EXPECT_NEAR(std::fabs(ctx.BlockI), std::fabs(c.g), 1e-4 * std::fabs(c.g));
        EXPECT_NEAR(std::fabs(ctx.BlockQ), std::fabs(c.b), 1e-4 * std::fabs(c.g) + 1e-20);
        // The rotation keeps the real part's sign; the imaginary part is -|B| for a real part
        // that is not negative.
        EXPECT_EQ(ctx.BlockI < 0, c.g < 0);
        if (c.b != 0) {
            EXPECT_EQ(ctx.BlockQ > 0, c.g < 0);
        }
        // The DC value is a conductance, the mean current over the drive voltage: 1e-11 / -0.05 =
        // -2e-10. A drive of 0 would have no such value.
        EXPECT_NEAR(ctx.BlockDC, 1e-11 / -0.05, 1e-15);
        float out[LockInCalc::kOutputs][1];
        ctx.OutputPoints = 1;
        // Every output has to point to room for its points before ComputePoint is called.
        for (int k = 0; k < LockInCalc::kOutputs; ++k)
            ctx.Output[k] = out[k];
        LockInCalc::ComputePoint(ctx, 0);
        EXPECT_NEAR(out[LockInCalc::OutRealY][0], c.g, 1e-4 * std::fabs(c.g));
        EXPECT_GE(out[LockInCalc::OutImagY][0], 0.0f) << "folded to a non-negative imaginary part";
        EXPECT_NEAR(out[LockInCalc::OutAdmitY][0], std::hypot(c.g, c.b), 1e-4 * std::fabs(c.g));
        // The expected values are built from the detected pair and not from g and b, so this
        // checks the formulas by themselves. For the first case they give m2 = 4.25e-18, GP =
        // 2.125e-9 S and CV about 1.35e-12 F. With b = 0 CV has no finite value to compare.
        const double cq = std::fabs(ctx.BlockQ), ci = ctx.BlockI, m2 = ci * ci + cq * cq;
        EXPECT_NEAR(out[LockInCalc::OutGP][0], m2 / ci, 1e-4 * std::fabs(m2 / ci));
        if (c.b != 0) {
            EXPECT_NEAR(out[LockInCalc::OutCV][0], m2 / (ctx.Omega * cq), 1e-4 * m2 / (ctx.Omega * cq));
        }
        const double cmWant = out[LockInCalc::OutImagY][0] / ctx.Omega;
        EXPECT_NEAR(out[LockInCalc::OutCM][0], cmWant, 1e-6 * std::fabs(cmWant) + 1e-30);
    }
}

TEST_F(LockIn, ZeroOffsetSwitchAddsTheOffsetWhereTheSamplesLackIt)
{
    const int n = 20;
    const double v = 0.01, dc = 1e-11, z = 4e-11, drive = -0.05;
    // Two cycles, so that the case with a carried cycle has real samples in front of the start of
    // its chunk.
    const std::vector<float> x = Wave(n, 2, v, 2e-9, 5e-10, dc);
    struct Case {
        const char* name;
        bool on, recalc;
        int start, offset;   // src = x + start, the block from src + offset
        double wantDC;
    } cases[] = {
        {"switch off", false, true, 0, 0, dc / drive},
        {"recalculation: every sample", true, true, 0, 0, (dc + z) / drive},
        {"online: a cycle carried from the chunk before", true, false, n, -n, (dc + z) / drive},
        {"online: the chunk's own samples", true, false, 0, 0, dc / drive},
    };
    double reference = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LockInContext ctx;
        Prepare(ctx, n, 1, v, LockInCalc::OnCell);
        ctx.DriveVoltage = drive;
        ctx.ZeroOffsetOn = c.on;
        ctx.SourceZero = z;
        ctx.Recalc = c.recalc;
        int64_t offset = c.offset;
        LockInCalc::DetectBlock(ctx, x.data() + c.start, nullptr, offset);
        EXPECT_NEAR(ctx.BlockDC, c.wantDC, 1e-6 * std::fabs(c.wantDC));
        // The first case supplies the reference for all others, so it has to stay first in the
        // table.
        if (&c == &cases[0])
            reference = ctx.BlockI;
        EXPECT_NEAR(ctx.BlockI, reference, 1e-6 * std::fabs(reference)) << "a constant never moves the admittance";
    }
}

TEST_F(LockIn, SineDcGivesBackTheCellModel)
{
    const double rs = 1e7, rm = 5e8, cm = 5e-12, f = 1000.0, w = 2 * M_PI * f;
    const std::complex<double> y = 1.0 / (rs + 1.0 / (1.0 / rm + std::complex<double>(0, w * cm)));
    const double gdc = 1.0 / (rs + rm), hold = -0.06, v = 0.01;
    const int n = 100;
    LockInContext ctx;
    Prepare(ctx, n, 1, v, LockInCalc::SineDC);
    ctx.DriveVoltage = hold;
    std::vector<float> x(size_t(n) * 4);
    for (int i = 0; i < n * 4; ++i) {
        const double th = 2 * M_PI * i / n;
        x[size_t(i)] = float(v * (y.real() * std::sin(th) + y.imag() * std::cos(th)) + hold * gdc);
    }
    float out[LockInCalc::kOutputs][4];
    ctx.OutputPoints = 4;
    for (int k = 0; k < LockInCalc::kOutputs; ++k)
        ctx.Output[k] = out[k];
    int64_t offset = 0;
    // The offset is declared outside the loop and carried on, so the four calls take four
    // successive cycles.
    for (int p = 0; p < 4; ++p) {
        LockInCalc::DetectBlock(ctx, x.data(), nullptr, offset);
        LockInCalc::ComputePoint(ctx, p);
    }
    EXPECT_NEAR(1.0 / out[LockInCalc::OutGS][3], rs, rs * 2e-4);
    EXPECT_NEAR(1.0 / out[LockInCalc::OutGM][3], rm, rm * 2e-3);
    EXPECT_NEAR(out[LockInCalc::OutCM][3], cm, cm * 2e-4);
    // The flag is read when the averages are finished, so setting it here is early enough for the
    // two report lines.
    LockInCalc::Params().WriteFlag = 1;
    LockInCalc::FinishAverages(ctx);
    EXPECT_TRUE(ctx.ResultComputed);
    // After FinishAverages the sums hold means: SumGS compares directly with one conductance
    // although four points went into it.
    EXPECT_NEAR(1.0 / ctx.SumGS, rs, rs * 2e-4);
    EXPECT_NEAR(ctx.SumCM, cm, cm * 2e-4);
    ASSERT_EQ(scripted().lines.size(), 2u);
    EXPECT_EQ(scripted().lines[0].rfind("  A: ", 0), 0u);
    EXPECT_NE(scripted().lines[0].find("S   B: "), std::string::npos);
    EXPECT_NE(scripted().lines[0].find("  Phase:"), std::string::npos);
    EXPECT_EQ(scripted().lines[1].rfind("  RS:", 0), 0u);
}

// A path with a one-pole 5 kHz low pass at 1 kHz lags the current by atan(0.2) and attenuates
// it by 1 / sqrt(1.04); further delays turn it into every quadrant of the circle (a filter 2
// near its corner lags by more than 270 degrees). The external calibration on a 10 MOhm
// resistor measures that path; with it (or with the same lag entered by hand) the reference
// undoes the path and a cell recorded through it gives back its Rs, Rm and Cm.
TEST_F(LockIn, EveryCalibrationKindUndoesThePathsLag)
{
    // With the 11.3 degrees of the low pass these delays give lags of about 11.3, 111.3, 201.3 and
    // 307.7 degrees, one in each quadrant.
    for (const double delay : {0.0, 100.0, 190.0, 296.4}) {
        SCOPED_TRACE(delay);
        SetUp();
        const double f = 1000.0, w = 2 * M_PI * f, hold = -0.04, v = 0.01;
        // The delay turns the phase only; the one-pole filter turns it and attenuates by 1 /
        // sqrt(1 + 0.2 * 0.2), about 0.981.
        const std::complex<double> path = std::polar(1.0, -delay * M_PI / 180) / std::complex<double>(1.0, f / 5000.0);
        const double lag = std::fmod(delay + std::atan(0.2) * 180 / M_PI, 360.0);
        const int n = 100, blocks = 4;
        // The current of admittance y with DC conductance gdc, as recorded through the path.
        auto record = [&](std::complex<double> y, double gdc) {
            const std::complex<double> seen = y * path;
            // Only the sine part goes through the path. The DC part is left as it is, for a low
            // pass has gain 1 at frequency 0 and a delay does not alter a constant.
            return Wave(n, blocks, v, seen.real(), seen.imag(), hold * gdc);
        };
        auto run = [&](LockInContext& ctx, const std::vector<float>& x, float (*out)[blocks]) {
            ctx.DriveVoltage = hold;
            ctx.OutputPoints = blocks;
            for (int k = 0; k < LockInCalc::kOutputs; ++k)
                ctx.Output[k] = out[k];
            int64_t offset = 0;
            for (int p = 0; p < blocks; ++p) {
                LockInCalc::DetectBlock(ctx, x.data(), nullptr, offset);
                LockInCalc::ComputePoint(ctx, p);
            }
            LockInCalc::FinishAverages(ctx);
        };
        // The external calibration: references at phase 0 and attenuation 1.
        LockInCalc::Params().IntPhase = 7;
        LockInCalc::Params().IntAttenuation = 0.5;
        {
            LockInContext ctx;
            Prepare(ctx, n, 1, v, LockInCalc::SineDC);
            LockInCalc::Params().Calibration = LockInCalc::Measured;
            LockInCalc::Run().externalRunning = true;
            // Prepare built the reference for manual calibration. It depends on the calibration
            // kind and on externalRunning, so it is built again after both are set.
            LockInCalc::BuildReference(ctx);
            float out[LockInCalc::kOutputs][blocks];
            // For a pure resistor the sine and the DC conductance are equal, 1e-7 S here, so
            // whatever separates them in the record comes from the path.
            run(ctx, record(1e-7, 1e-7), out);
            LockInCalc::Run().externalRunning = false;
        }
        ASSERT_TRUE(LockInCalc::Run().resultComputed);
        // The result is kept as the phase that undoes the lag, in the range up to 360: a lag of
        // 11.3 degrees is stored as 348.7.
        EXPECT_NEAR(LockInCalc::Params().IntPhase, 360 - lag, 1e-3) << "lag " << lag;
        EXPECT_NEAR(LockInCalc::Params().IntAttenuation, std::abs(path), 1e-5);
        const double measuredPhase = LockInCalc::Params().IntPhase;
        const double measuredAtt = LockInCalc::Params().IntAttenuation;

        struct Cell {
            double rs, rm, cm;
        } cells[] = {{2e6, 2e8, 30e-12}, {1e7, 5e8, 5e-12}, {2e7, 2e9, 2e-12}};
        struct Kind {
            const char* name;
            uint8_t calibration;
            double manualPhase, manualAttenuation;
        } kinds[] = {
            {"Measured", LockInCalc::Measured, 0, 1},
            {"Manual", LockInCalc::Manual, -lag, std::abs(path)},
        };
        for (const Kind& k : kinds) {
            for (const Cell& c : cells) {
                SCOPED_TRACE(std::string(k.name) + " Cm " + std::to_string(c.cm));
                const std::complex<double> y = 1.0 / (c.rs + 1.0 / (1.0 / c.rm + std::complex<double>(0, w * c.cm)));
                LockInContext ctx;
                Prepare(ctx, n, 1, v, LockInCalc::SineDC);
                LockInCalc::Params().Calibration = k.calibration;
                LockInCalc::Params().ManualPhaseShift = k.manualPhase;
                LockInCalc::Params().ManualAttenuation = k.manualAttenuation;
                // The measured values reach the reference through the context. They are copied out
                // of the parameters earlier, after the calibration run.
                ctx.CalPhase = measuredPhase;
                ctx.CalAttenuation = measuredAtt;
                LockInCalc::BuildReference(ctx);
                float out[LockInCalc::kOutputs][blocks];
                run(ctx, record(y, 1.0 / (c.rs + c.rm)), out);
                EXPECT_NEAR(ctx.SumCM, c.cm, c.cm * 1e-3);
                EXPECT_NEAR(1.0 / ctx.SumGM, c.rm, c.rm * 1e-2);
                EXPECT_NEAR(1.0 / ctx.SumGS, c.rs, c.rs * 1e-3);
            }
        }
    }
}

// A calibration that measured nothing usable keeps the one before and says at which frequency
// and why, with the numbers it compared.
TEST_F(LockIn, AFailedExternalCalibrationKeepsThePreviousOne)
{
    struct Case {
        const char* name;
        double g, b, dc;
        double step;   // one converter step of the source (A), 0: not known
        const char* error;
    } cases[] = {
        {"no signal", 0, 0, 0, 0, "External Calibration at 1000 Hz not successful! No signal."},
        {"half a turn from the path's estimate of 10 degrees", -1e-7, 1e-8, 1e-7, 0,
         "External Calibration at 1000 Hz not successful! Its phase 174.3\xB0 is 164.3\xB0 from the amplifier's"
         " estimate of the path, 10.0\xB0 (more than 90\xB0)."},
        {"negative DC", 1e-7, 0, -1e-7, 0, "External Calibration at 1000 Hz not successful! Attenuation is not positive."},
        // 1 nA of response on steps of 20 pA: 50.25 steps pass, on steps of 0.1 nA 10 do not.
        {"a response of 50 steps", 1e-7, 1e-8, 1e-7, 2e-11, nullptr},
        {"a response of 10 steps", 1e-7, 1e-8, 1e-7, 1e-10,
         "External Calibration at 1000 Hz not successful! The response is 10.0 AD steps, below the 50 a calibration"
         " needs: its phase would be the converter's. Use a larger sine, a larger resistor's current or a higher"
         " gain."},
    };
    // The amplifier's estimate of the path: a lag of 350 degrees.
    LockInCalc::links().pathEstimate = [](LockInContext&, double& phase) {
        phase = 10.0;
        return true;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scripted().errors.clear();
        // These stand for the calibration before. A refused run has to leave exactly them in the
        // parameters.
        LockInCalc::Params().IntPhase = 7;
        LockInCalc::Params().IntAttenuation = 0.5;
        // Cleared for each case, since an accepted calibration in the row before leaves it true.
        LockInCalc::Run().resultComputed = false;
        LockInContext ctx;
        Prepare(ctx, 100, 1, 0.01, LockInCalc::SineDC);
        LockInCalc::Run().externalRunning = true;
        LockInCalc::BuildReference(ctx);
        ctx.DriveVoltage = -0.04;
        ctx.SourceStep = c.step;
        // The DC current is the drive voltage times the DC conductance of the case, so the
        // detection divides the same voltage out again.
        const std::vector<float> x = Wave(100, 2, 0.01, c.g, c.b, -0.04 * c.dc);
        int64_t offset = 0;
        for (int p = 0; p < 2; ++p)
            LockInCalc::DetectBlock(ctx, x.data(), nullptr, offset);
        LockInCalc::FinishAverages(ctx);
        LockInCalc::Run().externalRunning = false;
        if (!c.error) {
            EXPECT_TRUE(LockInCalc::Run().resultComputed);
            EXPECT_TRUE(scripted().errors.empty()) << scripted().errors[0];
            continue;
        }
        EXPECT_FALSE(LockInCalc::Run().resultComputed);
        EXPECT_EQ(LockInCalc::Params().IntPhase, 7);
        EXPECT_EQ(LockInCalc::Params().IntAttenuation, 0.5);
        ASSERT_EQ(scripted().errors.size(), 1u);
        EXPECT_EQ(scripted().errors[0], c.error);
    }
}

// In current clamp the detected pair is the cell's impedance: it is kept in the Z and Y traces,
// and the cell values of the voltage-clamp formulas are refused (no number) in every mode.
TEST_F(LockIn, CurrentClampGivesNoCellValues)
{
    for (uint8_t mode : {LockInCalc::SineDC, LockInCalc::PiecewiseLinear, LockInCalc::OnCell}) {
        SCOPED_TRACE(int(mode));
        LockInContext ctx;
        Prepare(ctx, 100, 1, 0.01, mode);
        ctx.CurrentClamp = true;
        ctx.DriveVoltage = -0.04;
        // Set for the piecewise-linear mode, so that NaN there comes from the current clamp and
        // not from values left at their reset state.
        ctx.PLY1 = ctx.PLY2 = 1;
        const std::vector<float> x = Wave(100, 1, 0.01, 2e8, -5e7, 1e-2);
        float out[LockInCalc::kOutputs][1];
        ctx.OutputPoints = 1;
        for (int k = 0; k < LockInCalc::kOutputs; ++k)
            ctx.Output[k] = out[k];
        int64_t offset = 0;
        LockInCalc::DetectBlock(ctx, x.data(), nullptr, offset);
        LockInCalc::ComputePoint(ctx, 0);
        // The amplitude of the pair is still meaningful as an impedance: hypot(2e8, 5e7) is about
        // 2.06e8 Ohm.
        EXPECT_NEAR(out[LockInCalc::OutImpZ][0], std::hypot(2e8, 5e7), 1e-4 * 2e8);
        for (int k : {LockInCalc::OutCM, LockInCalc::OutGM, LockInCalc::OutGS})
            EXPECT_TRUE(std::isnan(out[k][0])) << k;
    }
}

TEST_F(LockIn, SquareWaveReferenceAndVmonSecondInput)
{
    const int n = 40;
    LockInContext sine, square;
    Prepare(sine, n, 1, 0.01, LockInCalc::OnCell);
    // Set up by hand, because Prepare would choose a sine segment. The modes in the parameters are
    // those the Prepare call above put there.
    LockInCalc::ResetContext(square, true);
    square.Gseries = 1e-15;
    square.SineAmplitude = 0.01;
    square.SegmentClass = SquareWave;
    ASSERT_TRUE(LockInCalc::SetupCycle(square, n * 1e-5, 1e-5, 1));
    LockInCalc::BuildReference(square);
    // The fundamental of a square wave sampled at n points, relative to its height. For n = 40 it
    // is about 1.2745, close to the 4 / pi of a continuous square wave.
    const double factor = 4.0 / n / std::sin(M_PI / n);
    // Half a sample in radians: at 40 points a sample is 9 degrees and the shift is 4.5.
    const double shift = M_PI / 180.0 * (180.0 / n);
    for (int i : {0, 7, 39}) {
        const double th = 2 * M_PI * i / n;
        // The reference is divided by the amplitude of the stimulus, so that multiplying a current
        // with it gives an admittance at once.
        EXPECT_NEAR(square.SinRef[size_t(i)], std::sin(th + shift) / (0.01 * factor), 1e-9);
        EXPECT_NEAR(square.CosRef[size_t(i)], std::cos(th + shift) / (0.01 * factor), 1e-9);
        EXPECT_NEAR(sine.SinRef[size_t(i)], std::sin(th) / 0.01, 1e-9);
    }

    // With a V-monitor trace the first cycle of a buffer is detected without reading before it.
    LockInContext ctx;
    Prepare(ctx, n, 1, 0.01, LockInCalc::OnCell);
    ctx.DriveVoltage = 1;
    // The voltage cycle lies between two cycles of NaN. One sample read before or behind it would
    // turn the sums into NaN, which the check for a finite result catches.
    std::vector<float> guarded(size_t(n) * 3, std::nanf(""));
    const std::vector<float> v = Wave(n, 1, 0.01, 1.0, 0.0, 0.0);
    std::copy(v.begin(), v.end(), guarded.begin() + n);
    const std::vector<float> x = Wave(n, 1, 0.01, 2e-9, 1e-9, 0.0);
    int64_t offset = 0;
    LockInCalc::DetectBlock(ctx, x.data(), guarded.data() + n, offset);
    EXPECT_TRUE(std::isfinite(ctx.BlockI));
    EXPECT_NEAR(std::fabs(ctx.BlockI), 2e-9, 1e-14);
    EXPECT_NEAR(std::fabs(ctx.BlockQ), 1e-9, 1e-14);
}

TEST_F(LockIn, FoldPhaseAndSetupRefusals)
{
    struct Case {
        bool range180;
        double phase, re, im, phaseAfter, imAfter;
    } cases[] = {
        {false, 30, -1, 1, 210, 1}, {false, 30, 1, -1, 30, 1}, {false, 370, 1, 1, 10, 1},
        {true, 30, -1, -1, 30, -1}, {true, 720, 1, 1, 0, 1},
    };
    for (const Case& c : cases) {
        LockInCalc::Params().PhaseRange180 = c.range180;
        double p = c.phase, im = c.im;
        LockInCalc::FoldPhase(p, c.re, im);
        EXPECT_EQ(p, c.phaseAfter);
        EXPECT_EQ(im, c.imAfter);
    }
    LockInCalc::Params().PhaseRange180 = 0;
    LockInContext ctx;
    // At a cycle of 1 ms these give no interval to divide by, a negative one, a single point per
    // cycle and a million points. Each is refused with one error line.
    for (double dt : {0.0, -1e-5, 1e-3, 1e-9}) {
        scripted().errors.clear();
        EXPECT_FALSE(LockInCalc::SetupCycle(ctx, 1e-3, dt, 1)) << dt;   // n 0, <4, or > 100,000
        EXPECT_EQ(scripted().errors.size(), 1u);
    }
    EXPECT_TRUE(LockInCalc::SetupCycle(ctx, 1e-3, 1e-8, 1));   // exactly 100,000
}

// ---- calibration ----

TEST_F(LockIn, CheckCalibrationRules)
{
    LockInCalc::Params().LMode = LockInCalc::SineDC;
    LockInCalc::Params().Calibration = LockInCalc::Manual;
    struct Case {
        double dt;
        bool pass;
    } cases[] = {{1e-3 / 50, false}, {1e-3 / 52, true}, {1e-3 / 100, true}};
    // With a second input the points per cycle must be a multiple of 4: 50 is not, 52 and 100 are.
    for (const Case& c : cases) {
        // SetUp puts the parameters back to their defaults, so mode, calibration and cycle are set
        // again behind it.
        SetUp();
        LockInCalc::Params().LMode = LockInCalc::SineDC;
        LockInCalc::Params().Calibration = LockInCalc::Manual;
        LockInCalc::Params().Cycle = 1e-3;
        seqRec(seq)->sampleInterval = c.dt;
        TreeNode ch = sineChannel(1e-3);
        chanRec(ch)->spareInt = 2;
        EXPECT_EQ(LockInCalc::CheckCalibration(seq, ch, nullptr, false, false, 1), c.pass) << c.dt;
        if (!c.pass) {
            EXPECT_EQ(scripted().boxes.back(), "\"Stimulus trace\" requires that points-per-cycle is a multiple of 4.");
        }
    }
    // A frequency mismatch in "Measured" mode: false; not quiet switches to "Calculated".
    SetUp();
    LockInCalc::Params().LMode = LockInCalc::SineDC;
    LockInCalc::Params().Calibration = LockInCalc::Measured;
    LockInCalc::Params().Cycle = 2e-3;
    TreeNode ch = sineChannel(1e-3);
    // The quiet call comes first, as it must change nothing. The other one replaces the
    // calibration mode and then returns true, because the calculated calibration fits any
    // frequency.
    EXPECT_FALSE(LockInCalc::CheckCalibration(seq, ch, nullptr, false, true, 1));
    EXPECT_EQ(LockInCalc::Params().Calibration, LockInCalc::Measured);
    EXPECT_TRUE(LockInCalc::CheckCalibration(seq, ch, nullptr, false, false, 1));
    EXPECT_EQ(LockInCalc::Params().Calibration, LockInCalc::Calculated);
    EXPECT_EQ(LockInCalc::CalState().CalValid, 0);
    // Within 1e-6 s counts as the calibrated frequency.
    LockInCalc::Params().Calibration = LockInCalc::Measured;
    LockInCalc::Params().Cycle = 1e-3 + 5e-7;
    EXPECT_TRUE(LockInCalc::CheckCalibration(seq, ch, nullptr, false, false, 1));
}

TEST_F(LockIn, PLPhaseFromCompensation)
{
    // Without Gcomp the phase is -2 * atan(OmegaC / Gseries). In the first case OmegaC is 3.14e-8,
    // the ratio 0.314 and its angle 17.4 degrees, so the phase is -34.9 and is brought into the
    // range from 0 to 360 as 325.1.
    struct Case {
        double gcomp, cslow, gseries, f;
    } cases[] = {{0, 5e-12, 1e-7, 1000}, {0, 2e-11, 5e-8, 2000}, {1e-8, 5e-12, 1e-7, 1000}};
    for (const Case& c : cases) {
        LockInContext ctx;
        ctx.Gcomp = c.gcomp;
        ctx.Cslow = c.cslow;
        ctx.Gseries = c.gseries;
        ctx.Omega = 2 * M_PI * c.f;
        ctx.OmegaC = ctx.Omega * c.cslow;
        double y1, y2;
        const double pl = LockInCalc::ComputePLPhase(ctx, y1, y2);
        double want = c.gcomp == 0 ? -2 * std::atan(ctx.OmegaC / c.gseries) * 180 / M_PI
                                   : 2 * (std::atan(ctx.OmegaC / c.gcomp) - std::atan(ctx.OmegaC / (c.gcomp + c.gseries))) *
                                             180 / M_PI - 180;
        while (want < 0)
            want += 360;
        EXPECT_NEAR(pl, want, 1e-9);
        EXPECT_GE(pl, 0.0);
        EXPECT_LT(pl, 360.0);
        // Both returned values are relative to the series conductance and have no unit. In the
        // first case y1 is about 0.0987 and y2 is y1 + 1.
        EXPECT_NEAR(y1, (c.gcomp * c.gcomp + ctx.OmegaC * ctx.OmegaC) / (c.gseries * c.gseries), 1e-9 * y1);
        EXPECT_NEAR(y2, y1 + 1 + 2 * c.gcomp / c.gseries, 1e-9 * y2);
    }
    // The computation in PL mode: the report line and the phase kept as the setting.
    LockInCalc::Params().LMode = LockInCalc::PiecewiseLinear;
    LockInCalc::Params().WriteFlag = 1;
    // With this state the run is there for the phase alone. SetupPLPhase then stores its result in
    // the context, the settings and the calibration state, and returns false so that no further
    // computation follows.
    LockInCalc::Run().plState = 1;
    LockInContext ctx;
    ctx.Cslow = 5e-12, ctx.Gseries = 1e-7, ctx.Omega = 2 * M_PI * 1000, ctx.OmegaC = ctx.Omega * ctx.Cslow;
    EXPECT_FALSE(LockInCalc::SetupPLPhase(ctx)) << "only the phase was wanted";
    ASSERT_EQ(scripted().lines.size(), 1u);
    char want[64];
    std::snprintf(want, sizeof want, "  PL-Phase: %7.1f \xB0", ctx.PLPhase);
    EXPECT_EQ(scripted().lines[0], want);
    EXPECT_EQ(Settings::values().lockInExtPhase.Value, ctx.PLPhase);
    EXPECT_EQ(LockInCalc::CalState().PLValid, 1);
}

TEST_F(LockIn, EndCalibrationAcceptsOnlyAComputedResult)
{
    static bool stopped;
    static int closeRequests;
    LockInCalc::links().stopped = [] { return stopped; };
    LockInCalc::links().closeDialog = [] { ++closeRequests; };
    // A series that ran through its sweeps or was stopped takes what it computed; one broken
    // off (neither) drops it, and so does a series that computed nothing or a PL computation.
    // The dialog is asked to close after a taken calibration and an ended PL computation only:
    // not after a plain series, nor after a run that was dropped.
    struct Case {
        bool completed, stopped, computed;
        uint8_t armed, valid;
        int closes;
    } cases[] = {{false, true, true, 1, 1, 1},  {true, false, true, 1, 1, 1},   {false, true, false, 1, 0, 0},
                 {true, false, false, 1, 0, 0}, {false, false, true, 1, 0, 0},  {true, true, true, 2, 0, 1},
                 {false, false, true, 2, 0, 0}, {true, false, false, 0, 0, 0}, {false, true, true, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        LockInCalc::LockInRecord& p = LockInCalc::Params();
        // The parameters hold other values than the runtime state below, so it can be seen from
        // Attenuation and Phase whether they were loaded.
        p.IntAttenuation = 0.8125;
        p.IntPhase = 3.5;
        // Starts at 0, so that a 1 afterwards can come only from a calibration taken by this call.
        LockInCalc::CalState().CalValid = 0;
        LockInCalc::CalState().Attenuation = 1.0;
        LockInCalc::CalState().Phase = 0.0;
        LockInCalc::Run().armedKind = c.armed;
        LockInCalc::Run().externalRunning = c.armed == 1;
        LockInCalc::Run().plState = c.armed == 2 ? 1 : 0;
        LockInCalc::Run().resultComputed = c.computed;
        stopped = c.stopped;
        closeRequests = 0;
        LockInCalc::EndCalibration(c.completed);
        EXPECT_EQ(closeRequests, c.closes);
        EXPECT_EQ(LockInCalc::CalState().CalValid, c.valid);
        // An accepted calibration's values are the runtime ones from now on; after one that
        // was not taken, those of the calibration it would have replaced are again.
        EXPECT_EQ(LockInCalc::CalState().Attenuation, c.armed == 1 ? 0.8125 : 1.0);
        EXPECT_EQ(LockInCalc::CalState().Phase, c.armed == 1 ? 3.5 : 0.0);
        // The run state is cleared in every case, taken or not; a flag left over would make the
        // next plain series look like a calibration.
        EXPECT_EQ(LockInCalc::Run().armedKind, 0);
        EXPECT_EQ(LockInCalc::Run().plState, 0);
        EXPECT_FALSE(LockInCalc::Run().externalRunning);
        EXPECT_FALSE(LockInCalc::Run().resultComputed);
    }
}

// A calibration that is not taken leaves its sine without a measured calibration: a
// "Measured" check at its frequency fails with the frequency box, never with the values of the
// calibration before, which stays valid for its own sine and amplifier settings.
TEST_F(LockIn, ACalibrationNotTakenLeavesItsFrequencyWithoutOne)
{
    struct Case {
        const char* name;
        double before;   // the calibrated sine before the run (0: none)
        bool computed, completed;
    } cases[] = {{"refused after a 1 kHz one", 1e-3, false, true},
                 {"refused without one before", 0.0, false, true},
                 {"broken off after a 1 kHz one", 1e-3, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        static bool stopped;
        stopped = false;
        LockInCalc::links().stopped = [] { return stopped; };
        LockInCalc::LockInRecord& p = LockInCalc::Params();
        p.LMode = LockInCalc::SineDC;
        p.Calibration = LockInCalc::Measured;
        p.Cycle = c.before;
        p.IntPhase = 30;
        p.IntAttenuation = 0.5;
        p.KorvF2Freq = 3000;
        LockInCalc::CalState().CalValid = c.before > 0;
        LockInCalc::LoadCalState();
        // The run as its start leaves it: the new sine and settings stored, the old values kept.
        LockInCalc::Run().before = p;
        LockInCalc::Run().beforeValid = LockInCalc::CalState().CalValid;
        p.Cycle = 4e-4;
        p.KorvF2Freq = 2000;
        LockInCalc::Run().armedKind = 1;
        LockInCalc::Run().externalRunning = true;
        LockInCalc::Run().resultComputed = c.computed;
        LockInCalc::EndCalibration(c.completed);
        EXPECT_EQ(p.Cycle, c.before);
        EXPECT_EQ(p.KorvF2Freq, 3000);
        EXPECT_EQ(LockInCalc::CalState().Period, c.before);
        scripted().boxes.clear();
        // A sine of 0.4 ms is the one whose calibration was dropped. The quiet check has to refuse
        // it, although the parameters hold valid values for 1 ms again.
        TreeNode refused = sineChannel(4e-4);
        EXPECT_FALSE(LockInCalc::CheckCalibration(seq, refused, nullptr, false, true, 1));
        EXPECT_EQ(LockInCalc::CalState().CalValid, 0);
        if (c.before > 0) {
            TreeNode kept = sineChannel(1e-3);
            // The check just before left CalValid at 0, and still this one passes: validity is
            // judged anew for the frequency asked for, so a refusal at one sine does not use up
            // the calibration of another.
            EXPECT_TRUE(LockInCalc::CheckCalibration(seq, kept, nullptr, false, true, 1));
            EXPECT_EQ(LockInCalc::CalState().Phase, 30);
            EXPECT_EQ(LockInCalc::CalState().Attenuation, 0.5);
        }
    }
}

// The amplifier's check judges the calculated calibration by the settings of the last
// estimate; what it finds comes back into the lock-in's runtime state, as a measured
// calibration's mismatch that switches to "Calculated" does.
TEST_F(LockIn, TheAmplifierCheckInvalidatesTheCalculatedCalibration)
{
    // These prompts belong to the amplifier code and the fixture does not touch them, so they are
    // set back at the end of the test.
    AmplAlert::prompts() = AmplAlert::Prompts{};
    AmplAlert::prompts().big = [](const char* t, const char*, const char*, const char*) { scripted().boxes.push_back(t); };
    AmplAlert::prompts().ok = [](const char* t) { scripted().boxes.push_back(t); };
    AmplAlert::prompts().beep = [] {};
    using LockInCalc::Calculated;
    using LockInCalc::Measured;
    struct Case {
        const char* name;
        uint8_t mode;
        int32_t channel;
        uint8_t filter1, gain;
        bool strict;
        uint8_t calcValid;
    } cases[] = {
        {"the estimate's settings", Calculated, 3, 0, 0, true, 1},
        {"another read channel", Calculated, 1, 0, 0, true, 0},
        {"another filter 1", Calculated, 3, 2, 0, true, 0},
        {"another gain range", Calculated, 3, 0, 1, true, 0},
        {"a measured calibration's mismatch, not strict", Measured, 1, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LockInCalc::LockInRecord& p = LockInCalc::Params();
        p.LMode = LockInCalc::SineDC;
        p.Calibration = c.mode;
        p.ReadChannel = 3;
        LockInCalc::CalState().CalValid = 1;
        LockInCalc::CalState().CalcValid = 1;
        // The settings of the last estimate, and a record with them on its IMON2 input.
        LockInAmpl::Working& w = LockInAmpl::working();
        // Stands for the last estimate. Fields not named here keep their initial values, so filter
        // 1 and gain 0 in a case agree with it.
        w = LockInAmpl::Working{};
        w.ReadChannel = 3;
        w.F2Bandw = 2300;
        AmplSettingsRec r{};
        r.AdCurrent = 3;
        r.AdTest = 1;
        r.Mux = 5;
        r.Filter2Bandwidth = 2300;
        r.Filter2Frequency = 3000;
        r.Filter1 = c.filter1;
        r.GainRange = c.gain;
        // The two sides keep their own state. It is handed over before the check and fetched back
        // after it; without the second call CalcValid and the mode would still be the old ones
        // here.
        LockInCalc::ShareWithAmplifier();
        LockInAmpl::CheckAmplifier(r, c.channel, c.strict, 1);
        LockInCalc::TakeFromAmplifier();
        EXPECT_EQ(LockInCalc::CalState().CalcValid, c.calcValid);
        EXPECT_EQ(p.Calibration, Calculated);
    }
    AmplAlert::prompts() = AmplAlert::Prompts{};
}

// ---- filter responses ----

TEST_F(LockIn, FilterPhasesStayContinuousThroughThePoles)
{
    // The same sections evaluated as complex transfer functions.
    auto section = [](double num, double den) { return std::arg(std::complex<double>(den, num)); };
    double lastB = 0, lastW = 0, lastF = 0;
    for (double x = 0.05; x < 6.0; x += 0.05) {
        const double a = x / 1.432, b = x / 1.606;
        // The angles of the two sections are added after each is taken. The angle of their product
        // would wrap once the sum passes 180 degrees.
        const double wantB = (section(1.916 * a, 1 - a * a) + section(1.241 * b, 1 - b * b)) * 180 / M_PI;
        EXPECT_NEAR(LockInCalc::Bessel4Phase(x), wantB, 1e-9) << x;
        const double wantW = (section(1.848 * x, 1 - x * x) + section(0.765 * x, 1 - x * x)) * 180 / M_PI;
        EXPECT_NEAR(LockInCalc::Butterworth4Phase(x), wantW, 1e-9) << x;
        // Strictly rising from step to step, so a jump at a pole would show even if the formula
        // above had the same one.
        EXPECT_GT(LockInCalc::Bessel4Phase(x), lastB) << "rises through the pole at " << x;
        EXPECT_GT(LockInCalc::Butterworth4Phase(x), lastW) << x;
        lastB = LockInCalc::Bessel4Phase(x);
        lastW = LockInCalc::Butterworth4Phase(x);
        const double gainW = 1 / std::abs(std::complex<double>(1 - x * x, 1.848 * x) *
                                          std::complex<double>(1 - x * x, 0.765 * x));
        EXPECT_NEAR(LockInCalc::Butterworth4Gain(x), gainW, 1e-12);
    }
    // At the corner both sections have a real part of 0 and give 90 degrees each.
    EXPECT_NEAR(LockInCalc::Butterworth4Phase(1.0), 180.0, 1e-9);
    // The frequency grows by a factor of 1.3 per step, from 1 kHz to just below 400 kHz; the phase
    // lag must rise all the way and the gain stay above 0.
    for (double f = 1000; f < 400000; f *= 1.3) {
        double phase, gain;
        LockInCalc::Filter1Response(f, 1, false, phase, gain);
        EXPECT_GT(phase, lastF) << f;
        lastF = phase;
        EXPECT_GT(gain, 0.0);
    }
}

} // namespace

namespace {

// Fills the averages by hand and compares the finished lines letter by letter, so spaces, digits
// and units are all part of the contract. Resistances are the inverse of the stored conductances:
// 1e-7 S prints as 10 MOhm and 2e-9 S as 500 MOhm.
TEST_F(LockIn, ReportLinesByMode)
{
    LockInContext ctx;
    ctx.SumI = 2.5e-9;
    ctx.SumQ = 1.25e-9;
    ctx.SumDC = 2e-9;
    ctx.MeanPhase = 26.56;
    ctx.SumGS = 1e-7;
    ctx.SumGM = 2e-9;
    ctx.SumCM = 5e-12;
    ctx.DriveVoltage = -0.06;
    ctx.AmplifierNumber = 2;
    struct Case {
        uint8_t mode;
        bool currentClamp, external;
        std::vector<std::string> lines;
    } cases[] = {
        {LockInCalc::SineDC, false, false,
         {"  A:  2.500 nS   B:  1.250 nS   b:  2.000 nS   Phase:  26.6 \xB0",
          "  RS: 10.00 MOhm   RM: 500.0 MOhm   CM: 5.0000 pF   Ampl-2"}},
        {LockInCalc::OnCell, true, false,
         {"  A:  2.500 nOhm   B:  1.250 nOhm   Phase:  26.6 \xB0", "  GM: 2.000 nS  CM: 5.000 pF  Ampl-2"}},
        // The DC value of a current-clamp source is its resistance: printed as it is.
        {LockInCalc::SineDC, true, false,
         {"  A:  2.500 nOhm   B:  1.250 nOhm   b:  2.000 nOhm   Phase:  26.6 \xB0",
          "  RS: 10.00 MOhm   RM: 500.0 MOhm   CM: 5.0000 pF   Ampl-2"}},
        {LockInCalc::SineDC, false, true,
         {"", "             LockIn External Calibration:", "  A:  2.500 nS   B:  1.250 nS   b:  2.000 nS ",
          "  Rcal: 500.0 MOhm   Int. Phase:  12.5 \xB0   Att.: 0.800 ", ""}},
    };
    for (const Case& c : cases) {
        LockInCalc::Params().LMode = c.mode;
        // Phase and attenuation come from the parameters and not from the context; among these
        // cases only the external calibration prints them.
        LockInCalc::Params().IntPhase = 12.5;
        LockInCalc::Params().IntAttenuation = 0.8;
        LockInCalc::Run().externalRunning = c.external;
        ctx.CurrentClamp = c.currentClamp;
        const std::vector<std::string> got = LockInCalc::ReportLines(ctx);
        // The count is a fatal check, since the loop below takes the expected lines by the index
        // of the lines it got.
        ASSERT_EQ(got.size(), c.lines.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], c.lines[i]) << i;
    }
}

} // namespace

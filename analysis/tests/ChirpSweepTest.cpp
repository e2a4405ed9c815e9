// The chirp analysis of one recorded sweep: a sequence of a constant segment and three chirp
// periods of 64 samples, the response trace of its first channel and an Admit(Y) result trace.
// It refuses too few points per cycle, uses only the periods the trace holds and fills a result
// trace no further than its buffer.
#include "analysis/ChirpTraces.h"

#include "settings/Settings.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

#include <QtCore/QTemporaryFile>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Stim;

namespace {

constexpr int kLead = 64, kPeriod = 64, kPeriods = 3;
constexpr double kDt = 1e-4;

class ChirpSweepTest : public ::testing::Test {
public:
    static std::vector<std::string>& Errors()
    {
        static std::vector<std::string> e;
        return e;
    }
    void SetUp() override
    {
        Errors().clear();
        saved = Settings::values();
        ChirpTraces::InitModule();
        ChirpTraces::ResetParams();
        ChirpTraces::links().chirpOn = [] { return true; };
        ChirpTraces::links().writeError = [](const char* t) { Errors().push_back(t); };
        // The sequence: channel 1 plays the spectroscopy chirp and records the response.
        stim.reset(new StimTree("Stim"));
        TreeNode root = stim->newNode(nullptr);
        seq = stim->newNode(root);
        stim->initSequence(seq, "Chirp");
        seqRec(seq)->sampleInterval = kDt;
        seqRec(seq)->sweeps = 1;
        seqRec(seq)->chirpUsed = true;
        channel = Tree::childNode(seq, 1);
        if (!channel)
            channel = stim->newChannel(seq);
        while (Tree::childCount(channel) < 1 + kPeriods)
            stim->newSegment(channel);
        ChannelRec* c = chanRec(channel);
        c->daMode = AnalogOutput;
        c->flags = ChannelFlag::Chirp;
        c->chirpKind = 2;
        c->chirpPresent = true;
        c->chirpMinPoints = 4;
        c->chirpAmpl = 0.01;
        c->chirpSkip = 0;
        c->chirpStartFreq = 1 / (kPeriod * kDt);
        for (int i = 1; i <= 1 + kPeriods; ++i) {
            SegmentRec* g = segRec(Tree::childNode(channel, i));
            g->segClass = i == 1 ? Constant : Chirp;
            g->duration = (i == 1 ? kLead : kPeriod) * kDt;
            g->durInc = 0;
            g->durIncFactor = 1;
        }
        // The recording: one sweep with the response and an Admit(Y) result trace.
        ASSERT_TRUE(file.open());
        file.write(QByteArray(256, '\0'));
        file.flush();
        pul.reset(new PulsTree("Pul", nullptr));
        ASSERT_TRUE(pul->newFile(&file));
        series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
        sweep = PulsTree::NewSweep(series, 0);
        response = PulsTree::NewTrace(sweep, 0);
        Puls::TraceRec* r = Puls::trace(response);
        r->TraceSlot = 1;
        r->SourceChannel = r->TraceInt1 = 1;
        r->XInterval = kDt;
        samples.assign(kLead + kPeriods * kPeriod, 0.0f);
        for (int k = 0; k < kPeriods; ++k)
            for (int i = 0; i < kPeriod; ++i)
                samples[size_t(kLead + k * kPeriod + i)] = float((k + 1) * 1000 + i);
        r->SampleBuffer = samples.data();
        r->DataPoints = r->LoadedPoints = int32_t(samples.size());
        r->BufferBytes = int32_t(samples.size() * sizeof(float));
        avg = Result(ChirpTraces::kAvg, 2, avgBuffer, kPeriod);
        admit = Result(ChirpTraces::kAdmitY, 4, admitBuffer, kCapacity);
        std::fill(std::begin(admitBuffer), std::end(admitBuffer), -7.0f);
    }
    void TearDown() override
    {
        for (TreeNode t : {response, avg, admit})
            if (t)
                Puls::trace(t)->SampleBuffer = nullptr;
        pul.reset();
        ChirpTraces::links() = ChirpTraces::Links();
        ChirpTraces::ResetSettings();
        Settings::values() = saved;
    }
    // A chirp result trace of the response's channel whose buffer holds `capacity` points.
    TreeNode Result(int kind, int slot, float* buffer, int capacity)
    {
        TreeNode t = PulsTree::NewTrace(sweep, 0);
        Puls::TraceRec* r = Puls::trace(t);
        r->TraceSlot = slot;
        r->AdcChannel = int16_t(kind);
        r->DataKind = Puls::KindVirtual;
        r->SourceChannel = 1;
        r->SampleBuffer = buffer;
        r->DataPoints = capacity;
        r->BufferBytes = int32_t(capacity * sizeof(float));
        return t;
    }
    bool Analyse() { return ChirpTraces::ComputeSweepChirps(series, sweep, seq, false); }

    static constexpr int kCapacity = 5;   // the Admit(Y) buffer, fewer than the 15 bins
    Settings::Values saved;
    std::unique_ptr<StimTree> stim;
    TreeNode seq = nullptr, channel = nullptr;
    QTemporaryFile file;
    std::unique_ptr<PulsTree> pul;
    TreeNode series = nullptr, sweep = nullptr, response = nullptr, avg = nullptr, admit = nullptr;
    std::vector<float> samples;
    float avgBuffer[kPeriod] = {};
    float admitBuffer[kCapacity + 3] = {};
};

TEST_F(ChirpSweepTest, TooFewPointsPerCycleAreRefused)
{
    // 1.4 rounds to 1, whose bins the spectrum never fills, and 0.4 to 0, a division by zero.
    for (double points : {1.4, 0.4}) {
        SCOPED_TRACE(points);
        Errors().clear();
        chanRec(channel)->chirpMinPoints = points;
        EXPECT_FALSE(Analyse());
        EXPECT_EQ(Errors(), std::vector<std::string>{"Chirp: min. points per cycle < 2"});
        EXPECT_EQ(admitBuffer[0], -7.0f);
    }
    Errors().clear();
    chanRec(channel)->chirpMinPoints = 2;
    EXPECT_TRUE(Analyse());
    EXPECT_TRUE(Errors().empty());
}

TEST_F(ChirpSweepTest, OnlyThePeriodsTheTraceHoldsAreAveraged)
{
    struct Case {
        const char* name;
        int held;        // samples the response holds
        int periods;     // the periods wholly inside them
    } cases[] = {
        {"whole sweep", kLead + kPeriods * kPeriod, 3},
        {"stopped in the third period", kLead + 2 * kPeriod + 10, 2},
        {"stopped in the first period", kLead + 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Puls::trace(response)->LoadedPoints = c.held;
        std::fill(std::begin(avgBuffer), std::end(avgBuffer), -7.0f);
        Puls::trace(avg)->DataPoints = kPeriod;
        EXPECT_TRUE(Analyse());
        EXPECT_TRUE(Errors().empty());
        if (c.periods == 0) {
            // Nothing to analyse: the result trace is left as it was.
            EXPECT_EQ(avgBuffer[0], -7.0f);
            continue;
        }
        // Period k holds (k + 1) * 1000 + i: the mean of the first n periods.
        const double mean = (c.periods + 1) * 1000.0 / 2;
        ASSERT_EQ(Puls::trace(avg)->DataPoints, kPeriod);
        for (int i = 0; i < kPeriod; ++i)
            ASSERT_NEAR(avgBuffer[i], mean + i, 1e-3) << i;
    }
}

TEST_F(ChirpSweepTest, AResultTraceIsFilledNoFurtherThanItsBuffer)
{
    EXPECT_TRUE(Analyse());
    const Puls::TraceRec* r = Puls::trace(admit);
    EXPECT_EQ(r->DataPoints, kCapacity);
    EXPECT_EQ(r->LoadedPoints, kCapacity);
    for (int i = 0; i < kCapacity; ++i)
        EXPECT_NE(admitBuffer[i], -7.0f) << i;
    for (int i = kCapacity; i < kCapacity + 3; ++i)
        EXPECT_EQ(admitBuffer[i], -7.0f) << i;
    // With room for every bin the trace gets all 15 of them.
    float wide[32];
    std::fill(std::begin(wide), std::end(wide), -7.0f);
    Puls::TraceRec* w = Puls::trace(admit);
    w->SampleBuffer = wide;
    w->BufferBytes = int32_t(sizeof wide);
    EXPECT_TRUE(Analyse());
    EXPECT_EQ(w->DataPoints, kPeriod / 4 - 1);
    EXPECT_NE(wide[kPeriod / 4 - 2], -7.0f);
    EXPECT_EQ(wide[kPeriod / 4 - 1], -7.0f);
}

} // namespace

namespace {

TEST_F(ChirpSweepTest, ACorrectionWithoutItsReferenceWritesItsErrorLine)
{
    struct Case {
        int32_t mode;
        const char* line;   // "" when the correction succeeds
    } cases[] = {
        {3, "Chirp: correction trace 3 not found."},
        {34, "Chirp: correction trace buffer 2 not found."},
        // Slot 2 holds the 64-point average trace: no chirp period lies within it.
        {2, "Chirp: correction trace 2 has no chirp segment."},
        // The response itself as the reference.
        {1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Errors().clear();
        ChirpTraces::Params().CorrectionMode = c.mode;
        std::fill(std::begin(admitBuffer), std::end(admitBuffer), -7.0f);
        const bool ok = Analyse();
        if (c.line[0]) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(Errors(), std::vector<std::string>{c.line});
            EXPECT_EQ(admitBuffer[0], -7.0f);
        } else {
            EXPECT_TRUE(ok);
            EXPECT_TRUE(Errors().empty());
            // The response divided by itself: gain 1 in every bin.
            for (int i = 0; i < kCapacity; ++i)
                EXPECT_NEAR(admitBuffer[i], 1.0f, 1e-5) << i;
        }
    }
}

} // namespace

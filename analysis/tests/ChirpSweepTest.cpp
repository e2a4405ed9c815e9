// The chirp analysis of one recorded sweep: a sequence of a constant segment and three chirp
// periods of 64 samples, the response trace of its first channel and an Admit(Y) result trace.
// It refuses too few points per cycle, uses only the periods the trace holds and fills a result
// trace no further than its buffer.
#include "analysis/ChirpTraces.h"

#include "base/Buffer.h"

#include "settings/Settings.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryFile>

#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>
#include <cmath>
#include <complex>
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
        int skip;        // "Chirps to skip"
        int periods;     // the periods wholly inside them, after the skipped ones
    } cases[] = {
        {"whole sweep", kLead + kPeriods * kPeriod, 0, 3},
        {"stopped in the third period", kLead + 2 * kPeriod + 10, 0, 2},
        {"stopped in the first period", kLead + 10, 0, 0},
        // The skip counts chirps, not the constant lead before them.
        {"first chirp skipped", kLead + kPeriods * kPeriod, 1, 2},
        {"two chirps skipped, the third stopped", kLead + 2 * kPeriod + 10, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Puls::trace(response)->LoadedPoints = c.held;
        chanRec(channel)->chirpSkip = c.skip;
        std::fill(std::begin(avgBuffer), std::end(avgBuffer), -7.0f);
        Puls::trace(avg)->DataPoints = kPeriod;
        EXPECT_TRUE(Analyse());
        EXPECT_TRUE(Errors().empty());
        if (c.periods == 0) {
            // Nothing to analyse: the result trace is left as it was.
            EXPECT_EQ(avgBuffer[0], -7.0f);
            continue;
        }
        // Period k holds (k + 1) * 1000 + i: the mean of periods skip .. skip + n - 1.
        const double mean = (2 * c.skip + c.periods + 1) * 1000.0 / 2;
        ASSERT_EQ(Puls::trace(avg)->DataPoints, kPeriod);
        for (int i = 0; i < kPeriod; ++i)
            ASSERT_NEAR(avgBuffer[i], mean + i, 1e-3) << i;
    }
}

// A response recorded as the converter's 16-bit codes whose samples reach its rail: the
// analysis says so once for the sweep, naming the trace, and not for one that stays below it
// (nor for a float trace, which keeps no codes).
TEST_F(ChirpSweepTest, SamplesAtTheConvertersRailAreSaidOncePerSweep)
{
    struct Case {
        const char* name;
        uint8_t format;
        float peak;   // the largest sample, in converter codes of 0.5 units each
        bool said;
    } cases[] = {{"at the rail in two periods", 0, 32767, true},
                 {"just below it", 0, 32700, false},
                 {"a float trace", 2, 32767, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Errors().clear();
        Puls::TraceRec* r = Puls::trace(response);
        r->DataFormat = c.format;
        r->AdcMode = 1;
        r->DataFactor = 0.5;
        std::memcpy(r->Label, "Imon-2", 7);
        samples[size_t(kLead + 3)] = c.peak * 0.5f;
        samples[size_t(kLead + kPeriod + 3)] = -c.peak * 0.5f;
        EXPECT_TRUE(Analyse());
        const std::vector<std::string> want =
            c.said ? std::vector<std::string>{"Chirp: trace \"Imon-2\" of sweep 1 reaches the input's range: its "
                                              "spectra are not the cell's."}
                   : std::vector<std::string>{};
        EXPECT_EQ(Errors(), want);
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

// A resistor seen through the analysis: the response is the played stimulus times G. The
// one-sample alignment is a circular shift of the period (a gap left at its start would add the
// same error to every bin), and the smoothed start of the played template, which differs from the
// flat chirp by a few per cent in these bins, is taken out: every bin gives G with the hold's
// x / sin x, its phase the alignment's sample less the hold's half sample.
TEST_F(ChirpSweepTest, AResistorGivesItsConductanceInEveryBin)
{
    const double g = 1e-7, a = chanRec(channel)->chirpAmpl;
    const float* t = ChirpTraces::GetTemplate(kPeriod);
    ASSERT_NE(t, nullptr);
    for (int k = 0; k < kPeriods; ++k)
        for (int i = 0; i < kPeriod; ++i)
            samples[size_t(kLead + k * kPeriod + i)] = float(g * a * t[i]);
    float phaseBuffer[kCapacity] = {};
    TreeNode phase = Result(ChirpTraces::kPhase, 3, phaseBuffer, kCapacity);
    EXPECT_TRUE(Analyse());
    Puls::trace(phase)->SampleBuffer = nullptr;
    EXPECT_TRUE(Errors().empty());
    double smoothed = 0;
    for (int k = 1; k <= kCapacity; ++k) {
        SCOPED_TRACE(k);
        std::complex<double> s = 0;
        for (int i = 0; i < kPeriod; ++i)
            s += double(t[i]) * std::polar(1.0, -2 * M_PI * k * i / kPeriod);
        const double flat = kPeriod * std::sqrt(0.5 / kPeriod), x = M_PI * k / kPeriod;
        smoothed = std::max(smoothed, std::fabs(std::abs(s) / flat - 1));
        EXPECT_NEAR(admitBuffer[k - 1], g * x / std::sin(x), 1e-5 * g);
        // The response a sample after its DA value, less the half sample the hold lags.
        EXPECT_NEAR(phaseBuffer[k - 1], -180.0 * k / kPeriod, 1e-3);
    }
    // The smoothing is large enough in these bins to be seen.
    EXPECT_GT(smoothed, 0.01);
}

// The work memory lives in the core's heap under its names, is made once for a period length
// and goes back when the settings are reset.
TEST_F(ChirpSweepTest, TheWorkArraysAreNamedHeapEntriesUntilTheReset)
{
    EXPECT_TRUE(Analyse());
    ASSERT_NE(ChirpTraces::GetTemplate(kPeriod), nullptr);
    Buffer::BufferEntry* analysis = Buffer::FindEntry("/ChirpAnalysis", 14);
    Buffer::BufferEntry* templ = Buffer::FindEntry("/ChirpTemplate", 14);
    ASSERT_NE(analysis, nullptr);
    ASSERT_NE(templ, nullptr);
    EXPECT_GE(analysis->size, 48 * kPeriod);
    EXPECT_GE(templ->size, 16 * kPeriod);
    const int32_t made = ChirpTraces::AnalysisAllocations();
    EXPECT_TRUE(Analyse());
    EXPECT_EQ(ChirpTraces::AnalysisAllocations(), made);
    EXPECT_EQ(Buffer::FindEntry("/ChirpAnalysis", 14), analysis);
    ChirpTraces::ResetSettings();
    EXPECT_EQ(Buffer::FindEntry("/ChirpAnalysis", 14), nullptr);
    EXPECT_EQ(Buffer::FindEntry("/ChirpTemplate", 14), nullptr);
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

namespace {

// The recomputation of a stored sweep: which traces it analyses (the parent slot, every trace,
// or the stored chirp average), which result traces it replaces or creates, and what it says
// when a result cannot be stored.
class ChirpRecomputeTest : public ChirpSweepTest {
public:
    // The result traces are in the file already, as a recorded sweep's are.
    void SetUp() override
    {
        ChirpSweepTest::SetUp();
        Settings::values().maxSamplePoints = 100000;   // the store's transfer buffer
        Settings::values().maxFileBytes = int64_t(1) << 40;
        for (TreeNode t : {avg, admit}) {
            Puls::TraceRec* r = Puls::trace(t);
            r->DataFormat = 2;
            r->LoadedPoints = r->DataPoints;
            ASSERT_TRUE(PulsTree::StoreTrace(t, false));
        }
    }
    bool Recompute() { return ChirpTraces::ComputeSweepChirps(series, sweep, seq, true); }
    // The float samples a trace has in the file (none when it was never stored).
    std::vector<float> Stored(TreeNode t)
    {
        const Puls::TraceRec* r = Puls::trace(t);
        std::vector<float> v(size_t(std::max(r->DataPoints, 0)));
        file.flush();
        QFile in(file.fileName());
        if (v.empty() || !in.open(QIODevice::ReadOnly) || !in.seek(r->FileOffset))
            return {};
        in.read(reinterpret_cast<char*>(v.data()), qint64(v.size() * sizeof(float)));
        return v;
    }
    int ChirpTraceCount() const
    {
        int n = 0;
        for (int32_t i = 1; i <= Tree::childCount(sweep); ++i)
            n += ChirpTraces::IsChirpTrace(Tree::childNode(sweep, i));
        return n;
    }
};

TEST_F(ChirpRecomputeTest, TheParentSlotAndTheInputSourceChooseWhatIsAnalysed)
{
    // The stored average is what the response's three periods give.
    for (int i = 0; i < kPeriod; ++i)
        avgBuffer[i] = float(2000 + i);
    Puls::trace(avg)->LoadedPoints = kPeriod;
    Puls::trace(avg)->AverageCount = 3;
    struct Case {
        const char* name;
        int32_t parent;        // 0-based display slot, -1 every trace
        uint8_t input;         // 0 raw response, 1 the stored chirp average
        bool analysed;
    } cases[] = {
        {"the parent in slot 1: the response", 0, 0, true},
        {"every trace: the response", -1, 0, true},
        {"the parent in slot 2: the average is no raw trace", 1, 0, false},
        {"the average asked for, the response is raw", 0, 1, false},
        {"the average asked for, every trace", -1, 1, true},
    };
    std::vector<float> first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Errors().clear();
        ChirpTraces::ChirpParams& p = ChirpTraces::Params();
        p.ParentTrace = c.parent;
        p.InputSource = c.input;
        Puls::TraceRec* a = Puls::trace(admit);
        const int32_t offset = a->FileOffset, points = a->DataPoints;
        const int before = Tree::childCount(sweep);
        EXPECT_TRUE(Recompute());
        EXPECT_TRUE(Errors().empty()) << (Errors().empty() ? std::string() : Errors().front());
        // No create flag is set: nothing is added, what exists is replaced.
        EXPECT_EQ(Tree::childCount(sweep), before);
        const std::vector<float> stored = Stored(admit);
        if (!c.analysed) {
            EXPECT_EQ(a->DataPoints, points);
            EXPECT_EQ(a->FileOffset, offset);
            continue;
        }
        // All 15 bins, in the file.
        ASSERT_EQ(a->DataPoints, kPeriod / 4 - 1);
        ASSERT_EQ(stored.size(), size_t(kPeriod / 4 - 1));
        for (float x : stored)
            EXPECT_TRUE(std::isfinite(x));
        // The average of the three periods and the stored average are the same response.
        if (first.empty())
            first = stored;
        else
            for (size_t i = 0; i < stored.size(); ++i)
                EXPECT_NEAR(stored[i], first[i], 1e-4 * std::fabs(first[i])) << i;
    }
}

TEST_F(ChirpRecomputeTest, ACreateFlagAddsItsKindOnceAndAFailedStoreSaysSo)
{
    ChirpTraces::ChirpParams& p = ChirpTraces::Params();
    p.ParentTrace = -1;
    p.CreateRealZ = 1;
    EXPECT_TRUE(Recompute());
    EXPECT_EQ(ChirpTraceCount(), 3);   // Avg, Admit(Y) and the new Real(Z)
    EXPECT_TRUE(Recompute());
    EXPECT_EQ(ChirpTraceCount(), 3) << "replaced, not added again";
    // A data file that takes no more bytes: the store fails with its line and stops.
    Errors().clear();
    file.close();
    EXPECT_FALSE(Recompute());
    EXPECT_EQ(Errors(), std::vector<std::string>{"Chirp: could not store Trace"});
}

} // namespace

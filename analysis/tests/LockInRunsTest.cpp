// The lock-in runs on a recorded sweep of a resistor-capacitor cell: a sine channel that also
// records the current, a lock-in CM channel, and the sweep's current trace computed from the
// cell's admittance. A recalculation creates the traces whose create flag is set, in their
// order and with their headers, and stores what the cell model gives; skipped cycles and
// segments that are no sine give NaN points; the online chunks give the offline samples.
#include "analysis/LockInCalc.h"
#include "analysis/LockInDerived.h"
#include "analysis/LockInRecord.h"
#include "analysis/LockInTraces.h"

#include "base/ServiceHooks.h"
#include "settings/Settings.h"
#include "trees/AmpTree.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryFile>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Stim;

namespace lockin_runs {

constexpr int kN = 100;             // points per cycle
constexpr double kDt = 1e-5;        // 1 kHz sine
// kRs lies in series with kRm and kCm in parallel, as the formula in Segments has it. At 1 kHz kCm
// has a reactance of about 32 MOhm beside the 500 MOhm of kRm, so the sine mostly sees kRs and
// kCm. The holding voltage drives kHold / (kRs + kRm), about -1.2e-10 A, and only this DC part
// tells kRm well.
constexpr double kRs = 1e7, kRm = 5e8, kCm = 5e-12, kHold = -0.06, kAmpl = 0.01;

// Collects the error lines and the message boxes in one list, in the order they come; a box is
// told apart by the prefix "box ". It is a function-local static because the hooks set in SetUp
// are lambdas without captures and cannot reach the fixture.
std::vector<std::string>& Errors()
{
    static std::vector<std::string> e;
    return e;
}

// Builds a stimulus tree, an amplifier tree and a recorded sweep that refer to each other by
// number. After SetUp the sine channel has no segment and the source trace no samples; a test
// calls Segments() before it computes anything. The trees work through process-wide links,
// settings and parameters, so SetUp sets these anew for each test.
class LockInRuns : public ::testing::Test {
public:
    void SetUp() override
    {
        Errors().clear();
        // The settings are process-wide. The copy taken here is what TearDown writes back, so it
        // must be taken before the two limits below are changed.
        savedSettings = Settings::values();
        Settings::values().maxSamplePoints = 100000;
        Settings::values().maxFileBytes = int64_t(1) << 40;
        ServiceHooks::Table t{};
        t.writeError = [](const char* x) { Errors().push_back(x); };
        t.writeLine = [](const char*) {};
        ServiceHooks::Install(t);
        // Each link table is first set back to its default and then filled, so a hook that another
        // test left behind cannot answer here.
        LockInTraces::links() = LockInTraces::Links();
        LockInTraces::links().ok = [](const char* x) { Errors().push_back(std::string("box ") + x); };
        LockInTraces::links().beep = [] {};
        LockInCalc::links() = LockInCalc::Links();
        LockInCalc::identity() = LockInCalc::AmplifierIdentity();
        LockInCalc::LockInRecord& p = LockInCalc::Params();
        LockInCalc::SetDefaults(p, true);
        p.LMode = LockInCalc::SineDC;
        // Manual calibration with attenuation 1 and phase shift 0 leaves the reference
        // uncorrected. The samples come straight from the admittance, with no recording path in
        // between, so any other value would shift the CM, GM and GS the tests expect.
        p.Calibration = LockInCalc::Manual;
        p.ManualAttenuation = 1.0;
        p.ManualPhaseShift = 0.0;
        p.ParentTrace = 0;
        p.WriteFlag = 0;
        // Clears the 13 create flags as one run of bytes that starts at CreateCM. This holds only
        // while the flags stay adjacent in the record; CreateAdmitY lies outside the run and is
        // cleared by itself.
        std::memset(&p.CreateCM, 0, 13);
        p.CreateAdmitY = 0;
        LockInCalc::Run() = LockInCalc::CalibrationRun();

        stim.reset(new StimTree("Stim"));
        TreeNode root = stim->newNode(nullptr);
        seq = stim->newNode(root);
        stim->initSequence(seq, "LockIn");
        seqRec(seq)->sampleInterval = kDt;
        seqRec(seq)->sweeps = 1;
        seqRec(seq)->lockInUsed = true;
        // Children are counted from 1. The sine must be channel 1, since linkedChannel and the
        // trace's SourceChannel name it by that number, so a channel that initSequence may have
        // made is taken before a new one is added.
        sine = Tree::childNode(seq, 1);
        if (!sine)
            sine = stim->newChannel(seq);
        ChannelRec* c = chanRec(sine);
        c->daMode = AnalogOutput;
        c->flags = ChannelFlag::LockIn;
        c->sineKind = 2;
        c->sineLockIn = true;
        c->sineCycle = kN * kDt;
        c->sineAmpl = kAmpl;
        c->holding = 0;
        c->lockInVRev = 0;
        // With 100 points per cycle a block is 200 samples or 2 ms, and each block gives one
        // lock-in point: 10 cycles make 5 points.
        c->lockInAverage = 2;   // cycles per block
        c->lockInSkip = 0;
        c->adMode = AnalogInput;
        c->adChannel = 0;
        c->linkedChannel = 1;
        c->compressFactor = 1;
        c->separateTiming = false;
        cmChannel = stim->newChannel(seq);
        ChannelRec* l = chanRec(cmChannel);
        l->daMode = NoStimulus;
        // For a virtual trace adChannel is not an input number but the lock-in kind, here 1 for
        // CM. The link to channel 1 ties it to the sine.
        l->adMode = VirtualTrace;
        l->adChannel = 1;
        l->linkedChannel = 1;
        l->zeroSegment = 0;

        amp.reset(new AmpBndl("Amp Bndl"));
        amp->newNode(nullptr);
        // The number is asserted because AmplStateSeries of the recorded series refers to this
        // amplifier series as 1.
        ASSERT_EQ(1, AmpBndl::NewSeries(true, 1));

        ASSERT_TRUE(file.open());
        file.write(QByteArray(256, '\0'));
        file.flush();
        pul.reset(new PulsTree("Pul", nullptr));
        ASSERT_TRUE(pul->newFile(&file));
        series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
        Puls::series(series)->AmplStateSeries = 1;
        sweep = PulsTree::NewSweep(series, 0);
        Puls::sweep(sweep)->SweepCount = 1;
        source = PulsTree::NewTrace(sweep, 0);
        Puls::TraceRec* r = Puls::trace(source);
        r->TraceSlot = 1;
        r->TraceInt1 = 1;
        r->SourceChannel = 1;
        r->AdcMode = AnalogInput;
        r->DataKind = Puls::KindCurrentMon;
        r->AmplifierIndex = 1;
        r->AverageCount = 1;
        r->XInterval = kDt;
        // A start other than 0 shows whether the computed traces carry on the time axis of their
        // source: their XStart must be this value plus half a block.
        r->XStart = 0.002;
        r->DataFormat = 2;
    }
    void TearDown() override
    {
        // The sample buffers belong to vectors and arrays of the tests, and those of a test body
        // are already gone here. The pointers are only overwritten, not followed, so that the tree
        // finds none of them when it is destroyed. The check of sweep covers a SetUp that ended
        // early at an assertion.
        for (int32_t i = 1; sweep && i <= Tree::childCount(sweep); ++i)
            Puls::trace(Tree::childNode(sweep, i))->SampleBuffer = nullptr;
        pul.reset();
        amp.reset();
        ServiceHooks::InstallDefault();
        LockInTraces::links() = LockInTraces::Links();
        LockInCalc::links() = LockInCalc::Links();
        Settings::values() = savedSettings;
    }

    // The segments of the sine channel: (class, cycles) each, at the holding voltage.
    void Segments(const std::vector<std::pair<uint8_t, int>>& list)
    {
        for (auto [cls, cycles] : list) {
            TreeNode s = stim->newSegment(sine);
            SegmentRec* g = segRec(s);
            g->segClass = cls;
            g->storeKind = 1;
            g->voltage = kHold;
            // Durations are whole cycles: 10 cycles are 10 * 100 * 1e-5 s = 0.01 s, or 1000
            // samples. So every segment starts at phase 0 of the sine, and the samples below can
            // count their phase from the start of the sweep.
            g->duration = cycles * kN * kDt;
            g->durInc = 0;
            g->durIncFactor = 1;
        }
        // The cell's answer: the sine part from its admittance, the DC part from Rs + Rm.
        const double w = 2 * M_PI / (kN * kDt);
        // Kirchhoff's rules for the cell: the conductance 1 / kRm and the susceptance w * kCm add
        // up, their inverse is in series with kRs, and the inverse of the whole is the admittance.
        const std::complex<double> y = 1.0 / (kRs + 1.0 / (1.0 / kRm + std::complex<double>(0, w * kCm)));
        int total = 0;
        for (auto [cls, cycles] : list)
            total += cycles * kN;
        samples.assign(size_t(total), 0.0f);
        for (int i = 0; i < total; ++i) {
            const double th = 2 * M_PI * i / kN;
            // The real part of the admittance goes with the sine of the stimulus and the imaginary
            // part with the cosine. The same curve is written under segments that are no sine, so
            // a NaN point there comes from the class of the segment and not from its samples.
            samples[size_t(i)] = float(kAmpl * (y.real() * std::sin(th) + y.imag() * std::cos(th)) + kHold / (kRs + kRm));
        }
        Puls::TraceRec* r = Puls::trace(source);
        // The trace points into the vector and does not follow it: a change that reallocates
        // samples afterwards would leave this pointer behind.
        r->SampleBuffer = samples.data();
        r->DataPoints = r->LoadedPoints = total;
        r->BufferBytes = int32_t(total * sizeof(float));
    }

    bool Recalculate() { return LockInCalc::ComputeSweep(seq, sine, sine, series, sweep, source, true); }

    // Gives the lock-in traces of the sweep in the order of their creation. The method shares its
    // name with the namespace LockInTraces; in front of "::" C++ looks up only namespaces and
    // types, so the call in the loop still reaches the namespace.
    std::vector<TreeNode> LockInTraces() const
    {
        std::vector<TreeNode> out;
        for (int32_t i = 1; i <= Tree::childCount(sweep); ++i)
            if (LockInTraces::IsLockInTrace(Tree::childNode(sweep, i)))
                out.push_back(Tree::childNode(sweep, i));
        return out;
    }
    // The float samples a trace has in the file.
    std::vector<float> Stored(TreeNode t)
    {
        const Puls::TraceRec* r = Puls::trace(t);
        std::vector<float> v(size_t(std::max(r->DataPoints, 0)));
        // The file is read through a second handle, which sees only what has left the write buffer
        // of the first; hence the flush. FileOffset is taken as a position in the data file, so
        // this serves traces stored there and not those in the scratch file.
        file.flush();
        QFile in(file.fileName());
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        EXPECT_TRUE(in.seek(r->FileOffset));
        in.read(reinterpret_cast<char*>(v.data()), qint64(v.size() * sizeof(float)));
        return v;
    }

    Settings::Values savedSettings;
    std::unique_ptr<StimTree> stim;
    TreeNode seq = nullptr, sine = nullptr, cmChannel = nullptr;
    std::unique_ptr<AmpBndl> amp;
    // Declared before pul, so it is destroyed after it: members go in reverse order, and the tree
    // works on this file.
    QTemporaryFile file;
    std::unique_ptr<PulsTree> pul;
    TreeNode series = nullptr, sweep = nullptr, source = nullptr;
    std::vector<float> samples;
};

TEST_F(LockInRuns, RecalculationCreatesTheFlaggedKindsInOrderWithTheirHeaders)
{
    Segments({{SineWave, 10}});
    LockInCalc::LockInRecord& p = LockInCalc::Params();
    // The flags are set in another order than the traces are expected in, so the test can tell the
    // storing order from the order of the flags.
    p.CreateGS = p.CreateCM = p.CreateGM = p.CreateRealY = 1;
    ASSERT_TRUE(Recalculate());
    const std::vector<TreeNode> made = LockInTraces();
    // A fatal check, because the loop below indexes the four-element tables with the count of
    // traces found.
    ASSERT_EQ(made.size(), 4u);
    // Real(Y) first, then CM, GM and GS: the storing order, not the order of the flags.
    const int kinds[4] = {4, 1, 2, 3};
    const char* labels[4] = {"Real(Y)_1", "CM_1", "GM_1", "GS_1"};
    for (size_t k = 0; k < made.size(); ++k) {
        SCOPED_TRACE(k);
        const Puls::TraceRec* r = Puls::trace(made[k]);
        EXPECT_EQ(r->AdcChannel, kinds[k]);
        EXPECT_EQ(r->AdcMode, VirtualTrace);
        EXPECT_EQ(r->DataFormat, 2);
        EXPECT_EQ(r->SourceChannel, 1);
        // 10 cycles in blocks of 2 give 5 points, 2 ms apart. The first one stands at the middle
        // of its block, 0.002 + 0.001 s, and AverageCount holds the cycles in a point.
        EXPECT_EQ(r->DataPoints, 5);
        EXPECT_DOUBLE_EQ(r->XInterval, 2 * kN * kDt);
        EXPECT_DOUBLE_EQ(r->XStart, 0.002 + kN * kDt);
        EXPECT_EQ(r->AverageCount, 2);
        EXPECT_STREQ(r->Label, labels[k]);
    }
    const std::vector<float> cm = Stored(made[1]), gm = Stored(made[2]), gs = Stored(made[3]);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(cm[size_t(i)], kCm, kCm * 2e-4);
        EXPECT_NEAR(1.0 / gm[size_t(i)], kRm, kRm * 2e-3);
        EXPECT_NEAR(1.0 / gs[size_t(i)], kRs, kRs * 2e-4);
    }
    // The source trace gets a CM value of its own besides the stored trace; the amplifier set test
    // at the end uses this as the sign that a sweep was computed.
    EXPECT_NEAR(Puls::trace(source)->TraceValue1, kCm, kCm * 2e-4);

    // A second run with every flag off still replaces the traces that exist, and makes none.
    std::memset(&p.CreateCM, 0, 13);
    // Assigning the same size keeps the storage of the vector, so the SampleBuffer of the source
    // stays valid and the second run reads zeros.
    samples.assign(samples.size(), 0.0f);
    ASSERT_TRUE(Recalculate());
    EXPECT_EQ(LockInTraces().size(), 4u);
    // Index 1 is CM in the storing order checked above. The first run stored a number at this
    // point, so NaN shows that the trace was rewritten and not merely left in place.
    EXPECT_TRUE(std::isnan(Stored(LockInTraces()[1])[0])) << "CM of a zero current is no number";
}

TEST_F(LockInRuns, AReadOnlyDataFileKeepsItsBytesAndTheTracesGoToTheScratchFile)
{
    Segments({{SineWave, 10}});
    LockInCalc::Params().CreateCM = 1;
    file.flush();
    // The size is read after a flush here and again after the computation; otherwise bytes still
    // in the write buffer could look like a change, or hide one. Each check makes a new QFileInfo,
    // since one object may keep the size it read before.
    const qint64 size = QFileInfo(file.fileName()).size();
    PulsTree::links().bundleReadOnly = [] { return true; };
    const bool ok = Recalculate();
    // The hook is taken away before the first assertion. TearDown does not reset PulsTree's links,
    // so a fatal failure in between would leave every later test with a read-only bundle.
    PulsTree::links().bundleReadOnly = nullptr;
    ASSERT_TRUE(ok);
    ASSERT_EQ(LockInTraces().size(), 1u);
    EXPECT_EQ(Puls::trace(LockInTraces()[0])->InScratchFile, 1);
    file.flush();
    EXPECT_EQ(QFileInfo(file.fileName()).size(), size) << "nothing written into the data file";
    ASSERT_NE(PulsTree::scratchFile(), nullptr);
    // The scratch file must reach at least to the end of the trace: 5 points of 4 bytes behind its
    // offset.
    EXPECT_GE(PulsTree::scratchFile()->size(), Puls::trace(LockInTraces()[0])->FileOffset + 5 * 4);
}

TEST_F(LockInRuns, SkippedCyclesAndOtherSegmentsGiveNoNumbers)
{
    LockInCalc::Params().CreateCM = 1;
    struct Case {
        const char* name;
        std::vector<std::pair<uint8_t, int>> segments;
        int skip;
        std::vector<bool> number;   // per point: a number (true) or NaN
    } cases[] = {
        {"skip 3 cycles of 2 per block", {{SineWave, 10}}, 3, {false, false, true, true, true}},
        {"a constant segment between sines", {{SineWave, 4}, {Constant, 4}, {SineWave, 4}},
         0, {true, true, false, false, true, true}},
        // The points stored are those computed so far: the walk ends before the last sine.
        {"a sine shorter than a block ends the walk", {{SineWave, 4}, {SineWave, 1}, {SineWave, 4}},
         0, {true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets new trees, since the segments and lock-in traces of the case before would
        // otherwise still be there. Flags and skip are set after SetUp because it clears them.
        TearDown();
        SetUp();
        LockInCalc::Params().CreateCM = 1;
        chanRec(sine)->lockInSkip = c.skip;
        Segments(c.segments);
        ASSERT_TRUE(Recalculate());
        ASSERT_EQ(LockInTraces().size(), 1u);
        const std::vector<float> cm = Stored(LockInTraces()[0]);
        ASSERT_EQ(cm.size(), c.number.size());
        for (size_t i = 0; i < c.number.size(); ++i)
            EXPECT_EQ(!std::isnan(cm[i]), c.number[i]) << "point " << i;
    }
}

// Splits one sweep into two online chunks and compares the points with those of the recalculation.
// The online calls have a fixed order: PrepareOnline, StartOnlineSweep, then ProcessChunk and
// TakeOnlinePoints in turn, at last FinishOnlineSweep and EndOnline.
TEST_F(LockInRuns, OnlineChunksGiveTheOfflineSamples)
{
    Segments({{SineWave, 10}});
    LockInCalc::Params().CreateCM = LockInCalc::Params().CreateRealY = 1;
    ASSERT_TRUE(Recalculate());
    std::vector<std::vector<float>> offline;
    for (TreeNode t : LockInTraces())
        offline.push_back(Stored(t));
    // The same sweep online: the acquisition asks for each lock-in trace's new points.
    const std::vector<TreeNode> traces = LockInTraces();
    std::vector<std::vector<float>> taken(traces.size());
    auto take = [&] {
        for (size_t k = 0; k < traces.size(); ++k) {
            float out[8];
            // Hands out the points computed since the last call, at most 8, and returns how many
            // there were; a point handed out twice would show in the total of 5.
            const int32_t n = LockInCalc::TakeOnlinePoints(traces[k], out, 8);
            taken[k].insert(taken[k].end(), out, out + n);
        }
    };
    std::vector<int32_t> counters(8, 0);
    ASSERT_TRUE(LockInCalc::PrepareOnline(seq, counters.data()));
    ASSERT_TRUE(LockInCalc::StartOnlineSweep(series, sweep));
    TreeNode segment = Tree::childNode(sine, 1);
    // 2.5 blocks, then the rest: half a block is carried over.
    const int32_t first = int32_t(2.5 * 2 * kN);
    LockInCalc::ProcessChunk(seq, segment, 0, first, source);
    take();
    EXPECT_EQ(taken[0].size(), 2u) << "the third block waits";
    LockInCalc::ProcessChunk(seq, segment, first, int32_t(samples.size()) - first, source);
    take();
    // A second take with no chunk in between must add nothing, which the size check below proves.
    take();
    LockInCalc::FinishOnlineSweep();
    LockInCalc::EndOnline();
    for (size_t k = 0; k < traces.size(); ++k) {
        ASSERT_EQ(taken[k].size(), 5u) << "trace " << k;
        // Compared without a tolerance: the chunks must run the same arithmetic as the
        // recalculation, not merely come close to it.
        for (size_t i = 0; i < 5; ++i)
            EXPECT_EQ(taken[k][i], offline[k][i]) << "trace " << k << " point " << i;
    }
}

// The acquisition shows a long sweep page by page in one buffer per trace: each chunk lies at
// the start of the page, and the points of the page before are gone (here overwritten). Chunks
// that end inside a block, a page change within a block, a chunk shorter than what completes
// the block and a later sine segment after a constant one still give the offline points bit for
// bit, with one input and with a V-monitor input whose chunk comes second.
TEST_F(LockInRuns, OnlineChunksOnReusedPagesGiveTheOfflineSamples)
{
    // The segments cover samples 0-699, 700-999 and 1000-1799. Seven cycles hold three blocks of
    // two and leave one cycle over, which must not be joined with the sine that starts at 1000.
    Segments({{SineWave, 7}, {Constant, 3}, {SineWave, 8}});
    LockInCalc::Params().CreateCM = LockInCalc::Params().CreateGS = 1;
    const std::vector<float> whole = samples;
    std::vector<float> voltage(whole.size());
    for (size_t i = 0; i < voltage.size(); ++i)
        voltage[i] = float(kHold + kAmpl * std::sin(2 * M_PI * double(i) / kN));
    TreeNode vmonTrace = nullptr;
    // The pass without the monitor has to come first, for the V-monitor trace made in the second
    // pass stays in the sweep.
    for (bool withVmon : {false, true}) {
        SCOPED_TRACE(withVmon ? "with a V-monitor input" : "one input");
        if (withVmon) {
            vmonTrace = PulsTree::NewTrace(sweep, 0);
            Puls::TraceRec* v = Puls::trace(vmonTrace);
            v->TraceSlot = 2;
            v->AdcMode = AnalogInput;
            v->XInterval = kDt;
            v->DataFormat = 2;
            v->SampleBuffer = voltage.data();
            v->DataPoints = v->LoadedPoints = int32_t(voltage.size());
            v->BufferBytes = int32_t(voltage.size() * sizeof(float));
            // Names the second input by its number, which matches the TraceSlot 2 given to the
            // monitor trace above.
            chanRec(sine)->spareInt = 2;
        }
        // The offline points are computed anew in each pass, because the second input changes what
        // they are computed from. It needs the full buffers, which the end of the loop body puts
        // back.
        ASSERT_TRUE(Recalculate());
        const std::vector<TreeNode> traces = LockInTraces();
        ASSERT_EQ(traces.size(), 2u);
        std::vector<std::vector<float>> offline;
        for (TreeNode t : traces)
            offline.push_back(Stored(t));
        std::vector<float> page(whole.size(), 0.0f), vpage(whole.size(), 0.0f);
        Puls::TraceRec* r = Puls::trace(source);
        r->SampleBuffer = page.data();
        r->BufferBytes = 0;
        Puls::TraceRec* v = vmonTrace ? Puls::trace(vmonTrace) : nullptr;
        if (v) {
            v->SampleBuffer = vpage.data();
            v->BufferBytes = 0;
        }
        std::vector<int32_t> counters(8, 0);
        ASSERT_TRUE(LockInCalc::PrepareOnline(seq, counters.data()));
        ASSERT_TRUE(LockInCalc::StartOnlineSweep(series, sweep));
        std::vector<std::vector<float>> taken(traces.size());
        // Chunk lengths in samples; a page ends after each chunk marked true.
        const std::vector<std::pair<int32_t, bool>> chunks = {
            {130, false}, {270, true}, {50, true}, {333, false}, {517, true}, {2, true}, {198, false},
            {1000, true}, {1, true}, {1, true}, {1, true}, {297, false}, {100000, false}};
        int64_t at = 0;
        int32_t inPage = 0;
        for (auto [length, pageEnds] : chunks) {
            // The last chunk is cut to what the sweep still has: at sample 1500 of 1800 a length
            // of 1000 becomes 300.
            const int32_t n = int32_t(std::min<int64_t>(length, int64_t(whole.size()) - at));
            if (n <= 0)
                break;
            // The chunk's samples go to the page in parts, one per segment, as the acquisition
            // compresses them; the current comes before the V-monitor.
            int64_t segStart = 0;
            for (int32_t k = 1; k <= Tree::childCount(sine); ++k) {
                // Rounded rather than truncated, since 0.007 / 1e-5 may come out a little below
                // 700 and would then move the segment border by one sample.
                const int64_t segEnd =
                    segStart + int64_t(std::llround(segRec(Tree::childNode(sine, k))->duration / kDt));
                // The part of the chunk that lies in this segment. The chunk of 333 samples at 450
                // is split at 700 into 250 samples of the sine and 83 of the constant segment;
                // segments it does not touch give b <= a and are passed over.
                const int64_t a = std::max(at, segStart), b = std::min(at + n, segEnd);
                if (b > a) {
                    // The position counts from the start of the page, not of the sweep. In that
                    // same chunk the page is new, so the second part starts at 0 + (700 - 450) =
                    // 250 and LoadedPoints becomes 333.
                    const int32_t first = int32_t(inPage + (a - at));
                    std::copy(whole.begin() + a, whole.begin() + b, page.begin() + first);
                    std::copy(voltage.begin() + a, voltage.begin() + b, vpage.begin() + first);
                    // Set before ProcessChunk, so that the trace already claims the samples just
                    // copied when the computation looks at it.
                    r->LoadedPoints = int32_t(inPage + (b - at));
                    LockInCalc::ProcessChunk(seq, Tree::childNode(sine, k), first, int32_t(b - a), source);
                    if (v) {
                        v->LoadedPoints = r->LoadedPoints;
                        LockInCalc::ProcessChunk(seq, Tree::childNode(sine, k), first, int32_t(b - a), vmonTrace);
                    }
                }
                segStart = segEnd;
            }
            for (size_t k = 0; k < traces.size(); ++k) {
                float out[64];
                const int32_t got = LockInCalc::TakeOnlinePoints(traces[k], out, 64);
                taken[k].insert(taken[k].end(), out, out + got);
            }
            at += n;
            inPage += n;
            if (pageEnds) {
                // The old page is overwritten with values that no real sample has. Whatever the
                // computation still needs of an unfinished block must have been kept by itself;
                // reading it from the page again would change the point.
                std::fill(page.begin(), page.end(), -7.0f);
                std::fill(vpage.begin(), vpage.end(), 7.0f);
                inPage = 0;
            }
        }
        LockInCalc::FinishOnlineSweep();
        LockInCalc::EndOnline();
        // The traces point back to the full sweep before the page vectors go out of scope and
        // before the next pass recalculates.
        r->SampleBuffer = samples.data();
        r->LoadedPoints = int32_t(samples.size());
        if (v) {
            v->SampleBuffer = voltage.data();
            v->LoadedPoints = int32_t(voltage.size());
        }
        for (size_t k = 0; k < traces.size(); ++k) {
            ASSERT_EQ(taken[k].size(), offline[k].size()) << "trace " << k;
            int numbers = 0;
            for (size_t i = 0; i < offline[k].size(); ++i) {
                numbers += std::isfinite(offline[k][i]) ? 1 : 0;
                // NaN is unequal even to itself, so two NaN points are accepted by a test of their
                // own; all others must be the same float.
                EXPECT_TRUE(taken[k][i] == offline[k][i] || (std::isnan(taken[k][i]) && std::isnan(offline[k][i])))
                    << "trace " << k << " point " << i << ": " << taken[k][i] << " vs " << offline[k][i];
            }
            EXPECT_EQ(numbers, 7) << "3 + 4 sine blocks";
        }
    }
}

TEST_F(LockInRuns, CalibrationSequenceAndExternalCalibrationRefusals)
{
    Segments({{SineWave, 10}});
    EXPECT_TRUE(LockInCalc::IsCalibrationSequence(seq, true));
    EXPECT_TRUE(Errors().empty());
    struct Case {
        const char* name;
        uint8_t mode;
        uint8_t store;
        const char* box;
    } cases[] = {
        {"not Sine + DC", LockInCalc::OnCell, 1, "box Please select the LockIn Mode \"Sine + dc\"!"},
        {"a first segment not stored", LockInCalc::SineDC, 0, "box \"Non-stored\" segments cannot be used."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Errors().clear();
        LockInCalc::Params().LMode = c.mode;
        segRec(Tree::childNode(sine, 1))->storeKind = c.store;
        LockInCalc::StartExternalCalibration(seq);
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_EQ(Errors()[0], c.box);
        EXPECT_FALSE(LockInCalc::Run().externalRunning);
    }
    // No stored sine in the first channel: no calibration sequence, and the user is told.
    Errors().clear();
    // Relies on the last case of the loop, which left the only segment with storeKind 0; the sine
    // is there but not stored.
    EXPECT_FALSE(LockInCalc::IsCalibrationSequence(seq, true));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "box There has to be at least one stored Sine Segment in the 1. Channel for a calibration!");
}

// A started external calibration takes the sequence's sine and sample interval; the runtime
// calibration follows them, loaded after the amplifier's settings were stored with it, so that
// the amplifier's copy holds the settings of this calibration.
TEST_F(LockInRuns, AStartedExternalCalibrationLoadsWhatItStored)
{
    Segments({{SineWave, 10}});
    LockInCalc::links().askYesNo = [](const char*) { return true; };
    LockInCalc::LockInRecord& p = LockInCalc::Params();
    LockInCalc::LockInCalState& cal = LockInCalc::CalState();
    // The old cycle and interval differ from those of the sequence, 1 ms and 10 us, so the checks
    // below can see that both were taken over.
    p.Cycle = cal.Period = 2e-3;
    p.Interval = cal.Interval = 5e-5;
    p.IntAttenuation = 0.75;
    p.IntPhase = 12.5;
    LockInCalc::StartExternalCalibration(seq);
    ASSERT_TRUE(LockInCalc::Run().externalRunning);
    EXPECT_EQ(Errors().back(), "Feature currently not implemented.");
    EXPECT_EQ(cal.Period, kN * kDt);
    EXPECT_EQ(cal.Interval, kDt);
    EXPECT_EQ(cal.Attenuation, 0.75);
    EXPECT_EQ(cal.Phase, 12.5);
    // Through the amplifier's copy: loaded once, after the store.
    static std::vector<std::string> steps;
    steps.clear();
    LockInCalc::links().storeAmplifierSettings = [] {
        // The store hook changes KorvF1, and the load hook writes down the value it finds. Loading
        // before the store would not record 3, and a second load would add a step.
        steps.push_back("store");
        LockInCalc::Params().KorvF1 = 3;
    };
    LockInCalc::identity().loadCalState = [] {
        steps.push_back("load with filter 1 = " + std::to_string(LockInCalc::Params().KorvF1));
    };
    // The first start left externalRunning set; a new run state lets the second start begin as the
    // first one did.
    LockInCalc::Run() = LockInCalc::CalibrationRun();
    LockInCalc::StartExternalCalibration(seq);
    EXPECT_EQ(steps, (std::vector<std::string>{"store", "load with filter 1 = 3"}));
    // TearDown leaves identity alone, so the hook is removed here.
    LockInCalc::identity() = LockInCalc::AmplifierIdentity();
}

TEST_F(LockInRuns, DerivedTracesFromRealAndImaginary)
{
    Segments({{SineWave, 4}});
    // Real(Y), Imag(Y) twice (the later counts) and CV, GP of channel 1, four points each.
    float re[4] = {1e-9f, 0.0f, 2e-9f, 3e-9f};
    float imA[4] = {9, 9, 9, 9};
    float im[4] = {2e-9f, 1e-9f, 0.0f, 4e-9f};
    float cv[4] = {}, gp[4] = {};
    auto add = [&](int kind, float* buf, int points) {
        TreeNode t = PulsTree::NewTrace(sweep, 0);
        Puls::TraceRec* r = Puls::trace(t);
        r->AdcMode = VirtualTrace;
        r->AdcChannel = int16_t(kind);
        r->DataKind = Puls::KindVirtual;
        r->SourceChannel = r->TraceInt1 = 1;
        r->DataFormat = 2;
        r->SampleBuffer = buf;
        r->DataPoints = r->LoadedPoints = points;
        r->BufferBytes = int32_t(points * sizeof(float));
        // In the file already, as a computation left them.
        EXPECT_TRUE(PulsTree::StoreTrace(t, false));
        return t;
    };
    add(4, re, 4);
    add(5, imA, 4);
    add(5, im, 3);   // shorter: the fourth derived point is no number
    TreeNode cvTrace = add(8, cv, 4);
    TreeNode gpTrace = add(9, gp, 4);
    LockInDerived::ComputeCVGP(series, sweep, seq);
    const double w = 2 * M_PI / (kN * kDt);
    // With m = a * a + b * b, CV is m / (w * b) and GP is m / a. For point 1, a = 1e-9 and b =
    // 2e-9 give m = 5e-18, so GP is 5e-9 S and CV about 4e-13 F. The nines of the first imaginary
    // trace would give quite other values.
    auto want = [&](double a, double b, bool capacity) {
        const double m = a * a + b * b;
        return capacity ? (b != 0 ? m / (w * b) : NAN) : (a != 0 ? m / a : NAN);
    };
    const std::vector<float> storedCV = Stored(cvTrace), storedGP = Stored(gpTrace);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const double c = i < 3 ? want(re[i], im[i], true) : NAN, g = i < 3 ? want(re[i], im[i], false) : NAN;
        EXPECT_EQ(std::isnan(storedCV[size_t(i)]), std::isnan(c));
        EXPECT_EQ(std::isnan(storedGP[size_t(i)]), std::isnan(g));
        if (!std::isnan(c)) {
            EXPECT_NEAR(storedCV[size_t(i)], c, std::fabs(c) * 1e-5);
        }
        if (!std::isnan(g)) {
            EXPECT_NEAR(storedGP[size_t(i)], g, std::fabs(g) * 1e-5);
        }
    }
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

TEST_F(LockInRuns, DerivedTraceReportsMissingPartsWithItsPath)
{
    Segments({{SineWave, 4}});
    float cv[2] = {7, 7};
    TreeNode t = PulsTree::NewTrace(sweep, 0);
    Puls::TraceRec* r = Puls::trace(t);
    r->AdcMode = VirtualTrace;
    r->AdcChannel = 8;
    r->DataKind = Puls::KindVirtual;
    r->SourceChannel = r->TraceInt1 = 1;
    r->TraceSlot = 3;
    r->SampleBuffer = cv;
    r->DataPoints = r->LoadedPoints = 2;
    // The path in the message is made of these counts and the TraceSlot: group 2, series 1, sweep
    // 5, trace 3 give 2_1_5_3. The numbers differ so that a swapped level would show.
    Puls::group(PulsTree::LastGroup())->GroupCount = 2;
    Puls::series(series)->SeriesCount = 1;
    Puls::sweep(sweep)->SweepCount = 5;
    LockInDerived::ComputeCVGP(series, sweep, seq);
    // Two messages from one trace: the search for the imaginary part goes on after the real part
    // was not found.
    ASSERT_EQ(Errors().size(), 2u);
    EXPECT_EQ(Errors()[0], "LockIn Real Trace not found for: 2_1_5_3");
    EXPECT_EQ(Errors()[1], "LockIn Imaginary Trace not found for: 2_1_5_3");
    EXPECT_EQ(cv[0], 7.0f) << "the CV trace keeps its samples";
    char text[16] = "x";
    LockInDerived::AppendNodePath(nullptr, text, 15);
    // A null node adds "NIL" behind the text already there and does not replace it.
    EXPECT_STREQ(text, "xNIL");
}

} // namespace lockin_runs

namespace lockin_runs {

// "Active Amplifier Only" computes a trace only when its amplifier is the one the series' state
// had selected; a set of amplifiers computes the traces of the amplifiers in it.
TEST_F(LockInRuns, TheAmplifierSetChoosesWhoseTracesAreComputed)
{
    Segments({{SineWave, 10}});
    LockInCalc::Activate(false);
    LockInCalc::LockInRecord& p = LockInCalc::Params();
    p.LMode = LockInCalc::SineDC;
    p.Calibration = LockInCalc::Manual;
    p.CreateCM = 1;
    // Static, because the hook has no captures and must still see the value each case sets.
    static int32_t selected = 0;
    LockInTraces::links().selectedAmplifier = [](TreeNode) { return selected; };
    struct Case {
        const char* name;
        // 0 stands for the active amplifier alone. Otherwise amplifier n has bit n - 1: 0x0002
        // holds amplifier 2 and leaves out amplifier 1, whose trace this is, even while amplifier
        // 1 is the selected one.
        uint16_t set;
        int32_t selected;   // by the state; the trace is amplifier 1's
        bool computed;
    } cases[] = {
        {"active amplifier only, the trace's", 0, 1, true},
        {"active amplifier only, another one", 0, 2, false},
        {"all amplifiers", 0xFFFF, 2, true},
        {"amplifier 2 alone", 0x0002, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.AmplifierSet = c.set;
        selected = c.selected;
        // A CM value cannot be -1, so the mark survives only if the trace was passed over. The
        // computation returns true in that case too.
        Puls::trace(source)->TraceValue1 = -1;
        EXPECT_TRUE(LockInTraces::ComputeSweep(series, sweep, seq, true, false));
        EXPECT_EQ(Puls::trace(source)->TraceValue1 != -1, c.computed) << Puls::trace(source)->TraceValue1;
    }
}

} // namespace lockin_runs

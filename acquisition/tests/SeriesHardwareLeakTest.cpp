// A series whose amplifier subtracts the leak itself, on the simulated board, with a stand-in
// amplifier in the engine's amplifier links: the leak pulses read the input the amplifier took
// over and the board sees it only while the phase starts; their summed response and its zero
// reach the main pulse's preparation; the stored traces are not leak-subtracted by the engine;
// the leak traces carry the amplifier's scaling; the sequence goes back to the amplifier at the
// end of the series, also when the series could not start.
#include "SeriesTestKit.h"

#include "acquisition/BoardDriver.h"
#include "acquisition/SimBoardDriver.h"

using namespace SeriesTest;

namespace {

constexpr double kLeakScale = 1e-3;   // the amplifier's scale of the redirected input
constexpr double kLeakOffset = 0.25;
constexpr int16_t kRedirected = 5;    // the input the amplifier reads the leak pulses on
constexpr int16_t kPattern = 1000;    // what that input reads

struct Seen {
    bool refuse = false;
    std::vector<TreeNode> started, finished;
    std::vector<std::vector<int16_t>> boardLists;   // the AD list of each phase's board start
    std::vector<int> phases;
    std::vector<std::vector<float>> responses;      // the leak response at each main pulse
    std::vector<double> references;
    int scaledRecords = 0;
};
Seen& seen()
{
    static Seen s;
    return s;
}
SimBoardDriver* gBoard = nullptr;

bool IsLeak(TreeNode trace) { return (Puls::trace(trace)->DataKind & Puls::KindLeak) != 0; }

void InstallAmplifier()
{
    SeriesSetup::AmplLinks& a = SeriesSetup::amplLinks();
    a.checkSeriesStart = [](TreeNode sequence) {
        seen().started.push_back(sequence);
        return !seen().refuse;
    };
    a.seriesPrepare = []() -> int32_t {
        seen().phases.push_back(SeriesSetup::Phase());
        if (SeriesSetup::Phase() == 2) {
            int32_t points = 0;
            double reference = 0;
            const float* r = SeriesSetup::LeakResponse(points, reference);
            seen().responses.emplace_back(r, r ? r + points : r);
            seen().references.push_back(reference);
            return -1;
        }
        for (int i = 0; i < SeriesSetup::AdCount(); ++i)
            if (SeriesSetup::AdList()[i] == 0) {
                SeriesSetup::SetAdListEntry(i, kRedirected);
                return i;
            }
        return -1;
    };
    a.seriesChannel = [](int32_t position) {
        seen().boardLists.push_back(gBoard->lastAdList());
        if (position >= 0)
            SeriesSetup::SetAdListEntry(position, 0);
    };
    a.traceScaling = [](TreeNode, TreeNode trace, bool leak) {
        if (leak) {
            Puls::trace(trace)->DataFactor = kLeakScale;
            ++seen().scaledRecords;
        }
    };
    a.traceScalingFactors = [](TreeNode, TreeNode trace, int ad, double& scale, double& offset) {
        if (IsLeak(trace) && ad == 0) {
            scale = kLeakScale;
            offset = kLeakOffset;
        }
    };
    a.seriesFinished = [](TreeNode sequence) { seen().finished.push_back(sequence); };
}

class HardwareLeakSeries : public SeriesFixture
{
protected:
    void SetUp() override
    {
        BoardSeam::Install(&sim);
        SeriesFixture::SetUp();
        ASSERT_TRUE(Boards::Initialize(Boards::kPlix2));
        sim.setAdPattern(kRedirected, {kPattern});
        gBoard = &sim;
        seen() = Seen();
        InstallAmplifier();
    }
    void TearDown() override
    {
        SeriesFixture::TearDown();
        SeriesSetup::amplLinks() = SeriesSetup::AmplLinks();
        gBoard = nullptr;
        Boards::Close();
        BoardSeam::Install(nullptr);
        Boards::Reset();
    }
    // Channel 1 on DA 0 / AD 0 with its zero segment first and two leak pulses before the
    // main pulse, each stored on its own.
    TreeNode leakSequence(uint8_t hardware)
    {
        TreeNode ch = recordingChannel(200, 0.5);
        chanRec(ch)->zeroSegment = 1;
        leakPulses(ch, 2, -0.002, -0.25, 2);
        seqRec(seq)->spareByte = hardware;
        return ch;
    }
    SimBoardDriver sim;
};

TEST_F(HardwareLeakSeries, LeakPulsesReadTheAmplifiersInputAndTheMainPulseGetsTheirResponse)
{
    leakSequence(1);
    ASSERT_TRUE(run(2, false)) << why();
    EXPECT_EQ(seen().started, std::vector<TreeNode>{seq});
    EXPECT_EQ(seen().finished, std::vector<TreeNode>{seq}) << "handed back once, at the series end";

    // Two sweeps of two leak pulses and a main pulse; the board saw the redirected input
    // during the leak pulses only, and the run's list reads AD 0 again after each start.
    EXPECT_EQ(seen().phases, (std::vector<int>{1, 1, 2, 1, 1, 2}));
    const std::vector<int16_t> leak{kRedirected}, main{0};
    EXPECT_EQ(seen().boardLists, (std::vector<std::vector<int16_t>>{leak, leak, main, leak, leak, main}));

    // The main pulse gets the sum of both pulses at the amplifier's scale, over the whole leak
    // pulse, with the zero segment's value summed alike.
    const double pulse = kPattern * kLeakScale + kLeakOffset;
    ASSERT_EQ(seen().responses.size(), 2u);
    for (size_t s = 0; s < 2; ++s) {
        SCOPED_TRACE(s + 1);
        ASSERT_EQ(int(seen().responses[s].size()), SeriesSetup::LeakPoints() - SeriesSetup::AfterStimPoints());
        for (float v : seen().responses[s])
            ASSERT_NEAR(v, 2 * pulse, 1e-4);
        EXPECT_NEAR(seen().references[s], 2 * pulse, 1e-4);
    }

    // The engine stores the main trace as recorded: the amplifier has subtracted the leak.
    TreeNode sweep = Tree::lastChild(lastSeries());
    ASSERT_EQ(Tree::childCount(sweep), 4);   // main, summed leak, 2 leaks
    const Puls::TraceRec* m = Puls::trace(Tree::childNode(sweep, 1));
    const int16_t* out = StimGen::DaOut(0);
    ASSERT_TRUE(out);
    const std::vector<int16_t> stored = FileSamples(ReadFile(dir.filePath("series.dat")), m);
    ASSERT_EQ(int(stored.size()), 200);
    for (int i = 0; i < 200; ++i)
        ASSERT_NEAR(stored[size_t(i)], out[i], 1.0) << i;
    // Each leak trace record carries the amplifier's factor; its data the amplifier's scale.
    const Puls::TraceRec* first = Puls::trace(Tree::childNode(sweep, 3));
    EXPECT_DOUBLE_EQ(first->DataFactor, kLeakScale);
    ASSERT_TRUE(first->SampleBuffer && first->LoadedPoints > 0);
    EXPECT_NEAR(first->SampleBuffer[first->LoadedPoints / 2], pulse, 1e-4);
    EXPECT_EQ(seen().scaledRecords, 2 * 3) << "three leak trace records per sweep";
}

TEST_F(HardwareLeakSeries, WithoutTheByteTheEngineKeepsNoResponseAndSubtractsTheLeakItself)
{
    TreeNode ch = leakSequence(0);
    chanRec(ch)->zeroSegment = 0;
    // An amplifier without the compensation takes nothing over and scales nothing.
    SeriesSetup::AmplLinks& a = SeriesSetup::amplLinks();
    a.seriesPrepare = [] {
        int32_t points = 0;
        double reference = 0;
        if (SeriesSetup::Phase() == 2)
            seen().responses.emplace_back(SeriesSetup::LeakResponse(points, reference) ? 1 : 0, 0.0f);
        return int32_t(-1);
    };
    a.traceScaling = nullptr;
    a.traceScalingFactors = nullptr;
    ASSERT_TRUE(run(1, false)) << why();
    EXPECT_EQ(seen().responses, std::vector<std::vector<float>>{{}}) << "no response kept for the main pulse";
    // The linear response cancels against its scaled leak pulses in the stored trace.
    TreeNode sweep = Tree::lastChild(lastSeries());
    const Puls::TraceRec* m = Puls::trace(Tree::childNode(sweep, 1));
    const std::vector<int16_t> stored = FileSamples(ReadFile(dir.filePath("series.dat")), m);
    ASSERT_EQ(int(stored.size()), 200);
    ASSERT_GT(StimGen::DaOut(0)[100], 1000);
    EXPECT_NEAR(stored[100], 0, 1.0);
}

TEST_F(HardwareLeakSeries, ASeriesThatCannotStartHandsItsSequenceBack)
{
    leakSequence(1);
    // The amplifier refuses: the engine says why it stops and has nothing to hand back.
    seen().refuse = true;
    sim.resetCalls();
    EXPECT_FALSE(SeriesSetup::StartSweep("", 0, seq, true, 1, 1, false, false));
    EXPECT_TRUE(captured().has(captured().errors, "SetupSeries - error expanding leak compensation stimulus."))
        << why();
    EXPECT_TRUE(captured().has(captured().boxes, "SetupSeries - error expanding leak compensation stimulus."));
    EXPECT_TRUE(seen().finished.empty());
    EXPECT_EQ(sim.calls("p2Start"), 0);

    // The amplifier made the sequence ready, but there is no data file: it gets it back.
    seen() = Seen();
    bundle.reset();
    captured() = Captured();
    EXPECT_FALSE(SeriesSetup::StartSweep("", 0, seq, true, 1, 1, false, false));
    EXPECT_TRUE(captured().has(captured().boxes, "Please open/create a data file !"));
    EXPECT_EQ(seen().started, std::vector<TreeNode>{seq});
    EXPECT_EQ(seen().finished, std::vector<TreeNode>{seq});
}

} // namespace

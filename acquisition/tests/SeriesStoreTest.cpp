// What a normal sweep stores: float traces in physical units like 16-bit ones, computed traces
// from their build instruction, and the clamp-mode switch of a channel's build instruction with
// its refusals.
#include "SeriesTestKit.h"

#include <cstring>

using namespace SeriesTest;

namespace {

std::vector<float> FileFloats(const QByteArray& file, const Puls::TraceRec* r)
{
    std::vector<float> out;
    for (int k = 0; k < r->DataPoints; ++k) {
        const int64_t at = int64_t(r->FileOffset) + 4 * k;
        if (at + 4 > file.size())
            break;
        out.push_back(qFromLittleEndian<float>(file.constData() + at));
    }
    return out;
}

void Instruction(TreeNode ch, const char* text)
{
    std::snprintf(chanRec(ch)->buildInstruction, sizeof chanRec(ch)->buildInstruction, "%s", text);
}

} // namespace

using SeriesStore = SeriesFixture;

TEST_F(SeriesStore, FloatAndComputedTracesHoldThePhysicalValuesOfThe16BitTrace)
{
    recordingChannel(200, 0.5);   // trace 1: 16-bit codes under the data factor
    TreeNode f = recordingChannel(200, 0.5);
    chanRec(f)->daChannel = 1;
    chanRec(f)->compressFlags = 1;   // stored as 4-byte floats
    chanRec(f)->compressFactor = 2;
    TreeNode v = addChannel(0, NoStimulus);
    chanRec(v)->adMode = VirtualTrace;
    chanRec(v)->write = true;
    chanRec(v)->compressFlags = 1;
    chanRec(v)->linkedChannel = 1;
    Instruction(v, "Trace-1*2");
    addSegment(v, Constant, 0, 200);
    // The same computation stored as 16-bit samples: fractions must survive the storage.
    TreeNode w = addChannel(0, NoStimulus);
    chanRec(w)->adMode = VirtualTrace;
    chanRec(w)->write = true;
    chanRec(w)->linkedChannel = 1;
    Instruction(w, "Trace-1*2");
    addSegment(w, Constant, 0, 200);
    ASSERT_TRUE(run(1)) << why();
    EXPECT_TRUE(captured().errors.empty()) << why();
    bundle->close();
    const QByteArray file = ReadFile(dir.filePath("series.dat"));
    Bundle reopened(nullptr);
    ASSERT_TRUE(reopened.loadReview(dir.filePath("series.dat")));
    TreeNode sweep = Tree::lastChild(Tree::lastChild(Tree::lastChild(reopened.pulsTree()->rootNode())));
    ASSERT_EQ(Tree::childCount(sweep), 4);
    const Puls::TraceRec* codes = Puls::trace(Tree::childNode(sweep, 1));
    const Puls::TraceRec* floats = Puls::trace(Tree::childNode(sweep, 2));
    const Puls::TraceRec* computed = Puls::trace(Tree::childNode(sweep, 3));
    const Puls::TraceRec* computed16 = Puls::trace(Tree::childNode(sweep, 4));
    EXPECT_EQ(codes->DataFormat, 0);
    ASSERT_EQ(floats->DataFormat, 2);
    ASSERT_EQ(computed->DataFormat, 2);
    EXPECT_EQ(floats->DataFactor, 1.0);
    const std::vector<int16_t> a = FileSamples(file, codes);
    const std::vector<float> b = FileFloats(file, floats), c = FileFloats(file, computed);
    ASSERT_EQ(a.size(), 200u);
    ASSERT_EQ(b.size(), 100u);
    ASSERT_EQ(c.size(), 200u);
    // The step reaches the input: the comparison is not one of zeros.
    EXPECT_GT(std::fabs(a[100] * codes->DataFactor), 0.1);
    for (size_t k = 0; k < b.size(); ++k)
        ASSERT_NEAR(b[k], a[2 * k] * codes->DataFactor, 1e-6) << k;
    for (size_t k = 0; k < c.size(); ++k)
        ASSERT_NEAR(c[k], 2 * a[k] * codes->DataFactor, 1e-6) << k;
    ASSERT_EQ(computed16->DataFormat, 0);
    const std::vector<int16_t> d = FileSamples(file, computed16);
    ASSERT_EQ(d.size(), 200u);
    for (size_t k = 0; k < d.size(); ++k)
        ASSERT_NEAR(d[k] * computed16->DataFactor, 2 * a[k] * codes->DataFactor, computed16->DataFactor) << k;
    reopened.close();
}

// A computed trace whose stimulus channel is used for the lock-in or the chirp is still made
// by its build instruction when it is none of those modules' traces (their link kinds): it
// must never be stored as zeros.
TEST_F(SeriesStore, ComputedTraceOfALockInOrChirpStimulusIsMadeByItsInstruction)
{
    struct Case {
        const char* name;
        uint16_t flag;
    };
    const Case cases[] = {{"plain", 0}, {"Use for LockIn", ChannelFlag::LockIn}, {"Use for Chirp", ChannelFlag::Chirp}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        while (Tree::childCount(seq) > 0) {
            TreeNode last = Tree::lastChild(seq);
            tree->removeNode(last);
        }
        TreeNode source = recordingChannel(200, 0.5);
        chanRec(source)->flags = uint16_t((chanRec(source)->flags & ~(ChannelFlag::LockIn | ChannelFlag::Chirp)) | k.flag);
        TreeNode v = addChannel(0, NoStimulus);
        chanRec(v)->adMode = VirtualTrace;
        chanRec(v)->adChannel = 0;
        chanRec(v)->write = true;
        chanRec(v)->linkedChannel = 1;
        Instruction(v, "Trace-1*2");
        addSegment(v, Constant, 0, 200);
        ASSERT_TRUE(run(1)) << why();
        TreeNode sweep = Tree::lastChild(lastSeries());
        ASSERT_EQ(Tree::childCount(sweep), 2);
        const Puls::TraceRec* measured = Puls::trace(Tree::childNode(sweep, 1));
        const Puls::TraceRec* computed = Puls::trace(Tree::childNode(sweep, 2));
        const QByteArray file = ReadFile(bundle->path());
        const std::vector<int16_t> a = FileSamples(file, measured), c = FileSamples(file, computed);
        ASSERT_EQ(a.size(), 200u);
        ASSERT_EQ(c.size(), 200u);
        EXPECT_GT(std::fabs(a[100] * measured->DataFactor), 0.1) << "the step must reach the input";
        for (size_t i = 0; i < c.size(); ++i)
            ASSERT_NEAR(c[i] * computed->DataFactor, 2 * a[i] * measured->DataFactor, computed->DataFactor) << i;
    }
}

TEST_F(SeriesStore, ModeSwitchInstructionsAreReadOrRefusedBeforeAnythingIsWritten)
{
    struct Case {
        const char* first;
        const char* second;
        bool wordOutput;
        int32_t segment;        // expected when accepted
        const char* refusal;    // null: accepted
    };
    const Case cases[] = {
        {"VC-SWITCH=2", "", true, 2, nullptr},
        {"NAME=\"x\", cc-switch= 3", "", true, -3, nullptr},
        {"VC-SWITCH=2", "CC-SWITCH=1", true, 0, "Mode switch error: only one channel can have switch instruction."},
        {"VC-SWITCH=x", "", true, 0, "Mode switch error: cannot decode switch segment."},
        {"CC-SWITCH=2", "", false, 0, "Mode switch error: switch instruction requires \"Dig-out (word)\"."},
        // The stimulus has three segments: a switch in a fourth would never happen.
        {"VC-SWITCH=4", "", true, 0, "Mode switch error: switch segment is not a segment of its channel."},
        {"CC-SWITCH=-1", "", true, 0, "Mode switch error: switch segment is not a segment of its channel."},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.first);
        while (Tree::childCount(seq) > 0) {
            TreeNode last = Tree::lastChild(seq);
            tree->removeNode(last);
        }
        captured() = Captured();
        TreeNode stim = addChannel(1);
        for (int k = 0; k < 3; ++k)
            addSegment(stim, Constant, 0, 100);
        TreeNode a = recordingChannel(100);
        chanRec(a)->linkedChannel = 1;   // the switch scales the linked stimulus channel
        Instruction(a, t.first);
        TreeNode b = recordingChannel(100, 0.5, 1);
        Instruction(b, t.second);
        if (t.wordOutput) {
            TreeNode w = addChannel(0, DigitalWordOut);
            addSegment(w, Constant, 0, 100);
        }
        int32_t channel = -1, segment = -1;
        char message[128] = {};
        const bool ok = SeriesSetup::FindModeSwitch(seq, channel, segment, message, sizeof message);
        if (!t.refusal) {
            ASSERT_TRUE(ok) << message;
            EXPECT_EQ(segment, t.segment);
            EXPECT_EQ(channel, 1);
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_STREQ(message, t.refusal);
        // The series is refused with the same words and leaves the file as it was.
        const int before = PulsTree::LastGroup() ? Tree::childCount(PulsTree::LastGroup()) : 0;
        seqRec(seq)->sweeps = 1;
        EXPECT_FALSE(SeriesSetup::StartSweep("", 0, seq, true, 1, 1, true, false));
        EXPECT_TRUE(captured().has(captured().boxes, t.refusal)) << why();
        EXPECT_EQ(PulsTree::LastGroup() ? Tree::childCount(PulsTree::LastGroup()) : 0, before);
        bool done = false;
        SeriesSetup::EndSeries(done, true);
    }
}

// The trace buffers: the protocol's buffer event against stored traces of a recording tree
// (operations, scaling, equations, a buffer as source), its three refusals, the range of a
// zoomed trace, clearing, and the list entries of the panels.
#include "analysis/TraceBuffer.h"

#include "acquisition/TraceTable.h"
#include "analysis/equations/EquationVariables.h"
#include "app/CoreProgram.h"
#include "base/ArrayPrims.h"
#include "settings/Settings.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/Tree.h"

#include <QtCore/QTemporaryFile>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

QStringList gErrors;
// Plain lines are dropped, so tests can compare gErrors with the exact list of messages they
// expect.
void Capture(CoreProgram::LogKind kind, const QString& line)
{
    if (kind != CoreProgram::LogKind::Plain)
        gErrors << line;
}

constexpr int kPoints = 200;
// Multiples of 0.5 are exact in a float, which is why several tests can compare samples with plain
// equality. T1 rises from 0 to 99.5 while T2 falls from 100 to -99, so mixing them up shows at
// nearly every point.
float T1(int k) { return float(k) * 0.5f; }
float T2(int k) { return 100.0f - float(k); }

// Builds a sweep with two stored traces and connects trace buffers, tree and display table. Tests
// send operations through Event or ApplyOperation, then compare the samples copied by Buffer with
// values computed from T1 and T2. Settings, links, current nodes and the log sink are shared
// state, so SetUp saves or sets them and TearDown undoes this.
class TraceBuffers : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = Settings::values();
        Settings::Values& v = Settings::values();
        v.maxSamplePoints = 4096;
        v.maxFileBytes = int64_t(1) << 40;
        v.shownTraces = 4;
        // Operations take the whole trace by default; the zoom test turns this off.
        v.tBufFullTrace = true;
        v.subTBuffers = false;
        v.subtractZero = false;
        v.subRefSeries = false;
        // The tests expect the stored samples unchanged, so no digital bandwidth may be left over
        // from other settings.
        for (double& b : v.digBandwidth)
            b = 0;
        ScratchBufferFree();
        ScratchBufferAlloc(16 * 4096);
        ASSERT_TRUE(file.open());
        file.write(QByteArray(256, '\0'));
        tree = new PulsTree("Pul", nullptr);
        ASSERT_TRUE(tree->newFile(&file));
        series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
        sweep = PulsTree::NewSweep(series, 0);
        PulsTree::currentGroup = PulsTree::LastGroup();
        PulsTree::currentSeries = series;
        PulsTree::currentSweep = sweep;
        // The buffers as the program links them: traces 33..36 of the tree and the table.
        savedPuls = PulsTree::links();
        savedTable = TraceTable::links();
        // The tree asks for the record of a buffer by trace code, 33 for the first buffer, while
        // GetBuffer takes an index from 0; BufferIndexOf converts between them.
        PulsTree::links().traceBufferRecord = [](int32_t code) -> void* {
            return TraceBuffer::GetBuffer(TraceBuffer::BufferIndexOf(code));
        };
        TraceTable::links().refreshTraceBuffer = &TraceBuffer::RefreshData;
        TraceTable::InitModule();
        TraceTable::Reset();
        TraceBuffer::InitModule();
        TraceBuffer::Reset();
        // The equation language's names, as the program's start installs them.
        EquationFunctions::InstallResolver();
        // Needed before any event with an equation, since names such as TB, tr and dt are looked
        // up through it.
        gErrors.clear();
        CoreProgram::setLogSink(&Capture);
        trace1 = addTrace(1, kPoints, T1);
        trace2 = addTrace(2, kPoints, T2);
    }
    void TearDown() override
    {
        // The sink goes first, so nothing logged during the teardown lands in gErrors.
        CoreProgram::setLogSink(nullptr);
        TraceBuffer::Reset();
        TraceTable::Reset();
        PulsTree::links() = savedPuls;
        TraceTable::links() = savedTable;
        // These point into the tree and must be cleared before it is deleted.
        PulsTree::currentGroup = PulsTree::currentSeries = PulsTree::currentSweep = nullptr;
        delete tree;
        ScratchBufferFree();
        Settings::values() = saved;
    }
    // A float trace of the sweep in `slot`, stored in the data file and not held in memory.
    TreeNode addTrace(int slot, int n, const std::function<float(int)>& f)
    {
        std::vector<float> samples(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k)
            samples[size_t(k)] = f(k);
        TreeNode t = PulsTree::NewTrace(sweep, 0);
        Puls::TraceRec* r = Puls::trace(t);
        r->DataFormat = 2;
        r->DataFactor = r->ScaleFactor = 1.0;
        // One millisecond per sample: the 200 points run from 0 to 0.199 s, from which the zoom
        // ranges and the slope of 500 per second follow.
        r->XInterval = 1e-3;
        r->TraceSlot = slot;
        r->DataPoints = n;
        // The record borrows the local vector just for storing. The pointer is cleared again
        // below, before the vector ends with this function.
        r->SampleBuffer = samples.data();
        r->BufferBytes = n * 4;
        r->LoadedPoints = n;
        EXPECT_TRUE(PulsTree::StoreTrace(t, false));
        r->DataPoints = n;
        // With no samples in memory, an operation on this trace has to read them from the data
        // file, which the broken-trace test relies on.
        r->SampleBuffer = nullptr;
        r->BufferBytes = r->LoadedPoints = 0;
        return t;
    }
    static std::vector<float> Buffer(int i)
    {
        // Returns a copy, so a test can keep the samples from before an event and compare them
        // afterwards. A buffer without memory gives an empty vector.
        const float* s = TraceBuffer::Samples(i);
        return s ? std::vector<float>(s, s + TraceBuffer::PointCount(i)) : std::vector<float>();
    }

    Settings::Values saved;
    PulsTree::Links savedPuls;
    TraceTable::Links savedTable;
    QTemporaryFile file;
    PulsTree* tree = nullptr;
    TreeNode series = nullptr, sweep = nullptr, trace1 = nullptr, trace2 = nullptr;
};

// One protocol event: source entry (0..3 traces, 4 "-", 5..8 buffers), target buffer,
// operation, second action with its scaling.
struct Step {
    // Operation 0 does nothing, 1 adds, 2 subtracts, 3 accumulates and 4 takes an accumulated
    // trace out again. The second action is 0 for none, 1 for scaling and 2 for the equation.
    // Targets count from 0, so target 0 is Buffer 1, which as a source is entry 5.
    int source, target, operation, second;
    // False scales the incoming trace before it is combined; true scales the whole buffer
    // afterwards.
    bool onBuffer;
    double factor, offset;
};
bool Event(const Step& s, const char* equation = "")
{
    // The length counts the terminating null. The 0 after the operation means that no trace is
    // replaced, and the first of the last three flags, which would clear the buffer, stays off.
    return TraceBuffer::ProtocolEvent(s.factor, s.offset, equation, int32_t(std::strlen(equation)) + 1, s.source,
                                      s.target, s.operation, 0, s.onBuffer, s.second, false, false, false);
}

struct OperationCase {
    const char* name;
    std::vector<Step> steps;
    int buffer;
    std::function<float(int)> expected;
    // The accumulation count expected at the end. Two plain adds still give 1; only accumulating
    // raises it further.
    int count;
};

TEST_F(TraceBuffers, ProtocolEventsComputeTheBufferFromStoredTraces)
{
    // At point 10, T1 is 5 and T2 is 90. Their average is 47.5, scaling the second trace alone
    // gives 5 + 2 * 90 + 1 = 186, and scaling the whole buffer gives 2 * 95 + 1 = 191.
    // Accumulating one trace three times leaves 5, because the buffer holds a mean and not a sum.
    const OperationCase cases[] = {
        {"add", {{0, 0, 1, 0, false, 0, 0}}, 0, T1, 1},
        {"add then subtract", {{0, 0, 1, 0, false, 0, 0}, {0, 0, 2, 0, false, 0, 0}}, 0, [](int) { return 0.0f; }, 0},
        {"accumulate three times", {{0, 0, 3, 0, false, 0, 0}, {0, 0, 3, 0, false, 0, 0}, {0, 0, 3, 0, false, 0, 0}},
         0, T1, 3},
        {"accumulate and deaccumulate three times",
         {{0, 0, 3, 0, false, 0, 0}, {0, 0, 3, 0, false, 0, 0}, {0, 0, 3, 0, false, 0, 0},
          {0, 0, 4, 0, false, 0, 0}, {0, 0, 4, 0, false, 0, 0}, {0, 0, 4, 0, false, 0, 0}},
         0, [](int) { return 0.0f; }, 0},
        {"average of two traces", {{0, 0, 3, 0, false, 0, 0}, {1, 0, 3, 0, false, 0, 0}}, 0,
         [](int k) { return (T1(k) + T2(k)) / 2; }, 2},
        {"second trace scaled before it is added", {{0, 2, 1, 0, false, 0, 0}, {1, 2, 1, 1, false, 2, 1}}, 2,
         [](int k) { return T1(k) + 2 * T2(k) + 1; }, 1},
        {"whole buffer scaled after the add", {{0, 3, 1, 0, false, 0, 0}, {1, 3, 1, 1, true, 2, 1}}, 3,
         [](int k) { return 2 * (T1(k) + T2(k)) + 1; }, 1},
        {"buffer 1 added to buffer 2", {{0, 0, 1, 1, false, 3, 0}, {5, 1, 1, 0, false, 0, 0}}, 1,
         [](int k) { return 3 * T1(k); }, 1},
    };
    for (const OperationCase& c : cases) {
        // Without the reset, samples and counts of one case would run into the next.
        TraceBuffer::Reset();
        for (const Step& s : c.steps)
            ASSERT_TRUE(Event(s)) << c.name << ": " << gErrors.join('\n').toStdString();
        const std::vector<float> b = Buffer(c.buffer);
        ASSERT_EQ(int(b.size()), kPoints) << c.name;
        for (int k = 0; k < kPoints; ++k)
            ASSERT_NEAR(b[size_t(k)], c.expected(k), 1e-4) << c.name << " at " << k;
        EXPECT_EQ(TraceBuffer::AccumulationCount(c.buffer), c.count) << c.name;
        // The buffer is a trace of its own code, shown through its display slot.
        const Puls::TraceRec* r = Puls::trace(TraceBuffer::GetBuffer(c.buffer));
        EXPECT_EQ(r->TraceSlot, 33 + c.buffer) << c.name;
        EXPECT_EQ(r->DataPoints, kPoints) << c.name;
        EXPECT_EQ(std::string(r->Label), "TrcBuf" + std::to_string(c.buffer + 1)) << c.name;
        EXPECT_EQ(TraceTable::SlotTrace(33 + c.buffer), TraceBuffer::GetBuffer(c.buffer)) << c.name;
        // The last sample read through the display table must match the buffer's own, which shows
        // that the refresh link brought the new data across.
        EXPECT_EQ(TraceTable::Buffer(33 + c.buffer)[kPoints - 1], b.back()) << c.name;
    }
    EXPECT_TRUE(gErrors.isEmpty()) << gErrors.join('\n').toStdString();
}

TEST_F(TraceBuffers, RefusedEventsReportAndKeepTheSelection)
{
    ASSERT_TRUE(Event({0, 0, 1, 0, false, 0, 0}));
    const std::vector<float> before = Buffer(0);
    // Selects a buffer other than the events' target 0, so a refused event that moved the
    // selection would be noticed.
    TraceBuffer::Select(2, false);
    struct Refusal {
        Step step;
        const char* message;
    } refusals[] = {
        {{0, 4, 1, 0, false, 0, 0}, "Illegal target buffer in Trace Buffer event!"},
        {{0, -1, 1, 0, false, 0, 0}, "Illegal target buffer in Trace Buffer event!"},
        {{2, 0, 1, 0, false, 0, 0}, "Illegal/empty source trace/buffer in Trace Buffer event!"},   // no Trace-3
        {{4, 0, 1, 0, false, 0, 0}, "Illegal/empty source trace/buffer in Trace Buffer event!"},   // "-"
        {{6, 0, 1, 0, false, 0, 0}, "Illegal/empty source trace/buffer in Trace Buffer event!"},   // empty Buffer-2
    };
    for (const Refusal& r : refusals) {
        gErrors.clear();
        EXPECT_FALSE(Event(r.step)) << r.message;
        EXPECT_EQ(gErrors, QStringList{QString::fromLatin1(r.message)});
        EXPECT_EQ(TraceBuffer::Selected(), 2);
        EXPECT_EQ(Buffer(0), before);
        EXPECT_EQ(TraceBuffer::AccumulationCount(0), 1);
    }
    // A trace whose samples cannot be read from the data file.
    TreeNode broken = addTrace(3, 50, T1);
    // An offset of 16 MB lies far beyond the end of this small file, so reading the samples fails.
    // Unlike the refusals above, this trace exists and its record looks complete.
    Puls::trace(broken)->FileOffset = 1 << 24;
    gErrors.clear();
    EXPECT_FALSE(Event({2, 0, 1, 0, false, 0, 0}));
    // Other messages may come with this one, so the list is searched and not compared as a whole.
    EXPECT_TRUE(gErrors.contains(QStringLiteral("Error while processing TraceBuffer event !")))
        << gErrors.join('\n').toStdString();
    EXPECT_EQ(TraceBuffer::Selected(), 2);
    EXPECT_EQ(Buffer(0), before);
    // Nothing to compute an equation on.
    gErrors.clear();
    // The event returns true although the equation had nothing to work on; only the message tells.
    // Target 1 is named Buffer 2 in the text.
    EXPECT_TRUE(Event({0, 1, 0, 2, false, 0, 0}, "y*2"));
    EXPECT_EQ(gErrors, QStringList{QStringLiteral("No data available in Trace Buffer 2.")});
}

TEST_F(TraceBuffers, EquationsReplaceEverySampleOfTheBuffer)
{
    // The index i counts from 0 and x is in seconds, so x * 1000 is k. TB(1) is the buffer being
    // replaced and must give its old sample. T1 rises 0.5 in 1 ms, so dt is 500, except at the
    // first point, which has no earlier sample and gives 0.
    struct Case {
        const char* equation;
        std::function<float(int)> expected;
    } cases[] = {
        {"2*y + i", [](int k) { return 2 * T1(k) + k; }},
        {"x*1000 - TB(1)/2", [](int k) { return float(k) - T1(k) / 2; }},
        {"tr(2) + dt", [](int k) { return T2(k) + (k > 0 ? 500.0f : 0.0f); }},
    };
    for (const Case& c : cases) {
        TraceBuffer::Reset();
        ASSERT_TRUE(Event({0, 0, 1, 0, false, 0, 0}));
        gErrors.clear();
        // Operation 0 with second action 2 runs only the equation on what the add above left in
        // the buffer.
        ASSERT_TRUE(Event({0, 0, 0, 2, false, 0, 0}, c.equation));
        EXPECT_TRUE(gErrors.isEmpty()) << c.equation << ": " << gErrors.join('\n').toStdString();
        EXPECT_STREQ(TraceBuffer::Equation(0), c.equation);
        const std::vector<float> b = Buffer(0);
        ASSERT_EQ(int(b.size()), kPoints);
        for (int k = 0; k < kPoints; ++k)
            ASSERT_NEAR(b[size_t(k)], c.expected(k), 1e-3) << c.equation << " at " << k;
    }
    // A failing equation is reported and the samples stay, also when it fails only halfway
    // (a bit operation on 3e9 from the seventh point on); a long one is kept to 127 characters.
    const std::vector<float> before = Buffer(0);
    // In the second equation i > 5 is 0 for the first six points, which compute without error.
    // From i = 6 on, 3e9 exceeds a signed 32-bit integer. An unchanged buffer therefore shows that
    // no partial result stays behind.
    const struct {
        const char* equation;
        const char* message;
    } failing[] = {{"y + * 2", "Error parsing"}, {"2*y + ((i > 5)*3000000000 & 1)", "Illegal operation"}};
    for (const auto& f : failing) {
        gErrors.clear();
        Event({0, 0, 0, 2, false, 0, 0}, f.equation);
        // One message for the whole equation, not one for each failing sample.
        ASSERT_EQ(gErrors.size(), 1) << f.equation;
        EXPECT_TRUE(gErrors[0].contains(QLatin1String(f.message))) << gErrors[0].toStdString();
        EXPECT_EQ(Buffer(0), before) << f.equation;
    }
    // The trailing spaces keep the equation valid, so only its length of 201 characters matters.
    const std::string longText = "y" + std::string(200, ' ');
    Event({0, 0, 0, 2, false, 0, 0}, longText.c_str());
    EXPECT_EQ(std::strlen(TraceBuffer::Equation(0)), 127u);
}

// With the use-full-trace setting off, an operation takes the part of the trace that the
// oscilloscope shows, into the start of the buffer; the buffer's length never shrinks.
TEST_F(TraceBuffers, AZoomedTraceAddsOnlyItsShownPart)
{
    Settings::values().tBufFullTrace = false;
    TraceBuffer::Select(0, true);
    // The oscilloscope's x range of the series, which the trace's display slot takes.
    static double from = 0, to = 1;
    // The link reads the two static variables, so each add below can move the shown range without
    // installing a new function.
    TraceTable::links().seriesXRange = [](TreeNode, double& x0, double& x1) {
        x0 = from;
        x1 = to;
    };
    // One operation as a panel would run it: the pending kind and the range must be set before
    // ApplyOperation, and Finish ends it also when it failed.
    auto add = [this](double x0, double x1) {
        TraceBuffer::SetPending(TraceBuffer::Add);
        from = x0;
        to = x1;
        TraceTable::SetXRange(1, x0, x1);
        const bool ok = TraceBuffer::ApplyOperation(PulsTree::currentGroup, series, sweep, trace1);
        TraceBuffer::Finish();
        return ok;
    };
    // Both ends count: 0.1 s is point 100 and 0.15 s is point 150, which makes 51 points. They go
    // to the start of the buffer, not to index 100.
    ASSERT_TRUE(add(0.1, 0.15));   // points 100..150
    std::vector<float> b = Buffer(0);
    ASSERT_EQ(b.size(), 51u);
    EXPECT_EQ(b.front(), T1(100));
    EXPECT_EQ(b.back(), T1(150));
    ASSERT_TRUE(add(0.0, 0.009));   // points 0..9 onto the first ten
    b = Buffer(0);
    ASSERT_EQ(b.size(), 51u);
    // That is 50 + 0. Point 9 becomes 54.5 + 4.5 = 59, and point 10 keeps its 55, as only ten
    // points were added.
    EXPECT_EQ(b[0], T1(100) + T1(0));
    EXPECT_EQ(b[9], T1(109) + T1(9));
    EXPECT_EQ(b[10], T1(110));
    // A range reaching past the trace's end takes no sample beyond it.
    ASSERT_TRUE(add(0.15, 0.5));
    b = Buffer(0);
    ASSERT_EQ(b.size(), 51u);
    EXPECT_EQ(b[0], T1(100) + T1(0) + T1(150));
    // The range is cut at point 199, so 50 samples are added, to buffer points 0 to 49, and point
    // 50 stays at 75.
    EXPECT_EQ(b[49], T1(149) + T1(199));   // sample 199 is the trace's last
    EXPECT_EQ(b[50], T1(150));
    // The trace ends at 0.199 s, before the range begins. The operation fails and leaves the
    // buffer's error flag set.
    EXPECT_FALSE(add(0.3, 0.4));   // nothing of the trace in the range
    EXPECT_TRUE(TraceBuffer::ErrorFlag(0));
}

TEST_F(TraceBuffers, ClearingKeepsScalingAndEquation)
{
    ASSERT_TRUE(Event({0, 0, 1, 1, true, 2, 1}));
    Event({0, 0, 0, 2, false, 0, 0}, "y+1");
    // The factor and offset of 0 passed here must not replace the stored 2 and 1, as the event
    // asks for no scaling.
    ASSERT_TRUE(TraceBuffer::ProtocolEvent(0, 0, "", 1, 0, 0, 0, 0, false, 0, true, false, false));
    EXPECT_EQ(TraceBuffer::PointCount(0), 0);
    EXPECT_EQ(TraceBuffer::GetBuffer(0), nullptr);   // memory, but no points
    // Clearing sets the point count to 0 but keeps the memory, so a pointer from Samples is no
    // sign that the buffer has data; GetBuffer is, as it gives null here.
    EXPECT_NE(TraceBuffer::Samples(0), nullptr);
    EXPECT_EQ(TraceBuffer::ScaleFactor(0), 2.0);
    EXPECT_EQ(TraceBuffer::ScaleOffset(0), 1.0);
    EXPECT_STREQ(TraceBuffer::Equation(0), "y+1");
    // Record still returns the record of an empty buffer, now without a display slot.
    EXPECT_EQ(Puls::trace(TraceBuffer::Record(0))->TraceSlot, 0);
}

TEST_F(TraceBuffers, ReplacingATraceNeedsAWritableDataFile)
{
    ASSERT_TRUE(Event({0, 0, 1, 0, false, 0, 0}));
    gErrors.clear();
    // The 2 names the trace to be replaced. The event returns true although the replacement is
    // refused, so the message and the untouched trace are what is checked.
    EXPECT_TRUE(TraceBuffer::ProtocolEvent(0, 0, "", 1, 0, 0, 0, 2, false, 0, false, false, false));
    EXPECT_EQ(gErrors, QStringList{QStringLiteral("Trace cannot be replaced: data file is read-only.")});
    const Puls::TraceRec* r = Puls::trace(trace2);
    EXPECT_EQ(r->DataPoints, kPoints);
    std::vector<float> back(kPoints);
    // The trace is not held in memory, so it needs room for its 200 floats before LoadTrace can
    // read them back from the file.
    Puls::trace(trace2)->SampleBuffer = back.data();
    Puls::trace(trace2)->BufferBytes = kPoints * 4;
    ASSERT_TRUE(PulsTree::LoadTrace(trace2));
    EXPECT_EQ(back[10], T2(10));
}

// Operations over the first points only: a shorter trace leaves the rest of the buffer, and a
// buffer brought to zeros keeps its length with a minimum equal to its maximum.
TEST_F(TraceBuffers, AShortTraceChangesOnlyTheBufferPointsItCovers)
{
    // The long trace goes in first. The shorter one then raises points 0 to 999 only: point 20
    // becomes 7 + 120 = 127, while point 1000 keeps its 12.
    addTrace(3, 2000, [](int k) { return float(k % 13); });
    addTrace(4, 1000, [](int k) { return 100.0f + float(k); });
    ASSERT_TRUE(Event({2, 0, 1, 0, false, 0, 0}));
    ASSERT_TRUE(Event({3, 0, 1, 0, false, 0, 0}));
    const std::vector<float> b = Buffer(0);
    ASSERT_EQ(b.size(), 2000u);
    for (int k = 0; k < 2000; ++k)
        ASSERT_EQ(b[size_t(k)], float(k % 13) + (k < 1000 ? 100.0f + float(k) : 0.0f)) << k;
    TraceBuffer::Reset();
    ASSERT_TRUE(Event({0, 1, 1, 0, false, 0, 0}));
    // Subtracting the same trace leaves 200 zeros. The record must keep its length, and its
    // minimum and maximum must follow the samples down to 0.
    ASSERT_TRUE(Event({0, 1, 2, 0, false, 0, 0}));
    const Puls::TraceRec* r = Puls::trace(TraceBuffer::Record(1));
    EXPECT_EQ(r->DataPoints, kPoints);
    EXPECT_EQ(r->YMin, 0.0);
    EXPECT_EQ(r->YMax, 0.0);
    // Starting from -1 shows that SlotRange really writes both values.
    int32_t first = -1, count = -1;
    EXPECT_TRUE(TraceBuffer::SlotRange(trace1, first, count));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(count, kPoints);
    EXPECT_FALSE(TraceBuffer::SlotRange(nullptr, first, count));
}

// The running average folds each repetition of a sweep into a mean of its own memory.
class RunningAverage : public TraceBuffers {
protected:
    // A sweep of `traces` traces held in memory, each constant at `value`, zero offset `zero`.
    TreeNode Repetition(int traces, float value, double zero, int points = 100)
    {
        TreeNode w = PulsTree::NewSweep(series, 0);
        for (int k = 0; k < traces; ++k) {
            // Trace k is constant at value + k, so the traces of one sweep differ by 1 and a
            // mix-up between them would be seen.
            held.emplace_back(size_t(points), value + float(k));
            TreeNode t = PulsTree::NewTrace(w, 0);
            Puls::TraceRec* r = Puls::trace(t);
            // The record points into the fixture's own vectors, which outlive the tree, so the
            // samples stay valid for the whole test.
            r->SampleBuffer = held.back().data();
            r->BufferBytes = int32_t(held.back().size() * 4);
            r->LoadedPoints = r->DataPoints = points;
            r->ZeroOffset = zero;
        }
        return w;
    }
    std::vector<std::vector<float>> held;
};

TEST_F(RunningAverage, ConstantSweepsAverageToTheirMeanWithTheZeroOffsets)
{
    held.reserve(64);
    // Fills the user's first buffer beforehand, to show at the end that averaging did not work in
    // it.
    ASSERT_TRUE(Event({0, 0, 1, 0, false, 0, 0}));
    const std::vector<float> buffer = Buffer(0);
    ASSERT_TRUE(TraceBuffer::StartAverage(3, 2, false));
    const float values[] = {1, 2, 6};
    const double zeros[] = {0.1, 0.2, 0.6};
    // The running means: 1, then (1 + 2) / 2 = 1.5, then (1 + 2 + 6) / 3 = 3. The second trace
    // lies 1 above each.
    const float means[] = {1, 1.5f, 3};
    for (int rep = 0; rep < 3; ++rep) {
        TreeNode w = Repetition(2, values[rep], zeros[rep]);
        const bool more = TraceBuffer::AverageSweep(w, false);
        // True asks for another repetition; the third of three returns false.
        EXPECT_EQ(more, rep < 2) << rep;
        EXPECT_EQ(TraceBuffer::AverageCount(), rep + 1);
        // The first repetition is its own mean, so a trace counts as an average only from the
        // second on.
        EXPECT_EQ(TraceBuffer::AverageStoredTrace(Tree::childNode(w, 1)), rep >= 1) << rep;
        for (int k = 1; k <= 2; ++k) {
            const Puls::TraceRec* r = Puls::trace(Tree::childNode(w, k));
            // The mean is written back over the samples of the repetition just added, not only
            // kept in the average's own memory.
            EXPECT_FLOAT_EQ(r->SampleBuffer[50], means[rep] + float(k - 1)) << rep << " trace " << k;
            EXPECT_EQ(r->AverageCount, rep + 1);
        }
    }
    const Puls::TraceRec* last = Puls::trace(Tree::childNode(Tree::lastChild(series), 1));
    // The zero offsets are averaged like the samples: (0.1 + 0.2 + 0.6) / 3 = 0.3.
    EXPECT_NEAR(last->ZeroOffset, 0.3, 1e-12);
    // The user's buffer keeps its samples, record and points.
    EXPECT_EQ(Buffer(0), buffer);
    EXPECT_EQ(Puls::trace(TraceBuffer::Record(0))->DataPoints, kPoints);
    // The index is the trace number from 1: trace 1 ends at 3, trace 2 at 4.
    EXPECT_FLOAT_EQ(TraceBuffer::AverageSamples(1)[0], 3.0f);
}

TEST_F(RunningAverage, RefusesWhatItCannotAverageAndStartsNothingWhenNotWished)
{
    held.reserve(16);
    // Five traces are refused with false. A single sweep or averaging switched off, as below,
    // returns true but starts nothing, so callers must ask AverageActive to tell the two apart.
    EXPECT_FALSE(TraceBuffer::StartAverage(3, 5, false));
    EXPECT_FALSE(TraceBuffer::AverageActive());
    for (const auto& [sweeps, off] : {std::pair<int, bool>{1, false}, {4, true}}) {
        EXPECT_TRUE(TraceBuffer::StartAverage(sweeps, 2, off));
        EXPECT_FALSE(TraceBuffer::AverageActive());
        TreeNode w = Repetition(2, 5, 0);
        EXPECT_FALSE(TraceBuffer::AverageSweep(w, false));
        // Without a running average the sweep's samples pass through unchanged.
        EXPECT_EQ(Puls::trace(Tree::childNode(w, 1))->SampleBuffer[0], 5.0f);
        EXPECT_FALSE(TraceBuffer::AverageStoredTrace(Tree::childNode(w, 1)));
    }
}

// Stopped in the third repetition: the broken-off traces take the mean of the two complete
// ones over the whole length, and the average is accepted.
TEST_F(RunningAverage, StoppingKeepsTheMeanOfTheCompleteRepetitions)
{
    held.reserve(16);
    ASSERT_TRUE(TraceBuffer::StartAverage(5, 1, false));
    TraceBuffer::AverageSweep(Repetition(1, 2, 0), false);
    TraceBuffer::AverageSweep(Repetition(1, 4, 0), false);
    // Broken off after 40 of 100 points. If its value of 100 were folded in, the mean would be
    // about 35 instead of (2 + 4) / 2 = 3.
    TreeNode broken = Repetition(1, 100, 0, 40);
    Puls::TraceRec* r = Puls::trace(Tree::childNode(broken, 1));
    // Its buffer has room for the whole trace.
    held.back().resize(100, 77.0f);
    // Growing the vector from 40 to 100 floats can move its storage, so the record needs the new
    // address and the new size of 400 bytes. The added points hold 77, which shows below whether
    // the tail is overwritten.
    r->SampleBuffer = held.back().data();
    r->BufferBytes = 400;
    // True marks the sweep as stopped.
    TraceBuffer::AverageSweep(broken, true);
    EXPECT_EQ(r->DataPoints, 100);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(r->SampleBuffer[i], 3.0f) << i;
    EXPECT_TRUE(TraceBuffer::EndAverage(broken, true));
    EXPECT_FALSE(TraceBuffer::AverageActive());
}

TEST_F(TraceBuffers, ListEntriesAndTraceCodes)
{
    // Four trace slots, "-", then the buffers.
    for (int entry = 0; entry < 9; ++entry) {
        if (entry == 4)
            continue;
        const int32_t code = TraceBuffer::TraceCodeOfEntry(entry);
        // The buffers are entries 5 to 8 and trace codes 33 to 36, hence the difference of 28; the
        // traces count from 0 as entries and from 1 as codes.
        EXPECT_EQ(code, entry < 4 ? entry + 1 : entry + 28) << entry;
        EXPECT_EQ(TraceBuffer::EntryOfTraceCode(code), entry) << entry;
    }
    EXPECT_EQ(TraceBuffer::TraceCodeOfEntry(5), 33);
    // Entry k names trace slot k + 1, whose settings sit at index k + 1.
    Settings::Values& v = Settings::values();
    // Index 0 belongs to no entry. Its kind of 5 is there to show up if a name were read one place
    // too low: entry 0 must use index 1, with kind 0, and entry 1 index 2, Adc-3.
    const int kinds[] = {5, 0, 2};
    const int numbers[] = {7, 0, 3};
    for (int slot = 0; slot < 3; ++slot) {
        v.traceTcKind[slot] = uint8_t(kinds[slot]);
        v.traceTcEnumerator[slot] = int16_t(numbers[slot]);
    }
    EXPECT_EQ(TraceBuffer::EntryName(0, ""), "Trace 1");
    EXPECT_EQ(TraceBuffer::EntryName(1, "> "), "> Adc-3");
    // The separator takes no prefix.
    EXPECT_EQ(TraceBuffer::EntryName(4, "> "), "-");
    EXPECT_EQ(TraceBuffer::EntryName(5, ""), "Buffer 1");
    // 32 and 37 are the codes just outside the four buffers.
    for (int32_t code : {0, 32, 37})
        EXPECT_EQ(TraceBuffer::BufferIndexOf(code), -1) << code;
    EXPECT_EQ(TraceBuffer::TraceCodeOf(3), 36);
    EXPECT_EQ(TraceBuffer::TraceCodeOf(4), 0);
    EXPECT_EQ(TraceBuffer::GetBuffer(4), nullptr);
}

}  // namespace

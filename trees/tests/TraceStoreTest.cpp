// Raw samples: store and load per format, checksums, interleaved traces, compression, the raw
// data end, segment zero offsets and trace filtering, and the facade's answers without a tree.
#include "trees/PulsTree.h"
#include "app/PState.h"
#include "base/ArrayPrims.h"

#include "settings/Settings.h"

#include <QTemporaryFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

// A named namespace keeps the using-directive below from reaching the files batched after this one.
namespace trace_store_test {
using namespace Puls;

namespace {

// The shared scratch buffer keeps its first block: a test that needs another size starts over.
void NewScratch(int64_t bytes)
{
    ScratchBufferFree();
    ScratchBufferAlloc(bytes);
}

// A data file whose writes fail once a budget of bytes is used up, as on a full disk.
class BudgetFile : public QTemporaryFile
{
public:
    qint64 budget = -1;   // -1: no limit

protected:
    qint64 writeData(const char* data, qint64 len) override
    {
        if (budget >= 0) {
            if (len > budget)
                return -1;
            budget -= len;
        }
        return QTemporaryFile::writeData(data, len);
    }
};

class StoreFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Settings::values().maxSamplePoints = 4096;
        Settings::values().maxFileBytes = int64_t(1) << 40;
        Settings::values().shownTraces = 4;
        NewScratch(16 * 4096);
        ASSERT_TRUE(file.open());
        file.write(QByteArray(256, '\0'));
        tree = new PulsTree("Pul", nullptr);
        QObject::connect(tree, &Tree::sigMess, [this](const QString& m) { messages << m; });
        QObject::connect(tree, &Tree::sigCrit, [this](const QString& m) { messages << m; });
        ASSERT_TRUE(tree->newFile(&file));
        series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
        sweepNode = PulsTree::NewSweep(series, 0);
    }
    void TearDown() override
    {
        delete tree;
        ScratchBufferFree();
    }
    TreeNode newTrace(int format, std::vector<float>& samples, double factor = 1.0)
    {
        TreeNode t = PulsTree::NewTrace(sweepNode, 0);
        TraceRec* r = trace(t);
        r->DataFormat = uint8_t(format);
        r->DataFactor = r->ScaleFactor = factor;
        r->SampleBuffer = samples.data();
        r->BufferBytes = int32_t(samples.size() * 4);
        r->LoadedPoints = int32_t(samples.size());
        return t;
    }
    QByteArray bytesAt(int64_t pos, int64_t n)
    {
        file.seek(pos);
        return file.read(n);
    }
    BudgetFile file;
    PulsTree* tree = nullptr;
    TreeNode series = nullptr;
    TreeNode sweepNode = nullptr;
    QStringList messages;
};

// Independent checksum: 16-bit unsigned words for int16, 32-bit words otherwise.
uint32_t Checksum(const QByteArray& b, int format)
{
    uint32_t sum = 0;
    const int w = format == 0 ? 2 : 4;
    for (int i = 0; i + w <= b.size(); i += w)
        sum += w == 2 ? qFromLittleEndian<quint16>(b.constData() + i) : qFromLittleEndian<quint32>(b.constData() + i);
    return sum;
}

struct FormatCase {
    int format;
    double factor;
    double tolerance;
};

class StoreFormats : public StoreFixture, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(StoreFormats, StoreThenLoadReproducesSamplesAndChecksum)
{
    const FormatCase c = GetParam();
    std::vector<float> in(1000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float(std::sin(double(i) * 0.01) * 0.5 - 0.1);
    TreeNode t = newTrace(c.format, in, c.factor);
    const int ss = PulsTree::sampleSize(t);
    ASSERT_TRUE(PulsTree::StoreTrace(t, false)) << messages.join('\n').toStdString();
    EXPECT_EQ(trace(t)->FileOffset, 256);
    EXPECT_EQ(tree->rawDataEnd, 256 + 1000 * ss);
    trace(t)->DataPoints = 1000;
    EXPECT_EQ(uint32_t(trace(t)->DataChecksum), Checksum(bytesAt(256, 1000 * ss), c.format));

    std::vector<float> out(1000, 99.0f);
    trace(t)->SampleBuffer = out.data();
    ASSERT_TRUE(PulsTree::LoadTrace(t));
    EXPECT_EQ(trace(t)->LoadedPoints, 1000);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(out[i], in[i], c.tolerance) << i;
    EXPECT_EQ(trace(t)->YRangeValid, 1);

    // A second store without replace appends behind the first.
    trace(t)->SampleBuffer = in.data();
    ASSERT_TRUE(PulsTree::StoreTrace(t, false));
    EXPECT_EQ(trace(t)->FileOffset, 256 + 1000 * ss);
}

INSTANTIATE_TEST_SUITE_P(Formats, StoreFormats,
                         ::testing::Values(FormatCase{0, 1.0 / 32768, 1.0 / 32768},
                                           FormatCase{1, 1e-9, 1e-7},
                                           FormatCase{2, 1.0, 1e-7},
                                           FormatCase{3, 1.0, 1e-7}));

TEST_F(StoreFixture, IntegerStoresSaturate)
{
    std::vector<float> in = {2.0f, -2.0f, 0.5f, NAN};
    TreeNode t = newTrace(0, in, 1.0 / 32768);
    ASSERT_TRUE(PulsTree::StoreTrace(t, false));
    const QByteArray b = bytesAt(256, 8);
    EXPECT_EQ(qFromLittleEndian<qint16>(b.constData()), 32767);
    EXPECT_EQ(qFromLittleEndian<qint16>(b.constData() + 2), -32768);
    EXPECT_EQ(qFromLittleEndian<qint16>(b.constData() + 4), 16384);
    EXPECT_EQ(qFromLittleEndian<qint16>(b.constData() + 6), 0);
}

TEST_F(StoreFixture, InterleavedTraceLoadsItsOwnSamples)
{
    // Two int16 traces in blocks of 4 samples (8 bytes), each block followed by the other's.
    QByteArray raw;
    for (int block = 0; block < 4; ++block)
        for (int which = 0; which < 2; ++which)
            for (int k = 0; k < 4; ++k) {
                char w[2];
                qToLittleEndian<qint16>(qint16((which + 1) * 1000 + block * 4 + k), w);
                raw.append(w, 2);
            }
    file.seek(256);
    file.write(raw);
    std::vector<float> out(14);
    TreeNode t = newTrace(0, out);
    TraceRec* r = trace(t);
    r->FileOffset = 256 + 8;   // the second trace
    r->DataPoints = 14;
    r->InterleaveSize = 8;
    r->InterleaveSkip = 16;
    ASSERT_TRUE(PulsTree::needsDeinterleave(t));
    ASSERT_TRUE(tree->loadRaw(t, 14, 0));
    for (int i = 0; i < 14; ++i)
        EXPECT_FLOAT_EQ(out[size_t(i)], float(2000 + i)) << i;
    ASSERT_TRUE(tree->loadRaw(t, 5, 6));
    EXPECT_FLOAT_EQ(out[0], 2006.0f);
    EXPECT_FLOAT_EQ(out[4], 2010.0f);
    // An in-place store would scatter the samples: refused.
    EXPECT_FALSE(PulsTree::StoreTrace(t, true));
    EXPECT_EQ(messages.last(), QStringLiteral("Pul: storeTrace: interleaved traces must be de-interleaved beforehand."));
}

TEST_F(StoreFixture, CompressKeepsEverySampleAcrossPasses)
{
    std::vector<float> in(100);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float(i);
    TreeNode t = newTrace(2, in);
    ASSERT_TRUE(PulsTree::StoreTrace(t, false));
    trace(t)->DataPoints = 100;
    trace(t)->XInterval = 1e-4;
    NewScratch(40);   // 10 floats: passes of 9 samples for factor 3
    ASSERT_TRUE(PulsTree::CompressTrace(t, 3));
    EXPECT_EQ(trace(t)->DataPoints, 33);
    EXPECT_DOUBLE_EQ(trace(t)->XInterval, 3e-4);
    NewScratch(4096);
    std::vector<float> out(33);
    trace(t)->SampleBuffer = out.data();
    trace(t)->BufferBytes = 33 * 4;
    ASSERT_TRUE(PulsTree::LoadTrace(t));
    for (int k = 0; k < 33; ++k)
        EXPECT_FLOAT_EQ(out[size_t(k)], float(3 * k + 1)) << k;

    TreeNode i32 = newTrace(1, in);
    ASSERT_TRUE(PulsTree::StoreTrace(i32, false));
    trace(i32)->DataPoints = 100;
    const int32_t sum = trace(i32)->DataChecksum;
    EXPECT_FALSE(PulsTree::CompressTrace(i32, 2));
    EXPECT_EQ(trace(i32)->DataChecksum, sum);
    EXPECT_EQ(trace(i32)->DataPoints, 100);
}

// A compress that cannot write all its passes leaves the trace as it was: samples, length and
// checksum.
TEST_F(StoreFixture, FailedCompressLeavesTheTraceWhole)
{
    std::vector<float> in(100);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float(i);
    TreeNode t = newTrace(2, in);
    ASSERT_TRUE(PulsTree::StoreTrace(t, false));
    TraceRec* r = trace(t);
    r->DataPoints = 100;
    r->XInterval = 1e-4;
    const TraceRec before = *r;
    NewScratch(40);   // passes of 9 samples for factor 3
    file.budget = 12;   // one pass of averaged samples reaches the disk, the next fails
    EXPECT_FALSE(PulsTree::CompressTrace(t, 3));
    file.budget = -1;
    EXPECT_EQ(r->DataPoints, before.DataPoints);
    EXPECT_EQ(r->FileOffset, before.FileOffset);
    EXPECT_EQ(r->DataChecksum, before.DataChecksum);
    EXPECT_DOUBLE_EQ(r->XInterval, before.XInterval);
    NewScratch(4096);
    std::vector<float> out(100);
    r->SampleBuffer = out.data();
    r->BufferBytes = 100 * 4;
    ASSERT_TRUE(PulsTree::LoadTrace(t));
    EXPECT_EQ(out, in);
}

TEST_F(StoreFixture, BadRequestsAreRefusedWithTheirMessages)
{
    std::vector<float> in(10, 1.0f);
    TreeNode t = newTrace(0, in);
    ASSERT_TRUE(PulsTree::StoreTrace(t, false));
    trace(t)->DataPoints = 10;

    EXPECT_FALSE(tree->loadRaw(t, 10, 11));
    EXPECT_EQ(messages.last(), QStringLiteral("loadRaw: illegal trace offset!"));
    EXPECT_TRUE(tree->loadRaw(t, 10, 10));
    EXPECT_EQ(trace(t)->LoadedPoints, 0);

    trace(t)->DataKind = 0;   // other byte order: refused, not loaded as noise
    EXPECT_FALSE(tree->loadRaw(t, 10, 0));
    EXPECT_EQ(messages.last(), QStringLiteral("Pul: loadRaw: error loading trace data!"));
    trace(t)->DataKind = 1;

    trace(t)->LoadedPoints = 10;
    trace(t)->FileOffset = -4;
    EXPECT_FALSE(PulsTree::StoreTrace(t, true));
    EXPECT_EQ(messages.last(), QStringLiteral("StoreTrace: illegal file offset -4 !"));
    trace(t)->FileOffset = int32_t(file.size()) - 4;   // would run past the trace's bytes
    EXPECT_FALSE(PulsTree::StoreTrace(t, true));
    EXPECT_EQ(file.size(), 256 + 20);

    tree->rawDataEnd = 2147483647 - 10;
    EXPECT_FALSE(PulsTree::StoreTrace(t, false));
    EXPECT_EQ(messages.last(), QStringLiteral("Pul: File length is limited to 2 byte!"));

    tree->rawDataEnd = 276;
    NewScratch(8);
    EXPECT_FALSE(PulsTree::StoreTrace(t, false));
    EXPECT_EQ(file.size(), 256 + 20);
}

TEST_F(StoreFixture, RawDataEndSkipsUnstoredSeriesAndLayoutIsChecked)
{
    EXPECT_EQ((tree->updateRawDataEnd(), tree->rawDataEnd), 256);
    std::vector<float> in(50, 0.25f);
    TreeNode a = newTrace(3, in);
    ASSERT_TRUE(PulsTree::StoreTrace(a, false));
    trace(a)->DataPoints = 50;
    TreeNode later = PulsTree::NewSeries(PulsTree::LastGroup(), true);
    TreeNode unstored = PulsTree::NewSeries(PulsTree::LastGroup(), false);
    (void)unstored;
    std::swap(sweepNode, later);
    sweepNode = PulsTree::NewSweep(sweepNode, 0);
    TreeNode b = newTrace(3, in);
    ASSERT_TRUE(PulsTree::StoreTrace(b, false));
    trace(b)->DataPoints = 50;
    // Move the unstored series in front of the last stored one.
    tree->moveChild(PulsTree::LastGroup(), 3, 2);
    tree->updateRawDataEnd();
    EXPECT_EQ(tree->rawDataEnd, 256 + 2 * 400);
    bool interleaved = true;
    int64_t maxEnd = 0, packedEnd = 0;
    EXPECT_TRUE(tree->checkRawLayout(interleaved, maxEnd, packedEnd));
    EXPECT_FALSE(interleaved);
    EXPECT_EQ(maxEnd, 1056);
    EXPECT_EQ(packedEnd, 1056);
    trace(b)->FileOffset += 8;
    EXPECT_FALSE(tree->checkRawLayout(interleaved, maxEnd, packedEnd));
}

// Segment spans as the acquisition engine would give them: segment 2 covers points 100..299,
// segment 3 the single point 150; any other segment is unknown.
bool TestSegmentSpan(TreeNode, TreeNode, TreeNode, double, int32_t segment, int64_t& first, int64_t& count)
{
    if (segment == 2) {
        first = 100;
        count = 200;
        return true;
    }
    if (segment == 3) {
        first = 150;
        count = 1;
        return true;
    }
    return false;
}
TreeNode TestStimChannel(TreeNode trace, TreeNode sequence) { return sequence ? trace : nullptr; }

struct ZeroCase {
    int32_t segment;
    double from, to;
    int32_t loadedPoints;
    bool withSequence;
    double expected;   // 7 is the offset the trace had before
};

class ZeroOffsetCases : public StoreFixture, public ::testing::WithParamInterface<ZeroCase> {};

TEST_P(ZeroOffsetCases, MeanOfTheFiniteSamplesInTheSegmentWindow)
{
    const ZeroCase c = GetParam();
    std::vector<float> samples(400);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(i);
    samples[150] = NAN;
    TreeNode t = newTrace(2, samples);
    trace(t)->LoadedPoints = c.loadedPoints;
    trace(t)->ZeroOffset = 7;
    PulsTree::Links saved = PulsTree::links();
    PulsTree::links().segmentSpan = TestSegmentSpan;
    PulsTree::links().traceStimChannel = TestStimChannel;
    PulsTree::ZeroOffsetFromSegment(sweepNode, t, c.withSequence ? series : nullptr, c.segment, c.from, c.to);
    PulsTree::links() = saved;
    EXPECT_DOUBLE_EQ(trace(t)->ZeroOffset, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ZeroOffsetCases,
    ::testing::Values(ZeroCase{2, 0.5, 1.0, 400, true, 249.5},   // points 200..299
                      ZeroCase{2, 0.25, 0.5, 400, true, 175.0},  // 150..199, the NaN skipped
                      ZeroCase{2, 0.5, 1.0, 250, true, 224.5},   // cut at the loaded points
                      ZeroCase{3, 0.0, 1.0, 400, true, 7.0},     // no finite sample: kept
                      ZeroCase{2, 0.9, 0.5, 400, true, 7.0},     // empty window
                      ZeroCase{2, -1.0, 0.1, 400, true, 7.0},    // window before the buffer
                      ZeroCase{2, 0.5, 1.0, 150, true, 7.0},     // window beyond the loaded points
                      ZeroCase{0, 0.0, 1.0, 400, true, 7.0},     // no segment
                      ZeroCase{9, 0.0, 1.0, 400, true, 7.0},     // unknown segment
                      ZeroCase{2, 0.0, 1.0, 400, false, 7.0}));  // no stimulus channel

// The Gauss low-pass of a corner fc (fraction of the sampling rate) written out from its
// design: sigma = 0.132505 / fc, half-width trunc(3.5 sigma), normalised Gaussian weights, the
// first and last samples continued beyond the ends.
std::vector<float> ReferenceGauss(const std::vector<float>& x, double fc)
{
    const double sigma = 0.132505 / fc;
    const int n = int(3.5 * sigma);
    std::vector<double> w(size_t(2 * n + 1));
    double sum = 0;
    for (int j = -n; j <= n; ++j)
        sum += w[size_t(j + n)] = std::exp(-double(j) * j / (2 * sigma * sigma));
    std::vector<float> y(x.size());
    const int last = int(x.size()) - 1;
    for (int i = 0; i <= last; ++i) {
        double acc = 0;
        for (int j = -n; j <= n; ++j)
            acc += w[size_t(j + n)] / sum * x[size_t(std::min(std::max(i + j, 0), last))];
        y[size_t(i)] = float(acc);
    }
    return y;
}

std::vector<float> TestSignal(int count)
{
    std::vector<float> x(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        x[size_t(i)] = float((i >= count / 2 ? 1.0 : -0.5) + 0.3 * std::sin(i * 0.7));
    return x;
}

struct FilterCase {
    int count;
    bool inPlace;
};

class FilterCases : public StoreFixture, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterCases, GaussLowPassWithEdgesHeldAtTheEndSamples)
{
    const FilterCase c = GetParam();
    const std::vector<float> x = TestSignal(c.count);
    const std::vector<float> expected = ReferenceGauss(x, 0.02);   // half-width 23
    std::vector<float> source = x, target(x.size(), -99.0f);
    float* out = c.inPlace ? source.data() : target.data();
    PulsTree::FilterTrace(source.data(), out, c.count, 0.02);
    for (int i = 0; i < c.count; ++i) {
        ASSERT_NEAR(out[i], expected[size_t(i)], 2e-6) << i;
    }
    if (!c.inPlace) {
        EXPECT_EQ(source, x);
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, FilterCases,
                         ::testing::Values(FilterCase{300, false}, FilterCase{300, true},
                                           FilterCase{10, false}, FilterCase{10, true},
                                           FilterCase{1, true}));

TEST_F(StoreFixture, FilterBySlotUsesTheSlotsBandwidthAndRefusesWhatDoesNotFit)
{
    const std::vector<float> x = TestSignal(300);
    std::vector<float> samples = x;
    TreeNode t = newTrace(2, samples);
    trace(t)->TraceSlot = 2;
    trace(t)->XInterval = 1e-4;
    Settings::values().digBandwidth[2] = 0;   // no filter for the slot
    EXPECT_TRUE(PulsTree::FilterTraceBySlot(t));
    EXPECT_EQ(samples, x);

    Settings::values().digBandwidth[2] = 200;   // 200 Hz at 10 kHz: fc 0.02
    EXPECT_TRUE(PulsTree::FilterTraceBySlot(t));
    Settings::values().digBandwidth[2] = 0;
    const std::vector<float> expected = ReferenceGauss(x, 0.02);
    for (size_t i = 0; i < x.size(); ++i) {
        ASSERT_NEAR(samples[i], expected[i], 2e-6) << i;
    }
    EXPECT_FALSE(PulsTree::FilterTraceBySlot(nullptr));

    // An unusable corner or a work area larger than the scratch buffer leaves the samples.
    samples = x;
    PulsTree::FilterTrace(samples.data(), samples.data(), 300, 0);
    EXPECT_EQ(samples, x);
    NewScratch(4 * 300);
    PulsTree::FilterTrace(samples.data(), samples.data(), 300, 0.02);
    EXPECT_EQ(samples, x);
    EXPECT_EQ(messages.last(), QStringLiteral("Pul: FilterTrace: 300 samples exceed the transfer buffer!"));
}

TEST(PulsFacade, MeanValidCountsOnlyFiniteValues)
{
    const float mixed[] = {1.0f, NAN, 3.0f, INFINITY, -INFINITY};
    const float none[] = {NAN, INFINITY};
    EXPECT_DOUBLE_EQ(PulsTree::MeanValid(mixed, 5), 2.0);
    EXPECT_TRUE(std::isnan(PulsTree::MeanValid(none, 2)));
    EXPECT_TRUE(std::isnan(PulsTree::MeanValid(mixed, 0)));
    EXPECT_TRUE(std::isnan(PulsTree::MeanValid(nullptr, 3)));
}

TEST(PulsFacade, EveryEntryAnswersNoneWithoutATree)
{
    ASSERT_EQ(PulsTree::instance(), nullptr);
    TreeNode n = nullptr;
    int32_t slot = 0, pos = 0;
    float* buffer = nullptr;
    EXPECT_EQ(PulsTree::NewGroup(1), nullptr);
    EXPECT_EQ(PulsTree::NewSeries(&slot, true), nullptr);
    EXPECT_EQ(PulsTree::NewSweep(&slot, 0), nullptr);
    EXPECT_EQ(PulsTree::NewTrace(&slot, 0), nullptr);
    EXPECT_EQ(PulsTree::Root(), nullptr);
    EXPECT_EQ(PulsTree::LastGroup(), nullptr);
    EXPECT_EQ(PulsTree::CurrentGroup(), nullptr);
    EXPECT_EQ(PulsTree::CurrentSeries(), nullptr);
    EXPECT_EQ(PulsTree::CurrentSweep(), nullptr);
    EXPECT_EQ(PulsTree::CurrentTrace(), nullptr);
    EXPECT_EQ(PulsTree::CurrentNode(), nullptr);
    EXPECT_EQ(PulsTree::CurrentGroupCount(), 0);
    EXPECT_EQ(PulsTree::CurrentSeriesCount(), 0);
    EXPECT_EQ(PulsTree::CurrentLevel(), -1);
    EXPECT_FALSE(PulsTree::CurrentNodeStored());
    EXPECT_TRUE(PulsTree::CurrentPathIncomplete());
    EXPECT_FALSE(PulsTree::MarkedOnly());
    EXPECT_FALSE(PulsTree::IsIncluded(&slot));
    EXPECT_FALSE(PulsTree::IsSkipped(&slot));
    EXPECT_TRUE(PulsTree::IsExcluded(&slot));
    EXPECT_FALSE(PulsTree::InsertCopy(nullptr, nullptr, 1));
    EXPECT_FALSE(PulsTree::InsertCopyAt(nullptr, nullptr, 1));
    EXPECT_FALSE(PulsTree::ReplaceStored(&slot));
    EXPECT_FALSE(PulsTree::StoreTrace(&slot, false));
    EXPECT_FALSE(PulsTree::LoadTrace(&slot));
    EXPECT_FALSE(PulsTree::LoadTraceToBuffer(&slot, 0, buffer, 10));
    EXPECT_FALSE(PulsTree::CompressTrace(&slot, 2));
    EXPECT_FALSE(PulsTree::CopyTraceData(&slot, pos, nullptr, nullptr));
    EXPECT_FALSE(PulsTree::AnyNeedsDeinterleave());
    EXPECT_FALSE(PulsTree::ConvertTraceSamples(&slot, 0, 2, &pos, &pos, 1, true));
    EXPECT_EQ(PulsTree::TraceFile(&slot), nullptr);
    EXPECT_EQ(PulsTree::AppendOffset(&slot), -1);
    EXPECT_EQ(PulsTree::RawDataEnd(), 0);
    EXPECT_EQ(PulsTree::AddChecksum(&slot, &pos, 4), 0);
    // Entries that do nothing without a tree must not touch their arguments.
    TreeNode parent = &slot, child = &pos;
    PulsTree::RemoveChild(parent, child);
    EXPECT_EQ(parent, &slot);
    PulsTree::RemoveNode(n);
    PulsTree::InitSweep(&slot, 3);
    PulsTree::InitTrace(&slot, 3);
    PulsTree::SetupTraceSource(&slot);
    PulsTree::SetReferenceSeries();
    PulsTree::ClearReferenceSeries();
    PulsTree::UpdateNode(&slot);
    PulsTree::UpdateBundle();
    PulsTree::SetMarkedOnly(true);
    PulsTree::RemoveBranch(&slot, true);
    PulsTree::RemoveCurrent();
    PulsTree::RemoveCurrentAll();
    PulsTree::SubtractZeroOffset(&slot);
    PulsTree::SetTraceYRange(&slot, nullptr, 0);
    PulsTree::SetSeriesYRange(&slot, &slot);
    PulsTree::UpdateRawDataEnd();
    PulsTree::SetRawDataEnd(5);
    PulsTree::AddRawDataEnd(5);
    EXPECT_FALSE(PulsTree::FilterTraceBySlot(&slot));
    float samples[3] = {1, 5, 9};
    PulsTree::FilterTrace(samples, samples, 3, 0.02);
    EXPECT_EQ(samples[1], 5.0f);
    PulsTree::ZeroOffsetFromSegment(&slot, &slot, &slot, 1, 0, 1);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(pos, 0);
}

} // namespace

namespace {

TEST_F(StoreFixture, TreeOperationsKeepNumbersAndCurrentNodes)
{
    // A file this program created reports no slot conflicts when its tree is read back.
    for (int n : {1, 2, 5})
        PulsTree::NewTrace(sweepNode, n);
    TreeNode six = PulsTree::NewTrace(sweepNode, 0);
    EXPECT_EQ(FieldText(trace(six)->Label), "Trace6");
    Settings::values().traceTcKind[1] = 3;
    Settings::values().traceTcEnumerator[1] = 2;
    PulsTree::Root();
    RootRec* r = root(tree->rootNode());
    r->SlotTcKind[1] = 3;   // as newFile records it from the configuration
    r->SlotTcEnumerator[1] = 2;
    messages.clear();
    tree->checkTraceAssignments();
    EXPECT_FALSE(messages.join('\n').contains(QStringLiteral("Conflicting Trace Assignments!")));
    r->SlotTcKind[1] = 0;   // an older file's zero tables
    r->SlotTcEnumerator[1] = 0;
    tree->checkTraceAssignments();
    EXPECT_TRUE(messages.join('\n').contains(QStringLiteral("Conflicting Trace Assignments!")));
    Settings::values().traceTcKind[1] = 0;
    Settings::values().traceTcEnumerator[1] = 0;

    tree->keepCurrent(series);
    EXPECT_EQ(PulsTree::CurrentSweep(), sweepNode);
    EXPECT_EQ(PulsTree::CurrentTrace(), Tree::firstChild(sweepNode));
    EXPECT_EQ(PulsTree::CurrentLevel(), 2);

    // An empty last group is reused; a used one is followed by a new group.
    int added = 0;
    QObject::connect(tree, &PulsTree::sigAddedGroup, [&added](TreeNode) { ++added; });
    TreeNode g2 = tree->appendGroup(7);
    EXPECT_EQ(group(g2)->GroupCount, 2);
    EXPECT_EQ(tree->appendGroup(8), g2);
    EXPECT_EQ(FieldText(group(g2)->Label), "Exp-8");
    EXPECT_EQ(added, 1);

    // Removing a trace removes only that trace; marked-only mode spares unmarked ones.
    QList<TreeNode> removed;
    QObject::connect(tree, &PulsTree::sigRemTreeNode, [&removed](TreeNode n) { removed << n; });
    TreeNode second = Tree::childNode(sweepNode, 2);
    tree->markedOnly = 1;
    tree->setNodeMark(second, true);
    tree->remSweep(sweepNode);
    EXPECT_EQ(removed, QList<TreeNode>{second});
    EXPECT_EQ(Tree::childCount(sweepNode), 3);
    tree->markedOnly = 0;

}

// A group labelled on request is not taken over while it is empty: the next new group or
// experiment follows it, so its label reaches the file; an unlabelled empty group is reused.
TEST_F(StoreFixture, AGivenLabelKeepsItsEmptyGroup)
{
    Settings::values().nextExpNumber = 4;
    QList<TreeNode> added;
    QObject::connect(tree, &PulsTree::sigAddedGroup, [&added](TreeNode g) { added << g; });
    QList<TreeNode> taken;
    QObject::connect(tree, &PulsTree::sigTookOverGroup, [&taken](TreeNode g) { taken << g; });
    tree->newExperiment();   // the first group holds a series
    ASSERT_EQ(added.size(), 1);
    TreeNode rat = added.last();
    PulsTree::giveGroupLabel(rat, "Rat-5");

    ASSERT_TRUE(tree->newGroup());
    ASSERT_EQ(added.size(), 2);
    TreeNode mouse = added.last();
    EXPECT_NE(mouse, rat);
    EXPECT_EQ(FieldText(group(rat)->Label), "Rat-5");
    EXPECT_EQ(group(mouse)->GroupCount, group(rat)->GroupCount + 1);
    EXPECT_EQ(group(mouse)->ExpNumber, 5);

    // The held group is an experiment of its own: the next one counts on.
    PulsTree::giveGroupLabel(mouse, "Mouse");
    tree->newExperiment();
    ASSERT_EQ(added.size(), 3);
    EXPECT_EQ(group(added.last())->ExpNumber, 6);
    EXPECT_EQ(FieldText(group(mouse)->Label), "Mouse");

    // Without a given label the empty group is taken over as before.
    EXPECT_TRUE(taken.isEmpty());
    EXPECT_EQ(tree->appendGroup(6), added.last());
    EXPECT_EQ(added.size(), 3);
    EXPECT_EQ(taken, QList<TreeNode>{added.last()});
    EXPECT_EQ(Tree::childCount(tree->rootNode()), 4);
}

// Deleting at the root empties the file: every group with its series and samples goes, and
// the file keeps the one empty group a new file starts with.
TEST_F(StoreFixture, RemovingTheRootRemovesEveryGroupAndKeepsTheFile)
{
    std::vector<float> samples(64, 2.0f);
    ASSERT_TRUE(PulsTree::StoreTrace(newTrace(2, samples), false));
    tree->appendGroup(9);
    TreeNode later = PulsTree::NewSeries(PulsTree::LastGroup(), true);
    sweepNode = PulsTree::NewSweep(later, 0);
    ASSERT_TRUE(PulsTree::StoreTrace(newTrace(2, samples), false));
    TreeNode root = tree->rootNode();
    ASSERT_EQ(Tree::childCount(root), 2);
    ASSERT_GT(PulsTree::RawDataEnd(), 256);
    QList<TreeNode> removed;
    QObject::connect(tree, &PulsTree::sigRemTreeNode, [&removed](TreeNode n) { removed << n; });

    tree->keepCurrent(root);
    PulsTree::RemoveCurrentAll();

    ASSERT_EQ(Tree::childCount(root), 1);
    TreeNode left = Tree::firstChild(root);
    EXPECT_EQ(Tree::childCount(left), 0);
    EXPECT_EQ(group(left)->GroupCount, 1);
    EXPECT_TRUE(removed.contains(series));
    EXPECT_TRUE(removed.contains(later));
    EXPECT_EQ(PulsTree::RawDataEnd(), 256);
    EXPECT_EQ(PulsTree::CurrentNode(), root);
    EXPECT_TRUE(file.isOpen());
    // The emptied file takes the next series into its group.
    EXPECT_EQ(PulsTree::LastGroup(), left);
    EXPECT_NE(PulsTree::NewSeries(left, true), nullptr);
}

} // namespace

namespace {

// The temporary file of the trace store goes with the program: the program state closes it
// when it ends, and closing removes it.
TEST(ScratchFile, ClosedAndRemovedWhenTheProgramStateEnds)
{
    auto state = std::make_unique<PState>(nullptr, QByteArray("QUELLOGRAPH"));
    ASSERT_TRUE(PulsTree::ScratchFileOpen());
    QFileDevice* file = PulsTree::scratchFile();
    ASSERT_TRUE(file && file->isOpen());
    const QString name = file->fileName();
    ASSERT_TRUE(QFile::exists(name));
    state.reset();
    EXPECT_EQ(PulsTree::scratchFile(), nullptr);
    EXPECT_FALSE(QFile::exists(name));
}

}  // namespace
}  // namespace trace_store_test

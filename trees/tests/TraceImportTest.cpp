// Leak add-back, reference subtraction, trace import from binary, text and Igor wave files,
// the Igor reader's refusals of damaged files, and the labels of trace sources.
#include "trees/IgorWave.h"
#include "trees/PulsTree.h"
#include "trees/TraceImport.h"

#include "base/ArrayPrims.h"
#include "settings/Settings.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

// A named namespace keeps the using-directive below from reaching the files batched after this one.
namespace trace_import_test {
using namespace Puls;

namespace {

// ---- an independent Igor binary wave writer, from the documented layout ----

void Put16(QByteArray& b, int at, int16_t v, bool big)
{
    // b must already be long enough; neither this nor Put32 makes it grow.
    if (big)
        qToBigEndian<qint16>(v, b.data() + at);
    else
        qToLittleEndian<qint16>(v, b.data() + at);
}
// The offset may be unaligned, as with the size at offset 2 in version 2; the Qt conversion copies
// bytes.
void Put32(QByteArray& b, int at, int32_t v, bool big)
{
    if (big)
        qToBigEndian<qint32>(v, b.data() + at);
    else
        qToLittleEndian<qint32>(v, b.data() + at);
}

// version 2: 16-byte binary header (version, wfmSize, noteSize, pictSize, checksum), a
// 110-byte wave header (type at 0, npnts at 42), the data, 16 bytes of padding.
// version 5: 64-byte binary header (version, checksum, wfmSize, ...), a 320-byte wave header
// (npnts at 12, type at 16), the data.
QByteArray IgorWave(int version, bool big, const std::vector<float>& data, int16_t type = 2)
{
    const int bin = version == 2 ? 16 : 64;
    const int wave = version == 2 ? 110 : 320;
    const int n = int(data.size());
    // Zero-filled, so header fields not set below, and for now the checksum, read as 0. Seven
    // points give 16 + 110 + 28 + 16 = 170 bytes in version 2 and 64 + 320 + 28 = 412 in version
    // 5.
    QByteArray b(bin + wave + 4 * n + (version == 2 ? 16 : 0), '\0');
    Put16(b, 0, int16_t(version), big);
    if (version == 2) {
        Put32(b, 2, wave + 4 * n + 16, big);
        Put16(b, bin + 0, type, big);
        Put32(b, bin + 42, n, big);
    } else {
        Put32(b, 4, wave + 4 * n, big);
        Put32(b, bin + 12, n, big);
        Put16(b, bin + 16, type, big);
    }
    // The name starts at byte 6 of the version 2 wave header and at byte 28 of the version 5 one.
    std::memcpy(b.data() + bin + 6 + (version == 2 ? 0 : 22), "wave0", 5);
    for (int i = 0; i < n; ++i) {
        quint32 w;
        // The bits of the float travel as an integer, so the same byte swap serves the data and
        // the headers.
        std::memcpy(&w, &data[size_t(i)], 4);
        Put32(b, bin + wave + 4 * i, int32_t(w), big);
    }
    // Version 2 sums the first 16 data bytes too.
    int16_t sum = 0;
    // The checksum field is still 0 here, so storing the negated sum makes the 16-bit words add up
    // to 0 modulo 65536. Version 2 covers 16 + 110 + 16 = 142 bytes, which exist even for an empty
    // wave because of the padding; version 5 covers its 384 header bytes.
    for (int i = 0; i < bin + wave + (version == 2 ? 16 : 0); i += 2)
        sum = int16_t(sum + (big ? qFromBigEndian<qint16>(b.constData() + i) : qFromLittleEndian<qint16>(b.constData() + i)));
    const int checksumAt = version == 2 ? 14 : 2;
    Put16(b, checksumAt, int16_t(-sum), big);
    return b;
}

// Runs the reader on bytes held in memory. out gets four more elements than the reader is told of,
// all preset to -1, so a small write past capacity shows up as a changed -1 instead of damaging
// memory.
int32_t ReadWave(const QByteArray& bytes, std::vector<float>& out, int32_t capacity, int32_t& count)
{
    QBuffer device;
    device.setData(bytes);
    device.open(QIODevice::ReadOnly);
    out.assign(size_t(capacity) + 4, -1.0f);
    return Igor::ReadBinaryWave(&device, out.data(), 1, capacity, count);
}

// ---- the recording tree with a data file ----

float gTable[4][64];
// capacity is in bytes, 64 * 4 = 256 for a row, and is set even when the index is out of range and
// null is returned.
float* TableBuffer(int32_t index, int64_t& capacity)
{
    capacity = sizeof(gTable[0]);
    return index >= 0 && index < 4 ? gTable[index] : nullptr;
}
// A test sets the name that the file dialog will return, empty for a cancelled one, and reads from
// gAskedFolder which folder was proposed.
QString gChosenFile;
QString gAskedFolder;
QString ChooseFile(const QString&, const QString& folder, const QString&)
{
    gAskedFolder = folder;
    return gChosenFile;
}
bool gAcquiring = false;
bool Acquiring() { return gAcquiring; }
bool BundleOpen() { return true; }
bool SubtractsReference(int32_t) { return true; }

// Gives each test its own folder, data file and tree with one series and one sweep. Settings,
// links and hooks are global to the process, so SetUp() brings them to known values whatever an
// earlier test left.
class ImportFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Settings::values().maxSamplePoints = 4096;
        Settings::values().maxFileBytes = int64_t(1) << 40;
        Settings::values().shownTraces = 4;
        // The four subtract flags start off, so a test turns on just what it examines.
        Settings::values().subtractLeak = false;
        Settings::values().subRefSeries = false;
        Settings::values().subtractZero = false;
        Settings::values().subTBuffers = false;
        Settings::SetText(Settings::values().dataPath, dir.path() + "/");
        ScratchBufferFree();
        ScratchBufferAlloc(16 * 4096);
        PulsTree::links() = PulsTree::Links();
        PulsTree::links().traceTableBuffer = &TableBuffer;
        PulsTree::links().acquiring = &Acquiring;
        TraceImport::hooks() = TraceImport::Hooks();
        TraceImport::hooks().selectFile = &ChooseFile;
        TraceImport::hooks().bundleOpen = &BundleOpen;
        TraceImport::hooks().slotSubtractsReference = &SubtractsReference;
        // The readers remember the first folder they saw; without the reset they would propose the
        // temporary folder of an earlier test.
        TraceImport::ResetFolders();
        gAcquiring = false;
        // A failed ASSERT in SetUp() skips the test body but still runs TearDown(). tree may then
        // be null, which delete accepts.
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
        // The tree goes first, while its data file still exists: file is a member of the fixture
        // and is destroyed only after TearDown().
        delete tree;
        ScratchBufferFree();
        PulsTree::links() = PulsTree::Links();
        TraceImport::hooks() = TraceImport::Hooks();
    }
    // A stored float trace with the given samples.
    TreeNode storedTrace(TreeNode sweep, const std::vector<float>& samples, int32_t slot)
    {
        std::vector<float> copy = samples;
        TreeNode t = PulsTree::NewTrace(sweep, 0);
        TraceRec* r = trace(t);
        r->DataFormat = 2;
        r->DataFactor = r->ScaleFactor = 1.0;
        r->SampleBuffer = copy.data();
        r->BufferBytes = int32_t(copy.size() * 4);
        r->LoadedPoints = r->DataPoints = int32_t(copy.size());
        r->TraceSlot = slot;
        // EXPECT rather than ASSERT, since ASSERT can be used only in functions that return void.
        EXPECT_TRUE(PulsTree::StoreTrace(t, false));
        // copy dies on return, so the node must not keep its address. DataPoints stays, and load()
        // takes its length from there.
        r->SampleBuffer = nullptr;
        r->BufferBytes = 0;
        r->LoadedPoints = 0;
        return t;
    }
    std::vector<float> load(TreeNode t)
    {
        // -999 is not among the samples of these tests, so a point that loadRaw() leaves out shows
        // up in the comparison.
        std::vector<float> out(size_t(trace(t)->DataPoints), -999.0f);
        trace(t)->SampleBuffer = out.data();
        trace(t)->BufferBytes = int32_t(out.size() * 4);
        EXPECT_TRUE(tree->loadRaw(t, trace(t)->DataPoints, 0));
        trace(t)->SampleBuffer = nullptr;
        return out;
    }
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        // f is closed when it goes out of scope, so the contents are on disk before an importer
        // opens the file by name. A second call with the same name replaces them.
        QFile f(dir.path() + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    bool said(const QString& text) const
    {
        // Searches everything since SetUp(). The list is not cleared in between, so a text seen
        // once keeps matching for the rest of the test.
        for (const QString& m : messages)
            if (m.contains(text))
                return true;
        return false;
    }

    QTemporaryDir dir;
    QTemporaryFile file;
    PulsTree* tree = nullptr;
    TreeNode series = nullptr;
    TreeNode sweepNode = nullptr;
    QStringList messages;
};

// Little-endian on any host; five floats give 20 bytes, the length the binary import cases count
// with.
QByteArray FloatsLE(const std::vector<float>& v)
{
    QByteArray b(int(v.size() * 4), '\0');
    for (size_t i = 0; i < v.size(); ++i) {
        quint32 w;
        std::memcpy(&w, &v[i], 4);
        qToLittleEndian<quint32>(w, b.data() + 4 * i);
    }
    return b;
}

// Both have five points, and an import keeps that length. No value occurs in both, so a partly
// replaced trace equals neither.
const std::vector<float> kOld = {9, 9, 9, 9, 9};
const std::vector<float> kNew = {1.5f, -2.25f, 3e-12f, 4e6f, -0.125f};

// One import attempt. With stored set the trace must become kNew, otherwise it must stay kOld; a
// null message means that no message at all may appear.
struct ImportCase {
    const char* name;
    int kind;
    const char* fileName;
    QByteArray bytes;
    bool stored;
    const char* message;   // part of the expected message, or null
};

// googletest finds this by its name and argument type; without it a failing case would be printed
// as raw bytes.
void PrintTo(const ImportCase& c, std::ostream* os) { *os << c.name; }

class ImportTest : public ImportFixture, public ::testing::WithParamInterface<ImportCase>
{
};

TEST_P(ImportTest, ReplacesTheStoredTraceOrLeavesItAsItWas)
{
    const ImportCase& c = GetParam();
    TreeNode t = storedTrace(sweepNode, kOld, 1);
    PulsTree::currentTrace = PulsTree::currentNode = t;
    gChosenFile = writeFile(QString::fromLatin1(c.fileName), c.bytes);
    // Cleared so that the folder compared below can only come from this import.
    gAskedFolder.clear();
    PulsTree::ImportTrace(c.kind);
    // Reads back through the tree, so what counts is the stored data and not a buffer left in
    // memory.
    const std::vector<float> now = load(t);
    EXPECT_EQ(now, c.stored ? kNew : kOld);
    if (c.message)
        EXPECT_TRUE(said(QString::fromLatin1(c.message))) << messages.join('\n').toStdString();
    else
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    // Kinds 1 to 3 are text, binary and Igor. Kind 4 is refused as unknown, so no folder is
    // expected for it.
    if (c.kind >= 1 && c.kind <= 3) {
        EXPECT_EQ(gAskedFolder, dir.path() + "/");
    }
}

// kNew with two extra points, for files longer than the trace; the import has to drop 77 and 88.
std::vector<float> Seven()
{
    std::vector<float> v = kNew;
    v.push_back(77);
    v.push_back(88);
    return v;
}

// The trace has five points, so 20 bytes, five numeric lines or a five-point wave are the least
// that will do. TextWord stops at abc after two numbers, though two more follow. IgorTruncated
// keeps 390 of 404 bytes: the 384 header bytes and their checksum are whole, but only 6 of the 20
// data bytes are left, so it is the reading of the data that fails. The last argument makes the
// test names, which must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, ImportTest,
    ::testing::Values(
        ImportCase{"Binary20Bytes", 2, "t.bin", FloatsLE(kNew), true, nullptr},
        ImportCase{"BinaryLonger", 2, "t.bin", FloatsLE(Seven()), true, nullptr},
        ImportCase{"BinaryShort", 2, "t.bin", FloatsLE(kNew).left(19), false, "19 bytes, 20 needed"},
        ImportCase{"Text5Lines", 1, "t.txt", "1.5\n  -2.25 \n3e-12\n4e6\n-0.125\n", true, nullptr},
        ImportCase{"TextCrLfAndMore", 1, "t.asc", "1.5\r\n-2.25\r\n3e-12\r\n4e6\r\n-0.125\r\n6\r\n", true, nullptr},
        ImportCase{"TextTooFew", 1, "t.txt", "1.5\n-2.25\n3e-12\n4e6\n", false, "only 4 numeric lines, 5 needed"},
        ImportCase{"TextWord", 1, "t.txt", "1.5\n-2.25\nabc\n4e6\n-0.125\n", false, "only 2 numeric lines"},
        ImportCase{"IgorV2Little7", 3, "t.ibw", IgorWave(2, false, Seven()), true, nullptr},
        ImportCase{"IgorV2Big7", 3, "t.ibw", IgorWave(2, true, Seven()), true, nullptr},
        ImportCase{"IgorV5Little7", 3, "t.ibw", IgorWave(5, false, Seven()), true, nullptr},
        ImportCase{"IgorV5Big5", 3, "t.ibw", IgorWave(5, true, kNew), true, nullptr},
        ImportCase{"IgorV5Three", 3, "t.ibw", IgorWave(5, false, {1, 2, 3}), false,
                   "IGOR-wave has less points than trace !"},
        ImportCase{"IgorDouble", 3, "t.ibw", IgorWave(2, false, kNew, 4), false,
                   "IGOR-wave is not of type 4-byte real (float) !"},
        ImportCase{"IgorVersion3", 3, "t.ibw", QByteArray("\x03\x00", 2) + QByteArray(200, '\0'), false,
                   "IGOR-wave has an unknown data format !"},
        ImportCase{"IgorTruncated", 3, "t.ibw", IgorWave(5, false, kNew).left(390), false,
                   "Error reading IGOR-wave !"},
        ImportCase{"UnknownKind", 4, "t.bin", FloatsLE(kNew), false, "Import trace: unknown import format!"}),
    [](const ::testing::TestParamInfo<ImportCase>& i) { return std::string(i.param.name); });

TEST_F(ImportFixture, ImportIsRefusedWhileAcquiringForLongTracesAndWithoutTrace)
{
    // Each refusal below has its own text, which matters because the messages of all attempts pile
    // up in one list.
    TreeNode t = storedTrace(sweepNode, kOld, 1);
    gChosenFile = writeFile("t.bin", FloatsLE(kNew));
    PulsTree::currentTrace = PulsTree::currentNode = t;
    gAcquiring = true;
    PulsTree::ImportTrace(2);
    EXPECT_TRUE(said("Import trace: not possible while acquiring!"));
    gAcquiring = false;
    // currentTrace still points at t; making the sweep the current node is enough for the refusal.
    PulsTree::currentNode = sweepNode;
    PulsTree::ImportTrace(2);
    EXPECT_TRUE(said("Import trace: no trace selected!"));
    PulsTree::currentNode = t;
    // One less than the five points of the trace.
    Settings::values().maxSamplePoints = 4;
    PulsTree::ImportTrace(2);
    EXPECT_TRUE(said("Import trace: data points larger than Max. Trace Points!"));
    Settings::values().maxSamplePoints = 4096;
    // One read after three refused attempts: had any of them stored something, kOld would be gone.
    EXPECT_EQ(load(t), kOld);
    gChosenFile.clear();   // cancelled
    PulsTree::ImportTrace(2);
    EXPECT_EQ(load(t), kOld);
}

TEST_F(ImportFixture, EachReaderKeepsTheFolderItFirstSaw)
{
    TreeNode t = storedTrace(sweepNode, kOld, 1);
    PulsTree::currentTrace = PulsTree::currentNode = t;
    // A cancelled import is enough to fix the folder: the second call still proposes the first
    // folder although dataPath has changed. The text reader has a memory of its own and so picks
    // up the new path.
    gChosenFile.clear();
    PulsTree::ImportTrace(2);
    EXPECT_EQ(gAskedFolder, dir.path() + "/");
    Settings::SetText(Settings::values().dataPath, QStringLiteral("/elsewhere/"));
    PulsTree::ImportTrace(2);
    EXPECT_EQ(gAskedFolder, dir.path() + "/");
    PulsTree::ImportTrace(1);   // first use of the text reader
    EXPECT_EQ(gAskedFolder, QStringLiteral("/elsewhere/"));
}

// ---- leak and reference ----

TEST_F(ImportFixture, LeakIsAddedBackAndTheLookupChangesNothing)
{
    const std::vector<float> samples = {10, 20, 30, 40, 50, 60};
    const std::vector<float> leakSamples = {1, 2, 3, 4, 5, 6};
    TreeNode t = storedTrace(sweepNode, samples, 1);
    TreeNode leak = storedTrace(sweepNode, leakSamples, 2);
    // The leak is found through this flag; the LeakTraceId set below names no trace of the sweep.
    trace(leak)->DataKind = KindWritten | KindLeak;
    trace(t)->LeakTraces = 1;
    trace(t)->LeakTraceId = 7;   // not the leak's number: the lookup must not rewrite it

    std::vector<float> out(6);
    trace(t)->SampleBuffer = out.data();
    trace(t)->BufferBytes = 24;
    // Four points from offset 1, so the leak has to be taken from the same offset: out[0] is 20 +
    // 2 = 22 and out[3] is 50 + 5 = 55.
    ASSERT_TRUE(tree->loadLeakCorrected(t, 4, 1));
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(out[size_t(i)], samples[size_t(i + 1)] + leakSamples[size_t(i + 1)]) << i;
    EXPECT_EQ(trace(t)->LeakTraceId, 7);
    EXPECT_TRUE(messages.isEmpty());

    // The undo adds the leak once more to what is loaded.
    ASSERT_TRUE(tree->undoLeakSubtract(t));
    // The load had already made this 22; the leak's 2 comes on top and gives 24.
    EXPECT_FLOAT_EQ(out[0], 20 + 2 * 2);

    // Leak-subtracted data wanted: no correction.
    Settings::values().subtractLeak = true;
    ASSERT_TRUE(tree->loadLeakCorrected(t, 6, 0));
    EXPECT_EQ(out, samples);
    // out is a local, so the node must not keep its address beyond the test body.
    trace(t)->SampleBuffer = nullptr;
}

TEST_F(ImportFixture, ShortLeakIsAddedWhereBothHaveSamplesAndReported)
{
    const std::vector<float> samples = {10, 20, 30, 40, 50, 60};
    TreeNode t = storedTrace(sweepNode, samples, 1);
    TreeNode leak = storedTrace(sweepNode, {1, 2, 3}, 2);
    trace(leak)->DataKind = KindWritten | KindLeak;
    trace(t)->LeakTraces = 1;
    trace(t)->LeakTraceId = 2;
    // The leak is loaded into the table buffer with index 0, and its three points leave these
    // elements as they are. Adding over all six points would give 1040 instead of 40 at index 3.
    gTable[0][3] = gTable[0][4] = gTable[0][5] = 1000;   // stale samples beyond the leak
    std::vector<float> out(6);
    trace(t)->SampleBuffer = out.data();
    trace(t)->BufferBytes = 24;
    ASSERT_TRUE(tree->loadLeakCorrected(t, 6, 0));
    EXPECT_EQ(out, (std::vector<float>{11, 22, 33, 40, 50, 60}));
    EXPECT_TRUE(said("Leak trace has 3 points, trace 6")) << messages.join('\n').toStdString();
    trace(t)->SampleBuffer = nullptr;
}

TEST_F(ImportFixture, LeakFlaggedTraceNumberedZeroIsNoLeak)
{
    TreeNode t = storedTrace(sweepNode, {1, 2}, 1);
    TreeNode leak = storedTrace(sweepNode, {1, 2}, 2);
    trace(leak)->DataKind = KindWritten | KindLeak;
    trace(leak)->TraceCount = 0;
    // The leak flag alone is not enough: with TraceCount 0 the lookup returns null and reports it.
    // Once the number is 2 the same trace is found.
    EXPECT_EQ(PulsTree::LeakTraceOf(t), nullptr);
    EXPECT_TRUE(said("Leak trace not found!"));
    trace(leak)->TraceCount = 2;
    trace(leak)->LeakTraces = 3;
    EXPECT_EQ(PulsTree::LeakTraceOf(t), leak);
    EXPECT_TRUE(said("Warning - using single leak instead of averaged leak."));
}

TEST_F(ImportFixture, ReferenceSeriesTraceIsSubtracted)
{
    Settings::values().subRefSeries = true;
    const std::vector<float> samples = {5, 6, 7, 8};
    const std::vector<float> reference = {1, 0.5f, -2, 4};
    TreeNode t = storedTrace(sweepNode, samples, 2);
    TreeNode refSeries = PulsTree::NewSeries(PulsTree::LastGroup(), true);
    TreeNode refSweep = PulsTree::NewSweep(refSeries, 0);
    // Sweeps correspond by SweepCount, so the reference sweep takes over the number of the
    // measured one.
    sweep(refSweep)->SweepCount = sweep(sweepNode)->SweepCount;
    // Comes first in the sweep but sits in slot 1. Picking it by position would give 5 - 100 =
    // -95, while the slot 2 trace gives 5 - 1 = 4.
    storedTrace(refSweep, {100, 100, 100, 100}, 1);
    storedTrace(refSweep, reference, 2);

    std::vector<float> out(4);
    trace(t)->SampleBuffer = out.data();
    trace(t)->BufferBytes = 16;

    PulsTree::referenceSeries = nullptr;
    ASSERT_TRUE(tree->loadRaw(t, 4, 0));
    EXPECT_FALSE(tree->subReference(t));
    EXPECT_TRUE(said("No reference series selected!"));

    PulsTree::referenceSeries = refSeries;
    // Loaded afresh, so that the subtraction starts from the stored samples.
    ASSERT_TRUE(tree->loadRaw(t, 4, 0));
    ASSERT_TRUE(tree->subReference(t));
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(out[size_t(i)], samples[size_t(i)] - reference[size_t(i)]) << i;

    // A partial load is left alone.
    ASSERT_TRUE(tree->loadRaw(t, 2, 1));
    // Still true, as leaving a partial load alone is not a failure. out[0] is samples[1] = 6 with
    // nothing taken off.
    ASSERT_TRUE(tree->subReference(t));
    EXPECT_FLOAT_EQ(out[0], 6);

    // No trace in the same slot.
    trace(t)->TraceSlot = 3;
    ASSERT_TRUE(tree->loadRaw(t, 4, 0));
    EXPECT_FALSE(tree->subReference(t));
    EXPECT_TRUE(said("Corresponding trace in reference series missing!"));
    // No sweep of the reference series has the new number, so the search ends before slots can be
    // compared.
    sweep(refSweep)->SweepCount += 5;
    EXPECT_FALSE(tree->subReference(t));
    EXPECT_TRUE(said("Corresponding sweep in reference series missing!"));
    trace(t)->SampleBuffer = nullptr;
    // This pointer is static and outlives the fixture, while the series it points to belongs to
    // the tree that TearDown() deletes.
    PulsTree::referenceSeries = nullptr;
}

// Globals, because the lambdas set as hooks below capture nothing.
int32_t gBufferOfSlot = 0;
int32_t gSubtractedBuffer = -1;

TEST_F(ImportFixture, FinishingALoadSubtractsZeroAndTraceBufferAndSkipsAFilterWithoutInterval)
{
    TraceImport::hooks().slotTraceBuffer = [](int32_t) { return gBufferOfSlot; };
    TraceImport::hooks().subtractTraceBuffer = [](TreeNode, int32_t b) { gSubtractedBuffer = b; };
    const std::vector<float> samples = {5, 6, 7, 8};
    TreeNode t = storedTrace(sweepNode, samples, 1);
    trace(t)->ZeroOffset = 1;
    trace(t)->XInterval = 0;   // the filter's corner would be 0
    // A bandwidth for slot 1, the slot of t, asks for the filter. With an interval of 0 it has to
    // be left out, which the exact values below show.
    Settings::values().digBandwidth[1] = 1000;
    Settings::values().subtractZero = true;
    Settings::values().subTBuffers = true;
    gBufferOfSlot = 3;
    gSubtractedBuffer = -1;
    std::vector<float> out(4);
    trace(t)->SampleBuffer = out.data();
    trace(t)->BufferBytes = 16;
    ASSERT_TRUE(PulsTree::LoadLeakCorrectedTrace(t, 4, 0));
    // ZeroOffset 1 is taken from each sample, so 5 becomes 4.
    EXPECT_EQ(out, (std::vector<float>{4, 5, 6, 7}));
    // The slot's buffer number counts from 1, the one handed to subtractTraceBuffer from 0: 3
    // arrives as 2. A number of 0 means no buffer, so further down the hook is not called and -1
    // stays.
    EXPECT_EQ(gSubtractedBuffer, 2);
    gBufferOfSlot = 0;
    gSubtractedBuffer = -1;
    ASSERT_TRUE(PulsTree::FinishTraceLoad(t));
    EXPECT_EQ(gSubtractedBuffer, -1);
    EXPECT_FALSE(PulsTree::FinishTraceLoad(nullptr));
    Settings::values().digBandwidth[1] = 0;
    trace(t)->SampleBuffer = nullptr;
}

// ---- Igor reader ----

TEST(IgorWaveTest, ReadsEveryVersionAndByteOrderUpToTheCapacity)
{
    const std::vector<float> data = {0.5f, -1, 2e-9f, 3, 4, 5, 6};
    for (int version : {2, 5})
        for (bool big : {false, true}) {
            std::vector<float> out;
            int32_t count = -1;
            // Room for ten and seven in the wave: count tells what was read, not the capacity.
            EXPECT_EQ(ReadWave(IgorWave(version, big, data), out, 10, count), Igor::kOk);
            ASSERT_EQ(count, 7);
            for (int i = 0; i < 7; ++i)
                EXPECT_EQ(out[size_t(i)], data[size_t(i)]);
            EXPECT_EQ(out[7], -1.0f);   // nothing written beyond the wave
            // With room for three, the wave is cut to its first three points, and this still
            // counts as kOk.
            EXPECT_EQ(ReadWave(IgorWave(version, big, data), out, 3, count), Igor::kOk);
            EXPECT_EQ(count, 3);
            EXPECT_EQ(out[3], -1.0f);
        }
}

TEST(IgorWaveTest, RefusesOtherTypesAndBadArguments)
{
    std::vector<float> out;
    int32_t count = 0;
    EXPECT_EQ(ReadWave(IgorWave(5, false, {1, 2}, Igor::kInt16), out, 4, count), Igor::kNotFloat);
    // The type has to be the plain 4-byte float alone; the same type with the complex flag added
    // is refused too.
    EXPECT_EQ(ReadWave(IgorWave(5, false, {1, 2}, Igor::kFloat32 | Igor::kComplex), out, 4, count), Igor::kNotFloat);
    EXPECT_EQ(ReadWave(IgorWave(2, true, {1, 2}, Igor::kText), out, 4, count), Igor::kNotFloat);
    EXPECT_EQ(ReadWave(IgorWave(2, false, {1, 2}, Igor::kFloat64), out, 4, count), Igor::kNotFloat);
    // Version 3 is not read; a negative point count is refused before any read.
    QByteArray v3 = IgorWave(2, false, {1, 2});
    // Changes the low byte of the little-endian version word, so 2 becomes 3.
    v3[0] = 3;
    EXPECT_EQ(ReadWave(v3, out, 4, count), Igor::kUnknownVersion);
    for (bool big : {false, true}) {
        QByteArray negative = IgorWave(2, big, {1, 2});
        Put32(negative, 16 + 42, -5, big);
        // The checksum is cleared and rebuilt over the same 142 bytes as in IgorWave(), so that
        // the refusal comes from the negative count and not from a sum that no longer fits.
        Put16(negative, 14, 0, big);
        int16_t sum = 0;
        for (int i = 0; i < 142; i += 2)
            sum = int16_t(sum + (big ? qFromBigEndian<qint16>(negative.constData() + i)
                                     : qFromLittleEndian<qint16>(negative.constData() + i)));
        Put16(negative, 14, int16_t(-sum), big);
        EXPECT_EQ(ReadWave(negative, out, 4, count), Igor::kUnknownVersion);
        EXPECT_EQ(count, 0);
    }
    // 10 points of a 1000-point wave.
    std::vector<float> thousand(1000, 2.5f);
    EXPECT_EQ(ReadWave(IgorWave(5, true, thousand), out, 10, count), Igor::kOk);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(out[9], 2.5f);
    EXPECT_EQ(out[10], -1.0f);
    QBuffer device;
    device.setData(IgorWave(2, false, {1}));
    device.open(QIODevice::ReadOnly);
    float f = 0;
    // A third argument of 3 has an error code of its own, apart from the cases below: no room, no
    // output and no device.
    EXPECT_EQ(Igor::ReadBinaryWave(&device, &f, 3, 1, count), Igor::kUnknownType);
    EXPECT_EQ(Igor::ReadBinaryWave(&device, &f, 1, 0, count), Igor::kBadArguments);
    EXPECT_EQ(Igor::ReadBinaryWave(&device, nullptr, 1, 1, count), Igor::kBadArguments);
    EXPECT_EQ(Igor::ReadBinaryWave(nullptr, &f, 1, 1, count), Igor::kBadArguments);
}

TEST(IgorWaveTest, DamagedFilesAreRefusedWithoutCrash)
{
    // The fixed seed damages the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(18);
    const std::vector<float> data = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int version : {2, 5})
        for (bool big : {false, true}) {
            const QByteArray good = IgorWave(version, big, data);
            const int headers = version == 2 ? 126 : 384;
            // Steps of 7 stay below the full size. The version 2 file has 174 bytes and its
            // samples end at 158, so the cuts at 161 and 168 lose only padding and must be refused
            // as well.
            for (int cut = 0; cut < good.size(); cut += 7) {
                std::vector<float> out;
                int32_t count = 0;
                const int32_t result = ReadWave(good.left(cut), out, 8, count);
                EXPECT_LT(result, 0) << version << " cut " << cut;
                EXPECT_EQ(count, 0);
            }
            for (int round = 0; round < 300; ++round) {
                QByteArray bad = good;
                const int at = int(random() % uint32_t(headers));
                // The xor value runs from 1 to 255 and is never 0, so exactly one byte differs
                // from good in each round.
                bad[at] = char(bad[at] ^ char(1 + random() % 255));
                std::vector<float> out;
                int32_t count = 0;
                const int32_t result = ReadWave(bad, out, 8, count);
                // A flip in the headers either breaks the checksum or is caught by a check;
                // the rare flip that keeps everything consistent reads within the buffer.
                EXPECT_TRUE(result < 0 || (count >= 0 && count <= 8)) << at;
                if (result < 0) {
                    EXPECT_EQ(count, 0);
                }
            }
        }
}

// ---- labels ----

struct LabelCase {
    int kind;
    int index;
    const char* label;
};

TEST(TraceLabelTest, KindsAndIndices)
{
    // Labels depend on these settings and on the multiChannel hook, so both are fixed before the
    // table is used. The checks after the loop then change one of them at a time.
    Settings::values().activeAmpl = 1;
    Settings::values().amplBoards = 1;
    Settings::values().probes = 0;
    TraceImport::hooks() = TraceImport::Hooks();
    // Indices start at 0, and the number in the label is shifted differently by kind: kind 0 index
    // 31 is Trace 32, kind 3 index 4 is Leak_Single-3, kind 4 index 3 is Dig-in 2, while kind 2
    // index 5 stays Adc-5. An index without a source gives an empty text or a dash, depending on
    // the kind.
    const LabelCase cases[] = {
        {0, 0, "Trace 1"},         {0, 31, "Trace 32"},       {1, 0, "I-mon"},
        {1, 1, "V-mon"},           {1, 2, "-"},               {2, 18, "MuxAdc"},
        {2, 21, "MuxAdc"},         {2, 5, "Adc-5"},           {2, 40, "Adc-40"},
        {3, 1, "Leak_V-mon"},      {3, 2, "Leak_Single-1"},   {3, 4, "Leak_Single-3"},
        {4, 0, "Dig-in (word)"},   {4, 3, "Dig-in 2"},        {5, 0, "Virtual-1"},
        {6, 1, "LockIn_CM"},       {6, 14, "LockIn_Imp|Z|"},  {6, 0, ""},
        {7, 21, "Chirp_Avg"},      {7, 28, "Chirp_Imp|Z|"},   {7, 20, ""},
        {8, 5, "Photo_Ca"},        {8, 6, ""},                {9, 8, "Image_R_2"},
        {9, 0, "Image_W1_1"},      {10, 1, ""},               {11, 1, ""},
        {12, 0, "-"},
    };
    for (const LabelCase& c : cases)
        EXPECT_EQ(PulsTree::traceLabel(c.kind, c.index), QString::fromLatin1(c.label)) << c.kind << "/" << c.index;
    Settings::values().activeAmpl = 0;
    EXPECT_EQ(PulsTree::traceLabel(1, 3), QStringLiteral("V-cel"));
    EXPECT_EQ(PulsTree::traceLabel(1, 4), QStringLiteral("-"));
    Settings::values().activeAmpl = 1;
    TraceImport::hooks().multiChannel = [] { return true; };
    // With several channels the index holds both channel and signal: 3 / 2 + 1 = 2, odd for Vmon;
    // 4 / 2 + 1 = 3, even for Imon.
    EXPECT_EQ(PulsTree::traceLabel(1, 3), QStringLiteral("Vmon-2"));
    EXPECT_EQ(PulsTree::traceLabel(1, 4), QStringLiteral("Imon-3"));
    // Room for five characters and the terminator, so the longer label has to be cut to fit.
    char buffer[6];
    PulsTree::TraceLabelText(6, 4, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "LockI");
    // Cleared so that tests run later in this process do not meet the multiChannel lambda.
    TraceImport::hooks() = TraceImport::Hooks();
}

TEST(TraceSlotTest, SlotsByKindAndIndex)
{
    Settings::Values& v = Settings::values();
    v.shownTraces = 4;
    for (int s = 0; s < Settings::kSlots; ++s) {
        // At first each slot s holds kind 0 with index s - 1; after the loop slot 3 is given kind
        // 2 with index 5 instead.
        v.traceTcKind[s] = 0;
        v.traceTcEnumerator[s] = int16_t(s - 1);
    }
    v.traceTcKind[3] = 2;
    v.traceTcEnumerator[3] = 5;
    EXPECT_EQ(PulsTree::slotOf(2, 5, 0), 3);
    EXPECT_EQ(PulsTree::slotOf(2, 6, 1), 2);    // the fallback: kind 0 with index 1
    // The fallback, kind 0 with index 9, would belong to slot 10, beyond the four shown traces, so
    // nothing is found.
    EXPECT_EQ(PulsTree::slotOf(2, 6, 9), -1);
    EXPECT_EQ(PulsTree::slotOf(0, 33, 0), 34);  // trace buffers
    EXPECT_EQ(PulsTree::slotOrDefault(0, 2), 2);
    // No slot has kind 4, so the second argument is taken as the slot itself where it can be one:
    // 30 is kept, 40 gives slot 1.
    EXPECT_EQ(PulsTree::slotOrDefault(4, 30), 30);
    EXPECT_EQ(PulsTree::slotOrDefault(4, 40), 1);
    int32_t kind = -1, index = -1;
    // The index comes back counted from 1: slot 3 holds 5, hence the 6.
    PulsTree::slotLabelParts(3, kind, index);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(index, 6);
}

} // namespace
}  // namespace trace_import_test

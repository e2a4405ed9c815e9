// Recording-tree files: an independent writer lays out a ".pul" file byte by byte from the
// documented record layouts; the tree must read it and write the same bytes back.
#include "trees/PulsTree.h"

#include "settings/Settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <vector>

// A named namespace keeps the using-directive below from reaching the files batched after this one.
namespace puls_file_test {
using namespace Puls;

namespace {

// Little-endian byte buffer with fields put at record offsets.
struct Rec {
    QByteArray b;
    explicit Rec(int size) : b(size, '\0') {}
    template <typename T> Rec& at(int off, T v)
    {
        qToLittleEndian<T>(v, b.data() + off);
        return *this;
    }
    Rec& f64(int off, double v) { quint64 u; std::memcpy(&u, &v, 8); return at<quint64>(off, u); }
    Rec& f32(int off, float v) { quint32 u; std::memcpy(&u, &v, 4); return at<quint32>(off, u); }
    Rec& text(int off, const char* s) { std::memcpy(b.data() + off, s, std::strlen(s)); return *this; }
    Rec& fill(int off, int n, char c) { std::memset(b.data() + off, c, size_t(n)); return *this; }
};

struct FileWriter {
    QByteArray out;
    explicit FileWriter(bool old)
    {
        out.append("eerT", 4);
        put(5);
        for (int s : {640, 144, old ? 1408 : 1728, old ? 288 : 352, 512})
            put(s);
    }
    void put(int32_t v) { char w[4]; qToLittleEndian<qint32>(v, w); out.append(w, 4); }
    void record(const Rec& r, int32_t children) { out.append(r.b); put(children); }
};

Rec RootRecord(int32_t version)
{
    Rec r(640);
    r.at<qint32>(0, version).at<qint32>(4, 0).text(8, "9.9z").text(40, "root text").text(120, "a comment")
        .f64(520, 12345.5).at<qint32>(528, 4096).at<qint16>(536, 7);
    for (int i = 0; i < 32; ++i) {
        r.at<qint16>(544 + 2 * i, qint16(i - 1));
        r.b[608 + i] = char(i % 3);
    }
    return r;
}

Rec GroupRecord()
{
    Rec r(144);
    r.text(4, "Exp-3").text(36, "group comment").at<qint32>(116, 3).at<qint32>(120, 1)
        .f64(128, 1.5).f64(136, 2.5);
    return r;
}

Rec SeriesRecord(bool old, uint8_t scanMode)
{
    Rec r(old ? 1408 : 1728);
    r.at<qint32>(0, 1).text(4, "IV").text(36, "series comment").at<qint32>(116, 1).at<qint32>(120, 1)
        .at<qint32>(124, 1).at<qint32>(128, 2).at<qint32>(132, 3).f64(136, 100.25).f64(144, -7.0)
        .text(152, "Temp").text(184, "C").text(312, "Method").f64(344, 1.0).f64(368, 4.0)
        .fill(472, 400, '\x5a').text(872, "someone").text(952, "Aux1").f64(1120, 5.0)
        .text(1152, "Aux5");
    // Scan block at 1312: tag, mode 3 fields.
    r.text(1312, "SCAN").at<quint8>(1316, 1).at<quint8>(1317, scanMode).at<quint8>(1318, 2)
        .f32(1320, 1.5f).f32(1324, 2.5f).f32(1328, 3.5f).f32(1332, 0.25f).f32(1336, 0.5f)
        .f32(1340, 10.0f).f32(1344, 11.0f).f32(1348, 12.0f).f32(1352, 13.0f).f32(1356, 14.0f)
        .f32(1372, -1.0f).f32(1376, -2.0f).f32(1380, -3.0f);
    if (!old)
        r.text(1408, "User3").text(1440, "mV").text(1688, "User10");
    return r;
}

Rec SweepRecord(bool old)
{
    Rec r(old ? 288 : 352);
    r.text(4, "sw").at<qint32>(36, 77).at<qint32>(40, 2).at<qint32>(44, 1).f64(48, 3.25).f64(56, 4.5)
        .f64(64, 1.0).f64(72, 2.0).f64(80, 3.0).f64(88, 4.0).f64(96, 37.0).at<qint32>(104, -5)
        .at<qint32>(108, 6).at<qint16>(112, 0x1234).at<qint16>(114, 9).at<qint16>(116, 0x55);
    for (int i = 0; i < 16; ++i)
        r.f64(160 + 8 * i, i * 0.5);
    if (!old)
        for (int i = 0; i < 8; ++i)
            r.f64(288 + 8 * i, 100.0 + i);
    return r;
}

Rec TraceRecord()
{
    Rec r(512);
    r.text(4, "Imon").at<qint32>(36, 1).at<qint32>(40, 256).at<qint32>(44, 1000).at<qint32>(48, 2)
        .at<qint32>(52, 1).at<qint32>(56, 0).at<qint32>(60, 0).at<qint16>(64, 1).at<quint8>(66, 0)
        .at<quint8>(67, 3).at<quint8>(68, 3).at<quint8>(69, 1).at<quint8>(70, 0).at<quint8>(71, 1)
        .f64(72, 1e-12).f64(80, 0.0).f64(88, 1e-3).text(96, "A").f64(104, 2e-5).text(120, "s")
        .f64(128, 1.0).f64(144, 3000.0).at<qint32>(216, 1).at<quint8>(220, 1).at<quint8>(221, 1)
        .at<qint16>(222, 0).f64(224, -1.0).f64(232, 1.0).at<qint32>(240, 0).at<qint32>(244, 4)
        .f64(248, 1.25).f64(256, 2.25).f64(264, 4.25).at<qint32>(272, 0x1234567).f64(280, 3.25)
        .at<qint32>(288, 8).at<qint32>(300, 9).f64(384, 1.0).f64(408, -0.07).at<qint32>(416, 0)
        .text(440, "KCl").text(472, "Ringer").f64(504, 0.5);
    return r;
}

QByteArray PulFile(bool old, uint8_t scanMode = 3, int32_t version = -1)
{
    FileWriter w(old);
    w.record(RootRecord(version >= 0 ? version : old ? 9 : 1000), 1);
    w.record(GroupRecord(), 1);
    w.record(SeriesRecord(old, scanMode), 1);
    w.record(SweepRecord(old), 1);
    w.record(TraceRecord(), 0);
    return w.out;
}

// The records of the first node of every level, as they lie in memory.
QByteArray FirstRecords(Tree& t)
{
    QByteArray all;
    TreeNode n = t.rootNode();
    for (int level = 0; n; ++level, n = Tree::firstChild(n))
        all.append(static_cast<const char*>(n), t.level(level)->memorySize());
    return all;
}

class PulsFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QCoreApplication::setApplicationVersion(QStringLiteral("9.9z"));
        Settings::values().shownTraces = 0;   // no slot comparison in these tests
        tree = new PulsTree("Pul", nullptr);
        QObject::connect(tree, &Tree::sigMess, [this](const QString& m) { messages << m; });
        QObject::connect(tree, &Tree::sigCrit, [this](const QString& m) { messages << m; });
    }
    void TearDown() override { delete tree; }
    QString write(const QByteArray& bytes, const char* name = "in.pul")
    {
        const QString path = dir.filePath(QLatin1String(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    TreeNode node(int level)
    {
        TreeNode n = tree->rootNode();
        for (int i = 0; i < level; ++i)
            n = Tree::firstChild(n);
        return n;
    }
    QTemporaryDir dir;
    PulsTree* tree = nullptr;
    QStringList messages;
};

TEST_F(PulsFileTest, CurrentFileReadsAndSavesTheSameBytes)
{
    const QByteArray original = PulFile(false);
    ASSERT_TRUE(tree->openTreeFile(nullptr, write(original))) << messages.join('\n').toStdString();
    EXPECT_EQ(tree->converted, 0);
    const RootRec* r = root(node(0));
    EXPECT_EQ(r->Version, 1000);
    EXPECT_EQ(r->MaxSamplePoints, 4096);
    EXPECT_EQ(FieldText(r->Comment), "a comment");
    const SeriesRec* s = series(node(2));
    EXPECT_EQ(s->AmplStateSeries, 2);
    EXPECT_EQ(s->MethodIndex, 3);
    EXPECT_EQ(s->StimIndex, 2);   // the first sweep's StimCount
    EXPECT_EQ(s->Scan.ScanMode, 3);
    EXPECT_DOUBLE_EQ(s->Scan.XOrigin, 1.5);
    EXPECT_DOUBLE_EQ(s->Scan.YIncrement3D, 14.0);
    EXPECT_EQ(FieldText(s->UserParamDescr[9].Name), "User10");
    const SweepRec* w = sweep(node(3));
    EXPECT_DOUBLE_EQ(w->UserValue[9], 107.0);
    EXPECT_EQ(w->DigitalIn, 0x1234);
    const TraceRec* t = trace(node(4));
    EXPECT_EQ(t->DataPoints, 1000);
    EXPECT_EQ(t->TcKind, 3);
    EXPECT_DOUBLE_EQ(t->ScaleFactor, 1e-12);
    EXPECT_DOUBLE_EQ(t->RawOffset, 0.5);
    EXPECT_EQ(FieldText(t->ExternalSolutionName), "Ringer");
    EXPECT_EQ(tree->largestTraceBytes, 2000);

    const QString out = dir.filePath(QStringLiteral("out.pul"));
    ASSERT_TRUE(tree->save(out));
    EXPECT_EQ(read(out), original);
}

TEST_F(PulsFileTest, FillersAndForeignScanFieldsAreWrittenAsZeros)
{
    QByteArray bytes = PulFile(false, 0);
    const int series = 8 + 20 + 640 + 4 + 144 + 4;
    const int trace = series + 1728 + 4 + 352 + 4;
    bytes[series + 240] = 'x';            // series filler
    bytes[trace + 320] = 'y';             // trace filler
    ASSERT_TRUE(tree->openTreeFile(nullptr, write(bytes)));
    const ScanParams& scan = Puls::series(node(2))->Scan;
    EXPECT_EQ(scan.ScanMode, 0);
    EXPECT_DOUBLE_EQ(scan.XOrigin, 1.5);
    EXPECT_DOUBLE_EQ(scan.ZStart, -3.0);
    EXPECT_EQ(scan.ScanAxis, 0);
    EXPECT_DOUBLE_EQ(scan.XSlope, 0.0);
    EXPECT_DOUBLE_EQ(scan.Frequency, 0.0);
    const QString out = dir.filePath(QStringLiteral("out.pul"));
    ASSERT_TRUE(tree->save(out));
    const QByteArray saved = read(out);
    EXPECT_EQ(saved[series + 240], '\0');
    EXPECT_EQ(saved[trace + 320], '\0');
    // Mode 0 keeps only tag, mode, origins and starts of the scan block.
    EXPECT_EQ(saved.mid(series + 1312 + 20, 40), QByteArray(40, '\0'));
    EXPECT_EQ(saved.mid(series + 1312 + 8, 12), bytes.mid(series + 1312 + 8, 12));
    // The amplifier-state block travels with its flag.
    EXPECT_EQ(saved.mid(series + 472, 400), QByteArray(400, '\x5a'));
}

TEST_F(PulsFileTest, OldFileIsConvertedAndSavedAtCurrentSizes)
{
    ASSERT_TRUE(tree->openTreeFile(nullptr, write(PulFile(true)))) << messages.join('\n').toStdString();
    EXPECT_EQ(tree->converted, 1);
    EXPECT_EQ(root(node(0))->Version, 9);
    EXPECT_EQ(FieldText(series(node(2))->UserParamDescr[2].Name), "");
    EXPECT_DOUBLE_EQ(sweep(node(3))->UserValue[2], 0.0);
    EXPECT_DOUBLE_EQ(sweep(node(3))->SweepValues[15], 7.5);
    const QString out = dir.filePath(QStringLiteral("out.pul"));
    ASSERT_TRUE(tree->save(out));
    const QByteArray saved = read(out);
    EXPECT_EQ(saved.size(), PulFile(false).size());
    EXPECT_EQ(qFromLittleEndian<qint32>(saved.constData() + 16), 1728);
    EXPECT_EQ(qFromLittleEndian<qint32>(saved.constData() + 20), 352);
    EXPECT_EQ(qFromLittleEndian<qint32>(saved.constData() + 28), 1000);   // root version word

    PulsTree again("Pul", nullptr);
    ASSERT_TRUE(again.openTreeFile(nullptr, out));
    EXPECT_EQ(again.converted, 0);
}

// Node memory is recycled from tree to tree: a record read into memory that an earlier tree
// filled and freed must be the same, byte for byte, as one read into fresh memory, also in
// the fields a file does not hold (older layouts, in-memory fields such as sample buffers).
TEST_F(PulsFileTest, RecordsReadIntoRecycledNodesEqualFreshOnes)
{
    const QString current = write(PulFile(false), "current.pul");
    const QString old = write(PulFile(true), "old.pul");
    for (const QString& path : {current, old}) {
        SCOPED_TRACE(path.toStdString());
        QByteArray fresh;
        {
            PulsTree first("Pul", nullptr);
            ASSERT_TRUE(first.openTreeFile(nullptr, path));
            fresh = FirstRecords(first);
        }
        for (int round = 0; round < 3; ++round) {
            {
                // Nodes of every level, scribbled over and freed with their tree.
                PulsTree scratch("Pul", nullptr);
                TreeNode parent = nullptr;
                for (int level = 0; level < 5; ++level) {
                    TreeNode first = nullptr;
                    for (int k = 0; k < (level ? 50 : 1); ++k) {
                        TreeNode n = scratch.newNode(parent);
                        ASSERT_NE(n, nullptr);
                        // The record only: the tree's own links lie in front of it.
                        std::memset(n, 0xA5, size_t(scratch.level(level)->memorySize()));
                        first = first ? first : n;
                    }
                    parent = first;
                }
            }
            PulsTree again("Pul", nullptr);
            ASSERT_TRUE(again.openTreeFile(nullptr, path));
            EXPECT_EQ(FirstRecords(again), fresh) << "round " << round;
        }
    }
}

// A load's nodes lie in blocks that the next load reuses: every byte of a record that its reader
// leaves (gaps between fields, the memory-only part) must come out as it does in fresh memory.
TEST_F(PulsFileTest, RecordsLoadedOverAScribbledLoadEqualFreshOnes)
{
    const QString path = write(PulFile(false), "current.pul");
    QByteArray fresh;
    {
        PulsTree first("Pul", nullptr);
        ASSERT_TRUE(first.openTreeFile(nullptr, path));
        fresh = FirstRecords(first);
    }
    for (int round = 0; round < 3; ++round) {
        {
            PulsTree loaded("Pul", nullptr);
            ASSERT_TRUE(loaded.openTreeFile(nullptr, path));
            TreeNode n = loaded.rootNode();
            for (int level = 0; n; ++level, n = Tree::firstChild(n))
                std::memset(n, 0xA5, size_t(loaded.level(level)->memorySize()));
        }   // its blocks go back, scribbled
        PulsTree again("Pul", nullptr);
        ASSERT_TRUE(again.openTreeFile(nullptr, path));
        EXPECT_EQ(FirstRecords(again), fresh) << "round " << round;
    }
}

// The tree learns the largest trace and any interleaving of each file it reads, not only of
// the first one.
TEST_F(PulsFileTest, EachFileReportsItsLargestTraceAndInterleaving)
{
    auto file = [](std::initializer_list<int32_t> points, bool interleaved) {
        FileWriter w(false);
        w.record(RootRecord(1000), 1);
        w.record(GroupRecord(), 1);
        w.record(SeriesRecord(false, 3), 1);
        w.record(SweepRecord(false), int32_t(points.size()));
        for (int32_t p : points) {
            Rec t = TraceRecord();
            t.at<qint32>(44, p).at<qint32>(292, interleaved ? 4 : 0);   // 16-bit samples
            w.record(t, 0);
        }
        return w.out;
    };
    struct Case {
        std::initializer_list<int32_t> points;
        bool interleaved;
        int64_t largest;
    };
    const Case cases[] = {
        {{100, 3000, 500}, true, 6000},
        {{700, 200}, true, 1400},
        {{50}, false, 100},
        {{50, 4000}, true, 8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.largest);
        tree->reset();
        ASSERT_TRUE(tree->openTreeFile(nullptr, write(file(c.points, c.interleaved), "t.pul")))
            << messages.join('\n').toStdString();
        EXPECT_EQ(tree->largestTraceBytes, c.largest);
        EXPECT_EQ(tree->noInterleave, c.interleaved ? 0 : 1);
    }
}

// Every stored field of a trace record by its documented offset, and the two stored spans that
// are not read (a check word and a reserved block).
struct TraceField {
    const char* name;
    size_t memory;   // where the field lies in the record in memory
    int size;
    int stored;      // where it lies in the stored record
    bool text;
};
#define TRACE_FIELD(f, at) {#f, offsetof(TraceRec, f), int(sizeof(TraceRec::f)), at, false}
#define TRACE_TEXT(f, at) {#f, offsetof(TraceRec, f), int(sizeof(TraceRec::f)), at, true}
const TraceField kTraceFields[] = {
    TRACE_FIELD(Mark, 0), TRACE_TEXT(Label, 4), TRACE_FIELD(TraceCount, 36), TRACE_FIELD(FileOffset, 40),
    TRACE_FIELD(DataPoints, 44), TRACE_FIELD(InternalSolution, 48), TRACE_FIELD(AverageCount, 52),
    TRACE_FIELD(LeakTraceId, 56), TRACE_FIELD(LeakTraces, 60), TRACE_FIELD(DataKind, 64),
    TRACE_FIELD(UseXStart, 66), TRACE_FIELD(TcKind, 67), TRACE_FIELD(RecordingMode, 68),
    TRACE_FIELD(AmplifierIndex, 69), TRACE_FIELD(DataFormat, 70), TRACE_FIELD(Abscissa, 71),
    TRACE_FIELD(DataFactor, 72), TRACE_FIELD(TimeOffset, 80), TRACE_FIELD(ZeroOffset, 88),
    TRACE_TEXT(YUnit, 96), TRACE_FIELD(XInterval, 104), TRACE_FIELD(XStart, 112), TRACE_TEXT(XUnit, 120),
    TRACE_FIELD(YRange, 128), TRACE_FIELD(YOffset, 136), TRACE_FIELD(Bandwidth, 144),
    TRACE_FIELD(PipetteResistance, 152), TRACE_FIELD(CellPotential, 160), TRACE_FIELD(SealResistance, 168),
    TRACE_FIELD(CSlow, 176), TRACE_FIELD(GSeries, 184), TRACE_FIELD(RsValue, 192), TRACE_FIELD(LeakComp, 200),
    TRACE_FIELD(MConductance, 208), TRACE_FIELD(DAChannel, 216), TRACE_FIELD(YRangeValid, 220),
    TRACE_FIELD(AdcMode, 221), TRACE_FIELD(AdcChannel, 222), TRACE_FIELD(YMin, 224), TRACE_FIELD(YMax, 232),
    TRACE_FIELD(SourceChannel, 240), TRACE_FIELD(ExternalSolution, 244), TRACE_FIELD(TraceValue1, 248),
    TRACE_FIELD(TraceValue2, 256), TRACE_FIELD(TraceValue4, 264), TRACE_FIELD(DataChecksum, 272),
    TRACE_FIELD(TraceValue3, 280), TRACE_FIELD(TraceInt1, 288), TRACE_FIELD(InterleaveSize, 292),
    TRACE_FIELD(InterleaveSkip, 296), TRACE_FIELD(TraceInt2, 300), TRACE_FIELD(XPosition, 384),
    TRACE_FIELD(YPosition, 392), TRACE_FIELD(ZPosition, 400), TRACE_FIELD(Holding, 408),
    TRACE_FIELD(TcEnumerator, 416), TRACE_FIELD(XTraceId, 420), TRACE_FIELD(InternalSolutionValue, 424),
    TRACE_FIELD(ExternalSolutionValue, 432), TRACE_TEXT(InternalSolutionName, 440),
    TRACE_TEXT(ExternalSolutionName, 472), TRACE_FIELD(RawOffset, 504),
};
#undef TRACE_FIELD
#undef TRACE_TEXT
constexpr int kCheckWordAt = 276;
constexpr int kReservedAt = 304;
constexpr int kReservedSize = 80;

// The stored value of a field as the byte order of the file gives it, as unsigned bits.
quint64 StoredBits(const char* p, int size)
{
    switch (size) {
    case 1: return quint8(*p);
    case 2: return qFromLittleEndian<quint16>(p);
    case 4: return qFromLittleEndian<quint32>(p);
    default: return qFromLittleEndian<quint64>(p);
    }
}
quint64 MemoryBits(const char* p, int size)
{
    quint8 b1; quint16 b2; quint32 b4; quint64 b8;
    switch (size) {
    case 1: std::memcpy(&b1, p, 1); return b1;
    case 2: std::memcpy(&b2, p, 2); return b2;
    case 4: std::memcpy(&b4, p, 4); return b4;
    default: std::memcpy(&b8, p, 8); return b8;
    }
}

// Loaded trace records hold every stored field bit for bit where its name says, whatever its
// bits (NaNs with payloads, negative zero, infinities, denormals, random bytes), and the rest of
// the record as a field-by-field reading leaves it: the unread spans and the memory-only part
// zero, the scale factor the stored data factor. A save gives the stored bytes back.
TEST_F(PulsFileTest, TraceRecordsLoadBitForBitAsStored)
{
    // The fields and the two unread spans cover the stored record once, byte for byte.
    {
        std::vector<int> cover(kTraceDiskSize, 0);
        for (const TraceField& f : kTraceFields)
            for (int k = 0; k < f.size; ++k)
                ++cover[size_t(f.stored + k)];
        for (int k = 0; k < 4; ++k)
            ++cover[size_t(kCheckWordAt + k)];
        for (int k = 0; k < kReservedSize; ++k)
            ++cover[size_t(kReservedAt + k)];
        ASSERT_EQ(cover, std::vector<int>(kTraceDiskSize, 1));
    }
    const quint64 kOddBits[] = {0x7ff0000000000001ull, 0xfff8000000000123ull, 0x8000000000000000ull,
                                0x7ff0000000000000ull, 0xfff0000000000000ull, 0x000fffffffffffffull,
                                0x0000000000000001ull, 0xffffffffffffffffull};
    std::mt19937 rng(182);
    constexpr int kSweeps = 3;
    constexpr int kTraces = 6;
    std::vector<QByteArray> stored;
    FileWriter w(false);
    FileWriter saved(false);
    for (FileWriter* f : {&w, &saved}) {
        f->record(RootRecord(1000), 1);
        f->record(GroupRecord(), 1);
        f->record(SeriesRecord(false, 3), kSweeps);
    }
    for (int s = 0; s < kSweeps; ++s) {
        w.record(SweepRecord(false), kTraces);
        saved.record(SweepRecord(false), kTraces);
        for (int t = 0; t < kTraces; ++t) {
            Rec r(kTraceDiskSize);
            for (char& c : r.b)
                c = char(rng());
            // A few records hold the odd bit patterns in every 8-byte field.
            if ((s * kTraces + t) % 4 == 1) {
                int k = s + t;
                for (const TraceField& f : kTraceFields)
                    if (f.size == 8)
                        r.at<quint64>(f.stored, kOddBits[size_t(k++) % 8]);
            }
            // Small sample counts: a record's announcement of its bytes stays plausible.
            r.at<qint32>(44, qint32(rng() % 100000)).at<quint8>(70, quint8(rng() % 4));
            stored.push_back(r.b);
            w.record(r, 0);
            // The check word and the reserved block are never read: a save writes them as zeros.
            r.at<qint32>(kCheckWordAt, 0).fill(kReservedAt, kReservedSize, '\0');
            saved.record(r, 0);
        }
    }
    const QString path = write(w.out, "traces.pul");
    for (int round = 0; round < 2; ++round) {   // the second into the first load's freed memory
        ASSERT_TRUE(tree->openTreeFile(nullptr, path)) << messages.join('\n').toStdString();
        TreeNode sweepNode = node(3);
        for (int s = 0; s < kSweeps; ++s, sweepNode = Tree::nextAtLevel(sweepNode)) {
            ASSERT_NE(sweepNode, nullptr);
            ASSERT_EQ(Tree::childCount(sweepNode), kTraces);
            for (int t = 1; t <= kTraces; ++t) {
                SCOPED_TRACE(testing::Message() << "round " << round << ", sweep " << s << ", trace " << t);
                const char* bytes = stored[size_t(s * kTraces + t - 1)].constData();
                const auto* r = static_cast<const char*>(Tree::childNode(sweepNode, t));
                for (const TraceField& f : kTraceFields) {
                    if (f.text)
                        EXPECT_EQ(QByteArray(r + f.memory, f.size), QByteArray(bytes + f.stored, f.size)) << f.name;
                    else
                        EXPECT_EQ(MemoryBits(r + f.memory, f.size), StoredBits(bytes + f.stored, f.size)) << f.name;
                }
                // Everything else of the record: zero but the scale factor.
                QByteArray rest(int(sizeof(TraceRec)), '\0');
                for (const TraceField& f : kTraceFields)
                    std::memcpy(rest.data() + f.memory, r + f.memory, size_t(f.size));
                const TraceRec* tr = reinterpret_cast<const TraceRec*>(r);
                EXPECT_EQ(MemoryBits(reinterpret_cast<const char*>(&tr->ScaleFactor), 8),
                          MemoryBits(reinterpret_cast<const char*>(&tr->DataFactor), 8));
                std::memcpy(rest.data() + offsetof(TraceRec, ScaleFactor), &tr->ScaleFactor, 8);
                EXPECT_EQ(QByteArray(r, int(sizeof(TraceRec))), rest);
            }
        }
        const QString out = dir.filePath(QStringLiteral("out.pul"));
        ASSERT_TRUE(tree->save(out));
        EXPECT_EQ(read(out), saved.out);
    }
    // A file cut inside a trace record is refused as before; the tree in memory stays.
    const TreeNode before = tree->rootNode();
    messages.clear();
    const QString cut = write(w.out.left(w.out.size() - 4 - kTraceDiskSize / 2), "cut.pul");
    EXPECT_FALSE(tree->openTreeFile(nullptr, cut));
    EXPECT_TRUE(messages.join('\n').contains(QStringLiteral("error loading record at level 4")))
        << messages.join('\n').toStdString();
    EXPECT_TRUE(messages.join('\n').contains(QStringLiteral("Error loading file: ") + cut));
    EXPECT_EQ(tree->rootNode(), before);
}

// Sweep records alike, in both stored layouts: every stored field where its name says, the rest
// of the record zero (the user values 2 to 9 that the older layout lacks among them).
TEST_F(PulsFileTest, SweepRecordsLoadBitForBitAsStored)
{
    std::vector<TraceField> fields = {
        {"Mark", offsetof(SweepRec, Mark), 4, 0, false}, {"Label", offsetof(SweepRec, Label), 32, 4, true},
        {"SweepWord", offsetof(SweepRec, SweepWord), 4, 36, false},
        {"StimCount", offsetof(SweepRec, StimCount), 4, 40, false},
        {"SweepCount", offsetof(SweepRec, SweepCount), 4, 44, false},
        {"Time", offsetof(SweepRec, Time), 8, 48, false}, {"Timer", offsetof(SweepRec, Timer), 8, 56, false},
        {"UserValue[0]", offsetof(SweepRec, UserValue), 8, 64, false},
        {"UserValue[1]", offsetof(SweepRec, UserValue) + 8, 8, 72, false},
        {"PipettePressure", offsetof(SweepRec, PipettePressure), 8, 80, false},
        {"RmsNoise", offsetof(SweepRec, RmsNoise), 8, 88, false},
        {"Temperature", offsetof(SweepRec, Temperature), 8, 96, false},
        {"SweepInt1", offsetof(SweepRec, SweepInt1), 4, 104, false},
        {"SweepInt2", offsetof(SweepRec, SweepInt2), 4, 108, false},
        {"DigitalIn", offsetof(SweepRec, DigitalIn), 2, 112, false},
        {"SweepShort", offsetof(SweepRec, SweepShort), 2, 114, false},
        {"DigitalOut", offsetof(SweepRec, DigitalOut), 2, 116, false},
    };
    for (int i = 0; i < 16; ++i)
        fields.push_back({"SweepValues", offsetof(SweepRec, SweepValues) + 8 * size_t(i), 8, 160 + 8 * i, false});
    std::vector<TraceField> newer;
    for (int i = 2; i < 10; ++i)
        newer.push_back({"UserValue", offsetof(SweepRec, UserValue) + 8 * size_t(i), 8, 288 + 8 * (i - 2), false});
    constexpr int kUnreadAt = 118;     // a reserved span and the check word, up to the sweep values
    constexpr int kUnreadEnd = 160;

    std::mt19937 rng(1182);
    constexpr int kSweeps = 5;
    for (const bool old : {false, true}) {
        SCOPED_TRACE(old ? "older layout" : "current layout");
        const int size = old ? kSweepOldDiskSize : kSweepDiskSize;
        std::vector<QByteArray> stored;
        FileWriter w(old);
        FileWriter saved(old);
        for (FileWriter* f : {&w, &saved}) {
            f->record(RootRecord(old ? 9 : 1000), 1);
            f->record(GroupRecord(), 1);
            f->record(SeriesRecord(old, 3), kSweeps);
        }
        for (int s = 0; s < kSweeps; ++s) {
            Rec r(size);
            for (char& c : r.b)
                c = char(rng());
            stored.push_back(r.b);
            w.record(r, 0);
            r.fill(kUnreadAt, kUnreadEnd - kUnreadAt, '\0');
            saved.record(r, 0);
        }
        const QString path = write(w.out, "sweeps.pul");
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(tree->openTreeFile(nullptr, path)) << messages.join('\n').toStdString();
            EXPECT_EQ(tree->converted, old ? 1 : 0);
            ASSERT_EQ(Tree::childCount(node(2)), kSweeps);
            for (int s = 1; s <= kSweeps; ++s) {
                SCOPED_TRACE(testing::Message() << "round " << round << ", sweep " << s);
                const char* bytes = stored[size_t(s - 1)].constData();
                const auto* r = static_cast<const char*>(Tree::childNode(node(2), s));
                QByteArray expected(int(sizeof(SweepRec)), '\0');
                std::vector<TraceField> all = fields;
                if (!old)
                    all.insert(all.end(), newer.begin(), newer.end());
                for (const TraceField& f : all) {
                    if (f.text)
                        EXPECT_EQ(QByteArray(r + f.memory, f.size), QByteArray(bytes + f.stored, f.size)) << f.name;
                    else
                        EXPECT_EQ(MemoryBits(r + f.memory, f.size), StoredBits(bytes + f.stored, f.size)) << f.name;
                    std::memcpy(expected.data() + f.memory, r + f.memory, size_t(f.size));
                }
                EXPECT_EQ(QByteArray(r, int(sizeof(SweepRec))), expected);
            }
            if (!old) {
                const QString out = dir.filePath(QStringLiteral("out.pul"));
                ASSERT_TRUE(tree->save(out));
                EXPECT_EQ(read(out), saved.out);
            }
        }
    }
}

TEST_F(PulsFileTest, RefusesUnknownVersionsAndMismatchedSizes)
{
    ASSERT_FALSE(tree->openTreeFile(nullptr, write(PulFile(false, 3, 8), "v8.pul")));
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.last().contains(QStringLiteral("Tree version mismatch: 8, expected 1000")))
        << messages.last().toStdString();
    // Version 1000 with the old sizes: the records do not match what the version reads.
    QByteArray mixed = PulFile(true);
    const char v1000[4] = {char(0xe8), char(0x03), 0, 0};
    mixed.replace(28, 4, v1000, 4);
    EXPECT_FALSE(tree->openTreeFile(nullptr, write(mixed, "mixed.pul")));
    EXPECT_EQ(tree->rootNode(), nullptr);
}

TEST_F(PulsFileTest, ChildCountsBeyondTheFileAreRefused)
{
    // The root's count of groups follows the 28-byte header and the root record.
    const int countAt = 28 + kRootDiskSize;
    for (const qint32 count : {2, 1000, 0x7fffffff}) {
        QByteArray bad = PulFile(false);
        const char word[4] = {char(count & 0xff), char((count >> 8) & 0xff), char((count >> 16) & 0xff),
                              char((count >> 24) & 0xff)};
        bad.replace(countAt, 4, word, 4);
        EXPECT_FALSE(tree->openTreeFile(nullptr, write(bad, "count.pul"))) << count;
        EXPECT_EQ(tree->rootNode(), nullptr) << count;
    }
    // The intact file still reads after the refusals.
    EXPECT_TRUE(tree->openTreeFile(nullptr, write(PulFile(false), "good.pul")));
}

TEST_F(PulsFileTest, MutatedFilesAreRefusedOrReadWithoutCrash)
{
    const QByteArray good = PulFile(false);
    for (int cut = 0; cut < good.size(); cut += 37)
        EXPECT_FALSE(tree->openTreeFile(nullptr, write(good.left(cut), "cut.pul"))) << cut;
    std::mt19937 rng(15);
    for (int round = 0; round < 300; ++round) {
        QByteArray bad = good;
        const int flips = 1 + int(rng() % 4);
        for (int i = 0; i < flips; ++i) {
            const int at = int(rng() % uint32_t(bad.size()));
            bad[at] = char(bad[at] ^ char(1 << (rng() % 8)));
        }
        PulsTree t("Pul", nullptr);
        t.openTreeFile(nullptr, write(bad, "flip.pul"));   // may read; must not crash
    }
}

} // namespace
}  // namespace puls_file_test

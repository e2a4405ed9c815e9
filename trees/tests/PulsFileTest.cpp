// Recording-tree files: an independent writer lays out a ".pul" file byte by byte from the
// documented record layouts; the tree must read it and write the same bytes back.
#include "trees/PulsTree.h"

#include "settings/Settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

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

/*
 * Makes bundle files through the program's own classes, then checks their raw bytes against values
 * that can be computed again. BundleFixture sets up settings, scratch buffer and message links
 * before it builds the bundle; its makePacked creates a file, lets Recorder add series and sweeps,
 * and closes it. CheckSweeps takes a sweep's tag from the tree, finds its samples at the stored
 * file offsets and compares them with Sample, the formula Recorder wrote them from. Messages from
 * the bundle gather in g_lines, which SetUp empties.
 */
#pragma once
// Shared pieces of the bundle tests: an independent reader of the bundle header and of tree
// images (from the documented layouts), and a recorder that appends sweeps the way the
// acquisition does.
#include "trees/Bundle.h"
#include "trees/AmpTree.h"
#include "trees/PulsTree.h"
#include "base/ArrayPrims.h"

#include "settings/Settings.h"
#include "app/Alert.h"
#include "app/tests/ModalHelpers.h"

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

#include <QFile>
#include <QStringList>
#include <QtEndian>

#include <cstring>
#include <functional>
#include <vector>

namespace BundleKit {

// Writes little-endian bytes whatever the host's order. Four bytes must exist at off, so that the
// array keeps its length.
inline void Put32(QByteArray& b, int64_t off, int32_t v)
{
    char w[4];
    qToLittleEndian<qint32>(v, w);
    b.replace(int(off), 4, w, 4);
}

inline int32_t I32(const QByteArray& b, int64_t off) { return qFromLittleEndian<qint32>(b.constData() + off); }

struct Item {
    int32_t start = 0;
    int32_t length = 0;
    QByteArray ext;
};

struct Header {
    QByteArray signature;
    int32_t itemCount = 0;
    uint8_t littleEndian = 0;
    int8_t fileKind = 0;
    int32_t version = 0;
    int32_t protectedFlag = 0;
    Item items[12];
};

inline Header ParseHeader(const QByteArray& file)
{
    Header h;
    // A file under 256 bytes gives the default header, with an empty signature and no items. The
    // twelve entries end at 64 + 12 * 16 = 256, so past this test the reads below stay inside the
    // file.
    if (file.size() < 256)
        return h;
    h.signature = QByteArray(file.constData(), int(qstrnlen(file.constData(), 8)));
    h.itemCount = I32(file, 48);
    h.littleEndian = uint8_t(file[52]);
    h.fileKind = int8_t(file[53]);
    h.version = I32(file, 56);
    h.protectedFlag = I32(file, 60);
    for (int k = 0; k < 12; ++k) {
        const int o = 64 + 16 * k;
        h.items[k].start = I32(file, o);
        h.items[k].length = I32(file, o + 4);
        h.items[k].ext = QByteArray(file.constData() + o + 8, int(qstrnlen(file.constData() + o + 8, 8)));
    }
    return h;
}

// Walks a tree image: "eerT", level count, sizes, records pre-order each followed by its child
// count. Answers the image's byte length, or -1 when it is not a whole image.
inline int64_t TreeImageLength(const QByteArray& b, int64_t start, int64_t limit, int* records = nullptr)
{
    // limit is an end position in b, not a length, and must not exceed b.size().
    if (start + 8 > limit || std::memcmp(b.constData() + start, "eerT", 4) != 0)
        return -1;
    const int32_t levels = I32(b, start + 4);
    // The range test comes first, so a wild level count neither overflows 4 * levels nor sizes the
    // vector. With 5 levels the sizes take 20 bytes and the root record begins at start + 28.
    if (levels < 1 || levels > 10 || start + 8 + 4 * levels > limit)
        return -1;
    std::vector<int32_t> sizes(static_cast<size_t>(levels));
    for (int i = 0; i < levels; ++i)
        sizes[size_t(i)] = I32(b, start + 8 + 4 * i);
    int64_t pos = start + 8 + 4 * levels;
    int count = 0;
    bool ok = true;
    std::function<void(int)> walk = [&](int level) {
        // The level is tested before it indexes sizes, which also stops records nested deeper than
        // the image declares. The extra 4 makes room for the child count behind the record.
        if (!ok || level >= levels || pos + sizes[size_t(level)] + 4 > limit) {
            ok = false;
            return;
        }
        pos += sizes[size_t(level)];
        const int32_t children = I32(b, pos);
        pos += 4;
        ++count;
        // Testing ok here ends the loop at the first failure, so a damaged, huge child count does
        // not run on.
        for (int32_t c = 0; ok && c < children; ++c)
            walk(level + 1);
    };
    walk(0);
    if (records)
        *records = count;
    return ok ? pos - start : -1;
}

// Returns nothing because the ASSERT macros need a void function. A failure ends this helper but
// not the calling test.
inline void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The sample value k of trace i in the sweep with the given tag.
inline int16_t Sample(int tag, int i, int k) { return int16_t((tag * 131 + i * 17 + k) % 30000); }

struct Recorder {
    int traces = 2;
    int samples = 64;
    int amplIndex = 1;   // -1: trace i gets index 2i
    std::vector<float> buffer;
    TreeNode series = nullptr;

    void prepareSettings()
    {
        Settings::values().maxSamplePoints = 1 << 20;
        Settings::values().maxFileBytes = int64_t(1) << 40;
        Settings::values().shownTraces = 8;
        Settings::values().notebookStore = false;
    }
    TreeNode newSeries(bool store = true)
    {
        series = PulsTree::NewSeries(PulsTree::LastGroup(), store);
        if (series)
            Puls::series(series)->AmplStateSeries = AmpBndl::NewSeries(true, 1);
        return series;
    }
    // Stores one sweep's traces and hands the sweep to the bundle; tag is written into the
    // samples and the sweep's label.
    TreeNode sweep(int tag, int32_t solution = 0)
    {
        TreeNode sw = PulsTree::NewSweep(series, 0);
        if (!sw)
            return nullptr;
        // This label ties a sweep to its expected samples: CheckSweeps reads the number back from
        // it.
        Puls::SetField(Puls::sweep(sw)->Label, QByteArray::number(tag));
        buffer.resize(size_t(samples));
        for (int i = 0; i < traces; ++i) {
            TreeNode t = PulsTree::NewTrace(sw, 0);
            Puls::TraceRec* r = Puls::trace(t);
            r->DataFormat = 0;
            r->DataFactor = r->ScaleFactor = 1.0;
            // Sample stays below 30000, so each value fits 16 bits and is exact as a float. Tag 3,
            // trace 1, point 5 gives 393 + 17 + 5 = 415.
            for (int k = 0; k < samples; ++k)
                buffer[size_t(k)] = float(Sample(tag, i, k));
            r->SampleBuffer = buffer.data();
            r->BufferBytes = int32_t(buffer.size() * 4);
            r->LoadedPoints = samples;
            r->DataPoints = samples;
            r->AmplifierIndex = uint8_t(amplIndex < 0 ? 2 * i : amplIndex);
            r->InternalSolution = solution;
            if (!PulsTree::StoreTrace(t, false))
                return nullptr;
            // The next trace refills the buffer and a later sweep may resize it, so the record
            // must not keep the pointer once its data is stored.
            r->SampleBuffer = nullptr;
            r->BufferBytes = 0;
        }
        Bundle::AppendSweep(Tree::parentNode(series), series, sw, false);
        return sw;
    }
};

// Every sweep of the recording tree with its tag, and whether all its samples in the file
// are the ones written.
struct SweepCheck {
    int tag;
    bool samplesRight;
};

inline std::vector<SweepCheck> CheckSweeps(const PulsTree* tree, const QByteArray& file)
{
    std::vector<SweepCheck> out;
    TreeNode root = tree->rootNode();
    // Tree children are numbered from 1, while Sample counts traces from 0, hence the i - 1 below.
    for (int32_t g = 1; g <= Tree::childCount(root); ++g) {
        TreeNode grp = Tree::childNode(root, g);
        for (int32_t s = 1; s <= Tree::childCount(grp); ++s) {
            TreeNode ser = Tree::childNode(grp, s);
            for (int32_t w = 1; w <= Tree::childCount(ser); ++w) {
                TreeNode sw = Tree::childNode(ser, w);
                const int tag = QByteArray(Puls::sweep(sw)->Label).toInt();
                bool right = Tree::childCount(sw) > 0;
                for (int32_t i = 1; i <= Tree::childCount(sw); ++i) {
                    const Puls::TraceRec* r = Puls::trace(Tree::childNode(sw, i));
                    for (int k = 0; right && k < r->DataPoints; ++k) {
                        const int64_t at = int64_t(r->FileOffset) + 2 * k;
                        // The file size is tested before the two bytes are read, so an offset past
                        // the end makes the sweep wrong.
                        right = at + 2 <= file.size()
                                && qFromLittleEndian<qint16>(file.constData() + at) == Sample(tag, i - 1, k);
                    }
                }
                out.push_back({tag, right});
            }
        }
    }
    return out;
}

inline QStringList g_lines;   // every note, error and critical line

inline void Click(QWidget* box, const QString& label)
{
    for (QPushButton* b : box->findChildren<QPushButton*>()) {
        if (b->text().trimmed() == label) {
            b->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << label.toStdString();
}

class BundleFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Alert::Create(); }

    void SetUp() override
    {
        g_lines.clear();
        rec.prepareSettings();
        ScratchBufferFree();
        ScratchBufferAlloc(1 << 20);
        Bundle::links() = Bundle::Links();
        Bundle::links().note = [](const QString& t) { g_lines << t; };
        Bundle::links().error = [](const QString& t) { g_lines << t; };
        Bundle::links().critical = [](const QString& t) { g_lines << t; };
        bundle.reset(new Bundle(nullptr));
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        // The bundle goes first, while the scratch buffer it was built after still exists.
        bundle.reset();
        ScratchBufferFree();
    }
    QString path(const char* name = "exp.dat") const { return dir.filePath(QString::fromLatin1(name)); }
    QString side(const QString& dat, const char* ext) const { return IOFiles::changeExtension(dat, ext); }
    bool has(const QString& line) const { return g_lines.contains(line); }

    // A packed bundle with the given number of series of `sweeps` sweeps each.
    void makePacked(const QString& p, int seriesCount, int sweeps, int tagBase = 0)
    {
        ASSERT_TRUE(bundle->createFile(p));
        for (int s = 0; s < seriesCount; ++s) {
            ASSERT_TRUE(rec.newSeries());
            // Tags step by 100 from series to series, so 2 series of 3 sweeps from base 0 give 0,
            // 1, 2, 100, 101, 102. More than 100 sweeps a series would repeat tags.
            for (int w = 0; w < sweeps; ++w)
                ASSERT_TRUE(rec.sweep(tagBase + s * 100 + w));
        }
        bundle->close();
    }
    // Reads the file anew and lists the tags in tree order; a sweep with wrong samples fails the
    // test but stays in the list.
    std::vector<int> tags() const
    {
        std::vector<int> out;
        for (const SweepCheck& c : CheckSweeps(bundle->pulsTree(), ReadAll(bundle->path()))) {
            EXPECT_TRUE(c.samplesRight) << c.tag;
            out.push_back(c.tag);
        }
        return out;
    }

    QTemporaryDir dir;
    Recorder rec;
    std::unique_ptr<Bundle> bundle;
};


} // namespace BundleKit

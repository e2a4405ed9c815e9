// The bundle's life: new file, appending, packing, unpacking for modification, review,
// removal of an empty bundle, header refusals, rebuild, merge, the notebook part and damaged
// files.
#include "BundleTestKit.h"

#include "trees/MarkTree.h"

#include <QCryptographicHash>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using namespace BundleKit;

namespace {

// Checks a packed file with an independent reader: part order, offsets and tree images.
void ExpectPacked(const QString& p)
{
    const QByteArray f = ReadAll(p);
    const Header h = ParseHeader(f);
    ASSERT_EQ(h.signature, QByteArray("DAT2"));
    EXPECT_EQ(h.itemCount, 10);
    EXPECT_EQ(h.littleEndian, 1);
    EXPECT_EQ(h.fileKind, 2);
    EXPECT_EQ(h.version, 1000);
    EXPECT_EQ(h.items[0].start, 256);
    EXPECT_EQ(h.items[0].ext, QByteArray(".dat"));
    // Physical order: raw, recording, stimulus, amplifier, solution, online analysis, marker.
    const int order[] = {0, 1, 2, 3, 4, 9, 7};
    const char* exts[] = {".dat", ".pul", ".pgf", ".amp", ".sol", ".onl", ".mrk"};
    int64_t end = 256;
    for (int i = 0; i < 7; ++i) {
        const Item& it = h.items[order[i]];
        SCOPED_TRACE(order[i]);
        EXPECT_EQ(it.start, end);
        EXPECT_EQ(it.ext, QByteArray(exts[i]));
        if (i > 0 && it.length > 0) {
            EXPECT_EQ(TreeImageLength(f, it.start, f.size()), it.length);
        }
        end = int64_t(it.start) + it.length;
    }
    EXPECT_GT(h.items[1].length, 0);
    EXPECT_GT(h.items[3].length, 0);
    EXPECT_GT(h.items[7].length, 0);
    EXPECT_LE(h.items[5].length, 0);   // no notebook written
    for (int k : {6, 8, 10, 11})
        EXPECT_EQ(h.items[k].length, 0);
    EXPECT_EQ(end, f.size());
}

TEST_F(BundleFixture, NewAppendPackModifyReview)
{
    const QString p = path();
    ASSERT_TRUE(bundle->createFile(p));
    EXPECT_EQ(ParseHeader(ReadAll(p)).signature, QByteArray("DAT1"));
    EXPECT_EQ(ParseHeader(ReadAll(p)).itemCount, 0);
    int stored = 0;
    for (int s = 0; s < 3; ++s) {
        ASSERT_TRUE(rec.newSeries());
        for (int w = 0; w < 3; ++w) {
            ASSERT_TRUE(rec.sweep(s * 100 + w));
            ++stored;
            // At every step the side files open and hold every sweep handed over.
            PulsTree check("Check", nullptr);
            ASSERT_TRUE(check.loadFile(side(p, ".pul")));
            EXPECT_EQ(int(CheckSweeps(&check, ReadAll(p)).size()), stored);
            for (const char* ext : {".pgf", ".amp", ".sol", ".onl", ".mrk"})
                EXPECT_TRUE(QFile::exists(side(p, ext))) << ext;
        }
    }
    EXPECT_EQ(bundle->ampTree()->rootChildCount(), 3);
    bundle->close();
    ExpectPacked(p);
    for (const char* ext : {".pul", ".pgf", ".amp", ".sol", ".onl", ".mrk", ".txt"})
        EXPECT_FALSE(QFile::exists(side(p, ext))) << ext;

    // Review writes nothing.
    const QByteArray before = ReadAll(p);
    ASSERT_TRUE(bundle->loadReview(p));
    EXPECT_EQ(tags(), (std::vector<int>{0, 1, 2, 100, 101, 102, 200, 201, 202}));
    EXPECT_EQ(bundle->ampTree()->rootChildCount(), 3);
    bundle->close();
    EXPECT_EQ(ReadAll(p), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"exp.dat"});

    // Modify unpacks: "DAT1" on disk with side files; more sweeps; close packs again.
    ASSERT_TRUE(bundle->loadModify(p));
    EXPECT_EQ(ParseHeader(ReadAll(p)).signature, QByteArray("DAT1"));
    for (const char* ext : {".pul", ".pgf", ".amp", ".sol", ".onl", ".mrk"})
        EXPECT_TRUE(QFile::exists(side(p, ext))) << ext;
    rec.series = Tree::lastChild(Tree::lastChild(bundle->pulsTree()->rootNode()));
    ASSERT_TRUE(rec.sweep(203));
    bundle->close();
    ExpectPacked(p);
    ASSERT_TRUE(bundle->loadReview(p));
    EXPECT_EQ(tags().size(), 10u);
    bundle->close();
}

TEST_F(BundleFixture, EmptyNewBundleLeavesNothing)
{
    for (bool withSeries : {false, true}) {
        ASSERT_TRUE(bundle->createFile(path()));
        if (withSeries) {
            ASSERT_TRUE(rec.newSeries(false));   // acquired without storing
        }
        bundle->close();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
        EXPECT_FALSE(bundle->isOpen());
    }
}

} // namespace

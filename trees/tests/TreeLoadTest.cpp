// Loading large trees: records decoded from memory beside records read from the stream, nodes
// of a load sharing blocks, and a loaded tree edited node by node afterwards.
#include "TestTree.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

// A named namespace keeps the using-directive below from reaching the files batched after this one.
namespace tree_load_test {
using namespace testtree;
// The test tree's levels, not the recording's of the same name that a file batched before may bring.
using testtree::GroupLevel;
using testtree::SweepLevel;

namespace {

// The test tree's group and sweep levels, their records decoded from one block each.
class BlockGroupLevel : public GroupLevel
{
public:
    using GroupLevel::GroupLevel;
    bool readRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        const char* block = readBlock(kGroupSize);
        if (!block)
            return false;
        RecordCursor c(block, kGroupSize);
        c >> group(n)->word;
        c.readRawData(group(n)->label, 32);
        c >> group(n)->number >> group(n)->time;
        return c.atEnd() && endRecord(kGroupSize);
    }
};

class BlockSweepLevel : public SweepLevel
{
public:
    explicit BlockSweepLevel(Tree* t) : SweepLevel(t, true) {}
    bool readRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        const char* block = readBlock(kSweepSize);
        if (!block)
            return false;
        RecordCursor c(block, kSweepSize);
        c >> sweep(n)->word >> sweep(n)->count >> sweep(n)->value >> trailingWord >> fillInt;
        return c.atEnd() && endRecord(kSweepSize);
    }
};

// Which levels decode their records from memory; the root always reads from the stream.
enum class Readers { Stream, BlockSweeps, BlockGroupsAndSweeps };

class LoadTree : public Tree
{
public:
    explicit LoadTree(Readers readers) : Tree("Load Tree")
    {
        addLevel(new RootLevel(this));
        if (readers == Readers::BlockGroupsAndSweeps)
            addLevel(new BlockGroupLevel(this));
        else
            addLevel(new GroupLevel(this));
        if (readers == Readers::Stream)
            addLevel(new SweepLevel(this, true));
        else
            addLevel(new BlockSweepLevel(this));
        addVersion(kVersion);
        newNode(nullptr);
    }
    bool load(const QString& path) override { return checkTreeFile(path); }

    TreeNode addGroup(int32_t number)
    {
        TreeNode g = newNode(rootNode());
        setNodeLabel(g, QByteArray("G") + QByteArray::number(number));
        group(g)->number = number;
        group(g)->time = number * 0.5;
        return g;
    }
    TreeNode addSweep(TreeNode g, int32_t count)
    {
        TreeNode s = newNode(g);
        sweep(s)->word = count & 1;   // every other sweep marked
        sweep(s)->count = count;
        sweep(s)->value = count * 0.25;
        return s;
    }
    void build(int groups, int sweeps)
    {
        setNodeLabel(rootNode(), "Root");
        for (int g = 0; g < groups; ++g) {
            TreeNode gn = addGroup(g);
            for (int s = 0; s < sweeps; ++s)
                addSweep(gn, g * sweeps + s);
        }
    }
};

// The same tree laid out by the independent writer.
QByteArray TreeBytes(int groups, int sweeps)
{
    FileBuilder b;
    b.header().rootRec("Root", 7, groups);
    for (int g = 0; g < groups; ++g) {
        const QByteArray label = QByteArray("G") + QByteArray::number(g);
        b.groupRec(0, label.constData(), g, g * 0.5, sweeps);
        for (int s = 0; s < sweeps; ++s) {
            const int32_t count = g * sweeps + s;
            b.sweepRec(count & 1, count, count * 0.25);
        }
    }
    return b.bytes;
}

// 100 groups of 100 sweeps: 285 kB, more than the reader holds in memory at a time, and nodes
// enough for several blocks.
constexpr int kGroups = 100;
constexpr int kSweeps = 100;

class TreeLoad : public ::testing::TestWithParam<Readers>
{
protected:
    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("in.tree"))
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QByteArray saved(Tree& tree, const QString& name)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(tree.save(path));
        tree.closeFile();
        return read(path);
    }
    QTemporaryDir dir;
};

std::string ReadersName(const ::testing::TestParamInfo<Readers>& info)
{
    switch (info.param) {
    case Readers::Stream: return "stream";
    case Readers::BlockSweeps: return "block_sweeps";
    case Readers::BlockGroupsAndSweeps: return "block_groups_and_sweeps";
    }
    return "unknown";
}

TEST_P(TreeLoad, ALargeTreeReadsEveryRecordAndSavesTheSameBytes)
{
    const QByteArray bytes = TreeBytes(kGroups, kSweeps);
    ASSERT_GT(bytes.size(), 256 * 1024);
    LoadTree tree(GetParam());
    ASSERT_TRUE(tree.loadFile(write(bytes)));
    ASSERT_EQ(tree.rootChildCount(), kGroups);
    for (int g = 1; g <= kGroups; ++g) {
        TreeNode gn = tree.rootChild(g);
        ASSERT_EQ(Tree::childCount(gn), kSweeps);
        EXPECT_EQ(group(gn)->number, g - 1);
        EXPECT_EQ(Tree::nodeIndex(gn), g);
        for (int s = 1; s <= kSweeps; ++s) {
            TreeNode sn = Tree::childNode(gn, s);
            const int32_t count = (g - 1) * kSweeps + (s - 1);
            ASSERT_EQ(sweep(sn)->count, count);
            ASSERT_EQ(sweep(sn)->value, count * 0.25);
            ASSERT_EQ(Tree::nodeMarked(sn), (count & 1) != 0);
            ASSERT_EQ(sweep(sn)->reserved, 0);   // memory only: zero after a load
            ASSERT_EQ(Tree::parentNode(sn), gn);
            ASSERT_EQ(Tree::nodeIndex(sn), s);
        }
    }
    EXPECT_EQ(saved(tree, QStringLiteral("out.tree")), bytes);
}

// Each edit is made once on a loaded tree and once on a tree built in memory the same way:
// nodes taken from a load's blocks must behave as nodes allocated one by one.
struct Edit {
    const char* name;
    std::function<void(LoadTree&)> apply;
};

const Edit kEdits[] = {
    {"nothing", [](LoadTree&) {}},
    {"remove_a_sweep",
     [](LoadTree& t) {
         TreeNode s = Tree::childNode(t.rootChild(3), 50);
         t.removeNode(s);
     }},
    {"remove_groups_first_middle_last",
     [](LoadTree& t) {
         for (int32_t i : {kGroups, kGroups / 2, 1}) {
             TreeNode g = t.rootChild(i);
             t.removeNode(g);
         }
     }},
    {"add_sweeps_and_a_group",
     [](LoadTree& t) {
         t.addSweep(t.rootChild(1), 90001);
         t.addSweep(t.rootChild(kGroups), 90002);
         t.addSweep(t.addGroup(500), 90003);
     }},
    {"insert_copy_and_move",
     [](LoadTree& t) {
         TreeNode front = t.insNode(t.rootNode(), 1);
         group(front)->number = 77;
         t.addSweep(front, 90004);
         ASSERT_TRUE(t.insertCopy(t.rootChild(10), t.rootNode(), 5));
         ASSERT_TRUE(t.moveChild(t.rootChild(20), 1, 3));
     }},
    {"remove_every_sweep_then_add",
     [](LoadTree& t) {
         for (int32_t g = 1; g <= t.rootChildCount(); ++g) {
             TreeNode gn = t.rootChild(g);
             while (Tree::childCount(gn) > 0) {
                 TreeNode s = Tree::lastChild(gn);
                 t.removeNode(s);
             }
         }
         t.addSweep(t.rootChild(7), 90005);
     }},
    {"remove_the_root_and_build_anew",
     [](LoadTree& t) {
         TreeNode r = t.rootNode();
         t.removeNode(r);
         ASSERT_NE(t.newNode(nullptr), nullptr);
         t.build(3, 4);
     }},
};

TEST_P(TreeLoad, EditsAfterALoadSaveAsOnATreeBuiltInMemory)
{
    const QString path = write(TreeBytes(kGroups, kSweeps));
    for (const Edit& edit : kEdits) {
        SCOPED_TRACE(edit.name);
        LoadTree fresh(GetParam());
        fresh.build(kGroups, kSweeps);
        edit.apply(fresh);
        const QByteArray expected = saved(fresh, QStringLiteral("fresh.tree"));
        ASSERT_FALSE(expected.isEmpty());

        LoadTree loaded(GetParam());
        ASSERT_TRUE(loaded.loadFile(path));
        edit.apply(loaded);
        EXPECT_EQ(saved(loaded, QStringLiteral("loaded.tree")), expected);
        EXPECT_EQ(shape(loaded.rootNode()), shape(fresh.rootNode()));

        // The edited tree loads again over itself and gives the same bytes once more.
        ASSERT_TRUE(loaded.loadFile(dir.filePath(QStringLiteral("loaded.tree"))));
        EXPECT_EQ(saved(loaded, QStringLiteral("again.tree")), expected);
    }
}

// Refused files leave the loaded tree as it was, whatever reader met the damage and wherever
// the damage lies relative to the part of the file held in memory.
TEST_P(TreeLoad, DamagedFilesAreRefusedAndTheLoadedTreeStays)
{
    const QByteArray bytes = TreeBytes(kGroups, kSweeps);
    LoadTree tree(GetParam());
    ASSERT_TRUE(tree.loadFile(write(bytes)));
    const QStringList before = shape(tree.rootNode());

    const int headerSize = 4 + 4 + 3 * 4;
    const int firstGroupCount = headerSize + kRootSize + 4 + kGroupSize;   // where its child count lies
    struct Damage {
        const char* name;
        std::function<QByteArray(QByteArray)> apply;
    };
    const Damage damages[] = {
        {"cut_in_the_first_sweep", [](QByteArray b) { return b.left(headerSize + kRootSize + 4 + kGroupSize + 4 + 10); }},
        {"cut_at_the_first_window_end", [](QByteArray b) { return b.left(256 * 1024); }},
        {"cut_past_the_first_window_end", [](QByteArray b) { return b.left(256 * 1024 + 3); }},
        {"cut_in_the_last_count", [](QByteArray b) { return b.left(b.size() - 2); }},
        {"negative_child_count", [=](QByteArray b) { b[firstGroupCount + 3] = char(0x80); return b; }},
        {"child_count_past_the_end", [=](QByteArray b) { b[firstGroupCount + 2] = char(0x7f); return b; }},
        {"more_groups_than_stored", [=](QByteArray b) { b[headerSize + kRootSize] = char(kGroups + 1); return b; }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        EXPECT_FALSE(tree.loadFile(write(d.apply(bytes), QStringLiteral("bad.tree"))));
        EXPECT_EQ(shape(tree.rootNode()), before);
    }
    // The tree that stayed is whole: it is edited and saved as loaded.
    TreeNode g = tree.rootChild(2);
    tree.removeNode(g);
    tree.addSweep(tree.rootChild(1), 12345);
    LoadTree fresh(GetParam());
    fresh.build(kGroups, kSweeps);
    g = fresh.rootChild(2);
    fresh.removeNode(g);
    fresh.addSweep(fresh.rootChild(1), 12345);
    EXPECT_EQ(saved(tree, QStringLiteral("kept.tree")), saved(fresh, QStringLiteral("fresh.tree")));
}

// A file of several megabytes is read ahead on a thread while its records are decoded: it loads
// whole, and damage anywhere in it is refused as when the file is read in turn.
TEST_P(TreeLoad, AFileReadAheadLoadsWholeAndItsDamageIsRefusedAlike)
{
    constexpr int kBigSweeps = 1000;
    const QByteArray bytes = TreeBytes(kGroups, kBigSweeps);
    ASSERT_GT(bytes.size(), 2 * 1024 * 1024);
    LoadTree tree(GetParam());
    ASSERT_TRUE(tree.loadFile(write(bytes)));
    ASSERT_EQ(tree.rootChildCount(), kGroups);
    EXPECT_EQ(sweep(Tree::lastChild(tree.rootChild(kGroups)))->count, kGroups * kBigSweeps - 1);
    EXPECT_EQ(saved(tree, QStringLiteral("out.tree")), bytes);
    ASSERT_TRUE(tree.loadFile(write(bytes)));
    const QStringList before = shape(tree.rootNode());

    const int headerSize = 4 + 4 + 3 * 4;
    const int groupBytes = kGroupSize + 4 + kBigSweeps * (kSweepSize + 4);
    const int group60Count = headerSize + kRootSize + 4 + 59 * groupBytes + kGroupSize;
    struct Damage {
        const char* name;
        std::function<QByteArray(QByteArray)> apply;
    };
    const Damage damages[] = {
        {"cut_in_the_middle", [](QByteArray b) { return b.left(b.size() / 2); }},
        {"cut_a_byte_past_the_middle", [](QByteArray b) { return b.left(b.size() / 2 + 1); }},
        {"cut_at_two_megabytes", [](QByteArray b) { return b.left(2 * 1024 * 1024); }},
        {"cut_in_the_last_count", [](QByteArray b) { return b.left(b.size() - 2); }},
        {"child_count_past_the_end", [=](QByteArray b) { b[group60Count + 2] = char(0x7f); return b; }},
        {"negative_child_count", [=](QByteArray b) { b[group60Count + 3] = char(0x80); return b; }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        EXPECT_FALSE(tree.loadFile(write(d.apply(bytes), QStringLiteral("bad.tree"))));
        EXPECT_EQ(shape(tree.rootNode()), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, TreeLoad,
                         ::testing::Values(Readers::Stream, Readers::BlockSweeps,
                                           Readers::BlockGroupsAndSweeps),
                         ReadersName);

// Records larger than a read chunk's carried part, among small ones: the window moves between
// the thread's chunks and the reader's own reads and loses no byte on the way.
constexpr int32_t kPageSize = 100 * 1024;

class PageLevel : public TreeLevel
{
public:
    explicit PageLevel(Tree* t) : TreeLevel(t, 1, kPageSize, kPageSize, "Page") { setHasMarkWord(false); }
    bool readRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        const char* block = readBlock(kPageSize);
        if (!block)
            return false;
        std::memcpy(n, block, kPageSize);
        return endRecord(kPageSize);
    }
    bool writeRecord(TreeNode n) override
    {
        return beginRecord() && stream()->writeRawData(static_cast<const char*>(n), kPageSize) == kPageSize
               && endRecord(kPageSize);
    }
    void initRecord(TreeNode) override {}
};

class PageTree : public Tree
{
public:
    PageTree() : Tree("Page Tree")
    {
        addLevel(new RootLevel(this));
        addLevel(new PageLevel(this));
        addLevel(new BlockSweepLevel(this));
        addVersion(kVersion);
        newNode(nullptr);
    }
    bool load(const QString& path) override { return checkTreeFile(path); }
};

QByteArray PageBytes(int page)
{
    QByteArray b(kPageSize, '\0');
    for (int i = 0; i < kPageSize; ++i)
        b[i] = char((page * 131 + i * 7 + i / 509) & 0xff);
    return b;
}

TEST(TreeLoadLargeRecords, PagesAmongSmallRecordsLoadWhole)
{
    constexpr int kPages = 12;
    constexpr int kSweepsPerPage = 2000;
    FileBuilder b;
    b.header({kRootSize, kPageSize, kSweepSize}).rootRec("Root", 7, kPages);
    for (int p = 0; p < kPages; ++p) {
        b.bytes.append(PageBytes(p));
        b.i32(kSweepsPerPage);
        for (int s = 0; s < kSweepsPerPage; ++s)
            b.sweepRec(s & 1, p * kSweepsPerPage + s, s * 0.5);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pages.tree"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b.bytes);
    }
    PageTree tree;
    ASSERT_TRUE(tree.loadFile(path));
    ASSERT_EQ(tree.rootChildCount(), kPages);
    for (int p = 1; p <= kPages; ++p) {
        TreeNode page = tree.rootChild(p);
        ASSERT_EQ(QByteArray(static_cast<const char*>(page), kPageSize), PageBytes(p - 1)) << p;
        ASSERT_EQ(Tree::childCount(page), kSweepsPerPage);
        for (int s = 1; s <= kSweepsPerPage; ++s)
            ASSERT_EQ(sweep(Tree::childNode(page, s))->count, (p - 1) * kSweepsPerPage + s - 1);
    }
    const QString out = dir.filePath(QStringLiteral("out.tree"));
    ASSERT_TRUE(tree.save(out));
    tree.closeFile();
    QFile saved(out);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), b.bytes);

    // Cut inside the last page: refused, and the loaded tree stays.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b.bytes.left(b.bytes.size() - kSweepsPerPage * (kSweepSize + 4) - 4 - kPageSize / 2));
    }
    EXPECT_FALSE(tree.loadFile(path));
    EXPECT_EQ(tree.rootChildCount(), kPages);
}

// Memory of a freed tree serves the next load: what a level does not read must still be zero.
TEST(TreeLoadMemory, RecordsOfALoadReadAsZeroWhereTheReaderLeavesThem)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.tree"));
    {
        // Large enough for the full-size blocks that are kept for the next load.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(TreeBytes(200, 300));
    }
    // Counts the sweeps whose memory-only word is not zero, then scribbles on it for the
    // records that take the same memory later.
    auto dirtySweeps = [](LoadTree& tree) {
        int dirty = 0;
        for (int32_t g = 1; g <= tree.rootChildCount(); ++g) {
            TreeNode gn = tree.rootChild(g);
            for (int32_t s = 1; s <= Tree::childCount(gn); ++s) {
                Sweep* sw = sweep(Tree::childNode(gn, s));
                dirty += sw->reserved != 0 ? 1 : 0;
                sw->reserved = 0x5a5a5a5a;
            }
        }
        return dirty;
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        LoadTree tree(Readers::BlockSweeps);
        ASSERT_TRUE(tree.loadFile(path));
        EXPECT_EQ(dirtySweeps(tree), 0);
        ASSERT_TRUE(tree.loadFile(path));   // over a loaded tree: its blocks go back
        EXPECT_EQ(dirtySweeps(tree), 0);
        EXPECT_EQ(tree.rootChildCount(), 200);
    }
}

// Trees loaded and freed on several threads at once share the kept blocks.
TEST(TreeLoadMemory, TreesLoadAndFreeOnSeveralThreadsAtOnce)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.tree"));
    const QByteArray bytes = TreeBytes(100, 400);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    std::vector<std::thread> workers;
    std::vector<int> failures(4, 0);
    for (size_t w = 0; w < failures.size(); ++w) {
        workers.emplace_back([&, w] {
            for (int round = 0; round < 4; ++round) {
                LoadTree tree(Readers::BlockGroupsAndSweeps);
                if (!tree.loadFile(path) || tree.rootChildCount() != 100
                    || sweep(Tree::lastChild(tree.rootChild(100)))->count != 100 * 400 - 1)
                    ++failures[w];
            }
        });
    }
    for (std::thread& t : workers)
        t.join();
    for (int f : failures)
        EXPECT_EQ(f, 0);
}

} // namespace
}  // namespace tree_load_test

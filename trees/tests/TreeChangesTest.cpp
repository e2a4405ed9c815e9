// Writing only what changed to a tree's own file: after any edit the file holds the bytes a
// whole save of the tree gives, written in place where the stored order allows it and saved
// whole where it does not.
#include "TestTree.h"
#include "BundleTestKit.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>

#include <sys/stat.h>

// A named namespace keeps the using-directive below from reaching the files batched after this one.
namespace tree_changes_test {
using namespace testtree;

namespace {

QByteArray BytesOf(const QString& p)
{
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

ino_t InodeOf(const QString& p)
{
    struct stat st {};
    return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? st.st_ino : 0;
}

int StoredNodes(TreeNode node)
{
    if (!Tree::nodeStoreFlag(node))
        return 0;
    int n = 1;
    for (int32_t i = 1; i <= Tree::childCount(node); ++i)
        n += StoredNodes(Tree::childNode(node, i));
    return n;
}

// What the file must hold: the same tree saved whole by a tree that never wrote it before.
QByteArray WholeSave(Tree& t, const QString& path)
{
    t.closeFile();
    return t.save(path) ? BytesOf(path) : QByteArray("save failed");
}

// The file is a whole tree image (read by the test's own walker) with every stored node.
void ExpectWholeImage(const QByteArray& file, TreeNode root)
{
    int records = 0;
    EXPECT_EQ(BundleKit::TreeImageLength(file, 0, file.size(), &records), file.size());
    EXPECT_EQ(records, StoredNodes(root));
}

struct Change {
    const char* name;
    // Edits the tree saved at the path; may write it in between, as a session would.
    std::function<void(TestTree&, const QString&)> edit;
    bool inPlace;   // written into the same file, not saved whole into a new one
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

TreeNode Sweep1Of(TestTree& t, int32_t group) { return t.child(t.rootChild(group), 1); }

const Change kChanges[] = {
    {"nothing", [](TestTree&, const QString&) {}, true},
    {"group with sweeps behind the last",
     [](TestTree& t, const QString&) {
         TreeNode d = t.addGroup("D", 4);
         t.addSweep(d, 4, 1.0);
         t.addSweep(d, 5, 1.25);
     },
     true},
    {"sweep under the last group", [](TestTree& t, const QString&) { t.addSweep(t.rootChild(3), 6, 2.0); }, true},
    {"stored records edited",
     [](TestTree& t, const QString&) {
         sweep(Sweep1Of(t, 1))->value = 9.5;
         group(t.rootChild(2))->number = 42;
         root(t.rootNode())->value = 11;
     },
     true},
    {"edited and grown",
     [](TestTree& t, const QString&) {
         sweep(Sweep1Of(t, 2))->count = 77;
         t.addSweep(t.addGroup("E", 5), 8, 3.0);
     },
     true},
    {"edited, written, edited back",
     [](TestTree& t, const QString& p) {
         sweep(Sweep1Of(t, 1))->value = -1.0;
         ASSERT_TRUE(t.saveChanges(p));
         sweep(Sweep1Of(t, 1))->value = 0.25;
     },
     true},
    {"sweep under an earlier group", [](TestTree& t, const QString&) { t.addSweep(t.rootChild(1), 9, 4.0); }, false},
    {"group in front", [](TestTree& t, const QString&) { t.setNodeLabel(t.insNode(t.rootNode(), 1), "F"); }, false},
    {"last group removed",
     [](TestTree& t, const QString&) {
         TreeNode c = t.rootChild(3);
         t.removeNode(c);
     },
     false},
    {"sweep in the middle removed",
     [](TestTree& t, const QString&) {
         TreeNode s = Sweep1Of(t, 1);
         t.removeNode(s);
     },
     false},
    {"stored group left out", [](TestTree& t, const QString&) { t.setStoreFlag(t.rootChild(2), false); }, false},
    {"left out, written, last removed, taken back",
     // The group left out keeps the position it had; the group written there since is gone.
     [](TestTree& t, const QString& p) {
         TreeNode b = t.rootChild(2);
         t.setStoreFlag(b, false);
         ASSERT_TRUE(t.saveChanges(p));
         TreeNode c = t.rootChild(3);
         t.removeNode(c);
         t.setStoreFlag(b, true);
     },
     false},
};

class TreeChanges : public ::testing::TestWithParam<Change>
{
protected:
    QTemporaryDir dir;
};

TEST_P(TreeChanges, FileHoldsWhatAWholeSaveWrites)
{
    const Change& c = GetParam();
    TestTree t;
    t.setKeepRecordCopies(true);
    t.fill();
    const QString p = dir.filePath("grown.tre");
    ASSERT_TRUE(t.save(p));
    ASSERT_NO_FATAL_FAILURE(c.edit(t, p));
    const ino_t before = InodeOf(p);
    ASSERT_TRUE(t.saveChanges(p));
    const QByteArray grown = BytesOf(p);
    EXPECT_EQ(InodeOf(p) == before, c.inPlace);
    ExpectWholeImage(grown, t.rootNode());
    EXPECT_EQ(grown, WholeSave(t, dir.filePath("whole.tre")));
    // And it reads back as the tree.
    TestTree back;
    ASSERT_TRUE(back.loadFile(p));
    EXPECT_EQ(StoredNodes(back.rootNode()), StoredNodes(t.rootNode()));
}

INSTANTIATE_TEST_SUITE_P(Edits, TreeChanges, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& i) {
                             std::string n;
                             for (const char* s = i.param.name; *s; ++s)
                                 n += std::isalnum(static_cast<unsigned char>(*s)) ? *s : '_';
                             return n;
                         });

// A file grown round by round, each round adding a group and editing a record written long
// before, stays the same file and equals, after every round, the whole save of a twin tree
// given the same edits that keeps no copies.
TEST(TreeChangesGrowth, ManyRoundsStayInPlaceAndEqualTheWholeSave)
{
    QTemporaryDir dir;
    TestTree t, twin;
    t.setKeepRecordCopies(true);
    const QString p = dir.filePath("day.tre"), q = dir.filePath("twin.tre");
    for (TestTree* x : {&t, &twin}) {
        x->fill();
        ASSERT_TRUE(x->save(x == &t ? p : q));
    }
    const ino_t file = InodeOf(p);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        for (TestTree* x : {&t, &twin}) {
            TreeNode g = x->addGroup("G", 100 + round);
            x->addSweep(g, round, 0.5 * round);
            x->addSweep(g, -round, 0.25 * round);
            sweep(x->child(x->rootChild(1 + round % 2), 1))->value = round;
        }
        ASSERT_TRUE(t.saveChanges(p));
        ASSERT_TRUE(twin.save(q));
        ASSERT_EQ(InodeOf(p), file);
        ASSERT_EQ(BytesOf(p), BytesOf(q));
    }
    ExpectWholeImage(BytesOf(p), t.rootNode());
}

// A tree that keeps no copies is saved whole.
TEST(TreeChangesGrowth, WithoutCopiesTheTreeIsSavedWhole)
{
    QTemporaryDir dir;
    for (bool copies : {false, true}) {
        SCOPED_TRACE(copies);
        TestTree t;
        t.setKeepRecordCopies(copies);
        t.fill();
        const QString p = dir.filePath("a.tre");
        ASSERT_TRUE(t.save(p));
        t.addGroup("D", 4);
        const ino_t before = InodeOf(p);
        ASSERT_TRUE(t.saveChanges(p));
        EXPECT_EQ(InodeOf(p) == before, copies);
        ExpectWholeImage(BytesOf(p), t.rootNode());
    }
}

} // namespace
} // namespace tree_changes_test

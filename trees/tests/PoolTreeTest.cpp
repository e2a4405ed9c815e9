// Operations the pool trees share: their work trees, copies into them and unique entry names.
#include "trees/OnlTree.h"
#include "trees/PoolTree.h"
#include "trees/SolTree.h"
#include "trees/StimTree.h"
#include "trees/tests/PoolTreeFixture.h"
#include "trees/tests/TestTree.h"

#include <QList>

namespace {

using testtree::TestTree;

class PoolTreeTest : public pooltest::PoolTreeFixture {};

TreeNode addGroup(TestTree& t, const char* label)
{
    TreeNode g = t.newNode(t.rootNode());
    Tree::setNodeLabel(g, label);
    return g;
}

QList<QByteArray> poolTreeLabels(const Tree& t)
{
    QList<QByteArray> out;
    for (int32_t i = 1; i <= t.rootChildCount(); ++i)
        out << Tree::nodeLabel(t.rootChild(i));
    return out;
}

TEST_F(PoolTreeTest, CopyIntoTheWorkTreeReplacesItsFirstEntryOnlyOnceTheCopyExists)
{
    TestTree source(4);
    addGroup(source, "A");
    TreeNode deep = addGroup(source, "Deep");
    source.newNode(source.newNode(deep));   // a sweep below a sweep: no level for it in the work tree
    TestTree work(3);
    addGroup(work, "W");

    struct Case { int32_t index; bool replaceFirst; bool ok; QList<QByteArray> after; };
    const Case cases[] = {
        {1, false, true, {"A", "W"}},
        {1, true, true, {"A", "W"}},     // the old first entry gave way to the new copy
        {3, true, true, {"A", "W"}},     // beyond the source's entries: nothing happens
        {0, false, true, {"A", "W"}},
        {2, true, false, {"A", "W"}},    // the copy failed: the first entry stays
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PoolTree::copyToWorkFront(source, work, c.index, c.replaceFirst), c.ok) << c.index;
        EXPECT_EQ(poolTreeLabels(work), c.after) << c.index << c.replaceFirst;
    }

    // Nothing to replace, or no root to copy into: nothing happens.
    TestTree empty(3);
    EXPECT_TRUE(PoolTree::copyToWorkFront(source, empty, 1, true));
    EXPECT_EQ(empty.rootChildCount(), 0);
    TreeNode root = empty.rootNode();
    empty.removeNode(root);
    EXPECT_TRUE(PoolTree::copyToWorkFront(source, empty, 1, false));
    EXPECT_EQ(empty.rootNode(), nullptr);
}

TEST_F(PoolTreeTest, UniqueNamesLeaveAnEmptyNameAsItIs)
{
    TestTree t(3);
    addGroup(t, "");
    addGroup(t, "1");
    QByteArray name;
    EXPECT_TRUE(PoolTree::uniqueRootLabel(t, name));
    EXPECT_TRUE(name.isEmpty());
    StimTree stim("Stim");
    stim.makeDefault();
    Tree::setNodeLabel(stim.rootChild(1), "");
    EXPECT_TRUE(stim.uniqueSequenceName(name));
    EXPECT_TRUE(name.isEmpty());
    OnlTree onl("Onl");
    onl.makeDefault();
    Tree::setNodeLabel(onl.rootChild(1), "");
    EXPECT_TRUE(onl.uniqueMethodName(name));
    EXPECT_TRUE(name.isEmpty());
}

// A remade work tree is the same object holding only its default entry. A work tree that lost
// its root is rebuilt by the stimulus and analysis trees but refused by the solution tree.
template <class T>
void checkWorkTree(bool (*make)(T*&), bool rebuildsRootless)
{
    T* work = nullptr;
    ASSERT_TRUE(make(work));
    ASSERT_EQ(work->rootChildCount(), 1);
    ASSERT_TRUE(work->insertCopy(work->rootChild(1), work->rootNode(), 2));
    T* const kept = work;
    ASSERT_TRUE(make(work));
    EXPECT_EQ(work, kept);
    EXPECT_EQ(work->rootChildCount(), 1);
    TreeNode root = work->rootNode();
    work->removeNode(root);
    EXPECT_EQ(make(work), rebuildsRootless);
    EXPECT_EQ(work, kept);
    EXPECT_EQ(work->rootChildCount(), rebuildsRootless ? 1 : 0);
    delete work;
}

TEST_F(PoolTreeTest, WorkTreesAreRemadeInPlace)
{
    {
        SCOPED_TRACE("stimulus");
        checkWorkTree(&StimTree::makeWorkPool, true);
    }
    {
        SCOPED_TRACE("analysis");
        checkWorkTree(&OnlTree::makeWorkTree, true);
    }
    {
        SCOPED_TRACE("solutions");
        checkWorkTree(&SolTree::makeWorkTree, false);
    }
}

} // namespace

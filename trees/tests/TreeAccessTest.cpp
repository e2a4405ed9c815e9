// The core's node accessors and walks, and TreeInfo.
#include "TestTree.h"
#include "trees/NodeAccess.h"
#include "trees/TreeInfo.h"
#include "trees/TreeWalk.h"

#include <gtest/gtest.h>

// A named namespace keeps the using-directive below from reaching the files batched after this one.
namespace tree_access_test {
using namespace testtree;

namespace {

TEST(NodeAccess, AccessorsAndNeutralAnswers)
{
    TestTree tree;
    tree.fill();
    TreeNode r = tree.rootNode(), a = tree.rootChild(1);
    TreeNode a2 = Tree::childNode(a, 2);
    // Child positions count from 1, so 0 lies outside the range and gives null, as a null parent
    // does on the next line.
    EXPECT_EQ(NodeAccess::NodeChild(r, 0), nullptr);
    EXPECT_EQ(NodeAccess::NodeChild(nullptr, 1), nullptr);
    EXPECT_EQ(NodeAccess::NodeChild(a, 2), a2);
    // Level 0 belongs to the root, so a null node answers -1 to stay distinct from it.
    EXPECT_EQ(NodeAccess::NodeLevel(nullptr), -1);
    EXPECT_EQ(NodeAccess::NodeGrandparent(a2), r);
    // The parent of a is the root, which has no parent itself, so the second step up has to end in
    // null instead of going on from it.
    EXPECT_EQ(NodeAccess::NodeGrandparent(a), nullptr);
    EXPECT_EQ(NodeAccess::NodeGrandparent(r), nullptr);
    EXPECT_EQ(NodeAccess::NodeIndex(a2), 2);
    EXPECT_EQ(NodeAccess::NodeChildCount(a), 2);
    EXPECT_EQ(NodeAccess::NodeParent(a2), a);
    // Group C, the last one, has no sweeps, so the last node of level 2 is found under group B.
    // The search has to step back to earlier branches when the last one is too shallow.
    EXPECT_EQ(NodeAccess::NodeLastAtLevel(r, 2), Tree::childNode(tree.rootChild(2), 1));
    NodeAccess::SetNodeMark(a2, true);
    EXPECT_TRUE(NodeAccess::NodeIsMarked(a2));
    NodeAccess::SetNodeMark(a2, false);
    EXPECT_FALSE(NodeAccess::NodeIsMarked(a2));
    // No expectation follows: the call passes by returning, since marking a null node must do
    // nothing.
    NodeAccess::SetNodeMark(nullptr, true);
    NodeAccess::SetNodeStoreFlag(a2, false);
    EXPECT_FALSE(NodeAccess::NodeStoreFlag(a2));
    EXPECT_FALSE(NodeAccess::NodeStoreFlag(nullptr));
}

// State of the program seen by the walks, set per test.
struct WalkState {
    bool markedOnly = false, wait = false, halt = false, stop = false;
    // The counting procedures raise calls before comparing it, so it is at least 1 by then and a
    // falseAt of 0 never matches: nothing is refused.
    int calls = 0, falseAt = 0;
    int waitCalls = 0;   // Wait clears itself after this many polls (0: stays as set)
};
// The lambdas in installState capture nothing and read this object, so a test steers a walk by
// assigning to g, with no need to install the procedures again.
WalkState g;

void installState()
{
    TreeWalk::StateProcs procs;
    procs.isSkipped = [](TreeNode n) { return g.markedOnly && !Tree::nodeMarked(n); };
    procs.waiting = [] {
        // With waitCalls at 3 the polls answer true, true, false: the third one brings the count
        // to 0 and ends the wait before the answer is given. At 0 the condition fails at once and
        // wait keeps its value.
        if (g.wait && g.waitCalls > 0 && --g.waitCalls == 0)
            g.wait = false;
        return g.wait;
    };
    procs.halted = [] { return g.halt; };
    procs.stopped = [] { return g.stop; };
    TreeWalk::SetStateProcs(procs);
}

bool countChild(TreeNode, uint8_t) { return ++g.calls != g.falseAt; }
bool countAbortable(void*, TreeNode, TreeNode, uint8_t) { return ++g.calls != g.falseAt; }

class TreeWalks_ : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TreeWalk::InitModule();
        // g outlives each test, so it is reset here; a count or flag left by the test before would
        // change the results.
        g = WalkState();
        installState();
        tree.fill();
    }
    // The installed procedures belong to the whole process, so they are taken out again and later
    // tests do not walk under the state in g.
    void TearDown() override { TreeWalk::SetStateProcs({}); }
    TestTree tree;
};

TEST_F(TreeWalks_, ForEachVisitsEveryChildUntilAProcedureRefuses)
{
    TreeNode r = tree.rootNode();
    EXPECT_TRUE(TreeWalk::ForEach(r, countChild, 1));
    EXPECT_EQ(g.calls, 3);
    g.calls = 0;
    // The second call returns false, which must end the walk before the third child and become its
    // result.
    g.falseAt = 2;
    EXPECT_FALSE(TreeWalk::ForEach(r, countChild, 0));
    EXPECT_EQ(g.calls, 2);

    std::vector<std::pair<TreeNode, TreeNode>> seen;
    // The static pointer lets the lambda reach the local vector without a capture. It is set on
    // each run, as the vector it pointed to is gone once the test ends.
    static std::vector<std::pair<TreeNode, TreeNode>>* out;
    out = &seen;
    EXPECT_TRUE(TreeWalk::ForEachWithParent(tree.rootChild(1), [](TreeNode p, TreeNode c, uint8_t) {
        out->push_back({p, c});
        return true;
    }, 0));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].first, tree.rootChild(1));
    EXPECT_EQ(seen[1].second, Tree::childNode(tree.rootChild(1), 2));

    int context = 5;
    EXPECT_TRUE(TreeWalk::ForEachWithContext(&context, &tree, tree.rootNode(),
        [](void* ctx, void* obj, TreeNode, TreeNode child) {
            return *static_cast<int*>(ctx) == 5 && static_cast<Tree*>(obj)->nodeLevel(child) == 1;
        }, 0));
}

TEST_F(TreeWalks_, MarkedOnlyModeSkipsUnmarkedNodes)
{
    g.markedOnly = true;
    TreeNode a = tree.rootChild(1);
    // The unmarked parent decides here: no child is visited, yet the result is true, since nothing
    // refused.
    EXPECT_TRUE(TreeWalk::ForEach(a, countChild, 0));
    EXPECT_EQ(g.calls, 0);
    Tree::setNodeMark(a, true);
    EXPECT_TRUE(TreeWalk::ForEach(a, countChild, 0));
    EXPECT_EQ(g.calls, 2) << "the children are visited marked or not";
}

TEST_F(TreeWalks_, AbortableWalkGivesWayToWaitHaltAndStop)
{
    struct Case { bool wait, halt, stop; int waitCalls; bool result; int calls; };
    const Case cases[] = {
        {false, false, false, 0, true, 3},
        {false, true, false, 0, false, 3},   // Halt outside a wait: the walk ends, then false
        {true, true, false, 0, false, 1},    // Halt during a wait: false right after the child
        {true, false, true, 0, false, 1},
        {true, false, false, 3, true, 3},    // the wait ends, the walk goes on
    };
    for (const Case& c : cases) {
        // Walks use up calls and waitCalls, so each row starts from a fresh state.
        g = WalkState();
        g.wait = c.wait;
        g.halt = c.halt;
        g.stop = c.stop;
        g.waitCalls = c.waitCalls;
        EXPECT_EQ(TreeWalk::ForEachAbortable(nullptr, tree.rootNode(), countAbortable, 0), c.result)
            << c.wait << c.halt << c.stop;
        EXPECT_EQ(g.calls, c.calls) << c.wait << c.halt << c.stop;
    }
    // This relies on the last row, which sets neither halt nor stop and whose wait has cleared
    // itself.
    EXPECT_FALSE(TreeWalk::AbortRequested());
}

TEST(TreeInfo, CopiesTheNodeAndFindsRelatives)
{
    TestTree tree;
    tree.fill();
    TreeNode a = tree.rootChild(1);
    // The tree is never saved, so the offset is set by hand to give the copy a value other than 0
    // to show.
    TreeNodes::header(a)->fileOffset = 64;

    // The index given here counts from 0 while position() counts from 1: index 0 is group A at
    // position 1.
    TreeInfo first(tree.rootNode(), 0);
    EXPECT_EQ(first.node(), a);
    EXPECT_EQ(first.level(), 1);
    EXPECT_EQ(first.position(), 1);
    EXPECT_EQ(first.fileOffset(), 64);
    EXPECT_EQ(first.childCount(), 2);
    EXPECT_EQ(first.firstChild(), Tree::childNode(a, 1));
    EXPECT_EQ(first.child(2), Tree::childNode(a, 2));
    EXPECT_TRUE(first.isValid());
    EXPECT_EQ(first.toVariant().value<void*>(), a);

    // With three groups the valid indexes are 0 to 2, so -1 and 3 fall just outside on either
    // side.
    for (const TreeInfo& empty : {TreeInfo(tree.rootNode(), -1), TreeInfo(tree.rootNode(), 3),
                                  TreeInfo(nullptr, 0)}) {
        EXPECT_TRUE(empty.isEmpty());
        EXPECT_EQ(empty.level(), 0);
        EXPECT_EQ(empty.position(), 0);
    }

    // A smaller level is reached through the parents, a greater one through first children, and
    // the node's own level gives the node itself.
    EXPECT_EQ(first.nodeAtLevel(0), tree.rootNode());
    EXPECT_EQ(first.nodeAtLevel(2), Tree::childNode(a, 1));
    EXPECT_EQ(first.nodeAtLevel(1), a);
    EXPECT_EQ(TreeInfo(tree.rootChild(3)).nodeAtLevel(2), nullptr) << "group C has no sweep";

    first.setMark(true);
    EXPECT_FALSE(Tree::nodeMarked(a)) << "not on the main thread";
    // The lambda uses first by reference and the mark is read on the next line, so offMainThread
    // must not return before the lambda has finished.
    offMainThread([&] { first.setMark(true); });
    EXPECT_TRUE(Tree::nodeMarked(a));
}

} // namespace
}  // namespace tree_access_test

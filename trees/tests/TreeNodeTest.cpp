// Nodes and levels: creation, renumbering, copying, moving, removal, navigation, labels,
// marks, store flags and the signal-driven walks.
#include "TestTree.h"
#include "trees/TreeNode.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// A named namespace keeps the using-directive below from reaching the files batched after this one.
namespace tree_node_test {
using namespace testtree;

namespace {

// Lists the labels below a node in child order. On the way it checks that each child's own index
// and parent agree with the place it was found at, so each comparison made with this list also
// tests the renumbering. Indices start at 1.
QStringList labels(TreeNode parent)
{
    QStringList out;
    for (int i = 1; i <= Tree::childCount(parent); ++i) {
        TreeNode c = Tree::childNode(parent, i);
        EXPECT_EQ(Tree::nodeIndex(c), i) << "positions must follow the child order";
        EXPECT_EQ(Tree::parentNode(c), parent);
        out << QString::fromLatin1(Tree::nodeLabel(c));
    }
    return out;
}

// Each test gets its own tree: a root with the groups A, B and C at positions 1 to 3 and no
// sweeps. Tests that need sweeps add them.
class TreeNodes_ : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* l : {"A", "B", "C"})
            tree.addGroup(l, 0);
    }
    TestTree tree;
};

TEST_F(TreeNodes_, FreshNodesAreZeroedWithTheirHeaderAndLevelDefaults)
{
    TreeNode g = tree.rootChild(1);
    const TreeNodes::NodeHeader* h = TreeNodes::header(g);
    EXPECT_EQ(h->recordSize, kGroupSize);
    EXPECT_EQ(h->level, 1);
    EXPECT_EQ(h->storeFlag, 1);
    EXPECT_EQ(h->fileOffset, 0);
    EXPECT_EQ(h->childCount, 0);
    EXPECT_EQ(h->children, nullptr);
    EXPECT_EQ(group(g)->number, 0);
    EXPECT_EQ(group(g)->time, 1.5) << "initRecord is applied";
    // The root has no siblings but still counts as position 1. Index 0 is kept for a null handle.
    EXPECT_EQ(Tree::nodeIndex(tree.rootNode()), 1);
    EXPECT_EQ(Tree::parentNode(tree.rootNode()), nullptr);
}

TEST_F(TreeNodes_, NullHandlesAndOutOfRangeIndicesAnswerNeutralValues)
{
    TreeNode r = tree.rootNode();
    // With three groups the valid positions are 1 to 3, so 0 and 4 are the nearest ones outside on
    // each side.
    EXPECT_EQ(Tree::childNode(r, 0), nullptr);
    EXPECT_EQ(Tree::childNode(r, 4), nullptr);
    EXPECT_EQ(Tree::childNode(nullptr, 1), nullptr);
    // Level 0 belongs to the root, so a null handle has to answer -1 to be told apart from it.
    EXPECT_EQ(Tree::nodeLevel(nullptr), -1);
    EXPECT_EQ(Tree::nodeIndex(nullptr), 0);
    EXPECT_EQ(Tree::childCount(nullptr), 0);
    EXPECT_FALSE(Tree::nodeStoreFlag(nullptr));
    EXPECT_FALSE(Tree::nodeMarked(nullptr));
    EXPECT_EQ(Tree::nodeFileOffset(nullptr), 0);
}

TEST_F(TreeNodes_, InsertAndRemoveRenumberTheSiblings)
{
    TreeNode r = tree.rootNode();
    TreeNode n = tree.insNode(r, 2);
    Tree::setNodeLabel(n, "new");
    EXPECT_EQ(labels(r), QStringList({"A", "new", "B", "C"}));

    // The insertion at 2 has moved B from position 2 to 3.
    TreeNode b = tree.rootChild(3);
    // removeNode also clears the variable it is given. Other copies of the handle are not reached
    // and must not be used afterwards.
    tree.removeNode(b);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(labels(r), QStringList({"A", "new", "C"}));

    // insNode at count + 1 appends like newNode.
    Tree::setNodeLabel(tree.insNode(r, 4), "D");
    EXPECT_EQ(labels(r), QStringList({"A", "new", "C", "D"}));
}

TEST_F(TreeNodes_, RemovingTheOnlyChildClearsTheParent)
{
    TreeNode a = tree.rootChild(1);
    TreeNode s = tree.addSweep(a, 1, 0);
    // The offset is set by hand to a value other than 0, so the check below can see that losing
    // the last child resets it.
    TreeNodes::header(a)->fileOffset = 100;
    tree.removeNode(s);
    EXPECT_EQ(Tree::childCount(a), 0);
    EXPECT_EQ(TreeNodes::header(a)->children, nullptr);
    EXPECT_EQ(Tree::nodeFileOffset(a), 0);
}

TEST_F(TreeNodes_, InsNodeRefusals)
{
    struct Case { bool withParent; int position; const char* message; };
    // Without a parent only position 1 can mean the root, and that is refused while a root exists.
    // With three children, position 4 still appends, so 5 is the first one too far. Position 0 is
    // refused without a message.
    const Case cases[] = {
        {false, 2, "### missing level in Tree::newNode: "},
        {false, 1, "### root already exists in Tree::newNode: "},
        {true, 5, "### index > nChild in Tree::insNode: "},
        {true, 0, nullptr},
    };
    for (const Case& c : cases) {
        tree.messages.clear();
        EXPECT_EQ(tree.insNode(c.withParent ? tree.rootNode() : nullptr, c.position), nullptr);
        if (c.message)
            EXPECT_EQ(tree.messages, QStringList{c.message}) << c.position;
        else
            EXPECT_TRUE(tree.messages.isEmpty());
    }
    // Nothing below the deepest level.
    TreeNode s = tree.addSweep(tree.rootChild(1), 1, 0);
    tree.messages.clear();
    EXPECT_EQ(tree.newNode(s), nullptr);
    EXPECT_EQ(tree.messages, QStringList{"### missing level in Tree::newNode: "});
    EXPECT_EQ(labels(tree.rootNode()), QStringList({"A", "B", "C"}));
}

TEST_F(TreeNodes_, InsNodeWithoutParentCreatesTheRootOfAnEmptyTree)
{
    TreeNode r = tree.rootNode();
    // The same call, a null parent and position 1, is refused while a root exists, so the root has
    // to go first.
    tree.removeNode(r);
    EXPECT_EQ(tree.rootNode(), nullptr);
    TreeNode made = tree.insNode(nullptr, 1);
    EXPECT_EQ(made, tree.rootNode());
    EXPECT_EQ(Tree::nodeLevel(made), 0);
}

TEST_F(TreeNodes_, MoveChildTable)
{
    struct Case { int from, to; QStringList order; int movedAt; };
    // The target is counted in the order before the move: the node goes in front of whatever
    // stands there. Moving A from 1 to 3 puts it before C, and once its old place closes up it
    // stands at 2. Target 4, the count plus one, means the end and gives 3. Moving towards the
    // front needs no such correction.
    const Case cases[] = {
        {1, 3, {"B", "A", "C"}, 2},
        {1, 4, {"B", "C", "A"}, 3},
        {3, 1, {"C", "A", "B"}, 1},
        {2, 2, {"A", "B", "C"}, 2},
    };
    for (const Case& c : cases) {
        // A fresh tree for each case keeps one move from changing the starting order of the next.
        TestTree t;
        for (const char* l : {"A", "B", "C"})
            t.addGroup(l, 0);
        TreeNode moved = t.moveChild(t.rootNode(), c.from, c.to);
        ASSERT_NE(moved, nullptr) << c.from << "->" << c.to;
        EXPECT_EQ(labels(t.rootNode()), c.order) << c.from << "->" << c.to;
        // The check goes through the returned handle, which is the one to use after a move.
        EXPECT_EQ(Tree::nodeIndex(moved), c.movedAt);
    }
    EXPECT_EQ(tree.moveChild(tree.rootNode(), 4, 1), nullptr);
}

TEST_F(TreeNodes_, CopyBranchCopiesRecordsAndChildrenWithFreshHeaders)
{
    TreeNode a = tree.rootChild(1);
    tree.addSweep(a, 1, 0.5);
    tree.addSweep(a, 2, 0.75);
    // Offset and mark are both set before copying because they fare differently: the offset sits
    // in the header and starts again at 0, while the mark is part of the record and is copied.
    TreeNodes::header(a)->fileOffset = 99;
    Tree::setNodeMark(a, true);

    TestTree other;
    ASSERT_TRUE(other.insertCopyAtRoot(a, 1));
    TreeNode copy = other.rootChild(1);
    EXPECT_TRUE(Tree::sameBranch(a, copy));
    EXPECT_TRUE(Tree::nodeMarked(copy)) << "the mark travels with the record";
    EXPECT_EQ(Tree::nodeFileOffset(copy), 0);
    EXPECT_EQ(shape(other.rootNode()), QStringList({"A@1", "1@1", "2@2"}));

    // Changing one sweep of the copy makes the branches differ. So the copy has child records of
    // its own, and sameBranch compares the children as well as the top node.
    sweep(Tree::childNode(copy, 2))->value = 9;
    EXPECT_FALSE(Tree::sameBranch(a, copy));
}

TEST_F(TreeNodes_, InsertCopyRefusals)
{
    TreeNode a = tree.rootChild(1);
    TreeNode s = tree.addSweep(a, 1, 0);
    // The copy must fit the level below its new parent: under the root that is level 1, and a
    // sweep is level 2.
    EXPECT_FALSE(tree.insertCopy(s, tree.rootNode(), 1)) << "wrong level";
    EXPECT_FALSE(tree.insertCopy(a, tree.rootNode(), 5)) << "beyond count + 1";
    EXPECT_FALSE(tree.insertCopy(a, tree.rootNode(), 0));
    EXPECT_FALSE(tree.insertCopy(nullptr, tree.rootNode(), 1));
    // Messages from the refusals above are dropped, so the list compared below holds only the one
    // from copyBranch.
    tree.messages.clear();
    EXPECT_EQ(tree.copyBranch(a, nullptr, 1), nullptr);
    EXPECT_EQ(tree.messages, QStringList{"### error enterChild in Tree::copyBranch: "});
    EXPECT_EQ(labels(tree.rootNode()), QStringList({"A", "B", "C"}));
}

TEST_F(TreeNodes_, CopyBranchFailsWholeWhenAChildCannotBeCopied)
{
    // A tree without a sweep level cannot take the sweeps of group A.
    TreeNode a = tree.rootChild(1);
    tree.addSweep(a, 1, 0);
    // Two levels leave room for the root and the groups only.
    TestTree shallow(2);
    shallow.addGroup("X", 0);
    EXPECT_FALSE(shallow.insertCopyAtRoot(a, 1));
    // The copy of group A itself would fit here; it is its sweeps that fail. The count of 1 shows
    // that no half-copied group is left behind.
    EXPECT_EQ(shallow.rootChildCount(), 1);
    EXPECT_EQ(labels(shallow.rootNode()), QStringList({"X"}));

    shallow.replaceRootChild(a, 1);
    EXPECT_EQ(labels(shallow.rootNode()), QStringList({"X"})) << "old node stays when the copy fails";
    EXPECT_NE(shallow.moveChild(shallow.rootNode(), 1, 1), nullptr) << "its own leaves still move";
}

TEST_F(TreeNodes_, ReplaceRootChildPutsTheCopyInPlace)
{
    TestTree other;
    TreeNode x = other.addGroup("X", 5);
    tree.replaceRootChild(x, 2);
    EXPECT_EQ(labels(tree.rootNode()), QStringList({"A", "X", "C"}));
    // Position 1 is A, so X moves up to the front.
    tree.removeRootChild(1);
    EXPECT_EQ(labels(tree.rootNode()), QStringList({"X", "C"}));
}

TEST_F(TreeNodes_, SameLevelNavigation)
{
    // A(1 sweep) B(none) C(2 sweeps)
    TreeNode a1 = tree.addSweep(tree.rootChild(1), 1, 0);
    TreeNode c1 = tree.addSweep(tree.rootChild(3), 2, 0);
    TreeNode c2 = tree.addSweep(tree.rootChild(3), 3, 0);
    // The next node is looked for across parents: a1 is the only sweep of A, so the search goes on
    // through the following groups.
    EXPECT_EQ(Tree::nextAtLevel(a1), c1) << "skips group B, which has no sweep";
    EXPECT_EQ(Tree::nextAtLevel(c1), c2);
    EXPECT_EQ(Tree::nextAtLevel(c2), nullptr);
    EXPECT_EQ(Tree::prevAtLevel(c1), a1);
    EXPECT_EQ(Tree::prevAtLevel(a1), nullptr);
    EXPECT_EQ(Tree::nextAtLevel(tree.rootChild(1)), tree.rootChild(2));
    // The search stays below the node it is given. From the root it finds the last sweep of C,
    // while from group B, which has no sweeps, it finds nothing.
    EXPECT_EQ(Tree::lastAtLevel(tree.rootNode(), 2), c2);
    EXPECT_EQ(Tree::lastAtLevel(tree.rootNode(), 1), tree.rootChild(3));
    EXPECT_EQ(Tree::lastAtLevel(tree.rootChild(2), 2), nullptr);
    EXPECT_EQ(Tree::topAncestor(c2), tree.rootNode());
}

TEST_F(TreeNodes_, LabelsAreCutTo31CharactersAndFoundExactly)
{
    TreeNode b = tree.rootChild(2);
    const QByteArray forty(40, 'x');
    Tree::setNodeLabel(b, forty);
    EXPECT_EQ(Tree::nodeLabel(b), forty.left(31));
    // The search compares with the stored label, so a name longer than 31 characters has to be cut
    // in the same way before it is looked up. An empty name finds nothing, and a trailing blank
    // makes a different name.
    EXPECT_EQ(tree.findByLabel(forty.left(31)), b);
    EXPECT_EQ(tree.findByLabel("C"), tree.rootChild(3));
    EXPECT_EQ(tree.findByLabel(""), nullptr);
    EXPECT_EQ(tree.findByLabel("A "), nullptr);
    // A label gives back the bytes it was given, and the one conversion to text and back keeps a
    // Latin-1 name whole (the micro sign and the sharp s are letters of the name here).
    struct Case {
        QByteArray stored;
        QString shown;
    };
    // The last case is exactly 31 characters long, the longest label that is stored uncut.
    const Case cases[] = {
        {"\xb5V", QStringLiteral("\u00b5V")},
        {"Gr\xfcn \xdf", QStringLiteral("Gr\u00fcn \u00df")},
        {QByteArray(31, '\xe9'), QString(31, QChar(0xe9))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toHex().toStdString());
        Tree::setNodeLabel(b, c.stored);
        EXPECT_EQ(Tree::nodeLabel(b), c.stored);
        EXPECT_EQ(Tree::labelString(b), c.shown);
        EXPECT_EQ(Tree::labelBytes(c.shown), c.stored);
        EXPECT_EQ(tree.findByLabel(Tree::labelBytes(Tree::labelString(b))), b);
    }
    // What a label cannot hold: cut to 31 characters, a character outside Latin-1 as '?'.
    EXPECT_EQ(Tree::labelBytes(QString(40, QChar(0xfc))), QByteArray(31, '\xfc'));
    EXPECT_EQ(Tree::labelBytes(QStringLiteral("5 \u20ac")), QByteArray("5 ?"));
}

// ---- walks ----

QStringList touched(Tree& tree, const std::function<void()>& walk)
{
    QStringList out;
    auto c = QObject::connect(&tree, &Tree::sigTouch, [&](TreeNode n, const void* arg) {
        // The level decides which record is read, since only a level below the groups may be read
        // as a sweep.
        QString name = Tree::nodeLevel(n) == 0 ? "root"
                       : Tree::nodeLevel(n) == 1 ? QString::fromLatin1(Tree::nodeLabel(n))
                                                 : QString::number(sweep(n)->count);
        out << (arg ? name + "*" : name);
    });
    walk();
    // The slot writes to the local list by reference, so it must be disconnected before the
    // function returns. Otherwise a later walk would write to a list that is gone.
    QObject::disconnect(c);
    return out;
}

TEST(TreeWalks, OrderAndArgumentOfEachWalk)
{
    TestTree tree;
    tree.fill();
    // Only the address counts: the slot tests whether the argument is null and does not read its
    // value.
    static const int arg = 0;
    TreeNode r = tree.rootNode();
    TreeNode a2 = Tree::childNode(tree.rootChild(1), 2);
    // A forward walk from the root leaves the root out, and with it the argument. Started at a
    // group, it touches that group first, with the argument, and then the children without it.
    EXPECT_EQ(touched(tree, [&] { EXPECT_TRUE(tree.travel(r, &arg)); }),
              QStringList({"A", "1", "2", "B", "3", "C"}));
    EXPECT_EQ(touched(tree, [&] { tree.travel(tree.rootChild(1), &arg); }),
              QStringList({"A*", "1", "2"}));
    // The reverse walk takes the last child first and each parent after its children, and it does
    // include the root, which gets the argument.
    EXPECT_EQ(touched(tree, [&] { tree.travelRev(r, &arg); }),
              QStringList({"C", "3", "B", "2", "1", "A", "root*"}));
    // The upward walk hands the argument to each node on the way, from the start to the root.
    EXPECT_EQ(touched(tree, [&] { EXPECT_TRUE(tree.travelUp(a2, &arg)); }),
              QStringList({"2*", "A*", "root*"}));
    EXPECT_FALSE(tree.travel(nullptr));
    EXPECT_FALSE(tree.travelRev(nullptr));
    EXPECT_FALSE(tree.travelUp(nullptr));

    QVariant count(0);
    // The counter is passed by reference through the signal, so each call adds to what the one
    // before it left.
    QObject::connect(&tree, &Tree::sigCount, [](TreeNode, QVariant& acc) { acc = acc.toInt() + 1; });
    tree.travelCount(r, count);
    // Three groups and three sweeps make 6; like the forward walk, the count leaves out the root.
    EXPECT_EQ(count.toInt(), 6);
}

TEST(TreeWalks, ANodeWithAnImpossibleLevelStopsTheWalk)
{
    TestTree tree;
    tree.fill();
    TreeNode a1 = Tree::childNode(tree.rootChild(1), 1);
    TreeNodes::header(a1)->level = 9;
    // A is touched before its children are entered. The walk then fails at the first sweep, so
    // neither the second sweep nor the groups B and C are reached.
    EXPECT_EQ(touched(tree, [&] { EXPECT_FALSE(tree.travel(tree.rootNode())); }), QStringList({"A"}));
    bool flag = true;
    EXPECT_FALSE(tree.travelTest(tree.rootChild(1), &flag));
    // The true level is put back so that the tree is intact again when it is destroyed.
    TreeNodes::header(a1)->level = 2;
}

TEST(TreeMarks, MarkClanMarksBranchAndAncestorsAndUnmarkClimbsBack)
{
    TestTree tree;
    tree.fill();
    TreeNode a = tree.rootChild(1), b = tree.rootChild(2);
    TreeNode a1 = Tree::childNode(a, 1), a2 = Tree::childNode(a, 2);
    TreeNode b1 = Tree::childNode(b, 1);
    // Marking does nothing on the main thread, so these steps have to run off it to have an
    // effect.
    offMainThread([&] {
        tree.markClan(a, true);
        EXPECT_TRUE(tree.isMarked(a) && tree.isMarked(a1) && tree.isMarked(a2));
        EXPECT_TRUE(tree.isMarked(tree.rootNode()));
        EXPECT_FALSE(tree.isMarked(b));
        EXPECT_TRUE(tree.testChildMarks(tree.rootNode()));

        // Unmarking climbs only as far as nothing else is marked below. With a1 still marked, A
        // keeps its mark; once a1 is cleared too, A and then the root lose theirs.
        tree.markClan(a2, false);
        EXPECT_TRUE(tree.isMarked(a)) << "a1 is still marked below A";
        tree.markClan(a1, false);
        EXPECT_FALSE(tree.isMarked(a));
        EXPECT_FALSE(tree.isMarked(tree.rootNode())) << "nothing below the root is marked any more";

        // b1 is the only sweep of B, so clearing it undoes the whole chain up to the root in one
        // call.
        tree.markClan(b1, true);
        tree.markClan(b1, false);
        EXPECT_FALSE(tree.isMarked(b));
        EXPECT_FALSE(tree.isMarked(tree.rootNode()));
    });
}

TEST(TreeMarks, TestChildMarksLooksOnlyBelowTheNode)
{
    TestTree tree;
    tree.fill();
    TreeNode a = tree.rootChild(1);
    offMainThread([&] {
        tree.mark(a);
        EXPECT_FALSE(tree.testChildMarks(a)) << "the node itself does not count";
        EXPECT_TRUE(tree.testChildMarks(tree.rootNode())) << "the root's first child counts";
        tree.unmark(a);
        // A itself is unmarked by now, so the answer can only come from its second sweep. The
        // first one is unmarked and must not end the search.
        tree.mark(Tree::childNode(a, 2));
        EXPECT_TRUE(tree.testChildMarks(a));
        EXPECT_FALSE(tree.testChildMarks(tree.rootChild(2)));
    });
}

TEST(TreeMarks, MarkOperationsChangeNothingOnTheMainThread)
{
    TestTree tree;
    tree.fill();
    TreeNode a = tree.rootChild(1);
    // Only changing marks depends on the thread. Reading them works here too, so a false answer
    // means that nothing was marked.
    tree.markClan(a, true);
    EXPECT_FALSE(tree.isMarked(a));
    tree.mark(a);
    EXPECT_FALSE(tree.testChildMarks(tree.rootNode()));
}

TEST(TreeMarks, LevelsWithoutAMarkWordKeepTheirFirstWord)
{
    // Three levels, but the sweeps are set up without a mark word. The first word of their record
    // is then ordinary data, which marking must not overwrite.
    TestTree tree(3, false);
    tree.fill();
    TreeNode a = tree.rootChild(1);
    TreeNode a1 = Tree::childNode(a, 1);
    sweep(a1)->word = 41;   // data, e.g. a concentration
    offMainThread([&] { tree.markClan(a, true); });
    EXPECT_EQ(sweep(a1)->word, 41);
    // The word holds 41, yet the sweep does not count as marked: on a level without a mark word
    // the value is not read as a mark. The group has one and is marked as usual.
    EXPECT_FALSE(tree.isMarked(a1));
    EXPECT_TRUE(tree.isMarked(a));
    tree.mark(a1);
    EXPECT_EQ(sweep(a1)->word, 41);
}

TEST(TreeStoreFlags, RecursiveFlagLeavesTheRootAlone)
{
    TestTree tree;
    tree.fill();
    // Started at the root, the call changes everything below it but not the root's own flag.
    tree.setStoreFlagRecursive(tree.rootNode(), false);
    EXPECT_TRUE(tree.hasStoreFlag(tree.rootNode()));
    EXPECT_FALSE(tree.hasStoreFlag(tree.rootChild(1)));
    EXPECT_FALSE(tree.hasStoreFlag(Tree::childNode(tree.rootChild(1), 2)));
    // Setting the flag on A again reaches its sweeps but not its sibling B, which stays cleared
    // from the call before.
    tree.setStoreFlagRecursive(tree.rootChild(1), true);
    EXPECT_TRUE(tree.hasStoreFlag(Tree::childNode(tree.rootChild(1), 2)));
    EXPECT_FALSE(tree.hasStoreFlag(tree.rootChild(2)));
}

} // namespace

namespace {

// Collects what the tree reports, errors and critical messages apart. Since the class uses
// Q_OBJECT inside a .cpp file, the generated moc file has to be included at the end.
class ErrorLogStandIn : public QObject
{
    Q_OBJECT
public:
    QStringList errors, criticals;
public slots:
    void addError(const QString& text) { errors << text; }
    void addCritical(const QString& text) { criticals << text; }
};

TEST(TreeMessages, ReportsReachTheErrorLogQueued)
{
    ErrorLogStandIn log;
    // The log is set for the class as a whole, not for one tree, and is in place before the tree
    // is created.
    Tree::setErrorLog(&log);
    {
        TestTree tree;
        tree.report("plain");
        tree.insNode(nullptr, 2);
        emit tree.sigCrit("critical");
        EXPECT_TRUE(log.errors.isEmpty()) << "queued, not direct";
        // Queued calls wait until events are processed, so without this line both lists would stay
        // empty.
        QCoreApplication::processEvents();
    }
    // The log is a local object, so the shared pointer to it has to be cleared before the test
    // ends and the object goes away.
    Tree::setErrorLog(nullptr);
    // A text given to report gets the tree's name in front, while the message from insNode arrives
    // as it is. Both keep the order in which they were sent.
    EXPECT_EQ(log.errors, QStringList({"Test Tree: plain", "### missing level in Tree::newNode: "}));
    EXPECT_EQ(log.criticals, QStringList{"critical"});
}

} // namespace

}  // namespace tree_node_test

#include "TreeNodeTest.moc"

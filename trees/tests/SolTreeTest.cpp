// Solution tree, solution pool and bundle copy.
#include "settings/Settings.h"
#include "trees/SolTree.h"
#include "trees/tests/PoolTreeFixture.h"
#include "trees/tests/RecordBytes.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// A named namespace keeps the using-directive below from reaching the files batched after this one.
namespace sol_tree_test {
using namespace Sol;
using recbytes::Rec;

namespace {

// Builds the disk form of one solution. Concentrations go in as 32-bit floats, and the texts get
// no terminator of their own: the zero fill of Rec ends them, so each must be shorter than its
// field.
Rec solutionRecord(int number, const char* name, float conc)
{
    Rec r(kSolutionDisk);
    r.put<qint32>(0, number).text(4, name).f32(84, conc).text(88, "Free Ca").f32(118, 7.2f)
        .text(122, "NaOH").f32(152, 0.285f);
    return r;
}

Rec chemicalRecord(const char* name, float conc)
{
    Rec r(kChemicalDisk);
    r.f32(0, conc).text(4, name);
    return r;
}

// Lays out one root, three solutions and one chemical, parents before their children. The
// solutions are numbered 1, 4, 3 on purpose: number 4 sits at position 2, so a mix-up of number
// and position shows in the tests.
QByteArray solFile(bool oldRoot, int32_t version = kVersion)
{
    // The two root forms differ in the width of the version word, 16 bits in the old and 32 in the
    // current one, which moves the text from offset 2 to offset 4.
    Rec root(kRootDisk);
    if (oldRoot)
        root.put<qint16>(0, 1).text(2, "old root");
    else
        root.put<qint32>(0, version).text(4, "root text");
    recbytes::File f({kRootDisk, kSolutionDisk, kChemicalDisk});
    // The count after each record must match the records that follow it: 3 solutions under the
    // root, 1 chemical under Ringer, none under the others.
    f.rec(root, 3).rec(solutionRecord(1, "Ringer", 0.0018f), 1).rec(chemicalRecord("NaCl", 0.14f), 0)
        .rec(solutionRecord(4, "Pipette", 0.5f), 0).rec(solutionRecord(3, "Low Ca", 0.0001f), 0);
    return f.data;
}

// A pool whose chemicals may carry a level the bundle copy does not have, so copies fail.
class DeepLevel : public TreeLevel
{
public:
    // Level 3 lies directly below the chemicals, with the root as level 0. Reading and writing
    // both answer false, so its records are only of use in memory.
    explicit DeepLevel(Tree* t) : TreeLevel(t, 3, 8, 8, "Deep") { setHasMarkWord(false); }
    bool readRecord(TreeNode) override { return false; }
    bool writeRecord(TreeNode) override { return false; }
    void initRecord(TreeNode) override {}
};

class SolTreeTest : public pooltest::PoolTreeFixture
{
protected:
    void SetUp() override
    {
        PoolTreeFixture::SetUp();
        // Pool use is on for every test here; the bundle test switches it off halfway to reach the
        // other behaviour.
        Settings::values().solPoolOn = true;
    }
};

TEST_F(SolTreeTest, BothRootFormsLoadAndSaveInTheCurrentForm)
{
    for (bool oldRoot : {false, true}) {
        recbytes::writeFile(path("a.sol"), solFile(oldRoot));
        SolTree t("Sol");
        ASSERT_TRUE(t.loadFile(path("a.sol"))) << oldRoot;
        EXPECT_EQ(solRoot(t.rootNode())->version, oldRoot ? 1 : kVersion);
        EXPECT_STREQ(solRoot(t.rootNode())->text, oldRoot ? "old root" : "root text");
        const SolutionRec* s = solutionRec(t.rootChild(1));
        // The disk holds a float and the record a double, so the loaded value is the widened float
        // and differs from the double literal 0.0018.
        EXPECT_EQ(s->concentration, double(0.0018f));
        EXPECT_NE(s->concentration, 0.0018);
        EXPECT_STREQ(s->name, "Ringer");
        EXPECT_EQ(chemicalRec(Tree::firstChild(t.rootChild(1)))->concentration, double(0.14f));
        ASSERT_TRUE(t.save(path("b.sol")));
        t.closeFile();
        // Saving writes the current form even after an old root. The header takes 4 + 4 + 3 * 4 =
        // 20 bytes and the text starts 4 bytes later; ten bytes are copied so that the last letter
        // of the longer "root text" is cleared too.
        QByteArray expected = solFile(false);
        if (oldRoot)
            std::memcpy(expected.data() + 20 + 4, "old root\0\0", 10);
        EXPECT_EQ(recbytes::readFile(path("b.sol")), expected) << oldRoot;
    }
}

TEST_F(SolTreeTest, BadFilesAreRefused)
{
    recbytes::writeFile(path("v999.sol"), solFile(false, 999));
    SolTree t("Sol");
    recbytes::Catcher caught(&t);
    EXPECT_FALSE(t.loadFile(path("v999.sol")));
    EXPECT_TRUE(caught.has(QStringLiteral("Tree version mismatch: 999, expected 1000 (%1)").arg(path("v999.sol"))));
    int accepted = 0;
    // Each damaged file gets a tree of its own, so nothing left from one load can influence the
    // next.
    recbytes::mutate(solFile(false), path("m.sol"), [](const QString& p) {
        SolTree m("Mutant");
        return m.loadFile(p);
    }, accepted);
    EXPECT_EQ(accepted, 0);
}

TEST_F(SolTreeTest, EditingTheWorkTreeAndThePool)
{
    SolTree* work = nullptr;
    ASSERT_TRUE(SolTree::makeWorkTree(work));
    TreeNode d = work->rootChild(1);
    EXPECT_STREQ(solutionRec(d)->name, "Normal Frog Ringer");
    EXPECT_STREQ(chemicalRec(Tree::firstChild(d))->name, "NaCl");
    TreeNode none = work->addNoSolution();
    ASSERT_TRUE(none);
    EXPECT_EQ(solutionRec(none)->number, 0);
    EXPECT_STREQ(chemicalRec(Tree::firstChild(none))->name, "No Chemical");

    recbytes::writeFile(path("pool.sol"), solFile(false));
    SolPool pool("Solution Pool");
    ASSERT_TRUE(pool.loadFile(path("pool.sol")));
    // The answer is a position counted from 1, which leaves 0 free to mean not found.
    EXPECT_EQ(pool.indexOfSolution(3), 3);
    EXPECT_EQ(pool.indexOfSolution(9), 0);
    // The 2 is a pool position, not a solution number: it picks number 4 from the order 1, 4, 3.
    pool.copyToWorkTree(work, 2, true);
    EXPECT_EQ(solutionRec(work->rootChild(1))->number, 4);
    EXPECT_EQ(work->rootChildCount(), 2);
    // The target counts positions before the move, so 4 is one past the last of three and means
    // the end: 1, 4, 3 becomes 4, 3, 1.
    pool.moveSolution(1, 4);
    EXPECT_EQ(solutionRec(pool.rootChild(3))->number, 1);
    pool.replaceSolution(work->rootChild(1), 1);
    EXPECT_EQ(pool.rootChildCount(), 3);
    EXPECT_EQ(pool.converted, 1);
    // The work tree was handed out through the pointer and belongs to the caller.
    delete work;
}

TEST_F(SolTreeTest, BundleCopyTakesSolutionsFromThePool)
{
    recbytes::writeFile(path("pool.sol"), solFile(false));
    SolPool pool("Solution Pool");
    ASSERT_TRUE(pool.loadFile(path("pool.sol")));
    SolBndl bundle("Sol Bundle");
    recbytes::Catcher caught(&bundle);
    ASSERT_TRUE(bundle.newRoot());
    EXPECT_TRUE(SolBndl::StoreSolutions(3, 4));
    // The bundle holds copies, so a new name in the pool reaches it only when the solution is
    // stored again.
    SolTree::setSolutionName(SolTree::solutionByNumber(pool.rootNode(), 3), "Changed");
    EXPECT_TRUE(SolBndl::StoreSolution(3));   // replaces the first copy at its place
    ASSERT_EQ(bundle.rootChildCount(), 2);
    EXPECT_STREQ(solutionRec(bundle.rootChild(1))->name, "Changed");
    EXPECT_EQ(SolBndl::Solution(4), bundle.rootChild(2));
    EXPECT_FALSE(SolBndl::StoreSolution(7));
    EXPECT_TRUE(caught.has("No solution with number 7 in pool"));
    // Number 0 succeeds although the pool has no such solution, and the count checked at the end
    // shows that nothing was added for it.
    EXPECT_TRUE(SolBndl::StoreSolution(0));

    // With the pool switched off, storing reports success without copying, and the lookup answers
    // null even for number 4, which is still in the bundle.
    Settings::values().solPoolOn = false;
    EXPECT_TRUE(SolBndl::StoreSolutions(7, 8));
    EXPECT_EQ(SolBndl::Solution(4), nullptr);
    EXPECT_EQ(bundle.rootChildCount(), 2);
}

TEST_F(SolTreeTest, FailedCopyKeepsTheBundlesSolution)
{
    SolTree deep("Deep Pool");
    deep.addLevel(new DeepLevel(&deep));
    deep.newRoot();
    TreeNode s = deep.addDefaultSolution();
    solutionRec(s)->number = 5;
    deep.newNode(Tree::firstChild(s));   // a record the bundle copy has no level for
    SolBndl bundle("Sol Bundle");
    recbytes::Catcher caught(&bundle);
    bundle.newRoot();
    SolTree plain("Plain Pool");
    plain.newRoot();
    solutionRec(plain.addDefaultSolution())->number = 5;
    // The good copy must come first: the failing one then meets an existing number 5, which has to
    // survive because it may only be given up once its replacement is complete.
    ASSERT_TRUE(bundle.takeSolution(&plain, 5));
    EXPECT_FALSE(bundle.takeSolution(&deep, 5));
    EXPECT_TRUE(caught.has("Error creating solution entry 5"));
    ASSERT_EQ(bundle.rootChildCount(), 1);
    EXPECT_EQ(solutionRec(bundle.rootChild(1))->number, 5);
}

TEST_F(SolTreeTest, SecondPoolIsReported)
{
    // The log is declared before the pools, so it outlives them, and it is installed before they
    // are built because the second one complains while being constructed.
    recbytes::Log log;
    Tree::setErrorLog(&log);
    SolPool pool("Solution Pool");
    SolPool second("Second");
    Tree::setErrorLog(nullptr);
    // Lets queued messages reach the log before it is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(log.critical, QStringList{"A solution pool exists already!"});
    EXPECT_TRUE(SolPool::Exists());
}

} // namespace
}  // namespace sol_tree_test

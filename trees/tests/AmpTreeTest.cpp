// Amplifier-state series: numbering, lookup, removal and shifting; the marker tree's levels.
#include "trees/AmpTree.h"
#include "trees/MarkTree.h"

#include <gtest/gtest.h>

namespace {

// Holds one amplifier tree that already has its root, so the static AmpBndl calls in the tests
// reach it through AmpBndl::current().
class AmpStates : public ::testing::Test
{
protected:
    void SetUp() override { tree.newNode(nullptr); }
    AmpBndl tree{"Amp Bndl"};
};

TEST_F(AmpStates, NewSeriesNumbersStayUniqueAfterRemovals)
{
    ASSERT_EQ(AmpBndl::current(), &tree);
    EXPECT_EQ(AmpBndl::NewSeries(true, 3), 1);
    TreeNode first = AmpBndl::FindSeries(1);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(Tree::childCount(first), 3);
    for (int32_t k = 1; k <= 3; ++k) {
        EXPECT_EQ(Amp::state(Tree::childNode(first, k))->StateNumber, k);
        EXPECT_EQ(Amp::state(Tree::childNode(first, k))->StateFlag, 1);
    }
    EXPECT_EQ(AmpBndl::NewSeries(true, 1), 2);
    EXPECT_EQ(AmpBndl::NewSeries(false, 2), 3);
    // The first argument of NewSeries ends up as the store flag: series 3 was made with false and
    // must not be marked for storing.
    EXPECT_FALSE(Tree::nodeStoreFlag(AmpBndl::FindSeries(3)));
    tree.remSeries(1);
    // Counting series would give 3 again and FindState would answer the other series' state.
    EXPECT_EQ(AmpBndl::NewSeries(true, 1), 4);
    EXPECT_EQ(AmpBndl::SeriesCount(), 3);
    // The parent is compared because state numbers start again at 1 in each series, so the number
    // alone would not show which series answered.
    EXPECT_EQ(Tree::parentNode(AmpBndl::FindState(3, 2)), AmpBndl::FindSeries(3));
    EXPECT_EQ(Tree::parentNode(AmpBndl::FindState(4, 1)), AmpBndl::FindSeries(4));
}

TEST_F(AmpStates, LookupsAndShifts)
{
    struct Case { int32_t series, state; bool found; };
    AmpBndl::NewSeries(true, 2);
    AmpBndl::NewSeries(true, 1);
    // Series 1 has two states and series 2 has one, so 1/2 and 2/1 exist while 2/2 lies past the
    // end. Zero, negative and unknown numbers must give null.
    for (const Case& c : {Case{0, 1, false}, Case{1, 0, false}, Case{-1, 1, false}, Case{1, 2, true},
                          Case{2, 2, false}, Case{9, 1, false}, Case{2, 1, true}})
        EXPECT_EQ(AmpBndl::FindState(c.series, c.state) != nullptr, c.found) << c.series << "/" << c.state;
    tree.fixSeries(0);
    EXPECT_NE(AmpBndl::FindSeries(1), nullptr);
    // The shift adds 5 to both numbers, so 1 and 2 become 6 and 7 and 1 is no longer found.
    tree.fixSeries(5);
    EXPECT_EQ(AmpBndl::FindSeries(1), nullptr);
    EXPECT_NE(AmpBndl::FindSeries(6), nullptr);
    EXPECT_NE(AmpBndl::FindSeries(7), nullptr);
    EXPECT_TRUE(AmpBndl::CopySeries(AmpBndl::FindSeries(6), 1));
    EXPECT_EQ(AmpBndl::SeriesCount(), 3);
    EXPECT_EQ(Amp::series(tree.rootChild(1))->SeriesNumber, 6);
    // newSeries takes its number from the caller and undoes a series it cannot fill.
    EXPECT_EQ(Amp::series(tree.newSeries(2, 40))->SeriesNumber, 40);
}

TEST(AmpStatesGone, EntriesAnswerNeutrally)
{
    {
        // The inner block destroys both trees, so the checks after it run with no current tree.
        AmpBndl first("first");
        AmpBndl second("second");
        EXPECT_EQ(AmpBndl::current(), &first);   // the merge tree does not take over
    }
    EXPECT_FALSE(AmpBndl::Exists());
    // 0 can stand for failure because series numbers start at 1.
    EXPECT_EQ(AmpBndl::NewSeries(true, 1), 0);
    EXPECT_EQ(AmpBndl::SeriesCount(), 0);
    EXPECT_EQ(AmpBndl::FindState(1, 1), nullptr);
    EXPECT_FALSE(AmpBndl::CopySeries(nullptr, 1));
}

TEST(MarkerTree, MarkingLeavesTheTimeValueAlone)
{
    MrkBndl marks("Mrk Bndl");
    TreeNode root = marks.newNode(nullptr);
    EXPECT_EQ(Mark::root(root)->Version, 1);
    TreeNode m = marks.newNode(root);
    Mark::marker(m)->Time = 1.0;
    // Marking must not write into Time, so the 1.0 put there before has to read back unchanged.
    marks.mark(m);
    EXPECT_EQ(Mark::marker(m)->Time, 1.0);
    EXPECT_FALSE(marks.isMarked(m));
}

} // namespace

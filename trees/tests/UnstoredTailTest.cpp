// Clearing the unstored nodes a recording left at the end of a series: only the sweeps from the
// last back to the given one are walked, and the whole series when that one is not a child.
#include "trees/PulsTree.h"
#include "trees/NodeAccess.h"
#include "settings/Settings.h"

#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace UnstoredTailTest {

constexpr int kSweeps = 6, kTraces = 2;

struct Case {
    const char* name;
    std::vector<std::pair<int, int>> unstored;   // (sweep, trace); trace 0: the sweep itself
    int through;                                 // sweep index; 0: none; -1: a sweep of another series
};

class UnstoredTail : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        Settings::values().maxSamplePoints = 4096;
        Settings::values().maxFileBytes = int64_t(1) << 40;
        ASSERT_TRUE(file.open());
        file.write(QByteArray(256, '\0'));
        tree.reset(new PulsTree("Pul", nullptr));
        ASSERT_TRUE(tree->newFile(&file));
        other = PulsTree::NewSeries(PulsTree::LastGroup(), true);
        otherSweep = PulsTree::NewSweep(other, 1);
        series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
        for (int s = 1; s <= kSweeps; ++s) {
            TreeNode sw = PulsTree::NewSweep(series, s);
            Puls::sweep(sw)->SweepCount = s;
            NodeAccess::SetNodeStoreFlag(sw, true);
            for (int t = 1; t <= kTraces; ++t) {
                TreeNode tr = PulsTree::NewTrace(sw, t);
                Puls::trace(tr)->TraceCount = 10 * s + t;
                NodeAccess::SetNodeStoreFlag(tr, true);
            }
        }
    }
    TreeNode at(int s, int t) const
    {
        TreeNode sw = Tree::childNode(series, s);
        return t == 0 ? sw : Tree::childNode(sw, t);
    }
    // The series as "sweep:trace,trace;" by the numbers given at set-up.
    std::string shape() const
    {
        std::string out;
        for (int s = 1; s <= Tree::childCount(series); ++s) {
            TreeNode sw = Tree::childNode(series, s);
            out += std::to_string(Puls::sweep(sw)->SweepCount) + ":";
            for (int t = 1; t <= Tree::childCount(sw); ++t)
                out += std::to_string(Puls::trace(Tree::childNode(sw, t))->TraceCount) + ",";
            out += ";";
        }
        return out;
    }

    QTemporaryFile file;
    std::unique_ptr<PulsTree> tree;
    TreeNode other = nullptr, otherSweep = nullptr, series = nullptr;
};

TEST_P(UnstoredTail, RemovesTheUnstoredNodesOfTheWalkedSweepsOnly)
{
    const Case& c = GetParam();
    for (const auto& u : c.unstored)
        NodeAccess::SetNodeStoreFlag(at(u.first, u.second), false);
    const bool whole = c.through <= 0;
    TreeNode through = c.through > 0 ? at(c.through, 0) : c.through < 0 ? otherSweep : nullptr;
    const int first = whole ? 1 : c.through;
    // What must stay, worked out from the marks: an unstored node within the walked sweeps goes
    // with its traces; one before them stays.
    std::string expected;
    for (int s = 1; s <= kSweeps; ++s) {
        auto marked = [&](int t) {
            for (const auto& u : c.unstored)
                if (u.first == s && u.second == t)
                    return s >= first;
            return false;
        };
        if (marked(0))
            continue;
        expected += std::to_string(s) + ":";
        for (int t = 1; t <= kTraces; ++t)
            if (!marked(t))
                expected += std::to_string(10 * s + t) + ",";
        expected += ";";
    }
    int touched = 0;
    QObject::connect(tree.get(), &Tree::sigTouch, [&](TreeNode, const void*) { ++touched; });

    PulsTree::RemoveUnstoredTail(series, through);

    EXPECT_EQ(shape(), expected);
    // Each walked sweep with its traces, and the series itself after a whole walk.
    EXPECT_EQ(touched, (kSweeps - first + 1) * (1 + kTraces) + (whole ? 1 : 0));
    EXPECT_EQ(Tree::childCount(other), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnstoredTail,
    ::testing::Values(Case{"TheLastTwo", {{6, 2}, {5, 0}, {2, 1}}, 5}, Case{"TheLastOnly", {{6, 0}, {3, 2}}, 6},
                      Case{"NothingUnstored", {}, 4}, Case{"NoneGivenClearsAll", {{6, 2}, {2, 1}, {4, 0}}, 0},
                      Case{"AnotherSeriesSweepClearsAll", {{1, 0}, {6, 1}, {3, 2}}, -1}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

} // namespace UnstoredTailTest

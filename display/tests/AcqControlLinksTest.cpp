// The copy an oscilloscope slot draws the running page from: after any sequence of updates it
// holds what the page holds, though an update of a growing page copies only what is new and
// the last points a display filter may still settle.
#include "display/AcqControlLinks.h"

#include "base/GaussFilter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TreeNode Trace(int n) { return reinterpret_cast<TreeNode>(uintptr_t(0x1000 * n)); }

void ExpectHolds(const float* copy, const std::vector<float>& page, int count)
{
    ASSERT_NE(copy, nullptr);
    for (int k = 0; k < count; ++k)
        ASSERT_EQ(copy[k], page[size_t(k)]) << "point " << k;
}

TEST(AcqControlLinksKeepPage, TheCopyHoldsThePageThroughGrowthSettlingAndNewPages)
{
    constexpr int kPoints = 20000;
    const int settling = 2 * GaussFilter::kMaxHalfWidth + 2;
    std::vector<float> page(kPoints);
    for (int k = 0; k < kPoints; ++k)
        page[size_t(k)] = float(k);
    const float* copy = nullptr;
    for (int n = 1000; n <= 10000; n += 1000) {
        // The filter settles the last points of what was shown before once later inputs are in.
        for (int k = std::max(n - 1000 - settling, 0); k < n - 1000; ++k)
            page[size_t(k)] += 0.5f;
        copy = AcqControlLinks::KeepPage(1, Trace(1), page.data(), n, 0.0);
        ExpectHolds(copy, page, n);
    }
    // Points far behind the page's end are not read again: the update costs what is new.
    page[0] = -1;
    copy = AcqControlLinks::KeepPage(1, Trace(1), page.data(), 11000, 0.0);
    EXPECT_EQ(copy[0], 0.0f);
    ExpectHolds(copy + 1, std::vector<float>(page.begin() + 1, page.end()), 10999);

    // A new page, a new sweep's trace, or a page that starts over are copied whole.
    struct Case {
        TreeNode trace;
        double xStart;
        int count;
    } cases[] = {{Trace(1), 0.5, 12000}, {Trace(2), 0.5, 13000}, {Trace(2), 0.5, 500}};
    for (const Case& c : cases) {
        page[0] = float(c.count);
        copy = AcqControlLinks::KeepPage(1, c.trace, page.data(), c.count, c.xStart);
        ExpectHolds(copy, page, c.count);
    }
    // Another buffer (the slot's pages alternate) and a page larger than any before.
    std::vector<float> other(kPoints * 2, 3.0f);
    ExpectHolds(AcqControlLinks::KeepPage(1, Trace(2), other.data(), kPoints * 2, 0.5), other, kPoints * 2);
    EXPECT_EQ(AcqControlLinks::KeepPage(0, Trace(2), other.data(), 10, 0.5), nullptr) << "no slot 0";
}

}  // namespace

// The graph pane: views follow the mask in bit order, and the four tilings.
#include <gtest/gtest.h>

#include <QtWidgets/QGridLayout>
#include <memory>

#include "graphics/GraphPane.h"
#include "graphics/Viewport.h"

namespace {

// Drives a GraphPane directly and checks where its views land in the grid, which of them exist,
// and what it signals on the way. Each test hands sync() a bit mask that creates or drops views;
// the tiling tests then call tile() with a choice and read the placement back through cells(). A
// Cell compares by value, and its stream operator makes a failed comparison readable. The last
// test records signals in one list, so it checks their order as well as their content.
struct Cell {
    int row, col, rowSpan, colSpan;
    bool operator==(const Cell& o) const
    {
        return row == o.row && col == o.col && rowSpan == o.rowSpan && colSpan == o.colSpan;
    }
};

std::ostream& operator<<(std::ostream& os, const Cell& c)
{
    return os << "(" << c.row << "," << c.col << " span " << c.rowSpan << "x" << c.colSpan << ")";
}

// Reads each view's place back from the grid layout, in the order of pane.views. The expected
// tables are compared position by position, so a view in the wrong cell fails even if the set of
// cells is right.
std::vector<Cell> cells(GraphPane& pane)
{
    std::vector<Cell> out;
    for (Viewport* v : pane.views) {
        const int i = pane.layout->indexOf(v);
        // indexOf() gives -1 for a view the layout does not hold. Skipping it makes the result
        // count placed views, which the twelve-view test relies on.
        if (i < 0)
            continue;
        Cell c;
        pane.layout->getItemPosition(i, &c.row, &c.col, &c.rowSpan, &c.colSpan);
        out.push_back(c);
    }
    return out;
}

TEST(GraphPaneTest, TilingsFollowTheLineRule)
{
    // With choice 1 these cases fill two columns: 8 views stand 4 and 4, 10 stand 5 and 5. Five
    // stand 3 and 2, and the fifth spans rows 1 and 2 so that no cell stays empty. Choice 0 is one
    // column, choice 3 one row.
    const struct {
        int n, choice;
        std::vector<Cell> expected;
    } cases[] = {
        // Vertical grid: columns of d = ceil(sqrt(n)) views; the last view fills its column.
        {5, 1, {{0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 2, 1}}},
        {8, 1, {{0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1}, {3, 0, 1, 1},
                {0, 1, 1, 1}, {1, 1, 1, 1}, {2, 1, 1, 1}, {3, 1, 1, 1}}},
        {10, 1, {{0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1}, {3, 0, 1, 1}, {4, 0, 1, 1},
                 {0, 1, 1, 1}, {1, 1, 1, 1}, {2, 1, 1, 1}, {3, 1, 1, 1}, {4, 1, 1, 1}}},
        {4, 1, {{0, 0, 1, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}}},
        // Horizontal grid: rows of three, three and one; the last spans three columns.
        {7, 2, {{0, 0, 1, 1}, {0, 1, 1, 1}, {0, 2, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1}, {1, 2, 1, 1},
                {2, 0, 1, 3}}},
        {3, 0, {{0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1}}},
        {3, 3, {{0, 0, 1, 1}, {0, 1, 1, 1}, {0, 2, 1, 1}}},
    };
    for (const auto& c : cases) {
        GraphPane pane(nullptr);
        // Sets the lowest n bits: for n = 5, (1 << 5) - 1 = 31, which is views 0 to 4.
        pane.sync(static_cast<uint16_t>((1u << c.n) - 1));
        pane.tile(c.choice);
        EXPECT_EQ(pane.choice, c.choice);
        EXPECT_EQ(cells(pane), c.expected) << c.n << " views, choice " << c.choice;
        EXPECT_EQ(pane.layout->spacing(), 2);
        EXPECT_EQ(pane.layout->contentsMargins(), QMargins(2, 2, 2, 2));
    }
}

TEST(GraphPaneTest, SingleLinesHoldAtMostTwelveViews)
{
    GraphPane pane(nullptr);
    pane.sync(0x3fff);  // 14 views
    for (int choice : {0, 3}) {
        pane.tile(choice);
        EXPECT_EQ(cells(pane).size(), 12u);
    }
    // A negative choice must leave the stored one alone, so 3 from the last pass of the loop
    // remains.
    pane.tile(-1);
    EXPECT_EQ(pane.choice, 3);
}

TEST(GraphPaneTest, SyncAddsAndRemovesViewsInBitOrder)
{
    std::vector<std::string> events;
    // Held by pointer so that the test can destroy the pane itself while the event list is still
    // alive to record it.
    auto owned = std::make_unique<GraphPane>(nullptr);
    GraphPane& pane = *owned;
    EXPECT_EQ(pane.objectName(), QStringLiteral("GraphPane"));
    QObject::connect(&pane, &GraphPane::sigAddGraph, [&](Viewport* v) {
        events.push_back("add " + v->objectName().toStdString());
        QObject::connect(v, &Viewport::sigViewClosed,
                         [&events](int i) { events.push_back("closed " + std::to_string(i)); });
    });
    QObject::connect(&pane, &GraphPane::sigRemGraph,
                     [&](uint16_t m) { events.push_back("removed, mask " + std::to_string(m)); });

    // Bits 0 and 2 give views named "1" and "3": the name is the index plus one.
    pane.sync(0b101);
    EXPECT_EQ(events, (std::vector<std::string>{"add 1", "add 3"}));
    EXPECT_EQ(pane.mask, 0b101);
    EXPECT_EQ(pane.views.value(2)->minimumSize(), QSize(240, 150));

    events.clear();
    // From 0b101 to 0b110 bit 0 goes, bit 2 stays and bit 1 comes. Removal runs first, so its
    // signal carries the mask in between, 0b100 = 4.
    pane.sync(0b110);
    EXPECT_EQ(events, (std::vector<std::string>{"closed 0", "removed, mask 4", "add 2"}));
    EXPECT_EQ(pane.mask, 0b110);
    EXPECT_EQ(pane.views.keys(), (QList<int>{1, 2}));

    // The same mask only re-tiles; removing an absent graph does nothing.
    events.clear();
    pane.sync(0b110);
    pane.remGraph(7);
    EXPECT_TRUE(events.empty());

    // Texts and clicks of the views travel on as the pane's own.
    QStringList read;
    std::vector<int> touched;
    QObject::connect(&pane, &GraphPane::sigRead, [&](const QString& t) { read << t; });
    QObject::connect(&pane, &GraphPane::sigTouch, [&](int n) { touched.push_back(n); });
    emit pane.views.value(1)->sigViewClick(QStringLiteral("Graph2: 1 , 2"));
    emit pane.views.value(2)->sigViewClicked(2);
    EXPECT_EQ(read, QStringList{QStringLiteral("Graph2: 1 , 2")});
    EXPECT_EQ(touched, std::vector<int>{2});

    // Closing the pane closes every view, each announced before it goes.
    events.clear();
    // From here on the reference pane dangles; only the events may be read. The masks count down
    // from 0b110 to 4 and then 0.
    owned.reset();
    EXPECT_EQ(events, (std::vector<std::string>{"closed 1", "removed, mask 4", "closed 2", "removed, mask 0"}));
}

}  // namespace

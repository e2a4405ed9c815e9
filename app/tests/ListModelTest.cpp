/*
 * Checks how ListModel encodes dragged rows, accepts or refuses drops, and reports flags and
 * edits. No view takes part: mimeData builds the payload, and dropMimeData receives it with the
 * row, column and parent that a view would pass. The source row therefore stays in the model after
 * an accepted drop, and the tests read the tree, dropped and dropRow in that state.
 */
#include "app/ListModel.h"

#include <QMimeData>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Six top-level rows "r0".."r5"; row 5 has two children.
class Lists : public ::testing::Test {
protected:
    void SetUp() override
    {
        model.format = "application/x-stim-move";
        // The model owns each item once it is appended, so nothing here is deleted by hand.
        for (int i = 0; i < 6; ++i)
            model.appendRow(new QStandardItem(QString("r%1").arg(i)));
        model.item(5)->appendRow(new QStandardItem("c0"));
        model.item(5)->appendRow(new QStandardItem("c1"));
    }
    QStringList rows() const
    {
        QStringList r;
        for (int i = 0; i < model.rowCount(); ++i)
            r << model.item(i)->text();
        return r;
    }
    ListModel model;
};

TEST_F(Lists, PayloadCarriesRowAndDepth)
{
    // Each index becomes a pair of row within its parent and depth, in list order. Top-level row 2
    // gives (2, 1) and the second child of row 5 gives (1, 2).
    std::unique_ptr<QMimeData> data(model.mimeData({model.index(2, 0), model.item(5)->child(1)->index()}));
    ASSERT_TRUE(data);
    ASSERT_TRUE(data->hasFormat(model.format));
    QDataStream in(data->data(model.format));
    qint32 row = 0, depth = 0;
    in >> row >> depth;
    EXPECT_EQ(row, 2);
    EXPECT_EQ(depth, 1);
    in >> row >> depth;
    EXPECT_EQ(row, 1);
    EXPECT_EQ(depth, 2);
    EXPECT_EQ(model.mimeData({}), nullptr);
    EXPECT_TRUE(model.mimeTypes().contains(model.format));
}

TEST_F(Lists, DropsMoveOrRefuse)
{
    std::unique_ptr<QMimeData> data(model.mimeData({model.index(2, 0)}));
    // Between rows 2 and 3 (row 3) or onto itself: the row would not move.
    EXPECT_FALSE(model.dropMimeData(data.get(), Qt::MoveAction, 3, 0, QModelIndex()));
    EXPECT_FALSE(model.dropMimeData(data.get(), Qt::MoveAction, 2, 0, QModelIndex()));
    EXPECT_FALSE(model.dropped);
    // Onto top-level row 5: before it; the drop row names the final place once the view
    // removes the source.
    EXPECT_TRUE(model.dropMimeData(data.get(), Qt::MoveAction, -1, -1, model.index(5, 0)));
    EXPECT_TRUE(model.dropped);
    // The copy goes in at row 5. Removing the source at row 2 will shift it up by one, hence 4.
    EXPECT_EQ(model.dropRow, 4);
    EXPECT_EQ(model.item(5)->text(), QString("r2"));
    EXPECT_EQ(model.takeDragRow(), -1);
    EXPECT_FALSE(model.dropped);
    EXPECT_EQ(model.dropRow, -1);

    QMimeData foreign;
    foreign.setData("text/plain", "r1");
    EXPECT_FALSE(model.dropMimeData(&foreign, Qt::MoveAction, 0, 0, QModelIndex()));
}

TEST_F(Lists, DropOntoAChildAppendsToItsChildren)
{
    std::unique_ptr<QMimeData> data(model.mimeData({model.index(1, 0)}));
    // This plain index survives the drop because the new row goes below c0 and does not move c0.
    const QModelIndex child = model.item(5)->child(0)->index();
    EXPECT_TRUE(model.dropMimeData(data.get(), Qt::MoveAction, -1, -1, child));
    EXPECT_EQ(model.itemFromIndex(child)->rowCount(), 1);
    EXPECT_EQ(model.itemFromIndex(child)->child(0)->text(), QString("r1"));
}

TEST_F(Lists, SubclassCanRefuse)
{
    struct Locked : ListModel {
        // Moving row 2 to row 0 would be a real move, so only this override can refuse it.
        bool refuseDrop(const QModelIndex&, int row) override { return row == 0; }
    } locked;
    locked.format = "x/y";
    for (int i = 0; i < 3; ++i)
        locked.appendRow(new QStandardItem("r"));
    std::unique_ptr<QMimeData> data(locked.mimeData({locked.index(2, 0)}));
    EXPECT_FALSE(locked.dropMimeData(data.get(), Qt::MoveAction, 0, 0, QModelIndex()));
    EXPECT_TRUE(locked.dropMimeData(data.get(), Qt::MoveAction, 1, 0, QModelIndex()));
}

TEST_F(Lists, FlagsAndEdits)
{
    // The root takes drops only: an item model's root is neither selectable nor draggable.
    EXPECT_EQ(int(model.flags(QModelIndex())), int(Qt::ItemIsDropEnabled));
    EXPECT_EQ(int(model.flags(model.index(0, 0))), 47);
    // Qt's flag values add up to 47 as 32+8+4+2+1. A child lacks editable (2), and dragEnabled off
    // takes away both drag (4) and drop (8), leaving 35.
    EXPECT_EQ(int(model.flags(model.item(5)->child(0)->index())), 45);
    model.dragEnabled = false;
    EXPECT_EQ(int(model.flags(model.index(0, 0))), 35);

    QSignalSpy spy(&model, &ListModel::sigDataChanged);
    model.setData(model.index(0, 0), "renamed");
    model.setData(model.item(5)->child(0)->index(), "child renamed");
    model.setData(model.index(1, 0), "tip", Qt::ToolTipRole);
    // Only the top-level text edit signals; the child edit and the tooltip role do not.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<QModelIndex>().row(), 0);
}

}  // namespace

// The generic item model, checked by Qt's own model tester while it is edited.
#include "trees/TreeModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Each column gets a map holding only DisplayRole, so the number of titles is the number of
// columns the model starts with.
QVector<TreeItemData> header(const QStringList& titles)
{
    QVector<TreeItemData> h;
    for (const QString& t : titles)
        h.append(TreeItemData{{Qt::DisplayRole, t}});
    return h;
}

TEST(TreeModel, PassesTheModelTesterWhileEdited)
{
    TreeModel model(header({"Name", "Value"}));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    ASSERT_TRUE(model.insertRows(0, 3));
    const QModelIndex second = model.index(1, 0);
    // Inserting below a row leaves that row where it is, so the plain index `second` stays usable.
    // An insertion above row 1 would make it stale.
    ASSERT_TRUE(model.insertRows(0, 2, second));
    ASSERT_TRUE(model.insertRows(2, 1, second));
    const QModelIndex grand = model.index(1, 0, second);
    ASSERT_TRUE(model.insertRows(0, 1, grand));
    EXPECT_EQ(model.rowCount(second), 3);
    EXPECT_EQ(model.parent(grand), second);
    EXPECT_EQ(model.parent(model.index(0, 1, grand)), grand);
    EXPECT_FALSE(model.index(0, 0, model.index(1, 1)).isValid()) << "only column 0 has children";
    EXPECT_FALSE(model.index(5, 0).isValid());
    EXPECT_FALSE(model.index(0, 2).isValid());

    // The value goes in at column 1. Two columns inserted at 1 push it to column 1 + 2 = 3, where
    // it is read back.
    ASSERT_TRUE(model.setData(model.index(0, 1, second), 42));
    ASSERT_TRUE(model.insertColumns(1, 2));
    EXPECT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.columnCount(grand), 4) << "the same for every parent";
    EXPECT_EQ(model.data(model.index(0, 3, second), Qt::DisplayRole), QVariant(42));
    ASSERT_TRUE(model.removeColumns(0, 1));
    // `second` has 2 + 1 = 3 children, so removing rows 1 and 2 leaves one. `grand` was row 1 and
    // goes with them, so it must not be used from here on.
    ASSERT_TRUE(model.removeRows(1, 2, second));
    EXPECT_EQ(model.rowCount(second), 1);

    struct Refusal { const char* what; bool result; };
    // The calls run while the array is being built, with three top rows and 4 - 1 = 3 columns.
    // Position 3 would still append, 4 is too far, and removing 3 columns from 1 would need a
    // fourth.
    const Refusal refusals[] = {
        {"insert beyond the end", model.insertRows(4, 1)},
        {"insert at -1", model.insertRows(-1, 1)},
        {"remove past the end", model.removeRows(2, 2)},
        {"columns beyond", model.insertColumns(4, 1)},
        {"remove too many columns", model.removeColumns(1, 3)},
        {"set on invalid", model.setData(QModelIndex(), 1)},
    };
    for (const Refusal& r : refusals)
        EXPECT_FALSE(r.result) << r.what;

    ASSERT_TRUE(model.removeColumns(0, 3));
    EXPECT_EQ(model.columnCount(), 0);
    EXPECT_EQ(model.rowCount(), 0) << "without columns the model is empty";
}

TEST(TreeModel, SetDataStoresDisplayAndEditTogether)
{
    struct Case { int role; bool display, edit, user; };
    const Case cases[] = {
        {Qt::DisplayRole, true, true, false},
        {Qt::EditRole, true, true, false},
        {Qt::UserRole + 1, false, false, true},
    };
    for (const Case& c : cases) {
        TreeModel model(header({"Name"}));
        model.insertRows(0, 1);
        const QModelIndex i = model.index(0, 0);
        // The spy is attached after the row is inserted, so the single signal it counts comes from
        // setData.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        ASSERT_TRUE(model.setData(i, "x", c.role));
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(model.data(i, Qt::DisplayRole).isValid(), c.display) << c.role;
        EXPECT_EQ(model.data(i, Qt::EditRole).isValid(), c.edit) << c.role;
        EXPECT_EQ(model.data(i, Qt::UserRole + 1).isValid(), c.user) << c.role;
        EXPECT_TRUE(model.flags(i) & Qt::ItemIsEditable);
        EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
    }
}

TEST(TreeItem, ChildrenAndColumns)
{
    TreeItem root(header({"A"}));
    auto* child = new TreeItem(QVector<TreeItemData>(1));
    // A refused insertion does not take the child, so the same pointer can be offered again at
    // position 0.
    EXPECT_FALSE(root.insertChild(1, child));
    EXPECT_FALSE(root.insertChild(0, nullptr));
    ASSERT_TRUE(root.insertChild(0, child));
    EXPECT_EQ(child->parentItem(), &root);
    EXPECT_EQ(child->row(), 0);
    // An item without a parent also answers row 0, so the row alone does not tell a root from a
    // first child.
    EXPECT_EQ(root.row(), 0);
    EXPECT_EQ(root.child(1), nullptr);
    EXPECT_FALSE(root.setData(1, {}));
    EXPECT_TRUE(root.data(3).isEmpty());
    EXPECT_EQ(root.takeChild(2), nullptr);
    TreeItem* taken = root.takeChild(0);
    EXPECT_EQ(taken, child);
    EXPECT_EQ(root.childCount(), 0);
    // takeChild has detached the child from the root, so the test must delete it itself.
    delete taken;
}

} // namespace

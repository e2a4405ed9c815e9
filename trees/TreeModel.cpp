/*
 * Keeps a tree of items under a hidden root and presents it through Qt's item-model interface. The
 * root's own columns are the header data and set the width of the tree, so column changes start
 * there and recurse downwards. An index carries its item's pointer; itemFromIndex() turns it back,
 * with the root standing for an invalid index. Editing calls check their arguments first, then
 * change the items between Qt's begin and end calls.
 */
#include "trees/TreeModel.h"

// ---- TreeItem ----

TreeItem::TreeItem(const QVector<TreeItemData>& data, TreeItem* parent)
    : m_parent(parent), m_data(data)
{
}

TreeItem::~TreeItem()
{
    // Frees the whole branch below, but does not take this item out of its parent's list: detach
    // it with takeChild() before deleting it alone, or the parent would delete it again.
    qDeleteAll(m_children);
}

TreeItem* TreeItem::child(int row) const
{
    return row >= 0 && row < m_children.size() ? m_children[row] : nullptr;
}

int TreeItem::row() const
{
    // A linear search among the siblings, so the cost grows with the row number. An item without a
    // parent reports 0.
    return m_parent ? m_parent->m_children.indexOf(const_cast<TreeItem*>(this)) : 0;
}

TreeItemData TreeItem::data(int column) const
{
    return column >= 0 && column < m_data.size() ? m_data[column] : TreeItemData();
}

QVariant TreeItem::data(int column, int role) const
{
    return data(column).value(role);
}

bool TreeItem::setData(int column, const TreeItemData& map)
{
    if (column < 0 || column >= m_data.size())
        return false;
    // The map is replaced, not merged: to change one role, start from the present map as
    // TreeModel::setData() does.
    m_data[column] = map;
    return true;
}

bool TreeItem::insertChild(int position, TreeItem* item)
{
    if (!item || position < 0 || position > m_children.size())
        return false;
    // Ownership passes to this item only on success. A former parent's list is not touched, so the
    // item must already be detached from it.
    item->m_parent = this;
    m_children.insert(position, item);
    return true;
}

TreeItem* TreeItem::takeChild(int position)
{
    if (position < 0 || position >= m_children.size())
        return nullptr;
    TreeItem* item = m_children.takeAt(position);
    item->m_parent = nullptr;
    return item;
}

bool TreeItem::insertColumns(int position, int count)
{
    if (position < 0 || position > m_data.size() || count < 0)
        return false;
    m_data.insert(position, count, TreeItemData());
    // The children follow so that the rows stay as wide as the root, which index() checks columns
    // against.
    for (TreeItem* c : qAsConst(m_children))
        c->insertColumns(position, count);
    return true;
}

bool TreeItem::removeColumns(int position, int count)
{
    if (position < 0 || count < 0 || position + count > m_data.size())
        return false;
    m_data.remove(position, count);
    for (TreeItem* c : qAsConst(m_children))
        c->removeColumns(position, count);
    return true;
}

// ---- TreeModel ----

TreeModel::TreeModel(const QVector<TreeItemData>& headerData, QObject* parent)
    : QAbstractItemModel(parent), m_root(new TreeItem(headerData))
{
}

TreeModel::~TreeModel()
{
    delete m_root;
}

TreeItem* TreeModel::itemFromIndex(const QModelIndex& index) const
{
    if (index.isValid()) {
        if (auto* item = static_cast<TreeItem*>(index.internalPointer()))
            return item;
    }
    return m_root;
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return QModelIndex();
    if (column < 0 || column >= m_root->columnCount())
        return QModelIndex();
    TreeItem* child = itemFromIndex(parent)->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex TreeModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return QModelIndex();
    TreeItem* parentItem = itemFromIndex(index)->parentItem();
    // The root is never shown, so a top-level item answers with an invalid index, Qt's sign for
    // "no parent".
    if (!parentItem || parentItem == m_root)
        return QModelIndex();
    return createIndex(parentItem->row(), 0, parentItem);
}

int TreeModel::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children, as index() hands them out.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return itemFromIndex(parent)->childCount();
}

int TreeModel::columnCount(const QModelIndex&) const
{
    return m_root->columnCount();
}

QVariant TreeModel::data(const QModelIndex& index, int role) const
{
    // Without this check itemFromIndex() would fall back to the root and header data would be
    // returned.
    if (!index.isValid())
        return QVariant();
    return itemFromIndex(index)->data(index.column(), role);
}

bool TreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid())
        return false;
    TreeItem* item = itemFromIndex(index);
    TreeItemData map = item->data(index.column());
    map.insert(role, value);
    // Edit and display values mirror each other: setting 5 under either role stores 5 under both,
    // while other roles are stored alone.
    if (role == Qt::EditRole)
        map.insert(Qt::DisplayRole, value);
    else if (role == Qt::DisplayRole)
        map.insert(Qt::EditRole, value);
    if (!item->setData(index.column(), map))
        return false;
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags TreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return QAbstractItemModel::flags(index) | Qt::ItemIsEditable;
}

bool TreeModel::insertRows(int position, int count, const QModelIndex& parent)
{
    TreeItem* item = itemFromIndex(parent);
    if ((parent.isValid() && parent.column() != 0) || position < 0 || position > item->childCount()
        || count <= 0)
        return false;
    beginInsertRows(parent, position, position + count - 1);
    // The new items are alike and blank, so inserting each at the same position is enough:
    // position 2 with count 3 fills rows 2 to 4, as announced above.
    for (int i = 0; i < count; ++i)
        item->insertChild(position, new TreeItem(QVector<TreeItemData>(m_root->columnCount())));
    endInsertRows();
    return true;
}

bool TreeModel::insertColumns(int position, int count, const QModelIndex& parent)
{
    if (position < 0 || position > m_root->columnCount() || count <= 0)
        return false;
    beginInsertColumns(parent, position, position + count - 1);
    const bool ok = m_root->insertColumns(position, count);
    endInsertColumns();
    return ok;
}

bool TreeModel::removeRows(int position, int count, const QModelIndex& parent)
{
    TreeItem* item = itemFromIndex(parent);
    if (position < 0 || count <= 0 || position + count > item->childCount())
        return false;
    beginRemoveRows(parent, position, position + count - 1);
    // The rows behind move up after each removal, so the position stays fixed: position 1 with
    // count 2 takes row 1, then the former row 2.
    for (int i = 0; i < count; ++i)
        delete item->takeChild(position);
    endRemoveRows();
    return true;
}

bool TreeModel::removeColumns(int position, int count, const QModelIndex& parent)
{
    if (position < 0 || count <= 0 || position + count > m_root->columnCount())
        return false;
    beginRemoveColumns(parent, position, position + count - 1);
    const bool ok = m_root->removeColumns(position, count);
    endRemoveColumns();
    // With no columns left index() can reach no item, so the rows go too. This waits until the
    // column removal has ended, because removeRows() sends its own begin and end signals.
    if (m_root->columnCount() == 0 && rowCount() > 0)
        removeRows(0, rowCount());
    return ok;
}

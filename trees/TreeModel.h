/*
 * Declares a tree item that owns its children and the Qt model that owns the root item. The items
 * do the storing and bounds checks without telling anyone; the model wraps them and notifies the
 * views. Changes to a tree on show should therefore go through the model.
 */
#pragma once
// A generic editable item model: each item keeps one role-to-value map per column.
#include <QAbstractItemModel>
#include <QList>
#include <QMap>
#include <QVariant>
#include <QVector>

typedef QMap<int, QVariant> TreeItemData;

class TreeItem
{
public:
    explicit TreeItem(const QVector<TreeItemData>& data, TreeItem* parent = nullptr);
    ~TreeItem();
    TreeItem(const TreeItem&) = delete;
    TreeItem& operator=(const TreeItem&) = delete;

    TreeItem* child(int row) const;
    int childCount() const { return m_children.size(); }
    int columnCount() const { return m_data.size(); }
    int row() const;
    TreeItem* parentItem() const { return m_parent; }
    TreeItemData data(int column) const;
    QVariant data(int column, int role) const;
    bool setData(int column, const TreeItemData& map);
    // Position may equal childCount(), which appends. On false the caller still owns the item.
    bool insertChild(int position, TreeItem* item);
    // The caller owns the returned item and must delete or reinsert it; null when the position is
    // out of range.
    TreeItem* takeChild(int position);
    bool insertColumns(int position, int count);
    bool removeColumns(int position, int count);

private:
    // Not owned; null for the root and for a detached item.
    TreeItem* m_parent;
    QVector<TreeItemData> m_data;
    // Owned: deleted with this item.
    QList<TreeItem*> m_children;
};

class TreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit TreeModel(const QVector<TreeItemData>& headerData, QObject* parent = nullptr);
    ~TreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool insertRows(int position, int count, const QModelIndex& parent = QModelIndex()) override;
    bool insertColumns(int position, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int position, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeColumns(int position, int count, const QModelIndex& parent = QModelIndex()) override;

    // An invalid index gives the root, so the result is never null. The pointer is valid only
    // until its row is removed.
    TreeItem* itemFromIndex(const QModelIndex& index) const;

private:
    TreeItem* m_root;
};

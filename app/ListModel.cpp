/*
 * Extends the standard item model with a drag payload of its own, the row and depth of each
 * dragged index, and works out from it where a dropped item lands. takeDragRow resets dropRow and
 * dropped before a drag; an accepted drop then sets them, so the landing row can be read
 * afterwards.
 */
#include "app/ListModel.h"

#include <QDataStream>
#include <QMimeData>

namespace {
// The invisible root gives 0, a top-level item 1 and its child 2.
int Depth(QModelIndex index)
{
    int depth = 0;
    for (; index.isValid(); index = index.parent())
        ++depth;
    return depth;
}
}  // namespace

ListModel::ListModel(QObject* parent) : QStandardItemModel(parent) {}

bool ListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const bool ok = QStandardItemModel::setData(index, value, role);
    if (index.isValid() && !index.parent().isValid() && role == Qt::EditRole)
        emit sigDataChanged(index);
    return ok;
}

QStringList ListModel::mimeTypes() const
{
    QStringList types = QStandardItemModel::mimeTypes();
    if (!format.isEmpty())
        types << format;
    return types;
}

QMimeData* ListModel::mimeData(const QModelIndexList& indexes) const
{
    if (indexes.isEmpty() || mimeTypes().isEmpty())
        return nullptr;
    QMimeData* data = QStandardItemModel::mimeData(indexes);
    if (!data)
        return nullptr;
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    for (const QModelIndex& index : indexes) {
        if (index.isValid())
            out << qint32(index.row()) << qint32(Depth(index));
    }
    data->setData(format, payload);
    return data;
}

bool ListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                             const QModelIndex& parent)
{
    if (!data || format.isEmpty() || !data->hasFormat(format))
        return false;
    // Only the first pair is read, so the first dragged index decides for the whole drop.
    QDataStream in(data->data(format));
    qint32 sourceRow = -1, sourceDepth = 0;
    in >> sourceRow >> sourceDepth;
    if (in.status() != QDataStream::Ok)
        return false;
    QModelIndex target = parent;
    dropRow = row;
    if (row == dragRow && column == dragRow) {
        // Dropped onto an item: before it when it is a sibling of the source, else at the
        // end of its children.
        if (Depth(parent) == sourceDepth) {
            dropRow = parent.row();
            target = parent.parent();
        } else {
            dropRow = rowCount(parent);
        }
    }
    // Among siblings, the gaps on both sides of the source leave it in place: with the source at
    // row 2, drops at 2 and 3 are refused.
    if (dropRow == sourceRow || dropRow == sourceRow + 1 || refuseDrop(target, dropRow))
        return false;
    dropped = true;
    const bool ok = QStandardItemModel::dropMimeData(data, action, dropRow, 0, target);
    // The insertion row still counts the source, which a move takes out afterwards: from row 1 to
    // gap 4 the item ends at row 3.
    if (sourceRow < dropRow)
        --dropRow;
    return ok;
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const
{
    // The root takes drops and nothing else.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    const Qt::ItemFlags common = Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled;
    if (index.parent().isValid())
        return common;
    // dragEnabled governs top-level items only; deeper ones can be dragged either way but not
    // edited.
    if (dragEnabled)
        return common | Qt::ItemIsEditable;
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
}

// Asked with the final parent and row before anything is inserted; true would stop the drop.
bool ListModel::refuseDrop(const QModelIndex&, int) { return false; }

int ListModel::takeDragRow()
{
    dropRow = dragRow;
    dropped = false;
    return dragRow;
}

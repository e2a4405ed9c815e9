#include "StimEditor/StimModel.h"

#include <QtCore/QDataStream>
#include <QtCore/QMimeData>
#include <QtCore/QRandomGenerator>

StimModel::StimModel(const QString& mimeType, QObject* parent) : QStandardItemModel(parent), m_mime(mimeType) {}

quint64 StimModel::runToken()
{
    static const quint64 token = QRandomGenerator::global()->generate64() | 1u;
    return token;
}

QMimeData* StimModel::mimeData(const QModelIndexList& indexes) const
{
    if (indexes.isEmpty())
        return nullptr;
    const QModelIndex i = indexes.first();
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s << runToken() << qint32(i.row()) << qint32(i.parent().isValid() ? i.parent().row() : -1);
    auto* data = new QMimeData();
    data->setData(m_mime, bytes);
    return data;
}

bool StimModel::decode(const QMimeData* data, int& row, int& parentRow) const
{
    if (!data || !data->hasFormat(m_mime))
        return false;
    QByteArray bytes = data->data(m_mime);
    QDataStream s(&bytes, QIODevice::ReadOnly);
    quint64 token = 0;
    qint32 r = -1, p = -1;
    s >> token >> r >> p;
    if (s.status() != QDataStream::Ok || token != runToken())
        return false;
    row = r;
    parentRow = p;
    return true;
}

Qt::ItemFlags StimModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QStandardItemModel::flags(index);
    if (!m_dragEnabled && index.isValid() && !index.parent().isValid())
        f &= ~(Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
    return f;
}

bool StimModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                const QModelIndex&) const
{
    int row = -1, parentRow = -1;
    return action == Qt::MoveAction && decode(data, row, parentRow) && (parentRow >= 0 || m_dragEnabled);
}

bool StimModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                             const QModelIndex& parent)
{
    int from = -1, parentRow = -1;
    if (action != Qt::MoveAction || !decode(data, from, parentRow))
        return false;
    if (parentRow < 0 && !m_dragEnabled)
        return false;
    // A row moves among its siblings only.
    const QModelIndex source = parentRow < 0 ? QModelIndex() : index(parentRow, 0);
    QModelIndex target = parent;
    if (target.isValid() && target.parent() == source) {
        // Dropped onto a sibling: in front of it.
        row = target.row();
        target = source;
    }
    if (target != source)
        return false;
    const int count = rowCount(source);
    if (row < 0 || row > count)
        row = count;
    if (from < 0 || from >= count || row == from || row == from + 1)
        return false;
    QStandardItem* parentItem = source.isValid() ? itemFromIndex(source) : invisibleRootItem();
    const QList<QStandardItem*> taken = parentItem->takeRow(from);
    const int to = row > from ? row - 1 : row;
    parentItem->insertRow(to, taken);
    emit sigRowMoved(source, from, to);
    return false;  // the row is moved already: the view must not remove the source
}

/*
 * Lets rows be reordered by drag and drop among their siblings. mimeData writes the run's token,
 * the dragged row and the path to its parent; decode reads them back and finds the parent again by
 * walking rows. Both drop methods go through dropTarget and refuseDrop, so what is offered while
 * hovering and what is carried out follow the same rules. dropMimeData moves the row itself and
 * reports it with sigRowMoved.
 */
#include "StimEditor/StimModel.h"

#include <QtCore/QDataStream>
#include <QtCore/QMimeData>
#include <QtCore/QRandomGenerator>

#include "StimEditor/StimTypes.h"

StimModel::StimModel(const QString& mimeType, QObject* parent) : QStandardItemModel(parent), m_mime(mimeType) {}

quint64 StimModel::runToken()
{
    // The lowest bit is set, so the token is never 0, the value decode starts from.
    static const quint64 token = QRandomGenerator::global()->generate64() | 1u;
    return token;
}

namespace {

// The rows from the top level down to the index's parent.
QList<qint32> pathOf(QModelIndex parent)
{
    // Prepending while climbing puts the top level first: for a segment in channel 0 of sequence
    // 2, the parent's path is [2, 0].
    QList<qint32> path;
    for (; parent.isValid(); parent = parent.parent())
        path.prepend(qint32(parent.row()));
    return path;
}

bool isContinuousSegment(const QModelIndex& index)
{
    // Segments are three levels deep: sequence, channel, segment.
    if (!index.isValid() || !index.parent().isValid() || !index.parent().parent().isValid())
        return false;
    // A row without a Segment record gives null here and counts as not continuous.
    const Stim::SegmentRec* g = Stim::recordOf<Stim::Segment>(index);
    return g && g->segClass == Stim::Continuous;
}

}  // namespace

QMimeData* StimModel::mimeData(const QModelIndexList& indexes) const
{
    if (indexes.isEmpty())
        return nullptr;
    // One row travels per drag, even when several indexes are passed in.
    const QModelIndex i = indexes.first();
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    // decode must read these fields in the same order and with the same types.
    s << runToken() << qint32(i.row()) << pathOf(i.parent());
    auto* data = new QMimeData();
    data->setData(m_mime, bytes);
    return data;
}

bool StimModel::decode(const QMimeData* data, int& row, QModelIndex& parent) const
{
    if (!data || !data->hasFormat(m_mime))
        return false;
    QByteArray bytes = data->data(m_mime);
    QDataStream s(&bytes, QIODevice::ReadOnly);
    quint64 token = 0;
    qint32 r = -1;
    QList<qint32> path;
    s >> token >> r >> path;
    // A parent is at most a channel, two levels down; the path is empty for a sequence row.
    if (s.status() != QDataStream::Ok || token != runToken() || path.size() > 2)
        return false;
    QModelIndex p;
    // Follows the path in the model as it is now; a row that no longer exists ends the walk. The
    // outputs are set only after the whole path is found, and r itself is range-checked later, in
    // dropTarget.
    for (qint32 k : path) {
        p = index(k, 0, p);
        if (!p.isValid())
            return false;
    }
    row = r;
    parent = p;
    return true;
}

bool StimModel::decode(const QMimeData* data, int& row, int& parentRow) const
{
    QModelIndex parent;
    if (!decode(data, row, parent))
        return false;
    // For a segment this is its channel's row within the sequence; which sequence it was is not
    // told.
    parentRow = parent.isValid() ? parent.row() : -1;
    return true;
}

Qt::ItemFlags StimModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QStandardItemModel::flags(index);
    if (!m_dragEnabled && index.isValid() && !index.parent().isValid())
        f &= ~(Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
    // A continuous segment stays last: it is never dragged.
    if (isContinuousSegment(index))
        f &= ~Qt::ItemIsDragEnabled;
    return f;
}

bool StimModel::refuseDrop(const QModelIndex& parent, int row) const
{
    // Nothing may come to stand behind a continuous segment of a channel.
    if (!parent.isValid() || !parent.parent().isValid() || parent.parent().parent().isValid())
        return false;
    // With a continuous segment at row 4, inserting before 5 is refused and before 4 is allowed.
    return row > 0 && isContinuousSegment(index(row - 1, 0, parent));
}

// Where a drop puts the row: its parent and the row it is inserted before; false when the
// drop lands outside the dragged row's siblings.
bool StimModel::dropTarget(const QMimeData* data, int row, const QModelIndex& parent, int& from,
                           QModelIndex& source, int& insertBefore) const
{
    if (!decode(data, from, source))
        return false;
    if (!source.isValid() && !m_dragEnabled)
        return false;
    QModelIndex target = parent;
    if (target.isValid() && target.parent() == source) {
        // Dropped onto a sibling: in front of it.
        row = target.row();
        target = source;
    }
    if (target != source)
        return false;
    const int count = rowCount(source);
    if (from < 0 || from >= count)
        return false;
    // A negative row means no position was given, so the row goes to the end.
    insertBefore = row < 0 || row > count ? count : row;
    return true;
}

bool StimModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                const QModelIndex& parent) const
{
    int from = -1, before = -1;
    QModelIndex source;
    if (action != Qt::MoveAction || !dropTarget(data, row, parent, from, source, before))
        return false;
    return !refuseDrop(source, before);
}

bool StimModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                             const QModelIndex& parent)
{
    int from = -1, before = -1;
    QModelIndex source;
    if (action != Qt::MoveAction || !dropTarget(data, row, parent, from, source, before))
        return false;
    // Inserting before itself or before its next sibling would leave the row where it is.
    if (before == from || before == from + 1 || refuseDrop(source, before))
        return false;
    // itemFromIndex gives null for the invalid root index, so top-level rows need the invisible
    // root item.
    QStandardItem* parentItem = source.isValid() ? itemFromIndex(source) : invisibleRootItem();
    const QList<QStandardItem*> taken = parentItem->takeRow(from);
    // Taking the row out moves later rows up by one: from 1, before 4, it lands at 3.
    const int to = before > from ? before - 1 : before;
    parentItem->insertRow(to, taken);
    emit sigRowMoved(source, from, to);
    return false;  // the row is moved already: the view must not remove the source
}

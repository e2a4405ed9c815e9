#include "protocol/ProtocolModel.h"

#include "protocol/ProtCyclicVolt.h"
#include "protocol/ProtEvent.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtFlowEvents.h"
#include "protocol/ProtUndo.h"

#include <QtCore/QDataStream>
#include <algorithm>
#include <vector>
#include <QtCore/QMimeData>
#include <QtWidgets/QListView>
#include <QtWidgets/QTreeView>

namespace {

// The step of a row. Rows hold it as setEventRow stores it, which is read by its type id: a
// cast would look the type up in the meta-type registry, under its lock, for every row.
ProtEvent* StoredEvent(const TreeItem* item) {
  const QVariant v = item->data(0, ProtocolModel::EventRole);
  if (!v.isValid()) return nullptr;
  if (v.userType() == qMetaTypeId<ProtEvent*>()) return *static_cast<ProtEvent* const*>(v.constData());
  return v.value<ProtEvent*>();
}

}  // namespace

// Deletes rows taken out of the model with the steps of every row below them.
struct ProtocolModel::RowWalk {
  std::vector<TreeItem*> stack;
  std::vector<ProtEvent*> events;

  void deleteRows(TreeItem* item, bool unbind) {
    if (!item) return;
    stack.assign(1, item);
    events.clear();
    while (!stack.empty()) {
      TreeItem* i = stack.back();
      stack.pop_back();
      if (ProtEvent* e = StoredEvent(i)) events.push_back(e);
      for (int c = 0; c < i->childCount(); ++c) stack.push_back(i->child(c));
    }
    // Deepest first, so that a loop never outlives the step that it points at.
    for (auto e = events.rbegin(); e != events.rend(); ++e) {
      if (unbind) (*e)->unbindPanel();
      delete *e;
    }
    delete item;
  }
};

ProtocolModel::ProtocolModel(const QVector<TreeItemData>& rootData, ProtEditor* editor)
    : TreeModel(rootData, nullptr), m_editor(editor) {
  ProtEvent::registerMetaType();
}

bool ProtocolModel::insertRow(int row, const QModelIndex& parent) { return insertRows(row, 1, parent); }

bool ProtocolModel::removeRow(int row, const QModelIndex& parent) { return removeRows(row, 1, parent); }

bool ProtocolModel::insertRows(int position, int count, const QModelIndex& parent) {
  if (!m_bulk) return TreeModel::insertRows(position, count, parent);
  TreeItem* item = itemFromIndex(parent);
  if (!item || (parent.isValid() && parent.column() != 0) || position < 0 || position > item->childCount() ||
      count <= 0)
    return false;
  for (int i = 0; i < count; ++i) item->insertChild(position, new TreeItem(QVector<TreeItemData>(columnCount())));
  return true;
}

bool ProtocolModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!m_bulk) return TreeModel::setData(index, value, role);
  if (!index.isValid()) return false;
  TreeItem* item = itemFromIndex(index);
  TreeItemData map = item->data(index.column());
  map.insert(role, value);
  // The display and the edit text are one value, as the base model keeps them.
  if (role == Qt::EditRole)
    map.insert(Qt::DisplayRole, value);
  else if (role == Qt::DisplayRole)
    map.insert(Qt::EditRole, value);
  return item->setData(index.column(), map);
}

void ProtocolModel::beginBulk() {
  if (m_bulk) return;
  beginResetModel();
  m_bulk = true;
}

void ProtocolModel::endBulk() {
  if (!m_bulk) return;
  m_bulk = false;
  endResetModel();
}

void ProtocolModel::removeAllProtocols() {
  TreeItem* root = itemFromIndex(QModelIndex());
  if (!root || root->childCount() == 0) return;
  std::vector<TreeItem*> taken;
  taken.reserve(size_t(root->childCount()));
  beginResetModel();
  while (root->childCount() > 0) taken.push_back(root->takeChild(0));
  endResetModel();
  // In the order the protocols were made, so that each step is found at the front of the
  // editor's children as it goes; one pair of work lists serves the whole pool.
  RowWalk walk;
  for (TreeItem* item : taken) walk.deleteRows(item, false);
}

QModelIndex ProtocolModel::topLevel(const QModelIndex& index) const {
  QModelIndex i = index;
  while (i.isValid() && i.parent().isValid()) i = i.parent();
  return i;
}

ProtEvent* ProtocolModel::eventAt(const QModelIndex& index) const {
  return index.isValid() ? data(index, EventRole).value<ProtEvent*>() : nullptr;
}

void ProtocolModel::deleteEvents(const QModelIndex& parent, int role) {
  for (int r = 0; r < rowCount(parent); ++r) {
    const QModelIndex child = index(r, 0, parent);
    deleteEvents(child, role);
    if (ProtEvent* e = data(child, role).value<ProtEvent*>()) {
      e->unbindPanel();
      delete e;
      setData(child, QVariant(), role);
    }
  }
}

void ProtocolModel::unbindEvents(const QModelIndex& parent) {
  for (int r = 0; r < rowCount(parent); ++r) {
    const QModelIndex child = index(r, 0, parent);
    unbindEvents(child);
    if (ProtEvent* e = eventAt(child)) e->unbindPanel();
  }
}

QModelIndex ProtocolModel::indexOfEvent(const ProtEvent* event, const QModelIndex& parent) const {
  for (int r = 0; r < rowCount(parent); ++r) {
    const QModelIndex child = index(r, 0, parent);
    if (eventAt(child) == event) return child;
    const QModelIndex below = indexOfEvent(event, child);
    if (below.isValid()) return below;
  }
  return QModelIndex();
}

void ProtocolModel::updateEventRow(ProtEvent* event) {
  const QModelIndex i = indexOfEvent(event);
  if (i.isValid()) setEventRow(i, event);
}

void ProtocolModel::setEventRow(const QModelIndex& index, ProtEvent* event) {
  // The tree shows the short line; the file stores text (the acquisition steps keep their
  // comment there only).
  setData(index, QString::fromUtf8(event->line), Qt::DisplayRole);
  setData(index, QVariant::fromValue(event), EventRole);
}

ProtEvent* ProtocolModel::wrapInLoop(ProtEvent* step) {
  if (!step) return nullptr;
  if (step->type == evSweep) return new ProtRepeatSweeps("REPEAT: sweeps 0s", step, step->parent());
  if (step->type == evCyclicVolt) return new ProtRepeatCV(QByteArray(), step, step->parent());
  return step;
}

void ProtocolModel::linkLoop(ProtEvent* loop, ProtEvent* step) {
  if (auto* sweeps = qobject_cast<ProtRepeatSweeps*>(loop)) {
    sweeps->childEvent = step && step->type == evSweep ? step : nullptr;
  } else if (auto* cv = qobject_cast<ProtRepeatCV*>(loop)) {
    cv->setChild(step);
  }
}

// ---------------------------------------------------------------- flags and mime data

bool ProtocolModel::setItemData(const QModelIndex& index, const QMap<int, QVariant>& roles) {
  bool ok = true;
  for (auto it = roles.cbegin(); it != roles.cend(); ++it) ok = setData(index, it.value(), it.key()) && ok;
  return ok;
}

QStringList ProtocolModel::mimeTypes() const {
  return {QLatin1String(kNewEventMime), QLatin1String(kMoveEventMime)};
}

Qt::DropActions ProtocolModel::supportedDropActions() const { return Qt::CopyAction; }

Qt::ItemFlags ProtocolModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled;
  if (!index.isValid()) return f;
  f |= Qt::ItemIsDragEnabled;
  if (!index.parent().isValid()) f |= Qt::ItemIsEditable;  // a protocol's name is edited in place
  return f;
}

int ProtocolModel::typeAt(const QModelIndex& index) const {
  const ProtEvent* e = eventAt(index);
  return e ? int(e->type) : -1;
}

QMimeData* ProtocolModel::mimeData(const QModelIndexList& indexes) const {
  if (indexes.isEmpty() || mimeTypes().isEmpty()) return nullptr;
  QByteArray payload;
  QDataStream out(&payload, QIODevice::WriteOnly);
  qint32 code = 0;
  bool lastIsEvent = false;
  for (const QModelIndex& i : indexes) {
    if (!i.isValid()) continue;
    lastIsEvent = i.parent().isValid();
    if (lastIsEvent) {
      if (const ProtEvent* e = eventAt(i)) {
        // A Sweep or CV step moves only together with its loop.
        if (e->type == evSweep || e->type == evCyclicVolt) return nullptr;
        code = qint32(e->type);
      }
    }
    out << lastIsEvent << code;
  }
  if (!m_editor) return nullptr;
  QAbstractItemView* tree = m_editor->form()->protocolTree;
  QAbstractItemView* list = m_editor->form()->protocolList;
  if (!tree || !list) return nullptr;
  tree->setAcceptDrops(lastIsEvent);
  list->setAcceptDrops(!lastIsEvent);
  auto* data = new QMimeData();
  data->setData(QLatin1String(kMoveEventMime), payload);
  m_ownMoveData = data;
  return data;
}

bool ProtocolModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int column,
                                    const QModelIndex&) const {
  return data && action == Qt::CopyAction &&
         (data->hasFormat(QLatin1String(kNewEventMime)) || data->hasFormat(QLatin1String(kMoveEventMime))) &&
         column <= 0;
}

namespace {
QString Shortened(const QString& text) { return text.size() > 50 ? text.left(50) + QStringLiteral(" ...") : text; }
}  // namespace

QString ProtocolModel::shortened(const QString& text) { return Shortened(text); }

bool ProtocolModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                 const QModelIndex& parent) {
  if (!canDropMimeData(data, action, row, column, parent)) return false;
  const bool isMove = data->hasFormat(QLatin1String(kMoveEventMime));
  QByteArray payload = data->data(QLatin1String(isMove ? kMoveEventMime : kNewEventMime));
  QDataStream in(&payload, QIODevice::ReadOnly);
  bool isEvent = true;
  qint32 type = 0;
  if (isMove) {
    // Moves come only from this model's own drags: a foreign payload names no row of ours.
    if (data != m_ownMoveData.data()) return false;
    in >> isEvent >> type;
  } else {
    in >> type;
  }
  if (in.status() != QDataStream::Ok) return false;
  if (!m_editor || !m_editor->form()->protocolTree || !m_editor->form()->protocolList) return false;
  QTreeView* tree = m_editor->form()->protocolTree;

  QModelIndex P;
  int N = 0;
  if (row != -1) {
    if (isEvent != parent.isValid()) return false;
    P = parent;
    N = row;
  } else if (!parent.isValid()) {
    if (isEvent) return false;
    N = rowCount();
  } else if (!isEvent) {
    if (parent.parent().isValid()) return false;  // a protocol dropped on an event
    N = parent.row();
  } else if (!parent.parent().isValid()) {
    P = parent;
    N = rowCount(parent);
  } else {
    const ProtEvent* target = eventAt(parent);
    if (!target) return false;
    if (target->opensBlock) {
      P = parent;
      N = rowCount(parent);
      tree->expand(parent);
    } else {
      P = parent.parent();
      N = parent.row();
    }
  }
  if (isEvent) {
    if (splitsIfChain(type, N, P)) return false;
    if (type == evElse || type == evElseIf) {
      if (N <= 0) return false;
      const int before = typeAt(index(N - 1, 0, P));
      if (before != evIf && before != evElseIf) return false;
      if (type == evElse && N < rowCount(P)) {
        const int at = typeAt(index(N, 0, P));
        if (at < 0 || at == evElse || at == evElseIf) return false;
      }
    }
    if (!notInsideBlock(type, P, evRepeatSweeps) || !notInsideBlock(type, P, evRepeatCV)) return false;
  }

  if (isMove) {
    QAbstractItemView* view = isEvent ? static_cast<QAbstractItemView*>(tree) : m_editor->form()->protocolList;
    const QModelIndex S = view->currentIndex();
    if (!S.isValid()) return false;
    int count = 1;
    if (type == evIf) {
      for (int r = S.row() + 1; r < rowCount(S.parent()); ++r) {
        const ProtEvent* e = eventAt(index(r, 0, S.parent()));
        if (!e) continue;
        if (e->type != evElse && e->type != evElseIf) break;
        ++count;
      }
    }
    const QString text = QStringLiteral("Move ") + Shortened(this->data(S, Qt::DisplayRole).toString());
    return m_editor->pushEdit(new MoveCommand(this, S.parent(), S.row(), count, P, N, text));
  }
  ProtEvent* event = nullptr;
  in >> event;
  // The address must be one this program handed out for a drag that is still open; any
  // other number is not an object of ours and is never touched.
  if (!event || !m_editor->takeIssuedClone(event)) return false;
  const QString text = QStringLiteral("Insert ") + Shortened(QString::fromLatin1(event->line));
  const bool pushed = m_editor->pushEdit(new InsertCommand(m_editor, this, event, P, N, text));
  delete event;  // the command keeps a copy of its own
  return pushed;
}

// ---------------------------------------------------------------- placement rules

bool ProtocolModel::isAcquisitionKind(int type) {
  return type == evSeries || type == evChain || type == evRepeatCV || type == evRepeatSweeps || type == evSweep ||
         type == evCyclicVolt;
}

bool ProtocolModel::splitsIfChain(int type, int row, const QModelIndex& parent) const {
  if (!parent.isValid() || type == evElse || type == evElseIf || type == evIf) return false;
  if (row <= 0 || row >= rowCount(parent)) return false;
  const int before = typeAt(index(row - 1, 0, parent));
  if (before < 0) return true;
  if (before != evIf && before != evElseIf) return false;
  const int at = typeAt(index(row, 0, parent));
  return at < 0 || at == evElse || at == evElseIf;
}

bool ProtocolModel::canInsertAt(int type, int row, const QModelIndex& parent) const {
  if (type != evElse && type != evElseIf) return true;
  if (row <= 0) return false;
  const int before = typeAt(index(row - 1, 0, parent));
  if (before != evIf && before != evElseIf) return false;
  if (type == evElseIf || row >= rowCount(parent)) return true;
  const int at = typeAt(index(row, 0, parent));
  return at >= 0 && at != evElse && at != evElseIf;
}

bool ProtocolModel::notInsideBlock(int type, const QModelIndex& index, int blockType) const {
  if (!isAcquisitionKind(type)) return true;
  if (index.isValid() && !index.parent().isValid()) return true;
  if (!eventAt(index)) return false;
  for (QModelIndex i = index;; i = i.parent()) {
    if (!i.isValid()) return false;
    const ProtEvent* e = eventAt(i);
    if (!e) return !i.parent().isValid();
    if (int(e->type) == blockType) return false;
  }
}

// ---------------------------------------------------------------- row operations

bool ProtocolModel::wrapInLoop(ProtEvent* event, QModelIndex& index) {
  if (!event || (event->type != evSweep && event->type != evCyclicVolt)) return true;
  ProtEvent* loop = wrapInLoop(event);
  linkLoop(loop, event);
  setEventRow(index, loop);
  if (!insertRow(0, index)) return false;
  index = this->index(0, 0, index);
  return index.isValid();
}

bool ProtocolModel::insertEvent(ProtEvent* event, const QModelIndex& parent, int row, QModelIndex* out) {
  if (!event || !insertRow(row, parent)) return false;
  QModelIndex i = index(row, 0, parent);
  if (!i.isValid() || !wrapInLoop(event, i)) return false;
  setEventRow(i, event);
  if (out) *out = i;
  if (m_editor) m_editor->restoreSelection(topLevel(i), i);
  return true;
}

bool ProtocolModel::eventNumber(const QModelIndex& parent, int& counter, const QModelIndex& target,
                                int* number) const {
  for (int r = 0; r < rowCount(parent); ++r) {
    const QModelIndex child = index(r, 0, parent);
    ++counter;
    if (child == target && number) *number = counter;
    eventNumber(child, counter, target, number);
  }
  return true;
}

bool ProtocolModel::takeRows(const QModelIndex& parent, const QList<int>& rows, QMap<int, TreeItem*>& saved) {
  QList<int> order = rows;
  std::sort(order.begin(), order.end());
  TreeItem* parentItem = itemFromIndex(parent);
  for (int k = order.size() - 1; k >= 0; --k) {
    const int r = order.at(k);
    const QModelIndex child = index(r, 0, parent);
    if (!child.isValid()) return false;
    if (parent.isValid()) unbindEvents(child);
    if (ProtEvent* e = eventAt(child)) e->unbindPanel();
    beginRemoveRows(parent, r, r);
    TreeItem* item = parentItem->takeChild(r);
    endRemoveRows();
    if (!item) return false;
    saved.insert(r, item);
  }
  if (m_editor) m_editor->restoreSelection(topLevel(parent), QModelIndex());
  return true;
}

bool ProtocolModel::reinsertRows(const QModelIndex& parent, const QMap<int, TreeItem*>& saved) {
  TreeItem* parentItem = itemFromIndex(parent);
  QModelIndex first;
  for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
    const int r = it.key();
    if (r < 0 || r > parentItem->childCount()) return false;
    beginInsertRows(parent, r, r);
    parentItem->insertChild(r, it.value());
    endInsertRows();
    const QModelIndex i = index(r, 0, parent);
    if (!first.isValid()) first = i;
    if (parent.isValid() && m_editor && m_editor->form()->protocolTree) m_editor->form()->protocolTree->expand(i);
  }
  if (m_editor && first.isValid()) {
    if (parent.isValid())
      m_editor->restoreSelection(topLevel(first), first);
    else
      m_editor->restoreSelection(first, QModelIndex());
  }
  return true;
}

bool ProtocolModel::moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                             const QModelIndex& destParent, int destRow) {
  if (count <= 0) return false;
  const bool same = sourceParent == destParent;
  if (count == 1) {
    if (same && (destRow == sourceRow || destRow == sourceRow + 1)) return false;
    TreeItem* from = itemFromIndex(sourceParent);
    TreeItem* to = itemFromIndex(destParent);
    if (!from->child(sourceRow) || destRow < 0 || destRow > to->childCount()) return false;
    if (!beginMoveRows(sourceParent, sourceRow, sourceRow, destParent, destRow)) return false;
    TreeItem* item = from->takeChild(sourceRow);
    to->insertChild(same && sourceRow < destRow ? destRow - 1 : destRow, item);
    endMoveRows();
  } else if (!moveBlock(sourceParent, sourceRow, count, destParent, destRow)) {
    return false;
  }
  const QModelIndex moved = index(same && sourceRow < destRow ? destRow - count : destRow, 0, destParent);
  if (!m_editor) return true;
  if (moved.isValid() && moved.parent().isValid())
    m_editor->restoreSelection(topLevel(moved), moved);
  else
    m_editor->restoreSelection(moved, QModelIndex());
  return true;
}

bool ProtocolModel::moveBlock(const QModelIndex& sourceParent, int sourceRow, int count,
                              const QModelIndex& destParent, int destRow) {
  const bool same = sourceParent == destParent;
  if (same && (destRow == sourceRow || destRow == sourceRow + 1)) return false;
  TreeItem* from = itemFromIndex(sourceParent);
  TreeItem* to = itemFromIndex(destParent);
  if (sourceRow < 0 || count <= 0 || sourceRow + count > from->childCount() || destRow < 0 ||
      destRow > to->childCount())
    return false;
  // A block never goes into itself.
  if (same && destRow > sourceRow && destRow < sourceRow + count) return false;
  if (!beginMoveRows(sourceParent, sourceRow, sourceRow + count - 1, destParent, destRow)) return false;
  QList<TreeItem*> items;
  for (int k = 0; k < count; ++k) items << from->takeChild(sourceRow);
  int at = same && sourceRow < destRow ? destRow - count : destRow;
  for (TreeItem* item : items) to->insertChild(at++, item);
  endMoveRows();
  return true;
}

void ProtocolModel::deleteTakenItem(TreeItem* item, bool unbind) { RowWalk().deleteRows(item, unbind); }

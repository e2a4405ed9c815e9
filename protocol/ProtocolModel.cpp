#include "protocol/ProtocolModel.h"

#include "protocol/ProtCyclicVolt.h"
#include "protocol/ProtEvent.h"
#include "protocol/ProtFlowEvents.h"

ProtocolModel::ProtocolModel(const QVector<TreeItemData>& rootData, ProtEditor* editor)
    : TreeModel(rootData, nullptr), m_editor(editor) {
  ProtEvent::registerMetaType();
}

bool ProtocolModel::insertRow(int row, const QModelIndex& parent) { return insertRows(row, 1, parent); }

bool ProtocolModel::removeRow(int row, const QModelIndex& parent) { return removeRows(row, 1, parent); }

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

#include "protocol/HCommandTree.h"

#include "protocol/ProtEditor.h"
#include "protocol/ProtEvent.h"

#include <QtCore/QDataStream>
#include <QtCore/QMimeData>
#include <QtWidgets/QListView>
#include <QtWidgets/QTreeView>

namespace {
ProtEditor* EditorOf(const QWidget* w) {
  for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
    if (auto* e = qobject_cast<ProtEditor*>(p)) return e;
  return nullptr;
}
}  // namespace

HCommandTree::HCommandTree(QWidget* parent) : QTreeWidget(parent) {}

QStringList HCommandTree::mimeTypes() const { return {QLatin1String(kMimeType)}; }

QMimeData* HCommandTree::mimeData(const QList<QTreeWidgetItem*> items) const {
  const QStringList types = mimeTypes();
  if (items.isEmpty() || types.isEmpty()) return nullptr;
  QList<ProtEvent*> prototypes;
  for (QTreeWidgetItem* item : items) {
    ProtEvent* p = item->data(0, Qt::UserRole).value<ProtEvent*>();
    if (!p) return nullptr;  // a heading or an entry without a step
    prototypes << p;
  }
  ProtEditor* editor = EditorOf(this);
  if (!editor || !editor->form()->protocolTree || !editor->form()->protocolList) return nullptr;

  QByteArray payload;
  QDataStream out(&payload, QIODevice::WriteOnly);
  for (ProtEvent* p : prototypes) {
    ProtEvent* copy = p->clone();
    // The drop side accepts only copies the editor issued; the rest are reclaimed.
    editor->issueClone(copy);
    out << qint32(p->type) << copy;
  }
  editor->form()->protocolTree->setAcceptDrops(true);
  editor->form()->protocolList->setAcceptDrops(false);
  auto* data = new QMimeData();
  data->setData(types.first(), payload);
  return data;
}

void HCommandTree::startDrag(Qt::DropActions) {
  QTreeWidget::startDrag(Qt::CopyAction);
  // The drop takes the copies it accepts while the drag runs; what is left was dropped
  // nowhere.
  if (ProtEditor* editor = EditorOf(this)) editor->reclaimIssuedClones();
}

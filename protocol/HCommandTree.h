#pragma once
// The protocol editor's command palette: a tree of step kinds grouped by category, from
// which the user drags new steps into a protocol. A drag carries, per item, the step's
// type code and a fresh copy of the item's prototype step.
#include <QtWidgets/QTreeWidget>

class HCommandTree : public QTreeWidget {
  Q_OBJECT
 public:
  static constexpr const char* kMimeType = "application/x-new-event-data";

  explicit HCommandTree(QWidget* parent = nullptr);

 // The drag payload, open to the drop side and to tests.
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QList<QTreeWidgetItem*> items) const override;

 protected:
  void startDrag(Qt::DropActions supportedActions) override;
};

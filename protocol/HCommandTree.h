#pragma once
// The protocol editor's command palette: a tree of step kinds grouped by category, from
// which the user drags new steps into a protocol.
#include <QtWidgets/QTreeWidget>

class HCommandTree : public QTreeWidget {
  Q_OBJECT
 public:
  explicit HCommandTree(QWidget* parent = nullptr);
};

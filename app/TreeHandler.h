#pragma once
// The data-tree window's tree view: every key, mouse and context-menu event
// goes to the window through a signal first, and the window decides, by
// leaving the event unaccepted, whether the tree view's own handling runs.
#include <QtWidgets/QTreeView>

class TreeHandler : public QTreeView {
  Q_OBJECT
 public:
  explicit TreeHandler(QWidget* parent = nullptr);

 signals:
  void sigEvent(QEvent* e);
  void sigKeyDownEvent(QKeyEvent* e);
  void sigKeyUpEvent(QKeyEvent* e);
  void sigMouseEvent(QMouseEvent* e);
  void sigDoubleClick(QMouseEvent* e);
  void sigContextEvent(QContextMenuEvent* e);

 public slots:
  QModelIndex home();
  QModelIndex end();
  QModelIndex pageUp();
  QModelIndex pageDown();

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
};

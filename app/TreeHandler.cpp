#include "app/TreeHandler.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>

TreeHandler::TreeHandler(QWidget* parent) : QTreeView(parent) {}

bool TreeHandler::event(QEvent* e) {
  if (e->type() == QEvent::MouseMove) return false;
  emit sigEvent(e);
  return QTreeView::event(e);
}

void TreeHandler::keyPressEvent(QKeyEvent* e) {
  e->accept();
  emit sigKeyDownEvent(e);
  if (!e->isAccepted()) QTreeView::keyPressEvent(e);
}

void TreeHandler::keyReleaseEvent(QKeyEvent* e) {
  e->accept();
  emit sigKeyUpEvent(e);
  // The tree view has no release handling of its own: an unhandled release moves like a press.
  if (!e->isAccepted()) QTreeView::keyPressEvent(e);
}

void TreeHandler::mousePressEvent(QMouseEvent* e) {
  e->accept();
  emit sigMouseEvent(e);
  if (!e->isAccepted()) QTreeView::mousePressEvent(e);
}

void TreeHandler::mouseReleaseEvent(QMouseEvent* e) {
  e->accept();
  emit sigMouseEvent(e);
  if (!e->isAccepted()) QTreeView::mouseReleaseEvent(e);
}

void TreeHandler::mouseDoubleClickEvent(QMouseEvent* e) {
  e->accept();
  emit sigDoubleClick(e);
  // Release handling only: the view itself never expands or collapses on a double click.
  if (!e->isAccepted()) QTreeView::mouseReleaseEvent(e);
}

void TreeHandler::contextMenuEvent(QContextMenuEvent* e) {
  emit sigContextEvent(e);
  QAbstractScrollArea::contextMenuEvent(e);
}

QModelIndex TreeHandler::home() { return moveCursor(MoveHome, Qt::NoModifier); }
QModelIndex TreeHandler::end() { return moveCursor(MoveEnd, Qt::NoModifier); }
QModelIndex TreeHandler::pageUp() { return moveCursor(MovePageUp, Qt::NoModifier); }
QModelIndex TreeHandler::pageDown() { return moveCursor(MovePageDown, Qt::NoModifier); }

#include "app/DragEdit.h"

#include <QtGui/QCursor>
#include <QtGui/QFocusEvent>
#include <QtGui/QMouseEvent>

namespace {
// One drag at a time in the whole program: the pointer is captured.
bool dragging = false;
}  // namespace

DragEdit::DragEdit(QWidget* parent) : QLineEdit(parent) {
  m_timer.setInterval(100);
  connect(&m_timer, &QTimer::timeout, this, &DragEdit::getMouse);
}

DragEdit::~DragEdit() {
  if (m_timer.isActive()) {
    m_timer.stop();
    dragging = false;
  }
}

bool DragEdit::isDragging() const { return dragging && m_timer.isActive(); }

void DragEdit::getMouse() {
  const QPoint p = QCursor::pos();
  emit sigStep(m_anchor.y() - p.y());
  QCursor::setPos(m_anchor);
}

void DragEdit::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton && m_dragEnabled) {
    dragging = true;
    setReadOnly(true);
    m_anchor = mapToGlobal(QPoint(-10, height() / 2));
    QCursor::setPos(m_anchor);
    setCursor(Qt::SizeVerCursor);
    m_timer.start();
    e->accept();
    return;
  }
  QLineEdit::mousePressEvent(e);
  if (e->button() == Qt::LeftButton && m_selectOnClick) {
    m_selectOnClick = false;
    selectAll();
  }
}

void DragEdit::endDrag() {
  if (!m_timer.isActive() && !(dragging && isReadOnly())) return;
  m_timer.stop();
  dragging = false;
  setReadOnly(false);
  setCursor(Qt::IBeamCursor);
  emit sigForce();
  emit sigReset();
}

void DragEdit::mouseReleaseEvent(QMouseEvent* e) {
  if (m_timer.isActive()) {
    endDrag();
    e->accept();
    return;
  }
  QLineEdit::mouseReleaseEvent(e);
}

void DragEdit::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  selectAll();
  if (e->reason() == Qt::MouseFocusReason) m_selectOnClick = true;
  emit sigDragFocus(true);
}

void DragEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  deselect();
  emit sigDragFocus(false);
  endDrag();
  if (!m_liveUpdate) emit sigValue();
}

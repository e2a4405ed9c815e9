#pragma once
// The line edit inside every DragBox: typing works as in any line edit, and
// holding the right mouse button turns vertical mouse travel into steps.
#include <QtCore/QPoint>
#include <QtCore/QTimer>
#include <QtWidgets/QLineEdit>

class DragEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit DragEdit(QWidget* parent = nullptr);
  ~DragEdit() override;

  bool isDragEnabled() const { return m_dragEnabled; }
  void setDragEnabled(bool on) { m_dragEnabled = on; }
  bool isLiveUpdate() const { return m_liveUpdate; }
  void setLiveUpdate(bool on) { m_liveUpdate = on; }
  bool isDragging() const;
  // Ends a drag in progress as a button release would.
  void endDrag();

 signals:
  void sigStep(int pixels);
  void sigReset();
  void sigValue();
  void sigDragFocus(bool in);
  void sigForce();

 public slots:
  void getMouse();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  bool m_selectOnClick = false;
  bool m_dragEnabled = true;
  bool m_liveUpdate = true;
  QPoint m_anchor;
  QTimer m_timer;
};

/*
 * Draws an on/off button and blinks it by hiding and showing the whole widget from a repeating
 * timer, whose active state doubles as the blinking flag. A one-shot timer or the mouse entering
 * or leaving ends the blinking, and both ways show the widget again.
 */
#include "app/ToggleButton.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QPainter>

ToggleButton::ToggleButton(QWidget* parent) : QAbstractButton(parent) {
  m_blinkTimer = new QTimer(this);
  m_blinkTimer->setInterval(500);
  connect(m_blinkTimer, &QTimer::timeout, this, &ToggleButton::doBlink);
  setCheckable(true);
  setChecked(false);
  setFixedSize(70, 18);
}

QSize ToggleButton::sizeHint() const { return QSize(70, 18); }

bool ToggleButton::isBlinking() const { return m_blinkTimer->isActive(); }

void ToggleButton::startBlink() {
  if (m_blinkTimer->isActive()) return;
  m_blinkTimer->start();
  QTimer::singleShot(4500, this, &ToggleButton::resetBlink);
}

void ToggleButton::doBlink() {
  if (!m_blinkTimer->isActive()) return;
  // isHidden() reads the widget's own flag; isVisible() would also be false under a hidden parent.
  setVisible(isHidden());
}

void ToggleButton::resetBlink() {
  // The one-shot still fires after the mouse has ended the blinking; it must not show a button
  // hidden since.
  if (!m_blinkTimer->isActive()) return;
  m_blinkTimer->stop();
  show();
}

bool ToggleButton::event(QEvent* e) {
  if (m_blinkTimer && m_blinkTimer->isActive() && (e->type() == QEvent::Enter || e->type() == QEvent::Leave)) {
    m_blinkTimer->stop();
    show();
  }
  return QAbstractButton::event(e);
}

void ToggleButton::paintEvent(QPaintEvent*) {
  const int h = height();
  QColor off(255, 220, 220), on(220, 255, 220), knob(Qt::white);
  if (!isEnabled()) {
    off = on = QColor(220, 220, 220);
    knob = QColor(200, 200, 200);
  }
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::darkGray, 2));
  QFont f(QStringLiteral("Helvetica"));
  f.setPixelSize(std::max(1, h - 6));
  p.setFont(f);
  const int r = (h - 2) / 2;
  p.setBrush(isChecked() ? on : off);
  p.drawRoundedRect(QRect(1, 1, 2 * h + 1, h - 2), r, r);
  p.setBrush(knob);
  // At height 18 the knob is 14 wide and starts at x 2 or 23, inside the track from 1 to 38.
  p.drawEllipse(QRect(isChecked() ? h + 5 : 2, 2, h - 4, h - 4));
  p.drawText(QRect(3 * h - 9, 0, 4 * h - 24, h - 2), Qt::AlignLeft | Qt::AlignVCenter,
             isChecked() ? QStringLiteral("On") : QStringLiteral("Off"));
}

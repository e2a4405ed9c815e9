#pragma once
// An on/off switch drawn as a rounded track with a knob and the word "On" or
// "Off"; it can blink for a few seconds to draw the user's attention.
#include <QtWidgets/QAbstractButton>

class QTimer;

class ToggleButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit ToggleButton(QWidget* parent = nullptr);
  void startBlink();
  bool isBlinking() const;
  QSize sizeHint() const override;

 private slots:
  void doBlink();
  void resetBlink();

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  QTimer* m_blinkTimer = nullptr;  // events arrive while the timer is being made
};

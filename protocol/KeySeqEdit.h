#pragma once
// Captures the one key that a protocol step waits for or stops on: never a combination
// with Shift, Control, Alt or Meta; keypad keys keep their keypad flag; Backspace and
// Delete empty it.
#include <QtGui/QKeySequence>
#include <QtWidgets/QKeySequenceEdit>

class KeySeqEdit : public QKeySequenceEdit {
  Q_OBJECT
 public:
  explicit KeySeqEdit(QWidget* parent = nullptr);

 signals:
  void sigNewSequence(const QKeySequence& keySequence);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

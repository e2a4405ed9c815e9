#pragma once
// Captures the one key that a protocol step waits for or stops on.
#include <QtGui/QKeySequence>
#include <QtWidgets/QKeySequenceEdit>

class KeySeqEdit : public QKeySequenceEdit {
  Q_OBJECT
 public:
  explicit KeySeqEdit(QWidget* parent = nullptr);

 signals:
  void sigNewSequence(const QKeySequence& sequence);
};

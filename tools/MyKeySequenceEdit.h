#pragma once
// The key capture field of the key bindings editor. Qt's own field forgets whether a key came
// from the number block; the program's shortcuts tell "NUM+5" from "5", so every chord typed
// is written down in the program's own text form and the sequence is rebuilt from those texts
// when the recording ends.
#include <QtCore/QStringList>
#include <QtGui/QKeySequence>
#include <QtWidgets/QKeySequenceEdit>

class MyKeySequenceEdit : public QKeySequenceEdit {
  Q_OBJECT
 public:
  explicit MyKeySequenceEdit(QWidget* parent = nullptr);

  // The chords typed since the last end of recording, in the program's text form.
  const QStringList& chords() const { return m_chords; }
  // The chord text of one key press: modifier words in the order META+, CTRL+, ALT+, SHIFT+,
  // then NUM+ for a number-block key, then the key's portable name; arrows of the number
  // block count as plain arrows. Empty for the modifier keys themselves.
  static QString chordText(int key, Qt::KeyboardModifiers modifiers);

 public slots:
  void updateSequence();

 signals:
  void sigNewSequence(const QKeySequence& sequence);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QStringList m_chords;
};

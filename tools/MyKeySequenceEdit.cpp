#include "tools/MyKeySequenceEdit.h"

#include "app/EventUtil.h"

#include <QtGui/QKeyEvent>

namespace {

bool isModifierKey(int key) {
  return (key >= Qt::Key_Shift && key <= Qt::Key_ScrollLock) || key == Qt::Key_AltGr || key == 0 ||
         key == Qt::Key_unknown;
}

}  // namespace

MyKeySequenceEdit::MyKeySequenceEdit(QWidget* parent) : QKeySequenceEdit(parent) {
  connect(this, &QKeySequenceEdit::editingFinished, this, &MyKeySequenceEdit::updateSequence);
}

QString MyKeySequenceEdit::chordText(int key, Qt::KeyboardModifiers modifiers) {
  if (isModifierKey(key)) return QString();
  EventUtil::stripArrowKeypad(key, modifiers);
  int mods = 0;
  if (modifiers & Qt::ShiftModifier) mods |= Qt::SHIFT;
  if (modifiers & Qt::ControlModifier) mods |= Qt::CTRL;
  if (modifiers & Qt::AltModifier) mods |= Qt::ALT;
  if (modifiers & Qt::MetaModifier) mods |= Qt::META;
  // Built from the key code rather than cut out of the sequence text, so that a comma with a
  // modifier or on the number block stays whole.
  if (!(modifiers & Qt::KeypadModifier)) return QKeySequence(key | mods).toString(QKeySequence::PortableText);
  QString text;
  if (modifiers & Qt::MetaModifier) text += QLatin1String("META+");
  if (modifiers & Qt::ControlModifier) text += QLatin1String("CTRL+");
  if (modifiers & Qt::AltModifier) text += QLatin1String("ALT+");
  if (modifiers & Qt::ShiftModifier) text += QLatin1String("SHIFT+");
  return text + QLatin1String("NUM+") + QKeySequence(key).toString(QKeySequence::PortableText);
}

void MyKeySequenceEdit::keyPressEvent(QKeyEvent* event) {
  QKeySequenceEdit::keyPressEvent(event);
  const QString chord = chordText(event->key(), event->modifiers());
  if (!chord.isEmpty()) m_chords.append(chord);
}

void MyKeySequenceEdit::updateSequence() {
  m_chords.removeDuplicates();
  // Each chord is read on its own: a joined text would have Qt guess where a comma key ends.
  int codes[4] = {0, 0, 0, 0};
  int n = 0;
  for (const QString& chord : m_chords) {
    if (n == 4) break;
    const QKeySequence one = QKeySequence::fromString(chord, QKeySequence::PortableText);
    if (one.count() > 0 && one[0] != 0) codes[n++] = int(one[0]);
  }
  m_chords.clear();
  setKeySequence(QKeySequence(codes[0], codes[1], codes[2], codes[3]));
  emit sigNewSequence(keySequence());
}

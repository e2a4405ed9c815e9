/*
 * Keeps the edit at a single key press: modifiers pressed alone and combinations are passed on
 * unhandled, and what the base class recorded is then overwritten with the one key, or emptied.
 */
#include "protocol/KeySeqEdit.h"

#include "app/EventUtil.h"

#include <QtGui/QKeyEvent>

KeySeqEdit::KeySeqEdit(QWidget* parent) : QKeySequenceEdit(parent) {}

void KeySeqEdit::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  Qt::KeyboardModifiers modifiers = event->modifiers();
  EventUtil::stripArrowKeypad(key, modifiers);
  switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_CapsLock:
    case 0x010000E1:
    case Qt::Key_AltGr: event->ignore(); return;
    default: break;
  }
  // The keypad flag is the one modifier let through, so Shift+A is refused while keypad 5 is
  // accepted.
  if (modifiers & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) {
    event->ignore();
    return;
  }
  QKeySequenceEdit::keyPressEvent(event);
  // The widget holds one key at most: what the base recorded is replaced.
  if (modifiers & Qt::KeypadModifier)
    setKeySequence(QKeySequence(key | Qt::KeypadModifier));
  else if (key == Qt::Key_Backspace || key == Qt::Key_Delete)
    clear();
  else
    setKeySequence(QKeySequence(key));
  // Sent after a clear as well, so listeners also receive an empty sequence.
  emit sigNewSequence(keySequence());
}

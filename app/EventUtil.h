#pragma once
// Keyboard and time helpers that windows, widgets and the core share.
#include <QDateTime>
#include <QObject>
#include <cstdint>

class QKeyEvent;

class EventUtil : public QObject {
    Q_OBJECT
public:
    // Making one resets the last key modifiers (the text editor makes one).
    EventUtil();

    static bool shiftPressed();
    static bool controlPressed();
    static bool altPressed();
    static Qt::KeyboardModifiers keyboardModifiers();
    // The live modifiers in the core's layout: 2 Shift, 4 Meta, 8 Alt, 16 Control.
    static uint8_t CoreModifiers();

    // The key the key bindings took last: its key code and modifiers.
    static void recordKey(const QKeyEvent* event);
    static int lastKey();
    static Qt::KeyboardModifiers lastKeyModifiers();

    // Arrow keys of the number block count as plain arrows.
    static void stripArrowKeypad(int key, Qt::KeyboardModifiers& modifiers);

    // "05-Feb-2020"
    static QString dateText(const QDateTime& dt);
    // "hh:mm:ss", with ".zzz" when withMilliseconds
    static QString timeText(const QDateTime& dt, bool withMilliseconds);
};

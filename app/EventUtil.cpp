#include "app/EventUtil.h"

#include <QGuiApplication>
#include <QKeyEvent>

#include <atomic>

namespace {
std::atomic<int> gLastModifiers{0};
std::atomic<int> gLastKey{0};
}

EventUtil::EventUtil() { gLastModifiers = 0; }

int EventUtil::lastKey() { return gLastKey.load(); }

Qt::KeyboardModifiers EventUtil::keyboardModifiers() { return QGuiApplication::queryKeyboardModifiers(); }
bool EventUtil::shiftPressed() { return keyboardModifiers() & Qt::ShiftModifier; }
bool EventUtil::controlPressed() { return keyboardModifiers() & Qt::ControlModifier; }
bool EventUtil::altPressed() { return keyboardModifiers() & Qt::AltModifier; }

uint8_t EventUtil::CoreModifiers()
{
    const Qt::KeyboardModifiers m = keyboardModifiers();
    uint8_t r = 0;
    if (m & Qt::MetaModifier)
        r |= 4;
    if (m & Qt::ShiftModifier)
        r |= 2;
    if (m & Qt::AltModifier)
        r |= 8;
    if (m & Qt::ControlModifier)
        r |= 16;
    return r;
}

void EventUtil::recordKey(const QKeyEvent* event)
{
    if (!event)
        return;
    gLastKey = event->key();
    gLastModifiers = static_cast<int>(event->modifiers());
}

Qt::KeyboardModifiers EventUtil::lastKeyModifiers()
{
    return Qt::KeyboardModifiers(gLastModifiers.load());
}

void EventUtil::stripArrowKeypad(int key, Qt::KeyboardModifiers& modifiers)
{
    if (key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down)
        modifiers &= ~Qt::KeyboardModifiers(Qt::KeypadModifier);
}

QString EventUtil::dateText(const QDateTime& dt)
{
    static const char* const kMonths[12] = {"-Jan-", "-Feb-", "-Mar-", "-Apr-", "-May-", "-Jun-",
                                            "-Jul-", "-Aug-", "-Sep-", "-Oct-", "-Nov-", "-Dec-"};
    const QDate d = dt.date();
    const int m = d.month();
    const QString month = QLatin1String(m >= 1 && m <= 12 ? kMonths[m - 1] : "-xxx-");
    return QStringLiteral("%1%2%3").arg(d.day(), 2, 10, QLatin1Char('0')).arg(month).arg(d.year(), 4, 10, QLatin1Char('0'));
}

QString EventUtil::timeText(const QDateTime& dt, bool withMilliseconds)
{
    return dt.time().toString(withMilliseconds ? QStringLiteral("hh:mm:ss.zzz") : QStringLiteral("hh:mm:ss"));
}

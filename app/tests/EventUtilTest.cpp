#include "app/CoreTimeStamp.h"
#include "app/EventUtil.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

namespace {

TEST(EventUtil, ArrowKeysFromTheNumberBlock)
{
    struct {
        int key;
        Qt::KeyboardModifiers in, out;
    } const cases[] = {
        {Qt::Key_Up, Qt::KeypadModifier | Qt::ShiftModifier, Qt::ShiftModifier},
        {Qt::Key_Left, Qt::KeypadModifier, Qt::NoModifier},
        {Qt::Key_Right, Qt::KeypadModifier, Qt::NoModifier},
        {Qt::Key_Down, Qt::KeypadModifier | Qt::ControlModifier, Qt::ControlModifier},
        {Qt::Key_Home, Qt::KeypadModifier, Qt::KeypadModifier},
        {Qt::Key_5, Qt::KeypadModifier | Qt::AltModifier, Qt::KeypadModifier | Qt::AltModifier},
    };
    for (const auto& c : cases) {
        Qt::KeyboardModifiers m = c.in;
        EventUtil::stripArrowKeypad(c.key, m);
        EXPECT_EQ(m, c.out) << c.key;
    }
}

TEST(EventUtil, LastKeyModifiers)
{
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier | Qt::AltModifier);
    EventUtil::recordKey(&key);
    EXPECT_EQ(EventUtil::lastKey(), int(Qt::Key_A));
    EXPECT_EQ(EventUtil::lastKeyModifiers(), Qt::ShiftModifier | Qt::AltModifier);
    EventUtil util;  // making one resets the record
    EXPECT_EQ(EventUtil::lastKeyModifiers(), Qt::NoModifier);
    EXPECT_EQ(EventUtil::CoreModifiers(), 0);  // nothing held in the offscreen session
}

TEST(EventUtil, DateAndTimeTexts)
{
    const QDateTime dt(QDate(2020, 2, 5), QTime(7, 8, 9, 45));
    EXPECT_EQ(EventUtil::dateText(dt), QString("05-Feb-2020"));
    EXPECT_EQ(EventUtil::dateText(QDateTime(QDate(1999, 12, 31), QTime(0, 0))), QString("31-Dec-1999"));
    EXPECT_EQ(EventUtil::timeText(dt, false), QString("07:08:09"));
    EXPECT_EQ(EventUtil::timeText(dt, true), QString("07:08:09.045"));
}

TEST(CoreTimeStamp, SecondsOnTheCoreScale)
{
    struct {
        double t;
        QDateTime expected;
    } const cases[] = {
        {4294944000.0, QDateTime(QDate(1990, 1, 1), QTime(0, 0), Qt::LocalTime)},
        {4294944000.0 + 86400.0 * 31 + 3723.5, QDateTime(QDate(1990, 2, 1), QTime(1, 2, 3, 500), Qt::LocalTime)},
    };
    CoreTimeStamp ts;
    for (const auto& c : cases) {
        ts.setSeconds(c.t);
        EXPECT_EQ(ts.dateTime(), c.expected) << c.t;
    }
    // A duration reads as hours, minutes and seconds.
    ts.setSeconds(12);
    EXPECT_EQ(EventUtil::timeText(ts.dateTime(), false), QString("00:00:12"));
    ts.setSeconds(3 * 3600 + 59.999);
    EXPECT_EQ(EventUtil::timeText(ts.dateTime(), true), QString("03:00:59.999"));
}

}  // namespace

/*
 * Checks the key, date and time helpers of EventUtil and the conversion of seconds in
 * CoreTimeStamp, mostly by running tables of inputs and expected results. The two meet in the last
 * test, where a CoreTimeStamp turns a duration into a QDateTime and EventUtil::timeText prints it.
 */
#include "app/CoreTimeStamp.h"
#include "app/EventUtil.h"

#include <QKeyEvent>
#include <QLocale>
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
    // The modifiers are changed in place. Of the keys listed, the four arrows lose KeypadModifier
    // while Shift or Control stays set; Home and 5 keep it, so they can still be told from the
    // main keys.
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
    // The month texts are English whatever the locale.
    const QLocale before;
    // German month names such as Mai and Dezember differ from the expected May and Dec, so a text
    // made with the default locale would show up. The default is process-wide and is put back
    // after the loop.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const struct {
        QDate date;
        const char* text;
    } dates[] = {
        {QDate(2020, 2, 5), "05-Feb-2020"},  {QDate(1999, 12, 31), "31-Dec-1999"},
        {QDate(2024, 1, 1), "01-Jan-2024"},  {QDate(2024, 3, 9), "09-Mar-2024"},
        {QDate(2024, 4, 30), "30-Apr-2024"}, {QDate(2024, 5, 2), "02-May-2024"},
        {QDate(2024, 6, 3), "03-Jun-2024"},  {QDate(2024, 7, 4), "04-Jul-2024"},
        {QDate(2024, 8, 5), "05-Aug-2024"},  {QDate(2024, 9, 6), "06-Sep-2024"},
        {QDate(2024, 10, 7), "07-Oct-2024"}, {QDate(2024, 11, 8), "08-Nov-2024"},
        {QDate(812, 12, 25), "25-Dec-0812"},
    };
    for (const auto& d : dates)
        EXPECT_EQ(EventUtil::dateText(QDateTime(d.date, QTime(23, 59))), QString(d.text)) << d.text;
    QLocale::setDefault(before);
    const QDateTime dt(QDate(2020, 2, 5), QTime(7, 8, 9, 45));
    EXPECT_EQ(EventUtil::timeText(dt, false), QString("07:08:09"));
    EXPECT_EQ(EventUtil::timeText(dt, true), QString("07:08:09.045"));
}

TEST(CoreTimeStamp, SecondsOnTheCoreScale)
{
    // 4294944000 is midnight at the start of 1990 in local time. The second case adds 31 days and
    // 3723.5 s, that is 1 h 2 min 3.5 s, and lands on 1 February at 01:02:03.500.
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

#include "app/CoreTimeStamp.h"

#include "base/DateTime.h"

#include <cmath>

CoreTimeStamp::CoreTimeStamp() : mDateTime(QDateTime::currentDateTime()) {}

void CoreTimeStamp::setSeconds(double t)
{
    if (!std::isfinite(t))
        return;
    // Taken from the core's own date text, so a stamp always reads as the core's texts do.
    char text[25] = {};
    DateTime::DateTextYMD(t, text, 24, true, true);
    const QDateTime dt = QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy/MM/dd hh:mm:ss.zzz"));
    if (dt.isValid())
        mDateTime = QDateTime(dt.date(), dt.time(), Qt::LocalTime);
}

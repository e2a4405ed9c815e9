#include "app/CoreTimeStamp.h"

#include <cmath>

namespace {
// 4,294,944,000 s are exactly 49,710 days before 1990-01-01.
constexpr double kSecondsPerDay = 86400.0;
const QDate kScaleZero = QDate(1990, 1, 1).addDays(-49710);
}  // namespace

CoreTimeStamp::CoreTimeStamp() : mDateTime(QDateTime::currentDateTime()) {}

void CoreTimeStamp::setSeconds(double t)
{
    if (!std::isfinite(t))
        return;
    // The scale counts local wall-clock time, so days and time of day are taken apart
    // on the scale itself and only then handed to the local calendar.
    const double days = std::floor(t / kSecondsPerDay);
    const qint64 ms = std::llround((t - days * kSecondsPerDay) * 1000.0);
    qint64 dayCount = static_cast<qint64>(days);
    qint64 msOfDay = ms;
    if (msOfDay >= 86400000) {
        msOfDay -= 86400000;
        ++dayCount;
    }
    mDateTime = QDateTime(kScaleZero.addDays(dayCount), QTime(0, 0).addMSecs(static_cast<int>(msOfDay)),
                          Qt::LocalTime);
}

#pragma once
// A local date and time set from a time of the core: seconds on the core's scale,
// whose zero is a local midnight (1990-01-01 00:00 local is 4,294,944,000).
#include <QDateTime>

class CoreTimeStamp {
public:
    CoreTimeStamp();
    void setSeconds(double t);
    const QDateTime& dateTime() const { return mDateTime; }

private:
    QDateTime mDateTime;
};

#include "base/Decode.h"

#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/NumberFormat.h"
#include "base/NumberTextInternal.h"

namespace Decode {
namespace {

constexpr int32_t kSharedSize = 256;
QMutex formatMutex;
char sharedBuffer[kSharedSize];

QByteArray Justified(const char* text, int32_t w) {
  QByteArray s(text);
  if (s.size() < w) s.prepend(QByteArray(w - s.size(), ' '));
  return s;
}

QByteArray TwoDigits(double v, bool leadingZero) {
  char t[352];
  std::snprintf(t, sizeof t, leadingZero ? "%02.0f" : "%.0f", v);
  return QByteArray(t);
}

}  // namespace

QByteArray engineering(double value, int32_t w, bool blank) {
  QMutexLocker lock(&formatMutex);
  sharedBuffer[0] = '\0';
  DC_Engineering(sharedBuffer, std::min(w + 5, kSharedSize), value, w, blank);
  return QByteArray(sharedBuffer, int(strnlen(sharedBuffer, kSharedSize)));
}

QByteArray fixed(double value, int32_t w, int32_t d) {
  const std::string t = numtext::Fixed(value, w, d);
  return QByteArray(t.data(), int(t.size()));
}

QByteArray integer(int32_t value, int32_t w) {
  char t[16];
  std::snprintf(t, sizeof t, "%d", value);
  return Justified(t, w) + ' ';
}

QByteArray cardinal(uint32_t value, int32_t w) {
  char t[16];
  std::snprintf(t, sizeof t, "%u", value);
  return Justified(t, w);
}

QByteArray hex(uint32_t value, int32_t w) {
  char t[16];
  std::snprintf(t, sizeof t, "%X", value);
  return Justified(t, w);
}

QByteArray binary(uint32_t value, int32_t n) {
  if (n < 1 || n > 16) n = 16;
  QByteArray s;
  for (int32_t bit = n - 1; bit >= 0; --bit) s += (value >> bit) & 1u ? '1' : '0';
  return s;
}

QByteArray scientific(double value, int32_t w) {
  if (w <= 6) {
    qCritical("'width' parameter to small in 'Decode::scientific()' !");
    return QByteArray("***");
  }
  return Justified(numtext::Scientific(value, w).c_str(), w);
}

QByteArray duration(double x, bool showMs, bool showDays, bool compact, bool unitWord) {
  if (!(x >= 0) || !std::isfinite(x)) return QByteArray(" ");  // negative, NaN, infinite
  if (x == 0 || (x < 0.5 && !showMs)) return unitWord ? QByteArray("0 s") : QByteArray("0");
  double days = std::floor(x / 86400.0);
  double rest = x - days * 86400.0;
  if (rest < 0) rest = 0;
  int64_t whole = static_cast<int64_t>(rest);
  int64_t hours = whole / 3600;
  int64_t minutes = whole / 60 % 60;
  int64_t seconds = whole % 60;
  int64_t ms = static_cast<int64_t>((rest - double(whole) + 0.0005) * 1000.0);
  if (showMs) {
    if (ms >= 1000) {
      ms -= 1000;
      ++seconds;
    }
  } else if (ms > 500) {
    ++seconds;
  }
  if (seconds >= 60) {
    seconds -= 60;
    ++minutes;
  }
  if (minutes >= 60) {
    minutes -= 60;
    ++hours;
  }
  if (hours >= 24) {
    hours -= 24;
    days += 1;
  }
  double allHours = double(hours);
  if (!showDays) {
    // Without a days field the whole days count as hours; dropping them would
    // show a duration of a day and more as less than a day.
    allHours += days * 24.0;
    days = 0;
  }

  QByteArray s;
  const char* unit = nullptr;
  if (showDays && days != 0) {
    char t[352];
    std::snprintf(t, sizeof t, "%.0f:", days);
    s += t;
    unit = " days";
  }
  // Leading zero units are left out only in compact form; once a unit has been
  // shown, every smaller one follows with two digits.
  auto unitField = [&](double v, const char* word) {
    if (unit == nullptr && v != 0) {
      s += TwoDigits(v, !compact) + ':';
      unit = word;
    } else if (unit != nullptr || !compact) {
      s += TwoDigits(v, true) + ':';
    }
  };
  unitField(allHours, " hrs");
  unitField(double(minutes), " min");
  if (unit == nullptr) {
    s += TwoDigits(double(seconds), !compact);
    unit = " s";
  } else {
    s += TwoDigits(double(seconds), true);
  }
  if (showMs) {
    char t[8];
    std::snprintf(t, sizeof t, ".%03d", int(ms));
    s += t;
  }
  if (unitWord) s += unit;
  return s;
}

QByteArray truth(bool flag) { return flag ? QByteArray(" TRUE") : QByteArray("FALSE"); }

}  // namespace Decode

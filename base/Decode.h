#pragma once
// Number texts as byte strings for the Qt layer; the same characters as the
// appenders of NumberFormat.h.
#include <QtCore/QByteArray>
#include <cstdint>

namespace Decode {

QByteArray engineering(double value, int32_t w, bool blank);
// "%.*f" right-justified in max(w, needed) characters, then a blank.
QByteArray fixed(double value, int32_t w, int32_t d);
QByteArray integer(int32_t value, int32_t w);  // trailing blank
QByteArray cardinal(uint32_t value, int32_t w);
QByteArray hex(uint32_t value, int32_t w);
QByteArray binary(uint32_t value, int32_t n);  // exactly n digits (1..16, else 16)
// w > 6: "%.*E" with w - 7 decimals right-justified in w; else "***".
QByteArray scientific(double value, int32_t w);
QByteArray duration(double seconds, bool showMilliseconds, bool showDays, bool compact,
                    bool unitWord);
QByteArray truth(bool flag);

}  // namespace Decode

#pragma once
// The texts of solution records: UTF-8 both ways, with the old single-byte characters of
// older files read as what they stand for. A text that does not fit its field is cut before
// the character that would not fit, never inside it.
#include "base/LegacyText.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstring>

namespace SolText {

// Characters the fields take before their terminating zero: the name (80 bytes), the numeric
// name, the buffer and a chemical's name (30 bytes).
constexpr int kNameChars = 79;
constexpr int kShortChars = 29;

// A field's text; a field without its zero ends at its size.
inline QString shown(const char* field, size_t size)
{
    const void* zero = std::memchr(field, 0, size);
    const size_t n = zero ? size_t(static_cast<const char*>(zero) - field) : size;
    return LegacyTextToString(QByteArray(field, int(n)));
}

// The bytes that go into a field of maxBytes characters and its zero.
inline QByteArray stored(const QString& text, int maxBytes)
{
    QByteArray bytes = StringToLegacyText(text);
    if (bytes.size() <= maxBytes)
        return bytes;
    int n = maxBytes;
    // bytes[n] is the first byte left out: when it continues a character, that character
    // starts earlier and is left out whole.
    while (n > 0 && (uchar(bytes.at(n)) & 0xC0) == 0x80)
        --n;
    return bytes.left(n);
}

}  // namespace SolText

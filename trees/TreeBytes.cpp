/*
 * Stateless helpers that sum a raw block and move text between byte arrays and fixed-size char
 * fields.
 */
#include "trees/TreeBytes.h"

#include <QString>
#include <cstring>

namespace TreeBytes {

uint32_t SumWords32(const void* block, int32_t length)
{
    if (!block || length <= 0)
        return 0;
    const auto* p = static_cast<const uint8_t*>(block);
    uint32_t sum = 0;
    const int32_t words = length / 4;
    // Shifts make the sum independent of host byte order and block alignment.
    for (int32_t i = 0; i < words; ++i, p += 4)
        sum += uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    switch (length % 4) {
    case 1: sum += p[0]; break;
    case 2: sum += uint32_t(p[0]) | uint32_t(p[1]) << 8; break;
    // The third byte is added unshifted: tail 01 02 03 adds 0x0201 + 3 = 0x0204.
    case 3: sum += (uint32_t(p[0]) | uint32_t(p[1]) << 8) + p[2]; break;
    default: break;
    }
    return sum;
}

QByteArray CharsToText(const char* field, int capacity)
{
    if (!field || capacity <= 0)
        return QByteArray();
    const void* nul = std::memchr(field, 0, size_t(capacity));
    // A field filled to its end has no NUL, so all of it is text.
    const int n = nul ? int(static_cast<const char*>(nul) - field) : capacity;
    return QByteArray(field, n);
}

void SetChars(char* field, int capacity, const QByteArray& text)
{
    if (!field || capacity <= 0)
        return;
    std::memset(field, 0, size_t(capacity));
    // The last byte stays zero: capacity 4 keeps "abc" of "abcdef".
    const int n = qMin(text.size(), capacity - 1);
    if (n > 0)
        std::memcpy(field, text.constData(), size_t(n));
}

} // namespace TreeBytes

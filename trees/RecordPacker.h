#pragma once
// Encodes a record into one block in memory: little-endian numbers and raw spans in stored
// order, as the tree's stream would write them, so that the record reaches the file in one
// write instead of field by field. Writing past the block's end writes nothing and leaves
// the packer failed.
#include <QtEndian>

#include <cstdint>
#include <cstring>
#include <type_traits>

class RecordPacker
{
public:
    RecordPacker(char* block, int64_t size) : m_data(block), m_size(size) {}

    template <typename T> RecordPacker& operator<<(T v)
    {
        static_assert(std::is_integral<T>::value || std::is_same<T, double>::value,
                      "stored records hold integers and 8-byte reals");
        static_assert(!std::is_same<T, bool>::value && !std::is_same<T, char>::value,
                      "bytes are written as uint8_t or int8_t");
        if (char* p = take(int64_t(sizeof(T)))) {
            if constexpr (std::is_same<T, double>::value) {
                quint64 bits;
                std::memcpy(&bits, &v, sizeof bits);
                qToLittleEndian<quint64>(bits, p);
            } else {
                qToLittleEndian<T>(v, p);
            }
        }
        return *this;
    }
    RecordPacker& operator<<(float) = delete;   // the stream would write a double
    void writeRawData(const char* data, int n)
    {
        if (char* p = take(n))
            std::memcpy(p, data, size_t(n));
    }
    void writeZeros(int n)
    {
        if (char* p = take(n))
            std::memset(p, 0, size_t(n));
    }

    bool ok() const { return m_ok; }
    // Every byte of the block written.
    bool atEnd() const { return m_ok && m_pos == m_size; }

private:
    char* take(int64_t n)
    {
        if (!m_ok || n < 0 || n > m_size - m_pos) {
            m_ok = false;
            return nullptr;
        }
        char* p = m_data + m_pos;
        m_pos += n;
        return p;
    }

    char* m_data;
    int64_t m_size;
    int64_t m_pos = 0;
    bool m_ok = true;
};

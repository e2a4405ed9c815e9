#include "trees/TreeImage.h"

#include <cstring>
#include <new>
#include <utility>

namespace {
// Large enough that a big tree goes out in few writes, small enough to stay in the caches.
constexpr int64_t kBlock = 1 << 20;
}

TreeImage::~TreeImage()
{
    if (isOpen())
        close();
}

bool TreeImage::start(int64_t base, Sink sink)
{
    if (isOpen())
        close();
    m_sink = std::move(sink);
    m_handed = base < 0 ? 0 : base;
    m_used = 0;
    m_failed = false;
    return open(QIODevice::ReadWrite | QIODevice::Unbuffered) && QIODevice::seek(m_handed);
}

bool TreeImage::hand()
{
    if (m_used > 0 && !m_failed) {
        m_failed = !m_sink || !m_sink(m_handed, m_bytes.get(), m_used);
        m_handed += m_used;
        m_used = 0;
    }
    return !m_failed;
}

bool TreeImage::finish()
{
    const bool ok = isOpen() && hand();
    if (isOpen())
        close();
    m_sink = nullptr;
    return ok;
}

void TreeImage::release()
{
    if (isOpen())
        close();
    m_sink = nullptr;
    m_used = 0;
    m_capacity = 0;
    m_bytes.reset();
}

bool TreeImage::seek(qint64 pos)
{
    // Bytes handed on cannot be reached again, and a gap behind the end would be bytes
    // nobody wrote.
    if (pos < m_handed || pos > end())
        return false;
    return QIODevice::seek(pos);
}

qint64 TreeImage::readData(char* data, qint64 maxSize)
{
    const int64_t at = pos() - m_handed;
    if (at < 0)
        return -1;
    const int64_t n = qMin<int64_t>(maxSize, m_used - at);
    if (n <= 0)
        return 0;
    std::memcpy(data, m_bytes.get() + at, size_t(n));
    return n;
}

qint64 TreeImage::writeData(const char* data, qint64 size)
{
    const int64_t at = pos() - m_handed;
    if (at < 0 || size < 0 || m_failed)
        return -1;
    const int64_t last = at + size;
    if (last > m_capacity) {
        int64_t capacity = qMax<int64_t>(m_capacity, 64 * 1024);
        while (capacity < last)
            capacity *= 2;
        std::unique_ptr<char[]> grown(new (std::nothrow) char[size_t(capacity)]);
        if (!grown)
            return -1;
        if (m_used > 0)
            std::memcpy(grown.get(), m_bytes.get(), size_t(m_used));
        m_bytes = std::move(grown);
        m_capacity = capacity;
    }
    std::memcpy(m_bytes.get() + at, data, size_t(size));
    m_used = qMax(m_used, last);
    // A full block leaves once the writer is at the end, where it writes next.
    if (m_used >= kBlock && last == m_used && !hand())
        return -1;
    return size;
}

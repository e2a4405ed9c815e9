#include "trees/TreeReadAhead.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <unistd.h>

std::unique_ptr<TreeReadAhead> TreeReadAhead::start(int fd, int64_t offset)
{
    if (fd < 0 || offset < 0)
        return nullptr;
    auto* memory = static_cast<char*>(std::malloc(size_t(kBuffers * kBufferSize)));
    if (!memory)
        return nullptr;
    try {
        return std::unique_ptr<TreeReadAhead>(new TreeReadAhead(fd, offset, memory));
    } catch (const std::exception&) {
        // No thread to be had: the caller reads the file itself.
        std::free(memory);
        return nullptr;
    }
}

TreeReadAhead::TreeReadAhead(int fd, int64_t offset, char* memory)
    : m_fd(fd), m_offset(offset), m_memory(memory), m_thread(&TreeReadAhead::run, this)
{
}

TreeReadAhead::~TreeReadAhead()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
    std::free(m_memory);
}

void TreeReadAhead::run()
{
    for (int64_t chunk = 0;; ++chunk) {
        {
            // A buffer is free again once the reader has taken the chunk after the one in it.
            // When all are full, the thread sleeps until several are free: one wake-up for a
            // few chunks rather than one for each.
            std::unique_lock<std::mutex> g(m_lock);
            if (!m_stop && chunk >= m_taken + kBuffers - 1) {
                m_threadWaits = true;
                m_wanted = chunk;
                m_changed.wait(g, [&] { return m_stop || canResume(); });
                m_threadWaits = false;
            }
            if (m_stop)
                return;
        }
        char* data = buffer(chunk) + kCarry;
        const int64_t at = m_offset + chunk * kChunk;
        int64_t got = 0;
        while (got < kChunk) {
            const ssize_t n = ::pread(m_fd, data + got, size_t(kChunk - got), off_t(at + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        std::lock_guard<std::mutex> g(m_lock);
        m_lengths[chunk % kBuffers] = got;
        m_read = chunk + 1;
        m_ended = got < kChunk;
        // A wake-up is a system call: only for a reader that waits.
        if (m_readerWaits)
            m_changed.notify_all();
        if (m_ended)
            return;
    }
}

const char* TreeReadAhead::next(const char* keep, int64_t kept, int64_t& length)
{
    length = 0;
    if (kept < 0 || kept > kCarry)
        return nullptr;
    int64_t chunk = 0;
    int64_t got = 0;
    {
        std::unique_lock<std::mutex> g(m_lock);
        m_readerWaits = true;
        m_changed.wait(g, [&] { return m_read > m_taken || m_ended; });
        m_readerWaits = false;
        if (m_read <= m_taken)
            return nullptr;
        chunk = m_taken;
        got = m_lengths[chunk % kBuffers];
    }
    if (got == 0)
        return nullptr;
    // Neither this chunk's buffer nor the one handed out before is the thread's until the
    // count below moves on.
    char* start = buffer(chunk) + kCarry - kept;
    if (kept > 0)
        std::memcpy(start, keep, size_t(kept));
    length = kept + got;
    std::lock_guard<std::mutex> g(m_lock);
    m_taken = chunk + 1;
    if (m_threadWaits && canResume())
        m_changed.notify_all();
    return start;
}

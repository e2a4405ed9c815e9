#pragma once
// Reads a tree file ahead of its reader on a thread of its own: the copy out of the system's
// file cache runs while the records read before are decoded, instead of between them.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class TreeReadAhead
{
public:
    // Bytes read per call, and how many bytes of an unfinished record may be carried in front
    // of the next chunk; a larger record is read without the thread.
    static constexpr int64_t kChunk = 256 * 1024;
    static constexpr int64_t kCarry = 64 * 1024;

    // Starts reading `fd` from `offset` on; null when no thread or memory can be had (the
    // caller then reads the file itself).
    static std::unique_ptr<TreeReadAhead> start(int fd, int64_t offset);
    // Stops the thread and waits for it: nothing runs on after the reader is gone.
    ~TreeReadAhead();
    TreeReadAhead(const TreeReadAhead&) = delete;
    TreeReadAhead& operator=(const TreeReadAhead&) = delete;

    // The next chunk of the file with the `kept` bytes at `keep` (at most kCarry, from the
    // chunk handed out before or anywhere else) copied in front of it. Returns where those
    // bytes start and sets `length` to them plus the chunk's bytes; the memory stays valid
    // until the next call. Null when the file has ended or a read failed before the chunk
    // held a byte: the chunk before was the last.
    const char* next(const char* keep, int64_t kept, int64_t& length);

private:
    static constexpr int kBuffers = 8;   // the one being decoded and the rest read ahead
    static constexpr int kResume = 4;    // free buffers that wake a waiting thread
    static constexpr int64_t kBufferSize = kCarry + kChunk;

    TreeReadAhead(int fd, int64_t offset, char* memory);
    void run();
    char* buffer(int64_t chunk) const { return m_memory + (chunk % kBuffers) * kBufferSize; }
    // Under the lock: enough buffers are free for the waiting thread to go on.
    bool canResume() const { return m_wanted + kResume <= m_taken + kBuffers - 1; }

    const int m_fd;
    const int64_t m_offset;
    char* const m_memory;

    std::mutex m_lock;
    std::condition_variable m_changed;
    int64_t m_read = 0;          // chunks complete
    int64_t m_taken = 0;         // chunks handed out; the last of them is still in use
    int64_t m_lengths[kBuffers] = {};
    bool m_ended = false;        // the last chunk is read: a short one (end of file or failure)
    bool m_stop = false;
    int64_t m_wanted = 0;        // the chunk a waiting thread is to read next
    bool m_threadWaits = false;
    bool m_readerWaits = false;
    std::thread m_thread;        // last: starts once everything above is set
};

#pragma once
// The clock through which the device families wait: a millisecond tick and a
// sleep. The library runs on the system's; a test installs the virtual one,
// whose sleeps advance its tick at once, so polls of 10 ms, steps of 100 ms
// and waits of seconds take no real time and can be counted.

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class DeviceClock {
public:
    virtual ~DeviceClock() = default;
    virtual uint64_t TickMs() = 0;
    virtual void SleepMs(uint32_t ms) = 0;
};

// Every sleep moves the tick on at once and then gives the processor away, so
// that a poll thread spinning on virtual time lets the test's thread run.
class VirtualDeviceClock : public DeviceClock {
public:
    // What the clock keeps of its sleeps: each one in order, for a test that
    // checks the pauses of a few calls, or only their number, for a clock under
    // poll threads that sleep for as long as the test runs.
    enum class Record { EachSleep, CountOnly };

    explicit VirtualDeviceClock(Record record = Record::EachSleep) : record_(record) {}

    uint64_t TickMs() override
    {
        std::lock_guard<std::mutex> g(m_);
        return now_;
    }
    void SleepMs(uint32_t ms) override
    {
        {
            std::lock_guard<std::mutex> g(m_);
            now_ += ms;
            ++count_;
            if (record_ == Record::EachSleep)
                sleeps_.push_back(ms);
        }
        std::this_thread::yield();
    }
    // Moves the tick without a sleep, as time spent elsewhere would.
    void Advance(uint64_t ms)
    {
        std::lock_guard<std::mutex> g(m_);
        now_ += ms;
    }
    // The sleeps in order; always empty in the counting form.
    std::vector<uint32_t> Sleeps()
    {
        std::lock_guard<std::mutex> g(m_);
        return sleeps_;
    }
    uint64_t SleepCount()
    {
        std::lock_guard<std::mutex> g(m_);
        return count_;
    }

private:
    const Record record_;
    std::mutex m_;
    uint64_t now_ = 0;
    uint64_t count_ = 0;
    std::vector<uint32_t> sleeps_;
};

} // namespace platform

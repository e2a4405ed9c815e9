#pragma once
// The clock through which the device families wait: a millisecond tick and a
// sleep. The library runs on the system's; a test installs the virtual one,
// whose sleeps advance its tick at once, so polls of 10 ms, steps of 100 ms
// and waits of seconds take no real time and can be counted.

#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {

class DeviceClock {
public:
    virtual ~DeviceClock() = default;
    virtual uint64_t TickMs() = 0;
    virtual void SleepMs(uint32_t ms) = 0;
};

class VirtualDeviceClock : public DeviceClock {
public:
    uint64_t TickMs() override
    {
        std::lock_guard<std::mutex> g(m_);
        return now_;
    }
    void SleepMs(uint32_t ms) override
    {
        std::lock_guard<std::mutex> g(m_);
        now_ += ms;
        sleeps_.push_back(ms);
    }
    // Moves the tick without a sleep, as time spent elsewhere would.
    void Advance(uint64_t ms)
    {
        std::lock_guard<std::mutex> g(m_);
        now_ += ms;
    }
    std::vector<uint32_t> Sleeps()
    {
        std::lock_guard<std::mutex> g(m_);
        return sleeps_;
    }

private:
    std::mutex m_;
    uint64_t now_ = 0;
    std::vector<uint32_t> sleeps_;
};

} // namespace platform

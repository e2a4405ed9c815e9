#include "platform/UsbDriver.h"

#include <chrono>

namespace platform {

void UsbCompletion::Reset()
{
    std::lock_guard<std::mutex> g(m_);
    done_ = false;
    status_ = 0;
    bytes_ = 0;
}

void UsbCompletion::Complete(uint32_t status, uint32_t bytes)
{
    {
        std::lock_guard<std::mutex> g(m_);
        done_ = true;
        status_ = status;
        bytes_ = bytes;
    }
    cv_.notify_all();
}

bool UsbCompletion::Wait(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> g(m_);
    if (timeoutMs == UINT32_MAX) {
        cv_.wait(g, [this] { return done_; });
        return true;
    }
    return cv_.wait_for(g, std::chrono::milliseconds(timeoutMs), [this] { return done_; });
}

uint32_t UsbCompletion::Status() const
{
    std::lock_guard<std::mutex> g(m_);
    return status_;
}

uint32_t UsbCompletion::Bytes() const
{
    std::lock_guard<std::mutex> g(m_);
    return bytes_;
}

} // namespace platform

#pragma once
// Stand-in for a window that is sent posted messages: posting queues the
// message and returns at once; the window's owner takes the messages on its
// own thread.

#include <cstdint>
#include <deque>
#include <mutex>

namespace platform {

class MessageWindow {
public:
    struct Message {
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
    };
    void Post(uint32_t message, uintptr_t wParam, intptr_t lParam)
    {
        std::lock_guard<std::mutex> g(m_);
        queue_.push_back({message, wParam, lParam});
    }
    bool Take(Message* out)
    {
        std::lock_guard<std::mutex> g(m_);
        if (queue_.empty())
            return false;
        *out = queue_.front();
        queue_.pop_front();
        return true;
    }

private:
    std::mutex m_;
    std::deque<Message> queue_;
};

// Posting a message to a window (WM_USER is 0x400).
constexpr uint32_t kWmUser = 0x400;

} // namespace platform

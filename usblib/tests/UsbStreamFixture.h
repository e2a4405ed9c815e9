#pragma once
// Streaming devices of the simulated driver, and a thread-safe log of the
// messages a read loop delivers.

#include "UsbSimFixture.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

struct LoopMessage {
    std::string text;
    int code;
};

class MessageLog {
public:
    void Add(const char* text, int code)
    {
        {
            std::lock_guard<std::mutex> g(m_);
            list_.push_back({text, code});
        }
        cv_.notify_all();
    }
    static void Handler(void* user, const char* text, int code) { static_cast<MessageLog*>(user)->Add(text, code); }
    // Waits until some message satisfies `match`.
    bool WaitFor(const std::function<bool(const LoopMessage&)>& match, int ms = 20000)
    {
        std::unique_lock<std::mutex> g(m_);
        return cv_.wait_for(g, std::chrono::milliseconds(ms), [&] {
            for (const auto& m : list_)
                if (match(m))
                    return true;
            return false;
        });
    }
    bool WaitForCode(int code, int ms = 20000)
    {
        return WaitFor([code](const LoopMessage& m) { return m.code == code; }, ms);
    }
    std::vector<LoopMessage> Codes(int code)
    {
        std::lock_guard<std::mutex> g(m_);
        std::vector<LoopMessage> out;
        for (const auto& m : list_)
            if (m.code == code)
                out.push_back(m);
        return out;
    }
    std::vector<LoopMessage> All()
    {
        std::lock_guard<std::mutex> g(m_);
        return list_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<LoopMessage> list_;
};

// Polls `done` until it holds or `ms` pass.
inline bool Eventually(const std::function<bool()>& done, int ms = 20000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class StreamSimTest : public UsbSimTest {
protected:
    // A device that can stream (driver 3.18) with the given isochronous IN
    // endpoints of 1024-byte packets, at the given bus speed.
    std::string AddStreamingDevice(const std::string& tag, std::vector<uint8_t> endpoints = {0x82}, uint8_t speed = 2,
                                   uint16_t product = 0xB101)
    {
        auto spec = platform::UsbDriverSim::MakeDevice(PathFor(tag), OvikVendorId, product, 0x0100, "Ovik", "PLIX 3",
                                                       "SN1234");
        platform::UsbDriverSim::SetIsoEndpoints(spec, endpoints, 0x0400, 0x0400);
        spec.driverMajor = 3;
        spec.driverMinor = 18;
        spec.speed = speed;
        sim.AddDevice(spec);
        return spec.path;
    }
};

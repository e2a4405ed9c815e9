#include "usblib/families/FamilyConventions.h"

#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class SystemClock : public platform::DeviceClock {
public:
    uint64_t TickMs() override { return platform::TickCount64(); }
    void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

SystemClock g_system;
std::atomic<platform::DeviceClock*> g_clock{&g_system};

} // namespace

namespace family {

platform::DeviceClock* InstallClock(platform::DeviceClock* clock)
{
    platform::DeviceClock* previous = g_clock.exchange(clock ? clock : &g_system);
    return previous == &g_system ? nullptr : previous;
}

uint64_t TickMs() { return g_clock.load()->TickMs(); }
void SleepMs(uint32_t ms) { g_clock.load()->SleepMs(ms); }

} // namespace family

#pragma once
// An automated instrument on the simulated driver: its status reports come
// from the test on interrupt IN endpoint 0x81, its commands (requests 0x66,
// 0x67 and 0x69) are logged, reads are answered from a script or with bytes
// 0xA0, 0xA1, ..., and a command can be made to fail. The families wait on a
// virtual clock whose sleeps advance it at once (and give the poll thread
// the processor), so no test waits for a timeout in real time.
#include "UsbSimFixture.h"

#include "platform/FlockMutex.h"
#include "platform/UsbDriverSimClock.h"
#include "usblib/UsbStatus.h"
#include "usblib/families/FamilyConventions.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace ovulex_test {

using namespace std::chrono_literals;

// Waits for a state the poll thread brings about, for at most a few seconds.
inline bool WaitFor(const std::function<bool()>& f)
{
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!f()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// A status report: movement ended (byte 0), its outcome (bytes 2-3), table ended (byte 32).
inline std::vector<uint8_t> Report(uint8_t movementEnded, uint16_t outcome, uint8_t tableEnded, size_t length = 64)
{
    std::vector<uint8_t> r(std::max<size_t>(length, 33), 0);
    r[0] = movementEnded;
    r[2] = uint8_t(outcome);
    r[3] = uint8_t(outcome >> 8);
    r[32] = tableEnded;
    r.resize(length); // a short report lacks the fields past its end
    return r;
}

// A little-endian word, and bytes one after the other.
inline std::vector<uint8_t> W(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
inline std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class OvulexSim : public UsbSimTest {
protected:
    static constexpr uint16_t kOvulexProduct = 0xC801, kBrelamProduct = 0xC803; // the Ovulex5 and the Brelam

    void SetUp() override
    {
        UsbSimTest::SetUp();
        previousClock = family::InstallClock(&clock);
    }
    void TearDown() override
    {
        if (dev)
            hal_CloseDevice(&dev);
        family::InstallClock(previousClock);
        for (const std::string& name : names)
            for (const char* prefix : {"MASTER_", "MUTEX_"})
                ::unlink(platform::FlockMutex::FileOf(prefix + name).c_str());
        UsbSimTest::TearDown();
    }

    // The instrument; `open` also opens a handle for the plain functions.
    void AddInstrument(uint16_t product = kOvulexProduct, bool open = true)
    {
        path = AddDevice("ovulex", OvikVendorId, product);
        names.push_back(path.substr(path.rfind('\\') + 1));
        sim.SetInterruptEndpoint(path, 0x81);
        sim.SetVendorHandler(path, [this](const platform::UsbDriverSim::Request& req, uint8_t* data,
                                          uint32_t* returned) -> std::optional<uint32_t> {
            const uint8_t code = req.setup[4];
            if (code != 0x66 && code != 0x67 && code != 0x69)
                return std::nullopt;
            const uint16_t value = uint16_t(req.setup[5] | req.setup[6] << 8);
            std::lock_guard<std::mutex> g(m);
            if (failing.count({code, value}))
                return usbstatus::kStall; // the device's last-error word says why
            if (!(req.setup[2] & 0x80)) {
                *returned = req.length;
                return 0u;
            }
            std::vector<uint8_t> bytes;
            if (auto a = answers.find({code, value}); a != answers.end()) {
                bytes = a->second;
            } else if (code == 0x66 && !busAnswers.empty()) {
                bytes = busAnswers.front();
                busAnswers.pop_front();
            } else {
                for (uint32_t i = 0; i < req.length; ++i)
                    bytes.push_back(uint8_t(0xA0 + i));
            }
            *returned = std::min<uint32_t>(uint32_t(bytes.size()), req.length);
            std::copy(bytes.begin(), bytes.begin() + *returned, data);
            return 0u;
        });
        if (open)
            dev = Open(path);
    }

    void Answer(uint8_t code, uint16_t value, std::vector<uint8_t> bytes)
    {
        std::lock_guard<std::mutex> g(m);
        answers[{code, value}] = std::move(bytes);
    }
    void BusAnswers(std::deque<std::vector<uint8_t>> a)
    {
        std::lock_guard<std::mutex> g(m);
        busAnswers = std::move(a);
    }
    // The command fails; the device's last error word carries `error`.
    void Fail(uint8_t code, uint16_t value, uint32_t error)
    {
        {
            std::lock_guard<std::mutex> g(m);
            failing.insert({code, value});
        }
        sim.SetLastUsbError(path, error);
    }

    std::vector<platform::UsbDriverSim::Request> Commands(uint8_t code)
    {
        std::vector<platform::UsbDriverSim::Request> out;
        for (const auto& r : sim.Requests(path))
            if (r.setup[4] == code)
                out.push_back(r);
        return out;
    }
    void Push(const std::vector<uint8_t>& report) { sim.QueuePacket(path, 0x81, report); }

    platform::VirtualDeviceClock clock{platform::VirtualDeviceClock::Record::CountOnly};
    platform::DeviceClock* previousClock = nullptr;
    std::string path;
    std::vector<std::string> names;
    HalHandle* dev = nullptr;
    std::mutex m;
    std::map<std::pair<uint8_t, uint16_t>, std::vector<uint8_t>> answers;
    std::deque<std::vector<uint8_t>> busAnswers;
    std::set<std::pair<uint8_t, uint16_t>> failing;
};

} // namespace ovulex_test

#pragma once
// One instrument of the valve, Ussing, TER and potentiostat families on the
// simulated driver: every vendor request is logged, reads are answered from a
// script or with bytes 0xB0, 0xB1, ..., a request can be made to fail, and
// state reports come from the test on interrupt IN endpoint 0x81. Waits of the
// families run on a virtual clock whose sleeps advance it at once.
#include "UsbSimFixture.h"

#include "platform/FlockMutex.h"
#include "platform/UsbDriverSimClock.h"
#include "usblib/UsbStatus.h"
#include "usblib/families/FamilyConventions.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

namespace valves_test {

using namespace std::chrono_literals;

// Waits for a state another thread brings about, for at most a few seconds.
inline bool ValveWaitFor(const std::function<bool()>& f)
{
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!f()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Little-endian words and byte strings put together.
inline std::vector<uint8_t> LE32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
inline std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A request of the log as the tables write it.
struct Sent {
    bool in;
    uint8_t request;
    uint16_t value, index;
    uint32_t length;
    std::vector<uint8_t> data; // OUT: the bytes sent
};

class ValveInstrumentSim : public UsbSimTest {
protected:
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

    // The instrument with the given product id; `open` also opens a handle for
    // the plain functions. `commandPipe`: its interface carries interrupt OUT 2
    // beside IN 0x81, as report-driven controllers have.
    void AddInstrument(uint16_t product, bool open = true, bool commandPipe = false)
    {
        auto spec = platform::UsbDriverSim::MakeDevice(PathFor("valves"), OvikVendorId, product, 0x0100, "Ovik",
                                                       "Instrument", "SN1234");
        if (commandPipe) {
            std::vector<uint8_t> c = {9, 2, 0, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2, 0xFF, 0, 0, 0};
            c.insert(c.end(), {7, 5, 0x02, 3, 64, 0, 1});
            c.insert(c.end(), {7, 5, 0x81, 3, 64, 0, 1});
            c[2] = uint8_t(c.size());
            spec.config = c;
        }
        sim.AddDevice(spec);
        path = spec.path;
        names.push_back(path.substr(path.rfind('\\') + 1));
        sim.SetInterruptEndpoint(path, 0x81);
        sim.SetVendorHandler(path, [this](const platform::UsbDriverSim::Request& req, uint8_t* data,
                                          uint32_t* returned) -> std::optional<uint32_t> {
            const uint8_t code = req.setup[4];
            const uint16_t value = uint16_t(req.setup[5] | req.setup[6] << 8);
            const uint16_t index = uint16_t(req.setup[7] | req.setup[8] << 8);
            std::lock_guard<std::mutex> g(m);
            if (!watched.count(code))
                return std::nullopt;
            if (failing.count({code, value}))
                return usbstatus::kStall;
            if (!(req.setup[2] & 0x80)) {
                *returned = req.length;
                return 0u;
            }
            std::vector<uint8_t> bytes;
            if (auto a = answers.find({code, value, index}); a != answers.end()) {
                bytes = a->second;
            } else {
                for (uint32_t i = 0; i < req.length; ++i)
                    bytes.push_back(uint8_t(0xB0 + i));
            }
            *returned = std::min<uint32_t>(uint32_t(bytes.size()), req.length);
            std::copy(bytes.begin(), bytes.begin() + *returned, data);
            return 0u;
        });
        if (open)
            dev = Open(path);
    }

    void Answer(uint8_t code, uint16_t value, uint16_t index, std::vector<uint8_t> bytes)
    {
        std::lock_guard<std::mutex> g(m);
        answers[{code, value, index}] = std::move(bytes);
    }
    // The request fails; the device's last error word carries `error`.
    void Fail(uint8_t code, uint16_t value, uint32_t error)
    {
        {
            std::lock_guard<std::mutex> g(m);
            failing.insert({code, value});
        }
        sim.SetLastUsbError(path, error);
    }

    // The vendor requests of the family's codes since the last clear.
    std::vector<Sent> Log()
    {
        std::vector<Sent> out;
        for (const auto& r : sim.Requests(path)) {
            if (!watched.count(r.setup[4]))
                continue;
            const bool in = r.setup[2] & 0x80;
            out.push_back({in, r.setup[4], uint16_t(r.setup[5] | r.setup[6] << 8),
                           uint16_t(r.setup[7] | r.setup[8] << 8), r.length, in ? std::vector<uint8_t>{} : r.data});
        }
        return out;
    }

    platform::VirtualDeviceClock clock{platform::VirtualDeviceClock::Record::CountOnly};
    platform::DeviceClock* previousClock = nullptr;
    std::string path;
    std::vector<std::string> names;
    HalHandle* dev = nullptr;
    std::mutex m;
    std::set<uint8_t> watched{0x4A, 0x26, 0x25, 0x2F, 0x2E, 0x29, 0x4E};
    std::map<std::tuple<uint8_t, uint16_t, uint16_t>, std::vector<uint8_t>> answers;
    std::set<std::pair<uint8_t, uint16_t>> failing;
};

inline bool operator==(const Sent& a, const Sent& b)
{
    return std::tie(a.in, a.request, a.value, a.index, a.length, a.data) ==
           std::tie(b.in, b.request, b.value, b.index, b.length, b.data);
}
inline std::ostream& operator<<(std::ostream& o, const Sent& s)
{
    o << (s.in ? "IN" : "OUT") << " req 0x" << std::hex << int(s.request) << " value 0x" << s.value << " index 0x"
      << s.index << std::dec << " length " << s.length << " data";
    for (uint8_t b : s.data)
        o << ' ' << std::hex << int(b) << std::dec;
    return o;
}

} // namespace valves_test

#pragma once
// A laboratory controller on the simulated driver: reads are answered from a
// script or else with the bytes 0xA0, 0xA1, ...; a scripted error goes out as
// a stall whose code the device's last-error word carries. Every request of
// the families is recorded, and a table of rows checks one request per call.

#include "UsbSimFixture.h"

#include "usblib/DeviceList.h"
#include "usblib/OvikUsb.h"
#include "usblib/UsbStatus.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace labsim {

constexpr uint32_t kInvalid = 0xE0100300, kOutOfRange = 0xA010000D;
constexpr uint8_t kLastErrorRequest = 0x4E;

struct Answer {
    uint32_t error = 0;
    std::vector<uint8_t> bytes;
};

// One export's one request, written from the device documentation.
struct Row {
    const char* name;
    std::function<uint32_t()> call;
    bool in;
    uint8_t request;
    uint16_t value, index;
    uint32_t length;
    std::vector<uint8_t> data; // written bytes
};

} // namespace labsim

class LabControllerSim : public UsbSimTest {
protected:
    void SetUp() override
    {
        UsbSimTest::SetUp();
        path = AddDevice("lab");
        sim.SetVendorHandler(path, [this](const platform::UsbDriverSim::Request& req, uint8_t* data,
                                          uint32_t* returned) -> std::optional<uint32_t> {
            std::lock_guard<std::mutex> g(m);
            const bool in = req.setup[2] & 0x80;
            if (req.setup[4] == labsim::kLastErrorRequest && in) {
                for (int i = 0; i < 4 && i < int(req.length); ++i)
                    data[i] = uint8_t(lastError >> (8 * i));
                *returned = std::min<uint32_t>(4, req.length);
                return 0u;
            }
            if (!script.empty()) {
                const labsim::Answer a = script.front();
                script.pop_front();
                if (a.error) {
                    lastError = a.error;
                    return usbstatus::kStall;
                }
                if (!in) {
                    *returned = req.length;
                    return 0u;
                }
                *returned = std::min<uint32_t>(uint32_t(a.bytes.size()), req.length);
                std::copy(a.bytes.begin(), a.bytes.begin() + *returned, data);
                return 0u;
            }
            if (!in) {
                *returned = req.length;
                return 0u;
            }
            for (uint32_t i = 0; i < req.length; ++i)
                data[i] = uint8_t(0xA0 + i);
            *returned = req.length;
            return 0u;
        });
    }
    void TearDown() override
    {
        if (dev)
            hal_CloseDevice(&dev);
        if (owner)
            owner->Disconnect();
        owner.reset();
        UsbSimTest::TearDown();
    }
    void* Handle()
    {
        if (!dev)
            dev = Open(path);
        return dev;
    }
    // A connected device object of the given class.
    template <class D>
    D& Connected()
    {
        list = std::make_unique<COvikUsbList>(8000);
        auto* d = new D();
        owner.reset(d);
        EXPECT_EQ(d->Connect(list->GetUsbListEntry(0)), 0u);
        return *d;
    }
    void Script(std::vector<labsim::Answer> answers)
    {
        std::lock_guard<std::mutex> g(m);
        script.assign(answers.begin(), answers.end());
    }
    // The requests of the families (not the last-error reads behind a failure).
    std::vector<platform::UsbDriverSim::Request> Sent()
    {
        std::vector<platform::UsbDriverSim::Request> out;
        for (const auto& r : sim.Requests(path))
            if (r.setup[4] != labsim::kLastErrorRequest)
                out.push_back(r);
        return out;
    }
    void ExpectRows(const std::vector<labsim::Row>& rows)
    {
        Handle();
        for (const labsim::Row& r : rows) {
            SCOPED_TRACE(r.name);
            sim.ClearRequests(path);
            EXPECT_EQ(r.call(), 0u);
            const auto requests = Sent();
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].setup, Setup(r.in, r.request, r.value, r.index));
            EXPECT_EQ(requests[0].length, r.length);
            if (!r.in) {
                EXPECT_EQ(requests[0].data, r.data);
            }
        }
    }

    // A sensor item's module-bus request: value carries the module address
    // and the kind, index the item and the bus.
    static std::array<uint8_t, 9> CurveSetup(bool in, uint8_t address, uint16_t item, uint8_t bus = 0)
    {
        const uint16_t value = uint16_t(address | 0x1000 | 0x40 | (in ? 0x20 : 0));
        return Setup(in, 0x66, value, uint16_t(item + bus * 0x2000));
    }

    std::string path;
    HalHandle* dev = nullptr;
    std::unique_ptr<COvikUsbList> list;
    std::unique_ptr<COvikUsb> owner;
    std::mutex m;
    std::deque<labsim::Answer> script;
    uint32_t lastError = 0;
};

#pragma once
// A complete automated instrument on the simulated driver: besides the
// automated-instrument requests it answers every family request of the
// instruments it carries (the bridge and TEER commands on 0x4A, the
// fluid-control requests on 0x31, the generic 0x70, the stimulator's 0x30).
// Reads are answered from a script per request and value, or else with the
// bytes 0xA0, 0xA1, ...; a request can be refused a number of times (or
// always), each refusal a stall whose code the device's last-error word
// carries. Every request is logged; waits run on the virtual clock of
// OvulexSim, so the tests never wait for a pause in real time.
#include "families/OvulexSim.h"

#include "usblib/DeviceList.h"

#include <map>
#include <utility>

namespace instruments_test {

using ovulex_test::Report;
using ovulex_test::W;
using ovulex_test::WaitFor;
using ovulex_test::operator+;
using namespace std::chrono_literals;

// The request codes the instruments answer.
constexpr uint8_t kCommand = 0x4A, kInstrument = 0x67, kBus = 0x66, kFluid = 0x31;

// One request as the driver saw it, written from the device documentation.
struct Wire {
    bool in;
    uint8_t request;
    uint16_t value, index;
    uint32_t length;
    std::vector<uint8_t> data; // OUT: the bytes sent
};
inline Wire In(uint8_t request, uint16_t value, uint16_t index, uint32_t length)
{
    return {true, request, value, index, length, {}};
}
inline Wire Out(uint8_t request, uint16_t value, uint16_t index, std::vector<uint8_t> data = {})
{
    const uint32_t length = uint32_t(data.size());
    return {false, request, value, index, length, std::move(data)};
}

// One call and every request it sends, in order.
struct Row {
    const char* name;
    std::function<uint32_t()> call;
    std::vector<Wire> sent;
};

// A member that answers nothing, as a row's call.
template <class F>
std::function<uint32_t()> M(F f)
{
    return [f] {
        f();
        return 0u;
    };
}

class InstrumentSim : public ovulex_test::OvulexSim {
protected:
    static constexpr uint8_t kLastError = 0x4E;

    void TearDown() override
    {
        // Device objects disconnect before the simulated driver goes.
        objects.clear();
        list.reset();
        OvulexSim::TearDown();
    }

    void AddInstrument(uint16_t product, bool open = true)
    {
        OvulexSim::AddInstrument(product, open);
        sim.SetVendorHandler(path, [this](const platform::UsbDriverSim::Request& req, uint8_t* data,
                                          uint32_t* returned) -> std::optional<uint32_t> {
            const uint8_t code = req.setup[4];
            if (code == kLastError)
                return std::nullopt; // the simulated driver answers with the last-error word
            const uint16_t value = uint16_t(req.setup[5] | req.setup[6] << 8);
            std::lock_guard<std::mutex> g(m);
            if (auto r = refusals.find({code, value}); r != refusals.end() && r->second.times != 0) {
                if (r->second.times > 0)
                    --r->second.times;
                ++r->second.refused;
                return usbstatus::kStall;
            }
            if (!(req.setup[2] & 0x80)) {
                *returned = req.length;
                return 0u;
            }
            std::vector<uint8_t> bytes;
            if (auto a = answers.find({code, value}); a != answers.end()) {
                bytes = a->second;
            } else {
                for (uint32_t i = 0; i < req.length; ++i)
                    bytes.push_back(uint8_t(0xA0 + i));
            }
            *returned = std::min<uint32_t>(uint32_t(bytes.size()), req.length);
            std::copy(bytes.begin(), bytes.begin() + *returned, data);
            return 0u;
        });
    }

    // The request is refused `times` times (-1: always) with `error`, the
    // device's last error from now on (the driver answers it itself).
    void Refuse(uint8_t code, uint16_t value, uint32_t error, int times = -1)
    {
        {
            std::lock_guard<std::mutex> g(m);
            refusals[{code, value}] = Refusal{times, 0};
        }
        sim.SetLastUsbError(path, error);
    }
    int Refused(uint8_t code, uint16_t value)
    {
        std::lock_guard<std::mutex> g(m);
        auto r = refusals.find({code, value});
        return r == refusals.end() ? 0 : r->second.refused;
    }

    // The family requests (not the last-error reads behind a refusal).
    std::vector<platform::UsbDriverSim::Request> Sent()
    {
        std::vector<platform::UsbDriverSim::Request> out;
        for (const auto& r : sim.Requests(path))
            if (r.setup[4] != kLastError)
                out.push_back(r);
        return out;
    }

    void ExpectSent(const std::vector<Wire>& expected)
    {
        const auto sent = Sent();
        ASSERT_EQ(sent.size(), expected.size());
        for (size_t k = 0; k < sent.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "request " << k);
            const Wire& w = expected[k];
            EXPECT_EQ(sent[k].setup, Setup(w.in, w.request, w.value, w.index));
            EXPECT_EQ(sent[k].length, w.length);
            if (!w.in) {
                EXPECT_EQ(sent[k].data, w.data);
            }
        }
    }

    void ExpectRows(const std::vector<Row>& rows)
    {
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            sim.ClearRequests(path);
            EXPECT_EQ(r.call(), 0u);
            ExpectSent(r.sent);
        }
    }

    // A device object of the class, connected to the instrument added last
    // through the device list of its kind; gone (and disconnected) with the test.
    template <class D>
    D& Connected()
    {
        auto* d = new D();
        objects.emplace_back(d);
        list = std::make_unique<COvikUsbList>(d->GetDeviceEnum());
        EXPECT_EQ(list->GetNumberOfDevices(), 1u);
        EXPECT_EQ(d->Connect(list->GetUsbListEntry(0)), 0u);
        return *d;
    }

    struct Refusal {
        int times;
        int refused;
    };
    std::map<std::pair<uint8_t, uint16_t>, Refusal> refusals;
    std::unique_ptr<COvikUsbList> list;
    std::vector<std::unique_ptr<COvikUsb>> objects;
};

} // namespace instruments_test

#include "usblib/Plix3Model.h"

#include "usblib/UsbBytes.h"
#include "usblib/UsbStatus.h"
#include "usblib/UsbTypes.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

using platform::UsbDriverSim;
using usbbytes::Le16;
using usbbytes::Le32;
using usbbytes::Put16;
using usbbytes::Put32;

namespace {
enum : uint8_t { kInfo = 0x4E, kArray = 0x2E, kSetRate = 0x23, kGetRate = 0x46, kStart = 0x18, kStop = 0x19,
                 kPlix3 = 0x32 };
} // namespace

struct Plix3Model::Shared {
    mutable std::mutex m;
    State state;
    double framesDue = 0;           // frames owed to the stream, fractional
    int loopInput = -1, loopDa = -1;
    std::deque<uint16_t> stimulus;  // DA samples sent on the stimulus pipe, not yet played
    std::map<uint32_t, uint32_t> idle; // DA channel -> idle value

    // Answers a vendor request; nullopt leaves it to the simulated driver's defaults.
    std::optional<uint32_t> Vendor(const UsbDriverSim::Request& r, uint8_t* data, uint32_t* returned)
    {
        const bool in = r.setup[2] & 0x80;
        const uint8_t request = r.setup[4];
        const uint16_t value = Le16(r.setup.data() + 5), index = Le16(r.setup.data() + 7);
        std::lock_guard<std::mutex> g(m);
        auto word = [&](uint32_t w) -> std::optional<uint32_t> {
            if (!data || r.length < 4)
                return usbstatus::kInvalidParameter;
            Put32(data, w);
            *returned = 4;
            return 0u;
        };
        auto outWord = [&](uint32_t* into) -> std::optional<uint32_t> {
            if (r.data.size() < 4)
                return usbstatus::kInvalidParameter;
            *into = Le32(r.data.data());
            *returned = r.length;
            return 0u;
        };
        if (request == kInfo && in) {
            switch (value) {
            case 0x301: return word(0);                 // no last error
            case 0x303: return word(1);                 // streaming needs alternate setting 1
            case 0x304: return word(0);                 // stalls what fails
            case 14: return word(kAnalogInputs);
            case 15: return word(1);
            case 16: return word(kAnalogInputs + 1);
            case 23: return word(state.dataMode);
            case 26: return word(state.dataMode == 0 ? 16 : 32);
            case 0x101:
            case 0x10F: return word(state.channels);
            case 0x102:
            case 0x103: return word(0);
            default: return std::nullopt;
            }
        }
        if (request == kSetRate && !in && r.data.size() >= 8) {
            const uint32_t rate = Le32(r.data.data()) * std::max<uint32_t>(1, Le32(r.data.data() + 4));
            if (rate == 0)
                return usbstatus::kOutOfRange;
            state.rate = rate;
            *returned = r.length;
            return 0u;
        }
        if (request == kGetRate && in) {
            if (!data || r.length < 8)
                return usbstatus::kInvalidParameter;
            Put32(data, state.rate);
            Put32(data + 4, 1);
            *returned = 8;
            return 0u;
        }
        if (request == kArray && value == 23)
            return in ? word(state.dataMode) : outWord(&state.dataMode);
        if (request == kArray && value == 3 && !in) {
            uint32_t n = 0;
            const auto st = outWord(&n);
            if (*st == 0) {
                if (n == 0 || n > kAnalogInputs + 1)
                    return usbstatus::kOutOfRange;
                state.channels = n;
            }
            return st;
        }
        if ((request == kStart || request == kStop) && !in) {
            if (request == kStart && !state.streaming)
                framesDue = 0;
            state.streaming = request == kStart;
            *returned = r.length;
            return 0u;
        }
        if (request == kPlix3 && value == 14) { // DAC idle value of channel `index`
            if (!in)
                return outWord(&idle[index]);
            return word(idle[index]);
        }
        return std::nullopt;
    }

    // One microframe's packet of the stream.
    void Packet(uint8_t* out, uint32_t capacity, uint32_t* length, uint32_t* status)
    {
        std::lock_guard<std::mutex> g(m);
        *status = 0;
        *length = 0;
        if (!state.streaming)
            return; // an idle device sends empty packets
        const uint32_t sample = state.dataMode == 0 ? 2 : 4;
        const uint32_t frameBytes = sample * state.channels;
        framesDue += double(state.rate) / kPacketsPerSecond;
        while (framesDue >= 1 && *length + frameBytes <= capacity) {
            uint8_t* f = out + *length;
            for (uint32_t c = 0; c < state.channels; ++c) {
                uint32_t v = RampValue(state.frames, c);
                if (int(c) == loopInput) {
                    if (!stimulus.empty()) {
                        v = uint32_t(int32_t(int16_t(stimulus.front())));
                        stimulus.pop_front();
                    } else {
                        v = idle[uint32_t(loopDa)];
                    }
                }
                if (sample == 2)
                    Put16(f + sample * c, uint16_t(v));
                else
                    Put32(f + sample * c, v);
            }
            *length += frameBytes;
            ++state.frames;
            framesDue -= 1;
        }
    }

    void Stimulus(uint8_t endpoint, const uint8_t* data, uint32_t length)
    {
        if (endpoint != kStimulusEndpoint)
            return;
        std::lock_guard<std::mutex> g(m);
        if (loopInput < 0)
            return;
        for (uint32_t k = 0; k + 1 < length; k += 2)
            stimulus.push_back(Le16(data + k));
    }
};

Plix3Model::Plix3Model(UsbDriverSim& sim, const std::string& path, const std::string& serial)
    : s_(std::make_shared<Shared>()), path_(path)
{
    auto spec = UsbDriverSim::MakeDevice(path, OvikVendorId, 0xB101, 0x0100, "Ovik", "PLIX 3", serial);
    UsbDriverSim::SetIsoEndpoints(spec, {kStreamEndpoint}, 0x0400, 0x0400);
    spec.driverMajor = 3;
    spec.driverMinor = 18;
    sim.AddDevice(spec);
    std::shared_ptr<Shared> s = s_;
    sim.SetVendorHandler(path, [s](const UsbDriverSim::Request& r, uint8_t* data, uint32_t* returned) {
        return s->Vendor(r, data, returned);
    });
    sim.SetIsoSource(path, [s](uint8_t endpoint, uint64_t, uint8_t* data, uint32_t capacity, uint32_t* length,
                               uint32_t* status) {
        if (endpoint == kStreamEndpoint)
            s->Packet(data, capacity, length, status);
        else
            *length = *status = 0;
    });
    sim.SetIsoAsync(path, kPacketsPerSecond);
    sim.SetWriteHandler(path, [s](uint8_t endpoint, const uint8_t* data, uint32_t length) {
        s->Stimulus(endpoint, data, length);
    });
}

void Plix3Model::SetLoopback(int input, int da)
{
    std::lock_guard<std::mutex> g(s_->m);
    s_->loopInput = input;
    s_->loopDa = input < 0 ? -1 : da;
    s_->stimulus.clear();
}

Plix3Model::State Plix3Model::Snapshot() const
{
    std::lock_guard<std::mutex> g(s_->m);
    return s_->state;
}

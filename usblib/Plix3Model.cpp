#include "usblib/Plix3Model.h"

#include "usblib/UsbBytes.h"
#include "usblib/UsbEnum.h"
#include "usblib/UsbStatus.h"
#include "usblib/UsbTransport.h"
#include "usblib/UsbTypes.h"

#include <algorithm>
#include <array>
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
                 kPlix3 = 0x32, kPulvar = 0x29, kMisc = 0x25, kRegister = 0x64 };
constexpr uint16_t kFrameMarker = 0xFEEF;
// Register addresses of the stimulus memory: data and clear registers per output.
constexpr uint32_t kDataRegister = 0x8000, kClearRegister = 0x9000;

// Words of the 32-bit stimulus memory: a 16-bit code with a repeat count of
// (bits 16-25) + 1 units, times 1000 with bit 26. One unit is one sample.
void DecodeWords(const std::vector<uint32_t>& words, std::vector<int16_t>& out)
{
    for (uint32_t w : words) {
        if (w >> 28)
            continue; // loop words: the program's runs never send them
        uint64_t n = ((w >> 16) & 0x3FF) + 1;
        if (w & (1u << 26))
            n *= 1000;
        if (out.size() + n > (size_t(1) << 26))
            return; // more than the memory could hold
        out.insert(out.end(), size_t(n), int16_t(uint16_t(w & 0xFFFF)));
    }
}
} // namespace

struct Plix3Model::Shared {
    mutable std::mutex m;
    State state;
    double framesDue = 0;           // frames owed to the stream, fractional
    int loopInput = -1, loopDa = -1;
    std::deque<uint16_t> stimulus;  // DA samples sent on the stimulus pipe, not yet played
    std::map<uint32_t, uint32_t> idle; // DA channel -> idle value
    std::map<uint32_t, uint32_t> useIdle;
    std::map<uint32_t, uint32_t> adcOffset;
    std::array<uint32_t, 2> clipping{};
    uint16_t digitalIn = 0;
    std::array<std::vector<uint16_t>, 2> commands;
    std::array<std::vector<uint8_t>, 2> eeprom;
    std::array<uint32_t, 2> eepromRead{}, eepromWrite{};
    std::map<uint32_t, std::vector<uint32_t>> memory; // output -> stimulus words
    std::map<uint32_t, std::vector<int16_t>> playing; // output -> samples of the running trigger
    std::map<int, int> wires;                          // input -> stimulus output
    uint64_t runFrame = 0;
    uint32_t triggerMask = 0, triggerValue = 0;
    bool stall = false;
    bool lastStall = false;
    uint32_t drop = 0;
    uint32_t counter = 0;                               // frame counter of the marker words

    Shared()
    {
        for (auto& e : eeprom)
            e.assign(kEepromBytes, 0xFF);
    }

    uint32_t FrameWords() const
    {
        return state.channels + (state.dataMode == 8 ? state.digital + state.checksum : 0);
    }

    int16_t Output(uint32_t output) const
    {
        auto p = playing.find(output);
        if (p == playing.end() || p->second.empty())
            return 0;
        return p->second[size_t(std::min<uint64_t>(runFrame, p->second.size() - 1))];
    }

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
        auto shortWord = [&](uint16_t w) -> std::optional<uint32_t> {
            if (!data || r.length < 2)
                return usbstatus::kInvalidParameter;
            Put16(data, w);
            *returned = 2;
            return 0u;
        };
        auto outWord = [&](uint32_t* into) -> std::optional<uint32_t> {
            if (r.data.size() < 4)
                return usbstatus::kInvalidParameter;
            *into = Le32(r.data.data());
            *returned = r.length;
            return 0u;
        };
        auto done = [&]() -> std::optional<uint32_t> {
            *returned = r.length;
            return 0u;
        };
        // The reason of a stall, asked right after it.
        const bool reason = request == kInfo && in && value == 0x301;
        const bool stalledBefore = lastStall;
        if (!reason)
            lastStall = false;
        if (request == kInfo && value == 16) {
            lastStall = true;
            return std::nullopt;
        }
        if (stall && (request == kPlix3 || request == kPulvar || request == kRegister || request == kStart ||
                      request == kStop || request == kMisc)) {
            lastStall = true;
            return usbstatus::kStall;
        }
        if (request == kInfo && in) {
            switch (value) {
            case 0x301: return word(stalledBefore ? usbstatus::kStall : 0);
            case 0x303: return word(1);                 // streaming needs alternate setting 1
            case 0x304: return word(0);                 // stalls what fails
            case 14: return word(kAnalogInputs);
            case 15: return word(1);
            case 23: return word(state.dataMode);
            case 26: return word(state.dataMode == 0 || state.dataMode == 8 ? 16 : 32);
            case 0x101: return word(state.channels);
            case 0x10F: return word(FrameWords());
            case 0x102: return word(state.dataMode == 8 ? state.digital : 0);
            case 0x103: return word(state.dataMode == 8 ? state.checksum : 0);
            case 0x104: return word(0);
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
        if (request == kArray && value == 1 && !in) { // digital input words: on for any mode but 0
            uint32_t mode = 0;
            const auto st = outWord(&mode);
            if (*st == 0)
                state.digital = mode ? 1 : 0;
            return st;
        }
        if (request == kArray && value == 5 && !in) { // frame marker and counter
            uint32_t on = 0;
            const auto st = outWord(&on);
            if (*st == 0)
                state.checksum = on ? 2 : 0;
            return st;
        }
        if ((request == kStart || request == kStop) && !in)
            return StartStop(request == kStart, value, r.data.size() >= 4 ? Le32(r.data.data()) : 0, done);
        if (request == kMisc && !in) {
            if (value == 0 && r.data.size() >= 4)
                state.triggerPeriod = Le32(r.data.data());
            else if (value == 1 && r.data.size() >= 8) {
                triggerMask = Le32(r.data.data());
                triggerValue = Le32(r.data.data() + 4);
            }
            return done();
        }
        if (request == kRegister && value == 0x21 && !in)
            return Register(index, r, done);
        if (request == kPulvar)
            return Pulvar(in, value, index, r, word, done);
        if (request == kPlix3)
            return Interface(in, value, index, r, data, returned, word, shortWord, outWord, done);
        return std::nullopt;
    }

    template <typename Done>
    std::optional<uint32_t> StartStop(bool start, uint16_t value, uint32_t triggers, Done done)
    {
        const bool stream = (value >> 1) & 1, pulvar = value & 1;
        if (!start) {
            state.streaming = false;
            state.runStatus = 0;
            return done();
        }
        if (pulvar && (triggers & 1)) {
            ++state.starts;
            playing.clear();
            for (uint32_t out = 0; out < kStimulusChannels; ++out) {
                if (!(state.triggerChannelMap & (1u << out)))
                    continue;
                std::vector<int16_t>& samples = playing[out];
                auto w = memory.find(out);
                if (w != memory.end())
                    DecodeWords(w->second, samples);
            }
            runFrame = 0;
            state.runStatus = 1;
        }
        if (stream && !state.streaming) {
            framesDue = 0;
            runFrame = 0;
            state.runStatus = 1;
        }
        if (stream || value == 0) // a plain start (no stream bits) starts the stream as before
            state.streaming = true;
        return done();
    }

    template <typename Done>
    std::optional<uint32_t> Register(uint16_t index, const UsbDriverSim::Request& r, Done done)
    {
        const uint32_t output = (index >> 8) & 0x0F;
        if ((index & 0xF000) == kDataRegister) {
            std::vector<uint32_t>& words = memory[output];
            for (size_t k = 0; k + 3 < r.data.size(); k += 4)
                words.push_back(Le32(r.data.data() + k));
            return done();
        }
        if ((index & 0xF000) == kClearRegister) {
            memory[output].clear();
            return done();
        }
        return std::nullopt;
    }

    template <typename Word, typename Done>
    std::optional<uint32_t> Pulvar(bool in, uint16_t value, uint16_t index, const UsbDriverSim::Request& r, Word word,
                                   Done done)
    {
        const uint32_t output = index & 0xFF;
        if (in) {
            switch (value) {
            case 50: return word(16);                    // DAC bits
            case 72: return word(kStimulusChannels);
            case 135: return output < kStimulusChannels ? word(kDataRegister + (output << 8)) : usbstatus::kOutOfRange;
            case 136: return output < kStimulusChannels ? word(kClearRegister + (output << 8)) : usbstatus::kOutOfRange;
            default: return std::nullopt;
            }
        }
        if (value == 17 && index == 0 && r.data.size() >= 4) { // trigger 0: its channel map first
            state.triggerChannelMap = Le32(r.data.data());
            return done();
        }
        if (value == 18 && r.data.size() >= 2) {
            const uint32_t ch = Le16(r.data.data());
            if (ch >= kStimulusChannels)
                return usbstatus::kOutOfRange;
            memory[ch].clear();
            return done();
        }
        return std::nullopt;
    }

    template <typename Word, typename Short, typename OutWord, typename Done>
    std::optional<uint32_t> Interface(bool in, uint16_t value, uint16_t index, const UsbDriverSim::Request& r,
                                      uint8_t* data, uint32_t* returned, Word word, Short shortWord, OutWord outWord,
                                      Done done)
    {
        const int bus = index & 1;
        switch (value) {
        case 1: return done(); // dummy command
        case 3:
            if (in)
                return word(state.interval);
            {
                uint32_t v = 0;
                const auto st = outWord(&v);
                if (*st == 0 && v > 0) {
                    state.interval = v;
                    state.rate = std::max<uint32_t>(1, 1000000u / v);
                }
                return st;
            }
        case 6: return in ? word(adcOffset[index]) : outWord(&adcOffset[index]);
        case 7: return in ? word(clipping[size_t(bus)]) : std::nullopt;
        case 8:
            if (in)
                return shortWord(digitalIn);
            if (r.data.size() < 2)
                return usbstatus::kInvalidParameter;
            state.digitalOut = Le16(r.data.data());
            return done();
        case 9:
            if (in || r.data.size() < 2)
                return usbstatus::kInvalidParameter;
            commands[size_t(bus)].push_back(Le16(r.data.data()));
            return done();
        case 10: return in ? shortWord(state.runStatus) : std::nullopt;
        case 13: return in ? word(useIdle[index]) : outWord(&useIdle[index]);
        case 14: return in ? word(idle[index]) : outWord(&idle[index]);
        case 2: return in ? word(0) : std::nullopt; // the EEPROM is never busy
        case 4: {                                   // EEPROM command: control, instruction, address
            if (in || r.data.size() < 12)
                return usbstatus::kInvalidParameter;
            const uint32_t instruction = Le32(r.data.data() + 4), address = Le32(r.data.data() + 8);
            if (instruction == 3)
                eepromRead[size_t(bus)] = address % kEepromBytes;
            else if (instruction == 2)
                eepromWrite[size_t(bus)] = address % kEepromBytes;
            return done();
        }
        case 5: {
            std::vector<uint8_t>& e = eeprom[size_t(bus)];
            if (in) {
                const uint32_t at = eepromRead[size_t(bus)];
                const uint32_t n = std::min<uint32_t>(r.length, kEepromBytes - at);
                if (n && !data)
                    return usbstatus::kInvalidParameter;
                std::memcpy(data, e.data() + at, n);
                *returned = n;
                return 0u;
            }
            const uint32_t at = eepromWrite[size_t(bus)];
            const size_t n = std::min<size_t>(r.data.size(), kEepromBytes - at);
            std::copy(r.data.begin(), r.data.begin() + long(n), e.begin() + at);
            return done();
        }
        default: return std::nullopt;
        }
    }

    // One microframe's packet of the stream.
    void Packet(uint8_t* out, uint32_t capacity, uint32_t* length, uint32_t* status)
    {
        std::lock_guard<std::mutex> g(m);
        *status = 0;
        *length = 0;
        if (!state.streaming)
            return; // an idle device sends empty packets
        const uint32_t sample = state.dataMode == 0 || state.dataMode == 8 ? 2 : 4;
        const uint32_t frameBytes = sample * FrameWords();
        framesDue += double(state.rate) / kPacketsPerSecond;
        // A device that cannot send what its rate asks falls behind, it does not burst later.
        framesDue = std::min(framesDue, double(capacity / std::max<uint32_t>(frameBytes, 1)) + 1);
        while (framesDue >= 1 && *length + frameBytes <= capacity && state.streaming) {
            framesDue -= 1;
            if (drop > 0) {
                --drop;
                ++counter;
                ++runFrame;
                EndOfRun();
                continue;
            }
            uint8_t* f = out + *length;
            for (uint32_t c = 0; c < state.channels; ++c) {
                uint32_t v = RampValue(state.frames, c);
                auto wire = wires.find(int(c));
                if (wire != wires.end() && wire->second >= 0) {
                    v = uint32_t(int32_t(Output(uint32_t(wire->second))));
                } else if (int(c) == loopInput) {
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
            uint32_t at = state.channels;
            if (state.dataMode == 8) {
                for (uint32_t d = 0; d < state.digital; ++d)
                    Put16(f + 2 * at++, digitalIn);
                if (state.checksum == 2) {
                    Put16(f + 2 * at++, kFrameMarker);
                    Put16(f + 2 * at++, uint16_t(counter));
                }
            }
            ++counter;
            *length += frameBytes;
            ++state.frames;
            ++runFrame;
            EndOfRun();
        }
    }

    // A triggered run ends by itself after its trigger period.
    void EndOfRun()
    {
        if (state.triggerPeriod > 0 && state.runStatus && runFrame >= state.triggerPeriod) {
            state.streaming = false;
            state.runStatus = 0;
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
    : s_(std::make_shared<Shared>()), sim_(sim), path_(path)
{
    auto spec = UsbDriverSim::MakeDevice(path, OvikVendorId, 0xB101, 0x0100, "Ovik", "PLIX 3", serial);
    UsbDriverSim::SetIsoEndpoints(spec, {kStreamEndpoint}, 0x0400, 0x0400);
    spec.driverMajor = 3;
    spec.driverMinor = 18;
    sim.AddDevice(spec);
    // No channel total: the 13 inputs and the digital word are asked one by one.
    sim.SetStall(path, kInfo, 16, true);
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

Plix3Model::~Plix3Model() { RefuseConnection(false); }

void Plix3Model::SetLoopback(int input, int da)
{
    std::lock_guard<std::mutex> g(s_->m);
    s_->loopInput = input;
    s_->loopDa = input < 0 ? -1 : da;
    s_->stimulus.clear();
}

void Plix3Model::WireInput(int input, int output)
{
    std::lock_guard<std::mutex> g(s_->m);
    s_->wires[input] = output;
}

Plix3Model::State Plix3Model::Snapshot() const
{
    std::lock_guard<std::mutex> g(s_->m);
    return s_->state;
}

std::vector<int16_t> Plix3Model::StimulusSamples(uint32_t output) const
{
    std::lock_guard<std::mutex> g(s_->m);
    std::vector<int16_t> samples;
    auto w = s_->memory.find(output);
    if (w != s_->memory.end())
        DecodeWords(w->second, samples);
    return samples;
}

std::vector<uint16_t> Plix3Model::Commands(int bus) const
{
    std::lock_guard<std::mutex> g(s_->m);
    return s_->commands[size_t(bus & 1)];
}

std::vector<uint8_t> Plix3Model::Eeprom(int bus, uint32_t address, uint32_t length) const
{
    std::lock_guard<std::mutex> g(s_->m);
    const std::vector<uint8_t>& e = s_->eeprom[size_t(bus & 1)];
    address = std::min(address, kEepromBytes);
    length = std::min(length, kEepromBytes - address);
    return std::vector<uint8_t>(e.begin() + address, e.begin() + address + length);
}

void Plix3Model::SetEeprom(int bus, uint32_t address, const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> g(s_->m);
    std::vector<uint8_t>& e = s_->eeprom[size_t(bus & 1)];
    for (size_t k = 0; k < bytes.size() && address + k < kEepromBytes; ++k)
        e[address + k] = bytes[k];
}

void Plix3Model::SetDigitalIn(uint16_t word)
{
    std::lock_guard<std::mutex> g(s_->m);
    s_->digitalIn = word;
}

void Plix3Model::SetClipping(int bus, uint32_t flags)
{
    std::lock_guard<std::mutex> g(s_->m);
    s_->clipping[size_t(bus & 1)] = flags;
}

void Plix3Model::StallRequests(bool on)
{
    std::lock_guard<std::mutex> g(s_->m);
    s_->stall = on;
}

void Plix3Model::DropFrames(uint32_t n)
{
    std::lock_guard<std::mutex> g(s_->m);
    s_->drop += n;
}

// Another program holding the interface: it keeps it open with every lock bit
// taken. It holds the device at the driver, below any copy of the library.
void Plix3Model::RefuseConnection(bool on)
{
    auto lock = [this](uint32_t operation) {
        uint8_t request[8];
        usbbytes::Put32(request, operation);
        usbbytes::Put32(request + 4, 0xFFFFFFFF);
        return sim_.IoControl(holder_, kIoctlDriverLock, request, sizeof request, nullptr, 0, nullptr, nullptr);
    };
    if (!on) {
        if (holder_ != platform::UsbDriver::kInvalidFile) {
            lock(2);
            sim_.Close(holder_);
            holder_ = platform::UsbDriver::kInvalidFile;
        }
        return;
    }
    if (holder_ != platform::UsbDriver::kInvalidFile)
        return;
    if (sim_.Open(path_, &holder_) != 0 || lock(8) != 0) {
        if (holder_ != platform::UsbDriver::kInvalidFile)
            sim_.Close(holder_);
        holder_ = platform::UsbDriver::kInvalidFile;
    }
}

void Plix3Model::Unplug() { sim_.Unplug(path_); }
void Plix3Model::Replug() { sim_.Replug(path_); }

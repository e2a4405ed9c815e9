/*
 * Answers vendor requests for a simulated USB device from state held in memory, and plays its
 * restarts against a virtual clock. The simulator calls the registered handler, which passes the
 * request to Handle; that works on the shared state with the mutex held. A request that restarts
 * the device only marks it through Leave. The callback that runs after each sleep on the clock
 * turns the mark into an unplug and, once the delay is over, a replug, so a host that doesn't
 * sleep on this clock never sees the device go. Tests prepare and inspect the same state under the
 * same mutex.
 */
#include "FirmwareDeviceModel.h"

#include "usblib/UsbStatus.h"
#include "usblib/families/FamilyConventions.h"

#include <algorithm>
#include <cstring>

namespace {

// Puts the first byte lowest: 78 56 34 12 gives 0x12345678. The casts come before the shifts
// because a plain byte is promoted to int, and a top byte of 0x80 or more would be shifted into
// its sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// The model's clock: each sleep moves the device's own time on, so that it
// leaves and comes back while the host waits.
class ModelClock : public platform::VirtualDeviceClock {
public:
    // Run after every sleep. It may be empty, as it is once the model's destructor has cleared it,
    // hence the test before the call.
    std::function<void()> stepped;
    void SleepMs(uint32_t ms) override
    {
        // Time moves on first, so that the callback already sees the new tick when it compares it
        // with the return time.
        VirtualDeviceClock::SleepMs(ms);
        if (stepped)
            stepped();
    }
};

// State behind three registers: the command register at the map's key, the address register 4
// above it and the data register 8 above it.
struct RegisterMemory {
    std::vector<uint8_t> bytes;
    uint32_t origin = 0; // address of bytes[0]
    // The next address the data register delivers; each byte read moves it on.
    uint32_t address = 0;
    uint32_t command = 0;
    // Command words still to be read as busy. A negative count is never lowered, so the memory
    // stays busy until the next command.
    int busyLeft = 0;
};

} // namespace

// Held by shared_ptr so that a simulator callback already running keeps the state alive while it
// works, even if the model goes away.
struct FirmwareDeviceModel::Shared {
    // Not recursive. The clock's callback locks it, so nobody may sleep on the clock while holding
    // it.
    mutable std::mutex m;
    ModelClock clock;
    bool bootLoader = false;
    std::map<uint32_t, Destination> destinations;
    // Codes in the order they were added; request 0x41 addresses them by position.
    std::vector<uint32_t> order;
    std::vector<uint8_t> eeprom = std::vector<uint8_t>(512, 0xFF);
    std::map<uint32_t, uint32_t> readAddress; // 0x60 per destination
    std::map<uint32_t, RegisterMemory> nvmem; // by command register
    std::map<uint32_t, uint32_t> plainRegisters;
    int busyReads = 0;
    std::map<uint8_t, std::pair<int, uint32_t>> failFrom; // from which request on, and the reason given
    uint32_t lastError = usbstatus::kStall;
    // Requests counted by code, from the start or from the last FailFrom for that code.
    std::map<uint8_t, int> seen;
    std::map<uint32_t, uint8_t> ram;
    std::optional<uint32_t> start;
    // Set by Leave and consumed by the next clock step; until then the device still counts as
    // present.
    bool leaving = false;
    bool gone = false;
    bool never = false;
    uint64_t backAt = 0;
    int64_t returnDelay = 1000;
    int64_t cycleDelay = 200;
    int restarts = 0;
    std::vector<Event> events;

    // The device restarts now and is back `delay` ms later (never when negative);
    // it leaves the bus at the next step of the clock. Called with m held.
    void Leave(int64_t delay)
    {
        leaving = true;
        never = delay < 0;
        // Counted from the request, not from the later unplug: at tick 500 with a delay of 1000 it
        // is 1500. A negative delay is clamped to 0 because the unsigned cast would wrap it; the
        // flag above is what keeps the device away then.
        backAt = clock.TickMs() + uint64_t(std::max<int64_t>(delay, 0));
        ++restarts;
    }

    static uint8_t* Byte(std::map<uint32_t, uint8_t>& memory, uint32_t address) { return &memory[address]; }
    // Looks the address up without inserting it, so reading leaves the map as it was and bytes
    // never written come back as 0xFF, like erased flash.
    static uint8_t Read(const std::map<uint32_t, uint8_t>& memory, uint32_t address)
    {
        auto it = memory.find(address);
        return it == memory.end() ? 0xFF : it->second;
    }

    // Serves the register window for Handle, with the mutex already held. The register number is
    // only 16 bits wide, so a memory must have its three registers at or below 0xFFFF to be
    // reached. An unknown register or a wrong pairing of value and direction gives nullopt.
    std::optional<uint32_t> Registers(const platform::UsbDriverSim::Request& req, uint8_t* data, uint32_t* returned)
    {
        const bool in = req.setup[2] == 0x82;
        const uint16_t value = uint16_t(req.setup[5] | req.setup[6] << 8);
        const uint32_t reg = uint32_t(req.setup[7] | req.setup[8] << 8);
        if (!(value == 0x22 && in) && !(value == 0x21 && !in))
            return std::nullopt;
        // Only whole words are delivered: a length of 10 gives 2 words and reports 8 bytes.
        const uint32_t words = req.length / 4;
        for (auto& [command, mem] : nvmem) {
            if (reg != command && reg != command + 4 && reg != command + 8)
                continue;
            if (!in) {
                const uint32_t word = Le32(data);
                if (reg == command + 4) {
                    mem.address = word;
                } else if (reg == command) {
                    mem.command = word;
                    // Each command reloads the count, so a changed busy setting takes effect with
                    // the next command. Writing the data register is accepted and changes nothing.
                    mem.busyLeft = busyReads;
                }
                *returned = req.length;
                return 0u;
            }
            for (uint32_t k = 0; k < words; ++k) {
                uint32_t word = 0;
                if (reg == command) {
                    // Taken before the count goes down: a setting of 2 gives two words with 0x100
                    // set and a third without it. The count is per word, so one read of 8 bytes
                    // uses up two.
                    const bool busy = mem.busyLeft != 0;
                    if (mem.busyLeft > 0)
                        --mem.busyLeft;
                    word = mem.command | (busy ? 0x100 : 0);
                } else if (reg == command + 8) {
                    // The memory's bytes in order, the first in the top bits of each word.
                    for (int b = 0; b < 4; ++b) {
                        // The subtraction is unsigned, so an address below the origin wraps to a
                        // huge offset and the one size check covers both ends. With origin 0x100,
                        // address 0xFF gives 0xFFFFFFFF and reads as 0xFF.
                        const uint32_t at = mem.address++ - mem.origin;
                        // Bytes 11 22 33 44 build 0x11223344, which Put32 then sends low byte
                        // first, as 44 33 22 11.
                        word = word << 8 | (at < mem.bytes.size() ? mem.bytes[at] : 0xFF);
                    }
                } else {
                    word = mem.address;
                }
                Put32(data + 4 * k, word);
            }
            *returned = words * 4;
            return 0u;
        }
        return std::nullopt;
    }

    // Returns 0 for success, a stall status for a refusal, and nullopt for a request the model
    // doesn't implement. The order matters: the query for the last error, then recording, then the
    // failures set by the test, then the boot loader or the product's requests.
    std::optional<uint32_t> Handle(const platform::UsbDriverSim::Request& req, uint8_t* data, uint32_t* returned)
    {
        std::lock_guard<std::mutex> g(m);
        const bool in = req.setup[2] == 0x82;
        const uint8_t request = req.setup[4];
        const uint16_t value = uint16_t(req.setup[5] | req.setup[6] << 8);
        const uint16_t index = uint16_t(req.setup[7] | req.setup[8] << 8);
        const uint32_t length = req.length;
        // Answered before recording and counting, so asking for the reason adds no event and isn't
        // stopped by FailFrom.
        if (request == 0x4E && value == 0x301 && in && length >= 4) { // why the last request was refused
            Put32(data, lastError);
            *returned = 4;
            return 0u;
        }
        // Sent data is copied, since the buffer is the caller's; for a read the event's data stays
        // empty. Requests refused further down are recorded too.
        events.push_back({clock.TickMs(), request, value, index,
                          in ? std::vector<uint8_t>() : std::vector<uint8_t>(data, data + length)});
        // The count is the number of earlier requests: with n = 2, counts 0 and 1 pass and the
        // third request is refused.
        const int count = seen[request]++;
        if (auto f = failFrom.find(request); f != failFrom.end() && count >= f->second.first) {
            lastError = f->second.second;
            return usbstatus::kStall;
        }

        if (bootLoader) {
            if (request != 0xA0) {
                lastError = usbstatus::kStall;
                return usbstatus::kStall;
            }
            // The index holds the upper half: value 0x1000 with index 0x4003 addresses 0x40031000.
            const uint32_t address = value | uint32_t(index) << 16;
            if (in) {
                for (uint32_t i = 0; i < length; ++i)
                    data[i] = Read(ram, address + i);
                *returned = length;
            } else if (length == 0) {
                // A write without data is the start command, and its address is the entry point.
                start = address;
                Leave(returnDelay);
            } else {
                for (uint32_t i = 0; i < length; ++i)
                    ram[address + i] = data[i];
                // The first-kind controller runs once its CPU leaves reset.
                if (address <= 0xE600 && address + length > 0xE600 && (data[0xE600 - address] & 1) == 0) {
                    // Reached only when the write covers 0xE600 and leaves bit 0 of that byte
                    // clear. A write of 4 bytes at 0xE5FE is judged by its third byte.
                    start = 0;
                    Leave(returnDelay);
                }
                *returned = length;
            }
            return 0u;
        }

        if (request == 0x64)
            return Registers(req, data, returned);
        // Looks up without creating, so a query for an unknown code doesn't add a destination.
        auto destination = [&](uint32_t code) -> Destination* {
            auto it = destinations.find(code);
            return it == destinations.end() ? nullptr : &it->second;
        };
        // An empty value stalls, which is how a version, flash size or offset the test left unset
        // is refused.
        auto answerWord = [&](std::optional<uint32_t> word) -> uint32_t {
            if (!word || length < 4)
                return usbstatus::kStall;
            Put32(data, *word);
            *returned = 4;
            return 0;
        };
        // Cuts the text to the host's buffer and adds no terminator; the returned count alone
        // gives its length.
        auto answerText = [&](const std::string& text) -> uint32_t {
            const uint32_t n = std::min<uint32_t>(length, uint32_t(text.size()));
            std::memcpy(data, text.data(), n);
            *returned = n;
            return 0;
        };
        switch (request) {
        case 0x43: {
            Destination* d = destination(index);
            return answerWord(d ? d->version : std::nullopt);
        }
        case 0x63: {
            Destination* d = destination(index);
            return answerWord(d ? d->flashSize : std::nullopt);
        }
        // For values 1 and 2 the index is a position in the order of adding; for 3 and 8 it is a
        // destination code.
        case 0x41:
            if (value == 0 && in)
                return answerWord(uint32_t(order.size()));
            if (value == 1 && in)
                return index < order.size() ? answerWord(order[index]) : usbstatus::kStall;
            if (value == 2 && in)
                return index < order.size() ? answerText(destinations[order[index]].name) : usbstatus::kStall;
            if (value == 3 && in) {
                Destination* d = destination(index);
                return d ? answerText(d->name) : usbstatus::kStall;
            }
            if (value == 8) {
                Destination* d = destination(index);
                if (!d)
                    return usbstatus::kStall;
                if (in)
                    return answerText(d->serial);
                d->serial.assign(reinterpret_cast<const char*>(data), length);
                *returned = length;
                return 0u;
            }
            return std::nullopt;
        case 0x4E: {
            Destination* d = destination(index);
            if (value == 0x201)
                return answerWord(d ? d->flashOffset : std::nullopt);
            return std::nullopt;
        }
        case 0x50: {
            Destination* d = destination(index);
            if (!d || length < 2)
                return usbstatus::kStall;
            // The value gives the upper half and the first two data bytes the lower: value 1 with
            // bytes 00 02 is 0x10200. The payload starts at the third byte, so a message of 2
            // bytes stores nothing.
            const uint32_t address = uint32_t(value) << 16 | data[0] | uint32_t(data[1]) << 8;
            for (uint32_t i = 2; i < length; ++i)
                d->upload[address + i - 2] = data[i];
            *returned = length;
            return 0u;
        }
        case 0x51: {
            Destination* d = destination(index);
            if (!d || length < 8)
                return usbstatus::kStall;
            // Only uploaded bytes below this count reach the memory. Nothing is erased first, so
            // addresses that weren't uploaded keep their old content.
            const uint32_t bytes = Le32(data + 4);
            for (auto& [address, byte] : d->upload)
                if (address < bytes)
                    d->memory[address] = byte;
            // Drops the bytes at or above the count as well, so the next upload starts empty.
            d->upload.clear();
            *returned = length;
            Leave(returnDelay); // it starts the new image
            return 0u;
        }
        case 0x54: {
            // The source is destination 0 whatever the index says, and its buffer is kept, unlike
            // after 0x51.
            Destination* d = destination(0);
            if (!d || length < 8)
                return usbstatus::kStall;
            const uint32_t first = Le32(data), bytes = Le32(data + 4);
            // Stops at the EEPROM's end: 100 bytes from 500 write 500 to 511. Gaps in the upload
            // are written as 0xFF.
            for (uint32_t a = first; a < first + bytes && a < eeprom.size(); ++a)
                eeprom[a] = Read(d->upload, a);
            *returned = length;
            return 0u;
        }
        case 0x60: {
            Destination* d = destination(index);
            if (!d)
                return usbstatus::kStall;
            if (!in) {
                if (length < 4)
                    return usbstatus::kStall;
                readAddress[index] = Le32(data);
                *returned = length;
                return 0u;
            }
            // A reference, so the stored address moves on and the next read continues where this
            // one ended. Each destination has its own, starting at 0 if none was sent.
            uint32_t& at = readAddress[index];
            for (uint32_t i = 0; i < length; ++i)
                data[i] = Read(d->memory, at++);
            *returned = length;
            return 0u;
        }
        case 0x61: {
            Destination* d = destination(index & 0xFF);
            if (!d)
                return usbstatus::kStall;
            // The index carries the destination in its low byte and address bits 16 to 23 in its
            // high byte: index 0x1242 with value 0x3456 reads destination 0x42 at 0x123456.
            const uint32_t address = value | uint32_t(index >> 8) << 16;
            for (uint32_t i = 0; i < length; ++i)
                data[i] = Read(d->memory, address + i);
            *returned = length;
            return 0u;
        }
        case 0x53:
            Leave(returnDelay);
            return 0u;
        default:
            return std::nullopt;
        }
    }
};

FirmwareDeviceModel::FirmwareDeviceModel(platform::UsbDriverSim& sim, const std::string& path, uint16_t vendor,
                                         uint16_t product)
    : s_(std::make_shared<Shared>()), sim_(sim), path_(path)
{
    s_->bootLoader = vendor == 0x04B4;
    sim_.AddDevice(platform::UsbDriverSim::MakeDevice(path, vendor, product, 0x0100, "Ovik", "Firmware device",
                                                      "FW0001"));
    // The simulator's callbacks hold only a weak pointer, so they don't keep the state alive and
    // answer nullopt, or do nothing, once it is gone.
    std::weak_ptr<Shared> weak = s_;
    sim_.SetVendorHandler(path, [weak](const platform::UsbDriverSim::Request& req, uint8_t* data,
                                       uint32_t* returned) -> std::optional<uint32_t> {
        auto s = weak.lock();
        return s ? s->Handle(req, data, returned) : std::nullopt;
    });
    sim_.SetCyclePortHandler(path, [weak] {
        if (auto s = weak.lock()) {
            std::lock_guard<std::mutex> g(s->m);
            s->Leave(s->cycleDelay);
        }
    });
    // Leaving and coming back run on the host's thread, outside the driver's lock.
    s_->clock.stepped = [this] {
        // Decided under the lock but carried out after it is released, so the simulator is never
        // entered with the mutex held.
        bool unplug = false, replug = false;
        {
            std::lock_guard<std::mutex> g(s_->m);
            const uint64_t now = s_->clock.TickMs();
            if (s_->leaving) {
                s_->leaving = false;
                s_->gone = unplug = !s_->gone;
            }
            // May follow the unplug in the same step: with a delay of 1000, one sleep of 1500 does
            // both, the unplug first.
            if (s_->gone && !s_->never && now >= s_->backAt) {
                s_->gone = false;
                s_->bootLoader = false; // it comes back running what it was given
                replug = true;
            }
        }
        if (unplug)
            sim_.Unplug(path_);
        if (replug)
            sim_.Replug(path_);
    };
    // The clock lives inside the shared state and is passed as a bare pointer, so it has to be
    // taken out again before that state is freed.
    family::InstallClock(&s_->clock);
}

FirmwareDeviceModel::~FirmwareDeviceModel()
{
    // The clock is withdrawn first, then the callback that captures this, then the handlers. The
    // callback is cleared without the lock, so no thread may still be sleeping on the clock.
    family::InstallClock(nullptr);
    s_->clock.stepped = nullptr;
    sim_.SetCyclePortHandler(path_, nullptr);
    sim_.SetVendorHandler(path_, nullptr);
}

// Meant to be called once for each code: a second call overwrites the values but also lists the
// code again, raising the count 0x41 reports.
void FirmwareDeviceModel::AddDestination(uint32_t code, const std::string& name, std::optional<uint32_t> version,
                                         std::optional<uint32_t> flashSize)
{
    std::lock_guard<std::mutex> g(s_->m);
    Destination& d = s_->destinations[code];
    d.name = name;
    d.version = version;
    d.flashSize = flashSize;
    s_->order.push_back(code);
}

// The code must have been added before; at() throws std::out_of_range otherwise, here and in the
// other methods that use it.
void FirmwareDeviceModel::SetVersion(uint32_t code, std::optional<uint32_t> version)
{
    std::lock_guard<std::mutex> g(s_->m);
    s_->destinations.at(code).version = version;
}

void FirmwareDeviceModel::SetFlashOffset(uint32_t code, std::optional<uint32_t> offset)
{
    std::lock_guard<std::mutex> g(s_->m);
    s_->destinations.at(code).flashOffset = offset;
}

// Writes straight into the memory, as if flashed earlier, without passing the upload buffer or
// restarting the device.
void FirmwareDeviceModel::SetMemory(uint32_t code, uint32_t address, const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> g(s_->m);
    Destination& d = s_->destinations.at(code);
    for (size_t i = 0; i < bytes.size(); ++i)
        d.memory[address + uint32_t(i)] = bytes[i];
}

std::vector<uint8_t> FirmwareDeviceModel::Memory(uint32_t code, uint32_t address, uint32_t length) const
{
    std::lock_guard<std::mutex> g(s_->m);
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < length; ++i)
        out.push_back(Shared::Read(s_->destinations.at(code).memory, address + i));
    return out;
}

std::map<uint32_t, uint8_t> FirmwareDeviceModel::Uploaded(uint32_t code) const
{
    std::lock_guard<std::mutex> g(s_->m);
    return s_->destinations.at(code).upload;
}

std::string FirmwareDeviceModel::Serial(uint32_t code) const
{
    std::lock_guard<std::mutex> g(s_->m);
    return s_->destinations.at(code).serial;
}

std::vector<uint8_t> FirmwareDeviceModel::Eeprom() const
{
    std::lock_guard<std::mutex> g(s_->m);
    return s_->eeprom;
}

// Replaces the content and origin of a memory already there, but leaves its address, command and
// busy count alone.
void FirmwareDeviceModel::AddRegisterMemory(uint32_t command, uint32_t origin, const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> g(s_->m);
    s_->nvmem[command].bytes = bytes;
    s_->nvmem[command].origin = origin;
}

void FirmwareDeviceModel::SetBusyReads(int reads)
{
    std::lock_guard<std::mutex> g(s_->m);
    s_->busyReads = reads;
}

void FirmwareDeviceModel::SetReturnDelay(int64_t ms)
{
    std::lock_guard<std::mutex> g(s_->m);
    s_->returnDelay = ms;
}

void FirmwareDeviceModel::SetCycleDelay(int64_t ms)
{
    std::lock_guard<std::mutex> g(s_->m);
    s_->cycleDelay = ms;
}

// Counting starts again at 0, so earlier requests don't matter and n = 0 refuses the very next
// one.
void FirmwareDeviceModel::FailFrom(uint8_t request, int n, uint32_t reason)
{
    std::lock_guard<std::mutex> g(s_->m);
    s_->failFrom[request] = {n, reason};
    s_->seen[request] = 0;
}

// Goes up as soon as a restart is requested, before the device has left the bus; port cycles count
// too.
int FirmwareDeviceModel::Restarts() const
{
    std::lock_guard<std::mutex> g(s_->m);
    return s_->restarts;
}

bool FirmwareDeviceModel::Present() const
{
    std::lock_guard<std::mutex> g(s_->m);
    return !s_->gone;
}

std::vector<uint8_t> FirmwareDeviceModel::Ram(uint32_t address, uint32_t length) const
{
    std::lock_guard<std::mutex> g(s_->m);
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < length; ++i)
        out.push_back(Shared::Read(s_->ram, address + i));
    return out;
}

// Empty until the boot loader was started; 0 when the start came from the write to 0xE600.
std::optional<uint32_t> FirmwareDeviceModel::StartAddress() const
{
    std::lock_guard<std::mutex> g(s_->m);
    return s_->start;
}

std::vector<FirmwareDeviceModel::Event> FirmwareDeviceModel::Events() const
{
    std::lock_guard<std::mutex> g(s_->m);
    return s_->events;
}

// Filters the copy made by the other overload and takes no lock itself, as locking the mutex twice
// on one thread would deadlock.
std::vector<FirmwareDeviceModel::Event> FirmwareDeviceModel::Events(uint8_t request) const
{
    std::vector<Event> out;
    for (const Event& e : Events())
        if (e.request == request)
            out.push_back(e);
    return out;
}

platform::VirtualDeviceClock& FirmwareDeviceModel::Clock() { return s_->clock; }

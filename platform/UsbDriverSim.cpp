#include "platform/UsbDriverSim.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>
#include <cstring>
#include <stdexcept>

namespace platform {

namespace {

std::string Lower(const std::string& s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
void Put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void Put32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }

std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

constexpr uint32_t kStall = 0xE0100004;
constexpr uint32_t kInvalidParameter = 0xE0100300;
constexpr uint32_t kDeviceLocked = 0xE01F0010;
constexpr uint32_t kNotConfigured = 0xE0110002;

// Copies as much of `src` as fits; the byte count returned.
uint32_t Answer(const std::vector<uint8_t>& src, uint8_t* out, uint32_t outLen)
{
    const uint32_t n = std::min<uint32_t>(outLen, static_cast<uint32_t>(src.size()));
    if (n && out)
        std::memcpy(out, src.data(), n);
    return n;
}

} // namespace

UsbDriverSim::DeviceSpec UsbDriverSim::MakeDevice(const std::string& path, uint16_t vendor, uint16_t product,
                                                  uint16_t release, const std::string& manufacturer,
                                                  const std::string& productText, const std::string& serial)
{
    DeviceSpec s;
    s.path = path;
    uint8_t* d = s.descriptor.data();
    d[0] = 18; d[1] = 1;
    Put16(d + 2, 0x0200);
    d[7] = 64;
    Put16(d + 8, vendor);
    Put16(d + 10, product);
    Put16(d + 12, release);
    d[14] = 1; d[15] = 2; d[16] = serial.empty() ? 0 : 3;
    d[17] = 1;
    s.strings[1] = Widen(manufacturer);
    s.strings[2] = Widen(productText);
    if (!serial.empty())
        s.strings[3] = Widen(serial);
    auto ep = [](std::vector<uint8_t>& c, uint8_t addr, uint8_t attr, uint16_t maxPacket, uint8_t interval) {
        c.insert(c.end(), {7, 5, addr, attr, uint8_t(maxPacket), uint8_t(maxPacket >> 8), interval});
    };
    std::vector<uint8_t> c = {9, 2, 0, 0, 1, 1, 0, 0x80, 50};
    c.insert(c.end(), {9, 4, 0, 0, 2, 0xFF, 0, 0, 0});
    ep(c, 0x01, 2, 512, 0);
    ep(c, 0x81, 2, 512, 0);
    c.insert(c.end(), {9, 4, 0, 1, 2, 0xFF, 0, 0, 0});
    ep(c, 0x82, 1, 0x1400, 1);
    ep(c, 0x02, 2, 512, 0);
    Put16(c.data() + 2, static_cast<uint16_t>(c.size()));
    s.config = c;
    return s;
}

void UsbDriverSim::SetIsoEndpoints(DeviceSpec& spec, const std::vector<uint8_t>& endpoints, uint16_t maxPacket,
                                   uint16_t maxPacket0)
{
    std::vector<uint8_t> c = {9, 2, 0, 0, 1, 1, 0, 0x80, 50};
    for (uint8_t alt = 0; alt < 2; ++alt) {
        const uint16_t mp = alt ? maxPacket : maxPacket0;
        c.insert(c.end(), {9, 4, 0, alt, uint8_t(2 + endpoints.size()), 0xFF, 0, 0, 0});
        c.insert(c.end(), {7, 5, 0x01, 2, 0, 2, 0});
        c.insert(c.end(), {7, 5, 0x81, 2, 0, 2, 0});
        for (uint8_t e : endpoints)
            c.insert(c.end(), {7, 5, e, 1, uint8_t(mp), uint8_t(mp >> 8), 1});
    }
    Put16(c.data() + 2, static_cast<uint16_t>(c.size()));
    spec.config = c;
}

UsbDriverSim::Dev* UsbDriverSim::Find(const std::string& path)
{
    auto it = devices_.find(Lower(path));
    return it == devices_.end() ? nullptr : &it->second;
}

UsbDriverSim::Dev& UsbDriverSim::Must(const std::string& path)
{
    Dev* d = Find(path);
    if (!d) // a script naming an unknown device is a fault of the script
        throw std::out_of_range("no simulated device " + path);
    return *d;
}

void UsbDriverSim::AddDevice(const DeviceSpec& spec)
{
    std::lock_guard<std::mutex> g(m_);
    const std::string key = Lower(spec.path);
    if (!devices_.count(key))
        order_.push_back(key);
    Dev d;
    d.spec = spec;
    devices_[key] = std::move(d);
}

void UsbDriverSim::Notify(uint32_t event, const std::string& path)
{
    NotifySink sink;
    void* user;
    {
        std::lock_guard<std::mutex> g(m_);
        sink = sink_;
        user = sinkUser_;
    }
    if (sink)
        sink(user, event, path.c_str());
}

void UsbDriverSim::Unplug(const std::string& path)
{
    {
        std::lock_guard<std::mutex> g(m_);
        Dev* d = Find(path);
        if (!d)
            return;
        d->present = false;
        EndHeldReads(*d, nullptr, kErrDeviceNotConnected);
        const std::string key = Lower(path);
        EndAsyncReads(nullptr, &key, kErrDeviceNotConnected);
        d->lockHolders.clear();
        d->linkedTokens.clear();
        for (auto& f : files_)
            if (f.second.device == Lower(path))
                f.second.stale = true;
    }
    lockCv_.notify_all();
    Notify(kDeviceRemoval, path);
}

void UsbDriverSim::Replug(const std::string& path)
{
    {
        std::lock_guard<std::mutex> g(m_);
        Dev* d = Find(path);
        if (!d)
            return;
        d->present = true;
    }
    Notify(kDeviceArrival, path);
}

void UsbDriverSim::SetVendorHandler(const std::string& path, VendorHandler handler)
{
    std::lock_guard<std::mutex> g(m_);
    Must(path).handler = std::move(handler);
}

void UsbDriverSim::SetRegister(const std::string& path, uint32_t addr, uint32_t value)
{
    std::lock_guard<std::mutex> g(m_);
    Must(path).regs[addr] = value;
}

uint32_t UsbDriverSim::Register(const std::string& path, uint32_t addr)
{
    std::lock_guard<std::mutex> g(m_);
    return Must(path).regs[addr];
}

void UsbDriverSim::SetAnswer(const std::string& path, uint8_t request, uint16_t value, uint16_t index,
                             const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> g(m_);
    Must(path).answers[{request, value, index}] = bytes;
}

void UsbDriverSim::SetQuery(const std::string& path, uint16_t value, uint16_t index, uint32_t word)
{
    std::vector<uint8_t> b(4);
    Put32(b.data(), word);
    SetAnswer(path, 0x4E, value, index, b);
}

void UsbDriverSim::SetStall(const std::string& path, uint8_t request, uint16_t value, bool stall)
{
    std::lock_guard<std::mutex> g(m_);
    if (stall)
        Must(path).stalls.insert({request, value});
    else
        Must(path).stalls.erase({request, value});
}

void UsbDriverSim::SetLastUsbError(const std::string& path, uint32_t error)
{
    std::lock_guard<std::mutex> g(m_);
    Must(path).lastError = error;
}

void UsbDriverSim::SetFrameGenerator(const std::string& path, FrameGenerator gen)
{
    std::lock_guard<std::mutex> g(m_);
    Must(path).generator = std::move(gen);
}

std::vector<UsbDriverSim::Request> UsbDriverSim::Requests(const std::string& path)
{
    std::lock_guard<std::mutex> g(m_);
    return Must(path).requests;
}

void UsbDriverSim::ClearRequests(const std::string& path)
{
    std::lock_guard<std::mutex> g(m_);
    Must(path).requests.clear();
    Must(path).ioctls.clear();
}

std::vector<uint32_t> UsbDriverSim::IoctlCodes(const std::string& path)
{
    std::lock_guard<std::mutex> g(m_);
    return Must(path).ioctls;
}

std::vector<uint8_t> UsbDriverSim::Written(const std::string& path, uint8_t endpoint)
{
    std::lock_guard<std::mutex> g(m_);
    return Must(path).written[endpoint];
}

uint32_t UsbDriverSim::LockBits(const std::string& path)
{
    std::lock_guard<std::mutex> g(m_);
    uint32_t bits = 0;
    for (auto& h : Must(path).lockHolders)
        bits |= h.second;
    return bits;
}

uint8_t UsbDriverSim::ActiveConfiguration(const std::string& path)
{
    std::lock_guard<std::mutex> g(m_);
    return Must(path).spec.activeConfig;
}

int UsbDriverSim::OpenFiles(const std::string& path)
{
    std::lock_guard<std::mutex> g(m_);
    int n = 0;
    for (auto& f : files_)
        if (f.second.device == Lower(path) && !f.second.stale)
            ++n;
    return n;
}

std::vector<std::string> UsbDriverSim::InterfacePaths()
{
    std::lock_guard<std::mutex> g(m_);
    std::vector<std::string> out;
    for (const auto& key : order_) {
        const Dev& d = devices_[key];
        if (d.present)
            out.push_back(d.spec.path);
    }
    return out;
}

uint32_t UsbDriverSim::Open(const std::string& path, File* file)
{
    std::lock_guard<std::mutex> g(m_);
    *file = kInvalidFile;
    FileRec rec;
    Dev* d = Find(path);
    if (d) {
        rec.device = Lower(path);
    } else {
        const size_t slash = path.rfind('\\');
        if (slash == std::string::npos || slash + 1 >= path.size())
            return kErrFileNotFound;
        const std::string num = path.substr(slash + 1);
        if (num.size() > 3 || !std::all_of(num.begin(), num.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return kErrFileNotFound;
        const int ep = std::stoi(num);
        d = Find(path.substr(0, slash));
        if (!d || ep > 255 || !FindActiveEndpoint(*d, static_cast<uint8_t>(ep)))
            return kErrFileNotFound;
        rec.device = Lower(path.substr(0, slash));
        rec.pipe = true;
        rec.endpoint = static_cast<uint8_t>(ep);
    }
    if (!d->present)
        return kErrFileNotFound;
    if (d->openError)
        return d->openError;
    *file = nextFile_++;
    files_[*file] = rec;
    return 0;
}

void UsbDriverSim::Close(File file)
{
    {
        std::lock_guard<std::mutex> g(m_);
        auto it = files_.find(file);
        if (it == files_.end())
            return;
        if (Dev* d = Find(it->second.device)) {
            d->lockHolders.erase(file); // the driver drops the locks of a closed handle
            EndHeldReads(*d, &file, kErrOperationAborted);
        }
        EndPendingReads(file);
        EndAsyncReads(&file, nullptr, kErrOperationAborted);
        files_.erase(it);
    }
    lockCv_.notify_all();
}

const uint8_t* UsbDriverSim::FindInterface(const Dev& d, uint8_t intf, uint8_t alt) const
{
    const auto& c = d.spec.config;
    for (size_t i = 0; i + 2 <= c.size() && c[i] >= 2; i += c[i])
        if (c[i + 1] == 4 && i + 9 <= c.size() && c[i + 2] == intf && c[i + 3] == alt)
            return &c[i];
    return nullptr;
}

const uint8_t* UsbDriverSim::FindEndpoint(const Dev& d, uint8_t intf, uint8_t alt, uint8_t index) const
{
    const uint8_t* id = FindInterface(d, intf, alt);
    if (!id)
        return nullptr;
    const auto& c = d.spec.config;
    size_t i = static_cast<size_t>(id - c.data()) + id[0];
    int n = 0;
    for (; i + 2 <= c.size() && c[i] >= 2 && c[i + 1] != 4; i += c[i])
        if (c[i + 1] == 5 && i + 7 <= c.size() && n++ == index)
            return &c[i];
    return nullptr;
}

const uint8_t* UsbDriverSim::FindActiveEndpoint(const Dev& d, uint8_t address) const
{
    if (d.spec.activeConfig == 0)
        return nullptr;
    const auto& c = d.spec.config;
    const uint8_t interfaces = c.size() > 4 ? c[4] : 0;
    for (uint8_t intf = 0; intf < interfaces; ++intf) {
        auto a = d.alt.find(intf);
        const uint8_t alt = a == d.alt.end() ? 0 : a->second;
        for (uint8_t j = 0;; ++j) {
            const uint8_t* e = FindEndpoint(d, intf, alt, j);
            if (!e)
                break;
            if (e[2] == address)
                return e;
        }
    }
    return nullptr;
}

uint32_t UsbDriverSim::Vendor(Dev& d, const uint8_t* setup, uint8_t* data, uint32_t len, uint32_t* returned)
{
    Request req;
    std::memcpy(req.setup.data(), setup, 9);
    req.length = len;
    const bool in = setup[2] & 0x80;
    const uint8_t code = setup[4];
    const uint16_t value = Le16(setup + 5), index = Le16(setup + 7);
    if (!in && data)
        req.data.assign(data, data + len);
    *returned = 0;
    uint32_t status = 0;
    std::optional<uint32_t> handled;
    if (d.handler)
        handled = d.handler(req, data, returned);
    if (handled) {
        status = *handled;
    } else if (d.stalls.count({code, value})) {
        status = kStall;
    } else if (code == 0x4E && value == 0x301 && in) {
        std::vector<uint8_t> b(4);
        Put32(b.data(), d.lastError);
        *returned = Answer(b, data, len);
    } else if (auto a = d.answers.find({code, value, index}); a != d.answers.end() && in) {
        *returned = Answer(a->second, data, len);
    } else if (code == 0x64 && (value == 0x22 || value == 0x21)) {
        // Register window: words at consecutive register numbers from `index`.
        for (uint32_t k = 0; k + 4 <= len; k += 4) {
            if (value == 0x22)
                Put32(data + k, d.regs[index + k / 4]);
            else
                d.regs[index + k / 4] = Le32(data + k);
        }
        *returned = len - len % 4;
    } else if (in) {
        status = kStall; // a query the firmware does not know
    } else {
        *returned = len;
    }
    if (in && data)
        req.data.assign(data, data + *returned);
    req.status = status;
    d.requests.push_back(std::move(req));
    return status;
}

uint32_t UsbDriverSim::DriverLock(Dev& d, File file, const uint8_t* in, uint32_t inLen,
                                  std::unique_lock<std::mutex>& g)
{
    uint32_t op, mask;
    if (inLen == 8 && !d.spec.shortLockFormOnly) {
        op = Le32(in);
        mask = Le32(in + 4);
    } else if (inLen == 4 && d.spec.shortLockFormOnly) {
        op = Le32(in);
        mask = 0xFFFFFFFF;
    } else {
        return kInvalidParameter;
    }
    auto heldByOthers = [&] {
        uint32_t bits = 0;
        for (auto& h : d.lockHolders)
            if (h.first != file)
                bits |= h.second;
        return bits & mask;
    };
    switch (op) {
    case 8:
        if (heldByOthers())
            return kDeviceLocked;
        d.lockHolders[file] |= mask;
        return 0;
    case 1:
        lockCv_.wait(g, [&] { return !heldByOthers() || !d.present || !files_.count(file); });
        if (!d.present || !files_.count(file))
            return kErrDeviceNotConnected;
        d.lockHolders[file] |= mask;
        return 0;
    case 2:
        if (d.lockHolders.count(file)) {
            d.lockHolders[file] &= ~mask;
            if (!d.lockHolders[file])
                d.lockHolders.erase(file);
        }
        lockCv_.notify_all();
        return 0;
    default:
        return kInvalidParameter;
    }
}

uint32_t UsbDriverSim::Dispatch(File file, uint32_t code, const uint8_t* in, uint32_t inLen, uint8_t* out,
                                uint32_t outLen, uint32_t* returned, std::unique_lock<std::mutex>& g)
{
    *returned = 0;
    auto fit = files_.find(file);
    if (fit == files_.end())
        return kErrInvalidHandle;
    if (fit->second.stale)
        return kErrDeviceNotConnected;
    const FileRec rec = fit->second;
    Dev& d = devices_[rec.device];
    d.ioctls.push_back(code);
    auto put = [&](const uint8_t* p, size_t n) {
        *returned = Answer(std::vector<uint8_t>(p, p + n), out, outLen);
        return 0u;
    };
    switch (code) {
    case 0x70DD2004: { // get descriptor
        if (inLen < 5)
            return kInvalidParameter;
        switch (in[0]) {
        case 1:
            return put(d.spec.descriptor.data(), 18);
        case 2:
            return in[1] == 0 ? put(d.spec.config.data(), d.spec.config.size()) : kStall;
        case 4: {
            const uint8_t* p = in[1] == 0 ? FindInterface(d, in[2], in[3]) : nullptr;
            return p ? put(p, 9) : kStall;
        }
        case 5: {
            const uint8_t* p = (in[1] == 255 && in[2] == 255 && in[3] == 255) ? FindActiveEndpoint(d, in[4])
                               : in[1] == 0 ? FindEndpoint(d, in[2], in[3], in[4]) : nullptr;
            return p ? put(p, 7) : kStall;
        }
        case 3: {
            std::vector<uint8_t> s;
            if (in[3] == 0) {
                s = {4, 3, 0x09, 0x04};
            } else {
                auto it = d.spec.strings.find(in[3]);
                if (it == d.spec.strings.end() || Le16(in + 1) != 0x0409)
                    return kStall;
                const size_t units = std::min<size_t>(it->second.size(), 126);
                s.push_back(static_cast<uint8_t>(2 + 2 * units));
                s.push_back(3);
                for (size_t k = 0; k < units; ++k) {
                    s.push_back(static_cast<uint8_t>(it->second[k]));
                    s.push_back(static_cast<uint8_t>(it->second[k] >> 8));
                }
            }
            return put(s.data(), s.size());
        }
        default:
            return kStall;
        }
    }
    case 0x70DD2008:
        return put(&d.spec.activeConfig, 1);
    case 0x70DD200C:
        if (inLen < 6)
            return kInvalidParameter;
        if (Le16(in) != 0)
            return kStall;
        d.spec.activeConfig = 1;
        d.alt.clear();
        return 0;
    case 0x70DD201C: {
        const uint8_t w[2] = {1, 0};
        return put(w, 2);
    }
    case 0x70DD2020:
        if (inLen < 6)
            return kInvalidParameter;
        if (d.spec.selectAltError)
            return d.spec.selectAltError;
        if (!FindInterface(d, in[0], in[1]))
            return kStall;
        d.alt[in[0]] = in[1];
        return 0;
    case 0x70DD2026:
        if (inLen != 9)
            return kInvalidParameter;
        return Vendor(d, in, out, outLen, returned);
    case 0x70DD2028: // cycle port
        if (d.cycleHandler)
            d.cycleHandler();
        return 0;
    case 0x70DD202C:
        d.spec.activeConfig = 0;
        return 0;
    case 0x70DD2034:
        return DriverLock(d, file, in, inLen, g);
    case 0x70DD2040:
        return rec.pipe ? 0 : kInvalidParameter;
    case 0x70DD2044:
        if (inLen != 8 || rec.pipe)
            return kInvalidParameter;
        {
            uint64_t token;
            std::memcpy(&token, in, 8);
            d.linkedTokens.insert(token);
            return 0;
        }
    case 0x70DD2048: {
        if (!rec.pipe)
            return kInvalidParameter;
        const uint64_t token = (uint64_t(file) << 8) | rec.endpoint;
        return put(reinterpret_cast<const uint8_t*>(&token), 8);
    }
    case 0x70DD2054: {
        const uint8_t v[4] = {d.spec.driverMajor, d.spec.driverMinor, 0, 0};
        return put(v, 4);
    }
    case 0x70DD2058: {
        if (inLen < 5)
            return kInvalidParameter;
        if (in[0] == 1) {
            auto a = d.alt.find(in[2]);
            const uint8_t alt = a == d.alt.end() ? 0 : a->second;
            const uint8_t* id = FindInterface(d, in[2], alt);
            if (!id || d.spec.activeConfig == 0)
                return kStall;
            uint8_t r[48] = {};
            r[2] = id[2]; r[3] = id[3]; r[4] = id[5]; r[5] = id[6]; r[6] = id[7];
            Put32(r + 16, id[4]);
            return put(r, 48);
        }
        if (in[0] == 2) {
            if (d.spec.pipeInfoFails)
                return kStall;
            const uint8_t* e = FindActiveEndpoint(d, in[4]);
            if (!e)
                return kStall;
            uint16_t m = Le16(e + 4);
            if (m & 0x1800)
                m = static_cast<uint16_t>((m & 0x7FF) * ((m >> 11) + 1));
            uint8_t r[24] = {};
            Put16(r, m); r[2] = e[2]; r[3] = e[6];
            Put32(r + 4, e[3] & 3);
            Put32(r + 16, 0x400000);
            return put(r, 24);
        }
        return kInvalidParameter;
    }
    default:
        return kErrInvalidParameter;
    }
}

uint32_t UsbDriverSim::IoControl(File file, uint32_t code, const void* in, uint32_t inLen, void* out,
                                 uint32_t outLen, uint32_t* returned, UsbCompletion* done)
{
    uint32_t bytes = 0;
    uint32_t status;
    {
        std::unique_lock<std::mutex> g(m_);
        status = Dispatch(file, code, static_cast<const uint8_t*>(in), inLen, static_cast<uint8_t*>(out), outLen,
                          &bytes, g);
    }
    if (returned)
        *returned = bytes;
    // Like the real driver, answer through the completion: the caller waits for it.
    if (done) {
        done->Complete(status, bytes);
        return kErrIoPending;
    }
    return status;
}

uint32_t UsbDriverSim::Read(File file, void* buf, uint32_t len, uint32_t* returned, UsbCompletion* done)
{
    uint32_t status = 0, bytes = 0;
    {
        std::unique_lock<std::mutex> g(m_);
        auto it = files_.find(file);
        if (it != files_.end() && it->second.pipe && !it->second.stale && (it->second.endpoint & 0x80)) {
            Dev& d = devices_[it->second.device];
            const uint8_t* ep = FindActiveEndpoint(d, it->second.endpoint);
            if (d.iso && ep && (ep[3] & 3) == 1) {
                g.unlock();
                return IsoRead(file, static_cast<uint8_t*>(buf), len, returned, done);
            }
        }
    }
    {
        std::lock_guard<std::mutex> g(m_);
        auto it = files_.find(file);
        if (it == files_.end() || !it->second.pipe)
            status = kErrInvalidHandle;
        else if (it->second.stale)
            status = kErrDeviceNotConnected;
        else if (!(it->second.endpoint & 0x80))
            status = kErrInvalidParameter;
        else {
            Dev& d = devices_[it->second.device];
            uint8_t* p = static_cast<uint8_t*>(buf);
            auto q = d.packets.find(it->second.endpoint);
            if (q != d.packets.end()) {
                if (q->second.empty()) {
                    if (!done)
                        return kErrInvalidParameter; // the driver reads these endpoints overlapped only
                    pendingReads_.push_back({file, it->second.device, it->second.endpoint, p, len, done});
                    return kErrIoPending;
                }
                bytes = std::min<uint32_t>(len, static_cast<uint32_t>(q->second.front().size()));
                std::memcpy(p, q->second.front().data(), bytes);
                q->second.pop_front();
            } else {
                if (d.generator) {
                    d.generator(it->second.endpoint, d.frame, p, len);
                } else {
                    for (uint32_t k = 0; k < len; ++k)
                        p[k] = static_cast<uint8_t>(d.frame + k);
                }
                ++d.frame;
                bytes = len;
            }
        }
    }
    if (returned)
        *returned = bytes;
    if (done) {
        done->Complete(status, bytes);
        return kErrIoPending;
    }
    return status;
}

uint32_t UsbDriverSim::Write(File file, const void* buf, uint32_t len, uint32_t* returned, UsbCompletion* done)
{
    uint32_t status = 0, bytes = 0;
    {
        std::lock_guard<std::mutex> g(m_);
        auto it = files_.find(file);
        if (it == files_.end() || !it->second.pipe)
            status = kErrInvalidHandle;
        else if (it->second.stale)
            status = kErrDeviceNotConnected;
        else if (it->second.endpoint & 0x80)
            status = kErrInvalidParameter;
        else if (devices_[it->second.device].writeError)
            status = devices_[it->second.device].writeError;
        else {
            Dev& d = devices_[it->second.device];
            auto& w = d.written[it->second.endpoint];
            const uint8_t* p = static_cast<const uint8_t*>(buf);
            w.insert(w.end(), p, p + len);
            if (d.writeHandler)
                d.writeHandler(it->second.endpoint, p, len);
            bytes = len;
        }
    }
    if (returned)
        *returned = bytes;
    if (done) {
        done->Complete(status, bytes);
        return kErrIoPending;
    }
    return status;
}

uint32_t UsbDriverSim::Cancel(File file)
{
    std::lock_guard<std::mutex> g(m_);
    auto it = files_.find(file);
    if (it == files_.end())
        return kErrInvalidHandle;
    if (Dev* d = Find(it->second.device))
        EndHeldReads(*d, &file, kErrOperationAborted);
    EndPendingReads(file);
    EndAsyncReads(&file, nullptr, kErrOperationAborted);
    return 0;
}

void UsbDriverSim::EndPendingReads(File file)
{
    for (auto it = pendingReads_.begin(); it != pendingReads_.end();) {
        if (it->file == file) {
            it->done->Complete(kErrOperationAborted, 0);
            it = pendingReads_.erase(it);
        } else {
            ++it;
        }
    }
}

void UsbDriverSim::SetInterruptEndpoint(const std::string& path, uint8_t endpoint)
{
    std::lock_guard<std::mutex> g(m_);
    Must(path).packets[endpoint];
}

void UsbDriverSim::QueuePacket(const std::string& path, uint8_t endpoint, const std::vector<uint8_t>& packet)
{
    std::lock_guard<std::mutex> g(m_);
    Dev& d = Must(path);
    const std::string key = Lower(path);
    for (auto it = pendingReads_.begin(); it != pendingReads_.end(); ++it) {
        if (it->device == key && it->endpoint == endpoint) {
            const uint32_t bytes = std::min<uint32_t>(it->len, static_cast<uint32_t>(packet.size()));
            std::memcpy(it->buf, packet.data(), bytes);
            it->done->Complete(0, bytes);
            pendingReads_.erase(it);
            return;
        }
    }
    d.packets[endpoint].push_back(packet);
}

void UsbDriverSim::SetIsoSource(const std::string& path, IsoSource source, double packetsPerSecond)
{
    std::lock_guard<std::mutex> g(m_);
    Dev& d = Must(path);
    d.iso = std::move(source);
    d.isoRate = packetsPerSecond;
    d.isoPackets.clear();
    d.isoClockStartNs = -1;
}

void UsbDriverSim::HoldIsoReads(const std::string& path, bool hold)
{
    std::lock_guard<std::mutex> g(m_);
    Dev& d = Must(path);
    d.isoHold = hold;
    if (!hold) {
        // Released reads complete with what they were filled with.
        for (size_t i = 0; i < d.heldReads.size(); ++i)
            d.heldReads[i].second->Complete(d.heldStatus[i].first, d.heldStatus[i].second);
        d.heldReads.clear();
        d.heldStatus.clear();
    }
}

void UsbDriverSim::EndHeldReads(Dev& d, const File* only, uint32_t status)
{
    for (size_t i = 0; i < d.heldReads.size();) {
        if (only && d.heldReads[i].first != *only) {
            ++i;
            continue;
        }
        d.heldReads[i].second->Complete(status, 0);
        d.heldReads.erase(d.heldReads.begin() + static_cast<long>(i));
        d.heldStatus.erase(d.heldStatus.begin() + static_cast<long>(i));
    }
}

uint32_t UsbDriverSim::IsoRead(File file, uint8_t* buf, uint32_t len, uint32_t* returned, UsbCompletion* done)
{
    // The driver's transfer record: 14-byte header (error count at 6, packets at
    // 10), then per packet {offset, length, status}, then the data.
    if (returned)
        *returned = 0;
    auto finish = [&](uint32_t status, uint32_t bytes) {
        if (returned)
            *returned = bytes;
        if (done) {
            done->Complete(status, bytes);
            return uint32_t(kErrIoPending);
        }
        return status;
    };
    const uint32_t n = len >= 14 ? Le32(buf + 10) : 0;
    if (len < 14 || n == 0 || n > (len - 14) / 12)
        return finish(kErrInvalidParameter, 0);
    IsoSource source;
    uint64_t first = 0;
    double rate = 0;
    int64_t clockStart = 0;
    uint8_t endpoint = 0;
    {
        std::lock_guard<std::mutex> g(m_);
        auto it = files_.find(file);
        if (it == files_.end())
            return finish(kErrInvalidHandle, 0);
        if (it->second.stale)
            return finish(kErrDeviceNotConnected, 0);
        Dev& d = devices_[it->second.device];
        endpoint = it->second.endpoint;
        source = d.iso;
        rate = d.isoRate;
        first = d.isoPackets[endpoint];
        d.isoPackets[endpoint] += n;
        const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch()).count();
        if (d.isoClockStartNs < 0)
            d.isoClockStartNs = now;
        clockStart = d.isoClockStartNs;
        if (d.isoAsyncRate > 0 && done) {
            const int64_t due = clockStart + static_cast<int64_t>(double(first + n) * 1e9 / d.isoAsyncRate);
            asyncReads_.push_back({due, file, it->second.device, endpoint, buf, len, first, done});
            if (!asyncThread_.joinable())
                asyncThread_ = std::thread([this] { AsyncLoop(); });
            asyncCv_.notify_all();
            return kErrIoPending;
        }
    }
    uint32_t errors = 0, bytes = 0;
    FillIso(source, endpoint, first, buf, len, &errors, &bytes);
    if (rate > 0) {
        const auto due = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(
            clockStart + static_cast<int64_t>(double(first + n) * 1e9 / rate)));
        std::this_thread::sleep_until(due);
    }
    // Like the system's stack: a read whose packets partly failed completes with ERROR_GEN_FAILURE.
    const uint32_t status = errors ? uint32_t(kErrGenFailure) : 0u;
    {
        std::lock_guard<std::mutex> g(m_);
        auto it = files_.find(file);
        if (it != files_.end() && !it->second.stale && done) {
            Dev& d = devices_[it->second.device];
            if (d.isoHold) {
                d.heldReads.emplace_back(file, done);
                d.heldStatus.emplace_back(status, 0u);
                return kErrIoPending;
            }
        }
    }
    return finish(status, bytes);
}

void UsbDriverSim::SetNotifySink(NotifySink sink, void* user)
{
    std::lock_guard<std::mutex> g(m_);
    sink_ = sink;
    sinkUser_ = user;
}

bool UsbDriverSim::HubConnection(const uint8_t descriptor[18], const std::string& serial, uint8_t* speed,
                                 uint16_t* hostVendor)
{
    std::lock_guard<std::mutex> g(m_);
    for (const auto& key : order_) {
        const Dev& d = devices_[key];
        if (!d.present || std::memcmp(d.spec.descriptor.data(), descriptor, 18) != 0 || descriptor[16] == 0)
            continue;
        auto it = d.spec.strings.find(descriptor[16]);
        if (it == d.spec.strings.end())
            continue;
        std::string text;
        for (char16_t c : it->second)
            text += static_cast<char>(c & 0xFF);
        if (text != serial)
            continue;
        if (speed)
            *speed = d.spec.speed;
        if (hostVendor)
            *hostVendor = d.spec.hostVendor;
        return true;
    }
    return false;
}

} // namespace platform

namespace platform {

UsbDriverSim::~UsbDriverSim()
{
    {
        std::lock_guard<std::mutex> g(m_);
        asyncStop_ = true;
        EndAsyncReads(nullptr, nullptr, kErrOperationAborted);
    }
    asyncCv_.notify_all();
    if (asyncThread_.joinable())
        asyncThread_.join();
}

bool UsbDriverSim::FillIso(const IsoSource& source, uint8_t endpoint, uint64_t first, uint8_t* buf, uint32_t len,
                           uint32_t* errors, uint32_t* bytes)
{
    const uint32_t n = len >= 14 ? Le32(buf + 10) : 0;
    if (len < 14 || n == 0 || n > (len - 14) / 12)
        return false;
    *errors = *bytes = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* rec = buf + 14 + 12 * i;
        const uint32_t off = Le32(rec), cap = Le32(rec + 4);
        uint32_t got = 0, st = 0;
        if (off < 14 + 12 * n || off > len || cap > len - off) {
            st = kErrInvalidParameter; // a record that points outside the buffer is refused, not followed
        } else if (source) {
            source(endpoint, first + i, buf + off, cap, &got, &st);
            got = std::min(got, cap);
        }
        Put32(rec + 4, got);
        Put32(rec + 8, st);
        if (st != 0)
            ++*errors;
        *bytes += got;
    }
    Put32(buf + 6, *errors);
    return true;
}

void UsbDriverSim::SetIsoAsync(const std::string& path, double packetsPerSecond)
{
    std::lock_guard<std::mutex> g(m_);
    Must(path).isoAsyncRate = packetsPerSecond;
}

void UsbDriverSim::SetWriteHandler(const std::string& path, WriteHandler handler)
{
    std::lock_guard<std::mutex> g(m_);
    Must(path).writeHandler = std::move(handler);
}

void UsbDriverSim::SetWriteError(const std::string& path, uint32_t error)
{
    std::lock_guard<std::mutex> g(m_);
    Must(path).writeError = error;
}

void UsbDriverSim::SetOpenError(const std::string& path, uint32_t error)
{
    std::lock_guard<std::mutex> g(m_);
    Must(path).openError = error;
}

void UsbDriverSim::SetCyclePortHandler(const std::string& path, CycleHandler handler)
{
    std::lock_guard<std::mutex> g(m_);
    Must(path).cycleHandler = std::move(handler);
}

void UsbDriverSim::EndAsyncReads(const File* file, const std::string* device, uint32_t status)
{
    for (auto it = asyncReads_.begin(); it != asyncReads_.end();) {
        if ((file && it->file != *file) || (device && it->device != *device)) {
            ++it;
            continue;
        }
        it->done->Complete(status, 0);
        it = asyncReads_.erase(it);
    }
}

void UsbDriverSim::AsyncLoop()
{
    std::unique_lock<std::mutex> g(m_);
    while (!asyncStop_) {
        if (asyncReads_.empty()) {
            asyncCv_.wait(g);
            continue;
        }
        auto next = std::min_element(asyncReads_.begin(), asyncReads_.end(),
                                     [](const AsyncRead& a, const AsyncRead& b) { return a.dueNs < b.dueNs; });
        const auto due = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(next->dueNs));
        if (std::chrono::steady_clock::now() < due) {
            asyncCv_.wait_until(g, due);
            continue; // the list may have changed meanwhile
        }
        const AsyncRead r = *next;
        asyncReads_.erase(next);
        uint32_t errors = 0, bytes = 0;
        Dev* d = Find(r.device);
        const bool filled = d && FillIso(d->iso, r.endpoint, r.first, r.buf, r.len, &errors, &bytes);
        // Like the system's stack: a read whose packets partly failed completes with ERROR_GEN_FAILURE.
        const uint32_t status = !filled ? kErrInvalidParameter : errors ? kErrGenFailure : 0u;
        if (d && d->isoHold) {
            // Filled when due, as the device sent it, but handed over only on release.
            d->heldReads.emplace_back(r.file, r.done);
            d->heldStatus.emplace_back(status, bytes);
            continue;
        }
        r.done->Complete(status, bytes);
    }
}

} // namespace platform

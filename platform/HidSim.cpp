/*
 * Simulates devices on a clock that jumps ahead where a real device would make the caller wait.
 * Write hands an output report to the device's model, which can queue replies through Answer; Read
 * later delivers the front one and moves the clock to its due time. Files map to paths rather than
 * to devices, and a detached device stays in the list marked absent. An old file number therefore
 * still resolves and fails, or works again once the path is added back.
 */
#include "platform/HidSim.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace platform {

namespace {
double RealSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

void HidSim::FollowRealTime(bool on)
{
    follow_ = on;
    // Starting from the present moment keeps time that passed before the switch out of the
    // simulated clock.
    lastReal_ = RealSeconds();
}

void HidSim::Follow()
{
    if (!follow_) return;
    const double r = RealSeconds();
    if (r > lastReal_) now_ += r - lastReal_;
    lastReal_ = r;
}

HidSim::Dev* HidSim::ByPath(const std::string& path)
{
    for (Dev& d : devices_)
        if (d.info.path == path) return &d;
    return nullptr;
}

const HidSim::Dev* HidSim::ByPath(const std::string& path) const
{
    for (const Dev& d : devices_)
        if (d.info.path == path) return &d;
    return nullptr;
}

HidSim::Dev* HidSim::ByFile(int file)
{
    const auto it = files_.find(file);
    return it == files_.end() ? nullptr : ByPath(it->second);
}

// A known path keeps its place in the enumeration, its first ids and its hang setting; only
// presence and model change.
void HidSim::Add(const std::string& path, uint16_t vendorId, uint16_t productId, uint16_t version, Model* model)
{
    if (Dev* d = ByPath(path)) {
        d->present = true;
        d->model = model;
        return;
    }
    Dev d;
    d.info = {path, vendorId, productId, version};
    d.model = model;
    devices_.push_back(d);
}

void HidSim::Detach(const std::string& path, bool notice)
{
    Dev* d = ByPath(path);
    if (!d || !d->present) return;
    // Marked absent before the notice goes out, so a detach callback that looks at the simulation
    // already finds the device gone.
    d->present = false;
    d->input.clear();
    if (notice) HidDeviceChange(kHidDeviceRemoveComplete, path.c_str());
}

bool HidSim::Present(const std::string& path) const
{
    const Dev* d = ByPath(path);
    return d && d->present;
}

void HidSim::Answer(const std::string& path, const uint8_t* data, int length, double delay)
{
    Follow();
    Dev* d = ByPath(path);
    if (!d || !d->present) return;
    Report r;
    r.due = now_ + delay;
    r.data.assign(kHidReportBytes, 0);
    std::memcpy(r.data.data(), data, size_t(std::min(length, kHidReportBytes)));
    // In order of arrival; reports due at the same time keep the order they were given in.
    auto at = d->input.end();
    while (at != d->input.begin() && (at - 1)->due > r.due) --at;
    // With reports due at 1000.01 and 1000.03, one due at 1000.02 goes between them, which keeps
    // the earliest at the front.
    d->input.insert(at, r);
}

void HidSim::Answer(const std::string& path, const std::string& text, double delay)
{
    Answer(path, reinterpret_cast<const uint8_t*>(text.data()), int(text.size()), delay);
}

void HidSim::SetWriteHang(const std::string& path, bool on)
{
    if (Dev* d = ByPath(path)) d->hang = on;
}

size_t HidSim::Waiting(const std::string& path) const
{
    const Dev* d = ByPath(path);
    return d ? d->input.size() : 0;
}

int HidSim::OpenFiles(const std::string& path) const
{
    int n = 0;
    for (const auto& f : files_) n += f.second == path;
    return n;
}

std::vector<HidBackend::Info> HidSim::Devices()
{
    std::vector<Info> out;
    for (const Dev& d : devices_)
        if (d.present) out.push_back(d.info);
    return out;
}

int HidSim::Open(const std::string& path)
{
    const Dev* d = ByPath(path);
    if (!d || !d->present) return -1;
    // Numbers only count up, so a closed one is not handed out again.
    files_[nextFile_] = path;
    return nextFile_++;
}

void HidSim::Close(int file) { files_.erase(file); }

int HidSim::Write(int file, const uint8_t* data, int length, double deadline)
{
    Follow();
    Dev* d = ByFile(file);
    if (!d || !d->present) return 0;
    if (d->hang) {
        // A deadline already in the past must not turn the clock back.
        now_ = std::max(now_, deadline);
        return -1;
    }
    if (d->model && length > 1) {
        uint8_t report[kHidReportBytes] = {};
        std::memcpy(report, data + 1, size_t(std::min(length - 1, kHidReportBytes)));
        const std::string path = d->info.path;  // the model may add devices
        d->model->Output(report, *this, path);
    }
    return length;
}

int HidSim::Read(int file, uint8_t* data, int length, double deadline)
{
    Follow();
    Dev* d = ByFile(file);
    if (!d || !d->present) return -2;
    // At 1000.00 with a deadline of 1000.05, a report due at 1000.02 is delivered and the clock
    // stops there; one due at 1000.08 stays queued, the clock goes to 1000.05 and 0 is returned.
    if (d->input.empty() || d->input.front().due > deadline) {
        now_ = std::max(now_, deadline);
        return 0;
    }
    const Report r = d->input.front();
    d->input.pop_front();
    now_ = std::max(now_, r.due);
    data[0] = 0;
    const int n = std::min(length - 1, int(r.data.size()));
    std::memcpy(data + 1, r.data.data(), size_t(n));
    return n + 1;
}

void HidSim::Flush(int file)
{
    if (Dev* d = ByFile(file)) d->input.clear();
}

}  // namespace platform

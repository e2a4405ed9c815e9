// The system's HID devices on Linux: the hidraw nodes of the kernel, in the order of their node
// numbers, with vendor and product from the raw-info request and the release number from the
// USB device's attributes in sysfs. Files are opened non-blocking so that every wait has a
// deadline. A device without numbered reports reads its 64 data bytes without a report id; the
// layer's buffer gets id 0 in front of them.
#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <algorithm>

#include "platform/Hid.h"

namespace platform {
namespace {

// The release number (bcdDevice) of the USB device above a hidraw node; 0 when not found.
uint16_t ReleaseOf(const std::string& node)
{
    std::string dir = "/sys/class/hidraw/" + node + "/device";
    for (int up = 0; up < 4; ++up, dir += "/..") {
        if (std::FILE* f = std::fopen((dir + "/bcdDevice").c_str(), "r")) {
            unsigned value = 0;
            const int got = std::fscanf(f, "%x", &value);
            std::fclose(f);
            if (got == 1) return uint16_t(value);
        }
    }
    return 0;
}

// Milliseconds left until the deadline, at least 0.
int MsUntil(double now, double deadline)
{
    const double ms = std::ceil((deadline - now) * 1000.0);
    return ms <= 0 ? 0 : ms > 60000 ? 60000 : int(ms);
}

class HidRawBackend : public HidBackend {
public:
    std::vector<Info> Devices() override
    {
        std::vector<std::pair<int, std::string>> nodes;
        if (DIR* dir = opendir("/dev")) {
            while (const dirent* e = readdir(dir))
                if (std::strncmp(e->d_name, "hidraw", 6) == 0 && e->d_name[6])
                    nodes.emplace_back(std::atoi(e->d_name + 6), e->d_name);
            closedir(dir);
        }
        std::sort(nodes.begin(), nodes.end());
        std::vector<Info> out;
        for (const auto& node : nodes) {
            const std::string path = "/dev/" + node.second;
            const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) continue;  // a device we may not open is passed over
            hidraw_devinfo info{};
            const bool ok = ::ioctl(fd, HIDIOCGRAWINFO, &info) >= 0;
            ::close(fd);
            if (!ok) continue;
            out.push_back({path, uint16_t(info.vendor), uint16_t(info.product), ReleaseOf(node.second)});
        }
        return out;
    }
    int Open(const std::string& path) override { return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); }
    void Close(int file) override
    {
        if (file >= 0) ::close(file);
    }
    int Write(int file, const uint8_t* data, int length, double deadline) override
    {
        for (;;) {
            const ssize_t n = ::write(file, data, size_t(length));
            if (n >= 0) return int(n);
            if (errno != EAGAIN && errno != EINTR) return 0;
            pollfd p{file, POLLOUT, 0};
            const int ms = MsUntil(Now(), deadline);
            if (ms == 0) return -1;
            ::poll(&p, 1, ms);
        }
    }
    int Read(int file, uint8_t* data, int length, double deadline) override
    {
        for (;;) {
            const ssize_t n = ::read(file, data + 1, size_t(length - 1));
            if (n > 0) {
                data[0] = 0;
                return int(n) + 1;
            }
            if (n < 0 && (errno == ENODEV || errno == EIO)) return -2;
            if (n < 0 && errno != EAGAIN && errno != EINTR) return -1;
            pollfd p{file, POLLIN, 0};
            const int ms = MsUntil(Now(), deadline);
            if (ms == 0) return 0;
            if (::poll(&p, 1, ms) > 0 && (p.revents & (POLLERR | POLLHUP))) return -2;
        }
    }
    void Flush(int file) override
    {
        uint8_t drop[kHidBufferBytes];
        while (::read(file, drop, sizeof drop) > 0) {
        }
    }
    double Now() override
    {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }
};

}  // namespace

HidBackend& HidSystemBackend()
{
    static HidRawBackend backend;
    return backend;
}

}  // namespace platform

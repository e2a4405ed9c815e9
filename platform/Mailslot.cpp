#include "platform/Mailslot.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// The slot's address in the abstract namespace (a leading zero byte); names
// too long for an address are replaced by a hash of themselves.
socklen_t AddressOf(const std::string& name, sockaddr_un* addr)
{
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    std::string key = "qg-mailslot:" + name;
    const size_t room = sizeof addr->sun_path - 1;
    if (key.size() > room) {
        uint64_t h = 1469598103934665603ull;
        for (unsigned char c : name)
            h = (h ^ c) * 1099511628211ull;
        char text[40];
        std::snprintf(text, sizeof text, "qg-mailslot#%016llx", static_cast<unsigned long long>(h));
        key = text;
    }
    std::memcpy(addr->sun_path + 1, key.data(), key.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + key.size());
}

} // namespace

Mailslot::~Mailslot() { Close(); }

bool Mailslot::Create(const std::string& name)
{
    Close();
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr;
    const socklen_t len = AddressOf(name, &addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void Mailslot::Close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

long Mailslot::Receive(void* buffer, size_t size, unsigned timeoutMs)
{
    if (fd_ < 0)
        return -1;
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(timeoutMs));
    if (ready <= 0)
        return ready == 0 || errno == EINTR ? 0 : -1;
    // MSG_TRUNC reports the datagram's real length, so oversized messages are seen as such.
    const ssize_t n = ::recv(fd_, buffer, size, MSG_TRUNC | MSG_DONTWAIT);
    if (n < 0)
        return errno == EAGAIN || errno == EINTR ? 0 : -1;
    return static_cast<long>(n);
}

MailslotWriter::~MailslotWriter() { Close(); }

bool MailslotWriter::Open(const std::string& name)
{
    Close();
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr;
    const socklen_t len = AddressOf(name, &addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        ::close(fd);
        return false;
    }
    // A reader that stops reading must not stall the writer for long.
    timeval tv{1, 0};
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    fd_ = fd;
    return true;
}

void MailslotWriter::Close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool MailslotWriter::Write(const void* data, size_t size)
{
    if (fd_ < 0)
        return false;
    ssize_t n;
    do {
        n = ::send(fd_, data, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(size);
}

} // namespace platform

#pragma once
// Message slots between the processes of one machine, for code that on other
// systems would use mailslots: one process creates a slot by name and reads
// whole messages from it; any process may write whole messages to it while it
// exists. Built on datagram sockets of the local (abstract) socket namespace,
// so that a slot disappears with the process that created it.

#include <cstddef>
#include <string>

namespace platform {

class Mailslot {
public:
    Mailslot() = default;
    ~Mailslot();
    Mailslot(const Mailslot&) = delete;
    Mailslot& operator=(const Mailslot&) = delete;

    // Creates the slot; false when the name is taken or the system refuses.
    bool Create(const std::string& name);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();
    // Waits at most timeoutMs for a message and copies at most `size` bytes of
    // it. Returns the message's full length (it may exceed `size`: the caller
    // must refuse it), 0 when none came, -1 on error.
    long Receive(void* buffer, size_t size, unsigned timeoutMs);

private:
    int fd_ = -1;
};

// A writer connected to one slot (the "file" of a peer).
class MailslotWriter {
public:
    MailslotWriter() = default;
    ~MailslotWriter();
    MailslotWriter(const MailslotWriter&) = delete;
    MailslotWriter& operator=(const MailslotWriter&) = delete;

    // False when no slot of that name exists.
    bool Open(const std::string& name);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();
    // Writes one whole message; false when the slot is gone or does not take it in time.
    bool Write(const void* data, size_t size);

private:
    int fd_ = -1;
};

} // namespace platform

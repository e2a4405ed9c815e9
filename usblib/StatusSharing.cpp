/*
 * Shares one device's status packets among processes on the same machine. The process whose worker
 * holds the master mutex reads the USB endpoint, delivers each packet locally and forwards it to
 * the mailslots of the others, the slaves, which keep trying to become master. CIpcMessagePipe
 * runs this protocol and reaches the endpoint through hooks that CUsbStatusPollLoop supplies. The
 * C functions put such a loop behind a registered handle, and COvikUsbDeviceStatePush ties it to
 * connecting and disconnecting. Callbacks run on the worker thread and are to be set before
 * polling starts.
 */
#include "usblib/StatusSharing.h"

#include "usblib/LiveObjects.h"

#include "usblib/UsbStatus.h"
#include "usblib/UsbTransport.h"
#include "usblib/VendorRequest.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>

namespace {

constexpr unsigned kWaitMs = 10;

CIpcMessagePipe::Uuid NewUuid()
{
    std::random_device rd;
    CIpcMessagePipe::Uuid id;
    for (size_t k = 0; k < id.size(); k += 4) {
        const uint32_t r = rd();
        std::memcpy(id.data() + k, &r, 4);
    }
    id[6] = static_cast<uint8_t>((id[6] & 0x0F) | 0x40); // version 4
    id[8] = static_cast<uint8_t>((id[8] & 0x3F) | 0x80);
    return id;
}

void Sleep(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

} // namespace

// ---- CIpcMessagePipe ------------------------------------------------------------------

CIpcMessagePipe::CIpcMessagePipe(uint32_t messageSize)
    : MessageSize(messageSize), PayloadBuffer(messageSize), ReceiveBuffer(messageSize + 2), SendBuffer(messageSize + 2)
{
}

CIpcMessagePipe::~CIpcMessagePipe()
{
    Stop(); // owners stop first; a pipe destroyed while running must not leave its worker behind
    WriteMutex.Close();
    MasterMutex.Close();
}

std::string CIpcMessagePipe::UuidText(const Uuid& id)
{
    char t[40];
    std::snprintf(t, sizeof t, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", id[0], id[1],
                  id[2], id[3], id[4], id[5], id[6], id[7], id[8], id[9], id[10], id[11], id[12], id[13], id[14],
                  id[15]);
    return t;
}

int CIpcMessagePipe::Start(const std::string& name)
{
    if (Thread.joinable())
        return 1;
    MailslotName = MailslotNameOf(name);
    if (!MasterMutex.Open("MASTER_" + name) || !WriteMutex.Open("MUTEX_" + name))
        return 0; // the worker then has no role to take; nothing runs
    // Set before the thread starts, because a worker that finds it 0 begins to close at once.
    Running = 1;
    Thread = std::thread([this] { Worker(); });
    return 0;
}

// Asks the worker to close and waits for it, which can take about a second while a master looks
// for its successor. Do not call it from a callback: that runs on the worker, and a thread cannot
// join itself.
void CIpcMessagePipe::Stop()
{
    Running = 0;
    if (Thread.joinable())
        Thread.join();
}

// A frame is a type byte, a length byte and room for MessageSize payload bytes. Senders write the
// whole frame, 102 bytes for the status loop, because receivers drop any other size; the length
// byte tells how much of it counts.
void CIpcMessagePipe::BuildMessage(uint8_t* out, uint8_t type, const uint8_t* payload, uint32_t length) const
{
    out[0] = type;
    out[1] = static_cast<uint8_t>(length);
    std::memcpy(out + 2, payload, std::min(length, MessageSize));
}

// The write mutex keeps this from sending into the slot of a master that is shutting down: that
// master holds it until a successor's slot exists or its wait runs out.
void CIpcMessagePipe::SendToMaster(uint8_t type, const Uuid& id)
{
    if (!WriteMutex.Lock(UINT_MAX))
        return;
    platform::MailslotWriter w;
    if (w.Open(MailslotName)) {
        BuildMessage(SendBuffer.data(), type, id.data(), 16);
        w.Write(SendBuffer.data(), SendBuffer.size());
    }
    WriteMutex.Unlock();
}

void CIpcMessagePipe::Forward(const uint8_t* msg)
{
    for (const Peer& p : Peers) {
        if (!p.file)
            continue;
        if (!p.file->Write(msg, MessageSize + 2)) {
            // Removed when the message comes back through our own slot.
            platform::MailslotWriter self;
            if (self.Open(MailslotName)) {
                // Needs its own buffer, since msg may point into SendBuffer. Erasing the peer
                // right here instead would invalidate the loop over Peers.
                std::vector<uint8_t> d(MessageSize + 2);
                BuildMessage(d.data(), kDetach, p.id.data(), 16);
                self.Write(d.data(), d.size());
            }
        }
    }
}

// Keeps Peers, the list of slaves, alike in all processes, so that any slave can take over the
// forwarding without everyone attaching again. When B joins master M and slave A, M sends B an
// attach for A, then forwards B's own attach to A and B; now all three list A and B.
void CIpcMessagePipe::HandleMessage(const uint8_t* msg, long length)
{
    // Anyone on this machine can write to a slot: take only well-formed messages.
    if (length != static_cast<long>(MessageSize) + 2)
        return;
    const uint8_t type = msg[0], len = msg[1];
    if (len > MessageSize)
        return;
    if (type == kPayload) {
        Deliver(msg + 2, len);
        return;
    }
    if ((type != kAttach && type != kDetach) || len != 16)
        return;
    Uuid id;
    std::memcpy(id.data(), msg + 2, 16);
    const bool master = IsMasterFlag.load();
    auto known = std::find_if(Peers.begin(), Peers.end(), [&](const Peer& p) { return p.id == id; });
    if (type == kAttach) {
        if (known != Peers.end())
            return;
        Peer peer{id, nullptr};
        if (id != Id) {
            peer.file = std::make_unique<platform::MailslotWriter>();
            if (!peer.file->Open(MailslotName + "-" + UuidText(id)))
                peer.file.reset();
            if (master && peer.file)
                for (const Peer& p : Peers) {
                    std::vector<uint8_t> a(MessageSize + 2);
                    BuildMessage(a.data(), kAttach, p.id.data(), 16);
                    peer.file->Write(a.data(), a.size());
                }
        }
        Peers.push_back(std::move(peer));
    } else {
        if (known == Peers.end())
            return;
        Peers.erase(known);
    }
    PeerCountSeen = Peers.size();
    // Forwarded after the list has changed, so a newcomer receives its own attach and a departed
    // peer is no longer written to.
    if (master)
        Forward(msg);
}

bool CIpcMessagePipe::BecomeMaster()
{
    // The old master's slot goes with its process; wait briefly for the name to be free.
    for (int k = 0; k < 100; ++k) {
        if (Slot.Create(MailslotName))
            return true;
        Sleep(kWaitMs);
    }
    return false;
}

// Takes a role, then repeats: start a read, wait up to 10 ms, handle a finished read, handle a
// message, try for the master role. After the loop a master hands over to a successor, while a
// slave signs off with a detach.
void CIpcMessagePipe::Worker()
{
    Id = NewUuid();
    platform::UsbCompletion ov;
    bool master = MasterMutex.Lock(0);
    if (master) {
        // Seen as master only once the slot exists: a caller that sees the flag may open it at once.
        BecomeMaster();
        IsMasterFlag = true;
    } else {
        // The slot has to exist before the attach goes out, because the master opens it when it
        // handles that message.
        Slot.Create(MailslotName + "-" + UuidText(Id));
        SendToMaster(kAttach, Id);
    }
    // ToStart issues a read in the next round; Pending means one is in flight and still uses
    // PayloadBuffer and ov. A slave stays Idle until it takes over.
    enum { Idle, ToStart, Pending } poll = Idle;
    if (master && OpenSource() == 0)
        poll = ToStart;
    bool slotActive = Slot.IsOpen(), closing = false, holdsWrite = false;
    int closingWaits = 0;

    for (;;) {
        if (poll == ToStart) {
            const uint32_t st = BeginRead(PayloadBuffer.data(), &ov);
            poll = (st == 0 || st == platform::kErrIoPending) ? Pending : Idle;
        }
        // A cancelled read must be collected before the loop ends: ov lives on this stack, and the
        // read may use it and PayloadBuffer until it completes.
        if (poll == Idle && !slotActive)
            break;
        if (!Running && !closing) {
            closing = true;
            if (master)
                holdsWrite = WriteMutex.Lock(UINT_MAX); // no slave can write to us any more
            if (poll == Pending)
                CancelRead(&ov);
            // A slave stops listening at once. A master serves its slot a little longer, for
            // messages already queued: closingWaits is 1 in the next round and 2 in the one after,
            // where the slot is dropped.
            if (!master)
                slotActive = false;
        } else if (closing && slotActive && ++closingWaits > 1) {
            slotActive = false;
        }

        // Wait up to one period for a message, the source read or (below) the master role.
        long got = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        do {
            if (slotActive)
                got = Slot.Receive(ReceiveBuffer.data(), ReceiveBuffer.size(), 1);
            else
                ov.Wait(1);
        } while (got == 0 && !(poll == Pending && ov.Wait(0)) && std::chrono::steady_clock::now() < until);
        Tick();

        if (poll == Pending && ov.Wait(0)) {
            uint32_t bytes = 0;
            if (FinishRead(&ov, bytes) == 0) {
                bytes = std::min(bytes, MessageSize);
                Deliver(PayloadBuffer.data(), bytes);
                if (master) {
                    BuildMessage(SendBuffer.data(), kPayload, PayloadBuffer.data(), bytes);
                    Forward(SendBuffer.data());
                }
                poll = Running ? ToStart : Idle;
            } else {
                poll = Idle;
            }
        }
        if (got != 0 && slotActive)
            HandleMessage(ReceiveBuffer.data(), got);
        // The order matters. Our master slot must exist before SendToMaster, because the leaving
        // master holds the write mutex until it can open that slot or about a second has passed.
        // The flag must be set before our detach comes back, because only a master forwards it to
        // the others.
        if (!master && !closing && MasterMutex.Lock(0)) {
            Slot.Close();
            master = true;
            BecomeMaster();
            IsMasterFlag = true;
            SendToMaster(kDetach, Id); // reaches us too and tells the other slaves
            slotActive = Slot.IsOpen();
            if (OpenSource() == 0)
                poll = ToStart;
        }
    }

    // Closed before the master mutex is released, so that the successor finds the slot name free.
    Slot.Close();
    if (master) {
        MasterMutex.Unlock();
        bool hasPeers = false;
        for (const Peer& p : Peers)
            hasPeers = hasPeers || p.id != Id;
        for (int k = 0; hasPeers && k < 100; ++k) {
            platform::MailslotWriter probe;
            if (probe.Open(MailslotName))
                break; // a successor has taken over
            Sleep(kWaitMs);
        }
        if (holdsWrite)
            WriteMutex.Unlock();
        IsMasterFlag = false;
    } else {
        SendToMaster(kDetach, Id);
    }
    Peers.clear();
    PeerCountSeen = 0;
    CloseSource();
    Id = Uuid{};
}

// ---- CUsbStatusPollLoop -----------------------------------------------------------------

CUsbStatusPollLoop::CUsbStatusPollLoop() : CIpcMessagePipe(100) {}

// The base destructor's Stop would come too late: the worker calls this class's overrides, so it
// must end while they still exist.
CUsbStatusPollLoop::~CUsbStatusPollLoop() { Stop(); }

uint32_t CUsbStatusPollLoop::OpenSource()
{
    const uint32_t st = hal_OpenPipe(static_cast<HalHandle*>(Device), static_cast<uint8_t>(Endpoint), &StatusPipe);
    if (st == 0)
        PacketSize = hal_GetPipePacketSize(StatusPipe);
    return st;
}

void CUsbStatusPollLoop::CloseSource()
{
    if (StatusPipe)
        hal_ClosePipe(&StatusPipe);
}

// Asks for one packet, capped at the 100-byte message size: packet size 64 reads 64, 512 reads
// 100, and an unknown size of 0 also reads 100.
uint32_t CUsbStatusPollLoop::BeginRead(uint8_t* buffer, platform::UsbCompletion* ov)
{
    // Never more than the payload buffer holds, whatever the endpoint's packet size.
    uint32_t length = std::min(PacketSize ? PacketSize : GetMessageSize(), GetMessageSize());
    const uint32_t st = hal_ReadPipe(StatusPipe, buffer, &length, ov);
    return st == usbstatus::kPending ? uint32_t(platform::kErrIoPending) : st;
}

void CUsbStatusPollLoop::CancelRead(platform::UsbCompletion*) { hal_CancelIo(StatusPipe); }

uint32_t CUsbStatusPollLoop::FinishRead(platform::UsbCompletion* ov, uint32_t& bytes)
{
    return hal_GetOverlappedResult(StatusPipe, ov, &bytes);
}

void CUsbStatusPollLoop::Deliver(const uint8_t* data, uint32_t length)
{
    if (Status)
        Status(User, data, length);
}

void CUsbStatusPollLoop::Tick()
{
    if (TickFn)
        TickFn(User);
}

int CUsbStatusPollLoop::StartForDevice(void* device, uint32_t endpoint)
{
    if (IsRunning())
        return 1;
    Device = device;
    Endpoint = endpoint;
    std::string path;
    if (hal_IsObject(device, kHalDevice))
        path = hal_InterfacePathText(static_cast<HalHandle*>(device)->path);
    // Processes sharing a device must arrive at the same name, so it comes from the device path.
    // Only the part after the last backslash is taken, since backslashes have a meaning of their
    // own in Windows object names; a path without one is used whole.
    return Start(path.substr(path.rfind('\\') == std::string::npos ? 0 : path.rfind('\\') + 1));
}

void CUsbStatusPollLoop::SetCallbacks(StatusFunction status, TickFunction tick, void* user)
{
    Status = status;
    TickFn = tick;
    User = user;
}

CUsbStatusPollLoop* UsbStatusPollLoop_Create() { return new CUsbStatusPollLoop(); }
void UsbStatusPollLoop_Destroy(CUsbStatusPollLoop* loop) { delete loop; }
void UsbStatusPollLoop_SetCallbacks(CUsbStatusPollLoop* loop, CUsbStatusPollLoop::StatusFunction status,
                                    CUsbStatusPollLoop::TickFunction tick, void* user)
{
    loop->SetCallbacks(status, tick, user);
}
int UsbStatusPollLoop_Start(CUsbStatusPollLoop* loop, void* device, uint32_t endpoint)
{
    return loop->StartForDevice(device, endpoint);
}
void UsbStatusPollLoop_Stop(CUsbStatusPollLoop* loop) { loop->Stop(); }

// ---- state push ---------------------------------------------------------------------------

namespace {
LiveObjects<CDeviceStatePush> g_pushes;

void ForwardStatus(void* user, const uint8_t* data, uint32_t length)
{
    auto* push = static_cast<CDeviceStatePush*>(user);
    if (push->Status)
        push->Status(push->User, length, const_cast<uint8_t*>(data));
}
} // namespace

extern "C" {

void* OvikUsbDeviceStatePush_CreateLoop() { return g_pushes.Add(new (std::nothrow) CDeviceStatePush()); }

void OvikUsbDeviceStatePush_DestroyLoop(void* push)
{
    // Unregistering comes first, so a second destroy of the same handle returns here. The worker
    // is then joined before the delete, because its callback uses the object.
    if (!g_pushes.Remove(push))
        return;
    auto* p = static_cast<CDeviceStatePush*>(push);
    p->Loop.Stop();
    delete p;
}

void OvikUsbDeviceStatePush_SetCallback(void* push, void (*function)(void*, uint32_t, uint8_t*), void* user)
{
    CDeviceStatePush* p = g_pushes.Find(push);
    if (!p)
        return;
    p->Status = function;
    p->User = user;
    p->Loop.SetCallbacks(ForwardStatus, nullptr, p);
}

uint32_t OvikUsbDeviceStatePush_StartPoll(void* push, void* device)
{
    CDeviceStatePush* p = g_pushes.Find(push);
    if (!p)
        return usbstatus::kInvalidParameter;
    // A missing callback is no error: connecting succeeds without a worker, and AddStatusCallback
    // starts it later.
    if (!p->Status)
        return 0;
    return static_cast<uint32_t>(p->Loop.StartForDevice(device, 0x81));
}

void OvikUsbDeviceStatePush_StopPoll(void* push)
{
    if (CDeviceStatePush* p = g_pushes.Find(push))
        p->Loop.Stop();
}

uint32_t OvikUsbDeviceStatePush_TriggerStatus(void* device)
{
    return hal_VendorRequestOut(static_cast<HalHandle*>(device), 0x4A, 0x1F00, 0, nullptr, 0);
}

} // extern "C"

COvikUsbDeviceStatePush::COvikUsbDeviceStatePush() : Push(OvikUsbDeviceStatePush_CreateLoop()) {}

COvikUsbDeviceStatePush::~COvikUsbDeviceStatePush() { OvikUsbDeviceStatePush_DestroyLoop(Push); }

void COvikUsbDeviceStatePush::AddStatusCallback(void (*function)(void*, uint32_t, uint8_t*), void* user)
{
    // The callback goes in first, because StartPoll starts nothing without one.
    OvikUsbDeviceStatePush_SetCallback(Push, function, user);
    if (IsConnected())
        ThrowCUsbExceptionOnError(OvikUsbDeviceStatePush_StartPoll(Push, GetDeviceHandle()));
}

uint32_t COvikUsbDeviceStatePush::ConnectAction() { return OvikUsbDeviceStatePush_StartPoll(Push, GetDeviceHandle()); }

void COvikUsbDeviceStatePush::DisconnectAction() { OvikUsbDeviceStatePush_StopPoll(Push); }

void COvikUsbDeviceStatePush::TriggerStatus()
{
    ThrowCUsbExceptionOnError(OvikUsbDeviceStatePush_TriggerStatus(GetDeviceHandle()));
}

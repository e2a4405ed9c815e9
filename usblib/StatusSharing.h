#pragma once
// Sharing one device's status endpoint between processes: the first process
// that runs a status loop for a device is the master and reads the endpoint;
// it hands each packet to its own callback and forwards it to the other
// processes (slaves) through their message slots. When the master stops or
// dies, a slave takes over.

#include "usblib/OvikUsb.h"
#include "usblib/OvikUsbExport.h"
#include "platform/FlockMutex.h"
#include "platform/Mailslot.h"
#include "platform/UsbDriver.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct HalHandle;

// Master/slave message pipe between processes, keyed by a name.
class CIpcMessagePipe {
public:
    using Uuid = std::array<uint8_t, 16>;
    enum : uint8_t { kAttach = 'a', kDetach = 'd', kPayload = 'm' };

    explicit CIpcMessagePipe(uint32_t messageSize);
    CIpcMessagePipe(const CIpcMessagePipe&) = delete;
    CIpcMessagePipe& operator=(const CIpcMessagePipe&) = delete;
    virtual ~CIpcMessagePipe();
    virtual int Start(const std::string& name);
    virtual void Stop();
    // Hooks through which a subclass supplies the polled data (the master's only).
    virtual uint32_t OpenSource() { return 50; }
    virtual void CloseSource() {}
    virtual uint32_t BeginRead(uint8_t*, platform::UsbCompletion*) { return 50; }
    virtual void CancelRead(platform::UsbCompletion*) {}
    virtual uint32_t FinishRead(platform::UsbCompletion*, uint32_t& bytes)
    {
        bytes = 0;
        return 50;
    }
    virtual void Deliver(const uint8_t*, uint32_t) {}
    virtual void Tick() {}

    bool IsMaster() const { return IsMasterFlag.load(); }
    bool IsRunning() const { return Running.load(); }
    uint32_t GetMessageSize() const { return MessageSize; }
    // Peers this process knows (for diagnostics and tests).
    size_t PeerCount() const { return PeerCountSeen.load(); }

    static std::string UuidText(const Uuid& id);
    static std::string MailslotNameOf(const std::string& name) { return "\\\\.\\mailslot\\" + name; }

private:
    struct Peer {
        Uuid id;
        std::unique_ptr<platform::MailslotWriter> file; // null for this process itself
    };
    void Worker();
    void SendToMaster(uint8_t type, const Uuid& id);
    void BuildMessage(uint8_t* out, uint8_t type, const uint8_t* payload, uint32_t length) const;
    void HandleMessage(const uint8_t* msg, long length);
    void Forward(const uint8_t* msg);
    bool BecomeMaster();

    std::atomic<int> Running{0};
    std::thread Thread;
    const uint32_t MessageSize;
    platform::FlockMutex WriteMutex;
    platform::FlockMutex MasterMutex;
    platform::Mailslot Slot;
    std::atomic<bool> IsMasterFlag{false};
    Uuid Id{};
    std::vector<uint8_t> PayloadBuffer;
    std::vector<uint8_t> ReceiveBuffer;
    std::vector<uint8_t> SendBuffer;
    std::vector<Peer> Peers;
    std::atomic<size_t> PeerCountSeen{0};
    std::string MailslotName;
};

// The pipe specialised to read one device's status endpoint.
class CUsbStatusPollLoop : public CIpcMessagePipe {
public:
    using StatusFunction = void (*)(void* user, const uint8_t* data, uint32_t length);
    using TickFunction = void (*)(void* user);

    CUsbStatusPollLoop();
    ~CUsbStatusPollLoop() override;
    uint32_t OpenSource() override;
    void CloseSource() override;
    uint32_t BeginRead(uint8_t* buffer, platform::UsbCompletion* ov) override;
    void CancelRead(platform::UsbCompletion* ov) override;
    uint32_t FinishRead(platform::UsbCompletion* ov, uint32_t& bytes) override;
    void Deliver(const uint8_t* data, uint32_t length) override;
    void Tick() override;
    virtual int StartForDevice(void* device, uint32_t endpoint);

    void SetCallbacks(StatusFunction status, TickFunction tick, void* user);

private:
    uint32_t Endpoint = 0;
    void* Device = nullptr;
    HalHandle* StatusPipe = nullptr;
    uint32_t PacketSize = 0;
    void* User = nullptr;
    StatusFunction Status = nullptr;
    TickFunction TickFn = nullptr;
};

// Loop operations used by the device families.
CUsbStatusPollLoop* UsbStatusPollLoop_Create();
void UsbStatusPollLoop_Destroy(CUsbStatusPollLoop* loop);
void UsbStatusPollLoop_SetCallbacks(CUsbStatusPollLoop* loop, CUsbStatusPollLoop::StatusFunction status,
                                    CUsbStatusPollLoop::TickFunction tick, void* user);
int UsbStatusPollLoop_Start(CUsbStatusPollLoop* loop, void* device, uint32_t endpoint);
void UsbStatusPollLoop_Stop(CUsbStatusPollLoop* loop);

// Status-callback registry that owns one loop.
class CDeviceStatePush {
public:
    using Function = void (*)(void* user, uint32_t length, uint8_t* data);
    CDeviceStatePush() = default;
    CDeviceStatePush(const CDeviceStatePush&) = delete;
    CDeviceStatePush& operator=(const CDeviceStatePush&) = delete;

    Function Status = nullptr;
    void* User = nullptr;
    CUsbStatusPollLoop Loop;
};

extern "C" {
OVIKUSB_API void* OvikUsbDeviceStatePush_CreateLoop();
OVIKUSB_API void OvikUsbDeviceStatePush_DestroyLoop(void* push);
OVIKUSB_API void OvikUsbDeviceStatePush_SetCallback(void* push, void (*function)(void*, uint32_t, uint8_t*), void* user);
OVIKUSB_API uint32_t OvikUsbDeviceStatePush_StartPoll(void* push, void* device);
OVIKUSB_API void OvikUsbDeviceStatePush_StopPoll(void* push);
OVIKUSB_API uint32_t OvikUsbDeviceStatePush_TriggerStatus(void* device);
}

class OVIKUSB_API COvikUsbDeviceStatePush : public COvikUsb {
public:
    COvikUsbDeviceStatePush();
    COvikUsbDeviceStatePush(const COvikUsbDeviceStatePush&) = delete;
    COvikUsbDeviceStatePush& operator=(const COvikUsbDeviceStatePush&) = delete;
    ~COvikUsbDeviceStatePush() override;
    void AddStatusCallback(void (*function)(void* user, uint32_t length, uint8_t* data), void* user);
    uint32_t ConnectAction() override;
    void DisconnectAction() override;
    void TriggerStatus();

private:
    void* Push;
};

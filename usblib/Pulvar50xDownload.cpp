#include "usblib/Pulvar50xDownload.h"

#include "usblib/DrevonRequests.h"
#include "usblib/LiveObjects.h"
#include "usblib/RiviviUsbApi.h"
#include "usblib/UsbStatus.h"

#include "usblib/StatusSharing.h"
#include "usblib/StimulusMemory.h"
#include "usblib/UsbBytes.h"
#include "usblib/UsbEnum.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// 1 when the A bit is set, else 2 for B, 3 for C, 0 for none.
uint32_t StateOf(bool a, bool b, bool c) { return a ? 1 : b ? 2 : c ? 3 : 0; }

void Append(uint32_t* list, uint32_t& count, uint32_t value)
{
    if (count < 32)
        list[count++] = value;
}

_pulvarstatus_t FirstEight(const uint8_t* p, const uint8_t* previous, uint32_t* word)
{
    _pulvarstatus_t s{};
    s.count = 8;
    for (uint32_t i = 0; i < 8; ++i) {
        const bool a = p[0] >> i & 1, b = p[1] >> i & 1, c = p[2] >> i & 1;
        s.state[i] = StateOf(a, b, c);
        if (word)
            *word |= s.state[i] << (2 * i);
        if (previous && (a != (previous[0] >> i & 1) || b != (previous[1] >> i & 1) || c != (previous[2] >> i & 1))) {
            Append(s.changed, s.changedCount, i);
            *word |= 1u << (24 + i);
        }
    }
    return s;
}

void StatusArrived(void* user, const uint8_t* data, uint32_t length)
{
    static_cast<CPulvarStatusPollLoop*>(user)->Decode(data, length);
}

LiveObjects<CPulvarStatusPollLoop> g_loops;

CPulvarStatusPollLoop* L(void* loop) { return g_loops.Find(loop); }

} // namespace

CPulvarStatusPollLoop::CPulvarStatusPollLoop() : BasePoll(new CUsbStatusPollLoop()) {}

CPulvarStatusPollLoop::~CPulvarStatusPollLoop()
{
    BasePoll->Stop();
    delete BasePoll;
}

void CPulvarStatusPollLoop::Decode(const uint8_t* p, uint32_t n)
{
    if (n < 4)
        return;
    uint32_t word = 0;
    _pulvarstatus_t s = FirstEight(p, PreviousFlags, &word);
    bool moduleChanged = false, extendedChanged = false;
    int moduleCount = 0;
    if (n > 4) {
        int item2 = 0, item3 = 0, item4 = 0;
        for (uint32_t pos = 4; pos < n;) {
            const uint32_t len = p[pos];
            if (len == 0)
                break;
            const uint8_t type = pos + 1 < n ? p[pos + 1] : 0;
            const uint32_t start = pos + 2;
            // Payload bytes are read only inside the packet.
            const uint32_t avail = start < n ? std::min(len >= 2 ? len - 2 : 0, n - start) : 0;
            const uint8_t* q = p + start;
            switch (type) {
            case 1:
                moduleCount = static_cast<int>(std::min<uint32_t>(avail, 9));
                for (int k = 0; k < moduleCount; ++k)
                    if (ModuleValues[k] != q[k]) {
                        ModuleValues[k] = q[k];
                        moduleChanged = true;
                    }
                break;
            case 2:
                item2 = avail >= 2 ? usbbytes::Le16(q) : avail == 1 ? q[0] : 0;
                break;
            case 3:
                item3 = avail ? q[0] : 0;
                break;
            case 4:
                item4 = avail ? q[0] : 0;
                break;
            case 5:
                for (uint32_t k = 0; k < std::min<uint32_t>(avail, 12); ++k) {
                    for (int half = 0; half < 2; ++half) {
                        const int shift = 4 * half;
                        const uint32_t trigger = 8 + 2 * k + half;
                        Append(s.state, s.count, StateOf(q[k] >> shift & 1, q[k] >> (shift + 1) & 1,
                                                         q[k] >> (shift + 2) & 1));
                        if (((q[k] ^ PreviousExtended[k]) >> shift & 7) != 0) {
                            Append(s.changed, s.changedCount, trigger);
                            extendedChanged = true;
                        }
                    }
                    PreviousExtended[k] = q[k];
                }
                break;
            default:
                break;
            }
            pos += len;
        }
        if (ItemCallback)
            ItemCallback(Context, item2, item3, item4);
    }
    const bool due = FirstNotification || (word & 0xFFFF) != (LastStateWord & 0xFFFF) || moduleChanged ||
                     extendedChanged || Force.load();
    if (due) {
        FirstNotification = 0;
        Force = 0;
        hal_PostUserMessage(Window, kPulvarStatusMessage - platform::kWmUser, word,
                            reinterpret_cast<intptr_t>(Context));
        if (StatusCallback)
            StatusCallback(Context, word, &s, moduleCount, ModuleValues);
    }
    LastStateWord = word;
    std::memcpy(PreviousFlags, p, 4);
}

_pulvarstatus_t PulvarDecodeQueriedStatus(const uint8_t* p, uint32_t received)
{
    _pulvarstatus_t s = FirstEight(p, nullptr, nullptr);
    if (received > 4 && received > 6) {
        const uint32_t len = p[4];
        for (uint32_t k = 0; k + 2 < len && k < 12 && 6 + k < std::min<uint32_t>(received, 64); ++k)
            for (int shift : {0, 4})
                Append(s.state, s.count, StateOf(p[6 + k] >> shift & 1, p[6 + k] >> (shift + 1) & 1,
                                                 p[6 + k] >> (shift + 2) & 1));
    }
    return s;
}

extern "C" {

void* Pulvar50xDownload_CreateLoop() { return g_loops.Add(new (std::nothrow) CPulvarStatusPollLoop()); }

void Pulvar50xDownload_DestroyLoop(void* loop)
{
    if (g_loops.Remove(loop))
        delete static_cast<CPulvarStatusPollLoop*>(loop);
}

void Pulvar50xDownload_Init(void* loop, void* window, PulvarStatusCallback status, PulvarItemCallback item,
                            void* context)
{
    CPulvarStatusPollLoop* l = L(loop);
    if (!l)
        return;
    l->Window = static_cast<platform::MessageWindow*>(window);
    l->StatusCallback = status;
    l->ItemCallback = item;
    l->Context = context;
    l->Initialised = 1;
    l->BasePoll->SetCallbacks(StatusArrived, nullptr, l);
}

uint32_t Pulvar50xDownload_StartPoll(void* loop, void* device)
{
    CPulvarStatusPollLoop* l = L(loop);
    if (!l)
        return usbstatus::kInvalidParameter;
    if (!l->Initialised)
        return 0;
    if (!l->BasePoll->IsRunning()) {
        l->LastStateWord = 0xFF;
        l->FirstNotification = 1;
        std::fill(l->ModuleValues, l->ModuleValues + 9, -1);
    }
    return static_cast<uint32_t>(l->BasePoll->StartForDevice(device, 0x81));
}

uint32_t Pulvar50xDownload_StopPoll(void* loop)
{
    CPulvarStatusPollLoop* l = L(loop);
    if (!l)
        return usbstatus::kInvalidParameter;
    l->BasePoll->Stop();
    return 0;
}

void Pulvar50xDownload_ForceStatusEvent(void* loop)
{
    if (CPulvarStatusPollLoop* l = L(loop))
        l->Force = 1;
}

} // extern "C"

// ---- CPulvar50xDownload --------------------------------------------------------------------

#define HANDLE GetDeviceHandle()

CPulvar50xDownload::CPulvar50xDownload(void* window, PulvarStatusCallback status, PulvarItemCallback item,
                                       void* context)
    : Loop(Pulvar50xDownload_CreateLoop())
{
    if (window || status || item) {
        try {
            InitStatusPoll(window, status, item, context);
        } catch (...) {
            Pulvar50xDownload_DestroyLoop(Loop);
            throw;
        }
    }
}

CPulvar50xDownload::CPulvar50xDownload() : CPulvar50xDownload(nullptr, nullptr, nullptr, nullptr) {}

CPulvar50xDownload::~CPulvar50xDownload() { Pulvar50xDownload_DestroyLoop(Loop); }

uint32_t CPulvar50xDownload::ConnectAction()
{
    EnableDownloadMode();
    Pulvar50xDownload_StartPoll(Loop, HANDLE);
    return 0;
}

void CPulvar50xDownload::DisconnectAction() { Pulvar50xDownload_StopPoll(Loop); }

void CPulvar50xDownload::InitStatusPoll(void* window, PulvarStatusCallback status, PulvarItemCallback item,
                                        void* context)
{
    // New handlers take effect from a fresh start of the poll.
    Pulvar50xDownload_StopPoll(Loop);
    Pulvar50xDownload_Init(Loop, window, status, item, context);
    if (IsConnected())
        Pulvar50xDownload_StartPoll(Loop, HANDLE);
}

void CPulvar50xDownload::ForceStatusEvent() { Pulvar50xDownload_ForceStatusEvent(Loop); }

_pulvarstatus_t CPulvar50xDownload::QueryTriggerstatus()
{
    uint8_t packet[64] = {};
    uint32_t received = 0;
    const uint32_t st = PULVAR50x_QueryTriggerstatus(HANDLE, packet, &received);
    const _pulvarstatus_t s = PulvarDecodeQueriedStatus(packet, st == 0 ? received : 0);
    Raise(st);
    return s;
}

void CPulvar50xDownload::SetupTrigger(unsigned int first, unsigned int count, unsigned int* channelMap,
                                      unsigned int* syncoutMap, unsigned int* word2)
{
    Raise(PULVAR50x_SetupTrigger(HANDLE, first, count, channelMap, syncoutMap, nullptr, nullptr, word2));
}

void CPulvar50xDownload::GetTrigger(unsigned int count, unsigned int* channelMap, unsigned int* syncoutMap,
                                    unsigned int* word2)
{
    Raise(PULVAR50x_GetTrigger(HANDLE, count, channelMap, syncoutMap, nullptr, nullptr, word2));
}

void CPulvar50xDownload::GetSweepCount(unsigned int count, unsigned int* first, unsigned int* second)
{
    Raise(PULVAR50x_GetSweepCount(HANDLE, count, first, second));
}

void CPulvar50xDownload::ResetStatus(unsigned int v) { Raise(PULVAR50x_ResetStatus(HANDLE, v)); }
unsigned int CPulvar50xDownload::GetMemoryUsageDAC(unsigned int ch)
{
    return Get([ch](void* h, uint32_t* v) { return PULVAR50x_GetMemoryUsage_DAC(h, ch, v); });
}
unsigned int CPulvar50xDownload::GetMemoryUsageSyncout(unsigned int ch)
{
    return Get([ch](void* h, uint32_t* v) { return PULVAR50x_GetMemoryUsage_Syncout(h, ch, v); });
}
void CPulvar50xDownload::ClearChannelData(unsigned int ch) { Raise(PULVAR50x_ClearChannelData(HANDLE, ch)); }
void CPulvar50xDownload::ClearSyncData(unsigned int ch) { Raise(PULVAR50x_ClearSyncData(HANDLE, ch)); }
void CPulvar50xDownload::SendChannelData(unsigned int ch, const unsigned short* a, const uint64_t* d, unsigned int n)
{
    Raise(PULVAR50x_SendChannelData(HANDLE, ch, a, d, n));
}
void CPulvar50xDownload::SendSyncData(unsigned int ch, const unsigned short* a, const uint64_t* d, unsigned int n)
{
    Raise(PULVAR50x_SendSyncData(HANDLE, ch, a, d, n));
}
void CPulvar50xDownload::EnableAutoReset() { Raise(PULVAR50x_EnableAutoReset(HANDLE)); }
void CPulvar50xDownload::DisableAutoReset() { Raise(PULVAR50x_DisableAutoReset(HANDLE)); }
void CPulvar50xDownload::SetupRetriggerMode(signed char t, RetriggerActionEnum a, RetriggerActionEnum b)
{
    Raise(PULVAR50x_SetupRetriggerMode(HANDLE, t, a, b));
}
void CPulvar50xDownload::SetupRetriggerMode(RetriggerActionEnum a, RetriggerActionEnum b) { SetupRetriggerMode(-1, a, b); }
void CPulvar50xDownload::EnableMultiFileMode(unsigned int v) { Raise(PULVAR50x_EnableMultiFileMode(HANDLE, v & 0xFFFF)); }
void CPulvar50xDownload::DisableMultiFileMode() { Raise(PULVAR50x_DisableMultiFileMode(HANDLE)); }
unsigned int CPulvar50xDownload::GetModuleCurrent(unsigned int module)
{
    uint32_t w[2] = {0, 0};
    Raise(PULVAR50x_GetModuleCurrent(HANDLE, module, w));
    return w[0];
}
int CPulvar50xDownload::GetModuleTemp(unsigned int module)
{
    uint32_t w[2] = {0, 0};
    Raise(PULVAR50x_GetModuleTemp(HANDLE, module, w));
    return static_cast<int>(w[0]);
}
void CPulvar50xDownload::SendSegmentDefine(unsigned int count, unsigned int* sizes)
{
    Raise(PULVAR50x_SegmentDefine(HANDLE, count, sizes));
}
void CPulvar50xDownload::SendSegmentSelect(unsigned int segment, Pulvar50xSegmentFlagsEnum flags)
{
    Raise(PULVAR50x_SegmentSelect(HANDLE, segment, flags));
}
void CPulvar50xDownload::SendSegmentStart(unsigned int first, unsigned int second, Pulvar50xSegmentFlagsEnum flags)
{
    Raise(PULVAR50x_SegmentStart(HANDLE, first, second, flags));
}
void CPulvar50xDownload::SetOutputMap(unsigned int* map) { Raise(PULVAR50x_SetOutputMap(HANDLE, map)); }

void CPulvar50xDownload::PrepareData(unsigned int channel, const int* amplitude, const uint64_t* duration, int count,
                                     PULVAR_DestinationEnum destination, unsigned char** data, int* dataLength,
                                     int** outAmplitude, uint64_t** outDuration, int* outCount)
{
    Raise(PulvarPrepareData(HANDLE, static_cast<int>(channel), amplitude, nullptr, duration, count, destination, 0,
                            data, dataLength, outAmplitude, nullptr, outDuration, outCount));
}

void CPulvar50xDownload::SendPreparedData(int ch, unsigned char* data, int length, PULVAR_DestinationEnum d)
{
    Raise(PulvarClearAndSendPreparedData(HANDLE, ch, data, length, d));
}

void CPulvar50xDownload::AppendPreparedData(int ch, unsigned char* data, int length, PULVAR_DestinationEnum d)
{
    Raise(PulvarAppendPreparedData(HANDLE, ch, data, length, d));
}

void CPulvar50xDownload::ClearChannelSendPreparedData(int ch, unsigned char* data, int length,
                                                      PULVAR_DestinationEnum d, bool clear)
{
    Raise(PulvarSendPreparedData(HANDLE, ch, data, length, d, clear));
}

void CPulvar50xDownload::FreePrepareData(unsigned char** data, int** amplitude, uint64_t** duration)
{
    PulvarFreePreparedData(data, amplitude, nullptr, duration);
}

void CPulvar50xDownload::LegacyBurnDacOffset() { Raise(Drevon_BurnDacOffset(HANDLE)); }

int CPulvar50xDownload::LegacyGetDacOffset(unsigned int channel)
{
    uint32_t offset = 0;
    Raise(RiviviUSB_GetDacOffset(HANDLE, channel, &offset));
    return static_cast<int>(offset);
}

void CPulvar50xDownload::LegacyResetDacOffset(unsigned int channel)
{
    Raise(Drevon_ResetDacOffset(HANDLE, static_cast<int>(channel)));
}

void CPulvar50xDownload::LegacySetDacOffset(unsigned int channel, int offset)
{
    Raise(Drevon_SetDacOffset(HANDLE, static_cast<int>(channel), offset));
}

/*
 * Declares the status poll as a plain object handled through C functions, and the device class
 * that puts such a poll behind an ordinary object interface. A packet goes into Decode, which
 * compares it with the state kept from earlier packets and reports through the callbacks or the
 * window stored in the same object. The C functions take the loop as an untyped pointer, and
 * CPulvar50xDownload keeps one such pointer as its own state. CPulvar50xDownloadBasic is the
 * abstract layer between, so callers can use the trigger and memory operations without naming the
 * concrete class.
 */
#pragma once
// Download mode of the Pulvar50x stimulus generators: patterns stored in the
// device memory and played on triggers, with a status poll that decodes the
// device's trigger status packets and reports changes.

#include "usblib/OvikUsbExport.h"
#include "usblib/Pulvar50x.h"
#include "usblib/Pulvar50xApi.h"
#include "platform/MessageWindow.h"

#include <atomic>
#include <cstdint>

// The forward declaration is enough while just a pointer is stored here; code that calls or
// deletes through BasePoll needs the full type.
class CUsbStatusPollLoop;

using PulvarStatusCallback = void (*)(void* context, unsigned int stateWord, _pulvarstatus_t* status, int moduleCount,
                                      int* moduleValues);
using PulvarItemCallback = void (*)(void* context, int item2, int item3, int item4);

// Message posted to the status window: wParam = state word, lParam = context.
constexpr uint32_t kPulvarStatusMessage = platform::kWmUser + 20;

// Keeps the delivery targets and the last seen packet state together, because a change can be
// recognised only against what the previous packet said.
class CPulvarStatusPollLoop {
public:
    CPulvarStatusPollLoop();
    // BasePoll is a raw pointer, so a copied object would refer to the same underlying poll as the
    // first one.
    CPulvarStatusPollLoop(const CPulvarStatusPollLoop&) = delete;
    CPulvarStatusPollLoop& operator=(const CPulvarStatusPollLoop&) = delete;
    virtual ~CPulvarStatusPollLoop();

    // Decodes one status packet and notifies when something changed.
    void Decode(const uint8_t* data, uint32_t length);

    // Atomic, so that a thread other than the polling one can set it without a lock.
    std::atomic<int32_t> Force{0};
    int32_t Initialised = 0;
    platform::MessageWindow* Window = nullptr;
    PulvarStatusCallback StatusCallback = nullptr;
    PulvarItemCallback ItemCallback = nullptr;
    void* Context = nullptr;
    // The remembered bytes start at zero, so by themselves they cannot tell "nothing received yet"
    // from a first packet full of zeros.
    uint8_t PreviousFlags[4] = {};
    uint8_t PreviousExtended[12] = {};
    int32_t ModuleValues[9] = {};
    uint8_t FirstNotification = 1;
    // Starts at 0xFF rather than 0, so a first state word of 0 already differs from the stored
    // one.
    uint32_t LastStateWord = 0xFF;
    // The one member without an initialiser here: the constructor has to set it before anything
    // reads it.
    CUsbStatusPollLoop* BasePoll;
};

// The trigger status of a packet's first bytes (and, for a queried packet, its one extended item).
_pulvarstatus_t PulvarDecodeQueriedStatus(const uint8_t* packet, uint32_t received);

extern "C" {
OVIKUSB_API void* Pulvar50xDownload_CreateLoop();
OVIKUSB_API void Pulvar50xDownload_DestroyLoop(void* loop);
// Takes the same window, callbacks and context as the class's InitStatusPoll; the context is
// untyped and is handed to both callbacks as their first argument.
OVIKUSB_API void Pulvar50xDownload_Init(void* loop, void* window, PulvarStatusCallback status, PulvarItemCallback item,
                                        void* context);
OVIKUSB_API uint32_t Pulvar50xDownload_StartPoll(void* loop, void* device);
OVIKUSB_API uint32_t Pulvar50xDownload_StopPoll(void* loop);
OVIKUSB_API void Pulvar50xDownload_ForceStatusEvent(void* loop);
}

// Exported with virtual methods, so their order of declaration fixes the vtable layout: inserting
// or moving one breaks client binaries that are not rebuilt.
class OVIKUSB_API CPulvar50xDownloadBasic : public CPulvar50xBasic {
public:
    CPulvar50xDownloadBasic() = default;
    // This layer has no data of its own, so copying the base part copies everything.
    // CPulvar50xDownload, which does hold a resource, deletes its copy operations.
    CPulvar50xDownloadBasic(const CPulvar50xDownloadBasic& other) : CPulvar50xBasic(other) {}
    ~CPulvar50xDownloadBasic() override = default;

    virtual void SetupTrigger(unsigned int first, unsigned int count, unsigned int* channelMap,
                              unsigned int* syncoutMap, unsigned int* word2) = 0;
    virtual void GetTrigger(unsigned int count, unsigned int* channelMap, unsigned int* syncoutMap,
                            unsigned int* word2) = 0;
    virtual void GetSweepCount(unsigned int count, unsigned int* first, unsigned int* second) = 0;
    virtual void ForceStatusEvent() = 0;
    virtual void ResetStatus(unsigned int value) = 0;
    virtual unsigned int GetMemoryUsageDAC(unsigned int channel) = 0;
    virtual unsigned int GetMemoryUsageSyncout(unsigned int output) = 0;
    virtual void ClearChannelData(unsigned int channel) = 0;
    virtual void ClearSyncData(unsigned int output) = 0;
    virtual void SendSyncData(unsigned int output, const unsigned short* amplitude, const uint64_t* duration,
                              unsigned int count) = 0;
    virtual void SendChannelData(unsigned int channel, const unsigned short* amplitude, const uint64_t* duration,
                                 unsigned int count) = 0;
    virtual void EnableAutoReset() = 0;
    virtual void DisableAutoReset() = 0;
    // The two overloads differ by the leading trigger number; the argument count alone selects
    // between them.
    virtual void SetupRetriggerMode(RetriggerActionEnum a, RetriggerActionEnum b) = 0;
    virtual void SetupRetriggerMode(signed char trigger, RetriggerActionEnum a, RetriggerActionEnum b) = 0;
};

class OVIKUSB_API CPulvar50xDownload : public CPulvar50xDownloadBasic {
public:
    CPulvar50xDownload(void* window, PulvarStatusCallback status, PulvarItemCallback item, void* context);
    // Takes no delivery targets; InitStatusPoll accepts the same four arguments as the other
    // constructor and can supply them later.
    CPulvar50xDownload();
    // Two objects must never destroy one poll loop twice: copies are refused.
    CPulvar50xDownload(const CPulvar50xDownload&) = delete;
    CPulvar50xDownload& operator=(const CPulvar50xDownload&) = delete;
    ~CPulvar50xDownload() override;

    // The connect and disconnect hooks are not declared in CPulvar50xDownloadBasic; they override
    // virtuals from further up the hierarchy.
    uint32_t ConnectAction() override;
    void DisconnectAction() override;
    void InitStatusPoll(void* window, PulvarStatusCallback status, PulvarItemCallback item, void* context);
    void ForceStatusEvent() override;
    _pulvarstatus_t QueryTriggerstatus();
    void SetupTrigger(unsigned int first, unsigned int count, unsigned int* channelMap, unsigned int* syncoutMap,
                      unsigned int* word2) override;
    void GetTrigger(unsigned int count, unsigned int* channelMap, unsigned int* syncoutMap,
                    unsigned int* word2) override;
    void GetSweepCount(unsigned int count, unsigned int* first, unsigned int* second) override;
    void ResetStatus(unsigned int value) override;
    unsigned int GetMemoryUsageDAC(unsigned int channel) override;
    unsigned int GetMemoryUsageSyncout(unsigned int output) override;
    void ClearChannelData(unsigned int channel) override;
    void ClearSyncData(unsigned int output) override;
    void SendChannelData(unsigned int channel, const unsigned short* amplitude, const uint64_t* duration,
                         unsigned int count) override;
    void SendSyncData(unsigned int output, const unsigned short* amplitude, const uint64_t* duration,
                      unsigned int count) override;
    void EnableAutoReset() override;
    void DisableAutoReset() override;
    // Both overloads are declared again on purpose of name lookup: overriding just one would hide
    // the other from callers that use this class directly.
    void SetupRetriggerMode(signed char trigger, RetriggerActionEnum a, RetriggerActionEnum b) override;
    void SetupRetriggerMode(RetriggerActionEnum a, RetriggerActionEnum b) override;
    void EnableMultiFileMode(unsigned int value);
    void DisableMultiFileMode();
    unsigned int GetModuleCurrent(unsigned int module);
    int GetModuleTemp(unsigned int module);
    void SendSegmentDefine(unsigned int count, unsigned int* sizes);
    void SendSegmentSelect(unsigned int segment, Pulvar50xSegmentFlagsEnum flags);
    void SendSegmentStart(unsigned int first, unsigned int second, Pulvar50xSegmentFlagsEnum flags);
    void SetOutputMap(unsigned int* map);
    // Results come back through pointers to pointers: the encoded bytes with their length, and an
    // amplitude and a duration array sharing one count. Pass these same three pointers to
    // FreePrepareData when done with them.
    void PrepareData(unsigned int channel, const int* amplitude, const uint64_t* duration, int count,
                     PULVAR_DestinationEnum destination, unsigned char** data, int* dataLength, int** outAmplitude,
                     uint64_t** outDuration, int* outCount);
    void SendPreparedData(int channel, unsigned char* data, int length, PULVAR_DestinationEnum destination);
    void AppendPreparedData(int channel, unsigned char* data, int length, PULVAR_DestinationEnum destination);
    void ClearChannelSendPreparedData(int channel, unsigned char* data, int length, PULVAR_DestinationEnum destination,
                                      bool clear);
    // Static, so prepared buffers can be released without a device object, even after the one that
    // prepared them is gone.
    static void FreePrepareData(unsigned char** data, int** amplitude, uint64_t** duration);
    void LegacyBurnDacOffset();
    int LegacyGetDacOffset(unsigned int channel);
    void LegacyResetDacOffset(unsigned int channel);
    void LegacySetDacOffset(unsigned int channel, int offset);

private:
    // Untyped, to match the loop argument of the C functions above.
    void* Loop;
};

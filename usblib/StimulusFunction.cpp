/*
 * Forwards stimulus calls to the generator's C functions with the handle of the attached device,
 * and passes the statuses of the query, trigger and data calls to ThrowCUsbExceptionOnError. The
 * getters share GetInt, which holds that call-and-check pattern. Pattern data takes one of two
 * routes: the caller prepares a buffer, sends it and frees it, or ClearChannel_PrepareAndSendData
 * does all three in one call. The status poll works on an opaque loop object that is created and
 * destroyed together with this object.
 */
#include "usblib/StimulusFunction.h"

#include "usblib/StimulusMemory.h"
#include "usblib/StimulusTransforms.h"

// Expands to a fresh GetDeviceHandle() call at every use, so no method here works with a handle
// remembered from an earlier call.
#define HANDLE GetDeviceHandle()

// The loop exists from construction on, so the poll methods can pass it along without testing for
// a first use.
CStimulusFunction::CStimulusFunction(COvikUsb* device) : COvikUsbFunction(device), Loop(Pulvar50xDownload_CreateLoop())
{
}

CStimulusFunction::~CStimulusFunction() { Pulvar50xDownload_DestroyLoop(Loop); }

// Calls f with the device handle and the address of a zeroed int, checks the status, then returns
// the int. A template parameter lets the per-channel getters pass lambdas that capture ch, which a
// plain function pointer could not take.
template <typename F>
int CStimulusFunction::GetInt(F f)
{
    int v = 0;
    ThrowCUsbExceptionOnError(f(HANDLE, &v));
    return v;
}

int CStimulusFunction::GetNumberOfAnalogChannels()
{
    // Signed and unsigned int may alias each other, so the function can write its unsigned result
    // straight into the int that GetInt owns.
    return GetInt([](void* h, int* v) { return PULVAR50x_GetNumberOfAnalogChannels(h, reinterpret_cast<uint32_t*>(v)); });
}
int CStimulusFunction::GetDACResolution()
{
    return GetInt([](void* h, int* v) { return PULVAR50x_GetDacResolution(h, reinterpret_cast<uint32_t*>(v)); });
}
unsigned int CStimulusFunction::GetTotalMemory()
{
    // The cast undoes the trip through int: a size above 2147483647 is negative inside GetInt and
    // gets its unsigned value back here.
    return static_cast<unsigned int>(
        GetInt([](void* h, int* v) { return PULVAR50x_GetTotalMemory(h, reinterpret_cast<uint32_t*>(v)); }));
}
unsigned int CStimulusFunction::GetAvailableMemory()
{
    return static_cast<unsigned int>(
        GetInt([](void* h, int* v) { return PULVAR50x_GetAvailableMemory(h, reinterpret_cast<uint32_t*>(v)); }));
}
int CStimulusFunction::GetVoltageRangeInMicroVolt(unsigned int ch)
{
    return GetInt([ch](void* h, int* v) { return PULVAR50x_GetVoltageRangeInMicroVolt(h, ch, v); });
}
int CStimulusFunction::GetVoltageResolutionInMicroVolt(unsigned int ch)
{
    return GetInt([ch](void* h, int* v) { return PULVAR50x_GetVoltageResolutionInMicroVolt(h, ch, v); });
}
int CStimulusFunction::GetCurrentRangeInNanoAmp(unsigned int ch)
{
    return GetInt([ch](void* h, int* v) { return PULVAR50x_GetCurrentRangeInNanoAmp(h, ch, v); });
}
int CStimulusFunction::GetCurrentResolutionInNanoAmp(unsigned int ch)
{
    return GetInt([ch](void* h, int* v) { return PULVAR50x_GetCurrentResolutionInNanoAmp(h, ch, v); });
}

void CStimulusFunction::SetupTrigger(unsigned int first, unsigned int count, unsigned int* channelMap,
                                     unsigned int* syncoutMap, unsigned int* word2)
{
    ThrowCUsbExceptionOnError(
        PULVAR50x_SetupTrigger(HANDLE, first, count, channelMap, syncoutMap, nullptr, nullptr, word2));
}

void CStimulusFunction::SendStart(unsigned int mask) { ThrowCUsbExceptionOnError(PULVAR50x_Start(HANDLE, mask)); }
void CStimulusFunction::SendStop(unsigned int mask, int option)
{
    ThrowCUsbExceptionOnError(PULVAR50x_Stop(HANDLE, mask, option));
}
void CStimulusFunction::ClearChannelData(unsigned int ch) { ThrowCUsbExceptionOnError(PULVAR50x_ClearChannelData(HANDLE, ch)); }
void CStimulusFunction::ClearSyncData(unsigned int ch) { ThrowCUsbExceptionOnError(PULVAR50x_ClearSyncData(HANDLE, ch)); }

void CStimulusFunction::PrepareData(int channel, const int* amplitude, const uint64_t* duration, int count,
                                    PULVAR_DestinationEnum destination, unsigned char** data, int* dataLength,
                                    int** outAmplitude, uint64_t** outDuration, int* outCount)
{
    // The two null arguments stand for sync values in and out, which this call doesn't offer.
    // Encoded data can be handed out even when the status is a failure, so the caller's pointers
    // may own memory after an exception.
    ThrowCUsbExceptionOnError(PulvarPrepareData(HANDLE, channel, amplitude, nullptr, duration, count, destination, 0,
                                                data, dataLength, outAmplitude, nullptr, outDuration, outCount));
}

void CStimulusFunction::SendPreparedData(int ch, unsigned char* data, int length, PULVAR_DestinationEnum d)
{
    ThrowCUsbExceptionOnError(PulvarClearAndSendPreparedData(HANDLE, ch, data, length, d));
}

void CStimulusFunction::AppendPreparedData(int ch, unsigned char* data, int length, PULVAR_DestinationEnum d)
{
    ThrowCUsbExceptionOnError(PulvarAppendPreparedData(HANDLE, ch, data, length, d));
}

void CStimulusFunction::ClearChannel_SendPreparedData(int ch, unsigned char* data, int length,
                                                      PULVAR_DestinationEnum d, bool clear)
{
    ThrowCUsbExceptionOnError(PulvarSendPreparedData(HANDLE, ch, data, length, d, clear));
}

void CStimulusFunction::PrepareAndSendData(unsigned int ch, const int* a, const uint64_t* d, int n,
                                           PULVAR_DestinationEnum dest)
{
    ClearChannel_PrepareAndSendData(ch, a, d, n, dest, true);
}

void CStimulusFunction::PrepareAndAppendData(unsigned int ch, const int* a, const uint64_t* d, int n,
                                             PULVAR_DestinationEnum dest)
{
    ClearChannel_PrepareAndSendData(ch, a, d, n, dest, false);
}

void CStimulusFunction::ClearChannel_PrepareAndSendData(unsigned int ch, const int* a, const uint64_t* d, int n,
                                                        PULVAR_DestinationEnum dest, bool clear)
{
    unsigned char* data = nullptr;
    int length = 0;
    // Keeps the status in a variable instead of throwing at once, because the buffer has to be
    // freed first.
    uint32_t st = PulvarPrepareData(HANDLE, static_cast<int>(ch), a, nullptr, d, n, dest, 0, &data, &length, nullptr,
                                    nullptr, nullptr, nullptr);
    if (st == 0)
        st = PulvarSendPreparedData(HANDLE, static_cast<int>(ch), data, length, dest, clear);
    // Runs on success and on failure alike: a failed encoding may still have allocated the buffer,
    // and a throw before this point would leak it.
    PulvarFreePreparedData(&data, nullptr, nullptr, nullptr);
    ThrowCUsbExceptionOnError(st);
}

void CStimulusFunction::FreePrepareData(unsigned char** data, int** amplitude, unsigned int** words,
                                        uint64_t** duration)
{
    // The words list goes into the slot for sync values; the cast is enough since the function
    // just frees the pointer and sets it to null.
    PulvarFreePreparedData(data, amplitude, reinterpret_cast<int**>(words), duration);
}

void CStimulusFunction::CreateSideband(const int* amplitude, const int* syncValues, const uint64_t* duration,
                                       int count, int** outAmplitude, uint64_t** outDuration, int* outCount,
                                       unsigned int holdA, unsigned int holdB, unsigned int holdC) const
{
    PulvarCreateSideband(GetDeviceHandle(), amplitude, syncValues, duration, count, outAmplitude, outDuration,
                         outCount, holdA, holdB, holdC);
}

void CStimulusFunction::FreeSideband(int** amplitude, uint64_t** duration) { PulvarFreeSideband(amplitude, duration); }

void CStimulusFunction::InitStatusPoll(PulvarStatusCallback status, PulvarItemCallback item, void* user) const
{
    // Can be const because the loop's state changes behind the pointer, while the pointer itself
    // stays the same.
    Pulvar50xDownload_Init(Loop, nullptr, status, item, user);
}

void CStimulusFunction::StartPoll() const { Pulvar50xDownload_StartPoll(Loop, GetDeviceHandle()); }
void CStimulusFunction::StopPoll() const { Pulvar50xDownload_StopPoll(Loop); }
void CStimulusFunction::ForceStatusEvent() const { Pulvar50xDownload_ForceStatusEvent(Loop); }

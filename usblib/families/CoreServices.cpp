#include "usblib/families/CoreServices.h"

#include "usblib/OvikUsbApi.h"
#include "usblib/UsbStatus.h"
#include "usblib/UsbTransport.h"
#include "usblib/VendorRequest.h"

namespace {
HalHandle* H(void* h) { return static_cast<HalHandle*>(h); }
} // namespace

uint32_t OvikUsb_VendorRequestOut(void* handle, uint8_t request, uint32_t value, uint32_t index, const void* buffer,
                                  uint32_t length)
{
    return hal_VendorRequestOut(H(handle), request, static_cast<uint16_t>(value), static_cast<uint16_t>(index), buffer,
                                length);
}

uint32_t OvikUsb_VendorRequestIn(void* handle, uint8_t request, uint32_t value, uint32_t index, void* buffer,
                                 uint32_t length, uint32_t* transferred)
{
    return hal_VendorRequestIn(H(handle), request, static_cast<uint16_t>(value), static_cast<uint16_t>(index), buffer,
                               length, transferred);
}

uint32_t OvikUsb_hal_OpenPipe(void* handle, uint32_t endpoint, void** pipe)
{
    if (!pipe)
        return usbstatus::kInvalidParameter;
    HalHandle* opened = nullptr;
    const uint32_t st = hal_OpenPipe(H(handle), static_cast<uint8_t>(endpoint), &opened);
    *pipe = st == 0 ? opened : nullptr;
    return st;
}

uint32_t OvikUsb_hal_WritePipe(void* pipe, const void* buffer, uint32_t length)
{
    return hal_WritePipe(H(pipe), buffer, length, nullptr);
}

uint32_t OvikUsb_hal_ReadPipe(void* pipe, void* buffer, uint32_t length, uint32_t* transferred)
{
    uint32_t n = length;
    const uint32_t st = hal_ReadPipe(H(pipe), buffer, &n, nullptr);
    if (transferred)
        *transferred = st == 0 ? n : 0;
    return st;
}

uint32_t OvikUsb_hal_ResetPipe(void* pipe) { return hal_ResetPipe(H(pipe)); }

uint32_t OvikUsb_hal_ClosePipe(void** pipe)
{
    if (!pipe || !*pipe)
        return usbstatus::kInvalidParameter;
    HalHandle* p = H(*pipe);
    const uint32_t st = hal_ClosePipe(&p);
    *pipe = p;
    return st;
}

const uint8_t* OvikUsb_hal_GetDeviceDescriptor(void* handle)
{
    if (!hal_IsObject(handle, kHalDevice) || !H(handle)->hasDescriptor)
        return nullptr;
    return H(handle)->descriptor;
}

uint32_t OvikUsb_GetNumDestinations(void* handle) { return dev_GetNumDestinations(handle); }
uint32_t OvikUsb_GetDestinationByPosition(void* handle, uint32_t position) { return dev_GetDestination(handle, position); }
uint32_t OvikUsb_GetDestinationByName(void* handle, const char* name) { return dev_GetDestinationByName(handle, name); }

uint32_t OvikUsb_GetDestinationNameByPosition(void* handle, uint32_t position, char* text, uint32_t size)
{
    return dev_GetDestinationName(handle, position, text, size);
}

uint32_t OvikUsb_GetDestinationName(void* handle, int destination, char* text, uint32_t size)
{
    return dev_GetDestinationNameOfCode(handle, destination, text, size);
}

uint32_t Pulvar50x_PrepareData(void* handle, int channel, const int* amplitudes, const int* syncValues,
                               const uint64_t* durations, int count, PULVAR_DestinationEnum destination,
                               uint32_t trailer, unsigned char** data, int* size, int** flatAmplitudes, int** flatSync,
                               uint64_t** flatDurations, int* flatCount)
{
    return PulvarPrepareData(handle, channel, amplitudes, syncValues, durations, count, destination, trailer, data, size,
                             flatAmplitudes, flatSync, flatDurations, flatCount);
}

uint32_t Pulvar50x_SendPreparedData(void* handle, int channel, const unsigned char* data, int size,
                                    PULVAR_DestinationEnum destination)
{
    return PulvarClearAndSendPreparedData(handle, channel, data, size, destination);
}

void Pulvar50x_FreePrepareData(unsigned char** data, int** amplitudes, int** sync, uint64_t** durations)
{
    PulvarFreePreparedData(data, amplitudes, sync, durations);
}

#include "usblib/VendorRequest.h"

#include "usblib/UsbBytes.h"
#include "usblib/UsbStatus.h"
#include "usblib/UsbTypes.h"

#include <atomic>

namespace {
std::atomic<uint32_t> g_lockTimeout{kRequestLockTimeoutMs};
}

uint32_t hal_SetRequestLockTimeout(uint32_t ms) { return g_lockTimeout.exchange(ms); }

void hal_BuildSetup(uint8_t setup[9], bool in, uint8_t request, uint16_t value, uint16_t index)
{
    setup[0] = 0;
    setup[1] = 0;
    setup[2] = in ? 0x82 : 0x02;
    setup[3] = 0;
    setup[4] = request;
    setup[5] = static_cast<uint8_t>(value);
    setup[6] = static_cast<uint8_t>(value >> 8);
    setup[7] = static_cast<uint8_t>(index);
    setup[8] = static_cast<uint8_t>(index >> 8);
}

uint32_t hal_SendVendorRequest(HalHandle* device, const uint8_t setup[9], void* buffer, uint32_t length,
                               uint32_t* transferred)
{
    if (transferred)
        *transferred = 0;
    if (!setup || (buffer == nullptr) != (length == 0))
        return usbstatus::kInvalidParameter;
    if (!hal_IsObject(device, kHalDevice))
        return usbstatus::kInvalidParameter;
    uint32_t n = 0;
    const uint32_t st = hal_IoControl(device, kIoctlVendorRequest, setup, 9, buffer, length, &n);
    if (transferred)
        *transferred = n;
    return st;
}

uint32_t hal_VendorRequestInUnlocked(HalHandle* device, uint8_t request, uint16_t value, uint16_t index,
                                     void* buffer, uint32_t length, uint32_t* transferred)
{
    uint8_t setup[9];
    hal_BuildSetup(setup, true, request, value, index);
    return hal_SendVendorRequest(device, setup, buffer, length, transferred);
}

uint32_t hal_VendorRequestOutUnlocked(HalHandle* device, uint8_t request, uint16_t value, uint16_t index,
                                      const void* buffer, uint32_t length)
{
    uint8_t setup[9];
    hal_BuildSetup(setup, false, request, value, index);
    // The data stage travels in the request's output buffer in both directions.
    return hal_SendVendorRequest(device, setup, const_cast<void*>(buffer), length, nullptr);
}

uint32_t hal_LockRequestMutex(HalHandle* device)
{
    if (!hal_IsObject(device, kHalDevice) || !device->requestMutex)
        return usbstatus::kInvalidParameter;
    return device->requestMutex->Lock(g_lockTimeout.load()) ? 0 : usbstatus::kMutexTimeout;
}

uint32_t hal_UnlockRequestMutex(HalHandle* device)
{
    if (!hal_IsObject(device, kHalDevice) || !device->requestMutex)
        return usbstatus::kInvalidParameter;
    device->requestMutex->Unlock();
    return 0;
}

uint32_t dev_RefineRequestStatus(HalHandle* device, uint32_t status, int in)
{
    const bool stalled = status == usbstatus::kStall;
    const bool silentOut = status == 0 && !in && device && device->cannotStall == 1;
    if (!stalled && !silentOut)
        return status;
    uint8_t answer[4] = {};
    uint32_t n = 0;
    const uint32_t q = hal_VendorRequestInUnlocked(device, 0x4E, 0x301, 0, answer, 4, &n);
    const uint32_t error = usbbytes::Le32(answer);
    if (q != 0)
        return status != 0 ? status : q;
    if (error == 0 && status != 0)
        return usbstatus::kLastErrorMismatch;
    return error;
}

uint32_t hal_VendorRequestIn(HalHandle* device, uint8_t request, uint16_t value, uint16_t index, void* buffer,
                             uint32_t length, uint32_t* transferred)
{
    if (transferred)
        *transferred = 0;
    uint32_t st = hal_LockRequestMutex(device);
    if (st != 0)
        return st;
    st = hal_VendorRequestInUnlocked(device, request, value, index, buffer, length, transferred);
    st = dev_RefineRequestStatus(device, st, 1);
    hal_UnlockRequestMutex(device);
    return st;
}

uint32_t hal_VendorRequestOut(HalHandle* device, uint8_t request, uint16_t value, uint16_t index,
                              const void* buffer, uint32_t length)
{
    uint32_t st = hal_LockRequestMutex(device);
    if (st != 0)
        return st;
    st = hal_VendorRequestOutUnlocked(device, request, value, index, buffer, length);
    st = dev_RefineRequestStatus(device, st, 0);
    hal_UnlockRequestMutex(device);
    return st;
}

uint32_t hal_GetCannotStallOutRequests(HalHandle* device, uint32_t* word)
{
    if (!hal_IsObject(device, kHalDevice) || !word)
        return usbstatus::kInvalidParameter;
    const uint16_t vendor = static_cast<uint16_t>(device->descriptor[8] | (device->descriptor[9] << 8));
    if (!device->hasDescriptor || vendor != OvikVendorId) {
        *word = 0;
        return 0;
    }
    if (hal_LockRequestMutex(device) != 0)
        return usbstatus::kMutexTimeout;
    uint8_t bytes[4] = {};
    uint32_t n = 0;
    const uint32_t st = hal_VendorRequestInUnlocked(device, 0x4E, 0x304, 0, bytes, 4, &n);
    hal_UnlockRequestMutex(device);
    const uint32_t answer = usbbytes::Le32(bytes);
    *word = (st != 0 || n < 4 || answer == 0xDEADBEEF) ? 0 : answer;
    return 0;
}

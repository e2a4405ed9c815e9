#pragma once
// Vendor requests on endpoint 0 and the device's cross-process request lock.

#include "usblib/UsbTransport.h"

#include <cstdint>

enum : uint32_t { kRequestLockTimeoutMs = 5000 };

// The driver's 9-byte set-up record of a vendor request.
void hal_BuildSetup(uint8_t setup[9], bool in, uint8_t request, uint16_t value, uint16_t index);

uint32_t hal_SendVendorRequest(HalHandle* device, const uint8_t setup[9], void* buffer, uint32_t length,
                               uint32_t* transferred);
uint32_t hal_VendorRequestInUnlocked(HalHandle* device, uint8_t request, uint16_t value, uint16_t index,
                                     void* buffer, uint32_t length, uint32_t* transferred);
uint32_t hal_VendorRequestOutUnlocked(HalHandle* device, uint8_t request, uint16_t value, uint16_t index,
                                      const void* buffer, uint32_t length);
uint32_t hal_VendorRequestIn(HalHandle* device, uint8_t request, uint16_t value, uint16_t index, void* buffer,
                             uint32_t length, uint32_t* transferred);
uint32_t hal_VendorRequestOut(HalHandle* device, uint8_t request, uint16_t value, uint16_t index,
                              const void* buffer, uint32_t length);

uint32_t hal_LockRequestMutex(HalHandle* device);
uint32_t hal_UnlockRequestMutex(HalHandle* device);
uint32_t hal_GetCannotStallOutRequests(HalHandle* device, uint32_t* word);

// The status to report for a request just sent, while the lock is still held.
uint32_t dev_RefineRequestStatus(HalHandle* device, uint32_t status, int in);

// Sets the lock wait (tests shorten it); returns the previous value.
uint32_t hal_SetRequestLockTimeout(uint32_t ms);

#pragma once
// The core's services under the names the instrument families call them by:
// vendor requests, pipes, the device descriptor, firmware destinations and
// the stimulus memory's prepared data. Each forwards to the core's own.

#include "usblib/LabelCalculator.h"
#include "usblib/OvikUsbExport.h"
#include "usblib/StimulusMemory.h"

#include <cstdint>

// The integer postfix calculator of the destination labels.
using RpnCalculator = LabelCalculator;

extern "C" {
// Value and index are cut to 16 bits.
OVIKUSB_API uint32_t OvikUsb_VendorRequestOut(void* handle, uint8_t request, uint32_t value, uint32_t index,
                                              const void* buffer, uint32_t length);
OVIKUSB_API uint32_t OvikUsb_VendorRequestIn(void* handle, uint8_t request, uint32_t value, uint32_t index,
                                             void* buffer, uint32_t length, uint32_t* transferred);

// Pipes of the open device's endpoints (low 8 bits: 0x01-0x0F OUT, 0x81-0x8F IN);
// reads and writes wait for their transfer.
OVIKUSB_API uint32_t OvikUsb_hal_OpenPipe(void* handle, uint32_t endpoint, void** pipe);
OVIKUSB_API uint32_t OvikUsb_hal_WritePipe(void* pipe, const void* buffer, uint32_t length);
OVIKUSB_API uint32_t OvikUsb_hal_ReadPipe(void* pipe, void* buffer, uint32_t length, uint32_t* transferred);
OVIKUSB_API uint32_t OvikUsb_hal_ResetPipe(void* pipe);
OVIKUSB_API uint32_t OvikUsb_hal_ClosePipe(void** pipe);
// The 18-byte device descriptor kept with the handle; null for no device.
OVIKUSB_API const uint8_t* OvikUsb_hal_GetDeviceDescriptor(void* handle);

OVIKUSB_API uint32_t OvikUsb_GetNumDestinations(void* handle);
OVIKUSB_API uint32_t OvikUsb_GetDestinationByPosition(void* handle, uint32_t position);
OVIKUSB_API uint32_t OvikUsb_GetDestinationByName(void* handle, const char* name);
OVIKUSB_API uint32_t OvikUsb_GetDestinationNameByPosition(void* handle, uint32_t position, char* text,
                                                          uint32_t size);
OVIKUSB_API uint32_t OvikUsb_GetDestinationName(void* handle, int destination, char* text, uint32_t size);

OVIKUSB_API uint32_t Pulvar50x_PrepareData(void* handle, int channel, const int* amplitudes, const int* syncValues,
                                           const uint64_t* durations, int count, PULVAR_DestinationEnum destination,
                                           uint32_t trailer, unsigned char** data, int* size, int** flatAmplitudes,
                                           int** flatSync, uint64_t** flatDurations, int* flatCount);
OVIKUSB_API uint32_t Pulvar50x_SendPreparedData(void* handle, int channel, const unsigned char* data, int size,
                                                PULVAR_DestinationEnum destination);
OVIKUSB_API void Pulvar50x_FreePrepareData(unsigned char** data, int** amplitudes, int** sync, uint64_t** durations);
}

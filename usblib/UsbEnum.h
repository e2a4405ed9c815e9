#pragma once
// Enumeration of the driver's devices, standard requests, endpoint and
// interface lookups, the hub stack's view of a device, and the library version.

#include "usblib/UsbTransport.h"

#include <string>
#include <vector>

struct HalInterfaceEnum {
    std::vector<std::string> paths; // the present devices when the walk began
    uint32_t next = 0;
};

HalInterfaceEnum* hal_OpenInterfaceEnum();
InterfacePath* hal_NextInterfacePath(HalInterfaceEnum* e); // null at the end
uint32_t hal_GetInterfacePath(HalInterfaceEnum* e, uint32_t index, InterfacePath** path);
void hal_CloseInterfaceEnum(HalInterfaceEnum* e);

uint32_t hal_GetDeviceDescriptor(HalHandle* device, uint8_t descriptor[18]);
uint8_t hal_GetNumConfigurations(HalHandle* device);
uint32_t hal_GetConfiguration(HalHandle* device, uint8_t* value);
uint32_t hal_GetConfigDescriptor(HalHandle* device, uint8_t index, uint8_t* buf, uint32_t length);
uint32_t hal_GetInterfaceDescriptor(HalHandle* device, uint8_t config, uint8_t intf, uint8_t alt, uint8_t out[9]);
uint32_t hal_GetEndpointDescriptor(HalHandle* device, uint8_t config, uint8_t intf, uint8_t alt, uint8_t ep,
                                   uint8_t out[7]);
uint32_t hal_GetStringDescriptor(HalHandle* device, uint16_t language, uint8_t index, uint8_t* buf,
                                 uint32_t length, uint32_t* returned);
uint32_t hal_GetAlternateSetting(HalHandle* device, uint8_t intf, uint8_t* setting);
uint32_t hal_SetAlternateSetting(HalHandle* device, uint8_t intf, uint8_t setting, int force);
uint32_t hal_SetConfiguration(HalHandle* device, uint8_t index);
uint32_t hal_ReleaseConfiguration(HalHandle* device);
uint32_t hal_GetStatus(HalHandle* device, uint16_t* status);
uint32_t hal_CyclePort(HalHandle* device);
uint32_t hal_GetDriverVersion(HalHandle* device, uint8_t* major, uint8_t* minor);
// operation 1 = wait, 2 = unlock, 8 = try
uint32_t hal_DriverLock(HalHandle* device, uint32_t operation, uint32_t mask);

uint32_t hal_ListEndpoints(HalHandle* device, uint8_t type, uint8_t direction, uint32_t* count, uint8_t* addresses,
                           uint32_t capacity);
uint32_t hal_FindInterfaceOfEndpoint(HalHandle* device, uint8_t endpoint, uint8_t* intf);

uint8_t hal_GetDeviceSpeed(HalHandle* device);            // 0xFF when not found
uint32_t hal_GetHostControllerVendorId(HalHandle* device); // 0 when not found
uint32_t hal_GetDllVersion(uint32_t* high, uint32_t* low);
// Posts WM_USER + offset to a message window (platform::MessageWindow); false for no window.
bool hal_PostUserMessage(void* window, uint32_t offset, uintptr_t wParam, intptr_t lParam);

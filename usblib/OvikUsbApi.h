#pragma once
// Flat C functions shared by every device of the family: connection,
// identification, versions, registers, memory and firmware transfers, the USB
// controller chip, serial-number transactions and the PIC controllers. Each
// takes the open device handle first and returns a status; none throws.

#include "usblib/OvikUsbExport.h"
#include "usblib/UsbTypes.h"

#include <cstdint>

struct DeviceId;

extern "C" {
using OvikUsbProgress = void (*)(void* user, uint32_t percent);

OVIKUSB_API void* OvikUsb_ConnectByIdentifier(const void* identifier, uint32_t* status, uint32_t lockMask);
OVIKUSB_API uint32_t OvikUsb_Disconnect(void* handle);

OVIKUSB_API uint32_t OvikUsb_GetIdent(void* handle, char* text, uint32_t size);
OVIKUSB_API uint32_t OvikUsb_GetHardwareRevision(void* handle, uint32_t* buf, int size);
OVIKUSB_API uint32_t OvikUsb_GetFirmwareVersion(void* handle, int destination, uint32_t* version);
OVIKUSB_API uint32_t OvikUsb_GetFlashSize(void* handle, int destination, uint32_t* size);
OVIKUSB_API uint32_t OvikUsb_GetConfig(void* handle, uint8_t config[512]);
OVIKUSB_API uint32_t OvikUsb_GetRequiredAlternateSettings(void* handle, uint32_t* out, int stream);
OVIKUSB_API uint32_t OvikUsb_GetSerialNumber(void* handle, char* text, int size);
OVIKUSB_API uint32_t OvikUsb_GetStringDescriptor(void* handle, uint8_t index, char* text, uint32_t size);
OVIKUSB_API uint32_t OvikUsb_GetDeviceId(void* handle, DeviceId* id);
OVIKUSB_API uint32_t OvikUsb_GetDLLVersion(int* high, int* low);
OVIKUSB_API uint32_t OvikUsb_GetDriverVersion(void* handle, uint8_t* major, uint8_t* minor);

OVIKUSB_API uint8_t OvikUsb_GetDeviceSpeed(void* handle);
OVIKUSB_API uint32_t OvikUsb_GetDeviceUsbReleaseNumber(void* handle, uint16_t* bcd);
OVIKUSB_API uint8_t OvikUsb_GetDeviceCapableSpeed(void* handle);
OVIKUSB_API uint32_t OvikUsb_IsDeviceHighSpeed(void* handle, uint8_t* out);
OVIKUSB_API uint32_t OvikUsb_IsDeviceHighSpeedCapable(void* handle, uint8_t* out);
OVIKUSB_API uint32_t OvikUsb_GetDeviceCannotStallOutRequests(void* handle, uint32_t* out);
OVIKUSB_API uint32_t OvikUsb_GetLastUSBError(void* handle, uint32_t* error);
OVIKUSB_API uint32_t Query_Uint32_by_Index(void* handle, int query, int index, uint32_t* out);
OVIKUSB_API uint32_t Query_Uint32(void* handle, int query, uint32_t* out);

OVIKUSB_API uint32_t OvikUsb_ReadRegister(void* handle, int addr, uint32_t* buf, int count);
OVIKUSB_API uint32_t OvikUsb_WriteRegister(void* handle, int addr, const uint32_t* buf, int count);
OVIKUSB_API uint32_t OvikUsb_ReadRegister32(void* handle, uint32_t addr, uint32_t* buf, int count);
OVIKUSB_API uint32_t OvikUsb_WriteRegister32(void* handle, uint32_t addr, const uint32_t* buf, int count);
OVIKUSB_API uint32_t OvikUsb_ReadRegisterTimeSlot(void* handle, int addr, uint32_t* buf, int count, uint32_t slot);
OVIKUSB_API uint32_t OvikUsb_WriteRegisterTimeSlot(void* handle, int addr, const uint32_t* buf, int count,
                                                   uint32_t slot);
OVIKUSB_API uint32_t OvikUsb_GetRivivi9UsbPort(void* handle, uint32_t* port);

OVIKUSB_API uint32_t OvikUsb_UploadBlock(void* handle, int index, int address, const void* data, int length);
OVIKUSB_API uint32_t OvikUsb_UploadConfig(void* handle, const uint8_t config[512]);
OVIKUSB_API uint32_t OvikUsb_UploadFirmware(void* handle, int index, const char* data, uint32_t size, int address,
                                            OvikUsbProgress progress, void* user);
OVIKUSB_API uint32_t OvikUsb_DownloadBlock(void* handle, int index, int address, void* data, int length);
OVIKUSB_API uint32_t OvikUsb_DownloadBlockEx(void* handle, int index, void* data, int length);
OVIKUSB_API uint32_t OvikUsb_SetDownloadBlockAddressEx(void* handle, int index, uint32_t address);
OVIKUSB_API uint32_t OvikUsb_EnterFlashmode(void* handle, int index);
OVIKUSB_API uint32_t OvikUsb_WriteEEPROM(void* handle, uint32_t start, uint32_t length);
OVIKUSB_API uint32_t OvikUsb_WriteFLASH(void* handle, int destination, uint32_t start, uint32_t length);
OVIKUSB_API uint32_t OvikUsb_ChangeSerialNumber(void* handle, const uint16_t text[10]);
OVIKUSB_API uint32_t OvikUsb_Coldstart(void* handle, int index);
OVIKUSB_API uint32_t OvikUsb_Start(void* handle, int channel, int flag, uint32_t value);
OVIKUSB_API uint32_t OvikUsb_Stop(void* handle, int channel, int flag, uint32_t value, int index);

OVIKUSB_API uint32_t Cypress_Fiforeset(void* handle, int endpoint);
OVIKUSB_API uint32_t Cypress_Inpktend(void* handle, int endpoint);
OVIKUSB_API uint32_t Cypress_SetEP2ISOINPKTS(void* handle, uint8_t value);
OVIKUSB_API uint32_t Cypress_BulkErase(void* handle, int sector);
OVIKUSB_API uint32_t Cypress_GetBulkEraseAvail(void* handle, uint32_t* out);
OVIKUSB_API uint32_t OvikUsb_Cypress_Firmware_Download(void* handle, uint32_t address, void* data, int size);
OVIKUSB_API uint32_t OvikUsb_Cypress_Firmware_Upload(void* handle, uint32_t address, const char* data, int size);
OVIKUSB_API uint32_t OvikUsb_Cypress_Firmware_Start(void* handle, uint32_t address);

OVIKUSB_API uint32_t OvikUsb_TxnGetSerialNumber(void* handle, uint32_t* serial);
OVIKUSB_API uint32_t OvikUsb_TxnSetSerialNumber(void* handle, uint32_t serial);
OVIKUSB_API uint32_t OvikUsb_TxnTestMemoryWrite(void* handle, int address, uint32_t* result);
OVIKUSB_API uint32_t OvikUsb_TxnTestMemoryReadAndCheck(void* handle, int address, uint32_t* result);

OVIKUSB_API uint32_t OvikUsb_PicReadAdc(void* handle, int pic, int channel, int index, uint32_t* value);
OVIKUSB_API uint32_t Pic2_SetTransformer(void* handle, int n, int setting);
OVIKUSB_API uint32_t Pic_EnterRelaymode(void* handle);

OVIKUSB_API uint32_t OvikUsb_Usb_MultibootSelectImage(void* handle, int image);
} // extern "C"

// Internal operations behind the device classes.
uint32_t dev_GetHeadstagePresent(void* handle, int headstage, uint32_t* out);
uint32_t dev_GetHeadstageActive(void* handle, int headstage, uint32_t* out);
uint32_t dev_RescanHeadstage(void* handle, int headstage);
uint32_t dev_GetHeadstageId(void* handle, uint32_t headstage, uint32_t* id);
uint32_t dev_MultibootGetImageId(void* handle, int image, char* text, int size);
uint32_t dev_MultibootGetSelectedImage(void* handle, uint32_t* image);
uint32_t dev_MultibootGetCypressImageId(void* handle, int image, uint32_t* id);

uint32_t dev_GetNumDestinations(void* handle);
uint32_t dev_GetDestination(void* handle, uint32_t index);
uint32_t dev_GetDestinationName(void* handle, uint32_t index, char* text, uint32_t size);
uint32_t dev_GetDestinationNameOfCode(void* handle, int code, char* text, uint32_t size);
uint32_t dev_GetDestinationByName(void* handle, const char* name);
uint32_t dev_GetTargetAddress(void* handle, int destination, uint32_t* address);
uint32_t dev_GetDestinationSerialNumber(void* handle, int destination, char* text, int size);
uint32_t dev_SetDestinationSerialNumber(void* handle, int destination, const char* text, int size);
uint32_t dev_GetXilinxFlashOffset(void* handle, int destination, uint32_t* offset);
uint32_t dev_GetXilinxFlashReadCommand(void* handle, int destination, uint32_t* command);

uint32_t dev_ListEndpoints(void* handle, uint8_t type, uint8_t direction, uint32_t* count, uint8_t* addresses,
                           uint32_t capacity);
uint32_t dev_FindInterfaceOfEndpoint(void* handle, uint8_t endpoint, uint8_t* intf);

// The PLIX 2 board access library: finds the interface units (volumes labelled
// "YELM PLIX2" whose register file answers), groups them into devices by device serial
// number, reads each unit's identity and calibration from its EEPROM, and gives access to
// the EEPROM and to acquisition sessions (PLIX2DeviceHandle.h). Every call returns a
// status code whose text PLIX2Service_StatusText gives. The service and its device list
// are used from one thread at a time.
#pragma once

#include <cstdint>

constexpr int PLIX2_SERVICE_EEPROM_BLOCK_SIZE = 64;

struct PLIX2ServiceToken;
using PLIX2ServiceHandle = PLIX2ServiceToken*;
class PLIX2DeviceHandle;

// Creates the service unless it exists and returns a new handle to it; 34 out of memory.
int PLIX2Service_Open(PLIX2ServiceHandle* handle, int flag);
// Frees every device, unit and session. 4 (and nothing freed) while a device handle's
// transfer thread exists; a null or unknown handle does nothing.
int PLIX2Service_Close(PLIX2ServiceHandle handle);
void PLIX2Service_GetVersion(PLIX2ServiceHandle handle, int* major, int* minor, char* text,
                             int capacity);
// Rebuilds the device list from the volumes; 4 while a transfer thread exists.
int PLIX2Service_Scan(PLIX2ServiceHandle handle);
int PLIX2Service_GetDeviceCount(PLIX2ServiceHandle handle, int* count);
// state: the device state (0 complete, 1 complete and open, 3 a unit's information is not
// valid, 4 units missing, 5 a unit index found twice or out of range); name: the serial.
int PLIX2Service_GetDeviceInfo(PLIX2ServiceHandle handle, int device, int* state, char* name,
                               int capacity);
int PLIX2Service_OpenDevice(PLIX2ServiceHandle handle, int device, int frames,
                            PLIX2DeviceHandle** deviceHandle);
// Stops the handle's thread, closes its session and frees it. 4 when the thread does not
// end within its bounded wait: the handle then stays valid and may be closed again.
int PLIX2Service_CloseDevice(PLIX2DeviceHandle* deviceHandle);
int PLIX2Service_GetUnitCount(PLIX2ServiceHandle handle, int device, int* count);
int PLIX2Service_GetUnitState(PLIX2ServiceHandle handle, int device, int unit, int* state);
int PLIX2Service_GetUnitVersions(PLIX2ServiceHandle handle, int device, int unit, int* firmware,
                                 int* fpga);
int PLIX2Service_SetEepromUnlock(PLIX2ServiceHandle handle, int device, int unit, bool on);
int PLIX2Service_ReadEeprom(PLIX2ServiceHandle handle, int device, int unit, int address,
                            int count, uint8_t* data);
int PLIX2Service_WriteEeprom(PLIX2ServiceHandle handle, int device, int unit, int address,
                             int count, const uint8_t* data);
// For a unit outside the device list: root is the volume's root path. The volume must
// carry the interface's label and answer with the interface's command signature (else 5).
int PLIX2Service_WriteEepromDirect(const char* root, int address, int count,
                                   const uint8_t* data);
void PLIX2Service_StatusText(int code, char* text, int capacity);
void PLIX2Service_Wait(double seconds);

// The codes the driver binding compares against.
int PLIX2Service_StatusNotAvailable();
int PLIX2Service_StatusInputOverflow();
int PLIX2Service_StatusCommunicationError();

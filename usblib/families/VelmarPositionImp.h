#pragma once
// Two thin devices on command request 0x4A, both of kind 2: the Velmar
// coating device's numbered command words (value 0x1401, the command number
// in the index) and the PositionImp device's radio frequency, unit identity,
// connect request and indexed device list (group 0x30). Every value is a
// 32-bit little-endian word; the members record their status (checked style).

#include "usblib/OvikUsb.h"
#include "usblib/OvikUsbExport.h"

#include <cstdint>

namespace velmar {
constexpr uint16_t kCommand = 0x1401;
constexpr uint16_t kConnectImp = 0x3000, kRFFrequency = 0x3001, kDeviceList = 0x3002, kImpId = 0x3003;
} // namespace velmar

extern "C" {
OVIKUSB_API uint32_t Velmar_GetCommand(void* h, uint16_t command, uint32_t* value);
OVIKUSB_API uint32_t Velmar_SetCommand(void* h, uint16_t command, uint32_t value);

// Writing asks the device to connect to the unit; reading gives the unit connected.
OVIKUSB_API uint32_t PositionImp_ConnectImp(void* h, uint32_t value);
OVIKUSB_API uint32_t PositionImp_ConnectedImp(void* h, uint32_t* value);
OVIKUSB_API uint32_t PositionImp_SetRFFrequency(void* h, int32_t value);
OVIKUSB_API uint32_t PositionImp_GetRFFrequency(void* h, int32_t* value);
// The list index travels in the index field, modulo 65536.
OVIKUSB_API uint32_t PositionImp_SetDeviceList(void* h, int32_t index, uint32_t value);
OVIKUSB_API uint32_t PositionImp_GetDeviceList(void* h, int32_t index, uint32_t* value);
OVIKUSB_API uint32_t PositionImp_SetImpId(void* h, uint32_t value);
OVIKUSB_API uint32_t PositionImp_GetImpId(void* h, uint32_t* value);
}

class OVIKUSB_API CVelmarDevice : public COvikUsb {
public:
    CVelmarDevice();
    CVelmarDevice(const CVelmarDevice&) = default;
    ~CVelmarDevice() override;

    unsigned GetCommand(unsigned short command);
    void SetCommand(unsigned short command, unsigned value);
};

class OVIKUSB_API CPositionImpDevice : public COvikUsb {
public:
    CPositionImpDevice();
    CPositionImpDevice(const CPositionImpDevice&) = default;
    ~CPositionImpDevice() override;

    void ConnectImp(unsigned value);
    unsigned ConnectedImp();
    void SetRFFrequency(int value);
    int GetRFFrequency();
    void SetDeviceList(int index, unsigned value);
    unsigned GetDeviceList(int index);
    void SetImpId(unsigned value);
    unsigned GetImpId();
};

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

// The PositionImp device's own words: writer, reader, command, type, member
// type. Writing ConnectImp asks the device to connect to the unit; reading
// ConnectedImp gives the unit connected.
#define POSITIONIMP_WORD_ROWS(X)                                                    \
    X(ConnectImp, ConnectedImp, velmar::kConnectImp, uint32_t, unsigned)             \
    X(SetRFFrequency, GetRFFrequency, velmar::kRFFrequency, int32_t, int)            \
    X(SetImpId, GetImpId, velmar::kImpId, uint32_t, unsigned)

extern "C" {
OVIKUSB_API uint32_t Velmar_GetCommand(void* h, uint16_t command, uint32_t* value);
OVIKUSB_API uint32_t Velmar_SetCommand(void* h, uint16_t command, uint32_t value);

#define POSITIONIMP_WORD_DECL(Writer, Reader, Command, T, M)         \
    OVIKUSB_API uint32_t PositionImp_##Writer(void* h, T value); \
    OVIKUSB_API uint32_t PositionImp_##Reader(void* h, T* value);
POSITIONIMP_WORD_ROWS(POSITIONIMP_WORD_DECL)
#undef POSITIONIMP_WORD_DECL
// The list index travels in the index field, modulo 65536.
OVIKUSB_API uint32_t PositionImp_SetDeviceList(void* h, int32_t index, uint32_t value);
OVIKUSB_API uint32_t PositionImp_GetDeviceList(void* h, int32_t index, uint32_t* value);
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

#define POSITIONIMP_WORD_MEMBERS(Writer, Reader, Command, T, M) \
    void Writer(M value);                                       \
    M Reader();
    POSITIONIMP_WORD_ROWS(POSITIONIMP_WORD_MEMBERS)
#undef POSITIONIMP_WORD_MEMBERS
    void SetDeviceList(int index, unsigned value);
    unsigned GetDeviceList(int index);
};

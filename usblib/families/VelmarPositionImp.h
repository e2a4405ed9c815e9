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

// The indexed words of both devices: export prefix, name, command, index
// type, member index type. The index travels in the index field, modulo
// 65536: the Velmar device's command number, the PositionImp device's list
// entry.
#define VELMAR_INDEXED_ROWS(X) X(Velmar, CVelmarDevice, Command, velmar::kCommand, uint16_t, unsigned short)
#define POSITIONIMP_INDEXED_ROWS(X) X(PositionImp, CPositionImpDevice, DeviceList, velmar::kDeviceList, int32_t, int)

extern "C" {
#define VELMAR_INDEXED_DECL(Prefix, Class, Name, Command, I, M)                 \
    OVIKUSB_API uint32_t Prefix##_Get##Name(void* h, I index, uint32_t* value); \
    OVIKUSB_API uint32_t Prefix##_Set##Name(void* h, I index, uint32_t value);
VELMAR_INDEXED_ROWS(VELMAR_INDEXED_DECL)
POSITIONIMP_INDEXED_ROWS(VELMAR_INDEXED_DECL)
#undef VELMAR_INDEXED_DECL

#define POSITIONIMP_WORD_DECL(Writer, Reader, Command, T, M)         \
    OVIKUSB_API uint32_t PositionImp_##Writer(void* h, T value); \
    OVIKUSB_API uint32_t PositionImp_##Reader(void* h, T* value);
POSITIONIMP_WORD_ROWS(POSITIONIMP_WORD_DECL)
#undef POSITIONIMP_WORD_DECL
}

class OVIKUSB_API CVelmarDevice : public COvikUsb {
public:
    CVelmarDevice();
    CVelmarDevice(const CVelmarDevice&) = default;
    ~CVelmarDevice() override;

#define VELMAR_INDEXED_MEMBERS(Prefix, Class, Name, Command, I, M) \
    unsigned Get##Name(M index);                                   \
    void Set##Name(M index, unsigned value);
    VELMAR_INDEXED_ROWS(VELMAR_INDEXED_MEMBERS)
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
    POSITIONIMP_INDEXED_ROWS(VELMAR_INDEXED_MEMBERS)
#undef VELMAR_INDEXED_MEMBERS
};

#pragma once
// The electrode cleaning and coating accessories of the array system. Each
// quantity is one 32-bit little-endian word behind command request 0x4A of
// group 0x0E (index 0); Start and Stop write the running flag's command with
// index 1 and 0 and no data. The members record their status (checked style).

#include "usblib/OvikUsb.h"
#include "usblib/OvikUsbExport.h"

#include <cstdint>

// Read-write quantities: name, command value, member type.
#define RIVIVICLEAN_READ_WRITE_ROWS(X) \
    X(Slope, 0x0E02, uint32_t) X(Cycles, 0x0E03, uint32_t) X(MinVoltage, 0x0E04, int32_t) X(MaxVoltage, 0x0E05, int32_t)
#define RIVIVICLEAN_READ_ROWS(X) X(OutputVoltage, 0x0E06, int32_t) X(Cycle, 0x0E07, int32_t)

#define RIVIVICOAT_READ_WRITE_ROWS(X)                                                                      \
    X(Slope, 0x0E82, int32_t) X(Duration, 0x0E83, uint32_t) X(MaxCurrent, 0x0E84, uint32_t)                 \
    X(OffsetCurrent, 0x0E85, int32_t) X(PauseDuration, 0x0E88, uint32_t) X(Cycles, 0x0E8A, uint32_t)
#define RIVIVICOAT_READ_ROWS(X)                                                                            \
    X(OutputCurrent, 0x0E86, int32_t) X(TimeInPlateau, 0x0E87, int32_t) X(TimeInPause, 0x0E89, int32_t)     \
    X(CurrentCycle, 0x0E8B, int32_t)

namespace cleancoat {
constexpr uint16_t kCleanRunning = 0x0E01, kCoatRunning = 0x0E81;
}

extern "C" {
#define RIVIVICLEANCOAT_GET_DECL(Prefix, Name, Command, T) OVIKUSB_API uint32_t Prefix##Get##Name(void* h, uint32_t* value);
#define RIVIVICLEANCOAT_SET_DECL(Prefix, Name, Command, T) OVIKUSB_API uint32_t Prefix##Set##Name(void* h, uint32_t value);
#define RIVIVICLEAN_GET_DECL(Name, Command, T) RIVIVICLEANCOAT_GET_DECL(RiviviClean_, Name, Command, T)
#define RIVIVICLEAN_SET_DECL(Name, Command, T) RIVIVICLEANCOAT_SET_DECL(RiviviClean_, Name, Command, T)
#define RIVIVICOAT_GET_DECL(Name, Command, T) RIVIVICLEANCOAT_GET_DECL(RiviviCoat_, Name, Command, T)
#define RIVIVICOAT_SET_DECL(Name, Command, T) RIVIVICLEANCOAT_SET_DECL(RiviviCoat_, Name, Command, T)
RIVIVICLEAN_READ_WRITE_ROWS(RIVIVICLEAN_GET_DECL)
RIVIVICLEAN_READ_WRITE_ROWS(RIVIVICLEAN_SET_DECL)
RIVIVICLEAN_READ_ROWS(RIVIVICLEAN_GET_DECL)
RIVIVICOAT_READ_WRITE_ROWS(RIVIVICOAT_GET_DECL)
RIVIVICOAT_READ_WRITE_ROWS(RIVIVICOAT_SET_DECL)
RIVIVICOAT_READ_ROWS(RIVIVICOAT_GET_DECL)
#undef RIVIVICLEAN_GET_DECL
#undef RIVIVICLEAN_SET_DECL
#undef RIVIVICOAT_GET_DECL
#undef RIVIVICOAT_SET_DECL
#undef RIVIVICLEANCOAT_GET_DECL
#undef RIVIVICLEANCOAT_SET_DECL

// The running flag: non-zero while a run goes on.
OVIKUSB_API uint32_t RiviviClean_IsRunning(void* h, uint32_t* value);
OVIKUSB_API uint32_t RiviviClean_Start(void* h);
OVIKUSB_API uint32_t RiviviClean_Stop(void* h);
OVIKUSB_API uint32_t RiviviCoat_IsRunning(void* h, uint32_t* value);
OVIKUSB_API uint32_t RiviviCoat_Start(void* h);
OVIKUSB_API uint32_t RiviviCoat_Stop(void* h);
}

class OVIKUSB_API CRiviviCleanDevice : public COvikUsb {
public:
    CRiviviCleanDevice();
    CRiviviCleanDevice(const CRiviviCleanDevice&) = default;
    ~CRiviviCleanDevice() override;
    DeviceEnum GetDeviceEnum() override;

    bool IsRunning();
    void Start();
    void Stop();
#define RIVIVICLEAN_MEMBER_GET(Name, Command, T) T Get##Name();
#define RIVIVICLEAN_MEMBER_SET(Name, Command, T) void Set##Name(T value);
    RIVIVICLEAN_READ_WRITE_ROWS(RIVIVICLEAN_MEMBER_GET)
    RIVIVICLEAN_READ_WRITE_ROWS(RIVIVICLEAN_MEMBER_SET)
    RIVIVICLEAN_READ_ROWS(RIVIVICLEAN_MEMBER_GET)
#undef RIVIVICLEAN_MEMBER_GET
#undef RIVIVICLEAN_MEMBER_SET
};

class OVIKUSB_API CRiviviCoatDevice : public COvikUsb {
public:
    CRiviviCoatDevice();
    CRiviviCoatDevice(const CRiviviCoatDevice&) = default;
    ~CRiviviCoatDevice() override;
    DeviceEnum GetDeviceEnum() override;

    bool IsRunning();
    void Start();
    void Stop();
#define RIVIVICOAT_MEMBER_GET(Name, Command, T) T Get##Name();
#define RIVIVICOAT_MEMBER_SET(Name, Command, T) void Set##Name(T value);
    RIVIVICOAT_READ_WRITE_ROWS(RIVIVICOAT_MEMBER_GET)
    RIVIVICOAT_READ_WRITE_ROWS(RIVIVICOAT_MEMBER_SET)
    RIVIVICOAT_READ_ROWS(RIVIVICOAT_MEMBER_GET)
#undef RIVIVICOAT_MEMBER_GET
#undef RIVIVICOAT_MEMBER_SET
};

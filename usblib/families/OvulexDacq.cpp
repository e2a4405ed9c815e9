#include "usblib/families/OvulexDacq.h"

#include "usblib/families/FamilyConventions.h"

#include <new>
#include <vector>

// ---- COvulexDacq ------------------------------------------------------------------

COvulexDacq::COvulexDacq()
    : OwnsLoop(true), Loop(static_cast<COvulexStatusPollLoop*>(Ovulex_CreateLoop(nullptr, nullptr)))
{
    if (!Loop)
        throw std::bad_alloc();
}

COvulexDacq::COvulexDacq(COvulexStatusPollLoop* loop) : OwnsLoop(false), Loop(loop) {}

COvulexDacq::~COvulexDacq()
{
    if (OwnsLoop)
        Ovulex_DestroyLoop(Loop);
}

DeviceEnum COvulexDacq::GetDeviceEnum() { return static_cast<DeviceEnum>(family::DeviceKindOf("COvulexDacq")); }

uint32_t COvulexDacq::ConnectAction()
{
    if (OwnsLoop)
        Ovulex_StartPoll(Loop, GetDeviceHandle());
    return 0;
}

void COvulexDacq::DisconnectAction()
{
    if (OwnsLoop)
        Ovulex_StopPoll(Loop);
}

#define CLAMPAMP_DACQ_GET(Member, Export, T)                                  \
    T COvulexDacq::Member()                                                   \
    {                                                                         \
        T v = 0;                                                              \
        ThrowCUsbExceptionOnError(Export(GetDeviceHandle(), &v));             \
        return v;                                                             \
    }
#define CLAMPAMP_DACQ_SET(Member, Export, T) \
    void COvulexDacq::Member(T value) { ThrowCUsbExceptionOnError(Export(GetDeviceHandle(), value)); }

CLAMPAMP_DACQ_GET(GetSimulation, ClampAmp_GetSimulation, uint32_t)
CLAMPAMP_DACQ_SET(SetSimulation, ClampAmp_SetSimulation, uint32_t)
CLAMPAMP_DACQ_SET(SetRecordingNumber, ClampAmp_SetRecordingNumber, uint32_t)
CLAMPAMP_DACQ_GET(GetClampAmpSerialNumber, ClampAmp_GetSerialNumber, uint32_t)
CLAMPAMP_DACQ_GET(GetConfigurationBits, ClampAmp_GetConfiguration, uint32_t)
CLAMPAMP_DACQ_GET(GetAllDigout, ClampAmp_GetAllDigout, uint32_t)
CLAMPAMP_DACQ_SET(SetAllDigout, ClampAmp_SetAllDigout, uint32_t)
CLAMPAMP_DACQ_GET(GetUpdateDisplay, ClampAmp_GetUpdateDisplay, int32_t)

int32_t COvulexDacq::GetRecordingNumber()
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(ClampAmp_GetRecordingNumber(GetDeviceHandle(), &v));
    return static_cast<int32_t>(v);
}

#define CLAMPAMP_DACQ_READ(Name, Command, T) CLAMPAMP_DACQ_GET(Get##Name, ClampAmp_Get##Name, T)
#define CLAMPAMP_DACQ_PAIR(Name)                            \
    CLAMPAMP_DACQ_GET(Get##Name, ClampAmp_Get##Name, int32_t) \
    CLAMPAMP_DACQ_SET(Set##Name, ClampAmp_Set##Name, int32_t)
CLAMPAMP_DACQ_READ(ResistanceC, 0, int32_t)
CLAMPAMP_DACQ_READ(ResistanceV, 0, int32_t)
CLAMPAMP_DACQ_READ(CapacityC, 0, int32_t)
CLAMPAMP_DACQ_READ(CapacityV, 0, int32_t)
CLAMPAMP_DACQ_READ(CapacityX, 0, int32_t)
CLAMPAMP_DACQ_READ(UV, 0, int32_t)
CLAMPAMP_DACQ_READ(UC, 0, int32_t)
CLAMPAMP_DACQ_READ(IC, 0, int32_t)
CLAMPAMP_DACQ_READ(NUV_MS, 0, int32_t)
CLAMPAMP_DACQ_READ(NUC_MS, 0, int32_t)
CLAMPAMP_DACQ_READ(NIC_MS, 0, int32_t)
CLAMPAMP_DACQ_PAIR(UClamp)
CLAMPAMP_DACQ_PAIR(IClamp)
CLAMPAMP_DACQ_PAIR(PGain)
CLAMPAMP_DACQ_PAIR(IGain)
CLAMPAMP_DACQ_PAIR(XGain)
CLAMPAMP_DACQ_PAIR(Filter)
CLAMPAMP_DACQ_PAIR(UVOffset)
CLAMPAMP_DACQ_PAIR(UCOffset)
CLAMPAMP_DACQ_PAIR(ICOffset)
CLAMPAMP_DACQ_PAIR(CrossTalkOffset)
CLAMPAMP_DACQ_PAIR(CrossTalkOptimum)
CLAMPAMP_DACQ_PAIR(Screen)
#define CLAMPAMP_DACQ_EMU(Name, Command, T)                    \
    CLAMPAMP_DACQ_GET(Emu_Get##Name, ClampAmp_Emu_Get##Name, T) \
    CLAMPAMP_DACQ_SET(Emu_Set##Name, ClampAmp_Emu_Set##Name, T)
CLAMPAMP_EMULATOR_ROWS(CLAMPAMP_DACQ_EMU)
#undef CLAMPAMP_DACQ_EMU
#undef CLAMPAMP_DACQ_PAIR
#undef CLAMPAMP_DACQ_READ
#undef CLAMPAMP_DACQ_GET
#undef CLAMPAMP_DACQ_SET

bool COvulexDacq::GetConfigurationBit(uint16_t bit)
{
    uint8_t b = 0;
    ThrowCUsbExceptionOnError(ClampAmp_GetConfigurationBit(GetDeviceHandle(), bit, &b));
    return b != 0;
}

void COvulexDacq::SetConfigurationBit(uint16_t bit, bool on)
{
    ThrowCUsbExceptionOnError(ClampAmp_SetConfigurationBit(GetDeviceHandle(), bit, on ? 1 : 0));
}

bool COvulexDacq::GetDigout(uint16_t output)
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(ClampAmp_GetDigout(GetDeviceHandle(), output, &v));
    return v != 0;
}

void COvulexDacq::SetDigout(uint16_t output, bool on)
{
    ThrowCUsbExceptionOnError(ClampAmp_SetDigout(GetDeviceHandle(), output, on ? 1 : 0));
}

int32_t COvulexDacq::GetCommand(uint8_t command)
{
    int32_t v = 0;
    ThrowCUsbExceptionOnError(ClampAmp_GetCommand(GetDeviceHandle(), command, &v));
    return v;
}

void COvulexDacq::SetCommand(uint8_t command, int32_t value)
{
    ThrowCUsbExceptionOnError(ClampAmp_SetCommand(GetDeviceHandle(), command, value));
}

int32_t COvulexDacq::GetDownsampleFactor(uint16_t selector)
{
    int32_t v = 0;
    ThrowCUsbExceptionOnError(ClampAmp_GetDownsampleFactor(GetDeviceHandle(), selector, &v));
    return v;
}

void COvulexDacq::SetDownsampleFactor(uint16_t selector, int32_t factor)
{
    ThrowCUsbExceptionOnError(ClampAmp_SetDownsampleFactor(GetDeviceHandle(), selector, factor));
}

void COvulexDacq::GetFilterCoeffs(uint16_t selector, int32_t count, int32_t* values)
{
    ThrowCUsbExceptionOnError(ClampAmp_GetFilterCoeffs(GetDeviceHandle(), selector, count, values));
}

void COvulexDacq::SetFilterCoeffs(uint16_t selector, int32_t count, const int32_t* values)
{
    ThrowCUsbExceptionOnError(ClampAmp_SetFilterCoeffs(GetDeviceHandle(), selector, count, values));
}

std::string COvulexDacq::GetDisplayText(int32_t selector)
{
    // One byte more than the longest text, forced to zero: the amplifier's
    // text needs no terminator of its own.
    std::vector<char> b(kDisplayTextMax + 1, 0);
    const uint32_t st = ClampAmp_GetDisplayText(GetDeviceHandle(), static_cast<uint16_t>(selector), b.data(),
                                                static_cast<uint32_t>(b.size()));
    ThrowCUsbExceptionOnError(st);
    if (st != 0)
        return std::string();
    b[kDisplayTextMax] = 0;
    return std::string(b.data());
}

void COvulexDacq::SetDisplayText(int32_t selector, std::string text)
{
    ThrowCUsbExceptionOnError(ClampAmp_SetDisplayText(GetDeviceHandle(), static_cast<uint16_t>(selector), text.data(),
                                                      static_cast<uint32_t>(text.size())));
}

void COvulexDacq::UpdateDisplay() { ThrowCUsbExceptionOnError(ClampAmp_UpdateDisplay(GetDeviceHandle())); }

void COvulexDacq::DoRamp(int32_t a, int32_t b, int32_t c, int32_t d)
{
    ThrowCUsbExceptionOnError(ClampAmp_DoRamp(GetDeviceHandle(), a, b, c, d));
}

void COvulexDacq::ClampAmpRestart() { ThrowCUsbExceptionOnError(ClampAmp_Restart(GetDeviceHandle())); }
void COvulexDacq::TableDefBegin() { ThrowCUsbExceptionOnError(ClampAmp_TableDefBegin(GetDeviceHandle())); }
void COvulexDacq::TableDefEnd() { ThrowCUsbExceptionOnError(ClampAmp_TableDefEnd(GetDeviceHandle())); }
void COvulexDacq::Table_Wait(uint32_t wait) { ThrowCUsbExceptionOnError(ClampAmp_Table_Wait(GetDeviceHandle(), wait)); }

void COvulexDacq::RunTable(int32_t timeoutMs)
{
    ThrowCUsbExceptionOnError(ClampAmp_RunTable(Loop, GetDeviceHandle(), timeoutMs));
}

void COvulexDacq::StopTable(int32_t timeoutMs)
{
    ThrowCUsbExceptionOnError(ClampAmp_StopTable(Loop, GetDeviceHandle(), timeoutMs));
}

void COvulexDacq::CancelTableLoop() { ClampAmp_CancelTableLoop(Loop); }
void COvulexDacq::CancelTableLoopAndStopTable() { ClampAmp_CancelTableLoopAndStopTable(Loop); }

// ---- CBrelamDevice ----------------------------------------------------------------

CBrelamDevice::CBrelamDevice() : ClampAmp(new COvulexDacq(GetLoopPointer())) { ClampAmp->AssociateToThis(this); }

CBrelamDevice::~CBrelamDevice() { delete ClampAmp; }

DeviceEnum CBrelamDevice::GetDeviceEnum() { return static_cast<DeviceEnum>(family::DeviceKindOf("CBrelamDevice")); }

#include "usblib/families/OvulexDevice.h"

#include "usblib/UsbStatus.h"
#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyWords.h"

#include <cstring>
#include <new>

// Values travel as the instrument's little-endian bytes.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wire values are copied as they lie");

namespace {

using Op = COvulexStatusPollLoop::Operation;

bool Addressable(uint8_t controller, uint8_t mask)
{
    return controller <= ovulex::kMaxController && mask <= ovulex::kMaxAxisMask;
}

uint16_t AxesValue(uint16_t group, uint8_t controller, uint8_t mask)
{
    return static_cast<uint16_t>(group + (mask << 4) + controller);
}

uint16_t MotionValue(uint8_t code, uint8_t controller, uint8_t mask)
{
    return static_cast<uint16_t>(code << 8 | mask << 4 | controller);
}

// The core wants no buffer for a transfer without data stage.
uint32_t In(void* h, uint16_t value, uint16_t index, void* buffer, uint32_t length)
{
    return OvikUsb_VendorRequestIn(h, ovulex::kRequest, value, index, length ? buffer : nullptr, length, nullptr);
}

uint32_t Out(void* h, uint16_t value, uint16_t index, const void* buffer, uint32_t length)
{
    return OvikUsb_VendorRequestOut(h, ovulex::kRequest, value, index, length ? buffer : nullptr, length);
}

template <class W>
uint32_t ReadValue(void* h, uint16_t value, uint16_t index, W* out)
{
    return family::ReadRequiredWord(h, ovulex::kRequest, value, index, out, family::Keep::OnSuccess);
}

template <class W>
uint32_t WriteValue(void* h, uint16_t value, uint16_t index, W v)
{
    return family::WriteWord(h, ovulex::kRequest, value, index, v);
}

// Two words of one transfer (limits, positions, phases).
template <class W>
uint32_t ReadPair(void* h, uint16_t value, uint16_t index, W* first, W* second)
{
    if (!first || !second)
        return usbstatus::kInvalidParameter;
    return family::ReadFields(h, ovulex::kRequest, value, index, family::Keep::OnSuccess, first, second);
}

template <class W>
uint32_t WritePair(void* h, uint16_t value, uint16_t index, W first, W second)
{
    return family::WriteFields(h, ovulex::kRequest, value, index, first, second);
}

// A motion command under the waiting rule; `stopOnCancel`: the reference
// search and the absolute move stop the axes once when the wait was cancelled
// with the request to stop them.
uint32_t Motion(void* loop, void* h, uint8_t code, uint8_t controller, uint8_t mask, const void* data,
                uint32_t length, int32_t timeoutMs, bool stopOnCancel)
{
    COvulexStatusPollLoop* l = OvulexFindLoop(loop);
    if (!l)
        return usbstatus::kInvalidParameter;
    if (!Addressable(controller, mask))
        return usbstatus::kOutOfRange;
    const uint16_t value = MotionValue(code, controller, mask);
    const uint32_t st = l->Run(Op::Movement, timeoutMs, [&] { return Out(h, value, 0, data, length); });
    if (stopOnCancel && st == ovulex::kMovementCanceledAndStopped)
        Ovulex_StopMovement(loop, h, controller, mask, 0);
    return st;
}

} // namespace

extern "C" {

uint32_t Ovulex_FindReference(void* loop, void* h, uint8_t controller, uint8_t mask, uint8_t phase0,
                              int32_t timeoutMs)
{
    return Motion(loop, h, ovulex::kFindReference, controller, mask, &phase0, phase0 ? 1 : 0, timeoutMs, true);
}

uint32_t Ovulex_MoveAbs(void* loop, void* h, uint8_t controller, uint8_t mask, int32_t first, int32_t second,
                        int32_t timeoutMs)
{
    const family::PackedFields<int32_t, int32_t> record(first, second);
    return Motion(loop, h, ovulex::kMoveAbs, controller, mask, record.bytes, sizeof record.bytes, timeoutMs, true);
}

uint32_t Ovulex_StopMovement(void* loop, void* h, uint8_t controller, uint8_t mask, int32_t timeoutMs)
{
    return Motion(loop, h, ovulex::kStop, controller, mask, nullptr, 0, timeoutMs, false);
}

uint32_t Ovulex_SetCurrentAndAir(void* loop, void* h, uint8_t controller, uint8_t mask, uint16_t setting,
                                 int32_t timeoutMs)
{
    return Motion(loop, h, ovulex::kCurrentAndAir, controller, mask, &setting, sizeof setting, timeoutMs, false);
}

uint32_t Ovulex_GetCurrentPosition(void* h, uint8_t controller, uint8_t mask, int32_t* first, int32_t* second)
{
    if (!Addressable(controller, mask))
        return usbstatus::kOutOfRange;
    return ReadPair(h, MotionValue(ovulex::kMoveAbs, controller, mask), 0, first, second);
}

uint32_t Ovulex_SendBroadCast() { return 0; }

uint32_t Ovulex_GetParameter(void* h, uint16_t value, uint16_t index, void* buffer, uint32_t length)
{
    return In(h, value, index, buffer, length);
}

uint32_t Ovulex_SetParameter(void* h, uint16_t value, uint16_t index, const void* buffer, uint32_t length)
{
    return Out(h, value, index, buffer, length);
}

uint32_t Ovulex_GetParameterForAxes(void* h, uint16_t group, uint16_t index, uint8_t controller, uint8_t mask,
                                    void* buffer, uint32_t length)
{
    if (!Addressable(controller, mask))
        return usbstatus::kOutOfRange;
    return Ovulex_GetParameter(h, AxesValue(group, controller, mask), index, buffer, length);
}

uint32_t Ovulex_SetParameterForAxes(void* h, uint16_t group, uint16_t index, uint8_t controller, uint8_t mask,
                                    const void* buffer, uint32_t length)
{
    if (!Addressable(controller, mask))
        return usbstatus::kOutOfRange;
    return Ovulex_SetParameter(h, AxesValue(group, controller, mask), index, buffer, length);
}

uint32_t Ovulex_GetUserParameter(void* h, uint16_t number, void* buffer, uint32_t length)
{
    return Ovulex_GetParameter(h, ovulex::kUserGroup, number, buffer, length);
}

uint32_t Ovulex_SetUserParameter(void* h, uint16_t number, const void* buffer, uint32_t length)
{
    return Ovulex_SetParameter(h, ovulex::kUserGroup, number, buffer, length);
}

uint32_t Ovulex_GetAirValve(void* h, uint32_t* value) { return ReadValue(h, ovulex::kAirValveGroup, 0, value); }
uint32_t Ovulex_SetAirValve(void* h, uint32_t value) { return WriteValue(h, ovulex::kAirValveGroup, 0, value); }

#define OVULEX_SETTING_DEFS(Name, Index)                                                                      \
    uint32_t Ovulex_Get##Name(void* h, uint32_t* value) { return ReadValue(h, ovulex::kSettingsGroup, Index, value); } \
    uint32_t Ovulex_Set##Name(void* h, uint32_t value) { return WriteValue(h, ovulex::kSettingsGroup, Index, value); }
OVULEX_SETTING_ROWS(OVULEX_SETTING_DEFS)
#undef OVULEX_SETTING_DEFS

#define OVULEX_SUPERVISION_DEFS(Name, Index)                                        \
    uint32_t Ovulex_Get##Name(void* h, uint32_t* value)                             \
    {                                                                               \
        return ReadValue(h, ovulex::kMeasuredGroup, Index, value);                  \
    }                                                                               \
    uint32_t Ovulex_Get##Name##Limit(void* h, uint32_t* first, uint32_t* second)    \
    {                                                                               \
        return ReadPair(h, ovulex::kLimitsGroup, Index, first, second);             \
    }                                                                               \
    uint32_t Ovulex_Set##Name##Limit(void* h, uint32_t first, uint32_t second)      \
    {                                                                               \
        return WritePair(h, ovulex::kLimitsGroup, Index, first, second);            \
    }                                                                               \
    uint32_t Ovulex_GetError##Name(void* h, uint32_t* value)                        \
    {                                                                               \
        return ReadValue(h, ovulex::kErrorGroup, Index, value);                     \
    }
OVULEX_SUPERVISION_ROWS(OVULEX_SUPERVISION_DEFS)
#undef OVULEX_SUPERVISION_DEFS

#define OVULEX_AXIS_DEFS(Name, Index, MT, WT, AT)                                          \
    uint32_t Ovulex_Get##Name(void* h, uint8_t controller, uint8_t mask, WT* value)        \
    {                                                                                      \
        if (!Addressable(controller, mask))                                                \
            return usbstatus::kOutOfRange;                                                 \
        return ReadValue(h, AxesValue(ovulex::kAxisGroup, controller, mask), Index, value); \
    }                                                                                      \
    uint32_t Ovulex_Set##Name(void* h, uint8_t controller, uint8_t mask, AT value)         \
    {                                                                                      \
        if (!Addressable(controller, mask))                                                \
            return usbstatus::kOutOfRange;                                                 \
        return WriteValue(h, AxesValue(ovulex::kAxisGroup, controller, mask), Index,       \
                          static_cast<WT>(value));                                         \
    }
OVULEX_AXIS_ROWS(OVULEX_AXIS_DEFS)
#undef OVULEX_AXIS_DEFS

uint32_t Ovulex_GetPhases(void* h, uint8_t controller, uint8_t mask, uint16_t* first, uint16_t* second)
{
    if (!Addressable(controller, mask))
        return usbstatus::kOutOfRange;
    return ReadPair(h, AxesValue(ovulex::kPhaseGroup, controller, mask), 0, first, second);
}

} // extern "C"

// ---- COvulexDevice ----------------------------------------------------------------

COvulexDevice::COvulexDevice()
    : Loop(static_cast<COvulexStatusPollLoop*>(Ovulex_CreateLoop(nullptr, nullptr))), Bus(this), Motor(this)
{
    if (!Loop)
        throw std::bad_alloc();
}

COvulexDevice::~COvulexDevice() { Ovulex_DestroyLoop(Loop); }

DeviceEnum COvulexDevice::GetDeviceEnum() { return static_cast<DeviceEnum>(family::DeviceKindOf("COvulexDevice")); }

uint32_t COvulexDevice::ConnectAction()
{
    Ovulex_StartPoll(Loop, GetDeviceHandle());
    return 0;
}

void COvulexDevice::DisconnectAction() { Ovulex_StopPoll(Loop); }

void COvulexDevice::FindReference(uint8_t controller, uint8_t mask, int32_t timeoutMs)
{
    ThrowCUsbExceptionOnError(Ovulex_FindReference(Loop, GetDeviceHandle(), controller, mask, 0, timeoutMs));
}

void COvulexDevice::FindReferencePhase0(uint8_t controller, uint8_t mask, int32_t timeoutMs)
{
    ThrowCUsbExceptionOnError(Ovulex_FindReference(Loop, GetDeviceHandle(), controller, mask, 1, timeoutMs));
}

void COvulexDevice::MoveAbs(uint8_t controller, uint8_t mask, int32_t first, int32_t second, int32_t timeoutMs)
{
    ThrowCUsbExceptionOnError(Ovulex_MoveAbs(Loop, GetDeviceHandle(), controller, mask, first, second, timeoutMs));
}

void COvulexDevice::StopMovement(uint8_t controller, uint8_t mask, int32_t timeoutMs)
{
    ThrowCUsbExceptionOnError(Ovulex_StopMovement(Loop, GetDeviceHandle(), controller, mask, timeoutMs));
}

void COvulexDevice::SetCurrentAndAir(uint8_t controller, uint8_t mask, uint16_t setting, int32_t timeoutMs)
{
    ThrowCUsbExceptionOnError(Ovulex_SetCurrentAndAir(Loop, GetDeviceHandle(), controller, mask, setting, timeoutMs));
}

void COvulexDevice::GetCurrentPosition(uint8_t controller, uint8_t mask, int32_t& first, int32_t& second)
{
    ThrowCUsbExceptionOnError(Ovulex_GetCurrentPosition(GetDeviceHandle(), controller, mask, &first, &second));
}

int COvulexDevice::HasRef(uint8_t controller, uint8_t mask) const
{
    if (!Addressable(controller, mask)) {
        const_cast<COvulexDevice*>(this)->ThrowCUsbExceptionOnError(usbstatus::kOutOfRange);
        return 0;
    }
    int has = 1;
    for (uint8_t axis = 0; axis < 2; ++axis) {
        if (!(mask & (1u << axis)))
            continue;
        uint8_t byte0 = 0;
        has &= Motor->GetMCReference(0, controller, axis, byte0) & 1;
    }
    return has;
}

void COvulexDevice::Init(void* context, OvulexReportFunction report) const { Ovulex_Init(Loop, context, report); }
bool COvulexDevice::GetInMovement() const { return Ovulex_GetInMovement(Loop) != 0; }
void COvulexDevice::SetInMovement() const { Ovulex_SetInMovement(Loop); }
uint32_t COvulexDevice::GetMovementError() const { return Ovulex_GetMovementError(Loop); }
void COvulexDevice::CancelPoolLoop() { Ovulex_CancelPoolLoop(Loop); }
void COvulexDevice::CancelPoolLoopAndStopMovement() { Ovulex_CancelPoolLoopAndStopMovement(Loop); }

void COvulexDevice::GetParameter(uint16_t value, uint16_t index, void* buffer, uint32_t length)
{
    ThrowCUsbExceptionOnError(Ovulex_GetParameter(GetDeviceHandle(), value, index, buffer, length));
}

void COvulexDevice::SetParameter(uint16_t value, uint16_t index, const void* buffer, uint32_t length)
{
    ThrowCUsbExceptionOnError(Ovulex_SetParameter(GetDeviceHandle(), value, index, buffer, length));
}

void COvulexDevice::GetUserParameter(uint16_t number, void* buffer, uint32_t length)
{
    ThrowCUsbExceptionOnError(Ovulex_GetUserParameter(GetDeviceHandle(), number, buffer, length));
}

void COvulexDevice::SetUserParameter(uint16_t number, const void* buffer, uint32_t length)
{
    ThrowCUsbExceptionOnError(Ovulex_SetUserParameter(GetDeviceHandle(), number, buffer, length));
}

uint32_t COvulexDevice::GetAirValve()
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(Ovulex_GetAirValve(GetDeviceHandle(), &v));
    return v;
}

void COvulexDevice::SetAirValve(uint32_t value) { ThrowCUsbExceptionOnError(Ovulex_SetAirValve(GetDeviceHandle(), value)); }

#define OVULEX_SETTING_MEMBER_DEFS(Name, Index)                                      \
    uint32_t COvulexDevice::Get##Name()                                              \
    {                                                                                \
        uint32_t v = 0;                                                              \
        ThrowCUsbExceptionOnError(Ovulex_Get##Name(GetDeviceHandle(), &v));          \
        return v;                                                                    \
    }                                                                                \
    void COvulexDevice::Set##Name(uint32_t value)                                    \
    {                                                                                \
        ThrowCUsbExceptionOnError(Ovulex_Set##Name(GetDeviceHandle(), value));       \
    }
OVULEX_SETTING_ROWS(OVULEX_SETTING_MEMBER_DEFS)
#undef OVULEX_SETTING_MEMBER_DEFS

#define OVULEX_SUPERVISION_MEMBER_DEFS(Name, Index)                                          \
    uint32_t COvulexDevice::Get##Name()                                                      \
    {                                                                                        \
        uint32_t v = 0;                                                                      \
        ThrowCUsbExceptionOnError(Ovulex_Get##Name(GetDeviceHandle(), &v));                  \
        return v;                                                                            \
    }                                                                                        \
    void COvulexDevice::Get##Name##Limit(uint32_t& first, uint32_t& second)                  \
    {                                                                                        \
        ThrowCUsbExceptionOnError(Ovulex_Get##Name##Limit(GetDeviceHandle(), &first, &second)); \
    }                                                                                        \
    void COvulexDevice::Set##Name##Limit(uint32_t first, uint32_t second)                    \
    {                                                                                        \
        ThrowCUsbExceptionOnError(Ovulex_Set##Name##Limit(GetDeviceHandle(), first, second)); \
    }                                                                                        \
    uint32_t COvulexDevice::GetError##Name()                                                 \
    {                                                                                        \
        uint32_t v = 0;                                                                      \
        ThrowCUsbExceptionOnError(Ovulex_GetError##Name(GetDeviceHandle(), &v));             \
        return v;                                                                            \
    }
OVULEX_SUPERVISION_ROWS(OVULEX_SUPERVISION_MEMBER_DEFS)
#undef OVULEX_SUPERVISION_MEMBER_DEFS

#define OVULEX_AXIS_MEMBER_DEFS(Name, Index, MT, WT, AT)                                            \
    MT COvulexDevice::Get##Name(uint8_t controller, uint8_t mask)                                   \
    {                                                                                               \
        WT v = 0;                                                                                   \
        ThrowCUsbExceptionOnError(Ovulex_Get##Name(GetDeviceHandle(), controller, mask, &v));       \
        return static_cast<MT>(v);                                                                  \
    }                                                                                               \
    void COvulexDevice::Set##Name(uint8_t controller, uint8_t mask, MT value)                       \
    {                                                                                               \
        ThrowCUsbExceptionOnError(Ovulex_Set##Name(GetDeviceHandle(), controller, mask, value));    \
    }
OVULEX_AXIS_ROWS(OVULEX_AXIS_MEMBER_DEFS)
#undef OVULEX_AXIS_MEMBER_DEFS

void COvulexDevice::GetPhases(uint8_t controller, uint8_t mask, uint16_t& first, uint16_t& second)
{
    ThrowCUsbExceptionOnError(Ovulex_GetPhases(GetDeviceHandle(), controller, mask, &first, &second));
}

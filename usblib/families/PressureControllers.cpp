#include "usblib/families/PressureControllers.h"

#include "usblib/UsbStatus.h"
#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyWords.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kTiroxGroup = 0x12, kTiraxGroup = 0x0C;

uint16_t TIROXValue(uint8_t command) { return family::CommandValue(kTiroxGroup, command); }
uint16_t TIRAXValue(uint8_t command) { return family::CommandValue(kTiraxGroup, command); }

uint32_t PressureOut(void* h, uint16_t value, uint32_t index, const void* data, uint32_t length)
{
    return OvikUsb_VendorRequestOut(h, family::kCommandRequest, value, index & 0xFFFF, data, length);
}

uint32_t PressureIn(void* h, uint16_t value, uint32_t index, void* data, uint32_t length)
{
    return OvikUsb_VendorRequestIn(h, family::kCommandRequest, value, index & 0xFFFF, data, length, nullptr);
}

template <class W>
uint32_t PressureWrite(void* h, uint16_t value, uint32_t index, W v)
{
    return family::WriteWord(h, family::kCommandRequest, value, index & 0xFFFF, v);
}

// A single value goes straight into the caller's result.
template <class W>
uint32_t PressureRead(void* h, uint16_t value, uint32_t index, W* result)
{
    return family::ReadWord(h, family::kCommandRequest, value, index & 0xFFFF, result, family::Keep::AsReceived);
}

// Two values packed without a gap.
template <class A, class B>
uint32_t PressureWritePair(void* h, uint16_t value, uint32_t index, A a, B b)
{
    return family::WriteFields(h, family::kCommandRequest, value, index & 0xFFFF, a, b);
}

// The answer lands in a scratch buffer; the results only on success.
template <class A, class B>
uint32_t PressureReadPair(void* h, uint16_t value, uint32_t index, A* a, B* b)
{
    if (!a || !b)
        return usbstatus::kInvalidParameter;
    return family::ReadFields(h, family::kCommandRequest, value, index & 0xFFFF, family::Keep::OnSuccess, a, b);
}

} // namespace

// ---- the exports of both instruments' rows ---------------------------------------

#define PRESSURE_INDEXED_DEFS(Prefix, Name, Command, R, A, W, M)                    \
    uint32_t Prefix##_Get##Name(void* h, uint32_t index, R* result)                 \
    {                                                                               \
        return PressureRead(h, Prefix##Value(Command), index, result);              \
    }                                                                               \
    uint32_t Prefix##_Set##Name(void* h, uint32_t index, A value)                   \
    {                                                                               \
        return PressureWrite(h, Prefix##Value(Command), index, W(value));           \
    }
#define PRESSURE_WHOLE_DEFS(Prefix, Name, Command, R, A, W, M)                                                      \
    uint32_t Prefix##_Get##Name(void* h, R* result) { return PressureRead(h, Prefix##Value(Command), 0, result); }  \
    uint32_t Prefix##_Set##Name(void* h, A value) { return PressureWrite(h, Prefix##Value(Command), 0, W(value)); }
#define PRESSURE_PAIR_DEFS(Prefix, Name, Command, R, A, W, M)                        \
    uint32_t Prefix##_Get##Name(void* h, uint32_t index, R* first, R* second)        \
    {                                                                                \
        return PressureReadPair(h, Prefix##Value(Command), index, first, second);    \
    }                                                                                \
    uint32_t Prefix##_Set##Name(void* h, uint32_t index, A first, A second)          \
    {                                                                                \
        return PressureWritePair(h, Prefix##Value(Command), index, W(first), W(second)); \
    }
#define PRESSURE_INDEXED_READ_DEFS(Prefix, Name, Command)              \
    uint32_t Prefix##_Get##Name(void* h, uint32_t index, uint16_t* result) \
    {                                                                  \
        return PressureRead(h, Prefix##Value(Command), index, result); \
    }
#define PRESSURE_WHOLE_READ_DEFS(Prefix, Name, Command) \
    uint32_t Prefix##_Get##Name(void* h, uint16_t* result) { return PressureRead(h, Prefix##Value(Command), 0, result); }

// A checked member's read; the value is the library's to give only on success.
#define PRESSURE_GET(Class, Member, RT, W, Call) \
    RT Class::Member                              \
    {                                             \
        W v{};                                    \
        ThrowCUsbExceptionOnError(Call);          \
        return static_cast<RT>(v);                \
    }

#define PRESSURE_INDEXED_MEMBER_DEFS(Class, Prefix, Name, Command, R, A, W, M)                        \
    PRESSURE_GET(Class, Get##Name(uint16_t index), M, R, Prefix##_Get##Name(GetDeviceHandle(), index, &v)) \
    void Class::Set##Name(uint16_t index, M value)                                                      \
    {                                                                                                   \
        ThrowCUsbExceptionOnError(Prefix##_Set##Name(GetDeviceHandle(), index, value));                 \
    }
#define PRESSURE_WHOLE_MEMBER_DEFS(Class, Prefix, Name, Command, R, A, W, M)             \
    PRESSURE_GET(Class, Get##Name(), M, R, Prefix##_Get##Name(GetDeviceHandle(), &v))    \
    void Class::Set##Name(M value) { ThrowCUsbExceptionOnError(Prefix##_Set##Name(GetDeviceHandle(), value)); }
#define PRESSURE_PAIR_MEMBER_DEFS(Class, Prefix, Name, Command, R, A, W, M)                            \
    void Class::Get##Name(uint16_t index, M& first, M& second)                                          \
    {                                                                                                   \
        ThrowCUsbExceptionOnError(Prefix##_Get##Name(GetDeviceHandle(), index, &first, &second));       \
    }                                                                                                   \
    void Class::Set##Name(uint16_t index, M first, M second)                                            \
    {                                                                                                   \
        ThrowCUsbExceptionOnError(Prefix##_Set##Name(GetDeviceHandle(), index, first, second));         \
    }
#define PRESSURE_INDEXED_READ_MEMBER_DEFS(Class, Prefix, Name, Command) \
    PRESSURE_GET(Class, Get##Name(uint16_t index), uint16_t, uint16_t, Prefix##_Get##Name(GetDeviceHandle(), index, &v))
#define PRESSURE_WHOLE_READ_MEMBER_DEFS(Class, Prefix, Name, Command) \
    PRESSURE_GET(Class, Get##Name(), uint16_t, uint16_t, Prefix##_Get##Name(GetDeviceHandle(), &v))

// ---- the pressure controller ---------------------------------------------------

#define TIROX_ROW(Kind, ...) PRESSURE_##Kind##_DEFS(TIROX, __VA_ARGS__) PRESSURE_##Kind##_MEMBER_DEFS(CTIROXFunction, TIROX, __VA_ARGS__)
#define TIROX_INDEXED(...) TIROX_ROW(INDEXED, __VA_ARGS__)
#define TIROX_PAIR(...) TIROX_ROW(PAIR, __VA_ARGS__)
#define TIROX_INDEXED_READ(...) TIROX_ROW(INDEXED_READ, __VA_ARGS__)
#define TIROX_WHOLE_READ(...) TIROX_ROW(WHOLE_READ, __VA_ARGS__)
TIROX_INDEXED_ROWS(TIROX_INDEXED)
TIROX_PAIR_ROWS(TIROX_PAIR)
TIROX_INDEXED_READ_ROWS(TIROX_INDEXED_READ)
TIROX_WHOLE_READ_ROWS(TIROX_WHOLE_READ)
#undef TIROX_INDEXED
#undef TIROX_PAIR
#undef TIROX_INDEXED_READ
#undef TIROX_WHOLE_READ
#undef TIROX_ROW

#define TIROX_OPERATION_PAIR_DEFS(Name, Command, A, B, MA, MB)                                             \
    uint32_t TIROX_##Name(void* h, A first, B second) { return PressureWritePair(h, TIROXValue(Command), 0, first, second); } \
    void CTIROXFunction::Name(MA first, MB second)                                                          \
    {                                                                                                       \
        ThrowCUsbExceptionOnError(TIROX_##Name(GetDeviceHandle(), first, second));                          \
    }
TIROX_OPERATION_PAIR_ROWS(TIROX_OPERATION_PAIR_DEFS)
#undef TIROX_OPERATION_PAIR_DEFS
uint32_t TIROX_IsBusy(void* h, int16_t* first, int16_t* second)
{
    return PressureReadPair(h, TIROXValue(0x07), 0, first, second);
}
uint32_t TIROX_MeasureReservoir(void* h, int32_t* result) { return PressureRead(h, TIROXValue(0x09), 0, result); }
uint32_t TIROX_SetPressureOffset(void* h) { return PressureOut(h, TIROXValue(0x99), 0, nullptr, 0); }

CTIROXFunction::~CTIROXFunction() = default;
void CTIROXFunction::SetPressureOffset() { ThrowCUsbExceptionOnError(TIROX_SetPressureOffset(GetDeviceHandle())); }
PRESSURE_GET(CTIROXFunction, MeasureReservoir(), int, int32_t, TIROX_MeasureReservoir(GetDeviceHandle(), &v))
void CTIROXFunction::IsBusy(short& first, short& second)
{
    ThrowCUsbExceptionOnError(TIROX_IsBusy(GetDeviceHandle(), &first, &second));
}

CTIROXDevice::CTIROXDevice() : Function(this), Bus(this), Motor(this), Sensor(this) {}
CTIROXDevice::CTIROXDevice(const CTIROXDevice& other)
    : COvikUsb(other), Function(this, other.Function), Bus(this, other.Bus), Motor(this, other.Motor),
      Sensor(this, other.Sensor)
{
}
CTIROXDevice::~CTIROXDevice() = default;
DeviceEnum CTIROXDevice::GetDeviceEnum() { return DeviceEnum(family::DeviceKindOf("CTIROXDevice")); }

// ---- the pump system -----------------------------------------------------------

uint32_t TIRAX_GetParameter(void* h, uint32_t parameter, uint32_t index, void* buffer, uint32_t length)
{
    return PressureIn(h, uint16_t(parameter), index, buffer, length);
}
uint32_t TIRAX_SetParameter(void* h, uint32_t parameter, uint32_t index, const void* buffer, uint32_t length)
{
    return PressureOut(h, uint16_t(parameter), index, buffer, length);
}

#define TIRAX_ROW(Kind, ...) PRESSURE_##Kind##_DEFS(TIRAX, __VA_ARGS__) PRESSURE_##Kind##_MEMBER_DEFS(CTIRAX_Function, TIRAX, __VA_ARGS__)
#define TIRAX_INDEXED(...) TIRAX_ROW(INDEXED, __VA_ARGS__)
#define TIRAX_WHOLE(...) TIRAX_ROW(WHOLE, __VA_ARGS__)
#define TIRAX_PAIR(...) TIRAX_ROW(PAIR, __VA_ARGS__)
#define TIRAX_INDEXED_READ(...) TIRAX_ROW(INDEXED_READ, __VA_ARGS__)
#define TIRAX_WHOLE_READ(...) TIRAX_ROW(WHOLE_READ, __VA_ARGS__)
TIRAX_INDEXED_ROWS(TIRAX_INDEXED)
TIRAX_WHOLE_ROWS(TIRAX_WHOLE)
TIRAX_PAIR_ROWS(TIRAX_PAIR)
TIRAX_INDEXED_READ_ROWS(TIRAX_INDEXED_READ)
TIRAX_WHOLE_READ_ROWS(TIRAX_WHOLE_READ)
#undef TIRAX_INDEXED
#undef TIRAX_WHOLE
#undef TIRAX_PAIR
#undef TIRAX_INDEXED_READ
#undef TIRAX_WHOLE_READ
#undef TIRAX_ROW

CTIRAX_Function::~CTIRAX_Function() = default;

CTIRAX_Device::CTIRAX_Device() : Function(this), Bus(this), Motor(this), Sensor(this) {}
CTIRAX_Device::CTIRAX_Device(const CTIRAX_Device& other)
    : COvikUsb(other), Function(this, other.Function), Bus(this, other.Bus), Motor(this, other.Motor),
      Sensor(this, other.Sensor)
{
}
CTIRAX_Device::~CTIRAX_Device() = default;
DeviceEnum CTIRAX_Device::GetDeviceEnum() { return DeviceEnum(family::DeviceKindOf("CTIRAX_Device")); }

CPeristaliticPumpDevice::CPeristaliticPumpDevice() : Motor(this) {}
CPeristaliticPumpDevice::CPeristaliticPumpDevice(const CPeristaliticPumpDevice& other)
    : COvikUsb(other), Motor(this, other.Motor)
{
}
CPeristaliticPumpDevice::~CPeristaliticPumpDevice() = default;
DeviceEnum CPeristaliticPumpDevice::GetDeviceEnum()
{
    return DeviceEnum(family::DeviceKindOf("CPeristaliticPumpDevice"));
}

// ---- pressure curves -----------------------------------------------------------

namespace {

constexpr int kCurveChunkValues = 10;
constexpr uint16_t kCurveRepeats = 105;

// Only the curve's low byte counts; one of 32 or more gives an item past the
// 13 bits of the item field, which the module bus refuses.
uint16_t CurveItem(int curve, uint16_t offset) { return uint16_t((curve & 0xFF) * 256 + offset); }

// Chunks of at most 10 values, each led by the number of values sent before
// it in a start field of P bytes; the first failure ends the array.
template <class P, class E>
uint32_t CurveChunks(void* h, uint8_t bus, uint8_t address, int curve, uint16_t offset, const E* values, int count)
{
    if (count > 0 && !values)
        return usbstatus::kInvalidParameter;
    uint32_t st = 0;
    for (int start = 0; start < count && st == 0;) {
        const int n = std::min(count - start, kCurveChunkValues);
        uint8_t chunk[sizeof(P) + kCurveChunkValues * sizeof(E)];
        const P position = static_cast<P>(start);
        std::memcpy(chunk, &position, sizeof position);
        std::memcpy(chunk + sizeof position, values + start, n * sizeof(E));
        st = OvikBus_SetSensor(h, CurveItem(curve, offset), bus, address, 0, chunk, int(sizeof(P) + n * sizeof(E)));
        start += n;
    }
    return st;
}

} // namespace

#define PRESSURE_CURVE_ARRAY_DEF(Name, Offset, E, P)                                                        \
    uint32_t ProgramPressureCurve_##Name(void* h, uint8_t bus, uint8_t address, int curve, const E* values, \
                                         int count)                                                         \
    {                                                                                                       \
        return CurveChunks<P>(h, bus, address, curve, Offset, values, count);                               \
    }
#define PRESSURE_CURVE_WORD_DEF(Name, Offset, W)                                                            \
    uint32_t ProgramPressureCurve_##Name(void* h, uint8_t bus, uint8_t address, int curve, uint32_t value)  \
    {                                                                                                       \
        const W word = static_cast<W>(value);                                                               \
        return OvikBus_SetSensor(h, CurveItem(curve, Offset), bus, address, 0, &word, sizeof word);         \
    }
PRESSURE_CURVE_ARRAY_ROWS(PRESSURE_CURVE_ARRAY_DEF)
PRESSURE_CURVE_WORD_ROWS(PRESSURE_CURVE_WORD_DEF)
#undef PRESSURE_CURVE_ARRAY_DEF
#undef PRESSURE_CURVE_WORD_DEF
uint32_t ProgramPressureCurve_GetRepeats(void* h, uint8_t bus, uint8_t address, int curve, uint32_t* result,
                                         uint32_t* received)
{
    return OvikBus_GetSensor(h, CurveItem(curve, kCurveRepeats), bus, address, 0, result, sizeof *result, received);
}

CProgramPressureCurve::~CProgramPressureCurve() = default;

void CProgramPressureCurve::Program(uint8_t bus, uint8_t address, int curve, const int* pressures, const int* steps,
                                    const short* durations, int count)
{
    ThrowCUsbExceptionOnError(
        ProgramPressureCurve_SetPressures(GetDeviceHandle(), bus, address, curve, pressures, count));
    ThrowCUsbExceptionOnError(ProgramPressureCurve_SetSteps(GetDeviceHandle(), bus, address, curve, steps, count));
    ThrowCUsbExceptionOnError(
        ProgramPressureCurve_SetDurations(GetDeviceHandle(), bus, address, curve, durations, count));
    ThrowCUsbExceptionOnError(ProgramPressureCurve_SetProgramSize(GetDeviceHandle(), bus, address, curve,
                                                                  static_cast<uint32_t>(count)));
}

void CProgramPressureCurve::SetRepeats(uint8_t bus, uint8_t address, int curve, unsigned repeats)
{
    ThrowCUsbExceptionOnError(ProgramPressureCurve_SetRepeats(GetDeviceHandle(), bus, address, curve, repeats));
}

unsigned CProgramPressureCurve::GetRepeats(uint8_t bus, uint8_t address, int curve)
{
    uint32_t repeats = 0, received = 0;
    ThrowCUsbExceptionOnError(
        ProgramPressureCurve_GetRepeats(GetDeviceHandle(), bus, address, curve, &repeats, &received));
    return repeats;
}

#undef PRESSURE_GET
#undef PRESSURE_INDEXED_DEFS
#undef PRESSURE_WHOLE_DEFS
#undef PRESSURE_PAIR_DEFS
#undef PRESSURE_INDEXED_READ_DEFS
#undef PRESSURE_WHOLE_READ_DEFS
#undef PRESSURE_INDEXED_MEMBER_DEFS
#undef PRESSURE_WHOLE_MEMBER_DEFS
#undef PRESSURE_PAIR_MEMBER_DEFS
#undef PRESSURE_INDEXED_READ_MEMBER_DEFS
#undef PRESSURE_WHOLE_READ_MEMBER_DEFS

// ---- CTIRAXDevice ---------------------------------------------------------------------

CTIRAXDevice::~CTIRAXDevice() = default;

DeviceEnum CTIRAXDevice::GetDeviceEnum() { return static_cast<DeviceEnum>(family::DeviceKindOf("CTIRAXDevice")); }

// Defined here so that the library exports the constructor its callers use.
CTIRAXDevice::CTIRAXDevice() = default;

#include "usblib/families/OvikBus.h"

#include "usblib/UsbStatus.h"
#include "usblib/VendorRequest.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/FamilyWords.h"

#include <algorithm>
#include <climits>
#include <cstring>

// Values travel as the bus's little-endian bytes.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wire values are copied as they lie");

namespace {

constexpr uint8_t kBusRequest = 0x66;
constexpr uint32_t kDacqNotReady = 0xA0110015;
constexpr uint32_t kNoMoreData = 0xA0110016;
constexpr uint32_t kAdcsItem = 40;
constexpr int kAdcsPerRequest = 32;
constexpr uint32_t kDacqPollMs = 10;

enum class Form { Long, Short };

// One module transaction before packing.
struct Target {
    Form form;
    uint8_t code;      // long form: kind byte; short form: command code
    int64_t item;      // long form only
    uint8_t bus, address, axis;
    bool channel;      // the axis is a channel whose two low bits are exchanged
};

constexpr uint8_t kMaxBus = 7, kMaxAddress = 31, kMaxAxis = 3, kMaxShortPayload = 7, kMaxCommand = 112;
constexpr int64_t kMaxItem = 8191;

// The value and index of one transaction. Each field must fit its bits: one
// that did not would spill into its neighbour and address another operation.
uint32_t Pack(const Target& t, bool read, uint32_t length, uint16_t& value, uint16_t& index)
{
    if (t.bus > kMaxBus || t.address > kMaxAddress || t.axis > kMaxAxis)
        return usbstatus::kOutOfRange;
    const uint32_t direction = read ? 0x20 : 0;
    if (t.form == Form::Long) {
        // The kind's low nibble would reach the axis bits.
        if (t.item < 0 || t.item > kMaxItem || (t.code & 0x0F) != 0)
            return usbstatus::kOutOfRange;
        value = static_cast<uint16_t>(((t.axis * 0x400u + t.address) | (uint32_t(t.code) << 8) | 0x40 | direction));
        index = static_cast<uint16_t>(t.item + t.bus * 0x2000);
        return 0;
    }
    if (length > kMaxShortPayload || t.code % 8 != 0 || t.code > kMaxCommand)
        return usbstatus::kOutOfRange;
    // Bit 3 of the command shares value bit 11 with the axis' high bit.
    if ((t.code & 8) && t.axis > 1)
        return usbstatus::kOutOfRange;
    value = static_cast<uint16_t>((uint32_t(t.code | t.axis * 4) << 8) | (length * 0x80 + t.address) | direction);
    index = static_cast<uint16_t>(t.bus * 0x2000);
    return 0;
}

uint32_t Transact(void* h, Target t, bool read, void* buffer, int64_t length, uint32_t* received)
{
    if (received)
        *received = 0;
    if (length < 0 || length > INT_MAX || (buffer == nullptr) != (length == 0))
        return usbstatus::kInvalidParameter;
    if (t.channel) {
        if (t.axis > kMaxAxis)
            return usbstatus::kOutOfRange;
        t.axis = static_cast<uint8_t>((t.axis & 1) << 1 | (t.axis >> 1));
    }
    uint16_t value = 0, index = 0;
    const uint32_t st = Pack(t, read, static_cast<uint32_t>(length), value, index);
    if (st != 0)
        return st;
    HalHandle* dev = static_cast<HalHandle*>(h);
    if (read)
        return hal_VendorRequestIn(dev, kBusRequest, value, index, buffer, static_cast<uint32_t>(length), received);
    return hal_VendorRequestOut(dev, kBusRequest, value, index, buffer, static_cast<uint32_t>(length));
}

Target Item(uint8_t kind, int64_t item, uint8_t bus, uint8_t address, uint8_t axis, bool channel = false)
{
    return Target{Form::Long, kind, item, bus, address, axis, channel};
}

Target Command(uint8_t command, uint8_t bus, uint8_t address, uint8_t axis, bool channel = false)
{
    return Target{Form::Short, command, 0, bus, address, axis, channel};
}

template <class W>
uint32_t ReadValue(void* h, const Target& t, W* out)
{
    if (!out)
        return usbstatus::kInvalidParameter;
    return family::ReadThrough([&](void* b, uint32_t n) { return Transact(h, t, true, b, n, nullptr); }, out,
                               family::Keep::OnSuccess);
}

template <class W>
uint32_t WriteValue(void* h, const Target& t, W value)
{
    return family::WriteThrough([&](void* b, uint32_t n) { return Transact(h, t, false, b, n, nullptr); },
                                value);
}

// An array's byte length; -1 when the count gives none that a request can carry.
int64_t ArrayBytes(int count, size_t element)
{
    const int64_t bytes = int64_t(count) * int64_t(element);
    return count < 0 || bytes > INT_MAX ? -1 : bytes;
}

template <class E>
uint32_t ReadArray(void* h, const Target& t, E* values, int count, int* received)
{
    if (!received)
        return usbstatus::kInvalidParameter;
    *received = 0;
    const int64_t bytes = ArrayBytes(count, sizeof(E));
    if (bytes < 0)
        return usbstatus::kInvalidParameter;
    uint32_t got = 0;
    const uint32_t st = Transact(h, t, true, values, bytes, &got);
    *received = static_cast<int>(got / sizeof(E));
    return st;
}

template <class E>
uint32_t WriteArray(void* h, const Target& t, const E* values, int count)
{
    const int64_t bytes = ArrayBytes(count, sizeof(E));
    if (bytes < 0)
        return usbstatus::kInvalidParameter;
    return Transact(h, t, false, const_cast<E*>(values), bytes, nullptr);
}

constexpr uint8_t kParameter = 0x80, kParameterEeprom = 0x00, kSensor = 0x10, kTempSensor = 0x20,
                  kExtension = 0x30, kXELORExtension = 0x40;

void* Mutable(const void* p) { return const_cast<void*>(p); }

} // namespace

// ---- generic transactions ----------------------------------------------------

uint32_t OvikBus_GetUsb(void* h, uint8_t kind, uint16_t item, uint8_t bus, uint8_t address, uint8_t axis,
                        void* buffer, int length, uint32_t* received)
{
    return Transact(h, Item(kind, item, bus, address, axis), true, buffer, length, received);
}

uint32_t OvikBus_SetUsb(void* h, uint8_t kind, uint16_t item, uint8_t bus, uint8_t address, uint8_t axis,
                        const void* buffer, int length)
{
    return Transact(h, Item(kind, item, bus, address, axis), false, Mutable(buffer), length, nullptr);
}

#define OVIKBUS_GENERIC_ITEM(Name, Kind, Channel)                                                                \
    uint32_t OvikBus_Get##Name(void* h, uint16_t item, uint8_t bus, uint8_t address, uint8_t axis, void* buffer, \
                               int length)                                                                       \
    {                                                                                                            \
        return Transact(h, Item(Kind, item, bus, address, axis, Channel), true, buffer, length, nullptr);        \
    }                                                                                                            \
    uint32_t OvikBus_Set##Name(void* h, uint16_t item, uint8_t bus, uint8_t address, uint8_t axis,               \
                               const void* buffer, int length)                                                   \
    {                                                                                                            \
        return Transact(h, Item(Kind, item, bus, address, axis, Channel), false, Mutable(buffer), length,        \
                        nullptr);                                                                                \
    }
OVIKBUS_GENERIC_ITEM(Parameter, kParameter, false)
OVIKBUS_GENERIC_ITEM(ParameterEeprom, kParameterEeprom, false)
OVIKBUS_GENERIC_ITEM(TempSensor, kTempSensor, false)
OVIKBUS_GENERIC_ITEM(Extension, kExtension, false)
OVIKBUS_GENERIC_ITEM(ParameterChannel, kParameter, true)
OVIKBUS_GENERIC_ITEM(ParameterEepromChannel, kParameterEeprom, true)
#undef OVIKBUS_GENERIC_ITEM

uint32_t OvikBus_GetSensor(void* h, uint16_t item, uint8_t bus, uint8_t address, uint8_t axis, void* buffer,
                           int length, uint32_t* received)
{
    return Transact(h, Item(kSensor, item, bus, address, axis), true, buffer, length, received);
}

uint32_t OvikBus_SetSensor(void* h, uint16_t item, uint8_t bus, uint8_t address, uint8_t axis, const void* buffer,
                           int length)
{
    return Transact(h, Item(kSensor, item, bus, address, axis), false, Mutable(buffer), length, nullptr);
}

uint32_t OvikBus_GetXELORExtension(void* h, uint16_t item, uint8_t bus, uint8_t address, uint8_t axis,
                                   void* buffer, int length, uint32_t* received)
{
    return Transact(h, Item(kXELORExtension, item, bus, address, axis), true, buffer, length, received);
}

uint32_t OvikBus_SetXELORExtension(void* h, uint16_t item, uint8_t bus, uint8_t address, uint8_t axis,
                                   const void* buffer, int length)
{
    return Transact(h, Item(kXELORExtension, item, bus, address, axis), false, Mutable(buffer), length, nullptr);
}

uint32_t OvikBus_GetCommand(void* h, uint8_t command, uint8_t bus, uint8_t address, uint8_t axis, void* buffer,
                            int length)
{
    return Transact(h, Command(command, bus, address, axis), true, buffer, length, nullptr);
}

uint32_t OvikBus_SetCommand(void* h, uint8_t command, uint8_t bus, uint8_t address, uint8_t axis,
                            const void* buffer, int length)
{
    return Transact(h, Command(command, bus, address, axis), false, Mutable(buffer), length, nullptr);
}

uint32_t OvikBus_GetCommandChannel(void* h, uint8_t command, uint8_t bus, uint8_t address, uint8_t channel,
                                   void* buffer, int length)
{
    return Transact(h, Command(command, bus, address, channel, true), true, buffer, length, nullptr);
}

uint32_t OvikBus_SetCommandChannel(void* h, uint8_t command, uint8_t bus, uint8_t address, uint8_t channel,
                                   const void* buffer, int length)
{
    return Transact(h, Command(command, bus, address, channel, true), false, Mutable(buffer), length, nullptr);
}

// ---- the rows ------------------------------------------------------------------

#define OVIKBUS_TARGET_Long(Code, No, bus, address, axis, channel) Item(Code, No, bus, address, axis, channel)
#define OVIKBUS_TARGET_Short(Code, No, bus, address, axis, channel) Command(Code, bus, address, axis, channel)

#define OVIKBUS_AXIS_DEFINE_GET(Class, Channel, Member, MT, WT, Form, Code, ItemNo)                             \
    uint32_t OvikBus_##Member(void* h, uint8_t bus, uint8_t address, uint8_t axis, WT* value)                   \
    {                                                                                                           \
        return ReadValue(h, OVIKBUS_TARGET_##Form(Code, ItemNo, bus, address, axis, Channel), value);           \
    }                                                                                                           \
    MT Class::Member(uint8_t bus, uint8_t address, uint8_t axis)                                                \
    {                                                                                                           \
        WT v{};                                                                                                 \
        ThrowCUsbExceptionOnError(OvikBus_##Member(GetDeviceHandle(), bus, address, axis, &v));                 \
        return static_cast<MT>(v);                                                                              \
    }
#define OVIKBUS_AXIS_DEFINE_SET(Class, Channel, Member, MT, WT, Form, Code, ItemNo)                             \
    uint32_t OvikBus_##Member(void* h, uint8_t bus, uint8_t address, uint8_t axis, WT value)                    \
    {                                                                                                           \
        return WriteValue(h, OVIKBUS_TARGET_##Form(Code, ItemNo, bus, address, axis, Channel), value);          \
    }                                                                                                           \
    void Class::Member(uint8_t bus, uint8_t address, uint8_t axis, MT value)                                    \
    {                                                                                                           \
        ThrowCUsbExceptionOnError(OvikBus_##Member(GetDeviceHandle(), bus, address, axis, static_cast<WT>(value))); \
    }
#define OVIKBUS_MOTOR_GET(...) OVIKBUS_AXIS_DEFINE_GET(COvikBus_MotorControl, false, __VA_ARGS__)
#define OVIKBUS_MOTOR_SET(...) OVIKBUS_AXIS_DEFINE_SET(COvikBus_MotorControl, false, __VA_ARGS__)
#define OVIKBUS_VM_GET(...) OVIKBUS_AXIS_DEFINE_GET(COvikBus_VoltageMode, true, __VA_ARGS__)
#define OVIKBUS_VM_SET(...) OVIKBUS_AXIS_DEFINE_SET(COvikBus_VoltageMode, true, __VA_ARGS__)
OVIKBUS_MOTOR_ROWS(OVIKBUS_MOTOR_GET, OVIKBUS_MOTOR_SET)
OVIKBUS_VOLTAGE_MODE_ROWS(OVIKBUS_VM_GET, OVIKBUS_VM_SET)

#define OVIKBUS_MODULE_DEFINE_GET(Class, Member, Export, MT, WT, Kind, ItemNo)                                  \
    uint32_t Export(void* h, uint8_t bus, uint8_t address, WT* value)                                           \
    {                                                                                                           \
        return ReadValue(h, Item(Kind, ItemNo, bus, address, 0), value);                                        \
    }                                                                                                           \
    MT Class::Member(uint8_t bus, uint8_t address)                                                              \
    {                                                                                                           \
        WT v{};                                                                                                 \
        ThrowCUsbExceptionOnError(Export(GetDeviceHandle(), bus, address, &v));                                 \
        return static_cast<MT>(v);                                                                              \
    }
#define OVIKBUS_MODULE_DEFINE_SET(Class, Member, Export, MT, WT, Kind, ItemNo)                                  \
    uint32_t Export(void* h, uint8_t bus, uint8_t address, WT value)                                            \
    {                                                                                                           \
        return WriteValue(h, Item(Kind, ItemNo, bus, address, 0), value);                                       \
    }                                                                                                           \
    void Class::Member(uint8_t bus, uint8_t address, MT value)                                                  \
    {                                                                                                           \
        ThrowCUsbExceptionOnError(Export(GetDeviceHandle(), bus, address, static_cast<WT>(value)));             \
    }
#define OVIKBUS_BUS_GET(...) OVIKBUS_MODULE_DEFINE_GET(COvikBus, __VA_ARGS__)
#define OVIKBUS_BUS_SET(...) OVIKBUS_MODULE_DEFINE_SET(COvikBus, __VA_ARGS__)
#define OVIKBUS_SENSOR_GET(...) OVIKBUS_MODULE_DEFINE_GET(COvikBus_Sensor, __VA_ARGS__)
#define OVIKBUS_SENSOR_SET(...) OVIKBUS_MODULE_DEFINE_SET(COvikBus_Sensor, __VA_ARGS__)
#define OVIKBUS_TEMP_GET(...) OVIKBUS_MODULE_DEFINE_GET(COvikBus_TempSensor, __VA_ARGS__)
#define OVIKBUS_TEMP_SET(...) OVIKBUS_MODULE_DEFINE_SET(COvikBus_TempSensor, __VA_ARGS__)
#define OVIKBUS_EXT_GET(...) OVIKBUS_MODULE_DEFINE_GET(COvikBus_Extension, __VA_ARGS__)
#define OVIKBUS_EXT_SET(...) OVIKBUS_MODULE_DEFINE_SET(COvikBus_Extension, __VA_ARGS__)
#define OVIKBUS_XELOR_GET(...) OVIKBUS_MODULE_DEFINE_GET(COvikBus_XELORExtension, __VA_ARGS__)
#define OVIKBUS_XELOR_SET(...) OVIKBUS_MODULE_DEFINE_SET(COvikBus_XELORExtension, __VA_ARGS__)
OVIKBUS_MODULE_ROWS(OVIKBUS_BUS_GET, OVIKBUS_BUS_SET)
OVIKBUS_SENSOR_ROWS(OVIKBUS_SENSOR_GET, OVIKBUS_SENSOR_SET)
OVIKBUS_TEMP_SENSOR_ROWS(OVIKBUS_TEMP_GET, OVIKBUS_TEMP_SET)
OVIKBUS_EXTENSION_ROWS(OVIKBUS_EXT_GET, OVIKBUS_EXT_SET)
OVIKBUS_XELOR_ROWS(OVIKBUS_XELOR_GET, OVIKBUS_XELOR_SET)

#define OVIKBUS_INDEX_DEFINE_GET(Class, Member, Export, MT, WT, IT, Kind, ItemNo, Step)                         \
    uint32_t Export(void* h, uint8_t bus, uint8_t address, IT index, WT* value)                                 \
    {                                                                                                           \
        return ReadValue(h, Item(Kind, ItemNo + int64_t(index) * Step, bus, address, 0), value);                \
    }                                                                                                           \
    MT Class::Member(uint8_t bus, uint8_t address, IT index)                                                    \
    {                                                                                                           \
        WT v{};                                                                                                 \
        ThrowCUsbExceptionOnError(Export(GetDeviceHandle(), bus, address, index, &v));                          \
        return static_cast<MT>(v);                                                                              \
    }
#define OVIKBUS_INDEX_DEFINE_SET(Class, Member, Export, MT, WT, IT, Kind, ItemNo, Step)                         \
    uint32_t Export(void* h, uint8_t bus, uint8_t address, IT index, WT value)                                  \
    {                                                                                                           \
        return WriteValue(h, Item(Kind, ItemNo + int64_t(index) * Step, bus, address, 0), value);               \
    }                                                                                                           \
    void Class::Member(uint8_t bus, uint8_t address, IT index, MT value)                                        \
    {                                                                                                           \
        ThrowCUsbExceptionOnError(Export(GetDeviceHandle(), bus, address, index, static_cast<WT>(value)));      \
    }
#define OVIKBUS_SENSOR_INDEX_GET(...) OVIKBUS_INDEX_DEFINE_GET(COvikBus_Sensor, __VA_ARGS__)
#define OVIKBUS_SENSOR_INDEX_SET(...) OVIKBUS_INDEX_DEFINE_SET(COvikBus_Sensor, __VA_ARGS__)
#define OVIKBUS_TEMP_INDEX_GET(...) OVIKBUS_INDEX_DEFINE_GET(COvikBus_TempSensor, __VA_ARGS__)
#define OVIKBUS_TEMP_INDEX_SET(...) OVIKBUS_INDEX_DEFINE_SET(COvikBus_TempSensor, __VA_ARGS__)
#define OVIKBUS_XELOR_INDEX_GET(...) OVIKBUS_INDEX_DEFINE_GET(COvikBus_XELORExtension, __VA_ARGS__)
#define OVIKBUS_XELOR_INDEX_SET(...) OVIKBUS_INDEX_DEFINE_SET(COvikBus_XELORExtension, __VA_ARGS__)
OVIKBUS_SENSOR_CHANNEL_ROWS(OVIKBUS_SENSOR_INDEX_GET, OVIKBUS_SENSOR_INDEX_SET)
OVIKBUS_TEMP_SENSOR_INDEX_ROWS(OVIKBUS_TEMP_INDEX_GET, OVIKBUS_TEMP_INDEX_SET)
OVIKBUS_XELOR_INDEX_ROWS(OVIKBUS_XELOR_INDEX_GET, OVIKBUS_XELOR_INDEX_SET)

#define OVIKBUS_ARRAY_DEFINE_GET(Member, Export, ET, ItemNo)                                                    \
    uint32_t Export(void* h, uint8_t bus, uint8_t address, ET* values, int count, int* received)                \
    {                                                                                                           \
        return ReadArray(h, Item(kSensor, ItemNo, bus, address, 0), values, count, received);                   \
    }                                                                                                           \
    void COvikBus_Sensor::Member(uint8_t bus, uint8_t address, ET* values, int count, int& received)            \
    {                                                                                                           \
        ThrowCUsbExceptionOnError(Export(GetDeviceHandle(), bus, address, values, count, &received));           \
    }
#define OVIKBUS_ARRAY_DEFINE_SET(Member, Export, ET, ItemNo)                                                    \
    uint32_t Export(void* h, uint8_t bus, uint8_t address, const ET* values, int count)                         \
    {                                                                                                           \
        return WriteArray(h, Item(kSensor, ItemNo, bus, address, 0), values, count);                            \
    }                                                                                                           \
    void COvikBus_Sensor::Member(uint8_t bus, uint8_t address, const ET* values, int count)                     \
    {                                                                                                           \
        ThrowCUsbExceptionOnError(Export(GetDeviceHandle(), bus, address, values, count));                      \
    }
OVIKBUS_SENSOR_ARRAY_ROWS(OVIKBUS_ARRAY_DEFINE_GET, OVIKBUS_ARRAY_DEFINE_SET)

// ---- operations with a payload of their own ------------------------------------

namespace {
constexpr uint8_t kMovementCommand = 56, kReferenceCommand = 64, kStopCommand = 72;
constexpr uint8_t kRotationMarker = 0x01; // byte 1 of a rotation payload
constexpr int64_t kPressureOffsetItem = 25, kMovePumpItem = 28, kTimeoutsItem = 29, kPiezoItem = 41,
                  kDacsItem = 50, kSyncItem = 61, kChannelStep = 256;
} // namespace

uint32_t OvikBus_StartMCMovement(void* h, uint8_t bus, uint8_t address, uint8_t axis)
{
    return Transact(h, Command(kMovementCommand, bus, address, axis), false, nullptr, 0, nullptr);
}

uint32_t OvikBus_StopMCMovement(void* h, uint8_t bus, uint8_t address, uint8_t axis)
{
    return Transact(h, Command(kStopCommand, bus, address, axis), false, nullptr, 0, nullptr);
}

uint32_t OvikBus_SetMCRotation(void* h, uint8_t bus, uint8_t address, uint8_t axis, uint8_t rotation)
{
    uint8_t b[2] = {rotation, kRotationMarker};
    return Transact(h, Command(kMovementCommand, bus, address, axis), false, b, sizeof b, nullptr);
}

uint32_t OvikBus_GetMCReference(void* h, uint8_t bus, uint8_t address, uint8_t axis, uint8_t* byte0, uint8_t* byte1)
{
    if (!byte0 || !byte1)
        return usbstatus::kInvalidParameter;
    uint8_t b[2] = {};
    const uint32_t st = Transact(h, Command(kReferenceCommand, bus, address, axis), true, b, sizeof b, nullptr);
    if (st == 0) {
        *byte0 = b[0];
        *byte1 = b[1];
    }
    return st;
}

uint32_t OvikBus_SetMCReference(void* h, uint8_t bus, uint8_t address, uint8_t axis, uint8_t byte0, uint8_t byte1)
{
    uint8_t b[2] = {byte0, byte1};
    return Transact(h, Command(kReferenceCommand, bus, address, axis), false, b, sizeof b, nullptr);
}

uint32_t OvikBus_SetSensorPressureOffset(void* h, uint8_t bus, uint8_t address, uint16_t channel)
{
    return Transact(h, Item(kSensor, kPressureOffsetItem + channel * kChannelStep, bus, address, 0), false, nullptr,
                    0, nullptr);
}

uint32_t OvikBus_GetSensorMovePump(void* h, uint8_t bus, uint8_t address, uint16_t pump, uint16_t* value,
                                   int32_t* steps)
{
    if (!value || !steps)
        return usbstatus::kInvalidParameter;
    uint8_t b[8] = {};
    const uint32_t st =
        Transact(h, Item(kSensor, kMovePumpItem + pump * kChannelStep, bus, address, 0), true, b, sizeof b, nullptr);
    if (st == 0) {
        std::memcpy(value, b, 2);
        std::memcpy(steps, b + 4, 4);
    }
    return st;
}

uint32_t OvikBus_SetSensorMovePump(void* h, uint8_t bus, uint8_t address, uint16_t pump, uint16_t value,
                                   int32_t steps)
{
    uint8_t b[8] = {};
    std::memcpy(b, &value, 2);
    std::memcpy(b + 4, &steps, 4);
    return Transact(h, Item(kSensor, kMovePumpItem + pump * kChannelStep, bus, address, 0), false, b, sizeof b,
                    nullptr);
}

uint32_t OvikBus_GetSensorRegulationTimeouts(void* h, uint8_t bus, uint8_t address, uint16_t* first,
                                             uint16_t* second)
{
    if (!first || !second)
        return usbstatus::kInvalidParameter;
    uint8_t b[4] = {};
    const uint32_t st = Transact(h, Item(kSensor, kTimeoutsItem, bus, address, 0), true, b, sizeof b, nullptr);
    if (st == 0) {
        std::memcpy(first, b, 2);
        std::memcpy(second, b + 2, 2);
    }
    return st;
}

uint32_t OvikBus_SetSensorRegulationTimeouts(void* h, uint8_t bus, uint8_t address, uint16_t first, uint16_t second)
{
    uint8_t b[4];
    std::memcpy(b, &first, 2);
    std::memcpy(b + 2, &second, 2);
    return Transact(h, Item(kSensor, kTimeoutsItem, bus, address, 0), false, b, sizeof b, nullptr);
}

uint32_t OvikBus_GetSensorPiezoState(void* h, uint8_t bus, uint8_t address, int32_t* first, int32_t* second)
{
    if (!first || !second)
        return usbstatus::kInvalidParameter;
    uint8_t b[8] = {};
    const uint32_t st = Transact(h, Item(kSensor, kPiezoItem, bus, address, 0), true, b, sizeof b, nullptr);
    if (st == 0) {
        std::memcpy(first, b, 4);
        std::memcpy(second, b + 4, 4);
    }
    return st;
}

uint32_t OvikBus_SetSensorPiezoState(void* h, uint8_t bus, uint8_t address, int32_t state)
{
    return WriteValue(h, Item(kSensor, kPiezoItem, bus, address, 0), state);
}

uint32_t OvikBus_GetSensorDACs(void* h, uint8_t bus, uint8_t address, uint16_t block, uint16_t* values, int count,
                               int* received)
{
    return ReadArray(h, Item(kSensor, kDacsItem + block, bus, address, 0), values, count, received);
}

uint32_t OvikBus_SetSensorDACs(void* h, uint8_t bus, uint8_t address, uint16_t block, const uint16_t* values,
                               int count)
{
    return WriteArray(h, Item(kSensor, kDacsItem + block, bus, address, 0), values, count);
}

uint32_t OvikBus_SensorStartSync(void* h, uint8_t bus, uint8_t address)
{
    return Transact(h, Item(kSensor, kSyncItem, bus, address, 0), false, nullptr, 0, nullptr);
}

// ---- members -------------------------------------------------------------------

COvikBus::~COvikBus() = default;
COvikBus_MotorControl::~COvikBus_MotorControl() = default;
COvikBus_Sensor::~COvikBus_Sensor() = default;
COvikBus_TempSensor::~COvikBus_TempSensor() = default;
COvikBus_VoltageMode::~COvikBus_VoltageMode() = default;
COvikBus_Extension::~COvikBus_Extension() = default;
COvikBus_XELORExtension::~COvikBus_XELORExtension() = default;

namespace {
int Length(unsigned length) { return length > unsigned(INT_MAX) ? -1 : static_cast<int>(length); }
} // namespace

void COvikBus::GetCommand(uint8_t command, uint8_t bus, uint8_t address, uint8_t axis, void* buffer, unsigned length)
{
    ThrowCUsbExceptionOnError(OvikBus_GetCommand(GetDeviceHandle(), command, bus, address, axis, buffer, Length(length)));
}

void COvikBus::SetCommand(uint8_t command, uint8_t bus, uint8_t address, uint8_t axis, const void* buffer,
                          unsigned length)
{
    ThrowCUsbExceptionOnError(OvikBus_SetCommand(GetDeviceHandle(), command, bus, address, axis, buffer, Length(length)));
}

void COvikBus::GetParameter(uint16_t item, uint8_t bus, uint8_t address, uint8_t axis, void* buffer, unsigned length)
{
    ThrowCUsbExceptionOnError(OvikBus_GetParameter(GetDeviceHandle(), item, bus, address, axis, buffer, Length(length)));
}

void COvikBus::SetParameter(uint16_t item, uint8_t bus, uint8_t address, uint8_t axis, const void* buffer,
                            unsigned length)
{
    ThrowCUsbExceptionOnError(OvikBus_SetParameter(GetDeviceHandle(), item, bus, address, axis, buffer, Length(length)));
}

void COvikBus::GetParameterEeprom(uint16_t item, uint8_t bus, uint8_t address, uint8_t axis, void* buffer,
                                  unsigned length)
{
    ThrowCUsbExceptionOnError(
        OvikBus_GetParameterEeprom(GetDeviceHandle(), item, bus, address, axis, buffer, Length(length)));
}

void COvikBus::SetParameterEeprom(uint16_t item, uint8_t bus, uint8_t address, uint8_t axis, const void* buffer,
                                  unsigned length)
{
    ThrowCUsbExceptionOnError(
        OvikBus_SetParameterEeprom(GetDeviceHandle(), item, bus, address, axis, buffer, Length(length)));
}

void COvikBus_MotorControl::StartMCMovement(uint8_t bus, uint8_t address, uint8_t axis)
{
    ThrowCUsbExceptionOnError(OvikBus_StartMCMovement(GetDeviceHandle(), bus, address, axis));
}

void COvikBus_MotorControl::StopMCMovement(uint8_t bus, uint8_t address, uint8_t axis)
{
    ThrowCUsbExceptionOnError(OvikBus_StopMCMovement(GetDeviceHandle(), bus, address, axis));
}

void COvikBus_MotorControl::SetMCRotation(uint8_t bus, uint8_t address, uint8_t axis, uint8_t rotation)
{
    ThrowCUsbExceptionOnError(OvikBus_SetMCRotation(GetDeviceHandle(), bus, address, axis, rotation));
}

uint8_t COvikBus_MotorControl::GetMCReference(uint8_t bus, uint8_t address, uint8_t axis, uint8_t& byte0)
{
    uint8_t b0 = 0, b1 = 0;
    ThrowCUsbExceptionOnError(OvikBus_GetMCReference(GetDeviceHandle(), bus, address, axis, &b0, &b1));
    byte0 = b0;
    return b1;
}

void COvikBus_MotorControl::SetMCReference(uint8_t bus, uint8_t address, uint8_t axis, uint8_t byte0, uint8_t byte1)
{
    ThrowCUsbExceptionOnError(OvikBus_SetMCReference(GetDeviceHandle(), bus, address, axis, byte0, byte1));
}

void COvikBus_Sensor::SetPressureOffset(uint8_t bus, uint8_t address, uint16_t channel)
{
    ThrowCUsbExceptionOnError(OvikBus_SetSensorPressureOffset(GetDeviceHandle(), bus, address, channel));
}

void COvikBus_Sensor::GetMovePump(uint8_t bus, uint8_t address, uint16_t pump, uint16_t& value, int& steps)
{
    uint16_t v = 0;
    int32_t s = 0;
    ThrowCUsbExceptionOnError(OvikBus_GetSensorMovePump(GetDeviceHandle(), bus, address, pump, &v, &s));
    value = v;
    steps = s;
}

void COvikBus_Sensor::SetMovePump(uint8_t bus, uint8_t address, uint16_t pump, uint16_t value, int steps)
{
    ThrowCUsbExceptionOnError(OvikBus_SetSensorMovePump(GetDeviceHandle(), bus, address, pump, value, steps));
}

void COvikBus_Sensor::GetRegulationTimeouts(uint8_t bus, uint8_t address, uint16_t& first, uint16_t& second)
{
    uint16_t a = 0, b = 0;
    ThrowCUsbExceptionOnError(OvikBus_GetSensorRegulationTimeouts(GetDeviceHandle(), bus, address, &a, &b));
    first = a;
    second = b;
}

void COvikBus_Sensor::SetRegulationTimeouts(uint8_t bus, uint8_t address, uint16_t first, uint16_t second)
{
    ThrowCUsbExceptionOnError(OvikBus_SetSensorRegulationTimeouts(GetDeviceHandle(), bus, address, first, second));
}

void COvikBus_Sensor::GetPiezoState(uint8_t bus, uint8_t address, int& first, int& second)
{
    int32_t a = 0, b = 0;
    ThrowCUsbExceptionOnError(OvikBus_GetSensorPiezoState(GetDeviceHandle(), bus, address, &a, &b));
    first = a;
    second = b;
}

void COvikBus_Sensor::SetPiezoState(uint8_t bus, uint8_t address, int state)
{
    ThrowCUsbExceptionOnError(OvikBus_SetSensorPiezoState(GetDeviceHandle(), bus, address, state));
}

void COvikBus_Sensor::GetDACs(uint8_t bus, uint8_t address, uint16_t block, uint16_t* values, int count,
                              int& received)
{
    ThrowCUsbExceptionOnError(OvikBus_GetSensorDACs(GetDeviceHandle(), bus, address, block, values, count, &received));
}

void COvikBus_Sensor::SetDACs(uint8_t bus, uint8_t address, uint16_t block, const uint16_t* values, int count)
{
    ThrowCUsbExceptionOnError(OvikBus_SetSensorDACs(GetDeviceHandle(), bus, address, block, values, count));
}

void COvikBus_Sensor::StartSync(uint8_t bus, uint8_t address)
{
    ThrowCUsbExceptionOnError(OvikBus_SensorStartSync(GetDeviceHandle(), bus, address));
}

void COvikBus_Sensor::GetADCsLoop(uint8_t bus, uint8_t address, uint16_t* values, int count, int& received)
{
    uint32_t st = 0;
    int total = 0;
    if (count > 0 && !values)
        st = usbstatus::kInvalidParameter;
    uint64_t lastValue = family::TickMs();
    while (st == 0 && total < count) {
        // Never more than the caller's array still holds.
        const int ask = std::min(kAdcsPerRequest, count - total);
        int got = 0;
        st = ReadArray(GetDeviceHandle(), Item(kSensor, kAdcsItem, bus, address, 0), values + total, ask, &got);
        if (st == 0) {
            if (got <= 0)
                break; // a module with nothing to give would keep the loop spinning
            total += got;
            lastValue = family::TickMs();
        } else if (st == kDacqNotReady) {
            if (family::TickMs() - lastValue >= kDacqWaitMs)
                break;
            family::SleepMs(kDacqPollMs);
            st = 0;
        } else if (st == kNoMoreData) {
            st = 0;
            break;
        }
    }
    received = total;
    ThrowCUsbExceptionOnError(st);
}

int16_t COvikBus_TempSensor::GetTemperatur(uint8_t bus, uint8_t address) { return GetTemperatur(bus, address, 0); }

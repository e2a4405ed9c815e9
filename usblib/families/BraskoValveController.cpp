#include "usblib/families/BraskoValveController.h"

#include "usblib/UsbStatus.h"
#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyWords.h"

#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wire values are copied as they lie");

namespace {

// The core wants no buffer for a transfer without data stage.
uint32_t BrvcIn(void* h, uint16_t value, uint16_t index, void* buffer, uint32_t length)
{
    return OvikUsb_VendorRequestIn(h, brasko_vc::kRequest, value, index, length ? buffer : nullptr, length, nullptr);
}

uint32_t BrvcOut(void* h, uint16_t value, uint16_t index, const void* buffer, uint32_t length)
{
    return OvikUsb_VendorRequestOut(h, brasko_vc::kRequest, value, index, length ? buffer : nullptr, length);
}

// The word lands in the caller's place whatever the transfer's outcome.
uint32_t BrvcReadWord(void* h, uint16_t value, uint16_t index, unsigned int* result)
{
    return family::ReadRequiredWord(h, brasko_vc::kRequest, value, index, result, family::Keep::AsReceived);
}

// The two flag words among the setters.
constexpr bool BrvcIsFlag(uint16_t value) { return value == 0x2011 || value == 0x2013; }

uint32_t BrvcWriteWord(void* h, uint16_t value, uint16_t index, int word)
{
    if (BrvcIsFlag(value))
        word = word != 0 ? 1 : 0;
    return family::WriteWord(h, brasko_vc::kRequest, value, index, word);
}

// The index of a table operation, or false for a table or entry it has no place for.
bool BrvcTableIndex(unsigned table, unsigned entry, uint16_t& index)
{
    if (table > brasko_vc::kMaxTable || entry > brasko_vc::kMaxEntry)
        return false;
    index = static_cast<uint16_t>(table * 4096u + entry);
    return true;
}

uint32_t BrvcReadName(void* h, uint16_t value, uint16_t index, char* buffer, int size)
{
    if (size < 0 || (size > 0 && !buffer))
        return usbstatus::kInvalidParameter;
    return BrvcIn(h, value, index, buffer, static_cast<uint32_t>(size));
}

// A received name cut at its 33rd byte.
std::string BrvcNameOf(const char (&b)[brasko_vc::kNameBytes])
{
    char text[brasko_vc::kNameBytes];
    std::memcpy(text, b, sizeof text);
    text[brasko_vc::kNameBytes - 1] = 0;
    return std::string(text);
}

template <class T>
T BrvcAs(unsigned int word)
{
    return static_cast<T>(word);
}
template <>
bool BrvcAs<bool>(unsigned int word)
{
    return word != 0;
}

} // namespace

extern "C" {

#define BRASKOVC_IGET_DEF(Name, Value, T)                                                   \
    uint32_t BraskoValveController_##Name(void* h, unsigned short number, unsigned int* result) \
    {                                                                                       \
        return BrvcReadWord(h, Value, number, result);                                      \
    }
#define BRASKOVC_GET_DEF(Name, Value, T) \
    uint32_t BraskoValveController_##Name(void* h, unsigned int* result) { return BrvcReadWord(h, Value, 0, result); }
#define BRASKOVC_ISET_DEF(Name, Value, T)                                            \
    uint32_t BraskoValveController_##Name(void* h, unsigned short number, int value) \
    {                                                                                \
        return BrvcWriteWord(h, Value, number, value);                               \
    }
#define BRASKOVC_SET_DEF(Name, Value, T) \
    uint32_t BraskoValveController_##Name(void* h, int value) { return BrvcWriteWord(h, Value, 0, value); }
#define BRASKOVC_CMD_DEF(Name, Value) \
    uint32_t BraskoValveController_##Name(void* h) { return BrvcOut(h, Value, 0, nullptr, 0); }
BRASKOVC_INDEXED_GETTERS(BRASKOVC_IGET_DEF)
BRASKOVC_GETTERS(BRASKOVC_GET_DEF)
BRASKOVC_INDEXED_SETTERS(BRASKOVC_ISET_DEF)
BRASKOVC_SETTERS(BRASKOVC_SET_DEF)
BRASKOVC_COMMANDS(BRASKOVC_CMD_DEF)
#undef BRASKOVC_IGET_DEF
#undef BRASKOVC_GET_DEF
#undef BRASKOVC_ISET_DEF
#undef BRASKOVC_SET_DEF
#undef BRASKOVC_CMD_DEF

uint32_t BraskoValveController_GetValveTableEntry(void* h, unsigned short table, unsigned short entry,
                                                  unsigned int* value, int* flag)
{
    uint16_t index = 0;
    if (!BrvcTableIndex(table, entry, index))
        return usbstatus::kOutOfRange;
    if (!value || !flag)
        return usbstatus::kInvalidParameter;
    uint8_t b[8] = {};
    const uint32_t st = BrvcIn(h, brasko_vc::kValveTableEntry, index, b, sizeof b);
    std::memcpy(value, b, 4);
    std::memcpy(flag, b + 4, 4);
    return st;
}

uint32_t BraskoValveController_SetValveTableEntry(void* h, unsigned short table, unsigned short entry,
                                                  unsigned int value, int flag)
{
    uint16_t index = 0;
    if (!BrvcTableIndex(table, entry, index))
        return usbstatus::kOutOfRange;
    return family::WriteFields(h, brasko_vc::kRequest, brasko_vc::kValveTableEntry, index, uint32_t(value),
                               int32_t(flag != 0 ? 1 : 0));
}

uint32_t BraskoValveController_ClearValveTable(void* h, unsigned short table)
{
    uint16_t index = 0;
    if (!BrvcTableIndex(table, 0, index))
        return usbstatus::kOutOfRange;
    return BrvcOut(h, brasko_vc::kClearValveTable, index, nullptr, 0);
}

uint32_t BraskoValveController_GetTableName(void* h, char* buffer, int size)
{
    return BrvcReadName(h, brasko_vc::kTableName, 0, buffer, size);
}

uint32_t BraskoValveController_GetTableNamebyIndex(void* h, unsigned short table, char* buffer, int size)
{
    return BrvcReadName(h, brasko_vc::kTableNameByIndex, table, buffer, size);
}

uint32_t BraskoValveController_SetTableName(void* h, const char* text, int length)
{
    if (length < 0)
        return usbstatus::kInvalidParameter;
    // A text of no characters reaches the core with its buffer, which refuses it.
    return OvikUsb_VendorRequestOut(h, brasko_vc::kRequest, brasko_vc::kTableName, 0, text, static_cast<uint32_t>(length));
}

uint32_t BraskoValveController_SetDisplayMode(void* h, int mode, int value)
{
    return family::WriteFields(h, brasko_vc::kRequest, brasko_vc::kDisplayMode, 0, int32_t(mode), int32_t(value));
}

uint32_t BraskoValveControllerDeviceTester_GetIO(void* h, unsigned int* result) { return BrvcReadWord(h, 0x20F4, 0, result); }
uint32_t BraskoValveControllerDeviceTester_GetSync(void* h, unsigned int* result)
{
    return BrvcReadWord(h, 0x20F2, 0, result);
}
uint32_t BraskoValveControllerDeviceTester_SetADC(void* h, unsigned int value)
{
    return BrvcWriteWord(h, 0x20F1, 0, static_cast<int>(value));
}
uint32_t BraskoValveControllerDeviceTester_SetIO(void* h, unsigned int value)
{
    return BrvcWriteWord(h, 0x20F4, 0, static_cast<int>(value));
}
uint32_t BraskoValveControllerDeviceTester_SetIODirection(void* h, int value) { return BrvcWriteWord(h, 0x20F5, 0, value); }
uint32_t BraskoValveControllerDeviceTester_SetTrigger(void* h, unsigned int value)
{
    return BrvcWriteWord(h, 0x20F2, 0, static_cast<int>(value));
}
uint32_t BraskoValveControllerDeviceTester_SetTriggerSyncDirection(void* h, unsigned int value)
{
    return BrvcWriteWord(h, 0x20F3, 0, static_cast<int>(value));
}

} // extern "C"

// ---- device class -------------------------------------------------------------

#define BRASKOVC_IGET_MEMBER_DEF(Name, Value, T)                                      \
    T CBraskoValveControllerDevice::Name(unsigned short number)                      \
    {                                                                                \
        unsigned int word = 0;                                                       \
        ThrowCUsbExceptionOnError(BraskoValveController_##Name(GetDeviceHandle(), number, &word)); \
        return BrvcAs<T>(word);                                                      \
    }
#define BRASKOVC_GET_MEMBER_DEF(Name, Value, T)                                 \
    T CBraskoValveControllerDevice::Name()                                     \
    {                                                                          \
        unsigned int word = 0;                                                 \
        ThrowCUsbExceptionOnError(BraskoValveController_##Name(GetDeviceHandle(), &word)); \
        return BrvcAs<T>(word);                                                \
    }
#define BRASKOVC_ISET_MEMBER_DEF(Name, Value, T)                                                   \
    void CBraskoValveControllerDevice::Name(unsigned short number, T value)                       \
    {                                                                                             \
        ThrowCUsbExceptionOnError(BraskoValveController_##Name(GetDeviceHandle(), number, static_cast<int>(value))); \
    }
#define BRASKOVC_SET_MEMBER_DEF(Name, Value, T)                                                    \
    void CBraskoValveControllerDevice::Name(T value)                                              \
    {                                                                                             \
        ThrowCUsbExceptionOnError(BraskoValveController_##Name(GetDeviceHandle(), static_cast<int>(value))); \
    }
#define BRASKOVC_CMD_MEMBER_DEF(Name, Value) \
    void CBraskoValveControllerDevice::Name() { ThrowCUsbExceptionOnError(BraskoValveController_##Name(GetDeviceHandle())); }
BRASKOVC_INDEXED_GETTERS(BRASKOVC_IGET_MEMBER_DEF)
BRASKOVC_GETTERS(BRASKOVC_GET_MEMBER_DEF)
BRASKOVC_INDEXED_SETTERS(BRASKOVC_ISET_MEMBER_DEF)
BRASKOVC_SETTERS(BRASKOVC_SET_MEMBER_DEF)
BRASKOVC_COMMANDS(BRASKOVC_CMD_MEMBER_DEF)
#undef BRASKOVC_IGET_MEMBER_DEF
#undef BRASKOVC_GET_MEMBER_DEF
#undef BRASKOVC_ISET_MEMBER_DEF
#undef BRASKOVC_SET_MEMBER_DEF
#undef BRASKOVC_CMD_MEMBER_DEF

void CBraskoValveControllerDevice::GetValveTableEntry(unsigned short table, unsigned short entry, unsigned int& value,
                                                      bool& flag)
{
    int f = 0;
    ThrowCUsbExceptionOnError(BraskoValveController_GetValveTableEntry(GetDeviceHandle(), table, entry, &value, &f));
    flag = f != 0;
}

void CBraskoValveControllerDevice::SetValveTableEntry(unsigned short table, unsigned short entry, unsigned int value,
                                                      bool flag)
{
    ThrowCUsbExceptionOnError(
        BraskoValveController_SetValveTableEntry(GetDeviceHandle(), table, entry, value, flag ? 1 : 0));
}

void CBraskoValveControllerDevice::ClearValveTable(unsigned short table)
{
    ThrowCUsbExceptionOnError(BraskoValveController_ClearValveTable(GetDeviceHandle(), table));
}

std::string CBraskoValveControllerDevice::GetTableName()
{
    char b[brasko_vc::kNameBytes] = {};
    ThrowCUsbExceptionOnError(BraskoValveController_GetTableName(GetDeviceHandle(), b, brasko_vc::kNameBytes));
    return BrvcNameOf(b);
}

std::string CBraskoValveControllerDevice::GetTableNamebyIndex(unsigned short table)
{
    char b[brasko_vc::kNameBytes] = {};
    ThrowCUsbExceptionOnError(BraskoValveController_GetTableNamebyIndex(GetDeviceHandle(), table, b, brasko_vc::kNameBytes));
    return BrvcNameOf(b);
}

void CBraskoValveControllerDevice::SetTableName(const std::string& name)
{
    ThrowCUsbExceptionOnError(
        BraskoValveController_SetTableName(GetDeviceHandle(), name.data(), static_cast<int>(name.size())));
}

void CBraskoValveControllerDevice::SetDisplayMode(BrvcDisplayModeEnum mode, int value)
{
    ThrowCUsbExceptionOnError(BraskoValveController_SetDisplayMode(GetDeviceHandle(), static_cast<int>(mode), value));
}

// ---- tester function ----------------------------------------------------------

unsigned int CBraskoValveControllerDeviceTesterFunction::GetIO()
{
    unsigned int word = 0;
    ThrowCUsbExceptionOnError(BraskoValveControllerDeviceTester_GetIO(GetDeviceHandle(), &word));
    return word;
}

unsigned int CBraskoValveControllerDeviceTesterFunction::GetSync()
{
    unsigned int word = 0;
    ThrowCUsbExceptionOnError(BraskoValveControllerDeviceTester_GetSync(GetDeviceHandle(), &word));
    return word;
}

void CBraskoValveControllerDeviceTesterFunction::SetADC(unsigned int value)
{
    ThrowCUsbExceptionOnError(BraskoValveControllerDeviceTester_SetADC(GetDeviceHandle(), value));
}

void CBraskoValveControllerDeviceTesterFunction::SetIO(unsigned int value)
{
    ThrowCUsbExceptionOnError(BraskoValveControllerDeviceTester_SetIO(GetDeviceHandle(), value));
}

void CBraskoValveControllerDeviceTesterFunction::SetIODirection(int value)
{
    ThrowCUsbExceptionOnError(BraskoValveControllerDeviceTester_SetIODirection(GetDeviceHandle(), value));
}

void CBraskoValveControllerDeviceTesterFunction::SetTrigger(unsigned int value)
{
    ThrowCUsbExceptionOnError(BraskoValveControllerDeviceTester_SetTrigger(GetDeviceHandle(), value));
}

void CBraskoValveControllerDeviceTesterFunction::SetTriggerSyncDirection(unsigned int value)
{
    ThrowCUsbExceptionOnError(BraskoValveControllerDeviceTester_SetTriggerSyncDirection(GetDeviceHandle(), value));
}

// Defined here so that the library exports the constructor its callers use.
CBraskoValveControllerDevice::CBraskoValveControllerDevice() = default;

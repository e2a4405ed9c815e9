/*
 * Talks to wireless headstages in two styles. CAerim40_Function sends numbered commands for a
 * headstage slot, mostly through the Aerim40 exports, and raises on an error status, while
 * CAerimClassicFunction returns the status of shared RiviviUSB calls. Capabilities and
 * user-defined names are looked up by serial number in process-wide caches first; on a miss the
 * code finds the slot that holds the serial, reads from there or from the receiver's record, and
 * stores the result. Text helpers turn serials and type words into readable strings.
 */
#include "usblib/families/WirelessHeadstage.h"

#include "usblib/DeviceList.h"
#include "usblib/OvikUsb.h"
#include "usblib/OvikUsbApi.h"
#include "usblib/Pulvar50xApi.h"
#include "usblib/RiviviUsbApi.h"
#include "usblib/UsbStatus.h"
#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/FamilyWords.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace {

// The slot exports hand a signed slot to this unsigned parameter, and the mask then fits it to the
// 16-bit index: slot 2 stays 2, -1 becomes 0xFFFF.
uint32_t WirelessGetWord(void* h, uint32_t command, uint32_t index, uint32_t* value)
{
    return family::ReadCommandWord(h, command, index & 0xFFFF, value, family::Keep::AsReceived);
}

uint32_t WirelessSetWord(void* h, uint32_t command, uint32_t index, uint32_t value)
{
    return family::WriteCommandWord(h, command, index & 0xFFFF, value);
}

// The port and time slot an extended slot argument names.
uint32_t WirelessResolveSlot(void* h, int slot, uint32_t& port, uint32_t& timeSlot)
{
    // Slots 0 to 3 mean the port the device reports as current, 4 to 7 port 0, and 8 to 11 port 1;
    // the low two bits are the time slot. Slot 6 is port 0, time slot 2, and slot 9 is port 1,
    // time slot 1. Only the first group needs a transfer, so only there can the lookup fail once
    // the range is accepted.
    if (slot < 0 || slot > 11)
        return usbstatus::kOutOfRange;
    timeSlot = uint32_t(slot) & 3;
    if (slot >= 4) {
        port = slot >= 8 ? 1 : 0;
        return 0;
    }
    return OvikUsb_GetRivivi9UsbPort(h, &port);
}

uint32_t WirelessFirmwareType(void* h, uint32_t* value, int slot, int base)
{
    if (!value)
        return usbstatus::kInvalidParameter;
    uint32_t port = 0, timeSlot = 0;
    if (uint32_t st = WirelessResolveSlot(h, slot, port, timeSlot))
        return st;
    // Port 1 has its registers 0x4000 above those of port 0, so slot 9 reads base + 0x4000 in time
    // slot 1. One register is read.
    return OvikUsb_ReadRegisterTimeSlot(h, int(port * 0x4000 + uint32_t(base)), value, 1, timeSlot);
}

// Both caches of the headstages' capabilities and names are shared by every
// function object of every device; one lock keeps them whole.
std::mutex& WirelessCacheLock()
{
    // A function-local static is built on first use, even with several threads calling, so the
    // caches also work for code that runs during static initialization.
    static std::mutex m;
    return m;
}
std::map<unsigned short, CAerim40_Function::StimulusParameters>& WirelessParameterCache()
{
    static std::map<unsigned short, CAerim40_Function::StimulusParameters> m;
    return m;
}
std::map<unsigned short, std::string>& WirelessNameCache()
{
    static std::map<unsigned short, std::string> m;
    return m;
}

std::string WirelessHex(unsigned v)
{
    // A 32-bit value needs at most eight hex digits and the terminator, so 16 bytes are enough.
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}

constexpr uint32_t kWirelessNameRead = 21; // bytes asked for a headstage's name

} // namespace

extern "C" {

uint32_t Aerim40_GetAvailableHeadstages(void* h, uint32_t maximum, uint32_t* entries, uint32_t* count)
{
    // A null entries pointer is accepted together with maximum 0. The count is written after a
    // failed command too, in whole words: 10 received bytes give 2.
    if (!count || (maximum && !entries))
        return usbstatus::kInvalidParameter;
    uint32_t got = 0;
    const uint32_t st = Rivivi_GetCommand(h, 80, 0, entries, maximum * 4, &got);
    *count = got / 4;
    return st;
}
// The answer goes into a zeroed local pair first, so words the device does not send read as 0.
// Both results are written whatever the status, which the caller has to look at before using them.
#define AERIM40_SLOT_PAIR_DEF(Name, Command)                                                  \
    uint32_t Aerim40_##Name(void* h, uint32_t* first, uint32_t* second, int slot)              \
    {                                                                                          \
        if (!first || !second)                                                                 \
            return usbstatus::kInvalidParameter;                                               \
        uint32_t w[2] = {};                                                                    \
        const uint32_t st = Rivivi_GetCommand(h, Command, uint32_t(slot) & 0xFFFF, w, 8, nullptr); \
        *first = w[0];                                                                         \
        *second = w[1];                                                                        \
        return st;                                                                             \
    }
AERIM40_SLOT_PAIR_ROWS(AERIM40_SLOT_PAIR_DEF)
#undef AERIM40_SLOT_PAIR_DEF
uint32_t Aerim40_GetUserDefinedName(void* h, uint16_t serial, uint32_t size, uint8_t* buffer, uint32_t* received)
{
    // The length is set to 0 before the command, so a caller that ignores a failure does not go on
    // with a stale count.
    if (!received)
        return usbstatus::kInvalidParameter;
    *received = 0;
    return Rivivi_GetCommand(h, 87, serial, buffer, size, received);
}
uint32_t Aerim40_GetUserDefinedNameFromSelectedHS(void* h, uint32_t size, uint8_t* buffer, uint32_t* received,
                                                  int slot)
{
    if (!received)
        return usbstatus::kInvalidParameter;
    *received = 0;
    return Rivivi_GetCommand(h, 88, uint32_t(slot) & 0xFFFF, buffer, size, received);
}
uint32_t Aerim40_GetStimulusParameters(void* h, uint16_t serial, uint32_t wordCount, uint32_t* buffer)
{
    // The number of bytes received is not reported. A caller that must cope with a short answer
    // clears its buffer first, as the GetStimulusParameters member does.
    if (wordCount && !buffer)
        return usbstatus::kInvalidParameter;
    return Rivivi_GetCommand(h, 92, serial, buffer, wordCount * 4, nullptr);
}
uint32_t Aerim40_GetAnalogOutChannel(void* h, int* flag, uint16_t output, uint32_t* value)
{
    if (!flag || !value)
        return usbstatus::kInvalidParameter;
    // One word carries both results: bit 31 is the flag, the lower 31 bits the value. 0x80000005
    // gives flag 1 and value 5. With w preset to 0, a failed read that leaves it alone gives 0 for
    // both.
    uint32_t w = 0;
    const uint32_t st = WirelessGetWord(h, 93, output, &w);
    *flag = int(w >> 31);
    *value = w & 0x7FFFFFFF;
    return st;
}
uint32_t Aerim40_SetAnalogOutChannel(void* h, int flag, uint16_t output, uint32_t value)
{
    // A set flag is sent as a command without data, and value is then ignored. Sending a zero word
    // instead would be a different request, the one for value 0 with the flag clear.
    if (flag)
        return Rivivi_SetCommand(h, 93, output, nullptr, 0);
    return WirelessSetWord(h, 93, output, value);
}
uint32_t Aerim40_GetAnalogOutFilter(void* h, int* flag, uint32_t* coefficients)
{
    if (!flag || !coefficients)
        return usbstatus::kInvalidParameter;
    // The filter is 20 bytes, so coefficients must have room for five words. An answer without
    // data is how the device reports the flag, the counterpart of the empty write in the setter. A
    // failed command that receives nothing gives flag 1 as well, so the flag counts only with
    // status 0.
    uint32_t got = 0;
    const uint32_t st = Rivivi_GetCommand(h, 94, 0, coefficients, 20, &got);
    *flag = got == 0 ? 1 : 0;
    return st;
}
uint32_t Aerim40_SetAnalogOutFilter(void* h, int flag, const uint32_t* coefficients)
{
    if (flag)
        return Rivivi_SetCommand(h, 94, 0, nullptr, 0);
    // The check comes after the flag branch because a null pointer is allowed when the flag is
    // set: no coefficients are sent then.
    if (!coefficients)
        return usbstatus::kInvalidParameter;
    return Rivivi_SetCommand(h, 94, 0, coefficients, 20);
}
uint32_t Aerim40_GetDigitalStimulationTriggerSlope(void* h, uint32_t* bits, int slot)
{
    return WirelessGetWord(h, 133, slot, bits);
}
uint32_t Aerim40_SetDigitalStimulationTriggerSlope(void* h, uint32_t bits, uint32_t mask, int slot)
{
    // Writing takes two words, the bits and a mask, under the same command number that the getter
    // reads as a single word. Both must go in one transfer of 8 bytes.
    const uint32_t w[2] = {bits, mask};
    return Rivivi_SetCommand(h, 133, uint32_t(slot) & 0xFFFF, w, 8);
}
// T is not used by the exports, which deal in plain 32-bit words; the row lists carry it for the
// members further down, which convert to and from it. Slot rows send the slot as the index, device
// rows send 0.
#define AERIM40_SLOT_GET_DEF(Name, Command, T) \
    uint32_t Aerim40_##Name(void* h, uint32_t* value, int slot) { return WirelessGetWord(h, Command, slot, value); }
#define AERIM40_SLOT_SET_DEF(Name, Command, T) \
    uint32_t Aerim40_##Name(void* h, uint32_t value, int slot) { return WirelessSetWord(h, Command, slot, value); }
#define AERIM40_DEVICE_GET_DEF(Name, Command, T) \
    uint32_t Aerim40_##Name(void* h, uint32_t* value) { return WirelessGetWord(h, Command, 0, value); }
#define AERIM40_DEVICE_SET_DEF(Name, Command, T) \
    uint32_t Aerim40_##Name(void* h, uint32_t value) { return WirelessSetWord(h, Command, 0, value); }
// Here the second column is a register base and not a command number; the port and time slot are
// worked out from the slot.
#define AERIM40_FIRMWARE_DEF(Name, Base, T) \
    uint32_t Aerim40_##Name(void* h, uint32_t* value, int slot) { return WirelessFirmwareType(h, value, slot, Base); }
AERIM40_SLOT_WORD_ROWS(AERIM40_SLOT_GET_DEF, AERIM40_SLOT_SET_DEF)
AERIM40_DEVICE_WORD_ROWS(AERIM40_DEVICE_GET_DEF, AERIM40_DEVICE_SET_DEF)
AERIM40_FIRMWARE_ROWS(AERIM40_FIRMWARE_DEF)
#undef AERIM40_SLOT_GET_DEF
#undef AERIM40_SLOT_SET_DEF
#undef AERIM40_DEVICE_GET_DEF
#undef AERIM40_DEVICE_SET_DEF
#undef AERIM40_FIRMWARE_DEF

} // extern "C"

// ---- base: the serial number text ------------------------------------------------

CWirelessBaseFunction::CWirelessBaseFunction(COvikUsb* device) : COvikUsbFunction(device) {}
CWirelessBaseFunction::~CWirelessBaseFunction() = default;

std::string CWirelessBaseFunction::CreateWirelessHeadstageSerialNumberString(unsigned short serial)
{
    // Four characters are meant to hold serials above 9999 too: the thousands turn into a letter,
    // with 10 giving 'A' (10 + 55 = 65). So 42 reads "0042", 9999 stays "9999", 10123 becomes
    // "A123" and 35999 becomes "Z999".
    char b[16];
    if (serial < 10000)
        std::snprintf(b, sizeof b, "%04u", unsigned(serial));
    else
        std::snprintf(b, sizeof b, "%c%03u", char(serial / 1000 + 55), unsigned(serial % 1000));
    return b;
}

// ---- the headstage function ------------------------------------------------------

CAerim40_Function::CAerim40_Function(COvikUsb* device) : CWirelessBaseFunction(device) {}
CAerim40_Function::~CAerim40_Function() = default;

bool CAerim40_Function::StimulusParameters::operator==(const StimulusParameters& o) const
{
    return dacResolution == o.dacResolution && timeResolutionNs == o.timeResolutionNs &&
           voltageRangeMicroVolt == o.voltageRangeMicroVolt &&
           voltageResolutionMicroVolt == o.voltageResolutionMicroVolt &&
           currentRangeNanoAmp == o.currentRangeNanoAmp && currentResolutionNanoAmp == o.currentResolutionNanoAmp;
}

void CAerim40_Function::GetAvailableHeadstages(unsigned maximum, unsigned* entries, unsigned& count)
{
    ThrowCUsbExceptionOnError(Aerim40_GetAvailableHeadstages(GetDeviceHandle(), maximum, entries, &count));
}
// Deselecting is a selection of the reserved entry kNoHeadstage, so it takes the same command and
// raises the same errors as SelectHeadstage.
void CAerim40_Function::DeselectHeadstage(int slot) { SelectHeadstage(wireless::kNoHeadstage, slot); }
void CAerim40_Function::DeselectAllHeadstages()
{
    // Slots 1 to 3 are used only in multi-headstage mode, so the mode is asked first. An error
    // raised at one slot ends the loop and leaves the later slots as they were.
    const int slots = GetMultiHeadstageMode() ? 4 : 1;
    for (int slot = 0; slot < slots; ++slot)
        DeselectHeadstage(slot);
}
#define AERIM40_SLOT_PAIR_MEMBER_DEF(Name, Command)                                         \
    void CAerim40_Function::Name(unsigned& first, unsigned& second, int slot)                 \
    {                                                                                        \
        ThrowCUsbExceptionOnError(Aerim40_##Name(GetDeviceHandle(), &first, &second, slot)); \
    }
AERIM40_SLOT_PAIR_ROWS(AERIM40_SLOT_PAIR_MEMBER_DEF)
#undef AERIM40_SLOT_PAIR_MEMBER_DEF
void CAerim40_Function::GetUserDefinedName(unsigned short serial, unsigned size, unsigned char* buffer,
                                           unsigned& received)
{
    ThrowCUsbExceptionOnError(Aerim40_GetUserDefinedName(GetDeviceHandle(), serial, size, buffer, &received));
}
void CAerim40_Function::GetUserDefinedNameFromSelectedHS(unsigned size, unsigned char* buffer, unsigned& received,
                                                         int slot)
{
    ThrowCUsbExceptionOnError(
        Aerim40_GetUserDefinedNameFromSelectedHS(GetDeviceHandle(), size, buffer, &received, slot));
}
unsigned CAerim40_Function::GetAnalogOutChannel(int& flag, unsigned short output)
{
    uint32_t v = 0;
    // The flag is written by the export before the status is looked at, so it may have changed
    // even when this raises.
    ThrowCUsbExceptionOnError(Aerim40_GetAnalogOutChannel(GetDeviceHandle(), &flag, output, &v));
    return v;
}
void CAerim40_Function::SetAnalogOutChannel(int flag, unsigned short output, unsigned value)
{
    ThrowCUsbExceptionOnError(Aerim40_SetAnalogOutChannel(GetDeviceHandle(), flag, output, value));
}
void CAerim40_Function::GetAnalogOutFilter(int& flag, unsigned* coefficients)
{
    ThrowCUsbExceptionOnError(Aerim40_GetAnalogOutFilter(GetDeviceHandle(), &flag, coefficients));
}
void CAerim40_Function::SetAnalogOutFilter(int flag, unsigned* coefficients)
{
    ThrowCUsbExceptionOnError(Aerim40_SetAnalogOutFilter(GetDeviceHandle(), flag, coefficients));
}

// The exports return a 32-bit word and a status; the member turns the status into an exception and
// the word into the row's type T. v is preset to 0 so that T is never made from an undefined
// value. The setter macro converts the other way, from T to the word.
#define AERIM40_SLOT_GET_MEMBER(Name, Command, T)                                    \
    T CAerim40_Function::Name(int slot)                                              \
    {                                                                                \
        uint32_t v = 0;                                                              \
        ThrowCUsbExceptionOnError(Aerim40_##Name(GetDeviceHandle(), &v, slot));      \
        return T(v);                                                                 \
    }
#define AERIM40_SLOT_SET_MEMBER(Name, Command, T)                                    \
    void CAerim40_Function::Name(T value, int slot)                                  \
    {                                                                                \
        ThrowCUsbExceptionOnError(Aerim40_##Name(GetDeviceHandle(), uint32_t(value), slot)); \
    }
#define AERIM40_DEVICE_GET_MEMBER(Name, Command, T)                                  \
    T CAerim40_Function::Name()                                                      \
    {                                                                                \
        uint32_t v = 0;                                                              \
        ThrowCUsbExceptionOnError(Aerim40_##Name(GetDeviceHandle(), &v));            \
        return T(v);                                                                 \
    }
#define AERIM40_DEVICE_SET_MEMBER(Name, Command, T)                                  \
    void CAerim40_Function::Name(T value)                                            \
    {                                                                                \
        ThrowCUsbExceptionOnError(Aerim40_##Name(GetDeviceHandle(), uint32_t(value))); \
    }
// On the member side a firmware row looks like any slot getter. Base only fills the Command
// parameter, which the getter macro does not use.
#define AERIM40_FIRMWARE_MEMBER(Name, Base, T) AERIM40_SLOT_GET_MEMBER(Name, Base, T)
AERIM40_SLOT_WORD_ROWS(AERIM40_SLOT_GET_MEMBER, AERIM40_SLOT_SET_MEMBER)
AERIM40_DEVICE_WORD_ROWS(AERIM40_DEVICE_GET_MEMBER, AERIM40_DEVICE_SET_MEMBER)
AERIM40_FIRMWARE_ROWS(AERIM40_FIRMWARE_MEMBER)
#undef AERIM40_SLOT_GET_MEMBER
#undef AERIM40_SLOT_SET_MEMBER
#undef AERIM40_DEVICE_GET_MEMBER
#undef AERIM40_DEVICE_SET_MEMBER
#undef AERIM40_FIRMWARE_MEMBER

// ---- members on the array system's shared requests ------------------------------

unsigned short CAerim40_Function::GetHeadstageOnOff(int index)
{
    uint16_t v = 0;
    ThrowCUsbExceptionOnError(RiviviUSB_GetHeadstageOnOff(GetDeviceHandle(), &v, uint32_t(index)));
    return v;
}
void CAerim40_Function::SetHeadstageOnOff(unsigned short value, int index)
{
    ThrowCUsbExceptionOnError(RiviviUSB_SetHeadstageOnOff(GetDeviceHandle(), value, uint32_t(index)));
}
void CAerim40_Function::GetSelectedChannels(int size, unsigned char* mask, int& received, int index)
{
    // The count is handed over before the status is checked, so the caller has it even when the
    // exception leaves this member.
    uint32_t got = 0;
    const uint32_t st = RiviviUSB_GetHWSelectedChannels(GetDeviceHandle(), uint32_t(size), mask, &got, uint32_t(index));
    received = int(got);
    ThrowCUsbExceptionOnError(st);
}
void CAerim40_Function::SetSelectedChannels(int size, unsigned char* mask, int index)
{
    ThrowCUsbExceptionOnError(RiviviUSB_SetHWSelectedChannels(GetDeviceHandle(), uint32_t(size), mask, uint32_t(index)));
}

void CAerim40_Function::GetAudioChannels(int count, AudioChannels* channels, int& received)
{
    // w has room for two channels of two words each, so a larger count would run past it, and a
    // negative one would turn into a huge unsigned number in the call below.
    if (count > 2 || count < 0)
        family::Raising(usbstatus::kBadArgument);
    // Settings the device does not send read as zero.
    uint32_t w[4] = {};
    uint32_t got = 0;
    const uint32_t st = RiviviUSB_GetAudioChannels(GetDeviceHandle(), uint32_t(count), w, &got, 0);
    received = int(got);
    // The first word packs two settings: a signed one in the upper 24 bits and an unsigned one in
    // the low 8. 0xFFFFFE05 gives first -2 and second 5; the shift on the signed type keeps the
    // sign. The second word is the third setting as it stands. Without a channels array only the
    // received count is reported.
    if (st == 0 && channels) {
        for (int k = 0; k < count; ++k) {
            channels[k].first = int32_t(w[2 * k]) >> 8;
            channels[k].second = int(w[2 * k] & 0xFF);
            channels[k].third = int32_t(w[2 * k + 1]);
        }
    }
    ThrowCUsbExceptionOnError(st);
}
void CAerim40_Function::SetAudioChannels(int count, AudioChannels* channels)
{
    if (count > 2 || count < 0)
        family::Raising(usbstatus::kBadArgument);
    uint32_t w[4] = {};
    // The reverse of the packing that GetAudioChannels undoes: first -2 and second 5 become
    // 0xFFFFFE05. The multiplication is done unsigned because shifting or overflowing a negative
    // int is not reliably defined; bits of second above the low 8 are dropped so that they cannot
    // spill into first.
    for (int k = 0; k < count && channels; ++k) {
        w[2 * k] = uint32_t(channels[k].first) * 256u + (uint32_t(channels[k].second) & 0xFF);
        w[2 * k + 1] = uint32_t(channels[k].third);
    }
    ThrowCUsbExceptionOnError(
        RiviviUSB_SetAudioChannels(GetDeviceHandle(), uint32_t(count), count && channels ? w : nullptr, 0));
}
void CAerim40_Function::GetFilterConfiguration(Aerim40DacqGroupChannelEnum group, unsigned index,
                                               FilterConfiguration_t& out)
{
    ThrowCUsbExceptionOnError(GetFilterConfigurationIntern(group, index, out));
}
// Returns the status for callers that want to handle it themselves; GetFilterConfiguration wraps
// it and raises.
unsigned CAerim40_Function::GetFilterConfigurationIntern(Aerim40DacqGroupChannelEnum group, unsigned index,
                                                         FilterConfiguration_t& out)
{
    return RiviviUSB_GetFilterConfigurationStruct(GetDeviceHandle(), int(group), index, &out);
}

// ---- identity texts --------------------------------------------------------------

std::string CAerim40_Function::CreateTypeStringFromTypeValue(unsigned type)
{
    // The type word is cut into fields: bits 0 to 3 the model code, 6 and 7 the variant, 8 to 11
    // the kind. custom takes bits 8 to 15 without bit 12, which is the separate IMU mark, so a
    // custom headstage gets the same name with and without it. 0x1804 has code 4, variant 0 and
    // kind 8, and reads "Aerim14 (IMU, Electrical Stim.)"; 0x1844 differs only in variant 1 and
    // reads "Aerim16" with the same attributes.
    const unsigned code = type & 0xF, variant = (type >> 6) & 3, kind = (type >> 8) & 0xF;
    const unsigned custom = (type >> 8) & 0xEF;
    std::string model;
    switch (code) {
    case 2: model = "Aerim4"; break;
    case 3: model = "Aerim8"; break;
    case 4: model = (kind == 8 || kind == 9) && variant == 0 ? "Aerim14" : "Aerim16"; break;
    case 5: model = "Aerim32"; break;
    default: model = "Unknown Aerim " + WirelessHex(code);
    }
    std::string attributes;
    auto add = [&](const std::string& a) { attributes += ", " + a; };
    if (type & 0x1000)
        add("IMU");
    // Bits 13 to 15 mark a custom headstage and go before the kind, so its kind bits are not read
    // as a stimulation type but become part of the custom number: 0x4000 and 0x5000 both give
    // 0x40, while 0x4100 gives "Custom HS 41".
    if (type & 0xE000) {
        add(custom == 0x40 ? std::string("Veyrun") : "Custom HS " + WirelessHex(custom));
    } else if (kind == 4 || kind == 5) {
        add("Optical Stim.");
    } else if (kind == 8 || kind == 9) {
        add("Electrical Stim.");
    } else if (kind != 0) {
        add("Unknown Type " + WirelessHex(custom));
    }
    if (attributes.empty())
        return model;
    // Each attribute was added with a leading comma and space; substr(2) drops the first of them.
    return model + " (" + attributes.substr(2) + ")";
}

std::string CAerim40_Function::CreateIDTypeStringFromEntry(unsigned entry)
{
    // An entry holds the serial in its low half and the type in its high half. 0x18040123 gives
    // serial 291 and type 0x1804: "SN:0291 / Type: Aerim14 (IMU, Electrical Stim.)".
    return "SN:" + CreateWirelessHeadstageSerialNumberString(uint16_t(entry & 0xFFFF)) +
           " / Type: " + CreateTypeStringFromTypeValue(entry >> 16);
}

// ---- capabilities and names, read once per headstage ------------------------------

void CAerim40_Function::AddStimulusParametersToCache(unsigned short serial, const StimulusParameters& p)
{
    std::lock_guard<std::mutex> g(WirelessCacheLock());
    // The index operator replaces an older record of the same serial, so a fresh reading takes
    // over without a clear before it.
    WirelessParameterCache()[serial] = p;
}
bool CAerim40_Function::SearchStimulusParametersCache(unsigned short serial, StimulusParameters& out)
{
    std::lock_guard<std::mutex> g(WirelessCacheLock());
    const auto it = WirelessParameterCache().find(serial);
    if (it == WirelessParameterCache().end())
        return false;
    // The record is copied out while the lock is held; a reference into the map could dangle once
    // another thread clears the cache. On a miss out is left alone.
    out = it->second;
    return true;
}
void CAerim40_Function::ClearStimulusParametersCache(unsigned short serial)
{
    std::lock_guard<std::mutex> g(WirelessCacheLock());
    WirelessParameterCache().erase(serial);
}
void CAerim40_Function::ClearStimulusParametersCache()
{
    std::lock_guard<std::mutex> g(WirelessCacheLock());
    WirelessParameterCache().clear();
}
void CAerim40_Function::AddUserDefinedNameToCache(unsigned short serial, const std::string& name)
{
    std::lock_guard<std::mutex> g(WirelessCacheLock());
    WirelessNameCache()[serial] = name;
}
bool CAerim40_Function::SearchUserDefinedNameCache(unsigned short serial, std::string& out)
{
    std::lock_guard<std::mutex> g(WirelessCacheLock());
    const auto it = WirelessNameCache().find(serial);
    if (it == WirelessNameCache().end()) {
        // Unlike the search for stimulus parameters, a miss here empties out, so a caller whose
        // later device read fails does not keep an old name.
        out.clear();
        return false;
    }
    out = it->second;
    return true;
}
void CAerim40_Function::ClearUserDefinedNameCache(unsigned short serial)
{
    std::lock_guard<std::mutex> g(WirelessCacheLock());
    WirelessNameCache().erase(serial);
}
void CAerim40_Function::ClearUserDefinedNameCache()
{
    std::lock_guard<std::mutex> g(WirelessCacheLock());
    WirelessNameCache().clear();
}

CAerim40_Function::StimulusParameters CAerim40_Function::GetStimulusParametersFromType(unsigned type) const
{
    StimulusParameters p;
    switch ((type >> 8) & 0xF) {
    case 4:
    case 5: p = {16, 1000000, 0, 0, 1000000000, 25000}; break;
    case 8:
    case 9: p = {16, 40000, 0, 0, 2500000, 85}; break;
    default: break;
    }
    return p;
}

unsigned CAerim40_Function::GetStimulusParameters(unsigned short serial, StimulusParameters& out)
{
    // w is cleared because the command does not report how much arrived. The raw words are stored
    // in out before the status is checked, so after a failure out holds unscaled values that must
    // not be used.
    uint32_t w[6] = {};
    const uint32_t st = Aerim40_GetStimulusParameters(GetDeviceHandle(), serial, 6, w);
    out = {int(w[0]), int(w[1]), int(w[2]), int(w[3]), int(w[4]), int(w[5])};
    if (st != 0)
        return st;
    // The device gives ranges in mV and uA; a voltage resolution with bit 31 set is in uV already.
    out.currentRangeNanoAmp = int(w[4] * 1000u);
    out.voltageRangeMicroVolt = int(w[2] * 1000u);
    // Bit 31 is a unit mark and has to be removed: 0x80000055 means 85 uV, while plain 3 means 3
    // mV and becomes 3000 uV.
    out.voltageResolutionMicroVolt = (w[3] & 0x80000000u) ? int(w[3] & 0x7FFFFFFFu) : int(w[3] * 1000u);
    return 0;
}
CAerim40_Function::StimulusParameters CAerim40_Function::GetStimulusParameters(unsigned short serial)
{
    StimulusParameters p;
    ThrowCUsbExceptionOnError(GetStimulusParameters(serial, p));
    return p;
}

unsigned CAerim40_Function::GetStimulusParametersFromSelectedHS(int slot, StimulusParameters& out)
{
    void* h = GetDeviceHandle();
    // The resolution and range reads take no slot; they apply to the headstage selected on this
    // handle, so the selection must come first. It stays at this slot afterwards. Each failure
    // returns at once, with the fields read so far already stored in out, so a caller that needs a
    // whole record should pass a temporary one.
    if (uint32_t st = PULVAR50x_SetHeadstage(h, uint32_t(slot)))
        return st;
    uint32_t u = 0;
    if (uint32_t st = PULVAR50x_GetDacResolution(h, &u))
        return st;
    out.dacResolution = int(u);
    if (uint32_t st = PULVAR50x_GetTimeResolutionInNanoSeconds(h, &u))
        return st;
    out.timeResolutionNs = int(u);
    if (uint32_t st = PULVAR50x_GetVoltageRangeInMicroVolt(h, 0, &out.voltageRangeMicroVolt))
        return st;
    if (uint32_t st = PULVAR50x_GetVoltageResolutionInMicroVolt(h, 0, &out.voltageResolutionMicroVolt))
        return st;
    if (uint32_t st = PULVAR50x_GetCurrentRangeInNanoAmp(h, 0, &out.currentRangeNanoAmp))
        return st;
    return PULVAR50x_GetCurrentResolutionInNanoAmp(h, 0, &out.currentResolutionNanoAmp);
}
CAerim40_Function::StimulusParameters CAerim40_Function::GetStimulusParametersFromSelectedHS(int slot)
{
    StimulusParameters p;
    ThrowCUsbExceptionOnError(GetStimulusParametersFromSelectedHS(slot, p));
    return p;
}

int CAerim40_Function::SlotOfSerial(unsigned short serial, uint32_t& status)
{
    void* h = GetDeviceHandle();
    uint32_t mode = 0;
    // -1 means either that no slot holds the serial or that a request failed; status tells the two
    // apart, so callers must check it before the slot. The mode decides whether one slot or four
    // are searched.
    status = Aerim40_GetMultiHeadstageMode(h, &mode);
    if (status != 0)
        return -1;
    const int slots = mode ? 4 : 1;
    for (int slot = 0; slot < slots; ++slot) {
        uint32_t entry = 0, state = 0;
        status = Aerim40_GetSelectedHeadstageState(h, &entry, &state, slot);
        if (status != 0)
            return -1;
        // The upper half of the entry is the type, so only the low 16 bits are compared; the first
        // match wins.
        if ((entry & 0xFFFF) == serial)
            return slot;
    }
    return -1;
}

unsigned CAerim40_Function::GetStimulusParametersCache(unsigned entry, StimulusParameters& out)
{
    const auto serial = uint16_t(entry & 0xFFFF);
    // A hit needs no USB traffic. The lock is taken inside the search and again inside the store,
    // not across the device reads between them, so a slow transfer does not block other threads.
    // Two threads may therefore both miss the same serial, and the later store stays.
    if (SearchStimulusParametersCache(serial, out))
        return 0;
    uint32_t st = 0;
    const int slot = SlotOfSerial(serial, st);
    if (st != 0)
        return st;
    // Work goes on in a local record because the reads below can stop halfway; out changes only on
    // a hit or after a complete result.
    StimulusParameters p;
    if (slot >= 0) {
        if ((st = GetStimulusParametersFromSelectedHS(slot, p)) != 0)
            return st;
    } else {
        // A headstage that sits in no slot cannot be asked directly, so its record is requested by
        // serial number. A stall is not an error here and leads to the defaults for the type in
        // the entry's upper half; another nonzero status is returned.
        st = GetStimulusParameters(serial, p);
        if (st == usbstatus::kStall) // the receiver knows no record: the type's defaults
            p = GetStimulusParametersFromType(entry >> 16);
        else if (st != 0)
            return st;
    }
    out = p;
    // Defaults are cached like values that were read, so they keep being returned for this serial
    // until ClearStimulusParametersCache drops them. Failures are not cached, and the next call
    // asks the device again.
    AddStimulusParametersToCache(serial, p);
    return 0;
}
CAerim40_Function::StimulusParameters CAerim40_Function::GetStimulusParametersCache(unsigned entry)
{
    StimulusParameters p;
    ThrowCUsbExceptionOnError(GetStimulusParametersCache(entry, p));
    return p;
}

unsigned CAerim40_Function::GetUserDefinedNameCache(unsigned short serial, std::string& out)
{
    if (SearchUserDefinedNameCache(serial, out))
        return 0;
    uint32_t st = 0;
    const int slot = SlotOfSerial(serial, st);
    if (st != 0)
        return st;
    uint8_t b[kWirelessNameRead] = {};
    uint32_t got = 0;
    void* h = GetDeviceHandle();
    // A selected headstage is asked by its slot, others by serial number, the same choice as for
    // the stimulus parameters, but here without a fallback: a stall is returned like other errors.
    st = slot >= 0 ? Aerim40_GetUserDefinedNameFromSelectedHS(h, sizeof b, b, &got, slot)
                   : Aerim40_GetUserDefinedName(h, serial, sizeof b, b, &got);
    if (st != 0)
        return st;
    // The name may fill the buffer without a terminator, so the length is counted with three
    // limits: the bytes received, the buffer size and the first zero byte. 21 bytes that begin
    // "Rat" and a zero give length 3. An empty name is cached too and counts as a hit next time.
    size_t n = 0;
    while (n < got && n < sizeof b && b[n] != 0)
        ++n;
    out.assign(reinterpret_cast<const char*>(b), n);
    AddUserDefinedNameToCache(serial, out);
    return 0;
}
std::string CAerim40_Function::GetUserDefinedNameCache(unsigned short serial)
{
    std::string name;
    ThrowCUsbExceptionOnError(GetUserDefinedNameCache(serial, name));
    return name;
}

// ---- the classic wireless line: returning members --------------------------------

CAerimClassicFunction::CAerimClassicFunction(COvikUsb* device) : CWirelessBaseFunction(device) {}
CAerimClassicFunction::~CAerimClassicFunction() = default;

uint32_t CAerimClassicFunction::GetRFConnectionStatus(unsigned& status) const
{
    // Cleared first because the received length is not asked for: bytes the device does not send
    // then read as zero.
    status = 0;
    return OvikUsb_VendorRequestIn(GetDeviceHandle(), 0x4E, 0x302, 0, &status, 4, nullptr);
}
uint32_t CAerimClassicFunction::GetRFFrequencyHeadstage(unsigned char index, unsigned short& frequency) const
{
    return RiviviUSB_GetRFFrequencyHeadstage(GetDeviceHandle(), index, &frequency);
}
uint32_t CAerimClassicFunction::SetRFFrequencyHeadstage(unsigned char index, unsigned short frequency) const
{
    return RiviviUSB_SetRFFrequencyHeadstage(GetDeviceHandle(), index, frequency);
}
uint32_t CAerimClassicFunction::GetRFFrequencyReceiver(unsigned char first, unsigned char second,
                                                       unsigned short& frequency) const
{
    return RiviviUSB_GetRFFrequencyReceiver(GetDeviceHandle(), first, second, &frequency);
}
uint32_t CAerimClassicFunction::SetRFFrequencyReceiver(unsigned char first, unsigned char second,
                                                       unsigned short frequency) const
{
    return RiviviUSB_SetRFFrequencyReceiver(GetDeviceHandle(), first, second, frequency);
}
uint32_t CAerimClassicFunction::SetRFFrequencyReceiverEeprom(unsigned char first, unsigned char second,
                                                             unsigned short frequency) const
{
    return RiviviUSB_SetRFFrequencyReceiverEeprom(GetDeviceHandle(), first, second, frequency);
}
uint32_t CAerimClassicFunction::GetRFPower(unsigned short& power, unsigned index) const
{
    return RiviviUSB_GetRFPower(GetDeviceHandle(), &power, index);
}
uint32_t CAerimClassicFunction::SetRFPower(unsigned short power, unsigned index) const
{
    return RiviviUSB_SetRFPower(GetDeviceHandle(), power, index);
}
uint32_t CAerimClassicFunction::SetRFLostBehaviour(unsigned char behaviour, unsigned index) const
{
    return RiviviUSB_SetRFLostBehaviour(GetDeviceHandle(), behaviour, index);
}
uint32_t CAerimClassicFunction::ScanForHeadstages() const { return RiviviUSB_ScanForHeadstages(GetDeviceHandle()); }
uint32_t CAerimClassicFunction::GetScanHeadstagesResult(unsigned char& result, int timeoutMs) const
{
    // Asks once at the start and then after each 100 ms pause while the scan is pending. A timeout
    // of 250 counts down 250, 150, 50, 0, which makes three pauses and four requests, so the wait
    // is rounded up to full steps. 0 asks just once, and a negative timeout is never counted down
    // and waits until the status changes. If time runs out, the pending status is returned.
    void* h = GetDeviceHandle();
    uint32_t st = RiviviUSB_GetScanHeadstagesResult(h, &result);
    int remaining = timeoutMs;
    while (st == wireless::kScanPending && remaining != 0) {
        family::SleepMs(100);
        if (remaining > 100)
            remaining -= 100;
        else if (remaining > 0)
            remaining = 0;
        st = RiviviUSB_GetScanHeadstagesResult(h, &result);
    }
    return st;
}
uint32_t CAerimClassicFunction::GetSelectedHeadstage(unsigned char& headstage) const
{
    return RiviviUSB_GetSelectedHeadstage(GetDeviceHandle(), &headstage);
}
uint32_t CAerimClassicFunction::SetSelectedHeadstage(unsigned char headstage) const
{
    return RiviviUSB_SetSelectedHeadstage(GetDeviceHandle(), headstage);
}
uint32_t CAerimClassicFunction::GetSerialNumberHeadstage(unsigned short& serial) const
{
    return RiviviUSB_GetSerialNumberHeadstage(GetDeviceHandle(), &serial);
}
uint32_t CAerimClassicFunction::SetSerialNumberHeadstage(unsigned short serial) const
{
    return RiviviUSB_SetSerialNumberHeadstage(GetDeviceHandle(), serial);
}
uint32_t CAerimClassicFunction::GetHeadstageOnOff(unsigned short& value) const
{
    // The classic line has no slot argument and uses index 0; the CAerim40_Function member sends
    // the same request with an index the caller chooses.
    return RiviviUSB_GetHeadstageOnOff(GetDeviceHandle(), &value, 0);
}
uint32_t CAerimClassicFunction::SetHeadstageOnOff(unsigned short value) const
{
    return RiviviUSB_SetHeadstageOnOff(GetDeviceHandle(), value, 0);
}
uint32_t CAerimClassicFunction::ResetChannelmap(unsigned index) const
{
    return RiviviUSB_ResetChannelmap(GetDeviceHandle(), index);
}
uint32_t CAerimClassicFunction::SetChannelmap(unsigned char first, unsigned char second, unsigned index) const
{
    return RiviviUSB_SetChannelmap(GetDeviceHandle(), first, second, index);
}
uint32_t CAerimClassicFunction::SetHWSelectedChannels(int size, unsigned char* mask, unsigned index) const
{
    return RiviviUSB_SetHWSelectedChannels(GetDeviceHandle(), uint32_t(size), mask, index);
}
uint32_t CAerimClassicFunction::GetFilterParametersHeadstage(unsigned short index, int count, int* values) const
{
    // Signed and unsigned 32-bit integers may share storage, so the cast only changes the view and
    // negative values keep their bits. count is in values, not bytes.
    return RiviviUSB_GetFilterParametersHeadstage(GetDeviceHandle(), index, uint32_t(count),
                                                  reinterpret_cast<uint32_t*>(values));
}
uint32_t CAerimClassicFunction::SetFilterParametersHeadstage(unsigned short index, int count, int* values) const
{
    return RiviviUSB_SetFilterParametersHeadstage(GetDeviceHandle(), index, uint32_t(count),
                                                  reinterpret_cast<const uint32_t*>(values));
}
uint32_t CAerimClassicFunction::GetHasChecksum(unsigned& value, unsigned index) const
{
    return RiviviUSB_GetHasChecksum(GetDeviceHandle(), &value, index);
}
uint32_t CAerimClassicFunction::SetHasChecksum(unsigned value, unsigned index) const
{
    return RiviviUSB_SetHasChecksum(GetDeviceHandle(), value, index);
}
uint32_t CAerimClassicFunction::GetResetFilter(unsigned& value, unsigned index) const
{
    return RiviviUSB_GetResetFilter(GetDeviceHandle(), &value, index);
}
uint32_t CAerimClassicFunction::SetResetFilter(unsigned value, unsigned index) const
{
    return RiviviUSB_SetResetFilter(GetDeviceHandle(), value, index);
}
uint32_t CAerimClassicFunction::GetWPAType(unsigned short& type, unsigned index) const
{
    return RiviviUSB_GetWPAType(GetDeviceHandle(), &type, index);
}
uint32_t CAerimClassicFunction::SetWPAType(unsigned short type, unsigned index) const
{
    return RiviviUSB_SetWPAType(GetDeviceHandle(), type, index);
}
uint32_t CAerimClassicFunction::GetWPADebugMode(unsigned& mode, unsigned index) const
{
    return RiviviUSB_GetWPADebugMode(GetDeviceHandle(), &mode, index);
}
uint32_t CAerimClassicFunction::SetWPADebugMode(unsigned mode, unsigned index) const
{
    return RiviviUSB_SetWPADebugMode(GetDeviceHandle(), mode, index);
}
bool CAerimClassicFunction::GetHasRedLedHeadstage() const
{
    constexpr uint16_t kRedLedReceiver = 0xC583;
    DeviceId id;
    auto* self = const_cast<CAerimClassicFunction*>(this);
    // The receiver's product ID, compared in its low 16 bits, settles the answer before the
    // firmware is asked. The parent is tested for null first, and the ID counts only if reading it
    // gave status 0.
    if (self->GetParent() && self->GetParent()->GetDeviceId(id) == 0 && uint16_t(id.ProductId) == kRedLedReceiver)
        return true;
    uint32_t version = 0;
    return OvikUsb_GetFirmwareVersion(GetDeviceHandle(), 0x84, &version) != 0;
}

#include "usblib/families/CmosRivivi.h"

#include "usblib/RiviviUsbApi.h"
#include "usblib/UsbStatus.h"
#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyWords.h"

#include <cstring>

namespace {

constexpr uint8_t kCmosStimRequest = 0x29;

template <class T>
uint32_t CmosReadWord(void* h, uint16_t command, uint32_t index, T* value)
{
    static_assert(sizeof(T) == 4, "chip values are 32-bit words");
    return family::ReadCommandWord(h, command, index, value, family::Keep::Always);
}

uint32_t CmosWriteWord(void* h, uint16_t command, uint32_t index, uint32_t word)
{
    return family::WriteCommandWord(h, command, index, word);
}

uint32_t CmosReadMask(void* h, uint16_t command, uint32_t index, uint32_t* words)
{
    if (!words)
        return usbstatus::kInvalidParameter;
    uint8_t b[12] = {};
    const uint32_t st = Rivivi_GetCommand(h, command, index, b, sizeof b, nullptr);
    std::memcpy(words, b, sizeof b);
    return st;
}

uint32_t CmosWriteMask(void* h, uint16_t command, uint32_t index, const uint32_t* words)
{
    if (!words)
        return usbstatus::kInvalidParameter;
    return Rivivi_SetCommand(h, command, index, words, 12);
}

// A word count that fits one transfer with a list to go with it.
bool CmosWordsFit(const void* words, uint32_t count)
{
    return count <= 0xFFFF / 4 && (count == 0 || words);
}

} // namespace

extern "C" {

uint32_t CMOSRivivi_GetHighpassFilterEnable(void* h, uint32_t* value)
{
    return CmosReadWord(h, cmos::kHighpassFilterEnable, 0, value);
}

#define CMOS_RW_DEF(Name, Command, T)                                                                          \
    uint32_t CMOSRivivi_Get##Name(void* h, uint32_t index, int32_t* value) { return CmosReadWord(h, Command, index, value); } \
    uint32_t CMOSRivivi_Set##Name(void* h, uint32_t index, int32_t value)                                     \
    {                                                                                                          \
        return CmosWriteWord(h, Command, index, uint32_t(value));                                              \
    }
#define CMOS_R_DEF(Name, Command) \
    uint32_t CMOSRivivi_Get##Name(void* h, uint32_t index, int32_t* value) { return CmosReadWord(h, Command, index, value); }
CMOS_READ_WRITE_ROWS(CMOS_RW_DEF)
CMOS_READ_ROWS(CMOS_R_DEF)
#undef CMOS_RW_DEF
#undef CMOS_R_DEF

uint32_t CMOSRivivi_AreTransistorVoltagesSet(void* h, uint32_t index, uint32_t* value)
{
    return CmosReadWord(h, cmos::kTransistorVoltages, index, value);
}
uint32_t CMOSRivivi_UpdateTransistorVoltages(void* h, uint32_t index, uint32_t value)
{
    return CmosWriteWord(h, cmos::kTransistorVoltages, index, value);
}
uint32_t CMOSRivivi_GetColumnBitMask(void* h, uint32_t index, uint32_t* words)
{
    return CmosReadMask(h, cmos::kColumnMask, index, words);
}
uint32_t CMOSRivivi_SetColumnBitMask(void* h, uint32_t index, const uint32_t* words)
{
    return CmosWriteMask(h, cmos::kColumnMask, index, words);
}
uint32_t CMOSRivivi_GetRowBitMask(void* h, uint32_t index, uint32_t* words)
{
    return CmosReadMask(h, cmos::kRowMask, index, words);
}
uint32_t CMOSRivivi_SetRowBitMask(void* h, uint32_t index, const uint32_t* words)
{
    return CmosWriteMask(h, cmos::kRowMask, index, words);
}
uint32_t CMOSRivivi_GetChipPower(void* h, uint32_t index, uint32_t* value)
{
    return CmosReadWord(h, cmos::kChipPower, index, value);
}
uint32_t CMOSRivivi_Power_Chip(void* h, uint32_t index, uint32_t value)
{
    return CmosWriteWord(h, cmos::kChipPower, index, value);
}
uint32_t CMOSRivivi_DetectChipType(void* h, uint32_t index, uint32_t* value)
{
    return CmosReadWord(h, cmos::kChipType, index, value);
}
uint32_t CMOSRivivi_Get_VOPSMode(void* h, uint32_t index, uint32_t* value)
{
    return CmosReadWord(h, cmos::kVopsMode, index, value);
}
uint32_t CMOSRivivi_Set_VOPSMode(void* h, uint32_t index, uint32_t value)
{
    return CmosWriteWord(h, cmos::kVopsMode, index, value);
}

uint32_t CMOSRivivi_GetNeurochipMemoryData(void* h, uint16_t address, uint32_t* words, uint32_t count)
{
    if (!CmosWordsFit(words, count))
        return usbstatus::kInvalidParameter;
    return Rivivi_GetCommand(h, cmos::kMemoryData, address, count ? words : nullptr, count * 4, nullptr);
}
uint32_t CMOSRivivi_SetNeurochipMemoryData(void* h, uint16_t address, const uint32_t* words, uint32_t count)
{
    if (!CmosWordsFit(words, count))
        return usbstatus::kInvalidParameter;
    return Rivivi_SetCommand(h, cmos::kMemoryData, address, count ? words : nullptr, count * 4);
}
uint32_t CMOSRivivi_GetNeurochipMemorySize(void* h, uint32_t* size) { return CmosReadWord(h, cmos::kMemorySize, 0, size); }

uint32_t CMOSRivivi_GetMaxNumOfColumns(void* h, uint32_t rate, uint32_t* columns)
{
    // The index is the quotient; rate 0 has none, and a quotient above 16 bits
    // would reach the device cut to another rate's index.
    if (rate == 0 || cmos::kColumnRateBase / rate > 0xFFFF)
        return usbstatus::kOutOfRange;
    return CmosReadWord(h, cmos::kMaxColumns, cmos::kColumnRateBase / rate, columns);
}

uint32_t CMOSRivivi_SetPCSCParameters(void* h, const s_3uint32* parameters)
{
    if (!parameters)
        return usbstatus::kInvalidParameter;
    return Rivivi_SetCommand(h, cmos::kPcsc, 0, parameters->word, sizeof parameters->word);
}

uint32_t CMOSRivivi_Set_VOPSResetTimes(void* h, uint32_t index, uint32_t first, uint32_t second, uint32_t third)
{
    const uint32_t words[3] = {first, second, third};
    return Rivivi_SetCommand(h, cmos::kVopsResetTimes, index, words, sizeof words);
}

uint32_t CMOSPULVAR_GetParameter(void* h, uint32_t parameter, uint32_t index, void* buffer, uint32_t size)
{
    if (size > 0xFFFF || (size && !buffer))
        return usbstatus::kInvalidParameter;
    return OvikUsb_VendorRequestIn(h, kCmosStimRequest, parameter, index & 0xFFFF, size ? buffer : nullptr, size,
                                   nullptr);
}

uint32_t CMOSPULVAR_SetParameter(void* h, uint32_t parameter, uint32_t index, const void* buffer, uint32_t size)
{
    if (size > 0xFFFF || (size && !buffer))
        return usbstatus::kInvalidParameter;
    return OvikUsb_VendorRequestOut(h, kCmosStimRequest, parameter, index & 0xFFFF, size ? buffer : nullptr, size);
}

uint32_t CMOSPULVAR_GetStimulusSites(void* h, uint32_t index, signed char* sites)
{
    if (!sites)
        return usbstatus::kInvalidParameter;
    return CMOSPULVAR_GetParameter(h, cmos::kStimulusSites, index, sites, cmos::kSiteCount);
}

uint32_t CMOSPULVAR_SetStimulusSites(void* h, uint32_t index, const signed char* sites)
{
    if (!sites)
        return usbstatus::kInvalidParameter;
    return CMOSPULVAR_SetParameter(h, cmos::kStimulusSites, index, sites, cmos::kSiteCount);
}

uint32_t CMOSPULVAR_SetPULVAROutput(void* h, PULVAR_DestinationEnum destination, uint32_t output, uint32_t value)
{
    if (destination != 0 || (output & 0xFFFF) > 3)
        return usbstatus::kInvalidParameter;
    return family::WriteThrough(
        [&](const void* b, uint32_t n) { return CMOSPULVAR_SetParameter(h, cmos::kPulvarOutput, output, b, n); }, value);
}

} // extern "C"

// ---- the chip function -----------------------------------------------------------

CCMOSRivivi_Function::CCMOSRivivi_Function(COvikUsb* device) : COvikUsbFunction(device) {}
CCMOSRivivi_Function::~CCMOSRivivi_Function() = default;

#define CMOS_RW_MEMBER_DEF(Name, Command, T)                                          \
    T CCMOSRivivi_Function::Get##Name()                                               \
    {                                                                                 \
        int32_t v = 0;                                                                \
        ThrowCUsbExceptionOnError(CMOSRivivi_Get##Name(GetDeviceHandle(), 0, &v));    \
        return T(v);                                                                  \
    }                                                                                 \
    void CCMOSRivivi_Function::Set##Name(T value)                                     \
    {                                                                                 \
        ThrowCUsbExceptionOnError(CMOSRivivi_Set##Name(GetDeviceHandle(), 0, int32_t(value))); \
    }
#define CMOS_R_MEMBER_DEF(Name, Command)                                              \
    int CCMOSRivivi_Function::Get##Name()                                             \
    {                                                                                 \
        int32_t v = 0;                                                                \
        ThrowCUsbExceptionOnError(CMOSRivivi_Get##Name(GetDeviceHandle(), 0, &v));    \
        return v;                                                                     \
    }
CMOS_READ_WRITE_ROWS(CMOS_RW_MEMBER_DEF)
CMOS_READ_ROWS(CMOS_R_MEMBER_DEF)
#undef CMOS_RW_MEMBER_DEF
#undef CMOS_R_MEMBER_DEF

bool CCMOSRivivi_Function::AreTransistorVoltagesSet()
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(CMOSRivivi_AreTransistorVoltagesSet(GetDeviceHandle(), 0, &v));
    return v & 1;
}
void CCMOSRivivi_Function::UpdateTransistorVoltages()
{
    ThrowCUsbExceptionOnError(CMOSRivivi_UpdateTransistorVoltages(GetDeviceHandle(), 0, 1));
}
void CCMOSRivivi_Function::GetColumnBitMask(unsigned words[3])
{
    ThrowCUsbExceptionOnError(CMOSRivivi_GetColumnBitMask(GetDeviceHandle(), 0, words));
}
void CCMOSRivivi_Function::SetColumnBitMask(unsigned words[3])
{
    ThrowCUsbExceptionOnError(CMOSRivivi_SetColumnBitMask(GetDeviceHandle(), 0, words));
}
void CCMOSRivivi_Function::GetRowBitMask(unsigned words[3])
{
    ThrowCUsbExceptionOnError(CMOSRivivi_GetRowBitMask(GetDeviceHandle(), 0, words));
}
void CCMOSRivivi_Function::SetRowBitMask(unsigned words[3])
{
    ThrowCUsbExceptionOnError(CMOSRivivi_SetRowBitMask(GetDeviceHandle(), 0, words));
}
bool CCMOSRivivi_Function::IsChipPowered()
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(CMOSRivivi_GetChipPower(GetDeviceHandle(), 0, &v));
    return v & 1;
}
void CCMOSRivivi_Function::PowerChip(unsigned short index, bool on)
{
    ThrowCUsbExceptionOnError(CMOSRivivi_Power_Chip(GetDeviceHandle(), index, on ? 1 : 0));
}
unsigned CCMOSRivivi_Function::DetectChipType()
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(CMOSRivivi_DetectChipType(GetDeviceHandle(), 0, &v));
    return v;
}
bool CCMOSRivivi_Function::IsGateFloating()
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(CMOSRivivi_Get_VOPSMode(GetDeviceHandle(), 0, &v));
    return v & 1;
}
void CCMOSRivivi_Function::SetGateFloating() { ThrowCUsbExceptionOnError(CMOSRivivi_Set_VOPSMode(GetDeviceHandle(), 0, 1)); }
void CCMOSRivivi_Function::SetGateToVOP() { ThrowCUsbExceptionOnError(CMOSRivivi_Set_VOPSMode(GetDeviceHandle(), 0, 0)); }
void CCMOSRivivi_Function::GetNeurochipMemoryData(unsigned short address, unsigned* words, unsigned count)
{
    ThrowCUsbExceptionOnError(CMOSRivivi_GetNeurochipMemoryData(GetDeviceHandle(), address, words, count));
}
void CCMOSRivivi_Function::SetNeurochipMemoryData(unsigned short address, unsigned* words, unsigned count)
{
    ThrowCUsbExceptionOnError(CMOSRivivi_SetNeurochipMemoryData(GetDeviceHandle(), address, words, count));
}
unsigned CCMOSRivivi_Function::GetNeurochipMemorySize()
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(CMOSRivivi_GetNeurochipMemorySize(GetDeviceHandle(), &v));
    return v;
}
unsigned CCMOSRivivi_Function::GetMaxNumOfColumns(unsigned rate)
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(CMOSRivivi_GetMaxNumOfColumns(GetDeviceHandle(), rate, &v));
    return v;
}
void CCMOSRivivi_Function::SetPCSCParameters(s_3uint32* parameters)
{
    ThrowCUsbExceptionOnError(CMOSRivivi_SetPCSCParameters(GetDeviceHandle(), parameters));
}
void CCMOSRivivi_Function::VOPSTimerSetResetTimes(unsigned first, unsigned second)
{
    VOPSTimerSetResetTimes(first, second, 0);
}
void CCMOSRivivi_Function::VOPSTimerSetResetTimes(unsigned first, unsigned second, unsigned third)
{
    ThrowCUsbExceptionOnError(CMOSRivivi_Set_VOPSResetTimes(GetDeviceHandle(), 0, first, second, third));
}

// ---- channel groups --------------------------------------------------------------

unsigned CCMOSRivivi_Function::GetNumberOfSupportedGroups(unsigned index)
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(RiviviUSB_GetNumberOfSupportedGroups(GetDeviceHandle(), &v, index));
    return v;
}
DacqGroupChannelEnum CCMOSRivivi_Function::GetGroupID(DacqGroupChannelEnum group, unsigned index)
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(RiviviUSB_GetGroupID(GetDeviceHandle(), uint32_t(group), &v, index));
    return DacqGroupChannelEnum(v);
}
unsigned CCMOSRivivi_Function::GetGroupNumberOfChannels(DacqGroupChannelEnum group, unsigned index)
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(RiviviUSB_GetGroupNumberOfChannels(GetDeviceHandle(), uint32_t(group), &v, index));
    return v;
}
DacqRiviviGroupTypeEnum CCMOSRivivi_Function::GetGroupType(DacqGroupChannelEnum group, unsigned index)
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(RiviviUSB_GetGroupType(GetDeviceHandle(), uint32_t(group), &v, index));
    return DacqRiviviGroupTypeEnum(v);
}
void CCMOSRivivi_Function::EnableChannelsInGroup(DacqGroupChannelEnum group, unsigned* words, unsigned count,
                                                 unsigned index)
{
    ThrowCUsbExceptionOnError(RiviviUSB_EnableChannelsInGroup(GetDeviceHandle(), uint32_t(group), words, count, index));
}
void CCMOSRivivi_Function::GetEnabledChannelsInGroup(DacqGroupChannelEnum group, unsigned* words, unsigned count,
                                                     unsigned* received, unsigned index)
{
    ThrowCUsbExceptionOnError(
        RiviviUSB_GetEnabledChannelsInGroup(GetDeviceHandle(), uint32_t(group), words, count, received, index));
}
SampleSize CCMOSRivivi_Function::GetGroupSampleSize(DacqGroupChannelEnum group, unsigned index)
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(RiviviUSB_GetGroupSampleSize(GetDeviceHandle(), uint32_t(group), &v, index));
    return SampleSize(v);
}
unsigned CCMOSRivivi_Function::GetGroupResolutionPerDigit(DacqGroupChannelEnum group, unsigned index)
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(CMOSRivivi_GetGroupResolutionPerDigit(GetDeviceHandle(), uint32_t(group), &v, index));
    return v;
}
CMOSRiviviValueUnitEnum CCMOSRivivi_Function::GetGroupUnit(DacqGroupChannelEnum group, unsigned index)
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(CMOSRivivi_GetGroupUnit(GetDeviceHandle(), uint32_t(group), &v, index));
    return CMOSRiviviValueUnitEnum(v);
}
int CCMOSRivivi_Function::GetGroupDCOffset(DacqGroupChannelEnum group, unsigned index)
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(CMOSRivivi_GetGroupDCOffset(GetDeviceHandle(), uint32_t(group), &v, index));
    return int(v);
}
int CCMOSRivivi_Function::GetGroupADCBitWidth(DacqGroupChannelEnum group, unsigned index)
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(CMOSRivivi_GetGroupADCBitWidth(GetDeviceHandle(), uint32_t(group), &v, index));
    return int(v);
}

unsigned CCMOSRivivi_Function::GetGroupChannelBitmaskBySelect(DacqGroupChannelEnum group, unsigned select,
                                                              unsigned index)
{
    const unsigned n = GetGroupNumberOfChannels(group, index);
    if (select == n)
        return 0xFFFFFFFFu;
    // One word holds channels 0 to 31; a later channel has no bit in it
    // (wrapping the shift would answer another channel's bit).
    if (select < n && select < 32)
        return 1u << select;
    return 0;
}

// ---- the stimulator --------------------------------------------------------------

void CCMOSRivivi_Function::GetStimulusSites(signed char sites[1024])
{
    ThrowCUsbExceptionOnError(CMOSPULVAR_GetStimulusSites(GetDeviceHandle(), 0, sites));
}
void CCMOSRivivi_Function::SetStimulusSites(signed char sites[1024])
{
    ThrowCUsbExceptionOnError(CMOSPULVAR_SetStimulusSites(GetDeviceHandle(), 0, sites));
}
void CCMOSRivivi_Function::SetPULVAROutput(PULVAR_DestinationEnum destination, unsigned output, unsigned value)
{
    ThrowCUsbExceptionOnError(CMOSPULVAR_SetPULVAROutput(GetDeviceHandle(), destination, output, value));
}

// ---- the device ------------------------------------------------------------------

CCMOSRiviviDevice::CCMOSRiviviDevice() : Chip(this) {}
CCMOSRiviviDevice::~CCMOSRiviviDevice() = default;

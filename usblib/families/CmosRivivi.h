#pragma once
// The CMOS array chip: its power, transistor bias voltages, bath electrode,
// row and column selection, VOPS mode and timer, on-chip memory, channel
// groups and the stimulator's sites and outputs. Chip commands are request
// 0x2E with the command as value, groups request 0x2D, stimulator parameters
// request 0x29. The class members are checked: the status goes to the
// owner's error policy, and every member uses index 0 unless it takes one.

#include "usblib/DacqTypes.h"
#include "usblib/OvikUsbExport.h"
#include "usblib/OvikUsbFunction.h"
#include "usblib/Pulvar50xApi.h"
#include "usblib/RiviviUsbDevice.h"
#include "usblib/families/FamilyConventions.h"

#include <cstdint>

// The chip's own codes, passed through.
enum CMOSRiviviBathModeEnum : int {};
enum CMOSRiviviValueUnitEnum : int {};

struct s_3uint32 {
    uint32_t word[3];
};

namespace cmos {
constexpr uint16_t kHighpassFilterEnable = 32, kTransistorVoltages = 47, kColumnMask = 49, kRowMask = 50,
                   kChipPower = 51, kChipType = 52, kVopsMode = 53, kMemoryData = 57, kMemorySize = 58,
                   kMaxColumns = 60, kPcsc = 61, kVopsResetTimes = 63;
constexpr uint32_t kColumnRateBase = 2400000; // the index of the column query is this over the rate
constexpr uint16_t kStimulusSites = 0x400, kPulvarOutput = 0x18;
constexpr uint32_t kSiteCount = 1024;
} // namespace cmos

// Chip values read and written as one signed word: name, command, member type.
#define CMOS_READ_WRITE_ROWS(X)                                                                        \
    X(SourceDrain, 34, int) X(SourceGate, 35, int) X(SourceBulk, 36, int) X(Bath, 37, int) X(Gate, 38, int) \
    X(ADCInputOffset, 48, int) X(BathMode, 54, CMOSRiviviBathModeEnum)

// Currents, read only.
#define CMOS_READ_ROWS(X) X(GNDI, 39) X(VDDI, 40) X(VDD3I, 41)

extern "C" {
OVIKUSB_API uint32_t CMOSRivivi_GetHighpassFilterEnable(void* h, uint32_t* value);
#define CMOS_RW_DECL(Name, Command, T)                                                 \
    OVIKUSB_API uint32_t CMOSRivivi_Get##Name(void* h, uint32_t index, int32_t* value); \
    OVIKUSB_API uint32_t CMOSRivivi_Set##Name(void* h, uint32_t index, int32_t value);
#define CMOS_R_DECL(Name, Command) OVIKUSB_API uint32_t CMOSRivivi_Get##Name(void* h, uint32_t index, int32_t* value);
CMOS_READ_WRITE_ROWS(CMOS_RW_DECL)
CMOS_READ_ROWS(CMOS_R_DECL)
#undef CMOS_RW_DECL
#undef CMOS_R_DECL
OVIKUSB_API uint32_t CMOSRivivi_AreTransistorVoltagesSet(void* h, uint32_t index, uint32_t* value);
OVIKUSB_API uint32_t CMOSRivivi_UpdateTransistorVoltages(void* h, uint32_t index, uint32_t value);
// Three words, one bit per column / row.
OVIKUSB_API uint32_t CMOSRivivi_GetColumnBitMask(void* h, uint32_t index, uint32_t* words);
OVIKUSB_API uint32_t CMOSRivivi_SetColumnBitMask(void* h, uint32_t index, const uint32_t* words);
OVIKUSB_API uint32_t CMOSRivivi_GetRowBitMask(void* h, uint32_t index, uint32_t* words);
OVIKUSB_API uint32_t CMOSRivivi_SetRowBitMask(void* h, uint32_t index, const uint32_t* words);
OVIKUSB_API uint32_t CMOSRivivi_GetChipPower(void* h, uint32_t index, uint32_t* value);
OVIKUSB_API uint32_t CMOSRivivi_Power_Chip(void* h, uint32_t index, uint32_t value);
OVIKUSB_API uint32_t CMOSRivivi_DetectChipType(void* h, uint32_t index, uint32_t* value);
OVIKUSB_API uint32_t CMOSRivivi_Get_VOPSMode(void* h, uint32_t index, uint32_t* value);
OVIKUSB_API uint32_t CMOSRivivi_Set_VOPSMode(void* h, uint32_t index, uint32_t value);
// count words from the word address on.
OVIKUSB_API uint32_t CMOSRivivi_GetNeurochipMemoryData(void* h, uint16_t address, uint32_t* words, uint32_t count);
OVIKUSB_API uint32_t CMOSRivivi_SetNeurochipMemoryData(void* h, uint16_t address, const uint32_t* words,
                                                       uint32_t count);
OVIKUSB_API uint32_t CMOSRivivi_GetNeurochipMemorySize(void* h, uint32_t* size);
// index = 2400000 / rate; a rate of 0, or one whose index would not fit 16 bits, is refused
// with 0xA010000D before any transfer.
OVIKUSB_API uint32_t CMOSRivivi_GetMaxNumOfColumns(void* h, uint32_t rate, uint32_t* columns);
OVIKUSB_API uint32_t CMOSRivivi_SetPCSCParameters(void* h, const s_3uint32* parameters);
OVIKUSB_API uint32_t CMOSRivivi_Set_VOPSResetTimes(void* h, uint32_t index, uint32_t first, uint32_t second,
                                                   uint32_t third);

OVIKUSB_API uint32_t CMOSPULVAR_GetParameter(void* h, uint32_t parameter, uint32_t index, void* buffer,
                                             uint32_t size);
OVIKUSB_API uint32_t CMOSPULVAR_SetParameter(void* h, uint32_t parameter, uint32_t index, const void* buffer,
                                             uint32_t size);
// 1024 signed bytes, one per site.
OVIKUSB_API uint32_t CMOSPULVAR_GetStimulusSites(void* h, uint32_t index, signed char* sites);
OVIKUSB_API uint32_t CMOSPULVAR_SetStimulusSites(void* h, uint32_t index, const signed char* sites);
// Only destination 0 and outputs 0 to 3 exist: anything else is 0xE0100300, unsent.
OVIKUSB_API uint32_t CMOSPULVAR_SetPULVAROutput(void* h, PULVAR_DestinationEnum destination, uint32_t output,
                                                uint32_t value);
}

class OVIKUSB_API CCMOSRivivi_Function : public COvikUsbFunction {
public:
    explicit CCMOSRivivi_Function(COvikUsb* device);
    ~CCMOSRivivi_Function() override;

#define CMOS_RW_MEMBER(Name, Command, T) \
    T Get##Name();                       \
    void Set##Name(T value);
#define CMOS_R_MEMBER(Name, Command) int Get##Name();
    CMOS_READ_WRITE_ROWS(CMOS_RW_MEMBER)
    CMOS_READ_ROWS(CMOS_R_MEMBER)
#undef CMOS_RW_MEMBER
#undef CMOS_R_MEMBER
    bool AreTransistorVoltagesSet();
    void UpdateTransistorVoltages();
    void GetColumnBitMask(unsigned words[3]);
    void SetColumnBitMask(unsigned words[3]);
    void GetRowBitMask(unsigned words[3]);
    void SetRowBitMask(unsigned words[3]);
    bool IsChipPowered();
    void PowerChip(unsigned short index, bool on);
    unsigned DetectChipType();
    bool IsGateFloating();
    void SetGateFloating();
    void SetGateToVOP();
    void GetNeurochipMemoryData(unsigned short address, unsigned* words, unsigned count);
    void SetNeurochipMemoryData(unsigned short address, unsigned* words, unsigned count);
    unsigned GetNeurochipMemorySize();
    unsigned GetMaxNumOfColumns(unsigned rate);
    void SetPCSCParameters(s_3uint32* parameters);
    void VOPSTimerSetResetTimes(unsigned first, unsigned second);
    void VOPSTimerSetResetTimes(unsigned first, unsigned second, unsigned third);

    // Channel groups; a group of 256 or more is refused before any transfer.
    unsigned GetNumberOfSupportedGroups(unsigned index);
    DacqGroupChannelEnum GetGroupID(DacqGroupChannelEnum group, unsigned index);
    unsigned GetGroupNumberOfChannels(DacqGroupChannelEnum group, unsigned index);
    DacqRiviviGroupTypeEnum GetGroupType(DacqGroupChannelEnum group, unsigned index);
    void EnableChannelsInGroup(DacqGroupChannelEnum group, unsigned* words, unsigned count, unsigned index);
    void GetEnabledChannelsInGroup(DacqGroupChannelEnum group, unsigned* words, unsigned count, unsigned* received,
                                   unsigned index);
    SampleSize GetGroupSampleSize(DacqGroupChannelEnum group, unsigned index);
    unsigned GetGroupResolutionPerDigit(DacqGroupChannelEnum group, unsigned index);
    CMOSRiviviValueUnitEnum GetGroupUnit(DacqGroupChannelEnum group, unsigned index);
    int GetGroupDCOffset(DacqGroupChannelEnum group, unsigned index);
    int GetGroupADCBitWidth(DacqGroupChannelEnum group, unsigned index);
    // The bit of channel `select` of the group's first word; the group's
    // channel count selects all; beyond it, or past the first word, nothing.
    unsigned GetGroupChannelBitmaskBySelect(DacqGroupChannelEnum group, unsigned select, unsigned index);

    void GetStimulusSites(signed char sites[1024]);
    void SetStimulusSites(signed char sites[1024]);
    void SetPULVAROutput(PULVAR_DestinationEnum destination, unsigned output, unsigned value);
};

// The array device of the CMOS chip: an array device with one chip function.
class OVIKUSB_API CCMOSRiviviDevice : public CRiviviUSBDevice {
public:
    CCMOSRiviviDevice();
    ~CCMOSRiviviDevice() override;
    CCMOSRivivi_Function* CMOSRiviviFunction() const { return Chip.Get(); }

private:
    family::OwnedFunction<CCMOSRivivi_Function> Chip;
};

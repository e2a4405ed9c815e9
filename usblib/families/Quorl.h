#pragma once
// The signal collector unit of the array system: which headstages are there
// and what each can do, their reference electrodes, the unit's analog outputs
// and its legacy acquisition mode. Every request is 0x2E with the command as
// value and one 32-bit word (index 0, the headstage or the output). The
// class members raise through the owner's error policy, except
// GetFilterConfiguration, which gives the status back.

#include "usblib/DacqTypes.h"
#include "usblib/OvikUsbExport.h"
#include "usblib/OvikUsbFunction.h"

#include <cstdint>
#include <string>

// The unit's own codes, passed through as 32-bit words.
enum QUORL_HeadstageIdEnum : unsigned {};
enum ReferenceElectrodeModeEnum : unsigned {};
enum ReferenceElectrodeSwitchPositionEnum : unsigned {};
enum QUORLDacqGroupChannelEnum : unsigned {};

// Reads with index 0: name, command, member result.
#define QUORL_UNIT_READS(X)                                                                              \
    X(GetAvailableHeadstages, 144, unsigned) X(GetMaxNumberOfHeadstages, 146, unsigned)                  \
    X(GetMaxStimulusChannelsPerHeadstage, 148, unsigned) X(IsInDacqLegacyMode, 149, bool)               \
    X(IsAnalogOutEnabled, 176, bool) X(GetAnalogOutDACRange, 177, AnalogOut_DAC_Range_Enum)              \
    X(GetAnalogOutADCRange, 178, unsigned) X(IsAutomaticAnalogOut, 179, bool) X(HasAnalogOut, 181, bool) \
    X(HasGalvanicIsolation, 192, bool)

// Reads of one headstage (or analog output): the number rides in the index.
#define QUORL_HEADSTAGE_READS(X)                                                                          \
    X(GetHeadstageID, 147, QUORL_HeadstageIdEnum) X(IsHeadstageAvailable, 152, bool)                      \
    X(GetHeadstageNumberOfAnalogChannels, 154, unsigned) X(GetHeadstageNumberOfStimulationChannels, 155, unsigned) \
    X(GetReferenceElectrodeSwitchState, 156, ReferenceElectrodeSwitchPositionEnum)                        \
    X(GetReferenceElectrodeMode, 157, ReferenceElectrodeModeEnum) X(GetHeadstageGainInPermille, 160, unsigned) \
    X(GetHeadstageAdcRangeInMicroVolt, 161, unsigned) X(GetHeadstageAdcBits, 162, unsigned)               \
    X(GetHeadstageDacVoltageRangeInMilliVolt, 163, unsigned)                                              \
    X(GetHeadstageDacVoltageResolutionInMicroVolt, 164, unsigned)                                         \
    X(GetHeadstageDacCurrentRangeInMicroAmpere, 165, unsigned)                                            \
    X(GetHeadstageDacCurrentResolutionInNanoAmpere, 166, unsigned) X(GetHeadstageDacBits, 167, unsigned)  \
    X(GetAnalogOutChannels, 180, unsigned)

// Writes with index 0.
#define QUORL_UNIT_WRITES(X)                                                                        \
    X(SetDacqLegacyMode, 149, bool) X(EnableAnalogOut, 176, bool)                                   \
    X(SetAnalogOutDACRange, 177, AnalogOut_DAC_Range_Enum) X(SetAnalogOutADCRange, 178, unsigned)   \
    X(AutomaticAnalogOut, 179, bool)

// Writes to one headstage (or analog output).
#define QUORL_HEADSTAGE_WRITES(X)                                                                   \
    X(SetReferenceElectrodeSwitchState, 156, ReferenceElectrodeSwitchPositionEnum)                  \
    X(SetReferenceElectrodeMode, 157, ReferenceElectrodeModeEnum) X(SetAnalogOutChannels, 180, unsigned)

namespace quorl {
constexpr uint16_t kSerialNumber = 153;
constexpr uint32_t kSerialRead = 9; // 8 characters and a terminator
} // namespace quorl

extern "C" {
#define QUORL_UNIT_READ_DECL(Name, Command, T) OVIKUSB_API uint32_t QUORL_##Name(void* h, uint32_t* word);
#define QUORL_HEADSTAGE_READ_DECL(Name, Command, T) \
    OVIKUSB_API uint32_t QUORL_##Name(void* h, uint32_t headstage, uint32_t* word);
#define QUORL_UNIT_WRITE_DECL(Name, Command, T) OVIKUSB_API uint32_t QUORL_##Name(void* h, T value);
#define QUORL_HEADSTAGE_WRITE_DECL(Name, Command, T) \
    OVIKUSB_API uint32_t QUORL_##Name(void* h, uint32_t headstage, T value);
QUORL_UNIT_READS(QUORL_UNIT_READ_DECL)
QUORL_HEADSTAGE_READS(QUORL_HEADSTAGE_READ_DECL)
QUORL_UNIT_WRITES(QUORL_UNIT_WRITE_DECL)
QUORL_HEADSTAGE_WRITES(QUORL_HEADSTAGE_WRITE_DECL)
#undef QUORL_UNIT_READ_DECL
#undef QUORL_HEADSTAGE_READ_DECL
#undef QUORL_UNIT_WRITE_DECL
#undef QUORL_HEADSTAGE_WRITE_DECL
// Up to `size` bytes of the headstage's serial number as the unit sends them.
OVIKUSB_API uint32_t QUORL_GetHeadstageSerialNumber(void* h, uint32_t headstage, char* buffer, uint32_t size);
}

class OVIKUSB_API CQUORLFunction : public COvikUsbFunction {
public:
    explicit CQUORLFunction(COvikUsb* device);
    ~CQUORLFunction() override;
#define QUORL_UNIT_READ_MEMBER(Name, Command, T) T Name();
#define QUORL_HEADSTAGE_READ_MEMBER(Name, Command, T) T Name(unsigned headstage);
#define QUORL_UNIT_WRITE_MEMBER(Name, Command, T) void Name(T value);
#define QUORL_HEADSTAGE_WRITE_MEMBER(Name, Command, T) void Name(unsigned headstage, T value);
    QUORL_UNIT_READS(QUORL_UNIT_READ_MEMBER)
    QUORL_HEADSTAGE_READS(QUORL_HEADSTAGE_READ_MEMBER)
    QUORL_UNIT_WRITES(QUORL_UNIT_WRITE_MEMBER)
    QUORL_HEADSTAGE_WRITES(QUORL_HEADSTAGE_WRITE_MEMBER)
#undef QUORL_UNIT_READ_MEMBER
#undef QUORL_HEADSTAGE_READ_MEMBER
#undef QUORL_UNIT_WRITE_MEMBER
#undef QUORL_HEADSTAGE_WRITE_MEMBER
    // At most 8 characters, ending at the first zero byte.
    std::string GetHeadstageSerialNumber(unsigned headstage);
    // Returns the status; raises nothing.
    unsigned GetFilterConfiguration(QUORLDacqGroupChannelEnum group, unsigned index, FilterConfiguration_t& out);
};

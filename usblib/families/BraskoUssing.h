#pragma once
// The Brasko Ussing system: per chamber its channels, operation and
// high-current modes, voltage-clamp controller, calibration values and pulse
// stimulus, and per channel the scaling of its samples. Every operation is one
// command request 0x4A of group 0x32; values are 32-bit little-endian words.
// The device streams like the array-system devices; its chamber operations are
// those of the function object it owns.

#include "usblib/OvikUsbExport.h"
#include "usblib/OvikUsbFunction.h"
#include "usblib/RiviviUsbDevice.h"

#include <cstdint>
#include <string>

// Codes of the instrument; the library passes them through.
enum UssingOperationModeEnum : int32_t {};
enum UssingUnitEnum : int32_t {};
enum UssingPulvarModeEnum : int32_t {};

namespace brasko_ussing {
constexpr uint8_t kRequest = 0x4A;
constexpr uint16_t kSetPulse = 0x3205, kUnitDescription = 0x3218;
constexpr uint32_t kPulseBytes = 44;
constexpr int kDescriptionBytes = 21; // up to 20 characters and room for the end
} // namespace brasko_ussing

// Words read per chamber (name, value, member type).
#define BRASKOUSSING_CHAMBER_GETTERS(X)                                                                          \
    X(GetChannelsCountOfChamber, 0x3201, unsigned int) X(IsChamberAvailable, 0x3204, bool)                      \
    X(GetHighCurrentMode, 0x3206, bool) X(GetOperationMode, 0x3207, UssingOperationModeEnum)                    \
    X(IsInternalCalibrationFinished, 0x3208, bool) X(GetU1Offset, 0x3209, int) X(GetU2Offset, 0x320A, int)      \
    X(GetU1Reference, 0x320B, int) X(GetU2Reference, 0x320C, int)                                               \
    X(GetVoltageClampControllerParam_P, 0x320D, unsigned int)                                                   \
    X(GetVoltageClampControllerParam_I, 0x320E, unsigned int)                                                   \
    X(GetVoltageClampControllerParam_D, 0x320F, unsigned int) X(GetDacZero, 0x3210, int)                        \
    X(GetPicoAmpsPerDigitLowCurrentMode, 0x3211, unsigned int)                                                  \
    X(GetPicoAmpsPerDigitHighCurrentMode, 0x3212, unsigned int) X(GetLowCurrentRangeMax, 0x3213, unsigned int) \
    X(GetPicoVoltsPerDigit, 0x3214, unsigned int)

// Words of the whole instrument (index 0).
#define BRASKOUSSING_GETTERS(X)                                                                                  \
    X(GetNumberOfHardwareSlotsForChambers, 0x3202, unsigned int) X(GetNumberOfAvailableChambers, 0x3203, unsigned int)

// Words written per chamber.
#define BRASKOUSSING_CHAMBER_SETTERS(X)                                                                          \
    X(SetHighCurrentMode, 0x3206, bool) X(SetOperationMode, 0x3207, UssingOperationModeEnum)                    \
    X(SetVoltageClampControllerParam_P, 0x320D, unsigned int)                                                   \
    X(SetVoltageClampControllerParam_I, 0x320E, unsigned int)                                                   \
    X(SetVoltageClampControllerParam_D, 0x320F, unsigned int)

// Words read per chamber and channel.
#define BRASKOUSSING_UNIT_GETTERS(X)                                                                             \
    X(GetUnitsPerDigit, 0x3215, unsigned int) X(GetUnitExponent, 0x3216, int) X(GetUnitName, 0x3217, UssingUnitEnum)

extern "C" {
#define BRASKOUSSING_CGET_DECL(Name, Value, T) \
    OVIKUSB_API uint32_t BraskoUssing_##Name(void* h, unsigned int chamber, unsigned int* result);
#define BRASKOUSSING_GET_DECL(Name, Value, T) OVIKUSB_API uint32_t BraskoUssing_##Name(void* h, unsigned int* result);
#define BRASKOUSSING_CSET_DECL(Name, Value, T) \
    OVIKUSB_API uint32_t BraskoUssing_##Name(void* h, unsigned int chamber, int value);
#define BRASKOUSSING_UGET_DECL(Name, Value, T)                                                               \
    OVIKUSB_API uint32_t BraskoUssing_##Name(void* h, unsigned int chamber, unsigned int channel,            \
                                             unsigned int* result);
BRASKOUSSING_CHAMBER_GETTERS(BRASKOUSSING_CGET_DECL)
BRASKOUSSING_GETTERS(BRASKOUSSING_GET_DECL)
BRASKOUSSING_CHAMBER_SETTERS(BRASKOUSSING_CSET_DECL)
BRASKOUSSING_UNIT_GETTERS(BRASKOUSSING_UGET_DECL)
#undef BRASKOUSSING_CGET_DECL
#undef BRASKOUSSING_GET_DECL
#undef BRASKOUSSING_CSET_DECL
#undef BRASKOUSSING_UGET_DECL

// `size` bytes of the description as the instrument sends them.
OVIKUSB_API uint32_t BraskoUssing_GetUnitDescription(void* h, unsigned int chamber, unsigned int channel, char* buffer,
                                                     int size);
// The eleven fields of the pulse record in record order.
OVIKUSB_API uint32_t BraskoUssing_SetPulse(void* h, int chamber, int first1, unsigned int second1, int first2,
                                           unsigned int second2, int first3, unsigned int second3, int first4,
                                           unsigned int second4, int first5, unsigned int second5, int mode);
}

class OVIKUSB_API CBraskoUssingFunction : public COvikUsbFunction {
public:
    explicit CBraskoUssingFunction(COvikUsb* device) : COvikUsbFunction(device) {}
    CBraskoUssingFunction(const CBraskoUssingFunction&) = delete;
    CBraskoUssingFunction& operator=(const CBraskoUssingFunction&) = delete;
    ~CBraskoUssingFunction() override = default;

#define BRASKOUSSING_CGET_MEMBER(Name, Value, T) T Name(unsigned int chamber);
#define BRASKOUSSING_GET_MEMBER(Name, Value, T) T Name();
#define BRASKOUSSING_CSET_MEMBER(Name, Value, T) void Name(unsigned int chamber, T value);
#define BRASKOUSSING_UGET_MEMBER(Name, Value, T) T Name(unsigned int chamber, unsigned int channel);
    BRASKOUSSING_CHAMBER_GETTERS(BRASKOUSSING_CGET_MEMBER)
    BRASKOUSSING_GETTERS(BRASKOUSSING_GET_MEMBER)
    BRASKOUSSING_CHAMBER_SETTERS(BRASKOUSSING_CSET_MEMBER)
    BRASKOUSSING_UNIT_GETTERS(BRASKOUSSING_UGET_MEMBER)
#undef BRASKOUSSING_CGET_MEMBER
#undef BRASKOUSSING_GET_MEMBER
#undef BRASKOUSSING_CSET_MEMBER
#undef BRASKOUSSING_UGET_MEMBER

    // At most 20 characters: the text up to the first zero of the 21 bytes read.
    std::string GetUnitDescription(unsigned int chamber, unsigned int channel);
    void SetPulse(int chamber, int first1, unsigned int second1, int first2, unsigned int second2, int first3,
                  unsigned int second3, int first4, unsigned int second4, int first5, unsigned int second5,
                  UssingPulvarModeEnum mode);
};

// Not copied: its function object belongs to it alone.
class OVIKUSB_API CBraskoUssingDevice : public CRiviviUSBDevice {
public:
    CBraskoUssingDevice();
    CBraskoUssingDevice(const CBraskoUssingDevice&) = delete;
    CBraskoUssingDevice& operator=(const CBraskoUssingDevice&) = delete;
    ~CBraskoUssingDevice() override;

    CBraskoUssingFunction* BraskoUssingFunction() const { return Function; }

private:
    CBraskoUssingFunction* Function;
};

#pragma once
// The multiwell plate system: the plate clamp, plate type and multiplexer of
// CMultiwellDevice (request 0x2E), and the limits and identity of its optical
// stimulation sources (CMultiwellOptoStimFunction, request 0x29, index = the
// channel). Members are checked: the status goes to the owner's error policy.

#include "usblib/OvikUsbExport.h"
#include "usblib/OvikUsbFunction.h"
#include "usblib/RiviviUsbDevice.h"

#include <cstdint>
#include <string>

namespace multiwell {
constexpr uint8_t kPlateRequest = 0x2E, kOptoRequest = 0x29;
constexpr uint16_t kClamp = 0x60, kLock = 0x61, kPlateType = 0x62, kPlateMux = 0x64, kPlateTypeValid = 0x65;
constexpr uint16_t kColorText = 0xF7;
constexpr uint32_t kColorTextRead = 21; // at most 20 characters and the forced terminator
} // namespace multiwell

// Opto-stimulation quantities: name, value of the request.
#define MULTIWELL_OPTO_ROWS(X)                                                                        \
    X(WaveLengthInNanometer, 0xF1) X(AbsMaxCurrentInMicroAmp, 0xF2) X(MaxDurationHighCurrentInMicroSec, 0xF3) \
    X(MaxDutyCycleHighCurrent, 0xF4) X(PermanentCurrentInMicroAmp, 0xF5) X(ColorRgb, 0xF6)

// Plate-clamp commands that carry no data: name, value of the request, index.
#define MULTIWELL_CLAMP_COMMAND_ROWS(X)                                                                \
    X(ClosePlateClamp, multiwell::kClamp, 0) X(OpenPlateClamp, multiwell::kClamp, 1)                    \
    X(StopPlateClamp, multiwell::kClamp, 2) X(LockPlateClamp, multiwell::kLock, 0)                      \
    X(UnlockPlateClamp, multiwell::kLock, 1)

enum MultiwellPlateTypeEnum : unsigned {};

extern "C" {
#define MULTIWELL_CLAMP_COMMAND_DECL(Name, Value, Index) OVIKUSB_API uint32_t Multiwell_##Name(void* h);
MULTIWELL_CLAMP_COMMAND_ROWS(MULTIWELL_CLAMP_COMMAND_DECL)
#undef MULTIWELL_CLAMP_COMMAND_DECL
OVIKUSB_API uint32_t Multiwell_GetPlateClampState(void* h, uint32_t* state);
OVIKUSB_API uint32_t Multiwell_GetPlateClampLockState(void* h, uint32_t* state);
// The type rides in the index (its low 16 bits); nothing is sent.
OVIKUSB_API uint32_t Multiwell_SetPlateType(void* h, uint32_t type);
OVIKUSB_API uint32_t Multiwell_GetPlateType(void* h, uint32_t* type);
OVIKUSB_API uint32_t Multiwell_SetPlateMux(void* h, uint32_t mux);
OVIKUSB_API uint32_t Multiwell_GetPlateMux(void* h, uint32_t* mux);
OVIKUSB_API uint32_t Multiwell_IsPlateTypeValid(void* h, uint32_t* valid);

#define MULTIWELL_OPTO_DECL(Name, Value)                                                         \
    OVIKUSB_API uint32_t MultiwellOptoStim_Get##Name(void* h, uint16_t channel, uint32_t* result); \
    OVIKUSB_API uint32_t MultiwellOptoStim_Set##Name(void* h, uint16_t channel, uint32_t value);
MULTIWELL_OPTO_ROWS(MULTIWELL_OPTO_DECL)
#undef MULTIWELL_OPTO_DECL
// Up to `length` bytes of the colour text / `length` bytes of it, no terminator.
OVIKUSB_API uint32_t MultiwellOptoStim_GetColorStr(void* h, uint16_t channel, char* buffer, uint32_t length);
OVIKUSB_API uint32_t MultiwellOptoStim_SetColorStr(void* h, uint16_t channel, const char* bytes, uint32_t length);
}

class OVIKUSB_API CMultiwellDevice : public CRiviviUSBDevice {
public:
    CMultiwellDevice();
    ~CMultiwellDevice() override;
#define MULTIWELL_CLAMP_COMMAND_MEMBER(Name, Value, Index) void Name();
    MULTIWELL_CLAMP_COMMAND_ROWS(MULTIWELL_CLAMP_COMMAND_MEMBER)
#undef MULTIWELL_CLAMP_COMMAND_MEMBER
    unsigned GetPlateClampState();
    unsigned GetPlateClampLockState();
    void SetPlateType(MultiwellPlateTypeEnum type);
    MultiwellPlateTypeEnum GetPlateType();
    void SetPlateMux(unsigned mux);
    unsigned GetPlateMux();
    bool IsPlateTypeValid();
};

class OVIKUSB_API CMultiwellOptoStimFunction : public COvikUsbFunction {
public:
    explicit CMultiwellOptoStimFunction(COvikUsb* device);
    ~CMultiwellOptoStimFunction() override;
#define MULTIWELL_OPTO_MEMBER(Name, Value)         \
    unsigned Get##Name(unsigned short channel);    \
    void Set##Name(unsigned short channel, unsigned value);
    MULTIWELL_OPTO_ROWS(MULTIWELL_OPTO_MEMBER)
#undef MULTIWELL_OPTO_MEMBER
    // At most 20 characters.
    std::string GetColorStr(unsigned short channel);
    void SetColorStr(unsigned short channel, const std::string& text);
};

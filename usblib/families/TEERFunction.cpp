#include "usblib/families/TEERFunction.h"

#include "usblib/UsbStatus.h"
#include "usblib/families/CoreServices.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/FamilyWords.h"

#include <climits>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wire words are copied as they lie");

namespace {

constexpr uint8_t kTeerGroup = 0x31;
constexpr uint8_t kWaveform = 0x03, kClampMode = 0x05, kControllerParams = 0x08, kStopSampling = 0x09,
                  kSampleBuffer = 0x0A;

uint16_t Value(uint8_t command) { return family::CommandValue(kTeerGroup, command); }

template <class W>
uint32_t Read(void* h, uint8_t command, W* result)
{
    static_assert(sizeof(W) == 4, "the unit's words are 32 bits");
    return family::ReadRequiredWord(h, family::kCommandRequest, Value(command), 0, result, family::Keep::OnSuccess);
}

uint32_t Write(void* h, uint8_t command, uint32_t value)
{
    return family::WriteWord(h, family::kCommandRequest, Value(command), 0, value);
}

} // namespace

extern "C" {

#define TEER_SETTING_DEFS(Name, Command)                                                        \
    uint32_t TEER_Get##Name(void* h, uint32_t* result) { return Read(h, Command, result); }     \
    uint32_t TEER_Set##Name(void* h, uint32_t value) { return Write(h, Command, value); }
TEER_SETTING_ROWS(TEER_SETTING_DEFS)
#undef TEER_SETTING_DEFS

uint32_t TEER_GetWaveform(void* h, TeerWaveformEnum* result) { return Read(h, kWaveform, result); }
uint32_t TEER_SetWaveform(void* h, TeerWaveformEnum waveform) { return Write(h, kWaveform, waveform); }
uint32_t TEER_GetClampMode(void* h, TeerClampModeEnum* result) { return Read(h, kClampMode, result); }
uint32_t TEER_SetClampMode(void* h, TeerClampModeEnum mode) { return Write(h, kClampMode, mode); }

#define TEER_READ_DEFS(Name, Command) \
    uint32_t TEER_##Name(void* h, uint32_t* result) { return Read(h, Command, result); }
TEER_READ_ROWS(TEER_READ_DEFS)
#undef TEER_READ_DEFS

#define TEER_WRITE_DEFS(Name, Command) \
    uint32_t TEER_##Name(void* h, uint32_t value) { return Write(h, Command, value); }
TEER_WRITE_ROWS(TEER_WRITE_DEFS)
#undef TEER_WRITE_DEFS

uint32_t TEER_GetControllerParams(void* h, uint32_t* first, uint32_t* second, uint32_t* third)
{
    if (!first || !second || !third)
        return usbstatus::kInvalidParameter;
    uint32_t record[3] = {};
    const uint32_t st =
        OvikUsb_VendorRequestIn(h, family::kCommandRequest, Value(kControllerParams), 0, record, sizeof record, nullptr);
    *first = record[0];
    *second = record[1];
    *third = record[2];
    return st;
}

uint32_t TEER_SetControllerParams(void* h, uint32_t first, uint32_t second, uint32_t third)
{
    const uint32_t record[3] = {first, second, third};
    return OvikUsb_VendorRequestOut(h, family::kCommandRequest, Value(kControllerParams), 0, record, sizeof record);
}

uint32_t TEER_StopSampling(void* h)
{
    return OvikUsb_VendorRequestOut(h, family::kCommandRequest, Value(kStopSampling), 0, nullptr, 0);
}

uint32_t TEER_GetSampleBufferChunk(void* h, int32_t* buffer, int count, uint32_t* received)
{
    // A count whose byte size does not fit the request is no chunk at all.
    if (!received || count < 0 || count > INT_MAX / 4)
        return usbstatus::kInvalidParameter;
    uint32_t n = 0;
    const uint32_t st = OvikUsb_VendorRequestIn(h, family::kCommandRequest, Value(kSampleBuffer), 0, buffer,
                                                static_cast<uint32_t>(count) * 4, &n);
    if (st == 0)
        *received = n;
    return st;
}

} // extern "C"

CTEERFunction::~CTEERFunction() = default;

#define TEER_MEMBER_GET(T, Member, Export)                     \
    T CTEERFunction::Member()                                  \
    {                                                          \
        T v{};                                                 \
        ThrowCUsbExceptionOnError(Export(GetDeviceHandle(), &v)); \
        return v;                                              \
    }
#define TEER_MEMBER_SET(T, Member, Export) \
    void CTEERFunction::Member(T value) { ThrowCUsbExceptionOnError(Export(GetDeviceHandle(), value)); }

TEER_MEMBER_GET(unsigned int, GetPeriod_us, TEER_GetPeriod_us)
TEER_MEMBER_SET(unsigned int, SetPeriod_us, TEER_SetPeriod_us)
TEER_MEMBER_GET(unsigned int, GetAmplitude_nA, TEER_GetAmplitude_nA)
TEER_MEMBER_SET(unsigned int, SetAmplitude_nA, TEER_SetAmplitude_nA)
TEER_MEMBER_GET(TeerWaveformEnum, GetWaveform, TEER_GetWaveform)
TEER_MEMBER_SET(TeerWaveformEnum, SetWaveform, TEER_SetWaveform)
TEER_MEMBER_GET(TeerClampModeEnum, GetClampMode, TEER_GetClampMode)
TEER_MEMBER_SET(TeerClampModeEnum, SetClampMode, TEER_SetClampMode)
TEER_MEMBER_SET(unsigned int, StartSampling, TEER_StartSampling)
TEER_MEMBER_GET(unsigned int, IsSamplingFinished, TEER_IsSamplingFinished)
TEER_MEMBER_GET(unsigned int, GetMaxChunkSize_Byte, TEER_GetMaxChunkSize_Byte)
TEER_MEMBER_GET(unsigned int, GetBytesPerSample, TEER_GetBytesPerSample)
TEER_MEMBER_GET(unsigned int, GetNumberOfAvailableSamples, TEER_GetNumberOfAvailableSamples)
TEER_MEMBER_SET(unsigned int, SetBufferIndex, TEER_SetBufferIndex)
TEER_MEMBER_GET(unsigned int, GetAdapterCode, TEER_GetAdapterCode)
TEER_MEMBER_GET(unsigned int, GetRotaryPositionCode, TEER_GetRotaryPositionCode)
TEER_MEMBER_SET(unsigned int, SetExternalLED, TEER_SetExternalLED)
#undef TEER_MEMBER_GET
#undef TEER_MEMBER_SET

void CTEERFunction::GetControllerParams(unsigned int& first, unsigned int& second, unsigned int& third)
{
    ThrowCUsbExceptionOnError(TEER_GetControllerParams(GetDeviceHandle(), &first, &second, &third));
}

void CTEERFunction::SetControllerParams(unsigned int first, unsigned int second, unsigned int third)
{
    ThrowCUsbExceptionOnError(TEER_SetControllerParams(GetDeviceHandle(), first, second, third));
}

void CTEERFunction::StopSampling() { ThrowCUsbExceptionOnError(TEER_StopSampling(GetDeviceHandle())); }

void CTEERFunction::GetSampleBufferChunk(int* buffer, int count, unsigned int& received)
{
    ThrowCUsbExceptionOnError(TEER_GetSampleBufferChunk(GetDeviceHandle(), buffer, count, &received));
}

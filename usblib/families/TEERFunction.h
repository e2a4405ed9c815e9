#pragma once
// The TEER measuring unit of the TEER machine: it drives a current of a set
// amplitude, waveform and period in a chosen clamp mode with a
// three-parameter controller, samples into its own buffer, and the host reads
// the buffer back in chunks. Command requests 0x4A, group 0x31, index 0; every
// setting and read-only word is one little-endian 32-bit word. The library
// keeps no state and imposes no order: the caller sets up, starts, watches
// and reads a measurement.
//
// The codes (waveform, clamp mode, adapter, rotary position, the start
// argument, the LED word) are the unit's and pass through unchanged. Getters
// refuse a null result pointer with 0xE0100300 and send nothing.

#include "usblib/OvikUsbExport.h"
#include "usblib/OvikUsbFunction.h"

#include <cstdint>

enum TeerWaveformEnum : uint32_t {};
enum TeerClampModeEnum : uint32_t {};

// The unit's words: name, command; each has a getter and a setter.
#define TEER_SETTING_ROWS(X) X(Period_us, 0x01) X(Amplitude_nA, 0x02)
// Read-only words.
#define TEER_READ_ROWS(X)                                                                            \
    X(IsSamplingFinished, 0x07) X(GetMaxChunkSize_Byte, 0x0C) X(GetBytesPerSample, 0x0D)             \
    X(GetNumberOfAvailableSamples, 0x0E) X(GetAdapterCode, 0x10) X(GetRotaryPositionCode, 0x11)
// Write-only words.
#define TEER_WRITE_ROWS(X) X(StartSampling, 0x06) X(SetBufferIndex, 0x0F) X(SetExternalLED, 0x12)

extern "C" {
#define TEER_SETTING_EXPORTS(Name, Command)                                 \
    OVIKUSB_API uint32_t TEER_Get##Name(void* h, uint32_t* result);          \
    OVIKUSB_API uint32_t TEER_Set##Name(void* h, uint32_t value);
TEER_SETTING_ROWS(TEER_SETTING_EXPORTS)
#undef TEER_SETTING_EXPORTS
OVIKUSB_API uint32_t TEER_GetWaveform(void* h, TeerWaveformEnum* result);
OVIKUSB_API uint32_t TEER_SetWaveform(void* h, TeerWaveformEnum waveform);
OVIKUSB_API uint32_t TEER_GetClampMode(void* h, TeerClampModeEnum* result);
OVIKUSB_API uint32_t TEER_SetClampMode(void* h, TeerClampModeEnum mode);
#define TEER_READ_EXPORTS(Name, Command) OVIKUSB_API uint32_t TEER_##Name(void* h, uint32_t* result);
TEER_READ_ROWS(TEER_READ_EXPORTS)
#undef TEER_READ_EXPORTS
#define TEER_WRITE_EXPORTS(Name, Command) OVIKUSB_API uint32_t TEER_##Name(void* h, uint32_t value);
TEER_WRITE_ROWS(TEER_WRITE_EXPORTS)
#undef TEER_WRITE_EXPORTS
// The three parameters are written to all three pointers, also after a failed read.
OVIKUSB_API uint32_t TEER_GetControllerParams(void* h, uint32_t* first, uint32_t* second, uint32_t* third);
OVIKUSB_API uint32_t TEER_SetControllerParams(void* h, uint32_t first, uint32_t second, uint32_t third);
OVIKUSB_API uint32_t TEER_StopSampling(void* h);
// count words of the sample buffer in one request; `received` is the number of
// bytes that came, stored only when the read succeeded.
OVIKUSB_API uint32_t TEER_GetSampleBufferChunk(void* h, int32_t* buffer, int count, uint32_t* received);
}

// Made by the TEER machine with itself as owner; every member is checked.
class OVIKUSB_API CTEERFunction : public COvikUsbFunction {
public:
    explicit CTEERFunction(COvikUsb* owner) : COvikUsbFunction(owner) {}
    ~CTEERFunction() override;

    unsigned int GetPeriod_us();
    void SetPeriod_us(unsigned int period);
    unsigned int GetAmplitude_nA();
    void SetAmplitude_nA(unsigned int amplitude);
    TeerWaveformEnum GetWaveform();
    void SetWaveform(TeerWaveformEnum waveform);
    TeerClampModeEnum GetClampMode();
    void SetClampMode(TeerClampModeEnum mode);
    void StartSampling(unsigned int argument);
    unsigned int IsSamplingFinished();
    void GetControllerParams(unsigned int& first, unsigned int& second, unsigned int& third);
    void SetControllerParams(unsigned int first, unsigned int second, unsigned int third);
    void StopSampling();
    void GetSampleBufferChunk(int* buffer, int count, unsigned int& received);
    unsigned int GetMaxChunkSize_Byte();
    unsigned int GetBytesPerSample();
    unsigned int GetNumberOfAvailableSamples();
    void SetBufferIndex(unsigned int index);
    unsigned int GetAdapterCode();
    unsigned int GetRotaryPositionCode();
    void SetExternalLED(unsigned int word);
};

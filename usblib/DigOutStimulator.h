#pragma once
// Timed patterns on the device's digital outputs. A pattern of levels,
// durations (microseconds) and loop markers is encoded into the device's 32-bit
// digital-stimulus words and sent to a channel; repeat and trigger edges are set
// per channel.
//
// Pattern entries: a duration above 0 is a phase holding level (value & 1); a
// duration of 0 is a loop marker, value 0 opening a loop and any other value
// closing the innermost one with that repeat count (2 to 65536). Loops nest up
// to 10 deep.
//
// Words: phase = (ticks - 1) << 1 | level with one tick 20 us (1 to 2^24 ticks);
// loop start = 0x80000000 | (repeat - 1); loop end = 0x80000000.

#include "usblib/OvikUsbExport.h"
#include "usblib/OvikUsbFunction.h"

#include <cstdint>

// The edge that starts or stops a channel; the codes are the device's and are passed through.
enum DigitalStimulatorTriggerSlopeEnum : int {};

extern "C" {
OVIKUSB_API uint32_t DigOutStimulator_ClearChannel(void* h, int channel);
OVIKUSB_API uint32_t DigOutStimulator_SendChannelData(void* h, int channel, const unsigned char* data, int size);
OVIKUSB_API uint32_t DigOutStimulator_GetNumberOfChannels(void* h, uint32_t* count);
OVIKUSB_API uint32_t DigOutStimulator_GetGlobalRepeat(void* h, int channel, uint32_t* repeat);
OVIKUSB_API uint32_t DigOutStimulator_SetGlobalRepeat(void* h, int channel, uint32_t repeat);
OVIKUSB_API uint32_t DigOutStimulator_GetStartTriggerSlope(void* h, int channel, uint32_t* slope);
OVIKUSB_API uint32_t DigOutStimulator_SetStartTriggerSlope(void* h, int channel, uint32_t slope);
OVIKUSB_API uint32_t DigOutStimulator_GetStopTriggerSlope(void* h, int channel, uint32_t* slope);
OVIKUSB_API uint32_t DigOutStimulator_SetStopTriggerSlope(void* h, int channel, uint32_t slope);

// Encodes a pattern into a new word buffer (*data, *bytes = words x 4) and, when
// all three preview outputs are given, lists its phases in playing order with
// every loop unrolled. Needs no device (the handle is not used). The buffers
// made so far are returned also on failure; free them with
// DigOutStimulator_FreePreparedData.
OVIKUSB_API uint32_t DigOutStimulator_PrepareChannelData(void* h, const int* values, const uint64_t* durations,
                                                         int count, unsigned char** data, int* bytes,
                                                         int** flatValues, uint64_t** flatDurations, int* flatCount);
OVIKUSB_API void DigOutStimulator_FreePreparedData(unsigned char** data, int** flatValues, uint64_t** flatDurations);
}

class OVIKUSB_API CDigOutStimulatorFunction : public COvikUsbFunction {
public:
    explicit CDigOutStimulatorFunction(COvikUsb* device);
    CDigOutStimulatorFunction(const CDigOutStimulatorFunction&) = default;
    CDigOutStimulatorFunction& operator=(const CDigOutStimulatorFunction&) = default;
    ~CDigOutStimulatorFunction() override;

    void ClearChannel(int channel);
    void SendChannelData(int channel, unsigned char* data, int size);
    int GetNumberOfChannels();
    bool GetGlobalRepeat(int channel);
    void SetGlobalRepeat(int channel, bool repeat);
    DigitalStimulatorTriggerSlopeEnum GetStartTriggerSlope(int channel);
    void SetStartTriggerSlope(int channel, DigitalStimulatorTriggerSlopeEnum slope);
    DigitalStimulatorTriggerSlopeEnum GetStopTriggerSlope(int channel);
    void SetStopTriggerSlope(int channel, DigitalStimulatorTriggerSlopeEnum slope);

    void PrepareChannelData(const int* values, const uint64_t* durations, int count, unsigned char** data,
                            int* bytes, int** flatValues, uint64_t** flatDurations, int* flatCount);
    static void FreePreparedData(unsigned char** data, int** flatValues, uint64_t** flatDurations);
};

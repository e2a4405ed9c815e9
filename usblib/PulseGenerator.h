/*
 * Offers the generator settings in two layers. The C functions take a device handle, return a
 * status (0 for success) and deliver results through pointers; the class calls them with its own
 * device's handle and turns a bad status into an error.
 */
#pragma once
// The device's pulse generators: period, pulse length and mode.

#include "usblib/OvikUsbExport.h"
#include "usblib/OvikUsbFunction.h"

#include <cstdint>

// A pulse generator's mode; the codes are the device's and are passed through.
enum PulseGenerator_Mode_Enum : int {};

extern "C" {
OVIKUSB_API uint32_t PulseGenerator_GetPeriod(void* h, int generator, uint32_t* period);
OVIKUSB_API uint32_t PulseGenerator_SetPeriod(void* h, int generator, uint32_t period);
OVIKUSB_API uint32_t PulseGenerator_GetPulseLength(void* h, int generator, uint32_t* length);
OVIKUSB_API uint32_t PulseGenerator_SetPulseLength(void* h, int generator, uint32_t length);
// Mode and data travel together in one request, and neither pointer may be null.
OVIKUSB_API uint32_t PulseGenerator_GetModeSelect(void* h, int generator, int* mode, int* data);
OVIKUSB_API uint32_t PulseGenerator_SetModeSelect(void* h, int generator, int mode, int data);
}

class OVIKUSB_API CPulseGeneratorFunction : public COvikUsbFunction {
public:
    explicit CPulseGeneratorFunction(COvikUsb* device);
    CPulseGeneratorFunction(const CPulseGeneratorFunction&) = default;
    CPulseGeneratorFunction& operator=(const CPulseGeneratorFunction&) = default;
    ~CPulseGeneratorFunction() override;

    // Values are int here but unsigned in the C functions, so those above 2147483647 read as
    // negative.
    int GetPeriod(int generator);
    void SetPeriod(int generator, int period);
    int GetPulseLength(int generator);
    void SetPulseLength(int generator, int length);
    void GetModeSelect(int generator, PulseGenerator_Mode_Enum& mode, int& data);
    void SetModeSelect(int generator, PulseGenerator_Mode_Enum mode, int data);
};

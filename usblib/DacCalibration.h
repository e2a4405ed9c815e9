/*
 * Declares the DAC offset calls twice: as C functions that return a status, and as a function
 * object that raises exceptions instead.
 */
#pragma once
// Offset of a DAC output: read, set, and stored in the device's non-volatile memory.

#include "usblib/OvikUsbExport.h"
#include "usblib/OvikUsbFunction.h"

#include <cstdint>

extern "C" {
// Returns 0 on success; offset must not be null and is written only then.
OVIKUSB_API uint32_t DacCalibration_GetDacOffset(void* h, unsigned short channel, uint32_t* offset);
OVIKUSB_API uint32_t DacCalibration_SetDacOffset(void* h, unsigned short channel, uint32_t offset);
OVIKUSB_API uint32_t DacCalibration_BurnDacOffset(void* h, unsigned short channel);
}

// Copying is declared explicitly because the user-declared destructor makes the implicit copy
// operations deprecated.
class OVIKUSB_API CDacCalibrationFunction : public COvikUsbFunction {
public:
    explicit CDacCalibrationFunction(COvikUsb* device);
    CDacCalibrationFunction(const CDacCalibrationFunction&) = default;
    CDacCalibrationFunction& operator=(const CDacCalibrationFunction&) = default;
    ~CDacCalibrationFunction() override;

    unsigned int GetDacOffset(unsigned short channel);
    void SetDacOffset(unsigned short channel, unsigned int offset);
    void BurnDacOffset(unsigned short channel);
};

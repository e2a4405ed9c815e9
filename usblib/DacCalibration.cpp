/*
 * Reads, sets and burns a DAC channel's offset through vendor requests that share one request code
 * and differ in the value sent with it. The C functions return the status of the transfer, and the
 * class methods call them and pass that status to ThrowCUsbExceptionOnError.
 */
#include "usblib/DacCalibration.h"

#include "usblib/UsbBytes.h"
#include "usblib/UsbStatus.h"
#include "usblib/VendorRequest.h"

namespace {

constexpr uint8_t kRequest = 0x2A;
// kOffset serves both directions: an In request reads the offset and an Out request writes it.
enum : uint16_t { kOffset = 16, kBurn = 17 };

HalHandle* H(void* h) { return static_cast<HalHandle*>(h); }

} // namespace

extern "C" {

uint32_t DacCalibration_GetDacOffset(void* h, unsigned short channel, uint32_t* offset)
{
    if (!offset)
        return usbstatus::kInvalidParameter;
    // The offset travels as four little-endian bytes: 34 12 00 00 reads as 0x1234, which is 4660.
    uint8_t b[4] = {};
    const uint32_t st = hal_VendorRequestIn(H(h), kRequest, kOffset, channel, b, sizeof b, nullptr);
    // On failure the caller's variable keeps its old value.
    if (st == 0)
        *offset = usbbytes::Le32(b);
    return st;
}

uint32_t DacCalibration_SetDacOffset(void* h, unsigned short channel, uint32_t offset)
{
    uint8_t b[4];
    usbbytes::Put32(b, offset);
    return hal_VendorRequestOut(H(h), kRequest, kOffset, channel, b, sizeof b);
}

uint32_t DacCalibration_BurnDacOffset(void* h, unsigned short channel)
{
    // Burning carries no data stage, so the offset itself is not part of this request; only the
    // channel is.
    return hal_VendorRequestOut(H(h), kRequest, kBurn, channel, nullptr, 0);
}

} // extern "C"

CDacCalibrationFunction::CDacCalibrationFunction(COvikUsb* device) : COvikUsbFunction(device) {}
CDacCalibrationFunction::~CDacCalibrationFunction() = default;

unsigned int CDacCalibrationFunction::GetDacOffset(unsigned short channel)
{
    uint32_t offset = 0;
    ThrowCUsbExceptionOnError(DacCalibration_GetDacOffset(GetDeviceHandle(), channel, &offset));
    return offset;
}

void CDacCalibrationFunction::SetDacOffset(unsigned short channel, unsigned int offset)
{
    ThrowCUsbExceptionOnError(DacCalibration_SetDacOffset(GetDeviceHandle(), channel, offset));
}

void CDacCalibrationFunction::BurnDacOffset(unsigned short channel)
{
    ThrowCUsbExceptionOnError(DacCalibration_BurnDacOffset(GetDeviceHandle(), channel));
}

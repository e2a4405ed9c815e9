/*
 * Reads and writes pulse generator settings as vendor requests to the device. A request's value
 * selects the setting and its index carries the generator number, with the payload as 32-bit
 * words. The C functions check their arguments, do the transfer and return a status, with period
 * and pulse length sharing GetWord and SetWord. The class methods call those C functions with the
 * device's handle and pass the status to ThrowCUsbExceptionOnError. No setting is cached here, so
 * each read goes to the device.
 */
#include "usblib/PulseGenerator.h"

#include "usblib/UsbBytes.h"
#include "usblib/UsbStatus.h"
#include "usblib/VendorRequest.h"

namespace {

constexpr uint8_t kRequest = 0x2E;
enum : uint16_t { kPeriod = 112, kPulseLength = 113, kModeSelect = 114 };

HalHandle* H(void* h) { return static_cast<HalHandle*>(h); }

// The generator number is the request index; one that does not fit would address another generator.
bool Fits(int generator) { return generator >= 0 && generator <= 0xFFFF; }

uint32_t GetWord(void* h, uint16_t value, int generator, uint32_t* out)
{
    if (!out)
        return usbstatus::kInvalidParameter;
    // This must come before the cast to 16 bits: 65536 would become generator 0 and -1 would
    // become 65535.
    if (!Fits(generator))
        return usbstatus::kOutOfRange;
    // Zeroed so that bytes a successful but short transfer does not fill count as zero.
    uint8_t b[4] = {};
    const uint32_t st =
        hal_VendorRequestIn(H(h), kRequest, value, static_cast<uint16_t>(generator), b, sizeof b, nullptr);
    // The caller's value changes only on success; after an error it keeps what it held.
    if (st == 0)
        *out = usbbytes::Le32(b);
    return st;
}

uint32_t SetWord(void* h, uint16_t value, int generator, uint32_t word)
{
    if (!Fits(generator))
        return usbstatus::kOutOfRange;
    uint8_t b[4];
    usbbytes::Put32(b, word);
    return hal_VendorRequestOut(H(h), kRequest, value, static_cast<uint16_t>(generator), b, sizeof b);
}

} // namespace

extern "C" {

uint32_t PulseGenerator_GetPeriod(void* h, int generator, uint32_t* period)
{
    return GetWord(h, kPeriod, generator, period);
}

uint32_t PulseGenerator_SetPeriod(void* h, int generator, uint32_t period)
{
    return SetWord(h, kPeriod, generator, period);
}

uint32_t PulseGenerator_GetPulseLength(void* h, int generator, uint32_t* length)
{
    return GetWord(h, kPulseLength, generator, length);
}

uint32_t PulseGenerator_SetPulseLength(void* h, int generator, uint32_t length)
{
    return SetWord(h, kPulseLength, generator, length);
}

uint32_t PulseGenerator_GetModeSelect(void* h, int generator, int* mode, int* data)
{
    // Both pointers are needed, even if the caller wants only one of the two values.
    if (!mode || !data)
        return usbstatus::kInvalidParameter;
    if (!Fits(generator))
        return usbstatus::kOutOfRange;
    uint8_t b[8] = {};
    const uint32_t st =
        hal_VendorRequestIn(H(h), kRequest, kModeSelect, static_cast<uint16_t>(generator), b, sizeof b, nullptr);
    if (st == 0) {
        *mode = static_cast<int>(usbbytes::Le32(b));
        *data = static_cast<int>(usbbytes::Le32(b + 4));
    }
    return st;
}

uint32_t PulseGenerator_SetModeSelect(void* h, int generator, int mode, int data)
{
    if (!Fits(generator))
        return usbstatus::kOutOfRange;
    // One transfer carries both words, mode in bytes 0 to 3 and data in bytes 4 to 7, the layout
    // the getter reads. Neither can be changed alone.
    uint8_t b[8];
    usbbytes::Put32(b, static_cast<uint32_t>(mode));
    usbbytes::Put32(b + 4, static_cast<uint32_t>(data));
    return hal_VendorRequestOut(H(h), kRequest, kModeSelect, static_cast<uint16_t>(generator), b, sizeof b);
}

} // extern "C"

CPulseGeneratorFunction::CPulseGeneratorFunction(COvikUsb* device) : COvikUsbFunction(device) {}
CPulseGeneratorFunction::~CPulseGeneratorFunction() = default;

int CPulseGeneratorFunction::GetPeriod(int generator)
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(PulseGenerator_GetPeriod(GetDeviceHandle(), generator, &v));
    return static_cast<int>(v);
}

void CPulseGeneratorFunction::SetPeriod(int generator, int period)
{
    // The cast keeps the 32 bits: -1 goes out as 4294967295, and GetPeriod turns that back into
    // -1.
    ThrowCUsbExceptionOnError(PulseGenerator_SetPeriod(GetDeviceHandle(), generator, static_cast<uint32_t>(period)));
}

int CPulseGeneratorFunction::GetPulseLength(int generator)
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(PulseGenerator_GetPulseLength(GetDeviceHandle(), generator, &v));
    return static_cast<int>(v);
}

void CPulseGeneratorFunction::SetPulseLength(int generator, int length)
{
    ThrowCUsbExceptionOnError(
        PulseGenerator_SetPulseLength(GetDeviceHandle(), generator, static_cast<uint32_t>(length)));
}

void CPulseGeneratorFunction::GetModeSelect(int generator, PulseGenerator_Mode_Enum& mode, int& data)
{
    int m = 0, d = 0;
    const uint32_t st = PulseGenerator_GetModeSelect(GetDeviceHandle(), generator, &m, &d);
    // Copied before the status is checked, and only on success, so a failed read leaves the
    // caller's mode and data untouched.
    if (st == 0) {
        mode = static_cast<PulseGenerator_Mode_Enum>(m);
        data = d;
    }
    ThrowCUsbExceptionOnError(st);
}

void CPulseGeneratorFunction::SetModeSelect(int generator, PulseGenerator_Mode_Enum mode, int data)
{
    ThrowCUsbExceptionOnError(PulseGenerator_SetModeSelect(GetDeviceHandle(), generator, mode, data));
}

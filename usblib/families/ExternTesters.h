#pragma once
// The two service testers on command request 0x4A, index 0 unless said: the
// byte-stream tester writes and reads raw bytes or a text through value
// 0x0F01 (members checked: the status is recorded and raised while the
// device's exceptions are on); the calibration tester holds one calibration
// value, written through the 16-bit index of value 0x0A01 and read back as a
// signed 32-bit word (members return the status and never raise).

#include "usblib/OvikUsb.h"
#include "usblib/OvikUsbExport.h"

#include <cstdint>
#include <string>

namespace externtester {
constexpr uint16_t kStream = 0x0F01, kCalib = 0x0A01;
// A text read takes this many bytes; the last becomes the terminator.
constexpr uint32_t kTextBuffer = 513;
} // namespace externtester

// The byte-stream tester's writes: name, type of the bytes.
#define EXTERNTESTER_WRITE_ROWS(X) X(Write, const uint8_t*) X(Write2, const char*)

extern "C" {
// A negative size is refused with 0xE0100300; the core refuses a buffer that does not match its length.
#define EXTERNTESTER_WRITE_DECL(Name, Bytes) OVIKUSB_API uint32_t ExternDTester_##Name(void* h, Bytes data, int32_t size);
EXTERNTESTER_WRITE_ROWS(EXTERNTESTER_WRITE_DECL)
#undef EXTERNTESTER_WRITE_DECL
// Up to `size` bytes; the number received in `transferred` (may be null).
OVIKUSB_API uint32_t ExternDTester_Read(void* h, uint8_t* data, int32_t size, uint32_t* transferred);
OVIKUSB_API uint32_t ExternDTester_Read2(void* h, char* buffer, int32_t size);

OVIKUSB_API uint32_t ExternBCTester_GetCalib(void* h, int32_t* value);
OVIKUSB_API uint32_t ExternBCTester_SetCalib(void* h, uint16_t value);
}

class OVIKUSB_API CExternDTesterDevice : public COvikUsb {
public:
    CExternDTesterDevice();
    CExternDTesterDevice(const CExternDTesterDevice&) = default;
    ~CExternDTesterDevice() override;
    DeviceEnum GetDeviceEnum() override;

    void Write(unsigned char* data, int size);
    void Write2(const std::string& text);
    void Read(unsigned char* data, int size, unsigned& transferred);
    // At most 512 characters, up to the first zero byte.
    std::string Read2();
};

class OVIKUSB_API CExternBCTester : public COvikUsb {
public:
    CExternBCTester();
    CExternBCTester(const CExternBCTester&) = default;
    ~CExternBCTester() override;
    DeviceEnum GetDeviceEnum() override;

    uint32_t GetCalib(int& value);
    uint32_t SetCalib(unsigned short value);
};

#pragma once
// The array system's impedance tester, electrode switch and channel test
// accessories, on command request 0x4A (index 0 unless a member says
// otherwise). The members raise every failure at once, whatever the device's
// exception switch, and leave its last status alone (raising style).
//
// Switch pattern: 16 bytes for 128 switches; switch 8i + j is bit j (least
// significant first) of byte i.

#include "usblib/OvikUsb.h"
#include "usblib/OvikUsbExport.h"

#include <cstdint>
#include <vector>

namespace riviviswitch {
constexpr uint16_t kTestFrequency = 0x0207, kStartMeasurement = 0x0208, kReady = 0x0209, kArraySize = 0x020A,
                   kResult = 0x020B, kAdapterCode = 0x020C;
constexpr uint16_t kNumber = 0x0101, kGetPattern = 0x0103, kSetPattern = 0x0104;
constexpr uint16_t kWaveform = 0x0130, kFrequency = 0x0131, kAmplitude = 0x0132, kAttenuation = 0x0133;
constexpr unsigned kPatternBytes = 16, kSwitches = 128;
} // namespace riviviswitch

extern "C" {
OVIKUSB_API uint32_t RiviviImpedance_GetImpedanceTestFrequency(void* h, uint32_t* value);
OVIKUSB_API uint32_t RiviviImpedance_SetImpedanceTestFrequency(void* h, uint32_t value);
OVIKUSB_API uint32_t RiviviImpedance_StartMeasurement(void* h, uint16_t value);
OVIKUSB_API uint32_t RiviviImpedance_GetReady(void* h, uint16_t* value);
OVIKUSB_API uint32_t RiviviImpedance_GetArraySize(void* h, uint16_t* value);
// `count` 16-bit results, one per electrode.
OVIKUSB_API uint32_t RiviviImpedance_GetResult(void* h, uint16_t count, uint16_t* results);
OVIKUSB_API uint32_t RiviviImpedance_GetAdapterCode(void* h, uint16_t* value);

OVIKUSB_API uint32_t RiviviSwitch_GetNumber(void* h, uint16_t* value);
// `size` (modulo 65536) pattern bytes; the core refuses a buffer that does not match its length.
OVIKUSB_API uint32_t RiviviSwitch_GetPattern(void* h, uint32_t size, uint8_t* data);
OVIKUSB_API uint32_t RiviviSwitch_SetPattern(void* h, uint32_t size, const uint8_t* data);

// The argument travels in the index (modulo 65536), the frequency as a word.
OVIKUSB_API uint32_t ChannelTest_SetWaveform(void* h, uint32_t value);
OVIKUSB_API uint32_t ChannelTest_SetFrequency(void* h, uint32_t value);
OVIKUSB_API uint32_t ChannelTest_SetAmplitude(void* h, uint32_t value);
OVIKUSB_API uint32_t ChannelTest_SetAttenuation(void* h, uint32_t value);
}

class OVIKUSB_API CRiviviImpedanceDevice : public COvikUsb {
public:
    CRiviviImpedanceDevice();
    CRiviviImpedanceDevice(const CRiviviImpedanceDevice&) = default;
    ~CRiviviImpedanceDevice() override;
    DeviceEnum GetDeviceEnum() override;

    unsigned GetImpedanceTestFrequency();
    void SetImpedanceTestFrequency(unsigned value);
    void StartMeasurement(unsigned short value);
    unsigned short GetReady();
    unsigned short GetArraySize();
    void GetResult(unsigned short count, unsigned short* results);
    unsigned short GetAdapterCode();
};

class OVIKUSB_API CRiviviSwitchDevice : public COvikUsb {
public:
    CRiviviSwitchDevice();
    CRiviviSwitchDevice(const CRiviviSwitchDevice&) = default;
    ~CRiviviSwitchDevice() override;
    DeviceEnum GetDeviceEnum() override;

    unsigned short GetNumber();
    // 16 bytes into `pattern`.
    void GetPattern(unsigned char* pattern);
    // 128 flags into `switches`, none written when the read fails.
    void GetPatternBool(bool* switches);
    // The vector forms fill 16 bytes or 128 flags like the array forms.
    void GetPattern(std::vector<unsigned char>& pattern);
    void GetPatternBool(std::vector<bool>& switches);
    void SetPattern(unsigned short size, unsigned char* data);
    void SetPattern(const std::vector<unsigned char>& data);
    // (n + 7) / 8 bytes for n flags; the bits past the last flag are 0.
    void SetPattern(const std::vector<bool>& switches);
};

class OVIKUSB_API CChannelTestDevice : public CRiviviSwitchDevice {
public:
    CChannelTestDevice();
    CChannelTestDevice(const CChannelTestDevice&) = default;
    ~CChannelTestDevice() override;
    DeviceEnum GetDeviceEnum() override;

    void SetWaveform(unsigned value);
    void SetFrequency(unsigned value);
    void SetAmplitude(unsigned value);
    void SetAttenuation(unsigned value);
};

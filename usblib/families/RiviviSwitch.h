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

// The accessories' tables. Values read or written as a word of the type's
// width: function, command, type on the wire, member type. Values carried in
// the index with no data stage: function, command.
#define IMPEDANCE_READ_ROWS(X)                                                                                     \
    X(GetImpedanceTestFrequency, riviviswitch::kTestFrequency, uint32_t, unsigned)                                   \
    X(GetReady, riviviswitch::kReady, uint16_t, unsigned short) X(GetArraySize, riviviswitch::kArraySize, uint16_t, unsigned short) \
    X(GetAdapterCode, riviviswitch::kAdapterCode, uint16_t, unsigned short)
#define IMPEDANCE_WRITE_ROWS(X)                                                        \
    X(SetImpedanceTestFrequency, riviviswitch::kTestFrequency, uint32_t, unsigned)      \
    X(StartMeasurement, riviviswitch::kStartMeasurement, uint16_t, unsigned short)
#define SWITCH_READ_ROWS(X) X(GetNumber, riviviswitch::kNumber, uint16_t, unsigned short)
#define CHANNELTEST_WRITE_ROWS(X) X(SetFrequency, riviviswitch::kFrequency, uint32_t, unsigned)
// Raw buffers of `count` elements (modulo 65536), in and out: prefix,
// function, command, count type, element type, what an empty buffer does.
// The impedance results (16 bits, one per electrode) need no buffer for a count
// of 0; a pattern buffer must match its length.
#define SWITCH_BUFFER_IN_ROWS(X)                                                                     \
    X(RiviviImpedance, GetResult, riviviswitch::kResult, uint16_t, uint16_t, Dropped)                 \
    X(RiviviSwitch, GetPattern, riviviswitch::kGetPattern, uint32_t, uint8_t, AsGiven)
#define SWITCH_BUFFER_OUT_ROWS(X) X(RiviviSwitch, SetPattern, riviviswitch::kSetPattern, uint32_t, uint8_t, AsGiven)
#define CHANNELTEST_INDEX_ROWS(X)                                                                            \
    X(SetWaveform, riviviswitch::kWaveform) X(SetAmplitude, riviviswitch::kAmplitude)                          \
    X(SetAttenuation, riviviswitch::kAttenuation)

extern "C" {
#define SWITCH_READ_DECL(Prefix, Function, Command, T, M) OVIKUSB_API uint32_t Prefix##_##Function(void* h, T* value);
#define SWITCH_WRITE_DECL(Prefix, Function, Command, T, M) OVIKUSB_API uint32_t Prefix##_##Function(void* h, T value);
#define SWITCH_INDEX_DECL(Prefix, Function, Command) OVIKUSB_API uint32_t Prefix##_##Function(void* h, uint32_t value);
#define IMPEDANCE_READ_DECL(...) SWITCH_READ_DECL(RiviviImpedance, __VA_ARGS__)
#define IMPEDANCE_WRITE_DECL(...) SWITCH_WRITE_DECL(RiviviImpedance, __VA_ARGS__)
#define SWITCH_OWN_READ_DECL(...) SWITCH_READ_DECL(RiviviSwitch, __VA_ARGS__)
#define CHANNELTEST_WRITE_DECL(...) SWITCH_WRITE_DECL(ChannelTest, __VA_ARGS__)
#define CHANNELTEST_INDEX_DECL(...) SWITCH_INDEX_DECL(ChannelTest, __VA_ARGS__)
IMPEDANCE_READ_ROWS(IMPEDANCE_READ_DECL)
IMPEDANCE_WRITE_ROWS(IMPEDANCE_WRITE_DECL)
SWITCH_READ_ROWS(SWITCH_OWN_READ_DECL)
CHANNELTEST_WRITE_ROWS(CHANNELTEST_WRITE_DECL)
// The argument travels in the index (modulo 65536).
CHANNELTEST_INDEX_ROWS(CHANNELTEST_INDEX_DECL)
#undef SWITCH_READ_DECL
#undef SWITCH_WRITE_DECL
#undef SWITCH_INDEX_DECL
#undef IMPEDANCE_READ_DECL
#undef IMPEDANCE_WRITE_DECL
#undef SWITCH_OWN_READ_DECL
#undef CHANNELTEST_WRITE_DECL
#undef CHANNELTEST_INDEX_DECL
#define SWITCH_BUFFER_IN_DECL(Prefix, Function, Command, N, E, Empty) \
    OVIKUSB_API uint32_t Prefix##_##Function(void* h, N count, E* data);
#define SWITCH_BUFFER_OUT_DECL(Prefix, Function, Command, N, E, Empty) \
    OVIKUSB_API uint32_t Prefix##_##Function(void* h, N count, const E* data);
SWITCH_BUFFER_IN_ROWS(SWITCH_BUFFER_IN_DECL)
SWITCH_BUFFER_OUT_ROWS(SWITCH_BUFFER_OUT_DECL)
#undef SWITCH_BUFFER_IN_DECL
#undef SWITCH_BUFFER_OUT_DECL
}

#define SWITCH_READ_MEMBER(Function, Command, T, M) M Function();
#define SWITCH_WRITE_MEMBER(Function, Command, T, M) void Function(M value);
#define SWITCH_INDEX_MEMBER(Function, Command) void Function(unsigned value);

class OVIKUSB_API CRiviviImpedanceDevice : public COvikUsb {
public:
    CRiviviImpedanceDevice();
    CRiviviImpedanceDevice(const CRiviviImpedanceDevice&) = default;
    ~CRiviviImpedanceDevice() override;
    DeviceEnum GetDeviceEnum() override;

    IMPEDANCE_READ_ROWS(SWITCH_READ_MEMBER)
    IMPEDANCE_WRITE_ROWS(SWITCH_WRITE_MEMBER)
    void GetResult(unsigned short count, unsigned short* results);
};

class OVIKUSB_API CRiviviSwitchDevice : public COvikUsb {
public:
    CRiviviSwitchDevice();
    CRiviviSwitchDevice(const CRiviviSwitchDevice&) = default;
    ~CRiviviSwitchDevice() override;
    DeviceEnum GetDeviceEnum() override;

    SWITCH_READ_ROWS(SWITCH_READ_MEMBER)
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

    CHANNELTEST_WRITE_ROWS(SWITCH_WRITE_MEMBER)
    CHANNELTEST_INDEX_ROWS(SWITCH_INDEX_MEMBER)
};
#undef SWITCH_READ_MEMBER
#undef SWITCH_WRITE_MEMBER
#undef SWITCH_INDEX_MEMBER

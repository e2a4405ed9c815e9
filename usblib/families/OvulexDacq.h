#pragma once
// The clamp amplifier of an automated instrument as an acquisition device:
// the core's acquisition with the amplifier's commands as checked members and
// its table runs tied to a status poll loop. Made without a loop it owns one
// (started and stopped with its own connection); made on a device's loop it
// only uses it, and the device starts, stops and deletes it.
//
// The Brelam clamp instrument is an automated instrument that owns one such
// amplifier on its own loop, associated with it so that it shares the
// instrument's connection.
//
// Both own a poll loop or a sub-device: copies are not offered.

#include "usblib/OvikUsbDacq.h"
#include "usblib/OvikUsbExport.h"
#include "usblib/families/ClampAmp.h"
#include "usblib/families/OvulexDevice.h"
#include "usblib/families/OvulexStatusPollLoop.h"

#include <cstdint>
#include <string>

class OVIKUSB_API COvulexDacq : public COvikUsbDacq {
public:
    COvulexDacq();
    explicit COvulexDacq(COvulexStatusPollLoop* loop);
    COvulexDacq(const COvulexDacq&) = delete;
    COvulexDacq& operator=(const COvulexDacq&) = delete;
    ~COvulexDacq() override;

    DeviceEnum GetDeviceEnum() override;
    uint32_t ConnectAction() override;
    void DisconnectAction() override;
    COvulexStatusPollLoop* GetLoopPointer() const { return Loop; }

#define CLAMPAMP_MEMBER_GET(Name, Command, T) T Get##Name();
#define CLAMPAMP_MEMBER_SET(Name, Command, T) void Set##Name(T value);
    CLAMPAMP_MEMBER_GET(Simulation, 0, uint32_t)
    CLAMPAMP_MEMBER_SET(Simulation, 0, uint32_t)
    int32_t GetRecordingNumber();
    void SetRecordingNumber(uint32_t value);
    uint32_t GetClampAmpSerialNumber();
    CLAMPAMP_MEMBER_GET(ResistanceC, 0, int32_t)
    CLAMPAMP_MEMBER_GET(ResistanceV, 0, int32_t)
    CLAMPAMP_MEMBER_GET(CapacityC, 0, int32_t)
    CLAMPAMP_MEMBER_GET(CapacityV, 0, int32_t)
    CLAMPAMP_MEMBER_GET(CapacityX, 0, int32_t)
    CLAMPAMP_MEMBER_GET(UV, 0, int32_t)
    CLAMPAMP_MEMBER_GET(UC, 0, int32_t)
    CLAMPAMP_MEMBER_GET(IC, 0, int32_t)
    CLAMPAMP_MEMBER_GET(NUV_MS, 0, int32_t)
    CLAMPAMP_MEMBER_GET(NUC_MS, 0, int32_t)
    CLAMPAMP_MEMBER_GET(NIC_MS, 0, int32_t)
#define CLAMPAMP_MEMBER_PAIR(Name, Command, T) CLAMPAMP_MEMBER_GET(Name, Command, int32_t) CLAMPAMP_MEMBER_SET(Name, Command, int32_t)
    CLAMPAMP_MEMBER_PAIR(UClamp, 0, int32_t)
    CLAMPAMP_MEMBER_PAIR(IClamp, 0, int32_t)
    CLAMPAMP_MEMBER_PAIR(PGain, 0, int32_t)
    CLAMPAMP_MEMBER_PAIR(IGain, 0, int32_t)
    CLAMPAMP_MEMBER_PAIR(XGain, 0, int32_t)
    CLAMPAMP_MEMBER_PAIR(Filter, 0, int32_t)
    CLAMPAMP_MEMBER_PAIR(UVOffset, 0, int32_t)
    CLAMPAMP_MEMBER_PAIR(UCOffset, 0, int32_t)
    CLAMPAMP_MEMBER_PAIR(ICOffset, 0, int32_t)
    CLAMPAMP_MEMBER_PAIR(CrossTalkOffset, 0, int32_t)
    CLAMPAMP_MEMBER_PAIR(CrossTalkOptimum, 0, int32_t)
    CLAMPAMP_MEMBER_PAIR(Screen, 0, int32_t)
#undef CLAMPAMP_MEMBER_PAIR
#undef CLAMPAMP_MEMBER_GET
#undef CLAMPAMP_MEMBER_SET

    uint32_t GetConfigurationBits();
    bool GetConfigurationBit(uint16_t bit);
    void SetConfigurationBit(uint16_t bit, bool on);
#define CLAMPAMP_BIT_MEMBERS(Name, Bit)                                    \
    bool GetConfigurationBit##Name() { return GetConfigurationBit(Bit); } \
    void SetConfigurationBit##Name(bool on) { SetConfigurationBit(Bit, on); }
    CLAMPAMP_CONFIGURATION_BITS(CLAMPAMP_BIT_MEMBERS)
#undef CLAMPAMP_BIT_MEMBERS
    bool GetDigout(uint16_t output);
    void SetDigout(uint16_t output, bool on);
    uint32_t GetAllDigout();
    void SetAllDigout(uint32_t value);
    int32_t GetCommand(uint8_t command);
    void SetCommand(uint8_t command, int32_t value);
    int32_t GetDownsampleFactor(uint16_t selector);
    void SetDownsampleFactor(uint16_t selector, int32_t factor);
    void GetFilterCoeffs(uint16_t selector, int32_t count, int32_t* values);
    void SetFilterCoeffs(uint16_t selector, int32_t count, const int32_t* values);
    // The text up to its first zero byte, at most kDisplayTextMax characters;
    // empty after a failed read.
    std::string GetDisplayText(int32_t selector);
    void SetDisplayText(int32_t selector, std::string text);
    static constexpr uint32_t kDisplayTextMax = 256;
    int32_t GetUpdateDisplay();
    void UpdateDisplay();
#define CLAMPAMP_EMU_MEMBERS(Name, Command, T) \
    T Emu_Get##Name();                         \
    void Emu_Set##Name(T value);
    CLAMPAMP_EMULATOR_ROWS(CLAMPAMP_EMU_MEMBERS)
#undef CLAMPAMP_EMU_MEMBERS
    void DoRamp(int32_t a, int32_t b, int32_t c, int32_t d);
    void ClampAmpRestart();
    void TableDefBegin();
    void TableDefEnd();
    void Table_Wait(uint32_t wait);
    void RunTable(int32_t timeoutMs = -1);
    void StopTable(int32_t timeoutMs = -1);
    void CancelTableLoop();
    void CancelTableLoopAndStopTable();

private:
    bool OwnsLoop;
    COvulexStatusPollLoop* Loop;
};

class OVIKUSB_API CBrelamDevice : public COvulexDevice {
public:
    CBrelamDevice();
    CBrelamDevice(const CBrelamDevice&) = delete;
    CBrelamDevice& operator=(const CBrelamDevice&) = delete;
    ~CBrelamDevice() override;

    DeviceEnum GetDeviceEnum() override;
    COvulexDacq* GetOvulexDacq() const { return ClampAmp; }

private:
    COvulexDacq* ClampAmp;
};

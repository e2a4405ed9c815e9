#pragma once
// Records held in the program settings. Texts are fixed zero-terminated
// Latin-1 fields; a longer text is cut to the field's capacity less one.
#include <cstddef>
#include <cstdint>

namespace Settings {

struct SettingsHeader {
    char FileID[16];
    int32_t FileVersion;
    int32_t NextMBBufferSize;
    bool LittleEndian;
    bool NeverStored;
    uint8_t OS;
    uint8_t Reserved;
};

// A user parameter; also the description of one AD channel.
struct UserParamRec {
    char LookupName[256]; // lookup table used instead of Factor and Offset; empty: none
    char Title[32];
    char YUnit[8];
    double Factor;
    double Offset;
    double Value;
    double Default;
    double OldValue;
    bool DoShow;
    uint8_t Source;       // 0..15 AD channel, 16 none, 17 amplifier-derived
    int16_t Reserved1;    // never stored; 0 after reading
    int32_t Reserved2;    // never stored; 0 after reading
};

// The description of one DA channel.
struct DacTheoRec {
    char TextBuffer[256];
    char Title[32];
    char YUnit[8];
    double Factor;
    double Offset;
    uint8_t DacMode;
};

struct PrinterParams {
    double LM, RM, TM, BM;
    int16_t LaserRows, LaserCols, TextSize, TextFont;
    bool PrintFrame, PrintComment;
    int16_t Reserved1; // never stored; 0 after reading
    int32_t Reserved2; // never stored; 0 after reading
};

// The amplifier settings block. The settings file stores it byte by byte, so
// its byte layout (little-endian) is part of the file format. Flags are bytes
// (0/1) so that any byte read from a file is a valid value.
struct AmplParams {
    double Ampl_RmembDelay;          // 0
    double Ampl_TimeoutCSlow;        // 8
    double Ampl_TimeoutCFast;        // 16
    double Ampl_TimeoutOffset;       // 24
    double Ampl_TimeoutGLeak;        // 32
    double Ampl_TimeoutRsComp;       // 40
    double Ampl_CSlowStimVolts;      // 48
    double Ampl_SearchDelay;         // 56
    int32_t Ampl_CSlowCycles;        // 64
    uint8_t Ampl_KorvKind;           // 68
    uint8_t Ampl_WriteCapTrack;      // 69
    uint8_t Ampl_RepetitiveCSlow;    // 70
    char Ampl_SerialNumber1[16];     // 71
    char Ampl_SerialNumber2[16];     // 87
    uint8_t Ampl_SelectorVersion;    // 103
    uint8_t Ampl_RefGainTrimOn;      // 104
    uint8_t Ampl_ComputedCFast;      // 105
    uint8_t Ampl_ScaleFromDisk;      // 106
    uint8_t Reserved107;
    uint8_t Ampl_GLeakBeforeCSlow;   // 108
    uint8_t Reserved109;
    char Ampl_DeviceNumber[18];      // 110
    double Ampl_TestPulseInt;        // 128
    int16_t Ampl_ProbeSelLeft;       // 136
    int16_t Ampl_ProbeSelTop;        // 138
    int16_t Ampl_ProbeSelWidth;      // 140
    int16_t Ampl_ProbeSelHeight;     // 142
    int16_t Ampl_ProbeSelProbes;     // 144
    uint8_t Ampl_ProbeSelShow;       // 146
    uint8_t Reserved147[5];
    double Ampl_RsCompOvershoot;     // 152
    double Ampl_RsCompBackoff;       // 160
    uint8_t Ampl_VrefX2On[8];        // 168
    uint8_t Reserved176[8];
    uint8_t Ampl_CCGain[8];          // 184
    uint8_t Reserved192[832];
};
static_assert(sizeof(AmplParams) == 1024, "AmplParams is a 1024-byte block");
static_assert(offsetof(AmplParams, Ampl_SearchDelay) == 56, "AmplParams layout");
static_assert(offsetof(AmplParams, Ampl_CSlowCycles) == 64, "AmplParams layout");
static_assert(offsetof(AmplParams, Ampl_KorvKind) == 68, "AmplParams layout");
static_assert(offsetof(AmplParams, Ampl_WriteCapTrack) == 69, "AmplParams layout");
static_assert(offsetof(AmplParams, Ampl_RepetitiveCSlow) == 70, "AmplParams layout");
static_assert(offsetof(AmplParams, Ampl_SerialNumber1) == 71, "AmplParams layout");
static_assert(offsetof(AmplParams, Ampl_SerialNumber2) == 87, "AmplParams layout");
static_assert(offsetof(AmplParams, Ampl_SelectorVersion) == 103, "AmplParams layout");
static_assert(offsetof(AmplParams, Ampl_ScaleFromDisk) == 106, "AmplParams layout");
static_assert(offsetof(AmplParams, Ampl_GLeakBeforeCSlow) == 108, "AmplParams layout");
static_assert(offsetof(AmplParams, Ampl_DeviceNumber) == 110, "AmplParams layout");
static_assert(offsetof(AmplParams, Ampl_TestPulseInt) == 128, "AmplParams layout");
static_assert(offsetof(AmplParams, Ampl_ProbeSelLeft) == 136, "AmplParams layout");
static_assert(offsetof(AmplParams, Ampl_ProbeSelProbes) == 144, "AmplParams layout");
static_assert(offsetof(AmplParams, Ampl_ProbeSelShow) == 146, "AmplParams layout");
static_assert(offsetof(AmplParams, Ampl_RsCompOvershoot) == 152, "AmplParams layout");
static_assert(offsetof(AmplParams, Ampl_RsCompBackoff) == 160, "AmplParams layout");
static_assert(offsetof(AmplParams, Ampl_VrefX2On) == 168, "AmplParams layout");
static_assert(offsetof(AmplParams, Ampl_CCGain) == 184, "AmplParams layout");
static_assert(offsetof(AmplParams, Reserved192) == 192, "AmplParams layout");

// The block's bytes as the settings file holds them, and back.
void EncodeAmplParams(const AmplParams& params, uint8_t out[sizeof(AmplParams)]);
void DecodeAmplParams(const uint8_t in[sizeof(AmplParams)], AmplParams& params);

// The lock-in and photometry parameter blocks belong to their modules, which
// lay their records over these bytes; the settings keep and store them whole.
struct LockInParams {
    uint8_t Bytes[1024];
};
static_assert(sizeof(LockInParams) == 1024, "LockInParams is a 1024-byte block");

struct PhotoParams {
    uint8_t Bytes[1024];
};
static_assert(sizeof(PhotoParams) == 1024, "PhotoParams is a 1024-byte block");

// Kept and written back unchanged; nothing reads it.
struct FitParams {
    uint8_t Bytes[2048];
};
static_assert(sizeof(FitParams) == 2048, "FitParams is a 2048-byte block");

} // namespace Settings

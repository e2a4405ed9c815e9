#pragma once
// The records every amplifier module shares: the amplifier description, the measurement
// working values of one amplifier, the amplifier state record (KorvState, defined with its
// stored form in acquisition/) and the calibration tables the state store parks.
#include "acquisition/AmplSettingsBlock.h"

#include <cstddef>
#include <cstdint>

namespace AmplDefs {

// Description type codes (not the configured amplifier type of the settings).
enum AmplifierType : uint8_t {
    kKorv2 = 0, kKorv3 = 1, kKorv4 = 2, kKorv5 = 3, kKorv5Plus = 4, kKorv5Usb = 5,
    kKorv5Usb3 = 6, kVesk = 7
};

constexpr int32_t kMaxAmplifiers = 8;
constexpr int32_t kMaxProbes = 16;
constexpr int32_t kRegisterCount = 48;
constexpr int32_t kKorvStateSize = ::kKorvStateSize;
constexpr int32_t kScaleRecordSize = 2374;
constexpr int32_t kCFastTableSize = 9228;
constexpr const char* kKorvTag = "KORV_v9";
constexpr const char* kOptionLetters = "A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, X, Y, Z";

void InitModule();

} // namespace AmplDefs

struct AmplDescription {
    char SelectorRevision;
    uint8_t BoardBase;
    int32_t StatusHoldCount;
    int32_t StatusCountdown;
    uint16_t StatusBits;
    uint8_t StatusLastKey;
    uint8_t ExtStimRangeFixed;
    uint8_t CFastExtendedFixed;
    uint8_t TablesFromDisk;
    uint8_t SpecialAdcChannels;
    uint8_t Unit2Option, Unit1Option;
    uint8_t Unit2VersionPending, Unit1VersionPending;
    uint8_t SecondUnitAllowed;
    uint8_t CFastComputed;
    uint8_t CsEeprom;
    uint8_t Korv4Addressing;
    uint8_t HasMorx7;
    uint8_t TimedRangeSwitch;
    uint8_t AltCompensation;
    uint8_t QuadroSwitch;
    uint8_t Emulation;
    uint8_t BoardInitFlag;
    uint8_t ScaleLoaded;
    uint8_t SecondUnitSelected;
    uint16_t OptionBits;
    int32_t Unit2Count;
    int32_t Unit1Count;
    int32_t ProbeCount;
    int32_t DigOutLast;
    int32_t DigOutLimit;
    double TimeoutRsComp;
    double TimeoutGLeak;
    double TimeoutZero;
    double TimeoutCFast;
    char SelectorName[16];
    char Unit2Number[16], Unit1Number[16];
    char Unit2Serial[16], Unit1Serial[16];
    char DeviceNumber[16];
    char TypeName[16];
    char OptionLetters[128];
    double SampleInterval;
    char OptionLetter;
    uint8_t AdBoardKind;
    uint8_t MultiAmplifier;
    uint8_t Type;
    int32_t AmplifierCount;
    char CurrentSerial[16];
};

struct MeasureSettings {
    double LastCSlowHolding;
    double ZeroStep;
    double LastZeroTime;
    double SavedRsFraction;
    double SavedExtStimScale;
    double SavedGSeries;
    double SavedCSlow;
    double SavedFilter2;
    double ExtStimTestValue;
    double ExtStimValueVC;
    double ExtStimValueCC;
    double RsFractionVC;
    double RsFractionCC;
    int32_t MonitorChannel, MonitorChannelPrev, MonitorChannelVC, MonitorChannelCC;
    uint32_t LastCSlowCycles;
    uint8_t CSlowTableValid;
    uint8_t CFastFirstRunDone;
    uint8_t Filter1VC;
    uint8_t SavedMux;
    uint8_t SavedFilter1;
    uint8_t SavedGainStep;
    uint8_t SavedCSlowRange;
    uint8_t SavedRsOn;
    uint8_t SavedStimFilter;
    uint8_t CSlowSettingsSaved;
    uint8_t LastModeCc;
    uint8_t MonitorChannelsSet;
    uint8_t LastFilter2Kind;
    uint8_t Reserved;
};

// Calibration tables of one probe position. Their contents belong to the table loader; the
// state store only parks them, so only the fields it touches are named here.
struct ScaleRecord {
    char CalibDate[16];
    uint8_t FilterCalKind;
    uint8_t Rest[AmplDefs::kScaleRecordSize - 17];
};
struct CFastTable {
    uint8_t Bytes[AmplDefs::kCFastTableSize];
};
static_assert(sizeof(ScaleRecord) == AmplDefs::kScaleRecordSize, "ScaleRecord size");
static_assert(sizeof(CFastTable) == AmplDefs::kCFastTableSize, "CFastTable size");

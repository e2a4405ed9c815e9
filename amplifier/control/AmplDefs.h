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

// Calibration tables of one probe position: the SCALE table (gains, DAC scales, offsets and the
// range tables of the compensation circuits) in memory. The stored forms are the table loader's;
// this layout is the program's own, with the floats of the stored forms held as doubles.
struct ScaleRange {
    double Gain;   // V/A at gain step 1
    uint16_t SwitchBitsA, SwitchBitsB, Dac12Reg17, Dac8Reg0, Dac8Reg1, Dac8Reg2, Dac8Reg3, SwitchBitsC,
        Dac12Reg18, Dac12Reg19;
};

struct FilterCalEntry {
    double FactorA;
    double FactorB;
    uint8_t SwitchBit;
};

// A physical value maps to a DAC code plus a range code; the current index stays between
// lookups so that successive lookups step from the last range.
struct OffsetRangeTable {
    double MaxDac;
    double MinDac;
    double Offsets[32];
    int16_t LastIndex;
    int16_t CurrentIndex;
    int16_t Codes[32];
    uint16_t ChosenDac;
    uint16_t ChosenCode;
};

struct FactorRangeTable {
    double MaxDac;
    double MinDac;
    double Factors[16];
    int16_t LastIndex;
    int16_t CurrentIndex;
    int16_t Codes[16];
    uint16_t ChosenDac;
    uint16_t ChosenCode;
};

struct ScaleRecord {
    char Label[16];
    char CalibDate[16];
    ScaleRange Ranges[3];
    double CSlowInjection[4];
    double CSlowFullScale[4];
    double CCStimScale[2];
    FilterCalEntry Filter2Cal[2];
    double CFastTau[16];
    double CFastDacScale, CSlowDacScale, GSeriesDacScale, RsGScale, RsFractionDacScale, LeakScale,
        ExtStimSlope, ExtStimZero, HoldingDacScale, HoldingDacZero, StimScale;
    double Spare1, Spare2;
    OffsetRangeTable CSlowTable;
    FactorRangeTable RSeriesTable;
    OffsetRangeTable CFastTable1;
    OffsetRangeTable CFastTable2;
    FactorRangeTable RsGTable;
    FactorRangeTable LeakTable;
    FactorRangeTable SpareTable;
    double SpareFactors[3];
    double HoldingOffset[3];
    double SpareValues[4];
    double VmonScale;
    double VmonOffset;
    uint16_t CFastDac8Normal;
    uint16_t CFastDac8Mode2;
    int16_t DaOffsetVC;
    int16_t DaOffsetCC[4];
    int16_t AdOffset;
    uint16_t CCGainDac[4];
    int16_t YOptionDac;
    char BoardVersion;
    uint8_t Reserved1;
    char Serial[8];
    uint8_t FilterCalKind;
    uint8_t Reserved2;
};
struct CFastTable {
    uint8_t Bytes[AmplDefs::kCFastTableSize];
};
// The table loader refuses a record buffer smaller than the stored record's memory form.
static_assert(sizeof(ScaleRecord) >= AmplDefs::kScaleRecordSize, "ScaleRecord size");
static_assert(sizeof(CFastTable) == AmplDefs::kCFastTableSize, "CFastTable size");

#pragma once
// The records every amplifier module shares: the amplifier description, the measurement
// working values of one amplifier, and the amplifier state record. The state record is one
// record under two names: the control model calls it KorvState, the settings record
// (state text, stored form) AmplSettingsRec.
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
constexpr int32_t kKorvStateSize = 430;   // the record's layout; sizeof adds tail padding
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

// The amplifier state record in memory. The numbers in the comments are those of the
// settings record's field list (state text and stored form); "memory" marks fields that the
// 400-byte stored form does not hold.
struct KorvState {
    char Tag[8];                  // 0    #1
    char CalibrationDate[16];     // 8    #2
    double Gain;                  // 24   #3
    double Filter2Bandwidth;      // 32   #4
    double Filter2Frequency;      // 40   #5
    double VFilterBandwidth;      // 48   #6
    double VFilterFrequency;      // 56   #7
    double RsResistance;          // 64   #8
    double RsFraction;            // 72   #9
    double RsFractionSet;         // 80   #10 memory (Rs prediction fraction)
    double GLeak;                 // 88   #11
    double CFast1;                // 96   #12
    double CFast2;                // 104  #13
    double CFastTau;              // 112  #14
    double CSlow;                 // 120  #15
    double GSeries;               // 128  #16
    double CSlow2;                // 136  #17
    double RSeries2;              // 144  #18
    double StimScale;             // 152  #19
    double CcStimScale;           // 160  #20 (stimulus scale 2)
    double CcExtStimScale;        // 168  #21
    double VmonScale;             // 176  #22
    double VmonOffset;            // 184  #23
    double VHold;                 // 192  #24
    double VHoldSet;              // 200  #25
    double VOffset;               // 208  #26
    double LiquidJunction;        // 216  #27
    double CcHold;                // 224  #28
    double CSlowAmplitude;        // 232  #29 common
    double LfvcVMemb;             // 240  #30
    double CSlowTimeout;          // 248  #31 common
    double SearchDelay;           // 256  #32 common
    double CSlowFitTau;           // 264  #33 (auto C-slow value)
    double ControlValueD;         // 272  #34
    double RsTau;                 // 280  #35
    double StimFilterFrequency;   // 288  #36
    double Filter1Frequency;      // 296  #37
    double ExtStimScale;          // 304  #38
    double AdCorrections[3];      // 312  #39..#41
    char SerialNumber[8];         // 336  #42
    int16_t AmplifierCountCopy;   // 344  #43 (unit number)
    int16_t CSlowCycles;          // 346  #44 common
    int16_t AdCurrent;            // 348  #45
    int16_t AdVoltage;            // 350  #46
    int16_t AdTest;               // 352  #47
    int16_t ExtStimDa;            // 354  #48
    int16_t StimDa;               // 356  #49
    int16_t DaOffset;             // 358  #50
    int16_t DigOutLast;           // 360  #51
    uint8_t EepromKind;           // 362  #52
    uint8_t HasExtendedCFast;     // 363  #53
    uint8_t CFastExtended;        // 364  #54
    uint8_t HasElectrodeMode;     // 365  #55
    uint8_t ElectrodeMode;        // 366  #56
    uint8_t FilterCalKind;        // 367  #57
    uint8_t TypeCode;             // 368  #58
    uint8_t MultiAmplifier;       // 369  #59
    uint8_t AdBoardKind;          // 370  #60
    char OptionLetter;            // 371  #61
    uint8_t AmplifierNumber;      // 372  #62
    uint8_t Mode;                 // 373  #63
    uint8_t GainRange;            // 374  #64
    uint8_t Filter2Kind;          // 375  #65
    uint8_t RsOn;                 // 376  #66
    uint8_t CSlowRange;           // 377  #67
    uint8_t CcRangeHigh;          // 378  #68
    uint8_t CcGainIndex;          // 379  #69
    uint8_t ExtStimActive;        // 380  #70
    uint8_t ExtStimState;         // 381  #71
    uint8_t Lfvc;                 // 382  #72
    uint8_t Clipping;             // 383  #73
    uint8_t CommonFlag;           // 384  #74 common (repetitive C-slow)
    uint8_t CSlowRangeVC;         // 385  #75
    uint8_t ExtStimRangeOn;       // 386  #76
    uint8_t HasCcFast;            // 387  #77
    uint8_t HasCc01;              // 388  #78
    uint8_t HasCc1;               // 389  #79
    uint8_t HasTrueCc;            // 390  #80
    uint8_t HasInternalVmon;      // 391  #81
    uint8_t HasCc10;              // 392  #82
    uint8_t SelectorPosition;     // 393  #83
    uint8_t VHoldInverted;        // 394  #84
    uint8_t AutoCFastResult;      // 395  #85
    uint8_t AutoCSlowResult;      // 396  #86
    uint8_t HasVmon100;           // 397  #87
    uint8_t RouteAOff;            // 398  #88
    uint8_t RouteB;               // 399  #89
    uint8_t GainStep;             // 400  #90
    uint8_t Filter1;              // 401  #91
    uint8_t StimFilter;           // 402  #92
    uint8_t RsSlow;               // 403  #93
    uint8_t CFastInCc;            // 404  #94
    uint8_t CcFast;               // 405  #95
    uint8_t StimPath;             // 406  #96 (F2 source)
    uint8_t TestCap;              // 407  #97
    uint8_t TestMode;             // 408  #98
    uint8_t Mux;                  // 409  #99
    uint8_t Option0Switch;        // 410  #100
    uint8_t Vmon100;              // 411  #101
    uint8_t HasCSlow2;            // 412  #102
    uint8_t UnitOption;           // 413  #103
    uint8_t LetterClass;          // 414  #104
    uint8_t HasVFilter;           // 415  #105
    uint8_t HasExtStimRange;      // 416  #106
    uint8_t Reserved417;          // 417
    int16_t OptionYDac;           // 418  #107 memory
    int16_t EepromPort;           // 420  #108 memory
    int16_t CommandPort;          // 422  #109 memory
    int16_t SelectorPort;         // 424  #110 memory
    uint8_t OptionYSwitch;        // 426  #111 memory, common
    uint8_t RsFromResistance;     // 427  #112 memory
    uint8_t CSlowRecompute;       // 428  #113 memory
    uint8_t DescriptionApplied;   // 429  #114 memory
};
using AmplSettingsRec = KorvState;

static_assert(offsetof(KorvState, CalibrationDate) == 8, "KorvState layout");
static_assert(offsetof(KorvState, Gain) == 24, "KorvState layout");
static_assert(offsetof(KorvState, RsFractionSet) == 80, "KorvState layout");
static_assert(offsetof(KorvState, CSlow) == 120, "KorvState layout");
static_assert(offsetof(KorvState, StimScale) == 152, "KorvState layout");
static_assert(offsetof(KorvState, CSlowAmplitude) == 232, "KorvState layout");
static_assert(offsetof(KorvState, ControlValueD) == 272, "KorvState layout");
static_assert(offsetof(KorvState, AdCorrections) == 312, "KorvState layout");
static_assert(offsetof(KorvState, SerialNumber) == 336, "KorvState layout");
static_assert(offsetof(KorvState, AmplifierCountCopy) == 344, "KorvState layout");
static_assert(offsetof(KorvState, DigOutLast) == 360, "KorvState layout");
static_assert(offsetof(KorvState, EepromKind) == 362, "KorvState layout");
static_assert(offsetof(KorvState, AmplifierNumber) == 372, "KorvState layout");
static_assert(offsetof(KorvState, SelectorPosition) == 393, "KorvState layout");
static_assert(offsetof(KorvState, GainStep) == 400, "KorvState layout");
static_assert(offsetof(KorvState, HasExtStimRange) == 416, "KorvState layout");
static_assert(offsetof(KorvState, OptionYDac) == 418, "KorvState layout");
static_assert(offsetof(KorvState, SelectorPort) == 424, "KorvState layout");
static_assert(offsetof(KorvState, DescriptionApplied) == AmplDefs::kKorvStateSize - 1, "KorvState layout");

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

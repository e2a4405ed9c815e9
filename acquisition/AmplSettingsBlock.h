/*
 * Defines one plain record for an amplifier's state and fixes its memory layout at compile time.
 * The fields run in blocks of equal width, first text and doubles, then 16-bit numbers, then
 * single bytes, so that no hidden padding falls between them. Two further names stand for the same
 * type, so a pointer to one is a pointer to the others and no conversion is needed. The assertions
 * at the end stop the build when a field at a checked position moves.
 */
#pragma once
// The amplifier state record: the control model's working state of one amplifier (KorvState),
// the settings record the state text lists (AmplSettingsRec) and the block the amplifier-state
// records of a data file carry are one record. Its 400-byte stored form is streamed by the
// board layer (Boards::ReadAmplSettings, Boards::WriteAmplSettings) and by the amplifier
// record reader, both through Boards::AmplStoredFields.
#include <cstddef>
#include <cstdint>

// The last field is the byte at 429, which makes 430; with doubles aligned to 8 bytes sizeof
// rounds this up to 432. Code that counts bytes must therefore choose deliberately between this
// constant and sizeof.
constexpr int32_t kKorvStateSize = 430;   // the record's layout; sizeof adds tail padding
// Smaller than the record in memory, so the stored form can't be made by copying the struct's
// first 400 bytes: the fields from GainStep on lie beyond that. It has to go through the field
// list.
constexpr int32_t kAmplSettingsStoredBytes = 400;

// The amplifier state record in memory. The numbers in the comments are those of the
// settings record's field list (state text and stored form); "memory" marks fields that the
// 400-byte stored form does not hold.
struct KorvState {
    // Fixed at eight bytes. A text that fills all of them leaves no room for a closing zero, so
    // reads need a length limit.
    char Tag[8];                  // 0    #1
    char CalibrationDate[16];     // 8    #2
    // From here to ExtStimScale each field is a double whose offset is eight times its number: #3
    // lies at 24 and #38 at 304. A field added in between shifts everything after it and breaks
    // both the numbers and the assertions.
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
    // One array but three field numbers, one for each element, which is why the next field is #42
    // and not #40.
    double AdCorrections[3];      // 312  #39..#41
    char SerialNumber[8];         // 336  #42
    // The 16-bit block starts here. Nine fields of two bytes run from 344 to 361, so the single
    // bytes follow at 362 without a gap.
    int16_t AmplifierCountCopy;   // 344  #43 (unit number)
    int16_t CSlowCycles;          // 346  #44 common
    int16_t AdCurrent;            // 348  #45
    int16_t AdVoltage;            // 350  #46
    int16_t AdTest;               // 352  #47
    int16_t ExtStimDa;            // 354  #48
    int16_t StimDa;               // 356  #49
    int16_t DaOffset;             // 358  #50
    int16_t DigOutLast;           // 360  #51
    // From here to HasExtStimRange each field is one byte and its offset is its number plus 310:
    // #52 lies at 362 and #106 at 416. Changing one of them to a wider type would break that rule
    // and move the fields behind it.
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
    // Has no field number. It fills the odd byte at 417, so that the 16-bit fields after it start
    // at the even offset 418 and the padding is a named member.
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
using AmplSettingsBlock = KorvState;

// These are checkpoints at the block borders and at some fields between them. They catch an
// inserted, removed or resized field. The order of equally wide fields between two checkpoints
// rests on the offset and number comments beside the fields, so keep those in step with any
// change.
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
// Ties the size constant to the last field: a field appended behind it needs a new constant and
// this check moved to the new last field.
static_assert(offsetof(KorvState, DescriptionApplied) == kKorvStateSize - 1, "KorvState layout");


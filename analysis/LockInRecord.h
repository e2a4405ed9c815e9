// The software lock-in's settings record, its runtime calibration state and the lock-in part
// of the amplifier state records. The record lies at the start of the 1024-byte settings block
// "LockInParams_Setup"; the module keeps its own copy and writes it back into the block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace LockInCalc {

constexpr size_t kBlockSize = 1024;

// Calibration modes and lock-in modes.
enum Calibration : uint8_t { Measured = 0, Calculated = 1, Manual = 2 };
enum Mode : uint8_t { Off = 0, SineDC = 1, PiecewiseLinear = 2, OnCell = 3, BasicSpectroscopy = 4 };

struct LockInRecord {
    char ID[8];
    char CalibSequence[32];
    double IntAttenuation;
    double IntPhase;
    double ManualPhaseShift;
    double Cycle;
    double Interval;
    double SamplingOffset;
    int32_t ReadChannel;
    uint8_t WriteFlag;
    uint8_t Calibration;
    uint8_t LMode;
    uint8_t AmplType;
    double KorvF2Bandw;
    double KorvF2Freq;
    uint8_t KorvStimFiltOn;
    uint8_t KorvAmpl;
    uint8_t KorvF2Resp;
    uint8_t KorvF1;
    uint8_t KorvMux;
    uint8_t KorvGain;
    uint8_t Pad118[2];
    double YRange_CM, YRange_GM, YRange_GS, YRange_RealY, YRange_ImagY, YRange_DC, YRange_RealZ, YRange_ImagZ,
        YRange_ImpZ, YRange_Phase;
    uint8_t CreateCM, CreateGM, CreateGS, CreateRealY, CreateImagY, CreateDC, CreateAvg, CreateCV, CreateGP,
        CreateRealZ, CreateImagZ, CreateImpZ, CreatePhase;
    uint8_t Pad213;
    uint16_t AmplifierSet;
    double Vrev;
    int16_t Skip;
    uint8_t SetVrev;
    uint8_t SetSkip;
    uint8_t CreateAdmitY;
    uint8_t PhaseRange180;
    uint8_t AmplVariant;
    uint8_t ParentTrace;
    double ManualAttenuation;
    double TotPhaseShift;
    double TotAttenuation;
    double YRange_CV, YRange_GP, YRange_AdmitY;
    char AmplName[32];
    int16_t PointsToAverage;
};
static_assert(offsetof(LockInRecord, PointsToAverage) == 312, "LockInRecord layout");
static_assert(sizeof(LockInRecord) <= kBlockSize, "LockInRecord fits its settings block");

// The runtime calibration state (not stored).
struct LockInCalState {
    double Attenuation = 1.0;
    double Phase = 0.0;
    double Period = 0.0;
    double Interval = 0.0;
    double PLY1 = 0.0, PLY2 = 0.0;
    int32_t ReadChannel = -1;
    uint8_t CalValid = 0;
    uint8_t CalcValid = 0;
    uint8_t PLValid = 0;
};

// The lock-in part of an amplifier state record, as the amplifier tree keeps it.
struct AmpLockIn {
    double CalPhase;
    double CalAttenuation;
    double PLPhase;
    double PLY1, PLY2;
    double UsedPhaseShift;
    double UsedAttenuation;
    double Spare;
    uint8_t CalValid;
    uint8_t PLValid;
    uint8_t Mode;
    uint8_t CalibrationMode;
};

// The amplifier the record is made for; the program fills it (unset: type 0, variant 0, no name,
// calibration "Measured").
struct AmplifierIdentity {
    uint8_t (*type)() = nullptr;
    uint8_t (*variant)() = nullptr;
    void (*name)(uint8_t type, uint8_t variant, char* text, int32_t size) = nullptr;
    uint8_t (*defaultCalibration)() = nullptr;
    // The amplifier subsystem's defaults of the calibrated-amplifier fields (with defaults) or
    // the re-arming of its warnings (without), and the copy of the calibration into the runtime
    // state (unset: the table's defaults; the record's calibration fields copied here).
    void (*setAmplifierDefaults)(bool withDefaults) = nullptr;
    void (*loadCalState)() = nullptr;
};
AmplifierIdentity& identity();

// The record in use and the runtime state.
LockInRecord& Params();
LockInCalState& CalState();

// Writes the defaults; without full only the display fields, create flags and global overrides.
void SetDefaults(LockInRecord& r, bool full);
void ResetYRanges();
// The calibrated-amplifier fields to their defaults.
void SetAmplifierFieldDefaults(LockInRecord& r);

// Reads the record from a settings value: exactly kBlockSize bytes, else the defaults and an
// error line. Text fields are terminated and the mode bytes brought into their ranges.
bool LoadBlock(const uint8_t* bytes, size_t size);
// Writes the record into the block, leaving the bytes after the record unchanged.
void StoreBlock(uint8_t* block);
// Terminates the record's texts and clamps its mode bytes.
void Sanitize(LockInRecord& r);
// Writes the record in use back into the settings block.
void Commit();

// Validates the record against the amplifier and loads the runtime state; true when the record
// was kept, false when it was replaced by the defaults.
bool CheckParams(bool switchOn);
void ResetModule();
// CheckParams, then the lock-in service is available (cleared by ResetModule).
void Activate(bool interactive);
bool LockInAvailable();
void CalibrationModeChanged();
// The stored calibration becomes the runtime one, in the amplifier module's copy too
// (through the identity's loadCalState).
void LoadCalState();
bool ExtendedLockIn();
// The PL phase (degrees): the configuration item LockInExtPhase.
double PLPhaseValue();
void SetPLPhaseValue(double degrees);
void InitModule();

// The module state of the calibration (Part of the record's module).
struct CalibrationRun {
    bool externalRunning = false;
    uint8_t armedKind = 0;   // 0 none, 1 measured external calibration, 2 PL-phase computation
    uint8_t plState = 2;     // 0 idle, 1 compute, 2 recalculate with the traces
    bool resultComputed = false;   // a calibration result was taken in this series
    // What an armed external calibration replaced when it started: the calibrated sine, its
    // sample interval, read channel and amplifier settings, and whether that calibration was
    // valid. A calibration that is not taken puts them back, so that its frequency has no
    // calibration and the one before keeps its own.
    LockInRecord before{};
    uint8_t beforeValid = 0;
};
CalibrationRun& Run();

}  // namespace LockInCalc

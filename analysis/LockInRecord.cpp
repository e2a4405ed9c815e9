/*
 * Holds one working settings record, its runtime calibration state and the run state, and moves
 * the record between memory and the settings block. ResetModule takes the block, or defaults when
 * it is unusable, and closes the service; Activate runs CheckParams against the current amplifier
 * and then opens it. Amplifier-specific steps go through the hooks in gIdentity, each with a local
 * fallback when unset. Params() hands out the live record by reference, so an edit reaches the
 * settings block at the next Commit.
 */
#include "analysis/LockInRecord.h"

#include "app/PState.h"
#include "base/LinkRegister.h"
#include "base/ServiceHooks.h"
#include "settings/Settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace LockInCalc {

namespace {
LockInRecord gParams;
LockInCalState gCal;
CalibrationRun gRun;
AmplifierIdentity gIdentity;
bool gExtended = false;
bool gAvailable = false;
bool gInit = false;

constexpr char kId[] = "LockIn2";
// Fills all eight bytes with no terminating zero, so ID must be compared with memcmp over a fixed
// length, not with string functions.
constexpr char kOldId[8] = {'L', 'O', 'C', 'K', '9', '.', '1', '5'};

uint8_t AmplType() { return gIdentity.type ? gIdentity.type() : 0; }
uint8_t AmplVariant() { return gIdentity.variant ? gIdentity.variant() : 0; }

bool IdValid(const LockInRecord& r)
{
    return std::memcmp(r.ID, kId, sizeof kId) == 0 || std::memcmp(r.ID, kOldId, sizeof kOldId) == 0;
}

// Fallback for an unset loadCalState hook. It copies values and leaves the three validity flags as
// they are.
void LoadCalStateDefault()
{
    gCal.Attenuation = gParams.IntAttenuation;
    gCal.Phase = gParams.IntPhase;
    gCal.Period = gParams.Cycle;
    gCal.Interval = gParams.Interval;
    gCal.ReadChannel = gParams.ReadChannel;
}

// Without a hook, a call with false does nothing and a call with true resets the
// calibrated-amplifier fields of the record in use.
void AmplifierDefaults(bool withDefaults)
{
    if (gIdentity.setAmplifierDefaults)
        gIdentity.setAmplifierDefaults(withDefaults);
    else if (withDefaults)
        SetAmplifierFieldDefaults(gParams);
}
} // namespace

AmplifierIdentity& identity() { return gIdentity; }

void LoadCalState()
{
    if (gIdentity.loadCalState)
        gIdentity.loadCalState();
    else
        LoadCalStateDefault();
}

QG_LINK_TABLE("LockInCalc.identity", &gIdentity, type, variant, name, defaultCalibration, setAmplifierDefaults,
              loadCalState);
LockInRecord& Params() { return gParams; }
LockInCalState& CalState() { return gCal; }
CalibrationRun& Run() { return gRun; }
bool ExtendedLockIn() { return gExtended; }
double PLPhaseValue() { return Settings::values().lockInExtPhase.Value; }
void SetPLPhaseValue(double degrees) { Settings::values().lockInExtPhase.Value = degrees; }

void SetAmplifierFieldDefaults(LockInRecord& r)
{
    r.KorvF2Bandw = 2300.0;
    r.KorvF2Freq = 3000.0;
    r.KorvStimFiltOn = 0;
    r.KorvAmpl = 0;
    r.KorvF2Resp = 0;
    r.KorvF1 = 0;
    r.KorvMux = 5;
    r.KorvGain = 0;
}

// The full part clears the whole record first, padding included, so every field not named here
// starts at zero. The part after it runs in both cases.
void SetDefaults(LockInRecord& r, bool full)
{
    if (full) {
        std::memset(&r, 0, sizeof r);
        std::memcpy(r.ID, kId, sizeof kId);
        r.IntAttenuation = 1.0;
        r.IntPhase = 0.0;
        r.ManualPhaseShift = 0.0;
        r.ManualAttenuation = 1.0;
        r.TotPhaseShift = 0.0;
        r.TotAttenuation = 1.0;
        r.Cycle = 0.0;
        r.Interval = 1.0;
        r.SamplingOffset = 0.0;
        r.ReadChannel = -1;
        r.AmplType = AmplType();
        r.AmplVariant = AmplVariant();
        r.Calibration = gIdentity.defaultCalibration ? gIdentity.defaultCalibration() : uint8_t(Measured);
        r.AmplifierSet = 0xFFFF;
        r.LMode = Off;
        r.ParentTrace = 0;
        SetAmplifierFieldDefaults(r);
        // The hook gets the type and variant stored just above, so those assignments must come
        // first.
        if (gIdentity.name)
            gIdentity.name(r.AmplType, r.AmplVariant, r.AmplName, int32_t(sizeof r.AmplName));
        r.AmplName[sizeof r.AmplName - 1] = 0;
    }
    r.WriteFlag = 0;
    // Every Y range must stay above 0: Plausible refuses the whole block for a single range of 0,
    // so a zero default would cost the user all settings at the next load.
    r.YRange_CM = 4e-11;
    r.YRange_GM = 4e-9;
    r.YRange_GS = 4e-7;
    r.YRange_RealY = 2e-7;
    r.YRange_ImagY = 2e-7;
    r.YRange_DC = 4e-9;
    r.YRange_RealZ = 1.0;
    r.YRange_ImagZ = 1.0;
    r.YRange_ImpZ = 1.0;
    r.YRange_Phase = 180.0;
    r.YRange_CV = 4e-11;
    r.YRange_GP = 4e-7;
    r.YRange_AdmitY = 2e-7;
    r.CreateCM = 1;
    r.CreateGM = r.CreateGS = r.CreateRealY = r.CreateImagY = r.CreateDC = r.CreateAvg = r.CreateCV = r.CreateGP =
        r.CreateRealZ = r.CreateImagZ = r.CreateImpZ = r.CreatePhase = r.CreateAdmitY = 0;
    r.Vrev = 0.0;
    r.Skip = 0;
    r.SetVrev = 0;
    r.SetSkip = 0;
    r.PointsToAverage = 0;
    r.PhaseRange180 = 0;
}

// Resets more than the ranges: the create flags, Vrev, Skip, their override flags, averaging and
// the phase range go back to defaults too. Calibration and amplifier fields stay.
void ResetYRanges() { SetDefaults(gParams, false); }

void Sanitize(LockInRecord& r)
{
    r.CalibSequence[sizeof r.CalibSequence - 1] = 0;
    r.AmplName[sizeof r.AmplName - 1] = 0;
    // An out-of-range mode is clamped to the highest one: a stored LMode of 9 becomes 4, a
    // Calibration of 7 becomes 2.
    r.LMode = std::min<uint8_t>(r.LMode, BasicSpectroscopy);
    r.Calibration = std::min<uint8_t>(r.Calibration, Manual);
}

namespace {
// A block this module wrote: its own name, numbers that are numbers, attenuations and Y ranges
// above 0. Anything else was damaged on the way and is not taken piecemeal.
bool Plausible(const LockInRecord& r)
{
    if (!IdValid(r))
        return false;
    const double values[] = {r.IntAttenuation, r.IntPhase, r.ManualPhaseShift, r.Cycle, r.Interval,
                             r.SamplingOffset, r.KorvF2Bandw, r.KorvF2Freq, r.Vrev, r.TotPhaseShift,
                             r.TotAttenuation};
    for (double v : values)
        if (!std::isfinite(v))
            return false;
    const double positive[] = {r.ManualAttenuation, r.YRange_CM, r.YRange_GM, r.YRange_GS,
                               r.YRange_RealY, r.YRange_ImagY, r.YRange_DC, r.YRange_RealZ, r.YRange_ImagZ,
                               r.YRange_ImpZ, r.YRange_Phase, r.YRange_CV, r.YRange_GP, r.YRange_AdmitY};
    // A single test refuses NaN, infinity, zero and negative values.
    for (double v : positive)
        if (!(std::isfinite(v) && v > 0.0))
            return false;
    return true;
}
} // namespace

namespace {
// A line about the block read at the module's reset, which runs before the notebook is there:
// it is written when the lock-in is opened.
const char* gHeldNote = nullptr;

// Takes the block; a block that cannot be taken gives the defaults and the reason in `note`.
bool TakeBlock(const uint8_t* bytes, size_t size, const char*& note)
{
    // Clearing first means that a block taken without trouble also drops a note still held from an
    // earlier call.
    note = nullptr;
    if (!bytes || size != kBlockSize) {
        SetDefaults(gParams, true);
        note = "LockIn: settings block of a wrong size, defaults are used.";
        return false;
    }
    // A settings file that never held the value gives a block of zeros: every Y range 0, no
    // create flag and an interval of 0 are no settings anybody made.
    if (std::all_of(bytes, bytes + kBlockSize, [](uint8_t b) { return b == 0; })) {
        SetDefaults(gParams, true);
        return true;
    }
    // The bytes go into a local copy, so gParams is not touched by a block that fails the check.
    // Copying also avoids reading doubles through a byte pointer that may not be aligned for them.
    LockInRecord r;
    std::memcpy(&r, bytes, sizeof r);
    if (!Plausible(r)) {
        SetDefaults(gParams, true);
        note = "LockIn: settings block damaged, defaults are used.";
        return false;
    }
    gParams = r;
    // Plausible does not look at mode bytes or text endings; they are repaired here instead of
    // refusing the block.
    Sanitize(gParams);
    return true;
}
} // namespace

bool LoadBlock(const uint8_t* bytes, size_t size)
{
    const char* note = nullptr;
    const bool taken = TakeBlock(bytes, size, note);
    if (note)
        ServiceHooks::Get().writeError(note);
    return taken;
}

// The caller's buffer must hold at least sizeof(LockInRecord) bytes; the size is not passed and
// not checked.
void StoreBlock(uint8_t* block) { std::memcpy(block, &gParams, sizeof gParams); }

bool CheckParams(bool switchOn)
{
    // Cleared after writing, so a note from the reset appears once and not at every later check.
    if (gHeldNote) {
        ServiceHooks::Get().writeError(gHeldNote);
        gHeldNote = nullptr;
    }
    Sanitize(gParams);
    // A record made for another amplifier type is replaced as a whole: stored type 1 with current
    // type 2 gives the defaults. A different variant alone does not cause this.
    const bool kept = IdValid(gParams) && gParams.AmplType == AmplType();
    if (kept) {
        AmplifierDefaults(false);
        // The record can be edited after loading, so the value is tested again. The negated
        // comparison also catches NaN.
        if (!(gParams.ManualAttenuation > 0.0))
            gParams.ManualAttenuation = 1.0;
    } else {
        SetDefaults(gParams, true);
        AmplifierDefaults(true);
    }
    gExtended = true;
    if (switchOn && PState::AmplKind() == 0)
        gParams.LMode = SineDC;
    // A parent trace is kept in Manual calibration mode alone.
    if (gParams.Calibration != Manual)
        gParams.ParentTrace = 0;
    // Must follow all changes to the record, since the runtime state is filled from it when no
    // hook is set. Commit then stores the final record, including any replacement by defaults.
    LoadCalState();
    Commit();
    return kept;
}

void Commit() { StoreBlock(Settings::values().lockInParams.Bytes); }

// Leaves the service unavailable until Activate. The run state is rebuilt from its initializers,
// so plState returns to 2, not 0.
void ResetModule()
{
    TakeBlock(Settings::values().lockInParams.Bytes, kBlockSize, gHeldNote);
    gRun = CalibrationRun();
    gCal.CalValid = gCal.CalcValid = gCal.PLValid = 0;
    gExtended = false;
    gAvailable = false;
    // A record accepted under the older ID is stored under the current one from here on.
    std::memcpy(gParams.ID, kId, sizeof kId);
    // Comes after the block is taken: with no hook set, the amplifier fields just loaded are
    // replaced by their defaults.
    AmplifierDefaults(true);
    LoadCalState();
    Commit();
}

void Activate(bool interactive)
{
    CheckParams(interactive);
    // Set whether or not CheckParams kept the record, because replaced settings are usable
    // defaults.
    gAvailable = true;
}

bool LockInAvailable() { return gAvailable; }

// Calculated drops the earlier computed result, Measured brings back the stored calibration, and
// Manual leaves the runtime state alone.
void CalibrationModeChanged()
{
    if (gParams.Calibration == Calculated)
        gCal.CalcValid = 0;
    else if (gParams.Calibration == Measured)
        LoadCalState();
}

void InitModule()
{
    // A repeated call must not overwrite settings loaded since the first one.
    if (gInit)
        return;
    gInit = true;
    SetDefaults(gParams, true);
}

} // namespace LockInCalc

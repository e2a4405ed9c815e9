/*
 * Runs the lock-in configuration dialog and starts the offline recalculation of marked targets.
 * SetupLockInDialog creates the items through DefineItems, ties them to the settings through
 * BindItems and then sets which are enabled. The items edit the live settings record directly, and
 * their procedures commit it after each change. Some enabling functions also clear settings that
 * no longer apply, so they run before the commit. Recalculate checks that nothing else is running,
 * then lets the marked walk call ComputeMarkedSweep for the sweeps.
 */
#include "analysis/LockInDialog.h"

#include "acquisition/TraceTable.h"
#include "analysis/LockInCalc.h"
#include "analysis/LockInTraces.h"
#include "analysis/MarkedWalk.h"
#include "analysis/TraceBuffer.h"
#include "app/Alert.h"
#include "app/Control.h"
#include "app/PState.h"
#include "base/ModDialog.h"
#include "base/RegistryLock.h"
#include "base/ServiceHooks.h"
#include "display/Replay.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <cstring>
#include <string>

namespace LockInDialog {

namespace {

using namespace ModDialog;
using LockInCalc::LockInRecord;

// Items are numbered from 1, so slot 0 is unused and the array is one longer.
ItemRecType* gItems[kItems + 1];
DialogRecType gDialog;
bool gShown = false;
// The walk's callback receives just series, sweep and sequence, so the choice made in Recalculate
// reaches ComputeMarkedSweep through this variable.
bool gCVOnly = false;
// The lists show entries, not the fields: these are their 0-based entries.
uint8_t gModeEntry = 0;
// Entry 0 is the linked trace, entry 1 the dash, and the trace names follow from entry 2.
uint8_t gParentEntry = 0;
uint8_t gAmplSetEntry = 0;
// "Phase Range: 180 .. 360" shows PhaseRange180 inverted; only its going on is a choice.
uint8_t gRange360 = 0;

// The largest float value, used as a practically open limit for the number fields.
constexpr double kMax = 3.402823466385288e38;

LockInRecord& P() { return LockInCalc::Params(); }

void Beep()
{
    if (LockInTraces::links().beep)
        LockInTraces::links().beep();
    else
        Alert::Beep();
}

void Box(const char* text)
{
    if (LockInTraces::links().ok)
        LockInTraces::links().ok(text);
    else
        Alert::Ok(text);
}

void WriteError(const char* text) { ServiceHooks::Get().writeError(text); }

// Does nothing for a closed dialog or an item that was not created, so callers need not check. The
// change marks are set only when the state really differs, which avoids needless redraws.
void SetEnabled(int32_t item, bool enabled)
{
    RegistryLock::Guard lock;
    if (gDialog.IsOpen && gDialog.Items && item >= 1 && item <= gDialog.ItemCount && gDialog.Items[item]) {
        ItemRecType& it = *gDialog.Items[item];
        if (it.Enabled != enabled) {
            it.Enabled = enabled;
            it.ItemChanged = true;
            gDialog.Changed = true;
        }
    }
}

void RedrawAll()
{
    if (gDialog.IsOpen)
        RefreshAll(gDialog);
}

void Redraw(int32_t item)
{
    if (gDialog.IsOpen)
        RefreshItem(gDialog, item);
}

// Every change goes back into the settings block at once.
void Changed() { LockInCalc::Commit(); }

// ---- the list mappings and item procedures

void ShowMode() { gModeEntry = P().LMode; }

// Piecewise Linear is accepted only with amplifier kind 0, and an entry beyond the last mode keeps
// the old one.
void ModeChosen()
{
    const uint8_t old = P().LMode;
    const uint8_t wanted = gModeEntry <= LockInCalc::BasicSpectroscopy ? gModeEntry : old;
    if (wanted == LockInCalc::PiecewiseLinear && PState::AmplKind() != 0) {
        Beep();
        Box("This mode can be used only with the KORV4/KORV5 amplifiers");
        P().LMode = old;
    } else {
        P().LMode = wanted;
    }
    // Sets the list back to the mode in force; after a refusal it would otherwise still show the
    // rejected choice.
    gModeEntry = P().LMode;
    // The amplifier's lock-in checks keep their own copy of the mode.
    LockInCalc::ShareWithAmplifier();
    // Comes before the commit because it may clear Create flags, and these belong in the same
    // commit.
    UpdateModeEnables();
    Changed();
    RedrawAll();
}

// The other radio button has no field of its own and shows the inverse of this one, so it must be
// redrawn as well.
void Range180Chosen()
{
    Changed();
    Redraw(kRange360);
}

void ShowRange360() { gRange360 = P().PhaseRange180 ? 0 : 1; }

// Switching this button on clears PhaseRange180. Switching it off leaves the field alone, as the
// other button is the one that sets it.
void Range360Chosen()
{
    if (gRange360)
        P().PhaseRange180 = 0;
    Changed();
    Redraw(kRange180);
}

// The first update may reset ParentTrace, so it has to precede the commit. The calibration enables
// follow CalibrationModeChanged and therefore reflect the state it leaves.
void CalibChosen()
{
    UpdateManualEnables();
    LockInCalc::CalibrationModeChanged();
    UpdateCalibEnables();
    Changed();
    RedrawAll();
}

// ParentTrace 1 is shown as entry 2, ParentTrace 2 as entry 3; 0 is shown as the linked trace.
void ShowParent() { gParentEntry = uint8_t(P().ParentTrace == 0 ? 0 : P().ParentTrace + 1); }

// Reverses ShowParent: entry 2 gives ParentTrace 1. The dash, entry 1, gives 0 just like the
// linked trace, so the list returns to entry 0 when it is next read from the field.
void ParentChosen()
{
    P().ParentTrace = uint8_t(gParentEntry == 0 ? 0 : gParentEntry - 1);
    Changed();
}

// An empty name is caught here with its own message; FindCalibrationSequence reports a name that
// is unknown or unsuitable.
bool CalibrationSequenceChosen(TreeNode& sequence)
{
    if (P().CalibSequence[0] == 0) {
        Beep();
        Box("You must select a valid calibration Series beforehand!");
        return false;
    }
    return FindCalibrationSequence(sequence, true);
}

void PLCompute()
{
    TreeNode sequence = nullptr;
    if (CalibrationSequenceChosen(sequence)) {
        LockInCalc::StartPLPhaseComputation();
        WriteError("Feature currently not implemented.");
    }
}

void Calibrate()
{
    TreeNode sequence = nullptr;
    if (CalibrationSequenceChosen(sequence))
        LockInCalc::StartExternalCalibration(sequence);
}

void PLPhaseChanged() { Changed(); }

void SetDefaultsPressed()
{
    LockInCalc::ResetYRanges();
    Changed();
    RedrawAll();
}

// A word with all bits set selects all amplifiers, 0 the active one alone.
void AmplSetChosen()
{
    P().AmplifierSet = gAmplSetEntry == 0 ? 0 : 0xFFFF;
    Changed();
}

void ComputePressed() { Recalculate(false); }
void ComputeCVPressed() { Recalculate(true); }

// Repeats all three updates, since the settings may have changed while the window was inactive.
void Activated()
{
    UpdateCalibEnables();
    UpdateManualEnables();
    UpdateModeEnables();
}

bool Hidden(bool) { return HideLockInDialog(); }

// The position in this table is the offset from kYRangeRealY. The keys, and the pointers and units
// in BindItems, follow the same order, so a new trace must be inserted at the same place in all of
// them.
const char* const kTraceNames[13] = {"Real(Y)", "Imag(Y)", "Admit(Y)", "Real(Z)", "Imag(Z)", "Imp|Z|", "Phase",
                                     "CM",      "GM",      "GS",       "DC",      "CV",      "GP"};
const char* const kRangeKeys[13] = {"YRangeRealY", "YRangeImagY", "YRangeAdmitY", "YRangeRealZ", "YRangeImagZ",
                                    "YRangeImpZ",  "YRangePhase", "YRangeCM",     "YRangeGM",    "YRangeGS",
                                    "YRangeDC",    "YRangeCV",    "YRangeGP"};
// One longer than the range tables: the sine average at index 11 has a checkbox but no Y range, so
// CV and GP sit one place further on here.
const char* const kCreateKeys[14] = {"CreateRealY", "CreateImagY", "CreateAdmitY", "CreateRealZ", "CreateImagZ",
                                     "CreateImpZ",  "CreatePhase", "CreateCM",     "CreateGM",    "CreateGS",
                                     "CreateDC",    "CreateAvg",   "CreateCV",     "CreateGP"};
const char* const kCreateTexts[14] = {"Real(Y)", "Imag(Y)", "Admit(Y)", "Real(Z)", "Imag(Z)",      "Imp|Z|", "Phase",
                                      "CM",      "GM",      "GS",       "DC",      "Sine Average", "CV",     "GP"};

bool SeveralAmplifiers() { return Settings::values().amplBoards > 1; }

// Passed to ModDialog::Open, which needs the items and list entries; fields and procedures are
// attached afterwards by BindItems.
void DefineItems()
{
    InitItem(gDialog, kSetDefaults, kButton, "SetDefaults", true, "Set Defaults");
    InitItem(gDialog, kMode, kList, "LockInMode", true, "");
    InitItem(gDialog, kModeH, kLabel, "LockInModeH", false, "LockIn Mode");
    InitItem(gDialog, kRange180, kRadioButton, "PhaseRange180", true, "Phase Range: 0 .. 180");
    InitItem(gDialog, kRange360, kRadioButton, "PhaseRange360", true, "Phase Range: 180 .. 360");
    InitItem(gDialog, kCalib, kList, "LockInMCalib", true, "");
    InitItem(gDialog, kCalibH, kLabel, "LockInMCalibH", false, "Calibration Mode");
    InitItem(gDialog, kPhaseShift, kDrag, "LockInPS", true, "");
    InitItem(gDialog, kPhaseShiftH, kLabel, "LockInPSH", false, "Phase Shift");
    InitItem(gDialog, kAttenuation, kDrag, "LockInAtt", true, "");
    InitItem(gDialog, kAttenuationH, kLabel, "LockInAttH", false, "Attenuation");
    InitItem(gDialog, kParent, kList, "ParentTrace", true, "");
    InitItem(gDialog, kParentH, kLabel, "ParentTraceH", false, "Parent Trace");
    InitItem(gDialog, kPLCompute, kButton, "LockInComp", false, "Compute");
    InitItem(gDialog, kPLPhase, kDrag, "LockInPL", true, "");
    InitItem(gDialog, kPLPhaseH, kLabel, "LockInPLH", false, "PL-Phase");
    InitItem(gDialog, kSequence, kEditText, "LockInSeq", false, "");
    InitItem(gDialog, kSequenceH, kLabel, "LockInSeqH", false, "Calib. Sequence");
    InitItem(gDialog, kCalibrate, kButton, "LockInCalib", false, "Perform Measured Calibration");
    InitItem(gDialog, kWrite, kCheckBox, "LockInWrite", true, "Write to Notebook");
    // The amplifier list exists only with more than one board. BindItems makes the same test and
    // must agree, or it would bind an item that was not created.
    if (SeveralAmplifiers()) {
        InitItem(gDialog, kAmplSet, kList, "AmplSet", true, "");
        InitItem(gDialog, kAmplSetH, kLabel, "AmplSetH", false, "Generate Traces for:");
    }
    for (int32_t i = 0; i < 13; ++i) {
        InitItem(gDialog, kYRangeRealY + i, kDrag, kRangeKeys[i], true, "");
        const std::string label = std::string(kRangeKeys[i]) + "H";
        InitItem(gDialog, kYRangeRealYH + i, kLabel, label.c_str(), false, kTraceNames[i]);
    }
    InitItem(gDialog, kVrev, kDrag, "Vrev", true, "");
    InitItem(gDialog, kSetVrev, kCheckBox, "SetVrev", true, "V-rev");
    InitItem(gDialog, kSkip, kDrag, "Skip", true, "");
    InitItem(gDialog, kSetSkip, kCheckBox, "SetSkip", true, "Skip");
    InitItem(gDialog, kAverage, kDrag, "Average", true, "");
    InitItem(gDialog, kAverageH, kLabel, "AverageH", false, "Points to Average");
    InitItem(gDialog, kYRangeBack, kLabel, "YRangeBack", false, "Default Y-ranges:");
    for (int32_t i = 0; i < 14; ++i)
        InitItem(gDialog, kCreateRealY + i, kCheckBox, kCreateKeys[i], true, kCreateTexts[i]);
    InitItem(gDialog, kCompute, kButton, "Compute", true, "Compute LockIn of Marked Targets");
    InitItem(gDialog, kComputeCV, kButton, "ComputeCV", true, "Compute CV + GP from Real + Imag. Trace");
    InitItem(gDialog, kOfflineH, kLabel, "OfflineH", false, "Offline Computation - Traces to create:");
    // The entry number is used as the LMode value, so these names must stay in the order of the
    // mode enumerators.
    for (const char* m : {"Off", "Sine + DC", "Piecewise Linear", "On Cell", "Basic Spectroscopy"})
        AppendListEntry(gDialog, kMode, m);
    // Calibration is bound to this list without a mapping, so the order of the names is the order
    // of the field's values.
    for (const char* m : {"Measured", "Calculated", "Manual"})
        AppendListEntry(gDialog, kCalib, m);
    // These two fixed entries precede the trace names; ShowParent and ParentChosen count on
    // exactly two.
    AppendListEntry(gDialog, kParent, "Linked Trace");
    AppendListEntry(gDialog, kParent, "-");
    TraceBuffer::FillNameList(gDialog, kParent, false, "");
    if (SeveralAmplifiers()) {
        AppendListEntry(gDialog, kAmplSet, "Active Amplifier Only");
        AppendListEntry(gDialog, kAmplSet, "All Amplifiers");
    }
}

void Number(int32_t item, const char* unit, int32_t mode, int32_t kind, int32_t width, int32_t digits, double step,
            double minimum, double maximum, int32_t zeroMode = 0)
{
    SetItemNumber(gDialog, item, unit, mode, kind, width, digits, step, minimum, maximum, 1.0, false, zeroMode);
}

// The bound pointers lead straight into the settings, so an edit is in the record before its
// procedure runs, and most procedures then have only to commit. The settings block must not move
// while the dialog is open.
void BindItems()
{
    LockInRecord& p = P();
    BindItem(gDialog, kSetDefaults, nullptr, &SetDefaultsPressed, nullptr);
    BindItem(gDialog, kMode, &gModeEntry, &ModeChosen, &ShowMode);
    BindItem(gDialog, kRange180, &p.PhaseRange180, &Range180Chosen, nullptr);
    BindItem(gDialog, kRange360, &gRange360, &Range360Chosen, &ShowRange360);
    BindItem(gDialog, kCalib, &p.Calibration, &CalibChosen, nullptr);
    Number(kPhaseShift, "\xB0", kFixedMode, kLongReal, 6, 1, 0.01, -kMax, kMax);
    BindItem(gDialog, kPhaseShift, &p.ManualPhaseShift, &Changed, nullptr);
    Number(kAttenuation, "", kEngineeringMode, kLongReal, 8, 7, 0.0001, 0.001, kMax);
    BindItem(gDialog, kAttenuation, &p.ManualAttenuation, &Changed, nullptr);
    BindItem(gDialog, kParent, &gParentEntry, &ParentChosen, &ShowParent);
    BindItem(gDialog, kPLCompute, nullptr, &PLCompute, nullptr);
    Number(kPLPhase, "\xB0", kFixedMode, kLongReal, 6, 1, 0.01, -kMax, kMax);
    // The PL phase lives in the general settings and not in the lock-in record, unlike the other
    // fields bound here.
    BindItem(gDialog, kPLPhase, &Settings::values().lockInExtPhase.Value, &PLPhaseChanged, nullptr);
    // 31 characters plus the terminator, the same limit that ShowLockInDialog applies when it
    // fills in a name.
    SetItemBuffer(gDialog, kSequence, p.CalibSequence, 31);
    BindItem(gDialog, kSequence, p.CalibSequence, &Changed, nullptr);
    BindItem(gDialog, kCalibrate, nullptr, &Calibrate, nullptr);
    BindItem(gDialog, kWrite, &p.WriteFlag, &Changed, nullptr);
    if (SeveralAmplifiers())
        BindItem(gDialog, kAmplSet, &gAmplSetEntry, &AmplSetChosen, nullptr);
    // Listed in item order, because the loop pairs each pointer with kYRangeRealY + i.
    double* ranges[13] = {&p.YRange_RealY, &p.YRange_ImagY, &p.YRange_AdmitY, &p.YRange_RealZ, &p.YRange_ImagZ,
                          &p.YRange_ImpZ,  &p.YRange_Phase, &p.YRange_CM,     &p.YRange_GM,    &p.YRange_GS,
                          &p.YRange_DC,    &p.YRange_CV,    &p.YRange_GP};
    const char* const units[13] = {"", "", "S", "", "", "Ohm", "\xB0", "F", "S", "S", "S", "F", "S"};
    for (int32_t i = 0; i < 13; ++i) {
        const int32_t item = kYRangeRealY + i;
        // The phase is an angle that may be negative, so it gets a fixed format and open limits on
        // both sides; the other ranges start at 0.
        if (item == kYRangePhase)
            Number(item, units[i], kFixedMode, kLongReal, 6, 1, 0.01, -kMax, kMax);
        else
            Number(item, units[i], kEngineeringMode, kLongReal, 8, 7,
                   item == kYRangeCM || item == kYRangeCV ? 1e-16 : 0.0, 0.0, kMax);
        BindItem(gDialog, item, ranges[i], &Changed, nullptr);
    }
    Number(kVrev, "V", kEngineeringMode, kLongReal, 8, 7, 0.0001, -0.1, 0.1);
    BindItem(gDialog, kVrev, &p.Vrev, &Changed, nullptr);
    BindItem(gDialog, kSetVrev, &p.SetVrev, &Changed, nullptr);
    Number(kSkip, "", kIntegerMode, kShortInt, 5, 0, 1, 0, 9998.999999999998);
    BindItem(gDialog, kSkip, &p.Skip, &Changed, nullptr);
    BindItem(gDialog, kSetSkip, &p.SetSkip, &Changed, nullptr);
    Number(kAverage, "", kIntegerMode, kShortInt, 5, 0, 1, 0, 9998.999999999998, 1);
    BindItem(gDialog, kAverage, &p.PointsToAverage, &Changed, nullptr);
    uint8_t* creates[14] = {&p.CreateRealY, &p.CreateImagY, &p.CreateAdmitY, &p.CreateRealZ, &p.CreateImagZ,
                            &p.CreateImpZ,  &p.CreatePhase, &p.CreateCM,     &p.CreateGM,    &p.CreateGS,
                            &p.CreateDC,    &p.CreateAvg,   &p.CreateCV,     &p.CreateGP};
    for (int32_t i = 0; i < 14; ++i)
        BindItem(gDialog, kCreateRealY + i, creates[i], &Changed, nullptr);
    BindItem(gDialog, kCompute, nullptr, &ComputePressed, nullptr);
    BindItem(gDialog, kComputeCV, nullptr, &ComputeCVPressed, nullptr);
    // Hiding the window goes through Hidden, which keeps gShown in step with it.
    SetHandlers(gDialog, nullptr, &Activated, nullptr, nullptr, &Hidden);
}

// ---- the recalculation of one sweep of the marked walk

bool ComputeMarkedSweep(TreeNode series, TreeNode sweep, TreeNode sequence)
{
    return LockInTraces::ComputeSweep(series, sweep, sequence, true, gCVOnly);
}

} // namespace

ModDialog::DialogRecType& Dialog() { return gDialog; }
bool Shown() { return gShown; }
bool CVOnly() { return gCVOnly; }

// Can be called repeatedly: an open dialog is left as it is. Items must exist before they are
// bound, and the enabling functions need an open dialog, which fixes the order. False means the
// dialog could not be created, and the user has been told.
bool SetupLockInDialog()
{
    LockInTraces::InitModule();
    ModDialog::InitModule();
    if (gDialog.IsOpen)
        return true;
    if (!ModDialog::Init(gDialog, gItems, "LockIn Configuration", "LockIn", int16_t(kItems)) ||
        !ModDialog::Open(gDialog, &DefineItems, nullptr, false)) {
        Beep();
        Box("LockIn Parameter dialog not initialized!");
        return false;
    }
    gAmplSetEntry = 0;
    BindItems();
    // As the window's activation does: the window may be shown without being activated.
    UpdateCalibEnables();
    UpdateManualEnables();
    UpdateModeEnables();
    EnableListEntry(gDialog, kCalib, 2, PState::AmplKind() == 0);
    ModDialog::RefreshAll(gDialog);
    return true;
}

// Refuses when the option is off or data are being acquired, and creates the dialog on first use.
void ShowLockInDialog()
{
    if (!Settings::values().lockInOn) {
        const char* text = "The LockIn Option in the Configuration Window has not been activated yet!";
        // While something is executing or being acquired, the text goes to the error output
        // instead of a message box.
        if (PState::Executing() || PState::Acquiring()) {
            WriteError(text);
        } else {
            Beep();
            Box(text);
        }
        return;
    }
    if (PState::Acquiring()) {
        WriteError("Cannot configure LockIn while acquiring!");
        return;
    }
    if (!gDialog.IsOpen && !SetupLockInDialog())
        return;
    // A first suggestion only: a calibration sequence already named is kept, and without a current
    // sequence the field stays empty.
    if (P().CalibSequence[0] == 0)
        if (TreeNode current = StimBndl::CurrentSequence()) {
            const char* name = Stim::seqRec(current)->name;
            // At most 31 characters are taken. memcpy copies no terminator, so it is written
            // separately right after them.
            const size_t n = strnlen(name, 31);
            std::memcpy(P().CalibSequence, name, n);
            P().CalibSequence[n] = 0;
            Changed();
        }
    UpdateModeEnables();
    gShown = true;
    if (!ModDialog::Raise(gDialog)) {
        Beep();
        Box("LockIn dialog: BringToFront failed!");
    }
}

// Marks an open dialog as changed in addition to clearing the flag; HideLockInDialog just clears
// the flag.
bool ClearLockInDialog()
{
    gShown = false;
    if (gDialog.IsOpen)
        gDialog.Changed = true;
    return true;
}

bool HideLockInDialog()
{
    gShown = false;
    return true;
}

// Hides the window and keeps the dialog open, so its items and bindings survive for the next
// showing.
void RequestClose()
{
    {
        // Held across both the test and the hiding, so the dialog's state cannot change between
        // them under the same lock.
        RegistryLock::Guard lock;
        if (gDialog.IsOpen && gDialog.Shown)
            ModDialog::Hide(gDialog);
    }
    gShown = false;
}

// Returns the module to its starting state, including the list entries and the CV choice, which
// CloseLockInDialog leaves as they are. The next showing builds the dialog anew.
void ResetLockInDialog()
{
    if (gDialog.IsOpen)
        ModDialog::Close(gDialog);
    ModDialog::Reset(gDialog);
    gShown = false;
    gCVOnly = false;
    gModeEntry = gParentEntry = gAmplSetEntry = gRange360 = 0;
}

void CloseLockInDialog()
{
    if (gDialog.IsOpen)
        ModDialog::Close(gDialog);
    gShown = false;
}

// Besides enabling items this clears Create flags, so a caller that wants the result kept has to
// commit afterwards.
void UpdateModeEnables()
{
    LockInRecord& p = P();
    const bool pl = p.LMode == LockInCalc::PiecewiseLinear;
    for (int32_t i : {kPLCompute, kPLPhase, kPLPhaseH})
        SetEnabled(i, pl);
    // The sequence name serves both the PL-phase computation and the measured calibration, so
    // either one enables it.
    for (int32_t i : {kSequence, kSequenceH})
        SetEnabled(i, pl || p.Calibration == LockInCalc::Measured);
    // A range test: it relies on Sine + DC, Piecewise Linear and On Cell being neighbours in the
    // enumeration.
    const bool cell = p.LMode >= LockInCalc::SineDC && p.LMode <= LockInCalc::OnCell;
    for (int32_t i : {kCreateCM, kCreateGM, kCreateGS, kCreateDC})
        SetEnabled(i, cell);
    // Disabled checkboxes could no longer be switched off by hand, so their flags are dropped here
    // and these traces are not requested in a mode without them.
    if (!cell)
        p.CreateCM = p.CreateGM = p.CreateGS = p.CreateDC = 0;
    const bool onCell = p.LMode == LockInCalc::OnCell;
    for (int32_t i : {kCreateCV, kCreateGP, kComputeCV})
        SetEnabled(i, onCell);
    const bool spectroscopy = p.LMode == LockInCalc::BasicSpectroscopy;
    SetEnabled(kRange180, spectroscopy);
    SetEnabled(kRange360, spectroscopy);
}

void UpdateCalibEnables()
{
    const LockInRecord& p = P();
    SetEnabled(kCalibrate, p.Calibration == LockInCalc::Measured);
    // The same rule as in UpdateModeEnables. The two must stay equal, because whichever runs last
    // decides.
    const bool sequence = p.LMode == LockInCalc::PiecewiseLinear || p.Calibration == LockInCalc::Measured;
    SetEnabled(kSequence, sequence);
    SetEnabled(kSequenceH, sequence);
}

// Outside Manual mode the parent trace falls back to 0, the linked trace. As in UpdateModeEnables,
// the commit is left to the caller.
void UpdateManualEnables()
{
    const bool manual = P().Calibration == LockInCalc::Manual;
    SetEnabled(kParent, manual);
    SetEnabled(kParentH, manual);
    if (!manual)
        P().ParentTrace = 0;
}

// A sequence that is found but unsuitable gives false with the sequence still set, so the result
// decides and not the pointer. With report false nothing is shown.
bool FindCalibrationSequence(TreeNode& sequence, bool report)
{
    sequence = StimPool::SequenceByName(QByteArray(P().CalibSequence, int(strnlen(P().CalibSequence, 32))));
    if (sequence)
        return LockInCalc::IsCalibrationSequence(sequence, report);
    if (report) {
        Beep();
        Box("Calibration Series not found!");
    }
    return false;
}

// The refusals come first and change nothing but gCVOnly. After them there is no early return,
// which keeps the marked-only switch and the operation stack balanced.
void Recalculate(bool cvOnly)
{
    gCVOnly = cvOnly;
    if (P().LMode == LockInCalc::Off) {
        WriteError("LockIn mode is OFF.");
        return;
    }
    if (PState::Running() || PState::Acquiring()) {
        WriteError("Cannot compute while performing another task such as acquiring! ");
        return;
    }
    if (!Bundle::IsFileOpen()) {
        Box("No open data file!");
        return;
    }
    if (!Replay::AnyMarked()) {
        Box("There are no marked targets in the tree!");
        return;
    }
    // Restricts the tree to marked targets for the duration of the walk and is switched off again
    // below, whatever the walk returned.
    PulsTree::SetMarkedOnly(true);
    Control::PushOperation("recalculating");
    // Remembered because the same level is needed to choose the walk and again to adjust the tree
    // afterwards.
    const int32_t level = PulsTree::CurrentLevel();
    Replay::AdjustTreeLevel(level);
    bool ok = true;
    switch (level) {
    case 0: ok = MarkedWalk::Root(&ComputeMarkedSweep); break;
    case 1: ok = MarkedWalk::Group(PulsTree::CurrentGroup(), &ComputeMarkedSweep); break;
    case 2:
        WriteError("Feature currently not implemented.");
        ok = MarkedWalk::Series(PulsTree::CurrentGroup(), PulsTree::CurrentSeries(), &ComputeMarkedSweep);
        break;
    case 3:
        WriteError("Feature currently not implemented.");
        ok = MarkedWalk::Sweep(PulsTree::CurrentGroup(), PulsTree::CurrentSeries(), PulsTree::CurrentSweep(),
                               &ComputeMarkedSweep);
        break;
    case 4:
        if (cvOnly)
            Box("Target in Tree cannot be a Trace.");
        break;
    default:
        Box("illegal Tree level.");
        ok = false;
        break;
    }
    // The tree level is adjusted again only after a walk that succeeded.
    if (ok)
        Replay::AdjustTreeLevel(level);
    PulsTree::SetMarkedOnly(false);
    // The table, the open dialog and the replay are refreshed even after a failed walk, since some
    // sweeps may already have new traces.
    TraceTable::ResetAndRedraw();
    if (gDialog.IsOpen)
        ModDialog::RefreshAll(gDialog);
    Replay::Replay(true);
    Control::PopOperation();
}

} // namespace LockInDialog

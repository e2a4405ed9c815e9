/*
 * Ties the chirp settings record to a dialog whose items point straight into it, and recomputes
 * the chirp traces of marked targets from those settings. Set-up opens the dialog, which defines
 * the items and fills the lists, then binds fields and procedures, and last sets the enabled
 * states. List choices pass through entry variables that paired show and choose functions
 * translate to and from the record. Change procedures repair values, update what is enabled and
 * redraw the items concerned. Recalculation limits the tree to marked targets, works from the
 * current level, and lifts that limit at the end even when the walk failed.
 */
#include "analysis/ChirpDialog.h"

#include "analysis/ChirpInternal.h"
#include "analysis/ChirpTraces.h"
#include "analysis/MarkedWalk.h"
#include "analysis/TraceBuffer.h"

#include <algorithm>
#include <string>

#include "acquisition/TraceTable.h"
#include "app/Control.h"
#include "app/PState.h"
#include "base/ModDialog.h"
#include "base/RegistryLock.h"
#include "display/Replay.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/Tree.h"

namespace ChirpDialog {

namespace {

using namespace ModDialog;

// Item numbers start at 1, so the array has one slot more than there are items.
ItemRecType* gItems[kItems + 1];
DialogRecType gDialog;
bool gShown = false;
// The list items show entries, not the fields: these are their 0-based entries.
uint8_t gParentEntry = 0;
uint8_t gModeEntry = 0;
// "Measured Resistance" shows RefElementUseRes inverted. Only its going on is a choice: when the
// user picks "Given Resistance", the pair's other button going off must not undo it.
uint8_t gMeasured = 1;
int32_t gTraceCount = 0;   // n: the trace entries of both lists

// Just below the largest single-precision value, as these fields have always been bounded.
constexpr double kMax = 3.402823466385288e38;

ChirpTraces::ChirpParams& P() { return ChirpTraces::Params(); }

// Does nothing while the dialog is closed, so the enabling rules can be run at any time. Item and
// dialog are flagged as changed only when the state differs.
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

void Redraw(int32_t item)
{
    if (gDialog.IsOpen)
        RefreshItem(gDialog, item);
}

void RefChanged();

// ---- the list mappings

void ShowParent()
{
    // With n = 3 the traces are entries 0 to 2, "-" is 3 and "All" is 4. A ParentTrace of -1, or
    // one above 3, shows as entry 4.
    const int32_t t = P().ParentTrace;
    gParentEntry = uint8_t(t < 0 || t > gTraceCount ? gTraceCount + 1 : t);
}

void ParentChosen()
{
    // "-" and "All" both lie at n or above and store -1, which ShowParent turns back into "All".
    const int32_t k = gParentEntry;
    P().ParentTrace = k < gTraceCount ? k : -1;
}

void ShowMode()
{
    const int32_t m = P().CorrectionMode, n = gTraceCount;
    if (m == 0) {
        gModeEntry = 0;
        return;
    }
    // Entries 0 and 1 are "None" and "-", hence the p + 2 below. With n = 3, mode 2 gives p = 1
    // and entry 3, and mode 33 gives p = 4 and entry 6. A negative mode, or one above n and up to
    // 32, falls back to the first trace entry.
    const int32_t p = m >= 1 && m <= n ? m - 1 : m <= 32 ? 0 : m - 32 + n;
    // The entry is one byte: clamping before the cast keeps a large mode from wrapping round to a
    // low entry.
    gModeEntry = uint8_t(std::max(0, std::min(p + 2, 255)));
}

void ModeChosen()
{
    // The inverse of ShowMode: with n = 3, entry 3 gives p = 1 and mode 2, and entry 6 gives p = 4
    // and mode 33. The separator at entry 1 stores 0, just as "None" does.
    const int32_t k = gModeEntry, n = gTraceCount;
    if (k < 2) {
        P().CorrectionMode = 0;
        return;
    }
    const int32_t p = k - 2;
    P().CorrectionMode = p < n ? p + 1 : p - n + 32;
}

void ShowMeasured() { gMeasured = P().RefElementUseRes ? 0 : 1; }

void MeasuredChosen()
{
    if (gMeasured)
        P().RefElementUseRes = 0;
    // Runs whichever way the button went, as the resistor item's state depends on the pair.
    RefChanged();
}

// ---- item procedures

void RefChanged()
{
    // Only an exact zero is replaced, by the same 10000 that ResetParams sets; negative values
    // pass.
    if (P().RefElementResistor == 0)
        P().RefElementResistor = 10000;
    // The enabled states come first, so that the redraws below already find them updated.
    UpdateRefEnables();
    Redraw(kRefUseMeasured);
    Redraw(kRefUseResistor);
    Redraw(kRefResistor);
}

void LogChanged()
{
    // A factor of 0.5 becomes 2.0, the upper bound of the item, while 1.0, its lower bound, is
    // kept.
    if (P().LogCompFactor < 1.0)
        P().LogCompFactor = 2.0;
    UpdateLogEnables();
    Redraw(kLogCompFactorH);
    Redraw(kLogCompFactor);
}

bool Hidden(bool)
{
    HideChirpDialog();
    return true;
}

// These tables run parallel to the item numbers: position i belongs to kYRangeAdmitY + i,
// kYRangeAdmitYH + i or kCreateAdmitY + i. The order differs from the kind table in ChirpTraces,
// so a trace kind cannot index them.
const char* const kTraceNames[7] = {"Admit(Y)", "Phase", "Real(Y)", "Imag(Y)", "Real(Z)", "-Imag(Z)", "Imp|Z|"};
const char* const kRangeNames[7] = {"YRangeAdmitY", "YRangePhase", "YRangeRealY", "YRangeImagY",
                                    "YRangeRealZ",  "YRangeImagZ", "YRangeImpZ"};
const char* const kCreateNames[8] = {"CreateAdmitY", "CreatePhase", "CreateRealY", "CreateImagY",
                                     "CreateRealZ",  "CreateImagZ", "CreateImpZ",  "CreateAvg"};

// Handed to ModDialog::Open, so the items are defined before BindItems attaches fields to them.
void DefineItems()
{
    InitItem(gDialog, kCompute, kButton, "Compute", true, "Compute Chirp of Marked Targets");
    InitItem(gDialog, kParent, kList, "ChirpParent", true, "");
    InitItem(gDialog, kParentH, kLabel, "ChirpParentH", false, "Parent AD-Trace");
    InitItem(gDialog, kMode, kList, "ChirpMode", true, "");
    InitItem(gDialog, kModeH, kLabel, "ChirpModeH", false, "Correction Mode");
    InitItem(gDialog, kInputSource, kList, "InputSource", true, "");
    InitItem(gDialog, kInputSourceH, kLabel, "InputSourceH", false, "Input Source");
    InitItem(gDialog, kRefCorrection, kCheckBox, "RefCorrection", true, "Reference Element Correction");
    InitItem(gDialog, kRefUseMeasured, kRadioButton, "RefUseMeasured", true, "Measured Resistance");
    InitItem(gDialog, kRefUseResistor, kRadioButton, "RefUseResistor", true, "Given Resistance");
    InitItem(gDialog, kRefResistor, kDrag, "RefResistor", true, "");
    InitItem(gDialog, kLogCompression, kCheckBox, "LogCompression", true, "Log Compression");
    InitItem(gDialog, kLogCompFactor, kDrag, "LogCompFactor", true, "");
    InitItem(gDialog, kLogCompFactorH, kLabel, "LogCompFactorH", false, "Comp.Factor");
    InitItem(gDialog, kRefCorrectionH, kLabel, "RefCorrectionH", false, "");
    for (int32_t i = 0; i < 7; ++i) {
        InitItem(gDialog, kYRangeAdmitY + i, kDrag, kRangeNames[i], true, "");
        const std::string label = std::string(kRangeNames[i]) + "H";
        InitItem(gDialog, kYRangeAdmitYH + i, kLabel, label.c_str(), false, kTraceNames[i]);
    }
    InitItem(gDialog, kYRangeBack, kLabel, "YRangeBack", true, "Default Y-ranges:");
    for (int32_t i = 0; i < 8; ++i)
        InitItem(gDialog, kCreateAdmitY + i, kCheckBox, kCreateNames[i], true, i < 7 ? kTraceNames[i] : "Average");
    InitItem(gDialog, kOfflineH, kLabel, "OfflineH", false, "Offline Computation - Traces to create:");
    // The lists: the trace entries of the current setting in both, the buffers only as references.
    gTraceCount = TraceBuffer::FillNameList(gDialog, kParent, false, "") + 1;
    // These two take entries n and n + 1, the positions that ShowParent works out.
    AppendListEntry(gDialog, kParent, "-");
    AppendListEntry(gDialog, kParent, "All");
    // Both must be appended before the trace names, because the mode mapping counts traces from
    // entry 2.
    AppendListEntry(gDialog, kMode, "None");
    AppendListEntry(gDialog, kMode, "-");
    TraceBuffer::FillNameList(gDialog, kMode, true, "");
    AppendListEntry(gDialog, kInputSource, "Raw Data Trace");
    AppendListEntry(gDialog, kInputSource, "Average");
}

// Common number format of the double fields that have no upper bound of their own. The caller
// picks the lower one: -kMax for the resistor, 0 for the Y ranges.
void Number(int32_t item, const char* unit, int32_t mode, int32_t width, int32_t digits, double step, double minimum,
            bool accelerated, int32_t zeroMode)
{
    SetItemNumber(gDialog, item, unit, mode, kLongReal, width, digits, step, minimum, kMax, 1.0, accelerated, zeroMode);
}

void BindItems()
{
    // The items get addresses inside this record, so it has to be changed in place and never
    // moved. ResetParams keeps to that by clearing it where it stands.
    ChirpTraces::ChirpParams& p = P();
    BindItem(gDialog, kCompute, nullptr, &RecalculateChirp, nullptr);
    BindItem(gDialog, kParent, &gParentEntry, &ParentChosen, &ShowParent);
    BindItem(gDialog, kMode, &gModeEntry, &ModeChosen, &ShowMode);
    BindItem(gDialog, kInputSource, &p.InputSource, nullptr, nullptr);
    BindItem(gDialog, kRefCorrection, &p.RefElementCorrection, &RefChanged, nullptr);
    BindItem(gDialog, kRefUseMeasured, &gMeasured, &MeasuredChosen, &ShowMeasured);
    BindItem(gDialog, kRefUseResistor, &p.RefElementUseRes, &RefChanged, nullptr);
    Number(kRefResistor, "O", kEngineeringMode, 8, 7, 0, -kMax, true, 2);
    BindItem(gDialog, kRefResistor, &p.RefElementResistor, nullptr, nullptr);
    BindItem(gDialog, kLogCompression, &p.LogCompression, &LogChanged, nullptr);
    SetItemNumber(gDialog, kLogCompFactor, "", kFixedMode, kLongReal, 6, 2, 0.001, 1.0, 2.0, 1.0, false, 2);
    BindItem(gDialog, kLogCompFactor, &p.LogCompFactor, nullptr, nullptr);
    double* ranges[7] = {&p.YRangeAdmitY, &p.YRangePhase, &p.YRangeRealY, &p.YRangeImagY,
                         &p.YRangeRealZ,  &p.YRangeImagZ, &p.YRangeImpZ};
    const char* const units[7] = {"S", "\xB0", "S", "S", "O", "O", "O"};
    // ranges, units and the item numbers must stay in the same order, or a field would appear
    // under another one's name. Only the phase, at i = 1, has a step of 0.01.
    for (int32_t i = 0; i < 7; ++i) {
        Number(kYRangeAdmitY + i, units[i], kEngineeringMode, 8, 7, i == 1 ? 0.01 : 0, 0, true, 0);
        BindItem(gDialog, kYRangeAdmitY + i, ranges[i], nullptr, nullptr);
    }
    uint8_t* creates[8] = {&p.CreateAdmitY, &p.CreatePhase, &p.CreateRealY, &p.CreateImagY,
                           &p.CreateRealZ,  &p.CreateImagZ, &p.CreateImpZ,  &p.CreateAvg};
    for (int32_t i = 0; i < 8; ++i)
        BindItem(gDialog, kCreateAdmitY + i, creates[i], nullptr, nullptr);
    SetHandlers(gDialog, nullptr, nullptr, nullptr, nullptr, &Hidden);
}

// ---- the recomputation of one sweep of the marked walk

bool ComputeMarkedSweep(TreeNode series, TreeNode sweep, TreeNode sequence)
{
    return ChirpTraces::ComputeSweepChirps(series, sweep, sequence, true);
}

bool TraceDone(TreeNode trace)
{
    // The walk functions are not used for a single trace, so its sweep, series and group are found
    // by climbing the parents.
    TreeNode sweep = Tree::parentNode(trace);
    TreeNode series = Tree::parentNode(sweep);
    TreeNode group = Tree::parentNode(series);
    if (!TraceTable::SelectTrace(group, series, sweep, trace, true))
        return false;
    // An excluded trace is skipped but counts as success; false is left for a failed selection or
    // computation.
    if (PulsTree::IsExcluded(trace))
        return true;
    // The sequence the trace's series was recorded with: the pool's current one need not be it.
    return ChirpTraces::ComputeTraceChirp(series, sweep, trace, MarkedWalk::SequenceOf(series), true);
}

} // namespace

ModDialog::DialogRecType& Dialog() { return gDialog; }
bool Shown() { return gShown; }

// Can be called repeatedly: an open dialog is left as it is and reported as success.
bool SetupChirpDialog()
{
    ChirpTraces::InitModule();
    ModDialog::InitModule();
    if (gDialog.IsOpen)
        return true;
    if (!ModDialog::Init(gDialog, gItems, "Chirp Configuration", "Chirp", int16_t(kItems)) ||
        !ModDialog::Open(gDialog, &DefineItems, nullptr, false)) {
        ChirpTraces::BeepAndOk("Chirp dialog not initialized!");
        return false;
    }
    // Binding needs the items that Open has defined, and the enabling rules come before the
    // refresh so that it covers their result.
    BindItems();
    UpdateRefEnables();
    UpdateLogEnables();
    ModDialog::RefreshAll(gDialog);
    return true;
}

void ShowChirpDialog()
{
    if (!ChirpTraces::ChirpOn()) {
        const char* text = "The Chirp Option in the Configuration Window has not been activated yet!";
        // A message box is used only when nothing is executing or acquiring; otherwise the text
        // goes out as an error line.
        if (PState::Executing() || PState::Acquiring())
            ChirpTraces::WriteError(text);
        else
            ChirpTraces::BeepAndOk(text);
        return;
    }
    if (PState::Acquiring()) {
        ChirpTraces::WriteError("Cannot configure Chirp while acquiring!");
        return;
    }
    // A set-up that fails has said so itself.
    if (!gDialog.IsOpen && !SetupChirpDialog())
        return;
    // Set before the dialog is raised, so it stays true even if raising fails.
    gShown = true;
    if (!ModDialog::Raise(gDialog))
        ChirpTraces::BeepAndOk("Chirp dialog: BringToFront failed!");
}

// Hiding only clears the flag. The dialog stays open with its items and bindings, and
// ShowChirpDialog can raise it without a new set-up.
void HideChirpDialog() { gShown = false; }

// Goes further than CloseChirpDialog: the dialog record and the list positions are cleared as
// well.
void ResetChirpDialog()
{
    if (gDialog.IsOpen)
        ModDialog::Close(gDialog);
    ModDialog::Reset(gDialog);
    gShown = false;
    gParentEntry = gModeEntry = 0;
    gTraceCount = 0;
}

void CloseChirpDialog()
{
    if (gDialog.IsOpen)
        ModDialog::Close(gDialog);
    gShown = false;
}

void UpdateRefEnables()
{
    const bool on = P().RefElementCorrection != 0;
    SetEnabled(kRefUseMeasured, on);
    SetEnabled(kRefUseResistor, on);
    // The resistor value needs both switches: with correction on and UseRes 0, the two radio
    // buttons are enabled but this item is not.
    SetEnabled(kRefResistor, on && P().RefElementUseRes != 0);
}

void UpdateLogEnables()
{
    const bool on = P().LogCompression != 0;
    SetEnabled(kLogCompFactor, on);
    SetEnabled(kLogCompFactorH, on);
}

void RecalculateChirp()
{
    if (PState::Running() || PState::Acquiring()) {
        ChirpTraces::WriteError("Cannot compute while performing another task such as acquiring! ");
        return;
    }
    if (!Bundle::IsFileOpen()) {
        ChirpTraces::Ok("No open data file!");
        return;
    }
    if (!Replay::AnyMarked()) {
        ChirpTraces::Ok("There are no marked targets in the tree!");
        return;
    }
    // From here on no path returns early, so the marked-only mode and the pushed operation are
    // both undone below.
    PulsTree::SetMarkedOnly(true);
    Control::PushOperation("recalculating");
    // Read once before the walk, so that the tree can be put back on this level afterwards.
    const int32_t level = PulsTree::CurrentLevel();
    Replay::AdjustTreeLevel(level);
    bool ok = true;
    switch (level) {
    case 0: ok = MarkedWalk::Root(&ComputeMarkedSweep); break;
    case 1: ok = MarkedWalk::Group(PulsTree::CurrentGroup(), &ComputeMarkedSweep); break;
    case 2: ok = MarkedWalk::Series(PulsTree::CurrentGroup(), PulsTree::CurrentSeries(), &ComputeMarkedSweep); break;
    case 3:
        ok = MarkedWalk::Sweep(PulsTree::CurrentGroup(), PulsTree::CurrentSeries(), PulsTree::CurrentSweep(),
                               &ComputeMarkedSweep);
        break;
    case 4: ok = TraceDone(PulsTree::CurrentTrace()); break;
    default:
        ChirpTraces::Ok("illegal Tree level.");
        ok = false;
        break;
    }
    if (ok)
        Replay::AdjustTreeLevel(level);
    // Lifted before the table is redrawn and the replay runs, so neither is confined to marked
    // targets.
    PulsTree::SetMarkedOnly(false);
    TraceTable::ResetAndRedraw();
    if (gDialog.IsOpen)
        ModDialog::RefreshAll(gDialog);
    Replay::Replay(true);
    Control::PopOperation();
}

} // namespace ChirpDialog

/*
 * Keeps the oscilloscope's scaling, paging and overlay state and turns it into the X and Y ranges
 * that traces are drawn with. The dialog's items work on shown values: the store procedures write
 * these to the shared settings and redraw, and the show procedures read them back. One X mode and
 * one of three Y modes (fixed, automatic, manual) decide which settings entries are meant.
 * Acquisition, the data tree and drawing are reached through the replaceable table gProcs.
 * InitModule comes first, then Open, which binds the items. Zooms are posted under a mutex and
 * take effect when ApplyPostedZoom runs.
 */
#include "display/OsciWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "acquisition/TraceTable.h"
#include "app/PState.h"
#include "base/CoreEntries.h"
#include "base/LinkRegister.h"
#include "base/MenuTable.h"
#include "base/ModDialog.h"
#include "base/RegistryLock.h"
#include "base/ServiceHooks.h"
#include "display/TrProperties.h"
#include "settings/Settings.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"

namespace OsciWindow {

using namespace ModDialog;

namespace {

// The largest finite float, used as the open limit of number items and as the upper bound of a
// gain.
constexpr double kF = 3.402823466385288e38;
// The smallest gain accepted. Gains divide the Y range, so zero must not get through.
constexpr double kMinScale = 1e-32;
constexpr uint8_t kAltKey = 8;
// Modifier bits that count when testing for Alt. After masking, the value must equal 8, so Alt
// together with another masked key is not taken as Alt, while bit 1 is ignored.
constexpr uint8_t kModifierMask = 2 | 4 | 8 | 16;

DialogRecType gDialog;
// Items are numbered from 1, hence the extra element.
ItemRecType* gItems[kItems + 1];
bool gInitialised = false;

// The page counts from 1 and may be fractional: page 2.5 starts one and a half page widths after
// the first.
double gPage = 1;
double gEndCopy = 1;
double gStartCopy = 0;
int32_t gCurrent = 1;
int32_t gMenu = 0;
// Holds the overlay switches in the order traces, sweeps, series, pages; SaveOverlays and
// RestoreOverlays must agree on it.
bool gSaved[4] = {};

// Guards gZoom and gZoomPending together, so that a reader cannot take a half-merged zoom.
std::mutex gZoomMutex;
ZoomSettings gZoom;
bool gZoomPending = false;

// The values the number items show; the change procedures store them where they belong.
double gFilterShown = 0;
// What this number means follows the Y mode: the upper limit in fixed mode, otherwise the
// automatic or manual gain. gOffsetShown changes its meaning in the same way, with the lower limit
// in fixed mode.
double gScaleShown = 1;
double gOffsetShown = 0;
double gXminShown = 0;
double gXmaxShown = 1;

// Returns a reference to the shared settings, so an assignment through it changes them at once for
// all their readers.
Settings::Values& V() { return Settings::values(); }

// ---- least behaviours of the neighbours

bool No() { return false; }
bool Acquiring() { return PState::Acquiring(); }
int32_t Level() { return PulsTree::CurrentLevel(); }
void Nothing() {}
double Zero(TreeNode) { return 0; }
double NoLength() { return 0; }
TreeNode NoTrace(int32_t) { return nullptr; }
bool NoRange(int32_t, double&, double&) { return false; }
double NoStart() { return 0; }
bool NoVisible(bool, double&, double&) { return false; }
double NoMean(int32_t, double) { return 0; }
bool NoReference() { return PulsTree::NoReferenceSeries(); }
uint8_t Modifiers() { return CoreEntries::Get().keyModifiers(); }
void Beep() { CoreEntries::Get().beep(); }
void AlertText(const char* t) { CoreEntries::Get().alertOk(t); }
void ErrorText(const char* t) { ServiceHooks::Get().writeError(t); }
bool Cancelled(const char*, const char*, double&, const char*, double&) { return false; }

// Filled by position, so the order must follow the fields of Procs. Several neighbours share a
// signature, and the compiler would accept two of them swapped.
const Procs kDefaults = {&Acquiring, &No, &No, &No, &No, &No, &No, &Level, &Nothing, &Nothing, &No,
                         &Nothing, &Nothing, &Nothing, &Zero, &NoLength, &NoTrace, &NoRange, &NoRange,
                         &NoStart, &NoVisible, &NoMean, &NoReference, &Modifiers, &Beep, &AlertText,
                         &ErrorText, &Cancelled};

Procs gProcs = kDefaults;

// The defaults that forward to the program state, the data tree and the core's services are
// the real thing; the others are least answers that the program must replace.
Procs LeastProcs()
{
    Procs p = kDefaults;
    p.acquiring = nullptr;
    p.currentLevel = nullptr;
    p.noReferenceSeries = nullptr;
    p.keyModifiers = nullptr;
    p.beep = nullptr;
    p.alert = nullptr;
    p.errorLine = nullptr;
    return p;
}
const Procs kLeast = LeastProcs();

// ---- helpers

bool Finite(double v) { return std::isfinite(v); }
// Clamps instead of failing: a negative slot reads entry 0 and one past the end reads the last
// entry, so the result can index the settings arrays.
int32_t Entry(int32_t slot) { return std::max(0, std::min(kSlots - 1, slot)); }

// The settings entry that scales a trace, as the trace table reads it when it draws: its own
// slot, or for a trace recorded with a leak trace that trace's slot.
int32_t ScalingEntry(TreeNode trace, int32_t slot) { return Entry(trace ? PulsTree::TraceSlot(trace) : slot); }

// The same for the current trace; the Y items show and set that entry.
int32_t CurrentEntry()
{
    // An empty slot gives a null trace, and the slot's own number is then used.
    return ScalingEntry(gProcs.traceInSlot ? gProcs.traceInSlot(gCurrent) : nullptr, gCurrent);
}

double TraceRange(TreeNode t) { return t ? Puls::trace(t)->YRange : 0; }
double TraceZero(TreeNode t) { return t ? Puls::trace(t)->ZeroOffset : 0; }

void RefreshItem(int32_t i) { ModDialog::RefreshItem(gDialog, i); }

void Check(int32_t item, bool on)
{
    // Before BuildMenu has run gMenu is 0, and the call does nothing.
    if (gMenu > 0 && item > 0)
        MenuTable::SetItemCheck(gMenu, item, on);
}

// ---- item formats and texts

void SetText(int32_t i, const char* text)
{
    // The dialog may be closed or its item missing, so both are tested under the registry lock,
    // and the text and its change marks are set while it is held.
    RegistryLock::Guard lock;
    if (gDialog.IsOpen && gDialog.Items && gDialog.Items[i]) {
        std::strncpy(gDialog.Items[i]->Text, text, sizeof gDialog.Items[i]->Text - 1);
        gDialog.Items[i]->ItemChanged = true;
        gDialog.Changed = true;
    }
}

void SetEnabled(int32_t i, bool on)
{
    RegistryLock::Guard lock;
    // An item already in the wanted state is left unmarked, so repeated calls cause no needless
    // updates.
    if (gDialog.IsOpen && gDialog.Items && gDialog.Items[i] && gDialog.Items[i]->Enabled != on) {
        gDialog.Items[i]->Enabled = on;
        gDialog.Items[i]->ItemChanged = true;
        gDialog.Changed = true;
    }
}

void OffsetFormat()
{
    if (V().fixedYScale) {
        SetItemNumber(gDialog, kYOffset, "", kEngineeringMode, kLongReal, 7, 6, 0, -kF, kF, 1, true, 0);
        return;
    }
    // Falls back to 1 when the scale is zero, negative or not a number, because the next line
    // divides by it.
    const double shown = gScaleShown > 0 ? gScaleShown : 1;
    // One step shifts the trace by 1% of the visible height in each of these modes. A manual
    // offset that is not frozen is in units of the full range, so it needs dividing by the gain:
    // at gain 4 the step is 0.0025. Frozen and automatic offsets already count in visible heights.
    const double step = V().freezeZeroLine || V().autoYScaling ? 0.01 : 0.01 / shown;
    SetItemNumber(gDialog, kYOffset, "", kEngineeringMode, kLongReal, 7, 6, step, -kF, kF, 2, false, 0);
}

void YFormats()
{
    if (V().fixedYScale) {
        SetItemNumber(gDialog, kYScale, "", kEngineeringMode, kLongReal, 7, 6, 0, -kF, kF, 1, true, 0);
        SetText(kYScaleT, "Max");
        SetText(kYOffsetT, "Min");
    } else {
        SetItemNumber(gDialog, kYScale, "", kEngineeringMode, kLongReal, 7, 6, 0.01, kMinScale, kF, 1, false, 0);
        SetText(kYScaleT, "Scale");
        SetText(kYOffsetT, "Offset");
    }
    // The offset item's format depends on the Y mode too, and its step on the gain, so it is
    // renewed along with the scale item.
    OffsetFormat();
    // A trace buffer that takes its scaling from a trace has no Y controls of its own.
    const bool own = gCurrent <= 32 || TrProperties::buffScale(gCurrent - 33) < 1;
    for (int32_t i : {kYScale, kYOffset, kResetY, kYCenter})
        SetEnabled(i, own);
}

void XFormats()
{
    // A fixed range holds X coordinates, which may be negative. Otherwise the items hold fractions
    // of the series duration, shown in percent and not below 0.
    if (V().fixedXWidth) {
        for (int32_t i : {kXmin, kXmax})
            SetItemNumber(gDialog, i, "", kEngineeringMode, kLongReal, 7, 6, 1e-6, -kF, kF, 1, true, 0);
        SetText(kXmaxT, "X-max");
        SetText(kXminT, "X-min");
    } else {
        for (int32_t i : {kXmin, kXmax})
            SetItemNumber(gDialog, i, "%", kFixedMode, kLongReal, 10, 1, 0.001, 0, kF, 100, false, 0);
        SetText(kXmaxT, "End");
        SetText(kXminT, "Start Time");
    }
}

// These two formats do not depend on a scaling mode, so setting them once in BindItems is enough.
void FixedFormats()
{
    SetItemNumber(gDialog, kDFilter, "Hz", kEngineeringMode, kLongReal, 6, 6, 1, 0, 200000, 1, true, 1);
    SetItemNumber(gDialog, kPage, "", kFixedMode, kLongReal, 7, 1, 0.1, 1, 10000, 1, false, 0);
}

// ---- show and store procedures

void ShowScale()
{
    const int32_t i = CurrentEntry();
    // Fixed scaling takes precedence over automatic, and manual gain is what remains. StoreScale
    // tests the modes in the same order; if the two differed, a value would be read from one array
    // and stored in another.
    gScaleShown = V().fixedYScale ? V().fixedYmax[i] : V().autoYScaling ? V().autoGain[i] : V().dispGain[i];
}

void ShowOffset()
{
    const int32_t i = CurrentEntry();
    gOffsetShown = V().fixedYScale ? V().fixedYmin[i] : V().autoYScaling ? V().autoOffset[i] : V().dispOffset[i];
}

// The filter belongs to the slot itself, not to the scaling entry, so a trace that shares its leak
// trace's scaling still has its own corner frequency.
void ShowFilter() { gFilterShown = V().digBandwidth[Entry(gCurrent)]; }

void ShowXRange()
{
    const int16_t changing = CurrentItem();
    // While the user changes one of the X items its value must not be overwritten from the
    // settings, which do not hold the new number yet.
    if (changing == kXmin || changing == kXmax)
        return;
    if (V().fixedXWidth) {
        gXmaxShown = V().fixedXmax;
        gXminShown = V().fixedXmin;
    } else {
        gXmaxShown = V().endTime;
        gXminShown = V().startTime;
    }
}

void StoreScale()
{
    // The fixed upper limit is stored as it is, even when zero or negative. A gain must be finite
    // and at least kMinScale, or the old one stays in force and nothing is redrawn.
    const int32_t i = CurrentEntry();
    if (V().fixedYScale)
        V().fixedYmax[i] = gScaleShown;
    else if (!(Finite(gScaleShown) && gScaleShown >= kMinScale))
        return;  // a scale is a divisor
    else if (V().autoYScaling)
        V().autoGain[i] = gScaleShown;
    else
        V().dispGain[i] = gScaleShown;
    // The offset's step is derived from the gain that was just changed.
    OffsetFormat();
    Redraw();
}

void StoreOffset()
{
    const int32_t i = CurrentEntry();
    if (V().fixedYScale)
        V().fixedYmin[i] = gOffsetShown;
    else if (V().autoYScaling)
        V().autoOffset[i] = gOffsetShown;
    else
        V().dispOffset[i] = gOffsetShown;
    Redraw();
}

void StoreFilter()
{
    V().digBandwidth[Entry(gCurrent)] = gFilterShown;
    Redraw();
}

void RefreshYItems()
{
    RefreshItem(kYScale);
    RefreshItem(kYOffset);
}

// ---- overlay rules

void OverlayRules()
{
    // Overlaying a series implies overlaying sweeps, which implies overlaying traces. The tests
    // run from the widest switch down, so that a series switch set alone reaches the trace switch
    // in one pass.
    Settings::Values& v = V();
    if (v.overlayAll)
        v.overlaySweeps = true;
    if (v.overlaySweeps)
        v.overlayTraces = true;
    if (gProcs.continuous() && !v.overlaySweeps)
        gProcs.clearDisplay();
    SyncMenuChecks();
    RefreshItem(kOverlSwp);
    RefreshItem(kOverlSer);
}

void OverlaySeriesItem() { OverlayRules(); }

void OverlaySweepsItem()
{
    // The series switch has to go off first, or OverlayRules would turn the sweeps switch straight
    // back on.
    if (!V().overlaySweeps)
        V().overlayAll = false;
    OverlayRules();
}

// ---- X range and pages

double Width(TreeNode series)
{
    // Fixed limits give the width directly and the series is not looked at; otherwise the width is
    // the shown fraction of its duration.
    if (V().fixedXWidth)
        return V().fixedXmax - V().fixedXmin;
    return (V().endTime - V().startTime) * gProcs.seriesDuration(series);
}

void XRangeChanged()
{
    Settings::Values& v = V();
    if (v.fixedXWidth) {
        v.fixedXmax = gXmaxShown;
        v.fixedXmin = gXminShown;
    } else {
        double end = gXmaxShown, start = gXminShown;
        // When the limits cross, the one being edited gives way. With a start of 0.5, an end
        // entered as 0.3 becomes 0.51; with an end of 0.6, a start entered as 0.8 becomes 0.59.
        if (end <= start) {
            if (CurrentItem() == kXmax)
                end = start + 0.01;
            else
                start = end - 0.01;
        }
        if (start < 0)
            start = 0;
        // Raising a negative start to 0 can meet the end again. With an end of 0 the start becomes
        // -0.01, then 0, and the end is moved to 0.01.
        if (start >= end)
            end = start + 0.01;
        v.startTime = gStartCopy = start;
        v.endTime = gEndCopy = end;
        gXminShown = start;
        gXmaxShown = end;
    }
    Redraw();
}

void ResetXItem()
{
    Settings::Values& v = V();
    if (v.fixedXWidth) {
        double lo = v.fixedXmin, hi = v.fixedXmax;
        // Works on local copies, so that cancelled or refused input leaves the stored limits
        // alone.
        if (gProcs.queryTwo("X-coords (Cancel = auto):", "X-min:", lo, "X-max:", hi)) {
            // An empty or reversed range would leave the page count without a width.
            if (!(Finite(lo) && Finite(hi) && hi > lo)) {
                gProcs.beep();
                return;
            }
            v.fixedXmin = lo;
            v.fixedXmax = hi;
        } else {
            // Cancel returns to the fractional range as it was last stored; it does not reset that
            // range to the whole series.
            v.fixedXWidth = false;
            XFormats();
            SyncMenuChecks();
        }
    } else {
        v.startTime = gStartCopy = 0;
        v.endTime = gEndCopy = 1;
    }
    gPage = 1;
    Redraw();
    RefreshRangeItems();
}

void PageStep(bool right, int32_t item)
{
    // With overlaid pages a step moves by a whole page, otherwise by a tenth of one, which scrolls
    // the trace.
    const double step = V().overlayPages ? 1.0 : 0.1;
    if (!right) {
        if (gPage == 1) {
            gProcs.beep();
            return;
        }
        gPage -= step;
    } else {
        // ClampPage returns true when there is nothing further to the right. It may also lower
        // gPage, so it has to run before the step is added.
        if (ClampPage()) {
            gProcs.beep();
            return;
        }
        gPage += step;
    }
    // A tenth taken from a page such as 1.05 would end below the first page.
    if (gPage < 1)
        gPage = 1;
    RefreshRangeItems();
    // Overlaid pages keep what is already drawn, so the display is cleared only when they are off.
    Refresh(!V().overlayPages, true);
    RefreshItem(item);
}

void PageLeft() { PageStep(false, kPageLeft); }
void PageRight() { PageStep(true, kPageRight); }

void PageChanged()
{
    if (gProcs.acquiring())
        return;
    // Pages count from the start of the data, so the window is first moved back to 0 with its
    // width kept.
    NormalizeXRange();
    RefreshRangeItems();
    if (gProcs.hasCurrentTrace()) {
        ClampPage();
        Redraw();
    }
}

// ---- Y procedures

void ResetYSlot(int32_t i)
{
    Settings::Values& v = V();
    if (v.fixedYScale) {
        TreeNode t = gProcs.traceInSlot(i);
        if (!t)
            return;
        // The recorded range shifted by the zero offset, which is also what manual scaling shows
        // at gain 1 and offset 0. A range of 10 with a zero offset of 2 gives -12 to 8.
        v.fixedYmax[i] = TraceRange(t) - TraceZero(t);
        v.fixedYmin[i] = -TraceRange(t) - TraceZero(t);
    } else if (v.autoYScaling) {
        v.autoGain[i] = 1;
        v.autoOffset[i] = 0;
    } else {
        v.dispGain[i] = 1;
        v.dispOffset[i] = 0;
    }
}

void ResetYAll()
{
    for (int32_t i = 0; i < kSlots; ++i)
        ResetYSlot(i);
    Redraw();
    RefreshYItems();
}

void ResetYItem()
{
    if ((gProcs.keyModifiers() & kModifierMask) == kAltKey) {
        ResetYAll();
        return;
    }
    // Uses the scaling entry rather than the slot number, so that the reset reaches the values the
    // Y items show.
    ResetYSlot(CurrentEntry());
    Redraw();
    RefreshYItems();
}

void CenterItem()
{
    // Continuous acquisition gets the first chance; only when it declines is the stored trace
    // centred here.
    if (gProcs.continuous() && gProcs.continuousCenter())
        return;
    if (!gProcs.hasCurrentTrace() || !gProcs.hasCurrentSweep())
        return;
    const bool all = (gProcs.keyModifiers() & kModifierMask) == kAltKey;
    // With Alt the loop covers slots 1 to 36 and skips hidden traces; without it just the current
    // slot is visited, whether shown or not.
    for (int32_t slot = all ? 1 : gCurrent; slot <= (all ? 36 : gCurrent); ++slot) {
        TreeNode t = gProcs.traceInSlot(slot);
        if (!t || (all && !TrProperties::IsTraceShown(slot)))
            continue;
        CenterTrace(t, gProcs.visibleMean(slot, 1.0), slot);
    }
    RefreshYItems();
    Redraw();
}

void AutoScale(bool series)
{
    if (gProcs.continuous() && gProcs.continuousScale())
        return;
    if (!gProcs.hasCurrentTrace() || !gProcs.hasCurrentSweep())
        return;
    TreeNode t = gProcs.traceInSlot(gCurrent);
    if (!t)
        return;
    const int32_t i = ScalingEntry(t, gCurrent);
    double m = 0, M = 0;
    // The whole series is searched only while nothing is being acquired. Without a usable range
    // the scaling stays as it is.
    if (!gProcs.visibleRange(series && !gProcs.acquiring(), m, M))
        return;
    // Reset here as well as in FitTrace, because FitTrace returns early for a flat trace and would
    // leave the automatic scaling untouched.
    V().autoGain[i] = 1;
    V().autoOffset[i] = 0;
    FitTrace(t, M, m, gCurrent);
    // Clearing the display also removes the overlaid sweeps, so the entire series has to be drawn
    // again and not just the current sweep.
    if (series && V().overlaySweeps) {
        gProcs.clearDisplay();
        gProcs.redrawSeries();
    } else {
        Redraw();
    }
}

void AutoSweepItem() { AutoScale(false); }
void AutoSeriesItem() { AutoScale(true); }

void WipeItem() { gProcs.resetAndRedraw(); }

void WindowItem()
{
    // The posted zoom must be in the settings before the show procedures read them, and the offset
    // format comes after the scale on which its step depends.
    ApplyPostedZoom();
    ShowScale();
    ShowOffset();
    OffsetFormat();
    ShowXRange();
    RefreshItem(kXmax);
    RefreshItem(kXmin);
    RefreshYItems();
    Redraw();
}

// ---- menu switches

enum MenuItem {
    // The numbers are 1-based positions in kMenuTexts, separators included, so both lists must be
    // changed together.
    mTraceProps = 1, mShowLeak, mSep1, mSubLeak, mSubZero, mSubRef, mSubTBuf, mSep2, mOvPages, mOvTraces,
    mOvSweeps, mOvSeries, mSep3, mAutoY, mFixedY, mFixedX, mFreeze, mSep4, mLabeling
};

const char* const kMenuTexts[] = {"Trace Properties", "Show Leak Traces", "-", "Subtract Leak Traces",
                                  "Subtract Zero Offset", "Subtract Ref. Series", "Subtract Trace Buffers", "-",
                                  "Overlay Pages", "Overlay Traces", "Overlay Sweeps", "Overlay Series", "-",
                                  "Auto Y-scale", "Fixed Y-scale", "Fixed X-width", "Freeze Zero Line", "-",
                                  "Labeling"};

void AutoYSwitch()
{
    // Automatic and fixed scaling exclude each other; whichever switch is used turns the other
    // mode off first.
    if (V().fixedYScale)
        V().fixedYScale = false;
    V().autoYScaling = !V().autoYScaling;
    YFormats();
    RefreshAll(gDialog);
}

void FixedYSwitch()
{
    Settings::Values& v = V();
    if (v.autoYScaling)
        AutoYSwitch();
    v.fixedYScale = !v.fixedYScale;
    for (int32_t i = 1; i <= 36; ++i) {
        TreeNode t = gProcs.traceInSlot(i);
        double lo = 0, hi = 0;
        if (!t || !gProcs.slotYRange(i, lo, hi))
            continue;
        // Switching on copies each slot's present range into the fixed limits, so the picture does
        // not jump.
        if (v.fixedYScale) {
            v.fixedYmin[i] = lo;
            v.fixedYmax[i] = hi;
            continue;
        }
        const double span = hi - lo;
        // Switching off turns the range back into a manual gain and offset. With a recorded range
        // of 10, no zero offset and limits 0 to 10, the gain is 20 / 10 = 2 and g is -0.5, stored
        // as -0.25 when the zero line is not frozen; SlotYRange then gives 0 to 10 again.
        const double gain = 2 * TraceRange(t) / span;
        // A flat or unknown range gives no gain: the slot keeps its manual scaling.
        if (!(Finite(gain) && gain >= kMinScale))
            continue;
        const double g = -0.5 * (hi + lo) / span;
        v.dispGain[i] = gain;
        v.dispOffset[i] = v.freezeZeroLine ? g : g / gain;
    }
    YFormats();
    RefreshAll(gDialog);
}

void FixedXSwitch()
{
    Settings::Values& v = V();
    v.fixedXWidth = !v.fixedXWidth;
    if (v.fixedXWidth) {
        double lo = 0, hi = 0;
        // Takes over what slot 1 shows, moved by the current X start. Without a valid range the
        // earlier fixed limits remain in use.
        if (gProcs.slotXRange(1, lo, hi) && Finite(lo) && Finite(hi) && hi > lo) {
            const double x0 = gProcs.currentXStart();
            v.fixedXmin = lo + x0;
            v.fixedXmax = hi + x0;
        }
    }
    XFormats();
    RefreshItem(kXmaxT);
    RefreshItem(kXminT);
    RefreshItem(kResetX);
    RefreshRangeItems();
    Redraw();
}

void FreezeSwitch()
{
    Settings::Values& v = V();
    v.freezeZeroLine = !v.freezeZeroLine;
    for (int32_t i = 0; i < kSlots; ++i) {
        const double g = v.dispGain[i];
        if (!(Finite(g) && g != 0))
            continue;  // no gain to convert with
        // Converts the offset so that the drawn range stays the same: at gain 4 an offset of 0.1
        // becomes 0.4 when frozen, and SlotYRange divides that by the gain again.
        v.dispOffset[i] = v.freezeZeroLine ? v.dispOffset[i] * g : v.dispOffset[i] / g;
    }
    OffsetFormat();
    RefreshItem(kYOffset);
}

void MenuHandler(int32_t item) { MenuChosen(item); }

// ---- the dialog

void DefineItems()
{
    // The table below is sized by kItems. An item added to the count without a row would be set up
    // from a zeroed entry with a null name.
    struct Def {
        int32_t item;
        int32_t kind;
        const char* name;
        const char* text;
    };
    // The reset buttons carry the letters the window's form gives them: the glue shows an item's
    // text on its button, and an empty one would leave the button blank.
    const Def defs[kItems] = {
        {kOsciWindow, kViewport, "OsciWindow", ""}, {kWipe, kButton, "Wipe", ""},
        {kOverlSer, kSwitch, "OverlSer", "Series"}, {kOverlSwp, kSwitch, "OverlSwp", "Sweeps"},
        {kDispTrace, kList, "DispTrace", ""},       {kDFilter, kDrag, "DFilter", ""},
        {kResetY, kButton, "ResetY", "R"},           {kYScale, kDrag, "YScale", ""},
        {kYScaleT, kLabel, "YScaleT", "Scale"},     {kYCenter, kButton, "YCenter", "Auto-Y-Center"},
        {kYOffset, kDrag, "YOffset", ""},           {kYOffsetT, kLabel, "YOffsetT", "Offset"},
        {kResetX, kButton, "ResetX", "R"},           {kAutoSweep, kButton, "AutoSweep", "Sweep"},
        {kAutoSeries, kButton, "AutoSeries", "Series"}, {kXmin, kDrag, "Xmin", ""},
        {kXmax, kDrag, "Xmax", ""},                 {kResetP, kButton, "ResetP", "R"},
        {kPageLeft, kButton, "PageLeft", ""},       {kPage, kDrag, "Page", ""},
        {kPageRight, kButton, "PageRight", ""},     {kXmaxT, kLabel, "XmaxT", "X-max"},
        {kXminT, kLabel, "XminT", "X-min"},         {kResetAllY, kButton, "ResetAllY", "A"},
    };
    for (const Def& d : defs)
        InitItem(gDialog, d.item, d.kind, d.name, d.kind != kLabel, d.text);
}

void DefineList()
{
    // The trace buffers' names arrive with the trace buffers; the window does not show it.
    ClearList(gDialog, kDispTrace, "");
}

// A close of the window hides the dialog, so that the next synchronisation leaves the window
// closed; "Windows_Oscilloscope" shows it again.
bool CloseQuery(bool)
{
    ModDialog::Hide(gDialog);
    return true;
}

void BindItems()
{
    Settings::Values& v = V();
    BindItem(gDialog, kOsciWindow, nullptr, &WindowItem, nullptr);
    BindItem(gDialog, kWipe, nullptr, &WipeItem, nullptr);
    // The two overlay switches are bound straight to the settings, so their handlers find the new
    // state already stored and only apply the overlay rules.
    BindItem(gDialog, kOverlSer, &v.overlayAll, &OverlaySeriesItem, nullptr);
    BindItem(gDialog, kOverlSwp, &v.overlaySweeps, &OverlaySweepsItem, nullptr);
    BindItem(gDialog, kDispTrace, nullptr, nullptr, nullptr);
    BindItem(gDialog, kDFilter, &gFilterShown, &StoreFilter, &ShowFilter);
    BindItem(gDialog, kResetY, nullptr, &ResetYItem, nullptr);
    BindItem(gDialog, kYScale, &gScaleShown, &StoreScale, &ShowScale);
    BindItem(gDialog, kYCenter, nullptr, &CenterItem, nullptr);
    BindItem(gDialog, kYOffset, &gOffsetShown, &StoreOffset, &ShowOffset);
    BindItem(gDialog, kResetX, nullptr, &ResetXItem, nullptr);
    BindItem(gDialog, kAutoSweep, nullptr, &AutoSweepItem, nullptr);
    BindItem(gDialog, kAutoSeries, nullptr, &AutoSeriesItem, nullptr);
    BindItem(gDialog, kXmin, &gXminShown, &XRangeChanged, &ShowXRange);
    BindItem(gDialog, kXmax, &gXmaxShown, &XRangeChanged, &ShowXRange);
    BindItem(gDialog, kResetP, nullptr, &ResetPage, nullptr);
    BindItem(gDialog, kPageLeft, nullptr, &PageLeft, nullptr);
    BindItem(gDialog, kPage, &gPage, &PageChanged, nullptr);
    BindItem(gDialog, kPageRight, nullptr, &PageRight, nullptr);
    BindItem(gDialog, kResetAllY, nullptr, &ResetYAll, nullptr);
    // The formats are set once all items are bound; the Y and X formats are set again later
    // whenever their mode changes.
    FixedFormats();
    YFormats();
    XFormats();
    SetHandlers(gDialog, nullptr, nullptr, nullptr, nullptr, &CloseQuery);
}

}  // namespace

// Gives write access to the live table, so the program can replace single entries;
// InstallDefaultProcs puts all the defaults back.
Procs& procs() { return gProcs; }
void InstallDefaultProcs() { gProcs = kDefaults; }
QG_LINK_TABLE_OVER("OsciWindow", &gProcs, &kLeast,
                   acquiring, continuous, continuousCenter, continuousScale, hasCurrentTrace, hasCurrentSweep,
                   sweepAllStored, currentLevel, clearDisplay, clearAll, redrawSweep, redrawSeries,
                   reloadCurrent, resetAndRedraw, seriesDuration, longestShownTrace, traceInSlot, slotYRange,
                   slotXRange, currentXStart, visibleRange, visibleMean, noReferenceSeries, keyModifiers,
                   beep, alert, errorLine, queryTwo);

double SaneGain(double g)
{
    // A value that is not finite becomes 1, while zero and negative gains are raised to kMinScale,
    // so the result can be divided by.
    if (!Finite(g))
        return 1;
    return std::max(kMinScale, std::min(kF, g));
}

void InitModule()
{
    // Later calls do nothing, and so do not reset the page and current slot of a window in use.
    if (gInitialised)
        return;
    gInitialised = true;
    ModDialog::InitModule();
    MenuTable::InitModule();
    Reset();
}

void Reset()
{
    gPage = 1;
    gEndCopy = 1;
    gStartCopy = 0;
    gCurrent = 1;
    gMenu = 0;
    ModDialog::Reset(gDialog);
    // Only the window's own state and the drawn slots are reset; the scaling kept in the settings
    // survives.
    gProcs.clearAll();
}

bool Open()
{
    if (!ModDialog::Init(gDialog, gItems, "Oscilloscope", "Oscilloscope", kItems))
        return false;
    if (!ModDialog::Open(gDialog, &DefineItems, &DefineList, false))
        return false;
    // Items can be bound only once the dialog is open, so a failure in either step above returns
    // before any binding.
    BindItems();
    // Gains are divisors: a stored 0 or a damaged value must not reach the formulas.
    for (int32_t i = 0; i < kSlots; ++i) {
        V().dispGain[i] = SaneGain(V().dispGain[i]);
        V().autoGain[i] = SaneGain(V().autoGain[i]);
    }
    NormalizeValues(gDialog);
    RefreshAll(gDialog);
    return true;
}

bool BuildMenu()
{
    MenuTable::NewMenu(gMenu, "Osci");
    // Having no menu is not an error: the window works without one, and the check marks are then
    // skipped.
    if (gMenu == 0)
        return true;
    for (const char* t : kMenuTexts)
        MenuTable::AppendItem(gMenu, t);
    for (int32_t i = 1; i <= int32_t(sizeof kMenuTexts / sizeof kMenuTexts[0]); ++i) {
        // Separators and the labelling entry get no handler here.
        if (kMenuTexts[i - 1][0] == '-' || i == mLabeling)
            continue;
        MenuTable::SetItemHandler(gMenu, i, &MenuHandler);
        // Trace Properties opens a window and has no state to tick; the other handled entries are
        // switches.
        if (i != mTraceProps)
            MenuTable::MakeCheckable(gMenu, i);
    }
    SyncMenuChecks();
    return true;
}

void Close() { ModDialog::Close(gDialog); }

::GraphicsWindow* GraphicsWindow()
{
    RegistryLock::Guard lock;
    // Gives null while the dialog is closed or has no viewport item, so callers need a fallback.
    if (!gDialog.IsOpen || !gDialog.Items || !gDialog.Items[kOsciWindow])
        return nullptr;
    return static_cast<::GraphicsWindow*>(gDialog.Items[kOsciWindow]->v.viewport.GraphWindow);
}

DialogRecType& Dialog() { return gDialog; }
int32_t Menu() { return gMenu; }

void SyncMenuChecks()
{
    if (gMenu <= 0)
        return;
    const Settings::Values& v = V();
    Check(mShowLeak, v.showLeak);
    Check(mSubLeak, v.subtractLeak);
    Check(mSubZero, v.subtractZero);
    Check(mSubRef, v.subRefSeries);
    Check(mSubTBuf, v.subTBuffers);
    Check(mOvPages, v.overlayPages);
    Check(mOvTraces, v.overlayTraces);
    Check(mOvSweeps, v.overlaySweeps);
    Check(mOvSeries, v.overlayAll);
    Check(mAutoY, v.autoYScaling);
    Check(mFixedY, v.fixedYScale);
    Check(mFixedX, v.fixedXWidth);
    Check(mFreeze, v.freezeZeroLine);
}

void MenuChosen(int32_t item)
{
    // Cases that leave by return have updated the check marks themselves, directly or through
    // OverlayRules, or have no state to show. Those that use break rely on the call at the end.
    Settings::Values& v = V();
    switch (item) {
    case mTraceProps: TrProperties::ShowWindow(); return;
    case mShowLeak: v.showLeak = !v.showLeak; break;
    case mSubLeak: v.subtractLeak = !v.subtractLeak; SyncMenuChecks(); Redraw(); return;
    case mSubZero: v.subtractZero = !v.subtractZero; SyncMenuChecks(); Redraw(); return;
    case mSubRef:
        // Switching off is always possible, but switching on needs a reference series; without one
        // the user is told and the setting stays off.
        if (v.subRefSeries)
            v.subRefSeries = false;
        else if (!gProcs.noReferenceSeries())
            v.subRefSeries = true;
        else
            gProcs.alert("No Reference Series selected for subtraction!");
        SyncMenuChecks();
        Redraw();
        return;
    case mSubTBuf: v.subTBuffers = !v.subTBuffers; SyncMenuChecks(); Redraw(); return;
    case mOvPages: v.overlayPages = !v.overlayPages; OverlayRules(); return;
    case mOvTraces:
        v.overlayTraces = !v.overlayTraces;
        // The wider overlays must be cleared too, as OverlayRules would otherwise set the trace
        // switch again.
        if (!v.overlayTraces)
            v.overlayAll = v.overlaySweeps = false;
        OverlayRules();
        return;
    case mOvSweeps:
        v.overlaySweeps = !v.overlaySweeps;
        if (!v.overlaySweeps)
            v.overlayAll = false;
        OverlayRules();
        return;
    case mOvSeries: v.overlayAll = !v.overlayAll; OverlayRules(); return;
    case mAutoY: AutoYSwitch(); SyncMenuChecks(); Redraw(); return;
    case mFixedY: FixedYSwitch(); SyncMenuChecks(); Redraw(); return;
    case mFixedX: FixedXSwitch(); SyncMenuChecks(); return;
    case mFreeze: FreezeSwitch(); SyncMenuChecks(); return;
    default: return;
    }
    SyncMenuChecks();
}

void ItemChanged(int32_t item, double value)
{
    struct Slot {
        int32_t item;
        double* shown;
        void (*proc)();
    };
    const Slot table[] = {{kDFilter, &gFilterShown, &StoreFilter}, {kYScale, &gScaleShown, &StoreScale},
                          {kYOffset, &gOffsetShown, &StoreOffset}, {kXmin, &gXminShown, &XRangeChanged},
                          {kXmax, &gXmaxShown, &XRangeChanged},    {kPage, &gPage, &PageChanged}};
    // The handlers ask which item is being changed: XRangeChanged uses it to decide which limit
    // gives way. The item is therefore made current for the call and the earlier one restored
    // afterwards.
    const int16_t before = CurrentItem();
    SetCurrentItem(int16_t(item));
    for (const Slot& s : table) {
        if (s.item == item) {
            *s.shown = value;
            s.proc();
        }
    }
    // Indexed by item number, with null for labels, lists and number items. The order must follow
    // the item constants.
    void (*const buttons[])() = {nullptr,      &WindowItem,   &WipeItem,       &OverlaySeriesItem,
                                 &OverlaySweepsItem, nullptr, nullptr,     &ResetYItem,
                                 nullptr,      nullptr,       &CenterItem,     nullptr,
                                 nullptr,      &ResetXItem,   &AutoSweepItem,  &AutoSeriesItem,
                                 nullptr,      nullptr,       &ResetPage,      &PageLeft,
                                 nullptr,      &PageRight,    nullptr,         nullptr,
                                 &ResetYAll};
    if (item >= 1 && item <= kItems && buttons[item]) {
        // The switch handlers read the setting, so the new state has to be stored before they are
        // called.
        if (item == kOverlSer)
            V().overlayAll = value != 0;
        if (item == kOverlSwp)
            V().overlaySweeps = value != 0;
        buttons[item]();
    }
    SetCurrentItem(before);
}

// ---- entries

void PostZoom(const ZoomSettings& z)
{
    // Merges zooms that arrive before the last one was applied. A new X range replaces the old,
    // and slots the new zoom does not mention keep theirs. Two gain factors for one slot multiply,
    // so 2 followed by 3 gives 6, while the offset is simply the latest. When the kinds differ,
    // the newer replaces the older.
    std::lock_guard<std::mutex> lock(gZoomMutex);
    if (!gZoomPending) {
        gZoom = z;
        gZoomPending = true;
        return;
    }
    if (z.hasX) {
        gZoom.hasX = true;
        gZoom.fixedX = z.fixedX;
        gZoom.x0 = z.x0;
        gZoom.x1 = z.x1;
    }
    for (int32_t j = 0; j < kSlots; ++j) {
        if (z.yKind[j] == ZoomSettings::kNone)
            continue;
        const bool compose = z.yKind[j] == ZoomSettings::kGainOffset && gZoom.yKind[j] == ZoomSettings::kGainOffset;
        gZoom.y0[j] = compose ? gZoom.y0[j] * z.y0[j] : z.y0[j];
        gZoom.y1[j] = z.y1[j];
        gZoom.yKind[j] = z.yKind[j];
    }
}

bool ApplyPostedZoom()
{
    ZoomSettings z;
    {
        // Copies the zoom out and releases the lock before touching the settings, so a thread that
        // posts a zoom waits only for the copy.
        std::lock_guard<std::mutex> lock(gZoomMutex);
        if (!gZoomPending)
            return false;
        z = gZoom;
        gZoomPending = false;
    }
    Settings::Values& v = V();
    // An empty, reversed or non-finite range is dropped without affecting the Y part of the same
    // zoom.
    if (z.hasX && Finite(z.x0) && Finite(z.x1) && z.x1 > z.x0) {
        if (z.fixedX) {
            v.fixedXmin = z.x0;
            v.fixedXmax = z.x1;
        } else {
            v.startTime = gStartCopy = z.x0;
            v.endTime = gEndCopy = z.x1;
        }
    }
    for (int32_t j = 0; j < kSlots; ++j) {
        if (z.yKind[j] == ZoomSettings::kFixedRange) {
            if (Finite(z.y0[j]) && Finite(z.y1[j]) && z.y1[j] > z.y0[j]) {
                v.fixedYmin[j] = z.y0[j];
                v.fixedYmax[j] = z.y1[j];
            }
        } else if (z.yKind[j] == ZoomSettings::kGainOffset) {
            if (!(Finite(z.y0[j]) && Finite(z.y1[j])))
                continue;
            // The posted factor is relative to the present gain: at gain 2 a factor of 3 gives 6.
            // The gain is updated first because a frozen offset is stored multiplied by the new
            // one.
            v.dispGain[j] = SaneGain(v.dispGain[j] * z.y0[j]);
            v.dispOffset[j] = v.freezeZeroLine ? z.y1[j] * v.dispGain[j] : z.y1[j];
        }
    }
    ShowXRange();
    ShowScale();
    ShowOffset();
    return true;
}

double TraceStartMean(TreeNode trace, double fraction)
{
    if (!trace)
        return 0;
    const Puls::TraceRec* r = Puls::trace(trace);
    const double dx = r->XInterval;
    if (!(Finite(dx) && dx > 0) || !(Finite(fraction) && fraction > 0))
        return 0;
    const float* samples = r->SampleBuffer;
    // Without samples of its own the record may use the slot's buffer, but only while that slot
    // still belongs to this trace; otherwise the mean would come from another trace's data.
    if (!samples && TraceTable::SlotTrace(r->TraceSlot) == trace)
        samples = TraceTable::Buffer(r->TraceSlot);
    const int64_t loaded = std::max<int64_t>(0, r->LoadedPoints);
    if (!samples || loaded == 0)
        return 0;
    double xMin = 0, xMax = 0;
    TraceTable::GetXRange(r->TraceSlot, xMin, xMax);
    // Converts the left edge of the display to an index into the loaded points. With an edge at
    // 0.2, an interval of 0.001 and a first loaded point of 50, this is 200 - 50 = 150.
    const double from = xMin / dx - double(r->LoadedFirst);
    const double span = fraction * (xMax - xMin) / dx;
    if (!Finite(from) || !Finite(span))
        return 0;
    const int64_t first = std::max<int64_t>(0, int64_t(std::max(from, -1.0)));
    // The span is limited to the loaded count before the conversion, since a huge double does not
    // fit an integer.
    const int64_t last = std::min<int64_t>(loaded, first + int64_t(std::min(span, double(loaded))));
    double sum = 0;
    int64_t used = 0;
    for (int64_t k = first; k < last; ++k) {
        // Points that are not finite are left out of both sum and count, since a single one would
        // spoil the mean. If none remain the result is 0.
        if (std::isfinite(samples[k])) {
            sum += samples[k];
            ++used;
        }
    }
    return used > 0 ? sum / double(used) : 0;
}

int32_t CurrentTrace() { return gCurrent; }

void SetCurrentTrace(int32_t slot)
{
    // Numbers below 1 select slot 1 and those too large the last entry. The Y items are then set
    // up anew, because a trace buffer may have no controls of its own.
    gCurrent = Entry(slot < 1 ? 1 : slot);
    YFormats();
    ShowScale();
    ShowOffset();
    ShowFilter();
    RefreshItem(kYScale);
    RefreshItem(kYOffset);
    RefreshItem(kDFilter);
}

double XScaleFactor() { return gPage; }
// Anything below 1 or not finite selects the first page.
void SetXScaleFactor(double page) { gPage = Finite(page) && page >= 1 ? page : 1; }

void NormalizeXRange()
{
    Settings::Values& v = V();
    if (v.fixedXWidth) {
        // The width is taken before the start is cleared, so 0.25 to 0.75 becomes 0 to 0.5.
        v.fixedXmax -= v.fixedXmin;
        v.fixedXmin = 0;
    } else {
        v.endTime -= v.startTime;
        v.startTime = 0;
        gStartCopy = v.startTime;
        gEndCopy = v.endTime;
    }
    if (gPage < 1)
        gPage = 1;
}

void RefreshRangeItems()
{
    RefreshItem(kPage);
    const int16_t changing = CurrentItem();
    if (changing != kXmin && changing != kXmax) {
        ShowXRange();
        RefreshItem(kXmax);
        RefreshItem(kXmin);
    }
}

void GetXRange(double& a, double& b)
{
    // The unit depends on the mode: X coordinates with a fixed width, otherwise fractions of the
    // series duration. SetXRange expects the same unit and stores it without checks or a redraw.
    a = V().fixedXWidth ? V().fixedXmin : V().startTime;
    b = V().fixedXWidth ? V().fixedXmax : V().endTime;
}

void SetXRange(double a, double b)
{
    if (V().fixedXWidth) {
        V().fixedXmin = a;
        V().fixedXmax = b;
    } else {
        V().startTime = a;
        V().endTime = b;
    }
}

void DisplayXRange(TreeNode series, double& xMin, double& xMax)
{
    const Settings::Values& v = V();
    double w, s;
    if (v.fixedXWidth) {
        w = v.fixedXmax - v.fixedXmin;
        s = v.fixedXmin;
    } else if (!series) {
        w = 1;
        s = 0;
    } else {
        const double d = gProcs.seriesDuration(series);
        w = (v.endTime - v.startTime) * d;
        s = v.startTime * d;
    }
    // Moves the window right by the pages before the current one. A duration of 2 with fractions 0
    // to 0.5 has a width of 1, so page 3 covers 2 to 3.
    s += (gPage - 1) * w;
    xMin = s;
    xMax = s + w;
    if (!v.fixedXWidth) {
        if (xMin < 0)
            xMin = 0;
        // A series without a duration has no width and would leave an empty range; it gets 0 to 1
        // instead.
        if (xMin >= xMax)
            xMax = 1;
    }
}

double PageCount(TreeNode series)
{
    const double w = Width(series);
    // The number of page widths in the longest shown trace, not rounded: 2.5 long at a width of 1
    // gives 2.5 pages. A zero width makes the quotient infinite or undefined, which the next line
    // turns into 0.
    const double count = gProcs.longestShownTrace() / w;
    return Finite(count) && w > 0 ? count : 0;  // no width: no pages to step through
}

bool ClampPage()
{
    // True means that no page follows, or that there is no trace. With 2.5 pages, page 2 gives
    // false, while page 3 is pulled back to 2.5 and gives true.
    if (!gProcs.hasCurrentTrace())
        return true;
    const double count = PageCount(nullptr);
    if (count > gPage)
        return false;
    gPage = std::max(1.0, count);
    return true;
}

void ResetPage()
{
    NormalizeXRange();
    gPage = 1;
    RefreshRangeItems();
    Redraw();
}

bool SlotYRange(int32_t slot, double R, double Z, double m, double M, double curMin, double curMax,
                double& yMin, double& yMax)
{
    const Settings::Values& v = V();
    const int32_t i = Entry(slot);
    if (v.autoYScaling) {
        const double ag = SaneGain(v.autoGain[i]), ao = v.autoOffset[i];
        const double b = std::fabs(M - m);
        // Narrows the trace's extent around its middle by the gain. For 0 to 10 at gain 2 and no
        // offset, e is 2.5, which leaves 2.5 to 7.5; the 2% margin h of 0.1 then widens it to 2.4
        // to 7.6.
        const double e = b * (1 - 1 / ag) * 0.5;
        const double top = M - e - b * ao / ag;
        const double bottom = m + e - b * ao / ag;
        const double h = 0.02 * std::fabs(top - bottom);
        if (!Finite(bottom) || !Finite(top))
            return false;
        // If the current range already encloses the new one by no more than the margin it is kept,
        // so small changes do not rescale the display. False leaves yMin and yMax unset.
        if (bottom >= curMin && bottom <= curMin + h && top >= curMax - h && top <= curMax)
            return false;
        yMin = bottom - h;
        yMax = top + h;
        return true;
    }
    if (v.fixedYScale) {
        yMin = v.fixedYmin[i];
        yMax = v.fixedYmax[i];
        return true;
    }
    const double g = SaneGain(v.dispGain[i]), o = v.dispOffset[i];
    // A frozen offset is divided by the gain and thus counts in visible heights. With R = 10, Z =
    // 0, gain 2 and offset 0.1, the range is -6 to 4 when frozen and -7 to 3 when not.
    const double e = v.freezeZeroLine ? o * 2 * R / g : o * 2 * R;
    yMax = (R - Z) / g - e;
    yMin = (-R - Z) / g - e;
    return true;
}

double VisibleMean(TreeNode trace, double fraction, double xMin, double xMax)
{
    if (!trace)
        return 0;
    const Puls::TraceRec* t = Puls::trace(trace);
    const float* samples = t->SampleBuffer;
    if (!samples || !(t->XInterval > 0))
        return 0;
    const double firstIndex = t->XStart / t->XInterval;
    // Turns the X limits into indexes relative to the trace's first sample, which are then cut to
    // the points present.
    int64_t first = int64_t(xMin / t->XInterval) - int64_t(firstIndex);
    int64_t last = int64_t(xMax / t->XInterval) - int64_t(firstIndex);
    first = std::max<int64_t>(0, first);
    last = std::min<int64_t>(t->LoadedPoints > 0 ? t->LoadedPoints : t->DataPoints, last);
    // Averages only the leading part of the visible points. The fraction must not exceed 1, as the
    // end is not limited again after this.
    const int64_t n = int64_t(fraction * double(last - first));
    if (n <= 0)
        return 0;
    double sum = 0;
    int64_t used = 0;
    for (int64_t k = first; k < first + n; ++k) {
        if (std::isfinite(samples[k])) {
            sum += samples[k];
            ++used;
        }
    }
    return used > 0 ? sum / double(used) : 0;
}

void CenterTraceR(double R, double m, double M, double y, int32_t slot)
{
    Settings::Values& v = V();
    const int32_t i = Entry(slot);
    if (!Finite(y))
        return;
    if (v.autoYScaling) {
        const double ao = 0.5 * ((M + m) * 0.5 - y) / (M - m);
        if (!Finite(ao))
            return;  // a flat trace has nothing to centre by
        v.autoOffset[i] = ao;
    } else if (v.fixedYScale) {
        // Shifts both limits by the same amount, so the span is kept: centring 0 to 10 on 7 gives
        // 2 to 12.
        const double d = y - 0.5 * (v.fixedYmin[i] + v.fixedYmax[i]);
        v.fixedYmin[i] += d;
        v.fixedYmax[i] += d;
    } else {
        // For a trace without a zero offset this puts y in the middle: y = 5 with R = 10 gives
        // -0.25, which SlotYRange turns into a shift of 5. A range of zero gives no finite offset,
        // and the old one stays.
        const double o = -0.5 * y / R;
        if (!Finite(o))
            return;
        v.dispOffset[i] = v.freezeZeroLine ? o * v.dispGain[i] : o;
    }
    RefreshYItems();
}

void CenterTrace(TreeNode trace, double y, int32_t slot)
{
    if (!trace)
        return;
    const Puls::TraceRec* t = Puls::trace(trace);
    // The scaling entry is looked up here, so callers pass the plain slot number.
    CenterTraceR(t->YRange, t->YMin, t->YMax, y, ScalingEntry(trace, slot));
}

void FitTraceR(double R, double M, double m, int32_t slot)
{
    Settings::Values& v = V();
    const int32_t i = Entry(slot);
    // Leaves 5% of the extent free above and below. For 0 to 10 with R = 10 the range is -0.5 to
    // 10.5, f is 11, the gain about 1.82 and the unfrozen offset -0.25.
    const double e = 0.05 * (M - m);
    const double f = (M + e) - (m - e);
    const double gain = 2 * R / f;
    const double g = -0.5 * ((M + e) + (m - e)) / f;
    // A flat trace (or one without a range) gives an infinite gain: keep the old scaling.
    if (!(Finite(gain) && Finite(g) && gain >= kMinScale && f > 0))
        return;
    // All three Y modes are set to the same fit, so the trace stays fitted when the user changes
    // the mode afterwards.
    v.autoGain[i] = 1;
    v.autoOffset[i] = 0;
    v.dispGain[i] = gain;
    v.dispOffset[i] = v.freezeZeroLine ? g : g / gain;
    v.fixedYmax[i] = M + e;
    v.fixedYmin[i] = m - e;
    RefreshYItems();
}

// The maximum comes before the minimum in the arguments, unlike in the range queries; a reversed
// pair fails the test in FitTraceR and changes nothing.
void FitTrace(TreeNode trace, double yMax, double yMin, int32_t slot)
{
    if (trace)
        FitTraceR(Puls::trace(trace)->YRange, yMax, yMin, ScalingEntry(trace, slot));
}

void SetBandwidth(TreeNode trace, double factor)
{
    if (!trace)
        return;
    const Puls::TraceRec* t = Puls::trace(trace);
    // The factor is the corner frequency times the sampling interval: 0.1 at an interval of 0.0001
    // s gives 1000 Hz. An interval of zero gives no finite result, and the stored value is kept.
    const double bw = factor / t->XInterval;
    if (Finite(bw))
        V().digBandwidth[Entry(t->TraceSlot)] = bw;
    RefreshItem(kDFilter);
}

void Redraw() { Refresh(true, true); }

void Refresh(bool clearDisplay, bool resetSlots)
{
    Settings::Values& v = V();
    for (int32_t k = 0; k < 4; ++k) {
        // Trace buffers that take their scaling from a slot get a fresh copy of all its Y settings
        // before anything is drawn, so they follow each change of it. The buffers use entries 33
        // to 36.
        const int32_t n = TrProperties::buffScale(k);
        if (n <= 0 || n >= kSlots)
            continue;
        const int32_t b = 33 + k;
        v.fixedYmin[b] = v.fixedYmin[n];
        v.fixedYmax[b] = v.fixedYmax[n];
        v.dispGain[b] = v.dispGain[n];
        v.dispOffset[b] = v.dispOffset[n];
        v.autoGain[b] = v.autoGain[n];
        v.autoOffset[b] = v.autoOffset[n];
    }
    // During acquisition a clearing refresh ends here, with no stored sweep drawn and the range
    // items left as they are.
    if (gProcs.acquiring() && clearDisplay) {
        gProcs.clearDisplay();
        return;
    }
    if (resetSlots)
        gProcs.clearAll();
    if (clearDisplay)
        gProcs.clearDisplay();
    if (gProcs.hasCurrentSweep() && gProcs.currentLevel() < 4) {
        // A completely stored sweep is drawn as a whole; otherwise only the current trace, if
        // there is one, is loaded again.
        if (gProcs.sweepAllStored())
            gProcs.redrawSweep();
        else if (gProcs.hasCurrentTrace())
            gProcs.reloadCurrent();
    }
    RefreshRangeItems();
}

bool SubtractLeak() { return V().subtractLeak; }
bool SubtractZeroOffset() { return V().subtractZero; }
bool SubtractRefSeries() { return V().subRefSeries; }
bool SubtractTraceBuffers() { return V().subTBuffers; }
bool OverlayTraces() { return V().overlayTraces; }
bool OverlaySweeps() { return V().overlaySweeps; }
bool OverlaySeries() { return V().overlayAll; }
bool OverlayPages() { return V().overlayPages; }
bool FixedXWidth() { return V().fixedXWidth; }
// These setters change the setting alone: they do not apply the overlay rules, update the menu's
// check marks or redraw.
void SetSubtractLeak(bool on) { V().subtractLeak = on; }
void SetOverlayTraces(bool on) { V().overlayTraces = on; }
void SetOverlaySweeps(bool on) { V().overlaySweeps = on; }
void SetOverlaySeries(bool on) { V().overlayAll = on; }
void SetOverlayPages(bool on) { V().overlayPages = on; }
void SetFixedXWidth(bool on) { V().fixedXWidth = on; }

void SetSubtractZeroOffset(bool on)
{
    V().subtractZero = on;
    SyncMenuChecks();
}

void DisableRefSeries()
{
    gProcs.errorLine("## Subtraction of Reference Series disabled for continuous acquisition! ##");
    V().subRefSeries = false;
    SyncMenuChecks();
}

void DisableTraceBuffers()
{
    gProcs.errorLine("## Subtraction of Trace Buffers disabled for continuous acquisition! ##");
    V().subTBuffers = false;
    SyncMenuChecks();
}

// There is room for one saved state, so a second save before RestoreOverlays replaces the first.
void SaveOverlays()
{
    gSaved[0] = V().overlayTraces;
    gSaved[1] = V().overlaySweeps;
    gSaved[2] = V().overlayAll;
    gSaved[3] = V().overlayPages;
}

void SetOverlays(bool traces, bool sweeps, bool series, bool pages)
{
    // Takes the four switches as given, without the overlay rules, so that a saved combination
    // comes back exactly.
    V().overlayTraces = traces;
    V().overlaySweeps = sweeps;
    V().overlayAll = series;
    V().overlayPages = pages;
    SyncMenuChecks();
}

// If nothing was saved before, this turns all four overlays off.
void RestoreOverlays() { SetOverlays(gSaved[0], gSaved[1], gSaved[2], gSaved[3]); }

}  // namespace OsciWindow

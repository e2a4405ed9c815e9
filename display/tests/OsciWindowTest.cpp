// The oscilloscope's core module against recomputations of its rules: Y formulas, fitting
// and centring, the X range items, pages, overlay rules, resets, the item formats, and the
// refusals that keep divisors away from zero.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "base/MenuTable.h"
#include "base/ModDialog.h"
#include "display/OsciWindow.h"
#include "trees/RecordingRecords.h"
#include "settings/Settings.h"

// A named namespace keeps the using-directive below from reaching the files batched after this one.
namespace osci_window_test {
namespace {

using namespace OsciWindow;

// What the replaced procs answer and what they record. The lambdas in SetUp() capture nothing, so
// they reach their data through the one global below.
struct Calls {
    // Bit mask as the tests use it: 8 is Alt, 2 is Shift.
    uint8_t modifiers = 0;
    int beeps = 0;
    std::string alert;
    bool haveTrace = false;
    // Length of the longest trace in the unit of the X range; 3 with a page width of 1 makes three
    // pages.
    double longest = 0;
    // False plays the Cancel button of the two-value query.
    bool queryOk = false;
    double queryLo = 0, queryHi = 0;
    int clears = 0;
};
Calls gCalls;

// Runs the module on its settings and procs alone. Both are shared by the whole process, so
// SetUp() brings them to a known state and TearDown() puts the default procs back.
class OsciWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gCalls = Calls();
        Settings::SetDefaults(true);
        InitModule();
        // Must precede the replacements below, which it would otherwise undo. A proc not replaced
        // keeps its default.
        InstallDefaultProcs();
        Procs& p = procs();
        p.acquiring = [] { return false; };
        p.keyModifiers = [] { return gCalls.modifiers; };
        p.beep = [] { ++gCalls.beeps; };
        p.alert = [](const char* t) { gCalls.alert = t; };
        p.hasCurrentTrace = [] { return gCalls.haveTrace; };
        p.longestShownTrace = [] { return gCalls.longest; };
        p.noReferenceSeries = [] { return true; };
        p.clearDisplay = [] { ++gCalls.clears; };
        // Fills both values even when it returns false, so a caller that ignored the result would
        // take over numbers from a cancelled query.
        p.queryTwo = [](const char*, const char*, double& lo, const char*, double& hi) {
            lo = gCalls.queryLo;
            hi = gCalls.queryHi;
            return gCalls.queryOk;
        };
        Reset();
        // The menu is cleared before BuildMenu() enters its items, so that numbering starts from 1
        // again.
        MenuTable::ResetModule();
        ASSERT_TRUE(Open());
        ASSERT_TRUE(BuildMenu());
    }
    void TearDown() override
    {
        Close();
        Reset();
        // Also removes the procs a single test put in, such as one that returns the address of its
        // own trace record.
        InstallDefaultProcs();
    }
    Settings::Values& v() { return Settings::values(); }
    // Items are numbered from 1, as the k constants are; the index is not checked.
    ModDialog::ItemRecType& item(int i) { return *Dialog().Items[i]; }
    bool checked(const char* text) { return MenuTable::ItemChecked(Menu(), itemOf(text)); }
    // Turns a menu text into its item number. Separators count as items: "Subtract Leak Traces" is
    // 4, after the "-" at 3, and "Freeze Zero Line" is 17. An unknown text gives 0. A new menu
    // entry needs its place in the array and a higher loop bound.
    static int itemOf(const char* text)
    {
        static const char* const order[] = {"Trace Properties", "Show Leak Traces", "-", "Subtract Leak Traces",
                                            "Subtract Zero Offset", "Subtract Ref. Series", "Subtract Trace Buffers",
                                            "-", "Overlay Pages", "Overlay Traces", "Overlay Sweeps",
                                            "Overlay Series", "-", "Auto Y-scale", "Fixed Y-scale", "Fixed X-width",
                                            "Freeze Zero Line", "-", "Labeling"};
        for (int i = 0; i < 19; ++i)
            if (std::strcmp(order[i], text) == 0)
                return i + 1;
        return 0;
    }
};

// ---- Y formulas

struct YCase {
    const char* name;
    // At most one of autoY and fixedY is set in a row; with both off the manual formula applies.
    bool autoY, fixedY, frozen;
    double gain, offset, R, Z;
};

// Worked for R 10, Z 1, gain 2 and offset 0.1. With a frozen zero line the shift is 0.1 * 20 / 2 =
// 1 and the range is -6.5 to 3.5; without it the shift is 0.1 * 20 = 2 and the range is -7.5 to
// 2.5.
TEST_F(OsciWindowTest, ManualAndFixedYRanges)
{
    const YCase cases[] = {
        {"manual, frozen zero", false, false, true, 2.0, 0.1, 10, 1},
        {"manual, not frozen", false, false, false, 2.0, 0.1, 10, 1},
        {"manual, full range", false, false, true, 1.0, 0.0, 5, 0},
        {"fixed", false, true, true, 2.0, 0.1, 10, 1},
    };
    for (const YCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings outlive a row, so each row writes all of them. The fixed limits are set for
        // the manual rows too, where -7 and 9 would show up if the wrong branch ran.
        v().autoYScaling = c.autoY;
        v().fixedYScale = c.fixedY;
        v().freezeZeroLine = c.frozen;
        v().dispGain[3] = c.gain;
        v().dispOffset[3] = c.offset;
        v().fixedYmin[3] = -7;
        v().fixedYmax[3] = 9;
        double lo = 0, hi = 0;
        ASSERT_TRUE(SlotYRange(3, c.R, c.Z, 0, 0, 0, 0, lo, hi));
        if (c.fixedY) {
            EXPECT_EQ(lo, -7);
            EXPECT_EQ(hi, 9);
            continue;
        }
        // Frozen, the offset is a share of the range shown, so the gain divides it; otherwise it
        // is a share of the full range 2 * R.
        const double e = c.frozen ? c.offset * 2 * c.R / c.gain : c.offset * 2 * c.R;
        EXPECT_DOUBLE_EQ(hi, (c.R - c.Z) / c.gain - e);
        EXPECT_DOUBLE_EQ(lo, (-c.R - c.Z) / c.gain - e);
    }
    // Gain 1 and offset 0 show the trace's whole range.
    double lo = 0, hi = 0;
    // The last row left fixed Y switched on.
    v().fixedYScale = false;
    v().dispGain[5] = 1;
    v().dispOffset[5] = 0;
    SlotYRange(5, 10, 0, 0, 0, 0, 0, lo, hi);
    EXPECT_EQ(lo, -10);
    EXPECT_EQ(hi, 10);
}

TEST_F(OsciWindowTest, AutomaticYKeepsItsRangeWithinTheTwoPercentMargin)
{
    v().autoYScaling = true;
    v().autoGain[2] = 2;
    v().autoOffset[2] = 0.1;
    const double m = -1, M = 3;
    // The data span b is 4, and gain 2 cuts e = 1 off at each end. The offset then moves both ends
    // down by 4 * 0.1 / 2 = 0.2, which leaves -0.2 to 1.8.
    const double b = std::fabs(M - m), e = b * (1 - 1 / 2.0) * 0.5;
    const double top = M - e - b * 0.1 / 2, bottom = m + e - b * 0.1 / 2;
    // Two percent of the span 2 is 0.04, so the new range is -0.24 to 1.84. An old range of -0.22
    // to 1.82 is close enough to be kept; one that starts at -0.28 is not.
    const double h = 0.02 * std::fabs(top - bottom);
    double lo = 0, hi = 0;
    // The pair -100 and 100 is the range the slot has now, far enough away to force a new one.
    ASSERT_TRUE(SlotYRange(2, 10, 0, m, M, -100, 100, lo, hi));
    EXPECT_DOUBLE_EQ(lo, bottom - h);
    EXPECT_DOUBLE_EQ(hi, top + h);
    // Inside the margin at both ends: the slot keeps its range.
    EXPECT_FALSE(SlotYRange(2, 10, 0, m, M, bottom - h / 2, top + h / 2, lo, hi));
    // Outside it at one end: a new range.
    EXPECT_TRUE(SlotYRange(2, 10, 0, m, M, bottom - 2 * h, top + h / 2, lo, hi));
    // No data range: nothing to scale by.
    EXPECT_FALSE(SlotYRange(2, 10, 0, m, NAN, -100, 100, lo, hi));
}

// ---- fitting and centring

TEST_F(OsciWindowTest, FitTraceAndCenterTrace)
{
    for (bool frozen : {true, false}) {
        SCOPED_TRACE(frozen);
        v().freezeZeroLine = frozen;
        // Set again in each pass, because fitting puts the automatic pair back to 1 and 0.
        v().autoGain[4] = 3;
        v().autoOffset[4] = 0.5;
        const double R = 10, M = 2, m = -1;
        // Takes the maximum before the minimum; CenterTraceR() below takes them the other way
        // round.
        FitTraceR(R, M, m, 4);
        // The margin is 0.05 * 3 = 0.15 at each end, so the trace is to fill -1.15 to 2.15, a span
        // of 3.3. The gain is 20 / 3.3, about 6.06.
        const double e = 0.05 * (M - m), f = (M + e) - (m - e), gain = 2 * R / f;
        // About -0.152 with a frozen zero line and -0.025 without. Put into the manual range
        // formula with Z 0, either one gives back -1.15 to 2.15.
        const double g = -0.5 * ((M + e) + (m - e)) / f;
        EXPECT_DOUBLE_EQ(v().dispGain[4], gain);
        EXPECT_DOUBLE_EQ(v().dispOffset[4], frozen ? g : g / gain);
        // Fitting stores the same limits for fixed Y, so both modes show the same range.
        EXPECT_DOUBLE_EQ(v().fixedYmax[4], M + e);
        EXPECT_DOUBLE_EQ(v().fixedYmin[4], m - e);
        EXPECT_EQ(v().autoGain[4], 1);
        EXPECT_EQ(v().autoOffset[4], 0);

        // Manual: the offset puts y on the zero line.
        v().dispGain[4] = 4;
        // For y = 3 the offset is -0.6 when frozen and -0.15 when not. In the manual formula with
        // Z 0 both move the middle of the range to 3: 0.6 * 20 / 4 and 0.15 * 20.
        CenterTraceR(R, m, M, 3, 4);
        EXPECT_DOUBLE_EQ(v().dispOffset[4], frozen ? -0.5 * 3 / R * 4 : -0.5 * 3 / R);
    }
    v().fixedYScale = true;
    v().fixedYmin[6] = 0;
    v().fixedYmax[6] = 4;
    // Fixed Y keeps the width and moves the limits: 0 to 4 is 4 wide, so around 5 it becomes 3 to
    // 7. The data range is passed as 0, 0 and plays no part.
    CenterTraceR(10, 0, 0, 5, 6);
    EXPECT_EQ(v().fixedYmin[6], 3);
    EXPECT_EQ(v().fixedYmax[6], 7);
    v().fixedYScale = false;
    v().autoYScaling = true;
    CenterTraceR(10, -1, 3, 0, 6);
    // Automatic Y stores a share of the data span: half the distance from y = 0 to the data's
    // middle 1, over the span 4, gives 0.125.
    EXPECT_DOUBLE_EQ(v().autoOffset[6], 0.5 * ((3 + -1) * 0.5 - 0) / 4);
}

// Each case here would put a zero into a division, or store a gain that later divides by zero. The
// rule is to keep the old values rather than write an infinite or undefined one.
TEST_F(OsciWindowTest, FlatTracesAndZeroGainsLeaveTheScalingAlone)
{
    v().dispGain[7] = 2;
    v().dispOffset[7] = 0.25;
    FitTraceR(10, 1.5, 1.5, 7);  // flat
    FitTraceR(0, 2, 1, 7);       // no range value
    EXPECT_EQ(v().dispGain[7], 2);
    EXPECT_EQ(v().dispOffset[7], 0.25);
    v().autoYScaling = true;
    v().autoOffset[7] = 0.125;
    // The automatic offset divides by the data span, which is 0 here.
    CenterTraceR(10, 1.5, 1.5, 1.5, 7);
    EXPECT_EQ(v().autoOffset[7], 0.125);

    // The frozen-zero toggle skips a slot without a gain; gains read as 0 are raised.
    v().autoYScaling = false;
    v().dispGain[8] = 0;
    // The toggle converts each offset between its two meanings by way of the gain; with gain 0
    // there is nothing to convert with, so 0.5 has to stay.
    v().dispOffset[8] = 0.5;
    MenuChosen(itemOf("Freeze Zero Line"));
    EXPECT_EQ(v().dispOffset[8], 0.5);
    EXPECT_GT(SaneGain(0), 0);
    EXPECT_EQ(SaneGain(NAN), 1);
    v().dispGain[9] = 0;
    v().autoGain[9] = -3;
    // Opening the module again is what repairs the stored gains, both the zero and the negative
    // one.
    Close();
    ASSERT_TRUE(Open());
    EXPECT_GT(v().dispGain[9], 0);
    EXPECT_GT(v().autoGain[9], 0);

    // Switching fixed Y off with a flat display range keeps the manual scaling.
    static Puls::TraceRec trace{};
    trace.YRange = 10;
    // The record is static, so a lambda without captures may return its address.
    procs().traceInSlot = [](int32_t s) -> TreeNode { return s == 1 ? &trace : nullptr; };
    procs().slotYRange = [](int32_t, double& lo, double& hi) {
        // Equal limits give a span of 0; a manual gain derived from it would be infinite.
        lo = hi = 2;
        return true;
    };
    v().fixedYScale = true;
    v().dispGain[1] = 3;
    MenuChosen(itemOf("Fixed Y-scale"));
    EXPECT_FALSE(v().fixedYScale);
    EXPECT_EQ(v().dispGain[1], 3);
}

// ---- X range and pages

TEST_F(OsciWindowTest, AutomaticXKeepsTheStartBeforeTheEnd)
{
    // Start and end are fractions of the sweep. An end set to 0.40 before the start 0.5 becomes
    // 0.51, and a start set to 0.50 past the end 0.4 becomes 0.39: the edited value is held 0.01
    // away from the other. A negative start becomes 0. The last row shows that a valid range
    // narrower than 0.01 is left as it is.
    struct Case {
        double start, end;
        int item;
        double value, wantStart, wantEnd;
    } cases[] = {
        {0.5, 0.9, kXmax, 0.40, 0.50, 0.51},
        {0.1, 0.4, kXmin, 0.50, 0.39, 0.40},
        {0.1, 0.4, kXmin, -0.2, 0.0, 0.40},
        {0.2, 0.4, kXmax, 0.7, 0.2, 0.7},
        {0.0, 0.005, kXmin, 0.0, 0.0, 0.005},
    };
    for (const Case& c : cases) {
        v().startTime = c.start;
        v().endTime = c.end;
        RefreshRangeItems();  // the items show the range before the user types
        ItemChanged(c.item, c.value);
        // Compared with a tolerance, since results such as 0.4 - 0.01 are not exact in binary.
        EXPECT_NEAR(v().startTime, c.wantStart, 1e-12) << c.item << " " << c.value;
        EXPECT_NEAR(v().endTime, c.wantEnd, 1e-12) << c.item << " " << c.value;
    }
}

TEST_F(OsciWindowTest, PagesStepByWholePagesOnlyWhenOverlaid)
{
    v().fixedXWidth = true;
    v().fixedXmin = 0;
    v().fixedXmax = 1;
    gCalls.haveTrace = true;
    // The page count is 3 / (1 - 0) = 3, the upper bound of the scale factor in all the steps
    // below.
    gCalls.longest = 3;  // three pages
    // Already on the first page, so it beeps and the factor stays 1.
    ItemChanged(kPageLeft, 0);
    EXPECT_EQ(gCalls.beeps, 1);
    EXPECT_EQ(XScaleFactor(), 1);

    v().overlayPages = true;
    ItemChanged(kPageRight, 0);
    EXPECT_EQ(XScaleFactor(), 2);
    ItemChanged(kPageRight, 0);
    EXPECT_EQ(XScaleFactor(), 3);
    ItemChanged(kPageRight, 0);
    // The third step to the right finds no fourth page: it beeps and stays.
    EXPECT_EQ(XScaleFactor(), 3);
    EXPECT_EQ(gCalls.beeps, 2);

    v().overlayPages = false;
    ResetPage();
    ItemChanged(kPageRight, 0);
    // Without overlaid pages a step is a tenth of a page.
    EXPECT_NEAR(XScaleFactor(), 1.1, 1e-12);
    // Twenty steps lead from 1 to 3, so 41 in all run well past the end. The exact comparison
    // afterwards holds because the factor is set to the limit and not summed up to it.
    for (int k = 0; k < 40; ++k)
        ItemChanged(kPageRight, 0);
    EXPECT_EQ(XScaleFactor(), 3);  // stops at the page count

    // The display range of a page follows it.
    double lo = 0, hi = 0;
    // Page 2 of width 1 starts one width after the fixed minimum 0.
    SetXScaleFactor(2);
    DisplayXRange(nullptr, lo, hi);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 2);
}

TEST_F(OsciWindowTest, ResetXRefusesAnEmptyOrReversedRange)
{
    v().fixedXWidth = true;
    v().fixedXmin = 0;
    v().fixedXmax = 2;
    gCalls.queryOk = true;
    // An upper value equal to the lower one, then one below it. Each is refused with a beep, and
    // the limits 0 and 2 stay.
    for (double hi : {5.0, 4.0}) {
        gCalls.queryLo = 5;
        gCalls.queryHi = hi;
        ItemChanged(kResetX, 0);
        EXPECT_EQ(v().fixedXmin, 0);
        EXPECT_EQ(v().fixedXmax, 2);
    }
    EXPECT_EQ(gCalls.beeps, 2);
    gCalls.queryLo = 1;
    gCalls.queryHi = 3;
    ItemChanged(kResetX, 0);
    EXPECT_EQ(v().fixedXmin, 1);
    EXPECT_EQ(v().fixedXmax, 3);
    // An accepted range also goes back to the first page.
    EXPECT_EQ(XScaleFactor(), 1);
    gCalls.queryOk = false;  // Cancel: automatic X
    ItemChanged(kResetX, 0);
    EXPECT_FALSE(v().fixedXWidth);
    EXPECT_STREQ(item(kXmaxT).Text, "End");
    EXPECT_STREQ(item(kXminT).Text, "Start Time");
    EXPECT_STREQ(item(kXmax).Unit, "%");
}

// ---- switches

TEST_F(OsciWindowTest, OverlaySwitchRules)
{
    // The three switches form a chain: series needs sweeps, and sweeps need traces. Switching one
    // on switches on those it needs; switching one off takes along those that need it.
    v().overlayTraces = v().overlaySweeps = v().overlayAll = false;
    MenuChosen(itemOf("Overlay Series"));
    EXPECT_TRUE(v().overlayAll);
    EXPECT_TRUE(v().overlaySweeps);
    EXPECT_TRUE(v().overlayTraces);
    EXPECT_TRUE(checked("Overlay Sweeps"));
    MenuChosen(itemOf("Overlay Traces"));
    EXPECT_FALSE(v().overlayTraces);
    EXPECT_FALSE(v().overlaySweeps);
    EXPECT_FALSE(v().overlayAll);
    EXPECT_FALSE(checked("Overlay Series"));
    // The sweeps switch of the window clears overlay series when it goes off.
    v().overlayAll = v().overlaySweeps = v().overlayTraces = true;
    // Sweeps go off and take series along, while traces, lower in the chain, stay on.
    ItemChanged(kOverlSwp, 0);
    EXPECT_FALSE(v().overlayAll);
    EXPECT_TRUE(v().overlayTraces);

    // Keeps traces on with series, sweeps and pages off. It has to come before SetOverlays(),
    // whose last argument is the pages switch.
    SaveOverlays();
    SetOverlays(false, false, false, true);
    EXPECT_TRUE(checked("Overlay Pages"));
    RestoreOverlays();
    EXPECT_TRUE(v().overlayTraces);
    EXPECT_FALSE(v().overlayPages);
}

TEST_F(OsciWindowTest, ReferenceSeriesNeedsOneSelected)
{
    // SetUp() answers that there is no reference series, so the switch stays off and the alert
    // says why.
    MenuChosen(itemOf("Subtract Ref. Series"));
    EXPECT_FALSE(v().subRefSeries);
    EXPECT_EQ(gCalls.alert, "No Reference Series selected for subtraction!");
    procs().noReferenceSeries = [] { return false; };
    MenuChosen(itemOf("Subtract Ref. Series"));
    EXPECT_TRUE(v().subRefSeries);
    EXPECT_TRUE(checked("Subtract Ref. Series"));
}

TEST_F(OsciWindowTest, ResetYWithAltResetsEveryEntry)
{
    for (int i = 0; i < kSlots; ++i) {
        v().dispGain[i] = 5;
        v().dispOffset[i] = 1;
    }
    // Plain Reset Y works on the current entry alone, so entry 4 keeps its 5.
    SetCurrentTrace(3);
    ItemChanged(kResetY, 0);
    EXPECT_EQ(v().dispGain[3], 1);
    EXPECT_EQ(v().dispGain[4], 5);
    gCalls.modifiers = 8;  // Alt
    ItemChanged(kResetY, 0);
    for (int i = 0; i < kSlots; ++i) {
        EXPECT_EQ(v().dispGain[i], 1) << i;
        EXPECT_EQ(v().dispOffset[i], 0) << i;
    }
    // The mask is 10, which an equality test with 8 rejects. The reset then touches the current
    // entry 3 and leaves entry 0 at 5.
    gCalls.modifiers = 8 | 2;  // Alt with Shift is not Alt alone
    v().dispGain[0] = 5;
    ItemChanged(kResetY, 0);
    EXPECT_EQ(v().dispGain[0], 5);
    // Under automatic Y the reset goes to the automatic gains.
    v().autoYScaling = true;
    v().autoGain[36] = 4;
    ItemChanged(kResetAllY, 0);
    EXPECT_EQ(v().autoGain[36], 1);
}

// ---- the dialog

TEST_F(OsciWindowTest, TheTwentyFourItemsAndTheirFormats)
{
    const char* names[kItems] = {"OsciWindow", "Wipe", "OverlSer", "OverlSwp", "DispTrace", "DFilter",
                                 "ResetY", "YScale", "YScaleT", "YCenter", "YOffset", "YOffsetT",
                                 "ResetX", "AutoSweep", "AutoSeries", "Xmin", "Xmax", "ResetP",
                                 "PageLeft", "Page", "PageRight", "XmaxT", "XminT", "ResetAllY"};
    // Runs parallel to the names, one kind per item. Kind 6 marks the four text items ending in T,
    // the ones a macro can't address.
    const int kinds[kItems] = {12, 1, 2, 2, 11, 9, 1, 9, 6, 1, 9, 6, 1, 1, 1, 9, 9, 1, 1, 9, 1, 6, 6, 1};
    EXPECT_EQ(Dialog().ItemCount, kItems);
    EXPECT_STREQ(Dialog().Name, "Oscilloscope");
    for (int i = 1; i <= kItems; ++i) {
        SCOPED_TRACE(names[i - 1]);
        EXPECT_EQ(std::string(item(i).ItemName), std::string("Oscilloscope_") + names[i - 1]);
        EXPECT_EQ(item(i).ItemKind, kinds[i - 1]);
        EXPECT_EQ(bool(item(i).MacroEnabled), kinds[i - 1] != 6);
    }
    EXPECT_STREQ(item(kYCenter).Text, "Auto-Y-Center");

    struct Format {
        int item;
        const char* unit;
        int mode, length, digits;
        double step, lo, hi, factor;
        bool accel;
        int zero;
    };
    // The bound used in the rows that have no tighter limit.
    const double F = 3.402823466385288e38;
    auto expectFormat = [&](const Format& f) {
        SCOPED_TRACE(f.item);
        const ModDialog::ItemRecType& r = item(f.item);
        EXPECT_STREQ(r.Unit, f.unit);
        EXPECT_EQ(r.NumberMode, f.mode);
        // The item stores one more than the length given in the table, so 7 becomes 8.
        EXPECT_EQ(r.TotalLength, f.length + 1);
        EXPECT_EQ(r.Digits, f.digits);
        EXPECT_DOUBLE_EQ(r.v.drag.StepSize, f.step);
        EXPECT_DOUBLE_EQ(r.v.drag.Minimum, f.lo);
        EXPECT_DOUBLE_EQ(r.v.drag.Maximum, f.hi);
        // The factor turns the stored value into the shown one: with 100 and "%", a stored 0.4
        // reads as 40 %.
        EXPECT_DOUBLE_EQ(r.GuiScaler, f.factor);
        EXPECT_EQ(r.v.drag.Acceleration != 0, f.accel);
        EXPECT_EQ(r.ZeroMode, f.zero);
    };
    // Factory modes: manual Y with frozen zero line, automatic X.
    for (const Format& f : {Format{kDFilter, "Hz", 3, 6, 6, 1, 0, 200000, 1, true, 1},
                            Format{kPage, "", 1, 7, 1, 0.1, 1, 10000, 1, false, 0},
                            Format{kYScale, "", 3, 7, 6, 0.01, 1e-32, F, 1, false, 0},
                            Format{kYOffset, "", 3, 7, 6, 0.01, -F, F, 2, false, 0},
                            Format{kXmin, "%", 1, 10, 1, 0.001, 0, F, 100, false, 0},
                            Format{kXmax, "%", 1, 10, 1, 0.001, 0, F, 100, false, 0}})
        expectFormat(f);
    EXPECT_STREQ(item(kYScaleT).Text, "Scale");

    // With fixed Y the two Y items hold the limits themselves and not a gain and an offset. They
    // may then be negative, and their texts change to Max and Min.
    MenuChosen(itemOf("Fixed Y-scale"));
    MenuChosen(itemOf("Fixed X-width"));
    for (const Format& f : {Format{kYScale, "", 3, 7, 6, 0, -F, F, 1, true, 0},
                            Format{kYOffset, "", 3, 7, 6, 0, -F, F, 1, true, 0},
                            Format{kXmin, "", 3, 7, 6, 1e-6, -F, F, 1, true, 0}})
        expectFormat(f);
    EXPECT_STREQ(item(kYScaleT).Text, "Max");
    EXPECT_STREQ(item(kYOffsetT).Text, "Min");
    EXPECT_STREQ(item(kXmaxT).Text, "X-max");

    // Without the frozen zero line the offset steps by 0.01 / the shown scale.
    MenuChosen(itemOf("Fixed Y-scale"));
    // Set after fixed Y went off, as that switch may compute a new manual gain. The step then is
    // 0.01 / 4 = 0.0025.
    v().dispGain[1] = 4;
    SetCurrentTrace(1);
    MenuChosen(itemOf("Freeze Zero Line"));
    EXPECT_DOUBLE_EQ(item(kYOffset).v.drag.StepSize, 0.01 / 4);
}

}  // namespace
}  // namespace osci_window_test

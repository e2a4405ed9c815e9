/*
 * Answers questions about a function code from constant tables and a few comparisons. Traits is
 * the centre: it finds the row whose code list holds the code and spreads that row's bit mask over
 * the bools of FunctionTraits, and Kind and IsCurve build on it. Texts come from OnlTree, with a
 * table of overrides for the buttons. Nothing here changes at run time, so the calls need no
 * order; the one write goes into a table the caller passes to FunctionTypeName. A code's place is
 * stated twice, in the group arrays and in TabOf, and the two have to agree.
 */
#include "analysis/online/FunctionCatalogue.h"

#include "app/IOFiles.h"
#include "trees/OnlTree.h"

#include <initializer_list>

namespace FunctionCatalogue {

namespace {

// One bit per bool of FunctionTraits, in the same order. A new flag needs its bit here, its field
// in the struct and its line in FromFlags; without the last it is silently lost.
enum Flag : uint32_t {
    CrossingMode = 1u << 0,
    Cursors = 1u << 1,
    CursorAdjust = 1u << 2,
    Fit = 1u << 3,
    BaselineMode = 1u << 4,
    AutoBounds = 1u << 5,
    TraceY = 1u << 6,
    Constant = 1u << 7,
    PercentThreshold = 1u << 8,
    IntegerInput = 1u << 9,
    AmplitudeTrace = 1u << 10,
    XScaling = 1u << 11,
    OperandA = 1u << 12,
    OperandB = 1u << 13,
    SegmentOffsetX = 1u << 14,
    SegmentOffsetY = 1u << 15,
    InputIndex = 1u << 16,
};

// The list only refers to its numbers. Rows of the static table keep them for the whole run; a row
// built inside a function and returned would not.
struct TraitRow {
    std::initializer_list<int> codes;  // a pair {a, -b} stands for the run a..b
    FunctionKind kind;
    uint32_t flags;
};

// The three masks below each serve two rows of the table, so a change to one reaches all the codes
// of both rows.
constexpr uint32_t kExtreme = Cursors | CursorAdjust | Fit | BaselineMode | AutoBounds | TraceY | SegmentOffsetY;
constexpr uint32_t kThreshold =
    CrossingMode | Cursors | CursorAdjust | TraceY | Constant | IntegerInput | SegmentOffsetY | InputIndex;
// No CursorAdjust here, unlike the two masks above.
constexpr uint32_t kKinetics = Cursors | TraceY | SegmentOffsetY;

// Codes not listed have the reset entry: a value function with a Y trace.
const TraitRow kTraitRows[] = {
    {{0, -3, 19, 20, 24, 27, 52, 60, 61, 64, 108, -115}, ValueFunction, 0},
    {{4, -6, 26, 54, 116}, ValueFunction, TraceY | SegmentOffsetX},
    {{7, -9, 14, 75, 76}, ValueFunction, kExtreme},
    {{10, 12}, ValueFunction, Cursors | CursorAdjust | TraceY | SegmentOffsetY},
    {{11, 15, 16}, ValueFunction, Cursors | CursorAdjust | BaselineMode | TraceY | SegmentOffsetY},
    {{13, 102, 105}, ValueFunction, Cursors | CursorAdjust | TraceY | XScaling | SegmentOffsetY},
    {{25, 39, -47, 70, 78}, TraceFunction, Cursors | TraceY | SegmentOffsetY},
    {{28}, ValueFunction, Constant | InputIndex},
    {{29, -32, 65}, ValueFunction, OperandA | OperandB},
    {{33, -38, 73, 74}, ValueFunction, OperandB},
    {{48, 49}, SpectrumFunction, TraceY},
    {{50}, HistogramFunction, Cursors | TraceY | SegmentOffsetY},
    {{51}, HistogramFunction, TraceY | IntegerInput},
    {{53, 103, 104}, ValueFunction, kExtreme | AmplitudeTrace},
    {{66}, ValueFunction, Cursors | CursorAdjust | TraceY | IntegerInput | AmplitudeTrace | SegmentOffsetY},
    {{77, 99}, ValueFunction, kThreshold},
    {{79}, ValueFunction, kThreshold | AmplitudeTrace},
    {{84}, ValueFunction, TraceY | SegmentOffsetY},
    {{85, -88}, ValueFunction, kKinetics},
    {{89, -95}, ValueFunction, kKinetics | Constant | PercentThreshold},
    {{98}, ValueFunction, TraceY | Constant | InputIndex},
};

// Walks the list remembering the number before, which is the lower end when a negative one
// follows. Code 110 in {..., 108, -115} fails against 108, then passes 108 <= 110 <= 115. A
// negative entry must directly follow its lower end: in {4, -6, -9} the last one would take -6 as
// its start and match everything from 0 to 9. Zero cannot be an upper end, since it has no
// negative form.
bool RowHas(const TraitRow& row, int code)
{
    int previous = -1;
    for (int c : row.codes) {
        if (c < 0 ? (code >= previous && code <= -c) : code == c)
            return true;
        previous = c;
    }
    return false;
}

// Each masked value converts to bool by a test for nonzero, so high bits such as InputIndex (bit
// 16) are not cut off.
FunctionTraits FromFlags(FunctionKind kind, uint32_t f)
{
    FunctionTraits t{};
    t.kind = kind;
    t.usesCrossingMode = f & CrossingMode;
    t.usesCursors = f & Cursors;
    t.usesCursorAdjust = f & CursorAdjust;
    t.usesFit = f & Fit;
    t.usesBaselineMode = f & BaselineMode;
    t.allowsAutoBounds = f & AutoBounds;
    t.usesTraceY = f & TraceY;
    t.usesConstant = f & Constant;
    t.usesPercentThreshold = f & PercentThreshold;
    t.usesIntegerInput = f & IntegerInput;
    t.usesAmplitudeTrace = f & AmplitudeTrace;
    t.usesXScaling = f & XScaling;
    t.usesOperandA = f & OperandA;
    t.usesOperandB = f & OperandB;
    t.usesSegmentOffsetX = f & SegmentOffsetX;
    t.usesSegmentOffsetY = f & SegmentOffsetY;
    t.usesInputIndex = f & InputIndex;
    return t;
}

// ---- the picker's layout ----

const int kTiming[] = {0, 52, 2, 24, 3};
// The order in these arrays is the order of the buttons from top to bottom, not that of the codes.
const int kStimProperties[] = {4, 5, 54, 26, 6, 116};
const int kMeasure[] = {7, 8, 9, 53, 103, 104, 14, 76, 75, 77, 79, 99, 10, 12, 11, 15, 16, 66, 13, 102, 105, 98};
const int kLockIn[] = {21, 22, 23, 67, 68, 107};
const int kApAnalysis[] = {84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95};
const int kTraceParams[] = {83, 17, 18, 57, 58, 59, 117, 55, 56, 62, 71, 63, 72, 106};
const int kSweepParams[] = {60, 61, 64, 19, 20, 108, 109, 110, 111, 112, 113, 114, 115};
const int kMath[] = {27, 28, 29, 30, 31, 32, 65, 33, 34, 35, 73, 36, 37, 38, 74};
// These codes get buttons like the others; the dialog builds their group box and then hides it as
// a whole.
const int kScanning[] = {80, 81, 82, 96, 97, 100, 101};
// Has to hold exactly the codes for which TabOf answers 1. Otherwise the dialog would open a tab
// that does not show the checked button. The same goes for kPower with 2 and kHistogram with 3.
const int kTrace[] = {39, 78, 40, 41, 42, 43, 44, 45, 46, 70, 47, 25};
const int kPower[] = {48, 49};
const int kHistogram[] = {50, 51};

// A macro because sizeof must see the array itself; passed to a function it would be a pointer and
// the count would be wrong.
#define QG_GROUP(object, title, codes, tab, column, hidden) \
    {object, title, codes, int(sizeof(codes) / sizeof(codes[0])), tab, column, hidden}
// Groups of one tab and column must stand next to each other: the dialog starts a new column
// whenever the number changes, so LockIn and AP Analysis share column 2 only because they are
// neighbours. The tab number also indexes the dialog's tab titles and must stay within 0..3. The
// dialog looks for "groupBox_3" and "secmGroup" by name.
const Group kGroups[] = {
    QG_GROUP("groupBox", " Timing ", kTiming, 0, 0, false),
    QG_GROUP("groupBox_2", " Stim. Properties ", kStimProperties, 0, 0, false),
    QG_GROUP("groupBox_3", "Measure ", kMeasure, 0, 1, false),
    QG_GROUP("groupBox_4", "LockIn", kLockIn, 0, 2, false),
    QG_GROUP("AP_Group", " AP Analysis ", kApAnalysis, 0, 2, false),
    QG_GROUP("traceParamGroup", "Trace Parameters", kTraceParams, 0, 3, false),
    QG_GROUP("groupBox_7", " Sweep Parameters", kSweepParams, 0, 3, false),
    QG_GROUP("groupBox_8", " Math ", kMath, 0, 4, false),
    QG_GROUP("secmGroup", "Sondarix", kScanning, 0, 5, true),
    QG_GROUP("groupBox_9", " Trace ", kTrace, 1, 0, false),
    QG_GROUP("groupBox_10", "Power Spectra", kPower, 2, 0, false),
    QG_GROUP("groupBox_11", "Histogram", kHistogram, 3, 0, false),
};
#undef QG_GROUP

// Button texts where they differ from the code's name.
struct LabelRow {
    int code;
    const char* label;
};
// These texts affect only the buttons; FunctionTypeName keeps the name from OnlTree.
const LabelRow kLabels[] = {
    {5, "Duration"}, {15, "Anodic Q"}, {16, "Cathodic Q"}, {17, "C-slow"}, {18, "R-series"}, {19, "User 1"},
    {20, "User 2"}, {26, "Abs. Seg. Time"}, {29, "a + b"}, {30, "a - b"}, {31, "a * b"}, {32, "a / b"},
    {33, "abs"}, {34, "log"}, {35, "sqrt"}, {36, "1/a"}, {37, "1/log"}, {38, "1/sqrt"},
    {41, "1 / ( trace )"}, {42, "1 / ( Q )"}, {43, "ln ( trace )"}, {45, "log ( trace )"}, {46, "log ( Q )"},
    {47, "Trace x-axis (time)"}, {48, "log( Frequency )"}, {50, "Histogram Ampl"}, {54, "Rel. Seg. Time"},
    {57, "Rs-value"}, {58, "Leak Comp."}, {59, "M-conductance"}, {61, "Pip. Pressure"}, {62, "Pip. Solution"},
    {63, "Bath Solution"}, {64, "Digital-In"}, {65, "a in b"}, {71, "Pip. Sol. Value"}, {72, "Bath Sol. Value"},
    {73, "arctan"}, {74, "1/arctan"}, {78, "Equation"}, {79, "Threshold Ampl."}, {80, "X-position"},
    {81, "Y-position"}, {82, "Z-position"}, {86, "Time to AP Ampl"}, {87, "Repol Ampl"},
    {88, "Time to Repol Ampl"}, {96, "Matrix-X"}, {97, "Matrix-Y"}, {98, "Y(x): y at pos = x"},
    {99, "Thres. Crossings"}, {100, "3D_X"}, {101, "3D_Y"}, {107, "LockIn Amplitude"}, {108, "User 3"},
    {109, "User 4"}, {110, "User 5"}, {111, "User 6"}, {112, "User 7"}, {113, "User 8"}, {114, "User 9"},
    {115, "User 10"}, {116, "Stim. Freq."},
};

// The gate before any lookup by code: 0 to 117 pass, negative codes do not.
bool Valid(int code) { return code >= 0 && code < kCodes; }

}  // namespace

QString FunctionTypeName(int code, FunctionTraits* table)
{
    if (!Valid(code))
        return QStringLiteral("invalid function index. Please contact YELM.");
    // Written before the test for the unassigned code, so entry 69 of the table is filled as well.
    if (table)
        table[code] = Traits(code);
    if (code == kUnassigned)
        return QStringLiteral("Unknown Function Type: %1").arg(code);
    return QString::fromLatin1(OnlTree::functionName(code));
}

FunctionTraits Traits(int code)
{
    // Code 69 stands in no row, so an invalid code such as 200 ends at the default below: a value
    // function with a Y trace.
    if (!Valid(code))
        code = kUnassigned;
    // No code stands in two rows, so the order of the rows does not matter. Code 41 falls into the
    // run 39..47 and becomes a trace function with cursors, Y trace and Y segment offset.
    for (const TraitRow& row : kTraitRows)
        if (RowHas(row, code))
            return FromFlags(row.kind, row.flags);
    return FromFlags(ValueFunction, TraceY);
}

FunctionKind Kind(int code) { return FunctionKind(Traits(code).kind); }

// Invalid codes count as values, because they take the traits of code 69.
bool IsCurve(int code) { return Kind(code) != ValueFunction; }

QString ButtonLabel(int code)
{
    // Codes 1 and 69 are in none of the group arrays.
    if (!Valid(code) || code == 1 || code == kUnassigned)
        return QString();
    for (const LabelRow& row : kLabels)
        if (row.code == code)
            return QString::fromLatin1(row.label);
    return QString::fromLatin1(OnlTree::functionName(code));
}

// Also answers 0 for codes without a button and for invalid ones, so the result can always be used
// as a tab index.
int TabOf(int code)
{
    if (code == 25 || (code >= 39 && code <= 47) || code == 70 || code == 78)
        return 1;
    if (code == 48 || code == 49)
        return 2;
    if (code == 50 || code == 51)
        return 3;
    return 0;
}

// The table is static: the caller must not free it and may keep the pointer.
const Group* Groups(int& count)
{
    count = int(sizeof kGroups / sizeof kGroups[0]);
    return kGroups;
}

// Checks neither the code nor whether the page exists; the dialog copes with a missing file. The
// folder is joined without a separator, so appDir() has to end in one.
QString HelpPagePath(int code)
{
    return IOFiles::appDir() + QStringLiteral("Help/Analysis/Functions/page_%1.htm").arg(code);
}

}  // namespace FunctionCatalogue

// The function catalogue over every byte a function record can hold: names and button texts,
// the traits the editor reads, and codes that no table may be indexed with.
#include "analysis/online/FunctionCatalogue.h"

#include "acquisition/AnalysisStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

using namespace FunctionCatalogue;

// One row per code, in code order: the index in kExpected is the code and the field `code` repeats
// it, so a row put in the wrong place is caught. An empty label is what a code without a button
// gives, such as 1 and 69.
struct NameRow {
    int code;
    const char* name;
    const char* label;
};

// As the catalogue lists them; "%1" stands for the code.
const NameRow kExpected[] = {
    {0, "Sweep Count", "Sweep Count"},
    {1, "Time", ""},
    {2, "Timer Time", "Timer Time"},
    {3, "Real Time", "Real Time"},
    {4, "Amplitude", "Amplitude"},
    {5, "Segment Duration", "Duration"},
    {6, "Scan Rate", "Scan Rate"},
    {7, "Extremum", "Extremum"},
    {8, "Maximum", "Maximum"},
    {9, "Minimum", "Minimum"},
    {10, "Mean", "Mean"},
    {11, "Integral", "Integral"},
    {12, "Variance", "Variance"},
    {13, "Slope", "Slope"},
    {14, "Time to Extremum", "Time to Extremum"},
    {15, "Anodic Charge", "Anodic Q"},
    {16, "Cathodic Charge", "Cathodic Q"},
    {17, "C-Slow", "C-slow"},
    {18, "R-Series", "R-series"},
    {19, "User Parameter 1", "User 1"},
    {20, "User Parameter 2", "User 2"},
    {21, "LockIn CM", "LockIn CM"},
    {22, "LockIn GM", "LockIn GM"},
    {23, "LockIn GS", "LockIn GS"},
    {24, "Series Time", "Series Time"},
    {25, "Stimulus", "Stimulus"},
    {26, "Absolute Segment Time", "Abs. Seg. Time"},
    {27, "Equation", "Equation"},
    {28, "Constant", "Constant"},
    {29, "A + B", "a + b"},
    {30, "A - B", "a - b"},
    {31, "A * B", "a * b"},
    {32, "A / B", "a / b"},
    {33, "ABS( A )", "abs"},
    {34, "Log( A )", "log"},
    {35, "SQR( A )", "sqrt"},
    {36, "1 / A", "1/a"},
    {37, "1 / Log( A )", "1/log"},
    {38, "1 / SQR( A )", "1/sqrt"},
    {39, "Trace", "Trace"},
    {40, "Q = Integral", "Q = Integral"},
    {41, "1 / Trace", "1 / ( trace )"},
    {42, "1 / Q", "1 / ( Q )"},
    {43, "ln( Trace )", "ln ( trace )"},
    {44, "ln ( Q )", "ln ( Q )"},
    {45, "log( Trace )", "log ( trace )"},
    {46, "log( Q )", "log ( Q )"},
    {47, "Trace X Axis (Time)", "Trace x-axis (time)"},
    {48, "log(Frequency)", "log( Frequency )"},
    {49, "Density", "Density"},
    {50, "Histogram Amplitude", "Histogram Ampl"},
    {51, "Histogram Bins", "Histogram Bins"},
    {52, "Analysis Index", "Analysis Index"},
    {53, "Extr. Amplitude", "Extr. Amplitude"},
    {54, "Relative Segment Time", "Rel. Seg. Time"},
    {55, "Cell Potential", "Cell Potential"},
    {56, "Seal Resistance", "Seal Resistance"},
    {57, "Rs Value", "Rs-value"},
    {58, "Leak Conductance", "Leak Comp."},
    {59, "Membrane Conductance", "M-conductance"},
    {60, "Temperature", "Temperature"},
    {61, "Pipette Pressure", "Pip. Pressure"},
    {62, "Internal Solution", "Pip. Solution"},
    {63, "External Solution", "Bath Solution"},
    {64, "Digital In", "Digital-In"},
    {65, "A in B", "a in b"},
    {66, "Reversal", "Reversal"},
    {67, "LockIn Phase", "LockIn Phase"},
    {68, "LockIn Frequency", "LockIn Frequency"},
    {69, "Unknown Function Type: %1", ""},
    {70, "dt = Differential", "dt = Differential"},
    {71, "Internal Solution Index", "Pip. Sol. Value"},
    {72, "External Solution Index", "Bath Sol. Value"},
    {73, "ArcTan( A )", "arctan"},
    {74, "1 / ArcTan( A )", "1/arctan"},
    {75, "Time to Minimum", "Time to Minimum"},
    {76, "Time to Maximum", "Time to Maximum"},
    {77, "Time to Threshold", "Time to Threshold"},
    {78, "Trace Equation", "Equation"},
    {79, "Threshold Amplitude", "Threshold Ampl."},
    {80, "X Position", "X-position"},
    {81, "Y Position", "Y-position"},
    {82, "Z Position", "Z-position"},
    {83, "Trace Count", "Trace Count"},
    {84, "Baseline", "Baseline"},
    {85, "AP Amplitude", "AP Amplitude"},
    {86, "Time to AP Amplitude", "Time to AP Ampl"},
    {87, "Repol. Amplitude", "Repol Ampl"},
    {88, "Time to Repol. Amplitude", "Time to Repol Ampl"},
    {89, "Rise Time", "Rise Time"},
    {90, "Up Slope", "Up Slope"},
    {91, "Rise Time Delay", "Rise Time Delay"},
    {92, "Decay Time", "Decay Time"},
    {93, "Down Slope", "Down Slope"},
    {94, "Decay Time Delay", "Decay Time Delay"},
    {95, "Decay Tau", "Decay Tau"},
    {96, "Matrix X Index", "Matrix-X"},
    {97, "Matrix Y Index", "Matrix-Y"},
    {98, "Y at X", "Y(x): y at pos = x"},
    {99, "Threshold Crossings", "Thres. Crossings"},
    {100, "SECM 3D X", "3D_X"},
    {101, "SECM 3D Y", "3D_Y"},
    {102, "Intercept", "Intercept"},
    {103, "Min. Amplitude", "Min. Amplitude"},
    {104, "Max. Amplitude", "Max. Amplitude"},
    {105, "Tau", "Tau"},
    {106, "Zero Offset", "Zero Offset"},
    {107, "LockIn Ampl", "LockIn Amplitude"},
    {108, "User Parameter 3", "User 3"},
    {109, "User Parameter 4", "User 4"},
    {110, "User Parameter 5", "User 5"},
    {111, "User Parameter 6", "User 6"},
    {112, "User Parameter 7", "User 7"},
    {113, "User Parameter 8", "User 8"},
    {114, "User Parameter 9", "User 9"},
    {115, "User Parameter 10", "User 10"},
    {116, "Stim. Frequency", "Stim. Freq."},
    {117, "Holding", "Holding"},
};

// Gathers the codes below kCodes whose traits satisfy `pick`, so that one flag is compared as a
// whole set: a code that lost the flag and one that gained it both show. `pick` is a plain
// function pointer, which a lambda converts to only while it captures nothing.
std::set<int> Codes(bool (*pick)(const FunctionTraits&))
{
    std::set<int> s;
    for (int c = 0; c < kCodes; ++c)
        if (pick(Traits(c)))
            s.insert(c);
    return s;
}

// Adds from..to, both ends included, to the listed codes. The default to = -1 leaves the loop
// without a step, so Range({15, 16}) is just these two, while Range({25, 70, 78}, 39, 51) gives 3
// + 13 = 16 codes.
std::set<int> Range(std::initializer_list<int> codes, int from = 0, int to = -1)
{
    std::set<int> s(codes);
    for (int c = from; c <= to; ++c)
        s.insert(c);
    return s;
}

std::set<int> operator|(std::set<int> a, const std::set<int>& b)
{
    a.insert(b.begin(), b.end());
    return a;
}

// Compares all bytes, so a field added to FunctionTraits is covered without a change here. Padding
// bytes would count too: both sides must be filled alike over their whole size, not just field by
// field.
bool SameTraits(const FunctionTraits& a, const FunctionTraits& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(FunctionCatalogue, NamesAndButtonsOverEveryByte)
{
    // Rows are looked up by code below, so the table must hold exactly kCodes of them; with codes
    // 0 to 117 that is 118.
    static_assert(sizeof kExpected / sizeof kExpected[0] == kCodes, "one row per code");
    for (int code = 0; code <= 255; ++code) {
        FunctionTraits table[kCodes];
        // FunctionTypeName also writes the traits of the code into the table it is given. The
        // pattern 0x5A marks entries it has not touched, which lets the branch for codes past the
        // end show that nothing was written.
        std::memset(table, 0x5A, sizeof table);
        const QString name = FunctionTypeName(code, table);
        if (code < kCodes) {
            const NameRow& row = kExpected[code];
            ASSERT_EQ(row.code, code);
            // Only row 69 holds a "%1" and becomes "Unknown Function Type: 69"; on the other rows
            // the replacement finds nothing.
            EXPECT_EQ(name, QString::fromLatin1(row.name).replace("%1", QString::number(code))) << code;
            EXPECT_EQ(ButtonLabel(code), QString::fromLatin1(row.label)) << code;
            EXPECT_TRUE(SameTraits(table[code], Traits(code))) << code;
        } else {
            EXPECT_EQ(name, "invalid function index. Please contact YELM.") << code;
            EXPECT_TRUE(ButtonLabel(code).isEmpty());
            // A code from a damaged file never reaches the table, and reads as the unassigned code.
            for (const FunctionTraits& t : table)
                EXPECT_EQ(reinterpret_cast<const unsigned char*>(&t)[0], 0x5A);
            EXPECT_TRUE(SameTraits(Traits(code), Traits(kUnassigned))) << code;
        }
        // The engine's curve kinds agree with the catalogue's, also past 117.
        EXPECT_EQ(AnalysisStore::FunctionKind(code), int(Kind(code))) << code;
    }
    // A null table is allowed and asks for the name alone.
    EXPECT_EQ(FunctionTypeName(69, nullptr), "Unknown Function Type: 69");
    EXPECT_EQ(FunctionTypeName(27, nullptr), "Equation");
    EXPECT_EQ(FunctionTypeName(78, nullptr), "Trace Equation");
    // Both buttons read "Equation", so a button text does not identify a code; the names above do
    // differ.
    EXPECT_EQ(ButtonLabel(27), ButtonLabel(78));
}

TEST(FunctionCatalogue, TraitsOfSingleCodes)
{
    const FunctionTraits c17 = Traits(17);
    // The braces zero every field first, so the comparison also demands that each flag not set
    // here is off.
    FunctionTraits onlyY{};
    onlyY.kind = ValueFunction;
    onlyY.usesTraceY = true;
    EXPECT_TRUE(SameTraits(c17, onlyY));
    EXPECT_TRUE(SameTraits(Traits(69), onlyY));

    const FunctionTraits c28 = Traits(28);
    EXPECT_FALSE(c28.usesTraceY);
    EXPECT_TRUE(c28.usesConstant);
    EXPECT_TRUE(c28.usesInputIndex);
    EXPECT_FALSE(c28.usesCursors);

    const FunctionTraits c79 = Traits(79);
    EXPECT_TRUE(c79.usesCrossingMode && c79.usesAmplitudeTrace && c79.usesIntegerInput && c79.usesInputIndex);
    EXPECT_EQ(Traits(51).kind, HistogramFunction);
    EXPECT_TRUE(Traits(51).usesIntegerInput);
    EXPECT_FALSE(Traits(51).usesCursors);
    EXPECT_TRUE(Traits(92).usesPercentThreshold);
    EXPECT_FALSE(Traits(88).usesPercentThreshold);
}

TEST(FunctionCatalogue, TraitSets)
{
    // Codes that read no trace of their own.
    const std::set<int> noTrace =
        Range({0, 1, 2, 3, 19, 20, 24, 27, 28, 52, 60, 61, 64, 65, 73, 74}, 29, 38) | Range({}, 108, 115);
    // These are 34 codes: 16 listed one by one, 10 from 29 to 38 and 8 from 108 to 115. A new code
    // that reads no trace must be added here.
    EXPECT_EQ(Codes([](const FunctionTraits& t) { return !t.usesTraceY; }), noTrace);
    // Codes whose cursors may follow another function.
    EXPECT_EQ(Codes([](const FunctionTraits& t) { return t.usesCursorAdjust; }),
              Range({13, 53, 66, 75, 76, 77, 79, 99, 102, 103, 104, 105, 14}, 7, 12) | Range({15, 16}));
    // The kinds other than ValueFunction take in the histogram codes as well, 51 for one. The same
    // 16 codes come back below for IsCurve, so the two answers must change together.
    EXPECT_EQ(Codes([](const FunctionTraits& t) { return t.kind != ValueFunction; }), Range({25, 70, 78}, 39, 51));
    EXPECT_EQ(Codes([](const FunctionTraits& t) { return t.usesFit; }),
              Range({7, 8, 9, 14, 75, 76, 53, 103, 104}));
    EXPECT_EQ(Codes([](const FunctionTraits& t) { return t.usesSegmentOffsetX; }), Range({4, 5, 6, 26, 54, 116}));
    // Runs on to 255 where Codes stops at 117, so IsCurve must also answer false for bytes outside
    // the catalogue.
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(IsCurve(c), Range({25, 70, 78}, 39, 51).count(c) == 1) << c;
}

TEST(FunctionCatalogue, PickerLayout)
{
    int count = 0;
    const Group* groups = Groups(count);
    // Multisets keep repeats, so a code placed in two groups, or twice in one, is counted twice
    // and fails the check at the end.
    std::multiset<int> shown, hidden;
    for (int g = 0; g < count; ++g)
        for (int i = 0; i < groups[g].count; ++i) {
            (groups[g].hidden ? hidden : shown).insert(groups[g].codes[i]);
            // TabOf must lead to the tab of the code's group, for hidden groups too, since a
            // stored scanning code still has to turn the picker to a tab.
            EXPECT_EQ(TabOf(groups[g].codes[i]), groups[g].tab) << groups[g].codes[i];
        }
    // 118 codes less 1 and 69 make 116, of which 7 are hidden and 109 shown. The sum alone would
    // miss one code doubled and another left out; the loop over single codes finds that.
    EXPECT_EQ(shown.size() + hidden.size(), 116u);
    EXPECT_EQ(hidden, (std::multiset<int>{80, 81, 82, 96, 97, 100, 101}));
    for (int c = 0; c < kCodes; ++c)
        EXPECT_EQ(shown.count(c) + hidden.count(c), (c == 1 || c == 69) ? 0u : 1u) << c;
}

}  // namespace

#pragma once
// The vocabulary of the online analysis: what each function code (0..117) is called, which
// settings of a function apply to it (its traits, read by the editor's function panel), its
// button in the picker dialog and the tab that button sits on. Codes above 117 come only from
// damaged or foreign analysis files; they are answered without ever indexing the tables.
#include <QtCore/QString>

#include <cstddef>
#include <cstdint>

namespace FunctionCatalogue {

constexpr int kCodes = 118;
constexpr int kUnassigned = 69;

enum FunctionKind : int32_t { ValueFunction = 0, TraceFunction = 1, SpectrumFunction = 2, HistogramFunction = 3 };

// Which settings of a function apply to its code, in the editor's order.
struct FunctionTraits {
    int32_t kind;
    bool usesCrossingMode;
    bool usesCursors;
    bool usesCursorAdjust;
    bool usesFit;
    bool usesBaselineMode;
    bool allowsAutoBounds;
    bool usesTraceY;
    bool usesConstant;
    bool usesPercentThreshold;
    bool usesIntegerInput;
    bool usesAmplitudeTrace;
    bool usesXScaling;
    bool usesOperandA;
    bool usesOperandB;
    bool usesSegmentOffsetX;
    bool usesSegmentOffsetY;
    bool usesInputIndex;
};
static_assert(offsetof(FunctionTraits, usesCrossingMode) == 4, "kind first, then the flags");
static_assert(offsetof(FunctionTraits, usesInputIndex) == 4 + 16, "18 fields");

// The name shown as a function's type; for a code above 117 "invalid function index. Please
// contact YELM.", and the table is not touched. Otherwise the code's traits go into
// table[code] (a table of kCodes entries; null: none is written).
QString FunctionTypeName(int code, FunctionTraits* table);
// The traits of a code; a code above 117 has those of the unassigned code 69.
FunctionTraits Traits(int code);
FunctionKind Kind(int code);
// Curve results (kinds 1..3).
bool IsCurve(int code);

// The picker's button text of a code; empty for the codes without a button (1, 69, > 117).
QString ButtonLabel(int code);
// The tab of the picker that shows a code (0 for every code without a tab of its own).
int TabOf(int code);

// The picker's layout: tabs, columns on a tab, group boxes in a column, buttons in a group.
struct Group {
    const char* objectName;
    const char* title;
    const int* codes;
    int count;
    int tab;
    int column;
    bool hidden;
};
const Group* Groups(int& count);

// "Help/Analysis/Functions/page_<code>.htm" below the application folder.
QString HelpPagePath(int code);

}  // namespace FunctionCatalogue

#pragma once
// The three records of the online-analysis method tree as they lie in memory. The file
// layouts differ (OnlTree.cpp reads and writes them field by field).
#include "trees/TreeNode.h"

#include <cstdint>

namespace Onl {

constexpr int32_t kVersion = 11;
constexpr int kGraphs = 12;
constexpr int kEntries = 4;
constexpr int32_t kRootDisk = 64;
constexpr int32_t kMethodDisk = 2640;
constexpr int32_t kFunctionDisk = 168;
constexpr int16_t kColourFormat = -16384;   // 0xC000: the entry carries a colour code
constexpr int32_t kTraceSlotBase = 32;       // trace slots of the files this program writes

struct OnlRootRec {
    int32_t mark;
    int32_t version;
    char versionText[32];
    uint8_t graphLayouts[kGraphs];   // 0 not shown, 1 "Graph Layout 1", 2 "Graph Layout 2"
    bool spareSwitch;
    uint8_t spare[3];
};

struct GraphAxis {
    double curMin;   // not stored
    double curMax;   // not stored
    double min;
    double max;
    double spareValue;
    int16_t spareCounts[3];
    uint8_t plotKind;
    bool autoRange;      // the range follows the stored values; false: the range the user set
    bool unitOff;
    bool showZero;
    bool showGrid;
    bool spareSwitch;
    bool hasLabel;
    bool centered;
    bool inclZero;
    uint8_t spare[9];
};

struct GraphEntry {
    int16_t xFunction;
    int16_t yFunction;
    int16_t markerSize;
    int16_t colourFormat;   // not stored
    int32_t markerColour;
    uint8_t markerKind;
    bool active;
    bool connect;
    bool sameColour;
};

struct MethodGraph {
    char header[32];
    bool enabled;
    bool overlay;
    bool overlaySweeps;
    bool sorted;
    uint8_t wrapMode;
    uint8_t normalize;
    uint8_t spare[2];
    GraphAxis x;
    GraphAxis y;
    GraphEntry entries[kEntries];
};

struct MethodRec {
    int32_t mark;
    char name[32];
    MethodGraph graphs[kGraphs];
    bool sharedX1;
    bool sharedX2;
    uint8_t spare[2];
};

struct FunctionRec {
    int32_t mark;
    char name[32];
    char unit[8];
    int16_t leftOperand;
    int16_t rightOperand;
    double leftCursor;
    double rightCursor;
    double constant;
    int32_t xSegOffset;
    int32_t ySegOffset;
    int16_t traceSlot;
    int16_t targetValue;
    int16_t sourceValue;
    uint8_t code;
    bool toNotebook;
    bool noFit;            // extremum-type codes: no fit; others: ramps only
    uint8_t cursorKind;
    uint8_t cursorSource;
    uint8_t spare;
    int16_t cursorAnchor;
    uint8_t baselineMode;
    uint8_t searchDir;
    char equation[64];
    char label[32];        // not stored
    uint8_t runTime[24];   // not stored
};

inline OnlRootRec* onlRoot(TreeNode n) { return static_cast<OnlRootRec*>(n); }
inline MethodRec* methodRec(TreeNode n) { return static_cast<MethodRec*>(n); }
inline FunctionRec* functionRec(TreeNode n) { return static_cast<FunctionRec*>(n); }

} // namespace Onl

/*
 * Reads, writes and edits a three-level tree of a root, its methods and their functions. One level
 * class per depth turns the memory record into a disk record of fixed size and back, field by
 * field, so the reader and writer of a level must keep the same order. The root record also sets a
 * trace slot base shared by the whole process, which the function records use, so a file's root
 * has to be read before its functions. The OnlTree methods build on these levels to load pools,
 * create and name entries, derive the label and unit texts from the function code, and pick curve
 * colours.
 */
#include "trees/OnlTree.h"

#include "settings/Settings.h"
#include "trees/PoolTree.h"
#include "trees/TreeBytes.h"
#include "trees/TreeProcs.h"

#include <QDataStream>
#include <cmath>
#include <cstring>
#include <initializer_list>

using namespace Onl;

namespace {

// Not a member of a tree: each root record read replaces it for all trees. Until a first root is
// read it is 16, the same value a file with a stored base of 0 gets.
int32_t g_traceSlotBase = 16;

// The position is the function code kept in the files, so new names may only be added at the end.
// Code 69 has an empty name; reading a record turns it into code 10.
const char* const kNames[] = {
    "Sweep Count", "Time", "Timer Time", "Real Time", "Amplitude", "Segment Duration", "Scan Rate",
    "Extremum", "Maximum", "Minimum", "Mean", "Integral", "Variance", "Slope", "Time to Extremum",
    "Anodic Charge", "Cathodic Charge", "C-Slow", "R-Series", "User Parameter 1", "User Parameter 2",
    "LockIn CM", "LockIn GM", "LockIn GS", "Series Time", "Stimulus", "Absolute Segment Time",
    "Equation", "Constant", "A + B", "A - B", "A * B", "A / B", "ABS( A )", "Log( A )", "SQR( A )",
    "1 / A", "1 / Log( A )", "1 / SQR( A )", "Trace", "Q = Integral", "1 / Trace", "1 / Q",
    "ln( Trace )", "ln ( Q )", "log( Trace )", "log( Q )", "Trace X Axis (Time)", "log(Frequency)",
    "Density", "Histogram Amplitude", "Histogram Bins", "Analysis Index", "Extr. Amplitude",
    "Relative Segment Time", "Cell Potential", "Seal Resistance", "Rs Value", "Leak Conductance",
    "Membrane Conductance", "Temperature", "Pipette Pressure", "Internal Solution",
    "External Solution", "Digital In", "A in B", "Reversal", "LockIn Phase", "LockIn Frequency",
    "", "dt = Differential", "Internal Solution Index", "External Solution Index", "ArcTan( A )",
    "1 / ArcTan( A )", "Time to Minimum", "Time to Maximum", "Time to Threshold", "Trace Equation",
    "Threshold Amplitude", "X Position", "Y Position", "Z Position", "Trace Count", "Baseline",
    "AP Amplitude", "Time to AP Amplitude", "Repol. Amplitude", "Time to Repol. Amplitude",
    "Rise Time", "Up Slope", "Rise Time Delay", "Decay Time", "Down Slope", "Decay Time Delay",
    "Decay Tau", "Matrix X Index", "Matrix Y Index", "Y at X", "Threshold Crossings", "SECM 3D X",
    "SECM 3D Y", "Intercept", "Min. Amplitude", "Max. Amplitude", "Tau", "Zero Offset",
    "LockIn Ampl", "User Parameter 3", "User Parameter 4", "User Parameter 5", "User Parameter 6",
    "User Parameter 7", "User Parameter 8", "User Parameter 9", "User Parameter 10",
    "Stim. Frequency", "Holding"};
static_assert(sizeof(kNames) / sizeof(kNames[0]) == 118, "function codes 0 .. 117");

struct UnitRow {
    const char* unit;
    std::initializer_list<int> codes;
};

// A code stands in one row at most, and a code in no row has no unit. The degree literal is split
// because C is a hex digit and would otherwise be read as part of the escape.
const UnitRow kUnits[] = {
    {"s", {1, 2, 3, 5, 24, 26, 47, 54}},
    {"V", {4, 53, 55, 103, 104, 107, 117}},
    {"V/s", {6}},
    {"C", {15, 16}},
    {"F", {17, 21}},
    {"\xCE\xA9", {18, 56, 57}},
    {"S", {22, 23, 58, 59}},
    {"log(Hz)", {48}},
    {"A\xB2/Hz", {49}},
    {"\xB0" "C", {60}},
    {"cm\xB2", {61}},
    {"\xC2\xB0", {67}},
    {"Hz", {68, 116}},
    {"M", {71, 72}},
    {"m", {80, 81, 82}},
};

bool inSet(int code, std::initializer_list<int> set)
{
    for (int c : set)
        if (c == code)
            return true;
    return false;
}

// Codes for which the trace stored in a file is ignored: reading gives them slot 1.
bool isNoTrace(int code)
{
    return (code >= 0 && code <= 3) || code == 24 || (code >= 27 && code <= 38) || code == 52
           || (code >= 60 && code <= 65) || code == 73 || code == 74;
}
// For these codes rightOperand holds a second trace slot, not a plain operand. On disk it is split
// into kind and channel, as the main trace is.
bool isTracePair(int code) { return inSet(code, {53, 66, 79, 103, 104}); }
// Contains every trace pair code, so a new pair function starts with 0, no second trace, and the
// slot conversions skip it.
bool isRightOperandZero(int code)
{
    return inSet(code, {11, 13, 15, 16, 53, 66, 79}) || (code >= 102 && code <= 105);
}
bool isTraceFunction(int code) { return code == 25 || (code >= 39 && code <= 49) || code == 70 || code == 78; }

// The disk order differs from the struct: version comes before mark, and the layouts come last but
// for a filler. Memory size and disk size are therefore separate constants.
class OnlRootLevel : public TreeLevel
{
public:
    explicit OnlRootLevel(Tree* t) : TreeLevel(t, 0, sizeof(OnlRootRec), kRootDisk, "OnlRoot") {}
    bool readRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        OnlRootRec* r = onlRoot(n);
        QDataStream& s = *stream();
        quint8 base = 0;
        s >> r->version >> r->mark;
        s.readRawData(r->versionText, 32);
        s >> fillByte >> base >> r->spareSwitch >> fillByte >> trailingWord;
        s.readRawData(reinterpret_cast<char*>(r->graphLayouts), kGraphs);
        s >> fillInt;
        // Has to happen before function records are read, since they shift their slots by this
        // base.
        g_traceSlotBase = base == 0 ? 16 : base;
        return endRecord(kRootDisk);
    }
    bool writeRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        const OnlRootRec* r = onlRoot(n);
        QDataStream& s = *stream();
        // The current version is written, not the one in the record, because the bytes that follow
        // are in the current layout.
        s << kVersion << r->mark;
        PoolTree::writeVersionText(s);
        // The constant is written rather than the base last read, because reading has already
        // moved the slots in memory to this base.
        s << fillByte << quint8(kTraceSlotBase) << r->spareSwitch << fillByte << trailingWord;
        s.writeRawData(reinterpret_cast<const char*>(r->graphLayouts), kGraphs);
        s << fillInt;
        lastWritten = n;
        return endRecord(kRootDisk);
    }
    void initRecord(TreeNode n) override
    {
        if (!n)
            return;
        OnlRootRec* r = onlRoot(n);
        std::memset(r, 0, sizeof *r);
        r->version = kVersion;
        TreeBytes::SetChars(r->versionText, 32, TreeProcs::VersionText());
    }
};

// The disk record adds up as 40 bytes of head, 12 graphs of 152, 8 filler bytes, 12 titles of 32
// and four arrays of 12 doubles: 40 + 1824 + 8 + 384 + 384 = 2640. A field added or dropped in one
// place breaks this sum.
class MethodLevel : public TreeLevel
{
public:
    explicit MethodLevel(Tree* t) : TreeLevel(t, 1, sizeof(MethodRec), kMethodDisk, "Method") {}

    void readAxis(QDataStream& s, GraphAxis& a)
    {
        s >> a.min >> a.max >> a.spareValue;
        for (int16_t& c : a.spareCounts)
            s >> c;
        s >> a.plotKind >> a.autoRange >> a.unitOff >> fillByte >> a.showZero >> a.showGrid
          >> a.spareSwitch >> a.hasLabel >> a.centered >> a.inclZero;
        // Provisional only: readRecord sets the current range again once the arrays at the end of
        // the record have been read.
        a.curMin = a.min;
        a.curMax = a.max;
    }
    void writeAxis(QDataStream& s, const GraphAxis& a)
    {
        s << a.min << a.max << a.spareValue;
        for (int16_t c : a.spareCounts)
            s << c;
        // The constant zero fills the byte that readAxis skips between unitOff and showZero.
        s << a.plotKind << a.autoRange << a.unitOff << quint8(0) << a.showZero << a.showGrid
          << a.spareSwitch << a.hasLabel << a.centered << a.inclZero;
    }
    void readEntry(QDataStream& s, GraphEntry& e)
    {
        int16_t format = 0;
        s >> e.xFunction >> e.yFunction >> e.markerSize >> format;
        // Both forms take the same six bytes, either the format mark and a 32-bit colour or three
        // 16-bit parts, so the fields after them lie at the same place. In the older form the word
        // just read is the red part.
        if (format == kColourFormat) {
            s >> e.markerColour;
        } else {
            // An older entry: 16-bit red, green and blue; the high bytes make the colour.
            quint16 green = 0, blue = 0;
            s >> green >> blue;
            // The cast keeps the sign out of the shift: a stored 0xFF00 is -256 as int16_t, but
            // 65280 as quint16, which gives 255.
            const int red = quint16(format) >> 8;
            if (TreeProcs::procs().nearestMarkerColor)
                e.markerColour = TreeProcs::procs().nearestMarkerColor(red, green >> 8, blue >> 8);
        }
        // The memory record always carries the current mark, whichever form was read, as
        // writeEntry stores the colour in the new form.
        e.colourFormat = kColourFormat;
        s >> e.markerKind >> e.active >> e.connect >> e.sameColour;
        // Marker kind 0 is kept only for entries whose points are connected.
        if (!e.connect && e.markerKind == 0)
            e.markerKind = 1;
    }
    void writeEntry(QDataStream& s, const GraphEntry& e)
    {
        s << e.xFunction << e.yFunction << e.markerSize << kColourFormat << e.markerColour
          << e.markerKind << e.active << e.connect << e.sameColour;
    }

    bool readRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        MethodRec* m = methodRec(n);
        QDataStream& s = *stream();
        s >> m->mark;
        s.readRawData(m->name, 32);
        s >> m->sharedX1 >> m->sharedX2 >> fillShort;
        for (MethodGraph& g : m->graphs) {
            s >> g.enabled >> g.overlay >> g.wrapMode >> g.overlaySweeps >> g.normalize >> g.sorted
              >> fillShort;
            readAxis(s, g.x);
            readAxis(s, g.y);
            for (GraphEntry& e : g.entries)
                readEntry(s, e);
        }
        s >> fillInt >> trailingWord;
        // The titles are not inside the graph blocks; they follow as one run after the last graph.
        for (MethodGraph& g : m->graphs)
            s.readRawData(g.header, 32);
        // The arrays come last and give the ranges kept.
        for (MethodGraph& g : m->graphs) s >> g.x.min;
        for (MethodGraph& g : m->graphs) s >> g.x.max;
        for (MethodGraph& g : m->graphs) s >> g.y.min;
        for (MethodGraph& g : m->graphs) s >> g.y.max;
        // Needed a second time, because readAxis took the current ranges from the values in the
        // graph blocks, which the arrays have just replaced.
        for (MethodGraph& g : m->graphs) {
            g.x.curMin = g.x.min;
            g.x.curMax = g.x.max;
            g.y.curMin = g.y.min;
            g.y.curMax = g.y.max;
        }
        return endRecord(kMethodDisk);
    }
    bool writeRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        const MethodRec* m = methodRec(n);
        QDataStream& s = *stream();
        s << m->mark;
        s.writeRawData(m->name, 32);
        s << m->sharedX1 << m->sharedX2 << fillShort;
        for (const MethodGraph& g : m->graphs) {
            s << g.enabled << g.overlay << g.wrapMode << g.overlaySweeps << g.normalize << g.sorted
              << fillShort;
            writeAxis(s, g.x);
            writeAxis(s, g.y);
            for (const GraphEntry& e : g.entries)
                writeEntry(s, e);
        }
        s << fillInt << trailingWord;
        for (const MethodGraph& g : m->graphs)
            s.writeRawData(g.header, 32);
        // The ranges go out twice, in the axis blocks above and here. The reader keeps these, so a
        // changed range must reach this copy to survive a reload.
        for (const MethodGraph& g : m->graphs) s << g.x.min;
        for (const MethodGraph& g : m->graphs) s << g.x.max;
        for (const MethodGraph& g : m->graphs) s << g.y.min;
        for (const MethodGraph& g : m->graphs) s << g.y.max;
        lastWritten = n;
        return endRecord(kMethodDisk);
    }
    // Sets only what differs from zero and so relies on a cleared record: the minimum stays 0,
    // which makes the range 0 to 1.
    static void initAxis(GraphAxis& a)
    {
        a.curMax = 1.0;
        a.max = 1.0;
        a.spareCounts[1] = 3;
        a.autoRange = true;
        a.showGrid = true;
        a.spareSwitch = true;
        a.hasLabel = true;
    }
    void initRecord(TreeNode n) override
    {
        if (!n)
            return;
        MethodRec* m = methodRec(n);
        std::memset(m, 0, sizeof *m);
        // One colour per entry, so that the four curves of a new graph differ when they use their
        // own marker colours.
        static const int32_t colours[kEntries] = {37, 42, 45, 50};
        for (MethodGraph& g : m->graphs) {
            g.overlay = true;
            g.overlaySweeps = true;
            initAxis(g.x);
            initAxis(g.y);
            for (int i = 0; i < kEntries; ++i) {
                GraphEntry& e = g.entries[i];
                // Functions are numbered from 1 within the method, so both axes start on its first
                // function. The entry's active switch and the graph's enabled switch stay false
                // from the clearing.
                e.xFunction = 1;
                e.yFunction = 1;
                e.markerSize = 5;
                e.colourFormat = kColourFormat;
                e.markerColour = colours[i];
                e.markerKind = 5;
                e.connect = true;
                e.sameColour = true;
            }
        }
    }
};

// In memory a trace is one slot number; on disk it is a kind and a channel. TreeProcs translates
// in both directions, so the stored pair depends on the slot labels in force at the time of
// writing.
class FunctionLevel : public TreeLevel
{
public:
    explicit FunctionLevel(Tree* t) : TreeLevel(t, 2, sizeof(FunctionRec), kFunctionDisk, "Function") {}
    bool readRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        FunctionRec* f = functionRec(n);
        QDataStream& s = *stream();
        qint16 traceChannel = 0;
        quint8 traceKind = 0, secondKind = 0;
        s >> f->mark;
        s.readRawData(f->name, 32);
        s.readRawData(f->unit, 8);
        s >> f->leftOperand >> f->rightOperand >> f->leftCursor >> f->rightCursor >> f->constant
          >> f->xSegOffset >> f->ySegOffset >> traceChannel >> f->code >> f->toNotebook >> f->noFit
          >> fillByte >> f->targetValue >> f->cursorKind >> traceKind >> secondKind
          >> f->cursorSource >> trailingWord;
        s.readRawData(f->equation, 64);
        s >> f->baselineMode >> f->searchDir >> f->sourceValue >> f->cursorAnchor >> fillShort;

        const int code = f->code;
        f->traceSlot = isNoTrace(code) ? 1 : int16_t(TreeProcs::SlotOrDefault(traceKind, traceChannel));
        // Has to wait until the code is known, since only the code tells whether rightOperand is a
        // slot. Zero means no second trace and is kept.
        if (isTracePair(code) && f->rightOperand > 0)
            f->rightOperand = int16_t(TreeProcs::SlotOrDefault(secondKind, f->rightOperand));
        const int32_t base = g_traceSlotBase;
        // Slots above the file's base move up with it: with base 16, slot 18 becomes 18 - 16 + 32
        // = 34, while slot 16 stays. A file with base 32 needs no shift.
        if (base != kTraceSlotBase && f->traceSlot > base)
            f->traceSlot = int16_t(f->traceSlot - base + kTraceSlotBase);
        // For these two codes a nonzero constant replaces leftOperand: 2.5 gives 3, 40000 gives
        // 32767 and NaN gives 0. The constant is then cleared, so that a later save and load does
        // not overwrite an edited leftOperand.
        if ((code == 51 || code == 66) && f->constant != 0) {
            // Halves away from zero; a value beyond the field is held at its bound rather than
            // converted out of range.
            const double r = std::isnan(f->constant) ? 0.0 : std::round(f->constant);
            f->leftOperand = int16_t(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
            f->constant = 0;
        }
        if (code == 69) {
            f->code = 10;
            f->xSegOffset = 0;
            f->ySegOffset = 0;
            f->cursorKind = 1;
        }
        // Must follow the replacement of code 69, so that label and unit belong to the final code.
        // The unit read from the file is overwritten here, and the second call lets a function's
        // own name replace the code's name in the label.
        OnlTree::applyCodeTexts(n);
        OnlTree::refreshFunctionTexts(n);
        return endRecord(kFunctionDisk);
    }
    bool writeRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        const FunctionRec* f = functionRec(n);
        QDataStream& s = *stream();
        int kind = 0, channel = 0;
        TreeProcs::SlotLabelParts(f->traceSlot, kind, channel);
        // A local copy takes the channel, because the record in memory must keep its slot number
        // after saving.
        int16_t right = f->rightOperand;
        int secondKind = 0;
        if (isTracePair(f->code) && f->rightOperand > 0) {
            int ch = 0;
            TreeProcs::SlotLabelParts(f->rightOperand, secondKind, ch);
            right = int16_t(ch);
        }
        s << f->mark;
        s.writeRawData(f->name, 32);
        s.writeRawData(f->unit, 8);
        s << f->leftOperand << right << f->leftCursor << f->rightCursor << f->constant
          << f->xSegOffset << f->ySegOffset << qint16(channel) << f->code << f->toNotebook << f->noFit
          << quint8(1) << f->targetValue << f->cursorKind << quint8(kind) << quint8(secondKind)
          << f->cursorSource << trailingWord;
        s.writeRawData(f->equation, 64);
        s << f->baselineMode << f->searchDir << f->sourceValue << f->cursorAnchor << fillShort;
        lastWritten = n;
        return endRecord(kFunctionDisk);
    }
    void initRecord(TreeNode n) override
    {
        if (!n)
            return;
        // The clearing wipes name and equation too, so this is for new records or a full reset.
        // The texts are derived last, from the code set just before.
        FunctionRec* f = functionRec(n);
        std::memset(f, 0, sizeof *f);
        f->leftOperand = 1;
        f->rightOperand = 1;
        f->rightCursor = 1.0;
        f->traceSlot = 1;
        f->code = 10;
        f->toNotebook = true;
        f->cursorKind = 1;
        OnlTree::applyCodeTexts(n);
    }
};

} // namespace

// The order of the calls has to match the depths 0, 1 and 2 that the classes pass on. The function
// level is also kept by pointer for initFunction.
OnlTree::OnlTree(const QByteArray& name) : Tree(name)
{
    addLevel(new OnlRootLevel(this));
    addLevel(new MethodLevel(this));
    addLevel(functionLevel = new FunctionLevel(this));
}

// Function records are written with the kind and channel of their slots, so the same record gives
// other bytes once the slot labels change. This compares the labels with those of the last call,
// two numbers per slot and 128 in all, and drops the record copies only on a difference.
void OnlTree::forgetCopiesWhenSlotsChanged()
{
    // Wider than the slots a setting holds: a record's slot is whatever its file gave.
    constexpr int kSlotsLooked = 64;
    std::vector<int> labels;
    labels.reserve(2 * kSlotsLooked);
    for (int slot = 0; slot < kSlotsLooked; ++slot) {
        int kind = 0, channel = 0;
        TreeProcs::SlotLabelParts(slot, kind, channel);
        labels.push_back(kind);
        labels.push_back(channel);
    }
    if (labels == m_slotLabels)
        return;
    m_slotLabels = std::move(labels);
    forgetRecordCopies();
}

bool OnlTree::load(const QString& path)
{
    if (!openHeader(path))
        return false;
    // The version is checked before the levels, and any version but kVersion is refused with a
    // report. A header that fails to open returns false without a report from here.
    const int32_t v = readVersion(true);
    if (v != kVersion) {
        report(QStringLiteral("Tree version mismatch: %1, expected %2 (%3)").arg(v).arg(kVersion).arg(path));
        return false;
    }
    return checkLevels();
}

int32_t OnlTree::traceSlotBase() { return g_traceSlotBase; }

// ---- function codes ----

QByteArray OnlTree::functionName(int code)
{
    if (code < 0 || code >= int(sizeof(kNames) / sizeof(kNames[0])))
        return QByteArray();
    return QByteArray(kNames[code]);
}

// Gives an empty text for codes without a unit of their own, such as 10 or 39.
QByteArray OnlTree::functionUnit(int code)
{
    for (const UnitRow& row : kUnits)
        if (inSet(code, row.codes))
            return QByteArray(row.unit);
    return QByteArray();
}

// Resets what depends on the code: right operand, fit switch, cursor kind and texts. Name,
// equation, trace slot and cursor positions stay, so an existing function can change its code;
// initFunction is the way to reset everything.
void OnlTree::setFunctionCode(TreeNode function, int code)
{
    if (!function)
        return;
    FunctionRec* f = functionRec(function);
    f->code = uint8_t(code);
    f->rightOperand = isRightOperandZero(code) ? 0 : 1;
    if (isTraceFunction(code)) {
        f->noFit = false;
        f->cursorKind = 1;
    } else {
        f->noFit = true;
        f->cursorKind = 0;
    }
    // Code 51 keeps a count in leftOperand, the same field into which reading moves the constant.
    if (code == 51)
        f->leftOperand = 128;
    applyCodeTexts(function);
}

void OnlTree::initFunction(TreeNode function, int code)
{
    if (!function)
        return;
    // The defaults come first, because they clear the record and set code 10; in the other order
    // the requested code would be lost.
    functionLevel->initRecord(function);
    setFunctionCode(function, code);
}

// Derives both texts from the code alone and leaves the function's own name out of the label;
// refreshFunctionTexts is the variant that prefers the name.
void OnlTree::applyCodeTexts(TreeNode function)
{
    if (!function)
        return;
    FunctionRec* f = functionRec(function);
    TreeBytes::SetChars(f->label, 32, functionName(f->code));
    TreeBytes::SetChars(f->unit, 8, functionUnit(f->code));
}

void OnlTree::refreshFunctionTexts(TreeNode function)
{
    if (!function)
        return;
    FunctionRec* f = functionRec(function);
    // Both fields are 32 bytes, so the name is copied whole. An unnamed function with code 39 gets
    // the label "Trace".
    if (f->name[0])
        std::memcpy(f->label, f->name, 32);
    else
        TreeBytes::SetChars(f->label, 32, functionName(f->code));
    TreeBytes::SetChars(f->unit, 8, functionUnit(f->code));
}

// False for a null node and for the listed codes; true for all others.
bool OnlTree::hasCursorBounds(TreeNode function)
{
    return function && !inSet(functionRec(function)->code, {4, 5, 6, 26, 54, 116});
}

// ---- field accessors ----

QByteArray OnlTree::functionEquation(TreeNode function)
{
    return function ? TreeBytes::CharsToText(functionRec(function)->equation, 64) : QByteArray();
}

void OnlTree::setFunctionEquation(TreeNode function, const QByteArray& text)
{
    if (function)
        TreeBytes::SetChars(functionRec(function)->equation, 64, text);
}

QByteArray OnlTree::functionLabel(TreeNode function)
{
    return function ? TreeBytes::CharsToText(functionRec(function)->label, 32) : QByteArray();
}

// Works from the stored name and the code rather than from the label, so it does not depend on the
// label having been refreshed.
QByteArray OnlTree::shownName(TreeNode function)
{
    if (!function)
        return QByteArray();
    const QByteArray name = labelText(functionRec(function)->name);
    return name.isEmpty() ? functionName(functionRec(function)->code) : name;
}

void OnlTree::setFunctionName(TreeNode function, const QByteArray& text)
{
    if (!function)
        return;
    TreeBytes::SetChars(functionRec(function)->name, 32, text);
    // The label is a derived copy of the name and would show the old one without this.
    refreshFunctionTexts(function);
}

QByteArray OnlTree::graphTitle(const MethodGraph* graph)
{
    return graph ? TreeBytes::CharsToText(graph->header, 32) : QByteArray();
}

void OnlTree::setGraphTitle(MethodGraph* graph, const QByteArray& text)
{
    if (graph)
        TreeBytes::SetChars(graph->header, 32, text);
}

// The length is limited to 32 because a name that fills its field has no terminating zero.
QByteArray OnlTree::labelText(const char* label)
{
    // A name's stored bytes, as Tree::nodeLabel gives them: shown with Tree::labelString.
    return label ? QByteArray(label, int(qstrnlen(label, 32))) : QByteArray();
}

// ---- editing ----

TreeNode OnlTree::addMethod(OnlTree* pool, OnlTree* tree, TreeNode root)
{
    if (!tree || !root)
        return nullptr;
    TreeNode method = tree->insNode(tree->rootNode(), 1);
    if (!method)
        return nullptr;
    // Has to come before the label is set, since initialising clears the name.
    tree->level(1)->initRecord(method);
    QByteArray name("New Method");
    // The name is made unique within the pool, which may be another tree than the one that
    // receives the method. Without a pool it stays "New Method".
    if (pool)
        pool->uniqueMethodName(name);
    setNodeLabel(method, name);
    // A new method must have at least one function; if that cannot be made, the method is taken
    // out again and the caller gets null.
    if (!tree->newFunction(method, 10)) {
        tree->removeNode(method);
        return nullptr;
    }
    return method;
}

TreeNode OnlTree::addFunction(OnlTree* tree, TreeNode method, int code)
{
    return tree ? tree->newFunction(method, code) : nullptr;
}

TreeNode OnlTree::newFunction(TreeNode method, int code)
{
    TreeNode function = newNode(method);
    if (function)
        setFunctionCode(function, code);
    return function;
}

// Builds one method with one function of code 39, but only in an empty tree: an existing root
// gives false and nothing changes. The result tells only that a root exists, not that the method
// or function was made.
bool OnlTree::makeDefault()
{
    if (rootNode())
        return false;
    TreeNode root = newNode(nullptr);
    TreeNode method = root ? newNode(root) : nullptr;
    if (method) {
        setNodeLabel(method, "Test Method");
        if (TreeNode function = newNode(method))
            setFunctionCode(function, 39);
    }
    return rootNode() != nullptr;
}

bool OnlTree::makeWorkTree(OnlTree*& tree)
{
    // The pointer is passed by reference because the work tree may be created here. It is used
    // right after, so the helper has to leave it non-null.
    PoolTree::clearOrMakeWorkTree(tree, "Work Tree", false);
    tree->makeDefault();
    return tree->rootNode() != nullptr;
}

// Does nothing without a work tree. When the copy fails, the work tree is rebuilt with the default
// method.
void OnlTree::copyToWorkTree(OnlTree*& workTree, int32_t index, bool replaceFirst)
{
    if (workTree && !PoolTree::copyToWorkFront(*this, *workTree, index, replaceFirst))
        makeWorkTree(workTree);
}

void OnlTree::moveMethod(int32_t from, int32_t to)
{
    moveChild(rootNode(), from, to);
}

bool OnlTree::uniqueMethodName(QByteArray& name) const
{
    return PoolTree::uniqueRootLabel(*this, name);
}

void OnlTree::mergeFile()
{
    QString path;
    if (chooseMergeFile(path))
        mergeFrom(path);
}

bool OnlTree::chooseMergeFile(QString& path)
{
    return PoolTree::chooseMergeFile(path, QStringLiteral("Online Files (*.onl)"),
                                     QStringLiteral("Open Online File"));
}

void OnlTree::mergeFrom(const QString& path)
{
    // The file is read into a temporary tree first, so a file that cannot be read leaves this tree
    // unchanged.
    OnlTree merged("Onl Merge");
    if (merged.loadPool(path))
        PoolTree::mergeRootEntries(*this, merged, path);
}

bool OnlTree::loadPool(const QString& requested)
{
    // A copy of the argument, so the report below names the path as readPoolFile left it.
    QString path = requested;
    if (!PoolTree::readPoolFile(*this, path, TreeProcs::procs().defaultOnlFile)) {
        report(QStringLiteral("Error reading online tree: %1").arg(path));
        return false;
    }
    return true;
}

// Gives the trace's colour, or the entry's own marker colour where none applies. With entries 0
// and 1 active, both following slot 1 and own colours 37 and 42, entry 0 gets 0 and entry 1 falls
// back to 42. An entry out of range gives 0.
int OnlTree::entryColour(TreeNode method, const Onl::MethodGraph& graph, int entry)
{
    if (entry < 0 || entry >= Onl::kEntries)
        return 0;
    // Yields the colour index of the trace behind the y function, slot 3 giving 2, or -1 when
    // there is none: colour not shared, function number outside 1 to the child count, constant, or
    // slot below 1.
    auto traceColour = [method, &graph](int k) {
        const Onl::GraphEntry& e = graph.entries[k];
        const int index = e.yFunction;
        TreeNode fy = method && index >= 1 && index <= Tree::childCount(method) ? Tree::childNode(method, index) : nullptr;
        const Onl::FunctionRec* y = fy ? Onl::functionRec(fy) : nullptr;
        // A constant has no source trace whose colour it could take.
        return e.sameColour && y && y->code != 28 && y->traceSlot > 0 ? y->traceSlot - 1 : -1;
    };
    const int own = graph.entries[entry].markerColour;
    const int trace = traceColour(entry);
    if (trace < 0)
        return own;
    // Two curves of one graph never share a colour: when an earlier entry already draws in
    // this trace's colour (both read the same trace), this one keeps its own marker colour.
    for (int k = 0; k < entry; ++k)
        if (graph.entries[k].active && (traceColour(k) >= 0 ? traceColour(k) : graph.entries[k].markerColour) == trace)
            return own;
    return trace;
}

/*
 * Keeps a fixed set of sample buffers, each a block of floats with a trace record behind a node
 * header, so that a buffer can be shown like a trace through a slot of TraceTable. The samples
 * stay in the buffer's own memory: RefreshData copies them into the slot and points the record
 * there, while SyncToTrace only repeats the copy and the filtering. Index, trace code and list
 * entry are three numberings of the same buffers, converted here. The selection and the hold flag
 * are shared by all calls. InitModule comes first; SetUp then names the buffers and prepares the
 * first one.
 */
#include "analysis/TraceBuffer.h"
#include "analysis/TraceBufferInternal.h"

#include "acquisition/AnalysisStore.h"
#include "acquisition/TraceTable.h"
#include "app/CoreProgram.h"
#include "base/ModDialog.h"
#include "base/LinkRegister.h"
#include "display/TrProperties.h"
#include "settings/Settings.h"
#include "trees/PulsTree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstring>

namespace TraceBuffer {

using Puls::TraceRec;
using namespace detail;

namespace {

// Each buffer's trace record lies behind a node header, so that it can travel as a trace node.
constexpr int kNodeBytes = TreeNodes::kHeaderSize + int(sizeof(TraceRec));
alignas(16) uint8_t gNodes[kBuffers][kNodeBytes];

// Runs parallel to gNodes: the same index gives a buffer's samples and its record, so both are
// reset together.
Buffer gBuffers[kBuffers];
// -1 stands for no selection; Select stores any index as given, so users of this value test it
// with Valid.
int gSelected = -1;
bool gSetUp = false;
// While set, SyncToTrace copies nothing. RefreshData does not look at it, and Show and ClearOne
// lift it.
bool gHold = false;
bool gInitialised = false;
Links gLinks;

// A trace record with the trace level's defaults and no trace code.
void InitRecord(int i)
{
    // Wipes header and record together, so the header fields have to be written again before
    // initTrace gets the node.
    std::memset(gNodes[i], 0, sizeof gNodes[i]);
    TreeNodes::NodeHeader* h = TreeNodes::header(Node(i));
    h->position = 1;
    h->recordSize = int32_t(sizeof(TraceRec));
    h->level = 4;
    PulsTree::initTrace(Node(i), 0);
    Rec(i)->TraceSlot = 0;
}

}  // namespace

namespace detail {

// Buf, Node and Rec index without a check; the caller must have made sure of the index with Valid
// or a loop bound.
Buffer& Buf(int i) { return gBuffers[i]; }

bool Valid(int i) { return i >= 0 && i < kBuffers; }
TreeNode Node(int i) { return gNodes[i] + TreeNodes::kHeaderSize; }
TraceRec* Rec(int i) { return Puls::trace(Node(i)); }
// Counted in samples, four bytes each; a negative setting counts as zero.
int32_t Capacity() { return std::max(Settings::values().maxSamplePoints, 0); }

void ErrorLine(const char* text) { CoreProgram::error(QString::fromLatin1(text)); }

void UpdateMenu()
{
    if (gLinks.updateMenu)
        gLinks.updateMenu();
}

// Empties one buffer but keeps its memory block. Without withName the name, the source trace and
// the last file survive, which is how ClearBuffer empties a buffer without renaming it. Names
// count from 1: index 0 becomes "TraceBuffer_1".
void Clear(int i, bool withName)
{
    Buffer& b = gBuffers[i];
    b.bytes = int64_t(Capacity()) * 4;
    b.points = b.accumulated = 0;
    b.busy = b.scaleSource = 0;
    InitRecord(i);
    b.pending = None;
    b.error = 0;
    if (b.memory)
        std::memset(b.memory, 0, size_t(b.bytes));
    if (withName) {
        b.sourceTrace = 1;
        std::snprintf(b.name, sizeof b.name, "TraceBuffer_%d", i + 1);
        b.lastFile[0] = 0;
    }
}

void SetSelected(int i) { gSelected = i; }

}  // namespace detail

Links& links() { return gLinks; }
QG_LINK_TABLE("TraceBuffer", &links(), updateMenu);

void InitModule()
{
    if (gInitialised)
        return;
    // Set before the calls below, so a nested call returns at once. Reset leaves it set, so the
    // module is initialised once per run.
    gInitialised = true;
    TraceTable::InitModule();
    AnalysisStore::InitModule();
    Reset();
}

void Reset()
{
    gSetUp = false;
    gHold = false;
    gSelected = -1;
    for (int i = 0; i < kBuffers; ++i) {
        Buffer& b = gBuffers[i];
        if (b.memory) {
            // The block is freed before the assignment below overwrites the only pointer to it.
            void* block = b.memory;
            PulsTree::FreeBlock(block);
        }
        b = Buffer();
        InitRecord(i);
    }
}

void SetUp()
{
    for (int i = 0; i < kBuffers; ++i)
        Clear(i, true);
    gSetUp = true;
    Select(0, true);
}

// ---- queries ----

int BufferIndexOf(int32_t code) { return code >= kFirstCode && code < kFirstCode + kBuffers ? code - kFirstCode : -1; }

// Gives the code of any valid index, even of an empty buffer; CodeOf gives 0 unless the buffer
// holds samples.
int32_t TraceCodeOf(int index) { return Valid(index) ? kFirstCode + index : 0; }

// Null unless the buffer has both memory and points, so a node from here has samples behind it;
// Record returns the node of an empty buffer as well.
TreeNode GetBuffer(int index)
{
    if (!Valid(index) || !gBuffers[index].memory || gBuffers[index].points <= 0)
        return nullptr;
    return Node(index);
}

TreeNode Record(int index) { return Valid(index) ? Node(index) : nullptr; }

int32_t CodeOf(int index) { return GetBuffer(index) ? kFirstCode + index : 0; }

namespace {

// The index of the first sample of the slot's x range, in the buffer's samples.
bool RangeStart(int index, int64_t& start, double& x0, double& x1)
{
    const TraceRec* r = Rec(index);
    const double dx = r->XInterval;
    // Written this way to refuse NaN along with zero and negative intervals, as the interval is a
    // divisor here and in the callers.
    if (!(dx > 0))
        return false;
    x0 = 0;
    x1 = 0;
    TraceTable::GetXRange(kFirstCode + index, x0, x1);
    // The slot's first point is taken off because the range counts from time zero: with x0 = 0.01,
    // an interval of 0.001 and a first point of 4, the start is 10 - 4 = 6.
    start = std::llround(x0 / dx) - std::max(TraceTable::SlotFirstPoint(kFirstCode + index), 0);
    return true;
}

}  // namespace

// On false, first and count are both 0. With tBufFullTrace set, the whole buffer is the range and
// the slot's x range is not consulted.
bool Range(int index, int32_t& first, int32_t& count)
{
    first = count = 0;
    if (!Valid(index) || !IsShown(kFirstCode + index) || !gBuffers[index].memory)
        return false;
    const int32_t points = gBuffers[index].points;
    if (Settings::values().tBufFullTrace) {
        count = points;
        return count > 0;
    }
    int64_t start = 0;
    double x0 = 0, x1 = 0;
    if (!RangeStart(index, start, x0, x1) || start >= points)
        return false;
    // Both ends belong to the range, hence the + 1: 0.01 to 0.02 at 0.001 gives 11 samples. From
    // start 10 in a buffer of 15 points, the limit below leaves 5.
    int64_t n = std::llround((x1 - x0) / Rec(index)->XInterval) + 1;
    start = std::max<int64_t>(start, 0);
    // Never past the buffer's points.
    n = std::min<int64_t>(n, points - start);
    if (n <= 0)
        return false;
    first = int32_t(start);
    count = int32_t(n);
    return true;
}

// x becomes NaN first and gets a value only on success, so a caller may show it without testing
// the pointer. The pointer leads into the buffer's own samples, not the slot's copy.
const float* SampleAt(int index, int32_t row, double& x)
{
    x = std::numeric_limits<double>::quiet_NaN();
    if (!GetBuffer(index))
        return nullptr;
    int64_t start = 0;
    double x0 = 0, x1 = 0;
    if (!RangeStart(index, start, x0, x1))
        return nullptr;
    const int64_t k = int64_t(row) + std::llround(x0 / Rec(index)->XInterval);
    if (k < 0 || k >= gBuffers[index].points)
        return nullptr;
    x = double(k) * Rec(index)->XInterval;
    return gBuffers[index].memory + k;
}

double ValueAt(int index, int32_t row, double& x)
{
    const float* p = SampleAt(index, row, x);
    return p ? double(*p) : std::numeric_limits<double>::quiet_NaN();
}

bool IsShown(int32_t code)
{
    const int i = BufferIndexOf(code);
    // TrProperties counts from 0 while trace codes count from 1, hence code - 1.
    return i >= 0 && gBuffers[i].points > 0 && TrProperties::show(code - 1);
}

int ShownCount()
{
    int n = 0;
    for (int i = 0; i < kBuffers; ++i)
        n += IsShown(kFirstCode + i) ? 1 : 0;
    return n;
}

// Fills the slot from the buffer, allocating it first. The record's sample pointer, size and
// loaded range are set before the filter call, which gets only the node. AllocBuffer reports
// bytes, so size / 4 is the number of floats that fit; a longer buffer is cut there.
bool RefreshData(int32_t code)
{
    const int i = BufferIndexOf(code);
    if (i < 0 || !gBuffers[i].memory || gBuffers[i].points <= 0)
        return false;
    int32_t size = 0;
    if (!TraceTable::AllocBuffer(code, size))
        return false;
    float* slot = TraceTable::Buffer(code);
    if (!slot)
        return false;
    TraceRec* r = Rec(i);
    const int32_t n = std::min(gBuffers[i].points, size / 4);
    TraceTable::SetSlotTrace(code, Node(i));
    TraceTable::SetSlotFirstPoint(code, 0);
    r->SampleBuffer = slot;
    r->BufferBytes = size;
    r->LoadedPoints = n;
    r->LoadedFirst = 0;
    std::memcpy(slot, gBuffers[i].memory, size_t(n) * sizeof(float));
    PulsTree::FilterTraceBySlot(Node(i));
    return true;
}

// The light counterpart of RefreshData: it needs a slot that already exists, allocates nothing and
// leaves the record as it is. The samples are copied afresh before each filter call.
bool SyncToTrace(int index)
{
    if (gHold || !Valid(index))
        return false;
    const Buffer& b = gBuffers[index];
    float* slot = TraceTable::Buffer(kFirstCode + index);
    if (!slot || !b.memory || b.points <= 0)
        return false;
    const TraceRec* r = Rec(index);
    const int32_t n = std::min(b.points, r->BufferBytes > 0 ? r->BufferBytes / 4 : b.points);
    std::memcpy(slot, b.memory, size_t(n) * sizeof(float));
    PulsTree::FilterTraceBySlot(Node(index));
    return true;
}

void SubtractFromTrace(TreeNode trace, int index)
{
    if (!trace || !GetBuffer(index))
        return;
    TraceRec* r = Puls::trace(trace);
    if (!r->SampleBuffer)
        return;
    // Subtracts sample by sample from the start, in place and without comparing intervals; when
    // the trace is longer than the buffer, its tail stays unchanged.
    const int32_t n = std::min(r->LoadedPoints, gBuffers[index].points);
    const float* b = gBuffers[index].memory;
    for (int32_t k = 0; k < n; ++k)
        r->SampleBuffer[k] -= b[k];
}

// List entries are the shown slots, a separator and then the buffers. With 5 slots shown, entry 0
// is code 1 and entry 6, the first buffer, is 6 - 5 + 32 = 33. EntryOfTraceCode goes back: 33 + 5
// - 32 = 6.
int32_t TraceCodeOfEntry(int entry)
{
    const int shown = std::max<int>(Settings::values().shownTraces, 0);
    return entry < shown ? entry + 1 : entry - shown + 32;
}

int EntryOfTraceCode(int32_t code)
{
    const int shown = std::max<int>(Settings::values().shownTraces, 0);
    if (code >= 1 && code <= shown)
        return code - 1;
    // A slot that is not in the list, or a code below 1, falls back to the first entry.
    if (code <= 32)
        return 0;
    return code + shown - 32;
}

namespace {

// The label of list entry `entry`, the trace slot entry + 1: the slot settings are indexed by
// the slot number itself (entry 0 of them belongs to no slot).
std::string SlotName(int entry)
{
    const Settings::Values& v = Settings::values();
    const int slot = entry + 1;
    return PulsTree::traceLabel(v.traceTcKind[slot], v.traceTcEnumerator[slot]).toStdString();
}

int ListedSlots() { return std::clamp<int>(Settings::values().shownTraces, 0, 32); }

} // namespace

// Returns the index of the last entry added, counted from 0, or -1 if there is none: 5 slots
// without buffers give 4. The order must match EntryName and TraceCodeOfEntry, which work from the
// entry number alone.
int32_t FillNameList(ModDialog::DialogRecType& dialog, int32_t item, bool withBuffers, const char* prefix)
{
    const std::string before = prefix ? prefix : "";
    const int slotCount = ListedSlots();
    int32_t last = -1;
    for (int slot = 0; slot < slotCount; ++slot, ++last)
        ModDialog::AppendListEntry(dialog, item, (before + SlotName(slot)).c_str());
    if (withBuffers) {
        ModDialog::AppendListEntry(dialog, item, "-");
        ++last;
        for (int b = 1; b <= kBuffers; ++b, ++last)
            ModDialog::AppendListEntry(dialog, item, (before + "Buffer " + std::to_string(b)).c_str());
    }
    return last;
}

std::string EntryName(int entry, const char* prefix)
{
    const std::string before = prefix ? prefix : "";
    const int slotCount = ListedSlots();
    if (entry < 0)
        return before + "undefined";
    if (entry < slotCount)
        return before + SlotName(entry);
    // The entry after the last slot is the separator, which FillNameList also adds without the
    // prefix; with 5 slots, entry 7 is "Buffer 2".
    if (entry == slotCount)
        return "-";
    return before + "Buffer " + std::to_string(entry - slotCount);
}

int32_t PointCount(int index) { return Valid(index) ? gBuffers[index].points : 0; }
int32_t AccumulationCount(int index) { return Valid(index) ? gBuffers[index].accumulated : 0; }
const float* Samples(int index) { return Valid(index) ? gBuffers[index].memory : nullptr; }
bool ErrorFlag(int index) { return Valid(index) && gBuffers[index].error; }
double ScaleFactor(int index) { return Valid(index) ? gBuffers[index].factor : 1.0; }
double ScaleOffset(int index) { return Valid(index) ? gBuffers[index].offset : 0.0; }
const char* Equation(int index) { return Valid(index) ? gBuffers[index].equation : ""; }
bool DisplayHeld() { return gHold; }

// ---- selection, showing and clearing ----

int Selected() { return gSelected; }

// With prepare, a buffer without memory gets its block and an empty one is cleared; one that holds
// points is left untouched.
void Select(int index, bool prepare)
{
    gSelected = index;
    if (!prepare || !Valid(index))
        return;
    if (!gBuffers[index].memory)
        Allocate(index);
    else if (gBuffers[index].points <= 0)
        Clear(index, false);
}

bool Allocate(int index)
{
    if (!Valid(index))
        return false;
    Buffer& b = gBuffers[index];
    b.bytes = int64_t(Capacity()) * 4;
    if (b.memory) {
        std::memset(b.memory, 0, size_t(b.bytes));
        return true;
    }
    // A capacity of zero yields no block either and ends in the same error line as a failed
    // allocation.
    b.memory = b.bytes > 0 ? static_cast<float*>(PulsTree::AllocZeroed(b.bytes)) : nullptr;
    if (!b.memory) {
        ErrorLine("## TraceBuffer could not be allocated! ##");
        return false;
    }
    return true;
}

// Clears only the slot of the selected buffer; its own samples stay, so Show can bring them back.
void Hold()
{
    gHold = true;
    if (Valid(gSelected))
        TraceTable::ClearSlot(kFirstCode + gSelected);
}

void SetDisplayHold(bool on) { gHold = on; }

void Show()
{
    gHold = false;
    if (!Valid(gSelected) || !RefreshData(kFirstCode + gSelected))
        return;
    // Comes after RefreshData, which has put the slot's samples behind the node that is handed
    // over.
    TraceTable::HandOver(Node(gSelected));
}

namespace {

void ClearOne(int i)
{
    // Hold is used for its clearing of the selected slot; the flag is lifted at once, so clearing
    // a buffer also ends a display hold.
    Hold();
    gHold = false;
    Clear(i, false);
    TraceTable::ClearSlot(kFirstCode + i);
    UpdateMenu();
}

}  // namespace

void ClearBuffer()
{
    if (!Valid(gSelected))
        gSelected = -1;
    if (gSelected >= 0)
        ClearOne(gSelected);
}

void ClearAll()
{
    if (!Valid(gSelected))
        gSelected = -1;
    if (gSelected < 0)
        return;
    const int selected = gSelected;
    for (int i = 0; i < kBuffers; ++i) {
        // ClearOne calls Hold, which works on the selection, so the selection moves along with the
        // loop.
        gSelected = i;
        ClearOne(i);
    }
    // Restores the selection without preparing it, so no block is allocated or cleared a second
    // time.
    Select(selected, false);
    UpdateMenu();
}

}  // namespace TraceBuffer

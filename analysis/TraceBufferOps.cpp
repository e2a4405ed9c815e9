// The operations that fill and change the buffers: adding, subtracting and averaging
// recorded traces, scaling, equations, writing a buffer back over a trace, and the protocol's
// "Trace Buffer" event.
#include "analysis/TraceBuffer.h"
#include "analysis/TraceBufferInternal.h"

#include "acquisition/AnalysisStore.h"
#include "acquisition/TraceTable.h"
#include "app/Alert.h"
#include "analysis/measure/AnalysisUtil.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace TraceBuffer {

using Puls::TraceRec;
using namespace detail;

namespace {

// Adopts the source trace's record as the buffer's own: a virtual trace with its code.
void AdoptTraceRecord(int i, TreeNode source, TreeNode series)
{
    // The copy comes first: each field not set again below, such as XInterval or YRange, keeps the
    // source's value.
    TraceRec* r = Rec(i);
    std::memcpy(r, Puls::trace(source), sizeof(TraceRec));
    // A slot code of 1 or more also marks the record as adopted. ApplyOperation and Finish test
    // for a value below 1 before they adopt one.
    r->TraceSlot = kFirstCode + i;
    r->FileOffset = 0;
    // The copied pointers belong to the source trace. The buffer's own samples lie in
    // Buf(i).memory, so the record must not keep them.
    r->SampleBuffer = nullptr;
    r->BufferLoaded = nullptr;
    r->BufferBytes = 0;
    r->LoadedPoints = r->LoadedFirst = 0;
    // SourceRange has already raised points for this source, which is why ApplyOperation calls it
    // before adopting.
    r->DataPoints = Buf(i).points;
    r->LeakTraceId = 0;
    // The test reads the source's mode, so it must stand before AdcMode is overwritten. A DataKind
    // of 3 from another mode becomes 7 here and 5 after the next line.
    if (r->AdcMode != 4)
        r->DataKind = int16_t(r->DataKind | 4);
    r->DataKind = int16_t(r->DataKind & ~2);
    r->AdcMode = 4;
    r->AdcChannel = 0;
    std::snprintf(r->Label, sizeof r->Label, "TrcBuf%d", i + 1);
    if (series) {
        // The buffer's display ranges follow the trace it came from.
        const int32_t from = Puls::trace(source)->TraceSlot, to = kFirstCode + i;
        double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
        TraceTable::GetXRange(from, x0, x1);
        TraceTable::GetYRange(from, y0, y1);
        TraceTable::SetXRange(to, x0, x1);
        if (TraceTable::SlotEntry* e = TraceTable::Entry(to)) {
            e->yMin = y0;
            e->yMax = y1;
        }
    }
}

// The source samples of an operation: the part of the trace's slot buffer that the
// oscilloscope shows, or the whole trace with the use-full-trace setting. Never a sample
// beyond those the slot holds.
bool SourceRange(int i, TreeNode trace, const float*& samples, int32_t& count)
{
    samples = nullptr;
    count = 0;
    const TraceRec* r = Puls::trace(trace);
    const float* data = r->SampleBuffer ? r->SampleBuffer : TraceTable::Buffer(r->TraceSlot);
    int32_t first = 0, n = 0;
    if (!data || !SlotRange(trace, first, n))
        return false;
    // The operations write n samples into the buffer's memory, so the count may not exceed its
    // capacity.
    n = std::min(n, Capacity());
    if (n <= 0)
        return false;
    Buffer& b = Buf(i);
    // The length only grows here. A source of 500 points leaves a buffer of 1000 points at 1000,
    // and the operation touches just the first 500.
    b.points = std::max(b.points, int32_t(n));
    samples = data + first;
    count = int32_t(n);
    return true;
}

bool AnyGraphInUse()
{
    for (int g = 0; g < AnalysisStore::kGraphs; ++g)
        if (AnalysisStore::Graph(g).last >= 0)
            return true;
    return false;
}

}  // namespace

// Gives the range as an index into the slot's sample buffer, not as a point of the trace. With an
// XInterval of 0.001, a slot starting at point 0 and an x range of 0.1 to 0.2, first is 100 and
// count is 101, both ends included.
bool SlotRange(TreeNode trace, int32_t& first, int32_t& count)
{
    first = count = 0;
    if (!trace)
        return false;
    const TraceRec* r = Puls::trace(trace);
    const int32_t slot = r->TraceSlot;
    const int32_t slotFirst = std::max(TraceTable::SlotFirstPoint(slot), 0);
    int64_t from = 0, n = 0;
    if (Settings::values().tBufFullTrace) {
        n = int64_t(r->DataPoints) - slotFirst;
    } else {
        const double dx = r->XInterval;
        // Written as a negation so that a NaN interval is refused along with zero and negative
        // ones before it divides anything.
        if (!(dx > 0))
            return false;
        double x0 = 0, x1 = 1;
        TraceTable::GetXRange(slot, x0, x1);
        // Subtracting the slot's first point turns a trace point into a buffer index: point 100 in
        // a slot starting at 50 is index 50.
        from = std::llround(x0 / dx) - slotFirst;
        n = std::llround((x1 - x0) / dx) + 1;
        if (from + slotFirst >= r->DataPoints)
            return false;
        from = std::max<int64_t>(from, 0);
    }
    // Never a sample beyond those the slot holds from the first index on: an x range reaching
    // past the trace's end would otherwise run first + count past its samples.
    const int64_t held = r->LoadedPoints > 0 ? r->LoadedPoints : int64_t(r->DataPoints) - slotFirst;
    // With 1000 samples held and from at 950, a wanted count of 101 is cut to 50.
    n = std::min<int64_t>(n, held - from);
    if (n <= 0)
        return false;
    first = int32_t(from);
    count = int32_t(n);
    return true;
}

// ---- operations ----

void SetPending(Operation operation)
{
    // The choice waits here until ApplyOperation reads it, and Finish sets it back to None, so it
    // has to be made anew for each finished operation.
    if (Valid(Selected()))
        Buf(Selected()).pending = operation;
}

// Combines one source trace with the selected buffer by the pending operation. Samples, length and
// accumulated count change here; the record's extremes and the refresh are left to Finish, which
// the caller runs afterwards.
bool ApplyOperation(TreeNode group, TreeNode series, TreeNode sweep, TreeNode trace)
{
    if (!Valid(Selected()))
        return false;
    const int i = Selected();
    Buffer& b = Buf(i);
    if (!b.memory)
        return false;
    if (!trace) {
        b.error = 1;
        return false;
    }
    // During a protocol event the trace is just loaded. Outside one, a trace that is on display is
    // selected through the table, which also needs its group, series and sweep.
    const bool ready = !b.busy && TraceTable::IsTraceShown(trace)
                           ? TraceTable::SelectTrace(group, series, sweep, trace, true)
                           : TraceTable::LoadTrace(trace);
    const float* s = nullptr;
    int32_t n = 0;
    if (!ready || !SourceRange(i, trace, s, n)) {
        b.error = 1;
        return false;
    }
    // Only the first source gives the buffer its record; later ones add samples under the scaling
    // already adopted.
    if (Rec(i)->TraceSlot < 1)
        AdoptTraceRecord(i, trace, series);
    std::vector<float> scaled;
    // The scaled samples go into a copy, so the source trace keeps its own values. The vector must
    // outlive the switch below because s then points into it.
    if (b.busy && b.scaleSource) {
        scaled.resize(size_t(n));
        for (int32_t k = 0; k < n; ++k)
            scaled[size_t(k)] = float(s[k] * b.factor + b.offset);
        s = scaled.data();
    }
    float* m = b.memory;
    const int32_t c = b.accumulated;
    switch (b.pending) {
    case Add:
        // A plain sum is no average: the count goes from 0 to 1 to show that the buffer holds
        // something, and further additions leave it there.
        for (int32_t k = 0; k < n; ++k)
            m[k] += s[k];
        if (c == 0)
            b.accumulated = 1;
        break;
    case Subtract:
        for (int32_t k = 0; k < n; ++k)
            m[k] -= s[k];
        if (c > 0)
            b.accumulated = c - 1;
        break;
    case Accumulate:
        // Running mean: the old mean is weighted with c and the new sample with 1. With m = 2, c =
        // 3 and s = 6 the result is 1.5 + 1.5 = 3. The first sweep is simply added.
        for (int32_t k = 0; k < n; ++k)
            m[k] = c == 0 ? m[k] + s[k] : float(m[k] * double(c) / (c + 1) + s[k] / double(c + 1));
        b.accumulated = c + 1;
        break;
    case Deaccumulate:
        // Takes one sweep back out of the mean. With m = 3, s = 6 and c = 4 this gives (3 - 1.5) *
        // 4 / 3 = 2, undoing the example above. A count of 1 has its own branch because c - 1
        // would divide by zero; at 0 nothing happens.
        if (c >= 2) {
            for (int32_t k = 0; k < n; ++k)
                m[k] = float((m[k] - s[k] / double(c)) * c / (c - 1));
            b.accumulated = c - 1;
        } else if (c == 1) {
            for (int32_t k = 0; k < n; ++k)
                m[k] -= s[k];
            b.accumulated = 0;
        }
        break;
    default:
        b.error = 0;
        break;
    }
    return !b.error;
}

// Brings the buffer's record in line with its samples after a change: extremes, point count and
// refreshed data. An empty or unallocated buffer is left as it is, including its pending
// operation.
void Finish()
{
    if (!Valid(Selected()))
        return;
    const int i = Selected();
    Buffer& b = Buf(i);
    if (b.points <= 0 || !b.memory)
        return;
    TraceRec* r = Rec(i);
    // Samples read from a file bring no source record, so the current trace serves as the pattern,
    // or a plain record with unit scaling if there is none. The null series keeps the display
    // ranges unchanged.
    if (b.pending == FromFile && r->TraceSlot < 1) {
        if (TreeNode current = TraceTable::CurrentTrace()) {
            AdoptTraceRecord(i, current, nullptr);
        } else {
            r->TraceSlot = kFirstCode + i;
            r->XInterval = 0.001;
            r->DataFactor = 1.0;
            r->RawOffset = 0;
            r->YRange = 1.0;
            r->YRangeValid = 1;
        }
    }
    int32_t lo = -1, hi = -1;
    for (int32_t k = 0; k < b.points; ++k) {
        const float v = b.memory[k];
        // A NaN taken as the first extreme would stay for good, because no comparison with it is
        // true.
        if (!std::isfinite(v))
            continue;
        if (lo < 0 || v < b.memory[lo])
            lo = k;
        if (hi < 0 || v > b.memory[hi])
            hi = k;
    }
    // A constant buffer (all zeros after a subtraction) has its minimum equal to its maximum.
    if (lo >= 0) {
        r->YMin = b.memory[lo];
        r->YMax = b.memory[hi];
    }
    // The record describes the buffer as it is now, also when its samples are constant.
    r->DataPoints = b.points;
    if (!RefreshData(kFirstCode + i))
        b.error = 1;
    b.pending = None;
}

// Works in place, so each call scales again what the last one left. The record's extremes are out
// of date until Finish has run.
void Scale()
{
    if (!Valid(Selected()))
        return;
    Buffer& b = Buf(Selected());
    if (!b.memory)
        return;
    for (int32_t k = 0; k < b.points; ++k)
        b.memory[k] = float(b.memory[k] * b.factor + b.offset);
}

// Runs the buffer's stored equation over its samples. The flag only chooses how an empty buffer is
// reported: an alert box for a user, the error line for the protocol.
void ApplyEquation(bool withBoxes)
{
    if (!Valid(Selected()))
        return;
    const int i = Selected();
    Buffer& b = Buf(i);
    if (!b.memory || b.points <= 0) {
        char text[64];
        std::snprintf(text, sizeof text, "No data available in Trace Buffer %d.", i + 1);
        if (withBoxes)
            Alert::Ok(text);
        else
            ErrorLine(text);
        return;
    }
    Hold();
    const TraceRec* r = Rec(i);
    char err[128] = {};
    // The point's x, y, index, running integral and differential, the buffers and the traces
    // of the current sweep, and every other name of the equation language; an equation that
    // fails at some point leaves the buffer as it was.
    if (AnalysisUtil::ApplyEquation(PulsTree::CurrentSweep(), r->XStart, r->XInterval, b.points, 0, b.memory,
                                    b.equation, kEquationSize, nullptr, nullptr, err, int32_t(sizeof err)) == 0)
        ErrorLine(err);
    // Reached after a failed equation too, so the pending operation is cleared and the data
    // refreshed either way.
    Finish();
}

bool ReplaceTrace(TreeNode trace)
{
    if (!trace || !GetBuffer(Selected()))
        return false;
    // Refused before any sample is loaded or changed.
    if (!Bundle::IsFileOpen() || Bundle::IsReadOnly()) {
        ErrorLine("Trace cannot be replaced: data file is read-only.");
        return false;
    }
    TraceRec* r = Puls::trace(trace);
    const int32_t slot = PulsTree::TraceSlot(trace);
    // The whole trace in memory, so that the part the buffer does not cover is stored as it was.
    if (!TraceTable::AttachBuffer(trace, slot) || !PulsTree::LoadTrace(trace) || !r->SampleBuffer)
        return false;
    // The trace keeps its length: a buffer of 1000 points fills a trace of 800 with its first 800,
    // while a shorter buffer replaces just the start.
    const int32_t n = std::min(Buf(Selected()).points, r->DataPoints);
    // The trace's own samples wait in a copy until the store succeeded: after a failure the
    // display must go on showing what the file holds.
    std::vector<float> kept(r->SampleBuffer, r->SampleBuffer + n);
    std::memcpy(r->SampleBuffer, Buf(Selected()).memory, size_t(n) * sizeof(float));
    const bool stored = PulsTree::StoreTrace(trace, true);
    if (!stored) {
        std::memcpy(r->SampleBuffer, kept.data(), size_t(n) * sizeof(float));
        ErrorLine("Storing traces failed.");
    }
    TraceTable::ClearSlot(slot);
    if (stored)
        Bundle::ReplaceTrace(trace);
    PulsTree::FilterTraceBySlot(trace);
    return stored;
}

// With overlays on, other curves share the display, so the trace is drawn without clearing it.
// Otherwise the display is cleared and reloaded, but only for the current trace.
void RedrawTrace(TreeNode trace)
{
    if (!trace)
        return;
    const Settings::Values& v = Settings::values();
    if (v.overlaySweeps || v.overlayTraces) {
        TraceTable::SelectTrace(PulsTree::CurrentGroup(), PulsTree::CurrentSeries(), PulsTree::CurrentSweep(), trace,
                                true);
        return;
    }
    TraceTable::ClearSlot(PulsTree::TraceSlot(trace));
    if (trace == TraceTable::CurrentTrace()) {
        TraceTable::ClearDisplay();
        TraceTable::ReloadCurrent();
    }
}

// Runs the steps in a fixed order: clear, combine the source, scale or apply the equation, replace
// a trace, show, analyse. A secondAction of 1 means scaling and 2 the equation.
bool ProtocolEvent(double factor, double offset, const char* equation, int32_t equationBound, int32_t source,
                   int32_t target, int32_t operation, int32_t replace, bool scaleBuffer, int32_t secondAction,
                   bool clearFirst, bool updateDisplay, bool updateAnalysis)
{
    if (!Valid(target)) {
        ErrorLine("Illegal target buffer in Trace Buffer event!");
        return false;
    }
    const int previous = Selected();
    auto restore = [previous] {
        SetSelected(previous);
        UpdateMenu();
    };
    // ApplyOperation, Scale, Finish, ApplyEquation and ReplaceTrace work on the selected buffer,
    // so the target is selected for the event. Each return from here on must call restore first.
    SetSelected(target);
    Buffer& b = Buf(target);
    bool ok = true;
    if (clearFirst) {
        Clear(target, false);
        TraceTable::ClearSlot(kFirstCode + target);
    }
    if (updateDisplay)
        Hold();
    TreeNode sweep = PulsTree::CurrentSweep();
    // The range test relies on Add to Deaccumulate being consecutive values. Other values skip the
    // source but still allow the later steps.
    if (operation >= Add && operation <= Deaccumulate) {
        TreeNode trace = nullptr;
        const int32_t code = TraceCodeOfEntry(source);
        if (!sweep || source < 0 || !PulsTree::TraceBySlot(sweep, code, trace) || !trace) {
            ErrorLine("Illegal/empty source trace/buffer in Trace Buffer event!");
            restore();
            return false;
        }
        if (!b.memory) {
            if (!Allocate(target)) {
                restore();
                return false;
            }
            Clear(target, false);
        }
        b.pending = uint8_t(operation);
        b.busy = 1;
        // Factor and offset act on the source or on the finished buffer, never on both. Adding
        // with factor 2 and offset 0 gives m + 2s in the first case and 2(m + s) in the second.
        b.scaleSource = secondAction == 1 && !scaleBuffer;
        if (b.scaleSource) {
            b.factor = factor;
            b.offset = offset;
        }
        // The arithmetic cases of ApplyOperation do not clear this flag, so an old error would
        // otherwise count against this event.
        b.error = 0;
        TraceTable::ClearSlot(PulsTree::TraceSlot(trace));
        ApplyOperation(PulsTree::CurrentGroup(), PulsTree::CurrentSeries(), sweep, trace);
        // Both flags hold for this one call; left set, they would change how a later
        // ApplyOperation fetches and scales its source.
        b.busy = b.scaleSource = 0;
        if (b.error) {
            ErrorLine("Error while processing TraceBuffer event !");
            ok = false;
        }
        Finish();
    }
    if (secondAction == 1 && scaleBuffer) {
        b.factor = factor;
        b.offset = offset;
        if (b.memory) {
            Scale();
            Finish();
        }
    }
    if (secondAction == 2) {
        // One character is kept back for the closing zero, in the caller's bound as well as in the
        // buffer's own. A null equation becomes an empty one.
        const int32_t bound = std::min<int32_t>(std::max(equationBound - 1, 0), kEquationSize - 1);
        const size_t n = equation ? strnlen(equation, size_t(bound)) : 0;
        std::memcpy(b.equation, equation ? equation : "", n);
        b.equation[n] = 0;
        ApplyEquation(false);
    }
    if (replace > 0 && sweep) {
        TreeNode trace = nullptr;
        if (PulsTree::TraceBySlot(sweep, replace, trace) && trace && ReplaceTrace(trace) && updateDisplay)
            RedrawTrace(trace);
    }
    if (updateDisplay)
        Show();
    // Comes after the replacement, so the analysis is run on the sweep with its new trace.
    if (updateAnalysis && sweep && AnalysisStore::CurrentMethod() && AnyGraphInUse())
        AnalysisStore::AnalyseSweep(sweep, false, true);
    restore();
    return ok;
}

}  // namespace TraceBuffer

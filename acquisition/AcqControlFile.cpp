// Continuous file writing: each trace's points go once to their final place in the bundle's
// raw data (contiguous, or in interleaved chunks for large traces); the 2 GB limit of the
// file's 32-bit offsets stops the acquisition; a stopped sweep is compacted and, when its
// partial data is not kept, marked not stored.
#include "acquisition/AcqControlInternal.h"

#include "acquisition/Boards.h"
#include "acquisition/SeriesSetup.h"
#include "acquisition/StimLinks.h"
#include "app/PState.h"
#include "base/DateTime.h"
#include "base/Runtime.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"
#include "trees/NodeAccess.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <QFileDevice>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace AcqControl {

using detail::C;
using detail::Context;
using detail::ErrorLine;
using detail::TraceState;

namespace {

constexpr int64_t kFileLimit = std::numeric_limits<int32_t>::max();   // offsets are signed 32-bit

TraceState* StateOf(TreeNode trace)
{
    for (TraceState& t : C().traces)
        if (t.trace == trace)
            return &t;
    return nullptr;
}

void PrependHash(TreeNode node, char* label, size_t size)
{
    if (label[0] == '#')
        return;
    std::memmove(label + 1, label, size - 2);
    label[0] = '#';
    label[size - 1] = 0;
    NodeAccess::SetNodeStoreFlag(node, false);
}

// The 2 GB test in 64 bits: stops the acquisition and reports it; true when the write may go on.
bool WithinLimit(int64_t end)
{
    if (end <= kFileLimit)
        return true;
    static const char kText[] = "ATTENTION: file length is limited to 2 giga bytes ! -> Acquisition stopped.";
    C().remaining = -1;
    C().stop = true;
    if (links().stopBoard)
        links().stopBoard();
    else
        Boards::StopIfRunning();
    PState::SetStop();
    StimLinks::Ok(kText);
    return false;
}

void WarnSize(int64_t end)
{
    Context& c = C();
    if (end <= Settings::values().maxFileBytes)
        return;
    const double now = DateTime::Now();
    if (now < c.warningTime)
        return;
    c.warningTime = now + 5.0;
    char text[96];
    SizeWarningText(end, text, sizeof text);
    ErrorLine(text);
}

// Writes bytes at a file position, extending the file first when it is shorter.
bool WriteAt(QFileDevice* file, int64_t position, const uint8_t* bytes, int64_t n)
{
    if (!file)
        return false;
    if (file->size() < position && !file->resize(position))
        return false;
    return file->seek(position) && file->write(reinterpret_cast<const char*>(bytes), n) == n;
}

// The points converted into the trace's stored format, in the shared scratch buffer when it is
// large enough.
bool Convert(TreeNode trace, const float* points, int32_t count, std::vector<uint8_t>& out)
{
    const Puls::TraceRec* r = Puls::trace(trace);
    out.resize(size_t(count) * size_t(PulsTree::SampleBytes(trace)));
    return PulsTree::ConvertTraceSamples(trace, 2, r->DataFormat, points, out.data(), count, false);
}

bool OnLineFilled(const TraceState& t)
{
    return (links().isLockInTrace && links().isLockInTrace(t.trace)) ||
           (links().isChirpTrace && links().isChirpTrace(t.trace)) ||
           (links().isPhotoTrace && links().isPhotoTrace(t.trace));
}

// How much of a running sweep a crash may lose at most, in seconds.
constexpr double kKeepInterval = 1.0;

} // namespace

void detail::KeepRunningSweep(bool start)
{
    Context& c = C();
    if (start)
        c.onDisk = false;
    // A sweep of a probe-selector cycle grows by the later positions' traces and goes to the
    // file only once they are merged (a later position's series never does): it is not kept.
    if (!c.store || !c.series || !c.sweep || SeriesSetup::TemplateMode() != 0
        || (!start && DateTime::Now() - c.keptAt < kKeepInterval))
        return;
    c.keptAt = DateTime::Now();
    // The records claim the points already written; those that their module or the sweep's
    // end writes claim none yet. The run goes on with the counts it has reserved.
    std::vector<int32_t> reserved;
    reserved.reserve(c.traces.size());
    for (TraceState& t : c.traces) {
        Puls::TraceRec* r = Puls::trace(t.trace);
        reserved.push_back(r->DataPoints);
        r->DataPoints = t.wholeTrace || OnLineFilled(t) ? 0 : int32_t(std::min<int64_t>(t.acquired, t.points));
    }
    const bool kept = Bundle::KeepRunningSweep(Tree::parentNode(c.series), c.series, c.sweep);
    for (size_t i = 0; i < c.traces.size(); ++i)
        Puls::trace(c.traces[i].trace)->DataPoints = reserved[i];
    c.onDisk = c.onDisk || kept;
}

void detail::WriteWholeTrace(TraceState& t)
{
    // Computed over the first page at once: its points in memory go from its offset.
    Puls::TraceRec* r = Puls::trace(t.trace);
    if (!C().store || t.inMemory <= 0 || !t.buffer)
        return;
    std::vector<uint8_t> bytes;
    if (!Convert(t.trace, t.buffer, t.inMemory, bytes))
        return;
    const int64_t end = int64_t(r->FileOffset) + int64_t(bytes.size());
    if (!WithinLimit(end))
        return;
    WarnSize(end);
    if (WriteAt(PulsTree::TraceFile(t.trace), r->FileOffset, bytes.data(), int64_t(bytes.size())))
        PulsTree::AddChecksum(t.trace, bytes.data(), int64_t(bytes.size()));
}

int32_t InterleaveBlocks(int64_t largest, int64_t smallest)
{
    const int64_t blocks = ((largest + 7999999) / 8000000 + (smallest + 999999) / 1000000) / 2;
    return int32_t(std::clamp<int64_t>(blocks, 1, INT32_MAX));
}

int32_t ChunkBytes(int64_t bytes, int32_t blocks, int32_t sampleSize)
{
    // Whole samples per chunk: readers of these files compute the chunk the same way.
    const int64_t perBlock = int64_t(blocks) * sampleSize;
    return int32_t((bytes + perBlock - 1) / perBlock * sampleSize);
}

void SizeTraces()
{
    Context& c = C();
    int64_t position = PulsTree::RawDataEnd();
    for (TraceState& t : c.traces) {
        Puls::TraceRec* r = Puls::trace(t.trace);
        r->DataPoints = int32_t(t.points);
        r->FileOffset = int32_t(std::min<int64_t>(position, kFileLimit));
        r->InterleaveSize = 0;
        r->InterleaveSkip = 0;
        t.acquired = t.skipped = 0;
        t.inMemory = 0;
        t.pageFirst = 0;
        position += t.points * PulsTree::SampleBytes(t.trace);
    }
}

void InterleaveLargeTraces()
{
    Context& c = C();
    c.interleaved = false;
    if (c.wholeWidth)
        return;
    std::vector<TraceState*> large, small;
    for (TraceState& t : c.traces)
        (t.points > kLargeTracePoints ? large : small).push_back(&t);
    if (large.size() < 2)
        return;
    int64_t largest = 0, smallest = std::numeric_limits<int64_t>::max();
    for (TraceState* t : large) {
        const int64_t bytes = t->points * PulsTree::SampleBytes(t->trace);
        largest = std::max(largest, bytes);
        smallest = std::min(smallest, bytes);
    }
    const int32_t blocks = InterleaveBlocks(largest, smallest);
    int64_t stride = 0;
    for (TraceState* t : large) {
        const int32_t size = PulsTree::SampleBytes(t->trace);
        Puls::trace(t->trace)->InterleaveSize = ChunkBytes(t->points * size, blocks, size);
        stride += Puls::trace(t->trace)->InterleaveSize;
    }
    int64_t position = PulsTree::RawDataEnd();
    for (TraceState* t : small) {
        Puls::trace(t->trace)->FileOffset = int32_t(std::min<int64_t>(position, kFileLimit));
        position += t->points * PulsTree::SampleBytes(t->trace);
    }
    for (TraceState* t : large) {
        Puls::TraceRec* r = Puls::trace(t->trace);
        r->FileOffset = int32_t(std::min<int64_t>(position, kFileLimit));
        r->InterleaveSkip = int32_t(std::min<int64_t>(stride, kFileLimit));
        position += r->InterleaveSize;
    }
    c.interleaved = true;
}

void SizeWarningText(int64_t end, char* text, int bound)
{
    const int64_t k = (end + 1023) / 1024;
    if (k <= 2048)
        std::snprintf(text, size_t(bound), " ### Warning - file is getting too long: %lld kb! ### ", (long long)k);
    else
        std::snprintf(text, size_t(bound), " ### Warning - file is getting too long: %lld MB! ### ",
                      (long long)(k / 1024));
}

void WriteNewPoints(TreeNode trace, const float* points, int32_t count)
{
    Context& c = C();
    TraceState* t = StateOf(trace);
    if (!t || count <= 0)
        return;
    if (!c.store) {
        t->acquired += count;
        return;
    }
    if (t->wholeTrace) {
        WriteWholeTrace(*t);
        return;
    }
    count = int32_t(std::min<int64_t>(count, t->points - t->acquired));
    if (count <= 0)
        return;
    Puls::TraceRec* r = Puls::trace(trace);
    if (r->InterleaveSize > 0 && r->InterleaveSkip > 0 && OnLineFilled(*t))
        return;   // their layout is reserved, but their module stores them
    QFileDevice* file = PulsTree::TraceFile(trace);
    std::vector<uint8_t> bytes;
    if (!Convert(trace, points, count, bytes))
        return;
    const int32_t size = PulsTree::SampleBytes(trace);
    const int64_t offset = r->FileOffset;
    if (r->InterleaveSize <= 0 || r->InterleaveSkip <= 0) {
        const int64_t position = offset + t->acquired * size;
        const int64_t end = position + int64_t(bytes.size());
        if (!WithinLimit(end))
            return;
        WarnSize(end);
        if (!WriteAt(file, position, bytes.data(), int64_t(bytes.size())))
            return;
    } else {
        const int64_t chunk = r->InterleaveSize, stride = r->InterleaveSkip;
        int64_t done = 0, byte = t->acquired * size;
        while (done < int64_t(bytes.size())) {
            const int64_t k = byte / chunk, within = byte % chunk;
            const int64_t n = std::min<int64_t>(chunk - within, int64_t(bytes.size()) - done);
            const int64_t position = offset + k * stride + within;
            if (!WithinLimit(position + n))
                return;
            WarnSize(position + n);
            if (!WriteAt(file, position, bytes.data() + done, n))
                return;
            done += n;
            byte += n;
        }
    }
    PulsTree::AddChecksum(trace, bytes.data(), int64_t(bytes.size()));
    t->acquired += count;
}

namespace {

// Moves a trace's written bytes to a new offset through a bounded buffer.
bool MoveData(QFileDevice* file, int64_t from, int64_t to, int64_t bytes)
{
    if (from == to || bytes <= 0)
        return true;
    std::vector<char> buffer(size_t(std::min<int64_t>(bytes, 1 << 20)));
    for (int64_t done = 0; done < bytes;) {
        const int64_t n = std::min<int64_t>(int64_t(buffer.size()), bytes - done);
        if (!file->seek(from + done) || file->read(buffer.data(), n) != n)
            return false;
        if (!file->seek(to + done) || file->write(buffer.data(), n) != n)
            return false;
        done += n;
    }
    return true;
}

void CompactionFailed(TreeNode trace)
{
    ErrorLine("## ATTENTION: compacting data file failed after break ! ##");
    const Puls::TraceRec* r = Puls::trace(trace);
    const std::string line = std::string("##            Message in trace \"") +
                             std::string(r->Label, strnlen(r->Label, sizeof r->Label)) + "\" ##";
    detail::NoteLine(line.c_str());
}

// The last segment of a stimulus that ends Continuous takes the duration that was acquired.
void SetContinuousDuration(const TraceState& t)
{
    using namespace Stim;
    const int count = t.stim ? Tree::childCount(t.stim) : 0;
    if (count < 1 || t.segments.empty())
        return;
    TreeNode last = Tree::childNode(t.stim, count);
    if (segRec(last)->segClass != Stim::Continuous)
        return;
    int64_t before = 0;
    for (size_t k = 0; k + 1 < t.segments.size(); ++k)
        if (t.segments[k].stored)
            before += (t.segments[k].end - t.segments[k].start) / std::max(t.factor, 1);
    const double xi = Puls::trace(t.trace)->XInterval;
    segRec(last)->duration = std::max(0.0, double(t.acquired - before) * xi);
}

} // namespace

bool EndContinuousSweep()
{
    Context& c = C();
    if (!c.continuous)
        return false;
    // The lock-in's means and its traces' headers are done before the traces are closed.
    if (c.lockInOnline && links().lockInSweepEnd) {
        links().lockInSweepEnd();
        detail::TakeLockInResults();
    }
    const bool stopped = PState::Stopped() || c.stop;
    const bool brk = stopped && c.store && !c.endFlag;
    const int64_t rawEnd = PulsTree::RawDataEnd();
    int64_t counted = 0;
    for (size_t i = 0; i < c.traces.size(); ++i) {
        TraceState& t = c.traces[i];
        Puls::TraceRec* r = Puls::trace(t.trace);
        if (brk && NodeAccess::NodeStoreFlag(t.trace))
            PrependHash(t.trace, r->Label, sizeof r->Label);
        const int32_t size = PulsTree::SampleBytes(t.trace);
        if (t.wholeTrace)
            detail::WriteWholeTrace(t);
        if (!brk)
            SetContinuousDuration(t);
        if (!stopped) {
            if (!OnLineFilled(t))
                r->DataPoints = int32_t(t.acquired);
            if (r->InterleaveSize <= 0)
                counted = std::max(counted, r->FileOffset - rawEnd + t.acquired * size);
            continue;
        }
        if (r->InterleaveSize > 0 && r->InterleaveSkip > 0 && t.acquired * size >= r->InterleaveSize) {
            r->DataPoints = int32_t(t.acquired);
            continue;   // data in whole chunks stays where it is
        }
        // A stop: the written points move next to the previous traces' data.
        const int64_t target = i == 0 ? r->FileOffset : rawEnd + counted;
        const int64_t bytes = t.acquired * size;
        if (c.store && !MoveData(PulsTree::TraceFile(t.trace), r->FileOffset, target, bytes)) {
            CompactionFailed(t.trace);
        } else {
            r->FileOffset = int32_t(target);
            r->InterleaveSize = 0;
            r->InterleaveSkip = 0;
        }
        r->DataPoints = int32_t(t.acquired);
        counted = target + bytes - rawEnd;
    }
    // Interleaved traces occupy the chunks up to the largest end they reach.
    int64_t end = rawEnd + counted;
    for (const TraceState& t : c.traces) {
        const Puls::TraceRec* r = Puls::trace(t.trace);
        const int32_t size = PulsTree::SampleBytes(t.trace);
        if (r->InterleaveSize > 0 && r->InterleaveSkip > 0 && t.acquired > 0) {
            const int64_t last = t.acquired * size - 1;
            end = std::max(end, int64_t(r->FileOffset) + last / r->InterleaveSize * r->InterleaveSkip +
                                    last % r->InterleaveSize + 1);
        }
    }
    if (c.store)
        PulsTree::SetRawDataEnd(end);
    if (brk) {
        Puls::SweepRec* w = Puls::sweep(c.sweep);
        PrependHash(c.sweep, w->Label, sizeof w->Label);
        if (w->SweepCount <= 1 && c.series) {
            Puls::SeriesRec* s = Puls::series(c.series);
            PrependHash(c.series, s->Label, sizeof s->Label);
        }
    } else if (c.store) {
        SeriesSetup::AppendStoredSweep();
    }
    // A sweep kept on the disk while it ran and then stopped was compacted, or is not stored
    // after all: the side files are written again from what the trees now hold.
    if (c.onDisk && stopped)
        Bundle::RewriteSideFiles();
    c.onDisk = false;
    return true;
}

} // namespace AcqControl

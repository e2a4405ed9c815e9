/*
 * Moves the values an imaging program delivers through PhotoLink into ROI traces of the Puls tree,
 * and asks that program to recompute marked series or send their histograms. ReloadROI and
 * GetHistograms start a run, and PeriodicTask then steps it from series to series by watching
 * PhotoLink's counters. CopyImagingData makes or reuses the traces, finds the sweep for each image
 * and writes the values either into the sweep being acquired or, through a scratch buffer, into
 * the file. The run state gRun and the scratch buffer are shared by these functions, so a run has
 * to end in TerminateTransfer before CheckTransferAllowed lets another begin.
 */
#include "analysis/PhotoTransfer.h"

#include "analysis/PhotoImaging.h"
#include "analysis/PhotoLink.h"
#include "analysis/PhotoStim.h"

#include "acquisition/TraceTable.h"
#include "app/Control.h"
#include "app/PState.h"
#include "base/Buffer.h"
#include "base/LinkRegister.h"
#include "base/DateTime.h"
#include "display/Replay.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace PhotoImaging {
namespace {

TransferLinks gXferLinks;

// The state of one recompute or histogram run. It counts as idle only when state is kDone and
// target is null: between those two moments TerminateTransfer still has to run.
struct Run {
    int32_t state = kDone;
    int32_t kind = kRoiReload;
    // The selection level at the start: 0 walks all groups, 1 the marked series of one group, 2 a
    // single series.
    int32_t level = 0;
    // Images the current series must yield before PeriodicTask moves on, set by the request.
    int32_t seriesImages = 0;
    TreeNode target = nullptr;
    TreeNode histoSeries = nullptr;
    TreeNode histoSequence = nullptr;
    // True while the run's operation is on Control's stack, so that it is popped exactly once.
    bool pushed = false;
    // The silence of the imaging program is measured from the last progress of the series.
    double since = 0;
    int32_t lastProcessed = -1;
    // Surplus ROI traces are removed only with the user's consent, asked once a transfer.
    bool removalAsked = false;
    bool removalAllowed = false;
};
Run gRun;

const char kScratchName[] = "ImigingTempBuffer";
Buffer::BufferEntry* gScratchEntry = nullptr;
float* gScratch = nullptr;
// Capacity of one plane in points, not of the whole buffer. It is also the distance between
// planes, see ScratchPlane.
int32_t gCapacity = 0;

const float kNoValue = std::numeric_limits<float>::quiet_NaN();

void XferError(const std::string& text)
{
    if (links().writeError)
        links().writeError(text.c_str());
}

void XferBox(const char* text)
{
    if (links().ok)
        links().ok(text);
}

double XferNow() { return gXferLinks.now ? gXferLinks.now() : DateTime::Now(); }

// Without a linked question the default answer counts as the user's.
bool XferYesNo(const char* text, bool defaultYes) { return gXferLinks.yesNo ? gXferLinks.yesNo(text, defaultYes) : defaultYes; }

bool XferReadOnly()
{
    const PulsTree::Links& l = PulsTree::links();
    return l.bundleReadOnly ? l.bundleReadOnly() : Bundle::IsReadOnly();
}

Puls::TraceRec* XferT(TreeNode t) { return Puls::trace(t); }

double XferSampleInterval(TreeNode seq) { return seq ? Stim::seqRec(seq)->sampleInterval : 0.0; }

// A time taken to the nearest whole number of sample intervals.
double XferOnGrid(double t, double dt) { return dt > 0 && std::isfinite(t) ? dt * std::round(t / dt) : t; }

int32_t XferCycles(TreeNode ch) { return ch ? Stim::chanRec(ch)->photoMaxCycles : 0; }

// The stored sweep number wins over the position in the series, which shifts when earlier sweeps
// are deleted; the position serves only when no number is stored.
int32_t XferSweepNumber(TreeNode sweep)
{
    const int32_t n = Puls::sweep(sweep)->SweepCount;
    return n > 0 ? n : Tree::nodeIndex(sweep);
}

// Reads the whole trace into scratch plane k by lending the plane to the trace record for the
// load. The record gets its own buffer back on success and failure alike, and is marked as holding
// no loaded points because the samples are only in the plane.
bool XferLoadImagingTrace(TreeNode t, int32_t k, std::string& answer)
{
    Puls::TraceRec* r = XferT(t);
    if (!EnsureScratchBuffer(std::max(r->DataPoints, 1))) {
        answer = "Imaging buffer allocation failed";
        return false;
    }
    float* const saved = r->SampleBuffer;
    const int32_t savedBytes = r->BufferBytes;
    r->SampleBuffer = ScratchPlane(k);
    r->BufferBytes = gCapacity * 4;
    // A trace loaded only in part counts as a failure: storing it back later would write points
    // that were never read.
    const bool ok = PulsTree::LoadTrace(t) && r->LoadedPoints == r->DataPoints;
    r->SampleBuffer = saved;
    r->BufferBytes = savedBytes;
    r->LoadedPoints = 0;
    r->LoadedFirst = 0;
    if (!ok)
        answer = "Error loading imaging data";
    return ok;
}

// Writes scratch plane k back as the trace's data, lending the plane to the record as the load
// does. When the scratch file cannot be opened it returns false with the answer untouched, so the
// caller supplies a message.
bool XferStoreImagingTrace(TreeNode series, TreeNode sweep, TreeNode t, int32_t k, std::string& answer)
{
    bool flag = false;
    const bool readOnly = XferReadOnly();
    if (!PulsTree::OpenScratchFile(flag) || (readOnly && !PulsTree::ScratchFileOpen()))
        return false;
    Puls::TraceRec* r = XferT(t);
    // Must be worked out before InScratchFile is overwritten in the next step. In a read-only file
    // the first store of a trace has nothing in the scratch file to replace, so it is written as
    // new; later stores replace that copy.
    const bool replace = !readOnly || r->InScratchFile;
    r->InScratchFile = readOnly ? 1 : 0;
    float* const saved = r->SampleBuffer;
    r->SampleBuffer = ScratchPlane(k);
    r->LoadedPoints = r->DataPoints;
    r->LoadedFirst = 0;
    r->YRangeValid = 0;
    PulsTree::SetTraceYRange(t, r->SampleBuffer, r->DataPoints);
    const bool ok = PulsTree::StoreTrace(t, replace);
    r->SampleBuffer = saved;
    r->LoadedPoints = 0;
    if (!ok) {
        answer = "Error storing imaging data";
        return false;
    }
    // A trace held in one of the slots 1 to 32 has its own copy of the samples, which is read
    // again after the store.
    if (r->TraceSlot >= 1 && r->TraceSlot <= 32 && !TraceTable::ReloadIfHeld(series, sweep, t)) {
        answer = "Error reloading imaging data";
        return false;
    }
    return true;
}

// A photometry or imaging trace of link kind 31 + 5 x roi0 + k.
bool XferIsRoiTrace(TreeNode t, int32_t roi0, int32_t k)
{
    // Positions are taken from the first sweep, so the trace at the same position in another sweep
    // is checked here before anything is written to it.
    return t && IsPhotoTrace(t) && XferT(t)->AdcChannel == RoiLinkKind(roi0 + 1, k);
}

int32_t XferFindPhotoTraceFrom(TreeNode sweep, int32_t from)
{
    for (int32_t i = std::max(from, 1); i <= Tree::childCount(sweep); ++i)
        if (IsPhotoTrace(Tree::childNode(sweep, i)))
            return i;
    return 0;
}

// Makes one trace of ROI roi and plane k available in every sweep of the series. The next
// photometry or imaging trace after the cursor is set up anew and reused, whatever it held before;
// a sweep without one gets a new trace.
bool XferEnsureRoiTraces(TreeNode series, TreeNode seq, TreeNode ch, int32_t position, int32_t& cursor, int32_t roi,
                     int32_t k, std::string& answer)
{
    // The cursor moves only after the loop, so that all sweeps are searched from the same
    // position.
    int32_t used = cursor;
    for (int32_t s = 1; s <= Tree::childCount(series); ++s) {
        TreeNode sweep = Tree::childNode(series, s);
        const int32_t found = XferFindPhotoTraceFrom(sweep, cursor + 1);
        if (found > 0) {
            PrepareRoiTrace(sweep, Tree::childNode(sweep, found), seq, ch, position, roi, k);
            used = found;
            continue;
        }
        TreeNode t = PulsTree::NewTrace(sweep, 0);
        if (!t) {
            answer = "Imaging: failed to allocate ROI-trace";
            return false;
        }
        if (!CreateRoiTrace(sweep, t, seq, ch, position, roi, k, answer)) {
            if (answer.empty())
                answer = "Imaging: failed to create new ROI-trace";
            // The half-made trace is taken out of its sweep again; traces made earlier in the loop
            // stay.
            PulsTree::RemoveNode(t);
            return false;
        }
        used = Tree::nodeIndex(t);
    }
    cursor = used;
    return true;
}

void XferRemoveSurplusRoiTraces(TreeNode series, int32_t from)
{
    // Looks first whether there is anything to remove, so the user is not asked needlessly.
    bool any = false;
    for (int32_t s = 1; !any && s <= Tree::childCount(series); ++s)
        any = XferFindPhotoTraceFrom(Tree::childNode(series, s), from) > 0;
    if (!any)
        return;
    if (!gRun.removalAsked) {
        gRun.removalAsked = true;
        gRun.removalAllowed =
            XferYesNo("The current settings create fewer ROI traces than the series holds. Delete the other "
                  "photometry and imaging traces of the series?",
                  false);
    }
    if (!gRun.removalAllowed)
        return;
    for (int32_t s = 1; s <= Tree::childCount(series); ++s) {
        TreeNode sweep = Tree::childNode(series, s);
        // Runs backwards because removing a trace moves the later ones down by one position.
        for (int32_t i = Tree::childCount(sweep); i >= std::max(from, 1); --i) {
            TreeNode t = Tree::childNode(sweep, i);
            if (IsPhotoTrace(t))
                PulsTree::RemoveNode(t);
        }
    }
}

const char* XferAbortText() { return gRun.kind == kHistograms ? "Imaging: Histogram transfer aborted" : "Imaging: Recompute aborted"; }

bool XferHasImagingChannel(TreeNode series, const char* refusal)
{
    if (ImagingChannelOf(SequenceOfSeries(series)))
        return true;
    XferBox(refusal);
    return false;
}

// Sends the request for one series and reports in images how many images the answer must cover. A
// false return means nothing was sent and images is 0.
bool XferRequest(TreeNode series, int32_t& images, const char* refusal, const char* keyword)
{
    images = 0;
    if (!XferHasImagingChannel(series, refusal))
        return false;
    TreeNode seq = SequenceOfSeries(series);
    TreeNode ch = ImagingChannelOf(seq);
    // Wavelengths times sweeps times cycles: 2 wavelengths, 3 sweeps and 100 cycles make 600
    // images. The product is formed in 64 bits and then limited to the int32_t range.
    const int64_t n = int64_t(PhotoStim::WavelengthCount(seq, ch)) * Tree::childCount(series) * XferCycles(ch);
    images = int32_t(std::min<int64_t>(std::max<int64_t>(n, 0), std::numeric_limits<int32_t>::max()));
    char path[256] = {};
    Bundle::GetFilePath(path, int32_t(sizeof path));
    const Stim::SequenceRec* q = Stim::seqRec(seq);
    TreeNode group = Tree::parentNode(series);
    // The name field may be full without a terminating zero, hence the bounded length.
    PhotoLink::Send(PhotoLink::RecomputeText(keyword, std::string(q->name, strnlen(q->name, sizeof q->name)), images,
                                             group ? Puls::group(group)->GroupCount : 0,
                                             Puls::series(series)->SeriesCount, path));
    return true;
}

void XferStartRun(int32_t kind, const char* operation)
{
    if (!CheckTransferAllowed())
        return;
    // Pushed only after the check has passed, so a refused command leaves nothing to pop.
    Control::PushOperation(operation);
    gRun.pushed = true;
    gRun.target = PulsTree::CurrentSeries();
    gRun.level = PulsTree::CurrentLevel();
    gRun.seriesImages = 0;
    gRun.kind = kind;
    gRun.removalAsked = false;
    gRun.removalAllowed = false;
    gRun.lastProcessed = -1;
    PhotoLink::BeginTransfer();
    // A marked current series is the first target. Otherwise PeriodicTask starts with the search
    // for the next marked one.
    gRun.state = gRun.target && Tree::nodeMarked(gRun.target) ? kStart : kNext;
}

} // namespace

TransferLinks& transferLinks() { return gXferLinks; }
QG_LINK_TABLE("PhotoTransfer", &transferLinks(), yesNo, now, acquiredSweep, fileOpen, anyMarked);

// Provides a buffer with room for points samples in each plane. A buffer that is large enough is
// kept with its contents; growing it disposes of the old one, so plane pointers taken before are
// no longer valid.
bool EnsureScratchBuffer(int32_t points)
{
    if (points <= gCapacity && gScratch)
        return true;
    ReleaseScratchBuffer();
    // The division keeps the byte count computed below within int32_t.
    if (points <= 0 || points > std::numeric_limits<int32_t>::max() / kScratchBytesPerPoint)
        return false;
    Buffer::InitModule();
    // The name length is passed as the index of the last character: 17 letters and the terminating
    // zero give 18 - 2 = 16. ReleaseScratchBuffer must use the same value to find the entry.
    gScratchEntry = Buffer::NewEntry(kScratchName, int32_t(sizeof kScratchName) - 2, Buffer::BufferKind::Block);
    void* data = nullptr;
    if (!gScratchEntry || !Buffer::InitHeap(gScratchEntry, points * kScratchBytesPerPoint, data) || !data) {
        ReleaseScratchBuffer();
        return false;
    }
    gScratch = static_cast<float*>(data);
    gCapacity = points;
    return true;
}

void ReleaseScratchBuffer()
{
    Buffer::InitModule();
    // An entry that this module has no pointer to is looked up by name, so it is disposed of
    // before a new one is made.
    if (!gScratchEntry)
        gScratchEntry = Buffer::FindEntry(kScratchName, int32_t(sizeof kScratchName) - 2);
    if (gScratchEntry)
        Buffer::DisposeEntry(gScratchEntry);
    gScratchEntry = nullptr;
    gScratch = nullptr;
    gCapacity = 0;
}

int32_t ScratchCapacity() { return gCapacity; }

// The planes lie end to end: with a capacity of 500, plane 2 begins at float 1000. Null without a
// buffer or for a plane number out of range.
float* ScratchPlane(int32_t k) { return gScratch && k >= 0 && k < kPlaneCount ? gScratch + size_t(k) * gCapacity : nullptr; }

// ROIs count from 1 and planes from 0, five kinds to an ROI: ROI 2, plane 1 gives 31 + 5 + 1 = 37.
// CopyImagingData takes the number apart again by the same rule.
int32_t RoiLinkKind(int32_t roi, int32_t k) { return 31 + 5 * (roi - 1) + k; }

// The position is written only when the channel is found; otherwise the caller's value stays as it
// was.
TreeNode ImagingChannelOf(TreeNode seq, int32_t* position)
{
    TreeNode ch = nullptr;
    int32_t index = 0;
    if (!seq || !PhotoStim::FindRoleChannel(seq, PhotoStim::kImagingRole, ch, index))
        return nullptr;
    if (position)
        *position = index;
    return ch;
}

TreeNode SequenceOfSeries(TreeNode series)
{
    if (!series)
        return nullptr;
    TreeNode first = Tree::firstChild(series);
    // The first sweep names the sequence it was recorded with; the index in the series record
    // serves only for a series without sweeps.
    const int32_t index = first ? Puls::sweep(first)->StimCount : Puls::series(series)->StimIndex;
    const PulsTree::Links& l = PulsTree::links();
    return l.stimEntry ? l.stimEntry(index) : StimBndl::Sequence(index);
}

// Fills in what ties a trace to its ROI, wavelength and time axis. photoMode is 11 plus the plane
// number: 11 to 13 for the wavelengths, 14 for the ratio and 15 for calcium.
void SetupRoiTrace(TreeNode sweep, TreeNode trace, TreeNode seq, TreeNode channel, int32_t roi, int32_t photoMode,
                   double xStart, double xInterval, int32_t linkKind)
{
    Puls::TraceRec* r = XferT(trace);
    const int32_t cycles = XferCycles(channel);
    const int32_t imagesPerSweep = cycles * PhotoStim::WavelengthCount(seq, channel);
    // The number of the sweep's first image within the series, by which CopyImagingData finds the
    // sweep of an image. With 100 cycles of 2 wavelengths, sweep 3 begins at image 400.
    r->TraceInt2 = (XferSweepNumber(sweep) - 1) * imagesPerSweep;
    r->AdcChannel = int16_t(linkKind);
    r->DataPoints = cycles;
    const double dt = XferSampleInterval(seq);
    r->XStart = XferOnGrid(xStart, dt);
    r->XInterval = XferOnGrid(xInterval, dt);
    r->UseXStart = 1;
    Puls::SetField(r->XUnit, "s");
    const int32_t k = photoMode - 11;
    std::string label = k == 3 ? "Ratio" : k == 4 ? "Ca" : "W" + std::to_string(PhotoStim::TraceWavelength(seq, photoMode));
    label += "_" + std::to_string(roi);
    Puls::SetField(r->Label, QByteArray::fromStdString(label));
    const double range = Params().RoiRange;
    // Ratio and calcium have fixed ranges; a wavelength takes the user's range, or 16384 when that
    // is 0.
    r->YRange = k == 3 ? 10.024 : k == 4 ? 0.0001024 : range != 0 ? range : 16384.0;
}

void PrepareRoiTrace(TreeNode sweep, TreeNode trace, TreeNode seq, TreeNode channel, int32_t position, int32_t roi,
                     int32_t k)
{
    // Wavelength planes start at the middle of their exposure, which is segment 3, 6 or 9 of the
    // cycle. Ratio and calcium are made from the first two wavelengths and so lie midway between
    // those exposures.
    const double mid = k < 3 ? PhotoStim::SegmentMidTime(seq, channel, 3 * (k + 1))
                             : (PhotoStim::SegmentMidTime(seq, channel, 3) + PhotoStim::SegmentMidTime(seq, channel, 6)) / 2;
    SetupRoiTrace(sweep, trace, seq, channel, roi, 11 + k, mid, PhotoStim::CycleTime(seq, channel), RoiLinkKind(roi, k));
    Puls::TraceRec* r = XferT(trace);
    r->TimeOffset = 0;
    // The flag is added to the others, which a reused trace keeps.
    r->DataKind = int16_t(r->DataKind | Puls::KindVirtual);
    r->DataFormat = 2;
    r->DataFactor = 1.0;
    r->DAChannel = position;
    r->TraceInt1 = position;
    r->SourceChannel = position;
    r->AdcMode = Stim::VirtualTrace;
    r->Mark = Puls::sweep(sweep)->Mark;
    // A reused trace of a read-only file already carries the mark of an unsaved trace.
    if (XferReadOnly() && r->Label[0] != '#') {
        const QByteArray label = "#" + Puls::FieldText(r->Label);
        Puls::SetField(r->Label, label);
    }
    PulsTree::SetupTrace(trace, seq, false);
}

// Sets up a new trace and stores it filled with NaN, so that cycles whose values have not arrived
// read as missing and not as zero.
bool CreateRoiTrace(TreeNode sweep, TreeNode trace, TreeNode seq, TreeNode channel, int32_t position, int32_t roi,
                    int32_t k, std::string& answer)
{
    const int32_t cycles = XferCycles(channel);
    // This limit also keeps the fixed block below from being read past its end, since cycles
    // samples of it are stored.
    if (cycles > kMaxRoiCycles) {
        answer = "Imaging: too many cycles per trace.";
        XferError(answer);
        return false;
    }
    PrepareRoiTrace(sweep, trace, seq, channel, position, roi, k);
    float block[kMaxRoiCycles];
    std::fill(block, block + kMaxRoiCycles, kNoValue);
    Puls::TraceRec* r = XferT(trace);
    bool flag = false;
    const bool readOnly = XferReadOnly();
    // A channel without cycles fails here: a trace of no points is not stored.
    bool ok = cycles > 0 && PulsTree::OpenScratchFile(flag) && (!readOnly || PulsTree::ScratchFileOpen());
    if (ok) {
        r->InScratchFile = readOnly ? 1 : 0;
        r->SampleBuffer = block;
        r->LoadedPoints = cycles;
        r->LoadedFirst = 0;
        r->YRangeValid = 0;
        ok = PulsTree::StoreTrace(trace, false);
    }
    // The block is on the stack, so the record must let go of it before the function returns, also
    // after a failure.
    r->SampleBuffer = nullptr;
    r->LoadedPoints = 0;
    PulsTree::FreeTraceData(trace);
    if (!ok) {
        answer = "Imaging: could not store new Trace.";
        XferError(answer);
        return false;
    }
    r->Mark = Puls::sweep(sweep)->Mark;
    return true;
}

bool CreateRoiTraces(TreeNode series, TreeNode seq, TreeNode channel, int32_t position, int32_t rois,
                     std::string& answer)
{
    const PhotoParams& p = Params();
    const bool w1 = p.CreateW1 && PhotoStim::SegmentHasDuration(channel, 3);
    const bool w2 = p.CreateW2 && PhotoStim::SegmentHasDuration(channel, 6);
    const bool w3 = p.CreateW3 && PhotoStim::SegmentHasDuration(channel, 9);
    // Ratio and calcium need both of the first two wavelengths, so they are dropped when either is
    // switched off or has no exposure.
    const bool wanted[kPlaneCount] = {w1, w2, w3, p.CreateRatio && w1 && w2, p.CreateCa && w1 && w2};
    const int32_t n = std::min(rois, PhotoLink::kMaxRois);
    Stim::chanRec(channel)->spareCount = n;
    int32_t cursor = 0;
    // The order of the loops fixes the order of the traces in a sweep. Two ROIs with both
    // wavelengths and the ratio wanted give the kinds 31, 32, 34, 36, 37, 39.
    for (int32_t roi = 1; roi <= n; ++roi)
        for (int32_t k = 0; k < kPlaneCount; ++k)
            if (wanted[k] && !XferEnsureRoiTraces(series, seq, channel, position, cursor, roi, k, answer))
                return false;
    XferRemoveSurplusRoiTraces(series, cursor + 1);
    return true;
}

// Stores the samples the record points to. The caller must have set SampleBuffer, LoadedPoints and
// DataPoints, and takes the buffer back afterwards.
bool StoreTraceData(TreeNode trace, bool replace, std::string& answer)
{
    Puls::TraceRec* r = XferT(trace);
    r->YRangeValid = 0;
    PulsTree::SetTraceYRange(trace, r->SampleBuffer, r->LoadedPoints);
    bool flag = false;
    const bool readOnly = XferReadOnly();
    if (!PulsTree::OpenScratchFile(flag) || (readOnly && !PulsTree::ScratchFileOpen()))
        return false;
    r->InScratchFile = readOnly ? 1 : 0;
    if (!PulsTree::StoreTrace(trace, replace)) {
        answer = std::string(Title()) + ": could not store Trace";
        return false;
    }
    return true;
}

// Distributes the pending values over the sweeps and traces of the series. It returns true also
// when nothing is complete yet or when a sweep is still missing; what is left stays pending for a
// later call. written is the number of cycles put into the sweep being acquired, and stays 0 when
// values went only to the file.
bool CopyImagingData(TreeNode series, TreeNode seq, TreeNode channel, int32_t position, int32_t rois, bool live,
                     bool positionsGiven, float* const* positions, int32_t& written, std::string& answer)
{
    written = 0;
    answer.clear();
    if (rois <= 0)
        return true;
    const int32_t n = std::min(rois, PhotoLink::kMaxRois);
    PhotoLink::SetTransferRois(n);
    const int32_t w = PhotoStim::WavelengthCount(seq, channel);
    const int32_t c = XferCycles(channel);
    if (w <= 0 || c <= 0) {
        answer = "imaging channel without cycles";
        return false;
    }
    // One cycle of values: all ROIs of the first wavelength, then all ROIs of the next, and so on.
    const int32_t block = n * w;
    // Only whole cycles are taken; a partly delivered one waits.
    int32_t blocks = PhotoLink::Pending() / block;
    if (blocks <= 0)
        return true;
    // Traces are created or reused only before the first values of a transfer that is not live.
    // Later calls must find the layout unchanged.
    if (!live && PhotoLink::Processed() == 0) {
        // A transfer the imaging program starts by itself asks afresh; a run asks once for all.
        if (gRun.state == kDone && !gRun.target)
            gRun.removalAsked = false;
        if (!CreateRoiTraces(series, seq, channel, position, n, answer))
            return false;
    }

    TreeNode first = Tree::firstChild(series);
    if (!first) {
        answer = "no sweep found";
        return false;
    }
    // Position of each ROI's traces in the first sweep, counted from 1, with 0 for none. The other
    // sweeps are expected to have the same layout.
    int32_t map[PhotoLink::kMaxRois][kPlaneCount] = {};
    int32_t anchor = 0;
    for (int32_t i = 1; i <= Tree::childCount(first); ++i) {
        TreeNode t = Tree::childNode(first, i);
        if (!IsPhotoTrace(t))
            continue;
        // Undoes RoiLinkKind: kind 37 gives j = 6, which is ROI index 1 and plane 1. If a kind
        // occurs twice, the first trace is used.
        const int32_t j = XferT(t)->AdcChannel - 31;
        if (j < 0 || j / 5 >= PhotoLink::kMaxRois)
            continue;
        if (!map[j / 5][j % 5])
            map[j / 5][j % 5] = i;
        // The first ROI trace stands for its sweep: its TraceInt2 tells which images the sweep
        // takes.
        if (!anchor)
            anchor = i;
    }
    if (!anchor) {
        answer = "no ROI trace found";
        return false;
    }
    const int32_t imagesPerSweep = c * w;
    const PhotoParams& p = Params();
    int32_t from = 1;
    while (blocks > 0) {
        // Processed counts single values, one per ROI and image, so dividing by the ROI count
        // gives the image number.
        const int32_t image = PhotoLink::Processed() / n;
        TreeNode target = nullptr;
        bool skip = false;
        for (int32_t s = from;; ++s) {
            TreeNode sweep = Tree::childNode(series, s);
            TreeNode t = sweep ? Tree::childNode(sweep, anchor) : nullptr;
            if (!sweep || !t)
                return true;   // the rest waits for its sweep
            const int32_t start = XferT(t)->TraceInt2;
            // The image lies before this sweep, so its own sweep is gone. Its cycles are consumed
            // without being written, or they would block all later ones; the search resumes at
            // this same sweep. The message is left in answer although the transfer goes on.
            if (image < start) {
                answer = "Target sweep of ROI got deleted.";
                skip = true;
                from = s;
                break;
            }
            // With 200 images per sweep, image 430 passes the sweeps starting at 0 and 200 and
            // lands in the one starting at 400.
            if (image < start + imagesPerSweep) {
                target = sweep;
                from = s + 1;
                break;
            }
        }
        const int32_t cycle = (PhotoLink::Processed() / block) % c;
        // Never beyond the end of the sweep: at cycle 95 of 100 with 12 cycles pending, 5 go here
        // and 7 are left for the next round.
        const int32_t m = std::min(blocks, c - cycle);
        if (!skip) {
            // Only the sweep being acquired is written in memory. Values for any other sweep go to
            // the file, even during a live transfer.
            const bool intoBuffer = live && gXferLinks.acquiredSweep && gXferLinks.acquiredSweep() == target;
            if (!intoBuffer) {
                // The buffer is sized for the longest trace of the sweep beforehand. If it had to
                // grow while a later plane is loaded, the planes already in dest would be lost.
                int32_t longest = c;
                for (int32_t i = 1; i <= Tree::childCount(target); ++i)
                    longest = std::max(longest, XferT(Tree::childNode(target, i))->DataPoints);
                if (!EnsureScratchBuffer(longest)) {
                    answer = "Imaging buffer allocation failed";
                    return false;
                }
            }
            const float* values = PhotoLink::PendingValues();
            for (int32_t r = 0; r < n; ++r) {
                float* dest[kPlaneCount] = {};
                TreeNode traces[kPlaneCount] = {};
                for (int32_t k = 0; k < kPlaneCount; ++k) {
                    TreeNode t = map[r][k] ? Tree::childNode(target, map[r][k]) : nullptr;
                    if (!XferIsRoiTrace(t, r, k))
                        continue;
                    // Ratio and calcium are computed from the wavelength values written in this
                    // same round, so both must have been reached. Planes run in ascending order
                    // for that reason.
                    if (k >= 3 && !(dest[0] && dest[1]))
                        continue;
                    Puls::TraceRec* tr = XferT(t);
                    float* d = nullptr;
                    if (intoBuffer && positionsGiven) {
                        // By the trace's position in its sweep: a trace without a display slot
                        // takes its values too.
                        const int32_t at = map[r][k];
                        // These pointers already show where the first of the m values goes, so no
                        // cycle offset is added, unlike in the other two cases.
                        d = positions && at >= 1 && at <= PhotoLink::kWritePositions ? positions[at - 1] : nullptr;
                    } else if (intoBuffer) {
                        // The end of the new values, at 4 bytes a sample, must fit in the trace's
                        // buffer; otherwise the trace is passed over.
                        if (tr->SampleBuffer && int64_t(cycle + m) * 4 <= tr->BufferBytes)
                            d = tr->SampleBuffer + cycle;
                    } else {
                        if (cycle + m > tr->DataPoints) {
                            answer = "Error loading imaging data";
                            return false;
                        }
                        // The whole trace is read although only m points change, because the whole
                        // trace is stored back.
                        if (!XferLoadImagingTrace(t, k, answer))
                            return false;
                        d = ScratchPlane(k) + cycle;
                    }
                    if (!d)
                        continue;
                    if (k < 3) {
                        if (k >= w)
                            continue;
                        // With 3 ROIs and 2 wavelengths a block has 6 values: the second ROI at
                        // the second wavelength is at 1 * 3 + 1 = 4, then at 10, 16 and so on.
                        const float* v = values + k * n + r;
                        for (int32_t i = 0; i < m; ++i)
                            d[i] = v[size_t(i) * block];
                        // Done before the ratio planes are reached, so these are computed from
                        // values with the background taken off.
                        SubtractBackground(p, k, d, m);
                    } else {
                        ComputeRatioPoints(p, k, dest[0], m, dest[1], m, d, 0, m);
                    }
                    dest[k] = d;
                    traces[k] = t;
                }
                if (intoBuffer)
                    continue;
                // Stored ROI by ROI, since the next ROI loads its traces into the same planes.
                for (int32_t k = 0; k < kPlaneCount; ++k)
                    if (traces[k] && !XferStoreImagingTrace(series, target, traces[k], k, answer)) {
                        if (answer.empty())
                            answer = "Error storing imaging data";
                        return false;
                    }
            }
            // Values of an earlier sweep went to the file: the acquisition's positions took none.
            if (intoBuffer)
                written = m;
        }
        // Skipped cycles are consumed as well. Without that the loop would meet the same image
        // again and not end.
        blocks -= m;
        PhotoLink::Consume(m * block);
    }
    return true;
}

// Looks up group and series by the numbers in their records, not by their positions in the tree.
// On failure refusal names the first step that found nothing.
bool FindSeriesImaging(int32_t group, int32_t series, TreeNode& seriesNode, TreeNode& seq, TreeNode& channel,
                       int32_t& position, std::string& refusal)
{
    seriesNode = seq = channel = nullptr;
    position = 0;
    TreeNode root = PulsTree::Root();
    TreeNode g = nullptr;
    for (int32_t i = 1; !g && i <= Tree::childCount(root); ++i)
        if (Puls::group(Tree::childNode(root, i))->GroupCount == group)
            g = Tree::childNode(root, i);
    if (!g) {
        refusal = "group not found";
        return false;
    }
    for (int32_t i = 1; !seriesNode && i <= Tree::childCount(g); ++i)
        if (Puls::series(Tree::childNode(g, i))->SeriesCount == series)
            seriesNode = Tree::childNode(g, i);
    if (!seriesNode) {
        refusal = "series not found";
        return false;
    }
    // A series without sweeps is refused here, although SequenceOfSeries could name a sequence for
    // it.
    seq = Tree::childCount(seriesNode) > 0 ? SequenceOfSeries(seriesNode) : nullptr;
    if (!seq) {
        refusal = "stimulus not found";
        return false;
    }
    channel = ImagingChannelOf(seq, &position);
    if (!channel) {
        refusal = "imaging channel not found";
        return false;
    }
    return true;
}

// Null positions mean that live values go into the traces' own sample buffers.
bool CopyDelivered(int32_t group, int32_t series, bool live, int32_t rois, float* const* positions, int32_t& written,
                   std::string& answer)
{
    written = 0;
    TreeNode s = nullptr, seq = nullptr, ch = nullptr;
    int32_t position = 0;
    if (!FindSeriesImaging(group, series, s, seq, ch, position, answer))
        return false;
    return CopyImagingData(s, seq, ch, position, rois, live, positions != nullptr, positions, written, answer);
}

// Appends count histograms of bins values each to the series of the current histogram run, one
// trace per histogram and perSweep traces to a sweep. A failure in the middle leaves the sweeps
// and traces added so far in the tree.
bool ImagingSetHisto(int32_t group, int32_t series, int32_t total, int32_t index, int32_t perSweep, int32_t count,
                     int32_t bins, double range, const int32_t* values, int32_t valueCount, std::string& answer)
{
    (void)group;
    (void)series;
    answer.clear();
    if (!PhotoLink::Active()) {
        answer = "not active";
        return false;
    }
    if (PState::Acquiring()) {
        answer = "acquiring";
        return false;
    }
    // Histograms are kept only in the series a histogram run asked them for.
    if (!gRun.histoSeries || !gRun.histoSequence) {
        answer = "no histogram series";
        return false;
    }
    // The product is taken in 64 bits, so that large arguments cannot wrap around and pass the
    // length test.
    if (index < 0 || count < 0 || bins <= 0 || perSweep <= 0 || total < 0 || !values ||
        int64_t(count) * bins > int64_t(valueCount)) {
        answer = "bad arguments";
        return false;
    }
    // A delivery that begins in the middle of a sweep continues the last one.
    TreeNode sweep = Tree::lastChild(gRun.histoSeries);
    std::vector<float> samples(static_cast<size_t>(bins), 0.0f);
    const int32_t* v = values;
    while (count > 0 && index < total) {
        // With 4 histograms per sweep, the indices 0, 4 and 8 each open a new sweep.
        if (index % perSweep == 0 || !sweep) {
            sweep = PulsTree::NewSweep(gRun.histoSeries, Tree::childCount(gRun.histoSeries) + 1);
            if (!sweep) {
                answer = "Adding sweep failed !";
                return false;
            }
            Puls::sweep(sweep)->StimCount = Tree::nodeIndex(gRun.histoSequence);
            Stim::seqRec(gRun.histoSequence)->sweeps += 1;
        }
        TreeNode t = PulsTree::NewTrace(sweep, 0);
        if (!t) {
            answer = "Adding trace failed !";
            return false;
        }
        Puls::TraceRec* r = XferT(t);
        Puls::SetField(r->Label, "ROI_" + QByteArray::number(r->TraceCount));
        r->DataKind = int16_t(r->DataKind | Puls::KindVirtual);
        r->DataFormat = 2;
        r->DataFactor = 1.0;
        r->XInterval = bins;
        r->YRange = range;
        PulsTree::SetupTrace(t, gRun.histoSequence, false);
        for (int32_t i = 0; i < bins; ++i)
            samples[size_t(i)] = float(v[i]);
        v += bins;
        r->SampleBuffer = samples.data();
        r->DataPoints = r->LoadedPoints = bins;
        const bool ok = StoreTraceData(t, false, answer);
        // The samples belong to the local vector, so the record gives them up before a failure can
        // return.
        r->SampleBuffer = nullptr;
        r->LoadedPoints = 0;
        if (!ok)
            return false;
        ++index;
        --count;
    }
    PhotoLink::SetTransferRois(perSweep);
    PhotoLink::SetCounters(index, total - index);
    return true;
}

// Tells whether a run may start and informs the user when it may not. The question about a
// read-only file comes last, so it is asked only when nothing else stands in the way.
bool CheckTransferAllowed(bool refuseReadOnly)
{
    if (PState::Running() || PState::Acquiring()) {
        XferError("Cannot compute while performing another task such as acquiring! ");
        return false;
    }
    const bool open = gXferLinks.fileOpen ? gXferLinks.fileOpen() : Bundle::IsFileOpen();
    if (!open) {
        XferBox("No open data file!");
        return false;
    }
    if (gRun.state != kDone || gRun.target) {
        XferError("Cannot compute while reloading ROIs ");
        return false;
    }
    if (gRun.histoSeries) {
        XferError("Cannot compute while transfering histograms ");
        return false;
    }
    if (!(gXferLinks.anyMarked ? gXferLinks.anyMarked() : Replay::AnyMarked())) {
        // The command the user clicked does nothing: the notebook says why.
        XferError("No marked target at the selected level.");
        return false;
    }
    const int32_t level = PulsTree::CurrentLevel();
    // Levels 0 to 2 are root, group and series; a selected sweep or trace is too deep.
    if (level >= 3) {
        XferBox("Selection must be Root, Group, or Series.");
        return false;
    }
    if (refuseReadOnly && XferReadOnly()) {
        XferBox("Data file opened read-only. Recomputed traces cannot be stored.");
        return false;
    }
    if (XferReadOnly() && !XferYesNo("Data file opened read-only. New ROI values will not be stored. Continue?", true))
        return false;
    return true;
}

void ReloadROI() { XferStartRun(kRoiReload, "reloading ROI"); }

void GetHistograms() { XferStartRun(kHistograms, "histogram transfer"); }

// Moves the run forward and has to be called repeatedly. The tests stand in the order wait, next,
// start, so one call can finish a series, find the next and send its request.
void PeriodicTask()
{
    if (gRun.state == kDone && !gRun.target)
        return;
    if (PState::Stopped() && gRun.state != kDone) {
        gRun.state = kDone;
        XferError(XferAbortText());
    }
    if (gRun.state != kDone) {
        const int32_t rois = PhotoLink::TransferRois();
        const int32_t processed = PhotoLink::Processed();
        // The count of -1 for an unknown number of ROIs keeps a series from counting as complete,
        // even when no images are expected.
        const int32_t done = rois > 0 ? processed / rois : -1;
        if (gRun.state == kWait) {
            if (processed != gRun.lastProcessed) {
                gRun.lastProcessed = processed;
                gRun.since = XferNow();
            }
            if (done >= gRun.seriesImages) {
                gRun.state = kNext;
            } else if (rois == 0 && PhotoLink::Received() > 0) {
                // A delivery without ROIs can never complete the series.
                XferError("Imaging: the imaging program delivered no ROIs");
                gRun.state = kDone;
            } else {
                // The time allowed without progress is kAnswerPeriods times the user's period, or
                // that many seconds when the period is not positive. Each change of the counter
                // starts it again.
                const double period = Params().WaitPeriod > 0 ? Params().WaitPeriod : 1.0;
                if (XferNow() - gRun.since > kAnswerPeriods * period) {
                    XferError("Imaging: no answer from imaging program");
                    gRun.state = kDone;
                }
            }
        }
        if (gRun.state == kNext) {
            if (GetNextSeries()) {
                // The ROI count of the finished series must not be used to judge the next one.
                PhotoLink::SetTransferRois(0);
                gRun.state = kStart;
            } else {
                gRun.state = kDone;
            }
        }
        if (gRun.state == kStart) {
            PhotoLink::BeginTransfer();
            const bool ok = gRun.kind == kHistograms ? RequestHistograms(gRun.target, gRun.seriesImages)
                                                     : RequestSeriesROI(gRun.target, gRun.seriesImages);
            gRun.state = ok ? kWait : kDone;
            gRun.since = XferNow();
            gRun.lastProcessed = 0;
        }
    }
    if (gRun.state == kDone)
        TerminateTransfer();
}

// Finds the next marked series after the target in tree order. Level 1 stays within its group;
// level 0 goes on through the following groups. The target is changed only when one is found.
bool GetNextSeries()
{
    if (gRun.level >= 2)
        return false;
    TreeNode group = gRun.target ? Tree::parentNode(gRun.target) : nullptr;
    int32_t index = gRun.target ? Tree::nodeIndex(gRun.target) : 0;
    // Without a target the search starts before the first series of the group, hence index 0.
    if (!group) {
        group = gRun.level == 1 ? PulsTree::CurrentGroup() : Tree::firstChild(PulsTree::Root());
        index = 0;
    }
    while (group) {
        for (int32_t i = index + 1; i <= Tree::childCount(group); ++i) {
            TreeNode s = Tree::childNode(group, i);
            if (Tree::nodeMarked(s)) {
                gRun.target = s;
                return true;
            }
        }
        if (gRun.level == 1)
            return false;
        TreeNode root = Tree::parentNode(group);
        const int32_t g = Tree::nodeIndex(group);
        group = root && g < Tree::childCount(root) ? Tree::childNode(root, g + 1) : nullptr;
        index = 0;
    }
    return false;
}

bool RequestSeriesROI(TreeNode series, int32_t& images)
{
    return XferRequest(series, images, "Relading ROI: target DA-channel not found.", "ImagingRecompute");
}

// The channel is checked before the series is recorded, so a refused series does not become the
// one ImagingSetHisto writes to.
bool RequestHistograms(TreeNode series, int32_t& images)
{
    const char* refusal = "Loading histograms: target DA-channel not found.";
    images = 0;
    if (!XferHasImagingChannel(series, refusal))
        return false;
    // The series the histograms are asked for takes them, as further sweeps of its own stimulus
    // sequence: each target of the run in turn.
    gRun.histoSeries = series;
    gRun.histoSequence = SequenceOfSeries(series);
    return XferRequest(series, images, refusal, "ImagingComputeHisto");
}

// Ends a run in every case, whether finished, stopped or failed, and makes the state idle again.
// Calling it when no run is active pops nothing.
void TerminateTransfer()
{
    gRun.target = nullptr;
    gRun.histoSeries = nullptr;
    gRun.histoSequence = nullptr;
    gRun.state = kDone;
    TraceTable::Reset();
    if (gRun.pushed)
        Control::PopOperation();
    gRun.pushed = false;
}

// Only puts the state back to its defaults: unlike TerminateTransfer it pops no operation and
// leaves the trace table alone.
void ResetTransfer() { gRun = Run(); }

int32_t State() { return gRun.state; }

// The names are padded to 16 characters each; an unknown state gives an empty text.
const char* StateName(int32_t state)
{
    switch (state) {
    case kDone: return "   reload_done  ";
    case kStart: return "   reload_start ";
    case kWait: return "   reload_wait  ";
    case kNext: return "   reload_next  ";
    default: return "";
    }
}

TreeNode TransferTarget() { return gRun.target; }
TreeNode HistogramSeries() { return gRun.histoSeries; }
int32_t SeriesImages() { return gRun.seriesImages; }

}  // namespace PhotoImaging

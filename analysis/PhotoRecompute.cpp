/*
 * Recalculates stored photo traces: samples are read back from the data file, corrected with the
 * current parameters and written in place. ComputeMarked picks a level and walks down to
 * RecomputeSweep, which handles wavelength traces before the ratio and calcium traces derived from
 * them. The parameter slots of a series say which backgrounds its stored samples already lack, so
 * they are read before the walk and rewritten after it. SetupPhotoTrace and ComputePhotoTrace
 * serve a sweep being recorded and write the same slots. The last functions tell the imaging
 * program which target is selected, with an atomic flag carrying requests between threads.
 */
#include "analysis/PhotoRecompute.h"

#include "analysis/PhotoImaging.h"
#include "analysis/PhotoLink.h"
#include "analysis/PhotoStim.h"
#include "analysis/PhotoTransfer.h"

#include "acquisition/StimSweep.h"
#include "acquisition/TraceTable.h"
#include "app/Control.h"
#include "display/Replay.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"
#include "trees/TreeWalk.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace PhotoImaging {

// The order is part of the stored format: StoreSeriesParams writes its values by the same index,
// and StoredBackgrounds takes slots 0 to 2 as backgrounds. Changing one of the first four names
// makes series stored earlier unrecognisable to the recompute.
const char* const kSeriesParamNames[kSeriesParamSlots] = {"Photo1_Background", "Photo2_Background",
                                                          "Photo3_Background", "PhotoCa_Kd",
                                                          "PhotoCa_Rmin",      "PhotoCa_Rmax"};

namespace {

void RecError(const std::string& text)
{
    if (links().writeError)
        links().writeError(text.c_str());
}

void RecBox(const char* text)
{
    if (links().ok)
        links().ok(text);
}

// A null channel counts as mode 0, so the result of a channel lookup can be passed in unchecked.
int32_t RecPhotoMode(TreeNode ch) { return ch ? Stim::chanRec(ch)->photoTrace : 0; }

// A trace's samples read from the file into `samples`, leaving the trace's own buffer and what
// the trace table holds of it untouched.
bool RecLoad(TreeNode t, std::vector<float>& samples)
{
    Puls::TraceRec* r = Puls::trace(t);
    if (r->DataPoints <= 0)
        return false;
    samples.assign(size_t(r->DataPoints), 0.0f);
    // LoadTrace works on the buffer the record points to, so the record borrows `samples` for the
    // call. All four fields are put back whether the load worked or not; otherwise the record
    // would keep a pointer into a vector that the caller soon destroys.
    float* const buffer = r->SampleBuffer;
    const int32_t bytes = r->BufferBytes;
    const int32_t loaded = r->LoadedPoints;
    const int32_t first = r->LoadedFirst;
    r->SampleBuffer = samples.data();
    r->BufferBytes = int32_t(samples.size() * sizeof(float));
    // A partial read counts as a failure, because the zeros from assign would otherwise pass for
    // samples and be written back to the file.
    const bool ok = PulsTree::LoadTrace(t) && r->LoadedPoints == r->DataPoints;
    r->SampleBuffer = buffer;
    r->BufferBytes = bytes;
    r->LoadedPoints = loaded;
    r->LoadedFirst = first;
    return ok;
}

// The computed samples stored in place; a shown copy is read again from the file either way,
// so that after a failed store the display holds what the file holds.
bool RecStore(TreeNode series, TreeNode sweep, TreeNode t, std::vector<float>& samples, std::string& answer)
{
    Puls::TraceRec* r = Puls::trace(t);
    float* const buffer = r->SampleBuffer;
    const int32_t bytes = r->BufferBytes;
    const int32_t loaded = r->LoadedPoints;
    const int32_t first = r->LoadedFirst;
    // The same borrowing as in RecLoad, but here the loaded range must also describe the vector:
    // it starts at point 0 and holds every sample.
    r->SampleBuffer = samples.data();
    r->BufferBytes = int32_t(samples.size() * sizeof(float));
    r->LoadedPoints = int32_t(samples.size());
    r->LoadedFirst = 0;
    const bool ok = StoreTraceData(t, true, answer);
    r->SampleBuffer = buffer;
    r->BufferBytes = bytes;
    r->LoadedPoints = loaded;
    r->LoadedFirst = first;
    // The caller prints `answer` as its error line, so a failure that left no text gets one here.
    if (!ok && answer.empty())
        answer = std::string(Title()) + ": could not store Trace";
    TraceTable::ReloadIfHeld(series, sweep, t);
    return ok;
}

// The first trace of `sweep` that is wavelength trace k (0 W1, 1 W2) of the same source as
// `like`: photometry by its channel's photo mode, imaging by its ROI's link kind.
TreeNode RecSource(TreeNode sweep, TreeNode seq, TreeNode like, int32_t k, bool imaging)
{
    // Link kinds start at 31 and take five numbers per ROI: AdcChannel 38 gives (38 - 31) / 5 = 1,
    // the second ROI. The value is used for imaging only.
    const int32_t roi0 = (Puls::trace(like)->AdcChannel - 31) / 5;
    for (int32_t i = 1; i <= Tree::childCount(sweep); ++i) {
        TreeNode t = Tree::childNode(sweep, i);
        if (imaging) {
            if (IsPhotoTrace(t) && Puls::trace(t)->AdcChannel == RoiLinkKind(roi0 + 1, k))
                return t;
        } else if (RecPhotoMode(StimSweep::TraceChannel(t, seq)) == k + 1) {
            return t;
        }
    }
    return nullptr;
}

// One trace computed anew from the file: a wavelength trace gets its old background back and
// the current one taken off; a ratio or calcium trace is computed from the sweep's W1 and W2.
bool RecomputeTrace(TreeNode series, TreeNode sweep, TreeNode trace, TreeNode seq, const double old[3])
{
    const int32_t k = PhotoTraceIndex(trace, seq);
    // Not a photo trace: reported as success, so that other traces in a sweep do not stop the
    // recompute.
    if (k < 0)
        return true;
    std::vector<float> samples;
    if (!RecLoad(trace, samples)) {
        RecError(std::string(Title()) + ": could not load Trace");
        return false;
    }
    const PhotoParams& p = Params();
    if (k <= 2) {
        // The file holds raw minus old background. With a raw value of 100, an old background of 5
        // and a current one of 3, the stored 95 goes back to 100 and then becomes 97.
        for (float& v : samples)
            v = float(v + old[k]);
        SubtractBackground(p, k, samples.data(), int32_t(samples.size()));
    } else {
        // The index alone does not tell photometry from imaging, since both use 3 and 4 for ratio
        // and calcium. The channel's mode decides how the sources are searched and which message
        // is shown.
        const bool imaging = !HasLightSource(RecPhotoMode(StimSweep::TraceChannel(trace, seq)));
        const char* names[2] = {imaging ? ": Imaging_W1 trace not found" : ": Photo_W1 trace not found",
                                imaging ? ": Imaging_W2 trace not found" : ": Photo_W2 trace not found"};
        std::vector<float> w[2];
        for (int32_t j = 0; j < 2; ++j) {
            TreeNode source = RecSource(sweep, seq, trace, j, imaging);
            if (!source || !RecLoad(source, w[j])) {
                // The trace keeps its points, as while recording.
                RecError(std::string(Title()) + names[j]);
                return true;
            }
        }
        ComputeRatioPoints(p, k, w[0].data(), int32_t(w[0].size()), w[1].data(), int32_t(w[1].size()),
                           samples.data(), 0, int32_t(samples.size()));
    }
    std::string answer;
    if (!RecStore(series, sweep, trace, samples, answer)) {
        RecError(answer);
        return false;
    }
    return true;
}

// Handed through the tree walk as a void pointer. `old` is indexed by the trace index 0 to 2 and
// holds the backgrounds already taken off the stored samples, so it must be read before the
// series' slots are rewritten.
struct SeriesContext {
    TreeNode seq = nullptr;
    double old[3] = {0, 0, 0};
};

bool RecomputeSweep(void* context, TreeNode series, TreeNode sweep, uint8_t)
{
    // RecomputeSeries refuses a series in which an excluded sweep has photo traces, so a sweep
    // skipped here has none to leave behind.
    if (PulsTree::IsExcluded(sweep))
        return true;
    const SeriesContext& c = *static_cast<const SeriesContext*>(context);
    TreeNode group = Tree::parentNode(series);
    if (!Replay::ReplayTarget(Tree::nodeIndex(group), Tree::nodeIndex(series), Tree::nodeIndex(sweep)))
        return false;
    // The ratio and calcium traces are computed from the wavelength traces just stored.
    for (int32_t pass = 0; pass < 2; ++pass)
        for (int32_t i = 1; i <= Tree::childCount(sweep); ++i) {
            TreeNode t = Tree::childNode(sweep, i);
            const int32_t k = PhotoTraceIndex(t, c.seq);
            // Pass 0 accepts indices 0 to 2 and pass 1 accepts 3 and 4. For k = 3 in pass 0 the
            // test reads true != false, and the trace waits for the next pass.
            if (k < 0 || (pass == 0) != (k <= 2))
                continue;
            if (!RecomputeTrace(series, sweep, t, c.seq, c.old))
                return false;
        }
    return true;
}

// Adapts RecomputeSeries to the walk's callback signature by dropping the last argument.
bool RecomputeSeriesStep(TreeNode group, TreeNode series, uint8_t) { return RecomputeSeries(group, series); }

bool RecomputeGroupStep(TreeNode group, uint8_t) { return RecomputeGroup(group); }

// Set by RequestTargetSelected and cleared by TakeTargetSelected. Several requests made before the
// next take merge into one message.
std::atomic<bool> gTargetRequested{false};

}  // namespace

void StoreSeriesParams(TreeNode series)
{
    if (!series)
        return;
    Puls::SeriesRec* s = Puls::series(series);
    const PhotoParams& p = Params();
    // Must stay in the order of kSeriesParamNames, as only the index ties a value to its name.
    const double values[kSeriesParamSlots] = {p.Background1, p.Background2, p.Background3, p.Kd, p.Rmin, p.Rmax};
    for (int32_t i = 0; i < kSeriesParamSlots; ++i) {
        Puls::SetField(s->AuxDescr[i].Name, QByteArray(kSeriesParamNames[i]));
        Puls::SetField(s->AuxDescr[i].Unit, QByteArray());
        s->AuxValue[i] = values[i];
    }
}

bool StoredBackgrounds(TreeNode series, double backgrounds[3])
{
    if (!series)
        return false;
    const Puls::SeriesRec* s = Puls::series(series);
    // The names of the three backgrounds and of Kd must all match before the numbers are believed.
    // The names of the last two slots are not looked at.
    for (int32_t i = 0; i < 4; ++i)
        if (Puls::FieldText(s->AuxDescr[i].Name) != QByteArray(kSeriesParamNames[i]))
            return false;
    for (int32_t i = 0; i < 3; ++i)
        backgrounds[i] = s->AuxValue[i];
    // A background that is not finite would spoil each sample it is added to. The output array is
    // already filled at this point, so callers must go by the result and not by the array.
    return std::isfinite(backgrounds[0]) && std::isfinite(backgrounds[1]) && std::isfinite(backgrounds[2]);
}

void SetupPhotoTrace(TreeNode series, TreeNode sweep, TreeNode trace, TreeNode seq, TreeNode channel)
{
    if (!trace || !seq || !channel)
        return;
    const Stim::ChannelRec* c = Stim::chanRec(channel);
    const int32_t mode = c->photoTrace;
    Puls::TraceRec* r = Puls::trace(trace);
    if (IsImagingChannel(mode) || mode == 4 || mode == 5) {
        // A 2-byte sample with factor 1 would round a ratio to a whole number.
        r->DataFormat = 2;
        r->DataFactor = 1.0;
        r->ScaleFactor = 1.0;
    }
    if (IsImagingChannel(mode)) {
        StoreSeriesParams(series);
        const int32_t kind = c->adChannel;
        // Ten ROIs of five kinds each fill 31 to 80. Kind 42 gives (42 - 31) / 5 + 1 = 3, the
        // third ROI. The parameters are stored before this test, so they are kept even for a kind
        // outside the range.
        if (kind < 31 || kind > 80)
            return;
        // The compression fields count samples, and the offset is kept negative by PhotoStim's
        // RoiCompression. With an interval of 0.001, an offset of -25 and a factor of 100 become
        // 0.025 and 0.1.
        const double si = Stim::seqRec(seq)->sampleInterval;
        SetupRoiTrace(sweep, trace, seq, StimSweep::TraceStimChannel(trace, seq), (kind - 31) / 5 + 1, mode,
                      -(c->compressOffset * si), c->compressFactor * si, kind);
        return;
    }
    if (!HasLightSource(mode))
        return;
    TreeNode excitation = StimSweep::TraceStimChannel(trace, seq);
    if (mode == 4 || mode == 5) {
        // A ratio or calcium point draws on both wavelengths, so it is placed halfway between the
        // middles of segments 1 and 2. Durations of 10 and 20 have their middles at 5 and 20,
        // which gives 12.5.
        r->TimeOffset =
            (PhotoStim::SegmentMidTime(seq, excitation, 1) + PhotoStim::SegmentMidTime(seq, excitation, 2)) / 2;
        Puls::SetField(r->Label, QByteArray(mode == 4 ? "Ratio" : "Ca"));
        r->YRange = mode == 4 ? 10.024 : 0.0001024;
        return;
    }
    // Modes 1 to 3 are used directly as the segment number, and that segment's voltage is the
    // wavelength for the label. A channel with too few segments gives null and the label stays a
    // bare "W".
    TreeNode segment = excitation && mode <= Tree::childCount(excitation) ? Tree::childNode(excitation, mode) : nullptr;
    std::string label = "W";
    // The bound keeps the rounded value within a 32-bit long, and a value that is not finite never
    // reaches lround.
    if (segment && std::isfinite(Stim::segRec(segment)->voltage) && std::fabs(Stim::segRec(segment)->voltage) < 1e9)
        label += std::to_string(std::lround(Stim::segRec(segment)->voltage));
    Puls::SetField(r->Label, QByteArray::fromStdString(label));
}

int32_t ComputePhotoTrace(TreeNode seq, TreeNode channel, TreeNode series, TreeNode sweep, TreeNode trace,
                          float* points, int32_t count)
{
    const int32_t mode = RecPhotoMode(channel);
    if (!HasLightSource(mode) || !trace || !points || count <= 0)
        return 0;
    const PhotoParams& p = Params();
    const int32_t k = mode - 1;
    if (k <= 2) {
        // The points are changed in place, so each new point must be passed exactly once or its
        // background is taken off twice.
        SubtractBackground(p, k, points, count);
        StoreSeriesParams(series);
        return count;
    }
    TreeNode w[2] = {RecSource(sweep, seq, trace, 0, false), RecSource(sweep, seq, trace, 1, false)};
    const char* names[2] = {": Photo_W1 trace not found", ": Photo_W2 trace not found"};
    // While recording, the sources are read from their live buffers and not from the file, so a
    // source trace without a buffer counts as missing.
    for (int32_t j = 0; j < 2; ++j)
        if (!w[j] || !Puls::trace(w[j])->SampleBuffer) {
            RecError(std::string(Title()) + names[j]);
            return 0;
        }
    const Puls::TraceRec* w1 = Puls::trace(w[0]);
    const Puls::TraceRec* w2 = Puls::trace(w[1]);
    // The points this trace already holds mark where to continue. LoadedPoints is not advanced
    // here: until the caller adds the returned number, the next call computes the same points
    // again.
    const int32_t have = std::max(Puls::trace(trace)->LoadedPoints, 0);
    // The second wavelength may lag behind the first: only what both hold is computed.
    const int32_t n = std::min(std::min(w1->LoadedPoints, w2->LoadedPoints) - have, count);
    if (n <= 0)
        return 0;
    ComputeRatioPoints(p, k, w1->SampleBuffer + have, n, w2->SampleBuffer + have, n, points, 0, n);
    StoreSeriesParams(series);
    return n;
}

int32_t PhotoTraceIndex(TreeNode trace, TreeNode seq)
{
    if (!trace)
        return -1;
    // The channel's mode is asked first and the trace's own link kind last. Without a sequence the
    // mode is 0, and only a trace that carries an ROI kind is recognised.
    const int32_t mode = RecPhotoMode(seq ? StimSweep::TraceChannel(trace, seq) : nullptr);
    if (HasLightSource(mode))
        return mode - 1;
    // Imaging modes count from 11, so 11 gives 0 (W1) and 14 gives 3 (ratio).
    if (IsImagingChannel(mode))
        return mode - 11;
    // ROI traces made by the reload sit beside the camera's channel and carry their kind.
    if (IsPhotoTrace(trace))
        return (Puls::trace(trace)->AdcChannel - 31) % 5;
    return -1;
}

bool RecomputeSeries(TreeNode group, TreeNode series)
{
    if (!series)
        return false;
    if (PulsTree::IsExcluded(series))
        return true;
    Replay::SelectTreeNode(series);
    SeriesContext c;
    c.seq = SequenceOfSeries(series);
    bool any = false, excluded = false;
    // All sweeps are looked at before any is changed, so a refusal below leaves the stored samples
    // as they were.
    for (int32_t s = 1; s <= Tree::childCount(series); ++s) {
        TreeNode sweep = Tree::childNode(series, s);
        bool photo = false;
        for (int32_t t = 1; !photo && t <= Tree::childCount(sweep); ++t)
            photo = PhotoTraceIndex(Tree::childNode(sweep, t), c.seq) >= 0;
        any = any || photo;
        excluded = excluded || (photo && PulsTree::IsExcluded(sweep));
    }
    // A series without photo traces succeeds before its slots are examined, since they may serve
    // another purpose.
    if (!any)
        return true;
    // The series keeps one set of parameters for all its sweeps: sweeps left as they were
    // would no longer match them.
    if (excluded) {
        RecError(std::string(Title()) + ": mark all sweeps of a series to recompute it");
        return false;
    }
    if (!StoredBackgrounds(series, c.old)) {
        // Without the backgrounds in effect the wavelength traces cannot be restored.
        RecError(std::string(Title()) + ": the series holds no photometry parameters");
        return false;
    }
    if (!TreeWalk::ForEachAbortable(&c, series, &RecomputeSweep, 0))
        return false;
    // The stored samples now lack the current backgrounds, and the next recompute will add back
    // exactly what is written here.
    StoreSeriesParams(series);
    return true;
}

bool RecomputeGroup(TreeNode group)
{
    if (!group)
        return false;
    Replay::SelectTreeNode(group);
    return TreeWalk::ForEachWithParent(group, &RecomputeSeriesStep, 0);
}

bool RecomputeRoot() { return TreeWalk::ForEach(PulsTree::Root(), &RecomputeGroupStep, 0); }

void ComputeMarked()
{
    if (!CheckTransferAllowed(true))
        return;
    // The level and targets are taken before the work starts, because the recompute itself moves
    // the selection through SelectTreeNode and ReplayTarget.
    const int32_t level = PulsTree::CurrentLevel();
    TreeNode group = PulsTree::CurrentGroup();
    TreeNode series = PulsTree::CurrentSeries();
    // Restricts the work to marked targets. No path returns between here and the reset below, so a
    // failed recompute also restores the mode and ends the pushed operation.
    PulsTree::SetMarkedOnly(true);
    Control::PushOperation("recalculating");
    Replay::AdjustTreeLevelToCurrent();
    bool ok = false;
    switch (level) {
    case 0: ok = RecomputeRoot(); break;
    case 1: ok = RecomputeGroup(group); break;
    case 2: ok = RecomputeSeries(group, series); break;
    default: RecBox("Selection must be Root, Group, or Series."); break;
    }
    if (ok)
        Replay::AdjustTreeLevel(level);
    PulsTree::SetMarkedOnly(false);
    TraceTable::ResetAndRedraw();
    Replay::Replay(true);
    Control::PopOperation();
}

bool ImagingTargetSelected(TreeNode trace, double time)
{
    if (!PhotoLink::Active())
        return false;
    TreeNode group = PulsTree::CurrentGroup();
    TreeNode series = PulsTree::CurrentSeries();
    if (!group || !series)
        return false;
    TreeNode seq = SequenceOfSeries(series);
    TreeNode channel = ImagingChannelOf(seq);
    const double cycle = channel ? PhotoStim::CycleTime(seq, channel) : 0.0;
    // The negated comparison also catches a NaN cycle, and isfinite catches an infinite one.
    if (!channel || !(cycle > 0) || !std::isfinite(cycle))
        return false;
    int32_t index = 0;
    TreeNode sweep = PulsTree::CurrentSweep();
    // If the current sweep does not belong to the current series, the index stays 0 and the
    // message is still sent.
    if (sweep && Tree::parentNode(sweep) == series) {
        // A sweep without a positive count is numbered by its position in the series.
        int32_t number = Puls::sweep(sweep)->SweepCount;
        if (number <= 0)
            number = Tree::nodeIndex(sweep);
        const int32_t kind = trace && IsPhotoTrace(trace) ? (Puls::trace(trace)->AdcChannel - 31) % 5 : 0;
        index = PhotoLink::ImageIndex(PhotoStim::WavelengthCount(seq, channel), time, cycle,
                                      Stim::chanRec(channel)->photoMaxCycles, number, kind);
    }
    char path[256] = {};
    Bundle::GetFilePath(path, int32_t(sizeof path));
    PhotoLink::Send(
        PhotoLink::TargetSelectedText(index, PulsTree::CurrentGroupCount(), PulsTree::CurrentSeriesCount(), path));
    return true;
}

void RequestTargetSelected() { gTargetRequested = true; }

void TakeTargetSelected()
{
    // The flag is cleared before the message goes out, so a request that arrives during the
    // sending is kept for the next pass.
    if (gTargetRequested.exchange(false))
        ImagingTargetSelected(nullptr, 0);
}

}  // namespace PhotoImaging

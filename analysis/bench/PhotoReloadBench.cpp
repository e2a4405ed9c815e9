// The ROI reload of a stored series of 100 sweeps with 10 ROIs at 3 wavelengths, 10 cycles a
// sweep: the values come in deliveries of 240 (eight cycle blocks), and every
// delivery loads, fills and stores the ROI traces it reaches. The counter "perSweep" is the time
// per sweep; "scratchBytes" the scratch buffer the reload keeps.
#include "analysis/PhotoImaging.h"
#include "analysis/PhotoLink.h"
#include "analysis/PhotoTransfer.h"
#include "settings/Settings.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"
#include "trees/Tree.h"

#include <QtCore/QTemporaryFile>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// One cycle block is 3 x 10 = 30 values, one sweep 10 blocks or 300 values, and the whole series
// 30,000.
constexpr int kSweeps = 100, kRois = 10, kCycles = 10, kWavelengths = 3;
// Kept outside the function so that the stimEntry link, a lambda without captures, can return it.
// The node belongs to the StimTree of the current run and is set anew in each repetition.
TreeNode gSeq = nullptr;

void ReloadSeries(benchmark::State& state)
{
    Settings::values().maxSamplePoints = 100000;
    Settings::values().maxFileBytes = int64_t(1) << 31;
    PhotoImaging::links().imagingKind = [] { return 1; };
    PhotoImaging::PhotoParams params;
    PhotoImaging::SetDefaults(params, 1, true);
    params.CreateRatio = params.CreateCa = 1;
    PhotoImaging::Params() = params;
    StimTree stim("Stim");
    TreeNode root = stim.newNode(nullptr);
    gSeq = stim.newNode(root);
    stim.initSequence(gSeq, "Ratio");
    Stim::seqRec(gSeq)->sampleInterval = 1e-4;
    TreeNode camera = stim.newChannel(gSeq);
    Stim::ChannelRec* c = Stim::chanRec(camera);
    c->daMode = Stim::AnalogOutput;
    c->flags = Stim::ChannelFlag::Camera;
    c->photoMaxCycles = kCycles;
    c->spareCount = kRois;
    // Only tops up to ten segments, whatever number the new channel already has.
    while (Tree::childCount(camera) < 10)
        stim.newSegment(camera);
    for (int i = 1; i <= 10; ++i) {
        Stim::SegmentRec* s = Stim::segRec(Tree::childNode(camera, i));
        s->segClass = Stim::Constant;
        s->duration = 1e-3;
        // Factor 1 and increment 0 keep the segment at 1 ms in every sweep.
        s->durIncFactor = 1;
        s->durInc = 0;
        s->durIncMode = 0;
    }
    PulsTree::links().stimEntry = [](int32_t) { return gSeq; };
    PhotoLink::links().findSeries = [](int32_t g, int32_t s, int32_t& rois, std::string& refusal) {
        TreeNode series = nullptr, sq = nullptr, ch = nullptr;
        int32_t position = 0;
        rois = kRois;
        return PhotoImaging::FindSeriesImaging(g, s, series, sq, ch, position, refusal);
    };
    PhotoLink::links().copyValues = &PhotoImaging::CopyDelivered;
    QTemporaryFile file;
    if (!file.open()) {
        state.SkipWithError("no data file");
        return;
    }
    file.write(QByteArray(256, '\0'));
    file.flush();
    PulsTree pul("Pul", nullptr);
    pul.newFile(&file);
    // The group count here and the series count below are the two numbers by which the deliveries
    // name their target, group 1 and series 1.
    Puls::group(PulsTree::LastGroup())->GroupCount = 1;
    TreeNode series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
    Puls::series(series)->SeriesCount = 1;
    for (int i = 1; i <= kSweeps; ++i) {
        TreeNode w = PulsTree::NewSweep(series, 0);
        Puls::sweep(w)->SweepCount = i;
        Puls::sweep(w)->StimCount = 1;
    }
    std::vector<float> values(size_t(kSweeps) * kCycles * kWavelengths * kRois);
    // The values run from 10 to 1009 and repeat, so none is zero and each is exact as a float.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = float(i % 1000 + 10);
    for (auto _ : state) {
        int32_t offset = 0;
        std::string answer;
        // Deliveries do not line up with sweeps: the second one, values 240 to 479, ends sweep 1
        // with two cycle blocks and begins sweep 2 with six. The 30,000 values make 125 full
        // deliveries.
        for (size_t at = 0; at < values.size(); at += 240) {
            const int32_t n = int32_t(std::min<size_t>(240, values.size() - at));
            if (!PhotoLink::ImagingSetSeriesROI(1, 1, true, kRois, offset, n, values.data() + at, answer)) {
                state.SkipWithError(answer.c_str());
                return;
            }
            // The offset counts single values from the start of the series, and returns to 0 with
            // each iteration, which reloads the same 100 sweeps.
            offset += n;
        }
        benchmark::DoNotOptimize(PhotoLink::Processed());
    }
    // The rate would be sweeps per second; kInvert turns it into seconds per sweep. Three
    // iterations are 300 sweeps, so 1.5 s in total would show as 5 ms.
    state.counters["perSweep"] =
        benchmark::Counter(double(kSweeps) * double(state.iterations()), benchmark::Counter::kIsRate |
                                                                            benchmark::Counter::kInvert);
    // The capacity has to be read before the buffer is released on the next line.
    state.counters["scratchBytes"] = double(PhotoImaging::ScratchCapacity()) * PhotoImaging::kScratchBytesPerPoint;
    PhotoImaging::ReleaseScratchBuffer();
    PhotoLink::Reset();
    // The link returns a node of the local StimTree, which is destroyed when the function returns.
    PulsTree::links().stimEntry = nullptr;
}
BENCHMARK(ReloadSeries)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

} // namespace

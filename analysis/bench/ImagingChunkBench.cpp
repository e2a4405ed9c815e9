// The imaging program's values while a gap-free sweep is recorded on the simulated board: a
// sweep of 10 s at 10 kHz with a camera channel of 100 imaging cycles at 3 wavelengths (30
// images a second) and 10 ROIs, so 30 ROI traces beside the recorded input. The acquisition
// runs its steps of 10 ms; in each, the values of the images taken since the last one arrive
// (in deliveries of at most 8 cycle blocks, as the link takes them) and go through
// ImagingProcessChunk into the ROI traces. The same recording without deliveries is the
// baseline. Reported: the core thread's CPU time per second of recording, min/median/max of 3
// recordings each, and what the stream adds. Every recording checks that each ROI trace holds
// its values in the delivered order (index w x ROI count + r of each cycle block). Files go to
// the system's temporary folder; the exit code is non-zero when a recording fails, a value is
// misplaced, or the stream costs more than 2 % of the core thread.
#include "acquisition/AcqControl.h"
#include "analysis/PhotoImaging.h"
#include "analysis/PhotoLink.h"
#include "analysis/PhotoRecompute.h"
#include "analysis/PhotoStim.h"
#include "analysis/PhotoTransfer.h"
#include "app/PState.h"
#include "base/ArrayPrims.h"
#include "cmake/BenchRun.h"
#include "settings/Settings.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

using namespace Stim;

namespace {

constexpr double kInterval = 1e-4;
constexpr int32_t kStep = 100;           // 10 ms of samples
constexpr int kRois = 10, kWaves = 3, kCycles = 100;
constexpr double kSegment = 111 * kInterval;   // nine a cycle: 30 images a second
constexpr double kLead = 10 * kInterval;
constexpr double kSeconds = kLead + kCycles * 9 * kSegment;

bool gFailed = false;
std::vector<double> gCore[2];   // core-thread CPU seconds per second of recording

double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

float Value(int c, int k, int r) { return float(100 * c + 10 * k + r + 1); }

struct Recording {
    std::unique_ptr<StimTree> stim;
    TreeNode seq = nullptr, camera = nullptr;
    std::unique_ptr<QTemporaryFile> file;
    std::unique_ptr<PulsTree> pul;
    std::unique_ptr<PState> state;
    TreeNode series = nullptr, sweep = nullptr;
    int delivered = 0;   // cycle blocks sent to the link

    Recording()
    {
        Settings::Values& v = Settings::values();
        v.maxSamplePoints = 200000;
        v.maxFileBytes = int64_t(1) << 40;
        v.imagingKind = 5;
        ScratchBufferAlloc(16 * 200000);
        state.reset(new PState(nullptr, QByteArray("Bench")));
        PhotoImaging::links().imagingKind = [] { return 5; };
        PhotoImaging::PhotoParams params;
        PhotoImaging::SetDefaults(params, 5, true);
        params.Background1 = 0.5;
        PhotoImaging::Params() = params;

        stim.reset(new StimTree("Bench"));
        TreeNode root = stim->newNode(nullptr);
        seq = stim->newNode(root);
        stim->initSequence(seq, "Imaging");
        seqRec(seq)->sampleInterval = kInterval;
        seqRec(seq)->sweeps = 1;
        TreeNode input = stim->newChannel(seq);
        ChannelRec* in = chanRec(input);
        in->daMode = AnalogOutput;
        in->daChannel = 0;
        in->adMode = AnalogInput;
        in->adChannel = 0;
        in->linkedChannel = 1;
        in->write = true;
        Segment(stim->newSegment(input), kSeconds);
        camera = stim->newChannel(seq);
        ChannelRec* c = chanRec(camera);
        c->daMode = AnalogOutput;
        c->daChannel = 2;
        c->flags = ChannelFlag::Camera;
        c->adMode = AdOff;
        c->separateTiming = true;
        c->photoMaxCycles = kCycles;
        c->spareCount = kRois;
        Segment(stim->newSegment(camera), kLead);
        for (int i = 0; i < 9 * kCycles; ++i)
            Segment(stim->newSegment(camera), kSegment);
        for (int r = 0; r < kRois; ++r)
            for (int k = 0; k < kWaves; ++k) {
                ChannelRec* roi = chanRec(stim->newChannel(seq));
                roi->daMode = NoStimulus;
                roi->adMode = VirtualTrace;
                roi->photoTrace = 11 + k;
                roi->adChannel = int16_t(31 + 5 * r + k);
                roi->linkedChannel = 2;
                roi->write = true;
            }
        std::string message;
        if (!PhotoStim::RefreshImaging(seq, message)) {
            std::fprintf(stderr, "imaging stimulus: %s\n", message.c_str());
            gFailed = true;
            return;
        }
        PulsTree::links().stimEntry = [](int32_t) { return Current().seq; };
        PhotoLink::Links& l = PhotoLink::links();
        l.acquiring = [] { return true; };
        l.findSeries = [](int32_t g, int32_t s, int32_t& rois, std::string& refusal) {
            TreeNode node = nullptr, sq = nullptr, ch = nullptr;
            int32_t position = 0;
            rois = kRois;
            return PhotoImaging::FindSeriesImaging(g, s, node, sq, ch, position, refusal);
        };
        l.copyValues = &PhotoImaging::CopyDelivered;
        l.writeError = [](const char* text) {
            std::fprintf(stderr, "%s\n", text);
            gFailed = true;
        };
        PhotoImaging::transferLinks().acquiredSweep = [] { return Current().sweep; };
        file.reset(new QTemporaryFile(QDir::temp().filePath("qg_imaging_chunk_bench_XXXXXX.dat")));
        if (!file->open()) {
            gFailed = true;
            return;
        }
        file->write(QByteArray(256, '\0'));
        pul.reset(new PulsTree("Bench", nullptr));
        if (!pul->newFile(file.get())) {
            gFailed = true;
            return;
        }
        Puls::group(PulsTree::LastGroup())->GroupCount = 1;
    }

    static Recording& Current();

    static void Segment(TreeNode s, double duration)
    {
        SegmentRec* g = segRec(s);
        g->segClass = Constant;
        g->storeKind = 1;
        g->duration = duration;
        g->durIncFactor = 1;
    }

    // A new series and sweep with the recorded input and the 30 ROI traces, as the series
    // set-up makes them.
    bool start(bool stream)
    {
        series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
        Puls::series(series)->SeriesCount = Tree::childCount(PulsTree::LastGroup());
        sweep = PulsTree::NewSweep(series, 0);
        Puls::sweep(sweep)->SweepCount = 1;
        Puls::sweep(sweep)->StimCount = 1;
        for (int k = 1; k <= Tree::childCount(seq); ++k) {
            TreeNode ch = Tree::childNode(seq, k);
            if (chanRec(ch)->adMode == AdOff)
                continue;
            TreeNode t = PulsTree::NewTrace(sweep, 0);
            Puls::TraceRec* r = Puls::trace(t);
            r->TraceInt1 = k;
            r->SourceChannel = chanRec(ch)->linkedChannel;
            r->DataFormat = 0;
            r->DataFactor = r->ScaleFactor = 1e-3;
            r->XInterval = kInterval * std::max(chanRec(ch)->compressFactor, 1);
            r->DataKind = Puls::KindWritten | (chanRec(ch)->adMode == VirtualTrace ? Puls::KindVirtual : 0);
            r->AdcMode = chanRec(ch)->adMode;
            PhotoImaging::SetupPhotoTrace(series, sweep, t, seq, ch);
        }
        delivered = 0;
        PhotoLink::Reset();
        AcqControl::links().imagingChunk = stream ? &Chunk : nullptr;
        PulsTree::SetRawDataEnd(std::max<int64_t>(PulsTree::RawDataEnd(), 256));
        return AcqControl::SetupContinuous(seq, true, true) && AcqControl::StartContinuousSweep(series, sweep);
    }

    // The imaging program's side: the images taken so far are delivered, then copied.
    static int32_t Chunk(float* const* positions, int32_t room)
    {
        Recording& rec = Current();
        const double now = double(AcqControl::ConsumedSamples()) * kInterval;
        const int due = std::min(kCycles, int((now - kLead) / (9 * kSegment) + 1e-9));
        const int32_t series = Puls::series(rec.series)->SeriesCount;
        while (rec.delivered < due) {
            const int n = std::min(due - rec.delivered, 8);
            std::vector<float> values;
            for (int c = rec.delivered; c < rec.delivered + n; ++c)
                for (int k = 0; k < kWaves; ++k)
                    for (int r = 0; r < kRois; ++r)
                        values.push_back(Value(c, k, r));
            std::string answer;
            if (!PhotoLink::ImagingSetSeriesROI(1, series, false, kRois, rec.delivered * kRois * kWaves,
                                                int32_t(values.size()), values.data(), answer)) {
                if (answer == "buffer overflow")
                    break;   // the link takes more once the copy has made room
                std::fprintf(stderr, "delivery refused: %s\n", answer.c_str());
                gFailed = true;
                return 0;
            }
            rec.delivered += n;
        }
        if (PhotoLink::Pending() / (kRois * kWaves) > room)
            return 0;
        return PhotoLink::ImagingProcessChunk(positions);
    }

    // Every ROI trace holds its cycles' values in their order, less the background.
    bool check() const
    {
        for (int i = 2; i <= Tree::childCount(sweep); ++i) {
            const Puls::TraceRec* r = Puls::trace(Tree::childNode(sweep, i));
            const int32_t j = r->AdcChannel - 31, roi = j / 5, k = j % 5;
            if (!r->SampleBuffer || r->LoadedPoints < kCycles)
                return false;
            for (int c = 0; c < kCycles; ++c)
                if (r->SampleBuffer[c] != float(Value(c, k, roi) - (k == 0 ? 0.5f : 0.0f)))
                    return false;
        }
        return true;
    }
};

Recording& Recording::Current()
{
    static Recording rec;
    return rec;
}

void Record(benchmark::State& st, bool stream)
{
    Recording& rec = Recording::Current();
    if (gFailed) {
        st.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : st) {
        if (!rec.start(stream)) {
            gFailed = true;
            st.SkipWithError("the gap-free sweep did not start");
            break;
        }
        const double begin = ThreadSeconds();
        int steps = 0;
        while (!AcqControl::ContinuousStep(kStep) && ++steps < 100000) {
        }
        const double used = ThreadSeconds() - begin;
        AcqControl::EndContinuousSweep();
        if (stream && !rec.check()) {
            gFailed = true;
            st.SkipWithError("a ROI value is missing or out of its place");
            break;
        }
        gCore[stream ? 1 : 0].push_back(used / kSeconds);
        st.counters["coreMsPerSecond"] = 1e3 * used / kSeconds;
    }
}

void BM_GapFreeWithoutImaging(benchmark::State& st) { Record(st, false); }
void BM_GapFreeWith10RoisAt30ImagesPerSecond(benchmark::State& st) { Record(st, true); }
BENCHMARK(BM_GapFreeWithoutImaging)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_GapFreeWith10RoisAt30ImagesPerSecond)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void Summary(const char* name, std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return;
    std::printf("%s: core-thread time per second of recording min %.3f ms, median %.3f ms, max %.3f ms\n", name,
                1e3 * v.front(), 1e3 * v[v.size() / 2], 1e3 * v.back());
}

} // namespace

int main(int argc, char** argv)
{
    RunBenchmarksWithTempOut(argc, argv, "qg_imaging_chunk_bench.json");
    Summary("baseline", gCore[0]);
    Summary("with the ROI stream", gCore[1]);
    if (gCore[0].size() != 3 || gCore[1].size() != 3)
        gFailed = true;
    if (!gFailed) {
        std::vector<double> a = gCore[0], b = gCore[1];
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        const double added = b[1] - a[1];
        std::printf("added by the stream: %.3f ms per second of recording\n", 1e3 * added);
        // The stream must leave the core thread its time: at most 2 % of each second.
        if (added > 0.02)
            gFailed = true;
    }
    benchmark::Shutdown();
    return gFailed ? 1 : 0;
}

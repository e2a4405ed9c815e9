// ROI values of the imaging program in stored series: the link takes deliveries of any size,
// the copy moves whole cycle blocks into the ROI traces (made first where a series lacks them)
// and leaves the rest pending, values of a removed sweep are dropped, surplus traces go only with
// the user's consent, and the reload runs walk the marked series of their level and end on
// Stop, on silence and on deliveries without ROIs. The stored samples are read from the file.
#include "analysis/PhotoTransfer.h"

#include "analysis/PhotoImaging.h"
#include "analysis/PhotoLink.h"
#include "analysis/PhotoRecompute.h"
#include "app/PState.h"
#include "settings/Settings.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"
#include "trees/Tree.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryFile>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Stim;

struct XferWorld {
    std::vector<std::string> errors, boxes, sent, questions;
    bool answerYes = false;
    bool readOnly = false;
    bool anyMarked = true;
    double now = 0;
    TreeNode seq = nullptr;
};
XferWorld gX;

constexpr double kDt = 1e-4;

class PhotoTransfer : public ::testing::Test {
protected:
    void SetUp() override
    {
        gX = XferWorld();
        saved = Settings::values();
        Settings::values().maxSamplePoints = 100000;
        Settings::values().maxFileBytes = int64_t(1) << 30;
        PhotoImaging::Links& p = PhotoImaging::links();
        p = PhotoImaging::Links();
        p.imagingKind = [] { return 1; };
        p.photoKind = [] { return 0; };
        p.writeError = [](const char* t) { gX.errors.push_back(t); };
        p.ok = [](const char* t) { gX.boxes.push_back(t); };
        PhotoImaging::PhotoParams params;
        PhotoImaging::SetDefaults(params, 1, true);
        params.Background1 = 5;
        params.Background2 = 2;
        params.Kd = 200;
        params.Rmin = 0.5;
        params.Rmax = 9;
        params.CreateW1 = params.CreateW2 = params.CreateRatio = params.CreateCa = 1;
        params.CreateW3 = 0;
        params.WaitPeriod = 1;
        PhotoImaging::Params() = params;
        PhotoLink::Links& l = PhotoLink::links();
        l = PhotoLink::Links();
        l.findSeries = [](int32_t g, int32_t s, int32_t& rois, std::string& refusal) {
            TreeNode series = nullptr, sq = nullptr, ch = nullptr;
            int32_t position = 0;
            if (!PhotoImaging::FindSeriesImaging(g, s, series, sq, ch, position, refusal))
                return false;
            rois = chanRec(ch)->spareCount;
            return true;
        };
        l.copyValues = &PhotoImaging::CopyDelivered;
        l.send = [](const std::string& line) { gX.sent.push_back(line); };
        l.writeError = [](const char* t) { gX.errors.push_back(t); };
        PhotoImaging::TransferLinks& t = PhotoImaging::transferLinks();
        t = PhotoImaging::TransferLinks();
        t.yesNo = [](const char* text, bool) {
            gX.questions.push_back(text);
            return gX.answerYes;
        };
        t.now = [] { return gX.now; };
        t.fileOpen = [] { return true; };
        t.anyMarked = [] { return gX.anyMarked; };
        PulsTree::links().stimEntry = [](int32_t) { return gX.seq; };
        PulsTree::links().bundleReadOnly = [] { return gX.readOnly; };
        PhotoLink::Reset();
        PhotoImaging::ResetTransfer();

        stim = std::make_unique<StimTree>("Stim");
        TreeNode root = stim->newNode(nullptr);
        gX.seq = stim->newNode(root);
        stim->initSequence(gX.seq, "Ratio");
        seqRec(gX.seq)->sampleInterval = kDt;
        seqRec(gX.seq)->sweeps = 1;
        camera = stim->newChannel(gX.seq);
        ChannelRec* c = chanRec(camera);
        c->daMode = AnalogOutput;
        c->daChannel = 2;
        c->flags = ChannelFlag::Camera | ChannelFlag::Wavelength;
        while (Tree::childCount(camera) > 0) {
            TreeNode last = Tree::childNode(camera, Tree::childCount(camera));
            stim->removeNode(last);
        }
        // One lead segment and a cycle of nine: 340 nm in segment 3, 380 nm in segment 6, no third.
        for (int i = 1; i <= 10; ++i) {
            SegmentRec* s = segRec(stim->newSegment(camera));
            s->segClass = Constant;
            s->duration = i == 9 ? 0.0 : 1e-3;
            s->durIncMode = 0;
            s->durIncFactor = 1;
            s->durInc = 0;
            s->durSource = 0;
            s->voltage = i == 3 ? 340 : i == 6 ? 380 : 0;
            s->voltSource = 0;
            s->scanRate = 0;
        }
        ASSERT_TRUE(file.open());
        file.write(QByteArray(256, '\0'));
        file.flush();
        pul = std::make_unique<PulsTree>("Pul", nullptr);
        ASSERT_TRUE(pul->newFile(&file));
        Puls::group(PulsTree::LastGroup())->GroupCount = 1;
    }

    void TearDown() override
    {
        PhotoImaging::ResetTransfer();
        PhotoImaging::ReleaseScratchBuffer();
        PhotoLink::Reset();
        pul.reset();
        PulsTree::links().stimEntry = nullptr;
        PulsTree::links().bundleReadOnly = nullptr;
        PhotoImaging::links() = PhotoImaging::Links();
        PhotoLink::links() = PhotoLink::Links();
        PhotoImaging::transferLinks() = PhotoImaging::TransferLinks();
        Settings::values() = saved;
    }

    // A stored series of `sweeps` sweeps, each with one recorded trace; the imaging channel
    // gives `cycles` cycles a sweep and `rois` ROIs.
    TreeNode Series(int32_t sweeps, int32_t cycles, int32_t rois, TreeNode group = nullptr, bool marked = true)
    {
        chanRec(camera)->photoMaxCycles = cycles;
        chanRec(camera)->spareCount = rois;
        TreeNode g = group ? group : PulsTree::LastGroup();
        TreeNode s = PulsTree::NewSeries(g, true);
        Puls::series(s)->SeriesCount = Tree::childCount(g);
        Puls::series(s)->Mark = marked ? 1 : 0;
        for (int32_t i = 1; i <= sweeps; ++i) {
            TreeNode w = PulsTree::NewSweep(s, 0);
            Puls::sweep(w)->SweepCount = i;
            Puls::sweep(w)->StimCount = 1;
            TreeNode t = PulsTree::NewTrace(w, 0);
            Puls::TraceRec* r = Puls::trace(t);
            r->AdcMode = AnalogInput;
            r->DataFormat = 2;
            r->DataFactor = 1;
            r->XInterval = kDt;
            Puls::SetField(r->Label, "Adc-0");
            std::vector<float> raw(8, 7.0f);
            r->SampleBuffer = raw.data();
            r->DataPoints = r->LoadedPoints = 8;
            bool flag = false;
            EXPECT_TRUE(PulsTree::OpenScratchFile(flag));
            EXPECT_TRUE(PulsTree::StoreTrace(t, false));
            r->SampleBuffer = nullptr;
            r->LoadedPoints = 0;
        }
        return s;
    }

    // The value of ROI r at wavelength k in cycle i of sweep s (all 0-based).
    static float Value(int s, int i, int k, int r) { return float(1000 * s + 100 * i + 10 * k + r + 1); }

    // The values of sweeps [first, last) in the order the imaging program sends them: cycle by
    // cycle, in each the ROIs of the first wavelength, then those of the second.
    static std::vector<float> Values(int first, int last, int cycles, int rois)
    {
        std::vector<float> v;
        for (int s = first; s < last; ++s)
            for (int i = 0; i < cycles; ++i)
                for (int k = 0; k < 2; ++k)
                    for (int r = 0; r < rois; ++r)
                        v.push_back(Value(s, i, k, r));
        return v;
    }

    // Offline deliveries of `values` in pieces of `piece`, continuing at `offset`.
    bool Deliver(TreeNode series, int32_t rois, const std::vector<float>& values, size_t piece, int32_t& offset,
                 std::string* last = nullptr)
    {
        for (size_t at = 0; at < values.size(); at += piece) {
            const int32_t n = int32_t(std::min(piece, values.size() - at));
            std::string answer;
            if (!PhotoLink::ImagingSetSeriesROI(Puls::group(Tree::parentNode(series))->GroupCount,
                                                Puls::series(series)->SeriesCount, true, rois, offset, n,
                                                values.data() + at, answer)) {
                ADD_FAILURE() << answer;
                return false;
            }
            if (last && !answer.empty())
                *last = answer;
            offset += n;
        }
        return true;
    }

    std::vector<float> Stored(TreeNode t)
    {
        const Puls::TraceRec* r = Puls::trace(t);
        std::vector<float> v(size_t(std::max(r->DataPoints, 0)));
        file.flush();
        QFile in(file.fileName());
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        EXPECT_TRUE(in.seek(r->FileOffset));
        in.read(reinterpret_cast<char*>(v.data()), qint64(v.size() * sizeof(float)));
        return v;
    }

    static std::vector<std::string> Labels(TreeNode sweep)
    {
        std::vector<std::string> out;
        for (int32_t i = 1; i <= Tree::childCount(sweep); ++i)
            out.push_back(Puls::FieldText(Puls::trace(Tree::childNode(sweep, i))->Label).toStdString());
        return out;
    }

    // What the stored ROI trace of (roi, kind) in sweep s should hold, computed here.
    std::vector<float> Expected(int s, int cycles, int roi, int kind) const
    {
        const PhotoImaging::PhotoParams& p = PhotoImaging::Params();
        std::vector<float> v;
        for (int i = 0; i < cycles; ++i) {
            const float w1 = Value(s, i, 0, roi) - float(p.Background1);
            const float w2 = Value(s, i, 1, roi) - float(p.Background2);
            const double ratio = double(w1 / w2);
            v.push_back(kind == 0   ? w1
                        : kind == 1 ? w2
                        : kind == 3 ? w1 / w2
                                    : float(p.Kd * (ratio - p.Rmin) / (p.Rmax - ratio)));
        }
        return v;
    }

    Settings::Values saved;
    std::unique_ptr<StimTree> stim;
    TreeNode camera = nullptr;
    QTemporaryFile file;
    std::unique_ptr<PulsTree> pul;
};

TEST_F(PhotoTransfer, AReloadMakesTheRoiTracesOfEverySweepAndFillsThemCycleBlockByCycleBlock)
{
    const int sweeps = 3, cycles = 4, rois = 2;
    TreeNode series = Series(sweeps, cycles, rois);
    const std::vector<float> all = Values(0, sweeps, cycles, rois);
    int32_t offset = 0;
    // Three values are less than one cycle block (2 ROIs x 2 wavelengths): they stay pending and
    // nothing is made yet.
    ASSERT_TRUE(Deliver(series, rois, {all.begin(), all.begin() + 3}, 3, offset));
    EXPECT_EQ(PhotoLink::Pending(), 3);
    EXPECT_EQ(PhotoLink::Processed(), 0);
    EXPECT_EQ(Tree::childCount(Tree::childNode(series, 1)), 1);
    // The fourth completes the block: every sweep gets its ROI traces, holding no values yet.
    ASSERT_TRUE(Deliver(series, rois, {all.begin() + 3, all.begin() + 4}, 1, offset));
    EXPECT_EQ(PhotoLink::Pending(), 0);
    for (int32_t s = 1; s <= sweeps; ++s) {
        const std::vector<std::string> expected = {"Adc-0",  "W340_1", "W380_1", "Ratio_1", "Ca_1",
                                                   "W340_2", "W380_2", "Ratio_2", "Ca_2"};
        EXPECT_EQ(Labels(Tree::childNode(series, s)), expected) << "sweep " << s;
    }
    TreeNode firstRoi = Tree::childNode(Tree::childNode(series, 2), 2);
    EXPECT_EQ(Puls::trace(firstRoi)->TraceInt2, cycles * 2) << "the start image of sweep 2";
    for (float v : Stored(firstRoi))
        EXPECT_TRUE(std::isnan(v));

    // The rest in pieces of 7, which split blocks and sweeps: the pending remainder of each
    // delivery goes with the next.
    ASSERT_TRUE(Deliver(series, rois, {all.begin() + 4, all.end()}, 7, offset));
    EXPECT_EQ(PhotoLink::Pending(), 0);
    EXPECT_EQ(PhotoLink::Processed(), int32_t(all.size()));
    for (int s = 0; s < sweeps; ++s) {
        TreeNode sweep = Tree::childNode(series, s + 1);
        EXPECT_EQ(Stored(Tree::childNode(sweep, 1)), std::vector<float>(8, 7.0f)) << "the recorded trace stays";
        for (int r = 0; r < rois; ++r)
            for (int k : {0, 1, 3, 4}) {
                const int position = 2 + 4 * r + (k < 3 ? k : k - 1);
                const std::vector<float> got = Stored(Tree::childNode(sweep, position));
                const std::vector<float> want = Expected(s, cycles, r, k);
                ASSERT_EQ(got.size(), want.size());
                for (size_t i = 0; i < want.size(); ++i)
                    EXPECT_NEAR(got[i], want[i], std::fabs(want[i]) * 1e-6)
                        << "sweep " << s + 1 << " ROI " << r + 1 << " kind " << k << " cycle " << i;
            }
    }
    EXPECT_TRUE(gX.questions.empty());
    EXPECT_TRUE(gX.errors.empty()) << gX.errors.front();
}

TEST_F(PhotoTransfer, ValuesForARemovedSweepAreDroppedAndTheNextSweepGetsItsOwn)
{
    const int cycles = 2, rois = 1;
    TreeNode series = Series(3, cycles, rois);
    int32_t offset = 0;
    ASSERT_TRUE(Deliver(series, rois, Values(0, 1, cycles, rois), 255, offset));
    TreeNode second = Tree::childNode(series, 2);
    PulsTree::RemoveNode(second);
    ASSERT_EQ(Tree::childCount(series), 2);
    std::string answer;
    ASSERT_TRUE(Deliver(series, rois, Values(1, 3, cycles, rois), 255, offset, &answer));
    EXPECT_EQ(answer, "Target sweep of ROI got deleted.");
    EXPECT_EQ(PhotoLink::Pending(), 0) << "the dropped values count as handled";
    TreeNode third = Tree::childNode(series, 2);
    EXPECT_EQ(Stored(Tree::childNode(third, 2)), Expected(2, cycles, 0, 0));
    EXPECT_EQ(Stored(Tree::childNode(Tree::childNode(series, 1), 2)), Expected(0, cycles, 0, 0));
}

TEST_F(PhotoTransfer, SurplusPhotoTracesGoOnlyWithTheUsersConsentAskedOnce)
{
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "deleted" : "kept");
        gX.questions.clear();
        gX.answerYes = yes;
        PhotoImaging::Params().CreateRatio = PhotoImaging::Params().CreateCa = 1;
        TreeNode series = Series(2, 1, 1);
        int32_t offset = 0;
        ASSERT_TRUE(Deliver(series, 1, Values(0, 2, 1, 1), 255, offset));
        ASSERT_EQ(Tree::childCount(Tree::childNode(series, 1)), 5);
        // A reload after the ratio and calcium were switched off finds two traces too many.
        PhotoImaging::Params().CreateRatio = PhotoImaging::Params().CreateCa = 0;
        PhotoImaging::ResetTransfer();
        offset = 0;
        ASSERT_TRUE(Deliver(series, 1, Values(0, 2, 1, 1), 255, offset));
        EXPECT_EQ(gX.questions.size(), 1u) << "one question for the whole series";
        for (int32_t s = 1; s <= 2; ++s)
            EXPECT_EQ(Tree::childCount(Tree::childNode(series, s)), yes ? 3 : 5);
    }
}

TEST_F(PhotoTransfer, RoiCountsAreCutTo10AndLongCyclesGetNoNewTraces)
{
    {
        TreeNode series = Series(1, 1, 10);
        std::string answer;
        ASSERT_TRUE(PhotoImaging::CreateRoiTraces(series, gX.seq, camera, 1, 12, answer)) << answer;
        EXPECT_EQ(chanRec(camera)->spareCount, 10);
        EXPECT_EQ(Tree::childCount(Tree::childNode(series, 1)), 1 + 10 * 4);
        EXPECT_EQ(Labels(Tree::childNode(series, 1)).back(), "Ca_10");
    }
    {
        TreeNode series = Series(1, PhotoImaging::kMaxRoiCycles + 1, 1);
        std::string answer;
        EXPECT_FALSE(PhotoImaging::CreateRoiTraces(series, gX.seq, camera, 1, 1, answer));
        EXPECT_EQ(answer, "Imaging: too many cycles per trace.");
        EXPECT_EQ(Tree::childCount(Tree::childNode(series, 1)), 1) << "no half-made trace stays";
    }
}

TEST_F(PhotoTransfer, AReadOnlyFileMarksAReusedTraceOnceAndTheFileKeepsItsBytes)
{
    TreeNode series = Series(1, 1, 1);
    gX.readOnly = true;
    std::string answer;
    for (int reload = 0; reload < 3; ++reload)
        ASSERT_TRUE(PhotoImaging::CreateRoiTraces(series, gX.seq, camera, 1, 1, answer)) << answer;
    const std::vector<std::string> labels = Labels(Tree::childNode(series, 1));
    ASSERT_EQ(labels.size(), 5u);
    EXPECT_EQ(labels[1], "#W340_1");
    EXPECT_EQ(Puls::trace(Tree::childNode(Tree::childNode(series, 1), 2))->InScratchFile, 1);
}

TEST_F(PhotoTransfer, ARunRequestsTheMarkedSeriesOfItsLevelOneAfterTheOther)
{
    PState state(nullptr, QByteArray("PhotoTransferTest"));
    // Group 1: series 1 (current), 2 unmarked, 3 marked; group 2: series 1 marked.
    TreeNode g1 = PulsTree::LastGroup();
    TreeNode s1 = Series(1, 1, 1, g1);
    Series(1, 1, 1, g1, false);
    TreeNode s3 = Series(1, 1, 1, g1);
    ASSERT_TRUE(pul->newGroup());
    TreeNode g2 = PulsTree::LastGroup();
    Puls::group(g2)->GroupCount = 2;
    TreeNode s21 = Series(1, 1, 1, g2);
    struct Case {
        int32_t level;
        std::vector<TreeNode> expected;
    } cases[] = {{2, {s1}}, {1, {s1, s3}}, {0, {s1, s3, s21}}};
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        gX.sent.clear();
        PulsTree::currentGroup = g1;
        PulsTree::currentSeries = s1;
        PulsTree::currentNode = c.level == 2 ? s1 : c.level == 1 ? g1 : PulsTree::Root();
        ASSERT_EQ(PulsTree::CurrentLevel(), c.level);
        PhotoImaging::ReloadROI();
        std::vector<TreeNode> requested;
        for (int pass = 0; pass < 20 && PhotoImaging::State() != PhotoImaging::kDone; ++pass) {
            PhotoImaging::PeriodicTask();
            if (PhotoImaging::State() == PhotoImaging::kWait && requested.size() < gX.sent.size()) {
                TreeNode target = PhotoImaging::TransferTarget();
                requested.push_back(target);
                EXPECT_EQ(PhotoImaging::SeriesImages(), 2) << "1 sweep x 1 cycle x 2 wavelengths";
                int32_t offset = 0;
                ASSERT_TRUE(Deliver(target, 1, Values(0, 1, 1, 1), 255, offset));
            }
        }
        EXPECT_EQ(PhotoImaging::State(), PhotoImaging::kDone);
        EXPECT_EQ(PhotoImaging::TransferTarget(), nullptr);
        EXPECT_EQ(requested, c.expected);
        ASSERT_FALSE(gX.sent.empty());
        EXPECT_EQ(gX.sent.front().rfind("ImagingRecompute \"Ratio\", 2, 1, 1, \"", 0), 0u) << gX.sent.front();
    }
    EXPECT_TRUE(gX.errors.empty()) << gX.errors.front();
}

TEST_F(PhotoTransfer, StopSilenceAndDeliveriesWithoutRoisEndTheRunWithTheirLine)
{
    PState state(nullptr, QByteArray("PhotoTransferTest"));
    TreeNode series = Series(2, 1, 1);
    struct Case {
        const char* name;
        const char* line;
    } cases[] = {{"stop", "Imaging: Recompute aborted"},
                 {"silence", "Imaging: no answer from imaging program"},
                 {"no ROIs", "Imaging: the imaging program delivered no ROIs"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gX.errors.clear();
        gX.now = 100;
        PulsTree::currentGroup = Tree::parentNode(series);
        PulsTree::currentNode = PulsTree::currentSeries = series;
        PhotoImaging::ReloadROI();
        PhotoImaging::PeriodicTask();
        ASSERT_EQ(PhotoImaging::State(), PhotoImaging::kWait);
        // Half of the series arrives; then the case's event.
        int32_t offset = 0;
        ASSERT_TRUE(Deliver(series, 1, Values(0, 1, 1, 1), 255, offset));
        PhotoImaging::PeriodicTask();
        ASSERT_EQ(PhotoImaging::State(), PhotoImaging::kWait);
        if (std::string(c.name) == "stop") {
            PState::SetStop();
        } else if (std::string(c.name) == "silence") {
            gX.now += 9.5;
            PhotoImaging::PeriodicTask();
            ASSERT_EQ(PhotoImaging::State(), PhotoImaging::kWait) << "still within ten wait periods";
            gX.now += 1;
        } else {
            std::string answer;
            const float none = 0;
            ASSERT_TRUE(PhotoLink::ImagingSetSeriesROI(1, Puls::series(series)->SeriesCount, true, 0, 0, 1, &none,
                                                       answer))
                << answer;
        }
        PhotoImaging::PeriodicTask();
        EXPECT_EQ(PhotoImaging::State(), PhotoImaging::kDone);
        EXPECT_EQ(PhotoImaging::TransferTarget(), nullptr);
        EXPECT_EQ(gX.errors, std::vector<std::string>{c.line});
        PState::SetIdle();
    }
}

// Histograms are taken only while a histogram run asks for them; the series the run asks them
// for stores them as further sweeps of its own stimulus, perSweep histograms a sweep, each a trace
// "ROI_<n>" of its bins, and the run ends once the series' images are in.
TEST_F(PhotoTransfer, HistogramsGoIntoTheSeriesTheRunAskedThemFor)
{
    PState state(nullptr, QByteArray("PhotoTransferTest"));
    TreeNode series = Series(1, 1, 1);
    constexpr int32_t kBins = 3, kPerSweep = 2, kTotal = 4;  // the series' two images, two histograms each
    std::vector<int32_t> values;
    for (int32_t h = 0; h < kTotal; ++h)
        for (int32_t b = 0; b < kBins; ++b)
            values.push_back(100 * h + b);
    std::string answer;
    EXPECT_FALSE(PhotoImaging::ImagingSetHisto(1, 1, kTotal, 0, kPerSweep, 1, kBins, 10.0, values.data(), kBins, answer));
    EXPECT_EQ(answer, "no histogram series");

    PulsTree::currentGroup = Tree::parentNode(series);
    PulsTree::currentNode = PulsTree::currentSeries = series;
    PhotoImaging::GetHistograms();
    PhotoImaging::PeriodicTask();
    ASSERT_EQ(PhotoImaging::State(), PhotoImaging::kWait) << (gX.errors.empty() ? "" : gX.errors[0]);
    ASSERT_EQ(gX.sent.size(), 1u);
    EXPECT_EQ(gX.sent[0].rfind("ImagingComputeHisto", 0), 0u) << gX.sent[0];
    EXPECT_EQ(PhotoImaging::HistogramSeries(), series);

    // A delivery that claims more values than it has is refused and stores nothing.
    EXPECT_FALSE(PhotoImaging::ImagingSetHisto(1, 1, kTotal, 0, kPerSweep, 2, kBins, 10.0, values.data(), kBins, answer));
    EXPECT_EQ(answer, "bad arguments");
    EXPECT_EQ(Tree::childCount(series), 1);
    // Three histograms, then the last one.
    ASSERT_TRUE(PhotoImaging::ImagingSetHisto(1, 1, kTotal, 0, kPerSweep, 3, kBins, 10.0, values.data(), 3 * kBins, answer))
        << answer;
    PhotoImaging::PeriodicTask();
    EXPECT_EQ(PhotoImaging::State(), PhotoImaging::kWait) << "one histogram is still to come";
    ASSERT_TRUE(PhotoImaging::ImagingSetHisto(1, 1, kTotal, 3, kPerSweep, 1, kBins, 10.0, values.data() + 3 * kBins,
                                              kBins, answer))
        << answer;
    ASSERT_EQ(Tree::childCount(series), 1 + kTotal / kPerSweep);
    for (int32_t h = 0; h < kTotal; ++h) {
        TreeNode sweep = Tree::childNode(series, 2 + h / kPerSweep);
        ASSERT_EQ(Tree::childCount(sweep), kPerSweep);
        TreeNode t = Tree::childNode(sweep, 1 + h % kPerSweep);
        const Puls::TraceRec* r = Puls::trace(t);
        EXPECT_EQ(Puls::FieldText(r->Label).toStdString(), "ROI_" + std::to_string(r->TraceCount));
        EXPECT_EQ(r->DataPoints, kBins);
        EXPECT_EQ(r->XInterval, kBins);
        EXPECT_EQ(r->YRange, 10.0);
        EXPECT_EQ(Stored(t), std::vector<float>(values.begin() + h * kBins, values.begin() + (h + 1) * kBins));
    }
    PhotoImaging::PeriodicTask();
    EXPECT_EQ(PhotoImaging::State(), PhotoImaging::kDone);
    EXPECT_EQ(PhotoImaging::HistogramSeries(), nullptr);
    EXPECT_TRUE(gX.errors.empty()) << gX.errors[0];
    // The run is over: a late histogram is not kept.
    EXPECT_FALSE(PhotoImaging::ImagingSetHisto(1, 1, kTotal, 3, kPerSweep, 1, kBins, 10.0, values.data(), kBins, answer));
    EXPECT_EQ(answer, "no histogram series");
}

// Nothing marked, a run has nothing to do: it asks nothing and the notebook says why.
TEST_F(PhotoTransfer, ARunWithNothingMarkedSaysWhyAndAsksNothing)
{
    PState state(nullptr, QByteArray("PhotoTransferTest"));
    TreeNode series = Series(1, 1, 1);
    PulsTree::currentGroup = Tree::parentNode(series);
    PulsTree::currentNode = PulsTree::currentSeries = series;
    gX.anyMarked = false;
    for (void (*start)() : {&PhotoImaging::ReloadROI, &PhotoImaging::GetHistograms}) {
        gX.errors.clear();
        start();
        PhotoImaging::PeriodicTask();
        EXPECT_EQ(PhotoImaging::State(), PhotoImaging::kDone);
        EXPECT_EQ(PhotoImaging::TransferTarget(), nullptr);
        EXPECT_EQ(gX.errors, std::vector<std::string>{"No marked target at the selected level."});
    }
    EXPECT_TRUE(gX.sent.empty());
}

TEST_F(PhotoTransfer, ASeriesWithoutImagingChannelEndsTheRunWithItsMessage)
{
    TreeNode series = Series(1, 1, 1);
    chanRec(camera)->flags = ChannelFlag::Wavelength;
    PulsTree::currentGroup = Tree::parentNode(series);
    PulsTree::currentNode = PulsTree::currentSeries = series;
    for (auto run : {&PhotoImaging::ReloadROI, &PhotoImaging::GetHistograms}) {
        run();
        PhotoImaging::PeriodicTask();
        EXPECT_EQ(PhotoImaging::State(), PhotoImaging::kDone);
    }
    EXPECT_EQ(gX.boxes, (std::vector<std::string>{"Relading ROI: target DA-channel not found.",
                                                  "Loading histograms: target DA-channel not found."}));
}

TEST_F(PhotoTransfer, WhileRecordingTheValuesGoIntoTheSweepsBuffersOrTheGivenPositions)
{
    const int cycles = 3, rois = 1;
    TreeNode series = Series(1, cycles, rois);
    std::string answer;
    ASSERT_TRUE(PhotoImaging::CreateRoiTraces(series, gX.seq, camera, 1, rois, answer)) << answer;
    PhotoLink::links().acquiring = [] { return true; };
    static TreeNode filling = nullptr;
    filling = Tree::childNode(series, 1);
    PhotoImaging::transferLinks().acquiredSweep = [] { return filling; };
    std::vector<std::vector<float>> buffers(4, std::vector<float>(cycles, -1.0f));
    for (int k = 0; k < 4; ++k) {
        Puls::TraceRec* r = Puls::trace(Tree::childNode(filling, 2 + k));
        r->SampleBuffer = buffers[size_t(k)].data();
        r->BufferBytes = cycles * 4;
        r->TraceSlot = k == 0 ? 0 : 3 + k;   // the display slots the acquisition gave them, one none
    }
    const std::vector<float> v = Values(0, 1, cycles, rois);
    int32_t offset = 0;
    ASSERT_TRUE(PhotoLink::ImagingSetSeriesROI(1, 1, false, rois, offset, 4, v.data(), answer)) << answer;
    ASSERT_TRUE(PhotoLink::ImagingProcessData(true));
    EXPECT_EQ(buffers[0], (std::vector<float>{Expected(0, cycles, 0, 0)[0], Expected(0, cycles, 0, 0)[1], -1.0f}));
    EXPECT_FLOAT_EQ(buffers[2][1], Expected(0, cycles, 0, 3)[1]);
    // The acquisition's write positions per trace of the sweep: the next cycle goes there,
    // also for the trace without a display slot.
    std::vector<float> at(4, -1.0f);
    float* positions[PhotoLink::kWritePositions] = {};
    for (int k = 0; k < 4; ++k)
        positions[2 + k - 1] = &at[size_t(k)];
    ASSERT_TRUE(PhotoLink::ImagingSetSeriesROI(1, 1, false, rois, 4, 2, v.data() + 4, answer)) << answer;
    EXPECT_EQ(PhotoLink::ImagingProcessChunk(positions), 1);
    EXPECT_FLOAT_EQ(at[0], Expected(0, cycles, 0, 0)[2]);
    EXPECT_FLOAT_EQ(at[1], Expected(0, cycles, 0, 1)[2]);
    EXPECT_FLOAT_EQ(at[3], Expected(0, cycles, 0, 4)[2]);
    for (int k = 0; k < 4; ++k)
        Puls::trace(Tree::childNode(filling, 2 + k))->SampleBuffer = nullptr;
    PhotoLink::links().acquiring = nullptr;
}

// A photometry sweep while it is recorded: the wavelength traces take their points in steps and
// lose their background, ratio and calcium follow as far as both wavelengths reach (the second
// lags behind the first); at the end every trace holds what the test computes from the raw
// values, as after the sweep. The traces' headers come from their channels.
TEST_F(PhotoTransfer, WhileRecordingPhotometryTracesEqualThoseComputedAfterTheSweep)
{
    // The excitation channel's first two segments hold 340 and 380 nm.
    segRec(Tree::childNode(camera, 1))->voltage = 340;
    segRec(Tree::childNode(camera, 2))->voltage = 380;
    TreeNode channels[4] = {};
    for (int m = 0; m < 4; ++m) {
        channels[m] = stim->newChannel(gX.seq);
        ChannelRec* c = chanRec(channels[m]);
        c->daMode = NoStimulus;
        c->adMode = m < 2 ? AnalogInput : VirtualTrace;
        c->photoTrace = m < 2 ? m + 1 : m + 2;   // W1, W2, ratio, calcium
        c->linkedChannel = 1;
    }
    TreeNode series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
    TreeNode sweep = PulsTree::NewSweep(series, 0);
    constexpr int32_t kPoints = 12;
    std::vector<std::vector<float>> buffers(4, std::vector<float>(kPoints, std::nanf("")));
    TreeNode traces[4] = {};
    for (int m = 0; m < 4; ++m) {
        traces[m] = PulsTree::NewTrace(sweep, 0);
        Puls::TraceRec* r = Puls::trace(traces[m]);
        r->TraceInt1 = 2 + m;      // built from channel 2 + m
        r->SourceChannel = 1;      // excitation on channel 1
        r->DataFormat = 0;
        r->DataFactor = r->ScaleFactor = 0.001;
        r->SampleBuffer = buffers[size_t(m)].data();
        r->LoadedPoints = 0;
        PhotoImaging::SetupPhotoTrace(series, sweep, traces[m], gX.seq, channels[m]);
    }
    EXPECT_EQ(Labels(sweep), (std::vector<std::string>{"W340", "W380", "Ratio", "Ca"}));
    EXPECT_EQ(Puls::trace(traces[0])->DataFormat, 0) << "a sampled trace keeps its format";
    for (int m : {2, 3}) {
        EXPECT_EQ(Puls::trace(traces[m])->DataFormat, 2) << "a ratio must not be rounded to 2-byte steps";
        EXPECT_EQ(Puls::trace(traces[m])->DataFactor, 1.0);
        EXPECT_DOUBLE_EQ(Puls::trace(traces[m])->TimeOffset, 1e-3) << "between the middles of segments 1 and 2";
    }
    EXPECT_DOUBLE_EQ(Puls::trace(traces[2])->YRange, 10.024);
    EXPECT_DOUBLE_EQ(Puls::trace(traces[3])->YRange, 0.0001024);

    std::vector<float> raw[2];
    for (int i = 0; i < kPoints; ++i) {
        raw[0].push_back(float(20 + 3 * i));
        raw[1].push_back(float(30 - i));
    }
    // Points of W1 and W2 at the end of each step.
    const int32_t steps[][2] = {{3, 2}, {7, 6}, {7, 7}, {12, 11}, {12, 12}};
    for (const auto& step : steps) {
        for (int m = 0; m < 2; ++m) {
            Puls::TraceRec* r = Puls::trace(traces[m]);
            const int32_t n = step[m] - r->LoadedPoints;
            float* at = r->SampleBuffer + r->LoadedPoints;
            std::copy(raw[m].begin() + r->LoadedPoints, raw[m].begin() + step[m], at);
            EXPECT_EQ(PhotoImaging::ComputePhotoTrace(gX.seq, channels[m], series, sweep, traces[m], at, n), n);
            r->LoadedPoints = step[m];
        }
        for (int m : {2, 3}) {
            Puls::TraceRec* r = Puls::trace(traces[m]);
            r->LoadedPoints += PhotoImaging::ComputePhotoTrace(gX.seq, channels[m], series, sweep, traces[m],
                                                               r->SampleBuffer + r->LoadedPoints,
                                                               kPoints - r->LoadedPoints);
            EXPECT_EQ(r->LoadedPoints, std::min(step[0], step[1])) << "only what both wavelengths hold";
            if (r->LoadedPoints < kPoints) {
                EXPECT_TRUE(std::isnan(r->SampleBuffer[r->LoadedPoints])) << "a point ahead of W2 was made";
            }
        }
    }
    const PhotoImaging::PhotoParams& p = PhotoImaging::Params();
    for (int i = 0; i < kPoints; ++i) {
        const float w1 = raw[0][size_t(i)] - float(p.Background1), w2 = raw[1][size_t(i)] - float(p.Background2);
        const double ratio = double(w1) / double(w2);
        EXPECT_EQ(buffers[0][size_t(i)], w1) << i;
        EXPECT_EQ(buffers[1][size_t(i)], w2) << i;
        EXPECT_EQ(buffers[2][size_t(i)], w1 / w2) << i;
        EXPECT_EQ(buffers[3][size_t(i)], float(p.Kd * (ratio - p.Rmin) / (p.Rmax - ratio))) << i;
    }
    double backgrounds[3] = {};
    EXPECT_TRUE(PhotoImaging::StoredBackgrounds(series, backgrounds)) << "the series records its parameters";
    EXPECT_EQ(backgrounds[0], p.Background1);

    // A ratio without its W2 trace keeps its points, with the error line.
    Puls::trace(traces[1])->TraceInt1 = 1;
    Puls::TraceRec* ratio = Puls::trace(traces[2]);
    ratio->LoadedPoints = 0;
    std::vector<float> untouched = buffers[2];
    EXPECT_EQ(PhotoImaging::ComputePhotoTrace(gX.seq, channels[2], series, sweep, traces[2], ratio->SampleBuffer,
                                              kPoints), 0);
    EXPECT_EQ(buffers[2], untouched);
    ASSERT_FALSE(gX.errors.empty());
    EXPECT_EQ(gX.errors.back(), std::string(PhotoImaging::Title()) + ": Photo_W2 trace not found");
    // Channels without a photometry mode are left alone.
    std::vector<float> plain = {1, 2};
    EXPECT_EQ(PhotoImaging::ComputePhotoTrace(gX.seq, camera, series, sweep, traces[0], plain.data(), 2), 0);
    EXPECT_EQ(plain, (std::vector<float>{1, 2}));
    for (TreeNode t : traces)
        Puls::trace(t)->SampleBuffer = nullptr;
}

// A ROI channel's trace made while recording carries its kind, so that it counts as a photo
// trace, its ROI label and 4-byte values.
TEST_F(PhotoTransfer, ARecordedRoiTraceTakesItsKindAndLabelFromItsChannel)
{
    chanRec(camera)->photoMaxCycles = 4;
    TreeNode roi = stim->newChannel(gX.seq);
    ChannelRec* c = chanRec(roi);
    c->daMode = NoStimulus;
    c->adMode = VirtualTrace;
    c->photoTrace = 12;
    c->adChannel = 31 + 5 * 1 + 1;   // ROI 2 at the second wavelength
    c->linkedChannel = 1;
    TreeNode series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
    TreeNode sweep = PulsTree::NewSweep(series, 0);
    Puls::sweep(sweep)->SweepCount = 1;
    TreeNode t = PulsTree::NewTrace(sweep, 0);
    Puls::TraceRec* r = Puls::trace(t);
    r->DataKind = Puls::KindWritten | Puls::KindVirtual;
    r->TraceInt1 = 2;
    r->SourceChannel = 1;
    PhotoImaging::SetupPhotoTrace(series, sweep, t, gX.seq, roi);
    EXPECT_EQ(r->AdcChannel, 37);
    EXPECT_TRUE(PhotoImaging::IsPhotoTrace(t));
    EXPECT_EQ(Puls::FieldText(r->Label).toStdString(), "W380_2");
    EXPECT_EQ(r->DataFormat, 2);
    EXPECT_EQ(r->DataPoints, 4);
    double backgrounds[3] = {};
    EXPECT_TRUE(PhotoImaging::StoredBackgrounds(series, backgrounds));
}

} // namespace

// The recompute of marked series: a reloaded series computed with one set of backgrounds and
// constants is computed again with new ones. The stored traces must carry the delivered values
// less the new backgrounds, ratio and calcium from those, and the series the new parameters; a
// second recompute with the same settings must change nothing (no background taken twice).
TEST_F(PhotoTransfer, ARecomputeTakesTheOldBackgroundsBackOnceAndRecordsTheNewOnes)
{
    PState state(nullptr, QByteArray("PhotoTransferTest"));
    PhotoLink::links().storeSeriesParams = [](int32_t g, int32_t s) {
        TreeNode series = nullptr, sq = nullptr, ch = nullptr;
        int32_t position = 0;
        std::string refusal;
        if (PhotoImaging::FindSeriesImaging(g, s, series, sq, ch, position, refusal))
            PhotoImaging::StoreSeriesParams(series);
    };
    const int sweeps = 2, cycles = 3, rois = 2;
    TreeNode series = Series(sweeps, cycles, rois);
    int32_t offset = 0;
    ASSERT_TRUE(Deliver(series, rois, Values(0, sweeps, cycles, rois), 5, offset));
    const Puls::SeriesRec* sr = Puls::series(series);
    ASSERT_EQ(Puls::FieldText(sr->AuxDescr[0].Name), "Photo1_Background") << "written at the transfer's start";
    ASSERT_EQ(sr->AuxValue[0], 5.0);

    PhotoImaging::PhotoParams& p = PhotoImaging::Params();
    p.Background1 = 1.5;
    p.Background2 = -3;
    p.Kd = 350;
    p.Rmin = 0.25;
    p.Rmax = 12;
    PulsTree::currentGroup = PulsTree::LastGroup();
    PulsTree::currentSeries = series;
    PulsTree::currentNode = series;
    for (int32_t i = 1; i <= sweeps; ++i)
        Puls::sweep(Tree::childNode(series, i))->Mark = 1;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        PhotoImaging::ComputeMarked();
        EXPECT_TRUE(gX.errors.empty()) << gX.errors.front();
        for (int s = 0; s < sweeps; ++s) {
            TreeNode sweep = Tree::childNode(series, s + 1);
            ASSERT_EQ(Tree::childCount(sweep), 1 + 4 * rois);
            EXPECT_EQ(Stored(Tree::childNode(sweep, 1)), std::vector<float>(8, 7.0f)) << "the recorded trace";
            const int kinds[4] = {0, 1, 3, 4};
            for (int roi = 0; roi < rois; ++roi)
                for (int j = 0; j < 4; ++j) {
                    const std::vector<float> stored = Stored(Tree::childNode(sweep, 2 + 4 * roi + j));
                    const std::vector<float> expected = Expected(s, cycles, roi, kinds[j]);
                    ASSERT_EQ(stored.size(), expected.size());
                    // Calcium comes from the ratio in double precision, the expectation from the float one.
                    for (size_t i = 0; i < stored.size(); ++i)
                        EXPECT_NEAR(stored[i], expected[i], std::fabs(expected[i]) * 1e-5)
                            << "sweep " << s + 1 << " ROI " << roi + 1 << " kind " << kinds[j] << " cycle " << i;
                }
        }
        const double recorded[6] = {1.5, -3, p.Background3, 350, 0.25, 12};
        for (int i = 0; i < PhotoImaging::kSeriesParamSlots; ++i) {
            EXPECT_EQ(Puls::FieldText(sr->AuxDescr[i].Name), PhotoImaging::kSeriesParamNames[i]);
            EXPECT_EQ(sr->AuxValue[i], recorded[i]) << "slot " << i + 1;
        }
    }
}

// What must leave the stored traces as they are: a series only partly marked, slots 1..4 used
// for something else (their values are no backgrounds), a read-only file (the traces would be
// stored in place), and a selection below the series.
TEST_F(PhotoTransfer, ARecomputeWithoutItsBackgroundsOrOnAReadOnlyFileChangesNothing)
{
    PState state(nullptr, QByteArray("PhotoTransferTest"));
    const int cycles = 2, rois = 1;
    TreeNode series = Series(1, cycles, rois);
    int32_t offset = 0;
    ASSERT_TRUE(Deliver(series, rois, Values(0, 1, cycles, rois), 255, offset));
    TreeNode w1 = Tree::childNode(Tree::childNode(series, 1), 2);
    const std::vector<float> before = Stored(w1);
    PhotoImaging::Params().Background1 = 0;
    PulsTree::currentGroup = PulsTree::LastGroup();
    PulsTree::currentSeries = series;
    PulsTree::currentNode = series;
    Puls::SeriesRec* sr = Puls::series(series);

    // A marked series with an unmarked sweep: recomputed, its sweeps would disagree with the
    // one set of parameters the series keeps.
    PhotoImaging::ComputeMarked();
    EXPECT_EQ(Stored(w1), before);
    EXPECT_EQ(gX.errors, std::vector<std::string>{"Photometry: mark all sweeps of a series to recompute it"});
    Puls::sweep(Tree::childNode(series, 1))->Mark = 1;

    // No photometry parameters in the slots: another use with a value of 20.
    gX.errors.clear();
    Puls::SetField(sr->AuxDescr[0].Name, QByteArray("Temperature"));
    sr->AuxValue[0] = 20;
    PhotoImaging::ComputeMarked();
    EXPECT_EQ(Stored(w1), before);
    ASSERT_EQ(gX.errors.size(), 1u);
    EXPECT_EQ(gX.errors.front(), "Photometry: the series holds no photometry parameters");
    EXPECT_EQ(Puls::FieldText(sr->AuxDescr[0].Name), "Temperature") << "the slots are left to their use";

    PhotoImaging::StoreSeriesParams(series);
    PhotoImaging::Params().Background1 = -100;
    gX.readOnly = true;
    PhotoImaging::ComputeMarked();
    EXPECT_EQ(Stored(w1), before);
    ASSERT_FALSE(gX.boxes.empty());
    EXPECT_EQ(gX.boxes.back(), "Data file opened read-only. Recomputed traces cannot be stored.");
    EXPECT_TRUE(gX.questions.empty()) << "refused, not asked";
    EXPECT_EQ(sr->AuxValue[0], 0.0) << "the parameters stay";

    gX.readOnly = false;
    gX.boxes.clear();
    PulsTree::currentNode = Tree::childNode(series, 1);
    PhotoImaging::ComputeMarked();
    EXPECT_EQ(gX.boxes, std::vector<std::string>{"Selection must be Root, Group, or Series."});
    EXPECT_EQ(Stored(w1), before);
}

// The replayed target as the imaging program hears of it: a replay only asks, and the text is
// composed on the next core pass from the tree as it is then; the image index counts whole
// cycles of the sweeps before and of this one, and a second-wavelength trace adds one.
TEST_F(PhotoTransfer, TheReplayedTargetIsToldOnTheCorePassWithItsImageIndex)
{
    const int cycles = 3, rois = 1;
    TreeNode series = Series(2, cycles, rois);
    int32_t offset = 0;
    ASSERT_TRUE(Deliver(series, rois, Values(0, 2, cycles, rois), 255, offset));
    TreeNode sweep2 = Tree::childNode(series, 2);
    PulsTree::currentGroup = PulsTree::LastGroup();
    PulsTree::currentSeries = series;
    PulsTree::currentSweep = nullptr;
    PulsTree::currentNode = series;
    gX.sent.clear();
    PhotoImaging::RequestTargetSelected();
    EXPECT_TRUE(gX.sent.empty()) << "nothing is composed where the replay runs";
    PhotoImaging::TakeTargetSelected();
    PhotoImaging::TakeTargetSelected();
    ASSERT_EQ(gX.sent.size(), 1u) << "one request, one line";
    EXPECT_EQ(gX.sent[0].rfind("ImagingTargetSelected 0, 1, 1, \"", 0), 0u) << gX.sent[0];

    // The cycle is 8 ms (segments 2..10, the ninth empty): 20 ms into sweep 2 is cycle 2 of it.
    PulsTree::currentSweep = sweep2;
    PulsTree::currentNode = sweep2;
    struct Case {
        TreeNode trace;
        int32_t index;
    } cases[] = {{nullptr, 2 * (2 + cycles)}, {Tree::childNode(sweep2, 2), 2 * (2 + cycles)},
                 {Tree::childNode(sweep2, 3), 2 * (2 + cycles) + 1}};
    for (const Case& c : cases) {
        gX.sent.clear();
        ASSERT_TRUE(PhotoImaging::ImagingTargetSelected(c.trace, 0.02));
        ASSERT_EQ(gX.sent.size(), 1u);
        EXPECT_EQ(gX.sent[0].rfind("ImagingTargetSelected " + std::to_string(c.index) + ", 1, 1, \"", 0), 0u)
            << gX.sent[0];
    }
    // Imaging off: nothing to tell.
    PhotoImaging::links().imagingKind = [] { return 0; };
    gX.sent.clear();
    EXPECT_FALSE(PhotoImaging::ImagingTargetSelected(nullptr, 0.02));
    EXPECT_TRUE(gX.sent.empty());
}

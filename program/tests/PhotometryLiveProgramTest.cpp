// Photometry traces recorded by the started program on the simulated board: the user chooses
// the monochromator in the Configuration window, and a sequence with an excitation channel
// stepping between 340 and 380 nm and the traces W1, W2, ratio and calcium is recorded twice,
// once as a sweep of one second that comes in block by block while it runs and once as a sweep
// read whole at its end. Both series must hold the same values, and the stored values must be
// what the test computes: each wavelength trace the excitation output looped back less its
// background, the ratio W1 / W2 and the calcium from it. Nothing is linked by the test; the
// program lives in a child process.
#include "program/tests/PhotoTestKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/StoredBundle.h"

#include "analysis/PhotoImaging.h"
#include "app/ListBox.h"
#include "settings/Settings.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace ProgramRunKit;
using PhotoTestKit::DoneWithoutThePool;
using PhotoTestKit::LoadSweepProtocol;
using PhotoTestKit::OpenLightSources;

// The backgrounds and calcium constants the user enters: Background1, Background2, Kd, Rmin, Rmax.
constexpr double kLiveParams[5] = {0.25, -0.5, 2e-7, 0.1, 5.0};
constexpr double kLiveWavelengths[2] = {340, 380};
constexpr int kLiveCycles = 100;   // 10 ms each: one second

QString LiveDir() { return Env("QG_PHOTO_LIVE_DIR"); }
void LiveReport(const QString& key, const QString& value) { AppendReport(LiveDir(), key, value); }

Stim::ChannelRec* LiveChannel(StimPool* pool, TreeNode seq, TreeNode like)
{
    TreeNode ch = pool->newChannel(seq);
    auto* c = static_cast<Stim::ChannelRec*>(ch);
    *c = *static_cast<Stim::ChannelRec*>(like);
    c->daMode = Stim::NoStimulus;
    c->flags = 0;
    c->leakPulsesOn = false;
    c->zeroSegment = 0;
    c->buildInstruction[0] = 0;
    c->write = true;
    return c;
}

void LiveSegment(TreeNode seg, double duration, double voltage)
{
    auto* g = static_cast<Stim::SegmentRec*>(seg);
    g->segClass = Stim::Constant;
    g->storeKind = 1;
    g->duration = duration;
    g->durIncMode = 0;
    g->durIncFactor = 1;
    g->durInc = 0;
    g->durSource = 0;
    g->voltage = voltage;
    g->voltSource = 0;
    g->voltIncMode = 0;
    g->voltInc = 0;
    g->scanRate = 0;
}

// The pool's first sequence: its stimulus one second at 0 V, the excitation on the light
// source's DA channel with one cycle of two 5 ms segments repeated 100 times, and the four
// photometry inputs linked to it. Its name.
QString PrepareLiveSequence()
{
    StimPool* pool = StimPool::current.data();
    TreeNode seq = pool ? pool->rootChild(1) : nullptr;
    if (!seq)
        return QString();
    auto* q = static_cast<Stim::SequenceRec*>(seq);
    q->sweeps = 1;
    q->sweepInterval = 0;
    q->startWaitOff = true;
    q->sampleInterval = 1e-4;
    q->leaks = 0;
    TreeNode stim = Tree::childNode(seq, 1);
    while (Tree::childCount(stim) > 1) {
        TreeNode last = Tree::lastChild(stim);
        pool->removeNode(last);
    }
    LiveSegment(Tree::childNode(stim, 1), 1.0, 0);
    auto* s = static_cast<Stim::ChannelRec*>(stim);
    s->leakPulsesOn = false;
    s->zeroSegment = 0;
    Stim::ChannelRec* excitation = LiveChannel(pool, seq, stim);
    TreeNode exc = Tree::childNode(seq, Tree::childCount(seq));
    excitation->daMode = Stim::AnalogOutput;
    excitation->daChannel = PhotoImaging::Params().DacFilter;
    excitation->flags = Stim::ChannelFlag::Wavelength;
    excitation->adMode = Stim::AdOff;
    excitation->separateTiming = true;
    excitation->photoSegments = 2;
    excitation->photoMaxCycles = kLiveCycles;
    excitation->photoAdapt = false;
    while (Tree::childCount(exc) > 0) {
        TreeNode last = Tree::lastChild(exc);
        pool->removeNode(last);
    }
    for (double w : kLiveWavelengths)
        LiveSegment(pool->newSegment(exc), 5e-3, w);
    const int32_t link = Tree::childCount(seq);
    for (int mode : {1, 2, 4, 5}) {
        Stim::ChannelRec* c = LiveChannel(pool, seq, stim);
        c->adMode = mode <= 2 ? Stim::AnalogInput : Stim::VirtualTrace;
        c->adChannel = int16_t(mode <= 2 ? PhotoImaging::Params().Adc1Signal : 0);
        c->photoTrace = mode;
        c->linkedChannel = link;
    }
    return QString::fromLatin1(QByteArray(q->name, int(qstrnlen(q->name, sizeof q->name)))).trimmed();
}

} // namespace

TEST(PhotoLiveRun, DISABLED_RecordAPhotometrySeriesBothWays)
{
    BoardSeam::SelectSimulated(true);
    RunProgram([] {
        StartOnTheSimulatedDriver(LiveDir() + "/photometry.dat", LiveDir());
        if (::testing::Test::HasFatalFailure())
            return;
        StopTestPulse();
        auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
        // The monochromator chosen as a user does it.
        ListBox* sources = nullptr;
        ASSERT_NO_FATAL_FAILURE(OpenLightSources(sources));
        ASSERT_GT(sources->count(), 1);
        ChooseEntry(sources, 1);
        ASSERT_TRUE(WaitFor([] { return PhotoImaging::Params().Device == 1; }));
        // The parameters the computation uses, set on the core thread once the choice of the
        // device has run there to its end, so that nothing of that choice comes after them.
        ASSERT_TRUE(OnCore([] {
            PhotoImaging::PhotoParams& params = PhotoImaging::Params();
            params.Background1 = kLiveParams[0];
            params.Background2 = kLiveParams[1];
            params.Kd = kLiveParams[2];
            params.Rmin = kLiveParams[3];
            params.Rmax = kLiveParams[4];
        }));
        const PhotoImaging::PhotoParams& p = PhotoImaging::Params();
        for (int i = 0; i < 2; ++i) {
            double volts = 0;
            std::string why;
            ASSERT_TRUE(PhotoImaging::WavelengthToOutput(p, kLiveWavelengths[i], 0, volts, why)) << why;
            LiveReport(QString("output%1").arg(i + 1), QString::number(volts, 'g', 10));
        }
        const QString name = PrepareLiveSequence();
        ASSERT_FALSE(name.isEmpty());
        ProtEditor* editor = LoadSweepProtocol(LiveDir() + "/photometry.pro", "Photometry", name);
        ASSERT_NE(editor, nullptr);
        // First as a sweep that comes in while it runs, then read whole at its end.
        for (bool whole : {false, true}) {
            auto* q = static_cast<Stim::SequenceRec*>(StimPool::current->rootChild(1));
            q->contAcqOff = whole;
            const int before = SeriesInTree();
            bool ran = false;
            ASSERT_TRUE(RunProtocolToEnd(editor->findProtocol("Photometry"), 90000, &ran));
            ASSERT_TRUE(ran);
            ASSERT_TRUE(WaitFor([before] { return SeriesInTree() == before + 1; }));
        }
        LiveReport("errors", ErrorLines());
        LiveReport("file", bundle->filePath());
        DoneWithoutThePool(LiveDir());
    });
}

TEST(PhotometryLiveProgram, TracesComputedWhileTheSweepComesInEqualThoseComputedAfterIt)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    QProcessEnvironment extra;
    extra.insert("QG_PHOTO_LIVE_DIR", dir.path());
    const Child child = RunChild("PhotoLiveRun.DISABLED_RecordAPhotometrySeriesBothWays", home.path(), extra, 200000);
    const auto r = ReadReport(dir.path());
    auto get = [&](const char* key) {
        const auto it = r.find(key);
        return it == r.end() ? QString() : it->second;
    };
    ASSERT_EQ(child.exitCode, 0) << child.output.toStdString();
    ASSERT_EQ(get("done"), "1") << child.output.toStdString();
    const StoredBundle::StoredFile file = StoredBundle::ReadBundle(get("file"));
    ASSERT_TRUE(file.why.isEmpty()) << file.why.toStdString();
    ASSERT_FALSE(file.groups.empty());
    const std::vector<StoredBundle::StoredSeries>& series = file.groups.back();
    ASSERT_GE(series.size(), 2u) << get("errors").toStdString();
    const double output[2] = {get("output1").toDouble(), get("output2").toDouble()};
    ASSERT_NE(output[0], output[1]);
    std::vector<std::vector<double>> first[2];
    for (size_t s = series.size() - 2; s < series.size(); ++s) {
        SCOPED_TRACE(s + 1 == series.size() ? "read at the end" : "while it comes in");
        ASSERT_EQ(series[s].sweeps.size(), 1u);
        const std::vector<StoredBundle::StoredTrace>& traces = series[s].sweeps[0].traces;
        ASSERT_EQ(traces.size(), 5u) << "the stimulus input and the four photometry traces";
        std::vector<std::vector<double>> photo;
        for (size_t k = 1; k < 5; ++k) {
            ASSERT_EQ(int(traces[k].values.size()), kLiveCycles)
                << "trace " << k << ": " << get("errors").toStdString();
            photo.push_back(traces[k].values);
        }
        for (int i = 0; i < kLiveCycles; ++i) {
            SCOPED_TRACE("cycle " + std::to_string(i));
            const float w1 = float(photo[0][size_t(i)]), w2 = float(photo[1][size_t(i)]);
            // The excitation looped back, averaged over its segment, less the background; one
            // step of the 16-bit input is its resolution.
            EXPECT_NEAR(w1, output[0] - kLiveParams[0], 2e-3);
            EXPECT_NEAR(w2, output[1] - kLiveParams[1], 2e-3);
            const double ratio = double(w1) / double(w2);
            EXPECT_NEAR(photo[2][size_t(i)], double(w1 / w2), 1e-6 * std::fabs(ratio));
            const double ca = kLiveParams[2] * (ratio - kLiveParams[3]) / (kLiveParams[4] - ratio);
            EXPECT_NEAR(photo[3][size_t(i)], ca, 1e-5 * std::fabs(ca));
        }
        first[s + 2 - series.size()] = photo;
    }
    EXPECT_EQ(first[0], first[1]) << "the sweep computed as it came in differs from the one computed at its end";
}

// ROI values of the imaging program while the started program records: a sequence with a
// camera channel of 112 imaging cycles at three wavelengths (one second, so the sweep comes in
// block by block while it runs) and ROI traces for two ROIs is recorded, and then once more as
// a sweep read whole at its end; the stand-in imaging program answers the announcement of each
// series with the values of every image, ROI by ROI within each wavelength, while the sweep
// runs. The values reach the ROI traces as they are recorded, and each stored ROI trace of
// both series must hold, cycle by cycle, the value delivered at index w x ROI count + r of its
// cycle's block less its background. Nothing is linked by the test;
// the program lives in child processes.
#include "program/tests/PhotoTestKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/StoredBundle.h"

#include "acquisition/SeriesSetup.h"
#include "analysis/PhotoImaging.h"
#include "analysis/PhotoLink.h"
#include "app/PState.h"
#include "settings/Settings.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

namespace {

using namespace PhotoTestKit;

using namespace ProgramRunKit;

constexpr int kLiveRois = 2;
constexpr int kLiveWaves = 3;
constexpr int kLiveImgCycles = 112;   // 9 ms each after a 1 ms lead: just over one second
constexpr double kLiveBackgrounds[3] = {0.5, 1.25, -2.0};
// The ROI traces of the sequence: (ROI, kind) with kinds 0..2 the wavelengths and 3 the ratio.
constexpr int kLiveRoiTraces[][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {0, 3}};

QString ImgLiveDir() { return Env("QG_IMAGING_LIVE_DIR"); }
void ImgLiveReport(const QString& key, const QString& value) { AppendReport(ImgLiveDir(), key, value); }

// The value of ROI r at wavelength k in cycle c.
float LiveValue(int c, int k, int r) { return float(100 * c + 10 * k + r + 1); }

// The stand-in: the announced series' values in deliveries of 21 cycle blocks, each sent once
// the one before is answered (again after "buffer overflow"; any other refusal ends it). Value
// of cycle c, wavelength k, ROI r: 100 c + 10 k + r + 1.
const char kLiveStandIn[] = R"(
import os, sys
log = open(os.environ["QG_STANDIN_LOG"], "a")
def send(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()
send("CheckVersion 1, 9")
rois, waves = int(os.environ["QG_STANDIN_ROIS"]), int(os.environ["QG_STANDIN_WAVES"])
chunks, group, series, offset = [], 0, 0, 0
def send_chunk():
    if chunks:
        send("ImagingSetSeriesROI %d, %d, 0, %d, %d, %d, %s" % (group, series, rois, offset, len(chunks[0]),
             ", ".join("%.1f" % v for v in chunks[0])))
for line in sys.stdin:
    line = line.rstrip("\n")
    log.write("got " + line + "\n")
    log.flush()
    if line.startswith("ImagingStartSeq ") and not chunks:
        offset = 0
        fields = [f.strip() for f in line[len("ImagingStartSeq "):].split(",")]
        images, group, series = int(fields[1]), int(fields[2]), int(fields[3])
        values = [100 * (i // waves) + 10 * (i % waves) + r + 1 for i in range(images) for r in range(rois)]
        step = 21 * rois * waves
        chunks = [values[a:a + step] for a in range(0, len(values), step)]
        send_chunk()
    elif line.startswith("ImagingSetSeriesROI ") and chunks:
        # A full buffer takes the same values again once the copy has made room.
        if line.startswith("ImagingSetSeriesROI 1"):
            offset += len(chunks.pop(0))
        elif "buffer overflow" not in line:
            break
        send_chunk()
)";

// The pool's first sequence with the camera channel of kLiveImgCycles cycles and a channel for
// each ROI trace, linked to the camera. Its name.
QString PrepareLiveImagingSequence()
{
    std::vector<std::pair<int, int>> traces;
    for (const auto& t : kLiveRoiTraces)
        traces.emplace_back(t[0], t[1]);
    return PrepareRoiTraceSequence(1, kLiveImgCycles, kLiveRois, traces);
}

} // namespace

TEST(ImagingLiveRun, DISABLED_ChooseImaging)
{
    RunTheImagingChoice(ImgLiveDir());
}

TEST(ImagingLiveRun, DISABLED_RecordWhileTheImagingProgramDelivers)
{
    static bool asked = false;
    Answer("Imaging program terminated. Do you want:", "Stop Imaging", &asked);
    RunAgain(ImgLiveDir() + "/second.dat", [] {
        LeaveTheLightToTheImagingProgram();
        TakeOffBackgrounds(kLiveBackgrounds[0], kLiveBackgrounds[1], kLiveBackgrounds[2]);
        ProtEditor* editor = LoadImagingProtocol(ImgLiveDir() + "/imaging.pro", PrepareLiveImagingSequence());
        ASSERT_NE(editor, nullptr);
        // What the first ROI trace holds while the sweep is recorded, as the display sees it.
        static std::atomic<int> live{0};
        auto* look = new QTimer();
        look->setInterval(2);
        QObject::connect(look, &QTimer::timeout, [] {
            TreeNode sweep = PState::Acquiring() ? SeriesSetup::CurrentSweep() : nullptr;
            TreeNode roi = sweep && Tree::childCount(sweep) > 1 ? Tree::childNode(sweep, 2) : nullptr;
            if (roi && PhotoImaging::IsPhotoTrace(roi))
                live = std::max(live.load(), int(Puls::trace(roi)->LoadedPoints));
        });
        look->start();
        // First as a sweep that comes in while it runs, then as one read whole at its end; the
        // values of each series are all taken before the next begins.
        for (bool whole : {false, true}) {
            static_cast<Stim::SequenceRec*>(StimPool::current->rootChild(1))->contAcqOff = whole;
            ASSERT_NO_FATAL_FAILURE(RunImagingToEnd(editor, 90000));
            if (!whole)
                ImgLiveReport("live", QString::number(live.load()));
            ASSERT_TRUE(WaitFor([] {
                return PhotoLink::Received() == kLiveImgCycles * kLiveWaves * kLiveRois && PhotoLink::Pending() == 0;
            })) << "received " << PhotoLink::Received() << " pending " << PhotoLink::Pending();
        }
        look->stop();
        look->deleteLater();
        ReportErrorsAndFile(ImgLiveDir(), "errors");
        DoneWithoutThePool(ImgLiveDir());
    });
}

TEST(ImagingLiveProgram, ValuesDeliveredDuringAGapFreeSweepReachItsRoiTracesInTheirOrder)
{
    StandInLives run;
    QProcessEnvironment extra;
    extra.insert("QG_STANDIN_LOG", run.dir.path() + "/standin.log");
    extra.insert("QG_STANDIN_ROIS", QString::number(kLiveRois));
    extra.insert("QG_STANDIN_WAVES", QString::number(kLiveWaves));
    ASSERT_NO_FATAL_FAILURE(run.run("imaginglive", kLiveStandIn, "QG_IMAGING_LIVE_DIR", extra,
                                    "ImagingLiveRun.DISABLED_ChooseImaging",
                                    "ImagingLiveRun.DISABLED_RecordWhileTheImagingProgramDelivers"));
    const ImagingLives& lives = *run.lives;
    EXPECT_GT(lives.get("live").toInt(), 0) << "no value reached a ROI trace while the sweep was recorded";

    StoredBundle::StoredFile file;
    ASSERT_NO_FATAL_FAILURE(ReadBackRecording(lives.get("file"), file));
    ASSERT_FALSE(file.groups.back().empty());
    const std::vector<StoredBundle::StoredSeries>& recorded = file.groups.back();
    ASSERT_GE(recorded.size(), 2u) << lives.get("errors").toStdString();
    for (size_t s = recorded.size() - 2; s < recorded.size(); ++s) {
        SCOPED_TRACE(s + 1 == recorded.size() ? "read at the end" : "while it comes in");
        const StoredBundle::StoredSeries& series = recorded[s];
        ASSERT_EQ(series.sweeps.size(), 1u) << lives.get("errors").toStdString();
        const std::vector<StoredBundle::StoredTrace>& traces = series.sweeps[0].traces;
        constexpr int kRoiTraces = int(sizeof kLiveRoiTraces / sizeof kLiveRoiTraces[0]);
        ASSERT_EQ(int(traces.size()), 1 + kRoiTraces) << lives.get("errors").toStdString();
        for (int j = 0; j < kRoiTraces; ++j) {
            const int r = kLiveRoiTraces[j][0], k = kLiveRoiTraces[j][1];
            SCOPED_TRACE("ROI " + std::to_string(r + 1) + " kind " + std::to_string(k));
            const StoredBundle::StoredTrace& t = traces[size_t(1 + j)];
            ASSERT_EQ(int(t.values.size()), kLiveImgCycles);
            for (int c = 0; c < kLiveImgCycles; ++c) {
                auto w = [&](int kind) { return LiveValue(c, kind, r) - float(kLiveBackgrounds[kind]); };
                const double expected = k < 3 ? double(w(k)) : double(w(0) / w(1));
                ASSERT_NEAR(t.values[size_t(c)], expected, std::fabs(expected) * 1e-6) << "cycle " << c;
            }
        }
    }
}

// Sweeps read whole wait for the imaging program in the started program: the stand-in answers
// the first series of three sweeps late, each sweep's values a while after that sweep's
// stimulus is over, and never answers the second series of two. The first series takes every
// sweep's values into that sweep before the next one begins, and each stored sweep holds its own
// images' values; each sweep of the silent series ends once the wait period after its stimulus
// is over, says so in an error line, and is stored with what was recorded. Nothing is linked by
// the test; the program lives in child processes.
#include "program/tests/PhotoTestKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/StoredBundle.h"

#include "acquisition/SeriesSetup.h"
#include "acquisition/StimSweep.h"
#include "analysis/PhotoImaging.h"
#include "analysis/PhotoLink.h"
#include "app/PState.h"
#include "base/DateTime.h"
#include "settings/Settings.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

using namespace PhotoTestKit;

using namespace ProgramRunKit;

constexpr int kWaitWaves = 3;
constexpr int kWaitCycles = 60;   // 9 ms each after a 1 ms lead: about half a second a sweep
constexpr int kWaitSweepValues = kWaitCycles * kWaitWaves;   // one ROI
constexpr int kLateSweeps = 3;
constexpr int kSilentSweeps = 2;
// The stand-in's pause before each sweep's values, well past the sweep's stimulus; the first
// series waits longer than that for them, the second only briefly.
constexpr double kLatePause = 1.5;
constexpr double kLateWaitPeriod = 6.0;
constexpr double kSilentWaitPeriod = 0.5;

QString SweepWaitDir() { return Env("QG_IMAGING_WAIT_DIR"); }
void SweepWaitReport(const QString& key, const QString& value) { AppendReport(SweepWaitDir(), key, value); }

// The value of the one ROI at wavelength k in cycle c of sweep s.
float SweepWaitValue(int s, int c, int k) { return float(1000 * s + 10 * c + k + 1); }

QString SilentLine(int sweep)
{
    return QString("ImagingSweepAcquired: sweep %1 ended after the wait period with 0 of its %2 imaging values")
        .arg(sweep)
        .arg(kWaitSweepValues);
}

// The stand-in: for the first announced series each sweep's values in one delivery, the pause
// before each; every later series hears nothing from it.
const char kSweepWaitStandIn[] = R"(
import os, sys, time
def send(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()
send("CheckVersion 1, 9")
waves, cycles = int(os.environ["QG_STANDIN_WAVES"]), int(os.environ["QG_STANDIN_CYCLES"])
pause = float(os.environ["QG_STANDIN_PAUSE"])
announced = 0
for line in sys.stdin:
    line = line.rstrip("\n")
    if not line.startswith("ImagingStartSeq "):
        continue
    announced += 1
    if announced > 1:
        continue
    fields = [f.strip() for f in line[len("ImagingStartSeq "):].split(",")]
    images, group, series = int(fields[1]), int(fields[2]), int(fields[3])
    offset = 0
    for s in range(1, images // (cycles * waves) + 1):
        time.sleep(pause)
        values = [1000 * s + 10 * c + k + 1 for c in range(cycles) for k in range(waves)]
        send("ImagingSetSeriesROI %d, %d, 0, 1, %d, %d, %s" % (group, series, offset, len(values),
             ", ".join("%.1f" % v for v in values)))
        offset += len(values)
)";

}  // namespace

TEST(ImagingSweepWaitRun, DISABLED_ChooseImaging)
{
    RunTheImagingChoice(SweepWaitDir());
}

TEST(ImagingSweepWaitRun, DISABLED_RecordWithALateAndASilentImagingProgram)
{
    static bool asked = false;
    Answer("Imaging program terminated. Do you want:", "Stop Imaging", &asked);
    RunAgain(SweepWaitDir() + "/second.dat", [] {
        LeaveTheLightToTheImagingProgram();
        PhotoImaging::PhotoParams& p = TakeOffBackgrounds(0, 0, 0);
        std::vector<std::pair<int, int>> traces;
        for (int k = 0; k < kWaitWaves; ++k)
            traces.emplace_back(0, k);
        ProtEditor* editor = LoadImagingProtocol(SweepWaitDir() + "/imaging.pro",
                                                 PrepareRoiTraceSequence(kLateSweeps, kWaitCycles, 1, traces));
        ASSERT_NE(editor, nullptr);
        auto* seq = static_cast<Stim::SequenceRec*>(StimPool::current->rootChild(1));
        seq->contAcqOff = true;

        // The late series: no sweep may begin before the values of the one before it came.
        p.WaitPeriod = kLateWaitPeriod;
        static std::atomic<bool> watching{true};
        static std::atomic<int> early{0};
        auto* watch = new QTimer();
        watch->setInterval(2);
        QObject::connect(watch, &QTimer::timeout, [] {
            if (!watching || !PState::Acquiring())
                return;
            const int sweep = SeriesSetup::SweepNumber();
            const int received = PhotoLink::Received();
            if (sweep >= 2 && received < (sweep - 1) * kWaitSweepValues && early == 0)
                early = sweep;
        });
        watch->start();
        bool ran = false;
        ASSERT_TRUE(RunProtocolToEnd(editor->findProtocol("Imaging"), 90000, &ran));
        watching = false;
        watch->stop();
        watch->deleteLater();
        ASSERT_TRUE(ran);
        SweepWaitReport("early", QString::number(early.load()));
        SweepWaitReport("late", AllValuesTaken(kLateSweeps * kWaitSweepValues));
        SweepWaitReport("lateErrors", ErrorLines());

        // The silent series: each sweep ends after its stimulus and the short wait period.
        p.WaitPeriod = kSilentWaitPeriod;
        seq->sweeps = kSilentSweeps;
        SweepWaitReport("stimulus", QString::number(StimSweep::SweepDuration(1, StimPool::current->rootChild(1))));
        const double begun = DateTime::Now();
        ASSERT_NO_FATAL_FAILURE(RunImagingToEnd(editor, 90000));
        SweepWaitReport("silentTook", QString::number(DateTime::Now() - begun));
        WaitFor([] { return ErrorLines().contains(SilentLine(kSilentSweeps)); }, 10000);
        ReportErrorsAndFile(SweepWaitDir(), "errors");
        DoneWithoutThePool(SweepWaitDir());
    });
}

TEST(ImagingSweepWaitProgram, ALateImagingProgramFillsEverySweepAndASilentOneEndsEachAfterTheWaitPeriod)
{
    StandInLives run;
    QProcessEnvironment extra;
    extra.insert("QG_STANDIN_WAVES", QString::number(kWaitWaves));
    extra.insert("QG_STANDIN_CYCLES", QString::number(kWaitCycles));
    extra.insert("QG_STANDIN_PAUSE", QString::number(kLatePause));
    ASSERT_NO_FATAL_FAILURE(run.run("imagingwait", kSweepWaitStandIn, "QG_IMAGING_WAIT_DIR", extra,
                                    "ImagingSweepWaitRun.DISABLED_ChooseImaging",
                                    "ImagingSweepWaitRun.DISABLED_RecordWithALateAndASilentImagingProgram"));
    const ImagingLives& lives = *run.lives;
    EXPECT_EQ(lives.get("early").toStdString(), "0") << "a sweep began before the values of the sweep before it came";
    EXPECT_EQ(lives.get("late").toStdString(), "1");
    EXPECT_FALSE(lives.get("lateErrors").contains("ImagingSweepAcquired:")) << lives.get("lateErrors").toStdString();
    for (int s = 1; s <= kSilentSweeps; ++s)
        EXPECT_TRUE(lives.get("errors").contains(SilentLine(s))) << lives.get("errors").toStdString();
    const double stimulus = lives.get("stimulus").toDouble();
    ASSERT_GT(stimulus, 0);
    EXPECT_GE(lives.get("silentTook").toDouble(), kSilentSweeps * (stimulus + kSilentWaitPeriod));

    StoredBundle::StoredFile file;
    ASSERT_NO_FATAL_FAILURE(ReadBackRecording(lives.get("file"), file));
    const std::vector<StoredBundle::StoredSeries>& recorded = file.groups.back();
    ASSERT_GE(recorded.size(), 2u) << lives.get("errors").toStdString();
    // Every sweep of the late series with its own images' values.
    const StoredBundle::StoredSeries& late = recorded[recorded.size() - 2];
    ASSERT_EQ(int(late.sweeps.size()), kLateSweeps) << lives.get("errors").toStdString();
    for (int s = 1; s <= kLateSweeps; ++s) {
        const std::vector<StoredBundle::StoredTrace>& traces = late.sweeps[size_t(s - 1)].traces;
        ASSERT_EQ(int(traces.size()), 1 + kWaitWaves);
        for (int w = 0; w < kWaitWaves; ++w) {
            SCOPED_TRACE("sweep " + std::to_string(s) + " wavelength " + std::to_string(w + 1));
            const StoredBundle::StoredTrace& t = traces[size_t(1 + w)];
            ASSERT_EQ(int(t.values.size()), kWaitCycles);
            for (int c = 0; c < kWaitCycles; ++c)
                ASSERT_EQ(t.values[size_t(c)], SweepWaitValue(s, c, w)) << "cycle " << c;
        }
    }
    // The silent series keeps every sweep it recorded.
    const StoredBundle::StoredSeries& silent = recorded.back();
    ASSERT_EQ(int(silent.sweeps.size()), kSilentSweeps) << lives.get("errors").toStdString();
    for (const StoredBundle::StoredSweep& sweep : silent.sweeps) {
        ASSERT_EQ(int(sweep.traces.size()), 1 + kWaitWaves);
        EXPECT_FALSE(sweep.traces[0].values.empty()) << "the recorded trace is lost";
    }
}

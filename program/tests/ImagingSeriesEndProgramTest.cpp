// The imaging program's values at the end of a series in the started program: a series of three
// sweeps read whole is stopped by the user in its second sweep, after the stand-in imaging
// program has delivered the values of the first sweep and a part of the second; a later series
// of one sweep runs to its end. The values of the stopped sweep are dropped with its series
// (nothing waits for them any more and the later series starts with nothing pending), the first
// sweep and the finished series keep theirs in their stored ROI traces. Nothing is linked by
// the test; the program lives in child processes.
#include "program/tests/PhotoTestKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/StoredBundle.h"

#include "acquisition/SeriesSetup.h"
#include "analysis/PhotoImaging.h"
#include "analysis/PhotoLink.h"
#include "app/PState.h"
#include "settings/Settings.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>

namespace {

using namespace PhotoTestKit;

using namespace ProgramRunKit;

constexpr int kEndWaves = 3;
constexpr int kEndCycles = 60;   // 9 ms each after a 1 ms lead: about half a second a sweep
constexpr int kEndSweepValues = kEndCycles * kEndWaves;   // one ROI
constexpr int kEndPartOfSweep2 = 20 * kEndWaves;

QString SeriesEndDir() { return Env("QG_IMAGING_END_DIR"); }
void SeriesEndReport(const QString& key, const QString& value) { AppendReport(SeriesEndDir(), key, value); }

// The value of the one ROI at wavelength k in cycle c of sweep s of the n-th announced series.
float SeriesEndValue(int n, int s, int c, int k) { return float(10000 * n + 1000 * s + 10 * c + k + 1); }

// The stand-in: for the first announced series the values of its first sweep and of the first 20
// cycles of its second, for every later one all of its values, in one delivery per sweep.
const char kSeriesEndStandIn[] = R"(
import os, sys
def send(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()
send("CheckVersion 1, 9")
waves, cycles, part = int(os.environ["QG_STANDIN_WAVES"]), int(os.environ["QG_STANDIN_CYCLES"]), 20
announced = 0
for line in sys.stdin:
    line = line.rstrip("\n")
    if not line.startswith("ImagingStartSeq "):
        continue
    announced += 1
    fields = [f.strip() for f in line[len("ImagingStartSeq "):].split(",")]
    images, group, series = int(fields[1]), int(fields[2]), int(fields[3])
    sweeps = images // (cycles * waves)
    plan = [(1, cycles), (2, part)] if announced == 1 else [(s, cycles) for s in range(1, sweeps + 1)]
    offset = 0
    for s, n in plan:
        values = [10000 * announced + 1000 * s + 10 * c + k + 1 for c in range(n) for k in range(waves)]
        send("ImagingSetSeriesROI %d, %d, 0, 1, %d, %d, %s" % (group, series, offset, len(values),
             ", ".join("%.1f" % v for v in values)))
        offset += len(values)
)";

// The pool's first sequence with the camera channel of kEndCycles cycles, one ROI and a trace
// channel for each of its wavelengths. Its name.
QString PrepareSeriesEndSequence()
{
    std::vector<std::pair<int, int>> traces;
    for (int k = 0; k < kEndWaves; ++k)
        traces.emplace_back(0, k);
    return PrepareRoiTraceSequence(3, kEndCycles, 1, traces);
}

}  // namespace

TEST(ImagingSeriesEndRun, DISABLED_ChooseImaging)
{
    RunTheImagingChoice(SeriesEndDir());
}

TEST(ImagingSeriesEndRun, DISABLED_StopOneSeriesAndFinishTheNext)
{
    static bool asked = false;
    Answer("Imaging program terminated. Do you want:", "Stop Imaging", &asked);
    RunAgain(SeriesEndDir() + "/second.dat", [] {
        LeaveTheLightToTheImagingProgram();
        // A sweep broken off is not kept: its values have no trace to go to.
        Settings::values().saveStop = false;
        TakeOffBackgrounds(0, 0, 0);
        ProtEditor* editor = LoadImagingProtocol(SeriesEndDir() + "/imaging.pro", PrepareSeriesEndSequence());
        ASSERT_NE(editor, nullptr);
        auto* seq = static_cast<Stim::SequenceRec*>(StimPool::current->rootChild(1));
        seq->contAcqOff = true;

        // The user stops the first series in its second sweep, once the values of the first
        // sweep and the part of the second have come.
        const ActionPtr stop = ProgramStart::program()->actionOf("Control_Stop");
        auto* stopButton = stop ? qobject_cast<QAbstractButton*>(stop->firstWidget()) : nullptr;
        ASSERT_NE(stopButton, nullptr);
        static std::atomic<bool> stopped{false};
        auto* watch = new QTimer();
        watch->setInterval(2);
        QObject::connect(watch, &QTimer::timeout, [stopButton] {
            if (!stopped && PState::Acquiring() && SeriesSetup::SweepNumber() == 2 &&
                PhotoLink::Received() == kEndSweepValues + kEndPartOfSweep2) {
                stopped = true;
                stopButton->click();
            }
        });
        watch->start();
        bool ran = false;
        ASSERT_TRUE(RunProtocolToEnd(editor->findProtocol("Imaging"), 90000, &ran));
        watch->stop();
        watch->deleteLater();
        ASSERT_TRUE(ran);
        SeriesEndReport("stopped", stopped ? "1" : "0");
        ASSERT_TRUE(stopped) << "the series ended before its second sweep";
        // Nothing of the stopped sweep waits for a trace once the series has ended: the next
        // series starts with nothing pending.
        SeriesEndReport("pendingAfterStop", WaitFor([] {
            return !PState::Acquiring() && PhotoLink::Received() == kEndSweepValues + kEndPartOfSweep2 &&
                   PhotoLink::Pending() == 0;
        }, 10000) ? "0" : QString::number(PhotoLink::Pending()));

        // The next series of one sweep runs to its end.
        seq->sweeps = 1;
        ASSERT_NO_FATAL_FAILURE(RunImagingToEnd(editor, 90000));
        SeriesEndReport("finished", AllValuesTaken(kEndSweepValues));
        ReportErrorsAndFile(SeriesEndDir(), "errors");
        DoneWithoutThePool(SeriesEndDir());
    });
}

TEST(ImagingSeriesEndProgram, AStoppedSeriesDropsTheValuesOfItsUnrecordedSweepAndAFinishedOneKeepsAll)
{
    StandInLives run;
    QProcessEnvironment extra;
    extra.insert("QG_STANDIN_WAVES", QString::number(kEndWaves));
    extra.insert("QG_STANDIN_CYCLES", QString::number(kEndCycles));
    ASSERT_NO_FATAL_FAILURE(run.run("imagingend", kSeriesEndStandIn, "QG_IMAGING_END_DIR", extra,
                                    "ImagingSeriesEndRun.DISABLED_ChooseImaging",
                                    "ImagingSeriesEndRun.DISABLED_StopOneSeriesAndFinishTheNext"));
    const ImagingLives& lives = *run.lives;
    EXPECT_EQ(lives.get("pendingAfterStop"), "0") << "values of the stopped sweep still wait for it";
    EXPECT_EQ(lives.get("finished"), "1");

    StoredBundle::StoredFile file;
    ASSERT_NO_FATAL_FAILURE(ReadBackRecording(lives.get("file"), file));
    const std::vector<StoredBundle::StoredSeries>& recorded = file.groups.back();
    ASSERT_GE(recorded.size(), 2u) << lives.get("errors").toStdString();
    // The stopped series keeps its first sweep only; the finished one its one sweep.
    const struct {
        const char* what;
        const StoredBundle::StoredSeries& series;
        int announced;
    } kept[] = {{"stopped", recorded[recorded.size() - 2], 1}, {"finished", recorded.back(), 2}};
    for (const auto& k : kept) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(k.series.sweeps.size(), 1u) << lives.get("errors").toStdString();
        const std::vector<StoredBundle::StoredTrace>& traces = k.series.sweeps[0].traces;
        ASSERT_EQ(int(traces.size()), 1 + kEndWaves) << lives.get("errors").toStdString();
        for (int w = 0; w < kEndWaves; ++w) {
            SCOPED_TRACE("wavelength " + std::to_string(w + 1));
            const StoredBundle::StoredTrace& t = traces[size_t(1 + w)];
            ASSERT_EQ(int(t.values.size()), kEndCycles);
            for (int c = 0; c < kEndCycles; ++c)
                ASSERT_EQ(t.values[size_t(c)], SeriesEndValue(k.announced, 1, c, w)) << "cycle " << c;
        }
    }
}

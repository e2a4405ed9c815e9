// The ROI reload in the started program with a stand-in imaging program: a series recorded
// with a camera channel has no ROI traces; marked and selected, "Photometry_ReloadROI" asks the
// imaging program for its ROI values ("ImagingRecompute"), and the stand-in delivers them in
// pieces that split the cycle blocks. Every sweep then holds its W1, W2, W3, ratio and calcium
// traces per ROI with the delivered values less their backgrounds, as the data file shows when
// read with the tests' own reader. A second reload that the imaging program never answers ends
// with Stop and its line. Nothing is linked by the test; the program lives in child processes.
#include "program/tests/DataTreeKit.h"
#include "program/tests/PhotoTestKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/StoredBundle.h"

#include "analysis/PhotoImaging.h"
#include "analysis/PhotoTransfer.h"
#include "display/TreeDlg.h"
#include "settings/Settings.h"
#include "trees/StimRecords.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace DataTreeKit;
using namespace PhotoTestKit;

using namespace ProgramRunKit;

constexpr int kReloadRois = 2;
constexpr int kReloadSweeps = 3;
constexpr int kReloadCycles = 2;
constexpr int kReloadWavelengths = 3;
constexpr double kReloadBackground[3] = {1.5, 2.0, 0.25};

QString ReloadDir() { return Env("QG_RELOAD_DIR"); }
void ReloadReport(const QString& key, const QString& value) { AppendReport(ReloadDir(), key, value); }

// The stand-in: answers the first "ImagingRecompute" with the series' ROI values in pieces of
// seven; later requests it notes and leaves unanswered. Value of image i, ROI r: 10 i + r + 3.
const char kReloadStandIn[] = R"(
import os, sys
log = open(os.environ["QG_STANDIN_LOG"], "a")
def send(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()
send("CheckVersion 1, 9")
rois = int(os.environ["QG_STANDIN_ROIS"])
answered = False
for line in sys.stdin:
    line = line.rstrip("\n")
    log.write("got " + line + "\n")
    log.flush()
    if not line.startswith("ImagingRecompute ") or answered:
        continue
    answered = True
    fields = [f.strip() for f in line[len("ImagingRecompute "):].split(",")]
    images, group, series = int(fields[1]), int(fields[2]), int(fields[3])
    values = [10 * i + r + 3 for i in range(images) for r in range(rois)]
    offset = 0
    while offset < len(values):
        piece = values[offset:offset + 7]
        send("ImagingSetSeriesROI %d, %d, 1, %d, %d, %d, %s" % (group, series, rois, offset, len(piece),
             ", ".join("%d.0" % v for v in piece)))
        offset += len(piece)
)";

bool ReloadIdle()
{
    return PhotoImaging::State() == PhotoImaging::kDone && !PhotoImaging::TransferTarget() && !PState::Running();
}

void ReloadChild(QTimer* answers)
{
    StartAgain(answers);
    if (::testing::Test::HasFatalFailure())
        return;
    auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
    StopTestPulse();
    ReloadReport("started", "1");
    // No light source drives the wavelengths of this series.
    Settings::values().imagingKind = 5;
    PhotoImaging::PhotoParams& p = PhotoImaging::Params();
    p.CreateRatio = p.CreateCa = 1;
    p.Background1 = kReloadBackground[0];
    p.Background2 = kReloadBackground[1];
    p.Background3 = kReloadBackground[2];
    const QString name = PrepareCameraSequence(kReloadSweeps, kReloadCycles, kReloadRois);
    ASSERT_FALSE(name.isEmpty());
    ProtEditor* editor = LoadSweepProtocol(ReloadDir() + "/reload.pro", "Imaging", name);
    ASSERT_NE(editor, nullptr);
    bool ran = false;
    ASSERT_TRUE(RunProtocolToEnd(editor->findProtocol("Imaging"), 60000, &ran));
    ASSERT_TRUE(ran);
    ReloadReport("recordErrors", ErrorLines());
    ReloadReport("file", bundle->filePath());
    TreeNode series = Tree::lastChild(PulsTree::LastGroup());
    ASSERT_NE(series, nullptr);
    ReloadReport("sweeps", QString::number(Tree::childCount(series)));

    // Marked as the tree window's "Mark All" does, and the series made current.
    ASSERT_NO_FATAL_FAILURE(MarkAllInTheTree());
    ASSERT_NO_FATAL_FAILURE(ChooseInTheTree(series));

    auto filled = [series] {
        TreeNode last = Tree::lastChild(series);
        return ReloadIdle() && last && Tree::childCount(last) > 1;
    };
    ProgramStart::program()->postEvent("Photometry_ReloadROI");
    ReloadReport("reloaded", QString::number(WaitFor([] { return !ReloadIdle(); }, 10000) && WaitFor(filled, 30000)));
    ReloadReport("reloadErrors", ErrorLines());
    ReloadReport("traces", QString::number(Tree::childCount(Tree::firstChild(series))));

    // The imaging program does not answer again: Stop ends the run.
    ASSERT_NO_FATAL_FAILURE(ChooseInTheTree(series));
    ProgramStart::program()->postEvent("Photometry_ReloadROI");
    ASSERT_TRUE(WaitFor([] { return PhotoImaging::State() == PhotoImaging::kWait; }, 10000));
    ActionPtr stop = ProgramStart::program()->actionOf("Control_Stop");
    ASSERT_TRUE(stop);
    stop->forceTrigger();
    ReloadReport("stopped", QString::number(WaitFor(ReloadIdle, 10000)));
    ReloadReport("stopErrors", ErrorLines());
    static bool asked = false;
    Answer("Imaging program terminated. Do you want:", "Stop Imaging", &asked);
    static bool pool = false;
    Answer(QStringLiteral("The Stimulus-Pool was modified"), QStringLiteral("Don't Save"), &pool);
    ReloadReport("done", "1");
}

} // namespace

// First life: an imaging set-up, kept with the settings.
TEST(PhotoReloadRun, DISABLED_ChooseImaging)
{
    RunTheImagingChoice(ReloadDir());
}

TEST(PhotoReloadRun, DISABLED_ReloadARecordedSeries)
{
    BoardSeam::SelectSimulated(true);
    // The start's questions come before the script runs.
    QTimer* answers = AnswerStartQuestions(ReloadDir() + "/reload.dat");
    RunProgram([answers] { ReloadChild(answers); });
}

TEST(PhotoReloadProgram, AReloadFillsNewRoiTracesOfEverySweepAndStopEndsAnUnansweredOne)
{
    StandInLives run;
    QProcessEnvironment extra;
    extra.insert("QG_STANDIN_LOG", run.dir.path() + "/standin.log");
    extra.insert("QG_STANDIN_ROIS", QString::number(kReloadRois));
    ASSERT_NO_FATAL_FAILURE(run.run("reload", kReloadStandIn, "QG_RELOAD_DIR", extra,
                                    "PhotoReloadRun.DISABLED_ChooseImaging",
                                    "PhotoReloadRun.DISABLED_ReloadARecordedSeries"));
    const ImagingLives& lives = *run.lives;
    auto get = [&lives](const char* key) { return lives.get(key); };
    EXPECT_EQ(get("sweeps"), QString::number(kReloadSweeps));
    EXPECT_EQ(get("reloaded"), "1") << get("reloadErrors").toStdString();
    EXPECT_EQ(get("reloadErrors"), get("recordErrors")) << "the reload wrote no error line";
    EXPECT_EQ(get("stopped"), "1");
    EXPECT_TRUE(get("stopErrors").contains("Imaging: Recompute aborted")) << get("stopErrors").toStdString();

    // The data file as the tests' own reader sees it: each sweep has its recorded traces and
    // then, per ROI, W1, W2, W3, ratio and calcium, one point per cycle.
    const StoredBundle::StoredFile file = StoredBundle::ReadBundle(get("file"));
    ASSERT_TRUE(file.why.isEmpty()) << file.why.toStdString();
    ASSERT_FALSE(file.groups.empty());
    ASSERT_FALSE(file.groups.back().empty());
    const StoredBundle::StoredSeries& series = file.groups.back().back();
    ASSERT_EQ(int(series.sweeps.size()), kReloadSweeps);
    const PhotoImaging::PhotoParams defaults = [] {
        PhotoImaging::PhotoParams p;
        PhotoImaging::SetDefaults(p, 1, true);
        return p;
    }();
    for (int s = 0; s < kReloadSweeps; ++s) {
        const std::vector<StoredBundle::StoredTrace>& traces = series.sweeps[size_t(s)].traces;
        const int recorded = int(traces.size()) - 5 * kReloadRois;
        ASSERT_GE(recorded, 1) << "sweep " << s + 1;
        for (int roi = 0; roi < kReloadRois; ++roi)
            for (int k = 0; k < 5; ++k) {
                SCOPED_TRACE("sweep " + std::to_string(s + 1) + " ROI " + std::to_string(roi + 1) + " kind " +
                             std::to_string(k));
                const StoredBundle::StoredTrace& t = traces[size_t(recorded + 5 * roi + k)];
                ASSERT_EQ(t.points, kReloadCycles);
                ASSERT_EQ(int(t.values.size()), kReloadCycles);
                for (int c = 0; c < kReloadCycles; ++c) {
                    auto w = [&](int kind) {
                        const int image = (s * kReloadCycles + c) * kReloadWavelengths + kind;
                        return float(10 * image + roi + 3) - float(kReloadBackground[kind]);
                    };
                    const double ratio = double(w(0) / w(1));
                    const double expected = k < 3    ? double(w(k))
                                            : k == 3 ? ratio
                                                     : double(float(defaults.Kd * (ratio - defaults.Rmin) /
                                                                    (defaults.Rmax - ratio)));
                    EXPECT_NEAR(t.values[size_t(c)], expected, std::fabs(expected) * 1e-6 + 1e-9) << "cycle " << c;
                }
            }
    }
}

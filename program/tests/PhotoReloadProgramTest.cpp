// The ROI reload in the started program with a stand-in imaging program: a series recorded
// with a camera channel has no ROI traces; marked and selected, "Photometry_ReloadROI" asks the
// imaging program for its ROI values ("ImagingRecompute"), and the stand-in delivers them in
// pieces that split the cycle blocks. Every sweep then holds its W1, W2, W3, ratio and calcium
// traces per ROI with the delivered values less their backgrounds, as the data file shows when
// read with the tests' own reader. A second reload that the imaging program never answers ends
// with Stop and its line; the histogram transfer stores the imaging program's histograms as
// further sweeps of the series it was started for. Every run starts with a click in the
// Imaging window, whose constants are the Photometry window's and whose "Defaults" resets them. Nothing is linked by the test; the program lives in child processes.
#include "program/tests/DataTreeKit.h"
#include "program/tests/PhotoTestKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/StoredBundle.h"

#include "analysis/PhotoImaging.h"
#include "analysis/PhotoTransfer.h"
#include "analysis/PhotoWindow.h"
#include "app/DragBox.h"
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
// seven; later requests it notes and leaves unanswered.
const char kReloadSend[] = R"(
    offset = 0
    while offset < len(values):
        piece = values[offset:offset + 7]
        send("ImagingSetSeriesROI %d, %d, 1, %d, %d, %d, %s" % (group, series, rois, offset, len(piece),
             ", ".join("%d.0" % v for v in piece)))
        offset += len(piece)
)";

void ReloadChild()
{
    // No light source drives the wavelengths of this series.
    LeaveTheLightToTheImagingProgram();
    ReloadReport("started", "1");
    PhotoImaging::PhotoParams& p = TakeOffBackgrounds(kReloadBackground[0], kReloadBackground[1], kReloadBackground[2]);
    p.CreateRatio = p.CreateCa = 1;
    ProtEditor* editor = LoadImagingProtocol(ReloadDir() + "/reload.pro",
                                             PrepareCameraSequence(kReloadSweeps, kReloadCycles, kReloadRois));
    ASSERT_NE(editor, nullptr);
    ASSERT_NO_FATAL_FAILURE(RunImagingToEnd(editor, 60000));
    ReportErrorsAndFile(ReloadDir(), "recordErrors");
    TreeNode series = Tree::lastChild(PulsTree::LastGroup());
    ASSERT_NE(series, nullptr);
    ReloadReport("sweeps", QString::number(Tree::childCount(series)));

    // Marked as the tree window's "Mark All" does, and the series made current.
    ASSERT_NO_FATAL_FAILURE(MarkAllInTheTree());
    ASSERT_NO_FATAL_FAILURE(ChooseInTheTree(series));

    ReloadReport("reloaded", QString::number(ReloadRoiTraces(series)));
    ReloadReport("reloadErrors", ErrorLines());
    ReloadReport("traces", QString::number(Tree::childCount(Tree::firstChild(series))));

    // The imaging program does not answer again: Stop ends the run.
    ASSERT_NO_FATAL_FAILURE(ChooseInTheTree(series));
    ASSERT_TRUE(ClickInImagingWindow("Photometry_ReloadROI"));
    ASSERT_TRUE(WaitFor([] { return PhotoImaging::State() == PhotoImaging::kWait; }, 10000));
    ActionPtr stop = ProgramStart::program()->actionOf("Control_Stop");
    ASSERT_TRUE(stop);
    stop->forceTrigger();
    ReloadReport("stopped", QString::number(WaitFor(ImagingIdle, 10000)));
    ReloadReport("stopErrors", ErrorLines());

    // "Compute Histograms of Marked Targets": the selected series takes the histograms, one sweep
    // an image; the run ends once they are all in.
    ASSERT_NO_FATAL_FAILURE(ChooseInTheTree(series));
    const QString beforeHistograms = ErrorLines();
    const int sweepsBefore = Tree::childCount(series);
    ASSERT_TRUE(ClickInImagingWindow("Photometry_ImagingHisto"));
    ReloadReport("histogramsIn", QString::number(WaitFor([series, sweepsBefore] {
        return ImagingIdle() && Tree::childCount(series) > sweepsBefore;
    }, 20000)));
    ReloadReport("histogramErrors", ErrorLinesSince(beforeHistograms));

    // The imaging constants are the Photometry window's too: a background typed in the Imaging
    // window is the one the Photometry window shows, and "Defaults" gives back the imaging
    // defaults in both.
    auto* background = ImagingControl<DragBox>("Photometry_Background2");
    ASSERT_NE(background, nullptr);
    QAction* photometry = ProgramStart::program()->menuAction("Windows_Photometry");
    ASSERT_TRUE(photometry && photometry->isEnabled());
    photometry->trigger();
    ASSERT_TRUE(WaitFor([] { return Shown("Photometry"); }));
    auto* window = qobject_cast<Photometry*>(Window("Photometry"));
    ASSERT_NE(window, nullptr);
    window->tabWidget->setCurrentWidget(window->RecomputeTab);
    QStringList hidden;
    for (const char* key : {"Photometry_Rmax", "Photometry_Rmin", "Photometry_Kd", "Photometry_Background1",
                            "Photometry_Background2", "Photometry_Background3", "Photometry_DeadTime",
                            "Photometry_Compute"}) {
        QWidget* w = window->findChild<QWidget*>(key);
        if (!w || !WaitFor([w] { return w->isVisible(); }, 5000))
            hidden << key;
    }
    ReloadReport("photometryHides", hidden.join(','));
    ReloadReport("lightSource", QString::number(PhotoImaging::Params().Device));
    auto* shared = window->findChild<DragBox*>("Photometry_Background2");
    ASSERT_NE(shared, nullptr);
    TypeAsUser(background, "0.75");
    ReloadReport("typed", QString::number(WaitFor([shared] {
        return PhotoImaging::Params().Background2 == 0.75 && shared->text().contains("0.75");
    }, 10000)));
    ReloadReport("typedShown", shared->text().simplified());
    const QString pictures = Env("QG_RELOAD_PICTURES");
    if (!pictures.isEmpty()) {
        window->grab().save(pictures + "/photometry-imaging.png");
        window->tabWidget->setCurrentWidget(window->WavelengthTab);
        QCoreApplication::processEvents();
        window->grab().save(pictures + "/photometry-imaging-wavelength.png");
    }
    ASSERT_TRUE(ClickInImagingWindow("Photometry_Defaults"));
    ReloadReport("defaulted", QString::number(WaitFor([background, shared] {
        const PhotoImaging::PhotoParams& p = PhotoImaging::Params();
        return p.Background1 == 0 && p.Background2 == 0 && p.Background3 == 0 && p.Rmax == 1 && p.Kd == 1 &&
               p.CreateW1 && !p.CreateRatio && !background->text().contains("0.75") && !shared->text().contains("0.75");
    }, 10000)));
    ReloadReport("defaultShown", background->text().simplified() + " / " + shared->text().simplified());
    if (!pictures.isEmpty())
        Window("Imaging")->grab().save(pictures + "/imaging.png");
    static bool asked = false;
    Answer("Imaging program terminated. Do you want:", "Stop Imaging", &asked);
    DoneWithoutThePool(ReloadDir());
}

} // namespace

// First life: an imaging set-up, kept with the settings.
TEST(PhotoReloadRun, DISABLED_ChooseImaging)
{
    RunTheImagingChoice(ReloadDir());
}

TEST(PhotoReloadRun, DISABLED_ReloadARecordedSeries)
{
    RunAgain(ReloadDir() + "/reload.dat", ReloadChild);
}

TEST(PhotoReloadProgram, AReloadFillsNewRoiTracesOfEverySweepAndStopEndsAnUnansweredOne)
{
    StandInLives run;
    QProcessEnvironment extra;
    extra.insert("QG_STANDIN_LOG", run.dir.path() + "/standin.log");
    extra.insert("QG_STANDIN_ROIS", QString::number(kReloadRois));
    ASSERT_NO_FATAL_FAILURE(run.run("reload", RecomputeStandIn(kReloadSend).constData(), "QG_RELOAD_DIR", extra,
                                    "PhotoReloadRun.DISABLED_ChooseImaging",
                                    "PhotoReloadRun.DISABLED_ReloadARecordedSeries"));
    const ImagingLives& get = *run.lives;
    EXPECT_EQ(get("sweeps"), QString::number(kReloadSweeps));
    EXPECT_EQ(get("reloaded"), "1") << get("reloadErrors").toStdString();
    EXPECT_EQ(get("reloadErrors"), get("recordErrors")) << "the reload wrote no error line";
    EXPECT_EQ(get("stopped"), "1");
    EXPECT_TRUE(get("stopErrors").contains("Imaging: Recompute aborted")) << get("stopErrors").toStdString();
    EXPECT_EQ(get("histogramsIn"), "1");
    EXPECT_EQ(get("histogramErrors"), "") << "the histogram transfer wrote no error line";
    // Each click asked the imaging program once.
    QStringList requests;
    ASSERT_TRUE(ReadLines(run.dir.path() + "/standin.log", requests));
    EXPECT_EQ(requests.filter("ImagingRecompute").size(), 2) << requests.join('|').toStdString();
    EXPECT_EQ(requests.filter("ImagingComputeHisto").size(), 1) << requests.join('|').toStdString();
    EXPECT_EQ(get("photometryHides"), "") << "light source " << get("lightSource").toStdString();
    EXPECT_EQ(get("typed"), "1") << get("typedShown").toStdString();
    EXPECT_EQ(get("defaulted"), "1") << get("defaultShown").toStdString();

    // The data file as the tests' own reader sees it: each sweep has its recorded traces and
    // then, per ROI, W1, W2, W3, ratio and calcium, one point per cycle.
    StoredBundle::StoredFile file;
    ASSERT_NO_FATAL_FAILURE(ReadBackRecording(get("file"), file));
    ASSERT_FALSE(file.groups.back().empty());
    const PhotoImaging::PhotoParams defaults = [] {
        PhotoImaging::PhotoParams p;
        PhotoImaging::SetDefaults(p, 1, true);
        return p;
    }();
    // The recorded sweeps, then one histogram sweep an image: a trace of 4 bins per ROI.
    const StoredBundle::StoredSeries& stored = file.groups.back().back();
    constexpr int kImages = kReloadSweeps * kReloadCycles * kReloadWavelengths;
    ASSERT_EQ(int(stored.sweeps.size()), kReloadSweeps + kImages);
    for (int image = 0; image < kImages; ++image) {
        const std::vector<StoredBundle::StoredTrace>& traces = stored.sweeps[size_t(kReloadSweeps + image)].traces;
        ASSERT_EQ(int(traces.size()), kReloadRois) << "histogram sweep " << image;
        for (int roi = 0; roi < kReloadRois; ++roi) {
            const StoredBundle::StoredTrace& t = traces[size_t(roi)];
            std::vector<double> expected;
            for (int b = 0; b < 4; ++b)
                expected.push_back(1000 * image + 10 * roi + b);
            EXPECT_EQ(std::vector<double>(t.values.begin(), t.values.end()), expected) << "image " << image << " ROI " << roi;
        }
    }
    StoredBundle::StoredSeries recorded = stored;
    recorded.sweeps.resize(kReloadSweeps);
    ExpectRoiTraces(recorded, kReloadSweeps, kReloadRois, kReloadCycles,
                    [&defaults](int s, int c, int roi, int k) {
                        auto w = [&](int kind) {
                            const int image = (s * kReloadCycles + c) * kReloadWavelengths + kind;
                            return float(10 * image + roi + 3) - float(kReloadBackground[kind]);
                        };
                        const double ratio = double(w(0) / w(1));
                        return k < 3    ? double(w(k))
                               : k == 3 ? ratio
                                        : double(float(defaults.Kd * (ratio - defaults.Rmin) / (defaults.Rmax - ratio)));
                    });
}

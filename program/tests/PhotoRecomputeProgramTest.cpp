// The recompute of marked photometry series in the started program: a series recorded with a
// camera channel gets its ROI traces from a stand-in imaging program by a reload, computed with
// one set of backgrounds and calcium constants. The user then changes them and presses
// "Compute Traces of Marked Targets" of the Photometry window: the stored traces must then
// hold the delivered values less the new backgrounds, ratio and calcium computed from those,
// and the series the new parameters; the replay that ends the command tells the imaging program
// the target ("ImagingTargetSelected"). Nothing is linked by the test; the program lives in
// child processes.
#include "program/tests/DataTreeKit.h"
#include "program/tests/PhotoTestKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/StoredBundle.h"

#include "analysis/PhotoImaging.h"
#include "analysis/PhotoRecompute.h"
#include "analysis/PhotoTransfer.h"
#include "display/Replay.h"
#include "display/TreeDlg.h"
#include "analysis/PhotoWindow.h"
#include "app/ListBox.h"
#include "settings/Settings.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QTabWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace DataTreeKit;
using namespace PhotoTestKit;

using namespace ProgramRunKit;

constexpr int kRecRois = 2;
constexpr int kRecSweeps = 2;
constexpr int kRecCycles = 2;
constexpr int kRecWavelengths = 3;
constexpr double kRecFirst[3] = {1.5, 2.0, 0.25};
// The backgrounds and constants the user enters before the recompute: Background1..3, Kd, Rmin, Rmax.
constexpr double kRecSecond[6] = {4.0, -1.0, 0.5, 420.0, 0.125, 9.5};

QString RecDir() { return Env("QG_RECOMPUTE_DIR"); }
void RecReport(const QString& key, const QString& value) { AppendReport(RecDir(), key, value); }

// The stand-in: answers the first "ImagingRecompute" with the series' ROI values in one piece.
const char kRecSend[] = R"(
    send("ImagingSetSeriesROI %d, %d, 1, %d, 0, %d, %s" % (group, series, rois, len(values),
         ", ".join("%d.0" % v for v in values)))
)";

QString RecLog()
{
    QFile f(Env("QG_STANDIN_LOG"));
    return f.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(f.readAll()) : QString();
}

void RecomputeChild()
{
    auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
    LeaveTheLightToTheImagingProgram();
    RecReport("started", "1");
    PhotoImaging::PhotoParams& p = TakeOffBackgrounds(kRecFirst[0], kRecFirst[1], kRecFirst[2]);
    p.CreateW1 = p.CreateW2 = p.CreateW3 = p.CreateRatio = p.CreateCa = 1;
    ProtEditor* editor = LoadImagingProtocol(RecDir() + "/recompute.pro",
                                             PrepareCameraSequence(kRecSweeps, kRecCycles, kRecRois));
    ASSERT_NE(editor, nullptr);
    ASSERT_NO_FATAL_FAILURE(RunImagingToEnd(editor, 60000));
    ReportErrorsAndFile(RecDir(), "recordErrors");
    TreeNode series = Tree::lastChild(PulsTree::LastGroup());
    ASSERT_NE(series, nullptr);

    ASSERT_NO_FATAL_FAILURE(MarkAllInTheTree());
    ASSERT_NO_FATAL_FAILURE(ChooseInTheTree(series));

    ASSERT_TRUE(ReloadRoiTraces(series)) << ErrorLines().toStdString();
    const Puls::SeriesRec* sr = Puls::series(series);
    RecReport("reloadParams", Puls::FieldText(sr->AuxDescr[0].Name) + "=" + QString::number(sr->AuxValue[0]));
    RecReport("reloadErrors", ErrorLines());

    // The monochromator chosen in the Configuration window brings the Photometry window with
    // its Recompute tab; the window's fields change the record the command reads.
    // Imaging on that monochromator, as the first life chose it.
    Settings::values().imagingKind = 1;
    ListBox* sources = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenLightSources(sources));
    ASSERT_GT(sources->count(), 1);
    ChooseEntry(sources, 1);
    const bool shown = WaitFor([] { return Shown("Photometry") && PhotoImaging::Params().Device == 1; });
    ASSERT_TRUE(shown) << Shown("Photometry") << " device " << int(PhotoImaging::Params().Device) << " kind "
                       << int(Settings::values().photoKind) << " " << sources->currentText().toStdString();
    auto* photo = qobject_cast<Photometry*>(Window("Photometry"));
    ASSERT_NE(photo, nullptr);
    QTabWidget* tabs = photo->tabWidget;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == "Recompute")
            tabs->setCurrentIndex(i);
    auto* compute = photo->findChild<QAbstractButton*>("Photometry_Compute");
    ASSERT_NE(compute, nullptr);
    ASSERT_TRUE(WaitFor([compute] { return compute->isVisible() && compute->isEnabled(); }));
    RecReport("button", compute->text());

    // The user's new backgrounds and constants, then the command with the series current.
    TakeOffBackgrounds(kRecSecond[0], kRecSecond[1], kRecSecond[2]);
    p.Kd = kRecSecond[3];
    p.Rmin = kRecSecond[4];
    p.Rmax = kRecSecond[5];
    ASSERT_NO_FATAL_FAILURE(ChooseInTheTree(series));
    const int targetsBefore = RecLog().count("got ImagingTargetSelected ");
    QTest::mouseClick(compute, Qt::LeftButton);
    const bool computed = WaitFor([sr, targetsBefore] {
        return sr->AuxValue[5] == kRecSecond[5] && RecLog().count("got ImagingTargetSelected ") > targetsBefore;
    }, 30000);
    RecReport("computed", QString::number(computed));
    RecReport("computeErrors", ErrorLines());
    QStringList params;
    for (int i = 0; i < PhotoImaging::kSeriesParamSlots; ++i)
        params << Puls::FieldText(sr->AuxDescr[i].Name) + "=" + QString::number(sr->AuxValue[i]);
    RecReport("params", params.join(';'));
    const QStringList lines = RecLog().split('\n');
    QString target;
    for (const QString& l : lines)
        if (l.startsWith("got ImagingTargetSelected "))
            target = l.mid(4);
    RecReport("target", target);
    RecReport("path", bundle->filePath());
    static bool asked = false;
    Answer("Imaging program terminated. Do you want:", "Stop Imaging", &asked);
    DoneWithoutThePool(RecDir());
}

} // namespace

TEST(PhotoRecomputeRun, DISABLED_ChooseImaging)
{
    RunTheImagingChoice(RecDir());
}

TEST(PhotoRecomputeRun, DISABLED_RecomputeAReloadedSeries)
{
    RunAgain(RecDir() + "/recompute.dat", RecomputeChild);
}

TEST(PhotoRecomputeProgram, NewBackgroundsRecomputeTheMarkedSeriesOnceAndTheReplayTellsTheImagingProgram)
{
    StandInLives run;
    QProcessEnvironment extra;
    extra.insert("QG_STANDIN_LOG", run.dir.path() + "/standin.log");
    extra.insert("QG_STANDIN_ROIS", QString::number(kRecRois));
    ASSERT_NO_FATAL_FAILURE(run.run("recompute", RecomputeStandIn(kRecSend).constData(), "QG_RECOMPUTE_DIR", extra,
                                    "PhotoRecomputeRun.DISABLED_ChooseImaging",
                                    "PhotoRecomputeRun.DISABLED_RecomputeAReloadedSeries"));
    const ImagingLives& get = *run.lives;
    EXPECT_EQ(get("reloadParams"), "Photo1_Background=1.5") << "the reload records the backgrounds it took off";
    EXPECT_EQ(get("computed"), "1") << get("computeErrors").toStdString();
    EXPECT_EQ(get("computeErrors"), get("recordErrors")) << "the recompute wrote no error line";
    EXPECT_EQ(get("params"), "Photo1_Background=4;Photo2_Background=-1;Photo3_Background=0.5;PhotoCa_Kd=420;"
                             "PhotoCa_Rmin=0.125;PhotoCa_Rmax=9.5");
    // The replay ends at the series: no current sweep, image 0, group 1, the series' number.
    EXPECT_TRUE(get("target").startsWith("ImagingTargetSelected 0, 1, ")) << get("target").toStdString();
    EXPECT_TRUE(get("target").endsWith(", \"" + get("path") + "\"")) << get("target").toStdString();

    StoredBundle::StoredFile file;
    ASSERT_NO_FATAL_FAILURE(ReadBackRecording(get("file"), file));
    ASSERT_FALSE(file.groups.back().empty());
    ExpectRoiTraces(file.groups.back().back(), kRecSweeps, kRecRois, kRecCycles, [](int s, int c, int roi, int k) {
        auto w = [&](int kind) {
            const int image = (s * kRecCycles + c) * kRecWavelengths + kind;
            // Taken off once with the first backgrounds, given back and taken off anew.
            const float first = float(10 * image + roi + 3) - float(kRecFirst[kind]);
            return float(float(first + kRecFirst[kind]) - kRecSecond[kind]);
        };
        const double ratio = double(w(0)) / double(w(1));
        return k < 3    ? double(w(k))
               : k == 3 ? double(w(0) / w(1))
                        : double(float(kRecSecond[3] * (ratio - kRecSecond[4]) / (kRecSecond[5] - ratio)));
    });
}

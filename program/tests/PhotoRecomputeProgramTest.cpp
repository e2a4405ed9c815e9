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

// The stand-in: answers the first "ImagingRecompute" with the series' ROI values; every line
// it gets goes to its log. Value of image i, ROI r: 10 i + r + 3.
const char kRecStandIn[] = R"(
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
    send("ImagingSetSeriesROI %d, %d, 1, %d, 0, %d, %s" % (group, series, rois, len(values),
         ", ".join("%d.0" % v for v in values)))
)";

bool RecIdle()
{
    return PhotoImaging::State() == PhotoImaging::kDone && !PhotoImaging::TransferTarget() && !PState::Running();
}

QString RecLog()
{
    QFile f(Env("QG_STANDIN_LOG"));
    return f.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(f.readAll()) : QString();
}

void RecomputeChild(QTimer* answers)
{
    StartAgain(answers);
    if (::testing::Test::HasFatalFailure())
        return;
    auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
    StopTestPulse();
    RecReport("started", "1");
    Settings::values().imagingKind = 5;
    PhotoImaging::PhotoParams& p = PhotoImaging::Params();
    p.CreateW1 = p.CreateW2 = p.CreateW3 = p.CreateRatio = p.CreateCa = 1;
    p.Background1 = kRecFirst[0];
    p.Background2 = kRecFirst[1];
    p.Background3 = kRecFirst[2];
    const QString name = PrepareCameraSequence(kRecSweeps, kRecCycles, kRecRois);
    ASSERT_FALSE(name.isEmpty());
    ProtEditor* editor = LoadSweepProtocol(RecDir() + "/recompute.pro", "Imaging", name);
    ASSERT_NE(editor, nullptr);
    bool ran = false;
    ASSERT_TRUE(RunProtocolToEnd(editor->findProtocol("Imaging"), 60000, &ran));
    ASSERT_TRUE(ran);
    RecReport("recordErrors", ErrorLines());
    RecReport("file", bundle->filePath());
    TreeNode series = Tree::lastChild(PulsTree::LastGroup());
    ASSERT_NE(series, nullptr);

    ASSERT_NO_FATAL_FAILURE(MarkAllInTheTree());
    ASSERT_NO_FATAL_FAILURE(ChooseInTheTree(series));

    auto filled = [series] {
        TreeNode last = Tree::lastChild(series);
        return RecIdle() && last && Tree::childCount(last) > 1;
    };
    ProgramStart::program()->postEvent("Photometry_ReloadROI");
    ASSERT_TRUE(WaitFor([] { return !RecIdle(); }, 10000) && WaitFor(filled, 30000)) << ErrorLines().toStdString();
    const Puls::SeriesRec* sr = Puls::series(series);
    RecReport("reloadParams", Puls::FieldText(sr->AuxDescr[0].Name) + "=" + QString::number(sr->AuxValue[0]));
    RecReport("reloadErrors", ErrorLines());

    // The monochromator chosen in the Configuration window brings the Photometry window with
    // its Recompute tab; the window's fields change the record the command reads.
    // Imaging on that monochromator, as the first life chose it.
    Settings::values().imagingKind = 1;
    QWidget* control = Window("Control");
    auto* setup = control ? control->findChild<QAbstractButton*>("Control_Setup") : nullptr;
    ASSERT_NE(setup, nullptr);
    QTest::mouseClick(setup, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([] { return Shown("Configuration"); }));
    auto* sources = Window("Configuration")->findChild<ListBox*>("Configuration_Photo");
    ASSERT_TRUE(sources && sources->count() > 1);
    static_cast<QComboBox*>(sources)->setCurrentIndex(1);
    emit sources->activated(1);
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
    p.Background1 = kRecSecond[0];
    p.Background2 = kRecSecond[1];
    p.Background3 = kRecSecond[2];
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
    static bool pool = false;
    Answer(QStringLiteral("The Stimulus-Pool was modified"), QStringLiteral("Don't Save"), &pool);
    RecReport("done", "1");
}

} // namespace

TEST(PhotoRecomputeRun, DISABLED_ChooseImaging)
{
    RunTheImagingChoice(RecDir());
}

TEST(PhotoRecomputeRun, DISABLED_RecomputeAReloadedSeries)
{
    BoardSeam::SelectSimulated(true);
    QTimer* answers = AnswerStartQuestions(RecDir() + "/recompute.dat");
    RunProgram([answers] { RecomputeChild(answers); });
}

TEST(PhotoRecomputeProgram, NewBackgroundsRecomputeTheMarkedSeriesOnceAndTheReplayTellsTheImagingProgram)
{
    StandInLives run;
    QProcessEnvironment extra;
    extra.insert("QG_STANDIN_LOG", run.dir.path() + "/standin.log");
    extra.insert("QG_STANDIN_ROIS", QString::number(kRecRois));
    ASSERT_NO_FATAL_FAILURE(run.run("recompute", kRecStandIn, "QG_RECOMPUTE_DIR", extra,
                                    "PhotoRecomputeRun.DISABLED_ChooseImaging",
                                    "PhotoRecomputeRun.DISABLED_RecomputeAReloadedSeries"));
    const ImagingLives& lives = *run.lives;
    auto get = [&lives](const char* key) { return lives.get(key); };
    EXPECT_EQ(get("reloadParams"), "Photo1_Background=1.5") << "the reload records the backgrounds it took off";
    EXPECT_EQ(get("computed"), "1") << get("computeErrors").toStdString();
    EXPECT_EQ(get("computeErrors"), get("recordErrors")) << "the recompute wrote no error line";
    EXPECT_EQ(get("params"), "Photo1_Background=4;Photo2_Background=-1;Photo3_Background=0.5;PhotoCa_Kd=420;"
                             "PhotoCa_Rmin=0.125;PhotoCa_Rmax=9.5");
    // The replay ends at the series: no current sweep, image 0, group 1, the series' number.
    EXPECT_TRUE(get("target").startsWith("ImagingTargetSelected 0, 1, ")) << get("target").toStdString();
    EXPECT_TRUE(get("target").endsWith(", \"" + get("path") + "\"")) << get("target").toStdString();

    const StoredBundle::StoredFile file = StoredBundle::ReadBundle(get("file"));
    ASSERT_TRUE(file.why.isEmpty()) << file.why.toStdString();
    ASSERT_FALSE(file.groups.empty());
    ASSERT_FALSE(file.groups.back().empty());
    const StoredBundle::StoredSeries& series = file.groups.back().back();
    ASSERT_EQ(int(series.sweeps.size()), kRecSweeps);
    for (int s = 0; s < kRecSweeps; ++s) {
        const std::vector<StoredBundle::StoredTrace>& traces = series.sweeps[size_t(s)].traces;
        const int recorded = int(traces.size()) - 5 * kRecRois;
        ASSERT_GE(recorded, 1) << "sweep " << s + 1;
        for (int roi = 0; roi < kRecRois; ++roi)
            for (int k = 0; k < 5; ++k) {
                SCOPED_TRACE("sweep " + std::to_string(s + 1) + " ROI " + std::to_string(roi + 1) + " kind " +
                             std::to_string(k));
                const StoredBundle::StoredTrace& t = traces[size_t(recorded + 5 * roi + k)];
                ASSERT_EQ(int(t.values.size()), kRecCycles);
                for (int c = 0; c < kRecCycles; ++c) {
                    auto w = [&](int kind) {
                        const int image = (s * kRecCycles + c) * kRecWavelengths + kind;
                        // Taken off once with the first backgrounds, given back and taken off anew.
                        const float first = float(10 * image + roi + 3) - float(kRecFirst[kind]);
                        return float(float(first + kRecFirst[kind]) - kRecSecond[kind]);
                    };
                    const double ratio = double(w(0)) / double(w(1));
                    const double expected =
                        k < 3    ? double(w(k))
                        : k == 3 ? double(w(0) / w(1))
                                 : double(float(kRecSecond[3] * (ratio - kRecSecond[4]) / (kRecSecond[5] - ratio)));
                    EXPECT_NEAR(t.values[size_t(c)], expected, std::fabs(expected) * 1e-6 + 1e-9) << "cycle " << c;
                }
            }
    }
}

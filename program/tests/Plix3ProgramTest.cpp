// The program on the PLIX 3: a user chooses the interface in the hardware dialog of the start;
// the system first refuses the interface to this user (no udev rule), and the start says so and
// how to install the rule; once the user has, "Try Again" connects the (simulated) interface
// through the USB device library, and the program records a
// series of sweeps whose inputs are wired to the outputs; the data file is read back here with
// the tests' own reader and every sample is compared with the stimulus. Unplugging the
// interface in the middle of a series ends it with an error and keeps what was stored.
#include "program/ProgramStart.h"
#include "program/Quellograph.h"
#include "program/tests/AmplRunKit.h"
#include "program/tests/InterfaceRunKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/StoredBundle.h"

#include "acquisition/Boards.h"
#include "app/PState.h"
#include "display/TreeDlg.h"
#include "interfaces/PLIX3Driver.h"
#include "platform/FlockMutex.h"
#include "platform/UsbDriverSim.h"
#include "protocol/ProtEditor.h"
#include "tools/ErrorLog.h"
#include "trees/PulsTree.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"
#include "trees/Tree.h"
#include "trees/TreeModel.h"
#include "usblib/Plix3Model.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QListWidget>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace ProgramRunKit;
using namespace AmplRunKit;
using namespace InterfaceRunKit;
using namespace StoredBundle;

constexpr double kPlix3ProgramInterval = 1e-4;
constexpr int kPlix3ProgramSweeps = 10;
constexpr int kDa = 1, kAd = 1;  // DA 1 is device output 1, AD 1 is device input 1
const std::vector<std::pair<double, double>> kSegments = {{0.0, 0.010}, {0.5, 0.020}, {-0.3, 0.010}};

QString Plix3ProgramDir() { return Env("QG_PLIX3_DIR"); }
void Plix3ProgramReport(const QString& key, const QString& value) { AppendReport(Plix3ProgramDir(), key, value); }


// The start: the telegraphing amplifier (it takes no commands) on the PLIX 3, a new data file.
void Plix3ProgramStart(const QString& file)
{
    // The telegraphing amplifier's current-gain table is built in; the program folder has no
    // file of that name, and the start says so.
    Answer("Error loading Lookup Table", "OK");
    StartTelegraphingToNewFile("PLIX 3", file);
    if (::testing::Test::HasFatalFailure())
        return;
    Plix3ProgramReport("file", qobject_cast<Bundle*>(ProgramStart::program()->bundle())->filePath());
}

QByteArray Plix3ProgramProtocolFile()
{
    QByteArray text = "PROTOCOL-FILE 1000\n\n";
    for (const char* name : {"P3Test", "P3Unplug"})
        text += ProtocolOf(name);
    for (const ContinuousSweep& s : ContinuousSweeps())
        text += ProtocolOf(s.name);
    return text;
}

platform::UsbDriverSim* SimulatedDriver();

// The box of the start's interface dialog that tells why the interface cannot be opened: its
// text is kept, the refusal lifted (the user installs the rule and plugs the interface in
// again) and "Try Again" clicked.
void AnswerTheRefusal(Plix3Model& model)
{
    new Answerer([&model](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->text().contains("PLIX 3"))
            return false;
        Plix3ProgramReport("refusal", box->text().simplified());
        SimulatedDriver()->SetOpenError(model.Path(), 0);
        if (!ClickButton(box, "Try Again"))
            ADD_FAILURE() << "no Try Again on " << box->text().toStdString();
        return true;
    }, "No permission to open the USB device");
}

void Plix3ProgramChildScript(Plix3Model& model)
{
    AnswerTheRefusal(model);
    Plix3ProgramStart(Plix3ProgramDir() + "/plix3.dat");
    if (::testing::Test::HasFatalFailure())
        return;
    Plix3ProgramReport("kind", QString::number(Boards::BoardKind()));
    Plix3ProgramReport("connected", PLIX3::Connected() ? "1" : "0");
    Plix3ProgramReport("startErrors", ErrorLines());
    BuildSequence("P3Test", kPlix3ProgramSweeps, kPlix3ProgramInterval, kDa, kAd, kSegments);
    BuildSequence("P3Unplug", 1000, kPlix3ProgramInterval, kDa, kAd, kSegments);
    if (::testing::Test::HasFatalFailure())
        return;
    const QString pro = Plix3ProgramDir() + "/plix3.pro";
    {
        QFile f(pro);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
        f.write(Plix3ProgramProtocolFile());
    }
    ASSERT_TRUE(ProtocolEditor() && ProtocolEditor()->loadProtocolFile(pro, false));
    const QString before = ErrorLines();
    int series = SeriesInTree();
    Plix3ProgramReport("testEnded", Run("P3Test") ? "1" : "0");
    Plix3ProgramReport("testSeries", QString::number(SeriesInTree() - series));
    Plix3ProgramReport("testErrors", ErrorLinesSince(before));
    Plix3ProgramReport("starts", QString::number(model.Snapshot().starts));
    RecordContinuousSweeps(kDa, kAd, Plix3ProgramReport);
    if (::testing::Test::HasFatalFailure())
        return;
    // A long series; the interface goes away in its third sweep, once the data tree window
    // shows that sweep's row.
    static int sweepsShown = 0;
    const int seriesBefore = SeriesInTree();
    auto* unplug = new QTimer();
    QObject::connect(unplug, &QTimer::timeout, [&model, seriesBefore, unplug] {
        auto* window = qobject_cast<TreeDlg*>(Window("TreeDlg"));
        TreeModel* rows = window ? window->model() : nullptr;
        if (!rows || rows->rowCount() < 1)
            return;
        const QModelIndex group = rows->index(rows->rowCount() - 1, 0);
        if (rows->rowCount(group) <= seriesBefore)
            return;
        const int sweeps = rows->rowCount(rows->index(rows->rowCount(group) - 1, 0, group));
        if (sweeps >= 3) {
            model.Unplug();
            sweepsShown = sweeps;
            unplug->stop();
        }
    });
    unplug->start(1);
    // What a user is told: the interface failed; no demo data instead. The flag outlives this
    // script: the box may come after the series has ended (the amplifier monitor's next
    // reading finds the interface gone), even while the program is asked to quit.
    static bool told = false;
    Answer("The PLIX 3 failed to acquire", "OK", &told);
    Answer("Cannot start acquiring", "No");
    const QString beforeUnplug = ErrorLines();
    series = SeriesInTree();
    Plix3ProgramReport("unplugEnded", Run("P3Unplug") ? "1" : "0");
    unplug->stop();
    unplug->deleteLater();
    Plix3ProgramReport("unplugSeries", QString::number(SeriesInTree() - series));
    // The series run writes its line on the core thread; the log may show it a little later.
    WaitFor([&beforeUnplug] { return ErrorLines().size() > beforeUnplug.size(); });
    Plix3ProgramReport("unplugErrors", ErrorLinesSince(beforeUnplug));
    WaitFor([] { return told; });
    Plix3ProgramReport("unplugTold", told ? "1" : "0");
    Plix3ProgramReport("unplugStarted", QString::number(sweepsShown));
    Plix3ProgramReport("done", "1");
}

// The driver the shared library runs on in these tests; it lives until the process ends.
platform::UsbDriverSim* SimulatedDriver()
{
    static auto* sim = new platform::UsbDriverSim;
    return sim;
}

}  // namespace

// The shared library looks for this function in the program that loads it and, when it is
// there, runs on the driver it gives instead of the system's USB stack.
extern "C" __attribute__((visibility("default"))) platform::UsbDriver* OvikUsbSimulatedDriver()
{
    return SimulatedDriver();
}

TEST(Plix3Run, DISABLED_RecordOnThePlix3)
{
    // The interface, plugged in before the program starts: DA 1 wired to AD 1. Like the
    // library's driver object they stay until the process ends (library threads may still run).
    platform::UsbDriverSim* sim = SimulatedDriver();
    const std::string name =
        "usb#vid_2f4e&pid_b101#plix3_" + std::to_string(::getpid()) + "#{5e1ec7ed-0000-4000-8000-00000000a0b1}";
    static auto* model = new Plix3Model(*sim, "\\\\?\\" + name);
    model->WireInput(1, 1);
    // The system lists the interface but does not let this user open it.
    sim->SetOpenError(model->Path(), platform::kErrAccessDenied);
    RunProgram([] { Plix3ProgramChildScript(*model); });
    // The library keeps its request lock file for other processes; this process's made-up
    // interface has none, so its file goes with the run.
    ::unlink(platform::FlockMutex::FileOf("OVIK_USB_Request_" + name).c_str());
}

TEST(Plix3Program, ASeriesRecordedOnThePlix3StoresTheStimulusAndAnUnplugEndsTheNext)
{
    ChildLife life("QG_PLIX3_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("Plix3Run.DISABLED_RecordOnThePlix3", 200000));
    SCOPED_TRACE(life.lines());
    const ChildLife& report = life;
    // Refused by the system, the interface is not silently missing: the start names the
    // reason and the rule that lifts it.
    const QString refusal = report("refusal");
    EXPECT_TRUE(refusal.contains("No permission to open the USB device")) << refusal.toStdString();
    EXPECT_TRUE(refusal.contains("usblib/60-ovikusb.rules")) << refusal.toStdString();
    // The box's text is also in the error pane, which keeps it after the box has gone.
    const QString startErrors = report("startErrors");
    EXPECT_TRUE(startErrors.contains("PLIX 3 error: PLIX 3: No permission to open the USB device"))
        << startErrors.toStdString();
    EXPECT_EQ(report("kind"), "4");
    EXPECT_EQ(report("connected"), "1");
    EXPECT_EQ(report("testEnded"), "1");
    EXPECT_EQ(report("testSeries"), "1");
    EXPECT_EQ(report("testErrors"), "");
    EXPECT_GE(report("starts").toInt(), kPlix3ProgramSweeps);
    EXPECT_EQ(report("unplugEnded"), "1");
    EXPECT_EQ(report("unplugTold"), "1") << "an unplug must be reported";

    const StoredFile file = ReadBundle(report("file"));
    ASSERT_TRUE(file.why.isEmpty()) << file.why.toStdString();
    ASSERT_EQ(file.groups.size(), 1u);
    const std::vector<StoredSeries>& series = file.groups[0];
    ASSERT_GE(series.size(), 1u);
    // Every stored sweep holds the stimulus its input was wired to, within one DA step.
    const StoredSeries& test = series[0];
    EXPECT_EQ(test.label, QByteArray("P3Test"));
    ASSERT_EQ(test.sweeps.size(), size_t(kPlix3ProgramSweeps));
    HoldsTheStimulus(test, kSegments, kPlix3ProgramInterval);
    // Continuous sweeps shorter and longer than twice the PLIX 2's FIFO: the PLIX 3 queues a
    // whole run, and each stores every sample of the level it played.
    HoldsTheContinuousSweeps(life, series);

    // The unplug: an error line for the failed sweep, and the series cut short by it keeps the
    // sweeps finished before (the two before the one running when the interface went, or more
    // when the unplug came late in that sweep).
    const QString unplugErrors = report("unplugErrors");
    EXPECT_TRUE(unplugErrors.contains("PLIX 3 error: ")) << unplugErrors.toStdString();
    EXPECT_EQ(report("unplugSeries"), "1");
    ASSERT_EQ(series.size(), 2u + ContinuousSweeps().size()) << "the cut series is stored";
    const StoredSeries& cut = series.back();
    EXPECT_EQ(cut.label, QByteArray("P3Unplug"));
    const int started = report("unplugStarted").toInt();
    ASSERT_GE(started, 3);
    EXPECT_GE(cut.sweeps.size(), size_t(started - 1));
    EXPECT_LE(cut.sweeps.size(), size_t(started));
    // A sweep the interface did not fully deliver is not stored: what is kept is the stimulus.
    HoldsTheStimulus(cut, kSegments, kPlix3ProgramInterval);
}

// What the photometry and imaging program tests share: a camera channel added to the pool's first
// sequence, a protocol that repeats its sweeps, a stand-in imaging program and the lives that run
// with it, the light source chosen in the Configuration window, a recording left to the imaging
// program with its ROI reload, and the recording read back with the tests' own reader.
#pragma once

#include "program/tests/ProgramRunKit.h"
#include "program/tests/StoredBundle.h"

#include "acquisition/BoardDriver.h"
#include "analysis/PhotoImaging.h"
#include "analysis/PhotoLink.h"
#include "analysis/PhotoTransfer.h"
#include "app/ListBox.h"
#include "settings/Settings.h"
#include "trees/StimRecords.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAction>
#include <QtWidgets/QComboBox>
#include <QtTest/QTest>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace PhotoTestKit {

using namespace ProgramRunKit;

// The pool's first sequence with a camera channel beside its stimulus on DA-2: one lead segment
// and a cycle of nine of 1 ms; `cycles` cycles a sweep, `sweeps` sweeps, and with `rois` above 0
// that many ROIs. The sequence's name, or empty without a pool.
// Made on the core thread, which owns the pool: see the wrappers below.
inline QString CameraSequenceOnCore(int sweeps, int cycles, int rois)
{
    StimPool* pool = StimPool::current.data();
    TreeNode seq = pool ? pool->rootChild(1) : nullptr;
    if (!seq)
        return QString();
    auto* q = static_cast<Stim::SequenceRec*>(seq);
    q->sweeps = sweeps;
    q->sweepInterval = 0;
    q->startWaitOff = true;
    q->sampleInterval = 1e-4;
    TreeNode stim = Tree::childNode(seq, 1);
    TreeNode camera = pool->newChannel(seq);
    *static_cast<Stim::ChannelRec*>(camera) = *static_cast<Stim::ChannelRec*>(stim);
    auto* c = static_cast<Stim::ChannelRec*>(camera);
    c->daChannel = 2;
    c->daMode = Stim::AnalogOutput;
    c->flags = Stim::ChannelFlag::Camera;
    c->adMode = Stim::AdOff;
    c->photoMaxCycles = cycles;
    if (rois > 0)
        c->spareCount = rois;
    c->leakPulsesOn = false;
    c->separateTiming = true;
    while (Tree::childCount(camera) < 10)
        pool->newSegment(camera);
    for (int i = 1; i <= 10; ++i) {
        auto* g = static_cast<Stim::SegmentRec*>(Tree::childNode(camera, i));
        g->segClass = Stim::Constant;
        g->duration = 1e-3;
        g->durIncMode = 0;
        g->durIncFactor = 1;
        g->durInc = 0;
        g->durSource = 0;
        g->voltage = 0;
        g->voltSource = 0;
        g->voltIncMode = 0;
        g->voltInc = 0;
        g->scanRate = 0;
    }
    return QString::fromLatin1(QByteArray(q->name, int(qstrnlen(q->name, sizeof q->name)))).trimmed();
}

// The pool's first sequence as `PrepareCameraSequence` makes it, its camera channel carrying
// `cycles` cycles, with a channel for each ROI trace {roi, kind 0..4}, linked to the camera.
// Its name, or empty without a pool.
// Made on the core thread, which owns the pool: see the wrappers below.
inline QString RoiTraceSequenceOnCore(int sweeps, int cycles, int rois, const std::vector<std::pair<int, int>>& traces)
{
    const QString name = CameraSequenceOnCore(sweeps, cycles, rois);
    StimPool* pool = StimPool::current.data();
    TreeNode seq = pool ? pool->rootChild(1) : nullptr;
    if (name.isEmpty() || !seq)
        return QString();
    TreeNode camera = Tree::childNode(seq, Tree::childCount(seq));
    while (Tree::childCount(camera) < 1 + 9 * cycles) {
        TreeNode seg = pool->newSegment(camera);
        *static_cast<Stim::SegmentRec*>(seg) = *static_cast<Stim::SegmentRec*>(Tree::childNode(camera, 2));
    }
    const int32_t link = Tree::childCount(seq);
    TreeNode stim = Tree::childNode(seq, 1);
    for (const auto& [roi, kind] : traces) {
        TreeNode ch = pool->newChannel(seq);
        auto* c = static_cast<Stim::ChannelRec*>(ch);
        *c = *static_cast<Stim::ChannelRec*>(stim);
        c->daMode = Stim::NoStimulus;
        c->flags = 0;
        c->adMode = Stim::VirtualTrace;
        c->photoTrace = 11 + kind;
        c->adChannel = int16_t(31 + 5 * roi + kind);
        c->linkedChannel = link;
        c->leakPulsesOn = false;
        c->zeroSegment = 0;
        c->buildInstruction[0] = 0;
        c->write = true;
    }
    return name;
}

// The pool is the core's: a sequence is made there, between two of the core's events, since a
// pool load on the core frees the sequences a reader on this thread would still hold.
inline QString PrepareCameraSequence(int sweeps, int cycles, int rois)
{
    auto name = std::make_shared<QString>();
    OnCore([=] { *name = CameraSequenceOnCore(sweeps, cycles, rois); });
    return *name;
}

inline QString PrepareRoiTraceSequence(int sweeps, int cycles, int rois, const std::vector<std::pair<int, int>>& traces)
{
    auto name = std::make_shared<QString>();
    OnCore([=] { *name = RoiTraceSequenceOnCore(sweeps, cycles, rois, traces); });
    return *name;
}

// A stand-in imaging program: a Python script of the test's own (its text after the interpreter
// line) in the program's own folder, where the start-up looks, removed again when the test ends.
struct ImagingStandIn {
    ImagingStandIn(const char* tag, const char* script)
        : name(QString("qg-%1-standin-%2.py").arg(tag).arg(QCoreApplication::applicationPid())),
          path(QCoreApplication::applicationDirPath() + "/" + name), text(script)
    {
    }
    ~ImagingStandIn() { QFile::remove(path); }
    bool write() const
    {
        QString python = QStandardPaths::findExecutable("python3", {"/usr/bin", "/usr/local/bin"});
        if (python.isEmpty())
            python = QStandardPaths::findExecutable("python3");
        QFile f(path);
        if (python.isEmpty() || !f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        f.write("#!" + python.toUtf8() + "\n" + text);
        f.close();
        return f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QString name, path;
    const QByteArray text;
};

// "ImagingName.On" in the home folder names the imaging program the start-up runs.
inline bool WriteImagingName(const QString& home, const QString& name)
{
    const QString quello = home + "/Documents/YELM/Quellograph";
    QFile f(quello + "/ImagingName.On");
    return QDir().mkpath(quello) && f.open(QIODevice::WriteOnly | QIODevice::Text) && f.write(name.toUtf8() + "\n") > 0;
}

// The first life of a test with a stand-in imaging program: the start on the simulated driver
// with an imaging light source chosen, which the quit keeps with the settings.
inline void RunTheImagingChoice(const QString& dir)
{
    BoardSeam::SelectSimulated(true);
    RunProgram([dir] {
        StartOnTheSimulatedDriver(dir + "/first.dat", dir);
        if (::testing::Test::HasFatalFailure())
            return;
        Settings::values().imagingKind = 1;
    });
}

// The stand-in written and named in the fresh home folder `home`, beside the fresh report
// folder `dir`.
inline void PutStandIn(const ImagingStandIn& standIn, const QTemporaryDir& home, const QTemporaryDir& dir)
{
    ASSERT_TRUE(home.isValid() && dir.isValid());
    ASSERT_TRUE(standIn.write()) << standIn.path.toStdString();
    ASSERT_TRUE(WriteImagingName(home.path(), standIn.name));
}

// The lines of the text file `path` without empty ones; false when it cannot be read.
inline bool ReadLines(const QString& path, QStringList& lines)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    return true;
}

// Both lives (the disabled tests `first` and `second` of this binary) with the home folder
// naming the stand-in, and the second life's report in `dir`.
struct ImagingLives {
    ImagingLives(const QString& home, const QString& dir, const QProcessEnvironment& extra, const char* first,
                 const char* second)
    {
        firstRun = RunChild(first, home, extra, 100000);
        if (firstRun.exitCode == 0)
            secondRun = RunChild(second, home, extra, 200000);
        report = ReadReport(dir);
    }
    QString get(const char* key) const
    {
        const auto it = report.find(key);
        return it == report.end() ? QString() : it->second;
    }
    QString operator()(const char* key) const { return get(key); }
    Child firstRun, secondRun;
    std::map<QString, QString> report;
};

// A test's two lives with its own stand-in imaging program, in fresh home and report folders:
// the stand-in written and named in the home folder, the report folder given to the children
// under `dirKey` beside `extra`; both lives must end with exit code 0 and the second one with
// its report's "done".
struct StandInLives {
    void run(const char* tag, const char* script, const char* dirKey, QProcessEnvironment extra, const char* first,
             const char* second)
    {
        ImagingStandIn standIn(tag, script);
        ASSERT_NO_FATAL_FAILURE(PutStandIn(standIn, home, dir));
        extra.insert(dirKey, dir.path());
        lives.emplace(home.path(), dir.path(), extra, first, second);
        ASSERT_EQ(lives->firstRun.exitCode, 0) << lives->firstRun.output.toStdString();
        ASSERT_EQ(lives->secondRun.exitCode, 0) << lives->secondRun.output.toStdString();
        ASSERT_EQ(lives->get("done"), "1") << lives->secondRun.output.toStdString();
    }
    QTemporaryDir home, dir;
    std::optional<ImagingLives> lives;
};

// The Configuration window opened with the Control window's button, and its list of light
// sources in `sources`.
inline void OpenLightSources(ListBox*& sources)
{
    QWidget* control = Window("Control");
    auto* setup = control ? control->findChild<QAbstractButton*>("Control_Setup") : nullptr;
    ASSERT_NE(setup, nullptr);
    QTest::mouseClick(setup, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([] { return Shown("Configuration"); }));
    sources = Window("Configuration")->findChild<ListBox*>("Configuration_Photo");
    ASSERT_NE(sources, nullptr);
}

// ---------------------------------------------------------------- a recording life with the imaging program

// The test pulse off (it would keep the board busy) and no light source of the program driving
// the wavelengths (kind 5): the imaging program delivers what each sweep's images hold.
inline void LeaveTheLightToTheImagingProgram()
{
    StopTestPulse();
    Settings::values().imagingKind = 5;
}

// The backgrounds the program takes off the delivered W1, W2 and W3 values; the parameters.
inline PhotoImaging::PhotoParams& TakeOffBackgrounds(double w1, double w2, double w3)
{
    PhotoImaging::PhotoParams& p = PhotoImaging::Params();
    p.Background1 = w1;
    p.Background2 = w2;
    p.Background3 = w3;
    return p;
}

// The protocol "Imaging" repeating the camera sequence `sequence` (empty when it could not be
// made) loaded from `pro`: the editor, or null with the failure said.
inline ProtEditor* LoadImagingProtocol(const QString& pro, const QString& sequence)
{
    if (sequence.isEmpty()) {
        ADD_FAILURE() << "no sequence with a camera channel";
        return nullptr;
    }
    return LoadSweepProtocol(pro, "Imaging", sequence);
}

// The protocol "Imaging" run to its end within `ms`, and seen running.
inline void RunImagingToEnd(ProtEditor* editor, int ms)
{
    bool ran = false;
    ASSERT_TRUE(RunProtocolToEnd(editor->findProtocol("Imaging"), ms, &ran));
    ASSERT_TRUE(ran);
}

// "1" once the program has taken and handled all `values` the imaging program delivered and
// nothing waits for a trace (within 10 s), else what it had: the report's line for that.
inline QString AllValuesTaken(int values)
{
    const bool taken = WaitFor([values] {
        return PhotoLink::Received() == values && PhotoLink::Processed() == values && PhotoLink::Pending() == 0;
    }, 10000);
    return taken ? QString("1")
                 : QString("received %1 processed %2 pending %3")
                       .arg(PhotoLink::Received())
                       .arg(PhotoLink::Processed())
                       .arg(PhotoLink::Pending());
}

// The end of a child's life: the stimulus pool the test changed is not kept, and the report in
// `dir` says the script got to its end ("done").
inline void DoneWithoutThePool(const QString& dir)
{
    static bool pool = false;
    Answer(QStringLiteral("The Stimulus-Pool was modified"), QStringLiteral("Don't Save"), &pool);
    AppendReport(dir, "done", "1");
}

// The error log so far (under `errorsKey`) and the open data file ("file") in the report of `dir`.
inline void ReportErrorsAndFile(const QString& dir, const QString& errorsKey)
{
    AppendReport(dir, errorsKey, ErrorLines());
    auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
    AppendReport(dir, "file", bundle ? bundle->filePath() : QString());
}

// The program's photometry and imaging work has ended: nothing in transfer, no run.
inline bool ImagingIdle()
{
    return PhotoImaging::State() == PhotoImaging::kDone && !PhotoImaging::TransferTarget() && !PState::Running();
}

// What the imaging link and the transfer were at, for a wait that ended without its state.
inline QString ImagingState()
{
    return QString("transfer %1, target %2, running %3, acquiring %4; received %5 processed %6 pending %7; errors: %8")
        .arg(QString::fromLatin1(PhotoImaging::StateName(PhotoImaging::State())).trimmed())
        .arg(PhotoImaging::TransferTarget() ? "set" : "none")
        .arg(PState::Running())
        .arg(PState::Acquiring())
        .arg(PhotoLink::Received())
        .arg(PhotoLink::Processed())
        .arg(PhotoLink::Pending())
        .arg(ErrorLines());
}

// The Imaging window shown through its Windows menu entry ("Photometry/Imaging"), and its
// control `key` once shown and enabled: null, with the failure said, when it is not.
template <class W>
W* ImagingControl(const char* key)
{
    QAction* open = ProgramStart::program()->menuAction("Windows_Imaging");
    if (!open || !open->isEnabled()) {
        ADD_FAILURE() << "no enabled Windows menu entry for the Imaging window";
        return nullptr;
    }
    if (!Shown("Imaging"))
        open->trigger();
    if (!WaitFor([] { return Shown("Imaging"); })) {
        ADD_FAILURE() << "the Imaging window did not show";
        return nullptr;
    }
    W* control = Window("Imaging")->findChild<W*>(QString::fromLatin1(key));
    if (!control || !WaitFor([control] { return control->isVisible() && control->isEnabled(); })) {
        ADD_FAILURE() << key << " is not shown and enabled in the Imaging window";
        return nullptr;
    }
    return control;
}

// The Imaging window's button `key` clicked as the user does; false when it is not there.
inline bool ClickInImagingWindow(const char* key)
{
    auto* button = ImagingControl<QAbstractButton>(key);
    if (button)
        QTest::mouseClick(button, Qt::LeftButton);
    return button != nullptr;
}

// "Compute Traces of Marked Targets: All" of the Imaging window clicked for the current series,
// until the last sweep of `series` holds traces it did not hold before and the imaging is idle.
// The stand-in imaging programs send no ROI values while a series records, so new traces come
// from the reload alone; its start is not looked for, as a loaded machine may let the whole
// reload run between two looks. The time is only a guard against a reload that never ends.
inline bool ReloadRoiTraces(TreeNode series)
{
    const auto traces = [series] {
        TreeNode last = Tree::lastChild(series);
        return last ? Tree::childCount(last) : 0;
    };
    const int before = traces();
    // The user clicks once the program has finished what it was doing (the recording's end, the
    // replay of the chosen series): a busy program refuses the command with a notebook line.
    if (!WaitFor(ImagingIdle, 30000)) {
        ADD_FAILURE() << "the program stayed busy before the reload: " << ImagingState().toStdString();
        return false;
    }
    if (!ClickInImagingWindow("Photometry_ReloadROI"))
        return false;
    if (WaitFor([&] { return ImagingIdle() && traces() > before; }, 60000))
        return true;
    ADD_FAILURE() << "the reload did not bring new traces (" << before << " before, " << traces() << " now): "
                  << ImagingState().toStdString();
    return false;
}

// A stand-in imaging program that logs every line it gets (to QG_STANDIN_LOG) and answers the
// first "ImagingRecompute" with the series' values for QG_STANDIN_ROIS ROIs: image i, ROI r
// holds 10 i + r + 3. `send` is the script's tail that sends `values` for `group`, `series`.
inline QByteArray RecomputeStandIn(const char* send)
{
    return QByteArray(R"(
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
    if line.startswith("ImagingComputeHisto "):
        # A histogram of 4 bins per ROI and image, 1000 x image + 10 x ROI + bin, one sweep an
        # image, sent three histograms a line (so that lines split the sweeps).
        fields = [f.strip() for f in line[len("ImagingComputeHisto "):].split(",")]
        images, group, series = int(fields[1]), int(fields[2]), int(fields[3])
        total = images * rois
        for first in range(0, total, 3):
            count = min(3, total - first)
            bins = [1000 * (h // rois) + 10 * (h % rois) + b for h in range(first, first + count) for b in range(4)]
            send("ImagingSetHisto %d, %d, %d, %d, %d, %d, 4, 250.0, %s" % (group, series, total, first, rois, count,
                 ", ".join(str(v) for v in bins)))
        continue
    if not line.startswith("ImagingRecompute ") or answered:
        continue
    answered = True
    fields = [f.strip() for f in line[len("ImagingRecompute "):].split(",")]
    images, group, series = int(fields[1]), int(fields[2]), int(fields[3])
    values = [10 * i + r + 3 for i in range(images) for r in range(rois)]
)") + send;
}

// The data file `path` read back with the tests' own reader: whole, with a group of series.
inline void ReadBackRecording(const QString& path, StoredBundle::StoredFile& file)
{
    file = StoredBundle::ReadBundle(path);
    ASSERT_TRUE(file.why.isEmpty()) << file.why.toStdString();
    ASSERT_FALSE(file.groups.empty());
}

// Every one of the `sweeps` sweeps of `series` ends with, per ROI of `rois`, its W1, W2, W3, ratio
// and calcium traces of one point per cycle of `cycles`; each point holds
// `expected(sweep, cycle, roi, kind)` (sweep and the others from 0) to a part in a million.
inline void ExpectRoiTraces(const StoredBundle::StoredSeries& series, int sweeps, int rois, int cycles,
                            const std::function<double(int, int, int, int)>& expected)
{
    ASSERT_EQ(int(series.sweeps.size()), sweeps);
    for (int s = 0; s < sweeps; ++s) {
        const std::vector<StoredBundle::StoredTrace>& traces = series.sweeps[size_t(s)].traces;
        const int recorded = int(traces.size()) - 5 * rois;
        ASSERT_GE(recorded, 1) << "sweep " << s + 1;
        for (int roi = 0; roi < rois; ++roi)
            for (int k = 0; k < 5; ++k) {
                SCOPED_TRACE("sweep " + std::to_string(s + 1) + " ROI " + std::to_string(roi + 1) + " kind " +
                             std::to_string(k));
                const StoredBundle::StoredTrace& t = traces[size_t(recorded + 5 * roi + k)];
                ASSERT_EQ(t.points, cycles);
                ASSERT_EQ(int(t.values.size()), cycles);
                for (int c = 0; c < cycles; ++c) {
                    const double want = expected(s, c, roi, k);
                    EXPECT_NEAR(t.values[size_t(c)], want, std::fabs(want) * 1e-6 + 1e-9) << "cycle " << c;
                }
            }
    }
}

}  // namespace PhotoTestKit

// What the photometry and imaging program tests share: a camera channel added to the pool's first
// sequence, a protocol that repeats its sweeps, and a later start with the stored settings on the
// simulated KORV 5 USB.
#pragma once

#include "program/tests/ProgramRunKit.h"

#include "acquisition/BoardDriver.h"
#include "settings/Settings.h"
#include "trees/StimRecords.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace PhotoTestKit {

using namespace ProgramRunKit;

// The pool's first sequence with a camera channel beside its stimulus on DA-2: one lead segment
// and a cycle of nine of 1 ms; `cycles` cycles a sweep, `sweeps` sweeps, and with `rois` above 0
// that many ROIs. The sequence's name, or empty without a pool.
inline QString PrepareCameraSequence(int sweeps, int cycles, int rois)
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
inline QString PrepareRoiTraceSequence(int sweeps, int cycles, int rois, const std::vector<std::pair<int, int>>& traces)
{
    const QString name = PrepareCameraSequence(sweeps, cycles, rois);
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

// A later start with the stored settings: the hardware choice of the first life is offered
// again and the user goes on with it; the new data file is asked for after the windows, so the
// start's questions (`answers`) are answered until it is open.
inline void StartAgain(QTimer* answers)
{
    if (WaitFor([] { return Shown("Startup") || Shown("Control"); }) && Shown("Startup")) {
        auto* startup = qobject_cast<Startup*>(Window("Startup"));
        ASSERT_NE(startup, nullptr);
        const QList<QListWidgetItem*> korv = startup->amplList->findItems("KORV 5 USB", Qt::MatchExactly);
        ASSERT_EQ(korv.size(), 1);
        startup->amplList->setCurrentItem(korv.first());
        if (startup->virtualBox->isChecked())
            QTest::mouseClick(startup->virtualBox, Qt::LeftButton);
        QTest::mouseClick(startup->continueButton, Qt::LeftButton);
    }
    const bool started = WaitFor([] { return Shown("Control"); }, 60000);
    auto* bundle = started ? qobject_cast<Bundle*>(ProgramStart::program()->bundle()) : nullptr;
    const bool open = bundle && WaitFor([bundle] { return bundle->isOpen(); }, 60000);
    answers->stop();
    answers->deleteLater();
    ASSERT_TRUE(started) << "the program did not start";
    ASSERT_TRUE(open) << "no data file";
}

// A later life of the program on the simulated driver: the start with the stored settings
// (`StartAgain`) to the new data file `file`, the start's questions answered, then `script`.
inline void RunAgain(const QString& file, std::function<void()> script)
{
    BoardSeam::SelectSimulated(true);
    QTimer* answers = AnswerStartQuestions(file);
    RunProgram([answers, script] {
        StartAgain(answers);
        if (::testing::Test::HasFatalFailure())
            return;
        script();
    });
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
        ASSERT_TRUE(home.isValid() && dir.isValid());
        ImagingStandIn standIn(tag, script);
        ASSERT_TRUE(standIn.write()) << standIn.path.toStdString();
        ASSERT_TRUE(WriteImagingName(home.path(), standIn.name));
        extra.insert(dirKey, dir.path());
        lives.emplace(home.path(), dir.path(), extra, first, second);
        ASSERT_EQ(lives->firstRun.exitCode, 0) << lives->firstRun.output.toStdString();
        ASSERT_EQ(lives->secondRun.exitCode, 0) << lives->secondRun.output.toStdString();
        ASSERT_EQ(lives->get("done"), "1") << lives->secondRun.output.toStdString();
    }
    QTemporaryDir home, dir;
    std::optional<ImagingLives> lives;
};

}  // namespace PhotoTestKit

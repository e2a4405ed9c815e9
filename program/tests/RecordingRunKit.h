#pragma once
// What the recording, export, batch and acceptance program tests share: the starts they make (on
// the simulated board, "Run Without Hardware" to the file the program proposes, a later start that
// asks for the hardware again), the data file's question answered, the analysis and stimulus
// editors opened as a user opens them, sequences of constant segments looped back on the board,
// the board's counting input, and the batch link's switch file.
#include "program/BatchHost.h"
#include "program/ProgramStart.h"
#include "program/Quellograph.h"
#include "program/tests/EditorOpenKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/StimSetupKit.h"
#include "program/tests/StoredBundle.h"

#include "acquisition/BoardDriver.h"
#include "acquisition/SimBoardDriver.h"
#include "analysis/OnlEdit.h"
#include "analysis/OnlEditForm.h"
#include "analysis/OnlGraph.h"
#include "app/ActionQueue.h"
#include "batch/BatchMan.h"
#include "app/PState.h"
#include "app/QueryVal.h"
#include "display/GetFile.h"
#include "graphics/DataItem.h"
#include "graphics/Graph.h"
#include "settings/Startup.h"
#include "tools/Notebook.h"
#include "trees/Bundle.h"
#include "trees/OnlTree.h"
#include "trees/PulsTree.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace RecordingRunKit {

using namespace EditorOpenKit;
using namespace ProgramRunKit;

// ---------------------------------------------------------------- the starts

// The program run on the simulated board (a normal start without interface hardware): its
// first start there to the new data file `file`, what it asked and the file in the report of
// `reportDir`, the test pulse off (it would keep the board busy), then `script`.
inline void RunOnTheSimulatedBoard(const QString& file, const QString& reportDir, std::function<void()> script)
{
    BoardSeam::SelectSimulated(true);
    RunProgram([file, reportDir, script] {
        ASSERT_NO_FATAL_FAILURE(StartOnTheSimulatedDriver(file, reportDir));
        StopTestPulse();
        script();
    });
}

// The first start with "Run Without Hardware" ticked and a new data file under the name the
// program proposes; the file's path goes into the report of `reportDir`.
inline void StartWithoutHardwareToProposedFile(const QString& reportDir)
{
    ASSERT_TRUE(WaitFor([] { return Shown("Startup"); })) << "no hardware dialog";
    auto* startup = qobject_cast<Startup*>(Window("Startup"));
    ASSERT_NE(startup, nullptr);
    // On a real screen a click reaches the dialog once it is shown there.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(startup));
    if (!startup->virtualBox->isChecked())
        ClickCheckBox(startup->virtualBox);
    ASSERT_TRUE(startup->virtualBox->isChecked()) << "\"Run Without Hardware\" is not on";
    AnswerDataFileQuestion(&GetFile::GetFile_Create);
    QTest::mouseClick(startup->continueButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([] { return Shown("Control") && Shown("Oscilloscope"); }));
    EXPECT_TRUE(PState::VirtualHardware());
    auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
    ASSERT_NE(bundle, nullptr);
    ASSERT_TRUE(WaitFor([bundle] { return bundle->isOpen(); })) << "no data file";
    AppendReport(reportDir, "file", bundle->filePath());
}

// ---------------------------------------------------------------- windows and files

// The texts of the core events done since the last clear; the core thread reports them as it
// is done with each.
struct DoneEvents {
    QMutex mutex;
    QList<QByteArray> texts;
    QObject receiver;   // the connection ends with this object
    DoneEvents()
    {
        QObject::connect(ActionQueue::instance(), &ActionQueue::sigDoneEvent, &receiver,
                         [this](const QByteArray& t) {
                             QMutexLocker lock(&mutex);
                             texts << t;
                         },
                         Qt::DirectConnection);
    }
    // Whether the core has done `key`: an event's text is its key, or (`withArguments`) the key
    // and its arguments.
    bool done(const QByteArray& key, bool withArguments = true)
    {
        QMutexLocker lock(&mutex);
        for (const QByteArray& t : texts)
            if (t == key || (withArguments && t.startsWith(key + ' ')))
                return true;
        return false;
    }
    void clear()
    {
        QMutexLocker lock(&mutex);
        texts.clear();
    }
};

// The next value dialog gets these values (shown rows in order) and OK, or Cancel.
inline void AnswerValues(const QString& title, std::vector<double> values, bool ok = true)
{
    new Answerer([title, values, ok](QWidget* w) {
        QueryVal* q = QueryVal::Instance();
        if (!q || w != q->dialog() || !w->windowTitle().contains(title))
            return false;
        size_t k = 0;
        for (QDoubleSpinBox* box : w->findChildren<QDoubleSpinBox*>())
            if (box->isVisible() && k < values.size())
                box->setValue(values[k++]);
        if (ok)
            q->dialog()->accept();
        else
            q->dialog()->reject();
        return true;
    });
}

// The analysis pool the run loaded is not kept at the quit.
inline void KeepNoAnalysisPoolAtQuit()
{
    Answer(QStringLiteral("The Analysis-Pool was modified:"), QStringLiteral("Don't Save"));
}

// What the analysis graph `g` draws of its first entry, as "x:y" pairs at full precision
// between blanks; their number into `count` when given.
inline QString GraphPointsText(int g, int* count = nullptr)
{
    Graph* graph = OnlGraph::coreGraph(g);
    DataItem* d = graph ? graph->entry(0) : nullptr;
    QStringList l;
    if (d) {
        QMutexLocker lock(&d->dataGuard);
        for (const DataPoint& p : d->points)
            l << QString::number(p.x, 'g', 17) + ":" + QString::number(p.y, 'g', 17);
    }
    if (count)
        *count = l.size();
    return l.join(' ');
}

// The last series of the data tree's last group, or null.
inline TreeNode LastSeries()
{
    TreeNode group = PulsTree::LastGroup();
    return group && Tree::childCount(group) > 0 ? Tree::lastChild(group) : nullptr;
}

// The data file at `path` read back into `file` by the tests' own reader, which must find its
// trees and at least one series in its last group.
inline void ReadBackLastSeries(const QString& path, StoredBundle::StoredFile& file)
{
    file = StoredBundle::ReadBundle(path);
    ASSERT_TRUE(file.why.isEmpty()) << file.why.toStdString();
    ASSERT_FALSE(file.groups.empty() || file.groups.back().empty()) << "no series in " << path.toStdString();
}

inline QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool NotebookHolds(const QString& text)
{
    Quellograph* p = ProgramStart::program();
    return p && p->notebook() && p->notebook()->toPlainText().contains(text);
}

// ---------------------------------------------------------------- sequences

// The channel's segments made the constant (level, duration) pairs of `segments`, stored and
// the same in every sweep: segments beyond them removed, missing ones added.
inline void ConstantSegments(TreeNode ch, const std::vector<std::pair<double, double>>& segments)
{
    StimPool* pool = StimPool::current.data();
    while (Tree::childCount(ch) > int(segments.size())) {
        TreeNode last = Tree::lastChild(ch);
        pool->removeNode(last);
    }
    while (Tree::childCount(ch) < int(segments.size()))
        pool->newSegment(ch);
    for (int i = 1; i <= int(segments.size()); ++i) {
        auto* g = static_cast<Stim::SegmentRec*>(Tree::childNode(ch, i));
        g->segClass = Stim::Constant;
        g->voltage = segments[size_t(i - 1)].first;
        g->duration = segments[size_t(i - 1)].second;
        g->voltSource = g->durSource = 0;
        g->voltIncMode = g->durIncMode = 0;
        g->voltInc = g->durInc = 0;
        g->durIncFactor = 1;
        g->storeKind = 1;
    }
}

// The levels of `ch`'s first segments step on by `increments` (one a segment) from sweep to
// sweep.
inline void LevelSteps(TreeNode ch, const std::vector<double>& increments)
{
    for (int i = 1; i <= int(increments.size()); ++i) {
        auto* g = static_cast<Stim::SegmentRec*>(Tree::childNode(ch, i));
        g->voltIncFactor = 1;
        g->voltInc = increments[size_t(i - 1)];
    }
}

// `ch` stored as its own trace linked to channel `linked`, with the timing of its sequence, at
// full rate in 2-byte samples, its zero not subtracted.
inline void StoredChannel(TreeNode ch, int linked)
{
    auto* c = static_cast<Stim::ChannelRec*>(ch);
    c->linkedChannel = linked;
    c->write = true;
    c->separateTiming = false;
    c->compressFactor = 1;
    c->compressSkip = c->compressOffset = 0;
    c->compressFlags = 0;
    c->zeroSegment = 0;
}

// `ch` plays analog output `da`, scaled by that DA's own table, and records analog input `ad`,
// both in volts, in voltage clamp.
inline void VoltsChannel(TreeNode ch, int da, int ad)
{
    auto* c = static_cast<Stim::ChannelRec*>(ch);
    c->daMode = Stim::AnalogOutput;
    c->daChannel = int16_t(da);
    c->adMode = Stim::AnalogInput;
    c->adChannel = int16_t(ad);
    c->amplMode = 1;
    c->flags = uint16_t((c->flags | Stim::ChannelFlag::DaScaling) & ~Stim::ChannelFlag::StimScale);
    std::memcpy(c->daUnit, "V", 2);
    std::memcpy(c->adUnit, "V", 2);
}

// `seq` as `sweeps` sweeps sampled at `interval`, each started as soon as the last has ended.
inline void BackToBack(TreeNode seq, int sweeps, double interval)
{
    auto* q = static_cast<Stim::SequenceRec*>(seq);
    q->sweeps = sweeps;
    q->sweepInterval = 0;
    q->startWaitOff = true;
    q->sampleInterval = interval;
}

// `seq` as `sweeps` sweeps back to back at `interval` without waits, of one stored channel from
// DA `da` to AD `da` (which the simulated board loops back) holding the constant `segments`.
// The channel.
inline TreeNode LoopBackSweeps(TreeNode seq, int sweeps, double interval, int da,
                               const std::vector<std::pair<double, double>>& segments)
{
    StimPool* pool = StimPool::current.data();
    BackToBack(seq, sweeps, interval);
    while (Tree::childCount(seq) > 1) {
        TreeNode last = Tree::lastChild(seq);
        pool->removeNode(last);
    }
    TreeNode ch = Tree::childNode(seq, 1);
    auto* c = static_cast<Stim::ChannelRec*>(ch);
    c->daChannel = int16_t(da);
    c->daMode = Stim::AnalogOutput;
    StimSetupKit::RecordInput(ch, da);
    c->write = true;
    c->separateTiming = false;
    ConstantSegments(ch, segments);
    return ch;
}

// The sequence's name as the pool holds it.
inline QString SequenceName(TreeNode seq)
{
    const auto* q = static_cast<const Stim::SequenceRec*>(seq);
    return QString::fromLatin1(QByteArray(q->name, int(qstrnlen(q->name, sizeof q->name))));
}

// How many of `values` lie further than one DA step `daStep` (and a thousandth of one) from
// `expected`; `first` describes the first of them, or a count of values other than `points`.
template <class V>
int OffTheStimulus(const V& values, int64_t points, const std::function<double(int64_t)>& expected, double daStep,
                   std::string& first)
{
    if (int64_t(values.size()) != points) {
        first = "points " + std::to_string(values.size()) + " instead of " + std::to_string(points);
        return int(points);
    }
    int off = 0;
    for (int64_t k = 0; k < points; ++k)
        if (std::fabs(double(values[size_t(k)]) - expected(k)) > daStep * 1.001 && off++ == 0)
            first = "point " + std::to_string(k) + ": " + std::to_string(double(values[size_t(k)])) + " instead of " +
                    std::to_string(expected(k));
    return off;
}

// ---------------------------------------------------------------- the board's counting input

// The simulated board's input `input` reads the counting pattern lowest, lowest + 1, ... of
// `period` samples, again and again.
inline void CountOnInput(int input, int period, int lowest)
{
    std::vector<int16_t> pattern(size_t(period), 0);
    for (int i = 0; i < period; ++i)
        pattern[size_t(i)] = int16_t(lowest + i);
    BoardSeam::Simulated().setAdPattern(input, pattern);
}

// The samples that do not follow their forerunner in that counting pattern; `first` the first
// of them (-1 for none).
inline int64_t CountBreaks(const std::vector<int16_t>& samples, int period, int lowest, int64_t& first)
{
    int64_t breaks = 0;
    first = -1;
    for (size_t i = 1; i < samples.size(); ++i) {
        const int expected = samples[i - 1] == lowest + period - 1 ? lowest : samples[i - 1] + 1;
        if (samples[i] != expected) {
            ++breaks;
            first = first < 0 ? int64_t(i) : first;
        }
    }
    return breaks;
}

// ---------------------------------------------------------------- the batch link

// "Batch.On" of a fresh home folder: the link folder, then `lines` (the receiver role and what
// follows it).
inline void WriteBatchSwitch(const QString& home, const QString& folder, const QByteArray& lines)
{
    const QString quello = home + "/Documents/YELM/Quellograph";
    ASSERT_TRUE(QDir().mkpath(quello));
    QFile f(quello + "/Batch.On");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
    f.write(folder.toUtf8() + "\n" + lines);
}

// The batch link's log window once the program shows it, or null (the failure said).
inline Batch::BatchComm* BatchLogWindow()
{
    if (!WaitFor([] { return BatchHost::link() && BatchHost::link()->isVisible(); })) {
        ADD_FAILURE() << "no batch log window";
        return nullptr;
    }
    return BatchHost::link();
}

// A partner's first block waiting in the link folder: a link that started would answer it.
inline void PlantWaitingPartner(const QString& folder)
{
    QFile partner(folder + "/Korv4Batch.In");
    ASSERT_TRUE(partner.open(QIODevice::WriteOnly));
    partner.write("+00000000\nStarted\n");
}

}  // namespace RecordingRunKit

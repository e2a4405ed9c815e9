// The lock-in configuration in the started program, on "Run Without Hardware" and, for known
// cells, on the simulated board and amplifier: the LockIn option
// switched on in the Configuration window builds the core's "LockIn" dialog and shows the
// Lock-In window; its lists reach the lock-in settings, a mode other than "Sine + DC" clears and
// disables the CM, GM, GS and DC switches, and "Compute LockIn of Marked Targets" with nothing
// marked says so. The window, open at quit, is stored as not to be shown at the next start.
// Nothing is linked by the test; the program lives in a child process.
#include "program/tests/DataTreeKit.h"
#include "program/tests/LockInRunKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/RecordingRunKit.h"
#include "program/tests/StimSetupKit.h"

#include "amplifier/control/ADInit.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/AmplRecord.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/control/LockInAmpl.h"
#include "amplifier/control/tests/LockInEstimateModel.h"
#include "amplifier/sim/SimKorvAmplifier.h"
#include "acquisition/AnalysisStore.h"
#include "acquisition/StimSweep.h"
#include "analysis/LockInCalc.h"
#include "analysis/LockInRecord.h"
#include "analysis/LockInTraces.h"
#include "analysis/LockInWindow.h"
#include "analysis/OnlEdit.h"
#include "analysis/OnlEditForm.h"
#include "display/TreeDlg.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "app/QueryVal.h"
#include "StimEditor/StimEdit.h"
#include "StimEditor/StimEditForm.h"
#include "app/ToggleButton.h"
#include "protocol/ProtEditor.h"
#include "settings/Settings.h"
#include "trees/AmpTree.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtWidgets/QApplication>
#include <QtCore/QTemporaryDir>
#include <QtGui/QScreen>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QListView>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <map>
#include <initializer_list>
#include <vector>

namespace {

using namespace DataTreeKit;
using namespace LockInRunKit;
using namespace ProgramRunKit;
using RecordingRunKit::AnswerValues;

QString LockInDir() { return Env("QG_LOCKIN_DIR"); }
void LockInReport(const QString& key, const QString& value) { AppendReport(LockInDir(), key, value); }

// The start's question for the data file answered with "Create".
void CreateTheDataFileWhenAsked()
{
    AnswerDataFileQuestion(&GetFile::GetFile_Create);
}

void StartWithoutHardware(const QString& file)
{
    ASSERT_TRUE(WaitFor([] { return Shown("Startup"); })) << "no hardware dialog";
    auto* startup = qobject_cast<Startup*>(Window("Startup"));
    ASSERT_NE(startup, nullptr);
    if (!startup->virtualBox->isChecked())
        startup->virtualBox->click();
    CreateTheDataFileWhenAsked();
    AnswerFileDialog(file);
    QTest::mouseClick(startup->continueButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([] { return Shown("Control"); })) << "the program did not start";
    auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
    ASSERT_TRUE(bundle && WaitFor([bundle] { return bundle->isOpen(); })) << "no data file";
}

// The protocol `name` of one sweep of `sequence`, repeated, written to `file`.pro in the test's
// folder and loaded into the protocol editor (null when that fails).
ProtEditor* LoadSweepProtocol(const char* file, const char* name, const QByteArray& sequence)
{
    const QString pro = LockInDir() + "/" + file + ".pro";
    QFile f(pro);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        return nullptr;
    f.write(QByteArray("PROTOCOL-FILE 1000\n\nPROTOCOL  \"") + name + "\"\n"
            "REPEAT: sweeps 0s\n"
            "Sweep: \"" + sequence + "\",\"\",\"\"\n"
            "END_REPEAT\n\n");
    f.close();
    ProtEditor* editor = ProtocolEditor();
    return editor && editor->loadProtocolFile(pro, false) ? editor : nullptr;
}

// The parent's side of a child test: the child run in a program of its own, with its own home
// and report folder, and what it reported.
class LockInChildRun
{
public:
    LockInChildRun(const char* test, int ms, QProcessEnvironment extra = {})
    {
        extra.insert("QG_LOCKIN_DIR", m_dir.path());
        m_run = RunChild(test, m_home.path(), extra, ms);
        m_report = ReadReport(m_dir.path());
    }
    bool ok() const { return m_home.isValid() && m_dir.isValid() && m_run.exitCode == 0 && get("done") == "1"; }
    std::string output() const { return m_run.output.toStdString(); }
    QString get(const QString& key) const
    {
        const auto it = m_report.find(key);
        return it == m_report.end() ? QString() : it->second;
    }

private:
    QTemporaryDir m_home, m_dir;
    Child m_run;
    std::map<QString, QString> m_report;
};

void SwitchLockInOn()
{
    SwitchOnInTheConfiguration("Configuration_LockIn", [] { return Settings::values().lockInOn && Shown("LockIn"); },
                               "no Lock-In window");
}

void WorkTheWindow(LockIn* w)
{
    const LockInCalc::LockInRecord& p = LockInCalc::Params();
    LockInReport("title", w->windowTitle());
    LockInReport("fixed", QString::number(w->layout() && w->layout()->sizeConstraint() == QLayout::SetFixedSize));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    LockInReport("onScreen", QString::number(screen.intersects(w->frameGeometry())));
    auto* mode = w->findChild<ListBox*>("LockIn_LockInMode");
    auto* cm = w->findChild<QCheckBox*>("LockIn_CreateCM");
    ASSERT_TRUE(mode && cm);
    LockInReport("modes", QString::number(mode->count()));
    ChooseEntry(mode, mode->findText("Sine + DC"));
    LockInReport("sineDC", QString::number(WaitFor([&] { return p.LMode == LockInCalc::SineDC && cm->isEnabled(); })));
    if (!cm->isChecked())
        QTest::mouseClick(cm, Qt::LeftButton);
    LockInReport("cmOn", QString::number(WaitFor([&] { return p.CreateCM == 1; })));
    w->grab().save(LockInDir() + "/lockin.png");
    // One amplifier: no amplifier set to choose, and no caption of one beside nothing.
    auto* amplSetCaption = w->findChild<QLabel*>("AmplSetH");
    LockInReport("amplSetCaption", !amplSetCaption ? "missing" : amplSetCaption->isVisible() ? "shown" : "hidden");
    ChooseEntry(mode, mode->findText("Basic Spectroscopy"));
    LockInReport("spectroscopy", QString::number(WaitFor([&] {
        return p.LMode == LockInCalc::BasicSpectroscopy && !cm->isEnabled() && !cm->isChecked();
    })));
    LockInReport("cmAfter", QString::number(p.CreateCM));
    // Nothing is marked in the new file's tree.
    static bool told = false;
    Answer("There are no marked targets in the tree!", "OK", &told);
    auto* compute = w->findChild<QToolButton*>("LockIn_Compute");
    ASSERT_NE(compute, nullptr);
    QTest::mouseClick(compute, Qt::LeftButton);
    LockInReport("noMarked", QString::number(WaitFor([] { return told && !QApplication::activeModalWidget(); })));
    // Closed, the window comes back from the Windows menu.
    w->close();
    WaitFor([] { return !Shown("LockIn"); });
    if (QMenu* windows = ProgramStart::program()->menuOf("Windows"))
        emit windows->aboutToShow();
    QAction* item = ProgramStart::program()->menuAction("Windows_LockIn");
    LockInReport("menuEnabled", QString::number(item && item->isEnabled()));
    if (item)
        item->trigger();
    LockInReport("fromMenu", QString::number(WaitFor([] { return Shown("LockIn"); })));
}

// A first start without hardware to the data file "lockin.dat", the settings file it keeps
// reported, and the lock-in switched on.
void StartWithTheLockInOn()
{
    StartWithoutHardware(LockInDir() + "/lockin.dat");
    if (::testing::Test::HasFatalFailure())
        return;
    LockInReport("settingsFile", Settings::folders().settingsFile);
    SwitchLockInOn();
}

void LockInChild()
{
    ASSERT_NO_FATAL_FAILURE(StartWithTheLockInOn());
    // The amplifier the lock-in's settings are made for, beside the one configured.
    const LockInCalc::LockInRecord& p = LockInCalc::Params();
    LockInReport("recordAmplifier", QString("%1 %2 %3").arg(p.AmplType).arg(p.AmplVariant)
                                        .arg(QString::fromLatin1(p.AmplName)));
    char shown[32] = {};
    PState::CopyAmplifierName(shown, 31);
    LockInReport("configuredAmplifier", QString("%1 %2 %3").arg(Settings::values().activeAmpl)
                                            .arg(uint8_t(Settings::values().amplVersion))
                                            .arg(QString::fromLatin1(shown)));
    auto* w = qobject_cast<LockIn*>(Window("LockIn"));
    ASSERT_NE(w, nullptr);
    WorkTheWindow(w);
    LockInReport("done", "1");
}

constexpr double kInterval = 1e-4;
// The sample interval the edited lock-in sequence takes; a known cell is sampled faster.
double gSequenceInterval = kInterval;
// The sine's first cycles the analysis leaves out ("Skip Cycles"); a known cell leaves out the
// path's start.
int gSkipCycles = 0;
// The sine's period when it is not kCycle samples: a sequence whose sample interval the editor's
// check sets takes a period of its own.
double gSinePeriod = 0;
constexpr int kCycle = 100;    // points per sine cycle
constexpr int kCycles = 10;    // of the sine segment
// The sine cycles of a calibration sequence; more where a fast sine skips more of them.
int gSineCycles = kCycles;
constexpr double kSquareAmplitude = 0.02;
// Only a guard against a computation that never ends: every wait below ends at its state.
constexpr int kComputationGuardMs = 120000;

// The sequence in the editor, as its fields set it: one sweep of a constant segment and a
// lock-in sine on the amplifier's channel, which also records the current, and one computed
// CM channel linked to it.
QByteArray PrepareLockInSequence(StimTree* pool, TreeNode seq, double constantCycles = 2, int sineCycles = kCycles,
                                 std::initializer_list<int> kinds = {1}, int average = 2, bool square = false)
{
    auto* q = static_cast<Stim::SequenceRec*>(seq);
    q->sweeps = 1;
    q->sweepInterval = 0;
    q->startWaitOff = true;
    q->sampleInterval = gSequenceInterval;
    q->leaks = 0;
    while (Tree::childCount(seq) > 1) {
        TreeNode last = Tree::lastChild(seq);
        pool->removeNode(last);
    }
    TreeNode channel = Tree::childNode(seq, 1);
    while (Tree::childCount(channel) > 2) {
        TreeNode last = Tree::lastChild(channel);
        pool->removeNode(last);
    }
    while (Tree::childCount(channel) < 2)
        pool->newSegment(channel);
    const double period = gSinePeriod > 0 ? gSinePeriod : kCycle * gSequenceInterval;
    Stim::ChannelRec* c = Stim::chanRec(channel);
    c->flags |= Stim::ChannelFlag::LockIn;
    c->sineKind = 2;
    c->sineLockIn = true;
    c->sineCycle = period;
    c->sineAmpl = 0.01;
    c->lockInAverage = average;
    c->lockInSkip = gSkipCycles;
    if (square) {
        // A square-wave lock-in: its own period and amplitude. The channel's unused sine is a
        // "Separate Frequency" one, whose period is that of the segment it would play in.
        c->sineKind = 1;
        c->sineLockIn = false;
        c->squareKind = 2;
        c->squareLockIn = true;
        c->squareCycle = kCycle * kInterval;
        c->squarePosAmpl = kSquareAmplitude;
        c->squarePosSource = 0;
    }
    for (int i = 1; i <= 2; ++i) {
        TreeNode segment = Tree::childNode(channel, i);
        StimSetupKit::PlainSegment(segment, i == 1 ? Stim::Constant : square ? Stim::SquareWave : Stim::SineWave, -0.05,
                                   (i == 1 ? constantCycles : sineCycles) * period);
        Stim::segRec(segment)->voltInc = 0;
    }
    for (int kind : kinds)
        StimSetupKit::ComputedTraceChannel(pool, seq, kind, channel);
    return QByteArray(q->name, int(qstrnlen(q->name, sizeof q->name)));
}

// The sequence edited and checked in the stimulus editor; "Duplicate" puts it into the pool.
// `typedInterval`, when given, is typed into the sequence's sample interval field before the check.
QByteArray EditInTheEditor(double constantCycles = 2, int sineCycles = kCycles, std::initializer_list<int> kinds = {1},
                           int average = 2, bool square = false, const char* typedInterval = nullptr)
{
    StimEdit* editor = OpenStimulusEditorWithASequence();
    if (!editor)
        return {};
    ShapeInTheEditor(editor, [&](StimTree* pool, TreeNode seq) {
        return PrepareLockInSequence(pool, seq, constantCycles, sineCycles, kinds, average, square);
    });
    if (typedInterval) {
        TypeAsUser(editor->form().StimEdit_stSampleInt, QString::fromUtf8(typedInterval));
        if (!WaitFor([editor] { return Stim::seqRec(editor->workTreeOf()->rootChild(1))->sampleInterval < gSequenceInterval; })) {
            ADD_FAILURE() << "the editor did not take the typed sample interval";
            return {};
        }
    }
    // The pool holds earlier edits, at other frequencies, and the label the editor's work copy
    // carries need not be the one of the pool's row the edit is stored into: the pool's sequence
    // is the one that has what the check left in the editor (the lock-in period, the sample
    // interval, the segments' lengths and the computed channels), under whatever label it has
    // there, not merely a lock-in of that name.
    auto shape = [](const Stim::SequenceRec* q) {
        TreeNode seq = const_cast<Stim::SequenceRec*>(q);
        TreeNode channel = Tree::firstChild(seq);
        if (!channel)
            return QString();
        const Stim::ChannelRec* c = Stim::chanRec(channel);
        QString text = QString("%1 %2 %3 %4 %5 %6 %7 %8").arg(Tree::childCount(seq)).arg(q->sampleInterval, 0, 'g', 12)
                           .arg(int(c->sineKind)).arg(c->sineCycle, 0, 'g', 12).arg(int(c->squareKind))
                           .arg(c->squareCycle, 0, 'g', 12).arg(c->lockInAverage).arg(c->lockInSkip);
        for (int i = 1; i <= Tree::childCount(channel); ++i)
            text += QString(" %1").arg(Stim::segRec(Tree::childNode(channel, i))->duration, 0, 'g', 12);
        return text;
    };
    auto edited = std::make_shared<QString>();
    auto checked = [shape, edited](const Stim::SequenceRec* q) {
        *edited = shape(q);
        return q->lockInUsed && !edited->isEmpty();
    };
    auto pooled = [shape, edited](const Stim::SequenceRec* q) { return q->lockInUsed && shape(q) == *edited; };
    QByteArray pooledName;
    if (!CheckAndPutIntoThePool(editor, QByteArray(), checked, pooled, "lock-in", &pooledName))
        return {};
    return pooledName;
}

// Per lock-in trace of the recorded sweep: "kind;label;points;xinterval;first point".
void ReportLockInTraces(const char* prefix)
{
    TreeNode sweep = LastSweep();
    ASSERT_NE(sweep, nullptr);
    int n = 0;
    for (int i = 1; i <= Tree::childCount(sweep); ++i) {
        TreeNode trace = Tree::childNode(sweep, i);
        if (!LockInTraces::IsLockInTrace(trace))
            continue;
        const Puls::TraceRec* t = Puls::trace(trace);
        ++n;
        LockInReport(QString("%1kind%2").arg(prefix).arg(t->AdcChannel),
                     QString("%1;%2;%3").arg(QString::fromLatin1(Puls::FieldText(t->Label, 32))).arg(t->DataPoints)
                         .arg(t->XInterval, 0, 'g', 9));
        // The points as the data file holds them.
        LockInReport(QString("%1points%2").arg(prefix).arg(t->AdcChannel), StoredSampleTexts(trace).join(","));
    }
    LockInReport(QString(prefix) + "count", QString::number(n));
}

// A start without hardware with the lock-in switched on, its window's mode "Sine + DC" and its
// calibration the entry `text` (the value `calibration`); the window in `w`.
void StartSineDC(const char* file, const char* text, uint8_t calibration, LockIn*& w, bool simulatedBoard = false)
{
    w = nullptr;
    if (simulatedBoard) {
        StartOnTheSimulatedDriver(LockInDir() + "/" + file, LockInDir());
        StopTestPulse();
    } else {
        StartWithoutHardware(LockInDir() + "/" + file);
    }
    if (::testing::Test::HasFatalFailure())
        return;
    SwitchLockInOn();
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_NO_FATAL_FAILURE(PickSineDCAndTheCalibration(text, calibration, w));
}

// The first trace slot, as the user picks it in "Parent Trace", is the one the lock-in computes.
void ComputeTheFirstTraceSlot(LockIn* w)
{
    const LockInCalc::LockInRecord& p = LockInCalc::Params();
    auto* parent = w->findChild<ListBox*>("LockIn_ParentTrace");
    ASSERT_NE(parent, nullptr);
    ASSERT_TRUE(WaitFor([&] { return parent->isEnabled(); }));
    ChooseEntry(parent, 2);
    ASSERT_TRUE(WaitFor([&] { return p.ParentTrace == 1; })) << int(p.ParentTrace);
}

// A start without hardware as StartSineDC with "Manual", the lock-in computing the first trace
// slot; null on a failure (said).
LockIn* StartManualOnTheFirstTraceSlot(const char* file)
{
    LockIn* w = nullptr;
    StartSineDC(file, "Manual", LockInCalc::Manual, w);
    if (!w)
        return nullptr;
    ComputeTheFirstTraceSlot(w);
    return ::testing::Test::HasFatalFailure() ? nullptr : w;
}

// The protocol `protocol` of one sweep of `sequence` loaded from `file`.pro, and the demo data a
// recording without hardware offers taken.
void LoadForDemoData(ProtEditor*& editor, const char* file, const char* protocol, const QByteArray& sequence)
{
    ASSERT_FALSE(sequence.isEmpty()) << "no sequence edited";
    editor = LoadSweepProtocol(file, protocol, sequence);
    ASSERT_NE(editor, nullptr);
    static bool demo = false;
    Answer(QStringLiteral("Acquire demo data?"), QStringLiteral("Yes"), &demo);
}

// Two numbers as the report keeps a pair: "a b", each to the last digit.
QString Pair(double a, double b) { return QString("%1 %2").arg(a, 0, 'g', 17).arg(b, 0, 'g', 17); }

// The phase shift and attenuation the lock-in computed the last series with.
QString UsedCalibration()
{
    const LockInCalc::LockInRecord& p = LockInCalc::Params();
    return Pair(p.TotPhaseShift, p.TotAttenuation);
}

// Whether the last series' first sweep holds a lock-in trace of `kind`.
bool HasLockInTrace(int kind)
{
    TreeNode sweep = LastSweep();
    for (int i = 1; sweep && i <= Tree::childCount(sweep); ++i) {
        TreeNode t = Tree::childNode(sweep, i);
        if (LockInTraces::IsLockInTrace(t) && Puls::trace(t)->AdcChannel == kind)
            return true;
    }
    return false;
}

// The computation through: it pops its "recalculating" operation at its end.
void WaitUntilTheComputationEnds()
{
    ASSERT_TRUE(WaitFor([] { return !PState::Running() && !PState::Executing() && !QApplication::activeModalWidget(); },
                        kComputationGuardMs));
}

// A click on "Compute LockIn of Marked Targets": the core computes every marked sweep while it
// handles the click, so the computation is through once the core has caught up with it and no
// task runs any more. A loaded machine only makes that later.
void ComputeTheMarkedTargets(LockIn* w)
{
    auto* compute = w->findChild<QToolButton*>("LockIn_Compute");
    ASSERT_NE(compute, nullptr);
    QTest::mouseClick(compute, Qt::LeftButton);
    ASSERT_TRUE(CoreCaughtUp(kComputationGuardMs)) << "the core did not take the click up";
    ASSERT_NO_FATAL_FAILURE(WaitUntilTheComputationEnds());
}

// Everything marked in the tree window, once the recording has made the new series the tree's
// current node. With `untilIdle`, also until the marking has made the root the current node and
// no task runs: a computation refuses to start while another one runs.
void MarkAllFromTheNewSeries(bool untilIdle)
{
    ASSERT_TRUE(WaitFor([] {
        TreeNode group = PulsTree::LastGroup();
        return group && PulsTree::CurrentNode() == Tree::lastChild(group);
    }));
    ASSERT_NO_FATAL_FAILURE(MarkAllInTheTree());
    if (!untilIdle)
        return;
    ASSERT_TRUE(WaitFor([] { return PulsTree::CurrentNode() == PulsTree::Root(); }));
    ASSERT_TRUE(WaitFor([] { return !PState::Running() && !PState::Acquiring() && !PState::Executing(); }));
}

// The window's switch `box` of a lock-in trace kind switched on, until the core takes it.
void SwitchOnTheTrace(LockIn* w, const char* box, const std::function<bool()>& taken)
{
    auto* check = w->findChild<QCheckBox*>(box);
    ASSERT_NE(check, nullptr);
    if (!check->isChecked())
        check->click();
    ASSERT_TRUE(WaitFor(taken)) << box;
}

// "Compute LockIn of Marked Targets" clicked: whether the last sweep then holds the lock-in
// trace of `kind` goes into the report as `key`, once the computation is through.
void ComputeUntilTheTrace(LockIn* w, int kind, const char* key)
{
    ASSERT_NO_FATAL_FAILURE(ComputeTheMarkedTargets(w));
    LockInReport(key, QString::number(HasLockInTrace(kind)));
}

// The amplifier state the series `series` stored for the amplifier of its recorded current.
TreeNode AmplifierStateOf(TreeNode series)
{
    const Puls::TraceRec* current = Puls::trace(Tree::firstChild(Tree::firstChild(series)));
    return AmpBndl::FindState(Puls::series(series)->AmplStateSeries, current->AmplifierIndex);
}

// The stored sequence of `sweep` (null when there is none), and the span of its first channel's
// second segment, the sine, in samples of the sweep's first trace.
TreeNode SineSpanOf(TreeNode sweep, int32_t& first, int32_t& points)
{
    first = points = 0;
    TreeNode stored = StimBndl::Sequence(Puls::sweep(sweep)->StimCount);
    if (stored)
        StimSweep::SegmentSpan(1, stored, Tree::firstChild(stored), Puls::trace(Tree::firstChild(sweep))->XInterval, 2,
                               first, points);
    return stored;
}

// The child's end: the quit keeps no changed stimulus pool, and the report says it got there.
void EndTheChild()
{
    LeaveThePoolUnsaved();
    LockInReport("done", "1");
}

// The Lock-In window shown again from the Windows menu, in `w`; with `untilIdle`, once the
// program executes nothing any more.
void ReopenTheLockInWindow(LockIn*& w, bool untilIdle)
{
    QAction* reopen = ProgramStart::program()->menuAction("Windows_LockIn");
    ASSERT_NE(reopen, nullptr);
    reopen->trigger();
    ASSERT_TRUE(WaitFor([untilIdle] { return Shown("LockIn") && (!untilIdle || !PState::Executing()); }));
    w = qobject_cast<LockIn*>(Window("LockIn"));
    ASSERT_NE(w, nullptr);
}

void RecalculateChild()
{
    LockIn* w = StartManualOnTheFirstTraceSlot("recalc.dat");
    if (!w)
        return;
    const LockInCalc::LockInRecord& p = LockInCalc::Params();
    for (const char* name : {"LockIn_CreateRealY", "LockIn_CreateGS"}) {
        auto* box = w->findChild<QCheckBox*>(name);
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(WaitFor([box] { return box->isEnabled(); })) << name;
        // A click on the box's mark: its middle may lie beside its short text.
        if (!box->isChecked())
            box->click();
    }
    ASSERT_TRUE(WaitFor([&] { return p.CreateRealY && p.CreateGS && p.CreateCM; }))
        << int(p.CreateRealY) << int(p.CreateGS) << int(p.CreateCM);
    ProtEditor* editor = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadForDemoData(editor, "lockin", "Sine", EditInTheEditor()));
    ASSERT_NO_FATAL_FAILURE(RecordTheSweep(editor, "Sine", 60000, false));
    LockInReport("recordErrors", ErrorLines());
    ReportLockInTraces("recorded");
    // Everything marked, as the tree window's "Mark All" does; then the offline computation.
    ASSERT_NO_FATAL_FAILURE(MarkAllFromTheNewSeries(false));
    ASSERT_NO_FATAL_FAILURE(ComputeUntilTheTrace(w, 3, "computed"));
    LockInReport("computeErrors", ErrorLines());
    ReportLockInTraces("after");
    // Again with the series as the tree's current node: the note once, every sweep again, and
    // the traces there replaced, not added again.
    TreeNode series = Tree::lastChild(PulsTree::LastGroup());
    ASSERT_NO_FATAL_FAILURE(ChooseInTheTree(series));
    const QString note = QStringLiteral("Feature currently not implemented.");
    // Imag(Y) asked for now: its trace shows that the sweep was computed again.
    ASSERT_NO_FATAL_FAILURE(SwitchOnTheTrace(w, "LockIn_CreateImagY", [&] { return p.CreateImagY == 1; }));
    ASSERT_NO_FATAL_FAILURE(ComputeUntilTheTrace(w, 5, "seriesComputed"));
    LockInReport("seriesNotes", QString::number(ErrorLines().count(note)));
    ReportLockInTraces("series");
    EndTheChild();
}

// Per lock-in trace of the last series' first sweep, the points in the data file:
// "<prefix>file<kind>" = "points;x interval;x start;p0,p1,...".
void ReportStoredLockIn(const char* prefix)
{
    TreeNode sweep = LastSweep();
    ASSERT_NE(sweep, nullptr);
    QStringList kinds;
    for (int i = 1; i <= Tree::childCount(sweep); ++i)
        kinds << QString("%1/%2").arg(Puls::trace(Tree::childNode(sweep, i))->AdcMode)
                     .arg(Puls::trace(Tree::childNode(sweep, i))->AdcChannel);
    LockInReport(QString("%1traces").arg(prefix), kinds.join(" "));
    // A trace's amplifier fields: "index;recording mode;holding;bandwidth;...;trace value 2".
    auto amplifierFields = [](const Puls::TraceRec* t) {
        QStringList f{QString::number(t->AmplifierIndex), QString::number(t->RecordingMode)};
        for (double x : {t->Holding, t->Bandwidth, t->PipetteResistance, t->CellPotential, t->SealResistance,
                         t->CSlow, t->GSeries, t->RsValue, t->LeakComp, t->MConductance, t->TraceValue1,
                         t->TraceValue2})
            f << QString::number(x, 'g', 17);
        return f.join(";");
    };
    LockInReport(QString("%1amplsource").arg(prefix), amplifierFields(Puls::trace(Tree::firstChild(sweep))));
    for (int i = 1; i <= Tree::childCount(sweep); ++i) {
        TreeNode trace = Tree::childNode(sweep, i);
        if (!LockInTraces::IsLockInTrace(trace))
            continue;
        const Puls::TraceRec* t = Puls::trace(trace);
        LockInReport(QString("%1ampl%2").arg(prefix).arg(t->AdcChannel), amplifierFields(t));
        LockInReport(QString("%1file%2").arg(prefix).arg(t->AdcChannel),
                     QString("%1;%2;%3;%4").arg(t->DataPoints).arg(t->XInterval, 0, 'g', 9)
                         .arg(t->XStart, 0, 'g', 9).arg(StoredSampleTexts(trace).join(",")));
    }
}

// A sweep of more than a second runs continuously: its CM, GM and GS traces are computed from
// the current as it comes in, and are what the offline computation of the stored sweep gives.
void OnlineChild()
{
    LockIn* w = StartManualOnTheFirstTraceSlot("online.dat");
    if (!w)
        return;
    const LockInCalc::LockInRecord& p = LockInCalc::Params();
    // Blocks of three cycles: they end neither with the display's pages nor with the board's
    // transfers.
    ProtEditor* editor = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadForDemoData(editor, "online", "Long", EditInTheEditor(3, 120, {1, 2, 3, 7}, 3)));
    ASSERT_NO_FATAL_FAILURE(RecordTheSweep(editor, "Long", 120000));
    LockInReport("recordErrors", ErrorLines());
    LockInReport("amplifierGSeries", QString::number(KorvStorage::WorkingState().GSeries, 'g', 17));
    ReportStoredLockIn("online");
    if (::testing::Test::HasFatalFailure())
        return;
    // The stored sweep computed again, from the new series as the tree's current node: its
    // three traces are replaced with the offline points.
    ASSERT_NO_FATAL_FAILURE(MarkAllFromTheNewSeries(false));
    // The series chosen in the tree: the computation runs at its level.
    TreeNode series = Tree::lastChild(PulsTree::LastGroup());
    ASSERT_NO_FATAL_FAILURE(ChooseInTheTree(series));
    // Real(Y), asked for only now, shows that the sweep was computed again.
    ASSERT_NO_FATAL_FAILURE(SwitchOnTheTrace(w, "LockIn_CreateRealY", [&] { return p.CreateRealY == 1; }));
    const QString lines = ErrorLines();
    ASSERT_NO_FATAL_FAILURE(ComputeUntilTheTrace(w, 4, "recomputed"));
    LockInReport("computeErrors", ErrorLinesSince(lines));
    ReportStoredLockIn("offline");
    EndTheChild();
}

// With a measured calibration, the series check compares the sequence's sine with the
// calibrated one: a calibration of another frequency (here none yet) refuses the series with
// both messages before anything is recorded.
void MeasuredChild()
{
    LockIn* w = nullptr;
    StartSineDC("measured.dat", "Measured", LockInCalc::Measured, w);
    if (!w)
        return;
    const LockInCalc::LockInRecord& p = LockInCalc::Params();
    ProtEditor* editor = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadForDemoData(editor, "measured", "Sine", EditInTheEditor()));
    static bool box = false, refused = false;
    Answer(QStringLiteral("LockIn ERROR in Sine Frequency."), QStringLiteral("OK"), &box);
    Answer(QStringLiteral("SetupSeries - illegal LockIn parameters."), QStringLiteral("OK"), &refused);
    const int before = SeriesInTree();
    RunProtocolToEnd(editor->findProtocol("Sine"), 60000);
    ASSERT_TRUE(WaitFor([] { return !PState::Running() && !PState::Acquiring() && !PState::Executing(); }));
    ASSERT_TRUE(WaitFor([] { return box && refused; }, 10000));
    LockInReport("box", QString::number(box));
    LockInReport("series", QString::number(SeriesInTree() - before));
    LockInReport("calibration", QString::number(int(p.Calibration)));
    // "Duplicate" at once after the refusal, as a user goes on editing: the refused series
    // unlocks the editor again, and the copy reaches the pool.
    StimEdit* stim = OpenStimulusEditorWithASequence();
    ASSERT_NE(stim, nullptr);
    int sequences = 0, now = 0;
    ASSERT_TRUE(OnCore([&] { sequences = StimPool::current->rootChildCount(); }));
    QTest::mouseClick(stim->form().StimEdit_DuplSequence, Qt::LeftButton);
    LockInReport("duplicated", QString::number(WaitFor([&] {
        return OnCore([&] { now = StimPool::current->rootChildCount(); }, 2000) && now == sequences + 1;
    })));
    EndTheChild();
}

// The calibration sequence, edited in the stimulus editor, typed into the lock-in window as
// a user names it; empty when the calibration did not take it.
QByteArray NameTheCalibrationSequence(LockIn* w, std::initializer_list<int> kinds = {1})
{
    const LockInCalc::LockInRecord& p = LockInCalc::Params();
    auto* name = w->findChild<QLineEdit*>("LockIn_LockInSeq");
    EXPECT_NE(name, nullptr);
    const QByteArray sequence = name ? EditInTheEditor(0, gSineCycles, kinds) : QByteArray();
    EXPECT_FALSE(sequence.isEmpty()) << "no sequence edited";
    if (sequence.isEmpty())
        return QByteArray();
    // The core enables the field with the mode or calibration that needs it; the window shows
    // that at its next synchronisation, and a user types only into a field that takes keys.
    EXPECT_TRUE(WaitFor([name] { return name->isEnabled(); })) << "the sequence field stayed disabled";
    name->selectAll();
    QTest::keyClicks(name, QString::fromLatin1(sequence));
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(WaitFor([&] { return QByteArray(p.CalibSequence) == sequence; })) << p.CalibSequence;
    return QByteArray(p.CalibSequence) == sequence ? sequence : QByteArray();
}

// The questions a measured calibration asks on its way: whether each came and was answered.
struct CalibrationAnswers {
    bool shortSegment = false, cslow = false, imon = false, advice = false, underWay = false;
};

// Once the window takes keys and no parent trace is set, the calibration sequence named with
// `kinds`, then `beforeClick` (what the user sets after naming it), the questions a measured
// calibration asks on its way answered as a user does, and "Perform Measured Calibration"
// clicked. The sequence's name, empty on a failure (said); `answers` tells which questions came
// (`underWay` once the calibration is under way).
QByteArray PerformMeasuredCalibration(LockIn* w, std::initializer_list<int> kinds, const CalibrationAnswers*& answers,
                                      const std::function<void()>& beforeClick = {})
{
    static CalibrationAnswers seen;
    answers = &seen;
    const LockInCalc::LockInRecord& p = LockInCalc::Params();
    auto* perform = w->findChild<QAbstractButton*>("LockIn_LockInCalib");
    EXPECT_NE(perform, nullptr);
    if (!perform)
        return QByteArray();
    EXPECT_TRUE(WaitFor([&] { return perform->isEnabled() && p.ParentTrace == 0; }));
    const QByteArray sequence = NameTheCalibrationSequence(w, kinds);
    if (sequence.isEmpty())
        return QByteArray();
    if (beforeClick) {
        beforeClick();
        if (::testing::Test::HasFatalFailure())
            return QByteArray();
    }
    // The sequence's first segment is its empty constant one.
    Answer(QStringLiteral("Segment Duration should be > 100 ms for a calibration."), QStringLiteral("Yes"),
           &seen.shortSegment);
    Answer(QStringLiteral("C-slow must be off. Turn C-slow off and continue ?"), QStringLiteral("Yes"), &seen.cslow);
    Answer(QStringLiteral("Please select \"IMON1\" or \"IMON2\"!"), QStringLiteral("OK"), &seen.imon);
    Answer(QStringLiteral("Before calibrating"), QStringLiteral("OK"), &seen.advice);
    Answer(QStringLiteral("A new external calibration will be performed."), QStringLiteral("Yes"), &seen.underWay);
    QTest::mouseClick(perform, Qt::LeftButton);
    return sequence;
}

// "Perform Measured Calibration" with C-slow compensation on: the amplifier asks to switch it
// off, and does; the calibration then stores the amplifier's settings it was made with.
void CalibrateChild()
{
    LockIn* w = nullptr;
    StartSineDC("calibrate.dat", "Measured", LockInCalc::Measured, w);
    if (!w)
        return;
    const LockInCalc::LockInRecord& p = LockInCalc::Params();
    // A calibration sequence begins with its sine; C-slow compensation is switched on after it
    // is named.
    ListBox* range = nullptr;
    const CalibrationAnswers* asked = nullptr;
    const QByteArray sequence = PerformMeasuredCalibration(w, {1}, asked, [&range] {
        range = Window("Amplifier") ? Window("Amplifier")->findChild<ListBox*>("Amplifier_CSlowRange") : nullptr;
        ASSERT_NE(range, nullptr);
        ChooseEntry(range, 1);
        ASSERT_TRUE(WaitFor([] { return KorvStorage::WorkingState().CSlowRange != 0; })) << range->count();
    });
    ASSERT_FALSE(sequence.isEmpty());
    ASSERT_TRUE(WaitFor([asked] { return asked->cslow && (asked->imon || asked->underWay); }, 20000));
    ASSERT_TRUE(WaitFor([] { return KorvStorage::WorkingState().CSlowRange == 0; }));
    LockInReport("cslowOff", QString::number(KorvStorage::WorkingState().CSlowRange == 0));
    LockInReport("rangeShown", QString::number(range->currentIndex()));
    LockInReport("imon", QString::number(asked->imon));
    LockInReport("continued", QString::number(asked->underWay));
    if (asked->underWay) {
        // The core thread goes on after the answer: the settings are kept before it says the
        // recording of the calibration is not built.
        EXPECT_TRUE(WaitFor([] { return ErrorLines().contains("Feature currently not implemented."); }, 20000));
        const KorvState& s = KorvStorage::WorkingState();
        LockInReport("stored", QString("%1/%2 %3/%4 %5/%6").arg(p.KorvMux).arg(s.Mux).arg(int(p.KorvF1)).arg(int(s.Filter1))
                                   .arg(p.KorvF2Bandw).arg(s.Filter2Bandwidth));
    }
    EndTheChild();
}

// The analysis editor opened from the Windows menu with the file `file` of one method whose
// functions read the lock-in frequency and amplitude of the trace in slot 1.
void LoadLockInAnalysis(const QString& file)
{
    {
        AnalysisFile pool;
        const TreeNode method = pool.method("LockIn", {68, 107});
        for (int k : {1, 2})
            AnalysisFile::function(method, k)->traceSlot = 1;
        ASSERT_TRUE(pool.save(file));
    }
    OnlEdit* editor = OpenAnalysisEditor();
    ASSERT_NE(editor, nullptr);
    OnlEditForm& f = editor->form();
    // The start created its data file without a file dialog: the answer it left for that
    // dialog is the file the Load button's dialog takes.
    Answer(QStringLiteral("The Analysis-Pool was modified:"), QStringLiteral("Don't Save"));
    QTest::mouseClick(f.OnlEdit_Load, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return f.funcList->model() && f.funcList->model()->rowCount(f.funcList->rootIndex()) == 2; }))
        << "the analysis file was not loaded";
}

// A square-wave lock-in recorded with an analysis of its frequency and amplitude; then the
// recorded series compressed by 2 from the Data menu.
void SquareChild()
{
    if (!StartManualOnTheFirstTraceSlot("square.onl"))
        return;
    LoadLockInAnalysis(LockInDir() + "/square.onl");
    if (::testing::Test::HasFatalFailure())
        return;
    ProtEditor* editor = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadForDemoData(editor, "square", "Square", EditInTheEditor(2, kCycles, {1}, 2, true)));
    ASSERT_NO_FATAL_FAILURE(RecordTheSweep(editor, "Square"));
    LockInReport("recordErrors", ErrorLines());
    LockInReport("frequency", QString::number(AnalysisStore::AnalysisValue(1), 'g', 12));
    LockInReport("amplitude", QString::number(AnalysisStore::AnalysisValue(2), 'g', 12));
    ReportLockInTraces("square");
    if (::testing::Test::HasFatalFailure())
        return;
    // "Compress Target" by 2 over the whole tree.
    TreeNode series = Tree::lastChild(PulsTree::LastGroup());
    TreeNode sweep = Tree::firstChild(series);
    TreeNode current = Tree::firstChild(sweep);
    const int32_t points = Puls::trace(current)->DataPoints;
    ASSERT_NO_FATAL_FAILURE(MarkAllFromTheNewSeries(true));
    AnswerValues("Compress marked traces:", {2, 0});
    ActionPtr compress = ProgramStart::program()->actionOf("Data_CompressTarget");
    ASSERT_TRUE(compress && compress->triggerIfEnabled());
    ASSERT_TRUE(WaitFor([&] { return Puls::trace(current)->DataPoints == points / 2; }))
        << Puls::trace(current)->DataPoints << " of " << points;
    ASSERT_TRUE(WaitFor([] { return !PState::Running() && !QApplication::activeModalWidget(); }));
    // The factors of the stored sequence's channels, in order.
    TreeNode stored = StimBndl::Sequence(Puls::sweep(sweep)->StimCount);
    ASSERT_NE(stored, nullptr);
    QStringList factors;
    for (int i = 1; i <= Tree::childCount(stored); ++i)
        factors << QString::number(Stim::chanRec(Tree::childNode(stored, i))->compressFactor);
    LockInReport("factors", factors.join(" "));
    EndTheChild();
}

// "Calculated": the lock-in of a recorded sweep takes the phase and attenuation that the
// amplifier estimates from the settings its series stored; the child reports them with what
// it needs to compute them again.
void CalculatedChild()
{
    LockIn* w = StartManualOnTheFirstTraceSlot("calculated.dat");
    if (!w)
        return;
    const LockInCalc::LockInRecord& p = LockInCalc::Params();
    auto* calib = w->findChild<ListBox*>("LockIn_LockInMCalib");
    ASSERT_NE(calib, nullptr);
    ProtEditor* editor = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadForDemoData(editor, "calculated", "Sine", EditInTheEditor()));
    ASSERT_NO_FATAL_FAILURE(RecordTheSweep(editor, "Sine"));
    LockInReport("recordErrors", ErrorLines());
    ReportLockInTraces("manual");
    if (::testing::Test::HasFatalFailure())
        return;
    // Outside "Manual" the lock-in computes from the sweep's current-monitor trace, which the
    // recording has marked so.
    TreeNode series = Tree::lastChild(PulsTree::LastGroup());
    TreeNode sweep = Tree::firstChild(series);
    const Puls::TraceRec* current = Puls::trace(Tree::firstChild(sweep));
    LockInReport("currentKind", QString::number(current->DataKind));
    ChooseEntry(calib, calib->findText("Calculated"));
    ASSERT_TRUE(WaitFor([&] { return p.Calibration == LockInCalc::Calculated && p.ParentTrace == 0; }));
    ASSERT_NO_FATAL_FAILURE(MarkAllFromTheNewSeries(true));
    const QString lines = ErrorLines();
    ASSERT_NO_FATAL_FAILURE(ComputeTheMarkedTargets(w));
    ASSERT_NE(p.TotAttenuation, 1.0) << "nothing computed with the estimate";
    LockInReport("computeErrors", ErrorLinesSince(lines));
    LockInReport("calibration", QString::number(int(p.Calibration)));
    ReportLockInTraces("calculated");
    LockInReport("used", UsedCalibration());
    // The model's inputs: the amplifier record stored with the series for the current's
    // amplifier, and the stored sequence's channel.
    TreeNode state = AmplifierStateOf(series);
    ASSERT_NE(state, nullptr);
    KorvState r{};
    ASSERT_TRUE(AmplRecord::ReadRecord(Amp::state(state)->AmplBlock, Amp::kAmplBlockSize, r, false));
    if (r.AdCorrections[1] == 0) {
        double sign = 1;
        ADInit::GetCorrections(r.AdBoardKind >= 3 && r.AdBoardKind <= 5 ? r.AdBoardKind : 3, r.AdCorrections[0],
                               r.AdCorrections[1], r.AdCorrections[2], sign);
    }
    TreeNode stored = StimBndl::Sequence(Puls::sweep(sweep)->StimCount);
    ASSERT_NE(stored, nullptr);
    const Stim::ChannelRec* c = Stim::chanRec(Tree::firstChild(stored));
    LockInAmpl::EstimateInput in;
    in.sinePeriod = c->sineCycle;
    in.sampleInterval = Stim::seqRec(stored)->sampleInterval;
    in.inputAd = c->adChannel;
    in.inputTimeOffset = c->adTimeOffset;
    in.stimTimeOffset = c->daTimeOffset;
    in.phaseModel = r.LetterClass;
    in.delaySelector = r.FilterCalKind;
    double phase = 0;
    const double attenuation = LockInEstimateModel::Estimate(r, in, phase);
    LockInReport("model", Pair(phase, attenuation));
    LockInReport("amplifier", QString("filter 1 %1, gain %2, model %3, type %4, imon2 %5")
                                  .arg(int(r.Filter1)).arg(int(r.GainRange)).arg(int(r.LetterClass))
                                  .arg(int(r.TypeCode)).arg(int(in.inputAd == r.AdCurrent)));
    EndTheChild();
}

// "Measured": "Perform Measured Calibration" arms the calibration run; the recording of the
// calibration sequence computes the calibration and its end makes it valid. The next recording
// of that sequence is checked and computed with it, from the current-monitor trace the
// recording marks (no parent trace in this mode); the stored sweep is then computed again.
void MeasuredRecordingChild()
{
    LockIn* w = nullptr;
    StartSineDC("measuredrecording.dat", "Measured", LockInCalc::Measured, w);
    if (!w)
        return;
    const LockInCalc::LockInRecord& p = LockInCalc::Params();
    const CalibrationAnswers* asked = nullptr;
    const QByteArray sequence = PerformMeasuredCalibration(w, {1}, asked);
    ASSERT_FALSE(sequence.isEmpty());
    ASSERT_TRUE(WaitFor([asked] { return asked->underWay && ErrorLines().contains("Feature currently not implemented."); },
                        20000));
    // The runtime calibration follows the sine the calibration took.
    LockInReport("loaded", Pair(LockInCalc::CalState().Period, LockInCalc::CalState().Interval));
    LockInReport("taken", Pair(p.Cycle, p.Interval));
    ProtEditor* editor = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadForDemoData(editor, "measuredrecording", "Sine", sequence));
    // The calibration series, recorded to its end, ends the calibration run and closes the
    // window it was started from; the Windows menu shows it again.
    LockInReport("shownBefore", QString::number(Shown("LockIn")));
    ASSERT_NO_FATAL_FAILURE(RecordTheSweep(editor, "Sine"));
    LockInReport("closedAtEnd", QString::number(WaitFor([] { return !Shown("LockIn"); })));
    {
        // What the calibration series recorded and played, for its admittance and conductance
        // computed again from the raw samples: "first;points;drive;amplitude;cycle;samples".
        TreeNode sweep = LastSweep();
        const Puls::TraceRec* t = Puls::trace(Tree::firstChild(sweep));
        int32_t first = 0, points = 0;
        TreeNode stored = SineSpanOf(sweep, first, points);
        ASSERT_NE(stored, nullptr);
        TreeNode sine = Tree::firstChild(stored);
        TreeNode timing = StimSweep::TimingChannel(sine);
        ASSERT_TRUE(timing && Tree::childCount(timing) >= 2);
        const Stim::ChannelRec* c = Stim::chanRec(sine);
        const double drive =
            StimSweep::SegmentVoltage(1, stored, sine, Tree::childNode(timing, 2), c->holding) - c->lockInVRev;
        LockInReport("calibrationsource", QString("%1;%2;%3;%4;%5;%6").arg(first).arg(points).arg(drive, 0, 'g', 17)
                                             .arg(c->sineAmpl, 0, 'g', 17).arg(c->sineCycle / t->XInterval, 0, 'g', 17)
                                             .arg(StoredSampleTexts(Tree::firstChild(sweep)).join(",")));
    }
    ASSERT_NO_FATAL_FAILURE(ReopenTheLockInWindow(w, false));
    const LockInCalc::CalibrationRun& run = LockInCalc::Run();
    const LockInCalc::LockInCalState& cal = LockInCalc::CalState();
    LockInReport("calibrationEnded", QString("%1 %2 %3").arg(int(cal.CalValid)).arg(int(run.armedKind))
                                         .arg(int(run.externalRunning)));
    LockInReport("calibrationUsed", UsedCalibration());
    LockInReport("calibrated", Pair(p.IntPhase, p.IntAttenuation));
    LockInReport("runtime", Pair(cal.Phase, cal.Attenuation));
    LockInReport("manual", Pair(p.ManualPhaseShift, p.ManualAttenuation));
    ReportLockInTraces("calibration");
    if (::testing::Test::HasFatalFailure())
        return;
    // The next recording of the sequence is a normal series computed with the calibration.
    QString lines = ErrorLines();
    ASSERT_NO_FATAL_FAILURE(RecordTheSweep(editor, "Sine"));
    LockInReport("recordErrors", ErrorLinesSince(lines));
    LockInReport("used", UsedCalibration());
    {
        // What the series stored with its amplifier state for a later recomputation.
        TreeNode state = AmplifierStateOf(Tree::lastChild(PulsTree::LastGroup()));
        ASSERT_NE(state, nullptr);
        const auto* part = reinterpret_cast<const LockInCalc::AmpLockIn*>(&Amp::state(state)->LockIn);
        LockInReport("stored", QString("%1 %2 %3").arg(int(part->CalValid)).arg(part->CalPhase, 0, 'g', 17)
                                   .arg(part->CalAttenuation, 0, 'g', 17));
    }
    LockInReport("calibration", QString::number(int(p.Calibration)));
    TreeNode series = Tree::lastChild(PulsTree::LastGroup());
    LockInReport("currentKind", QString::number(Puls::trace(Tree::firstChild(Tree::firstChild(series)))->DataKind));
    ReportLockInTraces("recorded");
    if (::testing::Test::HasFatalFailure())
        return;
    // Everything marked, from the new series as the tree's current node; Real(Y), asked for
    // only now, shows that the sweep was computed again.
    ASSERT_NO_FATAL_FAILURE(MarkAllFromTheNewSeries(true));
    ASSERT_NO_FATAL_FAILURE(SwitchOnTheTrace(w, "LockIn_CreateRealY", [&] { return p.CreateRealY == 1; }));
    lines = ErrorLines();
    ASSERT_NO_FATAL_FAILURE(ComputeUntilTheTrace(w, 4, "recomputed"));
    LockInReport("computeErrors", ErrorLinesSince(lines));
    ReportLockInTraces("after");
    EndTheChild();
}

// A known cell on the simulated board: "Perform Measured Calibration" on a 10 MΩ resistor, the
// cell put in its place, one recording with the measured calibration, one with "Manual" and
// the measured values typed in, and one with "Calculated"; then, on the path with the least lag
// the Amplifier window and the editor offer, one with "Calculated" and one with "Manual" at 0
// degrees and 1. The cell answers as its continuous circuit; only it is set by the test.
constexpr double kCalibrationR = 10e6;
// 1 kHz at 10 µs: the cell's charging spikes (Rs Cm 50 to 100 µs) span many samples, so the
// sampled current is the continuous one and the held stimulus' images, 100 kHz away, are
// filtered out.
constexpr double kCellInterval = 1e-5;
// The sine starts from rest: until the path (the stimulus filter, the head stage, the 4-pole
// filter 2) has settled, the first block reads the resistor some 9 % high in Real(Y). The
// calibration averages every block it analyses, so the known cell leaves that block out, as a
// user does with "Skip Cycles", for the resistor and the cell alike.
constexpr int kCellSkipCycles = 2;
struct KnownCell {
    double rs, rm, cm;
};
constexpr KnownCell kKnownCells[] = {{10e6, 500e6, 5e-12}, {5e6, 1e9, 20e-12}, {2e6, 2e9, 30e-12}};

// The known cell's sequence recorded once more: what the recording added to the error log, the
// calibration it was computed with and its lock-in traces, under `prefix`.
void RecordTheCell(ProtEditor* editor, const QString& prefix)
{
    const QString lines = ErrorLines();
    ASSERT_NO_FATAL_FAILURE(RecordTheSweep(editor, "Sine"));
    LockInReport(prefix + "Errors", ErrorLinesSince(lines));
    LockInReport(prefix + "Used", UsedCalibration());
    ReportLockInTraces(qPrintable(prefix));
}

// The current the last series recorded over its sine segment: "first;points;samples".
void ReportSineCurrent(const QString& key)
{
    TreeNode sweep = LastSweep();
    ASSERT_NE(sweep, nullptr);
    int32_t first = 0, points = 0;
    ASSERT_NE(SineSpanOf(sweep, first, points), nullptr);
    LockInReport(key, QString("%1;%2;%3").arg(first).arg(points).arg(StoredSampleTexts(Tree::firstChild(sweep)).join(",")));
}


// The lock-in sequence of a sine of `period` with a sample interval shorter than any board takes
// typed into the editor, which keeps the shortest it allows for the sequence's channels. Its
// name, once the pool holds it at that interval (the name may already be there from an earlier
// edit), empty on a failure (said). The interval is reported as "fastInterval".
QByteArray EditAtTheShortestSampleInterval(double period, std::initializer_list<int> kinds)
{
    gSinePeriod = period;
    const QByteArray name = EditInTheEditor(0, kCycles, kinds, 2, false, "0.1u");
    if (name.isEmpty())
        return {};
    double interval = 0;
    const bool pooled = WaitFor([&] {
        return OnCore([&] {
            StimPool* pool = StimPool::current.data();
            for (int i = 1; pool && i <= pool->rootChildCount(); ++i)
                if (Tree::nodeLabel(pool->rootChild(i)) == name)
                    interval = Stim::seqRec(pool->rootChild(i))->sampleInterval;
        }, 2000) && interval > 0 && interval < gSequenceInterval;
    });
    EXPECT_TRUE(pooled) << "the pool's sequence kept the interval " << interval;
    LockInReport("fastInterval", QString::number(interval, 'g', 17));
    return pooled ? name : QByteArray();
}

void KnownCellChild(const KnownCell& known)
{
    LockIn* w = nullptr;
    gSequenceInterval = kCellInterval;
    gSkipCycles = kCellSkipCycles;
    StartSineDC("knowncell.dat", "Measured", LockInCalc::Measured, w, true);
    if (!w)
        return;
    const LockInCalc::LockInRecord& p = LockInCalc::Params();
    const CalibrationAnswers* asked = nullptr;
    const QByteArray sequence = PerformMeasuredCalibration(w, {1, 2, 3, 4, 5, 6}, asked);
    ASSERT_FALSE(sequence.isEmpty());
    ASSERT_TRUE(WaitFor([asked] { return asked->underWay && !QApplication::activeModalWidget(); }, 20000));
    ProtEditor* editor = LoadSweepProtocol("knowncell", "Sine", sequence);
    ASSERT_NE(editor, nullptr);
    // The calibration series on the resistor; its end closes the window it was started from.
    ASSERT_NO_FATAL_FAILURE(RecordTheSweep(editor, "Sine"));
    ASSERT_TRUE(WaitFor([] { return !Shown("LockIn"); })) << "the ended calibration left its window open";
    const LockInCalc::LockInCalState& cal = LockInCalc::CalState();
    LockInReport("calibrated", QString("%1 %2").arg(int(cal.CalValid)).arg(Pair(p.IntPhase, p.IntAttenuation)));
    {
        const KorvState& k = KorvStorage::WorkingState();
        LockInReport("filters", QString("f1 %1 f2 %2 kind %3; cfast %4 %5 tau %6; cslow %7 range %8 gseries %9; leak %10")
                                    .arg(int(k.Filter1)).arg(k.Filter2Bandwidth, 0, 'g', 9).arg(int(k.Filter2Kind))
                                    .arg(k.CFast1).arg(k.CFast2).arg(k.CFastTau).arg(k.CSlow).arg(int(k.CSlowRange))
                                    .arg(k.GSeries).arg(k.GLeak));
    }
    // The cell in the resistor's place, recorded with the measured calibration.
    SimKorvAmplifier::Cell cell;
    cell.seriesR = known.rs;
    cell.membraneR = known.rm;
    cell.membraneC = known.cm;
    legacy::Amplifier::SimulatedAmplifier()->setCell(cell);
    ASSERT_NO_FATAL_FAILURE(RecordTheCell(editor, "measured"));
    ReportSineCurrent("measuredRaw");
    // "Manual" in the reopened window, the phase shift and attenuation typed as the measured
    // calibration found them: the same numbers mean the same correction in either kind.
    const double usedPhase = p.TotPhaseShift, usedAttenuation = p.TotAttenuation;
    ASSERT_NO_FATAL_FAILURE(ReopenTheLockInWindow(w, true));
    auto* calib = w->findChild<ListBox*>("LockIn_LockInMCalib");
    ASSERT_NE(calib, nullptr);
    ASSERT_NO_FATAL_FAILURE(PickTheCalibration(calib, "Manual", LockInCalc::Manual));
    auto* shift = w->findChild<DragBox*>("LockIn_LockInPS");
    auto* attenuation = w->findChild<DragBox*>("LockIn_LockInAtt");
    ASSERT_TRUE(shift && attenuation);
    ASSERT_TRUE(WaitFor([&] { return shift->isEnabled() && attenuation->isEnabled(); }));
    TypeAsUser(shift, QString::number(usedPhase, 'f', 2));
    ASSERT_TRUE(WaitFor([&] { return std::fabs(p.ManualPhaseShift - usedPhase) < 0.006; })) << p.ManualPhaseShift;
    TypeAsUser(attenuation, QString::number(usedAttenuation, 'f', 7));
    ASSERT_TRUE(WaitFor([&] { return std::fabs(p.ManualAttenuation - usedAttenuation) < 1e-6; }))
        << p.ManualAttenuation;
    ASSERT_NO_FATAL_FAILURE(RecordTheCell(editor, "manual"));
    ReportSineCurrent("manualRaw");
    // "Calculated" with no manual share (0 and 1 typed first): the amplifier's estimate of the
    // same path.
    TypeAsUser(shift, QStringLiteral("0"));
    ASSERT_TRUE(WaitFor([&] { return p.ManualPhaseShift == 0; })) << p.ManualPhaseShift;
    TypeAsUser(attenuation, QStringLiteral("1"));
    ASSERT_TRUE(WaitFor([&] { return p.ManualAttenuation == 1; })) << p.ManualAttenuation;
    ASSERT_NO_FATAL_FAILURE(PickTheCalibration(calib, "Calculated", LockInCalc::Calculated));
    ASSERT_NO_FATAL_FAILURE(RecordTheCell(editor, "calculated"));
    // The path with the least lag a user can set, and the same cell recorded on it with
    // "Calculated", then with "Manual" at 0 degrees and 1: the estimate has no filter 2 to trim
    // there, and what lag is left is the sampling's own.
    ASSERT_NO_FATAL_FAILURE(PickThePathWithTheLeastLag());
    {
        const KorvState& k = KorvStorage::WorkingState();
        LockInReport("fastFilters", QString("f1 %1 f2 kind %2 stim %3").arg(int(k.Filter1)).arg(int(k.Filter2Kind))
                                        .arg(int(k.StimFilter)));
    }
    const QByteArray fast = EditAtTheShortestSampleInterval(kCycle * kCellInterval, {1, 2, 3, 4, 5, 6});
    ASSERT_FALSE(fast.isEmpty());
    ProtEditor* fastEditor = LoadSweepProtocol("fastcell", "Sine", fast);
    ASSERT_NE(fastEditor, nullptr);
    ASSERT_NO_FATAL_FAILURE(RecordTheCell(fastEditor, "fastCalculated"));
    ReportSineCurrent("fastCalculatedRaw");
    ASSERT_NO_FATAL_FAILURE(PickTheCalibration(calib, "Manual", LockInCalc::Manual));
    ASSERT_NO_FATAL_FAILURE(RecordTheCell(fastEditor, "fastManual"));
    EndTheChild();
}

// Cells no other test uses, on the default path at the frequencies a user picks from the
// slowest to beyond filter 2's corner: at each, "Perform Measured Calibration" on the 10 MΩ
// resistor, the cell recorded with it, then with "Manual" and the values it used typed in, then
// with "Calculated" (refused, its box answered, near and beyond the corner). Then a calibration
// at 2.5 kHz on a 1 MΩ resistor, whose current the holding drives to the input's rail: refused,
// and a "Measured" recording at 2.5 kHz after it is refused too (the frequency box), never
// computed with another frequency's values. With `responses`, then, each other response of
// filter 2 the Amplifier window offers, picked there, and at each frequency a measured
// calibration and the cell recorded with it and with "Calculated".
constexpr double kPathFrequencies[] = {200, 1000, 2500, 4000, 5000, 10000};
constexpr KnownCell kPathCells[] = {{3e6, 300e6, 50e-12}, {20e6, 5e9, 2e-12}};
// Each response with the fraction of filter 2's corner from which "Calculated" is refused (the
// steep Butterworth response turns its phase by a degree from half its corner on, for the 1.5 %
// its DAC may miss the corner by; a bypassed filter has no corner).
struct Filter2Response {
    const char* text;
    int kind;
    double refusedFrom;
};
constexpr double kBesselRefusedFrom = 0.9;
constexpr Filter2Response kOtherResponses[] = {{"I_Butterworth", 1, 0.5}, {"Bypass", 2, HUGE_VAL}};

void DefaultPathCellChild(const KnownCell& known, bool responses)
{
    LockIn* w = nullptr;
    gSequenceInterval = kCellInterval;
    gSkipCycles = kCellSkipCycles;
    StartSineDC("pathcell.dat", "Measured", LockInCalc::Measured, w, true);
    if (!w)
        return;
    const LockInCalc::LockInRecord& p = LockInCalc::Params();
    SimKorvAmplifier::Cell cell;
    cell.seriesR = known.rs;
    cell.membraneR = known.rm;
    cell.membraneC = known.cm;
    // The manual share of every kind typed as a user types it, until the core holds it.
    auto typeManual = [&](double phase, double attenuation) {
        auto* shift = w->findChild<DragBox*>("LockIn_LockInPS");
        auto* att = w->findChild<DragBox*>("LockIn_LockInAtt");
        ASSERT_TRUE(shift && att);
        ASSERT_TRUE(WaitFor([&] { return shift->isEnabled() && att->isEnabled(); }));
        TypeAsUser(shift, QString::number(phase, 'f', 2));
        ASSERT_TRUE(WaitFor([&] { return std::fabs(p.ManualPhaseShift - phase) < 0.006; })) << p.ManualPhaseShift;
        TypeAsUser(att, QString::number(attenuation, 'f', 7));
        ASSERT_TRUE(WaitFor([&] { return std::fabs(p.ManualAttenuation - attenuation) < 1e-6; }))
            << p.ManualAttenuation;
    };
    auto calibrate = [&](double f, double resistor, const QString& tag, ProtEditor*& editor) {
        gSinePeriod = 1.0 / f;
        // Twenty samples a cycle at least, as one who measures at 10 kHz samples.
        gSequenceInterval = std::min(kCellInterval, 0.05 / f);
        // The cell settles from the holding to the segment's voltage with Cm (Rs || Rm), up to
        // 150 us here: whatever the frequency, 2 ms of the sine or more are skipped, as a user
        // would, and 10 cycles analysed (whole blocks of two).
        gSkipCycles = std::max(kCellSkipCycles, 2 * int(std::ceil(1e-3 * f)));
        gSineCycles = gSkipCycles + kCycles;
        SimKorvAmplifier::Cell r;
        r.pipetteR = resistor;
        legacy::Amplifier::SimulatedAmplifier()->setCell(r);
        const CalibrationAnswers* asked = nullptr;
        const QByteArray sequence = PerformMeasuredCalibration(w, {1, 2, 3, 4, 5, 6}, asked);
        ASSERT_FALSE(sequence.isEmpty());
        ASSERT_TRUE(WaitFor([asked] { return asked->underWay && !QApplication::activeModalWidget(); }, 20000));
        editor = LoadSweepProtocol(qPrintable("pathcell" + tag), "Sine", sequence);
        ASSERT_NE(editor, nullptr);
        const QString lines = ErrorLines();
        ASSERT_NO_FATAL_FAILURE(RecordTheSweep(editor, "Sine"));
        LockInReport("calibrationErrors" + tag, ErrorLinesSince(lines));
        // One step of the converter in the recorded current, for the response's size.
        ReportSineCurrent("calibrationRaw" + tag);
        TreeNode sweep = LastSweep();
        for (int i = 1; sweep && i <= Tree::childCount(sweep); ++i)
            if (Puls::trace(Tree::childNode(sweep, i))->DataKind & Puls::KindCurrentMon)
                LockInReport("calibrationStep" + tag,
                             QString::number(Puls::trace(Tree::childNode(sweep, i))->DataFactor, 'g', 9));
        LockInReport("calibrated" + tag, QString("%1 %2").arg(int(LockInCalc::CalState().CalValid))
                                             .arg(Pair(p.IntPhase, p.IntAttenuation)));
    };
    auto* calib = w->findChild<ListBox*>("LockIn_LockInMCalib");
    ASSERT_NE(calib, nullptr);
    // The cell recorded with "Calculated"; near and beyond filter 2's corner the estimate says
    // why it is refused, in a box answered as a user does.
    auto recordCalculated = [&](ProtEditor* editor, double f, const QString& tag) {
        ASSERT_NO_FATAL_FAILURE(PickTheCalibration(calib, "Calculated", LockInCalc::Calculated));
        // The refusal's box answered "OK" as a user does, its text kept; one answerer waits for
        // it at a time.
        static QString refusal;
        refusal.clear();
        const QString key = QStringLiteral("The Calculated Calibration cannot be used at");
        if (!Answerer::Awaits(key))
            new Answerer([key](QWidget* box) {
                auto* m = qobject_cast<QMessageBox*>(box);
                if (!m || !m->text().contains(key))
                    return false;
                refusal = m->text();
                return ClickButton(m, QStringLiteral("OK"));
            }, key);
        ASSERT_NO_FATAL_FAILURE(RecordTheCell(editor, "calculated" + tag));
        ASSERT_TRUE(WaitFor([] { return !PState::Running() && !PState::Acquiring() && !PState::Executing(); }));
        LockInReport("calculatedRefused" + tag, refusal);
        // Filter 2 as the series stored it, which the estimate takes.
        TreeNode state = AmplifierStateOf(Tree::lastChild(PulsTree::LastGroup()));
        ASSERT_NE(state, nullptr);
        KorvState k{};
        ASSERT_TRUE(AmplRecord::ReadRecord(Amp::state(state)->AmplBlock, Amp::kAmplBlockSize, k, false));
        LockInReport("corner" + tag, QString::number(k.Filter2Frequency, 'g', 9));
        LockInReport("response" + tag, QString::number(int(k.Filter2Kind)));
        LockInReport("stageCorner" + tag, QString::number(LockInAmpl::EstimateStageCorner(k, k.LetterClass), 'g', 9));
    };
    for (const double f : kPathFrequencies) {
        const QString tag = QString::number(int(f));
        ProtEditor* editor = nullptr;
        ASSERT_NO_FATAL_FAILURE(calibrate(f, kCalibrationR, tag, editor));
        // The calibration's end closes the window; the cell is recorded with what it measured.
        ASSERT_TRUE(WaitFor([] { return !Shown("LockIn"); })) << "the ended calibration left its window open";
        legacy::Amplifier::SimulatedAmplifier()->setCell(cell);
        ASSERT_NO_FATAL_FAILURE(RecordTheCell(editor, "measured" + tag));
        const double usedPhase = p.TotPhaseShift, usedAttenuation = p.TotAttenuation;
        ASSERT_NO_FATAL_FAILURE(ReopenTheLockInWindow(w, true));
        calib = w->findChild<ListBox*>("LockIn_LockInMCalib");
        ASSERT_NE(calib, nullptr);
        ASSERT_NO_FATAL_FAILURE(PickTheCalibration(calib, "Manual", LockInCalc::Manual));
        ASSERT_NO_FATAL_FAILURE(typeManual(usedPhase, usedAttenuation));
        ASSERT_NO_FATAL_FAILURE(RecordTheCell(editor, "manual" + tag));
        ASSERT_NO_FATAL_FAILURE(typeManual(0, 1));
        ASSERT_NO_FATAL_FAILURE(recordCalculated(editor, f, tag));
        ASSERT_NO_FATAL_FAILURE(PickTheCalibration(calib, "Measured", LockInCalc::Measured));
    }
    // The refused calibration and the "Measured" recording of its frequency after it.
    ProtEditor* editor = nullptr;
    ASSERT_NO_FATAL_FAILURE(calibrate(2500, 1e6, "Refused", editor));
    if (!Shown("LockIn")) {
        ASSERT_NO_FATAL_FAILURE(ReopenTheLockInWindow(w, true));
    }
    legacy::Amplifier::SimulatedAmplifier()->setCell(cell);
    static bool box = false, refused = false;
    Answer(QStringLiteral("LockIn ERROR in Sine Frequency."), QStringLiteral("OK"), &box);
    Answer(QStringLiteral("SetupSeries - illegal LockIn parameters."), QStringLiteral("OK"), &refused);
    const int before = SeriesInTree();
    RunProtocolToEnd(editor->findProtocol("Sine"), 60000);
    ASSERT_TRUE(WaitFor([] { return !PState::Running() && !PState::Acquiring() && !PState::Executing(); }));
    ASSERT_TRUE(WaitFor([] { return box && refused; }, 10000)) << box << refused;
    LockInReport("refusedSeries", QString::number(SeriesInTree() - before));
    for (const Filter2Response& r : kOtherResponses) {
        if (!responses)
            break;
        ASSERT_NO_FATAL_FAILURE(PickTheFilter2Response(r.text, r.kind));
        if (!Shown("LockIn")) {
            ASSERT_NO_FATAL_FAILURE(ReopenTheLockInWindow(w, true));
        }
        calib = w->findChild<ListBox*>("LockIn_LockInMCalib");
        ASSERT_NE(calib, nullptr);
        ASSERT_NO_FATAL_FAILURE(PickTheCalibration(calib, "Measured", LockInCalc::Measured));
        for (const double f : kPathFrequencies) {
            const QString tag = QString(r.text) + QString::number(int(f));
            ProtEditor* responseEditor = nullptr;
            const QString lines = ErrorLines();
            ASSERT_NO_FATAL_FAILURE(calibrate(f, kCalibrationR, tag, responseEditor));
            legacy::Amplifier::SimulatedAmplifier()->setCell(cell);
            // A refused calibration leaves its frequency without one: no "Measured" recording.
            if (!ErrorLinesSince(lines).contains("not successful")) {
                ASSERT_TRUE(WaitFor([] { return !Shown("LockIn"); })) << "the ended calibration left its window open";
                ASSERT_NO_FATAL_FAILURE(RecordTheCell(responseEditor, "measured" + tag));
            }
            if (!Shown("LockIn")) {
                ASSERT_NO_FATAL_FAILURE(ReopenTheLockInWindow(w, true));
            }
            calib = w->findChild<ListBox*>("LockIn_LockInMCalib");
            ASSERT_NE(calib, nullptr);
            ASSERT_NO_FATAL_FAILURE(recordCalculated(responseEditor, f, tag));
            ASSERT_NO_FATAL_FAILURE(PickTheCalibration(calib, "Measured", LockInCalc::Measured));
        }
    }
    EndTheChild();
}

// "Piecewise Linear" over three recordings of one sequence with C-slow compensation on. The
// first series computes the PL phase from its own C-slow and G-series; the second, recorded
// with another C-slow value, takes the phase the first left; after "Compute" the third computes
// it again from its own values, and only the phase, and its end closes the window.
void PiecewiseLinearChild()
{
    LockIn* w = StartManualOnTheFirstTraceSlot("pl.dat");
    if (!w)
        return;
    const LockInCalc::LockInRecord& p = LockInCalc::Params();
    auto* mode = w->findChild<ListBox*>("LockIn_LockInMode");
    ASSERT_NE(mode, nullptr);
    ChooseEntry(mode, mode->findText("Piecewise Linear"));
    ASSERT_TRUE(WaitFor([&] { return p.LMode == LockInCalc::PiecewiseLinear; })) << int(p.LMode);
    QWidget* amplifier = Window("Amplifier");
    auto* range = amplifier ? amplifier->findChild<ListBox*>("Amplifier_CSlowRange") : nullptr;
    auto* cslow = amplifier ? amplifier->findChild<DragBox*>("Amplifier_CSlow") : nullptr;
    ASSERT_TRUE(range && cslow);
    ChooseEntry(range, 1);
    ASSERT_TRUE(WaitFor([] { return KorvStorage::WorkingState().CSlowRange != 0; })) << range->count();
    // The "Compute" button takes the calibration sequence, which is also the one recorded.
    const QByteArray sequence = NameTheCalibrationSequence(w);
    ASSERT_FALSE(sequence.isEmpty());
    ProtEditor* editor = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadForDemoData(editor, "pl", "Sine", sequence));
    // The PL phase after the series, what its amplifier state stored, and the values a PL
    // phase is computed from: the recorded current's C-slow and G-series, the amplifier's
    // compensation conductance and the sine period.
    auto report = [](const QString& prefix) {
        TreeNode last = Tree::lastChild(PulsTree::LastGroup());
        const Puls::TraceRec* current = Puls::trace(Tree::firstChild(Tree::firstChild(last)));
        TreeNode state = AmplifierStateOf(last);
        ASSERT_NE(state, nullptr);
        const auto* part = reinterpret_cast<const LockInCalc::AmpLockIn*>(&Amp::state(state)->LockIn);
        KorvState r{};
        ASSERT_TRUE(AmplRecord::ReadRecord(Amp::state(state)->AmplBlock, Amp::kAmplBlockSize, r, false));
        TreeNode stored = StimBndl::Sequence(Puls::sweep(Tree::firstChild(last))->StimCount);
        ASSERT_NE(stored, nullptr);
        LockInReport(prefix + "phase", QString::number(LockInCalc::PLPhaseValue(), 'g', 17));
        LockInReport(prefix + "stored", QString("%1 %2").arg(int(part->PLValid)).arg(part->PLPhase, 0, 'g', 17));
        LockInReport(prefix + "cell", QString("%1 %2 %3 %4").arg(current->CSlow, 0, 'g', 17)
                                          .arg(current->GSeries, 0, 'g', 17).arg(r.ControlValueD, 0, 'g', 17)
                                          .arg(LockInTraces::SinePeriod(Tree::firstChild(stored)), 0, 'g', 17));
        LockInReport(prefix + "state", QString("%1 %2").arg(int(LockInCalc::Run().plState))
                                           .arg(int(LockInCalc::Run().armedKind)));
    };
    QString lines = ErrorLines();
    ASSERT_NO_FATAL_FAILURE(RecordTheSweep(editor, "Sine"));
    LockInReport("firstErrors", ErrorLinesSince(lines));
    report("first");
    ReportLockInTraces("first");
    // Another C-slow value, typed into the Amplifier window.
    const double before = KorvStorage::WorkingState().CSlow;
    auto* edit = cslow->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, before > 15e-12 ? "8p" : "22p");
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([before] { return KorvStorage::WorkingState().CSlow != before; }))
        << "the C-slow stayed " << before;
    lines = ErrorLines();
    ASSERT_NO_FATAL_FAILURE(RecordTheSweep(editor, "Sine"));
    LockInReport("secondErrors", ErrorLinesSince(lines));
    report("second");
    // "Compute" arms a PL-phase computation for the next series.
    auto* compute = w->findChild<QToolButton*>("LockIn_LockInComp");
    ASSERT_NE(compute, nullptr);
    ASSERT_TRUE(WaitFor([compute] { return compute->isEnabled(); }));
    QTest::mouseClick(compute, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([] { return LockInCalc::Run().armedKind == 2 && LockInCalc::Run().plState == 1; }));
    LockInReport("shownBefore", QString::number(Shown("LockIn")));
    lines = ErrorLines();
    ASSERT_NO_FATAL_FAILURE(RecordTheSweep(editor, "Sine"));
    LockInReport("closedAtEnd", QString::number(WaitFor([] { return !Shown("LockIn"); })));
    LockInReport("thirdErrors", ErrorLinesSince(lines));
    report("third");
    EndTheChild();
}

} // namespace

// "Duplicate" with Checking on, on a sequence whose sine segment lasts no whole number of
// lock-in periods: the check of the copy asks, the user answers, the editor goes on, and the
// adjusted copy it pooled records.
void DuplicateChild()
{
    ASSERT_NO_FATAL_FAILURE(StartWithTheLockInOn());
    const QByteArray name = EditInTheEditor();
    ASSERT_FALSE(name.isEmpty());
    auto* editor = qobject_cast<StimEdit*>(Window("StimEdit"));
    ASSERT_NE(editor, nullptr);
    const StimEditForm& f = editor->form();
    ASSERT_TRUE(f.StimEdit_Checking->isChecked());
    // The sine segment of the sequence shown now lasts ten and a half cycles.
    TreeNode shown = editor->workTreeOf()->rootChild(1);
    ASSERT_NE(shown, nullptr);
    Stim::SegmentRec* sine = Stim::segRec(Tree::childNode(Tree::childNode(shown, 1), 2));
    sine->duration = (kCycles + 0.5) * kCycle * kInterval;
    int before = 0;
    ASSERT_TRUE(OnCore([&] { before = StimPool::current->rootChildCount(); }));
    // The user works in the editor, so it is the active window when "Duplicate" is pressed: the
    // question then takes the activation from it while the check that asks still holds the
    // editor's work lock, and the editor's deactivation hands its sequence to the core.
    editor->activateWindow();
    QApplication::setActiveWindow(editor->window());
    LockInReport("editorActive",
                 QString::number(WaitFor([editor] { return QApplication::activeWindow() == editor->window(); })));
    static bool asked = false;
    Answer("Segment Duration is not an integer multiple of the sine cycle", "Adjust it", &asked);
    QTest::mouseClick(f.StimEdit_DuplSequence, Qt::LeftButton);
    LockInReport("asked", QString::number(WaitFor([] { return asked; })));
    // The editor and the core go on: the copy reaches the pool and the core answers.
    int after = 0;
    const bool pooled = WaitFor([&] {
        return OnCore([&] { after = StimPool::current->rootChildCount(); }, 2000) && after == before + 1;
    });
    LockInReport("pooled", QString::number(pooled));
    LockInReport("responds", QString::number(CoreCaughtUp() && !QApplication::activeModalWidget()));
    // What the editor shows of the copy after the answer is what the pool holds: its sine
    // segment adjusted to whole blocks of the lock-in's cycles.
    double shownDuration = 0, pooledDuration = -1;
    {
        TreeNode copy = editor->workTreeOf()->rootChild(1);
        shownDuration = Stim::segRec(Tree::childNode(Tree::childNode(copy, 1), 2))->duration;
    }
    WaitFor([&] {
        return OnCore([&] {
            TreeNode copy = StimPool::current->rootChild(StimPool::current->rootChildCount());
            pooledDuration = Stim::segRec(Tree::childNode(Tree::childNode(copy, 1), 2))->duration;
        }, 2000) && pooledDuration == shownDuration;
    });
    LockInReport("durations", QString("%1 %2 %3").arg(shownDuration / (kCycle * kInterval), 0, 'g', 9)
                                  .arg(pooledDuration / (kCycle * kInterval), 0, 'g', 9).arg(2));
    // The adjusted copy recorded by a protocol, as the user records what the editor shows: the
    // program takes it, and the recorded sweep's sequence holds the adjusted sine.
    QByteArray copyName;
    ASSERT_TRUE(OnCore([&] {
        copyName = RecordingRunKit::SequenceName(StimPool::current->rootChild(StimPool::current->rootChildCount())).toLatin1();
    }));
    ProtEditor* protocols = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadForDemoData(protocols, "duplicate", "Copy", copyName));
    const QString lines = ErrorLines();
    const int series = SeriesInTree();
    bool started = false;
    const bool ended = RunProtocolToEnd(protocols->findProtocol("Copy"), 60000, &started);
    const bool recorded = ended && started && WaitFor([series] { return SeriesInTree() > series; }, 5000);
    LockInReport("copyRecorded", QString::number(recorded));
    ASSERT_TRUE(WaitFor([] { return !PState::Running() && !PState::Acquiring(); }));
    LockInReport("copyErrors", ErrorLinesSince(lines));
    if (recorded) {
        TreeNode stored = StimBndl::Sequence(Puls::sweep(LastSweep())->StimCount);
        ASSERT_NE(stored, nullptr);
        const double recordedDuration = Stim::segRec(Tree::childNode(Tree::childNode(stored, 1), 2))->duration;
        LockInReport("recordedCycles", QString::number(recordedDuration / (kCycle * kInterval), 'g', 9));
    }
    // The lock-in is switched off for the next start, where the user switches it on again.
    auto* list = Window("Configuration") ? Window("Configuration")->findChild<ListBox*>("Configuration_LockIn") : nullptr;
    ASSERT_NE(list, nullptr);
    // The editor's check of the shown sequence no longer finds the lock-in and says so.
    static bool told = false;
    Answer("is not set in LINK channel", "OK", &told);
    ChooseEntry(list, list->findText("Off"));
    ASSERT_TRUE(WaitFor([] { return !Settings::values().lockInOn; }));
    LockInReport("done", "1");
}

// A later start on the settings the first life kept.
void StartAgainChild()
{
    CreateTheDataFileWhenAsked();
    AnswerFileDialog(LockInDir() + "/again.dat");
    ASSERT_TRUE(WaitFor([] { return Shown("Control") || Shown("Startup"); }));
    if (!Shown("Control")) {
        auto* startup = qobject_cast<Startup*>(Window("Startup"));
        ASSERT_NE(startup, nullptr);
        if (!startup->virtualBox->isChecked())
            startup->virtualBox->click();
        QTest::mouseClick(startup->continueButton, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([] { return Shown("Control"); })) << "the program did not start";
    }
    ASSERT_TRUE(CoreCaughtUp());
    // The block was read at the start; switched on, the lock-in says what it found.
    SwitchLockInOn();
    if (::testing::Test::HasFatalFailure())
        return;
    WaitFor([] { return ErrorLines().contains("LockIn: settings block"); });
    const LockInCalc::LockInRecord p = LockInCalc::Params();
    LockInReport("manualAttenuation", QString::number(p.ManualAttenuation, 'g', 17));
    LockInReport("yRangeCM", QString::number(p.YRange_CM, 'g', 17));
    LockInReport("errors", ErrorLines());
    LockInReport("done", "1");
}

TEST(LockInWindowRun, DISABLED_DuplicateAnUnevenSine)
{
    RunProgram([] { DuplicateChild(); });
}

TEST(LockInWindowRun, DISABLED_StartAgain)
{
    // The first life ran without hardware: the hardware the settings name is not there.
    static bool noBoard = false;
    Answer("initialization failed", "Run Without Hardware", &noBoard);
    RunProgram([] { StartAgainChild(); });
}

TEST(LockInWindowProgram, DuplicateAsksAndGoesOnAndADamagedBlockGivesTheDefaultsAtTheNextStart)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    QProcessEnvironment extra;
    extra.insert("QG_LOCKIN_DIR", dir.path());
    // The child ends in a few seconds; one that freezes on the question is killed well before
    // the test's own limit, so the failure is reported here.
    const Child first = RunChild("LockInWindowRun.DISABLED_DuplicateAnUnevenSine", home.path(), extra, 60000);
    ASSERT_NE(first.exitCode, -3) << "the program froze on \"Duplicate\": " << first.output.toStdString();
    ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();
    std::map<QString, QString> r = ReadReport(dir.path());
    ASSERT_EQ(r["done"], "1") << first.output.toStdString();
    ASSERT_EQ(r["editorActive"], "1") << "the editor was not the active window";
    EXPECT_EQ(r["asked"], "1") << "the copy's check did not ask";
    EXPECT_EQ(r["pooled"], "1") << "the copy did not reach the pool";
    EXPECT_EQ(r["responds"], "1") << "the program stopped answering";
    {
        // Shown and pooled copy in sine cycles, and the cycles a block averages.
        const QStringList d = r["durations"].split(" ");
        ASSERT_EQ(d.size(), 3) << r["durations"].toStdString();
        EXPECT_EQ(d[0], d[1]) << "the pool kept another copy than the editor shows";
        const double cycles = d[1].toDouble(), block = d[2].toDouble();
        EXPECT_NEAR(std::remainder(cycles, block), 0, 1e-6) << "the pool's copy was not adjusted: " << cycles;
    }
    // The adjusted copy records, and what is recorded is the adjusted sine.
    EXPECT_EQ(r["copyRecorded"], "1") << r["copyErrors"].toStdString();
    EXPECT_FALSE(r["copyErrors"].contains("not found or invalid")) << r["copyErrors"].toStdString();
    EXPECT_EQ(r["recordedCycles"], r["durations"].section(' ', 1, 1));

    // The kept lock-in block, damaged: a manual attenuation of 0 and a CM range of 0.
    const QString file = r["settingsFile"];
    ASSERT_FALSE(file.isEmpty());
    {
        QSettings s(file, QSettings::IniFormat);
        // The program keeps its values in the section named as the file.
        s.beginGroup(QFileInfo(file).completeBaseName());
        QByteArray block = s.value("LockInParams_Setup").toByteArray();
        ASSERT_EQ(block.size(), int(LockInCalc::kBlockSize)) << file.toStdString();
        const double zero = 0;
        const QByteArray zeroBytes(reinterpret_cast<const char*>(&zero), int(sizeof zero));
        block.replace(int(offsetof(LockInCalc::LockInRecord, ManualAttenuation)), zeroBytes.size(), zeroBytes);
        block.replace(int(offsetof(LockInCalc::LockInRecord, YRange_CM)), zeroBytes.size(), zeroBytes);
        s.setValue("LockInParams_Setup", block);
        s.sync();
        ASSERT_EQ(s.status(), QSettings::NoError);
    }
    QFile::remove(dir.path() + "/report.txt");
    const Child second = RunChild("LockInWindowRun.DISABLED_StartAgain", home.path(), extra, 120000);
    ASSERT_EQ(second.exitCode, 0) << second.output.toStdString();
    r = ReadReport(dir.path());
    ASSERT_EQ(r["done"], "1") << second.output.toStdString();
    EXPECT_EQ(r["manualAttenuation"], "1");
    EXPECT_EQ(r["yRangeCM"], QString::number(4e-11, 'g', 17));
    EXPECT_TRUE(r["errors"].contains("LockIn: settings block damaged, defaults are used.")) << r["errors"].toStdString();
}

TEST(LockInWindowRun, DISABLED_RecalculateARecordedSweep)
{
    RunProgram([] { RecalculateChild(); });
}

TEST(LockInWindowProgram, ComputeLockInOfMarkedTargetsCreatesTheFlaggedTraces)
{
    const LockInChildRun run("LockInWindowRun.DISABLED_RecalculateARecordedSweep", 200000);
    ASSERT_TRUE(run.ok()) << run.output();
    auto get = [&run](const QString& key) { return run.get(key); };
    EXPECT_EQ(get("recordErrors"), "");
    // The recorded sweep's own CM trace was computed before it was stored, as the
    // recalculation computes it again.
    EXPECT_EQ(get("recordedcount"), "1");
    {
        const QStringList recorded = get("recordedpoints1").split(","), again = get("afterpoints1").split(",");
        ASSERT_EQ(recorded.size(), (2 + kCycles) / 2) << get("recordedpoints1").toStdString();
        ASSERT_EQ(again.size(), recorded.size()) << get("afterpoints1").toStdString();
        for (int k = 1; k < recorded.size(); ++k) {
            const double x = recorded[k].toDouble(), y = again[k].toDouble();
            EXPECT_TRUE(std::isfinite(x) && x != 0) << k << ": " << recorded[k].toStdString();
            EXPECT_NEAR(x, y, 1e-5 * std::fabs(y)) << k;
        }
    }
    EXPECT_EQ(get("computed"), "1") << get("computeErrors").toStdString();
    EXPECT_EQ(get("computeErrors"), "");
    // Real(Y), CM and GS: the flagged kinds, one point per block of two 10 ms cycles.
    const double interval = 2 * kCycle * kInterval;
    for (int kind : {4, 1, 3}) {
        SCOPED_TRACE(kind);
        const QStringList f = get(QString("afterkind%1").arg(kind)).split(";");
        ASSERT_EQ(f.size(), 3) << get(QString("afterkind%1").arg(kind)).toStdString();
        EXPECT_TRUE(f[0].startsWith(QString::fromLatin1(LockInTraces::KindLabel(kind)))) << f[0].toStdString();
        EXPECT_GE(f[1].toInt(), (2 + kCycles) / 2);
        EXPECT_NEAR(f[2].toDouble(), interval, 1e-12);
    }
    EXPECT_EQ(get("afterkind5"), "") << "Imag(Y) was not asked for";
    EXPECT_EQ(get("seriesComputed"), "1");
    EXPECT_EQ(get("seriesNotes"), "1");
    EXPECT_EQ(get("seriescount"), "4");
    EXPECT_EQ(get("seriespoints4"), get("afterpoints4"));
    EXPECT_TRUE(get("serieskind5").startsWith("Imag(Y)")) << get("serieskind5").toStdString();
    // The board answers the voltage with a current in phase: Real(Y) is one conductance over
    // the sine's blocks, and the block of the constant segment before it is no number.
    const QStringList realY = get("afterpoints4").split(",");
    ASSERT_EQ(realY.size(), (2 + kCycles) / 2) << get("afterpoints4").toStdString();
    EXPECT_TRUE(std::isnan(realY[0].toDouble()) || realY[0] == "nan") << realY[0].toStdString();
    const double g = realY[1].toDouble();
    EXPECT_TRUE(std::isfinite(g) && g != 0) << realY[1].toStdString();
    for (int k = 2; k < realY.size(); ++k)
        EXPECT_NEAR(realY[k].toDouble(), g, 1e-3 * std::fabs(g)) << k;
}

TEST(LockInWindowRun, DISABLED_ConfigureTheLockIn)
{
    RunProgram([] { LockInChild(); });
}

TEST(LockInWindowProgram, TheOptionShowsTheLockInWindowWhoseControlsSetTheLockIn)
{
    const LockInChildRun run("LockInWindowRun.DISABLED_ConfigureTheLockIn", 120000);
    ASSERT_TRUE(run.ok()) << run.output();
    auto get = [&run](const char* key) { return run.get(key); };
    EXPECT_EQ(get("title"), "Lock-In");
    EXPECT_EQ(get("fixed"), "1");
    EXPECT_EQ(get("onScreen"), "1");
    EXPECT_EQ(get("modes"), "5");
    EXPECT_EQ(get("amplSetCaption"), "hidden") << "\"Generate Traces for:\" beside no list";
    EXPECT_EQ(get("sineDC"), "1");
    EXPECT_EQ(get("cmOn"), "1");
    EXPECT_EQ(get("spectroscopy"), "1");
    EXPECT_EQ(get("cmAfter"), "0");
    EXPECT_EQ(get("noMarked"), "1");
    EXPECT_EQ(get("menuEnabled"), "1");
    EXPECT_EQ(get("fromMenu"), "1");
    // Made for the configured amplifier type and version letter, named as the program names it
    // (the family alone would not tell a KORV 4 from a KORV 5).
    EXPECT_EQ(get("recordAmplifier").toStdString(), get("configuredAmplifier").toStdString());
    QSettings s(get("settingsFile"), QSettings::IniFormat);
    EXPECT_TRUE(s.contains("LockIn/geometry")) << get("settingsFile").toStdString();
    EXPECT_EQ(s.value("LockIn/showDlg", true).toBool(), false);
}

TEST(LockInWindowRun, DISABLED_RecordALongSweep)
{
    RunProgram([] { OnlineChild(); });
}

TEST(LockInWindowProgram, ALongSweepRecordsTheLockInTracesTheOfflineComputationGives)
{
    const LockInChildRun run("LockInWindowRun.DISABLED_RecordALongSweep", 240000);
    ASSERT_TRUE(run.ok()) << run.output();
    auto get = [&run](const QString& key) { return run.get(key); };
    EXPECT_EQ(get("recordErrors"), "");
    EXPECT_EQ(get("recomputed"), "1");
    // The series level says once that it has no series-wide computation.
    EXPECT_EQ(get("computeErrors").trimmed(), "Feature currently not implemented.");
    // One point per block of three cycles: the block of the constant segment, then 40 of the
    // sine.
    constexpr int kBlocks = 41;
    EXPECT_TRUE(get("onlinetraces").endsWith(" 4/1 4/2 4/3 4/7")) << get("onlinetraces").toStdString();
    const double interval = 3 * kCycle * kInterval;
    for (int kind : {1, 2, 3}) {
        SCOPED_TRACE(kind);
        const QStringList online = get(QString("onlinefile%1").arg(kind)).split(";");
        const QStringList offline = get(QString("offlinefile%1").arg(kind)).split(";");
        ASSERT_EQ(online.size(), 4) << get(QString("onlinefile%1").arg(kind)).toStdString();
        ASSERT_EQ(offline.size(), 4) << get(QString("offlinefile%1").arg(kind)).toStdString();
        EXPECT_EQ(online[0].toInt(), kBlocks);
        EXPECT_EQ(offline[0].toInt(), kBlocks);
        EXPECT_NEAR(online[1].toDouble(), interval, 1e-12);
        EXPECT_NEAR(online[2].toDouble(), offline[2].toDouble(), 1e-12);
        const QStringList a = online[3].split(","), b = offline[3].split(",");
        ASSERT_EQ(a.size(), kBlocks);
        ASSERT_EQ(b.size(), kBlocks);
        EXPECT_TRUE(std::isnan(a[0].toDouble()) || a[0] == "nan") << online[3].toStdString();
        EXPECT_TRUE(std::isnan(b[0].toDouble()) || b[0] == "nan") << offline[3].toStdString();
        for (int i = 1; i < kBlocks; ++i) {
            const double x = a[i].toDouble(), y = b[i].toDouble();
            ASSERT_TRUE(std::isfinite(x) && std::isfinite(y)) << i << ": " << a[i].toStdString() << " "
                                                              << b[i].toStdString();
            EXPECT_NEAR(x, y, 1e-5 * std::max(std::fabs(y), 1e-30)) << "point " << i;
        }
        // Numbers, not an empty file read as zeros.
        EXPECT_TRUE(std::any_of(a.begin() + 1, a.end(), [](const QString& x) { return x.toDouble() != 0; }))
            << online[3].toStdString();
    }
    // The lock-in traces carry the amplifier fields of the current they were computed from,
    // which are the amplifier's of that sweep.
    const QStringList source = get("onlineamplsource").split(";");
    ASSERT_EQ(source.size(), 14) << get("onlineamplsource").toStdString();
    EXPECT_GE(source[0].toInt(), 1) << "the recorded current names no amplifier";
    EXPECT_EQ(source[8].toDouble(), get("amplifierGSeries").toDouble()) << get("onlineamplsource").toStdString();
    for (int kind : {1, 2, 3, 7})
        EXPECT_EQ(get(QString("onlineampl%1").arg(kind)), get("onlineamplsource")) << "kind " << kind;
    // The average cycle is known only at the sweep's end: the recording stores it then, one
    // value per sample of a cycle, as the offline computation does.
    const QStringList online = get("onlinefile7").split(";");
    const QStringList offline = get("offlinefile7").split(";");
    ASSERT_EQ(online.size(), 4) << get("onlinefile7").toStdString();
    ASSERT_EQ(offline.size(), 4) << get("offlinefile7").toStdString();
    EXPECT_EQ(online[0].toInt(), kCycle);
    EXPECT_EQ(offline[0].toInt(), kCycle);
    EXPECT_NEAR(online[1].toDouble(), kInterval, 1e-15);
    const QStringList a = online[3].split(","), b = offline[3].split(",");
    ASSERT_EQ(a.size(), kCycle);
    ASSERT_EQ(b.size(), kCycle);
    double peak = 0;
    for (const QString& y : b)
        peak = std::max(peak, std::fabs(y.toDouble()));
    ASSERT_GT(peak, 0) << offline[3].toStdString();
    for (int i = 0; i < kCycle; ++i)
        EXPECT_NEAR(a[i].toDouble(), b[i].toDouble(), 1e-5 * peak) << "sample " << i;
}

TEST(LockInWindowRun, DISABLED_RefuseAMeasuredCalibrationOfAnotherFrequency)
{
    RunProgram([] { MeasuredChild(); });
}

TEST(LockInWindowProgram, AMeasuredCalibrationOfAnotherSineFrequencyRefusesTheSeries)
{
    const LockInChildRun run("LockInWindowRun.DISABLED_RefuseAMeasuredCalibrationOfAnotherFrequency", 180000);
    ASSERT_TRUE(run.ok()) << run.output();
    auto get = [&run](const QString& key) { return run.get(key); };
    EXPECT_EQ(get("box"), "1");
    EXPECT_EQ(get("series"), "0");
    // Refused before acquisition: the mode stays as the user chose it.
    EXPECT_EQ(get("calibration"), QString::number(int(LockInCalc::Measured)));
    EXPECT_EQ(get("duplicated"), "1") << "\"Duplicate\" right after the refusal did not reach the pool";
}

TEST(LockInWindowRun, DISABLED_CalibrateWithCSlowOn)
{
    RunProgram([] { CalibrateChild(); });
}

TEST(LockInWindowProgram, AMeasuredCalibrationSwitchesCSlowOffAndKeepsTheAmplifierSettings)
{
    const LockInChildRun run("LockInWindowRun.DISABLED_CalibrateWithCSlowOn", 180000);
    ASSERT_TRUE(run.ok()) << run.output();
    auto get = [&run](const QString& key) { return run.get(key); };
    EXPECT_EQ(get("cslowOff"), "1");
    EXPECT_EQ(get("rangeShown"), "0");
    // The simulated amplifier shows a current monitor: the calibration goes on and keeps the
    // amplifier's settings with it (not the defaults of a fresh lock-in record).
    EXPECT_EQ(get("imon"), "0");
    ASSERT_EQ(get("continued"), "1");
    const QStringList pairs = get("stored").split(" ");
    ASSERT_EQ(pairs.size(), 3) << get("stored").toStdString();
    for (const QString& pair : pairs) {
        const QStringList v = pair.split("/");
        ASSERT_EQ(v.size(), 2);
        EXPECT_EQ(v[0].toDouble(), v[1].toDouble()) << pair.toStdString();
    }
    EXPECT_NE(get("stored"), "5/5 0/0 2300/2300") << "the amplifier's settings equal the defaults: nothing shown";
}

TEST(LockInWindowRun, DISABLED_RecordASquareWaveLockIn)
{
    RunProgram([] { SquareChild(); });
}

TEST(LockInWindowProgram, ASquareWaveLockInGivesTheAnalysisItsOwnFrequencyAndKeepsItsChannelAtACompression)
{
    const LockInChildRun run("LockInWindowRun.DISABLED_RecordASquareWaveLockIn", 180000);
    ASSERT_TRUE(run.ok()) << run.output();
    auto get = [&run](const QString& key) { return run.get(key); };
    EXPECT_EQ(get("recordErrors"), "");
    // "LockIn Frequency" and "LockIn Ampl" of a square-wave lock-in: its square's 10 ms period
    // and 20 mV, not the channel's unused sine settings (the 20 ms of the analysed constant
    // segment, 10 mV).
    EXPECT_NEAR(get("frequency").toDouble(), 1 / (kCycle * kInterval), 1e-9) << get("frequency").toStdString();
    EXPECT_NEAR(get("amplitude").toDouble(), kSquareAmplitude, 1e-12) << get("amplitude").toStdString();
    // The square was detected: one CM point per block of two cycles.
    EXPECT_EQ(get("squarecount"), "1");
    const QStringList cm = get("squarepoints1").split(",");
    ASSERT_EQ(cm.size(), (2 + kCycles) / 2) << get("squarepoints1").toStdString();
    for (int k = 1; k < cm.size(); ++k)
        EXPECT_TRUE(std::isfinite(cm[k].toDouble())) << k << ": " << cm[k].toStdString();
    // Compressed by 2: the recorded channel's factor doubles once, although its CM trace was
    // compressed with it; the computed channel keeps its factor of one point per block of two
    // cycles.
    EXPECT_EQ(get("factors").toStdString(), QString("2 %1").arg(2 * kCycle).toStdString());
}

TEST(LockInWindowRun, DISABLED_RecordWithACalculatedCalibration)
{
    RunProgram([] { CalculatedChild(); });
}

TEST(LockInWindowProgram, ACalculatedCalibrationTakesTheAmplifiersEstimateForTheRecordedSeries)
{
    const LockInChildRun run("LockInWindowRun.DISABLED_RecordWithACalculatedCalibration", 180000);
    ASSERT_TRUE(run.ok()) << run.output();
    auto get = [&run](const QString& key) { return run.get(key); };
    EXPECT_EQ(get("recordErrors"), "");
    EXPECT_EQ(get("computeErrors"), "");
    EXPECT_EQ(get("calibration"), QString::number(int(LockInCalc::Calculated)));
    EXPECT_EQ(get("calculatedcount"), "1");
    // The CM trace computed again, with other numbers than the manual calibration gave.
    EXPECT_NE(get("calculatedpoints1"), get("manualpoints1"));
    // The phase and attenuation the lock-in used are the estimate for the stored amplifier
    // settings (no manual shift on top).
    const QStringList used = get("used").split(" "), model = get("model").split(" ");
    ASSERT_EQ(used.size(), 2) << get("used").toStdString();
    ASSERT_EQ(model.size(), 2) << get("model").toStdString();
    SCOPED_TRACE(get("amplifier").toStdString());
    EXPECT_NEAR(used[0].toDouble(), model[0].toDouble(), 1e-9) << "phase";
    EXPECT_NEAR(used[1].toDouble(), model[1].toDouble(), 1e-12) << "attenuation";
    // Not the values of a record without an estimate.
    EXPECT_NE(used[1].toDouble(), 1.0);
    // The lock-in found the current by the recording's own mark.
    EXPECT_EQ(get("currentKind").toInt(), Puls::KindWritten | Puls::KindCurrentMon);
}

// Over `count` samples of `x` from `first`, whole cycles of `cycle` samples: their mean, and the
// amplitude of the cycle's sine in them as (sine part, cosine part).
static std::complex<double> SineOf(const QStringList& x, int first, int count, int cycle, double& mean)
{
    mean = 0;
    for (int k = 0; k < count; ++k)
        mean += x[first + k].toDouble() / count;
    std::complex<double> sum;
    for (int k = 0; k < count; ++k) {
        const double th = 2 * M_PI * (k % cycle) / cycle, v = x[first + k].toDouble() - mean;
        sum += std::complex<double>(v * std::sin(th), v * std::cos(th));
    }
    return sum * (2.0 / count);
}

TEST(LockInWindowRun, DISABLED_RecordWithAMeasuredCalibration)
{
    RunProgram([] { MeasuredRecordingChild(); });
}

TEST(LockInWindowProgram, AMeasuredCalibrationRecordingComputesItsLockInTracesFromItsMarkedCurrent)
{
    const LockInChildRun run("LockInWindowRun.DISABLED_RecordWithAMeasuredCalibration", 180000);
    ASSERT_TRUE(run.ok()) << run.output();
    auto get = [&run](const QString& key) { return run.get(key); };
    EXPECT_EQ(get("calibration"), QString::number(int(LockInCalc::Measured)));
    EXPECT_EQ(get("currentKind").toInt(), Puls::KindWritten | Puls::KindCurrentMon);
    EXPECT_EQ(get("recomputed"), "1") << get("computeErrors").toStdString();
    // The CM trace computed while recording: numbers, not the zeros of a lock-in that found no
    // current, and the points the computation of the stored sweep gives.
    EXPECT_EQ(get("recordedcount"), "1") << get("recordErrors").toStdString();
    const QStringList recorded = get("recordedpoints1").split(","), again = get("afterpoints1").split(",");
    ASSERT_GE(recorded.size(), kCycles / 2) << get("recordedpoints1").toStdString();
    ASSERT_EQ(again.size(), recorded.size()) << get("afterpoints1").toStdString();
    for (int k = 0; k < recorded.size(); ++k) {
        const double x = recorded[k].toDouble(), y = again[k].toDouble();
        EXPECT_TRUE(std::isfinite(x) && x != 0) << k << ": " << recorded[k].toStdString();
        EXPECT_NEAR(x, y, 1e-5 * std::fabs(y)) << k;
    }
    EXPECT_TRUE(get("afterkind4").startsWith("Real(Y)")) << get("afterkind4").toStdString();
    // The calibration series ended the calibration run: valid, nothing armed any more, and its
    // result is the runtime calibration. It was computed with phase 0 and attenuation 1.
    EXPECT_EQ(get("calibrationEnded"), "1 0 0");
    EXPECT_EQ(get("loaded").toStdString(), get("taken").toStdString()) << "the runtime calibration kept its old sine";
    EXPECT_EQ(get("shownBefore"), "1");
    EXPECT_EQ(get("closedAtEnd"), "1") << "the window of the ended calibration stayed open";
    EXPECT_EQ(get("calibrationUsed"), "0 1");
    const QStringList calibrated = get("calibrated").split(" "), manual = get("manual").split(" ");
    ASSERT_EQ(calibrated.size(), 2) << get("calibrated").toStdString();
    ASSERT_EQ(manual.size(), 2) << get("manual").toStdString();
    const double phase = calibrated[0].toDouble(), attenuation = calibrated[1].toDouble();
    EXPECT_TRUE(std::isfinite(phase) && std::isfinite(attenuation) && attenuation > 0) << get("calibrated").toStdString();
    EXPECT_EQ(get("runtime"), get("calibrated"));
    // The next series: checked and computed as a normal one, with the measured phase and
    // attenuation (and the manual shift on top), which it also stores for a recomputation.
    const QStringList used = get("used").split(" ");
    ASSERT_EQ(used.size(), 2) << get("used").toStdString();
    EXPECT_EQ(get("recordErrors"), "") << "the series check refused the calibrated series";
    EXPECT_NEAR(used[0].toDouble(), phase + manual[0].toDouble(), 1e-12) << "phase";
    EXPECT_NEAR(used[1].toDouble(), attenuation * manual[1].toDouble(), 1e-15) << "attenuation";
    EXPECT_EQ(get("stored"), "1 " + get("calibrated"));
    // The same from the calibration series' raw current: its admittance at the sine frequency
    // over whole cycles of the sine segment, relative to the conductance of its mean current at
    // the segment's voltage.
    {
        const QStringList f = get("calibrationsource").split(";");
        ASSERT_EQ(f.size(), 6) << get("calibrationsource").left(200).toStdString();
        const int first = f[0].toInt(), n = int(std::lround(f[4].toDouble()));
        const int cycles = n > 0 ? f[1].toInt() / n : 0;
        const QStringList x = f[5].split(",");
        const double drive = f[2].toDouble(), amplitude = f[3].toDouble();
        ASSERT_GT(cycles, 0) << get("calibrationsource").left(200).toStdString();
        ASSERT_GE(x.size(), first + cycles * n);
        ASSERT_NE(drive, 0.0);
        double mean = 0;
        const std::complex<double> sine = SineOf(x, first, cycles * n, n, mean);
        const double a = sine.real(), b = sine.imag();
        const double modelAttenuation = std::hypot(a, b) / amplitude / (mean / drive);
        const double modelPhase = std::atan2(b, a) * 180 / M_PI;
        auto angle = [](double d) { return std::fabs(std::remainder(d, 360.0)); };
        EXPECT_NEAR(attenuation, modelAttenuation, 1e-6 * modelAttenuation);
        EXPECT_LT(angle(phase - modelPhase), 1e-6) << phase << " / " << modelPhase;
        EXPECT_NEAR(used[1].toDouble(), modelAttenuation * manual[1].toDouble(), 1e-6 * modelAttenuation);
        EXPECT_LT(angle(used[0].toDouble() - modelPhase - manual[0].toDouble()), 1e-6);
    }
    // The calibration series was computed too, in the calibration's manner.
    EXPECT_EQ(get("calibrationcount"), "1");
    EXPECT_EQ(get("calibrationpoints1").split(",").size(), recorded.size()) << get("calibrationpoints1").toStdString();
}

TEST(LockInWindowRun, DISABLED_KnownCell)
{
    BoardSeam::SelectSimulated(true);
    SimKorvAmplifier::Cell resistor;
    resistor.pipetteR = kCalibrationR;
    legacy::Amplifier::SimulatedAmplifier()->setCell(resistor);
    const int which = Env("QG_KNOWN_CELL").toInt();
    RunProgram([which] { KnownCellChild(kKnownCells[which]); });
}

// The mean of the lock-in points of `kind` in the report under `prefix`, leaving out the first
// (the sine's start) and the blocks of the skipped cycles, which hold no number.
static double MeanPoint(const LockInChildRun& run, const char* prefix, int kind)
{
    const QStringList points = run.get(QString("%1points%2").arg(prefix).arg(kind)).split(",");
    double sum = 0;
    int n = 0;
    for (int k = 1; k < points.size(); ++k) {
        bool ok = false;
        const double x = points[k].toDouble(&ok);
        if (ok && std::isfinite(x))
            sum += x, ++n;
    }
    return n > 0 ? sum / n : std::nan("");
}

// The known cell's truth, and what a calibration kind gave back for it (CM, GM, GS, Real(Y),
// Imag(Y) and DC, each with its truth) printed with their errors.
struct KnownCellTruth {
    const KnownCell& cell;
    std::complex<double> y;
    double dc;
};

static std::array<double, 6> PrintTheCellValues(const LockInChildRun& run, const char* prefix,
                                                const KnownCellTruth& t, int kinds = 6)
{
    std::array<double, 6> got{};
    const double truth[] = {t.cell.cm, 1 / t.cell.rm, 1 / t.cell.rs, t.y.real(), t.y.imag(), t.dc};
    const char* names[] = {"CM", "GM", "GS", "Real(Y)", "Imag(Y)", "DC"};
    for (int k = 0; k < kinds; ++k) {
        got[size_t(k)] = MeanPoint(run, prefix, k + 1);
        std::printf("  %-14s %-8s %.6g truth %.6g error %+.2f %%\n", prefix, names[k], got[size_t(k)], truth[k],
                    100 * (got[size_t(k)] / truth[k] - 1));
    }
    return got;
}

// CM, GM and GS within 2 % of Cm, 1/Rm and 1/Rs, the admittance within 1 % of |Y| and the DC
// conductance within 0.1 %.
static void ExpectTheCell(const std::array<double, 6>& got, const KnownCellTruth& t)
{
    EXPECT_NEAR(got[5], t.dc, 1e-3 * t.dc) << "DC";
    const double truth[] = {t.cell.cm, 1 / t.cell.rm, 1 / t.cell.rs};
    const char* names[] = {"CM", "GM", "GS"};
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got[size_t(k)], truth[k], 0.02 * truth[k]) << names[k];
    EXPECT_LT(std::abs(std::complex<double>(got[3], got[4]) - t.y), 0.01 * std::abs(t.y));
}

// The admittance of the recorded current of the report's `key` ("first;points;samples") over
// the sine segment's whole cycles of `cycle` samples after the skipped ones, for the 10 mV sine.
static void RecordedAdmittance(const LockInChildRun& run, const QString& key, int cycle, std::complex<double>& y)
{
    const QStringList f = run.get(key).split(";");
    ASSERT_EQ(f.size(), 3);
    const int first = f[0].toInt() + kCellSkipCycles * cycle, n = (f[1].toInt() / cycle - kCellSkipCycles) * cycle;
    const QStringList x = f[2].split(",");
    ASSERT_GT(n, 0);
    ASSERT_GE(x.size(), first + n);
    double mean = 0;
    y = SineOf(x, first, n, cycle, mean) / 0.01;
}

// Measured on the 10 MΩ resistor through the simulated amplifier's filters (the path lags the
// 1 kHz sine by some 64 degrees), the calibration gives back the cell's Cm, Gm and Gs within 2 %,
// and its admittance at the sine's frequency is the circuit's within 1 % of |Y|; both leave the
// sine's first, unsettled cycles out. "Manual" with the phase shift and attenuation the
// measured calibration used typed in gives the same cell. The DC conductance is the cell's.
// "Calculated" takes the amplifier's estimate of the same path. On the path with the least lag
// (filter 2 bypassed, filter 1 at 100 kHz, the short stimulus filter, the shortest sample
// interval) "Calculated" gives back the cell within the same limits.
TEST(LockInWindowProgram, AMeasuredCalibrationOnAResistorGivesBackAKnownCell)
{
    for (int which = 0; which < int(std::size(kKnownCells)); ++which) {
        const KnownCell& cell = kKnownCells[which];
        SCOPED_TRACE(which);
        QProcessEnvironment extra;
        extra.insert("QG_KNOWN_CELL", QString::number(which));
        const LockInChildRun run("LockInWindowRun.DISABLED_KnownCell", 180000, extra);
        ASSERT_TRUE(run.ok()) << run.output();
        // The circuit's admittance at the sine's frequency, and its conductance at DC.
        const double omega = 2 * M_PI / (kCycle * kCellInterval);
        const KnownCellTruth truth{cell, 1.0 / (cell.rs + 1.0 / (1.0 / cell.rm + std::complex<double>(0, omega * cell.cm))),
                                   1 / (cell.rs + cell.rm)};
        std::printf("cell %d: Rs %g, Rm %g, Cm %g; calibration %s; %s\n", which, cell.rs, cell.rm, cell.cm,
                    qPrintable(run.get("calibrated")), qPrintable(run.get("filters")));
        const QStringList calibrated = run.get("calibrated").split(" ");
        ASSERT_EQ(calibrated.size(), 3);
        EXPECT_EQ(calibrated[0], "1") << "the calibration is not valid";
        {
            std::printf("  calculated used %s (measured %s); errors %s\n", qPrintable(run.get("calculatedUsed")),
                        qPrintable(run.get("measuredUsed")), qPrintable(run.get("calculatedErrors")));
            const std::array<double, 6> got = PrintTheCellValues(run, "calculated", truth);
            // The estimate trims filter 2's phase as the old filter the simulated unit has
            // realises it: it is the path the resistor measured to a tenth of that trim (0.005
            // degrees per Hz) and its attenuation to 1 %, and the cell comes back within 2 %.
            EXPECT_EQ(run.get("calculatedErrors"), "");
            const QStringList calculated = run.get("calculatedUsed").split(" ");
            const QStringList measured = run.get("measuredUsed").split(" ");
            ASSERT_EQ(calculated.size(), 2);
            ASSERT_EQ(measured.size(), 2);
            const double trim = 0.005 / (kCycle * kCellInterval);
            EXPECT_NEAR(std::remainder(calculated[0].toDouble() - measured[0].toDouble(), 360.0), 0, 0.1 * trim)
                << "phase";
            EXPECT_NEAR(calculated[1].toDouble() / measured[1].toDouble(), 1, 1e-2) << "attenuation";
            const double want[] = {cell.cm, 1 / cell.rm, 1 / cell.rs};
            const char* names[] = {"CM", "GM", "GS"};
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got[size_t(k)], want[k], 0.02 * want[k]) << names[k];
        }
        for (const char* prefix : {"measured", "manual"}) {
            SCOPED_TRACE(prefix);
            EXPECT_EQ(run.get(QString(prefix) + "Errors"), "");
            const std::array<double, 6> got = PrintTheCellValues(run, prefix, truth);
            std::complex<double> raw;
            ASSERT_NO_FATAL_FAILURE(RecordedAdmittance(run, QString(prefix) + "Raw", kCycle, raw));
            std::printf("  %-10s recorded current's Y %.6g %+.6gj; used %s\n", prefix, raw.real(), raw.imag(),
                        qPrintable(run.get(QString(prefix) + "Used")));
            ExpectTheCell(got, truth);
        }
        // On the path with the least lag, at the shortest sample interval: "Calculated" gives back
        // the cell within the same limits; "Manual" at 0 degrees and 1 applies no correction, and
        // what it gives is only printed, as the held stimulus and the board's read point still
        // turn the current by a few degrees there.
        std::printf("  least lag: %s, %s s per sample\n", qPrintable(run.get("fastFilters")),
                    qPrintable(run.get("fastInterval")));
        EXPECT_EQ(run.get("fastFilters"), "f1 0 f2 kind 2 stim 0");
        const double interval = run.get("fastInterval").toDouble();
        ASSERT_GT(interval, 0);
        EXPECT_LT(interval, kCellInterval) << "no shorter sample interval than the default path's";
        for (const char* prefix : {"fastCalculated", "fastManual"}) {
            SCOPED_TRACE(prefix);
            EXPECT_EQ(run.get(QString(prefix) + "Errors"), "");
            std::printf("  %-14s used %s\n", prefix, qPrintable(run.get(QString(prefix) + "Used")));
            const std::array<double, 6> got = PrintTheCellValues(run, prefix, truth);
            if (std::strcmp(prefix, "fastManual") == 0) {
                EXPECT_EQ(run.get("fastManualUsed"), "0 1");
                continue;
            }
            ExpectTheCell(got, truth);
            // The estimate is of this path, not the default one's.
            EXPECT_NE(run.get("fastCalculatedUsed"), run.get("calculatedUsed"));
        }
        // The recorded current's own admittance on that path, for the figures.
        std::complex<double> raw;
        ASSERT_NO_FATAL_FAILURE(RecordedAdmittance(run, "fastCalculatedRaw", int(std::lround(kCycle * kCellInterval / interval)), raw));
        std::printf("  least lag recorded current's Y %.6g %+.6gj, truth %.6g %+.6gj\n", raw.real(), raw.imag(),
                    truth.y.real(), truth.y.imag());
    }
}

TEST(LockInWindowRun, DISABLED_DefaultPathCell)
{
    BoardSeam::SelectSimulated(true);
    const int which = Env("QG_PATH_CELL").toInt();
    RunProgram([which] { DefaultPathCellChild(kPathCells[which], which == 0); });
}

// The cell's values a calibration kind gave at frequency f, against the cell's truth: CM within
// 2 %, GM within 2 % and GS within `gsTolerance`.
static void ExpectTheCellAt(const LockInChildRun& run, const QString& prefix, const KnownCell& cell, double f,
                            double gsTolerance = 0.02, double cmTolerance = 0.02)
{
    const double omega = 2 * M_PI * f;
    const KnownCellTruth truth{cell, 1.0 / (cell.rs + 1.0 / (1.0 / cell.rm + std::complex<double>(0, omega * cell.cm))),
                               1 / (cell.rs + cell.rm)};
    EXPECT_EQ(run.get(prefix + "Errors"), "");
    const std::array<double, 6> got = PrintTheCellValues(run, qPrintable(prefix), truth);
    EXPECT_NEAR(got[0], cell.cm, cmTolerance * cell.cm) << "CM";
    EXPECT_NEAR(got[1], 1 / cell.rm, 0.02 / cell.rm) << "GM";
    EXPECT_NEAR(got[2], 1 / cell.rs, gsTolerance / cell.rs) << "GS";
}

// The measured calibration at f: the recorded current's sine is the response it had; well above
// 50 steps of the converter it is taken, well below refused with a line that names the frequency
// and the response's size.
static void ExpectTheCalibrationAt(const LockInChildRun& run, const QString& tag, double f)
{
    const double step = run.get("calibrationStep" + tag).toDouble();
    ASSERT_GT(step, 0) << tag.toStdString();
    // The recorded current's sine over the analysed cycles, in steps of the converter.
    const QStringList raw = run.get("calibrationRaw" + tag).split(";");
    ASSERT_EQ(raw.size(), 3) << tag.toStdString();
    const QStringList x = raw[2].split(",");
    // The calibration's sine: the skipped cycles, then kCycles analysed.
    const int skip = std::max(kCellSkipCycles, 2 * int(std::ceil(1e-3 * f)));
    const int cycle = raw[1].toInt() / (skip + kCycles);
    ASSERT_GT(cycle, 0);
    double mean = 0;
    const int first = raw[0].toInt() + skip * cycle, n = kCycles * cycle;
    ASSERT_GE(x.size(), first + n);
    const double steps = std::abs(SineOf(x, first, n, cycle, mean)) / step;
    const QString errors = run.get("calibrationErrors" + tag);
    std::printf("  calibration at %g Hz: a response of about %.1f AD steps\n", f, steps);
    if (steps > 1.2 * LockInCalc::kMinCalibrationSteps) {
        EXPECT_FALSE(errors.contains("not successful")) << errors.toStdString();
    } else if (steps < 0.8 * LockInCalc::kMinCalibrationSteps) {
        EXPECT_TRUE(errors.contains(QString("External Calibration at %1 Hz not successful! The response is").arg(int(f))))
            << errors.toStdString();
    }
}

// "Calculated" at f: below `refusedFrom` of filter 2's corner and below the head stage's limit
// (the part of its bandwidth's corner where its loss, which the estimate does not correct,
// stays under 2 %) the cell within 2 % (CM) and 5 % (GS); from either on refused with the box
// that names the frequency and that corner, and no lock-in value computed.
static void ExpectTheCalculatedCellAt(const LockInChildRun& run, const QString& tag, const KnownCell& cell, double f,
                                      double refusedFrom)
{
    const double corner = run.get("corner" + tag).toDouble();
    ASSERT_GT(corner, 0) << tag.toStdString();
    const double stageCorner = run.get("stageCorner" + tag).toDouble();
    std::printf("  calculated%s: filter-2 response %s, corner %g Hz, head stage's corner %g Hz; %s\n", qPrintable(tag),
                qPrintable(run.get("response" + tag)), corner, stageCorner,
                qPrintable(run.get("calculatedRefused" + tag)));
    const QString refusal = run.get("calculatedRefused" + tag);
    const bool byFilter2 = f >= refusedFrom * corner;
    if (byFilter2 || (stageCorner > 0 && f >= LockInAmpl::kEstimateStageFraction * stageCorner)) {
        EXPECT_TRUE(refusal.contains(QString("at %1 Hz").arg(int(f)))) << "no refusal naming " << f << " Hz: "
                                                                      << refusal.toStdString();
        EXPECT_TRUE(refusal.contains(byFilter2 ? "filter-2 corner" : "the head stage's bandwidth"))
            << refusal.toStdString();
        EXPECT_TRUE(refusal.contains(QString("corner of %1 Hz").arg(byFilter2 ? corner : stageCorner, 0, 'f', 0)))
            << refusal.toStdString();
        for (int kind = 1; kind <= 3; ++kind)
            EXPECT_TRUE(std::isnan(MeanPoint(run, qPrintable("calculated" + tag), kind)))
                << "a number for kind " << kind << ": "
                << run.get(QString("calculated%1points%2").arg(tag).arg(kind)).left(200).toStdString() << " errors "
                << run.get("calculated" + tag + "Errors").toStdString();
        return;
    }
    EXPECT_EQ(refusal, "");
    ExpectTheCellAt(run, "calculated" + tag, cell, f, 0.05, 0.02);
}

// On the path the program starts with, "Measured" and "Manual" with the measured values give
// back each cell within 2 % from 200 Hz to 10 kHz, where filter 2 (its corner near 3 kHz) and
// the stimulus filter lag the current by more than 270 degrees; "Calculated" gives it within 2 %
// (CM) and 5 % (GS) below the corner and is refused near it and beyond. With filter 2's
// Butterworth response and with filter 2 bypassed, both picked in the Amplifier window, the same
// for "Measured" and "Calculated"; bypassed, "Calculated" is refused at 10 kHz instead, where the
// head stage's own bandwidth takes more of the current than the estimate corrects. A calibration whose current sits at the input's rail is
// refused with its line, and the frequency it was made for has no calibration afterwards: its
// "Measured" recording is refused.
TEST(LockInWindowProgram, EveryCalibrationKindGivesBackTheCellOnTheDefaultPathAtEveryFrequency)
{
    for (int which = 0; which < int(std::size(kPathCells)); ++which) {
        const KnownCell& cell = kPathCells[which];
        SCOPED_TRACE(which);
        QProcessEnvironment extra;
        extra.insert("QG_PATH_CELL", QString::number(which));
        const LockInChildRun run("LockInWindowRun.DISABLED_DefaultPathCell", 240000, extra);
        ASSERT_TRUE(run.ok()) << run.output();
        std::printf("cell Rs %g, Rm %g, Cm %g\n", cell.rs, cell.rm, cell.cm);
        for (const double f : kPathFrequencies) {
            const QString tag = QString::number(int(f));
            SCOPED_TRACE(f);
            std::printf(" %g Hz: calibration %s %s\n", f, qPrintable(run.get("calibrated" + tag)),
                        qPrintable(run.get("calibrationErrors" + tag)));
            EXPECT_TRUE(run.get("calibrated" + tag).startsWith("1 ")) << run.get("calibrated" + tag).toStdString();
            ASSERT_NO_FATAL_FAILURE(ExpectTheCalibrationAt(run, tag, f));
            for (const QString kind : {"measured", "manual"}) {
                SCOPED_TRACE(kind.toStdString());
                ExpectTheCellAt(run, kind + tag, cell, f);
            }
            ExpectTheCalculatedCellAt(run, tag, cell, f, kBesselRefusedFrom);
        }
        EXPECT_TRUE(run.get("calibrationErrorsRefused").contains(
            "External Calibration at 2500 Hz not successful! The current reaches the input's range."))
            << run.get("calibrationErrorsRefused").toStdString();
        EXPECT_TRUE(run.get("calibrationErrorsRefused").contains("reaches the input's range: its lock-in values"))
            << run.get("calibrationErrorsRefused").toStdString();
        EXPECT_TRUE(run.get("calibratedRefused").startsWith("1 ")) << "the calibration before is no longer valid";
        EXPECT_EQ(run.get("calibratedRefused").mid(2), run.get("calibrated10000").mid(2))
            << "the refused calibration changed the one before";
        EXPECT_EQ(run.get("refusedSeries"), "0");
        if (which != 0)
            continue;
        for (const Filter2Response& r : kOtherResponses) {
            SCOPED_TRACE(r.text);
            for (const double f : kPathFrequencies) {
                const QString tag = QString(r.text) + QString::number(int(f));
                SCOPED_TRACE(f);
                std::printf(" %s %g Hz: calibration %s %s\n", r.text, f, qPrintable(run.get("calibrated" + tag)),
                            qPrintable(run.get("calibrationErrors" + tag)));
                ASSERT_NO_FATAL_FAILURE(ExpectTheCalibrationAt(run, tag, f));
                if (!run.get("calibrationErrors" + tag).contains("not successful"))
                    ExpectTheCellAt(run, "measured" + tag, cell, f);
                ExpectTheCalculatedCellAt(run, tag, cell, f, r.refusedFrom);
            }
        }
    }
}

TEST(LockInWindowRun, DISABLED_RecordPiecewiseLinearSeries)
{
    RunProgram([] { PiecewiseLinearChild(); });
}

TEST(LockInWindowProgram, APiecewiseLinearSeriesAfterAnotherTakesTheStoredPhaseUntilComputeIsPressed)
{
    const LockInChildRun run("LockInWindowRun.DISABLED_RecordPiecewiseLinearSeries", 240000);
    ASSERT_TRUE(run.ok()) << run.output();
    auto get = [&run](const QString& key) { return run.get(key); };
    // The PL phase of a series' values, in [0, 360].
    auto model = [&get](const char* prefix) {
        const QStringList v = get(QString(prefix) + "cell").split(" ");
        EXPECT_EQ(v.size(), 4) << get(QString(prefix) + "cell").toStdString();
        if (v.size() != 4)
            return std::nan("");
        const double cslow = v[0].toDouble(), gseries = std::max(v[1].toDouble(), 1e-15), gcomp = v[2].toDouble();
        const double x = 2 * M_PI / v[3].toDouble() * cslow;
        double pl = gcomp != 0 ? 2 * (std::atan(x / gcomp) - std::atan(x / (gcomp + gseries))) * 180 / M_PI - 180
                               : -2 * std::atan(x / gseries) * 180 / M_PI;
        while (pl > 360)
            pl -= 360;
        while (pl < 0)
            pl += 360;
        return pl;
    };
    const double first = model("first"), second = model("second"), third = model("third");
    EXPECT_EQ(get("firstErrors"), "");
    EXPECT_EQ(get("secondErrors"), "");
    // The series differ in their C-slow, and so do the phases computed from them.
    ASSERT_NE(get("firstcell"), get("secondcell"));
    ASSERT_GT(std::fabs(first - second), 1e-3) << first;
    // The first series computes the phase from its own values and stores it with its state;
    // its lock-in traces are computed with it.
    EXPECT_NEAR(get("firstphase").toDouble(), first, 1e-9);
    EXPECT_EQ(get("firststored").toStdString(), "1 " + get("firstphase").toStdString());
    EXPECT_EQ(get("firststate"), "0 0");
    EXPECT_EQ(get("firstcount"), "1");
    for (const QString& x : get("firstpoints1").split(","))
        EXPECT_TRUE(std::isfinite(x.toDouble())) << x.toStdString();
    // The second takes the stored phase, although its own C-slow would give another.
    EXPECT_EQ(get("secondphase").toStdString(), get("firstphase").toStdString()) << "the stored phase was not taken";
    EXPECT_EQ(get("secondstored").toStdString(), "1 " + get("firstphase").toStdString());
    EXPECT_EQ(get("secondstate"), "0 0");
    // After "Compute" the third computes it from its own values; the run it armed is over and
    // its window closed.
    EXPECT_NEAR(get("thirdphase").toDouble(), third, 1e-9);
    EXPECT_EQ(get("thirdstored").toStdString(), "1 " + get("thirdphase").toStdString());
    EXPECT_EQ(get("thirdstate"), "0 0");
    EXPECT_EQ(get("shownBefore"), "1");
    EXPECT_EQ(get("closedAtEnd"), "1");
}

// Chirp spectroscopy in the started program on "Run Without Hardware": the chirp option switched
// on in the Configuration window opens the Spectroscopy window; its controls reach the chirp
// settings; "Compute Chirp of Marked Targets" with nothing marked says so; a protocol records a
// sweep of a spectroscopy chirp with the eight chirp trace kinds on computed channels, and the
// result traces are checked against the recorded current trace here; a compression of the
// series leaves the chirp channels' factors alone. The window, open at quit,
// is stored as not to be shown at the next start. On the simulated board, a known cell's spectrum,
// corrected by a resistor's recording put in a trace buffer, is its circuit's, and a large cell's
// chirp whose current reaches the input's rail is said once for its sweep. Nothing is linked by
// the test; the program lives in a child process.
#include "program/tests/DataTreeKit.h"
#include "program/tests/LockInRunKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/SequenceRunKit.h"
#include "program/tests/StimSetupKit.h"

#include "amplifier/control/Amplifier.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/sim/SimKorvAmplifier.h"
#include "analysis/ChirpTraces.h"
#include "analysis/ChirpWindow.h"
#include "analysis/TraceBuffer.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "app/QueryVal.h"
#include "app/ToggleButton.h"
#include "display/TreeDlg.h"
#include "protocol/ProtEditor.h"
#include "settings/ConfigurationForm.h"
#include "settings/Settings.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace DataTreeKit;
using namespace ProgramRunKit;
using namespace SequenceRunKit;

constexpr double kInterval = 1e-4;
// The sample interval and chirp amplitude the edited sequence gets; the known-cell run sets its own.
double gInterval = kInterval, gAmplitude = 0.01;
// The level the first chirp rides on; the known-cell run keeps every chirp at the holding, so
// that only the start, left out by the skipped chirp, is not in the steady state.
double gFirstChirpLevel = 0.02;
constexpr int kLead = 256;      // the constant segment before the chirps
constexpr int kPeriod = 1024;   // one chirp period
constexpr int kChirps = 3;      // the first is skipped

QString ChirpDir() { return Env("QG_CHIRP_DIR"); }
void ChirpReport(const QString& key, const QString& value) { AppendReport(ChirpDir(), key, value); }
QString Num(double v) { return QString::number(v, 'g', 9); }

// The chirp option of the Configuration window set to "On", which opens the Spectroscopy window.
void SwitchChirpOn()
{
    SwitchOnInConfiguration("Configuration_Chirp", [] { return Settings::values().chirpOn && Shown("Chirp"); },
                            "Spectroscopy");
}

// The window's controls as a user works them; each answer of the core is waited for.
void WorkTheWindow(Chirp* w)
{
    ChirpTraces::ChirpParams& p = ChirpTraces::Params();
    ChirpReport("title", w->windowTitle());
    ChirpReport("frameAtStart", w->resistanceFrame->isVisible() ? "1" : "0");
    const int shortHeight = w->height();
    // The resistor typed as 0, then the reference correction: the core puts 10000 in.
    w->Chirp_RefResistor->setValue(0);
    emit w->Chirp_RefResistor->editingFinished();
    WaitFor([&] { return p.RefElementResistor == 0; }, 3000);
    ChirpReport("resistorTyped", Num(p.RefElementResistor));
    QTest::mouseClick(w->Chirp_RefCorrection, Qt::LeftButton);
    WaitFor([&] { return p.RefElementCorrection && w->resistanceFrame->isVisible() && w->height() > shortHeight; });
    ChirpReport("correction", QString::number(p.RefElementCorrection));
    ChirpReport("resistor", Num(p.RefElementResistor));
    ChirpReport("grows", QString::number(w->height() > shortHeight));
    ChirpReport("givenEnabled", QString::number(w->Chirp_RefResistor->isEnabled()));
    // The core enables the pair with the correction.
    WaitFor([&] { return w->Chirp_RefUseResistor->isEnabled(); });
    w->Chirp_RefUseResistor->click();
    WaitFor([&] { return p.RefElementUseRes == 1 && w->Chirp_RefResistor->isEnabled(); });
    ChirpReport("useRes", QString::number(p.RefElementUseRes));
    ChirpReport("givenEnabledAfter", QString::number(w->Chirp_RefResistor->isEnabled()));
    if (!w->isHidden())
        w->grab().save(ChirpDir() + "/chirp-reference.png");
    QTest::mouseClick(w->Chirp_RefCorrection, Qt::LeftButton);
    WaitFor([&] { return !p.RefElementCorrection && !w->resistanceFrame->isVisible() && w->height() == shortHeight; });
    ChirpReport("shrinks", QString::number(w->height() == shortHeight));
    w->grab().save(ChirpDir() + "/chirp.png");
    // The lists: "Buffer 3" and "None" in the correction list, "All" in the parent list.
    const int buffer3 = w->Chirp_ChirpMode->findText("Buffer 3");
    ChirpReport("buffer3Entry", QString::number(buffer3));
    ChooseEntry(w->Chirp_ChirpMode, buffer3);
    WaitFor([&] { return p.CorrectionMode == 35; });
    ChirpReport("buffer3", QString::number(p.CorrectionMode));
    ChooseEntry(w->Chirp_ChirpMode, w->Chirp_ChirpMode->findText("None"));
    WaitFor([&] { return p.CorrectionMode == 0; });
    ChirpReport("none", QString::number(p.CorrectionMode));
    ChooseEntry(w->Chirp_ChirpParent, w->Chirp_ChirpParent->findText("All"));
    WaitFor([&] { return p.ParentTrace == -1; });
    ChirpReport("all", QString::number(p.ParentTrace));
    // Nothing is marked in the new file's tree.
    static bool told = false;
    Answer("There are no marked targets in the tree!", "OK", &told);
    QTest::mouseClick(w->Chirp_Compute, Qt::LeftButton);
    WaitFor([] { return told && !QApplication::activeModalWidget(); });
    ChirpReport("noMarked", QString::number(told));
    // Closed, the window comes back from the Windows menu.
    const Reopened again = CloseAndReopenFromWindowsMenu(w, "Windows_Chirp", "Chirp");
    ChirpReport("menuEnabled", QString::number(again.enabled));
    ChirpReport("fromMenu", QString::number(again.shown));
}


// The sequence in the editor, as its fields set it: one sweep of a constant segment and three
// spectroscopy chirp periods on the amplifier's channel, then one computed channel per chirp
// trace kind.
QByteArray PrepareChirpSequence(StimTree* pool, TreeNode seq)
{
    if (!pool || !seq)
        return {};
    OneSweepAt(seq, gInterval);
    KeepFirstChildren(pool, seq, 1);
    TreeNode channel = Tree::childNode(seq, 1);
    KeepFirstChildren(pool, channel, 1 + kChirps);
    while (Tree::childCount(channel) < 1 + kChirps)
        pool->newSegment(channel);
    Stim::ChannelRec* c = Stim::chanRec(channel);
    c->flags |= Stim::ChannelFlag::Chirp;
    c->chirpKind = 2;
    c->chirpMinPoints = 4;
    c->chirpAmpl = gAmplitude;
    c->chirpSkip = 1;
    c->preChirp = 0;
    for (int i = 1; i <= 1 + kChirps; ++i) {
        TreeNode g = Tree::childNode(channel, i);
        // The first chirp, the one skipped, rides on its own level: an average that took it in
        // would differ from the average of the other two.
        StimSetupKit::PlainSegment(g, i == 1 ? Stim::Constant : Stim::Chirp, i == 2 ? gFirstChirpLevel : 0,
                                   (i == 1 ? kLead : kPeriod) * gInterval);
        Stim::segRec(g)->voltInc = 0;
    }
    // Every channel follows the sequence's segment timing.
    for (int kind = ChirpTraces::kFirstKind; kind <= ChirpTraces::kLastKind; ++kind)
        StimSetupKit::ComputedTraceChannel(pool, seq, kind, channel);
    return SequenceName(seq);
}

// The sequence edited in the stimulus editor and checked, as its "Checking" switch turned on
// does; "Duplicate" writes the checked sequence back to the pool. Returns its name.
QByteArray EditInTheEditor()
{
    TreeNode pooled = nullptr;
    const QByteArray name = EditAndPoolSequence(PrepareChirpSequence,
                                                [](const Stim::SequenceRec* q) { return q->chirpUsed; },
                                                "spectroscopy chirp", &pooled);
    if (pooled)
        ChirpReport("startFrequency", Num(Stim::chanRec(Tree::childNode(pooled, 1))->chirpStartFreq));
    return name;
}

// The edited sequence repeated by the protocol "Spectrum", loaded in the protocol editor.
void LoadTheSpectrumProtocol()
{
    const QByteArray sequence = EditInTheEditor();
    ASSERT_FALSE(sequence.isEmpty()) << "no sequence edited";
    ASSERT_NE(LoadSweepProtocol(ChirpDir() + "/chirp.pro", "Spectrum", QString::fromLatin1(sequence)), nullptr);
}

// The child's end: the stimulus pool this run changed is not kept at the quit.
void Done()
{
    static bool pool = false;
    Answer(QStringLiteral("The Stimulus-Pool was modified"), QStringLiteral("Don't Save"), &pool);
    ChirpReport("done", "1");
}

// Per trace of the recorded sweep: "kind label yunit xunit points xstart xinterval" and its
// samples in a file of their own.
void ReportSweep(const QString& prefix = QString())
{
    TreeNode sweep = FirstSweepOfLastSeries();
    ASSERT_NE(sweep, nullptr) << "no sweep recorded";
    ChirpReport(prefix + "traces", QString::number(Tree::childCount(sweep)));
    for (int i = 1; i <= Tree::childCount(sweep); ++i) {
        TreeNode trace = Tree::childNode(sweep, i);
        const Puls::TraceRec* t = Puls::trace(trace);
        const bool computed = (t->DataKind & Puls::KindVirtual) != 0;
        const QString key = prefix + (computed ? QString("kind%1").arg(t->AdcChannel) : QStringLiteral("current"));
        const std::vector<float> s = StoredSamples(trace);
        ChirpReport(key, QString("%1;%2;%3;%4;%5;%6")
                             .arg(QString::fromLatin1(Puls::FieldText(t->Label, 32)),
                                  QString::fromLatin1(QByteArray(t->YUnit, int(qstrnlen(t->YUnit, 8))).toHex()),
                                  QString::fromLatin1(QByteArray(t->XUnit, int(qstrnlen(t->XUnit, 8)))))
                             .arg(s.size())
                             .arg(Num(t->XStart), Num(t->XInterval)));
        QFile f(ChirpDir() + "/" + key + ".txt");
        if (f.open(QIODevice::WriteOnly | QIODevice::Text)) {
            QTextStream out(&f);
            for (float x : s)
                out << QString::number(double(x), 'g', 9) << '\n';
        }
    }
    // The unit chirp the stimulus was made of, for the expected admittance.
    const float* tpl = ChirpTraces::GetTemplate(kPeriod);
    QFile f(ChirpDir() + "/template.txt");
    if (tpl && f.open(QIODevice::WriteOnly | QIODevice::Text)) {
        QTextStream out(&f);
        for (int i = 0; i < kPeriod; ++i)
            out << QString::number(double(tpl[i]), 'g', 9) << '\n';
    }
}

void ChirpChild()
{
    ASSERT_NO_FATAL_FAILURE(StartWithoutHardwareToNewFile(ChirpDir() + "/chirp.dat"));
    // The hardware dialog kept "Run Without Hardware" checked, and the program runs without it.
    auto* startup = qobject_cast<Startup*>(Window("Startup"));
    ASSERT_TRUE(startup && startup->virtualBox->isChecked());
    ASSERT_TRUE(PState::VirtualHardware());
    ChirpReport("settingsFile", Settings::folders().settingsFile);
    SwitchChirpOn();
    if (::testing::Test::HasFatalFailure())
        return;
    auto* w = qobject_cast<Chirp*>(Window("Chirp"));
    ASSERT_NE(w, nullptr);
    WorkTheWindow(w);
    ASSERT_NO_FATAL_FAILURE(LoadTheSpectrumProtocol());
    // Without a board the run offers demo data, which is what "Run Without Hardware" records.
    static bool demo = false;
    Answer(QStringLiteral("Acquire demo data?"), QStringLiteral("Yes"), &demo);
    ASSERT_NO_FATAL_FAILURE(RecordSeriesWith("Spectrum"));
    ChirpReport("errors", ErrorLines());
    ReportSweep();
    // The Data Parameters window names the chosen chirp trace by its kind.
    {
        ASSERT_NO_FATAL_FAILURE(OpenFromWindowsMenu("Windows_Parameters", "Parameters", 10000));
        auto* tree = qobject_cast<TreeDlg*>(Window("TreeDlg"));
        ASSERT_NE(tree, nullptr);
        TreeNode sweep = FirstSweepOfLastSeries();
        TreeNode average = nullptr;
        for (int i = 1; i <= Tree::childCount(sweep) && !average; ++i)
            if (ChirpTraces::IsChirpAverage(Tree::childNode(sweep, i)))
                average = Tree::childNode(sweep, i);
        ASSERT_NE(average, nullptr);
        auto* kind = Window("Parameters")->findChild<QLabel*>("Parameters_TraDataKind");
        ASSERT_NE(kind, nullptr);
        ASSERT_TRUE(WaitFor([&] { return tree->hasRow(average); }));
        // Chosen again while the data tree is still busy with the end of the series.
        bool named = false;
        for (int attempt = 0; attempt < 20 && !named; ++attempt) {
            tree->selectNode(average);
            named = WaitFor([kind] { return kind->text().trimmed() == QLatin1String("Chirp_Avg"); }, 1000);
        }
        ChirpReport("parametersKind", kind->text().trimmed());
    }
    // The marked tree computed again with log compression now on: the stored spectra are
    // replaced by their fewer compressed points, and no trace is added.
    {
        auto* cw = qobject_cast<Chirp*>(Window("Chirp"));
        ASSERT_NE(cw, nullptr);
        TreeNode sweep = FirstSweepOfLastSeries();
        const int traces = Tree::childCount(sweep);
        TreeNode admit = nullptr;
        for (int i = 1; i <= traces && !admit; ++i)
            if (ChirpTraces::IsChirpTrace(Tree::childNode(sweep, i)) &&
                Puls::trace(Tree::childNode(sweep, i))->AdcChannel == ChirpTraces::kAdmitY)
                admit = Tree::childNode(sweep, i);
        ASSERT_NE(admit, nullptr);
        const int32_t before = Puls::trace(admit)->DataPoints;
        if (!cw->Chirp_LogCompression->isChecked())
            cw->Chirp_LogCompression->click();
        ASSERT_TRUE(WaitFor([] { return ChirpTraces::Params().LogCompression != 0; }));
        ASSERT_NO_FATAL_FAILURE(MarkAllInTheTree());
        // The series chosen in the tree: the computation walks its sweeps.
        TreeNode series = Tree::lastChild(PulsTree::LastGroup());
        ASSERT_NO_FATAL_FAILURE(ChooseInTheTree(series));
        // Choosing the series replays it; the user computes once the replay is over, as the
        // computation refuses to run beside it.
        ASSERT_TRUE(CoreCaughtUp());
        ASSERT_TRUE(WaitFor([] { return !PState::Running() && !PState::Acquiring(); }));
        const QString lines = ErrorLines();
        QTest::mouseClick(cw->Chirp_Compute, Qt::LeftButton);
        ChirpReport("recomputed",
                    QString::number(WaitFor([&] { return Puls::trace(admit)->DataPoints < before; }, 20000)));
        ASSERT_TRUE(WaitFor([] { return !PState::Running() && !PState::Executing() && !QApplication::activeModalWidget(); }));
        ChirpReport("recomputeErrors", ErrorLinesSince(lines));
        ChirpReport("tracesKept", QString::number(Tree::childCount(sweep) == traces));
    }
    // "Compress Target" by 2 from the Data menu over the marked series: every trace gets half
    // its points, the recorded channel's factor doubles, and the channels of the chirp traces
    // computed from it keep theirs.
    {
        TreeNode sweep = FirstSweepOfLastSeries();
        TreeNode current = Tree::firstChild(sweep);
        ASSERT_EQ(Puls::trace(current)->DataKind & Puls::KindVirtual, 0);
        const int32_t points = Puls::trace(current)->DataPoints;
        TreeNode stored = StimBndl::Sequence(Puls::sweep(sweep)->StimCount);
        ASSERT_NE(stored, nullptr);
        auto factors = [stored] {
            QStringList f;
            for (int i = 1; i <= Tree::childCount(stored); ++i)
                f << QString::number(Stim::chanRec(Tree::childNode(stored, i))->compressFactor);
            return f.join(" ");
        };
        ChirpReport("factorsBefore", factors());
        new Answerer([](QWidget* w) {
            QueryVal* q = QueryVal::Instance();
            if (!q || w != q->dialog() || !w->windowTitle().contains("Compress marked traces:"))
                return false;
            int row = 0;
            for (QDoubleSpinBox* box : w->findChildren<QDoubleSpinBox*>())
                if (box->isVisible())
                    box->setValue(row++ == 0 ? 2 : 0);   // factor 2, no maximum
            q->dialog()->accept();
            return true;
        });
        ActionPtr compress = ProgramStart::program()->actionOf("Data_CompressTarget");
        ASSERT_TRUE(compress && compress->triggerIfEnabled());
        ASSERT_TRUE(WaitFor([&] { return Puls::trace(current)->DataPoints == points / 2; }))
            << Puls::trace(current)->DataPoints << " of " << points;
        ASSERT_TRUE(WaitFor([] { return !PState::Running() && !QApplication::activeModalWidget(); }));
        ChirpReport("factors", factors());
    }
    Done();
}

// A 10 MΩ resistor, then a known cell in its place, on the simulated board: the chirp played at
// 10 µs with a 50 mV amplitude (the unit template peaks near 1: some 1600 DA codes and 5 nA on
// the resistor, well inside the DA's steps and the AD's range at the default gain), filter 2
// bypassed, filter 1 at its widest and the stimulus filter short. What the head stage's path
// still adds, the resistor's trace taken as the correction divides out of the cell's recording.
// The spectra of the two recordings are reported under "resistor" and "cell"; only the cell is
// set.
constexpr double kCellInterval = 1e-5, kCellAmplitude = 0.05;
constexpr double kChirpResistor = 10e6, kChirpRs = 10e6, kChirpRm = 500e6, kChirpCm = 5e-12;

// A sweep of the chirp recorded, and the board free again for the next one.
void RecordChirpSweep()
{
    ASSERT_NO_FATAL_FAILURE(RecordSeriesWith("Spectrum"));
    ASSERT_TRUE(WaitFor([] { return !PState::Running() && !PState::Acquiring(); }));
}

// A menu entry chosen as a user does, once no dialog is open; `done` is the core's answer.
void ChooseMenu(const char* key, const std::function<bool()>& done)
{
    ASSERT_TRUE(WaitFor([] { return !QApplication::activeModalWidget(); }));
    const ActionPtr a = ProgramStart::program()->actionOf(key);
    ASSERT_TRUE(a) << key;
    ASSERT_TRUE(a->triggerIfEnabled()) << key << " is disabled";
    ASSERT_TRUE(WaitFor(done, 30000)) << key << " never finished";
}

// The resistor's recorded current, chosen in the data tree, goes whole into trace buffer 1;
// the Spectroscopy window then takes that buffer as the correction, with the reference
// element correction by the resistor's given value. What the path from the command to the
// recorded current does to both recordings alike is so divided out of the next ones.
void TheResistorIsTheReference()
{
    TreeNode series = Tree::lastChild(PulsTree::LastGroup());
    ASSERT_NE(series, nullptr);
    // The end of the series makes it the tree's current node; a pick before would be undone.
    ASSERT_TRUE(WaitFor([series] { return PulsTree::CurrentNode() == series; })) << PulsTree::CurrentLevel();
    TreeNode current = Tree::firstChild(Tree::firstChild(series));
    ASSERT_TRUE(current && (Puls::trace(current)->DataKind & Puls::KindVirtual) == 0);
    ASSERT_NO_FATAL_FAILURE(ChooseInTheTree(current));
    if (!Settings::values().tBufFullTrace) {
        ASSERT_NO_FATAL_FAILURE(ChooseMenu("Buffer_UseFullTrace", [] { return Settings::values().tBufFullTrace; }));
    }
    ASSERT_NO_FATAL_FAILURE(ChooseMenu("Buffer_Buffer1", [] { return TraceBuffer::Selected() == 0; }));
    ASSERT_NO_FATAL_FAILURE(ChooseMenu("Buffer_AddTrace", [] { return TraceBuffer::AccumulationCount(0) == 1; }));
    ChirpReport("bufferPoints", QString::number(TraceBuffer::PointCount(0)));
    ChirpReport("tracePoints", QString::number(Puls::trace(current)->DataPoints));
    auto* w = qobject_cast<Chirp*>(Window("Chirp"));
    ASSERT_NE(w, nullptr);
    ChirpTraces::ChirpParams& p = ChirpTraces::Params();
    const int buffer1 = w->Chirp_ChirpMode->findText("Buffer 1");
    ASSERT_GE(buffer1, 0);
    ChooseEntry(w->Chirp_ChirpMode, buffer1);
    ASSERT_TRUE(WaitFor([&] { return p.CorrectionMode == 33; })) << p.CorrectionMode;
    if (!w->Chirp_RefCorrection->isChecked())
        QTest::mouseClick(w->Chirp_RefCorrection, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return p.RefElementCorrection && w->Chirp_RefUseResistor->isEnabled(); }));
    w->Chirp_RefUseResistor->click();
    ASSERT_TRUE(WaitFor([&] { return p.RefElementUseRes == 1 && w->Chirp_RefResistor->isEnabled(); }));
    TypeAsUser(w->Chirp_RefResistor, "10M");
    ASSERT_TRUE(WaitFor([&] { return p.RefElementResistor == kChirpResistor; })) << p.RefElementResistor;
    ChirpReport("cellCorrectionMode", QString::number(p.CorrectionMode));
}

void KnownCellChirpChild()
{
    gInterval = kCellInterval;
    gAmplitude = kCellAmplitude;
    gFirstChirpLevel = 0;
    ASSERT_NO_FATAL_FAILURE(StartOnTheSimulatedDriverAndStopTheTestPulse(ChirpDir() + "/cell.dat", ChirpDir()));
    SwitchChirpOn();
    if (::testing::Test::HasFatalFailure())
        return;
    // One who measures up to 10 kHz takes the amplifier's path with the least lag.
    ASSERT_NO_FATAL_FAILURE(LockInRunKit::PickThePathWithTheLeastLag());
    ChirpReport("correctionMode", QString::number(ChirpTraces::Params().CorrectionMode));
    ASSERT_NO_FATAL_FAILURE(LoadTheSpectrumProtocol());
    QString lines = ErrorLines();
    ASSERT_NO_FATAL_FAILURE(RecordChirpSweep());
    ChirpReport("resistorErrors", ErrorLinesSince(lines));
    ASSERT_NO_FATAL_FAILURE(ReportSweep("resistor"));
    ASSERT_NO_FATAL_FAILURE(TheResistorIsTheReference());
    SimKorvAmplifier::Cell cell;
    cell.seriesR = kChirpRs;
    cell.membraneR = kChirpRm;
    cell.membraneC = kChirpCm;
    legacy::Amplifier::SimulatedAmplifier()->setCell(cell);
    lines = ErrorLines();
    ASSERT_NO_FATAL_FAILURE(RecordChirpSweep());
    ChirpReport("cellErrors", ErrorLinesSince(lines));
    ASSERT_NO_FATAL_FAILURE(ReportSweep("cell"));
    Done();
}

// A large cell whose chirp current the converter cuts: 3 MΩ / 300 MΩ / 50 pF answers the 50 mV
// chirp with more than 10 nA above some hundred Hz (50 mV over the 3 MΩ in series at the top), so
// the recorded current sits at the input's rail for part of every period. One sweep recorded.
constexpr double kClipRs = 3e6, kClipRm = 300e6, kClipCm = 50e-12;

void ClippedChirpChild()
{
    gInterval = kCellInterval;
    gAmplitude = kCellAmplitude;
    gFirstChirpLevel = 0;
    ASSERT_NO_FATAL_FAILURE(StartOnTheSimulatedDriverAndStopTheTestPulse(ChirpDir() + "/clipped.dat", ChirpDir()));
    SwitchChirpOn();
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_NO_FATAL_FAILURE(LockInRunKit::PickThePathWithTheLeastLag());
    ASSERT_NO_FATAL_FAILURE(LoadTheSpectrumProtocol());
    const QString lines = ErrorLines();
    ASSERT_NO_FATAL_FAILURE(RecordChirpSweep());
    ChirpReport("clippedErrors", ErrorLinesSince(lines));
    ASSERT_NO_FATAL_FAILURE(ReportSweep("clipped"));
    Done();
}

std::vector<double> ReadColumn(const QString& path)
{
    std::vector<double> v;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly | QIODevice::Text))
        while (!f.atEnd())
            v.push_back(QString::fromLatin1(f.readLine()).trimmed().toDouble());
    return v;
}

}  // namespace

TEST(ChirpProgramRun, DISABLED_RecordAChirpSpectrum)
{
    RunProgram([] { ChirpChild(); });
}

TEST(ChirpProgram, TheSpectroscopyWindowSetsTheChirpAndAChirpSweepGivesItsSpectra)
{
    ChildLife get("QG_CHIRP_DIR");
    ASSERT_NO_FATAL_FAILURE(get.RunToDone("ChirpProgramRun.DISABLED_RecordAChirpSpectrum", 200000));

    // The window and the dialog.
    EXPECT_EQ(get("title"), "Spectroscopy");
    EXPECT_EQ(get("frameAtStart"), "0");
    EXPECT_EQ(get("correction"), "1");
    EXPECT_EQ(get("resistor").toDouble(), 10000.0) << get("resistorTyped").toStdString();
    EXPECT_EQ(get("grows"), "1");
    EXPECT_EQ(get("givenEnabled"), "0");
    EXPECT_EQ(get("useRes"), "1");
    EXPECT_EQ(get("givenEnabledAfter"), "1");
    EXPECT_EQ(get("shrinks"), "1");
    EXPECT_EQ(get("buffer3"), "35") << get("buffer3Entry").toStdString();
    EXPECT_EQ(get("none"), "0");
    EXPECT_EQ(get("all"), "-1");
    EXPECT_EQ(get("noMarked"), "1");
    EXPECT_EQ(get("menuEnabled"), "1");
    EXPECT_EQ(get("fromMenu"), "1");
    EXPECT_EQ(get("parametersKind"), "Chirp_Avg");
    EXPECT_EQ(get("recomputed"), "1");
    EXPECT_EQ(get("recomputeErrors"), "");
    EXPECT_EQ(get("tracesKept"), "1");
    // Compressed by 2: the recorded channel's factor doubled, the eight chirp channels' kept.
    {
        const QStringList before = get("factorsBefore").split(" "), after = get("factors").split(" ");
        ASSERT_EQ(before.size(), 9) << get("factorsBefore").toStdString();
        ASSERT_EQ(after.size(), 9) << get("factors").toStdString();
        EXPECT_EQ(after[0].toInt(), 2 * before[0].toInt());
        EXPECT_EQ(after.mid(1), before.mid(1)) << get("factors").toStdString();
    }
    // Open at quit, and still not to be shown by its settings at the next start.
    {
        QSettings s(get("settingsFile"), QSettings::IniFormat);
        EXPECT_TRUE(s.contains("Chirp/geometry")) << get("settingsFile").toStdString();
        EXPECT_EQ(s.value("Chirp/showDlg", true).toBool(), false);
    }

    // The recording: the current trace and the eight chirp traces.
    EXPECT_EQ(get("errors"), "");
    EXPECT_EQ(get("traces"), "9");
    const double f0 = 1 / (kPeriod * kInterval);
    const int bins = kPeriod / 4 - 1;
    struct Expect {
        int kind;
        const char* label;
        const char* yUnitHex;
        const char* xUnit;
    } expected[] = {{21, "Avg", "41", "s"},          {22, "Phase", "b0", "Hz"},    {23, "Admit(Y)", "53", "Hz"},
                    {24, "Real(Y)", "53", "Hz"},     {25, "Imag(Y)", "53", "Hz"},  {26, "Real(Z)", "4f686d", "Hz"},
                    {27, "-Imag(Z)", "4f686d", "Hz"}, {28, "Imp|Z|", "4f686d", "Hz"}};
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.label);
        const QStringList f = get(QString("kind%1").arg(e.kind).toLatin1()).split(";");
        ASSERT_EQ(f.size(), 6);
        EXPECT_TRUE(f[0].startsWith(e.label)) << f[0].toStdString();
        EXPECT_EQ(f[1], e.yUnitHex);
        EXPECT_EQ(f[2], e.xUnit);
        EXPECT_EQ(f[3].toInt(), e.kind == 21 ? kPeriod : bins);
        if (e.kind != 21) {
            EXPECT_NEAR(f[4].toDouble(), f0, 1e-9);
            EXPECT_NEAR(f[5].toDouble(), f0, 1e-9);
        }
    }
    auto column = [&get](const QString& key) { return ReadColumn(get.dir.path() + "/" + key + ".txt"); };
    const std::vector<double> current = column("current"), avg = column("kind21"), tpl = column("template");
    ASSERT_GE(current.size(), size_t(kLead + kChirps * kPeriod));
    ASSERT_EQ(avg.size(), size_t(kPeriod));
    ASSERT_EQ(tpl.size(), size_t(kPeriod));
    // The average of the periods after the skipped one; the skipped one differs from them.
    double firstApart = 0;
    for (int i = 0; i < kPeriod; ++i)
        firstApart = std::max(firstApart, std::fabs(current[size_t(kLead + i)] - current[size_t(kLead + kPeriod + i)]));
    ASSERT_GT(firstApart, 0.0);
    for (int i = 0; i < kPeriod; ++i) {
        const double want = (current[size_t(kLead + kPeriod + i)] + current[size_t(kLead + 2 * kPeriod + i)]) / 2;
        ASSERT_NEAR(avg[size_t(i)], want, 1e-6 * (std::fabs(want) + 1e-12)) << i;
    }
    // The board loops the stimulus back: the cell is a conductance G, read off the average.
    double dot = 0, norm = 0;
    for (int i = 0; i < kPeriod; ++i) {
        dot += avg[size_t(i)] * tpl[size_t(i)];
        norm += tpl[size_t(i)] * tpl[size_t(i)];
    }
    const double g = dot / (0.01 * norm);
    ASSERT_GT(std::fabs(g), 0);
    const std::vector<double> phase = column("kind22"), admit = column("kind23"), realY = column("kind24"),
                              imagY = column("kind25"), realZ = column("kind26"), imagZ = column("kind27"),
                              impZ = column("kind28");
    for (const auto* v : {&phase, &admit, &realY, &imagY, &realZ, &imagZ, &impZ})
        ASSERT_EQ(v->size(), size_t(bins));
    for (int k = 0; k < bins; ++k) {
        SCOPED_TRACE(k);
        const double y = admit[size_t(k)], p = phase[size_t(k)] * M_PI / 180;
        ASSERT_GT(y, 0);
        EXPECT_NEAR(realY[size_t(k)], y * std::cos(p), 1e-5 * y);
        EXPECT_NEAR(imagY[size_t(k)], y * std::sin(p), 1e-5 * y);
        EXPECT_NEAR(impZ[size_t(k)] * y, 1.0, 1e-5);
        EXPECT_NEAR(realZ[size_t(k)] * y * y, realY[size_t(k)], 1e-5 * y);
        EXPECT_NEAR(imagZ[size_t(k)] * y * y, imagY[size_t(k)], 1e-5 * y);
    }
    // At the lowest frequency the interface corrections vanish: the loop's conductance, in phase.
    EXPECT_NEAR(admit[0], g, 0.01 * std::fabs(g));
    EXPECT_NEAR(phase[0], 0.0, 1.0);
}

TEST(ChirpProgramRun, DISABLED_KnownCell)
{
    BoardSeam::SelectSimulated(true);
    SimKorvAmplifier::Cell resistor;
    resistor.pipetteR = kChirpResistor;
    legacy::Amplifier::SimulatedAmplifier()->setCell(resistor);
    RunProgram([] { KnownCellChirpChild(); });
}

TEST(ChirpProgramRun, DISABLED_ClippedChirp)
{
    BoardSeam::SelectSimulated(true);
    SimKorvAmplifier::Cell cell;
    cell.seriesR = kClipRs;
    cell.membraneR = kClipRm;
    cell.membraneC = kClipCm;
    legacy::Amplifier::SimulatedAmplifier()->setCell(cell);
    RunProgram([] { ClippedChirpChild(); });
}

// The chirp of a cell whose current reaches the converter's rail is said once for the sweep,
// naming the recorded trace: spectra of cut samples are not shown as the cell's without a word.
// That the fixture clips is read off the recorded current here: its peak, against the cell's
// closed-form current at the chirp's top frequencies, is held at the rail.
TEST(ChirpProgram, AChirpWhoseCurrentReachesTheInputsRangeIsSaidOnceNamingItsTrace)
{
    ChildLife get("QG_CHIRP_DIR");
    ASSERT_NO_FATAL_FAILURE(get.RunToDone("ChirpProgramRun.DISABLED_ClippedChirp", 200000));
    const QStringList current = get("clippedcurrent").split(";");
    ASSERT_EQ(current.size(), 6) << get("clippedcurrent").toStdString();
    const std::vector<double> samples = ReadColumn(get.dir.path() + "/clippedcurrent.txt");
    ASSERT_GE(samples.size(), size_t(kLead + kChirps * kPeriod));
    // The cell's current at a tenth of the sample rate, were nothing cut: well past the rail.
    const std::complex<double> jw(0, 2 * M_PI * 0.1 / kCellInterval);
    const double uncut = kCellAmplitude / std::abs(kClipRs + kClipRm / (1.0 + jw * kClipRm * kClipCm));
    double peak = 0;
    int atPeak = 0;
    for (double x : samples)
        peak = std::max(peak, std::fabs(x));
    for (double x : samples)
        atPeak += std::fabs(x) >= 0.999 * peak;
    std::printf("peak %.5g A, uncut %.5g A, %d samples at the peak\n", peak, uncut, atPeak);
    ASSERT_GT(uncut, 1.2 * peak) << "the fixture's current does not reach the rail";
    ASSERT_GT(atPeak, 10) << "the recorded current is not held at a rail";
    const QString errors = get("clippedErrors");
    const QString line = QString("Chirp: trace \"%1\" of sweep 1 reaches the input's range: its spectra are not the cell's.")
                             .arg(current[0].trimmed());
    EXPECT_EQ(errors.count(line), 1) << errors.toStdString();
    EXPECT_EQ(errors.count("reaches the input's range"), 1) << errors.toStdString();
}

// Rs, Rm and Cm fitted to an admittance spectrum: Z = 1/Y = Rs + Rm / (1 + i w tau), tau = Rm Cm,
// is, times (1 + i w tau), linear in a = Rs + Rm, b = tau Rs and tau: Z = a + i w b - i w tau Z.
// Least squares over the real and imaginary parts of every bin, each weighed by
// 1 / |Z (1 + i w tau)| with the tau of the pass before, so that every bin's relative error
// counts alike; the columns are scaled to unit length to keep the normal equations conditioned.
static std::array<double, 3> FitCell(const std::vector<double>& f, const std::vector<std::complex<double>>& y)
{
    double tau = 0, x[3] = {};
    for (int pass = 0; pass < 6; ++pass) {
        std::vector<std::array<std::complex<double>, 4>> rows;
        double norm[3] = {};
        for (size_t k = 0; k < f.size(); ++k) {
            const std::complex<double> z = 1.0 / y[k], jw(0, 2 * M_PI * f[k]);
            const double w = 1 / std::abs(z * (1.0 + jw * tau));
            rows.push_back({w, jw * w, -jw * z * w, z * w});
            for (int j = 0; j < 3; ++j)
                norm[j] += std::norm(rows.back()[size_t(j)]);
        }
        double m[3][3] = {}, v[3] = {};
        for (const auto& r : rows)
            for (int part = 0; part < 2; ++part) {
                double row[4];
                for (int j = 0; j < 4; ++j)
                    row[j] = (part ? r[size_t(j)].imag() : r[size_t(j)].real()) / (j < 3 ? std::sqrt(norm[j]) : 1.0);
                for (int i = 0; i < 3; ++i) {
                    v[i] += row[i] * row[3];
                    for (int j = 0; j < 3; ++j)
                        m[i][j] += row[i] * row[j];
                }
            }
        auto det = [](const double q[3][3]) {
            return q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) - q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
                   q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0]);
        };
        const double d = det(m);
        for (int c = 0; c < 3; ++c) {
            double q[3][3];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    q[i][j] = j == c ? v[i] : m[i][j];
            x[c] = det(q) / d / std::sqrt(norm[c]);
        }
        tau = x[2];
    }
    const double rs = x[1] / x[2], rm = x[0] - rs;
    return {rs, rm, x[2] / rm};
}

// On the simulated board, whose amplifier carries the command and the current through the head
// stage's path (stimulus filter, head-stage circuit and pole, the board's DA and AD poles), the
// raw spectrum of a 10 MΩ resistor is 1/R only where that path is short against the period: its
// few µs of lag turn the phase by some 2.5° at 1 kHz, so the raw phase is checked only as a lag of
// that size below 1 kHz, and |Y| to 1 % there. The cell, recorded with the resistor's trace in a
// trace buffer as the correction and the resistor's value as the reference element, is its
// circuit: the same path divides out, up to a tenth of the sample rate within 2 % and 2°, and Rs,
// Rm and Cm fitted to its Real(Y) and Imag(Y) are the cell's within 5 %. What the division leaves,
// some 1 % of |Y|, are the held command's images: with filter 2 bypassed they fold back into every
// bin, through the cell's admittance, which rises toward the sample rate, in the one recording and
// through a flat one in the other, so they do not divide out (filter 2 below half the sample rate
// takes them off, and the division then leaves under 0.1 %).
TEST(ChirpProgram, TheSpectrumOfAResistorAndOfAKnownCellIsTheirCircuits)
{
    ChildLife get("QG_CHIRP_DIR");
    ASSERT_NO_FATAL_FAILURE(get.RunToDone("ChirpProgramRun.DISABLED_KnownCell", 200000));
    EXPECT_EQ(get("correctionMode"), "0");
    EXPECT_EQ(get("cellCorrectionMode"), "33");
    EXPECT_EQ(get("bufferPoints"), get("tracePoints"));
    const double f0 = 1 / (kPeriod * kCellInterval);
    for (const char* which : {"resistor", "cell"}) {
        SCOPED_TRACE(which);
        const bool resistor = std::strcmp(which, "resistor") == 0;
        EXPECT_EQ(get(QString(which) + "Errors"), "");
        auto column = [&](int kind) { return ReadColumn(get.dir.path() + "/" + which + QString("kind%1.txt").arg(kind)); };
        const std::vector<double> admit = column(ChirpTraces::kAdmitY), phase = column(ChirpTraces::kPhase),
                                  re = column(ChirpTraces::kRealY), im = column(ChirpTraces::kImagY);
        ASSERT_EQ(admit.size(), size_t(kPeriod / 4 - 1));
        ASSERT_EQ(phase.size(), admit.size());
        ASSERT_EQ(re.size(), admit.size());
        ASSERT_EQ(im.size(), admit.size());
        double worstMag = 0, worstPhase = 0, lowMag = 0, lowLag = 0, lowLead = 0;
        std::vector<double> freq;
        std::vector<std::complex<double>> measured;
        for (size_t k = 0; k < admit.size(); ++k) {
            const double f = f0 * double(k + 1);
            if (f > 0.1 / kCellInterval)
                break;
            const std::complex<double> jw(0, 2 * M_PI * f);
            const std::complex<double> y = resistor ? 1.0 / std::complex<double>(kChirpResistor)
                                                    : 1.0 / (kChirpRs + 1.0 / (1 / kChirpRm + jw * kChirpCm));
            const double mag = admit[k] / std::abs(y) - 1, deg = std::remainder(phase[k] - std::arg(y) * 180 / M_PI, 360.0);
            if (k % 8 == 0)
                std::printf("  %s %8.1f Hz |Y| %.5g truth %.5g (%+.2f %%), phase %+.3f truth %+.3f\n", which, f,
                            admit[k], std::abs(y), 100 * mag, phase[k], std::arg(y) * 180 / M_PI);
            worstMag = std::max(worstMag, std::fabs(mag));
            worstPhase = std::max(worstPhase, std::fabs(deg));
            if (f < 1000) {
                lowMag = std::max(lowMag, std::fabs(mag));
                lowLag = std::max(lowLag, -deg / (360 * f));
                lowLead = std::max(lowLead, deg);
            }
            freq.push_back(f);
            measured.emplace_back(re[k], im[k]);
        }
        std::printf("%s up to %g Hz: worst |Y| error %.3f %%, worst phase error %.3f deg; below 1 kHz: |Y| %.3f %%, "
                    "lag %.3f us, lead %.3f deg\n",
                    which, freq.back(), 100 * worstMag, worstPhase, 100 * lowMag, 1e6 * lowLag, lowLead);
        if (resistor) {
            EXPECT_LT(lowMag, 0.01);
            EXPECT_LT(lowLag, 10e-6);
            EXPECT_LT(lowLead, 0.1);
        } else {
            EXPECT_LT(worstMag, 0.02);
            EXPECT_LT(worstPhase, 2.0);
            const std::array<double, 3> fit = FitCell(freq, measured), truth = {kChirpRs, kChirpRm, kChirpCm};
            const char* names[] = {"Rs", "Rm", "Cm"};
            for (int i = 0; i < 3; ++i) {
                std::printf("  fitted %s %.5g truth %.5g (%+.2f %%)\n", names[i], fit[size_t(i)], truth[size_t(i)],
                            100 * (fit[size_t(i)] / truth[size_t(i)] - 1));
                EXPECT_NEAR(fit[size_t(i)], truth[size_t(i)], 0.05 * truth[size_t(i)]) << names[i];
            }
        }
    }
}

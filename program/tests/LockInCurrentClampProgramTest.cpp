// The lock-in in current clamp, through the started program on the simulated board with a known
// cell on the simulated amplifier. In current clamp the detected pair is the cell's impedance:
// the lock-in stores its impedance and admittance traces and the DC resistance, but the cell
// formulas would turn the pair into numbers of no meaning (a "CM" of Rs²·Cm), so CM, GM and GS
// hold no value and the error log says why. Back in voltage clamp, in the same program, the same
// cell gives its Cm, Gm and Gs.
// Nothing is linked by the test; the program lives in a child process.
#include "program/tests/EditorOpenKit.h"
#include "program/tests/LockInRunKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/SequenceRunKit.h"
#include "program/tests/StimSetupKit.h"

#include "amplifier/control/Amplifier.h"
#include "amplifier/sim/SimKorvAmplifier.h"
#include "analysis/LockInRecord.h"
#include "analysis/LockInTraces.h"
#include "analysis/LockInWindow.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "settings/Settings.h"
#include "StimEditor/StimEdit.h"
#include "StimEditor/StimEditForm.h"
#include "protocol/ProtEditor.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>

namespace {

using namespace ProgramRunKit;

QString CurrentClampDir() { return Env("QG_LOCKIN_CC_DIR"); }
void CurrentClampReport(const QString& key, const QString& value) { AppendReport(CurrentClampDir(), key, value); }

struct Cell {
    double rs, rm, cm;
};
constexpr Cell kCell{10e6, 500e6, 5e-12};
// 1 kHz, 100 points per cycle at the default interval; the sequence is then played at the
// shortest interval the board takes, on the path with the least lag, where "Calculated" is the
// path's own estimate.
constexpr double kPeriod = 1e-3;
constexpr double kInterval = 1e-5;
constexpr int kSineCycles = 10;
// The sine starts from rest: its first cycles, until the path has settled, are left out.
constexpr int kSkipCycles = 2;
// The holding level before the sine lasts eight membrane time constants (Rm Cm 2.5 ms): in
// current clamp the cell charges to it only that slowly, and the sine's DC is read on it.
constexpr double kLead = 20e-3;
// Every kind the lock-in computes from the detected pair: CM, GM, GS, Real(Y), Imag(Y), DC and
// Real(Z), Imag(Z), Imp|Z|.
constexpr int kKinds[] = {1, 2, 3, 4, 5, 6, 12, 13, 14};

// The editor's first sequence as one sweep of a 1 kHz lock-in sine on the amplifier's stimulus
// channel, with one lock-in trace channel per kind of kKinds linked to it. In current clamp the
// channel is for "CC Mode" and records the voltage monitor, its levels in units of 1 nA
// (a 20 pA holding and a 10 pA sine: some 10 mV and 0.3 mV on the cell); in voltage clamp it
// records the current monitor (-50 mV and a 10 mV sine).
QByteArray ShapeTheSequence(StimTree* pool, TreeNode seq, bool currentClamp)
{
    auto* q = Stim::seqRec(seq);
    q->sweeps = 1;
    q->sweepInterval = 0;
    q->startWaitOff = true;
    q->leaks = 0;
    SequenceRunKit::KeepFirstChildren(pool, seq, 1);
    TreeNode channel = Tree::childNode(seq, 1);
    SequenceRunKit::KeepFirstChildren(pool, channel, 2);
    while (Tree::childCount(channel) < 2)
        pool->newSegment(channel);
    Stim::ChannelRec* c = Stim::chanRec(channel);
    const Settings::Values& v = Settings::values();
    c->amplMode = currentClamp ? 2 : 1;
    c->adChannel = currentClamp ? v.voltageIn : v.currentIn;
    std::memset(c->daUnit, 0, sizeof c->daUnit);
    c->daUnit[0] = currentClamp ? 'A' : 'V';
    c->flags |= Stim::ChannelFlag::LockIn;
    c->sineKind = 2;
    c->sineLockIn = true;
    c->sineCycle = kPeriod;
    c->sineAmpl = 0.01;
    c->lockInAverage = 2;
    c->lockInSkip = kSkipCycles;
    for (int i = 1; i <= 2; ++i) {
        TreeNode segment = Tree::childNode(channel, i);
        StimSetupKit::PlainSegment(segment, i == 1 ? Stim::Constant : Stim::SineWave, currentClamp ? -0.02 : -0.05,
                                   i == 1 ? kLead : kSineCycles * kPeriod);
        Stim::segRec(segment)->voltInc = 0;
    }
    for (int kind : kKinds)
        StimSetupKit::ComputedTraceChannel(pool, seq, kind, channel);
    return SequenceRunKit::SequenceName(seq);
}

// The sequence shaped in the stimulus editor, its sample interval typed shorter than any board
// takes (the editor keeps the shortest it allows, below the default path's 10 µs), checked and put into the pool by "Duplicate".
// Its name, empty on a failure (said).
QByteArray EditTheSequence(bool currentClamp)
{
    StimEdit* editor = EditorOpenKit::OpenStimulusEditorWithASequence();
    if (!editor)
        return {};
    const QByteArray name = EditorOpenKit::ShapeInTheEditor(
        editor, [currentClamp](StimTree* pool, TreeNode seq) { return ShapeTheSequence(pool, seq, currentClamp); });
    // A copy that "Duplicate" left in the editor keeps the interval it was given.
    if (Stim::seqRec(editor->workTreeOf()->rootChild(1))->sampleInterval >= kInterval)
        TypeAsUser(editor->form().StimEdit_stSampleInt, QStringLiteral("0.1u"));
    if (!WaitFor([editor] { return Stim::seqRec(editor->workTreeOf()->rootChild(1))->sampleInterval < kInterval; })) {
        ADD_FAILURE() << "the editor did not take the typed sample interval";
        return {};
    }
    const uint8_t mode = currentClamp ? 2 : 1;
    auto lockIn = [](const Stim::SequenceRec* q) { return bool(q->lockInUsed); };
    auto pooled = [mode](const Stim::SequenceRec* q) {
        return q->lockInUsed && Tree::childCount(const_cast<Stim::SequenceRec*>(q)) > 0
               && Stim::chanRec(Tree::firstChild(const_cast<Stim::SequenceRec*>(q)))->amplMode == mode;
    };
    TreeNode q = LockInRunKit::CheckAndPutIntoThePool(editor, name, lockIn, pooled, "lock-in");
    if (!q)
        return {};
    CurrentClampReport(currentClamp ? "ccInterval" : "vcInterval",
                       QString::number(Stim::seqRec(q)->sampleInterval, 'g', 17));
    return name;
}

// The protocol `name` of one sweep of `sequence`, written to the test's folder and loaded into
// the protocol editor (null when that fails).
ProtEditor* LoadTheProtocol(const char* name, const QByteArray& sequence)
{
    return LoadSweepProtocol(CurrentClampDir() + "/" + name + ".pro", name, QString::fromLatin1(sequence));
}

// The Amplifier window's clamp-mode list set to the entry `text`, until the amplifier is in `mode`.
void PickTheClampMode(const char* text, uint8_t mode)
{
    QWidget* amplifier = Window("Amplifier");
    auto* list = amplifier ? amplifier->findChild<ListBox*>("Amplifier_Mode") : nullptr;
    ASSERT_NE(list, nullptr) << "no clamp-mode list";
    const int index = list->findText(text);
    ASSERT_GE(index, 0) << text;
    ChooseEntry(list, index);
    ASSERT_TRUE(WaitFor([mode] { return legacy::Amplifier::GetRecordingMode() == mode; }))
        << "the amplifier stayed in mode " << int(legacy::Amplifier::GetRecordingMode());
}

// The lock-in traces of the last sweep, per kind "label;unit;recording mode" under
// `prefix`kind<k> and their points as the data file holds them, under `prefix`points<k>;
// and what the recording added to the error log under `prefix`Errors.
void RecordAndReport(const char* protocol, const QString& prefix)
{
    const int lines = ErrorLines().isEmpty() ? 0 : ErrorLines().split('|').size();
    ProtEditor* editor = ProtocolEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_NO_FATAL_FAILURE(LockInRunKit::RecordTheSweep(editor, protocol));
    // The lock-in's line is written as the series is set up, before its sweep.
    CoreCaughtUp();
    const QStringList all = ErrorLines().isEmpty() ? QStringList() : ErrorLines().split('|');
    CurrentClampReport(prefix + "Errors", all.mid(lines).join('|'));
    TreeNode sweep = LockInRunKit::LastSweep();
    ASSERT_NE(sweep, nullptr);
    CurrentClampReport(prefix + "Mode", QString::number(Puls::trace(Tree::firstChild(sweep))->RecordingMode));
    QStringList kinds;
    for (int i = 1; i <= Tree::childCount(sweep); ++i) {
        TreeNode trace = Tree::childNode(sweep, i);
        if (!LockInTraces::IsLockInTrace(trace))
            continue;
        const Puls::TraceRec* t = Puls::trace(trace);
        kinds << QString::number(t->AdcChannel);
        CurrentClampReport(QString("%1kind%2").arg(prefix).arg(t->AdcChannel),
                           QString("%1;%2;%3").arg(QString::fromLatin1(Puls::FieldText(t->Label)))
                               .arg(QString::fromLatin1(Puls::FieldText(t->YUnit))).arg(t->RecordingMode));
        CurrentClampReport(QString("%1points%2").arg(prefix).arg(t->AdcChannel),
                           LockInRunKit::StoredSampleTexts(trace).join(","));
    }
    CurrentClampReport(prefix + "Kinds", kinds.join(" "));
}

void CurrentClampChild()
{
    ASSERT_NO_FATAL_FAILURE(
        SequenceRunKit::StartOnTheSimulatedDriverAndStopTheTestPulse(CurrentClampDir() + "/cc.dat", CurrentClampDir()));
    LockInRunKit::SwitchOnInTheConfiguration(
        "Configuration_LockIn", [] { return Settings::values().lockInOn && Shown("LockIn"); }, "no Lock-In window");
    if (::testing::Test::HasFatalFailure())
        return;
    // "Calculated" is refused in current clamp: the current-clamp series takes "Manual".
    LockIn* w = nullptr;
    ASSERT_NO_FATAL_FAILURE(LockInRunKit::PickSineDCAndTheCalibration("Manual", LockInCalc::Manual, w));
    auto* calib = w->findChild<ListBox*>("LockIn_LockInMCalib");
    ASSERT_NO_FATAL_FAILURE(LockInRunKit::PickThePathWithTheLeastLag());
    const QByteArray cc = EditTheSequence(true);
    ASSERT_FALSE(cc.isEmpty());
    const QByteArray vc = EditTheSequence(false);
    ASSERT_FALSE(vc.isEmpty());
    // Current clamp, as the user sets it in the Amplifier window.
    CurrentClampReport("startMode", QString::number(legacy::Amplifier::GetRecordingMode()));
    ASSERT_NO_FATAL_FAILURE(PickTheClampMode("C-Clamp", legacy::Amplifier::CClamp));
    ASSERT_NE(LoadTheProtocol("CC", cc), nullptr);
    ASSERT_NO_FATAL_FAILURE(RecordAndReport("CC", "cc"));
    // Back in voltage clamp, with the amplifier's estimate of the path.
    ASSERT_NO_FATAL_FAILURE(PickTheClampMode("Whole Cell", legacy::Amplifier::WholeCell));
    ASSERT_NO_FATAL_FAILURE(LockInRunKit::PickTheCalibration(calib, "Calculated", LockInCalc::Calculated));
    ASSERT_NE(LoadTheProtocol("VC", vc), nullptr);
    ASSERT_NO_FATAL_FAILURE(RecordAndReport("VC", "vc"));
    LockInRunKit::LeaveThePoolUnsaved();
    CurrentClampReport("done", "1");
}

// The blocks the lock-in computes a point of: the sine's cycles after the skipped ones, two
// to a block. The points before them (the holding level, the skipped cycles) are stored as no
// number.
constexpr int kComputedPoints = (kSineCycles - kSkipCycles) / 2;

// The stored points of `kind` under `prefix`: how many there are, how many are numbers, and
// their mean.
struct Points {
    int stored = 0, numbers = 0;
    double mean = std::nan("");
};

Points PointsOf(const ChildLife& run, const QString& prefix, int kind)
{
    Points r;
    const QString text = run(QString("%1points%2").arg(prefix).arg(kind));
    const QStringList points = text.isEmpty() ? QStringList() : text.split(",");
    r.stored = points.size();
    double sum = 0;
    for (const QString& t : points) {
        const double x = t.toDouble();
        if (std::isfinite(x)) {
            sum += x;
            ++r.numbers;
        }
    }
    if (r.numbers)
        r.mean = sum / r.numbers;
    return r;
}

}  // namespace

TEST(LockInCurrentClampRun, DISABLED_KnownCell)
{
    BoardSeam::SelectSimulated(true);
    SimKorvAmplifier::Cell cell;
    cell.seriesR = kCell.rs;
    cell.membraneR = kCell.rm;
    cell.membraneC = kCell.cm;
    legacy::Amplifier::SimulatedAmplifier()->setCell(cell);
    RunProgram([] { CurrentClampChild(); });
}

// Switched to current clamp in the Amplifier window, a "Sine + DC" sweep on the known cell
// stores its impedance and admittance traces and CM, GM and GS without a number, and the
// error log says that those are computed in voltage clamp only; nothing else goes wrong. Back in
// voltage clamp, the same program gives the cell's Cm, Gm and Gs within 2 %.
TEST(LockInCurrentClampProgram, CurrentClampGivesNoCellValuesAndVoltageClampGivesTheCell)
{
    ChildLife run("QG_LOCKIN_CC_DIR");
    ASSERT_NO_FATAL_FAILURE(run.RunToDone("LockInCurrentClampRun.DISABLED_KnownCell", 120000));
    std::printf("start mode %s; intervals cc %s vc %s\n", qPrintable(run("startMode")), qPrintable(run("ccInterval")),
                qPrintable(run("vcInterval")));
    for (const char* prefix : {"cc", "vc"}) {
        std::printf("%s: mode %s, kinds %s, errors \"%s\"\n", prefix, qPrintable(run(QString(prefix) + "Mode")),
                    qPrintable(run(QString(prefix) + "Kinds")), qPrintable(run(QString(prefix) + "Errors")));
        for (int kind : kKinds)
            std::printf("  %-20s %s\n", qPrintable(run(QString("%1kind%2").arg(prefix).arg(kind))),
                        qPrintable(run(QString("%1points%2").arg(prefix).arg(kind))));
    }
    // Current clamp: the traces were recorded so, every kind was stored, and the only line is
    // the lock-in's own.
    EXPECT_EQ(run("ccMode"), "4");
    EXPECT_EQ(run("ccKinds"), "1 2 3 4 5 6 12 13 14");
    EXPECT_EQ(run("ccErrors"), "LockIn: CM, GM and GS are computed in voltage clamp only.");
    for (int kind : {1, 2, 3}) {
        SCOPED_TRACE(kind);
        const Points p = PointsOf(run, "cc", kind);
        EXPECT_EQ(p.stored, PointsOf(run, "vc", kind).stored);
        EXPECT_EQ(p.numbers, 0) << run(QString("ccpoints%1").arg(kind)).toStdString();
    }
    // The impedance and admittance traces, in the units their names say, hold the cell's at
    // 1 kHz (Rs, and Rm parallel to Cm; the imaginary parts stored as magnitudes): its magnitude
    // |Z| within 2 %, and the DC value its resistance Rs + Rm within 2 %. The real and imaginary
    // parts are only printed: "Manual" at 0 degrees leaves the current-clamp path's lag of a
    // degree or two in them, which turns Real(Z) by some 7 % at this phase, and in current clamp
    // the cell settles to the sine with Rm Cm, over the first blocks.
    const double omega = 2 * M_PI / kPeriod;
    const std::complex<double> z = kCell.rs + 1.0 / (1.0 / kCell.rm + std::complex<double>(0, omega * kCell.cm));
    const std::complex<double> y = 1.0 / z;
    const struct {
        int kind;
        const char* label;
        const char* unit;
        double truth;
        bool asserted;
    } impedance[] = {
        {4, "Real(Y)", "S", y.real(), false},          {5, "Imag(Y)", "S", std::fabs(y.imag()), false},
        {6, "DC", "Ohm", kCell.rs + kCell.rm, true},   {12, "Real(Z)", "Ohm", z.real(), false},
        {13, "Imag(Z)", "Ohm", std::fabs(z.imag()), false}, {14, "Imp|Z|", "Ohm", std::abs(z), true},
    };
    for (const auto& c : impedance) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(run(QString("cckind%1").arg(c.kind)), QString("%1_1;%2;4").arg(c.label, c.unit));
        const Points p = PointsOf(run, "cc", c.kind);
        std::printf("cc %-8s %.6g truth %.6g error %+.2f %%\n", c.label, p.mean, c.truth, 100 * (p.mean / c.truth - 1));
        EXPECT_EQ(p.numbers, kComputedPoints) << run(QString("ccpoints%1").arg(c.kind)).toStdString();
        if (c.asserted) {
            EXPECT_NEAR(p.mean, c.truth, 0.02 * c.truth);
        }
    }
    // Voltage clamp: the same cell within 2 %.
    EXPECT_EQ(run("vcMode"), "3");
    EXPECT_EQ(run("vcErrors"), "");
    const double truth[] = {kCell.cm, 1 / kCell.rm, 1 / kCell.rs};
    const char* names[] = {"CM", "GM", "GS"};
    for (int kind = 1; kind <= 3; ++kind) {
        const Points p = PointsOf(run, "vc", kind);
        std::printf("vc %s %.6g truth %.6g error %+.2f %%\n", names[kind - 1], p.mean, truth[kind - 1],
                    100 * (p.mean / truth[kind - 1] - 1));
        EXPECT_EQ(p.numbers, kComputedPoints) << names[kind - 1];
        EXPECT_NEAR(p.mean, truth[kind - 1], 0.02 * truth[kind - 1]) << names[kind - 1];
    }
}

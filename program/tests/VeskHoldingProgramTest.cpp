// The holding value of the two-electrode amplifier in the started program, on the simulated
// Vesk 40: the user clamps in voltage and in current clamp, in both orders of the clicks
// (the clamp type first, or Clamp first), and types the holding value into the Amplifier
// window's holding box. The stimulus DA must hold what was typed (within one DA step), the
// box must show it in the clamp type's unit, a value beyond what the amplifier can put out
// must be refused with a line that says so, and the amplifier state stored with the next
// series must hold what was sent. The window's I-mon and V-mon readouts must show the
// simulated cell's current and potential, and in current clamp the cell must get the typed
// current, both within 1 % of the current the test computes from the cell (its potential over
// its membrane resistance). After a series that played its own levels on the stimulus DA, the
// DA and the cell are back on the holding the window shows, in both clamp types (the series in
// current clamp of a sequence the user made usable in either clamp type in the stimulus editor).
#include "program/tests/AmplRunKit.h"
#include "program/tests/SequenceRunKit.h"
#include "program/tests/VeskRunKit.h"

#include "acquisition/BoardDriver.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/sim/SimVeskAmplifier.h"
#include "amplifier/drivers/VekoScale.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace AmplRunKit;
using namespace VeskRunKit;
using SequenceRunKit::EditAndPoolSequence;
using SequenceRunKit::SequenceName;

QString Dir() { return Env("QG_VESK_HOLDING_DIR"); }
void Report(const QString& key, const QString& value) { AppendReport(Dir(), key, value); }
QString Num(double x) { return QString::number(x, 'g', 12); }

struct HoldingCase {
    const char* name;
    bool voltageClamp;
    bool typeFirst;        // the clamp type clicked before Clamp
    const char* typed;     // in the box's unit: mV or µA
    double value;          // what the amplifier must hold: V or A
    const char* tooLarge;  // beyond the amplifier's output
};
const HoldingCase kCases[] = {
    {"vcTypeFirst", true, true, "-60", -0.060, "-20000"},
    {"vcClampFirst", true, false, "-45", -0.045, "20000"},
    {"ccTypeFirst", false, true, "0.5", 5e-7, "500"},
    {"ccClampFirst", false, false, "-0.3", -3e-7, "-500"},
};

// The stimulus DA code the amplifier must hold for a holding value (volts or amperes).
double ExpectedDaCode(bool voltageClamp, double value)
{
    const VekoStateRec& s = VekoControl::State();
    const double perVolt = BoardSeam::Simulated().daUnitsPerVolt();
    const double x = voltageClamp ? value : value * VekoScale::Scale().CcStimFactor;
    return s.HoldScale * (x + s.HoldOffset) * perVolt;
}

// The pool's first sequence made usable in either clamp type in the stimulus editor (its
// stimulus channel's clamp requirement "any") and put into the pool; its row in the Control
// window's list.
int gAnyClampRow = -1;
void PoolASequenceForEitherClamp()
{
    TreeNode pooled = nullptr;
    const QByteArray name = EditAndPoolSequence(
        [](StimTree*, TreeNode seq) {
            if (!seq || Tree::childCount(seq) == 0)
                return QByteArray();
            Stim::chanRec(Tree::childNode(seq, 1))->amplMode = 0;
            auto* q = static_cast<Stim::SequenceRec*>(seq);
            qstrncpy(q->name, "AnyClamp", sizeof q->name);
            Tree::setNodeLabel(seq, "AnyClamp");
            return SequenceName(seq);
        },
        [](const Stim::SequenceRec*) { return true; }, "sequence for either clamp", &pooled);
    ASSERT_FALSE(name.isEmpty());
    StimPool* pool = StimPool::current.data();
    for (int i = 1; pool && i <= pool->rootChildCount(); ++i)
        if (pool->rootChild(i) == pooled && Stim::chanRec(Tree::childNode(pooled, 1))->amplMode == 0)
            gAnyClampRow = i - 1;
    ASSERT_GE(gAnyClampRow, 0) << "the sequence for either clamp is not in the pool";
    static bool asked = false;
    Answer(QStringLiteral("The Stimulus-Pool was modified"), QStringLiteral("Don't Save"), &asked);
}

void HoldInOneCase(const HoldingCase& c)
{
    const QString p = QString::fromLatin1(c.name) + ".";
    AmplifierForm* ui = AmplifierWindow()->form();
    const VekoStateRec& s = VekoControl::State();
    Click("Amplifier_ClampOff");
    ASSERT_TRUE(WaitFor([] { return !VekoPanel::State().Tune && !VekoPanel::State().Clamp; })) << "Off";
    const char* type = c.voltageClamp ? "Amplifier_VCMode" : "Amplifier_CCMode";
    if (c.typeFirst) {
        Click(type);
        ASSERT_TRUE(WaitFor([&c] { return VekoPanel::State().VoltageClampType == c.voltageClamp; }));
        Click("Amplifier_ClampMode");
    } else {
        Click("Amplifier_ClampMode");
        ASSERT_TRUE(WaitFor([] { return VekoPanel::State().Clamp; }));
        Click(type);
    }
    ASSERT_TRUE(WaitFor([&c] {
        return VekoPanel::State().Clamp && VekoPanel::State().VoltageClampType == c.voltageClamp;
    })) << p.toStdString() << " not clamped";
    DragBox* box = c.voltageClamp ? ui->Amplifier_VHold : ui->Amplifier_IHold;
    DragBox* other = c.voltageClamp ? ui->Amplifier_IHold : ui->Amplifier_VHold;
    const char* caption = c.voltageClamp ? "V-Membrane" : "I-Membrane";
    const bool shown = WaitFor([&] {
        return box->isVisible() && !other->isVisible() && ui->Amplifier_VHoldH->text().contains(caption);
    });
    Report(p + "boxFollows", shown ? "1" : "0");
    if (!shown)
        return;
    Type(box, QString::fromUtf8(c.typed));
    const auto held = [&] {
        const double h = c.voltageClamp ? s.HoldingVoltage : s.HoldingCurrent;
        return std::fabs(h - c.value) <= 1e-6 * std::fabs(c.value);
    };
    const bool stored = WaitFor(held);
    Report(p + "stored", stored ? "1" : Num(c.voltageClamp ? s.HoldingVoltage : s.HoldingCurrent));
    ASSERT_TRUE(CoreCaughtUp());
    const double da = BoardSeam::Simulated().daLevel(s.StimDac);
    const double expected = ExpectedDaCode(c.voltageClamp, c.value);
    Report(p + "daError", Num(da - expected));
    // The box shows the stored holding once the window has taken the core's change; until then
    // it may still read the holding of the case before.
    WaitFor([box, &c] {
        const QString text = box->text();
        return text.contains(QString::fromUtf8(c.voltageClamp ? "mV" : "\u00B5A")) &&
               std::fabs(text.split(' ').first().toDouble() - QString::fromUtf8(c.typed).toDouble()) <= 1e-9;
    }, 5000);
    Report(p + "shown", box->text());
    // The readouts against the simulated cell once the clamp has settled: its potential, and
    // the current through its membrane resistance.
    SimVeskAmplifier* amp = legacy::Amplifier::SimulatedVesk();
    const SimVeskAmplifier::Plant& plant = amp->plant();
    const auto cellCurrent = [&] { return (amp->membranePotential() - plant.restingPotential) / plant.Rm; };
    const auto close = [](double shown, double truth) {
        return std::isfinite(shown) && std::fabs(shown - truth) <= 0.01 * std::fabs(truth);
    };
    // In current clamp the cell takes the typed current.
    if (!c.voltageClamp) {
        WaitFor([&] { return close(cellCurrent(), c.value); });
        Report(p + "ccCellError", Num(cellCurrent() / c.value - 1));
    }
    WaitFor([&] {
        return close(ReadoutValue(ui->Amplifier_Ipip[0]->text()), cellCurrent()) &&
               close(ReadoutValue(ui->Amplifier_Vmon[0]->text()), amp->membranePotential());
    });
    Report(p + "imon", ui->Amplifier_Ipip[0]->text());
    Report(p + "imonError", Num(ReadoutValue(ui->Amplifier_Ipip[0]->text()) / cellCurrent() - 1));
    Report(p + "vmon", ui->Amplifier_Vmon[0]->text());
    Report(p + "vmonError", Num(ReadoutValue(ui->Amplifier_Vmon[0]->text()) / amp->membranePotential() - 1));
    Report(p + "cellPotential", Num(amp->membranePotential()));
    // A series of the pool's first sequence (its levels at 0 and the channel's holding 0): it
    // plays them on the stimulus DA; afterwards the DA and the cell are back on the holding.
    // In current clamp the sequence takes either clamp type.
    if (c.typeFirst) {
        RecordASeries(c.voltageClamp ? 0 : gAnyClampRow);
        if (::testing::Test::HasFatalFailure())
            return;
        const auto back = [&] {
            const bool cell = c.voltageClamp ? std::fabs(amp->membranePotential() - c.value) <= 5e-4
                                             : close(cellCurrent(), c.value);
            return cell && std::fabs(BoardSeam::Simulated().daLevel(s.StimDac) - expected) <= 1.0;
        };
        WaitFor(back, 5000);
        Report(p + "daAfterSeries", Num(BoardSeam::Simulated().daLevel(s.StimDac) - expected));
        Report(p + "cellAfterSeries", Num(c.voltageClamp ? amp->membranePotential() : cellCurrent()));
        Report(p + "seriesRecorded", "1");
    }
    // Beyond the amplifier's output: refused, and the amplifier keeps what it held.
    const QString before = ErrorLines();
    Type(box, QString::fromUtf8(c.tooLarge));
    const bool told = WaitFor([&before] { return ErrorLines() != before; });
    ASSERT_TRUE(CoreCaughtUp());
    Report(p + "refusedLine", told ? ErrorLinesSince(before) : QString());
    Report(p + "keptAfterRefusal", held() ? "1" : "0");
    Report(p + "daAfterRefusal", Num(BoardSeam::Simulated().daLevel(s.StimDac) - expected));
    WaitFor([box, &c] { return box->text().contains(QString::fromUtf8(c.typed)); }, 5000);
    Report(p + "shownAfterRefusal", box->text());
}

}  // namespace

TEST(VeskHoldingProgramRun, DISABLED_HoldInBothClampTypes)
{
    RunWithAmplifierToNewFile("Vesk 40", Dir() + "/holding.dat", [] {
        Report("file", qobject_cast<Bundle*>(ProgramStart::program()->bundle())->filePath());
        StopTestPulse();
        // The cell: 100 kOhm across its membrane, so that the holding currents keep its
        // potential within the V-mon's range.
        legacy::Amplifier::SimulatedVesk()->plant().Rm = 1e5;
        PoolASequenceForEitherClamp();
        if (::testing::Test::HasFatalFailure())
            return;
        OpenTheAmplifierWindow();
        if (::testing::Test::HasFatalFailure())
            return;
        for (const HoldingCase& c : kCases) {
            HoldInOneCase(c);
            if (::testing::Test::HasFatalFailure())
                return;
        }
        Window("Amplifier")->grab().save(Dir() + "/amplifier-vesk-holding.png");
        Report("done", "1");
    });
}

TEST(VeskHoldingProgram, TheTypedHoldingIsSentWithinRangeShownAndStored)
{
    ChildLife life("QG_VESK_HOLDING_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("VeskHoldingProgramRun.DISABLED_HoldInBothClampTypes", 240000));
    const ChildLife& get = life;
    for (const HoldingCase& c : kCases) {
        const QString p = QString::fromLatin1(c.name) + ".";
        SCOPED_TRACE(c.name);
        EXPECT_EQ(get(p + "boxFollows"), "1");
        EXPECT_EQ(get(p + "stored"), "1");
        EXPECT_LE(std::fabs(get(p + "daError").toDouble()), 1.0) << get(p + "daError").toStdString();
        const QString shown = get(p + "shown");
        EXPECT_TRUE(shown.contains(QString::fromUtf8(c.voltageClamp ? "mV" : "\u00B5A"))) << shown.toStdString();
        EXPECT_NEAR(shown.split(' ').first().toDouble(), QString::fromUtf8(c.typed).toDouble(), 1e-9) << shown.toStdString();
        EXPECT_LE(std::fabs(get(p + "imonError").toDouble()), 0.01) << get(p + "imon").toStdString();
        EXPECT_LE(std::fabs(get(p + "vmonError").toDouble()), 0.01)
            << get(p + "vmon").toStdString() << " cell " << get(p + "cellPotential").toStdString();
        // In voltage clamp the cell sits at the typed holding potential (within 0.5 mV); in
        // current clamp it takes the typed current (within 1 %).
        if (c.voltageClamp) {
            EXPECT_NEAR(get(p + "cellPotential").toDouble(), c.value, 5e-4);
        } else {
            EXPECT_LE(std::fabs(get(p + "ccCellError").toDouble()), 0.01) << get(p + "ccCellError").toStdString();
        }
        // After the series: the DA within one step of the holding's code, the cell on the holding.
        if (c.typeFirst) {
            EXPECT_EQ(get(p + "seriesRecorded"), "1");
            EXPECT_LE(std::fabs(get(p + "daAfterSeries").toDouble()), 1.0) << get(p + "daAfterSeries").toStdString();
            if (c.voltageClamp)
                EXPECT_NEAR(get(p + "cellAfterSeries").toDouble(), c.value, 5e-4);
            else
                EXPECT_NEAR(get(p + "cellAfterSeries").toDouble(), c.value, 0.01 * std::fabs(c.value));
        }
        EXPECT_TRUE(get(p + "refusedLine").contains("range")) << get(p + "refusedLine").toStdString();
        EXPECT_EQ(get(p + "keptAfterRefusal"), "1");
        EXPECT_LE(std::fabs(get(p + "daAfterRefusal").toDouble()), 1.0);
        EXPECT_NEAR(get(p + "shownAfterRefusal").split(' ').first().toDouble(), QString::fromUtf8(c.typed).toDouble(), 1e-9)
            << get(p + "shownAfterRefusal").toStdString();
    }
    // What the two series stored, read by the stored form's own offsets (from its tag on): the
    // clamp type and the holding value sent; the voltage-clamp series first, the current-clamp
    // one last.
    QFile f(get("file"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << get("file").toStdString();
    const QByteArray bytes = f.readAll();
    const int last = bytes.lastIndexOf("Veko_v9");
    const int first = last > 0 ? bytes.lastIndexOf("Veko_v9", last - 1) : -1;
    ASSERT_GE(first, 112) << "not two two-electrode states in the data file";
    const QByteArray vc = bytes.mid(first - 112), cc = bytes.mid(last - 112);
    ASSERT_GT(cc.size(), 112 + 312);
    EXPECT_EQ(uint8_t(vc[8]), 1) << "state flag";
    EXPECT_EQ(uint8_t(vc[112 + 72]), 1) << "voltage clamp";
    EXPECT_DOUBLE_EQ(DoubleAt(vc, 112 + 304), -0.060);
    EXPECT_EQ(uint8_t(cc[8]), 1) << "state flag";
    EXPECT_EQ(uint8_t(cc[112 + 72]), 0) << "current clamp";
    EXPECT_DOUBLE_EQ(DoubleAt(cc, 112 + 312), 5e-7);
}

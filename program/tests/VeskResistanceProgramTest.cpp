// The electrode resistances of the two-electrode amplifier in the started program, on the
// simulated Vesk 40 with its electrodes in the bath: the user clicks R-pel and R-cel in Tune,
// and the panel shows the simulated electrodes' resistances.
#include "program/tests/AmplRunKit.h"
#include "program/tests/VeskRunKit.h"

#include "acquisition/BoardDriver.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/sim/SimVeskAmplifier.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace AmplRunKit;
using namespace VeskRunKit;

// The tests at the end of the file pass this same variable name to ChildLife, so the two spellings
// must stay equal.
QString Dir() { return Env("QG_VESK_RESISTANCE_DIR"); }
void Report(const QString& key, const QString& value) { AppendReport(Dir(), key, value); }

}  // namespace

// GoogleTest skips a DISABLED_ test in a normal run; the test below starts this one by its full
// name, so renaming it means changing that string too. Its findings go out through Report and are
// judged there.
TEST(VeskResistanceProgramRun, DISABLED_MeasureInTheBath)
{
    RunWithAmplifierToNewFile("Vesk 40", Dir() + "/resistance.dat", [] {
        StopTestPulse();
        SimVeskAmplifier::Plant& plant = legacy::Amplifier::SimulatedVesk()->plant();
        plant.bath = true;
        // The two values lie far enough apart that a mix-up of the electrodes fails the 2 % check:
        // 8e5 allows 784000 to 816000, 1.2e6 allows 1176000 to 1224000.
        plant.Rpel = 8e5;
        plant.Rcel = 1.2e6;
        Report("truthRpel", QString::number(plant.Rpel));
        Report("truthRcel", QString::number(plant.Rcel));
        OpenTheAmplifierWindow();
        // A failed ASSERT inside a helper returns only from that helper, so the lambda has to look
        // for the failure and leave by itself.
        if (::testing::Test::HasFatalFailure())
            return;
        const VekoStateRec& s = VekoControl::State();
        for (const char* which : {"Rpel", "Rcel"}) {
            const bool pel = QByteArray(which) == "Rpel";
            Click(pel ? "Amplifier_Rpel" : "Amplifier_Rcel");
            if (::testing::Test::HasFatalFailure())
                return;
            ASSERT_TRUE(CoreCaughtUp());
            // A timeout is reported as "0" instead of ending the run, so the value and the shown
            // text still reach the report.
            const bool valid = WaitFor([&] { return pel ? s.RpelValid != 0 : s.RcelValid != 0; }, 10000);
            Report(QString(which) + ".valid", valid ? "1" : "0");
            Report(QString(which) + ".value", QString::number(pel ? s.Rpel : s.Rcel, 'g', 10));
            QWidget* shown = Window("Amplifier")->findChild<QWidget*>(QString("Amplifier_") + which + "Value");
            ASSERT_NE(shown, nullptr);
            WaitFor([shown] { return shown->property("text").toString() != "---"; });
            Report(QString(which) + ".shown", shown->property("text").toString());
        }
        // The window's option pages, pictured.
        auto* window = AmplifierWindow();
        QTest::mouseClick(window->form()->Amplifier_Tweak, Qt::LeftButton);
        QTabWidget* tabs = window->form()->optionsTab;
        ASSERT_TRUE(WaitFor([tabs] { return tabs->isVisible(); }));
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            // Lets the newly chosen page handle its pending events before it is grabbed.
            QApplication::processEvents();
            window->grab().save(Dir() + "/options-" + tabs->tabText(i) + ".png");
        }
        // Stays last: a failed ASSERT leaves the lambda early, and then this key is never written.
        Report("done", "1");
    });
}

TEST(VeskResistanceProgram, RpelAndRcelReadTheElectrodesInTheBath)
{
    ChildLife life("QG_VESK_RESISTANCE_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("VeskResistanceProgramRun.DISABLED_MeasureInTheBath", 180000));
    const ChildLife& get = life;
    for (const char* which : {"Rpel", "Rcel"}) {
        SCOPED_TRACE(which);
        const QString w = QString::fromLatin1(which);
        EXPECT_EQ(get(w + ".valid"), "1");
        const double truth = get("truth" + w).toDouble();
        EXPECT_NEAR(get(w + ".value").toDouble(), truth, 0.02 * truth);
        // The panel's box shows it in MOhm.
        const QString shown = get(w + ".shown");
        EXPECT_NE(shown, "---");
        // The number must be set off from its unit by a space. "1.2 MOhm" gives 1.2 * 1e6 = 1.2e6,
        // "800 kOhm" gives 8e5, and a text with neither letter counts as plain ohms.
        EXPECT_NEAR(shown.split(' ').first().toDouble() * (shown.contains('M') ? 1e6 : shown.contains('k') ? 1e3 : 1), truth,
                    0.02 * truth) << shown.toStdString();
    }
}

// The two-electrode amplifier's panel in the started program: a start with the Vesk 40
// amplifier and "Run Without Hardware", then the Amplifier window opened from the Windows
// menu as a user does; the panel comes up in Tune with current clamp, and its holding output
// is off while it tunes; its switches, clicked, reach the core. Nothing is linked by the test; the program life runs in a child
// process.
#include "program/tests/AmplRunKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/VeskRunKit.h"

#include "amplifier/drivers/VekoPanel.h"
#include "app/PState.h"
#include "settings/Startup.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace {

using namespace AmplRunKit;
using namespace ProgramRunKit;

void VeskPanelReport(const QString& key, const QString& value) { AppendReport(Env("QG_VESK_PANEL_DIR"), key, value); }

}  // namespace

TEST(VeskPanelProgramRun, DISABLED_OpenTheAmplifierWindow)
{
    RunProgram([] {
        ASSERT_TRUE(WaitFor([] { return Shown("Startup"); })) << "no hardware dialog";
        auto* startup = qobject_cast<Startup*>(Window("Startup"));
        ASSERT_NE(startup, nullptr);
        const QList<QListWidgetItem*> vesk = startup->amplList->findItems("Vesk 40", Qt::MatchExactly);
        ASSERT_EQ(vesk.size(), 1);
        startup->amplList->setCurrentItem(vesk.first());
        if (!startup->virtualBox->isChecked())
            QTest::mouseClick(startup->virtualBox, Qt::LeftButton);
        ASSERT_NO_FATAL_FAILURE(ContinueWithoutADataFile());
        VeskPanelReport("kind", QString::number(PState::AmplKind()));
        // The Vesk panel comes up in Tune.
        ASSERT_NO_FATAL_FAILURE(VeskRunKit::OpenTheAmplifierWindow());
        const VekoPanel::PanelState& p = VekoPanel::State();
        VeskPanelReport("tune", p.Tune ? "1" : "0");
        VeskPanelReport("clamp", p.Clamp ? "1" : "0");
        VeskPanelReport("voltageClamp", p.VoltageClampType ? "1" : "0");
        VeskPanelReport("holdingOutput", p.HoldingOutput ? "1" : "0");
        // The panel is built after the window was registered: its own controls must still
        // reach the core when clicked, and show what the core holds.
        QWidget* window = Window("Amplifier");
        auto* tune = window->findChild<QAbstractButton*>("Amplifier_TuneMode");
        auto* off = window->findChild<QAbstractButton*>("Amplifier_ClampOff");
        auto* vc = window->findChild<QAbstractButton*>("Amplifier_VCMode");
        ASSERT_TRUE(tune && off && vc);
        ASSERT_TRUE(WaitFor([tune] { return tune->isVisible() && tune->isChecked(); }))
            << "the Tune switch does not show the core's Tune";
        QTest::mouseClick(off, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([] { return !VekoPanel::State().Tune && !VekoPanel::State().Clamp; }))
            << "a click on Off did not reach the core";
        ASSERT_TRUE(WaitFor([tune] { return !tune->isChecked(); })) << "the Tune switch stayed on";
        VeskPanelReport("clickedOff", "1");
        QTest::mouseClick(tune, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([] { return VekoPanel::State().Tune; })) << "a click on Tune did not reach the core";
        QTest::mouseClick(vc, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([] { return VekoPanel::State().VoltageClampType; }))
            << "a click on Voltage Clamp did not reach the core";
        ASSERT_TRUE(WaitFor([vc] { return vc->isChecked(); }));
        VeskPanelReport("clickedVoltageClamp", "1");
        VeskPanelReport("done", "1");
    });
}

TEST(VeskPanelProgram, OpeningTheAmplifierWindowTunesInCurrentClamp)
{
    ChildLife life("QG_VESK_PANEL_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("VeskPanelProgramRun.DISABLED_OpenTheAmplifierWindow", 100000));
    const ChildLife& get = life;
    EXPECT_EQ(get("kind"), "3");
    EXPECT_EQ(get("tune"), "1");
    EXPECT_EQ(get("clamp"), "0");
    EXPECT_EQ(get("voltageClamp"), "0");
    EXPECT_EQ(get("holdingOutput"), "0");
    EXPECT_EQ(get("clickedOff"), "1");
    EXPECT_EQ(get("clickedVoltageClamp"), "1");
}

// The Amplifier window's range switch and the amplifier menu's "Initialize" in the running
// program on the simulated KORV 5 USB. "Extended C-Fast Range" clicked On while the gain is in
// the high range: the switch follows the amplifier, which takes the extended range and lowers the
// gain to the top of the medium range, and the rule's line reaches the error log; clicked Off it
// goes back. "Extended Stimulus Range" On lets the stimulus editor's level box of the amplifier's
// stimulus output reach 2 V, Off limits it again. The window's "Initialize" asks before it
// resets, runs the amplifier's start-up again, and afterwards the program goes on with the
// board open.
#include "program/tests/AmplMenuKit.h"
#include "program/tests/AmplRunKit.h"
#include "program/tests/AmplTablesKit.h"
#include "program/tests/EditorOpenKit.h"
#include "program/tests/ProgramRunKit.h"

#include "StimEditor/StimEdit.h"
#include "StimEditor/StimEditForm.h"
#include "app/DragBox.h"

#include "acquisition/BoardDriver.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/windows/AmplifierForm.h"
#include "amplifier/windows/AmplifierWindow.h"
#include "app/ListBox.h"
#include "app/ToggleButton.h"
#include "settings/Startup.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace ProgramRunKit;
using namespace AmplMenuKit;

QString RangeDir() { return Env("QG_RANGE_DIR"); }
void RangeReport(const QString& key, const QString& value) { AppendReport(RangeDir(), key, value); }

KorvState Working()
{
    KorvState s{};
    OnCore([&s] { s = KorvStorage::WorkingState(); });
    return s;
}

void UseTheRangeSwitch()
{
    Amplifier* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(AmplRunKit::OpenAmplifierWindow(window));
    AmplifierForm* ui = window->form();
    ToggleButton* range = ui->Amplifier_ExtCfRange;
    ASSERT_NO_FATAL_FAILURE(AmplRunKit::ShowOptionPageOf(ui, range));
    const KorvState start = Working();
    RangeReport("hasExtended", QString::number(start.HasExtendedCFast));
    RangeReport("switchEnabled", range->isEnabled() ? "1" : "0");
    RangeReport("switchOnAtStart", range->isChecked() ? "1" : "0");

    // The gain picked in its list: the first entry of the high range.
    ListBox* gain = ui->Amplifier_Gain;
    int high = -1;
    for (int i = 0; i < gain->count() && high < 0; ++i)
        if (gain->itemText(i).startsWith("200"))
            high = i;
    ASSERT_GE(high, 0) << "no gain 200 in the list";
    ASSERT_NO_FATAL_FAILURE(PickInPopup(gain, high));
    ASSERT_TRUE(WaitFor([] { return Working().GainRange == 2; })) << "the gain did not go to the high range";
    RangeReport("gainBefore", gain->currentText());

    // Switched On with a click: the amplifier takes the range and refuses the high gain.
    QTest::mouseClick(range, Qt::LeftButton);
    WaitFor([] { return Working().CFastExtended != 0 && Working().GainRange != 2; });
    ASSERT_TRUE(CoreCaughtUp());
    WaitFor([range] { return range->isChecked(); });
    const KorvState on = Working();
    RangeReport("extendedOn", QString::number(on.CFastExtended));
    RangeReport("rangeOn", QString::number(on.GainRange));
    RangeReport("switchOn", range->isChecked() ? "1" : "0");
    WaitFor([gain] { return !gain->currentText().startsWith("200"); });
    RangeReport("gainAfter", gain->currentText());
    WaitFor([] { return ErrorLines().contains("No high gain range in extended C-fast mode!"); });
    RangeReport("errorLine", ErrorLines().contains("No high gain range in extended C-fast mode!") ? "1" : "0");

    // And Off again.
    QTest::mouseClick(range, Qt::LeftButton);
    WaitFor([] { return Working().CFastExtended == 0; });
    ASSERT_TRUE(CoreCaughtUp());
    WaitFor([range] { return !range->isChecked(); });
    RangeReport("extendedOff", QString::number(Working().CFastExtended));
    RangeReport("switchOff", range->isChecked() ? "1" : "0");
    if (const QString shots = Env("QG_RANGE_SHOTS"); !shots.isEmpty())
        window->grab().save(shots + "/amplifier-range.png");
}

void ClickRow(QAbstractItemView* view, int row)
{
    const QModelIndex i = view->model()->index(row, 0, view->rootIndex());
    view->scrollTo(i);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(i).center());
}

// The stimulus editor's first sequence, its last segment clicked and then its first (the panels
// are shown afresh for the chosen segment), and 1.5 V typed into the first segment's level: the
// level box's upper end and what it took go to the report under `key`.
void TypeTheFirstLevel(StimEdit* editor, const QString& key)
{
    auto* segments = editor->findChild<QAbstractItemView*>("segmentView");
    ASSERT_NE(segments, nullptr);
    ASSERT_TRUE(WaitFor([segments] { return segments->model() && segments->model()->rowCount(segments->rootIndex()) > 1; }))
        << "the first sequence has fewer than two segments";
    ActivateAsUser(editor->window());
    ClickRow(segments, segments->model()->rowCount(segments->rootIndex()) - 1);
    ASSERT_TRUE(WaitFor([segments] { return segments->currentIndex().row() > 0; }));
    ClickRow(segments, 0);
    ASSERT_TRUE(WaitFor([segments] { return segments->currentIndex().row() == 0; }));
    DragBox* level = editor->form().segVoltage;
    RangeReport(key + "Max", QString::number(level->maximum(), 'g', 9));
    TypeAsUser(level, "1.5");
    RangeReport(key + "Typed", QString::number(level->value(), 'g', 9));
}

// The stimulus-range switch of the Amplifier window, clicked On and Off again: while it is on,
// the stimulus editor's level box of the amplifier's stimulus output reaches 2 V.
void UseTheStimulusRangeSwitch()
{
    StimEdit* editor = EditorOpenKit::OpenStimulusEditorWithASequence();
    ASSERT_NE(editor, nullptr) << "no stimulus editor with a sequence";
    ASSERT_NO_FATAL_FAILURE(TypeTheFirstLevel(editor, "stimOff"));

    Amplifier* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(AmplRunKit::OpenAmplifierWindow(window));
    ToggleButton* range = window->form()->Amplifier_ExtStimRange;
    ASSERT_NO_FATAL_FAILURE(AmplRunKit::ShowOptionPageOf(window->form(), range));
    RangeReport("stimSwitchEnabled", range->isEnabled() ? "1" : "0");
    ActivateAsUser(window->window());
    QTest::mouseClick(range, Qt::LeftButton);
    WaitFor([] { return Working().ExtStimRangeOn != 0; });
    ASSERT_TRUE(CoreCaughtUp());
    RangeReport("stimRangeOn", QString::number(Working().ExtStimRangeOn));
    ASSERT_NO_FATAL_FAILURE(TypeTheFirstLevel(editor, "stimOn"));

    ActivateAsUser(window->window());
    QTest::mouseClick(range, Qt::LeftButton);
    WaitFor([] { return Working().ExtStimRangeOn == 0 && Working().CFastExtended == 0; });
    ASSERT_TRUE(CoreCaughtUp());
    RangeReport("stimRangeOff", QString::number(Working().ExtStimRangeOn));
}

void InitializeFromTheMenu()
{
    static QString question;
    static bool startupShown = false;
    AmplRunKit::AnswerTheResetAndContinueTheStartup(&question, &startupShown);
    ASSERT_NO_FATAL_FAILURE(AmplRunKit::ClickInitialize());
    WaitFor([] { return !question.isEmpty(); });
    RangeReport("question", question);
    RangeReport("startupShown", startupShown ? "1" : "0");
    ASSERT_TRUE(WaitFor([] { return Shown("Control") && !Shown("Startup"); }));
    ASSERT_TRUE(CoreCaughtUp());
    RangeReport("boardOpen", BoardSeam::Simulated().isOpen() ? "1" : "0");
}

}  // namespace

TEST(AmplifierRangeRun, DISABLED_TheRangeSwitchAndInitialize)
{
    AmplTablesKit::PutSimulatedAmplifierTables(true);
    AmplRunKit::RunOnTheSimulatedKorv5([] {
        UseTheRangeSwitch();
        if (::testing::Test::HasFatalFailure())
            return;
        InitializeFromTheMenu();
        if (::testing::Test::HasFatalFailure())
            return;
        UseTheStimulusRangeSwitch();
        if (::testing::Test::HasFatalFailure())
            return;
        RangeReport("done", "1");
    });
}

TEST(AmplifierRangeProgram, TheExtendedCFastSwitchFollowsTheAmplifierAndInitializeResetsIt)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    QProcessEnvironment extra;
    extra.insert("QG_RANGE_DIR", dir.path());
    extra.insert("QG_RANGE_SHOTS", Env("QG_RANGE_SHOTS"));
    const Child run = RunChild("AmplifierRangeRun.DISABLED_TheRangeSwitchAndInitialize", home.path(), extra, 180000);
    ASSERT_EQ(run.exitCode, 0) << run.output.right(8000).toStdString();
    auto r = ReadReport(dir.path());
    ASSERT_EQ(r["done"], "1") << run.output.right(8000).toStdString();
    ASSERT_EQ(r["hasExtended"], "1") << "the simulated amplifier has the extended C-fast range";
    EXPECT_EQ(r["switchEnabled"], "1");
    EXPECT_EQ(r["switchOnAtStart"], "0");
    EXPECT_TRUE(r["gainBefore"].startsWith("200")) << r["gainBefore"].toStdString();
    EXPECT_EQ(r["extendedOn"], "1");
    EXPECT_EQ(r["rangeOn"], "1") << "the high gain is refused in the extended range";
    EXPECT_EQ(r["switchOn"], "1");
    EXPECT_FALSE(r["gainAfter"].startsWith("200")) << r["gainAfter"].toStdString();
    EXPECT_EQ(r["errorLine"], "1") << "the rule's line is not in the error log";
    EXPECT_EQ(r["extendedOff"], "0");
    EXPECT_EQ(r["switchOff"], "0");
    // The stimulus-range switch: the amplifier's stimulus output reaches 2 V while it is on, and
    // less (the board's largest voltage times the stimulus scale) while it is off.
    EXPECT_EQ(r["stimSwitchEnabled"], "1");
    EXPECT_EQ(r["stimRangeOn"], "1");
    EXPECT_EQ(r["stimRangeOff"], "0");
    EXPECT_EQ(r["stimOnMax"], "2");
    EXPECT_EQ(r["stimOnTyped"], "1.5");
    EXPECT_LT(r["stimOffMax"].toDouble(), 1.5) << r["stimOffMax"].toStdString();
    EXPECT_GT(r["stimOffMax"].toDouble(), 0.0);
    // The box keeps the level to its two decimals.
    EXPECT_NEAR(r["stimOffTyped"].toDouble(), r["stimOffMax"].toDouble(), 0.005)
        << "the level beyond the normal range was not limited: " << r["stimOffTyped"].toStdString();
    EXPECT_EQ(r["question"], "Reset the KORV5_USB ?");
    EXPECT_EQ(r["boardOpen"], "1");
}

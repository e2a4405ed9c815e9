// The start-up hardware selection and the Configuration window: stored choices, the form's
// controls, texts and focus chain, the title, the tab-change events, and a picture of
// every page for a person to look at.
#include "settings/Configuration.h"
#include "settings/ConfigurationForm.h"
#include "settings/Settings.h"
#include "settings/Startup.h"

#include "app/ActionPool.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/PState.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Returns a reference to the one shared settings record, so what a test writes here is what the
// dialogs read, and it stays for the tests that follow.
Settings::Values& V() { return Settings::values(); }

// Gives each test a new dialog on top of settings that none of the tested choices produces, such
// as version 'Z' and interface 5. A field that "Continue" fails to write therefore keeps a value
// that the expectations reject, and a field that "Quit" must leave alone can be recognised.
class StartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        V().activeAmpl = 11;
        V().oldAmpl = 0;
        V().amplVersion = 'Z';
        V().adBoard = 5;
        V().amplBoards = 7;
        V().amplBoards2 = 7;
        // The hooks are shared by all dialogs, and one test replaces initialize with a failing
        // function; starting from empty hooks keeps that out of the next test.
        Startup::hooks() = Startup::Hooks();
        // With this entry unset the main initialisation counts as failed, and "Continue" would not
        // lead to sigStartup.
        Startup::hooks().initialize = [] { return true; };
        dialog = new Startup(nullptr);
    }
    void TearDown() override { delete dialog.data(); }
    // Selects the amplifier through the list's current row, so the dialog has to follow the change
    // of selection by itself; no slot is called directly.
    void pick(int row) { dialog->amplList->setCurrentRow(row); }
    // A QPointer turns null when the dialog is destroyed elsewhere, which makes the delete in
    // TearDown harmless in that case.
    QPointer<Startup> dialog;
    // As a member it is built before SetUp creates the dialog and destroyed after TearDown has
    // deleted it, so the program state outlives the dialog.
    PState state{nullptr, "Quellograph"};
};

TEST_F(StartupTest, RealAmplifierRowZero)
{
    QSignalSpy started(dialog.data(), &Startup::sigStartup);
    pick(0);
    // Set to true beforehand: the simulation box is left unchecked, so "Continue" has to clear the
    // flag, not merely leave it alone.
    state.setVirtualHardware(true);
    QTest::mouseClick(dialog->continueButton, Qt::LeftButton);
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(V().activeAmpl, 1);
    EXPECT_EQ(V().amplVersion, 'T');
    EXPECT_EQ(V().adBoard, 3);
    EXPECT_EQ(V().amplBoards, 1);
    EXPECT_EQ(V().amplBoards2, 0);
    // The amplifier active before the choice, 11 from SetUp, moves to oldAmpl while activeAmpl
    // takes the new one.
    EXPECT_EQ(V().oldAmpl, 11);
    EXPECT_EQ(PState::AmplKind(), 0);
    EXPECT_FALSE(PState::VirtualHardware());
    EXPECT_STREQ(V().adcTheo[3].Title, "Adc-3");   // channel descriptions reset
}

TEST_F(StartupTest, SimulatedAmplifierWithTwoRackSets)
{
    pick(0);
    dialog->virtualBox->setChecked(true);
    // isHidden() tells whether the widget itself was hidden. isVisible() would be of no use here,
    // as it is false for the children of a dialog that was never shown.
    EXPECT_FALSE(dialog->virtualHardware->isHidden());
    dialog->korvVersion->setCurrentRow(2);
    // The position in the box is not the stored number. In the first box position 2 is stored as
    // 5, while position 3 gives 4 in a later test; in the second box position 2 is stored as 2.
    dialog->rack1Box->setCurrentIndex(2);   // Triple
    dialog->rack2Box->setCurrentIndex(2);   // Double
    QTest::mouseClick(dialog->continueButton, Qt::LeftButton);
    EXPECT_EQ(V().amplVersion, 'N');
    EXPECT_EQ(V().amplBoards, 5);
    EXPECT_EQ(V().amplBoards2, 2);
    EXPECT_TRUE(PState::VirtualHardware());
}

TEST_F(StartupTest, UsbThreeAmplifier)
{
    pick(1);
    // This amplifier dictates its interface: the matching entry is selected and the list is
    // locked, and "Continue" stores it as adBoard 4.
    EXPECT_EQ(dialog->addaList->currentItem()->text(), QStringLiteral("PLIX 3"));
    EXPECT_FALSE(dialog->addaList->isEnabled());
    // The entry is disabled, not removed, so the positions of the entries behind it stay the same
    // for every amplifier that offers the full list.
    EXPECT_FALSE(dialog->rack1Box->isItemEnabled(2));   // Triple
    EXPECT_TRUE(dialog->rack1Box->isItemEnabled(3));    // Quadro
    dialog->virtualBox->setChecked(true);
    dialog->korvVersion->setCurrentRow(0);
    QTest::mouseClick(dialog->continueButton, Qt::LeftButton);
    // The version is stored as the character '0', not as the number zero.
    EXPECT_EQ(V().amplVersion, '0');
    EXPECT_EQ(V().activeAmpl, 2);
    EXPECT_EQ(V().adBoard, 4);
}

TEST_F(StartupTest, RemoteAmplifierOffersOneRackAndNoVirtualGroup)
{
    pick(2);
    EXPECT_TRUE(dialog->addaList->isEnabled());
    // Here the rack lists are shortened: one entry in the first box, which is locked as there is
    // nothing to choose, and two in the second, which is hidden altogether.
    EXPECT_EQ(dialog->rack1Box->count(), 1);
    EXPECT_EQ(dialog->rack2Box->count(), 2);
    EXPECT_FALSE(dialog->rack1Box->isEnabled());
    EXPECT_TRUE(dialog->rack2Box->isHidden());
    // Checking the box for this amplifier shows the frame of the simulation part but keeps the
    // group with version and racks hidden, so the version 'C' comes from the amplifier and not
    // from a selection.
    dialog->virtualBox->setChecked(true);
    EXPECT_TRUE(dialog->virtualHardware->isHidden());
    EXPECT_FALSE(dialog->virtualFrame->isHidden());
    QTest::mouseClick(dialog->continueButton, Qt::LeftButton);
    EXPECT_EQ(V().activeAmpl, 6);
    EXPECT_EQ(V().amplVersion, 'C');
    EXPECT_EQ(PState::AmplKind(), 2);
}

TEST_F(StartupTest, VirtualToggleResetsRacksAndDoubleClickContinues)
{
    pick(0);
    dialog->virtualBox->setChecked(true);
    dialog->rack1Box->setCurrentIndex(3);
    // Reads the rack boxes into racks1 and racks2. Position 3 becomes 4 racks, which gives the
    // unchecking below something to reset to 1 and 0.
    dialog->getBoards();
    EXPECT_EQ(dialog->racks1, 4);
    dialog->virtualBox->setChecked(false);
    EXPECT_EQ(dialog->racks1, 1);
    EXPECT_EQ(dialog->racks2, 0);
    QSignalSpy started(dialog.data(), &Startup::sigStartup);
    pick(4);
    // The signal is emitted by hand, as a real double click would need the list laid out on
    // screen. It must act like the "Continue" button, down to storing the choice.
    emit dialog->amplList->itemDoubleClicked(dialog->amplList->item(4));
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(V().activeAmpl, 0);
    EXPECT_EQ(V().amplVersion, 'A');
}

TEST_F(StartupTest, QuitChangesNothingAndFailedStartTerminates)
{
    QSignalSpy ended(dialog.data(), &Startup::sigTerminate);
    QTest::mouseClick(dialog->quitButton, Qt::LeftButton);
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(V().activeAmpl, 11);
    EXPECT_EQ(V().amplVersion, 'Z');
    EXPECT_EQ(V().adBoard, 5);
    // Replaced after the dialog was built, so the hook has to be looked up when "Continue" is
    // pressed. The same dialog is still usable after "Quit", and the count of 2 is one signal from
    // each button.
    Startup::hooks().initialize = [] { return false; };
    QTest::mouseClick(dialog->continueButton, Qt::LeftButton);
    EXPECT_EQ(ended.count(), 2);
}

// ---- Configuration window ----

TEST(ConfigurationFormTest, EveryControlByKindAndName)
{
    // Built without an action pool, so the texts checked below are the form's own and no functions
    // table has changed them.
    Configuration window(nullptr, nullptr);
    // Accepts a control by object name and by class, derived classes included; the name alone
    // would also match a control of the wrong kind.
    const auto has = [&](const char* name, const QMetaObject& kind) {
        QWidget* w = window.findChild<QWidget*>(QString::fromLatin1(name));
        return w && w->metaObject()->inherits(&kind);
    };
    const char* const tools[] = {"Configuration_Save", "Configuration_SaveAs", "Configuration_SetDef",
                                 "Configuration_KeyEdit", "Configuration_DataPath", "Configuration_EquationsFile",
                                 "Configuration_DacTable", "Configuration_IGainScale", "Configuration_User10Scale"};
    const char* const numbers[] = {"Configuration_ShownTraces", "Configuration_ShownValues", "Configuration_MaxPoints",
                                   "Configuration_MaxTraces", "Configuration_MaxStim", "Configuration_VCScale",
                                   "Configuration_CCScale", "Configuration_VoltInScale", "Configuration_ScaleValue",
                                   "Configuration_DacFactor", "Configuration_PipPressValue", "Configuration_ExpNumber",
                                   "Configuration_MaxFile", "Configuration_AnalysisSwps", "Configuration_AnalysisResults",
                                   "Configuration_AnalysisMaxSwp"};
    const char* const lists[] = {"Configuration_MaxFFT", "Configuration_BatchComm", "Configuration_BatchAddresses",
                                 "Configuration_BatchTarget", "Configuration_LockIn", "Configuration_Chirp",
                                 "Configuration_Photo", "Configuration_Perfusion", "Configuration_Amplifier",
                                 "Configuration_ADBoard", "Configuration_VmembOut", "Configuration_TestTrig",
                                 "Configuration_CurrentIn", "Configuration_VoltageIn", "Configuration_AdcScale",
                                 "Configuration_DacScale", "Configuration_IGainAdc", "Configuration_User7Adc",
                                 "Configuration_AnalysisExtend"};
    const char* const checks[] = {"Configuration_SpectrLogCompr", "Configuration_BatchLogging", "Configuration_DemoMode",
                                  "Configuration_SaveSet", "Configuration_AutoName", "Configuration_AskData",
                                  "Configuration_SaveStop", "Configuration_Verify", "Configuration_CompressVectors"};
    for (const char* n : tools)
        EXPECT_TRUE(has(n, QToolButton::staticMetaObject)) << n;
    for (const char* n : numbers)
        EXPECT_TRUE(has(n, DragBox::staticMetaObject)) << n;
    for (const char* n : lists)
        EXPECT_TRUE(has(n, ListBox::staticMetaObject)) << n;
    for (const char* n : checks)
        EXPECT_TRUE(has(n, QCheckBox::staticMetaObject)) << n;
    EXPECT_EQ(window.findChild<QWidget*>("Configuration_DacAdc"), nullptr);

    // Named widgets of each kind, as the form holds them.
    const auto countNamed = [&](const QMetaObject& kind) {
        // Compares the exact class, so a subclass is not counted with its base. Left out are
        // unnamed widgets, those Qt names with "qt_" for its own use, and the buttons inside a tab
        // bar, none of which belong to the form's named controls.
        int n = 0;
        for (QWidget* w : window.findChildren<QWidget*>())
            if (!w->objectName().isEmpty() && !w->objectName().startsWith("qt_") && w->metaObject() == &kind &&
                !w->parentWidget()->inherits("QTabBar"))
                ++n;
        return n;
    };
    // These totals include controls that are not listed by name above, for example 28 tool buttons
    // against 9 listed. Adding or removing a named control therefore means changing the number of
    // its kind here.
    EXPECT_EQ(countNamed(QLabel::staticMetaObject), 49);
    EXPECT_EQ(countNamed(QToolButton::staticMetaObject), 28);
    EXPECT_EQ(countNamed(QCheckBox::staticMetaObject), 9);
    EXPECT_EQ(countNamed(QLineEdit::staticMetaObject), 3);
    EXPECT_EQ(countNamed(ListBox::staticMetaObject), 38);
    EXPECT_EQ(countNamed(DragBox::staticMetaObject), 35);
    EXPECT_EQ(countNamed(QGroupBox::staticMetaObject), 5);

    ConfigurationForm* f = window.form();
    const QStringList tabs = {"General", "Extensions", "Hardware", "Files", "Trace Colors", "Miscellaneous"};
    // Stops the test when the number of pages differs, since the loop below indexes both the tabs
    // and the list of six titles.
    ASSERT_EQ(f->tabWidget->count(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(f->tabWidget->tabText(i), tabs[i]);
    EXPECT_EQ(f->tabWidget->currentIndex(), 0);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Configuration"));
    EXPECT_EQ(window.name(), QByteArray("Configuration"));
    EXPECT_EQ(f->Configuration_SaveStop->text(), QStringLiteral("Save after Break"));
    // The blank at the end is part of the caption and is compared as well.
    EXPECT_EQ(f->ConfAnalysisResultsH->text(), QStringLiteral("Max. Results "));
    EXPECT_EQ(f->analysisGroup->title(), QStringLiteral(" Analysis "));
    EXPECT_EQ(f->Configuration_Username->placeholderText(), QStringLiteral("User name"));
    EXPECT_EQ(f->Configuration_Username->maxLength(), 80);
    // User 3 .. 10 keep the numeric box's own height; the other value boxes are held at 24.
    EXPECT_EQ(f->scaleRows[6].value->maximumHeight(), 16777215);
    EXPECT_EQ(f->scaleRows[6].value->minimumHeight(), 25);
    EXPECT_EQ(f->scaleRows[0].value->maximumHeight(), 24);
    // The save button takes no focus, so pressing it does not pull the focus away from the box
    // being edited, whereas the key editor's button can be reached with Tab.
    EXPECT_EQ(f->Configuration_Save->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(f->Configuration_KeyEdit->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
}

TEST(ConfigurationFormTest, FocusChainRunsThroughTheValueBoxes)
{
    Configuration window(nullptr, nullptr);
    const char* const chain[] = {"tabWidget",
                                 "Configuration_ShownTraces",
                                 "Configuration_ShownValues",
                                 "Configuration_MaxPoints",
                                 "Configuration_MaxTraces",
                                 "Configuration_MaxStim",
                                 "Configuration_RsValueValue",
                                 "Configuration_LeakCompValue",
                                 "Configuration_CellPotValue",
                                 "Configuration_TemperatureValue",
                                 "Configuration_ScaleValue",
                                 "Configuration_IGainValue",
                                 "Configuration_PLPhaseValue",
                                 "Configuration_PipPressValue",
                                 "Configuration_RseriesValue",
                                 "Configuration_CSlowValue",
                                 "Configuration_DacFactor",
                                 "Configuration_BandwidthValue",
                                 "Configuration_User1Value",
                                 "Configuration_User2Value"};
    // Follow the chain of the named controls, skipping the inner widgets of each control.
    QWidget* w = window.findChild<QWidget*>("Configuration_ShownTraces");
    ASSERT_TRUE(w);
    // The walk starts at the widget of chain[1], so the first name to compare is chain[2].
    for (size_t i = 2; i < sizeof chain / sizeof chain[0]; ++i) {
        // Qt's focus chain is a ring that also runs through the inner widgets of the controls.
        // Those without a "Configuration_" name or without Tab focus are passed over. Reaching the
        // window ends the search, and the name check then fails where the loop would otherwise
        // circle for ever.
        QWidget* next = w->nextInFocusChain();
        while (next != &window &&
               (!next->objectName().startsWith("Configuration_") || !(next->focusPolicy() & Qt::TabFocus)))
            next = next->nextInFocusChain();
        ASSERT_EQ(next->objectName(), QString::fromLatin1(chain[i])) << i;
        w = next;
    }
}

TEST(ConfigurationWindowTest, TitleTabEventsAndOwnTexts)
{
    ActionPool pool;
    QSignalSpy posted(&pool, &ActionPool::sigPostEvent);
    // Static, so the lambda below can count without a capture. It is set to zero separately
    // because a static keeps its value when the test is repeated in one process.
    static int activations = 0;
    activations = 0;
    Configuration::colorEditHooks().activate = [](QWidget*) { ++activations; };
    Configuration window(&pool, nullptr);
    // Page 4 is "Trace Colors" and page 2 is "Hardware". Either change posts one event, but only
    // the colour page calls the activate hook, hence two events and one activation.
    window.form()->tabWidget->setCurrentIndex(4);
    window.form()->tabWidget->setCurrentIndex(2);
    // Must stop here on a wrong count, as the next lines index the recorded signals.
    ASSERT_EQ(posted.count(), 2);
    EXPECT_EQ(posted[0][0].toByteArray(), QByteArray("Configuration_PaneColorEdit"));
    EXPECT_EQ(posted[1][0].toByteArray(), QByteArray("ConfigurationPaneHardware"));
    EXPECT_EQ(activations, 1);
    // The colour hooks are shared by all windows and would otherwise go on counting for later
    // tests.
    Configuration::colorEditHooks() = Configuration::ColorEditHooks();

    // The file name belongs to the shared folders, so it is kept here and put back at the end of
    // the test.
    const QString saved = Settings::folders().settingsFile;
    Settings::folders().settingsFile = QStringLiteral("/tmp/settings/Rig2.ini");
    // The title takes the file's name without folder and extension: "/tmp/settings/Rig2.ini" gives
    // "Rig2".
    window.saveAs();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Configuration: Rig2"));

    Settings::SetText(V().username, QString());
    Settings::SetText(V().startProtocol, QStringLiteral("IV-curve"));
    // Copies the settings record into the controls. The empty user name checks that an empty text
    // is shown as empty and not replaced.
    window.initGUI();
    EXPECT_EQ(window.form()->Configuration_Username->text(), QString());
    EXPECT_EQ(window.form()->Configuration_StartProtocol->text(), QStringLiteral("IV-curve"));
    EXPECT_EQ(window.form()->Configuration_MaxPoints->maximum(), 104857600);
    // Two limits act one after the other: the line edit keeps 80 of the 90 characters, and setUser
    // stores 79 of them, since the field needs its last byte for the terminator.
    window.form()->Configuration_Username->setText(QString(90, 'u'));
    window.setUser();
    EXPECT_EQ(Settings::Text(V().username), QString(80, 'u').left(79));
    Settings::folders().settingsFile = saved;
}

// Registered with the built-in functions table as the program does it: every caption keeps the
// form's text, and only the controls the table labels take the table's label.
TEST(ConfigurationWindowTest, BuiltInTableKeepsTheCaptions)
{
    ActionPool pool;
    // Has to come before registerDialog, which applies the labels of the table to the controls it
    // finds there.
    pool.loadFunctions("Quellograph.glp");
    Configuration window(&pool, nullptr);
    pool.registerDialog(&window, true);
    const struct {
        const char* name;
        const char* text;
    } captions[] = {
        {"Configuration_ShownTracesH", "Max. Shown Traces"},
        {"Configuration_ShownValuesH", "Max. Shown Values"},
        {"Configuration_MaxPointsH", "Max. Sample Points"},
        {"Configuration_MaxTracesH", "Max. Stimulus Traces x Points"},
        {"Configuration_UsernameH", "User Name"},
        {"Configuration_VCScaleH", "VC Stimulus Scale"},
        {"Configuration_CCScaleH", "CC Stimulus Scale"},
        {"Configuration_VoltInScaleH", "Voltage In Scale"},
        {"Configuration_VmembOutH", "V-Membrane Out"},
        {"Configuration_TestTrigH", "Test Trigger Out"},
        {"Configuration_CurrentInH", "Current In"},
        {"Configuration_VoltageInH", "Voltage In"},
        {"Configuration_DataPathH", "Data Path"},
        {"Configuration_EquationsFileH", "Equations File"},
        {"Configuration_ExpNumberH", "Experiment Number"},
        {"Configuration_MaxFileH", "Max. File Size Alert"},
        {"Configuration_AnalysisExtendH", "Mode"},
        {"Configuration_AnalysisMaxSwpH", "Max. Sweeps Redrawn"},
    };
    for (const auto& c : captions) {
        QLabel* caption = window.findChild<QLabel*>(QString::fromLatin1(c.name));
        ASSERT_TRUE(caption) << c.name;
        EXPECT_EQ(caption->text(), QString::fromLatin1(c.text)) << c.name;
        EXPECT_FALSE(caption->isHidden()) << c.name;
        EXPECT_FALSE(pool.actionOf(c.name)) << c.name;  // captions have no entry: nothing rewrites them
    }
    // Here the table wins over the form: Configuration_SaveStop reads "Save after Break" in an
    // unregistered window and "Save after Stop" after registration.
    const struct {
        const char* name;
        const char* text;
    } labelled[] = {
        {"Configuration_SetDef", "Default Settings"},
        {"Configuration_DemoMode", "No Hardware"},
        {"Configuration_SaveStop", "Save after Stop"},
        {"Configuration_CompressVectors", "Analysis: Compress Vectors"},
        {"Configuration_BatchLogging", "Logging"},
    };
    for (const auto& c : labelled) {
        QWidget* w = window.findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_TRUE(w) << c.name;
        // Read as a Qt property, because the list mixes tool buttons and check boxes, which both
        // have a "text" but are reached here as plain widgets.
        EXPECT_EQ(w->property("text").toString(), QString::fromLatin1(c.text)) << c.name;
    }
    // The number boxes of the General page carry no label of the table.
    for (const char* name : {"Configuration_ShownTraces", "Configuration_ShownValues", "Configuration_MaxPoints",
                             "Configuration_MaxTraces", "Configuration_MaxStim"})
        EXPECT_TRUE(pool.actionOf(name) && pool.actionOf(name)->text().isEmpty()) << name;
}

TEST(ConfigurationWindowTest, PicturesOfEveryPage)
{
    Configuration window(nullptr, nullptr);
    window.show();
    // The environment variable names the folder for the pictures, with the system's temporary
    // folder as the fallback. The folder must exist, since saving a pixmap does not create it.
    const QString dir = qEnvironmentVariable("QG_SCREENSHOT_DIR", QDir::tempPath());
    for (int i = 0; i < window.form()->tabWidget->count(); ++i) {
        // The page has to be current before the window is grabbed, as the picture holds what the
        // window shows at that moment. The files are numbered from 0 in tab order and replace
        // those of an earlier run.
        window.form()->tabWidget->setCurrentIndex(i);
        const QPixmap shot = window.grab();
        ASSERT_FALSE(shot.isNull());
        const QString path = dir + QStringLiteral("/configuration-%1.png").arg(i);
        ASSERT_TRUE(shot.save(path));
        EXPECT_GT(QFileInfo(path).size(), 0);
    }
}

} // namespace

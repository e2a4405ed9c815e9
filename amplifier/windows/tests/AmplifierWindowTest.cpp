// The Amplifier window: its form (objects by class, keys, texts, sizes), the view and panel
// settings, the adaptation to family and amplifier count, the colouring by recording mode with
// the move of the Rs controls, the range switches' coupling with the amplifier menu, defaults,
// timeouts and the options area; and pictures of the window for a person to look at.
#include "amplifier/windows/AmplifierForm.h"
#include "amplifier/windows/AmplifierWindow.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/windows/TestUt.h"

#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "app/ToggleButton.h"
#include "app/tests/PoolTestSupport.h"
#include "settings/Settings.h"

#include <QtCore/QDir>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QFont>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// ---------------------------------------------------------------------------------------------
// The bare form

// Objects the form made: named ones, not Qt's own parts of a composite widget.
bool FormObject(QObject* o)
{
    const QString name = o->objectName();
    if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
        return false;
    // The whole chain of parents is walked, because the inner parts of a composite can be nested
    // several levels deep. inherits also matches derived classes, so boxes built on a Qt combo or
    // spin box are covered.
    for (QObject* p = o->parent(); p; p = p->parent())
        if (p->inherits("QTabBar") || p->inherits("QComboBox") || p->inherits("QAbstractSpinBox"))
            return false;
    return true;
}

// Counts by exact class name, so a derived class such as DragBox is counted under its own name and
// never under its base. Classes outside the list are ignored rather than reported.
std::map<std::string, int> Census(QWidget* window)
{
    static const QStringList kClasses = {
        "QLabel",      "QGridLayout", "QWidget",   "DragBox",     "QToolButton",  "QGroupBox",
        "ToggleButton", "QPushButton", "QHBoxLayout", "ListBox",   "QVBoxLayout", "QScrollArea",
        "QFrame",      "QCheckBox",   "QRadioButton", "QTabWidget"};
    std::map<std::string, int> counts;
    for (QObject* o : window->findChildren<QObject*>()) {
        const QString cls = QString::fromLatin1(o->metaObject()->className());
        if (!FormObject(o) || !kClasses.contains(cls))
            continue;
        ++counts[cls.toStdString()];
    }
    // Spacers are layout items and not QObjects, so findChildren cannot see them. Nested layouts
    // are found as children themselves, and each one adds only its direct items, so no spacer is
    // counted twice.
    int spacers = 0;
    for (QLayout* l : window->findChildren<QLayout*>())
        if (FormObject(l))
            for (int i = 0; i < l->count(); ++i)
                spacers += l->itemAt(i)->spacerItem() ? 1 : 0;
    counts["QSpacerItem"] = spacers;
    return counts;
}

// Sets up the form on a plain dialog with no program object behind it, so these tests see what
// setupUi alone produces. The form only points to widgets that the dialog owns.
class AmplifierFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.setObjectName(QStringLiteral("Amplifier"));
        form.setupUi(&window);
    }
    QDialog window;
    AmplifierForm form;
};

TEST_F(AmplifierFormTest, ObjectsByClassAndKeys)
{
    const std::map<std::string, int> expected = {
        {"QLabel", 83},      {"QGridLayout", 23}, {"QWidget", 22},    {"DragBox", 21},     {"QToolButton", 19},
        {"QGroupBox", 19},   {"ToggleButton", 17}, {"QSpacerItem", 12}, {"QPushButton", 11}, {"QHBoxLayout", 10},
        {"ListBox", 10},     {"QVBoxLayout", 9},  {"QScrollArea", 3}, {"QFrame", 2},       {"QCheckBox", 2},
        {"QRadioButton", 2}, {"QTabWidget", 1}};
    const auto counts = Census(&window);
    // Comparing whole maps also catches a listed class that is missing or turns up unexpectedly.
    // The total of 266 below is 254 objects plus the 12 spacers.
    EXPECT_EQ(counts, expected);
    int total = 0;
    for (const auto& c : counts)
        total += c.second;
    EXPECT_EQ(total, 266);

    // Being a set, it counts a name once however many objects carry it, so a key given twice by
    // mistake shows up as a total below 117.
    QSet<QString> keys;
    for (QObject* o : window.findChildren<QObject*>())
        if (o->objectName().startsWith(QLatin1String("Amplifier_")) ||
            o->objectName().startsWith(QLatin1String("Configuration_")))
            keys << o->objectName();
    EXPECT_EQ(keys.size(), 117);
    EXPECT_TRUE(keys.contains(QStringLiteral("Configuration_CompCtrl")));
    EXPECT_TRUE(keys.contains(QStringLiteral("Configuration_Elec3Mode")));
    // Five keys for each of eight amplifiers account for 40 of the 117; the numbers in the names
    // start at 1.
    for (int n = 1; n <= 8; ++n)
        for (const char* stem : {"Amplifier_Ampl%1", "Amplifier_Ipip%1", "Amplifier_Vmon%1", "Amplifier_Rmemb%1",
                                 "Amplifier_Clipping%1"})
            EXPECT_TRUE(keys.contains(QString::fromLatin1(stem).arg(n))) << stem << n;
}

TEST_F(AmplifierFormTest, SizesTextsAndNothingHiddenOrDisabled)
{
    EXPECT_EQ(window.size(), QSize(748, 989));
    EXPECT_EQ(form.mainLayout->sizeConstraint(), QLayout::SetFixedSize);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Form"));
    for (QWidget* w : window.findChildren<QWidget*>()) {
        // Pages other than the current one are hidden by the tab widget itself.
        if (!FormObject(w) || (w->parentWidget() && w->parentWidget()->objectName() == "qt_tabwidget_stackedwidget"))
            continue;
        // isHidden tells whether a widget was hidden explicitly. isVisible would be of no use,
        // since the dialog is never shown here and nothing in it is visible.
        EXPECT_FALSE(w->isHidden()) << w->objectName().toStdString();
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    }
    // The contradictory size pairs stay as the form gives them.
    EXPECT_EQ(form.toolBar->minimumHeight(), 44);
    EXPECT_EQ(form.toolBar->maximumHeight(), 40);
    EXPECT_EQ(form.Amplifier_F2Response->minimumWidth(), 100);
    EXPECT_EQ(form.Amplifier_F2Response->maximumWidth(), 70);
    EXPECT_EQ(form.Configuration_Elec3Mode->maximumWidth(), 45);
    // Index -1 means that no entry is chosen.
    EXPECT_EQ(form.Amplifier_Gain->currentIndex(), -1);
    EXPECT_EQ(form.Amplifier_CCGain->maxCount(), 4);
    EXPECT_DOUBLE_EQ(form.Amplifier_ExtScale->value(), 0);
    EXPECT_DOUBLE_EQ(form.Amplifier_ExtScale->minimum(), -1);
    EXPECT_DOUBLE_EQ(form.Amplifier_ExtScale->maximum(), 1);
    EXPECT_DOUBLE_EQ(form.Amplifier_ExtScale->singleStep(), 0.01);
    EXPECT_TRUE(form.Amplifier_CFastLookup->isChecked());
    // The two C-Fast buttons must exclude each other: choosing one has to release the other
    // without any code of the window.
    form.Amplifier_CFastComputed->click();
    EXPECT_FALSE(form.Amplifier_CFastLookup->isChecked());
    EXPECT_FALSE(form.Amplifier_Tweak->isChecked());

    // Texts are compared character for character, spelling and blanks included, so any change to a
    // text in the form needs the same change here.
    const struct {
        const char* name;
        const char* text;
    } texts[] = {
        {"Amplifier_RsPredictOn", "Predictiion"},
        {"Amplifier_Ampl3", "3"},
        {"Amplifier_Ipip5", "0.00 A"},
        {"Amplifier_Vmon2", "0 mV"},
        {"Amplifier_Rmemb8", "---"},
        {"Amplifier_Clipping4", ""},
        {"Amplifier_IpipH", "I-mon"},
        {"Amplifier_VHoldH", "Vhold [mV]"},
        {"gainLabel", "Current Gain [mV/pA]"},
        {"Amplifier_FullTest", "FULL Test"},
        {"Amplifier_SaveTest", "Save Protocol File"},
        {"Amplifier_VmembToLFVCVmemb", "<- V-memb"},
        {"RsCompLabel", "Series Resistance Compensation Controls (VC Mode)"},
        {"label5", "( def = 5 mV )"},
        {"seachModeDefLabel", "( def = 2 s )"},
        {"Configuration_CompCtrl", "Compensation Control"},
        {"Amplifier_SaveRpip", ""},
    };
    for (const auto& t : texts) {
        // Looking objects up by name and reading the "text" property lets one loop serve labels,
        // buttons and switches without casts. The ASSERT ends the test before a missing object
        // would be dereferenced.
        QObject* o = window.findChild<QObject*>(QLatin1String(t.name));
        ASSERT_TRUE(o) << t.name;
        EXPECT_EQ(o->property("text").toString(), QString::fromUtf8(t.text)) << t.name;
    }
    EXPECT_EQ(form.cFastParamsGrpBox->title(), QStringLiteral(" C-Fast Mode "));
    EXPECT_EQ(form.holdingBox->title(), QString());
    EXPECT_EQ(form.Amplifier_GapJuncMode->toolTip(), QStringLiteral("ToggleButton widget"));
    const QStringList tabs = {"View", "Hardware", "Tools", "Compensation"};
    ASSERT_EQ(form.optionsTab->count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(form.optionsTab->tabText(i), tabs[i]);
    EXPECT_EQ(form.optionsTab->currentIndex(), 0);
    // The button with the empty text in the table above has to show a picture instead.
    EXPECT_FALSE(form.Amplifier_SaveRpip->icon().isNull());
    EXPECT_FALSE(form.Amplifier_Reset->icon().isNull());
}

// The Hardware page's side labels and LFVC copy buttons keep their widths in the font they were
// made for; in a wider font they get what their text needs instead of losing its start or end.
TEST(AmplifierFormFonts, FixedWidthTextsAreNotCut)
{
    // One font in which the texts fit the fixed widths, and one so large that they cannot; widened
    // says which outcome is expected.
    const struct {
        int pixelSize;
        bool widened;
    } fonts[] = {{8, false}, {18, true}};
    for (const auto& c : fonts) {
        SCOPED_TRACE(c.pixelSize);
        QDialog window;
        window.setObjectName(QStringLiteral("Amplifier"));
        QFont font = window.font();
        font.setPixelSize(c.pixelSize);
        // The font is set before setupUi, so the form meets it already in place when it works out
        // the widths.
        window.setFont(font);
        AmplifierForm form;
        form.setupUi(&window);
        const struct {
            QWidget* widget;
            int fixed;
        } widgets[] = {{form.Amplifier_ExtScaleH, 100},
                       {form.StimFilter_Label, 100},
                       {form.Amplifier_VmonToLFVCVmemb, 80},
                       {form.Amplifier_VmembToLFVCVmemb, 80}};
        for (const auto& w : widgets) {
            SCOPED_TRACE(w.widget->objectName().toStdString());
            // A fixed size policy gives the widget its size hint within its limits.
            const int given = qBound(w.widget->minimumWidth(), w.widget->sizeHint().width(),
                                     w.widget->maximumWidth());
            EXPECT_EQ(w.widget->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
            // This is the check for cut text. If a label needed 130 pixels but its maximum were
            // still 100, given would be 100, and 100 >= 130 fails.
            EXPECT_GE(given, w.widget->sizeHint().width());
            if (c.widened)
                EXPECT_GT(given, w.fixed);
            else
                EXPECT_EQ(given, w.fixed);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The window with a program object

QString gSettingsFile;
// The dialog class is given a plain function, which cannot capture the fixture; the path therefore
// sits in a global that SetUp fills for each test.
QString SettingsFile() { return gSettingsFile; }

// Gives each test its own program object and its own settings file in a temporary folder. SetUp
// creates the program without a window; a test first adjusts the global state it needs and then
// calls open.
class AmplifierWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gSettingsFile = dir.filePath(QStringLiteral("Settings.ini"));
        // Set before any window exists, so that settings are read from and written to the test's
        // own file from the start.
        CoreDialog::setSettingsFileOf(&SettingsFile);
        Settings::values().amplBoards = 1;
        // Marks the settings as stored before, the normal case; FirstStartShowsEveryAmplifier sets
        // the flag the other way.
        Settings::values().header.NeverStored = false;
        program.reset(new CoreProgram(QStringLiteral("QUELLOGRAPH")));
        program->loadFunctions("Quellograph.glp");
        PState::SetAmplKind(0);
        // Description and working state are global and outlive a test, so they are put back here
        // lest values from an earlier test leak in.
        AmplTypes::SetDefaults();
        KorvStorage::Reset();
    }
    void TearDown() override
    {
        // The window goes first, since it was created with a pointer to the program; the menu is
        // registered there too, so the program goes last.
        window.reset();
        menu.reset();
        program.reset();
        // The temporary folder disappears with the fixture, so the path function is withdrawn
        // while the folder still exists.
        CoreDialog::setSettingsFileOf(nullptr);
        PState::SetAmplKind(0);
    }
    // The amplifier menu with its two range items, as the core builds it.
    void addMenu()
    {
        menu.reset(new QMenu(QStringLiteral("AmplMenu")));
        menu->setObjectName(QStringLiteral("AmplMenu"));
        // The object names are the keys under which the actions are found later, so they must
        // match the text exactly, hyphen included.
        menu->addAction(QStringLiteral("Extended C-fast Range"))
            ->setObjectName(QStringLiteral("AmplMenu_ExtendedC-fastRange"));
        menu->addAction(QStringLiteral("Extended Stimulus Range"))
            ->setObjectName(QStringLiteral("AmplMenu_ExtendedStimulusRange"));
        program->registerMenu("AmplMenu", menu.get());
        program->registerDialog(menu.get());
    }
    // Runs the start-up in its fixed order: program, family, menu, window, registration, priming
    // of the pool, then the ready signal. Called a second time after the window is gone it acts as
    // a restart in which the settings file carries the state over. Without withTable it always
    // builds a new program, because the one from SetUp has its functions loaded already.
    void open(int count, bool withMenu = true, bool withTable = true)
    {
        Settings::values().amplBoards = int16_t(count);
        if (program->isClosed() || !withTable) {   // a restart: the pool takes no windows once primed
            window.reset();
            menu.reset();
            program.reset();   // the old program state goes before the new one comes
            program.reset(new CoreProgram(QStringLiteral("QUELLOGRAPH")));
            if (withTable)
                program->loadFunctions("Quellograph.glp");
        }
        // The family is taken over just before the window is built, so a test has to set the
        // member before it calls open.
        PState::SetAmplKind(uint8_t(family));
        if (withMenu && !menu)
            addMenu();
        window.reset(new Amplifier(program.get()));
        program->registerDialog(window.get(), true);
        // Menu and window must both be registered by now, as the primed pool accepts no more.
        program->primePool(true);
        emit program->sigGuiReady();
        // Delivers whatever the ready signal left in the event queue, so the tests see a settled
        // window.
        QCoreApplication::processEvents();
    }
    AmplifierForm* ui() const { return window->form(); }
    Action* action(const char* key) const { return program->actionOf(key).data(); }
    // Reads the settings file rather than the widgets, so a test can tell what was really written.
    QVariant stored(const QString& key)
    {
        QSettings s(gSettingsFile, QSettings::IniFormat);
        return s.value(QStringLiteral("Amplifier/") + key);
    }

    // Declared first and therefore destroyed last: the folder outlives the program and the window
    // even if TearDown did not run.
    QTemporaryDir dir;
    int family = 0;
    std::unique_ptr<CoreProgram> program;
    std::unique_ptr<QMenu> menu;
    std::unique_ptr<Amplifier> window;
};

TEST_F(AmplifierWindowTest, OneAmplifierAfterStart)
{
    open(1);
    EXPECT_EQ(window->objectName(), QStringLiteral("Amplifier"));
    EXPECT_EQ(window->name(), QByteArray("Amplifier"));
    EXPECT_TRUE(ui()->optionsTab->isHidden());
    EXPECT_TRUE(ui()->AmplifiersGrp->isHidden());
    EXPECT_TRUE(ui()->dummyWidget->isHidden());
    EXPECT_TRUE(ui()->GapJuncModeH->isHidden());
    EXPECT_TRUE(ui()->ExtStimInputH->isHidden());
    EXPECT_FALSE(ui()->ampl[0]->isHidden());
    // Index 0 is the first amplifier; all panels above the configured count must be hidden, though
    // they still exist.
    for (int i = 1; i < 8; ++i)
        EXPECT_TRUE(ui()->ampl[i]->isHidden()) << i;
    ASSERT_EQ(window->visibilityBoxes().size(), 8);
    // All eight boxes are made whatever the count. Names and texts count from 1, so index 2 is
    // amplifier 3.
    EXPECT_EQ(window->visibilityBoxes()[2]->objectName(), QStringLiteral("SetAmplVisible3"));
    EXPECT_EQ(window->visibilityBoxes()[2]->text(), QStringLiteral("Amplifier-3 visible"));
    int row = 0, col = 0, rs = 0, cs = 0;
    ui()->AmplBoardsLayout->getItemPosition(ui()->AmplBoardsLayout->indexOf(window->visibilityBoxes()[2]), &row,
                                            &col, &rs, &cs);
    // Row 1, column 0 for index 2 fits two boxes to a row: 2 / 2 = 1 and 2 % 2 = 0.
    EXPECT_EQ(row, 1);
    EXPECT_EQ(col, 0);
    EXPECT_FALSE(window->visibilityBoxes()[0]->isHidden());
    EXPECT_TRUE(window->visibilityBoxes()[1]->isHidden());
    // The clipping indicator lies over the current readout.
    ui()->AmplMonLayouts[0]->getItemPosition(ui()->AmplMonLayouts[0]->indexOf(ui()->Amplifier_Clipping[0]), &row,
                                             &col, &rs, &cs);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(col, 1);
    EXPECT_TRUE(window->windowTitle().endsWith(QLatin1String(" Amplifier")));
    // Number boxes: factor, range, defaults and the look of the readouts and search buttons.
    EXPECT_DOUBLE_EQ(ui()->Amplifier_Filter2->value(), 2870);
    EXPECT_DOUBLE_EQ(ui()->Amplifier_Vzero->maximum(), 200);
    EXPECT_DOUBLE_EQ(ui()->Amplifier_CFastTot->maximum(), 200);
    EXPECT_DOUBLE_EQ(ui()->Amplifier_TO_AutoGLeak->value(), 8);
    EXPECT_DOUBLE_EQ(ui()->searchModeDelay->value(), 2);
    EXPECT_EQ(ui()->Amplifier_Ipip[0]->styleSheet(), QStringLiteral("background-color: rgb(192, 255, 214)"));
    // Only the start of the style sheet is compared, so the rules after the background colour can
    // change without touching this test.
    EXPECT_TRUE(ui()->Amplifier_AutoZero->styleSheet().startsWith(QLatin1String("QToolButton {background-color: rgb(247, 255, 153)")));
    EXPECT_TRUE(ui()->Amplifier_Gain->isEnabled());
    // The action for the second amplifier's readout exists although only one amplifier is
    // configured, but it is not matchable and its widget is hidden.
    ASSERT_TRUE(action("Amplifier_Rmemb2"));
    EXPECT_FALSE(action("Amplifier_Rmemb2")->isMatchable());
    EXPECT_TRUE(ui()->Amplifier_Rmemb[1]->isHidden());
    // The window's own test object has become the current one, which is how the core's question
    // finds its way to this window.
    EXPECT_EQ(window->testUt(), TestUt::current());
}

// Changes view settings away from their defaults, checks the file, then opens again and checks
// that the widgets follow the file.
TEST_F(AmplifierWindowTest, ViewSettingsPersistAcrossARestart)
{
    open(2);
    EXPECT_TRUE(ui()->Amplifier_ShowVpip->isChecked());   // defaults
    EXPECT_FALSE(ui()->Amplifier_ShowLJ->isChecked());
    // The two flags must differ: the group is hidden exactly when its box is unchecked. Written
    // this way the test does not depend on the default of the box.
    EXPECT_FALSE(ui()->leakCompGroup->isHidden() == ui()->Amplifier_ShowLeak->isChecked());
    ui()->Amplifier_ShowLJ->setChecked(true);
    ui()->Amplifier_ShowVpip->setChecked(false);
    ui()->Amplifier_ShowFilter2->setChecked(false);
    window->visibilityBoxes()[1]->setChecked(false);
    // Written on request, so the file can be checked while the window still exists.
    window->writeSettings();
    EXPECT_EQ(stored("showLJ").toBool(), true);
    EXPECT_EQ(stored("showVpip").toBool(), false);
    // The keys count from 0, unlike the object names, so "boardVisible_1" belongs to the second
    // amplifier.
    EXPECT_EQ(stored("boardVisible_1").toBool(), false);
    EXPECT_EQ(stored("boardVisible_7").toBool(), false);   // beyond the count: unchecked

    // Nothing but the settings file links the two windows, so each value seen below must have been
    // read from it.
    window.reset();
    open(2);
    EXPECT_TRUE(ui()->Amplifier_ShowLJ->isChecked());
    EXPECT_FALSE(ui()->Amplifier_ShowVpip->isChecked());
    EXPECT_FALSE(ui()->LJComp->isHidden());
    EXPECT_TRUE(ui()->vPipComp->isHidden());
    EXPECT_TRUE(ui()->filtersGroup->isHidden());   // neither filter shown
    EXPECT_TRUE(ui()->ampl[1]->isHidden());        // "boardVisible_1" false hides panel 2
    EXPECT_FALSE(ui()->ampl[0]->isHidden());
}

TEST_F(AmplifierWindowTest, FirstStartShowsEveryAmplifier)
{
    {
        // These entries would hide amplifiers 2 and 3 if they were honoured. The enclosing block
        // destroys the QSettings object, which writes the file before the window reads it.
        QSettings s(gSettingsFile, QSettings::IniFormat);
        s.setValue(QStringLiteral("Amplifier/boardVisible_1"), false);
        s.setValue(QStringLiteral("Amplifier/boardVisible_2"), false);
    }
    // Has to be set between SetUp, which clears it, and open, where the window reads the state.
    Settings::values().header.NeverStored = true;
    open(3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(window->visibilityBoxes()[i]->isChecked()) << i;
        EXPECT_FALSE(ui()->ampl[i]->isHidden()) << i;
    }
    EXPECT_TRUE(ui()->ampl[3]->isHidden());
    EXPECT_FALSE(ui()->AmplifiersGrp->isHidden());
    // The settings are global, so the flag is cleared for tests that do not use this fixture.
    Settings::values().header.NeverStored = false;
}

TEST_F(AmplifierWindowTest, EveryBoxUncheckedWarnsOnce)
{
    open(2);
    // Collecting begins after open, so that messages of the start do not enter the count.
    DebugLines lines;
    // The first uncheck leaves one amplifier visible and must be silent; the second leaves none
    // and gives the warning. A warning on both, or one for each of the eight panels, would break
    // the count of 1.
    window->visibilityBoxes()[1]->setChecked(false);
    window->visibilityBoxes()[0]->setChecked(false);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(ui()->ampl[i]->isHidden()) << i;
    EXPECT_EQ(lines.count(QStringLiteral("WARNING: At least one amplifier must be visible!")), 1);
}

TEST_F(AmplifierWindowTest, MoreThanEightAmplifiersShowEight)
{
    open(10);
    // The configured 10 is cut to 8, the number of panels and boxes the form has; an uncut count
    // would run past its arrays.
    EXPECT_EQ(Amplifier::amplifierCount(), 8);
    for (QCheckBox* b : window->visibilityBoxes())
        EXPECT_FALSE(b->isHidden());
}

TEST_F(AmplifierWindowTest, FamilyAdaptation)
{
    // full stands for the complete set of compensation controls, gain for an enabled gain list.
    // The two vary separately: family 1 loses the first but keeps the second, family 4 loses both.
    const struct {
        int family;
        bool full;
        bool gain;
    } cases[] = {{0, true, true}, {1, false, true}, {4, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        // The old window is removed first, so that each family starts from a newly built form;
        // hidden controls or removed tabs of the previous case cannot carry over.
        window.reset();
        family = c.family;
        open(1);
        EXPECT_EQ(ui()->Amplifier_ShowCFast->isHidden(), !c.full);
        EXPECT_EQ(ui()->LeakCompLabel->isHidden(), !c.full);
        EXPECT_FALSE(ui()->Amplifier_ShowVpip->isHidden());
        EXPECT_FALSE(ui()->Amplifier_ShowLJ->isHidden());
        // Families without the full set lose two of the four tabs; Hardware must remain the second
        // one.
        EXPECT_EQ(ui()->optionsTab->count(), c.full ? 4 : 2);
        if (!c.full) {
            EXPECT_FALSE(ui()->Amplifier_ShowBridge->isChecked());
            EXPECT_TRUE(ui()->cfastComp->isHidden());
            EXPECT_EQ(ui()->optionsTab->tabText(1), QStringLiteral("Hardware"));
        }
        EXPECT_EQ(ui()->Amplifier_Gain->isEnabled(), c.gain);
    }
}

// Switches to current clamp and back, because the Rs controls are single widgets moved between two
// layouts: both the move and the return to the exact old cells matter.
TEST_F(AmplifierWindowTest, CurrentClampMovesRsControlsAndColours)
{
    open(1);
    ui()->Amplifier_ShowRs->setChecked(true);
    // The list is empty in a fresh form, so the test fills it. Index 4 is then "C-Clamp" and index
    // 3 "Whole Cell".
    ui()->Amplifier_Mode->addItems({"In Out", "On Cell", "Out Out", "Whole Cell", "C-Clamp"});
    ui()->Amplifier_Mode->setCurrentIndex(4);
    // Called directly so that the test does not depend on a signal from the list for the new mode
    // to take effect.
    window->syncRecMode();
    EXPECT_TRUE(window->ccMode());
    EXPECT_TRUE(ui()->rsComp->isHidden());
    EXPECT_FALSE(ui()->bridgeComp->isHidden());
    // Positions 1 and 2 put the moved controls right after the first item of the bridge row.
    EXPECT_EQ(ui()->bridgeHLayout->indexOf(ui()->Amplifier_RsMode), 1);
    EXPECT_EQ(ui()->bridgeHLayout->indexOf(ui()->Amplifier_RsComp), 2);
    EXPECT_EQ(ui()->modeFrame->styleSheet(), QStringLiteral("QFrame#modeFrame { color: rgb( 170, 240,  170); }"));

    ui()->Amplifier_Mode->setCurrentIndex(3);
    window->syncRecMode();
    EXPECT_FALSE(window->ccMode());
    EXPECT_FALSE(ui()->rsComp->isHidden());
    EXPECT_TRUE(ui()->bridgeComp->isHidden());
    // An index of -1 shows that the control has left the bridge row and was not merely hidden
    // there.
    EXPECT_EQ(ui()->bridgeHLayout->indexOf(ui()->Amplifier_RsMode), -1);
    int row = 0, col = 0, rs = 0, cs = 0;
    ui()->rsLayout->getItemPosition(ui()->rsLayout->indexOf(ui()->Amplifier_RsMode), &row, &col, &rs, &cs);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(col, 2);
    ui()->rsLayout->getItemPosition(ui()->rsLayout->indexOf(ui()->Amplifier_RsComp), &row, &col, &rs, &cs);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(col, 2);
    EXPECT_EQ(ui()->modeFrame->styleSheet(), QStringLiteral("QFrame#modeFrame { color: rgb( 150, 210, 255); }"));
}

TEST_F(AmplifierWindowTest, ButtonsTakeTheColourOfTheStoredMode)
{
    // The state is written after SetUp has reset it and before open, so the window must pick it up
    // while starting. Only amplifier 0 gets a mode; amplifier 1 has no state and must fall back to
    // the other colour.
    AmplTypes::Description().AmplifierCount = 2;
    KorvStorage::WorkingState().AmplifierNumber = 0;
    KorvStorage::WorkingState().Mode = 2;
    KorvStorage::WorkingState().ExtStimRangeOn = 1;
    open(2);
    EXPECT_TRUE(ui()->Amplifier_Ampl[0]->styleSheet().contains(QLatin1String("170, 240, 170")));
    EXPECT_TRUE(ui()->Amplifier_Ampl[1]->styleSheet().contains(QLatin1String("150, 210, 255")));   // no state
    // The fixture's menu has no entry of the amplifier's menu behind the switch: it shows no range
    // the amplifier could switch, whatever the stored flag says.
    EXPECT_FALSE(ui()->Amplifier_ExtStimRange->isEnabled());
    EXPECT_FALSE(ui()->Amplifier_ExtStimRange->isChecked());
}

// Without the amplifier's menu entry behind it (an amplifier without the range, here a menu
// the amplifier's menu table does not fill) a range switch is greyed and a click changes nothing:
// it never shows a range the amplifier did not take. The switch with the entry is followed in the
// running program (AmplifierRangeProgram).
TEST_F(AmplifierWindowTest, RangeSwitchWithoutTheAmplifiersEntryIsGreyedAndStaysOff)
{
    // Two ways to lack the entry: a menu item with nothing of the amplifier behind it, and neither
    // menu nor functions table. In the second case open builds a new program and drops the menu
    // left from the first.
    struct Case {
        bool withMenu, withTable;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.withMenu);
        open(1, c.withMenu, c.withTable);
        for (ToggleButton* range : {ui()->Amplifier_ExtCfRange, ui()->Amplifier_ExtStimRange}) {
            EXPECT_FALSE(range->isEnabled());
            range->click();   // as a script or shortcut would, past the greyed look
            EXPECT_FALSE(range->isChecked());
        }
        // Only the first case has a menu item to look at; there the refused click must not have
        // checked it either.
        if (QAction* item = c.withMenu ? program->menuAction("AmplMenu_ExtendedC-fastRange").data() : nullptr) {
            EXPECT_FALSE(item->isChecked());
        }
    }
}

TEST_F(AmplifierWindowTest, KeysWithoutActionOnlyReport)
{
    // Set up before open, because the failing call is made and reported while the window starts.
    DebugLines lines;
    open(1, false, false);   // neither the menu nor the functions table: the menu keys have no action
    EXPECT_TRUE(lines.has(QStringLiteral("ActionPool::setCheckable failed on [AmplMenu_ExtendedC-fastRange]")));
    ui()->Amplifier_ExtCfRange->click();   // no menu item: nothing happens, and the switch says so
    EXPECT_FALSE(ui()->Amplifier_ExtCfRange->isChecked());
}

TEST_F(AmplifierWindowTest, DefaultButtonsAndOptionsArea)
{
    open(1);
    // Every value is moved off its default first, otherwise the buttons could do nothing and the
    // test would still pass. The timeouts lie on both sides of 8, at 60 and 3.
    ui()->cSlowAmpl->setValue(17);
    ui()->cSlowCycles->setValue(33);
    ui()->Amplifier_TO_AutoCFast->setValue(60);
    ui()->Amplifier_TO_AutoOffset->setValue(3);
    QTest::mouseClick(ui()->Amplifier_cSlowDefBtn, Qt::LeftButton);
    QTest::mouseClick(ui()->Amplifier_timeoutsDefBtn, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(ui()->cSlowAmpl->value(), 5);
    EXPECT_DOUBLE_EQ(ui()->cSlowCycles->value(), 10);
    // All four timeouts are checked, including the two left alone, so the button must not disturb
    // those either.
    for (DragBox* b : {ui()->Amplifier_TO_AutoCFast, ui()->Amplifier_TO_AutoCSlow, ui()->Amplifier_TO_AutoOffset,
                       ui()->Amplifier_TO_AutoGLeak})
        EXPECT_DOUBLE_EQ(b->value(), 8);

    ui()->Amplifier_Tweak->setChecked(true);
    EXPECT_FALSE(ui()->optionsTab->isHidden());
    window->deactivate("Oscilloscope");   // another window's name: nothing
    EXPECT_FALSE(ui()->optionsTab->isHidden());
    // The options area depends on two things, the Tweak switch and whether the window is active.
    // Deactivating hides it while the switch stays checked, so activating can bring it back; with
    // the switch off it stays hidden.
    window->show();
    window->deactivate("Amplifier");
    EXPECT_TRUE(ui()->optionsTab->isHidden());
    window->activate("Amplifier");
    EXPECT_FALSE(ui()->optionsTab->isHidden());
    ui()->Amplifier_Tweak->setChecked(false);
    window->deactivate("Amplifier");
    window->activate("Amplifier");
    EXPECT_TRUE(ui()->optionsTab->isHidden());
}

TEST_F(AmplifierWindowTest, EachTimeoutSetsItsOwnSearch)
{
    open(1);
    AmplDescription& d = AmplTypes::Description();
    // Three targets lie in the amplifier description, but the C-slow timeout is part of the
    // working state. Pointers let one loop check them all.
    const struct {
        const char* key;
        double* target;
    } cases[] = {{"Amplifier_TO_AutoCFast", &d.TimeoutCFast},
                 {"Amplifier_TO_AutoOffset", &d.TimeoutZero},
                 {"Amplifier_TO_AutoGLeak", &d.TimeoutGLeak},
                 {"Amplifier_TO_AutoCSlow", &KorvStorage::WorkingState().CSlowTimeout}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Action* a = action(c.key);
        ASSERT_TRUE(a);
        EXPECT_TRUE(a->isCoreEvent());
        *c.target = 3;
        // The value is stored in the action and also passed in the command text after the key,
        // with both in agreement. A key that set another timeout would leave its own target at 3.
        a->storeValue(25.0);
        window->setTimeout1(QByteArray(c.key) + " 25");
        EXPECT_DOUBLE_EQ(*c.target, 25);
        // A text that does not read as a number leaves the timeout.
        a->storeValue(QStringLiteral("soon"));
        window->setTimeout1(QByteArray(c.key) + " soon");
        // It must still be 25; taking over the result of a failed conversion would have put 0
        // here.
        EXPECT_DOUBLE_EQ(*c.target, 25);
    }
}

TEST_F(AmplifierWindowTest, FullTestKeepsOneCurrentTestObject)
{
    open(1);
    TestUt* t = window->testUt();
    ASSERT_TRUE(t);
    { TestUt other; }   // a passing object does not leave the window's behind
    // The passing object took the place of the window's when it was created, and its end cleared
    // the guarded pointer, so for now there is no current object although the window's still
    // exists.
    EXPECT_FALSE(TestUt::current());
    ASSERT_TRUE(action("Amplifier_FullTest"));
    // The trigger must make the window's object current again; otherwise the test's question would
    // be answered false without being shown.
    emit action("Amplifier_FullTest")->sigTrigger();
    EXPECT_EQ(TestUt::current(), t);
    window.reset();
    EXPECT_FALSE(TestUt::current());
    // With the window gone there is no current object, so the call returns at once and opens no
    // box that would block the test.
    EXPECT_FALSE(TestUt::Test());
}

// Pictures for a person to look at, written under the system temp folder.
TEST_F(AmplifierWindowTest, Screenshots)
{
    const QString out = QDir::temp().filePath(QStringLiteral("quellograph-amplifier"));
    QDir().mkpath(out);
    for (int count : {1, 4}) {
        window.reset();
        open(count);
        // Both rounds share one settings file, so the boxes are checked explicitly rather than
        // relying on what an earlier window stored.
        for (int i = 0; i < count; ++i)
            window->visibilityBoxes()[i]->setChecked(true);
        window->show();
        // Waits up to 10 seconds for the window to appear; a picture taken earlier could lack its
        // final layout.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 10000));
        // Passes when save returns true, that is when the file was written; the two negations
        // cancel out.
        EXPECT_FALSE(window->grab().save(QStringLiteral("%1/amplifier-%2.png").arg(out).arg(count)) == false);
    }
    // Uses the window left from the last round, the one with four amplifiers. The options area is
    // hidden until this switch is on, and then each tab gets a picture.
    ui()->Amplifier_Tweak->setChecked(true);
    for (int tab = 0; tab < ui()->optionsTab->count(); ++tab) {
        ui()->optionsTab->setCurrentIndex(tab);
        // Gives the newly chosen page time to be laid out before it is grabbed.
        QCoreApplication::processEvents();
        EXPECT_TRUE(window->grab().save(QStringLiteral("%1/amplifier-tab%2.png").arg(out).arg(tab)));
    }
}

}  // namespace

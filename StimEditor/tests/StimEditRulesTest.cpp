// The stimulus editor's output scaling, panel set-up, lock-in, chirp, photometry and
// virtual-input rules, its context menus and increments dialog, and the cyclic-voltammetry
// builder, on a work sequence of two analog channels that share the first one's timing.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtGui/QStandardItemModel>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTemporaryFile>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

#include "StimEditor/ChannelList.h"
#include "StimEditor/SegmentDelegates.h"
#include "StimEditor/StimEdit.h"
#include "StimEditor/StimEditForm.h"
#include "StimEditor/StimIncrements.h"
#include "StimEditor/StimModel.h"
#include "acquisition/Boards.h"
#include "acquisition/StimLinks.h"
#include "app/Alert.h"
#include "app/Control.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/ToggleButton.h"
#include "app/tests/ModalHelpers.h"
#include "base/LegacyText.h"
#include "settings/Settings.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimTree.h"

#include <cmath>
#include <cstring>
#include <functional>

using namespace Stim;

namespace {

QString gStimEditRulesSettingsFile;
QString StimEditRulesSettingsFile() { return gStimEditRulesSettingsFile; }
QStringList gStimEditRulesErrors;
// Every kind of log line is kept here, plain notes included, so a test that compares the whole
// list also rules out extra notes.
void StimEditRulesCaptureLog(CoreProgram::LogKind, const QString& line) { gStimEditRulesErrors << line; }

// Unit fields may fill all 8 bytes without a closing zero. The length is therefore limited to 8,
// and the copy in the byte array supplies the terminator the conversion needs.
QString unitOf(const char* field) { return LegacyCharsToString(QByteArray(field, int(qstrnlen(field, 8))).constData()); }

// The entries of the next popup menu as "text" or "text (off)", submenus as "text >"; the menu
// is closed once read. Empty when `open` returns without showing one.
QStringList menuEntries(const std::function<void()>& open)
{
    QStringList entries;
    // A popup menu runs its own event loop inside open(), so nothing after that call executes
    // until the menu is gone. The timer is started beforehand and fires inside that loop. It polls
    // every 5 ms, because the menu may not be up at the first tick.
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        timer.stop();
        for (QAction* a : menu->actions()) {
            if (a->isSeparator())
                entries << QStringLiteral("-");
            else
                entries << a->text() + (a->menu() ? QStringLiteral(" >") : QString()) +
                               (a->isEnabled() ? QString() : QStringLiteral(" (off)"));
        }
        // Closing the menu ends its event loop and lets open() return. The timer was stopped
        // before the entries were read, so they can't be collected twice.
        menu->close();
    });
    timer.start();
    open();
    return entries;
}

// Clicks the button of the next message box that carries `button`, and keeps its text.
struct BoxAnswer {
    // The handler captures this and writes the text, which is why the object stays where it was
    // constructed. A box without the wanted button is accepted so that the test can't hang in it.
    // An empty text afterwards means that no box appeared.
    explicit BoxAnswer(const QString& button)
        : answer([this, button](QWidget* w) {
              auto* box = qobject_cast<QMessageBox*>(w);
              if (!box)
                  return;
              text = box->text();
              for (QAbstractButton* b : box->buttons())
                  if (b->text().trimmed() == button) {
                      b->click();
                      return;
                  }
              box->accept();
          })
    {
    }
    // Declared before the answerer on purpose: members are constructed in this order and destroyed
    // in reverse, so the text exists for as long as the handler could write to it.
    QString text;
    ModalAnswerer answer;
};

// Gives each test an editor on a work sequence of two analog outputs, DA 0 and DA 1, with equal
// segment counts and a 10 us interval. Tests usually write to the records, call refill() so that
// items and panel take them over, and then use select() to choose the channel the panel shows.
// Replaced hardware procedures and settings are put back as a whole afterwards.
class StimRulesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gStimEditRulesErrors.clear();
        // Both sets are copied before anything is changed, so tests may overwrite settings and
        // procedures freely and leave the restoring to TearDown().
        saved = Settings::values();
        savedProcs = StimLinks::procs();
        // The lock-in and chirp analyses are on unless a case switches them off.
        Settings::values().lockInOn = true;
        Settings::values().chirpOn = true;
        CoreProgram::setLogSink(&StimEditRulesCaptureLog);
        gStimEditRulesSettingsFile = dir.filePath(QStringLiteral("Settings.ini"));
        CoreDialog::setSettingsFileOf(&StimEditRulesSettingsFile);
        Settings::SetPath(Settings::PathKey::StimPool, dir.filePath(QStringLiteral("Pool.pgf")));
        program.reset(new CoreProgram(QStringLiteral("QUELLOGRAPH")));
        program->loadFunctions("Quellograph.glp");
        control.reset(new Control(program.get(), program->pstate()));
        program->registerDialog(control.get());
        editor.reset(new StimEdit(program.get()));
        program->registerDialog(editor.get());
        program->primePool(true);
        emit program->sigGuiReady();
        QCoreApplication::processEvents();

        work = editor->workTreeOf()->rootChild(1);
        seqRec(work)->sampleInterval = 1e-5;
        first = Tree::childNode(work, 1);
        second = editor->workTreeOf()->addChannel(work);
        // The second channel shares the first one's timing, so it needs the same number of
        // segments before the editor gets to see it.
        while (Tree::childCount(second) < Tree::childCount(first))
            editor->workTreeOf()->addSegment(second);
        // Brings both channels to a known state instead of relying on the defaults, so that a test
        // has to set only the fields its rule depends on.
        for (TreeNode ch : {first, second}) {
            ChannelRec* c = chanRec(ch);
            c->daMode = AnalogOutput;
            c->flags = 0;
            c->adMode = AdOff;
            c->amplMode = 1;
            c->separateTiming = false;
            c->leakPulsesOn = false;
            c->leakStore = 0;
            c->compressFactor = 1;
            c->linkedChannel = 1;
            c->relXSegment = c->relYSegment = 1;
        }
        chanRec(first)->daChannel = 0;
        chanRec(second)->daChannel = 1;
        // The tree was changed behind the item model's back. The rows have to be rebuilt before
        // select() can find the second channel's index.
        refill();
        select(1);
    }
    void TearDown() override
    {
        // The dialogs and the program go before the settings are restored, so anything they write
        // to the settings while closing is overwritten by the saved copy.
        editor.reset();
        control.reset();
        program.reset();
        Alert::Destroy();
        Settings::values() = saved;
        StimLinks::procs() = savedProcs;
        CoreDialog::setSettingsFileOf(nullptr);
        CoreProgram::setLogSink(nullptr);
    }
    const StimEditForm& f() const { return editor->form(); }
    void refill() { QMetaObject::invokeMethod(editor.get(), "refillCurrentSequence"); }
    // The channel counts from 1 and the segment from 0. The channel has to be made current first,
    // because the segment's index is built below the channel view's current index.
    void select(int channel, int segment = 0)
    {
        f().channelView->setCurrentIndex(
            f().channelView->model()->index(channel - 1, 0, f().sequenceView->currentIndex()));
        f().segmentView->setCurrentIndex(f().segmentView->model()->index(segment, 0, f().channelView->currentIndex()));
    }
    // The assertion ends only this helper. An unknown slot or a wrong argument type is reported
    // with the slot's name, but the calling test goes on.
    void invoke(const char* slot, QGenericArgument a = QGenericArgument())
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(editor.get(), slot, a)) << slot;
    }
    SegmentRec* segmentOf(TreeNode ch, int n) const { return segRec(Tree::childNode(ch, n)); }

    QTemporaryDir dir;
    Settings::Values saved;
    StimLinks::Procs savedProcs;
    std::unique_ptr<CoreProgram> program;
    std::unique_ptr<Control> control;
    std::unique_ptr<StimEdit> editor;
    TreeNode work = nullptr, first = nullptr, second = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Output scaling

TEST_F(StimRulesTest, ClampModeSetsUnitsStepsAndRangesOfTheStimulusOutput)
{
    // Only DA 0 counts as the amplifier's stimulus output for this test, whatever hardware
    // settings are in force.
    StimLinks::procs().isStimDac = [](int da) { return da == 0; };
    ChannelRec* c = chanRec(first);
    chanRec(second)->flags = ChannelFlag::StimScale;   // a second stimulus-scaled output in voltage clamp
    segmentOf(first, 1)->voltage = 5e6;                // far beyond any current-clamp limit, in nA
    // Moving to DA 2 and back makes sure that the index really changes and the channel slot runs.
    // Choosing 0 while it is already current would emit nothing.
    f().chDacChannel->QComboBox::setCurrentIndex(2);
    f().chDacChannel->QComboBox::setCurrentIndex(0);   // back on the amplifier's stimulus DA
    ASSERT_TRUE(c->flags & ChannelFlag::StimScale);
    EXPECT_FALSE(c->flags & ChannelFlag::DaScaling);

    f().chAmplMode->QComboBox::setCurrentIndex(2);
    // The range comes in the record's unit, nA for current clamp, while the boxes work in A. That
    // is the factor 1e-9 in the checks below, whose tolerances are scaled to the limit.
    const double limit = StimEdit::outputRange(c);
    EXPECT_EQ(unitOf(c->daUnit), QStringLiteral("A"));
    EXPECT_EQ(f().chDacUnit->text(), QStringLiteral("A"));
    EXPECT_EQ(f().segVoltageH->text(), QStringLiteral("Current"));
    EXPECT_EQ(f().segVoltage->suffix(), QStringLiteral("A"));
    EXPECT_EQ(f().segScanrate->suffix(), QStringLiteral("A/s"));
    EXPECT_DOUBLE_EQ(f().segVoltage->stepSize(), 1e-12);
    EXPECT_NEAR(f().segVoltage->maximum(), limit * 1e-9, limit * 1e-21);
    EXPECT_NEAR(f().StimEdit_Holding->minimum(), -limit * 1e-9, limit * 1e-21);
    // Changing the mode also cuts levels already stored: 5e6 is brought down to the limit.
    EXPECT_DOUBLE_EQ(segmentOf(first, 1)->voltage, limit);
    // The second channel is stimulus-scaled too, but it has a clamp mode of its own and keeps its
    // volts when the first one changes.
    EXPECT_EQ(unitOf(chanRec(second)->daUnit), QStringLiteral("V"));

    f().chAmplMode->QComboBox::setCurrentIndex(1);
    EXPECT_EQ(unitOf(c->daUnit), QStringLiteral("V"));
    EXPECT_EQ(f().segVoltageH->text(), QStringLiteral("Voltage"));
    EXPECT_EQ(f().segScanrate->suffix(), QStringLiteral("V/s"));
    EXPECT_DOUBLE_EQ(f().segVoltage->stepSize(), 0.001);

    // Another DA is scaled by its own table and keeps the unit the user gave it.
    f().chDacChannel->QComboBox::setCurrentIndex(2);
    EXPECT_TRUE(c->flags & ChannelFlag::DaScaling);
    EXPECT_FALSE(c->flags & ChannelFlag::StimScale);
    EXPECT_TRUE(f().chDacUnit->isEnabled());
}

// A stimulus-scaled voltage-clamp output of a KORV amplifier gets 2.0 while the amplifier's
// stimulus-range switch is set, otherwise the board's largest voltage times the stimulus
// scale; other families and current clamp never look at the switch. The level boxes take the
// same range when the channel is shown.
TEST_F(StimRulesTest, StimulusRangeSwitchSetsTheRangeOfAKorvVoltageClampOutput)
{
    // The procedures are plain function pointers, so the lambdas can't capture anything. Static
    // locals can be used without a capture, and the loop changes what the procedures return
    // through them.
    static bool rangeSwitch = false;
    static int family = 0;
    StimLinks::procs().stimRangeFlag = [] { return rangeSwitch; };
    StimLinks::procs().amplKind = [] { return family; };
    StimLinks::procs().dacMaxVolts = [] { return 10.0; };
    Settings::values().vcStimScale = 0.1;
    Settings::values().ccStimScale = 1e-9;
    ChannelRec* c = chanRec(first);
    c->daMode = Stim::AnalogOutput;
    c->flags = ChannelFlag::StimScale;
    // With 10 V and a scale of 0.1 the ordinary voltage-clamp range is 1.0, and only the row with
    // the switch on, family 0 and mode 1 gives 2.0. The two current-clamp rows have the switch on
    // as well and come to 1.0 and 10.0, so neither takes the 2.0.
    const struct {
        bool on;
        int family, mode;
        double range;
    } cases[] = {
        {false, 0, 1, 1.0}, {true, 0, 1, 2.0}, {true, 3, 1, 1.0}, {false, 3, 1, 1.0},
        {true, 0, 2, 10.0 * 0.1 / 1e-9 * 1e-9}, {true, 3, 2, 10.0 / 1e-9 * 1e-9},
    };
    for (const auto& k : cases) {
        rangeSwitch = k.on;
        family = k.family;
        c->amplMode = uint8_t(k.mode);
        EXPECT_DOUBLE_EQ(StimEdit::outputRange(c), k.range)
            << "switch " << k.on << " family " << k.family << " mode " << k.mode;
    }
    // The loop ends on another family and clamp mode, so the three values are set again before the
    // panel is filled.
    rangeSwitch = true;
    family = 0;
    c->amplMode = 1;
    refill();
    EXPECT_DOUBLE_EQ(f().segVoltage->maximum(), 2.0);
    EXPECT_DOUBLE_EQ(f().StimEdit_Holding->minimum(), -2.0);
}

TEST_F(StimRulesTest, AmplifierMonitorInputsNameTheirUnit)
{
    // Input 2 is the current monitor and input 3 the voltage monitor. Choosing one of them
    // replaces the unit, here the mV set below.
    Settings::values().currentIn = 2;
    Settings::values().voltageIn = 3;
    ChannelRec* c = chanRec(second);
    c->adMode = AnalogInput;
    std::strcpy(c->adUnit, "mV");
    refill();
    select(2);
    // The order of the rows is part of the test. Input 2 sets A, and inputs 4 and 1 after it show
    // that an ordinary input leaves that unit alone.
    const struct {
        int adc;
        const char* unit;
    } cases[] = {{3, "V"}, {2, "A"}, {4, "A"}, {1, "A"}};   // other inputs keep what they had
    for (const auto& t : cases) {
        f().chAdcChannel->QComboBox::setCurrentIndex(t.adc);
        EXPECT_EQ(c->adChannel, t.adc);
        EXPECT_EQ(unitOf(c->adUnit), QLatin1String(t.unit)) << t.adc;
        EXPECT_EQ(f().chAdcUnit->text(), QLatin1String(t.unit)) << t.adc;
    }
}

TEST_F(StimRulesTest, SeparateTimingOpensTheTimingControlsOfAFollower)
{
    // The second channel follows the first one's timing, so its durations and its number of
    // segments can't be edited until it gets its own.
    select(2);
    EXPECT_FALSE(f().segDuration->isEnabled());
    EXPECT_FALSE(f().StimEdit_AddSegment->isEnabled());
    f().StimEdit_chSeparateTime->setChecked(true);
    EXPECT_TRUE(chanRec(second)->separateTiming);
    EXPECT_TRUE(f().segDuration->isEnabled());
    EXPECT_TRUE(f().StimEdit_AddSegment->isEnabled());
}

// ---------------------------------------------------------------------------------------------
// Panel set-up

TEST_F(StimRulesTest, NumberBoxesTakeTheirFormatRangeAndStep)
{
    // The smallest interval is read from the box because other limits derive from it: the largest
    // rate and sine frequency are 1 / minSI. It is pinned to 5e-6 at the end, which makes them 200
    // kHz.
    const double minSI = f().StimEdit_stSampleInt->minimum();
    ASSERT_GT(minSI, 0);
    const struct {
        const char* name;
        DragBox::NumberMode mode;
        int digits;   // -1: not checked
        double lo, hi, step;
        const char* unit;
    } boxes[] = {
        {"leakSize", DragBox::Fixed, 0, -100, 100, 1, "%"},
        {"squareDurFactor", DragBox::Fixed, 3, 0, 1, 0.001, ""},
        {"chirpMinPoints", DragBox::Fixed, 1, 2, 1e18, 0.1, ""},
        {"pointsCycle", DragBox::Integer, -1, 1, 1000000, -1, ""},
        {"squarePointsCycle", DragBox::Integer, -1, 1, 1000000, -1, ""},
        {"lockInAvgCycles", DragBox::Integer, -1, 1, 9999, -1, ""},
        {"chirpStart", DragBox::Engineering, -1, 0, 200000, 0.01, "Hz"},
        {"sineCycle", DragBox::Engineering, -1, 0.01, 1 / minSI, 0.01, "Hz"},
        {"stSampleRate", DragBox::Engineering, -1, 0.1, 1 / minSI, 100, "Hz"},
        {"StimEdit_stSampleInt", DragBox::Engineering, -1, minSI, 1000, minSI, "s"},
        {"segDuration", DragBox::Engineering, -1, 0, 1000, minSI, "s"},
        {"chBreakLevel", DragBox::Engineering, -1, -99, 99.99, -1, ""},
    };
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.name);
        // Boxes are found by object name, so the table also checks that the form uses these names.
        // A box that is not there ends the test before it is used.
        auto* box = editor->findChild<DragBox*>(QLatin1String(b.name));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->numberMode(), b.mode);
        if (b.digits >= 0) {
            EXPECT_EQ(box->myDigits(), b.digits);
        }
        EXPECT_DOUBLE_EQ(box->minimum(), b.lo);
        // The tolerance is relative to the limit, since the maxima run from 1 to 1e18 and some are
        // quotients that can't be compared exactly.
        EXPECT_NEAR(box->maximum(), b.hi, b.hi * 1e-12);
        // A step of -1 in the table means that the step is not checked, as with the digits.
        if (b.step > 0) {
            EXPECT_DOUBLE_EQ(box->stepSize(), b.step);
        }
        EXPECT_EQ(box->suffix(), QLatin1String(b.unit));
    }
    EXPECT_DOUBLE_EQ(minSI, 5e-6);
    // At its minimum the box shows a word instead of the number, and here that word stands for a
    // switched-off zero segment.
    f().chZeroSeg->setValue(f().chZeroSeg->minimum());
    EXPECT_EQ(f().chZeroSeg->text(), QStringLiteral("OFF"));
}

// ---------------------------------------------------------------------------------------------
// Lock-in cycles

TEST_F(StimRulesTest, LockInPointsAskOnlyWhenSharedOutputsMoveTheIntervalByAMicrosecond)
{
    ChannelRec* c = chanRec(first);
    // A period of 1 ms at the fixture's 10 us interval is 100 points per cycle. Both channels are
    // analog outputs, so a new interval would affect the second one too.
    c->sineKind = 2;
    c->sineCycle = 1e-3;
    segmentOf(first, 1)->segClass = SineWave;
    segmentOf(first, 1)->duration = 0.01;
    refill();
    select(1);
    ASSERT_TRUE(editor->isChecking());
    Alert::Create();

    // 101 points move the interval by less than a microsecond: no question.
    {
        BoxAnswer none(QStringLiteral("Keep"));
        f().pointsCycle->setValue(101);
        EXPECT_TRUE(none.text.isEmpty());
    }
    // 1 ms over 101 points is about 9.90 us, a move of 0.1 us from 10 us. The new interval is
    // taken without asking.
    EXPECT_NEAR(seqRec(work)->sampleInterval, 1e-3 / 101, 1e-9);

    // Put back to 10 us so that the next change starts from 100 points again.
    seqRec(work)->sampleInterval = 1e-5;
    {
        BoxAnswer keep(QStringLiteral("Keep"));
        // 50 points need an interval of 20 us, which is 10 us away, so the question appears.
        // "Keep" leaves the interval alone and returns the box to 100.
        f().pointsCycle->setValue(50);
        EXPECT_TRUE(keep.text.startsWith(QStringLiteral("The change requires that the sample interval should be "
                                                        "adapted. But there are 2 LockIn stimuli")))
            << keep.text.toStdString();
    }
    EXPECT_DOUBLE_EQ(seqRec(work)->sampleInterval, 1e-5);
    EXPECT_EQ(f().pointsCycle->value(), 100);
    {
        BoxAnswer modify(QStringLiteral("Modify"));
        // The same change again, this time accepted: 1 ms / 50 = 20 us goes into the record and
        // into the interval box.
        f().pointsCycle->setValue(50);
        EXPECT_FALSE(modify.text.isEmpty());
    }
    EXPECT_NEAR(seqRec(work)->sampleInterval, 2e-5, 1e-12);
    EXPECT_NEAR(f().StimEdit_stSampleInt->value(), 2e-5, 1e-12);

    // A refused frequency leaves both the box and the period as they were.
    {
        BoxAnswer keep(QStringLiteral("Keep"));
        // 400 Hz is a period of 2.5 ms. With 50 points per cycle it would need 50 us instead of 20
        // us, so the question comes here as well.
        f().sineCycle->setValue(400);
        EXPECT_FALSE(keep.text.isEmpty());
    }
    EXPECT_DOUBLE_EQ(c->sineCycle, 1e-3);
    EXPECT_NEAR(f().sineCycle->value(), 1000, 1e-9);

    // One analog output alone takes the new interval without a question.
    chanRec(second)->daMode = NoStimulus;
    // The channel becomes a recording one. With neither stimulus nor input it would be an idle
    // channel, which the editor drops from a sequence.
    chanRec(second)->adMode = AnalogInput;
    {
        BoxAnswer none(QStringLiteral("Keep"));
        f().pointsCycle->setValue(40);
        EXPECT_TRUE(none.text.isEmpty());
    }
    EXPECT_NEAR(seqRec(work)->sampleInterval, 2.5e-5, 1e-12);
    // Counts the cycles again independently of the editor. Each segment that is neither continuous
    // nor a chirp adds its duration divided by 1 ms, rounded to the nearest whole number. Segments
    // without a sine wave are included.
    int cycles = 0;
    for (int i = 1; i <= Tree::childCount(first); ++i)
        if (segmentOf(first, i)->segClass != Continuous && segmentOf(first, i)->segClass != Stim::Chirp)
            cycles += int(std::lround(segmentOf(first, i)->duration / 1e-3));
    EXPECT_EQ(int(f().lockInTotCycles->value()), cycles);
}

TEST_F(StimRulesTest, ShortPeriodicSegmentsGrowToTheCycle)
{
    ChannelRec* c = chanRec(first);
    c->sineKind = 2;
    c->sineCycle = 1e-3;
    segmentOf(first, 1)->segClass = SineWave;
    // 0.4 ms is shorter than one cycle of 1 ms, so the segment is lengthened to exactly one cycle.
    // The first channel is the only analog output, so no question about the interval gets in the
    // way of this message.
    segmentOf(first, 1)->duration = 4e-4;
    chanRec(second)->daMode = NoStimulus;
    chanRec(second)->adMode = AnalogInput;
    refill();
    select(1);
    Alert::Create();
    BoxAnswer ok(QStringLiteral("OK"));
    f().pointsCycle->setValue(50);
    EXPECT_EQ(ok.text, QStringLiteral("Increased segment length to cycle length!"));
    EXPECT_DOUBLE_EQ(segmentOf(first, 1)->duration, 1e-3);
}

TEST_F(StimRulesTest, LockInOffClearsTheKindsAndTheTracesOfOtherChannels)
{
    Settings::values().lockInOn = true;
    ChannelRec* a = chanRec(first);
    ChannelRec* b = chanRec(second);
    a->sineKind = 2;
    a->sineLockIn = true;
    a->flags |= ChannelFlag::LockIn;
    b->squareKind = 2;
    b->squareLockIn = true;
    b->flags |= ChannelFlag::LockIn;
    // Two lock-in traces: the first links to a channel that does not exist and is left alone;
    // the second is still brought in line.
    ChannelRec* traces[2] = {};
    // Iterates by reference so that the record pointers end up in the array. Each trace gets as
    // many segments as the first channel and reads virtual channel 1 by way of the second channel.
    for (ChannelRec*& t : traces) {
        TreeNode node = editor->workTreeOf()->addChannel(work);
        while (Tree::childCount(node) < Tree::childCount(first))
            editor->workTreeOf()->addSegment(node);
        t = chanRec(node);
        t->daMode = NoStimulus;
        t->adMode = VirtualTrace;
        t->adChannel = 1;
        t->photoTrace = 0;
        t->linkedChannel = 2;
    }
    ChannelRec* broken = traces[0];
    ChannelRec* trace = traces[1];
    b->linkedChannel = 1;
    // The traces' linked channel records the current monitor of the first channel's stimulus.
    Settings::values().currentIn = 0;
    b->adMode = AnalogInput;
    b->adChannel = 0;
    refill();
    select(1);
    editor->updateLockInAvailability();
    EXPECT_TRUE(f().sineKind->isItemEnabled(2));
    // Checks the starting point: both traces still have channel 1 after the refill. Otherwise the
    // comparison at the end could pass without anything having happened.
    ASSERT_EQ(trace->adChannel, 1);
    ASSERT_EQ(broken->adChannel, 1);

    Settings::values().lockInOn = false;
    // Past the checker, which would repair the link (checking off keeps it from running).
    QMetaObject::invokeMethod(editor.get(), "toggleChecking", Q_ARG(bool, false));
    // There are only four channels, so 9 points nowhere. The link is broken after checking is off,
    // and this trace comes before the valid one, which shows that the update goes on past it.
    broken->linkedChannel = 9;
    invoke("setLockIn");
    EXPECT_FALSE(f().sineKind->isItemEnabled(2));
    EXPECT_FALSE(f().squareKind->isItemEnabled(2));
    // Both waveform kinds fall back to 0, because kind 2 is the entry that has just been disabled.
    // The second channel also loses its lock-in flag.
    EXPECT_EQ(a->sineKind, 0);
    EXPECT_EQ(b->squareKind, 0);
    EXPECT_FALSE(b->flags & ChannelFlag::LockIn);
    // The trace with a working link changes from 1 to 0. The broken one keeps 1, since there is no
    // linked channel to go by.
    EXPECT_EQ(trace->adChannel, 0);
    EXPECT_EQ(broken->adChannel, 1);
}

TEST_F(StimRulesTest, FailedLockInPointsSwitchCheckingOffAndEndTheFullCheck)
{
    ChannelRec* c = chanRec(first);
    c->sineKind = 2;
    c->sineLockIn = true;
    c->squareKind = 2;
    c->squareLockIn = true;
    c->sineCycle = 1e-3;
    segmentOf(first, 1)->segClass = SineWave;
    segmentOf(first, 1)->duration = 0.01;
    chanRec(second)->daMode = NoStimulus;
    chanRec(second)->adMode = AnalogInput;
    refill();
    select(1);
    ASSERT_TRUE(editor->isChecking());
    // A first full check has to pass with the ordinary procedure. That ties the failure below to
    // the replaced procedure and not to the way the channel was set up.
    editor->checkAndAdapt(true);
    EXPECT_TRUE(editor->isChecking()) << gStimEditRulesErrors.join('|').toStdString();

    // Replaced after the set-up so that refill() and the first check still see the real answer.
    // From here on each test of the sine points fails.
    StimLinks::procs().checkSinePoints = [](TreeNode, bool) { return false; };
    f().lockInAvgCycles->setValue(3);
    EXPECT_FALSE(editor->isChecking());
    EXPECT_FALSE(f().StimEdit_Checking->isChecked());
    // A full check afterwards has to come to an end and leave checking off. It must not switch it
    // on again while the points still fail.
    editor->checkAndAdapt(true);
    EXPECT_FALSE(editor->isChecking());
}

TEST_F(StimRulesTest, RefusedPhotometryTracePutsTheListBack)
{
    Settings::values().photoKind = 1;
    ChannelRec* c = chanRec(second);
    c->adMode = VirtualTrace;
    c->adChannel = 0;
    refill();
    select(2);
    // The row is looked up by its text. It has to be above 0, because 0 is where the list goes
    // back to after a refusal and the test could not tell the two apart.
    const int row = f().virtInputs->findText(QStringLiteral("Photo_W1"));
    ASSERT_GT(row, 0);
    gStimEditRulesErrors.clear();
    f().virtInputs->QComboBox::setCurrentIndex(row);
    EXPECT_EQ(f().virtInputs->currentIndex(), 0);
    EXPECT_EQ(c->photoTrace, 0);
    EXPECT_TRUE(gStimEditRulesErrors.contains(QStringLiteral("DA channel with activated \"use for Wavelength\" not found!")))
        << gStimEditRulesErrors.join('|').toStdString();
}

// ---------------------------------------------------------------------------------------------
// Waveform pages

TEST_F(StimRulesTest, SquarePageSharesTheSineAmplitudeAndSnapsTinyDurationFactors)
{
    ChannelRec* c = chanRec(first);
    c->sineKind = 2;
    c->squareKind = 2;
    c->sineAmpl = 0.01;
    c->squarePosAmpl = 0.02;
    refill();
    select(1);
    // With squareKind 2 the amplitude box on the square page edits the sine amplitude. The
    // square's own 0.02 stays as it was.
    f().squarePosAmpl->setValue(0.05);
    EXPECT_DOUBLE_EQ(c->sineAmpl, 0.05);
    EXPECT_DOUBLE_EQ(c->squarePosAmpl, 0.02);

    c->squareKind = 0;
    c->squarePosSource = 3;
    c->squareNegAmpl = -0.3;
    // 0.0005 is below the box's step of 0.001 and is stored as 0. With a factor of 0 the negative
    // half takes over the positive one's amplitude and source, so -0.3 becomes 0.02 and the source
    // becomes 3.
    QMetaObject::invokeMethod(editor.get(), "chSquareDurFactorChanged", Q_ARG(double, 0.0005));
    EXPECT_EQ(c->squareDurFactor, 0);
    EXPECT_DOUBLE_EQ(c->squareNegAmpl, c->squarePosAmpl);
    EXPECT_EQ(c->squareNegSource, 3);
    EXPECT_EQ(f().squareDurFactor->value(), 0);
}

TEST_F(StimRulesTest, ChirpKindsAndMinimumPoints)
{
    ChannelRec* c = chanRec(first);
    segmentOf(first, 1)->segClass = Stim::Chirp;
    segmentOf(first, 1)->duration = 0.01;   // 1000 points at 10 us
    c->chirpKind = 0;
    c->chirpStartFreq = 100;
    c->chirpEndFreq = 1000;
    refill();
    select(1);
    ASSERT_TRUE(editor->isChecking());

    // A linear chirp of 20 points per cycle at 10 us reaches 5 kHz.
    QMetaObject::invokeMethod(editor.get(), "chChirpMinPtsChanged", Q_ARG(double, 20));
    EXPECT_DOUBLE_EQ(c->chirpEndFreq, 5000);
    EXPECT_DOUBLE_EQ(c->chirpStartFreq, 100);

    editor->form().chirpKind->QComboBox::setCurrentIndex(2);
    EXPECT_EQ(c->chirpKind, 2);
    // The end frequency is half the sample rate, 100 kHz / 2 = 50 kHz, which leaves 2 points per
    // cycle. The start frequency comes to 50 Hz, which is 50 kHz divided by the segment's 1000
    // points.
    EXPECT_DOUBLE_EQ(c->chirpEndFreq, 50000);
    EXPECT_DOUBLE_EQ(c->chirpStartFreq, 50);
    EXPECT_DOUBLE_EQ(c->chirpMinPoints, 2);
    EXPECT_TRUE(c->flags & ChannelFlag::Chirp);

    // For this kind the minimum points are rounded up to a power of two and never go below 2: 5
    // becomes 8, 8 stays, 1 becomes 2 and 9 becomes 16.
    const struct {
        double typed, stored;
    } powers[] = {{5, 8}, {8, 8}, {1, 2}, {9, 16}};
    for (const auto& p : powers) {
        editor->form().chirpKind->QComboBox::setCurrentIndex(2);
        QMetaObject::invokeMethod(editor.get(), "chChirpMinPtsChanged", Q_ARG(double, p.typed));
        EXPECT_DOUBLE_EQ(c->chirpMinPoints, p.stored) << p.typed;
    }

    // Mode 3 is not accepted and falls back to 0, in the record and in the list.
    QMetaObject::invokeMethod(editor.get(), "chChirpModeChanged", Q_ARG(int, 3));
    EXPECT_EQ(c->chirpKind, 0);
    EXPECT_EQ(f().chirpKind->currentIndex(), 0);
}

TEST_F(StimRulesTest, SpectroscopyWithoutChirpSegmentKeepsTheStartFrequency)
{
    ChannelRec* c = chanRec(first);
    c->chirpKind = 0;
    c->chirpStartFreq = 123;
    refill();
    select(1);
    f().chirpKind->QComboBox::setCurrentIndex(2);
    // The end frequency depends only on the sample interval and is set anyway. The start frequency
    // needs a chirp segment's length, and without one the old 123 stays.
    EXPECT_DOUBLE_EQ(c->chirpEndFreq, 50000);
    EXPECT_DOUBLE_EQ(c->chirpStartFreq, 123);
}

// ---------------------------------------------------------------------------------------------
// Photometry

TEST_F(StimRulesTest, PhotometrySegmentCountAndAdaptation)
{
    ChannelRec* c = chanRec(first);
    const int count = Tree::childCount(first);
    // Three more segments than the channel has are cut to the actual count, and the box is
    // corrected along with the record.
    QMetaObject::invokeMethod(editor.get(), "chPhotoNumSegmChanged", Q_ARG(int, count + 3));
    EXPECT_EQ(c->photoSegments, count);
    EXPECT_EQ(f().photoNumSegm->value(), count);
    EXPECT_TRUE(gStimEditRulesErrors.contains(QStringLiteral("Photometry: The channel only has %1 segments!").arg(count)));

    // Leaves the first channel as the only DA output. Adapting to the longest channel needs a
    // second one, so the option is taken back and exactly one line is logged.
    chanRec(second)->daMode = NoStimulus;
    chanRec(second)->adMode = AnalogInput;
    c->photoAdapt = true;
    gStimEditRulesErrors.clear();
    editor->checkPhotoAdapt(true);
    EXPECT_FALSE(c->photoAdapt);
    EXPECT_FALSE(f().photoAdapt->isChecked());
    EXPECT_EQ(gStimEditRulesErrors, QStringList{QStringLiteral("\"Adapt to Maximal Length\" requires more than one DA-channel.")});
}

TEST_F(StimRulesTest, TruncateWithoutPhotometryDropsLightSourceOutputs)
{
    Settings::values().photoKind = 0;
    // A third channel: a light-source output that also records an input.
    TreeNode third = editor->workTreeOf()->addChannel(work);
    while (Tree::childCount(third) < Tree::childCount(first))
        editor->workTreeOf()->addSegment(third);
    for (TreeNode ch : {second, third}) {
        ChannelRec* r = chanRec(ch);
        r->daMode = AnalogOutput;
        r->flags = ChannelFlag::Wavelength;
        r->photoSegments = 1;
        // Separate timing lets a channel have fewer segments than the first one, which the
        // truncation to photoSegments = 1 needs.
        r->separateTiming = true;
        r->linkedChannel = 1;
        r->relXSegment = r->relYSegment = 1;
    }
    chanRec(second)->adMode = AdOff;
    chanRec(third)->daChannel = 2;
    chanRec(third)->adMode = AnalogInput;
    // With a single segment from the start, the cut to one segment below would prove nothing.
    ASSERT_GE(Tree::childCount(third), 2);
    refill();
    select(1);
    f().photoTruncBtn->click();
    ASSERT_EQ(Tree::childCount(work), 2);   // the output-only light source is gone
    // The third channel has moved up to position 2. It loses its output but stays because it
    // records, and it is cut to one segment. The first channel has no wavelength flag and keeps
    // its output.
    TreeNode kept = Tree::childNode(work, 2);
    EXPECT_EQ(chanRec(kept)->daMode, NoStimulus);
    EXPECT_EQ(chanRec(kept)->adMode, AnalogInput);
    EXPECT_EQ(Tree::childCount(kept), 1);
    EXPECT_EQ(chanRec(first)->daMode, AnalogOutput);
}

TEST_F(StimRulesTest, WavelengthAndPositionChannelsLimitTheirLevels)
{
    Settings::values().photoKind = 1;   // a light source set by wavelength on the filter DA (0)
    // 0.05 is far below the lowest wavelength, so each level is raised to 200. Increments are
    // cleared to 0 and factors to 1, the values that change nothing between sweeps.
    for (int i = 1; i <= Tree::childCount(first); ++i) {
        SegmentRec* g = segmentOf(first, i);
        g->voltage = 0.05;
        g->voltInc = 1;
        g->voltIncFactor = 2;
        g->durInc = 0.1;
        g->durIncFactor = 3;
    }
    editor->updateWavelengthChannels();
    ChannelRec* c = chanRec(first);
    EXPECT_TRUE(c->flags & ChannelFlag::Wavelength);
    EXPECT_FALSE(chanRec(second)->flags & ChannelFlag::Wavelength);
    EXPECT_EQ(unitOf(c->daUnit), QStringLiteral("nm"));
    EXPECT_TRUE(f().chWavelength->isChecked());
    EXPECT_DOUBLE_EQ(f().segVoltage->minimum(), 200);
    EXPECT_DOUBLE_EQ(f().segVoltage->maximum(), 1000);
    EXPECT_EQ(f().segVoltageH->text(), QStringLiteral("Wavelength"));
    for (int i = 1; i <= Tree::childCount(first); ++i) {
        const SegmentRec* g = segmentOf(first, i);
        EXPECT_DOUBLE_EQ(g->voltage, 200);
        EXPECT_EQ(g->voltInc, 0);
        EXPECT_EQ(g->voltIncFactor, 1);
        EXPECT_EQ(g->durInc, 0);
        EXPECT_EQ(g->durIncFactor, 1);
    }

    Settings::values().photoKind = 2;   // a filter position on the digital word
    chanRec(second)->daMode = DigitalWordOut;
    // The level boxes show the limits of the current channel, so the second one is selected before
    // they are read. The flag moves with the setting: the first channel loses it as the second
    // gets it.
    select(2);
    editor->updateWavelengthChannels();
    EXPECT_TRUE(chanRec(second)->flags & ChannelFlag::Wavelength);
    EXPECT_FALSE(chanRec(first)->flags & ChannelFlag::Wavelength);
    EXPECT_DOUBLE_EQ(f().segVoltage->minimum(), 0);
    EXPECT_DOUBLE_EQ(f().segVoltage->maximum(), 15);
    EXPECT_EQ(f().segVoltageH->text(), QStringLiteral("Position"));
}

// ---------------------------------------------------------------------------------------------
// Virtual inputs and scan rates

TEST_F(StimRulesTest, ChirpTraceStoresRealValuesWithoutLeakPulses)
{
    Settings::values().chirpOn = true;
    // The trace records the response to the first channel's spectroscopy chirp.
    ChannelRec* source = chanRec(first);
    source->chirpKind = 2;
    source->chirpPresent = true;
    source->flags |= ChannelFlag::Chirp;
    segmentOf(first, 1)->segClass = Stim::Chirp;
    ChannelRec* c = chanRec(second);
    c->adMode = VirtualTrace;
    c->adChannel = 0;
    // Both settings are the opposite of what the trace requires. Choosing it has to switch leak
    // pulses off and replace compression bit 0x2 with 0x1, the bit behind the real-value check
    // box.
    c->leakPulsesOn = true;
    c->compressFlags = 0x2;
    refill();
    select(2);
    const int row = f().virtInputs->findText(QStringLiteral("Chirp_Avg"));
    ASSERT_GT(row, 0);
    f().virtInputs->QComboBox::setCurrentIndex(row);
    EXPECT_EQ(c->adChannel, 21);
    EXPECT_FALSE(c->leakPulsesOn);
    EXPECT_FALSE(f().StimEdit_leakPulseOn->isChecked());
    EXPECT_EQ(c->compressFlags, 0x1);
    EXPECT_TRUE(f().compressStoreReal->isChecked());
    // The row can also be found from the record alone, which the list depends on when the channel
    // is shown again.
    EXPECT_EQ(editor->virtualInputRow(second), row);
}

TEST_F(StimRulesTest, ScanRatesOffResetEveryRateToOne)
{
    seqRec(work)->useScanRates = true;
    segmentOf(first, 1)->segClass = Ramp;
    segmentOf(first, 1)->durInc = 0.5;
    segmentOf(first, 1)->scanRate = 3;
    refill();
    select(1);
    ASSERT_TRUE(f().StimEdit_UseScanRates->isChecked());
    // The duration check brings a ramp's rate in line with its levels and duration.
    chanRec(first)->holding = -0.07;
    // From -70 mV to -20 mV is 0.05 V, and over 0.1 s that makes 0.5 V/s. It replaces the 3 stored
    // above.
    segmentOf(first, 1)->voltage = -0.02;
    segmentOf(first, 1)->voltSource = 0;
    segmentOf(first, 1)->duration = 0.1;
    editor->checkDurations(false);
    EXPECT_NEAR(segmentOf(first, 1)->scanRate, 0.5, 1e-12);

    f().StimEdit_UseScanRates->setChecked(false);
    EXPECT_FALSE(seqRec(work)->useScanRates);
    // Switching scan rates off must reach each segment of the channel, not just the ramp. The
    // ramp's duration increment is cleared too, and the rate box disappears from the panel.
    for (int i = 1; i <= Tree::childCount(first); ++i)
        EXPECT_EQ(segmentOf(first, i)->scanRate, 1) << i;
    EXPECT_EQ(segmentOf(first, 1)->durInc, 0);
    EXPECT_FALSE(f().segScanrate->isVisibleTo(editor.get()));
}

// ---------------------------------------------------------------------------------------------
// Menus and the increments dialog

TEST_F(StimRulesTest, SequenceMenuFollowsTheCheckAndThePoolSize)
{
    const auto open = [this] {
        QMetaObject::invokeMethod(editor.get(), "showSequenceMenu", Q_ARG(QPoint, QPoint(5, 5)));
    };
    // The pool holds a single sequence, so deleting is disabled. Once the sequence is marked as
    // failed, the entries for duplicating and adding are left out altogether.
    EXPECT_EQ(menuEntries(open), (QStringList{"Edit Name", "-", "Duplicate Sequence", "Add new Sequence",
                                              "Delete Sequence (off)"}));
    seqRec(work)->valid = 0;
    EXPECT_EQ(menuEntries(open), (QStringList{"Edit Name", "-", "Delete Sequence (off)"}));

    // Review mode shows a data file's sequence: no menu offers to edit it.
    StimTree bundleTree("Stim Bundle");
    ASSERT_TRUE(bundleTree.makeDefault());
    editor->setBundleStimulus(&bundleTree);
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(QByteArray(256, '\0'));
    PulsTree recording("Pul", nullptr);
    ASSERT_TRUE(recording.newFile(&file));
    TreeNode series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
    ASSERT_NE(series, nullptr);
    // Ties the series to the first stimulus of the bundle's tree. The series is selected before
    // the mode changes, so there is a sequence to show.
    static_cast<Puls::SeriesRec*>(series)->StimIndex = 1;
    editor->selectBndlSequence(series);
    f().StimEdit_ShowMode->QComboBox::setCurrentIndex(1);
    ASSERT_TRUE(editor->inReviewMode());
    for (const char* slot : {"showSequenceMenu", "showChannelMenu", "showSegmentMenu"})
        EXPECT_TRUE(menuEntries([&] {
                        QMetaObject::invokeMethod(editor.get(), slot, Q_ARG(QPoint, QPoint(5, 5)));
                    }).isEmpty())
            << slot;
    f().StimEdit_ShowMode->QComboBox::setCurrentIndex(0);
    // The bundle tree is a local object and ends with this test, while the editor lives on until
    // TearDown(). It has to let go of the pointer here.
    editor->setBundleStimulus(nullptr);
}

TEST_F(StimRulesTest, SegmentMenuFollowsTheTimingRules)
{
    const auto open = [this] {
        QMetaObject::invokeMethod(editor.get(), "showSegmentMenu", Q_ARG(QPoint, QPoint(-50, -50)));
    };
    // Segments are removed from both channels in step, because the second shares the first one's
    // timing. With one segment left, the delete entries have to be disabled.
    while (Tree::childCount(first) > 1) {
        TreeNode last = Tree::childNode(first, Tree::childCount(first));
        editor->workTreeOf()->removeNode(last);
        TreeNode last2 = Tree::childNode(second, Tree::childCount(second));
        editor->workTreeOf()->removeNode(last2);
    }
    refill();
    select(1);
    EXPECT_EQ(menuEntries(open),
              (QStringList{"Append Segment", "Insert Segment", "Duplicate Segment", "Delete selected Segment (off)",
                           "-", "Duplicate Segments ...", "Delete Segments ... (off)"}));
    select(2);
    // A channel without its own timing can't change its segments, so the whole segment menu is
    // disabled. The channel menu does not depend on that rule and stays enabled.
    EXPECT_EQ(menuEntries(open), (QStringList{"Append Segment (off)", "Insert Segment (off)",
                                              "Duplicate Segment (off)", "Delete selected Segment (off)", "-",
                                              "Duplicate Segments ... (off)", "Delete Segments ... (off)"}));
    EXPECT_EQ(menuEntries([this] {
                  QMetaObject::invokeMethod(editor.get(), "showChannelMenu", Q_ARG(QPoint, QPoint(-50, -50)));
              }),
              (QStringList{"Add new Channel", "Delete selected Channel"}));
}

TEST_F(StimRulesTest, IncrementsDialogScalesCurrentBothWaysAndCancelChangesNothing)
{
    StimLinks::procs().isStimDac = [](int da) { return da == 0; };
    ChannelRec* c = chanRec(first);
    c->amplMode = 2;
    c->flags = ChannelFlag::StimScale;
    SegmentRec* g = segmentOf(first, 1);
    // The record holds nA and the dialog works in A, so 200 has to arrive as 2e-7. A value typed
    // as 3e-7 has to come back as 300.
    g->voltInc = 200;
    g->voltage = 100;
    refill();
    select(1);
    const int sweeps = seqRec(work)->sweeps;

    double received = 0, receivedVoltage = 0;
    {
        ModalAnswerer cancel([&](QWidget* w) {
            auto* d = qobject_cast<StimIncrements*>(w);
            ASSERT_NE(d, nullptr);
            received = d->voltageIncrement();
            // Changed in the dialog and then rejected, so that the unchanged sweep count
            // afterwards shows that nothing was copied back.
            d->setSweeps(sweeps + 5);
            d->reject();
        });
        // The button is made checkable and checked by hand so that the test can see showIncrHelp()
        // release it when the dialog ends.
        f().StimEdit_IncrHelp->setCheckable(true);
        f().StimEdit_IncrHelp->setChecked(true);
        invoke("showIncrHelp");
    }
    EXPECT_DOUBLE_EQ(received, 2e-7);
    EXPECT_DOUBLE_EQ(g->voltInc, 200);
    EXPECT_EQ(seqRec(work)->sweeps, sweeps);
    EXPECT_FALSE(f().StimEdit_IncrHelp->isChecked());

    {
        ModalAnswerer accept([&](QWidget* w) {
            auto* d = qobject_cast<StimIncrements*>(w);
            ASSERT_NE(d, nullptr);
            receivedVoltage = d->voltage();
            d->setVoltageIncrement(3e-7);
            d->setVoltageIncMode(2);
            d->accept();
        });
        invoke("showIncrHelp");
    }
    EXPECT_DOUBLE_EQ(receivedVoltage, 1e-7);
    EXPECT_NEAR(g->voltInc, 300, 1e-6);
    EXPECT_EQ(g->voltIncMode, 2);
    // The level was not edited. It goes to A and back to nA, and has to survive both conversions
    // within the rounding error.
    EXPECT_NEAR(g->voltage, 100, 1e-6);
}

// ---------------------------------------------------------------------------------------------
// The cyclic-voltammetry builder

class CVBuilderTest : public StimRulesTest {
protected:
    // Starts and ends at 0 V, turning at 0.8 V and -0.2 V with 1 V/s. In these numbers a leg lasts
    // as many seconds as it spans volts.
    QMap<QByteArray, QVariant> map(int cycles, bool endCycle) const
    {
        return {{"cvStartEndPot", 0.0}, {"cvRevPot1", 0.8},   {"cvRevPot2", -0.2},         {"cvScanRate", 1.0},
                {"cvCycles", cycles},   {"cvEndCycle", endCycle}, {"cvKeepEnd", true}};
    }
    // The builder is called from another thread, the way the core would do it. The result is
    // written through a reference and read as soon as RunOffGuiThread() returns, so that helper
    // has to wait for the function to finish.
    bool build(const QMap<QByteArray, QVariant>& m)
    {
        bool ok = false;
        RunOffGuiThread([&] { ok = editor->buildCVSequence(m, false); });
        return ok;
    }
    TreeNode cv() const { return editor->poolOf()->findByLabel("CV"); }
};

TEST_F(CVBuilderTest, BuildsTheLegsAndRebuildsInPlace)
{
    // Three different channel numbers, so that a mix-up of the holding output, the current monitor
    // and the voltage monitor would show in the checks further down.
    Settings::values().holdOut = 1;
    Settings::values().currentIn = 2;
    Settings::values().voltageIn = 3;
    ASSERT_TRUE(build(map(1, false)));
    TreeNode s = cv();
    ASSERT_NE(s, nullptr);
    // The builder asks for 1e-4 s, but the board may only offer nearby intervals. The expected
    // value goes through the same rounding.
    const double interval = Boards::RoundSampleInterval(1e-4);
    EXPECT_NEAR(interval, 1e-4, 2e-5);
    EXPECT_DOUBLE_EQ(seqRec(s)->sampleInterval, interval);
    EXPECT_FALSE(seqRec(s)->gapFree);
    EXPECT_TRUE(seqRec(s)->useScanRates);
    EXPECT_EQ(seqRec(s)->sweeps, 1);
    EXPECT_DOUBLE_EQ(seqRec(s)->filterFactor, 7.0);
    EXPECT_STREQ(seqRec(s)->analysisMethod, "CV");
    ASSERT_EQ(Tree::childCount(s), 2);
    TreeNode c1 = Tree::childNode(s, 1);
    ASSERT_EQ(Tree::childCount(c1), 6);
    EXPECT_EQ(Tree::childCount(Tree::childNode(s, 2)), 6);
    // One entry per segment. The first is a constant level and the other five are ramps. The store
    // kinds differ along the sequence, so a segment in the wrong place shows up.
    const uint8_t stores[] = {2, 2, 1, 1, 0, 3};
    const uint8_t classes[] = {Constant, Ramp, Ramp, Ramp, Ramp, Ramp};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(segmentOf(c1, i + 1)->storeKind, stores[i]) << i + 1;
        EXPECT_EQ(segmentOf(c1, i + 1)->segClass, classes[i]) << i + 1;
    }
    // The leg from 0.8 V down to -0.2 V spans 1.0 V and takes 1 s. The one before it, from 0 to
    // 0.8 V, takes 0.8 s.
    EXPECT_NEAR(segmentOf(c1, 3)->duration, 1.0, 1e-9);
    EXPECT_NEAR(segmentOf(c1, 2)->duration, 0.8, 1e-9);
    EXPECT_DOUBLE_EQ(segmentOf(c1, 2)->scanRate, -1.0);   // going up
    EXPECT_DOUBLE_EQ(segmentOf(c1, 3)->scanRate, 1.0);
    const ChannelRec* r1 = chanRec(c1);
    EXPECT_EQ(r1->daMode, AnalogOutput);
    EXPECT_EQ(r1->daChannel, 1);
    EXPECT_EQ(r1->flags, ChannelFlag::StimScale);
    EXPECT_TRUE(r1->lastSegAmpl);
    EXPECT_EQ(r1->adMode, AnalogInput);
    EXPECT_EQ(r1->adChannel, 2);
    EXPECT_STREQ(r1->adUnit, "A");
    EXPECT_EQ(r1->relXSegment, 3);
    EXPECT_EQ(r1->relYSegment, 3);
    EXPECT_EQ(r1->breakMode, 0);
    const ChannelRec* r2 = chanRec(Tree::childNode(s, 2));
    EXPECT_EQ(r2->daMode, NoStimulus);
    EXPECT_EQ(r2->adChannel, 3);
    EXPECT_STREQ(r2->adUnit, "V");
    EXPECT_EQ(r2->relYSegment, 3);
    EXPECT_TRUE(editor->poolOf()->converted);

    // Rebuilt in place: a third channel goes, the end cycle adds the seventh segment.
    const int sequences = editor->poolOf()->rootChildCount();
    // An extra channel that does not belong to the method, to show that a rebuild brings the
    // sequence back to two channels.
    editor->poolOf()->newChannel(s);
    ASSERT_TRUE(build(map(2, true)));
    // The node itself must stay the same and the number of sequences must not grow, so whatever
    // refers to the sequence keeps its place in the pool.
    EXPECT_EQ(cv(), s);
    EXPECT_EQ(editor->poolOf()->rootChildCount(), sequences);
    EXPECT_EQ(Tree::childCount(s), 2);
    EXPECT_EQ(Tree::childCount(Tree::childNode(s, 1)), 7);
    EXPECT_EQ(Tree::childCount(Tree::childNode(s, 2)), 7);
    EXPECT_TRUE(seqRec(s)->gapFree);
    // Store kind 3 belongs to the last segment, so it moves from the sixth to the seventh.
    EXPECT_EQ(segmentOf(Tree::childNode(s, 1), 7)->storeKind, 3);
}

TEST_F(CVBuilderTest, MapsThatGiveNoSweepAreRefusedBeforeThePoolChanges)
{
    const int sequences = editor->poolOf()->rootChildCount();
    // Reset so that a refused map which still touched the pool would be seen by the flag as well
    // as by the count.
    editor->poolOf()->converted = 0;
    // No scan rate, a missing scan rate, two equal turning points and no cycle. An invalid
    // QVariant stands for a key that is removed from the map instead of replaced.
    const struct {
        const char* key;
        QVariant value;
    } bad[] = {{"cvScanRate", 0.0}, {"cvScanRate", QVariant()}, {"cvRevPot2", 0.8}, {"cvCycles", 0}};
    for (const auto& b : bad) {
        auto m = map(1, false);
        if (b.value.isValid())
            m[b.key] = b.value;
        else
            m.remove(b.key);
        gStimEditRulesErrors.clear();
        EXPECT_FALSE(build(m)) << b.key;
        // Exactly one line is expected per map: the reason is logged once, and the pool has
        // neither a new sequence nor the changed flag.
        EXPECT_EQ(gStimEditRulesErrors.size(), 1) << b.key;
        EXPECT_EQ(cv(), nullptr);
        EXPECT_EQ(editor->poolOf()->rootChildCount(), sequences);
        EXPECT_FALSE(editor->poolOf()->converted);
    }
}

}  // namespace

namespace {

TEST_F(CVBuilderTest, ScreenshotsOfTheLockInSinePageAndTheCVSequence)
{
    const QString dir = qEnvironmentVariable("QG_SCREENSHOT_DIR", QDir::tempPath());
    // The fixture leaves the window hidden. It is shown here because isVisible() below is true
    // only when the parents are visible too.
    editor->show();
    ChannelRec* c = chanRec(first);
    c->sineKind = 2;
    c->sineCycle = 1e-3;
    c->sineAmpl = 0.01;
    segmentOf(first, 1)->segClass = SineWave;
    segmentOf(first, 1)->duration = 0.01;
    refill();
    select(1);
    f().sineBtn->setVisible(true);
    f().sineBtn->click();
    EXPECT_EQ(f().stackedWidget->currentIndex(), 2);
    EXPECT_TRUE(f().lockInTotCycles->isVisible());
    EXPECT_TRUE(editor->grab().save(dir + QStringLiteral("/stimulus-editor-lockin-sine.png")));

    ASSERT_TRUE(build(map(3, true)));
    const QList<QStandardItem*> rows = editor->poolModelOf()->findItems(QStringLiteral("CV"));
    // Exactly one row may carry the name: a sequence built in the pool must show up in the list
    // without a duplicate, and first() needs an entry.
    ASSERT_EQ(rows.size(), 1);
    f().sequenceView->setCurrentIndex(rows.first()->index());
    EXPECT_TRUE(editor->grab().save(dir + QStringLiteral("/stimulus-editor-cv.png")));
}

}  // namespace

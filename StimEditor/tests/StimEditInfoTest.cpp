// The stimulus editor's picture, info texts, sequence-settings slots, selection question,
// segment synchronisation, checking messages and unique names, on a shown window whose core
// thread is played by the test.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMimeData>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolButton>

#include "StimEditor/StimEdit.h"
#include "StimEditor/StimEditForm.h"
#include "StimEditor/StimModel.h"
#include "StimEditor/StimTypes.h"
#include "app/Alert.h"
#include "app/Control.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "app/tests/ModalHelpers.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/ShapeItems.h"
#include "graphics/TraceColor.h"
#include "graphics/Viewport.h"
#include "settings/Settings.h"
#include "trees/StimPool.h"
#include "trees/StimTree.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>

// GoogleTest looks for PrintTo by argument-dependent lookup, so the overload has to sit in the
// namespace QString belongs to. That is the global one in a plain Qt build and a named one when Qt
// is built with QT_NAMESPACE, and the macro pair follows both cases. Without the overload a failed
// comparison would not show the string as quoted text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// The program takes plain function pointers for the settings file and the log sink, and such a
// function can't carry state of its own. The path and the captured lines therefore live at file
// scope and have to be reset for each test.
QString gSettingsFile;
QString SettingsFile() { return gSettingsFile; }
QStringList gErrors;
QStringList gNotes;
// Only lines of kind Plain go to gNotes. The other kinds land in gErrors, so an empty gErrors
// means that nothing but plain notes was logged since the last clear.
void CaptureLog(CoreProgram::LogKind kind, const QString& line)
{
    (kind == CoreProgram::LogKind::Plain ? gNotes : gErrors) << line;
}

// Keeps the event loop turning until the condition holds or 15 seconds have passed. Each round
// handles events for at most about 10 ms. The condition is evaluated once more at the end, so a
// change made by the last round still counts and a timeout returns false.
template <class F>
bool waitFor(F condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

// Runs a real program, control dialog and stimulus editor on a temporary settings file and pool.
// Texts that the program posts for its core are caught by a signal spy and handed back by
// runPosted() from another thread, so the test decides when the core acts. The helpers read the
// records behind the current row, and a test can change a record directly and then call the editor
// method that shows or checks it.
class StimEditInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gErrors.clear();
        gNotes.clear();
        CoreProgram::setLogSink(&CaptureLog);
        gSettingsFile = dir.filePath(QStringLiteral("Settings.ini"));
        CoreDialog::setSettingsFileOf(&SettingsFile);
        // The settings are shared by the whole process, so the old pool path is kept before it is
        // pointed into the temporary directory. TearDown() puts it back.
        poolPath = Settings::Path(Settings::PathKey::StimPool);
        Settings::SetPath(Settings::PathKey::StimPool, dir.filePath(QStringLiteral("Pool.pgf")));
        Settings::values().pgfPictMode = 0;
        program.reset(new CoreProgram(QStringLiteral("QUELLOGRAPH")));
        program->loadFunctions("Quellograph.glp");
        control.reset(new Control(program.get(), program->pstate()));
        program->registerDialog(control.get());
        editor.reset(new StimEdit(program.get()));
        program->registerDialog(editor.get());
        program->primePool(true);
        // The spy has to be in place before sigGuiReady, or the events posted in answer to that
        // signal would be missed and runPosted() would find nothing to play.
        posted.reset(new QSignalSpy(program.get(), &ActionPool::sigPostEvent));
        emit program->sigGuiReady();
        runPosted();
        editor->show();
        // A fatal failure here ends SetUp() and makes GoogleTest skip the test body, while
        // TearDown() still runs.
        ASSERT_TRUE(waitFor([&] { return editor->isVisible(); }));
    }
    void TearDown() override
    {
        // The editor and the control dialog were both created with a pointer to the program, so
        // they go first. The hooks and settings are put back only when nothing is left that could
        // use them.
        editor.reset();
        control.reset();
        program.reset();
        CoreDialog::setSettingsFileOf(nullptr);
        CoreProgram::setLogSink(nullptr);
        Settings::values().pgfPictMode = 0;
        Settings::SetPath(Settings::PathKey::StimPool, poolPath);
    }
    // Plays the core's part. A text is taken off the spy before it is fired, and the loop runs
    // until the spy is empty, so events posted while another one is handled are played too, in the
    // order they came.
    void runPosted()
    {
        while (!posted->isEmpty()) {
            const QByteArray text = posted->takeFirst().at(0).toByteArray();
            RunOffGuiThread([&] { program->fireCoreEvent(text); });
        }
    }
    const StimEditForm& f() const { return editor->form(); }
    // The sequence the editor works on: the record its current row carries.
    TreeNode work() const { return Stim::recordOf<Stim::Sequence>(f().sequenceView->currentIndex()); }
    // Looked up anew on each call through the current row. After select() the same expression
    // means another sequence's record, so a pointer kept from before still refers to the earlier
    // one.
    Stim::SequenceRec* seq() const { return Stim::seqRec(work()); }
    // Tree positions count from 1, and the child at position childCount is the last one. Rows in
    // the item model count from 0, as select() takes them.
    TreeNode channel(int i) const { return Tree::childNode(work(), i); }
    Stim::SegmentRec* segment(int c, int k) const { return Stim::segRec(Tree::childNode(channel(c), k)); }
    void select(int row)
    {
        f().sequenceView->setCurrentIndex(editor->poolModelOf()->index(row, 0));
        runPosted();
    }
    // Each click is followed by its core events before the next, so one addition is complete when
    // another starts. The tests rely on one sequence being there already: after addSequences(1)
    // they use rows 0 and 1.
    void addSequences(int n)
    {
        for (int i = 0; i < n; ++i) {
            f().StimEdit_AddSequence->click();
            runPosted();
        }
    }

    QTemporaryDir dir;
    QString poolPath;
    std::unique_ptr<CoreProgram> program;
    std::unique_ptr<Control> control;
    std::unique_ptr<StimEdit> editor;
    std::unique_ptr<QSignalSpy> posted;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Info texts

TEST_F(StimEditInfoTest, IncrementBandwidthAndLengthTexts)
{
    Stim::SegmentRec* g = segment(1, 1);
    std::strcpy(Stim::chanRec(channel(1))->daUnit, "V");
    // Mode 2 is shown as "Interleaved", and 0.01 with the unit V is printed as 10.0 mV. The
    // duration increment is left at its default, which gives the grey text.
    g->voltIncMode = 2;
    g->voltInc = 0.01;
    g->voltIncFactor = 1.5;
    editor->showIncrementInfo();
    EXPECT_EQ(f().VIncrInfo->text(), QStringLiteral("Interleaved: 10.0 mV * 1.5"));
    EXPECT_EQ(f().TIncrInfo->text(), QStringLiteral("<p style='color:gray'>No Duration Increment"));
    // An increment of 0 together with a factor of 1 changes nothing from sweep to sweep, so the
    // text turns into the grey one. Both values have to be neutral for that.
    g->voltInc = 0;
    g->voltIncFactor = 1;
    editor->showIncrementInfo();
    EXPECT_EQ(f().VIncrInfo->text(), QStringLiteral("<p style='color:gray'>No Voltage Increment"));

    // An interval of 1e-4 s is a rate of 10 kHz, and a filter factor of 5 divides it to 2.00 kHz.
    // A factor of 0 can't divide and shows 0 Hz. showSampleIntInfo() refreshes the bandwidth text
    // as well, which is why it alone is called for the second case.
    seq()->sampleInterval = 1e-4;
    seq()->filterFactor = 0;
    editor->showBandwidthInfo();
    EXPECT_EQ(f().stBandwidthH->text(), QStringLiteral("(0Hz)"));
    seq()->filterFactor = 5;
    editor->showSampleIntInfo();
    EXPECT_EQ(f().stBandwidthH->text(), QStringLiteral("(2.00 kHz)"));
    EXPECT_EQ(f().stSampleIntFreqH->text(), QStringLiteral("(10.0 kHz)"));

    editor->showLengths();
    // The length and the number of points depend on the default segments, so only the form of the
    // text is checked. Several blanks are allowed before "pts".
    const QRegularExpression length(QStringLiteral("^Length: <b>.+s</b> \\(\\d+ +pts\\)$"));
    EXPECT_TRUE(length.match(f().totalLengthH->text()).hasMatch()) << f().totalLengthH->text().toStdString();
    EXPECT_TRUE(f().storedLengthH->text().startsWith(QStringLiteral("Stored: <b>")));
    EXPECT_TRUE(f().stimLengthH->text().startsWith(QStringLiteral("Stimulus: <b>")));

    // A record without a sample interval has nothing to divide by: the initial texts.
    seq()->sampleInterval = 0;
    editor->showSampleIntInfo();
    editor->showLengths();
    EXPECT_EQ(f().stBandwidthH->text(), QStringLiteral("( 0 Hz)"));
    EXPECT_EQ(f().stSampleIntFreqH->text(), QStringLiteral("( 0 Hz)"));
    EXPECT_EQ(f().totalLengthH->text(), QStringLiteral("Total Length:"));
    EXPECT_EQ(f().stimLengthH->text(), QStringLiteral("Stimulus:"));
}

TEST_F(StimEditInfoTest, LeakTextIsSymmetricWithAlternatingLeaks)
{
    Stim::ChannelRec* c = Stim::chanRec(channel(1));
    std::strcpy(c->daUnit, "V");
    // The step from -70 mV to 10 mV is 80 mV, and the leak size of -0.25 turns it into -20 mV.
    // Starting at the leak holding of -120 mV, the leak pulse reaches -140 mV. With alternating
    // leaks the same 20 mV is taken to both sides, which gives -140 mV to -100 mV.
    c->holding = -0.07;
    c->leakPulsesOn = true;
    c->leakSize = -0.25;
    c->leakHolding = -0.12;
    segment(1, 1)->voltSource = 0;
    segment(1, 1)->voltage = -0.07;
    segment(1, 2)->voltSource = 0;
    segment(1, 2)->voltage = 0.01;
    c->leakAlternate = false;
    editor->showLengths();
    // isVisibleTo() asks whether the label itself is hidden below the editor, so the answer does
    // not depend on the state of the window.
    EXPECT_TRUE(f().leakInfo->isVisibleTo(editor.get()));
    EXPECT_EQ(f().leakInfo->text().simplified(), QStringLiteral("Leak: <b> -120 mV</b> to <b> -140 mV</b>"));
    c->leakAlternate = true;
    editor->showLengths();
    EXPECT_EQ(f().leakInfo->text().simplified(), QStringLiteral("Leak: <b> -140 mV</b> to <b> -100 mV</b>"));
    c->leakPulsesOn = false;
    editor->showLengths();
    EXPECT_FALSE(f().leakInfo->isVisibleTo(editor.get()));
}

// ---------------------------------------------------------------------------------------------
// Sequence settings

TEST_F(StimEditInfoTest, SequenceSettingsCorrectRefusedValuesQuietly)
{
    // The run count shows that the slot ran once for the edit. Writing the corrected 1 back into
    // the box must not start it a second time.
    const int runs = editor->slotRuns().value("stSwCountChanged");
    // Lowers the box's own minimum so that a 0 gets through to the slot. Otherwise the box could
    // correct the value itself and the slot's rule would go untested.
    f().StimEdit_stSweeps->setMinimum(0);
    f().StimEdit_stSweeps->setValue(0);
    EXPECT_EQ(seq()->sweeps, 1);
    EXPECT_EQ(f().StimEdit_stSweeps->value(), 1);
    EXPECT_EQ(editor->slotRuns().value("stSwCountChanged"), runs + 1);

    // The rate sets the interval, and the interval slot stores it.
    f().stSampleRate->setValue(20000);
    // A rate of 20000 Hz gives 1 / 20000 = 5e-5 s. The record is checked as well as the box,
    // because only the interval slot writes the record.
    EXPECT_DOUBLE_EQ(f().StimEdit_stSampleInt->value(), 5e-5);
    EXPECT_DOUBLE_EQ(seq()->sampleInterval, 5e-5);
    const double si = seq()->sampleInterval;

    // Start times are whole sample intervals, rounded down.
    segment(1, 1)->duration = 100 * si;
    segment(1, 2)->duration = 100 * si;
    f().StimEdit_stStartSeg->setValue(1);
    // 3.7 intervals become 3, and 0.5 becomes 0. The second case has to reach exactly 0 in both
    // the record and the box.
    f().StimEdit_dataStartTime->setValue(3.7 * si);
    EXPECT_NEAR(seq()->dataStartTime, 3 * si, 1e-15);
    f().StimEdit_dataStartTime->setValue(0.5 * si);
    EXPECT_EQ(seq()->dataStartTime, 0);
    EXPECT_EQ(f().StimEdit_dataStartTime->value(), 0);

    // A continuous segment cannot be the start segment.
    segment(1, 2)->segClass = Stim::Continuous;
    f().StimEdit_stStartSeg->setValue(2);
    // The refused segment 2 leaves the earlier choice of 1 in place, in the record and in the box.
    EXPECT_EQ(seq()->dataStartSegment, 1);
    EXPECT_EQ(f().StimEdit_stStartSeg->value(), 1);
    // Made constant again because the sweep length below is meant to be the sum of the two
    // segments, 100 + 100 = 200 intervals.
    segment(1, 2)->segClass = Stim::Constant;

    // A sweep interval between one sample interval and the longest sweep is raised to it.
    seq()->sweeps = 3;
    gErrors.clear();
    // Ten intervals lie between one interval and the 200 of the sweep, so the value is raised to
    // 200 and the message appears. Zero is accepted as it stands and logs nothing.
    f().StimEdit_stSweepInt->setValue(10 * si);
    EXPECT_NEAR(seq()->sweepInterval, 200 * si, 1e-12);
    EXPECT_NEAR(f().StimEdit_stSweepInt->value(), 200 * si, 1e-12);
    EXPECT_TRUE(gErrors.contains(QStringLiteral("Sweep Interval must be at least sweep duration (or zero).")));
    gErrors.clear();
    f().StimEdit_stSweepInt->setValue(0);
    EXPECT_EQ(seq()->sweepInterval, 0);
    EXPECT_TRUE(gErrors.isEmpty());
}

TEST_F(StimEditInfoTest, LeakCountToZeroClearsEveryChannelsLeakFlags)
{
    TreeNode second = editor->workTreeOf()->addChannel(work());
    ASSERT_NE(second, nullptr);
    // The channel was added straight to the work tree, which the item model does not notice.
    // Filling the sequence's item again brings the rows in line with the records before the slots
    // run.
    editor->fillSequenceItem(f().sequenceView->currentIndex(), QModelIndex());
    for (int c = 1; c <= 2; ++c) {
        Stim::chanRec(channel(c))->leakPulsesOn = true;
        Stim::chanRec(channel(c))->leakStore = 2;
    }
    // Going up to 3 first makes the following 0 a real change of value, since a spin box signals
    // only changes. The flags of both channels have to go, and so do the controls on the panel,
    // which show one channel at a time.
    f().stNumberLeaks->setValue(3);
    EXPECT_EQ(seq()->leaks, 3);
    f().stNumberLeaks->setValue(0);
    EXPECT_EQ(seq()->leaks, 0);
    for (int c = 1; c <= 2; ++c) {
        EXPECT_FALSE(Stim::chanRec(channel(c))->leakPulsesOn) << c;
        EXPECT_EQ(Stim::chanRec(channel(c))->leakStore, 0) << c;
    }
    EXPECT_FALSE(f().StimEdit_leakPulseOn->isChecked());
    EXPECT_TRUE(f().leakBtn->isHidden());
    EXPECT_EQ(f().leakStore->currentIndex(), 0);
}

TEST_F(StimEditInfoTest, GapFreeAndTriggerRefuseEachOther)
{
    Alert::Create();
    QStringList boxes;
    std::unique_ptr<ModalAnswerer> answer;
    // Replaces the answerer before each edit that should bring up a box. Texts are collected in
    // order, so the final comparison also shows that the accepted change in between asked nothing.
    auto answerNext = [&] {
        answer.reset(new ModalAnswerer([&](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                boxes << box->text();
                box->buttons().first()->click();
            }
        }));
    };
    // The qualified call runs QComboBox's own setter whatever the derived list class declares
    // under that name. It emits the index signals that the editor's slot needs, as a choice by the
    // user would.
    f().StimEdit_stExtTrigger->QComboBox::setCurrentIndex(3);
    answerNext();
    f().StimEdit_stGapFree->setChecked(true);
    EXPECT_FALSE(f().StimEdit_stGapFree->isChecked());
    EXPECT_FALSE(seq()->gapFree);
    f().StimEdit_stExtTrigger->QComboBox::setCurrentIndex(0);
    f().StimEdit_stGapFree->setChecked(true);
    EXPECT_TRUE(seq()->gapFree);
    answerNext();
    f().StimEdit_stExtTrigger->QComboBox::setCurrentIndex(2);
    // With gap-free acquisition on, trigger mode 2 is refused and falls back to 1, in the list and
    // in the record. It does not return to the 0 chosen before.
    EXPECT_EQ(f().StimEdit_stExtTrigger->currentIndex(), 1);
    EXPECT_EQ(seq()->triggerMode, 1);
    EXPECT_EQ(boxes, QStringList({"Gap Free acquisition not allowed with current trigger mode!",
                                  "Trigger mode not allowed in Gap Free mode!"}));
    Alert::Destroy();
}

// ---------------------------------------------------------------------------------------------
// Selection, synchronisation and checking

TEST_F(StimEditInfoTest, LeavingAFailedSequenceAsksAndKeepRestoresTheRow)
{
    addSequences(1);
    select(0);
    Alert::Create();
    f().StimEdit_stSweeps->setValue(9);
    seq()->valid = 0;
    // The order of the two answers matters. Keeping leaves row 0 current with its 9 sweeps and its
    // failed state, so the second round can ask again from the same place. Only then does the
    // other answer move on to row 1, which still has 1 sweep.
    const struct {
        const char* button;
        int row;
        int sweeps;
    } answers[] = {{"Keep current selection", 0, 9}, {"Select other sequence", 1, 1}};
    for (const auto& a : answers) {
        SCOPED_TRACE(a.button);
        QString asked;
        QStringList buttons;
        ModalAnswerer answer([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            asked = box->text();
            // The button texts are gathered before one is clicked, because the click closes the
            // box.
            for (QAbstractButton* b : box->buttons())
                buttons << b->text().trimmed();
            for (QAbstractButton* b : box->buttons())
                if (b->text().trimmed() == QLatin1String(a.button))
                    b->click();
        });
        select(1);
        // The row is waited for, since the selection may be settled only by later events. The
        // events posted meanwhile are then played before the record is read.
        EXPECT_TRUE(waitFor([&] { return f().sequenceView->currentIndex().row() == a.row; }))
            << f().sequenceView->currentIndex().row();
        ASSERT_NE(work(), nullptr);
        runPosted();
        EXPECT_EQ(asked, QStringLiteral("Sequence contains errors!\nChanges will be lost if you select another sequence."));
        EXPECT_TRUE(buttons.contains(QStringLiteral("Keep current selection")));
        EXPECT_EQ(seq()->sweeps, a.sweeps);
    }
    Alert::Destroy();
}

TEST_F(StimEditInfoTest, SequencesStayInPlaceWhileCheckingIsOff)
{
    addSequences(1);
    select(0);
    StimModel* model = editor->poolModelOf();
    const QString first = model->item(0)->text(), second = model->item(1)->text();
    // mimeData() hands its result to the caller, so the test owns it. It is made while dragging is
    // still allowed and used again later to try a drop begun before the lock.
    std::unique_ptr<QMimeData> drag(model->mimeData({model->index(0, 0)}));
    ASSERT_TRUE(drag);
    const QModelIndex channelRow = model->index(0, 0, model->index(0, 0));
    ASSERT_TRUE(channelRow.isValid());
    // Kept for comparison: switching checking off locks the sequence rows only, and a channel row
    // below them must keep the flags it had.
    const Qt::ItemFlags channelFlags = model->flags(channelRow);

    ASSERT_TRUE(QMetaObject::invokeMethod(editor.get(), "toggleChecking", Qt::DirectConnection, Q_ARG(bool, false)));
    EXPECT_FALSE(model->dragEnabled());
    EXPECT_FALSE(model->flags(model->index(1, 0)) & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(model->flags(model->index(1, 0)) & Qt::ItemIsDropEnabled);
    EXPECT_TRUE(model->flags(model->index(1, 0)) & Qt::ItemIsSelectable);
    EXPECT_EQ(model->flags(channelRow), channelFlags);
    // Row 2 under the root is the place after the last of the two sequences. The actual drop is
    // tried as well as the query, because a caller could go straight to dropMimeData().
    EXPECT_FALSE(model->canDropMimeData(drag.get(), Qt::MoveAction, 2, 0, QModelIndex()));
    EXPECT_FALSE(model->dropMimeData(drag.get(), Qt::MoveAction, 2, 0, QModelIndex()));
    EXPECT_EQ(model->item(0)->text(), first);
    EXPECT_EQ(model->item(1)->text(), second);

    ASSERT_TRUE(QMetaObject::invokeMethod(editor.get(), "toggleChecking", Qt::DirectConnection, Q_ARG(bool, true)));
    ASSERT_TRUE(model->dragEnabled());
    EXPECT_TRUE(model->flags(model->index(1, 0)) & Qt::ItemIsDragEnabled);
    EXPECT_TRUE(model->canDropMimeData(drag.get(), Qt::MoveAction, 2, 0, QModelIndex()));
}

TEST_F(StimEditInfoTest, ChirpPageShowsTheSegmentPoints)
{
    // At 1e-4 s per point, 0.05 s gives 500 points and 0.0333 s gives 333. Without a chirp segment
    // the count is 0.
    seq()->sampleInterval = 1e-4;
    segment(1, 2)->segClass = Stim::Chirp;
    segment(1, 2)->duration = 0.05;
    editor->showChirpParams();
    EXPECT_EQ(f().chirpSegPoints->value(), 500);
    // The page shows the points of the durations and interval of the moment it opens.
    segment(1, 2)->duration = 0.0333;
    editor->showChirpParams();
    EXPECT_EQ(f().chirpSegPoints->value(), 333);
    segment(1, 2)->segClass = Stim::Constant;
    editor->showChirpParams();
    EXPECT_EQ(f().chirpSegPoints->value(), 0);
}

TEST_F(StimEditInfoTest, SyncSegmentsGivesUntimedChannelsTheFirstChannelsTiming)
{
    TreeNode second = editor->workTreeOf()->addChannel(work());
    ASSERT_NE(second, nullptr);
    Stim::ChannelRec* c2 = Stim::chanRec(second);
    c2->separateTiming = false;
    c2->daMode = Stim::AnalogOutput;
    // The first channel gets a third, continuous segment; the second keeps only one.
    editor->workTreeOf()->addSegment(channel(1));
    // Removes from the end until one segment is left, so the synchronisation has to supply the
    // second and the third.
    while (Tree::childCount(second) > 1) {
        TreeNode last = Tree::childNode(second, Tree::childCount(second));
        editor->workTreeOf()->removeNode(last);
    }
    segment(1, 2)->duration = 0.02;
    segment(1, 3)->segClass = Stim::Continuous;
    // A channel neither stimulating nor recording is dropped.
    TreeNode idle = editor->workTreeOf()->addChannel(work());
    Stim::chanRec(idle)->daMode = Stim::NoStimulus;
    Stim::chanRec(idle)->adMode = Stim::AdOff;
    editor->fillSequenceItem(f().sequenceView->currentIndex(), QModelIndex());

    // The synchronisation drops a channel and adds two segments, yet the picture may be redrawn
    // only once for all of it.
    const int before = editor->redrawCount();
    EXPECT_TRUE(editor->syncSegments());
    EXPECT_EQ(editor->redrawCount(), before + 1);
    ASSERT_EQ(Tree::childCount(work()), 2);
    ASSERT_EQ(Tree::childCount(channel(2)), 3);
    // Segments filled in by the synchronisation get a voltSource of 1, while their duration and
    // class come from the first channel.
    EXPECT_EQ(segment(2, 2)->voltSource, 1);
    EXPECT_EQ(segment(2, 3)->voltSource, 1);
    EXPECT_EQ(segment(2, 2)->duration, 0.02);
    EXPECT_EQ(segment(2, 3)->segClass, Stim::Continuous);
    // The items follow the work copy.
    const QModelIndex seqIndex = f().sequenceView->currentIndex();
    EXPECT_EQ(editor->poolModelOf()->rowCount(seqIndex), 2);

    // Back to constant in the first channel: the others follow, and extra segments go.
    segment(1, 3)->segClass = Stim::Constant;
    // Gives the second channel a fourth segment, which the next run has to take away again to
    // match the first channel's three.
    editor->workTreeOf()->addSegment(channel(2));
    EXPECT_TRUE(editor->syncSegments());
    EXPECT_EQ(segment(2, 3)->segClass, Stim::Constant);
    EXPECT_EQ(Tree::childCount(channel(2)), 3);
}

TEST_F(StimEditInfoTest, EveryFieldEditRedrawsThePictureOnce)
{
    TreeNode second = editor->workTreeOf()->addChannel(work());
    Stim::chanRec(second)->daMode = Stim::AnalogOutput;
    editor->fillSequenceItem(f().sequenceView->currentIndex(), QModelIndex());
    struct Edit {
        const char* slot;
        QGenericArgument arg;
    };
    // Q_ARG stores only the address of its value, so the values need names and must live until the
    // loop has used them. The type in each Q_ARG also has to match the slot's parameter, or
    // invokeMethod() returns false.
    const double level = 0.02, duration = 0.03, holding = -0.07, rate = 2.0, amplitude = 0.01;
    const int ramp = Stim::Ramp, store = 1;
    const bool on = true;
    const Edit edits[] = {
        {"segVoltageChanged", Q_ARG(double, level)},     {"segDurationChanged", Q_ARG(double, duration)},
        {"segScanRateChanged", Q_ARG(double, rate)},     {"segStoreChanged", Q_ARG(int, store)},
        {"segTypeChanged", Q_ARG(int, ramp)},            {"chHoldingChanged", Q_ARG(double, holding)},
        {"chSineAmplChanged", Q_ARG(double, amplitude)}, {"chLeakToggled", Q_ARG(bool, on)},
        {"chLastSegAmplToggled", Q_ARG(bool, on)},       {"chChirpAmplChanged", Q_ARG(double, amplitude)},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.slot);
        // Read again before each edit, so that a missed redraw and a double one both fail under
        // the name of the slot that caused it.
        const int before = editor->redrawCount();
        ASSERT_TRUE(QMetaObject::invokeMethod(editor.get(), e.slot, Qt::DirectConnection, e.arg));
        EXPECT_EQ(editor->redrawCount(), before + 1);
    }
}

TEST_F(StimEditInfoTest, UniqueNamesAndAmplitudeLimitLines)
{
    addSequences(2);
    // Signals of the model are blocked while the text is set, so the editor does not react to the
    // new name and the test fully controls which names are taken.
    auto rename = [&](int row, const QString& text) {
        QStandardItem* it = editor->poolModelOf()->item(row);
        const QSignalBlocker block(editor->poolModelOf());
        it->setText(text);
    };
    rename(0, QStringLiteral("Name"));
    rename(1, QStringLiteral("Name1"));
    rename(2, QStringLiteral("Third"));
    // The second argument is a row left out of the comparison, and -1 leaves out none. "Name" and
    // "Name1" are taken, which gives "Name2". Row 0 may keep its own "Name".
    EXPECT_EQ(editor->uniqueSequenceName(QStringLiteral("Name"), -1), QStringLiteral("Name2"));
    EXPECT_EQ(editor->uniqueSequenceName(QStringLiteral("Name"), 0), QStringLiteral("Name"));
    rename(1, QStringLiteral("Other"));
    EXPECT_EQ(editor->uniqueSequenceName(QStringLiteral("Name"), 2), QStringLiteral("Name1"));
    rename(0, QStringLiteral("New Sequence"));
    EXPECT_EQ(editor->uniqueSequenceName(QStringLiteral("   "), -1), QStringLiteral("New Sequence1"))
        << editor->uniqueSequenceName(QStringLiteral("   "), -1).toStdString();
    // Names are held in 31 characters: a longer one is compared as it will be stored.
    const QString longName = QStringLiteral("A").repeated(31);
    rename(1, longName);
    // The 32 characters are cut to 31 and then equal the name in row 1. The number has to fit into
    // the same 31, so it replaces the last character: 30 times A and a 1.
    const QString unique = editor->uniqueSequenceName(longName + QStringLiteral("B"), -1);
    EXPECT_EQ(unique.size(), 31);
    EXPECT_EQ(unique, QStringLiteral("A").repeated(30) + QStringLiteral("1"));

    gErrors.clear();
    // The result is true when the limit is exceeded, and only then is a line logged. The first
    // flag says that value and limit are currents in nA, so 2e9 prints as 2.000 A. The second asks
    // for plain numbers without a unit.
    EXPECT_FALSE(StimEdit::checkAmplitudeLimit(editor.get(), QStringLiteral("Segment 2"), 9.5, 10, false, false));
    EXPECT_TRUE(gErrors.isEmpty());
    EXPECT_TRUE(StimEdit::checkAmplitudeLimit(editor.get(), QStringLiteral("Segment 2"), -12, 10, false, false));
    EXPECT_TRUE(StimEdit::checkAmplitudeLimit(editor.get(), QStringLiteral("Segment 2"), 3e9, 2e9, true, false));
    EXPECT_TRUE(StimEdit::checkAmplitudeLimit(editor.get(), QStringLiteral("Segment 2"), 70000, 65535, false, true));
    // The limit keeps the blank the number format puts before it.
    EXPECT_EQ(gErrors, QStringList({"Segment 2: Voltage too low, minimum is: -  10.00 V",
                                    "Segment 2: Current too large, maximum is: +  2.000 A",
                                    "Segment 2: Amplitude too large, maximum is 65535."}))
        << gErrors.join('|').toStdString();
}

// ---------------------------------------------------------------------------------------------
// The picture

TEST_F(StimEditInfoTest, PictureModesDrawTheSequence)
{
    TraceColor::create(1.0);
    GraphicsWindow* w = editor->picture();
    ASSERT_NE(w, nullptr);
    // Four sweeps with a level increment of 0.01 differ from each other, so there is something to
    // draw beside the main sweep.
    seq()->sweeps = 4;
    segment(1, 2)->voltInc = 0.01;
    TreeNode second = editor->workTreeOf()->addChannel(work());
    Stim::chanRec(second)->daMode = Stim::AnalogOutput;
    Stim::chanRec(second)->daChannel = 1;
    editor->fillSequenceItem(f().sequenceView->currentIndex(), QModelIndex());
    // Pictures are saved only when this variable names a directory. Without it the test just
    // counts the paths.
    const QString shots = qEnvironmentVariable("QG_STIMEDIT_SHOTS");
    for (int mode : {0, 3}) {
        SCOPED_TRACE(mode);
        f().StimEdit_PictMode->QComboBox::setCurrentIndex(mode);
        EXPECT_EQ(Settings::values().pgfPictMode, mode);
        QGraphicsScene* scene = f().cartoon->scene();
        ASSERT_NE(scene, nullptr);
        // The other sweeps and the main sweep, each as few paths.
        int paths = 0;
        // Only PathItem objects are counted, as the scene holds other items too. The upper bounds
        // catch a picture that draws a separate path for each small piece of a sweep.
        for (QGraphicsItem* item : scene->items())
            paths += dynamic_cast<PathItem*>(item) != nullptr;
        EXPECT_GE(paths, 2);
        EXPECT_LE(paths, mode == 0 ? 6 : 12);
        QCoreApplication::processEvents();
        if (!shots.isEmpty())
            editor->grab().save(QDir(shots).filePath(QStringLiteral("stimedit_mode%1.png").arg(mode)));
    }
}

// The analysis editor's function panel and the cyclic-voltammetry method. The core events the
// editor posts run at once, as the core thread runs them.
#include "analysis/OnlEdit.h"
#include "analysis/OnlEditForm.h"

#include "acquisition/TraceTable.h"
#include "analysis/online/FunctionCatalogue.h"
#include "app/ActionPool.h"
#include "app/Alert.h"
#include "app/CoreDialog.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/ParserDialog.h"
#include "app/tests/ModalHelpers.h"
#include "base/ArrayPrims.h"
#include "base/ExprEval.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"
#include "trees/OnlPool.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"

#include <QtCore/QBuffer>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

namespace {

using FunctionCatalogue::FunctionTraits;

// Tries the codes from 0 upwards and returns the lowest one whose traits satisfy the predicate, or
// -1 if none does. A caller has to rule out -1 before storing the result, because a function's
// code is kept in a uint8_t. The predicate is a plain function pointer, so a lambda passed here
// cannot capture anything.
int FirstCode(bool (*wanted)(const FunctionTraits&))
{
    for (int c = 0; c < FunctionCatalogue::kCodes; ++c)
        if (wanted(FunctionCatalogue::Traits(c)))
            return c;
    return -1;
}

// Fixture that joins an editor to an ActionPool and answers two of its posted events on the spot.
// A test can therefore change the form, or call an editor slot, and then look straight at the
// edited tree. Function numbers count from 1 as tree children, while rows of the function list
// count from 0, so show(1) selects function(2).
class FunctionPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        Settings::SetPath(Settings::PathKey::OnlPool, QString());
        savedTraces = Settings::values().shownTraces;
        savedResults = Settings::values().onlineResults;
        // The row numbers in the tests depend on four shown traces: with another count the
        // separator and the buffers would move to other rows. The settings are global, so SetUp
        // saves the previous values first and TearDown puts them back.
        Settings::values().shownTraces = 4;
        Settings::values().onlineResults = 32;
        // A function table built in memory takes the place of a file. It lists the keys under
        // which the editor's controls and events are registered.
        QByteArray table = ";FUNCTIONS, v3  test\n";
        for (const char* key : {"OnlEdit_OnlineControl", "OnlEdit_CoreSwitchFunction", "OnlEdit_CoreSwitchMethod",
                                "OnlEdit_CoreSaveMethod", "OnlEdit_LBound", "OnlEdit_RBound"})
            table += QByteArray("      ") + key + "\n";
        QBuffer buffer(&table);
        buffer.open(QIODevice::ReadOnly);
        actions.reset(new ActionPool);
        // A fatal failure here leaves SetUp, and the test body is then not run, but TearDown still
        // is. It copes with an editor that was not created yet.
        ASSERT_TRUE(actions->readFunctions(buffer));
        editor.reset(new OnlEdit(actions.get()));
        // The lambda runs inside the emit, so a posted switch event has been handled by the time
        // the posting call returns. It is connected before initGUI so that events posted during
        // start-up are answered and recorded too.
        QObject::connect(actions.get(), &ActionPool::sigPostEvent, [this](const QByteArray& text) {
            posted << text;
            // The key is the text up to the first blank, and the handler receives the whole text
            // including any arguments. The list also keeps whole texts, so posted.count(key) finds
            // just those events that were posted without arguments.
            const QByteArray key = text.split(' ').first();
            if (key == "OnlEdit_CoreSwitchFunction")
                editor->coreCheckEquation(text);
            else if (key == "OnlEdit_CoreSwitchMethod")
                editor->coreSwitchMethod(text);
        });
        editor->initGUI();
        // Lets work that initGUI has queued finish, so that it cannot run in the middle of a test.
        QCoreApplication::processEvents();
        Alert::Create();
    }
    void TearDown() override
    {
        // A live alert would turn a later test's failure message into a box nobody answers.
        Alert::Destroy();
        // The editor goes before the action pool, to which it was given a bare pointer. The pool
        // itself lives until the fixture is destroyed.
        editor.reset();
        Settings::values().shownTraces = savedTraces;
        Settings::values().onlineResults = savedResults;
    }
    OnlEditForm& form() { return editor->form(); }
    // The current item of the method list. Function rows are its children in the model, so it
    // serves as the parent index wherever a function is selected or counted.
    QModelIndex methodItem() { return form().methList->currentIndex(); }
    // The edited method: a "Mean" and these functions, listed anew.
    void setFunctions(std::initializer_list<int> codes)
    {
        // The first function is reset in place and the others are added after it. Functions
        // already present beyond the first are not removed, so the numbers used in the tests rely
        // on a method that still has a single function.
        editor->workTree()->initFunction(Tree::childNode(editor->currentMethod(), 1), 10);
        for (int code : codes)
            editor->workTree()->newFunction(editor->currentMethod(), code);
        // The tree was changed behind the list's back, so the list has to be read again before a
        // row can be selected.
        editor->loadMethodFunctions(methodItem(), QModelIndex());
        show(0);
    }
    void show(int row) { form().funcList->setCurrentIndex(editor->model()->index(row, 0, methodItem())); }
    // Gives the record inside the edited tree, not a copy. Writing to it bypasses the form, so a
    // test that does so calls showFunction() or crsBounds() afterwards to make the editor read it.
    Onl::FunctionRec* function(int n) { return Onl::functionRec(Tree::childNode(editor->currentMethod(), n)); }
    // Setting the text from code does not count as finished editing in Qt, so setEquation() is
    // called directly, as if the user had left the field. Events still queued are then run before
    // the caller looks at the result.
    void checkEquation(const QString& text)
    {
        form().equationEdit->setText(text);
        editor->setEquation();
        QCoreApplication::processEvents();
    }

    int16_t savedTraces = 0;
    int32_t savedResults = 0;
    QList<QByteArray> posted;
    // Declared before the editor, so that it is also destroyed after it.
    std::unique_ptr<ActionPool> actions;
    std::unique_ptr<OnlEdit> editor;
};

TEST_F(FunctionPanel, TraceListRowsStandForTracesAndBuffersAfterTheShownTraces)
{
    // In this table traceY 0 and operandB -1 mark a row that stands for nothing, such as a
    // separator.
    struct Row {
        int row, traceY, operandB;
    };
    // Four shown traces: trace rows, a separator, the four buffers; the second list has the
    // theoretical amplitude and a separator in front.
    const Row kRows[] = {{0, 1, 0}, {1, 2, -1}, {2, 3, 1}, {3, 4, 2}, {4, 0, 3},
                         {5, 33, 4}, {6, 34, -1}, {7, 35, 33}, {8, 36, 34}, {10, 0, 36}};
    // Example with four traces: row 5 of the first list is the first buffer, stored as 33. The
    // second list has two rows more in front, so there row 5 is trace 4 and the first buffer is
    // found at row 7.
    for (const Row& r : kRows) {
        EXPECT_EQ(OnlEdit::traceYOfRow(r.row, 4), r.traceY) << r.row;
        EXPECT_EQ(OnlEdit::operandBOfRow(r.row, 4), r.operandB) << r.row;
        // The way back is checked just for rows with a meaning. The limits differ because 0 is no
        // trace in the first list, but is the theoretical amplitude, a valid operand, in the
        // second.
        if (r.traceY > 0) {
            EXPECT_EQ(OnlEdit::rowOfTraceY(r.traceY, 4), r.row) << r.row;
        }
        if (r.operandB >= 0) {
            EXPECT_EQ(OnlEdit::rowOfOperandB(r.operandB, 4), r.row) << r.row;
        }
    }
    // A trace beyond the listed ones selects no row instead of a buffer's.
    EXPECT_EQ(OnlEdit::rowOfTraceY(6, 4), -1);

    // Through the lists: an amplitude function stores what its rows stand for and shows them.
    setFunctions({104});
    show(1);
    // Changing the list's index makes the editor store the choice in the selected function, which
    // is number 2 here.
    form().sourceTraceY->setCurrentIndex(5);
    form().sourceTraceX->setCurrentIndex(7);
    EXPECT_EQ(function(2)->traceSlot, 33);
    EXPECT_EQ(function(2)->rightOperand, 33);
    // Selecting another function and coming back makes the editor fill the lists from the record.
    // Without this the rows compared below could simply be those set above.
    show(0);
    show(1);
    EXPECT_EQ(form().sourceTraceY->currentIndex(), 5);
    EXPECT_EQ(form().sourceTraceX->currentIndex(), 7);
    form().sourceTraceX->setCurrentIndex(2);
    EXPECT_EQ(function(2)->rightOperand, 1);
    EXPECT_EQ(form().sourceTraceX->itemText(2), QStringLiteral("Amplitude = Trace 1"));
    EXPECT_EQ(form().fnIndex->text(), QStringLiteral("2:"));
}

TEST_F(FunctionPanel, EachCodeShowsTheControlsItsTraitsAskFor)
{
    const OnlEditForm& f = form();
    for (int code = 0; code <= FunctionCatalogue::kCodes; ++code) {
        SCOPED_TRACE(code);
        // One past the catalogue: a code from a damaged file.
        const int stored = code < FunctionCatalogue::kCodes ? code : 200;
        function(1)->code = uint8_t(stored);
        // All passes reuse the same record, so these fields are cleared to keep a setting from one
        // code out of the next.
        function(1)->sourceValue = 0;
        function(1)->baselineMode = 0;
        function(1)->cursorSource = 0;
        editor->showFunction();
        EXPECT_EQ(f.fnTypeLabel->text(), FunctionCatalogue::FunctionTypeName(stored, nullptr));
        if (stored == 200) {
            // isHidden() tells whether the widget itself was hidden. isVisible() would also depend
            // on the parent windows being shown, and they need not be in a test.
            for (QWidget* w : std::initializer_list<QWidget*>{f.OnlEdit_LBound, f.cursorKind, f.sourceTraceY,
                                                              f.constValue, f.toNoteBookBox, f.equationEdit,
                                                              f.integerInput, f.leftOp})
                EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
            continue;
        }
        const FunctionTraits t = FunctionCatalogue::Traits(stored);
        const bool value = t.kind == FunctionCatalogue::ValueFunction;
        // Pairs a control with the condition under which it must be visible. Both directions are
        // checked, so a control left over from the previous code fails as well as a missing one.
        const std::pair<QWidget*, bool> kShown[] = {
            {f.OnlEdit_LBound, t.usesCursors},
            {f.cursorKind, t.usesCursors},
            {f.cursorAdjust, t.usesCursorAdjust},
            {f.ySegOffs, t.usesSegmentOffsetX || t.usesSegmentOffsetY},
            {f.sourceTraceY, t.usesTraceY},
            {f.sourceTraceX, t.usesAmplitudeTrace || t.usesXScaling},
            {f.inputIndex, t.usesInputIndex},
            {f.constValue, t.usesConstant || t.usesPercentThreshold},
            {f.leftOp, t.usesOperandA},
            {f.rightOp, t.usesOperandB},
            {f.toNoteBookBox, value},
            {f.outputIndex, value},
            {f.fitBox, t.usesFit},
            {f.rampsOnly, t.kind == FunctionCatalogue::TraceFunction && function(1)->cursorKind == 0},
            {f.baselineMode, t.usesBaselineMode},
            {f.equationEdit, stored == 27 || stored == 78},
            {f.crossingMode, t.usesCrossingMode},
            {f.integerInput, t.usesIntegerInput},
        };
        for (const auto& [widget, shown] : kShown)
            EXPECT_EQ(!widget->isHidden(), shown) << widget->objectName().toStdString();
        // The automatic choice stays in the list for functions that cannot use it, but is
        // disabled. Its row number therefore does not depend on the function.
        if (t.usesBaselineMode) {
            EXPECT_EQ(f.baselineMode->isItemEnabled(2), t.allowsAutoBounds);
        }
    }
}

TEST_F(FunctionPanel, CopiedCursorsFollowTheirSourceAndAFunctionCannotCopyItself)
{
    // 1 Mean, 2 Maximum, 3 Minimum copying from 2, 4 Mean copying from 1; then 1 gets a
    // function before it that copies from 3.
    setFunctions({8, 9, 10});
    show(2);
    // Source functions follow the three fixed rows, so row 4 stands for function 2 and row 5 for
    // function 3. The source goes into cursorSource, while cursorKind stays 0.
    form().cursorKind->setCurrentIndex(4);
    EXPECT_EQ(function(3)->cursorSource, 2);
    EXPECT_EQ(function(3)->cursorKind, 0);
    editor->showFunction();
    EXPECT_EQ(form().cursorKind->currentIndex(), 4);
    EXPECT_EQ(form().cursorKind->itemText(4), QStringLiteral("Copy Cursors from Maximum_1"));
    // Copied bounds belong to the source function, so they can be seen here but not edited, and
    // the adjusting control disappears.
    EXPECT_FALSE(form().OnlEdit_LBound->isEnabled());
    EXPECT_FALSE(form().OnlEdit_RBound->isEnabled());
    EXPECT_TRUE(form().cursorAdjust->isHidden());
    EXPECT_FALSE(form().cursorKind->isItemEnabled(5));

    // Its own row stores nothing and the list returns to the stored row.
    editor->setCursorKind(5);
    EXPECT_EQ(function(3)->cursorSource, 2);
    EXPECT_EQ(form().cursorKind->currentIndex(), 4);

    show(3);
    form().cursorKind->setCurrentIndex(3);
    show(0);
    // Function 1 is selected, and a change of its bounds is passed on to function 4, which copies
    // from it. Function 3 copies from function 2 and must keep its 0.0. The second half checks the
    // same the other way round.
    editor->setCursorLeft(0.25);
    editor->setCursorRight(0.5);
    EXPECT_EQ(function(4)->leftCursor, 0.25);
    EXPECT_EQ(function(4)->rightCursor, 0.5);
    EXPECT_EQ(function(3)->leftCursor, 0.0);
    show(1);
    editor->setCursorLeft(0.4);
    EXPECT_EQ(function(3)->leftCursor, 0.4);
    EXPECT_EQ(function(4)->leftCursor, 0.25);
}

TEST_F(FunctionPanel, IntegerAndPercentInputs)
{
    // The codes are looked up by their traits, so the test does not depend on where the catalogue
    // places them.
    const int histogramBins = FirstCode([](const FunctionTraits& t) {
        return t.kind == FunctionCatalogue::HistogramFunction && t.usesIntegerInput;
    });
    const int percent = FirstCode([](const FunctionTraits& t) { return t.usesPercentThreshold; });
    ASSERT_GE(histogramBins, 0);
    ASSERT_GE(percent, 0);
    struct Case {
        int code, typed, stored;
        const char* label;
    };
    // Code 99 stores an odd number of points: 10 is lowered to 9, while 11 stays. The histogram
    // stores the same 10 unchanged, so the rounding belongs to the function and not to the input
    // field.
    const Case kCases[] = {{99, 10, 9, "Average Points:"}, {99, 11, 11, "Average Points:"},
                           {histogramBins, 10, 10, "Histogram Bins:"}};
    for (const Case& c : kCases) {
        function(1)->code = uint8_t(c.code);
        editor->showFunction();
        form().integerInput->setValue(c.typed);
        editor->setIntegerInput(c.typed);
        // The number lands in leftOperand, and the field must show what was stored rather than
        // what was typed.
        EXPECT_EQ(function(1)->leftOperand, c.stored) << c.code;
        EXPECT_EQ(int(form().integerInput->value()), c.stored) << c.code;
        EXPECT_EQ(form().intInputLabel->text(), QString::fromLatin1(c.label));
    }

    function(1)->code = uint8_t(percent);
    // The constant is stored as a fraction and shown in percent, so 0.2 appears as 20 with a range
    // of 1 to 99.
    function(1)->constant = 0.2;
    editor->showFunction();
    DragBox* box = form().constValue;
    EXPECT_FALSE(box->isHidden());
    EXPECT_FALSE(form().threshold->isHidden());
    EXPECT_DOUBLE_EQ(box->QDoubleSpinBox::value(), 20.0);
    EXPECT_EQ(box->suffix(), QStringLiteral("%"));
    EXPECT_DOUBLE_EQ(box->minimum(), 1.0);
    EXPECT_DOUBLE_EQ(box->maximum(), 99.0);
    // A function without a threshold must hide the box again after one that used it.
    function(1)->code = 10;
    editor->showFunction();
    EXPECT_TRUE(box->isHidden());
}

TEST_F(FunctionPanel, AnEquationIsCheckedOnceAndAnErrorNamesItsPosition)
{
    function(1)->code = 27;
    editor->loadMethodFunctions(methodItem(), QModelIndex());
    show(0);
    // Blanks at the ends are dropped and runs of blanks become one before the text is stored,
    // which gives "1 + 2". The list shows the same text as the function's name.
    checkEquation(QStringLiteral("  1 +  2 "));
    EXPECT_EQ(OnlTree::functionEquation(function(1)), QByteArray("1 + 2"));
    EXPECT_EQ(posted.count("OnlEdit_CoreSwitchFunction"), 1);
    EXPECT_EQ(form().funcList->currentIndex().data().toString(), QStringLiteral("1 + 2"));
    // With its blanks reduced this is the stored text again, so no second check is posted and the
    // count stays at 1.
    checkEquation(QStringLiteral("1  +   2"));
    EXPECT_EQ(posted.count("OnlEdit_CoreSwitchFunction"), 1);

    QString shown;
    // Has to exist before the faulty equation is entered, since the error box is modal and would
    // hold the test until somebody closed it. The text is taken before the box is closed.
    ModalAnswerer answer([&shown](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        shown = box ? box->text() : QString();
        w->close();
    });
    const QByteArray wrong("1 + 2 )");
    checkEquation(QString::fromLatin1(wrong));
    EXPECT_TRUE(answer.done());
    // A faulty equation is still stored, so the user can go on correcting it.
    EXPECT_EQ(OnlTree::functionEquation(function(1)), wrong);
    double result = 0;
    char err[128] = {};
    int32_t position = 0;
    // The expected message comes from the evaluator itself and not from a fixed text. The length
    // of 127 leaves the last byte of the zeroed buffer as terminator.
    ASSERT_FALSE(ExprEval::Evaluate(wrong.constData(), wrong.size(), &result, err, 127, &position, nullptr, nullptr));
    ASSERT_GT(std::strlen(err), 0u);
    // The evaluator counts positions from 0, the message from 1.
    EXPECT_EQ(shown, QString::fromLatin1(err) + QStringLiteral(" at position %1").arg(position + 1));
}

TEST_F(FunctionPanel, TheEquationEditorWritesBackOnlyIntoTheFunctionItWasOpenedFor)
{
    // 1 Mean, 2 to 4 equations.
    setFunctions({27, 27, 27});
    // Each equation is the number of its function, so after a deletion the text shows which
    // function has moved where.
    for (int n = 2; n <= 4; ++n)
        OnlTree::setFunctionEquation(Tree::childNode(editor->currentMethod(), n), QByteArray::number(n));
    auto equation = [this](int n) { return OnlTree::functionEquation(function(n)); };
    // Types a text into the open equation editor and confirms it. A fatal assertion in here ends
    // just the lambda, not the test. The events are run at the end so that a queued write-back has
    // arrived before the comparison.
    auto accept = [](const char* text) {
        ASSERT_TRUE(ParserDialog::IsShown());
        ParserDialog::EditPart(0, text);
        ParserDialog::OnDone();
        ASSERT_FALSE(ParserDialog::IsShown());
        QCoreApplication::processEvents();
    };

    show(2);
    form().eqEditBtn->click();
    EXPECT_STREQ(ParserDialog::Part(0), "3");
    accept("2*3");
    EXPECT_EQ(equation(3), QByteArray("2*3"));
    EXPECT_EQ(equation(2), QByteArray("2"));
    EXPECT_EQ(form().equationEdit->text(), QStringLiteral("2*3"));

    // A function deleted while its editor is open: the one moving up to its place keeps its own.
    show(1);
    form().eqEditBtn->click();
    // Deletes function 2, for which the editor is open. "2*3" moves up to place 2 and "4" to place
    // 3. A write-back by number would now put the 7 into "2*3".
    editor->delFunction();
    ASSERT_EQ(Tree::childCount(editor->currentMethod()), 3);
    accept("7");
    EXPECT_EQ(equation(2), QByteArray("2*3"));
    EXPECT_EQ(equation(3), QByteArray("4"));

    // A function before the edited one deleted: the text follows the edited one to its new place.
    show(2);
    // Opened for function 3, which holds "4". Deleting function 2 moves it to place 2, and there
    // the 8 must arrive.
    form().eqEditBtn->click();
    show(1);
    editor->delFunction();
    ASSERT_EQ(Tree::childCount(editor->currentMethod()), 2);
    accept("8");
    EXPECT_EQ(equation(2), QByteArray("8"));

    // Another method chosen meanwhile receives nothing.
    show(1);
    form().eqEditBtn->click();
    const QByteArray before = editor->currentMethodName();
    // The copy becomes the current method and has an equation at the same place 2. It must keep
    // its "8" although the editor is confirmed while the copy is selected.
    editor->duplicateMethod();
    ASSERT_NE(editor->currentMethodName(), before);
    ASSERT_EQ(Tree::childCount(editor->currentMethod()), 2);
    accept("9");
    EXPECT_EQ(equation(2), QByteArray("8"));
    // The dialog's state is static and would otherwise be carried into later tests.
    ParserDialog::Close();
    ParserDialog::Reset();
}

TEST_F(FunctionPanel, TheStimulusControlModeIsKeptInTheWindowSettings)
{
    // Static because the lambda that hands out the file name captures nothing.
    static QString file;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    file = dir.filePath(QStringLiteral("Settings.ini"));
    CoreDialog::setSettingsFileOf([] { return file; });
    struct Case {
        const char* stored;  // null: no entry
        int mode;
    };
    // Text that is no number and numbers outside 0 to 255 give mode 0. 255 itself is accepted,
    // although the list may have no row for it.
    const Case kCases[] = {{nullptr, 1}, {"2", 2}, {"0", 0}, {"255", 255}, {"abc", 0}, {"-1", 0}, {"256", 0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.stored ? c.stored : "none");
        {
            // The inner block ends the QSettings object before the editor reads, and its
            // destructor writes the entry to the file.
            QSettings s(file, QSettings::IniFormat);
            s.clear();
            if (c.stored)
                s.setValue(QStringLiteral("OnlEdit/OnlEdit_OnlineControl"), QString::fromLatin1(c.stored));
        }
        // Starts from row 1, so a stored 0 or 2 has to move the list to pass.
        form().OnlEdit_OnlineControl->setCurrentIndex(1);
        editor->readSettings();
        EXPECT_EQ(editor->onlineControl(), c.mode);
        // A mode beyond the list has no row to compare, so just the mode itself is checked.
        if (c.mode < form().OnlEdit_OnlineControl->count()) {
            EXPECT_EQ(form().OnlEdit_OnlineControl->currentIndex(), c.mode);
        }
    }

    // The chosen mode survives the next start, also when it is not the default.
    for (int mode : {2, 0}) {
        form().OnlEdit_OnlineControl->setCurrentIndex(mode);
        editor->writeSettings();
        EXPECT_EQ(QSettings(file, QSettings::IniFormat).value(QStringLiteral("OnlEdit/OnlEdit_OnlineControl")).toInt(),
                  mode);
        // Moves the list away from the written mode, so the value found afterwards can come from
        // nowhere but the file.
        form().OnlEdit_OnlineControl->setCurrentIndex(1);
        editor->readSettings();
        EXPECT_EQ(editor->onlineControl(), mode);
        EXPECT_EQ(form().OnlEdit_OnlineControl->currentIndex(), mode);
    }
    // The hook is global and would go on naming a file in a directory that is removed when the
    // test ends.
    CoreDialog::setSettingsFileOf(nullptr);
}

// ---------------------------------------------------------------------------------------------
// The cursor span the oscilloscope draws

// An open data file whose current sequence has one channel of segments of 10, 20 and 30 ms
// (relevant X segment 3, Y segment 2), and a recorded sweep of 60 ms in slot 1 shown.
class CursorSpan : public FunctionPanel {
protected:
    void SetUp() override
    {
        // The base fixture comes first because the cursor signal is connected to its editor
        // further down.
        FunctionPanel::SetUp();
        Settings::Values& v = Settings::values();
        v.maxSamplePoints = 4096;
        v.maxFileBytes = int64_t(1) << 40;
        ScratchBufferFree();
        ScratchBufferAlloc(1 << 20);
        // The handlers are replaced before the bundle is made, so that messages from creating or
        // closing the file go nowhere.
        Bundle::links() = Bundle::Links();
        Bundle::links().error = [](const QString&) {};
        Bundle::links().critical = [](const QString&) {};
        ASSERT_TRUE(dir.isValid());
        bundle.reset(new Bundle(nullptr));
        ASSERT_EQ(Bundle::current(), bundle.get());
        ASSERT_TRUE(bundle->createFile(dir.filePath(QStringLiteral("span.dat"))));

        StimBndl* stim = bundle->stimTree();
        ASSERT_NE(stim, nullptr);
        TreeNode root = stim->rootNode() ? stim->rootNode() : stim->newNode(nullptr);
        TreeNode seq = stim->newNode(root);
        stim->initSequence(seq, "Seq1");
        Stim::seqRec(seq)->sampleInterval = kInterval;
        Stim::seqRec(seq)->sweeps = 1;
        Stim::seqRec(seq)->dataStartSegment = 1;
        stim->curSequence = seq;
        channel = stim->newChannel(seq);
        Stim::chanRec(channel)->relXSegment = 3;
        Stim::chanRec(channel)->relYSegment = 2;
        // In seconds the segments start at 0, 0.010 and 0.030 and end at 0.060. The offsets and
        // lengths expected in the test follow from these numbers.
        for (double ms : {10.0, 20.0, 30.0}) {
            Stim::SegmentRec* s = Stim::segRec(stim->newSegment(channel));
            s->segClass = Stim::Constant;
            s->duration = ms / 1000;
            s->storeKind = 1;
            s->durIncMode = 0;
        }

        TreeNode series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
        TreeNode sweep = PulsTree::NewSweep(series, 0);
        Puls::TraceRec* r = Puls::trace(PulsTree::NewTrace(sweep, 0));
        r->TraceSlot = 1;
        r->XInterval = kInterval;
        // 600 points at an interval of 0.0001 s give 0.060 s, the sum of the three segments.
        r->DataPoints = 600;
        r->Abscissa = 1;
        r->TraceInt1 = 1;
        r->SourceChannel = 1;
        bundle->pulsTree()->keepCurrent(sweep);
        TraceTable::SetCurrentSweep(sweep);
        // Slot 1 alone is reported as shown, which lets a test ask for a slot without a trace.
        TraceTable::links().traceProps = [](int32_t slot) { return uint16_t(slot == 1 ? 1 : 0); };

        QObject::connect(editor.get(), &OnlEdit::sigSetupCursor,
                         [this](double l, double r, double offset, double length, bool) {
                             spans.emplace_back(l, r, offset, length);
                         });
        Lines().clear();
        CoreProgram::setLogSink([](CoreProgram::LogKind, const QString& line) { Lines() << line; });
    }
    void TearDown() override
    {
        // The sink and the table links are detached first, and the current sweep is cleared while
        // its node still exists, since it belongs to the bundle. The bundle's own links are reset
        // after it is gone, so that closing it stays silent.
        CoreProgram::setLogSink(nullptr);
        TraceTable::links() = TraceTable::Links();
        TraceTable::SetCurrentSweep(nullptr);
        bundle.reset();
        Bundle::links() = Bundle::Links();
        FunctionPanel::TearDown();
    }

    // Static because the log sink is a lambda without captures. It outlives a single test, so it
    // is cleared before use.
    static QStringList& Lines()
    {
        static QStringList lines;
        return lines;
    }
    static constexpr double kInterval = 1e-4;
    QTemporaryDir dir;
    std::unique_ptr<Bundle> bundle;
    // Points into the bundle's stimulus tree and is valid as long as the bundle is. The test
    // changes its relevant Y segment from case to case.
    TreeNode channel = nullptr;
    std::vector<std::tuple<double, double, double, double>> spans;
};

TEST_F(CursorSpan, TheSpanIsTheMeasuredSegmentOfTheCurrentSweep)
{
    struct Case {
        const char* what;
        int code, cursorKind, ySegOffset, relY, traceSlot;
        bool emitted;
        double offset, length;
        const char* refusal;  // the line that says why there is no span
    };
    // The segment is the relevant one plus the offset: 2 + 1 gives segment 3, from 30 to 60 ms.
    // Code 84 takes the one before, so a relevant segment 1 leads to 0 and is refused. Code 85
    // joins segments 2 and 3 to 20 + 30 = 50 ms. Code 4 starts from the X segment 3, and cursor
    // kind 1 spans the whole sweep.
    const Case kCases[] = {
        {"Mean on the Y segment", 8, 0, 0, 2, 1, true, 0.010, 0.020, ""},
        {"Mean one segment on", 8, 0, 1, 2, 1, true, 0.030, 0.030, ""},
        {"Baseline on the segment before", 84, 0, 0, 2, 1, true, 0.000, 0.010, ""},
        {"Baseline with an offset", 84, 0, 1, 2, 1, true, 0.010, 0.020, ""},
        {"Baseline before segment 1", 84, 0, 0, 1, 1, false, 0, 0,
         "OnlEdit: segment 0 is not in the stimulus (1 to 3), no cursors."},
        {"AP kinetics add the next segment", 85, 0, 0, 2, 1, true, 0.010, 0.050, ""},
        {"a trace measure on the X segment", 4, 0, 0, 2, 1, true, 0.030, 0.030, ""},
        {"past the last segment", 8, 0, 2, 2, 1, false, 0, 0,
         "OnlEdit: segment 4 is not in the stimulus (1 to 3), no cursors."},
        {"relative to the trace", 8, 1, 0, 2, 1, true, 0.000, 0.060, ""},
        {"no trace in the slot", 8, 0, 0, 2, 2, false, 0, 0, "OnlEdit: no trace in display."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Onl::FunctionRec* F = function(1);
        F->code = uint8_t(c.code);
        F->cursorKind = uint8_t(c.cursorKind);
        F->cursorSource = 0;
        F->cursorAnchor = 0;
        F->xSegOffset = 0;
        F->ySegOffset = c.ySegOffset;
        F->traceSlot = int16_t(c.traceSlot);
        F->leftCursor = 0.25;
        F->rightCursor = 0.75;
        // Set in each pass, because the case with relevant segment 1 would otherwise affect those
        // after it.
        Stim::chanRec(channel)->relYSegment = c.relY;
        spans.clear();
        Lines().clear();
        editor->crsBounds();
        // Fatal on purpose, since spans.front() below must not be reached with an empty list. The
        // next check wants exactly one log line for a refusal and none for a span.
        ASSERT_EQ(spans.size(), c.emitted ? 1u : 0u);
        EXPECT_EQ(Lines(), c.emitted ? QStringList() : QStringList{QString::fromLatin1(c.refusal)});
        if (!c.emitted)
            continue;
        const auto [left, right, offset, length] = spans.front();
        // The cursors are passed on as the stored fractions; the segment appears just in offset
        // and length.
        EXPECT_EQ(left, 0.25);
        EXPECT_EQ(right, 0.75);
        EXPECT_NEAR(offset, c.offset, 1e-9);
        EXPECT_NEAR(length, c.length, 1e-9);
    }

    // A function adjusted to one the method lacks has no span either.
    function(1)->code = 8;
    // The last case left slot 2 behind. With the slot and the segment valid again, the missing
    // function 9 is the one reason left for a refusal.
    function(1)->traceSlot = 1;
    function(1)->ySegOffset = 0;
    function(1)->cursorAnchor = 9;
    Lines().clear();
    spans.clear();
    editor->crsBounds();
    EXPECT_TRUE(spans.empty());
    EXPECT_EQ(Lines(), QStringList{"OnlEdit: function 9 to adjust to is not in the method, no cursors."});
    function(1)->cursorAnchor = 0;

    // "No Analysis" draws no span and says so once, however often the oscilloscope asks again;
    // the other modes draw it.
    for (int mode : {int(OnlEdit::NoAnalysis), int(OnlEdit::UseSelectedMethod)}) {
        form().OnlEdit_OnlineControl->setCurrentIndex(mode);
        ASSERT_EQ(editor->onlineControl(), mode);
        spans.clear();
        Lines().clear();
        // Asked twice: "No Analysis" must give no span and a single line, the other mode two spans
        // and no line.
        editor->crsBounds();
        editor->crsBounds();
        EXPECT_EQ(spans.size(), mode == OnlEdit::NoAnalysis ? 0u : 2u) << mode;
        EXPECT_EQ(Lines(), mode == OnlEdit::NoAnalysis
                               ? QStringList{"OnlEdit: \"No Analysis\" is selected, no cursors."}
                               : QStringList())
            << mode;
    }
}

// ---------------------------------------------------------------------------------------------
// The cyclic-voltammetry method

class CVMethod : public FunctionPanel {
protected:
    TreeNode poolMethod(const char* label) { return editor->pool()->findByLabel(label); }
    // The names are the parameter keys createCVMethod() reads: the two reversal potentials, then
    // the limits of the anodic and the cathodic peak.
    QMap<QByteArray, QVariant> params(double r1, double r2, double a0, double a1, double c0, double c1)
    {
        return {{"cvRevPot1", r1},     {"cvRevPot2", r2},     {"cvAnodPeakMin", a0},
                {"cvAnodPeakMax", a1}, {"cvCathPeakMin", c0}, {"cvCathPeakMax", c1}};
    }
};

TEST_F(CVMethod, PeakWindowsBecomeFractionsOfTheirRamp)
{
    struct Case {
        double r1, r2, a0, a1, c0, c1;
        int anodicOffset;
        double aLeft, aRight;
        int cathodicOffset;
        double cLeft, cRight;
    };
    // The ramp from -0.2 to 0.6 is 0.8 long, so the anodic window 0.2 to 0.4 starts at 0.4 / 0.8 =
    // 0.5 and ends at 0.6 / 0.8 = 0.75. The cathodic ramp falls from 0.6, so its upper limit 0.2
    // gives the left cursor 0.5 and its lower limit 0.0 the right cursor 0.75. With the potentials
    // swapped the falling ramp comes first, and the segment offsets change places.
    const Case kCases[] = {
        {-0.2, 0.6, 0.2, 0.4, 0.0, 0.2, 0, 0.5, 0.75, 1, 0.5, 0.75},
        {0.6, -0.2, 0.2, 0.4, 0.0, 0.2, 1, 0.5, 0.75, 0, 0.5, 0.75},
        // Beyond the reversal potentials: held at the ramp's ends.
        {-0.2, 0.6, -0.5, 0.9, -0.4, 1.0, 0, 0.0, 1.0, 1, 0.0, 1.0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.r1);
        editor->createCVMethod(params(c.r1, c.r2, c.a0, c.a1, c.c0, c.c1));
        TreeNode cv = poolMethod("CV");
        ASSERT_NE(cv, nullptr);
        ASSERT_EQ(Tree::childCount(cv), 9);
        // Functions 4 and 5 measure the anodic peak, 6 and 7 the cathodic one. The second of a
        // pair copies its cursors from the first, yet its own record must hold the same values.
        for (int n : {4, 5}) {
            const Onl::FunctionRec* f = Onl::functionRec(Tree::childNode(cv, n));
            EXPECT_EQ(f->ySegOffset, c.anodicOffset) << n;
            EXPECT_NEAR(f->leftCursor, c.aLeft, 1e-12) << n;
            EXPECT_NEAR(f->rightCursor, c.aRight, 1e-12) << n;
        }
        for (int n : {6, 7}) {
            const Onl::FunctionRec* f = Onl::functionRec(Tree::childNode(cv, n));
            EXPECT_EQ(f->ySegOffset, c.cathodicOffset) << n;
            EXPECT_NEAR(f->leftCursor, c.cLeft, 1e-12) << n;
            EXPECT_NEAR(f->rightCursor, c.cRight, 1e-12) << n;
        }
        EXPECT_EQ(Onl::functionRec(Tree::childNode(cv, 5))->cursorSource, 4);
        EXPECT_EQ(Onl::functionRec(Tree::childNode(cv, 7))->cursorSource, 6);
    }

    // Equal reversal potentials give no ramp: the method keeps its cursors.
    TreeNode cv = poolMethod("CV");
    const double left = Onl::functionRec(Tree::childNode(cv, 4))->leftCursor;
    // The fractions are taken relative to the distance between the potentials, which would be 0
    // here.
    editor->createCVMethod(params(0.3, 0.3, 0.0, 0.1, 0.1, 0.0));
    EXPECT_EQ(Onl::functionRec(Tree::childNode(cv, 4))->leftCursor, left);
}

TEST_F(CVMethod, APoolGetsTheMethodLastAndSelectedWithNineFunctions)
{
    ASSERT_EQ(poolMethod("CV"), nullptr);
    editor->createCVMethod(params(-0.2, 0.6, 0.2, 0.4, 0.0, 0.2));
    OnlTree* pool = editor->pool();
    // The pool starts with one method, so the new one is child 2 and the last.
    ASSERT_EQ(pool->rootChildCount(), 2);
    EXPECT_EQ(OnlTree::labelText(Onl::methodRec(pool->rootChild(2))->name), QByteArray("CV"));
    EXPECT_EQ(methodItem().data().toString(), QStringLiteral("CV"));
    // The pool and the edited method are separate trees, so the name is checked in both.
    EXPECT_EQ(OnlTree::labelText(Onl::methodRec(editor->currentMethod())->name), QByteArray("CV"));
    EXPECT_TRUE(editor->poolModified());
    EXPECT_EQ(editor->graphLayout(0), 1);
    EXPECT_EQ(Onl::onlRoot(pool->rootNode())->graphLayouts[0], 1);
    const QStringList labels{"I-mon", "V-mon", "Scan Rate", "I-Peak_a", "E-Peak_a",
                             "I-Peak_c", "E-Peak_c", "CV-max", "CV-min"};
    ASSERT_EQ(editor->model()->rowCount(methodItem()), 9);
    for (int n = 1; n <= 9; ++n)
        EXPECT_EQ(QString::fromLatin1(OnlTree::functionLabel(Tree::childNode(editor->currentMethod(), n))),
                  labels[n - 1]);
    const Onl::MethodGraph& g = Onl::methodRec(editor->currentMethod())->graphs[0];
    EXPECT_EQ(OnlTree::graphTitle(&g), QByteArray("Cyclic Voltammetry"));
    EXPECT_TRUE(g.enabled && g.overlay && g.overlaySweeps);
    // The graph plots function 1, the current, against function 2, the voltage.
    EXPECT_EQ(g.entries[0].xFunction, 2);
    EXPECT_EQ(g.entries[0].yFunction, 1);
    EXPECT_TRUE(g.entries[0].active);

    // An existing "CV" of twelve or of five functions ends with nine.
    for (int count : {12, 5}) {
        TreeNode cv = poolMethod("CV");
        // Cuts the method down to its first function and then fills it up, so both a surplus and a
        // shortage are tried.
        while (Tree::childCount(cv) > 1) {
            TreeNode last = Tree::lastChild(cv);
            pool->removeNode(last);
        }
        while (Tree::childCount(cv) < count)
            pool->newFunction(cv, 10);
        editor->createCVMethod(params(-0.2, 0.6, 0.2, 0.4, 0.0, 0.2));
        // The node found before the call is still used here: an existing "CV" is changed in place,
        // and the pool keeps its two methods.
        EXPECT_EQ(Tree::childCount(cv), 9) << count;
        EXPECT_EQ(Tree::childCount(editor->currentMethod()), 9) << count;
        EXPECT_EQ(pool->rootChildCount(), 2);
    }
}

}  // namespace

// The stimulus editor in the running program, as a user works with it: a pool file saved and
// opened again through the editor's buttons is listed at once in the editor and in the Control
// window, whose list follows the editor's; a recorded series is reviewed (its stimulus in the
// editor's lists and panels), copied to the pool and shown from the Data menu. The program
// lives in a child process of the test (the program object lives once per process).
#include "program/ProgramStart.h"
#include "program/tests/EditorRunKit.h"
#include "program/tests/ProgramRunKit.h"

#include "StimEditor/ChannelList.h"
#include "StimEditor/FileTemplateEdit.h"
#include "StimEditor/StimEdit.h"
#include "StimEditor/StimEditForm.h"
#include "StimEditor/StimModel.h"
#include "analysis/OnlEdit.h"
#include "analysis/OnlEditForm.h"
#include "app/Action.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "display/TreeDlg.h"
#include "graphics/TraceColor.h"
#include "program/Quellograph.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"
#include "trees/OnlPool.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace EditorRunKit;

// The pool is the core's: it is read there, between two of the core's events, because a load
// replaces its sequences under a reader on this thread.
QStringList PoolNames()
{
    auto names = std::make_shared<QStringList>();
    const bool read = OnCore([names] {
        StimPool* pool = StimPool::current.data();
        for (int i = 1; pool && i <= pool->rootChildCount(); ++i)
            *names << QString::fromLatin1(Tree::nodeLabel(pool->rootChild(i)));
    });
    return read ? *names : QStringList();
}

void ClickRow(QAbstractItemView* view, int row)
{
    const QModelIndex i = view->model()->index(row, 0, view->rootIndex());
    view->scrollTo(i);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(i).center());
}

// The first start without hardware to the new data file `file`, and the stimulus editor opened
// from the Control window once its sequence list shows the pool; null (the failure said) when
// one of them fails.
StimEdit* StartAndOpenEditor(const QString& file)
{
    StartWithoutHardwareToNewFile(file);
    if (::testing::Test::HasFatalFailure())
        return nullptr;
    StimEdit* editor = OpenStimulusEditor();
    if (editor && !WaitFor([editor] {
            return !PoolNames().isEmpty() && RowTexts(editor->form().sequenceView) == PoolNames();
        })) {
        ADD_FAILURE() << "the editor's sequence list does not show the pool: " << PoolNames().join('|').toStdString();
        return nullptr;
    }
    return editor;
}

}  // namespace

TEST(StimEditorRun, DISABLED_OpenPoolAndReviewASeries)
{
    const QString dir = Env("QG_STIMEDIT_DIR");
    RunProgram([dir] {
        StimEdit* editor = StartAndOpenEditor(dir + "/Reviewed.dat");
        ASSERT_NE(editor, nullptr);
        const StimEditForm& f = editor->form();
        QListView* control = SequenceList();
        ASSERT_NE(control, nullptr);

        // The pool saved under a name of the user's.
        const QString poolFile = dir + "/Saved.pgf";
        const QStringList saved = PoolNames();
        AnswerFileDialog(poolFile);
        QTest::mouseClick(f.StimEdit_SaveAs, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return QFile::exists(poolFile); }, 5000))
            << "the pool was not saved; path " << Settings::Path(Settings::PathKey::StimPool).toStdString()
            << " pool " << PoolNames().join('|').toStdString() << " dialog "
            << (QApplication::activeModalWidget() ? QApplication::activeModalWidget()->metaObject()->className() : "none");

        // A new sequence: the Control window's list shows it and follows the editor's choice.
        QTest::mouseClick(f.StimEdit_AddSequence, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return PoolNames().size() == saved.size() + 1; }));
        EXPECT_EQ(RowTexts(control), RowTexts(f.sequenceView));
        EXPECT_TRUE(WaitFor([&] { return control->currentIndex().row() == saved.size(); }));
        ClickRow(f.sequenceView, 0);
        EXPECT_TRUE(WaitFor([&] { return control->currentIndex().row() == 0; }))
            << "the Control window's list did not follow the editor";

        // The saved file opened again: both lists hold its sequences at once.
        AnswerFileDialog(poolFile);
        QTest::mouseClick(f.StimEdit_Load, Qt::LeftButton);
        EXPECT_TRUE(WaitFor([&] {
            return PoolNames() == saved && RowTexts(f.sequenceView) == saved && RowTexts(control) == saved;
        })) << "pool " << PoolNames().join('|').toStdString() << ", editor "
            << RowTexts(f.sequenceView).join('|').toStdString() << ", Control " << RowTexts(control).join('|').toStdString();
        EXPECT_TRUE(WaitFor([&] { return f.sequenceView->currentIndex().row() == 0 && editor->currentChannel(); }));

        // One series of "Test" recorded.
        TreeNode series = RecordDemoSeries("Test");
        ASSERT_NE(series, nullptr);
        // The editor is greyed while the series runs and learns of its end from the core thread's
        // signal, which can arrive after the status word has changed: a click before it is lost.
        ASSERT_TRUE(WaitFor([editor] { return editor->isEnabled(); })) << "the editor stayed disabled after the series";

        // The data tree selects the series; review mode shows its stimulus.
        auto* tree = qobject_cast<TreeDlg*>(Window("TreeDlg"));
        ASSERT_NE(tree, nullptr);
        ASSERT_TRUE(WaitFor([&] { return tree->hasRow(series); }));
        tree->selectNode(series);
        ASSERT_TRUE(WaitFor([&] { return editor->bundleSeries() == series && f.StimEdit_ShowMode->isItemEnabled(1); }))
            << "the editor did not learn of the series";
        f.StimEdit_ShowMode->setCurrentIndex(1);
        ASSERT_TRUE(editor->inReviewMode());
        auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
        StimBndl* stimulus = bundle ? bundle->stimTree() : nullptr;
        ASSERT_NE(stimulus, nullptr);
        TreeNode sequence = stimulus->rootChild(static_cast<const Puls::SeriesRec*>(series)->StimIndex);
        ASSERT_NE(sequence, nullptr);
        TreeNode channel = Tree::firstChild(sequence);
        ASSERT_NE(channel, nullptr);
        EXPECT_TRUE(WaitFor([&] { return editor->currentChannel() == Stim::chanRec(channel); }))
            << "the channel panel does not show the data file's channel";
        EXPECT_EQ(f.channelView->model(), editor->bundleModelOf());
        EXPECT_EQ(f.segmentView->model()->rowCount(f.segmentView->rootIndex()), Tree::childCount(channel));
        EXPECT_EQ(f.chDacChannel->currentIndex(), Stim::chanRec(channel)->daChannel);
        EXPECT_TRUE(f.StimEdit_CopyToPool->isVisible());
        EXPECT_FALSE(f.StimEdit_Load->isVisible());
        EXPECT_FALSE(f.outTab->isEnabled());

        // The reviewed stimulus copied into the pool.
        // (The pool changes on the core thread: the test compares once it has settled.)
        const QStringList pooled = RowTexts(control);
        QTest::mouseClick(f.StimEdit_CopyToPool, Qt::LeftButton);
        EXPECT_TRUE(WaitFor([&] { return PoolNames() == pooled + QStringList{"Test1"}; }))
            << "nothing was copied: " << PoolNames().join('|').toStdString();
        EXPECT_EQ(RowTexts(control), pooled + QStringList{"Test1"});

        // Back to editing; "Show Stimulus" of the Data menu reviews it again.
        f.StimEdit_ShowMode->setCurrentIndex(0);
        EXPECT_FALSE(editor->inReviewMode());
        EXPECT_EQ(f.channelView->model(), editor->poolModelOf());

        // The data tree's trace is a source of the file template editor.
        TreeNode sweep = Tree::firstChild(series);
        TreeNode trace = sweep ? Tree::firstChild(sweep) : nullptr;
        ASSERT_NE(trace, nullptr);
        tree->selectNode(trace);
        EXPECT_TRUE(WaitFor([trace] {
            const auto* t = static_cast<const Puls::TraceRec*>(PulsTree::CurrentTrace());
            return t == trace && t->SampleBuffer && t->LoadedPoints > 0;
        })) << "the selected trace has no samples";
        // The data tree shows each trace in the colour of its display slot.
        for (int k = 1; k <= Tree::childCount(sweep); ++k) {
            TreeNode row = Tree::childNode(sweep, k);
            const QColor shown = tree->indexOfNode(row).data(Qt::ForegroundRole).value<QColor>();
            EXPECT_EQ(shown.name(), TraceColor::colorOf(static_cast<const Puls::TraceRec*>(row)->TraceSlot - 1).name())
                << "trace " << k;
        }
        bool selectedOffered = false, templateEditor = false;
        QString openedOn;
        int openedPoints = -1;
        new Answerer([&](QWidget* w) {
            if (w->objectName() != QLatin1String("FileTemplateEdit"))
                return false;
            templateEditor = true;
            auto* sources = w->findChild<QComboBox*>();
            auto* model = sources ? qobject_cast<QStandardItemModel*>(sources->model()) : nullptr;
            selectedOffered = model && model->item(6) && model->item(6)->isEnabled();
            // Without a template file or a filled buffer, the editor opens on the tree's trace.
            openedOn = sources ? sources->currentText() : QString();
            openedPoints = static_cast<FileTemplateEdit*>(w)->points();
            static_cast<QDialog*>(w)->reject();
            return true;
        });
        ClickRow(f.channelView, 0);
        ASSERT_TRUE(editor->currentChannel());
        ASSERT_EQ(editor->currentChannel()->daMode, Stim::AnalogOutput);

        // The segment panel says which segment of how many it shows.
        const int segments = f.segmentView->model()->rowCount(f.segmentView->rootIndex());
        ASSERT_GE(segments, 2);
        for (int row : {segments - 1, 0}) {
            ClickRow(f.segmentView, row);
            const QString want = QString("Segment: %1 of %2").arg(row + 1).arg(segments);
            EXPECT_TRUE(WaitFor([&] { return f.segmIndex->text() == want; }))
                << f.segmIndex->text().toStdString() << " for " << want.toStdString();
        }

        f.chFileTemplate->click();
        EXPECT_TRUE(WaitFor([&] { return templateEditor; })) << "no file template editor";
        EXPECT_TRUE(selectedOffered) << "\"Selected data Trace\" is not offered";
        EXPECT_EQ(openedOn, "Selected data Trace");
        EXPECT_EQ(openedPoints, static_cast<const Puls::TraceRec*>(trace)->LoadedPoints)
            << "the template is not the selected trace";

        // Leak pulses are refused while the channel takes its stimulus from a template file, and
        // the notebook says why.
        ASSERT_TRUE(f.chFileTemplate->isChecked());
        ASSERT_TRUE(f.StimEdit_leakPulseOn->isEnabled());
        f.StimEdit_leakPulseOn->click();
        EXPECT_TRUE(WaitFor([&] {
            return ErrorLines().contains("Leak not allowed when loading template from file.");
        })) << ErrorLines().toStdString();
        EXPECT_FALSE(f.StimEdit_leakPulseOn->isChecked());
        EXPECT_FALSE(editor->currentChannel()->leakPulsesOn);
        if (f.chFileTemplate->isChecked())
            f.chFileTemplate->click();
        QAction* show = ProgramStart::program()->menuAction("Data_ShowStimulus");
        ASSERT_NE(show, nullptr);
        show->trigger();
        EXPECT_TRUE(WaitFor([&] { return editor->inReviewMode(); }));
        f.StimEdit_ShowMode->setCurrentIndex(0);
    });
}

TEST(StimEditorProgram, PoolFileOpensAtOnceAndARecordedSeriesIsReviewed)
{
    EXPECT_TRUE(ChildLife("QG_STIMEDIT_DIR").Passes("StimEditorRun.DISABLED_OpenPoolAndReviewASeries", 100000));
}

// The first start with the editor opened; the program quits with it shown.
TEST(StimEditorRun, DISABLED_EditorOpenAtTheQuit)
{
    const QString dir = Env("QG_STIMEDIT_DIR");
    RunProgram([dir] {
        StartWithoutHardwareToNewFile(dir + "/Opened.dat");
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_NE(OpenStimulusEditor(), nullptr);
        ASSERT_TRUE(WaitFor([] { return !PoolNames().isEmpty(); }));
    });
}

// A later start on the same home folder: the editor, open when the last run quit, is shown
// again; the user moves to the Control window and back (and, when QG_STIMEDIT_EDIT is set,
// raises the first sequence's sweep count before leaving) and quits. Whether the pool counts
// as modified after the focus moves, the first sequence's sweeps in the pool and the quit's
// question about the pool go into the report.
TEST(StimEditorRun, DISABLED_EditorShownFromTheLastRun)
{
    const QString dir = Env("QG_STIMEDIT_DIR");
    const bool edit = !Env("QG_STIMEDIT_EDIT").isEmpty();
    // The amplifier of the first start is simulated: a later start has none to open.
    RunWithoutHardwareWhenAsked();
    RunProgram([dir, edit] {
        StartAgainWithoutAFile();
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE(WaitFor([] { return Shown("StimEdit"); })) << "the editor was not shown again";
        auto* editor = qobject_cast<StimEdit*>(Window("StimEdit"));
        ASSERT_NE(editor, nullptr);
        const StimEditForm& f = editor->form();
        ASSERT_TRUE(WaitFor([&] { return !PoolNames().isEmpty() && f.sequenceView->currentIndex().row() == 0; }));
        ASSERT_TRUE(ActivateAsUser(editor));
        int sweeps = 0;
        ASSERT_TRUE(OnCore([&] { sweeps = Stim::seqRec(StimPool::current->rootChild(1))->sweeps; }));
        if (edit)
            f.StimEdit_stSweeps->setValue(sweeps + 1);
        QWidget* control = Window("Control");
        ASSERT_TRUE(ActivateAsUser(control));
        ASSERT_TRUE(WaitFor([editor] { return !editor->isActiveWindow(); }));
        ASSERT_TRUE(ActivateAsUser(editor));
        ASSERT_TRUE(ActivateAsUser(control));
        ASSERT_TRUE(WaitFor([editor] { return !editor->isActiveWindow(); }));
        bool modified = false;
        ASSERT_TRUE(OnCore([&] {
            modified = StimPool::current->converted;
            sweeps = Stim::seqRec(StimPool::current->rootChild(1))->sweeps;
        }));
        AppendReport(dir, "modified", QString::number(modified));
        AppendReport(dir, "sweeps", QString::number(sweeps));
        ActivateAsUser(editor);
        TakeBox(dir, QStringLiteral("The Stimulus-Pool was modified"), "asked", QStringLiteral("Save"), false);
    });
}

// A pool nobody changed is not questioned at the quit because the editor, shown again from the
// last run, lost the focus; an edit made there still reaches the pool when the editor loses the
// focus, and the quit asks about it.
TEST(StimEditorProgram, EditorShownFromTheLastRunAsksAboutThePoolOnlyAfterAnEdit)
{
    ChildLife fresh("QG_STIMEDIT_DIR");
    ASSERT_TRUE(fresh.valid());
    const Child opened = fresh.Run("StimEditorRun.DISABLED_EditorOpenAtTheQuit", 60000);
    ASSERT_EQ(opened.exitCode, 0) << opened.output.toStdString();

    const struct {
        const char* name;
        bool edit;
    } cases[] = {{"unchanged", false}, {"edited", true}};
    int sweepsBefore = -1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QProcessEnvironment env;
        env.insert("QG_STIMEDIT_DIR", dir.path());
        if (c.edit)
            env.insert("QG_STIMEDIT_EDIT", "1");
        const Child run = fresh.Run("StimEditorRun.DISABLED_EditorShownFromTheLastRun", 60000, env);
        ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
        std::map<QString, QString> report = ReadReport(dir.path());
        ASSERT_EQ(report.count("sweeps"), 1u) << run.output.toStdString();
        const int sweeps = report["sweeps"].toInt();
        if (c.edit) {
            EXPECT_EQ(sweeps, sweepsBefore + 1) << "the edit did not reach the pool";
            EXPECT_EQ(report["modified"].toStdString(), "1");
            EXPECT_EQ(report.count("asked"), 1u) << "the quit did not ask about the edited pool";
        } else {
            sweepsBefore = sweeps;
            EXPECT_EQ(report["modified"].toStdString(), "0") << "the pool counts as modified after focus moves alone";
            EXPECT_EQ(report.count("asked"), 0u) << report["asked"].toStdString();
        }
    }
}

namespace {

// The analysis pool's method names, in order.
QStringList AnalysisMethodNames()
{
    QStringList l;
    OnlEdit* analysis = OnlEdit::instance();
    OnlPool* pool = analysis ? analysis->pool() : nullptr;
    for (int i = 1; pool && i <= pool->rootChildCount(); ++i)
        l << QString::fromLatin1(OnlTree::labelText(Onl::methodRec(pool->rootChild(i))->name));
    return l;
}

QStringList ComboTexts(const QComboBox* box)
{
    QStringList l;
    for (int i = 0; i < box->count(); ++i)
        l << box->itemText(i);
    return l;
}

QString SequenceMethod(int row)
{
    auto method = std::make_shared<QString>();
    OnCore([method, row] {
        StimPool* pool = StimPool::current.data();
        if (TreeNode seq = pool ? pool->rootChild(row + 1) : nullptr) {
            const auto* s = static_cast<const Stim::SequenceRec*>(seq);
            *method = QString::fromLatin1(s->analysisMethod, int(qstrnlen(s->analysisMethod, 32)));
        }
    });
    return *method;
}

}  // namespace

// The editor opened from the Control window: its analysis page lists the analysis pool's
// methods; the user picks one for the first sequence, which then names it, and the list shows
// each sequence's own method as the user moves between sequences.
TEST(StimEditorRun, DISABLED_AnalysisMethodList)
{
    const QString dir = Env("QG_STIMEDIT_DIR");
    RunProgram([dir] {
        StimEdit* editor = StartAndOpenEditor(dir + "/Methods.dat");
        ASSERT_NE(editor, nullptr);
        const StimEditForm& f = editor->form();
        if (PoolNames().size() < 2)
            QTest::mouseClick(f.StimEdit_AddSequence, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return PoolNames().size() >= 2 && RowTexts(f.sequenceView) == PoolNames(); }));
        QTest::mouseClick(f.analysisBtn, Qt::LeftButton);
        ListBox* methods = f.stAnalysisMethod;
        ASSERT_TRUE(WaitFor([&] { return methods->isVisible(); })) << "no analysis page";
        ASSERT_FALSE(AnalysisMethodNames().isEmpty()) << "no analysis method in the pool";
        EXPECT_EQ(ComboTexts(methods), AnalysisMethodNames());
        // A method added in the analysis editor, opened from the Windows menu, joins the list.
        OnlEdit* analysis = OpenAnalysisEditor();
        ASSERT_NE(analysis, nullptr);
        const int before = AnalysisMethodNames().size();
        QTest::mouseClick(analysis->form().OnlEdit_AddMethod, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return AnalysisMethodNames().size() == before + 1; })) << "no method added";
        const QStringList names = AnalysisMethodNames();
        EXPECT_TRUE(WaitFor([&] { return ComboTexts(methods) == names; }))
            << ComboTexts(methods).join('|').toStdString() << " against " << names.join('|').toStdString();
        editor->showFront();

        // The first sequence gets the second method, chosen with the keyboard; the second
        // sequence keeps its own.
        ClickRow(f.sequenceView, 0);
        ASSERT_TRUE(WaitFor([&] { return f.sequenceView->currentIndex().row() == 0; }));
        const QString second = SequenceMethod(1);
        ASSERT_TRUE(ActivateAsUser(editor));
        methods->setFocus();
        while (methods->currentIndex() < 1)
            QTest::keyClick(methods, Qt::Key_Down);
        EXPECT_EQ(methods->currentText(), names[1]);
        // The edit reaches the pool as the editor loses the focus.
        QWidget* control = Window("Control");
        ASSERT_TRUE(ActivateAsUser(control));
        ASSERT_TRUE(WaitFor([editor] { return !editor->isActiveWindow(); }));
        EXPECT_TRUE(WaitFor([&] { return SequenceMethod(0) == names[1]; }))
            << "the sequence names \"" << SequenceMethod(0).toStdString() << "\", the selector ran "
            << editor->slotRuns().value("stAnalysisChanged") << " times";
        ASSERT_TRUE(ActivateAsUser(editor));
        ClickRow(f.sequenceView, 1);
        ASSERT_TRUE(WaitFor([&] { return f.sequenceView->currentIndex().row() == 1; }));
        EXPECT_EQ(SequenceMethod(1), second);
        EXPECT_TRUE(WaitFor([&] { return methods->currentIndex() == methods->findText(second, Qt::MatchFixedString); }));
        ClickRow(f.sequenceView, 0);
        EXPECT_TRUE(WaitFor([&] { return methods->currentText() == names[1]; })) << "the list does not show the sequence's method";
        // "Clear" takes the method away: the list shows no entry, and the sequence names none
        // once the edit reaches the pool.
        QTest::mouseClick(f.stAnalysisMethodClear, Qt::LeftButton);
        EXPECT_EQ(methods->currentIndex(), -1) << methods->currentText().toStdString();
        ASSERT_TRUE(ActivateAsUser(control));
        ASSERT_TRUE(WaitFor([editor] { return !editor->isActiveWindow(); }));
        EXPECT_TRUE(WaitFor([] { return SequenceMethod(0).isEmpty(); }))
            << "the sequence still names \"" << SequenceMethod(0).toStdString() << "\"";
        ASSERT_TRUE(ActivateAsUser(editor));
        if (!Env("QG_STIMEDIT_PICTURE").isEmpty())
            editor->grab().save(dir + "/analysis.png");
        TakeBox(dir, QStringLiteral("The Stimulus-Pool was modified"), "asked", QStringLiteral("Save"), false);
        TakeBox(dir, QStringLiteral("The Analysis-Pool was modified"), "askedAnalysis", QStringLiteral("Save"), false);
    });
}

TEST(StimEditorProgram, AnalysisMethodListHoldsThePoolsMethodsAndNamesTheChosenOne)
{
    ChildLife fresh("QG_STIMEDIT_DIR");
    ASSERT_TRUE(fresh.valid());
    const QString keep = Env("QG_STIMEDIT_KEEP");   // a folder to keep the editor's picture in
    QProcessEnvironment extra;
    if (!keep.isEmpty()) {
        extra.insert("QG_STIMEDIT_DIR", keep);
        extra.insert("QG_STIMEDIT_PICTURE", "1");
    }
    const Child run = fresh.Run("StimEditorRun.DISABLED_AnalysisMethodList", 60000, extra);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
}

// The oscilloscope's bound cursors in the running program, as a user works with them: a series
// recorded without hardware, the analysis editor's function that measures between the cursors
// selected and its bounds typed (25 % and 75 %), the oscilloscope's cursor button clicked. The
// two lines are drawn where the bounds say, and a drag of the left line with the mouse moves the
// function's left bound, which the editor shows. A right click on a line opens that cursor's own
// menu, not the plot's: its "Info to Notebook" writes the readout to the notebook and its "Set
// Fraction" moves the line. Where the editor cannot give the lines a span (its "No Analysis") the
// cursor button's click leaves a line saying why. The measure pair's chain button links its two
// sliders.
#include "program/tests/EditorRunKit.h"
#include "program/tests/ProgramRunKit.h"

#include "analysis/OnlEdit.h"
#include "analysis/OnlEditForm.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "display/Oscilloscope.h"
#include "display/OscilloscopeForm.h"
#include "graphics/CursorPair.h"
#include "graphics/Cursors.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/Viewport.h"
#include "tools/Notebook.h"
#include "trees/OnlRecords.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/Tree.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace EditorRunKit;

QString CursorDir() { return Env("QG_CURSOR_DIR"); }
void CursorReport(const QString& key, const QString& value) { AppendReport(CursorDir(), key, value); }
QString Num(double v) { return QString::number(v, 'f', 3); }

// Where a bound's line stands within the plot, 0 at its left edge and 1 at its right.
double PlotFraction(const XBounds* b) { return (b->line.x1() - b->plotRect.left()) / b->plotRect.width(); }

bool NotebookHolds(const QString& text)
{
    Quellograph* p = ProgramStart::program();
    return p && p->notebook() && p->notebook()->toPlainText().contains(text);
}

// A right click on the middle of the line of `bound`, as a hand gives it, and the entry
// `entry` of the menu that opens clicked. The texts of the menu's entries come back joined by "|".
QString RightClickAndChoose(GraphicsWindow* scene, XBounds* bound, const QString& entry)
{
    Viewport* view = scene->view;
    return EditorRunKit::RightClickAndChoose(view, view->mapFromScene(bound->line.pointAt(0.5)), entry);
}

// The cursor button clicked off and on again, as a user asks the lines anew.
void ClickTheCursorsAgain(QToolButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton);
    WaitFor([button] { return !button->isChecked(); });
    QTest::mouseClick(button, Qt::LeftButton);
    WaitFor([button] { return button->isChecked(); });
}

}  // namespace

TEST(BoundCursorsRun, DISABLED_TheBoundsAreDrawnAndDragged)
{
    RunProgram([] {
        StartWithoutHardwareToNewFile(CursorDir() + "/Cursors.dat");
        if (::testing::Test::HasFatalFailure())
            return;
        OnlEdit* editor = OpenAnalysisEditor();
        ASSERT_NE(editor, nullptr);
        OnlEditForm& f = editor->form();

        // A method with a mean between the cursors over the whole trace.
        const QString file = CursorDir() + "/Cursors.onl";
        {
            AnalysisFile methods;
            TreeNode m = methods.method("Bounds", {10});
            AnalysisFile::function(m, 1)->cursorKind = 1;
            methods.graph(m, 0, 1);
            ASSERT_TRUE(methods.save(file));
        }
        LoadAnalysisFile(f.OnlEdit_Load, file);
        ASSERT_TRUE(WaitFor([&] { return RowTexts(f.methList) == QStringList{"Bounds"}; }));
        TreeNode test = StimPool::SequenceByName("Test");
        ASSERT_NE(test, nullptr);
        StimTree::setSequenceMethodName(test, "Bounds");
        Stim::seqRec(test)->sweeps = 1;
        const TreeNode series = RecordDemoSeries("Test");
        ASSERT_NE(series, nullptr);
        const TreeNode trace = Tree::firstChild(Tree::firstChild(series));
        ASSERT_NE(trace, nullptr);
        const double duration = Puls::trace(trace)->DataPoints * Puls::trace(trace)->XInterval;

        // The function selected and its bounds typed.
        QAbstractItemView* functions = f.funcList;
        const QModelIndex row = functions->model()->index(0, 0, functions->rootIndex());
        QTest::mouseClick(functions->viewport(), Qt::LeftButton, Qt::NoModifier, functions->visualRect(row).center());
        ASSERT_TRUE(WaitFor([&] { return f.OnlEdit_LBound->isVisible(); })) << "the function has no bounds";
        TypeAsUser(f.OnlEdit_LBound, "25");
        TypeAsUser(f.OnlEdit_RBound, "75");
        Onl::FunctionRec* F = editor->currentFunction() ? Onl::functionRec(editor->currentFunction()) : nullptr;
        ASSERT_NE(F, nullptr);
        ASSERT_TRUE(WaitFor([F] { return std::fabs(F->leftCursor - 0.25) < 1e-9 && std::fabs(F->rightCursor - 0.75) < 1e-9; }))
            << F->leftCursor << " " << F->rightCursor;

        // The oscilloscope's cursor button.
        ShowTheOscilloscope();
        auto* osci = qobject_cast<Oscilloscope*>(Window("Oscilloscope"));
        ASSERT_NE(osci, nullptr);
        GraphicsWindow* scene = osci->graphicsWindow();
        ASSERT_NE(scene, nullptr);
        QToolButton* button = osci->findChild<QToolButton*>("Oscilloscope_Cursors");
        ASSERT_NE(button, nullptr);
        osci->raise();
        osci->activateWindow();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([scene] { return scene->bounds && scene->bounds->first()->isVisible(); }))
            << "no line after the cursor button";
        auto* left = qobject_cast<XBounds*>(scene->bounds->first());
        auto* right = qobject_cast<XBounds*>(scene->bounds->second());
        ASSERT_TRUE(left && right);
        WaitFor([left] { return std::fabs(left->fraction - 0.25) < 1e-6; });
        CursorReport("shown", QString::number(left->isVisible() && right->isVisible()));
        CursorReport("leftFraction", Num(left->fraction));
        CursorReport("rightFraction", Num(right->fraction));
        CursorReport("leftInPlot", Num(PlotFraction(left)));
        CursorReport("rightInPlot", Num(PlotFraction(right)));
        CursorReport("buttonOn", QString::number(button->isChecked()));
        if (const QString shots = Env("QG_CURSOR_SHOTS"); !shots.isEmpty())
            osci->grab().save(shots + "/bound-cursors.png");

        // The analysis editor's "Cursors" button hides the lines and shows them again, as the
        // oscilloscope's own button does, and that button follows it.
        QTest::mouseClick(f.OnlEdit_Cursor, Qt::LeftButton);
        CursorReport("editorOffHides", QString::number(WaitFor([&] { return !left->isVisible() && !right->isVisible(); })));
        CursorReport("editorOffButton", QString::number(button->isChecked()));
        QTest::mouseClick(f.OnlEdit_Cursor, Qt::LeftButton);
        CursorReport("editorOnShows", QString::number(WaitFor([&] { return left->isVisible() && right->isVisible(); })));
        CursorReport("editorOnButton", QString::number(button->isChecked() && f.OnlEdit_Cursor->isChecked()));
        CursorReport("editorOnLeftInPlot", Num(PlotFraction(left)));

        // The measure pair, first shown: A and B at 10 % and 90 % of the recorded trace (its
        // points times its sample interval), 0.8 of it apart.
        auto* measure = osci->findChild<QToolButton*>("Oscilloscope_Measure");
        ASSERT_NE(measure, nullptr);
        QTest::mouseClick(measure, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([scene] { return scene->caliper && scene->caliper->isShown(); })) << "no measure cursors";
        CursorReport("measureDxOfTrace", Num(scene->caliper->values().first / duration));
        // Its bay's chain button links the two sliders: five steps of slider A to the right, by
        // its arrow key, move slider B as far.
        QPushButton* link = nullptr;
        for (QPushButton* b : osci->findChildren<QPushButton*>(QStringLiteral("CursorBay_Link")))
            link = b->isVisible() ? b : link;
        ASSERT_NE(link, nullptr) << "no chain button on the screen";
        auto* sliderA = link->parentWidget()->findChild<QScrollBar*>(QStringLiteral("CursorBay_SliderA"));
        auto* sliderB = link->parentWidget()->findChild<QScrollBar*>(QStringLiteral("CursorBay_SliderB"));
        ASSERT_TRUE(sliderA && sliderB);
        QTest::mouseClick(link, Qt::LeftButton);
        const int a0 = sliderA->value(), b0 = sliderB->value();
        for (int step = 0; step < 5; ++step)
            QTest::keyClick(sliderA, Qt::Key_Right);
        WaitFor([sliderA, a0] { return sliderA->value() == a0 + 5; }, 5000);
        CursorReport("linkMovedA", QString::number(sliderA->value() - a0));
        CursorReport("linkMovedB", QString::number(sliderB->value() - b0));
        QTest::mouseClick(measure, Qt::LeftButton);
        WaitFor([scene] { return !scene->caliper->isShown(); });
        // The scan pair likewise, on the samples there.
        auto* scan = osci->findChild<QToolButton*>("Oscilloscope_Scanner");
        ASSERT_NE(scan, nullptr);
        QTest::mouseClick(scan, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([scene] { return scene->scanner && scene->scanner->isShown(); })) << "no scan cursors";
        CursorReport("scanDxOfTrace", Num(scene->scanner->values().first / duration));
        QTest::mouseClick(scan, Qt::LeftButton);
        WaitFor([scene] { return !scene->scanner->isShown(); });

        // The left line dragged to 40 % of the plot.
        Viewport* view = scene->view;
        const QPoint from = view->mapFromScene(left->line.pointAt(0.5));
        const QPoint to = view->mapFromScene(
            QPointF(left->plotRect.left() + 0.4 * left->plotRect.width(), left->line.pointAt(0.5).y()));
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, from);
        // The moves carry the held button, as a hand's do.
        for (int k = 1; k <= 8; ++k) {
            const QPoint at = from + (to - from) * k / 8;
            QMouseEvent move(QEvent::MouseMove, at, view->viewport()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(view->viewport(), &move);
        }
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, to);
        WaitFor([F] { return std::fabs(F->leftCursor - 0.25) > 1e-3; });
        CursorReport("draggedFraction", Num(left->fraction));
        CursorReport("functionLeft", Num(F->leftCursor));
        CursorReport("editorLeft", Num(f.OnlEdit_LBound->value()));

        // The right click on the left line: its menu, and the readout written to the notebook.
        const QString readout = left->text;
        CursorReport("menu", RightClickAndChoose(scene, left, "Info to Notebook"));
        CursorReport("readout", readout);
        CursorReport("percentInReadout",
                     QString::number(readout.endsWith(QString::number(left->fraction * 100, 'f', 2) + " %")));
        CursorReport("infoNoted", QString::number(WaitFor([readout] { return NotebookHolds("Left Cursor") && NotebookHolds(readout); })));

        // "Set Fraction" with 30 typed into its dialog.
        new Answerer([](QWidget* w) {
            auto* d = qobject_cast<QInputDialog*>(w);
            if (!d)
                return false;
            CursorReport("fractionTitle", d->windowTitle());
            CursorReport("fractionLabel", d->labelText());
            auto* box = d->findChild<QDoubleSpinBox*>();
            if (!box)
                return false;
            box->selectAll();
            QTest::keyClicks(box, "30");
            QTest::keyClick(box, Qt::Key_Return);
            return true;
        });
        RightClickAndChoose(scene, left, "Set Fraction");
        WaitFor([left] { return std::fabs(left->fraction - 0.30) < 1e-9; });
        CursorReport("setFraction", Num(left->fraction));
        CursorReport("setInPlot", Num(PlotFraction(left)));
        CursorReport("setReadout", left->text);

        // The editor cannot give the lines a span: the button's click says why.
        ListBox* control = f.OnlEdit_OnlineControl;
        int off = -1;
        for (int i = 0; i < control->count(); ++i)
            if (control->itemText(i) == "No Analysis")
                off = i;
        ASSERT_GE(off, 0) << "no \"No Analysis\" in the online control list";
        const int before = control->currentIndex();
        PickInPopup(control, off);
        ASSERT_TRUE(WaitFor([editor] { return editor->onlineControl() == OnlEdit::NoAnalysis; }));
        ClickTheCursorsAgain(button);
        CursorReport("noAnalysisLine",
                     QString::number(WaitFor([] { return ErrorLines().contains("OnlEdit: \"No Analysis\" is selected, no cursors."); })));
        PickInPopup(control, before);
        ASSERT_TRUE(WaitFor([editor] { return editor->onlineControl() != OnlEdit::NoAnalysis; }));
        CursorReport("done", "1");
    });
}

TEST(BoundCursorsProgram, TheBoundCursorsAreDrawnAtTheFunctionsBoundsAndADragMovesThem)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    QProcessEnvironment extra;
    extra.insert("QG_CURSOR_DIR", dir.path());
    extra.insert("QG_CURSOR_SHOTS", Env("QG_CURSOR_SHOTS"));
    const Child run = RunChild("BoundCursorsRun.DISABLED_TheBoundsAreDrawnAndDragged", home.path(), extra, 150000);
    ASSERT_EQ(run.exitCode, 0) << run.output.right(8000).toStdString();
    auto r = ReadReport(dir.path());
    ASSERT_EQ(r["done"], "1") << run.output.right(8000).toStdString();
    EXPECT_EQ(r["shown"], "1");
    EXPECT_EQ(r["buttonOn"], "1");
    EXPECT_EQ(r["editorOffHides"], "1") << "the editor's Cursors button left the lines";
    EXPECT_EQ(r["editorOffButton"], "0");
    EXPECT_EQ(r["editorOnShows"], "1") << "the editor's Cursors button drew no line";
    EXPECT_EQ(r["editorOnButton"], "1");
    EXPECT_NEAR(r["editorOnLeftInPlot"].toDouble(), 0.25, 0.02);
    EXPECT_NEAR(r["measureDxOfTrace"].toDouble(), 0.8, 0.02) << "the measure cursors did not start at 10 % and 90 %";
    EXPECT_EQ(r["linkMovedA"], "5") << "slider A did not take its steps";
    EXPECT_EQ(r["linkMovedB"], r["linkMovedA"]) << "the linked slider B did not move as far as A";
    EXPECT_NEAR(r["scanDxOfTrace"].toDouble(), 0.8, 0.02) << "the scan cursors did not start at 10 % and 90 %";
    EXPECT_EQ(r["leftFraction"], "0.250");
    EXPECT_EQ(r["rightFraction"], "0.750");
    // The whole trace fills the plot: the lines stand at the bounds' fractions of its width.
    EXPECT_NEAR(r["leftInPlot"].toDouble(), 0.25, 0.02);
    EXPECT_NEAR(r["rightInPlot"].toDouble(), 0.75, 0.02);
    EXPECT_NEAR(r["draggedFraction"].toDouble(), 0.40, 0.02);
    EXPECT_EQ(r["functionLeft"], r["draggedFraction"]) << "the function's bound did not follow the drag";
    EXPECT_EQ(r["editorLeft"], r["draggedFraction"]) << "the editor does not show the dragged bound";
    EXPECT_EQ(r["menu"], "Info to Notebook|Set Value|Set Fraction|Reset this Cursor|-|Reset all Cursors")
        << "the right click on the line did not open the cursor's menu";
    EXPECT_TRUE(r["readout"].startsWith("L: ")) << r["readout"].toStdString();
    EXPECT_EQ(r["percentInReadout"], "1") << r["readout"].toStdString();
    EXPECT_EQ(r["infoNoted"], "1") << "no readout in the notebook";
    EXPECT_EQ(r["fractionTitle"], "Fraction");
    EXPECT_EQ(r["fractionLabel"], "Set Fraction [%]:");
    EXPECT_EQ(r["setFraction"], "0.300");
    EXPECT_NEAR(r["setInPlot"].toDouble(), 0.30, 0.02);
    EXPECT_TRUE(r["setReadout"].endsWith("= 30.00 %")) << r["setReadout"].toStdString();
    EXPECT_EQ(r["noAnalysisLine"], "1") << "the refused span said nothing";
}

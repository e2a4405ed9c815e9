// The graph settings window and the marker dialog in the running program, as a user reaches
// them: the analysis editor opened from the Windows menu, an analysis file loaded through its
// Load button, a double click on a graph of its graph list, changes made in the window and
// cancelled (button and Escape) or saved, and an entry's swatch clicked for the marker dialog.
// The graph's record in the edited method and in the pool is checked after each. With
// QG_SCREENS_DIR set, the two windows are also saved as pictures there. The program lives in
// a child process of the test.
#include "program/ProgramStart.h"
#include "program/tests/EditorRunKit.h"
#include "program/tests/ProgramRunKit.h"

#include "analysis/OnlEdit.h"
#include "analysis/OnlEditForm.h"
#include "analysis/OnlEntry.h"
#include "analysis/OnlGraph.h"
#include "analysis/OnlGraphSettings.h"
#include "analysis/OnlMarker.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "program/Quellograph.h"
#include "trees/Bundle.h"
#include "trees/OnlPool.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"
#include "trees/TreeBytes.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using namespace EditorRunKit;

// An analysis file of one method "GS" with "Mean" drawn on graph 1 in the first layout.
void WritePool(const QString& path)
{
    AnalysisFile file;
    Onl::MethodGraph& g = file.graph(file.method("GS", {10}), 0, 1);
    TreeBytes::SetChars(g.header, 32, "Old");
    ASSERT_TRUE(file.save(path));
}

// The next window of `T` that comes up modally gets `act`; `seen` outlives the process.
template <class T> void InWindow(std::function<void(T*)> act, bool* seen)
{
    new Answerer([act, seen](QWidget* w) {
        auto* d = qobject_cast<T*>(w);
        if (!d)
            return false;
        *seen = true;
        // A window on a real screen takes input once it is shown there.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(d));
        act(d);
        return true;
    });
}

void Press(QDialogButtonBox* box, QDialogButtonBox::StandardButton which)
{
    QTest::mouseClick(box->button(which), Qt::LeftButton);
}

// Typed, then left with Tab: Return would press the window's default button, Save. The user
// first clicks into the window, which another window of the program may have taken the
// activation from; the click makes the window system activate it, which the headless
// platform does not do by itself once the activation has gone to no window.
void Type(QLineEdit* edit, const QString& text)
{
    QWidget* window = edit->window();
    EXPECT_TRUE(WaitFor([window, edit] {
        if (!window->isActiveWindow()) {
            window->activateWindow();
            if (!QApplication::activeWindow())
                QApplication::setActiveWindow(window);
        }
        edit->setFocus();
        return edit->hasFocus();
    })) << "the field took no focus";
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Tab);
}

// The pool's copy of the method, as the core keeps it.
const Onl::MethodGraph* PoolGraph(OnlEdit* e)
{
    TreeNode m = e->pool() && e->pool()->rootChildCount() >= 1 ? e->pool()->rootChild(1) : nullptr;
    return m ? &Onl::methodRec(m)->graphs[0] : nullptr;
}

QByteArray Header(const Onl::MethodGraph* g) { return g ? QByteArray(g->header, int(qstrnlen(g->header, 32))) : QByteArray(); }

// The core replaces its pool's records as it takes the editor's work: what the test reads of
// them it reads on the core thread, between two of its events.
template <class F>
auto PoolRead(F read) -> decltype(read())
{
    decltype(read()) value{};
    OnCore([&] { value = read(); });
    return value;
}

QByteArray PoolHeader(OnlEdit* e) { return PoolRead([e] { return Header(PoolGraph(e)); }); }

}  // namespace

TEST(GraphSettingsRun, DISABLED_EditCancelEscapeSaveAndMarker)
{
    const QString dir = Env("QG_GRAPHSET_DIR");
    RunProgram([dir] {
        ASSERT_TRUE(WaitFor([] { return Shown("Startup"); })) << "no hardware dialog";
        StartWithoutHardwareTo(dir + "/Graphs.dat");
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE(WaitFor([] { return Shown("Oscilloscope"); }));
        OnlEdit* editor = OpenAnalysisEditor();
        ASSERT_NE(editor, nullptr);
        OnlEditForm& f = editor->form();

        const QString file = dir + "/Graphs.onl";
        WritePool(file);
        if (::testing::Test::HasFatalFailure())
            return;
        LoadAnalysisFile(f.OnlEdit_Load, file);
        ASSERT_TRUE(WaitFor([&] {
            return editor->currentMethod() && OnlTree::labelText(Onl::methodRec(editor->currentMethod())->name) == "GS";
        }));
        ASSERT_TRUE(WaitFor([&] { return PoolHeader(editor) == "Old"; }));

        // The Graphs tab of the editor, then a double click on "Graph_1".
        QTabWidget* tabs = f.methodEdit;
        const int graphsTab = tabs->indexOf(f.graphPage);
        ASSERT_GE(graphsTab, 0);
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier, tabs->tabBar()->tabRect(graphsTab).center());
        ASSERT_TRUE(WaitFor([&] { return f.graphList->isVisible() && f.graphList->currentRow() == 0; }));
        auto doubleClickGraph = [&] {
            const QPoint at = f.graphList->visualItemRect(f.graphList->item(0)).center();
            // The list takes a double click on the row the press was on.
            QTest::mouseClick(f.graphList->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseDClick(f.graphList->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        };
        Onl::MethodGraph& work = Onl::methodRec(editor->currentMethod())->graphs[0];
        const Onl::MethodGraph before = work;

        // Changes shown at once in the record, then Cancel: every field as it was.
        static bool cancelled = false;
        static QString title;
        static int tab = -1;
        static bool changed = false, inclZeroLocked = false;
        InWindow<OnlGraphSettings>(
            [&work](OnlGraphSettings* s) {
                title = s->windowTitle();
                tab = s->AxisTabs->currentIndex();
                SavePicture("QG_SCREENS_DIR", s, "GraphSettings-Data");
                Type(s->Header, QStringLiteral("Changed"));
                QTest::mouseClick(s->x_Sorted, Qt::LeftButton);
                QTest::mouseClick(s->AxisTabs->tabBar(), Qt::LeftButton, Qt::NoModifier,
                                  s->AxisTabs->tabBar()->tabRect(OnlGraphSettings::XAxisTab).center());
                s->XPage->setCurrentIndex(OnlGraphSettings::PlotPage);
                ClickIndicator(s->xProp.Log10);
                inclZeroLocked = !s->xProp.InclZero->isEnabled();
                s->XPage->setCurrentIndex(OnlGraphSettings::RangePage);
                SavePicture("QG_SCREENS_DIR", s, "GraphSettings-XRange");
                changed = Header(&work) == "Changed" && work.sorted && work.x.plotKind == 1;
                Press(s->buttonBox, QDialogButtonBox::Cancel);
            },
            &cancelled);
        doubleClickGraph();
        ASSERT_TRUE(WaitFor([] { return cancelled; }))
            << "no graph settings window; the graphs' method " << (OnlGraph::instance() ? OnlGraph::instance()->method() : nullptr)
            << ", the editor's " << editor->currentMethod() << ", graph used " << work.enabled;
        EXPECT_EQ(title, QStringLiteral("Modify Graph 1"));
        EXPECT_EQ(tab, int(OnlGraphSettings::DataTab)) << "a double click opens the Data tab";
        EXPECT_TRUE(changed) << "the record did not follow the controls";
        EXPECT_TRUE(inclZeroLocked) << "Log10 left Include Zero enabled";
        EXPECT_EQ(std::memcmp(&work, &before, sizeof before), 0) << "Cancel left changes";

        // Escape runs the Cancel path as well.
        static bool escaped = false;
        InWindow<OnlGraphSettings>(
            [](OnlGraphSettings* s) {
                tab = s->AxisTabs->currentIndex();
                Type(s->Header, QStringLiteral("Escaped"));
                QTest::mouseClick(s->y_HasLabel, Qt::LeftButton);
                QTest::keyClick(s, Qt::Key_Escape);
            },
            &escaped);
        doubleClickGraph();
        ASSERT_TRUE(WaitFor([] { return escaped; }));
        EXPECT_EQ(std::memcmp(&work, &before, sizeof before), 0) << "Escape left changes";
        EXPECT_EQ(PoolHeader(editor), QByteArray("Old"));

        // Save: the method keeps the changes and the pool gets them.
        static bool saved = false;
        InWindow<OnlGraphSettings>(
            [](OnlGraphSettings* s) {
                Type(s->Header, QStringLiteral("Kept"));
                QTest::mouseClick(s->AxisTabs->tabBar(), Qt::LeftButton, Qt::NoModifier,
                                  s->AxisTabs->tabBar()->tabRect(OnlGraphSettings::YAxisTab).center());
                s->YPage->setCurrentIndex(OnlGraphSettings::RangePage);
                s->yProp.ManRange->setChecked(true);
                s->yProp.RangeMin->setValue(-2);
                s->yProp.RangeMax->setValue(3);
                Press(s->buttonBox, QDialogButtonBox::Save);
            },
            &saved);
        doubleClickGraph();
        ASSERT_TRUE(WaitFor([] { return saved; }));
        EXPECT_EQ(Header(&work), QByteArray("Kept"));
        EXPECT_FALSE(work.y.autoRange);
        EXPECT_EQ(work.y.min, -2.0);
        EXPECT_EQ(work.y.max, 3.0);
        EXPECT_EQ(f.grHeader->text(), QStringLiteral("Kept")) << "the graph page shows the old header";
        EXPECT_TRUE(WaitFor([&] { return PoolHeader(editor) == "Kept"; })) << "the pool did not get the method";
        EXPECT_EQ(PoolRead([&] { return PoolGraph(editor) ? PoolGraph(editor)->y.min : 0.0; }), -2.0);

        // The marker dialog from the first entry's swatch: "None" locks the lines on, the colour
        // is chosen by name; Save stores the entry in the method and the pool.
        OnlEntry* row = editor->entry(0);
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(WaitFor([row] { return row->mark->isVisible(); }));
        static bool marked = false, locked = false;
        static QString shownColour;
        InWindow<OnlMarker>(
            [](OnlMarker* m) {
                shownColour = m->colorSelection->currentText();
                SavePicture("QG_SCREENS_DIR", m, "OnlMarker");
                m->markerKind->setCurrentIndex(0);
                locked = m->markConnect->isChecked() && !m->markConnect->isEnabled();
                m->colorSelection->setCurrentIndex(m->colorSelection->findText(QStringLiteral("Red")));
                Press(m->buttonBox, QDialogButtonBox::Save);
            },
            &marked);
        QTest::mouseClick(row->mark, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([] { return marked; })) << "no marker dialog";
        EXPECT_EQ(shownColour, QStringLiteral("Gray")) << "a first entry's colour is 37";
        EXPECT_TRUE(locked);
        const Onl::GraphEntry& entry = work.entries[0];
        EXPECT_EQ(entry.markerKind, 0);
        EXPECT_TRUE(entry.connect);
        EXPECT_EQ(entry.markerColour, 41);
        const auto marker = [&](bool colour) {
            return PoolRead([&] {
                const Onl::MethodGraph* g = PoolGraph(editor);
                return g ? int(colour ? g->entries[0].markerColour : g->entries[0].markerKind) : -1;
            });
        };
        EXPECT_TRUE(WaitFor([&] { return marker(true) == 41; }));
        EXPECT_EQ(marker(false), 0);

        Answer(QStringLiteral("The Analysis-Pool was modified:"), QStringLiteral("Don't Save"));
    });
}

TEST(GraphSettingsProgram, GraphSettingsAndMarkerDialogOpenFromTheEditorAndKeepOnlyWhatIsSaved)
{
    ASSERT_TRUE(ChildLife("QG_GRAPHSET_DIR").Passes("GraphSettingsRun.DISABLED_EditCancelEscapeSaveAndMarker", 150000));
}

// The graph settings window and the marker dialog, run modally on a graph of the editor's
// current method as the editor asks for them; each test acts in the open window once its
// modal loop runs.
#include "analysis/OnlEdit.h"
#include "analysis/OnlEditForm.h"
#include "analysis/OnlEntry.h"
#include "analysis/OnlGraph.h"
#include "analysis/OnlGraphSettings.h"
#include "analysis/OnlMarker.h"

#include "app/ActionPool.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "graphics/AxisItem.h"
#include "graphics/Graph.h"
#include "graphics/Viewport.h"
#include "settings/Settings.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"
#include "trees/TreeBytes.h"

#include <QtCore/QBuffer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace {

// Runs `act` in the next modal window, once its loop runs; `opened` tells whether one came.
void InModal(std::function<void(QWidget*)> act, bool* opened = nullptr)
{
    // The zero timer fires on the next pass of an event loop, so InModal has to be called before
    // the statement that opens the window: that statement blocks in the modal loop, and `act` must
    // end the window for it to return. Variables captured by reference must still be alive at that
    // point.
    QTimer::singleShot(0, [act, opened] {
        QWidget* w = QApplication::activeModalWidget();
        // This is written only when the timer fires. A caller that expects no window therefore has
        // to process events itself before it reads the flag.
        if (opened)
            *opened = w != nullptr;
        if (w)
            act(w);
    });
}

// The box must hold the asked button, as button() gives null for a standard button it lacks.
void Click(QDialogButtonBox* box, QDialogButtonBox::StandardButton which) { box->button(which)->click(); }

// The fixture writes a pool file, opens it in a real editor and draws its graphs into a viewport,
// so a test can compare the method's record, the window's fields and the drawn graph.
class GraphSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        QByteArray table = ";FUNCTIONS, v3  test\n";
        for (const char* key : {"OnlEdit_OnlineControl", "OnlEdit_CoreLoad", "OnlEdit_CoreSaveMethod",
                                "OnlEdit_CoreSwitchMethod", "OnlEdit_CoreUpdateRoot"})
            table += QByteArray("      ") + key + "\n";
        // QBuffer reads straight from `table` without copying it, so the array has to outlive the
        // buffer.
        QBuffer buffer(&table);
        buffer.open(QIODevice::ReadOnly);
        actions.reset(new ActionPool);
        ASSERT_TRUE(actions->readFunctions(buffer));
        // A pool of one method whose graph 1 is used, in the first layout, with one entry.
        const QString path = dir.path() + "/graphs.onl";
        {
            // The inner block ends the writing tree, file closed, before the editor is built on
            // the same path.
            OnlTree tree("Test Writer");
            TreeNode root = tree.newNode(nullptr);
            TreeNode m = tree.newNode(root);
            Tree::setNodeLabel(m, "G");
            tree.newFunction(m, 10);
            // The record is changed in place through this reference, so the changes have to come
            // before save().
            Onl::MethodGraph& g = Onl::methodRec(m)->graphs[0];
            g.enabled = true;
            g.entries[0].active = true;
            Onl::onlRoot(root)->graphLayouts[0] = 1;
            ASSERT_TRUE(tree.save(path));
            tree.closeFile();
        }
        Settings::SetPath(Settings::PathKey::OnlPool, path);
        editor.reset(new OnlEdit(actions.get()));
        graphs.reset(new OnlGraph(actions.get(), editor.get()));
        // Each posted event is recorded for saves() to count. The save event is also handed to the
        // editor here, so that Save in a window really runs the editor's save.
        QObject::connect(actions.get(), &ActionPool::sigPostEvent, [this](const QByteArray& text) {
            posted << text;
            if (text.startsWith("OnlEdit_CoreSaveMethod"))
                editor->coreSaveMethod(text);
        });
        editor->initGUI();
        // Work that initGUI() left in the event queue runs here, before the current method is
        // looked at.
        QCoreApplication::processEvents();
        ASSERT_NE(editor->currentMethod(), nullptr);
        ASSERT_TRUE(graph().enabled);
        view.reset(new Viewport(nullptr, 0, false));
        graphs->addGraph(view.get());
        ASSERT_NE(OnlGraph::coreGraph(0), nullptr);
    }
    void TearDown() override
    {
        // The graphs go first because they were given raw pointers to both the viewport and the
        // editor. The action pool outlives all three and goes with the fixture's members.
        graphs.reset();
        view.reset();
        editor.reset();
        // The path is a process-wide setting, and the folder it points into is removed with the
        // fixture.
        Settings::SetPath(Settings::PathKey::OnlPool, QString());
    }
    // The record is looked up anew through the editor on each call and returned by reference.
    // Tests use it both to prepare settings and to see what a window did to them. Index 0 is the
    // graph titled "Graph 1".
    Onl::MethodGraph& graph() { return Onl::methodRec(editor->currentMethod())->graphs[0]; }
    OnlGraphSettings& window() { return *graphs->settings(); }
    // Events are matched by their beginning, so anything that follows the name in the text does
    // not matter.
    int saves() const
    {
        int n = 0;
        for (const QByteArray& p : posted)
            n += p.startsWith("OnlEdit_CoreSaveMethod");
        return n;
    }

    // Members are destroyed from the last to the first: the folder goes last, and `posted` is
    // still there while the pool that reports into it is destroyed.
    QTemporaryDir dir;
    QList<QByteArray> posted;
    std::unique_ptr<ActionPool> actions;
    std::unique_ptr<OnlEdit> editor;
    std::unique_ptr<OnlGraph> graphs;
    std::unique_ptr<Viewport> view;
};

TEST_F(GraphSettings, TheWindowOpensOnTheTabTheEditorAsksFor)
{
    // A double click in the graph list: the Data tab, titled with the graph's number.
    QListWidget* list = editor->form().graphList;
    // The signal is emitted by hand below and does not move the current row as a real double click
    // would, so the row is set first.
    list->setCurrentRow(0);
    // No tab has index -1, so a window that never opened fails the comparison below.
    int tab = -1;
    QString title;
    InModal([&](QWidget* w) {
        auto* s = qobject_cast<OnlGraphSettings*>(w);
        ASSERT_NE(s, nullptr);
        tab = s->AxisTabs->currentIndex();
        title = s->windowTitle();
        // The X page is left on View on purpose; the check after the second opening relies on it.
        s->XPage->setCurrentIndex(OnlGraphSettings::ViewPage);
        Click(s->buttonBox, QDialogButtonBox::Cancel);
    });
    // The emit returns only after the window has been cancelled, so `tab` and `title` are filled
    // by the next line.
    emit list->itemDoubleClicked(list->item(0));
    EXPECT_EQ(tab, int(OnlGraphSettings::DataTab));
    EXPECT_EQ(title, QStringLiteral("Modify Graph 1"));

    // The Y axis's "Modify" in the graph: the Y tab on its Range page; the X page stays as left.
    int yTab = -1, yPage = -1;
    // Starting from the Plot page shows that the Range page seen later was chosen on opening and
    // was not just left over.
    window().YPage->setCurrentIndex(OnlGraphSettings::PlotPage);
    InModal([&](QWidget*) {
        yTab = window().AxisTabs->currentIndex();
        yPage = window().YPage->currentIndex();
        window().reject();
    });
    emit OnlGraph::coreGraph(0)->yAxis->sigExternEdit(GraphType::Axis::Y);
    EXPECT_EQ(yTab, int(OnlGraphSettings::YAxisTab));
    EXPECT_EQ(yPage, int(OnlGraphSettings::RangePage));
    EXPECT_EQ(window().XPage->currentIndex(), int(OnlGraphSettings::ViewPage));

    // A graph the method does not use opens nothing.
    bool opened = false;
    // Should a window come after all, it is closed, so the test fails on the flag and does not
    // hang.
    InModal([](QWidget* w) { w->close(); }, &opened);
    // editGraph() counts from 0, and SetUp() enabled graph 0 only.
    graphs->editGraph(5);
    // No modal loop has run, so the timer is still waiting. It has to fire here, while `opened` is
    // in scope.
    QCoreApplication::processEvents();
    EXPECT_FALSE(opened);
}

TEST_F(GraphSettings, CancelAndEscapePutEveryFieldBackAndRedrawTheOldSettings)
{
    // The record is copied whole and compared byte by byte below, so a field added to it later is
    // covered as well.
    const Onl::MethodGraph before = graph();
    // Cancel, Escape and the title bar's close take the same way out.
    enum Way { Cancel, Escape, Close };
    for (Way way : {Cancel, Escape, Close}) {
        InModal([&](QWidget*) {
            OnlGraphSettings& s = window();
            s.Header->setText(QStringLiteral("Changed"));
            // setText() does not emit editingFinished, which a user's typing would bring, so it is
            // emitted by hand.
            emit s.Header->editingFinished();
            s.x_Sorted->click();
            s.y_HasLabel->click();
            s.y_Normalize->setCurrentIndex(2);
            s.xProp.Log10->click();
            s.yProp.ManRange->setChecked(true);
            s.yProp.RangeMin->setValue(-7);
            s.yProp.ShowGrid->click();
            // Changes reach the record and the drawn graph at once, while the window is still
            // open. These checks make sure that there is something to put back.
            EXPECT_EQ(QByteArray(graph().header), QByteArray("Changed"));
            EXPECT_EQ(graph().x.plotKind, uint8_t(GraphType::Plot::log10));
            EXPECT_EQ(OnlGraph::coreGraph(0)->xAxis->plot(), GraphType::Plot::log10);
            EXPECT_EQ(graph().y.min, -7.0);
            if (way == Escape)
                QTest::keyClick(&s, Qt::Key_Escape);
            else if (way == Close)
                s.close();
            else
                Click(s.buttonBox, QDialogButtonBox::Cancel);
        });
        graphs->editGraph(0);
        // Each pass starts from the record the previous one restored, so one failing way can also
        // make the following ways fail.
        EXPECT_EQ(std::memcmp(&graph(), &before, sizeof before), 0) << "way " << way;
        EXPECT_EQ(OnlGraph::coreGraph(0)->xAxis->plot(), GraphType::Plot::linear);
        EXPECT_FALSE(window().isVisible());
    }
    // The count covers all three passes: leaving without Save must not post a save event.
    EXPECT_EQ(saves(), 0);

    // Save keeps the changes and stores the method.
    InModal([&](QWidget*) {
        window().x_Sorted->click();
        Click(window().buttonBox, QDialogButtonBox::Save);
    });
    graphs->editGraph(0);
    EXPECT_TRUE(graph().sorted);
    EXPECT_EQ(saves(), 1);
}

// Each case switches "include zero" on and off again in one window: 2..5 becomes 0..5 and returns
// to 2..5, -5..-2 becomes -5..0, and -1..3 already spans zero and stays.
TEST_F(GraphSettings, IncludeZeroExtendsTheRangeAndGoesBack)
{
    struct Case {
        double min, max;
        double onMin, onMax;
    };
    for (const Case& c : {Case{2, 5, 0, 5}, Case{-5, -2, -5, 0}, Case{-1, 3, -1, 3}}) {
        // Base and current range are set alike, so the range that comes back after the second
        // click is known.
        graph().y.curMin = graph().y.min = c.min;
        graph().y.curMax = graph().y.max = c.max;
        double on[2] = {}, shown[2] = {}, off[2] = {};
        InModal([&](QWidget*) {
            AxProp& y = window().yProp;
            ASSERT_TRUE(y.InclZero->isEnabled());
            y.InclZero->click();
            on[0] = graph().y.curMin;
            on[1] = graph().y.curMax;
            shown[0] = y.RangeMin->value();
            shown[1] = y.RangeMax->value();
            y.InclZero->click();
            off[0] = graph().y.curMin;
            off[1] = graph().y.curMax;
            Click(window().buttonBox, QDialogButtonBox::Save);
        });
        graphs->editGraph(0);
        EXPECT_EQ(on[0], c.onMin) << c.min;
        EXPECT_EQ(on[1], c.onMax) << c.min;
        EXPECT_EQ(shown[0], c.onMin) << c.min;
        EXPECT_EQ(shown[1], c.onMax) << c.min;
        EXPECT_EQ(off[0], c.min) << c.min;
        EXPECT_EQ(off[1], c.max) << c.min;
    }
}

// Include-zero is offered only when the axis is both linear and automatic, centring only when the
// range is manual. The test walks one window through these states in turn.
TEST_F(GraphSettings, PlotsAndManualRangeLockIncludeZeroAndCentring)
{
    // Only the base range is set here. The 3 and 9 that later appear in the boxes, and the 3 in
    // curMin, must therefore come from it.
    graph().x.min = 3;
    graph().x.max = 9;
    InModal([&](QWidget*) {
        OnlGraphSettings& s = window();
        AxProp& x = s.xProp;
        EXPECT_FALSE(s.x_Centered->isEnabled());
        x.Log10->click();
        EXPECT_FALSE(x.InclZero->isEnabled());
        x.Linear->click();
        EXPECT_TRUE(x.InclZero->isEnabled()) << "automatic and linear";

        // Manual: the base range in the boxes, centring offered, include-zero locked.
        x.ManRange->setChecked(true);
        EXPECT_FALSE(graph().x.autoRange);
        EXPECT_EQ(x.RangeMin->value(), 3.0);
        EXPECT_EQ(x.RangeMax->value(), 9.0);
        EXPECT_EQ(graph().x.curMin, 3.0);
        EXPECT_TRUE(s.x_Centered->isEnabled());
        EXPECT_FALSE(x.InclZero->isEnabled());
        s.x_Centered->click();
        EXPECT_TRUE(graph().x.centered);
        // Going to the logarithmic plot and back must not free include-zero while the range is
        // still manual.
        x.Log10->click();
        x.Linear->click();
        EXPECT_FALSE(x.InclZero->isEnabled()) << "linear but manual";

        // Automatic again: the boxes show what the graph shows (it holds no data yet), centring
        // is cleared.
        const Graph* drawn = OnlGraph::coreGraph(0);
        ASSERT_FALSE(drawn->dataRange().isValid());
        // The range is copied before the switch to automatic, so a redraw caused by the switch
        // cannot alter the expected values.
        const worldRange shown = drawn->range;
        x.ManRange->setChecked(false);
        EXPECT_TRUE(graph().x.autoRange);
        EXPECT_FALSE(graph().x.centered);
        EXPECT_FALSE(s.x_Centered->isChecked());
        EXPECT_FALSE(s.x_Centered->isEnabled());
        EXPECT_EQ(x.RangeMin->value(), shown.xMin);
        EXPECT_EQ(x.RangeMax->value(), shown.xMax);
        Click(s.buttonBox, QDialogButtonBox::Save);
    });
    graphs->editGraph(0);
    EXPECT_EQ(graph().x.min, 3.0) << "the base range survives";
}

TEST_F(GraphSettings, TheMarkerDialogShowsAndStoresAnEntry)
{
    // The first three values go into the record, the others are what the dialog shows and what
    // Save leaves there. Colour 20 shows as "Navy" and comes back as 36, while 41 and 51 keep
    // their numbers. Size 15 comes back as 10 and size 1 as 2.
    struct Case {
        int colour, size;
        uint8_t kind;
        QString shown;
        int stored, storedSize;
    };
    OnlMarker& m = *graphs->marker();
    // One spy counts over the whole test: three saves, still three after Escape, then four.
    QSignalSpy redraws(&m, &OnlMarker::sigRedraw);
    for (const Case& c : {Case{20, 5, 5, "Navy", 36, 5}, Case{41, 15, 9, "Red", 41, 10}, Case{51, 1, 1, "Fuchsia", 51, 2}}) {
        Onl::GraphEntry& e = graph().entries[2];
        e.markerColour = c.colour;
        e.markerSize = int16_t(c.size);
        e.markerKind = c.kind;
        QString shown;
        InModal([&](QWidget* w) {
            EXPECT_EQ(w, &m);
            shown = m.colorSelection->currentText();
            // Save is pressed with nothing touched, so a changed number comes from the dialog's
            // own loading and storing.
            Click(m.buttonBox, QDialogButtonBox::Save);
        });
        graphs->editMarker(0, 2);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(e.markerColour, c.stored);
        EXPECT_EQ(e.markerSize, c.storedSize);
        EXPECT_EQ(e.markerKind, c.kind);
    }
    ASSERT_EQ(redraws.count(), 3);
    // The signal carries the graph and the entry, both counted from 0, as passed to editMarker().
    EXPECT_EQ(redraws.last(), (QVariantList{0, 2}));

    // "None" locks "Connect Data Points" on; "Dot" frees it and keeps it on. Escape is Cancel.
    Onl::GraphEntry& e = graph().entries[1];
    // Connecting starts switched off, so the checked box below can only come from choosing "None".
    e.connect = false;
    e.markerKind = 3;
    const Onl::GraphEntry before = e;
    InModal([&](QWidget*) {
        m.markerKind->setCurrentIndex(0);
        EXPECT_TRUE(m.markConnect->isChecked());
        EXPECT_FALSE(m.markConnect->isEnabled());
        m.markerKind->setCurrentIndex(1);
        EXPECT_TRUE(m.markConnect->isChecked());
        EXPECT_TRUE(m.markConnect->isEnabled());
        // The colour is changed too, so Escape has more than the marker kind to undo.
        m.colorSelection->setCurrentIndex(3);
        QTest::keyClick(&m, Qt::Key_Escape);
    });
    graphs->editMarker(0, 1);
    EXPECT_EQ(std::memcmp(&e, &before, sizeof e), 0);
    EXPECT_EQ(redraws.count(), 3);

    // An entry row's swatch in the editor runs the dialog on the current graph.
    editor->form().graphList->setCurrentRow(0);
    InModal([&](QWidget*) {
        m.markerKind->setCurrentIndex(0);
        Click(m.buttonBox, QDialogButtonBox::Save);
    });
    emit editor->entry(1)->sigEditMarker();
    // `e` is entry 1 of the same graph, the one whose swatch was used, so it shows what was
    // stored. "None" is kind 0, and the connection it forces on is stored with it.
    EXPECT_EQ(e.markerKind, 0);
    EXPECT_TRUE(e.connect);
    EXPECT_EQ(redraws.count(), 4);
}

}  // namespace

// The graph: stand-off, automatic ranges, the clip, the readout, entries and the core's
// plain functions.
#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>
#include <cmath>
#include <limits>

#include "GraphicsTestSupport.h"
#include "base/Decode.h"
#include "graphics/AxisItem.h"
#include "graphics/DataItem.h"
#include "graphics/Graph.h"
#include "graphics/GraphLayer.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/TextItem.h"
#include "graphics/TraceColor.h"
#include "graphics/Viewport.h"

namespace {

using GraphType::Axis;
using GraphType::Form;
using GraphType::Plot;

// Processes events until the condition holds, up to a generous deadline.
bool waitFor(const std::function<bool()>& done, int ms = 15000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        // The clock is read only after the condition has failed, so a condition that already holds
        // returns true even with a deadline of zero.
        if (t.elapsed() > ms)
            return false;
        // Events must run between checks, because much of what the tests wait for is delivered to
        // this thread through its event loop.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A graph on a shown view of 500 by 320 pixels. The host is shown and its events run before the
// Graph is built, so the constructor meets a view that already has its final size. The colours
// come first, since the graph takes its colours from them.
struct GraphFixture {
    explicit GraphFixture(int id = 2)
    {
        TraceColor::create(1.0);
        host.resize(500, 320);
        auto* layout = new QVBoxLayout(&host);
        // Without margins here and without a frame on the view, the view fills the whole host.
        layout->setContentsMargins(0, 0, 0, 0);
        view = new Viewport(&host, static_cast<uint16_t>(id), true);
        view->setFrameShape(QFrame::NoFrame);
        layout->addWidget(view);
        host.show();
        QCoreApplication::processEvents();
        graph = new Graph(view, id);
    }
    // The graph goes first, while its view and the colours still exist. The host is a member and
    // is destroyed after this body, taking the view with it as its child.
    ~GraphFixture()
    {
        delete graph;
        TraceColor::destroy();
    }
    QWidget host;
    Viewport* view;
    // Turns null when the graph is deleted elsewhere, as the kill test does; the delete in the
    // destructor then has nothing to do.
    QPointer<Graph> graph;
};

// Formats a range with the default short number format. Comparing two of these strings ignores
// tiny rounding differences and shows all four limits when a test fails.
std::string text(const worldRange& r)
{
    return QStringLiteral("%1..%2 x %3..%4").arg(r.xMin).arg(r.xMax).arg(r.yMin).arg(r.yMax).toStdString();
}

TEST(GraphTest, StandOffWidensOnlyAutomaticLinearAxes)
{
    // The stand-off is 2 per cent of the span at each end: x from 0 to 100 becomes -2 to 102, y
    // from 0 to 10 becomes -0.2 to 10.2. It needs its flag set, an automatic axis and a linear
    // scale; rows two to five each take away one of these conditions and the limit concerned stays
    // put.
    const struct {
        Plot xPlot;
        bool xAuto;
        bool standOffX, standOffY;
        double x0, x1, y0, y1;
    } cases[] = {
        {Plot::linear, true, true, true, -2, 102, -0.2, 10.2},
        {Plot::linear, true, false, true, 0, 100, -0.2, 10.2},
        {Plot::linear, true, true, false, -2, 102, 0, 10},
        {Plot::linear, false, true, true, 0, 100, -0.2, 10.2},
        {Plot::log10, true, true, true, 0, 100, -0.2, 10.2},
    };
    for (const auto& c : cases) {
        GraphFixture f;
        // The last argument picks the axis, false for x and true for y. Only x is configured here,
        // so y keeps its defaults and widens whenever its flag is set.
        f.graph->setAxisSpec(false, false, c.xAuto, c.xPlot, false);
        f.graph->setRange(worldRange(0, 0, 100, 10), c.standOffX, c.standOffY);
        const worldRange& r = f.graph->range;
        EXPECT_NEAR(r.xMin, c.x0, 1e-9) << text(r);
        EXPECT_NEAR(r.xMax, c.x1, 1e-9) << text(r);
        EXPECT_NEAR(r.yMin, c.y0, 1e-9) << text(r);
        EXPECT_NEAR(r.yMax, c.y1, 1e-9) << text(r);
        // The window and the axes follow.
        EXPECT_EQ(f.graph->window->range, r);
        EXPECT_EQ(f.graph->xAxis->range, r);
    }
}

TEST(GraphTest, AutoRangeOfEmptyEntriesFallsBackToTheUnitRange)
{
    GraphFixture f;
    // Both axes are taken off automatic so that no stand-off is added to the limits expected
    // below.
    f.graph->setAxisSpec(false, false, false, Plot::linear, false);
    f.graph->setAxisSpec(false, false, false, Plot::linear, true);
    // Starts away from the unit square, so that the fallback to 0..1 is visible as a change.
    f.graph->setRange(worldRange(5, 5, 50, 50));
    ASSERT_TRUE(f.graph->makeEntry(0));
    {
        LogCapture log;
        // Only Y is asked for, yet with no points at all both axes fall back to 0..1.
        f.graph->autoRange(Axis::Y);
        EXPECT_TRUE(log.lines().contains(QStringLiteral("illegal range passed to Graph!")));
    }
    EXPECT_EQ(text(f.graph->range), text(worldRange(0, 0, 1, 1)));

    // With points the data decide the axis asked for; the other keeps its extent.
    Graph::coreAddJoined(f.graph, 10, 1, 0);
    // The points (10, 1) and (30, 7) now span x 10 to 30 and y 1 to 7, the limits the two calls
    // below must find, one axis at a time.
    Graph::coreAddJoined(f.graph, 30, 7, 0);
    f.graph->setRange(worldRange(0, -5, 100, 5));
    f.graph->autoRange(Axis::Y);
    EXPECT_EQ(text(f.graph->range), text(worldRange(0, 1, 100, 7)));
    f.graph->autoRange(Axis::X);
    EXPECT_EQ(text(f.graph->range), text(worldRange(10, 1, 30, 7)));

    // An axis double click asks for it, with the stand-off of an automatic axis.
    f.graph->setAxisSpec(false, false, true, Plot::linear, false);
    f.graph->xAxis->setInteractive(true);
    // Emitting the signal stands in for the double click and runs the graph's slot at once. The
    // data span 20 in x, 2 per cent of that is 0.4, and the limits become 9.6 and 30.4.
    emit f.graph->xAxis->sigAutoRange(Axis::X);
    EXPECT_NEAR(f.graph->range.xMin, 9.6, 1e-9);
    EXPECT_NEAR(f.graph->range.xMax, 30.4, 1e-9);
}

TEST(GraphTest, HiddenGraphsStoreNothingAndShownOnesTakePointsFromTheCoreThread)
{
    GraphFixture f;
    f.graph->setRange(worldRange(0, 0, 10, 10));
    // Hiding the host hides the graph too. None of the three core calls may then create an entry,
    // which is why all four slots must still be null.
    f.host.hide();
    Graph::coreAddJoined(f.graph, 1, 2, 0);
    Graph::coreAddUnjoined(f.graph, 1, 2, 1);
    const double xs[] = {1, 2, 3}, ys[] = {4, 5, 6};
    Graph::coreSetData(f.graph, 2, xs, ys, 3, true);
    for (int e = 0; e < 4; ++e)
        EXPECT_EQ(f.graph->entry(e), nullptr) << e;

    f.host.show();
    // Creates entry 0 before any data arrive and gives it colour 3. The points added later must
    // leave that colour as it is.
    f.graph->setEntryStyle(3, 1, 5, true, 0);
    ASSERT_NE(f.graph->entry(0), nullptr);
    auto worker = startWorker([&f] {
        Graph::coreAddJoined(f.graph, 1, 2, 0);
        Graph::coreAddJoined(f.graph, 2, 3, 0);
        Graph::coreAddUnjoined(f.graph, 3, 1, 0);
    });
    // Waits with the event loop running, so that a core call that needs the GUI thread can finish
    // while the worker is still inside it.
    ASSERT_TRUE(waitFor([&] { return worker->isFinished(); }));
    const DataPoints& pts = f.graph->entry(0)->points;
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ(pts[0].join, 0);  // the first point of an entry never joins
    EXPECT_EQ(pts[1].join, 1);
    EXPECT_EQ(pts[2].join, 0);
    EXPECT_EQ(f.graph->entry(0)->color, TraceColor::colorOf(3));

    const float fx[] = {0, 1, 2, 3}, fy[] = {1, 1, 2, 2};
    // Entry 1 does not exist yet, because the earlier call for it came while the graph was hidden;
    // setting data creates it.
    Graph::coreSetDataF(f.graph, 1, fx, fy, 4, true);
    ASSERT_NE(f.graph->entry(1), nullptr);
    EXPECT_EQ(f.graph->entry(1)->points.size(), 4u);
    EXPECT_EQ(f.graph->entry(1)->points[3].y, 2);

    // Entry numbers outside -1..3 are refused; null graphs are ignored.
    EXPECT_FALSE(f.graph->makeEntry(4));
    EXPECT_FALSE(f.graph->makeEntry(-2));
    Graph::coreAddJoined(f.graph, 1, 1, 4);
    // Two items, for entries 0 and 1: the refused numbers have left nothing behind in the layer.
    EXPECT_EQ(f.graph->dataLayer->items().size(), 2);
    Graph::coreAddJoined(nullptr, 1, 1, 0);
    Graph::coreSetRange(nullptr, 0, 0, 1, 1);
}

TEST(GraphTest, ReadoutNamesTheGraphAndGivesBothValuesWithTheirUnits)
{
    // The readout counts graphs from one, so id 2 reads as "Graph3".
    GraphFixture f(2);
    QStringList read;
    QObject::connect(f.view, &Viewport::sigViewClick, [&](const QString& t) { read << t; });
    f.graph->setRange(worldRange(0, 0, 100, 10));
    f.graph->setAxisUnit("s", false);
    f.graph->setAxisUnit("mV", true);
    // Builds the wanted text from the same Decode call the reading is compared with, so the test
    // checks how the parts are joined and not how digits are formatted. simplified() folds runs of
    // blanks into one.
    auto expected = [](double x, const char* xu, const QString& y) {
        return (QStringLiteral("Graph3: ") + QString::fromLatin1(Decode::engineering(x, 7, true)) +
                QString::fromLatin1(xu) + QStringLiteral(" , ") + y)
            .simplified();
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    emit f.graph->window->sigClick(QPointF(12.5, 0.25));
    // A click without a usable y value still gives a reading: the word NaN followed directly by
    // the unit.
    emit f.graph->window->sigClick(QPointF(40, nan));
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0], expected(12.5, "s", QString::fromLatin1(Decode::engineering(0.25, 7, true)) + "mV"));
    EXPECT_TRUE(read[0].startsWith(QStringLiteral("Graph3: ")));
    EXPECT_FALSE(read[0].contains(QStringLiteral("  ")));
    EXPECT_EQ(read[1], expected(40, "s", QStringLiteral("NaNmV")));

    // A log10 Y axis turns world y = 2 into 100.
    f.graph->setAxisSpec(false, false, true, Plot::log10, true);
    f.graph->newPlot(Plot::log10, Axis::Y);
    EXPECT_EQ(f.graph->yAxis->yPlot, 1);
    // Entries made after the scale change draw in it as well.
    ASSERT_TRUE(f.graph->makeEntry(3));
    EXPECT_EQ(f.graph->entry(3)->yPlot, 1);
    EXPECT_EQ(f.graph->entry(3)->xPlot, 0);
    // With an empty unit nothing may follow the number.
    f.graph->setAxisUnit(QByteArray(), true);
    // On a log10 axis the world coordinate is the exponent, so y = 2 has to be read as 10 to the
    // power 2.
    emit f.graph->window->sigClick(QPointF(40, 2));
    ASSERT_EQ(read.size(), 3);
    EXPECT_EQ(read[2], expected(40, "s", QString::fromLatin1(Decode::engineering(100, 7, true))));

    // A time axis over less than a minute reads the duration with milliseconds.
    f.graph->setRange(worldRange(0, 0, 30, 10), false, false);
    f.graph->setAxisFormat(Form::time, false);
    emit f.graph->window->sigClick(QPointF(12.25, 2));
    ASSERT_EQ(read.size(), 4);
    // Only the beginning is compared; the y part of the reading is left open.
    EXPECT_TRUE(read[3].startsWith(QStringLiteral("Graph3: ") +
                                   QString::fromLatin1(Decode::duration(12.25, true, true, true, true)).simplified()))
        << read[3].toStdString();

    // Hidden graphs read nothing.
    f.host.hide();
    emit f.graph->window->sigClick(QPointF(1, 1));
    EXPECT_EQ(read.size(), 4);
}

TEST(GraphTest, ClipLeavesRoomForTheWidestLabelAndIsPassedOnOnlyWhenItChanges)
{
    GraphFixture f;
    // Measured with the graph's own font, so the expected margins follow whatever font the machine
    // supplies for it.
    const QFontMetrics fm(f.graph->font);
    const int w = fm.horizontalAdvance(QStringLiteral("-9.79E-32"));
    const int p = f.graph->font.pointSize();
    EXPECT_EQ(p, 10);
    EXPECT_EQ(f.graph->font.family(), QStringLiteral("Helvetica"));
    const QRectF scene = f.graph->window->sceneArea;
    ASSERT_FALSE(scene.isEmpty());
    // The margins are w + 8 on the left, p + 4 on top, w / 2 + 2 on the right and 2p + 10 below.
    // With p = 10 the height shrinks by 14 + 30 = 44; a label 61 pixels wide would take 69 on the
    // left and 32 on the right, as w / 2 is an integer division.
    const QRectF expected(scene.left() + w + 8, scene.top() + p + 4, scene.width() - (w + 8) - (w / 2 + 2),
                          scene.height() - (p + 4) - (2 * p + 10));
    EXPECT_EQ(f.graph->clip, expected);
    EXPECT_EQ(f.graph->window->plotRect, expected);

    int clips = 0;
    QObject::connect(f.graph->window, &GraphicsWindow::sigClip, [&](QRectF) { ++clips; });
    // A new range leaves fonts and scene size as they were, so the same rectangle results and no
    // signal may go out.
    f.graph->setRange(worldRange(0, 0, 5, 5));
    EXPECT_EQ(clips, 0);
}

TEST(GraphTest, AxisProposalsApplyAtOnceOrGoToTheHost)
{
    GraphFixture f;
    // Stand-off is switched off so that the ranges below can be compared as given.
    f.graph->setRange(worldRange(0, 0, 100, 10), false, false);
    std::vector<std::pair<worldRange, int>> asked;
    QObject::connect(f.graph, &Graph::sigGraphRange, [&](worldRange r, int id) { asked.push_back({r, id}); });
    // The flag decides who acts. With false the graph takes the range itself and tells nobody;
    // with true it keeps its own range and emits sigGraphRange with its id, leaving the decision
    // to the receiver.
    emit f.graph->xAxis->sigRange(worldRange(-1, 0, 99, 10), false);
    EXPECT_EQ(text(f.graph->range), text(worldRange(-1, 0, 99, 10)));
    EXPECT_TRUE(asked.empty());
    emit f.graph->xAxis->sigRange(worldRange(5, 0, 50, 10), true);
    EXPECT_EQ(text(f.graph->range), text(worldRange(-1, 0, 99, 10)));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].second, 2);
    // Invalid proposals are ignored.
    emit f.graph->xAxis->sigRange(worldRange(5, 0, 5, 10), false);
    EXPECT_EQ(text(f.graph->range), text(worldRange(-1, 0, 99, 10)));
}

TEST(GraphTest, TitleEntriesTextsAndClear)
{
    GraphFixture f;
    f.graph->setRange(worldRange(0, 0, 10, 10));
    f.graph->setTitle("Peak");
    ASSERT_NE(f.graph->title, nullptr);
    EXPECT_EQ(f.graph->title->text, QStringLiteral("Peak"));
    EXPECT_EQ(f.graph->title->index, 2);
    EXPECT_EQ(f.graph->title->textColor, TraceColor::colorOf(71));
    EXPECT_EQ(f.graph->title->BaseItem::font.letterSpacing(), 3);
    TextItem* first = f.graph->title;
    // A second title must change the text of the existing item and not create another; the saved
    // pointer proves it.
    f.graph->setTitle("Area");
    EXPECT_EQ(f.graph->title, first);
    EXPECT_EQ(first->text, QStringLiteral("Area"));

    // Setting a text is enough to create entry 1, which has not been asked for before.
    f.graph->setEntryText("I max", true, 1);
    f.graph->setEntrySorted(1, true);
    ASSERT_NE(f.graph->entry(1), nullptr);
    EXPECT_TRUE(f.graph->entry(1)->sorted);
    EXPECT_EQ(f.graph->entry(1)->topLeftText, QByteArray("I max"));
    Graph::coreAddJoined(f.graph, 2, 2, 1);
    // Clearing empties the entry and the title but deletes neither, so the pointers taken before
    // stay valid.
    f.graph->clear();
    EXPECT_TRUE(f.graph->entry(1)->points.empty());
    EXPECT_TRUE(first->text.isEmpty());
}

TEST(GraphTest, WithoutAViewTheGraphLogsAndIgnoresEverything)
{
    LogCapture log;
    // The capture is declared first so that it already listens when the constructor logs its
    // message.
    Graph g(nullptr, 0);
    EXPECT_TRUE(log.criticals().contains(QStringLiteral("Graph::Graph: no Viewport available !!")));
    EXPECT_EQ(g.window, nullptr);
    // There is no window to work on, so these calls must return early; reaching the end without a
    // crash is the test.
    g.setRange(worldRange(0, 0, 1, 1));
    g.clear();
    g.update();
    g.setTitle("x");
    EXPECT_FALSE(g.makeEntry(0));
    Graph::coreAddJoined(&g, 1, 1, 0);
}

TEST(GraphTest, KillFromAnotherThreadDeletesOnTheGuiThread)
{
    GraphFixture f;
    Graph* g = f.graph;
    // A direct connection runs kill() on the worker thread itself. The graph belongs to the GUI
    // thread, so its deletion has to be carried over; the wait runs events until the guarded
    // pointer turns null.
    auto worker = startWorker([g] { QMetaObject::invokeMethod(g, "kill", Qt::DirectConnection); });
    ASSERT_TRUE(waitFor([&] { return worker->isFinished() && f.graph.isNull(); }));
}

}  // namespace

// What the user does in a plot and what leaves it: the Alt zoom by wheel and keys, the
// rubber band, clicks, the focus, the context menu, silent mode, the copy and the print.
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinter>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsSceneContextMenuEvent>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QGraphicsSceneWheelEvent>
#include <QtWidgets/QMenu>
#include <cmath>
#include <vector>

#include "GraphicsTestSupport.h"
#include "SceneFixture.h"
#include "graphics/GraphPane.h"
#include "graphics/GridItem.h"
#include "graphics/TraceColor.h"
#include "graphics/VectorItem.h"

namespace {

// TraceColor exists for the whole test body: a test's SceneFixture is a local, so it is gone
// before TearDown destroys the colours.
class Interaction : public ::testing::Test {
protected:
    void SetUp() override { TraceColor::create(1.0); }
    void TearDown() override { TraceColor::destroy(); }
};

// One notch of a usual wheel is a delta of 120, and its sign gives the direction. sendEvent
// delivers before it returns, so the event may live on the stack and the caller can check the
// effect on the next line.
void wheel(GraphicsWindow* w, int delta, Qt::KeyboardModifiers mods)
{
    QGraphicsSceneWheelEvent e(QEvent::GraphicsSceneWheel);
    e.setDelta(delta);
    e.setOrientation(Qt::Vertical);
    e.setModifiers(mods);
    QCoreApplication::sendEvent(w, &e);
}

void key(GraphicsWindow* w, int k, Qt::KeyboardModifiers mods)
{
    QKeyEvent e(QEvent::KeyPress, k, mods);
    QCoreApplication::sendEvent(w, &e);
}

void interactionMouse(GraphicsWindow* w, QEvent::Type type, const QPointF& scenePos)
{
    QGraphicsSceneMouseEvent e(type);
    e.setButton(Qt::LeftButton);
    // buttons() is the state after the event, so it is empty on a release, while button() still
    // names the one that changed.
    e.setButtons(type == QEvent::GraphicsSceneMousePress ? Qt::LeftButton : Qt::NoButton);
    e.setScenePos(scenePos);
    e.setScreenPos(scenePos.toPoint());
    QCoreApplication::sendEvent(w, &e);
}

// A flat trace at y 0 over x 0..100, in the window's slot 0.
VectorItem* flatTrace(GraphicsWindow* w, std::vector<float>& y)
{
    y.assign(101, 0.0f);
    auto* v = new VectorItem(w, VectorItem::Float, 0, 100, y.data(), static_cast<int>(y.size()));
    v->rebuild();
    w->addPoly(v, 0);
    return v;
}

TEST_F(Interaction, AltWheelZoomsUpToTenAndANotchDownResets)
{
    SceneFixture s;
    QSignalSpy zoomed(s.window, &GraphicsWindow::sigZoomed);
    QSignalSpy magnif(s.window, &GraphicsWindow::sigMagnif);

    // A notch up multiplies by 1.8: 1.8, then 3.24, then 5.832. One more would give 10.4976, which
    // is refused as a whole and not cut down to 10.
    const double steps[] = {1.8, 3.24, 5.832};
    for (double expected : steps) {
        wheel(s.window, 120, Qt::AltModifier);
        EXPECT_NEAR(s.window->magX, expected, 1e-12);
        EXPECT_NEAR(s.window->magY, expected, 1e-12);
        EXPECT_NEAR(s.view->transform().m11(), expected, 1e-9);
    }
    EXPECT_EQ(zoomed.count(), 3);
    // The fourth would pass 10.
    wheel(s.window, 120, Qt::AltModifier);
    EXPECT_NEAR(s.window->magX, 5.832, 1e-12);
    EXPECT_EQ(magnif.count(), 3);

    // Alt and Shift together is not the zoom gesture; the wheel without Alt neither.
    wheel(s.window, 120, Qt::AltModifier | Qt::ShiftModifier);
    wheel(s.window, 120, Qt::NoModifier);
    EXPECT_NEAR(s.window->magX, 5.832, 1e-12);

    // A notch down divides by five: from 5.832 that is still a zoom step; the next one
    // would fall below 1 and resets.
    wheel(s.window, -120, Qt::AltModifier);
    EXPECT_NEAR(s.window->magX, 1.1664, 1e-12);
    // Cleared so that the count below belongs to the reset alone.
    zoomed.clear();
    wheel(s.window, -120, Qt::AltModifier);
    // 1.1664 / 5 = 0.23328 is below 1, and the reset sets exactly 1, so no tolerance is needed.
    EXPECT_EQ(s.window->magX, 1);
    EXPECT_EQ(s.window->magY, 1);
    EXPECT_TRUE(s.view->transform().isIdentity());
    ASSERT_EQ(zoomed.count(), 1);
    // The argument of sigZoomed tells the two cases apart: false for a reset, true for a zoom, as
    // in the rubber band test.
    EXPECT_FALSE(zoomed.at(0).at(0).toBool());
    EXPECT_EQ(magnif.last().at(0).toDouble(), 1.0);
}

TEST_F(Interaction, AltPageKeysStepByTwoPercentAndPeriodResets)
{
    SceneFixture s;
    key(s.window, Qt::Key_PageUp, Qt::AltModifier);
    key(s.window, Qt::Key_PageUp, Qt::AltModifier | Qt::ShiftModifier);  // Alt among others is enough
    EXPECT_NEAR(s.window->magX, 1.0404, 1e-12);
    key(s.window, Qt::Key_PageDown, Qt::AltModifier);
    // Down divides by 1.02 and so undoes one step up: 1.0404 / 1.02 = 1.02. Multiplying by 0.98
    // would give 1.019592 and fail.
    EXPECT_NEAR(s.window->magX, 1.02, 1e-12);
    key(s.window, Qt::Key_PageUp, Qt::NoModifier);
    EXPECT_NEAR(s.window->magX, 1.02, 1e-12);
    key(s.window, Qt::Key_Period, Qt::AltModifier);
    EXPECT_EQ(s.window->magX, 1);
    EXPECT_TRUE(s.view->transform().isIdentity());

    // With the wheel zoom off no step happens.
    s.window->setWheelZoom(0);
    key(s.window, Qt::Key_PageUp, Qt::AltModifier);
    EXPECT_EQ(s.window->magX, 1);
}

TEST_F(Interaction, ZoomModesSetDragModeCursorAndTip)
{
    SceneFixture s;
    EXPECT_FALSE(s.window->rubberZoom);
    EXPECT_TRUE(s.window->wheelZoom);
    EXPECT_EQ(s.view->dragMode(), QGraphicsView::NoDrag);

    // The two zooms exclude each other: switching the band on switches the wheel zoom off but
    // keeps its former state in savedWheelZoom.
    s.window->setRubberZoom(true);
    EXPECT_TRUE(s.window->rubberZoom);
    EXPECT_FALSE(s.window->wheelZoom);
    EXPECT_TRUE(s.window->savedWheelZoom);
    EXPECT_EQ(s.view->dragMode(), QGraphicsView::RubberBandDrag);
    EXPECT_EQ(s.view->cursor().shape(), Qt::CrossCursor);
    EXPECT_TRUE(s.view->toolTip().contains(QStringLiteral("Left-click and hold")));

    s.window->setWheelZoom(1);
    EXPECT_FALSE(s.window->rubberZoom);
    EXPECT_EQ(s.view->dragMode(), QGraphicsView::NoDrag);
    EXPECT_TRUE(s.view->toolTip().contains(QStringLiteral("Press Option")));

    // The argument is a number, not a bool: 0 turns the wheel zoom off, 1 turns it on and the band
    // off, and 2 ends with the band on.
    s.window->setWheelZoom(2);
    EXPECT_TRUE(s.window->rubberZoom);
    EXPECT_EQ(s.view->dragMode(), QGraphicsView::RubberBandDrag);

    s.window->setRubberZoom(false);
    s.window->setWheelZoom(0);
    EXPECT_TRUE(s.view->toolTip().isEmpty());
}

TEST_F(Interaction, RubberBandTooSmallIgnoredTooLowPendingLargeOverDataZooms)
{
    SceneFixture s;
    // On the 400 by 200 scene one x unit is 4 pixels and one y unit is 100, which puts the trace
    // at row 100.
    s.window->setWorldRange(worldRange(0, -1, 100, 1));
    std::vector<float> y;
    VectorItem* v = flatTrace(s.window, y);
    s.window->setRubberZoom(true);
    QSignalSpy zoomed(s.window, &GraphicsWindow::sigZoomed);

    // 15 x 10 = 150 square pixels: no request.
    emit s.view->rubberBandChanged(QRect(10, 10, 15, 10), QPointF(10, 10), QPointF(25, 20));
    EXPECT_FALSE(s.window->rubberPending);

    // 30 x 15: a request, but too low to zoom into; it stays pending.
    emit s.view->rubberBandChanged(QRect(10, 10, 30, 15), QPointF(10, 10), QPointF(40, 25));
    EXPECT_TRUE(s.window->rubberPending);
    interactionMouse(s.window, QEvent::GraphicsSceneMouseRelease, QPointF(40, 25));
    // The release does not clear a request it cannot serve: 30 x 15 = 450 square pixels is enough
    // for a request, but 15 rows are too low.
    EXPECT_TRUE(s.window->rubberPending);
    EXPECT_EQ(s.window->range.xMax, 100);

    // A band over empty space: no zoom.
    emit s.view->rubberBandChanged(QRect(100, 10, 100, 40), QPointF(100, 10), QPointF(200, 50));
    interactionMouse(s.window, QEvent::GraphicsSceneMouseRelease, QPointF(200, 50));
    // This band spans rows 10 to 50 and the trace is at row 100. Unlike the low band, the request
    // is dropped here.
    EXPECT_FALSE(s.window->rubberPending);
    EXPECT_EQ(s.window->range.xMax, 100);
    EXPECT_EQ(zoomed.count(), 0);

    // A band across the trace zooms onto the world rectangle under it.
    const QRect band(100, 60, 100, 80);
    // Worked out before the release, because the zoom changes the range that worldToScene depends
    // on. Columns 100 to 200 give x 25 to 50, rows 60 to 140 give y 0.4 to -0.4.
    const QRectF world = s.window->worldToScene().inverted().mapRect(QRectF(band));
    emit s.view->rubberBandChanged(band, QPointF(band.topLeft()), QPointF(band.bottomRight()));
    // The release lies inside the band and not at its corner: the band's rectangle decides the
    // zoom, not the point of release.
    interactionMouse(s.window, QEvent::GraphicsSceneMouseRelease, QPointF(150, 100));
    EXPECT_FALSE(s.window->rubberPending);
    ASSERT_EQ(zoomed.count(), 1);
    EXPECT_TRUE(zoomed.at(0).at(0).toBool());
    EXPECT_DOUBLE_EQ(s.window->range.xMin, world.left());
    EXPECT_DOUBLE_EQ(s.window->range.xMax, world.right());
    // World y grows upwards, but mapRect returns a normalised rectangle, so top() is the smaller
    // y, here -0.4.
    EXPECT_DOUBLE_EQ(s.window->range.yMin, world.top());
    EXPECT_DOUBLE_EQ(s.window->range.yMax, world.bottom());
    EXPECT_NEAR(s.window->range.xMin, 25, 1e-9);
    EXPECT_NEAR(s.window->range.yMax, 0.4, 1e-9);
    // Scene point p goes to (fx (p.x - left), fy (p.y - top)).
    const QPointF g = s.window->growTransform.map(QPointF(150, 100));
    // fx = 400 / 100 = 4 and fy = 200 / 80 = 2.5; the point is 50 right of and 40 below the band's
    // corner, so it goes to (200, 100).
    EXPECT_DOUBLE_EQ(g.x(), 4.0 * 50);
    EXPECT_DOUBLE_EQ(g.y(), 2.5 * 40);
    EXPECT_TRUE(s.window->rubberRect.isNull());
    (void)v;
}

TEST_F(Interaction, ClicksReportWorldPositionsAlsoWhenSilent)
{
    SceneFixture s;
    s.window->setWorldRange(worldRange(0, -1, 100, 1));
    QSignalSpy clicks(s.window, &GraphicsWindow::sigClick);
    QSignalSpy releases(s.window, &GraphicsWindow::sigRelease);
    interactionMouse(s.window, QEvent::GraphicsSceneMousePress, QPointF(200, 50));
    interactionMouse(s.window, QEvent::GraphicsSceneMouseRelease, QPointF(300, 150));
    ASSERT_EQ(clicks.count(), 1);
    // x = 200 / 4 = 50 and y = 1 - 50 / 100 = 0.5.
    EXPECT_EQ(clicks.at(0).at(0).toPointF(), QPointF(50, 0.5));
    ASSERT_EQ(releases.count(), 1);
    EXPECT_EQ(releases.at(0).at(0).toPointF(), QPointF(75, -0.5));

    s.window->setRubberZoom(true);
    s.window->setSilent(true);
    EXPECT_FALSE(s.view->isInteractive());
    // The helper sends the press to the scene itself, so the view's loss of interactivity does not
    // hold it back. The lower left corner maps to (0, -1).
    interactionMouse(s.window, QEvent::GraphicsSceneMousePress, QPointF(0, 200));
    ASSERT_EQ(clicks.count(), 2);
    EXPECT_EQ(clicks.at(1).at(0).toPointF(), QPointF(0, -1));
    // No band and no wheel zoom while silent.
    emit s.view->rubberBandChanged(QRect(10, 10, 100, 100), QPointF(10, 10), QPointF(110, 110));
    EXPECT_FALSE(s.window->rubberPending);
    wheel(s.window, 120, Qt::AltModifier);
    EXPECT_EQ(s.window->magX, 1);

    // Back: the saved modes return.
    s.window->setSilent(false);
    EXPECT_TRUE(s.window->rubberZoom);
    emit s.view->rubberBandChanged(QRect(10, 10, 100, 100), QPointF(10, 10), QPointF(110, 110));
    EXPECT_TRUE(s.window->rubberPending);
}

TEST_F(Interaction, SilentModeReachesEveryVector)
{
    SceneFixture s;
    std::vector<float> y;
    VectorItem* v = flatTrace(s.window, y);
    auto* listed = new VectorItem(s.window, VectorItem::Float, 0, 100, y.data(), static_cast<int>(y.size()));
    // Added by addVect and not by addPoly: silent mode has to reach vectors that came in either
    // way.
    s.window->addVect(listed);
    s.window->setSilent(true);
    EXPECT_TRUE(v->silent);
    EXPECT_TRUE(listed->silent);
    EXPECT_FALSE(v->flags() & QGraphicsItem::ItemIsSelectable);
    s.window->setSilent(false);
    EXPECT_FALSE(v->silent);
    EXPECT_TRUE(v->flags() & QGraphicsItem::ItemIsSelectable);
}

TEST_F(Interaction, SelectingAVectorMovesTheFocusUnlessABandIsPending)
{
    SceneFixture s;
    std::vector<float> y(10, 0.5f);
    auto* a = new VectorItem(s.window, VectorItem::Float, 0, 1, y.data(), 10);
    auto* b = new VectorItem(s.window, VectorItem::Float, 0, 1, y.data(), 10);
    s.window->addPoly(a, 3);
    s.window->addPoly(b, 5);
    ASSERT_EQ(s.window->focus, b);
    QSignalSpy next(s.window, &GraphicsWindow::sigNextFocus);

    // RubberBandDrag makes the view select the items under the band. The pending flag keeps the
    // focus from jumping along, and is set by hand here in place of a real drag.
    s.window->rubberPending = 1;
    a->setSelected(true);
    EXPECT_EQ(s.window->focus, b);
    // Without this the next setSelected(true) would change nothing, and no selection change would
    // reach the window.
    a->setSelected(false);

    s.window->rubberPending = 0;
    a->setSelected(true);
    EXPECT_EQ(s.window->focus, a);
    ASSERT_GE(next.count(), 1);
    EXPECT_EQ(next.last().at(0).toInt(), 3);
}

TEST_F(Interaction, ContextMenuHasCopyPrintUnzoomAndTheGrid)
{
    SceneFixture s;
    ASSERT_TRUE(s.window->menu);
    QList<QAction*> entries = s.window->menu->actions();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries.at(0)->text(), QStringLiteral("&Copy"));
    EXPECT_EQ(entries.at(0)->shortcut(), QKeySequence(QKeySequence::Copy));
    EXPECT_EQ(entries.at(0)->toolTip(), QStringLiteral("Copy the window's contents to the clipboard"));
    EXPECT_EQ(entries.at(1)->text(), QStringLiteral("&Print"));
    EXPECT_EQ(entries.at(1)->toolTip(), QStringLiteral("Print the window's content"));
    EXPECT_EQ(entries.at(2)->text(), QStringLiteral("Unzoom"));
    EXPECT_EQ(entries.at(2)->toolTip(), QStringLiteral("Reset window's zoom status."));
    EXPECT_FALSE(entries.at(2)->isEnabled());
    wheel(s.window, 120, Qt::AltModifier);
    // The list holds the menu's own actions, so it shows the change without being read again;
    // after addGrid it is fetched anew, because a copied list does not grow.
    EXPECT_TRUE(entries.at(2)->isEnabled());
    entries.at(2)->trigger();
    EXPECT_FALSE(entries.at(2)->isEnabled());
    EXPECT_EQ(s.window->magX, 1);

    s.window->addGrid();
    entries = s.window->menu->actions();
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries.at(3)->menu(), s.window->grid->menu());

    // A graph pane hands the scene's menu to its host.
    qRegisterMetaType<QMenu*>("QMenu*");
    GraphPane pane(nullptr);
    QSignalSpy cntxt(&pane, &GraphPane::sigCntxt);
    pane.addGraph(2);
    Viewport* view = pane.views.value(2);
    // Declared after the pane and so destroyed first, while the viewport it was built on still
    // exists.
    GraphicsWindow paneScene(view, 0);
    paneScene.completeLayout();
    emit view->sigViewClicked(2);
    ASSERT_EQ(cntxt.count(), 1);
    EXPECT_EQ(cntxt.at(0).at(0).value<QMenu*>(), paneScene.menu);
    EXPECT_EQ(cntxt.at(0).at(1).toInt(), 2);
}

TEST_F(Interaction, TheMenuMayGoWithItsViewFirst)
{
    QWidget host;
    auto* view = new Viewport(&host, 0, true);
    auto* w = new GraphicsWindow(view, 0);
    w->completeLayout();
    ASSERT_TRUE(w->menu);
    // The menu goes with the view. w->menu has to read as null afterwards, or the window would be
    // left with a dangling pointer when it is deleted.
    delete view;
    EXPECT_FALSE(w->menu);
    delete w;
}

TEST_F(Interaction, ContextEventOpensTheMenuOrGoesToTheVector)
{
    SceneFixture s;
    s.window->setWorldRange(worldRange(0, -1, 100, 1));
    // A V from (0, 0.5) down to (50, -0.5) and up to (100, 0.5): its shape is the triangle.
    std::vector<float> y(101);
    for (int i = 0; i <= 100; ++i)
        y[i] = static_cast<float>(std::fabs(i - 50) / 50.0 - 0.5);
    auto* v = new VectorItem(s.window, VectorItem::Float, 0, 101, y.data(), 101);
    v->rebuild();
    s.window->addPoly(v, 0);
    QSignalSpy vecCntxt(s.window, &GraphicsWindow::sigVecCntxt);

    {
        QGraphicsSceneContextMenuEvent e(QEvent::GraphicsSceneContextMenu);
        // Row 80 is y = 1 - 80 / 100 = 0.2; the line itself is at -0.5 there, so the hit comes
        // from the inside of the triangle.
        e.setScenePos(QPointF(200, 80));  // world (50, 0.2): on the trace's shape
        e.setScreenPos(QPoint(200, 80));
        QCoreApplication::sendEvent(s.window, &e);
    }
    ASSERT_EQ(vecCntxt.count(), 1);
    EXPECT_EQ(vecCntxt.at(0).at(0).value<VectorItem*>(), v);
    EXPECT_FALSE(s.window->menu->isVisible());

    {
        QGraphicsSceneContextMenuEvent e(QEvent::GraphicsSceneContextMenu);
        e.setScenePos(QPointF(200, 20));  // empty space
        e.setScreenPos(QPoint(200, 20));
        QCoreApplication::sendEvent(s.window, &e);
    }
    EXPECT_EQ(vecCntxt.count(), 1);
    // Polled, as the menu need not be visible by the time sendEvent returns.
    EXPECT_TRUE(waitUntil([&] { return s.window->menu->isVisible(); }));
    s.window->menu->close();
}

TEST_F(Interaction, CopyPutsSixTimesThePlotOnTheClipboard)
{
    SceneFixture s(400, 200);
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_TRUE(clipboard);
    clipboard->clear();
    const QSize viewport = s.view->viewport()->size();
    ASSERT_TRUE(s.window->copyImage());
    const QImage image = clipboard->image();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), viewport * 6);
    EXPECT_EQ(s.window->outputMode, 0);
    // The near-white background is copied as white.
    EXPECT_EQ(image.pixelColor(3, 3), QColor(Qt::white));
}

TEST_F(Interaction, CopyOfALargePlotIsCappedAndANullImageNeverReachesTheClipboard)
{
    LogCapture log;
    {
        SceneFixture s(1600, 1000);
        ASSERT_TRUE(s.window->copyImage());
        const QImage image = QGuiApplication::clipboard()->image();
        ASSERT_FALSE(image.isNull());
        // Six times 1600 by 1000 would be 9600 by 6000, or 57.6 million pixels. The result has to
        // stay within the cap yet use more than 95 percent of it, so the scale is lowered just as
        // far as needed.
        EXPECT_LE(double(image.width()) * image.height(), GraphicsWindow::kMaxCopyPixels);
        EXPECT_GT(double(image.width()) * image.height(), GraphicsWindow::kMaxCopyPixels * 0.95);
        const QSize viewport = s.view->viewport()->size();
        EXPECT_NEAR(double(image.width()) / image.height(), double(viewport.width()) / viewport.height(), 0.01);
        // The cap works on the one copy and leaves the configured factor alone.
        EXPECT_EQ(s.window->copyScale, 6);
    }
    // A plot without area has nothing to copy: the clipboard keeps what it had.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    SceneFixture empty(400, 200, false);
    empty.view->resize(0, 0);
    // Without a view copyImage has no area to draw: it returns false, logs an error and does not
    // touch the clipboard.
    empty.window->view = nullptr;
    EXPECT_FALSE(empty.window->copyImage());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    EXPECT_FALSE(LogCapture::errors().isEmpty());
}

TEST_F(Interaction, PrintWritesAPdfAndACancelledDialogPrintsNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("plot.pdf"));
    SceneFixture s;
    s.window->setWorldRange(worldRange(0, -1, 100, 1));
    std::vector<float> y;
    flatTrace(s.window, y);

    // The test sets up the printer itself and calls printFinish directly, which leaves the dialog
    // out. It also owns that printer and has to delete it.
    s.window->printer = new QPrinter(QPrinter::HighResolution);
    s.window->printer->setOutputFormat(QPrinter::PdfFormat);
    s.window->printer->setOutputFileName(file);
    s.window->printFinish();
    delete s.window->printer;
    // Reset by hand, since the pointer would otherwise dangle when print() runs below.
    s.window->printer = nullptr;
    QFile pdf(file);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5).startsWith("%PDF"));
    EXPECT_GT(pdf.size(), 500);
    // A high-resolution page has more dots than the scene has pixels, so the plot is scaled up.
    EXPECT_GT(s.window->printScaleX, 1);

    // The dialog is rejected as soon as it shows: nothing printed, all released.
    bool seen = false;
    // Armed before print(), because print() does not return while the modal dialog is open; the
    // timer fires inside the dialog's own event loop. seen stays false if the modal widget is
    // another one.
    QTimer::singleShot(50, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* d = qobject_cast<QPrintDialog*>(modal)) {
            seen = d->windowTitle() == QStringLiteral("Print Dialog");
            d->reject();
        }
    });
    s.window->print();
    EXPECT_TRUE(seen);
    EXPECT_EQ(s.window->printer, nullptr);
    EXPECT_EQ(s.window->printDialog, nullptr);
    EXPECT_EQ(s.window->outputMode, 0);
}

}  // namespace

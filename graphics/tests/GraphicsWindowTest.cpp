// The plot scene: transforms, layout and growth, the world range, the background picture,
// the vectors, the clears, and the requests made from another thread.
#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <atomic>
#include <cmath>
#include <limits>

#include "cmake/QtTestWait.h"
#include "GraphicsTestSupport.h"
#include "SceneFixture.h"
#include "app/Action.h"
#include "app/LegacyGlue.h"
#include "graphics/GraphLayer.h"
#include "graphics/Viewport.h"
#include "graphics/TraceColor.h"
#include "graphics/VectorItem.h"

namespace {

// Tests GraphicsWindow from its coordinate arithmetic up to calls made on a foreign thread. The
// Scene fixture supplies the trace colours, and most tests then work on a laid-out window of 400
// by 200 pixels. For painted results, trace() makes a horizontal line through the middle of the
// scene and lineColour() reads it back from the background picture. The CrossThread tests run a
// table of requests on a worker and check that nothing happens before the GUI thread handles its
// events.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The colours are created before the test body and destroyed after it, so windows and items that
// are local to a test are gone by then.
class Scene : public ::testing::Test {
protected:
    void SetUp() override { TraceColor::create(1.0); }
    void TearDown() override { TraceColor::destroy(); }
};

TEST_F(Scene, WorldMapsOntoTheSceneWithYUpward)
{
    SceneFixture s;
    ASSERT_EQ(s.window->sceneArea, QRectF(0, 0, 400, 200));
    const QTransform t = s.window->worldToScene();
    // Scene y grows downward and world y upward, so the world origin lies at the bottom left, y =
    // 200, and (1, 1) at the top right.
    EXPECT_EQ(t.map(QPointF(0, 0)), QPointF(0, 200));
    EXPECT_EQ(t.map(QPointF(1, 1)), QPointF(400, 0));

    s.window->setWorldRange(worldRange(5, 0, 1, 2));  // x-min 5, x-max 1
    const QTransform r = s.window->worldToScene();
    // The limits are reversed, but the width counts as |1 - 5| = 4 and the axis starts at 5, so x
    // = 9 reaches the right edge.
    EXPECT_EQ(r.map(QPointF(5, 0)).x(), 0);
    EXPECT_EQ(r.map(QPointF(9, 0)).x(), 400);  // x grows to the right over the span 4
    double dx = 0, dy = 0;
    s.window->resolution(dx, dy);
    // World units per pixel: 4 over 400 pixels across and 2 over 200 pixels down, 0.01 both ways.
    EXPECT_DOUBLE_EQ(dx, 4.0 / 400);
    EXPECT_DOUBLE_EQ(dy, 2.0 / 200);
}

TEST_F(Scene, BeforeTheLayoutTheTransformIsTheIdentity)
{
    // The last argument leaves the layout undone, so the window has no scene area to scale to yet.
    // A range set now is stored, but gives no transform.
    SceneFixture s(400, 200, false);
    s.window->setWorldRange(worldRange(0, 0, 10, 10));
    EXPECT_TRUE(s.window->worldTransform.isIdentity());
    EXPECT_EQ(s.window->range.xMax, 10);
    s.window->completeLayout();
    // The layout starts the scene from the unit square.
    EXPECT_EQ(s.window->worldToScene().map(QPointF(1, 1)), QPointF(400, 0));
    EXPECT_EQ(s.window->background.size(), QSize(400, 200));
    // The layout also creates the background picture, filled with 254 in all three channels. The
    // painting tests compare against this near-white.
    EXPECT_EQ(QColor(s.window->background.pixel(5, 5)), QColor(254, 254, 254));
}

TEST_F(Scene, SetWorldRangeRefusesUnusableRanges)
{
    SceneFixture s;
    QSignalSpy x(s.window, &GraphicsWindow::sigXChanged);
    QSignalSpy r(s.window, &GraphicsWindow::sigRChanged);
    // A copy, because a reference would follow the window's range and the comparison below could
    // never fail.
    const worldRange unit = s.window->range;
    // A span too small to divide by, an infinite one and one that is not a number: all three must
    // leave the range as it is and emit nothing.
    for (const worldRange& bad : {worldRange(0, 0, 1e-40, 1), worldRange(0, 0, kInf, 1), worldRange(0, kNaN, 1, kNaN)})
        s.window->setWorldRange(bad);
    EXPECT_TRUE(s.window->range == unit);
    EXPECT_EQ(r.count(), 0);

    worldRange odd(0, 0, 1, 1);
    odd.xMin = kNaN;  // a usable span around a limit that is not finite
    s.window->setWorldRange(odd);
    // This range is accepted, as the signal shows, but a transform cannot be computed from a NaN
    // limit, so the identity takes its place.
    EXPECT_TRUE(s.window->worldTransform.isIdentity());
    EXPECT_EQ(x.count(), 1);

    // x goes from NaN back to 0 and y gets a new limit, so both signals fire. Later a change in y
    // alone fires only sigRChanged, and an unchanged range fires neither.
    s.window->setWorldRange(worldRange(0, 0, 1, 5));
    EXPECT_EQ(x.count(), 2);
    EXPECT_EQ(r.count(), 2);
    s.window->setWorldRange(worldRange(0, 2, 1, 5));  // y only
    EXPECT_EQ(x.count(), 2);
    EXPECT_EQ(r.count(), 3);
    s.window->setWorldRange(worldRange(0, 2, 1, 5));  // unchanged
    EXPECT_EQ(r.count(), 3);
}

TEST_F(Scene, ClipRectangleAndRangeTransforms)
{
    SceneFixture s;
    QSignalSpy clip(s.window, &GraphicsWindow::sigClip);
    s.window->setClipRect(QRectF(), false);
    EXPECT_EQ(clip.count(), 0);
    // The second argument keeps the change quiet. Giving the same rectangle again without it does
    // emit, so the signal does not depend on the rectangle being new.
    s.window->setClipRect(QRectF(50, 20, 300, 160), true);
    EXPECT_EQ(clip.count(), 0);
    s.window->setClipRect(QRectF(50, 20, 300, 160), false);
    EXPECT_EQ(clip.count(), 1);
    const worldRange unit;
    // The clip rectangle runs from x 50 to 350 and y 20 to 180, so the world origin lands on its
    // lower left corner. With true the whole scene is used instead, and (1, 1) lands on (400, 0).
    EXPECT_EQ(s.window->rangeTransform(unit, false).map(QPointF(0, 0)), QPointF(50, 180));
    EXPECT_EQ(s.window->rangeTransform(unit, true).map(QPointF(1, 1)), QPointF(400, 0));
    // Once a clip rectangle is set, the normal transform fits the world range into it and no
    // longer into the whole scene.
    EXPECT_EQ(s.window->worldToScene().map(QPointF(1, 1)), QPointF(350, 20));
    EXPECT_TRUE(s.window->rangeTransform(worldRange(0, 0, 0, 1), false).isIdentity());
}

// A trace across the scene near world y 0.5 in the unit range, on the middle of a pixel row
// (the trace is drawn antialiased).
VectorItem* trace(GraphicsWindow* w, const QColor& c)
{
    // In a scene 200 pixels high, (1 - 0.4975) * 200 = 100.5, the middle of pixel row 100. A line
    // there is not split between two rows by antialiasing, so its colour can be measured.
    static const double half[3] = {0.4975, 0.4975, 0.4975};
    auto* v = new VectorItem(w, VectorItem::Double, 0, 1.5, half, 3);
    v->setColor(c);
    v->rebuild();
    return v;
}

TEST_F(Scene, WideningGrowsItemsByTheWidthRatio)
{
    SceneFixture s;
    GraphLayer layer(s.window);
    // Sits in a layer and counts how often it is told to grow, while the trace below shows the
    // same growth through its transform.
    auto* item = new ProbeItem(s.window, QRectF());
    layer.addItem(item, -1);
    layer.setWindow(s.window);
    VectorItem* v = trace(s.window, Qt::blue);
    s.window->addPoly(v, 0);
    const QTransform before = v->fullTransform();
    QSignalSpy grow(s.window, &GraphicsWindow::sigGrow);

    s.view->resize(500, 200);
    // The growth follows the resize through the event loop, so the test waits for the signal
    // before it looks at any result.
    QG_TRY_VERIFY(grow.count() == 1, 20000);
    EXPECT_DOUBLE_EQ(s.window->growTransform.m11(), 500.0 / 400);
    EXPECT_DOUBLE_EQ(s.window->growTransform.m22(), 1);
    EXPECT_EQ(item->grows, 1);
    // 500 / 400 = 1.25. The x scale of the trace is multiplied by this ratio; the height has not
    // changed, so the y factor is 1.
    EXPECT_DOUBLE_EQ(v->fullTransform().m11(), before.m11() * 1.25);
    EXPECT_EQ(s.window->sceneArea, QRectF(0, 0, 500, 200));
    EXPECT_EQ(s.window->background.size(), QSize(500, 200));
    // The world range still fills the scene.
    EXPECT_EQ(s.window->worldToScene().map(QPointF(1, 1)), QPointF(500, 0));
}

// The darkest pixel of column 200 around row 100, where the test traces run.
QColor lineColour(const QImage& img)
{
    // Starts at pure white, 255, so even the empty background of 254 counts as darker and is
    // returned when there is no line. Scanning nine rows allows for a line slightly off row 100.
    QColor darkest(Qt::white);
    for (int y = 96; y <= 104; ++y) {
        const QColor c(img.pixel(200, y));
        if (qGray(c.rgb()) < qGray(darkest.rgb()))
            darkest = c;
    }
    return darkest;
}

TEST_F(Scene, VectorMapSlots)
{
    SceneFixture s;
    QSignalSpy focus(s.window, &GraphicsWindow::sigNextFocus);
    QSignalSpy cleared(s.window, &GraphicsWindow::sigClearFocus);
    // A guarded pointer, so that the test can see the window delete this vector when its slot is
    // given to another.
    QPointer<VectorItem> first = trace(s.window, Qt::red);
    s.window->addPoly(first, 7);
    EXPECT_EQ(first->index, 7);
    EXPECT_EQ(s.window->vectorAt(7), first.data());
    EXPECT_EQ(focus.count(), 1);
    auto* second = trace(s.window, Qt::blue);
    // A slot from 0 up holds one vector. Storing a second one deletes the first, and as that one
    // had the focus the focus is cleared too.
    s.window->addPoly(second, 7);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(cleared.count(), 1);  // the replaced vector had the focus
    EXPECT_EQ(s.window->vectorMap.count(7), 1);
    // Adding the same vector again must not run into the replacement above, which would delete the
    // very item being stored.
    s.window->addPoly(second, 7);  // already stored under its key: kept
    EXPECT_EQ(s.window->vectorInSlot(7), second);

    s.window->addPoly(trace(s.window, Qt::red), -1);
    // Key -1 stands for vectors without a slot, so several may share it and none replaces another.
    s.window->addPoly(trace(s.window, Qt::red), -1);
    EXPECT_EQ(s.window->vectorMap.count(-1), 2);
    VectorItem* stray = trace(s.window, Qt::red);
    s.window->addPoly(stray, 512);
    // 512 and -2 are refused and the map stays at three. A refused vector is not taken over
    // either, so the test has to delete it.
    s.window->addPoly(stray, -2);
    EXPECT_EQ(s.window->vectorMap.size(), 3);
    delete stray;

    s.window->focusSlot(7);
    EXPECT_EQ(s.window->focus, second);
    s.window->remPoly(7);
    EXPECT_EQ(s.window->focus, nullptr);
    EXPECT_EQ(cleared.count(), 2);
    // Must not be read as "remove everything under -1"; both vectors without a slot stay.
    s.window->remPoly(-1);  // the -1 key is no slot
    EXPECT_EQ(s.window->vectorMap.count(-1), 2);
}

TEST_F(Scene, GreyingNeedsOverlayPaintingAndUsesTheFadedSlotColour)
{
    SceneFixture s;
    auto* v = trace(s.window, Qt::black);
    s.window->addPoly(v, 2);
    // The colour before any greying. The first greyPoly() call must leave it unchanged because
    // overlay painting is still off.
    const QColor blank = lineColour(s.window->background);
    s.window->greyPoly(v, 2);
    EXPECT_EQ(lineColour(s.window->background), blank);
    s.window->setOverlayPainting(true);
    s.window->greyPoly(v, 2);
    const QColor got = lineColour(s.window->background);
    const QColor want = TraceColor::greyColorOf(2);
    // A tolerance of two steps per channel absorbs the rounding of antialiasing and blending.
    EXPECT_LE(std::abs(got.red() - want.red()), 2);
    EXPECT_LE(std::abs(got.green() - want.green()), 2);
    EXPECT_LE(std::abs(got.blue() - want.blue()), 2);

    // A vector without a slot is greyed in its own colour, without an illegal-index line.
    LogCapture log;
    // Removes the line greyed above; the new one runs along the same row and would otherwise be
    // mixed with it.
    s.window->clearBackground();
    auto* loose = trace(s.window, QColor(0, 0, 255));
    s.window->addPoly(loose, -1);
    s.window->greyPoly(loose, -1);
    const QColor blue = lineColour(s.window->background);
    // The colour is painted at reduced strength over the near-white background: 0.6 * 254 is about
    // 152 of red, while blue stays close to 255.
    EXPECT_NEAR(blue.red(), 153, 2);
    EXPECT_NEAR(blue.blue(), 255, 2);
    EXPECT_TRUE(log.criticals().isEmpty());
}

TEST_F(Scene, ClearsKeepWhatTheyShould)
{
    SceneFixture s;
    s.window->setOverlayPainting(true);
    // Puts one item into each of the four places the clears treat differently: the slots, the
    // loose vectors, the primitive layer and the marker layer. counts() reports them in this
    // order.
    auto fill = [&] {
        s.window->addPoly(trace(s.window, Qt::black), 1);
        s.window->addVect(trace(s.window, Qt::black));
        s.window->ensureLayer(s.window->primLayer)->addItem(new ProbeItem(s.window, QRectF(0, 0, 5, 5)), -1);
        s.window->ensureLayer(s.window->markerLayer)->addItem(new ProbeItem(s.window, QRectF(0, 0, 5, 5)), -1);
    };
    auto counts = [&] {
        return std::make_tuple(s.window->vectorMap.size(), s.window->vectList.size(),
                               s.window->primLayer->items().size(), s.window->markerLayer->items().size());
    };
    fill();
    // Clearing data takes both kinds of vectors and the markers but leaves the primitives.
    s.window->clearData(false);
    EXPECT_EQ(counts(), std::make_tuple(0, 0, 1, 0));
    fill();
    // The primitive left over from the first round and the one just added both go, while vectors
    // and markers stay.
    s.window->clearPrim();
    EXPECT_EQ(counts(), std::make_tuple(1, 1, 0, 1));
    s.window->clear();
    EXPECT_EQ(counts(), std::make_tuple(0, 0, 0, 0));

    // Greying clears paint the present traces, not the next ones.
    const QColor blank = lineColour(s.window->background);
    fill();
    s.window->clearData(true);
    EXPECT_EQ(counts(), std::make_tuple(0, 0, 1, 0));
    const QColor greyed = lineColour(s.window->background);
    EXPECT_NE(greyed, blank);
    auto* next = trace(s.window, Qt::red);
    s.window->addPoly(next, 1);
    // Runs anything still queued. A greying that arrived late would paint the new trace into the
    // background and change the colour checked below.
    QCoreApplication::processEvents();
    EXPECT_EQ(s.window->vectorInSlot(1), next);
    EXPECT_EQ(lineColour(s.window->background), greyed);
}

// ---- requests from another thread

enum class Delivery { Queued, Blocking };

// One row of the table: a request, the way it is delivered and a test for its effect. done must be
// false on the prepared scene, or the row would prove nothing.
struct CrossCase {
    const char* what;
    Delivery delivery;
    std::function<void(GraphicsWindow*, VectorItem*)> call;  // runs on the worker
    std::function<bool(GraphicsWindow*)> done;                // the effect, checked anywhere
};

// GoogleTest calls this to show the parameter in its output; the name says more than the raw bytes
// of the struct.
void PrintTo(const CrossCase& c, std::ostream* os) { *os << c.what; }

class CrossThread : public Scene, public ::testing::WithParamInterface<CrossCase> {};

TEST_P(CrossThread, ArrivesOnTheGuiThreadAsTheTableSays)
{
    const CrossCase& c = GetParam();
    SceneFixture s;
    s.window->setOverlayPainting(true);
    // The scene starts with three items: a vector in slot 4, a vector without a slot and a
    // primitive. The conditions in the table build on these numbers; attaching one more item, for
    // example, makes four.
    s.window->addPoly(trace(s.window, Qt::black), 4);
    s.window->addVect(trace(s.window, Qt::black));
    s.window->ensureLayer(s.window->primLayer)->addItem(new ProbeItem(s.window, QRectF(0, 0, 5, 5)), -1);
    s.window->background.setPixel(1, 1, qRgb(1, 2, 3));
    VectorItem* v = nullptr;
    QThread* mover = nullptr;  // where the worker's object lives after the call
    // Written by the worker and read by the test's own thread.
    std::atomic<bool> doneOnReturn{false};
    auto worker = startWorker([&] {
        // Objects the core hands over are made on the core thread.
        v = trace(s.window, Qt::black);
        c.call(s.window, v);
        // Taken on the worker straight after the call, before the GUI thread has had a chance to
        // run it.
        doneOnReturn = c.done(s.window);
        mover = v->thread();
    });
    if (c.delivery == Delivery::Queued) {
        worker->wait();  // no events run here meanwhile: nothing can have been delivered
        EXPECT_FALSE(doneOnReturn.load()) << c.what;
        EXPECT_FALSE(c.done(s.window)) << c.what;
        QG_TRY_VERIFY(c.done(s.window), 20000);
    } else {
        // A blocking call returns only after the GUI thread has served it, so events must run
        // while waiting; a plain wait() here would leave both threads waiting for each other.
        QG_TRY_VERIFY(worker->isFinished(), 20000);
        EXPECT_TRUE(doneOnReturn.load()) << c.what;
    }
    (void)mover;
    // Requests such as addPoly() or attach() hand the vector to the scene, which then owns it. For
    // the others it still belongs to the test.
    if (v->scene() != s.window)
        delete v;  // not taken into the scene by this request
}

// Any colour other than the plain background fill means that something has been painted along the
// trace.
bool pixelGreyed(GraphicsWindow* w) { return lineColour(w->background) != QColor(254, 254, 254); }

INSTANTIATE_TEST_SUITE_P(
    Table, CrossThread,
    ::testing::Values(
        CrossCase{"attach", Delivery::Queued,
                  [](GraphicsWindow* w, VectorItem* v) { w->attach(nullptr, v); },
                  [](GraphicsWindow* w) { return w->items().size() == 4; }},
        CrossCase{"addPoly", Delivery::Queued, [](GraphicsWindow* w, VectorItem* v) { w->addPoly(v, 9); },
                  [](GraphicsWindow* w) { return w->vectorInSlot(9) != nullptr; }},
        CrossCase{"remPoly", Delivery::Queued, [](GraphicsWindow* w, VectorItem*) { w->remPoly(4, false); },
                  [](GraphicsWindow* w) { return w->vectorMap.isEmpty(); }},
        CrossCase{"addVect", Delivery::Queued, [](GraphicsWindow* w, VectorItem* v) { w->addVect(v); },
                  [](GraphicsWindow* w) { return w->vectList.size() == 2; }},
        CrossCase{"growBack", Delivery::Queued,
                  [](GraphicsWindow* w, VectorItem*) {
                      // Set by hand to a size the picture does not have, so a background of 300 by
                      // 100 can only come from growBack() having run.
                      w->sceneArea = QRectF(0, 0, 300, 100);
                      w->growBack();
                  },
                  [](GraphicsWindow* w) { return w->background.size() == QSize(300, 100); }},
        CrossCase{"clear", Delivery::Queued, [](GraphicsWindow* w, VectorItem*) { w->clear(); },
                  [](GraphicsWindow* w) { return w->items().isEmpty(); }},
        CrossCase{"clearData", Delivery::Queued, [](GraphicsWindow* w, VectorItem*) { w->clearData(true); },
                  [](GraphicsWindow* w) { return w->vectorMap.isEmpty() && w->vectList.isEmpty() && pixelGreyed(w); }},
        CrossCase{"clearPrim", Delivery::Queued, [](GraphicsWindow* w, VectorItem*) { w->clearPrim(); },
                  [](GraphicsWindow* w) { return w->primLayer->items().isEmpty(); }},
        CrossCase{"grey receivers", Delivery::Queued, [](GraphicsWindow* w, VectorItem*) { emit w->sigGrey(true); },
                  [](GraphicsWindow* w) { return w->vectorMap.isEmpty() && w->vectList.isEmpty(); }},
        CrossCase{"resize", Delivery::Queued,
                  [](GraphicsWindow* w, VectorItem*) {
                      // Shrunk first, so that the width returning to 400 shows that resize() has
                      // measured the view again.
                      w->sceneArea = QRectF(0, 0, 10, 10);
                      w->resize();
                  },
                  [](GraphicsWindow* w) { return w->sceneArea.width() == 400; }},
        CrossCase{"greyPoly", Delivery::Queued, [](GraphicsWindow* w, VectorItem* v) { w->greyPoly(v, 4); },
                  [](GraphicsWindow* w) { return pixelGreyed(w); }}),
    [](const ::testing::TestParamInfo<CrossCase>& info) {
        std::string n = info.param.what;
        // Test names may hold only letters, digits and underscores, so "grey receivers" becomes
        // "grey_receivers". The cast matters because isalnum() is undefined for negative char
        // values.
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST_F(Scene, UpdateAndDeleteFromAWorker)
{
    SceneFixture s;
    QSignalSpy updates(s.window, &GraphicsWindow::sigCoreUpdate);
    QPointer<GraphicsWindow> w = s.window;
    auto worker = startWorker([&] {
        w->update();
        w->deleteLater();
    });
    worker->wait();
    // No events have run here since the worker started, so the signal must have been emitted on
    // the worker itself; the spy records it directly.
    EXPECT_EQ(updates.count(), 1);
    // deleteLater() only posts a request. The window lives until this thread's event loop handles
    // it, which the next line lets happen.
    ASSERT_FALSE(w.isNull());
    QG_TRY_VERIFY(w.isNull(), 20000);
    // The window is gone, so the fixture must not keep the old address.
    s.window = nullptr;
}

// The legacy glue makes the scene of a core view item on its Viewport, and an Action bound to
// a scene keeps that view as its widget: a window that looks for its view through the Action
// after the glue made the scene must still find it.
TEST_F(Scene, TheGlueMakesTheSceneOfAViewportAndTheBoundActionKeepsTheView)
{
    // Must come first: it fills the hooks that are read on the next line.
    GraphicsWindow::installGlueEntries();
    const LegacyGlue::GraphicsHooks hooks = LegacyGlue::graphicsHooks();
    ASSERT_TRUE(hooks.make && hooks.isShown && hooks.update);
    QWidget host;
    host.resize(300, 120);
    auto* view = new Viewport(&host, 0, false);
    view->setGeometry(0, 0, 300, 120);
    QLabel plain(&host);
    EXPECT_EQ(hooks.make(&plain), nullptr) << "only a Viewport shows a scene";
    EXPECT_EQ(hooks.make(nullptr), nullptr);
    QPointer<GraphicsWindow> w = hooks.make(view);
    ASSERT_TRUE(w);
    EXPECT_EQ(view->graphicsWindow(), w.data());
    // The scene is already laid out to the size of the viewport, although the host has not been
    // shown yet.
    EXPECT_EQ(w->sceneArea, QRectF(0, 0, view->viewport()->width(), view->viewport()->height()));
    EXPECT_FALSE(hooks.isShown(w));
    host.show();
    EXPECT_TRUE(hooks.isShown(w));
    EXPECT_FALSE(hooks.isShown(nullptr));

    Action a("Glu_View");
    // The view is bound before the scene. Binding the scene must then neither replace the view nor
    // add a second widget.
    ASSERT_TRUE(a.bindWidget("", view, &host));
    a.bindGraphicsWindow(w);
    EXPECT_EQ(a.graphicsWindow(), w.data());
    ASSERT_EQ(a.widgets().size(), 1);
    EXPECT_EQ(a.widgets().first().data(), view);

    // The scene goes with its view.
    delete view;
    EXPECT_TRUE(w.isNull());
    // The hooks and the view lookup are global, so they are reset here to keep them from reaching
    // into later tests.
    LegacyGlue::setGraphicsHooks({});
    Action::setGraphicsViewOf(nullptr);
}

}  // namespace

// Cursors, the cursor bay, the cursor pairs and the scene's grid and pairs.
#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <memory>
#include <cmath>
#include <vector>

#include "SceneFixture.h"
#include "app/ListBox.h"
#include "base/Decode.h"
#include "graphics/CursorPair.h"
#include "graphics/GridItem.h"
#include "graphics/TraceColor.h"
#include "graphics/VectorItem.h"

namespace {

// Fixes what the cursors read as the pressed modifier keys for as long as the object lives, so a
// test does not depend on the real keyboard. The destructor installs a hook that reports no
// modifiers; it does not bring back the hook found at construction, so after an inner Keys ends,
// an outer one that held Ctrl would no longer hold it.
struct Keys {
    explicit Keys(Qt::KeyboardModifiers m)
    {
        CursorItem::modifiers = [m] { return m; };
    }
    ~Keys()
    {
        CursorItem::modifiers = [] { return Qt::KeyboardModifiers(); };
    }
};

// A trace of the given samples at x = 0, 1, 2, ... in the scene's vector map.
VectorItem* addTrace(GraphicsWindow* w, const std::vector<double>& y, int key)
{
    // The x range ends at the sample count, not at the last sample: ten samples stand at x = 0 ..
    // 9 in a range of 0 .. 10. The fractions expected in the tests are taken of that wider range.
    auto* v = new VectorItem(w, VectorItem::Double, 0, double(y.size()), y.data(), int(y.size()));
    v->rebuild();
    w->addPoly(v, key);
    return v;
}

// Sends one scene mouse event straight to the window. sendEvent() delivers before it returns, so
// the event may live on the stack and a test can check the outcome on its next line.
void mouse(GraphicsWindow* w, QEvent::Type type, const QPointF& at, Qt::MouseButton button)
{
    QGraphicsSceneMouseEvent e(type);
    e.setScenePos(at);
    e.setButton(button);
    // Qt reports in buttons() what is still held after the event, hence nothing on a release.
    e.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::MouseButtons(button));
    // The button-down position is the event's own position in a move or release as well, not that
    // of the earlier press.
    e.setButtonDownScenePos(button, at);
    QApplication::sendEvent(w, &e);
}

TEST(MeasureCursorTest, StartsAtItsHomeFractionOfTheTrace)
{
    Keys none(Qt::NoModifier);
    SceneFixture s;
    TraceColor::create(1.0);
    // The arguments are xMin, yMin, xMax, yMax. A's home is 10 % of each axis: x = 0 + 0.1 * 10 =
    // 1 and y = -1 + 0.1 * 2 = -0.8. B's is 90 %, which gives 9 and 0.8.
    s.window->setWorldRange(worldRange(0, -1, 10, 1));
    static const std::vector<double> y(10, 0.5);
    addTrace(s.window, y, 0);
    FreeCross a(s.window, QStringLiteral("A")), b(s.window, QStringLiteral("B"));
    EXPECT_NEAR(a.x, 1, 1e-9);
    EXPECT_NEAR(a.y, -0.8, 1e-9);
    EXPECT_NEAR(b.x, 9, 1e-9);
    EXPECT_NEAR(b.y, 0.8, 1e-9);
    EXPECT_EQ(a.color, TraceColor::colorOf(67));
    a.setXUnit(QStringLiteral("s"));
    // simplified() trims the ends and folds runs of blanks, so padding from engineering() does not
    // count in the comparison.
    EXPECT_EQ(a.text, (QString::fromLatin1(Decode::engineering(1, 7, true)) + "s , " +
                       QString::fromLatin1(Decode::engineering(-0.8, 7, true)))
                          .simplified());

    // Slider values: out of the plot's width ignored, 0 takes the world x of scene x 0.
    const double before = a.x;
    // A slider value is a pixel column of the plot. One past the width is the nearest value that
    // must be refused.
    a.syncValue(int(s.window->plotRect.width()) + 1);
    EXPECT_EQ(a.x, before);
    a.syncValue(0);
    EXPECT_NEAR(a.x, 0, 1e-9);
    // The slider moves x alone; y stays where the home put it.
    EXPECT_NEAR(a.y, -0.8, 1e-9);

    SceneFixture empty;
    FreeCross lone(empty.window, QStringLiteral("A"));
    QSignalSpy texts(&lone, &CursorItem::sigNewText);
    // With no trace to take a position from, adjust() still reports a text, so the display does
    // not keep an old reading.
    lone.adjust();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.last().at(0).toString(), QStringLiteral("no trace selection"));
}

TEST(ScanCursorTest, SnapsInterpolatesAndKeepsItsIndexBeyondTheEnd)
{
    Keys none(Qt::NoModifier);
    SceneFixture s;
    s.window->setWorldRange(worldRange(0, -100, 4, 100));
    static const std::vector<double> y = {0, 10, 30, 60};
    addTrace(s.window, y, 0);
    HairCross h(s.window, QStringLiteral("A"));
    // adjust() loads the samples of the trace; the drags below search them.
    h.adjust();
    ASSERT_EQ(h.samples.size(), 4u);
    // x = 1.5 lies between the samples (1, 10) and (2, 30). A plain drag takes the first sample at
    // or after it, so index 2.
    h.setWorldPos(QPointF(1.5, 0));
    h.drag();
    EXPECT_EQ(h.sampleIndex, 2);
    EXPECT_EQ(h.sample, QPointF(2, 30));
    EXPECT_EQ(h.toolTip(), QStringLiteral("Scan Cursor (A) @ pnt 2"));
    {
        // With Ctrl the cursor stays at 1.5 and the value is interpolated: 10 + 0.5 * (30 - 10) =
        // 20. The index still names the sample on the right.
        Keys ctrl(Qt::ControlModifier);
        h.drag();
        EXPECT_EQ(h.sampleIndex, 2);
        EXPECT_NEAR(h.sample.x(), 1.5, 1e-12);
        EXPECT_NEAR(h.sample.y(), 20, 1e-12);
    }
    // The last sample is at x = 3, so 3.5 has no value although the window reaches to 4. The text
    // turns to NaN while sampleIndex keeps the last good sample.
    h.setWorldPos(QPointF(3.5, 0));
    h.drag();
    EXPECT_EQ(h.text, QStringLiteral("NaN , NaN"));
    EXPECT_EQ(h.sampleIndex, 2);
    EXPECT_EQ(h.probe, QPointF(0, -100));  // drawn at the clamped point

    QSignalSpy slider(&h, &CursorItem::sigSyncSlider);
    // For this cursor the slider value is a sample index. Four samples allow 0 .. 3, so 4 is
    // ignored and 3 is taken.
    h.syncValue(4);
    EXPECT_EQ(h.sampleIndex, 2);
    h.syncValue(3);
    EXPECT_EQ(h.sample, QPointF(3, 60));
    // A move that comes from the slider is not sent back to it; otherwise slider and cursor would
    // keep setting each other.
    EXPECT_EQ(slider.count(), 0);

    // Without a trace there is nothing to grab.
    SceneFixture empty;
    HairCross lone(empty.window, QStringLiteral("B"));
    QSignalSpy texts(&lone, &CursorItem::sigNewText);
    lone.adjust();
    EXPECT_EQ(texts.last().at(0).toString(), QStringLiteral("no trace data"));
}

TEST(ScanCursorTest, SoftResetMovesToTheHomeSample)
{
    Keys none(Qt::NoModifier);
    SceneFixture s;
    s.window->setWorldRange(worldRange(0, -1, 1000, 1));
    static std::vector<double> y(1000, 0.25);
    addTrace(s.window, y, 0);
    HairCross b(s.window, QStringLiteral("B"));
    // Construction picks no sample even though a trace is there; -1 stands until adjust() runs.
    // B's home is then 0.9 * 1000 = 900, and sample i stands at x = i.
    EXPECT_EQ(b.sampleIndex, -1);
    b.adjust();
    EXPECT_EQ(b.sampleIndex, 900);
    EXPECT_EQ(b.sample, QPointF(900, 0.25));
}

TEST(BoundCursorTest, FractionOffsetScaleAndDialogs)
{
    SceneFixture s;
    s.window->setWorldRange(worldRange(0, 0, 2, 1));
    XBounds b(s.window, 0.1, QStringLiteral("L"));
    EXPECT_EQ(b.kindName, QStringLiteral("Left Cursor"));
    b.offset = 0.5;
    b.scale = 2;
    // With offset 0.5 and scale 2, fraction 0.1 lands on 0.5 + 0.1 * 2 = 0.7. The drag below goes
    // the other way: (1.5 - 0.5) / 2 = 0.5.
    b.moveToFraction(0.1);
    EXPECT_NEAR(b.x, 0.7, 1e-12);
    EXPECT_NEAR(b.line.x1(), s.window->worldToScene().map(QPointF(0.7, 0)).x(), 1e-9);

    // Both signals write into one list, because the order between them is checked and two separate
    // spies could not show it.
    std::vector<QString> order;
    QObject::connect(&b, &CursorItem::sigNewX, [&](double v) { order.push_back("x " + QString::number(v)); });
    QObject::connect(&b, &XBounds::sigNewFract, [&](double f) { order.push_back("f " + QString::number(f)); });
    s.window->addItem(&b);
    const QPointF at = s.window->worldToScene().map(QPointF(0.7, 0.5));
    mouse(s.window, QEvent::GraphicsSceneMousePress, at, Qt::LeftButton);
    mouse(s.window, QEvent::GraphicsSceneMouseMove, s.window->worldToScene().map(QPointF(1.5, 0.5)), Qt::LeftButton);
    mouse(s.window, QEvent::GraphicsSceneMouseRelease, s.window->worldToScene().map(QPointF(1.5, 0.5)), Qt::LeftButton);
    EXPECT_NEAR(b.fraction, 0.5, 1e-9);
    // Move and release end at the same place, and the whole gesture reports x and fraction once
    // each, x first.
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], QStringLiteral("x 1.5"));
    EXPECT_EQ(order[1], QStringLiteral("f 0.5"));

    // The right button never moves a cursor.
    mouse(s.window, QEvent::GraphicsSceneMousePress, s.window->worldToScene().map(QPointF(1.5, 0.5)), Qt::RightButton);
    // The right press was on the cursor's own line at x = 1.5, so only the choice of button keeps
    // this move from dragging it.
    mouse(s.window, QEvent::GraphicsSceneMouseMove, s.window->worldToScene().map(QPointF(0.2, 0.5)), Qt::RightButton);
    EXPECT_NEAR(b.x, 1.5, 1e-9);
    // removeItem() hands ownership back to the caller. The dialog checks below work on a cursor
    // that is in no scene.
    s.window->removeItem(&b);

    int beeps = 0;
    XBounds::beep = [&] { ++beeps; };
    double answer = 25;
    bool accept = true;
    // Replaces the input dialog, so nothing waits for a user. The arguments follow
    // QInputDialog::getDouble(), with acceptance reported through ok.
    XBounds::askNumber = [&](QWidget*, const QString&, const QString&, double, double, double, int, bool* ok) {
        *ok = accept;
        return answer;
    };
    b.offset = 0;
    b.scale = 1;
    // inFract() takes its number in percent: 25 becomes the fraction 0.25.
    b.inFract();
    EXPECT_NEAR(b.fraction, 0.25, 1e-12);
    EXPECT_TRUE(b.text.endsWith(QStringLiteral("= 25.00 %"))) << b.text.toStdString();
    answer = 5;  // outside the visible x range
    // The window shows x = 0 .. 2, so 5 is refused with a beep, while 1.25 below is taken
    // silently.
    b.inVal();
    EXPECT_EQ(beeps, 1);
    answer = 1.25;
    b.inVal();
    EXPECT_NEAR(b.x, 1.25, 1e-12);
    b.text.clear();
    // An empty text cannot be copied and beeps instead. The count of 2 also shows that the
    // accepted value made no sound.
    b.copyCrs();
    EXPECT_EQ(beeps, 2);
    // The counting hook refers to the local beeps, and the hook is static, so it has to be
    // replaced before the test returns.
    XBounds::beep = [] {};
}

TEST(CursorBayTest, LinkedSlidersMoveTogether)
{
    CursorBay bay;
    EXPECT_EQ(bay.ui.link->minimumSize(), QSize(50, 50));
    EXPECT_EQ(bay.ui.link->maximumSize(), QSize(50, 50));
    QSignalSpy a(&bay, &CursorBay::sigAChanged), b(&bay, &CursorBay::sigBChanged);
    bay.setLinked(true);
    bay.setLinked(false);
    bay.setLinked(true);  // relinking does not double the moves
    // Linked sliders keep their distance. B ends at 950, which is 800 above A, and a doubled
    // connection would show as a second signal or a larger step.
    bay.setValA(150);
    EXPECT_EQ(bay.ui.sliderB->value(), 950);
    ASSERT_EQ(b.count(), 1);
    EXPECT_EQ(b.last().at(0).toInt(), 950);
    EXPECT_EQ(a.count(), 1);

    bay.setLinked(false);
    bay.setValB(990);
    bay.setLinked(true);
    b.clear();
    // A goes from 150 to 200, so B should go from 990 to 1040. The slider stops at its maximum of
    // 1000, yet the signal and keptB carry the full 1040, so the distance is not lost at the end
    // of the scale.
    bay.setValA(200);
    EXPECT_EQ(bay.ui.sliderB->value(), 1000);
    ASSERT_EQ(b.count(), 1);
    EXPECT_EQ(b.last().at(0).toInt(), 1040);
    EXPECT_EQ(bay.keptB, 1040);

    // Limits given in reverse are put in order. The page step is a tenth of the range: 500 / 10 =
    // 50, and for 0 .. 14 it is 1.
    bay.setRangeA(500, 0);
    EXPECT_EQ(bay.ui.sliderA->minimum(), 0);
    EXPECT_EQ(bay.ui.sliderA->maximum(), 500);
    EXPECT_EQ(bay.ui.sliderA->pageStep(), 50);
    bay.setRangeA(0, 14);
    EXPECT_EQ(bay.ui.sliderA->pageStep(), 1);
    // An empty text shows a placeholder instead of a blank field.
    bay.setTextA(QString());
    EXPECT_EQ(bay.ui.textA->text(), QStringLiteral(" --- "));

    bay.setTraceList({"Imon", "Vmon", "Leak"});
    bay.setTraceA(2);
    // The chosen row 2 does not exist in the shorter list, so the choice falls back to row 0. A
    // negative row afterwards changes nothing.
    bay.setTraceList({"Imon", "Vmon"});
    EXPECT_EQ(bay.ui.listA->currentRow(), 0);
    bay.setTraces(-1);
    EXPECT_EQ(bay.ui.listA->currentRow(), 0);
}

TEST(CursorPairTest, BoundsReportTheirIntervalAfterTheCursor)
{
    SceneFixture s;
    GraphicsWindow* w = s.window;
    w->addBounds();
    Bounds* pair = w->bounds;
    ASSERT_NE(pair, nullptr);
    // A second pair would leave earlier holders of the first pointer, and the connections made to
    // it, with the wrong object.
    w->addBounds();
    EXPECT_EQ(w->bounds, pair);  // a second request is ignored
    w->showBounds();
    auto* l = qobject_cast<XBounds*>(pair->first());
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->scene(), w);
    EXPECT_EQ(l->xUnit, QStringLiteral("s"));
    std::vector<QString> order;
    QObject::connect(l, &CursorItem::sigNewX, [&](double v) { order.push_back("x " + QString::number(v)); });
    QObject::connect(l, &XBounds::sigNewFract, [&](double f) { order.push_back("f " + QString::number(f)); });
    // Qt calls slots in the order they were connected. The pair emits sigNewBounds from inside the
    // delivery of sigNewFract, so the interval is recorded between x and the test's own fraction.
    QObject::connect(pair, &Bounds::sigNewBounds,
                     [&](double a, double b) { order.push_back("b " + QString::number(a) + " " + QString::number(b)); });
    // The left bound starts at 0.1, so the press has to land there to grab it. The right one stays
    // at 0.9.
    const QPointF from = w->worldToScene().map(QPointF(0.1, 0.5)), to = w->worldToScene().map(QPointF(0.3, 0.5));
    mouse(w, QEvent::GraphicsSceneMousePress, from, Qt::LeftButton);
    mouse(w, QEvent::GraphicsSceneMouseMove, to, Qt::LeftButton);
    mouse(w, QEvent::GraphicsSceneMouseRelease, to, Qt::LeftButton);
    // The pair hears the fraction first (it connected first) and reports the interval then.
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], QStringLiteral("x 0.3"));
    EXPECT_EQ(order[1], QStringLiteral("b 0.3 0.9"));
    EXPECT_EQ(order[2], QStringLiteral("f 0.3"));
}

TEST(CursorPairTest, DifferencesWidenWithControl)
{
    SceneFixture s;
    s.window->setWorldRange(worldRange(0, -1, 10, 1));
    static const std::vector<double> y(10, 0.5);
    addTrace(s.window, y, 0);
    // Showing a pair that was never added makes it first.
    s.window->showCaliper();
    Caliper* pair = s.window->caliper;
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->first()->scene(), s.window);
    QSignalSpy dx(pair, &CursorPair::sigDxChanged);
    for (int w : {7, 10}) {
        // Lives for one pass of the loop, so each call of newDelta() sees its own modifier. The
        // homes are 1 and 9, hence a difference of 8, written with width 7 or, with Ctrl, 10.
        Keys keys(w == 10 ? Qt::ControlModifier : Qt::NoModifier);
        pair->newDelta();
        EXPECT_EQ(dx.last().at(0).toString(),
                  QString::fromUtf8("\xE2\x88\x86X: ") + QString::fromLatin1(Decode::engineering(8, w, true)));
    }
    EXPECT_EQ(pair->bay()->ui.deltaX->text(), dx.last().at(0).toString());
    s.window->hideCaliper();
    // Hiding takes the cursors out of the scene but keeps the pair and its cursors alive.
    EXPECT_EQ(pair->first()->scene(), nullptr);
    s.window->hideScanner();  // absent: nothing happens
    EXPECT_EQ(s.window->scanner, nullptr);
}

// A window makes its measure and scan pairs before it has a trace (the oscilloscope does at
// its set-up): shown for the first time, they stand at 10 % and 90 % of the trace then shown,
// and a later show keeps where the user put them.
TEST(CursorPairTest, PairsMadeBeforeATraceStartAtTheirHomesOfTheShownTrace)
{
    Keys none(Qt::NoModifier);
    SceneFixture s;
    s.window->addCalip();
    s.window->addScans();
    ASSERT_TRUE(s.window->caliper && s.window->scanner);
    // A trace of 200 samples at x = 0 .. 199, rising from -1.
    std::vector<double> y(200);
    for (size_t i = 0; i < y.size(); ++i)
        y[i] = -1 + 0.01 * double(i);
    s.window->setWorldRange(worldRange(0, -1, 200, 1));
    VectorItem* v = addTrace(s.window, y, 0);

    s.window->showCaliper();
    auto* a = qobject_cast<FreeCross*>(s.window->caliper->first());
    auto* b = qobject_cast<FreeCross*>(s.window->caliper->second());
    ASSERT_TRUE(a && b);
    // The expected homes are computed from the trace's own range, not from the window's, because
    // that is what the cursors go by.
    EXPECT_NEAR(a->x, v->ownRange.xMin + 0.1 * v->ownRange.xSpan, 1e-9);
    EXPECT_NEAR(a->y, v->ownRange.yMin + 0.1 * v->ownRange.ySpan, 1e-9);
    EXPECT_NEAR(b->x, v->ownRange.xMin + 0.9 * v->ownRange.xSpan, 1e-9);
    EXPECT_NEAR(b->y, v->ownRange.yMin + 0.9 * v->ownRange.ySpan, 1e-9);
    // The homes are 0.9 - 0.1 = 0.8 of the span apart.
    EXPECT_NEAR(s.window->caliper->values().first, 0.8 * v->ownRange.xSpan, 1e-9);
    // The user moves A with its slider; hidden and shown again it stays there.
    a->syncValue(int(s.window->plotRect.width() / 2));
    const double moved = a->x;
    // Guards the test itself: if the moved place were near the 10 % home, a reset could not be
    // told from a kept position. The middle of the plot is near x = 100, the home near 20.
    ASSERT_GT(std::fabs(moved - a->xOfFraction(0.1)), 1);
    s.window->hideCaliper();
    s.window->showCaliper();
    EXPECT_NEAR(a->x, moved, 1e-9) << "a second show put the cursor back";
    s.window->hideCaliper();

    s.window->showScanner();
    auto* sa = qobject_cast<HairCross*>(s.window->scanner->first());
    auto* sb = qobject_cast<HairCross*>(s.window->scanner->second());
    ASSERT_TRUE(sa && sb);
    // The scan cursors were made without a trace, so they have to fetch its samples when they are
    // shown.
    ASSERT_EQ(sa->samples.size(), y.size());
    // Each on the sample at (or the first after) its home: within one sample step of it.
    EXPECT_NEAR(sa->sample.x(), 20, 1 + 1e-9);
    EXPECT_NEAR(sb->sample.x(), 180, 1 + 1e-9);
    // Both cursors snap in the same direction, so their distance is off by at most one sample step
    // and not by two.
    EXPECT_NEAR(s.window->scanner->values().first, 160, 1 + 1e-9);
    // Index 50 is well away from the home near 20, so a second jump home would be seen.
    sa->syncValue(50);
    s.window->hideScanner();
    s.window->showScanner();
    EXPECT_EQ(sa->sampleIndex, 50) << "a second show put the cursor back";
}

TEST(SceneContentsTest, GridIsMadeOnceAndClearEmptiesItsTexts)
{
    SceneFixture s;
    s.window->addGrid();
    GridItem* grid = s.window->grid;
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->scene(), s.window);
    s.window->addGrid();
    EXPECT_EQ(s.window->grid, grid);
    // The grid follows a trace's range and takes its slot colour, unless told not to.
    static const std::vector<double> y(10, 0.5);
    VectorItem* v = addTrace(s.window, y, 4);
    // Detached from the window, the trace keeps its own range of 0 .. 20 while the window still
    // ends at 1. Only then can the checks tell whose range was taken.
    v->followsWindow = 0;
    v->setWorldRange(worldRange(0, -5, 20, 5), false);
    s.window->gridFollowsRange = 0;
    s.window->syncGrid(v);
    EXPECT_DOUBLE_EQ(s.window->range.xMax, 1);
    s.window->gridFollowsRange = 1;
    // A null trace means the one in focus, which is v since addPoly() gave it the focus.
    s.window->syncGrid(nullptr);  // the focus
    EXPECT_DOUBLE_EQ(s.window->range.xMax, 20);
    EXPECT_EQ(grid->yColor, TraceColor::colorOf(4));
    EXPECT_DOUBLE_EQ(grid->range.xMax, 20);
    grid->setUnits("ms", "mV", 3);
    // The grid is read after this call, so clear() must reset its texts and colour and not delete
    // the item.
    s.window->clear();
    EXPECT_TRUE(grid->xUnit.isEmpty());
    EXPECT_TRUE(grid->yUnit.isEmpty());
    EXPECT_EQ(grid->colorIndex, 0);
}

TEST(SceneContentsTest, TheGridFollowsTheTraceThatTakesTheFocus)
{
    SceneFixture s;
    s.window->addGrid();
    static const std::vector<double> y(10, 0.5);
    auto made = [&](int key, double xMax) {
        auto* v = new VectorItem(s.window, VectorItem::Double, 0, double(y.size()), y.data(), int(y.size()));
        v->followsWindow = 0;
        // The range has to be set before addPoly(): taking the focus copies it to the window and
        // the grid at that moment.
        v->setWorldRange(worldRange(0, -5, xMax, 5), false);
        v->rebuild();
        s.window->addPoly(v, key);  // a new vector takes the focus
        return v;
    };
    made(3, 30);
    EXPECT_DOUBLE_EQ(s.window->range.xMax, 30);
    EXPECT_EQ(s.window->grid->yColor, TraceColor::colorOf(3));
    made(6, 60);
    EXPECT_DOUBLE_EQ(s.window->range.xMax, 60);
    EXPECT_EQ(s.window->grid->yColor, TraceColor::colorOf(6));
    // The slot number is the key given to addPoly(). Going back to 3 must restore both the range
    // and the colour of that trace.
    s.window->focusSlot(3);
    EXPECT_DOUBLE_EQ(s.window->range.xMax, 30);
    EXPECT_EQ(s.window->grid->yColor, TraceColor::colorOf(3));
}

TEST(CursorPictures, TheCursorsAndTheBayFindTheirPictures)
{
    SceneFixture s;
    FreeCross a(s.window, QStringLiteral("A"));
    EXPECT_FALSE(a.dragCursor.pixmap().isNull());
    EXPECT_EQ(a.dragCursor.hotSpot(), QPoint(8, 8));
    CursorBay bay;
    EXPECT_FALSE(bay.ui.link->icon().isNull());
    // QPixmap gives a null picture for a missing resource and raises no error, so each path is
    // loaded here and named on failure.
    for (const char* name : {":/CursorA.png", ":/CursorB.png", ":/chain.png", ":/haircross.png", ":/greenStone.png",
                             ":/go-right.png", ":/go-left.png", ":/is-right.png", ":/is-left.png"})
        EXPECT_FALSE(QPixmap(QString::fromLatin1(name)).isNull()) << name;
}

TEST(SceneContentsTest, ClosingAWindowWithAllPairsShownIsClean)
{
    Keys none(Qt::NoModifier);
    auto s = std::make_unique<SceneFixture>();
    static const std::vector<double> y(10, 0.5);
    addTrace(s->window, y, 0);
    s->window->showBounds();
    s->window->showScanner();
    s->window->showCaliper();
    // A QPointer turns null when its object is destroyed, which makes the deletion of the bay and
    // the cursor visible after the window has gone.
    QPointer<CursorBay> bay = s->window->scanner->bay();
    QPointer<CursorItem> cursor = s->window->caliper->first();
    s.reset();  // deletes the window; the sanitizer build catches a double delete
    EXPECT_TRUE(bay.isNull());
    EXPECT_TRUE(cursor.isNull());

    // A pair whose cursors the scene deleted first leaves them alone.
    SceneFixture t;
    t.window->showCaliper();
    // Only the first cursor goes here; the second is still alive when the pair is deleted. The
    // pair therefore has to know which of its cursors remain.
    delete t.window->caliper->first();
    delete t.window->caliper;
    // The window outlives the pair until the end of the test and must not be left with a pointer
    // to it.
    t.window->caliper = nullptr;
}

}  // namespace

// The axis item: ticks, labels and title as painted, the guard, and the ranges that the
// mouse proposes.
#include <gtest/gtest.h>

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtWidgets/QAction>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QGraphicsSceneWheelEvent>
#include <QtWidgets/QMenu>
#include <cmath>
#include <functional>

#include "GraphicsTestSupport.h"
#include "PaintRecorder.h"
#include "SceneFixture.h"
#include "graphics/AxisItem.h"
#include "graphics/TraceColor.h"

namespace {

using GraphType::Axis;
using GraphType::Form;
using GraphType::Plot;

// One axis item in a 400 x 300 scene, with its range proposals recorded. The default clip
// rectangle spans x 60 to 380 and y 20 to 260, the scene positions that the tests compare with.
// Proposals are not applied to the window, so its range stays as given.
struct AxisFixture {
    AxisFixture(Axis a, const worldRange& r, const QRectF& clip = QRectF(60, 20, 320, 240))
    {
        // The colour table exists before the axis is built and goes only after the axis is
        // deleted, as the destructor keeps the reverse order.
        TraceColor::create(1.0);
        // The range and the plot rectangle are in place before the axis is created and grown to
        // them.
        s.window->setWorldRange(r);
        s.window->setClipRect(clip, true);
        axis = new AxisItem(s.window, a);
        axis->grow();
        QObject::connect(axis, &AxisItem::sigRange, [this](worldRange w, bool standOff) {
            proposals.push_back({w, standOff});
        });
    }
    ~AxisFixture()
    {
        // Runs before the members are destroyed, so the axis goes while its window still exists.
        delete axis;
        TraceColor::destroy();
    }
    // Paints the axis alone onto a new recording. The returned engine belongs to the device held
    // here, so the reference is valid only until the next paint().
    RecordingEngine& paint()
    {
        device.reset(new RecordingDevice(400, 300));
        QPainter p(device.get());
        axis->paint(&p, nullptr, nullptr);
        return device->engine();
    }
    // Turns axis coordinates into a scene position, so that tests can point at a data value.
    QPointF sceneOf(double x, double y) const { return axis->fullTransform().map(QPointF(x, y)); }
    // Sends one drag step of dx, dy scene units, starting at data point (50, 5). The event goes
    // straight to the axis, without a press before it and without a search for the item under the
    // pointer.
    void move(double dx, double dy)
    {
        QGraphicsSceneMouseEvent e(QEvent::GraphicsSceneMouseMove);
        const QPointF from = sceneOf(50, 5);
        e.setLastScenePos(from);
        e.setScenePos(from + QPointF(dx, dy));
        e.setButtons(Qt::LeftButton);
        s.window->sendEvent(axis, &e);
    }
    // x and y are data coordinates; a delta of 120 is one notch of a usual wheel.
    void wheel(double x, double y, int delta, Qt::KeyboardModifiers mods)
    {
        QGraphicsSceneWheelEvent e(QEvent::GraphicsSceneWheel);
        e.setScenePos(sceneOf(x, y));
        e.setDelta(delta);
        e.setOrientation(Qt::Vertical);
        e.setModifiers(mods);
        s.window->sendEvent(axis, &e);
    }

    struct Proposal {
        worldRange r;
        bool standOff;
    };
    SceneFixture s{400, 300};
    AxisItem* axis;
    std::vector<Proposal> proposals;
    std::unique_ptr<RecordingDevice> device;
};

std::vector<QString> labelTexts(const RecordingEngine& e)
{
    std::vector<QString> out;
    // The unit title is painted as text too, in brackets such as "[hrs]"; skipping it leaves the
    // tick labels in the order they were painted.
    for (const RecordedText& t : e.texts)
        if (!t.text.startsWith(QLatin1Char('[')))
            out.push_back(t.text);
    return out;
}

TEST(AxisItemTest, YAxisShowsSixLabelsFourUnitTicksAndTheZeroLine)
{
    AxisFixture f(Axis::Y, worldRange(0, 0, 100, 10));
    // The second argument turns the zero line on; the last part of this test passes false there
    // and expects the line to be gone.
    f.axis->setSpec(false, true, true, Plot::linear);
    f.axis->draw();
    ASSERT_EQ(f.axis->spec.tickPos.size(), 6);
    RecordingEngine& e = f.paint();
    const std::vector<QString> labels = labelTexts(e);
    ASSERT_EQ(labels.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(labels[i], QString::fromLatin1(f.axis->spec.labels.at(i)));
    // Each label ends left of the plot's left edge (x = 60 in the scene).
    for (const RecordedText& t : e.texts)
        EXPECT_LT(t.at.x(), 60);

    // Every tick mark is 4 scene units long and points left from x = 60.
    const QPainterPath ticks = f.axis->fullTransform().map(f.axis->tickPath);
    int marks = 0;
    for (int i = 1; i < ticks.elementCount(); ++i) {
        const QPainterPath::Element el = ticks.elementAt(i);
        if (el.type != QPainterPath::LineToElement)
            continue;
        // A line element stores only its end, so its start is the element before it.
        const QPainterPath::Element from = ticks.elementAt(i - 1);
        EXPECT_NEAR(from.x, 60, 1e-9);
        // The sign matters: start minus end is +4 only when the mark points left.
        EXPECT_NEAR(from.x - el.x, 4, 1e-9);
        EXPECT_NEAR(from.y, el.y, 1e-9);
        ++marks;
    }
    EXPECT_EQ(marks, 6);

    // The zero line runs along y = 0, across the plot, in colour 57.
    int zeroLines = 0;
    for (const RecordedLine& l : e.lines) {
        if (l.color != TraceColor::colorOf(57))
            continue;
        ++zeroLines;
        // The range starts at y = 0, so the line lies on the bottom edge of the plot, 20 + 240 =
        // 260. Its length is the plot width of 320, drawn in either direction.
        EXPECT_NEAR(l.line.y1(), 260, 1e-6);
        EXPECT_NEAR(l.line.y2(), 260, 1e-6);
        EXPECT_NEAR(std::fabs(l.line.x2() - l.line.x1()), 320, 1e-6);
    }
    EXPECT_EQ(zeroLines, 1);

    // Without the zero line no line of colour 57 is drawn.
    f.axis->setSpec(false, false, true, Plot::linear);
    f.axis->draw();
    for (const RecordedLine& l : f.paint().lines)
        EXPECT_NE(l.color, TraceColor::colorOf(57));
}

TEST(AxisItemTest, CrowdedXLabelsShowEveryOtherOne)
{
    TraceColor::create(1.0);
    // Measure the labels first, then make the plot so narrow that neighbours crowd each
    // other but every second label has room.
    AxisFixture probe(Axis::X, worldRange(0, 0, 10000, 1));
    const QFontMetrics fm(probe.axis->font);
    // The start value for narrowest is larger than any label width, so the first label replaces
    // it.
    int widest = 0, narrowest = 1 << 20;
    for (const QByteArray& l : probe.axis->spec.labels) {
        widest = std::max(widest, fm.horizontalAdvance(QString::fromLatin1(l)));
        narrowest = std::min(narrowest, fm.horizontalAdvance(QString::fromLatin1(l)));
    }
    const int count = probe.axis->spec.labels.size();
    ASSERT_EQ(count, 6);
    // With a widest label of 40 the spacing is 0.6 x 48 = 28.8. Neighbours then lack the 48 they
    // need, while every second label has 57.6. The assertion below makes sure that even the
    // narrowest label plus 8 is no less than the spacing.
    const double spacing = 0.6 * (widest + 8);
    ASSERT_LE(spacing, narrowest + 8);
    // Six labels have five gaps between them, hence the width of five spacings.
    AxisFixture f(Axis::X, worldRange(0, 0, 10000, 1), QRectF(60, 20, spacing * 5, 240));
    const std::vector<QString> labels = labelTexts(f.paint());
    ASSERT_EQ(labels.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(labels[i], QString::fromLatin1(f.axis->spec.labels.at(2 * i)));

    // With room for all of them, all are drawn.
    AxisFixture wide(Axis::X, worldRange(0, 0, 10000, 1));
    EXPECT_EQ(labelTexts(wide.paint()).size(), 6u);
}

// The 7200 seconds on the axis are two hours, so the title names hours although the unit set is
// "s".
TEST(AxisItemTest, TimeTitleNamesTheLargestUnitAndTheFormatLastsUntilTheNextDraw)
{
    AxisFixture f(Axis::X, worldRange(0, 0, 7200, 1));
    f.axis->setUnit("s");
    f.axis->setFormat(Form::time);
    RecordingEngine& e = f.paint();
    ASSERT_FALSE(e.texts.empty());
    // The title is the last text painted, which is why back() finds it.
    EXPECT_EQ(e.texts.back().text, QStringLiteral("[hrs]"));
    // The title ends at the clip's right edge.
    EXPECT_LT(e.texts.back().at.x(), 380);

    // Drawing puts the format back to engineering, so a time format has to be set again after each
    // draw(). The title then shows the plain unit.
    f.axis->draw();
    EXPECT_EQ(f.axis->format(), Form::engineering);
    EXPECT_EQ(f.paint().texts.back().text, QStringLiteral("[s]"));
    f.axis->clrUnit();
    for (const RecordedText& t : f.paint().texts)
        EXPECT_FALSE(t.text.startsWith(QLatin1Char('[')));
}

// newPlot() returns true only when it changes the scale: the same scale again or a call for the
// other axis gives false. The Y range starts at 1 because a logarithmic scale needs positive
// bounds.
TEST(AxisItemTest, NewPlotAnswersOnlyForItsOwnAxisAndScalesWithoutTicksKeepThePaths)
{
    AxisFixture f(Axis::Y, worldRange(0, 1, 100, 1000));
    EXPECT_TRUE(f.axis->newPlot(Plot::log10, Axis::Y));
    EXPECT_FALSE(f.axis->newPlot(Plot::log10, Axis::Y));
    EXPECT_FALSE(f.axis->newPlot(Plot::log2, Axis::X));
    EXPECT_EQ(f.axis->plot(), Plot::log10);
    EXPECT_EQ(f.axis->yPlot, 1);

    // A copy to compare with. The inverse scale yields no tick positions, and draw() then leaves
    // the previous path in place while no labels are painted.
    const QPainterPath before = f.axis->tickPath;
    ASSERT_FALSE(before.isEmpty());
    f.axis->setSpec(false, false, true, Plot::inverse);
    f.axis->draw();
    EXPECT_TRUE(f.axis->spec.tickPos.isEmpty());
    EXPECT_EQ(f.axis->tickPath, before);
    EXPECT_TRUE(labelTexts(f.paint()).empty());
}

// While the guard is held, a call must give up, write its debug line and change nothing.
TEST(AxisItemTest, AGuardHeldElsewhereDropsTheChangeWithItsDebugLine)
{
    AxisFixture f(Axis::Y, worldRange(0, 0, 100, 10));
    const struct {
        const char* line;
        std::function<void(AxisFixture&)> call;
    } cases[] = {
        {"axGuard locked in draw()!", [](AxisFixture& a) { a.axis->draw(); }},
        {"axGuard locked in paint()!", [](AxisFixture& a) { a.paint(); }},
        {"axGuard locked in clrUnit()!", [](AxisFixture& a) { a.axis->clrUnit(); }},
        {"axGuard locked in newPlot()!", [](AxisFixture& a) { a.axis->newPlot(Plot::log10, Axis::Y); }},
        {"axGuard locked in setFormat()!", [](AxisFixture& a) { a.axis->setFormat(Form::time); }},
        {"axGuard locked in setSpec()!", [](AxisFixture& a) { a.axis->setSpec(true, true, false, Plot::log2); }},
        {"axGuard locked in setUnit()!", [](AxisFixture& a) { a.axis->setUnit("mV"); }},
    };
    // A known unit makes a leak visible: clrUnit() would empty it and setUnit("mV") would replace
    // it.
    f.axis->setUnit("pA");
    for (const auto& c : cases) {
        // A new capture for each case, so a line logged by an earlier call cannot satisfy a later
        // one.
        LogCapture log;
        // The thread that makes the call holds the guard itself, so a call that waited for it
        // could not finish.
        f.axis->axGuard.lock();
        c.call(f);
        f.axis->axGuard.unlock();
        EXPECT_TRUE(log.lines().contains(QString::fromLatin1(c.line))) << c.line;
    }
    // Nothing of the dropped changes arrived.
    EXPECT_EQ(f.axis->unit(), QByteArray("pA"));
    // These are the values from before the calls; setFormat() and setSpec() would have changed all
    // three.
    EXPECT_EQ(f.axis->format(), Form::engineering);
    EXPECT_TRUE(f.axis->autoRange());
    EXPECT_FALSE(f.axis->spec.showGrid);
}

TEST(AxisItemTest, DragsProposeOnePercentShiftsAndResetGoesBack)
{
    AxisFixture f(Axis::X, worldRange(0, 0, 100, 10));
    f.axis->setupMenu(false);
    // The third argument turns the automatic range off, which makes the axis interactive.
    f.axis->setSpec(false, false, false, Plot::linear);
    ASSERT_TRUE(f.axis->isInteractive());
    ASSERT_FALSE(f.axis->resetAction->isEnabled());
    // The grab pointer shows while the axis is interactive, with its hot spot on the arrow.
    EXPECT_EQ(f.axis->cursor().shape(), Qt::BitmapCursor);
    EXPECT_FALSE(f.axis->cursor().pixmap().isNull());
    // The Y axis has the mirrored spot (2, 14), as its pointer is checked in the next test.
    EXPECT_EQ(f.axis->cursor().hotSpot(), QPoint(14, 2));

    // Only the direction of a drag counts, not its length: 5 and 0.2 both shift the span of 100 by
    // one percent to -1..99, and -3 gives 1..101. The steps don't add up because the window keeps
    // 0..100.
    const struct { double dx; double lo, hi; } moves[] = {{5, -1, 99}, {-3, 1, 101}, {0.2, -1, 99}};
    for (const auto& m : moves) {
        f.proposals.clear();
        f.move(m.dx, 0);
        ASSERT_EQ(f.proposals.size(), 1u);
        EXPECT_NEAR(f.proposals[0].r.xMin, m.lo, 1e-9);
        EXPECT_NEAR(f.proposals[0].r.xMax, m.hi, 1e-9);
        EXPECT_EQ(f.proposals[0].r.yMax, 10);
        EXPECT_FALSE(f.proposals[0].standOff);
    }
    f.proposals.clear();
    f.move(0, 7);  // across the axis: no change
    EXPECT_TRUE(f.proposals.empty());

    // The first drag saved the range it started from. Resetting proposes that range, then forgets
    // it and disables the action until there is something to go back to.
    EXPECT_TRUE(f.axis->resetAction->isEnabled());
    f.axis->resetAction->trigger();
    ASSERT_EQ(f.proposals.size(), 1u);
    EXPECT_EQ(f.proposals[0].r.xMin, 0);
    EXPECT_EQ(f.proposals[0].r.xMax, 100);
    EXPECT_FALSE(f.proposals[0].standOff);
    EXPECT_FALSE(f.axis->resetAction->isEnabled());
    EXPECT_FALSE(f.axis->savedRange.isValid());

    // A release hands the present range over as final.
    f.proposals.clear();
    QGraphicsSceneMouseEvent release(QEvent::GraphicsSceneMouseRelease);
    release.setButton(Qt::LeftButton);
    f.s.window->sendEvent(f.axis, &release);
    ASSERT_EQ(f.proposals.size(), 1u);
    EXPECT_TRUE(f.proposals[0].standOff);
}

// An automatic axis takes the same mouse events without a proposal. It does save the range, but
// the reset action stays disabled.
TEST(AxisItemTest, AnAutomaticAxisProposesNothingButKeepsTheRangeForReset)
{
    AxisFixture f(Axis::Y, worldRange(0, 0, 100, 10));
    f.axis->setupMenu(false);
    ASSERT_FALSE(f.axis->isInteractive());
    EXPECT_EQ(f.axis->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(f.axis->grabCursor->hotSpot(), QPoint(2, 14));
    f.move(0, 5);
    f.wheel(50, 5, 120, Qt::ShiftModifier);
    EXPECT_TRUE(f.proposals.empty());
    EXPECT_TRUE(f.axis->savedRange.isValid());
    EXPECT_FALSE(f.axis->resetAction->isEnabled());

    // The Y axis moves against the pointer, whose scene y grows downward.
    f.axis->setInteractive(true);
    f.move(0, 5);
    ASSERT_EQ(f.proposals.size(), 1u);
    // One percent of the span of 10 is 0.1, and dragging down lowers both bounds by it.
    EXPECT_NEAR(f.proposals[0].r.yMin, -0.1, 1e-12);
    EXPECT_NEAR(f.proposals[0].r.yMax, 9.9, 1e-12);
}

TEST(AxisItemTest, ShiftWheelZoomsAboutThePointerOrTheNearerBound)
{
    // One notch changes the span by 30 percent. Shift alone with the pointer at 50 takes 15 from
    // each side, 0..100 becoming -15..115 or 15..85. With Alt the bound nearer to the pointer
    // stays: at 80 the upper one, giving -30..100, at 20 the lower one, giving 0..130. The last
    // two cases would reach spans of 1.3e18 and 7e-19.
    const struct {
        Qt::KeyboardModifiers mods;
        double x, range;
        int delta;
        bool proposed;
        double lo, hi;
    } cases[] = {
        {Qt::ShiftModifier, 50, 100, 120, true, -15, 115},
        {Qt::ShiftModifier, 50, 100, -120, true, 15, 85},
        {Qt::ShiftModifier | Qt::AltModifier, 80, 100, 120, true, -30, 100},
        {Qt::ShiftModifier | Qt::AltModifier, 20, 100, 120, true, 0, 130},
        {Qt::NoModifier, 50, 100, 120, false, 0, 0},
        {Qt::ControlModifier | Qt::ShiftModifier, 50, 100, 120, false, 0, 0},
        // Spans beyond 1e18 or below 1e-18 are dropped.
        {Qt::ShiftModifier, 5e17, 1e18, 120, false, 0, 0},
        {Qt::ShiftModifier, 5e-19, 1e-18, -120, false, 0, 0},
    };
    for (const auto& c : cases) {
        // A new axis for each case, so no proposal or wheel flag is left from the one before.
        AxisFixture f(Axis::X, worldRange(0, 0, c.range, 10));
        f.axis->setSpec(false, false, false, Plot::linear);
        f.wheel(c.x, 5, c.delta, c.mods);
        ASSERT_EQ(f.proposals.size(), c.proposed ? 1u : 0u) << c.x << " " << c.range;
        // The flag marks a zoom that has been proposed but not yet handed over as final; leaving
        // the axis clears it.
        EXPECT_EQ(f.axis->wheelChanged, c.proposed);
        if (!c.proposed)
            continue;
        EXPECT_NEAR(f.proposals[0].r.xMin, c.lo, 1e-9);
        EXPECT_NEAR(f.proposals[0].r.xMax, c.hi, 1e-9);
        EXPECT_FALSE(f.proposals[0].standOff);
        // Leaving the axis after zooming hands the range over as final.
        QGraphicsSceneHoverEvent leave(QEvent::GraphicsSceneHoverLeave);
        f.s.window->sendEvent(f.axis, &leave);
        ASSERT_EQ(f.proposals.size(), 2u);
        EXPECT_TRUE(f.proposals[1].standOff);
        EXPECT_FALSE(f.axis->wheelChanged);
    }
}

// The axis starts out automatic, so the first double click has nothing to ask for; the same event
// is sent again once the axis is interactive.
TEST(AxisItemTest, DoubleClickAsksForAnAutomaticRangeOnlyWhenInteractive)
{
    AxisFixture f(Axis::Y, worldRange(0, 0, 100, 10));
    std::vector<Axis> asked;
    QObject::connect(f.axis, &AxisItem::sigAutoRange, [&](Axis a) { asked.push_back(a); });
    QGraphicsSceneMouseEvent click(QEvent::GraphicsSceneMouseDoubleClick);
    click.setButton(Qt::LeftButton);
    f.s.window->sendEvent(f.axis, &click);
    EXPECT_TRUE(asked.empty());
    f.axis->setInteractive(true);
    f.s.window->sendEvent(f.axis, &click);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], Axis::Y);
}

TEST(AxisItemTest, ExternalEditingAnswersModifyWithASignal)
{
    AxisFixture f(Axis::X, worldRange(0, 0, 100, 10));
    // With true no editor is built, and the first menu entry emits sigExternEdit with the axis
    // instead.
    f.axis->setupMenu(true);
    EXPECT_EQ(f.axis->editor, nullptr);
    ASSERT_NE(f.axis->menu, nullptr);
    EXPECT_EQ(f.axis->menu->title(), QStringLiteral("Axis"));
    std::vector<Axis> asked;
    QObject::connect(f.axis, &AxisItem::sigExternEdit, [&](Axis a) { asked.push_back(a); });
    // The entry is found by its position, so the order of the menu is part of what is tested.
    f.axis->menu->actions().at(0)->trigger();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], Axis::X);
}

}  // namespace

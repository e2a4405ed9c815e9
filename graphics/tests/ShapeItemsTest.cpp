// Marker, line and rectangle items, and the "Marker" menu.
#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QAction>
#include <QtWidgets/QActionGroup>
#include <QtWidgets/QMenu>
#include <memory>

#include "SceneFixture.h"
#include "graphics/DataItem.h"
#include "graphics/MarkItem.h"
#include "graphics/ShapeItems.h"
#include "graphics/TraceColor.h"

namespace {

using GraphType::Axis;
using GraphType::Plot;

// The bounding box of red pixels (the marker's; the background has a view number).
QRect ink(const QImage& img)
{
    // A null QRect united with a pixel gives that pixel, so the box needs no first-pixel case, and
    // an image without red gives a null box of width 0. Red painted over white loses green as
    // coverage grows, so a green limit of 100 keeps edge pixels covered by about 61% or more.
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qRed(img.pixel(x, y)) > 150 && qGreen(img.pixel(x, y)) < 100)
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST(MarkItemTest, OutlineColourAndPosition)
{
    SceneFixture s;
    TraceColor::create(1.0);
    s.window->setWorldRange(worldRange(1, 0, 100, 1));
    s.window->colorIndex = 5;
    // Marker 0 has no outline and so an empty bounding box. The invalid colour makes the item take
    // the table entry at the window's colorIndex, which is why that is set to 5 beforehand.
    MarkItem none(s.window, QPointF(10, 0.5), QColor(), 0);
    EXPECT_TRUE(none.outline.isEmpty());
    EXPECT_TRUE(none.boundingRect().isEmpty());
    EXPECT_EQ(none.pen().color(), TraceColor::colorOf(5));

    s.window->markerSize = 1;
    MarkItem small(s.window, QPointF(10, 0.5), Qt::red, int(GraphType::Marker::Square));
    // A marker size of 1 is drawn with the outline of size 2.
    EXPECT_EQ(small.outline, markerPath(GraphType::Marker::Square, 2));
    EXPECT_EQ(small.pos(), s.window->worldToScene().map(QPointF(10, 0.5)));
    EXPECT_TRUE(small.flags() & QGraphicsItem::ItemIgnoresTransformations);
    EXPECT_TRUE(small.newPlot(Plot::log10, Axis::X));
    EXPECT_NEAR(small.pos().x(), s.window->plotRect.center().x(), 1e-6);  // 10 is mid-way on 1..100
    s.window->setWorldRange(worldRange(1, 0, 1000, 1));
    small.newRange();
    // The range is given in world values although the axis is logarithmic: 1 .. 1000 spans 0 .. 3,
    // and 10 lies at 1, a third of the way.
    EXPECT_NEAR(small.pos().x(), s.window->plotRect.left() + s.window->plotRect.width() / 3, 1e-6);
}

TEST(MarkItemTest, KeepsPixelSizeOnScreenAndScalesWhenPrinting)
{
    SceneFixture s(200, 100);
    s.window->setWorldRange(worldRange(0, 0, 10, 10));
    s.window->markerSize = 5;
    // The scene owns the item from here on, so the test doesn't delete it.
    s.window->addItem(new MarkItem(s.window, QPointF(5, 5), Qt::red, int(GraphType::Marker::Square)));
    auto render = [&](QSize size) {
        QImage img(size, QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        // The whole scene is mapped onto the image, so an image of twice the size asks for a scale
        // of 2.
        s.window->render(&p, QRectF(QPointF(0, 0), size), s.window->sceneRect());
        return ink(img);
    };
    const QRect same = render(QSize(200, 100));
    const QRect twice = render(QSize(400, 200));
    EXPECT_NEAR(same.width(), 8, 2);  // a square of side 1.5 x 5 pixels
    // The item ignores view transformations, yet in a render at twice the size its width must
    // double as its position does: about 8 pixels become about 16.
    EXPECT_NEAR(twice.width(), 2 * same.width(), 2);
    EXPECT_NEAR(twice.center().x(), 2 * same.center().x(), 2);
}

TEST(MarkItemTest, GreyCopiesIntoTheBackgroundAndMayRemove)
{
    TraceColor::create(1.0);
    SceneFixture s;
    s.window->setWorldRange(worldRange(0, 0, 10, 10));
    auto* m = new MarkItem(s.window, QPointF(5, 5), QColor(255, 0, 0), int(GraphType::Marker::Square));
    s.window->addItem(m);
    // int(0.75 * 5) is 3, so the probe lies three pixels to the right of the marker's centre.
    const QPoint at = m->pos().toPoint() + QPoint(int(0.75 * 5), 0);
    // With false the marker is copied into the background image and the item stays in its scene.
    m->grey(false);
    EXPECT_EQ(m->scene(), s.window);
    const QRgb copy = s.window->background.pixel(at);  // the square's right edge, antialiased
    EXPECT_GT(qRed(copy), 150);
    EXPECT_LT(qGreen(copy), 100);
    // A QPointer turns null when its object is destroyed, so this tells a deleted item from one
    // merely taken out of the scene.
    QPointer<BaseItem> gone(m);
    // From here m dangles and must not be used.
    m->grey(true);
    EXPECT_TRUE(gone.isNull());
}

TEST(MarkerMenuTest, TwentyEightExclusiveShapesInOrder)
{
    // The caller owns the returned menu.
    std::unique_ptr<QMenu> menu(markerMenu());
    EXPECT_EQ(menu->title(), QStringLiteral("Marker"));
    const QList<QAction*> actions = menu->actions();
    // The loop below indexes up to 27, so a wrong count has to end the test here.
    ASSERT_EQ(actions.size(), 28);
    const QStringList names = {"None", "Dot", "Plus", "Fat Plus", "Star", "Diamond", "Cross", "Fat Cross",
                               "Square", "Circle", "Rhombus H", "Rhombus V", "Rhombus Down", "Rhombus Up",
                               "Triangle Left", "Triangle Right", "Triangle Up", "Triangle Down", "SandBox H",
                               "SandBox V", "Square Plus", "Square Cross", "Circle Plus", "Circle Cross",
                               "Hair Cross Square", "Hair Cross Circle", "Hair Cross Tiny", "Pound"};
    for (int i = 0; i < 28; ++i) {
        EXPECT_EQ(actions[i]->text(), names[i]);
        EXPECT_TRUE(actions[i]->isCheckable());
        // Just the first entry, "None", starts out checked.
        EXPECT_EQ(actions[i]->isChecked(), i == 0);
    }
    // Triggering "Circle" must also uncheck "None", which shows that the actions exclude one
    // another.
    actions[9]->trigger();
    EXPECT_TRUE(actions[9]->isChecked());
    EXPECT_FALSE(actions[0]->isChecked());
}

TEST(LineRectTest, FollowLogScalesAndRanges)
{
    SceneFixture s;
    s.window->setWorldRange(worldRange(1, 0, 100, 1));
    const QRectF plot = s.window->plotRect;
    RectItem rect(s.window, QRectF(QPointF(1, 0.25), QPointF(100, 0.75)), Qt::blue, QBrush(Qt::NoBrush));
    // Style 3 is the number of Qt::DotLine.
    LineItem line(s.window, QLineF(1, 0.5, 10, 0.5), Qt::red, 3);
    EXPECT_EQ(line.linePen.style(), Qt::DotLine);
    EXPECT_TRUE(line.linePen.isCosmetic());
    EXPECT_TRUE(line.dataRect().isEmpty());
    EXPECT_EQ(rect.brush().style(), Qt::NoBrush);
    // The qualified call gets the base class's box, whatever RectItem itself makes of
    // boundingRect.
    EXPECT_EQ(rect.dataRect(), rect.QGraphicsRectItem::boundingRect());
    EXPECT_NEAR(line.line().x2(), s.window->worldToScene().map(QPointF(10, 0)).x(), 1e-9);

    rect.newPlot(Plot::log10, Axis::X);
    line.newPlot(Plot::log10, Axis::X);
    // On log10, 1 .. 100 is 0 .. 2 in plot values, stretched over the whole range.
    EXPECT_NEAR(rect.rect().left(), plot.left(), 1e-6);
    EXPECT_NEAR(rect.rect().right(), plot.right(), 1e-6);
    // The line ends at 10, whose logarithm 1 is the middle of 0 .. 2.
    EXPECT_NEAR(line.line().x2(), plot.center().x(), 1e-6);

    s.window->setWorldRange(worldRange(1, 0, 10000, 1));
    rect.newRange();
    line.newRange();
    // 1 .. 10000 spans 0 .. 4, so the right side at 100 falls on 2/4 of the width and the line's
    // end at 10 on 1/4.
    EXPECT_NEAR(rect.rect().right(), plot.center().x(), 1e-6);
    EXPECT_NEAR(line.line().x2(), plot.left() + plot.width() / 4, 1e-6);

    // An invalid pen colour falls back to the window's colour index, as it does for markers, while
    // the brush is kept as given.
    RectItem filled(s.window, QRectF(0, 0, 1, 1), QColor(), QBrush(Qt::green));
    EXPECT_EQ(filled.brush().color(), QColor(Qt::green));
    EXPECT_EQ(filled.pen().color(), TraceColor::colorOf(s.window->colorIndex));
}

}  // namespace

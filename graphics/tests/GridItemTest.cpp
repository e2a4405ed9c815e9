// The grid: tick lines, the five styles, the zero line, the menu and the guard.
#include <gtest/gtest.h>

#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QAction>
#include <QtWidgets/QActionGroup>
#include <QtWidgets/QMenu>
#include <cmath>

#include "GraphicsTestSupport.h"
#include "SceneFixture.h"
#include "graphics/GridItem.h"
#include "graphics/TraceColor.h"

namespace {

// Each grid line must be a MoveTo followed directly by its end point; a segment that does not
// follow a MoveTo is ignored. The results come in path order, which lets a test compare them by
// index, and an empty path gives an empty list.
std::vector<double> lineXs(const QPainterPath& p, bool vertical)
{
    std::vector<double> out;
    for (int i = 0; i + 1 < p.elementCount(); ++i) {
        const auto a = p.elementAt(i), b = p.elementAt(i + 1);
        if (a.type != QPainterPath::MoveToElement)
            continue;
        // Exact equality works here because both ends of a straight grid line are expected to
        // carry the same coordinate; a slanted one is dropped.
        if (vertical && a.x == b.x)
            out.push_back(a.x);
        if (!vertical && a.y == b.y)
            out.push_back(a.y);
    }
    return out;
}

// The world range gives 40 pixels per x unit and 200 per y unit, so world y 0 falls on row (0.5 -
// 0) * 200 = 100. The pixel rectangles below rely on this.
struct GridScene : SceneFixture {
    GridScene() : SceneFixture(400, 200)
    {
        TraceColor::create(1.0);
        window->setWorldRange(worldRange(0, -0.5, 10, 0.5));
    }
};

// Calling paint directly, without a view, leaves just the item's own marks on white, so a pixel
// that is not white was drawn by the grid.
QImage render(GridItem& g, GraphicsWindow* w)
{
    QImage img(w->sceneArea.size().toSize(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    g.paint(&p, nullptr, nullptr);
    return img;
}

int inked(const QImage& img, const QRect& r)
{
    int n = 0;
    // QRect's bottom() and right() are the last row and column inside, hence <=. The rectangle has
    // to lie within the image: outside it pixelColor gives an invalid colour, which would count as
    // ink.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += img.pixelColor(x, y) != QColor(Qt::white);
    return n;
}

TEST(GridItemTest, LinesSitAtTheTicksOfBothSpecs)
{
    GridScene s;
    s.window->setWorldRange(worldRange(0, 0, 10, 1));
    GridItem g(s.window, 3);
    EXPECT_EQ(g.pen.style(), Qt::DotLine);
    EXPECT_NEAR(g.color.alphaF(), 0.7, 0.01);
    const std::vector<double> xs = lineXs(g.gridPath(), true), ys = lineXs(g.gridPath(), false);
    ASSERT_EQ(xs.size(), 11u);
    ASSERT_EQ(ys.size(), 11u);
    for (int i = 0; i <= 10; ++i) {
        EXPECT_NEAR(xs[i], i, 1e-9);
        EXPECT_NEAR(ys[i], i / 10.0, 1e-9);
    }
    // A log10 y scale puts the horizontal lines at the mapped decade ticks.
    s.window->setWorldRange(worldRange(0, 1, 10, 100));
    g.newRange();
    EXPECT_TRUE(g.newPlot(GraphType::Plot::log10, GraphType::Axis::Y));
    const std::vector<double> logs = lineXs(g.gridPath(), false);
    ASSERT_FALSE(logs.empty());
    // In log10 the range 1 to 100 becomes 0 to 2, so (0, 0) stands for the value 1 and (0, 1) for
    // 10.
    const QTransform t = g.getPlotTransform();
    EXPECT_NEAR(logs.front(), t.map(QPointF(0, 0)).y(), 1e-9);
    EXPECT_GE(logs.size(), 9u);
    bool decade = false;
    for (double y : logs)
        decade = decade || std::fabs(y - t.map(QPointF(0, 1)).y()) < 1e-9;
    EXPECT_TRUE(decade);  // the line of 10
    // newPlot returns true for a change; asking again for the scale already set gives false.
    EXPECT_FALSE(g.newPlot(GraphType::Plot::log10, GraphType::Axis::Y));
}

TEST(GridItemTest, EachStyleDrawsItsOwnParts)
{
    GridScene s;
    GridItem g(s.window, 3);
    g.setUnits("s", "V", -1);
    EXPECT_EQ(g.yColor, TraceColor::colorOf(61));
    const QRect zeroRow(0, 99, 400, 3), spacingText(25, 175, 200, 20), bars(95, 100, 10, 55);
    // middle covers x 150 to 249, where the vertical lines of 4, 5 and 6 fall at 160, 200 and 240,
    // and its rows 30 to 69 stay clear of the zero line at 100.
    const QRect middle(150, 30, 100, 40), valueRow(0, 175, 400, 20);
    const QRect leftColumn(2, 20, 60, 150);
    QImage img[5];
    for (int style = 0; style < 5; ++style) {
        g.setStyle(style);
        img[style] = render(g, s.window);
    }
    // The zero line, in colour 57, whatever the style.
    for (int style = 0; style < 5; ++style)
        EXPECT_GT(inked(img[style], zeroRow), 300) << style;
    EXPECT_EQ(inked(img[0], middle), 0);        // None: no lines
    EXPECT_GT(inked(img[1], middle), 0);        // Grid Only
    EXPECT_EQ(inked(img[2], middle), 0);        // Bars Only: no lines, but the bars
    // The zero line and the grid lines can leave ink in these areas as well, so the extra parts
    // must show as more ink than in style 1, not just as some ink.
    EXPECT_GT(inked(img[2], bars), inked(img[1], bars));
    EXPECT_GT(inked(img[3], spacingText), inked(img[1], spacingText));  // " X: " and "Y: "
    EXPECT_GT(inked(img[4], valueRow), inked(img[1], valueRow));        // tick values
    EXPECT_GT(inked(img[4], leftColumn), inked(img[1], leftColumn));

    g.setZeroLine(false);
    g.setStyle(0);
    EXPECT_EQ(inked(render(g, s.window), zeroRow), 0);
    // Hidden Y texts leave out the Y spacing text only.
    g.setStyle(3);
    const QImage withY = render(g, s.window);
    g.hideYText = true;
    EXPECT_LT(inked(render(g, s.window), QRect(100, 175, 150, 20)), inked(withY, QRect(100, 175, 150, 20)));
    EXPECT_EQ(g.labelOffset(), 110);
}

// The spacing texts keep their places whatever the font: in a font wider than the places were
// made for, the X text still ends before the Y text begins, and the Y text before the owners'
// texts at labelOffset.
TEST(GridItemTest, SpacingTextsDoNotRunIntoEachOther)
{
    GridScene s;
    GridItem g(s.window, 3);
    g.setUnits("ms", "pA", -1);
    // Pure red keeps the Y text apart from the dark X text, as both share one row of the image.
    g.yColor = QColor(255, 0, 0);
    g.setStyle(GridItem::GridLabels);
    const QRect row(0, 170, 400, 30);
    for (int pixels : {10, 16, 24}) {
        SCOPED_TRACE(pixels);
        g.font.setPixelSize(pixels);
        const QImage img = render(g, s.window);
        int xLast = -1, yFirst = 10000, yLast = -1;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x <= row.right(); ++x) {
                const QColor c = img.pixelColor(x, y);
                // Pixels close to the full text colour count; a smoothed edge such as (255, 128,
                // 128) passes neither test.
                if (c.red() < 90 && c.green() < 90 && c.blue() < 90)
                    xLast = std::max(xLast, x);
                else if (c.red() > 180 && c.green() < 110 && c.blue() < 110) {
                    yFirst = std::min(yFirst, x);
                    yLast = std::max(yLast, x);
                }
            }
        ASSERT_GE(xLast, 30);   // both texts are there
        ASSERT_GE(yLast, 100);
        EXPECT_LT(xLast, yFirst);
        EXPECT_GE(yFirst, 99);
        EXPECT_LT(yLast, g.labelOffset());
    }
}

TEST(GridItemTest, MenuPicksTheStyleAndTheZeroLine)
{
    GridScene s;
    GridItem g(s.window, 3);
    // QSignalSpy can store the enum argument only once its type is registered.
    qRegisterMetaType<GridItem::GridStyle>();
    QSignalSpy labels(&g, &GridItem::sigNewLabel);
    g.setStyle(1);
    QMenu* menu = g.menu();
    EXPECT_EQ(menu, g.menu());
    EXPECT_EQ(menu->title(), QStringLiteral("&Grid"));
    const QList<QAction*> a = menu->actions();
    ASSERT_EQ(a.size(), 7);
    const QStringList names = {"None", "Grid Only", "Bars Only", "Grid + Labels", "Grid + Values"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(a[i]->text(), names[i]);
    EXPECT_TRUE(a[3]->isChecked());  // whatever the style was
    EXPECT_TRUE(a[5]->isSeparator());
    EXPECT_EQ(a[6]->text(), QStringLiteral("Show Zero Line"));
    EXPECT_TRUE(a[6]->isChecked());
    a[4]->trigger();
    EXPECT_EQ(g.style, GridItem::GridValues);
    // One for setStyle(1) and one for the trigger; building the menu announces nothing.
    EXPECT_EQ(labels.count(), 2);
    EXPECT_EQ(labels.last().at(0).value<GridItem::GridStyle>(), GridItem::GridValues);
    a[6]->trigger();
    EXPECT_FALSE(g.showZero);
    // A style set in code has to move the check mark in a menu that already exists.
    g.setStyle(2);
    EXPECT_TRUE(a[2]->isChecked());
}

TEST(GridItemTest, ABusyGuardSkipsTheWorkAndSaysWhere)
{
    GridScene s;
    LogCapture log;
    GridItem g(s.window, 3);
    QMutex held, release;
    held.lock();
    release.lock();
    // The worker gives gridGuard back only after it gets release, so the grid calls must return at
    // once when the guard is busy; one that waited for it would hang the test.
    auto worker = startWorker([&] {
        g.gridGuard.lock();
        held.unlock();
        release.lock();
        g.gridGuard.unlock();
        release.unlock();
    });
    held.lock();
    // Compared at the end to show that none of the skipped calls rebuilt the path.
    const QPainterPath before = g.path;
    QSignalSpy labels(&g, &GridItem::sigNewLabel);
    g.setStyle(1);
    EXPECT_EQ(labels.count(), 1);  // still announced
    g.newClip(QRectF(0, 0, 10, 10));
    g.newPlot(GraphType::Plot::log10, GraphType::Axis::X);
    s.window->setWorldRange(worldRange(0, 0, 20, 2));
    g.newRange();
    render(g, s.window);
    release.unlock();
    worker->wait();
    held.unlock();
    for (const char* text : {"gridGuard locked in setStyle()!", "gridGuard locked in newClip()!",
                             "gridGuard locked in newPlot()!", "gridGuard locked in newRange()!",
                             "gridGuard locked in paint()!"})
        EXPECT_TRUE(log.lines().contains(QString::fromLatin1(text))) << text;
    EXPECT_EQ(g.path, before);
}

}  // namespace

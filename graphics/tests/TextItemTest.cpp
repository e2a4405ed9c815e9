// Text items: anchored placement, free texts following the plot, boxed painting, and the
// legacy font codes.
#include <gtest/gtest.h>

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include "SceneFixture.h"
#include "graphics/TextItem.h"

namespace {

TEST(TextItemTest, AnchoredTextsPlaceByAlignment)
{
    SceneFixture s(400, 200);
    s.window->setClipRect(QRectF(40, 20, 300, 150), true);
    const QRectF r = s.window->plotRect;
    const QByteArray text = "Vmon";
    // The expected places depend on the text's size in the plot font, so they are measured here
    // rather than written as numbers.
    const QRectF tb = QFontMetricsF(s.window->plotFont).boundingRect(QString::fromLatin1(text));
    // The align values read as Qt's alignment flags: 0x41 is left and bottom, 0x22 right and top.
    // 0x04 has no vertical flag, so the text is centred vertically by adding half its height.
    // 0x28, justify and top, centres it horizontally by moving it left by half its width.
    const struct { int align; QPointF offset; QPointF want; } cases[] = {
        {0x41, {5, -10}, {r.left() + 5, r.bottom() - 10}},
        {0x22, {-30, 12}, {r.right() - 30, r.top() + 12}},
        {0x04, {3, 4}, {r.center().x() + 3, r.center().y() + 4 + tb.height() * 0.5}},
        {0x28, {0, 0}, {r.center().x() - tb.width() * 0.5, r.top()}},
    };
    for (const auto& c : cases) {
        TextItem t(s.window, int(c.offset.x()), int(c.offset.y()), text, Qt::black, c.align);
        EXPECT_NEAR(t.pos().x(), c.want.x(), 1e-9) << std::hex << c.align;
        EXPECT_NEAR(t.pos().y(), c.want.y(), 1e-9) << std::hex << c.align;
        EXPECT_TRUE(t.boundingRect().isEmpty());  // until setText
        // moveAnchor takes the full new offset, not a step: in the first case 5 becomes 6, so the
        // text moves by 1. A version that added its argument would move it by 6.
        t.moveAnchor(c.offset + QPointF(1, 1));
        EXPECT_NEAR(t.pos().x(), c.want.x() + 1, 1e-9);
        // An anchored text has no place in data coordinates, so a change of scale is refused and
        // xPlot stays 0.
        EXPECT_FALSE(t.newPlot(GraphType::Plot::log10, GraphType::Axis::X));
        EXPECT_EQ(t.xPlot, 0);
    }
    // Growing the plot keeps an anchored text at its offset from the edge.
    TextItem t(s.window, 5, -10, text, Qt::black, 0x41);
    s.window->setClipRect(QRectF(10, 10, 380, 180), true);
    t.grow();
    // The new bottom edge is 10 + 180 = 190, and the offset of -10 puts the text at 180.
    EXPECT_NEAR(t.pos().y(), 190 - 10, 1e-9);
}

TEST(TextItemTest, SetTextMeasuresAndShowsTheText)
{
    SceneFixture s;
    // An item made with a null text is in no scene yet; setText puts it there.
    TextItem t(s.window, QPointF(0.5, 0.5), nullptr, Qt::red);
    EXPECT_EQ(t.scene(), nullptr);
    EXPECT_TRUE(t.text.isEmpty());
    // The single byte 0xB5 is the micro sign in Latin-1 but is not valid UTF-8 by itself, so the
    // text has to be read as Latin-1. The expected string spells the same character as its UTF-8
    // pair.
    t.setText(QByteArray("10 \xB5V"));  // a legacy micro sign
    EXPECT_EQ(t.text, QString::fromUtf8("10 \xC2\xB5V"));
    EXPECT_FALSE(t.boundingRect().isEmpty());
    EXPECT_EQ(t.scene(), s.window);
    // Removing the item gives ownership back to the test, where it lives on the stack.
    s.window->removeItem(&t);
}

TEST(TextItemTest, FreeTextsFollowScalesAndKeepTheirScreenPlace)
{
    SceneFixture s;
    s.window->setWorldRange(worldRange(1, 0, 100, 1));
    TextItem t(s.window, QPointF(10, 0.5), "x", Qt::red);
    EXPECT_EQ(t.textColor, QColor(Qt::red));
    const QPointF first = t.pos();
    EXPECT_EQ(first, s.window->worldToScene().map(QPointF(10, 0.5)));
    EXPECT_TRUE(t.newPlot(GraphType::Plot::log10, GraphType::Axis::X));
    // log10: 10 is half way across 1 .. 100.
    EXPECT_NEAR(t.pos().x(), s.window->plotRect.center().x(), 1e-6);
    // The next range starts at 0, which has no logarithm, so the axis goes back to linear first.
    EXPECT_TRUE(t.newPlot(GraphType::Plot::linear, GraphType::Axis::X));
    s.window->setWorldRange(worldRange(0, 0, 50, 2));
    // Taken after the window's range has changed but before the item hears of it, so the
    // comparison shows what newRange itself does.
    const QPointF before = t.pos();
    t.newRange();
    EXPECT_NEAR(t.pos().x(), before.x(), 1e-9);
    EXPECT_NEAR(t.pos().y(), before.y(), 1e-9);
    // Unlike a marker, a free text stays put on the screen and its data position is recomputed. It
    // stood at (10 - 1) / 99 of the old range, which in 0 .. 50 is 450 / 99, about 4.55.
    EXPECT_NEAR(t.position.x(), 10 * 50.0 / 99 - 50.0 / 99, 1e-6);
}

TEST(TextItemTest, BoxedTextShowsBackgroundLettersOnTheTextColour)
{
    SceneFixture s;
    s.window->textOption = 1;
    TextItem t(s.window, QPointF(0.5, 0.5), "WWWW", QColor(200, 0, 0));
    t.backColor = Qt::white;
    t.setText("WWWW");
    EXPECT_TRUE(t.boxed);
    QImage img(200, 100, QImage::Format_ARGB32);
    img.fill(Qt::black);
    {
        // The inner block ends the painter before the image's pixels are read.
        QPainter p(&img);
        p.translate(50, 50);
        t.paint(&p, nullptr, nullptr);
    }
    int red = 0, white = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // Exact matches leave out the blended pixels at letter edges, hence the low limit for
            // white. The image starts black, so both colours can come from paint alone.
            const QColor c = img.pixelColor(x, y);
            red += c == QColor(200, 0, 0);
            white += c == QColor(Qt::white);
        }
    EXPECT_GT(red, 50);
    EXPECT_GT(white, 5);
    s.window->removeItem(&t);
}

TEST(TextItemTest, RotatedTextsStayInPlace)
{
    SceneFixture s;
    TextItem t(s.window, QPointF(0.5, 0.5), "Rotated", Qt::black);
    t.setText("Rotated");
    // Out of the scene, the item is painted by the direct calls below, about the middle of each
    // image.
    s.window->removeItem(&t);
    for (int rot : {0, 2, 3, 4}) {
        t.rotation = rot;
        QImage img(300, 300, QImage::Format_ARGB32);
        img.fill(Qt::white);
        {
            QPainter p(&img);
            p.translate(150, 150);
            t.paint(&p, nullptr, nullptr);
        }
        int ink = 0;
        QRect box;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixelColor(x, y) != QColor(Qt::white)) {
                    ++ink;
                    box |= QRect(x, y, 1, 1);
                }
        EXPECT_GT(ink, 20) << rot;
        // Within the text's own reach of its anchor, whatever the turn.
        const double reach = QFontMetricsF(t.font).horizontalAdvance(t.text) + 4;
        // The middle of the inked box is compared, not its edges, so a turned text may lie on
        // either side of its anchor. The ink count above rules out an empty picture passing with a
        // null box.
        EXPECT_LE(std::abs(box.center().x() - 150), reach) << rot;
        EXPECT_LE(std::abs(box.center().y() - 150), reach) << rot;
    }
}

TEST(LegacyFontTest, CodesGiveFamiliesAndFlagsGiveStyles)
{
    // Flag 0x1 gives bold (weight 75 against 50), 0x2 italic and 0x4 underline. 0x20 narrows to a
    // stretch of 75; 0x61 also holds 0x40, and then the wide 125 wins. Size 3 comes out as 6
    // points, while 8 stays 8.
    const struct { int code, size, flags; const char* family; int points, weight; bool italic, underline; int stretch; }
        cases[] = {
            {3, 12, 0, "Geneva", 12, 50, false, false, 0},
            {16, 9, 0x1, "Palatino", 9, 75, false, false, 0},
            {21, 10, 0x2, "Helvetica", 10, 50, true, false, 0},
            {22, 14, 0x4, "Courier", 14, 50, false, true, 0},
            {4, 3, 0x61, "Monaco", 6, 75, false, false, 125},
            {0, 8, 0x20, "Monaco", 8, 50, false, false, 75},
        };
    for (const auto& c : cases) {
        const QFont f = legacyFont(c.code, c.size, c.flags);
        // The requested family: the system may substitute another one when drawing.
        EXPECT_EQ(f.family(), QString::fromLatin1(c.family)) << c.code;
        EXPECT_EQ(f.pointSize(), c.points) << c.code;
        EXPECT_EQ(f.weight(), c.weight) << c.code;
        EXPECT_EQ(f.italic(), c.italic) << c.code;
        EXPECT_EQ(f.underline(), c.underline) << c.code;
        // A stretch of 0 in the table means that the case has no expectation for it.
        if (c.stretch) {
            EXPECT_EQ(f.stretch(), c.stretch) << c.code;
        }
        // Both functions must agree on the whole font, not just on the attributes compared above.
        EXPECT_EQ(fontFromCode(c.code, c.size, c.flags), f);
    }
}

}  // namespace

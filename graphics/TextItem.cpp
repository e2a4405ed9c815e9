/*
 * Places a short text in a plot's scene and paints it from its own fields, not from the base
 * class's string. Anchored texts get their scene position in placeInPlot, from the plot rectangle
 * and a pixel offset; free ones in updatePos, from a data position mapped through the item's
 * transforms. Range and scale changes are followed by free texts only, while grow moves both
 * kinds. The setText overloads all end in takeText, which measures the text again.
 */
#include "graphics/TextItem.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <algorithm>
#include <cmath>

#include "base/LegacyText.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/PlotScale.h"
#include "graphics/TraceColor.h"

QFont legacyFont(int code, int size, int flags)
{
    const char* family = "Monaco";
    switch (code) {
    case 3: family = "Geneva"; break;
    case 16: family = "Palatino"; break;
    case 21: family = "Helvetica"; break;
    case 22: family = "Courier"; break;
    default: break;
    }
    QFont f(QString::fromLatin1(family));
    f.setPointSize(std::max(size, 6));
    f.setWeight((flags & 0x1) ? 75 : 50);
    f.setItalic((flags & 0x2) != 0);
    f.setUnderline((flags & 0x4) != 0);
    if (flags & 0x20)
        f.setStretch(75);
    // Tested last, so expanded wins when both width flags are set.
    if (flags & 0x40)
        f.setStretch(125);
    return f;
}

TextItem::TextItem(GraphicsWindow* w, int ox, int oy, const QByteArray& t, const QColor& c, int align)
    : QGraphicsSimpleTextItem(nullptr), BaseItem(w, this, -1), position(ox, oy), anchored(true), textColor(c),
      alignment(align)
{
    // The text must be set before placeInPlot, which measures it for the centred alignments.
    if (!t.isEmpty())
        text = LegacyTextToString(t);
    placeInPlot();
}

TextItem::TextItem(GraphicsWindow* w, const QPointF& dataPos, const char* t, const QColor& c)
    : QGraphicsSimpleTextItem(nullptr), BaseItem(w, this, -1), position(dataPos), textColor(Qt::black)
{
    setAcceptHoverEvents(false);
    if (t)
        text = LegacyCharsToString(t);
    scenePos = fullTransform().map(position);
    setPos(scenePos);
    if (window) {
        boxed = window->textOption != 0;
        backColor = TraceColor::colorOf(window->backIndex);
    }
    setColor(c);
}

void TextItem::takeText(const QString& t)
{
    // boundingRect returns textBounds, so the scene has to be told before it changes, or its index
    // goes stale.
    prepareGeometryChange();
    text = t;
    textBounds = QFontMetricsF(font).boundingRect(text);
    if (window && scene() != window)
        attach();
}

void TextItem::setText(const QByteArray& t) { takeText(t.isEmpty() ? QString() : LegacyTextToString(t)); }

void TextItem::setText(const QString& t) { takeText(t); }

void TextItem::setText(const char* t) { takeText(t && *t ? LegacyCharsToString(t) : QString()); }

void TextItem::setColor(const QColor& c)
{
    textColor = c;
    setBrush(QBrush(c));
    if (window)
        window->update();
}

// A free text ignores this, because its position is a data value and not a pixel offset.
void TextItem::moveAnchor(const QPointF& offset)
{
    if (!anchored)
        return;
    position = offset;
    placeInPlot();
}

void TextItem::placeInPlot()
{
    if (!window)
        return;
    const QRectF r = window->plotRect;
    const QRectF tb = QFontMetricsF(font).boundingRect(text);
    double y;
    // The result is the baseline, so centring adds half the text height.
    switch (alignment & 0xF0) {
    case 0x20: y = r.top() + position.y(); break;
    case 0x40: y = r.bottom() + position.y(); break;
    default: y = r.center().y() + position.y() + tb.height() * 0.5; break;
    }
    double x;
    // With a plot from x 100 to 500, a text 60 wide and an offset of 10, code 8 gives 10 + 300 -
    // 30 = 280, while the default starts the text at 310.
    switch (alignment & 0x0F) {
    case 1: x = r.left() + position.x(); break;
    case 2: x = r.right() + position.x(); break;
    case 8: x = position.x() + r.center().x() - tb.width() * 0.5; break;
    default: x = position.x() + r.center().x(); break;
    }
    scenePos = QPointF(x, y);
    setPos(scenePos);
    window->update();
}

void TextItem::updatePos()
{
    if (anchored)
        return;
    QPointF p = position;
    // On a non-linear plot the data values first go through their scales, then plotTransform, and
    // last the transform to the scene.
    if (!isLinear())
        p = plotTransform.map(QPointF(toPlot(p.x(), static_cast<GraphType::Plot>(xPlot)),
                                      toPlot(p.y(), static_cast<GraphType::Plot>(yPlot))));
    scenePos = fullTransform().map(p);
    setPos(scenePos);
}

// For a free text the stored data position is overwritten with the one mapped back from its scene
// position.
void TextItem::newRange()
{
    BaseItem::newRange();
    if (anchored)
        return;
    // Keeps a free text where it stands on the screen.
    position = inverseTransform().map(pos());
    updatePos();
}

bool TextItem::newPlot(GraphType::Plot p, GraphType::Axis a)
{
    if (anchored || !BaseItem::newPlot(p, a))
        return false;
    updatePos();
    return true;
}

void TextItem::grow()
{
    if (!window)
        return;
    if (anchored) {
        placeInPlot();
        return;
    }
    if (window->growTransform.isIdentity())
        return;
    // The position is taken back out of clipTransform, scaled by growTransform and mapped forward
    // again; the data position stays unchanged.
    const QTransform& S = window->clipTransform;
    scenePos = S.map(window->growTransform.map(S.inverted().map(pos())));
    setPos(scenePos);
}

void TextItem::paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (text.isEmpty())
        return;
    p->save();
    QFont f = font;
    // Integer division: 13 points print as 2, and the 6-point floor of legacyFont leaves its fonts
    // at least 1.
    if (window && window->outputMode == static_cast<int>(GraphType::Device::printer))
        f.setPointSize(f.pointSize() / 6);
    p->setFont(f);
    const QFontMetricsF fm = p->fontMetrics();
    QRectF r = fm.boundingRect(text);
    QPointF origin(0, 0);
    switch (static_cast<GraphType::Rotation>(rotation)) {
    case GraphType::Rotation::Ninety:
        p->rotate(90);
        r.adjust(-1, -1, 1, 0);
        r.moveBottom(fm.descent() + 1);
        break;
    case GraphType::Rotation::OneEighty:
    case GraphType::Rotation::TwoSeventy: {
        const bool half = rotation == static_cast<int>(GraphType::Rotation::OneEighty);
        const double turn = half ? 180 : 270;
        p->rotate(turn);
        // For a width of 40 and an ascent of 10, a half turn starts at (40, -10), which the
        // mapping below turns into (-40, 10).
        origin = half ? QPointF(fm.horizontalAdvance(text), -fm.ascent()) : QPointF(fm.ascent(), 0);
        // Expressed in the rotated frame, so that the text covers the place of the
        // unrotated one.
        origin = QTransform().rotate(-turn).map(origin);
        r.moveTopLeft(origin + QPointF(0, -fm.ascent()));
        break;
    }
    default:
        r.adjust(-1, -1, 1, 0);
        r.moveBottom(fm.descent());
        break;
    }
    // A boxed text is inverted: the text colour fills the box and the letters take the background
    // colour.
    if (boxed) {
        p->fillRect(r, textColor);
        p->setBrush(backColor);
        p->setPen(backColor);
    } else {
        p->setBrush(textColor);
        p->setPen(textColor);
    }
    p->drawText(origin, text);
    p->restore();
}

/*
 * Holds the pen, marker and sample-format settings of a drawn item; its setters clamp or wrap
 * marker values and pass colours on to the pen.
 */
#include "graphics/VStyle.h"

#include "graphics/TraceColor.h"

VStyle::VStyle(int k, int f, const QColor& c) : color(c), kind(k), format(f)
{
    pen.setCosmetic(true);
    pen.setColor(c);
    pen.setStyle(Qt::SolidLine);
}

void VStyle::setColor(const QColor& c)
{
    color = c;
    pen.setCosmetic(true);
    pen.setColor(c);
}

void VStyle::setColor(int index) { setColor(TraceColor::colorOf(index)); }

// Zero or a negative style is recorded but leaves the pen's own style untouched.
void VStyle::setLineStyle(int s)
{
    lineStyle = s;
    if (s > 0)
        pen.setStyle(static_cast<Qt::PenStyle>(s));
}

// Shapes 0 to 27 stay; larger ones wrap, so 28 becomes 1 and 54 becomes 0.
void VStyle::setMarker(int shape, int size, int value, int spacing)
{
    markSpacing = spacing;
    // Negative codes would index past the outline table: they mean no marker.
    markShape = static_cast<uint8_t>(shape < 0 ? 0 : shape < 28 ? shape : shape % 27);
    markValue = value;
    markSize = size < 2 ? 2 : size;
}

int VStyle::sampleSize() const
{
    switch (format) {
    case 0: return 4;
    case 1: return 8;
    case 2: return 2;
    default: return 0;
    }
}

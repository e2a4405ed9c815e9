// The drawing style that data, grid and vector items share.
#pragma once

#include <QtGui/QColor>
#include <QtGui/QPen>
#include <cstdint>

class VStyle {
public:
    VStyle(int kind, int format, const QColor& c);

    void setColor(const QColor& c);
    void setColor(int index);  // a colour index of the trace colour table
    void setLineStyle(int s);
    void setMarker(int shape, int size, int value, int spacing);
    int sampleSize() const;

    int vectorFlag = 0;
    QColor color;
    QPen pen;
    int kind;
    int format;  // raw sample width: 0 four bytes, 1 eight bytes, 2 two bytes
    uint8_t markShape = 0;
    int markSize = 5;
    int markSpacing = 16;
    int lineStyle = 1;
    int markValue = 0;
    int greyFlag = 1;  // the trace may be greyed into the background
};

// A short text in a plot: free texts stand at a point in data values and follow the plot's
// range and scales; anchored texts stand at a pixel offset from an edge or the centre of the
// window's plot rectangle. Also the legacy font choice by code.
#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QGraphicsSimpleTextItem>

#include "graphics/BaseItem.h"

// The family by legacy code (3 Geneva, 16 Palatino, 21 Helvetica, 22 Courier, any other
// Monaco), the size at least 6 points; flags 0x1 bold, 0x2 italic, 0x4 underlined, 0x20
// condensed, 0x40 expanded.
QFont legacyFont(int code, int size, int flags);
inline QFont fontFromCode(int code, int size, int flags) { return legacyFont(code, size, flags); }

class TextItem : public QGraphicsSimpleTextItem, public BaseItem {
public:
    // Alignment: low four bits the horizontal anchor (1 left edge, 2 right edge, 8 centred
    // on the text, else the text starts at the centre); bits 4..7 the vertical anchor (0x20
    // top edge, 0x40 bottom edge, else centred on the text's height).
    TextItem(GraphicsWindow* window, int offsetX, int offsetY, const QByteArray& text, const QColor& color,
             int alignment);
    TextItem(GraphicsWindow* window, const QPointF& dataPos, const char* text, const QColor& color);

    using BaseItem::font;
    using BaseItem::window;

    void setText(const QByteArray& text);
    void setText(const QString& text);
    void setText(const char* text);
    void setColor(const QColor& c);
    void moveAnchor(const QPointF& offset);
    void placeInPlot();
    void updatePos();

    void newRange() override;
    bool newPlot(GraphType::Plot p, GraphType::Axis a) override;
    void grow() override;
    void grey(bool) override {}
    QRectF boundingRect() const override { return textBounds; }
    QRectF dataRect() const override { return textBounds; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    QString text;
    QRectF textBounds;
    QPointF position;
    QPointF scenePos;
    bool anchored = false;
    bool boxed = false;
    QColor textColor;
    QColor backColor = Qt::white;
    int rotation = 0;  // GraphType::Rotation
    int alignment = 0;

private:
    void takeText(const QString& t);
};

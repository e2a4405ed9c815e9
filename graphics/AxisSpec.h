// One axis's scale settings with the tick positions and label texts computed from its range.
// A plain value type; its owner serialises access to it.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QVector>
#include <cstdint>

#include "graphics/GraphType.h"

class AxisSpec {
public:
    AxisSpec(GraphType::Axis axis, int32_t tickCount);

    // Takes the bounds into the new scale and resets the label format to the scale's
    // default; returns plotMax.
    double setPlot(GraphType::Plot plot);
    void setRange(double min, double max);
    void computeTicks();
    QByteArray labelText(double value, double step) const;
    double tickSpacing() const;  // NaN with fewer than two ticks
    double span() const;
    // Settings and range only; the computed lists keep their contents.
    void copySettings(const AxisSpec& other);

    GraphType::Axis axis;
    bool autoRange = true;
    bool includeZero = false;
    bool manualTicks = false;
    bool showGrid = false;
    bool showZero = false;
    int32_t tickCount;
    GraphType::Form format = GraphType::Form::engineering;
    GraphType::Plot plot = GraphType::Plot::linear;
    QByteArray label;
    QByteArray unit;
    double min = 0, max = 1;
    double plotMin = 0, plotMax = 1;
    QList<QByteArray> labels;
    QVector<double> labelPos;
    QVector<double> tickPos;
    QVector<double> longTickPos;

private:
    void linearTicks();
    void log10Ticks();
    void log2Ticks();
};

/*
 * Converts single values between data and plot scales and rounds tick steps. The functions hold no
 * state; convertScale() goes through data coordinates, with fromPlot() first and toPlot() second,
 * so any pair of scales can be combined.
 */
#include "graphics/PlotScale.h"

#include <QtCore/QDebug>
#include <cfloat>
#include <cmath>
#include <limits>

#include "app/CoreProgram.h"

namespace {
// 2^-52, the substitute for logarithms of values at or below zero.
constexpr double kTiny = 2.220446049250313e-16;
}

double toPlot(double x, GraphType::Plot plot)
{
    if (!std::isfinite(x))
        return x;
    switch (plot) {
    case GraphType::Plot::log10:
        if (x > 0)
            return std::log10(x);
        qDebug().noquote() << QStringLiteral("Numeric Range Error: log10( %1 )").arg(x);
        // About -15.65, the same for zero and for every negative value.
        return std::log10(kTiny);
    case GraphType::Plot::log2:
        if (x > 0)
            return std::log2(x);
        qDebug().noquote() << QStringLiteral("Numeric Range Error: log2( %1 )").arg(x);
        // The base 2 logarithm of kTiny, written out.
        return -52.0;
    case GraphType::Plot::inverse:
        if (x != 0)
            return 1.0 / x;
        qDebug().noquote() << QStringLiteral("Numeric Range Error: 1 / 0");
        // The largest finite double instead of infinity, so that it still passes the isfinite()
        // test above.
        return DBL_MAX;
    case GraphType::Plot::sqrt:
        return x > 0 ? std::sqrt(x) : std::numeric_limits<double>::quiet_NaN();
    case GraphType::Plot::square:
        return x * x;
    default:
        return x;
    }
}

double fromPlot(double y, GraphType::Plot plot)
{
    if (!std::isfinite(y))
        return y;
    switch (plot) {
    case GraphType::Plot::log10:
        return std::pow(10.0, y);
    case GraphType::Plot::log2:
        return std::exp2(y);
    case GraphType::Plot::inverse:
        if (y != 0)
            return 1.0 / y;
        CoreProgram::error(QStringLiteral("Transformation Error with Plot::inverse : 0"));
        return DBL_MAX;
    case GraphType::Plot::sqrt:
        return y * y;
    case GraphType::Plot::square:
        return y > 0 ? std::sqrt(y) : std::numeric_limits<double>::quiet_NaN();
    default:
        return y;
    }
}

double convertScale(double value, GraphType::Plot from, GraphType::Plot to)
{
    if (from != GraphType::Plot::linear)
        value = fromPlot(value, from);
    if (to != GraphType::Plot::linear)
        value = toPlot(value, to);
    return value;
}

double niceStep(double x)
{
    if (x == 0)
        return 0;
    if (x < 0)
        return -niceStep(-x);
    // trunc() rounds towards zero, which is one decade too high below 1, hence the factor 0.1. For
    // 250, d is 100 and r is 2.5, giving 200; for 0.03, d is 0.01 and r is 3, giving 0.02.
    double d = std::pow(10.0, std::trunc(std::log10(x)));
    if (x < 1)
        d *= 0.1;
    const double r = x / d;
    if (r < 1.5)
        return d;
    if (r < 3.5)
        return 2 * d;
    if (r < 7.5)
        return 5 * d;
    // Also catches exact powers below 1: 0.1 gives d = 0.01 and r = 10, and so 0.1 again.
    return 10 * d;
}

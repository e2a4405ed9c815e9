// Scale transforms between data and plot coordinates, and the rounding of tick steps.
#pragma once

#include "graphics/GraphType.h"

// Data to plot coordinates. Arguments outside a scale's domain get finite substitutes (and a
// debug line), so that ranges stay usable; non-finite values pass unchanged.
double toPlot(double value, GraphType::Plot plot);
// Plot to data coordinates; 0 on the inverse scale is reported as an error line.
double fromPlot(double value, GraphType::Plot plot);
// Rounds a step to 1, 2 or 5 times a power of ten, keeping its sign.
double niceStep(double raw);
// The value taken from the scale `from` into the scale `to` (linear steps skipped).
double convertScale(double value, GraphType::Plot from, GraphType::Plot to);

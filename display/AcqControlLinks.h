#pragma once
// Gives continuous acquisition (acquisition/AcqControl) the oscilloscope: its page width and
// switches, its display filter settings, centring and fitting, and the window's slots, which
// show each page of the running sweep as it fills. Called once at start-up.
#include "trees/TreeNode.h"

#include <cstdint>

namespace AcqControlLinks {
void Install();

// The copy display slot `slot` draws the running page of `trace` from (the window paints it
// while the acquisition refills its own buffers). Between two updates of one page only the
// points not yet copied are copied, with the last few a display filter may still settle; a
// new page, trace or buffer is copied whole. Core thread.
const float* KeepPage(int slot, TreeNode trace, const float* points, int32_t count, double xStart);
}

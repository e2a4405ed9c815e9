// The oscilloscope the display benchmarks draw on: the benchmarks' plot over times 0..1 and
// values -1.5..1.5, and the trace cache that feeds it.
#pragma once

#include "display/TraceCache.h"
#include "graphics/WorldRange.h"
#include "graphics/bench/PlotScene.h"

#include <memory>

struct OsciScene : PlotScene {
    OsciScene()
    {
        window->setWorldRange(worldRange(0, -1.5, 1, 1.5));
        window->growBack();
        cache.reset(new TraceCache(window));
    }
    ~OsciScene() { cache.reset(); }
    std::unique_ptr<TraceCache> cache;
};

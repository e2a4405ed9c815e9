// The oscilloscope the display benchmarks draw on: one 960 x 300 viewport shown offscreen, one
// graphics window over times 0..1 and values -1.5..1.5, and the trace cache that feeds it.
#pragma once

#include "display/TraceCache.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/Viewport.h"
#include "graphics/WorldRange.h"

#include <QtWidgets/QFrame>
#include <QtWidgets/QWidget>

#include <memory>

struct OsciScene {
    OsciScene()
    {
        host.resize(960, 300);
        view = new Viewport(&host, 0, true);
        view->setFrameShape(QFrame::NoFrame);
        view->setGeometry(0, 0, 960, 300);
        host.show();
        window = new GraphicsWindow(view, 0);
        window->completeLayout();
        window->setWorldRange(worldRange(0, -1.5, 1, 1.5));
        window->growBack();
        cache.reset(new TraceCache(window));
    }
    ~OsciScene()
    {
        cache.reset();
        delete window;
    }
    OsciScene(const OsciScene&) = delete;
    OsciScene& operator=(const OsciScene&) = delete;
    QWidget host;
    Viewport* view;
    GraphicsWindow* window;
    std::unique_ptr<TraceCache> cache;
};

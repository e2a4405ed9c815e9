// The plot the graphics and display benchmarks draw on: one 960 x 300 viewport shown offscreen
// with one graphics window laid out in it.
#pragma once

#include "graphics/GraphicsWindow.h"
#include "graphics/Viewport.h"

#include <QtWidgets/QFrame>
#include <QtWidgets/QWidget>

struct PlotScene {
    PlotScene()
    {
        host.resize(960, 300);
        view = new Viewport(&host, 0, true);
        view->setFrameShape(QFrame::NoFrame);
        view->setGeometry(0, 0, 960, 300);
        host.show();
        window = new GraphicsWindow(view, 0);
        window->completeLayout();
    }
    ~PlotScene() { delete window; }
    PlotScene(const PlotScene&) = delete;
    PlotScene& operator=(const PlotScene&) = delete;
    QWidget host;
    Viewport* view;
    GraphicsWindow* window;
};

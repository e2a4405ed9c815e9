// Grabs a small plot to a PNG for a person to look at (run under a real display server to
// see real fonts): a framed range with a few traces, one old trace greyed into the
// background, and swatches of colour indices 0..35. Never compared with a stored picture.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QGraphicsRectItem>
#include <QtWidgets/QGraphicsSimpleTextItem>
#include <QtWidgets/QVBoxLayout>
#include <cmath>
#include <deque>
#include <vector>

#include "graphics/GraphicsWindow.h"
#include "graphics/TraceColor.h"
#include "graphics/VectorItem.h"
#include "graphics/Viewport.h"

namespace {

VectorItem* wave(GraphicsWindow* w, int colour, double phase, double amplitude)
{
    // The vector draws from the caller's samples, which outlive it here.
    static std::deque<std::vector<float>> store;
    store.emplace_back();
    std::vector<float>& y = store.back();
    for (int i = 0; i <= 400; ++i)
        y.push_back(static_cast<float>(amplitude * std::sin(i * 10.0 / 400 * 1.3 + phase)));
    auto* v = new VectorItem(w, VectorItem::Float, 0, 10.0 * 401 / 400, y.data(), static_cast<int>(y.size()));
    v->setColor(TraceColor::colorOf(colour));
    v->rebuild();
    return v;
}

TEST(Screenshot, PlotSceneWithTracesAndColourSwatches)
{
    TraceColor::create(1.0);
    QWidget host;
    host.setWindowTitle(QStringLiteral("Plot"));
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new Viewport(&host, 0, true);
    view->setFrameShape(QFrame::NoFrame);
    layout->addWidget(view);
    host.resize(480, 300);
    host.show();

    auto* w = new GraphicsWindow(view, 0);
    w->completeLayout();
    w->setWorldRange(worldRange(0, -1.5, 10, 1.5));
    const QRectF plot(40, 24, 420, 196);
    w->setClipRect(plot, false);

    // The framed range and its zero line.
    auto* frame = new QGraphicsRectItem(w->worldToScene().mapRect(w->range.toRect()));
    frame->setPen(QPen(TraceColor::colorOf(71), 0));
    w->addItem(frame);
    const QLineF zero = w->worldToScene().map(QLineF(0, 0, 10, 0));
    w->addLine(zero, QPen(TraceColor::colorOf(57), 0, Qt::DotLine));

    // An old sweep greyed into the background, then three current ones.
    w->setOverlayPainting(true);
    VectorItem* old = wave(w, 3, 2.0, 1.3);
    w->greyPoly(old, 3);
    delete old;
    w->addPoly(wave(w, 0, 0.0, 1.0), 0);
    w->addPoly(wave(w, 1, 0.8, 0.7), 1);
    w->addPoly(wave(w, 2, 1.6, 0.4), 2);

    // Swatches of colour indices 0..35 below the plot.
    for (int i = 0; i < 36; ++i) {
        auto* swatch = w->addRect(QRectF(6 + i * 13, 246, 12, 30), QPen(Qt::NoPen), TraceColor::colorOf(i));
        swatch->setToolTip(QString::number(i));
        if (i % 5 == 0) {
            auto* label = w->addSimpleText(QString::number(i));
            label->setPos(6 + i * 13, 278);
        }
    }
    w->update();

    const QPixmap shot = host.grab();
    ASSERT_FALSE(shot.isNull());
    const QString dir = qEnvironmentVariable("QG_SCREENSHOT_DIR", QDir::tempPath());
    const QString path = dir + QStringLiteral("/plot-scene.png");
    ASSERT_TRUE(shot.save(path));
    EXPECT_GT(QFileInfo(path).size(), 0);
    delete w;
    TraceColor::destroy();
}

}  // namespace

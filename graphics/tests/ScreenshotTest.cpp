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

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>

#include "graphics/CursorPair.h"
#include "graphics/DataItem.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/GridItem.h"
#include "graphics/MarkItem.h"
#include "graphics/ShapeItems.h"
#include "graphics/TextItem.h"
#include "graphics/TraceColor.h"
#include "graphics/VectorItem.h"
#include "graphics/Viewport.h"

namespace {

VectorItem* wave(GraphicsWindow* w, int colour, double phase, double amplitude)
{
    // The vector draws from the caller's samples, which outlive it here.
    static std::deque<std::vector<float>> store;
    // A deque grows at the end without moving its elements, so samples already handed to earlier
    // items stay where they are.
    store.emplace_back();
    std::vector<float>& y = store.back();
    for (int i = 0; i <= 400; ++i)
        y.push_back(static_cast<float>(amplitude * std::sin(i * 10.0 / 400 * 1.3 + phase)));
    // The span covers 401 steps of 10 / 400, slightly more than 10, so that sample 400 falls
    // exactly on x = 10.
    auto* v = new VectorItem(w, VectorItem::Float, 0, 10.0 * 401 / 400, y.data(), static_cast<int>(y.size()));
    v->setColor(TraceColor::colorOf(colour));
    // The colour and the samples are in place before the drawing is built from them.
    v->rebuild();
    return v;
}

TEST(Screenshot, PlotSceneWithTracesAndColourSwatches)
{
    // The colours must exist before the first colorOf call and until the scene is gone.
    TraceColor::create(1.0);
    QWidget host;
    host.setWindowTitle(QStringLiteral("Plot"));
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new Viewport(&host, 0, true);
    view->setFrameShape(QFrame::NoFrame);
    layout->addWidget(view);
    host.resize(480, 300);
    // The host is shown first so that the view has its real size when the scene is laid out.
    host.show();

    auto* w = new GraphicsWindow(view, 0);
    w->completeLayout();
    // The range comes before the frame and the zero line, which are mapped through worldToScene
    // once. They are plain scene items in scene coordinates and would not follow a later change of
    // range.
    w->setWorldRange(worldRange(0, -1.5, 10, 1.5));
    // The plot ends at y = 220, which leaves room for the swatches at 246 and their labels at 278
    // inside a host 300 high.
    const QRectF plot(40, 24, 420, 196);
    w->setClipRect(plot, false);

    // The framed range and its zero line.
    auto* frame = new QGraphicsRectItem(w->worldToScene().mapRect(w->range.toRect()));
    frame->setPen(QPen(TraceColor::colorOf(71), 0));
    w->addItem(frame);
    const QLineF zero = w->worldToScene().map(QLineF(0, 0, 10, 0));
    // The qualified call reaches QGraphicsScene's own addLine, whatever GraphicsWindow declares
    // under that name. The scene owns the line it creates.
    w->QGraphicsScene::addLine(zero, QPen(TraceColor::colorOf(57), 0, Qt::DotLine));

    // An old sweep greyed into the background, then three current ones.
    w->setOverlayPainting(true);
    // This wave never enters a slot. greyPoly paints it into the background, where its pixels
    // stay, so the test deletes the item itself straight away.
    VectorItem* old = wave(w, 3, 2.0, 1.3);
    w->greyPoly(old, 3);
    delete old;
    w->addPoly(wave(w, 0, 0.0, 1.0), 0);
    w->addPoly(wave(w, 1, 0.8, 0.7), 1);
    w->addPoly(wave(w, 2, 1.6, 0.4), 2);

    // Swatches of colour indices 0..35 below the plot.
    for (int i = 0; i < 36; ++i) {
        // Swatches are 12 wide and placed 13 apart, which leaves a gap of 1. The last one starts
        // at 6 + 35 * 13 = 461 and ends at 473, inside the width of 480.
        auto* swatch = w->QGraphicsScene::addRect(QRectF(6 + i * 13, 246, 12, 30), QPen(Qt::NoPen), TraceColor::colorOf(i));
        swatch->setToolTip(QString::number(i));
        // Labelling every fifth swatch keeps the numbers from running into each other.
        if (i % 5 == 0) {
            auto* label = w->addSimpleText(QString::number(i));
            label->setPos(6 + i * 13, 278);
        }
    }
    w->update();

    const QPixmap shot = host.grab();
    ASSERT_FALSE(shot.isNull());
    // The environment variable chooses the folder, and the system's temporary folder is used when
    // it is not set.
    const QString dir = qEnvironmentVariable("QG_SCREENSHOT_DIR", QDir::tempPath());
    const QString path = dir + QStringLiteral("/plot-scene.png");
    // Saving takes the format from the file suffix and returns false if the folder does not exist.
    ASSERT_TRUE(shot.save(path));
    EXPECT_GT(QFileInfo(path).size(), 0);
    // The scene goes before the host destroys the view, and before the colours are released.
    delete w;
    TraceColor::destroy();
}

}  // namespace

namespace {

// One plot per grid style, and a plot with one item of each kind and the 28 marker shapes.
TEST(Screenshot, DrawnItemsAndGridStyles)
{
    TraceColor::create(1.0);
    QWidget host;
    host.setWindowTitle(QStringLiteral("Items"));
    auto* grid = new QGridLayout(&host);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(4);
    std::vector<GraphicsWindow*> windows;
    auto plot = [&](int row, int col, int rowSpan, int colSpan) {
        auto* view = new Viewport(&host, int(windows.size()), true);
        view->setFrameShape(QFrame::Box);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->addWidget(view, row, col, rowSpan, colSpan);
        return view;
    };
    // Five narrow plots share the top row, and a sixth spans all five columns below, with the
    // heights split 2 to 3.
    std::vector<Viewport*> views;
    for (int i = 0; i < 5; ++i)
        views.push_back(plot(0, i, 1, 1));
    views.push_back(plot(1, 0, 1, 5));
    grid->setRowStretch(0, 2);
    grid->setRowStretch(1, 3);
    host.resize(1000, 560);
    host.show();
    // The layout hands out sizes while events are processed. The scenes are created afterwards, so
    // completeLayout sees the final view sizes.
    QApplication::processEvents();

    // Static because each VectorItem keeps reading these samples instead of a copy. The name hides
    // the wave() function inside this test.
    static std::vector<float> wave(3000);
    // A slow sine with a faster ripple on top. The two amplitudes add up to 0.75 at most, which
    // stays inside the range of -1 to 1.
    for (size_t i = 0; i < wave.size(); ++i)
        wave[i] = static_cast<float>(0.6 * std::sin(i * 0.01) + 0.15 * std::sin(i * 0.37));
    for (int i = 0; i < 6; ++i) {
        auto* w = new GraphicsWindow(views[i], 0);
        w->completeLayout();
        windows.push_back(w);
    }
    const QString styleNames[5] = {"None", "Grid Only", "Bars Only", "Grid + Labels", "Grid + Values"};
    // The index serves as grid style, trace colour and slot at once, so styleNames must keep the
    // order of the style numbers.
    for (int i = 0; i < 5; ++i) {
        GraphicsWindow* w = windows[i];
        w->setWorldRange(worldRange(0, -1, 30, 1));
        auto* g = new GridItem(w, 3);
        g->setUnits("ms", "mV", 2);
        g->setStyle(i);
        w->addItem(g);
        // 3000 samples over a span of 30 put one every 0.01.
        auto* v = new VectorItem(w, VectorItem::Float, 0, 30, wave.data(), int(wave.size()));
        v->setColor(TraceColor::colorOf(i));
        v->rebuild();
        w->addPoly(v, i);
        auto* name = new TextItem(w, 0, 14, styleNames[i].toLatin1(), Qt::black, 0x28);
        name->setText(styleNames[i]);
    }

    GraphicsWindow* w = windows[5];
    // The top is raised to 1.2 to make room for the row of markers at y = 1.
    w->setWorldRange(worldRange(0, -1, 30, 1.2));
    // Switched on before the first trace goes in, because the second one put into the same slot
    // greys its predecessor into the background.
    w->setOverlayPainting(true);
    auto* g = new GridItem(w, 3);
    g->setStyle(GridItem::GridOnly);
    w->addItem(g);
    // The 28 marker shapes along the top, each with its code.
    w->markerSize = 6;
    for (int m = 0; m < 28; ++m) {
        // Spreads 28 markers over 27 gaps: the first is at 0.6 and the last at 0.6 + 28.8 = 29.4,
        // equally far from both edges.
        const double x = 0.6 + m * (28.8 / 27);
        w->addItem(new MarkItem(w, QPointF(x, 1.0), TraceColor::colorOf(m % 8), m));
        auto* code = new TextItem(w, QPointF(x - 0.2, 0.9), QByteArray::number(m).constData(), Qt::darkGray);
        code->setText(QByteArray::number(m));
    }
    // A data trace with markers and labels, a vector with an old sweep greyed behind it.
    auto* data = new DataItem(w, 0, TraceColor::colorOf(4), 1, uint8_t(GraphType::Marker::Circle), 0);
    data->setMarker(int(GraphType::Marker::Circle), 3, 0);
    // 21 points from x = 1 to 15, with y between 0.1 and 0.6, which keeps them clear of the
    // markers above.
    for (int i = 0; i <= 20; ++i)
        data->addPoint(QPointF(1 + i * 0.7, 0.35 + 0.25 * std::sin(i * 0.6)), 1);
    data->setLabel("DataItem", false);
    data->setLabel("top left label", true);
    // Starts 300 samples later and is 300 shorter, so it ends with the data. Stretched over the
    // same span, it differs visibly from the trace that replaces it.
    auto* old = new VectorItem(w, VectorItem::Float, 0, 30, wave.data() + 300, int(wave.size()) - 300);
    old->rebuild();
    w->addPoly(old, 3);
    auto* vec = new VectorItem(w, VectorItem::Float, 0, 30, wave.data(), int(wave.size()));
    vec->setMarker(int(GraphType::Marker::Diamond));
    vec->setMarkerSize(3, 0, 16);
    // The marker settings come first, so the rebuilt drawing includes them.
    vec->rebuild();
    w->addPoly(vec, 3);  // greys the old one
    w->addItem(new LineItem(w, QLineF(2, -0.8, 28, 0.1), TraceColor::colorOf(1), 2));
    w->addItem(new RectItem(w, QRectF(20, -0.9, 6, 0.5), TraceColor::colorOf(2), QBrush(QColor(255, 200, 0, 90))));
    auto* free = new TextItem(w, QPointF(20.5, -0.5), "RectItem", Qt::black);
    free->setText("RectItem");
    auto* boxed = new TextItem(w, -160, 16, "boxed anchored text", TraceColor::colorOf(0), 0x22);
    boxed->boxed = true;
    boxed->setText("boxed anchored text");
    auto* turned = new TextItem(w, QPointF(0.3, 0.5), "rotated 90", Qt::black);
    turned->rotation = int(GraphType::Rotation::Ninety);
    turned->setText("rotated 90");
    for (GraphicsWindow* each : windows)
        each->update();
    // Lets the pending updates and layout work run before the picture is taken.
    QApplication::processEvents();

    const QPixmap shot = host.grab();
    ASSERT_FALSE(shot.isNull());
    const QString dir = qEnvironmentVariable("QG_SCREENSHOT_DIR", QDir::tempPath());
    const QString path = dir + QStringLiteral("/drawn-items.png");
    ASSERT_TRUE(shot.save(path));
    EXPECT_GT(QFileInfo(path).size(), 0);
    // Every scene goes while its view, a child of host, still exists.
    for (GraphicsWindow* each : windows)
        delete each;
    TraceColor::destroy();
}

}  // namespace

namespace {

// Two traces with the three cursor pairs shown and their bays below; and a plot with an
// earlier trace greyed behind the current one.
TEST(Screenshot, CursorPairsAndGreyedTrace)
{
    TraceColor::create(1.0);
    QWidget host;
    host.setWindowTitle(QStringLiteral("Cursors"));
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* view = new Viewport(&host, 0, true);
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeps the plot at least 300 high when the two bays join the layout and take their share of
    // the 440.
    view->setMinimumHeight(300);
    layout->addWidget(view);
    host.resize(900, 440);
    host.show();
    QApplication::processEvents();
    auto* w = new GraphicsWindow(view, 0);
    w->completeLayout();
    w->setWorldRange(worldRange(0, -1.2, 30, 1.2));
    // addGrid sets w->grid, which the next line uses.
    w->addGrid();
    w->grid->setStyle(GridItem::GridOnly);
    // Static for the same reason as in the test above: the items read these samples for as long as
    // they draw.
    static std::vector<float> one(600), two(600);
    // The first trace stays within 0.8 of zero and the second runs from -0.7 to 0.3, so both fit
    // the range of 1.2 either way.
    for (size_t i = 0; i < one.size(); ++i) {
        one[i] = static_cast<float>(0.8 * std::sin(i * 0.02));
        two[i] = static_cast<float>(0.5 * std::cos(i * 0.03) - 0.2);
    }
    auto* a = new VectorItem(w, VectorItem::Float, 0, 30, one.data(), int(one.size()));
    a->setColor(TraceColor::colorOf(0));
    a->rebuild();
    w->addPoly(a, 0);
    auto* b = new VectorItem(w, VectorItem::Float, 0, 30, two.data(), int(two.size()));
    b->setColor(TraceColor::colorOf(1));
    b->rebuild();
    w->addPoly(b, 1);
    w->showBounds();
    w->showScanner();
    w->showCaliper();
    // The names follow the slots: trace 1 went into slot 0 and trace 2 into slot 1.
    w->scanner->bay()->setTraceList({"Trace 1", "Trace 2"});
    // Adding a bay to the layout makes host its parent widget, so it appears below the plot in the
    // grab.
    layout->addWidget(w->scanner->bay());
    layout->addWidget(w->caliper->bay());
    // Refreshed once the traces, the names and the bays are all in place.
    w->scanner->refresh();
    w->caliper->refresh();
    // The cast is unchecked and relies on the first cursor of the bounds pair being an XBounds.
    static_cast<XBounds*>(w->bounds->first())->highlighted = true;
    for (CursorPair* pair : std::initializer_list<CursorPair*>{w->bounds, w->scanner, w->caliper})
        for (CursorItem* c : {pair->first(), pair->second()}) {
            EXPECT_EQ(c->scene(), w);
            EXPECT_TRUE(c->isVisible());
            // Compares the item's own rectangle with the scene's, which is meaningful only while
            // cursors draw in scene coordinates. The probe below depends on the same thing.
            EXPECT_TRUE(w->sceneRect().intersects(c->boundingRect())) << c->kindName.toStdString();
            // Each cursor is painted alone into an image the size of the scene, so the pixels
            // counted cannot come from a trace or the grid.
            QImage probe(w->sceneRect().size().toSize(), QImage::Format_ARGB32);
            // A new QImage holds undefined pixels, so it needs a known colour before anything can
            // be counted.
            probe.fill(Qt::white);
            QPainter p(&probe);
            // No style option or widget is passed, so paint must do without both.
            c->paint(&p, nullptr, nullptr);
            // Finishes the drawing before the pixels are read.
            p.end();
            int ink = 0;
            // Each comparison adds 1 for a pixel that is no longer pure white, antialiased edges
            // included.
            for (int yy = 0; yy < probe.height(); ++yy)
                for (int xx = 0; xx < probe.width(); ++xx)
                    ink += probe.pixel(xx, yy) != qRgb(255, 255, 255);
            EXPECT_GT(ink, 10) << c->kindName.toStdString() << " " << c->color.name().toStdString() << " "
                               << c->boundingRect().x() << "," << c->boundingRect().y();
        }
    w->update();
    QApplication::processEvents();
    const QString dir = qEnvironmentVariable("QG_SCREENSHOT_DIR", QDir::tempPath());
    const QPixmap shot = host.grab();
    ASSERT_TRUE(shot.save(dir + QStringLiteral("/cursor-pairs.png")));

    // The earlier sweep greyed into the background behind its successor in the same slot.
    w->hideScanner();
    w->hideCaliper();
    w->hideBounds();
    // Hiding the bays grows the view, and a new size starts a new background: let that
    // happen before greying.
    QApplication::processEvents();
    w->setOverlayPainting(true);
    // Starts 50 samples into the second trace and spans the same 30, so the new sweep is shifted
    // and slightly stretched against the old one.
    auto* next = new VectorItem(w, VectorItem::Float, 0, 30, two.data() + 50, int(two.size()) - 50);
    next->setColor(TraceColor::colorOf(1));
    next->rebuild();
    // An independent copy, taken just before the trace is added, so that every difference found
    // later comes from the greying.
    const QImage blank = w->background.copy();
    // Slot 1 still holds the second trace, which is painted into the background as this one takes
    // its place.
    w->addPoly(next, 1);
    int greyedPixels = 0;
    for (int yy = 0; yy < blank.height(); ++yy)
        for (int xx = 0; xx < blank.width(); ++xx)
            greyedPixels += blank.pixel(xx, yy) != w->background.pixel(xx, yy);
    // Counts changed background pixels only. The new trace is a scene item and does not add to
    // them.
    EXPECT_GT(greyedPixels, 500);
    w->update();
    QApplication::processEvents();
    // Grabs the view alone, since the bays are hidden by now.
    const QPixmap greyed = view->grab();
    ASSERT_TRUE(greyed.save(dir + QStringLiteral("/greyed-trace.png")));
    // Takes the bays out of the layout before the window is deleted. removeWidget does not change
    // their parent, which remains host.
    layout->removeWidget(w->scanner->bay());
    layout->removeWidget(w->caliper->bay());
    delete w;
    TraceColor::destroy();
}

}  // namespace

// The screen's picture of growing traces: frame after frame only the strokes added since are
// painted into it, yet every frame the screen shows must be the view painted whole, pixel for
// pixel, also where a trace grows under a later trace painted in frames before; any other
// change paints the picture whole again.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QScrollBar>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "SceneFixture.h"
#include "graphics/TraceColor.h"
#include "graphics/VectorItem.h"

namespace {

constexpr int kPictureLong = 100000, kPictureLongChunk = 500;   // columns from the start: 2 per pixel
constexpr int kPictureShort = 3000, kPictureShortChunk = 100;   // point by point: each frame's part begins with a line

struct PictureScreenWidth {
    explicit PictureScreenWidth(int px) { VectorItem::setScreenWidth(px); }
    ~PictureScreenWidth() { VectorItem::setScreenWidth(0); }
};

// The colour table, without which every colour is black.
struct PictureColours {
    PictureColours() { TraceColor::create(1.0); }
    ~PictureColours() { TraceColor::destroy(); }
};

// A plot with its grid below two crossing traces of 400 x 200 pixels: a long one cut into
// min/max columns and a short one drawn point by point.
struct PictureScene {
    PictureScene() : scene(400, 200)
    {
        scene.window->setWorldRange(worldRange(0, -1.5, 1, 1.5));
        scene.window->addGrid();
        longSamples.resize(kPictureLong);
        for (int i = 0; i < kPictureLong; ++i)
            longSamples[size_t(i)] = float(std::sin(i * 0.0002) + 0.3 * std::sin(i * 0.7));
        shortSamples.resize(kPictureShort);
        for (int i = 0; i < kPictureShort; ++i)
            shortSamples[size_t(i)] = float(std::cos(i * 0.004) * 1.2);
        for (int k = 0; k < 2; ++k) {
            vectors[k] = new VectorItem(scene.window, VectorItem::Float, 0, 1, nullptr, 0);
            vectors[k]->setColor(TraceColor::colorOf(k + 1));
            scene.window->addPoly(vectors[k], k);
        }
    }
    // One append to each trace that still grows; false when both are whole.
    bool grow()
    {
        bool more = false;
        if (longCount < kPictureLong) {
            longCount += kPictureLongChunk;
            vectors[0]->appendTrace(0, double(longCount) / kPictureLong, longSamples.data(), longCount);
            more = true;
        }
        if (shortCount < kPictureShort) {
            shortCount += kPictureShortChunk;
            vectors[1]->appendTrace(0, double(shortCount) / kPictureShort, shortSamples.data(), shortCount);
            more = true;
        }
        return more;
    }
    // What the screen shows: the view's own paint, from the picture where it can.
    QImage screen()
    {
        ++frames;
        return scene.view->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    // The view painted whole onto an image of the screen's size, as every frame was painted
    // before there was a picture.
    QImage whole()
    {
        QImage image(scene.view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHints(scene.view->renderHints());
        scene.view->render(&p);
        return image;
    }

    PictureColours colours;
    PictureScreenWidth width{400};
    SceneFixture scene;
    VectorItem* vectors[2] = {};
    std::vector<float> longSamples, shortSamples;
    int longCount = 0, shortCount = 0;
    int frames = 0;
};

struct PictureDifference {
    int pixels = 0;   // pixels that differ at all
    int largest = 0;  // the largest difference of a colour channel, of 255
};

PictureDifference comparePictures(const QImage& a, const QImage& b)
{
    PictureDifference d;
    if (a.size() != b.size()) {
        d.pixels = a.width() * a.height();
        d.largest = 255;
        return d;
    }
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (pa[x] == pb[x])
                continue;
            ++d.pixels;
            const int c = std::max({std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                                    std::abs(qBlue(pa[x]) - qBlue(pb[x])), std::abs(qAlpha(pa[x]) - qAlpha(pb[x]))});
            d.largest = std::max(d.largest, c);
        }
    }
    return d;
}

// The screen against the view painted whole: the same pixels.
void expectWholePainting(PictureScene& s, const char* what)
{
    const QImage shown = s.screen();
    const PictureDifference d = comparePictures(shown, s.whole());
    EXPECT_EQ(d.pixels, 0) << what << ", after " << s.frames << " frames; largest difference " << d.largest
                           << " of 255";
}

}  // namespace

TEST(TracePicture, GrowingTracesShowTheirWholePainting)
{
    PictureScene s;
    int k = 0;
    while (s.grow()) {
        s.screen();
        ASSERT_EQ(s.scene.window->picturedTraces(), 2) << "frame " << k;
        if (++k % 20 == 0)
            expectWholePainting(s, "growing");
    }
    expectWholePainting(s, "grown");
    // Nothing new: the picture alone is the whole painting.
    const QImage again = s.screen();
    EXPECT_EQ(comparePictures(again, s.screen()).pixels, 0);
}

TEST(TracePicture, TracesFedFromTheCoreShowTheirWholePainting)
{
    // The core appends while the GUI paints, each append after a frame painted since the
    // one before, so that frames and appends interleave however the machine is loaded.
    PictureScene s;
    std::atomic<bool> done{false};
    std::atomic<int> painted{0};
    std::thread core([&] {
        for (;;) {
            const int seen = painted.load();
            if (!s.grow())
                break;
            while (painted.load() == seen)
                std::this_thread::yield();
        }
        done = true;
    });
    while (!done) {
        QCoreApplication::processEvents();
        s.screen();
        ++painted;
    }
    core.join();
    QCoreApplication::processEvents();
    expectWholePainting(s, "fed from the core");
    EXPECT_EQ(s.scene.window->picturedTraces(), 2);
}

namespace {

struct PictureChange {
    const char* name;
    std::function<void(PictureScene&)> before;  // done while the picture is built
    std::function<void(PictureScene&)> change;
    bool pictured;  // the frame after it still comes from a picture
};

const PictureChange kPictureChanges[] = {
    {"ViewZoomed", nullptr, [](PictureScene& s) { s.scene.view->scale(1.5, 1.5); }, true},
    {"ViewScrolled", [](PictureScene& s) { s.scene.view->scale(2, 2); },
     [](PictureScene& s) {
         QScrollBar* bar = s.scene.view->horizontalScrollBar();
         bar->setValue((bar->minimum() + bar->maximum()) / 2);
     },
     true},
    {"ViewResized",
     nullptr,
     [](PictureScene& s) {
         s.scene.host.resize(300, 150);
         s.scene.view->setGeometry(0, 0, 300, 150);
     },
     true},
    {"PageTurned",
     nullptr,
     [](PictureScene& s) {
         s.vectors[0]->followsWindow = 0;
         s.vectors[0]->setWorldRange(worldRange(0.25, -1.5, 1.25, 1.5), true);
     },
     true},
    {"TraceCleared", nullptr, [](PictureScene& s) { s.vectors[1]->clear(); }, true},
    {"TraceRebuilt", nullptr, [](PictureScene& s) { s.vectors[0]->rebuild(); }, true},
    {"ColourChanged", nullptr, [](PictureScene& s) { s.vectors[0]->setColor(QColor(Qt::red)); }, true},
    {"TraceGreyed",
     nullptr,
     [](PictureScene& s) {
         s.scene.window->setOverlayPainting(true);
         s.scene.window->greyPoly(s.vectors[1], 1);
     },
     true},
    {"BackgroundCleared", nullptr, [](PictureScene& s) { s.scene.window->clearBackground(); }, true},
    {"ZeroLineOff", nullptr, [](PictureScene& s) { s.scene.window->setGridZeroLine(0); }, true},
    {"TitleChanged", nullptr, [](PictureScene& s) { s.scene.view->setTitle(3); }, true},
    {"TraceHidden", nullptr, [](PictureScene& s) { s.vectors[0]->setVisible(false); }, true},
    // A dash pattern would start again at each frame's strokes: such a trace is painted whole.
    {"LineDashed", nullptr, [](PictureScene& s) { s.vectors[1]->setLineStyle(int(Qt::DashLine)); }, false},
};

void PrintTo(const PictureChange& c, std::ostream* os) { *os << c.name; }

class TracePictureChange : public ::testing::TestWithParam<PictureChange> {};

}  // namespace

TEST_P(TracePictureChange, PaintsTheWholePictureAgain)
{
    const PictureChange& c = GetParam();
    PictureScene s;
    if (c.before) {
        c.before(s);
        QCoreApplication::processEvents();
    }
    for (int k = 0; k < 40; ++k) {
        s.grow();
        s.screen();
    }
    ASSERT_EQ(s.scene.window->picturedTraces(), 2);
    c.change(s);
    QCoreApplication::processEvents();
    expectWholePainting(s, "the frame after the change");
    EXPECT_EQ(s.scene.window->picturedTraces() > 0, c.pictured);
    // Growing on, the picture follows again from its new start.
    while (s.grow())
        s.screen();
    expectWholePainting(s, "grown after the change");
}

INSTANTIATE_TEST_SUITE_P(Changes, TracePictureChange, ::testing::ValuesIn(kPictureChanges),
                         [](const ::testing::TestParamInfo<PictureChange>& i) { return std::string(i.param.name); });

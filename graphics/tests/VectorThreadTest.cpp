// The core thread feeding trace vectors while the GUI thread paints and greys them: the core
// only builds paths; bounds, transforms and the grid's range reach the GUI thread queued, and
// no vector reads a buffer its owner has cleared it from and freed.
#include <gtest/gtest.h>

#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <atomic>
#include <cmath>
#include <vector>

#include "GraphicsTestSupport.h"
#include "SceneFixture.h"
#include "graphics/GridItem.h"
#include "graphics/TraceColor.h"
#include "graphics/VectorItem.h"

namespace {

class VectorThreads : public ::testing::Test {
protected:
    void SetUp() override { TraceColor::create(1.0); }
    void TearDown() override { TraceColor::destroy(); }
};

VectorItem* slotVector(GraphicsWindow* w, int key)
{
    auto* v = new VectorItem(w, VectorItem::Float, 0, 1, nullptr, 0);
    v->followsWindow = 0;
    w->addPoly(v, key);
    return v;
}

TEST_F(VectorThreads, BoundsAndTransformFromTheCoreArriveOnTheGuiThread)
{
    SceneFixture s;
    VectorItem* v = slotVector(s.window, 0);
    const QTransform before = v->QGraphicsItem::transform();
    const QRectF beforeArea = v->boundingRect();
    std::vector<float> y(400);
    for (int i = 0; i < 400; ++i)
        y[i] = static_cast<float>(std::sin(i * 0.05) * 3);
    const worldRange own(0, -4, 2, 4);

    std::unique_ptr<QThread> core = startWorker([&] {
        v->setWorldRange(own, false);
        v->appendTrace(0, 2, y.data(), 400);
    });
    ASSERT_TRUE(core->wait(20000));
    // The core built the path, but the scene's view of the item has not changed yet.
    EXPECT_FALSE(v->hasNoPoints());
    EXPECT_EQ(v->QGraphicsItem::transform(), before);
    EXPECT_EQ(v->boundingRect(), beforeArea);

    const QTransform expected = s.window->rangeTransform(own, false);
    ASSERT_TRUE(waitUntil([&] { return v->QGraphicsItem::transform() == expected && !v->boundingRect().isNull(); }));
    EXPECT_NEAR(v->boundingRect().top(), -3, 0.01);
    EXPECT_NEAR(v->boundingRect().bottom(), 3, 0.01);

    // A clear from the core empties the bounds the same way.
    core = startWorker([&] { v->clear(); });
    ASSERT_TRUE(core->wait(20000));
    ASSERT_TRUE(waitUntil([&] { return v->boundingRect().isNull(); }));
    EXPECT_TRUE(v->hasNoPoints());
}

// Counts the queued calls a vector receives from other threads.
class QueuedCalls : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        count += e->type() == QEvent::MetaCall;
        return false;
    }
};

TEST_F(VectorThreads, ManyCoreAppendsHandOverOneUpdateWithTheLatestArea)
{
    SceneFixture s;
    VectorItem* v = slotVector(s.window, 0);
    // A ramp: every longer append reaches higher, so each one has a new data area.
    std::vector<float> y(400);
    for (int i = 0; i < 400; ++i)
        y[i] = static_cast<float>(i) * 0.01f;
    std::unique_ptr<QThread> core = startWorker([&] {
        v->setWorldRange(worldRange(0, -1, 2, 5), false);
        v->appendTrace(0, 0.2, y.data(), 40);
    });
    ASSERT_TRUE(core->wait(20000));
    ASSERT_TRUE(waitUntil([&] { return !v->boundingRect().isNull(); }));
    QCoreApplication::processEvents();

    QSignalSpy updates(s.window, &GraphicsWindow::sigCoreUpdate);
    QueuedCalls calls;
    v->installEventFilter(&calls);
    // Appends while the GUI thread serves nothing: one update and one area are pending.
    core = startWorker([&] {
        for (int n = 80; n <= 360; n += 40)
            v->appendTrace(0, 0.005 * n, y.data(), n);
    });
    ASSERT_TRUE(core->wait(20000));
    EXPECT_EQ(updates.count(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.count, 1) << "one hand-over of the data area, not one per append";
    EXPECT_NEAR(v->boundingRect().right(), 1.8, 1e-6);
    EXPECT_NEAR(v->boundingRect().bottom(), 3.59, 1e-4);

    // Once served, the next append hands over again: a display never stays frozen.
    core = startWorker([&] { v->appendTrace(0, 2, y.data(), 400); });
    ASSERT_TRUE(core->wait(20000));
    EXPECT_EQ(updates.count(), 2);
    ASSERT_TRUE(waitUntil([&] { return std::abs(v->boundingRect().right() - 2) < 1e-6; }));
    EXPECT_NEAR(v->boundingRect().bottom(), 3.99, 1e-4);
    v->removeEventFilter(&calls);
}

TEST_F(VectorThreads, ARangeSetByTheCoreReachesTheGridQueued)
{
    SceneFixture s;
    s.window->addGrid();
    ASSERT_TRUE(s.window->grid);
    const worldRange r(-5, -1, 5, 1);
    std::unique_ptr<QThread> core = startWorker([&] { s.window->setWorldRange(r); });
    ASSERT_TRUE(core->wait(20000));
    EXPECT_EQ(s.window->range, r);
    EXPECT_NE(s.window->grid->range, r);  // not touched from the core thread
    EXPECT_TRUE(waitUntil([&] { return s.window->grid->range == r; }));

    // On the GUI thread the grid follows at once.
    const worldRange g(0, 0, 3, 3);
    s.window->setWorldRange(g);
    EXPECT_EQ(s.window->grid->range, g);
}

TEST_F(VectorThreads, TheCoresBackgroundClearIsPaintedOnTheGuiThread)
{
    SceneFixture s;
    s.window->fillBackground(Qt::red);
    std::unique_ptr<QThread> core = startWorker([&] { s.window->clearBackground(); });
    ASSERT_TRUE(core->wait(20000));
    EXPECT_EQ(s.window->background.pixelColor(5, 5), QColor(Qt::red));
    EXPECT_TRUE(waitUntil([&] { return s.window->background.pixelColor(5, 5) == TraceColor::colorOf(62); }));
}

// Sweeps appended in chunks from fresh buffers that are freed after each sweep, with greying
// before each sweep, range and style changes, while the GUI thread paints, greys and rebuilds.
// Run under the sanitizer build, any read of a freed buffer fails the test.
TEST_F(VectorThreads, CoreFeedsWhileTheGuiPaintsGreysAndRebuilds)
{
    SceneFixture s;
    s.window->setOverlayPainting(true);
    std::vector<VectorItem*> vectors;
    for (int key = 0; key < 4; ++key)
        vectors.push_back(slotVector(s.window, key));

    std::atomic<bool> done{false};
    std::atomic<int> sweepsDone{0};
    const int sweeps = 25;
    const int samples = 3000;
    std::unique_ptr<QThread> core = startWorker([&] {
        for (int sweep = 0; sweep < sweeps; ++sweep) {
            std::vector<float*> buffers;
            for (size_t k = 0; k < vectors.size(); ++k) {
                VectorItem* v = vectors[k];
                v->greyNext = 1;
                v->setWorldRange(worldRange(0, -2 - sweep % 3, 1, 2 + sweep % 3), false);
                v->setLineStyle(1 + sweep % 2);
                v->setMarker(sweep % 3 == 0 ? 0 : 4);
                buffers.push_back(new float[samples]);
                for (int i = 0; i < samples; ++i)
                    buffers.back()[i] = static_cast<float>(std::sin(i * 0.01 + sweep + k));
            }
            for (int n = 100; n <= samples; n += 100)
                for (size_t k = 0; k < vectors.size(); ++k)
                    vectors[k]->appendTrace(0, 1, buffers[k], n);
            // The owner clears its vectors before it frees their buffers.
            for (size_t k = 0; k < vectors.size(); ++k) {
                vectors[k]->clear();
                delete[] buffers[k];
            }
            ++sweepsDone;
        }
        done = true;
    });

    QImage frame(400, 200, QImage::Format_ARGB32_Premultiplied);
    int frames = 0;
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 60000) {
        {
            QPainter p(&frame);
            s.window->render(&p);
        }
        ++frames;
        for (VectorItem* v : vectors) {
            s.window->greyPoly(v, v->index);
            v->rebuild();  // reads the samples only under the vector's own lock
        }
        if (frames % 5 == 0)
            s.window->clearBackground();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_TRUE(done) << "the core stalled after " << sweepsDone << " sweeps";
    ASSERT_TRUE(core->wait(20000));
    EXPECT_GT(frames, 0);
    QCoreApplication::processEvents();
    for (VectorItem* v : vectors) {
        EXPECT_TRUE(v->hasNoPoints());
        EXPECT_EQ(v->samples, nullptr);
        EXPECT_EQ(v->greyNext.load(), 0);
    }
    ASSERT_TRUE(waitUntil([&] {
        for (VectorItem* v : vectors)
            if (!v->boundingRect().isNull() || v->QGraphicsItem::transform() != v->fullTransform())
                return false;
        return true;
    }));
}

}  // namespace

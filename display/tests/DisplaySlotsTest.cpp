// The oscilloscope's display slots fed from a worker thread standing for the core, the rows
// of the trace selector, and a stress run of the core feeding 32 slots while the GUI thread
// paints and greys.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cmake/QtTestWait.h"
#include "app/ListBox.h"
#include "display/OsciWindow.h"
#include "display/TraceCache.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/TraceColor.h"
#include "graphics/VectorItem.h"
#include "graphics/tests/SceneFixture.h"

namespace {

// Runs f on a thread of its own, as the core would, and waits for it.
template <typename F>
void onCore(F f)
{
    std::thread t(f);
    t.join();
}

class DisplaySlotsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TraceColor::create(1.0); }
    void SetUp() override
    {
        scene.reset(new SceneFixture(400, 200));
        scene->window->setOverlayPainting(true);
        scene->window->growBack();
        cache.reset(new TraceCache(scene->window));
        TraceCache::SetFrozen(false);
        for (int r = 0; r < TraceCache::kRecords; ++r)
            TraceCache::SlotTable()[r].buffer = nullptr;
    }
    void TearDown() override
    {
        cache.reset();
        scene.reset();
    }
    std::unique_ptr<SceneFixture> scene;
    std::unique_ptr<TraceCache> cache;
};

TEST_F(DisplaySlotsTest, SlotsAreMadeOnceWithTheirColoursAndKeys)
{
    for (int n = 0; n < TraceCache::kSlots; ++n) {
        VectorItem* v = TraceCache::Vector(n);
        ASSERT_NE(v, nullptr) << n;
        EXPECT_EQ(scene->window->vectorInSlot(n), v);
        EXPECT_EQ(v->index, n);
        EXPECT_EQ(v->followsWindow, 0);
        EXPECT_EQ(v->pen.color(), TraceColor::colorOf(n));
        EXPECT_EQ(v->greyFlag, n < 32 ? 1 : 0) << n;
    }
    EXPECT_EQ(TraceCache::Vector(36), nullptr);
    EXPECT_EQ(TraceCache::Vector(-1), nullptr);
    cache.reset();
    EXPECT_EQ(TraceCache::Vector(0), nullptr);
    EXPECT_EQ(scene->window->vectorInSlot(0), nullptr);
    EXPECT_EQ(TraceCache::instance(), nullptr);
}

TEST_F(DisplaySlotsTest, CoreDataGrowsTheVectorsAndArrivesQueued)
{
    std::vector<float> y(400);
    for (size_t i = 0; i < y.size(); ++i)
        y[i] = float(std::sin(double(i) * 0.05));
    std::vector<int> seen;
    std::vector<bool> onGui;
    QObject::connect(cache.get(), &TraceCache::sigNewData, cache.get(), [&](int slot) {
        seen.push_back(slot);
        onGui.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
    });
    onCore([&] {
        for (int slot = 0; slot < 36; ++slot) {
            TraceCache::SetRange(scene->window, slot, 0, 400, -1, 1);
            TraceCache::SetData(slot, 0, 200, y.data(), 200);
            TraceCache::SetData(slot, 0, 400, y.data(), 400);
        }
    });
    EXPECT_TRUE(seen.empty());  // queued: nothing before the GUI thread runs its events
    // Appends made while a slot's signal still waits are announced by that signal.
    QG_TRY_COMPARE(int(std::set<int>(seen.begin(), seen.end()).size()), 36, 20000);
    EXPECT_LE(seen.size(), 72u);
    for (bool g : onGui)
        EXPECT_TRUE(g);
    // Once delivered, the next append is announced again.
    seen.clear();
    onCore([&] { TraceCache::SetData(7, 0, 400, y.data(), 400); });
    QG_TRY_COMPARE(int(seen.size()), 1, 20000);
    EXPECT_EQ(seen[0], 7);
    for (int slot = 0; slot < 36; ++slot) {
        VectorItem* v = TraceCache::Vector(slot);
        EXPECT_EQ(v->count, 400) << slot;
        EXPECT_FALSE(v->hasNoPoints()) << slot;
    }
}

TEST_F(DisplaySlotsTest, TheScenesCoreEntriesReachTheSlotsCountedFromOne)
{
    std::vector<float> y(300, 0.5f);
    QSignalSpy data(cache.get(), &TraceCache::sigNewData);
    onCore([&] {
        GraphicsWindow::coreSetTraceRange(scene->window, 3, 0, 300, -1, 1);
        GraphicsWindow::coreSetTraceData(scene->window, 3, 0, 300, y.data(), 300);
    });
    QG_TRY_VERIFY(data.count() >= 1, 20000);
    EXPECT_EQ(data.at(0).at(0).toInt(), 2);  // slot 3 counted from one is display slot 2
    EXPECT_EQ(TraceCache::Vector(2)->count, 300);
    EXPECT_EQ(TraceCache::Vector(3)->count, 0);
}

TEST_F(DisplaySlotsTest, IgnoredRequestsEmitNothing)
{
    QSignalSpy data(cache.get(), &TraceCache::sigNewData);
    QSignalSpy range(cache.get(), &TraceCache::sigNewRange);
    float y[4] = {1, 2, 3, 4};
    onCore([&] {
        TraceCache::SetData(36, 0, 4, y, 4);
        TraceCache::SetData(-1, 0, 4, y, 4);
        TraceCache::SetFrozen(true);
        TraceCache::SetData(2, 0, 4, y, 4);
        TraceCache::SetFrozen(false);
        // The same range twice, a range for another window and one for no slot.
        TraceCache::SetRange(scene->window, 3, 0, 10, -2, 2);
        TraceCache::SetRange(scene->window, 3, 0, 10, -2, 2);
        TraceCache::SetRange(nullptr, 3, 0, 10, -5, 5);
        TraceCache::SetRange(scene->window, 36, 0, 10, -5, 5);
    });
    QG_TRY_COMPARE(range.count(), 1, 20000);
    // The vector takes its range on the GUI thread.
    QG_TRY_VERIFY(TraceCache::Vector(3)->ownRange == worldRange(0, -2, 10, 2), 20000);
    QCoreApplication::processEvents();
    EXPECT_EQ(range.count(), 1);
    EXPECT_EQ(range.at(0).at(0).toInt(), 3);
    EXPECT_EQ(data.count(), 0);
    EXPECT_EQ(TraceCache::Vector(2)->count, 0);
}

TEST_F(DisplaySlotsTest, ClearingASlotDetachesItFromItsBuffer)
{
    std::vector<float> y(50, 1.f);
    TraceCache::SlotTable()[6].buffer = y.data();  // display slot 5
    onCore([&] { TraceCache::SetData(5, 0, 50, y.data(), 50); });
    ASSERT_EQ(TraceCache::Vector(5)->samples, y.data());
    onCore([] { TraceCache::ClearSlot(5); });
    EXPECT_EQ(TraceCache::Vector(5)->samples, nullptr);
    EXPECT_EQ(TraceCache::Vector(5)->count, 0);
    EXPECT_TRUE(TraceCache::Vector(5)->hasNoPoints());
    // A slot without a buffer of the trace table is left alone.
    onCore([&] { TraceCache::SetData(7, 0, 50, y.data(), 50); });
    onCore([] { TraceCache::ClearSlot(7); });
    EXPECT_EQ(TraceCache::Vector(7)->count, 50);
}

TEST_F(DisplaySlotsTest, StyleReachesTheVectorOnTheGuiThreadAndTheOldTraceIsGreyedFirst)
{
    std::vector<float> y(200);
    for (size_t i = 0; i < y.size(); ++i)
        y[i] = float(std::sin(double(i) * 0.1));
    onCore([&] {
        TraceCache::SetRange(scene->window, 4, 0, 200, -1, 1);
        TraceCache::SetData(4, 0, 200, y.data(), 200);
    });
    QG_TRY_VERIFY(TraceCache::Vector(4)->ownRange == worldRange(0, -1, 200, 1), 20000);
    const QImage before = scene->window->background;
    std::atomic<bool> fed{false};
    std::thread core([&] {
        TraceCache::SetStyle(4, 1, 0, 5);
        TraceCache::SetData(4, 0, 100, y.data(), 100);  // the old trace is greyed first
        fed = true;
    });
    // The core does not wait for the GUI thread to paint the old trace into the background.
    QElapsedTimer clock;
    clock.start();
    while (!fed && clock.elapsed() < 10000)
        QThread::yieldCurrentThread();
    EXPECT_TRUE(fed.load()) << "the core waited for the GUI thread";
    core.join();
    // The GUI thread paints the old trace's strokes, taken before the new samples came.
    auto greyed = [&] {
        const QImage now = scene->window->background.convertToFormat(QImage::Format_ARGB32);
        const QImage was = before.convertToFormat(QImage::Format_ARGB32);
        int n = 0;
        for (int yy = 0; yy < now.height(); ++yy)
            for (int x = 0; x < now.width(); ++x)
                n += now.pixel(x, yy) != was.pixel(x, yy);
        return n;
    };
    QG_TRY_VERIFY(greyed() > 0, 20000);
    QG_TRY_COMPARE(TraceCache::Vector(4)->markShape, 5, 20000);
    EXPECT_EQ(TraceCache::Vector(4)->lineStyle, 0);
    EXPECT_EQ(TraceCache::Vector(4)->count, 100);
}

// ---- the trace list

class TraceListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TraceColor::create(1.0); }
    void SetUp() override
    {
        TraceList::bufferProcs() = TraceList::BufferProcs();
        list.reset(new TraceList(&box, &label));
    }
    void TearDown() override
    {
        list.reset();
        TraceList::bufferProcs() = TraceList::BufferProcs();
    }
    static QList<TraceList::Entry> fourTraces()
    {
        QList<TraceList::Entry> e;
        const char* names[4] = {"Imon-1 [A]", "Vmon-1 [V]", "<hidden>", "Leak [A]"};
        const int slotOf[4] = {0, 1, 2, 5};
        for (int i = 0; i < 4; ++i)
            e.append({nullptr, slotOf[i], i, QString::fromLatin1(names[i]), "s", "A"});
        return e;
    }
    ListBox box;
    QLabel label;
    std::unique_ptr<TraceList> list;
};

TEST_F(TraceListTest, RowsAndSlotsWithTwoTraceBuffers)
{
    TraceList::bufferProcs().isShown = [](int code) { return code == 33 || code == 35; };
    TraceList::bufferProcs().name = [](int k) { return QStringLiteral("Buffer %1: averaged").arg(k + 1); };
    TraceList::bufferProcs().yUnit = [](int) { return QByteArray("A"); };
    QSignalSpy bay(list.get(), &TraceList::sigUpdScanBay);
    list->fill(fourTraces());
    ASSERT_EQ(box.count(), 6);
    EXPECT_EQ(box.itemText(2), QStringLiteral("<hidden>"));
    EXPECT_EQ(box.itemText(4), QStringLiteral("Buffer 1 [A]"));
    EXPECT_EQ(TraceList::SlotOfRow(4), 32);
    EXPECT_EQ(TraceList::SlotOfRow(5), 34);
    EXPECT_EQ(TraceList::RowOfSlot(5), 3);
    EXPECT_EQ(TraceList::RowOfSlot(33), -1);
    EXPECT_EQ(TraceList::SlotOfRow(6), -1);
    ASSERT_EQ(bay.count(), 1);
    EXPECT_EQ(bay.at(0).at(0).toStringList().size(), 6);

    // A trace whose stored slot is no display slot keeps its row but maps no slot.
    QList<TraceList::Entry> odd = fourTraces();
    odd[1].slot = 40;
    odd[2].slot = -7;
    list->fill(odd);
    EXPECT_EQ(TraceList::SlotOfRow(1), -1);
    EXPECT_EQ(TraceList::SlotOfRow(2), -1);
    EXPECT_EQ(TraceList::RowOfSlot(40), -1);
    EXPECT_EQ(TraceList::SlotOfRow(4), 32);
}

TEST_F(TraceListTest, PickedRowsColourTheLabelAndTheEventCarriesTheRow)
{
    QSignalSpy legacy(list.get(), &TraceList::sigLegacyUpd);
    QSignalSpy sel(list.get(), &TraceList::sigSelTrace);
    list->fill(fourTraces());
    list->selectTrace(5);  // row 3
    EXPECT_EQ(box.currentIndex(), 3);
    EXPECT_EQ(list->selectedSlot(), 5);
    EXPECT_EQ(label.palette().color(QPalette::Window), TraceColor::colorOf(5));
    EXPECT_EQ(sel.last().at(0).toInt(), 3);
    EXPECT_EQ(legacy.last().at(0).toByteArray(), QByteArray("Oscilloscope_DispTrace 3"));

    // The core maps the row of the event; on the GUI thread the handler does nothing.
    OsciWindow::SetCurrentTrace(1);
    list->legacyUpd("Oscilloscope_DispTrace 3");
    EXPECT_EQ(OsciWindow::CurrentTrace(), 1);
    onCore([&] { list->legacyUpd("Oscilloscope_DispTrace 3"); });
    EXPECT_EQ(OsciWindow::CurrentTrace(), 6);
    onCore([&] { list->legacyUpd("Oscilloscope_DispTrace 9"); });  // no such row: slot 1
    EXPECT_EQ(OsciWindow::CurrentTrace(), 1);

    // Clearing keeps the colour and selects nothing.
    list->clear();
    EXPECT_EQ(box.count(), 0);
    EXPECT_EQ(label.palette().color(QPalette::Window), TraceColor::colorOf(5));
    EXPECT_EQ(sel.last().at(0).toInt(), 0);
    EXPECT_EQ(legacy.last().at(0).toByteArray(), QByteArray("Oscilloscope_DispTrace 0"));
    EXPECT_EQ(TraceList::RowOfSlot(0), -1);
}

// ---- stress: the core feeds 32 slots sweep after sweep, greying the last one each time,
// reusing and now and then replacing its buffers, while the GUI thread paints.

TEST_F(DisplaySlotsTest, CoreFeedsWhileTheGuiPaintsAndGreys)
{
    constexpr int kTraces = 32, kSamples = 4000, kChunk = 100, kSweeps = 12;
    std::atomic<bool> done{false};
    std::atomic<int> sweepsDone{0};
    const QImage blank = scene->window->background;
    std::thread core([&] {
        std::vector<std::unique_ptr<float[]>> buffers(kTraces);
        for (int sweep = 0; sweep < kSweeps; ++sweep) {
            // Even sweeps grey and clear each slot, then refill or replace its buffer; odd
            // sweeps mark the slots to be greyed before their new data and reuse the buffers.
            const bool clear = sweep % 2 == 0;
            for (int s = 0; s < kTraces; ++s) {
                if (clear) {
                    if (VectorItem* v = TraceCache::Vector(s))
                        scene->window->greyPoly(v, s);  // waits for the GUI thread
                    // Before a buffer is replaced or refilled, its slot lets go of it.
                    TraceCache::ClearSlot(s);
                    if (!buffers[s] || sweep % 4 == 0) {
                        TraceCache::ReleaseBuffer(s);
                        buffers[s].reset(new float[kSamples]);
                        TraceCache::SlotTable()[s + 1].buffer = buffers[s].get();
                    }
                }
                TraceCache::SetRange(scene->window, s, 0, kSamples, -2, 2 + sweep % 2);
                TraceCache::SetStyle(s, clear ? 0 : 1, 1, sweep % 3);
            }
            for (int n = kChunk; n <= kSamples; n += kChunk) {
                for (int s = 0; s < kTraces; ++s) {
                    float* b = buffers[s].get();
                    for (int i = n - kChunk; i < n; ++i)
                        b[i] = float(std::sin(0.01 * i + s + sweep));
                    TraceCache::SetData(s, 0, n, b, n);
                }
            }
            ++sweepsDone;
        }
        for (int s = 0; s < kTraces; ++s) {
            TraceCache::ReleaseBuffer(s);
            TraceCache::SlotTable()[s + 1].buffer = nullptr;
        }
        done = true;
    });
    QImage frame(400, 200, QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer clock;
    clock.start();
    int frames = 0;
    while (!done && clock.elapsed() < 120000) {
        QCoreApplication::processEvents();
        QPainter p(&frame);
        scene->window->render(&p);
        ++frames;
    }
    core.join();
    QCoreApplication::processEvents();
    EXPECT_TRUE(done);
    EXPECT_EQ(sweepsDone, kSweeps);
    EXPECT_GT(frames, 0);
    EXPECT_NE(scene->window->background, blank);  // the sweeps greyed their predecessors
    for (int s = 0; s < kTraces; ++s) {
        EXPECT_EQ(TraceCache::Vector(s)->samples, nullptr) << s;
        EXPECT_EQ(TraceCache::Vector(s)->count, 0) << s;
    }
}

// ---- sweeps handed over while the GUI thread is busy: the core copies each and goes on; the
// GUI thread later builds them in the order made, greying each sweep's trace into the
// background before the next. Truth: a slot vector of a second scene, fed on the spot on the
// GUI thread with the same sweeps and the same requests.

struct HandOverCase {
    const char* name;
    int samples;
    int marker;
    bool overlay;
    bool grownAfter;   // then a trace grows in place through the appending entry
    bool clearedLast;  // then the slot is cleared
};

class DisplayHandOverTest : public DisplaySlotsTest, public ::testing::WithParamInterface<HandOverCase> {};

TEST_P(DisplayHandOverTest, ShowsThePictureOfPathsBuiltOnTheSpot)
{
    const HandOverCase c = GetParam();
    constexpr int kSlot = 3, kSweeps = 5;
    const int n = c.samples;
    VectorItem::setScreenWidth(400);
    scene->window->setOverlayPainting(c.overlay);
    const QImage blank = scene->window->background;
    SceneFixture ref(400, 200);
    ref.window->setOverlayPainting(c.overlay);
    ref.window->growBack();
    auto* truth = new VectorItem(ref.window, VectorItem::Float, 0, 1, nullptr, 0);
    QPen pen(TraceColor::colorOf(kSlot));
    pen.setCosmetic(true);
    truth->pen = pen;
    truth->setSlot(kSlot);
    truth->followsWindow = 0;
    ref.window->addPoly(truth, kSlot);

    // Each sweep's samples, and the core's one buffer that it refills for every sweep.
    std::vector<std::vector<float>> sweeps(kSweeps, std::vector<float>(size_t(n)));
    for (int k = 0; k < kSweeps; ++k)
        for (int i = 0; i < n; ++i)
            sweeps[size_t(k)][size_t(i)] = float((1 + 0.2 * k) * std::sin(0.013 * i * (k + 1)));
    std::vector<float> grown(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        grown[size_t(i)] = float(0.5 * std::cos(0.02 * i));
    std::vector<float> buffer(static_cast<size_t>(n));
    TraceCache::SlotTable()[kSlot + 1].buffer = buffer.data();
    const worldRange range(0, -2.5, n, 2.5);

    std::atomic<bool> fed{false};
    std::thread core([&] {
        for (int k = 0; k < kSweeps; ++k) {
            GraphicsWindow::coreGreyTrace(scene->window, kSlot + 1);
            TraceCache::ClearSlot(kSlot);
            std::copy(sweeps[size_t(k)].begin(), sweeps[size_t(k)].end(), buffer.begin());
            TraceCache::SetRange(scene->window, kSlot, range.xMin, range.xMax, range.yMin, range.yMax);
            TraceCache::SetStyle(kSlot, 0, 1, c.marker);
            GraphicsWindow::coreHandTraceData(scene->window, kSlot + 1, 0, n, buffer.data(), n);
        }
        // The buffer is the core's again at once: what the window has not drawn yet was copied.
        std::fill(buffer.begin(), buffer.end(), 100.f);
        if (c.grownAfter) {
            std::copy(grown.begin(), grown.end(), buffer.begin());
            TraceCache::SetData(kSlot, 0, n / 2, buffer.data(), n / 2);
            TraceCache::SetData(kSlot, 0, n, buffer.data(), n);
        }
        if (c.clearedLast)
            TraceCache::ClearSlot(kSlot);
        fed = true;
    });
    // The GUI thread serves nothing meanwhile; the core must not wait for it.
    QElapsedTimer clock;
    clock.start();
    while (!fed && clock.elapsed() < 20000)
        QThread::yieldCurrentThread();
    ASSERT_TRUE(fed.load()) << "the core waited for the GUI thread";
    core.join();

    // The same requests on the spot, on the GUI thread.
    for (int k = 0; k < kSweeps; ++k) {
        ref.window->greyPoly(truth, kSlot);
        truth->clear();
        truth->setWorldRange(range, false);
        truth->setMarker(c.marker);
        truth->setLineStyle(1);
        truth->appendTrace(0, n, sweeps[size_t(k)].data(), n);
    }
    if (c.grownAfter) {
        truth->appendTrace(0, n / 2, grown.data(), n / 2);
        truth->appendTrace(0, n, grown.data(), n);
    }
    if (c.clearedLast)
        truth->clear();

    VectorItem* v = TraceCache::Vector(kSlot);
    const int shown = c.clearedLast ? 0 : n;
    QG_TRY_VERIFY(v->count == shown && v->linePath() == truth->linePath() &&
                      scene->window->background == ref.window->background,
                  20000);
    EXPECT_EQ(v->hasNoPoints(), c.clearedLast);
    EXPECT_EQ(v->keptPoints().size(), truth->keptPoints().size());
    if (c.marker != 0) {
        ASSERT_EQ(v->markerPath != nullptr, truth->markerPath != nullptr);
        if (v->markerPath) {
            EXPECT_EQ(*v->markerPath, *truth->markerPath);
        }
    }
    // With overlay the earlier sweeps were greyed; without, nothing was.
    EXPECT_EQ(scene->window->background != blank, c.overlay);
    TraceCache::SlotTable()[kSlot + 1].buffer = nullptr;
    VectorItem::setScreenWidth(0);
}

const HandOverCase kHandOverCases[] = {
    {"PointByPoint", 300, 0, true, false, false},
    {"CutIntoColumns", 20000, 0, true, false, false},
    {"WithMarkers", 200, 5, true, false, false},
    {"WithoutOverlay", 300, 0, false, false, false},
    {"ThenGrownInPlace", 300, 0, true, true, false},
    {"ThenCleared", 20000, 0, true, false, true},
};

INSTANTIATE_TEST_SUITE_P(Shapes, DisplayHandOverTest, ::testing::ValuesIn(kHandOverCases),
                         [](const ::testing::TestParamInfo<HandOverCase>& i) { return std::string(i.param.name); });

}  // namespace

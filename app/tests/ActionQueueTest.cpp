#include "app/ActionQueue.h"
#include "app/CoreProgram.h"
#include "app/CoreThread.h"
#include "base/CoreEntries.h"
#include "base/ModDialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHideEvent>
#include <QResizeEvent>
#include <QShowEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// What reached the dispatcher, in order, from whichever thread.
struct Dispatched {
    std::mutex m;
    std::vector<QByteArray> texts;
    void add(const QByteArray& t) { std::lock_guard<std::mutex> g(m); texts.push_back(t); }
    size_t size() { std::lock_guard<std::mutex> g(m); return texts.size(); }
};

// A queue whose registry takes the texts of one key as a core event.
class KeyedQueue : public ActionQueue {
public:
    std::vector<QByteArray> coreEvents;
protected:
    bool fireCoreEvent(const QByteArray& event) override
    {
        if (!event.startsWith("Win_Core"))
            return false;
        coreEvents.push_back(event);
        return true;
    }
};

class ActionQueueTest : public ::testing::Test {
protected:
    // The core's own pump and dispatcher take the texts; the dispatcher reports each text
    // it ran through the queue's sigDoneEvent.
    void SetUp() override
    {
        ModDialog::InitModule();
        ActionQueue::InstallEntries();
    }
    void TearDown() override
    {
        ModDialog::SetIdleProc(nullptr);
        CoreEntries::InstallDefault();
    }

    void connectDone(ActionQueue& q)
    {
        QObject::connect(&q, &ActionQueue::sigDoneEvent, &q, [this](const QByteArray& t) { done.add(t); },
                         Qt::DirectConnection);
    }
    static bool waitFor(const std::function<bool()>& cond, int ms = 3000)
    {
        QElapsedTimer t;
        t.start();
        while (!cond() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return cond();
    }
    Dispatched done;
};

TEST_F(ActionQueueTest, TextsFromSeveralThreadsReachTheCoreInOrderWithinOneCycle)
{
    ActionQueue q;
    connectDone(q);
    std::atomic<size_t> doneAtFirstEmptyCycle{0};
    std::atomic<bool> sawEmpty{false};
    QObject::connect(&q, &ActionQueue::sigProtEvent, &q, [&] {
        if (!sawEmpty.exchange(true))
            doneAtFirstEmptyCycle = done.size();
    }, Qt::DirectConnection);

    constexpr int kThreads = 4, kEach = 250;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&q, t] {
            for (int i = 0; i < kEach; ++i)
                emit q.sigPostEvent("Dlg_Item" + QByteArray::number(t) + ' ' + QByteArray::number(i));
        });
    for (auto& p : posters)
        p.join();
    ASSERT_EQ(q.waitingEvents(), kThreads * kEach);

    q.startQueue(true);
    ASSERT_TRUE(waitFor([&] { return sawEmpty.load(); }));
    q.shutdownCore();

    // The whole burst went in the first cycle, before it found the queue empty.
    EXPECT_EQ(doneAtFirstEmptyCycle.load(), size_t(kThreads * kEach));
    std::vector<int> next(kThreads, 0);
    for (const QByteArray& t : done.texts) {
        const int thread = t.mid(8, 1).toInt();
        EXPECT_EQ(t.mid(10).toInt(), next[thread]++) << t.constData();
    }
    for (int n : next)
        EXPECT_EQ(n, kEach);
}

TEST_F(ActionQueueTest, TooLongTextIsDroppedAndEndsTheCycle)
{
    ActionQueue q;
    connectDone(q);
    const QByteArray fits = "Dlg_Text " + QByteArray(1023 - 9, 'a');
    const QByteArray tooLong = "Dlg_Text " + QByteArray(1024 - 9, 'b');
    q.postEvent(fits);
    q.postEvent(tooLong);
    q.postEvent("Dlg_Next");
    q.setCoreEnabled(true);

    q.processCoreEvents();
    ASSERT_EQ(done.texts.size(), 1u);
    EXPECT_EQ(done.texts[0], fits);  // 1023 characters arrive whole
    EXPECT_EQ(q.waitingEvents(), 1);  // the long one left the queue, the next waits

    q.processCoreEvents();
    ASSERT_EQ(done.texts.size(), 2u);
    EXPECT_EQ(done.texts[1], QByteArray("Dlg_Next"));
}

TEST_F(ActionQueueTest, TakeReportsTheFullLengthAndCopiesWithinTheBuffer)
{
    ActionQueue q;
    q.postEvent("Dlg_Item 12345");
    char small[6];
    int32_t length = -1;
    ASSERT_TRUE(ActionQueue::TakeNextEvent(small, sizeof small, &length));
    EXPECT_EQ(length, 14);
    EXPECT_STREQ(small, "Dlg_I");
    // Misuse takes nothing off the queue.
    q.postEvent("Dlg_Kept");
    EXPECT_FALSE(ActionQueue::TakeNextEvent(small, 0, &length));
    EXPECT_FALSE(ActionQueue::TakeNextEvent(nullptr, 6, &length));
    EXPECT_EQ(length, 0);
    EXPECT_EQ(q.waitingEvents(), 1);
}

TEST_F(ActionQueueTest, CoreEventEndsTheCycleAndEmptyQueueSignalsEachCycle)
{
    KeyedQueue q;
    connectDone(q);
    QSignalSpy prot(&q, &ActionQueue::sigProtEvent);
    QSignalSpy backdoor(&q, &ActionQueue::sigBackdoorOpen);
    q.setCoreEnabled(true);
    q.postEvent("Dlg_A");
    q.postEvent("Win_Core 1");
    q.postEvent("Dlg_B");
    q.postEvent(QByteArray());  // never queued

    q.processCoreEvents();
    EXPECT_EQ(done.texts, (std::vector<QByteArray>{"Dlg_A"}));
    EXPECT_EQ(q.coreEvents, (std::vector<QByteArray>{"Win_Core 1"}));
    EXPECT_EQ(prot.count(), 0);
    q.processCoreEvents();
    EXPECT_EQ(done.texts, (std::vector<QByteArray>{"Dlg_A", "Dlg_B"}));
    EXPECT_EQ(prot.count(), 1);
    EXPECT_EQ(backdoor.count(), 2);
    q.processCoreEvents();
    q.processCoreEvents();
    EXPECT_EQ(prot.count(), 3);

    q.setCoreEnabled(false);  // a disabled core pumps nothing
    q.postEvent("Dlg_C");
    q.processCoreEvents();
    EXPECT_EQ(q.waitingEvents(), 1);
}

TEST_F(ActionQueueTest, EntriesWithoutAQueueDoNothing)
{
    char buffer[16];
    int32_t length = 7;
    EXPECT_FALSE(ActionQueue::TakeNextEvent(buffer, sizeof buffer, &length));
    EXPECT_EQ(length, 0);
    ActionQueue::ProcessCoreEvents();
    ActionQueue::ProcessEvents();
    ActionQueue::EventDone("x");
    EXPECT_EQ(ActionQueue::KeyModifiers(), 0);
    EXPECT_EQ(ActionQueue::instance(), nullptr);
}

TEST_F(ActionQueueTest, MacroRecorderMayPostAndSeesQueueOrder)
{
    ActionQueue q;
    std::vector<QByteArray> recorded;
    QObject::connect(&q, &ActionQueue::sigMacroRec, &q, [&](const QByteArray& e) {
        recorded.push_back(e);
        if (e == "Dlg_A")
            q.postEvent("Dlg_Echo");  // would deadlock if the list's mutex were still held
    }, Qt::DirectConnection);
    q.postEvent("Dlg_A");
    q.postEvent("Dlg_B");
    EXPECT_EQ(recorded, (std::vector<QByteArray>{"Dlg_A", "Dlg_Echo", "Dlg_B"}));
    char buffer[32];
    int32_t length = 0;
    std::vector<QByteArray> queued;
    while (ActionQueue::TakeNextEvent(buffer, sizeof buffer, &length))
        queued.emplace_back(buffer);
    EXPECT_EQ(queued, recorded);
}

struct WindowEventCase {
    const char* name;
    QEvent* (*make)();
    const char* text;  // nullptr: nothing queued
};

const WindowEventCase kWindowEvents[] = {
    {"Show", [] { return static_cast<QEvent*>(new QShowEvent()); }, "SystemEvent Window Scope Show"},
    {"Close", [] { return static_cast<QEvent*>(new QCloseEvent()); }, "SystemEvent Window Scope Hide"},
    {"Activate", [] { return new QEvent(QEvent::WindowActivate); }, "SystemEvent Window Scope Activate"},
    {"Deactivate", [] { return new QEvent(QEvent::WindowDeactivate); }, "SystemEvent Window Scope Deactivate"},
    {"Resize", [] { return static_cast<QEvent*>(new QResizeEvent(QSize(800, 600), QSize())); },
     "SystemEvent Window Scope Resize 800   600"},
    {"ResizeWide", [] { return static_cast<QEvent*>(new QResizeEvent(QSize(12, 1234567), QSize())); },
     "SystemEvent Window Scope Resize 121234567"},
    {"Hide", [] { return static_cast<QEvent*>(new QHideEvent()); }, nullptr},
    {"Paint", [] { return new QEvent(QEvent::Paint); }, nullptr},
};

class WindowEvents : public ::testing::TestWithParam<WindowEventCase> {};

TEST_P(WindowEvents, QueuedText)
{
    ActionQueue q;
    std::unique_ptr<QEvent> e(GetParam().make());
    q.eventHandler(QString(), e.get());  // no window name: nothing
    EXPECT_EQ(q.waitingEvents(), 0);
    q.eventHandler(QStringLiteral("Scope"), e.get());
    char buffer[64];
    int32_t length = 0;
    if (!GetParam().text) {
        EXPECT_EQ(q.waitingEvents(), 0);
        return;
    }
    ASSERT_TRUE(ActionQueue::TakeNextEvent(buffer, sizeof buffer, &length));
    EXPECT_STREQ(buffer, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(All, WindowEvents, ::testing::ValuesIn(kWindowEvents),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ActionQueueTest, GuiReadyFiresOnceAndOnlyWithTheCoreEnabled)
{
    {
        ActionQueue q;
        QSignalSpy legacy(&q, &ActionQueue::sigLegacySync);
        QSignalSpy synced(&q, &ActionQueue::sigWasSynced);
        q.startQueue(false);
        EXPECT_TRUE(q.running());
        QTest::qWait(40);
        EXPECT_EQ(legacy.count(), 0);
        EXPECT_EQ(synced.count(), 0);
        EXPECT_FALSE(q.coreThread()->isRunning());
        q.stopQueue();
    }
    CoreProgram program(QStringLiteral("QUELLOGRAPH"));
    QSignalSpy ready(&program, &CoreProgram::sigGuiReady);
    QSignalSpy synced(&program, &ActionQueue::sigWasSynced);
    program.startup();
    program.startup();  // a running queue is not started twice
    ASSERT_TRUE(waitFor([&] { return synced.count() >= 5; }));
    EXPECT_EQ(ready.count(), 1);
    EXPECT_TRUE(ActionQueue::coreThread()->isRunning());
    program.shutdownCore();
    EXPECT_TRUE(ActionQueue::coreThread()->isFinished());
    EXPECT_FALSE(program.coreEnabled());
    EXPECT_FALSE(program.running());
}

TEST_F(ActionQueueTest, StopQueueOnAQueueThatIsNotRunningDoesNothing)
{
    ActionQueue q;
    q.setCoreEnabled(true);
    q.stopQueue(true);
    EXPECT_FALSE(q.coreThread()->stopRequested());
    EXPECT_TRUE(q.coreEnabled());
}

// The core thread waits in a call it handed to the GUI thread (as an alert does) when the
// program quits: the quit must serve that call and then find the thread ended.
std::atomic<bool> gInPump{false};
std::atomic<bool> gHandOverServed{false};
void BlockingIdle()
{
    if (gInPump.exchange(true))
        return;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { gHandOverServed = true; },
                              Qt::BlockingQueuedConnection);
}

TEST_F(ActionQueueTest, ShutdownServesAHandOverAndJoinsTheCoreThread)
{
    ModDialog::SetIdleProc(&BlockingIdle);
    ActionQueue q;
    q.startQueue(true);
    QElapsedTimer t;
    t.start();
    while (!gInPump.load() && t.elapsed() < 3000)
        QThread::msleep(1);  // the GUI thread does not serve events here
    ASSERT_TRUE(gInPump.load());
    q.shutdownCore();
    EXPECT_TRUE(gHandOverServed.load());
    EXPECT_TRUE(q.coreThread()->isFinished());
    EXPECT_FALSE(q.coreEnabled());
}

TEST_F(ActionQueueTest, CoreThreadLoopsUntilStoppedAndNeverAgain)
{
    static std::atomic<int> cycles{0};
    ModDialog::SetIdleProc([] { ++cycles; });
    ActionQueue q;
    q.startQueue(true);
    ASSERT_TRUE(waitFor([] { return cycles.load() >= 3; }));
    q.stopQueue(true);
    ASSERT_TRUE(q.coreThread()->wait(2000));
    const int after = cycles.load();
    q.startQueue(true);  // the stop flag stays: one body run at most, then the thread ends
    ASSERT_TRUE(q.coreThread()->wait(2000));
    EXPECT_LE(cycles.load(), after + 1);
}

// Work that asks for the next pump at once gets it without the time slice's sleep, and one
// that names a moment inside the slice gets it then.
TEST_F(ActionQueueTest, APumpAskedForComesAtItsMomentInsteadOfAfterTheSlice)
{
    static std::atomic<int> cycles{0};
    static std::atomic<double> within{-1};
    static std::atomic<int> shortGaps{0};
    static CoreThread* thread = nullptr;
    ModDialog::SetIdleProc([] {
        // Gaps between pumps shorter than half a slice: at the slice's pace there is none,
        // however loaded the machine (a sleep never ends early); a pump asked for at once
        // follows within its thread's run, so most are — but on a loaded machine the thread
        // is preempted often, so a tenth of them is what the check asks.
        static std::chrono::steady_clock::time_point last;
        const auto now = std::chrono::steady_clock::now();
        if (cycles.load() > 0 && now - last < std::chrono::milliseconds(CoreThread::kTimeSliceMs) / 2)
            ++shortGaps;
        last = now;
        ++cycles;
        if (within.load() >= 0)
            thread->pumpWithin(within.load());
    });
    ActionQueue q;
    thread = q.coreThread();
    within = 0;
    q.startQueue(true);
    ASSERT_TRUE(waitFor([] { return cycles.load() >= 100; }));
    EXPECT_GE(shortGaps.load(), 10) << "of " << cycles.load() << " pumps";
    QElapsedTimer clock;
    within = 0.004;
    const int before = cycles.load() + 1;
    ASSERT_TRUE(waitFor([before] { return cycles.load() >= before; }));
    clock.restart();
    ASSERT_TRUE(waitFor([before] { return cycles.load() >= before + 25; }));
    EXPECT_GE(clock.elapsed(), 25 * 4 - 2);  // the pump waits for the moment, not less
    within = -1;
    q.stopQueue(true);
    ASSERT_TRUE(q.coreThread()->wait(2000));
    ModDialog::SetIdleProc(nullptr);
}

// A moment asked for (a sweep's end) outlives the pumps asked for at once meanwhile (a
// window's posted events): they once took its place, and the sweep then waited for the time
// slices.
TEST_F(ActionQueueTest, AMomentAskedForOutlivesThePumpsAskedForAtOnce)
{
    static std::atomic<int> cycles{0};
    cycles = 0;
    ModDialog::SetIdleProc([] { ++cycles; });
    ActionQueue q;
    CoreThread* thread = q.coreThread();
    q.startQueue(true);
    ASSERT_TRUE(waitFor([] { return cycles.load() >= 2; }));
    thread->pumpWithin(60);
    for (int k = 0; k < 3; ++k) {
        const int before = cycles.load();
        q.postEvent("Dlg_A");
        ASSERT_TRUE(waitFor([before] { return cycles.load() >= before + 2; }));
        EXPECT_GT(thread->secondsToWake(), 30) << "after post " << k;
    }
    q.stopQueue(true);
    ASSERT_TRUE(q.coreThread()->wait(2000));
    ModDialog::SetIdleProc(nullptr);
}

// A round that ends with a core event its handler took is followed by the next one at once,
// where the protocol's tick comes: a sweep due meanwhile does not wait for the time slice.
// (Without it the tick always comes a whole slice after the core event, since a sleep never
// ends early; on a loaded machine a tenth of quick follows is what the check asks.)
TEST_F(ActionQueueTest, TheProtocolsTickFollowsACoreEventAtOnce)
{
    class TimedQueue : public ActionQueue {
    public:
        std::atomic<int64_t> firedAt{0};
    protected:
        bool fireCoreEvent(const QByteArray& event) override
        {
            if (!event.startsWith("Win_Core"))
                return false;
            firedAt = std::chrono::steady_clock::now().time_since_epoch().count();
            return true;
        }
    };
    TimedQueue q;
    std::atomic<int> ticks{0}, quick{0};
    QObject::connect(&q, &ActionQueue::sigProtEvent, &q, [&] {
        const int64_t fired = q.firedAt.exchange(0);
        if (fired == 0)
            return;
        const auto gap = std::chrono::steady_clock::now().time_since_epoch() - std::chrono::steady_clock::duration(fired);
        if (gap < std::chrono::milliseconds(CoreThread::kTimeSliceMs) / 2)
            ++quick;
        ++ticks;
    }, Qt::DirectConnection);
    q.startQueue(true);
    for (int k = 0; k < 40; ++k) {
        const int before = ticks.load();
        q.postEvent("Win_Core " + QByteArray::number(k));
        ASSERT_TRUE(waitFor([&] { return ticks.load() > before; }));
    }
    EXPECT_GE(quick.load(), 4) << "of " << ticks.load() << " ticks";
    q.stopQueue(true);
    ASSERT_TRUE(q.coreThread()->wait(2000));
}

}  // namespace

/*
 * Drives the Mouse service and compares two things: the cursor on top of Qt's override stack and
 * the kind that Mouse::Current reports. They can differ until the next animation tick. The tests
 * call waitCursor and watchCursor themselves as ticks, so only the calls from a second thread need
 * a running event loop.
 */
#include "app/Mouse.h"
#include "ModalHelpers.h"

#include <QGuiApplication>
#include <QPixmap>
#include <gtest/gtest.h>

namespace {

class MouseService : public ::testing::Test {
protected:
    void SetUp() override
    {
        Mouse::Create();
        m = Mouse::Instance();
        // The service is not destroyed between tests, so its state can carry over. reset clears
        // the cursors but keeps the kinds, which is why popLast follows.
        m->reset();
        m->popLast();  // both kinds back to 0
        ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
        ASSERT_EQ(Mouse::Current(), 0);
    }
    void TearDown() override { m->reset(); }
    static Qt::CursorShape top()
    {
        const QCursor* c = QGuiApplication::overrideCursor();
        // CustomCursor marks an empty stack; cursors made from a pixmap report BitmapCursor
        // instead.
        return c ? c->shape() : Qt::CustomCursor;
    }
    Mouse* m = nullptr;
};

TEST_F(MouseService, WaitThenPopLeavesNothing)
{
    Mouse::SetWait();
    EXPECT_EQ(Mouse::Current(), 3);
    EXPECT_TRUE(m->animating());
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(top(), Qt::BitmapCursor);  // the frames come from the built-in images
    EXPECT_FALSE(QGuiApplication::overrideCursor()->pixmap().isNull());
    // Whatever these ticks add, the single PopLast below has to take away.
    for (int i = 0; i < 5; ++i)
        m->waitCursor();
    Mouse::PopLast();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(m->animating());
    EXPECT_EQ(Mouse::Current(), 0);
}

TEST_F(MouseService, PopRestoresTheCursorBelow)
{
    m->setCross();
    Mouse::SetWait();
    Mouse::PopLast();
    EXPECT_EQ(top(), Qt::CrossCursor);
    EXPECT_EQ(Mouse::Current(), 2);
    EXPECT_FALSE(m->animating());
}

TEST_F(MouseService, AlertArrowOverAWaitAnimation)
{
    m->setCross();
    Mouse::SetWait();
    m->waitCursor();
    Mouse::SetArrow();  // what an alert box does while it is open
    EXPECT_EQ(m->frameCount(), 0);
    EXPECT_EQ(top(), Qt::ArrowCursor);
    Mouse::PopLast();
    EXPECT_EQ(Mouse::Current(), 3);  // the wait animation comes back on the next tick
    EXPECT_TRUE(m->animating());
    // The kind is already wait again, but the cross stays visible until waitCursor puts up a
    // frame.
    EXPECT_EQ(top(), Qt::CrossCursor);
    m->waitCursor();
    EXPECT_EQ(top(), Qt::BitmapCursor);
}

TEST_F(MouseService, AnimationHoldsAtMostEightFrames)
{
    Mouse::SetWatch();
    EXPECT_EQ(QGuiApplication::overrideCursor()->hotSpot(), QPoint(4, 7));
    int most = 0;
    for (int tick = 0; tick < 20; ++tick) {
        m->watchCursor();
        most = std::max(most, m->frameCount());
        EXPECT_GE(m->frameCount(), 1);
    }
    // Twenty ticks are more than enough to reach the limit, so the peak must equal it, not just
    // stay under it.
    EXPECT_EQ(most, Mouse::kFrames);
    m->reset();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Mouse::Current(), 4);  // reset keeps the kinds
}

TEST_F(MouseService, ToggleBusyAndSet)
{
    Mouse::SetArrow();
    // From the arrow the first toggle gives wait (3); after that it swaps between 3 and 4.
    const int expected[] = {3, 4, 3};
    for (int e : expected) {
        Mouse::ToggleBusy();
        EXPECT_EQ(Mouse::Current(), e);
    }
    m->set(Mouse::Cursor(7));  // unknown: a reset
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    m->set(Mouse::Help);
    EXPECT_EQ(top(), Qt::WhatsThisCursor);
    EXPECT_EQ(Mouse::Current(), 15);
}

TEST_F(MouseService, CallsFromAnotherThreadRunOnTheGuiThread)
{
    int current = -1;
    // The helper joins the thread before it returns, so capturing current by reference is fine.
    // Reading 3 right after SetWait shows that the call has taken effect by the time it returns.
    RunOffGuiThread([&] {
        Mouse::SetWait();
        current = Mouse::Current();
        Mouse::ToggleBusy();
    });
    EXPECT_EQ(current, 3);
    EXPECT_EQ(Mouse::Current(), 4);
    EXPECT_TRUE(m->animating());
    RunOffGuiThread([] { Mouse::Reset(); });
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace

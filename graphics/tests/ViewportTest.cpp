// The plot view: number, title, closing signals, and the scene made on the GUI thread.
#include <gtest/gtest.h>

#include <QtCore/QThread>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <atomic>

#include "cmake/QtTestWait.h"
#include "GraphicsTestSupport.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/Viewport.h"

namespace {

TEST(ViewportTest, TitleFollowsTheMagnification)
{
    Viewport v(nullptr, 0, true);
    EXPECT_EQ(v.title, QStringLiteral("1"));
    EXPECT_EQ(v.objectName(), QStringLiteral("1"));
    const struct { double m; const char* title; } steps[] = {{2.5, "1 x2.5"}, {1, "1"}, {10, "1 x10"}, {0.5, "1"}};
    for (const auto& s : steps) {
        v.setTitle(s.m);
        EXPECT_EQ(v.title, QString::fromLatin1(s.title)) << s.m;
    }
    Viewport three(nullptr, 2, true);
    three.setTitle(2.5);
    EXPECT_EQ(three.title, QStringLiteral("3 x2.5"));
}

TEST(ViewportTest, HeightForWidth)
{
    Viewport v(nullptr, 0, false);
    EXPECT_EQ(v.heightForWidth(320), 200);
    EXPECT_EQ(v.heightForWidth(100), 62);
    EXPECT_FALSE(v.hasHeightForWidth());
}

TEST(ViewportTest, PaintIndexOnlyWhenShown)
{
    for (bool show : {false, true}) {
        Viewport v(nullptr, 4, show);
        QImage img(40, 20, QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setPen(Qt::black);
        v.paintIndex(&p);
        p.end();
        bool dark = false;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                dark = dark || qGray(img.pixel(x, y)) < 128;
        EXPECT_EQ(dark, show);
    }
}

TEST(ViewportTest, ClosingAndClicks)
{
    auto* v = new Viewport(nullptr, 6, true);
    QSignalSpy closed(v, &Viewport::sigViewClosed);
    QSignalSpy clicked(v, &Viewport::sigViewClicked);
    v->resize(100, 60);
    v->show();
    QTest::mouseClick(v->viewport(), Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.first().first().toInt(), 6);
    v->announceClosed();
    delete v;
    ASSERT_EQ(closed.count(), 2);
    EXPECT_EQ(closed.at(1).first().toInt(), 6);
}

TEST(SubWindowTest, CreatesTheSceneOnTheGuiThread)
{
    QWidget host;
    auto* view = new Viewport(&host, 0, false);
    host.show();
    {
        SubWindow here;
        here.create(view);
        ASSERT_NE(here.window, nullptr);
        EXPECT_EQ(view->scene(), here.window);
        EXPECT_EQ(here.window->layoutPending, 0);
        delete here.window;
    }

    auto* other = new Viewport(&host, 1, false);
    std::atomic<GraphicsWindow*> made{nullptr};
    std::atomic<bool> sceneThreadIsGui{false};
    auto worker = startWorker([&] {
        SubWindow sub;
        sub.create(other);
        // Only returns once the GUI thread has built the scene.
        made = sub.window;
        sceneThreadIsGui = sub.window && sub.window->thread() == QCoreApplication::instance()->thread() &&
                           other->scene() == sub.window;
    });
    QG_TRY_VERIFY(worker->isFinished(), 20000);
    ASSERT_NE(made.load(), nullptr);
    EXPECT_TRUE(sceneThreadIsGui.load());
    delete made.load();
}

}  // namespace

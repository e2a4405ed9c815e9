// The leak check of the sanitizer build sees a leak of our own code run from Qt's event loop,
// through the suppressions of the Qt test main that leave Qt's own leaks out: a child run of
// this executable leaks a block from a timer, a queued call or a paint and must end with
// LeakSanitizer's report of it. Built only where the leak check runs.
#if defined(__SANITIZE_ADDRESS__)
#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QMetaObject>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace {

char* volatile gLeaked = nullptr;

// The block's size names the path that leaked it in the report.
void LeakABlock(int bytes)
{
    gLeaked = new char[bytes];
    std::memset(gLeaked, 1, bytes);
}

// Drops the only pointer to the block in a later event, so that nothing of the frame that made
// it is left to point at it, and ends the loop.
void ForgetAndQuit(QEventLoop& loop)
{
    QTimer::singleShot(0, &loop, [&loop] {
        gLeaked = nullptr;
        loop.quit();
    });
}

class LeakingWidget : public QWidget {
public:
    bool painted = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!painted)
            LeakABlock(4003);
        painted = true;
    }
};

struct LeakPath {
    const char* name;
    int bytes;
};
void PrintTo(const LeakPath& path, std::ostream* os) { *os << path.name; }
const LeakPath kLeakPaths[] = {
    {"Timer", 4001},
    {"QueuedCall", 4002},
    {"Paint", 4003},
};

// The child: leaks by the path named in its environment.
TEST(LeakCheckChild, DISABLED_LeaksFromTheEventLoop)
{
    const QByteArray path = qgetenv("QG_LEAK_PATH");
    QEventLoop loop;
    if (path == "Timer") {
        // A timer with an interval: its event comes from the dispatcher's timer list.
        QTimer::singleShot(5, &loop, [&loop] {
            LeakABlock(4001);
            ForgetAndQuit(loop);
        });
        loop.exec();
    } else if (path == "QueuedCall") {
        QMetaObject::invokeMethod(
            &loop,
            [&loop] {
                LeakABlock(4002);
                ForgetAndQuit(loop);
            },
            Qt::QueuedConnection);
        loop.exec();
    } else if (path == "Paint") {
        LeakingWidget w;
        w.resize(120, 80);
        w.show();
        ASSERT_TRUE(QTest::qWaitFor([&w] { return w.painted; }));
        ForgetAndQuit(loop);
        loop.exec();
    } else {
        FAIL() << "no leak path named " << path.constData();
    }
}

class LeakCheck : public ::testing::TestWithParam<LeakPath> {};

TEST_P(LeakCheck, ALeakOfOursFromTheEventLoopIsReported)
{
    const LeakPath& leak = GetParam();
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString options = env.value("ASAN_OPTIONS");
    env.insert("ASAN_OPTIONS", (options.isEmpty() ? QString() : options + ":") + "detect_leaks=1");
    env.insert("QG_LEAK_PATH", leak.name);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=LeakCheckChild.DISABLED_LeaksFromTheEventLoop",
                 "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForFinished(240000));
    const QByteArray out = child.readAll();
    EXPECT_NE(child.exitCode(), 0) << out.constData();
    EXPECT_TRUE(out.contains("[       OK ] LeakCheckChild")) << out.constData();
    EXPECT_TRUE(out.contains("LeakSanitizer: detected memory leaks")) << out.constData();
    const QByteArray line = "Direct leak of " + QByteArray::number(leak.bytes) + " byte(s) in 1 object(s)";
    EXPECT_TRUE(out.contains(line)) << out.constData();
    EXPECT_TRUE(out.contains("LeakCheckTest.cpp")) << out.constData();
}

INSTANTIATE_TEST_SUITE_P(Paths, LeakCheck, ::testing::ValuesIn(kLeakPaths),
                         [](const ::testing::TestParamInfo<LeakPath>& info) { return std::string(info.param.name); });

}  // namespace
#endif

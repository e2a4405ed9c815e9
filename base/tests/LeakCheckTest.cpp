// The leak check of the sanitizer build sees a leak of our own code run from Qt's event loop,
// through the suppressions of the Qt test main that leave Qt's own leaks out: a child run of
// this executable leaks 4,000 bytes from a timer and must end with LeakSanitizer's report of
// them. Built only where the leak check runs.
#if defined(__SANITIZE_ADDRESS__)
#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

namespace {

char* volatile gLeaked = nullptr;

TEST(LeakCheckChild, DISABLED_LeaksFromATimer)
{
    QEventLoop loop;
    QTimer::singleShot(0, [&loop] {
        gLeaked = new char[4000];
        gLeaked[0] = 1;
        // The only pointer to the block is dropped in a later event: nothing of the frame
        // that made it is left to point at it.
        QTimer::singleShot(0, [&loop] {
            gLeaked = nullptr;
            loop.quit();
        });
    });
    loop.exec();
}

TEST(LeakCheck, ALeakOfOursFromATimerIsReported)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString options = env.value("ASAN_OPTIONS");
    env.insert("ASAN_OPTIONS", (options.isEmpty() ? QString() : options + ":") + "detect_leaks=1");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=LeakCheckChild.DISABLED_LeaksFromATimer", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForFinished(240000));
    const QByteArray out = child.readAll();
    EXPECT_NE(child.exitCode(), 0) << out.constData();
    EXPECT_TRUE(out.contains("LeakSanitizer: detected memory leaks")) << out.constData();
    EXPECT_TRUE(out.contains("Direct leak of 4000 byte(s) in 1 object(s)")) << out.constData();
    EXPECT_TRUE(out.contains("LeakCheckTest.cpp")) << out.constData();
}

}  // namespace
#endif

// The run kit itself: what a parent test learns from its child.

#include "program/tests/ProgramRunKit.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace ProgramRunKit;

// A child whose filter names no test exits 0 after running nothing; a parent reading only the
// exit code would pass without the program ever starting.
TEST(ProgramRunKit, AChildThatRunsNoTestIsNoPass)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const Child c = RunChild("ProgramRunKitNoSuchSuite.DISABLED_NoSuchTest", home.path(), QProcessEnvironment(), 60000);
    EXPECT_NE(c.exitCode, 0) << c.output.toStdString();
    EXPECT_TRUE(c.output.contains("the child ran no test")) << c.output.toStdString();
}

// Children that outlive their time: one in a wait of ten minutes, one whose wait's look never
// returns. Each must end before its parent stops waiting and say where it waited.
TEST(ProgramRunKitRun, DISABLED_WaitsLong)
{
    EXPECT_FALSE(WaitFor([] { return false; }, 600000));
}

TEST(ProgramRunKitRun, DISABLED_HangsInAWait)
{
    WaitFor([] {
        std::this_thread::sleep_for(std::chrono::hours(1));
        return true;
    });
}

TEST(ProgramRunKit, AChildOutOfTimeSaysWhereItWaitedBeforeItsParentGivesUp)
{
    const struct {
        const char* child;
        const char* said;
    } cases[] = {
        {"ProgramRunKitRun.DISABLED_WaitsLong", "waited"},
        {"ProgramRunKitRun.DISABLED_HangsInAWait", "The test's time is over; waits still open (innermost last): "
                                                   "ProgramRunKitTest.cpp:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.child);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QElapsedTimer clock;
        clock.start();
        const Child child = RunChild(c.child, home.path(), QProcessEnvironment(), 7000);
        EXPECT_LT(clock.elapsed(), 7000 + 5000);
        EXPECT_NE(child.exitCode, 0) << child.output.toStdString();
        EXPECT_NE(child.exitCode, -3) << "killed by its parent:\n" << child.output.toStdString();
        EXPECT_TRUE(child.output.contains(c.said)) << child.output.toStdString();
        EXPECT_TRUE(child.output.contains("ProgramRunKitTest.cpp:")) << child.output.toStdString();
    }
}

}  // namespace

// The run kit itself: what a parent test learns from its child.

#include "program/tests/ProgramRunKit.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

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

}  // namespace

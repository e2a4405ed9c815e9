// A disk that takes the program's writes but fails to flush them while a series runs (a full
// or failing disk under the program): the flush fails away from the core thread, and the
// series' end still tells the user, in the error log, that the series could not be written and
// why. Once the disk works again the file the program leaves holds every sweep, read back by
// the tests' own reader. The program lives in a child process of the test.
#include "program/tests/ProgramRunKit.h"
#include "program/tests/RecordingRunKit.h"
#include "program/tests/StoredBundle.h"

#include "app/PState.h"
#include "trees/DiskSync.h"
#include "trees/StimPool.h"
#include "trees/Tree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

using namespace ProgramRunKit;
using namespace RecordingRunKit;

QString FlushDir() { return Env("QG_FLUSH_DIR"); }
void Report(const QString& key, const QString& value) { AppendReport(FlushDir(), key, value); }

constexpr int kSweeps = 2;

} // namespace

// The child: a series on a disk that flushes, then one on a disk whose flushes fail with the
// error QG_FLUSH_ERRNO, then the disk mended and the program quit.
TEST(FailedFlushRun, DISABLED_SeriesOnADiskWhoseFlushesFail)
{
    RunOnTheSimulatedBoard(FlushDir() + "/flush.dat", FlushDir(), [] {
        TreeNode seq = StimPool::current ? StimPool::current->rootChild(1) : nullptr;
        ASSERT_NE(seq, nullptr);
        LoopBackSweeps(seq, kSweeps, 1e-4, 1, {{0.0, 0.01}, {0.2, 0.02}, {0.0, 0.01}});
        ASSERT_NO_FATAL_FAILURE(RecordSequenceRow(0));
        const QString before = ErrorLines();
        Report("errorsFirst", before);
        const int error = Env("QG_FLUSH_ERRNO").toInt();
        DiskSync::setFlushCall([error](int) {
            errno = error;
            return -1;
        });
        ASSERT_NO_FATAL_FAILURE(RecordSequenceRow(0));
        Report("errorsSecond", ErrorLinesSince(before));
        DiskSync::setFlushCall({});
    });
}

struct FlushFailure {
    const char* name;
    int error;
};

class FailedFlushProgram : public ::testing::TestWithParam<FlushFailure> {};

TEST_P(FailedFlushProgram, TheSeriesEndTellsTheUserAndTheFileKeepsEverySweep)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    QProcessEnvironment extra;
    extra.insert("QG_FLUSH_DIR", dir.path());
    extra.insert("QG_FLUSH_ERRNO", QString::number(GetParam().error));
    const Child c = RunChild("FailedFlushRun.DISABLED_SeriesOnADiskWhoseFlushesFail", home.path(), extra, 300000);
    ASSERT_EQ(c.exitCode, 0) << c.output.right(8000).toStdString();
    const ReportFile r(dir.path());
    EXPECT_FALSE(r("errorsFirst").contains("could not")) << r("errorsFirst").toStdString();
    const QString second = r("errorsSecond");
    EXPECT_TRUE(second.contains("Bundle: the series could not be written to the disk: ")) << second.toStdString();
    EXPECT_TRUE(second.contains(QString::fromLocal8Bit(std::strerror(GetParam().error)))) << second.toStdString();
    const StoredBundle::StoredFile file = StoredBundle::ReadBundle(r("file"));
    ASSERT_TRUE(file.why.isEmpty()) << file.why.toStdString();
    ASSERT_EQ(file.groups.size(), 1u);
    ASSERT_EQ(file.groups.back().size(), 2u);
    for (const auto& series : file.groups.back())
        EXPECT_EQ(int(series.sweeps.size()), kSweeps);
}

const FlushFailure kFailures[] = {{"FullDisk", ENOSPC}, {"IoError", EIO}};

INSTANTIATE_TEST_SUITE_P(Disks, FailedFlushProgram, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FlushFailure>& i) { return std::string(i.param.name); });

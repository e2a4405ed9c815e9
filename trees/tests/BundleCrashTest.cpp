// A process killed while it appends sweeps must leave a bundle that opens with every sweep it
// had reported stored.
#include "BundleTestKit.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace BundleKit;

namespace {

[[noreturn]] void AppendUntilKilled(const QString& path, int fd)
{
    Bundle::links() = Bundle::Links();
    Bundle::links().note = Bundle::links().error = Bundle::links().critical = [](const QString&) {};
    Bundle b(nullptr);
    if (!b.createFile(path))
        _exit(2);
    Recorder rec;
    rec.traces = 4;
    rec.samples = 2000;
    for (int tag = 0; tag < 100000; ++tag) {
        if (tag % 7 == 0 && !rec.newSeries())
            _exit(3);
        if (!rec.sweep(tag))
            _exit(4);
        const int32_t t = tag;
        if (write(fd, &t, sizeof t) != sizeof t)
            _exit(5);
    }
    _exit(0);
}

TEST(BundleCrash, KilledWhileAppendingKeepsEveryReportedSweep)
{
    Recorder setup;
    setup.prepareSettings();
    ScratchBufferFree();
    ScratchBufferAlloc(1 << 20);
    for (int killAt : {1, 23, 90}) {
        SCOPED_TRACE(killAt);
        QTemporaryDir dir;
        const QString path = dir.filePath("crash.dat");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            AppendUntilKilled(path, fds[1]);
        }
        ::close(fds[1]);
        std::set<int> reported;
        QElapsedTimer clock;
        clock.start();
        int32_t tag = 0;
        while (int(reported.size()) < killAt && clock.elapsed() < 5000 && read(fds[0], &tag, sizeof tag) == sizeof tag)
            reported.insert(tag);
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself: " << WEXITSTATUS(status);
        while (read(fds[0], &tag, sizeof tag) == sizeof tag)
            reported.insert(tag);
        ::close(fds[0]);
        ASSERT_GE(int(reported.size()), killAt);

        Bundle b(nullptr);
        ASSERT_TRUE(b.loadReview(path));
        std::set<int> found;
        for (const SweepCheck& c : CheckSweeps(b.pulsTree(), ReadAll(path))) {
            if (reported.count(c.tag)) {
                EXPECT_TRUE(c.samplesRight) << c.tag;
            }
            found.insert(c.tag);
        }
        for (int t : reported)
            EXPECT_TRUE(found.count(t)) << "sweep " << t << " lost";
        b.close();
        // The crashed file can also be taken up again and packed.
        ASSERT_TRUE(b.loadModify(path));
        b.close();
        EXPECT_EQ(ParseHeader(ReadAll(path)).signature, QByteArray("DAT2"));
        ASSERT_TRUE(b.loadReview(path));
        EXPECT_GE(CheckSweeps(b.pulsTree(), ReadAll(path)).size(), reported.size());
        b.close();
    }
    ScratchBufferFree();
}

} // namespace

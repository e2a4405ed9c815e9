// A process killed while it appends sweeps must leave a bundle that opens with every sweep it
// had reported stored, each series with its own amplifier state, solution and marker.
#include "BundleTestKit.h"

#include "trees/MarkTree.h"
#include "trees/SolTree.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

// A named namespace keeps the using-directive below from reaching the files batched after this one.
namespace bundle_crash_test {
using namespace BundleKit;

namespace {

// Ties a sweep's tag to its series: tag / 7 is the series id, so tags 0 to 6 belong to id 0 and
// tag 23 to id 3. The writing child and the checks both divide by it.
constexpr int kSweepsPerSeries = 7;

// A new series whose amplifier state, solution (numbered id + 1) and marker carry its id, the
// way the acquisition records them before the first sweep.
bool RecordSeries(Bundle& b, Recorder& rec, int id)
{
    if (!rec.newSeries())
        return false;
    // The series must exist first, because its AmplStateSeries names the amplifier series whose
    // state 1 takes the id.
    TreeNode state = AmpBndl::FindState(Puls::series(rec.series)->AmplStateSeries, 1);
    TreeNode solution = Bundle::NewNode(b.solTree(), b.solTree()->rootNode());
    TreeNode marker = Bundle::NewNode(b.markerTree(), b.markerTree()->rootNode());
    if (!state || !solution || !marker)
        return false;
    std::memcpy(Amp::state(state)->AmplBlock, &id, sizeof id);
    // AppendUntilKilled passes the same id + 1 to rec.sweep, and CheckSeriesParts looks the
    // solution up through the trace's InternalSolution.
    Sol::solutionRec(solution)->number = id + 1;
    qstrncpy(Sol::solutionRec(solution)->name, QByteArray("sol" + QByteArray::number(id)).constData(), 80);
    qstrncpy(Mark::marker(marker)->Text, QByteArray("mark" + QByteArray::number(id)).constData(), 80);
    return true;
}

int StateId(TreeNode state)
{
    // Ids are never negative, so a missing state gives -1 and fails the comparison instead of
    // passing for id 0.
    int id = -1;
    if (state)
        std::memcpy(&id, Amp::state(state)->AmplBlock, sizeof id);
    return id;
}

// The text field may fill all 80 bytes without a terminator, hence the explicit length. The zero
// added to the wanted text keeps "mark1" from matching "mark12".
bool HasMarker(Bundle& b, const QByteArray& text)
{
    for (int32_t i = 1; i <= b.markerTree()->rootChildCount(); ++i)
        if (QByteArray(Mark::marker(b.markerTree()->rootChild(i))->Text, 80).startsWith(text + '\0'))
            return true;
    return false;
}

// Every sweep reported stored sits in a series that finds its own state, solution and marker.
void CheckSeriesParts(Bundle& b, const std::set<int>& reported)
{
    TreeNode root = b.pulsTree()->rootNode();
    for (int32_t g = 1; g <= Tree::childCount(root); ++g)
        for (int32_t s = 1; s <= Tree::childCount(Tree::childNode(root, g)); ++s) {
            TreeNode ser = Tree::childNode(Tree::childNode(root, g), s);
            TreeNode sw = Tree::firstChild(ser);
            // A series without sweeps, or whose first sweep was not reported, was never promised
            // to be complete, so its parts are not checked.
            if (!sw || !reported.count(QByteArray(Puls::sweep(sw)->Label).toInt()))
                continue;
            const int id = QByteArray(Puls::sweep(sw)->Label).toInt() / kSweepsPerSeries;
            SCOPED_TRACE(id);
            const Puls::TraceRec* t = Puls::trace(Tree::firstChild(sw));
            EXPECT_EQ(StateId(AmpBndl::FindState(Puls::series(ser)->AmplStateSeries, t->AmplifierIndex)), id);
            TreeNode sol = SolBndl::Solution(t->InternalSolution);
            // A failed ASSERT leaves only this helper: the remaining series go unchecked, but the
            // calling test runs on.
            ASSERT_TRUE(sol);
            EXPECT_STREQ(Sol::solutionRec(sol)->name, ("sol" + QByteArray::number(id)).constData());
            EXPECT_TRUE(HasMarker(b, "mark" + QByteArray::number(id)));
        }
}

// Runs in the forked child and leaves only through _exit, so that no destructor or exit handler
// copied from the parent runs here, such as the one that removes the temporary directory. The
// codes 2 to 5 tell which step failed.
[[noreturn]] void AppendUntilKilled(const QString& path, int fd)
{
    // Drops the handlers copied from the parent and swallows the messages, so that the child
    // reports through the pipe and its exit code alone.
    Bundle::links() = Bundle::Links();
    Bundle::links().note = Bundle::links().error = Bundle::links().critical = [](const QString&) {};
    Bundle b(nullptr);
    if (!b.createFile(path))
        _exit(2);
    Recorder rec;
    rec.traces = 4;
    rec.samples = 2000;
    for (int tag = 0; tag < 100000; ++tag) {
        if (tag % kSweepsPerSeries == 0 && !RecordSeries(b, rec, tag / kSweepsPerSeries))
            _exit(3);
        if (!rec.sweep(tag, tag / kSweepsPerSeries + 1))
            _exit(4);
        const int32_t t = tag;
        // The tag goes out only after the sweep was reported stored, so each tag in the pipe is a
        // promise the file must keep. Four bytes are written to a pipe in one piece, so the parent
        // never reads half a tag.
        if (write(fd, &t, sizeof t) != sizeof t)
            _exit(5);
    }
    _exit(0);
}

TEST(BundleCrash, KilledWhileAppendingKeepsEveryReportedSweep)
{
    // Settings and scratch buffer are prepared before the fork, so the child inherits them.
    Recorder setup;
    setup.prepareSettings();
    Settings::values().solPoolOn = true;
    ScratchBufferFree();
    ScratchBufferAlloc(1 << 20);
    // Kills in the first series, in the fourth (the 23rd sweep has tag 22, id 3) and in the
    // thirteenth (tag 89, id 12).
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
        // A kill also succeeds on a child that has ended but was not waited for, so only the
        // status shows whether the signal ended it.
        ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself: " << WEXITSTATUS(status);
        // Tags written between the last read and the kill are still in the pipe and count as
        // reported. The loop ends because the parent closed its own write end and the child's went
        // with it.
        while (read(fds[0], &tag, sizeof tag) == sizeof tag)
            reported.insert(tag);
        ::close(fds[0]);
        ASSERT_GE(int(reported.size()), killAt);

        Bundle b(nullptr);
        ASSERT_TRUE(b.loadReview(path));
        std::set<int> found;
        for (const SweepCheck& c : CheckSweeps(b.pulsTree(), ReadAll(path))) {
            // The child may die after storing a sweep and before reporting it, so an unreported
            // sweep may turn up and its samples are not judged.
            if (reported.count(c.tag)) {
                EXPECT_TRUE(c.samplesRight) << c.tag;
            }
            found.insert(c.tag);
        }
        for (int t : reported)
            EXPECT_TRUE(found.count(t)) << "sweep " << t << " lost";
        CheckSeriesParts(b, reported);
        b.close();
        // The crashed file can also be taken up again, recorded into and packed; the new
        // series takes a state number no older series names.
        ASSERT_TRUE(b.loadModify(path));
        std::set<int32_t> oldNumbers;
        TreeNode root = b.pulsTree()->rootNode();
        for (int32_t g = 1; g <= Tree::childCount(root); ++g)
            for (int32_t s = 1; s <= Tree::childCount(Tree::childNode(root, g)); ++s)
                oldNumbers.insert(Puls::series(Tree::childNode(Tree::childNode(root, g), s))->AmplStateSeries);
        Recorder after;
        after.traces = 4;
        after.samples = 2000;
        // The late sweep's tag is 9999 * 7 = 69993, which divides back to 9999, so
        // CheckSeriesParts can check this series like the others.
        const int lateId = 9999;
        ASSERT_TRUE(RecordSeries(b, after, lateId));
        EXPECT_FALSE(oldNumbers.count(Puls::series(after.series)->AmplStateSeries));
        ASSERT_TRUE(after.sweep(lateId * kSweepsPerSeries, lateId + 1));
        reported.insert(lateId * kSweepsPerSeries);
        b.close();
        EXPECT_EQ(ParseHeader(ReadAll(path)).signature, QByteArray("DAT2"));
        ASSERT_TRUE(b.loadReview(path));
        // At least as many, since a stored but unreported sweep may be there too.
        EXPECT_GE(CheckSweeps(b.pulsTree(), ReadAll(path)).size(), reported.size());
        CheckSeriesParts(b, reported);
        b.close();
    }
    ScratchBufferFree();
}

} // namespace
}  // namespace bundle_crash_test

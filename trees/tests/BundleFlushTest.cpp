// The disk's flushes while a series runs: the recording goes on while one is held, the series'
// end waits for them, and one that fails reaches the user as a failed write does.
#include "BundleTestKit.h"

#include "app/tests/ModalHelpers.h"
#include "trees/DiskSync.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <unistd.h>

// A named namespace keeps the using-directive below from reaching the files batched after this one.
namespace bundle_flush_test {
using namespace BundleKit;

namespace {

// Stands in for fsync on the flusher: each flush waits until released, then answers as the
// disk would (failing with `failWith` when set).
class FlushGate
{
public:
    FlushGate()
    {
        DiskSync::setFlushCall([this](int fd) { return flush(fd); });
    }
    ~FlushGate()
    {
        release();
        DiskSync::settle();
        DiskSync::setFlushCall({});
    }
    void hold()
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_held = true;
    }
    void release()
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_held = false;
        m_changed.notify_all();
    }
    void failWith(int error)
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_failWith = error;
    }
    // Waits until `n` flushes have come to the gate; false if they do not within a minute
    // (a guard against a hang, not a measure).
    bool waitArrived(int n)
    {
        std::unique_lock<std::mutex> l(m_lock);
        return m_changed.wait_for(l, std::chrono::minutes(1), [&] { return m_arrived >= n; });
    }
    int arrived()
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_arrived;
    }
    int passed()
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_passed;
    }

private:
    int flush(int fd)
    {
        std::unique_lock<std::mutex> l(m_lock);
        ++m_arrived;
        m_changed.notify_all();
        m_changed.wait(l, [this] { return !m_held; });
        ++m_passed;
        if (m_failWith != 0) {
            errno = m_failWith;
            return -1;
        }
        l.unlock();
        return ::fsync(fd);
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_held = false;
    int m_failWith = 0;
    int m_arrived = 0;
    int m_passed = 0;
};

// Runs a step of the core on a thread of its own, so that a step that waits for a held flush
// shows as not done instead of hanging the test.
class CoreStep
{
public:
    explicit CoreStep(std::function<void()> step) : m_thread([this, step] {
        step();
        std::lock_guard<std::mutex> l(m_lock);
        m_done = true;
        m_changed.notify_all();
    })
    {
    }
    ~CoreStep() { m_thread.join(); }
    bool done()
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_done;
    }
    // False if the step does not end within a minute (a guard against a hang).
    bool waitDone()
    {
        std::unique_lock<std::mutex> l(m_lock);
        return m_changed.wait_for(l, std::chrono::minutes(1), [this] { return m_done; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_done = false;
    std::thread m_thread;
};

// Waits until `ready` holds; false if it does not within a minute (a guard against a hang).
template <typename Ready>
bool WaitUntil(Ready ready)
{
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > guard)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Records in the side file as it is now, read by the test's own walk of the tree image; -1 when
// the file is no whole image.
int StoredRecords(const QString& path)
{
    const QByteArray bytes = ReadAll(path);
    int records = 0;
    return TreeImageLength(bytes, 0, bytes.size(), &records) == bytes.size() ? records : -1;
}

class BundleFlushes : public BundleFixture
{
protected:
    // The first series of a new file: two sweeps tagged 0 and 1.
    void firstSeries()
    {
        ASSERT_TRUE(bundle->createFile(path()));
        ASSERT_TRUE(rec.newSeries());
        ASSERT_TRUE(rec.sweep(0) && rec.sweep(1));
        Bundle::SyncSeries();
        ASSERT_TRUE(Tree::isStored(rec.series));
    }
    // A later series as the acquisition runs it: prepared before its board starts, two sweeps.
    void laterSeriesSweeps(int tag)
    {
        ASSERT_TRUE(rec.newSeries());
        Bundle::PrepareSeries(Tree::parentNode(rec.series), rec.series);
        ASSERT_TRUE(rec.sweep(tag) && rec.sweep(tag + 1));
    }
    bool lineHas(const QString& part) const
    {
        for (const QString& l : g_lines)
            if (l.contains(part))
                return true;
        return false;
    }
    std::vector<int> reopenedTags()
    {
        bundle.reset(new Bundle(nullptr));
        EXPECT_TRUE(bundle->loadReview(path()));
        return tags();
    }
};

// Root, group, two series of two sweeps of two traces each.
constexpr int kRecordsOfTwoSeries = 1 + 1 + 2 + 4 + 8;

TEST_F(BundleFlushes, SweepsAreStoredWhileAFlushIsHeldAndTheSeriesEndWaitsForIt)
{
    FlushGate gate;
    firstSeries();
    gate.hold();
    {
        CoreStep run([this] { laterSeriesSweeps(10); });
        ASSERT_TRUE(gate.waitArrived(1)) << "the series' start asked for no flush";
        ASSERT_TRUE(run.waitDone()) << "the series waited for a held flush";
        EXPECT_EQ(gate.passed(), 0);
    }
    // What a killed program would leave: the side file as it is now holds the series.
    EXPECT_EQ(StoredRecords(side(path(), ".pul")), kRecordsOfTwoSeries);
    {
        CoreStep end([] { Bundle::SyncSeries(); });
        // The end is waiting for the flusher: it has not said the series is stored.
        ASSERT_TRUE(WaitUntil([] { return DiskSync::settling() > 0; }));
        EXPECT_FALSE(end.done());
        EXPECT_EQ(gate.passed(), 0);
        gate.release();
        ASSERT_TRUE(end.waitDone());
        EXPECT_EQ(gate.passed(), gate.arrived()) << "the end returned before every queued flush ran";
    }
    EXPECT_FALSE(lineHas(QStringLiteral("could not"))) << g_lines.join('\n').toStdString();
    bundle->close();
    EXPECT_EQ(reopenedTags(), (std::vector<int>{0, 1, 10, 11}));
}

// The first series of a new file replaces side files that hold nothing recorded: none of its
// saves waits for the disk, and the series' end pushes them all.
TEST_F(BundleFlushes, TheFirstSeriesOfANewFileLeavesItsSideFilesToTheSeriesEnd)
{
    FlushGate gate;
    ASSERT_TRUE(bundle->createFile(path()));
    ASSERT_TRUE(rec.newSeries());
    ASSERT_TRUE(rec.sweep(0) && rec.sweep(1));
    EXPECT_TRUE(DiskSync::pending(bundle->pulsTree()->openFile())) << "the side file is left to the series' end";
    EXPECT_EQ(gate.arrived(), 0);
    Bundle::SyncSeries();
    EXPECT_FALSE(DiskSync::pending(bundle->pulsTree()->openFile()));
    EXPECT_FALSE(DiskSync::pending(bundle->ampTree()->openFile()));
    // No file of the replacements is left beside the bundle.
    const QStringList beside = QDir(dir.path()).entryList(QDir::Files);
    for (const QString& name : beside)
        EXPECT_FALSE(name.endsWith(QLatin1String(".new"))) << name.toStdString();
    bundle->close();
    EXPECT_EQ(reopenedTags(), (std::vector<int>{0, 1}));
}

// A flush that failed on the flusher, where the user learns of it.
struct FailedFlush {
    const char* name;
    int error;
    bool atSaveAndExit;   // else at the series' end
    const char* answer;   // the user's answer to the box of a failed save
};

const FailedFlush kFailedFlushes[] = {
    {"FullDiskAtTheSeriesEnd", ENOSPC, false, ""},
    {"IoErrorAtTheSeriesEnd", EIO, false, ""},
    {"FullDiskAtSaveAndExitRetried", ENOSPC, true, "Retry"},
    {"IoErrorAtSaveAndExitNotSaved", EIO, true, "Don't Save"},
};

class BundleFailedFlush : public BundleFlushes, public ::testing::WithParamInterface<FailedFlush>
{
};

TEST_P(BundleFailedFlush, ReachesTheUser)
{
    const FailedFlush& c = GetParam();
    FlushGate gate;
    firstSeries();
    gate.failWith(c.error);
    laterSeriesSweeps(10);
    ASSERT_TRUE(gate.waitArrived(1)) << "the series asked for no flush";
    const QString reason = QString::fromLocal8Bit(std::strerror(c.error));
    if (!c.atSaveAndExit) {
        Bundle::SyncSeries();
        EXPECT_TRUE(lineHas(QStringLiteral("Bundle: the series could not be written to the disk: ") + path()))
            << g_lines.join('\n').toStdString();
        EXPECT_TRUE(lineHas(reason)) << g_lines.join('\n').toStdString();
        // Once the disk takes them again, the next series' end says nothing.
        gate.failWith(0);
        g_lines.clear();
        laterSeriesSweeps(20);
        Bundle::SyncSeries();
        EXPECT_FALSE(lineHas(QStringLiteral("could not"))) << g_lines.join('\n').toStdString();
        bundle->close();
        EXPECT_EQ(reopenedTags(), (std::vector<int>{0, 1, 10, 11, 20, 21}));
        return;
    }
    // Save and Exit while the failed flush is unreported: the box of a failed save, answered.
    QString asked;
    const bool retry = QString::fromLatin1(c.answer) == QLatin1String("Retry");
    ModalAnswerer answer([&](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w))
            asked = box->text();
        if (retry)
            gate.failWith(0);   // the user freed space first
        Click(w, QString::fromLatin1(c.answer));
    });
    bundle->close();
    EXPECT_TRUE(answer.done());
    EXPECT_TRUE(asked.contains(QStringLiteral("could not be saved (is the disk full?)"))) << asked.toStdString();
    EXPECT_TRUE(lineHas(reason)) << g_lines.join('\n').toStdString();
    if (retry) {
        EXPECT_EQ(reopenedTags(), (std::vector<int>{0, 1, 10, 11}));
    } else {
        EXPECT_TRUE(lineHas(QStringLiteral("Data not stored: '%1' is left as it was before this save").arg(path())))
            << g_lines.join('\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Where, BundleFailedFlush, ::testing::ValuesIn(kFailedFlushes),
                         [](const ::testing::TestParamInfo<FailedFlush>& i) { return std::string(i.param.name); });

} // namespace
} // namespace bundle_flush_test

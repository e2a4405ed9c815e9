// What a new series costs the disk does not grow with the file: each series moves the same
// bytes whether it is the 10th or the 150th, and the side files it grew hold what a whole save
// of their trees writes.
#include "BundleTestKit.h"

#include "trees/MarkTree.h"
#include "trees/OnlPool.h"
#include "trees/SolTree.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <unistd.h>

// A named namespace keeps the using-directive below from reaching the files batched after this one.
namespace bundle_series_write_test {
using namespace BundleKit;

namespace {

// Bytes this process has read and written through system calls so far, as the kernel counts
// them, less what reading the count itself added since the last call.
class MovedBytes
{
public:
    int64_t operator()()
    {
        char text[4096];
        int64_t got = 0;
        const int fd = ::open("/proc/self/io", O_RDONLY);
        if (fd >= 0) {
            for (ssize_t n; got < int64_t(sizeof text) - 1 && (n = ::read(fd, text + got, sizeof text - 1 - size_t(got))) > 0;)
                got += n;
            ::close(fd);
        }
        text[got] = 0;
        int64_t sum = 0;
        for (const char* key : {"rchar:", "wchar:"})
            if (const char* at = std::strstr(text, key))
                sum += std::strtoll(at + std::strlen(key), nullptr, 10);
        m_ownReads += m_lastRead;
        m_lastRead = got;
        return sum - m_ownReads;
    }

private:
    int64_t m_ownReads = 0, m_lastRead = 0;
};

class BundleSeriesWrites : public BundleFixture
{
protected:
    // A series as the acquisition records it: its state, solution and marker made, the side
    // files brought to the disk before the board starts, two sweeps, the push at its end.
    void recordSeries(int id)
    {
        ASSERT_TRUE(rec.newSeries());
        TreeNode state = AmpBndl::FindState(Puls::series(rec.series)->AmplStateSeries, 1);
        TreeNode solution = Bundle::NewNode(bundle->solTree(), bundle->solTree()->rootNode());
        TreeNode marker = Bundle::NewNode(bundle->markerTree(), bundle->markerTree()->rootNode());
        ASSERT_TRUE(state && solution && marker);
        std::memcpy(Amp::state(state)->AmplBlock, &id, sizeof id);
        Sol::solutionRec(solution)->number = id + 1;
        qstrncpy(Mark::marker(marker)->Text, QByteArray("mark" + QByteArray::number(id)).constData(), 80);
        Bundle::PrepareSeries(Tree::parentNode(rec.series), rec.series);
        ASSERT_TRUE(rec.sweep(2 * id, id + 1));
        ASSERT_TRUE(rec.sweep(2 * id + 1, id + 1));
        Bundle::SyncSeries();
        ASSERT_TRUE(Tree::isStored(rec.series));
    }
};

TEST_F(BundleSeriesWrites, BytesPerSeriesStayTheSameAsTheFileGrows)
{
    constexpr int kEarly = 10, kLate = 150;
    const QString p = path();
    ASSERT_TRUE(bundle->createFile(p));
    MovedBytes moved;
    int64_t early = -1, late = -1;
    for (int id = 1; id <= kLate; ++id) {
        const int64_t before = moved();
        ASSERT_NO_FATAL_FAILURE(recordSeries(id));
        if (id == kEarly)
            early = moved() - before;
        if (id == kLate)
            late = moved() - before;
    }
    ASSERT_GT(early, 0);
    EXPECT_EQ(late, early);

    // The side files grown series by series are the trees laid out whole.
    for (Tree* t : std::initializer_list<Tree*>{bundle->ampTree(), bundle->solTree(), bundle->markerTree(),
                                                bundle->onlTree()}) {
        SCOPED_TRACE(t->name().constData());
        const QString grown = t->openFile() ? t->openFile()->fileName() : QString();
        ASSERT_FALSE(grown.isEmpty());
        const QByteArray bytes = ReadAll(grown);
        EXPECT_EQ(TreeImageLength(bytes, 0, bytes.size()), bytes.size());
        t->closeFile();
        const QString whole = dir.filePath(QStringLiteral("whole-") + QFileInfo(grown).fileName());
        ASSERT_TRUE(t->save(whole));
        EXPECT_EQ(bytes, ReadAll(whole));
        t->closeFile();
    }
    EXPECT_EQ(Tree::childCount(bundle->ampTree()->rootNode()), kLate);
    bundle->close();
    // And the file reopens with every series' state, solution and marker.
    ASSERT_TRUE(bundle->loadReview(p));
    EXPECT_EQ(Tree::childCount(bundle->ampTree()->rootNode()), kLate);
    EXPECT_EQ(tags().size(), size_t(2 * kLate));
    bundle->close();
}

} // namespace
} // namespace bundle_series_write_test

// A recording onto a small file system that fills up, then "Save and Exit" on the still-full
// disk: the failed save is put to the user in a box before the program ends. "Retry" after the
// user freed space keeps every sweep the data tree showed; "Don't Save" leaves the file as it
// was before the save, holding every sweep that was stored on the disk. The file is read back
// by the tests' own reader.
//
// The file system is a tmpfs of its own mount namespace: the child runs under `unshare`, mounts
// it, records onto it, quits and reads the file back, all inside that namespace. Where no mount
// namespace can be made (no privilege), the test is skipped and says so.
#include "program/tests/ProgramRunKit.h"
#include "program/tests/RecordingRunKit.h"
#include "program/tests/StoredBundle.h"

#include "app/PState.h"
#include "trees/PulsTree.h"
#include "trees/StimPool.h"
#include "trees/Tree.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <unistd.h>

namespace {

using namespace ProgramRunKit;
using namespace RecordingRunKit;

QString FullDiskDir() { return Env("QG_FULLDISK_DIR"); }
void Report(const QString& key, const QString& value) { AppendReport(FullDiskDir(), key, value); }

constexpr int kSweeps = 400;
constexpr qint64 kLeftFree = 120 * 1024;

// The sweeps of the last series of the data file at `path`, as the reader finds them: packed,
// or still open with its side files; -1 when the reader refuses the file (`why` says why).
int StoredSweeps(const QString& path, QString& why, QByteArray* signature = nullptr)
{
    QFile f(path);
    QByteArray head;
    if (f.open(QIODevice::ReadOnly))
        head = f.read(4);
    const StoredBundle::StoredFile file =
        head == "DAT2" ? StoredBundle::ReadBundle(path) : StoredBundle::ReadOpenBundle(path);
    if (signature)
        *signature = head;
    why = file.why;
    if (!why.isEmpty() || file.groups.empty() || file.groups.back().empty())
        return -1;
    return int(file.groups.back().back().sweeps.size());
}

qint64 FreeBytes(const QString& folder)
{
    struct statvfs s {};
    return ::statvfs(QFile::encodeName(folder).constData(), &s) == 0 ? qint64(s.f_bavail) * qint64(s.f_frsize) : -1;
}

}  // namespace

// The child, inside its own mount namespace: a 4 MB tmpfs as the user's data folder, filled up to
// kLeftFree; a first start on the simulated board to a data file there, kSweeps sweeps back to
// back until the disk is full, then the quit with "Save and Exit". The failed save's box gets
// QG_FULLDISK_ANSWER; before a "Retry" the filler is removed, as a user frees space.
TEST(FullDiskRun, DISABLED_RecordOntoAFullDiskAndQuit)
{
    // The user's data folder, where the start names its new data file.
    const QString disk = QDir::homePath() + "/Documents/YELM/Data";
    ASSERT_TRUE(QDir().mkpath(disk));
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=4m", "tmpfs", disk}) != 0) {
        Report("mounted", "no");
        return;
    }
    Report("mounted", "yes");
    const QString filler = disk + "/filler.bin";
    {
        QFile f(filler);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray block(64 * 1024, '\x5a');
        while (FreeBytes(disk) > kLeftFree + block.size())
            ASSERT_EQ(f.write(block), block.size());
        ASSERT_TRUE(f.flush());
    }
    const QString answer = Env("QG_FULLDISK_ANSWER");
    RunOnTheSimulatedBoard(disk + "/full.dat", FullDiskDir(), [filler, answer] {
        const QString file = ReadReport(FullDiskDir())["file"];
        ASSERT_TRUE(file.startsWith(QDir::homePath() + "/Documents/YELM/Data/")) << "not on the small disk: " << file.toStdString();
        TreeNode seq = StimPool::current ? StimPool::current->rootChild(1) : nullptr;
        ASSERT_NE(seq, nullptr);
        LoopBackSweeps(seq, kSweeps, 1e-4, 1, {{0.0, 0.05}, {0.2, 0.1}, {0.0, 0.05}});
        ASSERT_TRUE(CoreCaughtUp());
        ASSERT_NO_FATAL_FAILURE(DoubleClickSequence(0));
        ASSERT_TRUE(WaitFor([] { return PState::Acquiring(); })) << "the series did not start";
        ASSERT_TRUE(WaitFor([] { return !PState::Acquiring() && !PState::Executing(); }, 240000))
            << "the series did not end";
        ASSERT_TRUE(CoreCaughtUp());
        TreeNode series = PulsTree::LastGroup() ? Tree::lastChild(PulsTree::LastGroup()) : nullptr;
        ASSERT_NE(series, nullptr);
        Report("inTree", QString::number(Tree::childCount(series)));
        QString why;
        Report("onDisk", QString::number(StoredSweeps(file, why)));
        Report("onDiskWhy", why);
        Report("errors", ErrorLines());
        new Answerer([filler, answer](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->text().contains(QLatin1String("could not be saved")))
                return false;
            Report("box", box->text().simplified());
            box->grab().save(FullDiskDir() + "/box.png");
            if (answer == QLatin1String("Retry"))
                QFile::remove(filler);
            return ClickButton(box, answer);
        });
        // The line the program ends with, whichever it is.
        Answer(QStringLiteral("Data not stored"), QStringLiteral("OK"));
    });
    QString why;
    QByteArray signature;
    const QString file = ReadReport(FullDiskDir())["file"];
    Report("reopened", QString::number(StoredSweeps(file, why, &signature)));
    Report("reopenedWhy", why);
    Report("signature", QString::fromLatin1(signature));
    QProcess::execute("umount", {"-l", disk});
}

class FullDiskProgram : public ::testing::TestWithParam<const char*> {};

TEST_P(FullDiskProgram, SaveAndExitOnAFullDiskAsksAndKeepsEveryStoredSweep)
{
    const QString answer = QString::fromLatin1(GetParam());
    if (QStandardPaths::findExecutable("unshare").isEmpty())
        GTEST_SKIP() << "no unshare to make a mount namespace for the small file system";
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    QProcessEnvironment extra;
    extra.insert("QG_FULLDISK_DIR", dir.path());
    extra.insert("QG_FULLDISK_ANSWER", answer);
    // As root a mount namespace of its own; otherwise one inside a user namespace.
    const QStringList wrapper = ::geteuid() == 0 ? QStringList{"unshare", "-m", "--propagation", "private"}
                                                 : QStringList{"unshare", "-Urm"};
    const Child c = RunChild("FullDiskRun.DISABLED_RecordOntoAFullDiskAndQuit", home.path(), extra, 400000, wrapper);
    const ReportFile r(dir.path());
    if (r("mounted") != "yes")
        GTEST_SKIP() << "no small file system could be mounted here:\n" << c.output.right(2000).toStdString();
    ASSERT_EQ(c.exitCode, 0) << c.output.right(8000).toStdString();
    const int inTree = r("inTree").toInt();
    const int onDisk = r("onDisk").toInt();
    std::printf("full disk: %d sweeps in the data tree, %d stored when the series ended; errors: %s\n", inTree, onDisk,
                r("errors").toStdString().c_str());
    ASSERT_GT(inTree, 0);
    ASSERT_LT(inTree, kSweeps) << "the disk did not fill up";
    EXPECT_TRUE(r("onDiskWhy").isEmpty()) << r("onDiskWhy").toStdString();
    EXPECT_FALSE(r("box").isEmpty()) << "the failed save asked nothing\n" << c.output.right(8000).toStdString();
    EXPECT_TRUE(r("reopenedWhy").isEmpty()) << r("reopenedWhy").toStdString();
    if (answer == "Retry") {
        EXPECT_EQ(r("reopened").toInt(), inTree) << "a sweep the data tree showed was lost";
        EXPECT_EQ(r("signature"), "DAT2");
    } else {
        EXPECT_EQ(r("reopened").toInt(), onDisk) << "the file is not as it was before the save";
        EXPECT_EQ(r("signature"), "DAT1");
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, FullDiskProgram, ::testing::Values("Retry", "Don't Save"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param[0] == 'R' ? "Retry" : "DontSave");
                         });

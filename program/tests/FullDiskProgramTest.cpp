// A recording onto a small file system that fills up, then "Save and Exit" on the still-full
// disk: the failed save is put to the user in a box before the program ends. "Retry" after the
// user freed space keeps every sweep the data tree showed; "Don't Save" leaves the file as it
// was before the save, holding every sweep that was stored on the disk. The file is read back
// by the tests' own reader. On the way the series stops at its first write that fails, with a
// box saying how many of its sweeps are stored, and the program's own files written again on
// the full disk (an Igor export, the stimulus pool, the notebook, the settings, a stimulus
// template) keep their earlier contents byte for byte and are named to the user.
//
// The file system is a tmpfs of its own mount namespace: the child runs under `unshare`, mounts
// it, records onto it, quits and reads the file back, all inside that namespace. Where no mount
// namespace can be made (no privilege), the test is skipped and says so.
#include "program/tests/ExportRunKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/RecordingRunKit.h"
#include "program/tests/StoredBundle.h"

#include "StimEditor/TemplateFile.h"
#include "app/PState.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "tools/Notebook.h"
#include "trees/PulsTree.h"
#include "trees/StimRecords.h"
#include "trees/StimPool.h"
#include "trees/Tree.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <sys/statvfs.h>
#include <unistd.h>

namespace {

using namespace ProgramRunKit;
using namespace RecordingRunKit;
using namespace ExportRunKit;

QString FullDiskDir() { return Env("QG_FULLDISK_DIR"); }
void Report(const QString& key, const QString& value) { AppendReport(FullDiskDir(), key, value); }

constexpr int kSweeps = 400;
constexpr qint64 kLeftFree = 120 * 1024;
constexpr qint64 kRoomForFiles = 256 * 1024;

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

// A file of the program's own that a save replaces whole: written once while the disk has room,
// changed, and written again on the full disk, where the earlier file must stay as it was and
// the user must be told which file was not saved.
struct ReplacedFile {
    const char* name;
    const char* file;
    std::function<bool(const QString& path, QString& told)> write;   // the program's save
    std::function<void()> change;                                     // so that the bytes differ
};

QVector<float> Ramp(int n, float step)
{
    QVector<float> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = step * float(i);
    return v;
}

// The files of an export to `disk`/export.itx (its text and its folder of binary waves), by
// name, with their bytes.
std::map<QString, QByteArray> ExportFiles(const QString& disk)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(disk, {"export*"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[path.mid(disk.size() + 1)] = FileBytes(path);
    }
    return files;
}

bool OnTheCore(const std::function<bool()>& write)
{
    bool ok = false;
    return OnCore([&] { ok = write(); }) && ok;
}

const ReplacedFile kReplacedFiles[] = {
    {"StimulusPool", "DefPgf.pgf",
     [](const QString& path, QString&) {
         Settings::SetPath(Settings::PathKey::StimPool, path);
         return OnTheCore([] { return StimPool::current->savePool(); });
     },
     [] {
         OnCore([] {
             auto* q = static_cast<Stim::SequenceRec*>(StimPool::current->rootChild(1));
             q->name[0] = q->name[0] == 'X' ? 'Y' : 'X';
         });
     }},
    {"Notebook", "notes.txt", [](const QString& path, QString&) { return Notebook::instance()->saveFile(path); },
     [] {
         const QString line = QStringLiteral("a line for the full disk %1").arg(QDateTime::currentMSecsSinceEpoch());
         Notebook::instance()->appendLine(line);
         WaitFor([line] { return NotebookHolds(line); });
     }},
    {"Settings", "QUELLOGRAPH.ini", [](const QString& path, QString&) { return Settings::StoreSettings(path); },
     [] { Settings::values().nextExpNumber += 1; }},
    {"StimulusTemplate", "template.bin",
     [](const QString& path, QString& told) {
         static float step = 1;
         step += 1;
         return TemplateFile::Write(path, Ramp(4000, step), &told);
     },
     [] {}},
};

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
        // Room for the program's own files too, filled up after they are written.
        while (FreeBytes(disk) > kLeftFree + kRoomForFiles + block.size())
            ASSERT_EQ(f.write(block), block.size());
        ASSERT_TRUE(f.flush());
    }
    const QString answer = Env("QG_FULLDISK_ANSWER");
    // The data file gets the name the program proposes; the start's answer for a file dialog,
    // not asked for there, stays and answers the export's dialogs with the export's file.
    const QString exportFile = disk + "/export.itx";
    RunOnTheSimulatedBoard(exportFile, FullDiskDir(), [disk, filler, answer, exportFile] {
        // A first series exported as Igor binary waves, and the program's own files, each
        // written while the disk has room.
        TreeNode first = StimPool::current ? StimPool::current->rootChild(1) : nullptr;
        ASSERT_NE(first, nullptr);
        LoopBackSweeps(first, 2, 1e-4, 1, {{0.0, 0.01}, {0.2, 0.02}, {0.0, 0.01}});
        ASSERT_NO_FATAL_FAILURE(RecordSequenceRow(0));
        ASSERT_NO_FATAL_FAILURE(Switch("ExportMode_Traces", true));
        ASSERT_NO_FATAL_FAILURE(Format("binary"));
        ASSERT_TRUE(ExportTo(exportFile)) << "the first export did not end";
        const std::map<QString, QByteArray> exported = ExportFiles(disk);
        Report("exportFirst", QString::number(exported.size()));
        for (const ReplacedFile& f : kReplacedFiles) {
            QString told;
            Report(QStringLiteral("%1.first").arg(f.name), f.write(disk + "/" + f.file, told) ? "yes" : told);
        }
        QFile fill(filler);
        ASSERT_TRUE(fill.open(QIODevice::Append));
        const QByteArray block(4096, '\x5a');
        while (FreeBytes(disk) > kLeftFree + block.size())
            ASSERT_EQ(fill.write(block), block.size());
        fill.close();
        StimulusPoolAnswer() = QStringLiteral("Don't Save");
        new Answerer([](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->text().contains(QLatin1String("The series was stopped")))
                return false;
            Report("seriesBox", box->text().simplified());
            return ClickButton(box, QStringLiteral("OK"));
        });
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
        // The export again (of the long series now) and each file written again on the full disk.
        {
            const QString lines = ErrorLines();
            // The user replaces the earlier export, as asked (the dialog may ask more than once:
            // the start's answer for a file dialog takes it too).
            QTimer replace;
            replace.setInterval(10);
            QObject::connect(&replace, &QTimer::timeout, [] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box && box->isVisible() && box->text().contains(QLatin1String("export.itx already exists")))
                    ClickButton(box, QStringLiteral("&Yes"));
            });
            replace.start();
            ASSERT_TRUE(ExportTo(exportFile)) << "the export on the full disk did not end";
            Report("exportKept", ExportFiles(disk) == exported ? "yes" : "no");
            Report("exportTold", ErrorLinesSince(lines).simplified());
        }
        for (const ReplacedFile& f : kReplacedFiles) {
            const QString path = disk + "/" + f.file;
            const QByteArray before = FileBytes(path);
            f.change();
            const QString lines = ErrorLines();
            QString told;
            const bool written = f.write(path, told);
            // The error line may reach the pane after the write returns (it is queued to the
            // window thread): wait for the one naming the file before reading what was told.
            if (!written)
                (void)WaitFor([&] { return (told + ErrorLinesSince(lines)).contains(QString::fromLatin1(f.file)); },
                              10000);
            told += ErrorLinesSince(lines);
            Report(QStringLiteral("%1.written").arg(f.name), written ? "yes" : "no");
            Report(QStringLiteral("%1.kept").arg(f.name), FileBytes(path) == before ? "yes" : "no");
            Report(QStringLiteral("%1.told").arg(f.name), told.simplified());
        }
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
    // The series stopped at its first write that failed: every sweep it shows is in the file,
    // and the box says so.
    EXPECT_EQ(onDisk, inTree) << "sweeps shown that are not in the file";
    // An earlier export is kept whole; the user is told which file was not written.
    std::printf("export on the full disk: %s\n", r("exportTold").toStdString().c_str());
    EXPECT_GT(r("exportFirst").toInt(), 1) << "no binary waves beside the text";
    EXPECT_EQ(r("exportKept"), "yes");
    // The stored sweeps are still read (the export fails at writing its first wave), and the
    // user learns which wave was not written.
    EXPECT_TRUE(r("exportTold").contains(QRegularExpression("export_Waves/export_[0-9_]+\\.ibw\" was not written")))
        << r("exportTold").toStdString();
    EXPECT_FALSE(r("exportTold").contains("error loading trace data")) << r("exportTold").toStdString();
    EXPECT_TRUE(r("seriesBox").contains(QStringLiteral("%1 of its sweeps are stored in the file").arg(onDisk)))
        << "box: " << r("seriesBox").toStdString();
    std::printf("series box: %s\n", r("seriesBox").toStdString().c_str());
    for (const ReplacedFile& f : kReplacedFiles) {
        SCOPED_TRACE(f.name);
        std::printf("%s on the full disk: %s\n", f.name, r(QStringLiteral("%1.told").arg(f.name)).toStdString().c_str());
        EXPECT_EQ(r(QStringLiteral("%1.first").arg(f.name)), "yes");
        EXPECT_EQ(r(QStringLiteral("%1.written").arg(f.name)), "no") << "the disk was not full";
        EXPECT_EQ(r(QStringLiteral("%1.kept").arg(f.name)), "yes") << "the earlier file was not kept";
        EXPECT_TRUE(r(QStringLiteral("%1.told").arg(f.name)).contains(QString::fromLatin1(f.file)))
            << "told: " << r(QStringLiteral("%1.told").arg(f.name)).toStdString();
    }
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

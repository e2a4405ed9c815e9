// The files of the program's folder that a first start copies for the user: the demo data file
// goes into the new data folder, the solution pool, the equations and the demo sets (the pools
// the demo data was recorded with, in the folder "Demo") into the new home folder.
// A first start without hardware finds them there, and the user opens the demo data file from
// the start's data file question and sees its series. The program lives in child processes.
//
// The demo data file, the solution pool and the demo set are made by the program itself, with
// the disabled maker below, and kept in resources/ProgramFolder:
//   qg_program_tests --gtest_also_run_disabled_tests
//       --gtest_filter=ProgramFolderFilesMaker.DISABLED_RecordTheDemoFiles
// with QG_DEMO_OUT naming the resources/ProgramFolder folder of the sources. It records the
// first sequence of a first start once on the simulated KORV 5 USB into a new data file and
// quits; the quit writes the start's solution pool (the pool a first start makes) and the
// stimulus, protocol and analysis pools to its home, from where they are taken.
#include "program/tests/EditorRunKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/RecordingRunKit.h"
#include "program/tests/StoredBundle.h"

#include "display/GetFile.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/Tree.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

namespace {

using namespace EditorRunKit;

QString Dir() { return Env("QG_FOLDERFILES_DIR"); }

QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The files a first start copies, by their place in the program's folder and in the user's.
struct Shipped {
    const char* source;
    const char* copy;
};
const Shipped kShipped[] = {
    {"DemoData/Demo.dat", "Documents/YELM/Data/Demo.dat"},
    {"DefSolutions.sol", "Documents/YELM/Quellograph/DefSolutions.sol"},
    {"DefEquations.txt", "Documents/YELM/Quellograph/DefEquations.txt"},
    {"DemoSets/Demo/DefPgf.pgf", "Documents/YELM/Quellograph/Demo/DefPgf.pgf"},
    {"DemoSets/Demo/DefProt.pro", "Documents/YELM/Quellograph/Demo/DefProt.pro"},
    {"DemoSets/Demo/DefAna.onl", "Documents/YELM/Quellograph/Demo/DefAna.onl"},
};

}  // namespace

// The maker's child: a first start on the simulated driver to the new data file, the first
// sequence recorded once, the quit.
TEST(ProgramFolderFilesRun, DISABLED_RecordOnce)
{
    RecordingRunKit::RunOnTheSimulatedBoard(Dir() + "/Demo.dat", Dir(), [] {
        ASSERT_NO_FATAL_FAILURE(RecordSequenceRow(0));
        AppendReport(Dir(), "series", QString::number(SeriesInTree()));
        AppendReport(Dir(), "done", "1");
    });
}

TEST(ProgramFolderFilesMaker, DISABLED_RecordTheDemoFiles)
{
    const QString out = Env("QG_DEMO_OUT");
    ASSERT_FALSE(out.isEmpty()) << "QG_DEMO_OUT names no folder";
    ChildLife life("QG_FOLDERFILES_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("ProgramFolderFilesRun.DISABLED_RecordOnce", 120000));
    ASSERT_EQ(life("series"), "1") << life.lines();
    ASSERT_TRUE(QDir().mkpath(out + "/DemoData"));
    for (const auto& [from, to] : {std::pair<QString, QString>{life("file"), out + "/DemoData/Demo.dat"},
                                   {life.home.path() + "/Documents/YELM/Quellograph/DefSolutions.sol",
                                    out + "/DefSolutions.sol"}}) {
        QFile::remove(to);
        EXPECT_TRUE(QFile::copy(from, to)) << from.toStdString() << " -> " << to.toStdString();
    }
    // The pools the demo data was recorded with, as the quit wrote them: a set of its own.
    const QString home = life.home.path() + "/Documents/YELM/Quellograph/";
    const QString set = out + "/DemoSets/Demo/";
    QDir(set).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(set));
    const QStringList pools = QDir(home).entryList({"*.pgf", "*.pro", "*.onl"}, QDir::Files);
    EXPECT_FALSE(pools.isEmpty()) << "the quit wrote no pool";
    for (const QString& name : pools)
        EXPECT_TRUE(QFile::copy(home + name, set + name)) << name.toStdString();
    AppendReport(life.dir.path(), "pools", pools.join(","));
}

// The first start without hardware: the data file question answered with "Read" and the demo
// data file chosen where the start put it; its series as the data tree holds them.
TEST(ProgramFolderFilesRun, DISABLED_OpenTheDemoData)
{
    RunProgram([] {
        const QString demo = QDir::homePath() + "/Documents/YELM/Data/Demo.dat";
        AppendReport(Dir(), "provisioned", QFileInfo::exists(demo) ? "1" : "0");
        AnswerDataFileQuestion(&GetFile::GetFile_Read);
        AnswerFileDialog(demo);
        ASSERT_NO_FATAL_FAILURE(GoOnWithoutHardware());
        auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
        ASSERT_TRUE(bundle && WaitFor([bundle] { return bundle->isOpen(); })) << "the demo data file did not open";
        ASSERT_TRUE(CoreCaughtUp(60000));
        AppendReport(Dir(), "file", bundle->filePath());
        int series = 0, sweeps = 0;
        ASSERT_TRUE(OnCore([&] {
            TreeNode group = PulsTree::LastGroup();
            series = group ? Tree::childCount(group) : 0;
            TreeNode last = group ? Tree::lastChild(group) : nullptr;
            sweeps = last ? Tree::childCount(last) : 0;
        }));
        AppendReport(Dir(), "series", QString::number(series));
        AppendReport(Dir(), "sweeps", QString::number(sweeps));
        AppendReport(Dir(), "done", "1");
    });
}

TEST(ProgramFolderFilesProgram, AFirstStartCopiesTheShippedFilesAndOpensTheDemoData)
{
    const QString program = QCoreApplication::applicationDirPath() + "/";
    for (const Shipped& s : kShipped)
        ASSERT_TRUE(QFileInfo::exists(program + s.source)) << "the program's folder lacks " << s.source;
    ChildLife life("QG_FOLDERFILES_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("ProgramFolderFilesRun.DISABLED_OpenTheDemoData", 100000));
    EXPECT_EQ(life("provisioned"), "1");
    for (const Shipped& s : kShipped) {
        const QByteArray copy = Bytes(life.home.path() + "/" + s.copy);
        EXPECT_FALSE(copy.isEmpty()) << s.copy << " was not copied";
        EXPECT_EQ(copy, Bytes(program + s.source)) << s.copy << " differs from the program's " << s.source;
    }
    EXPECT_EQ(QFileInfo(life("file")).fileName(), "Demo.dat") << life.lines();

    // The demo data, read by the test's own reader of the file: one series with its sweeps,
    // the same the program showed, each trace with samples.
    const StoredBundle::StoredFile demo = StoredBundle::ReadBundle(program + "DemoData/Demo.dat");
    ASSERT_TRUE(demo.why.isEmpty()) << demo.why.toStdString();
    ASSERT_EQ(demo.groups.size(), 1u);
    ASSERT_EQ(demo.groups.front().size(), 1u);
    const StoredBundle::StoredSeries& series = demo.groups.front().front();
    ASSERT_FALSE(series.sweeps.empty());
    EXPECT_EQ(life("series"), "1");
    EXPECT_EQ(life("sweeps"), QString::number(series.sweeps.size()));
    for (const StoredBundle::StoredSweep& w : series.sweeps) {
        ASSERT_FALSE(w.traces.empty());
        for (const StoredBundle::StoredTrace& t : w.traces)
            EXPECT_TRUE(t.points > 0 && t.values.size() == size_t(t.points)) << t.points;
    }

    // The solution pool a first start makes without one: "No Solution" and a Ringer of 140 mM
    // NaCl.
    QString why;
    const std::vector<StoredBundle::StoredSolution> pool =
        StoredBundle::ReadSolFile(program + "DefSolutions.sol", why);
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    QStringList names;
    for (const StoredBundle::StoredSolution& s : pool) {
        QStringList chemicals;
        for (const auto& [name, c] : s.chemicals)
            chemicals << QString::fromLatin1(name) + " " + QString::number(c);
        names << QString::number(s.number) + " " + QString::fromLatin1(s.name) + ": " + chemicals.join(", ");
    }
    EXPECT_EQ(names.join(" | ").toStdString(), "0 No Solution: No Chemical 0 | 1 Normal Frog Ringer: NaCl 0.14");
}

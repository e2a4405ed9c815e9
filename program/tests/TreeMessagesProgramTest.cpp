// The tree layer's messages reach the user: a start with a cut stimulus, analysis and solution
// pool names each file in the error pane, and the Analysis Editor refuses a cut and an empty
// analysis file with a line in the error pane and a box the user answers, keeping the pool and
// its path; a start with an analysis file damaged inside its records says which file and
// where, shows the default method and leaves the file as it was. The program lives in a child
// process of the test.
#include "program/ProgramStart.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/RecordingRunKit.h"

#include "analysis/OnlEdit.h"
#include "analysis/OnlEditForm.h"
#include "display/GetFile.h"
#include "program/Quellograph.h"
#include "settings/Settings.h"
#include "settings/Startup.h"
#include "tools/Notebook.h"
#include "trees/Bundle.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QListView>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace ProgramRunKit;
using namespace RecordingRunKit;

// A valid analysis file of one method "Kept" with a mean.
QByteArray ValidAnalysisFile(const QString& path)
{
    AnalysisFile pool;
    pool.method("Kept", {10});
    if (!pool.save(path))
        return QByteArray();
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

const char* const kBadFiles[] = {"cut.onl", "empty.onl", "flipped.onl"};

// The analysis pool's path as the core has it: the core sets it while it loads a file, so it is
// read on the core thread, between two of its events, never while it is being replaced.
QString CorePoolPath()
{
    QString path;
    OnCore([&path] { path = Settings::Path(Settings::PathKey::OnlPool); });
    return path;
}

}  // namespace

TEST(TreeMessagesRun, DISABLED_CutStartPoolsAndRefusedAnalysisFiles)
{
    const QString dir = Env("QG_TREE_DIR");
    RunProgram([dir] {
        ASSERT_NO_FATAL_FAILURE(StartWithoutHardwareToNewFile(dir + "/data.dat"));
        for (const char* name : {"DefPgf.pgf", "DefAna.onl", "DefSolutions.sol"})
            EXPECT_TRUE(WaitFor([name] { return ErrorLogText().contains(name); })) << name << ": " << ErrorLines().toStdString();
        AppendReport(dir, "startErrors", ErrorLines());
        // The same lines in the notebook, which did not exist yet when the pools were read.
        for (const char* name : {"DefPgf.pgf", "DefAna.onl", "DefSolutions.sol"})
            EXPECT_TRUE(WaitFor([name] { return ProgramStart::program()->notebook()->toPlainText().contains(name); }))
                << name << ": " << ProgramStart::program()->notebook()->toPlainText().toStdString();

        OnlEdit* editor = OpenAnalysisEditor();
        ASSERT_NE(editor, nullptr);
        OnlEditForm& f = editor->form();
        // The pool the start made, with its path.
        const QString kept = dir + "/Kept.onl";
        ASSERT_NO_FATAL_FAILURE(LoadMethods(f, kept, {"Kept"}));
        ASSERT_EQ(CorePoolPath(), kept);
        static bool boxes[3];   // outlive their answerers
        for (int i = 0; i < 3; ++i) {
            const QString bad = dir + "/" + kBadFiles[i];
            ProgramStart::program()->errorLog()->clear();
            Answer(QStringLiteral("Error reading online tree: ") + bad, QStringLiteral("OK"), &boxes[i]);
            LoadAnalysisFile(f.OnlEdit_Load, bad);
            // Refused (the box came) or read (the path moved to the file).
            const bool ended = WaitFor([&] { return boxes[i] || CorePoolPath() == bad; });
            ASSERT_TRUE(CoreCaughtUp());
            const QString key = QString::fromLatin1(kBadFiles[i]);
            AppendReport(dir, key + "Ended", ended ? "1" : "0");
            AppendReport(dir, key + "Box", boxes[i] ? "1" : "0");
            AppendReport(dir, key + "Errors", ErrorLines());
            AppendReport(dir, key + "Path", CorePoolPath());
            AppendReport(dir, key + "Methods", RowTexts(f.methList).join('|'));
            if (!boxes[i] && CorePoolPath() == bad) {
                // A file read despite its flipped byte: the earlier pool comes back for the next.
                LoadAnalysisFile(f.OnlEdit_Load, kept);
                ASSERT_TRUE(WaitFor([&] { return CorePoolPath() == kept; }));
            }
        }
        AppendReport(dir, "done", "1");
    });
}

TEST(TreeMessagesProgram, CutPoolsAtStartAndRefusedAnalysisFilesAreToldToTheUser)
{
    ChildLife life("QG_TREE_DIR");
    const QTemporaryDir &home = life.home, &dir = life.dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    // The start's pools, each cut short: the program replaces them by its built-in pools.
    const QByteArray valid = ValidAnalysisFile(dir.path() + "/Kept.onl");
    ASSERT_GT(valid.size(), 64);
    const QString folder = home.path() + "/Documents/YELM/Quellograph";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* name : {"DefPgf.pgf", "DefAna.onl", "DefSolutions.sol"})
        ASSERT_TRUE(Write(folder + "/" + name, valid.left(valid.size() / 2))) << name;
    QByteArray flipped = valid;
    flipped[flipped.size() - 3] = char(flipped[flipped.size() - 3] ^ 0x5a);
    ASSERT_TRUE(Write(dir.path() + "/cut.onl", valid.left(valid.size() - 40)));
    ASSERT_TRUE(Write(dir.path() + "/empty.onl", QByteArray()));
    ASSERT_TRUE(Write(dir.path() + "/flipped.onl", flipped));

    ASSERT_NO_FATAL_FAILURE(life.RunToDone("TreeMessagesRun.DISABLED_CutStartPoolsAndRefusedAnalysisFiles", 120000));
    auto& r = life.report;
    for (const char* name : {"DefPgf.pgf", "DefAna.onl", "DefSolutions.sol"})
        EXPECT_TRUE(r["startErrors"].contains(QString(name))) << name << ": " << r["startErrors"].toStdString();
    const QString kept = dir.path() + "/Kept.onl";
    for (const char* bad : {"cut.onl", "empty.onl"}) {
        SCOPED_TRACE(bad);
        const QString b(bad);
        EXPECT_EQ(r[b + "Box"], "1") << "no box told the user";
        EXPECT_TRUE(r[b + "Errors"].contains(dir.path() + "/" + b)) << r[b + "Errors"].toStdString();
        EXPECT_EQ(r[b + "Path"], kept);
        EXPECT_EQ(r[b + "Methods"], "Kept");
    }
    // A flipped byte inside a record may still read: either it was read, or it was refused and
    // told like the others.
    EXPECT_EQ(r["flipped.onlEnded"], "1");
    if (r["flipped.onlBox"] == "1") {
        EXPECT_EQ(r["flipped.onlPath"], kept);
        EXPECT_EQ(r["flipped.onlMethods"], "Kept");
    } else {
        EXPECT_EQ(r["flipped.onlPath"], dir.path() + "/flipped.onl");
    }
}

// A start whose analysis file is damaged: the error pane and the notebook name the file and
// where it is damaged, the Analysis Editor shows the default method, and the quit leaves the
// file alone.
TEST(TreeMessagesRun, DISABLED_StartWithADamagedAnalysisFile)
{
    const QString dir = Env("QG_TREE_DIR");
    RunProgram([dir] {
        ASSERT_NO_FATAL_FAILURE(StartWithoutHardwareToNewFile(dir + "/data.dat"));
        EXPECT_TRUE(WaitFor([] { return ErrorLogText().contains("DefAna.onl"); })) << ErrorLines().toStdString();
        AppendReport(dir, "errors", ErrorLines());
        Notebook* notebook = ProgramStart::program()->notebook();
        EXPECT_TRUE(WaitFor([notebook] { return notebook->toPlainText().contains("DefAna.onl"); }));
        AppendReport(dir, "notebook", notebook->toPlainText().replace(QLatin1Char('\n'), QLatin1Char('|')));
        OnlEdit* editor = OpenAnalysisEditor();
        ASSERT_NE(editor, nullptr);
        QListView* methods = editor->form().methList;
        EXPECT_TRUE(WaitFor([methods] { return !RowTexts(methods).isEmpty(); }));
        AppendReport(dir, "methods", RowTexts(methods).join('|'));
        // The quit offers to save the default pool; the user saves it, under a name the save
        // dialog asks for since the damaged file is not written over.
        Answer(QStringLiteral("The Analysis-Pool was modified:"), QStringLiteral("Save"));
        new Answerer([dir](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (!d)
                return false;
            AppendReport(dir, "saveTitle", d->windowTitle());
            return ChooseInFileDialog(d, dir + "/Saved.onl");
        });
        AppendReport(dir, "done", "1");
    });
}

namespace {

struct DamagedAnalysisFile {
    const char* name;
    QByteArray (*damage)(const QByteArray& valid);
    QString (*where)(int validSize);  // what the error pane says of the place
};

// The analysis file's layout: "eerT", the level count, three level sizes, then each record
// followed by its child count: the root, the method, its functions.
constexpr int kMethodAt = 4 + 4 + 3 * 4 + Onl::kRootDisk + 4;
constexpr int kFunctionsAt = kMethodAt + Onl::kMethodDisk + 4;

const DamagedAnalysisFile kDamaged[] = {
    {"CutInAFunction", [](const QByteArray& v) { return v.left(kFunctionsAt + 60); },
     [](int) { return QStringLiteral("error loading record at level 2"); }},
    {"MethodCountRaised",
     [](const QByteArray& v) {
         QByteArray b = v;
         b[kFunctionsAt - 4] = char(b[kFunctionsAt - 4] + 3);
         return b;
     },
     [](int) { return QStringLiteral("error loading record at level 2"); }},
    {"TrailingGarbage", [](const QByteArray& v) { return v + QByteArray("\x7f garbage \x01\x02", 12); },
     [](int size) { return QStringLiteral("holds 12 bytes after its last record, from byte %1.").arg(size); }},
    {"ZeroFilledTail",
     [](const QByteArray& v) { return v.left(kMethodAt + 900) + QByteArray(v.size() - kMethodAt - 900, '\0'); },
     [](int size) {
         return QStringLiteral("holds %1 bytes after its last record, from byte %2.").arg(size - kFunctionsAt).arg(kFunctionsAt);
     }},
};

void PrintTo(const DamagedAnalysisFile& c, std::ostream* os) { *os << c.name; }

class DamagedAnalysisFileAtStart : public ::testing::TestWithParam<DamagedAnalysisFile> {};

}  // namespace

TEST_P(DamagedAnalysisFileAtStart, IsToldKeptAsItIsAndTheDefaultMethodShown)
{
    const DamagedAnalysisFile& c = GetParam();
    ChildLife life("QG_TREE_DIR");
    ASSERT_TRUE(life.valid());
    const QByteArray valid = ValidAnalysisFile(life.dir.path() + "/Kept.onl");
    ASSERT_GT(valid.size(), kFunctionsAt + Onl::kFunctionDisk) << "a method with its functions";
    const QString folder = life.home.path() + "/Documents/YELM/Quellograph";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + "/DefAna.onl";
    const QByteArray damaged = c.damage(valid);
    ASSERT_TRUE(Write(file, damaged));
    // The other pools of a later start, cut as in the start above: this start is no first one.
    for (const char* name : {"DefPgf.pgf", "DefSolutions.sol"})
        ASSERT_TRUE(Write(folder + "/" + name, valid.left(valid.size() / 2))) << name;

    ASSERT_NO_FATAL_FAILURE(life.RunToDone("TreeMessagesRun.DISABLED_StartWithADamagedAnalysisFile", 60000));
    const QString where = c.where(valid.size());
    for (const char* pane : {"errors", "notebook"}) {
        SCOPED_TRACE(pane);
        EXPECT_TRUE(life(pane).contains("Error reading online tree: " + file)) << life(pane).toStdString();
        EXPECT_TRUE(life(pane).contains(where)) << where.toStdString() << "\n" << life(pane).toStdString();
    }
    EXPECT_EQ(life("methods"), "Test Method");
    QFile after(file);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_TRUE(after.readAll() == damaged) << "the damaged file was written over";
    // The default pool went where the user saved it.
    EXPECT_EQ(life("saveTitle"), "Save Analysis File");
    EXPECT_TRUE(QFileInfo(life.dir.path() + "/Saved.onl").size() > 0);
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedAnalysisFileAtStart, ::testing::ValuesIn(kDamaged),
                         [](const ::testing::TestParamInfo<DamagedAnalysisFile>& i) { return std::string(i.param.name); });

// The solutions a user chooses in the I/O control window's lists, in the started program: a
// solution added in the solution editor appears in both lists, the choices become the
// settings' pipette and bath solutions, and a recorded series stores both numbers in its traces
// and copies both solutions, with their chemicals, into the data file. A protocol's Solutions
// step then chooses the two the other way round: the lists show them, and the series the
// protocol records next stores them. At the next start the
// pool is the built-in one again (the first was not kept): the bath number it lacks stays the
// setting, the list shows "No Solution", a series records it all the same, and the Data
// Parameters window, showing that series' trace, reports that the file lacks the solution.
// Each program life runs in a child process; the parent reads the data files itself.
#include "program/ProgramStart.h"
#include "program/tests/EditorRunKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/StoredBundle.h"

#include "analysis/Parameters.h"
#include "app/ListBox.h"
#include "app/ToggleButton.h"
#include "devices/IOControl.h"
#include "devices/SolEdit.h"
#include "devices/SolModel.h"
#include "display/TreeDlg.h"
#include "program/Quellograph.h"
#include "protocol/ProtEditor.h"
#include "settings/Settings.h"
#include "tools/Notebook.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/Tree.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace EditorRunKit;

QString ListsDir() { return Env("QG_SOLLISTS_DIR"); }
void ListsReport(const QString& key, const QString& value) { AppendReport(ListsDir(), key, value); }

// The start without hardware, first or later, up to the data file it opens (`file` when it
// asks); its path goes into the report as `key`.
void ListsStart(const QString& file, const QString& key)
{
    ASSERT_NO_FATAL_FAILURE(StartWithoutHardwareTo(file));
    ListsReport(key, qobject_cast<Bundle*>(ProgramStart::program()->bundle())->filePath());
}

void Trigger(const char* key)
{
    if (QAction* a = ProgramStart::program()->menuAction(key))
        a->trigger();
}

// The I/O control window from the Windows menu, with its solution lists shown.
IOControl* OpenIOControl()
{
    Trigger("Windows_IOControl");
    if (!WaitFor([] { return Shown("IOControl"); }, 30000))
        return nullptr;
    auto* io = qobject_cast<IOControl*>(Window("IOControl"));
    if (io && !io->solutionsShow()->isChecked()) {
        io->tweakButton()->click();
        QTest::mouseClick(io->solutionsShow(), Qt::LeftButton);
        WaitFor([io] { return io->solutionsShow()->isChecked(); }, 30000);
        io->tweakButton()->click();
    }
    return io;
}

ListBox* List(IOControl* io, const char* key) { return io ? io->findChild<ListBox*>(key) : nullptr; }

QStringList Items(ListBox* box)
{
    QStringList l;
    for (int i = 0; box && i < box->count(); ++i)
        l << box->itemText(i);
    return l;
}

QString NotebookText()
{
    Notebook* n = ProgramStart::program()->notebook();
    return n ? n->toPlainText() : QString();
}

}  // namespace

TEST(SolutionListsRun, DISABLED_ChooseAndRecord)
{
    // The stimulus editor's sequence set-up reports into the acceptance folder.
    qputenv("QG_ACCEPT_DIR", ListsDir().toLocal8Bit());
    RunProgram([] {
        ListsStart(ListsDir() + "/first.dat", "firstFile");
        if (::testing::Test::HasFatalFailure())
            return;
        // A second solution, added in the solution editor.
        Trigger("Windows_SolEdit");
        ASSERT_TRUE(WaitFor([] { return Shown("SolEdit"); }, 30000)) << "Windows_SolEdit opened nothing";
        auto* editor = qobject_cast<SolEdit*>(Window("SolEdit"));
        QTest::mouseClick(editor->form().addSol, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([editor] { return editor->model()->rowCount() == 3; }, 30000));

        IOControl* io = OpenIOControl();
        ASSERT_NE(io, nullptr) << "Windows_IOControl opened nothing";
        ListBox* pipette = List(io, "IOControl_IntSolList");
        ListBox* bath = List(io, "IOControl_ExtSolList");
        ASSERT_TRUE(pipette && bath);
        ListsReport("shown", pipette->isVisible() && bath->isVisible() ? "yes" : "no");
        ListsReport("pipetteItems", Items(pipette).join('|'));
        ListsReport("bathItems", Items(bath).join('|'));
        // The user picks the pipette and the bath solution.
        pipette->setCurrentIndex(1);
        bath->setCurrentIndex(2);
        WaitFor([] { return Settings::values().intSols[0] == 1 && Settings::values().extSols[0] == 2; }, 30000);
        if (const QString shots = Env("QG_SOLLISTS_SHOTS"); !shots.isEmpty())
            io->grab().save(shots + "/iocontrol-solutions.png");
        ListsReport("stored", QStringLiteral("%1/%2").arg(Settings::values().intSols[0]).arg(Settings::values().extSols[0]));

        RecordTestSequence(1, "0.2");
        if (::testing::Test::HasFatalFailure())
            return;

        // A protocol step chooses the pipette and bath solutions, then records a series.
        const QString pro = ListsDir() + "/solutions.pro";
        {
            QFile f(pro);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
            f.write("PROTOCOL-FILE 1000\n\nPROTOCOL  \"Swap\"\nSolutions: IntIndex=2, ExtIndex=1\n"
                    "REPEAT: sweeps 0s\nSweep: \"Test\",\"\",\"\"\nEND_REPEAT\n\n");
        }
        ProtEditor* protocols = ProtocolEditor();
        ASSERT_TRUE(protocols && protocols->loadProtocolFile(pro, false));
        bool started = false;
        ASSERT_TRUE(RunProtocolToEnd(protocols->findProtocol("Swap"), 90000, &started));
        ASSERT_TRUE(started);
        ASSERT_TRUE(CoreCaughtUp());
        ListsReport("stepRows", QStringLiteral("%1/%2").arg(pipette->currentIndex()).arg(bath->currentIndex()));
        ListsReport("stepStored", QStringLiteral("%1/%2").arg(Settings::values().intSols[0]).arg(Settings::values().extSols[0]));
        // The user's own choice back for the next start.
        pipette->setCurrentIndex(1);
        bath->setCurrentIndex(2);
        ASSERT_TRUE(WaitFor([] { return Settings::values().intSols[0] == 1 && Settings::values().extSols[0] == 2; }, 30000))
            << "the lists' choice did not reach the settings";
    });
}

TEST(SolutionListsRun, DISABLED_RecordANumberThePoolLacks)
{
    RunWithoutHardwareWhenAsked();
    qputenv("QG_ACCEPT_DIR", ListsDir().toLocal8Bit());
    RunProgram([] {
        ListsStart(ListsDir() + "/second.dat", "secondFile");
        if (::testing::Test::HasFatalFailure())
            return;
        ListsReport("storedAgain",
                    QStringLiteral("%1/%2").arg(Settings::values().intSols[0]).arg(Settings::values().extSols[0]));
        IOControl* io = OpenIOControl();
        ASSERT_NE(io, nullptr) << "Windows_IOControl opened nothing";
        ListsReport("bathItemsAgain", Items(List(io, "IOControl_ExtSolList")).join('|'));
        ListsReport("pipetteRow", QString::number(List(io, "IOControl_IntSolList")->currentIndex()));
        ListsReport("bathRow", QString::number(List(io, "IOControl_ExtSolList")->currentIndex()));

        RecordTestSequence(1, "0.2");
        if (::testing::Test::HasFatalFailure())
            return;
        const QString note = QStringLiteral("Solution 2 is not in the solution pool: the series keeps its number.");
        ListsReport("noted", WaitFor([&] { return NotebookText().contains(note); }, 30000) ? "yes" : "no");

        // The recorded trace in the Data Parameters window.
        Trigger("Windows_Parameters");
        ASSERT_TRUE(WaitFor([] { return Shown("Parameters"); }, 30000)) << "Windows_Parameters opened nothing";
        auto* tree = qobject_cast<TreeDlg*>(Window("TreeDlg"));
        ASSERT_NE(tree, nullptr);
        TreeNode series = Tree::lastChild(PulsTree::LastGroup());
        TreeNode trace = Tree::firstChild(Tree::firstChild(series));
        ASSERT_NE(trace, nullptr);
        ASSERT_TRUE(WaitFor([&] { return tree->hasRow(trace); }));
        const QString line = QStringLiteral("External Solution: solution not found 2 !");
        bool reported = false;
        // Selected again while the data tree is still busy with the end of the series.
        for (int attempt = 0; attempt < 20 && !reported; ++attempt) {
            tree->selectNode(trace);
            reported = WaitFor([&] { return ErrorLogText().contains(line); }, 1000);
        }
        ListsReport("checked", reported ? "yes" : ErrorLines().right(400));
        ListsReport("internalReported",
                    ErrorLogText().contains(QStringLiteral("Internal Solution: solution not found")) ? "yes" : "no");
    });
}

TEST(SolutionListsProgram, ChosenSolutionsReachTheRecordedSeriesAndTheDataFile)
{
    ChildLife fresh("QG_SOLLISTS_DIR");
    ASSERT_TRUE(fresh.valid());
    const Child first = fresh.Run("SolutionListsRun.DISABLED_ChooseAndRecord", 150000);
    ASSERT_EQ(first.exitCode, 0) << first.output.right(6000).toStdString();
    auto r = fresh.report;
    EXPECT_EQ(r["shown"], "yes");
    EXPECT_EQ(r["pipetteItems"], "No Solution|Normal Frog Ringer|New Solution");
    EXPECT_EQ(r["bathItems"], r["pipetteItems"]);
    EXPECT_EQ(r["stored"], "1/2");
    EXPECT_EQ(r["stepRows"], "2/1") << "the lists show what the protocol's step chose";
    EXPECT_EQ(r["stepStored"], "2/1");

    // The closed file, read by the tests' own reader: the series chosen in the lists, then the
    // protocol's series.
    const StoredBundle::StoredFile one = StoredBundle::ReadBundle(r["firstFile"]);
    ASSERT_TRUE(one.why.isEmpty()) << one.why.toStdString();
    ASSERT_FALSE(one.groups.empty());
    ASSERT_EQ(one.groups.back().size(), 2u);
    const struct {
        size_t series;
        int32_t pipette, bath;
    } recordedWith[] = {{0, 1, 2}, {1, 2, 1}};
    for (const auto& w : recordedWith) {
        SCOPED_TRACE(w.series);
        const StoredBundle::StoredSeries& recorded = one.groups.back()[w.series];
        ASSERT_FALSE(recorded.sweeps.empty());
        ASSERT_FALSE(recorded.sweeps.front().traces.empty());
        for (const StoredBundle::StoredTrace& t : recorded.sweeps.front().traces) {
            EXPECT_EQ(t.internalSolution, w.pipette);
            EXPECT_EQ(t.externalSolution, w.bath);
        }
    }
    ASSERT_TRUE(one.solWhy.isEmpty()) << one.solWhy.toStdString();
    std::map<int32_t, StoredBundle::StoredSolution> inFile;
    for (const StoredBundle::StoredSolution& s : one.solutions)
        inFile[s.number] = s;
    ASSERT_EQ(inFile.size(), 2u) << "the file holds the two solutions its series names, once each";
    EXPECT_EQ(inFile[1].name, "Normal Frog Ringer");
    ASSERT_EQ(inFile[1].chemicals.size(), 1u);
    EXPECT_EQ(inFile[1].chemicals[0].first, "NaCl");
    EXPECT_NEAR(inFile[1].chemicals[0].second, 0.14, 1e-6);
    EXPECT_EQ(inFile[2].name, "New Solution");

    const Child second = fresh.Run("SolutionListsRun.DISABLED_RecordANumberThePoolLacks", 150000);
    ASSERT_EQ(second.exitCode, 0) << second.output.right(6000).toStdString();
    r = fresh.report;
    EXPECT_EQ(r["storedAgain"], "1/2") << "a number the pool lacks is never rewritten";
    EXPECT_EQ(r["bathItemsAgain"], "No Solution|Normal Frog Ringer");
    EXPECT_EQ(r["pipetteRow"], "1");
    EXPECT_EQ(r["bathRow"], "0") << "the lacking number shows as No Solution";
    EXPECT_EQ(r["noted"], "yes");
    EXPECT_EQ(r["checked"], "yes");
    EXPECT_EQ(r["internalReported"], "no") << "the pipette solution is in the file";

    const StoredBundle::StoredFile two = StoredBundle::ReadBundle(r["secondFile"]);
    ASSERT_TRUE(two.why.isEmpty()) << two.why.toStdString();
    ASSERT_FALSE(two.groups.empty() || two.groups.back().empty());
    const StoredBundle::StoredSeries& kept = two.groups.back().back();
    ASSERT_FALSE(kept.sweeps.empty() || kept.sweeps.front().traces.empty());
    EXPECT_EQ(kept.sweeps.front().traces.front().internalSolution, 1);
    EXPECT_EQ(kept.sweeps.front().traces.front().externalSolution, 2) << "the series was recorded with its number";
    std::vector<int32_t> numbers;
    for (const StoredBundle::StoredSolution& s : two.solutions)
        numbers.push_back(s.number);
    EXPECT_EQ(numbers, std::vector<int32_t>{1});
}

// The protocol's file steps that start a new experiment or a new group with a label, in the
// running program on the simulated driver: after a series, "File: NewExperiment, "Rat"" adds a
// group labelled Rat and the next experiment number, and "File: NewGroup, "Mouse"" a group
// labelled Mouse; each takes the series recorded after it. Then the Control window's Store
// button, clicked as a user does: off, a series is recorded but not kept in the file; on again,
// the next series is kept; Halt or Skip clicked in the third sweep of a long series ends it after
// the sweep under way (Halt the protocol too, Skip only the series), and the file keeps the
// sweeps recorded until then. The groups the data file
// keeps are read back with the tests' own reader. The program lives in a child process.
#include "program/ProgramStart.h"
#include "program/tests/InterfaceRunKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/StoredBundle.h"

#include "display/TreeDlg.h"
#include "protocol/ProtEditor.h"
#include "program/Quellograph.h"
#include "trees/TreeModel.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"

#include <QtWidgets/QAbstractButton>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

namespace {

using namespace ProgramRunKit;

QString StepsDir() { return Env("QG_FILESTEPS_DIR"); }
void StepsReport(const QString& key, const QString& value) { AppendReport(StepsDir(), key, value); }

// Runs `protocol` and clicks the Control window's `button` once the data tree window shows the
// third sweep of the protocol's first series; returns the sweeps shown then.
int ClickAtTheThirdSweep(const char* button, const QString& protocol)
{
    QWidget* control = Window("Control");
    auto* b = control ? control->findChild<QAbstractButton*>(button) : nullptr;
    if (!b) {
        ADD_FAILURE() << "no " << button << " in the Control window";
        return 0;
    }
    static int shown = 0;
    shown = 0;
    const int seriesBefore = SeriesInTree();
    auto* watch = new QTimer();
    QObject::connect(watch, &QTimer::timeout, [b, seriesBefore, watch] {
        auto* window = qobject_cast<TreeDlg*>(Window("TreeDlg"));
        TreeModel* rows = window ? window->model() : nullptr;
        if (!rows || rows->rowCount() < 1)
            return;
        const QModelIndex group = rows->index(rows->rowCount() - 1, 0);
        if (rows->rowCount(group) <= seriesBefore)
            return;
        const int sweeps = rows->rowCount(rows->index(seriesBefore, 0, group));
        if (sweeps >= 3 && b->isEnabled()) {
            shown = sweeps;
            b->click();
            watch->stop();
        }
    });
    watch->start(1);
    bool started = false;
    const bool ended = RunProtocolToEnd(ProtocolEditor()->findProtocol(protocol.toLatin1()), 120000, &started);
    watch->stop();
    watch->deleteLater();
    EXPECT_TRUE(ended) << protocol.toStdString() << " did not end after " << button;
    EXPECT_TRUE(CoreCaughtUp());
    return shown;
}

}  // namespace

TEST(FileStepsRun, DISABLED_LabelledNewExperimentAndNewGroup)
{
    BoardSeam::SelectSimulated(true);
    RunProgram([] {
        StartOnTheSimulatedDriver(StepsDir() + "/steps.dat", StepsDir());
        if (::testing::Test::HasFatalFailure())
            return;
        StopTestPulse();
        StepsReport("nextExp", QString::number(Settings::values().nextExpNumber));
        const QString pro = StepsDir() + "/steps.pro";
        {
            QFile f(pro);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
            const QByteArray series = "REPEAT: sweeps 0s\nSweep: \"Test\",\"\",\"\"\nEND_REPEAT\n";
            // The new file's empty first group is taken over by the first new group.
            f.write("PROTOCOL-FILE 1000\n\nPROTOCOL  \"Groups\"\nFile: NewGroup, \"Hare\"\n" + series +
                    "File: NewExperiment, \"Rat\"\n" + series +
                    "File: NewGroup, \"Mouse\"\n" + series +
                    // In a row: the experiment's group stays, empty, and the new group takes the series.
                    "File: NewExperiment, \"Vole\"\nFile: NewGroup, \"Shrew\"\n" + series + "\n" +
                    "PROTOCOL  \"One\"\n" + series + "\n" + InterfaceRunKit::ProtocolOf("Long") +
                    "PROTOCOL  \"SkipLong\"\nREPEAT: sweeps 0s\nSweep: \"Long\",\"\",\"\"\nEND_REPEAT\n" + series + "\n");
        }
        // A series far longer than the run: its sweeps of 30 ms, DA 1 looped back to AD 1.
        InterfaceRunKit::BuildSequence("Long", 1000, 1e-4, 1, 1, {{0.0, 0.010}, {0.5, 0.020}});
        if (::testing::Test::HasFatalFailure())
            return;
        ProtEditor* editor = ProtocolEditor();
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(editor->loadProtocolFile(pro, false));
        bool started = false;
        ASSERT_TRUE(RunProtocolToEnd(editor->findProtocol("Groups"), 60000, &started));
        ASSERT_TRUE(started);
        ASSERT_TRUE(CoreCaughtUp());

        QWidget* control = Window("Control");
        auto* store = control ? control->findChild<QAbstractButton*>("Control_Store") : nullptr;
        ASSERT_NE(store, nullptr) << "no Store button in the Control window";
        StepsReport("storeAtStart", store->isChecked() ? "1" : "0");
        store->click();
        ASSERT_TRUE(WaitFor([store] { return !store->isChecked(); })) << "Store stays on after its click";
        ASSERT_TRUE(RunProtocolToEnd(editor->findProtocol("One"), 60000, &started));
        ASSERT_TRUE(CoreCaughtUp());
        StepsReport("storeAfterOff", store->isChecked() ? "1" : "0");
        store->click();
        ASSERT_TRUE(WaitFor([store] { return store->isChecked(); })) << "Store stays off after its click";
        ASSERT_TRUE(RunProtocolToEnd(editor->findProtocol("One"), 60000, &started));
        ASSERT_TRUE(CoreCaughtUp());

        // Halt ends the protocol with the long series; Skip ends only the series, and the
        // protocol goes on with the next.
        for (const char* button : {"Control_Halt", "Control_Skip"}) {
            const QString protocol = QString(button) == "Control_Halt" ? "PLong" : "SkipLong";
            StepsReport(QString(button) + "Shown", QString::number(ClickAtTheThirdSweep(button, protocol)));
            if (::testing::Test::HasFatalFailure())
                return;
        }
        StepsReport("errors", ErrorLines());
        auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
        StepsReport("path", bundle ? bundle->filePath() : QString());
        StepsReport("done", "1");
    });
}

TEST(FileStepsProgram, LabelledNewExperimentAndNewGroupStepsLabelTheGroupsTheyAdd)
{
    ChildLife life("QG_FILESTEPS_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("FileStepsRun.DISABLED_LabelledNewExperimentAndNewGroup", 60000));
    bool ok = false;
    const int next = life("nextExp").toInt(&ok);
    ASSERT_TRUE(ok) << life.lines();
    const StoredBundle::StoredFile file = StoredBundle::ReadBundle(life("path"));
    ASSERT_TRUE(file.why.isEmpty()) << file.why.toStdString();
    QStringList groups;
    for (size_t g = 0; g < file.groups.size(); ++g)
        groups << QString::fromLatin1(file.groupLabels.at(g)) + "/" + QString::number(file.groups[g].size());
    // The new experiment follows a group with a series: the experiment number goes up by one.
    // Two labelled steps in a row keep both labels: the experiment's group stays, empty. Of the
    // series recorded after them, the one recorded with Store off is not in the file.
    EXPECT_EQ(groups.join(',').toStdString(),
              QString("Hare/1,Rat-%1/1,Mouse/1,Vole-%2/0,Shrew/5").arg(next + 1).arg(next + 2).toStdString())
        << life.lines();
    // Halt and Skip end the long series after the sweep under way when they came: it keeps the
    // sweeps the tree showed then, and at most the one that was running. After Halt the
    // protocol ends; after Skip it goes on with the next series.
    const std::vector<StoredBundle::StoredSeries>& last = file.groups.back();
    ASSERT_GE(last.size(), 3u) << groups.join(',').toStdString();
    const struct {
        const char* button;
        size_t series;
    } ended[] = {{"Control_Halt", last.size() - 3}, {"Control_Skip", last.size() - 2}};
    for (const auto& e : ended) {
        SCOPED_TRACE(e.button);
        const int shown = life(QString(e.button) + "Shown").toInt();
        ASSERT_GE(shown, 3) << life.lines();
        const StoredBundle::StoredSeries& cut = last[e.series];
        EXPECT_EQ(cut.label, QByteArray("Long"));
        EXPECT_GE(cut.sweeps.size(), size_t(shown));
        EXPECT_LE(cut.sweeps.size(), size_t(shown + 1));
    }
    EXPECT_EQ(last.back().label, QByteArray("Test")) << "the protocol did not go on after Skip";
    EXPECT_EQ(life("storeAtStart"), "1");
    EXPECT_EQ(life("storeAfterOff"), "0");
}

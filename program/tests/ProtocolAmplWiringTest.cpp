// The protocol editor, the amplifier layer and the stimulus editor reach each other in the
// started program on the simulated driver (a simulated KORV 5 USB amplifier): conditions and Set
// Value read the amplifier's parameters, the Sweep page lists the stimulus pool's sequences, and
// a Sweep step selects its sequence in the stimulus editor. Nothing is linked by the test; the
// program lives in a child process (the program object exists once per process).
#include "program/ProgramStart.h"
#include "program/Quellograph.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/SequenceRunKit.h"

#include "StimEditor/StimEdit.h"
#include "StimEditor/StimEditForm.h"
#include "acquisition/AnalysisStore.h"
#include "acquisition/BoardDriver.h"
#include "acquisition/SimBoardDriver.h"
#include "amplifier/control/Amplifier.h"
#include "app/PState.h"
#include "display/GetFile.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtocolForm.h"
#include "settings/Setup.h"
#include "settings/Startup.h"
#include "trees/Bundle.h"
#include "trees/StimPool.h"
#include "trees/Tree.h"

#include "app/ListBox.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QListView>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace {

using namespace ProgramRunKit;
using namespace SequenceRunKit;

QString ProtocolAmplWiringDir() { return Env("QG_WIRING_DIR"); }
void ProtocolAmplWiringReport(const QString& key, const QString& value) { AppendReport(ProtocolAmplWiringDir(), key, value); }

// Conditions on an amplifier parameter take the branch its value calls for, and Set Value
// reads the same value; the first sequence of the pool is acquired once.
QByteArray ProtocolFile(const QByteArray& sequence)
{
    return "PROTOCOL-FILE 1000\n"
           "\n"
           "PROTOCOL  \"Wiring\"\n"
           "Value: Value-1 = 0.00\n"
           "Value: Value-2 = -1.00\n"
           "Value: Value-3 = -1.00\n"
           "Value: Value-2 = C-slow\n"
           "Value: Value-3 = R-series\n"
           "IF: C-slow > -1.00\n"
           "Value: Value-1 INC 1.00\n"
           "END_IF\n"
           "IF: C-slow < -1.00\n"
           "Value: Value-1 INC 10.00\n"
           "END_IF\n"
           "IF: R-series < -1.00\n"
           "Value: Value-1 INC 100.00\n"
           "END_IF\n"
           "Sweep: \"" + sequence + "\",\"\",\"\"\n"
           "\n";
}

void ChildScript()
{
    const QString dir = ProtocolAmplWiringDir();
    ASSERT_NO_FATAL_FAILURE(StartOnTheSimulatedDriverAndStopTheTestPulse(dir + "/wiring.dat", dir));
    ProtEditor* editor = ProtocolEditor();
    ASSERT_NE(editor, nullptr);
    StimPool* pool = StimPool::current.data();
    ASSERT_TRUE(pool && pool->rootChildCount() > 0) << "no stimulus pool";
    // The Sweep page's list: the pool's sequences in pool order.
    QStringList pooled, listed;
    for (int i = 1; i <= pool->rootChildCount(); ++i)
        pooled << QString::fromLatin1(Tree::nodeLabel(pool->rootChild(i)));
    ListBox* list = editor->form()->acquireSequence;
    for (int i = 0; i < list->count(); ++i)
        listed << list->itemText(i);
    ProtocolAmplWiringReport("pooled", pooled.join('|'));
    ProtocolAmplWiringReport("listed", listed.join('|'));
    // The last sequence is the one the Sweep step acquires, so that the stimulus editor must
    // move to it.
    const QByteArray sequence = pooled.last().toLatin1();
    auto* stim = qobject_cast<StimEdit*>(Window("StimEdit"));
    ASSERT_NE(stim, nullptr);
    ASSERT_NO_FATAL_FAILURE(LoadProtocolFile(dir + "/wiring.pro", ProtocolFile(sequence)));
    ASSERT_NO_FATAL_FAILURE(RunProtocolUntilEnd("Wiring"));
    double cslow = 0, rseries = 0;
    ProtocolAmplWiringReport("cslowRead", legacy::Amplifier::MonitorValue(3, cslow) ? "1" : "0");
    ProtocolAmplWiringReport("rseriesRead", legacy::Amplifier::MonitorValue(4, rseries) ? "1" : "0");
    ProtocolAmplWiringReport("cslow", Exact(cslow));
    ProtocolAmplWiringReport("rseries", Exact(rseries));
    ProtocolAmplWiringReport("value1", Exact(Setup::value(0)));
    ProtocolAmplWiringReport("value2", Exact(Setup::value(1)));
    ProtocolAmplWiringReport("value3", Exact(Setup::value(2)));
    const QModelIndex shown = stim->form().sequenceView ? stim->form().sequenceView->currentIndex() : QModelIndex();
    ProtocolAmplWiringReport("stimShows", shown.data().toString());
    ProtocolAmplWiringReport("sequence", QString::fromLatin1(sequence));
    ProtocolAmplWiringReport("done", "1");
}

}  // namespace

TEST(ProtocolAmplWiring, DISABLED_Child)
{
    BoardSeam::SelectSimulated(true);
    RunProgram([] { ChildScript(); });
}

TEST(ProtocolAmplWiring, ConditionsAndSetValueReadTheAmplifierAndTheSweepFindsItsSequence)
{
    ChildLife get("QG_WIRING_DIR");
    ASSERT_NO_FATAL_FAILURE(get.RunToDone("ProtocolAmplWiring.DISABLED_Child", 200000));
    // The Sweep page lists the pool's sequences, in pool order.
    EXPECT_FALSE(get("pooled").isEmpty());
    EXPECT_EQ(get("listed").toStdString(), get("pooled").toStdString());
    // The amplifier answers both parameters; the condition on C-slow (never negative) took its
    // first branch only, the one on R-series none; Set Value read the values the layer gives.
    EXPECT_EQ(get("cslowRead"), "1");
    EXPECT_EQ(get("rseriesRead"), "1");
    EXPECT_EQ(get("value1").toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(get("value2").toDouble(), get("cslow").toDouble());
    EXPECT_DOUBLE_EQ(get("value3").toDouble(), get("rseries").toDouble());
    // The Sweep step selected its sequence in the stimulus editor.
    EXPECT_EQ(get("stimShows").toStdString(), get("sequence").toStdString());
}

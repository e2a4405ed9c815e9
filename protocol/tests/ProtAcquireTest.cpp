// The acquisition steps: their lines, the stimulus parameter and CV requests, the CV loop's
// links, and the Sweep and Series runs on the simulated board with a data file open, alone
// and under the executor.
#include "acquisition/tests/SeriesTestKit.h"
#include "trees/tests/BundleTestKit.h"
#include "trees/PulsTree.h"

#include "acquisition/SimBoardDriver.h"
#include "app/ActionPool.h"
#include "app/ActionQueue.h"
#include "base/CoreEntries.h"
#include "base/ModDialog.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/tests/ModalHelpers.h"
#include "protocol/ProtCyclicVolt.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtSetPgf.h"
#include "protocol/ProtSweep.h"
#include "acquisition/SeqCheck.h"
#include "protocol/ProtocolForm.h"
#include "protocol/ProtocolModel.h"
#include "settings/Setup.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTextStream>
#include <QtGui/QStandardItemModel>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStackedWidget>

#include <gtest/gtest.h>

#include <functional>

#include <cmath>
#include <limits>
#include <memory>

using namespace SeriesTest;

namespace {

QStringList gCritical, gNotes;
void CaptureLog(CoreProgram::LogKind kind, const QString& line) {
  if (kind == CoreProgram::LogKind::Critical) gCritical << line;
  if (kind == CoreProgram::LogKind::Plain) gNotes << line;
}

// A pool with the sequences named, each valid with the given sweep count.
struct Pool {
  StimTree tree{"Pool"};
  Pool(std::initializer_list<const char*> names) {
    TreeNode root = tree.newNode(nullptr);
    for (const char* n : names) {
      TreeNode s = tree.newNode(root);
      tree.initSequence(s, n);
      seqRec(s)->sweeps = 3;
      seqRec(s)->valid = 1;
    }
  }
  TreeNode at(int i) { return tree.rootChild(i); }
};

class AcquireLines : public ::testing::Test {
 protected:
  void SetUp() override {
    gCritical.clear();
    gNotes.clear();
    CoreProgram::setLogSink(&CaptureLog);
    Settings::values().shownListValues = 4;
    editor.reset(new ProtEditor(&actions));
    editor->setStimulusPool(&pool.tree);
  }
  void TearDown() override {
    editor.reset();
    CoreProgram::setLogSink(nullptr);
  }
  template <class T>
  std::unique_ptr<T> make(const QByteArray& line) {
    return std::unique_ptr<T>(static_cast<T*>(editor->eventFromLine(line)));
  }
  ActionPool actions;
  Pool pool{"IV", "CV"};
  std::unique_ptr<ProtEditor> editor;
};

}  // namespace

// ---------------------------------------------------------------- lines

TEST_F(AcquireLines, LinesReadBackInTheirWrittenForm) {
  const struct {
    const char* given;
    const char* file;   // text(): what the protocol file stores
    const char* shown;  // line: what the protocol tree shows
    ProtEventType type;
  } table[] = {
      {"Sweep: avg=3,\"IV\",\"L1\",\"\"", "Sweep: avg=3,\"IV\",\"L1\",\"\"", "Sweep: avg=3,\"IV\",\"L1\"", evSweep},
      {"Sweep: \"IV\",BreakKeys=\"F5\",\"\",\"C1\"", "Sweep: \"IV\",BreakKeys=\"F5\",\"\",\"C1\"",
       "Sweep: \"IV\",BreakKeys=\"F5\"", evSweep},
      {"Sweep: avg=x,\"IV\"", "Sweep: \"\",\"\",\"\"", "Sweep: ", evSweep},
      {"Sweep: avg=2, \"IV\"", "Sweep: avg=2,\"\",\"\",\"\"", "Sweep: avg=2", evSweep},
      {"Sweep: avg=0,\"IV\"", "Sweep: \"IV\",\"\",\"\"", "Sweep: \"IV\"", evSweep},
      {"Sweep: \"\",\"lbl\",\"\"", "Sweep: \"\",\"lbl\",\"\"", "Sweep: \"lbl\"", evSweep},
      {"#Series: \"IV\",\"\",\"\"", "#Series: \"IV\",\"\",\"\"", "#Series: \"IV\"", evSeries},
      {"#Series: avg=3,\"IV\",\"L1\",\"\"", "#Series: avg=3,\"IV\",\"L1\",\"\"", "#Series: avg=3,\"IV\",\"L1\"", evSeries},
      {"CV: Start=-100mV",
       "CV: Start=-0.100 V, Rev1=-0.100 V, Rev2=0.900 V, Rate=0.0500 V, Amin=-0.100 V, Amax=0.900 V, "
       "Cmin=0.900 V, Cmax=-0.100 V",
       nullptr, evCyclicVolt},
      {"CV: UseEinit, Rev1=-0.100 V, Rev2=0.900 V, Rate=0.0500 V, Cycles=3 , RevInc1=0.010 V, RevInc2=0.000 V, "
       "RateInc=0.000 V, Amin=-0.100 V, Amax=0.900 V, Cmin=0.900 V, Cmax=-0.100 V, Range, EndCycle",
       "CV: UseEinit, Rev1=-0.100 V, Rev2=0.900 V, Rate=0.0500 V, Cycles=3 , RevInc1=0.010 V, RevInc2=0.000 V, "
       "RateInc=0.000 V, Amin=-0.100 V, Amax=0.900 V, Cmin=0.900 V, Cmax=-0.100 V, Range, EndCycle",
       nullptr, evCyclicVolt},
      // The out-of-order element is not read; a count without digits or below 1 becomes 1.
      {"#CV: Rev2=1.000 V, Rev1=0.000 V, Cycles=",
       "#CV: Start=0.000 V, Rev1=-0.100 V, Rev2=1.000 V, Rate=0.0500 V, Amin=-0.100 V, Amax=0.900 V, "
       "Cmin=0.900 V, Cmax=-0.100 V",
       nullptr, evCyclicVolt},
      {"CV: Start=0 V, Rev1=0 V, Rev2=1 V, Rate=1 V, Cycles=-4 ",
       "CV: Start=0.000 V, Rev1=0.000 V, Rev2=1.000 V, Rate=1.0000 V, Amin=-0.100 V, Amax=0.900 V, "
       "Cmin=0.900 V, Cmax=-0.100 V",
       nullptr, evCyclicVolt},
      {"REPEAT: CV", "REPEAT: CV", nullptr, evRepeatCV},
      {"#REPEAT: CV", "#REPEAT: CV", nullptr, evRepeatCV},
      {"SetPgf: PgfParam-3 INC 10m", "SetPgf: PgfParam-3 INC 10.0m", nullptr, evSetPgf},
      {"SetPgf: PgfParam-11 = 1", "SetPgf: = 1.00", nullptr, evSetPgf},
      {"SetPgf: PgfParam-2 inc 5", "SetPgf: PgfParam-2 5.00", nullptr, evSetPgf},
      {"SetPgf: PgfParam-1 = Value-2", "SetPgf: PgfParam-1 = Value-2 ", nullptr, evSetPgf},
      {"SetPgf: PgfParam-2 = Value-99", "SetPgf: PgfParam-2 = ", nullptr, evSetPgf},
      {"#SetPgf: PgfParam-10 DIV 2", "#SetPgf: PgfParam-10 DIV 2.00", nullptr, evSetPgf},
      {"SetPgf: PgfParam-2 INC", "SetPgf: ", nullptr, evSetPgf},
      {"SetPgf: PgfParam-4 MUL 2500", "SetPgf: PgfParam-4 MUL 2.50k", nullptr, evSetPgf},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.given);
    std::unique_ptr<ProtEvent> e(editor->eventFromLine(row.given));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type, row.type);
    EXPECT_EQ(e->text(), QByteArray(row.file));
    EXPECT_EQ(e->line, QByteArray(row.shown ? row.shown : row.file));
    // The stored text reads back to itself, except where the written line drops a part the
    // parser needs (no parameter, no operator, no operand).
    const bool lossy = QByteArray(row.given).startsWith("SetPgf: PgfParam-11") ||
                       QByteArray(row.given).contains(" inc ") || QByteArray(row.given).contains("Value-99");
    std::unique_ptr<ProtEvent> again(editor->eventFromLine(e->text()));
    if (!lossy) {
      EXPECT_EQ(again->text(), e->text());
    }
  }
}

TEST(ProtSweepInterval, MillisecondsAreCeiledAndClampedToA32BitCount) {
  const struct {
    double seconds;
    qint64 ms;
  } table[] = {{2.0, 2000}, {2.0001, 2001}, {0, 0}, {-1, 0}, {std::nan(""), 0}, {1e10, 2147483647},
               {std::numeric_limits<double>::infinity(), 2147483647}};
  for (const auto& row : table) EXPECT_EQ(ProtSweepIntervalMs(row.seconds), row.ms) << row.seconds;
}

TEST_F(AcquireLines, SweepParametersAndTheSequenceFromTheLine) {
  auto sweep = make<ProtSweep>("Sweep: avg=3,\"IV\",\"L1\",\"\"");
  EXPECT_EQ(sweep->param("acquireAverages").toInt(), 3);
  EXPECT_EQ(sweep->param("acquireSequence").toByteArray(), "IV");
  EXPECT_EQ(sweep->param("acquireLabelEdit").toByteArray(), "L1");
  EXPECT_TRUE(sweep->hasParam("acquireComment") && sweep->param("acquireComment").toByteArray().isEmpty());
  EXPECT_EQ(sweep->sequence, pool.at(1));
  // "avg=2, "IV"": the sequence element begins with a blank and is not read.
  auto blank = make<ProtSweep>("Sweep: avg=2, \"IV\"");
  EXPECT_EQ(blank->param("acquireAverages").toInt(), 2);
  EXPECT_FALSE(blank->hasParam("acquireSequence"));
  EXPECT_EQ(blank->sequence, nullptr);
  // Averages of 0 stay in the line but a run uses 1.
  auto zero = make<ProtSweep>("Sweep: avg=0,\"IV\"");
  EXPECT_EQ(zero->param("acquireAverages").toInt(), 0);
  EXPECT_EQ(zero->runAverages(), 1);
  auto series = make<ProtSeries>("Series: \"IV\"");
  EXPECT_EQ(series->title, "Acquire Series");
  std::unique_ptr<ProtEvent> copy(series->clone());
  EXPECT_EQ(copy->type, evSeries);
  EXPECT_EQ(copy->text(), series->text());
}

// The protocol file is UTF-8 and a sequence's label Latin-1: a name with Latin-1 letters finds its
// sequence from the file's line, and a sequence chosen from the pool goes into the line as UTF-8.
TEST_F(AcquireLines, ASequenceNameWithLatin1LettersIsFoundAndWrittenInUtf8) {
  TreeNode s = pool.tree.newNode(pool.tree.rootNode());
  pool.tree.initSequence(s, "Gr\xfcn \xb5V");
  seqRec(s)->sweeps = 3;
  seqRec(s)->valid = 1;
  const QByteArray line = "Sweep: \"Gr\xc3\xbcn \xc2\xb5V\",\"\",\"\"";
  auto sweep = make<ProtSweep>(line);
  ASSERT_TRUE(sweep->resolveSequence());
  EXPECT_EQ(sweep->sequence, s);
  EXPECT_EQ(sweep->text(), line);
  auto chosen = make<ProtSweep>("Sweep: \"IV\"");
  chosen->setSequence(s);
  chosen->render();
  EXPECT_EQ(chosen->text(), line);
}

TEST_F(AcquireLines, ResolvingFindsTheValidSequenceByNameAndForgetsOneThatWent) {
  auto sweep = make<ProtSweep>("Sweep: \"IV\"");
  ASSERT_TRUE(sweep->resolveSequence());
  EXPECT_EQ(sweep->sequenceName(), "IV");
  seqRec(pool.at(1))->valid = 0;
  EXPECT_FALSE(sweep->resolveSequence());
  EXPECT_EQ(sweep->sequence, nullptr);
  seqRec(pool.at(1))->valid = 1;
  ASSERT_TRUE(sweep->resolveSequence());
  TreeNode iv = pool.at(1);
  pool.tree.removeNode(iv);
  EXPECT_FALSE(sweep->resolveSequence());
  EXPECT_EQ(sweep->sequence, nullptr);
  EXPECT_EQ(sweep->sequenceName(), "");
  // setSequence takes a record by its name; setAverages only counts above 0.
  sweep->setSequence(pool.at(1));
  EXPECT_EQ(sweep->param("acquireSequence").toByteArray(), "CV");
  sweep->setAverages(0);
  EXPECT_EQ(sweep->param("acquireAverages").toInt(), 1);
  sweep->setAverages(4);
  EXPECT_EQ(sweep->param("acquireAverages").toInt(), 4);
}

TEST_F(AcquireLines, TheSweepPanelStoresOnlyWhatReadsBack) {
  auto sweep = make<ProtSweep>("Sweep: \"IV\"");
  ProtocolForm* ui = editor->form();
  sweep->openPanel();
  ui->acquireLabelEdit->setText(QStringLiteral("a,b:c"));
  EXPECT_EQ(sweep->param("acquireLabelEdit").toByteArray(), "abc");
  QTest::keyClicks(ui->acquireComment, QStringLiteral("x,y:z"));
  EXPECT_EQ(ui->acquireComment->text(), QStringLiteral("xyz"));
  EXPECT_EQ(sweep->param("acquireComment").toByteArray(), "xyz");
  sweep->stackToParam_acquireBreakKey(QKeySequence(Qt::Key_F5, Qt::Key_F6));
  EXPECT_EQ(sweep->param("acquireBreakKey").toByteArray(), "F5");
  auto back = make<ProtSweep>(sweep->text());
  EXPECT_EQ(back->params, sweep->params);
  sweep->unbindPanel();
  gNotes.clear();
  // "..." without a selected sequence.
  QStringList errors;
  CoreProgram::setLogSink([](CoreProgram::LogKind kind, const QString& line) {
    if (kind == CoreProgram::LogKind::Error) gCritical << line;
  });
  gCritical.clear();
  ui->acquireSequence->setCurrentIndex(-1);
  sweep->editPgfSeq();
  EXPECT_EQ(gCritical, QStringList{"Stimulus sequence not defined"});
}

// The widget of a page by its object name, made when the form does not hold it yet.
template <class W>
W* PageWidget(ProtocolForm* ui, int page, const char* name) {
  QWidget* p = ui->stackedWidget->widget(page);
  W* w = p->findChild<W*>(QString::fromLatin1(name));
  if (!w) {
    w = new W(p);
    w->setObjectName(QString::fromLatin1(name));
  }
  return w;
}

// ---------------------------------------------------------------- stimulus parameter step

TEST_F(AcquireLines, SetPgfEmitsItsOperationAndRefusesMissingOperands) {
  Settings::values().value[2] = 7.5;
  QSignalSpy spy(editor.get(), &ProtEditor::sigSetPgfEvent);
  const struct {
    const char* line;
    bool ok;
    int parameter, operation;
    double operand;
  } table[] = {
      {"SetPgf: PgfParam-3 INC 10m", true, 2, 1, 0.01},
      {"SetPgf: PgfParam-1 DIV 4", true, 0, 4, 4},
      {"SetPgf: PgfParam-10 DEC Value-3", true, 9, 2, 7.5},
      {"SetPgf: PgfParam-2 = Value-99", false, 0, 0, 0},  // operator without operand
      {"SetPgf: PgfParam-11 = 1", false, 0, 0, 0},        // no parameter
      {"SetPgf: PgfParam-2 inc 5", false, 0, 0, 0},       // no operator
      {"#SetPgf: PgfParam-2 = 1", false, 0, 0, 0},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.line);
    spy.clear();
    auto step = make<ProtSetPgf>(row.line);
    EXPECT_EQ(step->execute(), row.ok);
    ASSERT_EQ(spy.size(), row.ok ? 1 : 0);
    if (!row.ok) continue;
    EXPECT_EQ(spy.at(0).at(0).toInt(), row.parameter);
    EXPECT_EQ(spy.at(0).at(1).toInt(), row.operation);
    EXPECT_DOUBLE_EQ(spy.at(0).at(2).toDouble(), row.operand);
  }
  // A register index not below the shown values, as a panel of more values may have stored.
  auto step = make<ProtSetPgf>("SetPgf: PgfParam-1 MUL Value-1");
  step->setParam("pgfParamValue", 4);
  spy.clear();
  EXPECT_FALSE(step->execute());
  EXPECT_EQ(spy.size(), 0);
  Settings::values().value[2] = 0;
}

// ---------------------------------------------------------------- cyclic voltammetry

TEST_F(AcquireLines, CVSequenceRequestNormalisesAndRefusesCloseReversals) {
  auto cv = make<ProtCyclicVolt>("CV: Rev1=0.9 V, Rev2=-0.1 V, Rate=-0.2 V");
  editor->setCoreThread(QThread::currentThread());  // this thread acts as the core
  ASSERT_TRUE(cv->createSeq(false));
  EXPECT_DOUBLE_EQ(cv->param("cvScanRate").toDouble(), 0.2);
  // Both windows follow the scan from r1 = 0.9 to r2 = -0.1 and back.
  EXPECT_DOUBLE_EQ(cv->param("cvAnodPeakMin").toDouble(), 0.9);
  EXPECT_DOUBLE_EQ(cv->param("cvAnodPeakMax").toDouble(), -0.1);
  EXPECT_DOUBLE_EQ(cv->param("cvCathPeakMin").toDouble(), -0.1);
  EXPECT_DOUBLE_EQ(cv->param("cvCathPeakMax").toDouble(), 0.9);
  EXPECT_EQ(cv->param("acquireSequence").toByteArray(), "CV");
  EXPECT_EQ(cv->sequence, pool.tree.findByLabel("CV"));
  EXPECT_EQ(seqRec(cv->sequence)->sweeps, 1);

  cv->setParam("cvScanRate", 0.0);
  ASSERT_TRUE(cv->createSeq(false));
  EXPECT_DOUBLE_EQ(cv->param("cvScanRate").toDouble(), 1e-6);

  auto close = make<ProtCyclicVolt>("CV: Rev1=0.500 V, Rev2=0.5004 V");
  EXPECT_FALSE(close->createSeq(true));
  EXPECT_EQ(close->sequence, nullptr);

  // With auto ranging the end is not kept.
  auto ranging = make<ProtCyclicVolt>("CV: Start=0 V, Keep, Range");
  EXPECT_TRUE(ranging->param("cvKeepEnd").toBool());
  ranging->createSeq(true);
  EXPECT_FALSE(ranging->param("cvKeepEnd").toBool());
}

TEST_F(AcquireLines, CVRequestFromTheGuiThreadGoesToTheCoreThread) {
  auto cv = make<ProtCyclicVolt>("CV: Rev1=0 V, Rev2=1 V");
  QSignalSpy posted(&actions, &ActionPool::sigPostEvent);
  QSignalSpy built(editor.get(), &ProtEditor::sigCreateCVSeq);
  EXPECT_FALSE(cv->createSeq(true));
  EXPECT_FALSE(cv->createSeq(false));
  ASSERT_EQ(posted.size(), 2);
  EXPECT_EQ(posted.at(0).at(0).toByteArray(), "Protocol_CreateSeqCore true");
  EXPECT_EQ(posted.at(1).at(0).toByteArray(), "Protocol_CreateSeqCore false");
  EXPECT_EQ(built.size(), 0);
  // The core side: a stimulus editor connected to the request builds the sequence.
  editor->setCoreThread(QThread::currentThread());
  QList<bool> flags;
  QObject::connect(editor.get(), &ProtEditor::sigCreateCVSeq,
                   [&flags](const QMap<QByteArray, QVariant>&, bool on) { flags << on; });
  cv->createSeqCore("Protocol_CreateSeqCore true");
  cv->createSeqCore("Protocol_CreateSeqCore maybe");
  EXPECT_EQ(flags, QList<bool>{true});
}

TEST_F(AcquireLines, LookingAtACVStepLeavesTheUsersCVSequenceAlone) {
  TreeNode mine = pool.tree.findByLabel("CV");
  seqRec(mine)->sweeps = 7;
  auto cv = make<ProtCyclicVolt>("CV: Rev1=0 V, Rev2=1 V, Rate=0.5 V, Cycles=2 ");
  QSignalSpy posted(&actions, &ActionPool::sigPostEvent);
  cv->openPanel();
  EXPECT_EQ(posted.size(), 0);
  EXPECT_EQ(seqRec(pool.tree.findByLabel("CV"))->sweeps, 7);
  // Two cycles of 0 -> 0 -> 1 -> 0 V at 0.5 V/s: 8 s.
  EXPECT_DOUBLE_EQ(cv->totalLength(), 8.0);
  EXPECT_FALSE(cv->param("cvTotalLength").toString().isEmpty());
  cv->unbindPanel();
}

TEST_F(AcquireLines, ARateTheLineCannotHoldIsReported) {
  auto cv = make<ProtCyclicVolt>("CV: Rev1=0 V, Rev2=1 V, Rate=0.05 V");
  EXPECT_TRUE(gNotes.isEmpty());
  cv->setParam("cvScanRate", 2e-5);
  cv->render();
  EXPECT_TRUE(cv->line.contains("Rate=0.0000 V"));
  ASSERT_EQ(gNotes.size(), 1);
  EXPECT_TRUE(gNotes.first().contains("2e-05")) << gNotes.first().toStdString();
}

TEST_F(AcquireLines, CVLoopAndStepLinkBothWaysAndForgetEachOther) {
  ASSERT_TRUE(editor->addProtocol("P", {"REPEAT: CV", "CV: Rev1=0 V, Rev2=1 V", "END_REPEAT", "CV:"}));
  const QModelIndex p = editor->findProtocol("P");
  ProtocolModel* m = editor->protocolModel();
  auto* loop = qobject_cast<ProtRepeatCV*>(m->eventAt(m->index(0, 0, p)));
  auto* cv = qobject_cast<ProtCyclicVolt*>(m->eventAt(m->index(0, 0, m->index(0, 0, p))));
  ASSERT_TRUE(loop && cv);
  EXPECT_EQ(loop->childEvent, cv);
  EXPECT_EQ(cv->repeatLoop, loop);
  // A CV line outside its loop is read switched off.
  EXPECT_TRUE(m->eventAt(m->index(1, 0, p))->skipped);
  QString written;
  QTextStream out(&written);
  editor->saveChildrenEvents(p, out);
  out.flush();
  EXPECT_EQ(written, QStringLiteral("REPEAT: CV\nCV: Start=0.000 V, Rev1=0.000 V, Rev2=1.000 V, Rate=0.0500 V, "
                                    "Amin=-0.100 V, Amax=0.900 V, Cmin=0.900 V, Cmax=-0.100 V\nEND_REPEAT\n"
                                    "#CV: Start=0.000 V, Rev1=-0.100 V, Rev2=0.900 V, Rate=0.0500 V, Amin=-0.100 V, "
                                    "Amax=0.900 V, Cmin=0.900 V, Cmax=-0.100 V\n"));
  // A copy belongs to no loop, and the source keeps its own.
  std::unique_ptr<ProtCyclicVolt> copy(static_cast<ProtCyclicVolt*>(cv->clone()));
  EXPECT_EQ(copy->repeatLoop, nullptr);
  EXPECT_EQ(cv->repeatLoop, loop);
  std::unique_ptr<ProtRepeatCV> loopCopy(static_cast<ProtRepeatCV*>(loop->clone()));
  EXPECT_EQ(loopCopy->childEvent, nullptr);
  loopCopy->setChild(copy.get());
  EXPECT_EQ(copy->repeatLoop, loopCopy.get());
  EXPECT_EQ(loop->childEvent, cv);
  copy.reset();
  EXPECT_EQ(loopCopy->childEvent, nullptr);
  EXPECT_FALSE(loopCopy->execute());

  // New Sweep and CV steps come wrapped in their loops.
  auto* sweep = editor->eventFromLine("Sweep: \"IV\"");
  std::unique_ptr<ProtEvent> sweepLoop(ProtocolModel::wrapInLoop(sweep));
  ASSERT_EQ(sweepLoop->type, evRepeatSweeps);
  EXPECT_EQ(sweepLoop->text(), "REPEAT: sweeps 0s");
  EXPECT_EQ(static_cast<ProtRepeatSweeps*>(sweepLoop.get())->childEvent, sweep);
  auto* newCv = static_cast<ProtCyclicVolt*>(editor->eventFromLine("CV:"));
  std::unique_ptr<ProtEvent> cvLoop(ProtocolModel::wrapInLoop(newCv));
  ASSERT_EQ(cvLoop->type, evRepeatCV);
  EXPECT_EQ(newCv->repeatLoop, cvLoop.get());
  delete sweep;
  delete newCv;
}

TEST_F(AcquireLines, CVLoopEntersOnceOrIndefinitely) {
  auto cv = make<ProtCyclicVolt>("CV:");
  ProtRepeatCV loop("REPEAT: CV", cv.get(), editor.get());
  EXPECT_TRUE(loop.execute());
  EXPECT_FALSE(loop.execute());
  EXPECT_EQ(loop.repeatCounter, 0);
  loop.setRepeatMode(1);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(loop.execute());
  // Without a loop the CV step does not run.
  auto alone = make<ProtCyclicVolt>("CV:");
  EXPECT_FALSE(alone->execute());
}


TEST_F(AcquireLines, SetPgfPanelShowsTheOperandOfItsOperator) {
  ProtocolForm* ui = editor->form();
  auto* param = PageWidget<ListBox>(ui, ProtocolForm::PageSetPgf, "pgfParam");
  auto* op = PageWidget<ListBox>(ui, ProtocolForm::PageSetPgf, "pgfParamOperator");
  auto* number = PageWidget<DragBox>(ui, ProtocolForm::PageSetPgf, "pgfParamNumber");
  auto* value = PageWidget<ListBox>(ui, ProtocolForm::PageSetPgf, "pgfParamValue");
  if (param->count() == 0)
    for (int i = 1; i <= 10; ++i) param->addItem(QStringLiteral("p%1").arg(i));
  if (op->count() == 0)
    op->addItems({"=", "increase by", "decrease by", "multiply by", "divide by", "= value", "inc by value",
                  "dec by value", "mul by value", "div by value"});
  if (value->count() == 0)
    for (int i = 1; i <= 4; ++i) value->addItem(QStringLiteral("Value-%1").arg(i));
  auto step = make<ProtSetPgf>("SetPgf: PgfParam-3 INC 5");
  step->openPanel();
  EXPECT_EQ(ui->stackedWidget->currentIndex(), int(ProtocolForm::PageSetPgf));
  EXPECT_EQ(param->currentIndex(), 2);
  EXPECT_EQ(op->currentIndex(), 1);
  EXPECT_FALSE(number->isHidden());
  EXPECT_TRUE(value->isHidden());
  EXPECT_DOUBLE_EQ(number->value(), 5.0);
  op->setCurrentIndex(6);
  EXPECT_TRUE(number->isHidden());
  EXPECT_FALSE(value->isHidden());
  EXPECT_EQ(step->line, "SetPgf: PgfParam-3 INC Value-1 ");
  value->setCurrentIndex(2);
  EXPECT_EQ(step->line, "SetPgf: PgfParam-3 INC Value-3 ");
  step->unbindPanel();
  param->setCurrentIndex(0);
  EXPECT_EQ(step->param("pgfParam").toInt(), 2);
}

TEST_F(AcquireLines, CVPanelInterlocksAndBindsTheRangeChecks) {
  ProtocolForm* ui = editor->form();
  for (const char* name : {"cvUseVmembrane", "cvKeepEnd", "cvAutoRanging", "cvEndCycle"})
    PageWidget<QCheckBox>(ui, ProtocolForm::PageCyclicVolt, name);
  for (const char* name : {"cvStartEndPot", "cvRevPot1", "cvRevPot1Inc", "cvRevPot2", "cvRevPot2Inc", "cvScanRate",
                           "cvScanRateInc", "cvCycles", "cvAnodPeakMin", "cvAnodPeakMax", "cvCathPeakMin",
                           "cvCathPeakMax"})
    PageWidget<DragBox>(ui, ProtocolForm::PageCyclicVolt, name);
  auto* length = PageWidget<QLabel>(ui, ProtocolForm::PageCyclicVolt, "cvTotalLength");
  auto step = make<ProtCyclicVolt>("CV: Start=0 V, Keep, Rev1=0 V, Rev2=1 V, Rate=0.5 V");
  auto check = [ui](const char* n) { return PageWidget<QCheckBox>(ui, ProtocolForm::PageCyclicVolt, n); };
  step->openPanel();
  EXPECT_EQ(ProtEvent::boundPanelEvent(), step.get());
  EXPECT_TRUE(check("cvKeepEnd")->isChecked());
  EXPECT_FALSE(check("cvUseVmembrane")->isEnabled());
  EXPECT_FALSE(check("cvAutoRanging")->isEnabled());
  EXPECT_FALSE(PageWidget<DragBox>(ui, ProtocolForm::PageCyclicVolt, "cvRevPot1Inc")->isEnabled());
  EXPECT_FALSE(length->text().isEmpty());
  QSignalSpy posted(&actions, &ActionPool::sigPostEvent);
  check("cvKeepEnd")->setChecked(false);
  EXPECT_TRUE(check("cvUseVmembrane")->isEnabled());
  EXPECT_TRUE(check("cvAutoRanging")->isEnabled());
  EXPECT_FALSE(step->param("cvKeepEnd").toBool());
  // An edit asks the core thread for the sequence; ticking Auto Ranging does not.
  ASSERT_EQ(posted.size(), 1);
  EXPECT_EQ(posted.at(0).at(0).toByteArray(), "Protocol_CreateSeqCore false");
  check("cvAutoRanging")->setChecked(true);
  EXPECT_EQ(posted.size(), 1);
  EXPECT_TRUE(step->line.endsWith("Range"));
  step->unbindPanel();
  EXPECT_EQ(ProtEvent::boundPanelEvent(), nullptr);
  check("cvEndCycle")->setChecked(true);
  EXPECT_FALSE(step->param("cvEndCycle").toBool());
}

// ---------------------------------------------------------------- runs on the simulated board

namespace {

class AcquireRun : public SeriesFixture {
 protected:
  void SetUp() override {
    BoardSeam::Install(&sim);
    SeriesFixture::SetUp();
    ASSERT_TRUE(Boards::Initialize(Boards::kPlix2));
    gCritical.clear();
    gNotes.clear();
    CoreProgram::setLogSink(&CaptureLog);
    actions.loadFunctions("Quellograph.glp");
    control.setObjectName(QStringLiteral("Control"));
    average = new DragBox(&control);
    average->setObjectName(QStringLiteral("Control_Average"));
    editor.reset(new ProtEditor(&actions));
    actions.registerDialog(&control);
    actions.registerDialog(editor.get());
    actions.primePool(false);
    editor->setStimulusPool(tree.get());
    recordingChannel(200);
    seqRec(seq)->sweeps = 3;
    seqRec(seq)->sweepInterval = 0;
  }
  void TearDown() override {
    editor.reset();
    CoreProgram::setLogSink(nullptr);
    SeriesFixture::TearDown();
    Boards::Close();
    BoardSeam::Install(nullptr);
    Boards::Reset();
  }
  template <class T>
  std::unique_ptr<T> make(const QByteArray& line) {
    return std::unique_ptr<T>(static_cast<T*>(editor->eventFromLine(line)));
  }
  // Calls execute until the step is neither waiting nor running; false past the deadline.
  bool visit(ProtSweep* step, int deadlineMs = 15000) {
    QElapsedTimer t;
    t.start();
    step->execute();
    while ((step->running || step->waiting || seriesPending(step)) && t.elapsed() < deadlineMs) {
      QThread::usleep(200);
      step->execute();
    }
    return !step->running && !step->waiting;
  }
  static bool seriesPending(ProtSweep* step) {
    auto* s = qobject_cast<ProtSeries*>(step);
    return s && s->seriesPending;
  }
  int storedSweeps() { return Tree::childCount(lastSeries()); }

  // The executor's clock: three synchronisations, then a tick.
  struct Clock {
    void tick(ProtEditor* e) {
      for (int i = 0; i < 3; ++i) e->legacySynced();
      e->readyForEvent();
    }
  };
  bool busy() const {
    return editor->stepRequest || editor->runningToEnd || editor->sequenceRunning || PState::Executing();
  }
  bool runOut(int deadlineMs = 20000, std::function<void()> each = nullptr) {
    QElapsedTimer t;
    t.start();
    do {
      clock.tick(editor.get());
      if (each) each();
      QThread::usleep(200);
    } while (busy() && t.elapsed() < deadlineMs);
    return !busy();
  }

  SimBoardDriver sim;
  ActionPool actions;
  QDialog control;
  DragBox* average = nullptr;
  std::unique_ptr<ProtEditor> editor;
  Clock clock;
};

}  // namespace

TEST_F(AcquireRun, SweepStepAcquiresOneSweepPerVisitAndSeriesStepAllInOne) {
  auto sweep = make<ProtSweep>("Sweep: \"Seq1\"");
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(visit(sweep.get())) << why();
    EXPECT_EQ(storedSweeps(), n);
    EXPECT_EQ(sweep->seriesDone, n == 3);
    EXPECT_EQ(sweep->sweepNumber, n == 3 ? 1 : n + 1);
  }
  TreeNode first = lastSeries();
  ASSERT_TRUE(visit(sweep.get()));
  EXPECT_NE(lastSeries(), first);  // a new series
  EXPECT_EQ(storedSweeps(), 1);
  sweep->resetRun();
  bool done = false;
  SeriesSetup::EndSeries(done, true);

  auto series = make<ProtSeries>("Series: \"Seq1\"");
  QList<bool> pending;
  series->execute();
  QElapsedTimer t;
  t.start();
  while (!series->seriesDone && t.elapsed() < 15000) {
    if (!series->running) pending << series->seriesPending;
    QThread::usleep(200);
    series->execute();
  }
  ASSERT_TRUE(series->seriesDone) << why();
  EXPECT_FALSE(series->seriesPending);
  EXPECT_EQ(storedSweeps(), 3);
  EXPECT_EQ(pending, (QList<bool>{true, true}));
  EXPECT_FALSE(PState::Acquiring());

  // The bundle holds both series: read back from the file's bytes.
  const QString path = dir.filePath("series.dat");
  bundle->close();
  const QByteArray file = ReadFile(path);
  const BundleKit::Header h = BundleKit::ParseHeader(file);
  int records = -1;
  for (const BundleKit::Item& item : h.items)
    if (item.ext == ".pul") BundleKit::TreeImageLength(file, item.start, item.start + item.length, &records);
  // Root, one group, three series of 3, 1 and 3 sweeps, one trace per sweep.
  EXPECT_EQ(records, 1 + 1 + 3 + 7 + 7);
}

// A label typed into the step is UTF-8 in its line; the series takes it in Latin-1, as labels
// are stored.
TEST_F(AcquireRun, TheStepsLabelWithLatin1LettersLabelsTheSeriesInLatin1) {
  auto sweep = make<ProtSweep>("Sweep: \"Seq1\",\"Gr\xc3\xbcn \xc2\xb5\",\"\"");
  ASSERT_TRUE(visit(sweep.get())) << why();
  ASSERT_NE(lastSeries(), nullptr);
  EXPECT_EQ(Tree::nodeLabel(lastSeries()), QByteArray("Gr\xfcn \xb5"));
  sweep->resetRun();
  bool done = false;
  SeriesSetup::EndSeries(done, true);
}

TEST_F(AcquireRun, SweepIntervalCountsFromThePreviousStartUnlessTheFirstMayStartAtOnce) {
  seqRec(seq)->sweepInterval = 2.0;
  seqRec(seq)->sweeps = 2;
  for (bool noWait : {false, true}) {
    SCOPED_TRACE(noWait);
    seqRec(seq)->startWaitOff = noWait;
    auto series = make<ProtSeries>("Series: \"Seq1\"");
    QList<double> starts;
    const double called = DateTime::Now();
    QElapsedTimer t;
    t.start();
    bool wasRunning = false;
    while (!series->seriesDone && t.elapsed() < 15000) {
      // The call that starts a sweep measures the interval when it begins.
      const double before = DateTime::Now();
      series->execute();
      if (series->running && !wasRunning) starts << before;
      wasRunning = series->running;
      QThread::usleep(500);
    }
    ASSERT_EQ(starts.size(), 2) << why();
    // At once: well before the interval, with room for a loaded machine's delays.
    if (noWait)
      EXPECT_LT(starts[0] - called, 1.0);
    else
      EXPECT_GE(starts[0] - called, 2.0 - 0.01);
    EXPECT_GE(starts[1] - starts[0], 2.0 - 0.01);
  }
}

// The board's clock, moved by the test between calls of the step, by a microsecond at every
// look at it, and by what a device does inside a start: an amplifier on the board runs its
// circuit over the stimulus while the board already samples, so StartSweep returns 2 ms after
// the board began. Every later start is due whole intervals after the board's first start,
// whatever the start call cost after it, and none comes early though the step is called
// ahead of the moment. The clock moves only when it is looked at, never while the core
// sleeps: a wait that gave up on it by the wall's time would start the board early.
struct SlowDeviceOnBoard : SimDevice {
  double clock = 1000.0;
  std::vector<double> starts;  // each run's start as the board stamped it
  void runStarted(const SimBoardDriver& board, int32_t, double) override {
    starts.push_back(board.lastRunStart());
    clock += 0.002;
  }
  bool adSample(int32_t, int32_t, int16_t&) const override { return false; }
};

// The core calls a waiting step late, by `late` after the moment the step asked for (it woke
// late, and its round ran other work before the step), and every 0.1 ms while a sweep runs.
// Once a start on the grid has shown how late its call came, the later ones are called that
// much earlier and start on their moment; none starts before it.
TEST_F(AcquireRun, StartsAfterTheFirstLieOnTheGridOfTheBoardsFirstStart) {
  const struct {
    int points;  // of 0.1 ms
    double interval;
    double late;  // of the call after the moment asked for
  } table[] = {{100, 0.05, 0}, {100, 0.1, 0}, {600, 0.1, 0}, {600, 0.07, 0},
               {100, 0.05, 0.001}, {600, 0.1, 0.0005}, {600, 0.1, 0.004}};
  constexpr double kStep = 1e-4;  // the clock's move between two calls of a running step
  constexpr int kSweeps = 6;
  for (const auto& row : table) {
    SCOPED_TRACE(testing::Message() << row.points << " points, interval " << row.interval << ", called "
                                    << row.late * 1e3 << " ms late");
    SlowDeviceOnBoard device;
    sim.attachDevice(&device);
    sim.setClock([&device] { return device.clock += 1e-6; });
    TreeNode ch = Tree::childNode(seq, 1);
    segRec(Tree::childNode(ch, 2))->duration = (row.points - 20) * interval();
    seqRec(seq)->sweeps = kSweeps;
    seqRec(seq)->sweepInterval = row.interval;
    seqRec(seq)->startWaitOff = true;
    auto series = make<ProtSeries>("Series: \"Seq1\"");
    for (int calls = 0; !series->seriesDone && calls < 100000; ++calls) {
      series->execute();
      if (series->aborted) break;
      if (series->waiting)
        device.clock += std::max(series->secondsToStart(), 0.0) + std::max(row.late, kStep);
      else
        device.clock += kStep;
    }
    sim.setClock(nullptr);
    sim.attachDevice(nullptr);
    ASSERT_TRUE(series->seriesDone) << why();
    ASSERT_EQ(device.starts.size(), size_t(kSweeps));
    for (int k = 1; k < kSweeps; ++k) {
      const double off = device.starts[k] - device.starts[0] - k * row.interval;
      EXPECT_GE(off, -1e-9) << "start " << k << " before its moment";
      // The first start on the grid may come as late as its call did.
      if (k > 1 || row.late == 0) {
        EXPECT_LE(off, kStep) << "start " << k << " late";
      }
    }
  }
}

TEST_F(AcquireRun, AveragesArePushedForTheSeriesAndRestored) {
  average->setValue(1);
  for (bool viaReset : {false, true}) {
    SCOPED_TRACE(viaReset);
    auto series = make<ProtSeries>("Series: avg=4,\"Seq1\"");
    series->execute();
    ASSERT_TRUE(series->running) << why();
    EXPECT_EQ(average->value(), 4);
    if (viaReset) {
      series->resetRun();
      bool done = false;
      SeriesSetup::EndSeries(done, true);
    } else {
      ASSERT_TRUE(visit(series.get()));
    }
    EXPECT_EQ(average->value(), 1);
    EXPECT_EQ(series->savedAverages, 0);
  }
  // Already showing the count: nothing to push or restore; 0 averages run with 1.
  average->setValue(1);
  auto zero = make<ProtSeries>("Series: avg=0,\"Seq1\"");
  zero->execute();
  EXPECT_TRUE(zero->running);
  EXPECT_EQ(zero->savedAverages, 0);
  EXPECT_EQ(average->value(), 1);
  zero->resetRun();
}

TEST_F(AcquireRun, StopKeyRaisesStopThenSkip) {
  // Sweeps of half a second keep the sweep running while the keys are pressed; what was
  // recorded before the Stop is kept.
  Settings::values().saveStop = true;
  TreeNode ch = Tree::firstChild(seq);
  for (int i = 1; i <= Tree::childCount(ch); ++i) segRec(Tree::childNode(ch, i))->duration *= 25;
  auto series = make<ProtSeries>("Series: \"Seq1\",BreakKeys=\"F5\",\"\",\"\"");
  series->execute();
  ASSERT_TRUE(series->running) << why();
  editor->setLastKey(QKeySequence(Qt::Key_F6));
  series->execute();
  EXPECT_FALSE(PState::Skipped() || PState::Stopped());
  editor->setLastKey(QKeySequence(Qt::Key_F5));
  QList<bool> stopSeen;
  QObject::connect(state.get(), &PState::sigStatChanged, [&] { stopSeen << PState::Stopped(); });
  EXPECT_TRUE(series->execute()) << why();
  EXPECT_TRUE(stopSeen.contains(true));
  EXPECT_TRUE(PState::Skipped());
  EXPECT_FALSE(PState::Stopped());
  EXPECT_FALSE(series->running);
  // The series ended with the stopped sweep; no further sweep starts under Skip.
  EXPECT_FALSE(series->execute());
  EXPECT_TRUE(series->aborted);
  EXPECT_EQ(storedSweeps(), 1);
}

TEST_F(AcquireRun, MissingSequenceAndFailuresReport) {
  auto missing = make<ProtSweep>("Sweep: \"Nope\"");
  EXPECT_FALSE(missing->execute());
  EXPECT_TRUE(missing->aborted);
  auto empty = make<ProtSweep>("Sweep: \"\"");
  EXPECT_FALSE(empty->execute());
  EXPECT_EQ(gCritical, (QStringList{"Stimulus sequence ' \"Nope\" ' not found or invalid",
                                     "Stimulus sequence ' ' not found or invalid"}));
  // A sweep whose acquisition cannot go on ends its series and halts instead of retrying.
  auto sweep = make<ProtSweep>("Sweep: \"Seq1\"");
  sweep->execute();
  ASSERT_TRUE(sweep->running) << why();
  bool done = false;
  SeriesSetup::EndSeries(done, true);
  EXPECT_FALSE(sweep->execute());
  EXPECT_TRUE(sweep->aborted);
  EXPECT_FALSE(sweep->running);
  EXPECT_TRUE(PState::Halted());
  EXPECT_FALSE(PState::Acquiring());
}

// A sequence the pool refused is refused at the start with the reason on a second line: the
// output the board lacks is named, and so is any other fault of the sequence.
TEST_F(AcquireRun, ARefusedSequenceSaysWhyItIsRefused) {
  const int das = Boards::DacCount();
  ASSERT_GT(das, 0);
  const QString range = QStringLiteral(" (it has DA-0 to DA-%1).").arg(das - 1);
  struct Case {
    const char* what;
    std::function<void(TreeNode)> spoil;
    QString reason;
  };
  const Case cases[] = {
      {"a DA past the board's", [das](TreeNode s) { chanRec(Tree::firstChild(s))->daChannel = int16_t(das); },
       QStringLiteral("Illegal DAC. The board has no DA-%1").arg(das) + range},
      {"no sweeps", [](TreeNode s) { seqRec(s)->sweeps = 0; }, QStringLiteral("Negative number of sweeps.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gCritical.clear();
    const int16_t da = chanRec(Tree::firstChild(seq))->daChannel;
    const int32_t sweeps = seqRec(seq)->sweeps;
    c.spoil(seq);
    bool amplitudes = false;
    // The pool checks a sequence as it takes it, quietly.
    ASSERT_FALSE(SeqCheck::CheckSequence(tree.get(), seq, amplitudes, false, false));
    auto sweep = make<ProtSweep>("Sweep: \"Seq1\"");
    EXPECT_FALSE(sweep->execute());
    EXPECT_EQ(gCritical, QStringList{"Stimulus sequence ' \"Seq1\" ' not found or invalid\nError in sequence \"Seq1\""
                                     + QString(c.reason.startsWith("Illegal") ? ", channel-1" : "") + ": " +
                                     c.reason});
    chanRec(Tree::firstChild(seq))->daChannel = da;
    seqRec(seq)->sweeps = sweeps;
    ASSERT_TRUE(SeqCheck::CheckSequence(tree.get(), seq, amplitudes, false, false)) << SeqCheck::Message();
    // Once the sequence passes again its old reason is gone with it.
    EXPECT_TRUE(SeqCheck::RefusalOf(seq).empty());
  }
}

// A sweep of the test pulse's own series hands each finished sweep to the test pulse, which
// measures the resistance from it; an ordinary protocol's sweeps do not reach it.
TEST_F(AcquireRun, OnlyTheTestPulsesSeriesReachesTheTestPulse) {
  static std::vector<TreeNode> handed;
  handed.clear();
  auto* saved = SeriesSetup::links().testPulseSweep;
  SeriesSetup::links().testPulseSweep = [](TreeNode sweep) { handed.push_back(sweep); };
  for (bool testSeries : {false, true}) {
    SCOPED_TRACE(testSeries);
    handed.clear();
    state->setTestPulseOn(testSeries);
    auto sweep = make<ProtSweep>("Sweep: \"Seq1\"");
    ASSERT_TRUE(visit(sweep.get())) << why();
    EXPECT_EQ(handed.size(), testSeries ? 1u : 0u);
    if (testSeries && !handed.empty()) {
      EXPECT_EQ(handed[0], Tree::lastChild(lastSeries()));
    }
    sweep->resetRun();
    bool done = false;
    SeriesSetup::EndSeries(done, true);
  }
  state->setTestPulseOn(false);
  SeriesSetup::links().testPulseSweep = saved;
}

TEST_F(AcquireRun, NoDataFileStops) {
  bundle->close();
  auto sweep = make<ProtSweep>("Sweep: \"Seq1\"");
  EXPECT_FALSE(sweep->execute());
  EXPECT_TRUE(sweep->aborted);
  EXPECT_TRUE(PState::Stopped());
}

// ---- under the executor

TEST_F(AcquireRun, RepeatSweepsAcquiresTheSequenceAndAMistypedOneSaysSo) {
  ASSERT_TRUE(editor->addProtocol("P", {"REPEAT: sweeps 0s", "Sweep: \"Seq1\"", "END_REPEAT", "REPEAT: sweeps 0s",
                                        "Sweep: \"Seq2\"", "END_REPEAT"}));
  editor->runProtocol(editor->findProtocol("P"));
  ASSERT_TRUE(runOut()) << why();
  EXPECT_EQ(storedSweeps(), 3);
  EXPECT_EQ(Tree::childCount(PulsTree::LastGroup()), 1);
  EXPECT_EQ(gCritical, QStringList{"Stimulus sequence ' \"Seq2\" ' not found or invalid"});
}

TEST_F(AcquireRun, SkipLeavesTheLoopAfterTheRunningSweep) {
  seqRec(seq)->sweeps = 50;
  ASSERT_TRUE(editor->addProtocol("P", {"REPEAT: sweeps 0s", "Sweep: \"Seq1\"", "END_REPEAT", "Series: \"Seq1\""}));
  const QModelIndex p = editor->findProtocol("P");
  auto* sweep = qobject_cast<ProtSweep*>(
      editor->protocolModel()->eventAt(editor->protocolModel()->index(0, 0, editor->protocolModel()->index(0, 0, p))));
  ASSERT_TRUE(sweep);
  editor->runProtocol(p);
  int atSkip = -1;
  ASSERT_TRUE(runOut(30000, [&] {
    // The sweep being acquired already has its record in the series.
    if (atSkip < 0 && sweep->running && storedSweeps() >= 2) {
      atSkip = storedSweeps();
      state->Skip();
    }
  })) << why();
  // The loop's series ended with the sweep in progress; the Series after the loop ran whole.
  TreeNode group = PulsTree::LastGroup();
  ASSERT_EQ(Tree::childCount(group), 2);
  EXPECT_EQ(Tree::childCount(Tree::childNode(group, 1)), atSkip);
  EXPECT_EQ(Tree::childCount(Tree::childNode(group, 2)), 50);
}

TEST_F(AcquireRun, HaltEndsTheRunAfterTheRunningSweep) {
  seqRec(seq)->sweeps = 50;
  ASSERT_TRUE(editor->addProtocol("H", {"Series: \"Seq1\"", "Series: \"Seq1\""}));
  const QModelIndex p = editor->findProtocol("H");
  auto* series = qobject_cast<ProtSeries*>(editor->protocolModel()->eventAt(editor->protocolModel()->index(0, 0, p)));
  editor->runProtocol(p);
  int atHalt = -1;
  ASSERT_TRUE(runOut(30000, [&] {
    if (atHalt < 0 && series->running && storedSweeps() >= 2) {
      atHalt = storedSweeps();
      state->Halt();
    }
  })) << why();
  EXPECT_EQ(Tree::childCount(PulsTree::LastGroup()), 1);
  EXPECT_EQ(storedSweeps(), atHalt);
  EXPECT_FALSE(PState::Acquiring());
}

TEST_F(AcquireRun, SingleStepRunsTheWholeSeriesAndStopsOnTheNextRow) {
  ASSERT_TRUE(editor->addProtocol("P", {"Series: \"Seq1\"", "Beep"}));
  const QModelIndex p = editor->findProtocol("P");
  editor->setCurrentProtocol(p);
  editor->setEventIndex(editor->protocolModel()->index(0, 0, p), false);
  editor->singleStep();
  ASSERT_TRUE(runOut()) << why();
  EXPECT_EQ(storedSweeps(), 3);
  EXPECT_EQ(editor->eventIndex, editor->protocolModel()->index(1, 0, p));
}

TEST_F(AcquireRun, WaitWhileAcquiringFinishesTheSweepThenHolds) {
  ASSERT_TRUE(editor->addProtocol("P", {"Series: \"Seq1\""}));
  editor->runProtocol(editor->findProtocol("P"));
  QSignalSpy refresh(editor.get(), &ProtEditor::sigReadAdcAndUpdate);
  QElapsedTimer t;
  t.start();
  while (storedSweeps() < 1 && t.elapsed() < 15000) clock.tick(editor.get());
  state->Wait();
  for (int i = 0; i < 200; ++i) {
    clock.tick(editor.get());
    QThread::usleep(200);
  }
  const int held = storedSweeps();
  EXPECT_LT(held, 3);
  EXPECT_GT(refresh.size(), 50);
  for (int i = 0; i < 100; ++i) clock.tick(editor.get());
  EXPECT_EQ(storedSweeps(), held);
  state->resetCtrl(true);
  ASSERT_TRUE(runOut()) << why();
  EXPECT_EQ(storedSweeps(), 3);
}

TEST_F(AcquireRun, RunSequenceAcquiresTheListedSequenceOnce) {
  editor->hooks.hasStimulusEditor = [] { return true; };
  editor->hooks.hasStimulusPool = [] { return true; };
  QStandardItemModel list(1, 1);
  average->setValue(2);
  editor->runSequence(list.index(0, 0));
  ASSERT_TRUE(editor->sequenceRunning);
  ASSERT_TRUE(runOut()) << why();
  EXPECT_EQ(storedSweeps(), 3);
  EXPECT_EQ(Tree::childCount(PulsTree::LastGroup()), 1);
  EXPECT_EQ(editor->sequenceRunner->param("acquireAverages").toInt(), 2);
}

TEST_F(AcquireRun, GapFreeSequenceInRepeatSweepsRefusesTheRun) {
  seqRec(seq)->gapFree = true;
  ASSERT_TRUE(editor->addProtocol("P", {"REPEAT: sweeps 0s", "Sweep: \"Seq1\"", "END_REPEAT"}));
  AlertWatch alerts;
  const QStringList& messages = alerts.texts;
  editor->runProtocol(editor->findProtocol("P"));
  ASSERT_TRUE(runOut());
  EXPECT_EQ(messages, QStringList{"Protocol aborted: Gap Free Pgf sequences are not allowed inside Repeat "
                                  "Sweeps events.\n\nGap Free Pgf sequences found:\n- Seq1"});
  EXPECT_EQ(lastSeries(), nullptr);
}

TEST_F(AcquireRun, AutoRangingEndsTheLoopWhenTheGainStaysAndDiscardsTheSeriesWhenItChanged) {
  QList<bool> gainChanges{true, false};
  QList<std::pair<double, double>> ranges;
  editor->hooks.analysisValue = [](int n) { return n == 8 ? 2.0 : -1.0; };
  editor->hooks.autoRange = [&](double high, double low) {
    ranges << std::make_pair(high, low);
    return gainChanges.isEmpty() ? false : gainChanges.takeFirst();
  };
  // The acquisition reaches the bound CV step after each sweep and when a series ends, as the
  // program links it.
  SeriesSetup::links().sweepRecorded = &ProtEvent::BoundCvTrackRange;
  SeriesSetup::links().seriesEnding = &ProtEvent::BoundCvAutoRange;
  struct Unlink {
    ~Unlink() { SeriesSetup::links().sweepRecorded = SeriesSetup::links().seriesEnding = nullptr; }
  } unlink;
  // The CV sequence is built in the pool; one cycle per series.
  ASSERT_TRUE(editor->addProtocol("P", {"REPEAT: CV", "CV: Rev1=0 V, Rev2=0.01 V, Rate=1 V, Range", "END_REPEAT"}));
  // When the gain changed, the series just recorded is marked not to be stored.
  QList<bool> marked;
  QObject::connect(editor.get(), &ProtEditor::sigOnlLayoutClear, [&] {
    TreeNode series = Tree::lastChild(PulsTree::LastGroup());
    marked << (series && Tree::nodeLabel(series).startsWith('#') && !Tree::nodeStoreFlag(series) &&
               Tree::nodeLabel(Tree::firstChild(series)).startsWith('#'));
  });
  editor->runProtocol(editor->findProtocol("P"));
  ASSERT_TRUE(runOut(30000)) << why();
  // Two series: the gain changed after the first, stayed after the second, and the
  // indefinite loop ended.
  ASSERT_EQ(ranges.size(), 2) << why();
  EXPECT_EQ(ranges.first(), std::make_pair(2.0, -1.0));
  EXPECT_EQ(marked, QList<bool>{true});
  TreeNode kept = Tree::lastChild(PulsTree::LastGroup());
  ASSERT_TRUE(kept);
  EXPECT_FALSE(Tree::nodeLabel(kept).startsWith('#'));
}

TEST_F(AcquireRun, CVWithoutAutoRangingRecordsOneSeries) {
  // One cycle: several make the "CV" sequence gap-free (the next case).
  ASSERT_TRUE(editor->addProtocol("P", {"REPEAT: CV", "CV: Rev1=0 V, Rev2=0.2 V, Rate=10 V", "END_REPEAT"}));
  int methods = 0;
  QObject::connect(editor.get(), &ProtEditor::sigCreateCVMethod, [&methods] { ++methods; });
  editor->runProtocol(editor->findProtocol("P"));
  ASSERT_TRUE(runOut(30000)) << why();
  EXPECT_EQ(Tree::childCount(PulsTree::LastGroup()), 1);
  EXPECT_EQ(storedSweeps(), 1) << why();
  EXPECT_EQ(methods, 1);
  TreeNode cv = tree->findByLabel("CV");
  ASSERT_TRUE(cv);
  EXPECT_EQ(seqRec(cv)->sweeps, 1);
  EXPECT_FALSE(seqRec(cv)->gapFree);
}

TEST_F(AcquireRun, CVOfSeveralCyclesRecordsEveryCycleGapFree) {
  ASSERT_TRUE(editor->addProtocol("P", {"REPEAT: CV", "CV: Rev1=0 V, Rev2=0.2 V, Rate=10 V, Cycles=3", "END_REPEAT"}));
  editor->runProtocol(editor->findProtocol("P"));
  ASSERT_TRUE(runOut(30000)) << why();
  EXPECT_EQ(Tree::childCount(PulsTree::LastGroup()), 1);
  EXPECT_EQ(storedSweeps(), 3) << why();
  TreeNode cv = tree->findByLabel("CV");
  ASSERT_TRUE(cv);
  EXPECT_EQ(seqRec(cv)->sweeps, 3);
  EXPECT_TRUE(seqRec(cv)->gapFree);
}

TEST_F(AcquireRun, SeriesNameConditionComparesTheWholeLabel) {
  auto series = make<ProtSweep>("Series: \"Seq1\"");
  ASSERT_TRUE(visit(series.get())) << why();
  // The recorded series becomes the data tree's current series, as a user would select it.
  TreeNode current = lastSeries();
  ASSERT_TRUE(current && PulsTree::instance());
  PulsTree::instance()->keepCurrent(current);
  ASSERT_EQ(PulsTree::CurrentSeries(), current);
  Tree::setNodeLabel(current, "TestLong");
  const struct {
    const char* line;
    bool expected;
  } table[] = {{"IF: SeriesName contains \"Test\"", false},
               {"IF: SeriesName contains not \"Test\"", true},
               {"IF: SeriesName contains \"TestLong\"", true},
               {"IF: SeriesName contains not \"TestLong\"", false}};
  for (const auto& c : table) EXPECT_EQ(make<ProtEvent>(c.line)->execute(), c.expected) << c.line;
  bool done = false;
  SeriesSetup::EndSeries(done, true);
}

// Under the program's own pacing (a command queue with its core thread and synchronisation
// timer) a series runs its sweeps back to back: from the Control window's list and as a
// Sweep step inside Repeat Sweeps, every sweep is stored, and only the run's beginning waits
// for the windows' synchronisations, where every sweep waited for them in two ticks. Counted
// as the ticks that had to wait, not as the synchronisations that passed meanwhile: the
// queue's timer keeps its pace however slowly a loaded machine runs the sweeps.
TEST_F(AcquireRun, SweepsFollowOneAnotherWithoutWaitingForTheQueuesSlices) {
  constexpr int kSweeps = 30;
  seqRec(seq)->sweeps = kSweeps;
  seqRec(seq)->startWaitOff = true;
  // Sweeps of 2 ms (200 samples at 10 us).
  seqRec(seq)->sampleInterval = 1e-5;
  for (int k = 1; k <= Tree::childCount(Tree::firstChild(seq)); ++k)
    segRec(Tree::childNode(Tree::firstChild(seq), k))->duration *= 0.1;
  ModDialog::InitModule();
  ActionQueue::InstallEntries();
  ActionQueue queue;
  queue.loadFunctions("Quellograph.glp");
  ProtEditor paced(&queue);
  paced.setStimulusPool(tree.get());
  paced.connectQueue(&queue);
  paced.hooks.hasStimulusEditor = [] { return true; };
  paced.hooks.hasStimulusPool = [] { return true; };
  ASSERT_TRUE(paced.addProtocol("Loop", {"REPEAT: sweeps 0s", "Sweep: \"Seq1\"", "END_REPEAT"}));
  queue.startQueue(true);
  QStandardItemModel list(1, 1);
  const auto busy = [&paced] {
    return paced.stepRequest || paced.runningToEnd || paced.sequenceRunning || PState::Executing();
  };
  for (bool fromList : {true, false}) {
    SCOPED_TRACE(fromList);
    TreeNode before = lastSeries();
    const int waitsBefore = paced.syncWaits.load();
    QElapsedTimer t;
    t.start();
    if (fromList)
      paced.runSequence(list.index(0, 0));
    else
      paced.runProtocol(paced.findProtocol("Loop"));
    while ((busy() || lastSeries() == before) && t.elapsed() < 20000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_FALSE(busy()) << why();
    EXPECT_EQ(storedSweeps(), kSweeps) << why();
    const int waits = paced.syncWaits.load() - waitsBefore;
    EXPECT_GE(waits, 1) << "the run's first tick waits for the windows";
    EXPECT_LT(waits, kSweeps / 3) << "in " << t.elapsed() << " ms";
  }
  queue.shutdownCore();
  CoreEntries::InstallDefault();
}

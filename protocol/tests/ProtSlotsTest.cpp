// The panel slots of the steps: the key and value form each stores, and the slots that do
// more than store (list codes, exclusive sets, refused choices, shown widgets, the If skip
// chain, the model row, the bound step and its bridges).
#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/Alert.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/MultiCheck.h"
#include "app/tests/ModalHelpers.h"
#include "protocol/KeySeqEdit.h"
#include "protocol/ProtDisplay.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtFileEvents.h"
#include "protocol/ProtFlowEvents.h"
#include "protocol/ProtSetDac.h"
#include "protocol/ProtSetPgf.h"
#include "protocol/ProtValueEvents.h"
#include "protocol/ProtWait.h"
#include "protocol/ProtocolForm.h"
#include "protocol/ProtocolModel.h"

#include <QtCore/QStringListModel>
#include <QtGui/QKeySequence>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QRadioButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Fixture for the slot tests: each test gets a fresh pool and editor, builds single steps with
// make() or whole protocols through the editor, and checks a step's parameter map, its line and
// the widgets of the form.
class Slots : public ::testing::Test {
 protected:
  // The order matters: the function names are loaded before the editor is built over the pool, and
  // the editor is registered as a window before primePool runs, so the pool is primed with the
  // editor's controls already known to it.
  void SetUp() override {
    pool.loadFunctions("Quellograph.glp");
    editor.reset(new ProtEditor(&pool));
    pool.registerDialog(editor.get());
    pool.primePool(false);
  }
  // The editor holds a pointer to the pool, so it goes first. The member order gives the same
  // result, since members are destroyed in reverse order of declaration.
  void TearDown() override { editor.reset(); }
  // The caller owns the step. It belongs to no protocol in the model, so a test that needs
  // neighbouring rows has to go through addProtocol instead.
  std::unique_ptr<ProtEvent> make(ProtEventType type, const QByteArray& line) {
    return std::unique_ptr<ProtEvent>(MakeFlowEvent(type, line, editor.get()));
  }
  ProtocolForm& f() { return *editor->form(); }
  ActionPool pool;
  std::unique_ptr<ProtEditor> editor;
};

// Calls a slot by name with an argument of the slot's own type.
bool Invoke(ProtEvent* e, const char* slot, const QVariant& arg) {
  // invokeMethod finds a slot by its name and its exact argument type names, so an int passed
  // where the slot takes a bool finds nothing and gives false. That is why each variant type has
  // its own Q_ARG, and why a misspelled slot name in a table shows up as a failed call.
  switch (arg.userType()) {
    case QMetaType::Bool: return QMetaObject::invokeMethod(e, slot, Qt::DirectConnection, Q_ARG(bool, arg.toBool()));
    case QMetaType::Int: return QMetaObject::invokeMethod(e, slot, Qt::DirectConnection, Q_ARG(int, arg.toInt()));
    case QMetaType::Double:
      return QMetaObject::invokeMethod(e, slot, Qt::DirectConnection, Q_ARG(double, arg.toDouble()));
    // QVariant has no toUShort, so the word goes through toUInt and is narrowed. Q_ARG must still
    // say ushort, or the slots of the bit strips would not match.
    case QMetaType::UShort:
      return QMetaObject::invokeMethod(e, slot, Qt::DirectConnection, Q_ARG(ushort, ushort(arg.toUInt())));
    case QMetaType::QString:
      return QMetaObject::invokeMethod(e, slot, Qt::DirectConnection, Q_ARG(QString, arg.toString()));
    case QMetaType::QKeySequence:
      return QMetaObject::invokeMethod(e, slot, Qt::DirectConnection,
                                       Q_ARG(QKeySequence, arg.value<QKeySequence>()));
    default: return false;
  }
}

// One table row is one slot call on a fresh step. A new slot that only stores its value needs just
// another row.
TEST_F(Slots, EachSlotStoresItsKeyInItsValueForm) {
  const QVariant bytes = QByteArray();
  const QVariant text = QString();
  // The stored value is not always the argument: analysisUsage 4 is stored as 5 while 2 stays 2,
  // setting cvBaselineZero puts false under cvBaselineCursor, and "Buffer-3" is stored as
  // "SBuffer-3" while "Trace-3" is kept. The variant type of arg picks the slot's signature, so it
  // must be exact.
  const struct {
    ProtEventType type;
    const char* line;
    const char* slot;
    QVariant arg;
    const char* key;
    QVariant want;  // invalid: the key is empty afterwards
  } table[] = {
      {evAmplifier, "", "stackToParam_allowTuning", true, "amplifierAllowTuning", true},
      {evAmplifier, "", "stackToParam_autoFilter", 1, "amplifierAutoFilter", 1},
      {evAmplifier, "", "stackToParam_DoSetAmpl", 1, "amplifierSetBoard", 1},
      {evAmplifier, "", "stackToParam_SetAmplBoard", 2, "amplifierBoardIndex", 2},
      {evAmplifier, "", "stackToParam_VMemb", 0.05, "amplifierVMemb", 0.05},
      {evAnalysis, "Analysis: Keep", "stackToParam_analysisUsage", 4, "analysisUsage", 5},
      {evAnalysis, "Analysis: Keep", "stackToParam_analysisUsage", 2, "analysisUsage", 2},
      {evAnalysis, "Analysis: Keep", "stackToParam_analysisMethod", QStringLiteral("IV"), "analysisMethod",
       QByteArray("IV")},
      {evAnalysis, "Analysis: Keep", "stackToParam_analysisGraphWin1", QVariant::fromValue(ushort(3)),
       "analysisGraphWin1", QVariant::fromValue(ushort(3))},
      {evAnnotation, "", "stackToParam_annotationText", QStringLiteral("ü"), "annotationText",
       QStringLiteral("ü").toUtf8()},
      {evBreak, "protocol", "stackToParam_breakType", 2, "breakType", 2},
      {evChain, "Chain: Undefined", "stackToParam_chainReturnBox", true, "chainReturnBox", true},
      {evCyclicVolt, "", "stackToParam_cvEndCycle", true, "cvEndCycle", true},
      {evCyclicVolt, "", "stackToParam_cvBaselineZero", true, "cvBaselineCursor", false},
      {evCyclicVolt, "", "stackToParam_cvBaselineCursor", true, "cvBaselineZero", false},
      {evDisplay, "", "stackToParam_osciWipeOsci", true, "osciWipeOsci", true},
      {evDisplay, "", "stackToParam_osciOverlaySeries", 2, "osciOverlaySeries", 2},
      {evExport, "", "stackToParam_exportTarget", QStringLiteral("1, 2"), "exportTarget", QByteArray("1, 2")},
      {evExport, "", "stackToParam_exportOverWrite", true, "exportOverWrite", true},
      {evFileOperation, "", "stackToParam_fileLabel", QStringLiteral("Rat"), "fileLabel", QByteArray("Rat")},
      {evFileOperation, "", "stackToParam_fileNewGroup", true, "fileNewGroup", true},
      {evFileOperation, "", "stackToParam_fileStoreOn", true, "fileStoreOn", true},
      {evGoto, "Goto: Undefined", "stackToParam_label", QStringLiteral("A1"), "gotoEdit", QByteArray("A1")},
      {evIf, "IF: AD-0 > 0.0", "stackToParam_ifNumber", 2.5, "ifNumber", 2.5},
      {evIf, "IF: AD-0 > 0.0", "stackToParam_ifLineInput", QVariant::fromValue(QKeySequence(QStringLiteral("Ctrl+K"))),
       "ifLineInput", QByteArray("Ctrl+K")},
      {evLaunch, "", "stackToParam_launchApplicationEdit", QStringLiteral("app"), "launchApplicationEdit",
       QByteArray("app")},
      {evRepeat, "REPEAT: 1 x 0.0s", "stackToParam_repeatCount", 3, "repeatCount", 3},
      {evRepeat, "REPEAT: 1 x 0.0s", "stackToParam_repeatIncrement", 0.5, "repeatIncrement", 0.5},
      {evRepeat, "REPEAT: 1 x 1s, inc. 0.1s", "stackToParam_repeatIncrement", 0.0, "repeatIncrement", QVariant()},
      {evRepeatSweeps, "REPEAT: sweeps 0s", "stackToParam_repeatSwpDuration", 2.0, "repeatSweepDuration", 2.0},
      {evRepeatSweeps, "REPEAT: sweeps 0s", "stackToParam_repeatSwpIncrement", 0.0, "repeatSweepIncrement",
       QVariant()},
      {evReplay, "Replay: Select Last Series", "stackToParam_replayCombo", QStringLiteral("Next"), "replayCombo",
       QByteArray("Next")},
      {evSetDac, "SetDAC: DA-3 = 0.0V", "stackToParam_setDAVoltage", 0.1, "setDAVoltage", 0.1},
      {evSetDigOut, "SetOneDig: Dig-0 low", "stackToParam_setDigState", true, "setDigState", true},
      {evSetDigWord, "SetAllDig: 0000000000000000", "stackToParam_setAllDigMulticheck",
       QVariant::fromValue(ushort(5)), "setAllDigWord", QVariant::fromValue(ushort(5))},
      {evSetPgf, "SetPgf: PgfParam-1 = 0.0", "stackToParam_pgfParam", 3, "pgfParam", 3},
      {evSetValue, "Value: Value-1 = 0.0", "stackToParam_valueOperation1", 7, "valueOperation1", 7},
      {evSetValue, "Value: Value-1 = 0.0", "stackToParam_valueSourceNumber", 1.5, "valueSourceNumber", 1.5},
      {evShowDialog, "", "stackToParam_showDialogList", QStringLiteral("Notebook"), "showDialogList",
       QStringLiteral("Notebook")},
      {evSolChanger, "", "stackToParam_solutionIndex", 2, "solutionIndex", 2},
      {evSolutions, "", "stackToParam_solutionSetInt", true, "solutionSetInt", true},
      {evSweep, "Sweep: \"\"", "stackToParam_acquireAverages", 4, "acquireAverages", 4},
      {evSweepLabel, "", "stackToParam_sweepLabelLabel", QStringLiteral("L"), "sweepLabelLabel", QByteArray("L")},
      {evTestPulseProps, "TestPulseProps:", "stackToParam_TestPulseDuration", 0.01, "TestPulseDuration", 0.01},
      {evTestPulseProps, "TestPulseProps:", "stackToParam_TestPulseToggle", true, "TestPulseToggle", true},
      {evTraceBuffer, "TraceBuffer: Buffer-1", "stackToParam_bufferSource", QStringLiteral("Buffer-3"),
       "bufferSource", QByteArray("SBuffer-3")},
      {evTraceBuffer, "TraceBuffer: Buffer-1", "stackToParam_bufferSource", QStringLiteral("Trace-3"),
       "bufferSource", QByteArray("Trace-3")},
      {evTraceBuffer, "TraceBuffer: Buffer-1", "stackToParam_bufferReplace", 1, "bufferReplace", 1},
      {evWait, "Wait: abs 0.0s", "stackToParam_waitDuration", 1.5, "waitDuration", 1.5},
      {evWriteValue, "WriteValue: Text, LF", "stackToParam_writeIconID", QStringLiteral("x"), "writeIconID",
       QByteArray("x")},
  };
  (void)bytes;
  (void)text;
  for (const auto& row : table) {
    SCOPED_TRACE(std::string(row.slot) + " of " + row.line);
    auto e = make(row.type, row.line);
    ASSERT_TRUE(e);
    ASSERT_TRUE(Invoke(e.get(), row.slot, row.arg));
    // value() gives an invalid variant for a key the map lacks, which is how a row with an invalid
    // want checks that the slot removed its key.
    const QVariant got = e->params.value(row.key);
    if (!row.want.isValid()) {
      EXPECT_FALSE(got.isValid());
      continue;
    }
    // The type is compared on its own because QVariant's equality converts between numeric types:
    // an int 1 would equal a double 1.0, and a key stored in the wrong form would pass.
    EXPECT_EQ(got.userType(), row.want.userType()) << got.typeName();
    EXPECT_EQ(got, row.want);
    // The line follows the map at once.
    const QByteArray shown = e->line;
    // Rendering again must give the same text, so the slot itself has already rendered. For a key
    // that has no part in the line this holds either way.
    e->render();
    EXPECT_EQ(e->line, shown);
  }
  // The wait kind is stored as its registered enum.
  auto wait = make(evWait, "Wait: abs 0.0s");
  // This slot sits outside the table because the stored type is an enum of ProtWait: the type
  // check needs its metatype id, and a plain int 2 in the map would be wrong.
  static_cast<ProtWait*>(wait.get())->stackToParam_waitType(2);
  EXPECT_EQ(wait->param("waitType").userType(), qMetaTypeId<ProtWait::waitType>());
  EXPECT_EQ(wait->param("waitType").toInt(), 2);
  // An increment of 0 is not written.
  auto repeat = make(evRepeat, "REPEAT: 1 x 1s, inc. 0.1s");
  // The step starts with "inc. 0.1s", so the text can only be gone if the slot took the key out
  // and rendered the line anew.
  static_cast<ProtRepeat*>(repeat.get())->stackToParam_repeatIncrement(0);
  EXPECT_FALSE(repeat->line.contains("inc."));
}

// A graph belongs to one window set: choosing it in one takes it out of the other at once,
// through the other strip; bits 12 to 15 are left alone.
TEST_F(Slots, AnalysisGraphWindowsStayApart) {
  auto e = make(evAnalysis, "Analysis: Keep");
  // The page has to be bound first: from here on a change in either strip reaches this step
  // through the strip's own signal, not through a direct slot call.
  e->openPanel();
  // Bits 2, 5 and 13 make 4 + 32 + 8192 = 8228. With false as second argument the strip still
  // announces the change, which is how the step comes to store it.
  f().analysisGraphWin2->setValue(ushort((1 << 2) | (1 << 5) | (1 << 13)), false);
  EXPECT_EQ(e->param("analysisGraphWin2").toUInt(), (1u << 2) | (1u << 5) | (1u << 13));
  // Bit 2 is now claimed by the first set and must leave the second, which keeps 32 + 8192 = 8224.
  // Bit 13 is set in both and stays in both, as it is no graph.
  f().analysisGraphWin1->setValue(ushort((1 << 2) | (1 << 13)), false);
  EXPECT_EQ(e->param("analysisGraphWin1").toUInt(), (1u << 2) | (1u << 13));
  EXPECT_EQ(e->param("analysisGraphWin2").toUInt(), (1u << 5) | (1u << 13));
  // The mask 0xFFF keeps bits 0 to 11, the graphs, so this looks at what the other strip shows and
  // not only at what the step stores.
  EXPECT_EQ(f().analysisGraphWin2->value() & 0xFFF, 1 << 5);
  e->unbindPanel();
  // "No Analysis" sits at list position 4 and is stored as 5; the method row goes with 1.
  static_cast<ProtAnalysis*>(e.get())->stackToParam_analysisUsage(4);
  EXPECT_EQ(e->param("analysisUsage").toInt(), 5);
  // isHidden reads the widget's own hide flag and so answers while the editor window is not on
  // screen, where isVisible would be false for every widget.
  EXPECT_TRUE(f().analysisMethod->isHidden());
  static_cast<ProtAnalysis*>(e.get())->stackToParam_analysisUsage(1);
  EXPECT_FALSE(f().analysisMethod->isHidden());
}

TEST_F(Slots, SlotsThatRefuseOrChangeNothing) {
  // A replay radio set to its stored state stores nothing.
  auto replay = make(evReplay, "Replay: Select Last Series");
  // The whole map is kept, so a stray write to any other key would show as well.
  const auto before = replay->params;
  // The stored state is read from the step, so the test does not depend on which replay mode the
  // line gives by default.
  const bool stored = replay->param("replayReplayRadio").toBool();
  static_cast<ProtReplay*>(replay.get())->stackToParam_replayReplayRadio(stored);
  EXPECT_EQ(replay->params, before);
  static_cast<ProtReplay*>(replay.get())->stackToParam_replayReplayRadio(!stored);
  EXPECT_EQ(replay->param("replayReplayRadio").toBool(), !stored);

  // The PGF operator brings the operand its kind needs.
  auto pgf = make(evSetPgf, "SetPgf: PgfParam-1 = 0.0");
  auto* p = static_cast<ProtSetPgf*>(pgf.get());
  // Both operands are taken out first, so whichever one is there afterwards was brought by the
  // operator slot.
  p->params.remove("pgfParamValue");
  p->params.remove("pgfParamNumber");
  // Operator 7 needs the whole-number operand and brings pgfParamValue as 0; operator 2 needs the
  // real one and brings pgfParamNumber as 0.0. An operator without its operand would leave the
  // line nothing to render from.
  p->stackToParam_pgfParamOperator(7);
  EXPECT_EQ(p->param("pgfParamValue"), QVariant(0));
  EXPECT_FALSE(p->hasParam("pgfParamNumber"));
  p->stackToParam_pgfParamOperator(2);
  EXPECT_EQ(p->param("pgfParamNumber"), QVariant(0.0));

  // The digital word: a negative number is ignored, the stored word changes nothing, another
  // word moves the strip silently and is stored once.
  auto word = make(evSetDigWord, "SetAllDig: 0000000000000011");
  word->openPanel();
  auto* w = static_cast<ProtSetDigWord*>(word.get());
  // The spy starts after openPanel, so filling the page is not counted. Only what the number slot
  // does to the strip is.
  QSignalSpy strip(f().setAllDigMulticheck, &MultiCheck::sigValueChanged);
  w->stackToParam_setAllDigWord(-1);
  // The line's binary 11 is 2 + 1 = 3, so this is the word the step already holds.
  w->stackToParam_setAllDigWord(3);
  EXPECT_EQ(w->param("setAllDigWord").toUInt(), 3u);
  w->stackToParam_setAllDigWord(5);
  // The strip must move without a signal: a signal would come back through the strip's own slot
  // and store the same word a second time.
  EXPECT_EQ(strip.count(), 0);
  EXPECT_EQ(f().setAllDigMulticheck->value(), 5);
  EXPECT_EQ(w->param("setAllDigWord").toUInt(), 5u);
  EXPECT_EQ(f().setAllDigWord->value(), 5.0);
  word->unbindPanel();

  // Digital-filter and trace boxes take only senders of their kind.
  auto filter = make(evDigFilter, "");
  const auto filterBefore = filter->params;
  // In a direct call sender() is null, so a slot that tells its boxes apart by the sender cannot
  // know which key is meant and must leave the map as it was.
  static_cast<ProtDigFilter*>(filter.get())->stackToParam_digFilterCheck(true);  // no sender
  EXPECT_EQ(filter->params, filterBefore);
}

TEST_F(Slots, ShownWidgetsFollowTheChoice) {
  auto wait = make(evWait, "Wait: abs 0.0s");
  wait->openPanel();
  // setParam writes the key without the box's slot. The next call therefore has to work out the
  // shown widgets from the stored map, not from the box.
  wait->setParam("waitAnyKeyBox", true);
  // With kind 2 and any key accepted, neither a certain key nor a duration nor a comment is asked
  // for, so those rows go and the box alone stays.
  static_cast<ProtWait*>(wait.get())->stackToParam_waitType(2);
  EXPECT_FALSE(f().waitAnyKeyBox->isHidden());
  for (QWidget* hidden : std::initializer_list<QWidget*>{f().waitKey, f().waitKeyLabel, f().waitDuration,
                                                          f().waitDurLabel, f().waitComment, f().waitCommentLabel})
    EXPECT_TRUE(hidden->isHidden()) << hidden->objectName().toStdString();
  // Once the any-key box is off a certain key is needed again, and its field must come back
  // without another change of the wait kind.
  static_cast<ProtWait*>(wait.get())->stackToParam_waitAnyKeyBox(false);
  EXPECT_FALSE(f().waitKey->isHidden());
  wait->unbindPanel();

  auto file = make(evFileOperation, "");
  file->openPanel();
  EXPECT_FALSE(f().fileLabel->isEnabled());
  // click() takes the full road from the box's signal to the slot, so this also fails if openPanel
  // did not connect the page. The three name fields are enabled only once something is to be
  // created.
  f().fileNewGroup->click();
  EXPECT_TRUE(file->param("fileNewGroup").toBool());
  EXPECT_TRUE(f().fileLabel->isEnabled() && f().fileGroup->isEnabled() && f().fileExperiment->isEnabled());
  EXPECT_EQ(file->line, QByteArray("File: NewGroup"));
  file->unbindPanel();
}

// Switching an If off switches its ElseIf and Else with it, not the step after them.
TEST_F(Slots, SkippingAnIfTakesItsBranches) {
  ASSERT_TRUE(editor->addProtocol("P", {"IF: AD-0 > 0.0", "Beep", "END_IF", "ELSIF: AD-0 > 1.0", "Beep", "END_IF",
                                        "ELSE", "Beep", "END_IF", "Wait: abs 1s"}));
  ProtocolModel* m = editor->protocolModel();
  const QModelIndex protocol = editor->findProtocol("P");
  // Ten lines give four rows: the lines up to each END_IF sit under their branch and END_IF closes
  // it, which leaves IF, ELSIF, ELSE and Wait at the top level.
  ASSERT_EQ(m->rowCount(protocol), 4);
  ProtEvent* ifStep = m->eventAt(m->index(0, 0, protocol));
  // The If is made the editor's current step before its page opens, as it would be after a click
  // on its row.
  editor->setEventIndex(m->index(0, 0, protocol), false);
  ifStep->openPanel();
  // As the skip box's toggle reaches it: by the slot's name, the If's own.
  ASSERT_TRUE(QMetaObject::invokeMethod(ifStep, "stackToParam_skip", Qt::DirectConnection, Q_ARG(bool, true)));
  const QStringList want = {"#IF", "#ELSIF", "#ELSE", "Wait"};
  // Rows 0 to 2 must carry the "#" and the flag, and row 3 neither. The shown text and the step's
  // own flag are checked separately, so a row that was skipped but not redrawn fails.
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    const QString shown = m->index(r, 0, protocol).data().toString();
    EXPECT_TRUE(shown.startsWith(want[r])) << shown.toStdString();
    EXPECT_EQ(m->eventAt(m->index(r, 0, protocol))->skipped, r < 3);
  }
  ifStep->unbindPanel();
  // A protocol row is never written by a step.
  ifStep->updateModel(protocol);
  EXPECT_EQ(protocol.data().toString(), QStringLiteral("P"));
}

TEST_F(Slots, AChainToItsOwnProtocolIsRefused) {
  ASSERT_TRUE(editor->addProtocol("P", {"Chain: Undefined"}));
  ASSERT_TRUE(editor->addProtocol("Q", {}));
  // The list is filled by hand so that position 0 is "P" and position 1 is "Q"; the choice further
  // down is made by position.
  f().chainProtocolSelection->clear();
  f().chainProtocolSelection->addItems({QStringLiteral("P"), QStringLiteral("Q")});
  f().protocolList->setModel(editor->protocolModel());
  // The current row of the list is P, the protocol that holds the chain step, so choosing "P" on
  // the page means a chain to itself.
  f().protocolList->setCurrentIndex(editor->findProtocol("P"));
  // The model owns this step, so it is used through a plain pointer and never deleted here.
  auto* chain = static_cast<ProtChain*>(editor->protocolModel()->eventAt(
      editor->protocolModel()->index(0, 0, editor->findProtocol("P"))));
  chain->openPanel();
  ASSERT_EQ(f().protocolList->currentIndex().data().toString(), QStringLiteral("P"));
  // Alert is one instance for the whole process. It is created only when there is none, and only
  // then destroyed at the end, so one set up elsewhere survives this test.
  const bool own = !Alert::Instance();
  if (own) Alert::Create();
  // The two rounds differ in where a refusal must lead back to: "Undefined" is not in the list,
  // "Q" is.
  for (const char* old : {"Undefined", "Q"}) {
    SCOPED_TRACE(old);
    chain->stackToParam_chainProtocolSelection(QString::fromLatin1(old));
    const QByteArray line = chain->line;
    QString shown;
    // The message box blocks inside setCurrentIndex until it is accepted, so the answerer has to
    // exist before the choice is made.
    ModalAnswerer answer([&shown](QWidget* w) {
      if (auto* box = qobject_cast<QMessageBox*>(w)) {
        shown = box->text();
        box->accept();
      }
    });
    f().chainProtocolSelection->setCurrentIndex(0);  // "P", as a user's choice
    EXPECT_EQ(shown, QStringLiteral("A protocol cannot chain to itself."));
    EXPECT_EQ(chain->line, line);
    EXPECT_EQ(chain->param("chainProtocolSelection").toByteArray(), QByteArray(old));
    // With no entry for the old choice the list must show nothing at all, and without a target
    // there is nothing to return from, so the return box is disabled.
    if (QByteArray(old) == "Undefined") {
      EXPECT_EQ(f().chainProtocolSelection->currentIndex(), -1);
      EXPECT_FALSE(f().chainReturnBox->isEnabled());
    } else {
      EXPECT_EQ(f().chainProtocolSelection->currentText(), QStringLiteral("Q"));
      EXPECT_TRUE(f().chainReturnBox->isEnabled());
    }
  }
  chain->unbindPanel();
  if (own) Alert::Destroy();
}

// The bound step: each read is a copy that reads as none once the step is gone, and the
// bridges act only on a step of their kind.
TEST_F(Slots, BoundStepAndItsBridges) {
  auto value = make(evSetValue, "Value: Value-1 = 0.0");
  value->openPanel();
  EXPECT_EQ(ProtEvent::boundPanelEvent(), value.get());
  ProtEvent::BoundCvTrackRange();  // a Set Value page: nothing happens
  ProtEvent::BoundCvAutoRange();
  // Ending the equation editor makes the bound step itself emit, so the spy sits on the step and
  // not on the form.
  QSignalSpy done(value.get(), &ProtEvent::sigEquationEditDone);
  ProtEvent::BoundEquationDone();
  EXPECT_EQ(done.count(), 1);
  value->unbindPanel();
  EXPECT_EQ(ProtEvent::boundPanelEvent(), nullptr);
  auto buffer = make(evTraceBuffer, "TraceBuffer: Buffer-1");
  buffer->openPanel();
  // Pages are switched by unbinding one step and binding the next. If a late unbind cleared the
  // pointer whatever it was called for, the new page would lose its step.
  ProtEvent::clearBoundPanelEvent(value.get());  // another step's unbind leaves it
  EXPECT_EQ(ProtEvent::boundPanelEvent(), buffer.get());
  // The step is deleted while still bound. The bound pointer must turn null by itself, or the next
  // bridge call would use freed memory.
  buffer.reset();
  EXPECT_EQ(ProtEvent::boundPanelEvent(), nullptr);
  // With no step bound the bridge has to return quietly; the check is that this line is survived.
  ProtEvent::BoundEquationDone();
}

}  // namespace

// The display and analysis steps: Display, Analysis, Digital Filters, Replay, Sweep Label
// and Trace Buffer lines both ways, their panels where the line and the panel meet, and
// their runs against an oscilloscope whose controls record what they receive.
#include "acquisition/SeriesInternal.h"
#include "acquisition/TraceTable.h"
#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "protocol/ProtDisplay.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtocolForm.h"
#include "settings/Settings.h"
#include "trees/PulsTree.h"

#include <QtCore/QBuffer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Collects, in the order they happen, the toggles of the recording check boxes and the clears of
// trace table slot 0, so that a test can compare a whole run with one expected list. The fixture
// empties it while building, reads step lines through a real editor, and the tests then execute
// the resulting events against these controls or against replaced link functions.
QStringList gLog;
// Lines written through the program's log sink end up here. The sink is installed as a plain
// function, so its target has to live at namespace level.
QStringList gProtDisplayNotes;
void ProtDisplayCaptureLog(CoreProgram::LogKind, const QString& line) { gProtDisplayNotes << line; }

// Builds just enough of the program for display steps to run: an action pool, three dialogs whose
// object names equal keys of the function table, and a ProtEditor on top. Settings and link
// functions are process-wide, so they are copied here and put back after each test.
class Display : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = Settings::values();
    start(4);
  }
  // Rebuilds everything for a given number of shown traces; a test may call it again to leave the
  // default of four. The editor goes first because it was created with a pointer to the pool that
  // is replaced below.
  void start(int traces) {
    editor.reset();
    gLog.clear();
    gProtDisplayNotes.clear();
    CoreProgram::setLogSink(&ProtDisplayCaptureLog);
    // Has to be set before the editor builds its panels: their per-trace widgets and lists follow
    // this count and do not grow when the setting changes later.
    Settings::values().shownTraces = int16_t(traces);
    // The function table is read from memory: a heading line, then one indented key per line. A
    // control is matched by its object name, so a control added below needs its key here too.
    QByteArray table = ";FUNCTIONS, v3  test\n";
    for (const char* key : {"Oscilloscope_Wipe", "Oscilloscope_OverlSwp", "Oscilloscope_OverlSer",
                            "Oscilloscope_DispTrace", "Oscilloscope_DFilter", "Osci_SubtractLeakTraces",
                            "Osci_ShowLeakTraces", "Osci_SubtractZeroOffset", "OnlEdit_Wipe", "Control_TimerSet",
                            "TestPulse_PulseMode"})
      table += QByteArray("      ") + key + "\n";
    QBuffer buffer(&table);
    buffer.open(QIODevice::ReadOnly);
    actions.reset(new ActionPool);
    ASSERT_TRUE(actions->readFunctions(buffer));
    osci.reset(new QDialog);
    osci->setObjectName(QStringLiteral("Oscilloscope"));
    for (const char* name : {"Oscilloscope_OverlSwp", "Oscilloscope_OverlSer"}) {
      auto* box = new QCheckBox(osci.get());
      box->setObjectName(QString::fromLatin1(name));
      // Checked before the connection is made, so building leaves no log entry. Since toggled
      // fires only on a change, these two boxes log when a step switches them off, not when it
      // confirms that they are on.
      box->setChecked(true);
      QObject::connect(box, &QCheckBox::toggled, [name](bool on) { gLog << QStringLiteral("%1=%2").arg(name).arg(on); });
    }
    list = new ListBox(osci.get());
    list->setObjectName(QStringLiteral("Oscilloscope_DispTrace"));
    // With 16 traces the first buffer sits in row 16, so the list needs more rows than there are
    // traces.
    for (int i = 0; i < 24; ++i) list->addItem(QString::number(i));
    filter = new DragBox(osci.get());
    filter->setObjectName(QStringLiteral("Oscilloscope_DFilter"));
    filter->setDragFields(QStringLiteral("Hz"), DragBox::Engineering, 9, 6, 1, 0, 200000);
    actions->registerDialog(osci.get());
    osc.reset(new QDialog);
    osc->setObjectName(QStringLiteral("Osci"));
    // These boxes start unchecked, so here it is switching on that gets logged.
    for (const char* name : {"Osci_SubtractLeakTraces", "Osci_ShowLeakTraces", "Osci_SubtractZeroOffset"}) {
      auto* box = new QCheckBox(osc.get());
      box->setObjectName(QString::fromLatin1(name));
      QObject::connect(box, &QCheckBox::toggled, [name](bool on) { gLog << QStringLiteral("%1=%2").arg(name).arg(on); });
    }
    actions->registerDialog(osc.get());
    // The editor fills its lists once the Test Pulse window's pulse modes exist.
    testPulse.reset(new QDialog);
    testPulse->setObjectName(QStringLiteral("TestPulse"));
    auto* modes = new ListBox(testPulse.get());
    modes->setObjectName(QStringLiteral("TestPulse_PulseMode"));
    modes->addItems({QStringLiteral("Single"), QStringLiteral("Double")});
    actions->registerDialog(testPulse.get());
    savedLinks = TraceTable::links();
    TraceTable::InitModule();
    // Only slot 0 leaves an entry, so a pass over the whole table adds one line however many slots
    // it clears.
    TraceTable::links().clearTrace = [](int32_t slot) {
      if (slot == 0) gLog << QStringLiteral("clear table");
    };
    savedDisplay = ProtDisplayLinks();
    editor.reset(new ProtEditor(actions.get()));
    editor->initParameterPanels();
  }
  // The editor is destroyed while the links, the sink and the settings of the test are still in
  // place; only then are the global values put back.
  void TearDown() override {
    editor.reset();
    TraceTable::links() = savedLinks;
    ProtDisplayLinks() = savedDisplay;
    CoreProgram::setLogSink(nullptr);
    Settings::values() = saved;
  }
  template <class T = ProtEvent>
  std::unique_ptr<T> make(const QByteArray& line) {
    // Takes ownership of the event the editor returns. The cast is unchecked, so a caller that
    // names a type must pass a line of that kind.
    return std::unique_ptr<T>(static_cast<T*>(editor->eventFromLine(line)));
  }

  Settings::Values saved;
  std::unique_ptr<ActionPool> actions;
  std::unique_ptr<QDialog> osci, osc, testPulse;
  ListBox* list = nullptr;
  DragBox* filter = nullptr;
  TraceTable::Links savedLinks;
  ProtDisplayLink savedDisplay;
  std::unique_ptr<ProtEditor> editor;
};

// A line read and written back; null: written back as read.
struct Case {
  const char* line;
  const char* rendered;
};

}  // namespace

TEST_F(Display, LinesReadAndWriteBack) {
  // The altered rows show the reader's limits. Twelve binary digits 000000000011 come back as 3,
  // while 5000 is cut to 4095, the largest twelve-bit mask. Wipe-12 stays but Wipe-13 is dropped.
  // In a filter line an unreadable number gives 300 and ends the reading, so the 2: 500 after it
  // is lost, whereas an empty value also gives 300 but lets the reading go on. With four traces,
  // 0, 5 and B5 name no filter.
  const Case table[] = {
      {"Analysis: Assigned", "Analysis: Auto"},
      {"Analysis: Keep, Wipe-13", "Analysis: Keep"},
      {"Analysis: Off, Graph(Y)=000000000011,5", "Analysis: Off, Graph(Y)=3,5"},
      {"Analysis: Auto, Graph(Y)=5000,1", "Analysis: Auto, Graph(Y)=4095,1"},
      {"Analysis: Auto, Wipe-12, Graph(Y)=3,12", nullptr},
      {"Analysis: Off, Wipe All", nullptr},
      {"Analysis: \"IV\"", nullptr},
      {"#Analysis: Keep", nullptr},
      {"SetOsci: InfoON, Timer", "SetOsci:"},
      {"SetOsci: WipeOsci, WipeAnalysis", "SetOsci: WipeOsci"},
      {"SetOsci: Wipe, Timer, SeriesOFF, SweepsON, ZeroON, LeakSub, LeakOFF, Tr(Y)=0101", nullptr},
      {"Replay:", "Replay: Select Previous Series"},
      {"Replay", "Replay: Select Previous Series"},
      {"Replay: Nothing, Marked", "#Replay: Select Previous Series, Marked"},
      {"Replay: Replay Last Sweep, WipeAnalysis", "Replay: Replay Previous Sweep, WipeAnalysis"},
      {"Replay: Select Next, Marked", "Replay: Select Next Series"},
      {"Replay: Select Next Root", nullptr},
      {"Replay: Replay Next Sweep, Marked, WipeOsci, WipeAnalysis", nullptr},
      {"SweepLabel: UNDEFINED", nullptr},
      {"SweepLabel: selected \"Cell  1\"", "SweepLabel: selected \"Cell 1\""},
      {"TraceBuffer: Trace-2 multiply by Buffer-3", "TraceBuffer: Buffer-1"},
      {"TraceBuffer: Trace-1 add Buffer-1", "TraceBuffer: Buffer-1"},
      {"TraceBuffer: Buffer-2, clear, Osci", nullptr},
      {"TraceBuffer: Buffer-1, equation=UNDEFINED", "TraceBuffer: Buffer-1, equation="},
      {"TraceBuffer: Trace-3 add to Buffer-2, clear, Replace-2, Osci, Analysis", nullptr},
      {"TraceBuffer: SBuffer-2 accumulate in Buffer-1", nullptr},
      {"TraceBuffer: Trace-1 add to Buffer-1, scale(T)=2.00, 500m", nullptr},
      {"TraceBuffer: Buffer-1, Replace-9", "TraceBuffer: Buffer-1"},
      // Commas inside the quoted equation stay in it.
      {"TraceBuffer: Buffer-4, equation=\"max(y, 0)\"", nullptr},
      // Without a factor the scale operation is not taken: the trace is not multiplied by 0.
      {"TraceBuffer: Buffer-1, scale(T)=abc", "TraceBuffer: Buffer-1"},
      {"DigFilter: 1: abc, 2: 500", "DigFilter: 1: 300"},
      {"DigFilter: 1:, 2: 500", "DigFilter: 1: 300, 2: 500"},
      {"DigFilter: 2: 1 k", "DigFilter: 2: 1.00 k"},
      {"DigFilter: 1: 300, 2: 1.00 k, B1: 50.0", nullptr},
      {"DigFilter: 0: 100", "DigFilter:"},
      {"DigFilter: B5: 100", "DigFilter:"},
      {"DigFilter: 5: 100", "DigFilter:"},
  };
  for (const Case& c : table) {
    auto e = make(c.line);
    ASSERT_TRUE(e) << c.line;
    EXPECT_EQ(e->text(), QByteArray(c.rendered ? c.rendered : c.line)) << c.line;
    // A copy must match in its parameters as well as its text, because the text leaves out values
    // that are at rest.
    std::unique_ptr<ProtEvent> copy(e->clone());
    EXPECT_EQ(copy->text(), e->text()) << c.line;
    EXPECT_EQ(copy->params, e->params) << c.line;
  }
  // None of the corrections in the table may write a notebook line.
  EXPECT_TRUE(gProtDisplayNotes.isEmpty()) << gProtDisplayNotes.join('\n').toStdString();
}

// Checks values that the written-back text does not reveal, such as a field that was read although
// the option it belongs to stayed off.
TEST_F(Display, ParametersOfTheLines) {
  auto equation = make("TraceBuffer: Buffer-4, equation=\"max(y, 0)\"");
  EXPECT_EQ(equation->param("bufferEquation").toByteArray(), QByteArray("max(y, 0)"));
  EXPECT_EQ(equation->param("bufferOperation2").toByteArray(), QByteArray("equation"));
  auto scale = make("TraceBuffer: Buffer-1, scale(T)=abc");
  EXPECT_EQ(scale->param("bufferOperation2").toByteArray(), QByteArray("no operation"));
  // The empty offset ends the reading: the factor 2 is kept, but the Osci after it is no longer
  // seen, so the display update stays off.
  auto offsetMissing = make("TraceBuffer: Buffer-1, scale(B)=2, , Osci");
  EXPECT_EQ(offsetMissing->param("bufferOperation2").toByteArray(), QByteArray("scale buffer"));
  EXPECT_EQ(offsetMissing->param("bufferScaleFactor").toDouble(), 2.0);
  EXPECT_FALSE(offsetMissing->param("bufferUpdateDisplay").toBool());
  // The x is no graph field, so positioning stays off, yet the 7 behind it is still stored as the
  // second window.
  auto window2 = make("Analysis: Keep, Wipe All, x, 7");
  EXPECT_FALSE(window2->param("analysisSetGraphPos").toBool());
  EXPECT_EQ(window2->param("analysisGraphWin2").toInt(), 7);
  auto replay = make("Replay: Nothing, Marked");
  EXPECT_TRUE(replay->skipped);
  EXPECT_TRUE(replay->param("replayMarkedOnly").toBool());
}

// A mask that does not fit the shown traces would switch trace display on with nothing
// shown: trace display stays off and the load says why.
TEST_F(Display, ATraceMaskOfAnotherLengthLeavesTraceDisplayOff) {
  // Three digits against four shown traces.
  auto e = make("SetOsci: Tr(Y)=101");
  EXPECT_EQ(e->text(), QByteArray("SetOsci:"));
  EXPECT_FALSE(e->param("osciShowTraces").toBool());
  ASSERT_EQ(editor->loadErrors.size(), 1);
  EXPECT_TRUE(editor->loadErrors.first().contains(QStringLiteral("4 shown traces")));
  // The rightmost digit belongs to trace 1, so 0101 shows traces 1 and 3.
  auto fits = make("SetOsci: Tr(Y)=0101");
  EXPECT_TRUE(fits->param("osciTr_1").toBool());
  EXPECT_FALSE(fits->param("osciTr_2").toBool());
  EXPECT_TRUE(fits->param("osciTr_3").toBool());
  // Still the one error from the first line; a mask that fits adds none.
  EXPECT_EQ(editor->loadErrors.size(), 1);
}

TEST_F(Display, DisplayRunPushesThreeStatesAndClearsTheTraceTable) {
  // Static, so the lambda can reach it without a capture; cleared because it would outlive a
  // repeated run of the test.
  static QList<QPair<int, bool>> shown;
  shown.clear();
  ProtDisplayLinks().setTraceShown = [](int slot, bool on) { shown << qMakePair(slot, on); };
  auto e = make("SetOsci: Wipe, SweepsOFF, ZeroON, LeakSub, Tr(Y)=0011");
  ASSERT_TRUE(e->execute());
  // The order counts: the table is cleared once after the zero offset changes and once after leak
  // subtraction changes. The series overlay is not named in the line, and the box for showing leak
  // traces already has its state, so neither appears.
  EXPECT_EQ(gLog, (QStringList{"Oscilloscope_OverlSwp=0",
                               "Osci_SubtractZeroOffset=1", "clear table", "Osci_SubtractLeakTraces=1",
                               "clear table"}));
  // Slots count from 0, so the digits 0011, read from the right, switch slots 0 and 1 on and 2 and
  // 3 off.
  EXPECT_EQ(shown, (QList<QPair<int, bool>>{{0, true}, {1, true}, {2, false}, {3, false}}));
  e->setSkip(true);
  gLog.clear();
  // A skipped step reports false and touches no control.
  EXPECT_FALSE(e->execute());
  EXPECT_TRUE(gLog.isEmpty());
}

TEST_F(Display, AnalysisRunHandsUsageFiveOnAsFour) {
  QList<QList<QVariant>> seen;
  QObject::connect(editor.get(), &ProtEditor::sigOnlEvent,
                   [&](const QByteArray& m, int usage, int wipe, bool place, ushort w1, ushort w2) {
                     seen << QList<QVariant>{m, usage, wipe, place, int(w1), int(w2)};
                   });
  ASSERT_TRUE(make("Analysis: Off, Wipe-2, Graph(Y)=3,5")->execute());
  ASSERT_TRUE(make("Analysis: \"IV\"")->execute());
  ASSERT_EQ(seen.size(), 2);
  // Off arrives as usage 4 with no method name. Wipe-2 arrives as 3, since 0 means no wipe, as the
  // second event shows.
  EXPECT_EQ(seen[0], (QList<QVariant>{QByteArray(), 4, 3, true, 3, 5}));
  EXPECT_EQ(seen[1], (QList<QVariant>{QByteArray("IV"), 1, 0, false, 0, 0}));
}

TEST_F(Display, ReplayRunNeedsACurrentNodeOfItsLevel) {
  const TreeNode savedSweep = PulsTree::currentSweep, savedSeries = PulsTree::currentSeries;
  // Only the address of this variable is used, to recognise the node that the signal carries.
  int sweepNode = 0;
  PulsTree::currentSeries = nullptr;
  PulsTree::currentSweep = &sweepNode;
  QList<QList<QVariant>> seen;
  QObject::connect(editor.get(), &ProtEditor::sigReplayEvent,
                   [&](void* node, const QByteArray& what, bool marked, bool replay, bool wo, bool wa) {
                     seen << QList<QVariant>{node == &sweepNode, what, marked, replay, wo, wa};
                   });
  // There is no current series, so the run fails and emits nothing; the count of one signal below
  // depends on that.
  EXPECT_FALSE(make("Replay: Select Previous Series")->execute());
  EXPECT_TRUE(make("Replay: Replay Next Sweep, Marked, WipeAnalysis")->execute());
  // Restored before the ASSERT, which would leave the function on failure and keep a pointer to a
  // local variable in the global.
  PulsTree::currentSweep = savedSweep;
  PulsTree::currentSeries = savedSeries;
  ASSERT_EQ(seen.size(), 1);
  // The action text is split up: the direction arrives as "Next" and the replay flag separately as
  // true.
  EXPECT_EQ(seen[0], (QList<QVariant>{true, QByteArray("Next"), true, true, false, true}));
}

TEST_F(Display, SweepLabelGoesToTheNextOrTheSelectedSweep) {
  // A reference to the series module's own buffer, which the step fills for the next sweep; it
  // holds at most 31 bytes of label.
  auto& pending = SeriesSetup::detail::C().pendingSweepLabel;
  const QByteArray label(40, 'x');
  auto next = make("SweepLabel: \"" + label + "\"");
  ASSERT_TRUE(next->execute());
  EXPECT_EQ(QByteArray(pending), label.left(31));
  // A cut never splits a character: 30 bytes and a two-byte character do not fit in 31.
  auto wide = make("SweepLabel: \"" + QByteArray(30, 'a') + "\xc3\xa9" + "\"");
  ASSERT_TRUE(wide->execute());
  EXPECT_EQ(QByteArray(pending), QByteArray(30, 'a'));
  // Empties the shared buffer so that the label does not carry over into later tests.
  pending[0] = 0;

  EXPECT_FALSE(make("SweepLabel: UNDEFINED")->execute());
  const TreeNode saved = PulsTree::currentSweep;
  Puls::SweepRec rec;
  // Starts with an empty label, so the text found afterwards can only come from the step.
  std::memset(&rec, 0, sizeof rec);
  QList<void*> synced;
  QObject::connect(editor.get(), &ProtEditor::sigSyncNode, [&](void* n) { synced << n; });
  PulsTree::currentSweep = nullptr;
  EXPECT_FALSE(make("SweepLabel: selected \"Cell1\"")->execute());
  PulsTree::currentSweep = &rec;
  EXPECT_TRUE(make("SweepLabel: selected \"Cell1\"")->execute());
  PulsTree::currentSweep = saved;
  EXPECT_STREQ(rec.Label, "Cell1");
  // Exactly one sync, for the labelled record; the run without a current sweep must not announce
  // anything.
  EXPECT_EQ(synced, QList<void*>{&rec});
}

TEST_F(Display, TraceBufferRunFindsItsListEntries) {
  // Holds the arguments the test compares; the lambda below leaves the others unnamed.
  struct Call {
    int source, target, operation, replace, mode;
    bool onBuffer;
    QByteArray equation;
  };
  static QList<Call> calls;
  calls.clear();
  ProtDisplayLinks().traceBufferEvent = [](double, double, const QByteArray& eq, int s, int t, int o, int r,
                                           bool onBuffer, int mode, bool, bool, bool) {
    calls << Call{s, t, o, r, mode, onBuffer, eq};
    return true;
  };
  EXPECT_TRUE(make("TraceBuffer: SBuffer-3 add to Buffer-2, Replace-1, equation=\"y*2\"")->execute());
  auto capital = make("TraceBuffer: Trace-2 subtract from Buffer-4");
  // Set directly on the event to try a spelling the run does not match: the capital letter makes
  // it count as no operation, so the mode is 0 and not 2.
  capital->setParam("bufferOperation2", QByteArray("Equation"));
  EXPECT_TRUE(capital->execute());
  auto scaled = make("TraceBuffer: Buffer-1, scale(B)=2, 1");
  EXPECT_TRUE(scaled->execute());
  // Entries the panel lists do not hold.
  for (const char* bad : {"Trace-9", "SBuffer-5"}) {
    auto e = make("TraceBuffer: Buffer-1");
    // Set past the line reader, which can replace what it does not know with defaults, so that the
    // lookup in the run itself has to refuse the entry.
    e->setParam("bufferSource", QByteArray(bad));
    EXPECT_FALSE(e->execute()) << bad;
  }
  auto badOperation = make("TraceBuffer: Buffer-1");
  badOperation->setParam("bufferOperation", QByteArray("multiply"));
  EXPECT_FALSE(badOperation->execute());
  // Only the three accepted steps reached the link; the refused ones stopped before it.
  ASSERT_EQ(calls.size(), 3);
  // Source list: four traces, a separator, then the buffers.
  EXPECT_EQ(calls[0].source, 7);
  EXPECT_EQ(calls[0].target, 1);
  EXPECT_EQ(calls[0].operation, 1);
  EXPECT_EQ(calls[0].replace, 1);
  // Modes as handed on: 2 for an equation, 1 for scaling and 0 for none. Whether scaling applies
  // to the buffer, as in scale(B), travels in the separate flag.
  EXPECT_EQ(calls[0].mode, 2);
  EXPECT_EQ(calls[0].equation, QByteArray("y*2"));
  EXPECT_EQ(calls[1].source, 1);
  EXPECT_EQ(calls[1].mode, 0);
  EXPECT_EQ(calls[2].mode, 1);
  EXPECT_TRUE(calls[2].onBuffer);
}

TEST_F(Display, BufferSourceFromThePanelKeepsItsPrefix) {
  auto e = make("TraceBuffer: Trace-1 add to Buffer-1");
  e->openPanel();
  ProtocolForm& f = *editor->form();
  f.bufferSource->setCurrentText(QStringLiteral("Buffer-3"));
  // The panel list shows Buffer-3, while the parameter and the line carry SBuffer-3; the binding
  // has to translate both ways.
  EXPECT_EQ(e->param("bufferSource").toByteArray(), QByteArray("SBuffer-3"));
  EXPECT_EQ(e->text(), QByteArray("TraceBuffer: SBuffer-3 add to Buffer-1"));
  // Once unbound, the panel no longer writes to the event. The change to Trace-2 is therefore not
  // stored, and reopening must bring Buffer-3 back from the parameter.
  e->unbindPanel();
  f.bufferSource->setCurrentText(QStringLiteral("Trace-2"));
  e->openPanel();
  EXPECT_EQ(f.bufferSource->currentText(), QStringLiteral("Buffer-3"));
  e->unbindPanel();
}

TEST_F(Display, DigitalFiltersSetBandwidthsAndShowTheSelectedOne) {
  start(16);
  auto e = make("DigFilter: 2: 500, 3: 0, B1: 50");
  ASSERT_TRUE(e);
  // Makes sure the run itself meets a 0, whatever the reader made of it.
  e->setParam("digFilter_3", 0.0);
  // A recognisable old value, to prove that the refused filter leaves the setting alone.
  Settings::values().digBandwidth[3] = 1234;
  list->setCurrentIndex(16);  // the row of buffer 1: bandwidth 17
  ASSERT_TRUE(e->execute());
  EXPECT_EQ(Settings::values().digBandwidth[2], 500.0);
  EXPECT_EQ(Settings::values().digBandwidth[17], 50.0);
  // A corner of 0 Hz is refused with a notebook line; the others apply.
  EXPECT_EQ(Settings::values().digBandwidth[3], 1234.0);
  EXPECT_EQ(gProtDisplayNotes.size(), 1);
  EXPECT_DOUBLE_EQ(filter->value(), 50.0);
  // Rows count from 0 and bandwidths from 1, so row 1 shows filter 2, which is 500.
  list->setCurrentIndex(1);
  ASSERT_TRUE(e->execute());
  EXPECT_DOUBLE_EQ(filter->value(), 500.0);

  // Without the oscilloscope's trace list the step does nothing.
  ActionPool bare;
  ProtEditor other(&bare);
  std::unique_ptr<ProtEvent> lone(other.eventFromLine("DigFilter: 1: 100"));
  EXPECT_FALSE(lone->execute());
}

// The shown-trace setting grew after the panel was built: the step covers the traces that
// have widgets.
TEST_F(Display, DigitalFiltersStayWithinThePanelLists) {
  // Changed after the panels were built for four traces, so setting and widgets now disagree;
  // filter 6 is dropped because it has no widget.
  Settings::values().shownTraces = 8;
  auto e = make("DigFilter: 4: 100, 6: 200");
  EXPECT_EQ(static_cast<ProtDigFilter*>(e.get())->traceCount, 4);
  EXPECT_EQ(e->text(), QByteArray("DigFilter: 4: 100"));
  // Binding and unbinding must also stay within the four existing widgets.
  e->openPanel();
  e->unbindPanel();
}

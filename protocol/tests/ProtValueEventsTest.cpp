// The value steps: Set Value, Write Icon Value and Show Dialog lines both ways, the runs of
// Set Value and Write Icon Value against the registers and a window's controls, the equation
// editor's road back to the step that opened it, and the Show Dialog run that comes back to
// the GUI thread.
#include "cmake/QtTestWait.h"
#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/Alert.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/MultiCheck.h"
#include "app/ParserDialog.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtValueEvents.h"
#include "protocol/ProtocolForm.h"
#include "protocol/ProtocolModel.h"
#include "settings/Settings.h"

#include <QtCore/QBuffer>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// Log lines written since the list was last cleared. It is a global because the log sink is a
// plain function with no object to store into.
QStringList gProtValueEventsNotes;
void ProtValueEventsCaptureLog(CoreProgram::LogKind, const QString& line) { gProtValueEventsNotes << line; }

// What the replaced display hooks were told. The index counts from 0, so Value-3 appears as 2.
QList<int> gShownRegisters;
int gUserRefreshes = 0;

// A program with an Amplifier window holding one control of each kind a value step reads
// or writes.
class Values : public ::testing::Test {
 protected:
  // Process-wide state is saved before it is changed, the windows and their controls come next,
  // and the editor is built last. A new control needs its key in the function table and its object
  // name set before its window is registered.
  void SetUp() override {
    gProtValueEventsNotes.clear();
    gShownRegisters.clear();
    gUserRefreshes = 0;
    CoreProgram::setLogSink(&ProtValueEventsCaptureLog);
    // Settings and display hooks are shared by the whole process, so they are copied here and put
    // back in TearDown. Without that the limits and lambdas below would leak into later tests.
    saved = Settings::values();
    savedDisplay = ProtValueDisplays();
    ProtValueDisplays().showValueRegister = [](int index) { gShownRegisters << index; };
    ProtValueDisplays().showUserValues = [] { ++gUserRefreshes; };
    // These two limits decide which sources a run accepts: Value-8 can be read but Value-9 cannot,
    // and Analysis-4 is the last online result.
    Settings::values().shownListValues = 8;
    Settings::values().onlineResults = 4;
    // A small function table in memory: a header line, then one indented key for each control. The
    // keys equal the object names given below, which is how the pool and a line's "Amplifier
    // Delay" find the widget.
    QByteArray table = ";FUNCTIONS, v3  test\n";
    for (const char* key : {"Amplifier_Switch", "Amplifier_Bits", "Amplifier_Mode", "Amplifier_Gain",
                            "Amplifier_Info", "Amplifier_Name", "Amplifier_CSlow", "Amplifier_Delay",
                            "TestPulse_PulseMode"})
      table += QByteArray("      ") + key + "\n";
    // QBuffer works on the byte array it is given and does not copy it, so the table has to
    // outlive the reading.
    QBuffer buffer(&table);
    buffer.open(QIODevice::ReadOnly);
    ASSERT_TRUE(actions.readFunctions(buffer));
    amplifier.setObjectName(QStringLiteral("Amplifier"));
    sw = new QCheckBox(&amplifier);
    sw->setObjectName(QStringLiteral("Amplifier_Switch"));
    bits = new MultiCheck(&amplifier);
    bits->setObjectName(QStringLiteral("Amplifier_Bits"));
    mode = new ListBox(&amplifier);
    mode->setObjectName(QStringLiteral("Amplifier_Mode"));
    // Six entries, positions 0 to 5, so that the copy of 4 in the run test lands on a valid
    // position.
    mode->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                    QStringLiteral("e"), QStringLiteral("f")});
    gain = new DragBox(&amplifier);
    gain->setObjectName(QStringLiteral("Amplifier_Gain"));
    gain->setDragFields(QString(), DragBox::Engineering, 9, 6, 1e-3, 0, 1e6);
    info = new QLabel(&amplifier);
    info->setObjectName(QStringLiteral("Amplifier_Info"));
    name = new QLineEdit(&amplifier);
    name->setObjectName(QStringLiteral("Amplifier_Name"));
    (new DragBox(&amplifier))->setObjectName(QStringLiteral("Amplifier_CSlow"));
    delay = new DragBox(&amplifier);
    delay->setObjectName(QStringLiteral("Amplifier_Delay"));
    // Unlike the gain box, this one has a unit and takes negative values, so it can serve as a
    // copy target for signed numbers.
    delay->setDragFields(QStringLiteral("s"), DragBox::Engineering, 9, 6, 1e-3, -1e6, 1e6);
    actions.registerDialog(&amplifier);
    // The editor fills its lists once the Test Pulse window's pulse modes exist.
    testPulse.setObjectName(QStringLiteral("TestPulse"));
    auto* modes = new ListBox(&testPulse);
    modes->setObjectName(QStringLiteral("TestPulse_PulseMode"));
    modes->addItems({QStringLiteral("Single"), QStringLiteral("Double")});
    actions.registerDialog(&testPulse);
    editor.reset(new ProtEditor(&actions));
    editor->initParameterPanels();
  }
  // The editor is destroyed while the pool and both windows are still alive; only then is the
  // shared state put back. The log sink is cleared last, so lines logged during the teardown still
  // have somewhere to go.
  void TearDown() override {
    editor.reset();
    Settings::values() = saved;
    ProtValueDisplays() = savedDisplay;
    CoreProgram::setLogSink(nullptr);
  }
  // The cast to T is not checked, so T must match the kind of the line: make<ProtSetValue> is only
  // for "Value:" lines. The caller owns the step.
  template <class T = ProtEvent>
  std::unique_ptr<T> make(const QByteArray& line) {
    return std::unique_ptr<T>(static_cast<T*>(editor->eventFromLine(line)));
  }
  // Registers are numbered from 1 in the lines and from 0 in the array, so Value-3 is value[2].
  // The reference lets a test set a register as well as read it.
  static double& reg(int n) { return Settings::values().value[n - 1]; }

  Settings::Values saved;
  ProtValueDisplay savedDisplay;
  ActionPool actions;
  QDialog amplifier;
  QDialog testPulse;
  // The dialog is the parent of these controls and deletes them; the pointers are only for
  // reaching them from the tests.
  QCheckBox* sw = nullptr;
  MultiCheck* bits = nullptr;
  ListBox* mode = nullptr;
  DragBox* gain = nullptr;
  DragBox* delay = nullptr;
  QLabel* info = nullptr;
  QLineEdit* name = nullptr;
  std::unique_ptr<ProtEditor> editor;
};

// Answers every message box that opens with the given reply, keeping its text.
class Answer {
 public:
  // A run that opens a message box blocks in execute(), so the answer has to come from a timer
  // that fires in the box's own event loop. The object must therefore exist before the run starts.
  Answer(const char* button, const char* typed = nullptr) {
    if (!Alert::Instance()) {
      Alert::Create();
      m_own = true;
    }
    QObject::connect(&m_timer, &QTimer::timeout, [this, button, typed] {
      for (QMessageBox* box : Alert::openBoxes()) {
        texts << box->text();
        // The number of log lines already written when the box is seen, which tells whether the
        // notebook or the box came first.
        notesSeen << gProtValueEventsNotes.size();
        // The text goes in before the button is pressed, since the click closes the box. With
        // Cancel this also shows that typed text is dropped.
        if (typed)
          if (auto* e = box->findChild<QLineEdit*>()) e->setText(QString::fromLatin1(typed));
        for (QAbstractButton* b : box->buttons())
          if (b->text().trimmed() == QLatin1String(button)) b->click();
      }
    });
    m_timer.start(20);
  }
  // The timer stops before Alert is destroyed, so no tick can ask for its open boxes afterwards.
  // An Alert that existed before is left in place.
  ~Answer() {
    m_timer.stop();
    if (m_own) Alert::Destroy();
  }
  QStringList texts;
  QList<int> notesSeen;

 private:
  QTimer m_timer;
  bool m_own = false;
};

}  // namespace

// ---------------------------------------------------------------- Set Value lines

TEST_F(Values, SetValueLinesReadAndWriteBack) {
  // Codes 0 to 5 take a plain number (=, INC, DEC, MUL, DIV, MOD), 6 takes no source, 27 is an
  // equation, 28 a typed number and 29 an unreadable source. Between them each source has five
  // codes in the order =, INC, DEC, MUL, DIV, starting at 7 for a control, 12 for a parameter, 17
  // for a register and 22 for a result. DIV Analysis-3 is 22 + 4 = 26, and DEC Temp is 12 + 2 =
  // 14.
  const struct {
    const char* line;
    const char* rendered;  // null: written back as read
    int code;
  } table[] = {
      {"Value: Value-1 = 0.0", "Value: Value-1 = 0.00", 0},
      {"Value: User_3 = 1", "Value: User-3 = 1.00", 0},
      {"Value: Value-1 copy to UNDEFINED", "Value: Value-1 copy to Undefined", 6},
      {"Value: Value-2 = Input, title=\"Value\"", nullptr, 28},
      {"Value: Value-2 = Input, title=\"Typed number\", copy to \"Amplifier Delay\"", nullptr, 28},
      {"Value: Value-2 INC 1.00", nullptr, 1},
      {"Value: Value-5 MOD 3.00", nullptr, 5},
      {"Value: Value-3 = C-slow", nullptr, 12},
      {"Value: Value-3 DEC Temp", "Value: Value-3 DEC Temperature", 14},
      {"Value: Value-1 MUL Value-2", nullptr, 20},
      {"Value: Value-4 DIV Analysis-3", nullptr, 26},
      {"Value: Value-1 = \"Amplifier CSlow\"", nullptr, 7},
      {"Value: Value-1 = \"Amplifier_CSlow\"", "Value: Value-1 = \"Amplifier CSlow\"", 7},
      {"Value: Value-1 = 2*3", nullptr, 27},
      {"Value: Value-1 = 2 * 3", nullptr, 27},
      {"Value: Value-1 = Value-2 + 1", nullptr, 27},
      {"Value: Value-1 = max(1, 2)", nullptr, 27},
      {"Value: Value-1 = 2*3, copy to \"Amplifier Delay\"", nullptr, 27},
      {"Value: Value-1 = 2*3:4", nullptr, 27},
      {"Value: Value-1 = 5.00, copy to \"Amplifier Delay\"", nullptr, 0},
      {"Value: Value-1 = 5.00, multiply to Undefined", nullptr, 0},
      {"Value: Value-3 add to \"Amplifier Delay\"", nullptr, 6},
      {"Value: Value-3 keep", nullptr, 6},
      {"#Value: Value-1 = 0.00", nullptr, 0},
      {"Value: Value-1 = BatchCommValue", nullptr, 29},
  };
  for (const auto& c : table) {
    auto e = make(c.line);
    ASSERT_TRUE(e) << c.line;
    EXPECT_EQ(e->type, evSetValue);
    EXPECT_EQ(e->text(), QByteArray(c.rendered ? c.rendered : c.line)) << c.line;
    EXPECT_EQ(e->param("valueOperation1").toInt(), c.code) << c.line;
    // Only the unreadable source marks the step, and it still writes its line back unchanged, so
    // no text is lost.
    EXPECT_EQ(e->unsupported, c.code == 29) << c.line;
  }
  // The equation ends where ", copy to" begins, not at the first comma: max(1, 2) in the table
  // keeps its own comma.
  auto eq = make("Value: Value-1 = 2*3, copy to \"Amplifier Delay\"");
  EXPECT_EQ(eq->param("valueSourceEq").toByteArray(), QByteArray("2*3"));
  EXPECT_EQ(eq->param("valueItem").toByteArray(), QByteArray("Amplifier Delay"));
  auto input = make("Value: Value-2 = Input, title=\"Typed number\", copy to \"Amplifier Delay\"");
  EXPECT_EQ(input->param("valueSourceInput").toByteArray(), QByteArray("Typed number"));
  // 1 is the code of "copy to"; without a target operation the second half of the line would be
  // dropped on rendering.
  EXPECT_EQ(input->param("valueOperation2").toInt(), 1);
  // An older one-letter window reference is converted, and the copy after it is still read.
  auto legacy = make("Value: Value-1 = \"EDelay\", copy to \"Amplifier Delay\"");
  // The letter E stands for the Amplifier window here, and the two parts are joined with neither a
  // space nor an underscore.
  EXPECT_EQ(legacy->param("valueSourceItem").toByteArray(), QByteArray("AmplifierDelay"));
  EXPECT_EQ(legacy->param("valueOperation2").toInt(), 1);
  EXPECT_FALSE(legacy->unsupported);
  // A quoted control whose name holds a parameter keyword or "Input" stays a control.
  for (const char* line : {"Value: Value-1 = \"Temp Probe\"", "Value: Value-1 = \"Input Gain\""}) {
    auto item = make(line);
    EXPECT_EQ(item->param("valueOperation1").toInt(), 7) << line;
    EXPECT_FALSE(item->param("valueSourceItem").toByteArray().isEmpty()) << line;
    EXPECT_FALSE(item->unsupported) << line;
  }
}

TEST_F(Values, UnreadableSetValueLinesStayAnnotations) {
  // The MOD lines fail because MOD exists only with a plain number, as code 5. The others lack a
  // part, name an unknown target or operation, leave a quote open, or carry text after a complete
  // line.
  const char* const lines[] = {
      "Value:",
      "Value: Value-1",
      "Value: Foo = 3",
      "Value: Value-1 frob 3",
      "Value: Value-1 =",
      "Value: Value-1 MOD C-slow",
      "Value: Value-1 MOD Value-2",
      "Value: Value-1 MOD Analysis-1",
      "Value: Value-1 MOD \"Amplifier Delay\"",
      "Value: Value-1 MOD UNDEFINED",
      "Value: Value-1 INC 2 * 3",
      "Value: Value-1 DEC Input",
      "Value: Value-1 = \"Amplifier Delay",
      "Value: Value-1 = 5, copy from \"Amplifier Delay\"",
      "Value: Value-1 = 5, copy to Nowhere",
      "Value: Value-1 = \"Amplifier Delay\" and more",
      "Value: Value-1 keep going",
      "Value: Value-1 copy \"Amplifier Delay\"",
      "Value: Value-1 = BatchCommValue",
  };
  QList<QByteArray> protocol;
  for (const char* line : lines) {
    // A single step read from such a line stays a Set Value step with its mark set. It becomes an
    // annotation only when a whole protocol is read into the pool.
    EXPECT_TRUE(make(line)->unsupported) << line;
    protocol << line;
  }
  // Read into the pool, each becomes an annotation that keeps the line's own text.
  ASSERT_TRUE(editor->addProtocol("values", protocol));
  ProtocolModel* model = editor->protocolModel();
  // A new protocol is added at the end, so the last top-level row is the one just read.
  const QModelIndex top = model->index(model->rowCount() - 1, 0);
  ASSERT_EQ(model->rowCount(top), int(std::size(lines)));
  for (int r = 0; r < model->rowCount(top); ++r) {
    ProtEvent* e = model->eventAt(model->index(r, 0, top));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type, evAnnotation) << lines[r];
    // Only the end is compared, because an annotation puts its own text in front of the line it
    // keeps.
    EXPECT_TRUE(e->text().endsWith(lines[r])) << e->text().constData();
  }
}

// ---------------------------------------------------------------- Set Value run

TEST_F(Values, SetValueOperationsOnRegisters) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each row starts Value-3 at before and expects after. MOD keeps the sign of the register, so -7
  // MOD 3 gives -1 and not 2, and MOD 0 gives NaN. "2m" is 2e-3. An equation that cannot be worked
  // out, such as "2 * 3 + Value", stores 0 and the step still succeeds.
  const struct {
    const char* line;
    double before;
    double after;  // NaN: NaN expected
  } table[] = {
      {"Value: Value-3 INC 2", 5, 7},   {"Value: Value-3 DEC 2", 5, 3},  {"Value: Value-3 MUL 2", 5, 10},
      {"Value: Value-3 DIV 2", 5, 2.5}, {"Value: Value-3 = 2m", 5, 2e-3}, {"Value: Value-3 MOD 0", 7, nan},
      {"Value: Value-3 MOD 3", nan, nan}, {"Value: Value-3 MOD 3", 7, 1}, {"Value: Value-3 MOD 3", -7, -1},
      {"Value: Value-3 keep", 5, 5},    {"Value: Value-3 INC Value-2", 5, 9},
      {"Value: Value-3 = 2 * 3 + Value", 5, 0}, {"Value: Value-3 = 2 * (3 + 1)", 5, 8},
      {"Value: Value-3 = BatchCommValue", 5, 0},
  };
  for (const auto& c : table) {
    // Value-2 is the operand of the register row, 5 + 4 = 9. Both registers are set again for each
    // row because every run changes Value-3.
    reg(2) = 4;
    reg(3) = c.before;
    gShownRegisters.clear();
    auto e = make(c.line);
    EXPECT_TRUE(e->execute()) << c.line;
    // NaN is not equal to itself, so it needs its own test; a comparison would fail even for the
    // right result.
    if (std::isnan(c.after)) {
      EXPECT_TRUE(std::isnan(reg(3))) << c.line;
    } else {
      EXPECT_DOUBLE_EQ(reg(3), c.after) << c.line;
    }
    // Every stored register is shown again, except when nothing was to be done.
    EXPECT_EQ(gShownRegisters, QByteArray(c.line).contains("keep") ? QList<int>() : QList<int>{2}) << c.line;
  }
}

// A source that cannot be read must be found out before the target is written: in every refused
// row Value-1 still holds its 5.
TEST_F(Values, SetValueRefusesBeforeStoring) {
  editor->hooks.monitorValue = [](int kind, double* v) {
    if (kind != 3) return false;
    *v = 22e-12;
    return true;
  };
  // Result n is 100 + n, so INC Analysis-2 gives 5 + 102 = 107. Analysis-5 is refused by the limit
  // although this hook would answer it.
  editor->hooks.analysisResult = [](int n) { return 100.0 + n; };
  name->setText(QStringLiteral("not a number"));
  const struct {
    const char* line;
    bool result;
    double after;
  } table[] = {
      {"Value: Value-1 = Value-9", false, 5},        // above the shown registers
      {"Value: Value-1 = Value-8", true, 0},
      {"Value: Value-1 = \"Amplifier Name\"", false, 5},
      {"Value: Value-1 = \"Amplifier Missing\"", false, 5},
      {"Value: Value-1 = C-slow", true, 22e-12},
      {"Value: Value-1 = C-fast", false, 5},
      {"Value: Value-1 INC Analysis-2", true, 107},
      {"Value: Value-1 = Analysis-5", false, 5},      // above the online results
      {"#Value: Value-1 = 3", false, 5},
  };
  for (const auto& c : table) {
    reg(1) = 5;
    // Value-8 holds 0, which differs from the 5 in Value-1, so the accepted row shows that the
    // register really was copied.
    reg(8) = 0;
    EXPECT_EQ(make(c.line)->execute(), c.result) << c.line;
    EXPECT_DOUBLE_EQ(reg(1), c.after) << c.line;
  }
  // A label's number keeps its prefix letter and loses its unit.
  info->setText(QStringLiteral("5.0 mV"));
  EXPECT_TRUE(make("Value: Value-1 = \"Amplifier Info\"")->execute());
  // "5.0 mV" is read as 5 with the prefix m, so 5e-3; losing the prefix with the unit would give
  // 5.
  EXPECT_DOUBLE_EQ(reg(1), 5e-3);

  // Targets outside the 32 registers and 10 user values: nothing read, nothing written.
  const Settings::Values before = Settings::values();
  // setParam puts the target into the step directly, past the line reader, so the range check of
  // the run itself is tested. Value-33 and User-11 are one past the end, and 0 is one before the
  // start.
  for (const char* target : {"Value-33", "Value-0", "User-11", "User-0", "Value-x", "User-1a"}) {
    auto e = make("Value: Value-1 = 3");
    e->setParam("valueTarget", QByteArray(target));
    EXPECT_FALSE(e->execute()) << target;
  }
  // A comparison of the bytes covers all registers at once and would also hold for a register that
  // contains NaN.
  EXPECT_EQ(std::memcmp(before.value, Settings::values().value, sizeof before.value), 0);
  for (int k = 0; k < Settings::kUserParams; ++k)
    EXPECT_EQ(Settings::values().userParams[k].Value, before.userParams[k].Value);

  // A user value is stored and its display refreshed.
  Settings::values().userParams[9].Value = 1;
  EXPECT_TRUE(make("Value: User-10 MUL 4")->execute());
  EXPECT_EQ(Settings::values().userParams[9].Value, 4);
  EXPECT_EQ(gUserRefreshes, 1);
}

TEST_F(Values, SetValueAsksForANumber) {
  reg(4) = 1.5;
  {
    // Cancel leaves the register at 1.5 although 9 was typed, and the step still counts as done,
    // so a protocol goes on after it. The block ends this answerer before the next one starts;
    // otherwise both timers would answer the second box.
    Answer cancel("Cancel", "9");
    EXPECT_TRUE(make("Value: Value-4 = Input")->execute());
    ASSERT_FALSE(cancel.texts.isEmpty());
    // Without a title in the line the question names the target; with one, as in the second block,
    // the title is the whole text.
    EXPECT_EQ(cancel.texts.first(), QStringLiteral("Enter: Value-4"));
  }
  EXPECT_EQ(reg(4), 1.5);
  {
    Answer ok("OK", "2.5");
    EXPECT_TRUE(make("Value: Value-4 = Input, title=\"Gain?\"")->execute());
    ASSERT_FALSE(ok.texts.isEmpty());
    EXPECT_EQ(ok.texts.first(), QStringLiteral("Gain?"));
  }
  EXPECT_EQ(reg(4), 2.5);
}

// The target register is stored first and the copy made afterwards, so a refused copy gives false
// but leaves the new value in Value-1.
TEST_F(Values, SetValueCopiesToControls) {
  // The rows build on each other. Bits starts at 4 and becomes 4 * 3 = 12; adding 65535 would pass
  // 16 bits and -1 is below the range, so both are refused and 12 stays. Delay goes from 1.0 to
  // 1.0 + 2.5 = 3.5. A switch and a label can be copied to but not added to.
  const struct {
    const char* line;
    double reg;
    bool result;
  } table[] = {
      {"Value: Value-1 = 1, add to \"Amplifier Switch\"", 1, false},  // stored, then refused
      {"Value: Value-1 = 1, copy to \"Amplifier Switch\"", 1, true},
      {"Value: Value-1 = 3, multiply to \"Amplifier Bits\"", 3, true},
      {"Value: Value-1 = 65535, add to \"Amplifier Bits\"", 65535, false},  // past 16 bits
      {"Value: Value-1 = -1, copy to \"Amplifier Bits\"", -1, false},
      {"Value: Value-1 = 2.5, add to \"Amplifier Delay\"", 2.5, true},
      {"Value: Value-1 = 4, copy to \"Amplifier Mode\"", 4, true},
      {"Value: Value-1 = 2m, copy to \"Amplifier Info\"", 2e-3, true},
      {"Value: Value-1 = 2m, add to \"Amplifier Info\"", 2e-3, false},
      {"Value: Value-1 = 2, copy to \"Amplifier Missing\"", 2, false},
  };
  bits->setValue(4, true);
  delay->setValue(1.0);
  for (const auto& c : table) {
    reg(1) = 0;
    EXPECT_EQ(make(c.line)->execute(), c.result) << c.line;
    EXPECT_DOUBLE_EQ(reg(1), c.reg) << "the target is stored before the copy: " << c.line;
  }
  // The controls may take their new values only when the event loop runs, so they are polled
  // instead of read once.
  QG_TRY_VERIFY(sw->isChecked(), 10000);
  QG_TRY_COMPARE(int(bits->value()), 12, 10000);
  // A tolerance is needed because the value passes through the drag box, which keeps a limited
  // number of digits.
  QG_TRY_VERIFY(std::fabs(delay->value() - 3.5) < 1e-9, 10000);
  QG_TRY_COMPARE(mode->currentIndex(), 4, 10000);
  // The label pads its number with blanks, so runs of blanks are folded before comparing; 2e-3 is
  // written with the prefix m.
  QG_TRY_COMPARE(info->text().simplified(), QStringLiteral("2.00000000 m"), 10000);
}

// ---------------------------------------------------------------- equations

TEST_F(Values, EquationComesBackToTheStepThatAsked) {
  // Two steps share one page and one equation editor. The test follows who receives the text when
  // the page stays, when it moves on and when the asking step is gone.
  auto first = make<ProtSetValue>("Value: Value-1 = 2*3");
  auto second = make<ProtSetValue>("Value: Value-2 = 1+1");
  ProtocolForm* ui = editor->form();
  first->openPanel();
  EXPECT_EQ(ProtEvent::boundPanelEvent(), first.get());
  // isVisibleTo asks whether the widget would show if its parent did, so the editor window need
  // not be on screen.
  EXPECT_TRUE(ui->valueEqLayout->isVisibleTo(ui->valueEqLayout->parentWidget()));
  ui->valueEditEq->click();
  EXPECT_TRUE(ParserDialog::IsShown());
  EXPECT_STREQ(ParserDialog::Part(0), "2*3");
  EXPECT_EQ(ParserDialog::PartResult(0), 6);

  // A text over the limit is refused with a message, not cut; the step keeps its equation.
  ParserDialog::EditPart(0, std::string(100, '1').c_str());
  ParserDialog::OnDone();
  EXPECT_TRUE(ParserDialog::IsShown());
  EXPECT_STREQ(ParserDialog::ErrorText(), "Input string too long");
  EXPECT_EQ(first->param("valueSourceEq").toByteArray(), QByteArray("2*3"));

  // The accepted text arrives through the bound page.
  ParserDialog::EditPart(0, "2*3 + 1");
  ParserDialog::OnDone();
  EXPECT_FALSE(ParserDialog::IsShown());
  // The result reaches the step through the event loop, after the editor has closed, so it is
  // waited for.
  QG_TRY_COMPARE(first->param("valueSourceEq").toByteArray(), QByteArray("2*3 + 1"), 10000);
  EXPECT_EQ(ui->valueSourceEq->text(), QStringLiteral("2*3 + 1"));
  EXPECT_EQ(first->text(), QByteArray("Value: Value-1 = 2*3 + 1"));

  // The page moves on while the editor is open: the result goes to the step that asked.
  ui->valueEditEq->click();
  first->unbindPanel();
  second->openPanel();
  ParserDialog::EditPart(0, "3 * 2");
  ParserDialog::OnDone();
  QG_TRY_COMPARE(first->param("valueSourceEq").toByteArray(), QByteArray("3 * 2"), 10000);
  EXPECT_EQ(second->param("valueSourceEq").toByteArray(), QByteArray("1+1"));
  EXPECT_EQ(ui->valueSourceEq->text(), QStringLiteral("1+1"));

  // A step deleted while its editor is open receives nothing, and nothing breaks.
  ui->valueEditEq->click();
  second->unbindPanel();
  second.reset();
  ParserDialog::EditPart(0, "4");
  ParserDialog::OnDone();
  // Nothing is expected to happen, so there is no condition to wait for. The event loop runs for a
  // moment to let a late delivery arrive, which would reach a deleted step if the link to it were
  // a bare pointer.
  QTest::qWait(50);
  EXPECT_EQ(first->param("valueSourceEq").toByteArray(), QByteArray("3 * 2"));
}

TEST_F(Values, EquationSyntaxErrorIsShownWithItsPosition) {
  auto e = make<ProtSetValue>("Value: Value-1 = 2*3");
  ProtocolForm* ui = editor->form();
  e->openPanel();
  // In "1+2+*3" the parser stops at the "*", the fifth character counted from 1. setText raises
  // the field's change signal, so the check runs as it would for typing.
  ui->valueSourceEq->setText(QStringLiteral("1+2+*3"));
  EXPECT_EQ(ui->valueSourceEq->toolTip(), QStringLiteral("Error parsing at position 5"));
  // Stored all the same: the user may still be typing.
  EXPECT_EQ(e->param("valueSourceEq").toByteArray(), QByteArray("1+2+*3"));
  ui->valueSourceEq->setText(QStringLiteral("1+2+3"));
  // A valid text has to clear the old message, or the tip would go on naming an error that is no
  // longer there.
  EXPECT_TRUE(ui->valueSourceEq->toolTip().isEmpty());
  e->unbindPanel();
  EXPECT_EQ(ProtEvent::boundPanelEvent(), nullptr);
}

TEST_F(Values, SetValuePanelShowsTheSourceOfTheCode) {
  ProtocolForm* ui = editor->form();
  const struct {
    const char* line;
    QWidget* ProtocolForm::*shown;
    bool item;
  } table[] = {
      {"Value: Value-1 = 2*3", &ProtocolForm::valueEqLayout, false},
      {"Value: Value-1 INC 3, copy to \"Amplifier Delay\"", nullptr, true},
      {"Value: Value-1 = Input", nullptr, false},
      {"Value: Value-1 keep", nullptr, false},
  };
  for (const auto& c : table) {
    auto e = make<ProtSetValue>(c.line);
    e->openPanel();
    // Visibility is asked up to the stack of pages, so the answer does not depend on whether the
    // editor itself is shown.
    auto visible = [ui](QWidget* w) { return w->isVisibleTo(ui->stackedWidget); };
    const int code = e->param("valueOperation1").toInt();
    // One code shows at most one source field: the equation for 27, the number for 0 to 5, the
    // question's title for 28. "keep" has code 6 and shows none of them.
    EXPECT_EQ(visible(ui->valueEqLayout), code == 27) << c.line;
    EXPECT_EQ(visible(ui->valueSourceNumber), code <= 5) << c.line;
    EXPECT_EQ(visible(ui->valueSourceInput), code == 28) << c.line;
    EXPECT_FALSE(visible(ui->valueSourceItem) || visible(ui->valueSourceParam) ||
                 visible(ui->valueSourceValue) || visible(ui->valueSourceAnal))
        << c.line;
    // The copy target is independent of the source: only the line with "copy to" shows it.
    EXPECT_EQ(visible(ui->valueItem), c.item) << c.line;
    e->unbindPanel();
  }
  // Choosing another operation on the page re-renders the line.
  auto e = make<ProtSetValue>("Value: Value-1 = 0.0");
  e->openPanel();
  // The position in the list is the operation code, so 17 means "= register". The step needs a
  // source register at once and takes Value-1.
  ui->valueOperation1->setCurrentIndex(17);
  EXPECT_EQ(e->text(), QByteArray("Value: Value-1 = Value-1"));
  EXPECT_TRUE(ui->valueSourceValue->isVisibleTo(ui->stackedWidget));
  e->unbindPanel();
  // The edit button reaches the step once per binding.
  e->openPanel();
  e->unbindPanel();
  // Any editor left open is closed first, so IsShown below can only be true if the click reached a
  // step that is no longer bound.
  ParserDialog::OnCancel();
  ui->valueEditEq->click();
  EXPECT_FALSE(ParserDialog::IsShown());
}

// ---------------------------------------------------------------- Write Icon Value

TEST_F(Values, WriteValueLinesReadAndWriteBack) {
  // Value is what a line without "Text" means, and the notebook is on unless "NoNote" stands
  // there; the bare "WriteValue:" has all flags off. Alert is read only before LF, so "LF, Alert"
  // loses its Alert. A comma inside the quoted title splits it, and then neither title nor control
  // is taken.
  const struct {
    const char* line;
    const char* rendered;
    bool text, value, notebook, lf, alert;
    const char* title;
    const char* id;
  } table[] = {
      {"WriteValue:", "WriteValue: NoNote", false, false, false, false, false, "", ""},
      {"WriteValue: NoNote", nullptr, false, true, false, false, false, "", ""},
      {"WriteValue: Text", nullptr, true, false, true, false, false, "", ""},
      {"WriteValue: Text, LF", nullptr, true, false, true, true, false, "", ""},
      {"WriteValue: LF, Alert", "WriteValue: LF", false, true, true, true, false, "", ""},
      {"WriteValue: Text, Alert, LF, \"Gain\", \"Amplifier Gain\"", nullptr, true, false, true, true, true,
       "Gain", "Amplifier Gain"},
      {"WriteValue: \"\", \"Amplifier Gain\"", nullptr, false, true, true, false, false, "", "Amplifier Gain"},
      {"WriteValue: \"a,b\", \"Amplifier Gain\"", "WriteValue:", false, true, true, false, false, "", ""},
  };
  for (const auto& c : table) {
    auto e = make(c.line);
    ASSERT_TRUE(e) << c.line;
    EXPECT_EQ(e->type, evWriteValue);
    EXPECT_EQ(e->text(), QByteArray(c.rendered ? c.rendered : c.line)) << c.line;
    EXPECT_EQ(e->param("writeIconText").toBool(), c.text) << c.line;
    EXPECT_EQ(e->param("writeIconValue").toBool(), c.value) << c.line;
    EXPECT_EQ(e->param("writeIconNotebook").toBool(), c.notebook) << c.line;
    EXPECT_EQ(e->param("writeIconLF").toBool(), c.lf) << c.line;
    EXPECT_EQ(e->param("writeIconAlert").toBool(), c.alert) << c.line;
    EXPECT_EQ(e->param("writeIconTitle").toByteArray(), QByteArray(c.title)) << c.line;
    EXPECT_EQ(e->param("writeIconID").toByteArray(), QByteArray(c.id)) << c.line;
  }
  // The batch flag lives with the step and its copies, not in the line.
  auto e = make("WriteValue: Text");
  // clone() copies the whole map and so keeps the flag, while parse() starts from the line, which
  // has no word for it, and therefore clears it.
  e->setParam("writeIconBatch", true);
  std::unique_ptr<ProtEvent> copy(e->clone());
  EXPECT_TRUE(copy->param("writeIconBatch").toBool());
  copy->parse(copy->text());
  EXPECT_FALSE(copy->param("writeIconBatch").toBool());
}

TEST_F(Values, WriteValuePanelRefusesACommaInTheTitle) {
  ProtocolForm* ui = editor->form();
  auto e = make("WriteValue: \"Gain\", \"Amplifier Gain\"");
  e->openPanel();
  EXPECT_EQ(ui->writeIconTitle->text(), QStringLiteral("Gain"));
  // A comma separates the parts of the line, so a title holding one could not be read back. The
  // field returns to its last good text and the step keeps "Gain".
  ui->writeIconTitle->setText(QStringLiteral("Gain, now"));
  EXPECT_EQ(ui->writeIconTitle->text(), QStringLiteral("Gain"));
  EXPECT_EQ(e->param("writeIconTitle").toByteArray(), QByteArray("Gain"));
  ui->writeIconTitle->setText(QStringLiteral("Gain now"));
  EXPECT_EQ(e->text(), QByteArray("WriteValue: \"Gain now\", \"Amplifier Gain\""));
  e->unbindPanel();
}

TEST_F(Values, WriteValueWritesTitleAndValue) {
  gain->setValue(1500);
  // The two blanks are there on purpose: text from a field has to reach the notebook exactly as it
  // stands.
  name->setText(QStringLiteral("cell  7"));
  // A title is enough for the step to succeed: with a missing control it is written alone, and
  // with a control it is joined by ": ". With neither a title nor a readable control the run gives
  // false. "NoNote" succeeds without writing, and a skipped step does nothing.
  const struct {
    const char* line;
    bool result;
    const char* written;  // null: nothing written
  } table[] = {
      {"WriteValue: \"Start\", \"Window Missing\"", true, "Start"},
      {"WriteValue: \"Gain\", \"Amplifier Gain\"", true, "Gain: 1.50000000 k"},
      {"WriteValue: \"\", \"Amplifier Gain\"", true, "1.50000000 k"},
      {"WriteValue: Text, \"Name\", \"Amplifier Name\"", true, "Name: cell  7"},
      {"WriteValue: NoNote, \"Gain\", \"Amplifier Gain\"", true, nullptr},
      {"WriteValue: \"\", \"Window Missing\"", false, nullptr},
      {"#WriteValue: \"Start\"", false, nullptr},
  };
  for (const auto& c : table) {
    gProtValueEventsNotes.clear();
    EXPECT_EQ(make(c.line)->execute(), c.result) << c.line;
    EXPECT_EQ(gProtValueEventsNotes, c.written ? QStringList{QString::fromUtf8(c.written)} : QStringList()) << c.line;
  }
  // Notebook first, then the message box.
  gProtValueEventsNotes.clear();
  Answer ok("OK");
  EXPECT_TRUE(make("WriteValue: Alert, \"Gain\", \"Amplifier Gain\"")->execute());
  ASSERT_EQ(ok.texts, QStringList{QStringLiteral("Gain: 1.50000000 k")});
  // One log line was already there when the box was first seen, so the value is in the notebook
  // even while the user has not yet answered.
  EXPECT_EQ(ok.notesSeen.first(), 1);
}

// ---------------------------------------------------------------- Show Dialog

TEST_F(Values, ShowDialogLinesReadAndWriteBack) {
  // Older window names are turned into the present ones, such as "Pulse Generator" into "Stimulus
  // Editor", and quotes are dropped. A line without Show or Hide means Show. An unknown window
  // gives an empty name, and then the line is written without its Show as well.
  const struct {
    const char* line;
    const char* rendered;
    const char* name;
    bool show;
  } table[] = {
      {"ShowDialog: Pulse Generator, Hide", "ShowDialog: Stimulus Editor, Hide", "Stimulus Editor", false},
      {"Switch: Markers, Show", "ShowDialog:", "", true},
      {"ShowDialog: \"Oscilloscope\", Show", "ShowDialog: Oscilloscope, Show", "Oscilloscope", true},
      {"ShowDialog: Analysis Window 2, Hide", "ShowDialog: Analysis2, Hide", "Analysis2", false},
      {"ShowDialog: Control Window", "ShowDialog: Control, Show", "Control", true},
      {"ShowDialog:", nullptr, "", true},
      {"#ShowDialog: Oscilloscope, Show", nullptr, "Oscilloscope", true},
  };
  for (const auto& c : table) {
    auto e = make(c.line);
    ASSERT_TRUE(e) << c.line;
    EXPECT_EQ(e->type, evShowDialog);
    EXPECT_EQ(e->text(), QByteArray(c.rendered ? c.rendered : c.line)) << c.line;
    EXPECT_EQ(e->param("showDialogList").toString(), QString::fromUtf8(c.name)) << c.line;
    EXPECT_EQ(e->param("showDialogShow").toBool(), c.show) << c.line;
  }
}

TEST_F(Values, ShowDialogCloneRunOffTheGuiThreadActsOnIt) {
  QDialog osci;
  osci.setObjectName(QStringLiteral("Oscilloscope"));
  actions.registerDialog(&osci);
  auto e = make("ShowDialog: Oscilloscope, Show");
  // The original is deleted before the run, so the copy must not lean on it for anything.
  std::unique_ptr<ProtEvent> copy(e->clone());
  e.reset();
  // The result starts as true, so the false expected below must come from the run itself.
  bool result = true;
  // Widgets may only be touched on the GUI thread, so the run here hands the work over and returns
  // false without waiting for it.
  QThread* core = QThread::create([&] { result = copy->execute(); });
  core->start();
  // The wait keeps the event loop of this thread running, which the handed-over call needs. The
  // thread has to be finished before it is deleted, and only then is its result read.
  QG_TRY_VERIFY(core->isFinished(), 10000);
  delete core;
  EXPECT_FALSE(result);
  QG_TRY_VERIFY(osci.isVisible(), 10000);
  // On the GUI thread it acts at once.
  copy->setParam("showDialogShow", false);
  EXPECT_TRUE(copy->execute());
  EXPECT_FALSE(osci.isVisible());
  // A skipped step gives false on the GUI thread too, so false alone does not tell a handed-over
  // run from a skipped one.
  copy->setSkip(true);
  EXPECT_FALSE(copy->execute());
}

TEST_F(Values, ShowDialogPanelStoresTheChoice) {
  ProtocolForm* ui = editor->form();
  auto e = make("ShowDialog: Oscilloscope, Show");
  e->openPanel();
  EXPECT_EQ(ui->showDialog_List->currentText(), QStringLiteral("Oscilloscope"));
  EXPECT_TRUE(ui->showDialog_Show->isChecked());
  // Only the Hide button is set; the step stores false under showDialogShow, as both buttons stand
  // for one key.
  ui->showDialog_Hide->setChecked(true);
  EXPECT_EQ(e->text(), QByteArray("ShowDialog: Oscilloscope, Hide"));
  ui->showDialog_List->setCurrentText(QStringLiteral("Amplifier"));
  EXPECT_EQ(e->text(), QByteArray("ShowDialog: Amplifier, Hide"));
  e->unbindPanel();
  // After the unbind the page's widgets must no longer write to the step, or filling the page for
  // another step would change this one.
  ui->showDialog_Show->setChecked(true);
  EXPECT_EQ(e->text(), QByteArray("ShowDialog: Amplifier, Hide"));
}

TEST_F(Values, APageShowsTheStepsOwnNameWhenItsListLacksIt) {
  ProtocolForm* ui = editor->form();
  // Each pair: a step whose name the list has, then one whose name it lacks; the second must
  // not show the first one's choice, and opening it must not change its line.
  const struct {
    // The known step comes first on purpose: it leaves a valid choice in the list, which a page
    // that merely failed to find the next name would go on showing.
    const char* known;
    const char* unknown;
    ListBox* ProtocolForm::*list;
    const char* name;
  } table[] = {
      {"ShowDialog: Oscilloscope, Show", "ShowDialog: NoSuchWindow, Show", &ProtocolForm::showDialog_List,
       "NoSuchWindow"},
      {"Value: Value-1 = 1.00", "Value: Value-999 = 1.00", &ProtocolForm::valueTarget, "Value-999"},
  };
  for (const auto& c : table) {
    // The pointer to member picks the list on this fixture's own form, so one loop serves both
    // pages.
    ListBox* list = ui->*c.list;
    auto known = make(c.known);
    known->openPanel();
    ASSERT_GE(list->currentIndex(), 0) << c.known;
    known->unbindPanel();
    auto unknown = make(c.unknown);
    // The line is taken before the page opens, because filling the list could itself raise a
    // change signal and store a wrong name in the step.
    const QByteArray line = unknown->text();
    unknown->openPanel();
    // Position -1 means no choice, so the list shows its placeholder text, and that carries the
    // step's own name.
    EXPECT_EQ(list->currentIndex(), -1) << c.unknown;
    EXPECT_EQ(list->placeholderText(), QString::fromLatin1(c.name)) << c.unknown;
    EXPECT_EQ(unknown->text(), line);
    unknown->unbindPanel();
    // Back on a step the list has, its item is current and the lacking name is gone.
    known->openPanel();
    EXPECT_GE(list->currentIndex(), 0) << c.known;
    // The placeholder has to be cleared again, or the lacking name would reappear the next time
    // the list has no choice.
    EXPECT_TRUE(list->placeholderText().isEmpty()) << c.known;
    known->unbindPanel();
  }
}

// The protocol editor's panel set-up against the settings, the registered controls and the
// models of the other editors.
#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/DragBox.h"
#include "app/LegacyItem.h"
#include "app/ListBox.h"
#include "app/MultiCheck.h"
#include "protocol/HCommandTree.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtocolModel.h"
#include "settings/Settings.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtGui/QPainter>
#include <QtCore/QStringListModel>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QSpinBox>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A core dialog item whose only answer that matters here is whether it takes macros.
class MacroItem : public LegacyItem {
 public:
  explicit MacroItem(bool macro) : m_macro(macro) {}
  bool isValid() const override { return true; }
  bool isMenuValid() const override { return false; }
  int itemKind() const override { return 0; }
  int pointerKind() const override { return 0; }
  bool isInverted() const override { return false; }
  // The completers ask for this: a label is offered as a command only when its item answers true.
  bool isMacroEnabled() const override { return m_macro; }
  void* valuePointer() const override { return nullptr; }
  double guiScaler() const override { return 1; }
  int numberMode() const override { return 0; }
  int totalLength() const override { return 0; }
  int digits() const override { return 0; }
  QByteArray unit() const override { return {}; }
  GraphicsWindow* graphicsWindow() const override { return nullptr; }
  QByteArray menuEntryText() const override { return {}; }
  void setMenuEntryText(const QByteArray&) override {}
  void syncWidgets(Action&, bool) override {}
  void syncMenu(Action&) override {}

 private:
  bool m_macro;
};

// Filled by position in the tables below: boards, traces, values, results, showSol. So {3, 3, 4,
// 5, 2} means three boards, three traces, four values, five results and a showSol of 2, while
// Counts{} takes the defaults given here.
struct Counts {
  int boards = 1, traces = 4, values = 16, results = 32, showSol = 1;
};

// The settings the set-up reads, restored when the test ends.
class SettingsScope {
 public:
  // The whole settings record is copied before the first change and written back whole by the
  // destructor, so anything else changed in it during the test is undone too. The casts match the
  // narrower fields of the record.
  explicit SettingsScope(const Counts& c) : m_saved(Settings::values()) {
    Settings::Values& v = Settings::values();
    v.amplBoards = int16_t(c.boards);
    v.shownTraces = int16_t(c.traces);
    v.shownListValues = int16_t(c.values);
    v.onlineResults = c.results;
    v.showSol = uint8_t(c.showSol);
  }
  ~SettingsScope() { Settings::values() = m_saved; }

 private:
  Settings::Values m_saved;
};

// A program with a Test Pulse window whose pulse-mode list has a model, and a few controls
// of other kinds for the completers.
struct Panels {
  // Builds the program in the order the set-up relies on: settings, function table, dialogs with
  // their controls, core items, editor, models, and last the panel set-up, which reads all of
  // them. With pulseModes false the pulse-mode list is absent; with models false the editor gets
  // no models from the other editors.
  explicit Panels(const Counts& counts, bool pulseModes = true, bool models = false) : settings(counts) {
    QByteArray table = ";FUNCTIONS, v3  test\n";
    // Each key gets an indented line of its own below the header line. Control_tree is listed, but
    // no control is made for it, so it stays a key without a widget.
    for (const char* key : {"TestPulse_PulseMode", "Amplifier_CFastTau", "Amplifier_Gain", "Amplifier_Info",
                            "Control_Break", "Control_tree"})
      table += QByteArray("      ") + key + "\n";
    QBuffer buffer(&table);
    buffer.open(QIODevice::ReadOnly);
    // An EXPECT because a constructor cannot use ASSERT, which returns from the function around
    // it.
    EXPECT_TRUE(pool.readFunctions(buffer));

    testPulse.setObjectName(QStringLiteral("TestPulse"));
    if (pulseModes) {
      auto* modes = new ListBox(&testPulse);
      modes->setObjectName(QStringLiteral("TestPulse_PulseMode"));
      modes->addItems({QStringLiteral("Double"), QStringLiteral("Single"), QStringLiteral("Ramp")});
    }
    // The controls are bound to the table's keys through their object names, so they are created
    // and named before their dialog is registered.
    pool.registerDialog(&testPulse);

    amplifier.setObjectName(QStringLiteral("Amplifier"));
    (new QCheckBox(&amplifier))->setObjectName(QStringLiteral("Amplifier_CFastTau"));
    (new QLabel(&amplifier))->setObjectName(QStringLiteral("Amplifier_Gain"));
    (new QLabel(&amplifier))->setObjectName(QStringLiteral("Amplifier_Info"));
    pool.registerDialog(&amplifier);
    control.setObjectName(QStringLiteral("Control"));
    (new QPushButton(&control))->setObjectName(QStringLiteral("Control_Break"));
    pool.registerDialog(&control);
    // These two labels differ only in their answer about macros. The items are attached before the
    // panel set-up runs, because that is when the completers collect their words.
    pool.actionOf("Amplifier_Gain")->setLegacyItem(new MacroItem(true));
    pool.actionOf("Amplifier_Info")->setLegacyItem(new MacroItem(false));

    editor.reset(new ProtEditor(&pool));
    if (models) {
      sequences.setStringList({QStringLiteral("IV"), QStringLiteral("CV"), QStringLiteral("Test")});
      methods.setStringList({QStringLiteral("Default"), QStringLiteral("Peaks")});
      solutions.setStringList({QStringLiteral("Ringer"), QStringLiteral("KCl")});
      // The order is sequences, analysis methods, solutions. The pointers have to be set before
      // the set-up, which decides between a model and the placeholder.
      editor->panelModels = {&sequences, &methods, &solutions};
    }
    editor->initParameterPanels();
  }

  ProtocolForm& f() { return *editor->form(); }

  // Declared first so that the settings are in force before the editor is built and are restored
  // only after it is gone. The dialogs and list models also stand before the editor and so outlive
  // it.
  SettingsScope settings;
  ActionPool pool;
  QDialog testPulse, amplifier, control;
  QStringListModel sequences, methods, solutions;
  std::unique_ptr<ProtEditor> editor;
};

// Reads the texts through the box, whatever model is behind it. A separator has no text and
// appears as an empty string, which the expected lists below include.
QStringList Items(const QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
  return out;
}

// Both ends are included, and a range from 1 to 0 gives an empty list; that is how the cases with
// no traces or values get their expected lists.
QStringList Numbered(const char* pattern, int from, int to) {
  QStringList out;
  for (int i = from; i <= to; ++i) out << QString::fromLatin1(pattern).arg(i);
  return out;
}

// Row and column of a widget in the grid of its frame.
std::pair<int, int> Cell(QFrame* frame, QWidget* w) {
  // The pair {-1, -1} stands for a frame without a grid or a widget that is not in it. No real
  // cell has these numbers, so a comparison with an expected cell then fails instead of crashing.
  auto* grid = qobject_cast<QGridLayout*>(frame->layout());
  if (!grid) return {-1, -1};
  const int i = grid->indexOf(w);
  if (i < 0) return {-1, -1};
  int r, c, rs, cs;
  grid->getItemPosition(i, &r, &c, &rs, &cs);
  return {r, c};
}

bool IsSeparator(const QComboBox* box, int i) {
  // Qt marks an item made by insertSeparator with this word in the accessible description role. An
  // empty text alone would not tell a separator from a blank entry.
  return box->itemData(i, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator");
}

TEST(ProtEditorPanels, ListsAndWidgetsFollowTheSettings) {
  // The counts are chosen for their edges: 8 traces need a second row of display boxes, 3 leave a
  // filter row half filled, and 0 must give empty lists without upsetting the fixed entries. The
  // boards cover one and several, with and without solutions per amplifier.
  const struct Case {
    const char* what;
    Counts counts;
  } cases[] = {{"8 traces, 1 board", {1, 8, 16, 32, 1}},
               {"3 traces, 3 boards, solutions per amplifier", {3, 3, 4, 5, 2}},
               {"0 traces, 2 boards, solutions not per amplifier", {2, 0, 0, 0, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Panels p(c.counts);
    ProtocolForm& f = p.f();
    const int traces = c.counts.traces, boards = c.counts.boards;

    // Display boxes six to a row.
    ASSERT_EQ(p.editor->traceCheckBoxes.size(), traces);
    for (int k = 1; k <= traces; ++k) {
      QCheckBox* box = p.editor->traceCheckBoxes[k - 1];
      EXPECT_EQ(box->objectName(), QStringLiteral("osciTr_%1").arg(k));
      EXPECT_EQ(box->text(), QString::number(k));
      // Trace 8 gives 7 / 6 and 7 % 6, so row 1, column 1.
      EXPECT_EQ(Cell(f.osciTraces, box), std::make_pair((k - 1) / 6, (k - 1) % 6)) << k;
    }
    // Filter pairs two to a row, the number fields in columns 1 and 3.
    ASSERT_EQ(p.editor->filterCheckBoxes.size(), traces);
    ASSERT_EQ(p.editor->filterBoxes.size(), traces);
    for (int k = 1; k <= traces; ++k) {
      EXPECT_EQ(p.editor->filterCheckBoxes[k - 1]->objectName(), QStringLiteral("digFilterCheck_%1").arg(k));
      EXPECT_EQ(p.editor->filterBoxes[k - 1]->objectName(), QStringLiteral("digFilter_%1").arg(k));
      EXPECT_EQ(p.editor->filterBoxes[k - 1]->suffix(), QStringLiteral("Hz"));
      // Trace 3 gives row 1 with its check box in column 0 and its number field in column 1; trace
      // 4 shares the row and takes columns 2 and 3.
      EXPECT_EQ(Cell(f.digFilterFrame, p.editor->filterCheckBoxes[k - 1]), std::make_pair((k - 1) / 2, 2 * ((k - 1) % 2)));
      EXPECT_EQ(Cell(f.digFilterFrame, p.editor->filterBoxes[k - 1]), std::make_pair((k - 1) / 2, 2 * ((k - 1) % 2) + 1));
    }
    // There are four buffers however many traces are set, so this also holds in the case with 0
    // traces.
    ASSERT_EQ(p.editor->bufferCheckBoxes.size(), 4);
    for (int b = 1; b <= 4; ++b) {
      EXPECT_EQ(p.editor->bufferCheckBoxes[b - 1]->text(), QStringLiteral("B%1").arg(b));
      EXPECT_EQ(p.editor->bufferBoxes[b - 1]->objectName(), QStringLiteral("digFilterBuf_%1").arg(b));
      EXPECT_EQ(Cell(f.digFilterBuffFrame, p.editor->bufferBoxes[b - 1]), std::make_pair((b - 1) / 2, 2 * ((b - 1) % 2) + 1));
    }
    auto* filterGrid = qobject_cast<QGridLayout*>(f.digFilterFrame->layout());
    ASSERT_NE(filterGrid, nullptr);
    EXPECT_EQ(filterGrid->contentsMargins(), QMargins());
    // Only the number fields' columns are checked for a stretch, so that spare width goes to the
    // fields and not to the check boxes beside them.
    EXPECT_EQ(filterGrid->columnStretch(1), 1);
    EXPECT_EQ(filterGrid->columnStretch(3), 1);

    // Trace buffer lists: traces, the separator, four buffers; entry k replaces trace k.
    const QStringList sources = Numbered("Trace-%1", 1, traces) + QStringList{QString()} + Numbered("Buffer-%1", 1, 4);
    EXPECT_EQ(Items(f.bufferSource), sources);
    EXPECT_TRUE(IsSeparator(f.bufferSource, traces));
    EXPECT_EQ(Items(f.bufferTarget), Numbered("Buffer-%1", 1, 4));
    EXPECT_EQ(Items(f.bufferReplace), QStringList{QStringLiteral("no replace")} + Numbered("Replace Trace-%1", 1, traces));

    // Boards.
    EXPECT_EQ(Items(f.TestPulseToggleAmplifier), QStringList{QStringLiteral("Test Pulse")} + Numbered("Amplifier %1", 1, boards));
    EXPECT_EQ(Items(f.TestPulseAmplitudeAmplifier),
              QStringList{QStringLiteral("Active Amplifier")} + Numbered("Amplifier %1", 1, boards));
    // isHidden is asked, not isVisible: the editor is not shown in this test, and a child of a
    // window that is not shown is never visible, whatever the set-up did.
    EXPECT_EQ(f.amplifierDoAmpl->isHidden(), boards < 2);
    // The board choice starts hidden in all three cases, even where its list is filled for several
    // boards.
    EXPECT_TRUE(f.amplifierAmplBoard->isHidden());
    EXPECT_EQ(Items(f.amplifierAmplBoard), boards > 1 ? Numbered("Amplifier-%1", 1, boards) : QStringList());
    EXPECT_EQ(Items(f.solutionAmplIndex), boards > 1 ? Numbered("Amplifier-%1", 1, boards) : QStringList());
    // Both conditions are needed. Three boards with a showSol of 2 show the box, while two boards
    // with a showSol of 1 fill its list but keep it hidden.
    EXPECT_EQ(f.solutionAmplIndex->isHidden(), !(boards > 1 && c.counts.showSol == 2));

    // Values and online results; the ten user values are always offered.
    const QStringList valueItems = Numbered("Value-%1", 1, c.counts.values);
    // The user values take indexes 0 to 9 and the separator index 10, so Value-1 is at 11. With no
    // values the separator is simply the last entry.
    EXPECT_EQ(Items(f.valueTarget), Numbered("User-%1", 1, 10) + QStringList{QString()} + valueItems);
    EXPECT_TRUE(IsSeparator(f.valueTarget, 10));
    EXPECT_EQ(Items(f.valueSourceValue), valueItems);
    EXPECT_EQ(Items(f.pgfParamValue), valueItems);
    EXPECT_EQ(Items(f.valueSourceAnal), Numbered("Analysis-%1", 1, c.counts.results));
  }
}

TEST(ProtEditorPanels, FixedListsRangesAndStates) {
  Panels p(Counts{});
  ProtocolForm& f = p.f();
  // The pulse shapes are the Test Pulse window's own list.
  EXPECT_EQ(f.TestPulseShape->model(), qobject_cast<ListBox*>(p.pool.actionOf("TestPulse_PulseMode")->widgets().first())->model());
  EXPECT_EQ(Items(f.TestPulseShape), (QStringList{"Double", "Single", "Ramp"}));
  // Items the user may not choose.
  for (const char* text : {"Batch Command", "Serial Command", "Overflow"})
    EXPECT_FALSE(f.ifCondLeftSource->isItemEnabled(f.ifCondLeftSource->findText(QString::fromLatin1(text)))) << text;
  EXPECT_TRUE(f.ifCondLeftSource->isItemEnabled(f.ifCondLeftSource->findText(QStringLiteral("ADC"))));
  // Chosen by index, with the neighbour before it checked as well, so that a shift of the list by
  // one entry is noticed.
  EXPECT_FALSE(f.valueOperation1->isItemEnabled(29));
  EXPECT_TRUE(f.valueOperation1->isItemEnabled(28));
  EXPECT_TRUE(f.writeIconLF->isHidden());
  EXPECT_EQ(f.analysisGraphWin1->bitCount(), 12);
  EXPECT_EQ(f.analysisGraphWin2->bitCount(), 12);
  EXPECT_EQ(f.chainProtocolSelection->model(), static_cast<QAbstractItemModel*>(p.editor->protocolModel()));

  // The twenty windows of the Show Dialog step, in order, with their keys.
  const QStringList names{"Control", "Configuration", "Oscilloscope", "Amplifier", "Test Pulse",
                          "Data Tree", "Protocol Editor", "Stimulus Editor", "Analysis Editor", "Notebook",
                          "Analysis1", "Analysis2", "Parameters", "I/O Control", "Photometry/Imaging",
                          "LockIn", "Spectroscopy", "Solution Editor", "Perfusion Control", "Calculator"};
  EXPECT_EQ(Items(f.showDialog_List), names);
  // The list keeps the order in which the names are shown, and the map leads from a shown name to
  // its dialog key. The two can differ: Data Tree leads to TreeDlg.
  EXPECT_EQ(p.editor->windowNames, names);
  EXPECT_EQ(p.editor->windowMap.size(), 20);
  EXPECT_EQ(p.editor->windowMap.value(QStringLiteral("Data Tree")), QByteArray("TreeDlg"));
  EXPECT_EQ(p.editor->windowMap.value(QStringLiteral("Perfusion Control")), QByteArray("SolChanger"));

  // Number fields: range, unit, step, start value, format, enabled.
  const struct {
    DragBox* box;
    double min, max;
    const char* unit;
    double step, value;
    int mode, digits;
    bool enabled;
  } boxes[] = {
      {f.TestPulseDuration, 1e-4, 1, "s", 1e-4, -1, -1, -1, true},
      {f.waitDuration, 0, 3600, "s", 0.01, -1, -1, -1, true},
      {f.setDAVoltage, -10, 10, "V", 0.001, -1, -1, -1, true},
      {f.setAllDigWord, 0, 65535, "", 1, -1, DragBox::Integer, 0, true},
      {f.amplifierVMemb, -1, 1, "V", 0.001, -1, -1, -1, false},
      {f.valueSourceNumber, -1e18, 1e18, "", 1e-12, -1, -1, 6, true},
      {f.bufferScaleFactor, -1e18, 1e18, "", 1e-12, -1, -1, -1, true},
      {f.lockIn_GsYrange, 0, 100, "\u00b5S", 1, 10, -1, -1, true},
      {f.sqrTau, 0, 10000, "ms", 1, 10, DragBox::Fixed, 6, true},
      {f.sqrStartPot, -10, 10, "V", 0.001, -0.1, DragBox::Engineering, -1, true},
      {f.cvStartEndPot, -10.24, 10.24, "V", 0.001, 0, DragBox::Fixed, 3, true},
      {f.cvRevPot1, -10.24, 10.24, "V", 0.001, -0.1, DragBox::Fixed, 3, true},
      {f.cvRevPot1Inc, -10.24, 10.24, "V", 0.001, 0, DragBox::Fixed, 3, false},
      {f.cvRevPot2Inc, -10.24, 10.24, "V", 0.001, 0, DragBox::Fixed, 3, false},
      {f.cvScanRate, -1e18, 1e18, "V/s", 0.001, 0.05, DragBox::Engineering, -1, true},
      {f.cvScanRateInc, -1e18, 1e18, "V/s", 0.001, 0, DragBox::Engineering, -1, false},
      {f.cvCycles, 1, 32000, "", 1, 1, DragBox::Integer, -1, true},
      {f.cvAnodPeakMin, -10.24, 10.24, "V", 0.001, -0.1, DragBox::Fixed, 3, true},
      {f.cvAnodPeakMax, -10.24, 10.24, "V", 0.001, 0.9, DragBox::Fixed, 3, true},
      {f.cvCathPeakMin, -10.24, 10.24, "V", 0.001, 0.9, DragBox::Fixed, 3, true},
      {f.cvCathPeakMax, -10.24, 10.24, "V", 0.001, -0.1, DragBox::Fixed, 3, true},
      {f.eisStartFrequency, 1, 100000, "Hz", 1, 25000, DragBox::Fixed, -1, true},
      {f.eisEndFrequency, 1, 100000, "Hz", 1, 10, DragBox::Fixed, -1, true},
      {f.ocpDuration, 0, 6000, "s", 1, 2, -1, -1, true},
  };
  for (const auto& b : boxes) {
    const std::string name = b.box->objectName().toStdString();
    EXPECT_DOUBLE_EQ(b.box->minimum(), b.min) << name;
    EXPECT_DOUBLE_EQ(b.box->maximum(), b.max) << name;
    // Read as UTF-8 because the micro sign takes two bytes there; as Latin-1 it would come out as
    // two characters.
    EXPECT_EQ(b.box->suffix(), QString::fromUtf8(b.unit)) << name;
    EXPECT_DOUBLE_EQ(b.box->singleStep(), b.step) << name;
    if (b.value != -1) {
      EXPECT_DOUBLE_EQ(b.box->value(), b.value) << name;
    }
    if (b.mode >= 0) {
      EXPECT_EQ(int(b.box->numberMode()), b.mode) << name;
    }
    if (b.digits >= 0) {
      EXPECT_EQ(b.box->myDigits(), b.digits) << name;
    }
    EXPECT_EQ(b.box->isEnabled(), b.enabled) << name;
  }
  // The voltammetry check boxes and baseline choice start defined.
  for (QAbstractButton* off : std::initializer_list<QAbstractButton*>{f.cvUseVmembrane, f.cvKeepEnd, f.cvAutoRanging,
                                                                      f.cvEndCycle, f.cvBaselineCursor})
    EXPECT_FALSE(off->isChecked()) << off->objectName().toStdString();
  EXPECT_TRUE(f.cvBaselineZero->isChecked());
  // Colours and the first page.
  EXPECT_EQ(f.stackedWidget->currentIndex(), 0);
  // The style sheets are compared as exact strings, so a changed space fails as much as a changed
  // colour.
  EXPECT_EQ(f.stackedWidget->styleSheet(), QStringLiteral("QFrame { background-color: rgb(200, 200, 200); }"));
  EXPECT_EQ(f.protocolList->styleSheet(), QStringLiteral("QFrame{ background-color: rgb(233, 254, 255); }"));
  EXPECT_EQ(f.availableCommands->styleSheet(), QStringLiteral("QTreeView{ background-color: rgb(236, 255, 228); }"));
}

// A threshold of 0 or below, a negative or a large operand: the palette's own lines hold 0.0,
// and a field that cannot show a stored value rewrites it at the user's next touch.
TEST(ProtEditorPanels, ConditionAndParameterNumbersHoldAnyValue) {
  Panels p(Counts{});
  ProtocolForm& f = p.f();
  for (DragBox* box : {f.ifNumber, f.pgfParamNumber}) {
    // Each value must come back to within a few units in the last place. A field with a small
    // positive minimum would fail at 0.0 and at the negative values, a narrow range at 1e15, and
    // one that rounds to whole numbers at 12.5.
    for (double v : {0.0, -0.5, -70e-3, 12.5, 1e6, 1e15}) {
      box->setValue(v);
      EXPECT_DOUBLE_EQ(box->value(), v) << box->objectName().toStdString();
    }
    EXPECT_DOUBLE_EQ(box->singleStep(), 1e-12);
  }
}

TEST(ProtEditorPanels, CompletersOfferTheControlsThatFit) {
  Panels p(Counts{});
  ProtocolForm& f = p.f();
  // Reads the completer's whole word list, not just the matches for a typed beginning. A missing
  // completer gives an empty list, so the checks below fail instead of crashing.
  auto words = [](QCompleter* c) {
    QStringList out;
    for (int i = 0; c && i < c->model()->rowCount(); ++i) out << c->model()->index(i, 0).data().toString();
    return out;
  };
  ASSERT_EQ(f.macroEdit->completer(), p.editor->commandCompleter());
  // The three fields share one completer, so the word list checked below holds for all of them.
  for (QLineEdit* e : {f.valueSourceItem, f.valueItem, f.writeIconID}) EXPECT_EQ(e->completer(), p.editor->valueCompleter());
  const QStringList commands = words(p.editor->commandCompleter());
  const QStringList values = words(p.editor->valueCompleter());
  // A label is a command only when its core item takes macros; a value source always.
  EXPECT_TRUE(commands.contains(QStringLiteral("Amplifier CFastTau")));
  EXPECT_TRUE(commands.contains(QStringLiteral("Amplifier Gain")));
  EXPECT_FALSE(commands.contains(QStringLiteral("Amplifier Info")));
  EXPECT_TRUE(commands.contains(QStringLiteral("Control Break")));
  EXPECT_TRUE(values.contains(QStringLiteral("Amplifier Gain")));
  EXPECT_TRUE(values.contains(QStringLiteral("Amplifier Info")));
  EXPECT_TRUE(values.contains(QStringLiteral("Amplifier CFastTau")));
  EXPECT_FALSE(values.contains(QStringLiteral("Control Break")));
  // Unbound keys offer nothing.
  EXPECT_FALSE(commands.contains(QStringLiteral("Control tree")));
  // Sorted regardless of case.
  for (const QStringList& list : {commands, values})
    for (int i = 1; i < list.size(); ++i) EXPECT_LE(list[i - 1].compare(list[i], Qt::CaseInsensitive), 0) << list[i].toStdString();
  QCompleter* c = p.editor->commandCompleter();
  EXPECT_EQ(c->caseSensitivity(), Qt::CaseInsensitive);
  // With this setting QCompleter may search the list by halves, relying on its order. The sorted
  // check above is therefore more than looks: in an unsorted list some matches would not be found.
  EXPECT_EQ(c->modelSorting(), QCompleter::CaseInsensitivelySortedModel);
  EXPECT_EQ(c->completionMode(), QCompleter::PopupCompletion);
  EXPECT_TRUE(c->popup()->alternatingRowColors());
}

// The lists of the other editors: their models when they exist, "not available" or nothing.
TEST(ProtEditorPanels, OtherEditorsModelsOrPlaceholders) {
  {
    Panels p(Counts{}, true, false);
    ProtocolForm& f = p.f();
    EXPECT_EQ(Items(f.acquireSequence), QStringList{QStringLiteral("not available")});
    // The placeholder is an ordinary entry of the box, so the box is disabled to keep it from
    // being chosen as a sequence. The solution lists get no placeholder and stay empty.
    EXPECT_FALSE(f.acquireSequence->isEnabled());
    EXPECT_EQ(Items(f.analysisMethod), QStringList{QStringLiteral("not available")});
    EXPECT_FALSE(f.analysisMethod->isEnabled());
    EXPECT_EQ(f.solutionIntIndex->count(), 0);
    EXPECT_EQ(f.solutionExtIndex->count(), 0);
  }
  {
    Panels p(Counts{}, true, true);
    ProtocolForm& f = p.f();
    // Compared by address: the box must use the other editor's own model and not a copy of its
    // names, so later changes there show up here. Both solution boxes share one model.
    EXPECT_EQ(f.acquireSequence->model(), &p.sequences);
    EXPECT_TRUE(f.acquireSequence->isEnabled());
    EXPECT_EQ(Items(f.acquireSequence), (QStringList{"IV", "CV", "Test"}));
    EXPECT_EQ(f.analysisMethod->model(), &p.methods);
    EXPECT_TRUE(f.analysisMethod->isEnabled());
    EXPECT_EQ(f.solutionIntIndex->model(), &p.solutions);
    EXPECT_EQ(f.solutionExtIndex->model(), &p.solutions);
  }
}

// Without the Test Pulse window's pulse-mode list the set-up ends after the test-pulse page.
TEST(ProtEditorPanels, WithoutPulseModesOnlyTheFirstStepsRun) {
  Panels p(Counts{1, 8, 16, 32, 1}, false);
  ProtocolForm& f = p.f();
  // The completers and the test-pulse page come before the point where the set-up stops, so these
  // are filled in.
  EXPECT_NE(f.macroEdit->completer(), nullptr);
  EXPECT_EQ(f.TestPulseDuration->suffix(), QStringLiteral("s"));
  EXPECT_EQ(Items(f.TestPulseToggleAmplifier), (QStringList{"Test Pulse", "Amplifier 1"}));
  // Everything after keeps the form's own state.
  EXPECT_EQ(Items(f.TestPulseShape), (QStringList{"Double", "Single", "Ramp"}));
  // The form's own entries. Had the set-up run on, 8 traces, the separator and 4 buffers would
  // make 13, and the value list below would have 10 + 1 + 16 = 27 entries instead of 18.
  EXPECT_EQ(f.bufferSource->count(), 11);
  EXPECT_EQ(f.valueTarget->count(), 18);
  // Not even the placeholder is there, which tells this state from a finished set-up without
  // models.
  EXPECT_TRUE(f.acquireSequence->count() == 0);
  EXPECT_TRUE(f.ifCondLeftSource->isItemEnabled(f.ifCondLeftSource->findText(QStringLiteral("Overflow"))));
  EXPECT_TRUE(p.editor->traceCheckBoxes.isEmpty());
  EXPECT_TRUE(p.editor->filterBoxes.isEmpty());
  EXPECT_EQ(f.osciTraces->layout(), nullptr);
  EXPECT_EQ(f.showDialog_List->count(), 0);
  EXPECT_FALSE(f.writeIconLF->isHidden());
}

// The display and digital-filter pages set up for 8 traces, for a person to look at.
TEST(ProtEditorPanels, TracePagesRenderToPictures) {
  Panels p(Counts{1, 8, 16, 32, 1});
  p.editor->show();
  QImage strip;
  const int pages[] = {ProtocolForm::PageSetOsci, ProtocolForm::PageDigFilter};
  for (int i = 0; i < 2; ++i) {
    p.f().stackedWidget->setCurrentIndex(pages[i]);
    const QPixmap panel = p.f().stackedWidget->grab();
    ASSERT_FALSE(panel.isNull());
    // The picture is made on the first pass, when the size of a page is known, and is two pages
    // wide. Both grabs are of the same stacked widget, so the second page fits beside the first at
    // one panel's width.
    if (strip.isNull()) {
      strip = QImage(panel.width() * 2, panel.height(), QImage::Format_RGB32);
      strip.fill(Qt::white);
    }
    // The painter lives only inside the loop body, so it has finished with the image before the
    // image is saved.
    QPainter painter(&strip);
    painter.drawPixmap(i * panel.width(), 0, panel);
  }
  // The name is fixed, so each run replaces the picture of the one before. Only grabbing and
  // saving are checked; what the pages look like is not compared with anything.
  const QString path = QDir::tempPath() + QStringLiteral("/qg_protocol_panels_8traces.png");
  EXPECT_TRUE(strip.save(path)) << path.toStdString();
}

}  // namespace

// The protocol editor's set-up of its parameter panels: what the form cannot know when it is
// built (how many amplifiers, traces, values and online results there are, which windows and
// models exist) and the number formats of the number fields.
//
// The ranges decide what a user can type into every step: a range that cannot hold a value a
// step uses rewrites that value as soon as the step is shown.
#include "protocol/ProtEditor.h"

#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/MultiCheck.h"
#include "protocol/HCommandTree.h"
#include "protocol/ProtocolModel.h"
#include "settings/Settings.h"

#include <QtCore/QAbstractItemModel>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QTreeWidget>

#include <algorithm>
#include <limits>

namespace {

using WT = Action::WidgetType;

// The windows a Show Dialog step names: display name and window key, in list order.
const struct {
  // Serves both as the entry in the list and as the lookup key in windowMap, so each name must
  // occur once.
  const char* name;
  // The name by which the step finds its window; it may differ from what the user reads, as with
  // "Data Tree" and "TreeDlg".
  const char* key;
} kWindows[] = {{"Control", "Control"},
                {"Configuration", "Configuration"},
                {"Oscilloscope", "Oscilloscope"},
                {"Amplifier", "Amplifier"},
                {"Test Pulse", "TestPulse"},
                {"Data Tree", "TreeDlg"},
                {"Protocol Editor", "Protocol"},
                {"Stimulus Editor", "StimEdit"},
                {"Analysis Editor", "OnlEdit"},
                {"Notebook", "Notebook"},
                {"Analysis1", "Analysis1"},
                {"Analysis2", "Analysis2"},
                {"Parameters", "Parameters"},
                {"I/O Control", "IOControl"},
                {"Photometry/Imaging", "Photometry"},
                {"LockIn", "LockIn"},
                {"Spectroscopy", "Spectroscopy"},
                {"Solution Editor", "SolEdit"},
                {"Perfusion Control", "SolChanger"},
                {"Calculator", "Calculator"}};

// Control keys with "_" shown as a blank, sorted case-insensitively, offered in a pop-up.
QCompleter* KeyCompleter(QStringList words, QObject* parent) {
  // The list is taken by value, so sorting it leaves the caller's list as it was.
  std::sort(words.begin(), words.end(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  auto* completer = new QCompleter(words, parent);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  // Promises the completer a sorted list, which it then searches by halves. The promise holds only
  // as long as the comparison above ignores case too; with another order, matching keys would go
  // missing from the pop-up.
  completer->setModelSorting(QCompleter::CaseInsensitivelySortedModel);
  completer->setCompletionMode(QCompleter::PopupCompletion);
  completer->popup()->setAlternatingRowColors(true);
  return completer;
}

// Kinds of control that a command can operate. Others still reach the command list if their Action
// is enabled for macros, which the caller tests separately.
bool IsCommandWidget(WT t) {
  switch (t) {
    case WT::button:
    case WT::switchButton:
    case WT::radiobutton:
    case WT::checkbox:
    case WT::multicheck:
    case WT::drag:
    case WT::edittext:
    case WT::list:
    case WT::menu:
      return true;
    default:
      return false;
  }
}

// Widgets that hold a value: switch to list, and menus.
bool IsValueWidget(WT t) {
  // Relies on the order of the WidgetType values: a kind added between switchButton and list
  // counts as holding a value without any change here, and reordering the enumeration changes the
  // result.
  const int n = int(t);
  return (n >= int(WT::switchButton) && n <= int(WT::list)) || t == WT::menu;
}

// One row of the number field table in initParameterPanels. The rows are filled by position, so a
// new or moved member means changing each of them.
struct BoxSetting {
  DragBox* box;
  double minimum, maximum;
  const char* unit;  // null: leave the unit
  double step;       // 0: leave the step
  // When false, the field keeps the value it has and the value member is ignored, as for cvCycles.
  bool setValue;
  double value;
  // Keep leaves the number mode alone, Real sets fixed notation, Real3 adds three digits to that,
  // and Int takes whole numbers.
  enum Format { Keep, Real, Real3, Int } format;
  bool enabled;
};

// Sets the number mode first, then the range, and the value after both. The order matters: a value
// set while the old range still holds could be cut to it, as with the 25000 Hz of
// eisStartFrequency.
void Apply(const BoxSetting& s) {
  switch (s.format) {
    case BoxSetting::Keep:
      break;
    case BoxSetting::Real:
      s.box->setNumberMode(DragBox::Fixed);
      break;
    case BoxSetting::Real3:
      s.box->setNumberMode(DragBox::Fixed);
      s.box->setMyDigits(3);
      break;
    case BoxSetting::Int:
      s.box->setNumberMode(DragBox::Integer);
      break;
  }
  s.box->setRange(s.minimum, s.maximum);
  if (s.unit) s.box->setSuffix(QString::fromUtf8(s.unit));
  // A step of 0 would make the arrows useless, so it can serve as the mark for leaving the step
  // alone.
  if (s.step > 0) s.box->setStepSize(s.step);
  if (s.setValue) s.box->setValue(s.value);
  s.box->setEnabled(s.enabled);
}

// Check box and number field pairs, two pairs to a row, the field columns stretched.
void PlacePairs(QGridLayout* grid, const QList<QCheckBox*>& checks, const QList<DragBox*>& boxes) {
  // Pair i goes to row i / 2; its check box takes column 0 or 2 and its field the column to the
  // right. Pair 3 thus lands in row 1, columns 2 and 3. The boxes list must be at least as long as
  // the checks list.
  for (int i = 0; i < checks.size(); ++i) {
    grid->addWidget(checks[i], i / 2, 2 * (i % 2));
    grid->addWidget(boxes[i], i / 2, 2 * (i % 2) + 1);
  }
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
}

QGridLayout* FrameGrid(QFrame* frame) {
  // Passing the frame to the constructor installs the layout and gives the frame ownership of it.
  // A widget takes one layout only, so the frame must not have one yet.
  auto* grid = new QGridLayout(frame);
  grid->setContentsMargins(0, 0, 0, 0);
  return grid;
}

}  // namespace

// Fits the panels to the settings, the registered Actions and the models in panelModels. It needs
// the form built and the Actions registered before it runs, since both completers and the
// pulse-mode list come from the pool. The sections are mostly independent, but the one that looks
// up the pulse modes can end the method early.
void ProtEditor::initParameterPanels() {
  ProtocolForm& f = m_form;
  const Settings::Values& setup = Settings::values();
  // Counts below 0 are raised to 0, so the loops further down simply add nothing.
  const int boards = std::max<int>(0, setup.amplBoards);
  const int traces = std::max<int>(0, setup.shownTraces);
  const int values = std::max<int>(0, setup.shownListValues);
  const int results = std::max<int>(0, setup.onlineResults);

  // 1. Commands may name controls that act or hold a value, and labels whose core item
  // takes macros.
  QStringList commandKeys, valueKeys;
  if (ActionPool* pool = program()) {
    for (auto it = pool->actions().cbegin(); it != pool->actions().cend(); ++it) {
      const Action* a = it.value().data();
      if (!a) continue;
      // Only the shown form of a key is changed: "TestPulse_PulseMode" is offered as "TestPulse
      // PulseMode".
      const QString shown = QString::fromLatin1(it.key()).replace(QLatin1Char('_'), QLatin1Char(' '));
      if (a->isMacroEnabled() || IsCommandWidget(a->widgetType())) commandKeys << shown;
      if (IsValueWidget(a->widgetType())) valueKeys << shown;
    }
  }
  // The completer's parent is the editor, not the line edit, so a line edit does not delete it
  // when it is given another; the old one has to go here. On the first run the pointer is null and
  // the delete does nothing.
  delete m_commandCompleter;
  m_commandCompleter = KeyCompleter(commandKeys, this);
  f.macroEdit->setCompleter(m_commandCompleter);

  // 2. Test pulse.
  f.TestPulseDuration->setStepSize(1e-4);
  f.TestPulseDuration->setSuffix(QStringLiteral("s"));
  f.TestPulseDuration->setRange(1e-4, 1);
  f.TestPulseAmplitude->setRange(-0.1, 0.1);
  for (int i = 1; i <= boards; ++i) {
    const QString text = QStringLiteral("Amplifier ") + QString::number(i);
    f.TestPulseToggleAmplifier->addItem(text);
    f.TestPulseAmplitudeAmplifier->addItem(text);
  }

  // 3. The rest needs the Test Pulse window's pulse-mode list: without it the panels keep
  // what the form gave them.
  ListBox* pulseModes = nullptr;
  // Only the first widget of the Action is looked at. If that widget is gone or is not a ListBox,
  // the cast yields null and the test below ends the set-up.
  if (ActionPool* pool = program()) {
    if (ActionPtr a = pool->actionOf("TestPulse_PulseMode")) {
      const QList<QPointer<QWidget>> widgets = a->widgets();
      if (!widgets.isEmpty()) pulseModes = qobject_cast<ListBox*>(widgets.first().data());
    }
  }
  // Leaving here also skips the trace widgets, windowMap, the value completer and the choice of
  // the first page, so code using them must cope with empty lists when the Test Pulse window does
  // not exist.
  if (!pulseModes || !pulseModes->model()) return;
  // Cleared before the shared model is attached. A combo box empties the model it is on, so
  // clearing afterwards would wipe the list of the Test Pulse window too.
  f.TestPulseShape->clear();
  f.TestPulseShape->setModel(pulseModes->model());

  // 4. Amplifier.
  f.amplifierVMemb->setEnabled(false);
  f.amplifierVMemb->setRange(-1, 1);
  f.amplifierVMemb->setStepSize(0.001);
  f.amplifierVMemb->setSuffix(QStringLiteral("V"));
  // With a single amplifier there is nothing to choose, so the list gets no entries and its check
  // box is hidden.
  if (boards > 1)
    for (int i = 1; i <= boards; ++i) f.amplifierAmplBoard->addItem(QStringLiteral("Amplifier-%1").arg(i));
  f.amplifierDoAmpl->setVisible(boards > 1);
  f.amplifierAmplBoard->setVisible(false);

  // 5. If. A threshold of 0 or below, and negative operands, are common: the number field
  // holds the whole range, like the set-value operand.
  f.ifNumber->setRange(-1e18, 1e18);
  f.ifNumber->setStepSize(1e-12);
  f.ifTolerance->setRange(0, 1000);
  f.ifTolerance->setStepSize(1e-12);
  for (const char* source : {"Batch Command", "Serial Command", "Overflow"})
    f.ifCondLeftSource->setItemEnabledByText(false, QString::fromLatin1(source));

  // 6. Wait.
  f.waitDuration->setRange(0, 3600);
  f.waitDuration->setStepSize(0.01);
  f.waitDuration->setSuffix(QStringLiteral("s"));

  // 7. Stimulus-template parameter: parameters may be set to 0, negative or large values.
  f.pgfParamNumber->setRange(-1e18, 1e18);
  f.pgfParamNumber->setStepSize(1e-12);
  f.pgfParamValue->clear();
  for (int i = 1; i <= values; ++i) f.pgfParamValue->addItem(QStringLiteral("Value-%1").arg(i));

  // 8. Repeat.
  f.repeatDuration->setRange(0, 6000);
  f.repeatDuration->setSuffix(QStringLiteral("s"));
  f.repeatSweepDuration->setSuffix(QStringLiteral("s"));
  f.repeatSweepIncrement->setSuffix(QStringLiteral("s"));

  // 9. Acquisition.
  if (panelModels.sequences) {
    f.acquireSequence->setEnabled(true);
    f.acquireSequence->setModel(panelModels.sequences);
  } else {
    f.acquireSequence->addItem(QStringLiteral("not available"));
  }

  // 10. Outputs.
  f.setDAVoltage->setRange(-10, 10);
  f.setDAVoltage->setStepSize(0.001);
  f.setDAVoltage->setSuffix(QStringLiteral("V"));
  f.setAllDigWord->setMyDigits(0);
  f.setAllDigWord->setNumberMode(DragBox::Integer);
  // Whole numbers from 0 to 65535, the range of 16 bits, so each bit pattern of that width can be
  // typed.
  f.setAllDigWord->setRange(0, 65535);

  // 11. Solutions.
  if (panelModels.solutions) {
    // Both fields share one model, so a change in the solutions shows in the two lists alike.
    f.solutionIntIndex->setModel(panelModels.solutions);
    f.solutionExtIndex->setModel(panelModels.solutions);
  }
  if (boards > 1)
    for (int i = 1; i <= boards; ++i) f.solutionAmplIndex->addItem(QStringLiteral("Amplifier-%1").arg(i));
  f.solutionAmplIndex->setVisible(boards > 1 && setup.showSol == 2);

  // 12. Trace buffer: entry k of bufferReplace stands for trace k.
  f.bufferScaleFactor->setRange(-1e18, 1e18);
  f.bufferScaleFactor->setStepSize(1e-12);
  f.bufferScaleOffset->setRange(-1e18, 1e18);
  f.bufferScaleOffset->setStepSize(1e-12);
  f.bufferSource->clear();
  f.bufferTarget->clear();
  // The traces come first, so the place of Buffer-1 in this list moves with the number of traces,
  // while in bufferTarget it is always the first entry.
  for (int i = 1; i <= traces; ++i) f.bufferSource->addItem(QStringLiteral("Trace-%1").arg(i));
  f.bufferSource->addSeparator();
  for (int i = 1; i <= 4; ++i) {
    f.bufferSource->addItem(QStringLiteral("Buffer-%1").arg(i));
    f.bufferTarget->addItem(QStringLiteral("Buffer-%1").arg(i));
  }
  f.bufferReplace->clear();
  f.bufferReplace->addItem(QStringLiteral("no replace"));
  for (int i = 1; i <= traces; ++i) f.bufferReplace->addItem(QStringLiteral("Replace Trace-%1").arg(i));

  // 13. Value sources and icon IDs may name any control that holds a value.
  delete m_valueCompleter;
  m_valueCompleter = KeyCompleter(valueKeys, this);
  // One completer can serve several fields, because a line edit attaches it to itself when it gets
  // the focus.
  f.valueSourceItem->setCompleter(m_valueCompleter);
  f.valueItem->setCompleter(m_valueCompleter);
  f.writeIconID->setCompleter(m_valueCompleter);

  // 14. Set value.
  f.valueSourceNumber->setStepSize(1e-12);
  f.valueSourceNumber->setRange(-1e18, 1e18);
  f.valueTarget->clear();
  // The ten User entries have a fixed number and stand first, so the number of shown values never
  // moves them.
  for (int i = 1; i <= 10; ++i) f.valueTarget->addItem(QStringLiteral("User-%1").arg(i));
  f.valueTarget->addSeparator();
  f.valueSourceValue->clear();
  for (int i = 1; i <= values; ++i) {
    f.valueTarget->addItem(QStringLiteral("Value-%1").arg(i));
    f.valueSourceValue->addItem(QStringLiteral("Value-%1").arg(i));
  }
  // The entry is found by its text, which must match the form's wording exactly. Disabling it
  // instead of removing it keeps the positions of the other entries.
  f.valueOperation1->setItemEnabledByText(false, QStringLiteral("= batch comm. value"));
  f.valueSourceAnal->clear();
  for (int i = 1; i <= results; ++i) f.valueSourceAnal->addItem(QStringLiteral("Analysis-%1").arg(i));

  // 15. Write icon.
  f.writeIconLF->setVisible(false);

  // 16. Chain: the protocols of the pool.
  f.chainProtocolSelection->setModel(m_model);
  f.chainProtocolSelection->setRootModelIndex(QModelIndex());

  // 17 and 18. Display and digital filters.
  initTraceWidgets(traces);

  // 19. Analysis.
  int graphs = 12;
  f.analysisGraphWin1->setBitCount(graphs);
  // Set again so that the second field gets 12 as well, whatever the first call did with the
  // variable.
  graphs = 12;
  f.analysisGraphWin2->setBitCount(graphs);
  if (panelModels.analysisMethods) {
    f.analysisMethod->setEnabled(true);
    f.analysisMethod->setModel(panelModels.analysisMethods);
  } else {
    f.analysisMethod->addItem(QStringLiteral("not available"));
  }

  // 20. Show dialog.
  windowNames.clear();
  windowMap.clear();
  for (const auto& w : kWindows) {
    const QString name = QString::fromLatin1(w.name);
    windowNames << name;
    windowMap.insert(name, QByteArray(w.key));
  }
  f.showDialog_List->addItems(windowNames);

  // 21. The method pages.
  constexpr double kAll = std::numeric_limits<double>::max();
  // Columns follow BoxSetting. The row of cvRevPot1, for example, sets three fixed digits, a range
  // of -10.24 to 10.24, the suffix V, a step of 0.001 and the value -0.1, and leaves the field
  // enabled. The row of cvCycles has no unit and no value, so its suffix and number stay as they
  // are. The increment fields of the cyclic voltammetry page start at 0 and disabled.
  const BoxSetting boxes[] = {
      {f.lockIn_CmYrange, 0, 1000, "pF", 0, true, 40, BoxSetting::Keep, true},
      {f.lockIn_GmYrange, 0, 1000, "nS", 0, true, 1, BoxSetting::Keep, true},
      {f.lockIn_GsYrange, 0, 100, "\u00b5S", 0, true, 10, BoxSetting::Keep, true},
      {f.sqrStartPot, -10, 10, "V", 0.001, true, -0.1, BoxSetting::Keep, true},
      {f.sqrEndPot, -10, 10, "V", 0.001, true, 0.1, BoxSetting::Keep, true},
      {f.sqrAmplitude, -10, 10, "V", 0.001, true, 0.01, BoxSetting::Keep, true},
      {f.sqrTau, 0, 10000, "ms", 0, true, 10, BoxSetting::Real, true},
      {f.sqrScanRate, 0, 1000, "V/s", 0, true, 1, BoxSetting::Keep, true},
      {f.sqrFrequency, 1, 10000, "Hz", 0, true, 100, BoxSetting::Real, true},
      {f.sqrIncrement, -10, 10, "V", 0, true, 0.01, BoxSetting::Keep, true},
      {f.sqrCursorFrom, -10, 10, "V", 0.001, true, -0.1, BoxSetting::Keep, true},
      {f.sqrCursorTo, -10, 10, "V", 0.001, true, 0.1, BoxSetting::Keep, true},
      {f.cvStartEndPot, -10.24, 10.24, "V", 0.001, false, 0, BoxSetting::Real3, true},
      {f.cvRevPot1, -10.24, 10.24, "V", 0.001, true, -0.1, BoxSetting::Real3, true},
      {f.cvRevPot1Inc, -10.24, 10.24, "V", 0.001, true, 0, BoxSetting::Real3, false},
      {f.cvRevPot2, -10.24, 10.24, "V", 0.001, true, 0.9, BoxSetting::Real3, true},
      {f.cvRevPot2Inc, -10.24, 10.24, "V", 0.001, true, 0, BoxSetting::Real3, false},
      {f.cvScanRate, -kAll, kAll, "V/s", 0.001, true, 0.05, BoxSetting::Keep, true},
      {f.cvScanRateInc, -kAll, kAll, "V/s", 0.001, true, 0, BoxSetting::Keep, false},
      {f.cvCycles, 1, 32000, nullptr, 1, false, 0, BoxSetting::Int, true},
      {f.cvAnodPeakMin, -10.24, 10.24, "V", 0.001, true, -0.1, BoxSetting::Real3, true},
      {f.cvAnodPeakMax, -10.24, 10.24, "V", 0.001, true, 0.9, BoxSetting::Real3, true},
      {f.cvCathPeakMin, -10.24, 10.24, "V", 0.001, true, 0.9, BoxSetting::Real3, true},
      {f.cvCathPeakMax, -10.24, 10.24, "V", 0.001, true, -0.1, BoxSetting::Real3, true},
      {f.eisStartFrequency, 1, 100000, "Hz", 0, true, 25000, BoxSetting::Real, true},
      {f.eisEndFrequency, 1, 100000, "Hz", 0, true, 10, BoxSetting::Real, true},
      {f.eisSineAmplitude, 0, 10, "V", 0, true, 0.01, BoxSetting::Keep, true},
      {f.ocpDuration, 0, 6000, "s", 0, true, 2, BoxSetting::Keep, true},
  };
  for (const BoxSetting& s : boxes) Apply(s);
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
           f.cvUseVmembrane, f.cvKeepEnd, f.cvAutoRanging, f.cvEndCycle, f.cvBaselineCursor})
    b->setChecked(false);
  f.cvBaselineZero->setChecked(true);

  // 22. First page and colours.
  f.stackedWidget->setCurrentIndex(ProtocolForm::PageEmpty);
  // The rule names QFrame, and a type selector also matches derived classes, so it reaches the
  // frames and labels inside the pages too.
  f.stackedWidget->setStyleSheet(QStringLiteral("QFrame { background-color: rgb(200, 200, 200); }"));
  f.NoParamLabel->setStyleSheet(QStringLiteral("color: rgb(76, 76, 76);"));
  const QString green = QStringLiteral("QTreeView{ background-color: rgb(236, 255, 228); }");
  f.protocolTree->setStyleSheet(green);
  f.availableCommands->setStyleSheet(green);
  f.horizontalFrame->setStyleSheet(QStringLiteral("QFrame{ background-color: rgb(236, 255, 228); }"));
  const QString blue = QStringLiteral("QFrame{ background-color: rgb(233, 254, 255); }");
  // QListView derives from QFrame, so the rule written for frames colours the protocol list as
  // well.
  f.protocolList->setStyleSheet(blue);
  f.frame->setStyleSheet(blue);
}

// Makes the check boxes and fields whose number depends on the shown traces. Position k - 1 in
// each per-trace list belongs to trace k, and the steps rely on these widgets staying alive, so a
// later call with another count changes nothing.
void ProtEditor::initTraceWidgets(int traces) {
  ProtocolForm& f = m_form;
  if (f.osciTraces->layout()) return;  // made once; the steps hold these widgets
  // Display: one box per shown trace, six to a row.
  QGridLayout* osci = FrameGrid(f.osciTraces);
  // With no shown traces the loop adds nothing, but the layout made above exists all the same and
  // still stops a second run.
  for (int k = 1; k <= traces; ++k) {
    auto* box = new QCheckBox(this);
    box->setObjectName(QStringLiteral("osciTr_%1").arg(k));
    box->setText(QString::number(k));
    traceCheckBoxes << box;
    // Trace 6 ends row 0 in column 5, and trace 7 starts row 1 in column 0.
    osci->addWidget(box, (k - 1) / 6, (k - 1) % 6);
  }

  // Digital filters: a check box and a frequency per shown trace, then per trace buffer.
  auto pair = [this](const QString& checkName, const QString& text, const QString& boxName,
                     QList<QCheckBox*>& checks, QList<DragBox*>& boxes) {
    auto* check = new QCheckBox(this);
    check->setObjectName(checkName);
    check->setText(text);
    auto* box = new DragBox(this);
    box->setObjectName(boxName);
    box->setSuffix(QStringLiteral("Hz"));
    // The two lists grow together, so equal positions form a pair; PlacePairs depends on that when
    // it sets them side by side.
    checks << check;
    boxes << box;
  };
  for (int k = 1; k <= traces; ++k)
    pair(QStringLiteral("digFilterCheck_%1").arg(k), QString::number(k), QStringLiteral("digFilter_%1").arg(k),
         filterCheckBoxes, filterBoxes);
  PlacePairs(FrameGrid(f.digFilterFrame), filterCheckBoxes, filterBoxes);
  // The trace buffers number four here as in bufferSource and bufferTarget; the counts have to
  // stay equal for each buffer on offer to have its filter.
  for (int b = 1; b <= 4; ++b)
    pair(QStringLiteral("digFilterBufCheck_%1").arg(b), QStringLiteral("B%1").arg(b),
         QStringLiteral("digFilterBuf_%1").arg(b), bufferCheckBoxes, bufferBoxes);
  PlacePairs(FrameGrid(f.digFilterBuffFrame), bufferCheckBoxes, bufferBoxes);
}

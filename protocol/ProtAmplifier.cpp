/*
 * Converts amplifier, test pulse and solution steps of a protocol between their text line, a
 * params table and the form's controls, and carries them out. MakeAmplifierEvent picks the class;
 * its constructor reads the line into params, where the step has settings, and render then writes
 * the line afresh. While a panel is bound, control signals reach the stackToParam_ slots, which
 * store edits under the same params keys. execute works from params, not from the text, and acts
 * through ProtPush, the editor's signals or the functions in ProtAmplifierLinks, whose entries may
 * be empty and are tested before use.
 */
#include "protocol/ProtAmplifier.h"

#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "app/ToggleButton.h"
#include "base/Decode.h"
#include "base/LinkRegister.h"
#include "base/NumberParse.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtocolForm.h"
#include "settings/Settings.h"
#include "settings/Setup.h"

#include <QtWidgets/QCheckBox>

// The table is built on the first call, so code that fills it during static initialisation does
// not depend on the order in which source files are initialised.
ProtAmplifierLink& ProtAmplifierLinks() {
  static ProtAmplifierLink table;
  return table;
}
QG_LINK_TABLE("ProtAmplifier", &ProtAmplifierLinks(),
              push, currentAmplifier, recordingMode, setRecordingMode, currentClampScale, changeHolding,
              autoCFast, autoCSlow, autoRsComp, resetMonitorRefresh, amplifierInCurrentClamp,
              indexOfSolution);

// A linked push function takes precedence and receives the pool even when it is null. Without one
// the value goes straight to the pool, and with neither the request is dropped silently.
void ProtPush(ActionPool* actions, const QByteArray& key, const QVariant& value) {
  if (ProtAmplifierLinks().push)
    ProtAmplifierLinks().push(actions, key, value);
  else if (actions)
    actions->fastUpdate(key, value);
}

// The new step is handed to the given parent. A null result means that the type is not one of the
// five handled here, so the caller has to test for it.
ProtEvent* MakeAmplifierEvent(ProtEventType type, const QByteArray& line, QObject* parent) {
  switch (type) {
    case evAmplifier: return new ProtAmplifier(line, parent);
    case evTestPulse: return new ProtTestPulse(line, parent);
    case evTestPulseProps: return new ProtTestPulseProps(line, parent);
    case evSolutions: return new ProtSolutions(line, parent);
    case evSolChanger: return new ProtSolChanger(line, parent);
    default: return nullptr;
  }
}

namespace {

// The position of a word is the mode number kept in amplifierModeSelection, compared with
// link.recordingMode and used as the row of the mode list. Reordering the words would change the
// meaning of stored modes.
const char* const kModeWords[] = {"InOut", "OnCell", "OutOut", "WholeCell", "CClamp"};
// Must stay the index of "CClamp" above: the modes below it hold a potential, this one a current.
constexpr int kCurrentClamp = 4;

// The pieces of a line split at ":" with the empty ones dropped.
QList<QByteArray> ColonPieces(const QByteArray& text) {
  // Dropping empty pieces shifts the later ones down: "A::B" gives "A" and "B", so index 1 is the
  // first text that follows the keyword even after a doubled colon.
  QList<QByteArray> pieces;
  for (const QByteArray& p : text.split(':'))
    if (!p.isEmpty()) pieces << p;
  return pieces;
}

// The text after the keyword, later colons kept, blanks simplified; empty when there is none.
QByteArray Body(const QByteArray& text) {
  // "Solutions: IntIndex=2, Ampl=1" gives "IntIndex=2, Ampl=1". A leading '#' belongs to the first
  // piece and goes away with it, so a skipped line yields the same body as an active one.
  QList<QByteArray> pieces = ColonPieces(text);
  if (pieces.size() < 2) return QByteArray();
  pieces.removeFirst();
  return pieces.join(':').simplified();
}

// The target is written on success alone, so a caller's default survives text such as "3x" or an
// empty string.
bool ReadInt(const QByteArray& text, int* value) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  if (ok) *value = v;
  return ok;
}

// Any result of TextToReal other than -1 counts as a failure here, and so does blank text. As with
// ReadInt, the target is then left untouched.
bool ReadReal(const QByteArray& text, double* value) {
  double v = 0;
  if (text.trimmed().isEmpty() || TextToReal(text.trimmed(), &v) != -1) return false;
  *value = v;
  return true;
}

QByteArray Eng(double value, int width, bool blank) {
  return Decode::engineering(value, width, blank).trimmed();
}

int AmplifierBoards() { return Setup::amplBoards(); }

// Counts from zero, whereas action names and protocol lines count from one; callers add 1. Without
// a linked function the first amplifier is assumed.
int CurrentAmplifier() {
  return ProtAmplifierLinks().currentAmplifier ? ProtAmplifierLinks().currentAmplifier() : 0;
}

// Without a program state the family is 0, which execute treats as a family with an automatic
// filter and with the ordinary amplifier commands.
int AmplifierFamily() { return PState::instance() ? PState::instance()->amplKind() : 0; }

QByteArray WithSkip(bool skipped, const QByteArray& body) { return skipped ? '#' + body : body; }

}  // namespace

// ====================================================================== Amplifier

ProtAmplifier::ProtAmplifier(const QByteArray& text, QObject* parent) : ProtEvent(text, parent) {
  type = evAmplifier;
  title = "Amplifier Command";
  // Rendering straight after parsing puts the words into render's own order and drops those it
  // does not know: "Amplifier: C-slow, Tune" becomes "Amplifier: Tune, C-slow".
  parse(text);
  render();
}

void ProtAmplifier::parse(const QByteArray& text) {
  const QList<QByteArray> pieces = ColonPieces(text);
  // Just the piece after the keyword is read. When there is none, value(1) gives an empty array
  // and the tests below all fail, which leaves the step with its defaults.
  const QByteArray field = pieces.value(1);
  const QList<QByteArray> tokens = field.split(',');
  // Returns the whole comma-separated item that holds the word, blanks included; the callers cut
  // the word out themselves.
  auto firstToken = [&](const char* word) {
    for (const QByteArray& t : tokens)
      if (t.contains(word)) return t;
    return QByteArray();
  };
  params.insert(amplifierAllowTuning, field.contains("Tune"));
  params.insert(amplifierSetAutoFilter, field.contains("AutoFilter"));
  // Row 0 of the filter list is On and row 1 is Off. A bare "AutoFilter" writes neither, and an
  // unset value is later taken as On by render, execute and fillPanel.
  if (field.contains("AutoFilter=On"))
    params.insert(amplifierAutoFilter, 0);
  else if (field.contains("AutoFilter=Off"))
    params.insert(amplifierAutoFilter, 1);
  params.insert(amplifierCFast, field.contains("C-fast"));
  params.insert(amplifierCSlow, field.contains("C-slow"));
  params.insert(amplifierRsComp, field.contains("Rs-Comp"));
  int mode = -1;
  // The search stops at the first word in table order, not in line order. A mode of -1 means that
  // the line names none.
  for (int i = 0; i < 5 && mode < 0; ++i)
    if (field.contains(kModeWords[i])) mode = i;
  // The list needs a valid row, so an absent mode is stored as row 0; amplifierSetRecMode is what
  // tells that row apart from a mode the line really asks for.
  params.insert(amplifierModeSelection, mode < 0 ? 0 : mode);
  params.insert(amplifierSetRecMode, mode >= 0);

  params.insert(amplifierVMemb, 0.0);
  params.insert(amplifierSetVMemb, false);
  const bool potential = field.contains("Vh=");
  // "Vh=" wins when both words occur. The text "Vh= -0.07V" is cut down to "-0.07" before it is
  // read, since the unit letter is not part of the number.
  if (potential || field.contains("Ih=")) {
    QByteArray t = firstToken(potential ? "Vh=" : "Ih=");
    t.replace(potential ? "Vh=" : "Ih=", "");
    t.replace(potential ? "V" : "I", "");
    double value = 0;
    // A holding value that does not read must not become 0 V on the cell.
    if (ReadReal(t, &value)) {
      params.insert(amplifierVMemb, value);
      params.insert(amplifierSetVMemb, true);
      // A holding current without a mode word stays a current: the line reads back as
      // written, and the recording mode is still left alone.
      if (!potential && mode < 0) params.insert(amplifierModeSelection, kCurrentClamp);
    }
  }

  params.insert(amplifierSetBoard, 0);
  params.insert(amplifierBoardIndex, 0);
  if (field.contains("Ampl-")) {
    QByteArray t = firstToken("Ampl-");
    t.replace("Ampl-", "");
    int number = 0;
    // An amplifier number that does not read selects no amplifier at all.
    if (ReadInt(t.simplified(), &number) && number >= 1) {
      params.insert(amplifierSetBoard, 1);
      params.insert(amplifierBoardIndex, number - 1);
    }
  }
}

// Writes words that parse recognises, so a rendered line can be read back. Each part ends in a
// comma and a blank, which lets any part be left out without special cases.
void ProtAmplifier::render() {
  const int mode = param(amplifierModeSelection).toInt();
  QByteArray out = "Amplifier: ";
  if (param(amplifierAllowTuning).toBool()) out += "Tune, ";
  if (param(amplifierSetBoard).toInt() > 0)
    out += "Ampl-" + QByteArray::number(param(amplifierBoardIndex).toInt() + 1) + ", ";
  if (param(amplifierSetAutoFilter).toBool()) {
    const QVariant f = param(amplifierAutoFilter);
    if (!f.isValid() || f.toInt() == 0)
      out += "AutoFilter=On, ";
    else if (f.toInt() == 1)
      out += "AutoFilter=Off, ";
  }
  // In current clamp these words are left out of the text, but their params keep their values, so
  // choosing another mode brings them back.
  if (mode < kCurrentClamp) {
    if (param(amplifierCFast).toBool()) out += "C-fast, ";
    if (param(amplifierCSlow).toBool()) out += "C-slow, ";
    if (param(amplifierRsComp).toBool()) out += "Rs-Comp, ";
  }
  if (param(amplifierSetRecMode).toBool() && mode >= 0 && mode <= kCurrentClamp)
    out += QByteArray(kModeWords[mode]) + ", ";
  if (param(amplifierSetVMemb).toBool() && mode >= 0 && mode <= kCurrentClamp) {
    // With a panel the number gets as many digits as its control is set to; without one, 6 are
    // used.
    const int width = ui ? ui->amplifierVMemb->myDigits() : 6;
    const QByteArray number = Eng(param(amplifierVMemb).toDouble(), width, true);
    out += mode < kCurrentClamp ? "Vh= " + number + "V" : "Ih= " + number + "I";
  }
  // The blank goes first, then the comma: "Amplifier: Tune, " ends as "Amplifier: Tune". With no
  // settings at all, only the blank goes and "Amplifier:" remains.
  if (out.endsWith(' ')) out.chop(1);
  if (out.endsWith(',')) out.chop(1);
  line = WithSkip(skipped, out);
}

// The order matters: the amplifier is chosen first, then its recording mode, then the holding, and
// the automatic compensations come after that so that they run on the state just set. Returns
// false only when the step is skipped or has no params.
bool ProtAmplifier::execute() {
  if (skipped || params.isEmpty()) return false;
  const ProtAmplifierLink& link = ProtAmplifierLinks();
  const int family = AmplifierFamily();
  // For this family the choice of amplifier, the recording mode and the compensations are passed
  // over; the holding and the filter are still applied.
  const bool twoElectrode = family == 3;
  if (!twoElectrode && param(amplifierSetBoard).toInt() == 1) {
    const int index = param(amplifierBoardIndex).toInt();
    // Pushed only when the amplifier changes. Index 1 becomes "Amplifier_Ampl2", and the lower
    // bound keeps a negative index from naming anything below "Amplifier_Ampl1".
    if (index != CurrentAmplifier()) ProtPush(actions, "Amplifier_Ampl" + QByteArray::number(std::max(index + 1, 1)));
  }
  if (!twoElectrode && param(amplifierSetRecMode).toBool()) {
    const int mode = quint8(param(amplifierModeSelection).toInt());
    const int current = link.recordingMode ? link.recordingMode() : 0;
    // Current clamp is never entered from a protocol: the holding would be taken for a current.
    if (mode != current && mode != kCurrentClamp && link.setRecordingMode) link.setRecordingMode(mode);
  }
  if (param(amplifierSetVMemb).toBool()) {
    // Read again here rather than before the switch above, because the holding has to match the
    // mode now in force.
    const int current = link.recordingMode ? link.recordingMode() : 0;
    // The step's mode says what its number is: a potential ("Vh=") or a current ("Ih=").
    // Applied in the other clamp mode it would become a holding of another kind, scaled into
    // the far end of the control's range.
    const bool stepIsCurrent = param(amplifierModeSelection).toInt() == kCurrentClamp;
    // Both must be currents or both potentials. An "Ih=" step met in whole-cell mode leaves the
    // holding alone, and the rest of the step still runs.
    if (stepIsCurrent == (current == kCurrentClamp)) {
      double factor = 1;
      // The scale is taken relative to 1e-9: a scale of 1e-10 gives a factor of 0.1, so a stored
      // 2e-10 is passed on as 2e-11. With no linked scale the factor is 1.
      if (current == kCurrentClamp) factor = (link.currentClampScale ? link.currentClampScale() : 1e-9) / 1e-9;
      if (link.changeHolding) link.changeHolding(param(amplifierVMemb).toDouble() * factor);
    }
  }
  if (!twoElectrode) {
    if (param(amplifierCFast).toBool() && link.autoCFast) link.autoCFast();
    if (param(amplifierCSlow).toBool() && link.autoCSlow) link.autoCSlow();
    if (param(amplifierRsComp).toBool() && link.autoRsComp) link.autoRsComp();
  }
  // The pushed value is true for On, which is row 0, the reverse of the usual reading of 0 as off.
  if (param(amplifierSetAutoFilter).toBool() && (family == 0 || family == 3))
    ProtPush(actions, "Amplifier_AutoFilter", param(amplifierAutoFilter).toInt() == 0);
  return true;
}

void ProtAmplifier::showPanel() { showPage(ProtocolForm::PageAmplifier, true); }

// Copies params into the controls. It also runs after a change of mode, to bring the label, the
// unit and the compensation boxes into line with it.
void ProtAmplifier::fillPanel() {
  if (ui) {
    ui->amplifierAllowTuning->setChecked(param(amplifierAllowTuning).toBool());
    ui->amplifierSetAutoFilter->setChecked(param(amplifierSetAutoFilter).toBool());
    ui->amplifierCFast->setChecked(param(amplifierCFast).toBool());
    ui->amplifierCSlow->setChecked(param(amplifierCSlow).toBool());
    ui->amplifierRsComp->setChecked(param(amplifierRsComp).toBool());
    ui->amplifierSetRecMode->setChecked(param(amplifierSetRecMode).toBool());
    ui->amplifierSetVMemb->setChecked(param(amplifierSetVMemb).toBool());
    ui->amplifierAutoFilter->setCurrentIndex(param(amplifierAutoFilter).toInt());
    ui->amplifierModeSelection->setCurrentIndex(param(amplifierModeSelection).toInt());
    ui->amplifierAmplBoard->setCurrentIndex(param(amplifierBoardIndex).toInt());
    ui->amplifierDoAmpl->setCurrentIndex(param(amplifierSetBoard).toInt());
    ui->amplifierVMemb->setValue(param(amplifierVMemb).toDouble());
    // These states are taken from the controls filled above, so they have to come after them.
    ui->amplifierModeSelection->setEnabled(ui->amplifierSetRecMode->isChecked());
    ui->amplifierVMemb->setEnabled(ui->amplifierSetVMemb->isChecked());
    ui->amplifierAutoFilter->setEnabled(ui->amplifierSetAutoFilter->isChecked());
    ui->amplifierAmplBoard->setVisible(ui->amplifierDoAmpl->currentRow() > 0);
    const int row = ui->amplifierModeSelection->currentRow();
    // Rows 0 to 3 label the holding as a potential and row 4 as a current, where the compensation
    // boxes are also disabled. A higher row leaves label, unit and boxes as they were.
    if (row <= 3 || row == kCurrentClamp) {
      const bool cc = row == kCurrentClamp;
      ui->amplifierSetVMemb->setText(cc ? QStringLiteral("I-membrane") : QStringLiteral("V-membrane"));
      ui->amplifierVMemb->setSuffix(cc ? QStringLiteral("I") : QStringLiteral("V"));
      for (QCheckBox* box : {ui->amplifierCFast, ui->amplifierCSlow, ui->amplifierRsComp}) box->setEnabled(!cc);
    }
  }
  ProtEvent::fillPanel();
}

// The skip control is bound even without a form. The controls connected here must match the list
// in unbindPanel, or one of them would keep writing into this step after it is released.
void ProtAmplifier::bindPanel() {
  bindSkip();
  if (!ui) return;
  using S = ProtAmplifier;
  using Index = void (ListBox::*)(int);
  // currentIndexChanged is overloaded in ListBox; the typed pointer picks the version that carries
  // the row number.
  const Index changed = &ListBox::currentIndexChanged;
  // The check boxes use clicked, which setChecked does not emit, so filling the panel does not
  // report them as user edits.
  connect(ui->amplifierAllowTuning, &QCheckBox::clicked, this, &S::stackToParam_allowTuning);
  connect(ui->amplifierSetAutoFilter, &QCheckBox::clicked, this, &S::stackToParam_setAutoFilter);
  connect(ui->amplifierAutoFilter, changed, this, &S::stackToParam_autoFilter);
  connect(ui->amplifierCFast, &QCheckBox::clicked, this, &S::stackToParam_CFast);
  connect(ui->amplifierCSlow, &QCheckBox::clicked, this, &S::stackToParam_CSlow);
  connect(ui->amplifierRsComp, &QCheckBox::clicked, this, &S::stackToParam_RsComp);
  connect(ui->amplifierModeSelection, changed, this, &S::stackToParam_modeSelection);
  connect(ui->amplifierSetRecMode, &QCheckBox::clicked, this, &S::stackToParam_setRecMode);
  connect(ui->amplifierSetVMemb, &QCheckBox::clicked, this, &S::stackToParam_setVMemb);
  connect(ui->amplifierVMemb, &DragBox::sigRValueChanged, this, &S::stackToParam_VMemb);
  connect(ui->amplifierDoAmpl, changed, this, &S::stackToParam_DoSetAmpl);
  connect(ui->amplifierAmplBoard, changed, this, &S::stackToParam_SetAmplBoard);
}

void ProtAmplifier::unbindPanel() {
  unbindSkip();
  if (!ui) return;
  // Passing null for the signal and the slot cuts whatever links the control to this step, while
  // connections to other receivers stay.
  for (QObject* w : std::initializer_list<QObject*>{
           ui->amplifierAllowTuning, ui->amplifierSetAutoFilter, ui->amplifierAutoFilter, ui->amplifierCFast,
           ui->amplifierCSlow, ui->amplifierRsComp, ui->amplifierModeSelection, ui->amplifierSetRecMode,
           ui->amplifierSetVMemb, ui->amplifierVMemb, ui->amplifierDoAmpl, ui->amplifierAmplBoard})
    disconnect(w, nullptr, this, nullptr);
}

void ProtAmplifier::stackToParam_allowTuning(bool on) { stackToParam(amplifierAllowTuning, on); }
void ProtAmplifier::stackToParam_setAutoFilter(bool on) {
  if (ui) ui->amplifierAutoFilter->setEnabled(on);
  stackToParam(amplifierSetAutoFilter, on);
}
void ProtAmplifier::stackToParam_autoFilter(int index) { stackToParam(amplifierAutoFilter, index); }
void ProtAmplifier::stackToParam_CFast(bool on) { stackToParam(amplifierCFast, on); }
void ProtAmplifier::stackToParam_CSlow(bool on) { stackToParam(amplifierCSlow, on); }
void ProtAmplifier::stackToParam_RsComp(bool on) { stackToParam(amplifierRsComp, on); }
// The row is stored before fillPanel runs, because fillPanel reads it back from params to set the
// label, the unit and the compensation boxes.
void ProtAmplifier::stackToParam_modeSelection(int index) {
  stackToParam(amplifierModeSelection, index);
  fillPanel();
}
void ProtAmplifier::stackToParam_setRecMode(bool on) {
  if (ui) ui->amplifierModeSelection->setEnabled(on);
  stackToParam(amplifierSetRecMode, on);
}
void ProtAmplifier::stackToParam_setVMemb(bool on) {
  if (ui) ui->amplifierVMemb->setEnabled(on);
  stackToParam(amplifierSetVMemb, on);
}
void ProtAmplifier::stackToParam_VMemb(double value) { stackToParam(amplifierVMemb, value); }
// Row 0 means that the step names no amplifier, so the amplifier list is hidden then; render uses
// the same test before it writes "Ampl-".
void ProtAmplifier::stackToParam_DoSetAmpl(int index) {
  if (ui) ui->amplifierAmplBoard->setVisible(index > 0);
  stackToParam(amplifierSetBoard, index);
}
void ProtAmplifier::stackToParam_SetAmplBoard(int index) { stackToParam(amplifierBoardIndex, index); }

// ====================================================================== Test Pulse

ProtTestPulse::ProtTestPulse(const QByteArray& text, QObject* parent) : ProtEvent(text, parent) {
  // There is nothing to parse: the keyword is the whole step, and the skip mark is its one
  // variable part.
  type = evTestPulse;
  title = "Test Pulse";
  render();
}

void ProtTestPulse::render() { line = WithSkip(skipped, "TestPulse"); }

bool ProtTestPulse::execute() {
  if (skipped) return false;
  // The monitor refresh is reset before the signal goes out, so receivers connected directly run
  // after the reset. The step reports success even when there is no editor to signal.
  if (ProtAmplifierLinks().resetMonitorRefresh) ProtAmplifierLinks().resetMonitorRefresh();
  if (editor) emit editor->sigTestPulseEvent();
  return true;
}

void ProtTestPulse::showPanel() { showPage(ProtocolForm::PageEmpty, true); }

// ====================================================================== Test Pulse Properties

ProtTestPulseProps::ProtTestPulseProps(const QByteArray& text, QObject* parent) : ProtEvent(text, parent) {
  type = evTestPulseProps;
  title = "Test Pulse Properties";
  parse(text);
  render();
}

// Shapes are stored as rows of the form's list, and this is the one place that turns a word into a
// row. It gives -1 for an unknown word, and also when there is no form, in which case parse
// records no shape.
int ProtTestPulseProps::shapeRow(const char* word) const {
  return ui ? ui->TestPulseShape->findText(QString::fromLatin1(word), Qt::MatchExactly | Qt::MatchCaseSensitive)
            : -1;
}

// The defaults are set first so that render and fillPanel find a value for every setting, also for
// those the line leaves out.
void ProtTestPulseProps::parse(const QByteArray& text) {
  params.insert(TestPulseToggleCheck, false);
  params.insert(TestPulseToggleAmplifier, 0);
  params.insert(TestPulseToggle, false);
  params.insert(TestPulseShapeCheck, false);
  params.insert(TestPulseShape, 0);
  params.insert(TestPulseDurationCheck, false);
  params.insert(TestPulseDuration, 0.005);
  params.insert(TestPulseAmplitudeCheck, false);
  params.insert(TestPulseAmplitude, 0.01);
  params.insert(TestPulseAmplitudeUnit, QByteArray("V"));
  params.insert(TestPulseAmplifierSelection, 0);

  QByteArray copy = text.trimmed();
  if (copy.startsWith('#')) copy.remove(0, 1);
  copy.replace("TestPulseProps", "");
  copy.replace(":", "");
  QList<QByteArray> items;
  for (const QByteArray& item : copy.simplified().split(','))
    if (!item.isEmpty()) items << item;
  // The items are expected in the order toggle, shape, duration, amplitude. The position moves on
  // only when an item is recognised, so any of them may be absent, but one that is unknown or out
  // of order stops those behind it from being read.
  int at = 0;
  auto current = [&] { return items.value(at); };

  QByteArray item = current();
  if (item.contains("PulseOn") || item.contains("PulseOff")) {
    params.insert(TestPulseToggle, item.contains("PulseOn"));
    // A digit at the end names the amplifier: "PulseOff2" stores 2, while a plain "PulseOn" keeps
    // 0, which execute takes as the general pulse switch.
    const char last = item.at(item.size() - 1);
    if (last >= '0' && last <= '9') params.insert(TestPulseToggleAmplifier, last - '0');
    params.insert(TestPulseToggleCheck, true);
    item = items.value(++at);
  }
  for (const char* word : {"Double", "Single", "Ramp"}) {
    if (!item.contains(word)) continue;
    // A shape that the pulse-mode list does not hold is not taken: it must never become
    // row -1, which the Test Pulse window cannot show.
    const int row = shapeRow(word);
    if (row >= 0) {
      params.insert(TestPulseShape, row);
      params.insert(TestPulseShapeCheck, true);
    }
    // The item is used up even if the list does not hold the shape; otherwise the duration and
    // amplitude behind it would not be reached.
    item = items.value(++at);
    break;
  }
  if (item.contains("Duration")) {
    QByteArray t = item;
    t.replace("Duration", "");
    t.replace("=", "");
    t = t.simplified();
    // "Duration=0.01s" is reduced to "0.01s", and the closing 's' is required before the number is
    // read.
    double value = 0;
    // An unreadable duration keeps the default rather than pushing a pulse of 0 s.
    if (t.endsWith('s') && ReadReal(t.left(t.size() - 1), &value)) params.insert(TestPulseDuration, value);
    params.insert(TestPulseDurationCheck, true);
    item = items.value(++at);
  }
  if (item.contains("Amplitude")) {
    QByteArray t = item;
    t.replace("Amplitude", "");
    t = t.simplified();
    // The digit is compulsory: without it the amplitude is ignored. "Amplitude1=0.02V" is first
    // cut to "1=0.02V", which gives amplifier 1.
    if (!t.isEmpty() && t.at(0) >= '0' && t.at(0) <= '9') {
      params.insert(TestPulseAmplifierSelection, t.at(0) - '0');
      // The '=' is part of what is removed, so that equal digits inside the number survive:
      // "1=0.01V" becomes "0.01V".
      t.replace(QByteArray(1, t.at(0)) + '=', "");
      t = t.simplified();
      if (t.endsWith('V') || t.endsWith('A')) {
        params.insert(TestPulseAmplitudeUnit, t.right(1));
        double value = 0;
        if (ReadReal(t.left(t.size() - 1), &value)) params.insert(TestPulseAmplitude, value);
      }
      params.insert(TestPulseAmplitudeCheck, true);
    }
  }
}

// The parts must be written in the order in which parse expects them, or a rendered line would not
// read back in full.
void ProtTestPulseProps::render() {
  QByteArray out = "TestPulseProps:";
  if (param(TestPulseToggleCheck).toBool()) {
    out += param(TestPulseToggle).toBool() ? " PulseOn" : " PulseOff";
    const int n = param(TestPulseToggleAmplifier).toInt();
    if (n >= 1) out += QByteArray::number(n);
    out += ',';
  }
  if (param(TestPulseShapeCheck).toBool()) {
    const int shape = param(TestPulseShape).toInt();
    // Looks for the word whose row equals the stored one. If none matches, no shape is written.
    for (const char* word : {"Double", "Single", "Ramp"}) {
      if (shapeRow(word) == shape) {
        out += ' ' + QByteArray(word) + ',';
        break;
      }
    }
  }
  if (param(TestPulseDurationCheck).toBool())
    out += " Duration=" + Eng(param(TestPulseDuration).toDouble(), 6, false) + "s,";
  // The amplifier number is written even when it is 0, because parse accepts an amplitude only
  // with a digit after the word.
  if (param(TestPulseAmplitudeCheck).toBool())
    out += " Amplitude" + QByteArray::number(param(TestPulseAmplifierSelection).toInt()) + '=' +
           Eng(param(TestPulseAmplitude).toDouble(), 6, false) + param(TestPulseAmplitudeUnit).toByteArray();
  if (out.endsWith(',')) out.chop(1);
  line = WithSkip(skipped, out);
}

bool ProtTestPulseProps::execute() {
  if (skipped) return false;
  const int boards = AmplifierBoards();
  if (param(TestPulseToggleCheck).toBool()) {
    const bool on = param(TestPulseToggle).toBool();
    const int n = param(TestPulseToggleAmplifier).toInt();
    // Number 0, or one beyond the amplifiers present, addresses the general switch; any other
    // number addresses the view check of that amplifier alone.
    if (n == 0 || n > boards) {
      ProtPush(actions, "TestPulse_PulseOn", on);
      if (editor) editor->setRestoreTestPulse(false);
    } else {
      bool apply = true;
      if (!on) {
        int checked = 0;
        // Counts the amplifiers whose pulse is on. With two on, "PulseOff2" is carried out; a
        // following "PulseOff1" finds one left and is passed over. If one of these actions is not
        // in the pool, the step ends with false before shape, duration and amplitude are pushed.
        for (int j = 1; j <= boards; ++j) {
          Action* a = actions ? actions->actionOf("TestPulse_ViewCheck" + QByteArray::number(j)).data() : nullptr;
          if (!a) return false;
          if (a->isChecked()) ++checked;
        }
        // The last amplifier with a test pulse keeps it.
        apply = checked >= 2;
      }
      if (apply) ProtPush(actions, "TestPulse_ViewCheck" + QByteArray::number(n), on);
    }
  }
  if (param(TestPulseShapeCheck).toBool()) ProtPush(actions, "TestPulse_PulseMode", param(TestPulseShape).toInt());
  if (param(TestPulseDurationCheck).toBool())
    ProtPush(actions, "TestPulse_PulseDur", param(TestPulseDuration).toDouble());
  if (param(TestPulseAmplitudeCheck).toBool()) {
    int n = param(TestPulseAmplifierSelection).toInt();
    // An amplitude without a usable amplifier number goes to the current amplifier: with current
    // index 1 the action is "TestPulse_Amplitude2".
    if (n == 0 || n > boards) n = std::max(CurrentAmplifier() + 1, 1);
    ProtPush(actions, "TestPulse_Amplitude" + QByteArray::number(n), param(TestPulseAmplitude).toDouble());
  }
  return true;
}

void ProtTestPulseProps::showPanel() { showPage(ProtocolForm::PageTestPulseProps, true); }

// The step size has to follow the unit: 1e-4 is 0.1 mV for a potential, and 1e-12 is 1 pA for a
// current. Any other unit changes the suffix only.
void ProtTestPulseProps::showAmplitudeUnit() {
  if (!ui) return;
  const QByteArray unit = param(TestPulseAmplitudeUnit).toByteArray();
  ui->TestPulseAmplitude->setSuffix(QString::fromLatin1(unit));
  if (unit == "V")
    ui->TestPulseAmplitude->setStepSize(1e-4);
  else if (unit == "A")
    ui->TestPulseAmplitude->setStepSize(1e-12);
}

// The selectors and values are enabled only while their check box is set, but they are filled
// either way, so a value that is switched off remains visible.
void ProtTestPulseProps::fillPanel() {
  if (ui) {
    const bool toggle = param(TestPulseToggleCheck).toBool();
    ui->TestPulseToggleCheck->setChecked(toggle);
    ui->TestPulseToggleAmplifier->setEnabled(toggle);
    ui->TestPulseToggleAmplifier->setCurrentIndex(param(TestPulseToggleAmplifier).toInt());
    ui->TestPulseToggle->setEnabled(toggle);
    ui->TestPulseToggle->setChecked(param(TestPulseToggle).toBool());
    const bool shape = param(TestPulseShapeCheck).toBool();
    ui->TestPulseShapeCheck->setChecked(shape);
    ui->TestPulseShape->setEnabled(shape);
    ui->TestPulseShape->setCurrentIndex(param(TestPulseShape).toInt());
    const bool duration = param(TestPulseDurationCheck).toBool();
    ui->TestPulseDurationCheck->setChecked(duration);
    ui->TestPulseDuration->setEnabled(duration);
    ui->TestPulseDuration->setValue(param(TestPulseDuration).toDouble());
    const bool amplitude = param(TestPulseAmplitudeCheck).toBool();
    ui->TestPulseAmplitudeCheck->setChecked(amplitude);
    ui->TestPulseAmplitude->setEnabled(amplitude);
    showAmplitudeUnit();
    ui->TestPulseAmplitude->setValue(param(TestPulseAmplitude).toDouble());
    ui->TestPulseAmplitudeAmplifier->setEnabled(amplitude);
    ui->TestPulseAmplitudeAmplifier->setCurrentIndex(param(TestPulseAmplifierSelection).toInt());
  }
  ProtEvent::fillPanel();
}

void ProtTestPulseProps::bindPanel() {
  bindSkip();
  if (!ui) return;
  using S = ProtTestPulseProps;
  // Unlike clicked, toggled also fires when setChecked changes a box. If fillPanel runs while the
  // panel is bound, the slot gets back the same value that was just read from params.
  connect(ui->TestPulseToggleCheck, &QCheckBox::toggled, this, &S::stackToParam_TestPulseToggleCheck);
  connect(ui->TestPulseToggleAmplifier, &ListBox::sigIndexChanged, this, &S::stackToParam_TestPulseToggleAmplifier);
  connect(ui->TestPulseToggle, &ToggleButton::toggled, this, &S::stackToParam_TestPulseToggle);
  connect(ui->TestPulseShapeCheck, &QCheckBox::toggled, this, &S::stackToParam_TestPulseShapeCheck);
  connect(ui->TestPulseShape, &ListBox::sigIndexChanged, this, &S::stackToParam_TestPulseShape);
  connect(ui->TestPulseDurationCheck, &QCheckBox::toggled, this, &S::stackToParam_TestPulseDurationCheck);
  connect(ui->TestPulseDuration, &DragBox::sigRValueChanged, this, &S::stackToParam_TestPulseDuration);
  connect(ui->TestPulseAmplitudeCheck, &QCheckBox::toggled, this, &S::stackToParam_TestPulseAmplitudeCheck);
  connect(ui->TestPulseAmplitude, &DragBox::sigRValueChanged, this, &S::stackToParam_TestPulseAmplitude);
  connect(ui->TestPulseAmplitudeAmplifier, &ListBox::sigIndexChanged, this,
          &S::stackToParam_TestPulseAmplitudeAmplifier);
}

void ProtTestPulseProps::unbindPanel() {
  unbindSkip();
  if (!ui) return;
  // Has to name the same controls as bindPanel, so that no edit reaches this step once its panel
  // is released.
  for (QObject* w : std::initializer_list<QObject*>{
           ui->TestPulseToggleCheck, ui->TestPulseToggleAmplifier, ui->TestPulseToggle, ui->TestPulseShapeCheck,
           ui->TestPulseShape, ui->TestPulseDurationCheck, ui->TestPulseDuration, ui->TestPulseAmplitudeCheck,
           ui->TestPulseAmplitude, ui->TestPulseAmplitudeAmplifier})
    disconnect(w, nullptr, this, nullptr);
}

void ProtTestPulseProps::stackToParam_TestPulseToggleCheck(bool on) {
  if (ui) {
    ui->TestPulseToggleAmplifier->setEnabled(on);
    ui->TestPulseToggle->setEnabled(on);
  }
  stackToParam(TestPulseToggleCheck, on);
}
void ProtTestPulseProps::stackToParam_TestPulseShapeCheck(bool on) {
  if (ui) ui->TestPulseShape->setEnabled(on);
  stackToParam(TestPulseShapeCheck, on);
}
void ProtTestPulseProps::stackToParam_TestPulseDurationCheck(bool on) {
  if (ui) ui->TestPulseDuration->setEnabled(on);
  stackToParam(TestPulseDurationCheck, on);
}
void ProtTestPulseProps::stackToParam_TestPulseAmplitudeCheck(bool on) {
  if (ui) {
    ui->TestPulseAmplitude->setEnabled(on);
    ui->TestPulseAmplitudeAmplifier->setEnabled(on);
  }
  stackToParam(TestPulseAmplitudeCheck, on);
}
void ProtTestPulseProps::stackToParam_TestPulseToggleAmplifier(int index) {
  stackToParam(TestPulseToggleAmplifier, index);
}
void ProtTestPulseProps::stackToParam_TestPulseToggle(bool on) { stackToParam(TestPulseToggle, on); }
// A negative row means no selection and is not stored, so the last valid shape is kept.
void ProtTestPulseProps::stackToParam_TestPulseShape(int index) {
  if (index >= 0) stackToParam(TestPulseShape, index);
}
void ProtTestPulseProps::stackToParam_TestPulseDuration(double value) { stackToParam(TestPulseDuration, value); }
void ProtTestPulseProps::stackToParam_TestPulseAmplitude(double value) { stackToParam(TestPulseAmplitude, value); }
void ProtTestPulseProps::stackToParam_TestPulseAmplitudeAmplifier(int index) {
  // The unit goes with the amplifier chosen: a current-clamp amplifier's amplitude is in
  // amperes, and the line must say so.
  int n = index;
  // Row 0, or one beyond the amplifiers present, stands for the current amplifier, by the same
  // rule as in execute, so the unit shown belongs to the amplifier that will receive the
  // amplitude.
  if (n <= 0 || n > AmplifierBoards()) n = std::max(CurrentAmplifier() + 1, 1);
  const auto cc = ProtAmplifierLinks().amplifierInCurrentClamp;
  // Written to params first because showAmplitudeUnit reads it from there. Without a linked mode
  // query the unit is "V".
  params.insert(TestPulseAmplitudeUnit, QByteArray(cc && cc(n) ? "A" : "V"));
  showAmplitudeUnit();
  stackToParam(TestPulseAmplifierSelection, index);
}

// ====================================================================== Solutions

namespace {
// The value 2 is the one that matters here: it makes the step carry an amplifier number as well.
int ShowSolSetting() { return Settings::values().showSol; }
}  // namespace

ProtSolutions::ProtSolutions(const QByteArray& text, QObject* parent) : ProtEvent(text, parent) {
  type = evSolutions;
  title = "Set Solutions";
  parse(text);
  render();
}

void ProtSolutions::parse(const QByteArray& text) {
  params.insert(solutionSetInt, false);
  params.insert(solutionSetExt, false);
  params.insert(solutionIntIndex, 0);
  params.insert(solutionExtIndex, 0);
  params.insert(solutionAmplIndex, 0);
  const QByteArray body = Body(text);
  if (body.isEmpty()) return;
  for (const QByteArray& raw : body.split(',')) {
    QByteArray item = raw.simplified();
    // An empty item ends the reading: in "IntIndex=1,,ExtIndex=2" only the first setting is taken.
    if (item.isEmpty()) break;
    int n = 0;
    // Translates a solution number into its place in the pool. The lookup counts places from one
    // and the param from zero: a number found at place 3 is stored as index 2, and render later
    // writes it as "IntIndex=2". Text that is no number leaves the setting off.
    auto byNumber = [&](const char* word, const QByteArray& index, const QByteArray& set) {
      item.replace(word, "");
      if (!ReadInt(item, &n)) return;
      const auto lookup = ProtAmplifierLinks().indexOfSolution;
      // The linked lookup comes first, then the editor. With neither, the place is 0 and the
      // solution counts as not found.
      const int place = lookup ? lookup(n) : (editor ? editor->solutionIndex(n) : 0);
      // A solution that the pool does not hold is not recorded as its first one.
      if (place <= 0) {
        if (editor)
          editor->loadErrors << QStringLiteral("Solutions: no solution numbered %1 in the solution pool").arg(n);
        return;
      }
      params.insert(index, place - 1);
      params.insert(set, true);
    };
    // The number is already a zero-based index and is stored as it stands, without a lookup in the
    // pool.
    auto byIndex = [&](const char* word, const QByteArray& index, const QByteArray& set) {
      item.replace(word, "");
      if (!ReadInt(item, &n)) return;
      params.insert(index, n);
      params.insert(set, true);
    };
    if (item.contains("Int=") && !item.contains("IntIndex=")) {
      byNumber("Int=", solutionIntIndex, solutionSetInt);
    } else if (item.contains("IntIndex=")) {
      byIndex("IntIndex=", solutionIntIndex, solutionSetInt);
    } else if (item.contains("Ext=")) {
      byNumber("Ext=", solutionExtIndex, solutionSetExt);
    } else if (item.contains("ExtIndex=")) {
      byIndex("ExtIndex=", solutionExtIndex, solutionSetExt);
    } else if (item.contains("Ampl=")) {
      item.replace("Ampl=", "");
      // The line counts from one: "Ampl=2" stores 1. A number above the amplifiers present leaves
      // the default 0, while "Ampl=0" stores -1, which execute refuses.
      if (ReadInt(item, &n) && n <= AmplifierBoards()) params.insert(solutionAmplIndex, n - 1);
    }
  }
}

void ProtSolutions::render() {
  QByteArray out = "Solutions: ";
  if (param(solutionSetInt).toBool()) out += "IntIndex=" + QByteArray::number(param(solutionIntIndex).toInt()) + ", ";
  if (param(solutionSetExt).toBool()) out += "ExtIndex=" + QByteArray::number(param(solutionExtIndex).toInt()) + ", ";
  const bool perAmplifier = ShowSolSetting() == 2;
  // Rendering also shows or hides the amplifier list. fillPanel relies on this: it compares the
  // list's visibility with the setting to find out whether the line is out of date.
  if (ui) ui->solutionAmplIndex->setVisible(perAmplifier);
  if (perAmplifier) out += "Ampl=" + QByteArray::number(param(solutionAmplIndex).toInt() + 1);
  if (out.endsWith(' ')) out.chop(1);
  if (out.endsWith(',')) out.chop(1);
  line = WithSkip(skipped, out);
}

bool ProtSolutions::execute() {
  if (skipped) return false;
  // Solutions are not changed while data is being acquired; the step then reports false.
  if (PState::instance() && PState::instance()->acquiring()) return false;
  if (ShowSolSetting() == 2) {
    // Checked before anything is sent, so a pool without this action fails the step with no
    // solution changed.
    if (!actions || !actions->actionOf("IOControl_SolAmpl")) return false;
    // "Ampl=0" names no amplifier: its index would clear the amplifier choice, and the
    // solutions that follow would be stored for none while the step reports success.
    if (param(solutionAmplIndex).toInt() < 0) return false;
    ProtPush(actions, "IOControl_SolAmpl", param(solutionAmplIndex).toInt());
  }
  // The amplifier is pushed above before these signals go out, since they carry only a zero-based
  // solution index and do not say which amplifier is meant.
  if (editor && param(solutionSetInt).toBool()) emit editor->sigIntSolEvent(param(solutionIntIndex).toInt());
  if (editor && param(solutionSetExt).toBool()) emit editor->sigExtSolEvent(param(solutionExtIndex).toInt());
  return true;
}

void ProtSolutions::showPanel() { showPage(ProtocolForm::PageSolutions, true); }

void ProtSolutions::fillPanel() {
  if (ui) {
    const bool setInt = param(solutionSetInt).toBool();
    ui->solutionSetInt->setChecked(setInt);
    ui->solutionIntIndex->setEnabled(setInt);
    ui->solutionIntIndex->setCurrentIndex(param(solutionIntIndex).toInt());
    const bool setExt = param(solutionSetExt).toBool();
    ui->solutionSetExt->setChecked(setExt);
    ui->solutionExtIndex->setEnabled(setExt);
    ui->solutionExtIndex->setCurrentIndex(param(solutionExtIndex).toInt());
    const bool perAmplifier = ShowSolSetting() == 2;
    // isVisibleTo tells whether the list would show if its page did, so the test also works while
    // the page is hidden. A difference means that the setting has changed since the last render,
    // and both the line and its entry in the model are renewed.
    if (perAmplifier != ui->solutionAmplIndex->isVisibleTo(ui->stackSolutions)) {
      render();
      updateModelItem();
    }
    if (perAmplifier) ui->solutionAmplIndex->setCurrentIndex(param(solutionAmplIndex).toInt());
  }
  ProtEvent::fillPanel();
}

void ProtSolutions::bindPanel() {
  bindSkip();
  if (!ui) return;
  using S = ProtSolutions;
  using Index = void (ListBox::*)(int);
  const Index changed = &ListBox::currentIndexChanged;
  // Bound to clicked, so that setChecked in fillPanel does not run these slots.
  connect(ui->solutionSetInt, &QCheckBox::clicked, this, &S::stackToParam_solutionSetInt);
  connect(ui->solutionSetExt, &QCheckBox::clicked, this, &S::stackToParam_solutionSetExt);
  connect(ui->solutionIntIndex, changed, this, &S::stackToParam_solutionIntIndex);
  connect(ui->solutionExtIndex, changed, this, &S::stackToParam_solutionExtIndex);
  connect(ui->solutionAmplIndex, changed, this, &S::stackToParam_solutionAmplIndex);
}

void ProtSolutions::unbindPanel() {
  unbindSkip();
  if (!ui) return;
  for (QObject* w : std::initializer_list<QObject*>{ui->solutionSetInt, ui->solutionSetExt, ui->solutionIntIndex,
                                                    ui->solutionExtIndex, ui->solutionAmplIndex})
    disconnect(w, nullptr, this, nullptr);
}

void ProtSolutions::stackToParam_solutionIntIndex(int index) { stackToParam(solutionIntIndex, index); }
void ProtSolutions::stackToParam_solutionExtIndex(int index) { stackToParam(solutionExtIndex, index); }
// The index list can be used only while its box is checked, but the chosen index stays in params
// when the box is cleared.
void ProtSolutions::stackToParam_solutionSetInt(bool on) {
  if (ui) ui->solutionIntIndex->setEnabled(on);
  stackToParam(solutionSetInt, on);
}
void ProtSolutions::stackToParam_solutionSetExt(bool on) {
  if (ui) ui->solutionExtIndex->setEnabled(on);
  stackToParam(solutionSetExt, on);
}
void ProtSolutions::stackToParam_solutionAmplIndex(int index) { stackToParam(solutionAmplIndex, index); }

// ====================================================================== Solution Changer

ProtSolChanger::ProtSolChanger(const QByteArray& text, QObject* parent) : ProtEvent(text, parent) {
  type = evSolChanger;
  title = "Solution Changer";
  parse(text);
  render();
}

// "Off" and eight valves.
int ProtSolChanger::valveCount() const { return ui ? ui->solutionIndex->count() : 9; }

void ProtSolChanger::parse(const QByteArray& text) {
  params.insert(solutionIndex, 0);
  const QList<QByteArray> pieces = ColonPieces(text);
  if (pieces.size() < 2) return;
  const QByteArray second = pieces.at(1).simplified();
  if (second.isEmpty()) return;
  QByteArray item = second.split(',').first().simplified();
  if (item.isEmpty()) return;
  // Both words are accepted in front of the number. "Valve=3" stores 3; "Valve=off" is not a
  // number and so keeps the 0 set above, which means off.
  item.replace("Solution=", "");
  item.replace("Valve=", "");
  int n = 0;
  // A number at or above the count is not stored, which leaves the changer at off.
  if (ReadInt(item, &n) && n < valveCount()) params.insert(solutionIndex, n);
}

void ProtSolChanger::render() {
  const int n = param(solutionIndex).toInt();
  // Any value below 1 is written as "off", in agreement with execute, which closes the valves for
  // the same values.
  line = WithSkip(skipped, "SolChanger: Valve=" + (n > 0 ? QByteArray::number(n) : QByteArray("off")));
}

bool ProtSolChanger::execute() {
  if (skipped) return false;
  const int n = param(solutionIndex).toInt();
  if (n < 1) {
    // Off is carried out by clearing each of the eight valve actions. Choosing a valve, in
    // contrast, sets just its own action and sends nothing for the others.
    for (int i = 1; i <= 8; ++i) ProtPush(actions, "SolChanger_Sol" + QByteArray::number(i), false);
  } else if (n < valveCount()) {
    ProtPush(actions, "SolChanger_Sol" + QByteArray::number(n), true);
  }
  return true;
}

void ProtSolChanger::showPanel() { showPage(ProtocolForm::PageSolChanger, true); }

void ProtSolChanger::fillPanel() {
  if (ui) ui->solutionIndex->setCurrentIndex(param(solutionIndex).toInt());
  ProtEvent::fillPanel();
}

void ProtSolChanger::bindPanel() {
  bindSkip();
  if (!ui) return;
  // The cast selects the overload of currentIndexChanged that passes the row, which here is the
  // valve number itself, with 0 for off.
  connect(ui->solutionIndex, static_cast<void (ListBox::*)(int)>(&ListBox::currentIndexChanged), this,
          &ProtSolChanger::stackToParam_solutionIndex);
}

void ProtSolChanger::unbindPanel() {
  unbindSkip();
  if (ui) disconnect(ui->solutionIndex, nullptr, this, nullptr);
}

void ProtSolChanger::stackToParam_solutionIndex(int index) { stackToParam(solutionIndex, index); }

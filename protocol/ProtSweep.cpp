#include "protocol/ProtSweep.h"

#include "acquisition/Boards.h"
#include "acquisition/SeqCheck.h"
#include "acquisition/SeriesSetup.h"
#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/Alert.h"
#include "app/DragBox.h"
#include "app/CoreProgram.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "protocol/KeySeqEdit.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtocolForm.h"
#include "trees/Bundle.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <QtCore/QThread>
#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

const char kControlAverage[] = "Control_Average";
const char kControlComment[] = "Control_Comment";

bool Quoted(const QByteArray& t) { return t.size() >= 2 && t.startsWith('"') && t.endsWith('"'); }
QByteArray Unquoted(const QByteArray& t) { return t.mid(1, t.size() - 2); }

const Stim::SequenceRec* Rec(TreeNode node) { return static_cast<const Stim::SequenceRec*>(node); }

QByteArray FieldText(const char* field, int size) { return QByteArray(field, int(qstrnlen(field, uint(size)))); }

// Labels and comments are stored between quotes and commas, stop keys are one chord: a "," or
// ":" inside them would cut the line when it is read back.
QString Storable(QString text) {
  text.remove(QLatin1Char(','));
  text.remove(QLatin1Char(':'));
  return text;
}

}  // namespace

double ProtSweep::controlAverage(ActionPool* actions) {
  ActionPtr a = actions ? actions->actionOf(kControlAverage) : ActionPtr();
  if (!a) return 0;
  if (a->value().isValid()) return a->value().toDouble();
  for (const QPointer<QWidget>& w : a->widgets())
    if (auto* box = qobject_cast<DragBox*>(w.data())) return box->value();
  return 0;
}

qint64 ProtSweepIntervalMs(double seconds) {
  const double ms = std::ceil(seconds * 1000.0);
  if (!(ms > 0)) return 0;  // also NaN
  const double top = std::numeric_limits<qint32>::max();
  return ms >= top ? qint64(top) : qint64(ms);
}

// ---------------------------------------------------------------- construction

ProtSweep::ProtSweep(const QByteArray& text, QObject* parent) : ProtEvent(text, parent) {
  type = evSweep;
  title = "Acquire Each Sweep";
  parse(text);
  render();
}

ProtSweep::ProtSweep(const ProtSweep& other)
    : ProtEvent(other),
      waiting(other.waiting),
      running(other.running),
      lastSweep(other.lastSweep),
      sequence(other.sequence),
      sweepNumber(other.sweepNumber),
      seriesDone(other.seriesDone),
      aborted(other.aborted),
      nextStart(other.nextStart),
      startLead(other.startLead),
      startNeed(other.startNeed),
      savedAverages(other.savedAverages),
      fileLine(other.fileLine) {}

ProtSweep::~ProtSweep() = default;

ProtSeries::ProtSeries(const QByteArray& text, QObject* parent) : ProtSweep(text, parent) {
  type = evSeries;
  title = "Acquire Series";
  parse(text);
  render();
}

// ---------------------------------------------------------------- line

void ProtSweep::parse(const QByteArray& text) {
  params.insert(acquireAverages, 1);
  QList<QByteArray> pieces;
  for (const QByteArray& p : text.split(':'))
    if (!p.isEmpty()) pieces << p;
  const QByteArray body = pieces.size() > 1 ? pieces.at(1).simplified() : QByteArray();
  QList<QByteArray> elements;
  for (const QByteArray& e : body.split(','))
    if (!e.isEmpty()) elements << e;
  if (elements.isEmpty()) return;
  int i = 0;
  if (elements.at(0).contains("avg=")) {
    const QByteArray e = elements.at(0).simplified();
    if (e.size() <= 4) return;
    bool ok = false;
    const int n = e.mid(4).simplified().toInt(&ok);
    if (!ok) return;
    params.insert(acquireAverages, n);
    i = 1;
  }
  // The sequence element is taken as it stands: a blank before its quote ends the parse.
  if (i >= elements.size() || !Quoted(elements.at(i))) return;
  // The line is UTF-8, as the protocol file is; the parameter holds the label's Latin-1 bytes.
  const QByteArray name = Tree::labelBytes(QString::fromUtf8(Unquoted(elements.at(i))));
  if (!name.isEmpty()) {
    params.insert(acquireSequence, name);
    selectSequence(name);
  }
  ++i;
  if (i < elements.size() && elements.at(i).contains("BreakKeys=")) {
    const QByteArray e = elements.at(i).simplified();
    if (e.size() <= 10) return;
    const QByteArray key = e.mid(10).simplified();
    if (!Quoted(key)) return;
    params.insert(acquireBreakKey, Unquoted(key));
    ++i;
  }
  if (i >= elements.size()) return;
  const QByteArray label = elements.at(i).simplified();
  if (!Quoted(label)) return;
  params.insert(acquireLabelEdit, Unquoted(label));
  ++i;
  if (i >= elements.size()) return;
  const QByteArray comment = elements.at(i).simplified();
  if (Quoted(comment)) params.insert(acquireComment, Unquoted(comment));
}

void ProtSweep::renderAs(const QByteArray& keyword) {
  QByteArray file = "Sweep: ";
  QByteArray shown = "Sweep: ";
  const int averages = params.value(acquireAverages).toInt();
  if (averages > 1) {
    const QByteArray a = "avg=" + QByteArray::number(averages) + ",";
    file += a;
    shown += a;
  }
  const QByteArray name = Tree::labelString(params.value(acquireSequence).toByteArray()).toUtf8();
  file += '"' + name + "\",";
  if (!name.isEmpty()) shown += '"' + name + "\",";
  const QByteArray key = params.value(acquireBreakKey).toByteArray();
  if (!key.isEmpty()) {
    const QByteArray k = "BreakKeys=\"" + key + "\",";
    file += k;
    shown += k;
  }
  const QByteArray label = params.value(acquireLabelEdit).toByteArray();
  file += '"' + label + "\",";
  if (!label.isEmpty()) shown += '"' + label + "\",";
  file += '"' + params.value(acquireComment).toByteArray() + '"';
  for (QByteArray* t : {&file, &shown}) {
    if (t->endsWith(',')) t->chop(1);
    if (keyword != "Sweep:") t->replace(0, 6, keyword);
    if (skipped) t->prepend('#');
  }
  fileLine = file;
  line = shown;
}

void ProtSweep::render() { renderAs("Sweep:"); }
void ProtSeries::render() { renderAs("Series:"); }

// ---------------------------------------------------------------- sequence

bool ProtSweep::resolveSequence() {
  const QByteArray name = params.value(acquireSequence).toByteArray();
  TreeNode found = editor ? editor->sequenceNamed(name) : nullptr;
  // The pool's record of a sequence whose shown copy failed its check is the version before
  // the edit: recording it would record what the user no longer sees.
  shownFailed = found && editor->shownCopyFailed(found);
  sequence = found && Rec(found)->valid && !shownFailed ? found : nullptr;
  return sequence != nullptr;
}

bool ProtSweep::selectSequence(const QByteArray& name) {
  if (name.isEmpty() || !editor) return false;
  TreeNode found = editor->sequenceNamed(name);
  if (!found || FieldText(Rec(found)->name, 32) != name) return false;
  sequence = found;
  params.insert(acquireSequence, name);
  return true;
}

void ProtSweep::setSequence(TreeNode record) {
  if (!record) return;
  const QByteArray name = FieldText(Rec(record)->name, 32);
  if (name.isEmpty()) return;
  if (editor) emit editor->sigSelMethod(FieldText(Rec(record)->analysisMethod, 32), false);
  params.insert(acquireSequence, name);
  sequence = record;
}

QByteArray ProtSweep::sequenceName() {
  return resolveSequence() ? FieldText(Rec(sequence)->name, 32) : QByteArray();
}

void ProtSweep::setAverages(int n) {
  if (n > 0) params.insert(acquireAverages, n);
}

int ProtSweep::runAverages() const { return qMax(1, params.value(acquireAverages).toInt()); }

void ProtSweep::writeCritical() {
  Refuse(editor, params.value(acquireSequence).toByteArray(), shownFailed, editor && editor->sequenceRunner == this);
}

void ProtSweep::RefuseShown(ProtEditor* editor, TreeNode record) {
  if (record) Refuse(editor, FieldText(Rec(record)->name, 32), true, true);
}

void ProtSweep::Refuse(ProtEditor* editor, const QByteArray& name, bool failed, bool box) {
  const QString quoted = name.isEmpty() ? QStringLiteral(" ") : QStringLiteral(" \"%1\" ").arg(Tree::labelString(name));
  QString text = QStringLiteral("Stimulus sequence '%1' not found or invalid").arg(quoted);
  // A sequence the pool holds but refused, or whose copy in the editor failed its check: the
  // user is told why on a second line.
  TreeNode found = editor && !name.isEmpty() ? editor->sequenceNamed(name) : nullptr;
  if (found && (failed || !Rec(found)->valid)) {
    const std::string why = SeqCheck::RefusalOf(found);
    if (!why.empty()) text += QLatin1Char('\n') + QString::fromStdString(why);
  }
  CoreProgram::critical(text);
  // The user's own start of a sequence (a double click in the sequence list) records nothing:
  // the box says why where a protocol's line alone would go unseen.
  if (box)
    if (Alert* alert = Alert::Instance()) alert->ok(text);
}

// ---------------------------------------------------------------- run

void ProtSweep::resetRun() {
  waiting = running = lastSweep = aborted = seriesDone = false;
  sweepNumber = 1;
  gridSet = false;
  gridOrigin = nextStart = startLead = startNeed = 0;
  if (savedAverages > 0) {
    if (actions) actions->fastUpdate(kControlAverage, savedAverages);
    savedAverages = 0;
  }
}

bool ProtSweep::runSweep() {
  seriesDone = aborted = false;
  if (skipped || params.isEmpty()) {
    aborted = true;
    return false;
  }
  PState* state = PState::instance();
  const bool haltOrSkip = state && (state->halted() || state->skipped());
  // A sweep of the test pulse's own series: its sweeps give the test pulse its resistance.
  const bool testPulseProtocol = state && state->testPulseOn();
  if (!running) {
    // The sequence is looked up again at every start: the pool may have lost or changed it.
    if (!resolveSequence()) {
      if (testPulseProtocol && editor) editor->setTestPulse(false);
      writeCritical();
      aborted = true;
      return false;
    }
    if (haltOrSkip) {
      aborted = true;
      return false;
    }
    if (sweepNumber == 1 && !waiting) {
      if (editor) {
        editor->clearLastKey();
        emit editor->sigSelSequence(sequence);
        emit editor->sigSelMethodBlocking(FieldText(Rec(sequence)->analysisMethod, 32), false);
      }
      gridOrigin = Boards::ClockSeconds();
      gridSet = true;
      nextStart = 0;
    }
    const double interval = ProtSweepIntervalMs(Rec(sequence)->sweepInterval) * 1e-3;
    // The grid begins anew from this start's own moment on the board: the series' first
    // start, and a start that missed a whole interval (a sweep longer than it).
    bool newGrid = sweepNumber == 1;
    double due = 0;
    bool onGrid = false;
    double asked = 0;  // on the board's clock: the moment this start's call was asked for
    if (!(Rec(sequence)->startWaitOff && sweepNumber == 1)) {
      if (sweepNumber == 1 && nextStart == 0) nextStart = interval;
      const double elapsed = gridSet ? Boards::ClockSeconds() - gridOrigin : nextStart;
      // Later starts are called ahead by the lead; the board waits for the moment itself.
      const double lead = sweepNumber > 1 ? startLead : 0;
      if (elapsed < nextStart - lead) {
        waiting = true;
        return false;
      }
      waiting = false;
      // Start k is due k intervals after the origin, so that the small lateness of each start
      // never adds up.
      if (interval > 0 && elapsed - nextStart >= interval)
        newGrid = true;
      else if (sweepNumber > 1 && gridSet) {
        due = gridOrigin + nextStart;
        asked = due - lead;
        onGrid = true;
      }
    }
    bool simulated = false;
    Bundle* bundle = Bundle::current();
    if (!bundle || bundle->prepare(simulated)) {
      aborted = true;
      if (state) state->Stop();
      return false;
    }
    // The step's text is UTF-8; the series label is stored in Latin-1.
    const QByteArray label = Tree::labelBytes(QString::fromUtf8(params.value(acquireLabelEdit).toByteArray()));
    const double calling = onGrid ? Boards::ClockSeconds() : 0;
    SeriesSetup::StartDue(due);
    if (!SeriesSetup::StartSweep(label.constData(), label.size() + 1, sequence, sweepNumber == 1, sweepNumber,
                                 runAverages(), simulated, testPulseProtocol)) {
      aborted = true;
      if (state) state->Halt();
      return false;
    }
    // What a start on the grid needs ahead of its moment is the whole way from the moment it
    // asked the core for to its board's wait: how late the core came to the step (it wakes
    // late, and its round runs other work first), the step's own work, and the start's
    // preparation. The need kept is the longest of late, fading by a tenth per start: a core
    // that comes late now and then still has its starts called early enough, and one slow
    // round does not hold the lead up for long. Half as much again and a quarter of a
    // millisecond, at most 10 ms, let a need that grows a little still start on time.
    double need = std::max(SeriesSetup::StartPreparation(), 0.0);
    if (onGrid) need += std::max(calling - asked, 0.0);
    startNeed = std::max(need, 0.9 * startNeed);
    startLead = std::min(1.5 * startNeed + 250e-6, 0.01);
    if (newGrid) {
      // The board's own moment of the start, not StartSweep's return: what the start did after
      // the board began (the series' records put on the disk before it, an amplifier's work
      // inside it) shifts no later start.
      const double began = SeriesSetup::SweepStarted();
      gridOrigin = began > 0 ? began : Boards::ClockSeconds();
      gridSet = true;
      nextStart = interval;
    } else {
      nextStart += interval;
    }
    if (state) state->setAcquiring(true);
    running = true;
    const QByteArray comment = params.value(acquireComment).toByteArray();
    if (!comment.isEmpty() && actions) actions->fastUpdate(kControlComment, QString::fromUtf8(comment));
    if (sweepNumber == 1 && actions && actions->actionOf(kControlAverage)) {
      const int n = runAverages();
      savedAverages = controlAverage(actions);
      if (savedAverages != n)
        actions->fastUpdate(kControlAverage, double(n));
      else
        savedAverages = 0;
    }
    return true;
  }

  if (haltOrSkip) aborted = true;
  auto fail = [&] {
    // A sweep that cannot go on ends its series; the executor must not retry it every tick.
    bool done = false;
    SeriesSetup::EndSeries(done, true);
    resetRun();
    if (state) {
      state->setAcquiring(false);
      // A Stop already ends everything; Halt would only replace it.
      if (!state->stopped()) state->Halt();
    }
    aborted = true;
    return false;
  };
  if (!sequence) return fail();
  const int sweeps = Rec(sequence)->sweeps;
  if (sweepNumber >= sweeps || haltOrSkip) lastSweep = true;
  bool stopKey = false;
  const QByteArray keyText = params.value(acquireBreakKey).toByteArray();
  if (editor && !keyText.isEmpty()) {
    const QKeySequence pressed = editor->lastKey();
    const QKeySequence wanted = QKeySequence::fromString(QString::fromUtf8(keyText), QKeySequence::PortableText);
    if (!pressed.isEmpty() && !wanted.isEmpty() && pressed == wanted) {
      if (state) state->Stop();
      stopKey = true;
    }
  }
  double now = 0;
  bool busy = false;
  if (!SeriesSetup::PollSweep(now, busy, lastSweep, false)) return fail();
  if (stopKey && state) state->Skip();
  if (!busy) {
    if (lastSweep) {
      sweepNumber = 1;
      lastSweep = false;
      seriesDone = true;
      if (state) state->setAcquiring(false);
      if (savedAverages > 0) {
        if (actions) actions->fastUpdate(kControlAverage, savedAverages);
        savedAverages = 0;
      }
    } else {
      ++sweepNumber;
      if (sweepNumber >= sweeps) lastSweep = true;
      if (type == evSweep && state) state->setAcquiring(false);
    }
    running = false;
  }
  return true;
}

bool ProtSweep::execute() { return runSweep(); }

double ProtSweep::secondsToStart() const {
  if (!waiting || !gridSet || !sequence) return 0;
  return nextStart - (sweepNumber > 1 ? startLead : 0) - (Boards::ClockSeconds() - gridOrigin);
}

bool ProtSeries::runSeries() {
  seriesPending = false;
  if (!runSweep()) return false;
  if (!seriesDone) seriesPending = true;
  return true;
}

bool ProtSeries::execute() { return runSeries(); }

// ---------------------------------------------------------------- panel

void ProtSweep::showPanel() { showPage(ProtocolForm::PageAcquire, true); }

void ProtSweep::fillPanel() {
  if (ui) {
    ui->acquireAverages->setValue(hasParam(acquireAverages) ? params.value(acquireAverages).toInt() : 1);
    ListBox* list = ui->acquireSequence;
    if (hasParam(acquireSequence)) {
      const int row = list->findText(Tree::labelString(params.value(acquireSequence).toByteArray()),
                                     Qt::MatchExactly | Qt::MatchCaseSensitive);
      // The panel shows the step on the user interface's thread while the core may be
      // recording it: a step of a run under way keeps its sequence.
      if (row < 0 && !running && !PState::Executing()) sequence = nullptr;
      list->setCurrentIndex(row);
    } else if (list->count() > 0) {
      list->setCurrentIndex(-1);
    }
    ui->acquireLabelEdit->setText(QString::fromUtf8(params.value(acquireLabelEdit).toByteArray()));
    ui->acquireComment->setText(QString::fromUtf8(params.value(acquireComment).toByteArray()));
    ui->acquireBreakKey->setKeySequence(QKeySequence::fromString(
        QString::fromUtf8(params.value(acquireBreakKey).toByteArray()), QKeySequence::PortableText));
  }
  ProtEvent::fillPanel();
}

void ProtSweep::bindPanel() {
  bindSkip();
  if (!ui) return;
  static const QRegularExpression kNoSeparators(QStringLiteral("[^,:]*"));
  for (QLineEdit* e : {ui->acquireLabelEdit, ui->acquireComment})
    if (!e->validator()) e->setValidator(new QRegularExpressionValidator(kNoSeparators, e));
  connect(ui->acquireAverages, qOverload<int>(&QSpinBox::valueChanged), this,
          &ProtSweep::stackToParam_acquireAverages);
  connect(ui->acquireSequence, qOverload<int>(&QComboBox::activated), this,
          [this](int row) { stackToParam_acquireSequence(ui->acquireSequence->itemText(row)); });
  connect(ui->acquireLabelEdit, &QLineEdit::textChanged, this, &ProtSweep::stackToParam_acquireLabelEdit);
  connect(ui->acquireComment, &QLineEdit::textChanged, this, &ProtSweep::stackToParam_acquireComment);
  connect(ui->acquireBreakKey, &KeySeqEdit::sigNewSequence, this, &ProtSweep::stackToParam_acquireBreakKey);
  connect(ui->acquireEditButton, &QToolButton::clicked, this, &ProtSweep::editPgfSeq);
}

void ProtSweep::unbindPanel() {
  unbindSkip();
  if (!ui) return;
  for (QObject* w : {static_cast<QObject*>(ui->acquireAverages), static_cast<QObject*>(ui->acquireSequence),
                     static_cast<QObject*>(ui->acquireLabelEdit), static_cast<QObject*>(ui->acquireComment),
                     static_cast<QObject*>(ui->acquireBreakKey), static_cast<QObject*>(ui->acquireEditButton)})
    disconnect(w, nullptr, this, nullptr);
}

void ProtSweep::stackToParam_acquireAverages(int value) { stackToParam(acquireAverages, value); }

void ProtSweep::stackToParam_acquireSequence(const QString& text) {
  if (ui && ui->acquireSequence->currentRow() == -1) {
    sequence = nullptr;
    params.insert(acquireSequence, QVariant());
  } else {
    selectSequence(Tree::labelBytes(text));
  }
  render();
  updateModelItem();
}

void ProtSweep::stackToParam_acquireLabelEdit(const QString& text) {
  stackToParam(acquireLabelEdit, Storable(text).toUtf8());
}

void ProtSweep::stackToParam_acquireComment(const QString& text) {
  stackToParam(acquireComment, Storable(text).toUtf8());
}

void ProtSweep::stackToParam_acquireBreakKey(const QKeySequence& keys) {
  // One chord only: the portable text of several separates them with ", ".
  const QKeySequence first = keys.isEmpty() ? QKeySequence() : QKeySequence(keys[0]);
  stackToParam(acquireBreakKey, first.toString(QKeySequence::PortableText).toUtf8());
}

void ProtSweep::editPgfSeq() {
  if (ui && ui->acquireSequence->currentRow() != -1) {
    if (actions && QThread::currentThread() == qApp->thread()) actions->trigger("Windows_StimEdit");
    return;
  }
  CoreProgram::error(QStringLiteral("Stimulus sequence not defined"));
}

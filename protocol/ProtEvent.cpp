/*
 * Implements the shared part of a protocol step: its skip flag, its text line and its ties to the
 * editor's panel and model. An edit runs one way: the value or flag is stored, render() rebuilds
 * the line, and updateModel() writes the line and then the step into the model row. One step at a
 * time is registered as bound, in a lock-protected guarded pointer, and the static Bound...
 * functions forward calls to it. Equation text comes back by a separate road, through a guarded
 * pointer to the step that asked and a queued call.
 */
#include "protocol/ProtEvent.h"

#include "acquisition/SeriesSetup.h"
#include "app/ActionPool.h"
#include "app/ParserDialog.h"
#include "base/EquationFunctions.h"
#include "protocol/ProtCyclicVolt.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtocolForm.h"
#include "protocol/ProtocolModel.h"

#include <QtCore/QMutex>

#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedWidget>

namespace {

QMutex& BoundMutex() {
  static QMutex mutex;
  return mutex;
}
QPointer<ProtEvent>& BoundStep() {
  static QPointer<ProtEvent> step;
  return step;
}

const char kSkipKey[] = "Protocol_Skip";
// The leading 1 is what Qt's SLOT() macro puts before a signature. The slot is found by this text
// at run time, so renaming stackToParam_skip without changing the string still compiles but no
// longer connects.
const char kSkipSlot[] = "1stackToParam_skip( bool )";
}  // namespace

// Streams the pointer's address, not the step's content, so the value has meaning only inside the
// running process and while the step lives.
QDataStream& operator<<(QDataStream& out, ProtEvent* const& event) {
  out << qint64(reinterpret_cast<quintptr>(event));
  return out;
}

QDataStream& operator>>(QDataStream& in, ProtEvent*& event) {
  qint64 address = 0;
  in >> address;
  event = reinterpret_cast<ProtEvent*>(quintptr(address));
  return in;
}

void ProtEvent::registerMetaType() {
  static const bool once = [] {
    qRegisterMetaType<ProtEvent*>("ProtEvent*");
    qRegisterMetaTypeStreamOperators<ProtEvent*>("ProtEvent*");
    return true;
  }();
  (void)once;
}

// Takes only the skip mark from the text: "  # Wait" gives skipped = true, and line stays empty
// until later code fills it. With a parent that is not a ProtEditor, ui, model and actions stay
// null, which the methods below test for.
ProtEvent::ProtEvent(const QByteArray& text, QObject* parent) : QObject(parent) {
  skipped = text.trimmed().startsWith('#');
  editor = qobject_cast<ProtEditor*>(parent);
  if (editor) {
    ui = editor->form();
    model = editor->protocolModel();
    actions = editor->program();
    registerMetaType();
  }
}

// The copy gets the same parent, which therefore owns it too. Signal connections and equationText
// are not carried over.
ProtEvent::ProtEvent(const ProtEvent& other)
    : QObject(other.parent()),
      params(other.params),
      line(other.line),
      skipped(other.skipped),
      title(other.title),
      ui(other.ui),
      editor(other.editor),
      model(other.model),
      opensBlock(other.opensBlock),
      closesBlock(other.closesBlock),
      type(other.type),
      unsupported(other.unsupported),
      actions(other.actions) {
  registerMetaType();
}

ProtEvent::~ProtEvent() = default;

void ProtEvent::fillPanel() {
  if (ui) ui->commandName->setText(QString::fromUtf8(title));
  if (actions) actions->setCheck(kSkipKey, skipped);
}

// Filling comes before binding, so that putting the step's values into the widgets is not taken
// for an edit.
void ProtEvent::openPanel() {
  showPanel();
  fillPanel();
  bindPanel();
}

QPointer<ProtEvent> ProtEvent::boundPanelEvent() {
  QMutexLocker lock(&BoundMutex());
  return BoundStep();
}

void ProtEvent::setBoundPanelEvent(ProtEvent* event) {
  QMutexLocker lock(&BoundMutex());
  BoundStep() = event;
}

// Compare and clear happen under one lock, so a step bound in between cannot be wiped.
void ProtEvent::clearBoundPanelEvent(const ProtEvent* event) {
  QMutexLocker lock(&BoundMutex());
  if (BoundStep() == event) BoundStep() = nullptr;
}

// The lock is already released when trackRange() runs, so the step may use the bound-step
// functions itself without deadlocking on the non-recursive mutex.
void ProtEvent::BoundCvTrackRange() {
  const QPointer<ProtEvent> bound = boundPanelEvent();
  if (auto* cv = qobject_cast<ProtCyclicVolt*>(bound.data())) cv->trackRange();
}

void ProtEvent::BoundCvAutoRange() {
  const QPointer<ProtEvent> bound = boundPanelEvent();
  // The series being recorded, which a changed gain discards; the data tree's current one may
  // be another the user looks at.
  if (auto* cv = qobject_cast<ProtCyclicVolt*>(bound.data())) cv->checkRange(SeriesSetup::CurrentSeries());
}

void ProtEvent::BoundEquationDone() {
  const QPointer<ProtEvent> bound = boundPanelEvent();
  if (bound) emit bound->sigEquationEditDone();
}

void ProtEvent::updateModel(const QModelIndex& row) {
  if (!model) return;
  QModelIndex target = row;
  if (!target.isValid()) {
    // The editor's current row while it holds this step; else the step's own row, so that
    // an edit never lands in another step's row.
    if (editor && editor->eventIndex.isValid() && model->eventAt(editor->eventIndex) == this)
      target = editor->eventIndex;
    else
      target = model->indexOfEvent(this);
  }
  // Top-level rows are protocols and have no parent; only rows beneath them hold steps.
  if (!target.isValid() || !target.parent().isValid()) return;
  if (model->setData(target, QString::fromUtf8(line), Qt::DisplayRole))
    model->setData(target, QVariant::fromValue(this), ProtocolModel::EventRole);
}

// The flag must be set before render(), which builds the line that updateModel() then stores.
void ProtEvent::setSkip(bool on, const QModelIndex& row) {
  skipped = on;
  render();
  updateModel(row);
}

void ProtEvent::stackToParam_skip(bool on) { setSkip(on); }

void ProtEvent::stackToParam(const QByteArray& name, const QVariant& value) {
  params.insert(name, value);
  render();
  updateModelItem();
}

void ProtEvent::showPage(int page, bool skipVisible) {
  if (ui) ui->stackedWidget->setCurrentIndex(page);
  if (actions) actions->setVisible(kSkipKey, skipVisible);
}

void ProtEvent::bindSkip() {
  if (actions) actions->connectToggle(kSkipKey, this, kSkipSlot, skipped);
}

void ProtEvent::unbindSkip() {
  if (actions) actions->disconnectToggle(kSkipKey, this, kSkipSlot);
}

// For each kind the legacy reader is asked first, and the control's own value is used only when
// that returns false. A bit strip with bits 0 and 2 set gives 5. For other kinds *value is left
// untouched.
bool ProtEvent::numericControlValue(Action* a, double* value) {
  switch (a->widgetType()) {
    case Action::switchButton: case Action::radiobutton: case Action::checkbox: case Action::menu: {
      bool on = false;
      if (!a->legacyBool(on)) on = a->isChecked();
      *value = on ? 1 : 0;
      return true;
    }
    case Action::multicheck: {
      ushort w = 0;
      if (!a->legacyBits(w)) w = a->multiCheckValue();
      *value = w;
      return true;
    }
    case Action::drag: {
      double d = 0;
      if (!a->legacyReal(d)) d = a->dragValue();
      *value = d;
      return true;
    }
    case Action::list: {
      int i = 0;
      if (!a->legacyListIndex(i)) i = a->listIndex();
      *value = i;
      return true;
    }
    default: return false;
  }
}

// Returns true once the request is posted, not when the user confirms; the result arrives later
// through r.done.
bool ProtEvent::openEquationEditor(const QByteArray& title, const QByteArray& equation, int maxLength,
                                   bool traceMode) {
  const QPointer<ProtEvent> asker(this);
  ParserDialog::Request r;
  r.title = title.toStdString();
  r.equation = equation.toStdString();
  r.equationHigh = maxLength;
  r.traceMode = traceMode;
  // The editor runs on the core thread; the text comes back to the step that asked, if it
  // still exists.
  r.done = [asker](const char* text) { emitEquationEditDone(asker, QByteArray(text)); };
  ParserDialog::Post(std::move(r));
  return true;
}

void ProtEvent::emitEquationEditDone(const QPointer<ProtEvent>& asker, const QByteArray& equation) {
  if (!asker) return;
  // Carried to the step's thread; a step deleted meanwhile receives nothing.
  QMetaObject::invokeMethod(
      asker.data(),
      [asker, equation] {
        // Tested again because the step may be deleted while the call waits in the queue. The text
        // is stored before the signal, so that receivers can read equationText.
        if (!asker) return;
        asker->equationText = equation;
        emit asker->sigEquationEditDone();
      },
      Qt::QueuedConnection);
}

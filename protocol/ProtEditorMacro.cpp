// Macro recording: while it is on, every control operation the user makes becomes a Macro
// step of the current protocol. A drag or a scroll through an open list updates one step.
#include "protocol/ProtEditor.h"

#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/ActionQueue.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "protocol/HCommandTree.h"
#include "protocol/ProtMacro.h"
#include "protocol/ProtocolModel.h"

#include <QtWidgets/QFrame>
#include <QtWidgets/QListView>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QUndoStack>
#include <QtWidgets/QUndoView>

namespace {
const char* const kLockedKeys[] = {"Protocol_Load",      "Protocol_Merge",     "Protocol_Save",     "Protocol_SaveAs",
                                   "Protocol_New",       "Protocol_Duplicate", "Protocol_DuplEvent", "Protocol_Delete",
                                   "Protocol_DelEvent",  "Protocol_Step",      "Protocol_ToEnd",    "Protocol_Skip",
                                   "Protocol_Tweak"};

bool Recordable(const Action* a) {
  switch (a->widgetType()) {
    case Action::button:
    case Action::switchButton:
    case Action::radiobutton:
    case Action::checkbox:
    case Action::multicheck:
    case Action::drag:
    case Action::edittext:
    case Action::list:
    case Action::menu: return true;
    default: return a->isMacroEnabled();
  }
}

// A list operation opens a new step when an open or non-hovering list box comes before any
// other widget; hovering boxes with a closed popup are passed over.
bool ListOpensStep(const Action* a) {
  for (const QPointer<QWidget>& w : a->widgets()) {
    auto* box = qobject_cast<ListBox*>(w.data());
    if (!box) return false;
    if (!box->isImmediate() || box->isPopupOpen()) return true;
  }
  return false;
}

bool QueueIdle() {
  ActionQueue* q = ActionQueue::instance();
  return !q || q->waitingEvents() == 0;
}
}  // namespace

void ProtEditor::toggleMacroRecording(bool on) {
  if (PState* state = PState::instance()) state->setRecordingMacro(on);
  recordingAction = nullptr;
  const bool free = !on;
  for (QWidget* w : {static_cast<QWidget*>(m_form.protocolList), static_cast<QWidget*>(m_form.availableCommands),
                     static_cast<QWidget*>(m_form.protocolTree), static_cast<QWidget*>(m_form.paramFrame),
                     static_cast<QWidget*>(m_form.undoView)})
    if (w) w->setEnabled(free);
  if (ActionPool* pool = program()) {
    for (const char* key : kLockedKeys)
      if (const ActionPtr a = pool->actionOf(key)) a->setEnabled(free);
  }
  // Undo, redo and the limit box follow the stack once recording ends; the limit box only
  // while the stack is empty, as at any other time.
  refreshUndoControls();
}

void ProtEditor::recordMacro(const QByteArray& text) {
  const PState* state = PState::instance();
  if (!state || !state->recordingMacro() || !program()) return;
  if (macroOpen && QueueIdle()) macroOpen = false;
  const QByteArray key = text.split(' ').value(0);
  const ActionPtr action = program()->actionOf(key);
  if (!action || !Recordable(action.data())) return;
  if (macroOpen) {
    const QList<QPointer<QWidget>> widgets = action->widgets();
    const auto* box = widgets.isEmpty() ? nullptr : qobject_cast<ListBox*>(widgets.first().data());
    if (action->widgetType() != Action::list || !box || !box->isImmediate()) return;
  }
  macroOpen = true;
  if (action.data() != recordingAction.data()) {
    const bool insert = action->widgetType() != Action::list || ListOpensStep(action.data());
    if (insert) {
      const QList<QTreeWidgetItem*> found =
          m_form.availableCommands->findItems(QStringLiteral("Macro Command"), Qt::MatchExactly | Qt::MatchRecursive);
      if (found.size() != 1) return;
      // The protocol tree is locked while recording; the insertion follows its current row.
      insertCommand(found.first(), 0);
    }
  }
  const QModelIndex current = m_form.protocolTree->currentIndex();
  auto* macro = qobject_cast<ProtMacro*>(m_model->eventAt(current));
  if (!macro) return;
  macro->recordCommand(text);
  m_model->setEventRow(current, macro);
  watchRecordedControl(action.data(), true);
}

void ProtEditor::watchRecordedControl(Action* action, bool start) {
  if (!action || (action->widgetType() != Action::drag && action->widgetType() != Action::list)) {
    recordingAction = nullptr;
    return;
  }
  for (const QPointer<QWidget>& w : action->widgets()) {
    if (action->widgetType() == Action::drag) {
      auto* box = qobject_cast<DragBox*>(w.data());
      if (!box) return;
      if (start) {
        if (box->hasFocus()) {
          recordingAction = action;
          connect(box, &QAbstractSpinBox::editingFinished, this, &ProtEditor::reinitRecording, Qt::UniqueConnection);
          return;
        }
      } else {
        disconnect(box, &QAbstractSpinBox::editingFinished, this, &ProtEditor::reinitRecording);
      }
    } else {
      auto* box = qobject_cast<ListBox*>(w.data());
      if (!box || !box->isImmediate()) return;
      if (!start) {
        disconnect(box, &ListBox::sigToggled, this, &ProtEditor::reinitRecording);
      } else if (box->isPopupOpen()) {
        recordingAction = action;
        connect(box, &ListBox::sigToggled, this, &ProtEditor::reinitRecording, Qt::UniqueConnection);
        return;
      }
    }
  }
}

void ProtEditor::reinitRecording() {
  if (recordingAction) watchRecordedControl(recordingAction.data(), false);
  recordingAction = nullptr;
}

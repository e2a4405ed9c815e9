// The protocol editor as a window: the tweaks pane and its width, the settings group
// "Protocol", the context menus of the protocol list and the event tree, the Control
// window's protocol list, the Control window's editor switch, and the protocols and
// sequences that the test-pulse window starts by name.
#include "protocol/ProtEditor.h"

#include <algorithm>

#include "acquisition/SeqCheck.h"
#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/PState.h"
#include "protocol/ProtSweep.h"
#include "protocol/ProtocolModel.h"

#include <QtCore/QMutexLocker>
#include <QtCore/QSettings>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QUndoStack>

namespace {
const char* const kGroup = "Protocol";
const char* const kProtocolMenuKeys[] = {"Protocol_Duplicate", "Protocol_New", "Protocol_Delete"};

bool RunsRefused() {
  const PState* state = PState::instance();
  return PState::Executing() || PState::Acquiring() || (state && state->recordingMacro());
}
}  // namespace

// ---------------------------------------------------------------- tweaks pane

void ProtEditor::toggleTweaks(bool show) {
  setMinimumSize(m_minimumSize);
  const QSize before = size();
  const int paneWidth = m_form.tweaksTabs->minimumWidth();
  m_form.tweaksTabs->setVisible(show);
  showTweaks = show;
  const QSize now = size();
  int target = 0;
  if (show) {
    target = before.width() + paneWidth;
    if (now.width() >= target) return;
  } else {
    target = qMax(before.width() - paneWidth, m_minimumSize.width());
    if (target >= now.width()) return;
  }
  resize(target, now.height());
  // Wider, a shown window may reach past the screen's edge.
  if (isVisible()) placeOnScreen();
}

// ---------------------------------------------------------------- settings

void ProtEditor::readSettings() {
  const QString file = settingsFile();
  if (!file.isEmpty()) {
    QSettings s(file, QSettings::IniFormat);
    s.beginGroup(QLatin1String(kGroup));
    showTweaks = s.value(QStringLiteral("showTweaks"), false).toBool();
    // The box offers 1 to 50: a stored 0 would make the stack unlimited and a large number
    // would keep more than the box can show.
    undoLimit = std::clamp(s.value(QStringLiteral("undoLimit"), 10).toInt(), 1, 50);
    s.endGroup();
  }
  setUndoLimit(undoLimit);
  // The tweaks pane as stored before the window shows at its stored place: shown with the
  // pane it would be wider than it was kept, and one kept near the screen's right edge would
  // be moved inside and stay moved.
  m_form.tweaksTabs->setVisible(showTweaks);
  CoreDialog::readSettings();
}

void ProtEditor::writeSettings() {
  const QString file = settingsFile();
  if (!file.isEmpty()) {
    QSettings s(file, QSettings::IniFormat);
    s.beginGroup(QLatin1String(kGroup));
    s.setValue(QStringLiteral("showTweaks"), showTweaks);
    s.setValue(QStringLiteral("undoLimit"), undoLimit);
    s.endGroup();
    s.sync();
  }
  CoreDialog::writeSettings();
}

// ---------------------------------------------------------------- context menus

void ProtEditor::buildContextMenus() {
  if (m_eventMenu || !m_protocolMenu) return;
  ActionPool* pool = program();
  // Each entry is the key's own menu action, so that it does what the key does; it shows
  // the key's label.
  auto entry = [pool](QMenu* menu, const char* key) {
    const ActionPtr action = pool ? pool->actionOf(key) : ActionPtr();
    QAction* a = action ? action->qAction() : nullptr;
    if (!a) return;
    if (!action->text().isEmpty()) a->setText(QString::fromUtf8(action->text()));
    menu->addAction(a);
  };
  for (const char* key : kProtocolMenuKeys) entry(m_protocolMenu, key);
  m_eventMenu = new QMenu(QStringLiteral("Protocol Event Context Menu"), m_form.protocolTree);
  m_eventMenu->setObjectName(QStringLiteral("Protocol Event Context Menu"));
  entry(m_eventMenu, "Protocol_Skip");
  entry(m_eventMenu, "Protocol_DuplEvent");
  entry(m_eventMenu, "Protocol_DelEvent");
  m_eventMenu->addSeparator();
  entry(m_eventMenu, "Protocol_Step");
  entry(m_eventMenu, "Protocol_ToEnd");
}

void ProtEditor::showContextMenu(const QPoint& position) {
  QWidget* focus = QApplication::focusWidget();
  if (focus == m_form.protocolList) {
    if (!m_form.protocolList->indexAt(position).isValid() || !m_protocolMenu) return;
    // Delete is offered only while more than one protocol is left: before the menu shows, and
    // again after its entries may have changed the pool.
    const auto followCount = [this] {
      const bool several = m_model->rowCount() > 1;
      m_form.Protocol_Delete->setEnabled(several);
      if (ActionPool* pool = program())
        if (const ActionPtr a = pool->actionOf("Protocol_Delete")) a->setEnabled(several);
    };
    followCount();
    m_protocolMenu->exec(m_form.protocolList->viewport()->mapToGlobal(position));
    followCount();
  } else if (focus == m_form.protocolTree) {
    if (!m_form.protocolTree->indexAt(position).isValid() || !m_eventMenu) return;
    m_eventMenu->exec(m_form.protocolTree->viewport()->mapToGlobal(position));
  }
}

// ---------------------------------------------------------------- the Control window's list

void ProtEditor::syncProtocol(const QModelIndex& current, const QModelIndex&) {
  if (m_form.protocolList->currentIndex() == current) return;
  // A run walks the current protocol: choosing another one in the Control window must not
  // pull it from under the executor (the editor's own list is locked the same way).
  if (PState::Executing() || stepRequest || runningToEnd || sequenceRunning) return;
  {
    QMutexLocker lock(&indexMutex);
    protocolIndex = current;
  }
  // Emitted after the lock is released: the editor's list takes the same lock when its
  // current row follows.
  emit sigProtIndex(current);
}

// ---------------------------------------------------------------- the Control window's switch

void ProtEditor::opened(const QByteArray& windowName) {
  if (windowName == kGroup && program()) program()->syncCheck("Control_Protocol", true);
}

void ProtEditor::closed(const QByteArray& windowName) {
  if (windowName == kGroup && program()) program()->syncCheck("Control_Protocol", false);
}

// ---------------------------------------------------------------- runs by name

bool ProtEditor::runProtocolByName(const QByteArray& name, bool run) {
  const QModelIndex protocol = findProtocol(name);
  if (!protocol.isValid()) return false;
  if (!run) return true;
  if (RunsRefused()) return false;
  if (PState* state = PState::instance()) state->setTestRun(true);
  runProtocol(protocol);
  return true;
}

bool ProtEditor::runSequenceByName(const QByteArray& name, bool run) {
  TreeNode sequence = sequenceNamed(name);
  if (!sequence || SeqCheck::HasContinuousChannel(sequence)) return false;
  if (!run) return true;
  auto* runner = qobject_cast<ProtSweep*>(sequenceRunner);
  if (!runner || RunsRefused()) return false;
  // As at a double click: the editor's failed copy is not recorded, nor the pool's older one.
  if (shownCopyFailed(sequence)) {
    ProtSweep::RefuseShown(this, sequence);
    return false;
  }
  runner->resetRun();
  runner->setSequence(sequence);
  if (PState* state = PState::instance()) state->setTestRun(true);
  sequenceRunning = true;
  return true;
}

// Giving one action a key and a scope: the checks against the keys in use, the question or
// refusal on a collision, and the conflict marks of the working set.
#include <QtCore/QTimer>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>

#include "tools/KeyEdit.h"
#include "tools/KeyEditModels.h"
#include "tools/MyKeySequenceEdit.h"

namespace {

QList<QByteArray> chordsOf(const QByteArray& text) {
  QList<QByteArray> parts;
  for (const QByteArray& p : text.split(',')) {
    const QByteArray s = p.simplified();
    if (!s.isEmpty()) parts.append(s);
  }
  return parts;
}

// The cells under one key text, in map order.
QList<QModelIndex> cellsOf(const KeyEdit::KeyMap& map, const QByteArray& key) {
  QList<QModelIndex> cells;
  for (auto it = map.constFind(key); it != map.cend() && it.key() == key; ++it) cells.append(it.value());
  return cells;
}

}  // namespace

KeyEdit::KeyMap KeyEdit::expanded(const KeyMap& map) {
  KeyMap out = map;
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    if (!it.key().contains(',')) continue;
    if (QKeySequence::fromString(QString::fromUtf8(it.key()), QKeySequence::PortableText).count() <= 1) continue;
    for (const QByteArray& part : it.key().split(',')) out.insert(part.simplified(), it.value());
  }
  return out;
}

QModelIndex KeyEdit::keyCellOf(const QModelIndex& index) const {
  QModelIndex i = index;
  if (i.model() == m_proxy) i = m_proxy->mapToSource(i);
  if (i.isValid() && i.column() != 1) i = i.sibling(i.row(), 1);
  return i;
}

QModelIndex KeyEdit::currentCell() const { return keyCellOf(m_treeView->currentIndex()); }

KeyEdit::Edit KeyEdit::prepareEdit(const QKeySequence& sequence, const QModelIndex& givenCell) const {
  Edit e;
  e.cell = givenCell.isValid() ? givenCell : currentCell();
  e.newKey = sequence.toString(QKeySequence::PortableText).toUpper().toUtf8();
  e.keyMap = m_keyMaps.value(m_workIndex);
  const QByteArray old = keyOf(e.keyMap, e.cell);
  for (auto it = e.keyMap.find(old); it != e.keyMap.end() && it.key() == old; ++it)
    if (it.value() == e.cell) {
      e.keyMap.erase(it);
      break;
    }
  e.scope = m_localButton->isChecked() ? "Local" : m_globalButton->isChecked() ? "Global" : "";
  e.scopeMap = m_scopeMaps.value(m_workIndex);
  e.scopeMap.remove(e.cell);
  return e;
}

void KeyEdit::afterWorkingSetChange() {
  if (m_hasConflicts) {
    m_duplicateButton->setEnabled(false);
    m_subsetButtons[4]->setEnabled(true);
    return;
  }
  m_duplicateButton->setEnabled(true);
  m_subsetButtons[4]->setEnabled(false);
  const bool noKeys = m_keyMaps.value(m_workIndex).isEmpty();
  if (m_subsetButtons[4]->isChecked()) (noKeys ? m_subsetButtons[0] : m_subsetButtons[3])->setChecked(true);
  if (m_subsetButtons[3]->isChecked() && noKeys) m_subsetButtons[0]->setChecked(true);
}

void KeyEdit::updateMapsAndModel(const QModelIndex& givenCell) {
  const QKeySequence seq = m_keySequenceEdit->keySequence();
  Edit e = prepareEdit(seq, givenCell);
  if (!e.cell.isValid() || m_keyMaps.isEmpty()) return;
  if (seq.isEmpty() && e.cell.data().toString().isEmpty()) return;
  const QByteArray present = keyOf(m_keyMaps[m_workIndex], e.cell);
  if (e.newKey == present && e.scope == m_scopeMaps[m_workIndex].value(e.cell)) return;
  if (seq.isEmpty()) {
    if (!m_model->setData(e.cell, false, KeyTree::kConflictRole)) return;
  } else {
    e.keyMap.insert(e.newKey, e.cell);
    e.scopeMap.insert(e.cell, e.scope);
  }
  m_keyMaps[m_workIndex] = e.keyMap;
  m_scopeMaps[m_workIndex] = e.scopeMap;
  const QModelIndex scopeCell = e.cell.sibling(e.cell.row(), 2);
  m_model->setData(e.cell, seq.isEmpty() ? QVariant() : QVariant(QString::fromUtf8(e.newKey)));
  m_model->setData(scopeCell, seq.isEmpty() ? QVariant() : QVariant(QString::fromUtf8(e.scopeMap.value(e.cell))));
  markConflicts();
  afterWorkingSetChange();
  searchActions(m_searchLineEdit->text());
  storeWorkingSet();
}

void KeyEdit::clearKey() {
  m_keySequenceEdit->clear();
  updateMapsAndModel();
}

void KeyEdit::checkNewScope(bool checked) {
  if (checked) checkKeyMapForNewKey(m_keySequenceEdit->keySequence());
}

void KeyEdit::defaultKeyAndScope() {
  const QModelIndex cell = currentCell();
  if (!cell.isValid() || m_keyMaps.isEmpty()) return;
  const QByteArray def = keyOf(m_keyMaps.first(), cell);
  m_defaultButton->setEnabled(!def.isEmpty());
  const QKeySequence seq = QKeySequence::fromString(QString::fromUtf8(def), QKeySequence::PortableText);
  m_keySequenceEdit->setKeySequence(seq);
  const QByteArray scope = m_scopeMaps.first().value(cell);
  if (scope.contains("Local"))
    m_localButton->setChecked(true);
  else if (scope.contains("Global"))
    m_globalButton->setChecked(true);
  checkKeyMapForNewKey(seq);
}

void KeyEdit::checkKeyMapForNewKey(const QKeySequence& sequence) {
  if (!m_checkEnabled || m_keyMaps.isEmpty()) return;
  if (sequence.isEmpty()) {
    m_infoLabel->clear();
    return;
  }
  const Edit e = prepareEdit(sequence, QModelIndex());
  if (!e.cell.isValid()) return;
  const KeyMap ex = expanded(e.keyMap);
  QList<QByteArray> used;
  for (const QByteArray& part : chordsOf(e.newKey))
    if (ex.contains(part)) used.append(part);
  if (used.isEmpty() || !m_keySequenceEdit->isEnabled()) {
    m_infoLabel->clear();
    updateMapsAndModel(e.cell);
    return;
  }
  const QString window = windowTextOf(e.cell);
  QList<QPair<QByteArray, QModelIndex>> collisions;
  for (const QByteArray& part : used)
    for (const QModelIndex& other : cellsOf(ex, part)) {
      const bool collides = windowTextOf(other) == window || e.scope.contains("Global") ||
                            e.scopeMap.value(other).contains("Global");
      const QPair<QByteArray, QModelIndex> pair(part, other);
      if (collides && !collisions.contains(pair)) collisions.append(pair);
    }
  if (collisions.isEmpty()) {
    m_infoLabel->clear();
    updateMapsAndModel(e.cell);
    return;
  }
  QList<QByteArray> chords;
  for (const auto& c : collisions)
    if (!chords.contains(c.first)) chords.append(c.first);
  std::sort(chords.begin(), chords.end());
  QString message;
  bool fixed = false;
  for (const QByteArray& chord : chords) {
    fixed = fixed || m_fixedKeys.contains(chord);
    bool first = true;
    for (const auto& c : collisions) {
      if (c.first != chord) continue;
      if (!message.isEmpty()) message += first ? QStringLiteral("\n\n") : QStringLiteral("\n");
      if (first) message += QLatin1Char('"') + QString::fromUtf8(chord) + QStringLiteral("\" already bound to: \n");
      message += windowTextOf(c.second) + QStringLiteral(" -> ") + commandOf(c.second);
      first = false;
    }
  }
  m_checkEnabled = false;
  if (fixed) {
    if (collisions.size() >= 2) {
      if (m_ok) m_ok(message);
    } else {
      // One line: the breaks become blanks (a NUL would be drawn as the font pleases).
      m_infoLabel->setText(QString(message).replace(QLatin1Char('\n'), QLatin1Char(' ')));
      m_infoTimer->start();
    }
    showKeyAndScope(e.cell);
    m_checkEnabled = true;
    return;
  }
  const bool yes = m_yesNo && m_yesNo(message + QStringLiteral("\n\nSet anyway and remove existing shortcut ?"));
  if (!yes) {
    showKeyAndScope(e.cell);
    m_checkEnabled = true;
    return;
  }
  const bool wasGlobal = m_globalButton->isChecked() && !m_localButton->isChecked();
  QList<QModelIndex> removed;
  for (const auto& c : collisions) {
    if (removed.contains(c.second)) continue;
    removed.append(c.second);
    // The row first: making it current shows its key in the field, which is then emptied.
    const QModelIndex shown = m_proxy->mapFromSource(c.second);
    if (shown.isValid()) m_treeView->selectionModel()->setCurrentIndex(shown, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_keySequenceEdit->clear();
    updateMapsAndModel(c.second);
  }
  if (m_currentSet != 0) {
    const QModelIndex shown = m_proxy->mapFromSource(e.cell);
    if (shown.isValid()) m_treeView->selectionModel()->setCurrentIndex(shown, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    (wasGlobal ? m_globalButton : m_localButton)->setChecked(true);
    m_keySequenceEdit->setKeySequence(sequence);
    updateMapsAndModel(e.cell);
  }
  m_checkEnabled = true;
}

void KeyEdit::markConflicts() {
  if (m_keyMaps.isEmpty()) return;
  const KeyMap ex = expanded(m_keyMaps[m_workIndex]);
  const ScopeMap& scopes = m_scopeMaps[m_workIndex];
  m_hasConflicts = false;
  QList<QModelIndex> handled;
  for (const QByteArray& key : ex.uniqueKeys()) {
    const QList<QModelIndex> cells = cellsOf(ex, key);
    const int n = cells.size();
    QVector<bool> verdict(n, false);
    if (n >= 2) {
      QStringList windows, commands;
      QList<QByteArray> cellScopes;
      bool repeated = false;
      for (const QModelIndex& c : cells) {
        cellScopes.append(scopes.value(c));
        windows.append(windowTextOf(c));
        const QString command = commandOf(c);
        if (commands.contains(command)) repeated = true;
        commands.append(command);
      }
      QStringList others = windows;
      for (const char* shared : {"Edit Menu", "Notebook Menu", "Notebook Dialog"}) others.removeAll(QLatin1String(shared));
      bool candidate = !others.isEmpty() || !repeated;
      // The holding current and potential share their stepping keys.
      if (commands.contains(QLatin1String("IHold")) && commands.contains(QLatin1String("VHold"))) candidate = false;
      if (candidate) {
        const bool global = cellScopes.contains(QByteArray("Global"));
        for (int i = 0; i < n; ++i) {
          verdict[i] = global || windows.count(windows[i]) > 1;
          if (verdict[i]) m_hasConflicts = true;
        }
      }
    }
    for (int i = 0; i < n; ++i) {
      const QModelIndex& c = cells[i];
      if (handled.contains(c) && c.data(KeyTree::kConflictRole).toBool()) continue;
      if (!handled.contains(c)) handled.append(c);
      if (!m_model->setData(c, verdict[i], KeyTree::kConflictRole)) return;
    }
  }
}

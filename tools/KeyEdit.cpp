// The key tree, the Default Set, the set operations and the application of a set to the
// Actions; the dispatch of the windows' key presses.
#include "tools/KeyEdit.h"

#include <QtCore/QSettings>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>

#include "app/ActionPool.h"
#include "app/Alert.h"
#include "app/CoreProgram.h"
#include "app/EventUtil.h"
#include "app/ListBox.h"
#include "tools/KeyEditModels.h"
#include "tools/MyKeySequenceEdit.h"

// Keeps the key sets as parallel lists of maps from key text to tree cell and from cell to scope,
// and carries one of them over to the Actions. The last slot of both lists, m_workIndex, is a
// working copy; the slots before it match the rows of m_setList, with the Default Set at 0.
// setupModel must run first, since it fills the tree from the pool and creates the first two
// slots. Loading a set copies its slot into the working copy, storing copies it back, and both go
// through applyKeySet. Key presses use the pool's Action lists and the keys applied there, not the
// maps.
const char* const KeyEdit::kSettingsGroup = "KeyEdit";
const char* const KeyEdit::kRememberedSetKey = "QuellographKeySetName";

namespace {

const char* const kKeySuffix = " <br><i>Key: ";
const char* const kDefaultSetName = "Default Set";

// Controls of these kinds can take a key: button, switch, radio button, check box, drag box,
// list and menu item.
bool takesKey(WidgetType t) {
  switch (t) {
    case WidgetType::button: case WidgetType::switchButton: case WidgetType::radiobutton:
    case WidgetType::checkbox: case WidgetType::drag: case WidgetType::list: case WidgetType::menu:
      return true;
    default:
      return false;
  }
}

// Upper case gives map keys the spelling used in m_fixedKeys: Ctrl+Shift+Z becomes CTRL+SHIFT+Z.
// Comparisons between the two are exact, so text that enters a KeyMap needs this same form.
QByteArray upperPortable(const QKeySequence& s) { return s.toString(QKeySequence::PortableText).toUpper().toUtf8(); }

// Cuts from the first suffix to the end, so a tip of "Save <br><i>Key: Ctrl+S</i>" becomes "Save".
// A tip without the suffix comes back unchanged, which applyKeySet uses to avoid a needless
// setToolTip.
QByteArray withoutKeySuffix(const QByteArray& tip) {
  const int at = tip.indexOf(kKeySuffix);
  return at < 0 ? tip : tip.left(at);
}

// The key and its modifier bits as one code, as the Actions keep their chords.
int keyCode(const QKeyEvent* event) {
  Qt::KeyboardModifiers modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                                          Qt::AltModifier | Qt::MetaModifier | Qt::KeypadModifier);
  // On macOS Qt sets KeypadModifier for the arrow keys too; with that bit left in, a plain arrow
  // would not have the code of the chord UP.
  EventUtil::stripArrowKeypad(event->key(), modifiers);
  return event->key() | int(modifiers);
}

// Pressing Ctrl on the way to Ctrl+N sends a key event of its own. Such events, and those without
// a usable key, are no chord and must not be offered to the Actions.
bool isPlainModifier(int key) {
  return key == 0 || key == Qt::Key_unknown || key == Qt::Key_Shift || key == Qt::Key_Control ||
         key == Qt::Key_Alt || key == Qt::Key_Meta || key == Qt::Key_AltGr;
}

}  // namespace

KeyEdit::KeyEdit(ActionPool* program) : CoreDialog(program), m_pool(program) {
  m_ok = [](const QString& text) { Alert::Ok(text.toLatin1().constData()); };
  m_yesNo = [](const QString& text) { return Alert::YesNo(text.toLatin1().constData(), 0, true); };
  initFixedKeys();
  // The model receives the address of m_fixedCells while the list is still empty;
  // collectFixedCells later fills that same list, so it has to remain this member.
  m_model = new MyTreeModel(&m_fixedCells, this);
  buildForm();
  m_infoTimer = new QTimer(this);
  m_infoTimer->setSingleShot(true);
  m_infoTimer->setInterval(6000);
  connect(m_infoTimer, &QTimer::timeout, this, &KeyEdit::clearInfoLabel);
  setName(objectName().toLatin1());
}

KeyEdit::~KeyEdit() = default;

// The texts must be spelled exactly as upperPortable writes them, including the order of the
// modifiers, because collectFixedCells looks chords up with contains. A text listed twice, such as
// UP, makes no difference to that lookup.
void KeyEdit::initFixedKeys() {
  static const char* const kFixed[] = {
      "CTRL+N", "CTRL+Q", "CTRL+B", "CTRL+C", "CTRL+X", "CTRL+V", "CTRL+A", "CTRL+SHIFT+Z", "CTRL+Z", "CTRL+F",
      "CTRL+G", "CTRL+H", "CTRL+R", "CTRL+T", "F11", "F7", "F2", "F3", "F5", "F12", "F6", "F9", "F10", "F8",
      "UP", "DOWN", "LEFT", "RIGHT", "ALT+LEFT", "ALT+RIGHT", "CTRL+NUM++", "CTRL+NUM+-", "CTRL+SHIFT+NUM++",
      "CTRL+SHIFT+NUM+-", "ALT+NUM++", "ALT+NUM+-", "ALT+SHIFT+NUM++", "ALT+SHIFT+NUM+-", "H", "K", "S", "T", "P",
      "NUM+4", "NUM+5", "SHIFT+NUM+.", "SHIFT+NUM+,", "NUM+0", "SHIFT+NUM+0", "BACKSPACE", "NUM+9", "SHIFT+NUM++",
      "SHIFT+NUM+-", "NUM++", "NUM+-", "NUM+/", "NUM+*", "NUM+.", "NUM+,", "NUM+7", "NUM+8", "DOWN", "END",
      "HOME", "LEFT", "PGDOWN", "PGUP", "RIGHT", "UP"};
  for (const char* k : kFixed) m_fixedKeys.append(QByteArray(k));
}

void KeyEdit::initGUI() {
  // The rows come from the pool's lists as they are at this moment, so the Actions must be in the
  // pool before the window is initialised.
  if (!m_modelBuilt) setupModel();
  CoreDialog::initGUI();
  if (m_pool) m_pool->connectTrigger("Configuration_KeyEdit", this, SLOT(showNormal()));
}

// The window keeps no geometry of its own; it opens centred.
void KeyEdit::readSettings() { center(); }

QStringList KeyEdit::setNames() const {
  QStringList names;
  for (int i = 0; i < m_setList->count(); ++i) names << m_setList->itemText(i);
  return names;
}

void KeyEdit::setTitle(const QString& setName) {
  setWindowTitle(QStringLiteral("Shortcut Keys Editor") + QString::fromLatin1(delimiter()) + setName);
}

// ---------------------------------------------------------------- the tree and the Default Set

void KeyEdit::setupModel() {
  // The three columns are Command, Key and Scope. If the model refuses them, m_modelBuilt stays
  // false and a later call can try again; once they are in, the tree is not built a second time.
  if (m_modelBuilt || !m_model->insertColumns(0, 3, QModelIndex())) return;
  m_modelBuilt = true;
  KeyMap defaults;
  ScopeMap defaultScopes;
  const ActionList global = m_pool ? m_pool->globalShortcuts() : ActionList();
  // Adds one top-level row for each non-empty list and one child row for each control that can
  // take a key. A refused model call stops the filling, and the dialogs are then not reached if it
  // happened among the menus; what was collected up to that point still becomes the Default Set.
  auto addWindows = [&](const QMap<QByteArray, ActionList*>& lists, const char* suffix) -> bool {
    for (auto it = lists.cbegin(); it != lists.cend(); ++it) {
      const ActionList* list = it.value();
      if (!list || list->isEmpty() || !list->first()) continue;
      const QByteArray firstKey = list->first()->key();
      const int row = m_model->rowCount();
      if (!m_model->insertRows(row, 1)) return false;
      const QModelIndex window = m_model->index(row, 0);
      // The window name is the part of the first Action's key before its first underscore. A menu
      // list starting with Configuration_KeyEdit gets the row "Configuration Menu", and that
      // Action appears below it as "KeyEdit".
      const QString text = QString::fromLatin1(firstKey.left(firstKey.indexOf('_'))) + QLatin1String(suffix);
      if (!m_model->setData(window, text, Qt::DisplayRole)) return false;
      // Row 0 under each window holds the column headings, so the actions start at row 1; keyCell
      // depends on this.
      if (!m_model->insertRows(0, 1, window)) return false;
      if (!m_model->setData(m_model->index(0, 0, window), QStringLiteral("Command")) ||
          !m_model->setData(m_model->index(0, 1, window), QStringLiteral("Key")) ||
          !m_model->setData(m_model->index(0, 2, window), QStringLiteral("Scope")))
        return false;
      for (const ActionPtr& a : *list) {
        if (!a || !takesKey(a->widgetType())) continue;
        const int r = m_model->rowCount(window);
        if (!m_model->insertRows(r, 1, window)) return false;
        const QByteArray key = a->key();
        const QModelIndex name = m_model->index(r, 0, window);
        // The display shows just the part after the last underscore, which may recur in several
        // windows. The full key is stored under its own role so that controlKeyOf can find the
        // Action again.
        if (!m_model->setData(name, QString::fromLatin1(key.mid(key.lastIndexOf('_') + 1)), Qt::DisplayRole) ||
            !m_model->setData(name, key, KeyTree::kControlKeyRole))
          return false;
        const QModelIndex cell = m_model->index(r, 1, window);
        // Cells without a key are recorded too, because applyKeySet has to clear Actions that have
        // no entry in any map. The indexes are plain QModelIndex values, which Qt does not adjust
        // when rows move, so the rows must keep their places.
        m_actionCells.append(cell);
        const QKeySequence seq = a->keys();
        if (seq.isEmpty()) continue;
        if (!m_model->setData(cell, seq.toString(QKeySequence::PortableText))) return false;
        // The map is a multimap: two Actions with the same default key give two entries, and
        // neither replaces the other.
        defaults.insert(upperPortable(seq), cell);
        const bool isGlobal = global.contains(a);
        const QByteArray scope = isGlobal ? "Global" : "Local";
        defaultScopes.insert(cell, scope);
        if (!m_model->setData(m_model->index(r, 2, window), QString::fromLatin1(scope))) return false;
        a->setToolTip(a->toolTip() + kKeySuffix + seq.toString(QKeySequence::NativeText).toUtf8() + "</i>");
        a->setKeys(seq, isGlobal ? Qt::ApplicationShortcut : Qt::WindowShortcut);
      }
    }
    return true;
  };
  if (m_pool && addWindows(m_pool->menuActionLists(), " Menu")) addWindows(m_pool->dialogActionLists(), " Dialog");

  // Slot 0 is the Default Set and slot 1 the working copy, which starts out equal to it. User sets
  // belong between the two, so the working copy is always the last slot.
  m_keyMaps = {defaults, defaults};
  m_scopeMaps = {defaultScopes, defaultScopes};
  m_workIndex = 1;
  markConflicts();
  // Button 4 is the Key Conflicts filter, of use only when there are conflicts. Duplicating is the
  // reverse: it is offered only while the working set has none.
  m_subsetButtons[4]->setEnabled(m_hasConflicts);
  m_duplicateButton->setEnabled(!m_hasConflicts);
  if (!m_hasConflicts) m_infoLabel->clear();

  QHeaderView* header = m_treeView->header();
  header->resizeSection(0, header->sectionSize(0) * 4);
  header->resizeSection(1, int(header->sectionSize(1) * 2.75));
  header->resizeSection(2, header->sectionSize(2) * 2);
  m_shortcutGroup->setEnabled(false);

  m_setList->clear();
  m_setList->addItem(QString::fromLatin1(kDefaultSetName));
  m_currentSet = 0;
  setTitle(QString::fromLatin1(kDefaultSetName));
  updateToolButtons();

  collectFixedCells();
  readKeySets();

  (m_keyMaps.value(m_workIndex).isEmpty() ? m_subsetButtons[0] : m_subsetButtons[3])->setChecked(true);
  m_expandCheckBox->setChecked(true);
}

void KeyEdit::collectFixedCells() {
  if (!m_fixedCells.isEmpty() || m_keyMaps.isEmpty()) return;
  const KeyMap& defaults = m_keyMaps.first();
  for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
    // A key text may hold several chords, and one fixed chord is enough to fix the whole cell.
    // "CTRL+K, CTRL+C" splits into CTRL+K and CTRL+C; the second is in m_fixedKeys, so the cell is
    // added once and the loop breaks.
    for (const QByteArray& part : it.key().split(',')) {
      const QByteArray chord = part.simplified();
      if (chord.isEmpty() || !m_fixedKeys.contains(chord)) continue;
      if (!m_fixedCells.contains(it.value())) m_fixedCells.append(it.value());
      break;
    }
  }
}

QModelIndex KeyEdit::keyCell(const QString& windowText, const QString& command) const {
  for (int w = 0; w < m_model->rowCount(); ++w) {
    const QModelIndex window = m_model->index(w, 0);
    if (window.data().toString() != windowText) continue;
    for (int r = 1; r < m_model->rowCount(window); ++r)
      if (m_model->index(r, 0, window).data().toString() == command) return m_model->index(r, 1, window);
    // The first window with this text decides; a command missing there is not looked for in a
    // later window of the same name.
    return QModelIndex();
  }
  return QModelIndex();
}

QString KeyEdit::windowTextOf(const QModelIndex& cell) const { return cell.parent().data().toString(); }

QString KeyEdit::commandOf(const QModelIndex& cell) const { return cell.sibling(cell.row(), 0).data().toString(); }

QString KeyEdit::controlKeyOf(const QModelIndex& cell) const {
  return QString::fromLatin1(cell.sibling(cell.row(), 0).data(KeyTree::kControlKeyRole).toByteArray());
}

QByteArray KeyEdit::keyOf(const KeyMap& map, const QModelIndex& cell) {
  // The map is ordered by key text, not by cell, so finding a cell means walking through the
  // entries.
  for (auto it = map.cbegin(); it != map.cend(); ++it)
    if (it.value() == cell) return it.key();
  return QByteArray();
}

// ---------------------------------------------------------------- set operations

void KeyEdit::loadKeySet(int chosenSet) {
  // The working copy cannot be loaded into itself. Loading the set that is already current is
  // allowed and replaces the working copy with the stored state.
  if (chosenSet == m_workIndex || chosenSet < 0 || chosenSet >= m_keyMaps.size()) return;
  const KeyMap& work = m_keyMaps[m_workIndex];
  // The old entries are blanked first, because a cell that has a key in the working set but none
  // in the chosen one would otherwise go on showing it. A refused setData returns before the
  // working maps or m_currentSet change.
  for (auto it = work.cbegin(); it != work.cend(); ++it) {
    const QModelIndex cell = it.value();
    if (!m_model->setData(cell, QVariant()) || !m_model->setData(cell, false, KeyTree::kConflictRole) ||
        !m_model->setData(cell.sibling(cell.row(), 2), QVariant()))
      return;
  }
  const KeyMap& chosen = m_keyMaps[chosenSet];
  const ScopeMap& scopes = m_scopeMaps[chosenSet];
  for (auto it = chosen.cbegin(); it != chosen.cend(); ++it) {
    const QModelIndex cell = it.value();
    if (!m_model->setData(cell, QString::fromUtf8(it.key())) ||
        !m_model->setData(cell.sibling(cell.row(), 2), QString::fromUtf8(scopes.value(cell))))
      return;
  }
  m_keyMaps[m_workIndex] = chosen;
  m_scopeMaps[m_workIndex] = scopes;
  markConflicts();
  afterWorkingSetChange();
  searchActions(m_searchLineEdit->text());
  m_treeView->scrollToTop();
  m_checkEnabled = false;
  m_keySequenceEdit->clear();
  m_checkEnabled = true;
  if (QItemSelectionModel* sel = m_treeView->selectionModel()) sel->reset();
  m_localButton->setChecked(true);
  m_globalButton->setChecked(false);
  // chosenSet is never m_workIndex here, so this call also makes the set the current one and
  // updates the title.
  applyKeySet(chosenSet);
  updateToolButtons();
  m_shortcutGroup->setEnabled(false);
  showCommandName(m_treeView->currentIndex());
}

void KeyEdit::saveKeySet() {
  m_infoLabel->clear();
  // Numbering starts at the row count and goes up until the name is free. With only the Default
  // Set the count is 1, giving "Key Set 1"; with the Default Set and "Key Set 2" the count is 2,
  // that name is taken, and the result is "Key Set 3".
  int n = m_setList->count();
  QString name = QStringLiteral("Key Set %1").arg(n);
  while (m_setList->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
    name = QStringLiteral("Key Set %1").arg(++n);
  const QString from = m_setList->itemText(m_currentSet);
  if (m_foreignEntries.contains(from)) m_foreignEntries.insert(name, m_foreignEntries.value(from));
  m_setList->addItem(name);
  m_setList->syncIndex(m_setList->count() - 1);
  // Appending a copy turns the old working slot into the new set and the copy into the working
  // slot. From [Default, Work] with m_workIndex 1 comes [Default, Key Set 1, Work] with
  // m_workIndex 2, so the new list row and its map share index 1.
  m_keyMaps.append(m_keyMaps[m_workIndex]);
  m_scopeMaps.append(m_scopeMaps[m_workIndex]);
  ++m_workIndex;
  writeSettings();
  applyKeySet(m_workIndex - 1);
  updateToolButtons();
}

void KeyEdit::deleteKeySet() {
  const int row = m_setList->currentRow();
  // Row 0 is the Default Set, which cannot be deleted.
  if (row <= 0 || m_setList->count() == 0 || row >= m_setList->count()) return;
  m_setList->syncIndex(0);
  // The Default Set is loaded before anything is removed, so the Actions and the tree no longer
  // use the set when its maps go.
  loadKeySet(0);
  // Both maps are keyed by set name, so they are cleaned while the row still exists to supply it.
  m_unreadSets.remove(m_setList->itemText(row));
  m_foreignEntries.remove(m_setList->itemText(row));
  m_setList->removeItem(row);
  m_keyMaps.removeAt(row);
  m_scopeMaps.removeAt(row);
  // Removing a slot shifts the later ones down. Deleting row 1 of [Default, A, B, Work] leaves
  // [Default, B, Work], and the working index goes from 3 to 2.
  m_workIndex = m_keyMaps.size() - 1;
  // After a complete load m_currentSet is 0 and this does nothing; it counts only if loadKeySet(0)
  // ended early and a later set is still current.
  if (row < m_currentSet) --m_currentSet;
  updateToolButtons();
  writeSettings();
}

void KeyEdit::setNameTextEdited(const QString&) { m_nameTextEdited = true; }

void KeyEdit::setNameEdited() {
  // Only text the user typed leads to a rename; the flag is lowered at once, so one edit is
  // handled once.
  if (!m_nameTextEdited) return;
  m_nameTextEdited = false;
  if (m_setList->currentRow() == 0 || m_currentSet == 0) return;
  m_infoLabel->clear();
  const QString text = m_setList->lineEdit() ? m_setList->lineEdit()->text() : m_setList->currentText();
  for (int i = 0; i < m_setList->count(); ++i)
    if (i != m_currentSet && m_setList->itemText(i) == text) return;
  // The entries move to the new name before setItemText, since the old name is read from the list
  // row. Names have to be unique, which the loop above ensures, or two sets would share these
  // entries.
  if (m_unreadSets.contains(m_setList->itemText(m_currentSet)))
    m_unreadSets.insert(text, m_unreadSets.take(m_setList->itemText(m_currentSet)));
  if (m_foreignEntries.contains(m_setList->itemText(m_currentSet)))
    m_foreignEntries.insert(text, m_foreignEntries.take(m_setList->itemText(m_currentSet)));
  m_setList->setItemText(m_currentSet, text);
  setTitle(text);
  writeSettings();
}

void KeyEdit::updateToolButtons() {
  m_deleteButton->setEnabled(m_currentSet != 0);
  // A combo box has a line edit only while it is editable, so this comes before lineEdit(). The
  // name of the Default Set is protected by making that line read-only.
  m_setList->setEditable(true);
  if (QLineEdit* line = m_setList->lineEdit()) line->setReadOnly(m_currentSet == 0);
}

void KeyEdit::storeWorkingSet() {
  // The Default Set is not overwritten; changes made on top of it are stored as a new set.
  if (m_currentSet == 0) {
    saveKeySet();
    return;
  }
  // Applying the working slot leaves m_currentSet as it was, so the copies below go to the user's
  // set.
  applyKeySet(m_workIndex);
  m_unreadSets.remove(m_setList->itemText(m_currentSet));  // the user stores over it
  m_keyMaps[m_currentSet] = m_keyMaps[m_workIndex];
  m_scopeMaps[m_currentSet] = m_scopeMaps[m_workIndex];
  writeSettings();
}

// Every Action with a row loses its key first, not only those of the set in force: a key
// that no set shows must not fire. An Action gone from the pool is reported and passed over,
// so that the rest of the set still reaches the Actions.
void KeyEdit::applyKeySet(int a) {
  if (!m_pool || a < 0 || a >= m_keyMaps.size()) return;
  ActionList global;
  QList<Action*> rowActions;
  for (const QModelIndex& cell : m_actionCells) {
    // The Action is looked up by its key on every run and no pointer to it is kept in the maps, so
    // one that has left the pool shows up as null here.
    const QByteArray key = controlKeyOf(cell).toLatin1();
    const ActionPtr action = m_pool->actionOf(key);
    if (!action) {
      CoreProgram::error(QStringLiteral("Action was removed from pool: ") + QString::fromLatin1(key));
      continue;
    }
    rowActions.append(action.data());
    action->setKeys(QKeySequence(), Qt::WindowShortcut);
    const QByteArray tip = action->toolTip();
    // The old key is cut from the tip before the loop below appends the new one; otherwise each
    // change of set would add another key line.
    const QByteArray cut = withoutKeySuffix(tip);
    if (cut != tip) action->setToolTip(cut);
  }
  // Global keys of controls the editor does not show stay as the functions data base gave them.
  for (const ActionPtr& g : m_pool->globalShortcuts())
    if (g && !rowActions.contains(g.data())) global.append(g);
  // The index is remembered because the working copy is applied without becoming the current set;
  // it is put back before the early return.
  const int previous = m_currentSet;
  m_currentSet = a;
  const KeyMap& keys = m_keyMaps[a];
  const ScopeMap& scopes = m_scopeMaps[a];
  Qt::ShortcutContext context = Qt::WindowShortcut;
  for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
    const QByteArray key = controlKeyOf(it.value()).toLatin1();
    const ActionPtr action = m_pool->actionOf(key);
    if (!action) {
      CoreProgram::error(QStringLiteral("Action was removed from pool: ") + QString::fromLatin1(key));
      continue;
    }
    const QKeySequence seq = QKeySequence::fromString(QString::fromUtf8(it.key()), QKeySequence::PortableText);
    const QByteArray scope = scopes.value(it.value());
    if (scope.contains("Local"))
      context = Qt::WindowShortcut;
    else if (scope.contains("Global"))
      context = Qt::ApplicationShortcut;
    action->setKeys(seq, context);
    if (scope.contains("Global") && !global.contains(action)) global.append(action);
    action->setToolTip(action->toolTip() + kKeySuffix + seq.toString(QKeySequence::NativeText).toUtf8() + "</i>");
  }
  // The global list is built completely before it replaces the pool's, since the loop above still
  // reads the old one.
  m_pool->setGlobalShortcuts(global);
  // For the working copy only the Actions change: buttons, title and the remembered set name still
  // belong to the set it was made from.
  if (a == m_workIndex) {
    m_currentSet = previous;
    return;
  }
  updateToolButtons();
  m_setList->clearFocus();
  const QString name = m_setList->itemText(m_currentSet);
  setTitle(name);
  // While the sets are being read, the remembered name in the settings file is left untouched.
  if (m_readingSets) return;
  QSettings settings(settingsFile(), QSettings::IniFormat);
  settings.beginGroup(QLatin1String(kSettingsGroup));
  settings.remove(QLatin1String(kRememberedSetKey));
  settings.setValue(QLatin1String(kRememberedSetKey), name);
  settings.endGroup();
}

// ---------------------------------------------------------------- dispatch

bool KeyEdit::offerKey(const ActionList* actions, int code) {
  if (!actions) return false;
  // The list holds QPointers, so an Action deleted by an earlier handler turns null in the copy
  // and is skipped. An Action that has the key but declines it lets the next one try.
  const ActionList copy = *actions;  // a fired Action may change the pool's lists
  for (const ActionPtr& a : copy)
    if (a && a->hasKey(code) && a->handleKey(code)) return true;
  return false;
}

bool KeyEdit::dispatchKey(QKeyEvent* event) {
  bool taken = false;
  if (event && m_pool && !isPlainModifier(event->key())) {
    const int code = keyCode(event);
    // Global shortcuts go first and win over a menu Action with the same chord. The menus follow
    // in the order of their names in the map, and the search ends with the first Action that takes
    // the key.
    taken = offerKey(&m_pool->globalShortcuts(), code);
    if (!taken) {
      const QMap<QByteArray, ActionList*> menus = m_pool->menuActionLists();
      for (auto it = menus.cbegin(); it != menus.cend() && !taken; ++it) taken = offerKey(it.value(), code);
    }
  }
  // An event left unaccepted is passed on by Qt to the parent widget, so a key no Action wanted
  // can still have its usual effect.
  if (event) event->setAccepted(taken);
  return taken;
}

bool KeyEdit::dispatchWindowKey(QKeyEvent* event, const QByteArray& windowName) {
  bool taken = false;
  if (event && m_pool && !isPlainModifier(event->key())) {
    const int code = keyCode(event);
    // Unlike dispatchKey, this tries only the Actions of the named window after the global ones;
    // offerKey returns false when there is no list for that name.
    taken = offerKey(&m_pool->globalShortcuts(), code) || offerKey(m_pool->windowActions(windowName), code);
  }
  if (event) event->setAccepted(taken);
  return taken;
}

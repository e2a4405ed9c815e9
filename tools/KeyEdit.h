#pragma once
// The key bindings editor: the one place through which key presses of every program window
// reach the Actions, and the window in which the user gives controls their keys. It keeps
// named key sets (the Default Set taken from the functions data base and the user's own) in
// the settings file, checks new keys for conflicts and applies the current set to the Actions.
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QModelIndex>
#include <QtCore/QPointer>
#include <QtCore/QVariant>
#include <QtGui/QKeySequence>

#include <functional>

#include "app/CoreDialog.h"

class ActionPool;
class ListBox;
class MyItemDelegate;
class MyKeySequenceEdit;
class MyProxyModel;
class MyTreeModel;
class QCheckBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class QToolButton;
class QTreeView;

class KeyEdit : public CoreDialog {
  Q_OBJECT
 public:
  // Key text (upper-case portable text) to Key cell; several cells may share a text.
  using KeyMap = QMultiMap<QByteArray, QModelIndex>;
  // Key cell to "Local" or "Global".
  using ScopeMap = QMap<QModelIndex, QByteArray>;
  // How the editor tells and asks the user: the message boxes unless replaced.
  using Tell = std::function<void(const QString&)>;
  using Ask = std::function<bool(const QString&)>;

  explicit KeyEdit(ActionPool* program);
  ~KeyEdit() override;

  static const char* const kSettingsGroup;      // "KeyEdit"
  static const char* const kRememberedSetKey;  // "QuellographKeySetName"

  // ---- dispatch of the windows' key presses
  bool dispatchKey(QKeyEvent* event);
  bool dispatchWindowKey(QKeyEvent* event, const QByteArray& windowName);

  // ---- sets
  const QList<KeyMap>& keyMaps() const { return m_keyMaps; }
  const QList<ScopeMap>& scopeMaps() const { return m_scopeMaps; }
  int workIndex() const { return m_workIndex; }
  int currentSet() const { return m_currentSet; }
  const QList<QByteArray>& fixedKeys() const { return m_fixedKeys; }
  const QList<QModelIndex>& fixedCells() const { return m_fixedCells; }
  bool hasConflicts() const { return m_hasConflicts; }
  QStringList setNames() const;
  void applyKeySet(int index);
  void storeWorkingSet();

  // ---- the tree
  MyTreeModel* treeModel() const { return m_model; }
  MyProxyModel* proxyModel() const { return m_proxy; }
  // The window row whose column 0 reads windowText, and below it the first action row named
  // command; the Key cell of that row, invalid when there is none.
  QModelIndex keyCell(const QString& windowText, const QString& command) const;
  QModelIndex keyCellOf(const QModelIndex& index) const;
  QString windowTextOf(const QModelIndex& cell) const;
  QString commandOf(const QModelIndex& cell) const;
  // The key text of the cell in a map (the first entry in map order), empty when none.
  static QByteArray keyOf(const KeyMap& map, const QModelIndex& cell);
  // The map with, for every text of several chords, one more entry per chord.
  static KeyMap expanded(const KeyMap& map);

  // ---- widgets the tests and the program reach
  ListBox* setList() const { return m_setList; }
  QTreeView* treeView() const { return m_treeView; }
  MyKeySequenceEdit* keySequenceEdit() const { return m_keySequenceEdit; }
  QLineEdit* searchLineEdit() const { return m_searchLineEdit; }
  QLabel* infoLabel() const { return m_infoLabel; }
  QTimer* infoTimer() const { return m_infoTimer; }
  QRadioButton* subsetButton(int i) const { return m_subsetButtons[i]; }  // All, Menus, Dialogs, Has Key, Key Conflicts
  QCheckBox* expandCheckBox() const { return m_expandCheckBox; }
  QRadioButton* localButton() const { return m_localButton; }
  QRadioButton* globalButton() const { return m_globalButton; }
  QPushButton* clearButton() const { return m_clearButton; }
  QPushButton* defaultButton() const { return m_defaultButton; }
  QToolButton* duplicateButton() const { return m_duplicateButton; }
  QToolButton* deleteButton() const { return m_deleteButton; }
  QGroupBox* shortcutGroup() const { return m_shortcutGroup; }

  void setQuestions(Tell ok, Ask yesNo) {
    m_ok = std::move(ok);
    m_yesNo = std::move(yesNo);
  }

 public slots:
  void initGUI() override;
  void readSettings() override;
  void writeSettings() override;
  void setupModel();
  void readKeySets();
  void loadKeySet(int chosenSet);
  void saveKeySet();
  void deleteKeySet();
  void setNameTextEdited(const QString& text);
  void setNameEdited();
  void updateToolButtons();
  // assignment
  void checkKeyMapForNewKey(const QKeySequence& sequence);
  void checkNewScope(bool checked);
  void updateMapsAndModel(const QModelIndex& givenCell = QModelIndex());
  void clearKey();
  void defaultKeyAndScope();
  void markConflicts();
  // window
  void showKeyAndScope(const QModelIndex& current, const QModelIndex& previous = QModelIndex());
  void showCommandName(const QModelIndex& index);
  void setKeyEditFocus(const QModelIndex& index);
  void searchActions(const QString& text);
  void showNextAction();
  void viewSubset(bool checked);
  void expandView(bool checked);
  void clearInfoLabel();

 private:
  struct Edit {
    QModelIndex cell;
    QByteArray newKey;
    KeyMap keyMap;
    QByteArray scope;
    ScopeMap scopeMap;
  };
  void buildForm();
  void initFixedKeys();
  void collectFixedCells();
  Edit prepareEdit(const QKeySequence& sequence, const QModelIndex& givenCell) const;
  void afterWorkingSetChange();
  void setTitle(const QString& setName);
  bool offerKey(const QList<QPointer<class Action>>* actions, int code);
  QModelIndex currentCell() const;
  QModelIndex firstShownAction() const;
  void selectRow(const QModelIndex& proxyIndex);
  QString controlKeyOf(const QModelIndex& cell) const;

  QList<KeyMap> m_keyMaps;
  QList<ScopeMap> m_scopeMaps;
  int m_workIndex = 0;
  int m_currentSet = 0;
  QList<QByteArray> m_fixedKeys;
  QList<QModelIndex> m_fixedCells;
  QList<QModelIndex> m_actionCells;  // every Key cell, in tree order
  bool m_hasConflicts = false;
  bool m_checkEnabled = true;
  bool m_nameTextEdited = false;
  bool m_modelBuilt = false;
  bool m_readingSets = false;
  // The stored values of the sets that could not be read whole, by set name: written back
  // unchanged until the user stores over, renames or deletes the set.
  QMap<QString, QMap<QString, QVariant>> m_unreadSets;
  // Entries of a set whose action this program does not have (a name mistyped in the file, an
  // action of another version), by set name: they are written back with the set as they were
  // stored, also after the set was edited, and a duplicate of the set takes them along.
  struct ForeignEntry {
    QByteArray action, key, scope;
  };
  QMap<QString, QList<ForeignEntry>> m_foreignEntries;
  Tell m_ok;
  Ask m_yesNo;
  QPointer<ActionPool> m_pool;

  MyTreeModel* m_model = nullptr;
  MyProxyModel* m_proxy = nullptr;
  MyItemDelegate* m_delegate = nullptr;
  QTimer* m_infoTimer = nullptr;

  ListBox* m_setList = nullptr;
  QToolButton* m_duplicateButton = nullptr;
  QToolButton* m_deleteButton = nullptr;
  QRadioButton* m_subsetButtons[5] = {};
  QCheckBox* m_expandCheckBox = nullptr;
  QLineEdit* m_searchLineEdit = nullptr;
  QTreeView* m_treeView = nullptr;
  QGroupBox* m_shortcutGroup = nullptr;
  QLabel* m_commandName = nullptr;
  MyKeySequenceEdit* m_keySequenceEdit = nullptr;
  QRadioButton* m_localButton = nullptr;
  QRadioButton* m_globalButton = nullptr;
  QPushButton* m_clearButton = nullptr;
  QPushButton* m_defaultButton = nullptr;
  QLabel* m_infoLabel = nullptr;
};

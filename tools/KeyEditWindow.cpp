// The form of the key bindings editor, its search, subsets and the display of the selected
// action.
#include <QtCore/QTimer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>

#include "app/ListBox.h"
#include "tools/KeyEdit.h"
#include "tools/KeyEditModels.h"
#include "tools/MyKeySequenceEdit.h"

namespace {

QToolButton* setButton(QWidget* parent, const char* name, const char* icon) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QLatin1String(name));
  b->setIcon(QIcon(QLatin1String(icon)));
  b->setIconSize(QSize(16, 16));
  b->setMaximumSize(40, 25);
  return b;
}

QRadioButton* radio(QWidget* parent, const char* name, const char* text) {
  auto* b = new QRadioButton(QLatin1String(text), parent);
  b->setObjectName(QLatin1String(name));
  return b;
}

}  // namespace

void KeyEdit::buildForm() {
  setObjectName(QStringLiteral("KeyEdit"));
  resize(898, 609);
  setSizeGripEnabled(false);
  setWindowTitle(QStringLiteral("Key Bindings Editor"));

  auto* verticalLayout = new QVBoxLayout(this);
  verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
  verticalLayout->setSpacing(0);
  verticalLayout->setContentsMargins(0, 0, 0, 0);

  auto* horizontalLayout = new QHBoxLayout();
  horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
  horizontalLayout->setSpacing(5);
  horizontalLayout->setContentsMargins(0, 10, -1, 10);
  horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  m_setList = new ListBox(this);
  m_setList->setObjectName(QStringLiteral("KeyEdit_SetList"));
  m_setList->setMinimumWidth(275);
  m_setList->setEditable(true);
  // Typed names never go into the list by themselves: the rename checks them first.
  m_setList->setInsertPolicy(QComboBox::NoInsert);
  horizontalLayout->addWidget(m_setList);
  m_duplicateButton = setButton(this, "KeyEdit_Duplicate", ":/Protocol_duplicate.png");
  m_deleteButton = setButton(this, "KeyEdit_Delete", ":/Protocol_remove.png");
  horizontalLayout->addWidget(m_duplicateButton);
  horizontalLayout->addWidget(m_deleteButton);
  horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  verticalLayout->addLayout(horizontalLayout);

  auto* optiongroupBox = new QGroupBox(this);
  optiongroupBox->setObjectName(QStringLiteral("optiongroupBox"));
  optiongroupBox->setFixedHeight(50);
  auto* gridLayout = new QGridLayout(optiongroupBox);
  gridLayout->setObjectName(QStringLiteral("gridLayout"));
  m_subsetButtons[0] = radio(optiongroupBox, "allradioButton", "All");
  m_subsetButtons[1] = radio(optiongroupBox, "menusradioButton", "Menus");
  m_subsetButtons[2] = radio(optiongroupBox, "dialogsradioButton", "Dialogs");
  m_subsetButtons[3] = radio(optiongroupBox, "hasKeyradioButton", "Has Key");
  m_subsetButtons[4] = radio(optiongroupBox, "conflictsradioButton", "Key Conflicts");
  for (int i = 0; i < 5; ++i) gridLayout->addWidget(m_subsetButtons[i], 0, i + 1);
  m_expandCheckBox = new QCheckBox(QStringLiteral("Expand"), optiongroupBox);
  m_expandCheckBox->setObjectName(QStringLiteral("expandcheckBox"));
  gridLayout->addWidget(m_expandCheckBox, 0, 6);
  gridLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 7);
  m_searchLineEdit = new QLineEdit(optiongroupBox);
  m_searchLineEdit->setObjectName(QStringLiteral("searchlineEdit"));
  m_searchLineEdit->setPlaceholderText(QStringLiteral("Search commands and keys"));
  m_searchLineEdit->setFrame(true);
  m_searchLineEdit->setClearButtonEnabled(true);
  m_searchLineEdit->setMinimumSize(250, 20);
  gridLayout->addWidget(m_searchLineEdit, 0, 8);
  verticalLayout->addWidget(optiongroupBox);

  m_treeView = new QTreeView(this);
  m_treeView->setObjectName(QStringLiteral("treeView"));
  m_treeView->setAlternatingRowColors(true);
  m_treeView->setHeaderHidden(true);
  m_treeView->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_treeView->setSelectionMode(QAbstractItemView::SingleSelection);
  m_treeView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_treeView->header()->setSectionResizeMode(QHeaderView::Interactive);
  verticalLayout->addWidget(m_treeView);

  m_shortcutGroup = new QGroupBox(QStringLiteral("Shortcut and Scope Editor"), this);
  m_shortcutGroup->setObjectName(QStringLiteral("shortcutgroupBox"));
  auto* horizontalLayout2 = new QHBoxLayout(m_shortcutGroup);
  horizontalLayout2->setObjectName(QStringLiteral("horizontalLayout2"));
  m_commandName = new QLabel(m_shortcutGroup);
  m_commandName->setObjectName(QStringLiteral("commandName"));
  m_commandName->setMinimumWidth(200);
  horizontalLayout2->addWidget(m_commandName);
  horizontalLayout2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  m_keySequenceEdit = new MyKeySequenceEdit(m_shortcutGroup);
  m_keySequenceEdit->setObjectName(QStringLiteral("keySequenceEdit"));
  m_keySequenceEdit->setMinimumWidth(250);
  horizontalLayout2->addWidget(m_keySequenceEdit);
  m_localButton = radio(m_shortcutGroup, "localradioButton", "Local");
  m_globalButton = radio(m_shortcutGroup, "globalradioButton", "Global");
  horizontalLayout2->addWidget(m_localButton);
  horizontalLayout2->addWidget(m_globalButton);
  horizontalLayout2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  m_clearButton = new QPushButton(QStringLiteral("Clear Key"), m_shortcutGroup);
  m_clearButton->setObjectName(QStringLiteral("clearbutton"));
  m_clearButton->setAutoDefault(false);
  m_defaultButton = new QPushButton(QStringLiteral("Set Default"), m_shortcutGroup);
  m_defaultButton->setObjectName(QStringLiteral("defaultbutton"));
  m_defaultButton->setAutoDefault(false);
  horizontalLayout2->addWidget(m_clearButton);
  horizontalLayout2->addWidget(m_defaultButton);
  verticalLayout->addWidget(m_shortcutGroup);

  auto* horizontalLayout3 = new QHBoxLayout();
  horizontalLayout3->setObjectName(QStringLiteral("horizontalLayout3"));
  m_infoLabel = new QLabel(this);
  m_infoLabel->setObjectName(QStringLiteral("infolabel"));
  m_infoLabel->setFixedWidth(500);
  m_infoLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalLayout3->addWidget(m_infoLabel);
  horizontalLayout3->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  verticalLayout->addLayout(horizontalLayout3);

  MyProxyModel::Subsets subsets;
  subsets.menus = m_subsetButtons[1];
  subsets.dialogs = m_subsetButtons[2];
  subsets.hasKey = m_subsetButtons[3];
  subsets.conflicts = m_subsetButtons[4];
  m_proxy = new MyProxyModel(subsets, this);
  m_proxy->setSourceModel(m_model);
  m_treeView->setModel(m_proxy);
  m_delegate = new MyItemDelegate(this);
  m_treeView->setItemDelegate(m_delegate);

  for (QRadioButton* b : m_subsetButtons) connect(b, &QRadioButton::toggled, this, &KeyEdit::viewSubset);
  connect(m_expandCheckBox, &QCheckBox::toggled, this, &KeyEdit::expandView);
  connect(m_searchLineEdit, &QLineEdit::textChanged, this, &KeyEdit::searchActions);
  connect(m_searchLineEdit, &QLineEdit::returnPressed, this, &KeyEdit::showNextAction);
  connect(m_duplicateButton, &QToolButton::clicked, this, &KeyEdit::saveKeySet);
  connect(m_deleteButton, &QToolButton::clicked, this, &KeyEdit::deleteKeySet);
  if (QLineEdit* name = m_setList->lineEdit()) {
    connect(name, &QLineEdit::textEdited, this, &KeyEdit::setNameTextEdited);
    connect(name, &QLineEdit::editingFinished, this, &KeyEdit::setNameEdited);
    connect(name, &QLineEdit::returnPressed, m_setList, [this] { m_setList->clearFocus(); });
  }
  connect(m_treeView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current, const QModelIndex& previous) { showKeyAndScope(current, previous); });
  connect(m_treeView, &QTreeView::clicked, this, &KeyEdit::setKeyEditFocus);
  connect(m_keySequenceEdit, &MyKeySequenceEdit::sigNewSequence, this, &KeyEdit::checkKeyMapForNewKey);
  connect(m_localButton, &QRadioButton::clicked, this, &KeyEdit::checkNewScope);
  connect(m_globalButton, &QRadioButton::clicked, this, &KeyEdit::checkNewScope);
  connect(m_defaultButton, &QPushButton::clicked, this, &KeyEdit::defaultKeyAndScope);
  connect(m_clearButton, &QPushButton::clicked, this, &KeyEdit::clearKey);
  connect(m_setList, QOverload<int>::of(&QComboBox::activated), this, &KeyEdit::loadKeySet);
}

void KeyEdit::clearInfoLabel() { m_infoLabel->clear(); }

void KeyEdit::showCommandName(const QModelIndex& index) {
  const QModelIndex cell = keyCellOf(index);
  m_commandName->setText(cell.isValid() ? commandOf(cell) : QString());
}

void KeyEdit::setKeyEditFocus(const QModelIndex& index) {
  if (index.isValid() && index.parent().isValid() && index.row() != 0) m_keySequenceEdit->setFocus();
}

void KeyEdit::showKeyAndScope(const QModelIndex& current, const QModelIndex&) {
  if (!current.isValid() || !current.parent().isValid() || current.row() == 0 || m_keyMaps.isEmpty()) return;
  m_duplicateButton->setEnabled(!m_hasConflicts);
  const QModelIndex cell = keyCellOf(current);
  showCommandName(current);
  const QByteArray key = keyOf(m_keyMaps[m_workIndex], cell);
  m_shortcutGroup->setEnabled(true);
  if (m_fixedCells.contains(cell)) {
    bool fixed = m_fixedKeys.contains(key);
    if (key.contains(','))
      for (const QByteArray& part : key.split(',')) fixed = fixed || m_fixedKeys.contains(part.simplified());
    if (fixed) m_shortcutGroup->setEnabled(false);
  }
  const QByteArray scope = m_scopeMaps[m_workIndex].value(cell);
  m_localButton->setChecked(true);
  if (!scope.contains("Local") && scope.contains("Global")) m_globalButton->setChecked(true);
  const bool enabled = m_checkEnabled;
  m_checkEnabled = false;
  m_keySequenceEdit->setKeySequence(QKeySequence::fromString(QString::fromUtf8(key), QKeySequence::PortableText));
  m_checkEnabled = enabled;
  m_defaultButton->setEnabled(!keyOf(m_keyMaps.first(), cell).isEmpty());
}

QModelIndex KeyEdit::firstShownAction() const {
  const QModelIndex window = m_proxy->index(0, 0);
  return window.isValid() && m_proxy->rowCount(window) > 1 ? m_proxy->index(1, 0, window) : QModelIndex();
}

void KeyEdit::selectRow(const QModelIndex& proxyIndex) {
  m_treeView->selectionModel()->setCurrentIndex(proxyIndex,
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void KeyEdit::searchActions(const QString& text) {
  QString pattern = text;
  pattern.replace(QLatin1String("+"), QLatin1String("\\+"));
  m_proxy->setFilterRegExp(QRegExp(pattern, Qt::CaseInsensitive));
  m_proxy->refilter();
  if (!text.isEmpty()) {
    const QModelIndex first = firstShownAction();
    if (!first.isValid())
      m_treeView->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
    else if (!m_treeView->currentIndex().isValid())
      selectRow(first);
  }
  const QModelIndex current = m_treeView->currentIndex();
  if (m_expandCheckBox->isChecked()) {
    m_treeView->expandAll();
    if (current.isValid())
      m_treeView->scrollTo(current, QAbstractItemView::PositionAtCenter);
    else
      m_treeView->scrollToTop();
  }
  showCommandName(current);
  if (current.isValid()) {
    m_treeView->scrollTo(current, QAbstractItemView::PositionAtCenter);
  } else {
    const bool enabled = m_checkEnabled;
    m_checkEnabled = false;
    m_keySequenceEdit->clear();
    m_checkEnabled = enabled;
    m_shortcutGroup->setEnabled(false);
  }
}

void KeyEdit::showNextAction() {
  if (m_searchLineEdit->text().isEmpty()) return;
  // A fixed row can be current but not selected: the walk goes on from the current row.
  const QModelIndexList selected = m_treeView->selectionModel()->selectedIndexes();
  const QModelIndex from = selected.isEmpty() ? m_treeView->currentIndex() : selected.first();
  if (!from.isValid()) return;
  QModelIndex next = m_treeView->indexBelow(from);
  if (next.isValid() && !next.parent().isValid()) next = m_treeView->indexBelow(m_treeView->indexBelow(next));
  if (!next.isValid()) next = firstShownAction();
  if (!next.isValid()) return;
  selectRow(next);
  m_treeView->scrollTo(next, QAbstractItemView::EnsureVisible);
}

void KeyEdit::viewSubset(bool checked) {
  if (checked) searchActions(m_searchLineEdit->text());
}

void KeyEdit::expandView(bool checked) {
  const QModelIndex current = m_treeView->currentIndex();
  if (checked) {
    m_treeView->expandAll();
    if (current.isValid())
      m_treeView->scrollTo(current, QAbstractItemView::PositionAtCenter);
    else
      m_treeView->scrollToTop();
    return;
  }
  m_treeView->collapseAll();
  if (current.isValid() && current.parent().isValid())
    m_treeView->scrollTo(current.parent(), QAbstractItemView::PositionAtCenter);
  else
    m_treeView->scrollToTop();
}

/*
 * Shows the parameters of the selected recording node, either as tab pages of tick boxes and value
 * labels or, with the filter on, as one table of the ticked fields. newNode just stores the node;
 * the "Parameters_Update" event makes update expand it into a root-to-trace path and hand that to
 * ShowPulsed. When the legacy glue then signals this dialog's name, updateTableData copies the
 * label texts into the table. The node is shared under m_nodeMutex, and the box names link
 * settings keys, labels and table rows.
 */
#include "analysis/Parameters.h"

#include <QtCore/QSettings>
#include <QtGui/QBrush>
#include <QtGui/QColor>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolButton>

#include "analysis/ParametersForm.h"
#include "analysis/ShowPulsed.h"
#include "app/ActionPool.h"
#include "app/LegacyGlue.h"
#include "base/LegacyText.h"
#include "trees/PulsTree.h"
#include "trees/Tree.h"

// Stands outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
static void InitParametersIcons() { Q_INIT_RESOURCE(ParametersIcons); }

namespace {

// Indexed by page number, so there must be a colour for each of the form's kPages pages.
const QColor kPageColours[7] = {{255, 200, 200, 255}, {200, 255, 200, 255}, {200, 200, 255, 255},
                                {255, 200, 255, 255}, {200, 255, 255, 255}, {200, 200, 200, 255},
                                {255, 255, 255, 255}};

// The keys whose tick is on when the settings file has none.
const QStringList kTrueByDefault = {
    "ROOT",          "GROUP",           "SERIES",          "SWEEP",          "TRACE",
    "RootProgramVersionH", "GrpCommentH", "GrpExpNumberH",  "SerLabelH",      "SerUserNameH",
    "SerDateH",      "SwpLabelH",       "SwpTimeH",        "TraLabelH",      "TraDataPointsH",
    "TraAverageCountH", "TraExternalSolutionH", "TraRseriesH", "TraInternalSolutionH", "TraCslowH",
    "AmplCfastH",    "AmplGainH",       "AmplCslowH",      "AmplCfastTauH",  "AmplFilter2H"};

// The settings file holds the bare item name: "Parameters_TraLabelH" is stored as "TraLabelH", the
// form used in kTrueByDefault.
QString SettingsKey(const QCheckBox* box) {
  QString key = box->objectName();
  if (key.startsWith("Parameters_")) key.remove(0, int(qstrlen("Parameters_")));
  return key;
}

// The node is one of the live recording tree's: a handle kept after its file was closed is
// never followed.
bool InLiveTree(TreeNode node) {
  const TreeNode root = PulsTree::Root();
  if (!node || !root) return false;
  if (node == root) return true;
  // Searches level by level from the root and compares handles only, so the node in question is
  // not dereferenced, even if it is stale.
  QList<TreeNode> level{root};
  for (int depth = 1; depth <= 4 && !level.isEmpty(); ++depth) {
    QList<TreeNode> next;
    for (TreeNode parent : level)
      for (int32_t i = 1, n = Tree::childCount(parent); i <= n; ++i) {
        const TreeNode child = Tree::childNode(parent, i);
        if (child == node) return true;
        // Nodes at depth 4 are compared but not expanded, as the tree is searched no deeper than
        // traces.
        if (depth < 4 && child) next << child;
      }
    level.swap(next);
  }
  return false;
}

}  // namespace

Parameters::Parameters(ActionPool* program) : CoreDialog(program), m_form(new ParametersForm), m_program(program) {
  InitParametersIcons();
  m_form->setupUi(this);
  // The name comes from the form, so setupUi must run first; updateTableData later compares it
  // with the dialog name it is sent.
  setName(objectName().toLatin1());
  setScrollsWhenTall(true);
  setWindowTitle("Data Parameters");
  // The fixed-size layout gives the window its real size now, so that it is placed by that
  // size and not by the form's initial one.
  layout()->activate();
  m_levelKeys = ParametersForm::levelKeys();
  for (int p = 0; p < ParametersForm::kPages; ++p)
    m_boxes[p] = m_form->pages[p]->findChildren<QCheckBox*>();
  m_tabs = m_form->tabWidget;
  connect(m_tabs, &QTabWidget::currentChanged, this, &Parameters::pageChanged);
}

Parameters::~Parameters() { delete m_form; }

QTableWidget* Parameters::table() const { return m_form->paramTable; }
QToolButton* Parameters::filterButton() const { return m_form->filter; }

TreeNode Parameters::node() const {
  QMutexLocker lock(&m_nodeMutex);
  return m_currentNode;
}

QList<QCheckBox*> Parameters::allBoxes() const {
  QList<QCheckBox*> all;
  for (const QList<QCheckBox*>& page : m_boxes) all += page;
  return all;
}

void Parameters::readSettings() {
  const QString file = settingsFile();
  if (!file.isEmpty()) {
    QSettings s(file, QSettings::IniFormat);
    s.beginGroup(QStringLiteral("Parameters"));
    for (QCheckBox* box : allBoxes()) {
      const QString key = SettingsKey(box);
      // A key missing from the file falls back to the default list, so a newly added box starts
      // unticked unless it is listed there.
      box->setChecked(s.value(key, kTrueByDefault.contains(key)).toBool());
    }
    m_form->filter->setChecked(s.value(QStringLiteral("ParamFilter"), false).toBool());
    s.endGroup();
  } else {
    for (QCheckBox* box : allBoxes()) box->setChecked(kTrueByDefault.contains(SettingsKey(box)));
  }
  // Called directly because the button's toggled signal is not connected before initGUI, and
  // setChecked sends none when the state stays the same.
  showMarkedOnly(m_form->filter->isChecked());
  CoreDialog::readSettings();
}

void Parameters::writeSettings() {
  const QString file = settingsFile();
  if (!file.isEmpty()) {
    QSettings s(file, QSettings::IniFormat);
    s.beginGroup(QStringLiteral("Parameters"));
    for (QCheckBox* box : allBoxes()) s.setValue(SettingsKey(box), box->isChecked());
    s.setValue(QStringLiteral("ParamFilter"), m_form->filter->isChecked());
    s.endGroup();
    // Writes the values to disk before the base class has its turn.
    s.sync();
  }
  CoreDialog::writeSettings();
}

void Parameters::initGUI() {
  ActionPool* pool = program();
  // A second run would connect the slots again, and each signal would then be handled twice.
  if (!pool || m_guiDone) return;
  m_guiDone = true;
  pool->setMatchableList({"Parameters_Filter"}, false);
  pool->setVisibleList({"Parameters_Filter"}, true);
  // The scanner page stays out of sight; its ticks are still read and written.
  if (m_tabs->count() > 6) m_tabs->removeTab(6);
  m_tabs->setCurrentIndex(2);
  m_form->paramTable->setColumnWidth(0, 120);
  m_form->paramTable->setColumnWidth(1, 128);
  showMarkedOnly(m_form->filter->isChecked());
  pool->connectCoreEvent("Parameters_Update", this, &Parameters::update);
  connect(m_form->filter, &QToolButton::toggled, this, &Parameters::showMarkedOnly);
  if (LegacyGlue* glue = pool->legacyGlue())
    connect(glue, &LegacyGlue::sigUpdateDlg, this, &Parameters::updateTableData);
  CoreDialog::initGUI();
}

// Stores the handle without touching the display; what is shown changes with the next update
// event. A null node is accepted, and update then does nothing.
void Parameters::newNode(TreeNode node) {
  QMutexLocker lock(&m_nodeMutex);
  m_currentNode = node;
}

// Fills the levels above the node from its parents and those below from first children. For a
// series (level 2), path[1] and path[0] are its group and root, path[3] its first sweep and
// path[4] that sweep's first trace. A level without children leaves the rest null; an invalid node
// or level gives -1 and a path of nulls.
int32_t Parameters::PathOf(TreeNode node, TreeNode path[5]) {
  for (int i = 0; i < 5; ++i) path[i] = nullptr;
  const int32_t level = node ? Tree::nodeLevel(node) : -1;
  if (level < 0 || level > 4) return -1;
  path[level] = node;
  for (int i = level - 1; i >= 0; --i) path[i] = Tree::parentNode(path[i + 1]);
  for (int i = level + 1; i < 5; ++i) path[i] = path[i - 1] ? Tree::firstChild(path[i - 1]) : nullptr;
  return level;
}

void Parameters::update(const QByteArray& key) {
  if (key != "Parameters_Update") return;
  TreeNode path[5];
  int32_t level = -1;
  {
    // Held through the fill: a newNode that clears the handle waits until it is done.
    QMutexLocker lock(&m_nodeMutex);
    // Must come before PathOf, which follows the handle. A node that is no longer in the tree
    // leaves the dialog showing what it did.
    if (!InLiveTree(m_currentNode)) return;
    level = PathOf(m_currentNode, path);
    if (level < 0) return;
    ShowPulsed::ShowParameters(path[0], path[1], path[2], path[3], path[4], level);
  }
}

// A page without a level key, or whose level box cannot be found, counts as not ticked and so adds
// no rows to the table.
bool Parameters::levelTicked(int page) const {
  if (page < 0 || page >= m_levelKeys.size()) return false;
  auto* level = findChild<QCheckBox*>(m_levelKeys.at(page));
  return level && level->isChecked();
}

void Parameters::showMarkedOnly(bool on) {
  QTableWidget* table = m_form->paramTable;
  table->setVisible(on);
  m_tabs->setVisible(!on);
  // Switching back to the pages keeps the old rows; they are rebuilt the next time the filter goes
  // on.
  if (!on) return;
  table->clear();
  table->clearContents();
  table->setRowCount(0);
  int row = 0;
  for (int p = 0; p < ParametersForm::kPages; ++p) appendMarkedRows(row, m_boxes[p], p, kPageColours[p]);
  // One extra row height is added for the header, and the table stops growing at 30 rows: 5 rows
  // give 6 * 22 = 132, and 40 rows give 31 * 22 = 682.
  const int height = (qMin(row, 30) + 1) * 22;
  table->setMinimumHeight(height);
  table->setMaximumHeight(height);
  // The rows have been made with empty values, so they are filled at once from the labels.
  updateTableData(name());
}

void Parameters::appendMarkedRows(int& row, QList<QCheckBox*> boxes, int page, const QColor& colour) {
  if (!levelTicked(page)) return;
  QTableWidget* table = m_form->paramTable;
  for (QCheckBox* box : boxes) {
    // A level box stands for its whole page and has no value of its own, so it gets no row.
    if (!box->isChecked() || m_levelKeys.contains(box->objectName())) continue;
    auto* caption = new QTableWidgetItem(box->text());
    auto* value = new QTableWidgetItem(QString());
    table->insertRow(row);
    caption->setBackground(QBrush(colour));
    value->setBackground(QBrush(colour));
    // The table takes ownership of both items, and table->clear() deletes them at the next
    // rebuild.
    table->setItem(row, 0, caption);
    table->setItem(row, 1, value);
    ++row;
  }
}

void Parameters::updateTableData(const QByteArray& dialogName) {
  // The signal carries a dialog's name, so updates meant for other dialogs stop here.
  if (!m_form->filter->isChecked() || dialogName != name()) return;
  int row = 0;
  // Rows are matched to boxes by position and not by name, so this walk must use the same page and
  // box order as appendMarkedRows.
  for (int p = 0; p < ParametersForm::kPages; ++p) fillMarkedValues(row, m_boxes[p], p);
  m_form->paramTable->viewport()->update();
}

void Parameters::fillMarkedValues(int& row, QList<QCheckBox*> boxes, int page) {
  if (!levelTicked(page)) return;
  for (QCheckBox* box : boxes) {
    if (!box->isChecked()) continue;
    QString key = box->objectName();
    // Drops the "H" of the show box to get the name of the value label: "TraCslowH" leads to
    // "TraCslow". A level box such as "ROOT" becomes "ROO" and is passed over when no label has
    // that name.
    key.chop(1);
    auto* label = findChild<QLabel*>(key);
    if (!label) continue;
    if (QTableWidgetItem* item = m_form->paramTable->item(row, 1)) {
      item->setText(label->text());
      ++row;
    }
  }
}

void Parameters::pageChanged(int index) {
  // The tab widget reports -1 when it has no current page, and the range test catches that.
  if (index < 0 || index >= m_tabs->count() || !m_program) return;
  // The event's name is the page widget's object name, so renaming a page in the form changes the
  // event that is posted.
  emit m_program->sigPostEvent(StringToLegacyText(m_tabs->widget(index)->objectName()));
}

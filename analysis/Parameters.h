// The "Data Parameters" window: every field of the records on the path of the data-tree node
// made current, one tab page per record level and one row per field; the ticked rows form the
// marked set, which the filter button shows alone in a table with each page's colour. The
// values come from the core dialog "Parameters"; the ticks are kept in the settings file.
#pragma once

#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QStringList>

#include "app/CoreDialog.h"
#include "trees/TreeNode.h"

class ActionPool;
class ParametersForm;
class QCheckBox;
class QColor;
class QTableWidget;
class QTabWidget;
class QToolButton;

class Parameters : public CoreDialog {
  Q_OBJECT
 public:
  explicit Parameters(ActionPool* program);
  ~Parameters() override;

  void readSettings() override;
  void writeSettings() override;
  void initGUI() override;

  const QList<QCheckBox*>& boxes(int page) const { return m_boxes[page]; }
  const QStringList& levelKeys() const { return m_levelKeys; }
  QTabWidget* tabs() const { return m_tabs; }
  QTableWidget* table() const;
  QToolButton* filterButton() const;
  TreeNode node() const;

  // The five records of the path through node (null where there is none) and its level,
  // -1 for a null node; the first child is taken below the node.
  static int32_t PathOf(TreeNode node, TreeNode path[5]);

 public slots:
  void update(const QByteArray& key);
  void newNode(TreeNode node);

 private slots:
  void showMarkedOnly(bool on);
  void updateTableData(const QByteArray& name = QByteArray());

 private:
  void pageChanged(int index);
  void appendMarkedRows(int& row, QList<QCheckBox*> boxes, int page, const QColor& colour);
  void fillMarkedValues(int& row, QList<QCheckBox*> boxes, int page);
  bool levelTicked(int page) const;
  QList<QCheckBox*> allBoxes() const;

  ParametersForm* m_form;
  QList<QCheckBox*> m_boxes[7];
  QStringList m_levelKeys;
  QTabWidget* m_tabs = nullptr;
  ActionPool* m_program;
  // Written on the GUI thread, read by update on the core thread.
  mutable QMutex m_nodeMutex;
  TreeNode m_currentNode = nullptr;
  bool m_guiDone = false;
};

// The widget tree of the Data Parameters window: the filter button, seven tab pages of record
// fields (a show-flag check box and a value label per row, one level check box per page) and
// the table of the marked-only view. Every control's object name is its control key.
#pragma once

#include <QtCore/QStringList>

class QCheckBox;
class QDialog;
class QHBoxLayout;
class QTableWidget;
class QTabWidget;
class QToolButton;
class QVBoxLayout;
class QWidget;

class ParametersForm {
 public:
  static constexpr int kPages = 7;

  QVBoxLayout* mainLayout = nullptr;
  QHBoxLayout* toolBar = nullptr;
  QToolButton* filter = nullptr;  // Parameters_Filter
  QHBoxLayout* horizontalLayout = nullptr;
  QHBoxLayout* tabBox = nullptr;
  QTabWidget* tabWidget = nullptr;
  QTableWidget* paramTable = nullptr;
  QWidget* pages[kPages] = {};

  void setupUi(QDialog* window);
  void retranslateUi(QDialog* window);

  // The rows' keys and captions in list order, page by page (for the settings and the tests).
  static QStringList pageKeys();
  static QStringList levelKeys();
  static QStringList rowKeys(int page);  // show-flag keys without the "Parameters_" prefix
};

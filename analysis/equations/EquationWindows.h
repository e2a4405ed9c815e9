#pragma once
// The forms of the Calculator and the equation editor. Each is a window that holds only its
// form: the core's dialogs "Calculator" and "Equation" drive the controls by their control keys.
#include "app/CoreDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class ListBox;

class Calculator : public CoreDialog {
  Q_OBJECT
 public:
  explicit Calculator(ActionPool* program);

  QLineEdit* Calculator_String = nullptr;
  QLabel* Calculator_Result = nullptr;
  QLineEdit* Calculator_Name = nullptr;
  QPushButton* Calculator_SaveEq = nullptr;
  QLabel* Calculator_Error = nullptr;
  QPushButton* Calculator_Help = nullptr;
  QPushButton* Calculator_Load = nullptr;
  ListBox* Calculator_Select = nullptr;
  QPushButton* Calculator_Save = nullptr;
};

class Equation : public CoreDialog {
  Q_OBJECT
 public:
  explicit Equation(ActionPool* program);

 public slots:
  void opened(const QByteArray& windowName) override;

 protected:
  bool event(QEvent* e) override;

 public:

  QLineEdit* Equation_String0 = nullptr;
  QLabel* Equation_Result0 = nullptr;
  QLineEdit* Equation_Name = nullptr;
  QPushButton* Equation_SaveEq = nullptr;
  QLabel* Equation_Error = nullptr;
  QPushButton* Equation_Help = nullptr;
  QPushButton* Equation_Load = nullptr;
  ListBox* Equation_Select = nullptr;
  QPushButton* Equation_Save = nullptr;
  QToolButton* Equation_Cancel = nullptr;
  QToolButton* Equation_Done = nullptr;
};

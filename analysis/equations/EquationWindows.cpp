/*
 * Builds the controls of the calculator and of the equation editor and arranges them in grids;
 * nothing here evaluates an equation. The small helpers above the constructors create each control
 * with its object name, and FileRow makes the bottom row for both windows. The equation editor
 * additionally takes its caption from the shared parser dialog record when it is opened, shown or
 * activated. That record is read under the registry lock.
 */
#include "analysis/equations/EquationWindows.h"

#include "app/ListBox.h"
#include "app/ParserDialog.h"
#include "base/ModDialog.h"
#include "base/RegistryLock.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QToolButton>

namespace {

// The parent owns the new control, so no caller deletes it. W can be any widget class that has
// setText, since the call is compiled even where the text is left empty.
template <class W>
W* Make(QWidget* parent, const char* name, const QString& text = QString()) {
  auto* w = new W(parent);
  w->setObjectName(QString::fromLatin1(name));
  if (!text.isEmpty()) w->setText(text);
  return w;
}

// Height and hint are set just for the equation lines; the name fields pass false and keep the
// default size.
QLineEdit* Entry(QWidget* parent, const char* name, bool placeholder) {
  auto* e = Make<QLineEdit>(parent, name);
  if (placeholder) {
    e->setPlaceholderText(QCoreApplication::translate("Equation", "Enter Equation"));
    e->setMinimumHeight(24);
    e->setMaximumHeight(24);
  }
  e->setFocusPolicy(Qt::StrongFocus);
  return e;
}

QLabel* Box(QWidget* parent, const char* name) {
  auto* l = Make<QLabel>(parent, name);
  l->setFrameShape(QFrame::Box);
  l->setFrameShadow(QFrame::Plain);
  l->setFocusPolicy(Qt::NoFocus);
  return l;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text, bool small) {
  auto* b = Make<QPushButton>(parent, name, text);
  // A button that takes no focus leaves it in the entry field when clicked, so the click alone
  // does not end the editing there.
  b->setFocusPolicy(Qt::NoFocus);
  if (small) b->setMinimumSize(50, 24);
  b->setMaximumHeight(24);
  return b;
}

// The row of Help, LOAD, the list and SAVE both windows share.
// The editor's caption is its caller's title.
void TakeCaption(QWidget* w) {
  // The title is copied out while the lock is held, and the window is changed after the inner
  // block has released it, so no Qt call on the window runs under the lock.
  QString title;
  {
    RegistryLock::Guard lock;
    ModDialog::DialogRecType& d = ParserDialog::Dialog();
    // Item 0 carries the caller's title. A closed dialog or missing items leave the title empty,
    // and the window then keeps its present caption.
    if (d.IsOpen && d.Items && d.Items[0])
      title = QString::fromLatin1(d.Items[0]->Text, int(qstrnlen(d.Items[0]->Text, sizeof d.Items[0]->Text)));
  }
  // An unchanged title is not set again, which spares a needless update each time the window is
  // activated.
  if (!title.isEmpty() && title != w->windowTitle()) w->setWindowTitle(title);
}

// Hands the four controls back through the reference parameters, so the constructors can store
// them in their members. The names come from the prefix: "Calculator" gives "Calculator_Help" and
// so on. The returned layout has no parent until addLayout takes it over.
QHBoxLayout* FileRow(QWidget* parent, const char* prefix, QPushButton*& help, QPushButton*& load, ListBox*& select,
                     QPushButton*& save) {
  auto* row = new QHBoxLayout;
  row->setObjectName(QStringLiteral("horizontalLayout"));
  row->setSpacing(6);
  const QByteArray p(prefix);
  help = Button(parent, (p + "_Help").constData(), QStringLiteral("?"), true);
  load = Button(parent, (p + "_Load").constData(), QStringLiteral("LOAD"), true);
  select = new ListBox(parent);
  select->setObjectName(QString::fromLatin1(p + "_Select"));
  select->setMinimumSize(80, 24);
  // The list is the one control in the row that grows with the window's width.
  select->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  select->setFocusPolicy(Qt::NoFocus);
  save = Button(parent, (p + "_Save").constData(), QStringLiteral("SAVE"), true);
  row->addWidget(help);
  row->addWidget(load);
  row->addWidget(select);
  row->addWidget(save);
  return row;
}

}  // namespace

Calculator::Calculator(ActionPool* program) : CoreDialog(program) {
  setName("Calculator");
  setWindowTitle(QStringLiteral("Calculator"));
  resize(512, 172);
  setMinimumSize(512, 108);
  auto* grid = new QGridLayout(this);
  grid->setObjectName(QStringLiteral("gridLayout"));
  Calculator_String = Entry(this, "Calculator_String", true);
  Calculator_Result = Box(this, "Calculator_Result");
  auto* label = Make<QLabel>(this, "label", QCoreApplication::translate("Equation", "Equation Label"));
  Calculator_Name = Entry(this, "Calculator_Name", false);
  Calculator_SaveEq = Button(this, "Calculator_SaveEq", QStringLiteral("Save Equation"), false);
  Calculator_SaveEq->setMinimumHeight(24);
  Calculator_Error = Box(this, "Calculator_Error");
  grid->addWidget(Calculator_String, 0, 0, 1, 2);
  grid->addWidget(Calculator_Result, 0, 2);
  grid->addWidget(label, 1, 0);
  grid->addWidget(Calculator_Name, 1, 1);
  grid->addWidget(Calculator_SaveEq, 1, 2);
  // The message reaches under the result column, so that a long one is not cut.
  grid->addWidget(Calculator_Error, 2, 1, 1, 2);
  // Keeps a gap of at least 10 pixels between the error box and the file row.
  grid->addItem(new QSpacerItem(10, 10), 3, 1);
  // The file row spans all three columns of this grid; the editor's grid needs four.
  grid->addLayout(FileRow(this, "Calculator", Calculator_Help, Calculator_Load, Calculator_Select, Calculator_Save), 4,
                  0, 1, 3);
}

Equation::Equation(ActionPool* program) : CoreDialog(program) {
  setName("Equation");
  setWindowTitle(QCoreApplication::translate("Equation", "Equation Editor"));
  resize(512, 209);
  setMinimumSize(512, 108);
  auto* grid = new QGridLayout(this);
  grid->setObjectName(QStringLiteral("gridLayout"));
  grid->addWidget(Make<QLabel>(this, "results", QCoreApplication::translate("Equation", "Result:")), 0, 3);
  Equation_String0 = Entry(this, "Equation_String0", true);
  Equation_Result0 = Box(this, "Equation_Result0");
  grid->addWidget(Equation_String0, 1, 0, 1, 2);
  grid->addWidget(Equation_Result0, 1, 3);
  grid->addWidget(Make<QLabel>(this, "equation", QCoreApplication::translate("Equation", "Equation Label")), 2, 0);
  Equation_Name = Entry(this, "Equation_Name", false);
  grid->addWidget(Equation_Name, 2, 1);
  Equation_SaveEq = Button(this, "Equation_SaveEq", QStringLiteral("Save Equation"), false);
  Equation_SaveEq->setMinimumHeight(24);
  grid->addWidget(Equation_SaveEq, 2, 3);
  Equation_Error = Box(this, "Equation_Error");
  grid->addWidget(Equation_Error, 3, 1, 1, 3);
  grid->addItem(new QSpacerItem(10, 10), 4, 1);
  grid->addLayout(FileRow(this, "Equation", Equation_Help, Equation_Load, Equation_Select, Equation_Save), 5, 0, 1, 4);
  auto* bottom = new QHBoxLayout;
  // The expanding spacer takes up the free width and pushes Cancel and Done to the right edge.
  bottom->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  Equation_Cancel = Make<QToolButton>(this, "Equation_Cancel", QStringLiteral("Cancel"));
  Equation_Done = Make<QToolButton>(this, "Equation_Done", QStringLiteral("Done"));
  bottom->addWidget(Equation_Cancel);
  bottom->addWidget(Equation_Done);
  grid->addLayout(bottom, 6, 0, 1, 4);
  setWindowTitle(QStringLiteral("Equation"));
}

void Equation::opened(const QByteArray&) { TakeCaption(this); }

// The caller's title can change while the window exists, so it is read again on each show and
// activation. The event still goes on to the base class, which needs it for its own handling.
bool Equation::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate || e->type() == QEvent::Show) TakeCaption(this);
  return CoreDialog::event(e);
}

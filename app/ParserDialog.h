#pragma once
// The equation editor: a window that is not modal, opened on one equation, that shows what
// the equation evaluates to or where it fails, and hands the confirmed text to the caller's
// done callback. It keeps its own copy of the text, so nothing the caller owns is written
// behind its back; a text longer than the caller's limit is refused, never cut.
#include "base/ExprEval.h"

#include <QtCore/QByteArray>
#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

class ParserDialog : public QDialog {
  Q_OBJECT
 public:
  // The confirmed equation, UTF-8.
  using Done = std::function<void(const QByteArray& equation)>;

  // Opens the editor on the equation (a text beginning with "@" names a stored one) with
  // the given limit in bytes (at most 1023). Replaces what an open editor was editing.
  // 0 when the editor is shown.
  static int Show(const QByteArray& title, const QByteArray& equation, int maxLength, const QByteArray& range,
                  ExprEval::Resolver evaluate, Done done);
  // The open editor, null when none was made.
  static ParserDialog* instance();

  QLineEdit* equationEdit() const { return m_edit; }
  QLabel* messageLabel() const { return m_message; }
  // Evaluates the text as it stands and shows the value or the error.
  void test();
  // What OK does: refuses a text over the limit, else hands it on and closes.
  bool confirm();

 private:
  explicit ParserDialog(QWidget* parent = nullptr);

  QLineEdit* m_edit = nullptr;
  QLabel* m_range = nullptr;
  QLabel* m_message = nullptr;
  int m_maxLength = 99;
  ExprEval::Resolver m_evaluate = nullptr;
  Done m_done;
};

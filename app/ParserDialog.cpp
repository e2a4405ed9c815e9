#include "app/ParserDialog.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

constexpr int kLimit = 1023;
QPointer<ParserDialog> gDialog;

}  // namespace

ParserDialog::ParserDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ParserDialog"));
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  m_range = new QLabel(this);
  m_range->setObjectName(QStringLiteral("parserRange"));
  layout->addWidget(m_range);
  m_edit = new QLineEdit(this);
  m_edit->setObjectName(QStringLiteral("parserEquation"));
  m_edit->setPlaceholderText(QStringLiteral("Equation"));
  layout->addWidget(m_edit);
  m_message = new QLabel(this);
  m_message->setObjectName(QStringLiteral("parserMessage"));
  m_message->setWordWrap(true);
  layout->addWidget(m_message);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  QPushButton* testButton = buttons->addButton(QStringLiteral("Test"), QDialogButtonBox::ActionRole);
  testButton->setObjectName(QStringLiteral("parserTest"));
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("parserOk"));
  layout->addWidget(buttons);
  connect(testButton, &QPushButton::clicked, this, &ParserDialog::test);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { confirm(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_edit, &QLineEdit::returnPressed, this, &ParserDialog::test);
}

ParserDialog* ParserDialog::instance() { return gDialog.data(); }

int ParserDialog::Show(const QByteArray& title, const QByteArray& equation, int maxLength, const QByteArray& range,
                       ExprEval::Resolver evaluate, Done done) {
  if (!gDialog) gDialog = new ParserDialog;
  ParserDialog* d = gDialog.data();
  d->setWindowTitle(QString::fromUtf8(title));
  d->m_maxLength = maxLength < 0 || maxLength > kLimit ? kLimit : maxLength;
  d->m_range->setText(QString::fromUtf8(range));
  d->m_range->setVisible(!range.isEmpty());
  d->m_evaluate = evaluate;
  d->m_done = std::move(done);
  d->m_edit->setText(QString::fromUtf8(equation));
  d->m_message->clear();
  d->show();
  d->raise();
  d->activateWindow();
  return 0;
}

void ParserDialog::test() {
  const QByteArray text = m_edit->text().toUtf8();
  double value = 0;
  char err[128] = {};
  int32_t pos = 0;
  if (ExprEval::Evaluate(text.constData(), text.size(), &value, err, sizeof err, &pos, m_evaluate, nullptr))
    m_message->setText(QStringLiteral("= %1").arg(value, 0, 'g', 10));
  else
    m_message->setText(QString::fromUtf8(err) + QStringLiteral(" at position %1").arg(pos + 1));
}

bool ParserDialog::confirm() {
  const QByteArray text = m_edit->text().toUtf8();
  if (text.size() > m_maxLength) {
    m_message->setText(QStringLiteral("The equation is %1 bytes long; at most %2 fit.")
                           .arg(text.size())
                           .arg(m_maxLength));
    return false;
  }
  Done done = std::move(m_done);
  m_done = nullptr;
  accept();
  if (done) done(text);
  return true;
}

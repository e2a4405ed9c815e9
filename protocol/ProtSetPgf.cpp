#include "protocol/ProtSetPgf.h"

#include "app/DragBox.h"
#include "app/ListBox.h"
#include "base/Decode.h"
#include "base/NumberParse.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtocolForm.h"
#include "settings/Settings.h"
#include "settings/Setup.h"

#include <QtWidgets/QStackedWidget>

namespace {

const char* const kWords[] = {"=", "INC", "DEC", "MUL", "DIV"};

int ShownValues() { return Settings::values().shownListValues; }

}  // namespace

ProtSetPgf::ProtSetPgf(const QByteArray& text, QObject* parent) : ProtEvent(text, parent) {
  type = evSetPgf;
  title = "PGF Parameters";
  parse(text);
  render();
}

template <class W>
W* ProtSetPgf::widget(const char* name) const {
  if (!ui || !ui->stackedWidget) return nullptr;
  QWidget* page = ui->stackedWidget->widget(ProtocolForm::PageSetPgf);
  return page ? page->findChild<W*>(QString::fromLatin1(name)) : nullptr;
}

void ProtSetPgf::parse(const QByteArray& text) {
  for (const QByteArray& n : {pgfParam, pgfParamNumber, pgfParamOperator, pgfParamValue}) params.remove(n);
  QList<QByteArray> pieces;
  for (const QByteArray& p : text.split(':'))
    if (!p.isEmpty()) pieces << p;
  if (pieces.size() < 2) return;
  pieces.removeFirst();
  QList<QByteArray> words = pieces.join(':').simplified().split(' ');
  words.removeAll(QByteArray());
  if (words.size() < 3) return;
  QByteArray w0 = words.at(0).simplified();
  const QByteArray w1 = words.at(1).simplified();
  QByteArray w2 = words.at(2).simplified();
  if (!w0.contains("PgfParam-")) return;
  w0.replace("PgfParam-", "");
  bool ok = false;
  const int n = w0.toInt(&ok);
  if (ok && n >= 1 && n <= 10) params.insert(pgfParam, n - 1);
  int base = 0;
  if (!w2.contains("Value-")) {
    double x = 0;
    TextToReal(w2, &x);
    params.insert(pgfParamNumber, x);
  } else {
    w2.replace("Value-", "");
    const int k = w2.toInt(&ok);
    if (ok && k >= 1 && k <= ShownValues()) {
      params.insert(pgfParamValue, k - 1);
      base = 5;
    }
  }
  for (int code = 0; code < 5; ++code)
    if (w1 == kWords[code]) params.insert(pgfParamOperator, base + code);
}

void ProtSetPgf::render() {
  QByteArray body = "SetPgf: ";
  if (hasParam(pgfParam)) body += "PgfParam-" + QByteArray::number(params.value(pgfParam).toInt() + 1) + " ";
  const int code = hasParam(pgfParamOperator) ? params.value(pgfParamOperator).toInt() : -1;
  if (code >= 0 && code <= 9) body += QByteArray(kWords[code % 5]) + " ";
  if (code >= 5 && hasParam(pgfParamValue)) {
    body += "Value-" + QByteArray::number(params.value(pgfParamValue).toInt() + 1) + " ";
  } else if (code < 5 && hasParam(pgfParamNumber)) {
    const auto* box = widget<DragBox>("pgfParamNumber");
    QByteArray number = Decode::engineering(params.value(pgfParamNumber).toDouble(), box ? box->myDigits() : 6, false);
    number.replace(" ", "");
    body += number;
  }
  line = skipped ? '#' + body : body;
}

bool ProtSetPgf::execute() {
  if (skipped || !hasParam(pgfParam) || !hasParam(pgfParamOperator)) return false;
  int op = params.value(pgfParamOperator).toInt();
  if (op < 0 || op > 9) return false;
  double operand = 0;
  if (op < 5) {
    // An operator without its operand must not set the parameter to 0.
    if (!hasParam(pgfParamNumber)) return false;
    operand = params.value(pgfParamNumber).toDouble();
  } else {
    if (!hasParam(pgfParamValue)) return false;
    const int index = params.value(pgfParamValue).toInt();
    if (index < 0 || index >= ShownValues()) return false;
    operand = Setup::value(index);
    op -= 5;
  }
  if (editor) emit editor->sigSetPgfEvent(params.value(pgfParam).toInt(), op, operand);
  return true;
}

void ProtSetPgf::showPanel() { showPage(ProtocolForm::PageSetPgf, true); }

void ProtSetPgf::fillPanel() {
  if (hasParam(pgfParam) && hasParam(pgfParamOperator)) {
    const int code = params.value(pgfParamOperator).toInt();
    if (auto* list = widget<ListBox>("pgfParam")) list->setCurrentIndex(params.value(pgfParam).toInt());
    if (auto* list = widget<ListBox>("pgfParamOperator")) list->setCurrentIndex(code);
    auto* number = widget<DragBox>("pgfParamNumber");
    auto* value = widget<ListBox>("pgfParamValue");
    if (number) number->setVisible(code <= 4);
    if (value) value->setVisible(code > 4);
    if (code > 4 && value && hasParam(pgfParamValue)) value->setCurrentIndex(params.value(pgfParamValue).toInt());
    if (code <= 4 && number && hasParam(pgfParamNumber)) number->setValue(params.value(pgfParamNumber).toDouble());
  }
  ProtEvent::fillPanel();
}

void ProtSetPgf::bindPanel() {
  bindSkip();
  if (auto* w = widget<DragBox>("pgfParamNumber"))
    connect(w, &DragBox::sigRValueChanged, this, &ProtSetPgf::stackToParam_pgfParamNumber);
  if (auto* w = widget<ListBox>("pgfParam"))
    connect(w, qOverload<int>(&QComboBox::currentIndexChanged), this, &ProtSetPgf::stackToParam_pgfParam);
  if (auto* w = widget<ListBox>("pgfParamOperator"))
    connect(w, qOverload<int>(&QComboBox::currentIndexChanged), this, &ProtSetPgf::stackToParam_pgfParamOperator);
  if (auto* w = widget<ListBox>("pgfParamValue"))
    connect(w, qOverload<int>(&QComboBox::currentIndexChanged), this, &ProtSetPgf::stackToParam_pgfParamValue);
}

void ProtSetPgf::unbindPanel() {
  unbindSkip();
  for (const char* name : {"pgfParamNumber", "pgfParam", "pgfParamOperator", "pgfParamValue"})
    if (auto* w = widget<QWidget>(name)) disconnect(w, nullptr, this, nullptr);
}

void ProtSetPgf::stackToParam_pgfParam(int value) { stackToParam(pgfParam, value); }
void ProtSetPgf::stackToParam_pgfParamNumber(double value) { stackToParam(pgfParamNumber, value); }
void ProtSetPgf::stackToParam_pgfParamValue(int value) { stackToParam(pgfParamValue, value); }

void ProtSetPgf::stackToParam_pgfParamOperator(int value) {
  auto* number = widget<DragBox>("pgfParamNumber");
  auto* list = widget<ListBox>("pgfParamValue");
  // 0 to 4 take a number, 5 to 9 a value register; other codes change no widget.
  const bool withNumber = value >= 0 && value <= 4;
  const bool withRegister = value >= 5 && value <= 9;
  if (withNumber || withRegister) {
    if (number) number->setVisible(withNumber);
    if (list) list->setVisible(withRegister);
  }
  if (withNumber && !hasParam(pgfParamNumber)) params.insert(pgfParamNumber, 0.0);
  if (withRegister && !hasParam(pgfParamValue)) params.insert(pgfParamValue, 0);
  stackToParam(pgfParamOperator, value);
}

#include "protocol/ProtSetDac.h"

#include "acquisition/IOPorts.h"
#include "acquisition/StimGen.h"
#include "app/ActionPool.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/MultiCheck.h"
#include "base/Decode.h"
#include "base/NumberParse.h"
#include "protocol/ProtocolForm.h"

#include <QtCore/QRegularExpression>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QPushButton>

ProtEvent* MakeOutputEvent(ProtEventType type, const QByteArray& line, QObject* parent) {
  switch (type) {
    case evSetDac: return new ProtSetDac(line, parent);
    case evSetDigOut: return new ProtSetDigOut(line, parent);
    case evSetDigWord: return new ProtSetDigWord(line, parent);
    default: return nullptr;
  }
}

namespace {

// The text after the keyword, later colons kept, blanks simplified; empty when there is none.
QByteArray DacBody(const QByteArray& text) {
  QList<QByteArray> pieces;
  for (const QByteArray& p : text.split(':'))
    if (!p.isEmpty()) pieces << p;
  if (pieces.size() < 2) return QByteArray();
  pieces.removeFirst();
  return pieces.join(':').simplified();
}

// The number after a channel prefix ("DA-3", "Dig-12"); false when it does not read.
bool ChannelNumber(QByteArray text, const char* prefix, int* n) {
  text.replace(prefix, "");
  bool ok = false;
  *n = text.trimmed().toInt(&ok);
  return ok;
}

QByteArray WithSkip(bool skipped, const QByteArray& body) { return skipped ? '#' + body : body; }

void SelectText(ListBox* list, const QByteArray& text) {
  const int row = list->findText(QString::fromUtf8(text), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (row >= 0) list->setCurrentIndex(row);
}

}  // namespace

// ====================================================================== Set DA Output

ProtSetDac::ProtSetDac(const QByteArray& text, QObject* parent) : ProtEvent(text, parent) {
  type = evSetDac;
  title = "Set DA Output";
  parse(text);
  render();
}

void ProtSetDac::parse(const QByteArray& text) {
  params.insert(setDAC, QByteArray("DA-3"));
  params.insert(setDAVoltage, 0.0);
  const QByteArray body = DacBody(text);
  if (body.isEmpty()) return;
  const QList<QByteArray> parts = body.split('=');
  const QByteArray first = parts.first().simplified();
  QByteArray voltage;
  if (first.startsWith("DA-")) {
    params.insert(setDAC, first);
    voltage = parts.value(1).simplified();
  } else {
    voltage = first;
  }
  static const QRegularExpression pattern(QStringLiteral("^[-]?\\d+([.]\\d+)?\\s?[^\\d.]+$"));
  if (!pattern.match(QString::fromLatin1(voltage)).hasMatch() || !voltage.endsWith('V')) return;
  voltage.chop(1);
  double value = 0;
  if (TextToReal(voltage.trimmed(), &value) == -1) params.insert(setDAVoltage, value);
}

void ProtSetDac::render() {
  line = WithSkip(skipped, "SetDAC: " + param(setDAC).toByteArray() + " = " +
                               Decode::engineering(param(setDAVoltage).toDouble(), 7, true).simplified() + "V");
}

bool ProtSetDac::execute() {
  if (skipped) return false;
  int channel = 0;
  if (!ChannelNumber(param(setDAC).toByteArray(), "DA-", &channel)) return false;
  // The channel's own scaling (factor, lookup table or equation), as the stimulus gets it. A
  // failed equation of an earlier stimulus build must not turn this value into 0 V.
  if (!StimGen::ConversionsOk()) StimGen::ResetConversions();
  const double volts = StimGen::DacConvert(param(setDAVoltage).toDouble(), channel, true);
  IOPorts::SetDacAndShow(channel, volts);
  return true;
}

void ProtSetDac::showPanel() { showPage(ProtocolForm::PageSetDac, true); }

void ProtSetDac::fillPanel() {
  if (ui) {
    SelectText(ui->setDAC, param(setDAC).toByteArray());
    ui->setDAVoltage->setValue(param(setDAVoltage).toDouble());
  }
  ProtEvent::fillPanel();
}

void ProtSetDac::bindPanel() {
  bindSkip();
  if (!ui) return;
  connect(ui->setDAC, &QComboBox::currentTextChanged, this,
          &ProtSetDac::stackToParam_setDAC);
  connect(ui->setDAVoltage, static_cast<void (QDoubleSpinBox::*)(double)>(&QDoubleSpinBox::valueChanged), this,
          &ProtSetDac::stackToParam_setDAVoltage);
}

void ProtSetDac::unbindPanel() {
  unbindSkip();
  if (!ui) return;
  disconnect(ui->setDAC, nullptr, this, nullptr);
  disconnect(ui->setDAVoltage, nullptr, this, nullptr);
}

void ProtSetDac::stackToParam_setDAC(const QString& text) { stackToParam(setDAC, text.toUtf8()); }
void ProtSetDac::stackToParam_setDAVoltage(double value) { stackToParam(setDAVoltage, value); }

// ====================================================================== Set Digital Output

ProtSetDigOut::ProtSetDigOut(const QByteArray& text, QObject* parent) : ProtEvent(text, parent) {
  type = evSetDigOut;
  title = "Set Digital Output";
  parse(text);
  render();
}

void ProtSetDigOut::parse(const QByteArray& text) {
  params.insert(setDigOutput, QByteArray("Dig-0"));
  params.insert(setDigState, false);
  const QByteArray body = DacBody(text);
  if (body.isEmpty()) return;
  const QList<QByteArray> words = body.split(' ');
  const QByteArray first = words.first().simplified();
  QByteArray state = first;
  if (first.startsWith("Dig-")) {
    params.insert(setDigOutput, first);
    state = words.value(1).simplified();
  }
  if (state == "low")
    params.insert(setDigState, false);
  else if (state == "high")
    params.insert(setDigState, true);
}

void ProtSetDigOut::render() {
  line = WithSkip(skipped, "SetOneDig: " + param(setDigOutput).toByteArray() +
                               (param(setDigState).toBool() ? " high" : " low"));
}

bool ProtSetDigOut::execute() {
  if (skipped) return false;
  int bit = 0;
  // A negative line number is no line: it must not reach the shift of the output word.
  if (!ChannelNumber(param(setDigOutput).toByteArray(), "Dig-", &bit) || bit < 0) return false;
  IOPorts::SetDigitalOutBit(bit, param(setDigState).toBool());
  return true;
}

void ProtSetDigOut::showPanel() { showPage(ProtocolForm::PageSetOneDig, true); }

void ProtSetDigOut::fillPanel() {
  if (ui) {
    SelectText(ui->setDigOutput, param(setDigOutput).toByteArray());
    ui->setDigState->setChecked(param(setDigState).toBool());
  }
  ProtEvent::fillPanel();
}

void ProtSetDigOut::bindPanel() {
  bindSkip();
  if (!ui) return;
  connect(ui->setDigOutput, &QComboBox::currentTextChanged, this,
          &ProtSetDigOut::stackToParam_setDigOutput);
  connect(ui->setDigState, &QCheckBox::clicked, this, &ProtSetDigOut::stackToParam_setDigState);
}

void ProtSetDigOut::unbindPanel() {
  unbindSkip();
  if (!ui) return;
  disconnect(ui->setDigOutput, nullptr, this, nullptr);
  disconnect(ui->setDigState, nullptr, this, nullptr);
}

void ProtSetDigOut::stackToParam_setDigOutput(const QString& text) { stackToParam(setDigOutput, text.toUtf8()); }
void ProtSetDigOut::stackToParam_setDigState(bool on) { stackToParam(setDigState, on); }

// ====================================================================== Set Digital Output (Word)

ProtSetDigWord::ProtSetDigWord(const QByteArray& text, QObject* parent) : ProtEvent(text, parent) {
  type = evSetDigWord;
  title = "Set Digital Output (Word)";
  parse(text);
  render();
}

quint16 ProtSetDigWord::word() const {
  bool ok = false;
  const uint w = param(setAllDigWord).toUInt(&ok);
  return ok && w <= 0xFFFF ? quint16(w) : 0;
}

void ProtSetDigWord::parse(const QByteArray& text) {
  params.insert(setAllDigWord, 0u);
  const QByteArray first = DacBody(text).split(' ').first().simplified();
  static const QRegularExpression pattern(QStringLiteral("^[0-1]{16}$"));
  if (!pattern.match(QString::fromLatin1(first)).hasMatch()) return;
  uint16_t w = 0;
  if (TextToBits(first, &w) == -1) params.insert(setAllDigWord, uint(w));
}

void ProtSetDigWord::render() { line = WithSkip(skipped, "SetAllDig: " + Decode::binary(word(), 16)); }

bool ProtSetDigWord::execute() {
  if (skipped) return false;
  IOPorts::SetDigitalOutWord(word());
  return true;
}

void ProtSetDigWord::showPanel() { showPage(ProtocolForm::PageSetAllDig, true); }

void ProtSetDigWord::fillPanel() {
  if (ui) {
    ui->setAllDigWord->setValue(word());
    ui->setAllDigMulticheck->setValue(word(), true);
  }
  ProtEvent::fillPanel();
}

void ProtSetDigWord::bindPanel() {
  bindSkip();
  if (!ui) return;
  using S = ProtSetDigWord;
  connect(ui->setAllDigWord, &DragBox::sigIValueChanged, this, &S::stackToParam_setAllDigWord);
  connect(ui->setAllDigMulticheck, &MultiCheck::sigValueChanged, this, &S::stackToParam_setAllDigMulticheck);
  connect(ui->setAllDigClear, &QPushButton::clicked, this, &S::clearWord);
  connect(ui->setAllDigOnes, &QPushButton::clicked, this, &S::OnesWord);
}

void ProtSetDigWord::unbindPanel() {
  unbindSkip();
  if (!ui) return;
  for (QObject* w : std::initializer_list<QObject*>{ui->setAllDigWord, ui->setAllDigMulticheck, ui->setAllDigClear,
                                                    ui->setAllDigOnes})
    disconnect(w, nullptr, this, nullptr);
}

void ProtSetDigWord::stackToParam_setAllDigMulticheck(ushort value) {
  if (ui) {
    const QSignalBlocker quiet(ui->setAllDigWord);
    ui->setAllDigWord->setValue(value);
  }
  stackToParam(setAllDigWord, QVariant::fromValue(value));
}

void ProtSetDigWord::stackToParam_setAllDigWord(int value) {
  if (value < 0 || quint16(value) == word()) return;
  // The strip follows silently; the word is stored once, by the strip's slot.
  if (ui) ui->setAllDigMulticheck->setValue(ushort(value), true);
  stackToParam_setAllDigMulticheck(ushort(value));
}

void ProtSetDigWord::clearWord() {
  if (ui) ui->setAllDigMulticheck->setValue(0, false);
}

void ProtSetDigWord::OnesWord() {
  if (ui) ui->setAllDigMulticheck->setValue(0xFFFF, false);
}

#include "app/DragBox.h"

#include <QtCore/QDebug>
#include <QtCore/QThread>
#include <QtGui/QKeyEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cmath>

#include "app/CoreProgram.h"
#include "app/DragEdit.h"
#include "base/Decode.h"
#include "base/LegacyText.h"
#include "base/NumberParse.h"
#include "base/ScalarMath.h"

namespace {

constexpr double kRangeLimit = 1e18;

// Accelerated dragging: shared by all boxes, since only one drag runs at a time.
double accelerationFactor = 0.1;
int travel = 0;

bool onGuiThread() {
  return QCoreApplication::instance() &&
         QThread::currentThread() == QCoreApplication::instance()->thread();
}

const char* modeWord(DragBox::NumberMode mode) {
  switch (mode) {
    case DragBox::Integer: return "integer";
    case DragBox::Fixed: return "fixed";
    case DragBox::Scientific: return "scientific";
    case DragBox::Engineering: return "engineering";
    case DragBox::Hexadecimal: return "hexadecimal";
  }
  return "";
}

bool isPrefixLetter(QChar c) {
  static const QString letters = QStringLiteral("GMPTafkmnpu\u00B5\u03BC");
  return letters.contains(c);
}

// The power of ten of an SI prefix letter.
int prefixPower(QChar c) {
  switch (c.unicode()) {
    case 'a': return -18;
    case 'f': return -15;
    case 'p': return -12;
    case 'n': return -9;
    case 'u': case 0x00B5: case 0x03BC: return -6;
    case 'm': return -3;
    case 'k': return 3;
    case 'M': return 6;
    case 'G': return 9;
    case 'T': return 12;
    case 'P': return 15;
    default: return 0;
  }
}

// A unit a prefix letter can stand before; "M" is molar ("mM"), so "MOhm" is mega-ohm.
bool isBaseUnit(const QString& unit) {
  static const QStringList units = {QStringLiteral("V"),   QStringLiteral("A"),   QStringLiteral("F"),
                                    QStringLiteral("s"),   QStringLiteral("Hz"),  QStringLiteral("Ohm"),
                                    QStringLiteral("\u03A9"), QStringLiteral("\u2126"), QStringLiteral("S"),
                                    QStringLiteral("M"),   QStringLiteral("W"),   QStringLiteral("g"),
                                    QStringLiteral("l"),   QStringLiteral("L"),   QStringLiteral("m")};
  return units.contains(unit);
}

// A unit text split into its prefix's factor and its base unit: "pF" is 1e-12 and "F", "Hz"
// is 1 and "Hz", "%" is 1 and "%".
double unitFactor(const QString& suffix, QString* base) {
  const QString unit = suffix.trimmed();
  if (unit.length() >= 2 && prefixPower(unit[0]) != 0 && isBaseUnit(unit.mid(1))) {
    if (base) *base = unit.mid(1);
    return std::pow(10.0, prefixPower(unit[0]));
  }
  if (base) *base = unit;
  return 1.0;
}

// A limit beyond every real quantity, so that the spin box's arithmetic stays exact.
double limited(double x) { return std::max(-kRangeLimit, std::min(kRangeLimit, x)); }

}  // namespace

DragBox::DragBox(QWidget* parent) : QDoubleSpinBox(parent) {
  qRegisterMetaType<DragBox::NumberMode>("DragBox::NumberMode");
  qRegisterMetaType<DragBox::ZeroType>("DragBox::ZeroType");
  m_edit = new DragEdit(this);
  setLineEdit(m_edit);
  setButtonSymbols(QAbstractSpinBox::NoButtons);
  setContextMenuPolicy(Qt::NoContextMenu);
  setMinimumHeight(25);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  setDecimals(20);
  setKeyboardTracking(false);
  setAlignment(Qt::AlignRight);
  connect(m_edit, &DragEdit::sigDragFocus, this, &DragBox::sigInDrag);
  connect(m_edit, &DragEdit::sigStep, this, &DragBox::doStep);
  connect(m_edit, &DragEdit::sigReset, this, &DragBox::doReset);
  connect(m_edit, &DragEdit::sigValue, this, &DragBox::emitValue);
  connect(this, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &DragBox::notifyChanged);
  connect(this, &QAbstractSpinBox::editingFinished, this, [this] { clearFocus(); });
  connect(this, &DragBox::sigSetDragFields, this,
          qOverload<const QString&, NumberMode, int, int, double, double, double, double, ZeroType>(
              &DragBox::setDragFields),
          Qt::QueuedConnection);
}

DragBox::~DragBox() = default;  // the line edit is a child of the box

void DragBox::setDragFields(const QString& suffix, NumberMode mode, int width, int digits,
                            double step, double minimum, double maximum, double scale,
                            ZeroType zMode) {
  if (!onGuiThread()) {
    emit sigSetDragFields(suffix, mode, width, digits, step, minimum, maximum, scale, zMode);
    return;
  }
  const QSignalBlocker block(this);
  setSuffix(suffix);
  m_mode = mode;
  m_fieldWidth = width - suffix.length();
  m_digits = digits;
  m_scale = scale == 0 ? 1.0 : scale;
  if (step != m_step) {
    m_step = m_baseStep = step;
    setSingleStep(m_scale * step);
  }
  setRange(minimum, maximum);
  if (zMode == Off) setSpecialValueText(QStringLiteral("Off"));
  if (zMode == Dashes) setSpecialValueText(QStringLiteral("---"));
}

void DragBox::setDragFields(const QString& suffix, NumberMode mode, int width, int digits,
                            double step, double minimum, double maximum, double scale) {
  setDragFields(suffix, mode, width, digits, step, minimum, maximum, scale, None);
}

void DragBox::setDragFields(const QString& suffix, NumberMode mode, int width, int digits,
                            double step, double minimum, double maximum) {
  setDragFields(suffix, mode, width, digits, step, minimum, maximum, 1.0, None);
}

void DragBox::setRange(double minimum, double maximum) {
  QDoubleSpinBox::setRange(limited(m_scale * minimum), limited(m_scale * maximum));
}

void DragBox::setGuiFactor(double factor) { m_scale = factor == 0 ? 1.0 : factor; }

void DragBox::setStepSize(double step) {
  if (step == m_step) return;
  m_step = m_baseStep = step;
  setSingleStep(step * m_scale);
}

void DragBox::setSuffix(const QString& text) {
  if (text != suffix()) QDoubleSpinBox::setSuffix(text);
}

void DragBox::setValue(double value) {
  m_value = value;
  QDoubleSpinBox::setValue(value * m_scale);
  update();
}

void DragBox::syncValue(double value) {
  const bool live = m_edit->isLiveUpdate();
  m_edit->setLiveUpdate(false);
  setValue(value);
  m_edit->setLiveUpdate(live);
}

void DragBox::setShownValue(double shown) {
  QDoubleSpinBox::setValue(shown);
  // With the box's signals blocked notifyChanged does not run; keep the value in step.
  m_value = QDoubleSpinBox::value() / m_scale;
}

void DragBox::setKeyStep(double step, bool multiplicative) {
  if (step != 0) {
    m_keyStep = step;
    m_multiplicative = multiplicative;
  } else {
    m_keyStep = 1.0;
    m_multiplicative = false;
  }
}

QList<QWidget*> DragBox::widgets() const {
  QList<QWidget*> list;
  if (m_edit) list << m_edit;
  list << const_cast<DragBox*>(this);
  return list;
}

void DragBox::notifyChanged(double shown) {
  m_value = shown / m_scale;
  m_edit->deselect();
  if (!m_edit->isLiveUpdate() && !m_forceEmit) return;
  emit sigValueChanged();
  if (m_mode == Integer)
    emit sigIValueChanged(int(RoundHalfAway(m_value)));
  else
    emit sigRValueChanged(m_value);
}

void DragBox::emitValue() {
  m_forceEmit = true;
  notifyChanged(QDoubleSpinBox::value());
  m_forceEmit = false;
}

void DragBox::doReset() {
  m_lastDirection = 0;
  clearFocus();
}

QString DragBox::textFromValue(double shown) const {
  // Below one step (in the shown unit, as `shown` is) the value is shown as zero.
  if (std::fabs(shown) < std::fabs(m_baseStep * m_scale)) shown = 0;
  if (!specialValueText().isEmpty() && shown <= minimum()) return specialValueText();
  QByteArray t;
  switch (m_mode) {
    case Integer: t = Decode::integer(int32_t(RoundHalfAway(shown)), m_digits); break;
    case Fixed: t = Decode::fixed(shown, m_fieldWidth, m_digits); break;
    case Scientific: t = Decode::scientific(shown, m_digits); break;
    case Engineering: t = Decode::engineering(shown, m_digits, true); break;
    case Hexadecimal: t = Decode::hex(uint32_t(int64_t(RoundHalfAway(shown))), m_digits); break;
  }
  int start = 0;
  while (start < t.size() && (t[start] == ' ' || t[start] == '\t')) ++start;
  return LegacyTextToString(t.mid(start));
}

QString DragBox::cleanText(const QString& text, bool* baseUnit) const {
  if (baseUnit) *baseUnit = false;
  QString t = text;
  const QString sfx = suffix();
  if (!sfx.isEmpty() && t.endsWith(sfx)) t.chop(sfx.length());
  // A unit typed before the kept suffix: the field's own ("1.5pF" in a field in pF) or its base
  // unit after a number with or without a prefix ("5000 Hz" in a field in kHz).
  QString base;
  unitFactor(sfx, &base);
  const QString own = sfx.trimmed();
  if (!own.isEmpty() && t.trimmed().endsWith(own))
    t = t.trimmed().chopped(own.length());
  else if (!base.isEmpty() && t.trimmed().endsWith(base)) {
    t = t.trimmed().chopped(base.length());
    if (baseUnit) *baseUnit = true;
  }
  return t.trimmed();
}

bool DragBox::readText(const QString& text, double* shown) const {
  bool baseUnit = false;
  const QString clean = cleanText(QString(text).replace(QLatin1Char(','), QLatin1Char('.')), &baseUnit);
  if (!specialValueText().isEmpty() && clean == specialValueText()) {
    *shown = minimum();
    return true;
  }
  const QByteArray legacy = StringToLegacyText(clean);
  double v = 0;
  int32_t r = 0;
  switch (m_mode) {
    case Integer: {
      int32_t i = 0;
      r = TextToInt(legacy, &i);
      v = i;
      break;
    }
    case Hexadecimal: {
      uint32_t h = 0;
      r = TextToHex(legacy, &h);
      v = h;
      break;
    }
    case Fixed:
    case Scientific: r = TextToRealAll(legacy, &v); break;
    case Engineering: r = TextToReal(legacy, &v); break;
  }
  // A typed prefix or base unit names the quantity itself: "2.5p" in a field shown in pF is
  // 2.5 pF, "5k" and "5000 Hz" in one shown in kHz are 5 kHz. An engineering field writes its
  // own prefix before the unit it shows, so there the prefix stays relative to that unit and
  // reads back as shown.
  if (r == -1 && m_mode != Engineering && m_mode != Integer && m_mode != Hexadecimal) {
    bool typedPrefix = false;
    for (int i = 1; i < clean.length(); ++i)
      if (prefixPower(clean[i]) != 0) typedPrefix = true;
    if (typedPrefix || baseUnit) v /= unitFactor(suffix(), nullptr);
  }
  *shown = v;
  return r == -1;
}

bool DragBox::outOfRange(double shown) const {
  // The range's ends pass through the GUI factor: a last-bit difference is no excess.
  const double slack = 1e-9 * std::max(std::fabs(minimum()), std::fabs(maximum()));
  if (shown >= minimum() - slack && shown <= maximum() + slack) return false;
  // A number the box shows as its end (10.240 for an end of 10.2396875) is the end itself.
  const double bounded = std::max(minimum(), std::min(maximum(), shown));
  return textFromValue(shown) != textFromValue(bounded);
}

double DragBox::valueFromText(const QString& text) const {
  double v = 0;
  if (readText(text, &v)) return v;
  qDebug().noquote() << QStringLiteral("DragBox::valueFromText: error converting %1 '%2'")
                            .arg(QLatin1String(modeWord(m_mode)), cleanText(QString(text).replace(QLatin1Char(','), QLatin1Char('.'))));
  return 0;
}

void DragBox::fixup(QString& input) const {
  // Reached only for a text that validate did not accept: one out of range or not a number.
  // The user is told what becomes of it; nothing is changed behind their back.
  const QString name = objectName().isEmpty() ? QStringLiteral("Value") : objectName();
  auto shownText = [this](double shown) { return (textFromValue(shown) + suffix()).trimmed(); };
  const QString typed = (cleanText(input) + suffix()).trimmed();
  double v = 0;
  if (!readText(input, &v)) {
    CoreProgram::note(QStringLiteral("%1: '%2' is not a number; the value stays %3.")
                          .arg(name, typed, shownText(QDoubleSpinBox::value())));
    return;
  }
  if (!outOfRange(v)) return;
  const double bounded = std::max(minimum(), std::min(maximum(), v));
  input = textFromValue(bounded) + suffix();
  CoreProgram::note(QStringLiteral("%1: %2 is out of range (%3 to %4): set to %5.")
                        .arg(name, typed, shownText(minimum()), shownText(maximum()), shownText(bounded)));
}

namespace {

// Whether every character of a number text may stand where it does: digits, but none after an
// SI prefix letter; blanks; a sign first or after the exponent letter; one decimal point (not
// in integers); one exponent letter; one prefix letter, never first.
bool numberCharacters(const QString& body, bool integer) {
  bool point = false, exponent = false, prefix = false;
  for (int i = 0; i < body.length(); ++i) {
    const QChar c = body[i];
    if (c.isDigit() && c.unicode() < 128) {
      if (prefix) return false;
    } else if (c == QLatin1Char(' ')) {
    } else if (c == QLatin1Char('+') || c == QLatin1Char('-')) {
      const bool afterExponent = i > 0 && (body[i - 1] == QLatin1Char('e') || body[i - 1] == QLatin1Char('E'));
      if (i != 0 && !afterExponent) return false;
    } else if (c == QLatin1Char('.')) {
      if (integer || point) return false;
      point = true;
    } else if (c == QLatin1Char('e') || c == QLatin1Char('E')) {
      if (exponent) return false;
      exponent = true;
    } else if (isPrefixLetter(c)) {
      if (prefix || i == 0) return false;
      prefix = true;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

QValidator::State DragBox::validate(QString& input, int& pos) const {
  Q_UNUSED(pos);
  input.replace(QLatin1Char(','), QLatin1Char('.'));
  const QString sfx = suffix();
  if (sfx.isEmpty()) input = input.simplified();
  const QString body = cleanText(input);
  if (!specialValueText().isEmpty() && body == specialValueText())
    return QValidator::Acceptable;
  if (m_mode == Hexadecimal) {
    const QString t = body.toLower();
    for (QChar c : t)
      if (!QStringLiteral("0123456789abcdef").contains(c)) return QValidator::Invalid;
    return rangeState(input);
  }
  if (numberCharacters(body, m_mode == Integer)) return rangeState(input);
  // The first letters of the unit on the way to "5000 Hz" in a field shown in kHz.
  QString base;
  unitFactor(sfx, &base);
  for (int n = base.length() - 1; n >= 1; --n)
    if (body.endsWith(base.left(n)) && numberCharacters(body.left(body.length() - n), m_mode == Integer))
      return QValidator::Intermediate;
  return QValidator::Invalid;
}

// Every key reaches the text; only the finished text is weighed. A number outside the range, or
// a text that reads as no number, is held back until fixup has said what becomes of it.
QValidator::State DragBox::rangeState(const QString& input) const {
  if (cleanText(input).isEmpty()) return QValidator::Acceptable;
  double v = 0;
  if (!readText(input, &v) || outOfRange(v)) return QValidator::Intermediate;
  return QValidator::Acceptable;
}

bool DragBox::stepByKey(int key) {
  const int n = m_keys.count();
  int position = -1;
  for (int i = 0; i < n; ++i)
    if (m_keys[uint(i)] == key) position = i;
  if (position < 0) return false;
  const double k = m_keyStep == 1.0 ? m_step : m_keyStep;
  if (m_scale <= 0 || k == 0) return true;
  // Steps of the key positions: +1/-1 for k, +10/-10 for 10k.
  static const int table[4][4] = {{1, 0, 0, 0}, {-1, 1, 0, 0}, {-1, 1, 10, 0}, {-10, -1, 1, 10}};
  const int s = table[std::min(n, 4) - 1][std::min(position, 3)];
  if (s == 0) return true;
  double v = m_value;
  const double amount = std::abs(s) == 10 ? 10 * k : k;
  if (m_multiplicative)
    v = s > 0 ? v * amount : v / amount;
  else
    v = s > 0 ? v + amount : v - amount;
  v = std::max(minimum() / m_scale, std::min(maximum() / m_scale, v));
  if (v != m_value) {
    m_value = v;
    QDoubleSpinBox::setValue(v * m_scale);
    update();
  }
  return true;
}

void DragBox::keyPressEvent(QKeyEvent* e) {
  if (stepByKey(e->key() | int(e->modifiers()))) {
    e->accept();
    return;
  }
  // The spin box's own handling: a typed character replaces the selection (Ctrl+A, then the
  // new number), so the selection is left as the key made it.
  QDoubleSpinBox::keyPressEvent(e);
}

void DragBox::wheelEvent(QWheelEvent* e) {
  if (!hasFocus()) {
    e->accept();  // a wheel passing over the window changes no setting
    return;
  }
  const double onePercent = 0.01 * std::fabs(m_value);
  if (onePercent >= m_baseStep) {
    m_step = onePercent;
    setSingleStep(onePercent * m_scale);
  }
  QDoubleSpinBox::wheelEvent(e);
  m_edit->deselect();
}

void DragBox::doStep(int pixels) {
  if (pixels == 0) return;
  const double shown = QDoubleSpinBox::value();
  double change = 0;
  if (!isAccelerated()) {
    change = singleStep() * pixels;
  } else {
    const int half = pixels / 2;
    if (half == 0) return;
    const int direction = half > 0 ? 1 : 2;
    if (m_lastDirection == 0) {
      m_lastDirection = direction;
      travel = 0;
    } else if (direction == m_lastDirection) {
      if (std::abs(travel) < 50)
        travel += half;
      else
        accelerationFactor = 0.1;
    } else {
      accelerationFactor *= 0.25;
      travel = half;
      m_lastDirection = direction;
    }
    change = half * std::max(singleStep(), std::fabs(shown * accelerationFactor));
  }
  applyShown(shown + change);
}

void DragBox::applyShown(double next) {
  const double shown = QDoubleSpinBox::value();
  // Dragging through zero stops at zero: a sign change needs a second, deliberate drag.
  if (shown != 0 && ((shown > 0 && next < 0) || (shown < 0 && next > 0))) next = 0;
  next = std::max(minimum(), std::min(maximum(), next));
  if (next != shown) {
    QDoubleSpinBox::setValue(next);
    m_edit->setCursor(Qt::SizeVerCursor);
  }
}

// The texts an Action makes for the core (trigger and update events) and the
// texts from the core that it applies silently to its widgets.
#include <QtWidgets/QAbstractButton>

#include <cstdio>

#include "app/ActionInternal.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/MultiCheck.h"
#include "base/Decode.h"

// Builds the key plus the widget's current state, so a checked checkbox gives its key and " true".
// Most branches also pass that state to storeValue, so calling this is not a pure read. Menus and
// kinds without a case yield the bare key.
QByteArray Action::eventText() {
  if (!m_action || m_widgetType == viewport) return QByteArray();
  QByteArray t = m_key;
  switch (m_widgetType) {
    case switchButton: case radiobutton: case checkbox: {
      const bool on = m_action->isChecked();
      t += on ? " true" : " false";
      storeValue(on);
      break;
    }
    case multicheck: {
      auto* m = firstBound<MultiCheck>();
      t += ' ';
      if (m) t += m->bitsText();
      // Passed as ushort because valueText turns only that type into text for a multicheck; an int
      // would give no value text there.
      storeValue(QVariant::fromValue<ushort>(m ? m->value() : 0));
      break;
    }
    case drag: {
      auto* d = firstBound<DragBox>();
      // The qualified call takes the spin box's own number, whatever value() DragBox itself may
      // declare.
      const double shown = d ? d->QDoubleSpinBox::value() : 0;
      t += ' ' + Decode::fixed(shown, 0, 18);
      storeValue(shown);
      break;
    }
    case edittext: {
      auto* e = firstBound<QLineEdit>();
      const QByteArray s = e ? StringToLegacyText(e->text()) : QByteArray();
      t += ' ' + s;
      storeValue(s);
      break;
    }
    case list: {
      auto* l = firstBound<ListBox>();
      // The suffix follows without a blank, so row 2 gives "2(65535)" after the key. Nothing is
      // stored in this case.
      t += ' ' + QByteArray::number(l ? l->currentRow() : 0) + "(65535)";
      break;
    }
    case menu:
      if (m_action->isCheckable()) storeValue(m_action->isChecked());
      break;
    default:
      break;
  }
  return t;
}

// Returns the value with its leading blank, or nothing when the variant's type does not fit the
// widget kind; update then sends the bare key.
QByteArray Action::valueText(const QVariant& v) const {
  const int t = v.userType();
  QByteArray s;
  auto general = [this](double x) {
    char buf[64];
    // %g keeps six significant digits: 1234567 with a factor of 1 becomes "1.23457e+06".
    std::snprintf(buf, sizeof buf, "%g", x * m_guiFactor);
    return QByteArray(buf);
  };
  switch (m_widgetType) {
    case multicheck:
      if (t == QMetaType::UShort) s = QByteArray::number(v.toUInt());
      break;
    case label: case edittext:
      if (t == QMetaType::QString) s = v.toString().toUtf8();
      else if (t == QMetaType::QByteArray) s = v.toByteArray();
      else return QByteArray();
      // Returned here and not at the end, so that an empty string still yields the blank.
      return ' ' + s;
    case framednumber:
      if (t == QMetaType::Int || t == QMetaType::Double) s = general(v.toDouble());
      break;
    case drag:
      if (t == QMetaType::Double) s = general(v.toDouble());
      break;
    case list:
      if (t == QMetaType::Int) s = listText(v);
      break;
    case switchButton: case radiobutton: case checkbox: case framedbool: case expansion:
      if (t == QMetaType::Bool) s = v.toBool() ? "true" : "false";
      break;
    case menu:
      if (t == QMetaType::Bool && isCheckable()) s = v.toBool() ? "true" : "false";
      break;
    default:
      break;
  }
  return s.isEmpty() ? QByteArray() : ' ' + s;
}

void Action::update(const QVariant& value) {
  QByteArray t = m_key + valueText(value);
  // syncUpdate compares the first word with the key, so this prefix has to be off before the text
  // reaches it.
  if (!m_legacyItem) t.prepend("UpdateEvent ");
  emit sigUpdate(t);
}

void Action::lazyUpdate(const QByteArray& text) {
  if (onGuiThread())
    syncUpdate(text);
  else
    emit sigLazyUpdate(text);
}

void Action::fastUpdate(const QVariant& value) {
  if (onGuiThread())
    pushValue(value);
  else
    emit sigFastSync(value);  // blocks until the GUI thread has shown the value
}

void Action::syncUpdate(const QByteArray& text) {
  // The lambda holds its own copy of the text. When it runs on the GUI thread, handedOver returns
  // false and the work below goes ahead.
  if (handedOver([this, text] { syncUpdate(text); })) return;
  const QList<QByteArray> words = text.split(' ');
  if (words.isEmpty() || words.first() != m_key) return;
  // A key without any blank after it means a trigger, not a value.
  if (words.size() == 1) {
    triggerIfEnabled();
    return;
  }
  const QByteArray value = words.at(1);
  if (value.isEmpty()) return;
  bool ok = false;
  switch (m_widgetType) {
    case switchButton: case radiobutton: case checkbox: case framedbool: case expansion: case menu:
      if (!m_action || !m_action->isCheckable()) return;
      if (value.startsWith("true")) setCheckCond(true, false);
      else if (value.startsWith("false")) setCheckCond(false, false);
      break;
    case drag: {
      const double d = value.toDouble(&ok);
      if (ok) dragSyncValue(d);
      break;
    }
    case multicheck: {
      // The round trip carries the decimal number that valueText wrote.
      const uint bits = value.toUInt(&ok);
      // The range test comes before the cast: 65535 passes, while 65536 would wrap to 0 and clear
      // all bits.
      if (ok && bits <= 0xFFFF && firstBound<MultiCheck>()) multiCheckSet(ushort(bits), true);
      break;
    }
    case label: case edittext:
      // Cut from the whole text because the split broke it at blanks: for "key a b", value holds
      // only "a", but the widget must get "a b".
      setText(text.mid(text.indexOf(' ') + 1));
      break;
    case framednumber: {
      // Whole numbers are tried first, so "5" is set as an int and "5.5" falls through to the
      // double.
      const int i = value.toInt(&ok);
      if (ok) {
        setValueCond(i, false);
        break;
      }
      const double d = value.toDouble(&ok);
      if (ok) setValueCond(d, false);
      break;
    }
    case list: {
      const int i = value.toInt(&ok);
      if (ok) listSyncIndex(i);
      break;
    }
    default:
      break;
  }
}

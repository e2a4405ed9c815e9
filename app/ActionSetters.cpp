// What each setter and query of an Action does to the bound widgets of each
// widget type. Setters called off the GUI thread hand themselves to it.
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>

#include "app/ActionInternal.h"
#include "app/DragBox.h"
#include "app/LegacyItem.h"
#include "app/ListBox.h"
#include "app/MultiCheck.h"
#include "base/Decode.h"
#include "base/ScalarMath.h"

// Works on this action alone, with no thread check and no walk to proxies; setText and setMenuText
// do both before calling it.
void Action::setTextHere(const QByteArray& text) {
  touchWidgets();
  const QString s = QString::fromUtf8(text);
  switch (m_widgetType) {
    case label: case framednumber: case framedbool:
      for (QLabel* l : bound<QLabel>()) {
        l->setText(s);
        // repaint draws at once instead of waiting for the event loop, so the text shows even
        // while the GUI thread stays busy.
        l->repaint();
      }
      // Labels and line edits also store the raw bytes, since their text is their value. For
      // buttons, lists and menus the stored value is left alone.
      storeValue(text);
      break;
    case edittext:
      for (QLineEdit* e : bound<QLineEdit>()) {
        e->setText(s);
        e->repaint();
      }
      storeValue(text);
      break;
    case button: case switchButton: case radiobutton: case checkbox:
      for (QAbstractButton* b : bound<QAbstractButton>()) {
        b->setText(s);
        b->repaint();
      }
      break;
    case list:
      for (ListBox* l : bound<ListBox>()) {
        // Lists convert with LegacyTextToString where the other types read UTF-8; widgetText uses
        // the opposite conversion on the way back.
        l->setCurrentText(LegacyTextToString(text));
        l->repaint();
      }
      break;
    case menu:
      if (m_action) m_action->setText(s);
      break;
    default:
      break;
  }
}

void Action::setText(const QByteArray& text) {
  // When handedOver returns true the call has been passed on and this one must end. The lambda
  // copies its arguments, so the caller's text need not outlive the call. The setters below use
  // the same pattern.
  if (handedOver([this, text] { setText(text); })) return;
  if (m_widgetType == expansion) {
    // The title of the first group box only; a group box passes nothing on to a proxy.
    if (auto* g = firstBound<QGroupBox>()) {
      g->setTitle(QString::fromUtf8(text));
      g->repaint();
    }
    return;
  }
  for (Action* a : chain()) a->setTextHere(text);
}

void Action::setMenuText(const QByteArray& text) {
  if (handedOver([this, text] { setMenuText(text); })) return;
  for (Action* a : chain()) {
    // The walk ends at the first action that is not matchable: with the second of three such, only
    // the first gets the text.
    if (!a->m_matchable) break;
    // The text is kept even without a QAction; the widgets change only when there is one.
    a->m_text = text;
    if (a->m_action) {
      if (a->m_widgetType == expansion) {
        // setTextHere has no case for a group box, so its title is set here.
        if (auto* g = a->firstBound<QGroupBox>()) g->setTitle(QString::fromUtf8(text));
      } else {
        a->setTextHere(text);
      }
    }
  }
}

void Action::setToolTip(const QByteArray& text) {
  if (handedOver([this, text] { setToolTip(text); })) return;
  for (Action* a : chain()) {
    // The first action without a QAction keeps the text as pending and ends the walk, so proxies
    // behind it get nothing. toolTip reads the pending text back as long as there is no QAction.
    if (!a->m_action) {
      a->m_pendingToolTip = text;
      break;
    }
    a->m_action->setToolTip(QString::fromUtf8(text));
  }
}

QByteArray Action::toolTip() const {
  return m_action ? m_action->toolTip().toUtf8() : m_pendingToolTip;
}

void Action::setEnabled(bool on) {
  if (!onGuiThread()) {
    // Off the GUI thread the request leaves as sigEnable, not through handedOver like the other
    // setters; without a receiver for that signal it has no effect.
    emit sigEnable(on);
    return;
  }
  for (Action* a : chain()) {
    if (a->m_action) a->m_action->setEnabled(on);
    for (const QPointer<QWidget>& w : a->m_widgets)
      if (w) w->setEnabled(on);
  }
}

void Action::syncEnabled(bool on) {
  if (handedOver([this, on] { syncEnabled(on); })) return;
  for (Action* a : chain()) {
    // Signals are blocked on the action, its QAction and each widget, so nothing connected to them
    // answers the change. The earlier state is restored rather than set to false: if a caller had
    // already blocked the action, self is true and it stays blocked.
    const bool self = a->blockSignals(true);
    if (a->m_action) {
      const bool b = a->m_action->blockSignals(true);
      a->m_action->setEnabled(on);
      a->m_action->blockSignals(b);
    }
    for (const QPointer<QWidget>& w : a->m_widgets) {
      if (!w) continue;
      const bool b = w->blockSignals(true);
      w->setEnabled(on);
      w->blockSignals(b);
    }
    a->blockSignals(self);
  }
}

void Action::setVisible(bool on) {
  if (handedOver([this, on] { setVisible(on); })) return;
  for (Action* a : chain()) {
    if (a->m_action) a->m_action->setVisible(on);
    for (const QPointer<QWidget>& w : a->m_widgets)
      if (w) w->setVisible(on);
  }
}

void Action::syncVisible(bool on) {
  if (handedOver([this, on] { syncVisible(on); })) return;
  for (Action* a : chain()) {
    // Same three levels of blocking and restoring as in syncEnabled.
    const bool self = a->blockSignals(true);
    if (a->m_action) {
      const bool b = a->m_action->blockSignals(true);
      a->m_action->setVisible(on);
      a->m_action->blockSignals(b);
    }
    for (const QPointer<QWidget>& w : a->m_widgets) {
      if (!w) continue;
      const bool b = w->blockSignals(true);
      w->setVisible(on);
      w->blockSignals(b);
    }
    a->blockSignals(self);
  }
}

void Action::setImmediate(bool on) {
  if (handedOver([this, on] { setImmediate(on); })) return;
  // Only the head of the chain is tested for its type; the walk does not test the proxies again.
  // The drag and list setters below work the same way.
  if (m_widgetType != list) return;
  for (Action* a : chain()) {
    // Stored in the action as well as set on the boxes, while isListImmediate reads it from a box.
    a->m_immediate = on;
    for (ListBox* l : a->bound<ListBox>()) l->setImmediate(on);
  }
}

void Action::setKeys(const QKeySequence& keys, Qt::ShortcutContext context) {
  if (handedOver([this, keys, context] { setKeys(keys, context); })) return;
  // Every action stores keys and context, but only drag boxes get the keys here; the context goes
  // to no widget.
  for (Action* a : chain()) {
    a->m_keys = keys;
    a->m_context = context;
    if (a->m_widgetType == drag)
      for (DragBox* d : a->bound<DragBox>()) d->setKeySequence(keys);
  }
}

// ---- drag, list and bit setters

void Action::dragSetSuffix(const QByteArray& text) {
  if (handedOver([this, text] { dragSetSuffix(text); })) return;
  if (m_widgetType != drag) return;
  for (Action* a : chain()) {
    a->touchWidgets();
    for (DragBox* d : a->bound<DragBox>()) d->setSuffix(QString::fromUtf8(text));
  }
}

void Action::dragSetRange(double lo, double hi) {
  if (handedOver([this, lo, hi] { dragSetRange(lo, hi); })) return;
  if (m_widgetType != drag) return;
  for (Action* a : chain()) {
    a->touchWidgets();
    for (DragBox* d : a->bound<DragBox>()) d->setRange(lo, hi);
  }
}

void Action::dragSetStepSize(double step) {
  if (handedOver([this, step] { dragSetStepSize(step); })) return;
  if (m_widgetType != drag) return;
  for (Action* a : chain()) {
    a->touchWidgets();
    for (DragBox* d : a->bound<DragBox>()) d->setStepSize(step);
  }
}

void Action::dragSetKeyStep(double step, bool multiplicative) {
  if (handedOver([this, step, multiplicative] { dragSetKeyStep(step, multiplicative); })) return;
  if (m_widgetType != drag) return;
  for (Action* a : chain()) {
    a->touchWidgets();
    for (DragBox* d : a->bound<DragBox>()) d->setKeyStep(step, multiplicative);
  }
}

// The boxes keep their signals on, so receivers may hear the change; dragSyncValue sets the same
// value in silence.
void Action::dragSetValue(double v) {
  if (handedOver([this, v] { dragSetValue(v); })) return;
  if (m_widgetType != drag) return;
  for (Action* a : chain()) {
    a->touchWidgets();
    for (DragBox* d : a->bound<DragBox>()) d->setValue(v);
  }
}

void Action::dragSyncValue(double v) {
  if (handedOver([this, v] { dragSyncValue(v); })) return;
  if (m_widgetType != drag) return;
  for (Action* a : chain()) {
    a->touchWidgets();
    for (DragBox* d : a->bound<DragBox>()) {
      // Only the box is blocked, not the action, so signals the action sends by itself still pass.
      const bool b = d->blockSignals(true);
      d->setValue(v);
      d->blockSignals(b);
    }
  }
}

void Action::listSetIndex(int i) {
  if (handedOver([this, i] { listSetIndex(i); })) return;
  if (m_widgetType != list) return;
  for (Action* a : chain()) {
    a->touchWidgets();
    for (ListBox* l : a->bound<ListBox>()) l->setCurrentIndex(i);
  }
}

void Action::listSyncIndex(int i) {
  if (handedOver([this, i] { listSyncIndex(i); })) return;
  if (m_widgetType != list) return;
  for (Action* a : chain()) {
    a->touchWidgets();
    // Leaves the silence to ListBox::syncIndex; nothing is blocked here.
    for (ListBox* l : a->bound<ListBox>()) l->syncIndex(i);
  }
}

void Action::multiCheckSet(ushort value, bool silent) {
  if (handedOver([this, value, silent] { multiCheckSet(value, silent); })) return;
  if (m_widgetType != multicheck) return;
  // Stays with this action's own widgets and does not walk the chain. The box itself handles
  // silent.
  touchWidgets();
  for (MultiCheck* m : bound<MultiCheck>()) m->setValue(value, silent);
}

// ---- numbers on widgets

void Action::setValueCondHere(double x, bool allowSignals) {
  touchWidgets();
  for (const QPointer<QWidget>& w : m_widgets) {
    if (!w) continue;
    switch (m_widgetType) {
      case drag:
        if (auto* d = qobject_cast<DragBox*>(w.data())) {
          // One variable serves both cases. With signals allowed it holds the current state, so
          // the final blockSignals changes nothing; otherwise blockSignals(true) returns the state
          // before and the last line brings it back.
          const bool b = allowSignals ? d->signalsBlocked() : d->blockSignals(true);
          d->setShownValue(x);
          // Takes the keyboard focus while signals may still be blocked, so the box's own signals
          // on gaining it are held back too. With several boxes bound, the last one asks for it
          // last.
          d->setFocus();
          d->blockSignals(b);
        }
        break;
      case list:
        if (auto* l = qobject_cast<ListBox*>(w.data())) {
          const bool b = allowSignals ? l->signalsBlocked() : l->blockSignals(true);
          // The cast cuts toward zero: 2.9 selects index 2, and -0.5 selects 0.
          l->setCurrentIndex(int(x));
          l->blockSignals(b);
        }
        break;
      case framednumber: {
        // Returns instead of going on, since the item belongs to the action and the other labels
        // would lack it as well.
        if (!m_legacyItem || !m_legacyItem->isValid()) return;  // the label keeps its text
        auto* l = qobject_cast<QLabel*>(w.data());
        if (!l) break;
        // The scaler turns the value into the unit shown: 0.0025 with a scaler of 1000 gives 2.5,
        // to which the unit is appended below. Mode 0 rounds it before the cast to int32_t.
        const double n = x * m_legacyItem->guiScaler();
        QByteArray t;
        switch (m_legacyItem->numberMode()) {
          case 0: t = Decode::integer(int32_t(RoundHalfAway(n)), 0); break;
          case 1: t = Decode::fixed(n, m_legacyItem->totalLength(), m_legacyItem->digits()); break;
          case 2: t = Decode::scientific(n, m_legacyItem->totalLength()); break;
          case 3: t = Decode::engineering(n, m_legacyItem->totalLength(), true); break;
          // An unlisted mode leaves t empty, so the label shows the unit alone.
          default: break;
        }
        const bool b = allowSignals ? l->signalsBlocked() : l->blockSignals(true);
        l->setText(LegacyTextToString(t) + LegacyTextToString(m_legacyItem->unit()));
        l->repaint();
        l->blockSignals(b);
        break;
      }
      default:
        // The type is the same for all widgets of the action, so the remaining ones need no visit.
        return;
    }
  }
}

void Action::setValueCond(double x, bool allowSignals) {
  if (handedOver([this, x, allowSignals] { setValueCond(x, allowSignals); })) return;
  for (Action* a : chain()) a->setValueCondHere(x, allowSignals);
}

// ---- queries

QByteArray Action::widgetText(int index) const {
  // Menus come before the test for bound widgets because their text lives in the QAction.
  if (m_widgetType == menu)
    return m_action ? StringToLegacyText(m_action->text()) : QByteArray("U N M A P P E D");
  if (m_widgets.isEmpty()) return QByteArray();
  switch (m_widgetType) {
    case label: case framednumber:
      if (auto* l = firstBound<QLabel>()) return StringToLegacyText(l->text());
      break;
    case edittext:
      if (auto* e = firstBound<QLineEdit>()) return StringToLegacyText(e->text());
      break;
    case list:
      // The index counts for lists only; a negative one gives an empty text. Elsewhere the first
      // bound widget answers whatever the index is.
      if (auto* l = firstBound<ListBox>(); l && index >= 0) return StringToLegacyText(l->itemText(index));
      break;
    case button: case switchButton: case radiobutton: case checkbox:
      if (auto* b = firstBound<QAbstractButton>()) return StringToLegacyText(b->text());
      break;
    case expansion:
      if (auto* g = firstBound<QGroupBox>()) return StringToLegacyText(g->title());
      break;
    case drag:
      if (auto* d = firstBound<DragBox>()) return StringToLegacyText(d->text());
      break;
    default:
      break;
  }
  return QByteArray();
}

QByteArray Action::listText(const QVariant& value) const {
  if (m_widgetType != list) return QByteArray();
  auto* l = firstBound<ListBox>();
  if (!l) return QByteArray();
  // Joins the box's current row with the given value: row 3 and value 17 give "3(17)". The cast to
  // ushort wraps, so -1 prints as 65535.
  return QByteArray::number(l->currentRow()) + '(' + QByteArray::number(ushort(value.toInt())) + ')';
}

// Without a box the result is 0, which a caller cannot tell from a real zero; listIndex and
// multiCheckValue do the same.
double Action::dragValue() const {
  auto* d = firstBound<DragBox>();
  return d ? d->value() : 0;
}

int Action::listIndex() const {
  auto* l = firstBound<ListBox>();
  return l ? l->currentRow() : 0;
}

ushort Action::multiCheckValue() const {
  auto* m = firstBound<MultiCheck>();
  return m ? m->value() : 0;
}

// Hexadecimal counts as integer because connectValueChange uses this to choose between the int and
// the double signal. Without a box the answer is false, hence double.
bool Action::isIntegerDrag() const {
  auto* d = firstBound<DragBox>();
  return d && (d->numberMode() == DragBox::Integer || d->numberMode() == DragBox::Hexadecimal);
}

// The first list box found answers for all; a destroyed widget casts to null and is passed over.
bool Action::isListImmediate() const {
  for (const QPointer<QWidget>& w : m_widgets)
    if (auto* l = qobject_cast<ListBox*>(w.data())) return l->isImmediate();
  return false;
}

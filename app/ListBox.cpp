/*
 * Drives a combo box whose choices leave through indexActivated, which turns an enabled index into
 * the index, text and toggle signals. setIndex, setItemText and setItemEnabled, when called off
 * the GUI thread, emit a signal queued back to the same slot, so the widget is changed on its own
 * thread. An event filter on the view tracks whether the popup is open. In immediate mode hovered
 * items are reported as previews, and closing the popup reports the current choice again if the
 * highlight had moved away from it.
 */
#include "app/ListBox.h"

#include <QtCore/QEvent>
#include <QtCore/QThread>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

namespace {
bool onGuiThread() {
  return QCoreApplication::instance() &&
         QThread::currentThread() == QCoreApplication::instance()->thread();
}
}  // namespace

ListBox::ListBox(QWidget* parent) : QComboBox(parent) {
  clear();
  connect(this, qOverload<int>(&QComboBox::activated), this, &ListBox::indexActivated);
  connect(this, qOverload<int>(&QComboBox::highlighted), this, &ListBox::indexHovered);
  // These three must stay queued: the slots emit the signals from a foreign thread, and a direct
  // connection would run the slot there again, emitting without end.
  connect(this, &ListBox::sigSetIndex, this, &ListBox::setIndex, Qt::QueuedConnection);
  connect(this, &ListBox::sigSetItemText, this, &ListBox::setItemText, Qt::QueuedConnection);
  connect(this, &ListBox::sigSetItemEnabled, this, &ListBox::setItemEnabled, Qt::QueuedConnection);
  view()->installEventFilter(this);
}

void ListBox::addItem(const QString& text, bool enabled) {
  if (text == QLatin1String("-")) {
    addSeparator();
    return;
  }
  QComboBox::addItem(text);
  if (!enabled) {
    const int i = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (QStandardItem* it = item(i)) it->setEnabled(false);
  }
}

void ListBox::addItems(const QStringList& texts, bool enabled) {
  for (const QString& t : texts) addItem(t, enabled);
}

void ListBox::addSeparator() { insertSeparator(count()); }

// Null for a list on any model but a QStandardItemModel, so setItemEnabled leaves the rows of such
// a list as they are.
QStandardItem* ListBox::item(int index) const {
  auto* m = qobject_cast<QStandardItemModel*>(model());
  if (!m || index < 0 || index >= count()) return nullptr;
  return m->itemFromIndex(m->index(index, modelColumn(), rootModelIndex()));
}

// Asked of the model itself: a list may show a tree model's rows (the
// protocols of the pool, the methods of a file), whose rows are no
// QStandardItem and are as choosable as plain entries.
bool ListBox::isItemEnabled(int index) const {
  const QAbstractItemModel* m = model();
  if (!m || index < 0 || index >= count()) return false;
  return m->index(index, modelColumn(), rootModelIndex()).flags().testFlag(Qt::ItemIsEnabled);
}

int ListBox::firstEnabledFrom(int index) const {
  for (int i = std::max(index, 0); i < count(); ++i)
    if (isItemEnabled(i)) return i;
  return -1;
}

int ListBox::currentRow() const {
  // During previews the highlighted row counts, not the choice made before the list was opened.
  if (m_immediate && m_popupOpen) return view()->currentIndex().row();
  return currentIndex();
}

void ListBox::setCurrentIndex(int index) { setIndex(index, false); }

void ListBox::setIndex(int index, bool silent) {
  // -1 is allowed and clears the choice. The range is tested again when a queued call arrives,
  // since the list may have changed by then.
  if (index < -1 || index >= count()) return;
  if (!onGuiThread()) {
    emit sigSetIndex(index, silent);
    return;
  }
  QComboBox::setCurrentIndex(index);
  // The base setter does not emit activated, so a change that is to be reported calls
  // indexActivated itself.
  if (!silent) indexActivated(index);
}

void ListBox::setItemEnabled(bool enabled, int index) {
  if (!onGuiThread()) {
    emit sigSetItemEnabled(enabled, index);
    return;
  }
  QStandardItem* it = item(index);
  // Separators are not selectable, so this test keeps one from being enabled and then chosen like
  // an entry.
  if (it && it->isSelectable()) it->setEnabled(enabled);
}

void ListBox::setItemEnabledByText(bool enabled, const QString& text) {
  const int i = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (i >= 0) setItemEnabled(enabled, i);
}

void ListBox::setItemText(int index, const QString& text) {
  if (!onGuiThread()) {
    emit sigSetItemText(index, text);
    return;
  }
  QComboBox::setItemText(index, text);
}

void ListBox::indexActivated(int index) {
  if (!isItemEnabled(index)) return;
  emit sigIndexChanged(index);
  emit sigTextChanged(itemText(index));
  emit sigToggled();
}

void ListBox::indexHovered(int index) {
  // A row is reported once while the pointer stays on it; eventFilter resets m_lastHovered at each
  // opening, so the same row can be reported again then.
  if (!isItemEnabled(index) || index == m_lastHovered) return;
  m_lastHovered = index;
  if (m_immediate) {
    emit sigHover(index);
    emit sigTextHover(itemText(index));
  }
}

// Moves the choice by the key's place in the sequence: with two keys the first goes back and the
// second forward, with four they mean first, previous, next and last. False means the key is not
// in the sequence or its step is zero; true means the key was taken, even if the choice could not
// move.
bool ListBox::stepByKey(const QKeySequence& keys, int key) {
  const int n = std::min(keys.count(), 4);
  int position = -1;
  for (int i = 0; i < n; ++i)
    if (keys[uint(i)] == key) position = i;
  // An empty sequence leaves here too, so the table is not indexed with n - 1 at -1.
  if (position < 0) return false;
  const int current = currentIndex();
  const int last = count() - 1;
  enum { Next, Previous, First, Last };
  static const int table[4][4] = {{Next, Next, Next, Next},
                                  {Previous, Next, Next, Next},
                                  {Previous, Next, Last, Last},
                                  {First, Previous, Next, Last}};
  int step = 0;
  switch (table[n - 1][position]) {
    case Next: step = 1; break;
    case Previous: step = -1; break;
    case First: step = -current; break;
    case Last: step = last - current; break;
  }
  if (step == 0) return false;
  int target = current + step;
  // A disabled neighbour, such as a separator, is jumped: from row 2 with row 3 disabled the
  // target becomes 4. At the end of the list, say row 5, the doubled step gives 7, which the next
  // check turns away.
  if (target < 0 || target > last || !isItemEnabled(target)) target = current + 2 * step;
  if (target < -1 || target > last) return true;
  if (onGuiThread()) {
    QComboBox::setCurrentIndex(target);
    indexActivated(target);
  } else {
    emit sigSetIndex(target, false);
  }
  return true;
}

QList<QWidget*> ListBox::widgets() const {
  QList<QWidget*> list;
  if (lineEdit()) list << lineEdit();
  list << view() << const_cast<ListBox*>(this);
  return list;
}

bool ListBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view()) {
    if (event->type() == QEvent::Show) {
      m_popupOpen = true;
      m_lastHovered = -1;
    } else if (event->type() == QEvent::Hide) {
      m_popupOpen = false;
      // The owner followed the previews: bring it back to the actual choice.
      if (m_immediate && view()->currentIndex().row() != currentIndex())
        indexActivated(currentIndex());
    }
  }
  return QComboBox::eventFilter(watched, event);
}

void ListBox::showText(const QString& text)
{
    const int index = findText(text);
    // The placeholder shows only while no item is current, so a match empties it. The base setter
    // below reports no choice.
    setPlaceholderText(index < 0 ? text : QString());
    QComboBox::setCurrentIndex(index);
}

#pragma once
// The program's drop-down list: separators, disabled entries, choices
// reported by index and text, hover previews while the list is open, and
// setters that the core thread may call.
#include <QtGui/QKeySequence>
#include <QtWidgets/QComboBox>

class QStandardItem;

class ListBox : public QComboBox {
  Q_OBJECT
 public:
  explicit ListBox(QWidget* parent = nullptr);

  void addItem(const QString& text, bool enabled = true);
  void addItems(const QStringList& texts, bool enabled = true);
  void addSeparator();
  QStandardItem* item(int index) const;
  bool isItemEnabled(int index) const;
  int firstEnabledFrom(int index) const;
  int currentRow() const;
  void syncIndex(int index) { setIndex(index, true); }
  void setItemEnabledByText(bool enabled, const QString& text);
  // Makes the item with that text current; without one, no item is current and the box shows
  // the text itself greyed, so that a name the list lacks is not shown as another item.
  void showText(const QString& text);
  bool stepByKey(const QKeySequence& keys, int key);
  QList<QWidget*> widgets() const;

  int lowestIndex() const { return m_lowestIndex; }
  bool isImmediate() const { return m_immediate; }
  void setImmediate(bool on) { m_immediate = on; }
  bool isPopupOpen() const { return m_popupOpen; }

 signals:
  void sigIndexChanged(int index);
  void sigTextChanged(const QString& text);
  void sigHover(int index);
  void sigTextHover(const QString& text);
  void sigToggled();
  void sigSetIndex(int index, bool silent);
  void sigSetItemText(int index, const QString& text);
  void sigSetItemEnabled(bool enabled, int index);

 public slots:
  void setCurrentIndex(int index);
  void setItemText(int index, const QString& text);
  void setItemEnabled(bool enabled, int index);
  void indexActivated(int index);
  void indexHovered(int index);
  void setIndex(int index, bool silent);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int m_lowestIndex = -1;
  int m_lastHovered = -1;
  bool m_popupOpen = false;
  bool m_immediate = false;
};

#pragma once
// The looks and editing rules of the protocol editor's views: step rows coloured by the
// kind of their line, the drop marker of the two drop targets, and in-place editing of
// protocol names that refuses a name the pool already holds.
#include <QtGui/QColor>
#include <QtWidgets/QItemDelegate>
#include <QtWidgets/QProxyStyle>

class QLineEdit;
class QListView;
class QAbstractItemModel;

class HighlightedEventDelegate : public QItemDelegate {
  Q_OBJECT
 public:
  using QItemDelegate::QItemDelegate;
  // Background and text colour of a row by its line; false when the base delegate paints
  // the row.
  static bool rowColours(const QString& text, bool selected, const QPalette& palette,
                         QPalette::ColorGroup group, QColor* background, QColor* foreground);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class DropIndicatorStyle : public QProxyStyle {
  Q_OBJECT
 public:
  using QProxyStyle::QProxyStyle;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

class ProtocolNameDelegate : public QItemDelegate {
  Q_OBJECT
 public:
  explicit ProtocolNameDelegate(QListView* view);
  ~ProtocolNameDelegate() override;

  bool eventFilter(QObject* object, QEvent* event) override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void destroyEditor(QWidget*, const QModelIndex&) const override {}
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

  bool isUnique() const { return m_unique; }
  QLineEdit* lineEdit() const { return m_edit; }

 public slots:
  void validate(const QString& text);
  void initUnique();

 private:
  bool acceptable(const QString& text) const;

  QListView* m_view;
  QAbstractItemModel* m_model;
  QLineEdit* m_edit;
  bool m_unique = true;
};

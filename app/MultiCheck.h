#pragma once
// A strip of up to 16 check boxes that edits a 16-bit set of bits and
// reports it as a number. Bit texts are written and read with the highest
// bit first: the last character is bit 0.
#include <QtCore/QBitArray>
#include <QtCore/QList>
#include <QtWidgets/QWidget>

class QCheckBox;
class QHBoxLayout;

class MultiCheck : public QWidget {
  Q_OBJECT
  Q_PROPERTY(ushort value READ value WRITE setValueNotify)
 public:
  explicit MultiCheck(QWidget* parent = nullptr);

  // 0..16; a larger count is cut to 16 and a negative one refused, and the
  // count in force is written back.
  void setBitCount(int& n);
  int bitCount() const { return m_bitCount; }
  ushort mask() const { return m_mask; }
  void setTooltipOffset(int k);
  void setAllEnabled(bool enabled);
  void setValue(ushort value, bool silent);
  void setValueNotify(ushort value) { setValue(value, false); }
  ushort value() const { return m_value; }
  QByteArray bitsText() const;
  ushort valueFromBitsText(const QByteArray& text) const;
  QList<QCheckBox*> widgets() const { return m_boxes; }

 signals:
  void sigBitChanged(int bit);
  void sigStateChanged();
  void sigValueChanged(ushort value);

 public slots:
  void clear();
  void boxClicked();

 private:
  void recompute();

  QList<QCheckBox*> m_boxes;
  QHBoxLayout* m_layout = nullptr;
  ushort m_value = 0;
  ushort m_mask = 0xFFFF;
  qint16 m_bitCount = 16;
  int m_tooltipOffset = 0;
  QBitArray m_bits;
};

/*
 * Shows a number as a row of check boxes, one for each bit, and turns clicks back into the number.
 * All sixteen boxes exist from the start, and the bit count only decides which are visible and
 * counted. Clicks and setValue both write m_bits first and let recompute derive m_value from it,
 * then send the signals.
 */
#include "app/MultiCheck.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>

#include "base/ScalarMath.h"

MultiCheck::MultiCheck(QWidget* parent) : QWidget(parent), m_bits(16) {
  m_layout = new QHBoxLayout(this);
  m_layout->setContentsMargins(0, 0, 6, 0);
  m_layout->setSpacing(2);
  for (int i = 0; i < 16; ++i) {
    auto* box = new QCheckBox(this);
    box->setMaximumSize(18, 18);
    box->setFocusPolicy(Qt::NoFocus);
    box->setToolTip(QString::number(i));
    // Qt emits released for a user's click but not for setChecked, so setValue and clear do not
    // come back through boxClicked.
    connect(box, &QAbstractButton::released, this, &MultiCheck::boxClicked);
    m_boxes << box;
    m_layout->addWidget(box);
  }
  m_layout->addStretch();
}

void MultiCheck::setBitCount(int& n) {
  if (n < 0) {
    n = m_bitCount;
    return;
  }
  if (n > 16) n = 16;
  m_bitCount = qint16(n);
  // The largest value n bits can hold: 4 bits give 15.
  m_mask = ushort(PowInt(2, n) - 1);
  for (int i = 0; i < 16; ++i) m_boxes[i]->setVisible(i < n);
  m_bits.resize(n);
}

void MultiCheck::setTooltipOffset(int k) {
  m_tooltipOffset = k;
  for (int i = 0; i < 16; ++i) m_boxes[i]->setToolTip(QString::number(i + k));
}

void MultiCheck::setAllEnabled(bool enabled) {
  for (QCheckBox* box : m_boxes) box->setEnabled(enabled);
}

void MultiCheck::recompute() {
  uint v = 0;
  for (int i = 0; i < m_bitCount; ++i)
    if (m_bits.testBit(i)) v |= 1u << i;
  m_value = ushort(v);
}

void MultiCheck::setValue(ushort value, bool silent) {
  if (value == m_value) return;
  const ushort old = m_value;
  m_bits.fill(false);
  // A value too large is cut to the mask, not reduced to its low bits: with 4 bits, 20 becomes 15
  // and checks all four boxes.
  const ushort v = std::min(value, m_mask);
  for (int i = 0; i < m_bitCount; ++i) {
    m_bits.setBit(i, (v >> i) & 1u);
    m_boxes[i]->setChecked(m_bits.testBit(i));
  }
  recompute();
  if (silent) return;
  // Going from 5 to 6 changes bits 0 and 1, so two bit signals come before the single value
  // signal.
  for (int i = 0; i < 16; ++i)
    if (((old ^ m_value) >> i) & 1u) emit sigBitChanged(i);
  emit sigValueChanged(m_value);
}

// Sends no signals, unlike setValue with silent off.
void MultiCheck::clear() {
  for (QCheckBox* box : m_boxes) box->setChecked(false);
  m_bits.fill(false);
  m_value = 0;
}

void MultiCheck::boxClicked() {
  const int a = m_boxes.indexOf(qobject_cast<QCheckBox*>(sender()));
  if (a < 0) return;
  const ushort old = m_value;
  if (a < m_bits.size()) m_bits.setBit(a, m_boxes[a]->isChecked());
  recompute();
  // A release that did not change the box's state is not reported.
  if (m_value == old) return;
  emit sigBitChanged(a);
  emit sigStateChanged();
  emit sigValueChanged(m_value);
}

QByteArray MultiCheck::bitsText() const {
  QByteArray t(m_bitCount, '0');
  // With 4 bits, the value 6 is written as "0110".
  for (int i = 0; i < m_bitCount; ++i)
    if ((m_value >> i) & 1u) t[m_bitCount - 1 - i] = '1';
  return t;
}

ushort MultiCheck::valueFromBitsText(const QByteArray& text) const {
  // A text of the wrong length gives 0xFFFF; within a text, any character but '1' reads as 0.
  if (text.size() != m_bitCount) return 0xFFFF;
  uint v = 0;
  for (int i = 0; i < m_bitCount; ++i)
    if (text[m_bitCount - 1 - i] == '1') v |= 1u << i;
  return ushort(v);
}

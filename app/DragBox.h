#pragma once
// The program's numeric entry field: a spin box without buttons that shows a
// value in user units times a GUI factor, in one of five number formats with
// a unit suffix; typed, stepped by bound keys and the wheel, or dragged with
// the right mouse button.
#include <QtGui/QKeySequence>
#include <QtWidgets/QDoubleSpinBox>

class DragEdit;

class DragBox : public QDoubleSpinBox {
  Q_OBJECT
  Q_PROPERTY(int myDigits READ myDigits WRITE setMyDigits)
 public:
  enum NumberMode : quint8 { Integer = 0, Fixed = 1, Scientific = 2, Engineering = 3, Hexadecimal = 4 };
  Q_ENUM(NumberMode)
  enum ZeroType : quint8 { None = 0, Off = 1, Dashes = 2 };
  Q_ENUM(ZeroType)

  explicit DragBox(QWidget* parent = nullptr);
  ~DragBox() override;

  void setRange(double minimum, double maximum);
  void setGuiFactor(double factor);
  double guiFactor() const { return m_scale; }
  void setStepSize(double step);
  double stepSize() const { return m_step; }
  double baseStep() const { return m_baseStep; }
  void setSuffix(const QString& text);
  // Value in user units; the box shows value x GUI factor.
  void setValue(double value);
  void syncValue(double value);
  double value() const { return m_value; }
  // Sets the shown number directly; the value follows from it.
  void setShownValue(double shown);
  void setKeyStep(double step, bool multiplicative);
  double keyStep() const { return m_keyStep; }
  bool isMultiplicativeKeys() const { return m_multiplicative; }
  void setKeySequence(const QKeySequence& keys) { m_keys = keys; }
  QKeySequence keySequence() const { return m_keys; }
  bool stepByKey(int key);
  QList<QWidget*> widgets() const;

  NumberMode numberMode() const { return m_mode; }
  void setNumberMode(NumberMode mode) { m_mode = mode; }
  int fieldWidth() const { return m_fieldWidth; }
  int myDigits() const { return m_digits; }
  void setMyDigits(int digits) { m_digits = digits; }
  DragEdit* dragEdit() const { return m_edit; }

  QString textFromValue(double shown) const override;
  double valueFromText(const QString& text) const override;
  QValidator::State validate(QString& input, int& pos) const override;
  // Clamps a number outside the range to its end and says so; a text that is no number is
  // refused with a word.
  void fixup(QString& input) const override;

 signals:
  void sigIValueChanged(int value);
  void sigRValueChanged(double value);
  void sigValueChanged();
  void sigInDrag(bool in);
  void sigSetDragFields(const QString& suffix, DragBox::NumberMode mode, int width, int digits,
                        double step, double minimum, double maximum, double scale,
                        DragBox::ZeroType zMode);

 public slots:
  void setDragFields(const QString& suffix, DragBox::NumberMode mode, int width, int digits,
                     double step, double minimum, double maximum, double scale,
                     DragBox::ZeroType zMode);
  void setDragFields(const QString& suffix, DragBox::NumberMode mode, int width, int digits,
                     double step, double minimum, double maximum, double scale);
  void setDragFields(const QString& suffix, DragBox::NumberMode mode, int width, int digits,
                     double step, double minimum, double maximum);
  void doStep(int pixels);
  void doReset();
  void emitValue();
  void notifyChanged(double shown);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  // The text without the unit; `baseUnit` tells whether it ended in the unit without its
  // prefix ("5000 Hz" in a field shown in kHz).
  QString cleanText(const QString& text, bool* baseUnit = nullptr) const;
  bool readText(const QString& text, double* shown) const;
  bool outOfRange(double shown) const;
  QValidator::State rangeState(const QString& input) const;
  void applyShown(double shown);

  int m_lastDirection = 0;
  int m_fieldWidth = 9;
  int m_digits = 6;
  NumberMode m_mode = Engineering;
  double m_value = 0;
  double m_scale = 1.0;
  double m_step = 1.0;
  double m_baseStep = 1.0;
  double m_keyStep = 1.0;
  bool m_multiplicative = false;
  bool m_forceEmit = false;
  DragEdit* m_edit = nullptr;
  QKeySequence m_keys;
};

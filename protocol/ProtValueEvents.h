#pragma once
// The value steps: Set Value ("Value:") computes a Value register or a user value from a
// number, a control, an amplifier parameter, another Value, an analysis result, an equation,
// a typed number or the batch link, and can pass the result on to a control; Write Icon
// Value ("WriteValue:") writes a control's text or value to the notebook or a message box;
// Show Dialog ("ShowDialog:", older "Switch:") shows or hides a program window.
#include "protocol/ProtEvent.h"

class Action;
class QWidget;

// Where a stored value becomes visible: the I/O control window's value register and user
// value displays. Kept as a table so that a run can be watched without the window.
struct ProtValueDisplay {
  void (*showValueRegister)(int index) = nullptr;  // 0-based register
  void (*showUserValues)() = nullptr;
};
ProtValueDisplay& ProtValueDisplays();

class ProtSetValue : public ProtEvent {
  Q_OBJECT
 public:
  ProtSetValue(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtSetValue(*this); }
  void unbindPanel() override;
  bool execute() override;
  void fillPanel() override;
  void parse(const QByteArray& text) override;
  void render() override;
  void showPanel() override;
  void bindPanel() override;

  QByteArray valueTarget = "valueTarget";
  QByteArray valueOperation1 = "valueOperation1";
  QByteArray valueSourceNumber = "valueSourceNumber";
  QByteArray valueSourceItem = "valueSourceItem";
  QByteArray valueSourceParam = "valueSourceParam";
  QByteArray valueSourceValue = "valueSourceValue";
  QByteArray valueSourceAnal = "valueSourceAnal";
  QByteArray valueSourceEq = "valueSourceEq";
  QByteArray valueSourceInput = "valueSourceInput";
  QByteArray valueOperation2 = "valueOperation2";
  QByteArray valueItem = "valueItem";

  // The limit of an equation in bytes; a longer one is refused, not cut.
  static constexpr int kEquationLimit = 99;

 public slots:
  void stackToParam_valueTarget(const QString& text);
  void stackToParam_valueOperation1(int index);
  void stackToParam_valueSourceNumber(double value);
  void stackToParam_valueSourceItem(const QString& text);
  void stackToParam_valueSourceParam(const QString& text);
  void stackToParam_valueSourceValue(const QString& text);
  void stackToParam_valueSourceAnal(const QString& text);
  void stackToParam_valueSourceEq(const QString& text);
  void stackToParam_valueSourceInput(const QString& text);
  void stackToParam_valueOperation2(int index);
  void stackToParam_valueItem(const QString& text);
  void editEquation();
  void equationResult();

 protected:
  ProtSetValue(const ProtSetValue& other);
  // Reads a quoted item from token `first` on; `last` gets the last token used. False when
  // the quotes do not close.
  bool readItem(const QList<QByteArray>& tokens, int first, const QByteArray& firstText, QByteArray* item,
                int* last) const;
  QByteArray itemText(const QByteArray& name) const;
  int numberDigits() const;
  void showSources(int code);
  bool readIcon(const QByteArray& name, double* value) const;
  bool copyToItem(double value) const;
  void connectResult();
};

class ProtWriteValue : public ProtEvent {
  Q_OBJECT
 public:
  ProtWriteValue(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtWriteValue(*this); }
  void unbindPanel() override;
  bool execute() override;
  void fillPanel() override;
  void parse(const QByteArray& text) override;
  void render() override;
  void showPanel() override;
  void bindPanel() override;

  QByteArray writeIconTitle = "writeIconTitle";
  QByteArray writeIconID = "writeIconID";
  QByteArray writeIconText = "writeIconText";
  QByteArray writeIconValue = "writeIconValue";
  QByteArray writeIconNotebook = "writeIconNotebook";
  QByteArray writeIconLF = "writeIconLF";
  QByteArray writeIconAlert = "writeIconAlert";
  QByteArray writeIconBatch = "writeIconBatch";

 public slots:
  void stackToParam_writeIconTitle(const QString& text);
  void stackToParam_writeIconID(const QString& text);
  void stackToParam_writeIconText(bool on);
  void stackToParam_writeIconValue(bool on);
  void stackToParam_writeIconNotebook(bool on);
  void stackToParam_writeIconLF(bool on);
  void stackToParam_writeIconAlert(bool on);
  void stackToParam_writeIconBatch(bool on);

 protected:
  ProtWriteValue(const ProtWriteValue& other) : ProtEvent(other) {}
  QList<QWidget*> panelWidgets() const;
};

class ProtShowDialog : public ProtEvent {
  Q_OBJECT
 public:
  ProtShowDialog(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtShowDialog(*this); }
  void unbindPanel() override;
  bool execute() override;
  void fillPanel() override;
  void parse(const QByteArray& text) override;
  void render() override;
  void showPanel() override;
  void bindPanel() override;

  QByteArray showDialogList = "showDialogList";
  QByteArray showDialogShow = "showDialogShow";

 signals:
  void sigShowDialog();

 public slots:
  void stackToParam_showDialogList(const QString& text);
  void stackToParam_showDialogShow(bool on);

 protected:
  ProtShowDialog(const ProtShowDialog& other);
  // The run on the core thread comes back on the thread that owns the step.
  void connectSelf();
  static bool windowAvailable(const QString& name);
};

// The Set Value, Write Icon Value and Show Dialog steps of a line; null for other kinds.
ProtEvent* MakeValueEvent(ProtEventType type, const QByteArray& line, QObject* parent);

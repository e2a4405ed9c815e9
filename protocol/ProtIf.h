#pragma once
// The condition steps IF and ELSIF: their line grammar in both directions, their page of
// the editor form and the evaluation that decides which branch a running protocol takes.
// The names of the quantities a condition reads (inputs, amplifier parameters, analysis
// results, Values) and the number form inside a line are shared with the Set Value step.
#include "protocol/ProtEvent.h"

#include <QtCore/QList>

class DragBox;
class ListBox;

// The 26 amplifier and recording parameters, in the order of the panel list; the position
// is the kind of the monitor value that a condition reads.
const QList<QByteArray>& ProtParameterNames();
// True when the whole token is a number of a protocol line: digits with an optional point
// and fraction, an optional minus, then at most one blank and one prefix letter.
bool ProtIsLineNumber(const QByteArray& token, double* value = nullptr);
// A number as a protocol line writes it: engineering notation with the given digit count,
// the prefix letter directly after the digits.
QByteArray ProtLineNumber(double value, int digits);
// True when the number written with the given digit count reads back as itself, to the
// digits the line keeps: the prefix letters reach from atto to peta.
bool ProtLineNumberKept(double value, int digits);

class ProtIf : public ProtEvent {
  Q_OBJECT
 public:
  ProtIf(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtIf(*this); }
  void unbindPanel() override;
  bool execute() override;
  void fillPanel() override;
  void parse(const QByteArray& text) override;
  void render() override;
  void showPanel() override;
  void bindPanel() override;

  static void fillItemList(ListBox* list, const QString& source, const QString& current);
  void fillOperatorList(const QString& leftSource);
  // The line split at its double quotes, empty and blank parts dropped.
  static QList<QByteArray> splitQuoted(const QByteArray& line);

  // Panel adaptations: the widgets a source or operator needs are shown, the others hidden.
  void leftSourceChanged();
  void rightSourceChanged();
  void operatorChanged();
  void panelToParams();
  // True (and a notebook line) while gap-free acquisition runs; inputs are not read then.
  static bool gapFreeBlocked();

  QByteArray ifCondLeftSource = "ifCondLeftSource";
  QByteArray ifCondRightSource = "ifCondRightSource";
  QByteArray ifLineInput = "ifLineInput";
  QByteArray ifOperator = "ifOperator";
  QByteArray ifCondLeft = "ifCondLeft";
  QByteArray ifCondRight = "ifCondRight";
  QByteArray ifIconEdit = "ifIconEdit";
  QByteArray ifBreakEdit = "ifBreakEdit";
  QByteArray ifContEdit = "ifContEdit";
  QByteArray ifTolerance = "ifTolerance";
  QByteArray ifNumber = "ifNumber";

 public slots:
  void stackToParam_ifCondLeftSource(const QString& text);
  void stackToParam_ifCondRightSource(const QString& text);
  void stackToParam_ifOperator(const QString& text);
  void stackToParam_ifCondLeft(const QString& text);
  void stackToParam_ifCondRight(const QString& text);
  void stackToParam_ifLineInput(const QKeySequence& key);
  void stackToParam_ifIconEdit(const QString& text);
  void stackToParam_ifBreakEdit(const QString& text);
  void stackToParam_ifContEdit(const QString& text);
  void stackToParam_ifTolerance(double value);
  void stackToParam_ifNumber(double value);
  // An If takes its ElseIf and Else rows along: a chain is switched on and off whole.
  void stackToParam_skip(bool on);

 protected:
  ProtIf(const ProtIf& other) : ProtEvent(other) {}
  // The condition text written after "IF: " or "ELSIF: ".
  QByteArray condition();
  int numberDigits() const;
  // One operand; false when it cannot be read. direct is set for sources that answer alone.
  bool readOperand(const QByteArray& source, const QByteArray& item, bool left, double* value,
                   int* direct);
  bool loopCount(bool sweepsOnly, double* value, bool* lastSweep);
  // A number the line cannot give back is refused with the range message; true then.
  bool numberRefused(DragBox* box, const QByteArray& name, double value);
  // Runs one panel adaptation with the slots quiet, then copies the page into the step.
  template <typename F>
  void adaptPanel(F adapt);
  QList<QWidget*> pageWidgets() const;

  bool m_adapting = false;
};

class ProtElseIf : public ProtIf {
  Q_OBJECT
 public:
  ProtElseIf(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtElseIf(*this); }
  void render() override;

 protected:
  ProtElseIf(const ProtElseIf& other) : ProtIf(other) {}
};

#pragma once
// The steps that steer a running protocol: the Repeat and Repeat Sweeps loops, Break,
// Goto and its mark, Else, and Chain. They read and write their lines and edit their
// parameters; the jumps themselves are the executor's (ProtEditor), which reads the run
// state kept here.
#include "protocol/ProtSimpleEvents.h"

#include <QtCore/QElapsedTimer>

#include <memory>

class QLineEdit;

// Milliseconds of a period or wait given in seconds: NaN and negative values count as 0,
// and values beyond the range of a 32-bit millisecond count are clamped to it.
qint64 ProtDurationMs(double seconds);
// The number format of periods and waits in protocol lines: 6 significant digits, the
// shorter of plain and exponent notation.
QByteArray ProtSeconds(double seconds);
// Reads "500ms", "2ks", "1.5s" or a bare "3" as seconds; false when no number reads.
bool ProtParseSeconds(QByteArray text, double* seconds);

// The step of a line of the given kind, each kind by its own class; null for evNone.
ProtEvent* MakeFlowEvent(ProtEventType type, const QByteArray& line, QObject* parent);

class ProtRepeat : public ProtEvent {
  Q_OBJECT
 public:
  ProtRepeat(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtRepeat(*this); }
  void unbindPanel() override;
  bool execute() override;
  void fillPanel() override;
  void parse(const QByteArray& text) override;
  void render() override;
  void showPanel() override;
  void bindPanel() override;

  int mode() const { return params.value(repeatMode).toInt(); }

  int repeatCounter = 0;
  std::unique_ptr<QElapsedTimer> loopTimer;
  bool durationPending = false;

  QByteArray repeatMode = "repeatMode";
  QByteArray repeatCount = "repeatCount";
  QByteArray repeatDuration = "repeatDuration";
  QByteArray repeatIncrement = "repeatIncrement";

 public slots:
  void stackToParam_repeatMode(int value);
  void stackToParam_repeatCount(int value);
  void stackToParam_repeatDuration(double value);
  void stackToParam_repeatIncrement(double value);

 protected:
  explicit ProtRepeat(QObject* parent);
  ProtRepeat(const ProtRepeat& other);
  // True while the current pass has not lasted the given minimum duration.
  bool passStillRunning(const QByteArray& durationName) const;
};

class ProtRepeatSweeps : public ProtRepeat {
  Q_OBJECT
 public:
  ProtRepeatSweeps(const QByteArray& line, ProtEvent* step, QObject* parent);
  ProtEvent* clone() const override { return new ProtRepeatSweeps(*this); }
  void unbindPanel() override;
  bool execute() override;
  void fillPanel() override;
  void parse(const QByteArray& text) override;
  void render() override;
  void showPanel() override;
  void bindPanel() override;

  // The acquire-each-sweep step of the loop's body; the loop runs only with one.
  QPointer<ProtEvent> childEvent;

  QByteArray repeatSweepDuration = "repeatSweepDuration";
  QByteArray repeatSweepIncrement = "repeatSweepIncrement";

 public slots:
  void stackToParam_repeatSwpDuration(double value);
  void stackToParam_repeatSwpIncrement(double value);

 protected:
  ProtRepeatSweeps(const ProtRepeatSweeps& other)
      : ProtRepeat(other), childEvent(other.childEvent) {}
};

class ProtBreak : public ProtEvent {
  Q_OBJECT
 public:
  ProtBreak(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtBreak(*this); }
  void unbindPanel() override;
  bool execute() override;
  void fillPanel() override;
  void parse(const QByteArray& text) override;
  void render() override;
  void showPanel() override;
  void bindPanel() override;

  int breakType() const { return params.value(breakTypeName).toInt(); }

  QByteArray breakTypeName = "breakType";

 public slots:
  void stackToParam_breakType(int value);

 protected:
  ProtBreak(const ProtBreak& other) : ProtEvent(other) {}
};

// Else, Goto and Goto Mark run alike: true unless skipped, and the executor makes the
// jump. Else's line is its keyword alone; the rest of a line read is dropped.
class ProtElse : public ProtEvent {
  Q_OBJECT
 public:
  ProtElse(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtElse(*this); }
  void unbindPanel() override { unbindSkip(); }
  bool execute() override { return !skipped; }
  void parse(const QByteArray&) override {}
  void render() override { line = skipped ? "#ELSE" : "ELSE"; }
  void showPanel() override;
  void bindPanel() override { bindSkip(); }

 protected:
  ProtElse(const ProtElse& other) : ProtEvent(other) {}
};

// Goto and Goto Mark: a label under their own parameter name, one grammar for both.
class ProtLabelEvent : public ProtEvent {
  Q_OBJECT
 public:
  bool execute() override { return !skipped; }
  void fillPanel() override;
  void parse(const QByteArray& text) override;
  void render() override;
  void unbindPanel() override;
  void bindPanel() override;

  QByteArray labelName;
  // The label was read between double quotes and is written so again.
  bool quoted = false;

 public slots:
  void stackToParam_label(const QString& text);

 protected:
  ProtLabelEvent(const QByteArray& line, QObject* parent, ProtEventType code, const char* name,
                 const char* keyword, const char* param);
  ProtLabelEvent(const ProtLabelEvent& other)
      : ProtEvent(other), labelName(other.labelName), quoted(other.quoted), m_keyword(other.m_keyword) {}
  QLineEdit* edit() const;

 private:
  const char* m_keyword;
};

class ProtGoto : public ProtLabelEvent {
  Q_OBJECT
 public:
  ProtGoto(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtGoto(*this); }
  void showPanel() override;

 protected:
  ProtGoto(const ProtGoto& other) : ProtLabelEvent(other) {}
};

class ProtGotoMark : public ProtLabelEvent {
  Q_OBJECT
 public:
  ProtGotoMark(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtGotoMark(*this); }
  void showPanel() override;

 protected:
  ProtGotoMark(const ProtGotoMark& other) : ProtLabelEvent(other) {}
};

class ProtChain : public ProtEvent {
  Q_OBJECT
 public:
  ProtChain(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtChain(*this); }
  void unbindPanel() override;
  bool execute() override;
  void fillPanel() override;
  void parse(const QByteArray& text) override;
  void render() override;
  void showPanel() override;
  void bindPanel() override;

  bool returnsAfter() const { return params.value(chainReturnBox).toBool(); }
  bool isUndefined() const { return params.value(chainProtocolSelection).toByteArray() == "Undefined"; }
  void clearOpen() { chainOpen = false; }

  bool chainOpen = false;

  QByteArray chainProtocolSelection = "chainProtocolSelection";
  QByteArray chainReturnBox = "chainReturnBox";

 public slots:
  void openProtocol();
  void stackToParam_chainProtocolSelection(const QString& name);
  void stackToParam_chainReturnBox(bool on);

 protected:
  ProtChain(const ProtChain& other) : ProtEvent(other), chainOpen(other.chainOpen) {}
};

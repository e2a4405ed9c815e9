#pragma once
// The output steps: Set DA Output ("SetDAC:") sets one DA channel to a voltage through the
// channel's scaling, Set Digital Output ("SetOneDig:") sets one digital line, and Set
// Digital Output (Word) ("SetAllDig:") writes all sixteen lines at once.
#include "protocol/ProtEvent.h"

class ProtSetDac : public ProtEvent {
  Q_OBJECT
 public:
  ProtSetDac(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtSetDac(*this); }
  void unbindPanel() override;
  bool execute() override;
  void fillPanel() override;
  void parse(const QByteArray& text) override;
  void render() override;
  void showPanel() override;
  void bindPanel() override;

  QByteArray setDAC = "setDAC";
  QByteArray setDAVoltage = "setDAVoltage";

 public slots:
  void stackToParam_setDAC(const QString& text);
  void stackToParam_setDAVoltage(double value);

 protected:
  ProtSetDac(const ProtSetDac& other) : ProtEvent(other) {}
};

class ProtSetDigOut : public ProtEvent {
  Q_OBJECT
 public:
  ProtSetDigOut(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtSetDigOut(*this); }
  void unbindPanel() override;
  bool execute() override;
  void fillPanel() override;
  void parse(const QByteArray& text) override;
  void render() override;
  void showPanel() override;
  void bindPanel() override;

  QByteArray setDigOutput = "setDigOutput";
  QByteArray setDigState = "setDigState";

 public slots:
  void stackToParam_setDigOutput(const QString& text);
  void stackToParam_setDigState(bool on);

 protected:
  ProtSetDigOut(const ProtSetDigOut& other) : ProtEvent(other) {}
};

class ProtSetDigWord : public ProtEvent {
  Q_OBJECT
 public:
  ProtSetDigWord(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtSetDigWord(*this); }
  void unbindPanel() override;
  bool execute() override;
  void fillPanel() override;
  void parse(const QByteArray& text) override;
  void render() override;
  void showPanel() override;
  void bindPanel() override;

  QByteArray setAllDigWord = "setAllDigWord";

 public slots:
  void stackToParam_setAllDigWord(int value);
  void stackToParam_setAllDigMulticheck(ushort value);
  void clearWord();
  void OnesWord();

 protected:
  ProtSetDigWord(const ProtSetDigWord& other) : ProtEvent(other) {}
  quint16 word() const;
};

// The output steps of a line; null for other kinds.
ProtEvent* MakeOutputEvent(ProtEventType type, const QByteArray& line, QObject* parent);

#pragma once
// The stimulus parameter step ("SetPgf:"): sets one of the stimulus pool's ten work parameters
// to a number or a value register, or changes it by one, while a protocol runs.
#include "protocol/ProtEvent.h"

class ProtSetPgf : public ProtEvent {
  Q_OBJECT
 public:
  ProtSetPgf(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtSetPgf(*this); }
  void unbindPanel() override;
  bool execute() override;
  void fillPanel() override;
  void parse(const QByteArray& text) override;
  void render() override;
  void showPanel() override;
  void bindPanel() override;

  QByteArray pgfParam = "pgfParam";
  QByteArray pgfParamNumber = "pgfParamNumber";
  QByteArray pgfParamOperator = "pgfParamOperator";
  QByteArray pgfParamValue = "pgfParamValue";

 public slots:
  void stackToParam_pgfParam(int value);
  void stackToParam_pgfParamNumber(double value);
  void stackToParam_pgfParamOperator(int value);
  void stackToParam_pgfParamValue(int value);

 protected:
  ProtSetPgf(const ProtSetPgf& other) : ProtEvent(other) {}
  // The widgets of the step's page, found by their object names.
  template <class W>
  W* widget(const char* name) const;
};

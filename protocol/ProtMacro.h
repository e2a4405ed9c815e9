#pragma once
// The macro-command step, which works a control of any window by its key as a user would,
// and the launch step, which starts another program with its arguments.
#include "protocol/ProtEvent.h"

class Action;

class ProtMacro : public ProtEvent {
  Q_OBJECT
 public:
  ProtMacro(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtMacro(*this); }
  void unbindPanel() override;
  bool execute() override;
  void fillPanel() override;
  void parse(const QByteArray& text) override;
  void render() override;
  void showPanel() override;
  void bindPanel() override;

  // Checks "Window Control [Value]" against the control it names, binds macroAction, writes
  // the hint; a drag-box value loses its unit letter in the command itself.
  bool validateCommand(QByteArray& command);
  // Rewrites a control reference of an older protocol file into "Window Control".
  static void convertLegacyTarget(QByteArray& reference);
  // Fills the command line from a recorded control event ("key value").
  void recordCommand(const QByteArray& eventText);
  // The hint the last check wrote (the panel's hint box when there is a form).
  QString hint() const;

  Action* macroAction = nullptr;
  bool commandValid = false;
  QByteArray macroUnit;

  QByteArray macroEdit = "macroEdit";
  QByteArray macroHint = "macroHint";

 public slots:
  void stackToParam_macroEdit(const QString& text);

 protected:
  ProtMacro(const ProtMacro& other)
      : ProtEvent(other), macroAction(other.macroAction), commandValid(other.commandValid),
        macroUnit(other.macroUnit), m_hint(other.m_hint) {}
  void setHint(const QString& text);

  QString m_hint;
};

class ProtLaunch : public ProtEvent {
  Q_OBJECT
 public:
  ProtLaunch(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtLaunch(*this); }
  void unbindPanel() override;
  bool execute() override;
  void fillPanel() override;
  void parse(const QByteArray& text) override;
  void render() override;
  void showPanel() override;
  void bindPanel() override;

  QByteArray launchApplicationEdit = "launchApplicationEdit";
  QByteArray launchArgumentsEdit = "launchArgumentsEdit";

 public slots:
  void stackToParam_launchApplicationEdit(const QString& text);
  void stackToParam_launchArgumentsEdit(const QString& text);
  void findFile();

 protected:
  ProtLaunch(const ProtLaunch& other) : ProtEvent(other) {}
};

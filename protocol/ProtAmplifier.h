#pragma once
// The steps that act on the cell and its perfusion: Amplifier ("Amplifier:") sets modes,
// holding value, auto filter and compensations; Test Pulse ("TestPulse") and Test Pulse
// Properties ("TestPulseProps:") drive the Test Pulse window; Set Solutions ("Solutions:")
// records the bath and pipette solutions and Solution Changer ("SolChanger:") opens a valve.
#include "protocol/ProtEvent.h"

class Action;

// What the steps need of the amplifier layer and the solution pool, which live above the
// protocol editor. Filled by the program at start-up; an unset entry does the least: no
// amplifier work, current amplifier 0, voltage clamp, no solution found.
struct ProtAmplifierLink {
  // Every control push of these steps goes through here (unset: ActionPool::fastUpdate).
  void (*push)(ActionPool* actions, const QByteArray& key, const QVariant& value) = nullptr;
  int (*currentAmplifier)() = nullptr;          // 0-based index of the amplifier in use
  int (*recordingMode)() = nullptr;             // 0..3 voltage clamp, 4 current clamp
  void (*setRecordingMode)(int mode) = nullptr; // stores it and brings the panel in line
  double (*currentClampScale)() = nullptr;      // the current-clamp unit scale
  void (*changeHolding)(double value) = nullptr;  // stores and applies it, clamped
  void (*autoCFast)() = nullptr;
  void (*autoCSlow)() = nullptr;
  void (*autoRsComp)() = nullptr;
  void (*resetMonitorRefresh)() = nullptr;
  // Whether amplifier n (1-based) is in current clamp: the unit of its test-pulse amplitude.
  bool (*amplifierInCurrentClamp)(int amplifier) = nullptr;
  // 1-based place of the solution with that number in the solution pool, 0 when none.
  int (*indexOfSolution)(int number) = nullptr;
};
ProtAmplifierLink& ProtAmplifierLinks();
// Pushes a value to a control key through the link.
void ProtPush(ActionPool* actions, const QByteArray& key, const QVariant& value = QVariant());

class ProtAmplifier : public ProtEvent {
  Q_OBJECT
 public:
  ProtAmplifier(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtAmplifier(*this); }
  void unbindPanel() override;
  bool execute() override;
  void fillPanel() override;
  void parse(const QByteArray& text) override;
  void render() override;
  void showPanel() override;
  void bindPanel() override;

  QByteArray amplifierAllowTuning = "amplifierAllowTuning";
  QByteArray amplifierAutoFilter = "amplifierAutoFilter";
  QByteArray amplifierSetAutoFilter = "amplifierSetAutoFilter";
  QByteArray amplifierCFast = "amplifierCFast";
  QByteArray amplifierCSlow = "amplifierCSlow";
  QByteArray amplifierRsComp = "amplifierRsComp";
  QByteArray amplifierModeSelection = "amplifierModeSelection";
  QByteArray amplifierSetRecMode = "amplifierSetRecMode";
  QByteArray amplifierVMemb = "amplifierVMemb";
  QByteArray amplifierSetVMemb = "amplifierSetVMemb";
  QByteArray amplifierSetBoard = "amplifierSetBoard";
  QByteArray amplifierBoardIndex = "amplifierBoardIndex";

 public slots:
  void stackToParam_allowTuning(bool on);
  void stackToParam_setAutoFilter(bool on);
  void stackToParam_autoFilter(int index);
  void stackToParam_CFast(bool on);
  void stackToParam_CSlow(bool on);
  void stackToParam_RsComp(bool on);
  void stackToParam_modeSelection(int index);
  void stackToParam_setRecMode(bool on);
  void stackToParam_setVMemb(bool on);
  void stackToParam_VMemb(double value);
  void stackToParam_DoSetAmpl(int index);
  void stackToParam_SetAmplBoard(int index);

 protected:
  ProtAmplifier(const ProtAmplifier& other) : ProtEvent(other) {}
};

class ProtTestPulse : public ProtEvent {
  Q_OBJECT
 public:
  ProtTestPulse(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtTestPulse(*this); }
  void unbindPanel() override { unbindSkip(); }
  bool execute() override;
  void parse(const QByteArray&) override {}
  void render() override;
  void showPanel() override;
  void bindPanel() override { bindSkip(); }

 protected:
  ProtTestPulse(const ProtTestPulse& other) : ProtEvent(other) {}
};

class ProtTestPulseProps : public ProtEvent {
  Q_OBJECT
 public:
  ProtTestPulseProps(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtTestPulseProps(*this); }
  void unbindPanel() override;
  bool execute() override;
  void fillPanel() override;
  void parse(const QByteArray& text) override;
  void render() override;
  void showPanel() override;
  void bindPanel() override;

  QByteArray TestPulseToggleCheck = "TestPulseToggleCheck";
  QByteArray TestPulseToggleAmplifier = "TestPulseToggleAmplifier";
  QByteArray TestPulseToggle = "TestPulseToggle";
  QByteArray TestPulseShapeCheck = "TestPulseShapeCheck";
  QByteArray TestPulseShape = "TestPulseShape";
  QByteArray TestPulseDurationCheck = "TestPulseDurationCheck";
  QByteArray TestPulseDuration = "TestPulseDuration";
  QByteArray TestPulseAmplitudeCheck = "TestPulseAmplitudeCheck";
  QByteArray TestPulseAmplitude = "TestPulseAmplitude";
  QByteArray TestPulseAmplitudeUnit = "TestPulseAmplitudeUnit";
  QByteArray TestPulseAmplifierSelection = "TestPulseAmplifierSelection";

 public slots:
  void stackToParam_TestPulseToggleCheck(bool on);
  void stackToParam_TestPulseShapeCheck(bool on);
  void stackToParam_TestPulseDurationCheck(bool on);
  void stackToParam_TestPulseAmplitudeCheck(bool on);
  void stackToParam_TestPulseToggleAmplifier(int index);
  void stackToParam_TestPulseToggle(bool on);
  void stackToParam_TestPulseShape(int index);
  void stackToParam_TestPulseDuration(double value);
  void stackToParam_TestPulseAmplitude(double value);
  void stackToParam_TestPulseAmplitudeAmplifier(int index);

 protected:
  ProtTestPulseProps(const ProtTestPulseProps& other) : ProtEvent(other) {}
  int shapeRow(const char* word) const;
  void showAmplitudeUnit();
};

class ProtSolutions : public ProtEvent {
  Q_OBJECT
 public:
  ProtSolutions(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtSolutions(*this); }
  void unbindPanel() override;
  bool execute() override;
  void fillPanel() override;
  void parse(const QByteArray& text) override;
  void render() override;
  void showPanel() override;
  void bindPanel() override;

  QByteArray solutionSetInt = "solutionSetInt";
  QByteArray solutionSetExt = "solutionSetExt";
  QByteArray solutionIntIndex = "solutionIntIndex";
  QByteArray solutionExtIndex = "solutionExtIndex";
  QByteArray solutionAmplIndex = "solutionAmplIndex";

 public slots:
  void stackToParam_solutionIntIndex(int index);
  void stackToParam_solutionExtIndex(int index);
  void stackToParam_solutionSetInt(bool on);
  void stackToParam_solutionSetExt(bool on);
  void stackToParam_solutionAmplIndex(int index);

 protected:
  ProtSolutions(const ProtSolutions& other) : ProtEvent(other) {}
};

class ProtSolChanger : public ProtEvent {
  Q_OBJECT
 public:
  ProtSolChanger(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtSolChanger(*this); }
  void unbindPanel() override;
  bool execute() override;
  void fillPanel() override;
  void parse(const QByteArray& text) override;
  void render() override;
  void showPanel() override;
  void bindPanel() override;

  QByteArray solutionIndex = "solutionIndex";

 public slots:
  void stackToParam_solutionIndex(int index);

 protected:
  ProtSolChanger(const ProtSolChanger& other) : ProtEvent(other) {}
  int valveCount() const;
};

// The amplifier, test-pulse and solution steps of a line; null for other kinds.
ProtEvent* MakeAmplifierEvent(ProtEventType type, const QByteArray& line, QObject* parent);

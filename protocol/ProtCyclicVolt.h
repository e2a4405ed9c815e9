#pragma once
// Cyclic voltammetry: the "CV:" step has the stimulus editor build the pool's sequence "CV"
// from its potentials, scan rate and cycles and acquires it like a series; it always stands
// inside its "REPEAT: CV" loop. With auto ranging the loop runs until a series leaves the
// amplifier's gain where it was.
#include "protocol/ProtFlowEvents.h"
#include "protocol/ProtSweep.h"

#include <QtCore/QPointer>

class ProtRepeatCV;
class Tree;

class ProtCyclicVolt : public ProtSeries {
  Q_OBJECT
 public:
  ProtCyclicVolt(const QByteArray& line, QObject* parent);
  ~ProtCyclicVolt() override;

  // The file holds the shown line; the series step's long form is not used.
  QByteArray text() const override { return line; }
  ProtEvent* clone() const override { return new ProtCyclicVolt(*this); }
  void unbindPanel() override;
  bool execute() override;
  void fillPanel() override;
  void parse(const QByteArray& text) override;
  void render() override;
  void showPanel() override;
  void bindPanel() override;

  // Builds the "CV" sequence; on the GUI thread the request is posted to the core thread.
  bool createSeq(bool autoRanging);
  void setRepeatLoop(ProtRepeatCV* loop);
  // The total duration of the "CV" sequence as the parameters describe it, in seconds.
  double totalLength() const;

  // The auto-ranging checks: after each sweep, and at the end of a series.
  void trackRange();
  void checkRange(TreeNode series);
  void applyRange(TreeNode series);

  QPointer<ProtRepeatCV> repeatLoop;
  double rangeLow = 0;
  double rangeHigh = 0;

 signals:
  void sigSetTotalLength();

 public slots:
  void stackToParam_cvStartEndPot(double value);
  void stackToParam_cvUseVmembrane(bool on);
  void stackToParam_cvKeepEnd(bool on);
  void stackToParam_cvAutoRanging(bool on);
  void stackToParam_cvRevPot1(double value);
  void stackToParam_cvRevPot1Inc(double value);
  void stackToParam_cvRevPot2(double value);
  void stackToParam_cvRevPot2Inc(double value);
  void stackToParam_cvScanRate(double value);
  void stackToParam_cvScanRateInc(double value);
  void stackToParam_cvCycles(int value);
  void stackToParam_cvEndCycle(bool on);
  void stackToParam_cvAnodPeakMin(double value);
  void stackToParam_cvAnodPeakMax(double value);
  void stackToParam_cvCathPeakMin(double value);
  void stackToParam_cvCathPeakMax(double value);
  void stackToParam_cvBaselineZero(bool on);
  void stackToParam_cvBaselineCursor(bool on);
  void createSeqCore(const QByteArray& text);
  void setTotalLength();

 protected:
  // A copy belongs to no loop until it is placed in one.
  ProtCyclicVolt(const ProtCyclicVolt& other);

 private:
  bool buildSequence(bool autoRanging);
  bool rangingActive() const;
  void storeDouble(const char* name, double value, bool rebuild);
  template <class W>
  W* widget(const char* name) const;
  double m_warnedRate = -1;
};

class ProtRepeatCV : public ProtRepeat {
  Q_OBJECT
 public:
  ProtRepeatCV(const QByteArray& line, ProtEvent* step, QObject* parent);
  ~ProtRepeatCV() override;
  ProtEvent* clone() const override { return new ProtRepeatCV(*this); }
  void unbindPanel() override { unbindSkip(); }
  bool execute() override;
  void fillPanel() override { ProtEvent::fillPanel(); }
  void parse(const QByteArray&) override {}
  void render() override;
  void showPanel() override;
  void bindPanel() override { bindSkip(); }

  void setRepeatMode(int mode) { params.insert(repeatMode, mode); }
  void setRepeatCount(int count) { params.insert(repeatCount, count); }
  // Links the loop and its CV step both ways (null unlinks the loop).
  void setChild(ProtEvent* step);

  QPointer<ProtCyclicVolt> childEvent;

 protected:
  ProtRepeatCV(const ProtRepeatCV& other) : ProtRepeat(other) {}
};

// The least "CV" sequence when no stimulus editor builds it: one stimulated and recorded
// channel ramping from the start potential to both reversal potentials and back per sweep,
// one sweep per cycle. True when the pool holds it afterwards.
bool BuildCvSequence(Tree* pool, const QMap<QByteArray, QVariant>& params);

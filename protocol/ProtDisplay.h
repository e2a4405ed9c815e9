/*
 * Declares the step classes, which share the ProtEvent interface, and the table of callbacks
 * through which steps reach other windows. In the display, analysis and filter steps the
 * QByteArray members are mostly keys into the params that the base class provides, and the slots
 * write single entries there. A step made from a line parses and renders it at once in those three
 * classes; showPanel(), fillPanel() and bindPanel() then tie it to the form, and unbindPanel()
 * releases it.
 */
#pragma once
// The steps that decide what the experimenter sees and which analysis runs while recording:
// Display ("SetOsci:"), Analysis ("Analysis:"), Digital Filters ("DigFilter:"), Replay
// ("Replay:"), Sweep Label ("SweepLabel:") and Trace Buffer ("TraceBuffer:").
#include "protocol/ProtEvent.h"

#include <QtCore/QList>

class DragBox;
class QCheckBox;

// What the display steps reach in the windows above the protocol editor: the oscilloscope's
// per-trace show flags and the online analysis's trace buffers. An unset entry does nothing
// (the buffer event answers false).
struct ProtDisplayLink {
  void (*setTraceShown)(int slot, bool shown) = nullptr;  // 0-based trace slot
  bool (*traceBufferEvent)(double factor, double offset, const QByteArray& equation, int source, int target,
                           int operation, int replace, bool onBuffer, int mode, bool clear, bool updateDisplay,
                           bool updateAnalysis) = nullptr;
  // The bandwidth number (trace slot) whose filter the oscilloscope shows; unset: the
  // oscilloscope's list row plus one, traces first, then the buffers.
  int (*shownFilterEntry)() = nullptr;
};
ProtDisplayLink& ProtDisplayLinks();

// Holds the oscilloscope options of one step. An option that can be switched both ways has three
// states, 0 for no change, 1 for on and 2 for off, so a step can leave a setting as an earlier one
// made it.
class ProtDisplay : public ProtEvent {
  Q_OBJECT
 public:
  ProtDisplay(const QByteArray& line, const QList<QCheckBox*>& boxes, QObject* parent);
  // Returns a new object through a plain pointer, so the caller has to see to its lifetime. The
  // copy points to the same panel boxes as the original.
  ProtEvent* clone() const override { return new ProtDisplay(*this); }
  void unbindPanel() override;
  bool execute() override;
  void fillPanel() override;
  void parse(const QByteArray& text) override;
  void render() override;
  void showPanel() override;
  void bindPanel() override;

  // The boxes belong to the panel and are only referred to here. The list may be shorter than
  // traceCount and may hold null entries.
  QList<QCheckBox*> traceBoxes;
  // Number of shown traces when the step was built, and also the length of traceNames. A later
  // change of the setting doesn't reach an existing step.
  int traceCount = 0;
  // This text and those below are keys into params. parse(), render(), fillPanel(), the slots and
  // execute() meet only through them, so a key must not change while the step lives.
  QByteArray osciWipeOsci = "osciWipeOsci";
  QByteArray osciWipeAnalysis = "osciWipeAnalysis";
  QByteArray osciResetTimer = "osciResetTimer";
  QByteArray osciOverlaySeries = "osciOverlaySeries";
  QByteArray osciOverlaySweeps = "osciOverlaySweeps";
  QByteArray osciSubtractLeaks = "osciSubtractLeaks";
  QByteArray osciShowLeaks = "osciShowLeaks";
  QByteArray osciSubtractZero = "osciSubtractZero";
  QByteArray osciShowTraces = "osciShowTraces";
  // Entry k belongs to trace k + 1 and is both the params key and, where a box exists, that box's
  // object name.
  QList<QByteArray> traceNames;

 public slots:
  void stackToParam_osciWipeOsci(bool on);
  void stackToParam_osciWipeAnalysis(bool on);
  void stackToParam_osciResetTimer(bool on);
  void stackToParam_osciOverlaySeries(int index);
  void stackToParam_osciOverlaySweeps(int index);
  void stackToParam_osciSubtractLeaks(int index);
  void stackToParam_osciShowLeaks(int index);
  void stackToParam_osciSubtractZero(int index);
  void stackToParam_osciShowTraces(bool on);
  void stackToParam_osciTraces(bool on);

 protected:
  // Can be defaulted only because ProtEvent offers a copy constructor of its own, as a QObject has
  // none. It is protected, so code outside the class copies through clone().
  ProtDisplay(const ProtDisplay& other) = default;
  // The widgets that unbindPanel() has to release. A widget newly connected in bindPanel() must be
  // added here too, or its connection stays.
  QList<QWidget*> optionWidgets() const;
};

// Chooses the online analysis for the recording, what to wipe and where the graphs go. execute()
// passes all of it on in one signal of the editor and does no analysis itself.
class ProtAnalysis : public ProtEvent {
  Q_OBJECT
 public:
  ProtAnalysis(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtAnalysis(*this); }
  void unbindPanel() override;
  bool execute() override;
  void fillPanel() override;
  void parse(const QByteArray& text) override;
  void render() override;
  void showPanel() override;
  void bindPanel() override;

  // The position is the stored usage number, so the order must not change. Position 1 stands for a
  // named method, and render() writes the quoted name instead of this word when there is one.
  QList<QByteArray> usageNames = {"Keep", "UNDEFINED", "Specified", "Auto", "Assigned", "Off"};
  QByteArray analysisUsage = "analysisUsage";
  QByteArray analysisMethod = "analysisMethod";
  // 0 wipes nothing, 1 wipes all, and 2 to 13 stand for graphs 1 to 12, so "Wipe-12" is stored as
  // 13.
  QByteArray analysisWipe = "analysisWipe";
  QByteArray analysisSetGraphPos = "analysisSetGraphPos";
  // A set of bits, one for each graph. An edit on the panel takes a graph out of the other
  // window's set.
  QByteArray analysisGraphWin1 = "analysisGraphWin1";
  QByteArray analysisGraphWin2 = "analysisGraphWin2";

 public slots:
  void stackToParam_analysisUsage(int index);
  void stackToParam_analysisMethod(const QString& text);
  void stackToParam_analysisWipe(int index);
  void stackToParam_analysisSetGraphPos(bool on);
  void stackToParam_analysisGraphWin1(ushort value);
  void stackToParam_analysisGraphWin2(ushort value);
  void analysisEdit();

 protected:
  ProtAnalysis(const ProtAnalysis& other) = default;
  int windowLimit(int window) const;
  void showMethodRow(int usage);
  void storeGraphWindows(int window, ushort value);
};

// Keeps an on/off flag and a bandwidth for each trace and each buffer. The check boxes and filter
// boxes are paired by position: entry n of both lists serves trace or buffer n + 1.
class ProtDigFilter : public ProtEvent {
  Q_OBJECT
 public:
  ProtDigFilter(const QByteArray& line, const QList<QCheckBox*>& traceChecks, const QList<DragBox*>& traceFilters,
                const QList<QCheckBox*>& bufferChecks, const QList<DragBox*>& bufferFilters, QObject* parent);
  ProtEvent* clone() const override { return new ProtDigFilter(*this); }
  void unbindPanel() override;
  bool execute() override;
  void fillPanel() override;
  void parse(const QByteArray& text) override;
  void render() override;
  void showPanel() override;
  void bindPanel() override;

  int traceCount = 0;
  // The constructor replaces this start value by the number of complete box pairs, four at most.
  int bufferCount = 4;
  QList<QCheckBox*> traceChecks;
  QList<DragBox*> traceFilters;
  QList<QCheckBox*> bufferChecks;
  QList<DragBox*> bufferFilters;
  // The four key lists run parallel to the box lists above and are filled from the object names
  // before the line is parsed.
  QList<QByteArray> traceCheckKeys;
  QList<QByteArray> traceFilterKeys;
  QList<QByteArray> bufferCheckKeys;
  QList<QByteArray> bufferFilterKeys;

 public slots:
  void stackToParam_digFilterCheck(bool on);
  void stackToParam_digFilters(double value);

 protected:
  ProtDigFilter(const ProtDigFilter& other) = default;
  QByteArray frequencyText(double value, const DragBox* box) const;
};

// MakeDisplayEvent() builds this step from the line and the parent alone; unlike the display and
// filter steps it is handed no box lists.
class ProtReplay : public ProtEvent {
  Q_OBJECT
 public:
  ProtReplay(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtReplay(*this); }
  void unbindPanel() override;
  bool execute() override;
  void fillPanel() override;
  void parse(const QByteArray& text) override;
  void render() override;
  void showPanel() override;
  void bindPanel() override;

  QByteArray replayReplayRadio = "replayReplayRadio";
  QByteArray replaySelectRadio = "replaySelectRadio";
  QByteArray replayCombo = "replayCombo";
  QByteArray replayTarget = "replayTarget";
  QByteArray replayMarkedOnly = "replayMarkedOnly";
  QByteArray replayWipeOsci = "replayWipeOsci";
  QByteArray replayWipeAnalysis = "replayWipeAnalysis";

 public slots:
  void stackToParam_replayReplayRadio(bool on);
  void stackToParam_replaySelectRadio(bool on);
  void stackToParam_replayCombo(const QString& text);
  void stackToParam_replayTarget(const QString& text);
  void stackToParam_replayMarkedOnly(bool on);
  void stackToParam_replayWipeOsci(bool on);
  void stackToParam_replayWipeAnalysis(bool on);

 protected:
  ProtReplay(const ProtReplay& other) = default;
};

class ProtSweepLabel : public ProtEvent {
  Q_OBJECT
 public:
  ProtSweepLabel(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtSweepLabel(*this); }
  void unbindPanel() override;
  bool execute() override;
  void fillPanel() override;
  void parse(const QByteArray& text) override;
  void render() override;
  void showPanel() override;
  void bindPanel() override;

  QByteArray sweepLabelLabel = "sweepLabelLabel";
  QByteArray sweepLabelTarget = "sweepLabelTarget";

  // The label cut to at most `bytes` bytes without splitting a UTF-8 character.
  static QByteArray cutLabel(const QByteArray& label, int bytes);

 public slots:
  void stackToParam_sweepLabelLabel(const QString& text);
  void stackToParam_sweepLabelTarget(const QString& text);

 protected:
  ProtSweepLabel(const ProtSweepLabel& other) = default;
};

class ProtTraceBuffer : public ProtEvent {
  Q_OBJECT
 public:
  ProtTraceBuffer(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtTraceBuffer(*this); }
  void unbindPanel() override;
  bool execute() override;
  void fillPanel() override;
  void parse(const QByteArray& text) override;
  void render() override;
  void showPanel() override;
  void bindPanel() override;

  int traceCount = 0;
  QByteArray bufferClearBuffer = "bufferClearBuffer";
  QByteArray bufferSource = "bufferSource";
  QByteArray bufferOperation = "bufferOperation";
  QByteArray bufferTarget = "bufferTarget";
  QByteArray bufferReplace = "bufferReplace";
  QByteArray bufferOperation2 = "bufferOperation2";
  QByteArray bufferScaleFactor = "bufferScaleFactor";
  QByteArray bufferScaleOffset = "bufferScaleOffset";
  QByteArray bufferEquation = "bufferEquation";
  QByteArray bufferUpdateDisplay = "bufferUpdateDisplay";
  QByteArray bufferUpdateAnalysis = "bufferUpdateAnalysis";

  static constexpr int kEquationLimit = 99;

 public slots:
  void stackToParam_bufferClearBuffer(bool on);
  void stackToParam_bufferSource(const QString& text);
  void stackToParam_bufferOperation(const QString& text);
  void stackToParam_bufferTarget(const QString& text);
  void stackToParam_bufferReplace(int index);
  void stackToParam_bufferOperation2(const QString& text);
  void stackToParam_bufferScaleFactor(double value);
  void stackToParam_bufferScaleOffset(double value);
  void stackToParam_bufferEquation(const QString& text);
  void stackToParam_bufferUpdateDisplay(bool on);
  void stackToParam_bufferUpdateAnalysis(bool on);
  void editEquation();
  void equationResult();

 protected:
  // Written by hand, while the other steps here use the defaulted copy. A member added to this
  // class is therefore not copied by clone() unless this constructor names it.
  ProtTraceBuffer(const ProtTraceBuffer& other);
  void showOperation2(const QByteArray& operation);
  void connectResult();
};

// The display and analysis steps of a line; null for other kinds.
ProtEvent* MakeDisplayEvent(ProtEventType type, const QByteArray& line, QObject* parent);

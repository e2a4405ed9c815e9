#pragma once
// The base of every protocol step: a map of named parameters, the step's text line, the
// skip flag, the title above its parameter page and the links to the editor that owns it.
// Each subclass reads its line (parse), writes it back in canonical form (render), shows
// and edits its parameters on its page of the editor form and runs its step (execute).
#include <QtCore/QByteArray>
#include <QtCore/QDataStream>
#include <QtCore/QMap>
#include <QtCore/QMetaType>
#include <QtCore/QModelIndex>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariant>

class Action;
class ActionPool;
class ProtEditor;
class ProtocolForm;
class ProtocolModel;

// Type codes of the step classes; 0, 3, 12, 28 and 43 to 45 are not used.
enum ProtEventType : quint8 {
  evNone = 0, evAnnotation = 1, evAmplifier = 2, evSeries = 4, evBeep = 5, evBreak = 6,
  evChain = 7, evMacro = 8, evElse = 9, evElseIf = 10, evIf = 11, evClearKey = 13,
  evDigFilter = 14, evDisplay = 15, evExport = 16, evFileOperation = 17, evGoto = 18,
  evGotoMark = 19, evLaunch = 20, evAnalysis = 21, evSetPgf = 22, evRepeatCV = 23,
  evRepeatSweeps = 24, evRepeat = 25, evEnd = 26, evReplay = 27, evSetDac = 29,
  evSetDigOut = 30, evSetDigWord = 31, evSolutions = 32, evSweepLabel = 33, evShowDialog = 34,
  evSolChanger = 35, evTestPulse = 36, evTestPulseProps = 37, evTraceBuffer = 38, evSweep = 39,
  evSetValue = 40, evWait = 41, evWriteValue = 42, evCyclicVolt = 46
};

class ProtEvent : public QObject {
  Q_OBJECT
 public:
  ProtEvent(const QByteArray& line, QObject* parent);
  ~ProtEvent() override;

  virtual QByteArray text() const { return line; }
  virtual ProtEvent* clone() const = 0;
  virtual void unbindPanel() = 0;
  virtual bool execute() = 0;
  virtual void fillPanel();
  virtual void parse(const QByteArray& text) = 0;
  virtual void render() = 0;
  virtual void showPanel() = 0;
  virtual void bindPanel() = 0;

  void openPanel();
  // Writes the step's line, then the step itself, into its row of the protocol model. An
  // invalid row means the step's own row (the editor's current row when it holds the step).
  // Nothing happens for a protocol row or a step that has no row.
  void updateModel(const QModelIndex& row);
  void updateModelItem() { updateModel(QModelIndex()); }
  // Sets the skip flag as the panel's skip box does: the line is rendered again and the
  // step's row follows.
  void setSkip(bool on, const QModelIndex& row = QModelIndex());

  QVariant param(const QByteArray& name) const { return params.value(name); }
  void setParam(const QByteArray& name, const QVariant& value) { params.insert(name, value); }
  bool hasParam(const QByteArray& name) const { return params.value(name).isValid(); }

  static void registerMetaType();
  // Parameter names between their line keyword and their panel text, both ways; empty for
  // a text that names no parameter.
  static QByteArray translateParamName(const QByteArray& name);
  // The step whose panel is bound and that waits for a result of an editor of the core.
  // Written on the GUI thread and read by the core thread's bridges: each access takes a
  // copy of the guarded pointer under a lock, so a reader sees the step or none, never a
  // half-written pointer, and a step destroyed since reads as none.
  static QPointer<ProtEvent> boundPanelEvent();
  static void setBoundPanelEvent(ProtEvent* event);
  // Clears the bound step only when it is this one (a later bind stays).
  static void clearBoundPanelEvent(const ProtEvent* event);
  static bool isBoundPanelEvent(const ProtEvent* event) { return event && boundPanelEvent() == event; }
  // The bridges from the acquisition engine (core thread: after each sweep, at a series'
  // end) and the equation editor to the bound step; nothing happens when no step is bound
  // or the bound step is of another kind.
  static void BoundCvTrackRange();
  static void BoundCvAutoRange();
  static void BoundEquationDone();

  // The equation editor's road back: the editor works on its own copy of the equation and
  // hands the confirmed text (UTF-8) to the step that opened it, while that step lives, as
  // equationText followed by sigEquationEditDone on the step's own thread.
  bool openEquationEditor(const QByteArray& title, const QByteArray& equation, int maxLength, bool traceMode = false);
  static void emitEquationEditDone(const QPointer<ProtEvent>& asker, const QByteArray& equation);
  QByteArray equationText;

  QMap<QByteArray, QVariant> params;
  QByteArray line;
  bool skipped = false;
  QByteArray title;
  ProtocolForm* ui = nullptr;
  ProtEditor* editor = nullptr;
  ProtocolModel* model = nullptr;
  bool opensBlock = false;
  bool closesBlock = false;
  ProtEventType type = evNone;
  bool unsupported = false;
  ActionPool* actions = nullptr;

 signals:
  void sigEquationEditDone();

 public slots:
  void stackToParam_skip(bool on);

 protected:
  ProtEvent(const ProtEvent& other);
  // What every stackToParam_ slot does: store the widget's value under its parameter
  // name, render the line again and renew the step's row.
  void stackToParam(const QByteArray& name, const QVariant& value);
  // The two halves of every showPanel: the step's page, and the skip box shown or hidden.
  void showPage(int page, bool skipVisible);
  void bindSkip();
  void unbindSkip();
  // A control read as a number: switches, radio buttons, check boxes and menu items 1 or 0,
  // a bit strip its word, a drag box its value, a list its row. False for other kinds.
  static bool numericControlValue(Action* a, double* value);
};

Q_DECLARE_METATYPE(ProtEvent*)

QDataStream& operator<<(QDataStream& out, ProtEvent* const& event);
QDataStream& operator>>(QDataStream& in, ProtEvent*& event);

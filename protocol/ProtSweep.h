#pragma once
// The steps that record data: "Sweep:" acquires one sweep of a stimulus sequence per pass of
// the Repeat Sweeps loop around it, "Series:" the whole series in one visit. Both name the
// sequence, the averages, an optional stop key, a label and a comment; both keep their run
// state between the executor's calls, which start a sweep, wait for the sweep interval or
// advance the running sweep by one acquisition step.
#include "protocol/ProtEvent.h"

#include <memory>

typedef void* TreeNode;
class ActionPool;

class ProtSweep : public ProtEvent {
  Q_OBJECT
 public:
  ProtSweep(const QByteArray& line, QObject* parent);
  ~ProtSweep() override;

  QByteArray text() const override { return fileLine; }
  ProtEvent* clone() const override { return new ProtSweep(*this); }
  void unbindPanel() override;
  bool execute() override;
  void fillPanel() override;
  void parse(const QByteArray& text) override;
  void render() override;
  void showPanel() override;
  void bindPanel() override;

  // Looks the named sequence up in the stimulus pool again; a sequence that is gone or
  // invalid, or whose copy in the stimulus editor failed its check, clears `sequence`, so
  // nothing stale is ever acquired.
  bool resolveSequence();
  bool selectSequence(const QByteArray& name);
  void setSequence(TreeNode record);
  QByteArray sequenceName();
  void setAverages(int n);
  // Back to the initial run state; the Control window's averages are restored.
  void resetRun();
  // The averages a run uses: what the line says, at least 1.
  int runAverages() const;
  // The Control window's averages: the control's value, else its drag box's.
  static double controlAverage(ActionPool* actions);
  // The critical line of a sequence that is not in the pool or not valid.
  void writeCritical();
  // The refusal of pool sequence `record` whose copy in the stimulus editor failed its check:
  // the critical line with the check's reason, and a box.
  static void RefuseShown(ProtEditor* editor, TreeNode record);
  // While the step waits for its sweep interval: the seconds until the next sweep may start.
  double secondsToStart() const;

  // ---- run state
  bool waiting = false;
  bool running = false;
  bool lastSweep = false;
  TreeNode sequence = nullptr;
  // The last look-up found the sequence, but the stimulus editor shows a copy of it that
  // failed its check.
  bool shownFailed = false;
  int sweepNumber = 1;
  bool seriesDone = false;
  bool aborted = false;
  // The origin of the interval's grid on the board's clock (Boards::ClockSeconds, seconds):
  // the first call of the series until its first sweep starts, then the moment the board
  // began that sweep. Unset after resetRun.
  double gridOrigin = 0;
  bool gridSet = false;
  // When the next start is due on that grid, in seconds after the origin.
  double nextStart = 0;
  // How far ahead of its moment a start on the grid is called: what the starts lately needed
  // from the moment their call was asked for until their board could start, with room to
  // spare. The board still starts on the moment.
  double startLead = 0;
  // The longest of those needs, fading from start to start (seconds).
  double startNeed = 0;
  double savedAverages = 0;

  QByteArray fileLine;

  QByteArray acquireAverages = "acquireAverages";
  QByteArray acquireSequence = "acquireSequence";
  QByteArray acquireLabelEdit = "acquireLabelEdit";
  QByteArray acquireComment = "acquireComment";
  QByteArray acquireBreakKey = "acquireBreakKey";

 public slots:
  void stackToParam_acquireAverages(int value);
  void stackToParam_acquireSequence(const QString& text);
  void stackToParam_acquireLabelEdit(const QString& text);
  void stackToParam_acquireComment(const QString& text);
  void stackToParam_acquireBreakKey(const QKeySequence& keys);
  void editPgfSeq();

 protected:
  ProtSweep(const ProtSweep& other);
  // The critical line for sequence `name`; its check's reason follows on a second line when
  // `failed` or when the pool holds it invalid; `box` shows the text to the user as well.
  static void Refuse(ProtEditor* editor, const QByteArray& name, bool failed, bool box);
  // The acquisition of one call: start, wait or advance a sweep.
  bool runSweep();
  void renderAs(const QByteArray& keyword);
};

class ProtSeries : public ProtSweep {
  Q_OBJECT
 public:
  ProtSeries(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtSeries(*this); }
  bool execute() override;
  void render() override;

  bool seriesPending = false;

 protected:
  ProtSeries(const ProtSeries& other) : ProtSweep(other), seriesPending(other.seriesPending) {}
  bool runSeries();
};

// Milliseconds of a sweep interval for the interval timer: NaN and negative values count as 0,
// larger values than a 32-bit count holds are clamped to it.
qint64 ProtSweepIntervalMs(double seconds);
